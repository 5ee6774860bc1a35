// The saved tidied copy: names that never replace a file, the readme, and failures that leave
// nothing half-written behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <ctime>

#include "core/tidy/set_tidying.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "models/project_schema.hpp"
#include "models/recipe_types.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/folder/dir.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/sweep/markers.hpp"

namespace quorvex::set_tidying {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& item : fs::directory_iterator(folder)) out.insert(item.path().filename().string());
    return out;
}

struct SavedSet {
    TempDir temp;
    fs::path root;
    fs::path pcg;
    fs::path lists;
    Json recipe;

    // MINE.PCG (and, with `companion`, LISTS.PCG) in "Set", and a recipe of one marking change.
    explicit SavedSet(bool companion = false, std::string pcg_name = "MINE.PCG") {
        root = temp / "Set";
        PcgFixture set(PcgModel::Duderu);
        set.program_bank(PcgIdentity::user(0)).names({"Zero", "One"});
        pcg = set.write(root / pcg_name);
        std::string companion_sha;
        if (companion) {
            PcgFixture list_file(PcgModel::Duderu);
            list_file.sbk1(1).slot(0, 0, {.name = "One", .type = 1, .bank = 17, .patch = 1});
            lists = list_file.write(root / "LISTS.PCG");
            companion_sha = sha256_path(lists);
        }
        recipe = new_recipe(pcg.string(), sha256_path(pcg), lists.string(), companion_sha);
        recipe["ops"].push_back(Json{{"type", "markUnused"},
                                     {"label", "Marked 1 unused sound as may be replaced"},
                                     {"resolved", Json{{"marks", Json::array({Json::array({"Program", 17, 1})})},
                                                       {"changes", Json::array({"Program USER-A 001 'One' may be replaced."})}}}});
    }
    Json save(const fs::path& folder) { return save_tidied(pcg, lists, recipe, folder, "My Set"); }
};

std::string year_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900);
}

TEST(SetTidyingSave, NamesTakeTheirOwnFirstFreeNumber) {
    SavedSet set;
    const fs::path folder = set.temp / "Out";
    const Json first = set.save(folder);
    EXPECT_EQ(first, (Json{{"pcgPath", (folder / "MINE_TIDY.PCG").string()},
                           {"companionPath", ""},
                           {"readmePath", (folder / "READ ME - TIDIED SET.txt").string()},
                           {"folder", folder.string()},
                           {"ownKscStep", own_ksc_step(std::vector<std::string>{})},
                           {"driveNote", ""}}));  // not a removable drive
    const std::string written = testkit::read_file(folder / "MINE_TIDY.PCG");
    EXPECT_EQ(written, testkit::read_file(set.pcg));
    EXPECT_TRUE(testkit::check_pcg(ByteView(std::string_view(written))).problems.empty());
    const Json second = set.save(folder);
    EXPECT_EQ(second["pcgPath"], (folder / "MINE_TIDY_2.PCG").string());
    EXPECT_EQ(second["readmePath"], (folder / "READ ME - TIDIED SET_2.txt").string());
    // Each name is numbered on its own.
    testkit::write_file(folder / "READ ME - TIDIED SET_3.txt", "mine");
    const Json third = set.save(folder);
    EXPECT_EQ(third["pcgPath"], (folder / "MINE_TIDY_3.PCG").string());
    EXPECT_EQ(third["readmePath"], (folder / "READ ME - TIDIED SET_4.txt").string());
    EXPECT_EQ(testkit::read_file(folder / "READ ME - TIDIED SET_3.txt"), "mine");

    SavedSet lower(false, "mine.pcg");
    EXPECT_EQ(lower.save(lower.temp / "Out")["pcgPath"], (lower.temp / "Out" / "mine_TIDY.PCG").string());
}

