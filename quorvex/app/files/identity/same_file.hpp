// same_file: whether a file is the one read before, asked by every reader that keeps anything of
// a file it read (a copy, a view, a digest, bytes).
//
// Where a drive's times show a rewrite (ext4 and the like: every write moves the status-change
// time, which no tool sets back) the file's whole identity with whole times tells it. Where they
// cannot (identity_cannot_tell_a_rewrite: exFAT, FAT, FUSE drives of coarse times or whose
// status-change time is the modification time) a rewrite in place at the same size and date leaves
// the identity as it was and only the bytes tell: such a file is known by the SHA-256 of its bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {

// What a reader keeps of a file to know it again: its whole identity, and the SHA-256 of its bytes
// where that identity cannot show a rewrite (or where the reader asked for it).
struct FileMark {
    std::optional<FileIdentity> identity;  // none: known by a digest alone (one recorded at an import)
    std::string digest;                    // empty where the identity tells and none was asked for
    bool operator==(const FileMark&) const = default;
};

// The mark of bytes read whole from one descriptor whose file kept `identity` while they were read.
FileMark file_mark(const FileIdentity& identity, ByteView bytes);
// The mark of a file held open, as it stands now: its bytes read and digested where its identity
// cannot tell, or with `with_digest` (a digest remembered under the same identity is taken where
// that identity tells). `shown` names it in faults.
FileMark file_mark(const std::filesystem::path& shown, UniqueFd file, bool with_digest = false);

// How the answer was reached.
enum class ToldBy { Identity, Digest };
struct Sameness {
    bool same = false;
    ToldBy by = ToldBy::Identity;
};
// Whether the file marked `now` is the one marked `before`: by identity and whole times where both
// marks' identities show a rewrite, else by digest, where a mark without one is never the same
// file (and marks of different sizes never are).
Sameness same_file(const FileMark& before, const FileMark& now);
// The key an answer read from the marked file is kept under, for callers whose kept answers are
// found by text: two marks taken of files as they stand (each with its identity) have one key
// exactly when same_file tells them the same file (one that can never be, by digest without a
// digest, has a key of its own).
std::string mark_key(const FileMark& mark);

}  // namespace quorvex
