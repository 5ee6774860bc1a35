#include <algorithm>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/sets/donor_renames.hpp"
#include "parsers/rename_copying.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::MultisampleFixture;
using testkit::plain_ksf;

// A set saved with names holding apostrophes, then copied by a tool that made them "_".
class CopiedSet : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::SetFolderFixture original;
        original.pcg_bytes = "KORG";
        MultisampleFixture kit;
        kit.kmp_name = "Rock'n Kit.KMP";
        kit.samples = {{"Kick's.KSF", plain_ksf(8)}, {"Snare.KSF", plain_ksf(8)}};
        MultisampleFixture pad;
        pad.kmp_name = "Pad's.KMP";
        pad.samples = {{"Pad's.KSF", plain_ksf(8)}};
        original.multisamples = {kit, pad};
        original.ksc_lines = std::vector<std::string>{"#KORG Script Version 1.0", "Rock'n Kit.KMP", "Pad's.KMP",
                                                      "Rock'n Kit\\Kick's.KSF", "rock'n kit/snare.ksf"};
        testkit::build_set_folder(dir / "orig", original);
        root = dir / "copy" / "SET";
        testkit::copy_renamed(dir / "orig" / "SET", root, [](const std::string& name) {
            std::string out = name;
            std::replace(out.begin(), out.end(), '\'', '_');
            return out;
        });
        // This copy left the .KMP of the pad alone and renamed only its folder.
        fs::rename(root / "SET" / "Pad_s.KMP", root / "SET" / "Pad's.KMP");
        testkit::add_os_clutter(root);
    }

    DonorRecord donor() const { return testkit::donor_record_for(root, "set-1"); }

    testkit::TempDir dir;
    fs::path root;
};

TEST_F(CopiedSet, FindsRenamedScriptReferencesAndFolders) {
    DonorRenames renames = DonorRenames::of(donor());
    fs::path kmp = root / "SET" / "Rock_n Kit.KMP";
    // The script names the .KMP under its old name.
    EXPECT_EQ(renames.ship_name(kmp), "Rock'n Kit.KMP");
    EXPECT_EQ(renames.ship_name(fs::path(lower_unicode(kmp.string()))), "Rock'n Kit.KMP");
    EXPECT_EQ(renames.ksc_found.at({lower_unicode((root / "SET.KSC").string()), "Rock'n Kit.KMP"}), kmp);
    // Its folder bears its present stem: the output uses the referenced stem, with no pair of its own.
    EXPECT_EQ(renames.ship_folder(root / "SET" / "Rock_n Kit"), "Rock'n Kit");
    // Pad's.KMP kept its name; its folder was found under a changed name.
    EXPECT_EQ(renames.ship_folder(root / "SET" / "Pad_s"), "Pad's");
    EXPECT_EQ(renames.ship_folder(root / "SET"), "SET");
    EXPECT_EQ(renames.renamed, (std::vector<RenamedPair>{{"Rock'n Kit.KMP", "Rock_n Kit.KMP"}, {"Pad's", "Pad_s"}}));
    // A script line that differs from a set file only in case is exact.
    EXPECT_EQ(renames.ship_name(root / "SET" / "Rock_n Kit" / "Snare.KSF"), "Snare.KSF");
    // The script's own line for the kick points into a folder that was renamed; the .KMP's zones
    // find the file once the folder is asked about.
    EXPECT_EQ(renames.ship_name(root / "SET" / "Rock_n Kit" / "Kick_s.KSF"), "Kick's.KSF");
    EXPECT_EQ(renames.renamed.back(), (RenamedPair{"Kick's.KSF", "Kick_s.KSF"}));
    EXPECT_TRUE(renames.ambiguous.empty());
}

