/*
 * Checks the way from a project's placed sounds to the read-me text on installing their samples.
 * libraries_used() picks the sets as pointers into the project, so the project has to outlive them
 * and its list of sets must not change meanwhile. The scripts of each set are split by name into
 * UserBank and own, and what the library lacks decides which sort the user is told to load.
 * library_install_lines() puts this into text from the sets, the folders carried in the package,
 * the gaps and the names of the keyboard's screens.
 */
#include <gtest/gtest.h>

#include "core/adding/set_adding.hpp"
#include "core/sets/own_set.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;
using testkit::write_file;

using Names = std::vector<std::string>;
using Lines = std::vector<std::string>;

constexpr std::string_view UUID_A = "0a1b2c3d-0000-4000-8000-00000000000a";

// Builds a set from paths alone. Nothing is written under /sets, so it suits tests that need only
// names, and one that reads files has to put in real paths.
DonorRecord set_named(std::string id, std::string name, const Names& ksc_names = {}) {
    DonorRecord set;
    set.id = std::move(id);
    set.name = std::move(name);
    set.root_path = "/sets/" + set.name;
    for (const std::string& ksc : ksc_names) set.ksc_files.push_back(FileRecord{.path = set.root_path + "/" + ksc});
    return set;
}

// An empty slot stands for a sound that is not placed, and an empty list of files for one that
// needs nothing from its set.
PatchSelection sound(std::string donor, std::string slot, Names files, bool selected = true) {
    PatchSelection patch;
    patch.donor_record_id = std::move(donor);
    patch.target_slot = std::move(slot);
    patch.required_file_paths = std::move(files);
    patch.selected = selected;
    return patch;
}

Names ids_of(const std::vector<const DonorRecord*>& sets) {
    Names ids;
    for (const DonorRecord* set : sets) ids.push_back(set->id);
    return ids;
}

// A set counts as used if a ticked and placed sound of it needs files. The sets come in the order
// of their first such sound, not in that of the project: "mine" is last among the sets but first
// in the result. "a" has two such sounds and is listed once.
TEST(SetAddingLibraries, LibrariesAreTheSetsOfPlacedSoundsThatNeedFiles) {
    Project project;
    project.donor_records = {set_named("a", "A"), set_named("b", "B"), set_named("mine", "MINE")};
    project.donor_records[2].set_layout["provenance_package_id"] = "pkg-mine";
    project.patches = {
        sound("b", "", {"/sets/B/B.KSC"}),                 // not placed
        sound("b", "004", {"/sets/B/B.KSC"}, false),       // unticked
        sound("b", "005", {}),                             // plays no file of its set
        sound("nowhere", "006", {"/x.KSC"}),               // its set is gone
        sound("mine", "007", {"/sets/MINE/MINE.KSC"}),     // the user's own set
        sound("a", "008", {"/sets/A/A.KSC"}),
        sound("b", "009", {"/sets/B/B.KSC"}),
        sound("a", "010", {"/sets/A/A.KSC"}),
    };
    // The id alone does not leave the user's set out: in mode "new" it is a library like the
    // others, and only "add" drops it.
    project.output.add_to_package_id = "pkg-mine";
    project.output.build_mode = "new";
    EXPECT_EQ(ids_of(libraries_used(project)), (Names{"mine", "a", "b"}));
    project.output.build_mode = "add";
    const std::vector<const DonorRecord*> libraries = libraries_used(project);
    EXPECT_EQ(ids_of(libraries), (Names{"a", "b"}));
    // The pointer leads to the project's own record and not to a copy.
    EXPECT_EQ(libraries.front(), &project.donor_records[0]);

    // An equal twin of the user's set under the same id is still not the set itself.
    project.donor_records.insert(project.donor_records.begin(), project.donor_records[2]);
    // The inserted copy stands first and now differs from the user's set in its package id, so
    // "mine" is back in the result although the mode is still "add". The insertion has also made
    // the pointers in `libraries` invalid, so they must not be used from here on.
    project.donor_records[0].set_layout["provenance_package_id"] = "pkg-twin";
    EXPECT_EQ(ids_of(libraries_used(project)), (Names{"mine", "a", "b"}));
}

