/*
 * Routes pointer, wheel and key events to the Set List page state, handing back to TouchViewScreen
 * the events that the shared input code or this class does not take. A press is tested in a fixed
 * order, and the first place that takes it ends the search, so where areas overlap the order
 * decides. The places come from a SetListPlaces table and the tiles from tileRects(), while the
 * pure virtual hooks cover what differs between screens. The comment scroll limit is not worked
 * out here: m_commentMaxScroll is passed along as it stands.
 */
#include "Duderu.TouchView/set_list_control.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace plexa::touchview {

// The table is kept by reference, not copied, so the SetListPlaces passed in has to outlive the
// control; a temporary would leave m_places dangling.
SetListControl::SetListControl(double screenWidth, double screenHeight, double widthInches, const TouchViewPalette* palette,
                               const SetListPlaces& places, QWidget* parent)
    : TouchViewScreen(screenWidth, screenHeight, widthInches, palette, parent), m_places(places) {}

SetListScreen* SetListControl::setListScreen() const { return qobject_cast<SetListScreen*>(screen()); }

void SetListControl::startDrag(QPointF point) { m_input.startDrag(point); }

// ---- pointer, wheel and keys ----

void SetListControl::mousePressEvent(QMouseEvent* event) {
    SetListScreen* state = setListScreen();
    const std::optional<QPointF> pressed = TouchViewInput::pressPoint(*this, state, *event);
    if (!pressed) {
        TouchViewScreen::mousePressEvent(event);
        return;
    }
    // press() takes the state by reference, so this step relies on pressPoint giving no point when
    // there is no page state. The point is copied into the lambda.
    guarded("a press", [this, state, point = *pressed] { press(*state, point); });
}

void SetListControl::press(SetListScreen& screen, QPointF point) {
    // An open dialog takes the press even where it hits nothing, so nothing beneath it can react.
    if (screen.activeDialog() != ScreenDialog::None) {
        if (dialogPress(screen, point)) startDrag(point);
        return;
    }
    // Three answers are possible: empty means the page did not want the press, false means it was
    // taken, and true means it was taken and a drag starts.
    if (const std::optional<bool> drag = pagePress(screen, point)) {
        if (*drag) startDrag(point);
        return;
    }
    if (screen.commentPadOpen()) {
        // While the pad is open it also swallows presses that miss its buttons, so the Play page
        // stays out of reach.
        padPress(screen, point);
    } else if (hits(m_places.commentArea(static_cast<SlotStyle>(std::clamp(screen.list().style, 0, 2))), point)) {
        m_input.startCommentPress(screen, point);
    } else {
        playPress(screen, point);
    }
}

void SetListControl::mouseMoveEvent(QMouseEvent* event) {
    if (!m_input.pointerMoved(*this, setListScreen(), *event, m_commentMaxScroll)) TouchViewScreen::mouseMoveEvent(event);
}

void SetListControl::mouseReleaseEvent(QMouseEvent* event) {
    // Unlike the other handlers, the base class runs first here and runs every time, whether or
    // not the release ends a press tracked by m_input.
    TouchViewScreen::mouseReleaseEvent(event);
    m_input.pointerReleased(*this, setListScreen(), *event);
}

void SetListControl::wheelEvent(QWheelEvent* event) {
    SetListScreen* state = setListScreen();
    // Stays an empty function when the screen does not page lists by wheel; wheelTurned receives
    // it either way.
    std::function<void(int)> pageList;
    if (m_places.wheelPagesLists) pageList = [this, state](int step) { stepList(*state, step); };
    if (!TouchViewInput::wheelTurned(*this, state, *event, m_commentMaxScroll, pageList)) TouchViewScreen::wheelEvent(event);
}

void SetListControl::keyPressEvent(QKeyEvent* event) {
    SetListScreen* state = setListScreen();
    const TouchViewInput::TextLines lines{[this, state](int n) { moveTextLines(*state, n); }, textPageLines()};
    if (!TouchViewInput::keyPressed(*this, state, *event, lines)) TouchViewScreen::keyPressEvent(event);
}

