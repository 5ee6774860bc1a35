// merge_planning: the object keys of placed sounds.

#include <algorithm>

#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/planning/transpose_hazard.hpp"
#include "core/pcg/ref_analysis.hpp"
#include "core/sets/own_set.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// The match is exact, case included. Any other spelling counts as unresolved in
// object_key_from_patch and sends the sound to the lookup by display name.
bool is_object_type(std::string_view type) { return type == PROGRAM_TYPE || type == COMBINATION_TYPE; }

// The first text that is not empty, as stored.
const std::string& first_given(std::initializer_list<const std::string*> texts) {
    // Static because a reference is returned: the fallback has to outlive the call, as the
    // caller's texts do.
    static const std::string empty;
    for (const std::string* text : texts)
        if (!text->empty()) return *text;
    // Emptiness is tested before any trimming, so callers strip the result themselves and then
    // test it again where an empty text matters.
    return empty;
}

// An unknown kind is treated like a Set List slot, so the slot gets a chance to tell what it
// calls. An empty kind is not: it goes straight on to the lookup by display name.
bool is_set_list_kind(std::string_view type) {
    const std::string lowered = lower_unicode(type);
    return lowered == "set list slot" || lowered == "setlist slot" || lowered == "set list" || lowered == "unknown";
}

}  // namespace

// Builds the key in steps, each filling what the one before left open: the source file, the object
// type, then bank and slot, then the slot number. Without a source file, a resolved type, a bank
// and slot or a whole slot number there is no key, and the caller leaves the sound out. Nothing of
// the patch is changed; the plan only collects the messages.
std::optional<PcgObjectKey> object_key_from_patch(const PatchSelection& patch, PcgMergePlan& plan) {
    const std::string source = strip_unicode(first_given({&patch.source_pcg_path, &patch.pcg_file}));
    if (source.empty()) {
        plan.warnings.push_back("Patch " + patch.id + " has no source PCG path.");
        return std::nullopt;
    }
    std::string type = strip_unicode(first_given({&patch.source_reference_type, &patch.type}));
    const std::string setlist_pcg = strip_unicode(first_given({&patch.source_setlist_pcg_path, &source}));
    // Such a kind names the place that calls the object, not the object itself, so the type is
    // looked up through the slot. If the answer is still neither Program nor Combination, the next
    // test catches it.
    if (is_set_list_kind(type)) type = resolve_type_from_set_list_slot(patch, setlist_pcg);
    std::string bank = strip_unicode(patch.source_reference_bank);
    std::string slot =
        strip_unicode(first_given({&patch.source_reference_slot, &patch.source_set_list_slot, &patch.slot}));

    if (!is_object_type(type)) {
        std::optional<ObjectPlace> match = resolve_object_by_display_name(patch, source, &plan);
        if (!match) {
            plan.warnings.push_back("Patch " + patch.id + " (" + (patch.name.empty() ? "unnamed" : patch.name) +
                                    ") has no resolved Program/Combination reference.");
            return std::nullopt;
        }
        // All three values are taken from the one match. Keeping the patch's own bank or slot
        // beside a matched type could name a different object.
        std::tie(type, bank, slot) = std::tie(match->object_type, match->bank_label, match->slot);
    }
    if (bank.empty() || slot.empty()) {
        // The Set List slot is asked first and the display name only when it gives nothing. Here
        // too the type is replaced along with bank and slot, so the three stay together.
        std::optional<ObjectPlace> match = resolve_bank_slot_from_set_list(patch, setlist_pcg, plan);
        if (!match) match = resolve_object_by_display_name(patch, source, &plan);
        if (!match) return std::nullopt;
        std::tie(type, bank, slot) = std::tie(match->object_type, match->bank_label, match->slot);
    }
    std::optional<std::int64_t> slot_index = whole_number_text(slot);
    if (!slot_index) {
        plan.warnings.push_back("Patch " + patch.id + " has invalid source slot index " + quoted_text(slot) + ".");
        return std::nullopt;
    }
    PcgObjectKey key;
    const std::filesystem::path name = name_in_set(patch, source);
    // The path is stored in its planned form, not as the patch spells it. keys_through_placement
    // compares paths in that same form, and unique_source_pcgs_from_patches builds its list the
    // same way, so the texts can be matched.
    key.source_pcg_path = planned_set_file_place(set_ref_for(set_ref_of(patch), name), name.string());
    key.object_type = type;
    key.bank_label = bank;
    key.slot_index = *slot_index;
    key.name = strip_unicode(first_given({&patch.source_reference_name, &patch.name}));
    key.variant = transpose_hazard::variant_digest(patch.object_variant);
    return key;
}

