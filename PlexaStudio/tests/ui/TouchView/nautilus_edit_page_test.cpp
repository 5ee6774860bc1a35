// The NAUTILUS Edit page: presses on every target through the control, editable and read-only,
// at 1:1 and scaled to fit; value drags from the fields; and the page's own fills, focus bars,
// outlined buttons and pentagons checked by pixels.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace plexa::touchview {
namespace nautilus_edit_page_test {

// The Edit page alone: the page's parameter band and edit bar over the background.
class EditPageProbe : public NautilusSetListScreen {
protected:
    // Fills the whole page before anything else, because the two draw calls cover just their own
    // bands and pixels between them are checked against the background colour. Without a set list
    // screen the page stays plain background.
    void draw(QPainter& painter) override {
        fill(painter, "Background", QRectF(0, 0, kWidth, kHeight));
        const SetListScreen* state = setListScreen();
        if (!state) return;
        drawEditParameters(painter, *state);
        drawEditBar(painter, *state);
    }
};

using EditProbeRig = TouchRig<EditPageProbe>;

// Slot 0 holds volume 100 and dynamics 64, so a step either way is seen.
TouchViewSetList editSample() {
    // The dynamics switch is left as the sample has it, which the tests below rely on being off:
    // the first press of the button is expected to send an on state of 1, along with the 64 set
    // here.
    TouchViewSetList list = duderuSample();
    list.slotList[0].volume = 100;
    list.slotList[0].dynamics = 64;
    return list;
}

// Builds a rig on set list 0 and turns it to the Edit page, ready for presses or drawing. The rig
// type defaults to the full control, and the drawing tests pass EditProbeRig to get the page
// alone. Each call gives a new rig, so no focus, clipboard or recorded call carries over from an
// earlier case.
template <typename Rig = NautilusRig>
std::unique_ptr<Rig> editRig(const TouchViewSetList& list = editSample(), bool editableHost = true, double scale = 1.0) {
    auto rig = std::make_unique<Rig>(list, 0, editableHost, scale);
    rig->host.nautilus = true;
    rig->state.showPage(ScreenPage::Edit);
    return rig;
}

constexpr QPointF kTypeField{50, 98};
constexpr QPointF kSoundField{250, 98};
// Lies between the type and sound fields, in the strip around the chevron. A press here is
// expected to open the same sound dialog as the sound field.
constexpr QPointF kSoundChevron{110, 98};
constexpr QPointF kNameField{600, 98};
constexpr QPointF kVolumeField{142, 122};
// One place with two meanings: the hold time for the sample's slot, the keyboard track once the
// slot's kind is Song.
constexpr QPointF kSecondField{250, 122};
constexpr QPointF kTransposeField{635, 122};
constexpr QPointF kDynamicsField{746, 122};
constexpr QPointF kDynamicsButton{694, 122};
constexpr QPointF kColorButton{321, 123};
constexpr QPointF kCommentButton{400, 123};
constexpr QPointF kFontButton{480, 123};
constexpr QPointF kRangeTool{236, 446};
constexpr QPointF kCut{310, 445};
constexpr QPointF kCopy{392, 445};
constexpr QPointF kPaste{474, 440};
constexpr QPointF kInsert{556, 440};

// One press and what must hold after it. The defaults describe a press that does nothing, so a row
// with just a name and a point still asserts no dialog, no focus, no unavailable message and no
// host call. Rows are filled by position, so a new member belongs at the end or each longer row
// has to change.
struct EditPressCase {
    const char* name;
    QPointF point;
    ScreenDialog dialog = ScreenDialog::None;
    EditField field = EditField::None;
    QString unavailable = {};
    QStringList calls = {};
    // When set, the rig gets a catalogue before the press. Without one the sound field reports
    // itself unavailable and opens no dialog.
    bool catalogue = false;
    // Further checks on the state after the press, for effects the other members can't express. An
    // empty function is skipped.
    std::function<void(const SetListScreen&)> check = {};
};

TEST(NautilusSetListScreen, EditPressesReachEveryTarget) {
    // Declared ahead of the loops because the rigs are handed its address, so it has to outlive
    // each of them.
    ScreenFixedCatalogue catalogue;
    // The group rows start from slot 0: the next group shows from 16, and the previous one wraps
    // round to 112, the last group of 16 among 128 slots. The recorded dynamics call reads slot,
    // on state, value, so "setDynamics(0,1,64)" switches slot 0 on and keeps its 64. The last two
    // rows aim at gaps between targets and expect nothing to happen.
    const std::vector<EditPressCase> cases = {
        {"type field", kTypeField, ScreenDialog::TypeMenu},
        {"sound field", kSoundField, ScreenDialog::SoundSelect, EditField::None, {}, {}, true,
         [](const SetListScreen& s) { EXPECT_EQ(s.listPageSize(), 8); }},
        {"chevron strip", kSoundChevron, ScreenDialog::SoundSelect, EditField::None, {}, {}, true},
        {"sound without catalogue", kSoundField, ScreenDialog::None, EditField::None, QStringLiteral("Program Select")},
        {"slot name", kNameField, ScreenDialog::TextEdit, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_EQ(s.textTarget(), TextTarget::SlotName); }},
        {"volume", kVolumeField, ScreenDialog::None, EditField::Volume},
        {"hold time", kSecondField, ScreenDialog::None, EditField::HoldTime},
        {"transpose", kTransposeField, ScreenDialog::None, EditField::Transpose},
        {"dynamics value", kDynamicsField, ScreenDialog::None, EditField::Dynamics},
        {"dynamics button", kDynamicsButton, ScreenDialog::None, EditField::None, {}, {QStringLiteral("setDynamics(0,1,64)")}, false,
         [](const SetListScreen& s) { EXPECT_TRUE(s.selectedSlot().dynamicsOn); }},
        {"color", kColorButton, ScreenDialog::SlotColor},
        {"edit comment", kCommentButton, ScreenDialog::TextEdit, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_EQ(s.textTarget(), TextTarget::Comment); }},
        {"font", kFontButton, ScreenDialog::CommentFont},
        {"range tool", kRangeTool, ScreenDialog::None, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_TRUE(s.rangeTool()); }},
        {"cut", kCut, ScreenDialog::None, EditField::None, {}, {QStringLiteral("setSlots(0, 128)")}, false,
         [](const SetListScreen& s) { EXPECT_EQ(s.clipboard().size(), 1U); }},
        {"copy", kCopy, ScreenDialog::None, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_EQ(s.clipboard().size(), 1U); }},
        {"paste with nothing copied", kPaste},
        {"insert with nothing copied", kInsert},
        {"next group", {736, 447}, ScreenDialog::None, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_EQ(s.firstShown(), 16); }},
        {"previous group", {64, 447}, ScreenDialog::None, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_EQ(s.firstShown(), 112); }},
        {"page menu", {750, 10}, ScreenDialog::PageMenu},
        {"set list row without catalogue", {200, 37}, ScreenDialog::None, EditField::None, QStringLiteral("Set List Select")},
        {"between type field and chevron", {99, 98}},
        {"band below the fields", {190, 133}},
    };
    for (const double scale : {1.0, 1.5}) {
        for (const EditPressCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            auto rig = editRig(editSample(), true, scale);
            if (c.catalogue) rig->state.setCatalogue(&catalogue);
            rig->tap(c.point);
            // No press in the table may leave the Edit page, not even one that opens the page
            // menu.
            EXPECT_EQ(rig->state.page(), ScreenPage::Edit);
            EXPECT_EQ(rig->state.activeDialog(), c.dialog);
            EXPECT_EQ(rig->state.focusedField(), c.field);
            // An assertion rather than an expectation, since the message is read from entry 0 just
            // below. A failure here ends the whole test, so later cases don't run.
            ASSERT_EQ(rig->unavailable.count(), c.unavailable.isEmpty() ? 0 : 1);
            if (!c.unavailable.isEmpty()) {
                EXPECT_EQ(rig->unavailable.at(0).at(0).toString(), c.unavailable);
            }
            // Compares the full list, so a row without calls also proves that the press sent
            // nothing to the host.
            EXPECT_EQ(rig->host.calls, c.calls);
            if (c.check) c.check(rig->state);
        }
    }
}

