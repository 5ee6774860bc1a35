#pragma once
// flow_test_support: what the main window's flow tests share: a stand-in for the window that
// records its status lines and busy overlay, a dialog service answering each dialog and picker
// from a script, and a real engine on a temporary data folder with fixture sets written on disk.
#include "Engine/engine_session.hpp"
#include "Shell/window_placement.hpp"
#include "Shell/dialog.hpp"
#include "Views/Common/flow_host.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "app/shared_engine_suite.hpp"
#include "support/await_task.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plexa::views::flow_test_support {

// The window as the flows see it: every status line and every busy call is kept.
class StandInHost : public FlowHost {
public:
    engine::EngineSession* sessionPointer = nullptr;
    QWidget owner;
    QStringList statuses;
    std::vector<std::pair<QString, QString>> busyShown;  // title, detail of each showBusy
    int hides = 0;
    bool busy = false;

    engine::EngineSession* session() const override { return sessionPointer; }
    QWidget* dialogOwner() override { return &owner; }
    QString statusText() const override { return statuses.isEmpty() ? QString() : statuses.back(); }
    void setStatusText(const QString& text) override { statuses.append(text); }
    void showBusy(const QString& title, const QString& detail) override {
        busyShown.emplace_back(title, detail);
        busy = true;
    }
    void hideBusy() override {
        ++hides;
        busy = false;
    }
    bool isBusy() const override { return busy; }
};

// Keeps the engine's progress files in a folder of the test's own while it lives.
struct EngineTemporaryFolder {
    QTemporaryDir folder;
    QByteArray previous = qgetenv("TMPDIR");
    bool hadPrevious = qEnvironmentVariableIsSet("TMPDIR");
    EngineTemporaryFolder() {
        qputenv("TMPDIR", folder.path().toUtf8());
        quorvex::choose_private_temp_again();
    }
    ~EngineTemporaryFolder() {
        if (hadPrevious) qputenv("TMPDIR", previous);
        else qunsetenv("TMPDIR");
        quorvex::choose_private_temp_again();
    }
};

// What a dialog showed when it was answered.
struct SeenDialog {
    QString title;
    QString text;             // the message, or the keyboard question's text
    QStringList buttons;      // visible buttons, left to right
    QString defaultButton;
};

// Answers dialogs and pickers in the order the flow meets them; a dialog nobody scripted fails
// the test and is closed as by its close button.
class ScriptedFlowDialogs : public shell::DialogService {
public:
    std::deque<std::function<void(QDialog&)>> answers;
    std::deque<std::optional<QString>> picks;
    std::vector<SeenDialog> seen;
    QStringList pickerTitles;
    QStringList pickerFilters;
    QStringList pickerFolders;  // where each folder picker opened

    QCoro::Task<int> run(QDialog& dialog) override {
        std::function<void(QDialog&)> answer = [](QDialog& d) {
            ADD_FAILURE() << "an unexpected dialog: " << d.windowTitle().toStdString();
            d.reject();
        };
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        QTimer::singleShot(0, &dialog, [this, &dialog, answer] {
            seen.push_back(look(dialog));
            answer(dialog);
        });
        const int result = co_await DialogService::run(dialog);
        co_return result;
    }
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString title, QString filter) override {
        pickerTitles.append(title);
        pickerFilters.append(filter);
        co_return nextPick();
    }
    QCoro::Task<std::optional<QString>> pickFolder(QWidget*, QString title) override {
        pickerTitles.append(title);
        pickerFolders.append(shell::LastFolder::startFolder());
        co_return nextPick();
    }

    static SeenDialog look(QDialog& dialog) {
        SeenDialog shown;
        shown.title = dialog.windowTitle();
        if (auto* message = dialog.findChild<QLabel*>(QStringLiteral("plexa.dialogMessage"))) shown.text = message->text();
        if (auto* question = dialog.findChild<QLabel*>(QStringLiteral("KeyboardQuestionText")))
            shown.text = question->accessibleName();
        auto buttons = dialog.findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        for (QPushButton* button : buttons) {
            if (!button->isVisible()) continue;
            shown.buttons.append(button->text());
            if (button->isDefault()) shown.defaultButton = button->text();
        }
        return shown;
    }

private:
    std::optional<QString> nextPick() {
        if (picks.empty()) {
            ADD_FAILURE() << "an unexpected picker";
            return std::nullopt;
        }
        std::optional<QString> pick = picks.front();
        picks.pop_front();
        return pick;
    }
};

