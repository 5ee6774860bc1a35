// The window over the real engine with a DUDERU and a NAUTILUS set imported while building for the
// DUDERU: the browse pages start on the keyboard's set and share the set chosen on either, and
// the Set Lists page's memory bar names the user's own set while sounds are added to it.
#include "Views/MainWindow/main_window_flows.hpp"

#include "Views/MainWindow/project_files_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "Views/Pages/start_view.hpp"
#include "app/builder_test_support.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"
#include "support/await_task.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace main_window_own_keyboard_test {

namespace kit = quorvex::testkit;
using engine::BrowseSource;
using plexa::testing::await;

// A DUDERU set of the user's own with one Set List that plays two of its Programs.
std::string ownDuderuPcg() {
    kit::PcgFixture pcg(kit::PcgModel::Duderu);
    const int programBank = builder_test_support::builderOwnBanks(pcg);
    const auto b = static_cast<std::uint8_t>(programBank);
    pcg.sbk1(4)
        .list_name(0, "Live")
        .slot(0, 0, {.name = "Keys", .bank = programBank, .patch = 0})
        .slot(0, 1, {.name = "Pad", .bank = programBank, .patch = 1});
    pcg.sdb1(4).list_name(0, "Live").slot(0, 0, kit::Sdb1Slot{"Keys", {1, b, 0, 6}}).slot(0, 1, kit::Sdb1Slot{"Pad", {1, b, 1, 6}});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::string nautilusPcg() {
    kit::PcgFixture pcg(kit::PcgModel::Nautilus);
    pcg.program_bank(kit::PcgIdentity::internal(0)).count(2).names({"Stage Grand", "Warm Pad"});
    pcg.combination_bank(kit::PcgIdentity::internal(0)).count(1).names({"Split"});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

struct OwnKeyboardWindow {
    main_window_test_support::DataFolderScope data;
    flow_test_support::ScriptedFlowDialogsScope scripted;
    QTemporaryDir sets;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    MainWindowFlows* flows = MainWindowFlows::of(*window);
    QString spring;
    QString nautilus;

    OwnKeyboardWindow() {
        if (!main_window_test_support::startAndWait(*window) || !window->session()) return;
        const std::filesystem::path root(sets.path().toStdString());
        // The NAUTILUS set is imported last, so the listing (newest first) names it first.
        spring = import(kit::piano_set_folder(root, "SPRING", ownDuderuPcg()));
        nautilus = import(kit::piano_set_folder(root, "STAGE", nautilusPcg()));
        // Built for the DUDERU as the keyboard list of the Set Lists page chooses it.
        await(window->builderView()->chooseKeyboardAsync(window->session(), QStringLiteral("duderu"),
                                                         QStringLiteral("Korg Duderu"), false));
        await(window->refreshPackagesAsync());
    }
    QString import(const kit::SetFolder& set) const {
        const engine::Json reply = await(window->session()->client().callAsync(
            "donor.import", engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::hours(1)));
        return QString::fromStdString(reply.value("packageId", std::string()));
    }
    // Waits until a browse page shows the listing of the set with `packageId`.
    static bool shownWith(SoundBrowsePage& page, const QString& packageId) {
        return QTest::qWaitFor(
            [&] {
                const auto source = page.selectedSource();
                const auto* subtitle = page.findChild<QLabel*>(page.kind() == SoundBrowsePage::Kind::Programs
                                                                   ? QStringLiteral("ProgramsSubtitle")
                                                                   : QStringLiteral("CombisSubtitle"));
                // The line under the title names the set whose listing is shown.
                return source && source->packageId == packageId && subtitle &&
                       subtitle->text().contains(QStringLiteral(" in ") + source->label);
            },
            30000);
    }
};

TEST(MainWindowOwnKeyboard, TheBrowsePagesStartOnTheKeyboardsSetAndShareTheChosenSet) {
    OwnKeyboardWindow rig;
    ASSERT_TRUE(rig.window->session());
    ASSERT_EQ(rig.flows->sets().packages().size(), 2u);
    ASSERT_EQ(rig.flows->sets().packages()[0].keyboard, "Nautilus");
    ASSERT_EQ(rig.window->session()->targetKeyboard, "Duderu");
    SoundBrowsePage& programs = rig.flows->programsPage();
    SoundBrowsePage& combis = rig.flows->combisPage();

    struct Step {
        const char* name;
        const char* page;           // the page shown
        SoundBrowsePage* chooseOn;  // the page the user chooses on, or none
        const QString* chosen;      // the set chosen there
        const QString* shown;       // the set both pages then show
    };
    const Step steps[] = {
        {"the first showing starts on the DUDERU set", "programs", nullptr, nullptr, &rig.spring},
        {"the other page shows the same set", "combis", nullptr, nullptr, &rig.spring},
        {"a set chosen on Combinations", "combis", &combis, &rig.nautilus, &rig.nautilus},
        {"is Programs' set when it is shown", "programs", nullptr, nullptr, &rig.nautilus},
        {"and the other way round", "programs", &programs, &rig.spring, &rig.spring},
        {"back on Combinations", "combis", nullptr, nullptr, &rig.spring},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        rig.window->showPage(QString::fromLatin1(step.page));
        SoundBrowsePage& page = QLatin1String(step.page) == QLatin1String("programs") ? programs : combis;
        if (step.chooseOn) {
            const auto& sources = step.chooseOn->sources();
            for (size_t i = 0; i < sources.size(); ++i)
                if (sources[i].packageId == *step.chosen) step.chooseOn->chooseSource(static_cast<int>(i));
        }
        EXPECT_TRUE(OwnKeyboardWindow::shownWith(page, *step.shown)) << rig.window->statusText().toStdString();
        for (SoundBrowsePage* each : {&programs, &combis}) {
            ASSERT_TRUE(each->selectedSource());
            EXPECT_EQ(each->selectedSource()->packageId, *step.shown);
        }
    }
}

// Built for the DUDERU, a NAUTILUS set's sounds cannot be added: the Add button stays off and
// says why; a DUDERU set's can, and so can the NAUTILUS set's once the build is for a NAUTILUS.
TEST(MainWindowOwnKeyboard, AddIsOffForSoundsTheKeyboardBuiltForCannotLoad) {
    OwnKeyboardWindow rig;
    ASSERT_TRUE(rig.window->session());
    SoundBrowsePage& programs = rig.flows->programsPage();
    rig.window->showPage(QStringLiteral("programs"));
    auto* add = programs.findChild<QPushButton*>(QStringLiteral("AddProgramsButton"));
    auto* list = programs.findChild<QListView*>(QStringLiteral("ProgramsList"));
    ASSERT_TRUE(add && list);
    const QString refusal = "This is a NAUTILUS set, so its sounds cannot go into a set built for a DUDERU. To add them, "
                            "set \"Building for\" to NAUTILUS on the Set Lists page.";
    struct Step {
        const char* name;
        const QString* set;
        const char* keyboard;  // the build's keyboard chosen first, or none
        bool on;
    };
    const Step steps[] = {
        {"a NAUTILUS set on a DUDERU build", &rig.nautilus, nullptr, false},
        {"a DUDERU set on a DUDERU build", &rig.spring, nullptr, true},
        {"the NAUTILUS set on a NAUTILUS build", &rig.nautilus, "nautilus", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.keyboard) {
            await(rig.window->builderView()->chooseKeyboardAsync(rig.window->session(), QString::fromLatin1(step.keyboard),
                                                                 QStringLiteral("Korg Nautilus"), false));
            await(rig.window->refreshPackagesAsync());
            rig.window->showPage(QStringLiteral("builder"));
            rig.window->showPage(QStringLiteral("programs"));
        }
        const auto& sources = programs.sources();
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].packageId == *step.set) programs.chooseSource(static_cast<int>(i));
        ASSERT_TRUE(OwnKeyboardWindow::shownWith(programs, *step.set)) << rig.window->statusText().toStdString();
        list->selectAll();
        ASSERT_FALSE(programs.selectedPlaceablePrograms().empty());
        EXPECT_EQ(add->isEnabled(), step.on);
        EXPECT_EQ(programs.addRefusal(), step.on ? QString() : refusal);
        EXPECT_EQ(add->toolTip(), step.on ? QStringLiteral("Add the selected Programs: no Set List needed") : refusal);
        // Greyed, the button's reason is said on the page itself, not only in its tooltip.
        auto* why = programs.findChild<QLabel*>(QStringLiteral("AddProgramsRefusal"));
        ASSERT_TRUE(why);
        EXPECT_EQ(why->isVisibleTo(&programs), !step.on);
        if (!step.on) EXPECT_EQ(why->text(), refusal);
    }
}

