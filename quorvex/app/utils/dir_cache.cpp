#include "utils/dir_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvex {

bool mark_used_in(const Dir& folder, const std::string& name) noexcept {
    // Only an entry of the folder itself: never the folder, its parent or a path below.
    if (!folder.valid() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    return ::utimensat(folder.fd(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace quorvex
