// The Set Lists page against the real engine: loading both sides, placing by click and by drop,
// replacing, moving, clearing, copy now, the clipboard, whole lists, list management, the
// keyboard, sounds in banks only, the user's own Set List and the memory bars. After each change
// the tiles are what the engine holds.
#include "app/builder_test_support.hpp"

#include <QDir>

#include "Shell/elided_label.hpp"
#include "Shell/slot_drag_formats.hpp"
#include "Duderu.TouchView/keyboard_preview.hpp"
#include "Views/SetLists/keyboard_preview_opener.hpp"
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/touchview_layout.hpp"
#include "Engine/set_list_render_source.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Engine/into_my_set_list.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>

#include <cmath>
#include <memory>

namespace plexa::views {
namespace builder_view_test {

using namespace builder_test_support;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;

class BuilderViewEngine : public SharedEngineSuite<BuilderViewEngine, BuilderEngine> {
protected:
    void SetUp() override { real().startAfresh(); }
};

// A drop of a source slot on a target tile, as a drag from the page's own source grid ends.
bool dropSource(BuilderRig& rig, int sourceSlot, int targetSlot) {
    std::unique_ptr<QMimeData> data(shell::SlotDragFormats::forSlot(shell::SlotDragFormats::sourceSlot(), sourceSlot));
    return rig.page->selection().targetDropped(rig.page->targetSlots().value(targetSlot), data.get());
}

bool dropTarget(BuilderRig& rig, int fromSlot, int toSlot) {
    std::unique_ptr<QMimeData> data(shell::SlotDragFormats::forSlot(shell::SlotDragFormats::targetSlot(), fromSlot));
    return rig.page->selection().targetDropped(rig.page->targetSlots().value(toSlot), data.get());
}

// Places source slot `from` at `to` the way a click does: arm the source, click the empty tile.
void placeByClick(BuilderRig& rig, int from, int to) {
    rig.pressTile(false, from);
    while (rig.page->targetPage() != to / 16) rig.click(to / 16 > rig.page->targetPage() ? "TargetNextButton" : "TargetPrevButton");
    rig.pressTile(true, to);
    ASSERT_TRUE(rig.settle());
}

TEST_F(BuilderViewEngine, LoadsTheImportedSetsAndTheNewSetAndPagesBothGrids) {
    BuilderRig rig(real().session.get());
    auto* donors = rig.find<QComboBox>("DonorCombo");
    ASSERT_EQ(donors->count(), 4);
    // The first listed set is shown; the tests compose from LIVE.
    const int live = donors->findText("LIVE");
    ASSERT_GE(live, 0);
    donors->setCurrentIndex(live);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rig.find<QComboBox>("SetListCombo")->currentText() == QStringLiteral("000 · Gig"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    EXPECT_EQ(rig.page->sourceSlots().value(0)->name, "Warm Pad");
    EXPECT_EQ(rig.page->sourceSlots().value(3)->refType, 2);
    EXPECT_EQ(rig.page->sourceTiles()[1]->tile()->name, "Soft Pad");
    EXPECT_EQ(rig.find<QComboBox>("TargetListCombo")->currentText(), "000");
    EXPECT_EQ(rig.page->targetSlots().size(), 128);
    expectTilesMatchState(*rig.page, real().state());
    EXPECT_EQ(rig.find<QComboBox>("DeviceCombo")->currentText(),
              QString::fromStdString(real().state()["device"]["label"].get<std::string>()));
    EXPECT_EQ(rig.find<QLabel>("TargetHeader")->text(), QStringLiteral("SET LIST — YOUR NEW SET"));
    EXPECT_EQ(rig.find<QPushButton>("EqTagButton")->text(), "EQ: flat");

    EXPECT_EQ(rig.find<QLabel>("TargetRangeText")->text(), QStringLiteral("000 – 015"));
    EXPECT_FALSE(rig.find<QPushButton>("TargetPrevButton")->isEnabled());
    for (int page = 1; page < 8; ++page) rig.click("TargetNextButton");
    EXPECT_EQ(rig.find<QLabel>("TargetRangeText")->text(), QStringLiteral("112 – 127"));
    EXPECT_FALSE(rig.find<QPushButton>("TargetNextButton")->isEnabled());
    EXPECT_EQ(rig.page->targetTiles()[15]->tile()->slot, 127);
    rig.click("SourceNextButton");
    EXPECT_EQ(rig.find<QLabel>("SourceRangeText")->text(), QStringLiteral("016 – 031"));

    // Another set: its Set Lists, and the page keeps it on a reload.
    donors->setCurrentIndex(donors->findText("NAUT"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().value(0) && rig.page->sourceSlots().value(0)->nautilus; }, 10000));
    EXPECT_EQ(rig.page->sourcePage(), 0);
    plexa::testing::await(rig.page->initializeAsync(real().session.get()));
    EXPECT_EQ(donors->currentText(), "NAUT");
}

// The bank place an export gives the sound in Set List 000 at `slot` ("INT-A 125"), from a real export.
QString exportedPlaceOf(BuilderEngine& engine, int slot, const QString& name) {
    static int exports = 0;
    const QString out = QDir(engine.temp.path()).filePath("places");
    QDir().mkpath(out);
    const Json exported = engine.call("plexa.export", JsonArgs::of("outputRoot", out, "packageName",
                                                                   "Places" + std::to_string(++exports)));
    const QString lead = QStringLiteral("Set List 000 slot %1: %2 -> Program ").arg(slot, 3, 10, QLatin1Char('0')).arg(name);
    for (const Json& line : exported["placedAt"]) {
        const QString text = QString::fromStdString(line.get<std::string>());
        if (text.startsWith(lead)) return text.mid(lead.size());
    }
    return {};
}

TEST_F(BuilderViewEngine, PlacesByClickAndByDropAndAsksBeforeReplacing) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));

    placeByClick(rig, 0, 5);
    const QString warmPlace = exportedPlaceOf(real(), 5, "Warm Pad");
    ASSERT_FALSE(warmPlace.isEmpty());
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::placed("Warm Pad", 5) + SetListOutcomes::exportPlace(warmPlace));
    EXPECT_EQ(rig.page->targetSlot(), 5);
    EXPECT_EQ(rig.find<QLabel>("TargetSlotTitle")->text(), QStringLiteral("005  Warm Pad"));
    EXPECT_TRUE(rig.find<QPushButton>("RenameSlotButton")->isEnabled());
    expectTilesMatchState(*rig.page, real().state());

    // On an empty slot a drop places at once; on a taken one it asks, both ways.
    ASSERT_TRUE(dropSource(rig, 2, 6));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.page->targetSlots().value(6)->name, "Rom Keys");
    scope.dialogs->answers.push_back(pressButton("Cancel"));
    ASSERT_TRUE(dropSource(rig, 1, 5));
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Replace this sound?");
    EXPECT_EQ(scope.dialogs->seen[0].text,
              "Replace 'Warm Pad' in slot 005 with 'Soft Pad'?\n\n'Warm Pad' is taken out of your new set. Undo brings it back.");
    EXPECT_EQ(rig.lastStatus(), "Nothing was placed.");
    EXPECT_EQ(rig.page->targetSlots().value(5)->name, "Warm Pad");
    scope.dialogs->answers.push_back(pressButton("Replace"));
    ASSERT_TRUE(dropSource(rig, 1, 5));
    ASSERT_TRUE(rig.settle());
    const QString softPlace = exportedPlaceOf(real(), 5, "Soft Pad");
    ASSERT_FALSE(softPlace.isEmpty());
    EXPECT_EQ(rig.lastStatus(),
              SetListOutcomes::placedReplacing("Soft Pad", 5, "Warm Pad") + SetListOutcomes::exportPlace(softPlace));
    expectTilesMatchState(*rig.page, real().state());

    // A Song is refused by the engine: its words alone, no failure, and the dialog.
    scope.dialogs->answers.push_back(pressButton("OK"));
    ASSERT_TRUE(dropSource(rig, 3, 9));
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(scope.dialogs->seen.size(), 3u);
    EXPECT_EQ(scope.dialogs->seen[2].title, "This sound was not placed");
    EXPECT_EQ(rig.lastStatus(), rig.page->lastRefusal());
    EXPECT_TRUE(rig.statuses.filter("failed").isEmpty()) << rig.lastStatus().toStdString();
    EXPECT_TRUE(rig.page->targetSlots().value(9)->name.isEmpty());
    EXPECT_EQ(rig.busies, rig.idles);

    // Another set chosen on the left: the line speaks of it, no longer of the failed placement.
    auto* donors = rig.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText("MINE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lastStatus() == "MINE: 1 Set List to choose from."; }, 10000))
        << rig.lastStatus().toStdString();
}