// The count a text gives as "<n> <what>" ("3 note(s)"); 0 when it does not say it.
inline qint64 countSaid(const QString& text, const QString& what) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(\\d+) ") + QRegularExpression::escape(what)).match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// The item picked as a user picks it from the list: made current, then activated, also when it
// was current already.
inline void pickItem(QComboBox& combo, int index) {
    combo.setCurrentIndex(index);
    Q_EMIT combo.activated(index);
}

// Presses the dialog's button with that text.
inline std::function<void(QDialog&)> pressButton(const QString& text) {
    return [text](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == text) return button->click();
        ADD_FAILURE() << "no button " << text.toStdString() << " in " << dialog.windowTitle().toStdString();
        dialog.reject();
    };
}

// A destination picker's answer: the slot of that number in the bank shown, the Set List tick
// (when offered) as given, then "Place here".
inline std::function<void(QDialog&)> pickSlotAndPlace(int slot, bool tick = false) {
    return [=](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("DestinationPickerSlots"));
        ASSERT_TRUE(list);
        const QString number = QStringLiteral("%1:").arg(slot, 3, 10, QLatin1Char('0'));
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().contains(number)) list->setCurrentRow(row);
        if (auto* box = dialog.findChild<QCheckBox*>()) box->setChecked(tick);
        pressButton(QStringLiteral("Place here"))(dialog);
    };
}

// Installs a scripted service for one test and puts the previous one back after it.
struct ScriptedFlowDialogsScope {
    ScriptedFlowDialogs* dialogs = new ScriptedFlowDialogs;
    std::unique_ptr<shell::DialogService> previous = shell::DialogService::install(std::unique_ptr<shell::DialogService>(dialogs));
    ~ScriptedFlowDialogsScope() { shell::DialogService::install(std::move(previous)); }
};

