/*
 * Lists the sample zones of a Program record and edits them in place, working on fields that start
 * in the middle of a byte. exi_zone_map finds each engine's block and records in every ExiZone
 * where its bits lie; set_zone and switch_zone_off then trust those offsets and do not look at the
 * record's length or engine again. A zone must therefore be used on the record it was listed from.
 * Neighbouring windows share their boundary byte, four bits each, which is why writes go through
 * write_window.
 */
#include "core/platform/exi_zone_map.hpp"

#include <algorithm>

#include "core/platform/exi_types.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace exi_zone_detail {

// Each result byte joins the high half of one byte to the low half of the next, hence the one
// extra byte needed. Source bytes A5 3C give 0x0A | 0xC0 = 0xCA.
std::vector<std::uint8_t> read_window(ByteView blob, std::size_t at, std::size_t width) {
    std::size_t bytes = width / 8;
    ByteView window = blob.need_sub(at, bytes + 1, "EXi zone window");
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>((window.data()[i] >> 4) | (window.data()[i + 1] << 4));
    return out;
}

void write_window(std::span<std::uint8_t> blob, std::size_t at, std::size_t width, ByteView value) {
    std::size_t bytes = width / 8;
    if (!ByteView(blob).contains(at, bytes + 1)) throw_short_read("EXi zone window", at, bytes + 1, blob.size());
    // Bytes past the end of value count as 0, so a short value clears the rest of the window
    // instead of leaving old bits there.
    auto v = [&](std::size_t i) -> std::uint8_t { return i < value.size() ? value.data()[i] : 0; };
    std::uint8_t* p = blob.data() + at;
    p[0] = static_cast<std::uint8_t>((p[0] & 0x0F) | (v(0) << 4));
    for (std::size_t i = 1; i < bytes; ++i) p[i] = static_cast<std::uint8_t>((v(i - 1) >> 4) | (v(i) << 4));
    p[bytes] = static_cast<std::uint8_t>((p[bytes] & 0xF0) | (v(bytes - 1) >> 4));
}

}  // namespace exi_zone_detail

