// kmp_output: writes .KMP multisample files and changes the zones of existing ones.
//
// Names the files a new multisample needs (the eight-character .KMP stem and each zone's twelve-
// character .KSF name), encodes zone records and whole files in the two chunk forms the keyboard
// reads, re-encodes existing files, and builds a new file from zone specifications. The zone edit
// changes original key, top key, tune and level of an existing file's zones and nothing else,
// refusing before any byte changes; its _file form replaces the file through a temporary file and
// a rename. Every other function is pure and writes no file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

inline constexpr std::size_t ZONE_SIZE = 18;
inline constexpr std::size_t KSF_NAME_SIZE = 12;
inline constexpr std::size_t MAX_ZONES = 128;
inline constexpr std::int64_t MAX_INDEX = 16383;
inline constexpr std::array<std::string_view, 4> ZONE_FIELDS = {"root", "top", "tune", "level"};
inline constexpr int ZONE_VALUE_LIMIT = 99;

// One zone to write; the checks belong to zone_record and build_kmp.
struct KmpZoneSpec {
    std::int64_t top = 0;
    std::int64_t root = 0;
    std::string ksf;
    std::int64_t tune = 0;
    std::int64_t level = 0;
    bool operator==(const KmpZoneSpec&) const = default;
};

// "MS" + number mod 1000 (3 digits) + zone (3 digits) + ".KSF".
std::string sample_file_name(std::int64_t index, std::int64_t zone);
// The eight-character stem of a multisample's .KMP file.
std::string kmp_stem(std::string_view name, std::int64_t index);
// The 18-byte zone record.
Bytes zone_record(const KmpZoneSpec& zone);

// The chunk bodies encode_kmp writes; name and rlp3 together give the six-chunk form.
struct KmpEncodeFields {
    Bytes short_name;  // 16 bytes
    std::int64_t attr = 0;
    std::int64_t index = 0;
    std::optional<Bytes> name;  // 24 bytes
    Bytes rlp1;
    std::optional<Bytes> rlp3;
    Bytes rlp2;
};
Bytes encode_kmp(const KmpEncodeFields& fields);
// The same multisample as encode_kmp writes it; the zone count is taken from RLP1.
Bytes reencode_kmp(ByteView data);
// A complete six-chunk file.
Bytes build_kmp(std::string_view name, std::int64_t index, const std::vector<KmpZoneSpec>& zones);

// Zone edits: (zone number, {field: value}) pairs in request order. A zone number or a value
// that is not a whole number is refused naming it; a null or empty field map changes nothing.
using KmpZoneChanges = std::vector<std::pair<Json, Json>>;

// The file with the four zone values changed; same length, every other byte kept.
Bytes patch_kmp_zone_map(ByteView data, const KmpZoneChanges& changes, std::string_view file_name = "multisample");
// The same edit applied to the file `name` below the held folder `folder`, read and replaced
// through its descriptor (a temporary sibling and a rename), no link on the way followed; it
// keeps its permissions.
void patch_kmp_zone_map_file(const Dir& folder, const std::filesystem::path& name, const KmpZoneChanges& changes);

}  // namespace quorvex
