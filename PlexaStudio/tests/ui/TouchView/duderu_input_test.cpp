// DUDERU screen input: presses on tiles, tabs, the header and the Comment Pad, value drags in
// 4-pixel steps, the comment pull, the wheel and the keys, sent through the control at 1:1 and
// scaled to fit.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_layout.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPointF>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plexa::touchview {
namespace {

// The same points and the same expected results serve at both scales, so a hit area that is right
// only at 1:1 fails in the second pass.
constexpr double kInputScales[] = {1.0, 1.5};
// A point in the Edit page's volume value. A tap here gives the value the focus, and the stepping
// keys in KeysOnThePage depend on that.
const QPointF kInputVolumeBox{578, 141};

// Slot 0 holds volume 100, so a step either way shows.
std::unique_ptr<DuderuRig> inputRig(TouchViewSetList list = duderuSample(), bool editableHost = true, double scale = 1.0) {
    // The list is a by-value copy, so the change reaches neither the caller's list nor another
    // rig's. It overrides any volume the caller set, and expected calls such as setVolume(0,101)
    // count from this 100.
    list.slotList[0].volume = 100;
    return std::make_unique<DuderuRig>(list, 0, editableHost, scale);
}

// A sample whose first comment is far longer than the comment area.
TouchViewSetList inputLongComment() {
    TouchViewSetList list = duderuSample();
    QStringList lines;
    for (int k = 0; k < 30; ++k) lines.append(QStringLiteral("Line %1").arg(k));
    list.slotList[0].comment = lines.join(QLatin1Char('\n'));
    return list;
}

// Sends a key press and answers whether the control took it.
bool inputKey(DuderuRig& rig, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    // A key event starts out accepted, so false comes back only when a handler ignored it.
    // sendEvent() runs the handlers before it returns, which is why a local event is enough and
    // its flag can be read at once.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&rig.control, &event);
    return event.isAccepted();
}

// Each entry holds one report's arguments, the text first. With no report the answer is an empty
// string, so a comparison with an expected text fails normally instead of last() being called on
// an empty list.
QString inputLastUnavailable(const DuderuRig& rig) { return rig.unavailable.isEmpty() ? QString() : rig.unavailable.last().at(0).toString(); }

// Two of the points are 90 by 34 pixels apart and both give slot 9, so a tile has to answer over
// its area and not just at one spot. Selecting must also leave the Play page showing.
TEST(DuderuSetListScreen, TilePressSelectsTheSlot) {
    struct Case {
        QPointF point;
        int selected;
    };
    const std::vector<Case> cases = {{{300, 360}, 9}, {{210, 326}, 9}, {{700, 440}, 15}, {{20, 170}, 0}};
    for (const double scale : kInputScales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y() << " at scale " << scale);
            auto rig = inputRig(duderuSample(), true, scale);
            // Slot 3 is none of the expected slots. Without it the press on slot 0 would pass even
            // if it did nothing, because a rig starts on slot 0.
            rig->state.selectSlot(3);
            rig->tap(c.point);
            EXPECT_EQ(rig->state.selected(), c.selected);
            EXPECT_EQ(rig->state.page(), ScreenPage::Play);
        }
    }
}

// The rows at y 550 and 548 enclose the upper edge of the tabs: the first must change the page and
// the second must not. The press at x 400 has the right height but falls in the gap between the
// tabs.
TEST(DuderuSetListScreen, PageTabPressesFromTheFrameLineDown) {
    struct Case {
        const char* name;
        ScreenPage from;
        QPointF point;
        ScreenPage to;
    };
    const std::vector<Case> cases = {
        {"edit tab at the frame line", ScreenPage::Play, {120, 550}, ScreenPage::Edit},
        {"surface tab bottom edge", ScreenPage::Play, {750, 598}, ScreenPage::ControlSurface},
        {"play tab", ScreenPage::Edit, {40, 574}, ScreenPage::Play},
        {"above the frame line", ScreenPage::Play, {120, 548}, ScreenPage::Play},
        {"between tabs", ScreenPage::Play, {400, 574}, ScreenPage::Play},
    };
    for (const double scale : kInputScales) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            auto rig = inputRig(duderuSample(), true, scale);
            // The starting page is set through the state, so the tap is the only input under test.
            // The cases that expect no change name the same page twice.
            rig->state.showPage(c.from);
            rig->tap(c.point);
            EXPECT_EQ(rig->state.page(), c.to);
        }
    }
    // A press on the current tab is taken and changes nothing: the pad stays open.
    auto rig = inputRig();
    rig->state.openCommentPad();
    rig->tap(QPointF(40, 574));
    EXPECT_TRUE(rig->state.commentPadOpen());
}

