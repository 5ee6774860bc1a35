/*
 * Shows a page of fixed design size in a graphics view, enlarged to fit the room and centred, or a
 * message when the room is too small. The page lives in host_, which the scene embeds through
 * proxy_, so scaling is a view transform and the page's own layout keeps its design size. Changes
 * of size, design or maximum scale all end in fitTo, which updates the scale, the geometry and the
 * choice between page and message together.
 */
#include "Duderu.UI/Controls/Drawing/fit_stage.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

FitStage::FitStage(QWidget* parent)
    : QWidget(parent),
      scene_(new QGraphicsScene(this)),
      stage_(new QGraphicsView(scene_, this)),
      host_(new QWidget),
      proxy_(scene_->addWidget(host_)),
      message_(new QLabel(this)) {
  stage_->setFrameShape(QFrame::NoFrame);
  stage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  stage_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stage_->setBackgroundBrush(Qt::NoBrush);
  stage_->setStyleSheet(QStringLiteral("background: transparent"));
  host_->setAttribute(Qt::WA_TranslucentBackground);
  auto* hostLayout = new QVBoxLayout(host_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  message_->setMargin(24);
  message_->hide();
  connect(&Theme::instance(), &Theme::variantChanged, this, [this] { updateMessageInk(); });
  updateMessageInk();
  fitTo(size());
}

FitStage::~FitStage() = default;

// The tighter direction decides. A design of 1000 × 800 in 1200 × 1000 gives 1.2 and 1.25, so 1.2,
// cut to 1 when the maximum is 1. A maximum below 1 counts as 1, and a design without area gives 1
// instead of a division by zero.
double FitStage::scaleFor(double width, double height, double designWidth, double designHeight, double maximum) {
  if (designWidth <= 0 || designHeight <= 0) return 1;
  const double s = std::min(width / designWidth, height / designHeight);
  return std::min(s, std::max(maximum, 1.0));
}

QString FitStage::messageFor(double designWidth, double designHeight) {
  // Whole numbers, halves away from zero.
  return QStringLiteral("This page needs %1 × %2 points of work area. Make the window larger, or zoom out, to show it.")
      .arg(static_cast<long long>(std::round(designWidth)))
      .arg(static_cast<long long>(std::round(designHeight)));
}

// An empty optional goes back to the theme's token.
void FitStage::setMessageBrush(std::optional<QBrush> brush) {
  messageBrush_ = std::move(brush);
  updateMessageInk();
}

void FitStage::updateMessageInk() {
  // Just the brush's colour is used, so a gradient or texture has no effect. A set brush also wins
  // over the theme when the variant changes.
  const QColor colour = messageBrush_ ? messageBrush_->color() : DesignTokens::color(this, QStringLiteral("TextSecondary"));
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

void FitStage::setChild(QWidget* child) {
  // Without this return, setting the current child again would delete it and then add the dead
  // pointer. A replaced child is deleted, so callers must not keep using it.
  if (child_ == child) return;
  delete child_;
  child_ = child;
  if (child) host_->layout()->addWidget(child);
}

void FitStage::setDesignSize(double width, double height) {
  designWidth_ = width;
  designHeight_ = height;
  // The size hint depends on the design size, but the layout may answer without a resize, so the
  // page is fitted here as well.
  updateGeometry();
  fitTo(size());
}

void FitStage::setMaxScale(double scale) {
  maxScale_ = scale;
  updateGeometry();
  fitTo(size());
}

QSize FitStage::sizeHint() const {
  return {static_cast<int>(std::ceil(std::max(designWidth_, 0.0))), static_cast<int>(std::ceil(std::max(designHeight_, 0.0)))};
}

void FitStage::resizeEvent(QResizeEvent*) { fitTo(size()); }

void FitStage::fitTo(QSize room) {
  const double s = scaleFor(room.width(), room.height(), designWidth_, designHeight_, maxScale_);
  // Tolerates a shortfall of half a percent: 996 units for a 1000 wide page still show it, 990
  // bring up the message.
  tooSmall_ = s < 0.995;
  // The page is enlarged but not shrunk; within the tolerance it stays at 1 and loses a thin edge.
  appliedScale_ = std::max(s, 1.0);
  const QSize design(static_cast<int>(std::round(std::max(designWidth_, 0.0))),
                     static_cast<int>(std::round(std::max(designHeight_, 0.0))));
  host_->setFixedSize(design);
  proxy_->setGeometry(QRectF(QPointF(0, 0), QSizeF(design)));
  // The scale is uniform, so one matrix entry is enough to compare; tiny differences don't reset
  // the view.
  if (std::abs(stage_->transform().m11() - appliedScale_) > 0.0001)
    stage_->setTransform(QTransform::fromScale(appliedScale_, appliedScale_));
  // A fixed scene rectangle stops the scene from growing around its items, which could shift the
  // page in the view.
  scene_->setSceneRect(0, 0, design.width(), design.height());
  stage_->setVisible(!tooSmall_);
  message_->setVisible(tooSmall_);
  message_->setText(messageFor(designWidth_, designHeight_));
  const double pageWidth = designWidth_ * appliedScale_;
  const double pageHeight = designHeight_ * appliedScale_;
  // A design of 1000 × 800 with maximum 1.5 in 1300 × 1000 is scaled by 1.25 to 1250 × 1000 and
  // starts at x 25, y 0. The floor of 0 keeps the top left corner in view when the page is
  // slightly too large.
  const double x = std::max((room.width() - pageWidth) / 2, 0.0);
  const double y = std::max((room.height() - pageHeight) / 2, 0.0);
  stage_->setGeometry(QRect(static_cast<int>(std::round(x)), static_cast<int>(std::round(y)),
                            static_cast<int>(std::ceil(pageWidth)), static_cast<int>(std::ceil(pageHeight))));
  message_->setGeometry(QRect(QPoint(0, 0), room));
}

}  // namespace plexa::ui
