/*
 * Turns a list of texts into one chosen index, shown on a button and picked from a popup sheet.
 * Data runs one way: items_ and the search text give matches_, a list of positions in items_, and
 * buildPage() turns the stretch of matches_ that belongs to pageIndex_ into cells. selectedIndex_
 * counts in items_ while focused_ counts in matches_, so the two must not be mixed. A choice by
 * click or key ends in choose(), and opening and closing run through setIsOpen(), except when the
 * popup hides by itself.
 */
#include "Duderu.UI/Controls/Lists/choice_picker.hpp"

#include "Duderu.UI/Controls/Drawing/even_grid.hpp"
#include "Duderu.UI/Controls/Drawing/instrument.hpp"
#include "Duderu.UI/Controls/Lists/page_bar.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace plexa::ui {

ChoicePicker::ChoicePicker(QWidget* parent)
    : QWidget(parent),
      button_(new QPushButton(this)),
      text_(new QLabel(button_)),
      popup_(new QFrame(this, Qt::Popup)),
      heading_(new QLabel(popup_)),
      count_(new QLabel(popup_)),
      search_(new QLineEdit(popup_)),
      grid_(new EvenGrid(popup_)),
      pages_(new PageBar(popup_)) {
  setFocusPolicy(Qt::StrongFocus);
  button_->setObjectName(QStringLiteral("PART_Button"));
  // The button takes no focus, so the picker itself holds it and keyPressEvent() sees the keys.
  button_->setFocusPolicy(Qt::NoFocus);
  text_->setObjectName(QStringLiteral("PART_Text"));
  // The label covers the button; without this it would be the target of the clicks meant for the
  // button.
  text_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* buttonRow = new QHBoxLayout(button_);
  buttonRow->setContentsMargins(8, 0, 8, 0);
  buttonRow->addWidget(text_);
  auto* own = new QHBoxLayout(this);
  own->setContentsMargins(0, 0, 0, 0);
  own->addWidget(button_);

  popup_->setObjectName(QStringLiteral("PART_Popup"));
  popup_->setFrameShape(QFrame::StyledPanel);
  StyleClasses::add(heading_, QStringLiteral("section-title"));
  StyleClasses::add(count_, QStringLiteral("tech"));
  search_->setObjectName(QStringLiteral("PART_Search"));
  search_->setPlaceholderText(QStringLiteral("Search"));
  grid_->setObjectName(QStringLiteral("PART_Grid"));
  // A fixed height keeps the sheet from changing size between a full page and a short list of
  // matches.
  grid_->setFixedHeight(248);
  pages_->setObjectName(QStringLiteral("PART_Pages"));
  auto* sheet = new QVBoxLayout(popup_);
  sheet->setContentsMargins(10, 10, 10, 10);
  sheet->setSpacing(8);
  auto* headingRow = new QHBoxLayout;
  headingRow->addWidget(heading_);
  headingRow->addStretch(1);
  headingRow->addWidget(count_);
  sheet->addLayout(headingRow);
  sheet->addWidget(search_);
  sheet->addWidget(grid_);
  sheet->addWidget(pages_, 0, Qt::AlignHCenter);
  popup_->setMinimumWidth(360);

  connect(button_, &QPushButton::clicked, this, [this] { setIsOpen(!isOpen_); });
  connect(search_, &QLineEdit::textChanged, this, [this] { filter(); });
  connect(pages_, &PageBar::pageIndexChanged, this, [this](int index) { setPageIndex(index); });
  search_->installEventFilter(this);
  popup_->installEventFilter(this);
  applyPanelLook();
  updateSpokenName();
  // Runs last because it needs the child widgets. With no items yet it leaves one empty page and
  // the dash as the button's text.
  refresh();
}

QList<int> ChoicePicker::match(const QStringList& items, const QString& query) {
  QList<int> out;
  // Only the ends are trimmed, so spaces inside the query still count: " sq " finds "Square", but
  // "s q" does not.
  const QString trimmed = query.trimmed();
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (trimmed.isEmpty() || items[i].contains(trimmed, Qt::CaseInsensitive)) out.append(static_cast<int>(i));
  }
  return out;
}

// The selected index is kept and no signal is sent. updateDisplay() checks it against the new
// list, so an index past the end shows the placeholder.
void ChoicePicker::setItems(std::optional<QStringList> items) {
  items_ = std::move(items);
  refresh();
}

