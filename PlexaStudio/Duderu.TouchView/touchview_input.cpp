/*
 * Turns mouse, wheel and key events into calls on a SetListScreen. A press begins with startDrag
 * or startCommentPress, move follows the pointer and release ends it, with the member flags and
 * start points carrying the press from one event to the next. The wheel and key paths are static
 * and keep no state: key picks one of three tables by the open dialog. The handlers that take a
 * TouchViewScreen turn down events they have no use for, accept the others and run the work
 * through the control's guarded call.
 */
#include "Duderu.TouchView/touchview_input.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace plexa::touchview {

void TouchViewInput::startDrag(QPointF point) {
    m_valueDrag = true;
    m_valueDragStart = point;
}

void TouchViewInput::startCommentPress(SetListScreen& screen, QPointF point) {
    m_commentPress = true;
    m_commentPressStart = point;
    // Arms the pull again, so that each new press can open the pad once.
    m_padOpenedByDrag = false;
    if (!screen.dragging()) {
        screen.setDragging(true);
        Q_EMIT screen.changed();  // the comment shows its pull hint
    }
}

void TouchViewInput::move(SetListScreen& screen, QPointF point, int commentMaxScroll) {
    // The value drag is looked at first and returns, so it wins over a comment press and never
    // scrolls the comment.
    if (m_valueDrag) {
        // One step for every 4 pixels up; what is left over counts towards the next step.
        const int steps = static_cast<int>(std::trunc((m_valueDragStart.y() - point.y()) / 4.0));
        if (steps != 0) {
            // Only whole steps move the start. Pressed at y 100 with the pointer now at 91, the
            // 2.25 truncates to 2 steps and the start becomes 92, so reaching 88 gives the next
            // step. Truncation treats both directions alike: 9 pixels down is -2, where rounding
            // down would give -3.
            m_valueDragStart.setY(m_valueDragStart.y() - 4.0 * steps);
            screen.adjust(steps);
        }
        return;
    }
    if (!m_commentPress) return;
    if (point.y() - m_commentPressStart.y() >= 24 && !m_padOpenedByDrag) {
        m_padOpenedByDrag = true;
        // Ending the press here makes tracking() false, so further moves of this pointer are not
        // taken. The dragging flag is left to release, which clears it without asking for a
        // comment press.
        m_commentPress = false;
        m_commentPressStart = QPointF();
        screen.openCommentPad();
    } else if (m_commentPressStart.y() - point.y() >= 18) {
        // The start jumps to the pointer, so distance beyond the 18 pixels is dropped, unlike in a
        // value drag: one move of 40 pixels up scrolls by 1, not 2.
        m_commentPressStart = point;
        screen.scrollComment(1, commentMaxScroll);
    }
}

void TouchViewInput::release(SetListScreen& screen) {
    if (m_valueDrag) {
        m_valueDrag = false;
        m_valueDragStart = QPointF();
        return;
    }
    m_commentPress = false;
    m_commentPressStart = QPointF();
    if (screen.dragging()) {
        screen.setDragging(false);
        Q_EMIT screen.changed();
    }
}

// Only the sign of delta counts, so a large turn is still one step. Zero would be taken as a step
// down in the value branch, which is why wheelTurned drops it beforehand.
void TouchViewInput::wheel(SetListScreen& screen, int delta, int commentMaxScroll, const std::function<void(int)>& stepList) {
    const ScreenDialog dialog = screen.activeDialog();
    // On the Play page with no dialog open, the wheel leaves a focused value alone and goes on to
    // the comment.
    const bool stepsValue =
        screen.focusedField() != EditField::None && (screen.page() != ScreenPage::Play || dialog != ScreenDialog::None);
    if (stepsValue) {
        screen.adjust(delta > 0 ? 1 : -1);
    } else if (stepList && (dialog == ScreenDialog::SetListSelect || dialog == ScreenDialog::SoundSelect ||
                            dialog == ScreenDialog::CategorySelect)) {
        // The sign is the reverse of the value step: turning up raises a value by 1 but moves a
        // list back by 1.
        stepList(delta < 0 ? 1 : -1);
    } else {
        screen.scrollComment(delta < 0 ? 1 : -1, commentMaxScroll);
    }
}

namespace {

// On common layouts plus is Shift and the equals key, so taking both lets the key work without
// Shift.
bool inputKeyIsPlus(int key) { return key == Qt::Key_Plus || key == Qt::Key_Equal; }
bool inputKeyIsMinus(int key) { return key == Qt::Key_Minus; }

bool inputTextEntryKey(SetListScreen& screen, const QKeyEvent& event, const TouchViewInput::TextLines& lines) {
    const auto moveLines = [&lines](int n) {
        if (lines.move) lines.move(n);
    };
    switch (event.key()) {
    case Qt::Key_Backspace: screen.backspace(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A comment may have several lines, so Enter breaks the line there; for the other text
        // targets it confirms the dialog.
        if (screen.textTarget() == TextTarget::Comment) {
            screen.type(QLatin1Char('\n'));
        } else {
            screen.confirmDialog();
        }
        return true;
    case Qt::Key_Escape:
        // Escape closes one layer at a time: the clipboard list first, and the dialog only on a
        // later press.
        if (screen.clipListOpen()) {
            screen.closeClipboardList();
        } else {
            screen.cancelDialog();
        }
        return true;
    // The key counts as handled even when no move function was given, so it does not reach the
    // overlay.
    case Qt::Key_PageUp: moveLines(-lines.shown); return true;
    case Qt::Key_PageDown: moveLines(lines.shown); return true;
    case Qt::Key_End: screen.end(); return true;
    case Qt::Key_Home:
        screen.setCursor(0);
        Q_EMIT screen.changed();
        return true;
    case Qt::Key_Left: screen.moveCursor(-1); return true;
    case Qt::Key_Right: screen.moveCursor(1); return true;
    case Qt::Key_Up: moveLines(-1); return true;
    case Qt::Key_Down: moveLines(1); return true;
    case Qt::Key_Delete: screen.deleteForward(); return true;
    default: break;
    }
    // The typed text: control characters (line breaks among them) are the keys' business.
    bool typed = false;
    // Keys without printable text, such as Shift alone or Tab (0x09), type nothing and are
    // answered as unhandled.
    for (const QChar character : event.text()) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f) continue;
        screen.type(character);
        typed = true;
    }
    return typed;
}

