/*
 * Handles the requests that put donor sounds into the project, choose their bank slots, and clear,
 * move or copy them. A placing handler checks the request first and judges the project's pins,
 * plan and base as they stand, then changes the project inside audited_change, where a throw
 * undoes the change. Afterwards it compares the new plan with those judgements, so the reply tells
 * what this request moved. Where no plan can be made, places are told as null or blank and the
 * placing stands. The preview requests plan on copies of the project.
 */
#include "service/placement/placement.hpp"

#include <algorithm>
#include <set>

#include "core/adding/set_adding.hpp"
#include "core/objects/carry_plan.hpp"
#include "core/package/set_list_room.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/chosen_bank.hpp"
#include "core/planning/kept_plan.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/setlists/set_list_targets.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_drive_gone.hpp"
#include "core/sets/twin_copies.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/placement/placement_texts.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/setstate/set_state.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

using namespace placement_texts;

namespace {

// The donor Set List settings block that follows the name and the 128 slot records.
constexpr std::size_t SETTINGS_BLOCK_SIZE = 16;

// A record with no target bank counts as a Set List placing, so a sound is bank-only just when the
// field holds something other than SETLIST. placed_at reads an empty field the same way.
bool bank_only(const PatchSelection& patch) { return !patch.target_bank.empty() && patch.target_bank != "SETLIST"; }

// A set whose .PCG could not be read because its drive is gone (a stick pulled out) is told so,
// naming the set, never as a bank or slot missing from it.
void refuse_set_on_gone_drive(const DonorRecord& donor, const PcgInventory& read) {
    // Both conditions are needed. A set that was read is not refused because its drive has since
    // gone, and a read that failed with the drive still there is left to the caller's own slot and
    // bank checks.
    if (read.read_failed() && set_drive_gone(donor))
        throw ValueError(set_drive_gone_words(donor) + ", so nothing was placed. Plug it in again, then try again.");
}

// The placed sound a request names by its Set List, slot and kind of place ("SETLIST", the
// default, or "BANK" for a sound in banks only).
PatchSelection& placed_at(Project& project, const Json& place) {
    // List and slot are compared as zero-padded text, and the stored target_slot is matched as it
    // stands, so records must hold that same padded form. The kind must match too: bank-only
    // sounds are numbered apart from Set List slots, so one list can hold slot 5 of each kind.
    const std::string index = zero_padded(set_list_param(place, "targetSetList"));
    const std::string slot_text = zero_padded(required_whole_number(place, "targetSlot"));
    std::string kind = strip_unicode(text_or_empty(optional_param(place, "targetBank")));
    if (kind.empty()) kind = "SETLIST";
    auto found = std::find_if(project.patches.begin(), project.patches.end(), [&](const PatchSelection& patch) {
        return patch.selected && patch.target_slot == slot_text &&
               (patch.target_bank.empty() ? "SETLIST" : patch.target_bank) == kind &&
               set_list_key(patch.target_set_list_index) == index;
    });
    if (found == project.patches.end()) throw ValueError("Set List slot " + slot_text + " is empty.");
    return *found;
}

// A Program or Combination picked in a donor's bank, checked and ready to place.
struct PickedObject {
    // Taken from the request unchecked; it means something only once find_bank_by_device_id has
    // turned it into `bank`.
    std::int64_t device_bank_id = 0;
    // Must be checked against the size of `bank` before use, because object_payload indexes with
    // it directly.
    std::int64_t slot = 0;
    // For a bank-only placing the number sent is replaced by one from allocate_bank_only_slots.
    std::int64_t target_slot = 0;
    // Blank means that no bank slot was chosen, and pin_slot is then not read at all.
    std::string pin_bank;
    // Kept as raw JSON so that a missing or odd value matters only when there is a pin bank; it is
    // turned into a number as the pin is stored.
    Json pin_slot;
    // Borrowed from the donor's inventory and null until looked up. The inventory must stay alive
    // for as long as this is used.
    const PcgBankMap* bank = nullptr;
};

// An object's own pin bank wins over the request's, and a blank one falls back to it. The pin slot
// goes by presence instead, so an explicit null in the object stays null. With pinBank "3" and
// pinSlot 5 in the request and just pinSlot 9 in the object, the pin is bank 3, slot 9. A request
// for a single sound passes itself as both arguments.
PickedObject picked_object(const Json& object, const Json& request) {
    PickedObject picked;
    picked.device_bank_id = required_whole_number(object, "deviceBankId");
    picked.slot = required_whole_number(object, "slot");
    picked.target_slot = required_whole_number(object, "targetSlot");
    std::string own_pin = strip_unicode(text_or_empty(optional_param(object, "pinBank")));
    picked.pin_bank = own_pin.empty() ? strip_unicode(text_or_empty(optional_param(request, "pinBank"))) : own_pin;
    picked.pin_slot = object.is_object() && object.contains("pinSlot") ? object["pinSlot"]
                                                                      : optional_param(request, "pinSlot");
    return picked;
}

// The kind of the objects picked in a bank: "Program" (the default) or "Combination".
std::string picked_kind(const Json& params) {
    // Blank counts as Program. Other text must match exactly, case included, so "combination" is
    // refused here, while on_plexa_target_banks takes any text beginning with "comb" in any case
    // and reads the rest as Program.
    std::string object_type = strip_unicode(text_or_empty(optional_param(params, "objectType")));
    if (object_type.empty()) object_type = "Program";
    if (object_type != "Program" && object_type != "Combination")
        throw ValueError("objectType must be 'Program' or 'Combination'.");
    return object_type;
}

// The 18-key payload of an object picked in a bank.
Json object_payload(const DonorRecord& donor, const std::string& object_type, const PickedObject& picked,
                    const std::string& pcg_file, const std::string& target_index, bool in_banks) {
    // Neither the pointer nor the index is checked here: callers must have found the bank and
    // refused a slot outside it.
    const PcgObjectSlot& source = picked.bank->slots[static_cast<std::size_t>(picked.slot)];
    Json payload = Json::object();
    payload["donor_record_id"] = donor.id;
    payload["type"] = object_type;
    payload["pcg_file"] = pcg_file;
    payload["bank"] = picked.bank->label;
    payload["slot"] = zero_padded(picked.slot);
    payload["name"] = source.name;
    payload["target_slot"] = zero_padded(picked.target_slot);
    payload["target_bank"] = in_banks ? "BANK" : "SETLIST";
    payload["target_set_list_index"] = target_index;
    // These three stay empty because the sound was picked in a bank and has no donor Set List slot
    // behind it; setlist_slot_payload is the one that fills them.
    payload["set_list_index"] = "";
    payload["set_list_slot"] = "";
    payload["reference_hex"] = "";
    payload["inferred_type"] = object_type;
    // The inferred fields repeat the pick itself, with the bank as its device id, while "bank"
    // above carries the label.
    payload["inferred_bank"] = std::to_string(picked.device_bank_id);
    payload["inferred_slot"] = std::to_string(picked.slot);
    payload["inferred_name"] = source.name;
    payload["slot_comment"] = nullptr;
    // There is no donor slot to take a colour from. -1 lies outside what setlist_slot_payload can
    // write, which is 0 or more, so the two cases stay distinct.
    payload["slot_color"] = -1;
    return payload;
}

// A new pin takes its bank slot from the other selected sounds of the same kind: they leave the
// project (the records of this request keep theirs).
void take_over_pin(Project& project, const std::set<std::string>& placed_ids, const std::string& object_type,
                   const std::string& bank, const std::string& slot) {
    // The slot is compared as text, so "7" and "07" would differ; both places that store a pin
    // write it with std::to_string, which keeps the form the same. `bank` must already be in the
    // form the records keep. Erasing shifts the vector, so a caller must look its records up again
    // by id afterwards.
    std::erase_if(project.patches, [&](const PatchSelection& patch) {
        return !placed_ids.contains(patch.id) && patch.selected && patch.type == object_type &&
               strip_unicode(patch.pin_target_bank) == bank && strip_unicode(patch.pin_target_slot) == slot;
    });
}

}  // namespace