TEST(SetTidyingSave, DefaultFolderBesideTheSetsOwnFolder) {
    TempDir temp;
    const fs::path root = temp / "Sets" / "Gig";
    fs::create_directories(root);
    EXPECT_EQ(default_copy_folder(root, root / "GIG.PCG", TIDY_SUFFIX).path, temp / "Sets" / "GIG_TIDY");
    fs::create_directories(temp / "Sets" / "GIG_TIDY");
    EXPECT_EQ(default_copy_folder(root / "", root / "GIG.PCG", TIDY_SUFFIX).path, temp / "Sets" / "GIG_TIDY_2");
    fs::create_directories(temp / "Sets" / "GIG_TIDY_2");
    EXPECT_EQ(default_copy_folder(root, root / "GIG.PCG", TIDY_SUFFIX).path, temp / "Sets" / "GIG_TIDY_3");
    // A stem with a dot is numbered before its last dot, like a file name.
    EXPECT_EQ(default_copy_folder(root, root / "My.Gig.PCG", TIDY_SUFFIX).path, temp / "Sets" / "My.Gig_TIDY");
    fs::create_directories(temp / "Sets" / "My.Gig_TIDY");
    EXPECT_EQ(default_copy_folder(root, root / "My.Gig.PCG", TIDY_SUFFIX).path, temp / "Sets" / "My_2.Gig_TIDY");
}

// A copy of a set whose recorded folder is a link of the user's goes, when no folder is named,
// beside the folder the link leads to, under the name of its kind (tidied, edited); a folder named
// is taken as named.
TEST(SetTidyingSave, ACopyNamingNoFolderGoesBesideTheSetsFolderWhereItStands) {
    TempDir temp;
    const fs::path root = temp / "Sets" / "Gig";
    fs::create_directories(root);
    fs::create_symlink(root, temp / "Gig link");
    DonorRecord set;
    set.root_path = (temp / "Gig link").string();
    const fs::path beside = fs::canonical(temp / "Sets");
    for (const auto& [suffix, folder] : {std::pair{TIDY_SUFFIX, "GIG_TIDY"}, {std::string_view("_EDITED"), "GIG_EDITED"}})
        EXPECT_EQ(copy_save_folder("", set, root / "GIG.PCG", suffix).path, beside / folder) << suffix;
    EXPECT_EQ(copy_save_folder((temp / "Out").string(), set, root / "GIG.PCG", TIDY_SUFFIX).path, temp / "Out");
}

// The default folder's name is found free in the folder above the set's, held, and the copy goes
// in below that very folder: a folder made at the name before the copy goes in (by anyone, on a
// stick every account may write on) is never written into.
TEST(SetTidyingSave, AFolderMadeAtTheDefaultNameMeanwhileIsNeverWrittenInto) {
    SavedSet set;
    const fs::path made = set.temp / "MINE_TIDY";
    SaveTarget target = save_folder("", [&] {
        SaveTarget chosen = default_copy_folder(set.root, set.pcg, TIDY_SUFFIX);
        EXPECT_EQ(chosen.path, made);
        fs::create_directories(made);
        testkit::write_file(made / "theirs.txt", "theirs");
        return chosen;
    });
    try {
        (void)save_tidied(set.pcg, set.lists, set.recipe, std::move(target), "My Set");
        ADD_FAILURE() << "saved";
    } catch (const TidyError& refused) {
        EXPECT_STREQ(refused.what(), ("A folder 'MINE_TIDY' was made in " + set.temp.path().string() +
                                      " while the copy was being saved, so nothing was saved into it. Save again.")
                                         .c_str());
    }
    EXPECT_EQ(names_in(made), (std::set<std::string>{"theirs.txt"}));
    EXPECT_EQ(names_in(set.temp.path()), (std::set<std::string>{"Set", "MINE_TIDY"}));
}

TEST(SetTidyingSave, AllNumbersTakenIsRefusedBeforeAnyFileIsWritten) {
    SavedSet set;
    const fs::path folder = set.temp / "Full";
    fs::create_directories(folder);
    testkit::write_file(folder / "MINE_TIDY.PCG", "x");
    for (int n = 2; n <= 999; ++n) testkit::write_file(folder / ("MINE_TIDY_" + std::to_string(n) + ".PCG"), "x");
    try {
        set.save(folder);
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        EXPECT_EQ(std::string(fault.what()), "Too many tidied copies in " + folder.string() + ". Move some away first.");
    }
    EXPECT_EQ(names_in(folder).size(), 999u);
}

