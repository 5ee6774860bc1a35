// From import to exported set through the real window and the real engine: a DUDERU set is
// imported and its keyboard settled, three Programs and a Combination are placed through the
// destination picker, the checks pass, the export is named and written behind its progress
// window, and the written .PCG is read back whole as the keyboard would. A NAUTILUS sound in a
// set built for a DUDERU stops at its check and nothing is written. The main road over two sets,
// one placed by the picker and one by drag and drop, ends in the words the user reads. Slots are
// copied and pasted from the keys and the Edit menu.
#include "Shell/loading_guide_window.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "Views/Placing/placing_flow.hpp"
#include "Views/SetLists/builder_view.hpp"
#include "Views/SetLists/slot_tile_view.hpp"
#include "Views/Pages/sound_browse_page.hpp"
#include "Shell/slot_drag_formats.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QMenuBar>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include <QDirIterator>
#include <QRegularExpression>

#include <map>

#include "parsers/chunk_reader.hpp"

namespace plexa::views {
namespace end_to_end_test {

using engine::Json;
using flow_test_support::pickSlotAndPlace;
using flow_test_support::pressButton;
using main_window_test_support::DataFolderScope;
using main_window_test_support::startAndWait;
using main_window_test_support::TitledDialogs;
using main_window_test_support::TitledDialogsScope;
using plexa::testing::await;
using quorvex::testkit::PcgModel;

// The window as the app makes it, on a fresh data folder, with set folders to import.
struct EndToEndWindow {
    DataFolderScope data;
    TitledDialogsScope scripted;
    TitledDialogs& dialogs = *scripted.dialogs;
    QTemporaryDir folders;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    MainWindowFlows* flows = MainWindowFlows::of(*window);

    QString setFolder(const std::string& name, PcgModel model) const {
        const auto set = quorvex::testkit::piano_set_folder(
            std::filesystem::path(folders.path().toStdString()) / "sets", name,
            flow_test_support::flowTestKeyboardPcg(model, {"Keys", "Pad", "Bass", "Lead"}, {"Split Stage", "Layer Pad"}));
        return QString::fromStdString(set.root.string());
    }
    // A DUDERU set whose first two Programs play multisamples 1 and 2 of its own User Sample
    // Bank, and whose Set List 000 plays them from slots 0 and 1.
    QString sampledSetFolder(const std::string& name) const {
        using quorvex::testkit::PcgIdentity;
        constexpr std::string_view bank = "d4d4d4d4-0000-4000-8000-0000000000dd";
        quorvex::testkit::PcgFixture pcg(PcgModel::Duderu);
        auto& programs = pcg.program_bank(PcgIdentity::internal(0)).count(128);
        const std::vector<std::string> names{"Vox Choir Pad", "Kalimba Dreams"};
        for (std::size_t slot = 0; slot < 128; ++slot) {
            if (slot >= names.size()) {
                programs.object(slot, quorvex::testkit::pcg_init_program_record(PcgModel::Duderu));
                continue;
            }
            quorvex::testkit::PcgProgramRecord record{.name = names[slot]};
            record.drum_track = {{0, 6}};
            record.hd1_zones.push_back({1, 0, 1, quorvex::testkit::pcg_user_bank_field(bank), std::uint16_t(slot + 1)});
            programs.object(slot, quorvex::testkit::pcg_program_record(PcgModel::Duderu, record));
        }
        pcg.combination_bank(PcgIdentity::internal(0)).count(128).names(std::vector<std::string>(128, "Init Combination"));
        auto& lists = pcg.sbk1(1);
        lists.list_name(0, "Choir Night");
        for (int slot = 0; slot < 2; ++slot)
            lists.slot(0, slot, {.name = names[slot], .type = 1, .bank = 0, .patch = slot});
        pcg.sdb1(1).list_name(0, "Choir Night");
        const quorvex::Bytes bytes = pcg.bytes();
        const auto set = quorvex::testkit::userbank_donor_set(std::filesystem::path(folders.path().toStdString()) / "sets",
                                                              name, bank, {1, 2}, 997, std::string(bytes.begin(), bytes.end()));
        return QString::fromStdString(set.root.string());
    }
    QString outputFolder() const {
        const QString folder = QDir(folders.path()).filePath("out");
        QDir().mkpath(folder);
        return folder;
    }

