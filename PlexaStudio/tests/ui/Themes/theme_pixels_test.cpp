// Stock widgets under the application look take the token colours in both variants, and a
// variant switch repaints what is shown.
#include "Duderu.UI/Themes/app_theme.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include "Shell/Controls/info_bar.hpp"

#include "ui/panel_probe.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace plexa::ui {
namespace {

using testing::contrast;
using testing::over;
using testing::token;

::testing::AssertionResult near(const QColor& got, const QColor& want) {
  // The distance between two colours is their largest difference in red, green or blue; alpha is
  // not compared. Against (100, 100, 100), (102, 99, 100) has distance 2 and passes, while (103,
  // 100, 100) fails.
  const int d = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                          std::abs(got.blue() - want.blue())});
  if (d <= 2)
    return ::testing::AssertionSuccess();
  // Returning an AssertionResult and not a bool lets EXPECT_TRUE print both colours when they
  // differ.
  return ::testing::AssertionFailure() << "got " << got.name().toStdString() << ", want "
                                       << want.name().toStdString();
}

// Runs each of its tests once per variant, with the variant as the test parameter.
class ThemePixels : public ::testing::TestWithParam<ThemeVariant> {
protected:
  void SetUp() override {
    // Runs before every test on the one QApplication, so installing the look has to bear
    // repetition.
    AppTheme::install(*qApp);
    Theme::instance().setVariant(GetParam());
  }
  // The Theme outlives the test, and tests elsewhere expect to find it Light.
  void TearDown() override { Theme::instance().setVariant(ThemeVariant::Light); }
};

TEST_P(ThemePixels, ButtonTakesItsFillBorderAndAccentClass) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* plain = new QPushButton("Secondary");
  auto* accent = new QPushButton("Primary");
  // The class is set before the window is shown, so the first paint already uses the accent look.
  StyleClasses::add(accent, "accent");
  layout->addWidget(plain);
  layout->addWidget(accent);
  window.resize(200, 100);
  window.show();
  // The samples below are taken after exposure, when the layout has given the buttons their final
  // size. ASSERT leaves the test if the window never appears.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage plainImage = plain->grab().toImage();
  // Four pixels in at half height is past the left border and short of the centred caption, so it
  // reads pure fill; row 0 at half width reads the top border. Widget coordinates serve as image
  // coordinates, which holds at a device pixel ratio of 1.
  EXPECT_TRUE(near(plainImage.pixelColor(4, plain->height() / 2), token("ButtonBackground")));
  EXPECT_TRUE(near(plainImage.pixelColor(plain->width() / 2, 0), token("ButtonBorderBrush")));
  const QImage accentImage = accent->grab().toImage();
  EXPECT_TRUE(near(accentImage.pixelColor(4, accent->height() / 2), token("AccentPrimary")));
  EXPECT_GE(plain->height(), int(Theme::instance().number("ControlHeight")));
}

// Pixels of the indicator of a check box or radio button that pass the test.
int indicatorPixels(QAbstractButton* button, const std::function<bool(const QColor&)>& counted) {
  // initFrom copies the button's rectangle and state, from which the style works out where the
  // indicator sits.
  QStyleOptionButton option;
  option.initFrom(button);
  // Check boxes and radio buttons have separate sub-elements in QStyle, so the kind must be known
  // before asking for the rectangle.
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  const QRect box = button->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                                    &option, button);
  const QImage image = button->grab().toImage();
  int count = 0;
  // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
  // inclusive loops.
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (counted(image.pixelColor(x, y)))
        ++count;
  return count;
}
// Counts the pixels that match a colour within the tolerance of near(). Capturing by reference is
// enough, as the predicate is used only during the call.
int indicatorPixels(QAbstractButton* button, const QColor& colour) {
  return indicatorPixels(button, [&colour](const QColor& got) { return bool(near(got, colour)); });
}

TEST_P(ThemePixels, CheckBoxesAndRadioButtonsShowTickedOrNot) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* box = new QCheckBox("Include KORG's factory banks");
  auto* ticked = new QCheckBox("Ticked");
  ticked->setChecked(true);
  auto* radio = new QRadioButton("A new set");
  auto* chosen = new QRadioButton("Add to my set");
  // Radio buttons under one parent exclude each other, so checking this one leaves the other as
  // the unticked sample.
  chosen->setChecked(true);
  for (QWidget* widget : std::initializer_list<QWidget*>{box, ticked, radio, chosen})
    layout->addWidget(widget);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Unticked: a ring in the secondary text ink, which stands out on the page in both variants.
  const QColor ring = token("CheckBoxCheckBackgroundStrokeUncheckedPointerOver");
  const QColor ground = token("BrushSurfaceBase");
  // Guards the test's own premise: ring and page must be more than 60 apart in lightness, or the
  // threshold of 50 below could miss even a ring drawn in its full colour.
  EXPECT_GT(std::abs(ring.lightness() - ground.lightness()), 60);
  const auto standsOut = [&ground](const QColor& got) { return std::abs(got.lightness() - ground.lightness()) > 50; };
  // Asking for more than 12 pixels keeps a few stray ones from passing as a ring.
  EXPECT_GT(indicatorPixels(box, standsOut), 12);
  EXPECT_GT(indicatorPixels(radio, standsOut), 12);
  // Ticked: the accent fill.
  EXPECT_GT(indicatorPixels(ticked, token("AccentPrimary")), 8);
  EXPECT_GT(indicatorPixels(chosen, token("AccentPrimary")), 8);
  // The counterpart to the ticked boxes: without it, an accent drawn regardless of state would
  // pass.
  EXPECT_EQ(indicatorPixels(box, token("AccentPrimary")), 0);
}

