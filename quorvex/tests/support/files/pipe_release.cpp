#include "support/files/pipe_release.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace quorvex::testkit {

namespace {
// Far longer than any request of the tests takes, even under the sanitizers.
constexpr std::chrono::seconds PATIENCE{20};
}  // namespace

PipeRelease::PipeRelease(std::vector<std::filesystem::path> pipes)
    : pipes_(std::move(pipes)), watcher_([this] { watch(); }) {}

PipeRelease::~PipeRelease() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

bool PipeRelease::released() {
    std::lock_guard lock(mutex_);
    return released_;
}

void PipeRelease::watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, PATIENCE, [this] { return done_; })) {
        // Opening the write end without waiting succeeds only while a reader waits on the pipe.
        for (const std::filesystem::path& pipe : pipes_) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            released_ = true;
            ::close(fd);
        }
    }
}

}  // namespace quorvex::testkit
