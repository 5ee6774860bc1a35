// What a typed package name becomes: its folder name as the keyboard's drive holds it, its own
// name, and the name it is written under when it leaves nothing a folder name can hold.
#include <gtest/gtest.h>

#include "core/package/package_names.hpp"

namespace quorvex {
namespace {

TEST(PackageNames, FolderStemsFoldWhatHasAPlainForm) {
    const struct {
        const char* name;
        std::string typed;
        std::string stem;
    } cases[] = {
        {"accents and spaces around", "  Caf\u00e9 \u00dcn\u00efcode ", "Cafe_Unicode"},
        {"sharp s", "Stra\u00dfe", "Strasse"},
        {"24 sharp s are not cut", [] {
             std::string text;
             for (int i = 0; i < 24; ++i) text += "\u00df";
             return text;
         }(), std::string(48, 's')},
        {"only blanks", " \t\u00a0 ", ""},
        {"empty", "", ""},
        {"kept as typed", "MY-SET_01", "MY-SET_01"},
        {"punctuation", "a/b:c", "a_b_c"},
        {"dotless and dotted i", "I\u0131\u0130", "IiI"},
        {"a letter outside the BMP", "A\U0001F3B9B", "A_B"},
        {"a letter without decomposition", "\u65e5\u00e6", "ae"},
        {"fullwidth letters and digits", "\uff27\uff49\uff47 \uff12\uff10\uff12\uff16", "Gig_2026"},
        {"a ligature", "\ufb01ne", "fine"},
        {"circled and superscript digits", "\u2460\u00b2", "12"},
        {"the angstrom sign", "\u212b", "A"},
        {"a combining mark beyond Latin's", "e\u0301 \U0001D167x", "e_x"},
        {"Japanese", "\u30e9\u30a4\u30d6", ""},
        {"Chinese", "\u4e2d\u6587", ""},
        {"fullwidth signs", "\uff1f\uff1f", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(package_folder_stem(c.typed), c.stem);
        EXPECT_EQ(package_folder_slug(c.typed), c.stem.empty() ? std::string(DEFAULT_PACKAGE_SLUG) : c.stem);
    }
}

TEST(PackageNames, ANameLeavingNothingIsWrittenUnderTheProjectsNameAndKeepsItsOwn) {
    const struct {
        const char* typed;
        const char* project;
        const char* name;
        const char* written;
        bool after_project;
        const char* folder;
    } cases[] = {
        {"  Gig ", "My Plexa", "Gig", "Gig", false, "Gig"},
        {"\u30e9\u30a4\u30d6", "My Plexa", "\u30e9\u30a4\u30d6", "My Plexa", true, "My_Plexa"},
        {"\u30e9\u30a4\u30d6", "\u4e2d\u6587", "\u30e9\u30a4\u30d6", "MY_QUORVEX", false, "MY_QUORVEX"},
        {" ", "My Plexa", "My Plexa", "My Plexa", false, "My_Plexa"},
        {"", "", "MY_QUORVEX", "MY_QUORVEX", false, "MY_QUORVEX"},
        {"\uff27\uff49\uff47", "My Plexa", "\uff27\uff49\uff47", "\uff27\uff49\uff47", false, "Gig"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const PackageNaming naming = name_package(c.typed, c.project);
        EXPECT_EQ(naming.typed, c.typed);
        EXPECT_EQ(naming.name, c.name);
        EXPECT_EQ(naming.written, c.written);
        EXPECT_EQ(naming.after_project, c.after_project);
        EXPECT_EQ(naming.folder, c.folder);
    }
}

// Added to the user's own set, the package's folder and .PCG never take a name the user's save
// stands under, in any letters: the name with "_ADD", then "_ADD2" where that is taken too.
TEST(PackageNames, APackageAddedToTheUsersSetIsNamedApartFromTheirOwnSave) {
    const std::vector<std::string> own{"LIVE_2024", "LIVE 2024", "LIVE_2024_ADD", "MySamples"};
    const struct {
        const char* typed;
        const char* folder;
        const char* own_save;
    } cases[] = {
        {"Gig", "Gig", ""},
        {"LIVE_2024", "LIVE_2024_ADD2", "LIVE_2024"},
        {"live 2024", "live_2024_ADD2", "LIVE_2024"},
        {"mysamples", "mysamples_ADD", "MySamples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const PackageNaming naming = name_package(c.typed, "My Plexa", own);
        EXPECT_EQ(naming.name, c.typed);
        EXPECT_EQ(naming.folder, c.folder);
        EXPECT_EQ(naming.own_save_name, c.own_save);
    }
    // A name as long as a folder name may be keeps its ending whole.
    const std::string longest(MAX_SLUG_BYTES, 'A');
    const PackageNaming cut = name_package(longest, "My Plexa", {longest});
    EXPECT_EQ(cut.folder, std::string(MAX_SLUG_BYTES - 4, 'A') + "_ADD");
}

}  // namespace
}  // namespace quorvex
