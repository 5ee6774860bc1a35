// The piano keyboard control: measuring, the zone band's geometry, presses, arrows, zone edge
// drags and the colours its keys paint in.
#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"

#include "ui/panel_probe.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace plexa::ui {
namespace {

using testing::token;
using testing::contrast;

constexpr double kInfinite = std::numeric_limits<double>::infinity();

KeyZone* addZone(QObject* owner, int low, int high, int row) {
  auto* zone = new KeyZone(owner);
  zone->setLow(low);
  zone->setHigh(high);
  zone->setRow(row);
  return zone;
}

TEST(PianoKeyboard, MeasuresTheKeysAtTruePianoProportions) {
  PianoKeyboard keyboard;
  QSizeF size = keyboard.measure({600, kInfinite});
  EXPECT_EQ(size.width(), 600);
  EXPECT_NEAR(size.height(), 73.65, 0.01);  // 52 white keys of 600 / 52
  EXPECT_EQ(keyboard.measure({kInfinite, kInfinite}).width(), 600);
  keyboard.setMaxKeysHeight(10);
  EXPECT_EQ(keyboard.measure({6000, kInfinite}).height(), 24);  // the cap is raised to 24
  keyboard.setMaxKeysHeight(150);
  EXPECT_EQ(keyboard.measure({6000, kInfinite}).height(), 150);
  EXPECT_EQ(keyboard.measure({600, 50}).height(), 50);
}

TEST(PianoKeyboard, BandRowsAndHeights) {
  PianoKeyboard keyboard;
  QObject owner;
  EXPECT_EQ(keyboard.rows(), 0);
  EXPECT_EQ(keyboard.bandAreaHeight(), 0);
  keyboard.setZones({addZone(&owner, 60, 64, 0), addZone(&owner, 65, 70, 0), addZone(&owner, 40, 50, 2)});
  EXPECT_EQ(keyboard.rows(), 3);
  EXPECT_EQ(keyboard.rowHeight(), 14);
  EXPECT_EQ(keyboard.bandAreaHeight(), 52);  // 3 * 16 + 4

  struct Case { int rows; double rowHeight; };
  for (const Case& c : {Case{2, 14}, Case{5, 12.4}, Case{40, 2}}) {
    SCOPED_TRACE(c.rows);
    QObject zones;
    keyboard.setZones({addZone(&zones, 60, 64, c.rows - 1)});
    keyboard.setFixedHeight(100);
    EXPECT_NEAR(keyboard.rowHeight(), c.rowHeight, 1e-9);
  }
}

TEST(PianoKeyboard, PressesKeysButNotTheBandAndMovesTheSelectionWithArrows) {
  PianoKeyboard keyboard;
  QObject owner;
  keyboard.setLowestNote(60);
  keyboard.setHighestNote(71);
  keyboard.setZones({addZone(&owner, 60, 71, 0)});  // band 20 high
  keyboard.resize(140, 20 + 128);
  QSignalSpy pressed(&keyboard, &PianoKeyboard::notePressed);
  QTest::mouseClick(&keyboard, Qt::LeftButton, {}, QPoint(15, 5));  // over the band
  EXPECT_EQ(pressed.count(), 0);
  EXPECT_EQ(keyboard.keyAt(QPointF(15, 5)), 61);
  QTest::mouseClick(&keyboard, Qt::RightButton, {}, QPoint(15, 40));
  EXPECT_EQ(pressed.count(), 0);
  QTest::mousePress(&keyboard, Qt::LeftButton, {}, QPoint(15, 40));
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 61);
  EXPECT_EQ(keyboard.pressedNote(), 61);
  EXPECT_EQ(keyboard.selectedNote(), 61);
  QTest::mouseRelease(&keyboard, Qt::LeftButton, {}, QPoint(15, 40));
  EXPECT_EQ(keyboard.pressedNote(), -1);

