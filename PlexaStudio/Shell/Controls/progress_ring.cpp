// ProgressRing: a 3-pixel stroke whose dash of 7 and gap of 22 thicknesses leaves one arc of
// about a quarter turn on the ring.
#include "Shell/Controls/progress_ring.hpp"

#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>
#include <numbers>

namespace plexa::shell {
namespace {

constexpr double kStroke = 3;
// Dash length along the ring: 7 * 3 = 21 pixels.
constexpr double kDashPixels = 7 * kStroke;

}  // namespace

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProgressRing"));
  setFixedSize(30, 30);
  spin.setStartValue(0.0);
  spin.setEndValue(360.0);
  spin.setDuration(1100);
  spin.setLoopCount(-1);
  connect(&spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    rotation = value.toDouble();
    update();
  });
  spin.start();
}

// Pausing keeps the animation's current time, so the arc freezes at its angle instead of jumping
// back to 0. An unchanged value returns early.
void ProgressRing::setActive(bool value) {
  if (active == value)
    return;
  active = value;
  setProperty("active", value);
  if (value)
    spin.start();
  else
    spin.pause();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The stroke is centred on the circle, so half of it lies outside: a 30-pixel widget gives (30 -
  // 3) / 2 = 13.5. At 3 pixels or less there is no ring, and the division below needs a positive
  // radius.
  const double radius = (std::min(width(), height()) - kStroke) / 2;
  if (radius <= 0)
    return;
  // Arc length over radius is the angle in radians: 21 / 13.5 = 1.56, about 89 degrees before the
  // round caps.
  const double sweep = kDashPixels / radius * 180.0 / std::numbers::pi;
  QPen pen = ui::Draw::pen(ui::DesignTokens::brush(this, "BrushAccent"), kStroke, Qt::RoundCap);
  p.setPen(pen);
  p.drawPath(ui::Draw::arc(width() / 2.0, height() / 2.0, radius, rotation, sweep));
}

}  // namespace plexa::shell