// Gives the `count` lowest numbers that no bank-only sound of this list uses, in rising order.
// With 0, 1 and 3 in use and a count of 3 it gives 2, 4 and 5. Sounds in Set List slots do not
// count, since the two kinds are numbered apart. `target_index` must be in the form set_list_key
// gives, or no record matches and numbers in use are handed out again.
std::vector<std::int64_t> allocate_bank_only_slots(const std::vector<PatchSelection>& patches,
                                                   const std::string& target_index, std::int64_t count) {
    std::set<std::int64_t> used;
    for (const PatchSelection& patch : patches) {
        if (!bank_only(patch)) continue;
        if (set_list_key(patch.target_set_list_index) != target_index) continue;
        // A slot text that is not a number takes up no number, and the record is passed over
        // without a fault.
        if (std::optional<std::int64_t> number = digits_number(strip_unicode(patch.target_slot))) used.insert(*number);
    }
    std::vector<std::int64_t> numbers;
    std::int64_t candidate = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        while (used.contains(candidate)) ++candidate;
        numbers.push_back(candidate);
        // Entering the number just given and stepping past it keeps two sounds of one request from
        // sharing a number.
        used.insert(candidate++);
    }
    return numbers;
}

// Returns without effect unless the target device is duderu and the donor's primary PCG is a
// nautilus one; past those two checks it throws. It comes before audited_change, so a refused
// request has changed nothing. The names are taken by value because they are moved into the
// refusal.
void refuse_nautilus_for_duderu(const Project& project, const DonorRecord& donor, std::vector<std::string> names) {
    if (target_platform(project.output.target_device) != "duderu") return;
    const SetFileAt donor_pcg = set_file_of(donor, LoadedSets::primary_pcg(donor));
    if (detect_model_profile(donor_pcg.name, donor_pcg.set) != "nautilus") return;
    // All from the one set: a sound is told from another by its name, and none is placed yet.
    std::vector<NautilusSound> sounds;
    for (std::string& name : names) sounds.push_back({std::move(name), {}, {}});
    throw ValueError(nautilus_for_duderu_refusal(std::move(sounds), add_base_donor(project) ? your_set(project) : ""));
}

void Placement::bind_handlers(Dispatcher& table) {
    table.bind("plexa.place", *this, &Placement::on_plexa_place);
    table.bind("plexa.place_setlist", *this, &Placement::on_plexa_place_setlist);
    table.bind("plexa.place_object", *this, &Placement::on_plexa_place_object);
    table.bind("plexa.target_banks", *this, &Placement::on_plexa_target_banks);
    table.bind("plexa.adding_places", *this, &Placement::on_plexa_adding_places);
    table.bind("plexa.pin_slot", *this, &Placement::on_plexa_pin_slot);
    table.bind("plexa.clear", *this, &Placement::on_plexa_clear);
    table.bind("plexa.move", *this, &Placement::on_plexa_move);
    table.bind("plexa.copy", *this, &Placement::on_plexa_copy);
    table.bind("donor.slots_size", *this, &Placement::on_donor_slots_size);
    table.bind("plexa.slots_size", *this, &Placement::on_plexa_slots_size);
    table.bind("donor.slot_size", *this, &Placement::on_donor_slot_size);
}

// Asks the state handler for the list as it is now, so it must come after the change has been made
// for the reply to show it.
Json Placement::state_of(const std::string& target_set_list) {
    return set_state_.on_plexa_state(Json::object({{"targetSetList", target_set_list}}));
}

namespace {

// Where `plan` puts each of these sounds of `project`, as `Placement::planned_places` tells it.
Json places_in_plan(const Project& project, const PcgMergePlan& plan, const std::vector<std::string>& patch_ids) {
    // Gives one entry for each id, in the order of the ids. An id the plan does not know still
    // gets its entry, with a null slot and blank texts, so a caller can match entries to ids by
    // position.
    Json places = Json::array();
    const bool adding = is_add_mode(project);
    // The platform serves just the full-bank note below, so the base's model is not detected when
    // the project is not in adding mode or the plan has no base.
    const std::string platform = adding && !plan.base_pcg_path.empty()
                                     ? detect_model_profile(plan.base_pcg_path, set_ref_for(plan.base_set, plan.base_pcg_path))
                                     : "";
    for (const std::string& id : patch_ids) {
        Json place = Json::object({{"patchId", id}, {"name", ""}, {"bank", ""}, {"slot", nullptr}, {"place", ""}});
        for (const PatchTargetReference& reference : plan.patch_references) {
            if (reference.patch_id != id) continue;
            place["name"] = reference.display_name;
            // A sound the export would refuse is told so as it is placed, in the export's own words.
            if (is_blocked_status(reference.allocation_status)) {
                // Sounds of one name from two sets are told apart by their set.
                std::string set;
                // The set is known by its file name without folder or extension, so a source path
                // ending in Stage.PCG is looked for as "Stage".
                for (const PatchSelection& patch : project.patches)
                    if (patch.id == id) set = fs::path(strip_unicode(patch.source_pcg_path)).stem().string();
                // The plan's errors are plain text, so the sound's own one is found by its
                // wording: it must begin with the sound's name and a comma and, when the set is
                // known, hold " set Stage, " as well. The first match is taken. When none matches,
                // "refused" is left out, so a change to the wording of those errors has to be
                // matched here.
                for (const std::string& error : plan.errors)
                    if (error.starts_with(reference.display_name + ", ") &&
                        (set.empty() || error.find(" set " + set + ", ") != std::string::npos)) {
                        place["refused"] = error;
                        break;
                    }
            }
            // Blank text means that the plan gives the sound no place. Bank, slot and place then
            // keep their empty defaults, and a caller must not read the null slot as slot 0.
            const std::string where = planned_place(plan, reference);
            if (!where.empty()) {
                place["bank"] = reference.target_bank_label;
                place["slot"] = reference.target_object_slot_index;
                place["place"] = where;
                // Added to the user's set: the sound's own bank when it went elsewhere because that was full.
                if (adding)
                    for (const PcgObjectAllocation& allocation : plan.object_allocations)
                        if (allocation.source.object_type == reference.object_type &&
                            allocation.target_bank_label == reference.target_bank_label &&
                            allocation.target_slot_index == reference.target_object_slot_index) {
                            if (std::string full = full_own_bank(plan, allocation, platform); !full.empty())
                                place["ownBankFull"] = full;
                            break;
                        }
            }
            // The first reference with this id decides; later ones with the same id are not looked
            // at.
            break;
        }
        places.push_back(std::move(place));
    }
    return places;
}

struct ChosenSlot {
    // Because the text may be in either form, it is resolved through chosen_bank_in or
    // chosen_bank_is_label and not compared with a bank's label directly.
    std::string bank;  // the pin's text: the keyboard's bank (its device id), or an older label
    std::int64_t slot = 0;
};

// A pin counts when the sound is selected, its bank is not blank and its slot reads as a number.
// Half a pin, such as a bank with no slot, is treated as no choice, so none of the pin checks
// below report it.
std::optional<ChosenSlot> chosen_slot(const PatchSelection& patch) {
    if (!patch.selected) return std::nullopt;
    std::string bank = strip_unicode(patch.pin_target_bank);
    const std::optional<std::int64_t> slot = digits_number(strip_unicode(patch.pin_target_slot));
    if (bank.empty() || !slot) return std::nullopt;
    return ChosenSlot{std::move(bank), *slot};
}

// Lets judge_pins and pins_moved return before any plan is asked for when no sound has a chosen
// slot.
bool has_chosen_slots(const Project& project) {
    return std::any_of(project.patches.begin(), project.patches.end(),
                       [](const PatchSelection& patch) { return chosen_slot(patch).has_value(); });
}

// The placed sounds whose chosen bank slot `plan` does not give them, with the plan's place.
std::vector<std::pair<const PatchSelection*, const PatchTargetReference*>> chosen_slots_not_kept(
    const Project& project, const PcgMergePlan& plan) {
    // The pairs point into project.patches and the plan's references, so they hold only while both
    // stay unchanged. Callers copy out what they need before the project is changed or another
    // plan replaces the kept one.
    std::vector<std::pair<const PatchSelection*, const PatchTargetReference*>> out;
    if (plan.base_pcg_path.empty()) return out;
    const std::shared_ptr<const PcgInventory> base = cached_pcg_inventory(plan.base_pcg_path, plan.base_set);
    for (const PatchSelection& patch : project.patches) {
        const std::optional<ChosenSlot> chosen = chosen_slot(patch);
        if (!chosen) continue;
        auto reference = std::find_if(plan.patch_references.begin(), plan.patch_references.end(),
                                      [&](const PatchTargetReference& r) { return r.patch_id == patch.id; });
        // A sound the plan does not mention has no place to compare with, so it is left out and
        // not told as moved.
        if (reference == plan.patch_references.end()) continue;
        // A chosen bank that the base lacks comes back null and counts as not kept. Otherwise both
        // label and slot must agree: for a pin on slot 12 of a bank, a plan that gives slot 12
        // there keeps it, and slot 13 or another bank puts the sound in the list.
        const PcgBankMap* bank = chosen_bank_in(patch, *base);
        if (bank && reference->target_bank_label == bank->label && reference->target_object_slot_index == chosen->slot)
            continue;
        out.emplace_back(&patch, &*reference);
    }
    return out;
}

}  // namespace

