/*
 * Decides which file names are operating-system metadata and matches names against wildcard
 * patterns. A pattern is turned into tokens by code point, then run over a name's code points by a
 * matcher that backtracks to the last star. A folder search first rewrites the pattern with
 * any_case so that letters match in either case, then drops metadata names and links from the
 * listing. Plain fnmatch_case skips that rewrite and stays case-sensitive.
 */
#include "files/folder/file_attributes.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/looks_below.hpp"

namespace quorvex {

const std::vector<std::string> OS_METADATA_NAMES = {
    ".DS_Store", ".localized", ".Spotlight-V100", ".fseventsd", ".Trashes", ".TemporaryItems",
    ".DocumentRevisions-V100", "__MACOSX", "Thumbs.db", "ehthumbs.db", "desktop.ini",
};

namespace {

// Built once, on the first call. The entries go through the same lower_unicode as the name looked
// up in is_file_attributes_name; with two different foldings the lookup would miss.
const std::set<std::string>& os_names_lowered() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const auto& name : OS_METADATA_NAMES) out.insert(lower_unicode(name));
        return out;
    }();
    return names;
}

// Returns a string because one code point can become several: "ß" uppercases to "SS". The root
// locale keeps the result the same whatever the user's language, as Turkish rules would change
// "i".
std::string case_form(char32_t cp, bool upper) {
    icu::UnicodeString text(static_cast<UChar32>(cp));
    if (upper) text.toUpper(icu::Locale::getRoot());
    else text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

// --- wildcard patterns ---

enum class TokenKind { Literal, AnyOne, AnyRun, Class };

struct PatternToken {
    explicit PatternToken(TokenKind token_kind, char32_t value = 0) : kind(token_kind), literal(value) {}
    TokenKind kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;

    // Judges one code point only. A star answers true here, but match_tokens handles it before
    // asking, since a run may also take no characters.
    bool matches(char32_t cp) const {
        switch (kind) {
        case TokenKind::Literal: return cp == literal;
        case TokenKind::AnyOne: return true;
        case TokenKind::AnyRun: return true;
        case TokenKind::Class: {
            bool inside = std::any_of(ranges.begin(), ranges.end(),
                                      [cp](const auto& r) { return r.first <= cp && cp <= r.second; });
            return inside != negated;
        }
        }
        return false;
    }
};

// Matching by code point lets "?" take a whole "é" rather than one of its two bytes.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
    return out;
}

// Reads a bracket class whose content starts at `i` (after "["); false when it is never closed.
// "!" first negates, a "]" right after "[" or "[!" is a member, "a-z" is a range (a reversed range
// matches nothing) and "-" first or last is a member.
bool read_class(const std::vector<char32_t>& p, std::size_t& i, PatternToken& token) {
    std::size_t j = i;
    if (j < p.size() && p[j] == '!') ++j;
    // Skipping this "]" makes it a member, so "[!]" is still unclosed and returns false, while
    // "[]]" is a class holding "]". Until the close is found neither i nor token is changed.
    if (j < p.size() && p[j] == ']') ++j;
    while (j < p.size() && p[j] != ']') ++j;
    if (j >= p.size()) return false;
    std::size_t k = i;
    token.kind = TokenKind::Class;
    if (p[k] == '!') {
        token.negated = true;
        ++k;
    }
    while (k < j) {
        // A range needs a character after the "-" and before the closing bracket. In "[a-]" that
        // fails, so "a" and "-" are added as single members.
        if (k + 2 < j && p[k + 1] == '-') {
            if (p[k] <= p[k + 2]) token.ranges.emplace_back(p[k], p[k + 2]);
            k += 3;
        } else {
            token.ranges.emplace_back(p[k], p[k]);
            ++k;
        }
    }
    i = j + 1;
    return true;
}

std::vector<PatternToken> compile_pattern(std::string_view pattern) {
    std::vector<char32_t> p = code_points(pattern);
    std::vector<PatternToken> tokens;
    for (std::size_t i = 0; i < p.size();) {
        char32_t c = p[i++];
        if (c == '*') {
            // Neighbouring stars collapse into one token: "a**b" gives three tokens and matches
            // the same names as "a*b".
            if (tokens.empty() || tokens.back().kind != TokenKind::AnyRun) tokens.emplace_back(TokenKind::AnyRun);
        } else if (c == '?') {
            tokens.emplace_back(TokenKind::AnyOne);
        } else if (c == '[') {
            PatternToken token(TokenKind::Class);
            // Reads ahead on a copy, so that an unclosed "[" becomes a literal and the characters
            // after it are parsed as ordinary pattern text.
            std::size_t at = i;
            if (read_class(p, at, token)) {
                tokens.push_back(std::move(token));
                i = at;
            } else {
                tokens.emplace_back(TokenKind::Literal, U'[');
            }
        } else {
            tokens.emplace_back(TokenKind::Literal, c);
        }
    }
    return tokens;
}

