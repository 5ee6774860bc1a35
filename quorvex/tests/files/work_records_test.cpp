#include "files/records/work_records.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/drive/drive_kind.hpp"
#include "files/folder/dir.hpp"
#include "files/writes/folder_rename_trial.hpp"
#include "files/whole/whole_file.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// A stopped engine's record comes back with its folder held from "/" with no link followed: a
// link put on the way since, or a folder gone, leaves it unheld, and its sweep reaches nothing.
TEST(FileFallbacks, ARecordedFolderIsHeldOnlyWhereItsWayHasNoLink) {
    testkit::TempDir temp;
    fs::create_directories(temp / "data");
    fs::create_directories(temp / "kept" / "rename-trial");
    fs::create_directories(temp / "swapped");
    const Dir data = quorvex::testkit::open_recorded_folder(temp / "data");
    set_work_record_folder(data, &write_record_whole);
    {
        const Dir kept = quorvex::testkit::open_recorded_folder(temp / "kept");
        const Dir swapped = quorvex::testkit::open_recorded_folder(temp / "swapped");
        const WorkRecord first(RENAME_TRIAL_WORK, kept.fd(), {"rename-trial"});
        const WorkRecord second(RENAME_TRIAL_WORK, swapped.fd(), {"rename-trial"});
        fs::rename(temp / "swapped", temp / "elsewhere");
        fs::create_directory_symlink(temp / "kept", temp / "swapped");
        std::vector<RecordedWork> left = recorded_work(data);
        ASSERT_EQ(left.size(), 2U);
        std::sort(left.begin(), left.end(), [](const RecordedWork& a, const RecordedWork& b) { return a.folder < b.folder; });
        EXPECT_EQ(left[0].folder, temp / "kept");
        EXPECT_TRUE(left[0].held.valid());
        EXPECT_EQ(left[1].folder, temp / "swapped");
        EXPECT_FALSE(left[1].held.valid());
        EXPECT_FALSE(sweep_recorded_trials(left[1].held, left[1].names));
    }
    set_work_record_folder(Dir(), nullptr);
}

// A record names the user's folders: it is written whole in the data folder for this user alone.
TEST(FileFallbacks, ARecordIsWrittenWholeForThisUserAlone) {
    testkit::TempDir temp;
    fs::create_directories(temp / "data");
    fs::create_directories(temp / "work");
    const Dir data = quorvex::testkit::open_recorded_folder(temp / "data");
    set_work_record_folder(data, &write_record_whole);
    {
        const Dir work = quorvex::testkit::open_recorded_folder(temp / "work");
        const WorkRecord record(RENAME_TRIAL_WORK, work.fd(), {"rename-trial"});
        std::vector<fs::path> written;
        for (const fs::directory_entry& entry : fs::directory_iterator(temp / "data")) written.push_back(entry.path());
        ASSERT_EQ(written.size(), 1U);
        EXPECT_TRUE(written[0].filename().string().starts_with("work-"));
        EXPECT_EQ(fs::status(written[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    set_work_record_folder(Dir(), nullptr);
}

// A record of work on a stick, whose stick is gone when a start reads it, leaves the folder the
// stick was mounted on unheld: the empty mount point is no place to look for what the work left.
TEST(FileFallbacks, ARecordedFolderIsHeldOnlyOnTheKindOfDriveItWasRecordedOn) {
    testkit::TempDir temp;
    fs::create_directories(temp / "data");
    fs::create_directories(temp / "stick");
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive needs root";
    const Dir data = quorvex::testkit::open_recorded_folder(temp / "data");
    if (drive_type_number(data.fd()) == 0x01021994) GTEST_SKIP() << "the temporary folder is itself a tmpfs";
    if (::mount("plexa-stick", (temp / "stick").c_str(), "tmpfs", 0, nullptr) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    set_work_record_folder(data, &write_record_whole);
    {
        std::optional<WorkRecord> record;
        {
            const Dir stick = quorvex::testkit::open_recorded_folder(temp / "stick");
            record.emplace(RENAME_TRIAL_WORK, stick.fd(), std::vector<std::string>{"rename-trial"});
            const std::vector<RecordedWork> mounted = recorded_work(data);
            ASSERT_EQ(mounted.size(), 1U);
            EXPECT_TRUE(mounted[0].held.valid());
        }
        ASSERT_EQ(::umount2((temp / "stick").c_str(), MNT_DETACH), 0);
        const std::vector<RecordedWork> left = recorded_work(data);
        ASSERT_EQ(left.size(), 1U);
        EXPECT_EQ(left[0].folder, temp / "stick");
        EXPECT_FALSE(left[0].held.valid());
    }
    set_work_record_folder(Dir(), nullptr);
}

// A write of a user's file names its temporary in a record before the temporary is made: where
// the record cannot be written (its folder gone), nothing is made beside the user's file.
TEST(FileFallbacks, ATemporaryIsMadeOnlyOnceItsRecordIsWritten) {
    testkit::TempDir temp;
    fs::create_directories(temp / "data");
    fs::create_directories(temp / "mine");
    testkit::write_file(temp / "mine" / "Gig.psproj", "the user's own");
    const Dir data = quorvex::testkit::open_recorded_folder(temp / "data");
    fs::remove(temp / "data");
    set_work_record_folder(data, &write_record_whole);
    const Dir mine = quorvex::testkit::open_recorded_folder(temp / "mine");
    EXPECT_ANY_THROW(write_whole(mine, "Gig.psproj", ByteView(std::string_view("new")), {.recorded = true}));
    set_work_record_folder(Dir(), nullptr);
    EXPECT_EQ(testkit::entry_names(temp / "mine"), std::vector<std::string>{"Gig.psproj"});
    EXPECT_EQ(testkit::read_file(temp / "mine" / "Gig.psproj"), "the user's own");
}

}  // namespace
}  // namespace quorvex