TEST(SetTidyingSave, TheCompanionAndTheReadme) {
    SavedSet set(true);
    const fs::path folder = set.temp / "Out" / "Deep";  // missing parents are made
    const Json out = set.save(folder);
    EXPECT_EQ(out["companionPath"], (folder / "LISTS_TIDY.PCG").string());
    EXPECT_EQ(testkit::read_file(folder / "LISTS_TIDY.PCG"), testkit::read_file(set.lists));
    const std::string expected = "TIDIED COPY OF 'My Set'\n"
                                 "\n"
                                 "Made by Plexa Studio. Your set's own files were not changed.\n"
                                 "\n"
                                 "WHAT WAS CHANGED\n"
                                 "   - Marked 1 unused sound as may be replaced\n"
                                 "\n"
                                 "IN DETAIL\n"
                                 "   - Program USER-A 001 'One' may be replaced.\n"
                                 "\n"
                                 "HOW TO LOAD IT\n"
                                 "   1. Load your set's own .KSC as usual, from the set's own folder.\n"
                                 "   2. Then load MINE_TIDY.PCG from this folder.\n"
                                 "   3. Then load LISTS_TIDY.PCG (the set's Set Lists) from this folder.\n"
                                 "\n"
                                 "   Nothing here changes which samples a sound plays, so the set's own .KSC is the one to load.\n"
                                 "   Save your keyboard's own sounds first: loading a .PCG replaces the banks it holds.\n"
                                 "\n"
                                 "\u00a9 " + year_now() + " ";
    const std::string readme = testkit::read_file(folder / "READ ME - TIDIED SET.txt");
    EXPECT_EQ(readme.substr(0, expected.size()), expected);
    EXPECT_EQ(readme.back(), '\n');
    EXPECT_EQ(std::count(readme.begin() + static_cast<std::ptrdiff_t>(expected.size()), readme.end(), '\n'), 1);

    // A recipe that recorded no companion digest carries no companion.
    SavedSet plain(true);
    plain.recipe["companionSha256"] = "";
    EXPECT_EQ(save_tidied(plain.pcg, "", plain.recipe, plain.temp / "Out", "x")["companionPath"], "");
}

TEST(SetTidyingSave, ReadmeDetailLinesAndEmptyRecipes) {
    std::vector<std::string> changes(500, "c");
    const std::string five_hundred = readme_text("Ünïcode", "A.PCG", "", {"one"}, changes);
    EXPECT_EQ(five_hundred.rfind("TIDIED COPY OF 'Ünïcode'\n", 0), 0u);
    EXPECT_EQ(five_hundred.find("... and"), std::string::npos);
    changes.push_back("c");
    const std::string more = readme_text("S", "A.PCG", "", {"one"}, changes);
    EXPECT_NE(more.find("\n   - c\n   ... and 1 more\n\nHOW TO LOAD IT\n"), std::string::npos);
    const std::string none = readme_text("S", "A.PCG", "", {}, {});
    EXPECT_NE(none.find("WHAT WAS CHANGED\n   - nothing\n\nHOW TO LOAD IT\n"), std::string::npos);
    EXPECT_EQ(none.find("IN DETAIL"), std::string::npos);
    EXPECT_EQ(none.find("   3. "), std::string::npos);
}

