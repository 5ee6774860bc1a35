// The NAUTILUS screen's frame and Home page: title bar, Set List row, heading, comment, slot tiles,
// the bottom bar with its tabs and EQ thumbnail, and the Comment Pad; also the drawing helpers the
// other pages share.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include <QPen>
#include <QPolygonF>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace plexa::touchview {

namespace {

using NautilusFrameSaved = NautilusSetListScreen::Saved;

// The stored style is a plain int, so it is clamped before the cast: −1 becomes 0 and 7 becomes 2.
// The tile and comment layouts therefore only ever get one of the three slot styles.
SlotStyle nautilusFrameStyle(const SetListScreen& screen) { return static_cast<SlotStyle>(std::clamp(screen.list().style, 0, 2)); }

// The EQ label is the tab style squeezed further; made once so its cap offset is measured once.
const TextStyle& nautilusFrameEqLabel() {
    static const TextStyle style = [] {
        const TextStyle& tab = NautilusText::tabStyle();
        return TextStyle(tab.family(), tab.weight(), tab.size(), tab.capRatio(), tab.lineHeight(), tab.slashedZero(), 0.69);
    }();
    return style;
}

// XS shares the fallback with S, and so would a value outside the enum. Leaving out a default case
// lets the compiler warn when a new font size is added.
QString nautilusFrameFontName(CommentFont font) {
    switch (font) {
    case CommentFont::M: return QStringLiteral("M");
    case CommentFont::L: return QStringLiteral("L");
    case CommentFont::XL: return QStringLiteral("XL");
    case CommentFont::S:
    case CommentFont::XS: break;
    }
    return QStringLiteral("S");
}

}  // namespace

// places() runs before this object's own part is constructed, which works because it is static. It
// must not come to depend on members of this class.
NautilusSetListScreen::NautilusSetListScreen(QWidget* parent)
    : SetListControl(kWidth, kHeight, kWidthInches, TouchViewPalette::nautilus(), places(), parent) {}

// Entry k belongs to the k-th of shownSlots(), with the same clamped style and the same
// NautilusLayout::tile call that drawTiles uses. Change both together, or the rectangles given out
// no longer match the picture. With no screen state the list is empty.
std::vector<QRectF> NautilusSetListScreen::tileRects() const {
    std::vector<QRectF> out;
    const SetListScreen* state = setListScreen();
    if (!state) return out;
    const SlotStyle style = nautilusFrameStyle(*state);
    const int count = static_cast<int>(state->shownSlots().size());
    for (int k = 0; k < count; ++k) out.push_back(NautilusLayout::tile(style, k));
    return out;
}

// The kind arrives as a raw int, and a number that is no SlotKind reads as "Program".
QString NautilusSetListScreen::typeName(int kind) {
    switch (static_cast<SlotKind>(kind)) {
    case SlotKind::Combination: return QStringLiteral("Combination");
    case SlotKind::Song: return QStringLiteral("Song");
    case SlotKind::Program: break;
    }
    return QStringLiteral("Program");
}

QString NautilusSetListScreen::soundText(const TouchViewSlot& slot) {
    // The number is padded with zeros to three digits. Number 7 in a bank labelled "A" with the
    // name "Piano" gives "A 007 Piano"; a song numbered 12 without a name gives just "012".
    QString out = QStringLiteral("%1").arg(slot.number, 3, 10, QLatin1Char('0'));
    // Songs have no bank.
    if (slot.slotKind() != SlotKind::Song && !slot.bankLabel.isEmpty()) out = slot.bankLabel + QLatin1Char(' ') + out;
    if (!slot.soundName.isEmpty()) out += QLatin1Char(' ') + slot.soundName;
    return out;
}

// A brightness other than 0 and 2 counts as medium. The result is a string literal, so callers may
// keep the pointer and have nothing to free.
const char* NautilusSetListScreen::commentInk(const SetListScreen& screen) {
    if (screen.brightness() == 0) return "CommentDim";
    if (screen.brightness() == 2) return "CommentBright";
    return "CommentMedium";
}

