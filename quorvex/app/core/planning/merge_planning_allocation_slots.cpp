// merge_planning: record sizes, free and home slots, edited Inits, and the checks on targets.

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "core/planning/bank_transfer.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "utils/faults.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

// Answers what the planner asks about single slots: their record size, whether they are free,
// which edited Inits they hold and whether several records were sent to one of them. slot_free is
// the shared test, used by free_home_slots here and by the search for replaceable slots. It trusts
// the recorded verdicts if there are any and falls back on filler names otherwise. This function
// lends a lasting empty set when the plan has no verdicts, so callers can hold a reference without
// testing for null.
const slot_occupancy::BankOccupancy& plan_states(const PcgMergePlan& plan) {
    static const slot_occupancy::BankOccupancy none;
    return plan.base_slot_conditions ? *plan.base_slot_conditions : none;
}

// Gives the size recorded for the slot itself, not the bank's common object size. An unreadable
// donor, an unknown bank and a slot out of range all give nothing.
std::optional<std::int64_t> source_slot_size(const PcgObjectKey& key, const SetRef& set) {
    std::shared_ptr<const PcgInventory> inventory;
    try {
        inventory = cached_pcg_inventory(key.source_pcg_path, set);
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable donor only means the size is not known
    }
    const PcgBankMap* bank = find_bank(*inventory, key.object_type, key.bank_label);
    if (!bank || key.slot_index < 0 || key.slot_index >= static_cast<std::int64_t>(bank->slots.size()))
        return std::nullopt;
    return bank->slots[static_cast<std::size_t>(key.slot_index)].size;
}

// With verdicts at hand, only a recorded FREE counts: a slot without an entry is not free, and the
// name is ignored even when it is passed in. Without verdicts, the name given, or else the slot's
// own, is compared with the filler names after trimming.
bool slot_free(const slot_occupancy::BankOccupancy& states, const PcgBankMap& bank, std::int64_t slot,
               std::optional<std::string_view> name) {
    if (!states.empty()) {
        std::optional<std::string_view> state =
            states.find(slot_occupancy::BankSlotView(bank.object_type, bank.label, slot));
        return state && *state == slot_occupancy::FREE;
    }
    // Declared out here because the view made below points into it and must not outlast the
    // string.
    std::string own;
    if (!name && slot >= 0 && slot < static_cast<std::int64_t>(bank.slots.size()))
        own = bank.slots[static_cast<std::size_t>(slot)].name;
    const std::string stripped = strip_unicode(name ? *name : std::string_view(own));
    return bank_transfer::filler_names().contains(stripped);
}

// Finds the requested records whose own place, the same bank label and slot number, is free in the
// base, so that they could stay where they were.
std::set<TargetSlot> free_home_slots(const std::vector<PcgObjectKey>& keys, const PcgInventory& base_inventory,
                                 const slot_occupancy::BankOccupancy* states) {
    static const slot_occupancy::BankOccupancy no_states;
    const slot_occupancy::BankOccupancy& known = states ? *states : no_states;
    std::set<TargetSlot> homes;
    for (const PcgObjectKey& key : keys) {
        const PcgBankMap* bank = find_bank(base_inventory, key.object_type, key.bank_label);
        if (!bank || key.slot_index <= 0 || key.slot_index >= static_cast<std::int64_t>(bank->slots.size())) continue;
        // A slot with a blank name is passed over before the free test, so it is not offered as a
        // home even if its verdict is FREE.
        if (strip_unicode(bank->slots[static_cast<std::size_t>(key.slot_index)].name).empty()) continue;
        if (slot_free(known, *bank, key.slot_index)) homes.emplace(bank->label, key.slot_index);
    }
    return homes;
}