// A copy plays the set's own samples: its load step names each of the set's scripts, its own
// ones first, then its User Sample Banks.
TEST(SetTidyingSave, TheLoadStepNamesEachScriptOfTheSet) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "Load your set's own .KSC as usual, from the set's own folder."},
        {{"LIVE.KSC"}, "Load your set's own LIVE.KSC as usual, from the set's own folder."},
        {{"LIVE.KSC", "LIVE_UserBank.KSC"},
         "Load your set's own LIVE.KSC as usual, from the set's own folder, with LIVE_UserBank.KSC (its User Sample "
         "Bank) loaded too."},
        {{"A.KSC", "B.KSC", "LIVE_UserBank.KSC"},
         "Load your set's own A.KSC and B.KSC as usual, from the set's own folder, with LIVE_UserBank.KSC (its User "
         "Sample Bank) loaded too."},
        {{"LIVE_UserBank.KSC"},
         "Load your set's own .KSC as usual, from the set's own folder, with LIVE_UserBank.KSC (its User Sample Bank) "
         "loaded too."},
    };
    for (const auto& [names, step] : cases) EXPECT_EQ(own_ksc_step(names), step);
    // Where the set is known, the step says where those files are and what a copy elsewhere
    // needs beside it.
    const OwnScripts live{.names = {"LIVE.KSC", "LIVE_UserBank.KSC"},
                          .folder = "/home/me/Sets/LIVE",
                          .sample_folders = {"LIVE", "LIVE_UserBank"},
                          .loose_samples = {"LOOSE.KSF"}};
    EXPECT_EQ(own_ksc_step(live),
              "Load your set's own LIVE.KSC as usual, from the set's own folder, with LIVE_UserBank.KSC (its User "
              "Sample Bank) loaded too. That folder is /home/me/Sets/LIVE, not this one: where it is not on the "
              "keyboard's drive, first copy LIVE.KSC, LIVE_UserBank.KSC, LOOSE.KSF and the folders LIVE and "
              "LIVE_UserBank (the samples they load) from there into this folder, and load them from here.");

    DonorRecord set;
    for (const char* path : {"/s/LIVE_UserBank.KSC", "/s/B.KSC", "/s/A.KSC"}) set.ksc_files.push_back(FileRecord{.path = path});
    EXPECT_EQ(own_scripts(set).names, (std::vector<std::string>{"A.KSC", "B.KSC", "LIVE_UserBank.KSC"}));

    // The saved copy's readme and reply give that step.
    SavedSet saved;
    const OwnScripts kscs{.names = {"LIVE.KSC", "LIVE_UserBank.KSC"}};
    const Json reply = save_tidied(saved.pcg, saved.lists, saved.recipe, saved.temp / "Out", "LIVE", kscs);
    EXPECT_EQ(reply["ownKscStep"], own_ksc_step(kscs));
    const std::string readme = testkit::read_file(fs::path(reply["readmePath"].get<std::string>()));
    EXPECT_NE(readme.find("HOW TO LOAD IT\n   1. " + own_ksc_step(kscs) + "\n   2. Then load "), std::string::npos)
        << readme;
    EXPECT_EQ(readme.find("Load your set's own .KSC as usual"), std::string::npos) << readme;
}

TEST(SetTidyingSave, AFailedSaveLeavesNothingItMadeBehind) {
    struct Case {
        const char* name;
        const char* failing_file;  // the file whose link fails
        bool take_the_name;        // another writer takes it meanwhile (else the disk refuses)
        const char* words;
    };
    const std::vector<Case> cases{
        {"read-only disk at the readme", "READ ME - TIDIED SET.txt", false, "Read-only file system"},
        {"companion name taken meanwhile", "LISTS_TIDY.PCG", true, "File exists"},
        {"main file name taken meanwhile", "MINE_TIDY.PCG", true, "File exists"},
    };
    for (const Case& c : cases) {
        SavedSet set(true);
        const fs::path kept = set.temp / "Out";
        fs::create_directories(kept);
        testkit::write_file(kept / "theirs.txt", "theirs");
        for (const fs::path& folder : {kept, set.temp / "New" / "Deeper"}) {
            save_detail::set_before_link([&](const fs::path& path) {
                if (path.filename() != c.failing_file) return;
                // The copy is built aside, so another writer takes the name in the target itself.
                if (c.take_the_name) testkit::write_file(folder / path.filename(), "someone else");
                else throw_os_error(EROFS, path.string());
            });
            try {
                set.save(folder);
                ADD_FAILURE() << c.name;
            } catch (const TidyError& fault) {
                EXPECT_EQ(std::string(fault.what()),
                          std::string("We could not write the tidied copy there: ") + c.words + ". Choose another folder.")
                    << c.name;
            }
            save_detail::set_before_link({});
            std::set<std::string> expected;
            if (folder == kept) expected.insert("theirs.txt");
            if (c.take_the_name) expected.insert(c.failing_file);
            if (folder == kept || c.take_the_name) {
                EXPECT_EQ(names_in(folder), expected) << c.name;  // no temporary either
            } else {
                EXPECT_FALSE(fs::exists(set.temp / "New")) << c.name;  // the folders it made went too
            }
            if (c.take_the_name) {
                EXPECT_EQ(testkit::read_file(folder / c.failing_file), "someone else") << c.name;
            }
        }
    }
}