TEST(MainWindowOwnKeyboard, TheMemoryBarNamesTheUsersOwnSetWhileAddingToIt) {
    OwnKeyboardWindow rig;
    ASSERT_TRUE(rig.window->session());
    auto* start = qobject_cast<StartView*>(rig.window->startView());
    ASSERT_TRUE(start);
    auto* title = rig.window->findChild<QLabel*>(QStringLiteral("TargetMemTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Your new set: sample memory");
    rig.window->showPage(QStringLiteral("builder"));

    rig.window->showPage(QStringLiteral("start"));
    await(start->refreshAsync());
    auto* own = start->findChild<QComboBox*>(QStringLiteral("AddSetCombo"));
    ASSERT_TRUE(own);
    own->setCurrentIndex(own->findText(QStringLiteral("SPRING")));
    await(start->chooseAddAsync());
    ASSERT_TRUE(start->currentMode().adding);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.window->buildMode().adding; }, 10000));
    EXPECT_EQ(title->text(), "Your set " + start->currentMode().setName + ": sample memory");
    EXPECT_TRUE(start->currentMode().setName.contains(QStringLiteral("SPRING"), Qt::CaseInsensitive))
        << start->currentMode().setName.toStdString();
    // The keyboard holds the user's own set with its samples before anything is added to it.
    const engine::Json listed = await(rig.window->session()->client().callAsync("donor.list", engine::Json::object()));
    QString ownSize;
    for (const engine::Json& set : listed["packages"])
        if (QString::fromStdString(set["id"].get<std::string>()) == rig.spring) {
            ASSERT_GT(set["sampleBytes"].get<std::int64_t>(), 0);
            ownSize = QString::fromStdString(set["sampleSize"].get<std::string>());
        }
    const QString limit = QString::fromStdString(listed["device"]["limitLabel"].get<std::string>());
    auto* memory = rig.window->findChild<QLabel*>(QStringLiteral("TargetMemText"));
    ASSERT_TRUE(memory);
    rig.window->showPage(QStringLiteral("builder"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return memory->text() == ownSize + " of " + limit; }, 10000))
        << memory->text().toStdString() << " / " << ownSize.toStdString();

    await(start->chooseNewAsync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.window->buildMode().adding; }, 10000));
    EXPECT_EQ(title->text(), "Your new set: sample memory");
    rig.window->showPage(QStringLiteral("builder"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return memory->text() == "0 B of " + limit; }, 10000)) << memory->text().toStdString();
}