// Takes an index without a range check, unlike choose(): one outside the list, such as -1, means
// that the placeholder is shown. The signal goes out after the display is updated, so a slot can
// already read the new displayText().
void ChoicePicker::setSelectedIndex(int index) {
  if (index == selectedIndex_) return;
  selectedIndex_ = index;
  updateDisplay();
  Q_EMIT selectedIndexChanged(index);
}

void ChoicePicker::setPlaceholderText(const QString& text) {
  placeholderText_ = text;
  updateDisplay();
}

void ChoicePicker::setTitle(const QString& title) {
  title_ = title;
  heading_->setText(title);
  updateSpokenName();
}

void ChoicePicker::setIsOpen(bool open) {
  if (open == isOpen_) return;
  // Set before the popup is hidden, so that eventFilter() finds it false on the Hide event and
  // does not send isOpenChanged a second time.
  isOpen_ = open;
  onOpenChanged(open);
  Q_EMIT isOpenChanged(open);
}

void ChoicePicker::setIsPanelDisplay(bool panel) {
  isPanelDisplay_ = panel;
  applyPanelLook();
}

// Strictly more than one page: with 3 columns and 8 rows, 24 items show no search box and 25 do.
bool ChoicePicker::isSearchable() const { return items_ && items_->size() > pageSize(); }

void ChoicePicker::setPageIndex(int index) {
  // With 3 pages, -1 becomes 0 and 5 becomes 2. The inner max keeps the upper bound from falling
  // below the lower one.
  const int clamped = std::clamp(index, 0, std::max(pageCount_ - 1, 0));
  if (clamped == pageIndex_) {
    // The bar is told even when nothing changed here, so that it shows the clamped index after a
    // request outside the range.
    pages_->setPageIndex(pageIndex_);
    return;
  }
  // Stored before the bar is told: if the bar answers with pageIndexChanged, the nested call finds
  // an equal index and does not build the page again.
  pageIndex_ = clamped;
  pages_->setPageIndex(clamped);
  buildPage();
}

QList<QToolButton*> ChoicePicker::cells() const {
  QList<QToolButton*> out;
  // The fillers that buildPage() puts in unused slots are plain widgets, so the cast drops them.
  for (QWidget* item : grid_->items())
    if (auto* cell = qobject_cast<QToolButton*>(item)) out.append(cell);
  return out;
}

void ChoicePicker::refresh() {
  filter();
  updateDisplay();
  search_->setVisible(isSearchable());
}

// Recomputes everything that depends on the query: matches, page count, count line, focus mark and
// page. Called for each change of the search text, for new items and on opening.
void ChoicePicker::filter() {
  matches_ = items_ ? match(*items_, search_->text()) : QList<int>();
  const auto count = static_cast<int>(matches_.size());
  // Division rounded up: 25 matches at 24 a page give (25 + 23) / 24 = 2. No matches give 0,
  // raised to 1 so that there is always a page to show.
  pageCount_ = std::max((count + pageSize() - 1) / pageSize(), 1);
  pages_->setPageCount(pageCount_);
  if (items_ && !items_->isEmpty()) {
    const auto total = static_cast<int>(items_->size());
    // 40 items read "40 choices", or "5 of 40" when a search leaves five. A search that matches
    // every item reads like no search.
    countText_ = count == total ? QString::number(total) + QStringLiteral(" choices")
                                : QString::number(count) + QStringLiteral(" of ") + QString::number(total);
  } else {
    countText_.clear();
  }
  count_->setText(countText_);
  // With matches present, a mark of -1 becomes 0, so Enter takes the first match after typing, and
  // a mark of 30 over 5 matches becomes 4. The empty case is split off because clamp needs an
  // upper bound that is not below the lower one.
  focused_ = matches_.isEmpty() ? -1 : std::clamp(focused_, 0, count - 1);
  if (pageIndex_ < pageCount_) {
    buildPage();
    return;
  }
  // The old page no longer exists, so this index differs from pageIndex_ and setPageIndex() builds
  // the page.
  setPageIndex(pageCount_ - 1);
}