// A drive that goes away as the tidied copy is written (pulled out, or a FUSE drive whose process
// ended) is the computer's fault, not the folder's: it passes on as the system's, to be told as a
// drive gone, never as a folder to choose again.
TEST(SetTidyingSave, ADriveGoneAsTheCopyIsWrittenIsNoFolderToChooseAgain) {
    for (const int gone : {EIO, ENOTCONN, ECONNABORTED}) {
        SCOPED_TRACE(gone);
        SavedSet set(true);
        save_detail::set_before_link([&](const fs::path& path) {
            if (path.filename() == "MINE_TIDY.PCG") throw_os_error(gone, path.string());
        });
        int told = 0;
        try {
            set.save(set.temp / "Out");
            ADD_FAILURE();
        } catch (const TidyError& fault) {
            ADD_FAILURE() << fault.what();
        } catch (const std::exception& fault) {
            told = os_error_number(fault);
        }
        save_detail::set_before_link({});
        EXPECT_EQ(told, gone);
    }
}

// A save stopped while it moved its copy in, name by name: the next start takes back the empty
// entry that took a name for the move only where its record says the name stood free before the
// save. The user's empty folder and empty file of the copy's names stay; so does every empty entry
// under a record of an older engine, which does not say.
TEST(SetTidyingSave, AStoppedCommitTakesBackOnlyAnEmptyEntryAtANameFreeBeforeTheSave) {
    for (const bool says_free : {true, false}) {
        SCOPED_TRACE(says_free ? "the record says which names were free" : "a record of proofs alone");
        TempDir temp;
        const fs::path target = temp / "copy";
        const std::string stage = ".copy.plexa-abc123";
        fs::create_directories(target / "Samples");       // the user's, before the save
        testkit::write_file(target / "notes.txt", "");    // the user's, before the save
        testkit::write_file(target / "MINE_TIDY.PCG", "");  // the empty file the move took its free name with
        fs::create_directories(target / stage / "Samples");
        testkit::write_file(target / stage / "Samples" / "A.KSF", "sample");
        testkit::write_file(target / stage / "notes.txt", "readme");
        testkit::write_file(target / stage / "MINE_TIDY.PCG", "set");
        const Dir home = quorvex::testkit::open_recorded_folder(target);
        { (void)place_marker(home.folder(stage), ".plexa-stage", stage); }
        const Json proofs = Json::object({{"MINE_TIDY.PCG", nullptr}, {"notes.txt", nullptr}, {"Samples", nullptr}});
        const Json detail = says_free ? Json::object({{"moved", proofs}, {"freeBefore", Json::array({"MINE_TIDY.PCG"})}}) : proofs;
        EXPECT_TRUE(take_back_recorded_commit(home, {stage, "", "MINE_TIDY.PCG", "notes.txt", "Samples"}, detail));
        EXPECT_EQ(fs::exists(target / "MINE_TIDY.PCG"), !says_free);
        EXPECT_TRUE(fs::is_directory(target / "Samples"));
        EXPECT_TRUE(fs::is_empty(target / "Samples"));
        EXPECT_EQ(testkit::read_file(target / "notes.txt"), "");
        EXPECT_EQ(testkit::read_file(target / stage / "MINE_TIDY.PCG"), "set");
    }
}