bool inputDialogKey(SetListScreen& screen, const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Escape: screen.cancelDialog(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The graphic EQ has nothing to confirm.
        if (screen.activeDialog() == ScreenDialog::GraphicEq) return false;
        screen.confirmDialog();
        return true;
    default: break;
    }
    // Without a focused value the steps have nothing to act on and stay unhandled.
    if (screen.focusedField() == EditField::None) return false;
    if (event.key() == Qt::Key_Up || inputKeyIsPlus(event.key())) {
        screen.adjust(1);
        return true;
    }
    if (event.key() == Qt::Key_Down || inputKeyIsMinus(event.key())) {
        screen.adjust(-1);
        return true;
    }
    return false;
}

bool inputPageKey(SetListScreen& screen, const QKeyEvent& event) {
    const bool focusedValue = screen.focusedField() != EditField::None;
    switch (event.key()) {
    case Qt::Key_Escape:
        // With the pad closed the key is the overlay's: it closes the preview.
        if (!screen.commentPadOpen()) return false;
        screen.closeCommentPad();
        return true;
    case Qt::Key_PageUp: screen.previousGroup(); return true;
    case Qt::Key_PageDown: screen.nextGroup(); return true;
    case Qt::Key_Left: screen.selectSlot(screen.selected() - 1); return true;
    case Qt::Key_Right: screen.selectSlot(screen.selected() + 1); return true;
    case Qt::Key_Up:
        // Up and Down serve two purposes: they step a focused value, and without one they change
        // the slot just as Left and Right do.
        if (focusedValue) {
            screen.adjust(1);
        } else {
            screen.selectSlot(screen.selected() - 1);
        }
        return true;
    case Qt::Key_Down:
        if (focusedValue) {
            screen.adjust(-1);
        } else {
            screen.selectSlot(screen.selected() + 1);
        }
        return true;
    default: break;
    }
    if (!focusedValue) return false;
    if (inputKeyIsPlus(event.key())) {
        screen.adjust(1);
        return true;
    }
    if (inputKeyIsMinus(event.key())) {
        screen.adjust(-1);
        return true;
    }
    return false;
}

}  // namespace

// When this answers nullopt, neither the focus nor the event has been touched, so the caller can
// pass the press on.
std::optional<QPointF> TouchViewInput::pressPoint(TouchViewScreen& control, const SetListScreen* state, QMouseEvent& event) {
    if (!state || event.button() != Qt::LeftButton) return std::nullopt;
    control.setFocus(Qt::MouseFocusReason);
    event.accept();
    return control.toScreen(event.position());
}

bool TouchViewInput::pointerMoved(TouchViewScreen& control, SetListScreen* state, QMouseEvent& event, int commentMaxScroll) {
    // Without a running press the move is only hovering and stays with the control.
    if (!state || !tracking()) return false;
    const QPointF point = control.toScreen(event.position());
    event.accept();
    control.guarded("a drag", [this, state, point, commentMaxScroll] { move(*state, point, commentMaxScroll); });
    return true;
}

void TouchViewInput::pointerReleased(TouchViewScreen& control, SetListScreen* state, QMouseEvent& event) {
    if (!state || event.button() != Qt::LeftButton) return;
    event.accept();
    control.guarded("a release", [this, state] { release(*state); });
}

bool TouchViewInput::wheelTurned(TouchViewScreen& control, SetListScreen* state, QWheelEvent& event, int commentMaxScroll,
                                 const std::function<void(int)>& stepList) {
    const int delta = event.angleDelta().y();
    if (!state || delta == 0) return false;  // a sideways wheel is no step
    event.accept();
    control.guarded("a wheel step", [state, delta, commentMaxScroll, &stepList] { wheel(*state, delta, commentMaxScroll, stepList); });
    return true;
}

bool TouchViewInput::keyPressed(TouchViewScreen& control, SetListScreen* state, QKeyEvent& event, const TextLines& lines) {
    if (!state) return false;
    // Starts as false, so the key counts as unhandled unless the table ran to its end and claimed
    // it.
    bool handled = false;
    control.guarded("a key", [state, &event, &lines, &handled] { handled = key(*state, event, lines); });
    // Unhandled keys go on to the overlay: Escape with nothing open closes it.
    if (handled) event.accept();
    return handled;
}

bool TouchViewInput::key(SetListScreen& screen, const QKeyEvent& event, const TextLines& lines) {
    // Text entry must be tested before the general dialog check, which would also match it and
    // send letters to a table that types nothing.
    if (screen.activeDialog() == ScreenDialog::TextEdit) return inputTextEntryKey(screen, event, lines);
    if (screen.activeDialog() != ScreenDialog::None) return inputDialogKey(screen, event);
    return inputPageKey(screen, event);
}

}  // namespace plexa::touchview
