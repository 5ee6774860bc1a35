#include "files/held/unique_fd.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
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

#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release_raw();
    }
    return *this;
}

}  // namespace quorvex
