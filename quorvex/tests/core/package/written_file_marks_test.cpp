// A package's file marks on an exFAT stick through FUSE, whose times cannot show a rewrite: a
// sample the keyboard saved over at the same size, its times kept, is told by its bytes, and the
// sweep keeps it.
#include "core/package/written_file_marks.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/named/named_places.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` over the start of the file at `path` in place, its size and both times as they were.
void rewrite_keeping_times(const fs::path& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ASSERT_EQ(::close(fd), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(WrittenFileMarks, OnExfatASampleSavedOverAtItsSizeWithItsTimesIsToldByItsBytesAndKept) {
    const testkit::TempDir temp;
    const testkit::ExfatStick exfat(temp.path());
    if (!exfat.mounted()) GTEST_SKIP() << exfat.why();
    const fs::path package = *exfat.mounted() / "Gig";
    testkit::write_file(package / "Gig" / "PIANO.KSF", "piano take 1");
    testkit::write_file(package / "Gig" / "STRINGS.KSF", "strings");
    testkit::write_file(package / "Logs" / "build.log", "built");
    const Dir folder = open_named_folder(package);
    const std::vector<std::string> names{"Gig/PIANO.KSF", "Gig/STRINGS.KSF", "Logs/build.log"};
    Json manifest = Json::object();
    {
        FolderListings listings(folder);
        manifest["fileMarks"] = written_file_marks(listings, names, Json::object(), {});
    }
    // Marked by their bytes: the stick's times cannot tell.
    for (const std::string& name : names) EXPECT_TRUE(manifest["fileMarks"][name].contains("sha256")) << name;
    EXPECT_TRUE(files_saved_since_written(folder, manifest).empty());

    // The keyboard saves another take over PIANO.KSF: as many bytes, the times it had.
    rewrite_keeping_times(package / "Gig" / "PIANO.KSF", "piano take 2");
    EXPECT_EQ(files_saved_since_written(folder, manifest), (std::vector<std::string>{"Gig/PIANO.KSF"}));
    const std::map<std::string, FileMark> marks = recorded_file_marks(manifest);
    EXPECT_FALSE(holds_written_mark(folder, "Gig/PIANO.KSF", marks.at("Gig/PIANO.KSF")));
    EXPECT_TRUE(holds_written_mark(folder, "Gig/STRINGS.KSF", marks.at("Gig/STRINGS.KSF")));
    // The same bytes written again are the file written.
    rewrite_keeping_times(package / "Gig" / "STRINGS.KSF", "strings");
    EXPECT_TRUE(holds_written_mark(folder, "Gig/STRINGS.KSF", marks.at("Gig/STRINGS.KSF")));
    EXPECT_EQ(testkit::read_file(package / "Gig" / "PIANO.KSF"), "piano take 2");
}

}  // namespace
}  // namespace quorvex
