// mount_answers: a drive's answer that never changes while its mount stands (its file system, its
// serial, whether it folds names), asked of the drive once a mount: a FUSE driver answers one
// request at a time, each question waiting its turn.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "files/drive/drive_facts.hpp"

namespace quorvex {

template <class T>
class MountAnswers {
public:
    // The answer kept for the mount of `fd`, else `ask()`'s, kept where it gave one and the kernel
    // gives the mount its unique id (an id it may give a later mount is asked each time).
    template <class Ask>
    std::optional<T> of(int fd, Ask&& ask) {
        std::optional<DriveIdentity> drive = fd < 0 ? std::nullopt : drive_identity(fd);
        if (drive && !drive->unique) drive.reset();
        if (drive) {
            const std::lock_guard lock(guard_);
            if (const auto found = told_.find(*drive); found != told_.end()) return found->second;
        }
        std::optional<T> answer = ask();
        if (drive && answer) {
            try {
                const std::lock_guard lock(guard_);
                told_.emplace(*drive, *answer);
            } catch (...) {
                // Asked again next time.
            }
        }
        return answer;
    }

private:
    std::mutex guard_;
    std::map<DriveIdentity, T> told_;
};

}  // namespace quorvex
