#pragma once
// touchview_input: what both keyboard screens do alike with their input: a value drag steps the
// focused value once for every 4 pixels up or down, a pull on the comment opens the Comment Pad,
// the wheel steps or scrolls, and the keys follow one table. Each screen keeps one of these for
// its press tracking and routes its own presses.
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"

#include <QPointF>

#include <functional>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace plexa::touchview {

class TouchViewInput {
public:
    // Moves the text entry's caret by lines, the way the screen lays its text out.
    struct TextLines {
        std::function<void(int lines)> move;
        int shown = 1;
    };

    void startDrag(QPointF point);
    // A press in the comment area begins a pull; the comment shows its hint while it lasts.
    void startCommentPress(SetListScreen& screen, QPointF point);
    bool tracking() const { return m_valueDrag || m_commentPress; }
    bool valueDrag() const { return m_valueDrag; }
    bool commentPress() const { return m_commentPress; }
    // Follows the pointer of a value drag or a comment pull.
    void move(SetListScreen& screen, QPointF point, int commentMaxScroll);
    void release(SetListScreen& screen);

    // A wheel step: the focused value off the Play page or in a dialog, else a page of the open
    // select list when `stepList` is given, else the comment.
    static void wheel(SetListScreen& screen, int delta, int commentMaxScroll, const std::function<void(int)>& stepList);
    // The key table; answers whether the key was handled (unhandled keys go on to the overlay).
    static bool key(SetListScreen& screen, const QKeyEvent& event, const TextLines& lines);

    // The screens' event handlers, each for a control showing `state` (null when it shows none).
    // A left-button press takes the keyboard focus and is accepted: its point in screen pixels.
    static std::optional<QPointF> pressPoint(TouchViewScreen& control, const SetListScreen* state, QMouseEvent& event);
    // These answer whether they took the event; the control passes on the others.
    bool pointerMoved(TouchViewScreen& control, SetListScreen* state, QMouseEvent& event, int commentMaxScroll);
    void pointerReleased(TouchViewScreen& control, SetListScreen* state, QMouseEvent& event);
    static bool wheelTurned(TouchViewScreen& control, SetListScreen* state, QWheelEvent& event, int commentMaxScroll,
                            const std::function<void(int)>& stepList);
    static bool keyPressed(TouchViewScreen& control, SetListScreen* state, QKeyEvent& event, const TextLines& lines);

private:
    bool m_valueDrag = false;
    QPointF m_valueDragStart;
    bool m_commentPress = false;
    QPointF m_commentPressStart;
    bool m_padOpenedByDrag = false;
};

}  // namespace plexa::touchview
