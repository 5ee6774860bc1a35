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
#include "files/held/unique_fd.hpp"


namespace quorvex {

namespace {
// The most folders a climb to "/" passes: a path of the system's longest length, two bytes a name.
constexpr int DEEPEST_CLIMB = 2048;
}  // namespace

int walk_up(int folder, const std::function<bool(const struct stat&)>& reached) noexcept {
    if (folder < 0) {
        errno = EBADF;
        return -1;
    }
    UniqueFd at(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; at.raw() >= 0 && depth < DEEPEST_CLIMB; ++depth) {
        struct stat info {};
        if (::fstat(at.raw(), &info) != 0) return -1;
        if (reached(info)) return 1;
        // ".." is what leaves a folder, so it is looked up here and nowhere beneath; each folder
        // is opened for its status alone.
        UniqueFd up(::openat(at.raw(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (up.raw() < 0 || ::fstat(up.raw(), &above) != 0) return -1;
        if (above.st_dev == info.st_dev && above.st_ino == info.st_ino) return 0;  // "/"
        at = std::move(up);
    }
    // Deeper than any path the system takes: a loop of bind mounts ends here.
    return at.raw() < 0 ? -1 : 0;
}

bool climbs_to(int folder, const std::function<bool(const struct stat&)>& reached) noexcept {
    return walk_up(folder, reached) == 1;
}

}  // namespace quorvex
