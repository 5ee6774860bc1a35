// path_spellings: how a path is spelt, and whether one lies within another as written, compared
// component by component; nothing is looked at on the disk.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvex {

namespace fs = std::filesystem;

// `path` lexically normal with no trailing separator: "/a/b/" and "/a/b" are one folder's spellings.
fs::path folder_spelling(const fs::path& path);

// True when `path` is `root` or lies under it, compared component by component as written.
bool path_is_within(const fs::path& path, const fs::path& root);
// Whether an absolute path's text is its normal form already: no empty, "." or ".." part and no
// trailing separator (a name that begins with a dot counts as not plainly so). Such texts tell by
// themselves whether one path lies within another, with no normal form made of either.
bool plainly_normal(std::string_view text);
// The same, `root` itself excluded: `root` is one of `path`'s ancestors.
bool lies_inside(const fs::path& path, const fs::path& root);

}  // namespace quorvex
