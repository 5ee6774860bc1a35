// Chips, panels, overlays, glyphs and the segmented control: kind looks, markers, titles,
// collapsing, dismissing, commands, the amount bar and icon geometry.
#include "Duderu.UI/Controls/Cards/amount_bar.hpp"
#include "Duderu.UI/Controls/Drawing/glyph.hpp"
#include "Duderu.UI/Controls/Drawing/glyphs.hpp"
#include "Duderu.UI/Controls/Cards/modal_overlay.hpp"
#include "Duderu.UI/Controls/Cards/modulation_chip.hpp"
#include "Duderu.UI/Controls/Drawing/path_data.hpp"
#include "Duderu.UI/Controls/Cards/section_panel.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Duderu.UI/Controls/Cards/status_chip.hpp"
#include "Duderu.UI/Controls/Cards/toast_card.hpp"
#include "ui/panel_probe.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace plexa::ui;
using namespace plexa::ui::testing;

// These tests drive the controls as a user would, through synthetic presses and keys, then check
// the resulting state, the signals emitted and the painted pixels. Look checks go by
// pseudo-classes and by theme colours looked up by token name, so they hold whatever the theme's
// actual values are. Pixel checks render a control that has first been given a size, since the
// sampled points are computed from its layout. Signal counts come last in their tests and total
// the earlier steps, so adding or removing a press changes the expected number.
TEST(Chips, KindsSetOnePseudoClassAndTheirMarker) {
  StatusChip chip;
  chip.setText("SAVED");
  const std::pair<ChipKind, const char*> kinds[] = {{ChipKind::Accent, ":accent"},   {ChipKind::Success, ":success"},
                                                    {ChipKind::Warning, ":warning"}, {ChipKind::Error, ":error"},
                                                    {ChipKind::Info, ":info"},       {ChipKind::Modulation, ":modulation"}};
  for (const auto& [kind, name] : kinds) {
    chip.setKind(kind);
    SCOPED_TRACE(name);
    // Every kind is checked against all six names, which also proves that the previous kind's
    // class was removed and not just the new one added.
    for (const auto& [other, otherName] : kinds) EXPECT_EQ(chip.hasPseudoClass(otherName), other == kind);
    EXPECT_TRUE(chip.marker().isEmpty());  // no marker without ShowMarker
  }
  chip.setKind(ChipKind::Neutral);
  chip.setShowMarker(true);
  EXPECT_TRUE(chip.hasPseudoClass(":marker"));
  EXPECT_EQ(chip.marker().boundingRect(), QRectF(0.5, 0.5, 6, 6));  // the circle
  chip.setKind(ChipKind::Warning);
  EXPECT_EQ(chip.marker().boundingRect(), QRectF(0, 0, 7, 6.5));  // the triangle
  EXPECT_EQ(chipMarker(ChipKind::Error).boundingRect(), QRectF(0.5, 0.5, 6, 6));
  // Five elements are one move, three lines to the other corners and the line back to the start;
  // an unclosed outline would have four.
  EXPECT_EQ(chipMarker(ChipKind::Info).elementCount(), 5);  // the diamond, closed
  EXPECT_EQ(chip.sizeHint().height(), 20);
}

TEST(Chips, PaintInTheirKindColours) {
  StatusChip warning("CHECK", ChipKind::Warning, true);
  warning.resize(warning.sizeHint());
  const QImage image = render(warning);
  // A point in the left padding at half of the 20 unit height shows only the background, with no
  // text or marker in the way.
  EXPECT_TRUE(near(pixel(image, 2, 10), tokenColour(warning, "StatusWarningSubtle"), 6));
  // The marker begins at x = 7 and is 7 wide, so 10.5 is its middle. Sampling 2 below the centre
  // line hits the triangle where it is broad.
  EXPECT_TRUE(near(pixel(image, 6 + 1 + 3.5, 10 + 2), tokenColour(warning, "StatusWarning"), 6));

  ToastCard toast("Saved.", ChipKind::Success);
  EXPECT_TRUE(toast.hasPseudoClass(":success"));
  toast.setKind(ChipKind::Info);
  EXPECT_FALSE(toast.hasPseudoClass(":success"));
  EXPECT_STREQ(ToastCard::markerToken(ChipKind::Info), "TextSecondary");
  EXPECT_EQ(toast.marker().boundingRect(), QRectF(0, 0, 7, 7));  // a toast always has its marker
}

