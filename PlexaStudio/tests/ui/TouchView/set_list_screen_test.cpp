// The keyboard screens' Set List page state: paging, selection, the range tool, the slot
// clipboard, clamped steps, value texts, dialog returns, text entry, and a read-only list that
// answers with "…, in this set's file" and hands nothing to its host.
#include "Duderu.TouchView/set_list_screen.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace plexa::touchview {
namespace {

// A full list whose slot i is named "S<i>" and plays Program i.
TouchViewSetList screenNamedList(int number = 5) {
    // Fields that are not set here keep the defaults of TouchViewSlot and TouchViewSetList, and
    // later tests lean on those: volume 127, font 0, kind 1, color 0, hold time 0, and a style
    // that shows 16 slots per page.
    TouchViewSetList list;
    list.number = number;
    list.name = QStringLiteral("Live");
    for (int i = 0; i < 128; ++i) {
        TouchViewSlot slot;
        slot.index = i;
        slot.name = QStringLiteral("S%1").arg(i);
        slot.number = i;
        list.slotList.push_back(slot);
    }
    list.eqBands.assign(9, 0);
    return list;
}

// The host is declared before the screen, so it is destroyed after the screen that holds a pointer
// to it. It gets its editable flag before setEdits() hands it over, so the screen starts out
// either writable or read-only.
struct ScreenRig {
    ScreenRecordingHost host;
    SetListScreen screen;
    explicit ScreenRig(int selected = 0, bool editable = true, TouchViewSetList list = screenNamedList()) : screen(list, selected) {
        host.editable = editable;
        screen.setEdits(&host, &host);
    }
};

// Both ends are included, and the index goes straight into the vector with no check, so first and
// last must lie within 0 to 127.
QStringList screenSlotNames(const SetListScreen& screen, int first, int last) {
    QStringList out;
    for (int i = first; i <= last; ++i) out.append(screen.list().slotList[static_cast<std::size_t>(i)].name);
    return out;
}

// ---- static helpers and value texts ----

TEST(SetListScreen, HoldTimeTextTable) {
    // Zero and below mean the global time. Values 1 to 11 give one second less than the value, so
    // 11 is 10 sec. From 12 on the steps grow: 12 is 12 sec., 13 is 15, 14 is 20 and 22 is 60, so
    // the seconds need a table or a second rule there.
    const std::pair<int, const char*> table[] = {{-3, "Global"}, {0, "Global"},  {1, "0 sec."},  {2, "1 sec."},   {11, "10 sec."},
                                                 {12, "12 sec."}, {13, "15 sec."}, {14, "20 sec."}, {22, "60 sec."}};
    for (const auto& row : table) EXPECT_EQ(SetListScreen::holdTimeText(row.first), QString::fromUtf8(row.second)) << row.first;
}

TEST(SetListScreen, TransposeAndEqTextTable) {
    // Zero carries a plus sign, and single digits are not padded.
    const std::pair<int, const char*> transpose[] = {{-12, "-12"}, {-1, "-1"}, {0, "+0"}, {7, "+7"}, {12, "+12"}};
    for (const auto& row : transpose) EXPECT_EQ(SetListScreen::transposeText(row.first), QString::fromUtf8(row.second)) << row.first;
    // The stored value counts half steps, so 7 reads 3.5 and 36 reads 18.0, with two digits before
    // the point. The row for -1 guards the sign: its whole part is 0, which has no minus of its
    // own, yet the text must be -00.5.
    const std::pair<int, const char*> eq[] = {{-36, "-18.0"}, {-1, "-00.5"}, {0, "+00.0"}, {7, "+03.5"}, {20, "+10.0"}, {36, "+18.0"}};
    for (const auto& row : eq) EXPECT_EQ(SetListScreen::eqText(row.first), QString::fromUtf8(row.second)) << row.first;
}

TEST(SetListScreen, SizesLabelsAndHeadings) {
    EXPECT_EQ(SetListScreen::sizeOf(0), 16);
    EXPECT_EQ(SetListScreen::sizeOf(1), 8);
    EXPECT_EQ(SetListScreen::sizeOf(2), 4);
    // A style outside 0 to 2 falls back to the 16-slot page.
    EXPECT_EQ(SetListScreen::sizeOf(9), 16);
    EXPECT_EQ(SetListScreen::rangeLabel(0, 16), QStringLiteral("0-15"));
    // The second argument is a count, so the last number is first + count - 1: 124 + 4 - 1 = 127.
    EXPECT_EQ(SetListScreen::rangeLabel(124, 4), QStringLiteral("124-127"));

    TouchViewSlot slot;
    slot.index = 3;
    slot.reference = QStringLiteral("PRG I-A 000");
    slot.soundName = QStringLiteral("Piano");
    // With no name the part before the slash goes away together with the slash. Below, an empty
    // reference likewise leaves no double space before the sound name.
    EXPECT_EQ(SetListScreen::headingOf(slot), QStringLiteral("3 PRG I-A 000 Piano"));
    slot.name = QStringLiteral("Intro");
    EXPECT_EQ(SetListScreen::headingOf(slot), QStringLiteral("3 Intro / PRG I-A 000 Piano"));
    slot.reference.clear();
    EXPECT_EQ(SetListScreen::headingOf(slot), QStringLiteral("3 Intro / Piano"));
}

TEST(SetListScreen, CleanCommentKeepsTheKeyboardsLimit) {
    // The pair \r\n must become one line break, not two, and a lone \r becomes one as well. The
    // two NULs are appended separately because a QString can hold them, and both have to go from
    // the end.
    QString text = QStringLiteral("a\r\nb\rc");
    text.append(QChar(u'\0'));
    text.append(QChar(u'\0'));
    EXPECT_EQ(SetListScreen::cleanComment(text), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(SetListScreen::cleanComment(QString()), QString());
    // 600 characters are cut to 511, while a text of exactly 511 passes whole, which pins the
    // limit from both sides.
    EXPECT_EQ(SetListScreen::cleanComment(QString(600, QLatin1Char('x'))).size(), 511);
    EXPECT_EQ(SetListScreen::cleanComment(QString(511, QLatin1Char('x'))).size(), 511);
}

// A list may arrive with too few or too many entries. After normalise() it has 128 slots and 9
// bands, which lets other code index both without a size check.
TEST(SetListScreen, NormaliseFillsAndClamps) {
    TouchViewSetList list;
    list.number = 200;
    for (int i = 0; i < 3; ++i) {
        TouchViewSlot slot;
        slot.index = 40 + i;  // positions count, not the stored numbers
        // Colors run from 0 to 15, so 22 ends at 15 and -4 at 0.
        slot.color = i == 0 ? 22 : -4;
        slot.comment = QStringLiteral("x\r\ny");
        list.slotList.push_back(slot);
    }
    // Twelve bands go in: 50 and -50 are clamped to 36 and -36, 3 stays, and the three nines at
    // the end are dropped.
    list.eqBands = {50, -50, 3, 1, 1, 1, 1, 1, 1, 9, 9, 9};
    const TouchViewSetList out = SetListScreen::normalise(list);
    EXPECT_EQ(out.number, 127);
    ASSERT_EQ(out.slotList.size(), 128u);
    ASSERT_EQ(out.eqBands.size(), 9u);
    EXPECT_EQ(out.eqBands[0], 36);
    EXPECT_EQ(out.eqBands[1], -36);
    EXPECT_EQ(out.eqBands[2], 3);
    EXPECT_EQ(out.slotList[0].index, 0);
    EXPECT_EQ(out.slotList[0].color, 15);
    EXPECT_EQ(out.slotList[1].color, 0);
    EXPECT_EQ(out.slotList[2].comment, QStringLiteral("x\ny"));
    EXPECT_EQ(out.slotList[100].index, 100);
    // Slots added to fill the list are not initial slots: they have font 2 and an empty name,
    // where initialSlot() gives font 0 and a name such as "Slot 100".
    EXPECT_EQ(out.slotList[100].kind, 1);
    EXPECT_EQ(out.slotList[100].font, 2);
    EXPECT_TRUE(out.slotList[100].name.isEmpty());

    TouchViewSetList few;
    // A short band list keeps what it has and is filled up with zeros, so the 4 stays in front.
    few.eqBands = {4};
    const TouchViewSetList filled = SetListScreen::normalise(few);
    EXPECT_EQ(filled.eqBands, (std::vector<int>{4, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SetListScreen, InitialSlots) {
    // The static form has no screen to ask, so it names bank I-A.
    const TouchViewSlot slot = SetListScreen::initialSlot(121);
    EXPECT_EQ(slot.index, 121);
    EXPECT_EQ(slot.name, QStringLiteral("Slot 121"));
    EXPECT_EQ(slot.kind, 1);
    EXPECT_EQ(slot.reference, QStringLiteral("PRG I-A 000"));
    EXPECT_EQ(slot.font, 0);
    EXPECT_EQ(slot.volume, 127);
    EXPECT_EQ(slot.bankLabel, QStringLiteral("I-A"));

    ScreenRig rig;
    // The member form takes its bank from the screen, and the label goes into both the reference
    // and bankLabel. The two must agree, or the slot would show one bank and name another.
    rig.screen.setInitialBank(QStringLiteral("U-B"));
    const TouchViewSlot other = rig.screen.initial(4);
    EXPECT_EQ(other.reference, QStringLiteral("PRG U-B 000"));
    EXPECT_EQ(other.bankLabel, QStringLiteral("U-B"));
    EXPECT_EQ(other.name, QStringLiteral("Slot 4"));
}

// ---- page state ----

TEST(SetListScreen, GroupsAndPaging) {
    // Slot 300 is clamped to 127. With 16 slots per page that is page 127 / 16 = 7, which starts
    // at 7 * 16 = 112.
    ScreenRig rig(300);
    EXPECT_EQ(rig.screen.selected(), 127);
    EXPECT_EQ(rig.screen.firstShown(), 112);
    // Paging wraps from the last group to the first and leaves the selection where it was, so the
    // selected slot can be off the page.
    rig.screen.nextGroup();
    EXPECT_EQ(rig.screen.firstShown(), 0);
    EXPECT_EQ(rig.screen.selected(), 127);
    // The labels wrap in the same way as the buttons: before 0-15 comes 112-127.
    EXPECT_EQ(rig.screen.previousLabel(), QStringLiteral("112-127"));
    EXPECT_EQ(rig.screen.nextLabel(), QStringLiteral("16-31"));
    rig.screen.previousGroup();
    EXPECT_EQ(rig.screen.firstShown(), 112);

    // Unlike paging, selecting brings the slot's page into view: 37 / 16 = 2, so the page starts
    // at 32.
    rig.screen.selectSlot(37);
    EXPECT_EQ(rig.screen.firstShown(), 32);
    ASSERT_EQ(rig.screen.shownSlots().size(), 16u);
    EXPECT_EQ(rig.screen.shownSlots().front().index, 32);
    // The page moves on to 48 and showSelectedGroup() brings it back to the one that holds slot
    // 37.
    rig.screen.nextGroup();
    rig.screen.showSelectedGroup();
    EXPECT_EQ(rig.screen.firstShown(), 32);

    // A new page size recomputes the page from the selection, not from the old first slot: with 4
    // per page, 37 / 4 = 9 and 9 * 4 = 36.
    rig.screen.setStyle(2);
    EXPECT_EQ(rig.screen.firstShown(), 36);
    EXPECT_EQ(rig.screen.list().style, 2);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSlotStyle(2)")});
    // Setting the style that is already in place must not reach the host a second time.
    rig.screen.setStyle(2);
    EXPECT_EQ(rig.host.calls.size(), 1);

    // The argument is a position on the page. With four slots shown, 4 is past the end and is
    // ignored; position 3 gives 36 + 3 = 39.
    rig.screen.selectShown(4);
    EXPECT_EQ(rig.screen.selected(), 37);
    rig.screen.selectShown(3);
    EXPECT_EQ(rig.screen.selected(), 39);
}

TEST(SetListScreen, SelectingTellsOnceAndShowingTellsNobody) {
    ScreenRig rig(3);
    QSignalSpy changed(&rig.screen, &SetListScreen::changed);
    QSignalSpy selected(&rig.screen, &SetListScreen::slotSelected);
    // The scroll position serves as a marker: it must survive choosing the same slot again and go
    // back to 0 when the selection really moves.
    rig.screen.scrollComment(2, 5);
    EXPECT_EQ(rig.screen.commentScroll(), 2);
    rig.screen.selectSlot(3);
    EXPECT_EQ(rig.screen.commentScroll(), 2);
    EXPECT_EQ(selected.count(), 0);
    // -8 is clamped to 0, and slotSelected carries the clamped number, not the one passed in.
    rig.screen.selectSlot(-8);
    EXPECT_EQ(rig.screen.selected(), 0);
    EXPECT_EQ(rig.screen.commentScroll(), 0);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 0);
    // The three calls made since the spy was set up give three changed signals in total, while
    // slotSelected came just once.
    EXPECT_EQ(changed.count(), 3);

    // showSlot() moves the selection and the page but sends no slotSelected. A caller that is
    // itself following a selection can use it without starting a loop of signals.
    rig.screen.showSlot(20);
    EXPECT_EQ(rig.screen.selected(), 20);
    EXPECT_EQ(rig.screen.firstShown(), 16);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(changed.count(), 4);
    rig.screen.showSlot(20);
    EXPECT_EQ(changed.count(), 4);
    // Positions 16 and -1 lie outside the 16 shown slots, so the selection stays at 20.
    rig.screen.selectShown(16);
    rig.screen.selectShown(-1);
    EXPECT_EQ(rig.screen.selected(), 20);
}

TEST(SetListScreen, CommentPadAndScroll) {
    ScreenRig rig;
    QSignalSpy changed(&rig.screen, &SetListScreen::changed);
    // Closing a pad that is not open changes nothing and so sends no signal.
    rig.screen.closeCommentPad();
    EXPECT_EQ(changed.count(), 0);
    // Opening the pad has to end a drag in progress, otherwise the drag would go on beneath it.
    rig.screen.setDragging(true);
    rig.screen.openCommentPad();
    EXPECT_TRUE(rig.screen.commentPadOpen());
    EXPECT_FALSE(rig.screen.dragging());
    // The second argument is the highest scroll position, so 9 stops at 4.
    rig.screen.scrollComment(9, 4);
    EXPECT_EQ(rig.screen.commentScroll(), 4);
    rig.screen.scrollComment(1, 4);
    EXPECT_EQ(changed.count(), 2);
    // A maximum below zero counts as zero, which covers a comment that has nothing to scroll.
    rig.screen.scrollComment(-3, -1);
    EXPECT_EQ(rig.screen.commentScroll(), 0);
    rig.screen.scrollComment(2, 4);
    // Changing the page closes the pad too, so it can't stay open over a page it was not opened
    // on.
    rig.screen.showPage(ScreenPage::Edit);
    EXPECT_FALSE(rig.screen.commentPadOpen());
    EXPECT_EQ(rig.screen.page(), ScreenPage::Edit);
}

TEST(SetListScreen, UpdateKeepsThePageOfTheSameList) {
    ScreenRig rig(37);
    rig.screen.nextGroup();  // page 48-63, selection 37 off the page
    // The number is still 5, so this counts as fresh data for the same list: the page at 48 stays,
    // even though the selection is not on it.
    rig.screen.update(screenNamedList());
    EXPECT_EQ(rig.screen.selected(), 37);
    EXPECT_EQ(rig.screen.firstShown(), 48);

    TouchViewSetList styled = screenNamedList();
    // A changed style also changes the page size, so the old page start can't be kept. With 8 per
    // page, 37 / 8 = 4 and the page starts at 32.
    styled.style = 1;
    rig.screen.update(styled);
    EXPECT_EQ(rig.screen.firstShown(), 32);

    rig.screen.scrollComment(3, 9);
    // Another number means another list, so selection, page and comment scroll start again at 0.
    // The list is also the wrong size on purpose, 3 slots and 12 bands, to show that update()
    // normalises its input.
    TouchViewSetList other = screenNamedList(9);
    other.slotList.resize(3);
    other.eqBands.assign(12, 1);
    rig.screen.update(other);
    EXPECT_EQ(rig.screen.selected(), 0);
    EXPECT_EQ(rig.screen.commentScroll(), 0);
    EXPECT_EQ(rig.screen.firstShown(), 0);
    EXPECT_EQ(rig.screen.list().slotList.size(), 128u);
    EXPECT_EQ(rig.screen.list().eqBands.size(), 9u);

    TouchViewSetList far = screenNamedList(200);
    rig.screen.update(far);
    EXPECT_EQ(rig.screen.list().number, 127);
}

// ---- range and clipboard ----

TEST(SetListScreen, RangeToolPicksOneRange) {
    ScreenRig rig(10);
    // With no range picked, both ends are the selected slot, so range() can be used by copy and
    // cut without a special case.
    EXPECT_EQ(rig.screen.range(), std::make_pair(10, 10));
    // The tool puts the anchor on the selected slot. The next selection supplies the other end and
    // switches the tool off.
    rig.screen.toggleRangeTool();
    EXPECT_TRUE(rig.screen.rangeTool());
    EXPECT_EQ(rig.screen.rangeAnchor(), 10);
    rig.screen.selectSlot(4);
    EXPECT_FALSE(rig.screen.rangeTool());
    // The anchor was 10 and the second pick 4, yet the range comes back with the lower slot first.
    EXPECT_EQ(rig.screen.range(), std::make_pair(4, 10));
    // A plain selection after that drops the range, so a later cut can't hit slots picked for an
    // earlier step.
    rig.screen.selectSlot(60);
    EXPECT_EQ(rig.screen.range(), std::make_pair(60, 60));

    // Switching the tool on and off again with no pick in between leaves no range: both ends
    // return to -1.
    rig.screen.toggleRangeTool();
    rig.screen.toggleRangeTool();
    EXPECT_EQ(rig.screen.rangeAnchor(), -1);
    EXPECT_EQ(rig.screen.rangeEnd(), -1);
}

TEST(SetListScreen, ClipboardTexts) {
    ScreenRig rig(4);
    EXPECT_EQ(rig.screen.clipboardText(), QStringLiteral("(no data)"));
    rig.screen.copy();
    // One slot shows its number and name; several show the count and both ends, here 6 - 4 + 1 =
    // 3.
    EXPECT_EQ(rig.screen.clipboardText(), QStringLiteral("4: S4"));
    rig.screen.toggleRangeTool();
    rig.screen.selectSlot(6);
    rig.screen.copy();
    EXPECT_EQ(rig.screen.clipboardText(), QStringLiteral("3 Slots: 4-6"));
    // Copying fills the screen's own clipboard and changes no slot, so the host hears nothing.
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

TEST(SetListScreen, CutMovesTheRestUpAndFillsInitialSlots) {
    ScreenRig rig(10);
    rig.screen.toggleRangeTool();
    rig.screen.selectSlot(4);
    rig.screen.cut();
    // The whole cut is one host call that begins at the lowest slot touched, not a call for every
    // moved slot.
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSlots(4, 128)")});
    EXPECT_EQ(rig.screen.clipboardText(), QStringLiteral("7 Slots: 4-10"));
    // Seven slots go, so S11 moves from 11 to 4, and S127 from 127 to 120. The seven places left
    // open, 121 to 127, get initial slots named after their positions.
    EXPECT_EQ(screenSlotNames(rig.screen, 3, 5), (QStringList{QStringLiteral("S3"), QStringLiteral("S11"), QStringLiteral("S12")}));
    EXPECT_EQ(rig.screen.list().slotList[120].name, QStringLiteral("S127"));
    EXPECT_EQ(rig.screen.list().slotList[121].name, QStringLiteral("Slot 121"));
    EXPECT_EQ(rig.screen.list().slotList[127].name, QStringLiteral("Slot 127"));
    // Moved slots must take the number of their new place. A stale index would let a slot's
    // heading and its position disagree.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(rig.screen.list().slotList[static_cast<std::size_t>(i)].index, i);
    // The cut range collapses to its first slot, so a second cut takes one slot and not seven
    // again.
    EXPECT_EQ(rig.screen.range(), std::make_pair(4, 4));
}

TEST(SetListScreen, PasteStopsAtTheLastSlot) {
    ScreenRig rig(0);
    rig.screen.toggleRangeTool();
    rig.screen.selectSlot(2);
    rig.screen.copy();
    // Three slots are on the clipboard but only 126 and 127 are left, so S0 and S1 are written and
    // S2 is dropped. The list neither grows nor wraps to the front.
    rig.screen.selectSlot(126);
    rig.screen.paste();
    EXPECT_EQ(screenSlotNames(rig.screen, 125, 127), (QStringList{QStringLiteral("S125"), QStringLiteral("S0"), QStringLiteral("S1")}));
    // The pasted copy of S0 takes the number of its target, not the 0 it was copied with.
    EXPECT_EQ(rig.screen.list().slotList[126].index, 126);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSlots(126, 128)")});
}

TEST(SetListScreen, InsertPushesTheLastSlotsOut) {
    ScreenRig rig(5);
    rig.screen.toggleRangeTool();
    rig.screen.selectSlot(6);
    rig.screen.copy();
    rig.screen.selectSlot(0);
    // Two slots go in at 0, so the old ones move two places down. S125 lands on 127, S126 and S127
    // fall off the end, and the size stays 128.
    rig.screen.insert();
    EXPECT_EQ(screenSlotNames(rig.screen, 0, 3),
              (QStringList{QStringLiteral("S5"), QStringLiteral("S6"), QStringLiteral("S0"), QStringLiteral("S1")}));
    EXPECT_EQ(rig.screen.list().slotList[127].name, QStringLiteral("S125"));
    EXPECT_EQ(rig.screen.list().slotList.size(), 128u);
}

TEST(SetListScreen, EmptyClipboardPastesNothing) {
    ScreenRig rig;
    QSignalSpy changed(&rig.screen, &SetListScreen::changed);
    rig.screen.paste();
    rig.screen.insert();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

// ---- parameter steps ----

struct ScreenAdjustRow {
    // One step of one field: the value before, the step, the value after and the exact call the
    // host should record.
    EditField field;
    int start;
    int delta;
    int expected;
    const char* call;  // nullptr: no call
};

int screenFieldValue(const SetListScreen& screen, EditField field) {
    const TouchViewSlot& slot = screen.selectedSlot();
    switch (field) {
    case EditField::Volume:
        return slot.volume;
    case EditField::HoldTime:
        return slot.holdTime;
    case EditField::Transpose:
        return slot.transpose;
    case EditField::KeyboardTrack:
        return slot.keyboardTrack;
    case EditField::Dynamics:
        return slot.dynamics;
    case EditField::EqTrim:
        return screen.list().eqTrim;
    case EditField::EqBand:
        // This reads the band the screen has focused, so it follows the index passed to focus().
        return screen.list().eqBands[static_cast<std::size_t>(screen.eqBand())];
    default:
        return 0;
    }
}

TEST(SetListScreen, AdjustClampsAndCallsTheHostFirst) {
    // The rows reach both sides of several ranges: transpose -12 to 12, hold time 0 to 22, volume
    // 0 to 127, trim 0 to 99, bands -36 to 36. A step that is clamped back to the old value, such
    // as trim 99 + 1, still calls the host; a step of 0 or a step with no field in focus does not.
    // The middle number of setDynamics is the on/off switch, here off.
    const ScreenAdjustRow table[] = {
        {EditField::Transpose, 10, 5, 12, "setTranspose(3,12)"},
        {EditField::Transpose, -11, -4, -12, "setTranspose(3,-12)"},
        {EditField::HoldTime, 0, -1, 0, "setHoldTime(3,0)"},
        {EditField::HoldTime, 20, 7, 22, "setHoldTime(3,22)"},
        {EditField::Volume, 120, 20, 127, "setVolume(3,127)"},
        {EditField::Volume, 3, -5, 0, "setVolume(3,0)"},
        {EditField::Dynamics, 64, 1, 65, "setDynamics(3,0,65)"},
        {EditField::EqTrim, 99, 1, 99, "setEqTrim(99)"},
        {EditField::EqTrim, 50, -60, 0, "setEqTrim(0)"},
        {EditField::EqBand, 35, 3, 36, "setEq(4,36)"},
        {EditField::EqBand, 0, -40, -36, "setEq(4,-36)"},
        {EditField::Volume, 64, 0, 64, nullptr},
        {EditField::None, 0, 1, 0, nullptr},
    };
    for (const ScreenAdjustRow& row : table) {
        TouchViewSetList list = screenNamedList();
        TouchViewSlot& slot = list.slotList[3];
        // The same start value goes into several fields at once, so the row's field alone decides
        // which range and which host call apply.
        slot.transpose = slot.holdTime = slot.volume = slot.dynamics = row.start;
        list.eqTrim = row.start;
        list.eqBands[4] = row.start;
        ScreenRig rig(3, true, list);
        rig.screen.focus(row.field, 4);
        // The spy starts after focus(), so the count covers what adjust() sends and nothing from
        // the setup.
        QSignalSpy changed(&rig.screen, &SetListScreen::changed);
        rig.screen.adjust(row.delta);
        const QStringList calls = row.call ? QStringList{QString::fromLatin1(row.call)} : QStringList{};
        EXPECT_EQ(rig.host.calls, calls) << row.call;
        // With no field in focus there is no value to read back, so that row checks just the
        // missing call and signal.
        if (row.field != EditField::None) {
            EXPECT_EQ(screenFieldValue(rig.screen, row.field), row.expected) << row.call;
        }
        EXPECT_EQ(changed.count(), row.call ? 1 : 0) << row.call;
    }
}

// The field can be focused on a slot of kind 1, but its steps go nowhere. On a slot of kind 2 the
// step works and is clamped: 14 + 5 = 19 ends at 15.
TEST(SetListScreen, KeyboardTrackStepsOnlyForSongs) {
    ScreenRig rig(2);
    rig.screen.focus(EditField::KeyboardTrack);
    rig.screen.adjust(1);
    EXPECT_TRUE(rig.host.calls.isEmpty());

    TouchViewSetList list = screenNamedList();
    list.slotList[2].kind = 2;
    list.slotList[2].keyboardTrack = 14;
    ScreenRig song(2, true, list);
    song.screen.focus(EditField::KeyboardTrack);
    song.screen.adjust(5);
    EXPECT_EQ(song.host.calls, QStringList{QStringLiteral("setKeyboardTrack(2,15)")});
    EXPECT_EQ(song.screen.selectedSlot().keyboardTrack, 15);
}

TEST(SetListScreen, SwitchesFlipAndTellTheNewValue) {
    ScreenRig rig(7);
    rig.screen.toggleDynamics();
    rig.screen.toggleEqBypass();
    rig.screen.toggleControlFrom();
    // The dynamics switch and its amount travel in one call, so flipping the switch sends the
    // current amount, 0, along with it.
    EXPECT_EQ(rig.host.calls, (QStringList{QStringLiteral("setDynamics(7,1,0)"), QStringLiteral("setEqBypass(1)"),
                                           QStringLiteral("setControlFromSlot(0)")}));
    EXPECT_TRUE(rig.screen.selectedSlot().dynamicsOn);
    EXPECT_TRUE(rig.screen.list().eqBypassed);
    EXPECT_FALSE(rig.screen.list().controlFromSlot);  // on by default, so the switch turns it off
}

TEST(SetListScreen, FontAndCommentShowAtOnceUntilTheHostAnswers) {
    ScreenRig rig(1);
    rig.screen.setFont(0);  // already S
    EXPECT_TRUE(rig.host.calls.isEmpty());
    rig.screen.setFont(3);
    // The comment is cleaned before it is stored and sent, so the host and the screen hold the
    // same text with \n line breaks.
    rig.screen.setComment(QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(rig.host.calls, (QStringList{QStringLiteral("setCommentFont(1,1,3)"), QStringLiteral("setComment(1,one\ntwo)")}));
    EXPECT_EQ(rig.screen.selectedSlot().font, 3);
    EXPECT_EQ(rig.screen.selectedSlot().comment, QStringLiteral("one\ntwo"));

    // The host declined: its next snapshot takes the local change back.
    rig.screen.update(screenNamedList());
    EXPECT_EQ(rig.screen.selectedSlot().font, 0);
    EXPECT_TRUE(rig.screen.selectedSlot().comment.isEmpty());
}

TEST(SetListScreen, FocusAndDialogFieldRelease) {
    ScreenRig rig;
    // There are nine bands, so index 12 is clamped to 8 and can be used to read the band list.
    rig.screen.focus(EditField::EqBand, 12);
    EXPECT_EQ(rig.screen.eqBand(), 8);
    rig.screen.openGraphicEq();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::GraphicEq);
    EXPECT_EQ(rig.screen.focusedField(), EditField::EqBand);
    // The band belongs to the dialog, so closing it must release the field; otherwise a later step
    // would change a band that is no longer on view.
    rig.screen.cancelDialog();
    EXPECT_EQ(rig.screen.focusedField(), EditField::None);

    rig.screen.showPage(ScreenPage::ControlSurface);
    // The trim field belongs to the page beneath, so a dialog that has nothing to do with it opens
    // and closes without taking the focus.
    rig.screen.focus(EditField::EqTrim);
    rig.screen.openPageSelect();
    rig.screen.cancelDialog();
    EXPECT_EQ(rig.screen.focusedField(), EditField::EqTrim);
}

// ---- dialogs ----

TEST(SetListScreen, WriteDialogThroughTheSetListSelectAndBack) {
    ScreenRig rig;
    QSignalSpy chosen(&rig.screen, &SetListScreen::setListChosen);
    QSignalSpy written(&rig.screen, &SetListScreen::writeRequested);
    rig.screen.openPageMenu();
    rig.screen.menuCommand(0);
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::WriteSetList);
    // The dialog starts from the list on screen: its own number as target and its own name.
    EXPECT_EQ(rig.screen.writeTarget(), 5);
    EXPECT_EQ(rig.screen.writeName(), QStringLiteral("Live"));

    // With four rows per page, list 5 is on page 5 / 4 = 1, so the select opens with the present
    // choice in view.
    rig.screen.setListPageSize(4);
    rig.screen.openSetListSelect();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::SetListSelect);
    EXPECT_EQ(rig.screen.listChoice(), 5);
    EXPECT_EQ(rig.screen.listPage(), 1);
    rig.screen.setListChoice(40);
    // Cancelling goes back one level, not out of both dialogs, and the choice of 40 is dropped.
    rig.screen.cancelDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::WriteSetList);
    EXPECT_EQ(rig.screen.writeTarget(), 5);

    rig.screen.openSetListSelect();
    rig.screen.setListChoice(40);
    // Opened from the write dialog, the select sets the write target instead of switching lists,
    // hence no setListChosen. The return dialog is cleared once used, so the next confirm really
    // closes the write dialog.
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::WriteSetList);
    EXPECT_EQ(rig.screen.returnDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.screen.writeTarget(), 40);
    EXPECT_EQ(chosen.count(), 0);

    // Inside the write dialog this target edits the name to write, not the name of the open list.
    // That is why list().name stays "Live" and the host records no call.
    rig.screen.openTextEdit(TextTarget::SetListName);
    EXPECT_EQ(rig.screen.text(), QStringLiteral("Live"));
    rig.screen.end();
    rig.screen.type(QChar(u'2'));
    // The blank at the end is typed to show that it is trimmed on confirm: "Live2 " becomes
    // "Live2".
    rig.screen.type(QChar(u' '));
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::WriteSetList);
    EXPECT_EQ(rig.screen.writeName(), QStringLiteral("Live2"));
    EXPECT_EQ(rig.screen.list().name, QStringLiteral("Live"));
    EXPECT_TRUE(rig.host.calls.isEmpty());

    rig.screen.focus(EditField::WriteTarget);
    // 40 + 200 is clamped to 127, the last list number.
    rig.screen.adjust(200);
    EXPECT_EQ(rig.screen.writeTarget(), 127);
    // Writing is handed on as a signal with target and name. The dialog closes and its field is
    // released in the same step.
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.screen.focusedField(), EditField::None);
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).toInt(), 127);
    EXPECT_EQ(written.at(0).at(1).toString(), QStringLiteral("Live2"));
}

