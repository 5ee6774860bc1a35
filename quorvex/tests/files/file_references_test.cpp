/*
 * Tables of inputs and exact results pin how a written file reference is cleaned, how names are
 * folded so that differing spellings meet, and which file names a reference may stand for. The
 * tests make no files and share no state, so a failing row points to one text rule.
 */
#include "files/names/file_references.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

TEST(PathTools, NormalizesReferences) {
    struct Case {
        const char* name;
        // A std::string, since some inputs hold NULs: those rows give their length, as a plain
        // literal would end at its first NUL.
        std::string input;
        std::string expected;
    };
    // Trimming is not repeated: in the five bytes `"a" ` and NUL, dropping the NUL bares a space
    // that stays, and so does the quote before it, though the opening quote goes.
    const Case cases[] = {
        {"quoted windows path", " \"C:\\Set\\\\Samples\\Piano.KSF\" ", "C:/Set/Samples/Piano.KSF"},
        {"spaces inside quotes stay", "\" Piano.KSF \"", " Piano.KSF "},
        {"NULs at the ends", std::string("\0\0Piano.ksf\0", 12), "Piano.ksf"},
        {"runs of slashes", "///a////b", "/a/b"},
        {"empty", "", ""},
        {"uncovered space stays", std::string("\"a\" \0", 5), "a\" "},
        {"case never changes", "SaMpLe.KsF", "SaMpLe.KsF"},
        {"no-break space trimmed", "\xC2\xA0Pad.KSF\xC2\xA0", "Pad.KSF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_reference(c.input), c.expected);
    }
}

TEST(PathTools, FoldsRenameCopyingNames) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Composed and combining accents fold alike, and an apostrophe meets an underscore. Literals
    // are split before "e" because a hex escape would take it in as a digit.
    const Case cases[] = {
        {"Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e.ksf", "CREME_BRULEE.KSF"},
        {"Rock'n'Roll.KSF", "ROCK_N_ROLL.KSF"},
        {"Rock_n_Roll.ksf", "ROCK_N_ROLL.KSF"},
        {"Stra\xC3\x9F" "e.ksf", "STRASSE.KSF"},
        {"piano~1.ksf", "PIANO_1.KSF"},
        {"\xEF\xAC\x81re \xC2\xBD.kmp", "FIRE_1_2.KMP"},
        {"\xC3\x98l.ksf", "_L.KSF"},
        {"Cre\xCC\x80me.ksf", "CREME.KSF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(fold_rename_copying(c.input), c.expected);
    }
}

TEST(PathTools, ShortNameForm) {
    // A digit right after the tilde is enough, with no stem needed before it; the last name's
    // digit is a non-ASCII one.
    for (const char* yes : {"PIANO~1.KSF", "~5", "A~1B.KSF", "X~\xD9\xA3"}) EXPECT_TRUE(is_short_name_form(yes)) << yes;
    for (const char* no : {"PIANO~A.KSF", "PIANO1.KSF", "~", "A~"}) EXPECT_FALSE(is_short_name_form(no)) << no;
}

TEST(PathTools, FilenameCandidates) {
    using C = FilenameCandidate;
    struct Case {
        const char* input;
        std::vector<FilenameCandidate> expected;
    };
    // Order counts, the name itself first. The alias needs two numeric parts after USER and a name
    // beyond them, so "USER.0.2.KSF" gives only the suffix "2.KSF". Where alias and suffix agree,
    // as for "Piano.KSF", the name is listed once.
    const Case cases[] = {
        {"Samples/USER.000.001.Piano.KSF",
         {C{"USER.000.001.Piano.KSF", "filename"}, C{"Piano.KSF", "Korg UserBank filename alias"}}},
        {"User.0.2.Strings.Pad.kmp",
         {C{"User.0.2.Strings.Pad.kmp", "filename"}, C{"Strings.Pad.kmp", "Korg UserBank filename alias"},
          C{"Pad.kmp", "Korg internal filename suffix"}}},
        {"Kit.Snare.0001.KSF", {C{"Kit.Snare.0001.KSF", "filename"}, C{"0001.KSF", "Korg internal filename suffix"}}},
        {"USER.0.2.KSF", {C{"USER.0.2.KSF", "filename"}, C{"2.KSF", "Korg internal filename suffix"}}},
        {"USER.00.x1.Piano.KSF", {C{"USER.00.x1.Piano.KSF", "filename"}, C{"Piano.KSF", "Korg internal filename suffix"}}},
        {"A.B.C.txt", {C{"A.B.C.txt", "filename"}}},
        {"\" Piano.KSF \"", {C{"Piano.KSF", "filename"}}},
        {"", {}},
        {"   ", {}},
        {"folder/", {C{"folder", "filename"}}},
        {"a/..", {C{"..", "filename"}}},
        {"C:\\Set\\Piano.KSF", {C{"Piano.KSF", "filename"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(reference_filename_candidates(c.input), c.expected);
    }
}

TEST(PathTools, UserBankScriptsByName) {
    for (const char* name : {"userbank.ksc", "USERBANK.KSC", "Set_UserBank.KSC", "my-userbank.ksc", "/no/such/dir/userbank.ksc"})
        EXPECT_TRUE(is_userbank_ksc_name(name)) << name;
    // Before "userbank" a letter or digit disqualifies, where "_" or "-" does not.
    for (const char* name : {"myuserbank.ksc", "set2userbank.ksc", "userbank.ksc.bak", "SET.KSC", "a/b/missing.ksc"})
        EXPECT_FALSE(is_userbank_ksc_name(name)) << name;
}

}  // namespace
}  // namespace quorvex
