// The design system gallery: its swatches, their value texts in both variants, and pictures of
// the whole page in both variants for a person to look at.
#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Gallery/flow_layout.hpp"
#include "Duderu.UI/Themes/app_theme.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/Controls/field_box.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Views/Pages/design_system_gallery.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace plexa::views {
namespace {

using ui::Theme;
using ui::ThemeVariant;

// Checks the gallery page, the layouts it is built on and some app controls against the one shared
// Theme. Tests that switch the variant put Light back at the end, because the next test reads the
// same Theme. valueOf finds a swatch by its token key as object name and reads the text of its
// value label; an unknown key gives a text that no expected colour matches. Tests that grab pixels
// first wait until the window is exposed, while the pure layout checks need no window at all.
QString valueOf(const DesignSystemGallery& gallery, const char* key) {
  auto* swatch = gallery.findChild<QWidget*>(key);
  if (!swatch)
    return "missing swatch";
  return swatch->findChild<QLabel*>("SwatchValue")->text();
}

TEST(DesignSystemGallery, ShowsTheAppPaletteAsNamedSwatchesThatFollowTheVariant) {
  ui::AppTheme::install(*qApp);
  Theme::instance().setVariant(ThemeVariant::Light);
  DesignSystemGallery gallery;
  auto* host = gallery.findChild<QWidget*>("SwatchHost");
  ASSERT_NE(host, nullptr);
  const auto names = host->findChildren<QLabel*>("SwatchName");
  // The count with the first and last names pins the palette's size and order, so a colour added
  // to it has to change this number too.
  ASSERT_EQ(names.size(), 26);
  EXPECT_EQ(names.front()->text(), "SurfaceBase");
  EXPECT_EQ(names.back()->text(), "DangerSoft");
  QStringList groups;
  for (QLabel* l : host->findChildren<QLabel*>()) {
    // Headings have no object name of their own and are told from the swatch labels by their
    // class. The comparison below covers their order as well as their texts.
    if (l->property("class") == "eyebrow")
      groups << l->text();
  }
  EXPECT_EQ(groups, (QStringList{"SURFACES", "STROKES", "TEXT", "BRAND & SIGNAL", "STATUS"}));
  EXPECT_EQ(valueOf(gallery, "BrushAccent"), "#2F6BF0");
  // The gallery built under Light is kept, so the new values prove that existing swatches rewrite
  // their texts when the variant changes.
  Theme::instance().setVariant(ThemeVariant::Dark);
  EXPECT_EQ(valueOf(gallery, "BrushAccent"), "#4D7CFF");
  EXPECT_EQ(valueOf(gallery, "BrushSurfaceRaised"), "#161A20");
  Theme::instance().setVariant(ThemeVariant::Light);
}

TEST(DesignSystemGallery, DescribesBrushes) {
  struct Case {
    QBrush brush;
    const char* text;
  };
  // Opaque colours read as upper-case #RRGGBB, and partly transparent ones as lower-case with the
  // alpha first. Zero alpha reads "Transparent" although its RGB is white. A default brush has no
  // style and counts as unresolved, and a patterned one has no single colour to name.
  for (const Case& c : {Case{QBrush(QColor(0x1F, 0x2A, 0x3B)), "#1F2A3B"},
                        Case{QBrush(QColor::fromRgba(0x00FFFFFFu)), "Transparent"},
                        Case{QBrush(QColor::fromRgba(0x141E6EFFu)), "#141e6eff"},
                        Case{QBrush(), "UNRESOLVED"},
                        Case{QBrush(Qt::red, Qt::Dense4Pattern), "?"}}) {
    EXPECT_EQ(DesignSystemGallery::describe(c.brush), c.text);
  }
}

TEST(DesignSystemGallery, WrapPanelsKeepTheirGaps) {
  QWidget host;
  auto* flow = new ui::FlowLayout(&host, 10, 8);
  QList<QWidget*> cells;
  for (int i = 0; i < 7; ++i) {
    auto* cell = new QWidget;
    cell->setFixedSize(138, 40);
    flow->addWidget(cell);
    cells << cell;
  }
  // The height depends on the width, so it is asked for first. Setting the geometry by hand then
  // places the cells without showing the host.
  host.resize(450, flow->heightForWidth(450));
  flow->setGeometry(host.rect());
  // Three fit on a 450 line: 3 * 138 + 2 * 10 = 434.
  EXPECT_EQ(flow->heightForWidth(450), 3 * 40 + 2 * 8);
  for (int i = 0; i < cells.size(); ++i) {
    for (int j = i + 1; j < cells.size(); ++j) {
      const QRect a = cells[i]->geometry();
      const QRect b = cells[j]->geometry();
      // Cell 0 covers x 0 to 137 and grows to 146, while its right neighbour starts at 148. A
      // neighbour closer than 9 pixels would intersect; the exact gaps are checked after the loop.
      EXPECT_FALSE(a.adjusted(0, 0, 9, 7).intersects(b)) << i << " touches " << j;
    }
  }
  // QRect::right() and bottom() name the last pixel inside, so the free pixels between two cells
  // are the difference less 1.
  EXPECT_EQ(cells[1]->geometry().left() - cells[0]->geometry().right() - 1, 10);
  EXPECT_EQ(cells[3]->geometry().top() - cells[0]->geometry().bottom() - 1, 8);
}

TEST(DesignSystemGallery, UniformGridCellsNeverTouchWhileASpacingIsSet) {
  struct Case {
    const char* name;
    int count, rows, columns, first;
    QSize size;
    int rowGap, columnGap;
  };
  // Several sizes do not divide evenly, such as 301 - 2 * 6 = 289 over three columns. The leftover
  // pixels have to go into the cells, since the gaps are checked exactly. Zero rows means the
  // count decides: 1 skipped place plus 4 cells fill two rows of three.
  const Case cases[] = {{"3 x 2 with gaps", 5, 2, 3, 0, {301, 60}, 4, 6},
                        {"one row of six", 6, 1, 6, 0, {250, 30}, 0, 2},
                        {"first column 1", 4, 0, 3, 1, {200, 90}, 3, 3},
                        {"no gaps share edges", 4, 2, 2, 0, {101, 51}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<QRect> cells = ui::EvenGrid::cells(c.count, c.rows, c.columns, c.first, c.size, c.rowGap, c.columnGap);
    ASSERT_EQ(cells.size(), c.count);
    for (int i = 0; i < cells.size(); ++i) {
      EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(cells[i])) << i;
      for (int j = i + 1; j < cells.size(); ++j) {
        const QRect& a = cells[i];
        const QRect& b = cells[j];
        EXPECT_FALSE(a.intersects(b)) << i << " overlaps " << j;
        // Neighbours in the list share a row only when their tops match; at a row's end the next
        // cell starts a new line and is skipped.
        if (j == i + 1 && a.top() == b.top()) {
          EXPECT_EQ(b.left() - a.right() - 1, c.columnGap) << i << " and " << j;
        }
        // Holds because the cases have at most two rows. With three, cells two rows apart would be
        // compared with a single gap as well.
        if (a.left() == b.left() && b.top() > a.top()) {
          EXPECT_EQ(b.top() - a.bottom() - 1, c.rowGap) << i << " and " << j;
        }
      }
    }
  }
  // Shown, a grid places its children with the gaps.
  ui::EvenGrid grid;
  grid.setColumns(3);
  grid.setRows(1);
  grid.setColumnSpacing(6);
  QList<QWidget*> children;
  for (int i = 0; i < 3; ++i) {
    children << new QWidget;
    grid.addWidget(children.back());
  }
  // 312 - 2 * 6 leaves 300, so each column is 100 wide and the last one ends on pixel 311.
  grid.resize(312, 30);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  EXPECT_EQ(children[1]->geometry().left() - children[0]->geometry().right() - 1, 6);
  EXPECT_EQ(children[2]->geometry().right(), 311);
}

TEST(DesignSystemGallery, AppControlsFieldsPasswordsAndTheRing) {
  ui::AppTheme::install(*qApp);
  auto* input = new QLineEdit("secret");
  shell::FieldBox field("Password", input);
  EXPECT_EQ(field.headerLabel()->palette().color(QPalette::WindowText), Theme::instance().color("BrushTextSecondary"));
  // Only the class property changes here; the echo mode has to follow it in both directions
  // without a direct call.
  input->setProperty("class", "password");
  EXPECT_EQ(input->echoMode(), QLineEdit::Password);
  input->setProperty("class", QString());
  EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
  Theme::instance().setVariant(ThemeVariant::Dark);
  // Naming Dark explicitly checks that the label took the new variant's colour, not just whatever
  // colour is current.
  EXPECT_EQ(field.headerLabel()->palette().color(QPalette::WindowText),
            Theme::instance().color("BrushTextSecondary", ThemeVariant::Dark));
  Theme::instance().setVariant(ThemeVariant::Light);

  shell::ProgressRing ring;
  EXPECT_TRUE(ring.isActive());
  EXPECT_EQ(ring.size(), QSize(30, 30));
  ring.setActive(false);
  // Once the ring is stopped, a pass through the event loop must not move the angle.
  const double still = ring.angle();
  QTest::qWait(0);
  EXPECT_EQ(ring.angle(), still);
  ring.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ring));
  // The arc is drawn in the accent colour somewhere on the ring.
  const QImage image = ring.grab().toImage();
  bool accent = false;
  for (int x = 0; x < image.width() && !accent; ++x) {
    // Where the arc lies depends on the angle, so any one pixel of the exact accent colour is
    // enough, and both loops stop at the first.
    for (int y = 0; y < image.height() && !accent; ++y)
      accent = image.pixelColor(x, y) == Theme::instance().color("BrushAccent");
  }
  EXPECT_TRUE(accent);
}

