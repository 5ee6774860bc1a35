/*
 * Reads a zone's multisample reference straight from record bytes and classifies its bank field.
 * field_at copies the field out, so the predicates work on an array of their own and need no live
 * view of the record.
 */
#include "core/samples/zone_references.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace quorvex::zone_references {

MultisampleField field_at(ByteView data, std::size_t at) {
    MultisampleField out{};
    ByteView part = data.need_sub(at, FIELD_SIZE, "multisample reference");
    std::memcpy(out.data(), part.data(), FIELD_SIZE);
    return out;
}

std::uint16_t index_at(ByteView data, std::size_t at) {
    // The top two bits are masked off: a stored word of 0xC005 gives multisample 5.
    return static_cast<std::uint16_t>(data.u16_le(at + INDEX_AT, "multisample reference") & INDEX_MASK);
}

bool is_rom(const MultisampleField& field) {
    return sample_program_output::is_rom_field(ByteView(std::span<const std::uint8_t>(field)));
}
bool starts_korg(const MultisampleField& field) { return std::memcmp(field.data(), "KORG", 4) == 0; }
bool all_zero(const MultisampleField& field) {
    return std::all_of(field.begin(), field.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace quorvex::zone_references
