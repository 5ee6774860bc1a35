// Placing Programs and Combinations: the request objects, titles and status lines as tables; the
// whole flow against the real engine over a keyboard-saved set (the picker, the Set List tick,
// replacing, the bank-only notice, moving and taking out a bank placement); and the refusals and
// failures against a scripted engine.
#include "Views/SetLists/builder_view.hpp"
#include "Views/Placing/placing_flow.hpp"

#include "Views/Common/customer_notices.hpp"
#include "Views/Placing/destination_picker.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Common/page_heading.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"
#include "support/fixtures/bank_mix_sets.hpp"

#include <QTest>
#include <QCheckBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QVBoxLayout>

namespace plexa::views {
namespace main_window_placing_test {

using engine::Json;
using flow_test_support::pickSlotAndPlace;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogs;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;
using quorvex::testkit::PcgModel;
using Item = PlacingFlow::PlacementItem;
using Choice = PlacingFlow::DestinationChoice;

std::vector<Item> placingItems(int count) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) items.push_back({"P1", QStringLiteral("Sound %1").arg(i), 0, i});
    return items;
}

TEST(MainWindowPlacing, ObjectsTakeFreeSlotsWhileTheyLastAndPinFromTheFirstSlot) {
    const Json pinned = PlacingFlow::placementObjects(placingItems(3), Choice{"INT-A", "Bank A", 10, true}, {4, 9});
    ASSERT_EQ(pinned.size(), 3u);
    EXPECT_EQ(pinned[0].dump(), R"({"deviceBankId":0,"slot":0,"targetSlot":4,"pinBank":"INT-A","pinSlot":10})");
    EXPECT_EQ(pinned[1]["targetSlot"], 9);
    EXPECT_EQ(pinned[1]["pinSlot"], 11);
    EXPECT_EQ(pinned[2]["targetSlot"], 0);
    EXPECT_EQ(pinned[2]["pinSlot"], 12);
    // Building onto the user's own set: no bank, so the engine picks the slots.
    const Json free = PlacingFlow::placementObjects(placingItems(2), Choice{}, {});
    for (const Json& object : free) {
        EXPECT_EQ(object["pinBank"], "");
        EXPECT_TRUE(object["pinSlot"].is_null());
        EXPECT_EQ(object["targetSlot"], 0);
    }
}

TEST(MainWindowPlacing, TitlesAndStatusLines) {
    EXPECT_EQ(PlacingFlow::pickerTitle("Program", 1), "Where should this Program go?");
    EXPECT_EQ(PlacingFlow::pickerTitle("Program", 3), "Where should these 3 Programs go?");
    EXPECT_EQ(PlacingFlow::setAddingTitle("Program", 1), "Add this Program to your set?");
    EXPECT_EQ(PlacingFlow::setAddingTitle("Combination", 3), "Add these 3 sounds to your set?");
    EXPECT_EQ(PlacingFlow::alsoAddTick(1, "004", false, {}), "Also add it to Set List 004");
    EXPECT_EQ(PlacingFlow::busyTitle(placingItems(1)), QString::fromUtf8("Adding 'Sound 0'…"));
    EXPECT_EQ(PlacingFlow::busyTitle(placingItems(2)), QString::fromUtf8("Adding 2 sounds…"));
    EXPECT_EQ(PlacingFlow::bankOnlyTitle("Program", 1), "Program added to a bank");
    EXPECT_EQ(PlacingFlow::bankOnlyTitle("Program", 2), "Sounds added to banks");
    EXPECT_EQ(PlacingFlow::setAddingText("Program", 1, "LIVE_2024"),
              "The Program goes into a free (Init) slot of your set LIVE_2024: at its own bank and number when that one "
              "is free, else the first free slot of its bank, and when its bank is full the first free slot of another "
              "bank. None of your sounds is replaced. Once added, the window and the export say where each one went, and "
              "which bank was full when one went to another.");
    // Where a sound went, and why not into its own bank.
    EXPECT_EQ((PlacingFlow::PlannedPlace{"USER-A", 3, "USER-A 003", "INT-A"}.said()), "USER-A 003 (INT-A was full)");
    EXPECT_EQ((PlacingFlow::PlannedPlace{"INT-A", 5, "INT-A 005", {}}.said()), "INT-A 005");
    // A NAUTILUS bank named by one letter reads as the picker heads it.
    EXPECT_EQ((PlacingFlow::PlannedPlace{"a", 1, "a 001", "A"}.said()), "Bank a 001 (Bank A was full)");

    struct Case {
        const char* name;
        Choice choice;
        int count;
        bool intoMine;
        QString expected;
    };
    const Case cases[] = {
        {"one, pinned", {"INT-A", "Bank A", 12, false}, 1, false, "Added 'Sound 0' to Bank A 012."},
        {"several, pinned, into the Set List", {"INT-A", "Bank A", 5, true}, 3, false,
         "Added 3 sounds to Bank A from slot 005 and Set List 007."},
        {"into the user's own list", {"INT-A", "Bank A", 5, true}, 1, true,
         "Added 'Sound 0' to Bank A 005 and your Set List 007 Stage."},
        {"no bank", {"", "", 0, false}, 2, false,
         "Added 2 sounds to your set Live Rig. The export lists where each one goes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlacingFlow::placedStatus(c.choice, placingItems(c.count), "007", c.intoMine, "Stage", "Live Rig"),
                  c.expected);
    }
    // With the places the engine's plan gives them: the chosen slots only where the export keeps them.
    using Place = PlacingFlow::PlannedPlace;
    struct Planned {
        const char* name;
        Choice choice;
        int count;
        std::optional<std::vector<Place>> places;
        QString expected;
    };
    const Planned planned[] = {
        {"kept", {"INT-A", "INT-A", 12, true}, 1, std::vector<Place>{{"INT-A", 12, "INT-A 012"}},
         "Added 'Sound 0' to INT-A 012 and Set List 007."},
        {"moved", {"INT-A", "INT-A", 127, true}, 1, std::vector<Place>{{"INT-A", 124, "INT-A 124"}},
         "Added 'Sound 0' to Set List 007. The export cannot keep it at INT-A 127 and puts it at INT-A 124."},
        {"no place yet", {"INT-A", "INT-A", 127, false}, 1, std::vector<Place>{{}},
         "Added 'Sound 0' to your new set. The export cannot keep it at INT-A 127, and where it goes is not decided "
         "yet."},
        {"no plan", {"INT-A", "INT-A", 5, true}, 1, std::nullopt,
         "Added 'Sound 0' to Set List 007. INT-A 005 is chosen for it; where the export puts it is not decided yet."},
        {"no plan, several", {"INT-A", "INT-A", 5, false}, 2, std::nullopt,
         "Added 2 sounds to your new set. The slots from INT-A 005 are chosen for them; where the export puts them is "
         "not decided yet."},
        {"moved on a NAUTILUS", {"A", "Bank A", 2, true}, 1, std::vector<Place>{{"a", 1, "a 001"}},
         "Added 'Sound 0' to Set List 007. The export cannot keep it at Bank A 002 and puts it at Bank a 001."},
        {"several, some moved", {"INT-A", "INT-A", 126, true}, 3,
         std::vector<Place>{{"INT-A", 126, "INT-A 126"}, {"INT-A", 127, "INT-A 127"}, {}},
         "Added 3 sounds to Set List 007. The export cannot keep them from INT-A 126 and puts them at INT-A 126, "
         "INT-A 127; where 1 of them go is not decided yet."},
    };
    for (const Planned& c : planned) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlacingFlow::placedStatus(c.choice, placingItems(c.count), "007", false, {}, {}, c.places, true),
                  c.expected);
    }
    // Added to the user's own set: where each sound goes, as soon as the engine tells it.
    EXPECT_EQ(PlacingFlow::placedStatus({"", "", 0, false}, placingItems(2), "007", false, {}, "Live Rig",
                                        std::vector<Place>{{"USER-A", 5, "USER-A 005"}, {"USER-A", 6, "USER-A 006"}}, true),
              "Added 2 sounds to your set Live Rig: they go to USER-A 005, USER-A 006.");
    // One that left its own bank says which one was full.
    EXPECT_EQ(PlacingFlow::placedStatus({"", "", 0, false}, placingItems(1), "007", false, {}, "Live Rig",
                                        std::vector<Place>{{"USER-B", 2, "USER-B 002", "INT-A"}}, true),
              "Added 1 sound to your set Live Rig: it goes to USER-B 002 (INT-A was full).");
    EXPECT_EQ(PlacingFlow::placedStatus({"INT-A", "INT-A", 127, false}, placingItems(1), "007", false, {}, "Live Rig",
                                        std::vector<Place>{{"USER-A", 5, "USER-A 005"}}, true),
              "Added 'Sound 0' to your set Live Rig. The export cannot keep it at INT-A 127 and puts it at USER-A 005.");
    EXPECT_EQ(PlacingFlow::plannedPlaces(Json::parse(
                  R"({"placedAt":[{"bank":"INT-A","slot":7,"place":"INT-A 007"},{"bank":"","slot":null,"place":""},)"
                  R"({"bank":"USER-B","slot":2,"place":"USER-B 002","ownBankFull":"INT-A"}]})")),
              (std::optional<std::vector<Place>>{{{"INT-A", 7, "INT-A 007"}, {}, {"USER-B", 2, "USER-B 002", "INT-A"}}}));
    // Sounds that keep their own numbers in their whole banks are placed with no chosen slot, in a new set too.
    EXPECT_EQ(PlacingFlow::placedStatus({"", "", 0, true}, placingItems(2), "007", false, {}, {},
                                        std::vector<Place>{{"G", 0, "G 000"}, {"G", 2, "G 002"}}, true),
              "Added 2 sounds to your new set and Set List 007: they go to Bank G 000, Bank G 002.");
    EXPECT_FALSE(PlacingFlow::plannedPlaces(Json::parse(R"({"placedAt":null})")));
    // A sound the export would refuse keeps the refusal's words.
    Place refused;
    refused.refused = "Reed EP cannot go into your new set.";
    EXPECT_EQ(PlacingFlow::plannedPlaces(Json::parse(
                  R"({"placedAt":[{"bank":"","slot":null,"place":"","refused":"Reed EP cannot go into your new set."}]})")),
              (std::optional<std::vector<Place>>{{refused}}));
    // The bank ends after its highest slot, 127, whatever number of rows it has.
    engine::BankChoice bank;
    bank.slotCount = 127;
    for (int slot = 1; slot <= 127; ++slot) bank.slotChoices.push_back({slot, {}});
    EXPECT_EQ(PlacingFlow::bankEnd(bank), 128);
    const QString past = CustomerNotices::pastBankEndText("INT-A", 127, 2, PlacingFlow::bankEnd(bank));
    EXPECT_TRUE(past.startsWith("2 sounds placed from INT-A 127 need the slots up to 128, but INT-A ends at 127.\n"))
        << past.toStdString();
    EXPECT_EQ(PlacingFlow::notEnoughFreeSlots("000", 2, 3),
              QString::fromUtf8("Set List 000 has only 2 free slots and 3 sounds are chosen. Free some slots, choose "
                                "another Set List on the Set Lists page, or add without ticking the box \"Also add … to "
                                "Set List 000\"."));
}

