#include "files/beneath/way_up.hpp"

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <optional>
#include <vector>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <stdio.h>
#include <system_error>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#include "files/drive/mount_table.hpp"
#include "files/held/unique_fd.hpp"


namespace quorvex {

namespace {
// The most folders a climb to "/" passes: a path of the system's longest length, two bytes a name.
constexpr int DEEPEST_CLIMB = 2048;
}  // namespace

int walk_up_held(int folder, const std::function<bool(int, const struct stat&)>& reached) noexcept {
    if (folder < 0) {
        errno = EBADF;
        return -1;
    }
    UniqueFd at(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; at.raw() >= 0 && depth < DEEPEST_CLIMB; ++depth) {
        struct stat info {};
        if (::fstat(at.raw(), &info) != 0) return -1;
        if (reached(at.raw(), info)) return 1;
        // ".." is what leaves a folder, so it is looked up here and nowhere beneath; each folder
        // is opened for its place alone.
        UniqueFd up(::openat(at.raw(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (up.raw() < 0 || ::fstat(up.raw(), &above) != 0) return -1;
        if (above.st_dev == info.st_dev && above.st_ino == info.st_ino) return 0;  // "/"
        at = std::move(up);
    }
    // Deeper than any path the system takes: a loop of bind mounts ends here.
    return at.raw() < 0 ? -1 : 0;
}

int walk_up(int folder, const std::function<bool(const struct stat&)>& reached) noexcept {
    return walk_up_held(folder, [&](int, const struct stat& info) { return reached(info); });
}

bool climbs_to(int folder, const std::function<bool(const struct stat&)>& reached) noexcept {
    return walk_up(folder, reached) == 1;
}

namespace {

// The mount `fd` lies on, by the number the kernel gives it; 0 when it does not say.
std::uint64_t mount_of(int fd) noexcept {
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &info) != 0) return 0;
    return (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;
}

}  // namespace

std::vector<UniqueFd> mounted_from(int folder) noexcept {
    std::vector<UniqueFd> out;
    try {
        struct stat info {};
        if (::fstat(folder, &info) != 0) return out;
        // A mount's root is where ".." leaves its mount.
        UniqueFd up(::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::uint64_t mount = mount_of(folder);
        if (up.raw() < 0 || mount == 0 || mount_of(up.raw()) == mount) return out;
        const std::vector<MountLine> lines = mount_lines();
        const auto bound = std::find_if(lines.begin(), lines.end(), [&](const MountLine& line) { return line.id == mount; });
        if (bound == lines.end() || bound->root == "/") return out;
        for (const MountLine& other : lines) {
            if (other.id == mount || other.device != bound->device) continue;
            const std::string& root = other.root;
            const bool shows = root == "/" || bound->root == root ||
                               (bound->root.starts_with(root) && bound->root[root.size()] == '/');
            if (!shows) continue;
            const std::string rest = root == "/" ? bound->root : bound->root.substr(root.size());
            const std::string place = other.point == "/" ? rest : other.point + rest;
            UniqueFd there(::open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct stat seen {};
            if (there.raw() < 0 || ::fstat(there.raw(), &seen) != 0) continue;
            if (seen.st_dev == info.st_dev && seen.st_ino == info.st_ino) out.push_back(std::move(there));
        }
    } catch (...) {
        out.clear();  // out of memory: the way through ".." alone
    }
    return out;
}

}  // namespace quorvex