// ---- presses of the Play page ----

bool SetListControl::slotPress(SetListScreen& screen, QPointF point) {
    const std::vector<QRectF> tiles = tileRects();
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        // Only the top edge moves: with a rise of 10, a tile starting at y 100 takes presses from
        // y 90. The position k goes straight to selectShown, so tileRects() must keep the order of
        // the shown slots.
        if (!hits(tiles[k].adjusted(0, -m_places.tileRise, 0, 0), point)) continue;
        screen.selectShown(static_cast<int>(k));
        return true;
    }
    return false;
}

bool SetListControl::headerPress(SetListScreen& screen, QPointF point) {
    for (std::size_t i = 0; i < m_places.sizeButtons.size(); ++i) {
        if (!hits(m_places.sizeButtons[i], point)) continue;
        // The button's position is the style number, so sizeButtons must be ordered by style.
        screen.setStyle(static_cast<int>(i));
        return true;
    }
    if (hits(m_places.pageMenu, point)) {
        screen.openPageMenu();
        return true;
    }
    if (hits(m_places.setListButton, point) || hits(m_places.setListField, point)) {
        if (screen.catalogue()) {
            // Has to come before the select page opens, because openSetListSelect divides by the
            // page size to find the page holding the current choice.
            if (m_places.setListSelectRows > 0) screen.setListPageSize(m_places.setListSelectRows);
            screen.openSetListSelect();
        } else {
            Q_EMIT unavailable(QStringLiteral("Set List Select"));
        }
        return true;
    }
    if (hits(m_places.headingBar, point)) {
        screen.showSelectedGroup();
        return true;
    }
    return false;
}

void SetListControl::playPress(SetListScreen& screen, QPointF point) {
    // Tiles are tested before the header, and both before the group buttons; buttonPress gets only
    // what is left over.
    if (slotPress(screen, point) || headerPress(screen, point)) return;
    if (hits(m_places.previous, point)) {
        screen.previousGroup();
    } else if (hits(m_places.next, point)) {
        screen.nextGroup();
    } else {
        buttonPress(screen, point);
    }
}

void SetListControl::padPress(SetListScreen& screen, QPointF point) {
    for (std::size_t i = 0; i < m_places.padTools.size(); ++i) {
        if (!hits(m_places.padTools[i], point)) continue;
        screen.setBrightness(static_cast<int>(i));
        Q_EMIT screen.changed();
        return;
    }
    for (std::size_t i = 0; i < m_places.fontButtons.size(); ++i) {
        if (!hits(m_places.fontButtons[i], point)) continue;
        // fontOrder is read at the button's index, so it needs at least as many entries as
        // fontButtons, in the same order.
        const int font = static_cast<int>(m_places.fontOrder[i]);
        editable(screen, [&screen, font] { screen.setFont(font); }, QStringLiteral("The font size"));
        return;
    }
    // The close button is tested with a margin of 6 around it and ahead of the buttons below, so
    // it wins where that margin reaches into them.
    if (hits(grown(m_places.padClose, 6), point)) {
        screen.closeCommentPad();
    } else if (hits(m_places.padPrevious, point)) {
        screen.selectSlot(screen.selected() - 1);
    } else if (hits(m_places.padNext, point)) {
        screen.selectSlot(screen.selected() + 1);
    } else if (hits(m_places.padEdit, point)) {
        editable(screen, [&screen] { screen.openTextEdit(TextTarget::Comment); }, QStringLiteral("Edit Comment"));
    } else if (hits(m_places.padText, point)) {
        // The upper half of the text scrolls it back, the lower half on.
        screen.scrollComment(point.y() > m_places.padText.center().y() ? 3 : -3, m_commentMaxScroll);
    }
}

}  // namespace plexa::touchview
