#include "files/names/path_spellings.hpp"

#include <iterator>

namespace quorvex {

fs::path folder_spelling(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

bool path_is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) return true;  // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

bool plainly_normal(std::string_view text) {
    return text.starts_with('/') && text.find("//") == std::string_view::npos &&
           text.find("/.") == std::string_view::npos && (text.size() == 1 || !text.ends_with('/'));
}

bool lies_inside(const fs::path& path, const fs::path& root) { return path != root && path_is_within(path, root); }

}  // namespace quorvex
