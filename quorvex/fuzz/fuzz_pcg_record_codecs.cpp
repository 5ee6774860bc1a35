// Feeds arbitrary bytes, read as a .PCG, to the record codecs: Set List places and writers, bank
// byte learning, EXi zones, multisample renumbering and timbre blocks of every record the
// inventory finds. Nothing may crash, read or write outside the buffer, or change its length.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/pcg/cmb1_timbres.hpp"
#include "core/platform/exi_types.hpp"
#include "core/platform/exi_zone_map.hpp"
#include "core/platform/ms_remapping.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"

using namespace quorvex;

// Parses the input once, then runs the Set List writers and after them the bank record codecs over
// one working copy. The inventory's offsets stay usable throughout because the edits must keep the
// length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes(data, data + size);
    PcgInventory inventory = parse_pcg_inventory_bytes(bytes);
    learn_sbk1_bank_byte_map(inventory);
    sbk1_codec_summary(inventory);

    Bytes work = bytes;
    std::vector<Sbk1SetListPlace> places = sbk1_set_list_places(work, inventory.chunks);
    for (std::size_t i = 0; i < places.size() && i < 4; ++i) {
        // The four rounds pick slots 0, 37, 74 and 111, spread over the range 0 to 127.
        Sbk1SlotPlace slot{places[i], static_cast<std::int64_t>(i * 37 % 128)};
        // The last argument alternates, true for places 0 and 2 and false for 1 and 3, so both
        // settings get exercised.
        write_sbk1_slot_fields(work, slot, {"Fuzz", 1, 3, 4}, i % 2 == 0);
        write_sbk1_slot_comment(work, slot, "line\nline");
        write_sbk1_slot_color(work, slot, 7);
        write_sbk1_slot_settings(work, slot, Json{{"font", 4}, {"transpose", -7}, {"dynamics", 9}, {"dynamicsOn", true}});
        repoint_sbk1_slot(work, slot, 31, 127);
        write_sbk1_set_list_settings(work, places[i], Json{{"eqBands", {1, 2, 3}}, {"controlMode", 3}});
        // Slot 127 is not among those picked above, so this write targets a different slot from
        // the field writes.
        write_native_opaque_sbk1_slot(work, Sbk1SlotPlace{places[i], 127}, "Opaque", Bytes{1, 2, 3, 6});
        // The reads follow the writes, so they meet the slot as the writers left it.
        read_sbk1_slot_fields(work, slot.offset());
        read_shifted_sbk1_name(work, slot.offset(), slot.slot);
    }

    for (const PcgBankMap& bank : inventory.bank_maps) {
        for (const PcgObjectSlot& object : bank.slots) {
            // Drops empty and out-of-range records before the span is made; a negative offset has
            // to be caught before its cast to an unsigned type.
            if (object.offset < 0 || object.size <= 0 ||
                !ByteView(work).contains(static_cast<std::size_t>(object.offset), static_cast<std::size_t>(object.size)))
                continue;
            std::span<std::uint8_t> record(work.data() + object.offset, static_cast<std::size_t>(object.size));
            if (bank.object_type == "Program") {
                exi_types(ByteView(record));
                sgx2_piano_libraries(ByteView(record));
                // Each zone's number goes back one higher, so 12 is written as 13, and the
                // renumbering below then works on the changed record.
                for (const ExiZone& zone : exi_zone_map(ByteView(record))) set_zone(record, zone, ByteView(zone.field.data(), zone.field.size()), zone.number + 1);
                remap_program_blob_ms_refs(record, object.size);
            } else {
                // The timbre calls need the array's offset, so a record where none is discovered
                // is left alone. The blocks are read before the rewrite touches them.
                if (auto offset = discover_timbre_array_offset(ByteView(record))) {
                    iter_cmb1_timbre_blocks(ByteView(record), TIMBRE_COUNT, {*offset, {}});
                    rewrite_cmb1_timbre_program_slots(record, {{0, 0, 0, 1, 1, 1}}, {*offset, {}}, true);
                }
            }
        }
    }
    if (work.size() != size) std::abort();
    return 0;
}
