// The app's box and text classes on frames and labels: chips, cards, choices, pills, steps,
// bank tabs and sample-page lists take their token colours, and later classes win.
#include "Duderu.UI/Themes/app_theme.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include "ui/panel_probe.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

using testing::over;
using testing::token;

// Checks through painted pixels and palettes that names in the "class" property give frames,
// labels and lists their token colours. Each ThemeLayout test runs once per variant: SetUp
// installs the theme and picks the variant before any widget is made, box() adds frames to the
// shared window, and show() has to run before fill() or top() read a pixel. The comparison allows
// two levels per channel for rounding when colours are blended, and it ignores alpha.
bool withinTwoLevels(const QColor& got, const QColor& want) {
  return std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                   std::abs(got.blue() - want.blue())}) <= 2;
}

class ThemeLayout : public ::testing::TestWithParam<ThemeVariant> {
protected:
  void SetUp() override {
    AppTheme::install(*qApp);
    Theme::instance().setVariant(GetParam());
    window.resize(400, 300);
    layout = new QVBoxLayout(&window);
  }
  // Theme outlives the fixture, so the variant is put back for whichever test runs next.
  void TearDown() override { Theme::instance().setVariant(ThemeVariant::Light); }

  // The layout hands the frame to the window, which deletes it. The label has no margins around it
  // and is named "text" so tests can find it, and the minimum size leaves room for the sampled
  // pixels.
  QFrame* box(const QString& classes, const QString& text = "MISSING") {
    auto* frame = new QFrame;
    frame->setProperty("class", classes);
    frame->setMinimumSize(120, 28);
    auto* inner = new QHBoxLayout(frame);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text);
    label->setObjectName("text");
    inner->addWidget(label);
    layout->addWidget(frame);
    return frame;
  }
  // Returns void because gtest's fatal assertions can only be used in functions that do.
  void show() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Samples 5 pixels in from the right edge at half height, inside the border and away from the
  // text at the left.
  static QColor fill(QWidget* w) { return w->grab().toImage().pixelColor(w->width() - 5, w->height() / 2); }
  // The middle of the first pixel row lies on the border line and clear of rounded corners.
  static QColor top(QWidget* w) { return w->grab().toImage().pixelColor(w->width() / 2, 0); }

  QWidget window;
  QVBoxLayout* layout = nullptr;
};

TEST_P(ThemeLayout, ChipsTakeTheirStatusAndTheLaterStatusWins) {
  struct Case {
    const char* classes;
    const char* fill;
    const char* border;
  };
  // "chip danger success" has to look like danger although success is written last, so the order
  // of the words in the class does not decide which status wins.
  const Case cases[] = {{"chip", "BrushSurfaceOverlay", "BrushStrokeHairline"},
                        {"chip success", "BrushSuccessSoft", "BrushSuccess"},
                        {"chip accent", "BrushAccentSoft", "BrushAccent"},
                        {"chip danger success", "BrushDangerSoft", "BrushDanger"},
                        {"tableCard", "BrushSurfaceRaised", "BrushStrokeHairline"},
                        {"insetPanel", "BrushSurfaceOverlay", "BrushStrokeHairline"},
                        {"card", "SurfacePanel", "BorderSubtle"},
                        {"choice", "SurfaceRaised", "BorderDefault"},
                        {"choice chosen", "SurfaceSelected", "AccentPrimary"},
                        {"pill", "SurfaceControl", "BorderDefault"},
                        {"pill accent", "SurfaceControl", "AccentPrimary"}};
  std::vector<QFrame*> frames;
  for (const Case& c : cases)
    frames.push_back(box(c.classes));
  show();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].classes);
    EXPECT_TRUE(withinTwoLevels(fill(frames[i]), token(cases[i].fill))) << fill(frames[i]).name().toStdString();
    EXPECT_TRUE(withinTwoLevels(top(frames[i]), token(cases[i].border))) << top(frames[i]).name().toStdString() << " want " << token(cases[i].border).name().toStdString();
  }
}

