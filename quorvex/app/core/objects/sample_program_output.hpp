// sample_program_output: the HD-1 Program record layout and the writer of sample-playing Programs.
//
// Fixes where the identity tag, the name and the sixteen oscillator zones of an HD-1 Program lie
// for each keyboard (told by the record size alone), how a zone's 16-byte multisample field is
// read, and builds new Programs that play one of the user's multisamples: from an empty Init
// Program that a real set holds, or from a model Program, changing only the name and the zones.
// The multisample decoders, the Wave Sequence reader, slot occupancy and the sample library read
// the layout from here. Nothing writes a file; write_program changes a .PCG held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::sample_program_output {

using MultisampleField = std::array<std::uint8_t, 16>;

// Record size -> platform text, and record size -> offset of oscillator 1's first zone field.
inline constexpr std::array<std::pair<std::size_t, std::string_view>, 2> PROGRAM_SIZES{
    {{4954, "nautilus"}, {4960, "duderu"}}};
inline constexpr std::array<std::pair<std::size_t, std::size_t>, 2> ZONE_TABLE{{{4954, 2773}, {4960, 2779}}};
inline constexpr std::size_t OSC2_OFFSET = 466;
inline constexpr std::size_t ZONE_SIZE = 22;
inline constexpr std::size_t ZONES_PER_OSC = 8;
inline constexpr std::size_t NAME_OFFSET = 4;
inline constexpr std::size_t NAME_SIZE = 24;
inline constexpr std::size_t IDENTITY_TAG_SIZE = 4;
inline constexpr std::uint16_t MAX_INDEX = 16383;
// Within a zone, from its field offset: kind byte at -1, the byte after the field, the number.
inline constexpr std::size_t ZONE_KIND_BEFORE = 1;
inline constexpr std::size_t ZONE_PAD_AT = 16;
inline constexpr std::size_t ZONE_NUMBER_AT = 17;
inline constexpr MultisampleField EMPTY_FIELD{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 0};
inline constexpr MultisampleField SAMPLING_FIELD{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 2};
inline constexpr std::string_view INIT_PROGRAM_NAME = "Init Program";

// The platform text of a Program record size; absent for any other size.
std::optional<std::string_view> platform_of_size(std::size_t size) noexcept;
// Oscillator 1's first zone field offset for a record size; absent for any other size.
std::optional<std::size_t> zone_table_entry(std::size_t size) noexcept;

// The 16 zone field offsets, oscillator 1's zones 0..7 then oscillator 2's. ValueError "not an
// HD-1 Program size this writer knows: N bytes (Nautilus 4954, Duderu 4960)" for other sizes.
std::vector<std::size_t> zone_offsets(std::size_t size);
// The zones whose field plays a user multisample (the Sampling field, or not of the Korg form).
std::vector<std::size_t> user_zone_offsets(ByteView blob);
// "KORG", eight zeros, "MS" (bytes 14-15, the bank code, are not looked at).
bool is_rom_field(ByteView field) noexcept;
// The first 16 bytes equal SAMPLING_FIELD.
bool is_sampling_field(ByteView field) noexcept;
// The 24-byte stored name: clean_name, cut to 24, NUL-padded. ValueError "a Program needs a name".
Bytes name_field(std::string_view name);

// ValueError unless `blob` is an empty HD-1 Init Program (zones empty, first-zone kind bytes 1,
// name beginning "Init Program").
void check_init_template(ByteView blob);
// An Init template of the platform's record size from the first suitable slot of the files.
// Each file is read as the file of the set `sets` names for it (none: of no set).
Bytes init_program_from(const std::vector<std::filesystem::path>& pcg_paths, std::string_view platform,
                        const SetsByFile& sets = {});
// The same from one .PCG's bytes already read, `data` parsed as `inventory`.
Bytes init_program_in(ByteView data, const PcgInventory& inventory, std::string_view platform);
// A new Program named `name` whose oscillator 1 zone 0 plays Sampling multisample `ms_index`.
Bytes build_program_from_init(ByteView template_blob, std::string_view name, std::int64_t ms_index);
// A copy of `source` named `name` in which every user zone plays Sampling multisample `ms_index`.
Bytes build_program_like(ByteView source, std::string_view name, std::int64_t ms_index);
// Writes the record into the slot at `slot_offset` of a whole .PCG, keeping the slot's identity
// tag. ValueError "the Program does not fit at that slot" and no change when it does not fit.
void write_program(std::span<std::uint8_t> data, std::int64_t slot_offset, ByteView blob);

// ValueError "a user multisample index runs from 1 to 16383 (0 is never used), not N".
void check_index(std::int64_t ms_index);
// Points the zone at `at` to the Sampling bank and `ms_index` (kind byte and bytes +19, +20 kept).
void point_zone(std::span<std::uint8_t> blob, std::size_t at, std::int64_t ms_index);

}  // namespace quorvex::sample_program_output