// Two different tests of a script: library_ksc_files() goes by its name, library_bank_ids() by
// what the file at its path holds. Links.KSC is therefore an own script that still gives a bank
// id.
TEST(SetAddingLibraries, SplitsTheScriptsIntoUserBankAndOwn) {
    TempDir temp;
    // Links only, but its name lacks the UserBank form: own by name, its bank id read by path.
    write_file(temp / "Links.KSC",
               testkit::ksc_text({"#KORG Script Version 1.0", testkit::userbank_activation(UUID_A, 1, 1, "Pads")}));
    DonorRecord set = set_named("s", "S");
    for (const char* name : {"b_UserBank.KSC", "a.KSC", "B.KSC", "USERBANK.KSC"})
        set.ksc_files.push_back(FileRecord{.path = "/sets/S/" + std::string(name)});
    set.ksc_files.push_back(FileRecord{.path = (temp / "Links.KSC").string()});

    // "UserBank" is found in any case. Each list is sorted by character code, capitals first, and
    // not in the order of the records.
    EXPECT_EQ(library_ksc_files(set), (std::pair<Names, Names>{{"USERBANK.KSC", "b_UserBank.KSC"},
                                                                 {"B.KSC", "Links.KSC", "a.KSC"}}));
    // The four paths under /sets/S have no file behind them and give no id, without an error.
    EXPECT_EQ(library_bank_ids(set), Names{std::string(UUID_A)});
}

// A library that lacks nothing is loaded through its UserBank script, one with gaps through its
// own. Without a second argument the gaps are looked up on the disk at each call, so the answer
// can change while the record stays the same.
TEST(SetAddingLibraries, LoadFilesFollowTheGapRecord) {
    TempDir temp;
    testkit::SetFolderFixture fixture;
    fixture.name = "PADS";
    fixture.multisamples = {{.kmp_name = "MS001.KMP", .samples = {{"S001.KSF", {}}}},
                            {.kmp_name = "MS002.KMP", .samples = {{"S002.KSF", {}}}}};
    fixture.userbank_ksc_lines = Names{"#KORG Script Version 1.0", testkit::userbank_activation(UUID_A, 2, 2, "PADS")};
    testkit::SetFolder folder = testkit::build_set_folder(temp.path(), fixture);
    const DonorRecord set = testkit::donor_record_for(folder.root, "pads");
    const Names userbank{"PADS_UserBank.KSC"};
    const Names own{"PADS.KSC"};

    EXPECT_EQ(library_load_files(set), userbank);  // scanned: nothing lacking
    // The files are still complete here; the gap record passed in decides, not the disk.
    EXPECT_EQ(library_load_files(set, LibraryGaps{1, {"MS002.KMP"}, {}}), own);
    // Takes away a sample after the record was made, which the next call notices.
    fs::remove(folder.ksf_files[1]);
    EXPECT_EQ(library_load_files(set), own);
    EXPECT_EQ(library_load_files(set, LibraryGaps{}), userbank);  // a record given is used as it is
}

// A file is listed if it exists and its real place is inside the set's folder. Comparing the start
// of the path as text would not do: root/../ELSEWHERE/S9.KSF begins with the folder and leads out
// of it.
TEST(SetAddingLibraries, LibraryFilesAreTheExistingFilesInsideTheSetsFolder) {
    TempDir temp;
    const fs::path root = temp / "LIB";
    for (const char* name : {"LIB.KSC", "LIB/MS1.KMP", "LIB/MS1/S1.KSF", "LIB/MS1/S2.KSF"})
        write_file(root / name, "x");
    write_file(temp / "ELSEWHERE" / "S9.KSF", "x");
    fs::create_symlink(temp / "ELSEWHERE" / "S9.KSF", root / "LIB" / "OUT.KSF");
    // A link within the folder stays in, under its own path, even though its target is listed as
    // well.
    fs::create_symlink(root / "LIB" / "MS1" / "S1.KSF", root / "LIB" / "IN.KSF");

    DonorRecord set = set_named("lib", "LIB");
    set.root_path = root.string();
    auto records = [](std::initializer_list<fs::path> paths) {
        std::vector<FileRecord> out;
        for (const fs::path& path : paths) out.push_back(FileRecord{.path = path.string()});
        return out;
    };
    set.ksf_files = records({root / "LIB/MS1/S2.KSF", root / "LIB/MS1/GONE.KSF", temp / "ELSEWHERE/S9.KSF",
                             root / "../ELSEWHERE/S9.KSF", root / "LIB/OUT.KSF", root / "LIB/IN.KSF",
                             root / "LIB/MS1/S1.KSF"});
    set.kmp_files = records({root / "LIB/MS1.KMP"});
    set.ksc_files = records({root / "LIB.KSC"});

    // Scripts come first, then multisamples, then samples, though the records were filled in the
    // other order. Within a sort the order of the records is kept, so S2.KSF stands before S1.KSF.
    const Names expected{(root / "LIB.KSC").string(), (root / "LIB/MS1.KMP").string(),
                         (root / "LIB/MS1/S2.KSF").string(), (root / "LIB/IN.KSF").string(),
                         (root / "LIB/MS1/S1.KSF").string()};
    EXPECT_EQ(library_files(set), expected);
}

