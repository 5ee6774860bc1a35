#include "core/pcg/pcg_path_tools.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "core/pcg/inventory_cache.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/held/file_reads.hpp"
#include "files/folder/held_acts.hpp"

namespace quorvex {
namespace {

// Absolute, "." and ".." folded as written.
std::filesystem::path spelt(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path out = std::filesystem::absolute(path, error);
    if (error) throw_os_error(error, path.string());
    return out.lexically_normal();
}

// Opened as a file of `set` is (beneath the folder held for it) and as a digest opens it: an
// ordinary file only, without waiting, of any size; -1 when nothing stands at `path`.
UniqueFd open_for_comparing(const SetRef& set, const std::filesystem::path& path) {
    try {
        return open_set_file(set, path, std::numeric_limits<std::uint64_t>::max());
    } catch (const FileError& fault) {
        if (fault.error_number() == ENOENT) return UniqueFd(-1);
        throw;
    }
}

// The name a file of `set` is opened by: its name below the set's folder as handed, else its whole path.
std::filesystem::path opened_name(const SetRef& set, const std::filesystem::path& file, const std::filesystem::path& whole) {
    return !set.root.empty() && !file.empty() && file.is_relative() ? file : whole;
}

// Whether two open files hold the same bytes, read side by side up to the first difference.
bool same_bytes(const UniqueFd& left, const std::filesystem::path& a, const UniqueFd& right,
                const std::filesystem::path& b) {
    constexpr std::size_t BLOCK = 1 << 18;
    static thread_local std::vector<unsigned char> left_block(BLOCK);
    static thread_local std::vector<unsigned char> right_block(BLOCK);
    for (std::uint64_t at = 0;; at += BLOCK) {
        const std::size_t got = read_held_at(left, at, left_block.data(), BLOCK, a);
        if (read_held_at(right, at, right_block.data(), BLOCK, b) != got) return false;
        if (got == 0) return true;
        if (std::memcmp(left_block.data(), right_block.data(), got) != 0) return false;
    }
}

}  // namespace

bool same_pcg_file(const std::filesystem::path& left, const std::filesystem::path& right) {
    // A run's keys name a set's .PCG by the text the plan keeps: that text tells the set.
    return same_pcg_file(run_set_of(left), left, run_set_of(right), right);
}

bool same_pcg_file(const SetRef& set, const std::filesystem::path& left, const std::filesystem::path& right) {
    const SetRef left_set = set_ref_for(set, left);
    const SetRef right_set = set_ref_for(set, right);
    return same_pcg_file(left_set.root.empty() ? run_set_of(left) : left_set, left,
                         right_set.root.empty() ? run_set_of(right) : right_set, right);
}

bool same_pcg_file(const SetRef& left_set, const std::filesystem::path& left, const SetRef& right_set,
                   const std::filesystem::path& right) {
    // Told apart by their whole paths, each opened by the name its set's readers take it by.
    const std::filesystem::path a = spelt(whole_in_set(left_set, left));
    const std::filesystem::path b = spelt(whole_in_set(right_set, right));
    if (a == b) return true;
    const std::filesystem::path left_name = opened_name(left_set, left, a);
    const std::filesystem::path right_name = opened_name(right_set, right, b);
    UniqueFd left_file = open_for_comparing(set_ref_for(left_set, left_name), left_name);
    if (!left_file.valid()) return false;
    UniqueFd right_file = open_for_comparing(set_ref_for(right_set, right_name), right_name);
    if (!right_file.valid()) return false;
    const struct stat left_status = held_status(left_file, a);
    const struct stat right_status = held_status(right_file, b);
    if (left_status.st_dev == right_status.st_dev && left_status.st_ino == right_status.st_ino) return true;
    if (left_status.st_size != right_status.st_size) return false;
    // Only a settled file's digest is remembered: one written moments ago (an emptied base the
    // export just built) would be hashed whole at every ask, where its bytes differ early. Two
    // settled files whose digests are remembered are answered by them; two not yet are compared
    // first, which ends where they differ (an emptied base differs from its set early), and only
    // a pair the same throughout is hashed, so that its next ask is answered by the digests. The
    // digests are read from the files already open, never from what the paths lead to now.
    if (file_has_settled(identity_of(left_status)) && file_has_settled(identity_of(right_status))) {
        const std::optional<std::string> left_known = remembered_sha256(identity_of(left_status));
        const std::optional<std::string> right_known = remembered_sha256(identity_of(right_status));
        if (left_known && right_known) return *left_known == *right_known;
        if (!same_bytes(left_file, a, right_file, b)) return false;
        const std::string left_digest = sha256_of_open_file(a, std::move(left_file));
        return left_digest == sha256_of_open_file(b, std::move(right_file));
    }
    return same_bytes(left_file, a, right_file, b);
}

std::optional<struct stat> set_file_status(const SetRef& set, const std::filesystem::path& path) {
    return status_of_opened_set_file(set_ref_for(set, path), path);
}

}  // namespace quorvex