TEST(NautilusSetListScreen, EditPressAreasCountTheirEdges) {
    ScreenFixedCatalogue catalogue;
    auto rig = editRig();
    rig->state.setCatalogue(&catalogue);
    rig->tap(QPointF(102, 88));  // corner of the strip around the chevron
    EXPECT_EQ(rig->state.activeDialog(), ScreenDialog::SoundSelect);
    // Closes the sound dialog so that the next tap is answered by the page's volume field.
    rig->state.cancelDialog();
    rig->tap(QPointF(160, 131));  // far corner of the volume field
    EXPECT_EQ(rig->state.focusedField(), EditField::Volume);
    rig->tap(QPointF(262, 461));  // far corner of the range tool
    EXPECT_TRUE(rig->state.rangeTool());
    // The tool is already armed, and a second hit would toggle it off. Staying armed therefore
    // shows that x 263 misses, while 262 above was still inside.
    rig->tap(QPointF(263, 461));  // just past it
    EXPECT_TRUE(rig->state.rangeTool());
}

// Upward drags raise a value and downward drags lower it, with the distance divided by four and
// the rest dropped. Nine pixels up is two steps, so volume goes from 100 to 102; eight down is two
// steps, so dynamics goes from 64 to 62.
TEST(NautilusSetListScreen, EditValueDragsStepFourPixelsAStep) {
    // Distances count in page pixels at either scale. At 1.5 the nine pixels cover 13.5 on the
    // widget, which would make three steps if they were counted there, and the three-pixel drag
    // would wrongly make one.
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        auto rig = editRig(editSample(), true, scale);
        rig->drag(kVolumeField, kVolumeField - QPointF(0, 3), 1);  // short of a step
        EXPECT_TRUE(rig->host.calls.isEmpty());
        // Starts afresh from the press. If the three pixels of the drag before were carried over,
        // twelve in all would give 103 instead of 102.
        rig->drag(kVolumeField, kVolumeField - QPointF(0, 9), 1);
        EXPECT_EQ(rig->state.selectedSlot().volume, 102);
        EXPECT_EQ(rig->host.calls.last(), QStringLiteral("setVolume(0,102)"));
        rig->drag(kDynamicsField, kDynamicsField + QPointF(0, 8), 2);
        EXPECT_EQ(rig->state.selectedSlot().dynamics, 62);
        // The middle 0 is the on state: dragging the value sends it along unchanged and does not
        // switch dynamics on.
        EXPECT_EQ(rig->host.calls.last(), QStringLiteral("setDynamics(0,0,62)"));
        rig->drag(kTransposeField, kTransposeField - QPointF(0, 9), 3);
        EXPECT_EQ(rig->state.selectedSlot().transpose, 2);
    }
}

