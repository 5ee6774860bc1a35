// decoded_references: what a Program's or a Combination's own record says of the user samples it
// plays: its UserBank and sub-bank-2 multisamples, its EXi zones, its Wave Sequence steps and its
// Drum Kit layers, each taken to the .KMP that carries it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "utils/byte_view.hpp"

namespace quorvex::sample_resolution {

// The 16 bytes a uuid text spells; none for anything that is not a uuid.
std::optional<std::array<std::uint8_t, 16>> uuid_bytes(std::string_view value);
// True when the bytes hold the uuid's 16 bytes or those of its second sub-bank.
bool names_own_bank(ByteView bytes, std::string_view uuid);
// An EXi Program with no "KORG" marker and no PCM zone on: it needs no sample file at all.
bool plays_no_user_samples(ByteView program_blob);
// An oscillator zone of the mode in use plays Sampling Mode multisample 0.
bool plays_sampling_zero(ByteView program_blob);

}  // namespace quorvex::sample_resolution
