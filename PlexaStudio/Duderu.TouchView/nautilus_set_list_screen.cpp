// PENDING: the NAUTILUS frame, Home page and Comment Pad.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

namespace plexa::touchview {

NautilusSetListScreen::NautilusSetListScreen(QWidget* parent) : TouchViewScreen(kWidth, kHeight, kWidthInches, parent), m_palette(TouchViewPalette::nautilus()) {}
SetListScreen* NautilusSetListScreen::setListScreen() const { return qobject_cast<SetListScreen*>(screen()); }
std::vector<QRectF> NautilusSetListScreen::tileRects() const { return {}; }
QString NautilusSetListScreen::typeName(int) { return {}; }
QString NautilusSetListScreen::soundText(const TouchViewSlot&) { return {}; }
const char* NautilusSetListScreen::commentInk(const SetListScreen&) { return "CommentMedium"; }
double NautilusSetListScreen::level(const TouchViewSetList&, double) { return 0; }
double NautilusSetListScreen::lineHeightOf(const TextStyle& style, const QTextLayout&) { return style.size(); }
void NautilusSetListScreen::screenSet(QObject*) {}
void NautilusSetListScreen::draw(QPainter&) {}
const QBrush* NautilusSetListScreen::ink(const char* name) const { return m_palette ? m_palette->brushOrSkip(QString::fromLatin1(name)) : nullptr; }
void NautilusSetListScreen::fill(QPainter& painter, const char* name, const QRectF& rect) const { if (const QBrush* b = ink(name)) painter.fillRect(rect, *b); }
void NautilusSetListScreen::fillRounded(QPainter&, const QBrush*, const QRectF&, double) {}
void NautilusSetListScreen::text(QPainter&, const QString&, const TextStyle&, const char*, double, double) const {}
void NautilusSetListScreen::centredText(QPainter&, const QString&, const TextStyle&, const char*, const QRectF&) const {}
void NautilusSetListScreen::scrollBar(QPainter&, int, int, int, int, const QRectF&) const {}
void NautilusSetListScreen::sun(QPainter&, int, double, double) const {}
void NautilusSetListScreen::eqGraph(QPainter&, const TouchViewSetList&, const QRectF&, double, double) const {}
void NautilusSetListScreen::drawPreviousNext(QPainter&, const QString&, const QString&) const {}
void NautilusSetListScreen::drawTitleBar(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawSetListRow(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawHeading(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawComment(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawTiles(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawBottomBar(QPainter&, const SetListScreen&) {}
void NautilusSetListScreen::drawCommentPad(QPainter&, const SetListScreen&) {}

}  // namespace plexa::touchview
