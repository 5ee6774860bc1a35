// hd1_timbre_decoding: the sixteen timbres of a Combination and the Programs they play.
//
// A Combination record holds a timbre Program table: sixteen 188-byte entries (from 4806 in a
// DUDERU record, from 2636 in a 5640-byte NAUTILUS one) whose first three bytes are the played
// Program's slot, its device bank id and a mode byte (status in bits 7..5, MIDI channel in
// bits 4..0). This module decodes the timbres, lists the Programs that play, and repoints
// timbres in place after Programs move. It never touches the CMB1 timbre blocks of cmb1_timbres.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::hd1_timbre_decoding {

inline constexpr int TIMBRE_COUNT = 16;
inline constexpr std::size_t PROGRAM_TABLE_OFFSET = 4806;
inline constexpr std::size_t NAUTILUS_PROGRAM_TABLE_OFFSET = 2636;
inline constexpr std::size_t PROGRAM_TABLE_STRIDE = 188;
inline constexpr std::size_t PROGRAM_SLOT_OFFSET = 0;
inline constexpr std::size_t PROGRAM_BANK_ID_OFFSET = 1;
inline constexpr std::size_t TIMBRE_MODE_OFFSET = 2;
inline constexpr int STATUS_SHIFT = 5;
inline constexpr int STATUS_MASK = 7;
inline constexpr int CHANNEL_MASK = 31;
inline constexpr int GLOBAL_CHANNEL = 16;
inline constexpr int STATUS_OFF = 0;
inline constexpr int STATUS_INT = 1;
inline constexpr int STATUS_EXT = 3;
inline constexpr int STATUS_EX2 = 4;
inline constexpr std::array<int, 2> EXTERNAL_STATUSES{STATUS_EXT, STATUS_EX2};
inline constexpr std::array<std::pair<int, std::string_view>, 4> STATUS_NAMES{
    {{STATUS_OFF, "Off"}, {STATUS_INT, "INT"}, {STATUS_EXT, "EXT"}, {STATUS_EX2, "EX2"}}};
inline constexpr std::size_t DUDERU_COMBI_OBJECT_SIZE = 7810;
inline constexpr std::size_t NAUTILUS_COMBI_OBJECT_SIZE = 5640;

// (device bank id, program slot) of a played Program.
using ProgramPair = std::pair<std::int64_t, std::int64_t>;

struct CombiTimbre {
    int timbre_index = 0;
    int program_slot = 0;
    int device_bank_id = 0;
    bool plays = false;            // status INT
    int status = STATUS_OFF;
    int midi_channel = GLOBAL_CHANNEL;

    bool sends_midi_out() const noexcept { return status == STATUS_EXT || status == STATUS_EX2; }
    // Plays on the keyboard's own channel (global, or channel value 0).
    bool keyboard() const noexcept { return plays && (midi_channel == GLOBAL_CHANNEL || midi_channel == 0); }
    bool operator==(const CombiTimbre&) const = default;
};

struct TimbreProgramRewrite {
    int timbre_index = 0;
    std::size_t entry_offset = 0;
    std::int64_t old_device_bank_id = 0;
    std::int64_t old_program_slot = 0;
    std::int64_t new_device_bank_id = 0;
    std::int64_t new_program_slot = 0;
    bool plays = false;

    // "timbreIndex", "entryOffset", "oldDeviceBankId", "oldProgramSlot", "newDeviceBankId",
    // "newProgramSlot", "plays".
    Json to_dict() const;
    bool operator==(const TimbreProgramRewrite&) const = default;
};

// The text of a status value; absent for 2, 5, 6, 7.
std::optional<std::string_view> status_name(int status) noexcept;
// 2636 for a record of exactly 5640 bytes, else 4806.
std::size_t program_table_offset(ByteView combi_blob) noexcept;
// Timbres in order, stopping at the first whose two reference bytes do not fit.
std::vector<CombiTimbre> decode_combi_timbres(ByteView combi_blob);
std::vector<CombiTimbre> playing_timbres(ByteView combi_blob);
std::vector<CombiTimbre> external_timbres(ByteView combi_blob);
// Distinct (device bank id, slot) pairs of the playing timbres (all non-external ones with
// `include_idle`), in order of first naming.
std::vector<ProgramPair> combi_program_references(ByteView combi_blob, bool include_idle = false);
// Repoints timbres whose pair `remap` maps to another pair in range; one record per change.
std::vector<TimbreProgramRewrite> rewrite_combi_timbre_programs(std::span<std::uint8_t> combi_blob,
                                                                const std::map<ProgramPair, ProgramPair>& remap,
                                                                bool include_idle_default = false);
// (status, MIDI channel) of the entry at `entry`; absent when its mode byte is past the end.
std::optional<std::pair<int, int>> timbre_mode(ByteView combi_blob, std::size_t entry) noexcept;

}  // namespace quorvex::hd1_timbre_decoding
