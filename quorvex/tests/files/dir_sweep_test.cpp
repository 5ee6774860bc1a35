// A tree judged through held folders is removed through the very same ones: a folder of it swapped
// for a link, or another folder renamed into its name, after the judging loses nothing of the
// user's; a held folder is renamed or removed only while its name still leads to it.
#include "files/sweep/dir_sweep.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::entry_names;
using testkit::read_file;
using testkit::write_file;

struct DirSweep : ::testing::Test {
    DirSweep() : top(fs::canonical(temp.path())) {
        write_file(top / "out" / "made" / "a.txt", "a");
        write_file(top / "out" / "made" / "sub" / "b.txt", "b");
        write_file(top / "user" / "sub" / "b.txt", "the user's");
        out = quorvex::testkit::open_recorded_folder(top / "out");
    }
    testkit::TempDir temp;
    fs::path top;
    Dir out;
};

const auto anything = [](const fs::path&, bool) { return true; };

TEST_F(DirSweep, ATreeIsRemovedOnlyThroughTheFoldersJudged) {
    const Dir made = out.folder("made");
    ASSERT_FALSE(judge_owned_tree(made, [](const fs::path& relative, bool) { return relative != "sub/b.txt"; }));
    std::optional<JudgedTree> tree = judge_owned_tree(made, anything);
    ASSERT_TRUE(tree);
    // After the judging, the folder below is moved away and a link to the user's put in its place.
    fs::rename(top / "out" / "made" / "sub", top / "moved");
    fs::create_directory_symlink(top / "user" / "sub", top / "out" / "made" / "sub");
    EXPECT_FALSE(remove_judged_tree(*tree));
    EXPECT_EQ(read_file(top / "user" / "sub" / "b.txt"), "the user's");
    EXPECT_TRUE(fs::is_symlink(top / "out" / "made" / "sub"));
    EXPECT_TRUE(entry_names(top / "moved").empty());  // what was judged went from where it is now

    // A user's folder renamed into a judged folder's name keeps everything.
    fs::remove(top / "out" / "made" / "sub");
    fs::rename(top / "moved", top / "out" / "made" / "sub");
    tree = judge_owned_tree(made, anything);
    ASSERT_TRUE(tree);
    fs::rename(top / "out" / "made" / "sub", top / "moved");
    fs::rename(top / "user" / "sub", top / "out" / "made" / "sub");
    EXPECT_FALSE(remove_judged_tree(*tree));
    EXPECT_EQ(read_file(top / "out" / "made" / "sub" / "b.txt"), "the user's");
}

TEST_F(DirSweep, AHeldFolderIsRenamedAndRemovedOnlyWhileItsNameLeadsToIt) {
    const Dir made = out.folder("made");
    EXPECT_TRUE(names_held_folder(out, "made", made));
    fs::rename(top / "out" / "made", top / "out" / "away");
    fs::create_directory(top / "out" / "made");
    write_file(top / "out" / "made" / "notes.txt", "the user's");
    EXPECT_FALSE(names_held_folder(out, "made", made));
    // What stood at the name goes back there; the held folder is renamed where it is.
    EXPECT_EQ(rename_held_folder(out, "made", out, "taken", made), ESTALE);
    EXPECT_EQ(read_file(top / "out" / "made" / "notes.txt"), "the user's");
    EXPECT_FALSE(fs::exists(top / "out" / "taken"));
    EXPECT_FALSE(out.remove_tree("made", made));
    EXPECT_EQ(read_file(top / "out" / "made" / "notes.txt"), "the user's");
    EXPECT_EQ(rename_held_folder(out, "away", out, "back", made), 0);
    EXPECT_TRUE(out.remove_tree("back", made));
    EXPECT_EQ(entry_names(top / "out"), (std::vector<std::string>{"made"}));
}

