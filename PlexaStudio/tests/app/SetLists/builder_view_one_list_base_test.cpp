// A NAUTILUS owner whose own set STUDIO_1 was saved with its Set List 000 only builds a new set on
// it and adds to it, against the real engine: the Set Lists page offers no new Set List there and
// says why, and "Add whole list" offers the new Set List off, with the engine's reason, the shown
// list chosen.
#include "app/builder_test_support.hpp"

#include "Views/SetLists/set_list_outcomes.hpp"
#include "support/fixtures/bank_mix_sets.hpp"

#include <QLabel>
#include <QMenu>
#include <QRadioButton>

namespace plexa::views {
namespace builder_view_one_list_base_test {

using namespace builder_test_support;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;

// A new Set List is refused in the same words, whether it is "+ New" or "Add whole list" that makes it.
const QString NO_NEW = QStringLiteral(
    "The set your new set is built on holds Set List 000 only in its file: a new Set List has no place in it. Put "
    "these sounds into Set List 000, or save that set again on your NAUTILUS, which keeps all 128 Set Lists, and "
    "import it again.");

// STUDIO_1, its Concert Grand 2 placed in Set List 000 slot 005 of the new set; ROM_INT, a DUDERU
// set on the ROM whose Set List 000 slot 000 plays Vox Choir Pad.
struct OneListEngine : RealFlowEngine {
    OneListEngine() {
        namespace kit = quorvex::testkit;
        studio = importSet(
            QString::fromStdString(kit::piano_set_folder(setsFolder(), "STUDIO_1", kit::studio_n_pcg(1)).root.string()),
            QStringLiteral("nautilus"));
        importSet(QString::fromStdString(kit::own_int_a_set(setsFolder(), "ROM_INT", false).root.string()),
                  QStringLiteral("nautilus"));
        plexa::testing::await(session->client().callAsync(
            QStringLiteral("plexa.place_object"),
            JsonArgs::of("packageId", studio, "objectType", "Program", "deviceBankId", 0, "slot", 2, "targetSetList",
                         "000", "targetSlot", 5)));
    }
    QString studio;
};

// "Add whole list" clicked and its dialog cancelled: whether it asked, whether it offered the new
// list off (unticked), the shown list on and ticked, and the words under the new list.
struct WholeListChoices {
    bool asked = false;
    bool newOff = false;
    bool shownChosen = false;
    QString why;
};
WholeListChoices askWholeList(BuilderRig& rig, ScriptedFlowDialogsScope& scope) {
    WholeListChoices choices;
    scope.dialogs->answers.push_back([&](QDialog& dialog) {
        const auto* fresh = dialog.findChild<QRadioButton*>(QStringLiteral("WholeListNewChoice"));
        const auto* shown = dialog.findChild<QRadioButton*>(QStringLiteral("WholeListCurrentChoice"));
        const auto* reason = dialog.findChild<QLabel*>(QStringLiteral("WholeListNewChoiceRefused"));
        choices.newOff = fresh && !fresh->isEnabled() && !fresh->isChecked();
        choices.shownChosen = shown && shown->isEnabled() && shown->isChecked();
        choices.why = reason ? reason->text() : QString();
        pressButton("Cancel")(dialog);
    });
    rig.click("AddWholeSetListButton");
    choices.asked = QTest::qWaitFor([&] { return scope.dialogs->seen.size() == 1 && rig.settle(1); }, 60000) &&
                    scope.dialogs->seen[0].title == "Add the whole Set List";
    return choices;
}

class BuilderViewOneListBase : public ::testing::Test {
protected:
    OneListEngine engine_;
};

TEST_F(BuilderViewOneListBase, NewIsOffWithTheReasonTheEngineWouldRefuseIt) {
    BuilderRig rig(engine_.session.get());
    ASSERT_TRUE(rig.settle());
    auto* made = rig.find<QPushButton>("NewSetListButton");
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->isEnabled());
    // The page shows Set List 000: the tip names no number a new list would take.
    EXPECT_EQ(made->toolTip(),
              QStringLiteral("The set your new set is built on holds Set List 000 only in its file: a new Set List "
                             "has no place in it. Put these sounds into Set List 000, or save that set again on your "
                             "NAUTILUS, which keeps all 128 Set Lists, and import it again."));
    // Duplicating makes a new list too: off, its menu showing the same words on hover.
    auto* menu = rig.find<QMenu>("SetListMenu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->toolTipsVisible());
    QAction* duplicate = nullptr;
    for (QAction* action : menu->actions())
        if (action->objectName() == QLatin1String("DuplicateSetListItem")) duplicate = action;
    ASSERT_TRUE(duplicate);
    EXPECT_FALSE(duplicate->isEnabled());
    EXPECT_EQ(duplicate->toolTip(), made->toolTip());
}

// Adding to STUDIO_1, the placed sound's list gives way to its Set List 000; a new list would take
// Set List 002, which the file has no place for either: the tip says why in the words of the list
// the page shows.
TEST_F(BuilderViewOneListBase, NewIsOffWithTheReasonWhileAddingToTheSet) {
    plexa::testing::await(engine_.session->client().callAsync(
        QStringLiteral("plexa.set_build_mode"),
        JsonArgs::of("mode", "add", "packageId", engine_.studio.toStdString(), "samples", "carry")));
    BuilderRig rig(engine_.session.get());
    ASSERT_TRUE(rig.settle());
    auto* made = rig.find<QPushButton>("NewSetListButton");
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->isEnabled());
    ASSERT_EQ(rig.find<QComboBox>("TargetListCombo")->currentText(), "001");
    EXPECT_EQ(made->toolTip(),
              QStringLiteral("Set List 001 has no place in your set: its file holds Set List 000 only. Put these "
                             "sounds into Set List 000, or save the set again on your NAUTILUS, which keeps all 128 "
                             "Set Lists, and import it again."));
    // The list the placed sound stays in, shown, says the export refuses it, and why.
    const auto* note = rig.find<QLabel>("MovedListsNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().endsWith(QStringLiteral(
        "Set List 001 has no place in your set: its file holds Set List 000 only. Put these sounds into Set List "
        "000, or save the set again on your NAUTILUS, which keeps all 128 Set Lists, and import it again.")))
        << note->text().toStdString();
}

