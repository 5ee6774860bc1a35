/*
 * Rewrites the multisample references in Duderu Program records, in place, to the counterparts the
 * map gives for a Nautilus. A bank chunk is walked slot by slot, and each record goes through the
 * zones of its two oscillator tables and then through the zones exi_zone_map lists. References the
 * map does not know keep their bytes and are reported to the caller. Run it once per record: a
 * rewritten reference that still has a bank code would be looked up again as a Duderu one.
 */
#include "core/platform/ms_remapping.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/platform/factory_object_table.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

// Offsets count from the start of the record. The two layouts differ by 6 bytes in size and in
// every offset, for example 2779 and 2773.
struct RecordLayout {
    std::size_t size;
    std::size_t osc1_table;  // bank field of zone 0 of oscillator 1
    std::size_t osc2_table;
    std::size_t mode_at;
};

constexpr RecordLayout LAYOUTS[] = {{4960, 2779, 3245, 2562}, {4954, 2773, 3239, 2556}};

// Null stands for a record size without a layout; the remap functions then change nothing and
// return an empty result.
const RecordLayout* layout_for(std::int64_t object_size) {
    for (const RecordLayout& layout : LAYOUTS)
        if (static_cast<std::int64_t>(layout.size) == object_size) return &layout;
    return nullptr;
}

// True when the 14 bytes at `p` are KORG_PAD followed by "MS".
bool is_numbered_bank(const std::uint8_t* p) {
    return std::memcmp(p, KORG_PAD.data(), KORG_PAD.size()) == 0 && p[12] == 'M' && p[13] == 'S';
}

}  // namespace

const MsMap& load_ms_map() { return MS_MAP(); }

namespace ms_remapping_detail {

BankField target_field(const MsBank& bank) {
    BankField field{};
    if (!bank.is_code()) {
        const SampleBankIdentifier& identifier = nautilus_sample_bank_identifier(bank.sample_bank_id);
        std::copy(identifier.begin(), identifier.end(), field.begin());
        return field;
    }
    // The casts below would silently cut a larger code to 16 bits. The high byte goes first, so
    // code 102 is stored as 0x00 0x66 after the MS.
    if (bank.code < 0 || bank.code > 0xFFFF)
        throw ValueError("bank code must be 0..65535, got " + std::to_string(bank.code));
    std::copy(KORG_PAD.begin(), KORG_PAD.end(), field.begin());
    field[12] = 'M';
    field[13] = 'S';
    field[14] = static_cast<std::uint8_t>(bank.code >> 8);
    field[15] = static_cast<std::uint8_t>(bank.code);
    return field;
}

MsRemapResult remap_exi_zone_map(std::span<std::uint8_t> blob, const MsMap& map) {
    MsRemapResult result;
    // The zones are listed once, before any of them is rewritten.
    for (const ExiZone& zone : exi_zone_map(ByteView(blob))) {
        if (!is_numbered_bank(zone.field.data())) continue;
        std::int32_t bank = zone.field[14] << 8 | zone.field[15];
        if (bank == SAMPLING_MONO_BANK) continue;
        std::int32_t number = static_cast<std::int32_t>(zone.number);
        std::optional<MsRef> target = map.find(bank, number);
        if (!target) {
            MsKey key{bank, number};
            // A zone that is off is remapped like the others, but an unknown reference in it is
            // not reported.
            if (zone.on && std::find(result.unmapped.begin(), result.unmapped.end(), key) == result.unmapped.end())
                result.unmapped.push_back(key);
            continue;
        }
        if (*target == MsRef{MsBank::of_code(bank), number}) continue;
        BankField field = target_field(target->bank);
        set_zone(blob, zone, ByteView(field.data(), field.size()), target->number);
        ++result.count;
    }
    return result;
}

}  // namespace ms_remapping_detail

