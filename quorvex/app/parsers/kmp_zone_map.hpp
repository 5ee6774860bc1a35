// kmp_zone_map: reads .KMP multisample files into their name, number and zones.
//
// A .KMP holds one multisample of a set: short and long name, its number, and its zones, each
// naming the .KSF sample it plays with its top key, original key, tune and level. The reader never
// fails on a file's content: whatever it cannot use becomes the problem "multisample file could
// not be read". It also turns key numbers into note names for display. Nothing here writes; the
// writer and the zone edits are in core/kmp_output.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

inline constexpr std::array<std::string_view, 12> NOTE_NAMES = {"C", "C#", "D", "D#", "E", "F",
                                                                "F#", "G", "G#", "A", "A#", "B"};
inline constexpr std::string_view SKIPPED = "SKIPPEDSAMPL";
inline constexpr std::string_view UNREADABLE = "multisample file could not be read";
inline constexpr std::size_t KMP_ZONE_RECORD_SIZE = 18;

// One zone of a multisample: the keys it covers and the sample it plays.
struct KmpZone {
    int zone = 0;               // position, 0 for the first record
    std::optional<int> low;     // none for every zone when the top keys do not rise strictly
    int high = 0;               // top key as stored (0..255)
    int root = 0;               // original key (0..127)
    int tune = 0;               // signed
    int level = 0;              // signed
    std::optional<std::string> ksf;  // sample file name as stored; none when skipped or empty
    bool skipped = false;
    bool no_transpose = false;
    bool operator==(const KmpZone&) const = default;
    Json to_json() const;
};

// One .KMP file as read.
struct KmpInfo {
    std::string name;
    std::optional<std::uint32_t> index;  // the multisample number
    std::vector<KmpZone> zones;          // empty whenever problem is set
    std::optional<std::string> problem;
    bool operator==(const KmpInfo&) const = default;
    Json to_json() const;
};

// Reads a whole file's bytes; never fails.
KmpInfo parse_kmp(ByteView data, std::string_view fallback_name = "");
// Reads the file (beneath the folder held for `set` when it is one of that set's); an unreadable
// file gives its stem as name and the problem UNREADABLE.
KmpInfo read_kmp(const std::filesystem::path& path, const SetRef& set = {});
// "C-1" for 0, "C4" for 60, "G9" for 127; empty for none and outside 0..127.
std::string note_name(std::optional<std::int64_t> note);

// The keyboard's text-field decoding: trailing NULs and spaces go, then what follows a NUL.
std::string kmp_text(ByteView raw);

}  // namespace quorvex