// The whole name must match. On a mismatch the latest star takes one more character and matching
// resumes after it. With "*ab" on "aab", the star first takes nothing and "b" fails on the second
// "a"; it then takes the first "a" and "ab" fits. Going back to the latest star is enough, as an
// earlier one could gain nothing by taking more.
bool match_tokens(const std::vector<PatternToken>& tokens, const std::vector<char32_t>& name) {
    std::size_t t = 0, n = 0;
    std::size_t star = SIZE_MAX, star_n = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == TokenKind::AnyRun) {
            star = t++;
            star_n = n;
        } else if (t < tokens.size() && tokens[t].matches(name[n])) {
            ++t;
            ++n;
        } else if (star != SIZE_MAX) {
            t = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == TokenKind::AnyRun) ++t;
    return t == tokens.size();
}

class CompiledPattern {
public:
    explicit CompiledPattern(std::string_view pattern) : tokens_(compile_pattern(pattern)) {}
    bool matches(std::string_view name) const { return match_tokens(tokens_, code_points(name)); }

private:
    std::vector<PatternToken> tokens_;
};

}  // namespace

bool is_file_attributes_name(std::string_view name) {
    if (name.substr(0, 2) == "._") return true;
    return os_names_lowered().count(lower_unicode(name)) > 0;
}

// One metadata component anywhere marks the whole path, so "__MACOSX/a.txt" counts though "a.txt"
// alone does not.
bool is_file_attributes(const fs::path& path) {
    for (const auto& part : path.relative_path())
        if (!part.empty() && is_file_attributes_name(part.native())) return true;
    return false;
}

// Turns "a1.JPG" into "[aA]1.[jJ][pP][gG]". Text inside an existing class is copied as written,
// because brackets do not nest. Letters with a single form stay as they are.
std::string any_case(std::string_view pattern) {
    std::string out;
    bool in_class = false;
    for (std::size_t pos = 0; pos < pattern.size();) {
        std::size_t start = pos;
        char32_t cp = utf8_next(pattern, pos);
        if (cp == '[' && !in_class) {
            out += '[';
            in_class = true;
        } else if (cp == ']' && in_class) {
            out += ']';
            in_class = false;
        } else if (!in_class && u_isalpha(static_cast<UChar32>(cp))) {
            std::string lower = case_form(cp, false);
            std::string upper = case_form(cp, true);
            if (lower != upper) out += "[" + lower + upper + "]";
            else out.append(pattern.substr(start, pos - start));
        } else {
            out.append(pattern.substr(start, pos - start));
        }
    }
    return out;
}

bool fnmatch_case(std::string_view name, std::string_view pattern) {
    return CompiledPattern(pattern).matches(name);
}

// The descriptor is only lent for the call; the Dir keeps owning it.
std::vector<std::string> matching_names_in(const Dir& folder, std::string_view pattern) {
    return matching_names_in(folder.fd(), pattern);
}

std::vector<std::string> matching_names_in(int folder, std::string_view pattern) {
    std::vector<std::string> out;
    // The failure branch reads errno from this call, so nothing that could change it may come
    // between them.
    const std::optional<std::vector<TypedName>> entries = list_typed(folder);
    if (!entries) {
        // A folder that cannot be listed matches nothing; a computer out of open files is no verdict on it.
        if (is_out_of_open_files(errno)) throw_os_error(errno);
        return out;
    }
    // Compiled once, before the loop, rather than for each entry.
    const CompiledPattern compiled(any_case(pattern));
    for (const TypedName& entry : *entries) {
        if (is_file_attributes_name(entry.name) || !compiled.matches(entry.name)) continue;
        if (entry.type == DT_LNK) continue;
        if (entry.type == DT_UNKNOWN) {
            // A file system that gives no types: the entry itself is looked at, never what it leads to.
            const std::optional<struct stat> info = entry_in(folder, entry.name);
            // An entry that can no longer be looked at is left out, like a link. Folders are not
            // filtered, so a matching one is returned among the names.
            if (!info || S_ISLNK(info->st_mode)) continue;
        }
        out.push_back(entry.name);
    }
    return out;
}

std::string WalkError::message() const {
    // The two a set folder's owner put there, in words they can act on.
    if (code.value() == EXDEV)
        return "'" + path.string() + "' is in use by the system (a disk may be mounted on it), so it was not read.";
    if (code.value() == ELOOP)
        return "A link stands where Plexa Studio needs '" + path.string() +
               "', and links are not followed there, so it was not read.";
    return os_error_message(code.value(), path.string());
}

}  // namespace quorvex
