// zone_references: the multisample reference an oscillator zone of a Program record holds, read
// at the offset where its field begins: the 16-byte bank field, a pad byte, and a little-endian
// word whose low 14 bits are the multisample's number. The zone's kind is the byte before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/objects/sample_program_output.hpp"
#include "utils/byte_view.hpp"

namespace quorvex::zone_references {

using MultisampleField = sample_program_output::MultisampleField;

// A zone's kind.
inline constexpr std::uint8_t ZONE_OFF = 0;
inline constexpr std::uint8_t ZONE_MULTISAMPLE = 1;
inline constexpr std::uint8_t ZONE_WAVE_SEQUENCE = 2;
// The reference's layout from its field's start.
inline constexpr std::uint16_t INDEX_MASK = 0x3FFF;
inline constexpr std::size_t FIELD_SIZE = 16;
inline constexpr std::size_t PAD_AT = 16;
inline constexpr std::size_t INDEX_AT = 17;

// The bank field at `at`; a ValueError when the record ends first.
MultisampleField field_at(ByteView data, std::size_t at);
// The multisample number of the reference whose field is at `at`.
std::uint16_t index_at(ByteView data, std::size_t at);
// Whether a field names the keyboard's own ROM, a Korg bank, or nothing at all.
bool is_rom(const MultisampleField& field);
bool starts_korg(const MultisampleField& field);
bool all_zero(const MultisampleField& field);

}  // namespace quorvex::zone_references
