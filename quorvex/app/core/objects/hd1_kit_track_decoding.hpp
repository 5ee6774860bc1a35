// hd1_kit_track_decoding: the Drum Track Program that a Program record names, and its repointing.
//
// A Program's Drum Track plays its pattern with a Program named by two bytes of the record: its
// slot and the device bank id of its bank (at 2692/2693 in a DUDERU record, 2686/2687 in a
// NAUTILUS one). When Programs move, those bytes must follow them: bank by bank over a whole
// Program bank chunk, or Program by Program through a map of old places to new ones. GM banks
// (device ids 6..16) are read but never repointed. Changes only the buffers it is handed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::hd1_kit_track_decoding {

inline constexpr std::int64_t DUDERU_PROGRAM_OBJECT_SIZE = 4960;
inline constexpr std::int64_t NAUTILUS_PROGRAM_OBJECT_SIZE = 4954;
inline constexpr std::size_t DUDERU_DRUM_TRACK_SLOT_OFFSET = 2692;
inline constexpr std::size_t DUDERU_DRUM_TRACK_BANK_OFFSET = 2693;
inline constexpr std::size_t NAUTILUS_DRUM_TRACK_SLOT_OFFSET = 2686;
inline constexpr std::size_t NAUTILUS_DRUM_TRACK_BANK_OFFSET = 2687;
inline constexpr int DUDERU_MAX_PROGRAM_DEVICE_BANK_ID = 30;
inline constexpr int NAUTILUS_MAX_PROGRAM_DEVICE_BANK_ID = 50;
inline constexpr int MAX_PROGRAM_DEVICE_BANK_ID = DUDERU_MAX_PROGRAM_DEVICE_BANK_ID;
inline constexpr int MAX_PROGRAM_SLOT = 127;
// NAUTILUS references to bank ids 31..50 are recognised only when a caller asks for them.
inline constexpr bool NAUTILUS_HIGH_BANK_DRUM_TRACKS = false;

// (device bank id, program slot): the place of a Program.
using ProgramPlace = std::pair<std::int64_t, std::int64_t>;

struct DrumTrackReference {
    std::int64_t device_bank_id = 0;
    std::int64_t program_slot = 0;
    std::size_t slot_offset = 0;
    std::size_t bank_offset = 0;

    ProgramPlace key() const { return {device_bank_id, program_slot}; }
    // "deviceBankId", "programSlot", "slotOffset", "bankOffset".
    Json to_dict() const;
    bool operator==(const DrumTrackReference&) const = default;
    auto operator<=>(const DrumTrackReference&) const = default;
};

struct DrumTrackRewrite {
    std::int64_t old_device_bank_id = 0;
    std::int64_t old_program_slot = 0;
    std::int64_t new_device_bank_id = 0;
    std::int64_t new_program_slot = 0;
    std::size_t slot_offset = 0;
    std::size_t bank_offset = 0;

    // "oldDeviceBankId", "oldProgramSlot", "newDeviceBankId", "newProgramSlot", "slotOffset", "bankOffset".
    Json to_dict() const;
    bool operator==(const DrumTrackRewrite&) const = default;
};

// 50 for a NAUTILUS record when high banks are asked for (or the module switch is on), else 30.
int max_program_device_bank_id(std::int64_t program_blob_size, std::optional<bool> high_banks = std::nullopt);
// (slot byte offset, bank byte offset) for 4954 and 4960; absent for other sizes.
std::optional<std::pair<std::size_t, std::size_t>> drum_track_offsets(std::int64_t program_blob_size);
// The record's reference; absent for another size or bytes out of range.
std::optional<DrumTrackReference> drum_track_reference(ByteView program_blob,
                                                       std::optional<bool> high_banks = std::nullopt);
// Gives every reference into a bank named in `devid_map` the bank's new id (slot kept), over the
// `header_count` records of a bank from `objects_start`; stops at the first record that does not
// fit. Returns how many records changed.
std::int64_t remap_program_bank_drum_tracks(std::span<std::uint8_t> chunk, std::int64_t object_size,
                                            std::int64_t header_count, std::int64_t objects_start,
                                            const std::map<std::int64_t, std::int64_t>& devid_map);
// Repoints one record through `remap` (old place -> new place); absent when nothing was written.
std::optional<DrumTrackRewrite> rewrite_drum_track_program(std::span<std::uint8_t> program_blob,
                                                           const std::map<ProgramPlace, ProgramPlace>& remap);

}  // namespace quorvex::hd1_kit_track_decoding
