#include "core/pcg/pcg_path_tools.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "utils/faults.hpp"
#include "utils/file_answers.hpp"
#include "utils/file_io.hpp"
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

// Opened as a digest opens it: an ordinary file only, without waiting, of any size.
UniqueFd open_for_comparing(const std::filesystem::path& path) {
    try {
        return open_regular_file(path, std::numeric_limits<std::uint64_t>::max());
    } catch (const FileRefusal& refusal) {
        if (refusal.reason() == FileRefusal::Reason::Folder) throw_os_error(EISDIR, path.string());
        throw;
    }
}

// Fills the block from the file; fewer bytes only at its end.
std::size_t read_block(const UniqueFd& file, const std::filesystem::path& path, std::vector<unsigned char>& block) {
    std::size_t got = 0;
    while (got < block.size()) {
        const ssize_t count = ::read(file.get(), block.data() + got, block.size() - got);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path.string());
        }
        if (count == 0) break;
        got += static_cast<std::size_t>(count);
    }
    return got;
}

// Whether two files hold the same bytes, read side by side up to the first difference.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    constexpr std::size_t BLOCK = 1 << 18;
    UniqueFd left = open_for_comparing(a);
    UniqueFd right = open_for_comparing(b);
    static thread_local std::vector<unsigned char> left_block(BLOCK);
    static thread_local std::vector<unsigned char> right_block(BLOCK);
    for (;;) {
        const std::size_t got = read_block(left, a, left_block);
        if (read_block(right, b, right_block) != got) return false;
        if (got == 0) return true;
        if (std::memcmp(left_block.data(), right_block.data(), got) != 0) return false;
    }
}

}  // namespace

bool same_pcg_file(const std::filesystem::path& left, const std::filesystem::path& right) {
    const std::filesystem::path a = resolved(left);
    const std::filesystem::path b = resolved(right);
    if (a == b) return true;
    if (!path_exists(a) || !path_exists(b)) return false;
    if (size_of(a) != size_of(b)) return false;
    // Only a settled file's digest is remembered: one written moments ago (an emptied base the
    // export just built) would be hashed whole at every ask, where its bytes differ early.
    if (file_has_settled(file_identity(a)) && file_has_settled(file_identity(b))) return sha256_file(a) == sha256_file(b);
    return same_bytes(a, b);
}

}  // namespace quorvex
