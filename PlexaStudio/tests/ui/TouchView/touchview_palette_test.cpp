// The keyboard screen palettes: the shipped resources, loading failures, name lookups and the
// clamped Slot Colors.
#include "Duderu.TouchView/touchview_palette.hpp"

#include <gtest/gtest.h>

namespace plexa::touchview {
namespace touchview_palette_test {

using Kind = TouchViewPaletteError::Kind;

// Runs `step` and gives the failure it raised.
template <typename Step>
std::pair<Kind, std::string> paletteFailure(Step step) {
  // Only TouchViewPaletteError is caught; any other exception leaves the helper and fails the test
  // through gtest.
  try {
    step();
  } catch (const TouchViewPaletteError& e) {
    return {e.kind(), e.what()};
  }
  // Reached only when the step raised nothing. ADD_FAILURE does not leave the function, so a pair
  // must still be returned; the test has already failed by then, even where Missing is the kind it
  // expects.
  ADD_FAILURE() << "no failure";
  return {Kind::Missing, {}};
}

QByteArray paletteDocument(const char* screen, const char* slotList) {
  // Both arguments are raw JSON members without a trailing comma. The extra _comment member comes
  // first, so each document built here also shows that parse accepts a top-level key besides the
  // screen and the slots.
  return QByteArray("{\"_comment\":\"test\",") + screen + "," + slotList + "}";
}

TEST(TouchViewPalette, TheDuderuResourceHoldsEveryColourInItsOrder) {
  const TouchViewPalette* palette = TouchViewPalette::duderu();
  // An assertion, not an expectation, because the pointer is dereferenced below. The flag matches
  // forScreen: false stands for the DUDERU palette, true for the Nautilus one.
  ASSERT_NE(palette, nullptr) << TouchViewPalette::shippedProblem(false).toStdString();
  EXPECT_TRUE(TouchViewPalette::shippedProblem(false).isEmpty());
  ASSERT_EQ(palette->names().size(), 140);
  EXPECT_EQ(palette->names().front(), "Background");
  // Yellow in ninth place, far ahead of TextCurrentLine at the end, rules out a list sorted by
  // name, so the order has to be the resource's own.
  EXPECT_EQ(palette->names().at(8), "Yellow");
  EXPECT_EQ(palette->names().back(), "TextCurrentLine");
  EXPECT_EQ((*palette)["Yellow"].color(), QColor(0xFD, 0xB8, 0x12));
  EXPECT_EQ((*palette)["DialogTitle"].color(), QColor(0x19, 0x2B, 0x88));
  EXPECT_EQ((*palette)["TextCurrentLine"].color(), QColor(0xED, 0xF1, 0xF5));
  ASSERT_EQ(palette->slotCount(), 16);
  EXPECT_EQ(palette->slotNames().front(), "<Default>");
  EXPECT_EQ(palette->slotNames().at(9), "Navy");
  // The first and last slot colours are the ones every index out of range falls back to, as the
  // clamping test checks.
  EXPECT_EQ(palette->slot(0).color(), QColor(0x4D, 0x4D, 0x4D));
  EXPECT_EQ(palette->slot(15).color(), QColor(0x62, 0x62, 0x62));
  EXPECT_EQ((*palette)["Background"].style(), Qt::SolidPattern);
  // A brush with another pattern or a translucent colour would let earlier drawing show through
  // the background.
  EXPECT_EQ((*palette)["Background"].color().alpha(), 255);
}

TEST(TouchViewPalette, TheNautilusResourceHoldsEveryColourInItsOrder) {
  const TouchViewPalette* palette = TouchViewPalette::nautilus();
  ASSERT_NE(palette, nullptr) << TouchViewPalette::shippedProblem(true).toStdString();
  ASSERT_EQ(palette->names().size(), 50);
  EXPECT_EQ(palette->names().front(), "Background");
  EXPECT_EQ(palette->names().back(), "TabRule");
  EXPECT_EQ((*palette)["Knob"].color(), QColor(0xE6, 0x50, 0xB8));
  ASSERT_EQ(palette->slotCount(), 16);
  EXPECT_EQ(palette->slotNames().at(3), "Vineyard");
  EXPECT_EQ(palette->slotNames().back(), "Gray4");
  EXPECT_EQ(palette->slot(11).color(), QColor(0x00, 0x0A, 0xC5));
  // Pointers are compared here, not colours: forScreen has to hand out the same shared palette as
  // the named getters, not a second copy.
  EXPECT_EQ(TouchViewPalette::forScreen(true), palette);
  EXPECT_EQ(TouchViewPalette::forScreen(false), TouchViewPalette::duderu());
}

TEST(TouchViewPalette, AMissingResourceIsNamed) {
  // load raises on failure, whereas duderu() and nautilus() return a pointer and leave the reason
  // to shippedProblem.
  const auto [kind, message] = paletteFailure([] { TouchViewPalette::load(QStringLiteral("touchview.korg.json")); });
  EXPECT_EQ(kind, Kind::Missing);
  EXPECT_EQ(message, "Embedded TouchView palette 'touchview.korg.json' is missing.");
}

TEST(TouchViewPalette, AColourNameThePaletteLacksFails) {
  const TouchViewPalette& palette = *TouchViewPalette::duderu();
  // Indexing raises for an unknown name; find returns null and contains returns false for the same
  // kind of miss. The cast to void only drops the unused result.
  const auto [kind, message] = paletteFailure([&] { (void)palette["Magenta"]; });
  EXPECT_EQ(kind, Kind::KeyNotFound);
  EXPECT_EQ(message, "The TouchView palette has no colour 'Magenta'.");
  // Names are exact: no case folding, no trimming.
  EXPECT_EQ(palette.find(QStringLiteral("yellow")), nullptr);
  EXPECT_EQ(palette.find(QStringLiteral("Yellow ")), nullptr);
  EXPECT_FALSE(palette.contains(QStringLiteral("")));
  EXPECT_TRUE(palette.contains(QStringLiteral("Yellow")));
}

TEST(TouchViewPalette, DrawingSkipsAMissingColour) {
  // A palette loaded for this test alone, so the lookups below do not run on the shared one that
  // other tests read.
  const TouchViewPalette palette = TouchViewPalette::load(QString::fromLatin1(TouchViewPalette::kDuderuResource));
  EXPECT_EQ(palette.brushOrSkip(QStringLiteral("NoSuchColour")), nullptr);
  // The same missing name is asked for twice, since drawing repeats on every paint: the second
  // miss has to be as quiet as the first.
  EXPECT_EQ(palette.brushOrSkip(QStringLiteral("NoSuchColour")), nullptr);
  ASSERT_NE(palette.brushOrSkip(QStringLiteral("Frame")), nullptr);
  EXPECT_EQ(palette.brushOrSkip(QStringLiteral("Frame"))->color(), QColor(0x92, 0x92, 0x92));
}

TEST(TouchViewPalette, SlotColoursAreClamped) {
  const TouchViewPalette& palette = *TouchViewPalette::duderu();
  struct Case {
    int index;
    int expected;
  };
  // Below 0 the index becomes 0 and above 15 it becomes 15, so 16 reads slot 15 while 7 stays 7.
  for (const Case& c : {Case{-100, 0}, Case{-1, 0}, Case{0, 0}, Case{7, 7}, Case{15, 15}, Case{16, 15}, Case{1000, 15}}) {
    EXPECT_EQ(palette.slot(c.index).color(), palette.slot(c.expected).color()) << c.index;
  }
  // The loop compares the palette only with itself and would pass if every slot had one colour;
  // these two lines tie the ends to actual values.
  EXPECT_EQ(palette.slot(-1).color(), QColor(0x4D, 0x4D, 0x4D));
  EXPECT_EQ(palette.slot(99).color(), QColor(0x62, 0x62, 0x62));
}

TEST(TouchViewPalette, HexReadsSixDigitsAfterAnyHashes) {
  struct Case {
    const char* text;
    QColor expected;
  };
  // Either letter case is read, and leading hashes are dropped however many there are: none, one
  // and two all leave FDB812.
  for (const Case& c : {Case{"#fdb812", QColor(0xFD, 0xB8, 0x12)}, Case{"##FDB812", QColor(0xFD, 0xB8, 0x12)},
                        Case{"FdB812", QColor(0xFD, 0xB8, 0x12)}, Case{"#000000", QColor(0, 0, 0)},
                        Case{"#FFFFFF", QColor(255, 255, 255)}}) {
    EXPECT_EQ(TouchViewPalette::hex(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_EQ(TouchViewPalette::hex(QString::fromLatin1(c.text)).alpha(), 255) << c.text;
  }
}

TEST(TouchViewPalette, HexRefusesOtherLengthsAndDigits) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // What remains after the hashes must be exactly six hex digits: five, seven or none are refused.
  // The last two cases do have six characters, but start with a space or a plus sign, which a
  // lenient number parser would accept.
  for (const Case& c : {Case{"#FDB81", Kind::Format}, Case{"#FDB8123", Kind::Format}, Case{"", Kind::Format}, Case{"###", Kind::Format},
                        Case{"#FDB8G2", Kind::Format}, Case{"# DB812", Kind::Format}, Case{"#+DB812", Kind::Format}}) {
    const auto [kind, message] = paletteFailure([&] { TouchViewPalette::hex(QString::fromLatin1(c.text)); });
    EXPECT_EQ(kind, c.kind) << c.text;
    // The message quotes the text as it was given, hashes included, not the stripped digits.
    EXPECT_EQ(message, std::string("TouchView colour '") + c.text + "' is not #RRGGBB.") << c.text;
  }
}

TEST(TouchViewPalette, ParsingOrdersSlotsByIndexAndKeepsScreenOrder) {
  // The slots are listed as 2, 0, 1, so the result shows whether index or position in the array
  // decides.
  const TouchViewPalette palette = TouchViewPalette::parse(paletteDocument(
      R"("screen":{"Zed":"#010203","Alpha":"#0A0B0C"})",
      R"("slots":[{"index":2,"name":"Two","color":"#000002"},{"index":0,"name":"Zero","color":"#000000"},{"index":1,"name":"One","color":"#000001"}])"));
  // Zed stays ahead of Alpha. A QJsonObject hands out its keys sorted, so walking one would turn
  // the two round and lose the screen order.
  EXPECT_EQ(palette.names(), QStringList({"Zed", "Alpha"}));
  EXPECT_EQ(palette.slotNames(), QStringList({"Zero", "One", "Two"}));
  EXPECT_EQ(palette.slot(2).color(), QColor(0, 0, 2));
  // The upper limit follows the number of slots read, not a fixed 15: with three slots, index 5
  // gives slot 2.
  EXPECT_EQ(palette.slot(5).color(), QColor(0, 0, 2));
  EXPECT_EQ(palette["Zed"].color(), QColor(1, 2, 3));
}

TEST(TouchViewPalette, ParsingFailuresHaveTheirKinds) {
  struct Case {
    const char* name;
    QByteArray document;
    Kind kind;
  };
  // Two valid halves. Most cases break one half and keep the other, so the failure can only come
  // from the broken one.
  const char* goodScreen = R"("screen":{"A":"#000000"})";
  const char* goodSlots = R"("slots":[{"index":0,"name":"N","color":"#000000"}])";
  // An absent member is KeyNotFound, a screen of the wrong JSON type is InvalidOperation, and text
  // or a value that cannot be read is Format. The index must be a whole JSON number, so 0.5 and
  // the string "0" are both Format.
  const std::vector<Case> cases = {
      {"not json", "{", Kind::Format},
      {"no screen", QByteArray("{") + goodSlots + "}", Kind::KeyNotFound},
      {"screen not an object", paletteDocument(R"("screen":[1])", goodSlots), Kind::InvalidOperation},
      {"bad screen colour", paletteDocument(R"("screen":{"A":"#00000"})", goodSlots), Kind::Format},
      {"no slots", QByteArray("{") + goodScreen + "}", Kind::KeyNotFound},
      {"slot without index", paletteDocument(goodScreen, R"("slots":[{"name":"N","color":"#000000"}])"), Kind::KeyNotFound},
      {"slot without colour", paletteDocument(goodScreen, R"("slots":[{"index":0,"name":"N"}])"), Kind::KeyNotFound},
      {"slot without name", paletteDocument(goodScreen, R"("slots":[{"index":0,"color":"#000000"}])"), Kind::KeyNotFound},
      {"fractional index", paletteDocument(goodScreen, R"("slots":[{"index":0.5,"name":"N","color":"#000000"}])"), Kind::Format},
      {"text index", paletteDocument(goodScreen, R"("slots":[{"index":"0","name":"N","color":"#000000"}])"), Kind::Format},
  };
  for (const Case& c : cases) {
    const auto [kind, message] = paletteFailure([&] { TouchViewPalette::parse(c.document); });
    EXPECT_EQ(kind, c.kind) << c.name << ": " << message;
  }
}

TEST(TouchViewPalette, APaletteWithoutSlotColoursFailsOnlyWhenOneIsAskedFor) {
  // An empty slot array is accepted while parsing. Clamping then has no index to fall back to, so
  // slot(0) raises where a filled palette would return a colour.
  const TouchViewPalette palette = TouchViewPalette::parse(paletteDocument(R"("screen":{"A":"#000000"})", R"("slots":[])"));
  EXPECT_EQ(palette.slotCount(), 0);
  EXPECT_EQ(paletteFailure([&] { (void)palette.slot(0); }).first, Kind::InvalidOperation);
}

}  // namespace touchview_palette_test
}  // namespace plexa::touchview
