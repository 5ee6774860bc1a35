// object_carrying: Drum Kit and Wave Sequence records, their numbers, and the places where
// Programs name them.
//
// Drum Kits and Wave Sequences (the set objects) lie as fixed-size records in the banks of the
// DKT1 and WSQ1 chunks, numbered across banks; Programs name them by number in 14-bit fields of
// their oscillator zones. This part of the set-object carrier reaches those records, turns numbers
// into record positions and back (Drum Kit numbers skip the keyboard's nine GM Drum Kits, which
// have no record), lists where a Program names set objects and rewrites one such number. The
// reference index, the tidy and edit operations, the dependency resolution and the library sweep
// use these. Stateless; nothing here reads a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/waveseq_steps.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::object_carrying {

inline constexpr std::string_view KIT = "kit";
inline constexpr std::string_view WAVE_SEQUENCE = "wsq";
// Drum Kit numbers 152..160 are the GM Drum Kits, built into the keyboard.
inline constexpr std::int64_t GM_KITS_FROM = 152;
inline constexpr std::int64_t GM_KITS = 9;
// Drum Kit banks: the internal bank from 0, user bank k from 40 + 16 k.
inline constexpr std::int64_t FIRST_USER_KIT = 40;
inline constexpr std::int64_t KITS_PER_USER_BANK = 16;
// Oscillator modes that name set objects.
inline constexpr int SINGLE = 0;
inline constexpr int DOUBLE = 1;
inline constexpr int DRUMS = 2;
inline constexpr int DOUBLE_DRUMS = 5;
inline constexpr std::uint8_t WAVE_SEQUENCE_ZONE = 2;
// The reference word of a zone, from the zone's offset; its low 14 bits hold the number.
inline constexpr std::size_t INDEX_AT = 17;
inline constexpr std::uint16_t INDEX_MASK = 0x3FFF;

// Where the oscillator-mode byte lies in a Program record of this size; absent for other sizes.
std::optional<std::size_t> oscillator_mode_at(std::size_t program_size) noexcept;

// One place where a Program names a set object.
struct SetObjectReference {
    std::string kind;        // "kit" or "wsq"
    std::size_t at = 0;      // the reference word's offset in the record
    std::int64_t number = 0; // the 14-bit number stored there
    bool operator==(const SetObjectReference&) const = default;
};

// The same with the record position the number reaches.
struct SetObjectPosition {
    std::string kind;
    std::size_t at = 0;
    std::int64_t number = 0;
    std::int64_t position = 0;
    bool operator==(const SetObjectPosition&) const = default;
};

// The `size` bytes from at + 4 (what exists of them).
Bytes real(ByteView data, std::size_t at, std::size_t size);
// Replaces the `size` bytes from at + 4 with `record`. ValueError, with nothing written, when the
// record is not `size` bytes or the range is not inside `data`.
void write_record(std::span<std::uint8_t> data, std::size_t at, std::size_t size, ByteView record);
// Four zero bytes and the record without its last four: a lone record laid out like a table entry
// at 0.
Bytes shifted(ByteView record);

// The Drum Kit record table of a file (numbered_records of "DKT1", 40, 16).
std::vector<waveseq_steps::NumberedRecord> kit_offsets(const PcgInventory& inventory, ByteView data);
// Position of a Drum Kit number; absent for the GM Drum Kits.
std::optional<std::int64_t> kit_position(std::int64_t number) noexcept;
std::int64_t kit_number(std::int64_t position) noexcept;
// kit_position for "kit", the number itself for any other kind.
std::optional<std::int64_t> position_of(std::string_view kind, std::int64_t number) noexcept;
std::int64_t number_of(std::string_view kind, std::int64_t position) noexcept;

// Every Drum Kit and Wave Sequence a Program record names, in record order; none for a record of
// another size or an oscillator mode that names none.
std::vector<SetObjectReference> object_references(ByteView blob);
// The same with positions, GM Drum Kits left out.
std::vector<SetObjectPosition> object_positions(ByteView blob);
// (kind, at) of every reference.
std::vector<std::pair<std::string, std::size_t>> shape(ByteView blob);
// Stores the number's low 14 bits in the word at `at`, keeping its top two bits. ValueError when
// the word is not inside the record.
void set_number(std::span<std::uint8_t> blob, std::size_t at, std::int64_t number);

}  // namespace quorvex::object_carrying
