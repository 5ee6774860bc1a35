// PENDING: the NAUTILUS select pages.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

namespace plexa::touchview {

QString NautilusSetListScreen::selectTitle(int) { return {}; }
bool NautilusSetListScreen::isGm(const TouchViewBank&) { return false; }
std::vector<int> NautilusSetListScreen::groupBanks(const std::vector<TouchViewBank>&, bool) { return {}; }
QString NautilusSetListScreen::placeOf(const TouchViewBank&, int, int) { return {}; }
void NautilusSetListScreen::setListSelectPress(SetListScreen&, QPointF) {}
void NautilusSetListScreen::soundSelectPress(SetListScreen&, QPointF) {}
void NautilusSetListScreen::stepList(SetListScreen&, int) {}
void NautilusSetListScreen::drawSetListSelect(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawSoundSelect(QPainter&, const SetListScreen&) {}

}  // namespace plexa::touchview
