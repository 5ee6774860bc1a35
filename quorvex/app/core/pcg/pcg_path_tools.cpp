#include "core/pcg/pcg_path_tools.hpp"

#include <system_error>

#include "utils/faults.hpp"
#include "utils/hashing.hpp"
#include "utils/path_tools.hpp"

namespace quorvex {
namespace {

// Absolute, links followed, "." and ".." folded; a missing tail is resolved as far as it goes.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path out = weakly_resolved(path, error);
    if (error) throw_os_error(error, path.string());
    return out;
}

std::uintmax_t size_of(const std::filesystem::path& path) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw_os_error(error, path.string());
    return size;
}

}  // namespace

bool same_pcg_file(const std::filesystem::path& left, const std::filesystem::path& right) {
    const std::filesystem::path a = resolved(left);
    const std::filesystem::path b = resolved(right);
    if (a == b) return true;
    if (!path_exists(a) || !path_exists(b)) return false;
    if (size_of(a) != size_of(b)) return false;
    return sha256_file(a) == sha256_file(b);
}

}  // namespace quorvex
