// exi_zone_map: the PCM sample zones of the STR-1 and MOD-7 EXi engines in a Program record.
//
// Each of the two engines carries four zones; a zone names one multisample by a 16-byte bank
// field and a 14-bit number, with an on flag. The fields sit four bits into their bytes, so they
// are read and written through bit windows. Multisample renumbering, Sampling Mode renumbering,
// dependency resolution and the sample edits read zones here and write them through set_zone,
// which touches nothing but the zone's own field and number bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex {

inline constexpr int STR1_ENGINE = 4;
inline constexpr int MOD7_ENGINE = 7;
// Engine type -> bytes from the engine's type byte to its zone block.
inline constexpr std::array<std::pair<int, std::size_t>, 2> FIELDS_AFTER_ENGINE{{{STR1_ENGINE, 592}, {MOD7_ENGINE, 518}}};
inline constexpr int ZONES = 4;
inline constexpr int NUMBER_BITS = 14;
inline constexpr std::uint32_t EXI_NUMBER_MASK = (1u << NUMBER_BITS) - 1;  // 16383

using BankField = std::array<std::uint8_t, 16>;

// One zone of one engine, as listed from a record.
struct ExiZone {
    std::size_t field_at = 0;    // start of the zone's 17-byte field window: block + 16 x slot
    std::size_t numbers_at = 0;  // start of the engine's 9-byte numbers window: block + 64
    int slot = 0;                // 0..3 within its engine
    BankField field{};           // the zone's bank field
    std::uint32_t number = 0;    // 0..16383
    bool on = true;

    bool operator==(const ExiZone&) const = default;
};

// The zones of the record's STR-1 and MOD-7 engines (slot-1 engine first, zones 0..3 each),
// switched-off zones included. Empty unless the record is 4,960 or 4,954 bytes long and in
// EXi oscillator mode (low three bits of the mode byte = 3).
std::vector<ExiZone> exi_zone_map(ByteView blob);
// The zones of exi_zone_map that are switched on.
std::vector<ExiZone> playing_exi_zones(ByteView blob);

// Writes a zone's bank field and number in place. The field is taken as 16 bytes (longer: cut,
// shorter: zero-filled at its end) and the number keeps its low 14 bits. Both windows are checked
// against the buffer first; ValueError and no change when either lies outside it.
void set_zone(std::span<std::uint8_t> blob, const ExiZone& zone, ByteView field, std::int64_t number);

// Clears the zone's bit among its engine's zone switches, so the engine no longer plays it.
// ValueError and no change when the switch byte lies outside the buffer.
void switch_zone_off(std::span<std::uint8_t> blob, const ExiZone& zone);

namespace exi_zone_detail {
// A window of `width` bits (a multiple of 8) starting at bit 4 of byte `at`, as width / 8
// little-endian bytes. ValueError when its width / 8 + 1 bytes are not all in `blob`.
std::vector<std::uint8_t> read_window(ByteView blob, std::size_t at, std::size_t width);
// Writes such a window; the low four bits of byte `at` and the top four of its last byte keep
// their values.
void write_window(std::span<std::uint8_t> blob, std::size_t at, std::size_t width, ByteView value);
}  // namespace exi_zone_detail

}  // namespace quorvex