// Keys come out in the order in which their ids first appear. For sounds A, B, A the result is A,
// B, with A holding the key of its second appearance. If that second appearance yields no key, the
// first one stays.
KeysBySound collect_patch_object_keys(const std::vector<const PatchSelection*>& patches, PcgMergePlan& plan) {
    const InventoryRunScope run(plan.sets);  // each set's inventory read once for all the sounds of it
    KeysBySound keys;
    for (const PatchSelection* patch : patches) {
        std::optional<PcgObjectKey> key = object_key_from_patch(*patch, plan);
        if (!key) continue;
        auto same = std::find_if(keys.begin(), keys.end(), [&](const auto& entry) { return entry.first == patch->id; });
        if (same != keys.end()) same->second = std::move(*key);  // a repeated id keeps its first place
        else keys.emplace_back(patch->id, std::move(*key));
    }
    return keys;
}

// Carries keys over to the tidied base. They are returned untouched when there is no base path, no
// key, no placement for the project or no original file to compare with, since nothing can then
// have moved.
KeysBySound keys_through_tidy(const Project& project, const std::string& base_pcg, KeysBySound keys, PcgMergePlan& plan) {
    if (base_pcg.empty() || keys.empty()) return keys;
    std::optional<TidyPlacement> where = add_base_placement(project);
    if (!where) return keys;
    const std::string original = add_base_original_pcg(project);
    if (original.empty()) return keys;
    return keys_through_placement(original, base_pcg, *where, std::move(keys), plan);
}

// Sorts the keys into three cases: those outside the placement pass through, those whose object
// moved are rewritten to the base file, and those whose object is gone are dropped with an error
// in the plan. The order of the remaining keys is kept, but the result can be shorter than the
// input.
KeysBySound keys_through_placement(const std::string& original_pcg, const std::string& base_pcg,
                                   const TidyPlacement& where, KeysBySound keys, PcgMergePlan& plan) {
    KeysBySound out;
    for (auto& [id, key] : keys) {
        const std::string label = strip_unicode(key.bank_label);
        // A recipe knows objects by device bank id, and only the user's own set's Programs and
        // Combinations; every other key stays as it is.
        const bool numbered = !label.empty() && label.size() <= 18 &&
                              std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!numbered || !is_object_type(key.object_type) ||
            planned_set_file_place(set_ref_in(plan.sets, key.source_pcg_path), key.source_pcg_path) != original_pcg) {
            out.emplace_back(std::move(id), std::move(key));
            continue;
        }
        const std::int64_t bank = std::stoll(label);
        // The placement is asked with the old coordinates. With a move from bank 2, slot 5 to bank
        // 3, slot 0, the key ends up with label "3" and slot 0, while its origin is kept as bank
        // 2, slot 5.
        std::optional<ref_index::Coord> moved = where(ref_index::Coord{key.object_type, bank, key.slot_index});
        if (!moved) {
            plan.errors.push_back("'" + (key.name.empty() ? key.object_id() : key.name) +
                                  "' was set to Init when you tidied its set. Place another sound, or take that tidy "
                                  "change back.");
            continue;
        }
        // A copy is changed rather than the key itself, because the old slot number is still
        // needed for the origin entry below.
        PcgObjectKey mapped = key;
        mapped.source_pcg_path = base_pcg;
        mapped.bank_label = std::to_string(moved->bank);
        mapped.slot_index = moved->slot;
        // Filed under the id of the mapped key, so this has to come after path, bank and slot have
        // been replaced.
        plan.tidied_origins[mapped.object_id()] = {original_pcg, bank, key.slot_index};
        out.emplace_back(std::move(id), std::move(mapped));
    }
    return out;
}

