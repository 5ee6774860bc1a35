// cmb1_timbres: which Program each of a Combination's sixteen timbres plays, read and rewritten
// in the bytes of one Combination record.
//
// The record holds sixteen 64-byte timbre blocks (from offset 16 unless discovery finds them
// elsewhere); each block names its Program by a bank category byte, a sub-bank byte and a 16-bit
// Program slot, which sits at block offset 10 or, for some timbres, 14. The merge planning reads
// base Combinations here, and the timbre repointing and bank moves rewrite them. Pure functions
// over the caller's buffer; the per-timbre Program table of the HD-1 decoder is a separate thing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

inline constexpr int TIMBRE_BLOCK_SIZE = 64;
inline constexpr int TIMBRE_COUNT = 16;
inline constexpr int TIMBRE_ARRAY_OFFSET = 16;
inline constexpr int TIMBRE_BANK_CATEGORY_OFFSET = 8;
inline constexpr int TIMBRE_SUB_BANK_OFFSET = 9;
inline constexpr int TIMBRE_PROGRAM_SLOT_OFFSET = 10;
inline constexpr int TIMBRE_ALT_PROGRAM_SLOT_OFFSET = 14;
inline constexpr int MAX_PROGRAM_SLOT = 127;
// Highest discovery start tried.
inline constexpr int TIMBRE_DISCOVERY_MAX_START = 256;

// Timbre index -> preferred Program slot offset within its block. An empty map means the
// built-in table; a timbre missing from a map prefers TIMBRE_PROGRAM_SLOT_OFFSET.
using TimbreSlotOffsets = std::map<int, int>;
// Built-in table: timbres 1, 2 and 14 prefer offset 14.
extern const TimbreSlotOffsets CORVANE_BANK02_PROGRAM_SLOT_OFFSETS;

// Where a record's timbre array lies and where each block keeps its Program slot.
struct TimbreArrayLayout {
    std::int64_t array_offset = TIMBRE_ARRAY_OFFSET;
    TimbreSlotOffsets slot_offsets;  // empty: the built-in table
};

// One timbre's Program reference as read.
struct TimbreReference {
    int timbre_index = 0;
    std::int64_t block_offset = 0;  // from the start of the record
    int bank_category = 0;
    int sub_bank = 0;
    int program_slot = 0;           // not validated on reading: may exceed 127
    int program_slot_offset = 0;    // within the block

    // "timbreIndex", "blockOffset", "bankCategory", "subBank", "programSlot", "programSlotOffset".
    Json to_json() const;
    bool operator==(const TimbreReference&) const = default;
};

// One entry of a Program remap.
struct TimbreProgramMapping {
    int old_bank_category = 0;
    int old_sub_bank = 0;
    int old_program_slot = 0;
    int new_bank_category = 0;
    int new_sub_bank = 0;
    int new_program_slot = 0;

    auto operator<=>(const TimbreProgramMapping&) const = default;
};

// One rewrite performed on one timbre.
struct TimbreProgramRewrite {
    int timbre_index = 0;
    std::int64_t block_offset = 0;
    int program_slot_offset = 0;
    int old_bank_category = 0;
    int old_sub_bank = 0;
    int old_program_slot = 0;
    int new_bank_category = 0;
    int new_sub_bank = 0;
    int new_program_slot = 0;

    // "timbreIndex", "blockOffset", "programSlotOffset", "oldBankCategory", "oldSubBank",
    // "oldProgramSlot", "newBankCategory", "newSubBank", "newProgramSlot".
    Json to_json() const;
    bool operator==(const TimbreProgramRewrite&) const = default;
};

// The outcome of rewriting one Combination record.
struct Cmb1TimbreRewriteResult {
    std::int64_t rewrite_count = 0;
    std::vector<TimbreProgramRewrite> rewrites;  // in the order performed
    std::vector<std::string> warnings;

    // "rewriteCount", "rewrites", "warnings".
    Json to_json() const;
    bool operator==(const Cmb1TimbreRewriteResult&) const = default;
};

// array_offset + 64 x timbre_index; ValueError "timbre_index must be 0..15" outside 0..15.
std::int64_t timbre_block_offset(std::int64_t timbre_index, std::int64_t array_offset = TIMBRE_ARRAY_OFFSET);

// The Program slot offset of one block: the first candidate (preferred, then 10, then 14) whose
// two bytes lie in the block and hold at most 127; the preferred one when none does.
int resolve_program_slot_offset(ByteView block, int timbre_index, const TimbreSlotOffsets& slot_offsets = {});

// One timbre's reference, or absent when the record is too short for its whole block.
// ValueError for an index outside 0..15, or when a slot-offsets entry outside the block is
// chosen.
std::optional<TimbreReference> read_timbre_reference(ByteView cmb_blob, int timbre_index,
                                                     const TimbreArrayLayout& layout = {});
// References of timbres 0..timbre_count-1; empty when the record is too short for the whole array.
std::vector<TimbreReference> iter_cmb1_timbre_blocks(ByteView cmb_blob, int timbre_count = TIMBRE_COUNT,
                                                     const TimbreArrayLayout& layout = {});

// Where the timbre array starts, judged from the bytes (0..256), giving the fixed offset 16 the
// benefit of the doubt; absent when nothing looks like an array and the record is too short for
// the fixed layout.
std::optional<std::int64_t> discover_timbre_array_offset(ByteView cmb_blob, int timbre_count = TIMBRE_COUNT);

// What to write into one timbre block.
struct TimbreProgramTarget {
    std::int64_t bank_category = 0;  // stored modulo 256
    std::int64_t sub_bank = 0;       // stored modulo 256
    std::int64_t program_slot = 0;   // 0..127, refused otherwise
};

// Writes one timbre's Program reference in place. False (nothing written) when the record has no
// room for the block or the slot field does not fit in it; ValueError, nothing written, for an
// index outside 0..15 or a Program slot outside 0..127. The slot goes to `program_slot_offset`
// when given, else to the offset resolved from the block as it is now.
bool write_timbre_program_reference(std::span<std::uint8_t> blob, int timbre_index, const TimbreProgramTarget& target,
                                    const TimbreArrayLayout& layout = {},
                                    std::optional<int> program_slot_offset = std::nullopt);

TimbreProgramMapping build_slot_remap_from_allocations(int old_bank_category, int old_sub_bank, int old_program_slot,
                                                       int new_bank_category, int new_sub_bank, int new_program_slot);

// Repoints every timbre whose reference a mapping matches (Program slot equal, and with
// `match_bank_fields` also bank category and sub-bank), all references read before the first
// write, so mappings do not chain. Every new Program slot that would be written is checked
// first: a ValueError leaves the record exactly as it was.
Cmb1TimbreRewriteResult rewrite_cmb1_timbre_program_slots(std::span<std::uint8_t> blob,
                                                          const std::vector<TimbreProgramMapping>& mappings,
                                                          const TimbreArrayLayout& layout = {},
                                                          bool match_bank_fields = false);

namespace cmb1_detail {
bool mapping_matches(const TimbreReference& reference, const TimbreProgramMapping& mapping, bool match_bank_fields);
}  // namespace cmb1_detail

}  // namespace quorvex
