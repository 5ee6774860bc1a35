#include "files/drive/volume_serial.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace quorvex
