#include "core/package/written_file_marks.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "files/staging/folder_listings.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/failing_calls.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// A package's sample as its export wrote it, and the mark its manifest keeps of it.
struct WrittenPackage {
    WrittenPackage() : top(fs::canonical(temp.path())) {
        testkit::write_file(top / "GIG" / "Samples" / "Piano.KSF", "piano sample");
        package = testkit::open_recorded_folder(top / "GIG");
        FolderListings listings(package);
        manifest = Json::object({{"fileMarks", written_file_marks(listings, {"Samples/Piano.KSF"}, Json::object(), {})}});
        written = recorded_file_marks(manifest).at("Samples/Piano.KSF");
    }
    testkit::TempDir temp;
    fs::path top;
    Dir package;
    Json manifest;
    FileMark written;
};

// Only a file that is gone (nothing at its name, or its folder gone) is none of anyone's; a file
// behind a link put on its way is not proven the one written, and is never counted as gone.
TEST(WrittenFileMarks, OnlyAFileGoneCountsAsGone) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& package);
        bool holds;
    };
    const std::vector<Case> cases{
        {"left as written", [](const fs::path&) {}, true},
        {"removed", [](const fs::path& package) { fs::remove(package / "Samples" / "Piano.KSF"); }, true},
        {"its folder removed", [](const fs::path& package) { fs::remove_all(package / "Samples"); }, true},
        {"saved over by the keyboard", [](const fs::path& package) { testkit::write_file(package / "Samples" / "Piano.KSF", "organ sample"); }, false},
        {"its folder swapped for a link to the user's",
         [](const fs::path& package) {
             fs::rename(package / "Samples", package.parent_path() / "Mine");
             fs::create_directory_symlink(package.parent_path() / "Mine", package / "Samples");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WrittenPackage written;
        c.change(written.top / "GIG");
        const WrittenFilesLook look = look_at_written_files(written.package, written.manifest);
        EXPECT_EQ(look.saved.empty() && look.unreadable.empty(), c.holds);
    }
}

// A look that fails is no verdict: a failing stick or the computer out of memory is told as the
// fault it is, and any other failure puts the file on the list of those that could not be read,
// never on that of those saved since (which would blame the keyboard).
TEST(WrittenFileMarks, AFailedLookIsNeverTakenForAFileGone) {
    struct Case {
        const char* what;
        int error;
        bool faulted;
    };
    const std::vector<Case> cases{
        {"a stick that fails to read", EIO, true},
        {"the computer out of memory", ENOMEM, true},
        {"the computer out of open files", EMFILE, true},
        {"a look refused", EACCES, false},
        {"a look interrupted", EINTR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WrittenPackage written;
        const int code = testkit::exit_code_in_child([&] {
            if (!testkit::fail_from_now_on({SYS_newfstatat, c.error, 3, AT_SYMLINK_NOFOLLOW})) return 3;
            try {
                const WrittenFilesLook look = look_at_written_files(written.package, written.manifest);
                if (look.judged.contains("Samples/Piano.KSF")) return 4;
                if (!look.saved.empty()) return 7;
                return look.unreadable == std::vector<std::string>{"Samples/Piano.KSF"} ? 0 : 5;
            } catch (const std::exception& fault) {
                return os_error_number(fault) == c.error && std::string(fault.what()).find("Piano.KSF") != std::string::npos ? 1 : 6;
            }
        });
        if (code == 3) GTEST_SKIP() << "this system refuses a filter of system calls to a test's child";
        EXPECT_EQ(code, c.faulted ? 1 : 0) << "4: counted as gone; 5: left off the files not read; 6: another fault; 7: told saved over";
    }
}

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
    const WrittenFilesLook judged = look_at_written_files(folder, manifest);
    EXPECT_TRUE(judged.saved.empty());

    // Once judged, the keyboard's take saved over PIANO.KSF (as many bytes, the times it had) is
    // told at its removal by its bytes.
    rewrite_keeping_times(package / "Gig" / "PIANO.KSF", "piano take 2");
    EXPECT_EQ(still_as_judged(folder, "Gig/PIANO.KSF", judged), FileVerdict::SavedOver);
    EXPECT_EQ(still_as_judged(folder, "Gig/STRINGS.KSF", judged), FileVerdict::Ours);
    // A later look tells it too; the same bytes written again are the file written.
    rewrite_keeping_times(package / "Gig" / "STRINGS.KSF", "strings");
    const WrittenFilesLook again = look_at_written_files(folder, manifest);
    EXPECT_EQ(again.saved, (std::vector<std::string>{"Gig/PIANO.KSF"}));
    EXPECT_TRUE(again.judged.contains("Gig/STRINGS.KSF"));
    EXPECT_EQ(still_as_judged(folder, "Gig/STRINGS.KSF", again), FileVerdict::Ours);
    EXPECT_EQ(testkit::read_file(package / "Gig" / "PIANO.KSF"), "piano take 2");
}

}  // namespace
}  // namespace quorvex
