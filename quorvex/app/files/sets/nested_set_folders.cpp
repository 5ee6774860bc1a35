#include "files/sets/nested_set_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <utility>

#include "utils/faults.hpp"
#include "files/beneath/way_up.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace {

// The folder `name` below `top`, held; invalid when it cannot be opened (none of its own fault).
UniqueFd opened_below(const Dir& top, const std::filesystem::path& name) {
    UniqueFd fd = top.open(name, O_RDONLY | O_DIRECTORY);
    if (!fd.valid() && is_out_of_open_files(errno)) throw_os_error(errno, top.shown_for(name).string());
    return fd;
}

}  // namespace

std::vector<std::optional<std::size_t>> innermost_holders(const Dir& top, const std::vector<std::filesystem::path>& names) {
    std::vector<std::optional<std::size_t>> holders(names.size());
    std::map<FolderIdentity, std::size_t> by_identity;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const UniqueFd fd = opened_below(top, names[i]);
        struct stat info {};
        if (fd.valid() && ::fstat(fd.raw(), &info) == 0) by_identity.try_emplace(folder_identity(info), i);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const UniqueFd fd = opened_below(top, names[i]);
        if (!fd.valid()) continue;
        bool itself = true;
        (void)walk_up(fd.raw(), [&](const struct stat& info) {
            if (std::exchange(itself, false)) return false;  // the folder's own status comes first
            const auto found = by_identity.find(folder_identity(info));
            if (found == by_identity.end() || found->second == i) return false;
            holders[i] = found->second;
            return true;
        });
    }
    return holders;
}

}  // namespace quorvex