    // Imports the folder through the window's command. The keyboard question is answered "Yes"
    // with the first keyboard offered, or "Not now" to keep the keyboard chosen before.
    void importSet(const QString& folder, bool settleKeyboard = true) {
        dialogs.answers["Import a set"] = pressButton(QString::fromUtf8("Choose a folder…"));
        dialogs.picks["Choose the folder holding the set"] = folder;
        dialogs.answers["Building for"] = [settleKeyboard](QDialog& dialog) {
            if (auto* list = dialog.findChild<QListWidget*>("KeyboardPickerList")) {
                list->setCurrentRow(0);
                return pressButton("OK")(dialog);
            }
            pressButton(settleKeyboard ? "Yes" : "Not now")(dialog);
        };
        dialogs.answers["About this set"] = pressButton("OK");
        const std::size_t before = flows->sets().packages().size();
        Q_EMIT window->importRequested();
        ASSERT_TRUE(QTest::qWaitFor([&] { return flows->sets().packages().size() > before && !window->isBusy() && !flows->import().isImporting(); }, 60000))
            << dialogs.shown.join(" | ").toStdString() << " / " << window->statusText().toStdString();
    }
    void select(const char* listName, const std::vector<int>& rows) {
        auto* list = window->findChild<QListView*>(QLatin1String(listName));
        ASSERT_TRUE(list);
        list->selectionModel()->clearSelection();
        for (int row : rows) list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::Select);
    }
    // Shows the first imported set on a browse page and waits for its rows.
    void showFirstSet(const char* page, const char* combo) {
        window->showPage(QLatin1String(page));
        auto* sources = window->findChild<QComboBox*>(QLatin1String(combo));
        ASSERT_TRUE(sources);
        ASSERT_GE(sources->count(), 2);
        sources->setCurrentIndex(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isBusy() && flows->programsPage().programRows().size() > 0; }, 20000));
    }
    void waitForPlacing() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flows->placing().isPlacing() && !flows->placing().isPicking(); }, 30000));
    }
};

// The bank (its device bank id) and slot holding a sound of that name.
std::optional<std::pair<std::int64_t, std::int64_t>> endToEndFind(const quorvex::PcgInventory& inventory,
                                                                 const std::string& type, const std::string& name) {
    for (const quorvex::PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != type) continue;
        for (const quorvex::PcgObjectSlot& slot : bank.slots)
            if (slot.name == name) return std::make_pair(bank.device_bank_id, slot.index);
    }
    return std::nullopt;
}

// The slots of the first Set List of the written set, from the store that holds the references.
std::vector<quorvex::PcgSetListSlot> endToEndFirstSetList(const quorvex::PcgInventory& inventory) {
    const std::vector<quorvex::PcgSetListMap>& lists = inventory.set_list_bank_maps;
    return lists.empty() ? std::vector<quorvex::PcgSetListSlot>{} : lists[0].slots;
}

