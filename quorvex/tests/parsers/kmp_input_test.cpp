/*
 * These tests check how sample references are read from a KMP multisample file and how a KMP that
 * only stands in for a missing or deleted multisample is told apart from a real one. The scan
 * tests feed bytes or a file to the parser and compare the names, offsets and confidence it
 * reports, first without a set and then against a set folder built on disk with a catalog made
 * from it. The placeholder tests write a KMP and its samples, then ask the skipped, deleted and
 * empty checks about them. A set scope has to be alive while a check runs for the set's held
 * folder to be used.
 */
#include "parsers/kmp_input.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "parsers/file_catalog.hpp"
#include "parsers/rename_copying.hpp"
#include "support/checks/pcre_oracle.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testkit::KmpFixture;
using testkit::KsfFixture;
using testkit::TempDir;

std::vector<std::string> raws(const ParseReport& report) {
    std::vector<std::string> out;
    for (const ReferenceResult& reference : report.references) out.push_back(reference.raw);
    return out;
}

// The path is just a label for the report, since the bytes are handed over directly. With default
// options no set is named, so references stay unresolved.
ParseReport scan_bytes(const std::string& bytes, DonorScanOptions options = {}) {
    return parse_kmp_bytes(ByteView(std::string_view(bytes)), "Sets/Piano.KMP", options);
}

TEST(KmpScan, UnreadableFileGivesOneWarning) {
    TempDir dir;
    ParseReport report = parse_kmp(dir / "missing.KMP");
    EXPECT_EQ(report.parser, "kmp");
    EXPECT_EQ(report.file_path, (dir / "missing.KMP").string());
    ASSERT_EQ(report.warnings.size(), 1u);
    // rfind with position 0 tests for a prefix, so the wording after the error number, 2 for a
    // missing file, is left open.
    EXPECT_EQ(report.warnings[0].rfind("Could not read KMP file: [Errno 2]", 0), 0u);
    EXPECT_TRUE(report.references.empty());
    EXPECT_TRUE(report.readable_strings.empty());
}

// The offsets count from the start of the bytes. In the first case a control byte and the 11
// letters of KICK_01.KSF fill 0 to 11, a second control byte is at 12, and the MS name starts at
// 13. In the fourth, the ten characters before the dot run from 1 to 10, so the last eight of them
// start at 3.
TEST(KmpScan, FindsSampleNames) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> raws;
        std::vector<std::int64_t> offsets;
    };
    const std::vector<Case> cases = {
        {"an MS name hides the others", "\x01KICK_01.KSF\x02MS000001.KSF\x03"s, {"MS000001.KSF"}, {13}},
        {"short names without an MS name", "\x01KICK_01.KSF\x02"s, {"KICK_01.KSF"}, {1}},
        {"lower case", "ms000123.ksf", {"ms000123.ksf"}, {0}},
        {"at most eight characters before the dot", "\x01LONGNAME12.KSF"s, {"NGNAME12.KSF"}, {3}},
        {"the first of two spellings", "MS000001.KSF ms000001.ksf", {"MS000001.KSF"}, {0}},
        {"nothing", "no names here", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseReport report = scan_bytes(c.bytes);
        EXPECT_EQ(raws(report), c.raws);
        // Both bounds are needed: the EXPECT above does not stop the test, so the lists may differ
        // in length here.
        for (std::size_t i = 0; i < report.references.size() && i < c.offsets.size(); ++i) {
            EXPECT_EQ(report.references[i].offset, c.offsets[i]);
            EXPECT_EQ(report.references[i].extension, ".ksf");
            EXPECT_EQ(report.references[i].encoding, "ascii");
            EXPECT_EQ(report.references[i].confidence, "unknown");
            EXPECT_EQ(report.references[i].reason, "Unresolved reference");
        }
    }
}