// The pull starts at y 120. At 143 it has covered 23 pixels and the pad stays shut; at 144 it has
// covered 24 and the pad opens. No release is needed for that.
TEST(DuderuSetListScreen, CommentPullOpensThePadOnce) {
    for (const double scale : kInputScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        auto rig = inputRig(duderuSample(), true, scale);
        rig->press(QPointF(400, 120));
        // The drag counts from the press itself, before any movement.
        EXPECT_TRUE(rig->state.dragging());
        rig->move(QPointF(400, 143));
        EXPECT_FALSE(rig->state.commentPadOpen());
        rig->move(QPointF(400, 144));
        EXPECT_TRUE(rig->state.commentPadOpen());
        // The pad is closed in mid-gesture on purpose. The next move is 60 pixels from the start,
        // well past the threshold, so a pull that did not remember having fired would open the pad
        // again.
        rig->state.closeCommentPad();
        rig->move(QPointF(400, 180));  // the same gesture opens nothing more
        EXPECT_FALSE(rig->state.commentPadOpen());
        rig->release(QPointF(400, 180));
        EXPECT_FALSE(rig->state.dragging());
        EXPECT_TRUE(rig->host.calls.isEmpty());
    }
}

TEST(DuderuSetListScreen, WheelScrollsTheCommentWithinItsRoom) {
    auto rig = inputRig(inputLongComment(), true, 1.5);
    rig->render();
    // The limit is read after a drawing, here and in CommentPadPresses; keep that order when
    // adding checks on it.
    const int max = rig->control.commentMaxScroll();
    ASSERT_GT(max, 0);
    rig->state.focus(EditField::Volume);  // a focused value does not take the Play page's wheel
    // One notch is 120, the usual Qt unit. A negative turn moves the comment on by one line, a
    // positive one moves it back.
    rig->wheel(-120);
    EXPECT_EQ(rig->state.commentScroll(), 1);
    rig->wheel(120);
    // The second notch back starts from 0 and has to be held there rather than go to -1.
    rig->wheel(120);
    EXPECT_EQ(rig->state.commentScroll(), 0);
    // Five notches more than there is room for, so the scroll has to stop at the limit and not
    // merely arrive at it.
    for (int k = 0; k < max + 5; ++k) rig->wheel(-120);
    EXPECT_EQ(rig->state.commentScroll(), max);
    EXPECT_TRUE(rig->host.calls.isEmpty());
}

// On the Play page a dialog open with a focused value takes the wheel (off the Play page the
// wheel steps a focused value on both keyboards' screens).
TEST(DuderuSetListScreen, WheelStepsAFocusedValueInADialogOnThePlayPage) {
    auto play = inputRig();
    // The focus is given before the menu opens and has to survive the opening. Comparing the whole
    // call list then shows that one notch makes exactly one step, 100 to 101.
    play->state.focus(EditField::Volume);
    play->state.openPageMenu();
    play->wheel(120);
    EXPECT_EQ(play->host.calls, QStringList{QStringLiteral("setVolume(0,101)")});
}

