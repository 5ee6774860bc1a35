/*
 * Keeps a page index and a page count and shows them as a row of buttons or a position text. A
 * button click or a key goes through go(), which clamps the target and hands it to setPageIndex;
 * that stores it, calls rebuild() and then emits pageIndexChanged. A change to the count or to the
 * numbering limit also ends in rebuild(), which derives the text, the visibility and the numbered
 * buttons from the stored values. A new count leaves the index as it is.
 */
#include "Duderu.UI/Controls/Lists/page_bar.hpp"

#include "Duderu.UI/Themes/style_classes.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace plexa::ui {

PageBar::PageBar(QWidget* parent)
    : QWidget(parent),
      root_(new QWidget(this)),
      previous_(new QPushButton(QStringLiteral("‹"), root_)),
      numbersPanel_(new QWidget(root_)),
      numbersLayout_(new QHBoxLayout(numbersPanel_)),
      text_(new QLabel(root_)),
      next_(new QPushButton(QStringLiteral("›"), root_)) {
  // The bar itself is the tab stop: its buttons refuse the focus, so the arrow, Home and End keys
  // reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  root_->setObjectName(QStringLiteral("PART_Root"));
  previous_->setObjectName(QStringLiteral("PART_Previous"));
  previous_->setFocusPolicy(Qt::NoFocus);
  previous_->setAccessibleName(QStringLiteral("Previous page"));
  previous_->setToolTip(QStringLiteral("Previous"));
  numbersPanel_->setObjectName(QStringLiteral("PART_Numbers"));
  numbersLayout_->setContentsMargins(0, 0, 0, 0);
  numbersLayout_->setSpacing(2);
  text_->setObjectName(QStringLiteral("PART_Text"));
  StyleClasses::add(text_, QStringLiteral("param-value"));
  text_->setMinimumWidth(44);
  text_->setAlignment(Qt::AlignCenter);
  next_->setObjectName(QStringLiteral("PART_Next"));
  next_->setFocusPolicy(Qt::NoFocus);
  next_->setAccessibleName(QStringLiteral("Next page"));
  next_->setToolTip(QStringLiteral("Next"));
  for (QPushButton* button : {previous_, next_}) button->setFixedWidth(24);

  auto* row = new QHBoxLayout(root_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(previous_);
  row->addWidget(numbersPanel_);
  row->addWidget(text_);
  row->addWidget(next_);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root_);
  connect(previous_, &QPushButton::clicked, this, [this] { go(pageIndex_ - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { go(pageIndex_ + 1); });
  rebuild();
}

QString PageBar::pageTextFor(int index, int count) {
  const int n = std::max(count, 1);
  // The index counts from 0 and the text from 1: index 1 of 14 gives "2 / 14", index 20 of 14
  // gives "14 / 14", and a count of 0 gives "1 / 1".
  return QString::number(std::clamp(index, 0, n - 1) + 1) + QStringLiteral(" / ") + QString::number(n);
}

// The early return on an equal index ends the loop when a listener writes the same index back. The
// signal comes after rebuild(), so listeners already see the new text and buttons.
void PageBar::setPageIndex(int index) {
  if (index == pageIndex_) return;
  pageIndex_ = index;
  rebuild();
  Q_EMIT pageIndexChanged(index);
}

void PageBar::setPageCount(int count) {
  if (count == pageCount_) return;
  pageCount_ = count;
  rebuild();
}

void PageBar::setMaxNumbered(int count) {
  if (count == maxNumbered_) return;
  maxNumbered_ = count;
  rebuild();
}

void PageBar::go(int index) {
  if (pageCount_ <= 0) return;
  // Previous on index 0 clamps back to 0, which setPageIndex ignores, so no signal is sent.
  setPageIndex(std::clamp(index, 0, pageCount_ - 1));
}

void PageBar::rebuild() {
  const int n = std::max(pageCount_, 1);
  pageText_ = pageTextFor(pageIndex_, pageCount_);
  hasPages_ = n > 1;
  text_->setText(pageText_);
  root_->setVisible(hasPages_);
  // Text and numbers exclude each other: with a limit of 9, nine pages get buttons and ten get the
  // text.
  text_->setVisible(maxNumbered_ < n);
  // Old buttons go later: one of them may be the button whose click is being handled.
  for (QToolButton* old : numbers_) {
    numbersLayout_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  numbers_.clear();
  numbersPanel_->setVisible(maxNumbered_ >= n);
  if (maxNumbered_ < n) return;
  for (int i = 0; i < n; ++i) {
    auto* button = new QToolButton(numbersPanel_);
    button->setText(QString::number(i + 1));
    button->setCheckable(true);
    // An index outside the pages leaves every button unchecked.
    button->setChecked(i == pageIndex_);
    button->setFocusPolicy(Qt::NoFocus);
    StyleClasses::add(button, QStringLiteral("page-number"));
    button->setAccessibleName(unit_ + QLatin1Char(' ') + QString::number(i + 1));
    connect(button, &QToolButton::clicked, this, [this, button, i] {
      go(i);
      // A click on the current page must not leave its button unchecked; after a move the
      // button is gone with the rebuild.
      if (numbers_.contains(button)) button->setChecked(i == pageIndex_);
    });
    numbersLayout_->addWidget(button);
    numbers_.append(button);
  }
}

void PageBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Home: go(0); break;
    case Qt::Key_End: go(pageCount_ - 1); break;
    case Qt::Key_Left: go(pageIndex_ - 1); break;
    case Qt::Key_Right: go(pageIndex_ + 1); break;
    default: event->ignore(); return;
  }
  event->accept();
}

}  // namespace plexa::ui
