// The DUDERU dialogs and menus: what they draw (checked by pixels) and what presses on them do,
// at 1:1 and scaled to fit, on editable and read-only lists.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace plexa::touchview {
namespace {

using DialogLayout = DuderuSetListScreen::DialogLayout;

// A catalogue that knows the names of the first few Set Lists.
class DialogsNamedCatalogue : public ScreenFixedCatalogue {
public:
    // Ten names answer for numbers 0 to 9. The write-target test relies on that limit: number 6
    // gets "Catalogue 6", while 25 lies past the end and has no name.
    std::optional<QStringList> setListNames() const override {
        QStringList names;
        for (int k = 0; k < 10; ++k) names.append(QStringLiteral("Catalogue %1").arg(k));
        return names;
    }
};

TouchViewSetList dialogsSongFirst() {
    TouchViewSetList list = duderuSample();
    list.slotList[0].kind = static_cast<int>(SlotKind::Song);
    return list;
}

// The centre of page-menu row `row`.
QPointF dialogsMenuRow(int row) { return {680, 23 + 24.0 * row + 12}; }

// Colours are compared exactly, so blended edge pixels of text do not count. The right and bottom
// edges are left out: a rect at x 562 with width 200 covers 562 to 761. The rect is used as image
// pixels, so the image must be rendered at 1:1.
int dialogsCount(const QImage& image, const QRectF& rect, const QColor& colour) {
    int count = 0;
    for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.bottom()); ++y) {
        for (int x = static_cast<int>(rect.left()); x < static_cast<int>(rect.right()); ++x) {
            if (image.pixelColor(x, y) == colour) ++count;
        }
    }
    return count;
}

// An empty string stands for "nothing was reported", which lets a test case give {} for a press
// that should stay silent.
QString dialogsLastUnavailable(const DuderuRig& rig) {
    return rig.unavailable.isEmpty() ? QString() : rig.unavailable.last().at(0).toString();
}

TEST(DuderuSetListScreen, DialogNumberHasThreeDigitsAndKindNamesTheType) {
    const std::vector<std::pair<int, QString>> numbers = {{0, "000"}, {5, "005"}, {42, "042"}, {127, "127"}, {1000, "1000"}};
    for (const auto& [n, expected] : numbers) EXPECT_EQ(DuderuSetListScreen::number(n), expected) << n;
    EXPECT_EQ(DuderuSetListScreen::kindName(0), "Combination");
    EXPECT_EQ(DuderuSetListScreen::kindName(1), "Program");
    EXPECT_EQ(DuderuSetListScreen::kindName(2), "Song");
    // A kind outside 0 to 2 falls back to "Program" instead of giving an empty name.
    EXPECT_EQ(DuderuSetListScreen::kindName(7), "Program");
    // Rows are 24 high and count from 0, so row 2 of a menu whose top is 123 starts at 123 + 2 *
    // 24 = 171.
    EXPECT_EQ(DuderuSetListScreen::menuRow(2, 21, 123, 150), QRectF(21, 171, 150, 24));
}

// Swatches run four to a row. Swatch 6 is row 1, column 2, with its top at 156 + 41 = 197; swatch
// 15 is row 3, column 3, with its top at 156 + 3 * 41 = 279. The columns follow no single step:
// 228 to 410 is twice 91, and the last column is 90 further on. The font buttons differ in width
// too.
TEST(DuderuSetListScreen, DialogLayoutPlacesSwatchesAndFontButtons) {
    EXPECT_EQ(DialogLayout::swatch(0), QRectF(228, 156, 82, 33));
    EXPECT_EQ(DialogLayout::swatch(6), QRectF(410, 197, 82, 33));
    EXPECT_EQ(DialogLayout::swatch(15), QRectF(500, 279, 82, 33));
    EXPECT_EQ(DialogLayout::commentFontButtons()[0], QRectF(175, 280, 87, 30));
    EXPECT_EQ(DialogLayout::commentFontButtons()[4], QRectF(535, 280, 89, 30));
}