TEST(DuderuSetListScreen, KeysOnThePage) {
    auto rig = inputRig();
    // A page of tiles is 16 slots, so the first shown goes 0, 16, 0. The selection is on slot 0
    // afterwards, and the arrow cases below count from there.
    EXPECT_TRUE(inputKey(*rig, Qt::Key_PageDown));
    EXPECT_EQ(rig->state.firstShown(), 16);
    EXPECT_TRUE(inputKey(*rig, Qt::Key_PageUp));
    EXPECT_EQ(rig->state.firstShown(), 0);
    struct Case {
        Qt::Key key;
        int selected;
    };
    // The cases form a chain, each starting where the last one ended: 0, 1, 2, 1, 0. Down and Up
    // move by one slot like Right and Left, not by a row of tiles.
    for (const Case c : {Case{Qt::Key_Right, 1}, Case{Qt::Key_Down, 2}, Case{Qt::Key_Left, 1}, Case{Qt::Key_Up, 0}}) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(inputKey(*rig, c.key));
        EXPECT_EQ(rig->state.selected(), c.selected);
    }
    EXPECT_TRUE(rig->host.calls.isEmpty());

    // With a focused value the arrows and plus/minus step it instead.
    rig->state.showPage(ScreenPage::Edit);
    // The page has to be switched first, because the volume value is pressed on the Edit page.
    rig->tap(kInputVolumeBox);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* call;
    };
    // Another chain, starting from 100: 101, 102, 103, 102, 101, 100. Reordering or dropping a
    // step changes the later expected values. The equals key counts as plus without Shift, and
    // plus and minus work with the keypad modifier.
    for (const Step s : {Step{Qt::Key_Up, Qt::NoModifier, "setVolume(0,101)"}, Step{Qt::Key_Plus, Qt::KeypadModifier, "setVolume(0,102)"},
                         Step{Qt::Key_Equal, Qt::NoModifier, "setVolume(0,103)"}, Step{Qt::Key_Down, Qt::NoModifier, "setVolume(0,102)"},
                         Step{Qt::Key_Minus, Qt::KeypadModifier, "setVolume(0,101)"}, Step{Qt::Key_Minus, Qt::NoModifier, "setVolume(0,100)"}}) {
        SCOPED_TRACE(s.call);
        EXPECT_TRUE(inputKey(*rig, s.key, s.modifiers));
        EXPECT_EQ(rig->host.calls.last(), QString::fromLatin1(s.call));
    }
    // Up and Down were used on the value, so the selected slot must not have moved with them.
    EXPECT_EQ(rig->state.selected(), 0);
}

TEST(DuderuSetListScreen, EscapeClosesThePadElseIsLeftToTheOverlay) {
    auto rig = inputRig();
    rig->state.openCommentPad();
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Escape));
    EXPECT_FALSE(rig->state.commentPadOpen());
    // With the pad shut there is nothing left to close, so the same key now has to come back
    // unaccepted; taking it would keep it from the overlay.
    EXPECT_FALSE(inputKey(*rig, Qt::Key_Escape));
    rig->state.showPage(ScreenPage::Edit);
    EXPECT_FALSE(inputKey(*rig, Qt::Key_Escape));
    EXPECT_FALSE(inputKey(*rig, Qt::Key_F5));  // keys with no action
    // No value has been focused in this rig, so plus and minus have nothing to step and must be
    // refused as well.
    EXPECT_FALSE(inputKey(*rig, Qt::Key_Plus, Qt::KeypadModifier));
    EXPECT_FALSE(inputKey(*rig, Qt::Key_Minus));
}

TEST(DuderuSetListScreen, KeysInADialog) {
    auto rig = inputRig();
    rig->tap(QPointF(750, 13));
    // Fatal on purpose: without the menu open, the keys below would be testing the page and not a
    // dialog.
    ASSERT_EQ(rig->state.activeDialog(), ScreenDialog::PageMenu);
    // Nothing focused: the steps have no action and are left unhandled.
    EXPECT_FALSE(inputKey(*rig, Qt::Key_Up));
    EXPECT_FALSE(inputKey(*rig, Qt::Key_Plus, Qt::KeypadModifier));
    EXPECT_TRUE(rig->host.calls.isEmpty());
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Escape));
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);

    // The second half repeats the keys with a focused value. The call list is still empty here, so
    // the three calls expected below are the whole history of the rig.
    rig->state.focus(EditField::Volume);
    rig->state.openPageMenu();
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Up));
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Plus, Qt::KeypadModifier));
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Minus));
    EXPECT_EQ(rig->host.calls,
              QStringList({QStringLiteral("setVolume(0,101)"), QStringLiteral("setVolume(0,102)"), QStringLiteral("setVolume(0,101)")}));
    EXPECT_EQ(rig->state.selected(), 0);
    // Return closes the menu just as Escape did above.
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Return));
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
}

