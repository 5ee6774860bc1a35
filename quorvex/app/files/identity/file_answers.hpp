// file_answers: answers read from files, kept while each file is unchanged.
//
// The engine asks the same questions of the same files again and again (a digest, an alias
// target, the references of a multisample); a stat costs less than a read. An answer is kept with
// the identity its file had and handed out only while the file still has that identity. File
// times tick coarsely, so a file written within the last moments could be written again with the
// same size and times: only the answer of a file that has settled (its status-change time at
// least two seconds old) is kept. The status-change time cannot be set back by any tool, but a
// drive that keeps none (exFAT, FAT, FUSE drives of coarse times) shows no rewrite in place at the
// same size and date at all: a file there never settles, and each reader reads it as it is now.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include "files/identity/hashing.hpp"


namespace quorvex {

// How old a file's status-change time must be before answers read from it are kept.
inline constexpr std::chrono::seconds FILE_SETTLE_TIME{2};

// Whether a file of this identity has settled, so that answers read from it may be kept under it:
// its drive's times show a rewrite and its status-change time is FILE_SETTLE_TIME old.
bool file_has_settled(const FileIdentity& identity);
// Whether the file's times are as coarse as a FAT or exFAT drive keeps them, settled or not: such a
// drive keeps no status-change time, so a rewrite in place at the same size whose time is set back
// leaves the identity as it was, and only the bytes tell.
bool identity_cannot_tell_a_rewrite(const FileIdentity& identity);

// Answers by key (a path, or a path with what else the answer depends on). Not locked: a cache
// shared between threads wraps it in its own lock.
template <typename Answer>
class FileAnswers {
public:
    explicit FileAnswers(std::size_t kept = 200'000) : kept_(kept) {}

    // The answer kept for `key` while its file has identity `now`; none when `now` is none (not a
    // regular file, or gone).
    const Answer* find(const std::string& key, const std::optional<FileIdentity>& now) const {
        if (!now) return nullptr;
        auto hit = answers_.find(key);
        return hit != answers_.end() && hit->second.first == *now ? &hit->second.second : nullptr;
    }

    // Keeps the answer read from a file of identity `now` when the file has settled.
    void keep(const std::string& key, const std::optional<FileIdentity>& now, Answer answer) {
        if (!now || !file_has_settled(*now)) return;
        if (answers_.size() >= kept_) answers_.clear();
        answers_.insert_or_assign(key, std::pair{*now, std::move(answer)});
    }

    void clear() { answers_.clear(); }

private:
    std::size_t kept_;
    std::unordered_map<std::string, std::pair<FileIdentity, Answer>> answers_;
};

namespace file_answers_detail {
// Counts every file as this much older when telling whether it has settled (a test hook: a
// status-change time cannot be set back). Zero undoes it.
void age_files(std::chrono::nanoseconds by) noexcept;
}  // namespace file_answers_detail

}  // namespace quorvex