TEST_F(CopiedSet, MultisampleZonesAreMatchedOnDemandOncePerFolder) {
    DonorRenames renames = DonorRenames::of(donor());
    fs::path pad_sample = root / "SET" / "Pad_s" / "Pad_s.KSF";
    std::size_t before = renames.renamed.size();
    // Asking about a .KMP reads no folder.
    renames.ship_name(root / "SET" / "Pad's.KMP");
    EXPECT_EQ(renames.renamed.size(), before);
    EXPECT_EQ(renames.ship_name(pad_sample), "Pad's.KSF");
    EXPECT_EQ(renames.renamed.back(), (RenamedPair{"Pad's.KSF", "Pad_s.KSF"}));
    // The folder is read once: a new file that would now be ambiguous changes nothing.
    testkit::write_file(root / "SET" / "Pad_s" / "Pad-s.KSF", "x");
    std::size_t after = renames.renamed.size();
    EXPECT_EQ(renames.ship_name(pad_sample), "Pad's.KSF");
    EXPECT_EQ(renames.renamed.size(), after);
    EXPECT_TRUE(renames.ambiguous.empty());

    // A fresh record sees both copies and names neither.
    DonorRenames fresh = DonorRenames::of(donor());
    EXPECT_EQ(fresh.ship_name(pad_sample), "Pad_s.KSF");
    ASSERT_EQ(fresh.ambiguous.size(), 1u);
    EXPECT_EQ(fresh.ambiguous[0], (AmbiguousName{"Pad's.KSF", {"Pad-s.KSF", "Pad_s.KSF"}}));
    EXPECT_EQ(fresh.folder_ambiguous.at(lower_unicode((root / "SET" / "Pad_s").string())).size(), 1u);
}

TEST_F(CopiedSet, UserBankScriptsAreNotRead) {
    DonorRecord record = donor();
    testkit::write_file(root / "SET_UserBank.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "Rock'n Kit.KMP"}));
    testkit::write_file(root / "LINKS.KSC", testkit::ksc_text({"#>uuid:abc.1.2.X", "#>>uuid:abc.MS1.1.0.X"}));
    record.ksc_files.clear();
    record.ksc_files.push_back(testkit::file_record_for(root, root / "SET_UserBank.KSC", "set-1"));
    record.ksc_files.push_back(testkit::file_record_for(root, root / "LINKS.KSC", "set-1"));
    DonorRenames renames = DonorRenames::of(record);
    EXPECT_EQ(renames.ship_name(root / "SET" / "Rock_n Kit.KMP"), "Rock_n Kit.KMP");
    EXPECT_TRUE(renames.ksc_found.empty());
}

TEST_F(CopiedSet, PerSetCacheRebuildsWhenAScriptChanges) {
    DonorRecord record = donor();
    std::uint64_t builds = donor_renames_builds();
    auto first = donor_renames(record);
    auto second = donor_renames(record);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(donor_renames_builds(), builds + 1);

    // A change of case in a record's path does not rebuild it.
    DonorRecord cased = record;
    cased.kmp_files.edit()[0].path = lower_unicode(cased.kmp_files[0].path);
    EXPECT_EQ(donor_renames(cased).get(), first.get());

    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "SET.KSC").c_str(), later, 0), 0);
    auto third = donor_renames(record);
    EXPECT_NE(third.get(), first.get());
    EXPECT_EQ(donor_renames_builds(), builds + 2);

    // Sets without an id share the slot of their root path.
    DonorRecord no_id = record;
    no_id.id.clear();
    auto by_root = donor_renames(no_id);
    EXPECT_EQ(donor_renames(no_id).get(), by_root.get());
}

