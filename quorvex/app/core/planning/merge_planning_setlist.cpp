// merge_planning: going back to the donor Set List slot a placed sound was taken from.
//
// A sound placed from a donor Set List slot may not say which object it plays; its donor slot's
// raw reference and what the reader inferred from it do. Files are read through the inventory
// cache; only the plan's warnings change.

#include <algorithm>
#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/pcg/ref_codec.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "parsers/set_files.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

bool setlist_plan_is_object_type(std::string_view type) { return type == PROGRAM_TYPE || type == COMBINATION_TYPE; }

// The first text that is not empty, as stored.
const std::string& setlist_plan_first_given(std::initializer_list<const std::string*> texts) {
    static const std::string empty;
    for (const std::string* text : texts)
        if (!text->empty()) return *text;
    return empty;
}

// The donor (Set List, slot) of a placed sound; none when either is not a whole number.
std::optional<std::pair<std::int64_t, std::int64_t>> donor_coordinates(const PatchSelection& patch) {
    static const std::string zero = "0";
    const std::string& list_text = patch.source_set_list_index.empty() ? zero : patch.source_set_list_index;
    const std::string& slot_text = setlist_plan_first_given({&patch.source_set_list_slot, &patch.slot, &zero});
    std::optional<std::int64_t> list = whole_number_text(list_text);
    std::optional<std::int64_t> slot = whole_number_text(slot_text);
    if (!list || !slot) return std::nullopt;
    return std::pair{*list, *slot};
}

// The slot at the coordinates: the first Set List of that number, the slot within its range.
const PcgSetListSlot* set_list_slot_at(const PcgInventory& inventory, std::int64_t list, std::int64_t slot) {
    for (const PcgSetListMap& map : inventory.set_list_maps) {
        if (map.index != list) continue;
        if (slot < 0 || slot >= static_cast<std::int64_t>(map.slots.size())) return nullptr;
        return &map.slots[static_cast<std::size_t>(slot)];
    }
    return nullptr;
}

std::string without_blanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
    return out;
}

// The inventory of a .PCG the placement keeps, read by its name below the placement's set folder:
// beneath the folder held for the set, never at the path the placement composed of its old place.
std::shared_ptr<const PcgInventory> placed_set_inventory(const PatchSelection& patch, const std::string& pcg) {
    const std::filesystem::path name = name_in_set(patch, pcg);
    return cached_pcg_inventory(name, set_ref_for(set_ref_of(patch), name));
}

}  // namespace

std::optional<std::int64_t> whole_number_text(std::string_view raw) {
    std::string text = strip_unicode(raw);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 18) return std::nullopt;  // names no slot of any set
    const std::int64_t value = std::stoll(std::string(digits));
    return negative ? -value : value;
}

std::optional<DonorReference> copy_reference_from_donor_record_list_slot(const PatchSelection& patch) {
    const std::string source = strip_unicode(setlist_plan_first_given({&patch.source_pcg_path, &patch.pcg_file}));
    if (source.empty() || strip_unicode(patch.source_set_list_index).empty()) return std::nullopt;
    std::optional<std::pair<std::int64_t, std::int64_t>> where = donor_coordinates(patch);
    if (!where) return std::nullopt;
    std::shared_ptr<const PcgInventory> inventory = placed_set_inventory(patch, source);
    const PcgSetListSlot* slot = set_list_slot_at(*inventory, where->first, where->second);
    if (!slot) return std::nullopt;
    // The reader formats these itself; text that is not four hexadecimal bytes copies nothing.
    std::optional<Bytes> bytes = parse_reference_hex(without_blanks(slot->reference_hex));
    if (!bytes || bytes->size() != 4 || std::equal(bytes->begin(), bytes->end(), BLANK_REFERENCE.begin()))
        return std::nullopt;
    DonorReference out;
    out.reference = std::move(*bytes);
    out.source_name = strip_unicode(setlist_plan_first_given({&slot->name, &patch.name}));
    out.message = "Copied reference " + slot->reference_hex + " from donor Set List " + zero_padded(where->first) +
                  " slot " + zero_padded(where->second) + " (" +
                  (out.source_name.empty() ? std::string("unnamed") : out.source_name) + ").";
    return out;
}

std::string resolve_type_from_set_list_slot(const PatchSelection& patch, const std::string& setlist_pcg) {
    std::shared_ptr<const PcgInventory> inventory = placed_set_inventory(patch, setlist_pcg);
    std::optional<std::pair<std::int64_t, std::int64_t>> where = donor_coordinates(patch);
    if (!where) return {};
    const PcgSetListSlot* slot = set_list_slot_at(*inventory, where->first, where->second);
    if (slot && setlist_plan_is_object_type(slot->inferred_type)) return slot->inferred_type;
    std::optional<ObjectPlace> match = resolve_object_by_display_name(patch, setlist_pcg, nullptr);
    return match ? match->object_type : std::string();
}

std::optional<ObjectPlace> resolve_bank_slot_from_set_list(const PatchSelection& patch,
                                                           const std::string& setlist_pcg, PcgMergePlan& plan) {
    std::shared_ptr<const PcgInventory> inventory = placed_set_inventory(patch, setlist_pcg);
    std::optional<std::pair<std::int64_t, std::int64_t>> where = donor_coordinates(patch);
    if (!where) return std::nullopt;
    const PcgSetListSlot* slot = set_list_slot_at(*inventory, where->first, where->second);
    if (slot && setlist_plan_is_object_type(slot->inferred_type) && !slot->inferred_bank.empty() && !slot->inferred_slot.empty())
        return ObjectPlace{slot->inferred_type, slot->inferred_bank, slot->inferred_slot};
    plan.warnings.push_back("Patch " + patch.id + ": could not resolve source bank/slot from donor Set List coordinates.");
    return std::nullopt;
}

std::optional<ObjectPlace> resolve_object_by_display_name(const PatchSelection& patch, const std::string& pcg_path,
                                                          PcgMergePlan* plan) {
    const std::string wanted =
        strip_unicode(setlist_plan_first_given({&patch.source_reference_name, &patch.slot_display_text, &patch.name}));
    if (wanted.empty()) return std::nullopt;
    std::shared_ptr<const PcgInventory> inventory = placed_set_inventory(patch, pcg_path);
    const std::string folded = casefold(wanted);
    std::vector<ObjectPlace> programs;
    std::vector<ObjectPlace> combinations;
    for (const PcgBankMap& bank : inventory->bank_maps) {
        if (!setlist_plan_is_object_type(bank.object_type)) continue;
        auto& matches = bank.object_type == PROGRAM_TYPE ? programs : combinations;
        for (const PcgObjectSlot& slot : bank.slots)
            if (casefold(strip_unicode(slot.name)) == folded)
                matches.push_back({bank.object_type, bank.label, zero_padded(slot.index)});
    }
    // A Program of the name always wins over a Combination of it.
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

std::vector<std::string> unique_source_pcgs(const std::vector<PcgObjectKey>& keys) {
    std::set<std::string> paths;  // byte order of UTF-8 is code point order
    for (const PcgObjectKey& key : keys) paths.insert(key.source_pcg_path);
    return {paths.begin(), paths.end()};
}

}  // namespace quorvex