TEST_F(BuilderViewEngine, MovesAndClearsSlots) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 1);
    placeByClick(rig, 1, 2);
    placeByClick(rig, 2, 3);

    ASSERT_FALSE(dropTarget(rig, 1, 1));  // onto itself: nothing
    ASSERT_TRUE(dropTarget(rig, 1, 7));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), "Moved slot 001 → 007.");
    scope.dialogs->answers.push_back(pressButton("Replace"));
    ASSERT_TRUE(dropTarget(rig, 2, 7));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(scope.dialogs->seen.back().text, "Replace 'Warm Pad' in slot 007 with 'Soft Pad' from slot 002?\n\n'Warm Pad' is "
                                               "taken out of your new set. Undo brings it back.");
    EXPECT_EQ(rig.lastStatus(), "Moved slot 002 → 007 and replaced 'Warm Pad'. Undo brings 'Warm Pad' back.");
    expectTilesMatchState(*rig.page, real().state());

    // One chosen slot cleared by the Delete key, as by the button; typing in the slot's name box keeps the key.
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    rig.pressTile(true, 7);
    auto* slotName = rig.find<QLineEdit>("TargetSlotNameBox");
    slotName->setFocus();
    QTest::keyClick(slotName, Qt::Key_Delete);
    ASSERT_TRUE(rig.settle());
    EXPECT_FALSE(rig.page->targetSlots().value(7)->name.isEmpty());
    rig.tileOf(true, 7)->setFocus();
    QTest::keyClick(rig.tileOf(true, 7), Qt::Key_Delete);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), "Cleared slot 007.");
    EXPECT_TRUE(rig.page->targetSlots().value(7)->name.isEmpty());
    // Two ticked with the primary modifier, cleared by the button.
    placeByClick(rig, 0, 4);
    rig.pressTile(true, 3, Qt::ControlModifier);
    rig.pressTile(true, 4, Qt::ControlModifier);
    EXPECT_EQ(rig.find<QLabel>("TargetSelCount")->text(), "2 selected");
    rig.click("DeleteButton");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), "Cleared 2 slots.");
    EXPECT_TRUE(real().state()["placements"].empty());
    expectTilesMatchState(*rig.page, real().state());
    EXPECT_EQ(rig.busies, rig.idles);
}

TEST_F(BuilderViewEngine, CopyNowFillsFreeSlotsFromTheChosenOneOnPastTheLast) {
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    // Slot 127 is taken: the copies go to 126, then 000 and 001.
    placeByClick(rig, 2, 127);
    rig.pressTile(true, 126);
    ASSERT_EQ(rig.page->targetSlot(), 126);
    rig.click("SourceSelectToggle");
    for (int slot : {0, 1, 2}) rig.pressTile(false, slot);
    EXPECT_EQ(rig.find<QLabel>("SourceSelCount")->text(), "3 selected");
    rig.click("CopySelectedButton");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::copied(3));
    const Json state = real().state();
    expectTilesMatchState(*rig.page, state);
    EXPECT_EQ(rig.page->targetSlots().value(126)->name, "Warm Pad");
    EXPECT_EQ(rig.page->targetSlots().value(0)->name, "Soft Pad");
    EXPECT_EQ(rig.page->targetSlots().value(1)->name, "Rom Keys");
    EXPECT_EQ(rig.page->targetSlot(), 1);
    EXPECT_EQ(rig.page->targetPage(), 0);
    // One busy pair, with a line per sound.
    EXPECT_EQ(rig.busyTitles.back(), "Copying 3 sounds…");
    EXPECT_EQ(rig.busyLines.mid(rig.busyLines.size() - 3),
              (QStringList{"Copying 1 of 3…", "Copying 2 of 3…", "Copying 3 of 3…"}));
    EXPECT_EQ(rig.busies, rig.idles);
}

TEST_F(BuilderViewEngine, PastesAskWhenFreeSlotsAreShortAndEachStepUndoes) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 10);
    placeByClick(rig, 1, 11);
    placeByClick(rig, 2, 12);
    for (int slot : {10, 11, 12}) rig.pressTile(true, slot, Qt::ControlModifier);

    // Copies into the last page, where only 126 and 127 are free.
    rig.page->onCopyTargetsSelected();
    EXPECT_EQ(rig.page->copiedTargets(), (QList<int>{10, 11, 12}));
    for (int page = 0; page < 7; ++page) rig.click("TargetNextButton");
    rig.pressTile(true, 126);
    scope.dialogs->answers.push_back(pressButton(SetListOutcomes::pasteButton(2)));
    rig.click("PasteButton");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(scope.dialogs->seen.back().title, "Not enough free slots");
    EXPECT_EQ(scope.dialogs->seen.back().defaultButton, "Cancel");
    EXPECT_EQ(rig.page->targetSlots().value(126)->name, "Warm Pad");
    EXPECT_EQ(rig.page->targetSlots().value(127)->name, "Soft Pad");
    expectTilesMatchState(*rig.page, real().state());
    EXPECT_EQ(rig.page->copiedTargets(), (QList<int>{10, 11, 12}));  // copies stay on the clipboard

    // Nothing free from 127 on: the one-button notice, nothing pasted.
    rig.pressTile(true, 127);
    scope.dialogs->answers.push_back(pressButton("Cancel"));
    rig.page->selection()._targetSlot = 127;
    plexa::testing::await(rig.page->pasteIntoAsync(127));
    EXPECT_EQ(scope.dialogs->seen.back().buttons, QStringList{"Cancel"});
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::pasteCancelled(0, 127, 3));

    // Cut three slots and paste them on page 1: three moves, and three Undos from the page put
    // them back where they were.
    QObject::connect(rig.page, &BuilderPage::undoRequested, rig.page, [&] {
        real().call(QStringLiteral("plexa.undo"));
        plexa::testing::await(rig.page->initializeAsync(real().session.get()));
    });
    for (int page = 0; page < 7; ++page) rig.click("TargetPrevButton");
    EXPECT_EQ(rig.find<QLabel>("TargetSelCount")->text(), "3 copied — paste here or in another set list");
    const Json before = real().state();
    rig.click("CutButton");
    EXPECT_EQ(rig.page->cutSlots(), (QList<int>{10, 11, 12}));
    rig.click("TargetNextButton");
    rig.pressTile(true, 20);
    rig.click("PasteButton");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::movedSlots(3));
    EXPECT_TRUE(rig.page->cutSlots().isEmpty());
    EXPECT_EQ(rig.page->targetSlots().value(20)->name, "Warm Pad");
    expectTilesMatchState(*rig.page, real().state());
    for (int step = 0; step < 3; ++step) rig.click("UndoButton");
    const Json after = real().state();
    EXPECT_EQ(after["placements"], before["placements"]);
    expectTilesMatchState(*rig.page, after);
    EXPECT_EQ(rig.busies, rig.idles);
}