// Throws an EngineError when no plan can be made. The callers turn that into a null "placedAt" or,
// in planned_bank_slot, into blank text.
Json Placement::planned_places(const std::vector<std::string>& patch_ids) {
    return places_in_plan(state_.project(), kept_merge_plan(state_.project()), patch_ids);
}

std::string Placement::planned_bank_slot(const std::string& patch_id) {
    // The placing steps call this while composing their label inside audited_change. A fault let
    // through there would undo a placing that had succeeded, so it ends as blank text and the
    // label leaves the bank slot out.
    try {
        const Json places = planned_places({patch_id});
        return places.empty() ? std::string() : json_str(places[0]["place"]);
    } catch (const EngineError&) {
        return {};  // no plan can be made now: the bank slot is not decided yet
    }
}

// Must be called before the change. It notes which chosen slots were already not honoured, so that
// pins_moved can leave them out and tell what this request displaced.
Placement::PinsJudged Placement::judge_pins() {
    PinsJudged judged;
    const Project& project = state_.project();
    // With no pins the judgement stays empty, bank names included. That is enough, since any pin
    // found afterwards belongs to the sounds being placed, and pins_moved passes those over.
    if (!has_chosen_slots(project)) return judged;
    try {
        for (const auto& [patch, reference] : chosen_slots_not_kept(project, kept_merge_plan(project)))
            judged.not_kept.insert(patch->id);
    } catch (const EngineError&) {
        // No plan now: every chosen slot counts as kept, so a plan after the change tells them.
    }
    // Taken after the loop, because naming the banks may make a plan of its own and replace the
    // kept one that the loop's pairs point into.
    judged.bank_names = sounds_.bank_names();
    return judged;
}

// Compares the plan after the change with what judge_pins noted before it. An entry appears for a
// sound whose chosen slot was kept before and is not now. The sounds just placed are left out,
// since "placedAt" tells their places.
Json Placement::pins_moved(const PinsJudged& before, const std::vector<std::string>& placed_ids) {
    Json moved = Json::array();
    const Project& project = state_.project();
    if (!has_chosen_slots(project)) return moved;
    // Asked before the plan is taken: naming banks may plan too, and the plan kept is one at a time.
    const std::map<std::string, std::string> now_bank_names = sounds_.bank_names();
    const PcgMergePlan* plan = nullptr;
    try {
        plan = &kept_merge_plan(project);
    } catch (const EngineError&) {
        return moved;  // the places are not decided yet: nothing moved that can be told
    }
    const std::string platform = target_platform(project.output.target_device);
    for (const auto& [patch, reference] : chosen_slots_not_kept(project, *plan)) {
        // Two groups are passed over: pins that were already not kept before this request, and the
        // sounds this request placed.
        if (before.not_kept.contains(patch->id) ||
            std::find(placed_ids.begin(), placed_ids.end(), patch->id) != placed_ids.end())
            continue;
        // Read without a check because chosen_slots_not_kept lists only sounds for which
        // chosen_slot gives a value.
        const ChosenSlot chosen = *chosen_slot(*patch);
        // The names from before the change are used because the user chose the bank under that
        // name, and the new base may no longer have it.
        std::string bank_name = chosen_bank_name(*patch, platform, before.bank_names);
        // A single character would read badly in front of a slot number, so "C" becomes "Bank C".
        // The length is counted in characters and not in bytes.
        if (utf8_length(bank_name) == 1) bank_name = "Bank " + bank_name;
        // A keyboard's bank is gone when the base has none; a label when the base's banks lack it.
        const bool gone = chosen_bank_is_label(chosen.bank)
                              ? !now_bank_names.contains(chosen.bank)
                              : !chosen_bank_in(*patch, *cached_pcg_inventory(plan->base_pcg_path, plan->base_set));
        const bool banks_only = is_bank_only(*patch);
        Json entry = Json::object();
        entry["patchId"] = patch->id;
        entry["name"] = PlacedSounds::sound_name(*patch);
        entry["type"] = lower_unicode(strip_unicode(patch->type)).starts_with("combi") ? "Combination" : "Program";
        entry["chosen"] = bank_name + " " + zero_padded(chosen.slot);
        entry["chosenBank"] = bank_name;
        entry["place"] = planned_place(*plan, *reference);
        entry["bankGone"] = gone;
        // The set it is built on, without the reason's aside on what the copy keeps.
        entry["base"] = plan->base_pcg_reason.substr(0, plan->base_pcg_reason.find(" ("));
        entry["targetSetList"] = set_list_key(patch->target_set_list_index);
        entry["targetSlot"] = digits_number(strip_unicode(patch->target_slot)).value_or(0);
        entry["targetBank"] = banks_only ? "BANK" : "SETLIST";
        moved.push_back(std::move(entry));
    }
    return moved;
}

// No base now: a placing then gives the first one, which the picker named.
Placement::BaseJudged Placement::judge_base(const Project& project) { return judged_export_base(project); }

// Null means that there is nothing to tell: there was no base before, there is none now, both are
// the same, or no plan can be made. Both judgements come from the caller, one taken before the
// change and one inside it.
Json Placement::base_changed(const BaseJudged& before, const BaseJudged& after) {
    if (before.path.empty()) return nullptr;
    // The base alone first: the plan is made only when the base moved.
    if (after.path.empty() || same_export_base(after.path, before.path)) return nullptr;
    const Project& project = state_.project();
    const PcgMergePlan* plan = nullptr;
    try {
        plan = &kept_merge_plan(project);
    } catch (const EngineError&) {
        return nullptr;
    }
    // Asked again of the plan itself, since the text below names the plan's base and must not
    // announce a change that the plan does not make.
    if (plan->base_pcg_path.empty() || same_export_base(plan->base_pcg_path, before.path)) return nullptr;
    // The banks as the keyboard names them, in the order the sounds were placed.
    std::vector<std::string> banks;
    // The outer loop runs over the patches because their order is the order of placing, which the
    // plan's references need not follow. Each bank is named once, and a sound without a place adds
    // none.
    for (const PatchSelection& patch : project.patches)
        for (const PatchTargetReference& reference : plan->patch_references) {
            if (reference.patch_id != patch.id) continue;
            const std::string bank = bank_of_place(planned_place(*plan, reference));
            if (!bank.empty() && std::find(banks.begin(), banks.end(), bank) == banks.end()) banks.push_back(bank);
            break;
        }
    const std::string now =
        base_words(target_platform(project.output.target_device), plan->base_pcg_path, plan->base_pcg_reason);
    std::string text = "Your new set is now built on " + now + ", in place of " + before.words;
    if (banks.empty()) {
        text += ".";
    } else {
        // Splits off the last bank so the text reads as a sentence: one bank gives "A", and three
        // give "A, B and C". The list is not empty in this branch, which back() and end() - 1 rely
        // on.
        const std::string last = banks.back();
        std::vector<std::string> rest(banks.begin(), banks.end() - 1);
        text += ": your sounds go to " + (rest.empty() ? last : joined(rest, ", ") + " and " + last) + ".";
    }
    Json banks_json = Json::array();
    for (const std::string& bank : banks) banks_json.push_back(bank);
    return Json::object({{"base", now}, {"was", before.words}, {"banks", std::move(banks_json)}, {"text", text}});
}

// ---- One donor Set List slot ----------------------------------------------------------------------