  PianoKeyboard wide;
  wide.setLowestNote(0);
  wide.setHighestNote(127);
  QTest::keyClick(&wide, Qt::Key_Down);
  EXPECT_EQ(wide.selectedNote(), 48);  // from middle C
  wide.setSelectedNote(120);
  QTest::keyClick(&wide, Qt::Key_Up);
  EXPECT_EQ(wide.selectedNote(), 127);
  QTest::keyClick(&wide, Qt::Key_Left);
  EXPECT_EQ(wide.selectedNote(), 126);
}

TEST(PianoKeyboard, ZoneEdgeDragsStopAtTheOtherEdgeAndReportChanges) {
  PianoKeyboard keyboard;
  QObject owner;
  keyboard.setLowestNote(60);
  keyboard.setHighestNote(71);
  KeyZone* zone = addZone(&owner, 62, 64, 0);
  zone->setEditable(true);
  keyboard.setZones({zone});
  keyboard.resize(140, 148);
  QSignalSpy edited(&keyboard, &PianoKeyboard::zoneEdited);
  // Slices of 60..71 in 140: D (24, 36) and E (48, 60).
  ASSERT_TRUE(keyboard.edgeAt(QPointF(27, 8)));
  EXPECT_TRUE(keyboard.edgeAt(QPointF(27, 8))->isLow);
  EXPECT_FALSE(keyboard.edgeAt(QPointF(40, 8)));
  // Drag the low edge far right: it stops at High.
  QTest::mousePress(&keyboard, Qt::LeftButton, {}, QPoint(25, 8));
  QTest::mouseMove(&keyboard, QPoint(130, 8));
  EXPECT_EQ(zone->low(), 64);
  QTest::mouseRelease(&keyboard, Qt::LeftButton, {}, QPoint(130, 8));
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited.at(0).at(0).value<KeyZone*>(), zone);
  // A drag that ends where it began reports nothing.
  QTest::mousePress(&keyboard, Qt::LeftButton, {}, QPoint(58, 8));
  QTest::mouseMove(&keyboard, QPoint(55, 8));
  QTest::mouseRelease(&keyboard, Qt::LeftButton, {}, QPoint(55, 8));
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(zone->high(), 64);
}

TEST(PianoKeyboard, SelectedEditableZoneWinsOverlappingEdges) {
  PianoKeyboard keyboard;
  QObject owner;
  keyboard.setLowestNote(60);
  keyboard.setHighestNote(71);
  KeyZone* first = addZone(&owner, 60, 62, 0);
  KeyZone* second = addZone(&owner, 63, 66, 0);
  first->setEditable(true);
  second->setEditable(true);
  keyboard.setZones({first, second});
  keyboard.resize(140, 148);
  // First's high edge (36) and second's low edge (36) meet.
  EXPECT_EQ(keyboard.edgeAt(QPointF(36, 8))->zone, first);
  second->setSelected(true);
  EXPECT_EQ(keyboard.edgeAt(QPointF(36, 8))->zone, second);
  EXPECT_TRUE(keyboard.edgeAt(QPointF(36, 8))->isLow);
}

TEST(PianoKeyboard, PaintsKeysInTheirTokenColours) {
  PianoKeyboard keyboard;
  keyboard.setLowestNote(60);
  keyboard.setHighestNote(71);
  keyboard.setShowNoteLabels(false);
  keyboard.resize(140, 128);
  keyboard.setActiveNotes({64});
  const QImage picture = keyboard.grab().toImage();
  EXPECT_EQ(picture.pixelColor(10, 120), token(&keyboard, "KeyWhite"));  // C, below the black keys
  EXPECT_EQ(picture.pixelColor(18, 30), token(&keyboard, "KeyBlack"));   // inside C sharp
  EXPECT_EQ(picture.pixelColor(50, 100), token(&keyboard, "KeyPressed"));  // sounding E
  EXPECT_EQ(picture.pixelColor(12, 0), token(&keyboard, "KeyEdge"));     // C sharp's left border
  EXPECT_EQ(picture.pixelColor(39, 120), token(&keyboard, "KeyEdge"));   // D's right hairline

  // The picture of the keys at rest is kept, and the hover state is drawn over it.
  QMouseEvent move(QEvent::MouseMove, QPointF(90, 120), QPointF(90, 120), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&keyboard, &move);
  EXPECT_EQ(keyboard.hoverNote(), 67);
  const QImage hovered = keyboard.grab().toImage();
  EXPECT_EQ(hovered.pixelColor(90, 120), token(&keyboard, "KeyWhiteHover"));
  EXPECT_EQ(hovered.pixelColor(100, 30), token(&keyboard, "KeyBlack"));  // G sharp stays on top
}