// The notice after a sound went into a bank only names the place the export's plan gives it, not
// a chosen slot the export does not keep.
TEST(MainWindowPlacing, TheBankOnlyNoticeNamesWhereTheExportPutsTheSound) {
    using Place = PlacingFlow::PlannedPlace;
    const Choice chosen{"A", "Bank A", 2, false};
    struct Case {
        const char* name;
        std::optional<std::vector<Place>> places;
        const char* said;
    };
    const Case cases[] = {
        {"kept", std::vector<Place>{{"A", 2, "A 002"}}, "It is in Bank A 002. "},
        {"moved", std::vector<Place>{{"a", 1, "a 001"}}, "It is in Bank a 001. "},
        {"not decided", std::vector<Place>{{}}, "Where the export puts it is not decided yet. "},
        {"no plan", std::nullopt, "It is in Bank A 002. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = PlacingFlow::bankOnlyText("Program", placingItems(1), "000", chosen, 1, c.places);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        if (std::string_view(c.name) == "moved") EXPECT_FALSE(text.contains("A 002")) << text.toStdString();
    }
    EXPECT_TRUE(PlacingFlow::bankOnlyText("Program", placingItems(2), "000", chosen, 2,
                                          std::vector<Place>{{"a", 1, "a 001"}, {"a", 5, "a 005"}})
                    .contains("They are in Bank a 001, Bank a 005. "));
}

// The adding question's lines for sounds whose own bank is full: one per bank, in the order the
// sounds come, only for sounds that leave their bank.
TEST(MainWindowPlacing, FullBanksAreSaidOncePerBank) {
    const Json reply = Json::parse(
        R"({"placedAt":[{"name":"Vox Choir Pad","place":"USER-B 002","ownBankFull":"INT-A"},)"
        R"({"name":"Keys","place":"INT-B 004"},{"name":"Tine","place":"USER-C 000","ownBankFull":"USER-A"},)"
        R"({"name":"Strings","place":"USER-B 003","ownBankFull":"INT-A"},{"name":"Brass","place":"USER-B 005","ownBankFull":"INT-A"},)"
        R"({"name":"Lost","place":"","ownBankFull":"INT-A"}]})");
    EXPECT_EQ(PlacingFlow::fullBankLines(reply, "LIVE_2024"),
              (QStringList{"INT-A is full in LIVE_2024: Vox Choir Pad goes to USER-B 002, Strings to USER-B 003 and "
                           "Brass to USER-B 005.",
                           "USER-A is full in LIVE_2024: Tine goes to USER-C 000."}));
    EXPECT_EQ(PlacingFlow::fullBankLines(Json::parse(R"({"placedAt":[{"name":"Keys","place":"INT-A 004"}]})"), "GIG"),
              QStringList{});
    EXPECT_EQ(PlacingFlow::fullBankLines(Json::parse(R"({"placedAt":null})"), "GIG"), QStringList{});
    EXPECT_EQ(PlacingFlow::fullBankLines(
                  Json::parse(R"({"placedAt":[{"name":"Tine","place":"b 003","ownBankFull":"A"}]})"), "STUDIO_N"),
              QStringList{"Bank A is full in STUDIO_N: Tine goes to Bank b 003."});
}

TEST(MainWindowPlacing, ReplacedSlotsListTenAndCountTheRest) {
    engine::BankChoice bank;
    for (int slot = 0; slot < 20; ++slot) bank.slotChoices.push_back({slot, slot == 3 ? QString() : QStringLiteral("S%1").arg(slot)});
    EXPECT_EQ(PlacingFlow::replacedLines(bank, 2, 3), (QStringList{"002  S2", "004  S4"}));
    const QStringList eleven = PlacingFlow::replacedLines(bank, 4, 11);
    ASSERT_EQ(eleven.size(), 11);
    const QString text = PlacingFlow::replaceText("Bank A", eleven);
    EXPECT_TRUE(text.startsWith("11 sounds in Bank A will be replaced:\n\n004  S4\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("013  S13\n… and 1 more\n\nThose sounds will not be in the exported set.")))
        << text.toStdString();
    EXPECT_FALSE(text.contains("014  S14"));
    EXPECT_EQ(PlacingFlow::replaceText("Bank A", {"002  S2"}),
              "Bank A 002  S2 will be replaced.\n\nThat sound will not be in the exported set.");
    EXPECT_EQ(PlacingFlow::replaceTitle(1), "Replace this sound?");
    EXPECT_EQ(PlacingFlow::replaceTitle(2), "Replace these sounds?");
}

// ---- against the real engine ----------------------------------------------------------------

// The flow with real pages over a real engine: the Programs and Combinations pages, the Set Lists
// stand-in and the import flow it offers sets through.
struct PlacingWorld {
    RealFlowEngine& engine;
    StandInHost host;
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    SoundBrowsePage programs{SoundBrowsePage::Kind::Programs, host};
    SoundBrowsePage combis{SoundBrowsePage::Kind::Combinations, host};
    BuilderView builder;
    BuildMode mode;
    int builderSetUps = 0;
    PlacingFlow flow{host, programs, combis, import, window()};

    explicit PlacingWorld(RealFlowEngine& real) : engine(real) {
        host.sessionPointer = engine.session.get();
        await(builder.initializeAsync(engine.session.get()));
    }

    PlacingFlow::Window window() {
        PlacingFlow::Window w;
        w.builder = [this]() -> BuilderPage* { return &builder; };
        w.buildMode = [this] { return mode; };
        w.initializeBuilderOnce = [this] {
            ++builderSetUps;
            return builder.reloadAsync();
        };
        return w;
    }

    // Shows the first imported set on both pages.
    void showImportedSet() {
        const auto packages = await(engine.session->listDonorsAsync());
        for (SoundBrowsePage* page : {&programs, &combis}) {
            page->rebuildSources(packages);
            page->chooseSource(1);
            await(page->loadAsync());
        }
    }
    void select(SoundBrowsePage& page, const std::vector<int>& rows) {
        auto* list = page.findChild<QListView*>(page.kind() == SoundBrowsePage::Kind::Programs ? "ProgramsList" : "CombisList");
        list->selectionModel()->clearSelection();
        for (int row : rows) list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::Select);
    }
    Json state() const {
        return await(engine.session->client().callAsync("plexa.state", engine::JsonArgs::of("targetSetList", "000")));
    }
};

class MainWindowPlacingEngine : public flow_test_support::SharedEngineSuite<MainWindowPlacingEngine> {
protected:
    static QString packageId() {
        static QString id;
        if (id.isEmpty()) id = real().importSet(real().keyboardSetFolder("GIG", PcgModel::Duderu, "placing"), "duderu");
        return id;
    }
    void SetUp() override { packageId(); }
    void TearDown() override {
        // Each case starts from an empty new set.
        engine::EngineClient& client = real().session->client();
        const Json state = await(client.callAsync("plexa.state", engine::JsonArgs::of("targetSetList", "000")));
        for (const Json& placed : state["bankPlacements"])
            await(client.callAsync("plexa.clear", engine::JsonArgs::of("targetSetList", "000", "targetSlot",
                                                                       placed["targetSlot"], "targetBank", "BANK")));
        Json taken = Json::array();
        for (const Json& placed : state["placements"]) taken.push_back(placed["targetSlot"]);
        if (!taken.empty())
            await(client.callAsync("plexa.clear", engine::JsonArgs::of("targetSetList", "000", "targetSlots", taken)));
    }
};

TEST_F(MainWindowPlacingEngine, ThreeProgramsIntoABankAndTheSetList) {
    PlacingWorld world(real());
    world.showImportedSet();
    ASSERT_GE(world.programs.programRows().size(), 3u);
    world.select(world.programs, {0, 1, 2});
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pickSlotAndPlace(20, true));
    world.flow.onAddPrograms();
    QTRY_VERIFY_WITH_TIMEOUT(!world.flow.isPlacing() && !world.host.statuses.isEmpty(), 20000);

    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Where should these 3 Programs go?");
    EXPECT_EQ(scope.dialogs->seen[0].defaultButton, "Place here");
    ASSERT_EQ(world.host.busyShown.size(), 1u);
    EXPECT_EQ(world.host.busyShown[0].first, QString::fromUtf8("Adding 3 sounds…"));
    EXPECT_EQ(world.host.busyShown[0].second, "Placing into the set you are building.");
    EXPECT_FALSE(world.host.busy);
    EXPECT_TRUE(world.host.statusText().startsWith("Added 3 sounds to ")) << world.host.statusText().toStdString();
    EXPECT_TRUE(world.host.statusText().endsWith(" from slot 020 and Set List 000.")) << world.host.statusText().toStdString();
    const Json state = world.state();
    ASSERT_EQ(state["placements"].size(), 3u) << state.dump();
    EXPECT_EQ(state["bankPlacements"].size(), 0u);
    // The Add button is usable again for a new selection.
    world.select(world.programs, {0});
    EXPECT_TRUE(world.programs.findChild<QPushButton*>("AddProgramsButton")->isEnabled());
}

// A tile placed through the flow names the place the status line names: both come from the
// placement's answer.
TEST_F(MainWindowPlacingEngine, TheNewTileNamesThePlaceTheStatusLineSays) {
    PlacingWorld world(real());
    world.showImportedSet();
    world.select(world.programs, {1});
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pickSlotAndPlace(5, true));
    world.flow.onAddPrograms();
    QTRY_VERIFY_WITH_TIMEOUT(!world.flow.isPlacing() && !world.host.statuses.isEmpty(), 20000);
    const QString said = world.host.statusText();
    ASSERT_TRUE(said.startsWith("Added 'Pad' to ") && said.endsWith(" 005 and Set List 000.")) << said.toStdString();
    const Json state = world.state();
    ASSERT_EQ(state["placements"].size(), 1u) << state.dump();
    const SlotTilePtr tile = world.builder.targetSlots().value(state["placements"][0]["targetSlot"].get<int>());
    ASSERT_TRUE(tile && tile->name == "Pad");
    EXPECT_TRUE(tile->detail().startsWith("Prog ")) << tile->detail().toStdString();
    EXPECT_EQ("Added 'Pad' to " + tile->detail().mid(5) + " and Set List 000.", said);
}

