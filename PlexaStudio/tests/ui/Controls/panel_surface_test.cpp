// Panel surface, lamps, inset display, section outline and the physical knob and fader faces:
// their geometry rules and the colours they paint.
#include "Duderu.UI/Controls/Panel/inset_display.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Panel/lamp.hpp"
#include "Duderu.UI/Controls/Panel/panel_surface.hpp"
#include "Duderu.UI/Controls/Parameters/physical_fader_face.hpp"
#include "Duderu.UI/Controls/Parameters/physical_knob_face.hpp"
#include "Duderu.UI/Controls/Panel/section_outline.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"

#include "ui/panel_probe.hpp"

#include <QPainterPath>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

using testing::paintAlone;
using testing::token;

// One pixel with any opacity at all makes the image count as painted, so even a faint smoothed
// edge fails a blank check. An image of zero size counts as blank.
bool isBlank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).alpha() != 0) return false;
  return true;
}

// Gives the controls under test a parent that already carries the Smp palette. Tests declare it
// before the stack controls, so those are destroyed first and detach from the panel, which would
// otherwise delete them as its children.
struct SmpPanel {
  SmpPanel() { Instrument::setPalette(&panel, QStringLiteral("Smp")); }
  QWidget panel;
};

TEST(PanelSurface, TooSmallControlsDrawNothing) {
  SmpPanel smp;
  PanelSurface surface(&smp.panel);
  EXPECT_TRUE(isBlank(paintAlone(surface, {3, 100})));
  // With the 3 wide case above, this pins the smallest drawn side at 4.
  EXPECT_FALSE(isBlank(paintAlone(surface, {4, 4})));
  Lamp lamp(&smp.panel);
  // Lit, so that the blank result has to come from the 5 by 5 size.
  lamp.setIsLit(true);
  EXPECT_TRUE(isBlank(paintAlone(lamp, {5, 5})));
  InsetDisplay display(&smp.panel);
  EXPECT_TRUE(isBlank(paintAlone(display, {3, 40})));
  SectionOutline outline(&smp.panel);
  EXPECT_TRUE(isBlank(paintAlone(outline, {10, 100})));
  PhysicalKnobFace knob(&smp.panel);
  EXPECT_TRUE(isBlank(paintAlone(knob, {15, 100})));
  // The shorter side decides: 15 by 100 stays blank although it is tall, while 16 by 30 paints.
  EXPECT_FALSE(isBlank(paintAlone(knob, {16, 30})));
  PhysicalFaderFace fader(&smp.panel);
  EXPECT_TRUE(isBlank(paintAlone(fader, {60, 41})));
}

