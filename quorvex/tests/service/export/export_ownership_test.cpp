// What an export may replace and where it may write, through the real engine process: an earlier
// package is replaced only while it holds nothing but its own files, and no package or project
// file goes into a folder that an imported set lives in or was copied from. Every refusal names
// what it found and leaves the earlier package, the sets and the project as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "service/project/project_state.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sdb1Slot;
using testkit::tree_digest;

// Several sets saved side by side into one folder, as the keyboard's Save All does.
void save_sets_into_one_folder(const fs::path& folder, const std::vector<std::string>& names) {
    // The sets are built below the target folder, so each rename stays within one file system; a
    // rename cannot cross to another.
    const fs::path building = folder / ".build";
    // The names must differ: a rename replaces a file of the same name without a word, and one
    // set's files would take the place of another's.
    for (const std::string& name : names) {
        testkit::SetFolderFixture fixture;
        fixture.name = name;
        fixture.pcg_bytes = testkit::gm_setlist_pcg(PcgModel::Duderu);
        fixture.multisamples.push_back({"Piano.KMP", "", {}, {{"P1.KSF", testkit::plain_ksf(20)}}});
        testkit::SetFolder set = testkit::build_set_folder(building, fixture);
        for (const auto& entry : fs::directory_iterator(set.root))
            fs::rename(entry.path(), folder / entry.path().filename());
        // This removes only an empty directory and throws on a full one, so an entry that was not
        // moved up stops the test here instead of leaving half a set behind. The same holds for
        // the building folder below.
        fs::remove(set.root);
    }
    fs::remove(building);
}

// Each test gets a fresh instance: its own temporary folder and its own engine process, with the
// set 'Gm' imported, two of its Set List slots placed and nothing exported yet.
class ExportOwnership : public ::testing::Test {
protected:
    // The base path is made canonical because the tests compare whole messages that hold paths; a
    // symlink in the temporary folder's path could give the same place two spellings.
    ExportOwnership()
        : base_(fs::canonical(temp_.path())), sets_(base_ / "sets"), out_(base_ / "out"), engine_(base_) {
        fs::create_directories(base_ / "tmp");
        fs::create_directories(out_);
        set_ = testkit::piano_set_folder(sets_, "Gm", testkit::gm_setlist_pcg(PcgModel::Nautilus));
        engine_.launch();
        const std::string package = engine_.import(set_.root);
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        // Slots 0 and 1 of the set's first Set List go to the same numbers in the project, so
        // every export starts from a project that holds something.
        for (int slot : {0, 1})
            engine_.result("plexa.place", Json::object({{"packageId", package}, {"setListIndex", 0},
                                                        {"slotIndex", slot}, {"targetSlot", slot}}));
    }

    // Returns the engine's whole answer, with "ok" and then "result" or "error", because most
    // callers expect a refusal. The root is the parent folder: with the default name, the package
    // is root/Live.
    Json export_to(const fs::path& root, const std::string& name = "Live") {
        return engine_.call("plexa.export", Json::object({{"outputRoot", root.string()}, {"packageName", name}}));
    }
    std::string project_bytes() const { return testkit::read_file(engine_.data() / PROJECT_FILE); }

    // The order of these members matters: base_ is made from temp_, sets_ and out_ from base_, and
    // engine_ from base_ too. Destruction runs the other way, so the engine goes before the folder
    // it works in.
    testkit::TempDir temp_;
    fs::path base_;
    fs::path sets_;
    fs::path out_;
    testkit::SetFolder set_;
    testkit::OwnerEngine engine_;
};