TEST_F(BuilderViewEngine, AddsAWholeSetListIntoANewListAndIntoTheShownOne) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 2, 0);  // slot 000 of the shown list is in use

    // A new list: the Song is left out and reported.
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        auto radios = dialog.findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 2);
        EXPECT_TRUE(radios[0]->isChecked());
        pressButton(SetListOutcomes::addButton(3))(dialog);
    });
    scope.dialogs->answers.push_back(pressButton("OK"));
    rig.click("AddWholeSetListButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.dialogs->seen.size() == 2 && rig.settle(1); }, 60000));
    EXPECT_EQ(scope.dialogs->seen[0].title, "Add the whole Set List");
    EXPECT_EQ(scope.dialogs->seen[1].title, "Not every sound was added");
    EXPECT_EQ(rig.page->targetSetList(), "001");
    EXPECT_TRUE(rig.lastStatus().startsWith(SetListOutcomes::added(3, "001", "Gig"))) << rig.lastStatus().toStdString();
    EXPECT_EQ(rig.find<QComboBox>("TargetListCombo")->count(), 2);
    expectTilesMatchState(*rig.page, real().state("001"));

    // Into the shown list 000, whose slot 000 is taken: skipped, and said so.
    rig.find<QComboBox>("TargetListCombo")->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetSetList() == "000" && !rig.page->targetSlots().value(0)->name.isEmpty(); }, 10000));
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        auto radios = dialog.findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 2);
        radios[1]->setChecked(true);
        pressButton(SetListOutcomes::addButton(2))(dialog);
    });
    scope.dialogs->answers.push_back(pressButton("OK"));
    rig.click("AddWholeSetListButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.dialogs->seen.size() == 4 && rig.settle(1); }, 60000));
    EXPECT_EQ(rig.page->targetSetList(), "000");
    EXPECT_EQ(rig.page->targetSlots().value(0)->name, "Rom Keys");
    EXPECT_EQ(rig.page->targetSlots().value(1)->name, "Soft Pad");
    expectTilesMatchState(*rig.page, real().state());

    // Again into the shown list, whose slots all hold its sounds now: that choice adds nothing, so
    // it cannot be taken, and the new list is chosen.
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        auto radios = dialog.findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 2);
        EXPECT_TRUE(radios[0]->isChecked());
        EXPECT_FALSE(radios[1]->isEnabled());
        pressButton("Cancel")(dialog);
    });
    rig.click("AddWholeSetListButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.dialogs->seen.size() == 5 && rig.settle(1); }, 60000));
    EXPECT_EQ(rig.busies, rig.idles);
    for (const QString& line : rig.busyLines) {
        EXPECT_TRUE(line.startsWith("Adding ") || line == "Finishing…" || line == "Saving the project…")
            << line.toStdString();
    }
}

TEST_F(BuilderViewEngine, ManagesTheTargetSetLists) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));

    // The only list cannot go.
    scope.dialogs->answers.push_back(pressButton("OK"));
    plexa::testing::await(rig.page->deleteSetListAsync());
    EXPECT_EQ(scope.dialogs->seen.back().title, "This Set List cannot be deleted");

    rig.click("NewSetListButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetSetList() == "001"; }, 10000));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), "Created Set List 001 'Set List 001'. Rename it in the name box.");

    // A name typed and committed with Enter goes to the list it was typed for.
    auto* name = rig.find<QLineEdit>("TargetNameBox");
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Encores");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetName() == "Encores"; }, 10000));
    EXPECT_EQ(rig.lastStatus(), "Renamed Set List 001 to 'Encores'.");
    // Typed but not committed when the shown list changes: it still goes to 001.
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Late Show");
    rig.find<QComboBox>("TargetListCombo")->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetSetList() == "000"; }, 10000));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(QString::fromStdString(real().state("001")["targetName"].get<std::string>()), "Late Show");

    placeByClick(rig, 0, 0);
    placeByClick(rig, 1, 1);
    rig.page->findChild<QAction*>("DuplicateSetListItem")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetSetList() == "002"; }, 10000));
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(rig.lastStatus().startsWith("Duplicated as Set List 002 '")) << rig.lastStatus().toStdString();
    EXPECT_TRUE(rig.lastStatus().endsWith("' with 2 sounds.")) << rig.lastStatus().toStdString();
    expectTilesMatchState(*rig.page, real().state("002"));

    rig.page->findChild<QAction*>("SortSetListItem")->trigger();
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.page->targetSlots().value(0)->name, "Soft Pad");
    EXPECT_EQ(rig.page->targetSlots().value(1)->name, "Warm Pad");
    expectTilesMatchState(*rig.page, real().state("002"));

    scope.dialogs->answers.push_back(pressButton("Delete"));
    rig.page->findChild<QAction*>("DeleteSetListItem")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetSetList() == "000"; }, 10000));
    ASSERT_TRUE(rig.settle());
    EXPECT_TRUE(scope.dialogs->seen.back().text.endsWith("You can undo this.")) << scope.dialogs->seen.back().text.toStdString();
    EXPECT_EQ(rig.find<QComboBox>("TargetListCombo")->count(), 2);
    EXPECT_EQ(rig.busies, rig.idles);
}

TEST_F(BuilderViewEngine, TheKeyboardChoiceReachesTheEngineAndThePalette) {
    BuilderRig rig(real().session.get());
    QSignalSpy changed(rig.page, &BuilderPage::targetDeviceChanged);
    auto* device = rig.find<QComboBox>("DeviceCombo");
    int nautilus = -1;
    for (int i = 0; i < device->count(); ++i)
        if (device->itemText(i).contains("NAUTILUS", Qt::CaseInsensitive)) nautilus = i;
    ASSERT_GE(nautilus, 0);
    device->setCurrentIndex(nautilus);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1 && rig.page->targetNautilus(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lastStatus().startsWith("Building for "); }, 10000));
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::buildingFor(device->currentText()));
    EXPECT_EQ(rig.find<QLabel>("ColorNote")->text(), "The colours and names of the NAUTILUS's Slot Color.");
    EXPECT_EQ(QString::fromStdString(real().state()["device"]["platform"].get<std::string>()), "nautilus");
}

TEST_F(BuilderViewEngine, TheTargetBarCountsSharedSamplesOnceAsTheExportWritesThem) {
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    for (int slot = 0; slot < 3; ++slot) placeByClick(rig, slot, slot);
    const Json budget = real().state()["budget"];
    EXPECT_EQ(rig.find<QLabel>("TargetMemText")->text(),
              QString::fromStdString(budget["sampleSize"].get<std::string>() + " of " +
                                     budget["limitLabel"].get<std::string>()));
    const qint64 shared = qint64(std::filesystem::file_size(real().liveFolder.kmp_files[0]) +
                                 std::filesystem::file_size(real().liveFolder.ksf_files[0]));
    EXPECT_EQ(budget["sampleBytes"].get<qint64>(), shared);

    QTemporaryDir out;
    real().call(QStringLiteral("plexa.export"), JsonArgs::of("outputRoot", out.path().toStdString(), "packageName", "GIG"));
    qint64 written = 0;
    for (QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        const QString suffix = file.suffix().toUpper();
        if (suffix == "KSF" || suffix == "KMP") written += file.size();
    }
    EXPECT_EQ(written, budget["sampleBytes"].get<qint64>());
}