TEST(Chips, ToastInAWideColumnIsTallEnoughForItsWrappedMessage) {
  QWidget column;
  auto* lines = new QVBoxLayout(&column);
  auto* toast = new ToastCard("Two samples are longer than the keyboard can hold; they were shortened.", ChipKind::Warning);
  lines->addWidget(toast);
  lines->addStretch(1);
  column.resize(446, 300);
  column.show();
  // The layout gives the toast its size while the events of showing run, so the geometry is read
  // only afterwards.
  QApplication::processEvents();
  ASSERT_EQ(toast->width(), 420);  // the card's own maximum, narrower than the column
  EXPECT_GE(toast->height(), toast->heightForWidth(toast->width()));
  // Widths beyond the maximum are measured as 420. Otherwise a wide column would reserve the
  // height of fewer lines than the card really draws.
  EXPECT_EQ(toast->heightForWidth(10000), toast->heightForWidth(420));
  EXPECT_GT(toast->heightForWidth(150), toast->heightForWidth(420));
}

TEST(SectionPanel, TitleInCapitalsAndHeaderPressesToggle) {
  EXPECT_EQ(sectionTitleText(QString("Filter EG")), "FILTER EG");
  EXPECT_EQ(sectionTitleText(42), "42");
  // No header gives a null string, which isNull tells apart from a title that is merely empty.
  EXPECT_TRUE(sectionTitleText(QVariant()).isNull());

  SectionPanel panel;
  panel.setHeader(QString("Amp"));
  auto* content = new QWidget;
  panel.setContent(content);
  panel.resize(240, 160);
  // isVisible is true only when the ancestors are shown too, so the content checks below need the
  // panel on screen.
  panel.show();
  QSignalSpy expanded(&panel, &SectionPanel::isExpandedChanged);
  QWidget* hit = panel.findChild<QWidget*>("PART_HeaderHit");
  // The presses below dereference this widget, so the test must stop here if the lookup by object
  // name finds nothing.
  ASSERT_NE(hit, nullptr);
  QTest::mouseClick(hit, Qt::RightButton, {}, {20, 10});
  EXPECT_TRUE(panel.isExpanded());
  QTest::mouseClick(hit, Qt::LeftButton, {}, {20, 10});
  EXPECT_FALSE(panel.isExpanded());
  EXPECT_TRUE(panel.hasPseudoClass(":collapsed"));
  EXPECT_FALSE(content->isVisible());
  QTest::mouseClick(hit, Qt::LeftButton, {}, {20, 10});
  EXPECT_TRUE(content->isVisible());
  panel.setIsCollapsible(false);
  QTest::mouseClick(hit, Qt::LeftButton, {}, {20, 10});
  EXPECT_TRUE(panel.isExpanded());
  // Only the two effective left presses count: one collapsed the panel, one expanded it. The right
  // press and the press on the fixed panel emit nothing.
  EXPECT_EQ(expanded.count(), 2);
}

