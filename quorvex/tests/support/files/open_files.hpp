// Running out of open files inside this process, as a low ulimit -n would leave it: the limit
// lowered for a call or a scope, everything given back whatever happens.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <vector>

#include "utils/faults.hpp"

namespace quorvex::testkit {

// A sanitizer checks the type of each fault a member is called on, the first time for each pair of
// types, and that check needs descriptors of its own: the engine's fault for a want of descriptors is
// made and asked once here, while there are some, as the engine's catches will ask it.
inline void check_the_faults_types_while_descriptors_are_free() {
    try {
        throw FileError(EMFILE, "[Errno 24] Too many open files", os_error_type_name(EMFILE));
    } catch (const FileError& fault) {
        const EngineError& engine_fault = fault;
        const std::exception& any_fault = fault;
        volatile int seen = fault.error_number() + static_cast<int>(fault.path().size());
        volatile const char* words = engine_fault.type_name();
        words = any_fault.what();
        (void)seen;
        (void)words;
        volatile bool out = is_out_of_open_files(any_fault);
        (void)out;
    }
}

// Whether `call`, made with no descriptor left, fails as the computer's want of open files.
template <typename Call>
bool fails_out_of_open_files(Call&& call) {
    rlimit was{};
    if (::getrlimit(RLIMIT_NOFILE, &was) != 0) return false;
    rlimit lowered = was;
    lowered.rlim_cur = std::min<rlim_t>(was.rlim_cur, 512);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
    check_the_faults_types_while_descriptors_are_free();
    std::vector<int> taken;
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
    std::exception_ptr fault;
    try {
        call();
    } catch (...) {
        fault = std::current_exception();
    }
    for (const int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was);
    // Judged once the descriptors are back: a sanitizer's own checks of the fault need some.
    if (!fault) return false;
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& thrown) {
        return is_out_of_open_files(thrown);
    } catch (...) {
        return false;
    }
}

// The process's open-file limit lowered so that `room` descriptor numbers are free below it while
// it lives (the limit counts descriptor numbers, not files), restored after. Numbers still taken
// above a free one (a descriptor another thread has yet to close) are passed over, not counted as
// room. Sanitized builds cannot run so: their own checks need free descriptors (see
// OwnerEngine::why_no_open_file_limit).
class OpenFileRoom {
public:
    explicit OpenFileRoom(std::size_t room) {
        int below = 0;
        for (std::size_t free = 0;; ++below) {
            if (::fcntl(below, F_GETFD) != -1) continue;
            if (free == room) break;
            ++free;
        }
        ::getrlimit(RLIMIT_NOFILE, &was_);
        struct rlimit lowered = was_;
        lowered.rlim_cur = static_cast<rlim_t>(below);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileRoom() { ::setrlimit(RLIMIT_NOFILE, &was_); }
    OpenFileRoom(const OpenFileRoom&) = delete;
    OpenFileRoom& operator=(const OpenFileRoom&) = delete;

private:
    struct rlimit was_ {};
};

}  // namespace quorvex::testkit