TEST_F(BuilderViewEngine, SoundsInBanksOnlyAreListedAndTakenOut) {
    ScriptedFlowDialogsScope scope;
    engine::Json objects = engine::Json::array();
    for (int slot : {0, 1}) {
        objects.push_back(JsonArgs::of("deviceBankId", 17, "slot", slot, "targetSlot", 0, "pinBank", "", "pinSlot", nullptr));
    }
    real().call(QStringLiteral("plexa.place_object"),
                JsonArgs::of("packageId", real().live.toStdString(), "objectType", "Program", "targetSetList", "000",
                             "bankOnly", true, "objects", objects));
    BuilderRig rig(real().session.get());
    QSignalSpy takenOut(rig.page, &BuilderPage::soundsTakenOut);
    auto* button = rig.find<QPushButton>("BankOnlyButton");
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), "In banks only (2)");
    // Where the export's plan puts each sound, as the engine tells it.
    QStringList planned;
    const engine::Json state = real().state();
    for (const engine::Json& row : state["bankPlacements"])
        if (row.contains("placedAt") && row["placedAt"].is_string())
            planned << QString::fromStdString(row["placedAt"].get<std::string>());
    ASSERT_FALSE(planned.isEmpty());
    scope.dialogs->answers.push_back([planned](QDialog& dialog) {
        auto* first = dialog.findChild<QCheckBox*>(QStringLiteral("BankOnlyTick0"));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->text().startsWith("Warm Pad  ·  Program from LIVE ")) << first->text().toStdString();
        // Where it goes stands whole on a line of its own, within the window's width: the plan's place.
        const QString last = first->text().section(QLatin1Char('\n'), -1);
        EXPECT_TRUE(last.startsWith(QStringLiteral("→  ")) && planned.contains(last.mid(3)))
            << first->text().toStdString();
        EXPECT_LE(first->sizeHint().width(), 620);
        dialog.adjustSize();
        if (const QByteArray picture = qgetenv("PLEXA_BANK_ONLY_PICTURE"); !picture.isEmpty())
            dialog.grab().save(QString::fromLocal8Bit(picture));
        first->setChecked(true);
        pressButton("Take the ticked sounds out")(dialog);
    });
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return takenOut.count() == 1; }, 20000));
    EXPECT_EQ(scope.dialogs->seen[0].title, "2 sounds in banks only");
    EXPECT_EQ(rig.lastStatus(), "Took 1 sound out of your set.");
    EXPECT_EQ(button->text(), "In banks only (1)");
    EXPECT_EQ(real().state()["bankPlacements"].size(), 1u);
}

// A sound of the user's own set put in banks only while a new set was built: once sounds are
// added to that set, the list says the set holds it already, and where.
TEST_F(BuilderViewEngine, TheUsersOwnSoundInBanksOnlyIsSaidToBeInTheirSetAlready) {
    ScriptedFlowDialogsScope scope;
    const engine::Json objects = engine::Json::array(
        {JsonArgs::of("deviceBankId", 0, "slot", 1, "targetSlot", 0, "pinBank", "", "pinSlot", nullptr)});
    real().call(QStringLiteral("plexa.place_object"),
                JsonArgs::of("packageId", real().mine.toStdString(), "objectType", "Program", "targetSetList", "000",
                             "bankOnly", true, "objects", objects));
    real().call(QStringLiteral("plexa.set_build_mode"),
                JsonArgs::of("mode", "add", "packageId", real().mine.toStdString(), "intoSetList", ""));
    BuilderRig rig(real().session.get());
    auto* button = rig.find<QPushButton>("BankOnlyButton");
    ASSERT_EQ(button->text(), "In banks only (1)");
    QString shown;
    scope.dialogs->answers.push_back([&shown](QDialog& dialog) {
        auto* first = dialog.findChild<QCheckBox*>(QStringLiteral("BankOnlyTick0"));
        if (first) shown = first->text();
        pressButton("Close")(dialog);
    });
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scope.dialogs->seen.empty(); }, 20000));
    // The list's own wait ends once its dialog is gone: nothing of it outlives the test.
    ASSERT_TRUE(QTest::qWaitFor([] {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->objectName() == QLatin1String("BankOnlyDialog")) return false;
        return true;
    }, 20000));
    EXPECT_TRUE(shown.startsWith("Pad  ·  Program from MINE ")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("\nalready in your set at INT-A 001")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("→"))) << shown.toStdString();
}

TEST_F(BuilderViewEngine, TheUsersOwnSoundsInTheirSetListAreNeverReplaced) {
    ScriptedFlowDialogsScope scope;
    real().call(QStringLiteral("plexa.set_build_mode"),
                JsonArgs::of("mode", "add", "packageId", real().mine.toStdString(), "intoSetList", "000"));
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    plexa::testing::await(rig.page->followIntoSetListAsync("000", "Gig", QString()));
    ASSERT_TRUE(rig.page->intoMySetList());
    ASSERT_TRUE(rig.page->isLocked(0));
    EXPECT_TRUE(rig.page->targetSlots().value(1)->isOwn);
    EXPECT_EQ(rig.page->targetSlots().value(1)->name, "Pad");
    EXPECT_EQ(rig.find<QLabel>("TargetHeader")->text(), "YOUR OWN SET LIST 000 GIG");
    EXPECT_TRUE(rig.find<QLineEdit>("TargetNameBox")->isReadOnly());
    EXPECT_FALSE(rig.page->findChild<QAction*>("DeleteSetListItem")->isEnabled());

    // A drop on an own sound is refused with its words; the slot keeps the sound.
    scope.dialogs->answers.push_back(pressButton("OK"));
    ASSERT_TRUE(dropSource(rig, 0, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scope.dialogs->seen.empty(); }, 10000));
    const QString refusal = engine::IntoMySetList::lockedSlotRefused(1, "000", "Gig", "Pad");
    EXPECT_EQ(rig.lastStatus(), refusal);
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "This slot holds your own sound");
    // No menu, no move onto it, and clearing leaves it out.
    rig.pressTile(true, 0, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(rig.page->lastSlotMenu(), nullptr);
    scope.dialogs->answers.push_back(pressButton("OK"));
    placeByClick(rig, 2, 5);
    ASSERT_TRUE(dropTarget(rig, 5, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.dialogs->seen.size() == 2; }, 10000));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.page->targetSlots().value(0)->name, "Keys");
    EXPECT_TRUE(rig.page->selection().activeTargetSlots().isEmpty() ||
                !rig.page->selection().activeTargetSlots().contains(0));
    expectTilesMatchState(*rig.page, real().state());
    EXPECT_EQ(rig.busies, rig.idles);
}

