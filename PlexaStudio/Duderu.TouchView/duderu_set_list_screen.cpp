/*
 * Paints the DUDERU screen from the current SetListScreen state. draw() chooses between the text
 * entry page, the Control Surface page and the Play and Edit pages, has each part painted by its
 * own method, and puts the page tabs and then the dialog on top. Colours are asked for by name
 * through ink(), and the code here leaves a part out when that gives no brush. The two comment
 * painters also store m_commentMaxScroll, worked out from the wrapped text, so it fits the comment
 * as last drawn. Small functions that paint nothing turn the state into places and curves.
 */
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/touchview_layout.hpp"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace plexa::touchview {

namespace {

using DuderuSaved = DuderuSetListScreen::Saved;

double duderuLineHeight(const TextStyle& style, const QTextLayout& layout) { return DuderuSetListScreen::lineHeightOf(style, layout); }

}  // namespace

// places() is called before the base class is built, so it can't depend on this object; it hands
// out a function-local static that is built on first use.
DuderuSetListScreen::DuderuSetListScreen(QWidget* parent)
    : SetListControl(kWidth, kHeight, kWidthInches, TouchViewPalette::duderu(), places(), parent) {}

QString DuderuSetListScreen::pageTitle(ScreenPage page) {
    switch (page) {
    case ScreenPage::Edit: return QStringLiteral("Set List P1: Edit");
    case ScreenPage::ControlSurface: return QStringLiteral("Set List P9: Control Surface");
    case ScreenPage::Play: break;
    }
    return QStringLiteral("Set List P0: Play");
}

// drawFrame(), drawPageTabs() and tabPress() all take a tab's place from here, so the gap in the
// frame, the tab and its press stay together.
QRectF DuderuSetListScreen::tabOf(ScreenPage page) {
    switch (page) {
    case ScreenPage::Edit: return kEditPageTab;
    case ScreenPage::ControlSurface: return kSurfacePageTab;
    case ScreenPage::Play: break;
    }
    return kPlayPageTab;
}

QString DuderuSetListScreen::commentInk(int brightness) {
    if (brightness == 0) return QStringLiteral("CommentDim");
    if (brightness == 2) return QStringLiteral("CommentBright");
    return QStringLiteral("CommentMedium");
}

// Rectangle k belongs to the k-th slot of shownSlots(), not to slot number k. Without a state the
// result is empty.
std::vector<QRectF> DuderuSetListScreen::tileRects() const {
    std::vector<QRectF> out;
    const SetListScreen* state = setListScreen();
    if (!state) return out;
    // Clamping before the cast keeps a stored value such as 7 from becoming an unknown style; it
    // is laid out as style 2.
    const auto style = static_cast<SlotStyle>(std::clamp(state->list().style, 0, 2));
    const int count = static_cast<int>(state->shownSlots().size());
    for (int k = 0; k < count; ++k) out.push_back(TouchViewLayout::tile(style, k));
    return out;
}

// Gives the EQ level at t, from 0 at the left of the graph to 1 at the right. It passes exactly
// through the band values and joins them with half cosine waves, which run level at the bands, so
// the curve has no corners. A bypassed EQ is a flat zero, and bands missing from the list count as
// 0.
double DuderuSetListScreen::eqLevel(const TouchViewSetList& list, double t) {
    if (list.eqBypassed) return 0.0;
    const auto band = [&list](int k) { return k < static_cast<int>(list.eqBands.size()) ? static_cast<double>(list.eqBands[static_cast<std::size_t>(k)]) : 0.0; };
    // Converts t to a band position: the first band is 19 pixels into the 146 wide graph and the
    // rest follow every 14.75. At t = 0.5 this is (73 - 19) / 14.75 = 3.66, between bands 3 and 4,
    // with a weight of 0.74 on band 4. Clamping carries the end bands' levels out to the edges.
    const double p = std::clamp((146.0 * t - 19.0) / 14.75, 0.0, 8.0);
    // Stops at 7 so that band(k + 1) is at most band 8. At p = 8 the weight is 1 and the result is
    // band 8 alone.
    const int k = std::clamp(static_cast<int>(std::floor(p)), 0, 7);
    const double w = (1.0 - std::cos((p - k) * std::numbers::pi)) / 2.0;
    return band(k) * (1.0 - w) + band(k + 1) * w;
}

