#pragma once
// choice_picker: the library's drop-down list. Closed, one button with the chosen item's text;
// open, a sheet under it with a heading and count line, a search box for lists longer than one
// page, one page of items as a grid of equal cells and a page bar. The result is one index into
// a list of texts. Fully usable from the keyboard: closed (Enter or Space opens, Up and Down
// step the choice) and open (arrows move a focus mark over the cells, Page Up and Page Down
// change pages, Enter chooses, Esc cancels). On an instrument panel the button can take the
// colours of the instrument's display glass.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace plexa::ui {

class EvenGrid;
class PageBar;

class ChoicePicker : public QWidget {
  Q_OBJECT

public:
  explicit ChoicePicker(QWidget* parent = nullptr);

  std::optional<QStringList> items() const { return items_; }
  void setItems(std::optional<QStringList> items);
  int selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(int index);
  const QString& placeholderText() const { return placeholderText_; }
  void setPlaceholderText(const QString& text);
  const QString& title() const { return title_; }
  void setTitle(const QString& title);
  bool isOpen() const { return isOpen_; }
  void setIsOpen(bool open);
  int columns() const { return columns_; }
  void setColumns(int columns) { columns_ = columns; }
  int rows() const { return rows_; }
  void setRows(int rows) { rows_ = rows; }
  bool isPanelDisplay() const { return isPanelDisplay_; }
  void setIsPanelDisplay(bool panel);

  const QString& displayText() const { return displayText_; }
  const QString& countText() const { return countText_; }
  bool isSearchable() const;
  int pageIndex() const { return pageIndex_; }
  // Clamped into the pages; the page is rebuilt only when the index changed.
  void setPageIndex(int index);
  int pageCount() const { return pageCount_; }
  int pageSize() const { return std::max(columns_ * rows_, 1); }
  // The position in the match list that carries the keyboard focus mark, -1 for none.
  int focusedPosition() const { return focused_; }
  const QList<int>& matches() const { return matches_; }

  // Positions of the items that contain the trimmed query, ignoring case (no accent folding);
  // every position for a blank query.
  static QList<int> match(const QStringList& items, const QString& query);

  QPushButton* button() const { return button_; }
  QLineEdit* searchBox() const { return search_; }
  EvenGrid* grid() const { return grid_; }
  PageBar* pageBar() const { return pages_; }
  QFrame* popup() const { return popup_; }
  // The cells of the current page that hold items, in order.
  QList<QToolButton*> cells() const;

  QSize sizeHint() const override;

Q_SIGNALS:
  void selectedIndexChanged(int index);
  void isOpenChanged(bool open);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

private:
  void refresh();
  void filter();
  void buildPage();
  void updateDisplay();
  void choose(int index);
  void moveFocus(int delta);
  void onOpenChanged(bool open);
  bool onSheetKeyDown(QKeyEvent* event);
  void updateSpokenName();
  void applyPanelLook();
  void updateButtonText();
  void closeToPicker();

  std::optional<QStringList> items_;
  int selectedIndex_ = -1;
  QString placeholderText_;
  QString title_;
  bool isOpen_ = false;
  int columns_ = 3;
  int rows_ = 8;
  bool isPanelDisplay_ = false;
  QString displayText_ = QStringLiteral("—");
  QString countText_;
  int pageIndex_ = 0;
  int pageCount_ = 1;
  QList<int> matches_;
  int focused_ = -1;

  QPushButton* button_;
  QLabel* text_;
  QFrame* popup_;
  QLabel* heading_;
  QLabel* count_;
  QLineEdit* search_;
  EvenGrid* grid_;
  PageBar* pages_;
};

}  // namespace plexa::ui