TEST_F(MainWindowPlacingEngine, BankOnlyThenMovedThenTakenOut) {
    PlacingWorld world(real());
    world.showImportedSet();
    world.select(world.combis, {0});
    ScriptedFlowDialogsScope scope;
    ScriptedFlowDialogs& dialogs = *scope.dialogs;
    dialogs.answers.push_back(pickSlotAndPlace(12));
    dialogs.answers.push_back(pressButton("OK"));
    await(world.flow.placeObjectsAsync("Combination", {{packageId(), "Split Stage", world.combis.combiRows()[0].deviceBankId,
                                                         world.combis.combiRows()[0].slotIndex}}));
    ASSERT_EQ(dialogs.seen.size(), 2u) << dialogs.seen[0].title.toStdString() << " | " << dialogs.seen[0].text.toStdString();
    EXPECT_EQ(dialogs.seen[1].title, "Combination added to a bank");
    EXPECT_EQ(dialogs.seen[1].buttons, (QStringList{"OK", "Show the list"}));
    EXPECT_EQ(world.builderSetUps, 1);
    EXPECT_EQ(world.builder.bankOnlyCount(), 1);
    Json state = world.state();
    ASSERT_EQ(state["bankPlacements"].size(), 1u) << state.dump();
    EXPECT_EQ(state["bankPlacements"][0]["slot"], "12");
    const QString targetSlot = QString::number(state["bankPlacements"][0]["targetSlot"].get<int>());

    // Moved to slot 40 of a bank through the menu's first button.
    dialogs.seen.clear();
    dialogs.answers.push_back(pressButton(QString::fromUtf8("Change destination…")));
    dialogs.answers.push_back([](QDialog& dialog) {
        EXPECT_FALSE(dialog.findChild<QCheckBox*>());  // no Set List tick when moving
        pickSlotAndPlace(40)(dialog);
    });
    await(world.flow.showBankPlacementMenuAsync("000", targetSlot, "Split Stage", "somewhere", "Combination"));
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[0].title, "Split Stage");
    EXPECT_EQ(dialogs.seen[0].buttons, (QStringList{"Close", "Remove from the set", QString::fromUtf8("Change destination…")}));
    EXPECT_EQ(dialogs.seen[0].defaultButton, "Close");
    EXPECT_EQ(dialogs.seen[1].title, "Where should this Combination go?");
    EXPECT_TRUE(world.host.statusText().startsWith("'Split Stage' now goes to ")) << world.host.statusText().toStdString();
    EXPECT_TRUE(world.host.statusText().endsWith(" 040."));
    state = world.state();
    ASSERT_EQ(state["bankPlacements"].size(), 1u);
    EXPECT_EQ(state["bankPlacements"][0]["slot"], "40");

    // "Keep it" keeps it; "Remove" takes it out.
    dialogs.answers.push_back(pressButton("Keep it"));
    await(world.flow.removeBankPlacementAsync("000", targetSlot, "Split Stage"));
    EXPECT_EQ(world.state()["bankPlacements"].size(), 1u);
    dialogs.answers.push_back(pressButton("Remove"));
    await(world.flow.removeBankPlacementAsync("000", targetSlot, "Split Stage"));
    EXPECT_EQ(world.state()["bankPlacements"].size(), 0u);
    EXPECT_EQ(world.host.statusText(), "Removed 'Split Stage'. Undo restores it.");
}