// The same field that holds the hold time must act on the track for a Song slot. Nine pixels up is
// two steps, so track 3 becomes 5.
TEST(NautilusSetListScreen, EditSongSlotFocusesTheKeyboardTrack) {
    TouchViewSetList list = editSample();
    list.slotList[0].kind = static_cast<int>(SlotKind::Song);
    list.slotList[0].keyboardTrack = 3;
    auto rig = editRig(list, true, 1.5);
    rig->drag(kSecondField, kSecondField - QPointF(0, 9), 1);
    EXPECT_EQ(rig->state.focusedField(), EditField::KeyboardTrack);
    // The exact list shows a single call with the final value, not one call for 4 and another for
    // 5.
    EXPECT_EQ(rig->host.calls, QStringList{QStringLiteral("setKeyboardTrack(0,5)")});
}

TEST(NautilusSetListScreen, EditReadOnlyAnswersNameWhatWasPressed) {
    ScreenFixedCatalogue catalogue;
    // Shared by the four value fields, which answer with one general message instead of their own
    // names.
    const QString values = QStringLiteral("Changing values, in this set's file");
    // The rows also fix which check comes first. A missing catalogue is reported before the
    // read-only set, so that message has no ending about the file. Read-only is reported before an
    // empty clipboard, so Paste and Insert answer here although they stay silent on an editable
    // set. Copy and the range tool still work, because neither changes the list.
    const std::vector<EditPressCase> cases = {
        {"type", kTypeField, ScreenDialog::None, EditField::None, QStringLiteral("Type, in this set's file")},
        {"sound", kSoundField, ScreenDialog::None, EditField::None, QStringLiteral("Program Select, in this set's file"), {}, true},
        {"sound without catalogue", kSoundField, ScreenDialog::None, EditField::None, QStringLiteral("Program Select")},
        {"slot name", kNameField, ScreenDialog::None, EditField::None, QStringLiteral("Slot Name, in this set's file")},
        // The field takes the focus, but no drag follows.
        {"volume", kVolumeField, ScreenDialog::None, EditField::Volume, values},
        {"hold time", kSecondField, ScreenDialog::None, EditField::HoldTime, values},
        {"transpose", kTransposeField, ScreenDialog::None, EditField::Transpose, values},
        {"dynamics value", kDynamicsField, ScreenDialog::None, EditField::Dynamics, values},
        {"dynamics button", kDynamicsButton, ScreenDialog::None, EditField::None, QStringLiteral("Dynamics, in this set's file")},
        {"color", kColorButton, ScreenDialog::None, EditField::None, QStringLiteral("Color, in this set's file")},
        {"edit comment", kCommentButton, ScreenDialog::None, EditField::None, QStringLiteral("Edit Comment, in this set's file")},
        {"font", kFontButton, ScreenDialog::None, EditField::None, QStringLiteral("Font, in this set's file")},
        {"cut", kCut, ScreenDialog::None, EditField::None, QStringLiteral("Cut, in this set's file"), {}, false,
         [](const SetListScreen& s) { EXPECT_TRUE(s.clipboard().empty()); }},
        {"paste with nothing copied", kPaste, ScreenDialog::None, EditField::None, QStringLiteral("Paste, in this set's file")},
        {"insert with nothing copied", kInsert, ScreenDialog::None, EditField::None, QStringLiteral("Insert, in this set's file")},
        {"copy", kCopy, ScreenDialog::None, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_EQ(s.clipboard().size(), 1U); }},
        {"range tool", kRangeTool, ScreenDialog::None, EditField::None, {}, {}, false,
         [](const SetListScreen& s) { EXPECT_TRUE(s.rangeTool()); }},
    };
    for (const double scale : {1.0, 1.5}) {
        for (const EditPressCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            auto rig = editRig(editSample(), false, scale);
            if (c.catalogue) rig->state.setCatalogue(&catalogue);
            // Taken after the rig is set up, so the comparison below covers the press and drag
            // alone.
            const TouchViewSetList before = rig->state.list();
            // A drag, so a value that wrongly started one would step.
            rig->drag(c.point, c.point - QPointF(0, 12), 2);
            EXPECT_EQ(rig->state.activeDialog(), c.dialog);
            EXPECT_EQ(rig->state.focusedField(), c.field);
            ASSERT_EQ(rig->unavailable.count(), c.unavailable.isEmpty() ? 0 : 1);
            if (!c.unavailable.isEmpty()) {
                EXPECT_EQ(rig->unavailable.at(0).at(0).toString(), c.unavailable);
            }
            EXPECT_TRUE(rig->host.calls.isEmpty());
            // Compares the whole list, so a change to a value other than the pressed one is caught
            // too. Twelve pixels would be three steps on an editable set.
            EXPECT_EQ(rig->state.list(), before);
            if (c.check) c.check(rig->state);
        }
    }
}