TEST(SetListScreen, SetListSelectChoosesOnlyAnotherList) {
    ScreenRig rig;
    QSignalSpy chosen(&rig.screen, &SetListScreen::setListChosen);
    rig.screen.openSetListSelect();
    // Confirming the list that is already open, number 5, just closes the dialog and does not ask
    // for a reload.
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(chosen.count(), 0);
    rig.screen.openSetListSelect();
    rig.screen.setListChoice(9);
    rig.screen.confirmDialog();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 9);
}

TEST(SetListScreen, MenuRows) {
    ScreenRig rig;
    rig.screen.openPageMenu();
    // Row 5 switches the slot style and closes the menu at once; no dialog follows.
    rig.screen.menuCommand(5);
    EXPECT_TRUE(rig.screen.legacySlotStyle());
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    rig.screen.openPageMenu();
    // Row 3 also leaves no dialog open.
    rig.screen.menuCommand(3);
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    rig.screen.openPageMenu();
    // Row 2 replaces the whole list, so it goes through a confirm dialog first. Up to that point
    // no slot changes.
    rig.screen.menuCommand(2);
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::InitializeSetList);
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSlots(0, 128)")});
    EXPECT_EQ(screenSlotNames(rig.screen, 0, 1), (QStringList{QStringLiteral("Slot 0"), QStringLiteral("Slot 1")}));
}

