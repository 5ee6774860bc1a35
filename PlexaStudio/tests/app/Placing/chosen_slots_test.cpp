// The slot a user chose and the base the picker speaks of, through the real engine: a slot chosen
// in one set's bank is kept, and when a later placement builds the new set on a set without that
// bank, the window says so then (the status line, a question that offers to choose again, the
// tile); the picker's base sentence and banks are the read-me's after each placement of a table,
// whatever set is browsed, and after the engine starts again.
#include "Views/Placing/placing_flow.hpp"

#include "Shell/slot_drag_formats.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "Views/SetLists/builder_view.hpp"
#include "app/builder_test_support.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace plexa::views {
namespace chosen_slots_test {

using engine::Json;
using flow_test_support::pickSlotAndPlace;
using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogsScope;
using flow_test_support::StandInHost;
using plexa::testing::await;
using quorvex::testkit::PcgModel;
namespace tk = quorvex::testkit;

// A DUDERU set as the keyboard saves it: `programs` from INT-A 000 then Init Programs, and, with
// `userBank`, a USER-A bank of Init Programs the other sets lack.
std::string keyboardSet(const std::vector<std::string>& programs, bool userBank) {
    return flow_test_support::flowTestKeyboardPcg(PcgModel::Duderu, programs, {}, userBank);
}

// LIVE_2024 has a USER-A bank, SUMMER none.
struct TwoSets {
    QString live;
    QString summer;
    explicit TwoSets(RealFlowEngine& engine) {
        const auto liveFolder = tk::piano_set_folder(engine.setsFolder("l"), "LIVE_2024",
                                                     keyboardSet({"Honky Tonk", "Felt Piano", "Stage EP", "Organ"}, true));
        const auto summerFolder = tk::piano_set_folder(engine.setsFolder("s"), "SUMMER",
                                                       keyboardSet({"Warm Pad", "Brass", "Bass", "Lead"}, false));
        live = engine.importSet(QString::fromStdString(liveFolder.root.string()), "duderu");
        summer = engine.importSet(QString::fromStdString(summerFolder.root.string()), "duderu");
    }
};

// The flow over a real engine with a real Set Lists page.
struct World {
    StandInHost host;
    ImportedSetsFlow sets{host};
    ImportFlow import{host, sets};
    SoundBrowsePage programs{SoundBrowsePage::Kind::Programs, host};
    SoundBrowsePage combis{SoundBrowsePage::Kind::Combinations, host};
    BuilderView builder;
    PlacingFlow flow{host, programs, combis, import, window()};