TEST(EndToEnd, ImportPlaceExportAndReadTheSetBack) {
    EndToEndWindow rig;
    ASSERT_TRUE(startAndWait(*rig.window) && rig.window->session());
    rig.importSet(rig.setFolder("GIG", PcgModel::Duderu));

    // Three Programs into bank slots 20 to 22 and Set List 000.
    rig.showFirstSet("programs", "ProgramsSourceCombo");
    rig.select("ProgramsList", {0, 1, 2});
    rig.dialogs.answers["Where should these 3 Programs go?"] = pickSlotAndPlace(20, true);
    rig.window->findChild<QPushButton*>("AddProgramsButton")->click();
    rig.waitForPlacing();
    EXPECT_TRUE(rig.window->statusText().endsWith(" from slot 020 and Set List 000.")) << rig.window->statusText().toStdString();

    // A Combination into a bank only, at slot 9.
    rig.window->showPage("combis");
    auto* combiSources = rig.window->findChild<QComboBox*>("CombisSourceCombo");
    combiSources->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flows->combisPage().combiRows().empty(); }, 20000));
    rig.select("CombisList", {0});
    rig.dialogs.answers["Where should this Combination go?"] = pickSlotAndPlace(9, false);
    rig.dialogs.answers["Combination added to a bank"] = pressButton("OK");
    rig.window->findChild<QPushButton*>("AddCombisButton")->click();
    rig.waitForPlacing();
    EXPECT_TRUE(rig.window->statusText().startsWith("Added 'Split Stage' to ")) << rig.window->statusText().toStdString();

    // The checks pass, the export is named and written.
    rig.dialogs.answers["Name this export"] = [](QDialog& dialog) {
        dialog.findChild<QLineEdit*>()->setText("Gig Night");
        pressButton(QString::fromUtf8("Choose folder…"))(dialog);
    };
    rig.dialogs.picks["Where should your new set's folder be written?"] = rig.outputFolder();
    rig.dialogs.answers[ExportFlow::exportFolderTitle()] = pressButton("Export");
    rig.dialogs.answers["Export complete"] = pressButton("Next");
    rig.dialogs.answers["Export finished with problems"] = pressButton("Close");
    // Questions the checks may put for this set go on.
    rig.dialogs.answers["Parts that may not play"] = pressButton("Export unchanged");
    // The progress window closes by itself when the package is written.
    rig.dialogs.answers["Building your set"] = [](QDialog&) {};
    // Closing while the export runs asks first; keeping on lets it finish.
    rig.dialogs.answers["Plexa Studio is still working"] = pressButton("Keep working");
    Q_EMIT rig.window->exportRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.flows->exporting().isExporting(); }, 5000));
    rig.window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flows->exporting().isExporting(); }, 120000));
    EXPECT_TRUE(rig.dialogs.shown.contains("Plexa Studio is still working")) << rig.dialogs.shown.join(" | ").toStdString();
    EXPECT_TRUE(rig.window->isVisible());

    EXPECT_TRUE(rig.dialogs.shown.contains("Export complete")) << rig.dialogs.shown.join(" | ").toStdString();
    EXPECT_TRUE(rig.dialogs.texts["Export complete"].contains("Validation: Passed"))
        << rig.dialogs.texts["Export complete"].toStdString();
    EXPECT_TRUE(rig.dialogs.guideOpened);
    EXPECT_TRUE(rig.window->statusText().startsWith("Exported to ")) << rig.window->statusText().toStdString();

    // The written set, read as the keyboard would: every chunk and checksum, the placed sounds at
    // their slots and the Set List pointing at them.
    const QDir out(rig.outputFolder());
    const QStringList packages = out.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(packages.size(), 1) << packages.join(",").toStdString();
    const QDir package(out.filePath(packages[0]));
    EXPECT_EQ(packages[0], "Gig_Night");
    const QString pcgPath = package.filePath("Gig_Night.PCG");
    ASSERT_TRUE(QFile::exists(pcgPath)) << package.entryList().join(",").toStdString();
    QFile file(pcgPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const quorvex::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    EXPECT_EQ(quorvex::testkit::check_pcg(view).problems, std::vector<std::string>{});
    const quorvex::PcgInventory inventory = quorvex::parse_pcg_inventory(pcgPath.toStdString());
    const auto keys = endToEndFind(inventory, "Program", "Keys");
    ASSERT_TRUE(keys) << "Keys is not in the written set";
    EXPECT_EQ(keys->second, 20);
    EXPECT_EQ(endToEndFind(inventory, "Program", "Pad"), std::make_optional(std::make_pair(keys->first, std::int64_t{21})));
    EXPECT_EQ(endToEndFind(inventory, "Program", "Bass"), std::make_optional(std::make_pair(keys->first, std::int64_t{22})));
    const auto split = endToEndFind(inventory, "Combination", "Split Stage");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->second, 9);
    // Set List 000 plays the three Programs from its first slots; the Combination is in no Set List.
    const std::vector<quorvex::PcgSetListSlot> list = endToEndFirstSetList(inventory);
    ASSERT_GE(list.size(), 4u);
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(list[slot].name, std::vector<std::string>({"Keys", "Pad", "Bass"})[slot]);
        EXPECT_EQ(list[slot].ref_type, 1);  // a Program
        EXPECT_EQ(list[slot].ref_bank_index, keys->first);
        EXPECT_EQ(list[slot].ref_patch_number, 20 + slot);
    }
    EXPECT_EQ(list[3].name, "");
}

