// The file layer's ways for drives without hard links: a whole file takes its name never over
// anything, a stopped rename's recorded placeholder goes only while it is the empty folder it made,
// and a folder is on a removable drive only when the system's own device tree says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/beneath/folder_beneath.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/writes/folder_rename_trial.hpp"
#include "files/writes/lacked_features.hpp"
#include "files/writes/no_replace_rename.hpp"
#include "files/writes/placeholder_proofs.hpp"
#include "files/folder/folder_drive.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_writes.hpp"
#include "files/records/work_records.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

void fallbacks_write(const fs::path& path, const std::string& text) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid()) << path;
    write_all(fd, ByteView(std::string_view(text)), path);
}

TEST(FileFallbacks, AWholeFileTakesItsNameNeverOverAnything) {
    testkit::TempDir temp;
    const UniqueFd dir(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fallbacks_write(temp / ".marker.abc.tmp", "whole");
    EXPECT_EQ(name_whole_file(dir.raw(), ".marker.abc.tmp", "marker"), 0);
    EXPECT_EQ(testkit::read_file(temp / "marker"), "whole");
    EXPECT_FALSE(fs::exists(temp / ".marker.abc.tmp"));

    // A name taken stays as it was, a link included; the temporary stays for its writer to remove.
    fs::create_symlink(temp / "elsewhere", temp / "linked");
    for (const char* taken : {"marker", "linked"}) {
        fallbacks_write(temp / ".next.tmp", "new");
        EXPECT_EQ(name_whole_file(dir.raw(), ".next.tmp", taken), EEXIST) << taken;
        EXPECT_EQ(rename_no_replace_at(dir.raw(), ".next.tmp", dir.raw(), taken), EEXIST) << taken;
        EXPECT_TRUE(fs::exists(temp / ".next.tmp"));
    }
    EXPECT_EQ(testkit::read_file(temp / "marker"), "whole");
    EXPECT_TRUE(fs::is_symlink(temp / "linked"));
    EXPECT_FALSE(fs::exists(temp / "elsewhere"));
    EXPECT_EQ(rename_no_replace_at(dir.raw(), ".next.tmp", dir.raw(), "free"), 0);
    EXPECT_EQ(testkit::read_file(temp / "free"), "new");
    EXPECT_TRUE(lacks_feature(EPERM) && lacks_feature(EOPNOTSUPP) && lacks_feature(ENOSYS) && lacks_feature(EINVAL));
    EXPECT_FALSE(lacks_feature(EEXIST) || lacks_feature(ENOSPC) || lacks_feature(EACCES));
}

// A stopped rename's recorded names go only while each is the empty folder it made, as its proof
// knows it: what the rename put there since, a file, a link (and what it leads to), an empty folder
// made at a recorded name since, one recorded with no proof, and every name not recorded stay, the
// recorded ones that stood told as kept.
TEST(FileFallbacks, ARecordedPlaceholderGoesOnlyWhileItIsTheEmptyFolderMade) {
    testkit::TempDir temp;
    const Dir folder = quorvex::testkit::open_recorded_folder(temp.path());
    Json proofs = Json::object();
    for (const char* name : {"empty", "renamed", "remade"}) {
        fs::create_directories(temp / name);
        proofs[name] = placeholder_proof(folder, name);
        ASSERT_FALSE(proofs[name].is_null()) << name;
    }
    fallbacks_write(temp / "renamed" / "Gig.PCG", "set");
    // Made again a clock tick later (the disk's times step by a few milliseconds; its inode may be reused).
    ::usleep(50000);
    fs::remove(temp / "remade");
    fs::create_directories(temp / "remade");
    fs::create_directories(temp / "unproven");
    fallbacks_write(temp / "file", "");
    fs::create_directories(temp / "target");
    fs::create_directory_symlink(temp / "target", temp / "linked");
    fs::create_directories(temp / "unrecorded");
    fs::create_directories(temp / "inner" / "deeper");
    std::vector<std::string> kept;
    EXPECT_TRUE(sweep_recorded_placeholders(
        folder, {"empty", "renamed", "remade", "unproven", "file", "linked", "inner/deeper", "..", ".", "gone"}, proofs, &kept));
    EXPECT_FALSE(fs::exists(temp / "empty"));
    for (const char* stays : {"renamed/Gig.PCG", "remade", "unproven", "file", "linked", "target", "unrecorded", "inner/deeper"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(temp / stays))) << stays;
    EXPECT_EQ(kept, (std::vector<std::string>{"renamed", "remade", "unproven", "file", "linked"}));
    EXPECT_FALSE(sweep_recorded_placeholders(Dir(), {"empty"}, proofs));  // a folder not reached now
    // An old record, of names alone, proves none.
    fs::create_directories(temp / "empty");
    EXPECT_TRUE(sweep_recorded_placeholders(folder, {"empty"}, nullptr));
    EXPECT_TRUE(fs::is_directory(temp / "empty"));
}

// A stopped engine's record comes back with its folder held from "/" with no link followed: a
// link put on the way since, or a folder gone, leaves it unheld, and its sweep reaches nothing.
TEST(FileFallbacks, ARecordedFolderIsHeldOnlyWhereItsWayHasNoLink) {
    testkit::TempDir temp;
    fs::create_directories(temp / "data");
    fs::create_directories(temp / "kept" / "rename-trial");
    fs::create_directories(temp / "swapped");
    const Dir data = quorvex::testkit::open_recorded_folder(temp / "data");
    set_work_record_folder(data);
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
    set_work_record_folder(Dir());
}

TEST(FileFallbacks, AFolderIsOnARemovableDriveOnlyWhenItsDeviceSaysSo) {
    testkit::TempDir temp;
    struct stat info {};
    ASSERT_EQ(::stat(temp.path().c_str(), &info), 0);
    const std::string number = std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
    struct Case {
        const char* what;
        const char* disk;         // the disk's place below devices/
        const char* removable;    // its "removable" flag, "" for none
        bool partition;           // the folder's device is a partition of that disk
        bool expected;
    };
    const std::vector<Case> cases{
        {"a stick's partition", "pci0000:00/0000:00:14.0/host6/target6:0:0/6:0:0:0/block/sdb", "1", true, true},
        {"a stick itself", "pci0000:00/0000:00:14.0/host6/target6:0:0/6:0:0:0/block/sdb", "1", false, true},
        {"a disk in a USB enclosure that calls itself fixed", "pci0000:00/0000:00:14.0/usb2/2-1/block/sdc", "0", true, true},
        {"the computer's own disk", "pci0000:00/0000:00:02.0/virtio1/block/vda", "0", true, false},
        {"a disk that tells nothing", "pci0000:00/0000:00:02.0/virtio1/block/vdb", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path sys = temp / ("sys-" + std::to_string(&c - cases.data()));
        const fs::path disk = sys / "devices" / c.disk;
        const fs::path device = c.partition ? disk / (disk.filename().string() + "1") : disk;
        fs::create_directories(device);
        if (*c.removable) fallbacks_write(disk / "removable", std::string(c.removable) + "\n");
        fs::create_directories(sys / "dev" / "block");
        fs::create_directory_symlink(device, sys / "dev" / "block" / number);
        EXPECT_EQ(on_removable_drive(quorvex::testkit::open_recorded_folder(temp.path()), sys), c.expected);
    }
    EXPECT_FALSE(on_removable_drive(quorvex::testkit::open_recorded_folder(temp.path()), temp / "no-sys"));
    EXPECT_FALSE(on_removable_drive(Dir(), temp / "sys-0"));  // a folder not held
}

}  // namespace
}  // namespace quorvex