TEST(SetListScreen, SlotColorAndFontApplyToTheirRange) {
    ScreenRig rig(8);
    rig.screen.toggleRangeTool();
    rig.screen.selectSlot(6);
    // The dialog takes the picked range 6 to 8 as its scope. scopeSet() tells such a range apart
    // from the plain selected slot, which is checked further down.
    rig.screen.openSlotColor();
    EXPECT_EQ(rig.screen.scopeFrom(), 6);
    EXPECT_EQ(rig.screen.scopeTo(), 8);
    EXPECT_TRUE(rig.screen.scopeSet());
    // 40 is clamped to 15, the highest color.
    rig.screen.chooseColor(40);
    EXPECT_EQ(rig.screen.dialogColor(), 15);
    // The scope can still be stepped inside the dialog: its end goes from 8 to 9, so slot 9 is
    // colored and slot 10 keeps color 0.
    rig.screen.focus(EditField::ScopeTo);
    rig.screen.adjust(1);
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setColor(6,9,15)")});
    EXPECT_EQ(rig.screen.list().slotList[9].color, 15);
    EXPECT_EQ(rig.screen.list().slotList[10].color, 0);
    EXPECT_EQ(rig.screen.focusedField(), EditField::None);

    rig.screen.selectSlot(20);
    // With no range picked the scope is the selected slot, so the host gets 20 as both first and
    // last.
    rig.screen.openCommentFont();
    EXPECT_FALSE(rig.screen.scopeSet());
    rig.screen.setDialogFont(4);
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.host.calls.last(), QStringLiteral("setCommentFont(20,20,4)"));
    EXPECT_EQ(rig.screen.list().slotList[20].font, 4);
}

