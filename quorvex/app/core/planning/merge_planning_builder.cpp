// The driver of one planning run: the order of the steps, the early exits and what the user is
// told. Choosing the base, placing objects and encoding references are the services it calls.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/planning/base_assembly.hpp"
#include "core/planning/chosen_bank.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/pcg/ref_codec.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

// Allocation statuses whose reason the user sees once more at the end.
bool repeats_detail(std::string_view status) {
    return status == "blocked_size_mismatch" || status == "blocked_bank_tag" || status == "no_capacity" ||
           status == "blocked_nautilus_for_duderu";
}

// Identity text -> the (bank label in the base, slot) the user pinned; a later placement of one
// object wins. A pin whose bank the base lacks keeps the keyboard's name of that bank, which no
// label matches: the allocation tells it and gives another slot.
std::map<std::string, TargetSlot> collect_pins(const std::vector<PatchSelection*>& placed, const KeysBySound& keys,
                                               const PcgInventory& base, std::string_view platform,
                                               PcgMergePlan& plan) {
    std::map<std::string, const PcgObjectKey*> key_of;
    for (const auto& [id, key] : keys) key_of.emplace(id, &key);
    std::map<std::string, TargetSlot> pins;
    for (const PatchSelection* patch : placed) {
        const std::string bank = strip_unicode(patch->pin_target_bank);
        const std::string slot = strip_unicode(patch->pin_target_slot);
        const auto key = key_of.find(patch->id);
        if (bank.empty() || slot.empty() || key == key_of.end()) continue;
        const std::optional<std::int64_t> number = whole_number_text(slot);
        if (!number) {
            plan.warnings.push_back((patch->name.empty() ? patch->id : patch->name) + ": pinned slot '" + slot +
                                    "' is not a number — allocated automatically instead.");
            continue;
        }
        const PcgBankMap* in_base = chosen_bank_in(*patch, base);
        pins.insert_or_assign(key->second->object_id(),
                              TargetSlot{in_base ? in_base->label : chosen_bank_name(*patch, platform), *number});
    }
    return pins;
}

void add_closing_notes(PcgMergePlan& plan, const std::vector<std::string>& /*sources*/) {
    const std::string base_platform = detect_model_profile(plan.base_name, plan.base_set);
    if (base_platform == "duderu")
        plan.warnings.push_back(
            "The base set is in Duderu format, which matches the Duderu you are building for. Base: " +
            plan.base_pcg_reason + ".");
    for (const PcgObjectAllocation& allocation : plan.object_allocations)
        if (repeats_detail(allocation.status) && !allocation.detail.empty())
            plan.warnings.push_back(allocation.detail);
    if (plan.bank_transplants.empty() || base_platform != "nautilus") return;
    // The whole banks the DUDERU sounds travel in, each named as the two keyboards name them.
    bool duderu_banks = false;
    for (const PlannedBankTransplant& transplant : plan.bank_transplants) {
        const SetRef set = set_ref_in(plan.sets, transplant.source_pcg_path);
        const std::string model = detect_model_profile(transplant.source_pcg_path, set);
        if (model != "duderu") continue;
        duderu_banks = true;
        std::string takes = your_set(plan.own_set);
        takes[0] = 'Y';
        plan.warnings.push_back(
            takes + " takes the whole " + transplant.object_type + " bank " +
            korg_bank_name(transplant.object_type, transplant.source_device_bank_id, model) + " of your DUDERU set " +
            std::filesystem::path(transplant.source_pcg_path).stem().string() + " into its " + transplant.object_type +
            " bank " + korg_bank_name(transplant.object_type, transplant.target_device_bank_id, base_platform) +
            ", every sound in it as the DUDERU made them: the NAUTILUS plays DUDERU sounds only in whole banks.");
    }
    if (duderu_banks)
        plan.warnings.push_back(
            "The DUDERU and the NAUTILUS number their internal samples differently: a DUDERU sound that plays the "
            "keyboard's own samples may play a different one on the NAUTILUS (sounds on your own samples play as "
            "they did). To have them exactly: load the DUDERU set on the NAUTILUS once (it converts the set as it "
            "loads), save it there, import the saved set and take the sounds from it.");
}