MsRemapResult remap_program_blob_ms_refs(std::span<std::uint8_t> blob, std::int64_t object_size) {
    const RecordLayout* layout = layout_for(object_size);
    if (!layout) return {};
    if (blob.size() < layout->size)
        throw ValueError("Program record is " + std::to_string(blob.size()) + " bytes, expected " +
                         std::to_string(layout->size));
    std::span<std::uint8_t> record = blob.first(layout->size);
    const MsMap& map = load_ms_map();
    MsRemapResult result;

    // Mode 2 skips oscillator 1 and mode 5 skips both; skipped zones are neither changed nor
    // reported. The exi pass further down runs in every mode.
    int mode = record[layout->mode_at] & 7;
    bool skip_osc1 = mode == 2 || mode == 5;  // Drums, Double Drums
    bool skip_osc2 = mode == 5;
    const std::size_t tables[] = {layout->osc1_table, layout->osc2_table};
    for (int osc = 0; osc < 2; ++osc) {
        bool skipped = osc == 0 ? skip_osc1 : skip_osc2;
        for (int zone = 0; zone < MS_ZONES_PER_OSC; ++zone) {
            std::size_t p = tables[osc] + MS_ZONE_STRIDE * static_cast<std::size_t>(zone);
            if (!is_numbered_bank(&record[p])) continue;
            if (skipped || record[p - 1] != MULTISAMPLE_ZONE) continue;
            std::int32_t bank = record[p + 14] << 8 | record[p + 15];
            // Unlike the bank, the number is stored low byte first: bytes 44 and 1 read as 300.
            // The write below keeps that order.
            std::int32_t number = record[p + 17] | record[p + 18] << 8;
            if (bank == SAMPLING_MONO_BANK) continue;
            std::optional<MsRef> target = map.find(bank, number);
            if (!target) {
                result.unmapped.push_back({bank, number});
                continue;
            }
            // A reference that maps to itself is not counted, so a count of zero means no byte
            // changed, which remap_bank_chunk_ms_refs relies on.
            if (*target == MsRef{MsBank::of_code(bank), number}) continue;
            BankField field = ms_remapping_detail::target_field(target->bank);
            std::copy(field.begin(), field.end(), record.begin() + static_cast<std::ptrdiff_t>(p));
            record[p + 17] = static_cast<std::uint8_t>(target->number);
            record[p + 18] = static_cast<std::uint8_t>(target->number >> 8);
            ++result.count;
        }
    }

    MsRemapResult exi = ms_remapping_detail::remap_exi_zone_map(record, map);
    result.count += exi.count;
    std::vector<MsKey> hd1_unmapped = result.unmapped;
    for (const MsKey& key : exi.unmapped)
        if (std::find(hd1_unmapped.begin(), hd1_unmapped.end(), key) == hd1_unmapped.end())
            result.unmapped.push_back(key);
    return result;
}

MsRemapResult remap_bank_chunk_ms_refs(std::span<std::uint8_t> chunk, std::int64_t object_size,
                                       std::int64_t header_count, std::int64_t objects_start) {
    MsRemapResult result;
    if (!layout_for(object_size) || objects_start < 0) return result;
    std::set<MsKey> listed;
    // Each record is remapped in this buffer, so an exception midway leaves that slot's bytes in
    // the chunk as they were.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(object_size));
    for (std::int64_t slot = 0; slot < header_count; ++slot) {
        std::int64_t start = objects_start + slot * object_size;
        // Stops at the first record that does not fit whole, whatever header_count says. With
        // records of 4960 bytes from offset 12 in a chunk of 10000, slot 1 ends at 9932 and slot 2
        // would end at 14892.
        if (start + object_size > static_cast<std::int64_t>(chunk.size())) break;
        auto at = chunk.begin() + start;
        std::copy(at, at + object_size, record.begin());
        MsRemapResult one = remap_program_blob_ms_refs(record, object_size);
        if (one.count != 0) {
            std::copy(record.begin(), record.end(), at);
            result.count += one.count;
        }
        // The slot is listed even when its unknown keys were all met in earlier slots; the keys
        // themselves are listed once for the bank.
        if (!one.unmapped.empty()) result.slots.push_back(slot);
        for (const MsKey& key : one.unmapped)
            if (listed.insert(key).second) result.unmapped.push_back(key);
    }
    return result;
}

}  // namespace quorvex
