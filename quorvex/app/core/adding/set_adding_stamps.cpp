// The small shared helpers of the add-mode reports: file stamps, empty slot names, edited Inits
// and the device bank ids of a source set's banks.
#include "core/adding/set_adding.hpp"

#include <map>
#include <tuple>

#include "core/pcg/inventory_cache.hpp"
#include "core/objects/slot_condition.hpp"
#include "parsers/set_files.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "files/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// (identity of the descriptor the .PCG's bytes were read from, kind) -> bank label -> device bank
// id. Only the request thread reads the reports.
std::map<std::pair<std::string, std::string>, std::map<std::string, std::int64_t>>& device_ids_cache() {
    static std::map<std::pair<std::string, std::string>, std::map<std::string, std::int64_t>> cache;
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
            slot_occupancy::cached_bank_slot_conditions(key.source_pcg_path, inventory.get());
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
    auto& cache = device_ids_cache();
    // A look finds what the bytes read with that same identity gave.
    if (const std::optional<FileIdentity> looked = set_file_identity(set, pcg_path))
        if (auto found = cache.find(std::pair(identity_text(*looked), std::string(object_type))); found != cache.end())
            return found->second;
    std::map<std::string, std::int64_t> ids;
    SetFileRead read;
    try {
        read = read_set_file_once(set, pcg_path, SetFileKind::Pcg);
        const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(*read.bytes), pcg_path.string());
        for (const PcgBankMap& bank : inventory.bank_maps)
            if (bank.object_type == object_type && bank.device_bank_id >= 0) ids[bank.label] = bank.device_bank_id;
    } catch (const ValueError&) {
        ids.clear();
    } catch (const FileError&) {
        ids.clear();
    } catch (const FilePermissionError&) {
        ids.clear();
    }
    // Kept only under the identity the file had, unchanged, while its bytes were read.
    if (!read.identity) return none;
    auto key = std::pair(identity_text(*read.identity), std::string(object_type));
    return cache.insert_or_assign(std::move(key), std::move(ids)).first->second;
}

}  // namespace quorvex