// Positions count bands from 0 to 8, with fractions between them. A bypassed EQ is flat whatever
// its bands hold, and positions beyond either end take the level of the end band, so a curve runs
// out level at its sides.
double NautilusSetListScreen::level(const TouchViewSetList& list, double position) {
    if (list.eqBypassed) return 0.0;
    // A list with fewer than nine bands reads 0 for the absent ones. Only the upper end needs a
    // test, as a and a + 1 are never negative.
    const auto band = [&list](int k) { return k < static_cast<int>(list.eqBands.size()) ? static_cast<double>(list.eqBands[static_cast<std::size_t>(k)]) : 0.0; };
    const double p = std::clamp(position, 0.0, 8.0);
    // The lower neighbour stops at 7 so that a + 1 stays within the bands. At position 8 this
    // gives a = 7 and w = 1, which is exactly band 8.
    const int a = std::clamp(static_cast<int>(std::floor(p)), 0, 7);
    // The weight runs from 0 to 1 with a flat slope at both ends, so the curve has no corner at a
    // band. With bands 2 and 3 at 10 and 20, position 2.25 gives w ≈ 0.146 and a level of about
    // 11.5, where a straight line would give 12.5.
    const double w = (1.0 - std::cos((p - a) * std::numbers::pi)) / 2.0;
    return (1.0 - w) * band(a) + w * band(a + 1);
}

// NaN marks a style without a line height of its own. The first laid-out line then stands for all
// of them, and a layout with no lines falls back on the style's size, because callers divide by
// the result.
double NautilusSetListScreen::lineHeightOf(const TextStyle& style, const QTextLayout& layout) {
    if (!std::isnan(style.lineHeight())) return style.lineHeight();
    return layout.lineCount() > 0 ? layout.lineAt(0).height() : style.size();
}

void NautilusSetListScreen::screenSet(QObject* screen) {
    // Slots that Initialize Set List makes on this keyboard refer to its bank A.
    if (auto* state = qobject_cast<SetListScreen*>(screen)) state->setInitialBank(QStringLiteral("A"));
}

// ---- drawing helpers ----

void NautilusSetListScreen::scrollBar(QPainter& painter, int position, int maxPosition, int visible, int total, const QRectF& rect) const {
    fill(painter, "ScrollTrack", rect);
    // Totals and scroll limits below 2 count as 1, which keeps both divisions below away from zero
    // when there is nothing to scroll.
    const double totalCount = total < 2 ? 1.0 : total;
    const double maxCount = maxPosition < 2 ? 1.0 : maxPosition;
    // The thumb takes the visible share of the track but never less than 10, so a long text still
    // leaves something to see. On a track 325 high, 10 of 40 lines give 81.25.
    const double length = std::max(10.0, rect.height() * visible / totalCount);
    // The position is spread over the track left free by the thumb, not over its whole height, so
    // the last position ends flush with the bottom even at the minimum length. In the same
    // example, position 15 of 30 puts the top 121.875 down. Callers must keep position within
    // maxPosition.
    const double top = rect.y() + (rect.height() - length) * position / maxCount;
    fill(painter, "ScrollThumb", QRectF(rect.x(), top, rect.width(), length));
}

// Levels other than 0 and 2 draw in the medium colour, and without a brush nothing is drawn.
void NautilusSetListScreen::sun(QPainter& painter, int level, double cx, double cy) const {
    const QBrush* brush = ink(level == 0 ? "SunDim" : level == 2 ? "SunBright" : "SunMedium");
    if (!brush) return;
    NautilusFrameSaved saved(painter);
    painter.setPen(QPen(*brush, 1.7));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(cx - 5, cy - 5, 10, 10));
    for (int k = 0; k < 8; ++k) {
        const double angle = k * std::numbers::pi / 4.0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // The horizontal rays are the longest, the vertical ones the shortest.
        const double outer = std::abs(c) > 0.9 ? 11.5 : std::abs(s) > 0.9 ? 9.0 : 10.0;
        // Rays start 7.5 from the centre while the circle's radius is 5, which leaves a gap
        // between disc and rays.
        painter.drawLine(QPointF(cx + 7.5 * c, cy + 7.5 * s), QPointF(cx + outer * c, cy + outer * s));
    }
}

