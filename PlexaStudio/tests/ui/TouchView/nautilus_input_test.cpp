// The NAUTILUS screen's input: Home page and Comment Pad presses (at 1:1 and scaled to fit), the
// comment pull, value drags, wheel steps and keys.
#include "Duderu.TouchView/nautilus_layout.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_input.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <vector>

namespace plexa::touchview {
namespace {

// Sends presses, drags, wheel steps and keys to the NAUTILUS screen and checks three results: the
// screen state, the edits the host recorded, and the messages for things that are unavailable.
// Points are given in the 800 by 480 layout at either scale, so the tests run at 1.5 fail if a
// press is not mapped back before it is matched to a button. The value drag test goes without a
// rig and feeds the drag tracker and the state directly. Most cases build a fresh rig, because an
// open dialog, selection or recorded call would carry over into the next check.
const std::vector<double> kNautilusInputScales = {1.0, 1.5};

TouchViewSetList nautilusInputLongComment(int lines = 40) {
    TouchViewSetList list = duderuSample();
    QStringList text;
    for (int k = 0; k < lines; ++k) text.append(QStringLiteral("Line %1").arg(k));
    list.slotList[0].comment = text.join(QLatin1Char('\n'));
    list.slotList[0].volume = 100;
    return list;
}

// Sends a key and answers whether the screen took it.
bool nautilusInputKey(NautilusRig& rig, Qt::Key key) {
    // The event can live on the stack because sendEvent delivers it before returning and does not
    // take ownership; postEvent would need one from the heap.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    // A key event starts out accepted, so a false answer means it was ignored on its way. That is
    // how these tests tell a key the screen used from one it leaves to whatever lies around it.
    QApplication::sendEvent(&rig.control, &event);
    return event.isAccepted();
}

TEST(NautilusSetListScreen, TilePressSelectsTheSlotIncludingTheBarAbove) {
    for (double scale : kNautilusInputScales) {
        NautilusRig rig(duderuSample(), 0, true, scale);
        const std::vector<QRectF> tiles = rig.control.tileRects();
        // In the sixteen-slot layout tiles 5 to 7 share the second row, with its top at 215.2, and
        // the row above ends at 206. Two pixels above the top is 213.2, inside the bar that starts
        // at 212.9; four pixels above is 211.2, which belongs to neither row, so the selection
        // stays where it was.
        rig.tap(tiles[5].center());
        EXPECT_EQ(rig.state.selected(), 5) << scale;
        // The selection bar rises 2.3 pixels above the tile: a press there is the tile's.
        rig.tap(QPointF(tiles[6].center().x(), tiles[6].top() - 2));
        EXPECT_EQ(rig.state.selected(), 6) << scale;
        // Further up is the gap between the rows.
        rig.tap(QPointF(tiles[7].center().x(), tiles[7].top() - 4));
        EXPECT_EQ(rig.state.selected(), 6) << scale;
    }
}

TEST(NautilusSetListScreen, SizeButtonsSetTheStyle) {
    for (double scale : kNautilusInputScales) {
        NautilusRig rig(duderuSample(), 0, true, scale);
        rig.tap(NautilusLayout::sizeButtons()[2].center());
        EXPECT_EQ(rig.state.list().style, 2) << scale;
        rig.tap(NautilusLayout::sizeButtons()[1].center());
        EXPECT_EQ(rig.state.list().style, 1) << scale;
        // The whole list is compared, so each tap must send exactly one edit, in the order of the
        // taps. The button's index is also the style number passed on.
        EXPECT_EQ(rig.host.calls, (QStringList{QStringLiteral("setSlotStyle(2)"), QStringLiteral("setSlotStyle(1)")})) << scale;
    }
}

TEST(NautilusSetListScreen, PageMenuOpensFromTheWholeTopStrip) {
    // The button is (707, 2, 93, 18); presses count from y 0 to 24.
    for (const QPointF point : {QPointF(750, 0), QPointF(708, 11), QPointF(799, 24)}) {
        // A new rig for each point: the menu stays open after the tap, so a second point tried on
        // the same rig would pass without opening anything.
        NautilusRig rig;
        rig.tap(point);
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::PageMenu) << point.x() << "," << point.y();
    }
    NautilusRig rig;
    // One pixel below the strip's last row, 24, which still counted above.
    rig.tap(QPointF(750, 25));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
}

TEST(NautilusSetListScreen, SetListRowNeedsACatalogue) {
    for (const QPointF point : {NautilusSetListScreen::kSetListButton.center(), NautilusSetListScreen::kSetListField.center()}) {
        NautilusRig rig;
        rig.tap(point);
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
        // Asserted rather than expected, because the next line reads the first entry, and that
        // must exist.
        ASSERT_EQ(rig.unavailable.count(), 1);
        EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), QStringLiteral("Set List Select"));
    }
    ScreenFixedCatalogue catalogue;
    catalogue.setListNameList = QStringList{QStringLiteral("One")};
    NautilusRig rig(duderuSample(), 0, true, 1.5);
    rig.state.setCatalogue(&catalogue);
    rig.tap(NautilusSetListScreen::kSetListField.center());
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SetListSelect);
    // The tap itself sets the page size: the Set List page shows two columns of ten. Tests that
    // open this list through the state have to set the 20 themselves.
    EXPECT_EQ(rig.state.listPageSize(), 20);
    EXPECT_EQ(rig.unavailable.count(), 0);
}

