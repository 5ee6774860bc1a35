/*
 * Places child widgets in equal cells without a QLayout, so the widget itself must react to
 * resizes, layout requests and children being shown or hidden. gridShape settles the rows and
 * columns, the static cells functions turn them into rectangles, and arrange gives these to the
 * visible children in list order. sizeHint uses the same shape. The list holds plain pointers,
 * kept valid through the destroyed signal of the children.
 */
#include "Duderu.UI/Controls/Drawing/even_grid.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace plexa::ui {
namespace {

// Rounds up: 7 cells in 3 columns need 3 rows. A divisor of zero or less gives 0, which gridShape
// later raises to 1.
int ceilDiv(int a, int b) { return b <= 0 ? 0 : (a + b - 1) / b; }

// Rows and columns as the grid counts them: both derived from the count when both are 0.
QSize gridShape(int count, int rows, int columns, int firstColumn) {
  // The first-column offset counts when a column count is set and the offset lies below it;
  // otherwise it is 0. The cells functions repeat this expression and must stay in step with it.
  const int first = columns > 0 && firstColumn < columns ? std::max(firstColumn, 0) : 0;
  const int total = count + first;
  if (rows <= 0 && columns <= 0) {
    // Both counts derived gives the smallest square that holds all: 5 children make 3 by 3.
    rows = columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(total))));
  } else if (rows <= 0) {
    // Skipped cells take room too: 5 children in 3 columns starting at column 2 count as 7 cells,
    // so 3 rows.
    rows = ceilDiv(total, columns);
  } else if (columns <= 0) {
    columns = ceilDiv(total, rows);
  }
  // At least one row and column, even with no children, so the divisions in cells can't be by
  // zero.
  return {std::max(columns, 1), std::max(rows, 1)};
}

}  // namespace

EvenGrid::EvenGrid(QWidget* parent) : QWidget(parent) {}

// The children die after the list in QWidget's destructor: they must not reach back into it.
EvenGrid::~EvenGrid() {
  // The connections would still be live while QWidget's destructor deletes the children, because
  // QObject drops them later, in its own destructor.
  for (QWidget* child : items_) disconnect(child, nullptr, this, nullptr);
}

void EvenGrid::setRows(int rows) { rows_ = rows; arrange(); updateGeometry(); }
void EvenGrid::setColumns(int columns) { columns_ = columns; arrange(); updateGeometry(); }
void EvenGrid::setFirstColumn(int column) { firstColumn_ = column; arrange(); updateGeometry(); }
void EvenGrid::setRowSpacing(int spacing) { rowSpacing_ = spacing; updateGeometry(); }
void EvenGrid::setColumnSpacing(int spacing) { columnSpacing_ = spacing; updateGeometry(); }

void EvenGrid::addWidget(QWidget* child) {
  if (!child) return;
  // Reparenting hides a widget and must come before show(), which would otherwise open a
  // parentless child as a window of its own.
  child->setParent(this);
  items_.append(child);
  child->installEventFilter(this);
  // Drops a child that is deleted elsewhere. The pointer is just compared, not used, as the object
  // is already being destroyed.
  connect(child, &QObject::destroyed, this, [this, child] { items_.removeAll(child); });
  child->show();
  arrange();
  updateGeometry();
}

void EvenGrid::clear() {
  // The list is emptied before the deletions, and the filter and connections are removed, so
  // nothing triggered by a dying child can change the list being walked or arrange a half-deleted
  // widget.
  const QList<QWidget*> old = items_;
  items_.clear();
  for (QWidget* child : old) {
    child->removeEventFilter(this);
    disconnect(child, nullptr, this, nullptr);
    delete child;
  }
  updateGeometry();
}

QList<QWidget*> EvenGrid::items() const { return items_; }