TEST_F(BuilderViewEngine, AnOwnSlotShowsTheUsersOwnSoundFromTheUsersSet) {
    // Adding into the user's own "Gig", whose slot 000 plays the user's Keys; Warm Pad is added
    // on its free slot 005.
    real().call(QStringLiteral("plexa.set_build_mode"),
                JsonArgs::of("mode", "add", "packageId", real().mine.toStdString(), "intoSetList", "000"));
    real().call(QStringLiteral("plexa.place"), JsonArgs::of("packageId", real().live, "setListIndex", 0, "slotIndex", 0,
                                                             "targetSetList", "000", "targetSlot", 5));
    BuilderRig rig(real().session.get());
    rig.page->setAddingTo(QStringLiteral("MINE"));
    plexa::testing::await(rig.page->followIntoSetListAsync("000", "Gig", QString()));
    ASSERT_TRUE(rig.settle());
    rig.pressTile(true, 5);
    ASSERT_EQ(rig.find<QLabel>("TargetSlotTitle")->text(), "005  Warm Pad");

    // The slot beside it is the user's own sound, from the user's set.
    const SlotTilePtr own = rig.page->targetSlots().value(0);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isOwn);
    EXPECT_EQ(own->name, "Keys");

    rig.pressTile(true, 0);
    EXPECT_EQ(rig.find<QLabel>("TargetSlotTitle")->text(), "Slot 000  Keys - your own sound, never replaced");
    EXPECT_EQ(rig.find<QLabel>("TargetSlotDetail")->text(), "from your set MINE");
    // The editor gives the title and the detail each the row's room: both show whole, and where
    // the title cannot, it keeps the slot and the name, which the tile says is the user's own.
    QCoreApplication::processEvents();
    auto* title = dynamic_cast<shell::ElidedLabel*>(rig.find<QLabel>("TargetSlotTitle"));
    auto* detail = dynamic_cast<shell::ElidedLabel*>(rig.find<QLabel>("TargetSlotDetail"));
    ASSERT_TRUE(title && detail);
    EXPECT_FALSE(title->isCut()) << title->width();
    EXPECT_FALSE(detail->isCut()) << detail->width();
    rig.pressTile(true, 5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(detail->isCut()) << detail->text().toStdString();
    rig.pressTile(true, 0);
    title->setFixedWidth(title->fontMetrics().horizontalAdvance(QStringLiteral("Slot 000  Keys - your own")));
    EXPECT_EQ(title->shownText(), "Slot 000  Keys");
    title->setMinimumWidth(0);
    title->setMaximumWidth(QWIDGETSIZE_MAX);
    ScriptedFlowDialogsScope scope;
    QMap<QString, QString> rows;
    scope.dialogs->answers.push_back([&rows](QDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (auto* value = dialog.findChild<QLabel*>(QString(label->objectName()).replace("Label", "Value")))
                rows.insert(label->text(), value->text());
        pressButton("Close")(dialog);
    });
    plexa::testing::await(rig.page->slotInfoAsync());
    EXPECT_EQ(rows.value("Sound"), "Keys");
    EXPECT_EQ(rows.value("Set"), "MINE");
}

TEST_F(BuilderViewEngine, KeyboardPreviewOpensOverTheWindowAndItsClosingReloadsThePage) {
    registerKeyboardPreview();
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 3);
    const int loadsBefore = rig.busies;
    rig.click("TargetPreviewButton");
    touchview::KeyboardPreviewView* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = rig.window.findChild<touchview::KeyboardPreviewView*>()); }, 20000));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.busyTitles.back(), "Opening Keyboard Preview…");
    EXPECT_EQ(view->size(), rig.window.size());
    EXPECT_FALSE(rig.statuses.contains("Keyboard Preview could not open in this window."));
    // Renamed in the engine while the preview is up: closing it shows the new name on the page.
    real().call(QStringLiteral("plexa.rename"), JsonArgs::of("targetSetList", "000", "name", "After Preview"));
    QPointer<touchview::KeyboardPreviewView> watched(view);
    view->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched && rig.page->targetName() == "After Preview"; }, 20000));
    EXPECT_GT(rig.busies, loadsBefore);
    EXPECT_EQ(rig.busies, rig.idles);

    // The EQ tag opens the same preview on the page that holds a DUDERU's graphic EQ.
    rig.click("EqTagButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = rig.window.findChild<touchview::KeyboardPreviewView*>()); }, 20000));
    EXPECT_EQ(view->pageState()->page(), touchview::ScreenPage::ControlSurface);
    view->close();
    ASSERT_TRUE(rig.settle());
}

TEST_F(BuilderViewEngine, ThePreviewShowsTheEmptySlotsOfTheNewSetEmpty) {
    registerKeyboardPreview();
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 3);
    // What the engine says an empty slot's blank record would reach: the base's first Program.
    const Json shown = real().call(QStringLiteral("plexa.keyboard_preview"), JsonArgs::of("targetSetList", "000"));
    ASSERT_EQ(shown["slots"][0]["occupied"], false);
    ASSERT_NE(shown["slots"][0]["soundName"], "") << shown["slots"][0].dump();
    rig.click("TargetPreviewButton");
    touchview::KeyboardPreviewView* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = rig.window.findChild<touchview::KeyboardPreviewView*>()); }, 20000));
    ASSERT_TRUE(rig.settle());
    const auto& tiles = view->pageState()->list().slotList;
    ASSERT_EQ(tiles.size(), 128u);
    for (int slot = 0; slot < 16; ++slot) {
        SCOPED_TRACE(slot);
        if (slot == 3) {
            EXPECT_EQ(tiles[3].shownName(), "Warm Pad");
            EXPECT_FALSE(tiles[3].reference.isEmpty());
            continue;
        }
        EXPECT_TRUE(tiles[std::size_t(slot)].shownName().isEmpty()) << tiles[std::size_t(slot)].shownName().toStdString();
        EXPECT_TRUE(tiles[std::size_t(slot)].reference.isEmpty()) << tiles[std::size_t(slot)].reference.toStdString();
    }
    view->close();
    ASSERT_TRUE(rig.settle());
}

TEST_F(BuilderViewEngine, SoundInfoGivesTheReferenceTheExportWrites) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 3);
    ASSERT_EQ(rig.page->targetSlot(), 3);
    QString reference;
    QString ownPlace;
    scope.dialogs->answers.push_back([&reference, &ownPlace](QDialog& dialog) {
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            auto* value = dialog.findChild<QLabel*>(QString(label->objectName()).replace("Label", "Value"));
            if (!value) continue;
            if (label->text() == "Reference") reference = value->text();
            if (label->text() == "Its own bank and number") ownPlace = value->text();
        }
        pressButton("Close")(dialog);
    });
    plexa::testing::await(rig.page->slotInfoAsync());
    // Taken from the set's Set List "Gig", the sound's own bank and number are those its slot plays.
    const Json state = real().state();
    Json row;
    for (const Json& placement : state["placements"])
        if (placement["targetSlot"] == 3) row = placement;
    ASSERT_TRUE(row.is_object()) << state.dump();
    const QString refPatch = row["refPatch"].is_string() ? QString::fromStdString(row["refPatch"].get<std::string>())
                                                         : QString::fromStdString(row["refPatch"].dump());
    EXPECT_EQ(ownPlace, QString::fromStdString(row["ownBankName"].get<std::string>()) + QStringLiteral(" · ") +
                            QStringLiteral("%1").arg(refPatch.toInt(), 3, 10, QLatin1Char('0')));
    EXPECT_FALSE(ownPlace.startsWith("Gig")) << ownPlace.toStdString();
    const QString out = QDir(real().temp.path()).filePath("info");
    QDir().mkpath(out);
    const Json exported = real().call("plexa.export", JsonArgs::of("outputRoot", out, "packageName", "Info"));
    QString placed;
    for (const Json& line : exported["placedAt"]) {
        const QString text = QString::fromStdString(line.get<std::string>());
        if (text.startsWith("Set List 000 slot 003: ")) placed = text.section(" -> ", 1);
    }
    ASSERT_TRUE(placed.startsWith("Program ")) << exported.dump();
    EXPECT_EQ(reference, placed);
}

