/*
 * A mark pairs a file's stat identity with a digest, which is filled in when the identity cannot
 * show a rewrite. file_mark makes marks, same_file compares two of them and mark_key turns one
 * into text. All three ask identity_tells, so they agree on when the identity is enough.
 */
#include "files/identity/same_file.hpp"

#include "utils/faults.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include "files/held/unique_fd.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

bool identity_tells(const std::optional<FileIdentity>& identity) {
    return identity && !identity_cannot_tell_a_rewrite(*identity);
}

}  // namespace

FileMark file_mark(const FileIdentity& identity, ByteView bytes) {
    FileMark out{identity, {}};
    if (!identity_tells(identity)) out.digest = sha256_hex(bytes);
    return out;
}

FileMark file_mark(const std::filesystem::path& shown, UniqueFd file, bool with_digest) {
    struct stat info {};
    if (::fstat(file.raw(), &info) != 0) throw_os_error(errno, shown.string());
    FileMark out{identity_of(info), {}};
    // sha256_of_open_file answers from a remembered digest only for a file whose identity tells.
    if (with_digest || !identity_tells(out.identity)) out.digest = sha256_of_open_file(shown, std::move(file));
    return out;
}

Sameness same_file(const FileMark& before, const FileMark& now) {
    // Different sizes settle the matter without a digest, even on drives whose times tell nothing.
    if (before.identity && now.identity && before.identity->size != now.identity->size) return {false, ToldBy::Identity};
    if (identity_tells(before.identity) && identity_tells(now.identity)) return {*before.identity == *now.identity, ToldBy::Identity};
    // Two empty digests would compare equal, so a missing one is refused first.
    return {!before.digest.empty() && before.digest == now.digest, ToldBy::Digest};
}

std::string mark_key(const FileMark& mark) {
    if (identity_tells(mark.identity)) return "i:" + identity_text(*mark.identity);
    // Each call takes a new number, "u:0" then "u:1", so an answer kept under such a key is never
    // found again.
    if (mark.digest.empty()) {
        static std::atomic<std::uint64_t> unknown{0};
        return "u:" + std::to_string(unknown.fetch_add(1, std::memory_order_relaxed));
    }
    return "d:" + mark.digest;  // the same bytes are of the same size
}

}  // namespace quorvex
