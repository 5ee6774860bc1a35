#include "files/drive/volume_serial.hpp"
#include "files/drive/mount_table.hpp"
#include "files/drive/private_group.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/named/named_places.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The file as statx tells it, its mount id with it; no link followed.
struct statx looked_at(const fs::path& file) {
    struct statx looked {};
    EXPECT_EQ(::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &looked), 0) << file;
    return looked;
}


// What a FUSE mount names as its source is the mounter's free text: it is read only as what it is
// when looked at. The stick's own device gives the serial it was formatted with; the same device
// named through a link gives none (what a link leads to could be a device that acts as it is opened).
TEST(FileIo, AFuseSticksSerialIsReadOnlyFromWhatItsMountNamesAsItIs) {
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "a stick's device mounted through FUSE needs root and /dev/fuse";
    const auto quiet = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "fusermount", "losetup"})
        if (quiet(std::string("command -v ") + tool) != 0) GTEST_SKIP() << "this machine lacks " << tool;
    testkit::TempDir temp;
    const fs::path image = temp.path() / "stick.img";
    const fs::path link = temp.path() / "stick-link.img";
    const fs::path place = temp.path() / "stick";
    fs::create_directories(place);
    ASSERT_EQ(quiet("truncate -s 16M '" + image.string() + "' && mkfs.exfat -L STICK '" + image.string() + "'"), 0);
    const fs::path listed = temp.path() / "loop.txt";
    if (std::system(("losetup -f --show '" + image.string() + "' > '" + listed.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no loop device could be made here";
    std::string loop;
    std::ifstream(listed) >> loop;
    fs::create_symlink(loop, link);
    // The serial as exFAT's boot sector records it (bytes 100 to 103, least significant first).
    std::ifstream bytes(image, std::ios::binary);
    bytes.seekg(100);
    unsigned char at[4] = {};
    bytes.read(reinterpret_cast<char*>(at), 4);
    char formatted[10] = {};
    std::snprintf(formatted, sizeof formatted, "%02X%02X-%02X%02X", at[3], at[2], at[1], at[0]);
    struct Case {
        fs::path source;
        std::optional<std::string> serial;
    };
    for (const Case& named : {Case{loop, std::string(formatted)}, Case{link, std::nullopt}}) {
        // exfat-fuse lets go of the loop device a moment after an unmount.
        int done = -1;
        for (int attempt = 0; attempt < 50 && done != 0; ++attempt) {
            if (attempt > 0) ::usleep(100000);
            done = quiet("mount.exfat-fuse '" + named.source.string() + "' '" + place.string() + "'");
        }
        if (done != 0) {
            quiet("losetup -d " + loop);
            GTEST_SKIP() << "the stick could not be mounted through FUSE here";
        }
        std::optional<std::string> serial;
        {
            const Dir held = open_named_folder(place);
            serial = volume_serial(held);
        }
        // What a FUSE drive is mounted from is never looked at for an image on it, a device or not.
        testkit::write_file(place / "inner.img", std::string(512, '\0'));
        EXPECT_FALSE(stick_image_facts(looked_at(place / "inner.img")).drive_from_device) << named.source;
        for (int attempt = 0; attempt < 50 && quiet("fusermount -u '" + place.string() + "'") != 0; ++attempt) ::usleep(100000);
        EXPECT_EQ(serial, named.serial) << named.source;
    }
    for (int attempt = 0; attempt < 50 && quiet("losetup -d " + loop) != 0; ++attempt) ::usleep(100000);
}

// An image a FUSE stick is mounted from is read for its serial only where nothing can hang the
// read or fake the serial: on a drive of a disk or of memory, anonymous device or not (btrfs and
// overlayfs give theirs no major number), never on a FUSE or network drive, and only a regular file
// no other account could write.
TEST(FileIo, AStickImageIsReadOnlyOnADriveThatAnswersAndOnlyWhenNoOtherAccountCouldChangeIt) {
    constexpr uid_t self = 1000;
    struct Case {
        const char* what;
        StickImageFacts image;
        bool read;
    };
    const std::vector<Case> cases = {
        {"on an ext4 disk", {true, self, S_IFREG | 0644, 8, "ext4", true}, true},
        {"on btrfs", {true, self, S_IFREG | 0644, 0, "btrfs", true}, true},
        {"on overlayfs", {true, self, S_IFREG | 0600, 0, "overlay", false}, true},
        {"in memory", {true, self, S_IFREG | 0644, 0, "tmpfs", false}, true},
        {"root's", {true, 0, S_IFREG | 0644, 0, "btrfs", true}, true},
        {"on NFS", {true, self, S_IFREG | 0644, 0, "nfs4", false}, false},
        {"on a Windows share named like a folder of this computer's", {true, self, S_IFREG | 0644, 0, "cifs", true}, false},
        {"on a Windows share", {true, self, S_IFREG | 0644, 0, "cifs", false}, false},
        {"through sshfs", {true, self, S_IFREG | 0644, 0, "fuse.sshfs", false}, false},
        {"on an NTFS disk through FUSE", {true, self, S_IFREG | 0644, 8, "fuseblk", true}, false},
        {"on a drive the mount table does not list", {true, self, S_IFREG | 0644, 0, "", false}, false},
        {"another account's", {true, 1001, S_IFREG | 0644, 8, "ext4", true}, false},
        {"a group others are in may write it", {true, self, S_IFREG | 0664, 0, "btrfs", true, false}, false},
        {"the owner's own group may write it", {true, self, S_IFREG | 0664, 0, "btrfs", true, true}, true},
        {"an ACL lets another account write it", {true, self, S_IFREG | 0664, 0, "btrfs", true, true, true}, false},
        {"an ACL lets no account but its owner write it", {true, self, S_IFREG | 0644, 8, "ext4", true, false, true}, true},
        {"anyone may write it, the group its owner's own", {true, self, S_IFREG | 0666, 8, "ext4", true, true}, false},
        {"anyone may write it", {true, self, S_IFREG | 0646, 8, "ext4", true}, false},
        {"not a regular file", {false, self, S_IFIFO | 0600, 8, "ext4", true}, false},
    };
    for (const Case& one : cases) EXPECT_EQ(image_read_for_serial(one.image, self), one.read) << one.what;
}

// What the mount table tells of a drive in memory (tmpfs, whose device is anonymous, as btrfs's and
// overlayfs's are) lets a stick's image there be read, as one on the disk the tests run on is. An
// image made as the user's umask has it (its group may write it under user-private groups) is read
// when that group is the user's own.
TEST(FileIo, AStickImageInMemoryIsReadAsOneOnADiskIs) {
    testkit::TempDir temp;
    const testkit::SmallDisk memory(temp.path() / "memory", "1M");
    if (!memory.mounted()) GTEST_SKIP() << "a drive in memory cannot be mounted here";
    const fs::path in_memory = temp.path() / "memory" / "stick.img";
    testkit::write_file(in_memory, std::string(512, '\0'));
    for (const mode_t mode : {0644, 0664}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(in_memory.c_str(), mode), 0);
        const StickImageFacts facts = stick_image_facts(looked_at(in_memory));
        EXPECT_EQ(facts.drive_type, "tmpfs");
        // Its group may write it only where that group is this user's alone, as the accounts here tell.
        const struct statx looked = looked_at(in_memory);
        EXPECT_EQ(image_read_for_serial(facts, ::geteuid()), mode == 0644 || group_of_this_user_alone(looked.stx_gid));
    }
    // The disk the tests run on, where its drive is one whose answer is known.
    const fs::path on_disk = temp.path() / "stick.img";
    testkit::write_file(on_disk, std::string(512, '\0'));
    ASSERT_EQ(::chmod(on_disk.c_str(), 0644), 0);
    const StickImageFacts facts = stick_image_facts(looked_at(on_disk));
    const std::vector<std::string> known = {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs"};
    if (std::find(known.begin(), known.end(), facts.drive_type) == known.end())
        GTEST_SKIP() << "the tests' folder is on a drive of type \"" << facts.drive_type << "\"";
    EXPECT_TRUE(image_read_for_serial(facts, ::geteuid())) << facts.drive_type;
}

// A file's mount is the one statx names by its id, never only the first one of its device: a btrfs
// subvolume's files carry a device the mount table does not list, and a folder mounted again
// elsewhere (a bind mount) shares its device with the first mount. Without the id, the device tells.
TEST(FileIo, AFilesMountIsTheOneItsMountIdNames) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a folder again needs root";
    testkit::TempDir temp;
    const testkit::SmallDisk memory(temp.path() / "memory", "1M");
    if (!memory.mounted()) GTEST_SKIP() << "a drive in memory cannot be mounted here";
    fs::create_directories(temp.path() / "memory" / "inner");
    fs::create_directories(temp.path() / "again");
    testkit::write_file(temp.path() / "memory" / "inner" / "stick.img", std::string(512, '\0'));
    ASSERT_EQ(::mount((temp.path() / "memory" / "inner").c_str(), (temp.path() / "again").c_str(), nullptr, MS_BIND, nullptr), 0);
    // Let go however the test ends, before the small disk is.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> bound(
        new fs::path(temp.path() / "again"), [](const fs::path* again) {
            ::umount2(again->c_str(), MNT_DETACH);
            delete again;
        });
    struct statx looked = looked_at(temp.path() / "again" / "stick.img");
    if ((looked.stx_mask & STATX_MNT_ID) == 0) GTEST_SKIP() << "this kernel tells no mount id";
    const std::optional<MountLine> by_id = mount_of(looked);
    looked.stx_mask &= ~static_cast<unsigned>(STATX_MNT_ID);
    const std::optional<MountLine> by_device = mount_of(looked);
    ASSERT_TRUE(by_id && by_device);
    EXPECT_EQ(fs::path(by_id->point), fs::canonical(temp.path() / "again"));
    EXPECT_EQ(by_id->root, "/inner");
    EXPECT_EQ(fs::path(by_device->point), fs::canonical(temp.path() / "memory"));
    EXPECT_EQ(by_id->type, "tmpfs");
}