TEST(NautilusSetListScreen, GroupButtonsAndHeadingBar) {
    for (double scale : kNautilusInputScales) {
        NautilusRig rig(duderuSample(), 0, true, scale);
        rig.tap(NautilusSetListScreen::kNextButton.center());
        EXPECT_EQ(rig.state.firstShown(), 16) << scale;
        // Two steps forward lead from 0 over 16 to 32, and one step back gives 16 again. A
        // Previous button that jumped to the start would give 0 here.
        rig.tap(NautilusSetListScreen::kNextButton.center());
        rig.tap(NautilusSetListScreen::kPreviousButton.center());
        EXPECT_EQ(rig.state.firstShown(), 16) << scale;
        // The heading brings back the selected slot's group.
        rig.tap(NautilusSetListScreen::kHeadingBar.center());
        EXPECT_EQ(rig.state.firstShown(), 0) << scale;
        // Paging moves the shown group but not the selection, which is why the heading can find
        // its way back to slot 0.
        EXPECT_EQ(rig.state.selected(), 0) << scale;
    }
}

TEST(NautilusSetListScreen, EqButtonOpensTheGraphicEq) {
    NautilusRig rig(duderuSample(), 0, true, 1.5);
    rig.tap(NautilusSetListScreen::kEqButton.center());
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::GraphicEq);
}

TEST(NautilusSetListScreen, KeyboardOnlyTabsSaySo) {
    struct Case {
        QRectF tab;
        QString text;
    };
    const std::vector<Case> cases = {
        {NautilusSetListScreen::kMixerTab, QStringLiteral("MIXER (it shows the sound's own mixer, on the keyboard)")},
        {NautilusSetListScreen::kArpDrumTab, QStringLiteral("ARP/DRUM (the sound's arpeggiator and drum track, on the keyboard)")},
        {NautilusSetListScreen::kToneAdjTab, QStringLiteral("TONE ADJ (the sound's Tone Adjust, on the keyboard)")},
    };
    for (const Case& c : cases) {
        // With a rig for each tab, a count of one proves that this very tab sent the message and
        // sent it once.
        NautilusRig rig;
        rig.tap(c.tab.center());
        ASSERT_EQ(rig.unavailable.count(), 1) << c.text.toStdString();
        EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), c.text);
    }
    NautilusRig rig;
    // Play is the page already shown, so its tab is a silent no-op: no message, no dialog and no
    // edit.
    rig.tap(NautilusSetListScreen::kPlayTab.center());
    EXPECT_EQ(rig.unavailable.count(), 0);
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