// Folders named as a save's stage are swept only where they prove a stopped save's: a stage whose
// marker was cut as its name was taken (on a drive without links, the empty file the rename took
// the name with beside the marker's whole temporary) goes at its recorded name; the user's
// look-alikes, recorded or not (an empty file at the marker's name, a temporary of it that proves
// nothing, a marker made for another stage), stay byte for byte.
TEST(SetTidyingSave, AStageGoesOnlyWhereItsMarkerProvesItAStoppedSaves) {
    TempDir temp;
    const fs::path folder = temp / "Mine";
    const std::string cut = ".Mine.plexa-c0ffee";
    fs::create_directories(folder / cut);
    testkit::write_file(folder / cut / ".plexa-stage", "");
    testkit::write_file(folder / cut / "..plexa-stage.abcdefghij.tmp", new_marker_text(cut));
    testkit::write_file(folder / cut / "MINE_TIDY.PCG", "set");
    const struct {
        std::string name;
        std::map<std::string, std::string> files;
    } looks[] = {
        {".Mine.plexa-a1b2c3", {{".plexa-stage", ""}, {"READ ME.txt", "my notes"}}},
        {".Mine.plexa-d4e5f6", {{".plexa-stage", ""}, {"..plexa-stage.abcdefghij.tmp", "plexa-mark mine"}, {"A.PCG", "mine"}}},
        {".Mine.plexa-g7h8i9", {{".plexa-stage", new_marker_text(".Mine.plexa-000000")}, {"B.PCG", "mine"}}},
    };
    for (const auto& look : looks)
        for (const auto& [name, text] : look.files) testkit::write_file(folder / look.name / name, text);
    const Dir home = quorvex::testkit::open_recorded_folder(folder);
    sweep_save_stages(home);
    for (const auto& look : looks) EXPECT_TRUE(sweep_recorded_stage(home, look.name));
    EXPECT_TRUE(sweep_recorded_stage(home, cut));
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".Mine.plexa-a1b2c3", ".Mine.plexa-d4e5f6", ".Mine.plexa-g7h8i9"}));
    for (const auto& look : looks)
        for (const auto& [name, text] : look.files) EXPECT_EQ(testkit::read_file(folder / look.name / name), text) << name;
}

TEST(SetTidyingSave, UnreadableOrChangedSetsAreRefusedBeforeAFolderIsMade) {
    SavedSet set;
    const fs::path folder = set.temp / "Out";
    try {
        save_tidied(set.root / "GONE.PCG", "", set.recipe, folder, "x");
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        EXPECT_STREQ(fault.what(), "We could not read the set's file: No such file or directory");
    }
    testkit::write_file(set.pcg, testkit::read_file(set.pcg) + "x");
    try {
        set.save(folder);
        ADD_FAILURE();
    } catch (const TidyDrift& fault) {
        EXPECT_EQ(fault.what(), DRIFT_MESSAGE);
    }
    EXPECT_FALSE(fs::exists(folder));
}

TEST(SetTidyingSave, WriteNewNeverReplaces) {
    TempDir temp;
    const Dir held = quorvex::testkit::open_recorded_folder(temp.path());
    write_new(held, "a.bin", ByteView(std::string_view("first")));
    EXPECT_THROW(write_new(held, "a.bin", ByteView(std::string_view("second"))), FileError);
    EXPECT_EQ(testkit::read_file(temp / "a.bin"), "first");
    EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"a.bin"});
}