// A press on the preview's screen at a point of the keyboard's own pixels.
void pressScreen(touchview::KeyboardPreviewView& view, QPointF screenPoint) {
    touchview::TouchViewScreen* screen = view.screenControl();
    const touchview::ScreenPlacement p = screen->placement();
    const QPoint at(static_cast<int>(std::lround(screenPoint.x() * p.scale + p.offsetX)),
                    static_cast<int>(std::lround(screenPoint.y() * p.scale + p.offsetY)));
    QTest::mouseClick(screen, Qt::LeftButton, Qt::NoModifier, at);
}

// A vertical drag on the screen, in `steps` moves of `pixels` screen pixels each (down is positive).
void dragScreen(touchview::KeyboardPreviewView& view, QPointF from, int steps, double pixels) {
    touchview::TouchViewScreen* screen = view.screenControl();
    const touchview::ScreenPlacement p = screen->placement();
    const auto at = [&p](QPointF point) {
        return QPoint(static_cast<int>(std::lround(point.x() * p.scale + p.offsetX)),
                      static_cast<int>(std::lround(point.y() * p.scale + p.offsetY)));
    };
    QTest::mousePress(screen, Qt::LeftButton, Qt::NoModifier, at(from));
    for (int i = 1; i <= steps; ++i) {
        const QPoint where = at(from + QPointF(0, pixels * i));
        QMouseEvent move(QEvent::MouseMove, where, screen->mapToGlobal(where), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(screen, &move);
    }
    QTest::mouseRelease(screen, Qt::LeftButton, Qt::NoModifier, at(from + QPointF(0, pixels * steps)));
}

TEST_F(BuilderViewEngine, ThePreviewStepsValuesInOneBatchWritesToANewNumberAndClosesOnEscape) {
    registerKeyboardPreview();
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 3);
    QStringList calls;
    auto& client = real().session->client();
    const auto before = client.onLog;
    client.onLog = [&calls, before](const QString& line) {
        calls.append(line.section(QLatin1Char(' '), 0, 0));
        if (before) before(line);
    };
    rig.click("TargetPreviewButton");
    touchview::KeyboardPreviewView* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = rig.window.findChild<touchview::KeyboardPreviewView*>()); }, 20000));
    ASSERT_TRUE(rig.settle());
    touchview::SetListScreen& state = *view->pageState();

    // Slot 3 on the Edit page; three 4-pixel steps down on its volume, then the pause.
    pressScreen(*view, QPointF(120, 570));
    ASSERT_EQ(state.page(), touchview::ScreenPage::Edit);
    pressScreen(*view, touchview::TouchViewLayout::tile(touchview::SlotStyle::Slots16, 3).center());
    ASSERT_EQ(state.selected(), 3);
    const int volume = state.selectedSlot().volume;
    calls.clear();
    dragScreen(*view, QPointF(578, 141), 3, 4.0);
    EXPECT_EQ(state.selectedSlot().volume, volume - 3);  // shown at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("plexa.keyboard_preview"); }, 10000));
    EXPECT_EQ(calls.count("plexa.set_slot_settings"), 1) << calls.join(", ").toStdString();
    const Json shown = real().call(QStringLiteral("plexa.keyboard_preview"), JsonArgs::of("targetSetList", "000"));
    EXPECT_EQ(engine::SetListRenderSource::readSetList(shown).slotList.at(3).volume, volume - 3);
    EXPECT_EQ(state.selectedSlot().volume, volume - 3);

    // Write Set List from the page menu, to the next number.
    pressScreen(*view, QPointF(750, 13));
    ASSERT_EQ(state.activeDialog(), touchview::ScreenDialog::PageMenu);
    pressScreen(*view, QPointF(600, 35));
    ASSERT_EQ(state.activeDialog(), touchview::ScreenDialog::WriteSetList);
    pressScreen(*view, QPointF(400, 331));
    QTest::keyClick(view->screenControl(), Qt::Key_Up);
    ASSERT_EQ(state.writeTarget(), 1);
    calls.clear();
    pressScreen(*view, QPointF(475, 382));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("plexa.save") && state.list().number == 1; }, 20000))
        << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains("plexa.duplicate_setlist"));
    const Json written = real().call(QStringLiteral("plexa.keyboard_preview"), JsonArgs::of("targetSetList", "001"));
    EXPECT_EQ(engine::SetListRenderSource::readSetList(written).slotList.at(3).volume, volume - 3);

    // Escape closes the comment editor first, then the preview.
    view->openCommentEditor();
    ASSERT_TRUE(view->isCommentEditorOpen());
    QPointer<touchview::KeyboardPreviewView> watched(view);
    QTest::keyClick(view->screenControl(), Qt::Key_Escape);
    EXPECT_FALSE(view->isCommentEditorOpen());
    EXPECT_FALSE(view->isClosed());
    QTest::keyClick(view->screenControl(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched || watched->isClosed(); }, 5000));
    client.onLog = before;
    ASSERT_TRUE(rig.settle());
}

TEST_F(BuilderViewEngine, NautilusSetsOpenOnTheNautilusScreenReadOnlyOrEditable) {
    registerKeyboardPreview();
    BuilderRig rig(real().session.get());
    auto* donors = rig.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText("NAUT"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().value(0) && rig.page->sourceSlots().value(0)->nautilus; }, 10000));
    ASSERT_TRUE(rig.settle());

    // An imported NAUTILUS set's Set List: its own screen, read-only.
    rig.click("SourcePreviewButton");
    touchview::KeyboardPreviewView* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = rig.window.findChild<touchview::KeyboardPreviewView*>()); }, 20000));
    ASSERT_TRUE(rig.settle());
    EXPECT_NE(qobject_cast<touchview::NautilusSetListScreen*>(view->screenControl()), nullptr);
    EXPECT_FALSE(view->pageState()->canEdit());
    QPointer<touchview::KeyboardPreviewView> watched(view);
    view->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 20000));
    ASSERT_TRUE(rig.settle());

    // A new set built for the NAUTILUS: the same screen, editable; Dynamics reaches the engine.
    auto* device = rig.find<QComboBox>("DeviceCombo");
    for (int i = 0; i < device->count(); ++i)
        if (device->itemText(i).contains("NAUTILUS", Qt::CaseInsensitive)) device->setCurrentIndex(i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetNautilus(); }, 10000));
    ASSERT_TRUE(rig.settle());
    placeByClick(rig, 0, 3);
    QStringList calls;
    auto& client = real().session->client();
    const auto before = client.onLog;
    client.onLog = [&calls, before](const QString& line) {
        calls.append(line.section(QLatin1Char(' '), 0, 0));
        if (before) before(line);
    };
    rig.click("TargetPreviewButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = rig.window.findChild<touchview::KeyboardPreviewView*>()); }, 20000));
    ASSERT_TRUE(rig.settle());
    ASSERT_NE(qobject_cast<touchview::NautilusSetListScreen*>(view->screenControl()), nullptr);
    touchview::SetListScreen& state = *view->pageState();
    EXPECT_TRUE(state.canEdit());
    pressScreen(*view, touchview::NautilusLayout::tile(touchview::SlotStyle::Slots16, 3).center());
    ASSERT_EQ(state.selected(), 3);
    state.showPage(touchview::ScreenPage::Edit);
    const bool wasOn = state.selectedSlot().dynamicsOn;
    calls.clear();
    pressScreen(*view, QPointF(694, 122));  // the Dynamics button
    EXPECT_EQ(state.selectedSlot().dynamicsOn, !wasOn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("plexa.keyboard_preview"); }, 10000)) << calls.join(", ").toStdString();
    EXPECT_EQ(calls.count("plexa.set_slot_settings"), 1) << calls.join(", ").toStdString();
    const Json shown = real().call(QStringLiteral("plexa.keyboard_preview"), JsonArgs::of("targetSetList", "000"));
    EXPECT_EQ(engine::SetListRenderSource::readSetList(shown).slotList.at(3).dynamicsOn, !wasOn);
    client.onLog = before;
    view->close();
    ASSERT_TRUE(rig.settle());
}

