// Fuzz target: the .PCG inventory of arbitrary bytes must never crash, read out of bounds or
// throw; whatever it cannot decode becomes a warning. The settings readers run on every slot
// record and trailer the inventory points at, as the Set List views will.
#include <cstddef>
#include <cstdint>

#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"

namespace {

void read_settings(quorvex::ByteView data, const quorvex::PcgSetListMap& map) {
    using namespace quorvex;
    for (const PcgSetListSlot& slot : map.slots) {
        auto record = data.try_sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(map.slot_record_size));
        if (record && record->size() >= 30) (void)sbk1_slot_settings(*record);
        (void)sbk1_slot_is_assigned(slot);
    }
    const std::int64_t trailer = sbk1_set_list_settings_offset(map.offset, map.slot_record_size);
    if (auto bytes = data.try_sub(static_cast<std::size_t>(trailer), 16)) (void)sbk1_set_list_settings(*bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace quorvex;
    const ByteView data(bytes, size);
    const PcgInventory inventory = parse_pcg_inventory_bytes(data, "fuzz.PCG");
    // The JSON forms are plain copies of these records and are tested on their own; building
    // them here would spend most of each run outside the parser.
    for (const PcgSetListMap& map : inventory.set_list_bank_maps) read_settings(data, map);
    for (const PcgBankMap& bank : inventory.bank_maps) {
        (void)find_bank_by_device_id(inventory, bank.object_type, bank.device_bank_id);
    }
    return 0;
}
