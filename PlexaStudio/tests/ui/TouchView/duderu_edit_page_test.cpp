// The DUDERU Edit page: the parameter box, the value boxes and the command buttons checked by
// pixels, and presses on them through the control, editable and read-only, at 1:1 and scaled.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QRectF>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plexa::touchview {
namespace {

// A rig on the Edit page; slot 0 holds volume 100 so a step either way is seen.
std::unique_ptr<DuderuRig> editRig(TouchViewSetList list = duderuSample(), bool editableHost = true, double scale = 1.0) {
    // The list is taken by value, so the caller's copy keeps its own volume, while a volume the
    // caller set for slot 0 is overwritten here.
    list.slotList[0].volume = 100;
    auto rig = std::make_unique<DuderuRig>(list, 0, editableHost, scale);
    rig->state.showPage(ScreenPage::Edit);
    return rig;
}

// Stops at the first exact match; the right and bottom edges are left out. It serves both ways: to
// find the range highlight, and to show that no enabled-button colour is left in the Paste area.
bool hasColour(const QImage& image, const QRectF& rect, const QColor& colour) {
    for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.bottom()); ++y) {
        for (int x = static_cast<int>(rect.left()); x < static_cast<int>(rect.right()); ++x) {
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

TEST(DuderuSetListScreen, EditPageDrawsTheParameterBoxAndButtons) {
    auto rig = editRig();
    const QStringList missedBefore = TouchViewPalette::duderu()->missedNames();
    const QImage image = rig->render();
    EXPECT_EQ(TouchViewPalette::duderu()->missedNames(), missedBefore);  // no colour name missing
    const QColor background = duderuColour("Background");
    EXPECT_EQ(pixelAt(image, 13, 120), duderuColour("ParamBox"));
    EXPECT_EQ(pixelAt(image, 787, 120), duderuColour("ParamBox"));
    EXPECT_EQ(pixelAt(image, 21, 110), duderuColour("ValueBox"));    // type popup
    EXPECT_EQ(pixelAt(image, 200, 131), duderuColour("ValueBox"));   // category box
    EXPECT_EQ(pixelAt(image, 560, 140), duderuColour("ValueBox"));   // volume box
    // One pixel inside the frame the background shows while the volume has no focus. With focus
    // this pixel takes the Focus colour too, as the armed-range test checks.
    EXPECT_EQ(pixelAt(image, 561, 140), background);                 // no focus ring
    EXPECT_GT(inkedPixels(image, QRectF(53, 108, 70, 14), background), 20);    // "Program"
    EXPECT_GT(inkedPixels(image, QRectF(165, 108, 120, 14), background), 40);  // "I-A 000 Sound 0"
    EXPECT_GT(inkedPixels(image, QRectF(461, 108, 50, 14), background), 20);   // "Slot Name:"
    EXPECT_GT(inkedPixels(image, QRectF(20, 135, 40, 14), background), 10);    // "Slot 0"
    // Slot 0 has no category, so even one stray pixel fails here. The area starts at y 133, below
    // the frame sampled at y 131.
    EXPECT_EQ(inkedPixels(image, QRectF(107, 133, 160, 16), background), 0);   // no category
    EXPECT_GT(inkedPixels(image, QRectF(562, 133, 33, 16), background), 10);   // "100"
    // The group buttons stay, the Play page's EQ box does not.
    EXPECT_EQ(pixelAt(image, 140, 535), duderuColour("Button"));
    EXPECT_EQ(pixelAt(image, 700, 535), duderuColour("Button"));
    EXPECT_EQ(pixelAt(image, 300, 490), background);
    // Range tool and tabs: Cut points down, Paste up and disabled with an empty clipboard.
    EXPECT_EQ(pixelAt(image, 213, 520), duderuColour("EditButton"));
    EXPECT_EQ(pixelAt(image, 280, 505), duderuColour("EditButton"));
    // Near the lower edge, at y 529, Cut is filled at x 310 but not at x 277, so it narrows
    // downwards. Paste is the reverse: empty at its upper left corner (441, 498) and filled at the
    // middle (474, 499).
    EXPECT_EQ(pixelAt(image, 310, 529), duderuColour("EditButton"));
    EXPECT_EQ(pixelAt(image, 277, 529), background);
    EXPECT_EQ(pixelAt(image, 444, 525), duderuColour("EditButtonDisabled"));
    EXPECT_EQ(pixelAt(image, 441, 498), background);
    EXPECT_EQ(pixelAt(image, 474, 499), duderuColour("EditButtonDisabled"));
    EXPECT_FALSE(hasColour(image, QRectF(440, 497, 68, 34), duderuColour("EditButton")));
    // The clipboard line and its "(no data)".
    EXPECT_EQ(pixelAt(image, 400, 546), duderuColour("ClipboardLine"));
    // The line runs along y 546 and is found at y 540 as well at its two ends, x 277 and x 589.
    EXPECT_EQ(pixelAt(image, 277, 540), duderuColour("ClipboardLine"));
    EXPECT_EQ(pixelAt(image, 589, 540), duderuColour("ClipboardLine"));
    EXPECT_GT(inkedPixels(image, QRectF(280, 536, 100, 10), background), 10);
}

TEST(DuderuSetListScreen, EditPageSecondRowBySlotKind) {
    TouchViewSetList list = duderuSample();
    list.slotList[0].kind = static_cast<int>(SlotKind::Song);
    // Tracks count from 0 in the list and from 1 on the page, so 2 is shown as "3". Slot 1 keeps
    // its kind, which gives the test a row with a category to compare.
    list.slotList[0].keyboardTrack = 2;
    list.slotList[1].category = QStringLiteral("Keyboard");
    auto rig = editRig(list);
    const QStringList missedBefore = TouchViewPalette::duderu()->missedNames();
    const QColor background = duderuColour("Background");
    QImage image = rig->render();
    EXPECT_EQ(pixelAt(image, 121, 140), duderuColour("ValueBox"));               // track box
    EXPECT_EQ(pixelAt(image, 200, 131), background);                             // no category box
    EXPECT_GT(inkedPixels(image, QRectF(77, 135, 40, 14), background), 10);      // "Track:"
    EXPECT_GT(inkedPixels(image, QRectF(123, 133, 33, 16), background), 3);      // "3"
    EXPECT_GT(inkedPixels(image, QRectF(165, 108, 30, 14), background), 10);     // "000", no bank

    // The same rig moves to slot 1, so the second row has to change from track to category with
    // the selection.
    rig->state.selectSlot(1);
    image = rig->render();
    EXPECT_EQ(pixelAt(image, 200, 131), duderuColour("ValueBox"));
    EXPECT_GT(inkedPixels(image, QRectF(107, 133, 160, 16), background), 20);   // "Keyboard"
    EXPECT_EQ(TouchViewPalette::duderu()->missedNames(), missedBefore);
}

TEST(DuderuSetListScreen, EditPageShowsFocusArmedRangeAndFullClipboard) {
    auto rig = editRig();
    // Three presses in a row: the volume box takes the focus, the range tool is armed, and Copy
    // fills the clipboard. None may undo an earlier one, since all three results are looked for in
    // one image.
    rig->tap(QPointF(578, 141));
    rig->tap(QPointF(236, 514));
    rig->tap(QPointF(392, 514));
    const QImage image = rig->render();
    EXPECT_EQ(pixelAt(image, 560, 140), duderuColour("Focus"));
    EXPECT_EQ(pixelAt(image, 561, 140), duderuColour("Focus"));
    EXPECT_TRUE(hasColour(image, QRectF(214, 505, 44, 18), duderuColour("RangeHighlight")));
    EXPECT_EQ(pixelAt(image, 444, 525), duderuColour("EditButton"));
    EXPECT_EQ(pixelAt(image, 526, 525), duderuColour("EditButton"));
}

// The defaults describe a press that does nothing, so a case with just a name and a point, like
// "slot name text", demands no dialog, no focus and no report.
struct EditPressCase {
    const char* name;
    QPointF point;
    ScreenDialog dialog = ScreenDialog::None;
    EditField field = EditField::None;
    QString unavailable;
    bool catalogue = false;
};

TEST(DuderuSetListScreen, EditPagePressesOpenAndFocus) {
    ScreenFixedCatalogue catalogue;
    // The points marked as grown lie outside the drawn boxes: (557, 128) is 3 left of the volume
    // frame at x 560 and still focuses it. Sound and category come with and without a catalogue;
    // without one the press reports and opens nothing.
    const std::vector<EditPressCase> cases = {
        {"type popup", {33, 113}, ScreenDialog::TypeMenu},
        {"type name", {120, 122}, ScreenDialog::TypeMenu},
        {"type popup grown by 4", {17, 101}, ScreenDialog::TypeMenu},
        {"sound popup", {145, 113}, ScreenDialog::SoundSelect, EditField::None, {}, true},
        {"sound text", {400, 113}, ScreenDialog::SoundSelect, EditField::None, {}, true},
        {"sound text without catalogue", {400, 113}, ScreenDialog::None, EditField::None, QStringLiteral("Bank/Program Select")},
        {"slot name button", {529, 113}, ScreenDialog::TextEdit},
        {"category with catalogue", {200, 141}, ScreenDialog::CategorySelect, EditField::None, {}, true},
        {"category without catalogue", {200, 141}, ScreenDialog::None, EditField::None, QStringLiteral("Category select")},
        {"color", {320, 141}, ScreenDialog::SlotColor},
        {"edit comment", {400, 141}, ScreenDialog::TextEdit},
        {"font", {480, 141}, ScreenDialog::CommentFont},
        {"volume", {578, 141}, ScreenDialog::None, EditField::Volume},
        {"volume grown by 3", {557, 128}, ScreenDialog::None, EditField::Volume},
        {"hold time", {680, 141}, ScreenDialog::None, EditField::HoldTime},
        {"transpose", {786, 154}, ScreenDialog::None, EditField::Transpose},
        {"page menu", {750, 13}, ScreenDialog::PageMenu},
        {"slot name text", {620, 113}},
    };
    for (const double scale : {1.0, 1.5}) {
        for (const EditPressCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            auto rig = editRig(duderuSample(), true, scale);
            if (c.catalogue) rig->state.setCatalogue(&catalogue);
            rig->tap(c.point);
            EXPECT_EQ(rig->state.activeDialog(), c.dialog);
            EXPECT_EQ(rig->state.focusedField(), c.field);
            // The test stops here on a wrong count, because the next check reads the first report.
            ASSERT_EQ(rig->unavailable.count(), c.unavailable.isEmpty() ? 0 : 1);
            if (!c.unavailable.isEmpty()) {
                EXPECT_EQ(rig->unavailable.at(0).at(0).toString(), c.unavailable);
            }
            // Opening a dialog or focusing a value is not an edit yet, so the host hears nothing.
            EXPECT_TRUE(rig->host.calls.isEmpty());
        }
    }
}

TEST(DuderuSetListScreen, EditPageTypeNameAreaEndsAtX121) {
    auto rig = editRig();
    // The miss is tried first, because the hit leaves the type menu open and a further press would
    // go to that menu.
    rig->tap(QPointF(122, 113));
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
    rig->tap(QPointF(121, 123));
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::TypeMenu);
}

TEST(DuderuSetListScreen, EditPageTextEntryTargets) {
    auto rig = editRig();
    // The name and comment buttons open the same TextEdit dialog, and the text target tells them
    // apart. The first editor is cancelled so that the second press reaches the page.
    rig->tap(QPointF(529, 113));
    EXPECT_EQ(rig->state.textTarget(), TextTarget::SlotName);
    rig->state.cancelDialog();
    rig->tap(QPointF(400, 141));
    EXPECT_EQ(rig->state.textTarget(), TextTarget::Comment);
    // The editor opens with the slot's present comment, line break included.
    EXPECT_EQ(rig->state.text(), QStringLiteral("Warm pad\nSplit at C4"));
}

TEST(DuderuSetListScreen, EditPageSongTrackBoxFocusesAndDrags) {
    TouchViewSetList list = duderuSample();
    list.slotList[0].kind = static_cast<int>(SlotKind::Song);
    auto rig = editRig(list, true, 1.5);
    rig->tap(QPointF(200, 141));  // where others have their category box
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig->state.focusedField(), EditField::None);
    // 8 pixels make two steps, from track 0 to 2. The host gets a call for each step, not one for
    // the whole drag.
    rig->drag(QPointF(140, 141), QPointF(140, 133), 2);
    EXPECT_EQ(rig->state.focusedField(), EditField::KeyboardTrack);
    EXPECT_EQ(rig->host.calls, QStringList({QStringLiteral("setKeyboardTrack(0,1)"), QStringLiteral("setKeyboardTrack(0,2)")}));
}