TEST(ModalOverlay, ClosesByEscapeScrimAndCloseButton) {
  QWidget host;
  host.resize(640, 400);
  auto* overlay = new ModalOverlay(&host);
  host.show();
  EXPECT_FALSE(overlay->isVisible());
  // The event is built by hand because its accepted flag must be read afterwards, which keyClick
  // does not offer. A closed overlay has to leave Escape to whatever else may want it.
  QKeyEvent escapeClosed(QEvent::KeyPress, Qt::Key_Escape, {});
  QApplication::sendEvent(overlay, &escapeClosed);
  EXPECT_FALSE(escapeClosed.isAccepted());  // ignored while closed

  QSignalSpy open(overlay, &ModalOverlay::isOpenChanged);
  overlay->setIsOpen(true);
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->geometry(), host.rect());
  EXPECT_EQ(overlay->card()->width(), 560);
  QTest::keyClick(overlay, Qt::Key_Escape);
  EXPECT_FALSE(overlay->isOpen());

  overlay->setIsOpen(true);
  QTest::mouseClick(overlay->card(), Qt::LeftButton, {}, {30, 30});  // the card keeps it open
  EXPECT_TRUE(overlay->isOpen());
  // The point is in the overlay's own coordinates, near its corner and outside the card, so the
  // press lands on the scrim.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, {5, 5});
  EXPECT_FALSE(overlay->isOpen());

  overlay->setIsOpen(true);
  QTest::mouseClick(overlay->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(overlay->isOpen());
  // Three rounds of opening and closing, each change signalled once.
  EXPECT_EQ(open.count(), 6);
  EXPECT_EQ(overlay->closeButton()->toolTip(), "Close (Esc)");
}

TEST(ModulationChip, RunsItsCommandWhenItMay) {
  ModulationChip chip;
  chip.resize(200, 40);
  chip.setCommandParameter(7);
  int runs = 0;
  bool allowed = false;
  // The second function is asked again at each press: it captures the flag by reference, and
  // changing the flag is enough to enable the chip without setting the command anew.
  chip.setCommand([&](const QVariant& parameter) { runs += parameter.toInt(); },
                  [&](const QVariant&) { return allowed; });
  QTest::mouseClick(&chip, Qt::LeftButton);
  EXPECT_EQ(runs, 0);
  allowed = true;
  QTest::mouseClick(&chip, Qt::LeftButton);
  QTest::keyClick(&chip, Qt::Key_Space);
  QTest::keyClick(&chip, Qt::Key_Return);
  QTest::mouseClick(&chip, Qt::RightButton);
  // The parameter 7 is added by the left press, Space and Return, 3 * 7 = 21. The refused first
  // press and the right press add nothing.
  EXPECT_EQ(runs, 21);
  EXPECT_TRUE(chip.hasPseudoClass(":inactive"));
  // Even an amount this small counts as active, although the amount bar draws no fill at 0.001.
  chip.setAmount(0.0002);
  EXPECT_FALSE(chip.hasPseudoClass(":inactive"));
  chip.setIsSelected(true);
  EXPECT_TRUE(chip.hasPseudoClass(":selected"));
}

TEST(AmountBar, FillsFromTheCentre) {
  EXPECT_FALSE(AmountBar::fillRect(0.001, {200, 6}).has_value());
  // The amount is clamped to -1, so the fill covers the whole left half, from 0 to the centre at
  // 100. The band is 2 high, centred in the height of 6.
  EXPECT_EQ(AmountBar::fillRect(-2, {200, 6}), QRectF(0, 2, 100, 2));
  EXPECT_EQ(AmountBar::fillRect(0.5, {200, 6}), QRectF(100, 2, 50, 2));
  AmountBar bar;
  bar.resize(200, 6);
  bar.setAmount(0.5);
  const QImage image = render(bar);
  // With 0.5 the fill spans 100 to 150, so x = 130 lies in it and x = 50 shows the bare track.
  EXPECT_TRUE(near(pixel(image, 130, 2), tokenColour(bar, "ModulationPrimary")));
  EXPECT_TRUE(near(pixel(image, 50, 2), tokenColour(bar, "KnobTrack")));
}