// The placed sounds are the project's own records: the plan writes their target fields.
std::vector<PatchSelection*> placed_records(const std::vector<const PatchSelection*>& placed_view) {
    std::vector<PatchSelection*> placed;
    placed.reserve(placed_view.size());
    for (const PatchSelection* patch : placed_view) placed.push_back(const_cast<PatchSelection*>(patch));
    return placed;
}

// The objects the placed sounds play, keyed by sound, with the Programs their Combination timbres
// and Drum Tracks play added.
struct NeededObjects {
    KeysBySound keys;
    std::vector<PcgObjectKey> objects;  // each object the sounds play, once
    std::vector<PcgObjectKey> needed;   // and the Programs they bring
    // The Programs no placement chose, by object id: what plays each, for the notes about them.
    std::map<std::string, std::string> played_by;
};

// `own_base`: the base chosen before the sounds (base_before_the_sounds), which the keys are mapped
// onto; none for a new set.
NeededObjects needed_objects(Project& project, const std::vector<const PatchSelection*>& placed_view,
                             const std::optional<BaseChoice>& own_base, PcgMergePlan& plan) {
    NeededObjects out;
    out.keys = one_key_per_object(
        keys_through_tidy(project, own_base ? own_base->first : std::string(), collect_patch_object_keys(placed_view, plan), plan),
        plan.sets);
    std::vector<PcgObjectKey> key_values;
    key_values.reserve(out.keys.size());
    for (const auto& [id, key] : out.keys) key_values.push_back(key);
    out.objects = unique_object_requests(key_values, plan.sets);

    if (project.timbre_repoints.is_object() && !project.timbre_repoints.empty())
        plan.timbre_repoints = active_repoints(project, nullptr, &plan.repoint_notes);

    const std::vector<PcgObjectKey> with_timbres = expand_with_combi_timbre_programs(out.objects, plan);
    if (with_timbres.size() > out.objects.size())
        plan.warnings.push_back("Added " + std::to_string(with_timbres.size() - out.objects.size()) +
                                " Program(s) required by placed Combination timbres.");
    std::vector<std::string> played;
    out.needed = expand_with_drum_track_programs(with_timbres, plan, &played);
    std::set<std::string> chosen, timbres;
    for (const PcgObjectKey& key : out.objects) chosen.insert(key.object_id());
    for (const PcgObjectKey& key : with_timbres)
        if (!chosen.contains(key.object_id())) timbres.insert(key.object_id());
    for (const PcgObjectKey& key : out.needed)
        if (!chosen.contains(key.object_id()))
            out.played_by.try_emplace(key.object_id(), timbres.contains(key.object_id())
                                                           ? "a Combination you placed"
                                                           : "the Drum Track of a sound you placed");
    // Nothing to act on: said with the sound each one plays for.
    if (out.needed.size() > with_timbres.size())
        plan.warnings.push_back("Added " + std::to_string(out.needed.size() - with_timbres.size()) +
                                " Program(s) played by Drum Tracks" + (played.empty() ? "" : ": " + joined(played, "; ")) +
                                ".");
    return out;
}