// Under other widgets the bare face lets the pointer through; holding controls, it must take the
// pointer, or Qt delivers none to them (a button on it could never be pressed).
TEST(PanelSurface, ABareLayerLetsThePointerThroughAndAHolderOfControlsTakesIt) {
  SmpPanel smp;
  smp.panel.resize(300, 200);
  auto* layer = new PanelSurface(&smp.panel);
  layer->setGeometry(0, 0, 300, 100);
  auto* holder = new PanelSurface(&smp.panel);
  holder->setGeometry(0, 100, 300, 100);
  auto* button = new QPushButton(QStringLiteral("ADD"), holder);
  button->setGeometry(10, 10, 80, 30);
  // Needed before the checks below: childAt skips hidden children, and windowHandle is null until
  // the native window exists.
  smp.panel.show();
  EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The layer does cover this point, but childAt passes over widgets that are transparent for
  // mouse events, and nothing else lies there.
  EXPECT_EQ(smp.panel.childAt(50, 50), nullptr);
  EXPECT_FALSE(holder->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The button starts at y 10 inside a holder that starts at y 100, so it covers y 110 to 139 of
  // the panel and 125 is inside it.
  EXPECT_EQ(smp.panel.childAt(50, 125), button);
  EXPECT_EQ(smp.panel.childAt(200, 150), holder);
  int pressed = 0;
  QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
  // The click goes to the window and not to the button, so Qt has to find the target itself.
  // Clicking the button directly would pass even if its holder let the pointer through.
  QTest::mouseClick(smp.panel.windowHandle(), Qt::LeftButton, {}, QPoint(50, 125));
  EXPECT_EQ(pressed, 1);
}

TEST(PanelSurface, SurfacePaintsEarsScrewsAndFaceInTheFamilysColours) {
  SmpPanel smp;
  PanelSurface surface(&smp.panel);
  surface.setHasRackEars(true);
  const QImage image = paintAlone(surface, {300, 120});
  const QColor faceHi = token(&smp.panel, "SmpFaceHi");
  const QColor face = token(&smp.panel, "SmpFace");
  // The centre lies somewhere between the two face colours. Taking min and max keeps the check
  // independent of which is lighter, and the extra 1 allows for rounding.
  const QColor middle = image.pixelColor(150, 60);
  EXPECT_GE(middle.red(), std::min(faceHi.red(), face.red()) - 1);
  EXPECT_LE(middle.red(), std::max(faceHi.red(), face.red()) + 1);
  // The ears are wood: much redder than the face.
  EXPECT_GT(image.pixelColor(3, 60).red() - image.pixelColor(3, 60).blue(), 10);
  EXPECT_GT(image.pixelColor(296, 60).red() - image.pixelColor(296, 60).blue(), 10);
  // Screw heads sit at (13, 18) and (287, 102): grey metal, not wood.
  for (QPoint at : {QPoint(11, 16), QPoint(285, 100)}) {
    // Each sample lies two pixels left of and above the screw's centre, so (13, 18) is read at
    // (11, 16).
    const QColor screw = image.pixelColor(at);
    EXPECT_LT(std::abs(screw.red() - screw.blue()), 12) << at.x();
  }
}

TEST(PanelSurface, LampLightsInTheAccentOrShowsARecess) {
  SmpPanel smp;
  Lamp lamp(&smp.panel);
  lamp.setIsLit(true);
  EXPECT_EQ(paintAlone(lamp, {9, 9}).pixelColor(5, 5), token(&smp.panel, "SmpAccent"));
  lamp.setLitPart(QStringLiteral("NoSuchThing"));
  QWidget bare;
  Lamp plain(&bare);
  plain.setIsLit(true);
  plain.setLitPart(QStringLiteral("NoSuchThing"));
  // This parent has no instrument palette and the part name is unknown, so the lamp falls back to
  // the general accent.
  EXPECT_EQ(paintAlone(plain, {9, 9}).pixelColor(5, 5), token(&bare, "AccentPrimary"));
  lamp.setIsLit(false);
  const QColor recess = token(&smp.panel, "PanelRecess");
  const QColor centre = paintAlone(lamp, {9, 9}).pixelColor(4, 4);
  // rgb() drops the alpha, so a recess with the right colour but the wrong opacity would slip
  // through the next check alone.
  EXPECT_EQ(centre.alpha(), recess.alpha());
  EXPECT_EQ(centre.rgb(), recess.rgb());
}

TEST(PanelSurface, InsetDisplayShowsTheDisplayGlass) {
  SmpPanel smp;
  InsetDisplay display(&smp.panel);
  EXPECT_EQ(paintAlone(display, {80, 40}).pixelColor(40, 20), token(&smp.panel, "SmpDisplay"));
}

TEST(PanelSurface, OutlineLeavesGapsForTitleAndTrailer) {
  // The path starts right of the title gap and ends left of it. With the left edge L at 0.5, the
  // start is L + 14 + 60 + 6 = 80.5 and the end is L + 10 = 10.5.
  const QPainterPath plain = SectionOutline::outlinePath(200, 100, 60, 0);
  EXPECT_EQ(plain.elementAt(0), QPointF(80.5, 7.5));
  EXPECT_EQ(plain.currentPosition(), QPointF(10.5, 7.5));
  // Here the right edge R is 199.5, so the top line stops at 139.5 and resumes at 189.5.
  const QPainterPath trailer = SectionOutline::outlinePath(200, 100, 60, 40);
  EXPECT_EQ(trailer.elementAt(1), QPointF(139.5, 7.5));  // R - 14 - 40 - 6
  EXPECT_EQ(trailer.elementAt(2), QPointF(189.5, 7.5));  // a new figure from R - 10
  EXPECT_TRUE(trailer.elementAt(2).isMoveTo());
  // A trailer gap that would start before the title gap ends leaves no segment between them.
  const QPainterPath crowded = SectionOutline::outlinePath(100, 100, 60, 40);
  // R is 99.5, so the trailer gap would start at 39.5, before the title gap ends at 80.5. The path
  // therefore begins at R - 10 = 89.5.
  EXPECT_EQ(crowded.elementAt(0), QPointF(89.5, 7.5));
  EXPECT_TRUE(crowded.elementAt(0).isMoveTo());
}

TEST(PanelSurface, OutlinePaintsInTheFamilysDimPrint) {
  SmpPanel smp;
  SectionOutline outline(&smp.panel);
  outline.setTitleWidth(60);
  // Row 99 holds the bottom edge, which has no gaps. The title's gap runs from x 10.5 to 80.5 on
  // row 7, so x 40 there must stay clear.
  EXPECT_EQ(paintAlone(outline, {200, 100}).pixelColor(100, 99), token(&smp.panel, "SmpPrintDim"));
  EXPECT_EQ(paintAlone(outline, {200, 100}).pixelColor(40, 7).alpha(), 0);  // the title's gap
}

TEST(PanelSurface, FaderGeometry) {
  const double travel = PhysicalFaderFace::travel(142);
  EXPECT_EQ(travel, 120);
  EXPECT_EQ(PhysicalFaderFace::slotCentre(60), 36);
  // Rounding halves upwards would give 31 here and a centre of 37.
  EXPECT_EQ(PhysicalFaderFace::slotCentre(61), 36);  // 30.5 rounds to the even 30
  // Tick 0 is the lowest and tick 10 the highest, 120 apart like the travel. The spacing is not
  // quite even: a plain 131.5 - 12 * i would give 35.5 for tick 8 and 23.5 for tick 9, each one
  // too low on the face.
  const double ticks[] = {131.5, 119.5, 107.5, 95.5, 83.5, 71.5, 59.5, 47.5, 34.5, 22.5, 11.5};
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(PhysicalFaderFace::tickY(i, travel), ticks[i]) << i;
  EXPECT_EQ(PhysicalFaderFace::capWidth(60), 26);
  EXPECT_EQ(PhysicalFaderFace::capWidth(30), 16);
  // A value above the maximum is held at the top of the travel.
  EXPECT_EQ(PhysicalFaderFace::capCentreY(500, 0, 127, travel), 11);
  // An empty range has no fraction to compute, so the cap rests at the bottom, 11 + 120 = 131.
  EXPECT_EQ(PhysicalFaderFace::capCentreY(5, 10, 10, travel), 131);
}

TEST(PanelSurface, PhysicalKnobArcTakesTheFamilyAccentUnlessEdited) {
  SmpPanel smp;
  PhysicalKnobFace knob(&smp.panel);
  knob.setValue(127);
  // The arc at radius R - 4.5 = 15.5 on a 40 face, at the top of the dial.
  const QColor accent = token(&smp.panel, "SmpAccent");
  // The centre of pixel (20, 4) is at y 4.5, which is 15.5 above the middle of the face and so on
  // the arc. rgb() leaves alpha out of the comparison.
  EXPECT_EQ(paintAlone(knob, {40, 40}).pixelColor(20, 4).rgb(), accent.rgb());
  knob.setIsEdited(true);
  EXPECT_EQ(paintAlone(knob, {40, 40}).pixelColor(20, 4).rgb(), token(&smp.panel, "AccentPrimary").rgb());
  // The value and the edited mark are still set, yet without a value the accent must go from the
  // arc.
  knob.setHasValue(false);
  EXPECT_NE(paintAlone(knob, {40, 40}).pixelColor(20, 4).rgb(), token(&smp.panel, "AccentPrimary").rgb());
}

}  // namespace
}  // namespace plexa::ui