TEST(DuderuSetListScreen, SlotColorDialogDrawsSwatchesAndRingsTheChosenOne) {
    // Other tests ask for unknown names on purpose: only new misses count.
    const QStringList missedBefore = TouchViewPalette::duderu()->missedNames();
    // Slot 3 is selected and has colour 3 in the sample, so the ring is expected around swatch 3.
    DuderuRig rig(duderuSample(), 3);
    rig.state.openSlotColor();
    const QImage image = rig.render();
    for (int i = 0; i < 16; ++i) {
        const QRectF swatch = DialogLayout::swatch(i);
        EXPECT_EQ(pixelAt(image, swatch.x() + 3, swatch.y() + 3), duderuSlotColour(i)) << i;
        // The 3-pixel ring sits just outside the swatch.
        const QColor left = pixelAt(image, swatch.x() - 2, swatch.center().y());
        // Checking the same spot beside all sixteen swatches also shows that no second ring is
        // drawn.
        EXPECT_EQ(left, i == 3 ? duderuColour("Focus") : duderuColour("PreviewPanel")) << i;
    }
    EXPECT_EQ(pixelAt(image, 150, 112), duderuColour("DialogTitle"));
    EXPECT_EQ(pixelAt(image, 143, 300), duderuColour("DialogBorder"));
    // "This Slot" is on and its plain field carries the focus frame.
    EXPECT_EQ(pixelAt(image, 171, 347), duderuColour("RadioOn"));
    EXPECT_EQ(pixelAt(image, 171, 388), duderuColour("RadioFace"));
    EXPECT_EQ(pixelAt(image, 278, 345), duderuColour("Focus"));
    EXPECT_EQ(pixelAt(image, 285, 336), duderuColour("DialogField"));
    EXPECT_EQ(TouchViewPalette::duderu()->missedNames(), missedBefore);
}

TEST(DuderuSetListScreen, EveryDialogDrawsWithKnownColoursAndOthersDrawNothing) {
    const std::vector<std::function<void(SetListScreen&)>> openers = {
        [](SetListScreen& s) { s.openPageMenu(); },   [](SetListScreen& s) { s.openTypeMenu(); },
        [](SetListScreen& s) { s.openSlotColor(); },  [](SetListScreen& s) { s.openCommentFont(); },
        [](SetListScreen& s) { s.menuCommand(0); },   [](SetListScreen& s) { s.menuCommand(2); },
    };
    const QStringList missedBefore = TouchViewPalette::duderu()->missedNames();
    // The page without a dialog is the reference: a dialog that draws nothing would leave its
    // picture equal to this one.
    DuderuRig plain;
    const QImage page = plain.render();
    for (std::size_t k = 0; k < openers.size(); ++k) {
        DuderuRig rig;
        openers[k](rig.state);
        EXPECT_NE(rig.render(), page) << k;
    }
    EXPECT_EQ(TouchViewPalette::duderu()->missedNames(), missedBefore);
    // The opposite case: page select is opened in the state, yet this screen draws nothing for it,
    // so the image must match the bare page.
    DuderuRig other;
    other.state.openPageSelect();
    EXPECT_EQ(other.render(), page);
}

TEST(DuderuSetListScreen, PageMenuGreysUpdateForASongAndTicksLegacyStyle) {
    // Row 4 starts at 23 + 24 * 4 = 119 and is 24 high. The area begins 2 lower and covers y 121
    // to 142, which keeps the text of the neighbouring rows out of the count.
    const QRectF updateRow(562, 23 + 24 * 4 + 2, 200, 22);
    {
        DuderuRig rig;
        rig.state.openPageMenu();
        const QImage image = rig.render();
        EXPECT_GT(dialogsCount(image, updateRow, duderuColour("MenuText")), 0);
        EXPECT_EQ(pixelAt(image, 781, 155), duderuColour("DialogBody"));  // Legacy Slot Style not ticked
    }
    DuderuRig rig(dialogsSongFirst());
    // The style is switched on before the menu opens, since running this command from the open
    // menu closes it.
    rig.state.menuCommand(5);
    rig.state.openPageMenu();
    const QImage image = rig.render();
    // Both counts are needed: no pixel in the normal text colour shows that the row is not drawn
    // as enabled, and some in the disabled colour show that it is still drawn.
    EXPECT_EQ(dialogsCount(image, updateRow, duderuColour("MenuText")), 0);
    EXPECT_GT(dialogsCount(image, updateRow, duderuColour("DialogButtonTextDisabled")), 0);
    EXPECT_EQ(pixelAt(image, 781, 155), duderuColour("RadioOn"));
    EXPECT_EQ(pixelAt(image, 776, 150), duderuColour("RadioRing"));
    // Exclusive Solo has a box that is never ticked.
    EXPECT_EQ(pixelAt(image, 776, 54), duderuColour("RadioRing"));
    // Row 1's box centre is at 23 + 24 + 12 = 59; the body colour there means an empty box.
    EXPECT_EQ(pixelAt(image, 781, 59), duderuColour("DialogBody"));
}