TEST(SetListScreen, SoundAndCategorySelects) {
    ScreenRig rig(3);
    ScreenFixedCatalogue catalogue;
    // There is no catalogue yet. The dialog must still open, at bank position 0 and with the
    // slot's own number as the choice.
    rig.screen.openSoundSelect();
    EXPECT_EQ(rig.screen.bankIndex(), 0);
    EXPECT_EQ(rig.screen.listChoice(), 3);
    rig.screen.cancelDialog();

    // The bank numbers are 100 to 119, so a bank's number and its position in the list can't be
    // mixed up unnoticed: bank 116 is at position 16.
    for (int i = 0; i < 20; ++i) catalogue.bankList.push_back(TouchViewBank{SlotKind::Program, 100 + i, QString(), {}});
    TouchViewSetList list = screenNamedList();
    list.slotList[3].bank = 116;
    rig.screen.update(list);
    rig.screen.setCatalogue(&catalogue);
    rig.screen.setListPageSize(2);
    rig.screen.openSoundSelect();
    EXPECT_EQ(rig.screen.soundKind(), 1);
    EXPECT_EQ(rig.screen.bankIndex(), 16);
    // moreBanks() follows the position of the slot's bank, not just the number of banks: the same
    // 20 banks give true at position 16 and false at 0 further down.
    EXPECT_TRUE(rig.screen.moreBanks());
    // The choice is the slot's number 3, and with two rows per page that is page 3 / 2 = 1.
    EXPECT_EQ(rig.screen.listPage(), 1);
    // Position 2 is turned back into bank number 102 for the call, whose values are slot, kind,
    // bank and number.
    rig.screen.setBankIndex(2);
    rig.screen.setListChoice(77);
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSound(3, 1, 102, 77)")});
    EXPECT_EQ(rig.screen.selectedSlot().bank, 102);
    EXPECT_EQ(rig.screen.selectedSlot().number, 77);

    // A bank the catalogue doesn't list opens the dialog at position 0, but the slot keeps its 999
    // until a sound is confirmed.
    list.slotList[3].bank = 999;
    rig.screen.update(list);
    rig.screen.openSoundSelect();
    EXPECT_EQ(rig.screen.bankIndex(), 0);
    EXPECT_FALSE(rig.screen.moreBanks());
    rig.screen.cancelDialog();

    rig.host.calls.clear();
    rig.screen.openCategorySelect();
    // With no matching sound there is no choice, shown as -1. Confirming then closes the dialog
    // and must leave the slot alone.
    EXPECT_EQ(rig.screen.listChoice(), -1);
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.screen.selectedSlot().bank, 999);

    catalogue.soundList.push_back(TouchViewSound{SlotKind::Combination, 7, 12, QString(), QStringLiteral("Pad")});
    rig.screen.openCategorySelect();
    rig.screen.chooseCategory(QStringLiteral("Pads"));
    EXPECT_EQ(rig.screen.category(), QStringLiteral("Pads"));
    // In this dialog the choice is a position in the found sounds, so 0 leads to bank 7 and number
    // 12 of that entry and not to sound number 0.
    rig.screen.setListChoice(0);
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSound(3, 1, 7, 12)")});
    EXPECT_EQ(rig.screen.selectedSlot().bank, 7);
    EXPECT_EQ(rig.screen.selectedSlot().number, 12);
}

