#include "files/writes/placeholder_proofs.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/drive/volume_serial.hpp"
#include "support/files/descriptor_writes.hpp"
#include "support/files/exfat_stick.hpp"
#include "support/files/recorded_folder.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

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
    write_through_descriptor(temp / "renamed" / "Gig.PCG", "set");
    // Made again a clock tick later (the disk's times step by a few milliseconds; its inode may be reused).
    ::usleep(50000);
    fs::remove(temp / "remade");
    fs::create_directories(temp / "remade");
    fs::create_directories(temp / "unproven");
    write_through_descriptor(temp / "file", "");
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

// A removal records the folder it empties as its files begin to go: stopped once the folder is
// empty, the folder goes; stopped before, what it still holds stays with it, left for the sweep of
// what that proves, and is not told as a folder the record could not prove.
TEST(FileFallbacks, AnEmptiedFolderGoesOnlyOnceEmpty) {
    testkit::TempDir temp;
    const Dir folder = quorvex::testkit::open_recorded_folder(temp.path());
    Json proofs = Json::object();
    for (const char* name : {"emptied", "still holding"}) {
        fs::create_directories(temp / name);
        proofs[name] = emptied_folder_proof(folder, name);
        ASSERT_FALSE(proofs[name].is_null()) << name;
    }
    write_through_descriptor(temp / "still holding" / "Gig.PCG", "set");
    std::vector<std::string> kept;
    EXPECT_TRUE(sweep_recorded_placeholders(folder, {"emptied", "still holding"}, proofs, &kept));
    EXPECT_FALSE(fs::exists(temp / "emptied"));
    EXPECT_TRUE(fs::exists(temp / "still holding" / "Gig.PCG"));
    EXPECT_EQ(kept, std::vector<std::string>{});
}

// A folder's emptying recorded by its held descriptor before it is renamed to the name recorded:
// until the rename nothing stands there to remove, and the folder found there once emptied is the
// one recorded.
TEST(FileFallbacks, AFolderRecordedBeforeItsRenameGoesOnceEmptiedAtItsNewName) {
    testkit::TempDir temp;
    const Dir folder = quorvex::testkit::open_recorded_folder(temp.path());
    fs::create_directories(temp / "Gig" / "Logs");
    const Dir held = folder.folder("Gig");
    const Json proofs = Json::object({{".Gig.replaced", emptied_folder_proof(folder, held)}});
    ASSERT_FALSE(proofs[".Gig.replaced"].is_null());
    std::vector<std::string> kept;
    // Not renamed yet: nothing stands at the name, and the folder stays as it is.
    EXPECT_TRUE(sweep_recorded_placeholders(folder, {".Gig.replaced"}, proofs, &kept));
    EXPECT_TRUE(fs::is_directory(temp / "Gig" / "Logs"));
    fs::rename(temp / "Gig", temp / ".Gig.replaced");
    EXPECT_TRUE(sweep_recorded_placeholders(folder, {".Gig.replaced"}, proofs, &kept));
    EXPECT_TRUE(fs::is_directory(temp / ".Gig.replaced" / "Logs"));
    fs::remove(temp / ".Gig.replaced" / "Logs");
    EXPECT_TRUE(sweep_recorded_placeholders(folder, {".Gig.replaced"}, proofs, &kept));
    EXPECT_FALSE(fs::exists(temp / ".Gig.replaced"));
    EXPECT_EQ(kept, std::vector<std::string>{});
}

// A stick mounted again between the stop and the sweep numbers its entries, its device and its
// mount afresh: the empty folder a rename left is still proven on that very stick, put back in, and
// never on another stick of its kind put in at its place, though that one's folder at the name was
// made at the very second recorded.
TEST(FileFallbacks, APlaceholderOnAStickMountedAgainIsProvenOnThatStickAlone) {
    testkit::TempDir temp;
    testkit::ExfatStick stick(temp / "gig");
    if (!stick.mounted()) GTEST_SKIP() << stick.why();
    testkit::ExfatStick other(temp / "spare");
    if (!other.mounted()) GTEST_SKIP() << other.why();
    const fs::path place = *stick.mounted();
    const std::string name = ".LIVE.placeholder";
    fs::create_directories(place / name);
    fs::create_directories(*other.mounted() / name);
    fs::last_write_time(*other.mounted() / name, fs::last_write_time(place / name));
    Json proofs = Json::object();
    {
        const Dir folder = quorvex::testkit::open_recorded_folder(place);
        proofs[name] = placeholder_proof(folder, name);
        const Dir spare = quorvex::testkit::open_recorded_folder(*other.mounted());
        ASSERT_NE(volume_serial(folder), volume_serial(spare));
    }
    ASSERT_TRUE(stick.unmount());
    ASSERT_TRUE(other.unmount());
    ASSERT_TRUE(other.mount(place));
    {
        std::vector<std::string> kept;
        EXPECT_TRUE(sweep_recorded_placeholders(quorvex::testkit::open_recorded_folder(place), {name}, proofs, &kept));
        EXPECT_EQ(kept, std::vector<std::string>{name});
        EXPECT_TRUE(fs::is_directory(place / name));
    }
    ASSERT_TRUE(other.unmount());
    ASSERT_TRUE(stick.mount());
    std::vector<std::string> kept;
    EXPECT_TRUE(sweep_recorded_placeholders(quorvex::testkit::open_recorded_folder(place), {name}, proofs, &kept));
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(fs::exists(place / name));
}

}  // namespace
}  // namespace quorvex
