/*
 * Paints a vertical fader: scale marks, a slot filled up to the value, and a cap with a centre
 * line. setModel stores the state and requests a repaint, and paintEvent takes the cap position
 * from the static capCentreY. The marks, slot and fill use the same travel and offset of 7 as that
 * method, so they must change together.
 */
#include "Duderu.UI/Controls/Parameters/fader_face.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"
#include "Duderu.UI/Themes/draw.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plexa::ui {

FaderFace::FaderFace(QWidget* parent)
    : QWidget(parent),
      m_brushes(this, {{"SlotBrush", "KnobTrack"},
                       {"FillBrush", "KnobArc"},
                       {"CapBrush", "KnobCap"},
                       {"CapBorderBrush", "KnobCapEdge"},
                       {"CapLineBrush", "KnobPointer"},
                       {"ScaleBrush", "KnobScale"},
                       {"FocusBrush", "FocusRing"}}) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FaderFace::setModel(const FaderFaceModel& model) {
  m_model = model;
  update();
}

// The 12 high cap keeps 1 unit free at each end. At height 114 the travel is 100, so 25 in a range
// of 0 to 100 gives 0.75 * 100 + 7 = 82. An empty or reversed range puts the cap at the bottom.
double FaderFace::capCentreY(double value, double minimum, double maximum, double height) {
  const double travel = height - 12 - 2;
  const double share = maximum <= minimum ? 0.0 : std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
  return (1 - share) * travel + 7;
}

void FaderFace::paintEvent(QPaintEvent*) {
  const double w = width();
  const double h = height();
  // Heights under 24 leave less than 10 units of travel and draw nothing.
  if (h - 14 < 10) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const FaderFaceModel& m = m_model;
  const double capWidth = std::min(w - 2, 24.0);
  const double travel = h - 12 - 2;
  const double capY = capCentreY(m.value, m.minimum, m.maximum, h);
  const double cx = roundHalfEven(w / 2);
  const double capLeft = cx - capWidth / 2;

  const QBrush scale = m_brushes.get("ScaleBrush");
  if (scale.style() != Qt::NoBrush) {
    painter.setPen(Draw::pen(scale, 1));
    // Nine marks divide the travel into eighths, with longer ones at both ends and the middle.
    for (int i = 0; i <= 8; ++i) {
      const double y = std::floor(i * travel / 8 + 7) + 0.5;
      const double length = (i == 0 || i == 4 || i == 8) ? 5 : 3;
      const double right = capLeft - 1;
      painter.drawLine(QPointF(right - length, y), QPointF(right, y));
    }
  }

  painter.setPen(Qt::NoPen);
  painter.setBrush(m_brushes.get("SlotBrush"));
  painter.drawRoundedRect(QRectF(cx - 2, 7, 4, travel), 2, 2);
  painter.setBrush(m_brushes.get("FillBrush"));
  // The fill runs from the cap's centre down to the slot's end: at 82 in the example above it is
  // 25 high, and at the minimum 0. The cap, drawn later, hides its upper end.
  painter.drawRoundedRect(QRectF(cx - 2, capY, 4, travel + 7 - capY), 2, 2);

  const QRectF cap(capLeft, capY - 6, capWidth, 12);
  painter.setBrush(m_brushes.get("CapBrush", m.isHot, "KnobCapHover"));
  painter.setPen(Draw::pen(m_brushes.get("CapBorderBrush", m.isHot, "BorderStrong"), 1));
  painter.drawRoundedRect(cap, 2, 2);

  painter.setPen(Draw::pen(m_brushes.get("CapLineBrush"), m.isHot ? 2 : 1.5));
  const double lineY = Draw::crisp(capY);
  painter.drawLine(QPointF(cap.left() + 3, lineY), QPointF(cap.right() - 3, lineY));

  const QBrush focus = m_brushes.get("FocusBrush");
  if (m.isFocusVisible && focus.style() != Qt::NoBrush) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Draw::pen(focus, 1.5));
    // The ring lies 2.5 outside the cap and comes last, so it stays on top of the slot and marks.
    painter.drawRoundedRect(cap.adjusted(-2.5, -2.5, 2.5, 2.5), 3, 3);
  }
}

}  // namespace plexa::ui