// One rig runs through copy, paste, insert and cut in turn, so each step depends on the slots and
// clipboard left by the one before. Keep the order when adding steps.
TEST(NautilusSetListScreen, EditClipboardCommandsMoveSlots) {
    auto rig = editRig(editSample(), true, 1.5);
    rig->tap(kCopy);
    ASSERT_EQ(rig->state.clipboard().size(), 1U);
    EXPECT_TRUE(rig->host.calls.isEmpty());  // copying stores nothing
    rig->state.selectSlot(3);
    rig->tap(kPaste);
    EXPECT_EQ(rig->host.calls, QStringList{QStringLiteral("setSlots(3, 128)")});
    // Paste replaces the selected slot in place: slot 3 now holds the copy of slot 0.
    EXPECT_EQ(rig->state.list().slotList[3].soundName, QStringLiteral("Sound 0"));
    rig->state.selectSlot(5);
    rig->tap(kInsert);
    EXPECT_EQ(rig->host.calls.last(), QStringLiteral("setSlots(5, 128)"));
    EXPECT_EQ(rig->state.list().slotList[5].soundName, QStringLiteral("Sound 0"));
    // Insert makes room instead of replacing, so the former slot 5 has moved on to 6.
    EXPECT_EQ(rig->state.list().slotList[6].soundName, QStringLiteral("Sound 5"));
    rig->tap(kCut);
    EXPECT_EQ(rig->host.calls.size(), 3);
    // Cut closes the gap it leaves: Sound 5, pushed to slot 6 by the insert, is back in slot 5.
    EXPECT_EQ(rig->state.list().slotList[5].soundName, QStringLiteral("Sound 5"));
    // The cut replaced the copied slot on the clipboard. The text gives the slot number it was cut
    // from, then its name.
    EXPECT_EQ(rig->state.clipboardText(), QStringLiteral("5: Sound 0"));
    rig->tap(kDynamicsButton);
    rig->tap(kDynamicsButton);
    // Skips the three calls from paste, insert and cut. Two presses switch dynamics on and off
    // again, with the value 0 sent along both times, and slot 5 is still the selected one after
    // the cut.
    EXPECT_EQ(rig->host.calls.mid(3), QStringList({QStringLiteral("setDynamics(5,1,0)"), QStringLiteral("setDynamics(5,0,0)")}));
}

