/*
 * Refuses names that cannot be stored and makes storable ones from free text. The refusals throw
 * at the first rule broken, while safe_slug replaces what it cannot keep.
 */
#include "files/names/name_rules.hpp"

#include "utils/faults.hpp"
#include "utils/icu_text.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

void refuse_nul_in_path(std::string_view path_text) {
    if (path_text.find('\0') != std::string_view::npos) throw ValueError(std::string(NUL_IN_PATH_REFUSAL));
}

void refuse_unsafe_file_name(std::string_view name) {
    if (name.empty()) throw ValueError("A file name cannot be empty.");
    if (name == "." || name == "..") throw ValueError(quoted_text(name) + " cannot name a file.");
    // Asked before the loop, which would otherwise report a NUL as a control character with
    // another sentence.
    refuse_nul_in_path(name);
    for (char c : name) {
        if (c == '/' || c == '\\')
            throw ValueError(quoted_clipped(name) + " cannot name a file: it holds a folder separator.");
        // Without the cast, bytes of UTF-8 letters could be negative where char is signed, and
        // would count as control characters.
        bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        if (control || std::string_view("\"*:<>?|").find(c) != std::string_view::npos)
            throw ValueError(quoted_clipped(name) + " cannot name a file: the keyboard cannot store " +
                             quoted_text(std::string_view(&c, 1)) + " in a file name.");
    }
}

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
        // Runs of "_", typed or put in for other characters, shrink to one: "a & b" becomes "a_b".
        if (c == '_' && !slug.empty() && slug.back() == '_') continue;
        slug += c;
    }
    // With its ends trimmed, "..my file!" gives "my_file"; a text of marks alone gives the
    // fallback.
    std::size_t begin = slug.find_first_not_of("._-");
    if (begin == std::string::npos) return std::string(fallback);
    std::size_t end = slug.find_last_not_of("._-");
    return slug.substr(begin, end - begin + 1);
}

}  // namespace quorvex
