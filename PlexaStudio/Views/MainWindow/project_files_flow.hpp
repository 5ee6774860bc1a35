#pragma once
// project_files_flow: the project commands of the main window: start a new set, open a project
// file, save it to its file or to a new one, and undo or redo a change of the new set.
//
// The engine keeps the project, its file and its history; the flow only asks, shows the busy
// overlay and the questions, and then tells the window through its signals what to refresh, in
// the order the pages rely on: the imported sets first, then the browse pages that show the set
// being built, then the Set Lists page, and only then the outcome in the status line. A second
// start of a command while one runs (or while the busy overlay shows) does nothing; `isRunning`
// lets the window ask before it closes over a save or an undo under way.
#include "Views/Common/flow_host.hpp"
#include "Views/Common/flow_work.hpp"
#include "Views/EditMySet/edit_words.hpp"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace plexa::views {

class ProjectFilesFlow : public QObject {
    Q_OBJECT
public:
    enum class Command { NewProject, OpenProject, SaveProject, SaveProjectAs, Undo, Redo };

    static constexpr std::chrono::milliseconds kOpenTimeout = std::chrono::minutes(10);
    // The file type of project files, as the pickers filter it.
    static const QString kProjectFilter;
    static const QString kBusyEditText;

    explicit ProjectFilesFlow(FlowHost& host, QObject* parent = nullptr);

    // True from the start of a command to its end, questions and refreshes included.
    bool isRunning() const { return m_running; }

    // Runs a command to its end. Does nothing without an engine session, while the busy overlay
    // shows or while another command of this flow runs.
    QCoro::Task<> runAsync(Command command);
    // Starts a command and returns; its failures that nothing showed go to the crash log.
    void start(Command command);

    // The undo and redo of the Edit my set window: the status text, or the busy text when
    // another change is still being made. Failures reach the caller.
    QCoro::Task<EditWords::UndoStep> undoRedoForEditAsync(bool redo);

    // The window's title for the project file's name: the name (without the ending when it is a
    // project file's own, .psproj), then the app's; the app's alone while the set is in no file.
    // With unsaved changes the title starts with "*", as editors mark it.
    static QString windowTitleFor(const QString& fileName, bool unsaved = false);
    // What "Start a new set?" says is cleared; `addingTo`: the user's own set the sounds are added
    // to, empty while a new set is built.
    static QString clearedText(const QString& addingTo = {});
    // What "Start a new set?" says when the set is saved in that file with nothing changed since.
    static QString newProjectSavedText(const QString& fileName, const QString& addingTo = {});
    // The question's title: a new set when one is built, else a new project (adding to the set
    // `addingTo` starts no set).
    static QString newProjectTitle(const QString& addingTo = {});
    // Asks the engine which file the set is in and tells the title (`windowTitleChanged`); a
    // failure leaves the title as it is. At start-up, unsaved work kept from the last run is also
    // said in the status line (keptWorkNote).
    QCoro::Task<> refreshTitleAsync(bool atStart = false);
    // What the status line adds at start-up for the reply of "plexa.project_file"; empty when
    // nothing is unsaved.
    static QString keptWorkNote(const engine::Json& state);

    // Whether the set has changes in no project file, as the engine last said (the title's "*").
    bool hasUnsavedWork() const { return m_unsaved; }
    // Before quitting with such changes: "Save your changes first?" as before opening another
    // project; true to quit (saved, or without saving: the changes come back at the next start).
    QCoro::Task<bool> askBeforeQuitAsync();
    // What that question says for the reply of "plexa.project_file".
    static QString quitQuestionText(const engine::Json& state);

    // After the Set List builder took sounds out: the browse pages of the set being built reload.
    QCoro::Task<> builderSoundsTakenOutAsync();

public Q_SLOTS:
    void onNewProject() { start(Command::NewProject); }
    void onOpenProject() { start(Command::OpenProject); }
    void onSaveProject() { start(Command::SaveProject); }
    void onSaveProjectAs() { start(Command::SaveProjectAs); }
    void onUndo() { start(Command::Undo); }
    void onRedo() { start(Command::Redo); }
    void onBuilderSoundsTakenOut();

Q_SIGNALS:
    // Connect these directly: the ones with a FlowWork expect the slot's task in it.
    void closeEditWindowRequested();
    // The Set Lists and Multisamples pages load again when next shown.
    void pagesNeedReload();
    // Another project replaced the one shown (new or opened): nothing chosen in it stays chosen.
    void projectReplaced();
    void packagesRefreshRequested(plexa::views::FlowWork* work);
    // The Programs and Combinations pages reload when they show the set being built.
    void newSetListsReloadRequested(plexa::views::FlowWork* work);
    // The Set Lists page reloads now when it is showing.
    void builderReloadRequested(plexa::views::FlowWork* work);
    // The open Edit my set window learns that the project changed elsewhere.
    void editWindowProjectChanged();
    void tidyPanelRefreshRequested();
    // An undo or redo changed a set through a change made in Duplicates and unused sounds: that
    // window shows the set.
    void duplicatesWindowRequested(const QString& packageId, const QString& setName);
    // The main window's undo or redo changed what the Edit my set window of that set shows.
    void editMySetWindowRequested(const QString& packageId);
    // The window's title names the project file now (see windowTitleFor).
    void windowTitleChanged(const QString& title);
    // The Edit menu's Undo and Redo name the steps they would take now (ShellMessages::undoRedoItem).
    void undoRedoNamed(const QString& undo, const QString& redo);

private:
    QCoro::Task<> newProjectAsync();
    QCoro::Task<> openProjectAsync();
    QCoro::Task<bool> saveProjectAsync();
    QCoro::Task<bool> saveProjectToNewFileAsync();
    QCoro::Task<bool> saveChangesBeforeOpenAsync();
    QCoro::Task<std::optional<QString>> askWhereToSaveProjectAsync();
    QCoro::Task<> undoRedoAsync(QString direction);
    // An undo or redo: its status text, and the set whose Duplicates window made the change.
    struct Step {
        QString status;
        QString duplicatesPackageId;
        QString editMySetPackageId;
        QString setName;
        QString packageId;  // the set the step changed, as the engine said
    };
    QCoro::Task<Step> stepAsync(engine::EngineSession* session, QString direction);
    QCoro::Task<> afterProjectChangedAsync(QString statusText);
    QCoro::Task<> showSaveFailure(QString message);

    FlowHost& m_host;
    bool m_running = false;
    bool m_unsaved = false;
};

}  // namespace plexa::views
