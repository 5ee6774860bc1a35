#pragma once
// Glyphs: the library's fixed table of 14 x 14 line icons, and the 7 x 7 marker shapes that
// chips and toasts show for their kind. Each path is parsed once and shared read-only.
#include <QPainterPath>

namespace plexa::ui {

enum class ChipKind { Neutral = 0, Accent = 1, Success = 2, Warning = 3, Error = 4, Info = 5, Modulation = 6 };

// The kind's marker: triangle (warning), square (error), diamond (info), else a circle.
const QPainterPath& chipMarker(ChipKind kind);

struct Glyphs {
  static const QPainterPath& search();
  static const QPainterPath& undo();
  static const QPainterPath& redo();
  static const QPainterPath& close();
  static const QPainterPath& chevronDown();
  static const QPainterPath& chevronRight();
  static const QPainterPath& sun();
  static const QPainterPath& swap();
  static const QPainterPath& edit();
  static const QPainterPath& star();
  static const QPainterPath& sunSmall();
  static const QPainterPath& moon();
  static const QPainterPath& plug();
};

}  // namespace plexa::ui