// Puts the base the export builds on on the plan: `own_base` when it was chosen before the sounds,
// else chosen now from them; false, with the error on the plan, when there is none or it is not a
// set for the keyboard built for.
bool settle_base(Project& project, const std::vector<PcgObjectKey>& objects, const std::vector<std::string>& sources,
                 const SetsByFile& set_files, std::optional<BaseChoice> own_base, PcgMergePlan& plan) {
    BaseLack lack = BaseLack::None;
    BaseChoice base_choice = own_base ? std::move(*own_base) : choose_base_pcg(project, objects, sources, &lack);
    const std::string base_path = std::move(base_choice.first);
    const std::string base_reason = std::move(base_choice.second);
    plan.base_pcg_path = base_path;
    plan.sets = set_files;
    // The base's set and its name below the set's folder, as the plan's record of the file names it.
    SetFileIn base_file = set_file_in(set_files, base_path);
    plan.base_set = std::move(base_file.set);
    plan.base_name = std::move(base_file.name);
    plan.base_pcg_reason = base_reason;
    plan.base_needs_a_set = lack == BaseLack::NeedsASet;
    if (base_path.empty()) {
        if (is_add_mode(project))
            plan.errors.push_back(
                "The set you chose to add to is no longer imported, or is not a set for the keyboard you are "
                "building for. Choose it again.");
        else if (lack != BaseLack::None)
            plan.errors.push_back(base_reason);
        else
            plan.errors.push_back("No valid base PCG is available for merge planning.");
        return false;
    }

    const std::string target = target_platform(project.output.target_device);
    const std::string pinned = strip_unicode(project.output.master_pcg_path);
    const bool user_base = base_reason == USER_BASE_REASON || base_reason == ADD_BASE_REASON;
    if (!user_base) {
        if (!pinned.empty())
            plan.warnings.push_back("The base PCG saved in this project (" + file_name(pinned) + ") is not a " +
                                    platform_label(target) + " set, so it was not used. Base: " + base_reason + ".");
        if (detect_model_profile(plan.base_name, plan.base_set) != target) {
            plan.errors.push_back("The base chosen for this export (" + file_name(base_path) + ") is not a " +
                                  platform_label(target) + " set, and a package takes the format of its base.");
            plan.base_pcg_path.clear();
            return false;
        }
    }
    return true;
}

// What the base's Set Lists teach of how its slots name their sounds: learnt once for each parse
// of the base, thousands of slots read, and asked again by every later export of the same set.
struct LearntReferences {
    std::optional<ReferenceCodec> codec;
    Sbk1BankByteMap sbk1_bank_bytes;
};

std::shared_ptr<const LearntReferences> learnt_references(const std::shared_ptr<const PcgInventory>& inventory) {
    static std::mutex lock;
    // The parse it was learnt from, held weakly: another parse, even at the same address, is
    // another set's or another version's.
    static std::weak_ptr<const PcgInventory> learnt_from;
    static std::shared_ptr<const LearntReferences> learnt;
    {
        const std::lock_guard guard(lock);
        if (learnt && learnt_from.lock() == inventory) return learnt;
    }
    auto made = std::make_shared<const LearntReferences>(
        LearntReferences{learn_reference_codec(*inventory), learn_sbk1_bank_byte_map(*inventory)});
    const std::lock_guard guard(lock);
    learnt_from = inventory;
    learnt = made;
    return made;
}

// The base's edited Inits, named: once for each parse of the base and each version of its slots'
// verdicts, as every later export of the same set asks them again.
std::vector<std::string> kept_edited_inits(const std::shared_ptr<const PcgInventory>& inventory, const PcgMergePlan& plan) {
    const std::shared_ptr<const slot_occupancy::BankOccupancy>& states = plan.base_slot_conditions;
    if (!states) return edited_init_places(*inventory, plan_states(plan), plan.base_name, plan.base_set);
    struct Kept {
        std::weak_ptr<const PcgInventory> inventory;
        std::weak_ptr<const slot_occupancy::BankOccupancy> states;
        std::filesystem::path name;
        std::string set_id;
        std::filesystem::path root;
        std::vector<std::string> places;
    };
    static std::mutex lock;
    static std::optional<Kept> kept;
    {
        const std::lock_guard guard(lock);
        if (kept && kept->inventory.lock() == inventory && kept->states.lock() == states && kept->name == plan.base_name &&
            kept->set_id == plan.base_set.set_id && kept->root == plan.base_set.root)
            return kept->places;
    }
    std::vector<std::string> places = edited_init_places(*inventory, *states, plan.base_name, plan.base_set);
    const std::lock_guard guard(lock);
    kept = Kept{inventory, states, plan.base_name, plan.base_set.set_id, plan.base_set.root, places};
    return places;
}

// The base's slots as allocation sees them: taken, compared and kept from the sounds.
struct BaseSlots {
    std::string path;
    const PcgInventory& inventory;
    OccupiedTargets occupied;
    OccupiedContent occupied_content;
    std::set<TargetSlot> protected_slots;
    bool prefer_home = false;  // adding to the user's own set: a sound goes back to its own slot
};

