/*
 * Compares and tidies paths by their spelling, so links are not followed.
 */
#include "files/names/path_spellings.hpp"

#include <iterator>

namespace quorvex {

fs::path folder_spelling(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/a/b/" has an empty last part and loses it; "/" has no relative part and stays.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

std::optional<fs::path> name_below(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto r = folder.begin(); r != folder.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == folder.end()) break;  // a trailing separator
        // Whole components must match, so "/set2/x" has no name below "/set", while "/set/x" gives
        // "x".
        if (p == path.end() || *p != *r) return std::nullopt;
    }
    fs::path below;
    for (; p != path.end(); ++p)
        if (!p->empty()) below /= *p;
    return below;
}

bool plainly_normal(std::string_view text) {
    return text.starts_with('/') && text.find("//") == std::string_view::npos &&
           text.find("/.") == std::string_view::npos && (text.size() == 1 || !text.ends_with('/'));
}

}  // namespace quorvex