TEST(NautilusSetListScreen, CommentPullOpensThePadOnce) {
    for (double scale : kNautilusInputScales) {
        NautilusRig rig(nautilusInputLongComment(), 0, true, scale);
        rig.render();
        // The comment area runs from y 77 to 141.5 with sixteen slots, so the pull starts inside
        // it.
        rig.press(QPointF(400, 90));
        EXPECT_TRUE(rig.state.dragging()) << scale;  // the pull hint shows
        // Twenty pixels down is not yet a pull, thirty is; the threshold lies between the two.
        // Opening the pad also ends the drag, so the hint goes away although the button is still
        // held.
        rig.move(QPointF(400, 110));
        EXPECT_FALSE(rig.state.commentPadOpen()) << scale;
        rig.move(QPointF(400, 120));
        EXPECT_TRUE(rig.state.commentPadOpen()) << scale;
        EXPECT_FALSE(rig.state.dragging()) << scale;
        // Going on with the same drag does not open it again (which would reset its scroll).
        rig.state.scrollComment(2, 10);
        rig.move(QPointF(400, 180));
        rig.release(QPointF(400, 180));
        EXPECT_EQ(rig.state.commentScroll(), 2) << scale;
        EXPECT_TRUE(rig.state.commentPadOpen()) << scale;
    }
}

TEST(NautilusSetListScreen, ValueDragStepsEveryFourPixelsAndKeepsTheRest) {
    // The Edit page and dialog presses that start a value drag are drawn elsewhere; the drag
    // itself is the shared input's.
    TouchViewSetList list = nautilusInputLongComment();
    ScreenRecordingHost host;
    SetListScreen state(list, 0);
    state.setEdits(&host, &host);
    // A drag steps whichever value has the focus, so the Edit page and the Volume field must be
    // set before the first move.
    state.showPage(ScreenPage::Edit);
    state.focus(EditField::Volume);
    TouchViewInput input;
    input.startDrag(QPointF(300, 200));
    EXPECT_TRUE(input.tracking());
    input.move(state, QPointF(300, 197), 0);
    EXPECT_TRUE(host.calls.isEmpty());
    // Nine pixels up from 200 make two steps of four with one left over, so the volume goes from
    // 100 to 102. Both steps arrive as a single setVolume with the final value, not as one call
    // for each step.
    input.move(state, QPointF(300, 191), 0);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("setVolume(0,102)")});
    // The ninth pixel counts towards the next step: three more make one.
    input.move(state, QPointF(300, 188), 0);
    EXPECT_EQ(host.calls.last(), QStringLiteral("setVolume(0,103)"));
    // Eight pixels back down are two whole steps, from 103 to 101. Downward movement lowers the
    // value, and again one call carries both steps.
    input.move(state, QPointF(300, 196), 0);
    EXPECT_EQ(host.calls.last(), QStringLiteral("setVolume(0,101)"));
    input.release(state);
    EXPECT_FALSE(input.tracking());
    input.move(state, QPointF(300, 100), 0);
    // Three moves have crossed a step so far, one call each. The count staying at three shows that
    // a move after the release changes nothing, even one of nearly a hundred pixels.
    EXPECT_EQ(host.calls.size(), 3);
}