void NautilusSetListScreen::eqGraph(QPainter& painter, const TouchViewSetList& list, const QRectF& rect, double middle, double k) const {
    const double x = rect.x();
    const double w = rect.width();
    fill(painter, "EqGraph", rect);
    // Horizontal places scale with the width from a graph 148 wide: band 0 lies 20 in and bands
    // are 14.8 apart, so band 8 lies at 138.4. The grid marks and the curve both use x0 and s and
    // so stay aligned.
    const double x0 = x + w * 20.0 / 148.0;
    const double s = w * 14.8 / 148.0;
    for (int i = -3; i <= 3; ++i) {
        // Grid lines lie 6 dB apart, as one decibel is k pixels high. The middle line is left out.
        if (i != 0) fill(painter, "EqGrid", QRectF(x, middle + 6.0 * i * k - 0.5, w, 1));
    }
    static constexpr std::array<double, 11> bandMarks = {0, 0.666, 1, 2, 3, 4, 5, 6, 7, 7.322, 8};
    // Rounding to a whole pixel keeps each one-pixel mark sharp. With the Home page's rect at x
    // 341, band 1 falls at 375.8 and is drawn at 376.
    for (const double f : bandMarks) fill(painter, "EqGridBand", QRectF(roundHalfEven(x0 + f * s), rect.y(), 1, rect.height()));
    const QBrush* brush = ink("EqCurve");
    if (!brush) return;
    QPolygonF curve;
    const int columns = static_cast<int>(std::floor(w));
    // The upper end is included, so the curve gets one point more than it has columns and reaches
    // the right edge.
    for (int c = 0; c <= columns; ++c) {
        const double column = x + c;
        // Levels are half decibels, so 0.5 turns them into decibels and k into pixels; the minus
        // sign is there because y grows downwards. At k = 5/6 a level of 24 is 12 dB, 10 pixels
        // above the middle. Columns left of x0 give negative positions, which level() holds at
        // band 0.
        curve << QPointF(column, middle - level(list, (column - x0) / s) * 0.5 * k);
    }
    NautilusFrameSaved saved(painter);
    painter.setPen(QPen(*brush, 1.3, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(curve);
}

void NautilusSetListScreen::drawPreviousNext(QPainter& painter, const QString& previousLabel, const QString& nextLabel) const {
    fill(painter, "Panel", kPreviousButton);
    fill(painter, "Panel", kNextButton);
    if (const QBrush* brush = ink("Arrow")) {
        triangle(painter, true, *brush, kPreviousArrow.x(), kPreviousArrow.y(), kPreviousArrow.width(), kPreviousArrow.height());
        triangle(painter, false, *brush, kNextArrow.x(), kNextArrow.y(), kNextArrow.width(), kNextArrow.height());
    }
    const TextStyle& style = NautilusText::groupStyle();
    // The second numbers are the x centres of the room beside each arrow, not of the whole
    // buttons.
    const std::array<std::pair<QString, double>, 2> labels = {std::pair{previousLabel, 79.0}, std::pair{nextLabel, 719.5}};
    for (const auto& [label, centre] : labels) {
        QString shown = label;
        // The hyphens are widened before measuring, so the text is centred at its final width:
        // "8-15" is shown and measured as "8 - 15".
        shown.replace(QLatin1Char('-'), QStringLiteral(" - "));
        text(painter, shown, style, "Text", centre - TouchViewText::measure(shown, style) / 2.0, 441);
    }
}

// ---- the picture ----

void NautilusSetListScreen::draw(QPainter& painter) {
    // The background comes before the test for a state, so a control without a screen shows an
    // empty page instead of stale pixels.
    fill(painter, "Background", QRectF(0, 0, kWidth, kHeight));
    const SetListScreen* state = setListScreen();
    if (!state) return;
    const SetListScreen& screen = *state;
    // These dialogs take the whole screen, so they return before any page is drawn. The other
    // dialogs leave the page visible and are painted over it at the end.
    switch (screen.activeDialog()) {
    case ScreenDialog::TextEdit: drawTextEdit(painter, screen); return;
    case ScreenDialog::SetListSelect: drawSetListSelect(painter, screen); return;
    case ScreenDialog::SoundSelect:
    case ScreenDialog::CategorySelect: drawSoundSelect(painter, screen); return;
    case ScreenDialog::GraphicEq: drawGraphicEq(painter, screen); return;
    default: break;
    }
    drawTitleBar(painter, screen);
    drawSetListRow(painter, screen);
    drawHeading(painter, screen);
    // The Edit page wins over an open Comment Pad. Of drawComment and drawCommentPad at most one
    // runs per picture, which matters because both set m_commentMaxScroll.
    if (screen.page() == ScreenPage::Edit) {
        drawEditParameters(painter, screen);
        drawTiles(painter, screen);
        drawEditBar(painter, screen);
    } else if (screen.commentPadOpen()) {
        drawCommentPad(painter, screen);
    } else {
        drawComment(painter, screen);
        drawTiles(painter, screen);
        drawBottomBar(painter, screen);
    }
    // The popup must come last, or the page would cover it.
    if (screen.activeDialog() != ScreenDialog::None) drawPopup(painter, screen);
}

void NautilusSetListScreen::drawTitleBar(QPainter& painter, const SetListScreen& screen) {
    // The NAUTILUS has no Control Surface page: anything but Edit is the Home page.
    const QString title = screen.page() == ScreenPage::Edit ? QStringLiteral("SET LIST > Edit") : QStringLiteral("SET LIST");
    text(painter, title, NautilusText::titleStyle(), "TitleText", 7, 7);
    fill(painter, "PanelDark", kPageMenuButton);
    if (const QBrush* brush = ink("Chevron")) chevron(painter, true, *brush, 753, 11, 7.5, 5, 1.6);
}

void NautilusSetListScreen::drawSetListRow(QPainter& painter, const SetListScreen& screen) {
    fill(painter, "Panel", kSetListButton);
    if (const QBrush* brush = ink("Chevron")) chevron(painter, false, *brush, kSetListButton.center().x(), kSetListButton.center().y(), 6, 5.5, 1.8);
    fill(painter, "Field", kSetListField);
    {
        // The block ends the clip before the size buttons are drawn; kept any longer, it would cut
        // away whatever lies outside the name field.
        NautilusFrameSaved saved(painter);
        painter.setClipRect(kSetListField, Qt::IntersectClip);
        text(painter, screen.list().title(), NautilusText::labelStyle(), "Text", 47, 31.5);
    }
    static const std::array<const char*, 3> labels = {"16 Slots", "8 Slots", "4 Slots"};
    const auto& buttons = NautilusLayout::sizeButtons();
    // A button's index is also its style number: 0 is 16 slots, 1 is 8 and 2 is 4. The order of
    // labels must follow NautilusLayout::sizeButtons().
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool current = static_cast<int>(i) == screen.list().style;
        fill(painter, current ? "Green" : "Field", buttons[i]);
        centredText(painter, QString::fromLatin1(labels[i]), NautilusText::labelStyle(), current ? "SelectedText" : "Text",
                    buttons[i].translated(0, -0.5));
    }
}

void NautilusSetListScreen::drawHeading(QPainter& painter, const SetListScreen& screen) {
    fill(painter, "Panel", kHeadingBar);
    NautilusFrameSaved saved(painter);
    // A heading too long for the bar is cut at its edge, not wrapped or shortened.
    painter.setClipRect(kHeadingBar, Qt::IntersectClip);
    text(painter, SetListScreen::headingOf(screen.selectedSlot()), NautilusText::headingStyle(), "Text", 14.5, 54);
}

void NautilusSetListScreen::drawComment(QPainter& painter, const SetListScreen& screen) {
    const QRectF area = NautilusLayout::commentArea(nautilusFrameStyle(screen));
    const TouchViewSlot& slot = screen.selectedSlot();
    const TextStyle& style = NautilusText::comment(slot.font);
    // Wrapped at 762 from x 15, the lines end by x 777, inside the heading bar's right edge at
    // 787.
    const auto lines = TouchViewText::wrapped(slot.comment, style, 762);
    const int n = lines->lineCount();
    const double lineHeight = lineHeightOf(style, *lines);
    const double capTop = style.capTopOffset();
    const int visible = std::max(1, static_cast<int>(std::floor((area.bottom() - (80.0 - capTop)) / lineHeight)));
    const int max = std::max(0, n - visible);
    // Drawing is what refreshes the scroll limit, since it depends on the wrapped text, the font
    // and the slot style.
    m_commentMaxScroll = max;
    // The stored scroll may exceed the limit, for instance after a change to a shorter comment. It
    // is limited for drawing only, as the screen is const here: with 12 lines and 5 visible, a
    // stored 9 draws as 7.
    const int position = std::min(max, screen.commentScroll());
    if (const QBrush* brush = ink(commentInk(screen))) {
        NautilusFrameSaved saved(painter);
        painter.setClipRect(area, Qt::IntersectClip);
        // Subtracting the cap offset puts the top of the capitals at y 80 in every font. Scrolling
        // moves the text up by whole lines, and the clip hides those above the area.
        TouchViewText::drawWrapped(painter, *lines, slot.comment, style, *brush, 15, 80.0 - capTop - position * lineHeight);
    }
    if (n > visible) scrollBar(painter, position, max, visible, n, QRectF(area.right() - 6, area.y() + 2, 5, area.height() - 4));
    // While the comment is held, a chevron cues that pulling down opens the pad.
    if (screen.dragging()) {
        if (const QBrush* brush = ink("Hint")) chevron(painter, true, *brush, area.center().x(), area.bottom() - 12, 14, 7, 3);
    }
}

void NautilusSetListScreen::drawTiles(QPainter& painter, const SetListScreen& screen) {
    // The tile colours come straight from the palette, so without one no tile can be drawn.
    if (!palette()) return;
    const SlotStyle style = nautilusFrameStyle(screen);
    const std::vector<TouchViewSlot> shown = screen.shownSlots();
    const auto range = screen.range();
    const auto& tops = NautilusLayout::kTileTextTops;
    const TextStyle& detail = NautilusText::slotDetailStyle();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TouchViewSlot& slot = shown[i];
        const QRectF tile = NautilusLayout::tile(style, static_cast<int>(i));
        const double x = tile.x();
        const double y = tile.y();
        painter.fillRect(tile, palette()->slot(slot.color));
        const bool selected = slot.index == screen.selected();
        // The selected slot gets a strip that starts 2.3 above its tile. Its number is therefore
        // drawn higher, and in another ink, than the numbers of the other tiles.
        if (selected) fill(painter, screen.rangeTool() ? "RangeHighlight" : "Green", QRectF(x, y - 2.3, tile.width(), 17));
        // A negative rangeEnd means no range is marked. Both ends of the range are included, and
        // the selected slot is left out because its strip already marks it.
        if (screen.rangeEnd() >= 0 && slot.index >= range.first && slot.index <= range.second && !selected) {
            const QRectF r = tile.adjusted(1, 1, -1, -1);
            fill(painter, "RangeHighlight", QRectF(r.x(), r.y(), r.width(), 2));
            fill(painter, "RangeHighlight", QRectF(r.x(), r.bottom() - 2, r.width(), 2));
            fill(painter, "RangeHighlight", QRectF(r.x(), r.y(), 2, r.height()));
            fill(painter, "RangeHighlight", QRectF(r.right() - 2, r.y(), 2, r.height()));
        }
        const QString number = QString::number(slot.index);
        if (selected) {
            text(painter, number, detail, "SelectedText", x + 7, y - 0.5);
        } else {
            text(painter, number, detail, "Text", x + 7, y + tops[0]);
        }
        {
            NautilusFrameSaved saved(painter);
            // Long names and references are cut one pixel before the tile's right edge, so they
            // cannot run into the next tile.
            painter.setClipRect(QRectF(x, y, tile.width() - 1, tile.height()), Qt::IntersectClip);
            text(painter, slot.shownName(), NautilusText::slotNameStyle(), "Text", x + 7, y + tops[1]);
            text(painter, slot.reference, detail, "Text", x + 7, y + tops[2]);
        }
        // This skips the rest of the loop body, so anything every tile needs must be drawn above
        // it.
        if (slot.transpose == 0) continue;
        const QString transpose = SetListScreen::transposeText(slot.transpose);
        // The value is right-aligned 1.5 from the tile's edge, and the keys are placed from its
        // left side, so they move along with its width.
        const double left = x + tile.width() - 1.5 - TouchViewText::measure(transpose, detail);
        text(painter, transpose, detail, "Text", left, y + tops[2]);
        // Three small keys before the value mark it as a transpose.
        for (int k = 0; k < 3; ++k) {
            const double mx = left - 20 + 4.5 * k;
            // Each key is a narrow upper part and a wider lower part that meet at 51.1 below the
            // tile's top.
            fill(painter, "Text", QRectF(mx, y + 46.1, 2.2, 5));
            fill(painter, "Text", QRectF(mx, y + 51.1, 3, 5.5));
        }
    }
}