// An image whose access ACL lets named accounts in is told by the file it is, an image without one
// is not: its group bits are then the ACL's mask, not what its group may do.
TEST(FileIo, AStickImagesAccessAclIsToldByItsDescriptor) {
    testkit::TempDir temp;
    const testkit::SmallDisk memory(temp.path() / "memory", "1M");
    if (!memory.mounted()) GTEST_SKIP() << "a drive in memory cannot be mounted here";
    const fs::path plain = temp.path() / "memory" / "plain.img";
    const fs::path shared = temp.path() / "memory" / "shared.img";
    for (const fs::path& image : {plain, shared}) {
        testkit::write_file(image, std::string(512, '\0'));
        ASSERT_EQ(::chmod(image.c_str(), 0664), 0);
    }
    // The kernel's form of an access ACL, as setfacl -m u:1234:rw writes it: a version, then
    // (tag, permission, id) entries, little-endian, the mask rw.
    const auto entry = [](std::uint16_t tag, std::uint16_t permission, std::uint32_t id) {
        std::string bytes;
        for (const unsigned value : {tag & 0xFFU, static_cast<unsigned>(tag) >> 8U, permission & 0xFFU,
                                     static_cast<unsigned>(permission) >> 8U})
            bytes += static_cast<char>(value);
        for (unsigned shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((id >> shift) & 0xFFU);
        return bytes;
    };
    constexpr std::uint32_t NONE = 0xFFFFFFFFU;
    const std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 6, NONE) + entry(0x02, 6, 1234) +
                            entry(0x04, 6, NONE) + entry(0x10, 6, NONE) + entry(0x20, 4, NONE);
    if (::setxattr(shared.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this drive in memory keeps no ACLs";
    for (const fs::path& image : {plain, shared}) {
        const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(has_access_acl(fd), image == shared) << image.filename();
        ::close(fd);
    }
}

// The drive a path lies on as written is the longest mount point holding it, whole names only,
// the one mounted last over another at the same place.
TEST(FileIo, APathsDriveIsTheLongestMountPointHoldingIt) {
    const auto line = [](const char* point, const char* type) {
        MountLine one;
        one.point = point;
        one.type = type;
        return one;
    };
    const std::vector<MountLine> lines = {line("/", "ext4"), line("/mnt/share", "nfs4"), line("/mnt/share/stick", "tmpfs"),
                                          line("/media/usb", "vfat"), line("/media/usb", "fuse.sshfs")};
    struct Case {
        const char* path;
        const char* type;
    };
    for (const Case& one : {Case{"/home/user/stick.img", "ext4"}, Case{"/mnt/share/stick.img", "nfs4"},
                            Case{"/mnt/share", "nfs4"}, Case{"/mnt/shared/stick.img", "ext4"},
                            Case{"/mnt/share/stick/stick.img", "tmpfs"}, Case{"/media/usb/stick.img", "fuse.sshfs"}}) {
        const std::optional<MountLine> drive = mount_holding(one.path, lines);
        ASSERT_TRUE(drive) << one.path;
        EXPECT_EQ(drive->type, one.type) << one.path;
    }
    EXPECT_FALSE(mount_holding("/home", {line("/mnt/share", "nfs4")}));
}

// Whether a group is this user's alone is told the same by threads asking at once: the account
// lists are walked by one at a time, else each skips the entries the other has read.
TEST(FileIo, AGroupIsTheUsersAloneAsEveryThreadAskingAtOnceIsTold) {
    const gid_t own = ::getegid();
    const bool alone = group_of_this_user_alone(own);
    std::vector<std::thread> asking;
    std::atomic<int> differing = 0;
    for (int thread = 0; thread < 4; ++thread)
        asking.emplace_back([&] {
            for (int time = 0; time < 200; ++time)
                if (group_of_this_user_alone(own) != alone) ++differing;
        });
    for (std::thread& one : asking) one.join();
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace quorvex