// Gives one text for an object whether its key names the bank by label or by device bank id. If
// the bank labelled "X" has device id 5, keys with "X" and with "5" and otherwise equal give the
// same id. Where no number can be found, the key's own id is the answer, so the call gives a
// usable text even for a file that can't be read.
std::string object_identity(const PcgObjectKey& key, const SetsByFile& sets) {
    const std::string label = strip_unicode(key.bank_label);
    if (label.empty() || all_ascii_digits(label) || !is_object_type(key.object_type)) return key.object_id();
    const PcgBankMap* bank = nullptr;
    try {
        bank = find_bank(*cached_pcg_inventory(key.source_pcg_path, set_ref_in(sets, key.source_pcg_path)), key.object_type, label);
    } catch (const std::exception& fault) {
        // An unreadable donor is said where its object is read; here the key stays as it is.
        if (!is_file_or_value_fault(fault)) throw;
    }
    // A negative device bank id means that none is known. Putting it into the label would make up
    // a bank, so the label stays.
    if (!bank || bank->device_bank_id < 0) return key.object_id();
    PcgObjectKey numbered = key;
    numbered.bank_label = std::to_string(bank->device_bank_id);
    return numbered.object_id();
}

// Keeps the first key of each object, as it was written, in the order of the input. The identity
// serves only for the comparison and doesn't change the label of the key that is kept.
std::vector<PcgObjectKey> unique_object_requests(const std::vector<PcgObjectKey>& keys, const SetsByFile& sets) {
    std::vector<PcgObjectKey> out;
    std::set<std::string> seen;
    for (const PcgObjectKey& key : keys)
        if (seen.insert(object_identity(key, sets)).second) out.push_back(key);
    return out;
}

// Gives all sounds of one object the very same key, so that a later lookup by object_id() finds
// one entry for them. Unlike unique_object_requests it keeps an entry for every sound. The first
// key wins whole, its name and label spelling included.
KeysBySound one_key_per_object(KeysBySound keys, const SetsByFile& sets) {
    // Points into keys, which is neither grown nor reordered while the map is in use.
    std::map<std::string, const PcgObjectKey*> first;
    for (auto& [id, key] : keys) {
        const auto [at, inserted] = first.emplace(object_identity(key, sets), &key);
        if (!inserted) key = *at->second;
    }
    return keys;
}

// Drops the patch ids and leaves one request per object, so several sounds that share an object
// ask for it once.
std::vector<PcgObjectKey> collect_object_requests(const std::vector<const PatchSelection*>& patches,
                                                  PcgMergePlan& plan) {
    std::vector<PcgObjectKey> keys;
    for (auto& [id, key] : collect_patch_object_keys(patches, plan)) keys.push_back(std::move(key));
    return unique_object_requests(keys, plan.sets);
}

bool should_copy_source_references(const std::filesystem::path& base_file, const ReferenceCodec* codec,
                                   const SetRef& base_set) {
    // With a codec, references can be written for the new places, so there is no need to copy and
    // the base isn't analysed.
    if (codec) return false;
    // The base was read for the plan already; its kept inventory holds all the analysis reads.
    const std::shared_ptr<const PcgInventory> inventory = status_of_opened_set_file(base_set, base_file)
                                                              ? cached_pcg_inventory(base_file, base_set)
                                                              : nullptr;
    const Json report = inventory ? analyze_ref_codec(*inventory, whole_in_set(base_set, base_file))
                                  : analyze_ref_codec(base_file, base_set);
    auto confidence = report.find("confidence");
    // A report without a readable confidence counts as no reason to copy. Only the four words
    // below turn copying on.
    if (confidence == report.end() || !confidence->is_string()) return false;
    const std::string text = confidence->get<std::string>();
    return text == "opaque" || text == "none" || text == "low" || text == "missing";
}

// The ordered set removes repeats and sorts the paths, so the result doesn't depend on the order
// of the sounds.
std::vector<std::string> unique_source_pcgs_from_patches(const std::vector<const PatchSelection*>& patches) {
    std::set<std::string> paths;
    for (const PatchSelection* patch : patches) {
        const std::string text = strip_unicode(first_given({&patch->source_pcg_path, &patch->pcg_file}));
        if (text.empty()) continue;
        const std::filesystem::path name = name_in_set(*patch, text);
        paths.insert(planned_set_file_place(set_ref_for(set_ref_of(*patch), name), name.string()));
    }
    return {paths.begin(), paths.end()};
}

// A sound counts as placed once it has a target slot. Donor libraries are left out even with one,
// whatever the case of their type. The pointers belong to the project's patches and last no longer
// than those do.
std::vector<const PatchSelection*> placed_sounds(const Project& project) {
    std::vector<const PatchSelection*> out;
    for (const PatchSelection* patch : project.selected_patches())
        if (!patch->target_slot.empty() && lower_unicode(patch->type) != "donor library") out.push_back(patch);
    return out;
}

}  // namespace quorvex