void ChoicePicker::buildPage() {
  if (!items_) return;
  grid_->clear();
  grid_->setColumns(std::max(columns_, 1));
  grid_->setRows(std::max(rows_, 1));
  for (int slot = 0; slot < pageSize(); ++slot) {
    // Slot 3 of page 1 at 24 a page is position 27 in matches_; the item's own index is then
    // looked up there.
    const int position = pageIndex_ * pageSize() + slot;
    if (position >= matches_.size()) {
      grid_->addWidget(new QWidget);  // an empty cell keeps the grid's shape
      continue;
    }
    const int item = matches_[position];
    auto* cell = new QToolButton;
    cell->setText(items_->at(item));
    cell->setToolTip(items_->at(item));
    cell->setCheckable(true);
    cell->setChecked(item == selectedIndex_);
    // Cells never take real keyboard focus. The "focused" class below draws the mark instead, and
    // the keys stay with the search box.
    cell->setFocusPolicy(Qt::NoFocus);
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    cell->setToolButtonStyle(Qt::ToolButtonTextOnly);
    StyleClasses::add(cell, QStringLiteral("choice"));
    if (position == focused_) StyleClasses::add(cell, QStringLiteral("focused"));
    // The index in items_ is captured by value, so the cell keeps its item after the loop moves
    // on. A click on the item already chosen changes nothing but still closes the sheet.
    connect(cell, &QToolButton::clicked, this, [this, item] {
      choose(item);
      closeToPicker();
    });
    grid_->addWidget(cell);
  }
}

void ChoicePicker::updateDisplay() {
  if (items_ && selectedIndex_ >= 0 && selectedIndex_ < items_->size()) {
    displayText_ = items_->at(selectedIndex_);
  } else {
    // Only a null placeholder gives the dash; an empty one that is not null leaves the button
    // blank.
    displayText_ = placeholderText_.isNull() ? QStringLiteral("—") : placeholderText_;
  }
  updateButtonText();
  updateSpokenName();
  // The cells hold their check state from when they were built, so a new selection needs a new
  // page.
  buildPage();
}

void ChoicePicker::choose(int index) {
  if (!items_ || index < 0 || index >= items_->size() || index == selectedIndex_) return;
  setSelectedIndex(index);
}

void ChoicePicker::moveFocus(int delta) {
  if (matches_.isEmpty()) return;
  // Without a mark the move starts from the first position of the page shown.
  const int start = focused_ >= 0 ? focused_ : pageIndex_ * pageSize();
  // Added in a wider type so that the sum can't overflow, then held to the list: from position 1,
  // Up with 3 columns gives -2 and lands on 0.
  focused_ = static_cast<int>(std::clamp<long long>(static_cast<long long>(start) + delta, 0, matches_.size() - 1));
  if (focused_ / pageSize() == pageIndex_) {
    buildPage();
    return;
  }
  setPageIndex(focused_ / pageSize());
}

void ChoicePicker::onOpenChanged(bool open) {
  if (open) {
    {
      // Keeps textChanged from running filter() here; the call below does it once, whether or not
      // the text changed.
      const QSignalBlocker quiet(search_);
      search_->setText(QString());
    }
    filter();
    // The query is empty now, so matches_ holds every item and a selected item is found at its own
    // index. This must follow filter(), which would turn the -1 for "no selection" into 0.
    focused_ = static_cast<int>(matches_.indexOf(selectedIndex_));
    const int page = focused_ >= 0 ? focused_ / pageSize() : 0;
    if (page != pageIndex_) {
      setPageIndex(page);
    } else {
      // setPageIndex() does not rebuild for an unchanged page, and the focus mark has to be drawn
      // anew.
      buildPage();
    }
    search_->setVisible(isSearchable());
    popup_->adjustSize();
    // The popup is a window of its own, so it is placed in screen coordinates, at the picker's
    // lower left corner.
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    if (isSearchable()) {
      search_->setFocus(Qt::PopupFocusReason);
    } else {
      grid_->setFocus(Qt::PopupFocusReason);
    }
    return;
  }
  popup_->hide();
}

void ChoicePicker::closeToPicker() {
  setIsOpen(false);
  setFocus(Qt::OtherFocusReason);
}

