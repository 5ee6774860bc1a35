/*
 * Paints a piano whose lid opens with a value, a framed or filling photo, and a rotor with a state
 * word and turning arrows. The setters only store a value and ask for a repaint; the paint events
 * derive all the geometry from the current size. Pictures come from InstrumentArt::load(), and
 * each control still draws something when its picture is missing. The order of drawing matters
 * throughout: stage, shadow, picture, then marks on top.
 */
#include "Duderu.UI/Controls/Panel/instrument_pictures.hpp"

#include "Duderu.UI/Controls/Panel/instrument_art.hpp"
#include "Duderu.UI/Controls/Drawing/panel_text.hpp"
#include "Duderu.UI/Controls/Drawing/section.hpp"
#include "Duderu.UI/Themes/draw.hpp"
#include "Duderu.UI/Themes/theme.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plexa::ui {
namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// A two-line arrow head at p pointing along the unit direction u.
void drawHead(QPainter& painter, QPointF p, QPointF u, double back, double side) {
  // v is u turned by a quarter, so the two lines end at equal distances on either side of the
  // shaft.
  const QPointF v(-u.y(), u.x());
  painter.drawLine(p, p - back * u + side * v);
  painter.drawLine(p, p - back * u - side * v);
}

QPointF unit(QPointF from, QPointF to) {
  const QPointF d = to - from;
  // The lower bound keeps two equal points from dividing by zero; they give a zero vector.
  const double length = std::max(std::hypot(d.x(), d.y()), 0.001);
  return d / length;
}

}  // namespace

PianoLid::PianoLid(QWidget* parent) : QWidget(parent) {
  // Token colours are read while painting, so a theme change needs no more than a repaint.
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

void PianoLid::setPosition(double position) {
  m_position = position;
  update();
}

void PianoLid::setHasValue(bool hasValue) {
  m_hasValue = hasValue;
  update();
}

// Maps 0 to 100 onto 0 to 35 degrees, so 50 gives 17.5. The clamp sits here because setPosition
// stores whatever it is given.
double PianoLid::angleOf(double position) { return std::clamp(position, 0.0, 100.0) / 100 * 35; }

// The height of the lid's free edge relative to fully open: 0 at position 0, 1 at 100, and about
// 0.52 at 50, since sin 17.5 / sin 35 = 0.301 / 0.574.
double PianoLid::lidScale(double position) { return std::sin(radians(angleOf(position))) / std::sin(radians(35)); }

// Pixels per unit of the 1400 by 965 frame that all the piano's coordinates use. A control of 700
// by 500 gives the smaller of 0.47 and 0.466, so the frame fits both ways.
double PianoLid::frameScale(QSizeF size) { return std::min(size.width() * 0.94 / 1400, size.height() * 0.9 / 965); }

void PianoLid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  InstrumentArt::drawStage(painter, this, rect());
  const auto body = InstrumentArt::load(QStringLiteral("grand-piano-body.png"));
  const auto lid = InstrumentArt::load(QStringLiteral("grand-piano-lid.png"));
  // Lid and body are drawn together or not at all; without either one the stage stays empty.
  if (!body || !lid) return;
  const double e = frameScale(size());
  const double x0 = (width() - 1400 * e) / 2;
  const double y0 = (height() - 965 * e) / 2;
  InstrumentArt::drawFloorShadow(painter, this, QRectF(x0 + 40 * e, y0 + 942 * e, 1330 * e, 26 * e));
  painter.setOpacity(m_hasValue ? 1 : 0.45);
  // Without a value the lid stands at position 50, and the picture is dimmed by the opacity set
  // above.
  const double s = lidScale(m_hasValue ? m_position : 50);
  if (s > 0.002) {
    // Takes the top 447 of 1400 parts of the picture in its own pixels, so a lid picture 2800 wide
    // gives 894 rows.
    const QRectF source(0, 0, lid->width(), lid->width() / 1400.0 * 447);
    // The lid is squashed towards its foot, which hardly moves: at s = 0.5 it runs from 221.4 to
    // 444.9 frame units, at s = 1 from 0 to 447.
    painter.drawImage(QRectF(x0, y0 + 442.8 * e * (1 - s), 1400 * e, 447 * e * s), *lid, source);
  }
  // The edge of the closed lid fades in over the last quarter of the scale: s = 0.25 gives 0, s =
  // 0.1 gives 0.6 and a closed lid gives 1.
  const double t = std::clamp(1 - 4 * s, 0.0, 1.0);
  if (t > 0) {
    painter.save();
    // Multiplied, not replaced, so the edge is also dimmed when there is no value.
    painter.setOpacity(painter.opacity() * t);
    const QRectF edge(x0 + 371 * e, y0 + 435.8 * e, 996 * e, 7 * e);
    painter.setPen(Qt::NoPen);
    painter.setBrush(InstrumentArt::lacquerEdge(this, edge));
    painter.drawRoundedRect(edge, 3.5 * e, 3.5 * e);
    painter.restore();
  }
  // The body comes last and covers the foot of the lid.
  painter.drawImage(QRectF(x0, y0, 1400 * e, 965 * e), *body);
}

