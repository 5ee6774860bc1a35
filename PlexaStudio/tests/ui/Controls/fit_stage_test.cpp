// The design-size stage: its fitting scale, the too-small message, and the page's placement.
#include "Duderu.UI/Controls/Drawing/fit_stage.hpp"

#include <QGraphicsView>
#include <QLabel>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

// Checks the stage in two layers: the static functions that work out the scale and the message,
// then a live stage resized through several rooms to see which of page and message is shown and
// where the page stands. The raw scale is the smaller of the two side ratios, while the applied
// scale does not go under 1.
TEST(FitStage, ScalesUpToItsMaximumAndNeverBelowOne) {
  struct Case { double w, h, designW, designH, maximum, scale; };
  const Case cases[] = {
      {1000, 560, 1000, 560, 8, 1},   {2000, 1120, 1000, 560, 8, 2},
      {20000, 11200, 1000, 560, 8, 8}, {995, 600, 1000, 560, 8, 0.995},
      {2000, 1120, 1000, 560, 0.5, 1}, {500, 500, 0, 560, 8, 1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FitStage::scaleFor(c.w, c.h, c.designW, c.designH, c.maximum), c.scale);
  EXPECT_EQ(FitStage::messageFor(1000, 560),
            QStringLiteral("This page needs 1000 × 560 points of work area. Make the window larger, or zoom out, to show it."));
  EXPECT_EQ(FitStage::messageFor(999.5, 20.4), QStringLiteral("This page needs 1000 × 20 points of work area. Make the window larger, or zoom out, to show it."));
}

TEST(FitStage, HidesThePageOnlyWhenTheRoomIsClearlyTooSmall) {
  FitStage stage;
  stage.setChild(new QLabel(QStringLiteral("page")));
  struct Case { QSize room; bool tooSmall; double scale; QPoint at; };
  // Spare height is split evenly: 1200 - 2 * 560 = 80 puts the page at y 40. A width ratio of
  // 0.995 still shows the page, but 0.99 brings up the message.
  const Case cases[] = {
      {{1000, 560}, false, 1, {0, 0}},
      {{2000, 1200}, false, 2, {0, 40}},
      {{995, 600}, false, 1, {0, 20}},  // overflows to the right, never pushed left
      {{990, 600}, true, 1, {0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room.width());
    stage.resize(c.room);
    // isVisible needs a shown parent, so the stage is shown before the checks.
    stage.show();
    EXPECT_EQ(stage.isTooSmall(), c.tooSmall);
    EXPECT_EQ(stage.appliedScale(), c.scale);
    EXPECT_EQ(stage.message()->isVisible(), c.tooSmall);
    EXPECT_EQ(stage.stage()->isVisible(), !c.tooSmall);
    EXPECT_EQ(stage.stage()->pos(), c.at);
    EXPECT_EQ(stage.stage()->transform().m11(), c.scale);
  }
  EXPECT_EQ(stage.sizeHint(), QSize(1000, 560));
}

}  // namespace
}  // namespace plexa::ui
