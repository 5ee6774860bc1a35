// waveseq_steps: Wave Sequence records, their steps, and the Wave Sequences that Programs play.
//
// Wave Sequences live in WBK1 banks under the WSQ1 chunk and are named by one number that runs
// across all of a set's banks: the internal bank from 0, user bank k from 150 + 32 k, with
// placeholders for numbers no record holds. This module numbers the records (Drum Kits are
// numbered the same way), reads the multisample reference of every step that plays, and lists
// the Wave Sequence numbers a Program's sounding zones name. It reads only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::waveseq_steps {

inline constexpr std::size_t RECORD_SIZE = 2216;
inline constexpr std::size_t END_STEP_AT = 30;
inline constexpr std::size_t STEP_TABLE_AT = 40;
inline constexpr std::size_t STEP_SIZE = 34;
inline constexpr std::size_t STEP_COUNT = 64;
inline constexpr std::size_t STEP_FIELD_AT = 5;
inline constexpr std::size_t INDEX_AT = 17;
inline constexpr std::uint16_t INDEX_MASK = 0x3FFF;
inline constexpr std::uint8_t WAVE_SEQUENCE_ZONE = 2;

inline constexpr std::string_view WAVE_SEQUENCE_CONTAINER = "WSQ1";
inline constexpr std::int64_t FIRST_USER_WAVE_SEQUENCE = 150;
inline constexpr std::int64_t WAVE_SEQUENCES_PER_USER_BANK = 32;

// Where a numbered record lies in the .PCG bytes; (0, 0) is a number no record holds.
struct NumberedRecord {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool is_placeholder() const noexcept { return offset == 0 && size == 0; }
    bool operator==(const NumberedRecord&) const = default;
};

// One step that plays: its field offset in the record, the 16-byte field, the multisample number.
struct StepReference {
    std::size_t offset = 0;
    std::array<std::uint8_t, 16> field{};
    std::uint16_t number = 0;
    bool operator==(const StepReference&) const = default;
};

// The records of the `container` chunk's banks, numbered across banks: internal bank (identity 0)
// from 0, user bank k from first + k * per_bank, any other bank after what exists.
std::vector<NumberedRecord> numbered_records(const PcgInventory& inventory, ByteView data, std::string_view container,
                                             std::int64_t first, std::int64_t per_bank);
// numbered_records for Wave Sequences ("WSQ1", 150, 32).
std::vector<NumberedRecord> wave_sequence_offsets(const PcgInventory& inventory, ByteView data);
// The record bytes of Wave Sequence `number`: empty for a placeholder, absent out of range.
std::optional<Bytes> wave_sequence_at(const PcgInventory& inventory, ByteView data, std::int64_t number);
// Field offsets of the steps that play (0 .. min(63, end step)); empty unless 2216 bytes.
std::vector<std::size_t> step_field_offsets(ByteView record);
std::vector<StepReference> step_references(ByteView record);
// The distinct Wave Sequence numbers the Program's sounding zones play, ascending.
std::vector<std::uint16_t> program_wave_sequence_numbers(ByteView program_blob);

}  // namespace quorvex::waveseq_steps
