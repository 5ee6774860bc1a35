// The one answer to whether a file is the one read before: by identity where the times show a
// rewrite, by digest where they cannot, and mark_key agreeing with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/identity/same_file.hpp"

namespace quorvex {
namespace {

// Times of this computer's disk (nanoseconds that tell writes apart) and of a FAT or exFAT drive.
constexpr std::int64_t FINE = 1'262'304'000'123'456'789;
constexpr std::int64_t COARSE = 1'262'304'000'000'000'000;

FileMark mark(std::int64_t times, std::int64_t size, const std::string& digest, std::uint64_t inode = 7) {
    return FileMark{FileIdentity{1, inode, size, times, times}, digest};
}

struct Case {
    const char* what;
    FileMark before;
    FileMark now;
    bool same;
    ToldBy by;
};

TEST(SameFile, TellsByIdentityWhereTheTimesShowARewriteAndByDigestWhereTheyCannot) {
    const std::string a(64, 'a'), b(64, 'b');
    const std::vector<Case> cases = {
        {"fine times, same identity", mark(FINE, 10, ""), mark(FINE, 10, ""), true, ToldBy::Identity},
        {"fine times, rewritten", mark(FINE, 10, ""), mark(FINE + 1, 10, ""), false, ToldBy::Identity},
        {"fine times, same identity, digests differ", mark(FINE, 10, a), mark(FINE, 10, b), true, ToldBy::Identity},
        {"coarse times, same bytes", mark(COARSE, 10, a), mark(COARSE, 10, a), true, ToldBy::Digest},
        {"coarse times, rewritten in place", mark(COARSE, 10, a), mark(COARSE, 10, b), false, ToldBy::Digest},
        {"coarse times, no digest kept", mark(COARSE, 10, ""), mark(COARSE, 10, ""), false, ToldBy::Digest},
        {"coarse times, other sizes", mark(COARSE, 10, a), mark(COARSE, 11, b), false, ToldBy::Identity},
        {"moved from a fine drive to a coarse one", mark(FINE, 10, ""), mark(COARSE, 10, a), false, ToldBy::Digest},
        {"known by a digest alone", FileMark{std::nullopt, a}, mark(FINE, 10, a), true, ToldBy::Digest},
        {"known by a digest alone, rewritten", FileMark{std::nullopt, a}, mark(COARSE, 10, b), false, ToldBy::Digest},
    };
    for (const Case& c : cases) {
        const Sameness told = same_file(c.before, c.now);
        EXPECT_EQ(told.same, c.same) << c.what;
        EXPECT_EQ(told.by, c.by) << c.what;
        // Keys are of marks taken of files as they stand, each with its identity.
        if (c.before.identity) EXPECT_EQ(mark_key(c.before) == mark_key(c.now), c.same) << c.what;
    }
}

}  // namespace
}  // namespace quorvex