TEST(Glyphs, PathsParseAndFitTheirBox) {
  EXPECT_EQ(parsePathData(u"M3.5,3.5 L10.5,10.5 M10.5,3.5 L3.5,10.5").boundingRect(), QRectF(3.5, 3.5, 7, 7));
  const QRectF magnifier = Glyphs::search().boundingRect();
  EXPECT_NEAR(magnifier.left(), 1.5, 0.01);  // the circle of radius 4.5 around (6, 6)
  EXPECT_NEAR(magnifier.top(), 1.5, 0.01);
  // The circle itself ends at 6 + 4.5 = 10.5; the handle reaches on to 12.5.
  EXPECT_NEAR(magnifier.right(), 12.5, 0.01);
  // An unsupported command empties the whole path, including the valid move before it, and so do
  // numbers with no command in front.
  EXPECT_TRUE(parsePathData(u"M1,1 Q2,2").isEmpty());
  EXPECT_TRUE(parsePathData(u"1,1").isEmpty());
  for (const QPainterPath* glyph : {&Glyphs::undo(), &Glyphs::redo(), &Glyphs::sun(), &Glyphs::moon(), &Glyphs::plug(),
                                    &Glyphs::star(), &Glyphs::edit(), &Glyphs::swap(), &Glyphs::sunSmall()}) {
    const QRectF bounds = glyph->boundingRect();
    EXPECT_GE(bounds.left(), 0.5);
    EXPECT_LE(bounds.right(), 13.6);
    EXPECT_GT(bounds.width(), 4);
  }
  // The 14 unit box is scaled evenly by the smaller ratio, 20 / 14, which makes it 20 wide. The 8
  // units left over are split, so x runs from 4 to 24.
  const QTransform fit = Glyph::fitTransform({28, 20});
  EXPECT_EQ(fit.map(QPointF(0, 0)), QPointF(4, 0));
  EXPECT_EQ(fit.map(QPointF(14, 14)), QPointF(24, 20));

  Glyph filled(Glyphs::star(), nullptr);
  filled.resize(28, 28);
  filled.setIsFilled(true);
  const QImage image = render(filled);
  // The centre of the star lies away from its outline, so it takes the colour from the fill.
  EXPECT_TRUE(near(pixel(image, 14, 14), tokenColour(filled, "TextSecondary")));
}

TEST(SegmentedControl, KeepsOneSegmentSelected) {
  SegmentedControl control;
  EXPECT_EQ(control.selectedIndex(), -1);
  QSignalSpy changed(&control, &SegmentedControl::selectedIndexChanged);
  control.setItems({"A", "B", "C"});
  EXPECT_EQ(control.selectedIndex(), 0);
  // Segment rectangles follow from the control's size, so it is sized before one of them is used
  // as a target.
  control.resize(control.sizeHint());
  control.show();
  QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRects()[2].center().toPoint());
  EXPECT_EQ(control.selectedIndex(), 2);
  // An index past the end is refused, not clamped: the selection stays at 2 and no signal is sent.
  control.setSelectedIndex(7);
  EXPECT_EQ(control.selectedIndex(), 2);
  QTest::keyClick(&control, Qt::Key_Left);
  EXPECT_EQ(control.selectedIndex(), 1);
  // The three changes are -1 to 0 when items arrive, 0 to 2 by the press and 2 to 1 by the key.
  EXPECT_EQ(changed.count(), 3);
  const QList<QRectF> rects = control.segmentRects();
  EXPECT_EQ(rects[0].left(), 3);  // 1 border and 2 inset
  EXPECT_EQ(rects[1].left() - rects[0].right(), 2);
  EXPECT_GE(rects[0].height(), 22);
  // The compact class takes one unit off the inset, and the rectangles asked for next must already
  // reflect it.
  control.setProperty("class", "compact");
  EXPECT_EQ(control.segmentRects()[0].left(), 2);
  const QImage image = render(control);
  // Segment 1 is the selected one after the Left key. Three units inside its left edge shows its
  // fill, ahead of the label.
  EXPECT_TRUE(near(pixel(image, control.segmentRects()[1].left() + 3, control.height() / 2.0),
                   tokenColour(control, "SurfaceControlHover")));
}