Json Placement::setlist_slot_payload(const DonorRecord& donor, const PcgSetListMap& set_list,
                                     std::int64_t set_list_index, std::int64_t slot_index, const PcgSetListSlot& slot,
                                     std::int64_t target_slot, const std::string& target_set_list) {
    // Describes the donor slot in two layers. "bank", "slot" and the set_list fields say where the
    // slot stands in the donor's Set List, while the inferred fields say which object the slot
    // plays.
    const std::string primary = LoadedSets::primary_pcg(donor);
    std::string name = strip_unicode(slot.name);
    // A slot without a name of its own takes the name of the object it points to. That is looked
    // up in the primary PCG, whereas the slot itself was read from the file setlist_pcg names.
    if (name.empty()) {
        std::shared_ptr<const PcgInventory> sounds = state_.sets().inventory(primary, set_file_of(donor, primary).set);
        name = SetListTargetNamer(std::move(sounds)).name(slot.ref_type, slot.ref_bank_index, slot.ref_patch_number);
    }
    Json payload = Json::object();
    payload["donor_record_id"] = donor.id;
    payload["type"] = "Set List Slot";
    payload["pcg_file"] = fs::path(primary).filename().string();
    payload["bank"] = set_list.name;
    payload["slot"] = zero_padded(slot_index);
    payload["name"] = name;
    payload["target_slot"] = zero_padded(target_slot);
    payload["target_set_list_index"] = target_set_list;
    payload["set_list_index"] = zero_padded(set_list_index);
    payload["set_list_slot"] = zero_padded(slot_index);
    payload["reference_hex"] = slot.reference_hex;
    payload["inferred_type"] = reference_type_word(slot.ref_type);
    payload["inferred_bank"] = std::to_string(slot.ref_bank_index);
    payload["inferred_slot"] = std::to_string(slot.ref_patch_number);
    payload["inferred_name"] = name;
    payload["slot_comment"] = slot.comment;
    // Negative colours become 0: a slot with -1 is stored as 0, and one with 5 stays 5.
    payload["slot_color"] = std::max<std::int64_t>(slot.color, 0);
    return payload;
}

// Reads just the settings block from the donor's file at its computed place. A file that is
// missing, may not be read or ends too early gives null instead of a fault, so a caller has to
// allow for having no settings.
Json Placement::source_list_settings(const DonorRecord& donor, const PcgSetListMap& set_list) {
    const std::string lists_pcg = LoadedSets::setlist_pcg(donor);
    // The block's place depends on the size of the slot records, so the size found for this list
    // is passed on and no fixed distance is assumed.
    const std::int64_t offset = sbk1_set_list_settings_offset(set_list.offset, set_list.slot_record_size);
    try {
        Bytes block = read_set_file_range(set_ref_of(donor), lists_pcg, SetFileKind::Pcg, static_cast<std::uint64_t>(offset),
                                          SETTINGS_BLOCK_SIZE);
        return sbk1_set_list_settings(block).to_json();
    } catch (const FileError&) {
        return nullptr;
    } catch (const FilePermissionError&) {
        return nullptr;
    } catch (const ValueError&) {
        return nullptr;  // a file cut short before the block ends
    }
}

// Runs in three stages: checks that leave the project alone, judgements of the project as it
// stands, then the change itself. The reply is put together last, from the changed project. Moving
// a judgement below the change would compare the new state with itself, and nothing would ever be
// told as moved.
Json Placement::on_plexa_place(const Json& params) {
    host_.sessions().require_session();
    DonorRecord& donor = state_.sets().get_donor(required_text(params, "packageId"));
    const std::int64_t set_list_index = required_whole_number(params, "setListIndex");
    const std::int64_t slot_index = required_whole_number(params, "slotIndex");
    const std::int64_t target_slot = required_whole_number(params, "targetSlot");
    if (target_slot < 0 || target_slot > 127) throw ValueError(std::string(SET_LIST_SLOT_RANGE));
    const std::string target_list = zero_padded(set_list_param(params, "targetSetList"));

    const std::string lists_pcg = LoadedSets::setlist_pcg(donor);
    // This pointer must be held to the end of the change, because `set_list` and `slot` refer into
    // the inventory and are read again while the origin records are written.
    std::shared_ptr<const PcgInventory> lists = state_.sets().inventory(lists_pcg, set_file_of(donor, lists_pcg).set);
    refuse_set_on_gone_drive(donor, *lists);
    const PcgSetListMap* set_list = lists->set_list_bank(set_list_index);
    // Checked here because the index is used on the vector unguarded just below. Negative numbers
    // are caught before the cast, which would turn them into huge ones.
    if (!set_list || slot_index < 0 || slot_index >= static_cast<std::int64_t>(set_list->slots.size()))
        throw ValueError("That Set List slot was not found in the set.");
    const PcgSetListSlot& slot = set_list->slots[static_cast<std::size_t>(slot_index)];
    // Asked before the reference type, so an unassigned slot is told as empty and is not judged by
    // what its reference happens to hold.
    if (!sbk1_slot_is_assigned(slot)) throw ValueError("Source slot is empty.");
    // Type 2 is a slot that plays a song, which is refused with its own words, fitted to whether
    // the project adds to the user's set.
    if (slot.ref_type == 2) throw ValueError(song_slot_refusal(your_set(state_.project())));
    const Json payload =
        setlist_slot_payload(donor, *set_list, set_list_index, slot_index, slot, target_slot, target_list);
    Project& project = state_.project();
    // The payload is built before this check because the refusal names the sound, and a slot with
    // a blank name gets its name from the payload.
    refuse_nautilus_for_duderu(project, donor, {payload["name"].get<std::string>()});
    refuse_locked_slot(project, "SETLIST", Json(target_list), Json(target_slot));

    OpRefs refs{.summary = "Placed '" + slot.name + "' (" + set_list->name + " " + zero_padded(slot_index) +
                           ") into Plexa slot " + zero_padded(target_slot),
                .target_ref = "SETLIST " + target_list + "/" + zero_padded(target_slot),
                .source_ref = donor.name + ":" + set_list->name + ":" + zero_padded(slot_index)};
    std::string placed_id;
    // The files the plans of this request read are asked once for all of them.
    const PlanFileFacts facts;
    // From here to the change, the project is judged as it was. `project` is a live reference, so
    // these values are kept as results and cannot be worked out again later.
    const PinsJudged pins = judge_pins();
    const PlanJudged plan_before = judge_plan(project);
    const BaseJudged base = judge_base(project);
    const std::vector<std::string> lists_before = set_lists_without_place_on(project, base);
    BaseJudged base_now;
    state_.audited_change("plexa_place", refs, [&](const std::string& transaction_id) -> std::optional<std::string> {
        // The placing comes first and the refusals follow, because they judge the plan that
        // includes this sound. A refusal thrown here leaves through audited_change, which puts the
        // project back.
        PatchSelection& sound = place_patch_on_target(project, payload);
        // The id is copied out because the reply needs it after the step has ended, when the
        // reference should no longer be relied on.
        placed_id = sound.id;
        refuse_bank_refusals(project, plan_before, {placed_id});
        // Kept outside the step as well: the same judgement serves the refusal on the next line
        // and the "baseChanged" part of the reply.
        base_now = judge_base(project);
        refuse_set_lists_without_place(project, lists_before, base_now, {placed_id});
        OriginStore& db = host_.db();
        // The object is recorded before the placement, which needs its id. "patchId" links the
        // donor object to the project's sound, and the transaction id ties the placement to this
        // change.
        std::string object_id = db.add_object({.object_type = "setlist_slot",
                                               .name = slot.name,
                                               .bank_label = set_list->name,
                                               .bank_index = set_list_index,
                                               .slot_index = slot_index,
                                               .extra = Json::object({{"patchId", sound.id},
                                                                      {"referenceHex", slot.reference_hex}})});
        db.add_placement({.object_id = object_id,
                          .dest_kind = "setlist_slot",
                          .dest_slot_index = target_slot,
                          .transaction_id = transaction_id});
        // The bank slot the export gives it is named with the Set List slot: both are filled.
        const std::string bank = planned_bank_slot(sound.id);
        return "Added '" + PlacedSounds::sound_name(sound) + "' to " + (bank.empty() ? "" : bank + " and ") +
               sounds_.sound_place_words(sound);
    });
    Json reply = state_of(set_list_param(params, "targetSetList"));
    // The window names the bank place the export gives the sound, as for sounds picked in a bank.
    try {
        // Planned again after the change is complete. A fault here gives null and not an error
        // reply, since the sound has been placed by now and an error would tell the user
        // otherwise.
        reply["placedAt"] = planned_places({placed_id});
    } catch (const EngineError&) {
        reply["placedAt"] = nullptr;
    }
    // Needs "placedAt" to be set already, as null or as the list. The "survey" key is added only
    // when there is something to ask.
    if (Json survey = conversion_needed({placed_id}, reply["placedAt"]); !survey.is_null()) reply["survey"] = std::move(survey);
    reply["pinsMoved"] = pins_moved(pins, {placed_id});
    reply["placesMoved"] = places_moved(plan_before, {placed_id});
    reply["baseChanged"] = base_changed(base, base_now);
    return reply;
}