TEST(DuderuSetListScreen, EditPageGroupButtonsTilesAndRangeTool) {
    auto rig = editRig();
    // The right button shows the slots from 16 on, the left one those from 0. The view has to be
    // back at 0 before the tile is pressed: four tiles make a row, so the first of the second row
    // is then slot 0 + 4 = 4.
    rig->tap(QPointF(700, 510));
    EXPECT_EQ(rig->state.firstShown(), 16);
    rig->tap(QPointF(80, 510));
    EXPECT_EQ(rig->state.firstShown(), 0);
    rig->tap(QPointF(100, 280));  // second row, first column
    EXPECT_EQ(rig->state.selected(), 4);
    rig->tap(QPointF(236, 514));
    EXPECT_TRUE(rig->state.rangeTool());
    rig->tap(QPointF(210, 497));  // edges count
    EXPECT_FALSE(rig->state.rangeTool());
    EXPECT_EQ(rig->state.focusedField(), EditField::None);
}

TEST(DuderuSetListScreen, EditPageSlotCommands) {
    auto rig = editRig(duderuSample(), true, 1.5);
    // With an empty clipboard these buttons are disabled and stay silent: no edit and no report. A
    // press refused on a read-only list does report.
    rig->tap(QPointF(474, 514));  // Paste with nothing to paste
    rig->tap(QPointF(556, 514));  // Insert likewise
    EXPECT_TRUE(rig->host.calls.isEmpty());
    EXPECT_EQ(rig->unavailable.count(), 0);

    rig->tap(QPointF(392, 514));
    ASSERT_EQ(rig->state.clipboard().size(), 1U);
    EXPECT_TRUE(rig->host.calls.isEmpty());  // copying stores nothing
    rig->state.selectSlot(3);
    rig->tap(QPointF(474, 514));
    EXPECT_EQ(rig->host.calls, QStringList{QStringLiteral("setSlots(3, 128)")});
    EXPECT_EQ(rig->state.list().slotList[3].soundName, QStringLiteral("Sound 0"));
    // Insert pushes the rest along instead of overwriting: the copied sound lands in slot 5 and
    // the former slot 5 is found at 6.
    rig->state.selectSlot(5);
    rig->tap(QPointF(556, 514));
    EXPECT_EQ(rig->host.calls.last(), QStringLiteral("setSlots(5, 128)"));
    EXPECT_EQ(rig->state.list().slotList[5].soundName, QStringLiteral("Sound 0"));
    EXPECT_EQ(rig->state.list().slotList[6].soundName, QStringLiteral("Sound 5"));
    // Cut closes the gap, so "Sound 5" moves back from 6 to 5. The three calls are the paste, the
    // insert and this cut.
    rig->tap(QPointF(310, 514));  // Cut takes the inserted slot out again
    EXPECT_EQ(rig->host.calls.size(), 3);
    EXPECT_EQ(rig->state.list().slotList[5].soundName, QStringLiteral("Sound 5"));
    // Cut also replaces the clipboard. Its text names the slot the content was taken from, 5, not
    // slot 0 where it was first copied.
    EXPECT_EQ(rig->state.clipboardText(), QStringLiteral("5: Sound 0"));
}

