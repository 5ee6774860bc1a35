/*
 * Checks how references to samples are matched to files whose names differ in a replaced
 * character, how shared matches are taken back, and how a .KMP finds its sample folder. The
 * matching tests are tables: each case writes or builds its input, runs one call and compares the
 * whole result. The folder tests share a fixture that puts a settable clock behind the folder
 * listings and forgets them around each test, so no listing passes from one test to the next.
 * Reading the reference lines of a .KSC script is covered last.
 */
#include "parsers/rename_copying.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>

#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/identity/file_answers.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

}  // namespace

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stand
// in quorvex itself: inside either anonymous namespace it would not be found, and a failure would
// print something less readable.
void PrintTo(const FoldMatch& match, std::ostream* out) {
    *out << "{" << match.reference << ", " << (match.path ? match.path->string() : "none") << ", [";
    for (const auto& c : match.candidates) *out << c.string() << " ";
    *out << "]}";
}

namespace {

// Returns the paths in the order the names were given, not in the order a directory listing would
// have, so a case decides the order its entries arrive in. No caller creates the folder first;
// write_file has to make it.
std::vector<fs::path> make_files(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<fs::path> out;
    for (const auto& name : names) {
        testkit::write_file(folder / name, "x");
        out.push_back(folder / name);
    }
    return out;
}

TEST(RenameMatching, SameNameKeys) {
    EXPECT_EQ(same_name_key("PIANO.KSF"), same_name_key("piano.ksf"));
    // C3 9F is the sharp s, which case folding widens to "ss", so lower-casing letter by letter
    // would not be enough. The literal is split before the "e" because a hex escape would
    // otherwise swallow it as a further digit.
    EXPECT_EQ(same_name_key("Stra\xC3\x9F" "e"), same_name_key("STRASSE"));
    // The left name holds one composed letter (C3 A8), the right one a plain "e" followed by a
    // combining grave accent (CC 80).
    EXPECT_EQ(same_name_key("Cr\xC3\xA8me"), same_name_key("Cre\xCC\x80me"));
    // This key is stricter than the rename fold: "_" and "'" stay apart here, while
    // match_references pairs them below.
    EXPECT_NE(same_name_key("A_B"), same_name_key("A'B"));
}

TEST(RenameMatching, MatchesReferencesToRenamedFiles) {
    testkit::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> files;
        // An empty expectation means that a file of the same name is there, so the reference gets
        // no entry. An entry without path or candidates means the name is missing and nothing
        // could be matched. Keys are bare file names: "sub/A'B.ksf" is listed as "A'B.ksf", and a
        // reference given twice is listed once.
        std::vector<std::string> references;
        // referenced name -> matched file name, or candidate names, in map order
        std::vector<std::pair<std::string, FoldMatch>> expected;
    };
    // The folder is "c" plus the case's index in the table, as counted by n below. A case inserted
    // before another shifts the later ones, so their "c3", "c10" or "c11" must be raised with it.
    auto at = [&](const std::string& folder, const std::string& file) { return dir / folder / file; };
    // A file is matched only when the pairing is unique in both directions. Two files for one name
    // are reported as candidates without a path: "bob-s" sorts before "bob_s", though the files
    // are handed over the other way round. Two missing names for one file, such as "A'B.ksf" and
    // "A+B.ksf" for "A_B.ksf", get neither path nor candidates.
    const Case cases[] = {
        {"apostrophe became underscore", {"Bob_s Piano.ksf"}, {"Bob's Piano.ksf"},
         {{"Bob's Piano.ksf", {"Bob's Piano.ksf", at("c0", "Bob_s Piano.ksf"), {}}}}},
        {"same name in other case is no rename", {"PIANO.KSF"}, {"piano.ksf"}, {}},
        {"other composition is the same name", {"Cre\xCC\x80me.ksf"}, {"Cr\xC3\xA8me.ksf"}, {}},
        {"two candidates sorted by lower-cased name", {"Bob_s Piano.ksf", "Bob-s Piano.KSF"}, {"Bob's Piano.ksf"},
         {{"Bob's Piano.ksf", {"Bob's Piano.ksf", std::nullopt, {at("c3", "Bob-s Piano.KSF"), at("c3", "Bob_s Piano.ksf")}}}}},
        {"the only candidate is named exactly elsewhere", {"A_B.ksf"}, {"A'B.ksf", "A_B.ksf"},
         {{"A'B.ksf", {"A'B.ksf", std::nullopt, {}}}}},
        {"two missing names that fold alike", {"A_B.ksf"}, {"A'B.ksf", "A+B.ksf"},
         {{"A'B.ksf", {"A'B.ksf", std::nullopt, {}}}, {"A+B.ksf", {"A+B.ksf", std::nullopt, {}}}}},
        {"missing names differing only in case", {"A_B.ksf"}, {"a'b.ksf", "A'B.KSF"},
         {{"a'b.ksf", {"a'b.ksf", std::nullopt, {}}}, {"A'B.KSF", {"A'B.KSF", std::nullopt, {}}}}},
        {"short-name reference", {"BOBSPI_1.KSF"}, {"BOBSPI~1.KSF"}, {{"BOBSPI~1.KSF", {"BOBSPI~1.KSF", std::nullopt, {}}}}},
        {"short-name file", {"Bob~1s.ksf"}, {"Bob_1s.ksf"}, {{"Bob_1s.ksf", {"Bob_1s.ksf", std::nullopt, {}}}}},
        {"suffix must agree", {"A_B.kmp"}, {"A'B.ksf"}, {{"A'B.ksf", {"A'B.ksf", std::nullopt, {}}}}},
        {"suffix case does not matter", {"A_B.KSF"}, {"sub/A'B.ksf"}, {{"A'B.ksf", {"A'B.ksf", at("c10", "A_B.KSF"), {}}}}},
        {"a reference given twice", {"A_B.ksf"}, {"A'B.ksf", "A'B.ksf", "X.ksf"},
         {{"A'B.ksf", {"A'B.ksf", at("c11", "A_B.ksf"), {}}}, {"X.ksf", {"X.ksf", std::nullopt, {}}}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = "c" + std::to_string(n++);
        std::vector<fs::path> entries = make_files(dir / folder, c.files);
        FoldMatches matches = match_references(c.references, entries);
        EXPECT_EQ(matches, c.expected);
    }
}

TEST(RenameMatching, DirectoriesAndFolderMode) {
    testkit::TempDir dir;
    fs::create_directories(dir / "A_B.ksf");
    fs::create_directories(dir / "Rock_n Kit.x");
    testkit::write_file(dir / "Rock_n Kit", "file");
    // The last entry does not exist on disk; the calls must pass over it without failing.
    std::vector<fs::path> entries{dir / "A_B.ksf", dir / "Rock_n Kit.x", dir / "Rock_n Kit", dir / "gone"};
    // Without the third argument only files count, and "A_B.ksf" is a directory here; with true
    // only directories do.
    EXPECT_TRUE(fold_candidates(entries, "A'B.ksf").empty());
    EXPECT_EQ(fold_candidates(entries, "A'B.ksf", true), (std::vector<fs::path>{dir / "A_B.ksf"}));
    EXPECT_EQ(fold_candidates(entries, "Rock'n Kit.x", true), (std::vector<fs::path>{dir / "Rock_n Kit.x"}));
    EXPECT_EQ(fold_candidates(entries, "Rock'n Kit"), (std::vector<fs::path>{dir / "Rock_n Kit"}));
    EXPECT_EQ(match_references({"A'B.ksf"}, entries).front().second, (FoldMatch{"A'B.ksf", std::nullopt, {}}));
}

// Builds a record as the resolver would leave it. The confidence follows from the reason: "medium"
// for a rename match, "high" for another resolved one. An unresolved record keeps the default,
// "unknown".
ReferenceResult reference(std::string normalized, std::optional<std::string> path, std::string reason) {
    ReferenceResult r;
    r.raw = normalized;
    r.normalized = normalized;
    r.resolved_path = std::move(path);
    r.reason = std::move(reason);
    if (r.resolved_path) r.confidence = r.reason == RENAMED_REASON ? "medium" : "high";
    return r;
}

TEST(RenameMatching, OneToOneTakesBackSharedMatches) {
    const std::string renamed(RENAMED_REASON);
    struct Case {
        const char* name;
        std::vector<ReferenceResult> input;
        std::vector<bool> kept;  // per record: still resolved afterwards
    };
    // A rename match survives only if no other record has a claim on its file. "/S/./a_b.KSF"
    // names the same file as "/s/A_B.ksf" once the dot is dropped and case ignored, so the exact
    // match keeps it. An unresolved "A+B.ksf" also defeats the match, since it folds to the same
    // name.
    const Case cases[] = {
        {"no rename match", {reference("A.ksf", "/s/A.ksf", "exact"), reference("B.ksf", std::nullopt, "Unresolved reference")},
         {true, false}},
        {"one to one", {reference("A'B.ksf", "/s/A_B.ksf", renamed), reference("C.ksf", "/s/C.ksf", "exact")}, {true, true}},
        {"file claimed by another reason, any case", {reference("A'B.ksf", "/s/A_B.ksf", renamed), reference("x/A_B.ksf", "/S/./a_b.KSF", "exact")},
         {false, true}},
        {"an unresolved record folds alike", {reference("A'B.ksf", "/s/A_B.ksf", renamed), reference("A+B.ksf", std::nullopt, "Unresolved reference")},
         {false, false}},
        {"the same name twice", {reference("A'B.ksf", "/s/A_B.ksf", renamed), reference("dir/A'B.ksf", "/s/A_B.ksf", renamed)},
         {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReferenceResult> records = c.input;
        one_to_one(records);
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].resolved_path.has_value(), c.kept[i]) << i;
            // Only refused rename matches may change. Other records are compared whole with their
            // input, which also shows that an unresolved record keeps its own reason.
            if (c.input[i].reason == RENAMED_REASON && !c.kept[i]) {
                EXPECT_EQ(records[i].reason, RENAME_REFUSED_REASON);
                EXPECT_EQ(records[i].confidence, "unknown");
            } else {
                EXPECT_EQ(records[i], c.input[i]);
            }
        }
    }
}

TEST(RenameMatching, ReferenceRecordMapForm) {
    ReferenceResult r;
    r.raw = "raw";
    r.normalized = "norm";
    r.extension = ".ksf";
    r.offset = 12;
    r.encoding = "ascii";
    // Compared as text, so the order of the keys and the spacing are fixed too. Path, confidence
    // and reason are not set above and show their defaults.
    EXPECT_EQ(dump_json(r.to_json()),
              R"({"raw": "raw", "normalized": "norm", "extension": ".ksf", "offset": 12, "encoding": "ascii", )"
              R"("resolved_path": null, "confidence": "unknown", "reason": "Unresolved reference"})");
}

class SampleFolders : public ::testing::Test {
protected:
    void SetUp() override {
        set_rename_clock_for_tests([this] { return now; });
        forget_folders();
    }
    void TearDown() override {
        // The clock captures this fixture, so it must be let go before the fixture is destroyed; a
        // later lookup would otherwise read a dead object.
        set_rename_clock_for_tests({});
        forget_folders();
    }
    // In seconds. Time stands still unless a test moves it.
    double now = 1000;
    testkit::TempDir dir;
};

TEST_F(SampleFolders, FindsTheFolderOfAMultisample) {
    fs::create_directories(dir / "own" / "Piano");
    fs::create_directories(dir / "renamed" / "Rock_n Kit");
    fs::create_directories(dir / "twice" / "Rock_n Kit");
    fs::create_directories(dir / "twice" / "Rock-n Kit");
    fs::create_directories(dir / "case" / "piano");
    fs::create_directories(dir / "cases" / "piano");
    // Needs a file system that tells case apart; elsewhere this would be the folder made one line
    // above.
    fs::create_directories(dir / "cases" / "PIANO");
    fs::create_directories(dir / "clutter" / "Bass~1");
    fs::create_directories(dir / "clutter" / "._Bass");
    fs::create_directories(dir / "clutter" / "__MACOSX");
    testkit::write_file(dir / "clutter" / "Bass_", "a file named like a folder");
    struct Case {
        const char* name;
        fs::path kmp;
        fs::path expected;
    };
    // Where no single folder can be chosen, the answer is still a path: the .KMP's own path
    // without its suffix, whether or not it exists.
    const Case cases[] = {
        {"own folder", dir / "own" / "Piano.KMP", dir / "own" / "Piano"},
        {"renamed folder", dir / "renamed" / "Rock'n Kit.KMP", dir / "renamed" / "Rock_n Kit"},
        {"two renamed folders: none chosen", dir / "twice" / "Rock'n Kit.KMP", dir / "twice" / "Rock'n Kit"},
        {"folder differing only in case", dir / "case" / "Piano.KMP", dir / "case" / "piano"},
        {"two folders differing only in case: none chosen", dir / "cases" / "Piano.KMP", dir / "cases" / "Piano"},
        {"clutter is never a candidate", dir / "clutter" / "Bass'.KMP", dir / "clutter" / "Bass'"},
        {"missing parent", dir / "none" / "X.KMP", dir / "none" / "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sample_folder(c.kmp), c.expected);
    }
    // A folder differing only in case is no rename, so match_folder gives nothing, although
    // sample_folder finds it above.
    EXPECT_FALSE(match_folder(dir / "case", "Piano"));
    EXPECT_EQ(match_folder(dir / "renamed", "Rock'n Kit"), dir / "renamed" / "Rock_n Kit");
}

// A listing is kept by its folder's whole identity and its drive: what was renamed, made or
// mounted there since is seen at once, even within the listing's ten seconds.
TEST_F(SampleFolders, AListingIsNeverHandedOutForAFolderChangedSinceItWasListed) {
    // Every file counts as settled, so listings are kept as they are for a folder not written lately.
    file_answers_detail::age_files(std::chrono::hours(1));
    // Resets the age on every way out, including the early returns of GTEST_SKIP and the ASSERT
    // macros, so later tests see real file ages.
    struct Aged {
        ~Aged() { file_answers_detail::age_files(std::chrono::nanoseconds(0)); }
    } aged;
    fs::create_directories(dir / "set" / "Pad_s");
    EXPECT_EQ(match_folder(dir / "set", "Pad's"), dir / "set" / "Pad_s");
    fs::rename(dir / "set" / "Pad_s", dir / "set" / "Kit_s");
    // One second is well within the ten, so the listing has not run out by age; the next two
    // answers can only be right if the change to the folder itself is noticed.
    now += 1;
    EXPECT_FALSE(match_folder(dir / "set", "Pad's"));
    EXPECT_EQ(match_folder(dir / "set", "Kit's"), dir / "set" / "Kit_s");
    fs::create_directories(dir / "set" / "Bass_s");
    EXPECT_EQ(match_folder(dir / "set", "Bass's"), dir / "set" / "Bass_s");

    // A failed listing is not kept: the folder is looked at again.
    EXPECT_FALSE(match_folder(dir / "later", "Pad's"));
    fs::create_directories(dir / "later" / "Pad_s");
    EXPECT_EQ(match_folder(dir / "later", "Pad's"), dir / "later" / "Pad_s");

    // Another drive mounted where the first one stood, which the kernel gives the same device
    // number: its folder is listed afresh.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a drive in place of another needs root";
    const fs::path stick = dir / "stick";
    fs::create_directories(stick);
    if (::mount("plexa-a", stick.c_str(), "tmpfs", 0, nullptr) != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    fs::create_directories(stick / "set" / "Pad_s");
    EXPECT_EQ(match_folder(stick / "set", "Pad's"), stick / "set" / "Pad_s");
    // MNT_DETACH takes the mount out of the tree at once, even if something still holds it open.
    ASSERT_EQ(::umount2(stick.c_str(), MNT_DETACH), 0);
    ASSERT_EQ(::mount("plexa-b", stick.c_str(), "tmpfs", 0, nullptr), 0);
    fs::create_directories(stick / "set" / "Kit_s");
    EXPECT_FALSE(match_folder(stick / "set", "Pad's"));
    EXPECT_EQ(match_folder(stick / "set", "Kit's"), stick / "set" / "Kit_s");
    // The mount has to go before the temporary folder is cleared, as a mount point cannot be
    // removed.
    EXPECT_EQ(::umount2(stick.c_str(), MNT_DETACH), 0);
}

// Lines end at CR LF, LF, a lone CR, a vertical tab (0B) or U+2028 (E2 80 A8). Comments, blank
// lines and the .KSC reference are dropped, outer spaces trimmed and backslashes turned into
// slashes. The byte E9 is not valid UTF-8 here and becomes U+FFFD (EF BF BD).
TEST_F(SampleFolders, ReadsScriptReferenceLines) {
    std::string text = "#KORG Script Version 1.0\r\n\r\n  Piano\\Piano_000.KSF  \r\nPiano.KMP\nOther.KSC\n# Note.KSF\r"
                       "Caf\xE9.ksf\x0bTail.KMP\xE2\x80\xA8Last.kmp";
    testkit::write_file(dir / "SET.KSC", text);
    EXPECT_EQ(ksc_lines(dir / "SET.KSC"),
              (std::vector<std::string>{"Piano/Piano_000.KSF", "Piano.KMP", "Caf\xEF\xBF\xBD.ksf", "Tail.KMP", "Last.kmp"}));
    // A missing file and a folder in place of a file both give an empty list, not an error.
    EXPECT_TRUE(ksc_lines(dir / "missing.KSC").empty());
    EXPECT_TRUE(ksc_lines(dir.path()).empty());
}

}  // namespace
}  // namespace quorvex