// The picker names the base the export builds on as the project stands; sounds that would move
// the new set onto another set say so in the picker, and the placing says it again with the bank
// they go to, in a notice and the status line; the picker then names the new base.
TEST(MainWindowPlacingBase, APlacingThatMovesTheNewSetOntoAnotherSetSaysSo) {
    RealFlowEngine engine;
    const QString live = engine.importSet(engine.keyboardSetFolder("LIVE_2024", PcgModel::Duderu, "sets"), "duderu");
    const QString summer = engine.importSet(engine.keyboardSetFolder("SUMMER", PcgModel::Duderu, "sets"), "duderu");
    PlacingWorld world(engine);
    ScriptedFlowDialogsScope scope;
    ScriptedFlowDialogs& dialogs = *scope.dialogs;
    struct Seen {
        QString base;
        QString change;  // empty when the picker shows none
    };
    std::vector<Seen> pickers;
    const auto see = [&](QDialog& dialog) {
        auto* base = dialog.findChild<QLabel*>("DestinationPickerBaseNote");
        auto* change = dialog.findChild<QLabel*>("DestinationPickerBaseChange");
        pickers.push_back({base ? base->text() : QString(), change ? change->text() : QString()});
    };
    const auto seeAndPlace = [&](int slot) {
        return [&, slot](QDialog& dialog) {
            see(dialog);
            pickSlotAndPlace(slot, true)(dialog);
        };
    };
    const QString copyOf = QStringLiteral("an empty copy of your own DUDERU set ");

    // LIVE_2024's sound gives the first base: nothing to change.
    dialogs.answers.push_back(seeAndPlace(10));
    await(world.flow.placeObjectsAsync("Program", {{live, "Keys", 0, 0}}));
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_TRUE(pickers[0].base.contains("set LIVE_2024,")) << pickers[0].base.toStdString();
    EXPECT_EQ(pickers[0].change, QString());

    // SUMMER's two outnumber it: the picker still names LIVE_2024, and says what placing them does.
    dialogs.seen.clear();
    dialogs.answers.push_back(seeAndPlace(20));
    dialogs.answers.push_back(pressButton("OK"));
    await(world.flow.placeObjectsAsync("Program", {{summer, "Pad", 0, 1}, {summer, "Bass", 0, 2}}));
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_TRUE(pickers[1].base.contains("set LIVE_2024,")) << pickers[1].base.toStdString();
    EXPECT_EQ(pickers[1].change, "Placing these sounds builds your new set on " + copyOf + "SUMMER in place of " +
                                     copyOf + "LIVE_2024, and your sounds then go to its banks.");
    const QString told = "Your new set is now built on " + copyOf + "SUMMER, in place of " + copyOf +
                         "LIVE_2024: your sounds go to INT-A.";
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[1].title, "Your new set is built on another set now");
    EXPECT_EQ(dialogs.seen[1].text, told);
    EXPECT_TRUE(world.host.statusText().contains(told)) << world.host.statusText().toStdString();

    // Asked again, the picker names SUMMER, and nothing changes.
    dialogs.answers.push_back([&](QDialog& dialog) {
        see(dialog);
        pressButton("Cancel")(dialog);
    });
    EXPECT_FALSE(await(world.flow.pickDestinationAsync(
        "Program", 1, std::vector<engine::EngineSession::ObjectRef>{{summer, 0, 3}}, true)));
    ASSERT_EQ(pickers.size(), 3u);
    EXPECT_TRUE(pickers[2].base.contains("set SUMMER,")) << pickers[2].base.toStdString();
    EXPECT_EQ(pickers[2].change, QString());
}

// The NAUTILUS set STUDIO_N and the DUDERU set LIVE_2024 imported to build for a NAUTILUS: the id
// of LIVE_2024's package.
QString importStudioNAndLive(RealFlowEngine& engine) {
    engine.importSet(engine.keyboardSetFolder("STUDIO_N", PcgModel::Nautilus, "n"), "nautilus");
    return engine.importSet(engine.keyboardSetFolder("LIVE_2024", PcgModel::Duderu, "d"), "nautilus");
}

