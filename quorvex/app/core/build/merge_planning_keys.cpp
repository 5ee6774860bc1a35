// merge_planning: the object keys of placed sounds.

#include <algorithm>

#include "core/build/merge_planning.hpp"
#include "core/build/transpose_hazard.hpp"
#include "utils/hashing.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

// Resolves placed sounds to object keys, going from the most exact evidence to the least.
// object_key_from_patch first takes the placement's own type, bank and slot, then asks the donor
// Set List slot, then searches the file by name; each fallback runs only while something is still
// missing. Lookups that find an object hand back the same small record, whose slot stays text
// until one final parse. The functions after it run that resolution over many sounds, drop
// duplicates and list the source files. Problems go into the plan as warnings, so one unresolved
// sound doesn't stop the rest.
constexpr std::string_view PROGRAM = "Program";
constexpr std::string_view COMBINATION = "Combination";

// The comparison is exact, case included: "program" is no object type and sends the sound on to
// the name search.
bool is_object_type(std::string_view type) { return type == PROGRAM || type == COMBINATION; }

// The first text that is not empty, as stored.
const std::string& first_given(std::initializer_list<const std::string*> texts) {
    // Static because the function returns a reference, which must stay valid after the call when
    // every text is empty.
    static const std::string empty;
    for (const std::string* text : texts)
        if (!text->empty()) return *text;
    return empty;
}

// A whole number as int() reads text: blanks around it and one sign allowed.
std::optional<std::int64_t> whole_number(std::string_view raw) {
    std::string text = strip_unicode(raw);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Leading zeros are gone by now, so "007" counts as one digit and "000" as "0". A lone sign
    // leaves nothing and is refused. At most 18 digits always fit in 64 bits, so std::stoll below
    // cannot overflow.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const std::int64_t value = std::stoll(std::string(digits));
    return negative ? -value : value;
}

