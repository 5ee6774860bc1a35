#include "utils/dir_chosen.hpp"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "utils/dir.hpp"
#include "utils/dir_named.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/folder_beneath.hpp"
#include "utils/path_tools.hpp"

namespace quorvex {

namespace fs = std::filesystem;

Bytes read_chosen_file(const fs::path& path, std::uint64_t max_bytes) {
    return ChosenFiles().read(path, max_bytes).bytes;
}

ChosenFiles::File ChosenFiles::read(const fs::path& path, std::uint64_t max_bytes) {
    refuse_nul_in_path(path.native());
    std::error_code code;
    const fs::path whole = fs::absolute(path, code).lexically_normal();
    if (code) throw_os_error(code.value(), path.string());
    // Where the path leads as the user's links lead it. One that leads nowhere, or only through a
    // link the kernel makes (/proc/self/fd/...), has no folder to hold: it is opened as named,
    // without waiting, and judged as it is.
    const std::optional<fs::path> real = named_real_path(whole);
    if (!real) return {read_regular_file(path, max_bytes), whole};
    fs::path place = *real;
    if (place.filename().empty()) place = place.parent_path();
    UniqueFd fd(-1);
    if (!place.has_relative_path()) {
        // The root itself: a folder, refused as one.
        fd = open_resolved_folder(place);
    } else {
        // Only the file is opened from its folder: entering the folder is all it takes.
        const fs::path parent = place.parent_path();
        auto held = folders_.find(parent);
        if (held == folders_.end()) {
            UniqueFd folder = open_resolved_folder(parent, O_PATH);
            if (folder.get() < 0) throw_os_error(errno, path.string());
            held = folders_.emplace(parent, std::move(folder)).first;
            pause_at_injected_step("QUORVEX_PAUSE_READ", parent);
        }
        fd = open_beneath(held->second.get(), place.filename(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    }
    if (fd.get() < 0) throw_os_error(errno, path.string());
    return {read_whole(regular_within_cap(std::move(fd), path, max_bytes), max_bytes, path), place};
}

}  // namespace quorvex
