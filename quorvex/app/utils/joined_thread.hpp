// A thread begun beside the caller's work and joined on every way out of its scope, a fault's too.
// (std::jthread would do, but its stop token waits through raw system calls.)
#pragma once

#include <thread>

namespace quorvex {

struct JoinedThread {
    std::thread thread;

    JoinedThread() = default;
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    ~JoinedThread() { join(); }

    // True when a thread ran and is now done.
    bool join() noexcept {
        if (!thread.joinable()) return false;
        thread.join();
        return true;
    }
};

}  // namespace quorvex