// Two saves of one set, imported from two folders: the window names them apart wherever it lists
// the imported sets, as the engine does.
TEST(MainWindowOwnKeyboard, TwoSavesOfOneSetAreListedApart) {
    OwnKeyboardWindow rig;
    ASSERT_TRUE(rig.window->session());
    const std::filesystem::path root(rig.sets.path().toStdString());
    const QString backup = rig.import(kit::piano_set_folder(root / "Backup", "LIVE_2024", ownDuderuPcg()));
    const QString stick = rig.import(kit::piano_set_folder(root / "Stick", "LIVE_2024", ownDuderuPcg()));
    await(rig.window->refreshPackagesAsync());
    const QString inBackup = QStringLiteral("LIVE_2024 in Backup");
    const QString inStick = QStringLiteral("LIVE_2024 in Stick");

    // The Sets page.
    std::map<QString, QString> listed;
    for (const engine::PackageRow& row : rig.flows->sets().packages()) listed[row.id] = row.name;
    EXPECT_EQ(listed[backup], inBackup);
    EXPECT_EQ(listed[stick], inStick);
    EXPECT_EQ(listed[rig.spring], "SPRING");
    // The browse pages' set choices.
    for (SoundBrowsePage* page : {&rig.flows->programsPage(), &rig.flows->combisPage()}) {
        QStringList labels;
        for (const BrowseSource& source : page->sources()) labels << source.label;
        EXPECT_TRUE(labels.contains(inBackup) && labels.contains(inStick)) << labels.join(" | ").toStdString();
    }
    // The start page's sets to add to, and the set added to.
    auto* start = qobject_cast<StartView*>(rig.window->startView());
    ASSERT_TRUE(start);
    rig.window->showPage(QStringLiteral("start"));
    await(start->refreshAsync());
    auto* own = start->findChild<QComboBox*>(QStringLiteral("AddSetCombo"));
    ASSERT_TRUE(own);
    ASSERT_GE(own->findText(inBackup), 0);
    ASSERT_GE(own->findText(inStick), 0);
    own->setCurrentIndex(own->findText(inStick));
    await(start->chooseAddAsync());
    EXPECT_EQ(start->currentMode().packageId, stick);
    const QString title = start->findChild<QLabel*>(QStringLiteral("PageTitle"))->text();
    EXPECT_TRUE(title.startsWith("Add sounds to your set " + inStick + " for your ")) << title.toStdString();
}