QList<QRect> EvenGrid::cells(int count, int rows, int columns, int firstColumn, QSize size) {
  const QSize shape = gridShape(count, rows, columns, firstColumn);
  const int first = columns > 0 && firstColumn < columns ? std::max(firstColumn, 0) : 0;
  const double w = size.width();
  const double h = size.height();
  QList<QRect> out;
  for (int j = 0; j < count; ++j) {
    const int c = first + j;
    const int column = c % shape.width();
    const int row = c / shape.width();
    // Edges are computed from the full width and not by adding up rounded cells, so errors don't
    // build up. Width 100 in 3 columns gives edges 0, 33, 67, 100 and cells of 33, 34, 33; width 5
    // in 2 columns splits at 2.5, which rounds to 2.
    const double left = roundHalfEven(w * column / shape.width());
    const double right = roundHalfEven(w * (column + 1) / shape.width());
    const double top = roundHalfEven(h * row / shape.height());
    const double bottom = roundHalfEven(h * (row + 1) / shape.height());
    out.append(QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(std::max(right - left, 0.0)),
                     static_cast<int>(std::max(bottom - top, 0.0))));
  }
  return out;
}

QList<QRect> EvenGrid::cells(int count, int rows, int columns, int firstColumn, QSize size,
                             int rowSpacing, int columnSpacing) {
  const QSize shape = gridShape(count, rows, columns, firstColumn);
  const int columnGap = std::max(columnSpacing, 0);
  const int rowGap = std::max(rowSpacing, 0);
  // Gaps are taken off first and the rest is divided. Width 110 with 3 columns and a gap of 5
  // leaves 100; the cells then move to 0, 38 and 77, and the last ends at 110.
  const QSize free(std::max(size.width() - columnGap * (shape.width() - 1), 0),
                   std::max(size.height() - rowGap * (shape.height() - 1), 0));
  QList<QRect> out = cells(count, rows, columns, firstColumn, free);
  const int first = columns > 0 && firstColumn < columns ? std::max(firstColumn, 0) : 0;
  for (int j = 0; j < out.size(); ++j) {
    const int c = first + j;
    out[j].translate(columnGap * (c % shape.width()), rowGap * (c / shape.width()));
  }
  return out;
}

QSize EvenGrid::cellCounts(int visibleCount) const { return gridShape(visibleCount, rows_, columns_, firstColumn_); }

QSize EvenGrid::sizeHint() const {
  QSize cell(0, 0);
  int visible = 0;
  for (QWidget* child : items_) {
    // isHidden reports the child's own state, so children still count before the grid itself is on
    // screen.
    if (child->isHidden()) continue;
    ++visible;
    // The largest hint or minimum size sets the size for all cells. Four children of at most 20 by
    // 10 with gaps of 2 give 42 by 22.
    cell = cell.expandedTo(child->sizeHint().expandedTo(child->minimumSize()));
  }
  const QSize shape = cellCounts(visible);
  return {cell.width() * shape.width() + columnSpacing_ * (shape.width() - 1),
          cell.height() * shape.height() + rowSpacing_ * (shape.height() - 1)};
}

bool EvenGrid::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Runs after QWidget has handled the event. A child's updateGeometry posts the LayoutRequest to
  // a visible parent that has no layout.
  if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) arrange();
  return handled;
}

bool EvenGrid::eventFilter(QObject* watched, QEvent* event) {
  // These events follow a child's own show or hide, which changes the number of cells and so both
  // the placement and the size hint.
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
    arrange();
    updateGeometry();
  }
  return QWidget::eventFilter(watched, event);
}

void EvenGrid::arrange() {
  QList<QWidget*> visible;
  for (QWidget* child : items_)
    if (!child->isHidden()) visible.append(child);
  const QList<QRect> rects = cells(static_cast<int>(visible.size()), rows_, columns_, firstColumn_, size(),
                                   rowSpacing_, columnSpacing_);
  // There is one rectangle per visible child, in the same order. setGeometry still respects the
  // child's own minimum and maximum size.
  for (qsizetype i = 0; i < visible.size(); ++i) visible[i]->setGeometry(rects[i]);
}

}  // namespace plexa::ui
