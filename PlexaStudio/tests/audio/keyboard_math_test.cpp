// Note names and the keyboard's geometry.
#include "Audio/Import/keyboard_math.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

TEST(KeyboardMath, NoteNames) {
    const std::pair<int, const char*> cases[] = {{0, "C-1"}, {60, "C4"}, {61, "C#4"}, {69, "A4"}, {127, "G9"}, {-1, ""}, {128, ""}};
    for (const auto& [note, name] : cases) EXPECT_EQ(KeyboardMath::noteName(note), name) << note;
    EXPECT_TRUE(KeyboardMath::isBlack(61));
    EXPECT_FALSE(KeyboardMath::isBlack(60));
    // Out-of-range notes must be refused before the octave is taken off: -11 is twelve below C#0
    // and 130 would fall on an A#, yet neither is a key.
    EXPECT_FALSE(KeyboardMath::isBlack(-11));
    EXPECT_FALSE(KeyboardMath::isBlack(130));
}

// The two functions are inverses on white keys. Five octaves of seven lie below note 60, giving
// 35, and the 128 notes hold 75 white keys, so 74 is the last index.
TEST(KeyboardMath, WhiteKeys) {
    EXPECT_EQ(KeyboardMath::whitesBelow(60), 35);
    EXPECT_EQ(KeyboardMath::whiteNote(35), 60);
    EXPECT_EQ(KeyboardMath::whiteNote(74), 127);
    EXPECT_EQ(KeyboardMath::whitesBelow(127), 74);
}

// A width of 750 makes each white key 10 wide. keyRect returns left and width, while slice returns
// left and right edges.
TEST(KeyboardMath, Geometry) {
    const auto black = KeyboardMath::keyRect(61, 750);
    EXPECT_DOUBLE_EQ(black.first, 356);
    EXPECT_DOUBLE_EQ(black.second, 6);
    const auto white = KeyboardMath::keyRect(60, 750);
    EXPECT_DOUBLE_EQ(white.first, 350);
    EXPECT_DOUBLE_EQ(white.second, 10);
    EXPECT_DOUBLE_EQ(KeyboardMath::slice(127, 777).second, 777);
    // The seven notes F to B share four white keys, so each slice is 40/7 wide; the five notes C
    // to E share three, which gives 6 each.
    EXPECT_NEAR(KeyboardMath::slice(66, 750).second - KeyboardMath::slice(66, 750).first, 40.0 / 7, 1e-9);
    const auto band = KeyboardMath::zoneBand(-5, 200, 750);
    EXPECT_DOUBLE_EQ(band.first, 0);
    EXPECT_DOUBLE_EQ(band.second, 750);
    EXPECT_DOUBLE_EQ(KeyboardMath::backLeft(4), 2.4);
    EXPECT_DOUBLE_EQ(KeyboardMath::backLeft(5), 3);
}

TEST(KeyboardMath, Fit) {
    const auto square = KeyboardMath::fit(1000, 1000);
    EXPECT_NEAR(square.first, 1000, 1e-9);
    EXPECT_NEAR(square.second, 85.1063829787234, 1e-9);
    const auto flat = KeyboardMath::fit(1000, 50);
    EXPECT_NEAR(flat.first, 587.5, 1e-9);
    EXPECT_NEAR(flat.second, 50, 1e-9);
    EXPECT_EQ(KeyboardMath::fit(0, 10), (std::pair<double, double>{0, 0}));
}

// Near the top the slices decide, near the bottom the white keys do. C#4's slice spans 356 to 362,
// so x = 357 hits 61 at the top but C4, spanning 350 to 360, at the bottom.
TEST(KeyboardMath, KeysUnderPoints) {
    const double w = 750;
    // Taking the height from the shared ratio makes h the exact lower edge, which already counts
    // as outside, just as x = 750 does for the slices.
    const double h = w * KeyboardMath::kHeightPerWidth;
    struct Case {
        const char* name;
        double x, y;
        int key;
    };
    const Case cases[] = {
        {"near the top over C#4's slice", 357, 1, 61},
        {"near the bottom under C#4's slice, C4", 357, h - 1, 60},
        {"near the bottom further right, D4", 362, h - 1, 62},
        {"near the top over C4's own slice", 351, 1, 60},
        {"outside", -1, 1, -1},
        {"below", 10, h, -1},
        {"last key", 749.9, 1, 127},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyboardMath::keyAt(c.x, c.y, w, h), c.key) << c.name;
    EXPECT_EQ(KeyboardMath::noteAtSlice(0, 750), 0);
    EXPECT_EQ(KeyboardMath::noteAtSlice(750, 750), -1);
    EXPECT_EQ(KeyboardMath::noteAtSlice(5, 0), -1);
}

}  // namespace
}  // namespace plexa::audio
