/*
 * Checks how parse_ksc finds file names in a script's bytes and, when given a catalog, links them
 * to files of a set. The KscScan tests write a small script into a temporary folder and compare
 * the names, offsets and warnings of the report, with no catalog in play. The KscScanInASet tests
 * build a set, copy it under changed file names and index the copy, then rewrite SET.KSC inside it
 * before each scan. The catalog is built from a record of that copy, so the test that adds a file
 * builds it again before scanning.
 */
#include "parsers/ksc_input.hpp"

#include <gtest/gtest.h>

#include "parsers/file_catalog.hpp"
#include "parsers/rename_copying.hpp"
#include "support/fixtures/byte_text.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testkit::TempDir;

fs::path write(const TempDir& dir, const std::string& name, const std::string& bytes) {
    fs::path path = dir / name;
    testkit::write_file(path, bytes);
    return path;
}

// Keeps the report's order and the script's own spelling, so comparing the result checks order,
// case and slashes as well as which names were found.
std::vector<std::string> raw_references(const ParseReport& report) {
    std::vector<std::string> out;
    for (const ReferenceResult& reference : report.references) out.push_back(reference.raw);
    return out;
}

// The shape the UserBank test turns on: a uuid, DS with three numbers, MS with one number, then
// the extension.
constexpr const char* INTERNAL = "0123abcd-4567-89ef-abcd-0123456789ab.DS1.2.3.MS4.KSF";

TEST(KscScan, UnreadableFileGivesOneWarning) {
    TempDir dir;
    // The doubled slash and the dot segment are there to be tidied away: the report must name
    // Sets/missing.KSC. A failed read throws nothing here; it leaves one warning and an otherwise
    // empty report.
    ParseReport report = parse_ksc(dir / "Sets//./missing.KSC");
    EXPECT_EQ(report.parser, "ksc");
    EXPECT_EQ(report.file_path, (dir / "Sets/missing.KSC").string());
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.warnings[0].rfind("Could not read KSC file: [Errno 2]", 0), 0u) << report.warnings[0];
    EXPECT_TRUE(report.references.empty());
    EXPECT_TRUE(report.readable_strings.empty());
    EXPECT_TRUE(report.metadata.empty());
}

TEST(KscScan, ListsEachNameOnceInScanOrder) {
    TempDir dir;
    // Seven lines give four names. samples/piano.ksf repeats Samples\PIANO.KSF once case and slash
    // direction are ignored, so the first spelling stays, and neither the header nor Set.PCG
    // counts as a reference.
    std::string script = testkit::ksc_text({"#KORG Script Version 1.0", "Samples\\PIANO.KSF", "Other.KsF",
                                            "samples/piano.ksf", "Set.PCG", "Drums.KMP", "Next.KSC"});
    ParseReport report = parse_ksc(write(dir, "SET.KSC", script));
    EXPECT_TRUE(report.warnings.empty());
    ASSERT_EQ(raw_references(report), (std::vector<std::string>{"Samples\\PIANO.KSF", "Other.KsF", "Drums.KMP", "Next.KSC"}));
    const ReferenceResult& first = report.references[0];
    EXPECT_EQ(first.normalized, "Samples/PIANO.KSF");
    EXPECT_EQ(first.extension, ".ksf");
    // The offset counts bytes from the start of the file, not from the start of the line or of the
    // readable run.
    EXPECT_EQ(first.offset, static_cast<std::int64_t>(script.find("Samples")));
    EXPECT_EQ(first.encoding, "ascii");
    EXPECT_EQ(report.references[1].extension, ".ksf");
    for (const ReferenceResult& reference : report.references) {
        EXPECT_FALSE(reference.resolved_path);
        EXPECT_EQ(reference.confidence, "unknown");
        EXPECT_EQ(reference.reason, "Unresolved reference");
    }
}

