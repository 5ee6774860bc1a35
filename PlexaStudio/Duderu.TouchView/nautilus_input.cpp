// PENDING: the NAUTILUS input.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

namespace plexa::touchview {

bool NautilusSetListScreen::hits(const QRectF& rect, QPointF point) { return rect.contains(point); }
QRectF NautilusSetListScreen::grown(const QRectF& rect, double by) { return rect.adjusted(-by, -by, by, by); }
void NautilusSetListScreen::editable(SetListScreen&, const std::function<void()>&, const QString&) {}
bool NautilusSetListScreen::focus(SetListScreen&, EditField) { return false; }
bool NautilusSetListScreen::slotPress(SetListScreen&, QPointF) { return false; }
bool NautilusSetListScreen::headerPress(SetListScreen&, QPointF) { return false; }
void NautilusSetListScreen::playPress(SetListScreen&, QPointF) {}
void NautilusSetListScreen::padPress(SetListScreen&, QPointF) {}
void NautilusSetListScreen::startDrag(QPointF) {}
void NautilusSetListScreen::mousePressEvent(QMouseEvent*) {}
void NautilusSetListScreen::mouseMoveEvent(QMouseEvent*) {}
void NautilusSetListScreen::mouseReleaseEvent(QMouseEvent*) {}
void NautilusSetListScreen::wheelEvent(QWheelEvent*) {}
void NautilusSetListScreen::keyPressEvent(QKeyEvent*) {}

}  // namespace plexa::touchview