TEST_P(ThemeLayout, ClassesMoveAndTextsFollowTheirBoxes) {
  QFrame* first = box("choice chosen");
  QFrame* second = box("choice");
  QFrame* accentPill = box("pill accent", "A NEW SET");
  QFrame* plainPill = box("pill", "ADD TO MY SET");
  // The same label class gives different colours below, because the text also depends on the
  // classes of the box around it.
  accentPill->findChild<QLabel*>("text")->setProperty("class", "pill-text");
  plainPill->findChild<QLabel*>("text")->setProperty("class", "pill-text");
  QFrame* step = box("step", "1");
  QFrame* notChip = box("accent");
  // The window is shown before the classes move, so the changes have to restyle widgets that
  // already have their look.
  show();
  // Moving "chosen" swaps the looks at once.
  StyleClasses::remove(first, "chosen");
  StyleClasses::add(second, "chosen");
  EXPECT_TRUE(withinTwoLevels(fill(first), token("SurfaceRaised")));
  EXPECT_TRUE(withinTwoLevels(fill(second), token("SurfaceSelected")));
  // Reads the palette instead of pixels, since the edges of letters blend with the fill behind
  // them.
  auto textColour = [](QFrame* f) {
    return f->findChild<QLabel*>("text")->palette().color(QPalette::WindowText);
  };
  EXPECT_EQ(textColour(accentPill), token("AccentPrimary"));
  EXPECT_EQ(textColour(plainPill), token("TextPrimary"));
  EXPECT_EQ(textColour(step), token("TextOnAccent"));
  EXPECT_EQ(step->findChild<QLabel*>("text")->font().weight(), QFont::Bold);
  // The class fixes the width: box() asked for at least 120, and the step still ends up at 22.
  EXPECT_EQ(step->width(), 22);
  // "accent" alone on a box changes nothing: the window shows through.
  EXPECT_TRUE(withinTwoLevels(fill(notChip), token("BrushSurfaceBase"))) << fill(notChip).name().toStdString();
}

TEST_P(ThemeLayout, BankTabsUnderlineTheSelectedTabAndGlassListsTintTheirRows) {
  auto* tabs = new QListWidget;
  tabs->setProperty("class", "bankTabs");
  tabs->setFlow(QListView::LeftToRight);
  tabs->addItems({"INT-A", "INT-B", "INT-C"});
  tabs->setFixedHeight(40);
  auto* glass = new QListWidget;
  glass->setProperty("class", "glass");
  glass->addItems({"Piano C4", "Piano C5"});
  layout->addWidget(tabs);
  layout->addWidget(glass);
  show();
  tabs->setCurrentRow(1);
  glass->setCurrentRow(0);
  // visualItemRect answers in viewport coordinates, so the viewport is grabbed and not the whole
  // list with its frame.
  const QImage strip = tabs->viewport()->grab().toImage();
  const QRect selected = tabs->visualItemRect(tabs->item(1));
  const QRect other = tabs->visualItemRect(tabs->item(2));
  // The underline lies on the tab's last pixel row. The neighbouring tab is checked at the same
  // place, so a line drawn under the whole strip would fail.
  EXPECT_TRUE(withinTwoLevels(strip.pixelColor(selected.center().x(), selected.bottom()), token("AccentPrimary")));
  EXPECT_FALSE(withinTwoLevels(strip.pixelColor(other.center().x(), other.bottom()), token("AccentPrimary")));
  // The list has no fill of its own: rows tint the window behind them.
  const QImage shown = window.grab().toImage();
  // Takes a row from viewport to window coordinates and samples 6 pixels in from its right end,
  // beyond the text.
  auto at = [&](const QRect& r) {
    return shown.pixelColor(glass->viewport()->mapTo(&window, QPoint(r.right() - 6, r.center().y())));
  };
  const QColor under = token("BrushSurfaceBase");
  // The selected row's tint is translucent, so the expected colour is the tint laid over the
  // window's base. The unselected row has to show that base unchanged.
  EXPECT_TRUE(withinTwoLevels(at(glass->visualItemRect(glass->item(0))), over(token("SmpRowSelected"), under)));
  EXPECT_TRUE(withinTwoLevels(at(glass->visualItemRect(glass->item(1))), under));
}

// The generator names each run after its variant instead of its index.
INSTANTIATE_TEST_SUITE_P(BothVariants, ThemeLayout, ::testing::Values(ThemeVariant::Light, ThemeVariant::Dark),
                         [](const auto& info) { return std::string(variantName(info.param)); });

TEST(ThemeScale, TheUiScaleGrowsMetricsAndFonts) {
  AppTheme::install(*qApp);
  const QString normal = AppTheme::styleSheet(ThemeVariant::Light, 1.0);
  const QString large = AppTheme::styleSheet(ThemeVariant::Light, 1.5);
  EXPECT_TRUE(normal.contains("border-radius: 3px"));
  EXPECT_TRUE(large.contains("border-radius: 5px"));  // 3 * 1.5 rounded
  // Changing the scale has to refresh the application font by itself: 12 pixels times 1.5 are 18,
  // compared here in points.
  Theme::instance().setUiScale(1.5);
  EXPECT_DOUBLE_EQ(qApp->font().pointSizeF(), Theme::pointsFromPixels(18));
  // Checks the way back and also leaves the shared scale at 1 for later tests.
  Theme::instance().setUiScale(1.0);
  EXPECT_DOUBLE_EQ(qApp->font().pointSizeF(), Theme::pointsFromPixels(12));
}

}  // namespace
}  // namespace plexa::ui