TEST(EndToEnd, ANautilusSoundForADuderuStopsAtItsCheckAndNothingIsWritten) {
    EndToEndWindow rig;
    ASSERT_TRUE(startAndWait(*rig.window) && rig.window->session());
    // A NAUTILUS sound placed while building for the NAUTILUS; then the user builds for a DUDERU.
    rig.importSet(rig.setFolder("STAGE", PcgModel::Nautilus));
    rig.showFirstSet("programs", "ProgramsSourceCombo");
    rig.select("ProgramsList", {0});
    rig.dialogs.answers["Where should this Program go?"] = pickSlotAndPlace(5, true);
    rig.window->findChild<QPushButton*>("AddProgramsButton")->click();
    rig.waitForPlacing();
    ASSERT_TRUE(rig.window->statusText().startsWith("Added 'Keys'")) << rig.window->statusText().toStdString();
    rig.importSet(rig.setFolder("HOME", PcgModel::Duderu));
    // The switch says at once what it means for the sound placed.
    rig.dialogs.answers["A sound you placed cannot go to a Duderu"] = pressButton("OK");
    await(rig.window->chooseAskedKeyboardAsync("duderu", "Korg Duderu"));
    EXPECT_TRUE(rig.dialogs.shown.contains("A sound you placed cannot go to a Duderu"));

    rig.dialogs.answers["Nautilus sounds cannot go to a Duderu"] = pressButton("Close");
    Q_EMIT rig.window->exportRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flows->exporting().isExporting(); }, 60000));
    EXPECT_TRUE(rig.window->statusText().startsWith("Export stopped: ")) << rig.window->statusText().toStdString();
    EXPECT_FALSE(rig.dialogs.shown.contains("Name this export"));
    EXPECT_TRUE(QDir(rig.outputFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The main road as a new user walks it: two sets imported, sounds placed through the picker and
// by drag and drop on the Set Lists page, the export written; then the words the user reads: the
// result (how many of the sets' files were copied, where each sound went, named as the keyboard
// names its banks, and where the full list of warnings is), the tiles and the status line.
// On Set Lists, Copy and Paste act on the chosen slots from the keys and the Edit menu, also
// when a list box held the focus before the slot was clicked.
TEST(EndToEnd, CopyAndPasteOfSlotsFromTheKeysAndTheEditMenu) {
    EndToEndWindow rig;
    ASSERT_TRUE(startAndWait(*rig.window) && rig.window->session());
    rig.importSet(rig.sampledSetFolder("CHOIR"));
    rig.window->showPage("builder");
    rig.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
    auto* page = rig.window->findChild<BuilderView*>();
    auto* donors = rig.window->findChild<QComboBox*>("DonorCombo");
    ASSERT_TRUE(page && donors);
    ASSERT_TRUE(QTest::qWaitFor([&] { return donors->findText("CHOIR") >= 0; }, 20000));
    donors->setCurrentIndex(donors->findText("CHOIR"));
    const auto settled = [&] { return !page->changing() && !rig.window->isBusy(); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return page->sourceSlots().value(0) && page->sourceSlots().value(0)->name == "Vox Choir Pad" &&
                   page->targetSlots().size() == 128 && settled();
        },
        20000));
    const QString sound = "Vox Choir Pad";
    // A list box whose text takes Ctrl+C and Ctrl+V while it has the focus.
    donors->setEditable(true);
    const auto tile = [&](bool target, int slot) -> SlotTileView* {
        const auto& views = target ? page->targetTiles() : page->sourceTiles();
        for (const auto& view : views)
            if (view && view->tile() && view->tile()->slot == slot) return view;
        return nullptr;
    };
    const auto click = [&](bool target, int slot) {
        donors->setFocus();
        ASSERT_TRUE(donors->hasFocus());
        QTest::mouseClick(tile(target, slot), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    };
    const auto placed = [&](int slot) {
        return page->targetSlots().value(slot) ? page->targetSlots().value(slot)->name : QString();
    };
    click(false, 0);
    click(true, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed(1) == sound && settled(); }, 30000));

    click(true, 1);
    QTest::keyClick(rig.window.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(rig.window->statusText().startsWith("Copied 1 slot")) << rig.window->statusText().toStdString();
    click(true, 4);
    QTest::keyClick(rig.window.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed(4) == sound && settled(); }, 30000)) << rig.window->statusText().toStdString();

    click(true, 6);
    auto* paste = rig.window->menuBar()->findChild<QAction*>("Paste");
    ASSERT_TRUE(paste);
    paste->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed(6) == sound && settled(); }, 30000)) << rig.window->statusText().toStdString();
}

