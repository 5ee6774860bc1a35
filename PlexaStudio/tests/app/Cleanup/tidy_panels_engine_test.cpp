// The tidy, park, merge and bank-space panels against the real engine over a DUDERU set written by
// the fixture kit, with unused Programs, sounds stored twice and switched-off parts: sounds set to
// Init and marked, a park whose freed Program is set to Init, one duplicate group merged and then
// the rest, a sort refused until Move anyway is ticked, a tidied copy saved into a picked folder,
// and every change taken back by its label while the set's own files stay byte for byte.
#include "Duderu.UI/Themes/app_theme.hpp"
#include "Engine/engine_client.hpp"
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "Views/Cleanup/merge_panel.hpp"
#include "Views/Cleanup/park_panel.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "Views/Cleanup/tidy_space_panel.hpp"
#include "Views/Cleanup/tidy_words.hpp"
#include "app/merge_panel_clicks.hpp"
#include "app/flow_test_support.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/fixtures/tidy_set_fixture.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace plexa::views {
namespace tidy_panels_engine_test {

namespace fs = std::filesystem;
using Json = engine::Json;

std::map<fs::path, std::string> tidyEngineFiles(const fs::path& root) {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        out[fs::relative(entry.path(), root)] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

QPushButton* tidyEngineButton(QWidget* within, const QString& text) {
    for (QPushButton* found : within->findChildren<QPushButton*>())
        if (found->text() == text) return found;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

template <typename Widget>
Widget* tidyEngineControl(QWidget* within, const QString& text) {
    for (Widget* found : within->findChildren<Widget*>())
        if (found->text() == text) return found;
    ADD_FAILURE() << "no control " << text.toStdString();
    return nullptr;
}

int tidyEngineRow(const tidy_kit::CheckLinesModel* lines, const QString& part) {
    for (int row = 0; row < lines->rowCount(); ++row)
        if (lines->index(row, 0).data().toString().contains(part)) return row;
    ADD_FAILURE() << "no line with " << part.toStdString();
    return -1;
}

// The lines of the report section with that title, and whether one of them names `part`.
bool reportNames(const CleanupReport& report, const QString& title, const QString& part) {
    for (const CleanupReport::Section& section : report.sections())
        if (section.title == title)
            for (const QStringList& group : section.groups)
                for (const QString& line : group)
                    if (line.contains(part)) return true;
    return false;
}

// Waits for the engine's answers until no panel has work left (bounded in rounds, not in time).
bool tidyEngineIdle(const std::function<bool()>& busy) {
    for (int round = 0; round < 100000; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!busy()) return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return false;
}

// A real engine with a set imported (the fixture's TIDY set unless another is made), and that set's
// Duplicates and unused sounds window, every request going to the engine.
struct TidyWindowRig {
    using MakeSet = std::function<quorvex::testkit::SetFolder(const fs::path& sets)>;
    explicit TidyWindowRig(const std::string& name = "TIDY", const MakeSet& make = [](const fs::path& sets) {
        return quorvex::testkit::piano_set_folder(sets, "TIDY", quorvex::testkit::tidy_sample_pcg());
    }) : set(make(engine.setsFolder())), name(QString::fromStdString(name)) {}

    flow_test_support::RealFlowEngine engine;
    quorvex::testkit::SetFolder set;
    QString name;
    QString packageId = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    engine::EngineClient& client = engine.session->client();
    tidy_kit::EngineCall call = [this](QString method, Json params) {
        return client.callAsync(std::move(method), std::move(params));
    };
    std::unique_ptr<CleanupWindow> window{CleanupFlow::makeWindow(
        packageId, plexa::testing::await(client.callAsync("donor.cleanup", engine::JsonArgs::of("packageId", packageId))),
        name, call, nullptr)};

    // Shown tall enough for every list.
    void show() {
        window->resize(920, 2400);
        window->show();
    }
    // Whether the window and its panels are done loading.
    bool idle() {
        return tidyEngineIdle([this] {
            return window->isLoading() || window->tidyPanel()->isBusy() || window->mergePanel()->isBusy();
        });
    }
};

TEST(TidyPanel, ASoundSetToInitLeavesTheListsOfTheWindow) {
    TidyWindowRig rig;
    const std::unique_ptr<CleanupWindow>& window = rig.window;
    window->show();
    const auto settled = [&] { return QTest::qWaitFor([&] { return !window->isLoading(); }, 60000); };
    ASSERT_TRUE(settled());
    const QString unused = "Programs not in any Combination or Set List";
    const QString zero = "USER-A 000  User Zero";
    ASSERT_TRUE(reportNames(window->report(), unused, "User Zero"));
    TidyPanel* tidy = window->tidyPanel();
    tidy_kit::CheckLinesModel* candidates = tidy->candidateLines();
    const int rowsBefore = candidates->rowCount();
    candidates->setTicked(tidyEngineRow(candidates, zero), true);
    QSignalSpy reread(window.get(), &CleanupWindow::reportReloaded);
    QPushButton* init = tidyEngineButton(window.get(), "Set ticked to Init");
    ASSERT_TRUE(init && init->isEnabled());
    init->click();
    ASSERT_TRUE(reread.wait(60000));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(tidy->statusLine().endsWith(". Undo takes it back.")) << tidy->statusLine().toStdString();
    // Neither list names it any more, and nothing of it is ticked.
    EXPECT_EQ(candidates->rowCount(), rowsBefore - 1);
    for (int row = 0; row < candidates->rowCount(); ++row)
        EXPECT_FALSE(candidates->index(row, 0).data().toString().contains("User Zero"));
    EXPECT_TRUE(candidates->tickedRows().empty());
    EXPECT_FALSE(reportNames(window->report(), unused, "User Zero"));

    // Undo brings it back into both.
    reread.clear();
    tidyEngineButton(window.get(), "Undo last change")->click();
    ASSERT_TRUE(reread.wait(60000));
    ASSERT_TRUE(settled());
    EXPECT_EQ(candidates->rowCount(), rowsBefore);
    EXPECT_TRUE(reportNames(window->report(), unused, "User Zero"));
}

TEST(TidyPanel, TidiesARealSetAndTakesEveryChangeBackByItsLabel) {
    flow_test_support::RealFlowEngine engine;
    const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), "TIDY", quorvex::testkit::tidy_sample_pcg());
    const QString packageId = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    auto& client = engine.session->client();
    const auto before = tidyEngineFiles(set.root);
    const tidy_kit::EngineCall call = [&client](QString method, Json params) {
        return client.callAsync(std::move(method), std::move(params));
    };
    const Json cleanup = plexa::testing::await(client.callAsync("donor.cleanup", engine::JsonArgs::of("packageId", packageId)));

    // The panels wired as the cleanup window wires them.
    QWidget window;
    auto* tidy = new TidyPanel(packageId, cleanup, call);
    tidy->setSpacePanel(new TidySpacePanel(packageId, call, [tidy] { return tidy->refreshPendingAsync(); }));
    auto* merge = new MergePanel(packageId, call);
    TidySpacePanel* space = tidy->spacePanel();
    QObject::connect(merge, &MergePanel::changed, tidy, &TidyPanel::refresh);
    QObject::connect(tidy, &TidyPanel::changed, merge, &MergePanel::reload);
    QObject::connect(merge, &MergePanel::changed, space, &TidySpacePanel::reload);
    QObject::connect(tidy, &TidyPanel::changed, space, &TidySpacePanel::reload);
    auto* column = new QVBoxLayout(&window);
    for (QWidget* section : {tidy->build(), merge->build(), space->build()}) column->addWidget(section);
    window.resize(900, 2400);
    window.show();
    const auto idle = [&] { return tidyEngineIdle([&] { return tidy->isBusy() || merge->isBusy() || space->isBusy(); }); };
    const auto press = [&](const QString& text) {
        QPushButton* found = tidyEngineButton(&window, text);
        ASSERT_TRUE(found);
        ASSERT_TRUE(found->isEnabled()) << text.toStdString();
        found->click();
        ASSERT_TRUE(idle());
    };
    ASSERT_TRUE(idle());
    EXPECT_EQ(tidy->keptLines(), QStringList{"No changes yet."});
    QStringList labels;  // the labels of the changes kept, in order

    // Init one unused sound, mark another.
    tidy_kit::CheckLinesModel* candidates = tidy->candidateLines();
    candidates->setTicked(tidyEngineRow(candidates, "USER-A 000  User Zero"), true);
    press("Preview");
    EXPECT_TRUE(tidy->statusLine().startsWith("We would change:\n  Program USER-A 000 'User Zero' becomes an Init Program."))
        << tidy->statusLine().toStdString();
    press("Set ticked to Init");
    ASSERT_TRUE(tidy->statusLine().endsWith(". Undo takes it back.")) << tidy->statusLine().toStdString();
    labels << tidy->keptLines().last();
    EXPECT_TRUE(tidy->statusLine().startsWith(labels.last())) << tidy->statusLine().toStdString();
    candidates->setTicked(tidyEngineRow(candidates, "USER-A 000  User Zero"), false);
    candidates->setTicked(tidyEngineRow(candidates, "Drone Copy"), true);
    press("Mark ticked: may be replaced");
    ASSERT_EQ(tidy->keptLines().size(), 2) << tidy->keptLines().join("|").toStdString();
    labels << tidy->keptLines().last();

    // Merge one group of sounds stored twice (with the factory banks, where "Drone" lies), then
    // the rest.
    tidyEngineControl<QCheckBox>(merge->section(), "Include KORG's factory banks")->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(merge->rows()->groups().size(), 2u) << merge->statusLine().toStdString();
    merge_panel_clicks::clickMergeThese(*merge, 0);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(merge->statusLine().endsWith(". Undo takes it back.")) << merge->statusLine().toStdString();
    labels << tidy->keptLines().last();
    EXPECT_TRUE(merge->statusLine().startsWith(labels.last())) << merge->statusLine().toStdString();
    ASSERT_EQ(merge->rows()->groups().size(), 1u);
    press("Merge all");
    labels << tidy->keptLines().last();
    EXPECT_TRUE(merge->statusLine().startsWith(labels.last())) << merge->statusLine().toStdString();
    EXPECT_EQ(merge->bodyText(), "No sound is stored twice in this set.");

    // Park the switched-off parts on INT-B 000, then set the Program that frees to Init.
    ParkPanel* park = tidy->parkPanel();
    tidyEngineControl<QRadioButton>(&window, "Another Program:")->setChecked(true);
    window.findChild<QLineEdit*>()->setText(" INT-B 000 ");
    const auto parkFactory = park->build()->findChild<QCheckBox*>();
    ASSERT_TRUE(parkFactory);
    parkFactory->setChecked(true);
    press("Preview switched-off parts");
    EXPECT_TRUE(park->statusLine().contains("We would point 29 of them, in 2 Combinations, at INT-B 000 'B Zero':"))
        << park->statusLine().toStdString();
    press("Point them at this Program");
    EXPECT_TRUE(park->statusLine().startsWith("We pointed 29 switched-off parts at INT-B 000 'B Zero'.")) << park->statusLine().toStdString();
    ASSERT_EQ(park->freed().size(), 1u);
    EXPECT_EQ(park->freed()[0].line, "Program  USER-A 005  Only Off");
    labels << tidy->keptLines().last();
    press("Set them to Init");
    EXPECT_TRUE(park->statusLine().startsWith(tidy->keptLines().last())) << park->statusLine().toStdString();
    EXPECT_TRUE(park->freed().empty());
    labels << tidy->keptLines().last();
    ASSERT_EQ(tidy->keptLines(), labels);


    // Sort INT-B A→Z: this file lacks banks, so only Move anyway moves the sounds.
    tidy_kit::CheckLinesModel* banks = space->bankLines();
    banks->setTicked(tidyEngineRow(banks, "Program  INT-B"), true);
    tidyEngineControl<QCheckBox>(space->section(), "Include KORG's factory banks")->setChecked(true);
    auto* anyway = tidyEngineControl<QCheckBox>(space->section(), "Move anyway");
    EXPECT_FALSE(anyway->isHidden());
    press("Apply to ticked banks");
    EXPECT_EQ(space->statusLine().toStdString(), "Read the note above, then tick Move anyway if you still want to move these sounds.");
    ASSERT_EQ(tidy->keptLines(), labels);
    anyway->setChecked(true);
    press("Apply to ticked banks");
    ASSERT_TRUE(space->statusLine().endsWith(". Undo takes it back.")) << space->statusLine().toStdString();
    labels << tidy->keptLines().last();
    EXPECT_TRUE(space->statusLine().startsWith(labels.last())) << space->statusLine().toStdString();
    EXPECT_FALSE(tidyEngineButton(tidy->section(), "Set ticked to Init")->isEnabled());  // the list no longer shows where sounds are
    EXPECT_EQ(banks->tickedRows().size(), 1u);

    // A tidied copy, into the folder the user picked.
    const fs::path picked = engine.setsFolder("picked");
    tidy->chooseFolder = [picked]() -> QCoro::Task<std::optional<QString>> { co_return QString::fromStdString(picked.string()); };
    press("Save tidied copy\u2026");
    EXPECT_TRUE(tidy->statusLine().startsWith("Saved ")) << tidy->statusLine().toStdString();
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(picked))
        if (entry.is_regular_file() && entry.path().extension() == ".PCG") written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    {
        std::ifstream in(written[0], std::ios::binary);
        const quorvex::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(quorvex::testkit::check_pcg(quorvex::ByteView(bytes)).problems, std::vector<std::string>{});
    }