// Lists, as text for the reader, the base slots whose verdict is an edited Init. Without verdicts
// the list is empty, since names alone cannot show an edit.
std::vector<std::string> edited_init_places(const PcgInventory& base_inventory,
                                            const slot_occupancy::BankOccupancy& states,
                                            const std::filesystem::path& base_path, const SetRef& base_set) {
    std::vector<std::string> places;
    if (states.empty()) return places;
    const std::string family = detect_model_profile(base_path, base_set);
    using View = slot_occupancy::BankSlotView;
    // The two extremes bracket every slot number, so the range below spans all entries of one type
    // and label whatever their slots.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> edited;
    for (const PcgBankMap& bank : base_inventory.bank_maps) {
        // One search a bank for its slots' verdicts; a bank without an edited Init is passed over.
        edited.clear();
        for (auto [at, end] = states.range(View(bank.object_type, bank.label, lowest), View(bank.object_type, bank.label, highest));
             at != end; ++at)
            if (states.verdict_at(at->second) == slot_occupancy::EDITED_INIT) edited.push_back(std::get<2>(at->first));
        if (edited.empty()) continue;
        std::string bank_name;
        bool named = false;
        for (const PcgObjectSlot& slot : bank.slots) {
            // The search needs ascending numbers, which holds because the range is walked in key
            // order and only the slot differs within a bank.
            if (!std::binary_search(edited.begin(), edited.end(), slot.index)) continue;
            // The bank's name is worked out at its first listed slot and reused; the label stands
            // in where the keyboard has no name for the bank.
            if (!named) {
                bank_name = korg_bank_name(bank.object_type, bank.device_bank_id, family);
                if (bank_name.empty()) bank_name = bank.label;
                named = true;
            }
            places.push_back(bank.object_type + " " + bank_name + " " + zero_padded(slot.index) + " '" +
                             strip_unicode(slot.name) + "'");
        }
    }
    return places;
}

// ---------------------------------------------------------------------------------------------
// TargetSlot checks and target fields

void warn_on_target_slot_collisions(PcgMergePlan& plan) {
    // Grouping by label and slot brings together allocations from different donors. The pointers
    // stay good because only warnings are added to the plan while they are in use.
    std::map<TargetSlot, std::vector<const PcgObjectAllocation*>> groups;
    // Only single records with a real target are compared. Records inside a transplanted bank have
    // another status and are left out.
    for (const PcgObjectAllocation& allocation : plan.object_allocations)
        if (allocation.status == "transplanted" && allocation.target_slot_index >= 0)
            groups[{allocation.target_bank_label, allocation.target_slot_index}].push_back(&allocation);
    for (const auto& [target, group] : groups) {
        if (group.size() < 2) continue;
        std::string names;
        for (const PcgObjectAllocation* allocation : group) {
            const PcgObjectKey& source = allocation->source;
            if (!names.empty()) names += ", ";
            names += file_name_of(source.source_pcg_path) + " " + source.bank_label + "/" +
                     zero_padded(source.slot_index) + " (" + (source.name.empty() ? "unnamed" : source.name) + ")";
        }
        plan.warnings.push_back("Destination slot collision at " + target.first + " " + zero_padded(target.second) +
                                ": " + names +
                                " were all allocated there; only the last write survives and the others' references "
                                "will play it instead.");
    }
}

// True for a label that is a bare number with no ordinal among the banks of this type. A label
// such as "Bank 3" contains letters and is therefore never one.
bool is_gm_rom_bank_reference(std::string_view object_type, std::string_view bank_label) {
    const std::string text = strip_unicode(bank_label);
    if (!all_ascii_digits(text)) return false;
    // The limit also keeps the conversion below from overflowing, as 18 digits fit a signed 64-bit
    // number.
    if (text.size() > 18) return false;  // no device bank id is that long
    return !device_bank_id_to_ordinal(object_type, std::stoll(text)).has_value();
}

// Keeps the inventory's own order. The pointers lead into inventory.bank_maps, so they are good
// only while the inventory lives and its list is unchanged.
std::vector<const PcgBankMap*> banks_for_type(const PcgInventory& inventory, std::string_view object_type) {
    std::vector<const PcgBankMap*> banks;
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == object_type) banks.push_back(&bank);
    return banks;
}

}  // namespace quorvex
