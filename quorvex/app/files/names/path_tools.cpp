/*
 * Works on names and paths as text, from cleaning a reference to telling whether one path lies
 * below another; every answer comes from the spelling alone. The functions build on each other:
 * reference_filename_candidates goes through normalize_reference, final_name and lower_name, and
 * lies_inside through path_is_within. Refusals are thrown as ValueError, while plain questions
 * return a bool. Nothing is remembered between calls. Where a reference is cut to its last name it
 * is normalised first, since final_name knows only "/" as a separator.
 */
#include "files/names/path_tools.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unistd.h>

#include "utils/faults.hpp"
#include "utils/icu_text.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Removes the code points for which `drop` holds from both ends.
template <typename Predicate>
std::string_view trim_code_points(std::string_view text, Predicate drop) {
    // The result is a view into `text` and is valid only as long as the characters behind it are.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!drop(utf8_next(text, pos))) break;
        begin = pos;
    }
    std::size_t last = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        char32_t cp = utf8_next(text, pos);
        if (!drop(cp)) last = pos;
    }
    return text.substr(begin, last - begin);
}

// Covers the decimal digits of all scripts, but not superscripts, which belong to another
// category; is_digit_character takes both.
bool is_decimal_digit(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER; }

// Digit characters in the wide sense: decimal digits and digits such as superscripts.
bool is_digit_character(char32_t cp) {
    int type = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
    return type == U_NT_DECIMAL || type == U_NT_DIGIT;
}

bool all_digit_characters(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t pos = 0; pos < text.size();)
        if (!is_digit_character(utf8_next(text, pos))) return false;
    return true;
}

std::vector<std::string> split_on(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            // The rest after the last separator is a part too, even when empty: "a..b" gives "a",
            // "", "b", and an empty text gives one empty part.
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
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
    // The test looks at one byte, so any non-ASCII letter before the tail counts as a boundary.
    return at == 0 || !is_ascii_lower_or_digit(base[at - 1]);
}

}  // namespace

std::string normalize_reference(std::string_view value) {
    // Most references are plain ASCII with nothing to trim, turn or collapse.
    auto kept_end = [](char c) { return c > ' ' && c < 0x7F && c != '\'' && c != '"'; };
    // Returns early only when no later step could change the text: neither end is a space, control
    // character or quote, and there is no backslash or double "/". Anything in doubt takes the
    // long way, which gives the same result for such text.
    if (!value.empty() && kept_end(value.front()) && kept_end(value.back()) && is_ascii(value) &&
        value.find('\\') == std::string_view::npos && value.find("//") == std::string_view::npos)
        return std::string(value);
    std::string_view text = trim_code_points(value, [](char32_t cp) { return is_unicode_space(cp); });
    text = trim_code_points(text, [](char32_t cp) { return cp == 0; });
    text = trim_code_points(text, [](char32_t cp) { return cp == '\'' || cp == '"'; });
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    // Collapsing comes after the backslashes are turned, so mixed runs shrink as well:
    // "A\/B\\c.KSF" becomes "A/B/c.KSF".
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
        if (u_getCombiningClass(cp) == 0) kept.append(cp);
        i += U16_LENGTH(cp);
    }
    // Upper-casing may lengthen the text, as "ß" becomes "SS"; the replacement below is one for
    // one on what stands here.
    kept.toUpper(icu::Locale::getRoot());
    std::string out;
    for (int32_t i = 0; i < kept.length();) {
        UChar32 cp = kept.char32At(i);
        bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '.';
        out += keep ? static_cast<char>(cp) : '_';
        // A code point beyond the basic plane fills two UTF-16 units; stepping over both gives it
        // one "_" and not two.
        i += U16_LENGTH(cp);
    }
    return out;
}

