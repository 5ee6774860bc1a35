#include "files/beneath/folder_emptying.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/beneath/folder_beneath.hpp"
#include "files/held/unique_fd.hpp"
#include "files/listing/folder_names.hpp"


namespace quorvex {

namespace {

// Empties the folder open at `dir`: files and links are unlinked where they stand, folders are
// opened with no link followed and emptied the same way before they go. The deepest a package or
// a stage goes is a few folders; a deeper tree than any the engine makes is left as it is.
bool empty_folder_at(int dir, int depth) noexcept {
    if (depth > 64) return false;
    std::vector<std::string> names;
    if (!list_names_through(dir, names)) return false;
    bool whole = true;
    for (const std::string& name : names) {
        if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) {
            whole = whole && errno == ENOENT;
            continue;
        }
        // Never a link, nor a folder of another mount put here (a user's folder bind-mounted in).
        UniqueFd below = open_folder_beneath(dir, name);
        if (below.raw() < 0) {
            whole = false;
            continue;
        }
        const bool emptied = empty_folder_at(below.raw(), depth + 1);
        below = UniqueFd(-1);
        whole = emptied && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 && whole;
    }
    return whole;
}

bool same_entry(const struct stat& a, const struct stat& b) noexcept { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the name `name` in `parent`, an emptied folder, while it is still the folder open as `dir`.
bool remove_name_of(int parent, const std::string& name, int dir) noexcept {
    struct stat opened {};
    struct stat named {};
    if (::fstat(dir, &opened) != 0 || ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(named.st_mode) || !same_entry(opened, named))
        return false;
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

bool remove_opened_folder(int parent, const std::string& name, int dir) noexcept {
    return empty_folder_at(dir, 0) && remove_name_of(parent, name, dir);
}

namespace {

// The entries of the folder open as `dir` of the names it listed, each judged from it with no
// link followed.
std::optional<std::vector<HeldEntry>> entries_of(std::optional<std::vector<std::string>> names, int dir) {
    if (!names) return std::nullopt;
    std::sort(names->begin(), names->end());
    std::vector<HeldEntry> out;
    out.reserve(names->size());
    for (std::string& name : *names) {
        HeldEntry entry{std::move(name), {}};
        // Gone meanwhile: not listed.
        if (::fstatat(dir, entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) == 0) out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

std::optional<std::vector<HeldEntry>> list_held_folder(int dir) { return entries_of(names_listed(dir), dir); }

std::optional<std::vector<HeldEntry>> list_own_folder(int dir) {
    std::vector<std::string> names;
    if (!list_names_through(dir, names)) return std::nullopt;
    return entries_of(std::move(names), dir);
}

}  // namespace quorvex
