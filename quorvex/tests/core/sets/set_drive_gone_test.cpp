#include "core/sets/set_drive_gone.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "files/sets/held_set_files.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "parsers/set_files.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

// Two sets each on a drive of its own, both pulled out (each folder removed, the folder left
// standing on the way another drive than the one its import took): a read that failed names the
// set whose file it was reading, whichever of them the project lists first; with no file's fault
// at hand, the first set read whose drive is gone.
TEST(SetDriveGone, AFailedReadNamesTheSetWhoseFileItWasReading) {
    const TempDir temp;
    Project project;
    const SetRef sets[] = {{"set-gig", temp / "GIG"}, {"set-live", temp / "LIVE"}};
    std::vector<SetFolderScope::Root> roots;
    for (const SetRef& set : sets) {
        write_file(set.root / (set.root.filename().string() + ".PCG"), "KORG");
        struct stat taken {};
        ASSERT_EQ(::stat(set.root.c_str(), &taken), 0);
        DonorRecord& donor = project.add_donor_record(set.root.string(), set.root.filename().string());
        donor.id = set.set_id;
        // Imported from a drive of its own, another than the one the temporary folder is on.
        donor.set_layout[IMPORTED_FOLDER_KEY] =
            imported_folder_json({static_cast<std::uint64_t>(taken.st_dev) + 1, static_cast<std::uint64_t>(taken.st_ino)});
        roots.push_back({set.root, std::nullopt, true, set.set_id});
    }
    const SetFolderScope scope(roots);
    const fs::path live_pcg = temp / "LIVE" / "LIVE.PCG";
    ASSERT_TRUE(open_set_file(sets[1], "LIVE.PCG", 100).valid());
    for (const SetRef& set : sets) fs::remove_all(set.root);
    const std::set<std::string> read{"set-gig", "set-live"};
    const auto named_in_fault = [&](const fs::path& file) -> std::string {
        try {
            throw_os_error(ENOTCONN, file.string());
        } catch (const FileError&) {
            const DonorRecord* gone = read_set_on_gone_drive(project, read);
            return gone ? gone->name : "";
        }
        return "";
    };
    EXPECT_EQ(named_in_fault(live_pcg), "LIVE");
    // A file of LIVE first asked for once its drive is gone fails before anything opens it: still LIVE's.
    const fs::path live_sample = temp / "LIVE" / "Samples" / "PIANO.KSF";
    try {
        (void)open_set_file(sets[1], "Samples/PIANO.KSF", 100);
        ADD_FAILURE() << "a file of a set whose drive is gone was opened";
    } catch (const FileError& fault) {
        EXPECT_EQ(fault.path(), live_sample.string());
        const DonorRecord* gone = read_set_on_gone_drive(project, read);
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(gone->name, "LIVE");
    }
    EXPECT_EQ(named_in_fault(temp / "elsewhere" / "A.KSF"), "GIG") << "a file no set's opener opened";
    const DonorRecord* gone = read_set_on_gone_drive(project, read);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->name, "GIG");
    EXPECT_EQ(set_drive_gone_words(*gone), "The drive that holds your set 'GIG' (" + (temp / "GIG").string() +
                                               ") is not connected (it may have been pulled out)");
}

}  // namespace
}  // namespace quorvex