// ---- Programs and Combinations picked in a bank ---------------------------------------------------

Json Placement::on_plexa_place_object(const Json& params) {
    // Places one sound or many in a single change, so either every picked sound goes in or none
    // does. The checks run over the whole list before the first placing. Inside the change the
    // sounds are placed, then their pins are put into the kept form, and then the resulting plan
    // is judged.
    host_.sessions().require_session();
    DonorRecord& donor = state_.sets().get_donor(required_text(params, "packageId"));
    const std::string object_type = picked_kind(params);

    std::vector<PickedObject> picked;
    const Json& objects = optional_param(params, "objects");
    // A missing or empty "objects" list means that the request describes one sound itself, with
    // the bank, slot and target at its top level.
    if (objects.is_array() && !objects.empty()) {
        for (const Json& object : objects) picked.push_back(picked_object(object, params));
    } else {
        picked.push_back(picked_object(params, params));
    }
    // Applies to bank-only requests as well, although their numbers are replaced further down, so
    // such a request must still send a target slot from 0 to 127.
    for (const PickedObject& object : picked)
        if (object.target_slot < 0 || object.target_slot > 127) throw ValueError(std::string(SET_LIST_SLOT_RANGE));

    const std::string primary = LoadedSets::primary_pcg(donor);
    // Held until the handler ends because each picked object's `bank` points into it.
    std::shared_ptr<const PcgInventory> inventory = state_.sets().inventory(primary, set_file_of(donor, primary).set);
    refuse_set_on_gone_drive(donor, *inventory);
    const std::string target_index = zero_padded(set_list_param(params, "targetSetList"));
    const bool in_banks = flag_param(params, "bankOnly");
    Project& project = state_.project();
    if (in_banks) {
        // The numbers are taken in one call, so the sounds of this request cannot collide. Slot
        // locks are asked for in the other branch alone, where a Set List slot is filled.
        std::vector<std::int64_t> numbers =
            allocate_bank_only_slots(project.patches, target_index, static_cast<std::int64_t>(picked.size()));
        for (std::size_t i = 0; i < picked.size(); ++i) picked[i].target_slot = numbers[i];
    } else {
        for (const PickedObject& object : picked) refuse_locked_slot(project, "SETLIST", Json(target_index), Json(object.target_slot));
    }
    for (PickedObject& object : picked) {
        // Looked up by the keyboard's device id together with the kind. A null result must be
        // refused before the two checks below, which read the bank's slots.
        object.bank = find_bank_by_device_id(*inventory, object_type, object.device_bank_id);
        if (!object.bank)
            throw ValueError(object_type + " bank " + std::to_string(object.device_bank_id) +
                             " not found in this library.");
        if (object.slot < 0 || object.slot >= static_cast<std::int64_t>(object.bank->slots.size()))
            throw ValueError(object_type + " slot " + std::to_string(object.slot) + " is outside bank " +
                             object.bank->label + ".");
        if (object.bank->slots[static_cast<std::size_t>(object.slot)].name.empty())
            throw ValueError(object.bank->label + " " + zero_padded(object.slot) + " is empty.");
    }

    {
        std::vector<std::string> names;
        for (const PickedObject& object : picked)
            names.push_back(object.bank->slots[static_cast<std::size_t>(object.slot)].name);
        refuse_nautilus_for_duderu(project, donor, std::move(names));
    }

    // `picked` holds at least one entry here, since an empty list became a single pick above. For
    // several sounds the references name the place of the first one, and the summary gives the
    // count.
    const PickedObject& first = picked.front();
    const std::string lower_type = object_type == "Program" ? "program" : "combination";
    const std::string first_name = first.bank->slots[static_cast<std::size_t>(first.slot)].name;
    OpRefs refs{.summary = picked.size() == 1
                               ? "Placed " + lower_type + " '" + first_name + "' (" + first.bank->label + " " +
                                     zero_padded(first.slot) + ") into Plexa slot " + zero_padded(first.target_slot)
                               : "Placed " + std::to_string(picked.size()) + " " + lower_type + "s into the Plexa",
                .target_ref = std::string(in_banks ? "BANK" : "SETLIST") + " " + target_index + "/" +
                              zero_padded(first.target_slot),
                .source_ref = donor.name + ":" + first.bank->label + ":" + zero_padded(first.slot)};
    const std::string pcg_file = fs::path(primary).filename().string();
    std::vector<std::string> placed_in_order;
    // The files the plans of this request read are asked once for all of them.
    const PlanFileFacts facts;
    const PinsJudged pins = judge_pins();
    const PlanJudged plan_before = judge_plan(project);
    const BaseJudged base = judge_base(project);
    const std::vector<std::string> lists_before = set_lists_without_place_on(project, base);
    BaseJudged base_now;
    state_.audited_change(
        "plexa_place_object", refs, [&](const std::string& transaction_id) -> std::optional<std::string> {
            // Two collections hold the same ids: the set answers whether a record belongs to this
            // request, and the vector, which outlives the step, keeps the picking order for the
            // reply.
            std::set<std::string> placed_ids;
            placed_in_order.clear();
            std::string last_id;
            OriginStore& db = host_.db();
            for (const PickedObject& object : picked) {
                PatchSelection& sound = place_patch_on_target(
                    project, object_payload(donor, object_type, object, pcg_file, target_index, in_banks));
                // Copied at once, because the next placing may make project.patches grow and leave
                // `sound` dangling. Whatever follows this loop finds the records again by id.
                const std::string sound_id = sound.id;
                placed_ids.insert(sound_id);
                placed_in_order.push_back(sound_id);
                last_id = sound_id;
                if (!object.pin_bank.empty()) {
                    // Stored here as the picker sent it. The loop after this one turns it into the
                    // form the project keeps, once every sound has been placed.
                    sound.pin_target_bank = object.pin_bank;
                    sound.pin_target_slot = std::to_string(to_whole_number(object.pin_slot));
                }
                const PcgObjectSlot& source = object.bank->slots[static_cast<std::size_t>(object.slot)];
                std::string object_id =
                    db.add_object({.object_type = lower_type,
                                   .name = source.name,
                                   .bank_label = object.bank->label,
                                   .bank_index = object.device_bank_id,
                                   .slot_index = object.slot,
                                   .extra = Json::object({{"patchId", sound_id}, {"placedFrom", "browser"}})});
                db.add_placement({.object_id = object_id,
                                  .dest_kind = "setlist_slot",
                                  .dest_slot_index = object.target_slot,
                                  .transaction_id = transaction_id});
            }
            // The picker named its banks as the base of the project as it stood has them (the
            // first sounds' base when none was placed); kept as the keyboard's banks, whatever
            // base this or a later placement brings.
            std::map<std::string, std::string> kept_as;
            for (const std::string& id : placed_in_order) {
                PatchSelection& sound = *std::find_if(project.patches.begin(), project.patches.end(),
                                                      [&](const PatchSelection& patch) { return patch.id == id; });
                // Sounds without a chosen bank have nothing to convert and take no slot from
                // others.
                if (strip_unicode(sound.pin_target_bank).empty()) continue;
                auto known = kept_as.find(sound.pin_target_bank);
                if (known == kept_as.end())
                    known = kept_as.emplace(sound.pin_target_bank,
                                            base.path.empty()
                                                ? chosen_bank_for(project, object_type, sound.pin_target_bank)
                                                : chosen_bank_of_base(base.path, base.set, object_type, sound.pin_target_bank))
                                .first;
                // The bank is converted before take_over_pin compares it, because the other
                // records already hold the kept form and the picker's own text could miss them.
                // The reference must not be used after that call, which may erase records and
                // shift the vector.
                sound.pin_target_bank = known->second;
                take_over_pin(project, placed_ids, object_type, sound.pin_target_bank, sound.pin_target_slot);
            }
            // Judged after the pins are final, since a chosen slot affects where the plan puts a
            // sound. A refusal at this point undoes every sound of the request.
            refuse_bank_refusals(project, plan_before, {placed_ids.begin(), placed_ids.end()});
            base_now = judge_base(project);
            refuse_set_lists_without_place(project, lists_before, base_now, {placed_ids.begin(), placed_ids.end()});
            if (picked.size() > 1)
                return "Added " + std::to_string(picked.size()) + " " + object_type + "s to " +
                       (in_banks ? "the " + object_type + " banks only" : "Set List " + target_index);
            // Found again by id because the pin loop may have erased records since the last sound
            // was placed.
            auto placed = std::find_if(project.patches.begin(), project.patches.end(),
                                       [&](const PatchSelection& patch) { return patch.id == last_id; });
            // A sound put in a Set List slot and in a bank slot chosen for it filled both.
            std::string chosen;
            // The three outcomes are a chosen bank slot, the slot the plan gives, or nothing for a
            // bank-only sound, whose place words are left to stand alone. So a pinned sound reads
            // as added to its bank slot "and" its Set List slot.
            if (!is_bank_only(*placed) && !strip_unicode(placed->pin_target_bank).empty()) {
                // The bank names are asked for just when the pin holds a label, because asking may
                // make a plan; a device id is named from the platform instead.
                const std::map<std::string, std::string> labels =
                    chosen_bank_is_label(placed->pin_target_bank) ? sounds_.bank_names() : std::map<std::string, std::string>();
                std::string bank = chosen_bank_name(*placed, target_platform(project.output.target_device), labels);
                if (utf8_length(bank) == 1) bank = "Bank " + bank;
                if (const std::optional<std::int64_t> slot = digits_number(strip_unicode(placed->pin_target_slot)))
                    chosen = bank + " " + zero_padded(*slot) + " and ";
            } else if (!is_bank_only(*placed)) {
                // Else the bank slot the export gives it.
                if (const std::string bank = planned_bank_slot(placed->id); !bank.empty()) chosen = bank + " and ";
            }
            return "Added " + object_type + " '" + PlacedSounds::sound_name(*placed) + "' to " + chosen +
                   sounds_.sound_place_words(*placed);
        });
    Json reply = state_of(target_index);
    // What the window tells is where the export puts them, so it reads it from the plan.
    try {
        // The order is that of the picking, so the window can match the places to the sounds it
        // sent.
        reply["placedAt"] = planned_places(placed_in_order);
    } catch (const EngineError&) {
        reply["placedAt"] = nullptr;  // no plan can be made now: the places are not decided yet
    }
    if (Json survey = conversion_needed(placed_in_order, reply["placedAt"]); !survey.is_null())
        reply["survey"] = std::move(survey);
    reply["pinsMoved"] = pins_moved(pins, placed_in_order);
    reply["placesMoved"] = places_moved(plan_before, placed_in_order);
    reply["baseChanged"] = base_changed(base, base_now);
    return reply;
}

