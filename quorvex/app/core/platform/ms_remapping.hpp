// ms_remapping: renumbers the multisample references of DUDERU Programs for a NAUTILUS.
//
// Every reference that a Program's HD-1 oscillator zones or its EXi PCM zones make to a numbered
// Korg multisample bank is looked up in MS_MAP and rewritten in place to its NAUTILUS bank and
// number; references the map does not know are reported, never guessed. Works on one Program
// record or on every record of a bank chunk (the caller recomputes the chunk's checksum). The
// bank transplant calls it when it carries DUDERU Program banks into a NAUTILUS set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/platform/exi_zone_map.hpp"
#include "core/platform/ms_map_table.hpp"

namespace quorvex {

// "KORG" and eight zero bytes: the start of a numbered bank field ("KORG" 0*8 "MS" code-BE16).
inline constexpr std::array<std::uint8_t, 12> KORG_PAD{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::size_t MS_ZONE_STRIDE = 22;
inline constexpr int MS_ZONES_PER_OSC = 8;
inline constexpr int MULTISAMPLE_ZONE = 1;
inline constexpr int WAVE_SEQUENCE_ZONE = 2;
// The Sampling Mode mono bank: never renumbered, never reported.
inline constexpr int SAMPLING_MONO_BANK = 2;

// A DUDERU multisample reference as found in a record: (bank code, number).
using MsKey = std::pair<std::int32_t, std::int32_t>;

struct MsRemapResult {
    std::int64_t count = 0;         // references rewritten
    std::vector<MsKey> unmapped;    // references the map does not know
    std::vector<std::int64_t> slots;  // of a bank chunk: the records that play one of them

    bool operator==(const MsRemapResult&) const = default;
};

// The map, shared by every caller for the life of the process (read-only).
const MsMap& load_ms_map();

// Renumbers one Program record in place. `object_size` is the record size (4,960 or 4,954);
// any other size does nothing and gives (0, []). ValueError, nothing changed, when `blob` is
// shorter than `object_size`. The HD-1 unmapped list keeps repeats; EXi references are listed
// once each, after the HD-1 ones and only when not already among them.
MsRemapResult remap_program_blob_ms_refs(std::span<std::uint8_t> blob, std::int64_t object_size);

// Renumbers every Program record of a bank chunk buffer in place, stopping at the first record
// that does not lie wholly inside the buffer; each unmapped reference is listed once, in the
// order first met, and each record that plays one by its slot. The chunk's checksum byte is not
// touched.
MsRemapResult remap_bank_chunk_ms_refs(std::span<std::uint8_t> chunk, std::int64_t object_size,
                                       std::int64_t header_count, std::int64_t objects_start);

namespace ms_remapping_detail {
// The 16-byte bank field that names a NAUTILUS bank: the numbered form for a bank code
// (ValueError outside 0..65535), the factory identifier for a sample bank id (KeyError when
// NAUTILUS_SAMPLE_BANKS lacks it).
BankField target_field(const MsBank& bank);
// The EXi pass of one Program (its zones as listed now).
MsRemapResult remap_exi_zone_map(std::span<std::uint8_t> blob, const MsMap& map);
}  // namespace ms_remapping_detail

}  // namespace quorvex
