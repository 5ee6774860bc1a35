/*
 * Makes one system call fail through a seccomp filter, and runs a step in a forked child whose
 * exit code comes back to the test. A filter cannot be taken off again, so the step installs it
 * inside the child, before the code under test, and it ends with that process.
 */
#include "support/files/failing_calls.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace quorvex::testkit {

bool fail_from_now_on(const FailingCall& call) noexcept {
    const auto arg_low = [](unsigned index) {
        return static_cast<std::uint32_t>(offsetof(struct seccomp_data, args) + index * sizeof(std::uint64_t));
    };
    // The error travels in the low 16 bits of the filter's verdict: EIO (5) gives 0x00050005.
    const std::uint32_t refused = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(call.error) & SECCOMP_RET_DATA);
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(struct seccomp_data, arch))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(struct seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.number), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (call.argument) {
        // The low half of the argument: a descriptor or flags, as the call takes them.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(*call.argument)));
        // On a match the jump skips one instruction, the ALLOW below, and reaches the refusal at
        // the end; otherwise it falls into ALLOW.
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.value, 1, 0));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refused));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process, so it is set
    // first.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

int exit_code_in_child(const std::function<int()>& step) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    // _exit runs no exit handlers and flushes no stdio buffers copied from the parent.
    if (child == 0) ::_exit(step());
    int status = -1;
    pid_t ended = 0;
    for (int wait = 0; wait < 20000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++wait) ::usleep(1000);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    // An exit code is 0 to 255, so -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvex::testkit
