/*
 * Checks the text rules for file names and references, then how paths are placed on a real
 * temporary tree. The table tests pass each row's input to the function under test and compare the
 * result, with SCOPED_TRACE naming the row that failed. The text tests need no files, and the
 * tests that do build their own TempDir, so no test depends on another having run.
 */
#include "files/names/display_sizes.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "files/names/path_spellings.hpp"
#include "files/named/named_places.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/named/named_paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>

#include "support/files/temp_dir.hpp"
#include "files/folder/looks_below.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

TEST(PathTools, NormalizesReferences) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Outer whitespace goes before the quotes do, and is not trimmed again afterwards, which is
    // why spaces inside quotes survive. In the "uncovered space" row the final NUL shields the
    // space from that trim: once the NUL is dropped the space is last, so the closing quote is no
    // longer at the end and stays, giving a" with its space.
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
    // The literals are split before "e.ksf" because a hex escape takes in every hex digit that
    // follows, and "e" is one. Accents fold away whether the letter is precomposed or followed by
    // a combining mark, so both spellings of "Crème" give CREME. A letter with no such
    // decomposition, as in "Øl", becomes an underscore, and ½ opens out to 1_2.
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
    // A digit right after the tilde is enough, whatever follows it, and it need not be ASCII: the
    // last name ends in an Arabic-Indic three.
    for (const char* yes : {"PIANO~1.KSF", "~5", "A~1B.KSF", "X~\xD9\xA3"}) EXPECT_TRUE(is_short_name_form(yes)) << yes;
    for (const char* no : {"PIANO~A.KSF", "PIANO1.KSF", "~", "A~"}) EXPECT_FALSE(is_short_name_form(no)) << no;
}

TEST(PathTools, FilenameCandidates) {
    using C = FilenameCandidate;
    struct Case {
        const char* input;
        std::vector<FilenameCandidate> expected;
    };
    // The whole filename comes first, then the shorter names it may stand for, without duplicates:
    // for USER.000.001.Piano.KSF the alias and the last dotted part are both Piano.KSF, so it is
    // listed once. The alias needs two numeric parts and a name after them; USER.0.2.KSF has no
    // name left and USER.00.x1 has a part that is no number, so both fall back to the suffix rule.
    // The .txt row gets no shorter name at all.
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
    // The last of these lies in a folder that does not exist, so the answer comes from the name
    // and not from the disk.
    for (const char* name : {"userbank.ksc", "USERBANK.KSC", "Set_UserBank.KSC", "my-userbank.ksc", "/no/such/dir/userbank.ksc"})
        EXPECT_TRUE(is_userbank_ksc_name(name)) << name;
    // A letter or digit directly before "userbank" makes it part of another word, whereas the "_"
    // and "-" in the accepted names separate it.
    for (const char* name : {"myuserbank.ksc", "set2userbank.ksc", "userbank.ksc.bak", "SET.KSC", "a/b/missing.ksc"})
        EXPECT_FALSE(is_userbank_ksc_name(name)) << name;
}

TEST(PathTools, SafeSlugs) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Each run of other characters becomes one underscore, and separators at the ends are dropped:
    // in "Ünï" the first letter leaves nothing and the last becomes the underscore of n_code. When
    // nothing remains, the default "Library" is used.
    const Case cases[] = {
        {"  My Set: Piano/Strings  ", "My_Set_Piano_Strings"}, {"a__b", "a_b"}, {"\xC3\x9Cn\xC3\xAF" "code", "n_code"},
        {"..x..", "x"}, {"___", "Library"}, {"-_-", "Library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(safe_slug(c.input), c.expected);
    }
    // A fallback passed by the caller comes back as given, its spaces included; it is not made
    // into a slug itself.
    EXPECT_EQ(safe_slug("///", "  keep me  "), "  keep me  ");
}

TEST(PathTools, DisplaySizes) {
    struct Case {
        double input;
        const char* expected;
    };
    // Bytes are cut to a whole number, so 1023.9 shows 1023 and -0.5 shows 0 without a sign.
    // Larger units keep one decimal, with exact ties going to the even digit: 1280 / 1024 is 1.25
    // and shows 1.2, while 1792 / 1024 is 1.75 and shows 1.8. The unit is picked before rounding,
    // so 1048575 stays in KB as 1024.0, and TB is the last unit.
    const Case cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1023.9, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1280, "1.2 KB"},
        {1792, "1.8 KB"}, {1048575, "1024.0 KB"}, {1099511627776.0, "1.0 TB"}, {1125899906842624.0, "1024.0 TB"},
        {-5000, "-5000 B"}, {-0.5, "0 B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(display_size(c.input), c.expected);
    }
    EXPECT_EQ(display_size(std::string_view("2048")), "2.0 KB");
    try {
        display_size(std::string_view("lots"));
        FAIL();
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "could not convert string to float: 'lots'");
    }
}

