// The calls the kit reads out of an strace log, spelt as straces of different versions write them.
#include "support/engine/traced_calls.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

// Flattens a call into one string, so that whole lists compare with a single EXPECT_EQ; the
// brackets make an empty path show as [].
std::string described(const testkit::TracedCall& call) {
    return call.name + " [" + call.args + "] " + std::to_string(call.result) + " [" + testkit::first_descriptor_path(call) + "]";
}

TEST(TracedCalls, EachWholeCallIsReadByItsNameArgumentsAndResult) {
    // Two lines carry a process id in front, which must not end up in the name, and the quoted "a
    // = b" holds an equals sign that is not the one before the result.
    const std::string log =
        "openat(AT_FDCWD</home/a>, \"/d/a.tmp\", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 5</d/a.tmp>\n"
        "openat(AT_FDCWD, \"/d/gone\", O_RDONLY|O_CLOEXEC) = -1 ENOENT (No such file or directory)\n"
        "write(5</d/Gig.PCG>, \"\"..., 4096) = 4096\n"
        "12345 fsync(5) = 0\n"
        "[pid 12346] renameat(3</d>, \"a = b\", 3</d>, \"b\") = 0\n"
        "mmap(NULL, 8192, PROT_READ, MAP_PRIVATE, 3, 0) = 0x7f0000000000\n"
        "renameat2(3</d>, \"x\", 3</d>, \"y\", RENAME_NOREPLACE <unfinished ...>\n"
        "<... renameat2 resumed>) = 0\n"
        "--- SIGSTOP {si_signo=SIGSTOP, si_code=SI_USER} ---\n"
        "exit_group(0) = ?\n"
        "+++ exited with 0 +++\n";
    std::vector<std::string> calls;
    for (const testkit::TracedCall& call : testkit::traced_calls(log)) calls.push_back(described(call));
    // Eleven lines give six calls: the unfinished and resumed halves, the signal, the "= ?" and
    // the exit line give none. AT_FDCWD</home/a> yields no descriptor path, while 3</d> yields /d;
    // 0x7f0000000000 is read as hexadecimal, 127 * 2^40 = 139637976727552.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "openat [AT_FDCWD</home/a>, \"/d/a.tmp\", O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, 0600] 5 []",
                         "openat [AT_FDCWD, \"/d/gone\", O_RDONLY|O_CLOEXEC] -1 []",
                         "write [5</d/Gig.PCG>, \"\"..., 4096] 4096 [/d/Gig.PCG]",
                         "fsync [5] 0 []",
                         "renameat [3</d>, \"a = b\", 3</d>, \"b\"] 0 [/d]",
                         "mmap [NULL, 8192, PROT_READ, MAP_PRIVATE, 3, 0] 139637976727552 []",
                     }));
    // The result keeps just -1; the error's name survives in the returned text.
    EXPECT_EQ(testkit::traced_calls(log)[1].returned, "-1 ENOENT (No such file or directory)");
}

}  // namespace
}  // namespace quorvex
