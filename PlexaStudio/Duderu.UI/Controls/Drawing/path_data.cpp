#include "Duderu.UI/Controls/Drawing/path_data.hpp"

#include <QLocale>
#include <QString>

#include <cmath>
#include <numbers>
#include <optional>

namespace plexa::ui {
namespace {

class PathReader {
public:
  explicit PathReader(QStringView text) : text(text) {}

  void skipSeparators() {
    while (at < text.size() && (text[at].isSpace() || text[at] == u',')) ++at;
  }
  bool atEnd() {
    skipSeparators();
    return at >= text.size();
  }
  std::optional<QChar> command() {
    skipSeparators();
    if (at < text.size() && text[at].isLetter()) return text[at++];
    return std::nullopt;
  }
  bool nextIsNumber() {
    skipSeparators();
    return at < text.size() && (text[at].isDigit() || text[at] == u'-' || text[at] == u'+' || text[at] == u'.');
  }
  std::optional<double> number() {
    skipSeparators();
    qsizetype end = at;
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+')) ++end;
    bool dot = false;
    while (end < text.size() && (text[end].isDigit() || (text[end] == u'.' && !dot))) {
      dot = dot || text[end] == u'.';
      ++end;
    }
    if (end < text.size() && (text[end] == u'e' || text[end] == u'E')) {
      ++end;
      if (end < text.size() && (text[end] == u'-' || text[end] == u'+')) ++end;
      while (end < text.size() && text[end].isDigit()) ++end;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text.mid(at, end - at), &ok);
    if (!ok) return std::nullopt;
    at = end;
    return value;
  }

private:
  QStringView text;
  qsizetype at = 0;
};

// The SVG endpoint arc as a centre arc that QPainterPath can draw.
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double rotationDegrees, bool large, bool sweep,
           QPointF to) {
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  const double phi = rotationDegrees * std::numbers::pi / 180;
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  const double dx = (from.x() - to.x()) / 2;
  const double dy = (from.y() - to.y()) / 2;
  const double x1 = cosPhi * dx + sinPhi * dy;
  const double y1 = -sinPhi * dx + cosPhi * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double factor = std::sqrt(std::max(0.0, numerator / denominator));
  if (large == sweep) factor = -factor;
  const double cx1 = factor * rx * y1 / ry;
  const double cy1 = -factor * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  const double toDegrees = 180 / std::numbers::pi;
  if (rotationDegrees == 0) {
    // Qt counts angles counter-clockwise on screen, the path data clockwise.
    path.arcTo(QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry), -theta * toDegrees, -delta * toDegrees);
    return;
  }
  const int steps = std::max(4, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 16))));
  for (int i = 1; i <= steps; ++i) {
    const double a = theta + delta * i / steps;
    const double ex = rx * std::cos(a);
    const double ey = ry * std::sin(a);
    path.lineTo(cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey);
  }
}

}  // namespace

QPainterPath parsePathData(QStringView data) {
  PathReader reader(data);
  QPainterPath path;
  QPointF current;
  QPointF figureStart;
  QChar command;
  while (!reader.atEnd()) {
    if (const auto next = reader.command()) {
      command = *next;
    } else if (command.isNull() || !reader.nextIsNumber()) {
      return {};
    }
    const bool relative = command.isLower();
    const QPointF base = relative ? current : QPointF();
    const QChar upper = command.toUpper();
    if (upper == u'Z') {
      path.closeSubpath();
      current = figureStart;
      command = QChar();
      continue;
    }
    if (upper == u'M' || upper == u'L') {
      const auto x = reader.number();
      const auto y = reader.number();
      if (!x || !y) return {};
      current = base + QPointF(*x, *y);
      if (upper == u'M') {
        path.moveTo(current);
        figureStart = current;
        command = relative ? u'l' : u'L';  // further pairs are lines
      } else {
        path.lineTo(current);
      }
    } else if (upper == u'H' || upper == u'V') {
      const auto v = reader.number();
      if (!v) return {};
      current = upper == u'H' ? QPointF(relative ? current.x() + *v : *v, current.y())
                              : QPointF(current.x(), relative ? current.y() + *v : *v);
      path.lineTo(current);
    } else if (upper == u'A') {
      const auto rx = reader.number();
      const auto ry = reader.number();
      const auto rotation = reader.number();
      const auto large = reader.number();
      const auto sweep = reader.number();
      const auto x = reader.number();
      const auto y = reader.number();
      if (!rx || !ry || !rotation || !large || !sweep || !x || !y) return {};
      const QPointF to = base + QPointF(*x, *y);
      arcTo(path, current, *rx, *ry, *rotation, *large != 0, *sweep != 0, to);
      current = to;
    } else {
      return {};
    }
  }
  return path;
}

}  // namespace plexa::ui
