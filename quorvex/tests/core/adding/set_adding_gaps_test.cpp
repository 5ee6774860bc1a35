/*
 * Checks what library_gaps() reports as lacking from a sample library, and how summary() words it.
 * A script (.KSC) lists multisamples and samples, a multisample (.KMP) names the samples it plays,
 * and a small .KSF may be only a link to another by name. Most tests write such files to a
 * temporary folder with the helpers below, enter their paths in a DonorRecord and compare the
 * result with a LibraryGaps. Its three values are the number of multisamples listed, the missing
 * multisamples and the missing samples, in this order.
 */
#include <gtest/gtest.h>

#include "core/adding/set_adding.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::KsfFixture;
using testkit::KsfFixtureLayout;
using testkit::TempDir;
using testkit::write_file;

using Names = std::vector<std::string>;

// The multisample asks for its samples by name only, so a test decides what is missing by which of
// these files it also writes.
std::string kmp_playing(const Names& samples) { return testkit::kmp_bytes(testkit::kmp_for_samples(samples)); }
std::string sample_bytes() { return testkit::ksf_bytes(testkit::plain_ksf(8)); }

// A .KSF that stands for another sample file, with NUL padding so its link ends there.
std::string link_bytes(const std::string& target) {
    KsfFixture link;
    link.layout = KsfFixtureLayout::Alias;
    link.alias_target = target;
    link.pad = '\0';
    return testkit::ksf_bytes(link);
}

// Sets nothing but the path and does not look at the disk, so a test can also record a file that
// is not there.
FileRecord record_of(const fs::path& path) {
    FileRecord record;
    record.path = path.string();
    return record;
}