TEST(PianoKeyboard, KeepsOneRestPicturePerVariant) {
  PianoKeyboard keyboard;
  keyboard.setLowestNote(60);
  keyboard.setHighestNote(71);
  keyboard.setShowNoteLabels(false);
  keyboard.resize(140, 128);
  EXPECT_EQ(keyboard.grab().toImage().pixelColor(10, 120), token(&keyboard, "KeyWhite"));
  DesignTokens::setVariantOf(&keyboard, ThemeVariant::Dark);
  const QColor darkWhite = token(&keyboard, "KeyWhite");
  EXPECT_EQ(keyboard.grab().toImage().pixelColor(10, 120), darkWhite);
  keyboard.resize(280, 256);  // a new size paints anew as well
  EXPECT_EQ(keyboard.grab().toImage().pixelColor(20, 240), darkWhite);
  DesignTokens::setVariantOf(&keyboard, std::nullopt);
}

TEST(PianoKeyboard, DrawsNothingWhenTheKeysAreTooShort) {
  PianoKeyboard keyboard;
  keyboard.setLowestNote(60);
  keyboard.setHighestNote(71);
  keyboard.resize(140, 11);
  keyboard.setAutoFillBackground(false);
  QImage picture(140, 11, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  keyboard.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_EQ(picture.pixelColor(10, 5).alpha(), 0);
}

TEST(PianoKeyboard, FadeAndRampKeepOnlyTheColour) {
  const QBrush faded = PianoKeyboard::fade(QBrush(QColor(10, 20, 30, 200)), 0.5);
  EXPECT_EQ(faded.color().alpha(), 100);
  EXPECT_EQ(PianoKeyboard::fade(QBrush(), 1).color().alpha(), 0);
  const QBrush rising = PianoKeyboard::ramp(QBrush(QColor(10, 20, 30, 5)), true, 0.32);
  const auto stops = rising.gradient()->stops();
  ASSERT_EQ(stops.size(), 2);
  EXPECT_EQ(stops[0].second.alpha(), 0);
  EXPECT_EQ(stops[1].second, QColor(10, 20, 30, 82));  // 81.6 rounds to 82
  const QBrush white = PianoKeyboard::ramp(QBrush(Qt::red, Qt::Dense4Pattern), false, 0.5);
  EXPECT_EQ(white.gradient()->stops()[0].second, QColor(255, 255, 255, 128));  // 127.5 to the even 128
}

// The pixel of a label that stands out most from its key, read on the key itself only (between
// its hairlines): the label spills onto the neighbours, whose colours would say nothing.
double strongestInk(const QImage& picture, const PianoKeyboard& keyboard, int note, const QColor& key) {
  const KeySpan span = keyboard.layout().keyExtent(note);
  const double x = keyboard.fit().x;
  const QRectF rect = keyboard.noteLabelRect(note) & QRectF(x + span.left + 1.5, 0, span.right - span.left - 3, keyboard.height());
  double best = 1;
  for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.bottom()); ++y)
    for (int px = static_cast<int>(std::ceil(rect.left())); px < static_cast<int>(rect.right()); ++px)
      best = std::max(best, contrast(picture.pixelColor(px, y), key));
  return best;
}

// The pixels of a label's rectangle painted in the ink itself.
int inkPixels(const QImage& picture, const QRectF& rect, const QColor& ink) {
  int count = 0;
  for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.bottom()); ++y)
    for (int x = static_cast<int>(rect.left()); x < static_cast<int>(rect.right()); ++x)
      if (testing::near(picture.pixelColor(x, y), ink, 12)) ++count;
  return count;
}

