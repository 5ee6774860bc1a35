#include "files/sweep/dir_sweep.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/dir.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/later_closes.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/held/unique_fd.hpp"
#include "files/log/json_logging.hpp"
#include "files/named/named_paths.hpp"
#include "files/whole/whole_file.hpp"
#include "files/writes/no_replace_rename.hpp"
#include "utils/faults.hpp"

#include <new>

// The checks a sweep makes before it touches anything, the engine's marker key, and the removals.


namespace quorvex {

fs::path untrusted_name(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    const std::size_t size = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return path.parent_path() / (path.filename().string() + ".untrusted-" + std::string(stamp, size));
}

Dir folder_or_user_link(const Dir& folder, const std::string& name, std::optional<Dir> kept, mode_t mode) {
    const fs::path shown = folder.shown_for(name);
    const std::optional<struct stat> standing = folder.entry(name);
    if (!standing) {
        try {
            return folder.make_folder(name, mode);
        } catch (const FileError& fault) {
            if (fault.error_number() != EEXIST) throw;
        }
    } else if (!S_ISLNK(standing->st_mode)) {
        return folder.folder(name);
    }
    // The folder the user's link led to when the engine started, held since then (the start judged
    // the link and where it leads): a folder put at its place later is never reached.
    const std::optional<struct stat> link = folder.entry(name);
    if (!link || !S_ISLNK(link->st_mode)) return folder.folder(name);
    // A kept folder that is the plain one beneath (no link stood at the start) is no way through.
    if (!kept) throw_os_error(ELOOP, shown.string());
    Dir held = std::move(*kept);
    struct stat info {};
    if (::fstat(held.fd(), &info) != 0) throw_os_error(errno, shown.string());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) throw_os_error(EACCES, shown.string());
    return held;
}

