// merge_planning: bank lookups, base slot states and reused targets.

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Searches from the front and returns the value of the first equal key. An unknown key gives an
// empty view, so the three functions below answer with empty text instead of failing.
template <std::size_t N>
std::string_view table_entry(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                             std::string_view key) {
    for (const auto& [name, value] : table)
        if (name == key) return value;
    return {};
}

}  // namespace

std::string_view bank_type_name(std::string_view tag) { return table_entry(BANK_TYPE_NAMES, tag); }

std::string_view base_needed(std::string_view platform) { return table_entry(BASE_NEEDED, platform); }

std::string_view library_base_needed(std::string_view platform) { return table_entry(LIBRARY_BASE_NEEDED, platform); }

// For callers without a set at hand: the set is the one the current run names the path by.
std::optional<std::string> source_bank_tag(const PcgObjectKey& key) {
    return source_bank_tag(key, run_set_of(key.source_pcg_path));
}

// No value means that there is no bank to take a tag from, either because the file couldn't be
// read or because it has no bank of that type and label. Callers can't tell the two apart.
std::optional<std::string> source_bank_tag(const PcgObjectKey& key, const SetRef& set) {
    std::shared_ptr<const PcgInventory> inventory;
    try {
        inventory = cached_pcg_inventory(key.source_pcg_path, set);
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
        return std::nullopt;  // missing, unreadable or not a set: no tag to keep to
    }
    // The bank points into the inventory, so the shared pointer above has to live until the tag
    // has been copied out.
    const PcgBankMap* bank = find_bank(*inventory, key.object_type, key.bank_label);
    if (!bank) return std::nullopt;
    return bank->source_tag;
}

// Finds the state of the base's slots, with the project's other planned files as further input.
// Without a project that list is empty. A file or value fault gives an empty result rather than
// stopping the plan; any other exception goes on to the caller.
std::shared_ptr<const slot_occupancy::BankOccupancy> base_slot_conditions(const std::filesystem::path& base_path,
                                                          const PcgInventory& base_inventory,
                                                          const Project* project) {
    // The plan knows each .PCG by the path its keys keep: the set the run names it by.
    std::vector<slot_occupancy::SetPcg> others;
    if (project)
        for (const std::string& path : planned_project_set_pcgs(*project)) others.push_back({run_set_of(path), path});
    try {
        return slot_occupancy::cached_bank_slot_conditions({run_set_of(base_path), base_path}, &base_inventory, others);
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
        return std::make_shared<const slot_occupancy::BankOccupancy>();  // occupants then come from names alone
    }
}

// Collects the places, as bank label and slot, that more than one request came to share. A
// negative slot stands for no place and is skipped, and a place reused several times appears once.
std::set<std::pair<std::string, std::int64_t>> reused_targets(const PcgMergePlan& plan) {
    std::set<std::pair<std::string, std::int64_t>> out;
    for (const PcgObjectAllocation& allocation : plan.object_allocations)
        if (allocation.status == "duplicate_reused" && allocation.target_slot_index >= 0)
            out.emplace(allocation.target_bank_label, allocation.target_slot_index);
    return out;
}

// Type and index are compared together, so a Combination bank with the same index as a Program
// bank isn't taken for it. The first match decides: if its id is negative, the answer is no value
// and the search doesn't go on.
std::optional<std::int64_t> decoded_device_bank_id(const PcgInventory& inventory, std::string_view object_type,
                                                   std::int64_t bank_index) {
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != object_type || bank.bank_index != bank_index) continue;
        if (bank.device_bank_id < 0) return std::nullopt;
        return bank.device_bank_id;
    }
    return std::nullopt;
}

bool is_placeholder_object_name(std::string_view name) { return slot_occupancy::is_placeholder_name(name); }

// Slots without a name are left out, so a missing key means that no bank names that slot. The key
// holds label and slot but no object type.
std::map<std::pair<std::string, std::int64_t>, std::string> occupied_target_slots(const PcgInventory& inventory) {
    // Thousands of slots a plan: put in key order, each placed at the end of the map in one step
    // instead of searched for. A key two banks share keeps the later bank's name.
    struct Named {
        std::string_view label;
        std::int64_t index;
        const std::string* name;
    };
    // Holds views and pointers into the inventory instead of copies. Text is copied only for the
    // entries that reach the map.
    std::vector<Named> named;
    for (const PcgBankMap& bank : inventory.bank_maps)
        for (const PcgObjectSlot& slot : bank.slots)
            if (!slot.name.empty()) named.push_back({bank.label, slot.index, &slot.name});
    // The sort has to be stable: equal keys must stay in bank order for the skip below to keep the
    // later bank's name.
    std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        return std::tie(a.label, a.index) < std::tie(b.label, b.index);
    });
    std::map<std::pair<std::string, std::int64_t>, std::string> out;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // Skips an entry when the next one has the same key. If two banks labelled "A" name slot 3
        // "Piano" and then "Strings", "Piano" is passed over and "Strings" is stored.
        if (i + 1 < named.size() && named[i + 1].label == named[i].label && named[i + 1].index == named[i].index) continue;
        out.emplace_hint(out.end(), std::pair(std::string(named[i].label), named[i].index), *named[i].name);
    }
    return out;
}

}  // namespace quorvex