// ---- drawing ----

struct EditPixel {
    // Shown in the failure trace, since the coordinates alone say little about which part of the
    // page is wrong.
    const char* name;
    QPointF at;
    // A colour name in the NAUTILUS palette, looked up when the pixels are compared.
    const char* colour;
};

// The counterpart of inkedPixels: that counts the pixels differing from the colour, so the area
// less that count leaves the matching ones. Give rectangles with whole sides, as the area is cut
// to an integer: 12 by 15 is 180, but 12.5 by 15 would become 187.
int pixelsOf(const QImage& image, const QRectF& rect, const QColor& colour) {
    const int area = static_cast<int>(rect.width() * rect.height());
    return area - inkedPixels(image, rect, colour);
}

// Expectations rather than assertions, so one run reports every wrong pixel in the list.
void expectPixels(const QImage& image, const std::vector<EditPixel>& pixels) {
    for (const EditPixel& p : pixels) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(pixelAt(image, p.at.x(), p.at.y()), nautilusColour(p.colour));
    }
}

TEST(NautilusSetListScreen, EditPageDrawsBandFieldsButtonsAndPentagons) {
    auto rig = editRig<EditProbeRig>();
    // The palette object is shared, and its list may already hold names missed by earlier tests.
    // Comparing with this copy counts just the misses of this drawing.
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    const QImage image = rig->render();
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);  // no colour name missing
    // Many points come in pairs on either side of an edge, so a shape that shifts or grows fails.
    // The font button is body at row 131 and outline at 132. Cut narrows downwards, with fill at
    // (310, 460) but background at (280, 460); Paste and Insert narrow upwards, which is why their
    // points are tested at row 428 and the foot at 454.
    expectPixels(image, {
                            {"band", {15, 112}, "Panel"},
                            {"band's last row", {400, 135}, "Panel"},
                            {"below the band", {400, 137}, "Background"},
                            {"type field", {93, 90}, "Field"},
                            {"no type focus", {15, 98}, "Panel"},
                            {"sound field", {300, 90}, "Field"},
                            {"name field", {700, 100}, "Field"},
                            {"volume field", {142, 122}, "Field"},
                            {"no volume focus", {121, 122}, "Panel"},
                            {"second field", {270, 128}, "Field"},
                            {"transpose field", {640, 116}, "Field"},
                            {"dynamics field", {760, 129}, "Field"},
                            {"dynamics off", {665, 115}, "Field"},
                            {"color outline", {293, 112}, "ButtonOutline"},
                            {"color outline inner", {294, 133}, "ButtonOutline"},
                            {"color body", {295, 114}, "PanelDark"},
                            {"comment outline", {447, 120}, "ButtonOutline"},
                            {"comment body", {356, 115}, "PanelDark"},
                            {"font body", {480, 131}, "PanelDark"},
                            {"font outline", {480, 132}, "ButtonOutline"},
                            {"range tool", {212, 434}, "Panel"},
                            {"range line", {230, 469}, "RangeLine"},
                            {"under the range tool", {230, 465}, "Background"},
                            {"cut body", {310, 440}, "Panel"},
                            {"cut point", {310, 460}, "Panel"},
                            {"beside cut's point", {280, 460}, "Background"},
                            {"copy point", {392, 460}, "Panel"},
                            // Paste and Insert keep their fill when empty: only the label greys.
                            {"paste point", {474, 428}, "Panel"},
                            {"beside paste's point", {442, 428}, "Background"},
                            {"paste foot", {442, 454}, "Panel"},
                            {"insert point", {556, 428}, "Panel"},
                            {"beside insert's point", {588, 428}, "Background"},
                        });
    // The chevron between type and sound.
    EXPECT_GT(inkedPixels(image, QRectF(104, 91, 12, 15), nautilusColour("Panel")), 8);
    // The check above passes for marks of any colour. This one needs at least five pixels of
    // exactly the chevron's own colour.
    EXPECT_GT(pixelsOf(image, QRectF(104, 91, 12, 15), nautilusColour("Chevron")), 4);
}

