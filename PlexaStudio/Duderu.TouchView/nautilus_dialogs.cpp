// PENDING: the NAUTILUS dialogs and menus.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

namespace plexa::touchview {

QRectF NautilusSetListScreen::centred(double width, double height) { return {0, 0, width, height}; }
QRectF NautilusSetListScreen::at(QPointF origin, double dx, double dy, double w, double h) { return {origin.x() + dx, origin.y() + dy, w, h}; }
std::vector<NautilusSetListScreen::MenuItem> NautilusSetListScreen::menuItems(const SetListScreen&) { return {}; }
QRectF NautilusSetListScreen::menuArea(int) { return {}; }
int NautilusSetListScreen::menuHit(int, const QRectF&, QPointF) { return -1; }
QRectF NautilusSetListScreen::swatch(int) { return {}; }
QRectF NautilusSetListScreen::fontChoice(int) { return {}; }
bool NautilusSetListScreen::dialogPress(SetListScreen&, QPointF) { return false; }
void NautilusSetListScreen::drawPopup(QPainter&, const SetListScreen&) {}
QRectF NautilusSetListScreen::dialogFrame(QPainter&, const std::optional<QString>&, const QRectF& rect) const { return rect; }
void NautilusSetListScreen::button(QPainter&, const QString&, bool, bool, const QRectF&) const {}
void NautilusSetListScreen::radio(QPainter&, bool, double, double) const {}
void NautilusSetListScreen::drawMenu(QPainter&, const std::vector<MenuItem>&, const QRectF&) const {}

}  // namespace plexa::touchview
