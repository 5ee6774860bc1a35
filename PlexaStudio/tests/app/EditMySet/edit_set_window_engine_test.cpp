// The Edit my set window against the real engine over a DUDERU set written by the fixture kit:
// a list renamed, sorted and duplicated, slots dragged, a change taken back, Compare, and an
// edited copy saved and read back while the set's own files stay as they were.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Engine/engine_client.hpp"
#include "Views/Cleanup/tidy_words.hpp"
#include "app/flow_test_support.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/settle.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace plexa::views {
namespace edit_set_window_engine_test {

namespace fs = std::filesystem;
using Json = EditWords::Json;
using flow_test_support::pressButton;
using quorvex::testkit::PcgIdentity;
using quorvex::testkit::PcgModel;

// Every bank a DUDERU saves, so a sound may move: Program bank `bankIndex` holds `names`, then Init
// Programs; Set List 000 "Gig" plays them in order through the slot bank code `listBank`.
std::string ownSoundsPcg(int bankIndex, int listBank, const std::vector<std::string>& names) {
    quorvex::testkit::PcgFixture pcg(PcgModel::Duderu);
    for (int index = 0; index < 20; ++index) {
        auto& bank = pcg.program_bank();
        if (index != bankIndex) continue;
        for (std::size_t slot = names.size(); slot < 128; ++slot)
            bank.object(slot, quorvex::testkit::pcg_init_program_record(PcgModel::Duderu));
        bank.names(names);
    }
    for (int index = 0; index < 14; ++index) pcg.combination_bank();
    auto& lists = pcg.sbk1(128).list_name(0, "Gig");
    for (std::size_t slot = 0; slot < names.size(); ++slot)
        lists.slot(0, slot, {.name = names[slot], .type = 1, .bank = listBank, .patch = int(slot)});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// USER-A (the seventh bank) holds Zero, Bravo and Alpha.
std::string editTestPcg() { return ownSoundsPcg(6, 17, {"Zero", "Bravo", "Alpha"}); }

// Sounds in INT-A that play no samples of the user's own, so the bank stays KORG's: Grand, Pad, Lead
// and Bass.
std::string ownIntAPcg() { return ownSoundsPcg(0, 0, {"Grand", "Pad", "Lead", "Bass"}); }

std::map<fs::path, std::string> filesBelow(const fs::path& root) {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();  // the library's own copy: byte by byte, unoptimised test code took seconds
        out[fs::relative(entry.path(), root)] = std::move(bytes).str();
    }
    return out;
}

template <typename Predicate>
bool settleUntil(Predicate done, int limitMs = 60000) {
    return plexa::testing::settleUntil(done, limitMs);
}

// Answers the save of the edited set with a copy in `out`: `readSave` sees the save dialog first,
// and the words of the dialog that says it was saved are kept in `savedText`.
void saveACopyInto(flow_test_support::ScriptedFlowDialogsScope& scope, const fs::path& out, QString& savedText,
                   std::function<void(QDialog&)> readSave = {}) {
    scope.dialogs->answers.push_back([readSave](QDialog& dialog) {
        if (readSave) readSave(dialog);
        dialog.findChild<QRadioButton*>("EditSaveChooseFolder")->setChecked(true);
        pressButton("Save")(dialog);
    });
    scope.dialogs->picks.push_back(QString::fromStdString(out.string()));
    scope.dialogs->answers.push_back([&savedText](QDialog& dialog) {
        savedText = dialog.findChild<QLabel*>("EditSavedText")->text();
        pressButton("OK")(dialog);
    });
}

TEST(EditSetWindow, ReworksARealSetAndSavesAnEditedCopy) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    flow_test_support::RealFlowEngine engine;
    const auto set = quorvex::testkit::piano_set_folder(engine.setsFolder(), "MYSET", editTestPcg());
    const QString packageId = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    auto& client = engine.session->client();
    const Json opened = plexa::testing::await(client.callAsync("donor.edit_open", engine::JsonArgs::of("packageId", packageId)));
    const auto before = filesBelow(set.root);