TEST(NautilusSetListScreen, WheelScrollsTheCommentWithinItsBound) {
    NautilusRig rig(nautilusInputLongComment());
    rig.render();
    const int max = rig.control.commentMaxScroll();
    // With a bound of zero the clamping checks below would hold without any scrolling taking
    // place.
    ASSERT_GT(max, 0);
    // In Qt 120 units are one notch of a common wheel; a negative delta turns towards the user and
    // moves the comment one line on.
    rig.wheel(-120);
    EXPECT_EQ(rig.state.commentScroll(), 1);
    rig.wheel(120);
    EXPECT_EQ(rig.state.commentScroll(), 0);
    // Five notches more than needed, so the scroll has to stop at the bound instead of running
    // past it.
    for (int k = 0; k < max + 5; ++k) rig.wheel(-120);
    EXPECT_EQ(rig.state.commentScroll(), max);
    // On the Play page a focused value is not the wheel's.
    rig.state.focus(EditField::Volume);
    rig.wheel(120);
    EXPECT_EQ(rig.state.commentScroll(), max - 1);
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

TEST(NautilusSetListScreen, KeysOnTheHomePage) {
    NautilusRig rig;
    rig.state.selectSlot(5);
    // Up with no focused value is the previous slot, not the one above.
    rig.key(Qt::Key_Up);
    EXPECT_EQ(rig.state.selected(), 4);
    // Down goes back from 4 to 5 and Right on to 6. If Down moved by a row of four, the two keys
    // would end at 9.
    rig.key(Qt::Key_Down);
    rig.key(Qt::Key_Right);
    EXPECT_EQ(rig.state.selected(), 6);
    rig.key(Qt::Key_Left);
    EXPECT_EQ(rig.state.selected(), 5);
    rig.key(Qt::Key_PageDown);
    EXPECT_EQ(rig.state.firstShown(), 16);
    rig.key(Qt::Key_PageUp);
    EXPECT_EQ(rig.state.firstShown(), 0);
    // Plus and minus have nothing to step.
    EXPECT_FALSE(nautilusInputKey(rig, Qt::Key_Plus));
    EXPECT_TRUE(rig.host.calls.isEmpty());
    // Escape with nothing open is the overlay's.
    EXPECT_FALSE(nautilusInputKey(rig, Qt::Key_Escape));
    // The same key is now taken, because there is a pad for it to close.
    rig.state.openCommentPad();
    EXPECT_TRUE(nautilusInputKey(rig, Qt::Key_Escape));
    EXPECT_FALSE(rig.state.commentPadOpen());
}

TEST(NautilusSetListScreen, KeysInTextEntry) {
    NautilusRig rig;
    rig.state.openTextEdit(TextTarget::Comment);
    // Moves the cursor behind the existing text first, so that what is typed lands at its end,
    // where endsWith can find it.
    rig.state.end();
    rig.typeText(QStringLiteral("ab"));
    EXPECT_TRUE(rig.state.text().endsWith(QStringLiteral("ab")));
    rig.key(Qt::Key_Backspace);
    EXPECT_TRUE(rig.state.text().endsWith(QStringLiteral("C4a")));
    // Enter in a comment is a new line.
    rig.key(Qt::Key_Return);
    EXPECT_TRUE(rig.state.text().endsWith(QStringLiteral("a\n")));
    // The cursor stands on the empty last line after the Return. Reaching 0 shows that Home goes
    // to the start of the whole text, not of the current line.
    rig.key(Qt::Key_Home);
    EXPECT_EQ(rig.state.cursor(), 0);
    // Escape closes the clip list first, then the entry.
    rig.state.openClipboardList();
    EXPECT_TRUE(nautilusInputKey(rig, Qt::Key_Escape));
    EXPECT_FALSE(rig.state.clipListOpen());
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::TextEdit);
    EXPECT_TRUE(nautilusInputKey(rig, Qt::Key_Escape));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
}

TEST(NautilusSetListScreen, KeysInADialog) {
    NautilusRig rig;
    rig.state.openGraphicEq();
    // The graphic EQ has nothing to confirm.
    EXPECT_FALSE(nautilusInputKey(rig, Qt::Key_Return));
    // It opens on band 0, which Down steps (the sample has it at the top).
    EXPECT_TRUE(nautilusInputKey(rig, Qt::Key_Down));
    // The top value is 36, so one step down sends 35. The ignored Return before it has left the
    // dialog open and sent nothing.
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setEq(0,35)")});
    EXPECT_TRUE(nautilusInputKey(rig, Qt::Key_Escape));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
}

TEST(NautilusSetListScreen, CommentPadToolsAndButtons) {
    for (double scale : kNautilusInputScales) {
        NautilusRig rig(duderuSample(), 0, true, scale);
        rig.state.openCommentPad();
        rig.tap(NautilusLayout::padTools()[0].center());
        EXPECT_EQ(rig.state.brightness(), 0) << scale;
        rig.tap(NautilusLayout::padTools()[2].center());
        EXPECT_EQ(rig.state.brightness(), 2) << scale;
        // The fourth button stands for XL, whose stored number is 4, not the button's index 3.
        // Buttons are translated through the layout's font order, and passing the index straight
        // on would pick the wrong size.
        rig.tap(NautilusLayout::fontButtons()[3].center());
        EXPECT_EQ(rig.state.selectedSlot().font, int(CommentFont::XL)) << scale;
        EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setCommentFont(0,0,4)")}) << scale;
        rig.tap(NautilusSetListScreen::kPadNext.center());
        EXPECT_EQ(rig.state.selected(), 1) << scale;
        rig.tap(NautilusSetListScreen::kPadPrevious.center());
        EXPECT_EQ(rig.state.selected(), 0) << scale;
        rig.tap(NautilusSetListScreen::kPadEditButton.center());
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::TextEdit) << scale;
        EXPECT_EQ(rig.state.textTarget(), TextTarget::Comment) << scale;
        EXPECT_EQ(rig.unavailable.count(), 0) << scale;
    }
}

