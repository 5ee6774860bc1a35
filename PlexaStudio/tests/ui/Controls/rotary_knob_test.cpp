// The rotary knob and its face: vertical drags and wheel steps reach the face, detent and arc
// colours, the section accent and the modulation amount's own colour.
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Parameters/knob_face.hpp"
#include "Duderu.UI/Controls/Parameters/physical_knob_face.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include "ui/panel_probe.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

using testing::paintAlone;
using testing::token;

// The colour on the track circle of a 42 face (arc radius 19) at a dial angle.
QColor trackAt(const QImage& image, double angle) {
  // The centre is half of 42. Casting to int truncates, so the probe reads the pixel that contains
  // the point instead of the nearest pixel corner.
  const QPointF p = Draw::onCircle(21, 21, 19, angle);
  return image.pixelColor(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

TEST(RotaryKnob, DragsUpwardsAndStepsWithTheWheel) {
  RotaryKnob knob;
  knob.resize(80, 90);
  EXPECT_EQ(knob.cursor().shape(), Qt::SizeVerCursor);
  // The press lies below the 90-unit-high knob, which works because QTest sends the event straight
  // to the widget. Only the travel counts: 150 - 40 = 110 units upwards, and 110 / 220 * 127 =
  // 63.5.
  QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(40, 150));
  QTest::mouseMove(&knob, QPoint(40, 40));  // 110 of the 220 units per range
  // Checked before the release, because the active arc colour lasts only while the drag is held;
  // after it the brush is back to KnobArc.
  EXPECT_EQ(knob.standardFace()->brushes().get(QStringLiteral("ValueBrush")).color(), token(&knob, "KnobArcActive"));
  QTest::mouseRelease(&knob, Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_EQ(knob.value(), 64);  // 63.5 rounds to the even step
  EXPECT_EQ(knob.standardFace()->value(), 64);
  QWheelEvent up(QPointF(40, 40), QPointF(40, 40), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(&knob, &up);
  EXPECT_EQ(knob.value(), 65);
  EXPECT_EQ(knob.standardFace()->brushes().get(QStringLiteral("ValueBrush")).color(), token(&knob, "KnobArc"));
  // State and value are in place before the look changes, so the checks below prove that the
  // physical face takes over both.
  knob.setState(ParameterVisualState::Modified);
  knob.setLook(RotaryKnob::Look::Physical);
  EXPECT_TRUE(knob.physicalFace()->isEdited());
  EXPECT_EQ(knob.physicalFace()->value(), 65);
  EXPECT_EQ(knob.face(), static_cast<QWidget*>(knob.physicalFace()));
  knob.setKnobSize(24);
  EXPECT_EQ(knob.physicalFace()->width(), 24);
}

TEST(KnobFace, LightsDetentsUpToTheValue) {
  KnobFace face;
  face.setRange(0, 4);
  face.setValue(2);
  const QImage image = paintAlone(face, {42, 42});
  const QColor arc = token(&face, "KnobArc");
  const QColor track = token(&face, "KnobTrack");
  EXPECT_EQ(trackAt(image, 148), arc);    // first segment, 135..161
  EXPECT_EQ(trackAt(image, 270), arc);    // the middle one holds the value
  // Segment centres at 148 and 270 are two segments apart, so the pitch is 61 degrees. That puts
  // the fourth segment, which stands for 3, at 318..344: this probe hits it, and it stays unlit at
  // value 2.
  EXPECT_EQ(trackAt(image, 337.5), track);
  EXPECT_EQ(trackAt(image, 180).alpha(), 0);  // the gap between segments
}

TEST(KnobFace, ArcTakesTheSectionAccentButNotForAModulationAmount) {
  // Declared before the face so that it is destroyed after it. In the reverse order the parent
  // would delete a child that lives on the stack.
  QWidget section;
  Section::setSectionClass(&section, QStringLiteral("section-filter"));
  KnobFace face;
  face.setParent(&section);
  face.setValue(127);
  EXPECT_EQ(trackAt(paintAlone(face, {42, 42}), 300), token(&section, "SectionFilter"));
  face.setIsModulationAmount(true);
  EXPECT_EQ(trackAt(paintAlone(face, {42, 42}), 300), token(&section, "KnobArc"));
  // A token set on the brush itself replaces the default arc colour, even with the modulation flag
  // still on.
  face.brushes().setToken(QStringLiteral("ValueBrush"), QStringLiteral("ModulationPrimary"));
  EXPECT_EQ(trackAt(paintAlone(face, {42, 42}), 300), token(&section, "ModulationPrimary"));
}

TEST(KnobFace, EmptyAndTinyFaces) {
  KnobFace face;
  // Minimum equals maximum, so the value has no span to be measured against. The face must still
  // paint its track and cap at a normal size.
  face.setRange(5, 5);
  face.setValue(5);
  EXPECT_EQ(paintAlone(face, {11, 40}).pixelColor(5, 20).alpha(), 0);
  const QImage empty = paintAlone(face, {42, 42});
  EXPECT_EQ(trackAt(empty, 300), token(&face, "KnobTrack"));  // no value arc on an empty range
  EXPECT_EQ(empty.pixelColor(21, 21), token(&face, "KnobCap"));
}

}  // namespace
}  // namespace plexa::ui

namespace plexa::ui {
namespace {

TEST(RotaryKnob, PhysicalLookPrintsItsLabelInTheFamilysColour) {
  QWidget panel;
  Instrument::setPalette(&panel, QStringLiteral("Smp"));
  auto* knob = new RotaryKnob;
  knob->setLook(RotaryKnob::Look::Physical);
  knob->setLabel(QStringLiteral("GAIN"));
  knob->setParent(&panel);
  panel.show();
  // The knob got its look and label before it had a parent, so the family's colour can only be
  // found after setParent. Pending events are handled before the style sheet is read.
  QApplication::processEvents();
  EXPECT_TRUE(knob->labelPart()->styleSheet().contains(token(&panel, "SmpPrint").name(QColor::HexArgb)));
  EXPECT_FALSE(knob->valuePart()->isVisibleTo(knob));
}

}  // namespace
}  // namespace plexa::ui