    QStringList undoCalls;
    EditSetWindow window(
        opened,
        [&client](QString method, Json params) { return client.callAsync(method, params, std::chrono::minutes(30)); },
        [&](bool redo) -> QCoro::Task<EditWords::UndoStep> {
            undoCalls << (redo ? "redo" : "undo");
            co_return EditWords::UndoStep{};
        });
    plexa::testing::await(window.openAsync());
    const auto idle = [&] { return settleUntil([&] { return !window.isBusy(); }); };
    const auto click = [&](const char* name) {
        window.findChild<QPushButton*>(name)->click();
        ASSERT_TRUE(idle());
    };
    auto* status = window.findChild<QLabel*>("EditStatus");
    auto* slotBox = window.findChild<QListView*>("EditSlotsList");
    const auto slotText = [&](int slot) { return slotBox->model()->index(slot, 0).data(Qt::DisplayRole).toString(); };
    EXPECT_EQ(window.shownList(), 0);
    EXPECT_EQ(slotText(0), "000  Zero");

    // Rename the list.
    scope.dialogs->answers.push_back([&window](QDialog& dialog) {
        // Ready for typing the new name over the old one; the window behind is not shown working.
        auto* box = dialog.findChild<QLineEdit*>("EditTextInput");
        EXPECT_EQ(dialog.focusWidget(), box);
        EXPECT_EQ(box->selectedText(), box->text());
        EXPECT_TRUE(window.findChild<QTabWidget*>("EditTabs")->isEnabled());
        box->setText("Stage");
        pressButton("Apply")(dialog);
    });
    window.chooseSlots({1});
    click("EditListRename");
    EXPECT_TRUE(status->text().endsWith("Undo takes it back.")) << status->text().toStdString();
    EXPECT_EQ(window.findChild<QLabel*>("EditListTitle")->text(), "Set List 000  Stage");
    EXPECT_EQ(window.chosenSlots(), QList<int>{1});

    // Sort by name, then drag the first slot down to slot 5.
    click("EditListSort");
    EXPECT_EQ(slotText(0), "000  Alpha");
    EXPECT_EQ(slotText(2), "002  Zero");
    Q_EMIT window.findChild<EditSlotsView*>("EditSlotsList")->slotsDropped({0}, 5);
    ASSERT_TRUE(idle());
    EXPECT_EQ(slotText(5), "005  Alpha");
    EXPECT_EQ(window.chosenSlots(), QList<int>{5});