TEST(DuderuSetListScreen, TypeMenuTicksTheSelectedSlotsType) {
    DuderuRig rig;  // slot 0 plays a Program: the first row
    rig.state.openTypeMenu();
    const QImage image = rig.render();
    // The menu starts at x 21 and is 150 wide. The box begins 22 from its right edge and its
    // centre is 6 further in, which gives x 155. The box centres of the three rows lie at y 136,
    // 160 and 184.
    const double boxX = 21 + 150 - 22 + 6;
    // The rows run Program, Combination, Song, which differs from the kind numbers, where 0 is
    // Combination and 1 is Program.
    EXPECT_EQ(pixelAt(image, boxX, 123 + 7 + 6), duderuColour("RadioOn"));
    EXPECT_EQ(pixelAt(image, boxX, 123 + 24 + 7 + 6), duderuColour("DialogBody"));
    EXPECT_EQ(pixelAt(image, boxX, 123 + 48 + 7 + 6), duderuColour("DialogBody"));
}

TEST(DuderuSetListScreen, PageMenuRowsActOrReport) {
    struct Case {
        bool song;
        bool editable;
        int row;
        ScreenDialog after;
        QString said;
    };
    const QString keyboard = QStringLiteral(" (it works on the sound in the keyboard)");
    // Rows 0 and 2 open their dialogs on an editable list; on a read-only one they report and
    // leave the menu open. Rows 1, 3 and 4 report and close it, except that the greyed Update row
    // of a Song does nothing and leaves the menu up. Row 5 works on a read-only list too.
    const std::vector<Case> cases = {
        {false, true, 0, ScreenDialog::WriteSetList, {}},
        {false, false, 0, ScreenDialog::PageMenu, "Write Set List, in this set's file"},
        {false, true, 1, ScreenDialog::None, "Exclusive Solo (a setting of the keyboard's Solo buttons)"},
        {false, false, 1, ScreenDialog::None, "Exclusive Solo (a setting of the keyboard's Solo buttons)"},
        {false, true, 2, ScreenDialog::InitializeSetList, {}},
        {false, false, 2, ScreenDialog::PageMenu, "Initialize Set List, in this set's file"},
        {false, true, 3, ScreenDialog::None, "Edit Program" + keyboard},
        {false, true, 4, ScreenDialog::None, "Update Program" + keyboard},
        {true, true, 3, ScreenDialog::None, "Edit Song" + keyboard},
        {true, true, 4, ScreenDialog::PageMenu, {}},
        {false, false, 5, ScreenDialog::None, {}},
    };
    for (const double scale : {1.0, 1.5}) {
        for (const Case& c : cases) {
            // Each case needs its own rig, because the report count and the legacy style would
            // carry over from the case before.
            DuderuRig rig(c.song ? dialogsSongFirst() : duderuSample(), 0, c.editable, scale);
            rig.state.openPageMenu();
            rig.tap(dialogsMenuRow(c.row));
            const std::string at = "row " + std::to_string(c.row) + " scale " + std::to_string(scale);
            EXPECT_EQ(rig.state.activeDialog(), c.after) << at;
            EXPECT_EQ(dialogsLastUnavailable(rig), c.said) << at;
            EXPECT_EQ(rig.unavailable.size(), c.said.isEmpty() ? 0 : 1) << at;
            EXPECT_EQ(rig.state.legacySlotStyle(), c.row == 5) << at;
        }
    }
    DuderuRig rig;
    rig.state.openPageMenu();
    rig.state.menuCommand(0);
    EXPECT_EQ(rig.state.writeTarget(), 5);
    // The second point is just left of the menu, and y 167 is the first line below it: six rows
    // end at 23 + 6 * 24 = 167. In the first round the Write dialog is still open when the menu
    // opens, and closing the menu does not bring it back.
    for (const QPointF outside : {QPointF(400, 300), QPointF(559, 40), QPointF(680, 167)}) {
        rig.state.openPageMenu();
        rig.tap(outside);
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    }
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

TEST(DuderuSetListScreen, TypeMenuChoosesATypeOrCloses) {
    DuderuRig rig(duderuSample(), 0, true, 1.5);
    rig.state.openTypeMenu();
    rig.tap(QPointF(90, 123 + 24 + 12));  // Combination
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    ASSERT_EQ(rig.host.calls.size(), 1);
    // Just the start of the call is compared; the arguments after the first two are left open. The
    // state is checked as well, since it has to change along with the host.
    EXPECT_TRUE(rig.host.calls[0].startsWith("setSound(0, 0,")) << rig.host.calls[0].toStdString();
    EXPECT_EQ(rig.state.selectedSlot().kind, static_cast<int>(SlotKind::Combination));
    rig.state.openTypeMenu();
    rig.tap(QPointF(90, 123 + 48 + 12));  // Song
    EXPECT_EQ(rig.state.selectedSlot().kind, static_cast<int>(SlotKind::Song));
    rig.state.openTypeMenu();
    rig.tap(QPointF(400, 300));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.host.calls.size(), 2);
}