bool is_short_name_form(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t cp = utf8_next(name, pos);
        // A tilde at the very end has nothing after it to read, so it is passed over.
        if (cp != '~' || pos >= name.size()) continue;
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
        // Surrounding white space that stood inside quotes in the reference goes here; a reference
        // without a last name yields no candidates.
        std::string stripped = strip_unicode(name);
        if (stripped.empty()) return;
        std::string key = lower_name(stripped);
        if (!seen.insert(key).second) return;
        candidates.push_back({stripped, std::string(reason)});
    };
    add(file_name, FILENAME_REASON);
    std::vector<std::string> parts = split_on(file_name, '.');
    // For "USER.01.02.A.KSC" this adds "A.KSC". The step below finds the same name, which `seen`
    // then drops, so it is listed once, as the alias.
    if (parts.size() >= 5 && lower_name(parts[0]) == "user" && all_digit_characters(parts[1]) &&
        all_digit_characters(parts[2]))
        add(join(parts, 3, "."), USERBANK_ALIAS_REASON);
    if (parts.size() >= 4) {
        std::string extension = lower_name(parts.back());
        // Only these extensions are taken, and just the last two parts are kept: "A.B.PIANO.KSF"
        // gives "PIANO.KSF".
        if (extension == "ksf" || extension == "kmp" || extension == "ksc" || extension == "pcg")
            add(join(parts, parts.size() - 2, "."), INTERNAL_SUFFIX_REASON);
    }
    return candidates;
}

bool is_userbank_ksc_name(std::string_view name) { return matches_userbank_name(lower_name(final_name(name))); }

std::string safe_slug(std::string_view value, std::string_view fallback) {
    std::string text = strip_unicode(value);
    auto allowed = [](char32_t cp) {
        return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '.' ||
               cp == '_' || cp == '-';
    };
    std::string slug;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = utf8_next(text, pos);
        char c = allowed(cp) ? static_cast<char>(cp) : '_';
        if (c == '_' && !slug.empty() && slug.back() == '_') continue;
        slug += c;
    }
    // Marks at the ends go last, after the replacements, so a "_" that stood in for a leading or
    // trailing character is trimmed as well.
    std::size_t begin = slug.find_first_not_of("._-");
    if (begin == std::string::npos) return std::string(fallback);
    std::size_t end = slug.find_last_not_of("._-");
    return slug.substr(begin, end - begin + 1);
}

std::string display_size(double num_bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = num_bytes;
    for (int unit = 0; unit < 5; ++unit) {
        // Divides by 1024 until the value is below 1024 or the units run out: 1536 fails at B,
        // becomes 1.5 and gives "1.5 KB". Sizes beyond TB stay in TB, and negative ones stay in
        // bytes.
        if (value < 1024 || unit == 4) {
            if (unit == 0) {
                double whole = std::trunc(value);
                // Bytes are cut to a whole number, so 1023.9 gives "1023 B". An infinite value
                // cannot be cast to an integer and is formatted as it is.
                if (!std::isfinite(whole)) return format_fixed(value, 0) + " B";
                return std::to_string(static_cast<long long>(whole)) + " B";
            }
            return format_fixed(value, 1) + " " + units[unit];
        }
        value /= 1024;
    }
    return {};
}

std::string display_size(std::string_view num_bytes) {
    std::string text = strip_unicode(num_bytes);
    std::string digits;
    for (char c : text)
        if (c != '_') digits += c;
    char* end = nullptr;
    errno = 0;
    double value = digits.empty() ? 0 : std::strtod(digits.c_str(), &end);
    bool underscores_ok = text.find("__") == std::string::npos && (text.empty() || (text.front() != '_' && text.back() != '_'));
    // strtod also reads hexadecimal numbers, whose "x" or "p" is refused here to keep the text
    // form decimal.
    bool hex = digits.find_first_of("xXpP") != std::string::npos;
    // The number must use up the whole text, so "12 KB" is refused. "1_024" is read as 1024 and
    // gives "1.0 KB", but a leading, trailing or doubled "_" is refused. With no digits, strtod is
    // not called and `end` stays null, hence the empty test first.
    if (digits.empty() || end != digits.c_str() + digits.size() || !underscores_ok || hex)
        throw ValueError("could not convert string to float: " + quoted_text(num_bytes));
    return display_size(value);
}

std::string lower_name(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    return lower_unicode(text);
}

