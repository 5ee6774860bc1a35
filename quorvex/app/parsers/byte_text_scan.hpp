// byte_text_scan: readable text and Korg file names in the raw bytes of any file.
//
// Finds runs of printable ASCII bytes and runs of UTF-16 little-endian text (at even and at odd
// offsets) in bytes of any kind, and the names of .KMP, .KSF, .KSC and .PCG files inside that
// text, as the scanners of .KSC, .KMP and .PCG files need them. Every scan is one linear pass:
// runs are tracked as positions and decoded only when a caller asks for their text, and the
// file-name matcher is hand-written (no regular-expression engine), so a 30 MB file costs a few
// passes over its bytes and no memory beyond what the caller keeps. No file access, no state, no
// failure on any byte string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex {

inline constexpr std::string_view ASCII_ENCODING = "ascii";
inline constexpr std::string_view UTF16LE_ENCODING = "utf-16-le";
inline constexpr std::int64_t DEFAULT_MIN_STRING_LENGTH = 4;

// One piece of text found in the data.
struct StringHit {
    std::int64_t offset = 0;  // byte offset where the text (or the reference) begins
    std::string text;         // as UTF-8
    std::string encoding;     // "ascii" or "utf-16-le"

    bool operator==(const StringHit&) const = default;
};

enum class TextRunKind { Ascii, Utf16Le };

// A run of text in the scanned data, not yet decoded.
struct TextRun {
    ByteView data;           // the whole scanned data
    std::size_t offset = 0;  // the run's first byte
    std::size_t length = 0;  // characters (ASCII bytes or UTF-16 code units)
    TextRunKind kind = TextRunKind::Ascii;

    std::string_view encoding() const noexcept { return kind == TextRunKind::Ascii ? ASCII_ENCODING : UTF16LE_ENCODING; }
    // Bytes per character: 1 or 2.
    std::size_t width() const noexcept { return kind == TextRunKind::Ascii ? 1 : 2; }
    // Character i as a code point (0 <= i < length).
    char32_t at(std::size_t i) const noexcept;
    // The run's text as UTF-8.
    std::string text() const;
    StringHit hit() const;
};

// Visits every run of at least `min_length` characters (a value below 1 counts as 1) in the
// order extract_strings lists them: by offset, an ASCII run before a UTF-16 run at the same
// offset. Stops as soon as `visit` answers false.
void scan_text_runs(ByteView data, std::int64_t min_length, const std::function<bool(const TextRun&)>& visit);

// Runs of printable ASCII bytes (32..126), in increasing offset.
std::vector<StringHit> extract_ascii_strings(ByteView data, std::int64_t min_length = DEFAULT_MIN_STRING_LENGTH);
// Runs of UTF-16LE text: first the runs at even offsets, then those at odd offsets.
std::vector<StringHit> extract_utf16le_strings(ByteView data, std::int64_t min_length = DEFAULT_MIN_STRING_LENGTH);
// Both, sorted by (offset, encoding).
std::vector<StringHit> extract_strings(ByteView data, std::int64_t min_length = DEFAULT_MIN_STRING_LENGTH);

// Collects the Korg file names in a sequence of hits or runs, each once per (offset, encoding,
// lower-cased text), in the order found. `extensions` (with or without a leading period, any
// case) chooses among kmp, ksf, ksc and pcg; absent or empty means all four.
class FileReferenceScan {
public:
    explicit FileReferenceScan(const std::optional<std::vector<std::string>>& extensions = std::nullopt);

    void add(const StringHit& hit);
    void add(const TextRun& run);
    const std::vector<StringHit>& references() const noexcept { return references_; }
    std::vector<StringHit> take() { return std::move(references_); }

private:
    void add_text(std::string_view projection, std::int64_t offset, std::string_view encoding);

    std::set<std::string> wanted_;
    std::set<std::tuple<std::int64_t, std::string, std::string>> seen_;
    std::vector<StringHit> references_;
};

// The file references of these hits (see FileReferenceScan).
std::vector<StringHit> extract_file_references(const std::vector<StringHit>& hits,
                                               const std::optional<std::vector<std::string>>& extensions = std::nullopt);

namespace byte_text_detail {
bool is_ascii_printable(int byte_value) noexcept;
bool is_utf16_text_codepoint(int code_unit) noexcept;
// (text, offset), plus (text without its doubled first character, offset + 2) for a UTF-16 name
// whose first character is doubled.
std::vector<std::pair<std::string, std::int64_t>> reference_variants(std::string_view text, std::int64_t offset,
                                                                     std::string_view encoding = UTF16LE_ENCODING);
// The leftmost non-overlapping matches, as [start, end) character positions, of the file-name
// pattern in a text given as its ASCII projection (every character that is not ASCII as '\0').
std::vector<std::pair<std::size_t, std::size_t>> file_reference_matches(std::string_view projection);
// True when the whole text is one file name of the pattern.
bool is_file_reference(std::string_view text) noexcept;
// The ASCII projection of UTF-8 text: one byte per code point, '\0' for non-ASCII.
std::string ascii_projection(std::string_view utf8_text);
}  // namespace byte_text_detail

}  // namespace quorvex

template <>
struct std::hash<quorvex::StringHit> {
    std::size_t operator()(const quorvex::StringHit& hit) const noexcept;
};