void NautilusSetListScreen::drawBottomBar(QPainter& painter, const SetListScreen& screen) {
    drawPreviousNext(painter, screen.previousLabel(), screen.nextLabel());

    // PLAY: four striped columns.
    static constexpr std::array<std::pair<double, double>, 4> stripes = {
        std::pair{431.6, 2.6}, std::pair{435.9, 2.8}, std::pair{440.4, 2.6}, std::pair{444.8, 3.0}};
    for (const double x : {170.0, 179.0, 188.0, 197.0}) {
        // The shade goes first and shows between the stripes laid over it.
        fill(painter, "IconShade", QRectF(x, 431.5, 8, 16.3));
        for (const auto& [y, h] : stripes) fill(painter, "Text", QRectF(x, y, 8, h));
    }
    const QBrush* textInk = ink("Text");
    // MIXER: three faders, each cap at its own height.
    static constexpr std::array<std::pair<double, double>, 3> faders = {std::pair{247.0, 432.5}, std::pair{257.0, 444.5}, std::pair{267.0, 437.5}};
    for (const auto& [x, capY] : faders) {
        fillRounded(painter, textInk, QRectF(x, 428.5, 2.8, 21.5), 1.4);
        // The cap is 8 wide and the track 2.8, so starting 2.6 to the left centres it.
        fillRounded(painter, textInk, QRectF(x - 2.6, capY, 8, 3), 1.2);
    }
    // ARP/DRUM: a rising row of steps.
    for (const auto& [x, y] : {std::pair{532.0, 444.8}, std::pair{542.0, 440.4}, std::pair{551.0, 436.2}, std::pair{561.0, 431.7}}) {
        fillRounded(painter, textInk, QRectF(x, y, 8, 3.2), 1.5);
    }
    // TONE ADJ: four level bars standing on one line.
    for (const auto& [x, y] : {std::pair{609.0, 432.5}, std::pair{615.0, 439.0}, std::pair{621.0, 437.5}, std::pair{627.0, 433.0}}) {
        // The height is taken from y, so the bars share a base at 447: the one starting at 432.5
        // is 14.5 high.
        fill(painter, "Text", QRectF(x, y, 4, 447 - y));
    }
    const TextStyle& tab = NautilusText::tabStyle();
    const std::array<std::pair<QRectF, const char*>, 4> tabs = {std::pair{kPlayTab, "PLAY"}, std::pair{kMixerTab, "MIXER"},
                                                                std::pair{kArpDrumTab, "ARP/DRUM"}, std::pair{kToneAdjTab, "TONE ADJ"}};
    for (const auto& [rect, label] : tabs) {
        // The box is 10 wider than the tab on each side, which keeps a label centred on its tab
        // even when it is wider than the tab.
        centredText(painter, QString::fromLatin1(label), tab, "Text", QRectF(rect.x() - 10, 452, rect.width() + 20, tab.capHeight() + 4));
    }
    // The mark under PLAY is fixed and depends on no state.
    fill(painter, "Green", QRectF(152, 466.5, 70, 3));

    fill(painter, "Panel", kEqButton);
    text(painter, QStringLiteral("EQ"), nautilusFrameEqLabel(), "Text", 312, 454);
    // At 5/6 the grid lines are 5 pixels apart, and the outer ones, 15 from the middle, still fit
    // inside the 37-pixel height.
    eqGraph(painter, screen.list(), QRectF(341, 428, 148, 37), 446.5, 5.0 / 6.0);
}

