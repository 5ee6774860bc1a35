#pragma once
// Path data as the icon and marker tables write it ("M3.5,0 L7,6.5 L0,6.5 Z", arcs as
// "A4.5,4.5 0 1 1 6,10.5"): absolute and relative move, line, horizontal, vertical, arc and close
// commands parsed into a QPainterPath. Text that does not parse gives an empty path.
#include <QPainterPath>
#include <QStringView>

namespace plexa::ui {

QPainterPath parsePathData(QStringView data);

}  // namespace plexa::ui
