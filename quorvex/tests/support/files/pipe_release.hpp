// pipe_release: keeps a test that opens a named pipe from hanging for good.
//
// Opening a pipe to read waits until something opens it to write. Code under test must never do
// that; should it still wait after a generous while, the watcher opens the other end for a moment,
// so the open returns, its read sees the end, and the test fails instead of holding the run.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex::testkit {

class PipeRelease {
public:
    explicit PipeRelease(std::vector<std::filesystem::path> pipes);
    explicit PipeRelease(std::filesystem::path pipe) : PipeRelease(std::vector<std::filesystem::path>{std::move(pipe)}) {}
    ~PipeRelease();
    PipeRelease(const PipeRelease&) = delete;
    PipeRelease& operator=(const PipeRelease&) = delete;

    // Whether anything was found waiting on one of the pipes and let go.
    bool released();

private:
    void watch();

    std::vector<std::filesystem::path> pipes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool released_ = false;
    std::thread watcher_;
};

}  // namespace quorvex::testkit