    explicit World(engine::EngineSession* session) {
        host.sessionPointer = session;
        await(builder.initializeAsync(session));
    }
    PlacingFlow::Window window() {
        PlacingFlow::Window w;
        w.builder = [this]() -> BuilderPage* { return &builder; };
        w.buildMode = [] { return BuildMode{}; };
        w.initializeBuilderOnce = [this] { return builder.reloadAsync(); };
        return w;
    }
    QString tile(int targetSlot) const {
        const SlotTilePtr tile = builder.targetSlots().value(targetSlot);
        return tile ? tile->detail() : QString();
    }
};

// Shows the bank of that name in the picker, then picks the slot, ticks the Set List box and places.
std::function<void(QDialog&)> pickInBank(const QString& bank, int slot) {
    return [bank, slot](QDialog& dialog) {
        bool found = false;
        for (QPushButton* button : dialog.findChildren<QPushButton*>("DestinationPickerBank"))
            if (button->accessibleName() == bank && button->isEnabled()) {
                button->click();
                found = true;
            }
        EXPECT_TRUE(found) << "no bank " << bank.toStdString();
        pickSlotAndPlace(slot, true)(dialog);
    };
}

// Answers the question that a chosen slot is gone with "Choose again…", keeping its words.
std::function<void(QDialog&)> chooseAgain(QString& told) {
    return [&told](QDialog& dialog) {
        told = dialog.findChild<QLabel*>("plexa.dialogMessage")->text();
        pressButton(QString::fromUtf8("Choose again…"))(dialog);
    };
}

// The start of what the window says once the new set is built on SUMMER, which has no USER-A.
const QString kHonkyTonkGone = "'Honky Tonk' was to go to USER-A 001, but your new set is now built on an emptied copy "
                               "of your own Korg Duderu set SUMMER, which has no USER-A. The export puts it at INT-A ";

// The question that Honky Tonk's chosen slot is gone: its title, its buttons and its words.
void expectHonkyTonkToldGone(const flow_test_support::SeenDialog& seen, const QString& told) {
    EXPECT_EQ(seen.title, "The slot you chose for 'Honky Tonk' is gone");
    EXPECT_EQ(seen.buttons, (QStringList{"Leave it there", QString::fromUtf8("Choose again…")}));
    EXPECT_TRUE(told.startsWith(kHonkyTonkGone)) << told.toStdString();
}

TEST(ChosenSlots, ASlotAPlacementTakesAwayIsToldThenAndChosenAgain) {
    RealFlowEngine engine;
    const TwoSets sets(engine);
    World world(engine.session.get());
    ScriptedFlowDialogsScope scope;
    auto& dialogs = *scope.dialogs;

    // Nothing is placed yet: the new set is built on LIVE_2024, whose USER-A takes Honky Tonk.
    dialogs.answers.push_back(pickInBank("USER-A", 1));
    await(world.flow.placeObjectsAsync("Program", {{sets.live, "Honky Tonk", 0, 0}}));
    EXPECT_EQ(world.host.statusText(), "Added 'Honky Tonk' to USER-A 001 and Set List 000.");
    EXPECT_EQ(world.tile(0), "Prog USER-A 001");

    // Two sounds of SUMMER outnumber it: the new set is now built on SUMMER, which has no USER-A.
    dialogs.seen.clear();
    dialogs.answers.push_back(pickInBank("INT-A", 10));
    QString told;
    dialogs.answers.push_back(chooseAgain(told));
    dialogs.answers.push_back(pickSlotAndPlace(100));
    await(world.flow.placeObjectsAsync("Program", {{sets.summer, "Warm Pad", 0, 0}, {sets.summer, "Brass", 0, 1}}));
    ASSERT_EQ(dialogs.seen.size(), 3u);
    expectHonkyTonkToldGone(dialogs.seen[1], told);
    // The status line said it at that moment, with the placing's own words.
    const QString placed = world.host.statuses[world.host.statuses.size() - 2];
    EXPECT_TRUE(placed.startsWith("Added 2 sounds to INT-A from slot 010 and Set List 000. " + kHonkyTonkGone))
        << placed.toStdString();
    // And the new base with the bank its sounds go to; the question about the slot names the base,
    // so no notice of its own is shown.
    EXPECT_TRUE(placed.endsWith(" in place of an empty copy of your own DUDERU set LIVE_2024: your sounds go to INT-A."))
        << placed.toStdString();
    EXPECT_EQ(dialogs.seen[2].title, "Where should this Program go?");
    // Chosen again: the status line and the tile say the new slot.
    EXPECT_EQ(world.host.statusText(), "'Honky Tonk' now goes to INT-A 100.");
    EXPECT_EQ(world.tile(0), "Prog INT-A 100");
}

TEST(ChosenSlots, ASlotLeftWhereTheExportPutsItShowsThatPlaceOnItsTileThePickerAndTheReadMe) {
    RealFlowEngine engine;
    const TwoSets sets(engine);
    World world(engine.session.get());
    ScriptedFlowDialogsScope scope;
    auto& dialogs = *scope.dialogs;
    dialogs.answers.push_back(pickInBank("USER-A", 5));
    await(world.flow.placeObjectsAsync("Program", {{sets.live, "Felt Piano", 0, 1}}));
    dialogs.answers.push_back(pickInBank("INT-A", 20));
    QString told;
    dialogs.answers.push_back([&told](QDialog& dialog) {
        told = dialog.findChild<QLabel*>("plexa.dialogMessage")->text();
        pressButton("Leave it there")(dialog);
    });
    await(world.flow.placeObjectsAsync("Program", {{sets.summer, "Bass", 0, 2}, {sets.summer, "Lead", 0, 3}}));
    const qsizetype at = told.indexOf("The export puts it at ");
    ASSERT_GE(at, 0) << told.toStdString();
    const QString place = told.mid(at + 22).section(QLatin1Char('.'), 0, 0);
    EXPECT_TRUE(place.startsWith("INT-A ")) << place.toStdString();
    EXPECT_EQ(world.tile(0), "Prog " + place);
    // The picker shows it there, once, and counts it once.
    dialogs.seen.clear();
    QString heading;
    QStringList used;
    dialogs.answers.push_back([&](QDialog& dialog) {
        heading = dialog.findChild<QLabel*>("DestinationPickerHeading")->text();
        auto* list = dialog.findChild<QListWidget*>("DestinationPickerSlots");
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->text().endsWith(QString::fromUtf8("— empty —"))) used.append(list->item(i)->text());
        pressButton("Cancel")(dialog);
    });
    EXPECT_FALSE(await(world.flow.pickDestinationAsync("Program", 1, std::nullopt, false)));
    // The Programs the sounds' Drum Tracks play (INT-A 000 of each set) take slots too, and say why
    // they are there.
    EXPECT_TRUE(used.contains(place.right(3) + ": Felt Piano (in your new set)")) << used.join('|').toStdString();
    EXPECT_TRUE(used.contains("020: Bass (in your new set)")) << used.join('|').toStdString();
    EXPECT_EQ(used.filter("Felt Piano").size(), 1);
    const QStringList played = used.filter("(in your new set: a sound placed plays it)");
    EXPECT_EQ(played.size(), used.size() - 3) << used.join('|').toStdString();
    EXPECT_TRUE(heading.startsWith(QStringLiteral("INT-A (HD-1): %1 of 127 slots free.").arg(127 - used.size())))
        << heading.toStdString();