// File > New Project starts a set that adds to nothing: the start page no longer offers the way
// back to the user's own set and list the last project added to.
TEST(MainWindowOwnKeyboard, ANewProjectForgetsTheListTheLastOneAddedTo) {
    OwnKeyboardWindow rig;
    ASSERT_TRUE(rig.window->session());
    auto* start = qobject_cast<StartView*>(rig.window->startView());
    ASSERT_TRUE(start);
    rig.window->showPage(QStringLiteral("start"));
    await(start->refreshAsync());
    auto* own = start->findChild<QComboBox*>(QStringLiteral("AddSetCombo"));
    auto* lists = start->findChild<QComboBox*>(QStringLiteral("IntoListCombo"));
    auto* hint = start->findChild<QLabel*>(QStringLiteral("IntoListHint"));
    auto* intoNew = start->findChild<QRadioButton*>(QStringLiteral("IntoNewListRadio"));
    ASSERT_TRUE(own && lists && hint && intoNew);
    own->setCurrentIndex(own->findText(QStringLiteral("SPRING")));
    await(start->chooseAddAsync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists->count() > 0; }, 20000));
    flow_test_support::pickItem(*lists, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->currentMode().intoSetList == "000"; }, 20000));
    // A new set within the same project keeps the way back.
    await(start->chooseNewAsync());
    ASSERT_EQ(hint->text(), "Click \"Add to this set\" to add to it again: the Set List sounds go into your Set List 000 "
                            "Live again.");

    rig.scripted.dialogs->answers = {flow_test_support::pressButton(QStringLiteral("Start new"))};
    Q_EMIT rig.window->newProjectRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.flows->project().isRunning(); }, 10000) ||
                rig.scripted.dialogs->answers.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flows->project().isRunning() && !rig.window->isBusy(); }, 60000));
    ASSERT_TRUE(rig.scripted.dialogs->answers.empty());
    EXPECT_FALSE(start->currentMode().adding);
    EXPECT_EQ(own->currentIndex(), -1);
    EXPECT_TRUE(intoNew->isChecked());
    EXPECT_FALSE(hint->text().contains(QStringLiteral("again"))) << hint->text().toStdString();
    EXPECT_FALSE(hint->text().contains(QStringLiteral("Live"))) << hint->text().toStdString();
}

}  // namespace main_window_own_keyboard_test
}  // namespace plexa::views
