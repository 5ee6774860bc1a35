// A NAUTILUS owner copies a slot of the new set's Set List 000, then adds the sounds to the own set
// STUDIO_N, against the real engine: the new set's list gives way to the owner's Set List 000 and
// takes another number, and the paste still copies from that list, found by its identity.
#include "app/builder_test_support.hpp"

#include "Views/SetLists/set_list_outcomes.hpp"
#include "support/fixtures/bank_mix_sets.hpp"

#include <QLabel>

namespace plexa::views {
namespace builder_view_list_identity_test {

using namespace builder_test_support;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;

// STUDIO_N (all 128 Set Lists), its Concert Grand 2 placed in Set List 000 slot 000 of a new set.
struct StudioEngine : RealFlowEngine {
    StudioEngine() {
        namespace kit = quorvex::testkit;
        call(QStringLiteral("plexa.set_device"), JsonArgs::of("device", "nautilus"));
        studio = importSet(
            QString::fromStdString(kit::piano_set_folder(setsFolder(), "STUDIO_N", kit::studio_n_pcg()).root.string()),
            QStringLiteral("nautilus"));
        call(QStringLiteral("plexa.place_object"),
             JsonArgs::of("packageId", studio.toStdString(), "objectType", "Program", "deviceBankId", 0, "slot", 2,
                          "targetSetList", "000", "targetSlot", 0));
    }
    Json call(const QString& method, Json params = Json::object()) const {
        return plexa::testing::await(session->client().callAsync(method, std::move(params)));
    }
    QString studio;
};

// Copies the new set's slot 000, then adds to the user's set, where the list it was copied from
// takes another number: that number, none where the list did not move.
QString copyAndMoveItsList(StudioEngine& engine, BuilderRig& rig) {
    rig.pressTile(true, 0);
    rig.page->onCopyTargetsSelected();
    if (rig.page->copiedTargets() != QList<int>{0}) return {};
    engine.call(QStringLiteral("plexa.set_build_mode"),
                JsonArgs::of("mode", "add", "packageId", engine.studio.toStdString(), "samples", "carry"));
    const Json shown = engine.call(QStringLiteral("plexa.setlists"));
    for (const Json& list : shown["setLists"])
        if (list.value("placements", 0) == 1) {
            const QString moved = BuilderView::three(list["index"].get<int>());
            return moved == QStringLiteral("000") ? QString() : moved;
        }
    return {};
}

TEST(BuilderViewListIdentity, APasteCopiesFromTheListItWasCopiedFromUnderItsNumberNow) {
    ScriptedFlowDialogsScope scope;  // a paste that fails shows its outcome: the test fails on it
    StudioEngine engine;
    BuilderRig rig(engine.session.get());
    ASSERT_TRUE(rig.settle());
    const QString moved = copyAndMoveItsList(engine, rig);
    ASSERT_FALSE(moved.isEmpty()) << "the copied list did not take another number";
    plexa::testing::await(rig.page->reloadAsync());
    auto* lists = rig.find<QComboBox>("TargetListCombo");
    lists->setCurrentIndex(lists->findText(moved));
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.page->targetSlots().value(0)->name, "Concert Grand 2");

    rig.pressTile(true, 5);
    rig.click("PasteButton");
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.lastStatus(), SetListOutcomes::pastedCopies(1)) << rig.lastStatus().toStdString();
    ASSERT_TRUE(rig.page->targetSlots().value(5));
    EXPECT_EQ(rig.page->targetSlots().value(5)->name, "Concert Grand 2");
    const Json state = engine.call(QStringLiteral("plexa.state"), JsonArgs::of("targetSetList", moved.toStdString()));
    EXPECT_EQ(state["placements"].size(), 2u);
}

// The copied sound cleared from its list under its new number: the paste says which list no longer
// holds it, by that number.
TEST(BuilderViewListIdentity, APasteOfASoundItsListNoLongerHoldsNamesThatListByItsNumberNow) {
    ScriptedFlowDialogsScope scope;
    StudioEngine engine;
    BuilderRig rig(engine.session.get());
    ASSERT_TRUE(rig.settle());
    const QString moved = copyAndMoveItsList(engine, rig);
    ASSERT_FALSE(moved.isEmpty()) << "the copied list did not take another number";
    engine.call(QStringLiteral("plexa.clear"), JsonArgs::of("targetSetList", moved.toStdString(), "targetSlot", 0));
    plexa::testing::await(rig.page->reloadAsync());
    auto* lists = rig.find<QComboBox>("TargetListCombo");
    lists->setCurrentIndex(lists->findText(moved));
    ASSERT_TRUE(rig.settle());

    QString said;
    scope.dialogs->answers.push_back([&](QDialog& dialog) {
        if (const auto* text = dialog.findChild<QLabel*>(QStringLiteral("OutcomeText"))) said = text->text();
        pressButton("OK")(dialog);
    });
    rig.pressTile(true, 5);
    rig.click("PasteButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.dialogs->seen.size() == 1 && rig.settle(1); }, 60000));
    EXPECT_EQ(scope.dialogs->seen[0].title, "1 slot was not pasted");
    EXPECT_TRUE(said.endsWith(QStringLiteral("000  Concert Grand 2: Set List ") + moved +
                              QStringLiteral(" no longer holds that sound.")))
        << said.toStdString();
}

}  // namespace builder_view_list_identity_test
}  // namespace plexa::views