    // A look at the panels in the app's theme, on request only: the theme stays for the process.
    if (const QByteArray picture = qgetenv("PLEXA_TIDY_PANELS_PICTURE"); !picture.isEmpty()) {
        ui::AppTheme::install(*static_cast<QApplication*>(QCoreApplication::instance()));
        space->section()->findChild<QToolButton*>()->setChecked(true);
        ASSERT_TRUE(idle());
        window.grab().save(QString::fromLocal8Bit(picture));
    }

    // Every change taken back, the last first, each by the label it was shown with.
    while (!labels.isEmpty()) {
        SCOPED_TRACE(labels.last().toStdString());
        press("Undo last change");
        EXPECT_EQ(tidy->statusLine().toStdString(), ("Took back: " + labels.last() + ".").toStdString());
        labels.removeLast();
        EXPECT_EQ(tidy->keptLines(), labels.isEmpty() ? QStringList{"No changes yet."} : labels);
    }
    EXPECT_TRUE(tidyEngineButton(tidy->section(), "Set ticked to Init")->isEnabled());
    EXPECT_EQ(merge->rows()->groups().size(), 2u);
    EXPECT_EQ(tidyEngineFiles(set.root), before);
}

// The colour of the darkest pixel of a row of the list, as drawn in the app's theme: its text's ink.
QColor tidyEngineRowInk(QListView& view, int row) {
    const QImage image = view.viewport()->grab().toImage();
    const QRect rect = view.visualRect(view.model()->index(row, 0)).intersected(image.rect());
    QColor ink = Qt::white;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left() + rect.width() / 4; x <= rect.right(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.lightness() < ink.lightness()) ink = pixel;
    return ink;
}

