// The DUDERU screen's pointer, wheel and key handlers: presses are routed by dialog and page,
// value drags step by 4 pixels, a pull on the comment opens the Comment Pad.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/touchview_layout.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <array>
#include <cmath>
#include <utility>

namespace plexa::touchview {

bool DuderuSetListScreen::hits(const QRectF& rect, QPointF point) {
    return point.x() >= rect.left() && point.x() <= rect.left() + rect.width() && point.y() >= rect.top() &&
           point.y() <= rect.top() + rect.height();
}

QRectF DuderuSetListScreen::grown(const QRectF& rect, double by) { return rect.adjusted(-by, -by, by, by); }

void DuderuSetListScreen::editable(SetListScreen& screen, const std::function<void()>& action, const QString& feature) {
    if (screen.canEdit()) {
        if (action) action();
        return;
    }
    emit unavailable(SetListScreen::readOnlyText(feature));
}

bool DuderuSetListScreen::focus(SetListScreen& screen, EditField field) {
    if (!screen.canEdit()) {
        emit unavailable(QStringLiteral("Changing values, in this set's file"));
        return false;
    }
    screen.focus(field);
    return true;
}

void DuderuSetListScreen::startDrag(QPointF point) {
    m_valueDrag = true;
    m_valueDragStart = point;
}

// ---- pointer ----

void DuderuSetListScreen::mousePressEvent(QMouseEvent* event) {
    SetListScreen* state = setListScreen();
    if (!state || event->button() != Qt::LeftButton) {
        TouchViewScreen::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF point = toScreen(event->position());
    event->accept();
    guarded("a press", [this, state, point] {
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
            return;
        }
        const QRectF area = TouchViewLayout::commentArea(static_cast<SlotStyle>(std::clamp(screen.list().style, 0, 2)));
        if (hits(area, point)) {
            m_commentPress = true;
            m_commentPressStart = point;
            m_padOpenedByDrag = false;
            if (!screen.dragging()) {
                screen.setDragging(true);
                emit screen.changed();  // the comment shows its pull hint
            }
            return;
        }
        playPress(screen, point);
    });
}

void DuderuSetListScreen::mouseMoveEvent(QMouseEvent* event) {
    SetListScreen* state = setListScreen();
    if (!state || (!m_valueDrag && !m_commentPress)) {
        TouchViewScreen::mouseMoveEvent(event);
        return;
    }
    const QPointF point = toScreen(event->position());
    event->accept();
    guarded("a drag", [this, state, point] {
        SetListScreen& screen = *state;
        if (m_valueDrag) {
            // One step for every 4 pixels up; what is left over counts towards the next step.
            const int steps = static_cast<int>(std::trunc((m_valueDragStart.y() - point.y()) / 4.0));
            if (steps != 0) {
                m_valueDragStart.setY(m_valueDragStart.y() - 4.0 * steps);
                screen.adjust(steps);
            }
            return;
        }
        if (point.y() - m_commentPressStart.y() >= 24 && !m_padOpenedByDrag) {
            m_padOpenedByDrag = true;
            m_commentPress = false;
            m_commentPressStart = QPointF();
            screen.openCommentPad();
        } else if (m_commentPressStart.y() - point.y() >= 18) {
            m_commentPressStart = point;
            screen.scrollComment(1, m_commentMaxScroll);
        }
    });
}

void DuderuSetListScreen::mouseReleaseEvent(QMouseEvent* event) {
    TouchViewScreen::mouseReleaseEvent(event);
    SetListScreen* state = setListScreen();
    if (!state || event->button() != Qt::LeftButton) return;
    event->accept();
    if (m_valueDrag) {
        m_valueDrag = false;
        m_valueDragStart = QPointF();
        return;
    }
    m_commentPress = false;
    m_commentPressStart = QPointF();
    if (state->dragging()) {
        state->setDragging(false);
        guarded("a release", [state] { emit state->changed(); });
    }
}

void DuderuSetListScreen::wheelEvent(QWheelEvent* event) {
    SetListScreen* state = setListScreen();
    const int delta = event->angleDelta().y();
    if (!state || delta == 0) {  // a sideways wheel is no step
        TouchViewScreen::wheelEvent(event);
        return;
    }
    event->accept();
    guarded("a wheel step", [this, state, delta] {
        SetListScreen& screen = *state;
        const bool stepsValue = screen.focusedField() != EditField::None &&
                                (screen.page() != ScreenPage::Play || screen.activeDialog() != ScreenDialog::None);
        if (stepsValue) {
            screen.adjust(delta > 0 ? 1 : -1);
        } else {
            screen.scrollComment(delta < 0 ? 1 : -1, m_commentMaxScroll);
        }
    });
}

// ---- keys ----

namespace {

bool duderuKeyIsPlus(const QKeyEvent* event) { return event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal; }
bool duderuKeyIsMinus(const QKeyEvent* event) { return event->key() == Qt::Key_Minus; }

}  // namespace

void DuderuSetListScreen::keyPressEvent(QKeyEvent* event) {
    SetListScreen* state = setListScreen();
    if (!state) {
        TouchViewScreen::keyPressEvent(event);
        return;
    }
    // Each branch accepts the keys it acts on; the rest go on to the overlay (Escape closes it).
    event->ignore();
    guarded("a key", [this, state, event] {
        SetListScreen& screen = *state;
        if (screen.activeDialog() == ScreenDialog::TextEdit) {
            keyInTextEntry(screen, event);
        } else if (screen.activeDialog() != ScreenDialog::None) {
            keyInDialog(screen, event);
        } else {
            keyOnPage(screen, event);
        }
    });
    if (!event->isAccepted()) TouchViewScreen::keyPressEvent(event);
}

void DuderuSetListScreen::keyInTextEntry(SetListScreen& screen, QKeyEvent* event) {
    event->accept();
    switch (event->key()) {
    case Qt::Key_Backspace: screen.backspace(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (screen.textTarget() == TextTarget::Comment) {
            screen.type(QLatin1Char('\n'));
        } else {
            screen.confirmDialog();
        }
        return;
    case Qt::Key_Escape: screen.cancelDialog(); return;
    case Qt::Key_PageUp: moveTextLines(screen, -textLinesShown()); return;
    case Qt::Key_PageDown: moveTextLines(screen, textLinesShown()); return;
    case Qt::Key_End: screen.end(); return;
    case Qt::Key_Home:
        screen.setCursor(0);
        emit screen.changed();
        return;
    case Qt::Key_Left: screen.moveCursor(-1); return;
    case Qt::Key_Right: screen.moveCursor(1); return;
    case Qt::Key_Up: moveTextLines(screen, -1); return;
    case Qt::Key_Down: moveTextLines(screen, 1); return;
    case Qt::Key_Delete: screen.deleteForward(); return;
    default: break;
    }
    // The typed text: control characters (line breaks among them) are the keys' business.
    bool typed = false;
    for (const QChar character : event->text()) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f) continue;
        screen.type(character);
        typed = true;
    }
    if (!typed) event->ignore();
}

