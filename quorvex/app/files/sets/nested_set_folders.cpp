#include "files/sets/nested_set_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "utils/faults.hpp"
#include "files/beneath/way_up.hpp"
#include "files/folder/held_acts.hpp"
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
    const std::optional<struct stat> held = held_status(top);
    if (!held) return holders;
    const FolderIdentity top_identity = folder_identity(*held);
    // Each folder opened once: the same descriptor is known by its identity and walked up from.
    std::vector<UniqueFd> opened;
    opened.reserve(names.size());
    std::map<FolderIdentity, std::size_t> by_identity;
    for (std::size_t i = 0; i < names.size(); ++i) {
        opened.push_back(opened_below(top, names[i]));
        if (const std::optional<struct stat> info = opened.back().valid() ? held_status(opened.back()) : std::nullopt)
            by_identity.try_emplace(folder_identity(*info), i);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!opened[i].valid()) continue;
        bool itself = true;
        // Every folder was opened beneath `top`: nothing above it can hold one, so the walk ends there.
        (void)walk_up(opened[i].raw(), [&](const struct stat& info) {
            const FolderIdentity identity = folder_identity(info);
            if (std::exchange(itself, false)) return identity == top_identity;  // the folder's own status comes first
            const auto found = by_identity.find(identity);
            if (found != by_identity.end() && found->second != i) holders[i] = found->second;
            return holders[i].has_value() || identity == top_identity;
        });
    }
    return holders;
}

}  // namespace quorvex
