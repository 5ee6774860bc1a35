// PENDING: the DUDERU dialogs and menus.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

namespace plexa::touchview {

QRectF DuderuSetListScreen::DialogLayout::swatch(int) { return {}; }
const std::array<QRectF, 5>& DuderuSetListScreen::DialogLayout::commentFontButtons() {
    static const std::array<QRectF, 5> buttons{};
    return buttons;
}
QString DuderuSetListScreen::number(int n) { return QString::number(n); }
QString DuderuSetListScreen::kindName(int) { return {}; }
QRectF DuderuSetListScreen::menuRow(int, double, double, double) { return {}; }
void DuderuSetListScreen::dialogFrame(QPainter&, const QString&, const char*, const QRectF&) const {}
void DuderuSetListScreen::dialogButton(QPainter&, const QString&, bool, const QRectF&) const {}
void DuderuSetListScreen::radio(QPainter&, bool, double, double) const {}
void DuderuSetListScreen::inset(QPainter&, bool, const QRectF&) const {}
void DuderuSetListScreen::focused(QPainter&, const QRectF&) const {}
void DuderuSetListScreen::circlePopup(QPainter&, const QRectF&) const {}
void DuderuSetListScreen::drawMenu(QPainter&, const QStringList&, const std::function<bool(int)>&,
                                   const std::function<std::optional<bool>(int)>&, const QRectF&) const {}
void DuderuSetListScreen::drawDialog(QPainter&, const SetListScreen&, ScreenDialog) {}
void DuderuSetListScreen::drawPageMenu(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawTypeMenu(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawSlotColor(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawCommentFontDialog(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawScopePart(QPainter&, const SetListScreen&, const QString&, bool, const QRectF&) {}
void DuderuSetListScreen::drawWriteSetList(QPainter&, const SetListScreen&) {}
void DuderuSetListScreen::drawInitializeSetList(QPainter&, const SetListScreen&) {}
bool DuderuSetListScreen::dialogPress(SetListScreen&, QPointF) { return false; }
void DuderuSetListScreen::pageMenuPress(SetListScreen&, QPointF) {}
void DuderuSetListScreen::typeMenuPress(SetListScreen&, QPointF) {}
bool DuderuSetListScreen::scopePress(SetListScreen&, QPointF) { return false; }
bool DuderuSetListScreen::writePress(SetListScreen&, QPointF) { return false; }

}  // namespace plexa::touchview
