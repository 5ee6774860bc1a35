// file_reads: how often a file is opened and read while a test watches it (inotify on the file
// itself), for tests of readers that must read a file once.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace quorvex::testkit {

// Each opening that read from the file counts once, however many reads it took. Openings that
// overlap cannot be told apart by their reads: while any read, each of them counts, so two readers
// at once are never taken for one.
class FileReads {
public:
    explicit FileReads(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch_ = fd_ >= 0 ? ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE) : -1;
    }
    ~FileReads() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileReads(const FileReads&) = delete;
    FileReads& operator=(const FileReads&) = delete;
    bool watching() const { return watch_ >= 0; }
    int readings() {
        alignas(struct inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++open_, ++opened_;
                if (event->mask & IN_ACCESS) read_ = true;
                if ((event->mask & IN_CLOSE) && (open_ == 0 || --open_ == 0)) {
                    if (std::exchange(read_, false)) readings_ += std::max(opened_, 1);
                    opened_ = 0;
                }
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        return readings_;
    }

private:
    int fd_;
    int watch_ = -1;
    bool read_ = false;
    int open_ = 0;    // openings not yet closed
    int opened_ = 0;  // openings since none was open
    int readings_ = 0;
};

}  // namespace quorvex::testkit