// The cases share one engine and one package and are not undone, so what one prepares is still
// there for the next. Reordering them or adding one changes what the later messages must say.
TEST_F(ExportOwnership, ARefusedReplacementNamesWhatItFoundAndChangesNothing) {
    const fs::path package = out_ / "Live";
    // This export makes the earlier package that the refused ones would replace; without it there
    // would be nothing to compare.
    Json first = export_to(out_);
    ASSERT_EQ(first["ok"], true) << dump_json(first);
    fs::create_directories(sets_ / "SAVE");
    save_sets_into_one_folder(sets_ / "SAVE", {"X", "Y"});
    fs::create_directories(set_.root / "Sub");

    // Each case prepares the disk or the project, then exports into root and expects exactly this
    // message. In the last one the foreign files of the first two still lie in the package, yet
    // the message tells only of the imported set: that finding comes first.
    const struct {
        const char* what;
        std::function<void()> prepare;
        fs::path root;
        std::string message;
    } cases[] = {
        {"a note of the user's", [&] { write_file_atomic(package / "notes.txt", std::string_view("mine")); }, out_,
         "The folder 'Live' in " + out_.string() +
             " holds files that Plexa Studio did not put there: notes.txt. Move them out of it, or choose another "
             "name or folder; nothing was changed."},
        {"a keyboard save and more",
         [&] {
             // With notes.txt from the case before, eight things are foreign: Logs/mine.txt,
             // MYSAVE.PCG, MYSAVE/, a.txt, b.txt, c.txt, empty and notes.txt. Five are named, in
             // byte order with capitals first, and "3 more" stands for the rest. MYSAVE counts
             // once, as a folder, whatever it holds.
             write_file_atomic(package / "Logs" / "mine.txt", std::string_view("mine"));
             write_file_atomic(package / "MYSAVE.PCG", std::string_view("PCG"));
             fs::create_directories(package / "MYSAVE");
             write_file_atomic(package / "MYSAVE" / "A.KMP", std::string_view("KMP"));
             for (const char* name : {"a.txt", "b.txt", "c.txt"})
                 write_file_atomic(package / name, std::string_view(name));
             fs::create_directories(package / "empty");
         },
         out_,
         "The folder 'Live' in " + out_.string() +
             " holds files that Plexa Studio did not put there: Logs/mine.txt, MYSAVE.PCG, MYSAVE/, a.txt, "
             "b.txt and 3 more. Move them out of it, or choose another name or folder; nothing was changed."},
        {"the output folder is a set's folder", [] {}, set_.root,
         "The package cannot go inside your set 'Gm' (" + set_.root.string() + "). Choose another output folder."},
        {"the output folder lies inside a set's folder", [] {}, set_.root / "Sub",
         "The package cannot go inside your set 'Gm' (" + set_.root.string() + "). Choose another output folder."},
        {"the output folder is a Save All folder sets were copied from",
         [&] { ASSERT_EQ(engine_.call("donor.import", Json::object({{"path", (sets_ / "SAVE").string()}}))["ok"], true); },
         sets_ / "SAVE",
         "The package cannot go inside the folder your set 'X' was imported from (" + (sets_ / "SAVE").string() +
             "). Choose another output folder."},
        {"a set imported from inside the package",
         [&] { engine_.import(testkit::piano_set_folder(package, "Inner", testkit::gm_setlist_pcg(PcgModel::Nautilus)).root); }, out_,
         "The folder 'Live' in " + out_.string() + " holds your set 'Inner' (" + (package / "Inner").string() +
             "). Choose another name or folder; nothing was changed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // The snapshots come after the preparation, which may itself add files or import a set;
        // taken earlier, they would blame those changes on the refused export.
        const auto earlier = tree_digest(package);
        const auto sets = tree_digest(sets_);
        const std::string project = project_bytes();
        Json refused = export_to(c.root);
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_EQ(refused["error"]["type"], "ValueError");
        EXPECT_EQ(refused["error"]["message"], c.message);
        EXPECT_EQ(tree_digest(package), earlier);
        EXPECT_EQ(tree_digest(sets_), sets);
        EXPECT_EQ(project_bytes(), project);
        // No Live folder may appear in a refused root. out_ is left out of this, since the earlier
        // package rightly stands there.
        EXPECT_FALSE(fs::exists(c.root / "Live") && c.root != out_);
        // The engine must still answer after a refusal.
        EXPECT_EQ(engine_.call("plexa.project_file")["ok"], true);
    }
}

// A Save All folder imported (its sets copied into the engine's folder), the engine started again;
// the user then renames the folder, then moves it elsewhere: an export into a folder inside it is
// refused as it was under its first name, and nothing is written there.
TEST_F(ExportOwnership, ASaveAllFolderRenamedOrMovedAfterItsImportIsStillTheUsers) {
    const fs::path save = sets_ / "GIGS_2025";
    fs::create_directories(save);
    save_sets_into_one_folder(save, {"SPRING", "X"});
    ASSERT_EQ(engine_.call("donor.import", Json::object({{"path", save.string()}}))["ok"], true);
    // After a restart the engine can know the folder only from what it kept on disk, not from
    // memory.
    engine_.stop();
    engine_.launch();
    // The text is built once, from the path at import, and expected after both moves: the refusal
    // tells the folder's first path, not the one it has now.
    const std::string refusal = "The package cannot go inside the folder your set 'SPRING' was imported from (" +
                                save.string() + "). Choose another output folder.";
    const fs::path renamed = sets_ / "GIGS_2025 old";
    const fs::path moved = base_ / "elsewhere" / "Old gigs";
    fs::create_directories(moved.parent_path());
    // The steps are a chain: the second starts from the path the first one made. The first changes
    // only the folder's name, the second its parent as well, so neither part of the path can be
    // what the engine knows it by.
    for (const auto& [what, from, to] : {std::tuple{"renamed", save, renamed}, std::tuple{"moved", renamed, moved}}) {
        SCOPED_TRACE(what);
        fs::rename(from, to);
        // Made before the digest, so that it counts as part of the folder's earlier state. In the
        // second round it has moved along with the folder and this does nothing.
        fs::create_directories(to / "out");
        const auto folder = tree_digest(to);
        Json refused = export_to(to / "out", "Gig");
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_EQ(refused["error"]["message"], refusal);
        EXPECT_EQ(tree_digest(to), folder);
    }
}

TEST_F(ExportOwnership, AnUntouchedPackageIsReplacedAndListsItsOwnFiles) {
    const fs::path package = out_ / "Live";
    ASSERT_EQ(export_to(out_)["ok"], true);
    fs::remove(package / "Reports" / "summary.json");  // a file of its own that went missing is no obstacle
    struct stat first {};
    // The folder's inode is noted before the second export, to tell a new folder from an old one
    // refilled under the same path.
    ASSERT_EQ(::stat(package.c_str(), &first), 0);

    Json again = export_to(out_);
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    EXPECT_EQ(again["result"]["validationStatus"], "Passed");
    struct stat replaced {};
    ASSERT_EQ(::stat(package.c_str(), &replaced), 0);
    EXPECT_NE(replaced.st_ino, first.st_ino);  // a new folder took the old one's place
    std::vector<std::string> files;
    // Folders carry the digest "dir" and are left out. The manifest must list the remaining paths
    // in this same order, and as its own file lies in the package too, it has to list itself.
    for (const auto& [name, digest] : tree_digest(package))
        if (digest != "dir") files.push_back(name);
    Json listed = parse_json(testkit::read_file(package / "manifest.json"))["packageFiles"];
    EXPECT_EQ(listed, Json(files));
    // The file deleted above is back, so the second export wrote the package in full.
    EXPECT_TRUE(std::find(files.begin(), files.end(), "Reports/summary.json") != files.end());
}

TEST_F(ExportOwnership, SaveAsIntoAnImportedSetsFolderIsRefusedAndWritesNothing) {
    fs::create_directories(sets_ / "SAVE");
    save_sets_into_one_folder(sets_ / "SAVE", {"X", "Y"});
    ASSERT_EQ(engine_.call("donor.import", Json::object({{"path", (sets_ / "SAVE").string()}}))["ok"], true);
    // The paths come with and without the extension, and one lies a level deeper in the set, so
    // neither the spelling nor the depth gets round the refusal.
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {set_.root / "Mine.psproj", "The project cannot be saved inside your set 'Gm' (" + set_.root.string() +
                                        "). Choose another folder, then save again."},
        {set_.root / "Gm" / "Mine", "The project cannot be saved inside your set 'Gm' (" + set_.root.string() +
                                        "). Choose another folder, then save again."},
        {sets_ / "SAVE" / "Mine.psproj", "The project cannot be saved inside the folder your set 'X' was imported "
                                         "from (" + (sets_ / "SAVE").string() + "). Choose another folder, then save again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // One digest over sets_ covers both Gm and the Save All folder, so a stray file in either
        // would show.
        const auto sets = tree_digest(sets_);
        const std::string project = project_bytes();
        Json refused = engine_.call("plexa.save_as", Json::object({{"path", c.path.string()}}));
        ASSERT_EQ(refused["ok"], false) << dump_json(refused);
        EXPECT_EQ(refused["error"]["type"], "ValueError");
        EXPECT_EQ(refused["error"]["message"], c.message);
        EXPECT_EQ(tree_digest(sets_), sets);
        EXPECT_EQ(project_bytes(), project);
        // The project has not been saved under a path yet, and a refused save must not leave it
        // pointing at the refused one.
        EXPECT_EQ(engine_.result("plexa.project_file")["path"], "");
    }
    // Beside the sets it is saved as usual.
    Json saved = engine_.call("plexa.save_as", Json::object({{"path", (sets_ / "Mine").string()}}));
    // sets_ holds both guarded folders but is not one itself: the ban covers what lies inside a
    // set's folder, not the folder around it.
    ASSERT_EQ(saved["ok"], true) << dump_json(saved);
    // The path was given as "Mine", so the engine added the extension.
    EXPECT_TRUE(fs::is_regular_file(sets_ / "Mine.psproj"));
}

}  // namespace
}  // namespace quorvex