// The summary names at most two files of each sort and puts " ..." after them if there are more.
// "Multisamples" goes with the total and stays plural, while "sample file" follows its own count.
// The object is true exactly when the summary has text, so a total without missing names is false.
TEST(LibraryGaps, SummaryAndTruth) {
    struct Case {
        const char* name;
        LibraryGaps gaps;
        std::string summary;
    };
    const Case cases[] = {
        {"nothing missing", {}, ""},
        {"a count alone is nothing missing", {12, {}, {}}, ""},
        {"both parts", {40, {"A.KMP", "B.KMP", "C.KMP"}, {"X.KSF"}},
         "3 of its 40 Multisamples (A.KMP, B.KMP ...) and 1 sample file (X.KSF)"},
        {"one multisample stays plural", {12, {"A.KMP"}, {}}, "1 of its 12 Multisamples (A.KMP)"},
        {"two multisamples", {3, {"A.KMP", "B.KMP"}, {}}, "2 of its 3 Multisamples (A.KMP, B.KMP)"},
        {"samples only", {0, {}, {"X.KSF"}}, "1 sample file (X.KSF)"},
        {"two samples", {0, {}, {"X.KSF", "Y.KSF"}}, "2 sample files (X.KSF, Y.KSF)"},
        {"three samples", {0, {}, {"X.KSF", "Y.KSF", "Z.KSF"}}, "3 sample files (X.KSF, Y.KSF ...)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.gaps.summary(), c.summary);
        EXPECT_EQ(static_cast<bool>(c.gaps), !c.summary.empty());
    }
}

TEST(LibraryGaps, ASetWithoutScriptsOrLinksLacksNothing) {
    TempDir temp;
    testkit::SetFolder set = testkit::piano_set_folder(temp.path(), "GRAND", "pcg");
    EXPECT_EQ(library_gaps(DonorRecord{}), LibraryGaps{});
    // The total counts the multisamples listed, whether or not one is missing, so a complete set
    // gives 1 and not 0.
    EXPECT_EQ(library_gaps(testkit::donor_record_for(set.root, "grand")), (LibraryGaps{1, {}, {}}));
}

// One library that breaks most promises a library can break, scanned once.
TEST(LibraryGaps, FindsWhatTheOwnScriptsMultisamplesAndLinksLack) {
    TempDir temp;
    const fs::path root = temp / "LIB";
    // LIB.KSC looks in LIB/, Str.Pro.KSC in Str.Pro/ (only the last extension goes).
    write_file(root / "LIB.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "Strings.KMP", "Gone.KMP", "Junk.KMP",
                                                   "X.KSF", "strings.kmp", "Direct.KSF", "../Outside.KMP"}));
    // The empty name asks for no file. Of the other three only S1.KSF is written, so S2.KSF and
    // S3.KSF are missing.
    write_file(root / "LIB" / "Strings.KMP", kmp_playing({"S1.KSF", "S2.KSF", "", "S3.KSF"}));
    write_file(root / "LIB" / "Strings" / "S1.KSF", sample_bytes());
    // The file is there, so it counts as present. Its contents name no samples, and being
    // unreadable does not make it a gap.
    write_file(root / "LIB" / "Junk.KMP", "not a multisample");
    write_file(root / "LIB" / "DIRECT.KSF", sample_bytes());  // found as the keyboard finds it, in any case
    write_file(temp / "Outside.KMP", kmp_playing({"FAR.KSF"}));  // never looked at
    // Hidden.KMP does not exist, yet it is neither counted nor reported, because a UserBank script
    // is not taken as one of the library's own.
    write_file(root / "LIB_UserBank.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "Hidden.KMP"}));
    write_file(root / "Str.Pro.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "GONE.KMP", "S2.KSF", "s3.ksf",
                                                       "Pro.KMP"}));
    write_file(root / "Str.Pro" / "Pro.KMP", kmp_playing({"P.KSF"}));
    write_file(root / "Str.Pro" / "Pro" / "P.KSF", sample_bytes());
    write_file(root / "LINKS" / "L1.KSF", link_bytes("s1.ksf"));     // one of the set's own, in another case
    write_file(root / "LINKS" / "L2.KSF", link_bytes("LOST.KSF"));
    write_file(root / "LINKS" / "L3.KSF", link_bytes("S2.KSF"));     // already missing

    DonorRecord library;
    // Gone.KSC has a record but no file; it adds nothing to the result and does not stop the other
    // scripts from being read.
    library.ksc_files = {record_of(root / "LIB.KSC"), record_of(root / "LIB_UserBank.KSC"),
                         record_of(root / "Str.Pro.KSC"), record_of(root / "Gone.KSC")};
    // The names recorded here answer links: "s1.ksf" in L1.KSF is met by S1.KSF whatever the case.
    library.ksf_files = {record_of(root / "LIB" / "Strings" / "S1.KSF"), record_of(root / "LINKS" / "L1.KSF"),
                         record_of(root / "LINKS" / "L2.KSF"), record_of(root / "LINKS" / "L3.KSF")};

    // The five are Strings, Gone, Junk, ../Outside and Pro: multisamples that differ only in case
    // count once, even across scripts, under their first spelling. Samples are merged by exact
    // spelling, so S2.KSF appears once but S3.KSF and s3.ksf both stay. The links come last.
    const LibraryGaps expected{5,
                               {"Gone.KMP", "../Outside.KMP"},
                               {"S2.KSF", "S3.KSF", "X.KSF", "s3.ksf", "LOST.KSF"}};
    EXPECT_EQ(library_gaps(library), expected);
    EXPECT_EQ(expected.summary(),
              "2 of its 5 Multisamples (Gone.KMP, ../Outside.KMP) and 5 sample files (S2.KSF, S3.KSF ...)");
}