std::vector<bool> first_of_each_name(const std::vector<std::string_view>& texts) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(texts.size());
    // The index travels with its key, so that after sorting the answer can be written back to the
    // text's own place, and ties put the earliest text first.
    for (std::size_t i = 0; i < texts.size(); ++i) keys.emplace_back(lower_name(texts[i]), i);
    std::sort(keys.begin(), keys.end());
    std::vector<bool> first(texts.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || keys[i].first != keys[i - 1].first) first[keys[i].second] = true;
    return first;
}

std::string file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string final_name(std::string_view text) { return std::string(final_name_view(text)); }

std::string_view final_name_view(std::string_view text) noexcept {
    // The last of reference_parts, found from the end.
    std::size_t end = text.size();
    while (true) {
        // rfind includes the position it is given, so end - 1 leaves out the separator found in
        // the round before.
        std::size_t slash = end == 0 ? std::string_view::npos : text.rfind('/', end - 1);
        std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") return part;
        if (slash == std::string_view::npos) return {};
        end = slash;
    }
}

std::string joined_path_text(std::string_view base, std::string_view name) {
    std::string out;
    out.reserve(base.size() + 1 + name.size());
    out += base;
    // An empty base adds no "/", which would turn the name into an absolute path.
    if (!base.empty() && base.back() != '/') out += '/';
    out += name;
    return out;
}

std::string name_suffix(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::string(name.substr(dot));
}

std::string name_stem(std::string_view name) {
    std::string suffix = name_suffix(name);
    return std::string(name.substr(0, name.size() - suffix.size()));
}

std::vector<std::string> reference_parts(std::string_view text) {
    std::vector<std::string> parts;
    // "/a//./b" gives "a" and "b"; ".." is kept.
    for (auto& part : split_on(text, '/'))
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
    return parts;
}

void refuse_nul_in_path(std::string_view path_text) {
    if (path_text.find('\0') != std::string_view::npos) throw ValueError(std::string(NUL_IN_PATH_REFUSAL));
}

void refuse_unsafe_file_name(std::string_view name) {
    if (name.empty()) throw ValueError("A file name cannot be empty.");
    if (name == "." || name == "..") throw ValueError(quoted_text(name) + " cannot name a file.");
    refuse_nul_in_path(name);
    for (char c : name) {
        if (c == '/' || c == '\\')
            throw ValueError(quoted_clipped(name) + " cannot name a file: it holds a folder separator.");
        bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        // The loop stops at the first character refused, and the sentence quotes that one.
        if (control || std::string_view("\"*:<>?|").find(c) != std::string_view::npos)
            throw ValueError(quoted_clipped(name) + " cannot name a file: the keyboard cannot store " +
                             quoted_text(std::string_view(&c, 1)) + " in a file name.");
    }
}

fs::path folder_spelling(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // Only a path with something after its root is shortened, so "/" stays "/".
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool path_is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing separator shows as an empty last component. It is tested before `p`, so
        // "/a/b" counts as within "/a/b/" although its own components have run out.
        if (r->empty() && std::next(r) == root.end()) return true;  // a trailing separator
        // Comparing components and not characters keeps "/set2" from counting as within "/set".
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

bool plainly_normal(std::string_view text) {
    // "/." catches "/./" and "/../" at once, and with them names such as "/.cache", for which
    // false means only that the text alone does not settle it. "/" is the one text that may end
    // with a separator.
    return text.starts_with('/') && text.find("//") == std::string_view::npos &&
           text.find("/.") == std::string_view::npos && (text.size() == 1 || !text.ends_with('/'));
}

// path_is_within also holds for equal paths, so those are ruled out first.
bool lies_inside(const fs::path& path, const fs::path& root) { return path != root && path_is_within(path, root); }

std::string quoted_file_name(const fs::path& path) {
    std::string name = path.filename().string();
    return "'" + (name.empty() ? path.string() : name) + "'";
}

std::string outside_set_words(const std::filesystem::path& file) {
    return "'" + file.filename().string() +
           "' is a link to a file outside the set's folder, or lies on another disk mounted in it, so it was "
           "not read.";
}

}  // namespace quorvex
