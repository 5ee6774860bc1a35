#include "files/named/named_paths.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_paths.hpp"


namespace quorvex {

namespace fs = std::filesystem;

Dir open_resolved(const fs::path& path) {
    UniqueFd fd = open_resolved_folder(path);
    if (fd.raw() < 0) throw_os_error(errno, path.string());
    return Dir(std::move(fd), path);
}

UniqueFd open_resolved_folder(const std::filesystem::path& path, int last_flags) noexcept {
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos) {
        errno = EINVAL;
        return UniqueFd(-1);
    }
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : path.relative_path()) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            errno = EPERM;
            return UniqueFd(-1);
        }
        parts.push_back(std::move(name));
    }
    // The folders on the way are opened for their place alone: one that may be entered but not
    // listed is passed as the system passes it.
    UniqueFd at(::open("/", (parts.empty() ? last_flags : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; i < parts.size() && at.raw() >= 0; ++i) {
        const int flags = i + 1 == parts.size() ? last_flags : O_PATH;
        at = UniqueFd(::openat(at.raw(), parts[i].c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at;
}

UniqueFd open_resolved_folder(const std::filesystem::path& path) noexcept { return open_resolved_folder(path, O_RDONLY); }

UniqueFd open_folder_following_links(const std::filesystem::path& root) noexcept {
    if (root.native().find('\0') != std::string::npos) {
        errno = EINVAL;
        return UniqueFd(-1);
    }
    // As the user chose it: a link on the way to it, or at its own name, is the user's way there.
    return UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace quorvex