// Placed while building for a NAUTILUS, then the set built for a DUDERU: the tile says the kind
// of its refusal, a NAUTILUS sound, not a lack of room.
TEST_F(BuilderViewEngine, ANautilusSoundInASetForADuderuSaysSoOnItsTile) {
    real().call("plexa.set_device", JsonArgs::of("device", "nautilus"));
    real().call("plexa.place", JsonArgs::of("packageId", real().naut, "setListIndex", 0, "slotIndex", 0, "targetSlot", 0));
    real().call("plexa.set_device", JsonArgs::of("device", "duderu"));
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(rig.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->targetSlots().value(0) != nullptr; }, 10000));
    const SlotTilePtr tile = rig.page->targetSlots().value(0);
    ASSERT_FALSE(tile->name.isEmpty());
    EXPECT_TRUE(tile->refused);
    EXPECT_EQ(tile->detail(), "Refused: NAUTILUS sound");
    EXPECT_TRUE(tile->refusalTip().contains(QStringLiteral("a Duderu cannot load sounds made for the Nautilus")))
        << tile->refusalTip().toStdString();
}

TEST_F(BuilderViewEngine, ANautilusSoundDroppedIntoASetForADuderuIsRefusedInTheExportsWords) {
    // The export's words for Warm Pad of NAUT in a set for a DUDERU: placed while building for a
    // NAUTILUS, then refused by a trial export for a DUDERU.
    real().call("plexa.set_device", JsonArgs::of("device", "nautilus"));
    real().call("plexa.place", JsonArgs::of("packageId", real().naut, "setListIndex", 0, "slotIndex", 0, "targetSlot", 0));
    real().call("plexa.set_device", JsonArgs::of("device", "duderu"));
    const QString out = QDir(real().temp.path()).filePath("out");
    QDir().mkpath(out);
    const Json trial = real().call("plexa.export", JsonArgs::of("outputRoot", out, "packageName", "Trial", "dryRun", true));
    QString words;
    for (const Json& error : trial["blockingErrors"])
        if (QString::fromStdString(error.get<std::string>()).contains("come from a Nautilus set"))
            words = QString::fromStdString(error.get<std::string>());
    ASSERT_FALSE(words.isEmpty()) << trial.dump();
    // A drop refused names the sound alone: it is in no slot yet.
    words.remove(QStringLiteral(" (Set List 000, slot 000)"));
    real().startAfresh();

    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    auto* donors = rig.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText("NAUT"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().value(0) && rig.page->sourceSlots().value(0)->nautilus; }, 10000));
    ASSERT_TRUE(rig.settle());
    scope.dialogs->answers.push_back(pressButton("OK"));
    ASSERT_TRUE(dropSource(rig, 0, 4));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), words);
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "This sound was not placed");
    EXPECT_TRUE(rig.page->targetSlots().value(4)->name.isEmpty());
    EXPECT_TRUE(real().state()["placements"].empty());
}

// A tile of the new set names where its sound plays there, the bank and number the export gives
// it (as the keyboard preview shows it), not the place it had in the set it came from.
TEST(BuilderViewTiles, TargetTilesNameWhereTheirSoundsPlayInTheNewSet) {
    // Two keyboard-saved sets whose first Programs both stand at INT-A 000: one of them moves.
    flow_test_support::RealFlowEngine engine;
    QString sets[2];
    const std::vector<std::string> firsts[] = {{"Grand", "Pad"}, {"Road Piano", "Strings"}};
    for (int n = 0; n < 2; ++n) {
        const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), n == 0 ? "BASE" : "OTHER",
                                                            flow_test_support::flowTestKeyboardPcg(PcgModel::Duderu, firsts[n], {"Split"}));
        sets[n] = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    }
    for (int slot = 0; slot < 2; ++slot)
        plexa::testing::await(engine.session->client().callAsync(
            "plexa.place_object", JsonArgs::of("packageId", sets[slot], "objectType", "Program", "deviceBankId", 0, "slot", 0,
                                               "targetSlot", slot)));
    BuilderRig rig(engine.session.get());
    ASSERT_TRUE(rig.settle());
    const Json preview =
        plexa::testing::await(engine.session->client().callAsync("plexa.keyboard_preview", JsonArgs::of("targetSetList", "000")));
    int moved = 0;
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const Json& entry = preview["slots"][std::size_t(slot)];
        ASSERT_FALSE(entry["placedAt"].get<std::string>().empty()) << entry.dump();
        const SlotTilePtr tile = rig.page->targetSlots().value(slot);
        ASSERT_TRUE(tile && !tile->name.isEmpty());
        // "INT-A 126": the words of the status line and More info.
        const QString placedAt = QString::fromStdString(entry["placedAt"].get<std::string>());
        const QString plays = SlotTile::korgRef(entry["kind"].get<int>(), placedAt.section(' ', 0, -2),
                                                placedAt.section(' ', -1).toInt());
        EXPECT_EQ(tile->detail(), plays);
        ASSERT_NE(rig.tileOf(true, slot), nullptr);
        EXPECT_EQ(rig.tileOf(true, slot)->tile()->detail(), plays);
        moved += plays != SlotTile::korgRef(tile->refType, tile->refBankName, tile->refPatch);
    }
    // The sounds do not both keep their places: the tiles would have named the old ones.
    EXPECT_GT(moved, 0);
}

// Two readings of the Set List asked one after the other, a sound taken out between them: the
// first would need two answers (the state, then the keyboard preview of the sound it holds), the
// second one, so the first reading's last answer would come after the second's. The tiles show
// the newest reading; the sound stays out.
TEST(BuilderViewTiles, AnEarlierReadingAnsweredAfterALaterOneNeverShowsItsTiles) {
    flow_test_support::RealFlowEngine engine;
    const auto set = quorvex::testkit::piano_set_folder(
        engine.setsFolder(), "BASE", flow_test_support::flowTestKeyboardPcg(PcgModel::Duderu, {"Grand", "Pad"}, {"Split"}));
    const QString package = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    engine::EngineClient& client = engine.session->client();
    plexa::testing::await(client.callAsync("plexa.place_object", JsonArgs::of("packageId", package, "objectType", "Program",
                                                                              "deviceBankId", 0, "slot", 0, "targetSlot", 0)));
    BuilderRig rig(engine.session.get());
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.page->targetSlots().value(0)->name, "Grand");

    QStringList methods;
    const std::function<void(const QString&)> logged = client.onLog;
    client.onLog = [&methods](const QString& line) {
        // The readings' own requests: the source side may still be reading its set.
        const QString method = line.section(' ', 0, 0);
        if (method == "plexa.state" || method == "plexa.clear" || method == "plexa.keyboard_preview") methods.append(method);
    };
    QCoro::Task<> earlier = rig.page->refreshTargetAsync();
    QCoro::Task<Json> takenOut = client.callAsync("plexa.clear", JsonArgs::of("targetSlot", 0, "targetSetList", "000"));
    QCoro::Task<> later = rig.page->refreshTargetAsync();
    plexa::testing::await(std::move(later));
    plexa::testing::await(std::move(takenOut));
    plexa::testing::await(std::move(earlier));
    client.onLog = logged;
    // The first reading's state was read before the sound was taken out, the second's after: the
    // first asks nothing more once a later reading was asked.
    EXPECT_EQ(methods, QStringList({"plexa.state", "plexa.clear", "plexa.state"}));
    EXPECT_TRUE(rig.page->targetSlots().value(0)->name.isEmpty());
    expectTilesMatchState(*rig.page, plexa::testing::await(client.callAsync("plexa.state", JsonArgs::of("targetSetList", "000"))));
}

