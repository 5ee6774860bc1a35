/*
 * Turns text, numbers and flags into the forms that messages show, and strips, folds, splits and
 * pads text. Functions that walk UTF-8 step through utf8_next, so a broken byte reaches them as
 * U+FFFD rather than as an error, while case mapping beyond ASCII and NFKD convert to an ICU
 * string and back. No function keeps changing state between calls, so they can be called in any
 * order. Those that return a view or a reference hand back the caller's own storage, which must
 * outlive the result.
 */
#include "utils/text_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>

#include "utils/faults.hpp"
#include "utils/icu_text.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Judged by Unicode general category. The plain space is let through first because its category,
// space separator, is otherwise refused: U+00A0 shares that category and ends up escaped as \xa0.
bool is_printable(char32_t cp) {
    if (cp == ' ') return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
    }
}

void append_hex_escape(std::string& out, char prefix, char32_t cp, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\%c%0*x", prefix, digits, static_cast<unsigned>(cp));
    out += buffer;
}

}  // namespace

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The separator goes before each text but the first, so empty texts still leave their
        // separators: "a", "", "b" with "," gives "a,,b".
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}

std::string quoted_text(std::string_view text) {
    bool has_single = text.find('\'') != std::string_view::npos;
    bool has_double = text.find('"') != std::string_view::npos;
    // Double quotes are chosen only when they save escaping: it's becomes "it's", but a text
    // holding both kinds stays in single quotes and has its single quotes escaped.
    char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (std::size_t pos = 0; pos < text.size();) {
        // A byte that is not valid UTF-8 arrives as U+FFFD, which counts as printable, so the
        // result is well-formed UTF-8 even when the input is not.
        char32_t cp = utf8_next(text, pos);
        if (cp == static_cast<char32_t>(quote) || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F) {
            append_hex_escape(out, 'x', cp, 2);
        } else if (cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (is_printable(cp)) {
            utf8_append(out, cp);
        } else if (cp <= 0xFF) {
            // The escape width follows the size of the code point: two digits up to FF, four up to
            // FFFF, eight beyond.
            append_hex_escape(out, 'x', cp, 2);
        } else if (cp <= 0xFFFF) {
            append_hex_escape(out, 'u', cp, 4);
        } else {
            append_hex_escape(out, 'U', cp, 8);
        }
    }
    out += quote;
    return out;
}

std::string clip_text(std::string_view text, std::size_t limit) {
    std::string_view kept = utf8_prefix(text, limit);
    // The kept part is a leading view of the text, so equal sizes mean that nothing was cut. The
    // limit counts code points and the mark comes on top: a cut text has limit + 1 characters.
    if (kept.size() == text.size()) return std::string(text);
    return std::string(kept) + "\u2026";
}

std::string quoted_clipped(std::string_view text, std::size_t limit) {
    std::string_view kept = utf8_prefix(text, limit);
    if (kept.size() == text.size()) return quoted_text(text);
    // Cut first, then quote: the limit applies to the source characters, not to their escapes, and
    // an escape is not split. The choice of quote also depends on the kept part alone.
    std::string quoted = quoted_text(kept);
    // The closing quote is one ASCII byte, so size() - 1 is the place just before it.
    quoted.insert(quoted.size() - 1, "\u2026");
    return quoted;
}

std::string bool_word(bool value) { return value ? "True" : "False"; }

std::string shortest_float_text(double value) {
    // These values have no exponent in their text, so they must leave before the split at 'e'
    // below; std::stoi would throw on them.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // Without a precision argument to_chars writes the fewest digits that read back to the same
    // double.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    // sci looks like "-1.2345e+02": split into sign, digits and exponent.
    std::string sign;
    if (sci[0] == '-') { sign = "-"; sci.erase(0, 1); }
    auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : mantissa) if (c != '.') digits += c;
    // Exponents -4 to 15 are written positionally: 0.0001 stays as it is, while 0.00001 becomes
    // 1e-05 and 1e16 becomes 1e+16.
    if (exponent >= -5 + 1 && exponent < 16) {
        // Positional form with at least one digit after the point.
        std::string out;
        if (exponent < 0) {
            // 0.00012 is 1.2e-04: digits "12", exponent -4, so three zeros go between "0." and the
            // digits.
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<std::size_t>(exponent + 1) >= digits.size()) {
            // 1200 is 1.2e+03: four places are needed before the point and there are two digits,
            // so two zeros follow, then ".0". Zero takes this path too and gives "0.0".
            out = digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0') + ".0";
        } else {
            // 12.3 is 1.23e+01: the first two of the digits "123" go before the point.
            out = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                  digits.substr(static_cast<std::size_t>(exponent + 1));
        }
        return sign + out;
    }
    std::string out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp_text[16];
    // The exponent carries its sign and at least two digits, as in 1.5e-07.
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return sign + out + exp_text;
}

