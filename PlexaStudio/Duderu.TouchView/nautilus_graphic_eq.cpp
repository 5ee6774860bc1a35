// PENDING: the NAUTILUS graphic EQ.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

namespace plexa::touchview {

QRectF NautilusSetListScreen::eqValue(int) { return {}; }
QRectF NautilusSetListScreen::eqSlider(int) { return {}; }
bool NautilusSetListScreen::graphicEqPress(SetListScreen&, QPointF) { return false; }
void NautilusSetListScreen::drawGraphicEq(QPainter&, const SetListScreen&) {}

}  // namespace plexa::touchview