std::vector<QPointF> DuderuSetListScreen::eqCurve(const TouchViewSetList& list) {
    std::vector<QPointF> points;
    points.reserve(61);
    for (int i = 0; i <= 60; ++i) {
        const double t = i / 60.0;
        // Level zero lies at 513.5, the middle of the graph, and 36 units of level are 19 pixels:
        // a level of 18 is drawn 9.5 pixels higher, at 504.
        points.emplace_back(361.0 + 146.0 * t, 513.5 - eqLevel(list, t) / 36.0 * 19.0);
    }
    return points;
}

std::vector<double> DuderuSetListScreen::eqGridLefts() {
    std::vector<double> lefts;
    // The band positions of eqLevel(), starting at 361 + 19 = 380, moved to whole pixels so that
    // the one-pixel grid lines stay sharp: 394.75 becomes 395.
    for (int i = 0; i <= 8; ++i) lefts.push_back(roundHalfEven(380.0 + 14.75 * i));
    return lefts;
}

// ---- drawing helpers ----

double DuderuSetListScreen::lineHeightOf(const TextStyle& style, const QTextLayout& layout) {
    // A NaN line height marks a style without a fixed one. Then the first laid-out line decides,
    // and a layout without lines falls back on the font size.
    if (!std::isnan(style.lineHeight())) return style.lineHeight();
    return layout.lineCount() > 0 ? layout.lineAt(0).height() : style.size();
}

// Takes null for no fill or no edge, and paints nothing when both are null. The parameter outline
// hides the outline() helper inside this body.
void DuderuSetListScreen::rounded(QPainter& painter, const QBrush* fillBrush, const QBrush* outline, const QRectF& rect) {
    // Half a pixel in, so the one-pixel pen stays inside the rectangle instead of straddling its
    // edge.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    DuderuSaved saved(painter);
    painter.setPen(outline ? QPen(*outline, 1.0) : QPen(Qt::NoPen));
    painter.setBrush(fillBrush ? *fillBrush : QBrush(Qt::NoBrush));
    if (fillBrush || outline) painter.drawRoundedRect(inner, 3.0, 3.0);
}

void DuderuSetListScreen::scrollBar(QPainter& painter, const QBrush* track, const QBrush* thumb, int position, int maxPosition, int visible,
                                    int total, double x, double y, double w, double h) {
    if (track) painter.fillRect(QRectF(x, y, w, h), *track);
    // Counts below 2 become 1, which keeps both divisions below from dividing by zero.
    const double totalCount = total < 2 ? 1.0 : total;
    const double maxCount = maxPosition < 2 ? 1.0 : maxPosition;
    // At least 10 long, so the thumb stays visible for long texts. With h 372, 10 of 40 lines
    // visible and position 15 of 30, it is 93 long and starts 279 / 2 = 139.5 down. Taking the
    // length off the travel makes the last position end with the track.
    const double length = std::max(10.0, h * visible / totalCount);
    const double top = y + (h - length) * position / maxCount;
    if (thumb) painter.fillRect(QRectF(x, top, w, length), *thumb);
}