// The reader's matcher is checked against two regular expressions on random text. The short-name
// pattern is tried only when the MS pattern finds nothing in the whole text, which is the rule
// that lets one MS name hide the others. Repeated names count as separate hits here, so dropping a
// second spelling, as the report does, happens after the matcher.
TEST(KmpScan, NameMatchersAgreeWithTheWrittenPatterns) {
    testkit::PcreOracle ms(R"((?i)MS\d{6}\.KSF)");
    testkit::PcreOracle fallback(R"((?i)[A-Za-z0-9_#\-]{1,8}\.KSF)");
    // The pieces join into names and near misses: "MS", "12345", "0" and ".KSF" give the six
    // digits of an MS name, while without the "0" the text matches only the short-name pattern.
    // ".KS" and the byte 0xFF break a name off.
    const std::vector<std::string> pieces = {"MS", "ms", "0", "12345", "123456", ".KSF", ".ksf", ".KS", "a", "_",
                                             "#", "-", "ABCDEFGH", ".", " ", "\xFF"};
    // The fixed seed gives the same 20000 texts on each run, so a failure can be repeated. A count
    // of 0 tests empty text.
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int count = static_cast<int>(random() % 10);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        auto expected = ms.find_all(text);
        if (expected.empty()) expected = fallback.find_all(text);
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (const KsfNameHit& hit : kmp_ksf_names(ByteView(std::string_view(text))))
            found.emplace_back(hit.offset, hit.offset + hit.text.size());
        ASSERT_EQ(found, expected) << "text '" << text << "'";
    }
}

// The 250 strings run from t1000 to t1249, so a cap of 200 ends at t1199. The sample name comes
// after all of them, which shows that the name search does not draw on the capped list. With a
// minimum length of 50 even the 12-character name is too short to be listed as a string, yet it is
// still found as a reference.
TEST(KmpScan, ReadableStringsAreCappedAndNeverChangeTheNames) {
    std::string bytes;
    for (int i = 0; i < 250; ++i) bytes += "t" + std::to_string(1000 + i) + "\0\0\0"s;
    bytes += "MS000007.KSF";
    ParseReport report = scan_bytes(bytes);
    ASSERT_EQ(report.readable_strings.size(), 200u);
    EXPECT_EQ(report.readable_strings.back(), "t1199");
    EXPECT_EQ(raws(report), std::vector<std::string>{"MS000007.KSF"});
    ParseReport long_runs = scan_bytes(bytes, {.min_string_length = 50});
    EXPECT_TRUE(long_runs.readable_strings.empty());
    EXPECT_EQ(raws(long_runs), std::vector<std::string>{"MS000007.KSF"});
}

// Builds a set at SET whose multisample is SET/SET/Piano.KMP, with two samples in the folder Piano
// beside it. The catalog is a snapshot of that folder, so it is made after the files are written.
class KmpScanInASet : public testing::Test {
protected:
    void SetUp() override {
        testkit::SetFolderFixture set;
        set.name = "SET";
        set.pcg_bytes = "KORG";
        testkit::MultisampleFixture piano;
        piano.samples = {{"PIANO_01.KSF", testkit::plain_ksf(8)}, {"PIANO_02.KSF", testkit::plain_ksf(8)}};
        set.multisamples = {piano};
        testkit::build_set_folder(dir.path(), set);
        root = dir / "SET";
        kmp = root / "SET" / "Piano.KMP";
        refresh_catalog();
    }
    // Must be called again after a test adds or renames a file that should be found through the
    // catalog.
    void refresh_catalog() { catalog = FileCatalog::from_donor_record(testkit::donor_record_for(root, "set-1")); }
    // The options point at the fixture's own catalog, so they must not outlive it.
    DonorScanOptions resolving() { return {root, std::string("set-1"), &catalog}; }

    TempDir dir;
    fs::path root;
    fs::path kmp;
    FileCatalog catalog;
};