TEST(SetTidyingTidiedCopy, MadeOncePerRecipeAndRefusedOnEveryCallWhenTheSetChanged) {
    SavedSet set;
    set.recipe["sourcePcg"] = "another/name.PCG";  // not part of the digest
    const std::string path = tidied_copy(set.pcg, set.recipe);
    EXPECT_EQ(fs::path(path), tidied_copy_folder() / ("MINE-tidied-" + recipe_digest(set.recipe).substr(0, 16) + ".PCG"));
    EXPECT_EQ(testkit::read_file(path), testkit::read_file(set.pcg));
    testkit::write_file(path, testkit::read_file(set.pcg) + "cached");  // found again, not made again
    EXPECT_EQ(tidied_copy(set.pcg, set.recipe), path);
    EXPECT_EQ(testkit::read_file(path), testkit::read_file(set.pcg) + "cached");
    fs::remove(path);

    Json samples = set.recipe;
    samples["ops"].push_back(Json{{"type", "replaceSample"}, {"resolved", Json{{"samples", Json{{"replaces", Json::array({1})}}}}}});
    try {
        tidied_copy(set.pcg, samples);
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        EXPECT_EQ(fault.what(), EDIT_SAMPLES_MESSAGE);
    }
    const std::string saved = testkit::read_file(set.pcg);
    testkit::write_file(set.pcg, saved + "x");
    EXPECT_THROW(tidied_copy(set.pcg, set.recipe), TidyDrift);
    testkit::write_file(set.pcg, saved);
    try {
        tidied_copy(set.root / "GONE.PCG", set.recipe);
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        EXPECT_STREQ(fault.what(), "We could not read the set's file: No such file or directory");
    }
}

TEST(SetTidyingTidiedCopy, TheSetListFileIsCheckedOnlyWhenTheRecipeReachesIt) {
    SavedSet set(true);
    Json moving = set.recipe;
    moving["ops"].push_back(Json{{"type", "moveObject"},
                                 {"resolved", Json{{"moves", Json::array({Json::array({Json::array({"Program", 17, 1}),
                                                                                       Json::array({"Program", 17, 2})})})}}}});
    const std::string lists = testkit::read_file(set.lists);
    testkit::write_file(set.lists, lists + "x");
    EXPECT_THROW(tidied_copy(set.pcg, moving), TidyDrift);
    fs::remove(set.lists);
    try {
        tidied_copy(set.pcg, moving);
        ADD_FAILURE();
    } catch (const TidyError& fault) {
        EXPECT_STREQ(fault.what(), "We could not prepare your tidied set: No such file or directory");
    }
    // Marks reach no Set List: the missing file is never read.
    const std::string path = tidied_copy(set.pcg, set.recipe);
    EXPECT_EQ(testkit::read_file(path), testkit::read_file(set.pcg));
    fs::remove(path);
}

// The copies' folder is held beneath the cache folder with no link followed: a link put at its
// name is never followed, and the folder it leads to gets nothing; the copy is made all the same,
// in the private temporary folder, where the caches go while the cache cannot be used.
TEST(SetTidyingTidiedCopy, ALinkAtTheCopiesFolderIsRefusedAndNothingIsWrittenThroughIt) {
    SavedSet set;
    TempDir users;
    const fs::path folder = tidied_copy_folder();
    const fs::path aside = folder.parent_path() / "tidied-aside";
    fs::create_directories(folder);
    fs::rename(folder, aside);
    fs::create_directory_symlink(users.path(), folder);
    struct PutBack {
        fs::path folder, aside;
        ~PutBack() {
            fs::remove(folder);
            fs::rename(aside, folder);
            choose_cache_again();
        }
    } put_back{folder, aside};
    const fs::path copy = tidied_copy(set.pcg, set.recipe);
    EXPECT_EQ(copy.parent_path(), own_folder(OwnFolder::Temporary).folder().shown() / "cache" / "tidied");
    EXPECT_EQ(testkit::read_file(copy), testkit::read_file(set.pcg));
    EXPECT_TRUE(names_in(users.path()).empty());
    ASSERT_TRUE(cache_folder_problem().has_value());
    EXPECT_NE(cache_folder_problem()->find("Plexa Studio cannot use its cache folder "), std::string::npos);
}

}  // namespace
}  // namespace quorvex::set_tidying