TEST(DuderuSetListScreen, KeysInTextEntryEditAComment) {
    TouchViewSetList list = duderuSample();
    list.slotList[0].comment = QStringLiteral("ab");
    auto rig = inputRig(list);
    rig->state.openTextEdit(TextTarget::Comment);
    // The typed letters land after "ab", so the caret starts at the end of the stored comment.
    rig->typeText(QStringLiteral("cd"));
    EXPECT_EQ(rig->state.text(), QStringLiteral("abcd"));
    rig->key(Qt::Key_Home);
    EXPECT_EQ(rig->state.cursor(), 0);
    rig->key(Qt::Key_Right);
    // Home and Right put the caret at 1, so Delete removes the "b" after it and "abcd" becomes
    // "acd".
    rig->key(Qt::Key_Delete);
    EXPECT_EQ(rig->state.text(), QStringLiteral("acd"));
    rig->key(Qt::Key_End);
    EXPECT_EQ(rig->state.cursor(), 3);
    rig->key(Qt::Key_Backspace);
    // Backspace took the "d" and left "ac" with the caret at 2; Left moves it to 1, so the line
    // feed below splits the two letters.
    rig->key(Qt::Key_Left);
    EXPECT_EQ(rig->state.cursor(), 1);
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    EXPECT_EQ(rig->state.text(), QStringLiteral("a\nc"));  // a line feed, and no carriage return typed
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::TextEdit);
    EXPECT_TRUE(inputKey(*rig, Qt::Key_Escape));
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
    // Escape drops the edited text, so the host must not have been told of any of it.
    EXPECT_TRUE(rig->host.calls.isEmpty());
}

