/*
 * Draws a checkable button as a sliding switch and describes it to assistive technology as a check
 * box. QAbstractButton keeps the checked state and the label text, while this class adds hover and
 * keyboard focus flags that only affect painting. The geometry methods derive track, knob and
 * label from the current size and state, and both paintFace and sizeHint build on the same
 * constants. The accessible wrapper reads the live button and acts through click(), so it holds no
 * state of its own.
 */
#include "Duderu.UI/Controls/Parameters/compact_toggle.hpp"

#include "Duderu.UI/Controls/Drawing/panel_brushes.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Themes/draw.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {
namespace {

// The knob inset equals the space above and below the knob, (16 - 10) / 2 = 3, so the margin
// matches on all three sides; change these sizes together.
constexpr double kToggleTrackWidth = 28;
constexpr double kToggleTrackHeight = 16;
constexpr double kToggleKnobSize = 10;
constexpr double kToggleKnobInset = 3;
constexpr double kToggleLabelGap = 8;

class CompactToggleAccessible : public QAccessibleWidget {
public:
  explicit CompactToggleAccessible(CompactToggle* toggle) : QAccessibleWidget(toggle, QAccessible::CheckBox) {
    addControllingSignal(QStringLiteral("toggled(bool)"));
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    return toggle()->spokenName();
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = toggle()->isChecked();
    s.pressed = toggle()->isDown();
    return s;
  }

  // The toggle action comes first, ahead of the general widget actions.
  QStringList actionNames() const override {
    return QStringList(toggleAction()) + QAccessibleWidget::actionNames();
  }

  // click() takes the same route as a user's click, so clicked and toggled are both emitted. Other
  // action names go to the base class.
  void doAction(const QString& action) override {
    if (action != toggleAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (toggle()->isEnabled()) toggle()->click();
  }

private:
  // The cast relies on the constructor, which accepts nothing but a CompactToggle.
  CompactToggle* toggle() const { return static_cast<CompactToggle*>(widget()); }
};

// Returning null for other objects lets Qt go on to its other accessibility factories.
QAccessibleInterface* compactToggleAccessibleFactory(const QString&, QObject* object) {
  auto* toggle = qobject_cast<CompactToggle*>(object);
  return toggle ? new CompactToggleAccessible(toggle) : nullptr;
}

}  // namespace

CompactToggle::CompactToggle(QWidget* parent) : QAbstractButton(parent) {
  // The static initialiser registers the factory once per process, when the first toggle is built.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(compactToggleAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Colours are looked up while painting, so a theme change needs no more than a repaint.
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

CompactToggle::CompactToggle(const QString& label, QWidget* parent) : CompactToggle(parent) { setText(label); }

QString CompactToggle::spokenName() const { return accessibleName().isEmpty() ? text() : accessibleName(); }

QFont CompactToggle::labelFont() const { return panelFont(this, Theme::instance().number("FontSizeBody"), 400); }

// Rounds up so the label is not cut: a 40.3 by 14 label gives 28 + 8 + 40.3 = 76.3, so 77 by 16.
// The fixed size policy makes layouts keep to this hint.
QSize CompactToggle::sizeHint() const {
  if (text().isEmpty()) return {static_cast<int>(kToggleTrackWidth), static_cast<int>(kToggleTrackHeight)};
  const QSizeF label = panelTextSize(labelFont(), text());
  return {static_cast<int>(std::ceil(kToggleTrackWidth + kToggleLabelGap + label.width())),
          static_cast<int>(std::ceil(std::max(kToggleTrackHeight, label.height())))};
}

QRectF CompactToggle::trackRect() const {
  return {0, (height() - kToggleTrackHeight) / 2, kToggleTrackWidth, kToggleTrackHeight};
}

// The left edge of the knob is at 3 when off and at 28 - 3 - 10 = 15 when on.
QRectF CompactToggle::knobRect() const {
  const QRectF track = trackRect();
  const double x = isChecked() ? track.right() - kToggleKnobInset - kToggleKnobSize : track.left() + kToggleKnobInset;
  return {x, track.top() + (kToggleTrackHeight - kToggleKnobSize) / 2, kToggleKnobSize, kToggleKnobSize};
}

QRectF CompactToggle::labelRect() const {
  if (text().isEmpty()) return {};
  const QSizeF label = panelTextSize(labelFont(), text());
  return {kToggleTrackWidth + kToggleLabelGap, (height() - label.height()) / 2, label.width(), label.height()};
}

void CompactToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isEnabled()) {
    paintFace(painter);
    return;
  }
  // A disabled toggle keeps its on or off look, faded as a whole: the face is drawn into a layer
  // first, so the knob does not let the track show through it.
  const qreal ratio = devicePixelRatioF();
  // The layer is sized in device pixels to stay sharp on scaled screens: 77 by 16 at ratio 1.5
  // becomes 116 by 24. Setting the ratio on it lets paintFace keep using logical coordinates.
  QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  {
    // This scope ends the layer's painter before the layer itself is drawn.
    QPainter face(&layer);
    paintFace(face);
  }
  painter.setOpacity(0.45);
  painter.drawImage(QPointF(0, 0), layer);
}

void CompactToggle::paintFace(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const QRectF track = trackRect();
  const double edgeWidth = focusVisible_ ? 1.5 : 1;
  // Focus wins over on, and on wins over hover.
  const char* edge = focusVisible_ ? "FocusRing" : on ? "KnobArc" : isHovered() ? "TextTertiary" : "BorderStrong";
  // The outline takes its room inside the track, so the track stays 28 by 16.
  const double half = edgeWidth / 2;
  painter.setBrush(tokenBrush(this, on ? "KnobArc" : "SurfaceInset"));
  painter.setPen(Draw::pen(tokenBrush(this, edge), edgeWidth));
  // The stroke is centred on its path, so the radius shrinks with the inset to keep the outer
  // corner at 3: a width of 1 gives inset 0.5 and radius 2.5.
  painter.drawRoundedRect(track.adjusted(half, half, -half, -half), 3 - half, 3 - half);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tokenBrush(this, on ? "SurfaceRaised" : "TextTertiary"));
  painter.drawRoundedRect(knobRect(), 2, 2);
  const QRectF label = labelRect();
  if (!label.isEmpty()) {
    drawPanelText(painter, labelFont(), tokenBrush(this, on || isHovered() ? "TextPrimary" : "TextSecondary"),
                  label.topLeft(), text());
  }
}

// The flag may stay set while the toggle is disabled; isHovered() combines it with the enabled
// state.
void CompactToggle::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CompactToggle::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// Only focus that arrives by Tab or Shift+Tab shows the ring; a mouse click does not.
void CompactToggle::focusInEvent(QFocusEvent* event) {
  focusVisible_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  update();
  QAbstractButton::focusInEvent(event);
}

void CompactToggle::focusOutEvent(QFocusEvent* event) {
  focusVisible_ = false;
  update();
  QAbstractButton::focusOutEvent(event);
}

void CompactToggle::changeEvent(QEvent* event) {
  // The enabled state decides between direct painting and the faded layer.
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

}  // namespace plexa::ui
