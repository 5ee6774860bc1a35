/*
 * Turns a reference as a script spells it into names that can be compared or tried. The text is
 * first cleaned by normalize_reference, then cut to its last name, and from that up to three
 * candidates are built by splitting at the dots and joining the tail again. The fold key, the
 * short-name test and the UserBank test take a name directly, without that cleaning. Non-ASCII
 * text is read by code points, since one character may fill several bytes. No state is kept
 * between calls.
 */
#include "files/names/file_references.hpp"

#include <algorithm>
#include <set>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "utils/icu_text.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"

namespace quorvex {

namespace {

// Removes the code points for which `drop` holds from both ends.
template <typename Predicate>
std::string_view trim_code_points(std::string_view text, Predicate drop) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!drop(utf8_next(text, pos))) break;
        begin = pos;
    }
    // Decoding runs forward only, so the end is found by noting where the last kept code point
    // stopped: with spaces dropped from "  ab c ", begin is 2, last ends at 6 and "ab c" is left.
    // When everything is dropped, last stays at begin and the result is empty.
    std::size_t last = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        char32_t cp = utf8_next(text, pos);
        if (!drop(cp)) last = pos;
    }
    return text.substr(begin, last - begin);
}

bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

// Digit characters in the wide sense: decimal digits and digits such as superscripts.
bool is_digit_character(char32_t cp) {
    int type = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
    return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

bool all_digit_characters(std::string_view text) {
    // An empty part is no number, so "USER..02.A.KSC" gets no UserBank alias.
    if (text.empty()) return false;
    for (std::size_t pos = 0; pos < text.size();)
        if (!is_digit_character(utf8_next(text, pos))) return false;
    return true;
}

std::string join(const std::vector<std::string>& parts, std::size_t from, std::string_view separator) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += separator;
        out += parts[i];
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_ascii_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "(^|[^a-z0-9])userbank\.ksc$" on a lower-cased base name.
bool matches_userbank_name(std::string_view base) {
    constexpr std::string_view tail = "userbank.ksc";
    if (!ends_with(base, tail)) return false;
    std::size_t at = base.size() - tail.size();
    // The character before the tail is read only when there is one: "my_userbank.ksc" passes,
    // "myuserbank.ksc" does not.
    return at == 0 || !is_ascii_lower_or_digit(base[at - 1]);
}

std::vector<std::string> split_on(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::string normalize_reference(std::string_view value) {
    // Most references are plain ASCII with nothing to trim, turn or collapse.
    auto kept_end = [](char c) { return c > ' ' && c < 0x7F && c != '\'' && c != '"'; };
    if (!value.empty() && kept_end(value.front()) && kept_end(value.back()) && is_ascii(value) &&
        value.find('\\') == std::string_view::npos && value.find("//") == std::string_view::npos)
        return std::string(value);
    // Each kind is trimmed once, in this order, so white space inside quotes survives here: the
    // quotes around " PIANO.KSF" go, its leading space stays.
    std::string_view text = trim_code_points(value, [](char32_t cp) { return is_unicode_space(cp); });
    text = trim_code_points(text, [](char32_t cp) { return cp == 0; });
    text = trim_code_points(text, [](char32_t cp) { return cp == '\'' || cp == '"'; });
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    std::string collapsed;
    collapsed.reserve(out.size());
    for (char c : out) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
        collapsed += c;
    }
    return collapsed;
}

std::string fold_rename_copying(std::string_view name) {
    if (is_ascii(name)) {
        // Plain ASCII decomposes to itself and has no combining marks.
        std::string out(name);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            bool keep = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
            if (!keep) c = '_';
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString decomposed = nfkd->normalize(from_utf8(name), status);
    if (U_FAILURE(status)) decomposed = from_utf8(name);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 cp = decomposed.char32At(i);
        // Decomposition has split an accented letter into the letter and its marks: "é" is now "e"
        // and a mark of non-zero class, and only the "e" is kept.
        if (u_getCombiningClass(cp) == 0) kept.append(cp);
        i += U16_LENGTH(cp);
    }
    // The root locale keeps the key the same on every machine; under Turkish rules "i" would not
    // become a plain "I" and would end as "_".
    kept.toUpper(icu::Locale::getRoot());
    std::string out;
    for (int32_t i = 0; i < kept.length();) {
        UChar32 cp = kept.char32At(i);
        bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '.';
        out += keep ? static_cast<char>(cp) : '_';
        i += U16_LENGTH(cp);
    }
    return out;
}

bool is_short_name_form(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t cp = utf8_next(name, pos);
        if (cp != '~' || pos >= name.size()) continue;
        // A copy of the position looks ahead, so the loop still examines the code point after the
        // tilde itself: "~~1" is recognised at its second tilde.
        std::size_t next = pos;
        if (is_decimal_digit(utf8_next(name, next))) return true;
    }
    return false;
}

std::vector<FilenameCandidate> reference_filename_candidates(std::string_view reference) {
    std::string file_name = final_name(normalize_reference(reference));
    std::vector<FilenameCandidate> candidates;
    std::set<std::string> seen;
    auto add = [&](std::string_view name, std::string_view reason) {
        std::string stripped = strip_unicode(name);
        if (stripped.empty()) return;
        std::string key = lower_name(stripped);
        // The first spelling and reason win: a later form that differs only in case is left out,
        // so the order of the add calls is the order of preference.
        if (!seen.insert(key).second) return;
        candidates.push_back({stripped, std::string(reason)});
    };
    add(file_name, FILENAME_REASON);
    std::vector<std::string> parts = split_on(file_name, '.');
    // "USER.01.02.X.PIANO.KSF" has six parts and gives the alias "X.PIANO.KSF" here and
    // "PIANO.KSF" below. Five parts are the fewest that leave a name and an extension after the
    // three leading ones.
    if (parts.size() >= 5 && lower_name(parts[0]) == "user" && all_digit_characters(parts[1]) &&
        all_digit_characters(parts[2]))
        add(join(parts, 3, "."), USERBANK_ALIAS_REASON);
    if (parts.size() >= 4) {
        std::string extension = lower_name(parts.back());
        if (extension == "ksf" || extension == "kmp" || extension == "ksc" || extension == "pcg")
            add(join(parts, parts.size() - 2, "."), INTERNAL_SUFFIX_REASON);
    }
    return candidates;
}

// The pattern knows lower case only, so the name is lowered before it is matched.
bool is_userbank_ksc_name(std::string_view name) { return matches_userbank_name(lower_name(final_name(name))); }

}  // namespace quorvex