// Building for a Nautilus, a Duderu Program placed in banks only travels inside its whole bank at its
// own number: Change destination… offers that one place, as the picker did when it was placed, and
// the move keeps it there.
TEST(MainWindowPlacingNautilus, ChangingTheDestinationOfADuderuSoundOffersOnlyThePlaceTheExportKeeps) {
    RealFlowEngine engine;
    const QString live = importStudioNAndLive(engine);
    PlacingWorld world(engine);
    ScriptedFlowDialogsScope scope;
    ScriptedFlowDialogs& dialogs = *scope.dialogs;
    // What the picker offers each time: its slots and its note on the carried bank.
    std::vector<QStringList> offered;
    std::vector<QString> notes;
    const auto seeAndPlace = [&](QDialog& dialog) {
        QStringList slots;
        auto* list = dialog.findChild<QListWidget*>("DestinationPickerSlots");
        for (int row = 0; list && row < list->count(); ++row) slots.append(list->item(row)->text());
        offered.push_back(slots);
        auto* note = dialog.findChild<QLabel*>("DestinationPickerCarriedNote");
        notes.push_back(note ? note->text() : QString());
        pickSlotAndPlace(2)(dialog);
    };
    dialogs.answers.push_back(seeAndPlace);
    dialogs.answers.push_back(pressButton("OK"));
    await(world.flow.placeObjectsAsync("Program", {{live, "Bass", 0, 2}}));
    Json state = world.state();
    ASSERT_EQ(state["bankPlacements"].size(), 1u) << state.dump();
    const QString targetSlot = QString::number(state["bankPlacements"][0]["targetSlot"].get<int>());

    dialogs.seen.clear();
    dialogs.answers.push_back(pressButton(QString::fromUtf8("Change destination…")));
    dialogs.answers.push_back(seeAndPlace);
    await(world.flow.showBankPlacementMenuAsync("000", targetSlot, "Bass", "somewhere", "Program"));
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[1].title, "Where should this Program go?");
    ASSERT_EQ(offered.size(), 2u);
    // The one place the export keeps, told why, both times.
    EXPECT_EQ(offered[1].size(), 1) << offered[1].join(" | ").toStdString();
    EXPECT_EQ(offered[1], offered[0]);
    EXPECT_TRUE(offered[1].value(0).contains("002:")) << offered[1].join(" | ").toStdString();
    EXPECT_TRUE(notes[1].contains("'Bass' goes to ")) << notes[1].toStdString();
    EXPECT_EQ(notes[1], notes[0]);
    EXPECT_TRUE(world.host.statusText().startsWith("'Bass' now goes to ")) << world.host.statusText().toStdString();
    EXPECT_TRUE(world.host.statusText().endsWith(" 002.")) << world.host.statusText().toStdString();
    // The export keeps it where the picker offered: no chosen slot is moved.
    const Json banks = await(engine.session->client().callAsync(
        "plexa.target_banks", engine::JsonArgs::of("objectType", "Program", "moving",
                                                   engine::JsonArgs::of("targetSetList", "000", "targetSlot",
                                                                        targetSlot.toInt(), "targetBank", "BANK"))));
    ASSERT_TRUE(banks.contains("carriedPlaces")) << banks.dump();
    EXPECT_EQ(banks["carriedPlaces"][0]["slot"], 2);
}

// "In banks only" lists a bank-only sound where the export puts it, not where a slot chosen for it
// says: a Duderu sound chosen at another number of the bank its whole bank is carried into is listed
// at its own number there, as the export writes it.
TEST(MainWindowPlacingNautilus, InBanksOnlyListsTheExportsPlaceNotAChosenSlotItDoesNotKeep) {
    RealFlowEngine engine;
    const QString live = importStudioNAndLive(engine);
    PlacingWorld world(engine);
    ScriptedFlowDialogsScope scope;
    ScriptedFlowDialogs& dialogs = *scope.dialogs;
    dialogs.answers.push_back(pickSlotAndPlace(2));
    dialogs.answers.push_back(pressButton("OK"));
    await(world.flow.placeObjectsAsync("Program", {{live, "Bass", 0, 2}}));
    ASSERT_EQ(world.builder.bankOnly().size(), 1u);
    const QString offered = world.builder.bankOnly()[0].where();
    EXPECT_TRUE(offered.endsWith(" 002")) << offered.toStdString();

    // The slot chosen for it becomes 005 of that bank, which the export does not keep.
    const Json state = world.state();
    ASSERT_EQ(state["bankPlacements"].size(), 1u) << state.dump();
    const Json pinned = await(engine.session->client().callAsync(
        "plexa.pin_slot", engine::JsonArgs::of("targetSetList", "000", "targetSlot",
                                               state["bankPlacements"][0]["targetSlot"].get<int>(), "targetBank", "BANK",
                                               "bank", state["bankPlacements"][0]["bank"].get<std::string>(), "slot", 5)));
    EXPECT_EQ(pinned["slot"], 5) << pinned.dump();
    await(world.builder.reloadAsync());
    ASSERT_EQ(world.builder.bankOnly().size(), 1u);
    EXPECT_EQ(world.builder.bankOnly()[0].slot, "5");
    EXPECT_EQ(world.builder.bankOnly()[0].where(), offered);
    EXPECT_TRUE(world.builder.bankOnly()[0].line().endsWith(QString::fromUtf8("→  ") + offered))
        << world.builder.bankOnly()[0].line().toStdString();
}

TEST_F(MainWindowPlacingEngine, AnOccupiedSlotAsksAndPickAnotherSlotShowsThePickerAgain) {
    PlacingWorld world(real());
    world.showImportedSet();
    const engine::ProgramRow keys = world.programs.programRows()[0];
    const engine::ProgramRow pad = world.programs.programRows()[1];
    ScriptedFlowDialogsScope scope;
    ScriptedFlowDialogs& dialogs = *scope.dialogs;
    // Keys goes to slot 5 first; Pad is then offered the same slot.
    dialogs.answers.push_back(pickSlotAndPlace(5));
    dialogs.answers.push_back(pressButton("OK"));
    await(world.flow.placeObjectsAsync("Program", {{keys.packageId, keys.name, keys.deviceBankId, keys.slotIndex}}));
    ASSERT_EQ(dialogs.seen.size(), 2u);
    dialogs.seen.clear();
    dialogs.answers.push_back(pickSlotAndPlace(5));
    dialogs.answers.push_back(pressButton("Pick another slot"));
    int shownRow = -1;
    dialogs.answers.push_back([&shownRow](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>("DestinationPickerSlots");
        shownRow = list->currentRow();  // the choice is kept
        pressButton("Cancel")(dialog);
    });
    const auto choice = await(world.flow.pickDestinationAsync(
        "Program", 1, std::vector<engine::EngineSession::ObjectRef>{{pad.packageId, pad.deviceBankId, pad.slotIndex}},
        true));
    EXPECT_FALSE(choice);
    ASSERT_EQ(dialogs.seen.size(), 3u);
    EXPECT_EQ(dialogs.seen[1].title, "Replace this sound?");
    EXPECT_TRUE(dialogs.seen[1].text.endsWith(" 005  Keys (in your new set) will be replaced.\n\nThat sound will not be in the exported set."))
        << dialogs.seen[1].text.toStdString();
    EXPECT_EQ(dialogs.seen[1].buttons, (QStringList{"Pick another slot", "Replace"}));
    EXPECT_EQ(shownRow, 4);  // slot 005: the bank starts at 001
}

// "INT-A 124" -> sound name of each export placedAt line that lands in a Program bank.
std::map<QString, QString> exportedPlaces(RealFlowEngine& engine, const QString& name) {
    const QString out = QDir(engine.temp.path()).filePath("out");
    QDir().mkpath(out);
    const Json reply = await(engine.session->client().callAsync(
        "plexa.export", engine::JsonArgs::of("outputRoot", out, "packageName", name), std::chrono::minutes(2)));
    std::map<QString, QString> places;
    for (const Json& line : reply["placedAt"]) {
        const QString text = QString::fromStdString(line.get<std::string>());
        const qsizetype colon = text.indexOf(": ");
        const qsizetype arrow = text.indexOf(" -> Program ");
        if (colon < 0 || arrow < 0) continue;
        places[text.mid(arrow + 12)] = text.mid(colon + 2, arrow - colon - 2);
    }
    return places;
}

// What the picker showed of its first bank: "INT-A 001" -> the row's text after "001: ".
struct PickerSeen {
    QString heading;
    std::map<QString, QString> rows;
};

std::function<void(QDialog&)> seePickerThenPlace(PickerSeen& seen, std::optional<int> slot) {
    return [&seen, slot](QDialog& dialog) {
        seen.heading = dialog.findChild<QLabel*>("DestinationPickerHeading")->text();
        auto* list = dialog.findChild<QListWidget*>("DestinationPickerSlots");
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            seen.rows["INT-A " + text.left(3)] = text.mid(5);
        }
        if (slot) return pickSlotAndPlace(*slot, true)(dialog);
        dialog.findChild<QCheckBox*>()->setChecked(true);
        pressButton("Place here")(dialog);
    };
}