    // Duplicate to the proposed empty list: the tab then shows the copy.
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QComboBox*>("EditListCombo")->currentData().toInt(), 1);
        pressButton("Apply")(dialog);
    });
    click("EditListDuplicate");
    EXPECT_EQ(window.shownList(), 1);
    EXPECT_EQ(slotText(5), "005  Alpha");

    // Take back the last change (the duplicate), without a question.
    auto* tabs = window.findChild<QTabWidget*>("EditTabs");
    tabs->setCurrentIndex(6);
    ASSERT_TRUE(idle());
    auto* changes = window.findChild<QListWidget*>("EditChangesList");
    ASSERT_EQ(changes->count(), 4);
    changes->setCurrentRow(3);
    click("EditTakeBack");
    EXPECT_TRUE(status->text().startsWith("Took back: ")) << status->text().toStdString();
    EXPECT_EQ(window.findChild<QListWidget*>("EditChangesList")->count(), 3);

    // Compare with the set as saved.
    click("EditCompare");
    QStringList shown;
    for (QLabel* label : window.findChild<QWidget*>("EditCompareRows")->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.filter(QRegularExpression("^Set List slots \\(\\d+\\)$")).size() == 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown.contains("Set List 000 slot 005")) << shown.join("|").toStdString();

    // Save an edited copy into a folder outside the set.
    const fs::path out = engine.setsFolder("copies");
    QString saveWords;
    QString savedText;
    saveACopyInto(scope, out, savedText, [&](QDialog& dialog) {
        saveWords = dialog.findChild<QLabel*>("EditSaveText")->text();
        saveWords += "\n" + dialog.findChild<QRadioButton*>("EditSaveChooseFolder")->text();
    });
    click("EditSave");
    EXPECT_TRUE(status->text().startsWith("Saved ")) << status->text().toStdString();
    EXPECT_TRUE(savedText.contains("What you changed:")) << savedText.toStdString();
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file() && entry.path().extension() == ".PCG") written.push_back(entry.path());
    ASSERT_FALSE(written.empty());
    // What the dialog said is what was written: the .PCG and the read-me straight into the folder.
    EXPECT_TRUE(saveWords.contains("straight into the folder you choose")) << saveWords.toStdString();
    EXPECT_TRUE(saveWords.contains("\"READ ME - EDITED SET.txt\"")) << saveWords.toStdString();
    EXPECT_TRUE(fs::is_regular_file(out / "READ ME - EDITED SET.txt"));
    for (const fs::path& pcg : written) {
        EXPECT_EQ(pcg.parent_path(), out);
        EXPECT_TRUE(pcg.stem().string().ends_with("_EDITED")) << pcg;
    }
    for (const fs::path& pcg : written) {
        std::ifstream in(pcg, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string whole = std::move(text).str();
        const quorvex::Bytes bytes(whole.begin(), whole.end());
        EXPECT_EQ(quorvex::testkit::check_pcg(quorvex::ByteView(bytes)).problems, std::vector<std::string>{}) << pcg;
    }
    EXPECT_EQ(filesBelow(set.root), before);
    EXPECT_TRUE(undoCalls.isEmpty());

    // Saved again with one click, the copy goes where the last one went: nothing new beside the set.
    const auto besideTheSet = [&] {
        std::set<fs::path> names;
        for (const auto& entry : fs::directory_iterator(set.root.parent_path())) names.insert(entry.path());
        return names;
    };
    const std::set<fs::path> beside = besideTheSet();
    QString againText;
    bool againChosen = false;
    scope.dialogs->answers.push_back([&](QDialog& dialog) {
        if (auto* again = dialog.findChild<QRadioButton*>("EditSaveSameFolder")) {
            againText = again->text();
            againChosen = again->isChecked();
        }
        pressButton("Save")(dialog);
    });
    scope.dialogs->answers.push_back(pressButton("OK"));
    click("EditSave");
    EXPECT_TRUE(againChosen);
    EXPECT_EQ(againText, "Straight into " + QString::fromStdString(out.string()) + " again, where the last copy went");
    EXPECT_TRUE(fs::is_regular_file(out / "MYSET_EDITED_2.PCG"));
    EXPECT_EQ(besideTheSet(), beside);
    // That folder gone, it is not offered again.
    fs::rename(out, out.parent_path() / "copies-moved");
    bool offeredAgain = true;
    scope.dialogs->answers.push_back([&](QDialog& dialog) {
        offeredAgain = dialog.findChild<QRadioButton*>("EditSaveSameFolder") != nullptr;
        pressButton("Cancel")(dialog);
    });
    click("EditSave");
    EXPECT_FALSE(offeredAgain);

    // Closing leaves Edit my set in the engine.
    window.close();
    bool stillOpen = true;
    for (int tries = 0; tries < 50 && stillOpen; ++tries) {
        settleUntil([] { return false; }, 20);
        stillOpen = plexa::testing::await(client.callAsync("donor.edit_state", Json::object()))["open"] == true;
    }
    EXPECT_FALSE(stillOpen);
}

// Chooses the row of that slot number in a browser's slot list once the list has loaded.
bool chooseRow(QWidget& within, const char* listName, int slot) {
    auto* list = within.findChild<QListView*>(listName);
    if (!list || !settleUntil([&] { return list->model()->rowCount() > 0; }, 30000)) return false;
    const QString number = QStringLiteral("%1  ").arg(slot, 3, 10, QLatin1Char('0'));
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString().startsWith(number)) {
            list->setCurrentIndex(list->model()->index(row, 0));
            return true;
        }
    return false;
}

// One of the user's sets imported into a real engine and open in Edit my set on its Programs tab.
struct ProgramsTab {
    flow_test_support::RealFlowEngine real;
    quorvex::testkit::SetFolder set;
    QString packageId;
    plexa::engine::EngineClient& client;
    EditSetWindow window;