TEST(DuderuSetListScreen, SlotColorSwatchesTakePressesUpToFourPixelsOutside) {
    struct Case {
        QPointF at;
        int colour;  // -1: no swatch
    };
    // Swatch 0 spans x 228 to 310, so 224 still hits and 223 misses. On its right 314 belongs to
    // it, while 315 already falls to swatch 1. Below swatch 5 a press at 230 + 4 = 234 still
    // counts as 5 and not as the row beneath.
    const QRectF first = DialogLayout::swatch(0);
    const QRectF sixth = DialogLayout::swatch(5);
    const std::vector<Case> cases = {
        {sixth.center(), 5},
        {QPointF(first.left() - 4, first.center().y()), 0},
        {QPointF(first.left() - 5, first.center().y()), -1},
        {QPointF(first.right() + 4, first.center().y()), 0},
        {QPointF(first.right() + 5, first.center().y()), 1},
        {QPointF(sixth.center().x(), sixth.bottom() + 4), 5},
        {QPointF(DialogLayout::swatch(15).right(), DialogLayout::swatch(15).bottom() + 4), 15},
    };
    for (const double scale : {1.0, 1.5}) {
        for (const Case& c : cases) {
            DuderuRig rig(duderuSample(), 3, true, scale);
            rig.state.openSlotColor();
            rig.tap(c.at);
            // A miss keeps the colour the dialog opened with, 3 from slot 3. Hit or miss, the
            // dialog stays open, since a swatch press chooses but does not confirm.
            EXPECT_EQ(rig.state.dialogColor(), c.colour < 0 ? 3 : c.colour) << c.at.x() << "," << c.at.y() << " scale " << scale;
            EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SlotColor);
        }
    }
    DuderuRig rig(duderuSample(), 3);
    rig.state.openSlotColor();
    rig.tap(DialogLayout::swatch(9).center());
    rig.tap(QPointF(500, 460));  // OK
    // The call holds first slot, last slot and colour. "This Slot" gives 3 for both ends.
    EXPECT_EQ(rig.host.calls, QStringList{"setColor(3,3,9)"});
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.state.selectedSlot().color, 9);
}

TEST(DuderuSetListScreen, ScopeFromBoxSwitchesToSlotsAndDragsAtOnce) {
    DuderuRig rig(duderuSample(), 3, true, 1.5);
    rig.state.openSlotColor();
    ASSERT_FALSE(rig.state.scopeSet());
    // A step is 4 page pixels: 388 - 376 = 12 makes three, and slot 3 becomes 6. The drag itself
    // turns "Slots:" on, with no press on its label before it.
    rig.drag(QPointF(323, 388), QPointF(323, 376));  // three steps up on the from box
    EXPECT_TRUE(rig.state.scopeSet());
    EXPECT_EQ(rig.state.focusedField(), EditField::ScopeFrom);
    EXPECT_EQ(rig.state.scopeFrom(), 6);
    // The to box still starts from slot 3, though the from box is already at 6: 20 pixels make
    // five steps, and 3 + 5 = 8.
    rig.drag(QPointF(476, 388), QPointF(476, 368));  // five steps on the to box
    EXPECT_EQ(rig.state.focusedField(), EditField::ScopeTo);
    EXPECT_EQ(rig.state.scopeTo(), 8);
    const QImage image = rig.render();
    EXPECT_EQ(pixelAt(image, 171, 388), duderuColour("RadioOn"));
    EXPECT_EQ(pixelAt(image, 435, 388), duderuColour("Focus"));  // the to box's focus ring
    EXPECT_EQ(pixelAt(image, 282, 388), duderuColour("DialogBody"));
    rig.tap(QPointF(500, 460));
    EXPECT_EQ(rig.host.calls, QStringList{"setColor(6,8,3)"});
}

