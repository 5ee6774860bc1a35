#include "files/identity/file_answers.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "files/identity/hashing.hpp"
#include "support/files/aged_files.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::AgedFiles;
using testkit::TempDir;
using testkit::write_file;

// Times kept as a FAT drive keeps them (two seconds) while it lives.
struct CoarseTimes {
    CoarseTimes() { file_answers_detail::keep_file_times_to(FILE_SETTLE_TIME); }
    ~CoarseTimes() { file_answers_detail::keep_file_times_to(std::chrono::nanoseconds(0)); }
    CoarseTimes(const CoarseTimes&) = delete;
    CoarseTimes& operator=(const CoarseTimes&) = delete;
};

// Times fine enough to tell every write apart hide no rewrite; a coarse drive's hide one however
// long ago the file was written, so no answer read from it is kept.
TEST(FileAnswers, ACoarseDrivesFileMayHideARewriteAndNeverSettles) {
    TempDir dir;
    write_file(dir / "a", "a");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "a").c_str(), &info), 0);
    const FileIdentity fine = identity_of(info);
    // A time a whole number of ten milliseconds on both counts is as likely as none on this disk.
    if (fine.mtime_ns % 10'000'000 != 0 || fine.ctime_ns % 10'000'000 != 0) EXPECT_FALSE(identity_cannot_tell_a_rewrite(fine));
    const CoarseTimes coarse;
    const FileIdentity kept = identity_of(info);
    EXPECT_EQ(kept.mtime_ns % 2'000'000'000, 0);
    EXPECT_LE(kept.ctime_ns, fine.ctime_ns);
    EXPECT_GT(kept.ctime_ns, fine.ctime_ns - 2'000'000'000);
    // Written and looked at within one granule: what a rewrite then would leave is the same.
    EXPECT_TRUE(identity_cannot_tell_a_rewrite(kept));
    EXPECT_FALSE(file_has_settled(kept));
    const AgedFiles aged;
    EXPECT_TRUE(identity_cannot_tell_a_rewrite(kept));
    EXPECT_FALSE(file_has_settled(kept));
    EXPECT_TRUE(file_has_settled(fine) || fine.mtime_ns % 10'000'000 == 0);
}

}  // namespace
}  // namespace quorvex