TEST(NautilusSetListScreen, EditFocusedFieldGetsAGreenBarToItsLeft) {
    struct Case {
        const char* name;
        EditField field;
        QPointF bar;
    };
    // Each bar point lies in the panel strip just left of its field, so it shows the panel colour
    // while that field has no focus.
    const std::vector<Case> cases = {
        {"volume", EditField::Volume, {121, 122}},
        {"hold time", EditField::HoldTime, {223, 122}},
        {"transpose", EditField::Transpose, {614, 122}},
        {"dynamics", EditField::Dynamics, {727, 122}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = editRig<EditProbeRig>();
        rig->state.focus(c.field);
        const QImage image = rig->render();
        // Looks at all four bars for each focus, so a second bar lit by mistake fails as well as a
        // missing one.
        for (const Case& other : cases) {
            const char* expected = other.field == c.field ? "Green" : "Panel";
            EXPECT_EQ(pixelAt(image, other.bar.x(), other.bar.y()), nautilusColour(expected)) << other.name;
        }
        // The bar leaves a pixel free at the top and bottom of the field.
        EXPECT_EQ(pixelAt(image, c.bar.x(), 114), nautilusColour("Panel"));
        EXPECT_EQ(pixelAt(image, c.bar.x(), 115), nautilusColour("Green"));
        // Together with the panel rows at 114 and 130 this fixes the bar at rows 115 through 129,
        // fifteen in all.
        EXPECT_EQ(pixelAt(image, c.bar.x(), 129), nautilusColour("Green"));
        EXPECT_EQ(pixelAt(image, c.bar.x(), 130), nautilusColour("Panel"));
    }
}

TEST(NautilusSetListScreen, EditSongFocusesTheTrackAndTypeMenuTheType) {
    TouchViewSetList list = editSample();
    list.slotList[0].kind = static_cast<int>(SlotKind::Song);
    auto rig = editRig<EditProbeRig>(list);
    rig->state.focus(EditField::KeyboardTrack);
    // Opened after the focus is set, so both bars must show at once: the type bar follows the open
    // menu and does not take the focus from the track.
    rig->state.openTypeMenu();
    const QImage image = rig->render();
    EXPECT_EQ(pixelAt(image, 223, 122), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, 15, 98), nautilusColour("Green"));  // type field, while its menu is open
    // Ten rows above the lit point the strip is still panel, so the type bar, too, ends short of
    // the top.
    EXPECT_EQ(pixelAt(image, 15, 88), nautilusColour("Panel"));
    EXPECT_EQ(pixelAt(image, 509, 98), nautilusColour("Panel"));  // the name field is never focused
}

TEST(NautilusSetListScreen, EditDynamicsOnAndArmedRangeToolLightGreen) {
    TouchViewSetList list = editSample();
    list.slotList[0].dynamicsOn = true;
    auto rig = editRig<EditProbeRig>(list);
    rig->state.toggleRangeTool();
    // Fills the clipboard, which enables Paste for the last check, and must leave the range tool
    // armed for its green line.
    rig->state.copy();
    const QImage image = rig->render();
    EXPECT_EQ(pixelAt(image, 665, 115), nautilusColour("Green"));
    // Near the opposite corner from the point before, so the green has to fill the button and not
    // just one edge of it.
    EXPECT_EQ(pixelAt(image, 724, 130), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, 230, 469), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, 474, 428), nautilusColour("Panel"));  // Paste, now enabled
}

}  // namespace nautilus_edit_page_test
}  // namespace plexa::touchview
