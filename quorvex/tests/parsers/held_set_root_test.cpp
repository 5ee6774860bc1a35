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
    // A file not below the folder is refused as outside it, never opened.
    EXPECT_FALSE(root.status(user / "SECRET.KSF", true));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_THROW(root.open(user / "SECRET.KSF", 1024), FileRefusal);
    EXPECT_THROW(root.open(set / ".." / "Private" / "SECRET.KSF", 1024), FileRefusal);
    EXPECT_EQ(testkit::read_file(user / "SECRET.KSF"), "the user's key");
}

// A set named by its record's id is read beneath the folder the request holds for that set, even
// when its folder is opened after another took its name; a request begun since then refuses it.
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
        EXPECT_EQ(text_of(root.read(set / "LIVE" / "MS1.KMP", 1024)), "held");
        HeldSetRoots held;
        EXPECT_EQ(held.of(set, "set-live").set_id(), "set-live");
        EXPECT_EQ(text_of(held.of(set, "set-live").read(set / "LIVE" / "MS1.KMP", 1024)), "held");
    }
    const SetFolderScope later(roots);
    HeldSetRoot root(set, "set-live");
    EXPECT_THROW(root.open(set / "LIVE" / "MS1.KMP", 1024), SetFolderRefused);
    EXPECT_THROW(root.regular_file_status(set / "LIVE" / "MS1.KMP"), SetFolderRefused);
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
    HeldSetRoot* root = roots.holding(set / "LIB.KSC");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(roots.holding(temp / "Away" / "MS1.KMP"), nullptr);
    EXPECT_THROW(root->open(set / "LIB" / "MS1.KMP", 1024), FileRefusal);
    EXPECT_FALSE(roots.regular_file_status(set / "LIB.KSC"));
    EXPECT_FALSE(root->open_folder(set / "LIB").valid());
}

// A file's place below the set's folder, however the file is spelt; none for the folder itself,
// a folder whose name begins with the set's, or a ".." that leads out.
TEST(HeldSetRoot, AFilesPlaceBelowTheFolderIsToldHoweverItIsSpelt) {
    const struct {
        const char* root;
        const char* file;
        const char* place;  // "" for none
    } cases[] = {
        {"/m/LIVE", "/m/LIVE/LIVE.PCG", "LIVE.PCG"},
        {"/m/LIVE", "/m/LIVE/Piano/A.KSF", "Piano/A.KSF"},
        {"/m/LIVE", "/m/LIVE", ""},
        {"/m/LIVE", "/m/LIVE2/LIVE.PCG", ""},
        {"/m/LIVE", "/m/LIVE.PCG", ""},
        {"/m/LIVE", "/m/LIVE/../LIVE2/LIVE.PCG", ""},
        {"/m/LIVE", "/m/LIVE/./Piano/A.KSF", "Piano/A.KSF"},
        {"/m/LIVE", "/m/LIVE//LIVE.PCG", "LIVE.PCG"},
        {"/m/LIVE", "/m/LIVE/.hidden/A.KSF", ".hidden/A.KSF"},
        {"/m/LIVE", "/m/other/../LIVE/LIVE.PCG", "LIVE.PCG"},
        {"/m/LIVE/", "/m/LIVE/LIVE.PCG", "LIVE.PCG"},
        {"/m/./LIVE", "/m/LIVE/LIVE.PCG", "LIVE.PCG"},
        {"/", "/m/LIVE.PCG", "m/LIVE.PCG"},
        {"/m/LIVE", "LIVE.PCG", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.file);
        const std::optional<fs::path> place = HeldSetRoot(c.root, "set-live").relative(c.file);
        EXPECT_EQ(place.value_or(fs::path()).string(), c.place);
    }
}

}  // namespace
}  // namespace quorvex