    explicit ProgramsTab(const std::string& pcg)
        : set(quorvex::testkit::piano_set_folder(real.setsFolder(), "MYSET", pcg)),
          packageId(real.importSet(QString::fromStdString(set.root.string()), "duderu")),
          client(real.session->client()),
          window(plexa::testing::await(client.callAsync("donor.edit_open", plexa::engine::JsonArgs::of("packageId", packageId))),
                 [this](QString method, Json params) { return client.callAsync(method, params, std::chrono::minutes(30)); },
                 [](bool) -> QCoro::Task<EditWords::UndoStep> { co_return EditWords::UndoStep{}; }) {
        plexa::testing::await(window.openAsync());
        window.findChild<QTabWidget*>("EditTabs")->setCurrentIndex(1);
    }
    bool idle() { return settleUntil([this] { return !window.isBusy(); }); }
    QComboBox* banks() { return window.findChild<QComboBox*>("EditBankProgramBank"); }
    QListView* rows() { return window.findChild<QListView*>("EditBankProgramSlots"); }
    // Idle, with INT-A chosen and more than three of its slots listed.
    bool onIntA() {
        if (!idle() || !banks() || !rows() || !settleUntil([this] { return rows()->model()->rowCount() > 3; })) return false;
        return banks()->currentText().startsWith("INT-A");
    }
};

// Renames the chosen sound, the fourth row of the Programs tab, through its dialog: the status
// offers Undo and the row shows the new name.
void renameFourthSound(flow_test_support::ScriptedFlowDialogsScope& scope, ProgramsTab& tab, const QString& name) {
    scope.dialogs->answers.push_back([name](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("EditTextInput")->setText(name);
        pressButton("Apply")(dialog);
    });
    tab.window.findChild<QPushButton*>("EditSoundRenameProgram")->click();
    ASSERT_TRUE(tab.idle());
    auto* status = tab.window.findChild<QLabel*>("EditStatus");
    EXPECT_TRUE(status->text().endsWith("Undo takes it back.")) << status->text().toStdString();
    const QString row = tab.rows()->model()->index(3, 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(row.endsWith(name)) << row.toStdString();
}

TEST(EditBankView, MovesAProgramAndSetsItToInitWithItsUsersRepointed) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    ProgramsTab tab(editTestPcg());
    const QString& packageId = tab.packageId;
    auto& client = tab.client;
    EditSetWindow& window = tab.window;
    const auto idle = [&] { return tab.idle(); };
    ASSERT_TRUE(idle());
    auto* banks = window.findChild<QComboBox*>("EditBankProgramBank");
    ASSERT_TRUE(banks);
    auto* rows = window.findChild<QListView*>("EditBankProgramSlots");
    // INT-A 000 is what every empty Set List slot names: those slots do not use it.
    ASSERT_TRUE(settleUntil([&] { return rows->model()->rowCount() > 0; }));
    EXPECT_FALSE(rows->model()->index(0, 0).data().toString().contains("used by"))
        << rows->model()->index(0, 0).data().toString().toStdString();
    const int userA = banks->findText("USER-A", Qt::MatchStartsWith);
    ASSERT_GE(userA, 0);
    banks->setCurrentIndex(userA);
    ASSERT_TRUE(settleUntil([&] { return rows->model()->index(0, 0).data(Qt::AccessibleTextRole).toString() == "000  Zero"; }));
    EXPECT_EQ(rows->model()->index(0, 0).data().toString().toStdString(), "000  Zero    used by 1 Set List slot");
    // A mouse click chooses the row, as the arrow keys do.
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto whereTitle = [&] { return window.findChild<QLabel*>("EditWhereTitleProgram")->text().toStdString(); };
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 0)).center());
    EXPECT_TRUE(QString::fromStdString(whereTitle()).endsWith(" 001 'Bravo'")) << whereTitle();
    EXPECT_TRUE(window.findChild<QPushButton*>("EditSoundRenameProgram")->isEnabled());
    if (const QByteArray picture = qgetenv("PLEXA_EDIT_BANK_PICTURE"); !picture.isEmpty())
        window.grab().save(QString::fromLocal8Bit(picture));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
    EXPECT_TRUE(QString::fromStdString(whereTitle()).endsWith(" 000 'Zero'")) << whereTitle();
    const auto listSlot = [&](int slot) {
        const Json lists = plexa::testing::await(client.callAsync("donor.edit_set_lists", engine::JsonArgs::of("packageId", packageId, "list", 0)));
        return lists["lists"][0]["slots"][slot];
    };

    // Move Zero to the empty slot 010: the Set List slot that played it follows.
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        ASSERT_TRUE(chooseRow(dialog, "EditPickSlots", 10));
        pressButton("Apply")(dialog);
    });
    window.findChild<QPushButton*>("EditSoundMoveProgram")->click();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(window.findChild<QLabel*>("EditStatus")->text().endsWith("Undo takes it back."))
        << window.findChild<QLabel*>("EditStatus")->text().toStdString();
    EXPECT_EQ(listSlot(0)["number"], 10);
    EXPECT_TRUE(QString::fromStdString(whereTitle()).endsWith(" 010 'Zero'")) << whereTitle();

    // Set it to Init: its Set List user is pointed at Alpha first.
    scope.dialogs->answers.push_back([](QDialog& dialog) {
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("EditInitClear")->isEnabled());
        ASSERT_TRUE(chooseRow(dialog, "EditPickSlots", 2));
        pressButton("Apply")(dialog);
    });
    window.findChild<QPushButton*>("EditSoundInitProgram")->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(window.findChild<QLabel*>("EditStatus")->text().endsWith("Undo takes it back."))
        << window.findChild<QLabel*>("EditStatus")->text().toStdString();
    EXPECT_EQ(listSlot(0)["number"], 2);
    window.setLeftEngine();
}

