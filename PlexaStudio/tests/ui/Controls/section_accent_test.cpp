// Section accents: the swatch, rule and text follow the section a widget sits in, and the key
// range bar marks its range in the section's colours or its own.
#include "Duderu.UI/Controls/Panel/accent_bar.hpp"
#include "Duderu.UI/Controls/Panel/accent_swatch.hpp"
#include "Duderu.UI/Controls/Panel/accent_text.hpp"
#include "Duderu.UI/Controls/Keyboard/key_range_bar.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"

#include "ui/panel_probe.hpp"

#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

using testing::paintAlone;
using testing::token;

TEST(SectionAccent, ControlsFollowTheirSection) {
  QWidget osc;
  QWidget fx;
  Section::setSectionClass(&osc, QStringLiteral("section-osc"));
  Section::setSectionClass(&fx, QStringLiteral("section-fx"));
  QWidget outside;
  auto* swatch = new AccentSwatch(&outside);
  auto* bar = new AccentBar(&outside);
  auto* text = new AccentText(QStringLiteral("Filter"), &outside);
  EXPECT_EQ(swatch->sizeHint(), QSize(0, 0));
  EXPECT_EQ(bar->sizeHint(), QSize(0, 0));
  const QColor ordinary = text->palette().color(QPalette::WindowText);

  swatch->setParent(&osc);
  bar->setParent(&osc);
  text->setParent(&osc);
  EXPECT_EQ(swatch->sizeHint(), QSize(15, 8));
  EXPECT_EQ(bar->sizeHint(), QSize(0, 2));
  bar->setBarHeight(3);
  EXPECT_EQ(bar->sizeHint(), QSize(0, 3));
  EXPECT_EQ(text->palette().color(QPalette::WindowText), token(&osc, "SectionOscText"));
  EXPECT_EQ(paintAlone(*swatch, {15, 12}).pixelColor(4, 6), token(&osc, "SectionOsc"));

  text->setParent(&fx);
  EXPECT_EQ(text->palette().color(QPalette::WindowText), token(&fx, "SectionFxText"));
  Section::setAccentText(&fx, QBrush(QColor(1, 2, 3)));  // a brush of its own wins over the class
  EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(1, 2, 3));
  text->setParent(&outside);
  EXPECT_EQ(text->palette().color(QPalette::WindowText), ordinary);
}

TEST(KeyRangeBar, MarksTheRangeInTheSectionsColoursOrItsOwn) {
  QWidget plain;
  KeyRangeBar bar(&plain);
  bar.setNoteRange(60, 71);
  bar.setRange(64, 62);  // either order
  EXPECT_EQ(paintAlone(bar, {140, 3}).pixelColor(70, 1).alpha(), 0);  // too low to draw
  const QImage own = paintAlone(bar, {140, 14});
  EXPECT_EQ(own.pixelColor(40, 13), token(&plain, "KnobArc"));  // the line under D..E
  EXPECT_EQ(own.pixelColor(100, 13).alpha(), 0);                // nothing under A
  EXPECT_EQ(own.pixelColor(130, 8), token(&plain, "SurfaceControlHover"));  // the strip outside the range

  QWidget amp;
  Section::setSectionClass(&amp, QStringLiteral("section-amp"));
  bar.setParent(&amp);
  EXPECT_EQ(paintAlone(bar, {140, 14}).pixelColor(40, 13), token(&amp, "SectionAmp"));

  // One black note marks exactly that key; one white note its slice between the black keys.
  bar.setParent(&plain);
  bar.setRange(61, 61);
  const QImage black = paintAlone(bar, {140, 14});
  EXPECT_EQ(black.pixelColor(14, 12), token(&plain, "KnobArc"));
  EXPECT_EQ(black.pixelColor(24, 13).alpha(), 0);
  EXPECT_EQ(black.pixelColor(11, 13).alpha(), 0);
}

}  // namespace
}  // namespace plexa::ui