TEST_P(ThemePixels, CheckedPickerCellTakesTheSelectedSurface) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* cell = new QPushButton("Grand Piano");
  cell->setCheckable(true);
  cell->setChecked(true);
  StyleClasses::add(cell, "choice");
  auto* page = new QPushButton("2");
  page->setCheckable(true);
  StyleClasses::add(page, "page-number");
  layout->addWidget(cell);
  layout->addWidget(page);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(near(cell->grab().toImage().pixelColor(6, cell->height() / 2), token("SurfaceSelected")));
  // "focused" is a style class here and not keyboard focus. It is added while the cell is on
  // screen, so the next grab must already show the new look.
  StyleClasses::add(cell, "focused");
  EXPECT_TRUE(near(cell->grab().toImage().pixelColor(cell->width() / 2, 3), token("FocusRing")));
  // Read from the palette and not from painted pixels, so the match can be exact. The page button
  // stays unchecked, which is the state this ink belongs to.
  EXPECT_EQ(page->palette().color(QPalette::ButtonText), token("TextSecondary"));
}

TEST_P(ThemePixels, TextBoxTakesTheInsetSurface) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* box = new QLineEdit;
  auto* other = new QPushButton("Secondary");
  box->setPlaceholderText("Project name");
  layout->addWidget(box);
  layout->addWidget(other);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Focus is moved to the button first, because the text box could otherwise hold it and show its
  // focused border in the first grab.
  other->setFocus();
  QImage image = box->grab().toImage();
  EXPECT_TRUE(near(image.pixelColor(3, box->height() / 2), token("TextControlBackground")));
  EXPECT_TRUE(near(image.pixelColor(box->width() / 2, 0), token("TextControlBorderBrush")));
  box->setFocus();
  // hasFocus() is true only in an active window. Stopping here keeps a missing activation from
  // being reported as a wrong border colour.
  ASSERT_TRUE(box->hasFocus());
  // The earlier image is a copy from before the focus change, so the box has to be grabbed again.
  image = box->grab().toImage();
  EXPECT_TRUE(near(image.pixelColor(box->width() / 2, 0), token("TextControlBorderBrushFocused")));
  EXPECT_EQ(box->palette().color(QPalette::PlaceholderText), token("TextTertiary"));
}

TEST_P(ThemePixels, ListSelectionIsTheSubtleAccentOverTheList) {
  QListWidget list;
  list.addItems({"Grand Piano SW1", "Zurna Lead", "Strings"});
  list.resize(220, 120);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  list.setCurrentRow(1);
  // visualItemRect() answers in viewport coordinates, which is why the viewport is grabbed and not
  // the list with its frame.
  const QRect row = list.visualItemRect(list.item(1));
  const QImage image = list.viewport()->grab().toImage();
  // The expected colour is the highlight laid over the list's surface, not the highlight token by
  // itself.
  const QColor selected = over(token("SystemControlHighlightListAccentLowBrush"), token("SurfaceInset"));
  // Item text starts at the left, so four pixels from the right edge there is only the row's
  // background.
  EXPECT_TRUE(near(image.pixelColor(row.right() - 4, row.center().y()), selected));
  // An unselected row must keep the plain surface, which rules out a highlight spread over the
  // whole list.
  const QRect other = list.visualItemRect(list.item(2));
  EXPECT_TRUE(near(image.pixelColor(other.right() - 4, other.center().y()), token("SurfaceInset")));
}

TEST_P(ThemePixels, ToolTipTakesTheOverlaySurface) {
  QWidget window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QToolTip::showText(window.mapToGlobal(QPoint(20, 20)), "Close (Esc)", &window);
  QWidget* tip = nullptr;
  // The tip's widget is private to Qt, so it is looked up by class name among the top-level
  // windows. The lookup is polled until a visible one turns up, and hidden ones are skipped.
  QTRY_VERIFY((tip = [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->inherits("QTipLabel") && w->isVisible())
        return w;
    }
    // The cast gives both returns the same type, which the lambda's deduced return type requires.
    return static_cast<QWidget*>(nullptr);
  }()) != nullptr);
  const QImage image = tip->grab().toImage();
  EXPECT_TRUE(near(image.pixelColor(4, tip->height() / 2), token("ToolTipBackground")));
  EXPECT_EQ(tip->palette().color(QPalette::WindowText), token("ToolTipForeground"));
  QToolTip::hideText();
}