// These two lines stand in each expected text below, whether or not there is a library to install.
const Lines USER_SAMPLE_BANK_LINES{
    "   The new sounds play their samples from their library's User Sample Bank,",
    "   which the keyboard finds on its internal drive only. Once, for each library:"};
const Lines CLOSING_LINES{"   If the library is installed already, there is nothing to do.", ""};

Lines joined(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Even with no library the heading, the introduction and the closing lines are given, so an empty
// list does not give an empty text.
TEST(SetAddingLibraries, InstallLinesWithoutLibraries) {
    EXPECT_EQ(library_install_lines({}, {}, {}, "MEDIA > Load"),
              joined({{"SAMPLES"}, USER_SAMPLE_BANK_LINES, CLOSING_LINES}));
}

TEST(SetAddingLibraries, InstallLinesOfACompleteLibraryThroughKscAutoLoad) {
    // The scripts are out of order on purpose: the text sorts them, and MORE_UserBank.KSC comes
    // first.
    const DonorRecord pads = set_named("pads", "Pads", {"PADS.KSC", "PADS_UserBank.KSC", "MORE_UserBank.KSC"});
    const DonorRecord bare = set_named("bare", "Bare", {"BARE.KSC"});
    // Folders carried in the package are looked up by the set's name ("Pads"), while the gaps
    // below are looked up by its id ("pads"). Mixing up the two keys would lose the entry.
    TextMap carried;
    carried["Pads"] = "PADS_SAMPLES";
    carried["Bare"] = "BARE";
    // A gap entry that is false counts as none.
    const std::map<std::string, LibraryGaps> gaps{{"pads", LibraryGaps{12, {}, {}}}};
    // The folder list names every script, but step 2 names only the UserBank ones, since those are
    // what KSC Auto-Load is to be given. Bare has none, so a description in brackets takes the
    // place of the file name.
    const Lines expected = joined({
        {"SAMPLES",
         "   The libraries' own sample files are in this folder, as they came:",
         "   - PADS_SAMPLES/  (Pads: MORE_UserBank.KSC, PADS.KSC, PADS_UserBank.KSC)",
         "   - BARE/  (Bare: BARE.KSC)",
         ""},
        USER_SAMPLE_BANK_LINES,
        {"   - Pads:",
         "      1. Copy the library's folder to the keyboard's internal drive (DISK > Disk-Utility:",
         "         select the folder on the USB drive, then page menu > Copy).",
         "      2. GLOBAL > Basic Setup > KSC Auto-Load: press Add KSC and add, from the",
         "         library's folder on the internal drive:",
         "            MORE_UserBank.KSC",
         "            PADS_UserBank.KSC",
         "         It then loads at every start-up; Do Auto-Load Now loads it at once.",
         "   - Bare:",
         "      1. Copy the library's folder to the keyboard's internal drive (DISK > Disk-Utility:",
         "         select the folder on the USB drive, then page menu > Copy).",
         "      2. GLOBAL > Basic Setup > KSC Auto-Load: press Add KSC and add, from the",
         "         library's folder on the internal drive:",
         "            (the .KSC with \"UserBank\" in its name)",
         "         It then loads at every start-up; Do Auto-Load Now loads it at once."},
        CLOSING_LINES,
    });
    EXPECT_EQ(library_install_lines({&pads, &bare}, carried, gaps, "DISK > Disk-Load"), expected);
}

TEST(SetAddingLibraries, InstallLinesOfALibraryMissingFilesLoadItByHand) {
    // Has both sorts of script. As files are missing, the text must send the user to STR.KSC and
    // not to the UserBank script.
    const DonorRecord strings = set_named("strings", "Strings", {"STR_UserBank.KSC", "STR.KSC"});
    // Covers two fallbacks at once: the empty name leaves "   - :" as the heading, and with no
    // script of its own the library gets a description instead of a file name.
    const DonorRecord only_bank = set_named("bank", "", {"ONLY_UserBank.KSC"});
    const LibraryGaps lacking{40, {"A.KMP"}, {"X.KSF", "Y.KSF"}};
    const std::map<std::string, LibraryGaps> gaps{{"strings", lacking}, {"bank", lacking}};
    const Lines manual_advice{
        "         and press Load: .KSC Allocation = Append (it keeps your own Sampling Mode",
        "         samples), Load Method as it is. If the keyboard says there is not enough",
        "         memory, choose Clear All instead: it first unloads the EXs libraries and",
        "         other User Sample Banks, so sounds that play them are silent until you",
        "         switch the keyboard off and on.",
        "         When it asks for a missing file, press OK: only the sounds that use those",
        "         files are silent. The library's maker may have the complete set."};
    // The text that two incomplete libraries share; only the name and the script line differ. The
    // sentence on missing files takes its wording from the gaps' summary and stays one line, well
    // over 78 columns, so library_install_lines() does not wrap it.
    auto manual = [&](const std::string& name, const std::string& ksc_line) {
        return joined({{"   - " + name + ":",
                        "      1. Copy the library's folder to the keyboard's internal drive (MEDIA > Utility:",
                        "         select the folder on the USB drive, then page menu > Copy).",
                        "      This library is missing files of its own: 1 of its 40 Multisamples (A.KMP) and 2 "
                        "sample files (X.KSF, Y.KSF).",
                        "      KSC Auto-Load refuses it (\"The following KSC files refer to unavailable",
                        "      sample data\"), so load it by hand instead, after every switch-on:",
                        "      2. MEDIA > Load: from the library's folder on the internal drive select",
                        ksc_line},
                       manual_advice});
    };
    // Nothing is carried in the package here, so the folder list and the blank line after it are
    // left out and the introduction follows the heading at once.
    const Lines expected = joined({
        {"SAMPLES"},
        USER_SAMPLE_BANK_LINES,
        manual("Strings", "            STR.KSC"),
        manual("", "            (the library's own .KSC, not the one with \"UserBank\" in its name)"),
        CLOSING_LINES,
    });
    EXPECT_EQ(library_install_lines({&strings, &only_bank}, {}, gaps, "MEDIA > Load"), expected);
}

// The copy step needs the utility page, while the caller gives the load screen. If no utility page
// is given, it is derived: a load screen that starts with "DISK" gives "DISK > Disk-Utility", and
// others give "MEDIA > Utility". The case counts, so "disk" falls to the second. A utility page
// that is given wins over both.
TEST(SetAddingLibraries, TheCopyStepNamesTheUtilityPage) {
    struct Case {
        const char* load_screen;
        const char* utility_screen;
        const char* page;
    };
    const Case cases[] = {
        {"DISK > Disk-Load", "", "DISK > Disk-Utility"},
        {"MEDIA > Load", "", "MEDIA > Utility"},
        {"disk > Disk-Load", "", "MEDIA > Utility"},
        {"DISK > Disk-Load", "MEDIA > Own page", "MEDIA > Own page"},
    };
    const DonorRecord set = set_named("s", "S");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load_screen + std::string(" / ") + c.utility_screen);
        const Lines lines = library_install_lines({&set}, {}, {}, c.load_screen, c.utility_screen);
        // Stops the test before lines[4] is read from too short a list. Index 4 is the first step:
        // the heading is 0, the introduction 1 and 2, and the library's name 3.
        ASSERT_GT(lines.size(), 4u);
        EXPECT_EQ(lines[4], "      1. Copy the library's folder to the keyboard's internal drive (" +
                                std::string(c.page) + ":");
    }
}

// A linked library is not in the package: its step first has its folder copied onto the drive.
TEST(SetAddingLibraries, ALinkedLibrarysFolderGoesOntoTheDriveFirst) {
    const DonorRecord set = set_named("s", "S");
    // The last argument gives the linked folders by set id. The path shown comes from it and not
    // from the set's root_path, which is /sets/S here.
    const Lines lines = library_install_lines({&set}, {}, {}, "DISK > Disk-Load", "", {{"s", "/home/me/My Samples"}});
    ASSERT_GT(lines.size(), 9u);
    // The range from 3 up to but not including 9 holds six lines: the library's name and the whole
    // of step 1. The extra copy is put into step 1 and does not become a step of its own, so the
    // numbers of the later steps need not move.
    EXPECT_EQ(Lines(lines.begin() + 3, lines.begin() + 9),
              (Lines{"   - S:", "      1. It is not in this package: first copy its whole folder, as it is, onto",
                     "         the USB drive. Its folder on this computer:", "            /home/me/My Samples",
                     "         Then copy that folder to the keyboard's internal drive (DISK > Disk-Utility:",
                     "         select the folder on the USB drive, then page menu > Copy)."}));
}

}  // namespace
}  // namespace quorvex