// The kept record is handed out only while the folders it listed hold what they held: a sample put
// beside the pad's since makes its name ambiguous, as a fresh record tells it.
TEST_F(CopiedSet, PerSetCacheRebuildsWhenAFolderItListedChanges) {
    const DonorRecord record = donor();
    const fs::path pad_sample = root / "SET" / "Pad_s" / "Pad_s.KSF";
    auto first = donor_renames(record);
    EXPECT_EQ(first->ship_name(pad_sample), "Pad's.KSF");
    EXPECT_EQ(donor_renames(record).get(), first.get());

    testkit::write_file(root / "SET" / "Pad_s" / "Pad-s.KSF", "x");
    auto again = donor_renames(record);
    EXPECT_NE(again.get(), first.get());
    EXPECT_EQ(again->ship_name(pad_sample), "Pad_s.KSF");
    ASSERT_EQ(again->ambiguous.size(), 1u);
    EXPECT_EQ(again->ambiguous[0], (AmbiguousName{"Pad's.KSF", {"Pad-s.KSF", "Pad_s.KSF"}}));
}

TEST(RenameNotes, RenamedFiles) {
    EXPECT_EQ(renamed_note({}, "your new set"), "");
    EXPECT_EQ(renamed_note({{"Rock'n Kit.KSF", "Rock_n Kit.KSF"}, {"Rock'n Kit.KSF", "Rock_n Kit.KSF"}}, "your new set"),
              "1 file had been renamed when it was copied: the set names Rock'n Kit.KSF, the folder holds Rock_n Kit.KSF. "
              "It was used and keeps its original name in your new set.");
    EXPECT_EQ(renamed_note({{"Pad's.KSF", "Pad_s.KSF"}, {"Kit's.KMP", "Kit_s.KMP"}}, "your set LIVE"),
              "2 files had been renamed when they were copied: the set names Pad's.KSF, the folder holds Pad_s.KSF; "
              "the set names Kit's.KMP, the folder holds Kit_s.KMP. They were used and keep their original names in "
              "your set LIVE.");
    std::vector<RenamedPair> seven;
    for (int i = 1; i <= 7; ++i) seven.emplace_back("A" + std::to_string(i), "B" + std::to_string(i));
    std::vector<RenamedPair> four(seven.begin(), seven.begin() + 4);
    std::vector<RenamedPair> five(seven.begin(), seven.begin() + 5);
    EXPECT_EQ(renamed_note(four, "your new set").find("; and "), std::string::npos);
    std::string five_note = renamed_note(five, "your new set");
    EXPECT_NE(five_note.find("the folder holds B4; and 1 more. They were used"), std::string::npos) << five_note;
    std::string seven_note = renamed_note(seven, "your new set");
    EXPECT_EQ(seven_note.rfind("7 files had been renamed when they were copied: ", 0), 0u);
    EXPECT_NE(seven_note.find("; and 3 more."), std::string::npos);
    EXPECT_EQ(seven_note.find("A5"), std::string::npos);
}

TEST(RenameNotes, AmbiguousNames) {
    EXPECT_EQ(ambiguous_note({}), "");
    EXPECT_EQ(ambiguous_note({{"Pad.KSF", {"Pad_.KSF", "Pad-.KSF"}}}),
              "The set names Pad.KSF; two files could be it (Pad_.KSF, Pad-.KSF), so neither was used. "
              "Rename the right one and add the set again.");
    EXPECT_EQ(ambiguous_note({{"Pad.KSF", {"Pad_.KSF", "Pad-.KSF", "Pad .KSF"}}}),
              "The set names Pad.KSF; 3 files could be it (Pad_.KSF, Pad-.KSF, Pad .KSF), so none was used. "
              "Rename the right one and add the set again.");
    EXPECT_EQ(ambiguous_note({{"A", {"a1", "a2"}}, {"B", {"b1", "b2"}}, {"A", {"a1", "a2"}}}),
              "The set names A; two files could be it (a1, a2), so neither was used. "
              "The set names B; two files could be it (b1, b2), so neither was used. "
              "Rename the right one and add the set again.");
    std::vector<AmbiguousName> six;
    for (int i = 1; i <= 6; ++i) six.push_back({"N" + std::to_string(i), {"x", "y"}});
    std::string note = ambiguous_note(six);
    EXPECT_NE(note.find("N4"), std::string::npos);
    EXPECT_EQ(note.find("N5"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