void NautilusSetListScreen::drawCommentPad(QPainter& painter, const SetListScreen& screen) {
    fill(painter, "Panel", QRectF(7, 78, 786, 396));
    fill(painter, "PadRimTop", QRectF(15, 76, 778, 1.5));
    fill(painter, "PadRim", QRectF(6, 80, 1, 392));
    fill(painter, "PadRim", QRectF(793, 80, 1, 392));
    fill(painter, "PadRim", QRectF(7, 473.5, 786, 1));

    fill(painter, "PadTools", QRectF(12, 78, 164, 30));
    const auto& tools = NautilusLayout::padTools();
    // A tool's index serves as brightness value and as sun level alike, so the order of padTools()
    // must stay dim, medium, bright.
    for (std::size_t i = 0; i < tools.size(); ++i) {
        const QRectF& tool = tools[i];
        fill(painter, "Background", tool);
        const bool current = static_cast<int>(i) == screen.brightness();
        if (const QBrush* brush = ink(current ? "PadToolOutlineSelected" : "PadToolOutline")) {
            const QRectF around = tool.adjusted(-1, -1, 1, 1);
            outline(painter, *brush, around.x(), around.y(), around.width(), around.height());
        }
        sun(painter, static_cast<int>(i), tool.center().x(), tool.center().y());
    }
    fill(painter, "Background", QRectF(176, 80, 448, 26));
    centredText(painter, QStringLiteral("Comment Pad"), NautilusText::padTitleStyle(), "Text", QRectF(229.5, 79.5, 300, 26));
    if (const QBrush* brush = ink("PadClose")) cross(painter, *brush, 706, 93.5, 9.5, 2.2);

    fill(painter, "Background", kPadTextArea);
    const TouchViewSlot& slot = screen.selectedSlot();
    const TextStyle& style = NautilusText::comment(slot.font);
    const auto lines = TouchViewText::wrapped(slot.comment, style, 761);
    const int n = lines->lineCount();
    const double lineHeight = lineHeightOf(style, *lines);
    const double capTop = style.capTopOffset();
    // 437 is the bottom of kPadTextArea (108 + 329), so this figure must change along with that
    // rectangle.
    const int visible = std::max(1, static_cast<int>(std::floor((437.0 - (111.0 - capTop)) / lineHeight)));
    const int max = std::max(0, n - visible);
    // The pad shares this limit with the Home page's comment, whose area differs, so opening or
    // closing the pad can change it for the same text.
    m_commentMaxScroll = max;
    const int position = std::min(max, screen.commentScroll());
    if (const QBrush* brush = ink(commentInk(screen))) {
        NautilusFrameSaved saved(painter);
        painter.setClipRect(kPadTextArea, Qt::IntersectClip);
        TouchViewText::drawWrapped(painter, *lines, slot.comment, style, *brush, 15, 110.0 - capTop - position * lineHeight);
    }
    if (max > 0) scrollBar(painter, position, max, visible, n, QRectF(780, 110, 5, 325));

    if (const QBrush* brush = ink("Arrow")) {
        triangle(painter, true, *brush, 56, 440, 18, 29);
        triangle(painter, false, *brush, 711, 440, 18, 29);
    }
    text(painter, QStringLiteral("Slot"), NautilusText::labelStyle(), "Text", 149, 448);
    text(painter, QString::number(screen.selected()), NautilusText::valueStyle(), "Text", 182, 448);

    fill(painter, "PanelDark", kPadEditButton);
    if (const QBrush* brush = ink("PadEditOutline")) {
        outline(painter, *brush, kPadEditButton.x(), kPadEditButton.y(), kPadEditButton.width(), kPadEditButton.height());
    }
    centredText(painter, QStringLiteral("Edit Comment"), NautilusText::labelStyle(), "Text", kPadEditButton);

    text(painter, QStringLiteral("Font Size"), NautilusText::labelStyle(), "Text", 366, 448);
    // The NAUTILUS has no XS: a comment in XS lights S.
    const CommentFont font = slot.commentFont() == CommentFont::XS ? CommentFont::S : slot.commentFont();
    const auto& buttons = NautilusLayout::fontButtons();
    // fontButtons() and kFontOrder are read by the same index, so they must keep the same order
    // and length.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const CommentFont choice = NautilusLayout::kFontOrder[i];
        const bool current = choice == font;
        fill(painter, current ? "Green" : "PanelDark", buttons[i]);
        centredText(painter, nautilusFrameFontName(choice), NautilusText::fontButtonStyle(), current ? "SelectedText" : "Text", buttons[i]);
    }
}

}  // namespace plexa::touchview
