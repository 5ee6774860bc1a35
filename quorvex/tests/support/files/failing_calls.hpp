// failing_calls: a step run in a child process of the test's own in which one system call fails as
// a failing stick or a starved computer makes it fail (EIO, EBUSY, ENOMEM), which no fixture drive
// can be made to answer at the moment asked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quorvex::testkit {

// A system call (its number, SYS_...) refused with `error`; only where its argument `argument` (0 for
// the first) is `value`, when one is given (a folder's descriptor, a call's flags).
struct FailingCall {
    long number = 0;
    int error = 0;
    std::optional<unsigned> argument;
    std::uint32_t value = 0;
};

// Makes `call` fail so in this process from now on, for good: only a child may ask it. False when
// this system refuses the filter.
bool fail_from_now_on(const FailingCall& call) noexcept;

// Runs `step` in a forked child and hands back its exit code (its return value); -1 when it
// crashed or hung (killed after 20 seconds).
int exit_code_in_child(const std::function<int()>& step);

}  // namespace quorvex::testkit
