#pragma once
// knob_metrics: the numbers of a drawn dial. The one mapping from a value to a dial angle (a
// 270-degree dial from 135 through 270 at the top to 405, clockwise on screen), the stroke and
// radii of a dial of a given diameter, and how many detent segments a short range shows.
// Shared by the rotary knob's face and the physical knob face.

namespace plexa::ui {

struct KnobMetrics {
  double thickness = 0;  // stroke of track and value arc, a multiple of 0.5
  double arcRadius = 0;  // centre line of the track
  double wellRadius = 0;
  double capRadius = 0;

  static KnobMetrics forSize(double size);
};

// 135 for an empty or reversed range, else 135 + 270 * t with t the value's share of the range
// clamped to 0..1.
double knobAngleOf(double value, double minimum, double maximum);

// Detent segments for a range of at most 12 steps whose neighbouring detents lie at least 7
// units apart along the track (both ends included); 0 means a continuous arc.
int knobDrawnSteps(double minimum, double maximum, double step, double arcRadius);

}  // namespace plexa::ui
