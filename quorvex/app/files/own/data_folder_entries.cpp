/*
 * Opens, reads and tightens single files below the held data folder, and holds the ownership test
 * they are judged by. Reading goes through open_private_entry, which judges the descriptor it
 * opened and not the name, so a file swapped in afterwards changes nothing. Links and entries that
 * are not the user's alone end in a FileRefusal; other failed opens keep the system's error
 * number.
 */
#include "files/own/data_folder_entries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/own/private_modes.hpp"

namespace quorvex {

namespace fs = std::filesystem;

UniqueFd open_private_entry(const Dir& folder, const fs::path& relative, std::uint64_t max_bytes) {
    const fs::path shown = folder.shown_for(relative);
    const std::string quoted = "'" + shown.filename().string() + "'";
    UniqueFd fd = folder.open(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd.raw() < 0) {
        // Saved at once, because the entry lookup below may overwrite errno.
        const int error = errno;
        const std::optional<struct stat> entry = folder.entry(relative);
        // ELOOP alone does not tell which name was the link, so the last entry is looked at too; a
        // link further up the way is reported as the plain system error.
        if (error == ELOOP && entry && S_ISLNK(entry->st_mode))
            throw FileRefusal(FileRefusal::Reason::NotRegular,
                              quoted + " in Plexa Studio's data folder is a link. Plexa Studio opens only its own "
                                       "files there: remove the link and try again.");
        throw_os_error(error, shown.string());
    }
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, shown.string());
    // Only regular files are judged for owner and link count here; other kinds go on to
    // regular_within_cap.
    if (S_ISREG(info.st_mode))
        if (std::string reason = foreign_entry_reason(info); !reason.empty())
            throw FileRefusal(FileRefusal::Reason::NotRegular,
                              quoted + " in Plexa Studio's data folder " + reason +
                                  ". Plexa Studio uses only its own files there: move it away and try again.");
    return regular_within_cap(std::move(fd), shown, max_bytes);
}

std::string read_private_entry_text(const Dir& folder, const fs::path& relative, std::uint64_t max_bytes) {
    const Bytes bytes = read_whole(open_private_entry(folder, relative, max_bytes), max_bytes, folder.shown_for(relative));
    return std::string(bytes.begin(), bytes.end());
}

void make_own_file_private(const Dir& folder, const fs::path& name) {
    const std::optional<struct stat> entry = folder.entry(name);
    if (!entry) return;
    if (S_ISLNK(entry->st_mode)) refuse_data_folder_link(folder.shown_for(name));
    // Anything but a regular file, such as a folder or a pipe, is left as it is without a fault.
    if (S_ISREG(entry->st_mode)) make_entry_private(folder, name);
}

void refuse_data_folder_link(const fs::path& path) {
    throw FileRefusal(FileRefusal::Reason::NotRegular,
                      quoted_file_name(path) +
                          " in Plexa Studio's data folder is a link. Plexa Studio opens only its own files there: "
                          "remove the link and try again.");
}

std::string foreign_entry_reason(const struct stat& info) {
    if (info.st_uid != ::geteuid()) return "belongs to another account";
    // Folders are exempt because their link count commonly exceeds 1 through "." and their
    // subfolders.
    if (!S_ISDIR(info.st_mode) && info.st_nlink > 1) return "has a second name (a hard link)";
    return {};
}

}  // namespace quorvex
