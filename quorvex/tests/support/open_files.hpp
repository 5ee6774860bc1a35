// Running out of open files inside this process: the descriptors left are taken (under a soft
// limit lowered for the call), the call made, and everything given back whatever it does.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "utils/faults.hpp"

namespace quorvex::testkit {

// Whether `call`, made with no descriptor left, fails as the computer's want of open files.
template <typename Call>
bool fails_out_of_open_files(Call&& call) {
    rlimit was{};
    if (::getrlimit(RLIMIT_NOFILE, &was) != 0) return false;
    rlimit lowered = was;
    lowered.rlim_cur = std::min<rlim_t>(was.rlim_cur, 512);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
    std::vector<int> taken;
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
    bool computers = false;
    try {
        call();
    } catch (const std::exception& fault) {
        computers = is_out_of_open_files(fault);
    }
    for (const int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was);
    return computers;
}

}  // namespace quorvex::testkit
