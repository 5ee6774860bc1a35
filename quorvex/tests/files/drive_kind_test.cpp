#include "files/drive/drive_kind.hpp"

#include <gtest/gtest.h>

#include <optional>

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

}  // namespace
}  // namespace quorvex