TEST_F(KmpScanInASet, SamplesInTheSameNameFolderAreSure) {
    ParseReport report = parse_kmp(kmp, resolving());
    ASSERT_EQ(report.references.size(), 2u);
    for (const ReferenceResult& reference : report.references) {
        EXPECT_EQ(reference.resolved_path, (root / "SET" / "Piano" / reference.raw).string());
        EXPECT_EQ(reference.confidence, "high");
        EXPECT_EQ(reference.reason, "Resolved in KMP same-name sample folder");
    }
    // Without a set folder or catalog the same file gives its names but no paths, even though the
    // samples lie right beside it.
    ParseReport unresolved = parse_kmp(kmp);
    for (const ReferenceResult& reference : unresolved.references) EXPECT_FALSE(reference.resolved_path);
}

TEST_F(KmpScanInASet, ASampleFolderInAnotherCaseIsStillTheSameNameFolder) {
    // The catalog is not refreshed, so it still describes the folder under its old spelling. The
    // path expected below has the new one, PIANO.
    fs::rename(root / "SET" / "Piano", root / "SET" / "PIANO");
    ParseReport report = parse_kmp(kmp, resolving());
    ASSERT_EQ(report.references.size(), 2u);
    EXPECT_EQ(report.references[0].resolved_path, (root / "SET" / "PIANO" / "PIANO_01.KSF").string());
    EXPECT_EQ(report.references[0].confidence, "high");
}

TEST_F(KmpScanInASet, RenamedCopiesAndTheCatalogFillTheGaps) {
    fs::rename(root / "SET" / "Piano" / "PIANO_02.KSF", root / "SET" / "Piano" / "PIANO 02.KSF");
    testkit::write_file(root / "Elsewhere" / "EXTRA.KSF", "x");
    // Done after both changes on disk, so that the renamed copy and the file in Elsewhere are in
    // the catalog. GONE.KSF is written nowhere and has to stay unresolved.
    refresh_catalog();
    KmpFixture fixture = testkit::kmp_for_samples({"PIANO_01.KSF", "PIANO_02.KSF", "EXTRA.KSF", "GONE.KSF"});
    testkit::write_file(kmp, testkit::kmp_bytes(fixture));
    // PIANO 02.KSF folds like the referenced PIANO_02.KSF: a copy whose name a tool changed.
    ParseReport report = parse_kmp(kmp, resolving());
    ASSERT_EQ(raws(report), (std::vector<std::string>{"PIANO_01.KSF", "PIANO_02.KSF", "EXTRA.KSF", "GONE.KSF"}));
    EXPECT_EQ(report.references[1].resolved_path, (root / "SET" / "Piano" / "PIANO 02.KSF").string());
    EXPECT_EQ(report.references[1].confidence, "medium");
    EXPECT_EQ(report.references[1].reason, RENAMED_REASON);
    EXPECT_EQ(report.references[2].resolved_path, (root / "Elsewhere" / "EXTRA.KSF").string());
    EXPECT_FALSE(report.references[3].resolved_path);
    EXPECT_EQ(report.references[3].reason, "Referenced file was not found in the index");
    // The references alone, as a completeness check reads them, are the report's.
    const std::string bytes = testkit::kmp_bytes(fixture);
    // The KMP's path is passed along with its bytes because the same-name sample folder is derived
    // from it.
    EXPECT_TRUE(kmp_references(ByteView(std::string_view(bytes)), kmp, resolving()) == report.references);
}

// --- Placeholders ------------------------------------------------------------------------------

KsfFixture silent(std::size_t frames) {
    KsfFixture ksf = testkit::plain_ksf(frames);
    // One zero per frame, so the sample's length is known exactly; the tests for deleted
    // multisamples depend on that count.
    ksf.audio.assign(frames, 0);
    return ksf;
}

// Returns the path it was given, so that a test can write a file and name it in one statement.
fs::path write_bytes(const fs::path& path, const std::string& bytes) {
    testkit::write_file(path, bytes);
    return path;
}

