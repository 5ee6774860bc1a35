#include "files/drive/drive_facts.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "support/files/descriptor_writes.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/failing_calls.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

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
        if (*c.removable) write_through_descriptor(disk / "removable", std::string(c.removable) + "\n");
        fs::create_directories(sys / "dev" / "block");
        fs::create_directory_symlink(device, sys / "dev" / "block" / number);
        EXPECT_EQ(on_removable_drive(quorvex::testkit::open_recorded_folder(temp.path()), sys), c.expected);
    }
    EXPECT_FALSE(on_removable_drive(quorvex::testkit::open_recorded_folder(temp.path()), temp / "no-sys"));
    EXPECT_FALSE(on_removable_drive(Dir(), temp / "sys-0"));  // a folder not held
}

// A drive's identity tells apart two drives the kernel gives one device number, one after the
// other at one place, as a stick pulled and another put in: verdicts kept for the first are
// never handed to the second.
TEST(DriveIdentity, AnotherDriveUnderTheSameDeviceNumberIsAnotherDrive) {
    testkit::TempDir dir;
    const std::filesystem::path stick = dir / "stick";
    std::filesystem::create_directories(stick);
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive in place of another needs root";
    auto mounted = [&](const char* name) -> std::optional<std::pair<DriveIdentity, dev_t>> {
        if (::mount(name, stick.c_str(), "tmpfs", 0, nullptr) != 0) return std::nullopt;
        const int fd = ::open(stick.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat info {};
        const std::optional<DriveIdentity> drive = fd >= 0 ? drive_identity(fd) : std::nullopt;
        const bool looked = fd >= 0 && ::fstat(fd, &info) == 0;
        if (fd >= 0) ::close(fd);
        EXPECT_EQ(::umount2(stick.c_str(), MNT_DETACH), 0);
        if (!drive || !looked) return std::nullopt;
        return std::pair{*drive, info.st_dev};
    };
    const auto first = mounted("plexa-a");
    if (!first) GTEST_SKIP() << "no tmpfs can be mounted here";
    const auto second = mounted("plexa-b");
    ASSERT_TRUE(second);
    // An older kernel's mount ids are given again: the verdicts kept by drive are then not kept.
    if (!first->first.unique) GTEST_SKIP() << "this kernel gives no mount id of its own to each mount";
    EXPECT_EQ(first->first.device, static_cast<std::uint64_t>(first->second));
    EXPECT_NE(first->first, second->first);
}

// The room the engine judges a write by: the bytes free on a held folder's drive; none for no folder.
TEST(FreeBytes, AHeldFoldersDriveTellsItsFreeBytes) {
    testkit::TempDir temp;
    EXPECT_TRUE(free_bytes_on_drive(testkit::open_recorded_folder(temp.path())));
    EXPECT_FALSE(free_bytes_on_drive(Dir()));
}

// A drive that tells no blocks at all (procfs, some FUSE drives) tells no room: not none free.
TEST(FreeBytes, ADriveOfNoBlocksTellsNoFreeBytes) {
    struct statvfs drive {};
    ASSERT_EQ(::statvfs("/proc", &drive), 0);
    ASSERT_EQ(drive.f_blocks, 0u);
    EXPECT_FALSE(free_bytes_on_drive(testkit::open_recorded_folder("/proc")));
}

// Whether a FUSE stick takes names without case is answered only by what its looks found: the
// other spelling found (it folds) or not found while the name listed stands (it keeps case). A look
// that fails (a stick that fails to read, the computer out of memory, a call interrupted, the entry
// gone meanwhile) answers nothing, and nothing is kept: asked again, the stick is found to fold,
// and its numbers are never trusted to tell its folders apart.
TEST(DriveFacts, AStickWhoseLookFailedIsAskedAgainWhetherItFoldsNames) {
    testkit::TempDir temp;
    const testkit::ExfatStick stick(temp.path());
    if (!stick.mounted()) GTEST_SKIP() << stick.why();
    testkit::write_file(*stick.mounted() / "Live.PCG", "set");
    for (const int error : {EIO, ENOMEM, EINTR, ENOENT}) {
        SCOPED_TRACE(error);
        const int code = testkit::exit_code_in_child([&] {
            const int dir = ::open(stick.mounted()->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int again = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
            if (dir < 0 || again < 0) return 2;
            if (!testkit::fail_from_now_on({SYS_newfstatat, error, 0, static_cast<std::uint32_t>(dir)})) return 3;
            const bool trusted_first = keeps_folder_numbers(dir);
            const bool trusted_again = keeps_folder_numbers(again);
            return (trusted_first ? 4 : 0) | (trusted_again ? 8 : 0);
        });
        if (code == 3) GTEST_SKIP() << "this system refuses a filter of system calls to a test's child";
        EXPECT_EQ(code & 4, 0) << "a stick whose look failed was trusted to number its folders";
        EXPECT_EQ(code & 8, 0) << "the failed look's answer was kept for the stick";
        EXPECT_EQ(code & 3, 0);
    }
}

}  // namespace
}  // namespace quorvex