TEST(NautilusSetListScreen, PadCloseTakesPressesSixPixelsAround) {
    // The button is (690, 80, 34, 26); (684, 74, 46, 38) closes.
    for (const QPointF point : {QPointF(684, 74), QPointF(730, 112), QPointF(707, 93)}) {
        NautilusRig rig;
        rig.state.openCommentPad();
        rig.tap(point);
        EXPECT_FALSE(rig.state.commentPadOpen()) << point.x() << "," << point.y();
    }
    NautilusRig rig;
    rig.state.openCommentPad();
    rig.tap(QPointF(731, 93));
    EXPECT_TRUE(rig.state.commentPadOpen());
}

TEST(NautilusSetListScreen, ReadOnlyPadSaysWhyAndKeepsTheFont) {
    // The last argument makes the rig read-only: both edits below are answered with a message, and
    // neither reaches the host or the state.
    NautilusRig rig(duderuSample(), 0, false);
    rig.state.openCommentPad();
    rig.tap(NautilusLayout::fontButtons()[2].center());
    EXPECT_EQ(rig.state.selectedSlot().font, int(CommentFont::M));
    rig.tap(NautilusSetListScreen::kPadEditButton.center());
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    ASSERT_EQ(rig.unavailable.count(), 2);
    EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), QStringLiteral("The font size, in this set's file"));
    EXPECT_EQ(rig.unavailable.at(1).at(0).toString(), QStringLiteral("Edit Comment, in this set's file"));
    EXPECT_TRUE(rig.host.calls.isEmpty());
    // Brightness is only the view's and needs no edit.
    rig.tap(NautilusLayout::padTools()[0].center());
    EXPECT_EQ(rig.state.brightness(), 0);
    EXPECT_EQ(rig.unavailable.count(), 2);
}

TEST(NautilusSetListScreen, PadTextAreaScrollsByThreeAboutItsMiddle) {
    NautilusRig rig(nautilusInputLongComment(60));
    rig.state.openCommentPad();
    rig.render();
    // The bound must exceed 6, or the second step of three would be cut short and the expected
    // numbers would not hold.
    ASSERT_GT(rig.control.commentMaxScroll(), 6);
    // The text area divides between y 272 and 273: from 273 down a press scrolls forward, from 272
    // up it scrolls back.
    rig.tap(QPointF(400, 273));
    EXPECT_EQ(rig.state.commentScroll(), 3);
    rig.tap(QPointF(400, 400));
    EXPECT_EQ(rig.state.commentScroll(), 6);
    rig.tap(QPointF(400, 272));
    EXPECT_EQ(rig.state.commentScroll(), 3);
    // The first tap brings the scroll from 3 to 0; the second has nothing left and must stop at 0
    // rather than go negative.
    rig.tap(QPointF(400, 120));
    rig.tap(QPointF(400, 120));
    EXPECT_EQ(rig.state.commentScroll(), 0);
}

TEST(NautilusSetListScreen, InputASliderPressOnTheGraphicEqFocusesItsBandAndDragsIt) {
    for (const double scale : {1.0, 1.5}) {
        NautilusRig rig(duderuSample(), 0, true, scale);
        rig.tap(NautilusSetListScreen::kEqButton.center());
        ASSERT_EQ(rig.state.activeDialog(), ScreenDialog::GraphicEq) << scale;
        const QPointF start = NautilusSetListScreen::eqSlider(4).center();
        // Eight pixels up are two steps by the four-pixel rule of value drags, which ends at 2 for
        // band 4. Just the last call is compared, so moves on the way may send calls of their own.
        rig.drag(start, start - QPointF(0, 8), 2);
        EXPECT_EQ(rig.state.focusedField(), EditField::EqBand) << scale;
        EXPECT_EQ(rig.state.eqBand(), 4) << scale;
        EXPECT_EQ(rig.host.calls.last(), QStringLiteral("setEq(4,2)")) << scale;
        rig.key(Qt::Key_Return);  // nothing to confirm on the graphic EQ
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::GraphicEq) << scale;
    }
}

}  // namespace
}  // namespace plexa::touchview
