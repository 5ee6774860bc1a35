// PENDING: the NAUTILUS Edit page.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

namespace plexa::touchview {

bool NautilusSetListScreen::editPress(SetListScreen&, QPointF) { return false; }
void NautilusSetListScreen::drawEditParameters(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawEditBar(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::field(QPainter&, const QString&, const TextStyle&, bool, const QRectF&, double) const {}
void NautilusSetListScreen::rightLabel(QPainter&, const QString&, double, double) const {}
void NautilusSetListScreen::outlinedButton(QPainter&, const QString&, const QRectF&) const {}
void NautilusSetListScreen::pentagon(QPainter&, bool, const QString&, bool, const QRectF&) const {}

}  // namespace plexa::touchview