// The marker counts only inside the payload of an RLP1 chunk, in capitals, and with no real sample
// name in another zone. In the seven-byte case the tag is followed by three of the four size
// bytes, so there is no chunk to read. A size of 0 leaves the marker outside the payload, while a
// size of 0xFFFF, or 65535, with 12 bytes present still counts as skipped: the payload is taken as
// far as the file goes.
TEST(KmpPlaceholders, SkippedMarker) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool skipped;
    };
    const std::string marker = "SKIPPEDSAMPL";
    const std::vector<Case> cases = {
        {"a skipped multisample", testkit::kmp_bytes(testkit::kmp_for_samples({"SKIPPEDSAMPL", "SKIPPEDSAMPL"})), true},
        {"a real one", testkit::kmp_bytes(testkit::kmp_for_samples({"MS000001.KSF"})), false},
        {"skipped and real zones", testkit::kmp_bytes(testkit::kmp_for_samples({"SKIPPEDSAMPL", "ms000001.ksf"})), false},
        {"no RLP1", "MULT" + marker, false},
        {"RLP1 in the last seven bytes", "xxxRLP1\x00\x00\x00"s, false},
        {"an empty payload", "RLP1\x00\x00\x00\x00"s + marker, false},
        {"a payload longer than the file", "RLP1\x00\x00\xFF\xFF"s + marker, true},
        {"lower-case marker", "RLP1\x00\x00\x00\x0C"s + "skippedsampl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = write_bytes(dir / "P.KMP", c.bytes);
        EXPECT_EQ(kmp_bytes_are_skipped_placeholder(ByteView(std::string_view(c.bytes))), c.skipped);
        EXPECT_EQ(kmp_is_empty_placeholder(SetRef{}, path), c.skipped);
    }
    // A file that cannot be read is not a placeholder, so a missing multisample is never reported
    // as an empty one.
    EXPECT_FALSE(kmp_is_deleted_placeholder(SetRef{}, dir / "none.KMP"));
    EXPECT_FALSE(kmp_is_empty_placeholder(SetRef{}, dir / "none.KMP"));
}

