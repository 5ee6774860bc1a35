// ksc_text: a .KSC sample-collection script held line by line, written back byte for byte.
//
// A .KSC is the 8-bit text script the keyboard saves beside a set's .PCG: one line per .KMP or
// .KSF file to load, and "#" lines that name User Sample Banks and EXs libraries. Each line keeps
// its exact bytes and line ending and gets one of thirteen kinds with the fields the kind carries;
// a line no rule knows stays unchanged (kind unknown_directive or unknown_line), so to_bytes of a
// parsed script always gives the input back. parse_ksc_text and read_ksc_text never refuse a
// script by failing: they say what is wrong in `diagnostics`. Only read_ksc_text's file errors
// reach the caller. The sample edit operations, the load guide, the add-to-my-set operation and
// the sample inventory read scripts through here. Lines are classified by hand-written matchers,
// one pass per line; no regular-expression engine runs on file contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/set_files.hpp"

namespace quorvex {

// The line kinds: the values a KscLine's `kind` holds.
namespace ksc {
inline constexpr std::string_view HEADER = "header";
inline constexpr std::string_view V2 = "v2";
inline constexpr std::string_view BANK_IDENTITY = "bank_identity";
inline constexpr std::string_view UUID_LINK = "uuid_link";
inline constexpr std::string_view EXS_LINK = "exs_link";
inline constexpr std::string_view EXS_BANK = "exs_bank";
inline constexpr std::string_view UUID_BANK = "uuid_bank";
inline constexpr std::string_view USER_LINK = "user_link";
inline constexpr std::string_view UNKNOWN_DIRECTIVE = "unknown_directive";
inline constexpr std::string_view COMMENT = "comment";
inline constexpr std::string_view FILE = "file";
inline constexpr std::string_view BLANK = "blank";
inline constexpr std::string_view UNKNOWN_LINE = "unknown_line";

// The largest file read_ksc_text reads (64 MiB); larger files are refused from their size.
inline constexpr std::uint64_t MAX_BYTES = 67'108'864;
}  // namespace ksc

// The four bytes a macOS AppleDouble ("._") file begins with.
inline constexpr std::string_view APPLE_DOUBLE_MAGIC{"\x00\x05\x16\x07", 4};

// Diagnostics of a script that is no script at all.
inline constexpr std::string_view KSC_APPLE_DOUBLE_NOTE = "a macOS \"._\" AppleDouble file, not a Korg script";
inline constexpr std::string_view KSC_NO_HEADER_NOTE = "no '#KORG Script Version' header on the first line";
inline constexpr std::string_view KSC_NUL_NOTE = "NUL bytes in the file: not a text script";
inline constexpr std::string_view KSC_MANY_IDENTITIES_NOTE = "more than one #uuid: line";

// One line of a script. Byte strings (`raw`, `name_bytes`) hold one char per byte; texts taken
// from a line are decoded as Latin-1 (byte b is code point b) and held as UTF-8. Numbers of more
// digits than fit are held as the largest 64-bit value; the line's bytes stay as they were.
struct KscLine {
    std::int64_t number = 0;                  // position in the script, from 0
    std::string raw;                          // the line's bytes with its own line ending
    std::string kind;                         // one of the ksc:: kinds
    std::optional<std::string> uuid;          // lower case, 36 characters
    std::optional<std::string> sample_type;   // "MS" or "DS"
    std::optional<std::int64_t> index;        // the number after MS or DS
    std::optional<std::int64_t> exs;          // the EXs number as written
    std::optional<std::int64_t> load_method;
    std::optional<std::string> reserved;      // digits as written, leading zeros kept
    std::optional<std::int64_t> multisamples;
    std::optional<std::int64_t> drum_samples;
    std::optional<std::string> reserved_a;    // fields of a "#>User." line
    std::optional<std::string> reserved_b;
    std::string name_bytes;                   // the name part of the line; empty unless set
    std::optional<std::string> version;       // of a header line

    // `raw` without its trailing run of CR and LF bytes.
    std::string_view content() const noexcept;
    // `name_bytes` decoded as Latin-1.
    std::string name() const;
    // The EXs number as the keyboard shows it (`exs` + 1).
    std::optional<std::int64_t> exs_number() const noexcept;
    // True for user_link, exs_link, uuid_link, exs_bank, uuid_bank and unknown_directive.
    bool is_directive() const noexcept;

    bool operator==(const KscLine&) const = default;
};

// A whole script.
struct KscText {
    std::vector<KscLine> lines;           // line i has number i
    bool is_script = false;               // a header on line 0 and no 0x00 byte
    std::string line_ending = "none";     // "crlf", "lf", "mixed" or "none"
    std::vector<std::string> diagnostics;

    // The script's bytes: every line's `raw` in order.
    std::string to_bytes() const;
    // The lines of any of these kinds, in script order; none for no kinds.
    std::vector<KscLine> of_kind(std::initializer_list<std::string_view> kinds) const;
    std::vector<KscLine> of_kind(const std::vector<std::string_view>& kinds) const;
    // "2.0" when a v2 line exists, else the header's version, else absent.
    std::optional<std::string> version() const;
    // The uuid of the first bank_identity line.
    std::optional<std::string> bank_uuid() const;
    // The file lines' content decoded as Latin-1, white space (including U+0085 and U+00A0)
    // stripped from both ends.
    std::vector<std::string> files() const;
    // The unknown_directive and unknown_line lines.
    std::vector<KscLine> unknown() const;

    bool operator==(const KscText&) const = default;
};

// The script of these bytes. Never fails.
KscText parse_ksc_text(std::string_view data);
// The script of this file: refused from its size above ksc::MAX_BYTES (no lines, one
// diagnostic), else read a line at a time and refused the same way at a line longer than
// KSC_LINE_MAX_BYTES or past KSC_MAX_LINES lines (parsers/set_files), else parse_ksc_text of its
// bytes. File-system faults reach the caller; a device, pipe or socket is a FileRefusal. A file of
// `set` is read beneath the folder held for it.
KscText read_ksc_text(const std::filesystem::path& path, const SetRef& set = {});

// The steps of the model, for the reader and for tests.
namespace ksc_detail {
// Latin-1 bytes as UTF-8 text.
std::string latin1_text(std::string_view bytes);
// The line's kind and fields; never fails.
KscLine classify(std::int64_t number, std::string_view raw, bool first_line);
// Lines cut after every LF, each keeping its ending; a last piece without LF only when not empty.
std::vector<std::string_view> split_keeping_endings(std::string_view data);
// "crlf", "lf", "mixed" or "none" for these raw lines.
std::string line_ending(const std::vector<std::string_view>& raw_lines);
}  // namespace ksc_detail

}  // namespace quorvex

template <>
struct std::hash<quorvex::KscLine> {
    std::size_t operator()(const quorvex::KscLine& line) const noexcept;
};
