// A set's folder opened once for a run of looks: every file is reached beneath it, whatever is put
// at the folder's name, or on the way to a file, after it was opened.
#include "parsers/held_set_root.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(HeldSetRoot, TheFolderOpenedFirstAnswersWhateverStandsAtItsNameSince) {
    TempDir temp;
    const fs::path set = temp / "LIVE";
    const fs::path user = temp / "Private";
    write_file(set / "LIVE.KSC", "#>uuid:AAAA.1.2.X\n");
    write_file(set / "LIVE" / "MS1.KMP", "held");
    write_file(user / "LIVE" / "MS1.KMP", "the user's");
    write_file(user / "SECRET.KSF", "the user's key");
    HeldSetRoot root(set, "set-live");
    ASSERT_TRUE(root.held());
    // The set's folder renamed away and a user's folder put at its name: nothing of it is read.
    fs::rename(set, temp / "LIVE moved");
    fs::create_symlink(user, set);
    EXPECT_EQ(text_of(root.read(set / "LIVE" / "MS1.KMP", 1024)), "held");
    EXPECT_FALSE(root.status(set / "SECRET.KSF", true));
    EXPECT_FALSE(root.regular_file_status(set / "SECRET.KSF"));
    EXPECT_TRUE(root.regular_file_status(set / "LIVE.KSC"));
    EXPECT_THROW(root.open(set / "SECRET.KSF", 1024), FileError);
    EXPECT_THROW(root.open(user / "SECRET.KSF", 1024), FileError);
    EXPECT_THROW(root.open(set / ".." / "Private" / "SECRET.KSF", 1024), FileError);
    EXPECT_EQ(testkit::read_file(user / "SECRET.KSF"), "the user's key");
    // A file whose way meets no folder of the set is refused as outside it, never opened.
    write_file(temp / "Elsewhere" / "LIVE.KSC", "another set's");
    EXPECT_FALSE(root.status(temp / "Elsewhere" / "LIVE.KSC", true));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_THROW(root.open(temp / "Elsewhere" / "LIVE.KSC", 1024), FileRefusal);
}

// A set named by its record's id has its files, handed by their names below its folder, read
// beneath the folder the request holds for that set, even when its folder is opened after another
// took its name; a request begun since then refuses it.
TEST(HeldSetRoot, ASetNamedByItsIdIsReadBeneathTheFolderTheRequestHoldsForIt) {
    TempDir temp;
    const fs::path set = temp / "LIVE";
    const fs::path user = temp / "Private";
    write_file(set / "LIVE" / "MS1.KMP", "held");
    write_file(user / "LIVE" / "MS1.KMP", "the user's");
    struct stat imported {};
    ASSERT_EQ(::stat(set.c_str(), &imported), 0);
    const std::vector<SetFolderScope::Root> roots{
        {set, SetFolderScope::Identity{imported.st_dev, imported.st_ino}, false, "set-live"}};
    {
        const SetFolderScope request(roots);
        fs::rename(set, temp / "LIVE moved");
        fs::create_symlink(user, set);
        HeldSetRoot root(set, "set-live");
        EXPECT_EQ(text_of(root.read(fs::path("LIVE") / "MS1.KMP", 1024)), "held");
        HeldSetRoots held;
        EXPECT_EQ(held.of(set, "set-live").set_id(), "set-live");
        EXPECT_EQ(text_of(held.of(set, "set-live").read(fs::path("LIVE") / "MS1.KMP", 1024)), "held");
    }
    const SetFolderScope later(roots);
    HeldSetRoot root(set, "set-live");
    EXPECT_THROW(root.open(fs::path("LIVE") / "MS1.KMP", 1024), SetFolderRefused);
    EXPECT_THROW(root.regular_file_status(fs::path("LIVE") / "MS1.KMP"), SetFolderRefused);
    EXPECT_EQ(testkit::read_file(user / "LIVE" / "MS1.KMP"), "the user's");
}

TEST(HeldSetRoot, ALinkInTheFolderLeadsNowhereOutOfIt) {
    TempDir temp;
    const fs::path set = temp / "LIB";
    write_file(temp / "Away" / "LINKS.KSC", "#>uuid:AAAA.1.2.X\n");
    write_file(temp / "Away" / "MS1.KMP", "away");
    fs::create_directories(set);
    fs::create_symlink(temp / "Away" / "LINKS.KSC", set / "LIB.KSC");
    fs::create_symlink(temp / "Away", set / "LIB");
    HeldSetRoots roots;
    (void)roots.of(set, "set-lib");
    HeldSetRoot* root = roots.holding("set-lib", "LIB.KSC");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(roots.holding("set-lib", temp / "Away" / "MS1.KMP"), nullptr);
    EXPECT_THROW(root->open(fs::path("LIB") / "MS1.KMP", 1024), FileRefusal);
    EXPECT_THROW(roots.open("set-lib", fs::path("LIB") / "MS1.KMP", 1024), FileRefusal);
    EXPECT_FALSE(roots.regular_file_status("set-lib", "LIB.KSC"));
    EXPECT_FALSE(root->open_folder("LIB").valid());
}