TEST(DuderuSetListScreen, EnterConfirmsANameEntry) {
    for (const TextTarget target : {TextTarget::SlotName, TextTarget::SetListName}) {
        SCOPED_TRACE(static_cast<int>(target));
        auto rig = inputRig();
        rig->state.openTextEdit(target);
        // The entry may open with the present name in it, so it is emptied to make the result
        // exactly "Lead".
        rig->state.clearText();
        rig->typeText(QStringLiteral("Lead"));
        // In a name Enter confirms, where Return in a comment adds a line. The event carries a
        // carriage return as its text, and that must not end up in the name.
        EXPECT_TRUE(inputKey(*rig, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r")));
        EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
        EXPECT_EQ(rig->host.calls.last(),
                  target == TextTarget::SlotName ? QStringLiteral("setSlotName(0,Lead)") : QStringLiteral("setListName(Lead)"));
    }
}

TEST(DuderuSetListScreen, CommentPadPresses) {
    for (const double scale : kInputScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        auto rig = inputRig(inputLongComment(), true, scale);
        rig->state.openCommentPad();
        const auto& tools = TouchViewLayout::padTools();
        // In the order 0, 2, 1 each tap after the first asks for a level other than the current
        // one, so a button that does nothing is noticed.
        for (int i : {0, 2, 1}) {
            rig->tap(tools[static_cast<std::size_t>(i)].center());
            EXPECT_EQ(rig->state.brightness(), i);
        }
        const auto& fonts = TouchViewLayout::fontButtons();
        rig->tap(fonts[0].center());
        EXPECT_EQ(rig->host.calls.last(), QStringLiteral("setCommentFont(0,0,%1)").arg(static_cast<int>(CommentFont::XS)));
        rig->tap(fonts[4].center());
        EXPECT_EQ(rig->host.calls.last(), QStringLiteral("setCommentFont(0,0,%1)").arg(static_cast<int>(CommentFont::XL)));

        rig->render();
        // A tap on the text moves it by 3 lines. With less room the limit would cut the step short
        // and the check for 3 would fail for the wrong reason.
        ASSERT_GT(rig->control.commentMaxScroll(), 3);
        rig->tap(QPointF(400, 400));  // lower half of the text
        EXPECT_EQ(rig->state.commentScroll(), 3);
        rig->tap(QPointF(400, 200));
        EXPECT_EQ(rig->state.commentScroll(), 0);

        rig->tap(DuderuSetListScreen::kPadNext.center());
        EXPECT_EQ(rig->state.selected(), 1);
        rig->tap(DuderuSetListScreen::kPadPrevious.center());
        EXPECT_EQ(rig->state.selected(), 0);
        rig->tap(DuderuSetListScreen::kPadEditButton.center());
        EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::TextEdit);
        EXPECT_EQ(rig->state.textTarget(), TextTarget::Comment);
        // Cancelling the text entry leads back to the pad, which is still open, so its close cross
        // can be pressed next.
        rig->state.cancelDialog();
        rig->tap(QPointF(686, 90));  // the close cross, grown by 6
        EXPECT_FALSE(rig->state.commentPadOpen());
        EXPECT_EQ(rig->unavailable.count(), 0);
    }
}

TEST(DuderuSetListScreen, ReadOnlyCommentPad) {
    // The second argument makes the host read-only. Presses that would change the set are reported
    // and do nothing else, while the brightness and the step to the next slot still work.
    auto rig = inputRig(duderuSample(), false, 1.5);
    rig->state.openCommentPad();
    rig->tap(TouchViewLayout::fontButtons()[1].center());
    EXPECT_EQ(inputLastUnavailable(*rig), QStringLiteral("The font size, in this set's file"));
    rig->tap(DuderuSetListScreen::kPadEditButton.center());
    EXPECT_EQ(inputLastUnavailable(*rig), QStringLiteral("Edit Comment, in this set's file"));
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
    rig->tap(TouchViewLayout::padTools()[2].center());
    EXPECT_EQ(rig->state.brightness(), 2);
    rig->tap(DuderuSetListScreen::kPadNext.center());
    EXPECT_EQ(rig->state.selected(), 1);
    // Two reports in all, for the font and the edit button, so the brightness and next presses
    // were not refused.
    EXPECT_EQ(rig->unavailable.count(), 2);
    EXPECT_TRUE(rig->host.calls.isEmpty());
    EXPECT_TRUE(rig->state.commentPadOpen());
}

TEST(DuderuSetListScreen, HeaderPresses) {
    // The rigs are given a pointer to this object. It is declared outside the loops so that it
    // outlives each of them.
    ScreenFixedCatalogue catalogue;
    for (const double scale : kInputScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        for (const QPointF title : {QPointF(100, 42), QPointF(340, 50), QPointF(24, 42)}) {
            // A new rig for each title point, so the report checked comes from this press and the
            // catalogue is not yet set.
            auto rig = inputRig(duderuSample(), true, scale);
            rig->tap(title);
            EXPECT_EQ(inputLastUnavailable(*rig), QStringLiteral("Set List Select"));
            EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
            EXPECT_TRUE(rig->host.calls.isEmpty());
            // The same press has two outcomes: without a catalogue it only reports, and with one
            // it opens the list.
            rig->state.setCatalogue(&catalogue);
            rig->tap(title);
            EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::SetListSelect);
        }
        auto rig = inputRig(duderuSample(), true, scale);
        rig->tap(TouchViewLayout::sizeButtons()[1].center());
        EXPECT_EQ(rig->host.calls, QStringList{QStringLiteral("setSlotStyle(1)")});
        // The view is moved on first, so that the 0 expected after the tap is a return to the
        // first tiles.
        rig->state.nextGroup();
        rig->tap(QPointF(400, 74));
        EXPECT_EQ(rig->state.firstShown(), 0);
        rig->tap(QPointF(750, 13));
        EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::PageMenu);
    }
}

TEST(DuderuSetListScreen, PlayPageBottomButtons) {
    auto rig = inputRig(duderuSample(), true, 1.5);
    // One rig takes the three presses in turn: on to slot 16, back to 0, then over to the Control
    // Surface page. The second press only means something after the first.
    rig->tap(QPointF(700, 514));
    EXPECT_EQ(rig->state.firstShown(), 16);
    rig->tap(QPointF(80, 514));
    EXPECT_EQ(rig->state.firstShown(), 0);
    rig->tap(QPointF(400, 514));
    EXPECT_EQ(rig->state.page(), ScreenPage::ControlSurface);
}

}  // namespace
}  // namespace plexa::touchview