std::string format_fixed(double value, int decimals) {
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // The largest double has 309 digits before the point, so the buffer leaves room for about 200
    // decimals. A request that does not fit falls back to the shortest form instead of failing.
    if (result.ec != std::errc()) return shortest_float_text(value);
    return std::string(buffer, result.ptr);
}

std::string group_thousands(std::int64_t value) {
    std::string digits = std::to_string(value);
    std::string sign;
    // The sign is taken off the text, not the number, so the lowest 64-bit value needs no
    // negation, which would overflow.
    if (!digits.empty() && digits[0] == '-') { sign = "-"; digits.erase(0, 1); }
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // Digits are collected from the right, with a comma before the fourth, the seventh and so
        // on: 1234 builds "432,1", which is reversed on return.
        if (count > 0 && count % 3 == 0) out += ',';
        out += *it;
        ++count;
    }
    return sign + std::string(out.rbegin(), out.rend());
}

bool is_unicode_space(char32_t cp) noexcept {
    UChar32 c = static_cast<UChar32>(cp);
    // The category test is needed for spaces such as U+00A0, whose direction class is a number
    // separator. The direction test below adds the control characters, such as tab and line feed,
    // which have no space category.
    if (u_charType(c) == U_SPACE_SEPARATOR) return true;
    UCharDirection direction = u_charDirection(c);
    return direction == U_WHITE_SPACE_NEUTRAL || direction == U_BLOCK_SEPARATOR ||
           direction == U_SEGMENT_SEPARATOR;
}