// C3 to C6 in 300 × 80, in the variant.
void threeOctaves(PianoKeyboard& keyboard, ThemeVariant variant) {
  DesignTokens::setVariantOf(&keyboard, variant);
  keyboard.setLowestNote(48);
  keyboard.setHighestNote(84);
  keyboard.resize(300, 80);
}

// Labels are painted over everything that marks a key: a sounding C4 shows its label in the ink
// for accent fills, the selected C5 shows its label over the selection marks.
TEST(PianoKeyboard, OctaveLabelsStayOnTopOfHighlights) {
  for (const ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
    SCOPED_TRACE(static_cast<int>(variant));
    PianoKeyboard keyboard;
    threeOctaves(keyboard, variant);
    keyboard.setActiveNotes({60, 64});
    keyboard.setSelectedNote(72);
    const QImage picture = keyboard.grab().toImage();
    ASSERT_FALSE(keyboard.noteLabelRect(60).isEmpty());
    EXPECT_EQ(keyboard.noteLabelInk(60), token(&keyboard, "TextOnAccent"));
    EXPECT_GE(contrast(keyboard.noteLabelInk(60), token(&keyboard, "KeyPressed")), 4.4);  // the theme's own pair
    // Smoothed glyph edges may not reach the full ink: 3 is far above a label under the fill (1).
    EXPECT_GE(strongestInk(picture, keyboard, 60, token(&keyboard, "KeyPressed")), 3);
    EXPECT_EQ(keyboard.noteLabelInk(72), QColor::fromRgba(PianoKeyboard::kWhiteKeyInk));
    EXPECT_GT(inkPixels(picture, keyboard.noteLabelRect(72), keyboard.noteLabelInk(72)), 2);
    EXPECT_TRUE(keyboard.noteLabelRect(61).isEmpty());
  }
}

// White keys stay light in the dark variant too, so the label ink is dark in both.
TEST(PianoKeyboard, OctaveLabelsReadOnWhiteKeysInBothVariants) {
  for (const ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
    SCOPED_TRACE(static_cast<int>(variant));
    PianoKeyboard keyboard;
    threeOctaves(keyboard, variant);
    const QImage picture = keyboard.grab().toImage();
    for (int note : {48, 60, 72, 84}) {
      SCOPED_TRACE(note);
      EXPECT_GE(contrast(keyboard.noteLabelInk(note), token(&keyboard, "KeyWhite")), 4.5);
      EXPECT_GE(contrast(keyboard.noteLabelInk(note), token(&keyboard, "KeyWhiteHover")), 4.5);
      EXPECT_GE(strongestInk(picture, keyboard, note, token(&keyboard, "KeyWhite")), 4.5);
    }
  }
}

// Under the veil outside the selected zone a label dims with its key; a brush set in code wins.
TEST(PianoKeyboard, OctaveLabelInkFollowsTheVeilAndCode) {
  PianoKeyboard keyboard;
  keyboard.setLowestNote(48);
  keyboard.setHighestNote(84);
  keyboard.resize(300, 100);
  KeyZone* zone = addZone(&keyboard, 60, 71, 0);
  zone->setSelected(true);
  keyboard.setZones({zone});
  keyboard.setDimOutsideSelectedZone(true);
  const QColor ink = QColor::fromRgba(PianoKeyboard::kWhiteKeyInk);
  EXPECT_EQ(keyboard.noteLabelInk(60), ink);
  const QColor veiled = testing::over(token(&keyboard, "Scrim"), ink);
  const QColor shown = keyboard.noteLabelInk(72);
  EXPECT_TRUE(testing::near(shown, veiled, 1)) << shown.name().toStdString() << " " << veiled.name().toStdString();
  keyboard.brushes().set("LabelBrush", QColor(200, 0, 0));
  EXPECT_EQ(keyboard.noteLabelInk(60), QColor(200, 0, 0));
  keyboard.setShowNoteLabels(false);
  EXPECT_TRUE(keyboard.noteLabelRect(60).isEmpty());
}

}  // namespace
}  // namespace plexa::ui