std::optional<fs::path> set_aside_untrusted_in(const Dir& folder, const std::string& name) noexcept {
    try {
        const std::string first = untrusted_name(fs::path(name)).filename().string();
        for (int number = 1; number < 100; ++number) {
            const std::string aside = number == 1 ? first : first + "-" + std::to_string(number);
            const int error = rename_no_replace(folder, name, folder, aside);
            if (error == 0) return folder.shown_for(aside);
            if (error != EEXIST) return std::nullopt;
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool own_single_file(const struct stat& info) noexcept {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

bool remove_judged_file(const Dir& folder, const fs::path& relative, const struct stat& judged) noexcept {
    const std::optional<struct stat> now = folder.entry(relative);
    if (!now || now->st_dev != judged.st_dev || now->st_ino != judged.st_ino || !own_single_file(*now)) return false;
    return folder.remove_file(relative) == 0;
}

bool remove_empty_folder_tree(const Dir& parent, const std::string& name) noexcept {
    try {
        const std::optional<Dir> dir = parent.folder_if_there(name);
        if (!dir) return !parent.entry(name);
        for (const HeldEntry& entry : dir->list())
            if (S_ISDIR(entry.info.st_mode) && entry.info.st_uid == ::geteuid()) (void)remove_empty_folder_tree(*dir, entry.name);
        return parent.remove_empty_folder(name, *dir);
    } catch (...) {
        return false;
    }
}

namespace fs = std::filesystem;

namespace {

bool same_held_entry(const struct stat& a, const JudgedTree::File& b) noexcept { return a.st_dev == b.dev && a.st_ino == b.ino; }

}  // namespace

std::optional<JudgedTree> walk_held_folder(
    const Dir& top, const std::function<bool(const fs::path& relative, const struct stat& info)>& keep,
    const fs::path& skip) {
    JudgedTree tree;
    struct stat top_info {};
    try {
        if (::fstat(top.fd(), &top_info) != 0) return std::nullopt;
        tree.folders.push_back(JudgedTree::Folder{top.copy(), 0, {}, {}});
    } catch (const std::exception&) {
        return std::nullopt;  // not even the top can be held again: nothing is proven
    }
    // Folders are appended as they are found, so each comes after the one it stands in. Each was
    // opened for this walk alone, so it is listed through its own descriptor.
    for (std::size_t at = 0; at < tree.folders.size(); ++at) {
        const std::optional<std::vector<HeldEntry>> entries = list_own_folder(tree.folders[at].dir.fd());
        if (!entries) return std::nullopt;
        for (const HeldEntry& entry : *entries) {
            const fs::path relative = tree.folders[at].relative / entry.name;
            if (!skip.empty() && relative == skip) continue;
            // A mount put inside (a user's folder or file bound there) is never entered nor judged.
            if (entry.info.st_dev != top_info.st_dev || !keep(relative, entry.info)) return std::nullopt;
            if (S_ISDIR(entry.info.st_mode)) {
                UniqueFd below = open_folder_beneath(tree.folders[at].dir.fd(), entry.name);
                if (below.raw() < 0) return std::nullopt;
                Dir held(std::move(below), tree.folders[at].dir.shown_for(entry.name));
                tree.folders.push_back(JudgedTree::Folder{std::move(held), at, entry.name, relative});
            } else {
                tree.files.push_back(JudgedTree::File{at, entry.name, relative, entry.info.st_dev, entry.info.st_ino});
            }
        }
    }
    return tree;
}

std::optional<JudgedTree> judge_owned_tree(const Dir& top, const std::function<bool(const fs::path&, bool)>& written,
                                           const fs::path& skip) {
    return walk_held_folder(
        top,
        [&](const fs::path& relative, const struct stat& info) {
            if (!owned_here(top, info)) return false;
            if (S_ISDIR(info.st_mode)) return written(relative, true);
            return S_ISREG(info.st_mode) && info.st_nlink == 1 && written(relative, false);
        },
        skip);
}

namespace {

// Stops a sweep whose drive went away under it, telling it so: everything not yet removed stays,
// and the fault (a drive-gone error number, naming the folder) ends the sweep of that drive.
[[noreturn]] void sweep_stopped_by_drive_gone(const JudgedTree& tree, const fs::path& at, int error) {
    const fs::path top = tree.folders.empty() ? fs::path() : tree.folders.front().dir.shown();
    log_event(get_logger(std::string(LOGGER_NAME) + ".sweep"), "sweep_drive_gone",
              Json::object({{"path", top.string()}, {"at", at.generic_string()},
                            {"why", "its drive went away (it may have been pulled out): everything left stays"}}));
    throw_os_error(error, top.string());
}

// The drive-gone number of an act that failed with `error` in the held folder `folder`: the error
// itself when it says so, else the drive's own answer when it gives none (a FUSE driver gone), else,
// for a name found missing (`missing`), ENODEV when the folder itself is gone with its drive or
// mount (no name leads to it any more); 0 when the drive is there and the folder on it.
int drive_gone_number(const Dir& folder, int error, bool missing) noexcept {
    if (is_drive_gone_number(error)) return error;
    if (!drive_answers(folder)) return is_drive_gone_number(errno) ? errno : ENOTCONN;
    if (missing && !current_place(folder)) return ENODEV;
    return 0;
}

// remove_judged_tree's removal: where and why it stopped, a drive gone among them (told by its
// number in `gone`), the computer out of memory (told in `no_memory`); nothing is thrown.
TreeRemoval remove_judged(const JudgedTree& tree, const std::function<void(const fs::path&)>& after_file,
                          const std::function<FileVerdict(const fs::path&)>& still_ours, int& gone,
                          bool& no_memory) noexcept {
    const auto stopped = [](RemovalStop why, const fs::path& relative) { return TreeRemoval{why, relative}; };
    const auto drive_gone = [&](const fs::path& relative, int error) {
        gone = error;
        return stopped(RemovalStop::DriveGone, relative);
    };
    fs::path at;
    try {
        // A FUSE drive frees a removed file's blocks only at its last close (hold_blocks_of holds
        // none there, hold_pages_of only the system's pages): the tree, never crossing a mount, is
        // asked once, not a file at a time.
        const bool holds_blocks = tree.folders.empty() || !on_fuse_drive(tree.folders.front().dir);
        for (const JudgedTree::File& file : tree.files) {
            at = file.relative;
            const Dir& held = tree.folders[file.folder].dir;
            const int dir = held.fd();
            struct stat now {};
            if (::fstatat(dir, file.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
                const int error = errno;
                if (const int drive = drive_gone_number(held, error, error == ENOENT)) return drive_gone(file.relative, drive);
                if (error == ENOENT) continue;  // gone meanwhile: nothing of it is left to remove
                return stopped(RemovalStop::Unreadable, file.relative);
            }
            // Another entry put at the name since is not the one judged: the file was saved over.
            if (!same_held_entry(now, file)) return stopped(RemovalStop::SavedOver, file.relative);
            if (still_ours) {
                FileVerdict verdict = FileVerdict::Unreadable;
                try {
                    verdict = still_ours(file.relative);
                } catch (const std::bad_alloc&) {
                    throw;  // the computer's want, not the file's
                } catch (const std::exception& fault) {
                    // A verdict that could not read the file because its drive went is no change of it.
                    if (const int drive = drive_gone_number(held, os_error_number(fault), false))
                        return drive_gone(file.relative, drive);
                } catch (...) {
                    // Any other fault of the verdict: nothing proves the file ours.
                }
                if (verdict == FileVerdict::SavedOver) return stopped(RemovalStop::SavedOver, file.relative);
                if (verdict == FileVerdict::Unreadable) return stopped(RemovalStop::Unreadable, file.relative);
            }
            UniqueFd blocks = holds_blocks ? hold_blocks_of(dir, file.name.c_str()) : hold_pages_of(dir, file.name.c_str(), now);
            if (::unlinkat(dir, file.name.c_str(), 0) != 0 && errno != ENOENT) {
                if (const int drive = drive_gone_number(held, errno, false)) return drive_gone(file.relative, drive);
                return stopped(RemovalStop::NotDeleted, file.relative);
            }
            close_later(std::move(blocks));
            if (after_file) after_file(file.relative);
        }
        // Each folder stands after the one it is in: backwards, the deepest go first.
        for (std::size_t next = tree.folders.size(); next-- > 1;) {
            const JudgedTree::Folder& folder = tree.folders[next];
            at = folder.relative;
            const Dir& parent = tree.folders[folder.parent].dir;
            if (parent.remove_empty_folder(folder.name, folder.dir)) continue;
            if (const int drive = drive_gone_number(parent, 0, true)) return drive_gone(folder.relative, drive);
            return stopped(RemovalStop::NotDeleted, folder.relative);
        }
        return {};
    } catch (const std::bad_alloc&) {
        no_memory = true;
        return stopped(RemovalStop::NotDeleted, at);
    } catch (...) {
        return stopped(RemovalStop::NotDeleted, at);
    }
}

}  // namespace

TreeRemoval remove_judged_tree(const JudgedTree& tree, const std::function<void(const fs::path&)>& after_file,
                               const std::function<FileVerdict(const fs::path&)>& still_ours) {
    int gone = 0;
    bool no_memory = false;
    TreeRemoval removed = remove_judged(tree, after_file, still_ours, gone, no_memory);
    if (gone != 0) sweep_stopped_by_drive_gone(tree, removed.at, gone);
    // Told as the computer's want (what was left stays), never as something the drive refused.
    if (no_memory) throw std::bad_alloc();
    return removed;
}

int rename_held_folder(const Dir& parent, const std::string& from, const Dir& to_parent, const std::string& to,
                       const Dir& folder, TakenFolderName* taken) noexcept {
    if (from.empty() || from.find('/') != std::string::npos || to.empty() || to.find('/') != std::string::npos)
        return EINVAL;
    pause_at_injected_step("QUORVEX_PAUSE_RENAME", parent.shown_for(from));
    if (!names_held_folder(parent, from, folder)) return ESTALE;
    const bool onto_taken = taken && taken->is_for(to_parent, to);
    if (const int error = onto_taken ? taken->rename_onto(parent.fd(), from.c_str()) : rename_no_replace(parent, from, to_parent, to);
        error != 0)
        return error;
    // Whatever was put at `from` before the rename has moved with it: only the folder held may
    // stand under the new name.
    if (names_held_folder(to_parent, to, folder)) return 0;
    (void)rename_no_replace(to_parent, to, parent, from);
    return ESTALE;
}

std::optional<fs::path> current_place(const Dir& dir) noexcept {
    try {
        fs::path now(real_place(dir.fd()));
        if (!now.is_absolute() || now.native().ends_with(" (deleted)")) return std::nullopt;
        // A folder of a drive unmounted lazily (or pulled out) is named from the drive's own top,
        // a path that leads elsewhere now or nowhere: the place counts only while it leads here.
        const std::optional<struct stat> held = dir.entry(".");
        const std::optional<struct stat> there = open_resolved(now).entry(".");
        if (!held || !there || there->st_dev != held->st_dev || there->st_ino != held->st_ino) return std::nullopt;
        return now;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorvex
