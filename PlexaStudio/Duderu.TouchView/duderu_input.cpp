// The DUDERU screen's pointer, wheel and key handlers: presses are routed by dialog and page,
// value drags step by 4 pixels, a pull on the comment opens the Comment Pad.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/touchview_input.hpp"
#include "Duderu.TouchView/touchview_layout.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <array>
#include <optional>
#include <cmath>
#include <utility>

namespace plexa::touchview {

bool DuderuSetListScreen::focus(SetListScreen& screen, EditField field) {
    if (!screen.canEdit()) {
        emit unavailable(QStringLiteral("Changing values, in this set's file"));
        return false;
    }
    screen.focus(field);
    return true;
}

void DuderuSetListScreen::startDrag(QPointF point) { m_input.startDrag(point); }

// ---- pointer ----

void DuderuSetListScreen::mousePressEvent(QMouseEvent* event) {
    SetListScreen* state = setListScreen();
    const std::optional<QPointF> pressed = TouchViewInput::pressPoint(*this, state, *event);
    if (!pressed) {
        TouchViewScreen::mousePressEvent(event);
        return;
    }
    guarded("a press", [this, state, point = *pressed] {
        SetListScreen& screen = *state;
        if (screen.activeDialog() != ScreenDialog::None) {
            if (dialogPress(screen, point)) startDrag(point);
            return;
        }
        if (tabPress(screen, point)) return;
        switch (screen.page()) {
        case ScreenPage::Edit:
            if (editPress(screen, point)) startDrag(point);
            return;
        case ScreenPage::ControlSurface:
            if (surfacePress(screen, point)) startDrag(point);
            return;
        case ScreenPage::Play: break;
        }
        if (screen.commentPadOpen()) {
            padPress(screen, point);
        } else if (hits(TouchViewLayout::commentArea(static_cast<SlotStyle>(std::clamp(screen.list().style, 0, 2))), point)) {
            m_input.startCommentPress(screen, point);
        } else {
            playPress(screen, point);
        }
    });
}

void DuderuSetListScreen::mouseMoveEvent(QMouseEvent* event) {
    if (!m_input.pointerMoved(*this, setListScreen(), *event, m_commentMaxScroll)) TouchViewScreen::mouseMoveEvent(event);
}

void DuderuSetListScreen::mouseReleaseEvent(QMouseEvent* event) {
    TouchViewScreen::mouseReleaseEvent(event);
    m_input.pointerReleased(*this, setListScreen(), *event);
}

void DuderuSetListScreen::wheelEvent(QWheelEvent* event) {
    SetListScreen* state = setListScreen();
    if (!TouchViewInput::wheelTurned(*this, state, *event, m_commentMaxScroll, nullptr)) TouchViewScreen::wheelEvent(event);
}

void DuderuSetListScreen::keyPressEvent(QKeyEvent* event) {
    SetListScreen* state = setListScreen();
    const TouchViewInput::TextLines lines{[this, state](int n) { moveTextLines(*state, n); }, textLinesShown()};
    if (!TouchViewInput::keyPressed(*this, state, *event, lines)) TouchViewScreen::keyPressEvent(event);
}

// ---- presses of the Play page ----

bool DuderuSetListScreen::tabPress(SetListScreen& screen, QPointF point) {
    static const std::array<ScreenPage, 3> pages = {ScreenPage::Play, ScreenPage::Edit, ScreenPage::ControlSurface};
    // The hit area starts at the frame line, two pixels above the tab.
    if (point.y() < 550 || point.y() > 598) return false;
    for (const ScreenPage page : pages) {
        const QRectF tab = tabOf(page);
        if (point.x() < tab.left() || point.x() > tab.left() + tab.width()) continue;
        if (page != screen.page()) screen.showPage(page);
        return true;
    }
    return false;
}

bool DuderuSetListScreen::slotPress(SetListScreen& screen, QPointF point) {
    const std::vector<QRectF> tiles = tileRects();
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        if (!hits(tiles[k], point)) continue;
        screen.selectShown(static_cast<int>(k));
        return true;
    }
    return false;
}

bool DuderuSetListScreen::headerPress(SetListScreen& screen, QPointF point) {
    const auto& sizes = TouchViewLayout::sizeButtons();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!hits(sizes[i], point)) continue;
        screen.setStyle(static_cast<int>(i));
        return true;
    }
    if (hits(kPageMenuButton, point)) {
        screen.openPageMenu();
        return true;
    }
    if (hits(kSetListButton, point) || hits(QRectF(42, 33, 300, 18), point)) {
        if (screen.catalogue()) {
            screen.openSetListSelect();
        } else {
            emit unavailable(QStringLiteral("Set List Select"));
        }
        return true;
    }
    if (hits(kHeadingBar, point)) {
        screen.showSelectedGroup();
        return true;
    }
    return false;
}

void DuderuSetListScreen::playPress(SetListScreen& screen, QPointF point) {
    if (slotPress(screen, point) || headerPress(screen, point)) return;
    if (hits(kPreviousButton, point)) {
        screen.previousGroup();
    } else if (hits(kNextButton, point)) {
        screen.nextGroup();
    } else if (hits(kEqButton, point)) {
        screen.showPage(ScreenPage::ControlSurface);  // the EQ lives on the Control Surface page
    }
}

void DuderuSetListScreen::padPress(SetListScreen& screen, QPointF point) {
    const auto& tools = TouchViewLayout::padTools();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (!hits(tools[i], point)) continue;
        screen.setBrightness(static_cast<int>(i));
        emit screen.changed();
        return;
    }
    const auto& fonts = TouchViewLayout::fontButtons();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (!hits(fonts[i], point)) continue;
        if (!screen.canEdit()) {
            emit unavailable(QStringLiteral("The font size, in this set's file"));
        } else {
            screen.setFont(static_cast<int>(TouchViewLayout::kFontOrder[i]));
        }
        return;
    }
    if (hits(grown(kPadCloseButton, 6), point)) {
        screen.closeCommentPad();
    } else if (hits(kPadPrevious, point)) {
        screen.selectSlot(screen.selected() - 1);
    } else if (hits(kPadNext, point)) {
        screen.selectSlot(screen.selected() + 1);
    } else if (hits(kPadEditButton, point)) {
        editable(screen, [&screen] { screen.openTextEdit(TextTarget::Comment); }, QStringLiteral("Edit Comment"));
    } else if (hits(kPadTextArea, point)) {
        screen.scrollComment(point.y() > 313 ? 3 : -3, m_commentMaxScroll);
    }
}

}  // namespace plexa::touchview
