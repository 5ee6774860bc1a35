#pragma once
// page_bar: moves between the pages of a paged view. Previous and next buttons, and between them
// one numbered button per page or, beyond MaxNumbered pages, a position text such as "2 / 14".
// It holds only a page index and a count; whoever shows the pages follows pageIndexChanged.
// The whole bar hides while there is only one page.
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace plexa::ui {

class PageBar : public QWidget {
  Q_OBJECT

public:
  explicit PageBar(QWidget* parent = nullptr);

  int pageIndex() const { return pageIndex_; }
  // Not clamped when written from outside; the text shows it clamped.
  void setPageIndex(int index);
  int pageCount() const { return pageCount_; }
  void setPageCount(int count);
  int maxNumbered() const { return maxNumbered_; }
  void setMaxNumbered(int count);
  // The word of each numbered button's spoken name ("Page 1").
  const QString& unit() const { return unit_; }
  void setUnit(const QString& unit) { unit_ = unit; }

  const QString& pageText() const { return pageText_; }
  bool hasPages() const { return hasPages_; }

  // Moves to a page, clamped into the pages; nothing without pages.
  void go(int index);

  // "2 / 14" for an index and a count (the count at least 1, the index clamped into it).
  static QString pageTextFor(int index, int count);

  QList<QToolButton*> numberButtons() const { return numbers_; }

Q_SIGNALS:
  void pageIndexChanged(int index);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void rebuild();

  int pageIndex_ = 0;
  int pageCount_ = 1;
  int maxNumbered_ = 9;
  QString unit_ = QStringLiteral("Page");
  QString pageText_ = QStringLiteral("1 / 1");
  bool hasPages_ = false;

  QWidget* root_;
  QPushButton* previous_;
  QWidget* numbersPanel_;
  QHBoxLayout* numbersLayout_;
  QLabel* text_;
  QPushButton* next_;
  QList<QToolButton*> numbers_;
};

}  // namespace plexa::ui
