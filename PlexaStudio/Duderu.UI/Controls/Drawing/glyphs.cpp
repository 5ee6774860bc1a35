#include "Duderu.UI/Controls/Drawing/glyphs.hpp"

#include "Duderu.UI/Controls/Drawing/path_data.hpp"

namespace plexa::ui {
namespace {

QPainterPath circleMarker() {
  QPainterPath path;
  path.addEllipse(QRectF(0.5, 0.5, 6, 6));
  return path;
}

}  // namespace

const QPainterPath& chipMarker(ChipKind kind) {
  static const QPainterPath triangle = parsePathData(u"M3.5,0 L7,6.5 L0,6.5 Z");
  static const QPainterPath square = parsePathData(u"M0.5,0.5 L6.5,0.5 L6.5,6.5 L0.5,6.5 Z");
  static const QPainterPath diamond = parsePathData(u"M3.5,0 L7,3.5 L3.5,7 L0,3.5 Z");
  static const QPainterPath circle = circleMarker();
  switch (kind) {
    case ChipKind::Warning: return triangle;
    case ChipKind::Error: return square;
    case ChipKind::Info: return diamond;
    default: return circle;
  }
}

#define PLEXA_GLYPH(name, data)                                \
  const QPainterPath& Glyphs::name() {                         \
    static const QPainterPath path = parsePathData(u"" data);  \
    return path;                                               \
  }

PLEXA_GLYPH(search, "M6,1.5 A4.5,4.5 0 1 1 6,10.5 A4.5,4.5 0 1 1 6,1.5 Z M9.3,9.3 L12.5,12.5")
PLEXA_GLYPH(undo, "M4.5,3 L1.5,6 L4.5,9 M1.5,6 L9,6 A3.5,3.5 0 0 1 9,13 L6,13")
PLEXA_GLYPH(redo, "M9.5,3 L12.5,6 L9.5,9 M12.5,6 L5,6 A3.5,3.5 0 0 0 5,13 L8,13")
PLEXA_GLYPH(close, "M3.5,3.5 L10.5,10.5 M10.5,3.5 L3.5,10.5")
PLEXA_GLYPH(chevronDown, "M3.5,5.5 L7,9 L10.5,5.5")
PLEXA_GLYPH(chevronRight, "M5.5,3.5 L9,7 L5.5,10.5")
PLEXA_GLYPH(sun,
            "M7,4.5 A2.5,2.5 0 1 1 7,9.5 A2.5,2.5 0 1 1 7,4.5 Z M7,1 L7,2.6 M7,11.4 L7,13 M1,7 L2.6,7 M11.4,7 L13,7 "
            "M2.8,2.8 L3.9,3.9 M10.1,10.1 L11.2,11.2 M2.8,11.2 L3.9,10.1 M10.1,3.9 L11.2,2.8")
PLEXA_GLYPH(swap, "M2,4 L9,4 M6.5,1.5 L9,4 L6.5,6.5 M12,10 L5,10 M7.5,7.5 L5,10 L7.5,12.5")
PLEXA_GLYPH(edit, "M2.5,11.5 L2.5,13 L4,13 L11.5,5.5 L10,4 Z M9,5 L10.5,6.5 M10.5,2.5 L12,1 L13.5,2.5 L12,4")
PLEXA_GLYPH(star, "M7,1.5 L8.6,5.2 L12.6,5.5 L9.6,8.1 L10.5,12 L7,9.9 L3.5,12 L4.4,8.1 L1.4,5.5 L5.4,5.2 Z")
PLEXA_GLYPH(sunSmall,
            "M7,4.8 A2.2,2.2 0 1 1 7,9.2 A2.2,2.2 0 1 1 7,4.8 Z M7,1 L7,2.4 M7,11.6 L7,13 M1,7 L2.4,7 M11.6,7 L13,7 "
            "M2.8,2.8 L3.8,3.8 M10.2,10.2 L11.2,11.2 M2.8,11.2 L3.8,10.2 M10.2,3.8 L11.2,2.8")
PLEXA_GLYPH(moon, "M11.5,9 A5,5 0 1 1 5,2.5 A4,4 0 0 0 11.5,9 Z")
PLEXA_GLYPH(plug, "M5,1.5 L5,4.5 M9,1.5 L9,4.5 M3,4.5 L11,4.5 L11,7 A4,4 0 0 1 3,7 Z M7,11 L7,13")

#undef PLEXA_GLYPH

}  // namespace plexa::ui