TEST(DuderuSetListScreen, ScopeLabelsChooseThisSlotOrSlots) {
    struct Case {
        ScreenDialog dialog;
        QPointF at;
        bool scopeSet;  // after a press made with "Slots:" chosen
    };
    // A press on the label, tested up to x 266, or in its field chooses "This Slot". In the Slot
    // Color dialog x 267 lies in the gap between the two and changes nothing.
    const std::vector<Case> cases = {
        {ScreenDialog::SlotColor, QPointF(161, 333), false}, {ScreenDialog::SlotColor, QPointF(266, 361), false},
        {ScreenDialog::SlotColor, QPointF(300, 347), false}, {ScreenDialog::SlotColor, QPointF(267, 347), true},
        {ScreenDialog::CommentFont, QPointF(365, 347), false},
        // Only the left 85 pixels of the comment field mean "This Slot".
        {ScreenDialog::CommentFont, QPointF(366, 347), true}, {ScreenDialog::CommentFont, QPointF(500, 347), true},
    };
    for (const Case& c : cases) {
        DuderuRig rig;
        if (c.dialog == ScreenDialog::SlotColor) rig.state.openSlotColor(); else rig.state.openCommentFont();
        rig.tap(QPointF(200, 388));  // "Slots:"
        ASSERT_TRUE(rig.state.scopeSet());
        // Every case starts with the to box focused, so a hit shows twice: the scope goes back to
        // one slot and the focus is dropped. A miss has to leave both alone.
        rig.state.focus(EditField::ScopeTo);
        rig.tap(c.at);
        EXPECT_EQ(rig.state.scopeSet(), c.scopeSet) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(rig.state.focusedField(), c.scopeSet ? EditField::ScopeTo : EditField::None) << c.at.x();
    }
}

TEST(DuderuSetListScreen, CommentFontButtonsChooseTheDialogFont) {
    DuderuRig rig(duderuSample(), 0, true, 1.5);
    rig.state.openCommentFont();
    EXPECT_EQ(rig.state.dialogFont(), static_cast<int>(CommentFont::M));
    QImage image = rig.render();
    const QRectF middle = DialogLayout::commentFontButtons()[2];
    EXPECT_EQ(pixelAt(image, middle.x() + 1.5, middle.center().y()), duderuColour("FontButtonSelected"));
    rig.tap(DialogLayout::commentFontButtons()[0].center());
    EXPECT_EQ(rig.state.dialogFont(), static_cast<int>(CommentFont::XS));
    image = rig.render();
    EXPECT_EQ(pixelAt(image, middle.x() + 1.5, middle.center().y()), duderuColour("PreviewPanel"));
    rig.tap(QPointF(500, 460));
    EXPECT_EQ(rig.host.calls, QStringList{"setCommentFont(0,0,1)"});
}

TEST(DuderuSetListScreen, ReadOnlyScopeDialogsCloseWithoutEditing) {
    // The dialogs are opened through the state, because on a read-only list the Edit page's Color
    // and Font buttons report instead of opening them.
    DuderuRig rig(duderuSample(), 0, false);
    rig.state.openSlotColor();
    rig.tap(DialogLayout::swatch(4).center());
    // A swatch can still be chosen here: the read-only rule takes hold at OK, which closes the
    // dialog but sends nothing.
    EXPECT_EQ(rig.state.dialogColor(), 4);
    rig.tap(QPointF(500, 460));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    rig.state.openCommentFont();
    rig.tap(QPointF(290, 460));  // Cancel
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.state.selectedSlot().color, 0);
}