TEST_F(MainWindowPlacingEngine, ThePickerAndTheStatusLineSayWhereTheExportPutsTheSounds) {
    PlacingWorld world(real());
    world.showImportedSet();
    const auto rows = world.programs.programRows();
    ASSERT_GE(rows.size(), 4u);
    // Keys, Pad and Bass go into the Set List with no bank chosen, as a drop puts them: the export
    // picks their slots.
    Json objects = Json::array();
    for (int i = 0; i < 3; ++i)
        objects.push_back(Json::object({{"deviceBankId", rows[i].deviceBankId}, {"slot", rows[i].slotIndex}, {"targetSlot", i}}));
    await(real().session->placeObjectsAsync(packageId(), "Program", "000", false, objects));
    const std::map<QString, QString> before = exportedPlaces(real(), "Before");
    ASSERT_EQ(before.size(), 3u);

    // The picker shows those slots taken by those sounds, and the others free.
    ScriptedFlowDialogsScope scope;
    PickerSeen seen;
    scope.dialogs->answers.push_back(seePickerThenPlace(seen, std::nullopt));
    const engine::ProgramRow lead = rows[3];
    await(world.flow.placeObjectsAsync("Program", {{lead.packageId, lead.name, lead.deviceBankId, lead.slotIndex}}));
    ASSERT_EQ(seen.rows.size(), 127u);
    EXPECT_EQ(seen.rows.begin()->first, "INT-A 001");
    for (const auto& [place, name] : before) EXPECT_EQ(seen.rows[place], name + " (in your new set)") << place.toStdString();
    int empty = 0;
    for (const auto& [place, text] : seen.rows) empty += text == QString::fromUtf8("— empty —");
    EXPECT_EQ(empty, 124);
    EXPECT_EQ(seen.heading, "INT-A (HD-1): 124 of 127 slots free. A slot in use shows what is in it. Slot 000 carries "
                            "the bank's identity: no sound you place goes there.");
    // Placed at the first free slot: the status line names the place the export gives it.
    std::map<QString, QString> after = exportedPlaces(real(), "Lead");
    EXPECT_EQ(after["INT-A 001"], "Lead");
    EXPECT_EQ(world.host.statusText(), "Added 'Lead' to INT-A 001 and Set List 000.");
    // Undo names both slots the sound filled, as the status line does.
    EXPECT_EQ(await(real().session->client().callAsync("plexa.project_file"))["nextUndo"],
              "Added Program 'Lead' to INT-A 001 and Set List 000, slot 003");

    // A slot the export gave Keys, chosen for Pad again: nothing is replaced, Pad takes it and
    // Keys moves to another slot.
    QString keysPlace;
    for (const auto& [place, name] : after)
        if (name == "Keys") keysPlace = place;
    ASSERT_FALSE(keysPlace.isEmpty());
    scope.dialogs->seen.clear();
    PickerSeen again;
    scope.dialogs->answers.push_back(seePickerThenPlace(again, keysPlace.right(3).toInt()));
    const engine::ProgramRow pad = rows[1];
    await(world.flow.placeObjectsAsync("Program", {{pad.packageId, pad.name, pad.deviceBankId, pad.slotIndex}}));
    ASSERT_EQ(scope.dialogs->seen.size(), 1u) << scope.dialogs->seen.back().title.toStdString();
    EXPECT_EQ(again.rows[keysPlace], "Keys (in your new set)");
    EXPECT_EQ(again.rows["INT-A 001"], "Lead (in your new set)");
    after = exportedPlaces(real(), "Moved");
    EXPECT_EQ(after[keysPlace], "Pad");
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const auto& entry) { return entry.second == "Keys"; }), 1);
    // Keys' move is said at once, with the place the export now gives it.
    QString keysNow;
    for (const auto& [place, name] : after)
        if (name == "Keys") keysNow = place;
    EXPECT_EQ(world.host.statusText().toStdString(), ("Added 'Pad' to " + keysPlace + " and Set List 000. 'Keys' now goes to " +
                                                      keysNow + ", not " + keysPlace + ".")
                                                         .toStdString());
}

TEST_F(MainWindowPlacingEngine, AddingToTheOwnSetAsksAndLetsTheEnginePickSlots) {
    PlacingWorld world(real());
    world.showImportedSet();
    world.mode.adding = true;
    world.mode.setName = "GIG";
    ScriptedFlowDialogsScope scope;
    QString tickText;
    scope.dialogs->answers.push_back([&tickText](QDialog& dialog) {
        auto* box = dialog.findChild<QCheckBox*>("SetAddingAlsoAdd");
        tickText = box->text();
        pressButton("Cancel")(dialog);
    });
    const auto cancelled = await(world.flow.askSetAddingAsync("Program", 1, "000"));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(tickText, "Also add it to Set List 000");
    EXPECT_EQ(scope.dialogs->seen[0].title, "Add this Program to your set?");
    EXPECT_EQ(scope.dialogs->seen[0].defaultButton, "Add");

    scope.dialogs->answers.push_back([](QDialog& dialog) {
        dialog.findChild<QCheckBox*>("SetAddingAlsoAdd")->setChecked(true);
        pressButton("Add")(dialog);
    });
    EXPECT_EQ(await(world.flow.askSetAddingAsync("Program", 3, "000")), (Choice{"", "", 0, true}));
    EXPECT_EQ(scope.dialogs->seen[1].title, "Add these 3 sounds to your set?");
}

// ---- refusals and failures against a scripted engine ------------------------------------------

QString placingReply(const std::string& result) {
    return QStringLiteral("read\nsay {\"id\":{id},\"ok\":true,\"result\":") + QString::fromStdString(result) + "}";
}

struct ScriptedPlacing {
    engine::testing::FakeEngine fake;
    engine::EngineSession session;
    StandInHost host;
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    SoundBrowsePage programs{SoundBrowsePage::Kind::Programs, host};
    SoundBrowsePage combis{SoundBrowsePage::Kind::Combinations, host};
    BuildMode mode;
    PlacingFlow flow{host, programs, combis, import, window()};

    explicit ScriptedPlacing(const QString& script) : fake(script), session(std::move(fake.client)) {
        host.sessionPointer = &session;
        mode.adding = true;  // the yes/no question: no target banks call
        mode.setName = "GIG";
    }
    ~ScriptedPlacing() { session.client().dispose(); }
    PlacingFlow::Window window() {
        PlacingFlow::Window w;
        w.buildMode = [this] { return mode; };
        return w;
    }
    std::vector<std::string> methods() const {
        std::vector<std::string> list;
        for (const Json& request : fake.requests()) list.push_back(request["method"].get<std::string>());
        return list;
    }
};

// The target Set Lists while adding to the user's own set: 000 alone, the one the page shows.
constexpr const char* kOneTargetList = R"({"setLists":[{"index":0,"name":"Set List 000"}]})";

// A `plexa.state` reply whose Set List holds sounds at the slots from `from` up to `to`.
std::string occupiedSlots(int from, int to) {
    std::string placements;
    for (int slot = from; slot < to; ++slot)
        placements += (placements.empty() ? "" : ",") + std::string(R"({"targetSlot":)") + std::to_string(slot) + "}";
    return R"({"placements":[)" + placements + "]}";
}