// A set's file handed by its whole path (a library row the set's record keeps no file at) is read
// beneath the set's held folder like any other: a sample there that is a link out of the folder, to
// another set's file or one of the user's, is refused, never opened as a place the user named; only
// a path of no set is read where it leads.
TEST(HeldSetRoots, AWholePathOfAHeldSetIsReadBeneathItsFolder) {
    TempDir temp;
    const fs::path set = temp / "LIB";
    write_file(set / "Piano" / "A.KSF", "the set's");
    write_file(temp / "OTHER" / "Piano" / "B.KSF", "another set's");
    write_file(temp / "Private" / "SECRET.KSF", "the user's key");
    fs::create_symlink(temp / "OTHER" / "Piano" / "B.KSF", set / "Piano" / "B.KSF");
    fs::create_symlink(temp / "Private" / "SECRET.KSF", set / "Piano" / "C.KSF");
    fs::create_directory_symlink(temp / "OTHER" / "Piano", set / "Strings");
    HeldSetRoots roots;
    (void)roots.of(set, "set-lib");
    EXPECT_EQ(text_of(read_whole(roots.open("set-lib", set / "Piano" / "A.KSF", 1024), 1024, set)), "the set's");
    EXPECT_TRUE(roots.regular_file_status("set-lib", set / "Piano" / "A.KSF"));
    for (const fs::path& sample : {set / "Piano" / "B.KSF", set / "Piano" / "C.KSF", set / "Strings" / "B.KSF"}) {
        SCOPED_TRACE(sample);
        EXPECT_THROW(roots.open("set-lib", sample, 1024), FileRefusal);
        EXPECT_FALSE(roots.regular_file_status("set-lib", sample));
    }
    // A whole path of the set that its way shows outside the folder is refused as outside it.
    EXPECT_THROW(roots.open("set-lib", temp / "OTHER" / "Piano" / "B.KSF", 1024), FileRefusal);
    // A file of no set is the user's named place: read where it leads.
    EXPECT_EQ(text_of(read_whole(roots.open("", temp / "OTHER" / "Piano" / "B.KSF", 1024), 1024, set)),
              "another set's");
}

SetFolderScope::Identity folder_identity(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Whether a whole path's file is below a held set's folder is told by the folders on its way, never
// by its letters: through a link to the set's folder, in the set's folder renamed since the request
// took it, in a set's folder inside another set's, and not in a folder whose name only begins with
// the set's; a folder restored at the set's name (deleted and made again) lends none of its files.
TEST(HeldSetRoots, AFileIsBelowTheSetFolderItsWayMeets) {
    const struct {
        const char* how;
        const char* file;   // below the temporary folder, after `act`
        const char* set;    // the set reached: "" for none
        const char* place;  // its name below that set's folder
    } cases[] = {
        {"spelt as the set's record spells it", "LIVE/LIVE.PCG", "set-live", "LIVE.PCG"},
        {"through a link to the set's folder", "Link/Piano/A.KSF", "set-live", "Piano/A.KSF"},
        {"in the set's folder renamed since", "LIVE renamed/LIVE.PCG", "set-live", "LIVE.PCG"},
        {"in a set's folder inside the set's", "LIVE/Inner/INNER.PCG", "set-inner", "INNER.PCG"},
        {"through a link to the inner set's folder", "Link/Inner/Piano/B.KSF", "set-inner", "Piano/B.KSF"},
        {"in a folder whose name begins with the set's", "LIVE2/LIVE.PCG", "", ""},
        {"out of the set's folder by \"..\"", "LIVE/../LIVE2/LIVE.PCG", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir temp;
        const fs::path live = temp / "LIVE";
        const fs::path inner = live / "Inner";
        write_file(live / "LIVE.PCG", "live");
        write_file(live / "Piano" / "A.KSF", "a");
        write_file(inner / "INNER.PCG", "inner");
        write_file(inner / "Piano" / "B.KSF", "b");
        write_file(temp / "LIVE2" / "LIVE.PCG", "another set's");
        const SetFolderScope request({{live, folder_identity(live), false, "set-live"},
                                      {inner, folder_identity(inner), false, "set-inner"}});
        HeldSetRoots held;
        (void)held.of(live, "set-live");
        (void)held.of(inner, "set-inner");
        fs::create_directory_symlink(live, temp / "Link");
        if (std::string(c.how).find("renamed") != std::string::npos) fs::rename(live, temp / "LIVE renamed");
        const fs::path file = temp / c.file;
        if (std::string(c.set).empty()) {
            EXPECT_FALSE(held.of(live, "set-live").relative(file));
            EXPECT_FALSE(held.of(inner, "set-inner").relative(file));
            EXPECT_THROW(held.of(live, "set-live").open(file, 1024), FileRefusal);
            continue;
        }
        HeldSetRoot& root = std::string(c.set) == "set-live" ? held.of(live, "set-live") : held.of(inner, "set-inner");
        EXPECT_EQ(root.relative(file).value_or(fs::path()), fs::path(c.place));
        EXPECT_EQ(text_of(read_whole(root.open(file, 1024), 1024, file)), testkit::read_file(file));
        // Handed by the set and its name below the folder, it is the same file.
        EXPECT_EQ(text_of(read_whole(held.open(c.set, c.place, 1024), 1024, file)), testkit::read_file(file));
    }
}

TEST(HeldSetRoots, ASetFolderRestoredAtItsNameLendsNoneOfItsFiles) {
    TempDir temp;
    const fs::path live = temp / "LIVE";
    write_file(live / "LIVE.PCG", "as imported");
    const SetFolderScope::Identity imported = folder_identity(live);
    fs::rename(live, temp / "deleted");
    write_file(live / "LIVE.PCG", "restored from a backup");
    fs::remove_all(temp / "deleted");
    const SetFolderScope request({{live, imported, false, "set-live"}});
    HeldSetRoots held;
    (void)held.of(live, "set-live");
    HeldSetRoot* root = held.holding("set-live", "LIVE.PCG");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->set_id(), "set-live");
    EXPECT_THROW(held.open("set-live", "LIVE.PCG", 1024), SetFolderRefused);
    EXPECT_THROW(held.regular_file_status("set-live", "LIVE.PCG"), SetFolderRefused);
    EXPECT_THROW(root->open(live / "LIVE.PCG", 1024), SetFolderRefused);
}

}  // namespace
}  // namespace quorvex