InstrumentPhoto::InstrumentPhoto(QWidget* parent) : QWidget(parent) {
  connect(&Theme::instance(), &Theme::variantChanged, this, qOverload<>(&QWidget::update));
}

void InstrumentPhoto::setPicture(const QString& fileName) {
  m_picture = fileName;
  update();
}

void InstrumentPhoto::setShadow(bool shadow) {
  m_shadow = shadow;
  update();
}

void InstrumentPhoto::setFill(double fill) {
  m_fill = fill;
  update();
}

void InstrumentPhoto::setCover(bool cover) {
  m_cover = cover;
  update();
}

QRectF InstrumentPhoto::coverSource(QSizeF picture, QSizeF control) {
  // The larger ratio fills both directions and crops the rest evenly. A picture of 400 by 200 in a
  // control of 100 by 100 has c = 0.5 and shows the 200 by 200 part that starts at 100, 0. No side
  // may be zero.
  const double c = std::max(control.width() / picture.width(), control.height() / picture.height());
  const QSizeF part(control.width() / c, control.height() / c);
  return {(picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2, part.width(), part.height()};
}

QRectF InstrumentPhoto::stagedTarget(QSizeF picture, QSizeF control, double fill) {
  // The smaller ratio keeps the whole picture visible. A picture of 400 by 200 in 100 by 100 with
  // fill 0.8 has g = 0.2 and lands as 80 by 40 at 10, 30.
  const double g = std::min(fill * control.width() / picture.width(), fill * control.height() / picture.height());
  const double m = picture.width() * g;
  const double n = picture.height() * g;
  return {(control.width() - m) / 2, (control.height() - n) / 2, m, n};
}

void InstrumentPhoto::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto picture = m_picture.isEmpty() ? std::nullopt : InstrumentArt::load(m_picture);
  if (!picture) {
    InstrumentArt::drawStage(painter, this, rect());
    return;
  }
  // The picture reaches every edge here, so stage, shadow and fill play no part.
  if (m_cover) {
    painter.drawImage(QRectF(rect()), *picture, coverSource(picture->size(), size()));
    return;
  }
  InstrumentArt::drawStage(painter, this, rect());
  const QRectF target = stagedTarget(picture->size(), size(), m_fill);
  if (m_shadow) {
    const double m = target.width();
    const double n = target.height();
    // The strip lies half above and half below the picture's bottom edge; the picture, drawn next,
    // goes over the upper half.
    InstrumentArt::drawFloorShadow(painter, this, QRectF(target.left() + 0.04 * m, target.top() + n - 0.03 * n, 0.92 * m, 0.06 * n));
  }
  painter.drawImage(target, *picture);
}

