// Matching a sound to a .KMP of its set by name, on real set folders written by the fixture kit.
#include "core/samples/kmp_name_matching.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Words are read low byte first at offsets 0, 2 and so on. The bytes 01 02 03 04 give 0x0201 and
// 0x0403 but not 0x0302, which would start at offset 1, and a single byte left at the end is
// dropped.
TEST(KmpNameMatching, ScansEveryEvenWord) {
    struct Case {
        std::string name;
        Bytes input;
        std::set<int> expected;
    };
    const std::vector<Case> cases = {
        {"odd tail unread", {0x01, 0x02, 0x03}, {0x0201}},
        {"two words", {0x01, 0x02, 0x03, 0x04}, {0x0201, 0x0403}},
        {"one byte", {0x01}, {}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sample_resolution::scan_blob_ms_indices(ByteView(c.input)), c.expected);
    }
}

// A name splits into an upper-case family of at most five letters and a number, which may stand
// before or after it: "Elektro Saz 12" gives ELEKT and 12. Accents and full-width letters fold to
// plain ones. Without a number the family is empty too, so "Piano" belongs to none.
TEST(KmpNameMatching, FoldsNamesIntoFamiliesAndOrdinals) {
    struct Case {
        std::string input;
        std::string family;
        std::optional<std::int64_t> ordinal;
    };
    const std::vector<Case> cases = {
        {"Kanun 3", "KANUN", 3},     {"3 Kanun", "KANUN", 3},         {"KANUN_03", "KANUN", 3},
        {"Elektro Saz 12", "ELEKT", 12}, {"Strings 01", "STRIN", 1}, {"Piano", "", std::nullopt},
        {"Fl\xC3\xBCt 2", "FLUT", 2},   {"\xEF\xBC\xAE\xEF\xBC\xA5\xEF\xBC\xB9 7", "NEY", 7}, {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto [family, ordinal] = sample_resolution::family_and_ordinal(c.input);
        EXPECT_EQ(family, c.family);
        EXPECT_EQ(ordinal, c.ordinal);
    }
}

TEST(KmpNameMatching, MatchesNamesInTheFixedOrder) {
    TempDir dir;
    auto donor_with = [&](std::vector<std::string> kmps, std::vector<std::string> ksc) {
        // The counter gives each case a folder of its own; in a shared one the .KMP files of
        // earlier cases would join the match.
        static int n = 0;
        fs::path root = dir / ("set" + std::to_string(++n));
        // The content is no real multisample, so the match has to come from names alone.
        for (const std::string& kmp : kmps) testkit::write_file(root / kmp, "KMP");
        testkit::write_file(root / "SET.KSC", testkit::ksc_text(ksc));
        return testkit::donor_record_for(root, "d");
    };
    struct Case {
        std::string name;
        std::vector<std::string> kmps;
        std::vector<std::string> ksc;
        std::string search;
        std::string file;
        std::string reason;
    };
    // In the script case the quoted entry with a folder counts as KANUN_C, so the order is C, A
    // and number 2 picks KANUN_A; if that entry were skipped, the order would be A, C and the
    // answer C. Where two stems hold the number, or the family has too few members, nothing is
    // returned rather than a guess.
    const std::vector<Case> cases = {
        {"direct", {"GRAND_PIANO.KMP", "GRANDPIANO2.KMP"}, {}, "Grand Piano", "GRAND_PIANO.KMP", "Direct KMP stem match"},
        {"token", {"NEY_01.KMP", "NEY_02.KMP"}, {}, "Ney 2", "NEY_02.KMP", "Filename token match"},
        {"two stems hold the ordinal", {"KANUN_07.KMP", "KANUN_17.KMP"}, {}, "Kanun 7", "", ""},
        {"ordered by the script", {"KANUN_A.KMP", "KANUN_B.KMP", "KANUN_C.KMP"},
         {"'Samples\\KANUN_C.KMP'", "KANUN_A.KMP", "KANUN_C.KMP"}, "Kanun 2", "KANUN_A.KMP", "Ordered KSC family match"},
        {"ordinal past the family", {"KANUN_A.KMP"}, {}, "Kanun 2", "", ""},
        {"fuzzy", {"SAXOPHONE.KMP"}, {}, "Saxo", "SAXOPHONE.KMP", "Fuzzy KMP stem match"},
        {"fuzzy needs four characters", {"SAXOPHONE.KMP"}, {}, "Sax", "", ""},
        {"stems starting with a digit join no family", {"01_KANUN.KMP"}, {}, "Kanun 1", "01_KANUN.KMP", "Filename token match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DonorRecord donor = donor_with(c.kmps, c.ksc);
        auto match = sample_resolution::find_kmp_record(donor, c.search);
        EXPECT_EQ(match.record ? match.record->name : "", c.file);
        EXPECT_EQ(match.reason, c.reason);
    }
}

// Names are trimmed before they are compared, so " Piano " and "Piano" give one entry. The source
// reference name comes first, and names that are blank after trimming are left out.
TEST(KmpNameMatching, SearchNamesAreTrimmedAndDistinct) {
    PatchSelection patch;
    patch.source_reference_name = " Piano ";
    patch.name = "Piano";
    EXPECT_EQ(sample_resolution::candidate_search_names(patch), (std::vector<std::string>{"Piano"}));
    patch.name = "Keys";
    EXPECT_EQ(sample_resolution::candidate_search_names(patch), (std::vector<std::string>{"Piano", "Keys"}));
    patch.source_reference_name = "  ";
    patch.name = "";
    EXPECT_TRUE(sample_resolution::candidate_search_names(patch).empty());
}

}  // namespace
}  // namespace quorvex
