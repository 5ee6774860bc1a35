/*
 * Links first and writes a copy only when the link's error number means the drive lacks links; any
 * other error is thrown.
 */
#include "files/whole/second_names.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/whole/whole_file.hpp"
#include "files/drive/drive_lacks.hpp"
#include "files/drive/lacked_features.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// Keeps a name inside the held folder: "a/b" or ".." would make linkat walk a path.
bool one_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

int second_name_at(int dir, const char* from, const char* name) noexcept {
    // The error linkat itself gives where hard links are unsupported, so callers handle both
    // alike.
    if (lacking() & LACKS_LINKS) return EPERM;
    // Flag 0 links a symbolic link itself, not its target.
    return ::linkat(dir, from, dir, name, 0) == 0 ? 0 : errno;
}

void second_name_or_copy(const Dir& dir, const std::string& from, const std::string& to,
                         const std::function<ByteView()>& bytes) {
    if (!one_name(from) || !one_name(to)) throw_os_error(EINVAL, dir.shown_for(to).string());
    const int error = second_name_at(dir.fd(), from.c_str(), to.c_str());
    if (error == 0) return;
    // Past here `bytes` runs, so a successful link never calls it.
    if (!lacks_feature(error)) throw_os_error(error, dir.shown_for(to).string());
    // A drive without hard links: the same bytes, whole under the name.
    write_whole(dir, to, bytes());
}

}  // namespace quorvex
