/*
 * Spells names below a held folder as /proc/self/fd paths and closes the engine's own files there
 * to others.
 */
#include "utils/dir_reached.hpp"

#include <sys/stat.h>

#include <string>

#include "utils/dir_private.hpp"
#include "utils/file_io.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view THROUGH_PREFIX = "/proc/self/fd/";
}  // namespace

// Descriptor 7 and x.db give /proc/self/fd/7/x.db; name must be relative, since joining an
// absolute path would drop the prefix.
fs::path path_through(const Dir& folder, const fs::path& name) {
    return fs::path(std::string(THROUGH_PREFIX) + std::to_string(folder.fd())) / name;
}

bool is_path_through(std::string_view path) noexcept { return path.starts_with(THROUGH_PREFIX); }

void make_own_file_private(const Dir& folder, const fs::path& name) {
    const std::optional<struct stat> entry = folder.entry(name);
    if (!entry) return;
    if (S_ISLNK(entry->st_mode)) refuse_data_folder_link(folder.shown_for(name));
    if (S_ISREG(entry->st_mode)) make_entry_private(folder, name);
}

}  // namespace quorvex