// The engine says which unused sounds lie in the banks KORG fills at the factory: without "Include
// KORG's factory banks" they are marked and cannot be ticked (the tidy would leave them anyway);
// with it they can, and the preview then changes them.
TEST(TidyPanel, FactoryBankSoundsAreOfferedOnlyWithThoseBanksIncluded) {
    flow_test_support::RealFlowEngine engine;
    const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), "TIDY", quorvex::testkit::tidy_sample_pcg());
    const QString packageId = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    auto& client = engine.session->client();
    const tidy_kit::EngineCall call = [&client](QString method, Json params) {
        return client.callAsync(std::move(method), std::move(params));
    };
    const Json cleanup = plexa::testing::await(client.callAsync("donor.cleanup", engine::JsonArgs::of("packageId", packageId)));
    QWidget window;
    auto* tidy = new TidyPanel(packageId, cleanup, call);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(tidy->build());
    window.show();
    const auto idle = [&] {
        for (int round = 0; round < 100000 && tidy->isBusy(); ++round)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return !tidy->isBusy();
    };
    ASSERT_TRUE(idle());
    tidy_kit::CheckLinesModel* lines = tidy->candidateLines();
    int factoryRow = -1;
    int ownRow = -1;
    for (int row = 0; row < lines->rowCount(); ++row) {
        const QString line = lines->index(row, 0).data().toString();
        const bool factory = line.endsWith(TidyWords::factoryMark());
        EXPECT_EQ(factory, line.contains("  INT-")) << line.toStdString() << ": INT-A..F are filled at the factory";
        if (factory && factoryRow < 0) factoryRow = row;
        if (!factory && ownRow < 0) ownRow = row;
    }
    ASSERT_GE(factoryRow, 0);
    ASSERT_GE(ownRow, 0);
    ASSERT_FALSE(tidy->factoryBanksBox()->isChecked());
    EXPECT_FALSE(lines->flags(lines->index(factoryRow, 0)) & Qt::ItemIsEnabled);
    lines->setTicked(factoryRow, true);
    EXPECT_FALSE(lines->isTicked(factoryRow)) << "a factory-bank sound cannot be ticked while those banks are left out";
    // The greyed rows say why, on the row and under the list, and so does an action with none ticked.
    const QString why = lines->index(factoryRow, 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(why.contains("tick \"Include KORG's factory banks\"")) << why.toStdString();
    EXPECT_TRUE(lines->index(ownRow, 0).data(Qt::ToolTipRole).toString().isEmpty());
    auto* note = window.findChild<QLabel*>("TidyFactoryNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    // The note calls them greyed: in the app's theme they are drawn in its disabled text colour,
    // the others in its own text colour.
    {
        window.setStyleSheet(ui::AppTheme::styleSheet(ui::ThemeVariant::Light));
        window.resize(900, 700);
        QListView* view = nullptr;
        for (QListView* candidate : window.findChildren<QListView*>())
            if (candidate->model() == lines) view = candidate;
        ASSERT_TRUE(view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QColor greyed = tidyEngineRowInk(*view, factoryRow);
        const QColor own = tidyEngineRowInk(*view, ownRow);
        const QColor disabled = ui::Theme::instance().color("TextDisabled", ui::ThemeVariant::Light);
        EXPECT_GT(greyed.lightness(), own.lightness() + 40)
            << greyed.name().toStdString() << " against " << own.name().toStdString();
        EXPECT_LE(std::abs(greyed.lightness() - disabled.lightness()), 24)
            << greyed.name().toStdString() << " against " << disabled.name().toStdString();
        window.setStyleSheet(QString());
    }
    tidyEngineButton(&window, "Set ticked to Init")->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(tidy->statusLine(), "Tick the sounds to set to Init first. The greyed sounds are in KORG's factory banks: "
                                  "tick \"Include KORG's factory banks\" to choose them.");
    lines->setTicked(ownRow, true);
    EXPECT_TRUE(lines->isTicked(ownRow));

    tidy->factoryBanksBox()->setChecked(true);
    EXPECT_TRUE(lines->flags(lines->index(factoryRow, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(lines->index(factoryRow, 0).data(Qt::ToolTipRole).toString().isEmpty());
    lines->setTicked(ownRow, false);
    lines->setTicked(factoryRow, true);
    ASSERT_TRUE(lines->isTicked(factoryRow));
    tidyEngineButton(&window, "Preview")->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(tidy->statusLine().startsWith("We would change:")) << tidy->statusLine().toStdString();
    // Left out again: the tick goes with them.
    tidy->factoryBanksBox()->setChecked(false);
    EXPECT_FALSE(lines->isTicked(factoryRow));
}

// The lines of Duplicates and unused sounds follow the set: "Merge these" says before it is
// pressed that a copy in a factory bank left out stops it, a merge's line goes once Undo last
// change took it back, and a Set List renamed in Edit my set, which moves no sound, keeps the tidy
// list open.
TEST(CleanupWindow, MergeLinesFollowTheSetAndARenameInEditMySetKeepsTheListOpen) {
    TidyWindowRig rig;
    const std::unique_ptr<CleanupWindow>& window = rig.window;
    TidyPanel* tidy = window->tidyPanel();
    MergePanel* merge = window->mergePanel();
    ASSERT_TRUE(tidy && merge);
    rig.show();
    const auto idle = [&] { return rig.idle(); };
    ASSERT_TRUE(idle());

    // Keeping "Drone Copy" would leave INT-B's "Drone" as it is: the factory bank is left out.
    const auto groupWith = [&](const QString& name) {
        const std::pair<int, int> found = merge_panel_clicks::groupHolding(*merge, name);
        if (found.first < 0) ADD_FAILURE() << "no group holds " << name.toStdString();
        return found;
    };
    const auto [drone, copy] = groupWith("Drone Copy");
    ASSERT_GE(drone, 0);
    merge->rows()->choose(drone, copy);
    EXPECT_EQ(merge->rows()->mergeBlocked(drone).toStdString(),
              "Nothing to merge while KORG's factory banks are left out: tick Include KORG's factory banks to merge "
              "these.");
    // "Pad Copy" is left as it is for the factory Combination that plays it: the same words.
    int pad = groupWith("Pad Copy").first;
    ASSERT_GE(pad, 0);
    EXPECT_EQ(merge->rows()->mergeBlocked(pad), merge->rows()->mergeBlocked(drone));
    // "Merge all" is live exactly while some group can be merged; Preview all's answer on the
    // banks left out goes with the tick.
    const auto anyMergeable = [&] {
        for (std::size_t g = 0; g < merge->rows()->groups().size(); ++g)
            if (merge->rows()->canMerge(int(g))) return true;
        return false;
    };
    QPushButton* mergeAll = tidyEngineButton(merge->section(), "Merge all");
    EXPECT_EQ(mergeAll->isEnabled(), anyMergeable());
    tidyEngineButton(merge->section(), "Preview all")->click();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(merge->statusLine().isEmpty());
    tidyEngineControl<QCheckBox>(merge->section(), "Include KORG's factory banks")->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(merge->statusLine(), QString());
    EXPECT_TRUE(anyMergeable());
    EXPECT_TRUE(mergeAll->isEnabled());
    pad = groupWith("Pad Copy").first;
    ASSERT_GE(pad, 0);
    EXPECT_EQ(merge->rows()->mergeBlocked(pad), QString());
    EXPECT_EQ(merge->rows()->mergeBlocked(groupWith("Drone Copy").first), QString());

    // A merge, then Undo last change: the merge's line goes with it.
    merge_panel_clicks::clickMergeThese(*merge, pad);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(merge->statusLine().endsWith(". Undo takes it back.")) << merge->statusLine().toStdString();
    tidyEngineButton(window.get(), "Undo last change")->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(tidy->statusLine().startsWith("Took back: ")) << tidy->statusLine().toStdString();
    EXPECT_EQ(merge->statusLine(), QString());

    // A Set List renamed in Edit my set moves no sound: the tidy list stays open.
    plexa::testing::await(rig.client.callAsync("donor.edit_open", engine::JsonArgs::of("packageId", rig.packageId)));
    Json op = Json::object({{"type", "setListRename"}, {"list", 0}, {"name", "Gig"}, {"includeFactoryBanks", false}});
    const Json renamed = plexa::testing::await(rig.client.callAsync("donor.edit_apply", engine::JsonArgs::of("packageId", rig.packageId, "op", op)));
    ASSERT_TRUE(renamed.value("applied", false)) << renamed.dump();
    tidy->refresh();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(tidy->keptLines().join(' ').contains("Edit my set keeps 1 more change")) << tidy->keptLines().join('|').toStdString();
    EXPECT_TRUE(tidyEngineButton(tidy->section(), "Set ticked to Init")->isEnabled());
    EXPECT_TRUE(tidy->candidateLines()->rowCount() > 0);
}


// LIVE_2024 keeps its own sampled sounds in INT-A, a bank KORG fills at the factory: the window
// takes INT-A for the user's, so its sounds stored twice merge without the factory banks and its
// unused sound is offered, while INT-B, which holds only sounds of the keyboard's own samples,
// stays KORG's: its copies stay dimmed and its unused sound greyed.
TEST(CleanupWindow, TheUsersOwnSoundsInAFactoryNumberedBankAreTidiedWithoutTheFactoryBanks) {
    TidyWindowRig rig("LIVE_2024", [](const fs::path& sets) { return quorvex::testkit::own_int_a_set(sets, "LIVE_2024", true); });
    TidyPanel* tidy = rig.window->tidyPanel();
    MergePanel* merge = rig.window->mergePanel();
    ASSERT_TRUE(tidy && merge);
    rig.show();
    const auto idle = [&] { return rig.idle(); };
    ASSERT_TRUE(idle());

    tidy_kit::CheckLinesModel* candidates = tidy->candidateLines();
    const int bells = tidyEngineRow(candidates, "INT-A 003  Bell Keys");
    const int grand = tidyEngineRow(candidates, "INT-B 001  Grand");
    ASSERT_TRUE(bells >= 0 && grand >= 0);
    EXPECT_FALSE(candidates->index(bells, 0).data().toString().contains(TidyWords::factoryMark()));
    EXPECT_FALSE(candidates->isLocked(bells));
    EXPECT_TRUE(candidates->index(grand, 0).data().toString().contains(TidyWords::factoryMark()));
    EXPECT_TRUE(candidates->isLocked(grand));

    const auto [vox, voxMember] = merge_panel_clicks::groupHolding(*merge, "Vox Choir Pad");
    const auto [grands, grandMember] = merge_panel_clicks::groupHolding(*merge, "Grand");
    ASSERT_TRUE(vox >= 0 && grands >= 0);
    merge->rows()->choose(vox, voxMember);
    merge->rows()->choose(grands, grandMember);
    EXPECT_EQ(merge->rows()->mergeBlocked(vox), QString());
    EXPECT_TRUE(merge->rows()->canMerge(vox));
    EXPECT_EQ(merge->rows()->mergeBlocked(grands).toStdString(),
              "Nothing to merge while KORG's factory banks are left out: tick Include KORG's factory banks to merge "
              "these.");
    merge_panel_clicks::clickMergeThese(*merge, vox);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(merge->statusLine().endsWith(". Undo takes it back.")) << merge->statusLine().toStdString();
    EXPECT_EQ(merge_panel_clicks::groupHolding(*merge, "Vox Choir Pad").first, -1);
    EXPECT_GE(merge_panel_clicks::groupHolding(*merge, "Grand").first, 0);
}

}  // namespace tidy_panels_engine_test
}  // namespace plexa::views
