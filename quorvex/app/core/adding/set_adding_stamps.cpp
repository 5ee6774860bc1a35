// The small shared helpers of the add-mode reports: file stamps, empty slot names, edited Inits
// and the device bank ids of a source set's banks.
#include "core/adding/set_adding.hpp"

#include <map>
#include <memory>
#include <tuple>

#include "core/pcg/inventory_cache.hpp"
#include "core/objects/slot_condition.hpp"
#include "parsers/set_files.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// The device bank ids of one kind, by the inventory they were taken from (the process's own, kept
// under the identity of the descriptor its bytes were read from): a changed file gives another
// inventory. Only the request thread reads the reports.
struct TakenIds {
    std::weak_ptr<const PcgInventory> inventory;
    std::map<std::string, std::int64_t> ids;
};
std::map<std::pair<const PcgInventory*, std::string>, TakenIds>& device_ids_cache() {
    static std::map<std::pair<const PcgInventory*, std::string>, TakenIds> cache;
    return cache;
}

}  // namespace

bool is_empty_slot_name(std::optional<std::string_view> name) {
    std::string_view text = name.value_or("");
    if (strip_unicode(text) == "(no name)") return true;
    return slot_occupancy::is_placeholder_name(text);
}

bool is_edited_init(const PcgObjectKey& key, const SetRef& set) {
    try {
        std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(key.source_pcg_path, set);
        const PcgBankMap* bank = find_bank(*inventory, key.object_type, key.bank_label);
        if (!bank) return false;
        std::shared_ptr<const slot_occupancy::BankOccupancy> states =
            slot_occupancy::cached_bank_slot_conditions({set, key.source_pcg_path}, inventory.get());
        if (!states) return false;
        std::optional<std::string_view> state =
            states->find(slot_occupancy::BankSlotKey{key.object_type, bank->label, key.slot_index});
        return state == slot_occupancy::EDITED_INIT;
    } catch (const ValueError&) {
        return false;
    } catch (const FileError&) {
        return false;
    } catch (const FilePermissionError&) {
        return false;
    }
}

const std::map<std::string, std::int64_t>& source_device_ids(const std::filesystem::path& pcg_path, const SetRef& set,
                                                             std::string_view object_type) {
    static const std::map<std::string, std::int64_t> none;
    // The bank maps the planner parsed already: nothing is read again for them.
    std::shared_ptr<const PcgInventory> inventory;
    try {
        inventory = cached_pcg_inventory(pcg_path, set);
    } catch (const ValueError&) {
        return none;
    }
    if (!inventory || inventory->read_failed()) return none;
    auto& cache = device_ids_cache();
    std::erase_if(cache, [](const auto& entry) { return entry.second.inventory.expired(); });
    TakenIds& taken = cache[std::pair(inventory.get(), std::string(object_type))];
    if (taken.inventory.lock() != inventory) {
        taken.inventory = inventory;
        taken.ids.clear();
        for (const PcgBankMap& bank : inventory->bank_maps)
            if (bank.object_type == object_type && bank.device_bank_id >= 0) taken.ids[bank.label] = bank.device_bank_id;
    }
    return taken.ids;
}

}  // namespace quorvex