TEST(DesignSystemGallery, InfoBarFollowsItsSeverityAndCloses) {
  shell::InfoBar bar;
  EXPECT_FALSE(bar.isVisibleTo(nullptr) && bar.isOpen());
  bar.setOpen(true);
  // A window counts as hidden until it is first shown, so this proves that opening the bar also
  // shows it.
  EXPECT_FALSE(bar.isHidden());
  using Severity = shell::InfoBar::Severity;
  for (auto [severity, glyph] : {std::pair{Severity::Success, "\u2713"}, {Severity::Warning, "!"},
                                 {Severity::Error, "\u2715"}, {Severity::Informational, "i"}}) {
    bar.setSeverity(severity);
    EXPECT_EQ(bar.severityGlyph(), QString::fromUtf8(glyph));
  }
  int closed = 0;
  QObject::connect(&bar, &shell::InfoBar::closed, [&] { ++closed; });
  auto* close = bar.findChild<QPushButton*>("PART_CloseButton");
  ASSERT_NE(close, nullptr);
  // One click has to clear the open state, hide the bar and emit closed exactly once.
  close->click();
  EXPECT_FALSE(bar.isOpen());
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(closed, 1);
  bar.setClosable(false);
  // isHidden reads the button's own state, so it can be checked although the bar around it is
  // already hidden.
  EXPECT_TRUE(close->isHidden());
}