// A name taken ahead of a folder's rename is an empty folder only that rename replaces: one let go
// unrenamed goes, one the user put something over stays theirs, and a name standing already is
// never taken.
TEST_F(DirSweep, AFolderNameTakenAheadIsReplacedOnlyByItsOwnRename) {
    const Dir made = out.folder("made");
    write_file(top / "out" / "made" / "Gig.PCG", "set");
    {
        TakenFolderName let_go = take_folder_name(out, "unused");
        ASSERT_TRUE(let_go.taken());
        EXPECT_TRUE(fs::is_directory(top / "out" / "unused"));
    }
    EXPECT_FALSE(fs::exists(top / "out" / "unused"));

    TakenFolderName overtaken = take_folder_name(out, "hidden");
    ASSERT_TRUE(overtaken.taken());
    fs::create_directory(top / "mine");
    write_file(top / "mine" / "notes.txt", "the user's");
    fs::rename(top / "mine", top / "out" / "hidden");  // over the empty folder taken
    EXPECT_EQ(rename_held_folder(out, "made", out, "hidden", made, &overtaken), EEXIST);
    EXPECT_EQ(read_file(top / "out" / "hidden" / "notes.txt"), "the user's");
    EXPECT_EQ(read_file(top / "out" / "made" / "Gig.PCG"), "set");

    EXPECT_EQ(take_folder_name(out, "hidden").error(), EEXIST);
    TakenFolderName taken = take_folder_name(out, "aside");
    ASSERT_TRUE(taken.taken());
    EXPECT_EQ(rename_held_folder(out, "made", out, "aside", made, &taken), 0);
    EXPECT_FALSE(taken.taken());
    EXPECT_EQ(read_file(top / "out" / "aside" / "Gig.PCG"), "set");
    EXPECT_EQ(entry_names(top / "out"), (std::vector<std::string>{"aside", "hidden"}));
}

TEST_F(DirSweep, AWalkRemovesOnlyTheEntriesItJudged) {
    const Dir made = out.folder("made");
    const auto walk = [&] { return walk_held_folder(made, [](const fs::path&, const struct stat&) { return true; }); };
    std::optional<JudgedTree> steps = walk();
    ASSERT_TRUE(steps);
    // After the walk, the user's file is put at the name of a file judged: it stays, and so does
    // the folder it stands in.
    fs::remove(top / "out" / "made" / "sub" / "b.txt");
    fs::rename(top / "user" / "sub" / "b.txt", top / "out" / "made" / "sub" / "b.txt");
    EXPECT_FALSE(remove_judged_tree(*steps));
    EXPECT_EQ(read_file(top / "out" / "made" / "sub" / "b.txt"), "the user's");

    // A file judged and gone meanwhile counts as gone; the rest goes.
    fs::remove(top / "out" / "made" / "sub" / "b.txt");
    write_file(top / "out" / "made" / "sub" / "b.txt", "b");
    write_file(top / "out" / "made" / "a.txt", "a");
    steps = walk();
    ASSERT_TRUE(steps);
    ASSERT_TRUE(fs::remove(top / "out" / "made" / "a.txt"));
    EXPECT_TRUE(remove_judged_tree(*steps));
    EXPECT_TRUE(entry_names(top / "out" / "made").empty());
}

