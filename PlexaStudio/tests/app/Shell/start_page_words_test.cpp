// The start page's words about the two keyboards.
#include "Shell/start_page_words.hpp"

#include <gtest/gtest.h>

namespace plexa::shell {
namespace start_page_words_test {

TEST(StartPageWords, Family) {
    struct Case {
        const char* keyboard;
        const char* family;
    };
    const Case cases[] = {
        {"duderu", "Duderu"},   {"DUDERU-88", "Duderu"}, {"DuDeRu", "Duderu"}, {"nautilus", "Nautilus"},
        {"", "Nautilus"},       {"dudere", "Nautilus"},  {" duderu", "Nautilus"}, {"dude", "Nautilus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyboard);
        EXPECT_EQ(StartPageWords::family(c.keyboard), c.family);
    }
}

TEST(StartPageWords, IsOtherKeyboard) {
    struct Case {
        const char* setFamily;
        const char* chosen;
        bool other;
    };
    const Case cases[] = {
        {"duderu", "nautilus", true}, {"nautilus", "duderu", true}, {"duderu", "duderu", false},
        {"Duderu", "nautilus", false}, {"oasys", "nautilus", false}, {"", "nautilus", false},
        {"nautilus", "Nautilus", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setFamily) + "/" + c.chosen);
        EXPECT_EQ(StartPageWords::isOtherKeyboard(c.setFamily, c.chosen), c.other);
    }
    EXPECT_FALSE(StartPageWords::isOtherKeyboard(QString(), QStringLiteral("duderu")));
}

TEST(StartPageWords, OtherKeyboardHint) {
    EXPECT_EQ(StartPageWords::otherKeyboardHint("Duderu", {}), "");
    EXPECT_EQ(StartPageWords::otherKeyboardHint("Duderu", {"LIVE %1 2024"}),
              "Your Duderu set \u201CLIVE %1 2024\u201D is listed here when you build for a Duderu: choose your Duderu in "
              "Building for, above.");
    EXPECT_EQ(StartPageWords::otherKeyboardHint("Nautilus", {"A", "B"}),
              "Your 2 Nautilus sets are listed here when you build for a Nautilus: choose your Nautilus in Building for, "
              "above.");
}

TEST(StartPageWords, NoSetToAdd) {
    const QString saveAll =
        "Save your keyboard's set (Save All), copy it from the USB drive and import it under Sets first.";
    EXPECT_EQ(StartPageWords::noSetToAdd("Duderu", 0), saveAll);
    EXPECT_EQ(StartPageWords::noSetToAdd("Nautilus", -3), saveAll);
    EXPECT_EQ(StartPageWords::noSetToAdd("Nautilus", 2),
              "No set of this keyboard is imported. To add to your Nautilus set, choose your Nautilus in Building for, "
              "above.");
}

}  // namespace start_page_words_test
}  // namespace plexa::shell