inline std::string flowTestPcg(quorvex::testkit::PcgModel model, std::vector<std::string> names) {
    quorvex::testkit::PcgFixture pcg(model);
    pcg.program_bank(quorvex::testkit::PcgIdentity::internal(0)).count(names.size()).names(names);
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A set as the keyboard saves it: Programs and Combinations in their first banks and a Set List,
// so the new set can be built on it; with `userBank`, a USER-A bank of Init Programs too.
// `setLists` Set Lists in both stores, the first named "Gig" (the keyboard saves all 128).
inline std::string flowTestKeyboardPcg(quorvex::testkit::PcgModel model, std::vector<std::string> programs,
                                       std::vector<std::string> combinations, bool userBank = false,
                                       std::size_t setLists = 1) {
    // Whole banks, as the keyboard writes them: the slots after the sounds hold Init objects.
    const std::size_t sounds = programs.size();
    combinations.resize(128, "Init Combination");
    quorvex::testkit::PcgFixture pcg(model);
    auto& bank = pcg.program_bank(quorvex::testkit::PcgIdentity::internal(0)).count(128).names(programs);
    for (std::size_t slot = sounds; slot < 128; ++slot) bank.object(slot, quorvex::testkit::pcg_init_program_record(model));
    if (userBank) {
        auto& user = pcg.program_bank(quorvex::testkit::PcgIdentity::user(0)).count(128);
        for (std::size_t slot = 0; slot < 128; ++slot) user.object(slot, quorvex::testkit::pcg_init_program_record(model));
    }
    pcg.combination_bank(quorvex::testkit::PcgIdentity::internal(0)).count(128).names(combinations);
    pcg.sbk1(setLists).list_name(0, "Gig");
    pcg.sdb1(setLists).list_name(0, "Gig");
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A DUDERU set with Programs, Combinations and one Set List, all Edit my set needs to open it.
inline std::string flowTestEditablePcg() {
    quorvex::testkit::PcgFixture pcg(quorvex::testkit::PcgModel::Duderu);
    for (int bank = 0; bank < 20; ++bank) pcg.program_bank();
    for (int bank = 0; bank < 14; ++bank) pcg.combination_bank();
    pcg.sbk1(128).list_name(0, "Gig");
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A DUDERU set with a problem the Set Inspector repairs and a sound stored twice: INT-A holds
// "Grand" at 0 and an equal "Grand Two" at 2, Init Programs at 1 and 3 to 9; Set List 000 slot 0
// plays the Init Program at 1, slot 1 "Grand Two".
inline std::string flowTestInspectorPcg() {
    quorvex::testkit::PcgFixture set(quorvex::testkit::PcgModel::Duderu);
    auto& bank = set.program_bank(quorvex::testkit::PcgIdentity::internal(0)).count(10);
    quorvex::testkit::PcgProgramRecord grand;
    grand.name = "Grand";
    bank.object(0, quorvex::testkit::pcg_program_record(quorvex::testkit::PcgModel::Duderu, grand));
    grand.name = "Grand Two";
    bank.object(2, quorvex::testkit::pcg_program_record(quorvex::testkit::PcgModel::Duderu, grand));
    for (std::size_t slot : {1, 3, 4, 5, 6, 7, 8, 9})
        bank.object(slot, quorvex::testkit::pcg_init_program_record(quorvex::testkit::PcgModel::Duderu));
    auto& lists = set.sbk1(1);
    lists.slot(0, 0, {.name = "Init", .type = 1, .bank = 0, .patch = 1});
    lists.slot(0, 1, {.name = "Grand Two", .type = 1, .bank = 0, .patch = 2});
    const quorvex::Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A set of its own under `sets` imported into the engine, two of its sounds placed in Set List 000
// of a new set for the NAUTILUS.
inline void placeTwoSounds(engine::EngineClient& client, const std::filesystem::path& sets) {
    const auto set = quorvex::testkit::piano_set_folder(sets, "Gm", quorvex::testkit::gm_setlist_pcg());
    const engine::Json imported = plexa::testing::await(client.callAsync(
        "donor.import", engine::JsonArgs::of("path", QString::fromStdString(set.root.string())), std::chrono::hours(1)));
    const std::string package = imported["packageId"].get<std::string>();
    plexa::testing::await(client.callAsync("plexa.set_device", engine::JsonArgs::of("device", "nautilus")));
    for (int slot : {0, 1})
        plexa::testing::await(client.callAsync(
            "plexa.place", engine::JsonArgs::of("packageId", package, "setListIndex", 0, "slotIndex", slot, "targetSlot", slot)));
}

// One real engine on a temporary data folder; sets are written under its "sets" folder.
struct RealFlowEngine {
    QTemporaryDir temp;
    std::unique_ptr<engine::EngineSession> session;

    RealFlowEngine() {
        qunsetenv("PLEXA_ENGINE");
        session = plexa::testing::await(engine::EngineSession::startAsync(nullptr, QDir(temp.path()).filePath("data")));
    }
    ~RealFlowEngine() { session->client().dispose(); }

    std::filesystem::path setsFolder(const QString& below = {}) const {
        std::filesystem::path folder = std::filesystem::path(temp.path().toStdString()) / "sets";
        if (!below.isEmpty()) folder /= below.toStdString();
        std::filesystem::create_directories(folder);
        return folder;
    }
    // A set folder NAME (its .PCG, .KSC, one multisample of two samples) under `below`.
    QString setFolder(const std::string& name, quorvex::testkit::PcgModel model, const QString& below = {}) const {
        const auto set = quorvex::testkit::piano_set_folder(setsFolder(below), name, flowTestPcg(model, {"Keys", "Pad"}));
        return QString::fromStdString(set.root.string());
    }
    // A keyboard-saved set folder NAME with four Programs and two Combinations under `below`.
    QString keyboardSetFolder(const std::string& name, quorvex::testkit::PcgModel model, const QString& below = {},
                              std::size_t setLists = 1) const {
        const auto set = quorvex::testkit::piano_set_folder(
            setsFolder(below), name,
            flowTestKeyboardPcg(model, {"Keys", "Pad", "Bass", "Lead"}, {"Split Stage", "Layer Pad"}, false, setLists));
        return QString::fromStdString(set.root.string());
    }
    // Imports the folder and answers the keyboard question with `device` ("duderu", "nautilus");
    // the imported set's package id.
    QString importSet(const QString& folder, const QString& device) const {
        const engine::Json reply = plexa::testing::await(session->client().callAsync(
            "donor.import", engine::JsonArgs::of("path", folder), std::chrono::hours(1)));
        plexa::testing::await(session->client().callAsync("plexa.set_device", engine::JsonArgs::of("device", device)));
        return QString::fromStdString(reply["packageId"].get<std::string>());
    }
};

// A suite sharing one real engine of this kit.
template <typename Suite>
using SharedEngineSuite = views::SharedEngineSuite<Suite, RealFlowEngine>;

}  // namespace plexa::views::flow_test_support