// True means that the key was used here; false lets the search box handle it as ordinary input.
bool ChoicePicker::onSheetKeyDown(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (focused_ < 0 || focused_ >= matches_.size()) return false;
      choose(matches_[focused_]);
      closeToPicker();
      return true;
    case Qt::Key_Escape:
      closeToPicker();
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      setPageIndex(pageIndex_ + (event->key() == Qt::Key_PageUp ? -1 : 1));
      focused_ = matches_.isEmpty() ? -1 : std::min(pageIndex_ * pageSize(), static_cast<int>(matches_.size()) - 1);
      // Built again because setPageIndex() drew the page before the mark moved to the page's first
      // position, or drew nothing at either end of the pages.
      buildPage();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Once there is text, Left and Right belong to the caret in the search box.
      if (!search_->text().isEmpty()) return false;
      moveFocus(event->key() == Qt::Key_Left ? -1 : 1);
      return true;
    case Qt::Key_Up:
      // One row is columns_ positions, so the mark stays in its column unless it is clamped at an
      // end.
      moveFocus(-columns_);
      return true;
    case Qt::Key_Down:
      moveFocus(columns_);
      return true;
    default:
      return false;
  }
}

void ChoicePicker::keyPressEvent(QKeyEvent* event) {
  if (!isEnabled() || !items_ || items_->isEmpty()) {
    event->ignore();
    return;
  }
  const auto count = static_cast<int>(items_->size());
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: setIsOpen(true); break;
    // With nothing selected (-1), both Up and Down give 0, the first item. At either end choose()
    // sees an equal index and does nothing, but the key still counts as used.
    case Qt::Key_Up: choose(std::max(selectedIndex_ - 1, 0)); break;
    case Qt::Key_Down: choose(std::min(selectedIndex_ + 1, count - 1)); break;
    default: event->ignore(); return;
  }
  event->accept();
}

bool ChoicePicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) return onSheetKeyDown(static_cast<QKeyEvent*>(event));
  // The popup closing by itself (a click outside) closes the picker; focus stays where it went.
  if (watched == popup_ && event->type() == QEvent::Hide && isOpen_) {
    // The flag is cleared directly because the popup is already hiding; closeToPicker() would pull
    // the focus back.
    isOpen_ = false;
    Q_EMIT isOpenChanged(false);
  }
  return QWidget::eventFilter(watched, event);
}

bool ChoicePicker::event(QEvent* event) {
  const QEvent::Type type = event->type();
  // Each of these can change which palette or brushes the picker finds, so the colours are read
  // again.
  if (type == Instrument::paletteChangeEvent() || type == QEvent::ParentChange || type == QEvent::Polish)
    applyPanelLook();
  return QWidget::event(event);
}

void ChoicePicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateButtonText();
}

void ChoicePicker::updateButtonText() {
  // The 16 are the button row's left and right margins of 8: a button 160 wide leaves 144 for the
  // text. displayText_ itself stays whole for the spoken name.
  const int room = std::max(button_->width() - 16, 0);
  text_->setText(text_->fontMetrics().elidedText(displayText_, Qt::ElideRight, room));
}

void ChoicePicker::updateSpokenName() {
  const QString label = title_.isNull() ? accessibleName() : title_;
  // A title "Wave" with "Saw" chosen is spoken as "Wave: Saw"; a blank label leaves just "Saw".
  button_->setAccessibleName(label.trimmed().isEmpty() ? displayText_ : label + QStringLiteral(": ") + displayText_);
}

void ChoicePicker::applyPanelLook() {
  if (!isPanelDisplay_ || Instrument::paletteOf(this).isEmpty()) return;
  const QBrush glass = Instrument::brush(this, QStringLiteral("Display"), "SurfaceInset");
  const QBrush border = DesignTokens::brush(this, QStringLiteral("KnobBevelShadow"));
  const QBrush ink = Instrument::brush(this, QStringLiteral("DisplayText"), "TextPrimary");
  // Names in HexArgb form keep the alpha, so a translucent brush colour stays translucent in the
  // style sheet.
  button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3; }")
                             .arg(glass.color().name(QColor::HexArgb), border.color().name(QColor::HexArgb),
                                  ink.color().name(QColor::HexArgb)));
  text_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.color().name(QColor::HexArgb)));
}

QSize ChoicePicker::sizeHint() const { return {160, button_->sizeHint().height()}; }

}  // namespace plexa::ui
