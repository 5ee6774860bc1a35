/*
 * Builds two sample sets on disk and checks how a catalogue of their file records turns a
 * reference into one file, an ambiguity, a refusal or a plain miss. The fixture writes the folders
 * first and takes the records from them afterwards; the tests then build a catalogue from one
 * record set, a whole project or a bare list of records. Lookups by path, by name and by folder
 * listing are checked on that catalogue, mostly through the exact reason text. The last fixture
 * tests swap folders on disk to tell what the catalogue remembers from what a path leads to now.
 */
#include "parsers/file_catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "parsers/rename_copying.hpp"
#include "parsers/set_files.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::MultisampleFixture;
using testkit::plain_ksf;

// Two imported sets: A is a copy whose tool turned apostrophes and spaces into "_", with clutter,
// files that share names, names that differ only in case, a link that leaves the set and a
// record of a file from the set's former place; B holds names A lacks.
class TwoSets : public ::testing::Test {
protected:
    // The order matters: a donor record describes the files present when it is made, so folders,
    // extra files, the link and the clutter come before the records. Set A goes in first and set B
    // second, and the tests rely on that when they index donor_records[0] and donor_records[1].
    void SetUp() override {
        testkit::SetFolderFixture original;
        original.name = "SETA";
        original.pcg_bytes = "KORG";
        MultisampleFixture piano;
        piano.samples = {{"MS001000.KSF", plain_ksf(8)}, {"MS001001.KSF", plain_ksf(8)}};
        MultisampleFixture kit;
        kit.kmp_name = "Rock'n Kit.KMP";
        // Copying turns these into Rock_n.KSF and Pad_s.KSF in a folder Rock_n_Kit. The first has
        // one candidate there; the second gets a rival, Pad-s.KSF, written below, so a reference
        // to Pad's.KSF fits two files.
        kit.samples = {{"Rock'n.KSF", plain_ksf(8)}, {"Pad's.KSF", plain_ksf(8)}};
        original.multisamples = {piano, kit};
        testkit::build_set_folder(dir / "orig", original);
        // The set's folder and a folder inside it share the name SETA, so the piano samples lie in
        // A/SETA/SETA/Piano. Paths written from the set's root therefore begin with SETA again.
        root = dir / "A" / "SETA";
        testkit::copy_renamed(dir / "orig" / "SETA", root);
        auto file = [](const fs::path& path) { testkit::write_file(path, testkit::ksf_bytes(plain_ksf(4))); };
        file(root / "SETA" / "Rock_n_Kit" / "Pad-s.KSF");
        file(root / "Other" / "Strings.KSF");
        file(root / "Other" / "Piano2.KSF");
        file(root / "X" / "Dup.KSF");
        file(root / "Y" / "Dup.KSF");
        // These two names differ only in case but lie in different folders, so they test lookup by
        // name. Snare.KSF and SNARE.KSF below share one folder and test lookup by path, which
        // needs a file system that keeps both names apart.
        file(root / "X" / "Kick.KSF");
        file(root / "Y" / "KICK.KSF");
        file(root / "Drums" / "Snare.KSF");
        file(root / "Drums" / "SNARE.KSF");
        file(dir / "outside" / "secret.KSF");
        // The link's own name lies inside the set while its target lies outside. A check on the
        // spelling of the path alone would accept it; the link has to be followed to see where it
        // leads.
        fs::create_symlink(dir / "outside" / "secret.KSF", root / "Other" / "Evil.KSF");
        testkit::add_os_clutter(root);

        other_root = dir / "B" / "SETB";
        file(other_root / "Bells.KSF");
        file(other_root / "G1" / "Gong.KSF");
        file(other_root / "G2" / "Gong.KSF");

        project.donor_records.push_back(testkit::donor_record_for(root, "set-a"));
        // No file is written for this record, and its path is not beneath the set's present root.
        // Only relative_path ties it to the set, so a reference to Moved.KSF can be found by path
        // only if the catalogue files records by their name below the set's folder.
        FileRecord moved;
        moved.id = "file-moved";
        moved.donor_record_id = "set-a";
        moved.path = (dir / "former" / "SETA" / "Moved.KSF").string();
        moved.relative_path = "Moved.KSF";
        moved.name = "Moved.KSF";
        moved.extension = ".ksf";
        project.donor_records[0].ksf_files.push_back(moved);
        project.donor_records.push_back(testkit::donor_record_for(other_root, "set-b"));
    }

