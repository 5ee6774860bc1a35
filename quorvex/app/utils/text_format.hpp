// text_format: the value forms that the engine's messages show to the user.
//
// Messages quote names and values the way users of this tool have always seen them: text in
// single quotes with escapes ('Piano 1', "it's"), True/False, floats in their shortest round-trip
// form (1.0, 0.1, 1e+16), whole numbers grouped by thousands (1,234,567). Unicode-aware strip,
// case folding and lower-casing go through ICU so that every module folds text the same way.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// Quoted text: 'abc', "it's", with \n, \t, \\, \xNN, \uNNNN escapes for what cannot be shown.
std::string quoted_text(std::string_view text);
inline std::string quoted_text(const char* text) { return quoted_text(std::string_view(text)); }
// The word a message shows for a flag: True, False.
std::string bool_word(bool value);

// The mark a shortened text or list ends with.
inline constexpr char ELLIPSIS[] = "\u2026";

// How many characters of a value a message echoes back; a longer value is cut with "…".
inline constexpr std::size_t ECHO_LIMIT = 200;

// The text cut to `limit` characters with "…" after the cut: what a message may echo of a value
// that came from outside (a request's parameter, a name read from a file).
std::string clip_text(std::string_view text, std::size_t limit = ECHO_LIMIT);
// quoted_text of the text cut the same way, "…" inside the quotes: 'aaaa…'.
std::string quoted_clipped(std::string_view text, std::size_t limit = ECHO_LIMIT);

// The number zero-padded to `width` characters, the minus sign counted (7 -> "007", -5 -> "-05",
// 1000 -> "1000").
std::string zero_padded(std::int64_t value, int width = 3);
// A number's text padded the same way ("7" -> "007", "-5" -> "-05", "1000" -> "1000"): a Set List
// or slot as a request or a record gives it; a text of other characters is padded alike.
std::string zero_padded(std::string_view text, int width = 3);

// Shortest text that reads back to the same double: 1.0, 0.1, 12.3, 1e+16, 1.5e-07, inf, nan.
std::string shortest_float_text(double value);

// Fixed decimals with half-to-even rounding on the exact binary value ("%.1f").
std::string format_fixed(double value, int decimals);

// 1234567 -> "1,234,567"; -1234 -> "-1,234".
std::string group_thousands(std::int64_t value);

// The texts with `separator` between them.
std::string joined(const std::vector<std::string>& texts, std::string_view separator);

// The first of `texts` that is not empty; an empty text when all are. A record's fields that
// stand in for one another (a source's path, else the file's) are read so.
const std::string& first_non_empty(std::initializer_list<const std::string*> texts);

// Removes ASCII white space (space, \t, \n, \v, \f, \r) at both ends: names read from records.
std::string_view strip_ascii(std::string_view text) noexcept;

// Plain ASCII character tests and case mapping, for byte formats whose names are ASCII.
inline constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
inline constexpr bool is_ascii_hex_digit(char c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline constexpr char ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}
inline bool is_ascii(std::string_view text) noexcept {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
// True for a text of one or more ASCII digits and nothing else.
inline constexpr bool all_ascii_digits(std::string_view text) noexcept {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_ascii_digit(c)) return false;
    return true;
}

// Removes Unicode white space at both ends: the space separators and what the bidirectional
// classes count as white space or a separator (tab, line ends and 1C..1F among them).
std::string strip_unicode(std::string_view text);

// Full Unicode case folding, for case-insensitive comparison of names.
std::string casefold(std::string_view text);

// Full Unicode lower-casing, locale-independent.
std::string lower_unicode(std::string_view text);

// Each letter folded on its own (Unicode's simple case folding, one letter for one): names compared
// as a FAT or exFAT drive compares them, whose table maps each letter to one letter ("Σ", "σ" and
// "ς" alike; "ß" is not "ss").
std::string fold_each_letter(std::string_view text);

// Full Unicode upper-casing, locale-independent ("ß" -> "SS").
std::string upper_unicode(std::string_view text);

// Compatibility decomposition (NFKD) of the text.
std::string nfkd(std::string_view text);

// The text with byte sequences that are not UTF-8 left out.
std::string utf8_ignoring_errors(std::string_view bytes);

// The lines of a text split at every Unicode line boundary (LF, CR, CR LF, VT, FF, 1C..1E, NEL,
// LS, PS), boundaries dropped; bytes that are not UTF-8 become U+FFFD.
std::vector<std::string> splitlines(std::string_view text);
// Lines broken at LF, CR or CR LF only (the line ends Korg scripts use), views into `text`.
std::vector<std::string_view> plain_lines(std::string_view text);

// True when the code point counts as white space for strip_unicode.
bool is_unicode_space(char32_t code_point) noexcept;

}  // namespace quorvex
