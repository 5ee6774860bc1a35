// PENDING: the DUDERU Edit page.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

namespace plexa::touchview {

void DuderuSetListScreen::drawEditParameters(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawEditButtons(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::popupButton(QPainter&, const QRectF&) const {}
void DuderuSetListScreen::textButton(QPainter&, const QRectF&) const {}
void DuderuSetListScreen::labelButton(QPainter&, const QString&, bool, const QRectF&) const {}
void DuderuSetListScreen::valueBox(QPainter&, const QString&, bool, const QRectF&) const {}
void DuderuSetListScreen::editTab(QPainter&, const QString&, bool, bool, const QRectF&) const {}
bool DuderuSetListScreen::editPress(SetListScreen&, QPointF) { return false; }

}  // namespace plexa::touchview