// The fixed set makes the result independent of the C locale, unlike isspace. The returned view
// points into the argument's storage.
std::string_view strip_ascii(std::string_view text) noexcept {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string strip_unicode(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        std::size_t pos = begin;
        if (!is_unicode_space(utf8_next(text, pos))) break;
        // begin moves only after the character has proved to be a space, so the first other
        // character is kept whole.
        begin = pos;
    }
    // Step back one character at a time from the end; only the trailing run is decoded.
    while (end > begin) {
        // Continuation bytes are skipped backwards to find the lead byte, at most four bytes in
        // all. For 'a' followed by U+3000 (E3 80 80), start goes from 3 to 1, the decode ends
        // exactly at end, and end becomes 1.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t pos = start;
        char32_t cp = utf8_next(text, pos);
        if (pos != end) start = end - 1, cp = 0xFFFD;  // a broken sequence: keep the byte
        // U+FFFD is not a space, so a broken tail ends the loop here and stays in the result.
        if (!is_unicode_space(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string casefold(std::string_view text) {
    icu::UnicodeString value = from_utf8(text);
    // Full folding can change the length: "ß" becomes "ss".
    value.foldCase(U_FOLD_CASE_DEFAULT);
    return to_utf8(value);
}

std::string lower_unicode(std::string_view text) {
    // Plain ASCII cases the same as ICU does in the root locale; most names are ASCII.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString value = from_utf8(text);
    // The root locale keeps the result the same on each system: under a Turkish locale "I" would
    // lower to a dotless i.
    value.toLower(icu::Locale::getRoot());
    return to_utf8(value);
}

std::string fold_each_letter(std::string_view text) {
    // For ASCII, folding and lower-casing give the same letters, so the shorter path serves both.
    if (is_ascii(text)) return lower_unicode(text);
    const icu::UnicodeString value = from_utf8(text);
    icu::UnicodeString out;
    for (int32_t at = 0; at < value.length();) {
        // char32At reads a whole surrogate pair, and moveIndex32 below steps over both its units,
        // so letters beyond U+FFFF are folded as one.
        const UChar32 c = value.char32At(at);
        out.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        at = value.moveIndex32(at, 1);
    }
    return to_utf8(out);
}

std::string upper_unicode(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    icu::UnicodeString value = from_utf8(text);
    value.toUpper(icu::Locale::getRoot());
    return to_utf8(value);
}

std::string nfkd(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // The instance is a shared one owned by ICU and must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) throw RuntimeError("NFKD normalizer unavailable");
    icu::UnicodeString value = normalizer->normalize(from_utf8(text), status);
    if (U_FAILURE(status)) throw RuntimeError("NFKD normalization failed");
    return to_utf8(value);
}

std::string utf8_ignoring_errors(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t start = pos;
        char32_t cp = utf8_next(bytes, pos);
        // U+FFFD is both the decoder's error mark and a real character; only the bytes EF BF BD
        // spell the real one. On an error pos has moved one byte, so decoding resumes right after
        // it: 'a', FF, 'b' gives "ab".
        if (cp == 0xFFFD && bytes.substr(start, 3) != "\xEF\xBF\xBD") continue;
        out.append(bytes.substr(start, pos - start));
    }
    return out;
}

std::vector<std::string> splitlines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    // Set while a line has characters but no boundary yet. It makes "a\n" one line rather than
    // two, and an empty text no lines.
    bool open = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = utf8_next(text, pos);
        bool boundary = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D ||
                        cp == 0x1E || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
        if (!boundary) {
            utf8_append(line, cp);
            open = true;
            continue;
        }
        // CR LF counts as one boundary; without this step the LF would add an empty line.
        if (cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        lines.push_back(std::move(line));
        // A moved-from string has unspecified content, so it is cleared before reuse.
        line.clear();
        open = false;
    }
    if (open) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string_view> plain_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // For "a\r\nb" the CR ends "a", the LF is skipped here, and the next line starts at 3.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

const std::string& first_non_empty(std::initializer_list<const std::string*> texts) {
    // Static so that the reference returned for the all-empty case stays valid after the call.
    // Otherwise the result refers to one of the caller's strings; none of the pointers may be
    // null.
    static const std::string empty;
    for (const std::string* text : texts)
        if (!text->empty()) return *text;
    return empty;
}

std::string zero_padded(std::int64_t value, int width) {
    // Every slot of every bank and Set List is numbered so: the usual three digits made directly.
    if (width == 3 && value >= 0 && value < 1000)
        return {static_cast<char>('0' + value / 100), static_cast<char>('0' + value / 10 % 10),
                static_cast<char>('0' + value % 10)};
    // Adding 1 before negating keeps the lowest 64-bit value in range: -(value + 1) is 2^63 - 1,
    // and the unsigned 1 brings it to 2^63.
    std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ull : static_cast<unsigned long long>(value));
    std::string sign = value < 0 ? "-" : "";
    std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (sign.size() + digits.size() < wanted) digits.insert(0, wanted - sign.size() - digits.size(), '0');
    return sign + digits;
}

std::string zero_padded(std::string_view text, int width) {
    std::string out(text);
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (out.size() >= wanted) return out;
    // Zeros go after a leading sign, plus included: "+5" at width 3 becomes "+05". An empty text
    // becomes all zeros.
    const std::size_t sign = !out.empty() && (out.front() == '-' || out.front() == '+') ? 1 : 0;
    out.insert(sign, wanted - out.size(), '0');
    return out;
}

}  // namespace quorvex
