// A NAUTILUS owner drops DUDERU sounds on the Set Lists page, against the real engine: one the
// export would refuse for want of a bank leaves the slot and the project as they were, said once
// in the dialog and never as added in the status line; one that plays its own set's samples is
// placed with the NAUTILUS's conversion steps, shown once, and the status line promises it no bank.
#include "app/builder_test_support.hpp"

#include "Shell/shell_messages.hpp"
#include "Shell/slot_drag_formats.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Views/SetLists/set_list_sizes.hpp"
#include "Views/SetLists/slot_tile_view.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/bank_mix_sets.hpp"

#include <QLabel>
#include <QMimeData>
#include <QRadioButton>

#include <memory>

namespace plexa::views {
namespace builder_view_nautilus_promises_test {

using namespace builder_test_support;
using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;

// STUDIO_N, a NAUTILUS set of two Program banks; SUMMER and LIVE_2024, DUDERU sets whose
// Set List 000 slot 000 plays INT-A 001 "Vox Choir Pad" (LIVE_2024's on the set's own samples).
struct NautilusEngine : RealFlowEngine {
    std::map<std::string, QString> ids;
    NautilusEngine() {
        ids["STUDIO_N"] = importSet(QString::fromStdString(
                                        quorvex::testkit::piano_set_folder(setsFolder(), "STUDIO_N", quorvex::testkit::studio_n_pcg())
                                            .root.string()),
                                    QStringLiteral("nautilus"));
        for (const auto& [name, own] : std::vector<std::pair<std::string, bool>>{{"SUMMER", false}, {"LIVE_2024", true}})
            ids[name] = importSet(QString::fromStdString(quorvex::testkit::own_int_a_set(setsFolder(), name, own).root.string()),
                                  QStringLiteral("nautilus"));
    }
    Json call(const QString& method, Json params = Json::object()) const {
        return plexa::testing::await(session->client().callAsync(method, std::move(params)));
    }
    // INT-B 000 "Grand" of the set, a ROM sound the NAUTILUS takes only in its whole bank.
    void placeGrand(const std::string& set, int targetSlot) const {
        call(QStringLiteral("plexa.place_object"),
             JsonArgs::of("packageId", ids.at(set), "objectType", "Program", "deviceBankId", 1, "slot", 0,
                          "targetSetList", "000", "targetSlot", targetSlot));
    }
    std::string projectFile() const {
        QFile file(QDir(temp.path()).filePath("data/project.psproj"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll().toStdString();
    }
};

// A fresh engine for each test: a new project of the shared one would not keep the sets it builds on.
class BuilderViewNautilus : public ::testing::Test {
protected:
    NautilusEngine& real() { return engine_; }
    NautilusEngine engine_;
};

// Answers a dialog with OK, keeping every text it showed in `shown`.
std::function<void(QDialog&)> readAndOk(QString& shown) {
    return [&shown](QDialog& dialog) {
        for (const QLabel* label : dialog.findChildren<QLabel*>()) shown += label->text() + QLatin1Char('\n');
        pressButton("OK")(dialog);
    };
}

bool dropSource(BuilderRig& rig, int sourceSlot, int targetSlot) {
    std::unique_ptr<QMimeData> data(shell::SlotDragFormats::forSlot(shell::SlotDragFormats::sourceSlot(), sourceSlot));
    return rig.page->selection().targetDropped(rig.page->targetSlots().value(targetSlot), data.get());
}

void showSet(BuilderRig& rig, const QString& name) {
    auto* donors = rig.find<QComboBox>("DonorCombo");
    donors->setCurrentIndex(donors->findText(name));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.page->sourceSlots().value(0) != nullptr; }, 10000));
    ASSERT_TRUE(rig.settle());
}

TEST_F(BuilderViewNautilus, ADropTheExportWouldRefuseForWantOfABankLeavesEverythingAsItWas) {
    // Both banks of the new set take a DUDERU bank whole; SUMMER's INT-A finds none.
    real().placeGrand("SUMMER", 0);
    real().placeGrand("LIVE_2024", 1);
    const std::string before = real().projectFile();
    ASSERT_FALSE(before.empty());

    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    showSet(rig, "SUMMER");
    QString shown;
    scope.dialogs->answers.push_back(readAndOk(shown));
    ASSERT_TRUE(dropSource(rig, 0, 2));
    ASSERT_TRUE(rig.settle());
    // Said once, in the export's words; never as added.
    ASSERT_EQ(scope.dialogs->seen.size(), 1u) << rig.statuses.join("\n").toStdString();
    EXPECT_EQ(scope.dialogs->seen[0].title, "This sound was not placed");
    EXPECT_TRUE(shown.contains("Vox Choir Pad, a Program of your DUDERU set SUMMER, cannot go into your new set"))
        << shown.toStdString();
    for (const QString& status : rig.statuses) EXPECT_FALSE(status.startsWith("Added")) << status.toStdString();
    EXPECT_TRUE(rig.page->targetSlots().value(2)->name.isEmpty());
    EXPECT_EQ(real().projectFile(), before);
}

TEST_F(BuilderViewNautilus, ASoundOnItsOwnSamplesIsPlacedWithTheConversionStepsAndNoBank) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    showSet(rig, "LIVE_2024");
    QString shown;
    scope.dialogs->answers.push_back(readAndOk(shown));
    ASSERT_TRUE(dropSource(rig, 0, 0));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.page->targetSlots().value(0)->name, "Vox Choir Pad");
    const QString status = rig.lastStatus();
    EXPECT_TRUE(status.contains(" These sounds need one step on your NAUTILUS first: 'Vox Choir Pad'."))
        << status.toStdString();
    EXPECT_FALSE(status.contains("to Bank")) << status.toStdString();
    // Its bank stays taken while it is placed, and the status line says so.
    EXPECT_TRUE(status.endsWith(" Until it is taken out, 'Vox Choir Pad' keeps Bank G: a sound of another DUDERU "
                                "bank finds no room there."))
        << status.toStdString();
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "These sounds need one step on your NAUTILUS first")
        << scope.dialogs->seen[0].text.toStdString();
    EXPECT_TRUE(shown.contains(
        "1. Save everything on your NAUTILUS to a USB drive first: MEDIA > Save, page menu > Save All (PCG, SNG and KSC)."))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("5. Load your save from step 1 to put your NAUTILUS back as it was."));
    // The tile and its More info say the same: no place, and not a sound the export carries.
    const SlotTile& tile = *rig.page->targetSlots().value(0);
    EXPECT_EQ(tile.detail(), "Needs NAUTILUS step");
    // It wears no mark the legend explains otherwise: its detail says it, in the warning colour.
    const QString legend = rig.find<QLabel>("SourceLegend")->text();
    EXPECT_TRUE(legend.contains("⚠</span>&nbsp;EXs&nbsp;/&nbsp;User&nbsp;Sample&nbsp;Bank")) << legend.toStdString();
    EXPECT_EQ(tile.transferGlyph(), "");
    EXPECT_EQ(tile.detailBrush().color(),
              ui::Theme::instance().color("BrushWarning",
                                          SlotTile::isLight() ? ui::ThemeVariant::Light : ui::ThemeVariant::Dark));
    SlotInfoFacts facts;
    facts.refType = tile.refType;
    facts.sampleTransfer = tile.sampleTransfer;
    QMap<QString, QString> info;
    for (const auto& [label, text] : SetListSizes::slotInfoRows(facts, "000", {}, {})) info[label] = text;
    EXPECT_TRUE(info["Sample transfer"].startsWith("Needs one step on your NAUTILUS first:"))
        << info["Sample transfer"].toStdString();
    EXPECT_FALSE(info["Sample transfer"].contains("carries")) << info["Sample transfer"].toStdString();
    EXPECT_FALSE(info["Reference"].contains(" 001")) << info["Reference"].toStdString();
    // As said: with one more DUDERU bank in the other bank, a third finds no room.
    real().placeGrand("SUMMER", 1);
    EXPECT_THROW(real().placeGrand("LIVE_2024", 2), std::exception);
}