// A sound of INT-A, a bank KORG fills at the factory: only what the engine does is offered, each
// other action greyed with the reason; with the factory banks included the rename is offered and
// done, and the Duplicates & unused list still shows where every sound is after it.
TEST(EditBankView, OffersInAFactoryFilledBankOnlyWhatItDoes) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    ProgramsTab tab(ownIntAPcg());
    EditSetWindow& window = tab.window;
    ASSERT_TRUE(tab.onIntA());
    QComboBox* banks = tab.banks();
    QListView* rows = tab.rows();
    // Its sounds are not called KORG's: the line says what Edit my set does with the bank.
    EXPECT_TRUE(banks->currentText().endsWith("left as it is unless you include KORG's factory banks"))
        << banks->currentText().toStdString();
    EXPECT_FALSE(banks->currentText().contains("KORG factory bank")) << banks->currentText().toStdString();
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(3, 0)).center());
    const QString reason = "Edit my set leaves INT-A as it is: KORG fills that bank at the factory, and it holds no sound "
                           "made from your own samples. Tick \"Include KORG's factory banks\" to change its sounds; you can "
                           "copy one to another bank without it.";
    auto button = [&](const QString& name) { return window.findChild<QPushButton*>(name + "Program"); };
    const QStringList refused{"EditSoundMove", "EditSoundSwap", "EditSoundRename", "EditSoundInit", "EditSoundReplace"};
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(button(name)->isEnabled());
        EXPECT_EQ(button(name)->toolTip(), reason);
    }
    EXPECT_TRUE(button("EditSoundCopy")->isEnabled());
    EXPECT_EQ(button("EditSoundCopy")->toolTip(), "A copy in an empty slot, for a variant; nothing else changes");
    if (const QByteArray picture = qgetenv("PLEXA_EDIT_FACTORY_PICTURE"); !picture.isEmpty())
        window.grab().save(QString::fromLocal8Bit(picture));

    // Included, the rename is offered and the engine does it.
    scope.dialogs->answers.push_back(pressButton("Include"));
    window.findChild<QCheckBox*>("EditFactoryBanks")->setChecked(true);
    ASSERT_TRUE(settleUntil([&] { return button("EditSoundRename")->isEnabled(); }));
    EXPECT_EQ(button("EditSoundRename")->toolTip(), "");
    EXPECT_EQ(button("EditSoundMove")->toolTip(), "Move it to an empty slot; everything that uses it follows");
    renameFourthSound(scope, tab, "Mine Now");
    // Unticked again: greyed again.
    window.findChild<QCheckBox*>("EditFactoryBanks")->setChecked(false);
    EXPECT_FALSE(button("EditSoundRename")->isEnabled());

    // The rename moved nothing: Duplicates & unused does not lock its list for it.
    const Json kept = plexa::testing::await(tab.client.callAsync("donor.tidy_list", engine::JsonArgs::of("packageId", tab.packageId)));
    ASSERT_EQ(TidyWords::editMySetCount(kept), 1) << kept.dump();
    EXPECT_EQ(TidyWords::editMySetMovingCount(kept), 0) << kept.dump();
    window.setLeftEngine();
}

