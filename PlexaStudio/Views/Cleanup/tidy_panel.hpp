#pragma once
// tidy_panel: the "Tidy this set" section of the cleanup window for one imported set. Lists the
// Programs and Combinations nothing in the set plays, sets the ticked ones to Init or marks their
// slots as replaceable, previews, takes back the last tidy change and saves a tidied copy into a
// folder the user picked. It hosts the park panel. Every change is an operation the engine keeps
// in the set's tidy recipe; after each one the panel asks the engine again for the kept changes.
//
// One piece of work runs at a time (the park panel's too); whatever is asked for meanwhile leaves
// one reload for afterwards, and a refresh-and-tell that came meanwhile still tells (`changed`)
// after that reload. Replies that arrive after the panel has gone are dropped.
#include "Views/Cleanup/tidy_panel_kit.hpp"
#include "Views/Cleanup/tidy_words.hpp"

#include <QObject>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace plexa::views {

class ParkPanel;
class TidySpacePanel;

class TidyPanel : public QObject {
    Q_OBJECT
public:
    using Json = engine::Json;
    using EngineCall = tidy_kit::EngineCall;
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>()>;

    TidyPanel(QString packageId, const Json& cleanupReply, EngineCall call, QObject* parent = nullptr);
    ~TidyPanel() override;

    // Lays the section out, starts the first reload and returns the section. Called once; a
    // panel without a parent then belongs to its section.
    QWidget* build();
    // A reload now, or once the running piece of work ends.
    void refresh();
    // The sounds nothing plays, read again from a new `donor.cleanup` reply; the ticks are cleared.
    void showCandidates(const Json& cleanupReply);
    // Reloads and tells (`changed`) through the runner; the bank-space panel awaits it after
    // each change it made.
    QCoro::Task<> refreshPendingAsync();

    // Asks the user for a folder to save the tidied copy into; set by the cleanup window.
    FolderChooser chooseFolder;
    // The bank-space panel the host made with this panel; the panel adopts one without a parent.
    void setSpacePanel(TidySpacePanel* panel);
    TidySpacePanel* spacePanel() const { return m_spacePanel; }

    const QString& packageId() const { return m_packageId; }
    const EngineCall& call() const { return m_call; }
    const std::vector<TidyWords::Candidate>& candidates() const { return m_candidates; }
    ParkPanel* parkPanel() const { return m_park; }
    QWidget* section() const { return m_section; }
    bool isBusy() const { return m_runner.isBusy(); }
    // The result of the last piece of work, shown under the buttons pressed for it.
    QString statusLine() const;
    QLabel* statusLabel() const { return m_resultsBelow ? m_keptStatus : m_status; }
    // Why the sounds cannot be ticked now, shown above their list; empty while they can.
    QString blockedLine() const;
    // Whether the candidate ticks and the factory-banks box take clicks.
    bool ticksOn() const;
    // The lines of the kept changes as shown.
    QStringList keptLines() const;
    tidy_kit::CheckLinesModel* candidateLines() const { return m_candidateLines; }
    QCheckBox* factoryBanksBox() const { return m_factoryBanks; }

    // What a take-back says when the kept changes differ from those shown.
    static QString changedMeanwhile();

Q_SIGNALS:
    // A change made here was applied, marked or taken back, or a refresh-and-tell ran.
    void changed();

private:
    QCoro::Task<> reloadAsync();
    QCoro::Task<> refreshAndTellAsync();
    QCoro::Task<> followUpAsync();
    void showKept(const Json& listReply);
    QCoro::Task<> previewAsync();
    QCoro::Task<> applyAsync(bool mark);
    QCoro::Task<> undoAsync();
    QCoro::Task<> saveAsync();
    QCoro::Task<Json> ask(QString method, Json params);
    std::vector<TidyWords::Candidate> ticked() const;
    void setBusy(bool busy);
    void lockFactoryLines();
    // The status when Preview or an action finds nothing ticked, with why greyed rows take none.
    QString nothingTicked() const;
    // The list of sounds nothing plays, or the line that there are none.
    void showCandidateArea();
    void setStatus(const QString& text);
    // Where the next results go: under the take-back and save buttons, or under the upper row.
    void showResultsBelow(bool below);

    QString m_packageId;
    EngineCall m_call;
    std::vector<TidyWords::Candidate> m_candidates;
    TidySpacePanel* m_spacePanel = nullptr;
    ParkPanel* m_park = nullptr;
    bool m_tellPending = false;
    bool m_changedElsewhere = false;
    std::optional<int> m_lastTidyIndex;
    QString m_lastTidyLabel;
    bool m_canUndo = false;
    bool m_canSave = false;

    QWidget* m_content = nullptr;  // owned until the section takes it
    QWidget* m_section = nullptr;
    tidy_kit::CheckLinesModel* m_candidateLines = nullptr;
    QCheckBox* m_factoryBanks = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_keptStatus = nullptr;  // under Undo last change and Save tidied copy
    bool m_resultsBelow = false;
    QLabel* m_blocked = nullptr;  // a child of the content
    QLabel* m_factoryNote = nullptr;  // why the greyed rows take no tick
    QLabel* m_hint = nullptr;
    QLabel* m_nothing = nullptr;
    QVBoxLayout* m_area = nullptr;
    tidy_kit::CheckLinesView* m_list = nullptr;
    QString m_blockedReason;
    QVBoxLayout* m_kept = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_init = nullptr;
    QPushButton* m_mark = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_save = nullptr;
    tidy_kit::PanelRunner m_runner;
};

}  // namespace plexa::views