TEST(SetListScreen, TypeMenuClampsTheBank) {
    TouchViewSetList list = screenNamedList();
    list.slotList[0].bank = 25;
    ScreenRig rig(0, true, list);
    rig.screen.openTypeMenu();
    rig.screen.chooseType(1);  // the same kind: nothing to send
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    // Kinds differ in how many banks they have. Bank 25 doesn't exist for kind 0 and is clamped to
    // 13; kind 2 then takes it down to 0.
    rig.screen.chooseType(0);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSound(0, 0, 13, 0)")});
    EXPECT_EQ(rig.screen.selectedSlot().kind, 0);
    EXPECT_EQ(rig.screen.selectedSlot().bank, 13);
    rig.screen.chooseType(2);
    EXPECT_EQ(rig.screen.selectedSlot().bank, 0);
}

TEST(SetListScreen, ListPagesClamp) {
    ScreenRig rig;
    // The second argument is the number of pages, so page 9 of 4 ends at 3. With no pages at all
    // the result is 0, not -1.
    rig.screen.showListPage(9, 4);
    EXPECT_EQ(rig.screen.listPage(), 3);
    rig.screen.stepListPage(-10, 4);
    EXPECT_EQ(rig.screen.listPage(), 0);
    rig.screen.showListPage(2, 0);
    EXPECT_EQ(rig.screen.listPage(), 0);
}