// INT-A holding sounds made from the user's own samples is the user's bank: its line says nothing
// of KORG, every action is offered without the factory banks, and a rename is done.
TEST(EditBankView, TheUsersOwnSoundsInAFactoryNumberedBankAreTheirsToChange) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    ProgramsTab tab(quorvex::testkit::own_int_a_pcg(true));
    EditSetWindow& window = tab.window;
    ASSERT_TRUE(tab.onIntA());
    QComboBox* banks = tab.banks();
    QListView* rows = tab.rows();
    EXPECT_FALSE(banks->currentText().contains("left as it is")) << banks->currentText().toStdString();
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(3, 0)).center());
    auto button = [&](const QString& name) { return window.findChild<QPushButton*>(name + "Program"); };
    for (const QString& name : {"EditSoundMove", "EditSoundSwap", "EditSoundRename", "EditSoundInit", "EditSoundReplace"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(button(name)->isEnabled());
        EXPECT_EQ(button(name)->toolTip(), button(name)->property("plainTip").toString());  // no reason it is left
    }
    ASSERT_FALSE(window.findChild<QCheckBox*>("EditFactoryBanks")->isChecked());
    renameFourthSound(scope, tab, "Bells Mine");
    window.setLeftEngine();
}

// The set above with its own multisample 005 "Pad" of two samples, declared in its UserBank script.
quorvex::testkit::SetFolder samplesSet(const fs::path& parent) {
    const std::string uuid = "0123abcd-0000-4000-8000-00000000abce";
    quorvex::testkit::MultisampleFixture pad;
    pad.kmp_name = "Pad.KMP";
    std::vector<std::string> names;
    for (const auto& [file, number] : std::vector<std::pair<std::string, std::uint32_t>>{{"PAD_A.KSF", 50}, {"PAD_B.KSF", 51}}) {
        quorvex::testkit::KsfFixture sample = quorvex::testkit::plain_ksf(1000 + number, file.substr(0, file.find('.')));
        sample.sample_number = number;
        pad.samples.emplace_back(file, sample);
        names.push_back(file);
    }
    pad.kmp = quorvex::testkit::kmp_for_samples(names, 5, "Pad");
    pad.kmp_given = true;
    quorvex::testkit::SetFolderFixture fixture;
    fixture.name = "MYSET";
    fixture.pcg_bytes = editTestPcg();
    fixture.multisamples = {pad};
    fixture.ksc_lines = std::vector<std::string>{"#KORG Script Version 1.0", "#uuid:" + uuid, "Pad.KMP"};
    fixture.userbank_ksc_lines =
        std::vector<std::string>{"#KORG Script Version 1.0", quorvex::testkit::userbank_declaration(uuid, 5, "Pad")};
    return quorvex::testkit::build_set_folder(parent, fixture);
}