// Where the export would put these picked sounds were they added now, without adding them: the
// adding question says where a sound goes when its own bank is full in the user's set.
Json Placement::on_plexa_adding_places(const Json& params) {
    // Places the sounds in a copy of the project and plans that, without audited_change, so
    // nothing is stored. The reply can hold fewer places than objects sent, because place_incoming
    // passes over those it cannot use. Each place carries its sound's name and new id.
    host_.sessions().require_session();
    const std::string package_id = required_text(params, "packageId");
    (void)state_.sets().get_donor(package_id);
    const std::string object_type = picked_kind(params);
    const std::string target_index = zero_padded(set_list_param(params, "targetSetList"));
    // A full copy and not a reference: place_incoming writes into it, and the real project must
    // stay as it is.
    Project working = state_.project();
    const std::vector<std::string> ids =
        place_incoming(working, optional_param(params, "objects"), package_id, object_type, target_index);
    Json reply = Json::object();
    try {
        // Built directly for the copy and not through kept_merge_plan, which keeps one plan at a
        // time and is asked for the project's own.
        reply["placedAt"] = places_in_plan(working, build_pcg_merge_plan(working), ids);
    } catch (const EngineError&) {
        reply["placedAt"] = nullptr;  // no plan can be made now: the places are not decided yet
    }
    return reply;
}

// Adds the sounds to `working` as bank-only ones and returns the new ids in request order. Objects
// it cannot use are skipped, so the result may be shorter than the list and must not be matched to
// it by position. Anything but an array adds nothing.
std::vector<std::string> Placement::place_incoming(Project& working, const Json& objects, const std::string& package_id,
                                                   const std::string& object_type, const std::string& target_index) {
    // Sounds are gathered in full before any is placed, because the numbers are handed out for all
    // of them together.
    struct Incoming {
        DonorRecord* donor = nullptr;
        PickedObject picked;
        std::string pcg_file;
    };
    std::vector<Incoming> sounds;
    if (objects.is_array())
        for (const Json& object : objects) {
            Incoming one;
            try {
                // Each object may name its own set, so one call can mix donors; `package_id`
                // serves those that name none.
                const std::string own = strip_unicode(text_or_empty(optional_param(object, "packageId")));
                one.donor = &state_.sets().get_donor(own.empty() ? package_id : own);
                one.picked.device_bank_id = required_whole_number(object, "deviceBankId");
                one.picked.slot = required_whole_number(object, "slot");
            } catch (const ValueError&) {
                continue;  // the placing itself refuses it in words
            } catch (const KeyError&) {
                continue;
            } catch (const TypeError&) {
                continue;
            }
            const std::string primary = LoadedSets::primary_pcg(*one.donor);
            std::shared_ptr<const PcgInventory> inventory = state_.sets().inventory(primary, set_file_of(*one.donor, primary).set);
            one.picked.bank = find_bank_by_device_id(*inventory, object_type, one.picked.device_bank_id);
            // An unknown bank, a slot outside it or an unnamed slot is skipped, for the same
            // reason as the faults above. The order matters: each test relies on the ones before
            // it having passed.
            if (!one.picked.bank || one.picked.slot < 0 ||
                one.picked.slot >= static_cast<std::int64_t>(one.picked.bank->slots.size()) ||
                one.picked.bank->slots[static_cast<std::size_t>(one.picked.slot)].name.empty())
                continue;
            one.pcg_file = fs::path(primary).filename().string();
            sounds.push_back(std::move(one));
        }
    // Counted after the skipping, so a skipped object uses up no number. With three objects, one
    // of them unusable, two numbers are taken.
    const std::vector<std::int64_t> numbers =
        allocate_bank_only_slots(working.patches, target_index, static_cast<std::int64_t>(sounds.size()));
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        sounds[i].picked.target_slot = numbers[i];
        // The final `true` makes every one of these a bank-only sound, so the preview takes no Set
        // List slot whatever the real placing will do.
        ids.push_back(place_patch_on_target(working, object_payload(*sounds[i].donor, object_type, sounds[i].picked,
                                                                    sounds[i].pcg_file, target_index, true))
                          .id);
    }
    return ids;
}

// ---- Target banks and pins ------------------------------------------------------------------------

