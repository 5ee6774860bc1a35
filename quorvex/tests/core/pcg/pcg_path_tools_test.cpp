#include "core/pcg/pcg_path_tools.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/files/temp_dir.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;
using testkit::write_file;

TEST(PcgPathTools, SamePcgFile) {
    TempDir dir;
    write_file(dir / "a/set.PCG", "KORG set bytes");
    write_file(dir / "b/set.PCG", "KORG set bytes");
    write_file(dir / "c/set.PCG", "KORG set bytez");
    write_file(dir / "d/set.PCG", "KORG set bytes, longer");
    write_file(dir / "e/empty.PCG", "");
    write_file(dir / "f/empty.PCG", "");
    std::filesystem::create_symlink(dir / "a/set.PCG", dir / "link.PCG");
    struct Case {
        std::string name;
        std::filesystem::path left;
        std::filesystem::path right;
        bool expected;
    };
    const Case cases[] = {
        {"same path", dir / "a/set.PCG", dir / "a/set.PCG", true},
        {"same missing path", dir / "gone.PCG", dir / "gone.PCG", true},
        {"through ..", dir / "a/../a/set.PCG", dir / "a/set.PCG", true},
        {"link and target", dir / "link.PCG", dir / "a/set.PCG", true},
        {"copy", dir / "a/set.PCG", dir / "b/set.PCG", true},
        {"one byte differs", dir / "a/set.PCG", dir / "c/set.PCG", false},
        {"sizes differ", dir / "a/set.PCG", dir / "d/set.PCG", false},
        {"one missing", dir / "a/set.PCG", dir / "gone.PCG", false},
        {"two missing", dir / "gone.PCG", dir / "other.PCG", false},
        {"two empty files", dir / "e/empty.PCG", dir / "f/empty.PCG", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_pcg_file(c.left, c.right), c.expected);
    }
}

TEST(PcgPathTools, CheapTestsComeFirst) {
    TempDir dir;
    write_file(dir / "a.PCG", "short");
    write_file(dir / "b.PCG", "much longer");
    hashing_detail::clear_cache();
    const std::uint64_t start = hashing_detail::hash_count();
    EXPECT_FALSE(same_pcg_file(dir / "a.PCG", dir / "b.PCG"));
    EXPECT_FALSE(same_pcg_file(dir / "a.PCG", dir / "missing.PCG"));
    EXPECT_TRUE(same_pcg_file(dir / "a.PCG", dir / "a.PCG"));
    EXPECT_EQ(hashing_detail::hash_count(), start);
}

TEST(PcgPathTools, FilesThatDifferAreComparedWithoutHashing) {
    TempDir dir;
    const std::string bytes(600'000, 'x');  // more than one block of the comparison
    write_file(dir / "a.PCG", bytes + "1");
    write_file(dir / "b.PCG", bytes + "2");
    write_file(dir / "copy.PCG", bytes + "1");
    hashing_detail::clear_cache();
    const std::uint64_t start = hashing_detail::hash_count();
    EXPECT_FALSE(same_pcg_file(dir / "a.PCG", dir / "b.PCG"));
    EXPECT_TRUE(same_pcg_file(dir / "a.PCG", dir / "copy.PCG"));
    EXPECT_EQ(hashing_detail::hash_count(), start);

    // Settled, two that differ are told apart by their bytes, unhashed, as an emptied base is from
    // its set at each export; two the same throughout are hashed once each, and asked again are
    // answered by their digests.
    file_answers_detail::age_files(std::chrono::hours(1));
    EXPECT_FALSE(same_pcg_file(dir / "a.PCG", dir / "b.PCG"));
    EXPECT_EQ(hashing_detail::hash_count(), start);
    EXPECT_TRUE(same_pcg_file(dir / "a.PCG", dir / "copy.PCG"));
    EXPECT_TRUE(same_pcg_file(dir / "copy.PCG", dir / "a.PCG"));
    EXPECT_FALSE(same_pcg_file(dir / "a.PCG", dir / "b.PCG"));
    file_answers_detail::age_files(std::chrono::nanoseconds(0));
    EXPECT_EQ(hashing_detail::hash_count() - start, 2u);
}

}  // namespace
}  // namespace quorvex