// Each object's warnings name it as its first placement shows it (a renamed slot, a variant). A
// name that sounds of one kind from two sets share takes its set's name beside it: the read-me
// would otherwise list two sounds as one listed twice.
std::map<std::string, std::string> shown_names(const Project& project, const std::vector<PatchSelection*>& placed,
                                               const KeysBySound& keys, const std::vector<PcgObjectKey>& needed) {
    std::map<std::string, std::string> shown;
    std::map<std::string, std::string> set_of;  // by the .PCG the keys name, the set as the user named it
    std::map<std::string_view, const PatchSelection*> patch_of;
    for (const PatchSelection* patch : placed) patch_of.emplace(patch->id, patch);
    const ProjectSetNames set_names(project);
    for (const auto& [id, key] : keys)
        if (auto patch = patch_of.find(id); patch != patch_of.end()) {
            shown.try_emplace(key.object_id(), placed_sound_name(*patch->second, key.name));
            if (std::string set = set_names.placed(*patch->second); !set.empty())
                set_of.try_emplace(key.source_pcg_path, std::move(set));
        }
    const auto name_of = [&shown](const PcgObjectKey& key) {
        const auto named = shown.find(key.object_id());
        return named != shown.end() ? named->second : key.name.empty() ? key.object_id() : key.name;
    };
    std::vector<SoundOfSet> sounds;
    for (const PcgObjectKey& key : needed) {
        const auto set = set_of.find(key.source_pcg_path);
        sounds.push_back({key.object_type, name_of(key), key.source_pcg_path,
                          set != set_of.end() ? set->second : std::filesystem::path(key.source_pcg_path).stem().string()});
    }
    const std::vector<std::string> told = names_told_apart(sounds);
    std::map<std::string, std::string> apart;
    for (std::size_t i = 0; i < needed.size(); ++i)
        if (told[i] != sounds[i].name) apart.try_emplace(needed[i].object_id(), told[i]);
    for (auto& [id, name] : apart) shown.insert_or_assign(id, std::move(name));
    return shown;
}

// Adding to the user's own set: the free home slots of the objects placed as they are (no variant).
std::set<TargetSlot> homes_to_reserve(const std::vector<PcgObjectKey>& needed, const PcgInventory& base_inventory,
                                      PcgMergePlan& plan) {
    std::vector<PcgObjectKey> plain;
    for (const PcgObjectKey& key : needed)
        if (key.variant.empty()) plain.push_back(key);
    return free_home_slots(plain, base_inventory, &plan_states(plan));
}

// Gives each needed object its slot, the pinned ones first: a slot the user chose is not given to
// a sound whose slot the export picks itself, which then takes another. The plan lists them in the
// order they are needed.
std::map<std::string, PcgObjectAllocation> allocate_needed(const std::vector<PcgObjectKey>& needed,
                                                           const std::map<std::string, TargetSlot>& pins,
                                                           const std::map<std::string, std::string>& shown,
                                                           const std::map<std::string, std::string>& played_by,
                                                           BaseSlots& base, PcgMergePlan& plan) {
    std::vector<const PcgObjectKey*> order;
    for (const PcgObjectKey& key : needed)
        if (pins.contains(key.object_id())) order.push_back(&key);
    for (const PcgObjectKey& key : needed)
        if (!pins.contains(key.object_id())) order.push_back(&key);
    std::map<std::string, PcgObjectAllocation> allocations;
    for (const PcgObjectKey* next : order) {
        const PcgObjectKey& key = *next;
        const std::string identity = key.object_id();
        std::optional<TargetSlot> pin;
        if (auto found = pins.find(identity); found != pins.end()) pin = found->second;
        const auto named = shown.find(identity);
        const auto helper = played_by.find(identity);
        PcgObjectAllocation allocation =
            allocate_object(key, base.path, base.inventory, base.occupied, plan, &base.protected_slots,
                            &base.occupied_content, pin, base.prefer_home,
                            named == shown.end() ? std::string() : named->second,
                            helper == played_by.end() ? std::string() : helper->second);
        if (pin && !is_blocked_status(allocation.status) &&
            TargetSlot{allocation.target_bank_label, allocation.target_slot_index} != *pin)
            plan.pins_moved.push_back(key.name.empty() ? identity : key.name);
        allocations.insert_or_assign(identity, std::move(allocation));
    }
    for (const PcgObjectKey& key : needed)
        if (auto found = allocations.find(key.object_id()); found != allocations.end())
            plan.object_allocations.push_back(found->second);
    return allocations;
}

}  // namespace