    // The read-me says it in the window's words: the sound by its set, the bank as the picker
    // named it; no line is a bare name, none speaks of a donor or a base PCG.
    const QString out = QDir(engine.temp.path()).filePath("out-words");
    QDir().mkpath(out);
    const Json reply = await(engine.session->client().callAsync(
        "plexa.export", engine::JsonArgs::of("outputRoot", out, "packageName", "Words"), std::chrono::minutes(2)));
    QDirIterator found(out, {"README_LOAD_INSTRUCTIONS.txt"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(found.hasNext());
    QFile file(found.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString readMe = QString::fromUtf8(file.readAll());
    const QString warnings = readMe.section("\nWARNINGS\n", 1).section("\n\n", 0, 0);
    // The slot it gets instead is named, the one the note of its place names.
    const QString taken = QStringLiteral("- Your sound Felt Piano takes the place of Program 'Init Program' at INT-A ");
    ASSERT_TRUE(readMe.contains(taken)) << readMe.toStdString();
    const QString given = readMe.section(taken, 1).left(3);
    EXPECT_EQ(warnings, "- Felt Piano (from LIVE_2024): the slot chosen for it, USER-A 005, is in a bank the set your new "
                        "set is built on does not have, so the export gives it INT-A " + given + " instead.")
        << readMe.toStdString();
    for (const char* word : {"Transplant", "donor", "base PCG", "(PBK", "allocated automatically"})
        EXPECT_FALSE(readMe.contains(word)) << word << "\n" << readMe.toStdString();
    // The window's count is the engine's: the routine notes are those it names.
    std::size_t routine = 0;
    for (const Json& note : reply["routineNotes"]) routine += readMe.contains(QString::fromStdString(note.get<std::string>()));
    EXPECT_EQ(routine, reply["routineNotes"].size());
    EXPECT_GE(routine, 3u);
}

// SUMMER with its Set List 000 "Gig" playing Warm Pad and Brass, the sounds a drag takes.
std::string summerWithList() {
    tk::PcgFixture pcg(PcgModel::Duderu);
    const std::vector<std::string> programs = {"Warm Pad", "Brass", "Bass", "Lead"};
    auto& bank = pcg.program_bank(tk::PcgIdentity::internal(0)).count(128).names(programs);
    for (std::size_t slot = programs.size(); slot < 128; ++slot)
        bank.object(slot, tk::pcg_init_program_record(PcgModel::Duderu));
    pcg.combination_bank(tk::PcgIdentity::internal(0)).count(128).names(std::vector<std::string>(128, "Init Combination"));
    const int programBank = builder_test_support::builderProgramBankOf(pcg.bytes());
    pcg.sbk1(1)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Warm Pad", .bank = programBank, .patch = 0})
        .slot(0, 1, {.name = "Brass", .bank = programBank, .patch = 1});
    pcg.sdb1(1).list_name(0, "Gig");
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Sounds dropped onto the Set Lists page of the window change the base so that the slot chosen
// for an earlier sound is gone: the window says so as the drop lands (the status line naming the
// sound and where it goes, a question that offers to choose again), and the slot chosen again is
// the tile's.
TEST(ChosenSlots, ADropThatTakesAChosenSlotAwayIsToldThenAndChosenAgain) {
    main_window_test_support::DataFolderScope data;
    ScriptedFlowDialogsScope scope;
    auto& dialogs = *scope.dialogs;
    QTemporaryDir folders;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    QStringList statuses;
    QObject::connect(window.get(), &MainWindow::statusShown, window.get(), [&](const QString& text) { statuses.append(text); });
    ASSERT_TRUE(main_window_test_support::startAndWait(*window));
    engine::EngineSession* session = window->session();
    ASSERT_TRUE(session);
    const std::filesystem::path root(folders.path().toStdString());
    for (const auto& [name, pcg] : {std::pair{"LIVE_2024", keyboardSet({"Honky Tonk", "Felt Piano"}, true)},
                                    std::pair{"SUMMER", summerWithList()}})
        await(session->client().callAsync(
            "donor.import", engine::JsonArgs::of("path", QString::fromStdString(tk::piano_set_folder(root, name, pcg).root.string())),
            std::chrono::hours(1)));
    await(session->client().callAsync("plexa.set_device", engine::JsonArgs::of("device", "duderu")));
    const Json listed = await(session->client().callAsync("donor.list", Json::object()));
    QString live;
    for (const Json& set : listed["packages"])
        if (set.value("name", std::string()) == "LIVE_2024") live = QString::fromStdString(set["id"].get<std::string>());
    ASSERT_FALSE(live.isEmpty()) << quorvex::dump_json(listed);
    // Honky Tonk chosen for USER-A 001, a bank of LIVE_2024 alone, the new set built on it.
    dialogs.answers.push_back(pickInBank("USER-A", 1));
    await(MainWindowFlows::of(*window)->placing().placeObjectsAsync("Program", {{live, "Honky Tonk", 0, 0}}));
    ASSERT_TRUE(statuses.contains("Added 'Honky Tonk' to USER-A 001 and Set List 000.")) << statuses.join('\n').toStdString();
    dialogs.seen.clear();
    await(window->refreshPackagesAsync());

    auto* builder = dynamic_cast<BuilderView*>(window->builderView());
    ASSERT_TRUE(builder);
    await(window->initializeBuilderAsync());
    window->showPage(QStringLiteral("builder"));
    auto* donors = builder->findChild<QComboBox*>(QStringLiteral("DonorCombo"));
    donors->setCurrentIndex(donors->findText(QStringLiteral("SUMMER")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return builder->sourceSlots().value(1) && builder->sourceSlots().value(1)->name == "Brass"; }, 20000))
        << donors->currentText().toStdString();
    ASSERT_EQ(builder->targetSlots().value(0)->detail(), "Prog USER-A 001");
    const auto drop = [&](int sourceSlot, int targetSlot) {
        std::unique_ptr<QMimeData> mime(shell::SlotDragFormats::forSlot(shell::SlotDragFormats::sourceSlot(), sourceSlot));
        EXPECT_TRUE(builder->selection().targetDropped(builder->targetSlots().value(targetSlot), mime.get()));
        return QTest::qWaitFor([&] { return !builder->changing() && builder->targetSlots().value(targetSlot)->name ==
                                                                          builder->sourceSlots().value(sourceSlot)->name; },
                               30000);
    };
    // One of SUMMER's is a tie, which keeps the base; the second makes SUMMER the base, which has
    // no USER-A.
    ASSERT_TRUE(drop(0, 1));
    EXPECT_TRUE(dialogs.seen.empty());
    QString told;
    dialogs.answers.push_back(chooseAgain(told));
    dialogs.answers.push_back(pickSlotAndPlace(100));
    ASSERT_TRUE(drop(1, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.contains("'Honky Tonk' now goes to INT-A 100."); }, 30000))
        << statuses.join('\n').toStdString();
    ASSERT_EQ(dialogs.seen.size(), 2u);
    expectHonkyTonkToldGone(dialogs.seen[0], told);
    // The status line said it as the drop landed, after the drop's own words.
    EXPECT_EQ(statuses.filter(QRegularExpression("^Placed 'Brass' into slot 002 .*\\. " + QRegularExpression::escape(kHonkyTonkGone))).size(), 1)
        << statuses.join('\n').toStdString();
    EXPECT_EQ(dialogs.seen[1].title, "Where should this Program go?");
    EXPECT_TRUE(QTest::qWaitFor([&] { return builder->targetSlots().value(0)->detail() == "Prog INT-A 100"; }, 10000))
        << builder->targetSlots().value(0)->detail().toStdString();
}

// ---- The picker's base is the export's -------------------------------------------------------

// The read-me's sentence on the set the new set is built on (the line after "WHAT THIS IS").
QString readMeBase(RealFlowEngine& engine, const QString& name) {
    const QString out = QDir(engine.temp.path()).filePath("out-" + name);
    QDir().mkpath(out);
    await(engine.session->client().callAsync("plexa.export", engine::JsonArgs::of("outputRoot", out, "packageName", name),
                                             std::chrono::minutes(2)));
    QDirIterator found(out, {"README_LOAD_INSTRUCTIONS.txt"}, QDir::Files, QDirIterator::Subdirectories);
    if (!found.hasNext()) return "no read-me";
    QFile file(found.next());
    if (!file.open(QIODevice::ReadOnly)) return "unreadable read-me";
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const qsizetype at = lines.indexOf("WHAT THIS IS");
    return at >= 0 && at + 1 < lines.size() ? lines[at + 1] : "no base line";
}

struct PickerBase {
    QString sentence;
    QString change;  // the base the sounds about to be placed would bring, said beside it
    QStringList banks;
};

// The base a read-me's sentence names: the words after "built on ", before ", so".
QString namedBase(const QString& sentence) { return sentence.section("built on ", 1).section(", so", 0, 0); }

// What the picker says while three sounds of `browsed` are about to be placed (none for an empty
// `browsed`); cancelled.
PickerBase pickerBase(PlacingFlow& flow, const QString& browsed) {
    ScriptedFlowDialogsScope scope;
    PickerBase seen;
    scope.dialogs->answers.push_back([&seen](QDialog& dialog) {
        seen.sentence = dialog.findChild<QLabel*>("DestinationPickerBaseNote")->text();
        if (auto* change = dialog.findChild<QLabel*>("DestinationPickerBaseChange")) seen.change = change->text();
        for (QPushButton* button : dialog.findChildren<QPushButton*>("DestinationPickerBank"))
            if (button->isEnabled()) seen.banks.append(button->accessibleName());
        pressButton("Cancel")(dialog);
    });
    std::vector<engine::EngineSession::ObjectRef> objects;
    if (!browsed.isEmpty()) objects = {{browsed, 0, 0}, {browsed, 0, 1}, {browsed, 0, 2}};
    (void)await(flow.pickDestinationAsync("Program", 3, objects, true));
    return seen;
}

// Three sounds of `browsed` (slots 0 to 2 of its first bank) placed into the banks in one step.
void placeThree(RealFlowEngine& engine, const QString& browsed) {
    engine::Json objects = engine::Json::array();
    for (int slot = 0; slot < 3; ++slot)
        objects.push_back(engine::Json::object({{"deviceBankId", 0}, {"slot", slot}, {"targetSlot", 0}}));
    await(engine.session->client().callAsync(
        "plexa.place_object", engine::JsonArgs::of("packageId", browsed, "objectType", "Program", "bankOnly", true,
                                                   "objects", objects)));
}

// The picker asked about sounds about to be placed names the base the export builds on as the
// project stands: after each placement, browsing either set, the picker's sentence is the read-me's
// of the project as it is, and when the three sounds about to be placed would build it on another
// set the picker says which, the one the read-me names once they are; with nothing about to be
// placed it is the read-me's, after a restart too.
TEST(ChosenSlots, ThePickersBaseIsTheExportsAsTheProjectStandsAndAfterARestart) {
    RealFlowEngine engine;
    const TwoSets sets(engine);
    struct Step {
        const char* name;
        bool fromLive;
        int slot;
    };
    const Step steps[] = {
        {"one of SUMMER", false, 0},
        {"one of LIVE_2024: a tie", true, 0},
        {"a second of LIVE_2024", true, 1},
        {"two more of SUMMER", false, 1},
        {"three of SUMMER against two", false, 2},
    };
    PickerBase last;
    int target = 0;
    int exports = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        await(engine.session->client().callAsync(
            "plexa.place_object", engine::JsonArgs::of("packageId", step.fromLive ? sets.live : sets.summer, "objectType",
                                                       "Program", "deviceBankId", 0, "slot", step.slot, "targetSlot",
                                                       target++)));
        World world(engine.session.get());
        for (const QString& browsed : {sets.summer, sets.live}) {
            SCOPED_TRACE(browsed == sets.live ? "browsing LIVE_2024" : "browsing SUMMER");
            const QString now = readMeBase(engine, QStringLiteral("Step%1").arg(++exports));
            const PickerBase picker = pickerBase(world.flow, browsed);
            placeThree(engine, browsed);
            const QString then = readMeBase(engine, QStringLiteral("Step%1").arg(++exports));
            EXPECT_EQ(picker.sentence, now);
            EXPECT_EQ(picker.change.isEmpty(), then == now) << picker.change.toStdString();
            if (then != now)
                EXPECT_EQ(picker.change, "Placing these sounds builds your new set on " + namedBase(then) + " in place of " +
                                             namedBase(now) + ", and your sounds then go to its banks.");
            // Three of LIVE_2024's outnumber SUMMER's at every step: the export then builds on LIVE_2024.
            if (browsed == sets.live) EXPECT_TRUE(then.contains(" set LIVE_2024,")) << then.toStdString();
            EXPECT_EQ(picker.banks.contains("USER-A"), picker.sentence.contains(" set LIVE_2024,")) << picker.banks.join(' ').toStdString();
            await(engine.session->client().callAsync("plexa.undo"));
        }
        last = pickerBase(world.flow, QString());
        EXPECT_EQ(last.sentence, readMeBase(engine, QStringLiteral("Step%1").arg(++exports)));
    }

    // The engine started again over the same data folder says the same.
    engine.session->client().dispose();
    engine.session = await(engine::EngineSession::startAsync(nullptr, QDir(engine.temp.path()).filePath("data")));
    World world(engine.session.get());
    const PickerBase again = pickerBase(world.flow, QString());
    EXPECT_EQ(again.sentence, last.sentence);
    EXPECT_EQ(again.banks, last.banks);
    EXPECT_EQ(again.sentence, readMeBase(engine, "AfterRestart"));
}

}  // namespace chosen_slots_test
}  // namespace plexa::views