TEST(PathTools, ContainmentOfResolvedPaths) {
    testkit::TempDir dir;
    fs::create_directories(dir / "a" / "b" / "real");
    fs::create_directories(dir / "a" / "bc");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "a" / "b" / "leak");
    // The link's target is its own name, so following it never arrives anywhere.
    fs::create_directory_symlink("loop", dir / "a" / "b" / "loop");
    fs::path root = dir / "a" / "b";
    struct Case {
        const char* name;
        fs::path path;
        bool expected;
    };
    const Case cases[] = {
        {"itself", root, true},
        {"sibling with the root's name as prefix", dir / "a" / "bc", false},
        {"dot dot that stays inside", root / "c" / ".." / "d", true},
        {"dot dot that leaves", root / ".." / "bc" / "x", false},
        {"a link that leaves", root / "leak" / "file.KSF", false},
        {"a link loop stays unresolved inside", root / "loop" / "x", true},
        {"case differs", dir / "a" / "B" / "real", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are placed before they are compared, so links and ".." are settled first. The
        // comparison goes by whole path parts: "bc" begins with "b" but is not below it.
        EXPECT_EQ(path_is_within(look_at_named_place(c.path, {.as_far = true, .or_named = true}), look_at_named_place(root, {.as_far = true, .or_named = true})), c.expected);
    }
    EXPECT_EQ(look_at_named_place(root / "real" / ".." / "missing" / "." / "x.KSF", {.as_far = true, .or_named = true}), root / "missing" / "x.KSF");
    EXPECT_THROW(look_at_named_place(std::string("a\0b", 3), {.as_far = true, .or_named = true}), ValueError);
}

TEST(PathTools, NameRules) {
    EXPECT_EQ(final_name("a//b/./"), "b");
    EXPECT_EQ(final_name("/"), "");
    EXPECT_EQ(name_suffix("Piano.KSF"), ".KSF");
    // A leading dot starts a hidden name and a trailing dot has nothing after it, so neither gives
    // a suffix.
    EXPECT_EQ(name_suffix(".hidden"), "");
    EXPECT_EQ(name_suffix("name."), "");
    EXPECT_EQ(name_stem("a.b.KMP"), "a.b");
}

// The first of each name met stays, whatever case its repeats are written in, and whatever comes
// between them.
TEST(PathTools, TheFirstOfEachNameIsToldApartWhateverItsCase) {
    // The accented pair differs only in the case of É and é, so folding ASCII letters alone would
    // count it as two names.
    const std::vector<std::string_view> names{"B.KSF", "a.kmp", "b.ksf", "\xC3\x89t\xC3\xA9.KSF", "A.KMP", "C.KSF",
                                              "\xC3\xA9t\xC3\xA9.ksf", "B.KSF"};
    EXPECT_EQ(first_of_each_name(names), (std::vector<bool>{true, true, false, true, false, true, false, false}));
    EXPECT_EQ(first_of_each_name({}), std::vector<bool>{});
}

// Below "folder\0" every entry reads as "folder" again, so a walk from there never ended.
TEST(PathTools, APathHoldingANulIsRefusedBeforeTheSystemSeesIt) {
    testkit::TempDir temp;
    fs::create_directories(temp / "set" / "deeper");
    // The NUL is appended as a counted string, since a literal would end before it.
    const fs::path nul = fs::path(temp.path().string() + std::string(1, '\0'));
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"look_at_named_place", [&] { look_at_named_place(nul, {.as_far = true, .or_named = true}); }},
        {"HeldWalk", [&] { HeldWalk(Dir(), nul.native()); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            // ADD_FAILURE records the failure and carries on, so the second call is still tried
            // when the first one wrongly succeeds.
            ADD_FAILURE() << name << " took the path";
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), NUL_IN_PATH_REFUSAL) << name;
        }
    }
}

}  // namespace
}  // namespace quorvex