TEST_F(BuilderViewNautilus, AWholeListNamesTheSoundsItBringsThatNeedTheConversion) {
    ScriptedFlowDialogsScope scope;
    BuilderRig rig(real().session.get());
    showSet(rig, "LIVE_2024");
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        auto radios = dialog.findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 2);
        radios[1]->setChecked(true);  // into the Set List shown
        pressButton(SetListOutcomes::addButton(1))(dialog);
    });
    QString shown;
    scope.dialogs->answers.push_back(readAndOk(shown));
    rig.click("AddWholeSetListButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scope.dialogs->seen.size() == 2 && rig.settle(1); }, 60000));
    EXPECT_EQ(scope.dialogs->seen[1].title, "These sounds need one step on your NAUTILUS first");
    EXPECT_TRUE(shown.contains("Vox Choir Pad")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("4. Import that saved set here and take these sounds from it.")) << shown.toStdString();
    EXPECT_TRUE(rig.lastStatus().endsWith(" These sounds need one step on your NAUTILUS first: 'Vox Choir Pad'."))
        << rig.lastStatus().toStdString();
}

// The words a placing's reply gives the status line.
// Added to STUDIO_N, whose banks all hold the owner's sounds, SUMMER's Grand (a DUDERU ROM sound
// that travels only in its whole bank) is refused by the export: its tile and More info claim no
// slot of STUDIO_N. Back in a new set, the tile names its place there again.
TEST_F(BuilderViewNautilus, ARefusedSoundsTileClaimsNoSlotOfTheOwnersSet) {
    real().placeGrand("SUMMER", 0);
    const auto grandTile = [](BuilderRig& rig) -> SlotTilePtr {
        auto* lists = rig.find<QComboBox>("TargetListCombo");
        for (int i = 0; i < lists->count(); ++i) {
            lists->setCurrentIndex(i);
            EXPECT_TRUE(rig.settle());
            EXPECT_TRUE(QTest::qWaitFor([&] { return rig.page->targetSlots().value(0) != nullptr; }, 10000));
            for (const SlotTilePtr& tile : rig.page->targetSlots())
                if (tile && tile->name == QLatin1String("Grand") && !tile->isOwn) return tile;
        }
        return nullptr;
    };
    {
        BuilderRig rig(real().session.get());
        ASSERT_TRUE(rig.settle());
        const SlotTilePtr tile = grandTile(rig);
        ASSERT_TRUE(tile);
        EXPECT_FALSE(tile->refused);
        EXPECT_EQ(tile->detail(), SlotTile::korgRef(1, tile->playsBankName, tile->playsPatch));
        EXPECT_FALSE(tile->playsBankName.isEmpty());
    }
    const Json adding = real().call(QStringLiteral("plexa.set_build_mode"),
                                    JsonArgs::of("mode", "add", "packageId", real().ids.at("STUDIO_N"), "samples", "carry"));
    ASSERT_EQ(adding.value("refusedSounds", Json::array()).size(), 1u) << adding.dump();
    {
        BuilderRig rig(real().session.get());
        ASSERT_TRUE(rig.settle());
        const SlotTilePtr tile = grandTile(rig);
        ASSERT_TRUE(tile);
        EXPECT_TRUE(tile->refused);
        EXPECT_EQ(tile->detail(), "Refused: no slot");
        // In the theme's warning colour, its tip the export's own reason.
        EXPECT_EQ(tile->detailBrush().color(),
                  ui::Theme::instance().color("BrushWarning",
                                              SlotTile::isLight() ? ui::ThemeVariant::Light : ui::ThemeVariant::Dark));
        SlotTileView view;
        view.apply(tile);
        EXPECT_TRUE(view.toolTip().startsWith("Grand, a Program of your DUDERU set SUMMER, cannot go into your set STUDIO_N"))
            << view.toolTip().toStdString();
        EXPECT_EQ(view.look().detailBrush.color(), tile->detailBrush().color()) << view.toolTip().toStdString();
        SlotInfoFacts facts;
        facts.refType = tile->refType;
        facts.refBankName = tile->refBankName;
        facts.refPatch = tile->refPatch;
        facts.refused = tile->refused;
        QMap<QString, QString> info;
        for (const auto& [label, text] : SetListSizes::slotInfoRows(facts, "000", {}, {})) info[label] = text;
        EXPECT_EQ(info["Reference"], "Program in no slot: the export refuses it, as the Checks page says");
    }
    real().call(QStringLiteral("plexa.set_build_mode"), JsonArgs::of("mode", "new"));
    BuilderRig rig(real().session.get());
    ASSERT_TRUE(rig.settle());
    const SlotTilePtr tile = grandTile(rig);
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->refused);
    EXPECT_NE(tile->detail(), "Refused: no slot");
}