TEST(EditSamplesTab, ReplacesASampleFromAWavAndDeletesAMultisampleAfterItsDryRun) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    flow_test_support::RealFlowEngine engine;
    const auto set = samplesSet(engine.setsFolder());
    const QString packageId = engine.importSet(QString::fromStdString(set.root.string()), "duderu");
    auto& client = engine.session->client();
    const Json opened = plexa::testing::await(client.callAsync("donor.edit_open", engine::JsonArgs::of("packageId", packageId)));
    std::vector<std::int16_t> audio(2400);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = std::int16_t(int(i * 977 % 20000) - 10000);
    quorvex::testkit::WavFixture wav;
    wav.data = quorvex::testkit::pcm16_le(audio);
    const fs::path wavPath = engine.setsFolder("takes") / "Take.WAV";
    std::ofstream(wavPath, std::ios::binary) << quorvex::testkit::wav_bytes(wav);

    EditSetWindow window(
        opened, [&client](QString method, Json params) { return client.callAsync(method, params, std::chrono::minutes(30)); },
        [](bool) -> QCoro::Task<EditWords::UndoStep> { co_return EditWords::UndoStep{}; });
    plexa::testing::await(window.openAsync());
    const auto idle = [&] { return settleUntil([&] { return !window.isBusy(); }); };
    auto* status = window.findChild<QLabel*>("EditStatus");
    window.findChild<QTabWidget*>("EditTabs")->setCurrentIndex(5);
    ASSERT_TRUE(idle());
    auto* multisamples = window.findChild<QListWidget*>("EditMultisamplesList");
    ASSERT_GE(multisamples->count(), 1);
    multisamples->setCurrentRow(0);
    auto* samples = window.findChild<QListWidget*>("EditMsSamplesList");
    ASSERT_GE(samples->count(), 1);
    samples->setCurrentRow(0);

    // Replace its first sample with a WAV file.
    scope.dialogs->picks.push_back(QString::fromStdString(wavPath.string()));
    scope.dialogs->answers.push_back([](QDialog& dialog) { pressButton("Replace")(dialog); });
    window.findChild<QPushButton*>("EditSampleReplace")->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(status->text().endsWith("Undo takes it back.")) << status->text().toStdString();
    EXPECT_EQ(scope.dialogs->pickerFilters, QStringList{"WAV (*.wav *.WAV)"});
    ASSERT_GE(samples->count(), 1);
    EXPECT_TRUE(samples->item(0)->text().contains("replaced by")) << samples->item(0)->text().toStdString();

    // The copy saved away from the set says, as its read-me does, where the set's folder of step 2 is.
    const fs::path out = engine.setsFolder("copies");
    QString savedText;
    saveACopyInto(scope, out, savedText);
    window.findChild<QPushButton*>("EditSave")->click();
    ASSERT_TRUE(idle());
    std::ifstream readme(out / "READ ME - EDITED SET.txt");
    std::string line;
    std::string folderLine;
    while (std::getline(readme, line))
        if (line.starts_with("   Your set's own folder, to copy in step 2, is ")) folderLine = line.substr(3);
    EXPECT_EQ(folderLine, "Your set's own folder, to copy in step 2, is " + fs::canonical(set.root).string() + ".");
    EXPECT_TRUE(savedText.contains("  2. Copy your set's own folder.")) << savedText.toStdString();
    EXPECT_TRUE(savedText.endsWith("\n\n" + QString::fromStdString(folderLine))) << savedText.toStdString();

    // Delete the multisample: the dry run is shown first, then it goes.
    QString dryRun;
    scope.dialogs->answers.push_back([&dryRun](QDialog& dialog) {
        auto* text = dialog.findChild<QLabel*>("EditDeleteText");
        if (!text) text = dialog.findChild<QLabel*>("plexa.dialogMessage");
        dryRun = text ? text->text() : dialog.windowTitle();
        pressButton(dialog.findChild<QLabel*>("EditDeleteText") ? "Delete" : "OK")(dialog);
    });
    multisamples->setCurrentRow(0);
    window.findChild<QPushButton*>("EditMsDelete")->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(dryRun.startsWith("We would change:")) << dryRun.toStdString();
    EXPECT_TRUE(status->text().endsWith("Undo takes it back.")) << status->text().toStdString();
    EXPECT_TRUE(window.findChild<QListWidget*>("EditMultisamplesList")->item(0)->text().contains("deleted"));
    window.setLeftEngine();
}

}  // namespace edit_set_window_engine_test
}  // namespace plexa::views