// ---- text entry ----

TEST(SetListScreen, SlotNameHoldsTwentyFourCharacters) {
    ScreenRig rig;
    rig.screen.openTextEdit(TextTarget::SlotName);
    rig.screen.clearText();
    // 25 keys are typed and the last one is dropped, since the name is full at 24.
    for (int i = 0; i < 25; ++i) rig.screen.type(QChar(u'a'));
    EXPECT_EQ(rig.screen.text(), QString(24, QLatin1Char('a')));
    EXPECT_EQ(rig.screen.textLimit(), 24);

    rig.screen.clearText();
    rig.screen.type(QChar(u'x'));
    // The anchor is set behind the x and the cursor moves back over it, so the selection runs
    // backwards and must still copy "x". Clearing the text afterwards leaves the clip in place.
    rig.screen.toggleTextSelect();
    rig.screen.moveCursor(-1);
    rig.screen.copyText();
    rig.screen.clearText();
    EXPECT_EQ(rig.screen.clips(), QStringList{QStringLiteral("x")});

    // An insert that is too long is cut to the room left instead of being refused.
    rig.screen.insert(QString(30, QLatin1Char('b')));
    EXPECT_EQ(rig.screen.text(), QString(24, QLatin1Char('b')));
}

TEST(SetListScreen, CommentHolds511Characters) {
    ScreenRig rig;
    rig.screen.openTextEdit(TextTarget::Comment);
    // This is the same limit that cleanComment() keeps, so a text that fits the editor is not
    // shortened when it is confirmed.
    EXPECT_EQ(rig.screen.textLimit(), 511);
    rig.screen.insert(QString(600, QLatin1Char('c')));
    EXPECT_EQ(rig.screen.text().size(), 511);
    rig.screen.type(QChar(u'd'));
    EXPECT_EQ(rig.screen.text().size(), 511);
    rig.screen.confirmText();
    EXPECT_EQ(rig.host.calls.size(), 1);
    EXPECT_EQ(rig.screen.selectedSlot().comment.size(), 511);
}

TEST(SetListScreen, ShiftAndLock) {
    ScreenRig rig;
    rig.screen.openTextEdit(TextTarget::SlotName);
    rig.screen.clearText();
    rig.screen.toggleLock();
    // Shift on top of lock gives the small letter in type(), and it is used up by that one key.
    rig.screen.toggleShift();
    rig.screen.type(QChar(u'a'));
    EXPECT_EQ(rig.screen.text(), QStringLiteral("a"));
    EXPECT_FALSE(rig.screen.shift());
    rig.screen.toggleShift();
    // pressKey() differs from type() here: with lock and shift both on it gives the capital A.
    // With lock alone both give capitals, as B and C show next.
    rig.screen.pressKey(QChar(u'a'));
    EXPECT_EQ(rig.screen.text(), QStringLiteral("aA"));
    rig.screen.pressKey(QChar(u'b'));
    rig.screen.type(QChar(u'c'));
    EXPECT_EQ(rig.screen.text(), QStringLiteral("aABC"));
    EXPECT_TRUE(rig.screen.lock());

    // Lock survives into the next entry; shift does not.
    rig.screen.toggleShift();
    rig.screen.cancelDialog();
    rig.screen.openTextEdit(TextTarget::SlotName);
    EXPECT_TRUE(rig.screen.lock());
    EXPECT_FALSE(rig.screen.shift());
}

TEST(SetListScreen, ShiftedKeysTable) {
    // The two strings are read in pairs by position and must stay equally long: 0 gives -, ( gives
    // < and . gives @. The pairs Z, - and = have no shifted form and come back unchanged.
    const char* const plain = "1234567890()[`;]^,./\\aZ-=q";
    const char* const shifted = "!\"#$%&'*+-<>{~:}=_@?|AZ-=Q";
    for (int i = 0; plain[i]; ++i)
        EXPECT_EQ(SetListScreen::shifted(QLatin1Char(plain[i])), QLatin1Char(shifted[i])) << plain[i];
    // A letter outside ASCII has no row in the table and is simply turned into its capital.
    EXPECT_EQ(SetListScreen::shifted(QChar(0x00e9)), QChar(0x00c9));
}

TEST(SetListScreen, TypingFiltersCharacters) {
    ScreenRig rig;
    rig.screen.openTextEdit(TextTarget::SlotName);
    rig.screen.clearText();
    QSignalSpy changed(&rig.screen, &SetListScreen::changed);
    // A name is one line of plain characters, so a line break, a tab and an accented letter are
    // all dropped, and a dropped key sends no changed signal.
    rig.screen.type(QChar(u'\n'));
    rig.screen.type(QChar(u'\t'));
    rig.screen.type(QChar(0x00e9));
    EXPECT_TRUE(rig.screen.text().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    // insert() does not drop a line break in a name but makes it a space, so the words on either
    // side stay apart.
    rig.screen.insert(QStringLiteral("a\nb"));
    EXPECT_EQ(rig.screen.text(), QStringLiteral("a b"));

    rig.screen.cancelDialog();
    rig.screen.openTextEdit(TextTarget::Comment);
    rig.screen.clearText();
    rig.screen.type(QChar(u'x'));
    // A comment may have several lines, so here the break is kept both when typed and when
    // inserted.
    rig.screen.type(QChar(u'\n'));
    rig.screen.insert(QStringLiteral("y\nz"));
    EXPECT_EQ(rig.screen.text(), QStringLiteral("x\ny\nz"));
}

TEST(SetListScreen, EditingKeys) {
    ScreenRig rig;
    rig.screen.openTextEdit(TextTarget::SlotName);
    EXPECT_EQ(rig.screen.text(), QStringLiteral("S0"));
    EXPECT_EQ(rig.screen.cursor(), 2);
    // The text is now S0abc with the cursor at 5. Two steps back put it at 3, so backspace takes
    // the a.
    rig.screen.insert(QStringLiteral("abc"));
    rig.screen.moveCursor(-2);
    rig.screen.backspace();
    EXPECT_EQ(rig.screen.text(), QStringLiteral("S0bc"));
    EXPECT_EQ(rig.screen.cursor(), 2);
    rig.screen.deleteForward();
    EXPECT_EQ(rig.screen.text(), QStringLiteral("S0c"));
    rig.screen.end();
    // At the end there is nothing ahead of the cursor, so the key removes the character before it,
    // here the c.
    rig.screen.deleteForward();
    EXPECT_EQ(rig.screen.text(), QStringLiteral("S0"));
    rig.screen.setCursor(-4);
    EXPECT_EQ(rig.screen.cursor(), 0);
    // At position 0 backspace does nothing, and the cursor can't leave the range from 0 to the
    // text's length.
    rig.screen.backspace();
    EXPECT_EQ(rig.screen.text(), QStringLiteral("S0"));
    rig.screen.moveCursor(50);
    EXPECT_EQ(rig.screen.cursor(), 2);

    rig.screen.setCursor(0);
    rig.screen.toggleTextSelect();
    rig.screen.moveCursor(2);
    // The pair is start and length, not start and end. Without a selection it is the cursor and 0,
    // as the next check shows.
    EXPECT_EQ(rig.screen.textSelection(), std::make_pair(0, 2));
    rig.screen.toggleTextSelect();
    EXPECT_EQ(rig.screen.textSelection(), std::make_pair(2, 0));
    // An empty selection adds no clip, so the list doesn't fill up with blank entries.
    rig.screen.copyText();
    EXPECT_TRUE(rig.screen.clips().isEmpty());
}

TEST(SetListScreen, ClipsKeepTenNewestFirst) {
    ScreenRig rig;
    rig.screen.openTextEdit(TextTarget::SlotName);
    // Eleven texts, 0 to 10, are copied. The eleventh pushes the oldest, "0", out of the list.
    // Copying also ends the selection, so the next round starts without an anchor.
    for (int i = 0; i < 11; ++i) {
        rig.screen.clearText();
        rig.screen.insert(QString::number(i));
        rig.screen.toggleTextSelect();
        rig.screen.setCursor(0);
        rig.screen.copyText();
        EXPECT_EQ(rig.screen.selectionAnchor(), -1);
    }
    ASSERT_EQ(rig.screen.clips().size(), 10);
    EXPECT_EQ(rig.screen.clips().front(), QStringLiteral("10"));
    EXPECT_EQ(rig.screen.clips().back(), QStringLiteral("1"));

    rig.screen.clearText();
    rig.screen.pasteText();
    EXPECT_EQ(rig.screen.text(), QStringLiteral("10"));

    rig.screen.openClipboardList();
    // Marks are positions in the list 10, 9, 8 and so on: 0 and 2 stand for "10" and "8". Marking
    // 5 twice clears it again, and 40 is past the end and ignored.
    rig.screen.toggleClipRemoval(0);
    rig.screen.toggleClipRemoval(2);
    rig.screen.toggleClipRemoval(5);
    rig.screen.toggleClipRemoval(5);
    rig.screen.toggleClipRemoval(40);
    EXPECT_TRUE(rig.screen.clipMarkedForRemoval(2));
    EXPECT_FALSE(rig.screen.clipMarkedForRemoval(5));
    // Both marks must refer to the list as it was before the removal. If taking out position 0
    // shifted the second mark, "7" would go instead of "8"; the check for "7" in second place
    // catches that.
    rig.screen.removeClips();
    EXPECT_FALSE(rig.screen.clipListOpen());
    ASSERT_EQ(rig.screen.clips().size(), 8);
    EXPECT_EQ(rig.screen.clips().front(), QStringLiteral("9"));
    EXPECT_EQ(rig.screen.clips().at(1), QStringLiteral("7"));

    rig.screen.openClipboardList();
    rig.screen.toggleClipRemoval(1);
    rig.screen.clearText();
    // Pasting from the open list closes it and forgets the mark on that clip, so the mark can't
    // carry over to the next time the list opens.
    rig.screen.pasteClip(1);
    EXPECT_FALSE(rig.screen.clipListOpen());
    EXPECT_TRUE(rig.screen.clipsMarked().empty());
    EXPECT_EQ(rig.screen.text(), QStringLiteral("7"));
}

TEST(SetListScreen, ConfirmTextSendsTheTrimmedName) {
    ScreenRig rig(2);
    rig.screen.openTextEdit(TextTarget::SlotName);
    rig.screen.clearText();
    // Blanks at the end are trimmed before the name is stored and sent.
    rig.screen.insert(QStringLiteral("Lead   "));
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSlotName(2,Lead)")});
    EXPECT_EQ(rig.screen.selectedSlot().name, QStringLiteral("Lead"));

    rig.screen.openTextEdit(TextTarget::SetListName);
    // The insert lands behind "Live", where the cursor starts, so the inner blank stays and the
    // last one goes. Outside the write dialog this target renames the open list itself and tells
    // the host.
    rig.screen.insert(QStringLiteral(" Set "));
    rig.screen.confirmText();
    EXPECT_EQ(rig.host.calls.last(), QStringLiteral("setListName(Live Set)"));
    EXPECT_EQ(rig.screen.list().name, QStringLiteral("Live Set"));
}

// ---- a read-only list ----

TEST(SetListScreen, ReadOnlyListAnswersUnavailable) {
    ScreenRig rig(4, false);
    QSignalSpy unavailable(&rig.screen, &SetListScreen::unavailable);
    bool ran = false;
    // editable() is the gate for an action: it runs the action and returns true, or skips it,
    // returns false and sends the name of the action with the read-only text.
    EXPECT_FALSE(rig.screen.editable(QStringLiteral("Cut"), [&ran] { ran = true; }));
    EXPECT_FALSE(ran);
    // A refused focus leaves no field behind, so a later step has nothing to change. Its message
    // speaks of changing values in general and not of the field.
    EXPECT_FALSE(rig.screen.focusEditable(EditField::Volume));
    EXPECT_EQ(rig.screen.focusedField(), EditField::None);
    ASSERT_EQ(unavailable.count(), 2);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), QStringLiteral("Cut, in this set's file"));
    EXPECT_EQ(unavailable.at(1).at(0).toString(), QStringLiteral("Changing values, in this set's file"));
    EXPECT_EQ(SetListScreen::readOnlyText(QStringLiteral("The font size")), QStringLiteral("The font size, in this set's file"));

    ScreenRig open(4, true);
    QSignalSpy none(&open.screen, &SetListScreen::unavailable);
    EXPECT_TRUE(open.screen.editable(QStringLiteral("Cut"), [&ran] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(open.screen.focusEditable(EditField::EqBand, 3));
    EXPECT_EQ(open.screen.focusedField(), EditField::EqBand);
    EXPECT_EQ(open.screen.eqBand(), 3);
    EXPECT_EQ(none.count(), 0);
}

TEST(SetListScreen, ReadOnlyListDropsEveryEdit) {
    ScreenRig rig(4, false);
    // This is a full copy taken before the edits, so the comparison at the end also catches a
    // change that was made locally without a host call.
    const TouchViewSetList before = rig.screen.list();
    // Copying is allowed on a read-only list. It also fills the clipboard, so paste() and insert()
    // below are refused because of the list and not because there is nothing to paste.
    rig.screen.copy();
    rig.screen.cut();
    rig.screen.paste();
    rig.screen.insert();
    rig.screen.setFont(3);
    rig.screen.setComment(QStringLiteral("x"));
    for (EditField field : {EditField::Volume, EditField::HoldTime, EditField::Transpose, EditField::EqTrim, EditField::EqBand,
                            EditField::Dynamics}) {
        // Plain focus() has no gate, so the refusal has to come from adjust() itself.
        rig.screen.focus(field);
        rig.screen.adjust(1);
    }
    rig.screen.toggleDynamics();
    rig.screen.toggleEqBypass();
    rig.screen.toggleControlFrom();
    rig.screen.chooseType(2);
    // Dialogs still open, and confirming them closes them as usual; just the edit at the end is
    // dropped. The text entry and the initialize dialog below behave the same way.
    rig.screen.openSlotColor();
    rig.screen.chooseColor(3);
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    rig.screen.openTextEdit(TextTarget::SlotName);
    rig.screen.insert(QStringLiteral("new"));
    rig.screen.confirmDialog();
    EXPECT_EQ(rig.screen.activeDialog(), ScreenDialog::None);
    rig.screen.openPageMenu();
    rig.screen.menuCommand(2);
    rig.screen.confirmDialog();
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.screen.list(), before);
    EXPECT_EQ(rig.screen.clipboardText(), QStringLiteral("4: S4"));

    // Slots per page still change the view, but nothing goes to the host.
    rig.screen.setStyle(1);
    EXPECT_EQ(rig.screen.list().style, 1);
    EXPECT_EQ(rig.screen.firstShown(), 0);
    EXPECT_TRUE(rig.host.calls.isEmpty());
    // Steps of the dialog's own fields work on every list.
    rig.screen.openSlotColor();
    rig.screen.focus(EditField::ScopeFrom);
    // The scope starts at slot 4, so the step of -9 is clamped to 0. Stepping an end counts as
    // setting a scope, although no range was picked.
    rig.screen.adjust(-9);
    EXPECT_EQ(rig.screen.scopeFrom(), 0);
    EXPECT_TRUE(rig.screen.scopeSet());
}

TEST(SetListScreen, NoHostIsReadOnly) {
    SetListScreen screen(screenNamedList(), 0);
    EXPECT_FALSE(screen.canEdit());
    screen.focus(EditField::Volume);
    // Without a host the step is dropped, so the volume keeps its default of 127.
    screen.adjust(-1);
    EXPECT_EQ(screen.selectedSlot().volume, 127);
    QSignalSpy unavailable(&screen, &SetListScreen::unavailable);
    // The action is empty here and is not run, since the refusal comes first.
    EXPECT_FALSE(screen.editable(QStringLiteral("The Color"), {}));
    ASSERT_EQ(unavailable.count(), 1);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), QStringLiteral("The Color, in this set's file"));

    ScreenRecordingHost host;
    // The second argument of setEdits() can be left out, and a host set after construction makes
    // the screen editable from then on.
    screen.setEdits(&host);
    EXPECT_TRUE(screen.canEdit());
}

}  // namespace
}  // namespace plexa::touchview