TEST(BuilderViewNautilusWords, ConversionAndMovedPlacesAreSaidByName) {
    const Json survey = Json::parse(
        R"({"sounds":[{"name":"Kalimba Dreams","setList":"000","slot":1},{"name":"Kalimba Dreams","setList":"000","slot":2},)"
        R"({"name":"Bell Keys","setList":"000","slot":3}],"title":"These sounds need one step on your NAUTILUS first",)"
        R"("note":"N:","steps":["one","two"],"footnote":"F."})");
    EXPECT_EQ(shell::ShellMessages::conversionStatus(survey),
              "These sounds need one step on your NAUTILUS first: 'Kalimba Dreams', 'Bell Keys'.");
    EXPECT_EQ(shell::ShellMessages::conversionSteps(survey), "N:\n1. one\n2. two\n\nF.");
    EXPECT_EQ(shell::ShellMessages::conversionStatus(Json()), "");
    const Json moved = Json::parse(R"({"placesMoved":[{"name":"Bell Keys","was":"G 003","now":"A 003"},)"
                                   R"({"name":"Grand","was":"a 000","now":""}]})");
    EXPECT_EQ(shell::ShellMessages::placesMoved(moved),
              "'Bell Keys' now goes to Bank A 003, not Bank G 003. 'Grand' no longer goes to Bank a 000, and where it "
              "goes is not decided yet.");
    EXPECT_EQ(shell::ShellMessages::placesMoved(Json::parse(R"({"placesMoved":[]})")), "");
    EXPECT_EQ(shell::ShellMessages::refusesNow(Json::parse(R"({"refusesNow":["Reed EP cannot go.","Tine Keys cannot go."]})")),
              "Reed EP cannot go. Tine Keys cannot go.");
    EXPECT_EQ(shell::ShellMessages::refusesNow(Json::parse(R"({"mode":"add"})")), "");
    // A switch's sentence counts the sounds, names each once, and says why beside the names it
    // holds for.
    const Json refused = Json::parse(R"({"refusedSounds":[{"name":"Reed EP","reason":"no bank is free"},)"
                                     R"({"name":"Tine Keys","reason":"no bank is free"},{"name":"Grand","reason":"it is too big"}]})");
    EXPECT_EQ(shell::ShellMessages::refusedSounds(refused),
              "The export refuses 3 sounds you placed: Reed EP, Tine Keys, as no bank is free; Grand, as it is too big.");
    EXPECT_EQ(shell::ShellMessages::refusedSounds(Json::parse(R"({"refusedSounds":[]})")), "");
    EXPECT_EQ(shell::ShellMessages::noLongerRefused(Json::parse(
                  R"({"noLongerRefused":[{"name":"Reed EP","placedAt":"G 001"},{"name":"Grand","placedAt":""}]})")),
              "2 sounds you placed are no longer refused for want of a bank: Reed EP, at Bank G 001; Grand, in a slot not chosen yet.");
}

}  // namespace builder_view_nautilus_promises_test
}  // namespace plexa::views
