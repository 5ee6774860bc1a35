#include "files/drive/volume_serial.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/named/named_places.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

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
        {"on a Windows share", {true, self, S_IFREG | 0644, 0, "cifs", false}, false},
        {"through sshfs", {true, self, S_IFREG | 0644, 0, "fuse.sshfs", false}, false},
        {"on an NTFS disk through FUSE", {true, self, S_IFREG | 0644, 8, "fuseblk", true}, false},
        {"on a drive the mount table does not list", {true, self, S_IFREG | 0644, 0, "", false}, false},
        {"another account's", {true, 1001, S_IFREG | 0644, 8, "ext4", true}, false},
        {"its group may write it", {true, self, S_IFREG | 0664, 0, "btrfs", true}, false},
        {"anyone may write it", {true, self, S_IFREG | 0646, 8, "ext4", true}, false},
        {"not a regular file", {false, self, S_IFIFO | 0600, 8, "ext4", true}, false},
    };
    for (const Case& one : cases) EXPECT_EQ(image_read_for_serial(one.image, self), one.read) << one.what;
}

// What the mount table tells of a drive in memory (tmpfs, whose device is anonymous, as btrfs's and
// overlayfs's are) lets a stick's image there be read, as one on the disk the tests run on is.
TEST(FileIo, AStickImageInMemoryIsReadAsOneOnADiskIs) {
    testkit::TempDir temp;
    const testkit::SmallDisk memory(temp.path() / "memory", "1M");
    if (!memory.mounted()) GTEST_SKIP() << "a drive in memory cannot be mounted here";
    for (const fs::path& image : {temp.path() / "memory" / "stick.img", temp.path() / "stick.img"}) {
        SCOPED_TRACE(image);
        testkit::write_file(image, std::string(512, '\0'));
        ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
        struct stat looked {};
        ASSERT_EQ(::lstat(image.c_str(), &looked), 0);
        const StickImageFacts facts = stick_image_facts(looked);
        EXPECT_TRUE(image_read_for_serial(facts, ::geteuid())) << facts.drive_type;
        if (major(looked.st_dev) == 0) EXPECT_EQ(facts.drive_type, "tmpfs");
    }
}

}  // namespace
}  // namespace quorvex
