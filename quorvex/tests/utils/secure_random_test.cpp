/*
 * Checks the form of random UUIDs, that a burst holds no repeats, and that a forked child does not
 * repeat its parent. The child sends its UUID through a pipe, and the parent draws its next one
 * after reading it.
 */
#include "utils/secure_random.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(SecureRandom, UuidsInABurstAreWellFormedAndNeverRepeat) {
    // Far more than one draw of the generator holds.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1500; ++i) {
        const std::string id = random_uuid4();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        // The second member is false for a value already in the set, so the first repeat ends the
        // test.
        ASSERT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_EQ(random_uuid4_hex().size(), 32u);
}

TEST(SecureRandom, AForkedChildMakesOtherUuidsThanItsParent) {
    random_uuid4();  // the parent holds drawn bytes that a child must not reuse
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string id = random_uuid4();
        const bool sent = ::write(channel[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string from_child(36, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for. A result of 0 means the writing end closed
    // early, and the size check below then fails.
    while (got < from_child.size()) {
        const ssize_t n = ::read(channel[0], from_child.data() + got, from_child.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, from_child.size());
    // A fork copies the parent's memory, so leftover bytes used by both processes would make these
    // two equal.
    EXPECT_NE(random_uuid4(), from_child);
}

}  // namespace
}  // namespace quorvex