TEST(DuderuSetListScreen, WriteTargetShowsTheNameBeingWrittenForItsOwnNumber) {
    DialogsNamedCatalogue catalogue;
    const QRectF field(262, 322, 369, 19);
    // Each picture comes from a new rig and is cut down to the target field, so differences
    // elsewhere on the page do not count. Focus goes first because adjust() steps the focused
    // field. The rig is at 1:1, so the page rect fits the image as it is.
    const auto fieldImage = [&](const ITouchViewCatalogue* withCatalogue, int steps) {
        DuderuRig rig;
        rig.state.setCatalogue(withCatalogue);
        rig.state.menuCommand(0);
        rig.state.focus(EditField::WriteTarget);
        rig.state.adjust(steps);
        return rig.render().copy(field.toRect());
    };
    // Its own number 5: the name being written, whatever the catalogue holds at 5.
    EXPECT_EQ(fieldImage(&catalogue, 0), fieldImage(nullptr, 0));
    // Another number: the catalogue's name there, or none without one.
    EXPECT_NE(fieldImage(&catalogue, 1), fieldImage(nullptr, 1));
    // Beyond the catalogue's names only the number shows.
    EXPECT_EQ(fieldImage(&catalogue, 20), fieldImage(nullptr, 20));
}

TEST(DuderuSetListScreen, WriteDialogPressesOpenEditorsAndStepTheTarget) {
    DialogsNamedCatalogue catalogue;
    DuderuRig rig(duderuSample(), 0, true, 1.5);
    rig.state.setCatalogue(&catalogue);
    QSignalSpy written(&rig.state, &SetListScreen::writeRequested);
    rig.state.menuCommand(0);
    QImage image = rig.render();
    EXPECT_NE(pixelAt(image, 259, 330), duderuColour("Focus"));

    // 8 pixels at 4 a step raise the target from 5 to 7, and the drag gives the field its focus.
    rig.drag(QPointF(400, 331), QPointF(400, 323), 2);  // target field: two steps up
    EXPECT_EQ(rig.state.focusedField(), EditField::WriteTarget);
    EXPECT_EQ(rig.state.writeTarget(), 7);
    image = rig.render();
    EXPECT_EQ(pixelAt(image, 259, 330), duderuColour("Focus"));
    EXPECT_EQ(pixelAt(image, 246, 326), duderuColour("SliderTrack"));  // the popup's disc

    rig.tap(QPointF(234, 243));  // 4 pixels left of the "T" box
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::TextEdit);
    EXPECT_EQ(rig.state.textTarget(), TextTarget::SetListName);
    // Cancelling the text editor goes back to the Write dialog it was opened from, not to the
    // page. The same holds for the Set List choice below.
    rig.state.cancelDialog();
    ASSERT_EQ(rig.state.activeDialog(), ScreenDialog::WriteSetList);

    rig.tap(QPointF(233, 331));  // 4 pixels left of the popup
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SetListSelect);
    rig.state.cancelDialog();
    ASSERT_EQ(rig.state.activeDialog(), ScreenDialog::WriteSetList);

    // Unlike the menus, this dialog stays open when a press hits nothing.
    rig.tap(QPointF(400, 300));  // nothing there
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::WriteSetList);
    rig.tap(QPointF(475, 382));  // OK
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    // The signal carries the target number and the list's name. The 7 set by the drag has survived
    // both detours through other dialogs.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].at(0).toInt(), 7);
    EXPECT_EQ(written[0].at(1).toString(), "Live Set");

    rig.state.menuCommand(0);
    rig.tap(QPointF(320, 382));  // Cancel
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(written.size(), 1);
}

TEST(DuderuSetListScreen, InitializeDialogConfirmsOnlyOnOk) {
    for (const double scale : {1.0, 1.5}) {
        DuderuRig rig(duderuSample(), 0, true, scale);
        rig.state.menuCommand(2);
        rig.tap(QPointF(400, 290));  // the question
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::InitializeSetList);
        rig.tap(QPointF(295, 343));  // Cancel
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
        EXPECT_TRUE(rig.host.calls.isEmpty());
        rig.state.menuCommand(2);
        const QImage image = rig.render();
        EXPECT_EQ(pixelAt(image, 215, 230), duderuColour("DialogTitle"));
        EXPECT_EQ(pixelAt(image, 252, 345), duderuColour("DialogButton"));
        rig.tap(QPointF(505, 343));  // OK
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
        // Initializing reaches the host as one call, not slot by slot.
        EXPECT_EQ(rig.host.calls, QStringList{"setSlots(0, 128)"}) << scale;
    }
}

}  // namespace
}  // namespace plexa::touchview