// A removal says why it stopped, and at what: a file put at a judged file's name (a keyboard saves
// its set as a new file) or one its verdict finds changed was saved over; one its verdict could not
// read (refused, the drive answering) is unreadable, never told as changed; a folder holding what
// was put in it meanwhile could not be deleted. What it stopped at stays.
TEST_F(DirSweep, ARemovalSaysWhyItStopped) {
    const Dir made = out.folder("made");
    const fs::path b = top / "out" / "made" / "sub" / "b.txt";
    const auto told_of_b = [](FileVerdict verdict) {
        return [verdict](const fs::path& relative) { return relative == "sub/b.txt" ? verdict : FileVerdict::Ours; };
    };
    struct Case {
        const char* what;
        std::function<FileVerdict(const fs::path&)> still_ours;
        std::function<void()> meanwhile;
        RemovalStop stop;
        fs::path at;
        fs::path stays = "sub/b.txt";
    };
    const std::vector<Case> cases = {
        {"a new file saved at its name", {},
         [&] {
             write_file(top / "saved.txt", "saved");
             fs::rename(top / "saved.txt", b);
         },
         RemovalStop::SavedOver, "sub/b.txt"},
        {"its verdict finds it changed", told_of_b(FileVerdict::SavedOver), [] {}, RemovalStop::SavedOver, "sub/b.txt"},
        {"its verdict cannot read it", told_of_b(FileVerdict::Unreadable), [] {}, RemovalStop::Unreadable, "sub/b.txt"},
        {"its verdict's read refused",
         [&](const fs::path& relative) {
             if (relative == "sub/b.txt") throw_os_error(EACCES, b.string());
             return FileVerdict::Ours;
         },
         [] {}, RemovalStop::Unreadable, "sub/b.txt"},
        {"its verdict fails with no words",
         [&](const fs::path& relative) {
             if (relative == "sub/b.txt") throw 7;
             return FileVerdict::Ours;
         },
         [] {}, RemovalStop::Unreadable, "sub/b.txt"},
        {"a file put in its folder", {}, [&] { write_file(top / "out" / "made" / "sub" / "notes.txt", "the user's"); },
         RemovalStop::NotDeleted, "sub", "sub/notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(top / "out" / "made" / "sub");
        write_file(top / "out" / "made" / "a.txt", "a");
        write_file(b, "b");
        const std::optional<JudgedTree> tree = judge_owned_tree(made, anything);
        ASSERT_TRUE(tree);
        c.meanwhile();
        const TreeRemoval removed = remove_judged_tree(*tree, {}, c.still_ours);
        EXPECT_FALSE(removed);
        EXPECT_EQ(removed.stop, c.stop);
        EXPECT_EQ(removed.at, c.at);
        EXPECT_TRUE(fs::exists(top / "out" / "made" / c.stays));
    }
}

// The computer out of memory while a sweep removes is its own fault, told as such: never as a file
// the drive would not delete, nor one that could not be read. What is left stays.
TEST_F(DirSweep, TheComputerOutOfMemoryUnderASweepIsToldAsSuch) {
    const Dir made = out.folder("made");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> after_file;
        std::function<FileVerdict(const fs::path&)> still_ours;
    };
    const auto out_of_memory_at_b = [](const fs::path& relative) {
        if (relative == "sub/b.txt") throw std::bad_alloc();
    };
    const std::vector<Case> cases = {
        {"after a file goes", out_of_memory_at_b, {}},
        {"while a file's verdict is asked", {},
         [&](const fs::path& relative) {
             out_of_memory_at_b(relative);
             return FileVerdict::Ours;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(top / "out" / "made" / "sub");
        write_file(top / "out" / "made" / "a.txt", "a");
        write_file(top / "out" / "made" / "sub" / "b.txt", "b");
        const std::optional<JudgedTree> tree = judge_owned_tree(made, anything);
        ASSERT_TRUE(tree);
        EXPECT_THROW((void)remove_judged_tree(*tree, c.after_file, c.still_ours), std::bad_alloc);
        EXPECT_TRUE(fs::exists(top / "out" / "made" / "sub"));
    }
}

// A drive gone under a sweep is no change of anything: the sweep stops, told as the drive gone (a
// drive-gone fault naming the folder swept), and everything left stays. Its signs: a verdict that
// could not read a file because the drive stopped answering, and the folder itself gone with no
// name leading to it.
TEST_F(DirSweep, ADriveGoneUnderASweepStopsItAndKeepsWhatIsLeft) {
    const Dir made = out.folder("made");
    struct Case {
        const char* what;
        int error;  // the drive-gone number told
        std::function<FileVerdict(const fs::path&)> still_ours;
        std::function<void()> meanwhile;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"a verdict that cannot read the file on a driver gone", ENOTCONN,
         [&](const fs::path& relative) -> FileVerdict { throw_os_error(ENOTCONN, (top / "out" / "made" / relative).string()); },
         [] {}, {"a.txt", "sub"}},
        {"the folder itself gone", ENODEV, {}, [&] { fs::remove_all(top / "out" / "made"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<JudgedTree> tree = judge_owned_tree(made, anything);
        ASSERT_TRUE(tree);
        c.meanwhile();
        try {
            (void)remove_judged_tree(*tree, {}, c.still_ours);
            ADD_FAILURE() << "the sweep went on as if a file had changed";
        } catch (const FileError& gone) {
            EXPECT_EQ(gone.error_number(), c.error);
            EXPECT_EQ(gone.path(), (top / "out" / "made").string());
        }
        if (!c.left.empty()) {
            EXPECT_EQ(entry_names(top / "out" / "made"), c.left);
            EXPECT_EQ(read_file(top / "out" / "made" / "sub" / "b.txt"), "b");
        }
    }
}

}  // namespace
}  // namespace quorvex