void DuderuSetListScreen::keyInDialog(SetListScreen& screen, QKeyEvent* event) {
    const bool focusedValue = screen.focusedField() != EditField::None;
    switch (event->key()) {
    case Qt::Key_Escape:
        screen.cancelDialog();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        screen.confirmDialog();
        event->accept();
        return;
    default: break;
    }
    // Without a focused value the steps have nothing to act on and stay unhandled.
    if (!focusedValue) return;
    if (event->key() == Qt::Key_Up || duderuKeyIsPlus(event)) {
        event->accept();
        screen.adjust(1);
    } else if (event->key() == Qt::Key_Down || duderuKeyIsMinus(event)) {
        event->accept();
        screen.adjust(-1);
    }
}

void DuderuSetListScreen::keyOnPage(SetListScreen& screen, QKeyEvent* event) {
    const bool focusedValue = screen.focusedField() != EditField::None;
    event->accept();
    switch (event->key()) {
    case Qt::Key_Escape:
        // With the pad closed the key is the overlay's: it closes the preview.
        if (screen.commentPadOpen()) {
            screen.closeCommentPad();
        } else {
            event->ignore();
        }
        return;
    case Qt::Key_PageUp: screen.previousGroup(); return;
    case Qt::Key_PageDown: screen.nextGroup(); return;
    case Qt::Key_Left: screen.selectSlot(screen.selected() - 1); return;
    case Qt::Key_Right: screen.selectSlot(screen.selected() + 1); return;
    case Qt::Key_Up:
        if (focusedValue) {
            screen.adjust(1);
        } else {
            screen.selectSlot(screen.selected() - 1);
        }
        return;
    case Qt::Key_Down:
        if (focusedValue) {
            screen.adjust(-1);
        } else {
            screen.selectSlot(screen.selected() + 1);
        }
        return;
    default: break;
    }
    if (focusedValue && duderuKeyIsPlus(event)) {
        screen.adjust(1);
    } else if (focusedValue && duderuKeyIsMinus(event)) {
        screen.adjust(-1);
    } else {
        event->ignore();
    }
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
