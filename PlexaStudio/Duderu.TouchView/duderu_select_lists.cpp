// PENDING: the DUDERU select lists and text entry.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

namespace plexa::touchview {

QRectF DuderuSetListScreen::DialogLayout::tab(int) { return {}; }
QRectF DuderuSetListScreen::DialogLayout::item(int) { return {}; }
const std::vector<DuderuSetListScreen::KeyCap>& DuderuSetListScreen::keys() {
    static const std::vector<KeyCap> none;
    return none;
}
QString DuderuSetListScreen::keyLabel(const SetListScreen&, QChar character) { return QString(character); }
DuderuSetListScreen::ListView DuderuSetListScreen::listOf(const SetListScreen&) { return {}; }
std::unique_ptr<QTextLayout> DuderuSetListScreen::textEditLayout(const SetListScreen&) { return nullptr; }
int DuderuSetListScreen::textLinesShown() { return 1; }
QPointF DuderuSetListScreen::textOrigin() const { return {}; }
void DuderuSetListScreen::moveTextLines(SetListScreen&, int) {}
void DuderuSetListScreen::drawList(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawTextEntryPage(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::moreTab(QPainter&, bool, bool, const QRectF&) const {}
void DuderuSetListScreen::listPress(SetListScreen&, QPointF) {}
void DuderuSetListScreen::textEditPress(SetListScreen&, QPointF) {}

}  // namespace plexa::touchview