Json Placement::on_plexa_target_banks(const Json& params) {
    // Describes the banks a sound may go to. It picks one of three plans: the project without the
    // pin of a sound being changed, the project with incoming sounds added, or the project as it
    // stands. The description is then marked with that plan's taken slots, refusals and
    // conversions. Without a plan the marking is skipped and the bare description is returned.
    host_.sessions().require_session();
    std::vector<IncomingSound> incoming;
    const Json& objects = optional_param(params, "objects");
    if (objects.is_array()) {
        for (const Json& object : objects) {
            // An object that cannot be read is left out, and the others are still described. It is
            // added once all its values have been read, so a fault midway leaves no half-filled
            // entry.
            try {
                const std::string package_id = json_str(required_param(object, "packageId"));
                DonorRecord& donor = state_.sets().get_donor(package_id);
                std::string pcg = LoadedSets::primary_pcg(donor);
                std::int64_t bank = required_whole_number(object, "deviceBankId");
                std::int64_t slot = required_whole_number(object, "slot");
                incoming.push_back(IncomingSound{pcg, bank, slot});
            } catch (const ValueError&) {
            } catch (const KeyError&) {
            } catch (const TypeError&) {
            }
        }
    }
    // Taken loosely: text beginning with "comb" in any case is Combination, and anything else,
    // blank included, is Program. No value of this field is refused.
    const std::string object_type = lower_unicode(strip_unicode(text_or_empty(optional_param(params, "objectType"))))
                                            .starts_with("comb")
                                        ? "Combination"
                                        : "Program";
    // One answer for the base and the slots: the plan the next export makes, the one the read-me
    // and the tiles are made of, of the project with the incoming sounds placed in it (the
    // project they are then placed in). Without a plan the description shows the base and the pins.
    const Project& project = state_.project();
    // A placed sound whose destination is being changed is described as one about to be placed:
    // its own chosen slot left out of the occupied ones, its place the plan's without that pin.
    std::optional<Project> moving_from;
    const Json& moving = optional_param(params, "moving");
    if (json_truthy(moving)) {
        // The pin is cleared in a copy, so asking where a sound could go does not lose the choice
        // it has now.
        moving_from.emplace(project);
        PatchSelection& sound = placed_at(*moving_from, moving);
        sound.pin_target_bank.clear();
        sound.pin_target_slot.clear();
    }
    const Project& described = moving_from ? *moving_from : project;
    // These own what `plan` and the later project pointers refer to, and so are declared out here:
    // inside the try block they would be gone before the description is marked.
    std::optional<PcgMergePlan> with_incoming;
    std::optional<Project> incoming_placed;
    std::set<std::string> incoming_ids;
    const PcgMergePlan* plan = nullptr;
    try {
        if (moving_from) {
            // The sound is looked up again in the copy. Clearing its pin did not touch the list,
            // slot and kind it is found by. Its id then separates it from the sounds that stay
            // where they are.
            incoming_ids.insert(placed_at(*moving_from, moving).id);
            plan = &with_incoming.emplace(build_pcg_merge_plan(*moving_from));
        } else if (!incoming.empty()) {
            Project& working = incoming_placed.emplace(project);
            const std::vector<std::string> ids =
                place_incoming(working, objects, std::string(), object_type,
                               zero_padded(set_list_param(params, "targetSetList")));
            incoming_ids.insert(ids.begin(), ids.end());
            // If every incoming object was skipped and the project is empty, there is nothing to
            // plan and `plan` stays null.
            if (!placed_sounds(working).empty()) plan = &with_incoming.emplace(build_pcg_merge_plan(working));
        } else if (!placed_sounds(project).empty()) {
            plan = &kept_merge_plan(project);
        }
    } catch (const EngineError&) {
        // May have been pointed somewhere before the fault, so it is set back to null for the
        // checks below.
        plan = nullptr;
    }
    // The base named is the export's for the project as it stands: the one the incoming sounds
    // would bring instead is told beside it, and the placing tells it again when it comes.
    std::string base_change;
    // Compares bases just for incoming sounds joining a project that already has some. In an empty
    // project there is no standing base to replace, and a sound being moved is described by its
    // own plan.
    if (plan && !moving_from && !incoming_ids.empty() && !plan->base_pcg_path.empty() && !placed_sounds(project).empty()) {
        try {
            const ExportBase standing = export_base_of(project);
            if (!standing.path.empty() && !same_export_base(standing.path, plan->base_pcg_path)) {
                const std::string platform = target_platform(project.output.target_device);
                // Composed before `plan` is pointed elsewhere on the next lines, since it quotes
                // the base that the incoming sounds would bring.
                base_change = std::string(incoming_ids.size() == 1 ? "Placing this sound" : "Placing these sounds") +
                              " builds your new set on " + base_words(platform, plan->base_pcg_path, plan->base_pcg_reason) +
                              " in place of " + base_words(platform, standing.path, standing.reason) +
                              ", and your sounds then go to its banks.";
                // From here on the standing project's plan is described. The ids are cleared with
                // it because that plan does not know the incoming sounds; the conversion, carrying
                // and refusal steps below then have nothing to work on.
                plan = &kept_merge_plan(project);
                incoming_ids.clear();
            }
        } catch (const EngineError&) {
            plan = nullptr;
        }
    }
    Json description = describe_target_banks(described, object_type, incoming, plan);
    // A DUDERU sound that plays its own set's samples has no place in a NAUTILUS set until the
    // keyboard has converted that set: it is promised none, and told why.
    std::set<std::string> converted_first;
    Json names = Json::array();
    if (const Project* with_them = moving_from ? &*moving_from : incoming_placed ? &*incoming_placed : nullptr;
        with_them && !incoming_ids.empty())
        for (const Json& record : duderu_user_sample_sounds(*with_them).records)
            if (const std::string id = record.value("patchId", std::string()); incoming_ids.contains(id)) {
                converted_first.insert(id);
                names.push_back(record.value("name", std::string()));
            }
    if (!base_change.empty()) description["baseChange"] = base_change;
    // The slots the export gives the sounds placed so far are not free.
    if (plan) {
        mark_planned_places(description, *plan, incoming_ids);
        // A sound that can travel only in its whole bank has one place: the picker offers no other.
        std::set<std::string> carried = incoming_ids;
        // Sounds that wait for a conversion are taken out first, so that no place is marked as
        // theirs.
        for (const std::string& id : converted_first) carried.erase(id);
        mark_carried_places(description, *plan, carried);
        // A sound the export would refuse here is refused by its placing too: no slot is offered
        // for it, and the picker has the export's words.
        const Project* planned = moving_from ? &*moving_from : incoming_placed ? &*incoming_placed : nullptr;
        // The plan must be asked about the project it was made from, here one of the two copies.
        // Cleared ids or a request with no such sounds skip the step.
        if (planned && !incoming_ids.empty()) {
            Json refusals = Json::array();
            std::size_t refused = 0;
            const std::vector<std::string> ids(incoming_ids.begin(), incoming_ids.end());
            for (const Json& place : places_in_plan(*planned, *plan, ids)) {
                if (!place.contains("refused")) continue;
                // Counts refused sounds, while the list keeps each wording once. Two sounds
                // refused in the same words give a count of 2 and one text.
                ++refused;
                if (std::find(refusals.begin(), refusals.end(), place["refused"]) == refusals.end())
                    refusals.push_back(place["refused"]);
            }
            // The banks are closed just when every asked sound is refused. With one of three
            // refused the banks stay open for the others, and the refusal is still told.
            if (refused == ids.size() && description.contains("banks"))
                for (Json& bank : description["banks"]) bank["accepts"] = false;
            if (!refusals.empty()) description["refusals"] = std::move(refusals);
        }
    }
    if (!names.empty()) {
        Json told = Json::object({{"sounds", std::move(names)}});
        const Json words = usersample_survey_words();
        for (const auto& [key, text] : words.items()) told[key] = text;
        // Set after the general survey words are copied in, so it holds even if they bring a key
        // of the same name.
        told["adding"] = std::string(USERSAMPLE_SURVEY_ADDING);
        description["needsConversion"] = std::move(told);
    }
    return description;
}