TEST(KscScan, ReadableStringsAreCappedButNamesComeFromEveryRun) {
    TempDir dir;
    std::string data;
    // Three NULs between runs keep UTF-16 runs from forming across them.
    for (int i = 0; i < 249; ++i) data += "t" + std::to_string(1000 + i) + "\0\0\0"s;
    // This is run 250, past the cap of 200 readable strings (t1000 to t1199), so finding it proves
    // that names are not taken from the capped list.
    data += "Last.KMP\n";
    ParseReport report = parse_ksc(write(dir, "MANY.KSC", data));
    ASSERT_EQ(report.readable_strings.size(), 200u);
    EXPECT_EQ(report.readable_strings[0], "t1000");
    EXPECT_EQ(report.readable_strings[199], "t1199");
    EXPECT_EQ(raw_references(report), std::vector<std::string>{"Last.KMP"});

    // The minimum length governs names too: a.KMP has 5 characters and falls below 8, while
    // longer.KMP has 10.
    ParseReport short_runs = parse_ksc(write(dir, "SHORT.KSC", "a.KMP\nlonger.KMP\n"), {.min_string_length = 8});
    EXPECT_EQ(raw_references(short_runs), std::vector<std::string>{"longer.KMP"});
}

TEST(KscScan, DoubledUtf16NamesGiveTwoResults) {
    TempDir dir;
    ParseReport report = parse_ksc(write(dir, "U.KSC", "\0\0\0"s + testkit::utf16le(u"ffoo.KSF") + "\0\0\0"s));
    EXPECT_EQ(raw_references(report), (std::vector<std::string>{"ffoo.KSF", "foo.KSF"}));
    EXPECT_EQ(report.references[0].encoding, "utf-16-le");
    // The second result starts one UTF-16 unit, two bytes, after the first, so the same stored
    // text is reported twice, once without its leading f.
    EXPECT_EQ(report.references[1].offset, report.references[0].offset + 2);
}

TEST(KscScan, UserBankScriptsKeepTheirInternalNamesOut) {
    TempDir dir;
    // Only the bare internal name is left out, and only because the script is called UserBank.KSC.
    // With a folder in front it stays, and the same bytes under Other.KSC list all three names.
    std::string script = testkit::ksc_text({"#KORG Script Version 1.0", INTERNAL, "Folder/"s + INTERNAL, "Plain.KSF"});
    EXPECT_EQ(raw_references(parse_ksc(write(dir, "UserBank.KSC", script))),
              (std::vector<std::string>{"Folder/"s + INTERNAL, "Plain.KSF"}));
    EXPECT_EQ(raw_references(parse_ksc(write(dir, "Other.KSC", script))),
              (std::vector<std::string>{INTERNAL, "Folder/"s + INTERNAL, "Plain.KSF"}));
    // Letter case is ignored and the numbers may have several digits, but the count of numbers is
    // fixed (DS1.2 is one short) and nothing may stand before the uuid.
    EXPECT_TRUE(is_userbank_internal_ksf("0123ABCD-4567-89ef-abcd-0123456789ab.ds10.2.3.ms44.ksf"));
    EXPECT_FALSE(is_userbank_internal_ksf("0123abcd-4567-89ef-abcd-0123456789ab.DS1.2.MS4.KSF"));
    EXPECT_FALSE(is_userbank_internal_ksf("x0123abcd-4567-89ef-abcd-0123456789ab.DS1.2.3.MS4.KSF"));
}

// Holds a set whose files were renamed by copying, as the apostrophe in Rock'n.KSF becomes an
// underscore in Rock_n.KSF. Scripts can then name files by spellings that no longer exist on disk.
class KscScanInASet : public testing::Test {
protected:
    void SetUp() override {
        testkit::SetFolderFixture original;
        original.name = "SET";
        original.pcg_bytes = "KORG";
        testkit::MultisampleFixture piano;
        piano.samples = {{"Pad's.KSF", testkit::plain_ksf(8)}, {"Rock'n.KSF", testkit::plain_ksf(8)}};
        original.multisamples = {piano};
        original.ksc_lines = std::vector<std::string>{"#KORG Script Version 1.0", "Piano.KMP"};
        testkit::build_set_folder(dir / "orig", original);
        root = dir / "copy" / "SET";
        testkit::copy_renamed(dir / "orig" / "SET", root);
        // The record must be taken from the copy, after the renaming, or the catalog would hold
        // the old names and no rename match would be needed.
        donor = testkit::donor_record_for(root, "set-1");
        catalog = FileCatalog::from_donor_record(donor);
    }
    ParseReport scan(const std::vector<std::string>& lines, DonorScanOptions options) {
        testkit::write_file(root / "SET.KSC", testkit::ksc_text(lines));
        return parse_ksc(root / "SET.KSC", options);
    }
    // Hands out the address of the fixture's catalog, so a catalog assigned later in a test is the
    // one the next scan uses.
    DonorScanOptions resolving() { return {root, std::string("set-1"), &catalog}; }