TEST(EndToEnd, TheMainRoadEndsInWordsThatAreTrue) {
    EndToEndWindow rig;
    ASSERT_TRUE(startAndWait(*rig.window) && rig.window->session());
    rig.importSet(rig.setFolder("HOME", PcgModel::Duderu));
    rig.importSet(rig.sampledSetFolder("CHOIR"), false);

    // By the picker: two Programs of HOME into bank slots 20 and 21 and Set List 000.
    rig.window->showPage("programs");
    auto* sources = rig.window->findChild<QComboBox*>("ProgramsSourceCombo");
    ASSERT_TRUE(sources);
    ASSERT_GE(sources->findText("HOME"), 0);
    sources->setCurrentIndex(sources->findText("HOME"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !rig.window->isBusy() && !rig.flows->programsPage().programRows().empty() &&
                   rig.flows->programsPage().programRows().front().name == "Keys";
        },
        20000));
    rig.select("ProgramsList", {0, 1});
    rig.dialogs.answers["Where should these 2 Programs go?"] = pickSlotAndPlace(20, true);
    rig.window->findChild<QPushButton*>("AddProgramsButton")->click();
    rig.waitForPlacing();
    ASSERT_TRUE(rig.window->statusText().endsWith(" from slot 020 and Set List 000.")) << rig.window->statusText().toStdString();

    // By drag and drop: CHOIR's Set List slots 0 and 1 onto slots 5 and 6 of the new set's list.
    rig.window->showPage("builder");
    auto* page = rig.window->findChild<BuilderView*>();
    ASSERT_TRUE(page);
    auto* donors = rig.window->findChild<QComboBox*>("DonorCombo");
    ASSERT_TRUE(donors);
    ASSERT_TRUE(QTest::qWaitFor([&] { return donors->findText("CHOIR") >= 0; }, 20000));
    donors->setCurrentIndex(donors->findText("CHOIR"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return page->sourceSlots().value(1) && page->sourceSlots().value(1)->name == "Kalimba Dreams" &&
                   page->targetSlots().size() == 128 && !page->changing() && !rig.window->isBusy();
        },
        20000));
    for (const auto& [from, to] : {std::pair(0, 5), std::pair(1, 6)}) {
        std::unique_ptr<QMimeData> data(shell::SlotDragFormats::forSlot(shell::SlotDragFormats::sourceSlot(), from));
        ASSERT_TRUE(page->selection().targetDropped(page->targetSlots().value(to), data.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->changing() && !rig.window->isBusy(); }, 30000));
    }
    // The tiles show what the new set's Set List now plays.
    const std::map<int, QString> tiles{{0, "Keys"}, {1, "Pad"}, {5, "Vox Choir Pad"}, {6, "Kalimba Dreams"}};
    for (const auto& [slot, name] : tiles) {
        ASSERT_TRUE(page->targetSlots().value(slot)) << slot;
        EXPECT_EQ(page->targetSlots().value(slot)->name, name) << slot;
        EXPECT_EQ(page->targetTiles()[std::size_t(slot)]->tile()->name, name) << slot;
    }
    EXPECT_TRUE(page->targetSlots().value(2) == nullptr || page->targetSlots().value(2)->name.isEmpty());

    // The export; the status line is read while its result is shown.
    QString proposed;
    rig.dialogs.answers["Name this export"] = [&proposed](QDialog& dialog) {
        proposed = dialog.findChild<QLineEdit*>()->text();
        dialog.findChild<QLineEdit*>()->setText("Choir Gig");
        pressButton(QString::fromUtf8("Choose folder…"))(dialog);
    };
    rig.dialogs.picks["Where should your new set's folder be written?"] = rig.outputFolder();
    rig.dialogs.answers[ExportFlow::exportFolderTitle()] = pressButton("Export");
    QString statusWithResult;
    rig.dialogs.answers["Export complete"] = [&](QDialog& dialog) {
        statusWithResult = rig.window->statusText();
        pressButton("Next")(dialog);
    };
    rig.dialogs.answers["Parts that may not play"] = pressButton("Export unchanged");
    rig.dialogs.answers["Building your set"] = [](QDialog&) {};
    Q_EMIT rig.window->exportRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.flows->exporting().isExporting(); }, 5000))
        << rig.dialogs.shown.join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.flows->exporting().isExporting(); }, 120000));
    ASSERT_TRUE(rig.dialogs.shown.contains("Export complete")) << rig.dialogs.shown.join(" | ").toStdString();
    // The name proposed is one a package folder takes as it is: no space, in a dialog that says so.
    EXPECT_FALSE(proposed.isEmpty());
    EXPECT_FALSE(proposed.contains(QLatin1Char(' '))) << proposed.toStdString();
    const QString result = rig.dialogs.texts["Export complete"];
    const QDir package(QDir(rig.outputFolder()).filePath("Choir_Gig"));
    ASSERT_TRUE(package.exists()) << result.toStdString();

    // The files copied are the sets' files in the package (the samples and the set's sample
    // script), never the .PCG the export wrote.
    qint64 copiedBytes = 0;
    int copied = 0;
    QDirIterator samples(package.filePath("Choir_Gig"), QDir::Files, QDirIterator::Subdirectories);
    while (samples.hasNext()) {
        copiedBytes += QFileInfo(samples.next()).size();
        ++copied;
    }
    ASSERT_EQ(copied, 4) << "two multisamples and their samples";
    if (const QFileInfo script(package.filePath("Choir_Gig_UserBank.KSC")); script.exists()) {
        copiedBytes += script.size();
        ++copied;
    }
    // The bytes in a unit that shows them: the package's few small files are not "0.0 MB".
    ASSERT_LT(copiedBytes, 1024 * 1024);
    const QString size = copiedBytes < 1024 ? QString::number(copiedBytes) + QStringLiteral(" B")
                                            : QString::number(double(copiedBytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    EXPECT_TRUE(result.contains(QStringLiteral("Files copied: %1 (%2 — only the samples your slots need)").arg(copied).arg(size)))
        << result.toStdString();

    // Each sound where the keyboard shows it: its kind once, the bank by the keyboard's name.
    const QStringList lines = result.split('\n');
    const QStringList placed = lines.filter(QStringLiteral(" -> "));
    ASSERT_EQ(placed.size(), 4) << result.toStdString();
    const QRegularExpression where(QStringLiteral("^• Set List 000 slot 00[0156]: .+ -> Program (INT|USER)-[A-G]{1,2} \\d{3}$"));
    for (const QString& line : placed) EXPECT_TRUE(where.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(result.contains("Program Program")) << result.toStdString();
    EXPECT_FALSE(result.contains("(PBK1)")) << result.toStdString();
    // The picker's bank slots 20 and 21.
    EXPECT_EQ(placed.filter(QRegularExpression(": Keys -> Program \\S+ 020$")).size(), 1) << result.toStdString();
    EXPECT_EQ(placed.filter(QRegularExpression(": Pad -> Program \\S+ 021$")).size(), 1) << result.toStdString();

    // Warnings: the few shown, and the file the result points to holds them all, one a line.
    const QString warningsFile = package.filePath("Logs/build-warnings.txt");
    if (result.contains(" to look at before you play:")) {
        EXPECT_TRUE(result.contains("The full list is in Logs/build-warnings.txt inside the package."));
        QFile file(warningsFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the result points to a file the package does not hold";
        const QStringList listed = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        const int told = result.section(" to look at before you play:", 0, 0).section('\n', -1).section(' ', 0, 0).toInt();
        // The routine notes are counted in a line of their own, after the warnings.
        const QRegularExpressionMatch routine = QRegularExpression("\n\n(\\d+) notes?, nothing to do").match(result);
        const int noted = routine.hasMatch() ? routine.captured(1).toInt() : 0;
        EXPECT_EQ(listed.size(), told + noted);
        if (noted > 0) EXPECT_LT(result.indexOf(" to look at before you play"), routine.capturedStart());
        // The bullets of the warnings, after their heading (what the package needs comes first).
        const QStringList warned =
            result.section(" to look at before you play:", 1).split('\n');
        for (const QString& bullet : warned.filter(QRegularExpression("^• (?!Set List|… and)")))
            EXPECT_TRUE(listed.contains(bullet.mid(2))) << bullet.toStdString();
    } else {
        // Routine notes alone are in the file too.
        EXPECT_EQ(QFile::exists(warningsFile), QRegularExpression("\n\n\\d+ notes?, nothing to do").match(result).hasMatch());
    }

    // The status line says the export ended, while the result is up and after.
    const QString exported = "Exported to " + package.path() + " (validation: Passed).";
    EXPECT_EQ(statusWithResult, exported);
    EXPECT_EQ(rig.window->statusText(), exported);
}

}  // namespace end_to_end_test
}  // namespace plexa::views
