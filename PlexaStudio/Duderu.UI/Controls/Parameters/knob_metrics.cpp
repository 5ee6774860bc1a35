/*
 * Pure arithmetic without shared state that turns a diameter, range and step into what a dial face
 * draws.
 */
#include "Duderu.UI/Controls/Parameters/knob_metrics.hpp"

#include "Duderu.UI/Controls/Drawing/rounding.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plexa::ui {

KnobMetrics KnobMetrics::forSize(double size) {
  const double pip = std::max(0.07 * size, 2.0);
  KnobMetrics m;
  // Size 48 gives pip 3.36, thickness 3.5, arcRadius 21.75, wellRadius 17.84 and capRadius 15.2.
  m.thickness = roundHalfEven(2 * pip) * 0.5;
  m.arcRadius = 0.5 * size - 0.5 * m.thickness - 0.5;
  m.wellRadius = m.arcRadius - 0.5 * m.thickness - std::max(0.045 * size, 1.5);
  m.capRadius = m.wellRadius - std::max(0.055 * size, 1.5);
  return m;
}

double knobAngleOf(double value, double minimum, double maximum) {
  if (!(maximum > minimum)) return 135;
  const double t = std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
  // std::clamp lets NaN through, so a NaN value is put at the minimum here.
  return 135 + 270 * (std::isnan(t) ? 0.0 : t);
}

int knobDrawnSteps(double minimum, double maximum, double step, double arcRadius) {
  if (!(step > 0) || !(minimum < maximum)) return 0;
  const double n = roundHalfEven((maximum - minimum) / step);
  if (n < 1 || n > 12) return 0;
  // Radius 21.75 with 12 steps gives about 8.5 units per step, hence 13 segments.
  const double stepLength = arcRadius * (270 / n) * std::numbers::pi / 180;
  return stepLength >= 7 ? static_cast<int>(n) + 1 : 0;
}

}  // namespace plexa::ui