    TempDir dir;
    fs::path root;
    DonorRecord donor;
    FileCatalog catalog;
};

TEST_F(KscScanInASet, ResolvesThroughTheCatalog) {
    // One name for each outcome: an exact match, a match through the renamed copy, and a name with
    // no file behind it.
    ParseReport report = scan({"#KORG Script Version 1.0", "SET/Piano.KMP", "SET/Piano/Rock'n.KSF", "Nowhere.KSF"},
                              resolving());
    ASSERT_EQ(report.references.size(), 3u);
    EXPECT_EQ(report.references[0].resolved_path, (root / "SET" / "Piano.KMP").string());
    EXPECT_EQ(report.references[0].confidence, "high");
    EXPECT_EQ(report.references[1].resolved_path, (root / "SET" / "Piano" / "Rock_n.KSF").string());
    EXPECT_EQ(report.references[1].reason, RENAMED_REASON);
    EXPECT_FALSE(report.references[2].resolved_path);
    EXPECT_EQ(report.references[2].reason, "Referenced file was not found in the index");
}

TEST_F(KscScanInASet, NothingIsResolvedWithoutAllThreeOfCatalogRootAndId) {
    const std::vector<std::string> lines{"#KORG Script Version 1.0", "SET/Piano.KMP"};
    // The first options lack all three parts, the others exactly one each: an empty root, an empty
    // id, a null catalog. The script names a file that does exist, so only the options can keep it
    // unresolved.
    for (DonorScanOptions options : {DonorScanOptions{}, DonorScanOptions{fs::path(), std::string("set-1"), &catalog},
                                     DonorScanOptions{root, std::string(), &catalog},
                                     DonorScanOptions{root, std::string("set-1"), nullptr}}) {
        ParseReport report = scan(lines, options);
        ASSERT_EQ(report.references.size(), 1u);
        EXPECT_FALSE(report.references[0].resolved_path);
        EXPECT_EQ(report.references[0].confidence, "unknown");
        EXPECT_EQ(report.references[0].reason, "Unresolved reference");
    }
}

TEST_F(KscScanInASet, RenameMatchesThatAreNotOneToOneAreTakenBack) {
    // The renamed match reaches the very file another reference names exactly.
    ParseReport claimed = scan({"#KORG Script Version 1.0", "SET/Piano/Rock'n.KSF", "SET/Piano/Rock_n.KSF"}, resolving());
    ASSERT_EQ(claimed.references.size(), 2u);
    EXPECT_FALSE(claimed.references[0].resolved_path);
    EXPECT_EQ(claimed.references[0].reason, RENAME_REFUSED_REASON);
    EXPECT_EQ(claimed.references[1].resolved_path, (root / "SET" / "Piano" / "Rock_n.KSF").string());

    // Two names that fold alike, both found through renamed copies.
    testkit::write_file(root / "SET" / "Other" / "Pad_s.KSF", "x");
    catalog = FileCatalog::from_donor_record(testkit::donor_record_for(root, "set-1"));
    // The two names would lead to different files, Piano/Pad_s.KSF and Other/Pad_s.KSF, yet both
    // are refused: neither is preferred over the other.
    ParseReport twice = scan({"#KORG Script Version 1.0", "SET/Piano/Pad's.KSF", "SET/Other/Pad's.KSF"}, resolving());
    ASSERT_EQ(twice.references.size(), 2u);
    for (const ReferenceResult& reference : twice.references) {
        EXPECT_FALSE(reference.resolved_path) << reference.raw;
        EXPECT_EQ(reference.reason, RENAME_REFUSED_REASON);
    }
}

}  // namespace
}  // namespace quorvex