namespace {

constexpr std::size_t FIELD_BITS = 128;
constexpr std::size_t NUMBERS_BITS = 64;
constexpr std::size_t NUMBERS_AFTER_BLOCK = 64;

std::uint64_t to_u64(const std::vector<std::uint8_t>& le) {
    std::uint64_t value = 0;
    for (std::size_t i = le.size(); i-- > 0;) value = (value << 8) | le[i];
    return value;
}

std::vector<std::uint8_t> from_u64(std::uint64_t value) {
    std::vector<std::uint8_t> le(8);
    for (std::size_t i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return le;
}

// Any length but 4960 gets 2556, so callers must first have narrowed the length to the two known
// ones, as exi_zone_map does through exi_type_offsets.
std::size_t mode_byte_offset(std::size_t record_length) { return record_length == 4960 ? 2562 : 2556; }

}  // namespace

std::vector<ExiZone> exi_zone_map(ByteView blob) {
    std::vector<ExiZone> zones;
    auto offsets = exi_type_offsets(blob.size());
    if (!offsets) return zones;
    if ((blob.u8(mode_byte_offset(blob.size())) & 7) != 3) return zones;
    for (std::size_t type_at : {offsets->first, offsets->second}) {
        std::uint8_t type = blob.u8(type_at);
        auto engine = std::find_if(FIELDS_AFTER_ENGINE.begin(), FIELDS_AFTER_ENGINE.end(),
                                   [&](const auto& entry) { return entry.first == type; });
        if (engine == FIELDS_AFTER_ENGINE.end()) continue;
        std::size_t block = type_at + engine->second;
        // The first field window starts at bit 4 of this byte, which leaves the low half free for
        // the four on switches, bit n for slot n.
        std::uint8_t flags = blob.u8(block) & 0x0F;
        // One 64-bit word holds the numbers of all four zones, 14 bits each from the bottom: slot
        // 2 sits at bits 28 to 41. The top 8 bits belong to no zone.
        std::uint64_t numbers = to_u64(exi_zone_detail::read_window(blob, block + NUMBERS_AFTER_BLOCK, NUMBERS_BITS));
        for (int slot = 0; slot < ZONES; ++slot) {
            ExiZone zone;
            zone.field_at = block + 16 * static_cast<std::size_t>(slot);
            zone.numbers_at = block + NUMBERS_AFTER_BLOCK;
            zone.slot = slot;
            std::vector<std::uint8_t> field = exi_zone_detail::read_window(blob, zone.field_at, FIELD_BITS);
            std::copy(field.begin(), field.end(), zone.field.begin());
            zone.number = static_cast<std::uint32_t>((numbers >> (NUMBER_BITS * slot)) & EXI_NUMBER_MASK);
            zone.on = ((flags >> slot) & 1) != 0;
            zones.push_back(zone);
        }
    }
    return zones;
}

std::vector<ExiZone> playing_exi_zones(ByteView blob) {
    std::vector<ExiZone> zones = exi_zone_map(blob);
    std::erase_if(zones, [](const ExiZone& zone) { return !zone.on; });
    return zones;
}

void switch_zone_off(std::span<std::uint8_t> blob, const ExiZone& zone) {
    if (zone.slot < 0 || zone.slot >= ZONES) throw ValueError("EXi zone slot must be 0..3, got " + std::to_string(zone.slot));
    // The switches sit in the low four bits of the engine block's first byte, where slot 0's field starts.
    const std::size_t block = zone.field_at - 16 * static_cast<std::size_t>(zone.slot);
    // With field_at below 16 x slot the unsigned subtraction has wrapped, so that case is tested
    // on its own and not left to the size comparison.
    if (zone.field_at < 16 * static_cast<std::size_t>(zone.slot) || block >= blob.size())
        throw_short_read("EXi zone switches", block, 1, blob.size());
    // For slot 2 the mask clears bit 2: switches 0x0F become 0x0B, and the high half, part of slot
    // 0's field, stays.
    blob[block] = static_cast<std::uint8_t>(blob[block] & ~(1u << zone.slot));
}

void set_zone(std::span<std::uint8_t> blob, const ExiZone& zone, ByteView field, std::int64_t number) {
    if (zone.slot < 0 || zone.slot >= ZONES) throw ValueError("EXi zone slot must be 0..3, got " + std::to_string(zone.slot));
    ByteView view(blob);
    // Check both windows before the first byte changes.
    if (!view.contains(zone.field_at, FIELD_BITS / 8 + 1))
        throw_short_read("EXi zone field", zone.field_at, FIELD_BITS / 8 + 1, blob.size());
    // This read is also the bounds check of the numbers window, since it throws when the window
    // does not fit. It has to stay ahead of the field's write, or a failure would leave the zone
    // half changed.
    std::uint64_t numbers = to_u64(exi_zone_detail::read_window(view, zone.numbers_at, NUMBERS_BITS));
    exi_zone_detail::write_window(blob, zone.field_at, FIELD_BITS, field.sub(0, FIELD_BITS / 8));
    unsigned shift = static_cast<unsigned>(NUMBER_BITS * zone.slot);
    // Only this slot's 14 bits are cleared and refilled; the other three numbers and the top 8
    // bits go back as read. A number of 16389 is stored as 5, and -1 as 16383.
    numbers &= ~(static_cast<std::uint64_t>(EXI_NUMBER_MASK) << shift);
    numbers |= (static_cast<std::uint64_t>(number) & EXI_NUMBER_MASK) << shift;
    std::vector<std::uint8_t> le = from_u64(numbers);
    exi_zone_detail::write_window(blob, zone.numbers_at, NUMBERS_BITS, ByteView(le.data(), le.size()));
}

}  // namespace quorvex