namespace {

// The plan's steps up to its base, on `project` (a copy): false when there is no base, the
// reason then on the plan.
bool plan_up_to_base(Project& project, PcgMergePlan& plan) {
    const std::vector<const PatchSelection*> placed_view = placed_sounds(project);
    if (placed_view.empty()) return false;
    const SetsByFile set_files = project_set_pcg_sets(project);
    plan.sets = set_files;
    std::optional<BaseChoice> own_base = base_before_the_sounds(project);
    std::optional<InventoryRunScope> sets(std::in_place, set_files);
    const NeededObjects wanted = needed_objects(project, placed_view, own_base, plan);
    const std::vector<std::string> sources = unique_source_pcgs_from_patches(placed_view);
    if (sources.empty()) return false;
    sets.reset();
    return settle_base(project, wanted.objects, sources, set_files, std::move(own_base), plan);
}

}  // namespace

ExportBase export_base_of(const Project& project) {
    Project copy = project;
    const PlanFileFacts facts;
    PcgMergePlan plan;
    if (!plan_up_to_base(copy, plan)) return {.path = {}, .reason = plan.base_pcg_reason, .set = {}};
    return {.path = plan.base_pcg_path, .reason = plan.base_pcg_reason, .set = plan.base_set};
}

bool same_export_base(std::string_view base, std::string_view other) {
    if (base == other) return true;
    if (base.empty() || other.empty()) return false;
    const std::optional<std::string> source = emptied_copy_source(base);
    return source && source == emptied_copy_source(other);
}

JudgedBase judged_export_base(const Project& project) {
    try {
        const ExportBase base = export_base_of(project);
        if (base.path.empty()) return {};
        return {base.path, base_words(target_platform(project.output.target_device), base.path, base.reason), base.set};
    } catch (const EngineError& fault) {
        if (is_out_of_open_files(fault)) throw;
        return {};
    }
}

PreparedMergeBase prepare_merge_base(const Project& project) noexcept {
    try {
        Project copy = project;
        if (is_add_mode(copy)) return {};  // the base is the user's own set, read as it stands
        const PlanFileFacts facts;
        PcgMergePlan plan;
        if (!plan_up_to_base(copy, plan)) return {};
        const InventoryRunScope sets(plan.sets);
        const SetRef& base_set = plan.base_set;
        PreparedMergeBase prepared{read_shared_set_file(base_set, plan.base_name, SetFileKind::Pcg),
                                   cached_pcg_inventory(plan.base_name, base_set), plan.base_pcg_path, plan.sets};
        if (!prepared.inventory->bank_maps.empty())
            (void)base_slot_conditions(plan.base_pcg_path, *prepared.inventory, &copy);
        return prepared;
    } catch (...) {
        return {};
    }
}

void ready_emptied_copy_owner(const PreparedMergeBase& base) noexcept {
    try {
        if (const std::optional<EmptiedCopyOrigin> origin = emptied_copy_origin(base.path))
            (void)emptied_copy_owner(*origin, base.sets);
    } catch (...) {
        // The export reads it then, and tells what it cannot read as it finds it.
    }
}

