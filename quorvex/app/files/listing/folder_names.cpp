/*
 * Reads a folder's entries with the raw getdents64 call, so no second descriptor or DIR stream is
 * needed. names_listed wraps list_names_through for callers whose own descriptor must keep its
 * position.
 */
#include "files/listing/folder_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace quorvex {

bool list_names_through(int dir, std::vector<std::string>& names) noexcept {
    // The position belongs to the open folder, so an earlier listing may have left it at the end.
    if (::lseek(dir, 0, SEEK_SET) != 0) return false;
    alignas(struct dirent64) char buffer[8192];
    while (true) {
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            // Out of memory the listing is not whole.
            try {
                if (name != "." && name != "..") names.emplace_back(name);
            } catch (...) {
                return false;
            }
            // Records vary in length with their names; d_reclen leads to the next one.
            at += entry->d_reclen;
        }
    }
}

std::optional<std::vector<std::string>> names_listed(int dir) {
    // Opening "." gives a separate position; dup would share the one behind `dir`.
    const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return std::nullopt;
    std::vector<std::string> names;
    const bool whole = list_names_through(copy, names);
    ::close(copy);
    if (!whole) return std::nullopt;
    return names;
}

}  // namespace quorvex