// Set PLEXA_GALLERY_PICTURES to a folder to keep the pictures for a look.
TEST(DesignSystemGallery, RendersInBothVariants) {
  ui::AppTheme::install(*qApp);
  const QString folder = qEnvironmentVariable("PLEXA_GALLERY_PICTURES");
  for (ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
    Theme::instance().setVariant(variant);
    DesignSystemGallery gallery;
    gallery.resize(1100, 900);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    QWidget* page = gallery.widget();
    // The page is stretched to its full height so the picture also holds what the scroll view
    // would cut off. heightForWidth is -1 for a widget whose height does not depend on its width,
    // and the size hint steps in then.
    page->resize(1100 - 2, page->heightForWidth(1098) > 0 ? page->heightForWidth(1098) : page->sizeHint().height());
    const QImage image = page->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QColor background = Theme::instance().color("BrushSurfaceBase");
    // A point this close to the corner lies in the page's margin, where only the background is
    // painted.
    EXPECT_EQ(image.pixelColor(4, 4), background);
    if (!folder.isEmpty()) {
      QDir().mkpath(folder);
      EXPECT_TRUE(image.save(QDir(folder).filePath(QStringLiteral("gallery-%1.png").arg(ui::variantName(variant)))));
    }
  }
  Theme::instance().setVariant(ThemeVariant::Light);
}

}  // namespace
}  // namespace plexa::views
