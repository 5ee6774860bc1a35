#include "Duderu.UI/Controls/Panel/section_frame.hpp"

#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Panel/section_outline.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"

#include <QEvent>

#include <algorithm>

namespace plexa::ui {
namespace {

// The title sits in the outline's gap (10 units in from the corner, 5 of margin on each side);
// the content starts below the top edge.
constexpr int kTitleX = 15;
constexpr int kContentTop = 18;
constexpr int kContentMargin = 8;

}  // namespace

SectionFrame::SectionFrame(QWidget* parent)
    : QWidget(parent), outline_(new SectionOutline(this)), titleText_(new PrintText(this)) {
  outline_->setObjectName(QStringLiteral("PART_Outline"));
  titleText_->setObjectName(QStringLiteral("PART_Title"));
  StyleClasses::add(titleText_, QStringLiteral("print-section"));
  outline_->lower();
}

QString SectionFrame::title() const { return titleText_->text(); }

void SectionFrame::setTitle(const QString& title) {
  titleText_->setText(title);
  arrange();
}

void SectionFrame::setIsFramed(bool framed) {
  isFramed_ = framed;
  outline_->setVisible(framed);
}

void SectionFrame::setTrailer(QWidget* trailer) {
  if (trailer_ == trailer) return;
  delete trailer_;
  trailer_ = trailer;
  if (trailer) {
    trailer->setParent(this);
    trailer->setObjectName(QStringLiteral("PART_Trailer"));
    trailer->show();
  }
  arrange();
}

void SectionFrame::setContent(QWidget* content) {
  if (content_ == content) return;
  delete content_;
  content_ = content;
  if (content) {
    content->setParent(this);
    content->show();
  }
  arrange();
}

QSize SectionFrame::sizeHint() const {
  const QSize inner = content_ ? content_->sizeHint() : QSize(0, 0);
  const int titleRow = kTitleX + titleText_->sizeHint().width() + kTitleX;
  return {std::max(inner.width() + 2 * kContentMargin, titleRow), inner.height() + kContentTop + kContentMargin};
}

QSize SectionFrame::minimumSizeHint() const {
  const QSize inner = content_ ? content_->minimumSizeHint() : QSize(0, 0);
  return {inner.width() + 2 * kContentMargin, inner.height() + kContentTop + kContentMargin};
}

// A content whose height follows its width (a keyboard) gives the frame that height.
bool SectionFrame::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }

int SectionFrame::heightForWidth(int width) const {
  if (!hasHeightForWidth()) return QWidget::heightForWidth(width);
  return content_->heightForWidth(std::max(width - 2 * kContentMargin, 0)) + kContentTop + kContentMargin;
}

void SectionFrame::resizeEvent(QResizeEvent*) { arrange(); }

bool SectionFrame::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    arrange();
    // The frame has no layout of its own: what changes the content's size must reach the
    // layout the frame is in, or the content keeps the room it had (a keyboard whose zone rows
    // came would shrink its keys into it).
    updateGeometry();
  }
  return QWidget::event(event);
}

void SectionFrame::arrange() {
  outline_->setGeometry(rect());
  const QSize titleSize = titleText_->sizeHint();
  titleText_->setGeometry(kTitleX, 8 - titleSize.height() / 2, titleSize.width(), titleSize.height());
  outline_->setTitleWidth(titleText_->text().isEmpty() ? 0 : titleSize.width());
  if (trailer_) {
    const QSize trailerSize = trailer_->sizeHint();
    trailer_->setGeometry(width() - 14 - trailerSize.width(), 8 - trailerSize.height() / 2,
                          trailerSize.width(), trailerSize.height());
    outline_->setTrailerWidth(trailerSize.width());
  } else {
    outline_->setTrailerWidth(0);
  }
  if (content_) {
    content_->setGeometry(kContentMargin, kContentTop, std::max(width() - 2 * kContentMargin, 0),
                          std::max(height() - kContentTop - kContentMargin, 0));
  }
}

}  // namespace plexa::ui