TEST(MainWindowPlacingScripted, TooFewFreeSlotsSendsNothing) {
    // The Set Lists page not shown yet: the question and the placing take the list the export
    // writes, the only one the engine offers beside the user's own. 126 of its 128 slots hold
    // sounds: two free for three sounds.
    ScriptedPlacing rig(placingReply(R"({"setLists":[{"index":2,"name":"Set List 002"}]})") + "\n" +
                        placingReply(occupiedSlots(0, 126)));
    ScriptedFlowDialogsScope scope;
    QString tickText;
    scope.dialogs->answers.push_back([&tickText](QDialog& dialog) {
        auto* tick = dialog.findChild<QCheckBox*>("SetAddingAlsoAdd");
        tickText = tick->text();
        tick->setChecked(true);
        pressButton("Add")(dialog);
    });
    scope.dialogs->answers.push_back(pressButton("OK"));
    await(rig.flow.placeObjectsAsync("Program", placingItems(3)));
    EXPECT_EQ(rig.methods(), (std::vector<std::string>{"plexa.setlists", "plexa.state"}));
    EXPECT_EQ(tickText, "Also add them to Set List 002");
    EXPECT_EQ(rig.fake.requests()[1]["params"]["targetSetList"], "002");
    ASSERT_EQ(scope.dialogs->seen.size(), 2u);
    EXPECT_EQ(scope.dialogs->seen[1].title, "Nothing was added");
    EXPECT_EQ(rig.host.statusText(), PlacingFlow::notEnoughFreeSlots("002", 2, 3));
    EXPECT_FALSE(rig.host.busy);
    EXPECT_FALSE(rig.flow.isPlacing());
}

// A second Add while the adding question still waits for its first answer asks nothing and sends
// nothing: one question, answered from its own requests.
TEST(MainWindowPlacingScripted, ASecondAddWhileTheAddingQuestionIsAskedWaitsForNothing) {
    ScriptedPlacing rig(placingReply(kOneTargetList));
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("Cancel"));
    QCoro::Task<> first = rig.flow.placeObjectsAsync("Program", placingItems(1));
    EXPECT_TRUE(rig.flow.isPicking());
    await(rig.flow.placeObjectsAsync("Combination", placingItems(2)));
    await(std::move(first));
    EXPECT_EQ(rig.methods(), std::vector<std::string>{"plexa.setlists"});
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, PlacingFlow::setAddingTitle("Program", 1));
    EXPECT_FALSE(rig.flow.isPicking());
}

TEST(MainWindowPlacingScripted, BankOnlyCarriesFreeSlotsThenZeroAndAFailedPlacementStillReloads) {
    const QString refusal = QStringLiteral(R"(say {"id":{id},"ok":false,"error":{"type":"ValueError","message":"The set is locked."}})");
    const QString listing = placingReply(R"({"items":[]})");
    ScriptedPlacing rig(listing + "\n" + listing + "\n" + placingReply(kOneTargetList) + "\n" +
                        placingReply(occupiedSlots(0, 126)) + "\nread\n" + refusal +
                        "\n" + listing + "\n" + listing);
    // Both pages show the set being built, so both list again after the placement.
    for (SoundBrowsePage* page : {&rig.programs, &rig.combis}) {
        page->rebuildSources({});
        page->chooseSource(0);
    }
    QTRY_COMPARE(rig.fake.requests().size(), 2u);
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("Add"));
    scope.dialogs->answers.push_back(pressButton("OK"));
    await(rig.flow.placeObjectsAsync("Program", placingItems(3)));
    const std::vector<Json> requests = rig.fake.requests();
    ASSERT_EQ(rig.methods(), (std::vector<std::string>{"donor.programs", "donor.combis", "plexa.setlists", "plexa.state",
                                                        "plexa.place_object", "donor.programs", "donor.combis"}));
    const Json& params = requests[4]["params"];
    EXPECT_EQ(params["bankOnly"], true);
    EXPECT_EQ(params["packageId"], "P1");
    EXPECT_EQ(params["objectType"], "Program");
    EXPECT_EQ(params["targetSetList"], "000");
    ASSERT_EQ(params["objects"].size(), 3u);
    EXPECT_EQ(params["objects"][0]["targetSlot"], 126);
    EXPECT_EQ(params["objects"][1]["targetSlot"], 127);
    EXPECT_EQ(params["objects"][2]["targetSlot"], 0);
    EXPECT_TRUE(params["objects"][2]["pinSlot"].is_null());
    ASSERT_EQ(scope.dialogs->seen.size(), 2u);
    EXPECT_EQ(scope.dialogs->seen[1].title, "Nothing was added");
    // The dialog's text is the reason, not its heading again.
    EXPECT_EQ(scope.dialogs->seen[1].text, "The set is locked.");
    EXPECT_EQ(rig.host.statusText(), QString::fromUtf8("Nothing was added — The set is locked."));
}

TEST(MainWindowPlacingScripted, TargetBanksRefusalOffersAnImportWhenItAsksForASet) {
    const QString refusal = QString::fromUtf8(
        R"(read
say {"id":{id},"ok":false,"error":{"type":"ValueError","message":"To build for this keyboard, add one set your keyboard saved.","reason":"needsASet"}})");
    ScriptedPlacing rig(refusal);
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("Close"));
    EXPECT_FALSE(await(rig.flow.pickDestinationAsync("Program", 1, std::vector<engine::EngineSession::ObjectRef>{}, true)));
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "This Program cannot be placed");
    EXPECT_TRUE(scope.dialogs->seen[0].buttons.contains(QString::fromUtf8("Import a set…")));
    EXPECT_TRUE(rig.host.statusText().contains(" add one set your "));
}

TEST(MainWindowPlacingScripted, ABaseNoteOffersAnImportOnlyWhenTheEngineSaysItAsksForASet) {
    const QString note = "To build for this keyboard, add one set your keyboard saved.";
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks);
        const std::string reason = asks ? R"(,"noteReason":"needsASet")" : "";
        ScriptedPlacing rig(placingReply(R"({"banks":[],"baseNote":")" + note.toStdString() + "\"" + reason + "}"));
        ScriptedFlowDialogsScope scope;
        scope.dialogs->answers.push_back(pressButton("Close"));
        EXPECT_FALSE(await(rig.flow.pickDestinationAsync("Program", 1, std::nullopt, false)));
        ASSERT_EQ(scope.dialogs->seen.size(), 1u);
        EXPECT_EQ(scope.dialogs->seen[0].buttons.contains(QString::fromUtf8("Import a set…")), asks);
        EXPECT_EQ(rig.host.statusText(), note);
    }
}

TEST(MainWindowPlacingScripted, NoBankWithoutANoteIsTheCannotBePlacedNotice) {
    ScriptedPlacing rig(placingReply(R"({"banks":[],"baseNote":""})"));
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("OK"));
    EXPECT_FALSE(await(rig.flow.pickDestinationAsync("Combination", 1, std::nullopt, false)));
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, CustomerNotices::cannotBePlaced("Combination"));
    EXPECT_EQ(rig.host.statusText(), CustomerNotices::noBankCanHold("Combination"));
}

TEST(MainWindowPlacingScripted, ASlotTextThatIsNoNumberFailsTheMoveWithTheNotice) {
    ScriptedPlacing rig(placingReply(
        R"({"banks":[{"label":"INT-A","bankLetter":"A","bankName":"A","bankType":"HD-1","accepts":true,"slotCount":1,"freeCount":1,"slots":[{"slot":0,"occupant":""}]}],"platform":"duderu"})"));
    ScriptedFlowDialogsScope scope;
    scope.dialogs->answers.push_back(pressButton("OK"));
    // Told before the picker opens: the picker is asked about the sound at that slot.
    await(rig.flow.changeDestinationAsync("000", "twelve", "Pad", "Program"));
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "The destination was not changed");
    EXPECT_EQ(rig.host.statusText(), "'twelve' is not a slot number.");
}

