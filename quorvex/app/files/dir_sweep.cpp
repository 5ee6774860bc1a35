/*
 * Judges a folder tree, removes it, and renames or removes single folders, working from open
 * descriptors instead of paths. `judge_owned_tree` lists the folders breadth first and keeps each
 * one open in a `JudgedTree`; `remove_judged_tree` later follows that record, files first, then
 * folders in reverse. Between the two, device and inode numbers tell whether a name still leads to
 * what was judged. The `noexcept` functions report trouble by their result: false, none or an
 * error number.
 */
#include "files/dir_sweep.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "files/file_fallbacks.hpp"
#include "files/file_io.hpp"
#include "files/folder_beneath.hpp"
#include "files/owned_files.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// An inode number is unique only within its device, so both must match; while a folder is held
// open, its number is not given to another.
bool same_held_entry(const struct stat& a, const struct stat& b) noexcept { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<JudgedTree> judge_owned_tree(const Dir& top, const std::function<bool(const fs::path&, bool)>& written,
                                           const fs::path& skip) {
    JudgedTree tree;
    try {
        tree.folders.push_back(JudgedTree::Folder{top.copy(), 0, {}, {}});
    } catch (const std::exception&) {
        return std::nullopt;  // not even the top can be held again: nothing is proven
    }
    // Folders are appended as they are found, so each comes after the one it stands in.
    for (std::size_t at = 0; at < tree.folders.size(); ++at) {
        const std::optional<std::vector<HeldEntry>> entries = list_held_folder(tree.folders[at].dir.fd());
        if (!entries) return std::nullopt;
        for (const HeldEntry& entry : *entries) {
            const fs::path relative = tree.folders[at].relative / entry.name;
            // A skipped entry is neither entered nor recorded. One below a subfolder keeps that
            // folder from being empty, so `remove_judged_tree` gives false while it stands there:
            // with "a/b" skipped, "a" cannot go.
            if (!skip.empty() && relative == skip) continue;
            const bool ours = owned_here(entry.info);
            if (ours && S_ISDIR(entry.info.st_mode)) {
                if (!written(relative, true)) return std::nullopt;
                // Never a link, nor a folder of another mount (a user's folder bind-mounted in).
                UniqueFd below = open_folder_beneath(tree.folders[at].dir.fd(), entry.name);
                if (below.get() < 0) return std::nullopt;
                // Built before the push, since `push_back` may move the vector; for the same
                // reason `folders[at]` is indexed anew and no reference to it is kept.
                Dir held(std::move(below), tree.folders[at].dir.shown_for(entry.name));
                tree.folders.push_back(JudgedTree::Folder{std::move(held), at, entry.name, relative});
            } else if (ours && S_ISREG(entry.info.st_mode) && entry.info.st_nlink == 1 && written(relative, false)) {
                tree.files.push_back(JudgedTree::File{at, entry.name, relative, entry.info.st_dev, entry.info.st_ino});
            } else {
                return std::nullopt;
            }
        }
    }
    return tree;
}

bool remove_judged_tree(const JudgedTree& tree, const std::function<void(const fs::path&)>& after_file) noexcept {
    try {
        for (const JudgedTree::File& file : tree.files) {
            const int dir = tree.folders[file.folder].dir.fd();
            struct stat now {};
            if (::fstatat(dir, file.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                return false;
            }
            // Another file put at the name since is not the one judged.
            if (now.st_dev != file.dev || now.st_ino != file.ino) return false;
            // Linux frees an unlinked file's blocks once its last descriptor closes, so the
            // descriptor is taken before the unlink and handed on after it.
            UniqueFd blocks = hold_blocks_of(dir, file.name.c_str());
            if (::unlinkat(dir, file.name.c_str(), 0) != 0 && errno != ENOENT) return false;
            close_later(std::move(blocks));
            if (after_file) after_file(file.relative);
        }
        // Children were appended after their parents, so going backwards takes each folder after
        // those inside it. Of three folders it takes index 2, then 1; index 0, the top, stays.
        for (std::size_t at = tree.folders.size(); at-- > 1;) {
            const JudgedTree::Folder& folder = tree.folders[at];
            if (!remove_held_name(tree.folders[folder.parent].dir, folder.name, folder.dir)) return false;
        }
        return true;
    } catch (...) {
        // An `after_file` that throws ends here too; the files removed before it stay removed.
        return false;
    }
}

bool names_held_folder(const Dir& parent, const std::string& name, const Dir& folder) noexcept {
    struct stat held {};
    const std::optional<struct stat> named = parent.entry(name);
    return named && S_ISDIR(named->st_mode) && ::fstat(folder.fd(), &held) == 0 && same_held_entry(held, *named);
}

bool remove_held_name(const Dir& parent, const std::string& name, const Dir& folder) noexcept {
    if (name.empty() || name.find('/') != std::string::npos || !names_held_folder(parent, name, folder)) return false;
    return ::unlinkat(parent.fd(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool remove_held_folder(const Dir& parent, const std::string& name, const Dir& folder) noexcept {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    return remove_opened_folder(parent.fd(), name, folder.fd());
}

int rename_held_folder(const Dir& parent, const std::string& from, const Dir& to_parent, const std::string& to,
                       const Dir& folder) noexcept {
    if (from.empty() || from.find('/') != std::string::npos || to.empty() || to.find('/') != std::string::npos)
        return EINVAL;
    // The pause comes before the first check, so a folder swapped during it gives ESTALE with
    // nothing renamed.
    pause_at_injected_step("QUORVEX_PAUSE_RENAME", parent.shown_for(from));
    if (!names_held_folder(parent, from, folder)) return ESTALE;
    if (const int error = parent.rename_no_replace(from, to_parent, to); error != 0) return error;
    // Whatever was put at `from` before the rename has moved with it: only the folder held may
    // stand under the new name.
    if (names_held_folder(to_parent, to, folder)) return 0;
    (void)to_parent.rename_no_replace(to, parent, from);
    return ESTALE;
}

bool marker_in_holds(const Dir& folder, const std::string& name, std::string_view bound) noexcept {
    // Without O_NOCTTY, a terminal standing at the name could become the process's controlling
    // one.
    const UniqueFd fd = folder.open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    return fd.get() >= 0 && marker_fd_holds(fd.get(), bound);
}

std::optional<fs::path> current_place(const Dir& dir) noexcept {
    try {
        fs::path now(real_place(dir.fd()));
        // Linux adds " (deleted)" to the path of a removed folder; a standing folder whose own
        // name ends that way gives none as well.
        if (!now.is_absolute() || now.native().ends_with(" (deleted)")) return std::nullopt;
        return now;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorvex
