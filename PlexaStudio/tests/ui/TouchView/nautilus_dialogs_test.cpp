// The NAUTILUS dialogs and menus: their layout, what a press on each does (through the control, at
// 1:1 and scaled to fit), value drags from their fields, read-only answers, and the fills they draw.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace plexa::touchview {
namespace nautilus_dialogs_test {

// The screen with its popup drawing opened up, so the popup can be painted on its own.
class DialogsPopupScreen : public NautilusSetListScreen {
public:
    using NautilusSetListScreen::drawPopup;
};
using DialogsRig = TouchRig<DialogsPopupScreen>;

// The top-left corners of the four dialogs when centred on the 800 × 480 screen. For this one, 498
// × 338, that is (800 - 498) / 2 = 151 and (480 - 338) / 2 = 71. They have to agree with what
// centred() gives for each size, because the press and pixel points below are offsets from them.
constexpr QPointF kDialogsSlotColorOrigin{151, 71};
constexpr QPointF kDialogsCommentFontOrigin{150, 72};
constexpr QPointF kDialogsWriteOrigin{150, 136};
constexpr QPointF kDialogsInitializeOrigin{183, 148};

// Turns an offset inside a dialog into a point on the 800 × 480 screen, so a dialog that moves
// needs only its origin changed.
QPointF dialogsAt(QPointF origin, double dx, double dy) { return origin + QPointF(dx, dy); }
QPointF dialogsCentreOf(const QRectF& rect) { return rect.center(); }
// The middle of page-menu row `row` (30 pixels a row, 2 below the menu's top).
QPointF dialogsMenuRow(int row) { return {660, 37 + 30.0 * row}; }

// Gives the first argument of the latest recorded signal, or an empty string when there was none,
// so that a test comparing the text fails plainly instead of reading from an empty list.
QString dialogsLastUnavailable(const DialogsRig& rig) {
    return rig.unavailable.isEmpty() ? QString() : rig.unavailable.last().at(0).toString();
}

// The popup alone, over magenta, so anything it leaves unpainted shows.
QImage dialogsPopup(DialogsRig& rig) {
    // The format has no alpha channel and the size is the screen's own, so the test points can be
    // used directly as pixel positions.
    QImage image(800, 480, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    rig.control.drawPopup(painter, rig.state);
    return image;
}

// Fills all 128 Set List names, "Stored 0" to "Stored 127", so the select dialog can be tried with
// a catalogue as well as without one.
class DialogsNamedCatalogue : public ScreenFixedCatalogue {
public:
    DialogsNamedCatalogue() {
        for (int k = 0; k < 128; ++k) setListNameList.append(QStringLiteral("Stored %1").arg(k));
    }
};

// Returns the sample list with only slot 0's kind replaced; slot 0 is the one its caller selects.
TouchViewSetList dialogsFirstOfKind(SlotKind kind) {
    TouchViewSetList list = duderuSample();
    list.slotList[0].kind = static_cast<int>(kind);
    return list;
}

TEST(NautilusSetListScreen, DialogCentredRoundsHalvesToEven) {
    // Here x is (800 - 499) / 2 = 150.5 and goes down to 150, while y is (480 - 209) / 2 = 135.5
    // and goes up to 136. Both land on the even neighbour; rounding halves up would put the dialog
    // at 151.
    EXPECT_EQ(NautilusSetListScreen::centred(499, 209), QRectF(150, 136, 499, 209));
    EXPECT_EQ(NautilusSetListScreen::centred(434, 185), QRectF(183, 148, 434, 185));
    EXPECT_EQ(NautilusSetListScreen::centred(498, 338), QRectF(151, 71, 498, 338));
    EXPECT_EQ(NautilusSetListScreen::centred(500, 335), QRectF(150, 72, 500, 335));
    // at() moves a rectangle from dialog coordinates to the screen by adding the origin: 150 + 92
    // = 242 and 136 + 158 = 294. The size is unchanged.
    EXPECT_EQ(NautilusSetListScreen::at(QPointF(150, 136), 92, 158, 136, 32), QRectF(242, 294, 136, 32));
}

TEST(NautilusSetListScreen, MenuAreaAndHitPickRowsWithTheTwoPixelsAboveRowZero) {
    // The height is 30 pixels a row plus 2 above and 2 below: 8 rows give 244 and 2 rows give 64.
    // The top left corner does not depend on the number of rows.
    EXPECT_EQ(NautilusSetListScreen::menuArea(8), QRectF(538, 20, 260, 244));
    EXPECT_EQ(NautilusSetListScreen::menuArea(2), QRectF(538, 20, 260, 64));
    const QRectF area = NautilusSetListScreen::menuArea(8);
    struct Case {
        QPointF point;
        int row;
    };
    // Row 0 proper runs from y 22 to 52, and the margin at 20 and 21.5 counts as part of it. At
    // 247 the row is (247 - 22) / 30 = 7.5, so 7. At 264 it would be row 8, which does not exist.
    // On the right, x 798 is the edge itself and still inside, while 799 is out.
    const std::vector<Case> cases = {
        {{600, 20}, 0},   {{600, 21.5}, 0}, {{600, 51.9}, 0}, {{600, 52}, 1},   {{600, 247}, 7},
        {{600, 264}, -1}, {{600, 19}, -1},  {{537, 40}, -1},  {{798, 40}, 0},   {{799, 40}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NautilusSetListScreen::menuHit(8, area, c.point), c.row) << c.point.x() << "," << c.point.y();
    }
    // A row past the item count is no row.
    EXPECT_EQ(NautilusSetListScreen::menuHit(2, area, QPointF(600, 100)), -1);
}

TEST(NautilusSetListScreen, MenuItemsFollowTheSelectedSlotsKind) {
    struct Case {
        SlotKind kind;
        const char* edit;
        const char* update;
    };
    // The Song row is no slip: a song slot gets "Edit Song" but keeps "Update Program".
    const std::vector<Case> cases = {{SlotKind::Combination, "Edit Combination", "Update Combination"},
                                     {SlotKind::Program, "Edit Program", "Update Program"},
                                     {SlotKind::Song, "Edit Song", "Update Program"}};
    for (const Case& c : cases) {
        const SetListScreen state(dialogsFirstOfKind(c.kind), 0);
        // The flag is true for the rows that act on this screen: Write, Initialize and PAGE. The
        // order matters too, because the presses below pick items by row number.
        const std::vector<NautilusSetListScreen::MenuItem> expected = {
            {"Compare", false},      {"Write Set List", true}, {"Exclusive Solo", false}, {"Initialize Set List", true},
            {c.edit, false},         {c.update, false},        {"PAGE", true},            {"MODE", false},
        };
        EXPECT_EQ(NautilusSetListScreen::menuItems(state), expected) << c.edit;
    }
}

TEST(NautilusSetListScreen, DialogSwatchesAndFontChoicesSitInTheirDialogs) {
    // Swatches sit four to a row, 88 pixels apart across and 34.67 down, starting at (233, 112).
    // Number 5 is therefore row 1, column 1: 233 + 88 = 321 and 112 + 34.67 = 146.67.
    EXPECT_EQ(NautilusSetListScreen::swatch(0), QRectF(233, 112, 80, 27));
    EXPECT_EQ(NautilusSetListScreen::swatch(3), QRectF(497, 112, 80, 27));
    const QRectF fifth = NautilusSetListScreen::swatch(5);
    EXPECT_DOUBLE_EQ(fifth.x(), 321);
    // The row step is a fraction, so these coordinates are compared with DOUBLE_EQ, which allows
    // for the last bits of floating-point rounding.
    EXPECT_DOUBLE_EQ(fifth.y(), 146.67);
    const QRectF last = NautilusSetListScreen::swatch(15);
    EXPECT_DOUBLE_EQ(last.x(), 497);
    EXPECT_DOUBLE_EQ(last.y(), 71 + 41 + 3 * 34.67);
    // The four font choices are 109 pixels apart in a single row: 185 + 3 * 109 = 512.
    EXPECT_EQ(NautilusSetListScreen::fontChoice(0), QRectF(185, 217, 106, 27));
    EXPECT_EQ(NautilusSetListScreen::fontChoice(3), QRectF(512, 217, 106, 27));
}

// One press on an open dialog and what it leaves behind.
struct DialogsPressCase {
    // One row of the press table. open brings a fresh rig to the dialog, point is where to tap in
    // unscaled 800 × 480 coordinates, and check looks at the state and the host's calls
    // afterwards. The name appears in the failure message.
    const char* name;
    std::function<void(DialogsRig&)> open;
    QPointF point;
    std::function<void(DialogsRig&)> check;
};

// Presses on the page menu, the page select and the type menu.
std::vector<DialogsPressCase> dialogsMenuPressCases() {
    const auto pageMenu = [](DialogsRig& rig) { rig.state.openPageMenu(); };
    // Makes the check for items that exist only on the keyboard: the menu closes and the message
    // is the item's text plus a fixed reason. The text is captured as a QString of its own, since
    // the returned check runs long after this call has ended.
    const auto keyboardOnly = [](const char* item) {
        return [text = QString::fromLatin1(item)](DialogsRig& rig) {
            EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
            EXPECT_EQ(dialogsLastUnavailable(rig), text + " (it works on the keyboard's sounds or modes)");
        };
    };
    return {
        {"page menu: Write Set List", pageMenu, dialogsMenuRow(1),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::WriteSetList);
             // The dialog starts from the list's own number and name, with the target field
             // focused, so a wheel turn or a drag has something to act on straight away.
             EXPECT_EQ(rig.state.writeTarget(), 5);
             EXPECT_EQ(rig.state.writeName(), "Live Set");
             EXPECT_EQ(rig.state.focusedField(), EditField::WriteTarget);
         }},
        {"page menu: Initialize Set List", pageMenu, dialogsMenuRow(3),
         [](DialogsRig& rig) { EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::InitializeSetList); }},
        {"page menu: PAGE", pageMenu, dialogsMenuRow(6), [](DialogsRig& rig) { EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::PageSelect); }},
        {"page menu: Compare", pageMenu, dialogsMenuRow(0), keyboardOnly("Compare")},
        {"page menu: Update Program", pageMenu, dialogsMenuRow(5), keyboardOnly("Update Program")},
        {"page menu: MODE", pageMenu, dialogsMenuRow(7), keyboardOnly("MODE")},
        {"page menu: outside", pageMenu, {300, 300},
         [](DialogsRig& rig) {
             // A press beside the menu closes it quietly: no item was chosen, so no message may
             // appear.
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             EXPECT_TRUE(rig.unavailable.isEmpty());
         }},
        {"page select: Edit", [](DialogsRig& rig) { rig.state.openPageSelect(); }, dialogsMenuRow(1),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             EXPECT_EQ(rig.state.page(), ScreenPage::Edit);
         }},
        {"page select: Home",
         [](DialogsRig& rig) {
             // Starts from the Edit page, because choosing Home while already on the Play page
             // would change nothing that the check could see.
             rig.state.showPage(ScreenPage::Edit);
             rig.state.openPageSelect();
         },
         dialogsMenuRow(0),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             EXPECT_EQ(rig.state.page(), ScreenPage::Play);
         }},
        {"page select: outside",
         [](DialogsRig& rig) {
             rig.state.showPage(ScreenPage::Edit);
             rig.state.openPageSelect();
         },
         dialogsMenuRow(3),
         [](DialogsRig& rig) {
             // This menu has only two rows and ends at y 84, so the tap at row 3's height, y 127,
             // falls below it. The menu closes and the page stays on Edit.
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             EXPECT_EQ(rig.state.page(), ScreenPage::Edit);
         }},
        {"type menu: Song",
         [](DialogsRig& rig) {
             rig.state.showPage(ScreenPage::Edit);
             rig.state.openTypeMenu();
         },
         {80, 186},
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             // The type menu starts at (18, 109). The tap at y 186 gives (186 - 111) / 30 = 2.5,
             // so row 2, Song; the Combination case below taps at y 126, which is row 0.
             EXPECT_EQ(rig.state.selectedSlot().kind, static_cast<int>(SlotKind::Song));
             // An ASSERT, because first() on the next line must not be called on an empty list.
             // The prefix match then leaves the last argument of setSound open.
             ASSERT_EQ(rig.host.calls.size(), 1);
             EXPECT_TRUE(rig.host.calls.first().startsWith("setSound(0, 2, 0,"));
         }},
        {"type menu: Combination",
         [](DialogsRig& rig) {
             rig.state.showPage(ScreenPage::Edit);
             rig.state.openTypeMenu();
         },
         {80, 126}, [](DialogsRig& rig) { EXPECT_EQ(rig.state.selectedSlot().kind, static_cast<int>(SlotKind::Combination)); }},
        {"type menu: outside",
         [](DialogsRig& rig) {
             rig.state.showPage(ScreenPage::Edit);
             rig.state.openTypeMenu();
         },
         {300, 186},
         [](DialogsRig& rig) {
             // The tap is level with the Song row, but at x 300 it is well right of the menu,
             // which ends at x 148. Height alone must not pick a row.
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             EXPECT_TRUE(rig.host.calls.isEmpty());
         }},
    };
}

// Presses on the slot colour, comment font, Write and Initialize dialogs.
std::vector<DialogsPressCase> dialogsDialogPressCases() {
    const auto slotColor = [](DialogsRig& rig) { rig.state.openSlotColor(); };
    const auto commentFont = [](DialogsRig& rig) { rig.state.openCommentFont(); };
    // These numbers are the state's own command numbers, not rows of the page menu: command 0
    // opens Write Set List, which is row 1 there, and command 2 opens Initialize Set List, which
    // is row 3.
    const auto write = [](DialogsRig& rig) { rig.state.menuCommand(0); };
    const auto initialize = [](DialogsRig& rig) { rig.state.menuCommand(2); };
    const QPointF sc = kDialogsSlotColorOrigin;
    const QPointF cf = kDialogsCommentFontOrigin;
    const QPointF w = kDialogsWriteOrigin;
    const QPointF in = kDialogsInitializeOrigin;
    return {
        {"slot color: a swatch's margin", slotColor, NautilusSetListScreen::swatch(5).topLeft() - QPointF(2, 2),
         [](DialogsRig& rig) {
             // The press lands 2 pixels above and left of swatch 5, outside its rectangle but on
             // its frame, and still chooses it. The dialog stays open, since a choice is applied
             // only by OK.
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SlotColor);
             EXPECT_EQ(rig.state.dialogColor(), 5);
         }},
        {"slot color: OK",
         [](DialogsRig& rig) {
             rig.state.openSlotColor();
             // Picks a colour through the state first, so that the tap under test is the OK button
             // alone.
             rig.state.chooseColor(9);
         },
         dialogsAt(sc, 341, 302),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             // One call for the whole edit: with the scope on the single slot 0, both ends of the
             // range are 0, followed by the chosen colour 9.
             EXPECT_EQ(rig.host.calls, QStringList{"setColor(0,0,9)"});
         }},
        {"slot color: Cancel", slotColor, dialogsAt(sc, 159, 302),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             // Cancel must leave no trace at the host, whatever was chosen in the dialog.
             EXPECT_TRUE(rig.host.calls.isEmpty());
         }},
        {"slot color: This Slot row",
         [](DialogsRig& rig) {
             rig.state.openSlotColor();
             // The scope is switched to Slots beforehand, so that the tap on the This Slot row has
             // something to switch back.
             rig.state.setScopeSet(true);
         },
         dialogsAt(sc, 60, 200), [](DialogsRig& rig) { EXPECT_FALSE(rig.state.scopeSet()); }},
        {"slot color: Slots row", slotColor, dialogsAt(sc, 60, 237), [](DialogsRig& rig) { EXPECT_TRUE(rig.state.scopeSet()); }},
        {"slot color: first range field", slotColor, dialogsAt(sc, 175, 237),
         [](DialogsRig& rig) {
             // One tap on a range field does two things: it turns the scope to Slots and focuses
             // the field, so a range can be entered without pressing the radio first.
             EXPECT_TRUE(rig.state.scopeSet());
             EXPECT_EQ(rig.state.focusedField(), EditField::ScopeFrom);
         }},
        {"comment font: choice L", commentFont, dialogsCentreOf(NautilusSetListScreen::fontChoice(2)),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::CommentFont);
             // The dialog keeps the CommentFont value, not the position of the button: there are
             // five fonts and only four buttons.
             EXPECT_EQ(rig.state.dialogFont(), static_cast<int>(CommentFont::L));
         }},
        {"comment font: OK",
         [](DialogsRig& rig) {
             rig.state.openCommentFont();
             rig.state.setDialogFont(static_cast<int>(CommentFont::XL));
         },
         dialogsAt(cf, 342, 302),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             // XL is sent as 4 although its button is number 3, counted from 0.
             EXPECT_EQ(rig.host.calls, QStringList{"setCommentFont(0,0,4)"});
         }},
        {"comment font: second range field", commentFont, dialogsAt(cf, 324, 237),
         [](DialogsRig& rig) {
             EXPECT_TRUE(rig.state.scopeSet());
             EXPECT_EQ(rig.state.focusedField(), EditField::ScopeTo);
         }},
        {"write: Cancel", write, dialogsAt(w, 160, 174), [](DialogsRig& rig) { EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None); }},
        {"write: name field", write, dialogsAt(w, 280, 57),
         [](DialogsRig& rig) {
             // Pressing the name leaves this dialog for the text editor, which starts with the
             // list's present name and is told through the text target what it is editing.
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::TextEdit);
             EXPECT_EQ(rig.state.textTarget(), TextTarget::SetListName);
             EXPECT_EQ(rig.state.text(), "Live Set");
         }},
        {"write: chevron", write, dialogsAt(w, 103, 126),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SetListSelect);
             // The select remembers where it was opened from, so that confirming there returns to
             // the Write dialog with the choice as its target.
             EXPECT_EQ(rig.state.returnDialog(), ScreenDialog::WriteSetList);
             EXPECT_EQ(rig.state.listPageSize(), 20);
         }},
        {"write: target field", write, dialogsAt(w, 300, 126),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::WriteSetList);
             EXPECT_EQ(rig.state.focusedField(), EditField::WriteTarget);
         }},
        {"write: elsewhere", write, dialogsAt(w, 40, 100),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::WriteSetList);
             // The dialog opens with the target focused, so None shows that a press on empty space
             // inside it drops the focus without closing the dialog.
             EXPECT_EQ(rig.state.focusedField(), EditField::None);
         }},
        {"initialize: OK", initialize, dialogsAt(in, 318, 149),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             // Initialize reaches the host as a single setSlots call beginning at slot 0, not as
             // one call per slot. Its size is asserted first because first() needs an entry.
             ASSERT_EQ(rig.host.calls.size(), 1);
             EXPECT_TRUE(rig.host.calls.first().startsWith("setSlots(0"));
         }},
        {"initialize: Cancel", initialize, dialogsAt(in, 117, 149),
         [](DialogsRig& rig) {
             EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
             EXPECT_TRUE(rig.host.calls.isEmpty());
         }},
        {"initialize: inside", initialize, dialogsAt(in, 217, 60),
         [](DialogsRig& rig) { EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::InitializeSetList); }},
        {"initialize: outside", initialize, {100, 100}, [](DialogsRig& rig) { EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None); }},
    };
}

std::vector<DialogsPressCase> dialogsPressCases() {
    std::vector<DialogsPressCase> cases = dialogsMenuPressCases();
    // The temporary vector lives until the loop ends, so moving the cases out of it is fine and
    // avoids copying their function objects.
    for (DialogsPressCase& c : dialogsDialogPressCases()) cases.push_back(std::move(c));
    return cases;
}

TEST(NautilusSetListScreen, DialogPressesAtNativeAndFitScale) {
    // The same points are used at both scales, so the 1.5 run checks that the control maps a press
    // back to its own 800 × 480 coordinates before looking for a target.
    for (const double scale : {1.0, 1.5}) {
        for (const DialogsPressCase& c : dialogsPressCases()) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            // Each case gets a new rig, so no dialog, focus or recorded call carries over to the
            // next. The arguments are the list, the selected slot, whether it can be edited, and
            // the scale.
            DialogsRig rig(duderuSample(), 0, true, scale);
            c.open(rig);
            rig.tap(c.point);
            c.check(rig);
        }
    }
}

TEST(NautilusSetListScreen, DialogWriteOkAsksForTheWriteWithTargetAndName) {
    DialogsRig rig(duderuSample(), 0, true, 1.5);
    // Made before the first tap, because the write request is a signal and the spy records only
    // what is emitted while it exists.
    QSignalSpy written(&rig.state, &SetListScreen::writeRequested);
    rig.tap(QPointF(740, 10));  // the page-menu button
    rig.tap(dialogsMenuRow(1));
    // 120 is Qt's value for one notch of a common mouse wheel, and it steps the target once, from
    // 5 to 6.
    rig.wheel(120);  // the target is focused at once
    EXPECT_EQ(rig.state.writeTarget(), 6);
    rig.tap(dialogsAt(kDialogsWriteOrigin, 342, 174));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    ASSERT_EQ(written.size(), 1);
    // The signal carries the number first and the name second, and the number is the stepped
    // target, not the list's own 5.
    EXPECT_EQ(written.first().at(0).toInt(), 6);
    EXPECT_EQ(written.first().at(1).toString(), "Live Set");
}

TEST(NautilusSetListScreen, DialogDragsStepTheWriteTargetAndTheScopeEnds) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        DialogsRig rig(duderuSample(), 0, true, scale);
        rig.state.menuCommand(0);
        const QPointF target = dialogsAt(kDialogsWriteOrigin, 300, 126);
        rig.drag(target, target - QPointF(0, 12));  // 4 pixels a step
        // Dragging up raises the value: 12 pixels at 4 a step are 3 steps, from 5 to 8.
        EXPECT_EQ(rig.state.writeTarget(), 8);
        rig.drag(target, target + QPointF(0, 40));
        // 40 pixels down would be 10 steps, from 8 to -2, so the value has to be held at the
        // lowest list.
        EXPECT_EQ(rig.state.writeTarget(), 0);  // no lower than 0

        rig.state.cancelDialog();
        rig.state.openSlotColor();
        const QPointF to = dialogsAt(kDialogsSlotColorOrigin, 324, 237);
        rig.drag(to, to - QPointF(0, 8));
        // The drag starts on the second range field, so the press alone already turns the scope to
        // Slots. The 8 pixels up then move that end by 2 steps, from 0 to 2, and leave the first
        // end where it was.
        EXPECT_TRUE(rig.state.scopeSet());
        EXPECT_EQ(rig.state.scopeTo(), 2);
        EXPECT_EQ(rig.state.scopeFrom(), 0);
    }
}

TEST(NautilusSetListScreen, DialogWriteChevronOpensTheSelectWithOrWithoutACatalogue) {
    DialogsNamedCatalogue catalogue;
    for (const bool withCatalogue : {false, true}) {
        SCOPED_TRACE(withCatalogue);
        DialogsRig rig;
        // The state is given the catalogue's address, so the catalogue is declared outside the
        // loop and outlives every rig that uses it.
        if (withCatalogue) rig.state.setCatalogue(&catalogue);
        rig.state.menuCommand(0);
        rig.state.stepWriteTarget(37);
        rig.tap(dialogsAt(kDialogsWriteOrigin, 103, 126));
        ASSERT_EQ(rig.state.activeDialog(), ScreenDialog::SetListSelect);
        EXPECT_EQ(rig.state.listPageSize(), 20);
        // The target was stepped from 5 by 37, so the select opens on 42. Pages hold 20 lists and
        // count from 0, so 42 is on page 2, which holds 40 to 59.
        EXPECT_EQ(rig.state.listChoice(), 42);
        EXPECT_EQ(rig.state.listPage(), 2);
        // Opening the select must not complain about anything, with or without stored names to
        // show.
        EXPECT_TRUE(rig.unavailable.isEmpty());
        // Choosing there comes back to the dialog with the new target.
        rig.state.setListChoice(9);
        // Confirming follows the remembered dialog: the choice becomes the write target instead of
        // loading another list.
        rig.state.confirmDialog();
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::WriteSetList);
        EXPECT_EQ(rig.state.writeTarget(), 9);
    }
}

TEST(NautilusSetListScreen, DialogReadOnlyListRefusesWriteAndInitializeAndDropsDialogEdits) {
    // The third argument makes the list read-only.
    DialogsRig rig(duderuSample(), 0, false);
    rig.state.openPageMenu();
    rig.tap(dialogsMenuRow(1));
    EXPECT_EQ(dialogsLastUnavailable(rig), "Write Set List, in this set's file");
    // A refused command leaves the menu open, unlike the keyboard-only items, which close it. That
    // is why the next row can be tapped without opening the menu again.
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::PageMenu);
    rig.tap(dialogsMenuRow(3));
    EXPECT_EQ(dialogsLastUnavailable(rig), "Initialize Set List, in this set's file");
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::PageMenu);
    // PAGE only changes the view.
    rig.tap(dialogsMenuRow(6));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::PageSelect);

    // The colour dialog still opens on a read-only list and accepts a swatch.
    rig.state.openSlotColor();
    rig.tap(NautilusSetListScreen::swatch(7).center());
    rig.tap(dialogsAt(kDialogsSlotColorOrigin, 341, 302));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    // OK closes the dialog as usual, but the chosen colour 7 is dropped: the slot keeps its colour
    // and the host hears nothing.
    EXPECT_EQ(rig.state.selectedSlot().color, 0);
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

TEST(NautilusSetListScreen, DialogSlotColorDrawsSwatchesTheGreenFrameRadiosAndOk) {
    // The palette is reached through a static call and its list of missed names may already have
    // entries from earlier drawing, so the test compares with the state before it instead of
    // expecting an empty list.
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    DialogsRig rig(duderuSample(), 3);
    rig.state.openSlotColor();
    // Picks a colour in the dialog without applying it, so the frame and the preview must follow
    // the dialog's choice and not the slot's stored colour.
    rig.state.chooseColor(5);
    const QPointF o = kDialogsSlotColorOrigin;
    QImage image = dialogsPopup(rig);
    for (int i = 0; i < 16; ++i) {
        const QRectF s = NautilusSetListScreen::swatch(i);
        // Takes a pixel just inside the corner for the swatch's fill. The next check looks 2
        // pixels left of the swatch, in its margin, where only the chosen one has a green frame.
        EXPECT_EQ(pixelAt(image, s.x() + 3, s.y() + 3), nautilusSlotColour(i)) << i;
        EXPECT_EQ(pixelAt(image, s.x() - 2, s.y() + 13), nautilusColour(i == 5 ? "Green" : "Field")) << i;
    }
    // These three points go from the outside in: the dark outer edge, the title bar, then the body
    // below it.
    EXPECT_EQ(pixelAt(image, o.x() + 1, o.y() + 1), nautilusColour("Background"));
    EXPECT_EQ(pixelAt(image, o.x() + 6, o.y() + 6), nautilusColour("DialogTitle"));
    EXPECT_EQ(pixelAt(image, o.x() + 20, o.y() + 60), nautilusColour("Panel"));
    // This Slot: its radio is lit and its preview framed in green, in the chosen colour.
    EXPECT_EQ(pixelAt(image, o.x() + 28, o.y() + 202), nautilusColour("Green"));
    // The other radio, 35 pixels further down on the Slots row, has to be dark: exactly one of the
    // two is lit.
    EXPECT_EQ(pixelAt(image, o.x() + 28, o.y() + 237), nautilusColour("Field"));
    EXPECT_EQ(pixelAt(image, o.x() + 134, o.y() + 202), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, o.x() + 139, o.y() + 195), nautilusSlotColour(5));
    EXPECT_EQ(pixelAt(image, o.x() + 276, o.y() + 289), nautilusColour("Ok"));
    EXPECT_EQ(pixelAt(image, o.x() + 94, o.y() + 289), nautilusColour("PanelDark"));

    // With the scope on Slots the preview has no green frame and the other radio is lit.
    rig.state.setScopeSet(true);
    // The popup must be painted again, because the earlier image is a copy of how it looked before
    // the scope changed.
    image = dialogsPopup(rig);
    EXPECT_EQ(pixelAt(image, o.x() + 134, o.y() + 202), nautilusColour("Panel"));
    EXPECT_EQ(pixelAt(image, o.x() + 28, o.y() + 202), nautilusColour("Field"));
    EXPECT_EQ(pixelAt(image, o.x() + 28, o.y() + 237), nautilusColour("Green"));
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, DialogCommentFontLightsTheChoiceWithXsAsS) {
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    struct Case {
        CommentFont font;
        int lit;
    };
    // Five fonts share four buttons: XS has none of its own and lights the one for S, so the lit
    // number is one less than the font's place from S onwards.
    const std::vector<Case> cases = {{CommentFont::XS, 0}, {CommentFont::S, 0}, {CommentFont::M, 1}, {CommentFont::L, 2}, {CommentFont::XL, 3}};
    for (const Case& c : cases) {
        DialogsRig rig;
        rig.state.openCommentFont();
        rig.state.setDialogFont(static_cast<int>(c.font));
        const QImage image = dialogsPopup(rig);
        for (int i = 0; i < 4; ++i) {
            const QRectF choice = NautilusSetListScreen::fontChoice(i);
            // Looks at all four buttons each time, so a second lit one would be found, not just a
            // missing one.
            EXPECT_EQ(pixelAt(image, choice.x() + 3, choice.y() + 3), nautilusColour(i == c.lit ? "Green" : "PanelDark"))
                << static_cast<int>(c.font) << " choice " << i;
        }
        const QPointF o = kDialogsCommentFontOrigin;
        EXPECT_EQ(pixelAt(image, o.x() + 21, o.y() + 170), nautilusColour("Field"));  // the preview panel
        EXPECT_EQ(pixelAt(image, o.x() + 277, o.y() + 289), nautilusColour("Ok"));
    }
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, MenuPopupsDrawTheirPanelsSeparatorsAndMargin) {
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    struct Case {
        const char* name;
        std::function<void(SetListScreen&)> open;
        QRectF area;
        // Has to match the height of area, which is 30 a row plus 4: the type menu's 94 is three
        // rows.
        int rows;
    };
    const std::vector<Case> cases = {
        {"page menu", [](SetListScreen& s) { s.openPageMenu(); }, NautilusSetListScreen::menuArea(8), 8},
        {"page select", [](SetListScreen& s) { s.openPageSelect(); }, NautilusSetListScreen::menuArea(2), 2},
        {"type menu",
         [](SetListScreen& s) {
             s.showPage(ScreenPage::Edit);
             s.openTypeMenu();
         },
         QRectF(18, 109, 130, 94), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogsRig rig;
        c.open(rig.state);
        const QImage image = dialogsPopup(rig);
        const QRectF& a = c.area;
        // One pixel left of the panel is the dark margin, and two pixels left must still be
        // magenta. Together they fix the margin at exactly one pixel.
        EXPECT_EQ(pixelAt(image, a.x() - 1, a.y() + 10), nautilusColour("Background"));
        EXPECT_EQ(pixelAt(image, a.x() + 2, a.bottom() - 2), nautilusColour("PanelDark"));
        EXPECT_EQ(pixelAt(image, a.x() - 2, a.y() + 10), QColor(Qt::magenta));
        // Starts at 1 because the rules lie between rows. In the page menu the rule over row 1 is
        // at 20 + 2 + 30 = 52, the same height at which menuHit() changes from row 0 to row 1.
        for (int row = 1; row < c.rows; ++row) {
            const double top = a.y() + 2 + 30 * row;
            EXPECT_EQ(pixelAt(image, a.x() + 20, top), nautilusColour("Panel")) << row;
            // The rule is inset: at 20 pixels in it is drawn, while at 4 pixels in the panel's own
            // colour still shows.
            EXPECT_EQ(pixelAt(image, a.x() + 4, top), nautilusColour("PanelDark")) << row;
        }
        EXPECT_EQ(pixelAt(image, a.x() + 20, a.y() + 2), nautilusColour("PanelDark"));  // no rule over the first row
    }
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, DialogWriteAndInitializeDrawTheirFramesAndOkButtons) {
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    DialogsRig rig;
    rig.state.menuCommand(0);
    QImage image = dialogsPopup(rig);
    const QPointF w = kDialogsWriteOrigin;
    EXPECT_EQ(pixelAt(image, w.x() + 1, w.y() + 1), nautilusColour("Background"));
    EXPECT_EQ(pixelAt(image, w.x() + 6, w.y() + 6), nautilusColour("DialogTitle"));
    EXPECT_EQ(pixelAt(image, w.x() + 20, w.y() + 150), nautilusColour("Panel"));
    // This point and the next lie just inside the corners of the OK and Cancel buttons, where the
    // fill shows, and tell the two apart by colour.
    EXPECT_EQ(pixelAt(image, w.x() + 277, w.y() + 161), nautilusColour("Ok"));
    EXPECT_EQ(pixelAt(image, w.x() + 95, w.y() + 161), nautilusColour("PanelDark"));
    EXPECT_EQ(pixelAt(image, w.x() + 10, w.y() + 207), nautilusColour("Background"));  // the 3-pixel foot of the frame

    // Closes the Write dialog first, so that the second image is of the Initialize dialog alone.
    rig.state.cancelDialog();
    rig.state.menuCommand(2);
    image = dialogsPopup(rig);
    const QPointF in = kDialogsInitializeOrigin;
    EXPECT_EQ(pixelAt(image, in.x() + 1, in.y() + 1), nautilusColour("Background"));
    EXPECT_EQ(pixelAt(image, in.x() + 3, in.y() + 3), nautilusColour("Panel"));  // no title bar
    EXPECT_EQ(pixelAt(image, in.x() + 246, in.y() + 135), nautilusColour("Ok"));
    EXPECT_EQ(pixelAt(image, in.x() + 45, in.y() + 134), nautilusColour("PanelDark"));
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, DialogPopupIsEmptyWithoutADialogAndForWholePages) {
    // The first entry opens nothing. The others set a dialog that fills the whole screen, which is
    // not the popup's to draw.
    const std::vector<std::function<void(SetListScreen&)>> opens = {
        [](SetListScreen&) {},
        [](SetListScreen& s) { s.openTextEdit(TextTarget::SlotName); },
        [](SetListScreen& s) { s.openSetListSelect(); },
        [](SetListScreen& s) { s.openSoundSelect(); },
        [](SetListScreen& s) { s.openCategorySelect(); },
        [](SetListScreen& s) { s.openGraphicEq(); },
    };
    for (std::size_t k = 0; k < opens.size(); ++k) {
        DialogsRig rig;
        opens[k](rig.state);
        // Counts the pixels that differ from the magenta ground over the whole screen, so even one
        // stray pixel from drawPopup() would fail. The entry's number is printed to show which
        // opener it was.
        EXPECT_EQ(inkedPixels(dialogsPopup(rig), QRectF(0, 0, 800, 480), Qt::magenta), 0) << k;
    }
}

}  // namespace nautilus_dialogs_test
}  // namespace plexa::touchview