// Pads to the width used for slot texts: 7 gives "007", while 1000 stays as it is.
std::string three_digits(std::int64_t index) {
    std::string text = std::to_string(index);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

// Shared result of the name search and the Set List lookup, so the caller can take type, bank and
// slot together from one source and never mix two objects.
struct ObjectMatch {
    std::string object_type;
    std::string bank_label;
    std::string slot;  // three digits
};

// The one Program (else Combination) of the file bearing the placed sound's name; with a plan,
// several equal names leave a warning saying so.
std::optional<ObjectMatch> object_by_display_name(const std::string& pcg_path, const PatchSelection& patch,
                                                  PcgMergePlan* plan) {
    const std::string wanted =
        strip_unicode(first_given({&patch.source_reference_name, &patch.slot_display_text, &patch.name}));
    if (wanted.empty()) return std::nullopt;
    const std::string folded = casefold(wanted);
    std::vector<ObjectMatch> programs;
    std::vector<ObjectMatch> combinations;
    for (const PcgBankMap& bank : cached_pcg_inventory(pcg_path)->bank_maps) {
        if (!is_object_type(bank.object_type)) continue;
        auto& matches = bank.object_type == PROGRAM ? programs : combinations;
        for (const PcgObjectSlot& slot : bank.slots)
            if (casefold(strip_unicode(slot.name)) == folded)
                matches.push_back({bank.object_type, bank.label, three_digits(slot.index)});
    }
    // Programs win outright: one Program and two Combinations of the same name give the Program.
    // Two Programs and one Combination stay ambiguous and give nothing, because Combinations count
    // only when no Program matches.
    const auto& candidates = programs.empty() ? combinations : programs;
    if (candidates.size() == 1) return candidates.front();
    if (candidates.size() > 1 && plan) {
        std::string listed;
        for (std::size_t i = 0; i < candidates.size() && i < 4; ++i)
            listed += (i ? ", " : "") + candidates[i].bank_label + " " + candidates[i].slot;
        plan->warnings.push_back("Patch " + patch.id + ": " + std::to_string(candidates.size()) + " objects in " +
                                 std::filesystem::path(pcg_path).filename().string() + " are named \"" + wanted +
                                 "\" (" + listed +
                                 "), and this placement kept no bank and slot of its own, so the right one cannot be "
                                 "told apart. Place the sound again from the browser.");
    }
    return std::nullopt;
}

// The donor Set List slot the placed sound was taken from; none when its coordinates are not
// numbers (`numbered` then false) or name no slot.
const PcgSetListSlot* donor_set_list_slot(const std::string& setlist_pcg, const PatchSelection& patch, bool& numbered) {
    // Missing coordinates count as zero, so a placement without any points at the first slot of
    // list 0. Text that is present but not a number is refused instead.
    const std::string list_text = patch.source_set_list_index.empty() ? "0" : patch.source_set_list_index;
    static const std::string zero = "0";
    const std::string& slot_text = first_given({&patch.source_set_list_slot, &patch.slot, &zero});
    std::optional<std::int64_t> list = whole_number(list_text);
    std::optional<std::int64_t> slot = whole_number(slot_text);
    numbered = list && slot;
    if (!numbered) return nullptr;
    auto inventory = cached_pcg_inventory(setlist_pcg);
    for (const PcgSetListMap& map : inventory->set_list_maps) {
        if (map.index != *list) continue;
        // The list is found by its stored index, the slot by its position: with 128 slots, 0 to
        // 127 are accepted. A null result with `numbered` true therefore means well-formed
        // coordinates that name no slot.
        if (*slot < 0 || *slot >= static_cast<std::int64_t>(map.slots.size())) return nullptr;
        return &map.slots[static_cast<std::size_t>(*slot)];
    }
    return nullptr;
}

// An empty result means the type stays unknown. The name search here covers the Set List's file
// and gets no plan, so equal names add no warning; the caller then searches the source file itself
// and reports what it finds.
std::string type_from_set_list_slot(const std::string& setlist_pcg, const PatchSelection& patch) {
    bool numbered = false;
    // The inventory stays cached, so the slot pointer outlives this call's use of it.
    const PcgSetListSlot* slot = donor_set_list_slot(setlist_pcg, patch, numbered);
    if (!numbered) return {};
    if (slot && is_object_type(slot->inferred_type)) return slot->inferred_type;
    std::optional<ObjectMatch> match = object_by_display_name(setlist_pcg, patch, nullptr);
    return match ? match->object_type : std::string();
}

// Answers only when the slot holds type, bank and slot number together, since a partial reference
// could pair values of different objects. Coordinates that are not numbers return quietly; numeric
// ones that lead to no full reference leave a warning. Either way the caller goes on to the name
// search.
std::optional<ObjectMatch> bank_slot_from_set_list(const std::string& setlist_pcg, const PatchSelection& patch,
                                                   PcgMergePlan& plan) {
    bool numbered = false;
    const PcgSetListSlot* slot = donor_set_list_slot(setlist_pcg, patch, numbered);
    if (!numbered) return std::nullopt;
    if (slot && is_object_type(slot->inferred_type) && !slot->inferred_bank.empty() && !slot->inferred_slot.empty())
        return ObjectMatch{slot->inferred_type, slot->inferred_bank, slot->inferred_slot};
    plan.warnings.push_back("Patch " + patch.id + ": could not resolve source bank/slot from donor Set List coordinates.");
    return std::nullopt;
}

// These types say where a sound came from, not which object it plays. Blanks are not stripped
// here, so the caller must do that first.
bool is_set_list_kind(std::string_view type) {
    const std::string lowered = lower_unicode(type);
    return lowered == "set list slot" || lowered == "setlist slot" || lowered == "set list" || lowered == "unknown";
}

}  // namespace