RotorIndicator::RotorIndicator(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"BodyBrush", "SurfaceControl"},
                       {"EdgeBrush", "BorderStrong"},
                       {"ArrowBrush", "KnobArc"},
                       {"LabelBrush", "TextPrimary"},
                       {"DimBrush", "TextDisabled"}}) {}

void RotorIndicator::setIsOn(bool on) {
  m_isOn = on;
  update();
}
void RotorIndicator::setIsStopped(bool stopped) {
  m_isStopped = stopped;
  update();
}
void RotorIndicator::setIsFast(bool fast) {
  m_isFast = fast;
  update();
}
void RotorIndicator::setHasValue(bool hasValue) {
  m_hasValue = hasValue;
  update();
}
void RotorIndicator::setShowsCabinet(bool shows) {
  m_showsCabinet = shows;
  update();
}

QString RotorIndicator::stateText(bool hasValue, bool on, bool stopped, bool fast) {
  // The order of the tests is the priority: no value beats off, off beats stopped, and the speed
  // counts only while running.
  if (!hasValue) return QStringLiteral("\u2014");
  if (!on) return QStringLiteral("OFF");
  if (stopped) return QStringLiteral("STOP");
  return fast ? QStringLiteral("FAST") : QStringLiteral("SLOW");
}

void RotorIndicator::drawStateWord(QPainter& painter) {
  const QFont font = panelFont(this, 11, 600);
  const QString word = stateText(m_hasValue, m_isOn, m_isStopped, m_isFast);
  const QSizeF size = panelTextSize(font, word);
  drawPanelText(painter, font, m_brushes.get(isActive() ? "LabelBrush" : "DimBrush"),
                {width() / 2.0 - size.width() / 2, height() - 1 - size.height()}, word);
}

void RotorIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (m_showsCabinet) {
    // A cabinet picture that cannot be loaded falls through to the line drawing below.
    if (const auto cabinet = InstrumentArt::load(QStringLiteral("rotary-cabinet.png"))) {
      drawCabinet(painter, *cabinet);
      return;
    }
  }
  const double cx = width() / 2.0;
  const bool active = isActive();
  painter.setPen(Draw::pen(visible(m_brushes.get(active ? "EdgeBrush" : "DimBrush")), 1.2));
  painter.setBrush(active ? m_brushes.get("BodyBrush") : QBrush(Qt::NoBrush));
  const double hy = 0.27 * height();
  QPainterPath horn;
  horn.addPolygon(QPolygonF({QPointF(cx - 34, hy - 9), QPointF(cx - 6, hy - 3), QPointF(cx - 6, hy + 3), QPointF(cx - 34, hy + 9)}));
  // addPolygon leaves its outline open; closing it adds the edge at the wide outer end.
  horn.closeSubpath();
  horn.addPolygon(QPolygonF({QPointF(cx + 34, hy - 9), QPointF(cx + 6, hy - 3), QPointF(cx + 6, hy + 3), QPointF(cx + 34, hy + 9)}));
  horn.closeSubpath();
  painter.drawPath(horn);
  painter.drawEllipse(QPointF(cx, hy), 6, 6);
  const double dy = 0.66 * height();
  painter.drawRoundedRect(QRectF(cx - 30, dy - 10, 60, 20), 9, 9);
  painter.drawLine(QPointF(cx - 30, dy), QPointF(cx + 30, dy));
  drawStateWord(painter);
  if (!active || m_isStopped) return;

  QBrush arrow = Section::accent(this);
  // Outside a section with an accent the arrows use the control's own brush.
  if (arrow.style() == Qt::NoBrush) arrow = m_brushes.get("ArrowBrush");
  painter.setPen(Draw::pen(visible(arrow), 1.5, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  const std::pair<QPointF, double> circles[] = {{QPointF(cx, hy), 42}, {QPointF(cx, dy), 40}};
  for (const auto& [centre, radius] : circles) {
    // Fast shows a second arrow half a turn further on.
    for (int i = 0; i < (m_isFast ? 2 : 1); ++i) {
      painter.drawPath(Draw::arc(centre.x(), centre.y(), radius, 200 + 180 * i, 100));
      const QPointF p = Draw::onCircle(centre.x(), centre.y(), radius, 300 + 180 * i);
      // The head points along the short chord from 284 to 300 degrees, which is close to the
      // circle's direction at the tip.
      const QPointF before = Draw::onCircle(centre.x(), centre.y(), radius, 284 + 180 * i);
      drawHead(painter, p, unit(before, p), 5, 3.5);
    }
  }
}

void RotorIndicator::drawCabinet(QPainter& painter, const QImage& cabinet) {
  const double w = cabinet.width();
  const double h = cabinet.height();
  InstrumentArt::drawStage(painter, this, rect());
  // The picture takes at most 60% of the width and 94% of the height left after 30 for the margin
  // above and the word below. A picture of 300 by 400 in a control of 200 by 230 has k = 0.4 and
  // is drawn 120 by 160 at 40, 12.
  const double k = std::min(width() * 0.6 / w, (height() - 30) * 0.94 / h);
  const double f = w * k;
  const double g = h * k;
  const double x = (width() - f) / 2;
  InstrumentArt::drawFloorShadow(painter, this, QRectF(x + 0.04 * f, g + 12 - 0.03 * g, 0.92 * f, 0.06 * g));
  painter.save();
  painter.setOpacity(isActive() ? 1 : 0.5);
  painter.drawImage(QRectF(x, 12, f, g), cabinet);
  // Restored before the state word, which shows inactivity by its brush and not by opacity.
  painter.restore();
  drawStateWord(painter);
  if (!isActive() || m_isStopped) return;
  // The arrows may reach past the cabinet but stay 8 from the control's sides: with f = 120 and a
  // width of 200 the radius is the smaller of 72 and 92.
  const double radius = std::min(0.6 * f, width() / 2.0 - 8);
  QBrush arrowBrush = Section::accent(this);
  if (arrowBrush.style() == Qt::NoBrush) arrowBrush = m_brushes.get("ArrowBrush");
  const QPen shade = Draw::pen(visible(tokenBrush(this, "PhotoArrowShade")), 4, Qt::RoundCap);
  const QPen arrow = Draw::pen(visible(arrowBrush), 1.8, Qt::RoundCap);
  const auto pointAt = [&](QPointF centre, double degrees) {
    // Flattening the height to 0.32 makes the circle look tilted. As y grows downwards, the arc
    // from 200 to 300 degrees passes over the upper, far side and the second arrow over the near
    // side.
    return QPointF(centre.x() + radius * std::cos(radians(degrees)), centre.y() + 0.32 * radius * std::sin(radians(degrees)));
  };
  const auto drawArrows = [&](QPointF centre) {
    for (int i = 0; i < (m_isFast ? 2 : 1); ++i) {
      QPolygonF line;
      // 26 points 4 degrees apart cover 100 degrees and end at the tip computed below.
      for (int step = 0; step <= 25; ++step) line << pointAt(centre, 200 + 180 * i + 4 * step);
      painter.drawPolyline(line);
      const QPointF tip = pointAt(centre, 300 + 180 * i);
      drawHead(painter, tip, unit(pointAt(centre, 292 + 180 * i), tip), 6, 4);
    }
  };
  // One ring of arrows at 15% and one at 80% of the picture's height: 36 and 140 for g = 160.
  for (const double height : {0.15 * g + 12, 0.8 * g + 12}) {
    const QPointF centre(x + f / 2, height);
    // The 4-wide shade goes under the 1.8-wide arrow and leaves a rim of 1.1 on each side, which
    // sets the arrow off from the picture.
    painter.setPen(shade);
    drawArrows(centre);
    painter.setPen(arrow);
    drawArrows(centre);
  }
}

}  // namespace plexa::ui