void DuderuSetListScreen::sun(QPainter& painter, int level, double cx, double cy) const {
    const QBrush* brush = ink(level == 0 ? "SunDim" : level == 2 ? "SunBright" : "SunMedium");
    if (!brush) return;
    DuderuSaved saved(painter);
    painter.setPen(QPen(*brush, 2.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(cx, cy), 6.5, 6.5);
    for (int k = 0; k < 8; ++k) {
        const double angle = k * std::numbers::pi / 4.0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        painter.drawLine(QPointF(cx + 10.0 * c, cy + 10.0 * s), QPointF(cx + 12.5 * c, cy + 12.5 * s));
    }
}

// ---- the picture ----

void DuderuSetListScreen::draw(QPainter& painter) {
    fill(painter, "Background", QRectF(0, 0, kWidth, kHeight));
    const SetListScreen* state = setListScreen();
    if (!state) return;
    const SetListScreen& screen = *state;
    // The text entry page brings its own title, heading and keyboard and takes the whole screen,
    // so the frame, tabs and dialog are skipped.
    if (screen.activeDialog() == ScreenDialog::TextEdit) {
        drawTextEntryPage(painter, screen);
        return;
    }
    drawFrame(painter, screen);
    if (screen.page() == ScreenPage::ControlSurface) {
        drawControlSurfacePage(painter, screen);
    } else {
        drawSetListRow(painter, screen);
        drawHeading(painter, screen);
        // The Edit page is tested first, so an open comment pad shows on the Play page alone,
        // where it replaces the comment, tiles, buttons and EQ.
        if (screen.page() == ScreenPage::Edit) {
            drawEditParameters(painter, screen);
            drawTiles(painter, screen);
            drawEditButtons(painter, screen);
        } else if (screen.commentPadOpen()) {
            drawCommentPad(painter, screen);
        } else {
            drawComment(painter, screen);
            drawTiles(painter, screen);
            drawBottomButtons(painter, screen);
            drawEqBox(painter, screen);
        }
    }
    // The order matters here: the tabs go over the page, and the dialog comes last so that it
    // covers both.
    drawPageTabs(painter, screen);
    drawDialog(painter, screen, screen.activeDialog());
}

void DuderuSetListScreen::drawFrame(QPainter& painter, const SetListScreen& screen) {
    text(painter, pageTitle(screen.page()), TouchViewText::pageTitle(), "TitleText", 8, 9);
    if (const QBrush* brush = ink("MenuButtonOutline")) {
        outline(painter, *brush, kPageMenuButton.x(), kPageMenuButton.y(), kPageMenuButton.width(), kPageMenuButton.height());
    }
    if (const QBrush* brush = ink("Chevron")) chevron(painter, true, *brush, 753, 13.5, 6, 3.5, 1.6);
    const QRectF tab = tabOf(screen.page());
    fill(painter, "Frame", QRectF(2, 26, 796, 1));
    fill(painter, "Frame", QRectF(2, 26, 1, 525));
    fill(painter, "Frame", QRectF(797, 26, 1, 525));
    // The bottom line is drawn in two parts around the current tab, so that tab opens into the
    // page.
    fill(painter, "Frame", QRectF(2, 550, tab.x() - 1, 1));
    fill(painter, "Frame", QRectF(tab.x() + tab.width(), 550, 798 - tab.x() - tab.width(), 1));
}

void DuderuSetListScreen::drawPageTabs(QPainter& painter, const SetListScreen& screen) {
    static const std::array<std::pair<ScreenPage, const char*>, 3> tabs = {
        std::pair{ScreenPage::Play, "Play"}, std::pair{ScreenPage::Edit, "Edit"}, std::pair{ScreenPage::ControlSurface, "Control\nSurface"}};
    const TextStyle& style = TouchViewText::pageTabLabel();
    for (const auto& entry : tabs) {
        const QRectF tab = tabOf(entry.first);
        const QString label = QString::fromLatin1(entry.second);
        // The current tab gets sides and a bottom but no top, and starts at the frame line, 550,
        // to fill the gap drawFrame() left.
        if (entry.first == screen.page()) {
            fill(painter, "TabOutlineSelected", QRectF(tab.x(), 550, 1, 48));
            fill(painter, "TabOutlineSelected", QRectF(tab.x() + tab.width() - 1, 550, 1, 48));
            fill(painter, "Frame", QRectF(tab.x(), 597, tab.width(), 1));
            centredText(painter, label, style, "TabTextSelected", QRectF(tab.x(), 550, tab.width(), 48));
        } else {
            if (const QBrush* brush = ink("TabOutline")) outline(painter, *brush, tab.x(), tab.y(), tab.width(), tab.height());
            centredText(painter, label, style, "TabText", tab);
        }
    }
}

void DuderuSetListScreen::drawSetListRow(QPainter& painter, const SetListScreen& screen) {
    if (const QBrush* brush = ink("MenuButtonOutline")) {
        outline(painter, *brush, kSetListButton.x(), kSetListButton.y(), kSetListButton.width(), kSetListButton.height());
    }
    if (const QBrush* brush = ink("Chevron")) chevron(painter, false, *brush, 25, 42.5, 3.5, 6, 1.6);
    text(painter, screen.list().title(), TouchViewText::setListTitle(), "SetListText", 42, 37);
    static const std::array<const char*, 3> labels = {"16 Slots", "8 Slots", "4 Slots"};
    const auto& buttons = TouchViewLayout::sizeButtons();
    for (int i = 0; i < 3; ++i) {
        const QRectF& button = buttons[static_cast<std::size_t>(i)];
        // Compares the stored style as it is, so one outside 0 to 2 marks no button, while the
        // tiles use the clamped style.
        const bool current = i == screen.list().style;
        if (const QBrush* brush = ink(current ? "Yellow" : "SlotStyleOutline")) {
            outline(painter, *brush, button.x(), button.y(), button.width(), button.height());
        }
        centredText(painter, QString::fromLatin1(labels[static_cast<std::size_t>(i)]), TouchViewText::slotStyleLabel(),
                current ? "Yellow" : "SlotStyleText", button);
    }
}

void DuderuSetListScreen::drawHeading(QPainter& painter, const SetListScreen& screen) {
    fill(painter, "Yellow", kHeadingBar);
    DuderuSaved saved(painter);
    painter.setClipRect(kHeadingBar, Qt::IntersectClip);
    text(painter, SetListScreen::headingOf(screen.selectedSlot()), TouchViewText::heading(), "HeadingText", 15, 65);
}

void DuderuSetListScreen::drawComment(QPainter& painter, const SetListScreen& screen) {
    const QRectF area = TouchViewLayout::commentArea(static_cast<SlotStyle>(std::clamp(screen.list().style, 0, 2)));
    const TouchViewSlot& slot = screen.selectedSlot();
    const TextStyle& style = TouchViewText::comment(slot.font);
    const auto lines = TouchViewText::wrapped(slot.comment, style, 770);
    const int n = lines->lineCount();
    const double lineHeight = duderuLineHeight(style, *lines);
    const double capTop = style.capTopOffset();
    // Whole lines that fit between the layout's top and the bottom of the area. The next line
    // lifts zero or a negative count to 1, so a large font in a small area still shows and scrolls
    // one line.
    int visible = static_cast<int>(std::floor((area.y() + area.height() - (95.0 - capTop)) / lineHeight));
    if (visible < 2) visible = 1;
    const int max = std::max(0, n - visible);
    m_commentMaxScroll = max;
    // The stored scroll can exceed what this text allows, for instance with a shorter comment or a
    // larger area, so it is limited here without changing the state.
    const int position = std::min(max, screen.commentScroll());
    if (const QBrush* brush = ink(commentInk(screen.brightness()).toLatin1().constData())) {
        DuderuSaved saved(painter);
        painter.setClipRect(area, Qt::IntersectClip);
        TouchViewText::drawWrapped(painter, *lines, slot.comment, style, *brush, 15, 95.0 - capTop - position * lineHeight);
    }
    if (n > visible) {
        scrollBar(painter, ink("ScrollTrack"), ink("ScrollThumb"), position, max, visible, n, area.x() + area.width() - 7, area.y() + 2, 6,
                  area.height() - 4);
    }
    if (screen.dragging()) {
        if (const QBrush* brush = ink("Hint")) chevron(painter, true, *brush, area.center().x(), area.y() + area.height() - 12, 14, 7, 3);
    }
}

void DuderuSetListScreen::drawTiles(QPainter& painter, const SetListScreen& screen) {
    if (!palette()) return;
    const auto style = static_cast<SlotStyle>(std::clamp(screen.list().style, 0, 2));
    const std::vector<TouchViewSlot> shown = screen.shownSlots();
    const bool legacy = screen.legacySlotStyle();
    const auto range = screen.range();
    const auto& tops = TouchViewLayout::kTileTextTops;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TouchViewSlot& slot = shown[i];
        const QRectF tile = TouchViewLayout::tile(style, static_cast<int>(i));
        const QBrush& colour = palette()->slot(slot.color);
        bool selected = slot.index == screen.selected();
        if (legacy) {
            fillRounded(painter, ink(selected ? "LegacySelected" : "LegacySlot"), tile, 2);
            // In the legacy style the selection shows in the tile's colour alone. Clearing the
            // flag gives the number below its plain colour and place, as there is no frame for it
            // to sit on.
            selected = false;
        } else if (selected) {
            drawSelectionFrame(painter, tile, ink(screen.rangeTool() ? "RangeHighlight" : "Selection"), colour);
        } else {
            fillRounded(painter, &colour, tile, 2);
        }
        // Outlines the slots from first to last, both included, except the selected one, which is
        // marked in its own way. With 4 selected and a range of 4 to 7, slots 5, 6 and 7 get it. A
        // negative end means no range.
        if (screen.rangeEnd() >= 0 && slot.index >= range.first && slot.index <= range.second && slot.index != screen.selected()) {
            if (const QBrush* brush = ink("RangeHighlight")) {
                DuderuSaved saved(painter);
                painter.setPen(QPen(*brush, 3.0));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(tile.adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
            }
        }
        const double x = tile.x() + 9;
        if (selected) {
            text(painter, QString::number(slot.index), TouchViewText::tileNumber(), "SelectionText", x, tile.y() + 4);
        } else {
            text(painter, QString::number(slot.index), TouchViewText::tileNumber(), "TileText", x, tile.y() + tops[0]);
        }
        DuderuSaved saved(painter);
        // Cuts long names 3 pixels before the tile's right edge, where the slot colour inside the
        // selection frame ends too. The number is drawn before this, outside the clip.
        painter.setClipRect(QRectF(tile.x(), tile.y(), tile.width() - 3, tile.height()), Qt::IntersectClip);
        text(painter, slot.shownName(), TouchViewText::tileName(), "TileText", x, tile.y() + tops[1]);
        text(painter, slot.reference, TouchViewText::tileDetail(), "TileText", x, tile.y() + tops[2]);
        if (slot.transpose != 0) {
            // The mark follows the reference text, so its place comes from the measured width; a
            // transpose of 0 leaves it out.
            drawTransposeMark(painter, x + TouchViewText::measure(slot.reference, TouchViewText::tileDetail()) + 6, tile.y() + tops[2], slot.transpose);
        }
        text(painter, slot.soundName, TouchViewText::tileDetail(), "TileText", x, tile.y() + tops[3]);
    }
}

// Paints nested rectangles from the outside in, each covering most of the one before, so the order
// is what makes the thin borders. The frame reaches past the tile: 4 pixels to the left, 5 to the
// right and below, and 3 above at the tab that holds the number.
void DuderuSetListScreen::drawSelectionFrame(QPainter& painter, const QRectF& tile, const QBrush* accent, const QBrush& slotColour) {
    const double x = tile.x();
    const double y = tile.y();
    const double w = tile.width();
    const double h = tile.height();
    fill(painter, "SelectionHalo", QRectF(x - 4, y, w + 9, h + 5));
    fill(painter, "SelectionHalo", QRectF(x - 4, y - 3, 52, 3));
    fill(painter, "SelectionRim", QRectF(x - 3, y + 1, w + 7, h + 3));
    fill(painter, "SelectionRim", QRectF(x - 3, y - 2, 50, 3));
    if (accent) {
        painter.fillRect(QRectF(x - 2, y + 2, w + 5, h + 1), *accent);
        painter.fillRect(QRectF(x - 2, y - 1, 48, 3), *accent);
    }
    fill(painter, "SelectionInner", QRectF(x + 2, y + 6, w - 3, h - 7));
    if (accent) painter.fillRect(QRectF(x + 2, y + 6, 44, 9), *accent);
    // The slot colour comes in two parts, this one right of the number's accent strip and the next
    // below it, so that the strip stays free.
    painter.fillRect(QRectF(x + 47, y + 7, w - 50, h - 9), slotColour);
    // One pixel under its neighbour: at a scaled preview two edges that only meet leave a seam of
    // the frame's colour through the slot's name.
    painter.fillRect(QRectF(x + 3, y + 16, 45, h - 18), slotColour);
}

void DuderuSetListScreen::drawTransposeMark(QPainter& painter, double x, double y, int transpose) {
    const QBrush* brush = ink("TileText");
    if (!brush) return;
    const TextStyle& style = TouchViewText::tileDetail();
    // The foot of the digits beside the mark, so the triangle and the number share one base line.
    const double b = y + style.size() * style.capRatio();
    QPolygonF shape;
    if (transpose > 0) {
        shape << QPointF(x, b) << QPointF(x + 6, b) << QPointF(x + 3, y + 2);
    } else {
        shape << QPointF(x, y + 2) << QPointF(x + 6, y + 2) << QPointF(x + 3, b);
    }
    {
        DuderuSaved saved(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*brush);
        painter.drawPolygon(shape);
    }
    // The triangle's direction gives the sign, so -3 is drawn as a downward triangle and a 3.
    TouchViewText::draw(painter, QString::number(std::abs(transpose)), style, *brush, x + 8, y);
}

void DuderuSetListScreen::drawBottomButtons(QPainter& painter, const SetListScreen& screen) {
    fillRounded(painter, ink("Button"), kPreviousButton, 2);
    fillRounded(painter, ink("Button"), kNextButton, 2);
    if (const QBrush* brush = ink("ButtonArrow")) {
        triangle(painter, true, *brush, 29, 493, 21, 37);
        triangle(painter, false, *brush, 750, 493, 21, 37);
    }
    centredText(painter, screen.previousLabel(), TouchViewText::buttonLabel(), "ButtonText", QRectF(53, 487, 104, 53));
    centredText(painter, screen.nextLabel(), TouchViewText::buttonLabel(), "ButtonText", QRectF(642, 487, 105, 53));
}

void DuderuSetListScreen::drawEqBox(QPainter& painter, const SetListScreen& screen) {
    const TouchViewSetList& list = screen.list();
    const TextStyle& label = TouchViewText::eqLabel();
    fillRounded(painter, ink("EqBox"), kEqButton, 2);
    text(painter, QStringLiteral("GRAPHIC EQ"), label, "EqText", 291, 495);
    const QString state = list.eqBypassed ? QStringLiteral("OFF") : QStringLiteral("ON");
    text(painter, state, label, "EqText", 354 - TouchViewText::measure(state, label), 510);
    fill(painter, "EqGraphEdge", kEqGraphArea);
    fill(painter, "EqGraph", QRectF(361, 492, 146, 43));
    constexpr double y0 = 513;
    for (const int k : {-17, -11, -5, 5, 11, 17}) fill(painter, "EqGridMajor", QRectF(361, y0 + k, 146, 1));
    for (const double x : eqGridLefts()) fill(painter, "EqGrid", QRectF(x, 492, 1, 43));
    fill(painter, "EqGridDecade", QRectF(390, 492, 1, 43));
    fill(painter, "EqGridDecade", QRectF(488, 492, 1, 43));
    if (const QBrush* brush = ink("EqCurve")) {
        const std::vector<QPointF> points = eqCurve(list);
        DuderuSaved saved(painter);
        // Flat caps end the curve at its first and last points, x 361 and 507, so it does not run
        // over the graph's edge.
        painter.setPen(QPen(*brush, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
}

void DuderuSetListScreen::drawCommentPad(QPainter& painter, const SetListScreen& screen) {
    fillRounded(painter, ink("PadRim"), QRectF(8, 90, 785, 456), 4);
    fillRounded(painter, ink("PadPanel"), kPadArea, 4);
    const auto& tools = TouchViewLayout::padTools();
    for (int i = 0; i < 3; ++i) {
        const QRectF& tool = tools[static_cast<std::size_t>(i)];
        rounded(painter, ink("Background"), ink(i == screen.brightness() ? "PadToolOutlineSelected" : "PadToolOutline"), tool);
        sun(painter, i, tool.center().x(), tool.center().y());
    }
    fillRounded(painter, ink("PadTitleBox"), kPadTitleRect.adjusted(0.5, 0.5, -0.5, -0.5), 3);
    centredText(painter, QStringLiteral("Comment Pad"), TouchViewText::padTitle(), "PadTitleText", kPadTitleRect);
    if (const QBrush* brush = ink("PadClose")) cross(painter, *brush, kPadCloseButton.center().x(), kPadCloseButton.center().y(), 10, 2.6);

    fill(painter, "PadText", kPadTextArea);
    const TouchViewSlot& slot = screen.selectedSlot();
    const TextStyle& style = TouchViewText::comment(slot.font);
    // The pad wraps at 761, not at drawComment()'s 770, so the same comment can break into other
    // lines here and the scroll limit has to be worked out afresh.
    const auto lines = TouchViewText::wrapped(slot.comment, style, 761);
    const int n = lines->lineCount();
    const double lineHeight = duderuLineHeight(style, *lines);
    const double capTop = style.capTopOffset();
    // Measured from the layout's top to the text area's bottom at 125 + 376 = 501. With a cap
    // offset of 6 and a line height of 25 that is 376 / 25, so 15 whole lines.
    const int visible = std::max(1, static_cast<int>(std::floor((125.0 + 376.0 - (131.0 - capTop)) / lineHeight)));
    const int max = std::max(0, n - visible);
    m_commentMaxScroll = max;
    const int position = std::min(max, screen.commentScroll());
    if (const QBrush* brush = ink(commentInk(screen.brightness()).toLatin1().constData())) {
        DuderuSaved saved(painter);
        painter.setClipRect(kPadTextArea, Qt::IntersectClip);
        TouchViewText::drawWrapped(painter, *lines, slot.comment, style, *brush, 16, 131.0 - capTop - position * lineHeight);
    }
    if (max > 0) scrollBar(painter, ink("ScrollTrack"), ink("ScrollThumb"), position, max, visible, n, 779, 127, 6, 372);

    if (const QBrush* brush = ink("PadArrow")) {
        triangle(painter, true, *brush, 55, 507, 21, 33);
        triangle(painter, false, *brush, 724, 507, 21, 33);
    }
    rounded(painter, ink("PadBar"), ink("PadBarOutline"), kPadBarRect);
    text(painter, QStringLiteral("Slot ") + QString::number(screen.selected()), TouchViewText::padSlot(), "PadLabel", 150, 518);
    rounded(painter, ink("PadButton"), ink("PadEditOutline"), kPadEditButton);
    text(painter, QStringLiteral("T"), TouchViewText::textIcon(), "PadButtonTextSelected", 251, 518);
    text(painter, QStringLiteral("Edit Comment"), TouchViewText::padButtonLabel(), "PadButtonTextSelected", 271, 519);
    text(painter, QStringLiteral("Font Size:"), TouchViewText::padLabel(), "PadLabel", 366, 519);
    const auto& buttons = TouchViewLayout::fontButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const CommentFont font = TouchViewLayout::kFontOrder[i];
        // The buttons follow kFontOrder, so the font looked up for this button is compared with
        // the slot's, not the button's index.
        const bool current = static_cast<int>(font) == slot.font;
        rounded(painter, ink(current ? "PadButtonSelected" : "PadButton"), ink(current ? "PadButtonOutlineSelected" : "PadButtonOutline"),
                buttons[i]);
        centredText(painter, commentFontName(font), TouchViewText::fontButton(), current ? "PadButtonTextSelected" : "PadButtonText", buttons[i]);
    }
}

}  // namespace plexa::touchview