// The places a placing's answer gave, by the target slot each object took, in the answer's order.
TEST(MainWindowPlacing, PlacedTilesPairTheTargetSlotsWithTheAnswersPlaces) {
    const Json objects = Json::parse(R"([{"targetSlot":4},{"targetSlot":9},{"targetSlot":2},{"slot":1}])");
    std::vector<PlacingFlow::PlannedPlace> places(4);
    places[0].place = "USER-A 005";
    places[2].place = "USER-A 007";
    places[3].place = "USER-A 008";
    const QMap<int, QString> tiles = PlacingFlow::placedTiles(objects, places);
    EXPECT_EQ(tiles, (QMap<int, QString>{{4, "USER-A 005"}, {2, "USER-A 007"}}));
    EXPECT_TRUE(PlacingFlow::placedTiles(Json::object(), places).isEmpty());
    EXPECT_TRUE(PlacingFlow::placedTiles(objects, {}).isEmpty());
}

// Right after a placing, a tile names the place the placing's answer gave, whatever the keyboard
// preview says (here nothing): never the place the sound had in its own set.
TEST(MainWindowPlacingScripted, TheTileRightAfterAPlacingNamesThePlaceOfItsAnswer) {
    const auto route = [](const char* method, const char* result) {
        return QStringLiteral("when %1 {\"id\":{id},\"ok\":true,\"result\":%2}\n").arg(method, result);
    };
    engine::testing::FakeEngine fake(
        route("plexa.state", R"({"placements":[{"targetSlot":0,"name":"Vox Choir Pad","refType":"Program",)"
                             R"("refBank":1,"refBankName":"INT-B","refPatch":5}]})") +
        route("plexa.setlists", R"({"setLists":[{"index":0,"name":"Set List 000"}]})") +
        route("donor.list", R"({"packages":[]})") + "routes\n");
    engine::EngineSession session(std::move(fake.client));
    QWidget window;
    auto* builder = new BuilderView;
    (new QVBoxLayout(&window))->addWidget(builder);
    window.resize(1400, 900);
    window.show();
    await(builder->initializeAsync(&session));
    ASSERT_TRUE(builder->targetSlots().value(0));
    ASSERT_EQ(builder->targetSlots().value(0)->name, "Vox Choir Pad");
    builder->showPlacedAt("000", 1, {{0, "USER-A 005"}});
    await(builder->reloadAsync());
    EXPECT_EQ(builder->targetSlots().value(0)->detail(), "Prog USER-A 005");
    // Only for the Set List placed into.
    builder->showPlacedAt("001", 1, {{0, "USER-B 009"}});
    await(builder->reloadAsync());
    EXPECT_NE(builder->targetSlots().value(0)->detail(), "Prog USER-B 009");

    // A reading asked before the placing's answer came, and answered after it, leaves the
    // answer's places to the reading the placing asks for: the tile never falls back on the
    // place the sound had in its own set.
    QCoro::Task<> earlier = builder->refreshTargetAsync();
    builder->showPlacedAt("000", 1, {{0, "USER-A 005"}});
    await(std::move(earlier));
    await(builder->reloadAsync());
    EXPECT_EQ(builder->targetSlots().value(0)->detail(), "Prog USER-A 005");
    session.client().dispose();
}

// A NAUTILUS owner's sets: STUDIO_N (two Program banks), and the DUDERU sets SUMMER and LIVE_2024,
// whose INT-A sounds play ROM samples and, in LIVE_2024, the set's own.
struct NautilusPlacingEngine : RealFlowEngine {
    std::map<std::string, QString> ids;
    NautilusPlacingEngine() {
        namespace kit = quorvex::testkit;
        ids["STUDIO_N"] = importSet(
            QString::fromStdString(kit::piano_set_folder(setsFolder(), "STUDIO_N", kit::studio_n_pcg()).root.string()),
            QStringLiteral("nautilus"));
        for (const auto& [name, own] : std::vector<std::pair<std::string, bool>>{{"SUMMER", false}, {"LIVE_2024", true}})
            ids[name] = importSet(QString::fromStdString(kit::own_int_a_set(setsFolder(), name, own).root.string()),
                                  QStringLiteral("nautilus"));
    }
    Json call(const QString& method, const Json& params) const { return await(session->client().callAsync(method, params)); }
    std::size_t placed() const {
        return call(QStringLiteral("plexa.state"), engine::JsonArgs::of("targetSetList", "000"))["placements"].size();
    }
};

// Answers with `button`, keeping every text the dialog showed in `shown`.
std::function<void(QDialog&)> readThenPress(QString& shown, const char* button) {
    return [&shown, button](QDialog& dialog) {
        for (const QLabel* label : dialog.findChildren<QLabel*>()) shown += label->text() + QLatin1Char('\n');
        pressButton(button)(dialog);
    };
}

TEST(MainWindowPlacingNautilus, ASoundOnItsSetsOwnSamplesIsOfferedNoBankAndPlacedWithTheStepsSaidOnce) {
    NautilusPlacingEngine real;
    PlacingWorld world(real);
    ScriptedFlowDialogsScope scope;
    QString shown;
    scope.dialogs->answers.push_back(readThenPress(shown, "Add"));
    await(world.flow.placeObjectsAsync("Program", {{real.ids.at("LIVE_2024"), "Bell Keys", 0, 3}}));
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "These sounds need one step on your NAUTILUS first");
    EXPECT_TRUE(shown.contains("'Bell Keys'")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("3. MEDIA > Save: Save All again, under a new name.")) << shown.toStdString();
    // Last, beside "Add": what adding them leads to.
    EXPECT_TRUE(scope.dialogs->seen[0].text.endsWith(
        "\n\nYou can add them now, but the export then refuses to write anything until they are taken out again, "
        "or replaced by the same sounds from the set your NAUTILUS converted."))
        << scope.dialogs->seen[0].text.toStdString();
    EXPECT_EQ(real.placed(), 1u);
    const QString status = world.host.statusText();
    EXPECT_TRUE(status.startsWith("Added 1 sound to your new set")) << status.toStdString();
    EXPECT_TRUE(status.contains(". These sounds need one step on your NAUTILUS first: 'Bell Keys'.")) << status.toStdString();
    EXPECT_FALSE(status.contains("to Bank")) << status.toStdString();
}

TEST(MainWindowPlacingNautilus, ASoundNoBankIsLeftForIsRefusedOnceAndNothingIsAdded) {
    NautilusPlacingEngine real;
    // The two banks of the new set take SUMMER's and LIVE_2024's INT-B whole.
    for (const char* set : {"SUMMER", "LIVE_2024"})
        real.call(QStringLiteral("plexa.place_object"),
                  engine::JsonArgs::of("packageId", real.ids.at(set), "objectType", "Program", "deviceBankId", 1, "slot", 0,
                                       "targetSetList", "000", "targetSlot", real.placed()));
    PlacingWorld world(real);
    ScriptedFlowDialogsScope scope;
    QString shown;
    scope.dialogs->answers.push_back(readThenPress(shown, "Close"));
    await(world.flow.placeObjectsAsync("Program", {{real.ids.at("SUMMER"), "Bell Keys", 0, 3}}));
    ASSERT_EQ(scope.dialogs->seen.size(), 1u);
    EXPECT_EQ(scope.dialogs->seen[0].title, "This Program cannot be placed");
    const QString refusal = "Bell Keys, a Program of your DUDERU set SUMMER, cannot go into your new set: ";
    EXPECT_TRUE(shown.contains(refusal)) << shown.toStdString();
    EXPECT_TRUE(world.host.statusText().startsWith(QString::fromUtf8("Nothing was added — ") + refusal))
        << world.host.statusText().toStdString();
    EXPECT_EQ(real.placed(), 2u);
}

}  // namespace main_window_placing_test
}  // namespace plexa::views
