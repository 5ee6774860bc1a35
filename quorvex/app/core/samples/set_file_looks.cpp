#include "core/samples/set_file_looks.hpp"

#include <limits>

#include "parsers/set_files.hpp"

namespace quorvex {

std::optional<struct stat> set_file_status(const std::filesystem::path& path) noexcept {
    try {
        const UniqueFd fd = open_within_set_folders(path, std::numeric_limits<std::uint64_t>::max());
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorvex
