// The UserBank index of a donor set and its name matching, through real script files.
#include "core/samples/bank_directory.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "parsers/set_files.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

TEST(BankDirectoryNames, ScoresLikenessOfNames) {
    struct Case {
        std::string left;
        std::string right;
        double expected;
    };
    // Names are upper-cased and cut down to plain letters and digits, then the longest common run
    // is divided by the longer length. ABCDEFGH and XXBCDEFYY share BCDEF, so 5 of 9. STRINGS1 and
    // STRNG1 share at most STR, which is too short to count and gives 0 instead of 3/8. The sharp
    // s becomes SS, while the accented e is dropped.
    const std::vector<Case> cases = {
        {"Grand Piano", "Piano", 0.5},
        {"Violin Ens", "VIOLINENS2", 0.9},
        {"Choir Aahs", "CHOIR", 5.0 / 9.0},
        {"ABCDEFGH", "XXBCDEFYY", 5.0 / 9.0},
        {"Strings 1", "STRNG1", 0.0},
        {"str-ings", "STRINGS", 1.0},
        {"", "", 0.0},
        {"Stra\xC3\x9F" "e", "STRASSE", 1.0},
        {"Caf\xC3\xA9", "CAF", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left + " / " + c.right);
        EXPECT_NEAR(name_similarity(c.left, c.right), c.expected, 1e-12);
        // The score must not depend on which name comes first.
        EXPECT_NEAR(name_similarity(c.right, c.left), c.expected, 1e-12);
    }
    // The best candidate decides: the empty name gives 0, Grand Piano 0.5 and Piano 1.
    EXPECT_EQ(best_name_similarity({"", "Piano", "Grand Piano"}, "Piano"), 1.0);
    EXPECT_EQ(best_name_similarity({"Piano"}, ""), 0.0);
    EXPECT_EQ(best_name_similarity({"", ""}, "Piano"), 0.0);
}

TEST(BankDirectoryNames, CutsTokensAndDrawsExtraOnes) {
    // The whole name run together comes first, then its words. ENS has three letters and is left
    // out, while SLOW with four stays.
    EXPECT_EQ(significant_tokens("Slow Strings Ens"), (std::vector<std::string>{"SLOWSTRINGSENS", "SLOW", "STRINGS"}));
    // Even the joined form AB is too short, so a name can yield no token at all.
    EXPECT_TRUE(significant_tokens("a b").empty());
    EXPECT_EQ(expanded_search_tokens("Symphony Hall"),
              (std::vector<std::string>{"SYMPHONYHALL", "SYMPHONY", "HALL", "STRING", "VIOL", "STRIN"}));
    // Hyphen and underscore part words as a blank does. MY and 2 are too short, and the related
    // word KANUN is added after the name's own tokens.
    EXPECT_EQ(expanded_search_tokens("My-Keman_2"), (std::vector<std::string>{"MYKEMAN2", "KEMAN", "KANUN"}));
}

TEST(BankDirectoryNames, MatchesMultisamplesOfTheIndex) {
    BankDirectory index;
    index.ms_names = {{7, "STRINGS 2"}, {8, "StringEns"}};
    // Each entry is scored by its best token. STRINGS fills 7 of the 8 characters of STRINGS2,
    // giving 0.875; with STRINGENS it shares STRING, 6 of 9. The joined token SLOWSTRINGS would
    // score lower on both.
    std::vector<BankMatch> by_tokens = match_userbank_ms_by_tokens(index, "Slow Strings");
    ASSERT_EQ(by_tokens.size(), 2u);
    EXPECT_EQ(by_tokens[0].number, 7);
    EXPECT_NEAR(by_tokens[0].score, 0.875, 1e-12);
    EXPECT_EQ(by_tokens[1].number, 8);
    EXPECT_NEAR(by_tokens[1].score, 2.0 / 3.0, 1e-12);
    EXPECT_TRUE(match_userbank_ms_by_tokens(index, "a b").empty());

    BankDirectory ties;
    // The first two names both reduce to PADONE and score 1, so the result shows that the earlier
    // entry wins a tie.
    ties.ms_names = {{3, "Pad One"}, {4, "PADONE"}, {5, "Lead"}};
    std::optional<BankMatch> best = match_userbank_ms(ties, "pad-one");
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->number, 3);
    // A score equal to the threshold passes: PIANO in GRANDPIANO is 0.5.
    EXPECT_TRUE(match_userbank_ms(index, "x").has_value() == false);
    BankDirectory piano;
    piano.ms_names = {{1, "Grand Piano"}};
    EXPECT_TRUE(match_userbank_ms(piano, "Piano", 0.5).has_value());
    // The same score of 0.5 fails here, so the default threshold lies above it.
    EXPECT_FALSE(match_userbank_ms(piano, "Piano").has_value());
}

