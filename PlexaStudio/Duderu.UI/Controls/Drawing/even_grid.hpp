#pragma once
// even_grid: a uniform grid whose cells sit on whole-unit edges. Every edge is rounded on its
// own (halves to even), so neighbouring cells share their edge exactly and cell sizes differ by
// at most one unit. Used for the choice picker's cells and for rows of readouts, knobs and
// switches. Hidden children take no cell.
#include <QList>
#include <QRect>
#include <QWidget>

namespace plexa::ui {

class EvenGrid : public QWidget {
  Q_OBJECT

public:
  explicit EvenGrid(QWidget* parent = nullptr);
  ~EvenGrid() override;

  // 0 derives the count from the number of visible children.
  int rows() const { return rows_; }
  void setRows(int rows);
  int columns() const { return columns_; }
  void setColumns(int columns);
  int firstColumn() const { return firstColumn_; }
  void setFirstColumn(int column);
  // Gaps between rows and between columns; cells never touch while a gap is set.
  int rowSpacing() const { return rowSpacing_; }
  void setRowSpacing(int spacing);
  int columnSpacing() const { return columnSpacing_; }
  void setColumnSpacing(int spacing);

  void addWidget(QWidget* child);
  // Deletes every child.
  void clear();
  // The children in order, hidden ones included.
  QList<QWidget*> items() const;

  // The cells of `count` visible children in a grid of the given size (pure; tests call it).
  static QList<QRect> cells(int count, int rows, int columns, int firstColumn, QSize size);
  // The same with gaps between the cells: the cells share what the gaps leave.
  static QList<QRect> cells(int count, int rows, int columns, int firstColumn, QSize size,
                            int rowSpacing, int columnSpacing);

  QSize sizeHint() const override;

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void arrange();
  QSize cellCounts(int visibleCount) const;

  int rows_ = 0;
  int columns_ = 0;
  int firstColumn_ = 0;
  int rowSpacing_ = 0;
  int columnSpacing_ = 0;
  QList<QWidget*> items_;
};

}  // namespace plexa::ui