TEST(DuderuSetListScreen, EditPageReadOnlyAnswers) {
    struct Case {
        const char* name;
        QPointF point;
        QString answer;
    };
    // These rigs have no catalogue, yet sound and category give the read-only answer, not
    // "Bank/Program Select" or "Category select": the read-only answer comes first.
    const std::vector<Case> cases = {
        {"type", {33, 113}, QStringLiteral("The Type, in this set's file")},
        {"sound", {400, 113}, QStringLiteral("The sound, in this set's file")},
        {"slot name", {529, 113}, QStringLiteral("The Slot Name, in this set's file")},
        {"category", {200, 141}, QStringLiteral("The Category, in this set's file")},
        {"color", {320, 141}, QStringLiteral("The Color, in this set's file")},
        {"edit comment", {400, 141}, QStringLiteral("Edit Comment, in this set's file")},
        {"font", {480, 141}, QStringLiteral("The Font, in this set's file")},
        {"volume", {578, 141}, QStringLiteral("Changing values, in this set's file")},
        {"hold time", {680, 141}, QStringLiteral("Changing values, in this set's file")},
        {"cut", {310, 514}, QStringLiteral("Cut, in this set's file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = editRig(duderuSample(), false);
        rig->tap(c.point);
        ASSERT_EQ(rig->unavailable.count(), 1);
        EXPECT_EQ(rig->unavailable.at(0).at(0).toString(), c.answer);
        EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::None);
        EXPECT_EQ(rig->state.focusedField(), EditField::None);
        EXPECT_TRUE(rig->host.calls.isEmpty());
    }
    // A drag from a value of a read-only list steps nothing; Copy still copies.
    auto rig = editRig(duderuSample(), false);
    // At 4 pixels a step this drag would make five steps on an editable list.
    rig->drag(QPointF(578, 141), QPointF(578, 121));
    EXPECT_TRUE(rig->host.calls.isEmpty());
    // Copy leaves the slots alone, so a read-only list allows it. It also gives Paste something to
    // paste, so the answer below comes from the read-only list and not from an empty clipboard.
    rig->tap(QPointF(392, 514));
    EXPECT_EQ(rig->state.clipboard().size(), 1U);
    rig->tap(QPointF(474, 514));
    EXPECT_EQ(rig->unavailable.last().at(0).toString(), QStringLiteral("Paste, in this set's file"));
}

}  // namespace
}  // namespace plexa::touchview
