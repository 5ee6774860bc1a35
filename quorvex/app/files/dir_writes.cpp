/*
 * Writes, walks and removes entries through held folder descriptors, so each name is looked up in
 * the folder held and not along a path from the root. The two writers throw on failure; removal,
 * marking and the drive questions are noexcept and answer with false, nothing or a default.
 * walk_held_folder builds a list of steps in the order remove_held_steps needs, since the latter
 * goes through its list strictly front to back.
 */
#include "files/dir_writes.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "files/dir_sweep.hpp"
#include "utils/faults.hpp"
#include "files/file_fallbacks.hpp"
#include "files/file_io.hpp"
#include "files/folder_beneath.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// A slash or a dot name would reach outside the held folder: "a/b" and ".." are refused, "..a"
// passes.
bool one_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

void write_new_file(const Dir& dir, const std::string& name, ByteView data, const std::function<void()>& before_name) {
    if (!one_name(name)) throw_os_error(EINVAL, dir.shown_for(name).string());
    pause_at_injected_write(dir.shown_for(name));
    dir.write_whole(name, data, WholeFile{.replace = false, .before_name = before_name});
}

void second_name_or_copy(const Dir& dir, const std::string& from, const std::string& to,
                         const std::function<ByteView()>& bytes) {
    if (!one_name(from) || !one_name(to)) throw_os_error(EINVAL, dir.shown_for(to).string());
    const int error = second_name_at(dir.fd(), from.c_str(), to.c_str());
    if (error == 0) return;
    // Only a refusal that lacks_feature accepts leads to the copy: EEXIST is thrown. The bytes are
    // asked for after this point, so a link that succeeds never needs them.
    if (!lacks_feature(error)) throw_os_error(error, dir.shown_for(to).string());
    // A drive without hard links: the same bytes, whole under the name.
    dir.write_atomic(to, bytes());
}

// All or nothing: one entry refused by `keep`, or one folder that cannot be opened or listed,
// gives none, while an empty folder gives an empty list.
std::optional<std::vector<HeldStep>> walk_held_folder(
    const Dir& top, const std::function<bool(const fs::path& relative, const struct stat& info)>& keep) {
    struct stat top_info {};
    if (::fstat(top.fd(), &top_info) != 0) return std::nullopt;
    std::vector<HeldStep> files;
    std::vector<HeldStep> folders;
    struct Pending {
        std::shared_ptr<const Dir> dir;
        fs::path relative;
    };
    // The steps share ownership of these handles, so every parent stays held for as long as a step
    // names it.
    std::vector<Pending> pending{{std::make_shared<const Dir>(top.copy()), fs::path()}};
    while (!pending.empty()) {
        // Moved out before the pop, since the push_back below may reallocate the vector.
        const Pending at = std::move(pending.back());
        pending.pop_back();
        std::vector<HeldEntry> entries;
        try {
            entries = at.dir->list();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        for (const HeldEntry& entry : entries) {
            const fs::path relative = at.relative / entry.name;
            // A mount put inside (a user's folder bound there) is never entered nor judged.
            if (entry.info.st_dev != top_info.st_dev || !keep(relative, entry.info)) return std::nullopt;
            if (S_ISDIR(entry.info.st_mode)) {
                UniqueFd below = open_folder_beneath(at.dir->fd(), entry.name);
                if (below.get() < 0) return std::nullopt;
                auto folder = std::make_shared<const Dir>(std::move(below), at.dir->shown_for(entry.name));
                folders.push_back(HeldStep{at.dir, entry.name, folder, relative});
                pending.push_back({folder, relative});
            } else {
                files.push_back(HeldStep{at.dir, entry.name, nullptr, relative});
            }
        }
    }
    // Depth is the number of path parts: "a/b/c" (3) comes before "a/b" (2) and "a" (1), so a
    // folder is emptied before its own turn.
    std::stable_sort(folders.begin(), folders.end(), [](const HeldStep& a, const HeldStep& b) {
        return std::distance(a.relative.begin(), a.relative.end()) > std::distance(b.relative.begin(), b.relative.end());
    });
    files.insert(files.end(), std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end()));
    return files;
}

// Stops at the first failure, with the earlier steps already done. A file already gone counts as
// removed.
bool remove_held_steps(const std::vector<HeldStep>& steps) noexcept {
    for (const HeldStep& step : steps) {
        if (step.folder) {
            if (!remove_held_name(*step.parent, step.name, *step.folder)) return false;
        } else if (const int error = step.parent->remove_file(step.name); error != 0 && error != ENOENT) {
            return false;
        }
    }
    return true;
}

bool mark_used_in(const Dir& folder, const std::string& name) noexcept {
    // Only an entry of the folder itself: never the folder, its parent or a path below.
    if (!folder.valid() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    // Null times set both access and modification time to now; a symbolic link is marked itself,
    // not its target.
    return ::utimensat(folder.fd(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<std::uint64_t> free_bytes_below(const Dir& folder) noexcept {
    struct statvfs info {};
    if (!folder.valid() || ::fstatvfs(folder.fd(), &info) != 0 || info.f_blocks == 0) return std::nullopt;
    // Widened before multiplying: 1000 blocks of 4096 give 4096000 bytes.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

std::uint64_t allocation_unit_below(const Dir& folder) noexcept {
    struct statvfs info {};
    // The default is never zero, so a caller can divide by the unit.
    if (!folder.valid() || ::fstatvfs(folder.fd(), &info) != 0 || info.f_frsize == 0) return 4096;
    return static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace quorvex
