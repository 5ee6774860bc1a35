// path_spellings: how a path is spelt, and the name below a folder one spells, compared component
// by component as written; nothing is looked at on the disk. These compose and take apart names;
// which set's folder a place or file is in is asked of the folders' identities (imported_set_at).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvex {

namespace fs = std::filesystem;

// `path` lexically normal with no trailing separator: "/a/b/" and "/a/b" are one folder's spellings.
fs::path folder_spelling(const fs::path& path);

// The name below the folder `folder` that `path` spells, component by component as written: empty
// for the folder itself; none when `path` spells no name below it.
std::optional<fs::path> name_below(const fs::path& path, const fs::path& folder);
// Whether an absolute path's text is its normal form already: no empty, "." or ".." part and no
// trailing separator (a name that begins with a dot counts as not plainly so). Such texts tell by
// themselves the name one spells below another, with no normal form made of either.
bool plainly_normal(std::string_view text);

}  // namespace quorvex