Json Placement::on_plexa_pin_slot(const Json& params) {
    // Sets or clears the chosen bank slot of a sound already placed. The sound, the slot number
    // and the bank are all settled before audited_change, so a bad request fails without starting
    // a change.
    host_.sessions().require_session();
    const std::string index = zero_padded(set_list_param(params, "targetSetList"));
    const std::int64_t target_slot = required_whole_number(params, "targetSlot");
    const std::string slot_text = zero_padded(target_slot);
    // A blank bank is the request to clear the pin. "slot" is then not read, so it may be missing.
    const std::string bank = strip_unicode(text_or_empty(optional_param(params, "bank")));

    Project& project = state_.project();
    const PatchSelection* found = &placed_at(project, params);
    // The id is carried into the step, and the record is found again there before it is written.
    const std::string sound_id = found->id;
    std::optional<std::int64_t> pinned_slot;
    if (!bank.empty()) pinned_slot = required_whole_number(params, "slot");
    // Converted to the form the project keeps while the sound's kind is at hand. The summary and
    // the reply go on using the bank text as it was sent.
    const std::string kept_bank = bank.empty() ? bank : chosen_bank_for(project, chosen_bank_kind(*found), bank);
    const std::string summary =
        pinned_slot ? "Pinned '" + found->name + "' to " + bank + " " + zero_padded(*pinned_slot)
                    : "Cleared the destination pin for '" + found->name + "'";

    state_.audited_change(
        "plexa_pin_slot", OpRefs{.summary = summary, .target_ref = "SETLIST " + index + "/" + slot_text},
        [&](const std::string&) -> std::optional<std::string> {
            PatchSelection& sound = *std::find_if(project.patches.begin(), project.patches.end(),
                                                  [&](const PatchSelection& patch) { return patch.id == sound_id; });
            sound.pin_target_bank = kept_bank;
            sound.pin_target_slot = pinned_slot ? std::to_string(*pinned_slot) : std::string();
            project.touch();
            // The label is composed after the pin has been written, because sound_place_words
            // reads the new place from the record.
            if (!pinned_slot) return "Cleared the bank and slot chosen for '" + PlacedSounds::sound_name(sound) + "'";
            return "Chose " + sounds_.sound_place_words(sound) + " for '" + PlacedSounds::sound_name(sound) + "'";
        });
    Json reply = Json::object();
    reply["targetSlot"] = target_slot;
    reply["bank"] = bank;
    reply["slot"] = pinned_slot ? Json(*pinned_slot) : Json();
    return reply;
}

// ---- Clearing, moving and copying -----------------------------------------------------------------

Json Placement::on_plexa_clear(const Json& params) {
    host_.sessions().require_session();
    // A non-null "targetSlots" chooses the list form, which clears Set List slots alone; removing
    // a bank-only sound takes the single form below, with its "targetBank".
    if (!optional_param(params, "targetSlots").is_null()) return clear_slots(params);
    const std::string slot_text = zero_padded(required_whole_number(params, "targetSlot"));
    const std::string index = zero_padded(set_list_param(params, "targetSetList"));
    std::string kind = strip_unicode(text_or_empty(optional_param(params, "targetBank")));
    if (kind.empty()) kind = "SETLIST";
    const std::string summary =
        kind == "SETLIST" ? "Cleared Plexa slot " + slot_text : "Removed bank placement " + slot_text;
    state_.audited_change("plexa_clear", OpRefs{.summary = summary, .target_ref = kind + " " + index + "/" + slot_text},
                          [&](const std::string&) -> std::optional<std::string> {
                              // The removed record is handed back by value, so the label can still
                              // name the sound and its place after it has left the project.
                              std::optional<PatchSelection> removed =
                                  clear_target_slot(state_.project(), Json(index), slot_text, kind);
                              if (!removed) throw ValueError("Slot " + slot_text + " is already empty.");
                              return "Removed '" + PlacedSounds::sound_name(*removed) + "' from " +
                                     sounds_.sound_place_words(*removed);
                          });
    return state_of(index);
}

Json Placement::clear_slots(const Json& params) {
    // The key must be present, because subscripting a const object with a missing key is
    // undefined. on_plexa_clear has checked that before calling.
    const Json& listed = params["targetSlots"];
    if (!listed.is_array()) throw ValueError("params.targetSlots: expected a list of whole numbers");
    // A set drops repeats and puts the slots in rising order: 5, 3, 5 clears 3 and 5 and counts as
    // two. Without it the second 5 would find its slot already empty and fail the whole request.
    std::set<std::int64_t> slots;
    for (const Json& value : listed) slots.insert(whole_number_value(value, "targetSlots must list whole numbers"));
    if (slots.empty()) throw ValueError("No slot to delete.");
    const std::string index = zero_padded(set_list_param(params, "targetSetList"));
    std::string joined;
    for (std::int64_t slot : slots) {
        if (!joined.empty()) joined += ',';
        joined += zero_padded(slot);
    }
    OpRefs refs{.summary = "Cleared " + std::to_string(slots.size()) + " Plexa slot(s) in Set List " + index,
                .target_ref = "SETLIST " + index + "/" + joined};
    state_.audited_change("plexa_clear", refs, [&](const std::string&) -> std::optional<std::string> {
        std::vector<PatchSelection> removed;
        for (std::int64_t slot : slots) {
            std::optional<PatchSelection> gone = clear_target_slot(state_.project(), Json(index), zero_padded(slot), "SETLIST");
            // The whole list or nothing: the failure puts back the sounds of the earlier slots.
            if (!gone) throw ValueError("Slot " + zero_padded(slot) + " is already empty.");
            removed.push_back(std::move(*gone));
        }
        // A single sound is named with its place, as in the single form; for several, the label
        // gives the count and the list.
        if (removed.size() == 1)
            return "Removed '" + PlacedSounds::sound_name(removed.front()) + "' from " +
                   sounds_.sound_place_words(removed.front());
        return "Removed " + std::to_string(removed.size()) + " sounds from Set List " + index;
    });
    return state_of(index);
}

Json Placement::on_plexa_move(const Json& params) { return move_or_copy(params, false); }

Json Placement::on_plexa_copy(const Json& params) { return move_or_copy(params, true); }

// Serves both requests, which differ in how the source list is defaulted, in whether a same-place
// request is a no-op, and in the call that does the work. Everything that can be judged from the
// request is refused before audited_change; an empty source slot is found inside it.
Json Placement::move_or_copy(const Json& params, bool copy) {
    host_.sessions().require_session();
    std::string source;
    std::string target;
    if (copy) {
        source = zero_padded(set_list_param(params, "sourceSetList"));
        target = zero_padded(set_list_param(params, "targetSetList"));
    } else {
        // For a move the target is read first because it stands in for a missing source list: a
        // move that gives just targetSetList and the two slots stays within that list. A copy
        // reads both lists independently.
        target = zero_padded(set_list_param(params, "targetSetList"));
        source = zero_padded(set_list_param(params, "sourceSetList", target));
    }
    const std::int64_t from = required_whole_number(params, "fromSlot");
    const std::int64_t to = required_whole_number(params, "toSlot");
    if (from < 0 || from > 127 || to < 0 || to > 127) throw ValueError("Slots must be 0..127.");
    // A sound put in a list that is not there would be in no list at all.
    if (!state_.project().get_target_set_list(std::string_view(target)))
        throw ValueError("Target Set List " + target + " is not defined.");
    // Moving a sound onto itself returns the state without recording a change. It comes after the
    // range and list checks, so a bad request is refused even then. A copy onto its own slot goes
    // on to copy_target_slot.
    if (!copy && source == target && from == to) return state_of(target);
    const std::string from_text = zero_padded(from);
    const std::string to_text = zero_padded(to);

    const std::string arrow = " \u2192 ";
    std::string summary = copy ? "Copied Plexa slot " + source + "/" + from_text + arrow + target + "/" + to_text
                          : source != target
                              ? "Moved Plexa slot " + source + "/" + from_text + arrow + target + "/" + to_text
                              : "Moved Plexa slot " + from_text + arrow + to_text;
    OpRefs refs{.summary = std::move(summary),
                .target_ref = "SETLIST " + target + "/" + to_text,
                .source_ref = "SETLIST " + source + "/" + from_text};
    state_.audited_change(copy ? "plexa_copy" : "plexa_move", refs, [&](const std::string&) -> std::optional<StepLabel> {
        Project& project = state_.project();
        // Both calls return null when the source slot holds no sound. The throw then ends the
        // change, so nothing is recorded as moved or copied.
        PatchSelection* sound = copy ? copy_target_slot(project, Json(source), from_text, Json(target), to_text)
                                     : move_target_slot(project, Json(source), from_text, Json(target), to_text);
        if (!sound) throw ValueError("Slot " + from_text + " is empty.");
        // The label is built from parts and not as one text, so that each Set List is added to it
        // as a list of its own. It uses the sound as it is after the move or copy.
        StepLabel label = naming_list(project, (copy ? "Copied '" : "Moved '") + PlacedSounds::sound_name(*sound) + "' from ",
                                      source, ", slot " + from_text + " to ");
        if (TargetSetList* into = project.get_target_set_list(std::string_view(target))) label.add_list(*into);
        return std::optional<StepLabel>(std::move(label.add(", slot " + to_text)));
    });
    return state_of(target);
}

}  // namespace quorvex