// A message bar's title and message read on its body in every severity, at the width of the
// Checks page in the smallest window; the ink checked is what is painted, style sheet and all.
TEST_P(ThemePixels, MessageBarTextsStandOutFromTheirBody) {
  using Severity = shell::InfoBar::Severity;
  const struct {
    Severity severity;
    const char* body;
  } cases[] = {{Severity::Success, "BrushSuccessSoft"},
               {Severity::Warning, "BrushWarningSoft"},
               {Severity::Error, "BrushDangerSoft"},
               {Severity::Informational, "BrushAccentSoft"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each severity gets a window of its own, so no bar inherits styling or layout from the case
    // before.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new shell::InfoBar;
    bar->setSeverity(c.severity);
    bar->setTitle(QStringLiteral("Ready to export"));
    bar->setMessage(QStringLiteral("Passed — 0 error(s), 0 warning(s), 7 finding(s)."));
    bar->setOpen(true);
    column->addWidget(bar);
    column->addStretch(1);
    window.resize(830, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    // The token is resolved at the bar and not globally, so a variant or override in the bar's
    // scope would count.
    const QColor body = token(bar, c.body);
    for (const char* part : {"PART_Title", "PART_Message"}) {
      SCOPED_TRACE(part);
      const auto* label = bar->findChild<QLabel*>(QString::fromLatin1(part));
      ASSERT_NE(label, nullptr);
      // The image shows the whole window, so the label's corner has to be mapped into window
      // coordinates first.
      const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
      // An empty area would leave the loops below without a pixel to read.
      ASSERT_FALSE(area.isEmpty());
      EXPECT_TRUE(near(image.pixelColor(area.right() - 2, area.center().y()), body));  // the bar's own body
      // 1 is the lowest contrast ratio there is, that of a colour with itself. Antialiased edges
      // blend into the body, so the strongest pixel stands for the ink.
      double best = 1;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, contrast(image.pixelColor(x, y), body));
      // 4.5 to 1 is the WCAG AA minimum for text of normal size.
      EXPECT_GE(best, 4.5);
    }
  }
}

// The variant's name becomes the test's suffix. GoogleTest requires such names to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(BothVariants, ThemePixels,
                         ::testing::Values(ThemeVariant::Light, ThemeVariant::Dark),
                         [](const auto& info) { return std::string(variantName(info.param)); });

// A custom painter that fills itself from a token each frame, counting its frames.
class TokenSwatch : public QWidget {
public:
  int frames = 0;

protected:
  void paintEvent(QPaintEvent*) override {
    ++frames;
    // The brush is looked up again at each paint. A brush kept in a member would go on showing the
    // old variant after a switch.
    QPainter(this).fillRect(rect(), DesignTokens::brush(this, "SurfaceRaised"));
  }
};

TEST(ThemeSwitch, ShownWindowRepaintsInTheNewVariant) {
  AppTheme::install(*qApp);
  // This test is outside the fixture, so it sets the starting variant itself and returns to Light
  // at its end.
  Theme::instance().setVariant(ThemeVariant::Light);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* swatch = new TokenSwatch;
  swatch->setMinimumSize(60, 30);
  auto* button = new QPushButton("Secondary");
  auto* label = new QLabel("Section heading");
  StyleClasses::add(label, "section-title");
  layout->addWidget(swatch);
  layout->addWidget(button);
  layout->addWidget(label);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The first frame must be in before the count is taken. Otherwise a late initial paint could
  // pass for the repaint caused by the switch.
  QTRY_VERIFY(swatch->frames > 0);
  const int before = swatch->frames;

  Theme::instance().setVariant(ThemeVariant::Dark);
  QTRY_VERIFY(swatch->frames > before);
  const QImage image = window.grab().toImage();
  // geometry() is relative to the parent, here the window, so it fits the window's image without
  // mapping.
  const QPoint inSwatch = swatch->geometry().center();
  EXPECT_TRUE(near(image.pixelColor(inSwatch), Theme::instance().color("SurfaceRaised", ThemeVariant::Dark)));
  const QPoint inButton = button->geometry().topLeft() + QPoint(4, button->height() / 2);
  EXPECT_TRUE(near(image.pixelColor(inButton), Theme::instance().color("ButtonBackground", ThemeVariant::Dark)));
  EXPECT_TRUE(near(window.palette().color(QPalette::Window), Theme::instance().color("BrushSurfaceBase", ThemeVariant::Dark)));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::instance().color("TextSecondary", ThemeVariant::Dark));

  // A label styled before it is first shown keeps its class font.
  auto* late = new QLabel("Design system");
  // Sets the class as a bare property, without StyleClasses::add, before the label has ever been
  // shown. Showing it must be enough to apply the font, as no events are processed before the
  // checks.
  late->setProperty("class", "title");
  layout->addWidget(late);
  late->show();
  EXPECT_DOUBLE_EQ(late->font().pointSizeF(), Theme::pointsFromPixels(21));
  EXPECT_EQ(late->font().weight(), QFont::DemiBold);

  // Removing the class returns the label to what it inherits.
  StyleClasses::remove(label, "section-title");
  EXPECT_EQ(label->font().pointSizeF(), window.font().pointSizeF());
  Theme::instance().setVariant(ThemeVariant::Light);
}

}  // namespace
}  // namespace plexa::ui
