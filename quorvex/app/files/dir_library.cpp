/*
 * Makes, opens, renames and removes entries relative to a folder descriptor that is already held,
 * so the folder's own path is not walked again. A name is looked up first and acted on afterwards,
 * with a second look where it may have changed in between. The noexcept functions turn a failure
 * into false or an empty result, while folder_or_user_link throws.
 */
#include "files/dir_library.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/dir_sweep.hpp"
#include "utils/faults.hpp"
#include "files/owned_files.hpp"

namespace quorvex {

namespace fs = std::filesystem;

Dir folder_or_user_link(const Dir& folder, const std::string& name, std::optional<Dir> kept, mode_t mode) {
    const fs::path shown = folder.shown_for(name);
    const std::optional<struct stat> standing = folder.entry(name);
    if (!standing) {
        try {
            return folder.make_folder(name, mode);
        } catch (const FileError& fault) {
            // EEXIST means an entry appeared after the first look; it is judged by the second look
            // below.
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
        // The first try has no number, the next end in "-2" up to "-99". Only a taken name moves
        // on to the next one; other errors end the search, since a new number would not cure them.
        for (int number = 1; number < 100; ++number) {
            const std::string aside = number == 1 ? first : first + "-" + std::to_string(number);
            const int error = folder.rename_no_replace(name, folder, aside);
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
    // The second look ties the removal to the judged inode, so a file renamed into this place
    // since then stays.
    if (!now || now->st_dev != judged.st_dev || now->st_ino != judged.st_ino || !own_single_file(*now)) return false;
    return folder.remove_file(relative) == 0;
}

bool remove_empty_folders_in(const Dir& parent, const std::string& name) noexcept {
    try {
        const std::optional<Dir> dir = parent.folder_if_there(name);
        if (!dir) return !parent.entry(name);
        // Results from subfolders are dropped on purpose: one that stays must not keep its
        // siblings from being swept.
        for (const HeldEntry& entry : dir->list())
            if (S_ISDIR(entry.info.st_mode) && entry.info.st_uid == ::geteuid()) (void)remove_empty_folders_in(*dir, entry.name);
        return remove_held_name(parent, name, *dir);
    } catch (...) {
        return false;
    }
}

}  // namespace quorvex