// A link is the tag SMF1, a length of four bytes with the highest first, and the name. A file of
// up to 4,096 bytes is searched for the tag, which may stand after other bytes.
TEST(LibraryGaps, ReadsOnlySmallLinkFilesAndOnlyTheBytesThere) {
    const std::string lost = link_bytes("LOST.KSF");
    const std::string tag = "SMF1";
    struct Case {
        const char* name;
        std::string bytes;
        Names missing;
    };
    // With 7 bytes left from the tag on, the length is not complete and there is no link; with 8
    // it is, but no name follows. A length of 100 takes just the 8 bytes that are there. The
    // length of 13 covers "LOST.KSF", the NUL and "JUNK", and the name ends at the NUL. Latin-1
    // names are reported in UTF-8.
    const Case cases[] = {
        {"4,096 bytes is examined", lost + std::string(4096 - lost.size(), 'x'), {"LOST.KSF"}},
        {"4,097 bytes is not", lost + std::string(4097 - lost.size(), 'x'), {}},
        {"tag 7 bytes before the end", "head" + tag + std::string(3, '\0'), {}},
        {"tag 8 bytes before the end: empty link", "head" + tag + testkit::be32(5), {}},
        {"length past the end", tag + testkit::be32(100) + "LOST.KSF", {"LOST.KSF"}},
        {"cut at the first NUL", tag + testkit::be32(13) + std::string("LOST.KSF\0JUNK", 13), {"LOST.KSF"}},
        {"first tag counts", tag + testkit::be32(5) + "A.KSF" + tag + testkit::be32(5) + "B.KSF", {"A.KSF"}},
        {"Latin-1 name", tag + testkit::be32(6) + "\xC9T.KSF", {"\xC3\x89T.KSF"}},
        {"the set's own sample in another case", link_bytes("own.ksf"), {}},
        {"no tag", sample_bytes(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no file is left over from the one before.
        TempDir temp;
        write_file(temp / "Own.KSF", sample_bytes());
        write_file(temp / "Link.KSF", c.bytes);
        DonorRecord library;
        // The record of Gone.KSF has no file behind it, and that alone is not reported: a sample
        // is missing only if something asks for it.
        library.ksf_files = {record_of(temp / "Own.KSF"), record_of(temp / "Link.KSF"), record_of(temp / "Gone.KSF")};
        EXPECT_EQ(library_gaps(library).missing_samples, c.missing);
    }
}

TEST(LibraryGaps, AUserBankOnlyLibraryListsNothingButItsLinksCount) {
    TempDir temp;
    testkit::SetFolder set =
        testkit::userbank_donor_set(temp.path(), "PADS", "0a1b2c3d-0000-4000-8000-00000000abcd", {1});
    // Without the library's own script nothing lists a multisample, so the total is 0. Links are
    // still checked, since they come from the sample files and not from a script. Both changes to
    // the folder must come before the record is made from it.
    fs::remove(set.ksc);
    write_file(set.root / "PADS" / "LINK.KSF", link_bytes("AWAY.KSF"));
    EXPECT_EQ(library_gaps(testkit::donor_record_for(set.root, "pads")), (LibraryGaps{0, {}, {"AWAY.KSF"}}));
}

TEST(LibraryGaps, AnEntryThatIsNoFileIsMissing) {
    TempDir temp;
    const fs::path root = temp / "LIB";
    write_file(root / "LIB.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "Dir.KMP", "Two.KMP"}));
    // A folder under the right name does not count as the file, so Dir.KMP is missing, though it
    // still counts in the total of 2.
    fs::create_directories(root / "LIB" / "Dir.KMP");
    // Two entries equal but for case: present, and which one to read is not guessed.
    write_file(root / "LIB" / "two.kmp", kmp_playing({"A.KSF"}));
    // Two.KMP matches neither spelling exactly. It counts as present, but neither A.KSF nor B.KSF
    // is reported, because neither file was chosen. The case needs a file system that tells the
    // two names apart.
    write_file(root / "LIB" / "TWO.KMP", kmp_playing({"B.KSF"}));
    DonorRecord library;
    library.ksc_files = {record_of(root / "LIB.KSC")};
    EXPECT_EQ(library_gaps(library), (LibraryGaps{2, {"Dir.KMP"}, {}}));
}

// Everything is looked at beneath the library's folder: a link in it to a folder or a file outside
// lends nothing, however its files answer the names the scripts list.
TEST(LibraryGaps, ALinkOutOfTheLibrarysFolderLendsNothing) {
    TempDir temp;
    const fs::path root = temp / "LIB";
    const fs::path away = temp / "ELSEWHERE";
    // LIB.KSC looks in LIB/, a link to a folder that holds what it lists; Own.KSC's multisample is
    // there, its sample folder a link to one that holds its sample.
    write_file(root / "LIB.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "Strings.KMP"}));
    write_file(root / "Own.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "Here.KMP"}));
    write_file(root / "Own" / "Here.KMP", kmp_playing({"H1.KSF"}));
    write_file(away / "Strings.KMP", kmp_playing({"S1.KSF"}));
    write_file(away / "Strings" / "S1.KSF", sample_bytes());
    // Reached through the link Own/Here, this file has just the name that Here.KMP asks for, and
    // H1.KSF must still be reported as missing.
    write_file(away / "H1.KSF", sample_bytes());
    fs::create_symlink(away, root / "LIB");
    fs::create_symlink(away, root / "Own" / "Here");
    DonorRecord library;
    // Gives the folder that the search must stay within.
    library.root_path = root.string();
    library.ksc_files = {record_of(root / "LIB.KSC"), record_of(root / "Own.KSC")};
    // Both multisamples are counted. Strings.KMP is missing, so its S1.KSF is not asked for;
    // Here.KMP is present, and only its sample is missing.
    EXPECT_EQ(library_gaps(library), (LibraryGaps{2, {"Strings.KMP"}, {"H1.KSF"}}));
}

}  // namespace
}  // namespace quorvex