PcgMergePlan build_pcg_merge_plan(Project& project) {
    const PlanFileFacts facts;
    PcgMergePlan plan;
    // Its notes name the set as the user knows it.
    if (const DonorRecord* own = add_base_donor(project)) plan.own_set = own->name;

    const std::vector<const PatchSelection*> placed_view = placed_sounds(project);
    const std::vector<PatchSelection*> placed = placed_records(placed_view);
    if (placed.empty()) {
        plan.warnings.push_back("No occupied target Plexa slots to merge.");
        return plan;
    }

    // Each set is stamped once a stretch instead of once an object: the stretch before the base is
    // chosen (which may make its emptied copy), then the one from the base on.
    const SetsByFile set_files = project_set_pcg_sets(project);
    // The sounds' keys are read as files of the sets the plan names from the first step on.
    plan.sets = set_files;
    // The user's own set is the base whatever the sounds: chosen (its tidied copy made) once, here.
    std::optional<BaseChoice> own_base = base_before_the_sounds(project);
    std::optional<InventoryRunScope> sets(std::in_place, set_files);
    const NeededObjects wanted = needed_objects(project, placed_view, own_base, plan);
    const KeysBySound& keys = wanted.keys;
    const std::vector<PcgObjectKey>& needed = wanted.needed;

    const std::vector<std::string> sources = unique_source_pcgs_from_patches(placed_view);
    if (sources.empty()) {
        plan.warnings.push_back("No source PCG paths were found on placed Plexa slots.");
        return plan;
    }
    plan.source_pcg_count = static_cast<std::int64_t>(sources.size());

    sets.reset();
    if (!settle_base(project, wanted.objects, sources, set_files, std::move(own_base), plan)) return plan;
    sets.emplace(set_files);
    const std::string base_path = plan.base_pcg_path;
    const bool prefer_home = plan.base_pcg_reason == ADD_BASE_REASON;

    const std::shared_ptr<const PcgInventory> base_inventory =
        cached_pcg_inventory(plan.base_name, plan.base_set);
    if (base_inventory->bank_maps.empty()) {
        plan.errors.push_back("Base PCG has no decoded Program/Combination banks: " + base_path);
        return plan;
    }

    // The base's own Combinations were never emptied: say so, and allocation keeps out of them.
    if (std::optional<std::string> kept = combinations_kept_from(base_path)) {
        plan.combinations_kept_from = *kept;
        plan.warnings.push_back(*kept + std::string(base_assembly::NO_INIT_COMBINATION));
    }

    const std::shared_ptr<const LearntReferences> learnt = learnt_references(base_inventory);
    const std::optional<ReferenceCodec>& codec = learnt->codec;
    const Sbk1BankByteMap& sbk1_bank_bytes = learnt->sbk1_bank_bytes;
    const bool copy_references = should_copy_source_references(plan.base_name, codec ? &*codec : nullptr, plan.base_set);

    BaseSlots base{base_path, *base_inventory, occupied_target_slots(*base_inventory), {}, {}, prefer_home};
    plan.base_slot_conditions = base_slot_conditions(base_path, *base_inventory, &project);
    plan.edited_inits = kept_edited_inits(base_inventory, plan);
    base.protected_slots = protected_base_slots(base_path, *base_inventory, needed, plan);
    plan.protected_slots = base.protected_slots;

    if (prefer_home) {
        plan.replaceable = replaceable_base_slots(project);
        if (!plan.replaceable.empty()) plan.base_companion = add_base_companion(project);
    }

    const std::map<std::string, TargetSlot> pins =
        collect_pins(placed, keys, *base_inventory, target_platform(project.output.target_device), plan);

    if (prefer_home) plan.reserved_homes = homes_to_reserve(needed, *base_inventory, plan);

    plan_object_variants(placed_view, keys, plan);

    std::map<std::string, PcgObjectAllocation> allocations =
        allocate_needed(needed, pins, shown_names(project, placed, keys, needed), wanted.played_by, base, plan);

    if (!plan.repoint_fallbacks.empty())
        // The Combination's own Program, played by it again: a Program no placement chose.
        fall_back_from_failed_repoints(plan, allocations, [&](const PcgObjectKey& key) {
            return allocate_object(key, base.path, base.inventory, base.occupied, plan, &base.protected_slots,
                                   &base.occupied_content, std::nullopt, base.prefer_home, {}, "a Combination you placed");
        });

    finalize_combi_bank_transplant_maps(plan);
    warn_on_target_slot_collisions(plan);
    settle_object_variants(plan);

    const SetListReferenceContext context{*base_inventory, codec, &sbk1_bank_bytes, copy_references};
    plan_set_list_references(placed, keys, allocations, context, plan);

    add_closing_notes(plan, sources);
    return plan;
}

}  // namespace quorvex
