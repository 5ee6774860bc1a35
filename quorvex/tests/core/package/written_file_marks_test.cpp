#include "core/package/written_file_marks.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/staging/folder_listings.hpp"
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
        EXPECT_EQ(look_at_written_files(written.package, written.manifest).saved.empty(), c.holds);
    }
}

// A look that fails is no verdict: a failing stick or the computer out of memory is told as the
// fault it is, and any other failure leaves the file on the list of those saved since.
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
                return look.saved == std::vector<std::string>{"Samples/Piano.KSF"} ? 0 : 5;
            } catch (const std::exception& fault) {
                return os_error_number(fault) == c.error && std::string(fault.what()).find("Piano.KSF") != std::string::npos ? 1 : 6;
            }
        });
        if (code == 3) GTEST_SKIP() << "this system refuses a filter of system calls to a test's child";
        EXPECT_EQ(code, c.faulted ? 1 : 0) << "4: counted as gone; 5: left off the files saved since; 6: another fault";
    }
}

}  // namespace
}  // namespace quorvex