    std::string at(const fs::path& path) const { return path.string(); }

    // GoogleTest makes a new fixture object for each test, so each one gets its own folders and
    // may rename, replace or add to them without disturbing the next.
    testkit::TempDir dir;
    fs::path root;
    fs::path other_root;
    Project project;
};

// Builds an expected result. Without a path, resolved_path stays empty. The one renamed value
// fills both renamed_from and ship_as: for Rock'n.KSF found as Rock_n.KSF, both hold the name as
// the reference wrote it.
Resolution outcome(std::optional<fs::path> path, std::string confidence, std::string reason, bool ambiguous = false,
                   std::optional<std::string> renamed = std::nullopt) {
    std::optional<std::string> text;
    if (path) text = path->string();
    return Resolution{text, std::move(confidence), std::move(reason), ambiguous, renamed, renamed};
}

// The rows show a falling order of trust: a match by path gives "high", a match by name, alias,
// renamed copy or other set gives "medium", and no single file gives "unknown". An ambiguity ends
// the search too: snare.ksf read from Drums fits two paths and reports that instead of going on to
// the name lookup.
TEST_F(TwoSets, ResolvesEveryOutcomeInStepOrder) {
    FileCatalog catalog = FileCatalog::from_project(project);
    fs::path kit = root / "SETA" / "Rock_n_Kit";
    const std::string renamed(RENAMED_REASON);
    struct Case {
        const char* name;
        // A std::string and not a C string, because one row carries a NUL: its text is 7
        // characters, the NUL and 4 more, hence the length 12. Built without the length it would
        // end at "Strings" and test something else.
        std::string reference;
        // The folder of the multisample that holds the reference. When it is absent, the set's
        // root is the only base for a relative path.
        std::optional<fs::path> source;
        // Further folders in which a renamed copy may be looked for. With kit given both here and
        // as the source, Rock_n.KSF is met twice but must count as one file, not as an ambiguity.
        std::vector<fs::path> fold_folders;
        Resolution expected;
    };
    // Some rows work in pairs. Kick.KSF matches one name exactly and wins over KICK.KSF, while
    // kick.ksf matches neither exactly and so fits both. A path leaving the set is refused when
    // nothing else answers, as with secret.KSF, yet ../../B/SETB/Bells.KSF still resolves, because
    // its file name alone is found in the other set. USER.000.001.Piano2.KSF is found by what
    // follows the numbered prefix, Piano2.KSF.
    const Case cases[] = {
        {"exact path from the multisample's folder", "MS001000.KSF", root / "SETA" / "Piano", {},
         outcome(root / "SETA" / "Piano" / "MS001000.KSF", "high", "Resolved exact relative or absolute path")},
        {"exact path from the root, other case, quotes and backslashes", "\"seta\\\\piano\\MS001000.ksf\"", std::nullopt, {},
         outcome(root / "SETA" / "Piano" / "MS001000.KSF", "high", "Resolved exact relative or absolute path")},
        {"absolute path inside the set", at(root / "SETA" / "Piano" / "MS001001.KSF"), std::nullopt, {},
         outcome(root / "SETA" / "Piano" / "MS001001.KSF", "high", "Resolved exact relative or absolute path")},
        {"dot-dot that stays inside", "../Other/Strings.KSF", root / "SETA", {},
         outcome(root / "Other" / "Strings.KSF", "high", "Resolved exact relative or absolute path")},
        {"exact path of one of two names that differ in case", "SNARE.KSF", root / "Drums", {},
         outcome(root / "Drums" / "SNARE.KSF", "high", "Resolved exact relative or absolute path")},
        {"exact path matching two names only ignoring case", "snare.ksf", root / "Drums", {},
         outcome(std::nullopt, "unknown", "Ambiguous exact path: 2 files differ only in case", true)},
        {"a record spelt at the set's former place, by its name below the set's folder", "Moved.KSF", std::nullopt, {},
         outcome(dir / "former" / "SETA" / "Moved.KSF", "high", "Resolved exact relative or absolute path")},
        {"file name written on another machine", "C:\\Korg\\Other\\Strings.KSF", std::nullopt, {},
         outcome(root / "Other" / "Strings.KSF", "medium", "Resolved by filename in donor set")},
        {"UserBank alias", "USER.000.001.Piano2.KSF", std::nullopt, {},
         outcome(root / "Other" / "Piano2.KSF", "medium", "Resolved by Korg UserBank filename alias in donor set")},
        {"the exact name among names that differ in case", "Kick.KSF", std::nullopt, {},
         outcome(root / "X" / "Kick.KSF", "medium", "Resolved by filename in donor set")},
        {"names equal only ignoring case", "kick.ksf", std::nullopt, {},
         outcome(std::nullopt, "unknown", "Ambiguous filename: 2 donor files match", true)},
        {"one name in two folders", "Dup.KSF", std::nullopt, {},
         outcome(std::nullopt, "unknown", "Ambiguous filename: 2 donor files match", true)},
        {"renamed copy beside the multisample", "Rock'n.KSF", kit, {},
         outcome(kit / "Rock_n.KSF", "medium", renamed, false, "Rock'n.KSF")},
        {"renamed copy in a script-named folder", "Rock'n.KSF", root, {kit},
         outcome(kit / "Rock_n.KSF", "medium", renamed, false, "Rock'n.KSF")},
        {"one file reached through two bases counts once", "Rock'n.KSF", kit, {kit},
         outcome(kit / "Rock_n.KSF", "medium", renamed, false, "Rock'n.KSF")},
        {"two renamed copies", "Pad's.KSF", kit, {},
         outcome(std::nullopt, "unknown", "Ambiguous rename-copying name: 2 donor files match", true)},
        {"a short name never folds", "ROCK_N~1.KSF", kit, {}, outcome(std::nullopt, "unknown", "Referenced file was not found in the index")},
        {"only in the other set", "Bells.KSF", std::nullopt, {},
         outcome(other_root / "Bells.KSF", "medium", "Resolved by filename across project")},
        {"twice in the other set", "Gong.KSF", std::nullopt, {},
         outcome(std::nullopt, "unknown", "Ambiguous filename: 2 project files match", true)},
        {"not found", "Organ.KSF", std::nullopt, {}, outcome(std::nullopt, "unknown", "Referenced file was not found in the index")},
        {"empty reference", "", std::nullopt, {}, outcome(std::nullopt, "unknown", "Referenced file was not found in the index")},
        {"dot-dot leaving the set", "../../outside/secret.KSF", std::nullopt, {},
         outcome(std::nullopt, "unknown", "Refused: the reference leads outside the set's folder")},
        {"absolute path outside the set", at(dir / "outside" / "secret.KSF"), std::nullopt, {},
         outcome(std::nullopt, "unknown", "Refused: the reference leads outside the set's folder")},
        {"a link that leaves the set", "Evil.KSF", root / "Other", {},
         outcome(std::nullopt, "unknown", "Refused: the matching file is a link that leads outside the set's folder")},
        {"leaving by path, found by name in the other set", "../../B/SETB/Bells.KSF", std::nullopt, {},
         outcome(other_root / "Bells.KSF", "medium", "Resolved by filename across project")},
        {"a NUL inside the reference", std::string("Strings\0.KSF", 12), std::nullopt, {},
         outcome(std::nullopt, "unknown", "Referenced file was not found in the index")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Resolution got = catalog.resolve_reference(c.reference, "set-a", root, c.source, c.fold_folders);
        // Comparing the JSON text checks all the fields it holds at once, so a right path with a
        // wrong reason or ambiguity flag also fails, and the message shows both results whole.
        EXPECT_EQ(dump_json(got.to_json()), dump_json(c.expected.to_json()));
    }
}

TEST_F(TwoSets, IndexesEachRecordUnderItsKeys) {
    FileCatalog one_set = FileCatalog::from_donor_record(project.donor_records[0]);
    EXPECT_EQ(one_set.records().size(), std::as_const(project.donor_records[0]).all_records().size());
    EXPECT_TRUE(one_set.find_by_filename("Bells.KSF").empty());
    // A set without the other set's files: a name of B is not found.
    EXPECT_EQ(one_set.resolve_reference("Bells.KSF", "set-a", root).reason, "Referenced file was not found in the index");

    FileCatalog catalog = FileCatalog::from_project(project);
    EXPECT_EQ(catalog.find_by_filename("gong.ksf").size(), 2u);
    // Naming a set narrows the lookup to it: both Gong.KSF files belong to B, so the same query
    // that gave two now gives none.
    EXPECT_TRUE(catalog.find_by_filename("gong.ksf", std::string("set-a")).empty());
    std::vector<FileRecord> copy = catalog.find_by_filename("Bells.KSF");
    copy.clear();
    EXPECT_EQ(catalog.find_by_filename("Bells.KSF").size(), 1u);

    // Path lookup drops "." parts and ignores case as long as one file fits. For snare.ksf two
    // files fit, so the answer is null rather than a pick between them; the exact spelling still
    // finds its own record.
    ASSERT_NE(catalog.find_by_path(root / "Other" / "." / "strings.ksf"), nullptr);
    EXPECT_EQ(catalog.find_by_path(root / "Drums" / "snare.ksf"), nullptr);
    EXPECT_EQ(catalog.find_by_path(root / "Drums" / "Snare.KSF")->name, "Snare.KSF");
}

TEST_F(TwoSets, TheSameRecordAddedTwice) {
    FileRecord bells = project.donor_records[1].ksf_files.front();
    // The catalogue keeps both copies as records. Lookup by name counts records and so reports two
    // matches, while lookup by path treats equal paths as one file and succeeds.
    FileCatalog catalog({bells, bells});
    EXPECT_EQ(catalog.records().size(), 2u);
    // Both path steps have to miss for the name lookup to be reached: there is no x folder below
    // "elsewhere", and the record's donor-relative path is Bells.KSF, not x/Bells.KSF.
    Resolution by_name = catalog.resolve_reference("x/Bells.KSF", "set-b", other_root / "elsewhere");
    EXPECT_EQ(by_name.reason, "Ambiguous filename: 2 donor files match");
    Resolution by_path = catalog.resolve_reference("Bells.KSF", "set-b", other_root);
    EXPECT_EQ(by_path.reason, "Resolved exact relative or absolute path");
    EXPECT_EQ(by_path.resolved_path, bells.path);
    // Nothing exists at "nowhere", so the path built from that base fails and the donor-relative
    // path, matched within set-b, answers instead. The different reason text shows which step did
    // it.
    Resolution by_relative = catalog.resolve_reference("Bells.KSF", "set-b", dir / "nowhere");
    EXPECT_EQ(by_relative.reason, "Resolved exact donor-relative path");
}

// Both sets hold "X/Dup.KSF": each set's donor-relative path and names stay its own.
TEST_F(TwoSets, KeysTwoSetsShareStayEachSetsOwn) {
    testkit::write_file(other_root / "X" / "Dup.KSF", testkit::ksf_bytes(plain_ksf(4)));
    // The record taken in SetUp does not know the file just written, so B's record is made again
    // before the catalogue is built.
    project.donor_records[1] = testkit::donor_record_for(other_root, "set-b");
    FileCatalog catalog = FileCatalog::from_project(project);
    Resolution in_b = catalog.resolve_reference("X/Dup.KSF", "set-b", dir / "nowhere");
    EXPECT_EQ(in_b.reason, "Resolved exact donor-relative path");
    EXPECT_EQ(in_b.resolved_path, at(other_root / "X" / "Dup.KSF"));
    // In another case the one record of the set is taken, B's is no second one.
    Resolution in_a = catalog.resolve_reference("x/dup.ksf", "set-a", dir / "nowhere");
    EXPECT_EQ(in_a.reason, "Resolved exact donor-relative path");
    EXPECT_EQ(in_a.resolved_path, at(root / "X" / "Dup.KSF"));
    EXPECT_EQ(catalog.find_by_filename("dup.ksf", std::string("set-b")).size(), 1u);
    // Two files from set A, in X and Y, and the one just added to B.
    EXPECT_EQ(catalog.find_by_filename("dup.ksf").size(), 3u);
}

// A record path written with a doubled separator and "." parts names the same file as the plain one.
TEST_F(TwoSets, ARecordPathWrittenLooselyIsTheSameFile) {
    FileRecord plain = testkit::file_record_for(root, root / "Other" / "Strings.KSF", "set-a");
    FileRecord loose = plain;
    loose.path = at(root) + "//Other/./Strings.KSF";
    FileCatalog catalog({plain, loose});
    ASSERT_NE(catalog.find_by_path(root / "Other" / "Strings.KSF"), nullptr);
    // Both spellings share one key and the record added later is the one returned. Its path comes
    // back as the record spells it, with the doubled separator and the "." part, not in a tidied
    // form.
    EXPECT_EQ(catalog.find_by_path(root / "Other" / "Strings.KSF")->path, loose.path);
    Resolution by_path = catalog.resolve_reference("Strings.KSF", "set-a", root, root / "Other");
    EXPECT_EQ(by_path.reason, "Resolved exact relative or absolute path");
    EXPECT_EQ(by_path.resolved_path, loose.path);
}

// The catalogue lends the listings it made while filing: what .KMP reading would list again.
TEST_F(TwoSets, LendsTheListingOfEachFolderItFiled) {
    const FileCatalog catalog = FileCatalog::from_donor_record(project.donor_records[0]);
    const SetRef set = set_ref_of(project.donor_records[0]);
    const std::vector<std::string>* drums = catalog.listing_of(root / "Drums", set);
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(std::set<std::string>(drums->begin(), drums->end()),
              (std::set<std::string>{"Snare.KSF", "SNARE.KSF"}));  // no .DS_Store nor Thumbs.db
    const std::vector<std::string>* other = catalog.listing_of(root / "Other", set);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(std::count(other->begin(), other->end(), "Evil.KSF"), 1);  // links are listed too
    // This compares vectors, so the order of the names must agree as well; the check on Drums
    // above goes through a set and ignores order.
    EXPECT_EQ(*other, rename_listing_names(root / "Other"));
    EXPECT_EQ(catalog.listing_of(dir / "outside", SetRef{}), nullptr);  // holds no record
    EXPECT_EQ(catalog.listing_of(dir / "former" / "SETA", SetRef{}), nullptr);  // gone: nothing to lend
}

// A folder put at a listed folder's name since lends no listing: its reader lists what stands
// there now.
TEST_F(TwoSets, LendsNoListingOfAFolderPutAtItsNameSince) {
    const FileCatalog catalog = FileCatalog::from_donor_record(project.donor_records[0]);
    const SetRef set = set_ref_of(project.donor_records[0]);
    // Shows that the listing is lent before the swap, so the null after it can only come from the
    // folder having been replaced. The catalogue is const and is not rebuilt: the change is
    // noticed when the listing is asked for.
    ASSERT_NE(catalog.listing_of(root / "Drums", set), nullptr);
    fs::rename(root / "Drums", root / "Drums-away");
    fs::create_directory(root / "Drums");
    testkit::write_file(root / "Drums" / "Kick.KSF", "kick");
    EXPECT_EQ(catalog.listing_of(root / "Drums", set), nullptr);
    EXPECT_NE(catalog.listing_of(root / "Other", set), nullptr);  // the folder left as it was
}

// While a request holds the set's folder, a reference is placed where that folder is, never where
// its path leads now: the folder renamed away and another put at its name, the set's files are
// still found from the folders named below the set's, and a folder of the set made a link leading
// out is refused.
TEST_F(TwoSets, PlacesReferencesByTheFolderHeldForTheSet) {
    // The scope has to be made while the set's folder still stands at root, and it lasts to the
    // end of the test. Made after the rename, it would hold the folder put in its place.
    const SetFolderScope scope({SetFolderScope::Root{root, std::nullopt, false, "set-a"}});
    const fs::path away = dir / "A" / "SETA-away";
    fs::rename(root, away);
    fs::create_directories(root / "SETA" / "Piano");
    // A decoy with the same name below the same path as a real sample. The folder now at root has
    // no Other or Drums, so a lookup that followed the path would miss those files or see no link
    // to refuse.
    testkit::write_file(root / "SETA" / "Piano" / "MS001000.KSF", "other");
    fs::rename(away / "Drums", dir / "outside" / "Drums");
    fs::create_directory_symlink(dir / "outside" / "Drums", away / "Drums");
    fs::create_directory_symlink(away, dir / "via");
    // Built after the swap, from records that still spell the old place. The expected paths
    // therefore begin with root although the files now lie in SETA-away: a result gives the
    // record's own spelling, while the checks are made in the folder held.
    const FileCatalog catalog = FileCatalog::from_project(project);
    struct Case {
        const char* name;
        std::string reference;
        // Most rows give this relative to the set's folder, as in SETA/Piano. The row through
        // "via" gives a full path that reaches the held folder by a link and must lead to the same
        // record.
        fs::path source;
        Resolution expected;
    };
    const Case cases[] = {
        {"a path beside the multisample", "MS001000.KSF", fs::path("SETA") / "Piano",
         outcome(root / "SETA" / "Piano" / "MS001000.KSF", "high", "Resolved exact relative or absolute path")},
        {"dot-dot that stays inside", "../Other/Strings.KSF", "SETA",
         outcome(root / "Other" / "Strings.KSF", "high", "Resolved exact relative or absolute path")},
        {"a folder made a link leading out", "Snare.KSF", "Drums",
         outcome(std::nullopt, "unknown", "Refused: the matching file is a link that leads outside the set's folder")},
        {"beside the multisample through a link of the user's to the held folder", "MS001000.KSF",
         dir / "via" / "SETA" / "Piano",
         outcome(root / "SETA" / "Piano" / "MS001000.KSF", "high", "Resolved exact relative or absolute path")},
        {"a link that leaves the set", "Evil.KSF", "Other",
         outcome(std::nullopt, "unknown", "Refused: the matching file is a link that leads outside the set's folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Resolution got = catalog.resolve_reference(c.reference, "set-a", root, c.source);
        EXPECT_EQ(dump_json(got.to_json()), dump_json(c.expected.to_json()));
    }
    const FileRecord* strings = catalog.find_by_path(fs::path("Other") / "Strings.KSF", set_ref_of(project.donor_records[0]));
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->path, at(root / "Other" / "Strings.KSF"));
}

// A set's records spelt through a link to its folder's name are the set's files by the names below
// its folder they keep: its folder renamed away while the request holds it and another put at its
// name, they are placed beneath the folder held, and a link of the set leading out is refused.
TEST_F(TwoSets, FilesRecordsByTheNameBelowTheSetsFolderWhateverTheirPathsSpell) {
    fs::create_directory_symlink(root, dir / "link");
    Project spelt;
    spelt.donor_records.push_back(testkit::donor_record_for(dir / "link", "set-a"));
    // The record paths begin with dir/link while the set's root is given as dir/A/SETA. Cutting
    // the root off the front of a path cannot work here, which leaves the relative names as the
    // way to place the files.
    spelt.donor_records[0].root_path = root.string();
    const SetFolderScope scope({SetFolderScope::Root{root, std::nullopt, false, "set-a"}});
    fs::rename(root, dir / "A" / "SETA-away");
    // The link stores the name of the set's folder, so after the rename it leads to this new
    // folder. Opening a record's path would now reach this file instead of the set's own
    // Strings.KSF.
    testkit::write_file(root / "Other" / "Strings.KSF", "another folder's file");
    const FileCatalog catalog = FileCatalog::from_project(spelt);
    const FileRecord* strings = catalog.find_by_path(fs::path("Other") / "Strings.KSF", set_ref_of(spelt.donor_records[0]));
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->path, at(dir / "link" / "Other" / "Strings.KSF"));
    // The new folder holds no Evil.KSF, so a refusal, rather than a plain miss, shows that the
    // link was examined in the folder held.
    const Resolution evil = catalog.resolve_reference("Evil.KSF", "set-a", root, fs::path("Other"));
    EXPECT_EQ(dump_json(evil.to_json()),
              dump_json(outcome(std::nullopt, "unknown",
                                "Refused: the matching file is a link that leads outside the set's folder")
                            .to_json()));
}

TEST(Resolution, MapForm) {
    Resolution r{std::string("/a/B.KSF"), "medium", "rename-copying (' became _)", false, std::string("B'.KSF"),
                 std::string("B'.KSF")};
    // The expected text fixes the order of the keys and the spacing as well as the values. The raw
    // strings need the x delimiter because the reason ends in a bracket followed by a quote, which
    // would close a plain raw string early.
    EXPECT_EQ(dump_json(r.to_json()),
              R"x({"resolved_path": "/a/B.KSF", "confidence": "medium", "reason": "rename-copying (' became _)", )x"
              R"x("ambiguous": false, "renamed_from": "B'.KSF", "ship_as": "B'.KSF"})x");
}

}  // namespace
}  // namespace quorvex