TEST_F(BuilderViewEngine, ARightPressOnATargetTileOffersItsMenu) {
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 2);
    rig.pressTile(true, 2, Qt::NoModifier, Qt::RightButton);
    QMenu* menu = rig.page->lastSlotMenu();
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts.append(action->text());
    EXPECT_EQ(texts.first(), "Copy");
    EXPECT_TRUE(texts.contains("Remove from your new set"));
    menu->close();
    rig.pressTile(true, 40 % 16, Qt::NoModifier, Qt::RightButton);  // an empty slot: Paste here only
    menu = rig.page->lastSlotMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Paste here");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->close();
}

// One chosen slot, drawn as chosen: a left click rings the slot the editor shows, and the ring of
// the slot a right click opened its menu on moves with the next left click.
TEST_F(BuilderViewEngine, TheChosenTargetSlotIsTheOneRingedAndItsDetailLineShowsWholeAsTheTip) {
    real().startAfresh();
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().size() >= 4; }, 10000));
    placeByClick(rig, 0, 2);
    placeByClick(rig, 1, 5);
    const auto ringed = [&rig] {
        QList<int> drawn;
        for (const auto& view : rig.page->targetTiles())
            if (view && view->tile() && view->look().borderThickness > 1) drawn.append(view->tile()->slot);
        return drawn;
    };
    rig.pressTile(true, 2);
    EXPECT_EQ(rig.page->targetSlot(), 2);
    EXPECT_EQ(ringed(), QList<int>{2});
    rig.pressTile(true, 5, Qt::NoModifier, Qt::RightButton);
    ASSERT_TRUE(rig.page->lastSlotMenu());
    rig.page->lastSlotMenu()->close();
    EXPECT_EQ(ringed(), QList<int>{5});
    rig.pressTile(true, 2);
    EXPECT_EQ(ringed(), QList<int>{2});
    EXPECT_EQ(rig.find<QLabel>("TargetSlotTitle")->text().left(3), "002");

    // The slot's detail line, cut to its room, shows whole as its tip.
    auto* detail = dynamic_cast<shell::ElidedLabel*>(rig.find<QLabel>("TargetSlotDetail"));
    ASSERT_TRUE(detail);
    ASSERT_FALSE(detail->text().isEmpty());
    detail->setFixedWidth(40);
    QCoreApplication::processEvents();
    ASSERT_TRUE(detail->isCut());
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), detail->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(detail, &help);
    EXPECT_EQ(QToolTip::text(), detail->text());
    QToolTip::hideText();
    detail->setMinimumWidth(0);
    detail->setMaximumWidth(QWIDGETSIZE_MAX);
}

}  // namespace builder_view_test
}  // namespace plexa::views

namespace plexa::views {
namespace builder_view_small_points_test {

using namespace builder_test_support;

// The status line spoke of a set without a Set List; a set with them chosen next says what it
// holds rather than leave that sentence standing. And a new project keeps no slot chosen.
TEST(BuilderViewOwnEngine, AnotherSetReplacesTheNoSetListSentenceAndANewProjectChoosesNoSlot) {
    BuilderEngine engine;
    engine.importSet(engine.setFolder("BARE", PcgModel::Duderu), QStringLiteral("duderu"));
    engine.startAfresh();
    BuilderRig rig(engine.session.get());
    auto* donors = rig.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText("BARE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lastStatus().startsWith("This set contains no Set List."); }, 10000))
        << rig.lastStatus().toStdString();
    // No list to add whole: the button is off and says why.
    auto* addWhole = rig.find<QPushButton>("AddWholeSetListButton");
    EXPECT_FALSE(addWhole->isEnabled());
    EXPECT_EQ(addWhole->toolTip(), "This set contains no Set List");
    donors->setCurrentIndex(donors->findText("LIVE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lastStatus() == "LIVE: 1 Set List to choose from."; }, 10000))
        << rig.lastStatus().toStdString();
    EXPECT_TRUE(addWhole->isEnabled());
    EXPECT_EQ(addWhole->toolTip(), "Add every sound of this Set List in one step, each at the same slot number");

    rig.pressTile(true, 4);
    ASSERT_EQ(rig.page->selection()._targetSlot, 4);
    ASSERT_TRUE(rig.tileOf(true, 4)->tile()->isChosen);
    rig.page->forgetChosenSlots();
    EXPECT_EQ(rig.page->selection()._targetSlot, -1);
    for (const auto& view : rig.page->targetTiles()) EXPECT_FALSE(view && view->tile() && view->tile()->isChosen);
    EXPECT_TRUE(rig.page->selection()._selectedTargets.isEmpty());
}

}  // namespace builder_view_small_points_test
}  // namespace plexa::views

namespace plexa::views {
namespace builder_view_switch_test {

using builder_test_support::BuilderRig;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogsScope;
using quorvex::testkit::PcgModel;

// Switching to a Duderu while Nautilus sounds are placed says at once what it means for them; a
// switch with none of them says only the keyboard.
TEST(BuilderViewKeyboardSwitch, ADuderuSaysWhatItMeansForTheNautilusSoundsPlaced) {
    RealFlowEngine engine;
    const QString studio = engine.importSet(engine.keyboardSetFolder("STUDIO_N", PcgModel::Nautilus, "n"), "nautilus");
    BuilderRig rig(engine.session.get());
    ScriptedFlowDialogsScope scope;
    EXPECT_TRUE(plexa::testing::await(rig.page->chooseKeyboardAsync(engine.session.get(), "duderu", "Korg Duderu", false)));
    EXPECT_EQ(rig.lastStatus(), "Building for Korg Duderu (2011).");
    EXPECT_TRUE(scope.dialogs->seen.empty());
    plexa::testing::await(rig.page->chooseKeyboardAsync(engine.session.get(), "nautilus", "Korg Nautilus", false));
    // The first sound placed in two Set List slots is one sound to take out.
    for (const auto& [slot, target] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {1, 2}})
        plexa::testing::await(engine.session->client().callAsync(
            "plexa.place_object", engine::JsonArgs::of("packageId", studio, "objectType", "Program", "deviceBankId", 0,
                                                       "slot", slot, "targetSlot", target)));
    QString text;
    scope.dialogs->answers.push_back([&text](QDialog& shown) {
        if (auto* label = shown.findChild<QLabel*>("OutcomeText")) text = label->text();
        pressButton("OK")(shown);
    });
    EXPECT_TRUE(plexa::testing::await(rig.page->chooseKeyboardAsync(engine.session.get(), "duderu", "Korg Duderu", false)));
    EXPECT_EQ(rig.lastStatus(),
              "Building for Korg Duderu (2011). 2 sounds you placed come from a Nautilus set, and a Duderu cannot load them.");
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Sounds you placed cannot go to a Duderu");
    EXPECT_TRUE(text.startsWith("Your new set is now built for a Korg Duderu (2011), and 2 sounds you placed come from a "
                                "Nautilus set:\n\n• "))
        << text.toStdString();
    EXPECT_EQ(text.count("\n• "), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("• Set List 000, slot 000; Set List 000, slot 002: ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("They stay in your new set, but the export stops until they are taken out. Take them out "
                              "and take those sounds from a Duderu set instead, or set \"Building for\" back to Korg "
                              "Nautilus."))
        << text.toStdString();
}

}  // namespace builder_view_switch_test
}  // namespace plexa::views
