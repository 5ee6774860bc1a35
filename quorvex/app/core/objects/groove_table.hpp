// groove_table: the user drum patterns of a .PCG, kept in its DPI1 chunk.
//
// DPI1 is a container (header word 1024) of a DPN1 leaf (the pattern numbers), a DPD1 leaf (a
// 28-byte descriptor and a little-endian data offset per pattern) and a DPS1 container of one
// DPV1 leaf per pattern; leaves carry the bank checksum byte. This module reads the chunk into
// patterns, builds it again from patterns, works out which user patterns a file's sounds play
// (DUDERU Programs and Combinations name theirs at 1296/1298) and drops the others from a file.
// Only keep_only_used_patterns writes, through a temporary file; everything else is pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::groove_table {

// In a DUDERU Program or Combination record: the Drum Track's pattern number (16-bit
// little-endian) and its bank byte.
inline constexpr std::size_t PATTERN_NUMBER_AT = 1296;
inline constexpr std::size_t PATTERN_BANK_AT = 1298;
inline constexpr std::uint8_t USER_BANK = 1;
inline constexpr std::uint32_t CONTAINER_WORD = 1024;
// Only records of these lengths (DUDERU Program, DUDERU Combination) are read for the two fields.
inline constexpr std::array<std::size_t, 2> DUDERU_SIZES{4960, 7810};
bool is_duderu_record_size(std::int64_t size) noexcept;

// One user drum pattern as it travels between sets.
struct Pattern {
    std::int64_t number = 0;
    Bytes descriptor;  // the first 28 bytes of its DPD1 entry
    Bytes chunk;       // the whole DPV1 leaf, header included
    bool operator==(const Pattern&) const = default;
};

// What keep_only_used_patterns did.
struct PatternReport {
    std::vector<std::int64_t> kept;
    std::int64_t dropped = 0;
    std::int64_t before_bytes = 0;
    std::int64_t after_bytes = 0;
    std::string reason;
    Json to_dict() const;  // "kept", "dropped", "beforeBytes", "afterBytes", "reason"
};

inline constexpr std::string_view NO_USER_PATTERNS = "no user patterns";
inline constexpr std::string_view EVERY_PATTERN_USED = "every pattern is used";

using Span = std::pair<std::int64_t, std::int64_t>;  // [start, end) of a chunk in a file

// A leaf: tag, body length, `word`, checksum byte, body.
Bytes leaf(std::string_view tag, ByteView body, std::array<std::uint8_t, 3> word = {0, 0, 1});
// A container: tag, children length, CONTAINER_WORD, children.
Bytes container(std::string_view tag, ByteView children);
// The body (cut where the data ends) and the offset past the leaf at `at`. ValueError
// "expected b'TAG' at N" when another tag is there.
std::pair<ByteView, std::size_t> leaf_at(ByteView data, std::size_t at, std::string_view tag);

// The first DPI1 child of the first top-level chunk: (start, end clipped to the data).
std::optional<Span> find_dpi1(ByteView data);

// The patterns of the DPI1 chunk at `start`, in DPN1 order. ValueError for a malformed chunk.
std::vector<Pattern> read_patterns(ByteView data, std::size_t start);

// One DPI1 chunk holding the patterns in this order. ValueError for a number over 16 bits or a
// pattern chunk too short to hold its header.
Bytes build_dpi1(const std::vector<Pattern>& patterns);

// (kind, device bank id, slot) of a placed sound; kinds other than Program and Combination count
// for nothing.
using PlacedSound = std::tuple<std::string, std::int64_t, std::int64_t>;

// The user pattern numbers the file's reachable Programs and Combinations play.
std::set<std::int64_t> used_user_patterns(ByteView data, const std::vector<PlacedSound>& placed = {});

// Rebuilds the DPI1 of a .PCG held in memory with only the used patterns (removes it when none is
// used), fixes the PCG1 length and the bank checksums: `rewritten` receives the rebuilt bytes, only
// when a pattern is dropped; `data` stays as it is.
PatternReport keep_only_used_patterns(const Bytes& data, const std::vector<PlacedSound>& placed,
                                      std::optional<Bytes>& rewritten);

}  // namespace quorvex::groove_table