TEST(BankDirectoryNames, SuggestsInstrumentKeywords) {
    struct Case {
        std::string name;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> strings{"STRING", "VIOL", "STRIN", "CELLO", "VIOLA",
                                           "ENSEMB", "10VIO", "14VIO", "VIOLI", "VELO"};
    const std::vector<std::string> turkish{"KANUN", "KEMAN", "YAYLI", "GR_KE"};
    const std::vector<std::string> folk{"KARAD", "SAZ", "BAGLA", "UD", "NEY", "KAVAL"};
    std::vector<std::string> both = strings;
    both.insert(both.end(), turkish.begin(), turkish.end());
    // Keywords are found inside words too: Loud contains UD and Honey contains NEY, so both bring
    // the folk list. A name that fits two groups gets both lists, strings first. A hyphen does not
    // count alike everywhere: Sop-rano still gets its words, vio-la gets none.
    const std::vector<Case> cases = {
        {"Loud Pad", folk},
        {"Honey", folk},
        {"Keman Strings", both},
        {"Viola Solo", strings},
        {"Sop-rano", {"SOPRAN", "SOPRA"}},
        {"vio-la", {}},
        {"Piano", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(instrument_keywords_for_name(c.name), c.expected);
    }
}

TEST(BankDirectory, ReadsTheOwnBanksDeclarations) {
    TempDir dir;
    // Written in upper case here and in lower case in most declarations, so the bank is recognised
    // only if case is ignored.
    const std::string own = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    const std::string other = "11111111-2222-4333-8444-555555555555";
    testkit::write_file(dir / "SET.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "", "#uuid:" + own}));
    // Two of these lines enter the index. Blanks before the marker and its case do not matter, and
    // the name runs on past further dots, as in Grand.Piano. Number 12 keeps its first name, and "
    // Pad 2 " is trimmed. Another bank's id, an empty name and a marker that does not begin the
    // line are each passed over.
    testkit::write_file(dir / "SET_UserBank.KSC",
                        testkit::ksc_text({"#KORG Script Version 1.0",
                                           "#>>uuid:" + other + ".MS001.0.0.Not Ours",
                                           "  #>>UUID:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.ms012.0.0.Grand.Piano",
                                           testkit::userbank_declaration(lower_unicode(own), 12, "Second Name"),
                                           testkit::userbank_declaration(lower_unicode(own), 3, " Pad 2 "),
                                           "#>>uuid:" + lower_unicode(own) + ".MS004.0.0.",
                                           "x#>>uuid:" + lower_unicode(own) + ".MS005.0.0.Lead"}));
    DonorRecord donor = testkit::donor_record_for(dir.path(), "d");
    BankDirectory index = BankDirectory::from_donor(donor);
    // The entries keep the order of the lines, so 12 stands before 3.
    EXPECT_EQ(index.ms_names,
              (std::vector<std::pair<std::int64_t, std::string>>{{12, "Grand.Piano"}, {3, "Pad 2"}}));
}

TEST(BankDirectory, TheFirstDeclarationNamesTheBankWhenNoScriptDoes) {
    TempDir dir;
    const std::string first = "aaaaaaaa-2222-4333-8444-555555555555";
    const std::string second = "bbbbbbbb-2222-4333-8444-555555555555";
    // The "#uuid:" line on the sixth line is not read.
    testkit::write_file(dir / "SET.KSC", testkit::ksc_text({"1", "2", "3", "4", "5", "#uuid:" + second}));
    // With no id read from SET.KSC, the first declaration makes its own id the bank's. Had the
    // sixth line counted, the index would hold Two instead of One.
    testkit::write_file(dir / "SET_UserBank.KSC",
                        testkit::ksc_text({testkit::userbank_declaration(first, 1, "One"),
                                           testkit::userbank_declaration(second, 2, "Two"),
                                           testkit::userbank_declaration(first, 1, "Again")}));
    BankDirectory index = BankDirectory::from_donor(testkit::donor_record_for(dir.path(), "d"));
    EXPECT_EQ(index.ms_names, (std::vector<std::pair<std::int64_t, std::string>>{{1, "One"}}));
    // A record without any scripts gives an empty index and no fault.
    EXPECT_TRUE(BankDirectory::from_donor(DonorRecord{}).ms_names.empty());
}

// The set's scripts read once give the index a read of each by its name gives: a script of links
// alone is a UserBank one whatever its name, and a damaged one (a line past the cap) is passed over.
TEST(BankDirectory, ScriptsReadOnceGiveTheSameIndex) {
    TempDir dir;
    const std::string own = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    testkit::write_file(dir / "SET.KSC", testkit::ksc_text({"#KORG Script Version 1.0", "#uuid:" + own}));
    testkit::write_file(dir / "LINKS.KSC", testkit::ksc_text({"# links", testkit::userbank_declaration(own, 7, "Seven")}));
    // The declaration of Eight is well formed, but the overlong line after it rules out the whole
    // script, so number 8 must not appear in the index.
    testkit::write_file(dir / "DAMAGED_UserBank.KSC",
                        testkit::ksc_text({testkit::userbank_declaration(own, 8, "Eight"),
                                           std::string(KSC_LINE_MAX_BYTES + 1, 'x')}));
    const DonorRecord donor = testkit::donor_record_for(dir.path(), "d");
    std::vector<ReadScript> scripts;
    // Reads each script in the order of the donor's list, so that both ways of building the index
    // see the same sequence.
    for (const FileRecord& record : donor.ksc_files) scripts.push_back(read_script_once(set_ref_of(donor), record.path));
    const BankDirectory index = BankDirectory::from_donor(donor);
    EXPECT_EQ(index.ms_names, (std::vector<std::pair<std::int64_t, std::string>>{{7, "Seven"}}));
    EXPECT_EQ(BankDirectory::from_scripts(scripts), index);
}

TEST(BankDirectory, FindsTheOneKmpOfANumber) {
    auto records = [](std::vector<std::string> names) {
        std::vector<FileRecord> out;
        for (std::string& name : names) {
            FileRecord record;
            record.name = name;
            record.path = "/set/" + name;
            out.push_back(record);
        }
        return out;
    };
    struct Case {
        std::string name;
        std::int64_t ms;
        std::vector<std::string> kmps;
        std::string expected;
    };
    // The number is padded to three digits and compared with the end of the file name, so 5 looks
    // for 005 and also fits MS1005.KMP. That fit counts in full: alone it is the answer, and
    // beside MS005.KMP it makes two, which gives no result. 1234 keeps all its digits.
    const std::vector<Case> cases = {
        {"case folded", 5, {"ms005.kmp", "PAD.KMP"}, "ms005.kmp"},
        {"two files", 5, {"A005.KMP", "B005.KMP"}, ""},
        {"longer number ends alike", 5, {"MS1005.KMP"}, "MS1005.KMP"},
        {"longer number and exact", 5, {"MS005.KMP", "MS1005.KMP"}, ""},
        {"four digits", 1234, {"X_1234.KMP"}, "X_1234.KMP"},
    };
    // Left empty, since the search needs only the number and the file records.
    BankDirectory index;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FileRecord> kmps = records(c.kmps);
        const FileRecord* found = index.unique_kmp_for_ms(c.ms, kmps);
        // A null result stands for none or more than one, and is compared as an empty name.
        EXPECT_EQ(found ? found->name : "", c.expected);
    }
}

}  // namespace
}  // namespace quorvex
