// ms_map_table: the DUDERU-to-NAUTILUS multisample map.
//
// For each of the 4,096 DUDERU multisample references it covers (ROM banks 0 and 1 and the EXs
// banks 4, 5, 8, 10, 12, 13 and 102) the map names the multisample that plays in its place on a
// NAUTILUS: a (bank code, number) pair, or a number in one of the NAUTILUS's own factory sample
// banks, named by a short id of NAUTILUS_SAMPLE_BANKS. The table is fixed data, built once on
// first use and only read afterwards. The multisample remapping (ms_remapping) is its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// The bank of a NAUTILUS multisample reference: a bank code (0/1 ROM mono/stereo, 2n + 2 and
// 2n + 3 the banks of EXs library n), or a factory sample bank's short id.
struct MsBank {
    std::int32_t code = 0;            // the bank code; -1 when the bank is a sample bank id
    std::string_view sample_bank_id;  // "" for a bank code

    static constexpr MsBank of_code(std::int32_t code) noexcept { return MsBank{code, {}}; }
    static constexpr MsBank of_sample_bank(std::string_view id) noexcept { return MsBank{-1, id}; }
    constexpr bool is_code() const noexcept { return sample_bank_id.empty(); }
    bool operator==(const MsBank&) const = default;
};

// A multisample reference (bank, number).
struct MsRef {
    MsBank bank;
    std::int32_t number = 0;

    // "(0, 2)" or "('9500d48c', 0)", for messages and test output.
    std::string to_text() const;
    bool operator==(const MsRef&) const = default;
};

// One entry: a DUDERU reference (always a bank code) and its NAUTILUS counterpart.
struct MsMapEntry {
    std::int32_t bank = 0;
    std::int32_t number = 0;
    MsRef value;
};

class MsMap {
public:
    // The NAUTILUS counterpart of a DUDERU (bank code, number), or absent when the map does not
    // know it. Constant time.
    std::optional<MsRef> find(std::int64_t bank, std::int64_t number) const noexcept;
    std::size_t size() const noexcept { return entries_.size(); }
    // Every entry, in the table's key order: bank 0 numbers 0..2047, then banks 1, 4, 5, 8, 10,
    // 12, 13 and 102 with numbers 0..255 each.
    const std::vector<MsMapEntry>& entries() const noexcept { return entries_; }

private:
    friend const MsMap& MS_MAP();
    std::vector<MsMapEntry> entries_;
};

// The key banks in table order, and the number of keys each holds.
inline constexpr std::int32_t MS_MAP_KEY_BANKS[] = {0, 1, 4, 5, 8, 10, 12, 13, 102};
inline constexpr std::int32_t MS_MAP_BANK0_NUMBERS = 2048;
inline constexpr std::int32_t MS_MAP_OTHER_BANK_NUMBERS = 256;

// The table, built on the first call (thread-safe) and never changed afterwards.
const MsMap& MS_MAP();

}  // namespace quorvex