TEST_F(BuilderViewOneListBase, AddWholeListChoosesTheShownListAndOffersTheNewOneOffWithWhy) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(engine_.session.get());
    auto* donors = rig.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText(QStringLiteral("ROM_INT")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().value(0) != nullptr; }, 10000));
    ASSERT_TRUE(rig.settle());
    const WholeListChoices choices = askWholeList(rig, scope);
    ASSERT_TRUE(choices.asked);
    EXPECT_TRUE(choices.newOff);
    EXPECT_TRUE(choices.shownChosen);
    EXPECT_EQ(choices.why, NO_NEW);
}


// Adding to STUDIO_1 into its Set List 000 "Studio", the new set's placed sound (moved to Set List
// 001) is copied into Studio's slot 001; building a new set again, Studio makes way for the new
// set's list and takes the number next to it, the pasted sound in the slot it was pasted into.
TEST_F(BuilderViewOneListBase, APasteIntoTheOwnListStaysInItAtTheNumberItHasInANewSet) {
    ScriptedFlowDialogsScope scope;  // a paste that fails shows its outcome: the test fails on it
    auto call = [&](const char* method, Json params) {
        return plexa::testing::await(engine_.session->client().callAsync(QString::fromLatin1(method), std::move(params)));
    };
    call("plexa.set_build_mode",
         JsonArgs::of("mode", "add", "packageId", engine_.studio.toStdString(), "samples", "carry", "intoSetList", "000"));
    BuilderRig rig(engine_.session.get());
    ASSERT_TRUE(rig.settle());
    auto* lists = rig.find<QComboBox>("TargetListCombo");
    lists->setCurrentIndex(lists->findText("001"));
    ASSERT_TRUE(QTest::qWaitFor([&] { const auto tile = rig.page->targetSlots().value(5); return tile && !tile->name.isEmpty(); }, 10000));
    rig.pressTile(true, 5);
    rig.page->onCopyTargetsSelected();
    ASSERT_EQ(rig.page->copiedTargets(), QList<int>{5});
    lists->setCurrentIndex(lists->findText("000"));
    ASSERT_TRUE(QTest::qWaitFor([&] { const auto tile = rig.page->targetSlots().value(5); return tile && tile->name.isEmpty(); }, 10000));
    rig.pressTile(true, 1);
    rig.click("PasteButton");
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.lastStatus(), SetListOutcomes::pastedCopies(1));

    call("plexa.set_build_mode", JsonArgs::of("mode", "new"));
    plexa::testing::await(rig.page->reloadAsync());
    ASSERT_TRUE(rig.settle());
    QStringList shown;
    for (int i = 0; i < lists->count(); ++i) shown.append(lists->itemText(i));
    EXPECT_EQ(shown, (QStringList{"000", "001"}));
    const Json studio = call("plexa.state", JsonArgs::of("targetSetList", "001"));
    EXPECT_EQ(studio["targetName"], "Studio");
    ASSERT_EQ(studio["placements"].size(), 1u) << studio.dump();
    EXPECT_EQ(studio["placements"][0]["targetSlot"], 1);
    EXPECT_EQ(studio["placements"][0]["name"], "Concert Grand 2");
    const Json first = call("plexa.state", JsonArgs::of("targetSetList", "000"));
    ASSERT_EQ(first["placements"].size(), 1u) << first.dump();
    EXPECT_EQ(first["placements"][0]["targetSlot"], 5);
}

// Nothing placed yet: adding ROM_INT's whole list to a new Set List would build the new set on a
// set whose file holds Set List 000 only. The window offers the new list off and says so in the
// words "+ New" is refused with, naming no number the page does not show.
TEST(BuilderViewOneListFirstSounds, AddWholeListSaysANewListHasNoPlaceInTheSetTheSoundsWouldBuildOn) {
    namespace kit = quorvex::testkit;
    ScriptedFlowDialogsScope scope;
    RealFlowEngine engine;
    engine.importSet(
        QString::fromStdString(kit::piano_set_folder(engine.setsFolder(), "STUDIO_1", kit::studio_n_pcg(1)).root.string()),
        QStringLiteral("nautilus"));
    engine.importSet(QString::fromStdString(kit::own_int_a_set(engine.setsFolder(), "ROM_INT", false).root.string()),
                     QStringLiteral("nautilus"));
    BuilderRig rig(engine.session.get());
    auto* donors = rig.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText(QStringLiteral("ROM_INT")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().value(0) != nullptr; }, 10000));
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.find<QComboBox>("TargetListCombo")->currentText(), "000");
    const WholeListChoices choices = askWholeList(rig, scope);
    ASSERT_TRUE(choices.asked);
    EXPECT_TRUE(choices.newOff);
    EXPECT_EQ(choices.why, QStringLiteral(
                       "The set these sounds would build your new set on holds Set List 000 only in its file: a new "
                       "Set List has no place in it. Put these sounds into Set List 000, or save that set again on "
                       "your NAUTILUS, which keeps all 128 Set Lists, and import it again."));
}

}  // namespace builder_view_one_list_base_test
}  // namespace plexa::views