std::optional<PcgObjectKey> object_key_from_patch(const PatchSelection& patch, PcgMergePlan& plan) {
    const std::string source = strip_unicode(first_given({&patch.source_pcg_path, &patch.pcg_file}));
    if (source.empty()) {
        plan.warnings.push_back("Patch " + patch.id + " has no source PCG path.");
        return std::nullopt;
    }
    std::string type = strip_unicode(first_given({&patch.source_reference_type, &patch.type}));
    const std::string setlist_pcg = strip_unicode(first_given({&patch.source_setlist_pcg_path, &source}));
    if (is_set_list_kind(type)) type = type_from_set_list_slot(setlist_pcg, patch);
    // The bank has no fallback, unlike the slot. When it is empty, the slot text may be just a Set
    // List position, and the branch for incomplete references below replaces both.
    std::string bank = strip_unicode(patch.source_reference_bank);
    std::string slot =
        strip_unicode(first_given({&patch.source_reference_slot, &patch.source_set_list_slot, &patch.slot}));

    if (!is_object_type(type)) {
        std::optional<ObjectMatch> match = object_by_display_name(source, patch, &plan);
        if (!match) {
            plan.warnings.push_back("Patch " + patch.id + " (" + (patch.name.empty() ? "unnamed" : patch.name) +
                                    ") has no resolved Program/Combination reference.");
            return std::nullopt;
        }
        // Bank and slot are overwritten even if the placement gave them, because without a known
        // type they cannot be tied to an object.
        std::tie(type, bank, slot) = std::tie(match->object_type, match->bank_label, match->slot);
    }
    if (bank.empty() || slot.empty()) {
        std::optional<ObjectMatch> match = bank_slot_from_set_list(setlist_pcg, patch, plan);
        if (!match) match = object_by_display_name(source, patch, &plan);
        if (!match) return std::nullopt;
        std::tie(type, bank, slot) = std::tie(match->object_type, match->bank_label, match->slot);
    }
    // Slot texts from all routes meet here: "007" becomes 7, while "A05" is refused with a
    // warning.
    std::optional<std::int64_t> slot_index = whole_number(slot);
    if (!slot_index) {
        plan.warnings.push_back("Patch " + patch.id + " has invalid source slot index " + py_repr(slot) + ".");
        return std::nullopt;
    }
    PcgObjectKey key;
    // Uses the same source choice and canonical_path call as unique_source_pcgs_from_patches, so a
    // key's path text matches the entry in that list. The two must change together.
    key.source_pcg_path = canonical_path(source).string();
    key.object_type = type;
    key.bank_label = bank;
    key.slot_index = *slot_index;
    key.name = strip_unicode(first_given({&patch.source_reference_name, &patch.name}));
    key.variant = transpose_hazard::variant_digest(patch.object_variant);
    return key;
}

KeysBySound collect_patch_object_keys(const std::vector<const PatchSelection*>& patches, PcgMergePlan& plan) {
    KeysBySound keys;
    for (const PatchSelection* patch : patches) {
        std::optional<PcgObjectKey> key = object_key_from_patch(*patch, plan);
        if (!key) continue;
        // For ids A, B, A the result is A, B, with A holding the key of the third sound. If that
        // third sound cannot be resolved, A keeps its earlier key.
        auto same = std::find_if(keys.begin(), keys.end(), [&](const auto& entry) { return entry.first == patch->id; });
        if (same != keys.end()) same->second = std::move(*key);  // a repeated id keeps its first place
        else keys.emplace_back(patch->id, std::move(*key));
    }
    return keys;
}

KeysBySound keys_through_tidy(const Project& /*project*/, KeysBySound keys, PcgMergePlan& /*plan*/) {
    // Objects move only in a tidied copy of the user's own set. add_base_pcg keeps none, so an
    // add-mode build starts from the set as saved and every key still names its object.
    return keys;
}

// Keeps the first key of each object_id() and the order of the input; later keys with an equal id
// are dropped whole, whatever their other fields hold.
std::vector<PcgObjectKey> unique_object_requests(const std::vector<PcgObjectKey>& keys) {
    std::vector<PcgObjectKey> out;
    std::set<std::string> seen;
    for (const PcgObjectKey& key : keys)
        if (seen.insert(key.object_id()).second) out.push_back(key);
    return out;
}

// The set removes repeats and sorts, so the result is in path order, not the order of the patches.
// Sounds without a source are skipped without a warning, which object_key_from_patch gives. Files
// of sounds that resolve to no key are still listed.
std::vector<std::string> unique_source_pcgs_from_patches(const std::vector<const PatchSelection*>& patches) {
    std::set<std::string> paths;
    for (const PatchSelection* patch : patches) {
        const std::string text = strip_unicode(first_given({&patch->source_pcg_path, &patch->pcg_file}));
        if (!text.empty()) paths.insert(canonical_path(text).string());
    }
    return {paths.begin(), paths.end()};
}

// A sound without a target slot is not placed yet. The pointers are passed on from the project in
// its order, without copying the sounds.
std::vector<const PatchSelection*> placed_sounds(const Project& project) {
    std::vector<const PatchSelection*> out;
    for (const PatchSelection* patch : project.selected_patches())
        if (!patch->target_slot.empty() && lower_unicode(patch->type) != "donor library") out.push_back(patch);
    return out;
}

}  // namespace quorvex
