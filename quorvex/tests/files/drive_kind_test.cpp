#include "files/drive/drive_kind.hpp"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/named/named_places.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// The one reading of a drive's kind: the kernel's /proc, a disk, and no drive at all (FUSE drives are
// read so in the tests of exports onto exFAT through FUSE).
TEST(FileIo, ADrivesKindIsReadFromTheDescriptor) {
    TempDir temp;
    const Dir proc = open_named_folder("/proc");
    const Dir disk = open_named_folder(temp.path());
    EXPECT_EQ(drive_kind(proc.fd()), DriveKind::Proc);
    EXPECT_NE(drive_kind(disk.fd()), DriveKind::Proc);
    EXPECT_NE(drive_kind(disk.fd()), DriveKind::Unknown);
    EXPECT_EQ(drive_kind(-1), DriveKind::Unknown);
    EXPECT_FALSE(on_fuse_drive(disk));
    // The system's own number of the file system, as a record of work keeps it: procfs's is 0x9fa0.
    EXPECT_EQ(drive_type_number(proc.fd()), 0x9fa0);
    EXPECT_TRUE(drive_type_number(disk.fd()));
    EXPECT_EQ(drive_type_number(-1), std::nullopt);
}

// Told once for a mount, the kind answers every descriptor on it, and only on it: asked in turns,
// /proc and the disk keep their own kinds, a file's the same as its folder's.
TEST(FileIo, ADrivesKindToldOnceAnswersOnlyItsOwnMount) {
    TempDir temp;
    const Dir proc = open_named_folder("/proc");
    const Dir disk = open_named_folder(temp.path());
    testkit::write_file(temp.path() / "notes.txt", "set list");
    const UniqueFd file = disk.open_regular("notes.txt", 64);
    const DriveKind first = drive_kind(disk.fd());
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_EQ(drive_kind(proc.fd()), DriveKind::Proc);
        EXPECT_EQ(drive_kind(disk.fd()), first);
        EXPECT_EQ(drive_kind(file.raw()), first);
        EXPECT_EQ(drive_type_number(proc.fd()), 0x9fa0);
        EXPECT_NE(drive_type_number(file.raw()), 0x9fa0);
    }
}

// Drives mounted in turn at one place (a stick pulled and another put in there, a remount) are each
// told as what they are: what was told of one is kept for that mount alone, never for its place
// or for the device number the kernel gives the next one again (a tmpfs and a FAT stick through
// FUSE are given the same). A tmpfs keeps its numbers; the FAT stick, which takes names without
// case, does not.
TEST(FileIo, DrivesMountedInTurnAtOnePlaceAreEachToldAsWhatTheyAre) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting drives in turn at one place needs root";
    TempDir temp;
    const std::filesystem::path place = temp.path() / "stick";
    const std::filesystem::path image = temp.path() / "stick.img";
    std::filesystem::create_directories(place);
    const auto quiet = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    for (const char* tool : {"mkfs.vfat", "fusefat", "fusermount"})
        if (quiet(std::string("command -v ") + tool) != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "a FAT image cannot be mounted through FUSE here: this machine lacks " << tool << " or /dev/fuse";
    ASSERT_EQ(quiet("truncate -s 40M '" + image.string() + "' && mkfs.vfat -F 32 '" + image.string() + "'"), 0);
    struct Told {
        DriveKind kind;
        std::optional<std::int64_t> type;
        bool keeps_numbers;
        bool operator==(const Told&) const = default;
    };
    // Asked twice on each mount: the second answer is the one kept.
    const auto told_twice = [&] {
        testkit::write_file(place / "Live.PCG", "set");
        std::vector<Told> out;
        for (int turn = 0; turn < 2; ++turn) {
            const Dir held = open_named_folder(place);
            out.push_back({drive_kind(held.fd()), drive_type_number(held.fd()), keeps_folder_numbers(held)});
        }
        return out;
    };
    const std::vector<Told> tmpfs(2, Told{DriveKind::Other, TMPFS_MAGIC, true});
    const std::vector<Told> fat_stick(2, Told{DriveKind::Fuse, FUSE_SUPER_MAGIC, false});
    const auto on_tmpfs = [&](const char* source) -> std::optional<std::vector<Told>> {
        if (::mount(source, place.c_str(), "tmpfs", 0, nullptr) != 0) return std::nullopt;
        std::vector<Told> out = told_twice();
        EXPECT_EQ(::umount2(place.c_str(), MNT_DETACH), 0);
        return out;
    };
    const std::optional<std::vector<Told>> first = on_tmpfs("plexa-first");
    if (!first) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_TRUE(*first == tmpfs);
    if (quiet("fusefat -o rw+ '" + image.string() + "' '" + place.string() + "'") != 0)
        GTEST_SKIP() << "the FAT image could not be mounted through FUSE here (FUSE mounts may be refused in this container)";
    const std::vector<Told> stick = told_twice();
    EXPECT_EQ(quiet("fusermount -u '" + place.string() + "'"), 0);
    EXPECT_TRUE(stick == fat_stick);
    const std::optional<std::vector<Told>> again = on_tmpfs("plexa-again");
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == tmpfs);
}
}  // namespace
}  // namespace quorvex
