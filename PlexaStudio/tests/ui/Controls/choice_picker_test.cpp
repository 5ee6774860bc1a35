// The choice picker with its page bar and even grid: searching, paging, keyboard use of the open
// sheet and of the closed control, the counts and texts, and whole-unit cell edges.
#include "Duderu.UI/Controls/Lists/choice_picker.hpp"
#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Lists/page_bar.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace plexa::ui {
namespace {

// These tests cover the picker's two modes, closed, where keys step the choice directly, and open,
// where keys move a mark that becomes the choice only when confirmed. Numbered items make every
// position readable from its text: a page holds 24 cells in 8 rows of 3, so item 24 opens the
// second page. Searching narrows the list that marks and pages count in, while the selected index
// keeps referring to the full list. The page bar and the grid are then tested alone, the grid
// mostly through its pure cell calculation.
QStringList numbered(int count) {
  QStringList items;
  for (int i = 0; i < count; ++i) items.append(QStringLiteral("Item %1").arg(i));
  return items;
}

// The mark is visible only as a word in each cell's class property. Returning a list lets a test
// prove that exactly one cell, or none, carries it.
QStringList focusedCells(const ChoicePicker& picker) {
  QStringList out;
  for (QToolButton* cell : picker.cells())
    if (cell->property("class").toString().contains(QStringLiteral("focused"))) out.append(cell->text());
  return out;
}

TEST(ChoicePicker, StartsEmptyAndCountsItsChoices) {
  ChoicePicker picker;
  EXPECT_EQ(picker.displayText(), QStringLiteral("—"));
  EXPECT_EQ(picker.pageCount(), 1);
  EXPECT_EQ(picker.countText(), "");
  EXPECT_FALSE(picker.isSearchable());
  picker.setItems(numbered(24));
  EXPECT_FALSE(picker.isSearchable());  // exactly one page
  EXPECT_EQ(picker.countText(), "24 choices");
  picker.setItems(numbered(25));
  EXPECT_TRUE(picker.isSearchable());
  EXPECT_EQ(picker.pageCount(), 2);
  picker.setPlaceholderText(QStringLiteral("Choose"));
  EXPECT_EQ(picker.displayText(), "Choose");
  picker.setSelectedIndex(3);
  EXPECT_EQ(picker.displayText(), "Item 3");
  // An index beyond the 25 items has no text to show, so the display falls back to the
  // placeholder.
  picker.setSelectedIndex(99);
  EXPECT_EQ(picker.displayText(), "Choose");
}

TEST(ChoicePicker, MatchesTrimmedTextIgnoringCaseOnly) {
  const QStringList items = {"Abba", "cAB", "grand", "ÁB", "a b"};
  // The trimmed "ab" is found anywhere in the text in any case. The accented letter does not equal
  // the plain one, and the space inside "a b" is not skipped, so items 3 and 4 stay out.
  EXPECT_EQ(ChoicePicker::match(items, QStringLiteral("  ab ")), (QList<int>{0, 1}));
  EXPECT_EQ(ChoicePicker::match(items, QStringLiteral("   ")), (QList<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ChoicePicker::match(items, QString()), (QList<int>{0, 1, 2, 3, 4}));
  // Ignoring case works for accented letters as well.
  EXPECT_EQ(ChoicePicker::match(items, QStringLiteral("áb")), (QList<int>{3}));
}

TEST(ChoicePicker, OpensOnThePageOfTheChoiceAndSearchesWithinIt) {
  ChoicePicker picker;
  picker.setItems(numbered(60));
  picker.setSelectedIndex(30);
  picker.setIsOpen(true);
  // 30 / 24 gives page 1, counted from 0.
  EXPECT_EQ(picker.pageIndex(), 1);
  EXPECT_EQ(focusedCells(picker), QStringList{"Item 30"});
  EXPECT_EQ(picker.pageBar()->pageIndex(), 1);
  QTest::keyClicks(picker.searchBox(), QStringLiteral("item 5"));
  EXPECT_EQ(picker.countText(), "11 of 60");  // 5 and 50..59
  EXPECT_EQ(picker.pageIndex(), 0);
  // The mark stood at position 30, and eleven matches end at position 10, which is "Item 59".
  EXPECT_EQ(focusedCells(picker), QStringList{"Item 59"});  // the mark's position, clamped into the matches
  picker.searchBox()->setText(QStringLiteral("zzz"));
  EXPECT_EQ(picker.countText(), "0 of 60");
  EXPECT_EQ(picker.cells().size(), 0);
  // The grid still holds 24 widgets although no cell is a choice, so the sheet does not shrink
  // while the user types.
  EXPECT_EQ(picker.grid()->items().size(), 24);  // empty cells keep the page's shape
  QTest::keyClick(picker.searchBox(), Qt::Key_Return);
  EXPECT_TRUE(picker.isOpen());  // nothing to choose
}

TEST(ChoicePicker, SheetKeysMoveTheMarkPageAndChoose) {
  ChoicePicker picker;
  picker.setItems(numbered(60));
  QSignalSpy chosen(&picker, &ChoicePicker::selectedIndexChanged);
  picker.setIsOpen(true);
  // Without a choice no cell is marked, yet movement starts from position 0, which is why Right
  // leads to item 1 and not item 0.
  EXPECT_TRUE(focusedCells(picker).isEmpty());
  QLineEdit* search = picker.searchBox();
  QTest::keyClick(search, Qt::Key_Right);
  EXPECT_EQ(focusedCells(picker), QStringList{"Item 1"});
  // One row up is three back, 1 - 3 = -2.
  QTest::keyClick(search, Qt::Key_Up);
  EXPECT_EQ(focusedCells(picker), QStringList{"Item 0"});  // clamps to the first
  // Eight rows of three lead from 0 to 24, the first item of the next page.
  for (int i = 0; i < 8; ++i) QTest::keyClick(search, Qt::Key_Down);
  EXPECT_EQ(picker.pageIndex(), 1);  // the ninth row is on the next page
  EXPECT_EQ(focusedCells(picker), QStringList{"Item 24"});
  QTest::keyClick(search, Qt::Key_PageDown);
  // This press has no further page to go to and leaves the mark at 48, the first item of page 2,
  // rather than running on to the last item.
  QTest::keyClick(search, Qt::Key_PageDown);
  EXPECT_EQ(picker.pageIndex(), 2);  // the last page
  EXPECT_EQ(focusedCells(picker), QStringList{"Item 48"});
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_FALSE(picker.isOpen());
  EXPECT_EQ(picker.selectedIndex(), 48);
  // Moving the mark and turning pages emit nothing; only confirming with Return does.
  EXPECT_EQ(chosen.count(), 1);
  // Choosing the same item again closes without a change.
  picker.setIsOpen(true);
  QTest::keyClick(picker.searchBox(), Qt::Key_Return);
  EXPECT_FALSE(picker.isOpen());
  EXPECT_EQ(chosen.count(), 1);
  // Left and Right stay with the text while there is a search.
  picker.setIsOpen(true);
  QTest::keyClicks(picker.searchBox(), QStringLiteral("4"));
  const QStringList before = focusedCells(picker);
  QTest::keyClick(picker.searchBox(), Qt::Key_Right);
  EXPECT_EQ(focusedCells(picker), before);
  QTest::keyClick(picker.searchBox(), Qt::Key_Escape);
  EXPECT_FALSE(picker.isOpen());
  // Escape drops the search and its mark without touching the choice.
  EXPECT_EQ(picker.selectedIndex(), 48);
}

TEST(ChoicePicker, ClosedKeysOpenAndStepTheChoice) {
  ChoicePicker picker;
  picker.setItems(QStringList{"a", "b", "c"});
  // With nothing chosen the index is -1, so the first step down lands on 0 without opening the
  // sheet.
  QTest::keyClick(&picker, Qt::Key_Down);
  EXPECT_EQ(picker.selectedIndex(), 0);
  QTest::keyClick(&picker, Qt::Key_Down);
  QTest::keyClick(&picker, Qt::Key_Down);
  QTest::keyClick(&picker, Qt::Key_Down);
  // The three presses go to 1, to 2 and then stay, as stepping does not wrap round.
  EXPECT_EQ(picker.selectedIndex(), 2);
  QTest::keyClick(&picker, Qt::Key_Up);
  EXPECT_EQ(picker.selectedIndex(), 1);
  QTest::keyClick(&picker, Qt::Key_Space);
  EXPECT_TRUE(picker.isOpen());
  // Three items fit one page, so there is no search. isVisibleTo asks about the box within its
  // popup, whether or not the popup itself is on screen.
  EXPECT_FALSE(picker.searchBox()->isVisibleTo(picker.popup()));
  picker.cells().at(2)->click();
  EXPECT_EQ(picker.selectedIndex(), 2);
  EXPECT_FALSE(picker.isOpen());
  picker.setTitle(QStringLiteral("Peak"));
  EXPECT_EQ(picker.button()->accessibleName(), "Peak: c");
}

TEST(ChoicePicker, PanelDisplayTakesTheGlassOfTheFamily) {
  QWidget panel;
  Instrument::setPalette(&panel, QStringLiteral("Smp"));
  auto* picker = new ChoicePicker;
  picker->setIsPanelDisplay(true);
  picker->setPlaceholderText(QStringLiteral("Choose"));
  // The picker is set up first and joins the panel afterwards, so it must find the family's
  // palette on being given a parent, not just when the display mode is set.
  picker->setParent(&panel);
  picker->resize(160, 28);
  panel.show();
  const QColor glass = DesignTokens::color(&panel, QStringLiteral("SmpDisplay"));
  // The point is near the right end at half height, where the bare glass shows; the colours must
  // be equal, with no tolerance.
  EXPECT_EQ(picker->button()->grab().toImage().pixelColor(150, 14), glass);
  ChoicePicker plain;
  plain.setIsPanelDisplay(true);  // no family above it: the theme's look stays
  EXPECT_TRUE(plain.button()->styleSheet().isEmpty());
}

TEST(PageBar, NumbersPagesUpToItsLimitAndStepsWithinThem) {
  PageBar bar;
  EXPECT_FALSE(bar.hasPages());
  EXPECT_EQ(bar.pageText(), "1 / 1");
  EXPECT_EQ(bar.numberButtons().size(), 1);
  EXPECT_TRUE(bar.numberButtons().front()->isChecked());
  bar.setPageCount(9);
  EXPECT_EQ(bar.numberButtons().size(), 9);
  EXPECT_EQ(bar.numberButtons().at(3)->accessibleName(), "Page 4");
  // Nine pages is the limit for number buttons; from ten on only the text tells the page.
  bar.setPageCount(10);
  EXPECT_TRUE(bar.numberButtons().isEmpty());
  EXPECT_EQ(bar.pageText(), "1 / 10");
  QSignalSpy changed(&bar, &PageBar::pageIndexChanged);
  QTest::keyClick(&bar, Qt::Key_Left);
  EXPECT_EQ(changed.count(), 0);  // already on the first page
  QTest::keyClick(&bar, Qt::Key_End);
  EXPECT_EQ(bar.pageIndex(), 9);
  QTest::keyClick(&bar, Qt::Key_Right);
  // End moved from 0 to 9 and counts once. Right on the last page changes nothing and stays
  // silent.
  EXPECT_EQ(changed.count(), 1);
  QTest::keyClick(&bar, Qt::Key_Home);
  EXPECT_EQ(bar.pageIndex(), 0);
  // Zero pages behaves like a single one: going to another page has no effect and the text still
  // reads as one page.
  bar.setPageCount(0);
  bar.go(3);
  EXPECT_EQ(bar.pageIndex(), 0);
  EXPECT_EQ(bar.pageText(), "1 / 1");
  bar.setPageCount(3);
  bar.setPageIndex(7);  // written from outside: kept, shown clamped
  EXPECT_EQ(bar.pageText(), "3 / 3");
  // Only the text is clamped. The stored index 7 matches none of the three buttons, so none may
  // claim to be current.
  for (QToolButton* button : bar.numberButtons()) EXPECT_FALSE(button->isChecked());
  bar.setPageIndex(1);
  // A click on a checked button would normally uncheck it, leaving the bar with no current page.
  bar.numberButtons().at(1)->click();  // the current page stays checked
  EXPECT_TRUE(bar.numberButtons().at(1)->isChecked());
  EXPECT_EQ(bar.pageIndex(), 1);
}

TEST(EvenGrid, CellEdgesAreRoundedOneByOne) {
  // Zero rows or columns means the grid works out that number from the count; first is the column
  // where the first cell goes.
  struct Case { const char* name; int count, rows, columns, first; QSize size; QList<QRect> cells; };
  // Edges are rounded, not widths, so cells meet without gaps and fill the space: 100 / 3 puts
  // edges at 33 and 67, giving 33, 34, 33. Halves go to the even number, so 2.5 and 7.5 become 2
  // and 8. A first column outside the grid counts as 0. Five cells need a square of 3 by 3, and
  // its third row keeps its height though empty. With 2 by 2 given, the fifth cell lies below the
  // area at y = 20.
  const Case cases[] = {
      {"three over 100", 3, 1, 3, 0, {100, 10}, {{0, 0, 33, 10}, {33, 0, 34, 10}, {67, 0, 33, 10}}},
      {"four over 10", 4, 1, 4, 0, {10, 10}, {{0, 0, 2, 10}, {2, 0, 3, 10}, {5, 0, 3, 10}, {8, 0, 2, 10}}},
      {"first column 2", 1, 0, 3, 2, {90, 30}, {{60, 0, 30, 30}}},
      {"first column out of range", 1, 0, 3, 3, {90, 30}, {{0, 0, 30, 30}}},
      {"square from the count", 5, 0, 0, 0, {90, 90},
       {{0, 0, 30, 30}, {30, 0, 30, 30}, {60, 0, 30, 30}, {0, 30, 30, 30}, {30, 30, 30, 30}}},
      {"overflow row", 5, 2, 2, 0, {20, 20},
       {{0, 0, 10, 10}, {10, 0, 10, 10}, {0, 10, 10, 10}, {10, 10, 10, 10}, {0, 20, 10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EvenGrid::cells(c.count, c.rows, c.columns, c.first, c.size), c.cells);
  }
}

TEST(EvenGrid, ArrangesVisibleChildrenOnly) {
  EvenGrid grid;
  grid.setColumns(3);
  QList<QWidget*> children;
  for (int i = 0; i < 4; ++i) {
    auto* child = new QWidget;
    child->setMinimumSize(10, 10);
    grid.addWidget(child);
    children.append(child);
  }
  // The hidden child gives up its cell, so the three left fill one row with the same edges as
  // three cells over 100.
  children[1]->hide();
  grid.resize(100, 40);
  grid.show();
  EXPECT_EQ(children[0]->geometry(), QRect(0, 0, 33, 40));
  EXPECT_EQ(children[2]->geometry(), QRect(33, 0, 34, 40));
  EXPECT_EQ(children[3]->geometry(), QRect(67, 0, 33, 40));
  grid.setColumnSpacing(6);
  // Spacing lies only between columns, so three columns have two gaps: 30 + 12 = 42.
  EXPECT_EQ(grid.sizeHint().width(), 3 * 10 + 2 * 6);
}

}  // namespace
}  // namespace plexa::ui
