// The NAUTILUS screen's pointer, wheel and key handlers: presses are routed by dialog and page;
// drags, wheel steps and keys behave as on the other screen (touchview_input).
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

namespace plexa::touchview {

bool NautilusSetListScreen::focus(SetListScreen& screen, EditField field) {
    // The field is focused either way; only an editable list lets a drag follow.
    screen.focus(field, 0);
    if (screen.canEdit()) return true;
    emit unavailable(QStringLiteral("Changing values, in this set's file"));
    return false;
}

void NautilusSetListScreen::startDrag(QPointF point) { m_input.startDrag(point); }

// ---- pointer ----

void NautilusSetListScreen::mousePressEvent(QMouseEvent* event) {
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
        } else if (screen.page() == ScreenPage::Edit) {
            if (editPress(screen, point)) startDrag(point);
        } else if (screen.commentPadOpen()) {
            padPress(screen, point);
        } else if (hits(NautilusLayout::commentArea(static_cast<SlotStyle>(std::clamp(screen.list().style, 0, 2))), point)) {
            m_input.startCommentPress(screen, point);
        } else {
            playPress(screen, point);
        }
    });
}

void NautilusSetListScreen::mouseMoveEvent(QMouseEvent* event) {
    if (!m_input.pointerMoved(*this, setListScreen(), *event, m_commentMaxScroll)) TouchViewScreen::mouseMoveEvent(event);
}

void NautilusSetListScreen::mouseReleaseEvent(QMouseEvent* event) {
    TouchViewScreen::mouseReleaseEvent(event);
    m_input.pointerReleased(*this, setListScreen(), *event);
}

void NautilusSetListScreen::wheelEvent(QWheelEvent* event) {
    SetListScreen* state = setListScreen();
    if (!TouchViewInput::wheelTurned(*this, state, *event, m_commentMaxScroll, [this, state](int step) { stepList(*state, step); })) TouchViewScreen::wheelEvent(event);
}

void NautilusSetListScreen::keyPressEvent(QKeyEvent* event) {
    SetListScreen* state = setListScreen();
    // Page Up and Page Down move the caret by the seven lines the text area shows.
    const TouchViewInput::TextLines lines{[this, state](int n) { moveTextLines(*state, n); }, 7};
    if (!TouchViewInput::keyPressed(*this, state, *event, lines)) TouchViewScreen::keyPressEvent(event);
}

// ---- presses of the Home page ----

bool NautilusSetListScreen::slotPress(SetListScreen& screen, QPointF point) {
    const std::vector<QRectF> tiles = tileRects();
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        // The selection bar rises 2.3 pixels above the tile; it belongs to the tile.
        if (!hits(tiles[k].adjusted(0, -2.3, 0, 0), point)) continue;
        screen.selectShown(static_cast<int>(k));
        return true;
    }
    return false;
}

bool NautilusSetListScreen::headerPress(SetListScreen& screen, QPointF point) {
    const auto& sizes = NautilusLayout::sizeButtons();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!hits(sizes[i], point)) continue;
        screen.setStyle(static_cast<int>(i));
        return true;
    }
    if (hits(QRectF(707, 0, 93, 24), point)) {
        screen.openPageMenu();
        return true;
    }
    if (hits(kSetListButton, point) || hits(kSetListField, point)) {
        if (screen.catalogue()) {
            screen.setListPageSize(20);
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

void NautilusSetListScreen::playPress(SetListScreen& screen, QPointF point) {
    if (slotPress(screen, point) || headerPress(screen, point)) return;
    if (hits(kPreviousButton, point)) {
        screen.previousGroup();
    } else if (hits(kNextButton, point)) {
        screen.nextGroup();
    } else if (hits(kEqButton, point)) {
        screen.openGraphicEq();
    } else if (hits(kMixerTab, point)) {
        emit unavailable(QStringLiteral("MIXER (it shows the sound's own mixer, on the keyboard)"));
    } else if (hits(kArpDrumTab, point)) {
        emit unavailable(QStringLiteral("ARP/DRUM (the sound's arpeggiator and drum track, on the keyboard)"));
    } else if (hits(kToneAdjTab, point)) {
        emit unavailable(QStringLiteral("TONE ADJ (the sound's Tone Adjust, on the keyboard)"));
    }
}

void NautilusSetListScreen::padPress(SetListScreen& screen, QPointF point) {
    const auto& tools = NautilusLayout::padTools();
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (!hits(tools[i], point)) continue;
        screen.setBrightness(static_cast<int>(i));
        emit screen.changed();
        return;
    }
    const auto& fonts = NautilusLayout::fontButtons();
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (!hits(fonts[i], point)) continue;
        const int font = static_cast<int>(NautilusLayout::kFontOrder[i]);
        editable(screen, [&screen, font] { screen.setFont(font); }, QStringLiteral("The font size"));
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
        screen.scrollComment(point.y() > 272.5 ? 3 : -3, m_commentMaxScroll);
    }
}

}  // namespace plexa::touchview
