// open_file_room: this test process run short of open files, as a low ulimit -n would leave it.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>

#include <cstddef>

namespace quorvex::testkit {

// The process's open-file limit lowered to `room` descriptors past the lowest free one while it
// lives (the limit counts descriptor numbers, not files), restored after. Sanitized builds cannot
// run so: their own checks need free descriptors (see OwnerEngine::why_no_open_file_limit).
class OpenFileRoom {
public:
    explicit OpenFileRoom(std::size_t room) {
        int free = 0;
        while (::fcntl(free, F_GETFD) != -1) ++free;
        ::getrlimit(RLIMIT_NOFILE, &was_);
        struct rlimit lowered = was_;
        lowered.rlim_cur = static_cast<rlim_t>(free) + room;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileRoom() { ::setrlimit(RLIMIT_NOFILE, &was_); }
    OpenFileRoom(const OpenFileRoom&) = delete;
    OpenFileRoom& operator=(const OpenFileRoom&) = delete;

private:
    struct rlimit was_ {};
};

}  // namespace quorvex::testkit