// A deleted multisample needs a name starting with the marker and samples that are present, short
// and silent. The limit includes 4800 frames: a sample of that length passes, and one of 4801
// fails the multisample although the other has just 480.
TEST(KmpPlaceholders, DeletedMultisamples) {
    struct Case {
        const char* name;
        std::string multisample_name;
        std::vector<std::pair<std::string, KsfFixture>> samples;
        bool with_folder;
        bool deleted;
    };
    // One value of 1 among 480 zeros, the smallest sound there can be, is enough to make the
    // multisample a real one.
    KsfFixture loud = silent(480);
    loud.audio[100] = 1;
    const std::vector<Case> cases = {
        {"two short silent samples", "(deleted) 12", {{"A.KSF", silent(480)}, {"B.KSF", silent(480)}}, true, true},
        {"exactly 4800 frames", "(deleted) 12", {{"A.KSF", silent(4800)}}, true, true},
        {"one frame too many", "(deleted) 12", {{"A.KSF", silent(480)}, {"B.KSF", silent(4801)}}, true, false},
        {"one sample value not zero", "(deleted) 12", {{"A.KSF", loud}}, true, false},
        {"the sample folder is missing", "(deleted) 12", {{"A.KSF", silent(480)}}, false, false},
        {"the name only ends in the marker", "Piano (deleted)", {{"A.KSF", silent(480)}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> names;
        for (const auto& [name, ksf] : c.samples) names.push_back(name);
        KmpFixture fixture = testkit::kmp_for_samples(names, 12, c.multisample_name);
        // The short name is set to match, so the result does not hang on which of the two names is
        // read.
        fixture.short_name = c.multisample_name;
        fs::path kmp = write_bytes(dir / "Gone.KMP", testkit::kmp_bytes(fixture));
        // The samples go in a folder named like the KMP without its extension. Where that folder
        // is left out the answer is false, because silence has to be seen in the samples and not
        // assumed.
        if (c.with_folder)
            for (const auto& [name, ksf] : c.samples) write_bytes(dir / "Gone" / name, testkit::ksf_bytes(ksf));
        EXPECT_EQ(kmp_is_deleted_placeholder(SetRef{}, kmp), c.deleted);
        EXPECT_EQ(kmp_is_empty_placeholder(SetRef{}, kmp), c.deleted);
        EXPECT_FALSE(kmp_bytes_are_skipped_placeholder(ByteView(std::string_view(testkit::kmp_bytes(fixture)))));
    }
}

// A.KSF is short and silent and the name has the marker, so the skipped zone alone makes the
// answer false. The skipped test does not help either, as it wants no real name beside the marker.
TEST(KmpPlaceholders, AZoneWithoutASampleIsNotDeleted) {
    TempDir dir;
    KmpFixture fixture = testkit::kmp_for_samples({"A.KSF", "SKIPPEDSAMPL"}, 3, "(deleted) 3");
    fs::path kmp = write_bytes(dir / "Gone.KMP", testkit::kmp_bytes(fixture));
    write_bytes(dir / "Gone" / "A.KSF", testkit::ksf_bytes(silent(10)));
    EXPECT_FALSE(kmp_is_deleted_placeholder(SetRef{}, kmp));
    // A skipped multisample is empty through the skipped test, whatever its name says.
    KmpFixture both = testkit::kmp_for_samples({"SKIPPEDSAMPL"}, 4, "(deleted) 4");
    fs::path two = write_bytes(dir / "Both.KMP", testkit::kmp_bytes(both));
    EXPECT_TRUE(kmp_is_empty_placeholder(SetRef{}, two));
    EXPECT_FALSE(kmp_is_deleted_placeholder(SetRef{}, two));
}

// The deleted test finds a placeholder's sample folder and samples as the keyboard's case-blind
// media would, listing the set's own folders from their descriptors beneath the set's held folder:
// a sample folder, or a sample, that is a link to a folder outside the set is never opened or
// listed through the link.
TEST(KmpPlaceholders, TheSampleFolderIsListedBeneathTheSetsFolderNeverThroughALink) {
    enum class Layout { OtherCase, FolderLink, SampleLink };
    struct Case {
        const char* name;
        Layout layout;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"the folder and sample named in another case", Layout::OtherCase, true},
        {"the sample folder a link to a folder outside", Layout::FolderLink, false},
        {"the sample a link to one outside", Layout::SampleLink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Resolves links in the temporary folder's own path first, leaving the links made by the
        // case as the ones under test.
        const fs::path base = fs::canonical(dir.path());
        const fs::path set = base / "LIVE";
        const fs::path outside = base / "outside";
        write_bytes(outside / "A.KSF", testkit::ksf_bytes(silent(480)));
        KmpFixture fixture = testkit::kmp_for_samples({"A.KSF"}, 12, "(deleted) 12");
        fixture.short_name = "(deleted) 12";
        const fs::path kmp = write_bytes(set / "Gone.KMP", testkit::kmp_bytes(fixture));
        switch (c.layout) {
            // The KMP is Gone.KMP and names A.KSF, so both the folder and the sample differ from
            // it in case.
            case Layout::OtherCase: write_bytes(set / "gone" / "a.ksf", testkit::ksf_bytes(silent(480))); break;
            case Layout::FolderLink: fs::create_directory_symlink(outside, set / "Gone"); break;
            case Layout::SampleLink:
                fs::create_directories(set / "Gone");
                fs::create_symlink(outside / "A.KSF", set / "Gone" / "A.KSF");
                break;
        }
        // Has to stay alive through the check below, which reaches the set by its id "set-1".
        const SetFolderScope scope({SetFolderScope::Root{set, std::nullopt, false, "set-1"}});
        // Non-blocking, so that reading with no event waiting fails at once instead of hanging the
        // test.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch starts after the outside sample was written, or that write would be counted as
        // an open. It covers the folder itself and the files directly in it, so listing the folder
        // and reading A.KSF would both show.
        ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);
        EXPECT_EQ(kmp_is_deleted_placeholder(SetRef{"set-1", set}, kmp), c.deleted);
        char events[4096];
        // A negative result means no event was queued. The answer false alone would not prove
        // this, since a check could open the sample through the link and then reject it.
        EXPECT_LT(::read(watch, events, sizeof events), 0) << "the folder outside was opened";
        ::close(watch);
    }
}

// Given its set, the deleted test reads the placeholder and lists its sample folder beneath the
// folder held for the set's id: the set's folder renamed away and another put at its name, whose
// placeholder plays a loud sample, lends nothing, and the folder held is read at its new name too;
// by the path alone the folder at the name answers.
TEST(KmpPlaceholders, GivenItsSetTheDeletedTestReadsBeneathTheFolderHeldForIt) {
    TempDir dir;
    const fs::path base = fs::canonical(dir.path());
    const fs::path live = base / "LIVE";
    KmpFixture fixture = testkit::kmp_for_samples({"A.KSF"}, 12, "(deleted) 12");
    fixture.short_name = "(deleted) 12";
    write_bytes(live / "Gone.KMP", testkit::kmp_bytes(fixture));
    write_bytes(live / "Gone" / "A.KSF", testkit::ksf_bytes(silent(480)));
    struct stat folder {};
    ASSERT_EQ(::stat(live.c_str(), &folder), 0);
    // The identity and the scope are taken before the rename. Made afterwards, they would describe
    // the folder that replaced the set's.
    const SetFolderScope scope(std::vector<SetFolderScope::Root>{
        {live, SetFolderScope::Identity{folder.st_dev, folder.st_ino}, false, "set-live"}});
    fs::rename(live, base / "LIVE moved");
    KsfFixture loud = silent(480);
    // The replacement has the same placeholder but a sample that is not silent, so the two folders
    // give opposite answers and a true below can come only from the folder held.
    loud.audio[100] = 1;
    write_bytes(live / "Gone.KMP", testkit::kmp_bytes(fixture));
    write_bytes(live / "Gone" / "A.KSF", testkit::ksf_bytes(loud));
    const SetRef set{"set-live", live};
    // The same file is named by its whole path and by its name below the set's folder; both have
    // to reach the folder held.
    for (const fs::path& kmp : {live / "Gone.KMP", fs::path("Gone.KMP")}) {
        SCOPED_TRACE(kmp.string());
        EXPECT_TRUE(kmp_is_deleted_placeholder(set, kmp));
        EXPECT_TRUE(kmp_is_empty_placeholder(set, kmp));
    }
    // At its new name the folder held is the set's folder, told by its identity on the way.
    EXPECT_TRUE(kmp_is_deleted_placeholder(set, live / ".." / "LIVE moved" / "Gone.KMP"));
    // Outside its set's folder no file of the set is read.
    write_bytes(base / "Other" / "Gone.KMP", testkit::kmp_bytes(fixture));
    // The sample is silent, so this copy would count as deleted if it were read. The false below
    // therefore shows that it was refused for being outside the set.
    write_bytes(base / "Other" / "Gone" / "A.KSF", testkit::ksf_bytes(silent(480)));
    EXPECT_FALSE(kmp_is_deleted_placeholder(set, base / "Other" / "Gone.KMP"));
    // Named by itself by a path spelt another way, the file is the one that path leads to now.
    EXPECT_FALSE(kmp_is_deleted_placeholder(SetRef{}, base / "LIVE moved" / ".." / "LIVE" / "Gone.KMP"));
}

}  // namespace
}  // namespace quorvex
