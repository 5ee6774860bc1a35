// kmp_input: the sample files a .KMP names, and whether a .KMP is a placeholder.
//
// parse_kmp scans a multisample file as raw bytes for .KSF names (the keyboard's MS000000.KSF
// form first, any short name only when there is none), so a damaged or cut file still yields what
// stands in it. Given the donor set's file catalog it resolves each name: in the .KMP's own sample
// folder, then among that folder's renamed copies, then through the catalog; rename matches that
// are not one to one are taken back. The placeholder tests tell a skipped multisample (zones that
// name "SKIPPEDSAMPL") and a deleted one (named "(deleted)...", every zone a short silent sample)
// from real ones; they never fail on a file they cannot read. The dependency resolution, the
// Sampling Mode renumbering, the doctor and the sample intake ask these; nothing here writes.
// The zone structure is read by parsers/kmp_zone_map, whose reader also bears the name parse_kmp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/parse_records.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

struct SetRef;

inline constexpr std::size_t KMP_READABLE_STRING_CAP = 200;
inline constexpr std::string_view KMP_READ_FAILED = "Could not read KMP file: ";
inline constexpr std::string_view SAME_NAME_FOLDER_REASON = "Resolved in KMP same-name sample folder";

// The reason of a zone's sample named by a path (a folder part: "sub/MS1.KSF", "../MS001001.",
// "/etc/passwd"): the keyboard looks for a sample in the multisample's own folder only, so it is
// a missing sample, never looked for elsewhere.
inline constexpr std::string_view PATH_ZONE_REASON = "The zone names a path, not a sample in the multisample's folder";

// Whether a zone's sample name holds a folder part (a slash or backslash, or is "." or "..").
bool zone_name_has_folder_part(std::string_view name) noexcept;
// The zones of a .KMP's bytes whose sample name holds a folder part: (zone number from 1, name).
std::vector<std::pair<int, std::string>> kmp_path_zones(ByteView data);

// The name a deleted placeholder's multisample name begins with.
inline constexpr std::string_view DELETED_NAME = "(deleted)";
// The most frames a deleted placeholder's zone sample may hold.
inline constexpr std::uint32_t MAX_PLACEHOLDER_FRAMES = 4800;

// One .KSF name found in a .KMP's bytes.
struct KsfNameHit {
    std::int64_t offset = 0;  // byte offset of the name's first character
    std::string text;         // ASCII
    bool operator==(const KsfNameHit&) const = default;
};

// The .KSF names in these bytes: every "MS" + six digits + ".KSF" (any case), or, only when
// there is none, every run of one to eight of A-Z a-z 0-9 _ # - followed by ".KSF". Leftmost,
// non-overlapping, in byte order; one linear pass each.
std::vector<KsfNameHit> kmp_ksf_names(ByteView data);

// The report "kmp" of one multisample file. A file that cannot be read gives a report with the
// single warning "Could not read KMP file: " and the error's text.
ParseReport parse_kmp(const std::filesystem::path& path, const DonorScanOptions& options = {});
// The same scan over bytes already read from `path`.
ParseReport parse_kmp_bytes(ByteView data, const std::filesystem::path& path, const DonorScanOptions& options = {});
// That report's references alone, its readable strings not made.
std::vector<ReferenceResult> kmp_references(ByteView data, const std::filesystem::path& path,
                                            const DonorScanOptions& options = {});

// Whether the multisample `kmp_path` of `set` is a deleted placeholder; the second: skipped, else
// deleted. It and its sample folder are read and listed beneath the folder held for the set
// (`SetRef{}` for a file of no set).
bool kmp_is_deleted_placeholder(const SetRef& set, const std::filesystem::path& kmp_path);
bool kmp_is_empty_placeholder(const SetRef& set, const std::filesystem::path& kmp_path);
// The same of a .KMP's bytes already read: its sample folder, when the bytes name it deleted, is
// listed beneath the folder held for the set.
bool kmp_bytes_are_empty_placeholder(const SetRef& set, const Bytes& data, const std::filesystem::path& kmp_path);

// The skipped test over bytes already read.
bool kmp_bytes_are_skipped_placeholder(ByteView data) noexcept;

}  // namespace quorvex
