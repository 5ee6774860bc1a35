// project_files_flow: new, open, save, save as, undo and redo, and the refresh after them.
#include "Views/MainWindow/project_files_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/shell_messages.hpp"
#include "Views/Common/customer_notices.hpp"

#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace plexa::views {

using shell::Dialog;
using shell::DialogService;
using shell::ShellMessages;
using engine::EngineException;
using engine::EngineSession;
using engine::Json;
using engine::JsonArgs;

// Both file pickers use this filter: the one that opens a project and the one that asks where to
// save it.
const QString ProjectFilesFlow::kProjectFilter = QStringLiteral("Plexa Studio project (*.psproj)");
// Handed back as the message of undoRedoForEditAsync when it declines to start, so the caller
// shows it; the status line is left as it was.
const QString ProjectFilesFlow::kBusyEditText =
    QStringLiteral("Another change is still being made. Try again in a moment.");

namespace {

const QString kPleaseWait = QStringLiteral("Please wait");
const QString kSavingProject = QStringLiteral("Saving project…");
const QString kNotSavedToAFile = QStringLiteral(
    "Not saved to a file. Your set stays in Plexa Studio until you start a new one; choose Save Project As… to keep "
    "it in a file.");

// The text of what() is read as UTF-8, so accented letters in a message survive.
QString projectFlowFailureText(const std::exception& failure) {
    return QString::fromUtf8(failure.what());
}

// An answer of the engine itself, written for users; a stopped, late or confused engine is not.
bool isEngineRefusal(const EngineException& failure) {
    // The type decides how undoRedoAsync words a failure: a refusal is shown as the engine wrote
    // it, while for example an "EngineTimeout" during an undo gets "undo: " in front of its
    // message.
    const QString& type = failure.error().type;
    return type != QLatin1String("EngineDown") && type != QLatin1String("EngineTimeout") &&
           type != QLatin1String("EngineMismatch");
}

// The label start() gives to shell::detach for a command's task. The switch has no default, so a
// compiler can warn when a new Command lacks a case; the return after it serves a value outside
// the enum.
const char* commandName(ProjectFilesFlow::Command command) {
    switch (command) {
    case ProjectFilesFlow::Command::NewProject: return "ProjectFiles.NewProject";
    case ProjectFilesFlow::Command::OpenProject: return "ProjectFiles.OpenProject";
    case ProjectFilesFlow::Command::SaveProject: return "ProjectFiles.SaveProject";
    case ProjectFilesFlow::Command::SaveProjectAs: return "ProjectFiles.SaveProjectAs";
    case ProjectFilesFlow::Command::Undo: return "ProjectFiles.Undo";
    case ProjectFilesFlow::Command::Redo: return "ProjectFiles.Redo";
    }
    return "ProjectFiles";
}

// Runs a three-button question; its buttons left to right are secondary, third, primary.
QCoro::Task<int> askProjectQuestion(QWidget* owner, QString title, QString body, QString primary, QString third,
                                    QString secondary) {
    // The coroutine owns the dialog through this pointer, so it stays alive while the question is
    // open and is destroyed once the answer is known. The texts are taken by value for the same
    // reason: a reference to a caller's temporary could dangle after the first suspension.
    std::unique_ptr<QDialog> dialog(
        Dialog::create(owner, title, Dialog::messageBody(body), primary, third, secondary, Dialog::Primary));
    const int answer = co_await DialogService::instance().run(*dialog);
    co_return answer;
}

}  // namespace

// The host is kept as a reference and used until the last command ends, so it must outlive the
// flow.
ProjectFilesFlow::ProjectFilesFlow(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

QString ProjectFilesFlow::clearedText(const QString& addingTo) {
    // With "Gig" as the set added to, the text starts "What you add to your set Gig is cleared:
    // …"; with an empty name it starts "Your new set is cleared: …".
    return (addingTo.isEmpty() ? QStringLiteral("Your new set") : QStringLiteral("What you add to your set ") + addingTo) +
           QStringLiteral(" is cleared: the sounds you placed and your Set Lists. The sets you imported stay under Sets.");
}

QString ProjectFilesFlow::newProjectSavedText(const QString& fileName, const QString& addingTo) {
    return clearedText(addingTo) + QStringLiteral(" Everything is saved in ") + fileName +
           QStringLiteral(": open it to come back to it.");
}

QString ProjectFilesFlow::newProjectTitle(const QString& addingTo) {
    return addingTo.isEmpty() ? QStringLiteral("Start a new set?") : QStringLiteral("Start a new project?");
}

// Returns as soon as the command first has to wait. The task belongs to shell::detach from then
// on, labelled with the command's name, and the outcome is not reported back here.
void ProjectFilesFlow::start(Command command) {
    shell::detach(QString::fromLatin1(commandName(command)), runAsync(command));
}

QCoro::Task<> ProjectFilesFlow::runAsync(Command command) {
    // No co_await lies between this check and the setting of m_running below, so two starts in a
    // row cannot both get past it. The second one ends silently.
    if (!m_host.session() || m_running || m_host.isBusy()) co_return;
    // A command can wait for minutes on a question or on the engine, and the window may go
    // meanwhile. The QPointer turns null when the flow is destroyed; it is a local of the
    // coroutine, so it can still be tested then. Every member access after a wait has to come
    // after such a test, here and in the other coroutines.
    QPointer<ProjectFilesFlow> alive(this);
    m_running = true;
    try {
        switch (command) {
        case Command::NewProject: co_await newProjectAsync(); break;
        case Command::OpenProject: co_await openProjectAsync(); break;
        case Command::SaveProject: co_await saveProjectAsync(); break;
        case Command::SaveProjectAs: co_await saveProjectToNewFileAsync(); break;
        case Command::Undo: co_await undoRedoAsync(QStringLiteral("undo")); break;
        case Command::Redo: co_await undoRedoAsync(QStringLiteral("redo")); break;
        }
    } catch (...) {
        // Without this reset one escaped exception would leave the flow running for good, and each
        // later command would be ignored.
        if (alive) m_running = false;
        throw;
    }
    if (!alive) co_return;
    // Cleared before the title is asked for, so a slow reply there does not block the next
    // command. The title is refreshed after a cancelled question too, but not after an exception,
    // which has left above.
    m_running = false;
    co_await refreshTitleAsync();
}

QString ProjectFilesFlow::windowTitleFor(const QString& fileName, bool unsaved) {
    // A project file's own ending goes unsaid; any other stays, so that "Gig.bak" open is never
    // read as "Gig.psproj" beside it.
    const QFileInfo file(fileName);
    // completeBaseName cuts just the last ending: "Gig.v2.psproj" gives "Gig.v2", where baseName
    // would give "Gig". The comparison ignores case, so "Gig.PSPROJ" loses its ending too.
    const QString name = file.suffix().compare(QStringLiteral("psproj"), Qt::CaseInsensitive) == 0 ? file.completeBaseName()
                                                                                                 : file.fileName();
    const QString title = name.trimmed().isEmpty() ? QStringLiteral("Plexa Studio") : name + QString::fromUtf8(" — Plexa Studio");
    // The star goes before whatever title was chosen, so unsaved work in no file reads "*Plexa
    // Studio".
    return unsaved ? QLatin1Char('*') + title : title;
}

QString ProjectFilesFlow::keptWorkNote(const engine::Json& state) {
    // The same test decides the question before opening or quitting and the star in the title, so
    // the note appears exactly when those would count the set as unsaved.
    if (!ShellMessages::asksBeforeOpen(state)) return {};
    const QString name = ShellMessages::projectFileName(state);
    if (name.isEmpty())
        return QStringLiteral("Your set is back as you left it; it is not saved in a project file yet (File > Save Project).");
    return QStringLiteral("Your changes are back as you left them; they are not saved in ") + name +
           QStringLiteral(" yet (File > Save Project).");
}

QCoro::Task<> ProjectFilesFlow::refreshTitleAsync(bool atStart) {
    EngineSession* session = m_host.session();
    if (!session) co_return;
    QPointer<ProjectFilesFlow> alive(this);
    Json state;
    try {
        state = co_await session->client().callAsync(QStringLiteral("plexa.project_file"));
    } catch (const std::exception&) {
        // Leaves m_unsaved and the Undo and Redo names untouched as well, so they keep saying what
        // the last good reply said.
        co_return;
    }
    if (!alive) co_return;
    // Remembered for hasUnsavedWork, which asks nobody: its answer is as old as the last reply
    // read here or in askBeforeQuitAsync.
    m_unsaved = ShellMessages::asksBeforeOpen(state);
    Q_EMIT windowTitleChanged(windowTitleFor(engine::reply::text(state, "name"), m_unsaved));
    Q_EMIT undoRedoNamed(ShellMessages::undoRedoItem(state, false), ShellMessages::undoRedoItem(state, true));
    // The note is added behind a status line already there, parted by a space, so a message
    // written earlier during start-up is not lost.
    if (const QString note = atStart ? keptWorkNote(state) : QString(); !note.isEmpty())
        m_host.setStatusText(m_host.statusText().isEmpty() ? note : m_host.statusText() + QLatin1Char(' ') + note);
}

// ---- New and open -------------------------------------------------------------------------------

QCoro::Task<> ProjectFilesFlow::newProjectAsync() {
    EngineSession* session = m_host.session();
    if (!session) co_return;
    QPointer<ProjectFilesFlow> alive(this);
    // A set kept in its file with nothing changed since needs no saving: the question only
    // confirms, and says where the set stays.
    QString savedIn;
    // savedIn is filled only when the engine answers, reports nothing to save and names a file. In
    // the other cases, a failed call included, it stays empty and the fuller question with "Save
    // first…" is asked.
    try {
        const Json state = co_await session->client().callAsync(QStringLiteral("plexa.project_file"));
        if (!ShellMessages::asksBeforeOpen(state)) savedIn = engine::reply::text(state, "name");
    } catch (const std::exception&) {
        shell::CrashReporter::logCrash(QStringLiteral("ProjectFileStatus"), std::current_exception());
    }
    if (!alive) co_return;
    // Starts as the cancelling answer, so nothing is cleared unless a question below says
    // otherwise.
    int answer = Dialog::Secondary;
    if (!savedIn.isEmpty()) {
        const bool goOn = co_await Dialog::confirmAsync(m_host.dialogOwner(), newProjectTitle(session->addingTo),
                                                        newProjectSavedText(savedIn, session->addingTo),
                                                        QStringLiteral("Start new"),
                                                        QStringLiteral("Cancel"), true);
        // The two-button question is translated into the answers of the three-button one, where
        // Third is "Start new", so the code below serves both.
        answer = goOn ? Dialog::Third : Dialog::Secondary;
    } else {
        answer = co_await askProjectQuestion(
            m_host.dialogOwner(), newProjectTitle(session->addingTo),
            clearedText(session->addingTo) + QStringLiteral(" Save it to a file first if you want to come back to it."),
            QStringLiteral("Save first…"), QStringLiteral("Start new"), QStringLiteral("Cancel"));
    }
    if (!alive || answer == Dialog::Secondary) co_return;
    if (answer == Dialog::Primary) {
        // Always to a file chosen now, also when the project has one already.
        const bool saved = co_await saveProjectToNewFileAsync();
        // A cancelled picker or a failed save ends the command here, before "project.new" can
        // clear the set the user wanted to keep.
        if (!alive || !saved) co_return;
    }
    // The overlay comes up only now, after the questions and the save, which shows and hides it
    // for itself.
    m_host.showBusy(QStringLiteral("Starting a new set…"), kPleaseWait);
    try {
        co_await session->client().callAsync(QStringLiteral("project.new"));
        if (!alive) co_return;
        // The edit window is closed and the old choices are dropped before any page reloads, so
        // nothing belonging to the replaced project is carried into the refresh.
        Q_EMIT closeEditWindowRequested();
        Q_EMIT projectReplaced();
        co_await afterProjectChangedAsync(QStringLiteral("New set started. Pick sounds from your sets to begin."));
    } catch (const std::exception& failure) {
        if (alive) m_host.setStatusText(QStringLiteral("New project: ") + projectFlowFailureText(failure));
    }
    if (alive) m_host.hideBusy();
}

QCoro::Task<> ProjectFilesFlow::openProjectAsync() {
    EngineSession* session = m_host.session();
    if (!session) co_return;
    QPointer<ProjectFilesFlow> alive(this);
    // Unsaved changes are settled before the picker opens; a cancel there means no file is asked
    // for at all.
    const bool goOn = co_await saveChangesBeforeOpenAsync();
    if (!alive || !goOn) co_return;
    const std::optional<QString> path = co_await DialogService::pickOpenFileOf(
        shell::FolderKind::Projects, m_host.dialogOwner(), QStringLiteral("Open a Plexa Studio project"), kProjectFilter);
    // No path means the picker was cancelled. A blank one is treated the same, so the engine is
    // not asked to open an empty name.
    if (!alive || !path || path->trimmed().isEmpty()) co_return;
    const QString fileName = QFileInfo(*path).fileName();
    m_host.showBusy(QStringLiteral("Opening project…"), fileName);
    // A coroutine may not co_await inside a catch block, so the handler just keeps the text and
    // the dialog is shown after it. The two save methods do the same.
    std::optional<QString> failure;
    try {
        // Opening is given its own limit of ten minutes; the other calls in this flow pass none.
        co_await session->client().callAsync(QStringLiteral("plexa.open"), JsonArgs::of("path", *path), kOpenTimeout);
        if (!alive) co_return;
        Q_EMIT closeEditWindowRequested();
        Q_EMIT projectReplaced();
        co_await afterProjectChangedAsync(QStringLiteral("Opened ") + fileName);
    } catch (const std::exception& fault) {
        failure = projectFlowFailureText(fault);
    }
    if (!alive) co_return;
    // The overlay has to go before the notice, or the dialog would open while the window still
    // shows work in progress.
    m_host.hideBusy();
    if (!failure) co_return;
    const QString notice = CustomerNotices::projectNotOpenedText(fileName, *failure);
    // Also written to the status line, where it can still be read after the dialog is closed.
    m_host.setStatusText(notice);
    co_await Dialog::informAsync(m_host.dialogOwner(), QStringLiteral("The project could not be opened"), notice,
                                 QStringLiteral("OK"));
}

// True means the opening may go on: nothing was unsaved, the save succeeded, or the user chose to
// open without saving. False stops it.
QCoro::Task<bool> ProjectFilesFlow::saveChangesBeforeOpenAsync() {
    EngineSession* session = m_host.session();
    if (!session) co_return false;
    QPointer<ProjectFilesFlow> alive(this);
    // Empty means the engine could not be asked, which is kept apart from a reply that says
    // nothing is unsaved.
    std::optional<Json> state;
    try {
        state = co_await session->client().callAsync(QStringLiteral("plexa.project_file"));
    } catch (const std::exception&) {
        // Not knowing is treated as unsaved work without a file: the question is asked.
        shell::CrashReporter::logCrash(QStringLiteral("ProjectFileStatus"), std::current_exception());
    }
    if (!alive) co_return false;
    if (state && !ShellMessages::asksBeforeOpen(*state)) co_return true;
    // After a failed call the texts are built from an empty Json.
    const Json known = state.value_or(Json());
    const int answer = co_await askProjectQuestion(
        m_host.dialogOwner(), QStringLiteral("Save your changes first?"), ShellMessages::saveChangesBeforeOpenBody(known),
        ShellMessages::saveBeforeOpenButton(known), QStringLiteral("Open without saving"), QStringLiteral("Cancel"));
    if (!alive) co_return false;
    if (answer == Dialog::Third) co_return true;
    // Any answer other than the two that go on counts as a cancel, so an unexpected value does not
    // discard changes.
    if (answer != Dialog::Primary) co_return false;
    // Saves to the project's present file and asks for a place only if it has none, unlike "Save
    // first…" of a new project, which asks for a file each time.
    const bool saved = co_await saveProjectAsync();
    co_return saved;
}

QString ProjectFilesFlow::quitQuestionText(const Json& state) {
    // An empty name selects the second text, for a set in no file; otherwise the file is named
    // twice, as the place that lacks the changes and the one that would hold them.
    const QString name = ShellMessages::projectFileName(state);
    const QString kept = QStringLiteral(
        "Quitting without saving loses nothing: they come back as you left them the next time you start Plexa Studio.");
    if (!name.isEmpty())
        return QStringLiteral("Your set has changes that are not saved in ") + name + QStringLiteral(". ") + kept +
               QStringLiteral(" Save them first if you want ") + name + QStringLiteral(" to hold them.");
    return QStringLiteral("Your set is not saved in a project file. Quitting without saving loses nothing: it comes back "
                          "as you left it the next time you start Plexa Studio. Save it first if you want a file you can "
                          "open again later.");
}

QCoro::Task<bool> ProjectFilesFlow::askBeforeQuitAsync() {
    EngineSession* session = m_host.session();
    // With no engine, or with a command under way, there is no question here. A caller that wants
    // to hold the window open for a running command has to look at isRunning first.
    if (!session || m_running) co_return true;
    QPointer<ProjectFilesFlow> alive(this);
    std::optional<Json> state;
    try {
        state = co_await session->client().callAsync(QStringLiteral("plexa.project_file"));
    } catch (const std::exception&) {
        // An engine that cannot say cannot save either: what it kept comes back at the next start.
        co_return true;
    }
    if (!alive) co_return false;
    // The reply is fresher than the last title refresh, so hasUnsavedWork is brought up to date
    // with it.
    m_unsaved = ShellMessages::asksBeforeOpen(*state);
    if (!m_unsaved) co_return true;
    const int answer = co_await askProjectQuestion(m_host.dialogOwner(), QStringLiteral("Save your changes first?"),
                                                   quitQuestionText(*state), ShellMessages::saveBeforeOpenButton(*state),
                                                   QStringLiteral("Quit without saving"), QStringLiteral("Cancel"));
    if (!alive) co_return false;
    if (answer == Dialog::Third) co_return true;
    if (answer != Dialog::Primary) co_return false;
    // This save does not go through runAsync, so the flag is set by hand; otherwise another
    // command could start while the project is being written.
    m_running = true;
    const bool saved = co_await saveProjectAsync();
    if (alive) m_running = false;
    co_return saved;
}

// ---- Save ---------------------------------------------------------------------------------------

QCoro::Task<bool> ProjectFilesFlow::saveProjectAsync() {
    // Returns true only when the set has ended up in a project file. The callers that save before
    // opening or quitting go on only then.
    EngineSession* session = m_host.session();
    if (!session) co_return false;
    QPointer<ProjectFilesFlow> alive(this);
    m_host.showBusy(kSavingProject, kPleaseWait);
    Json reply;
    std::optional<QString> failure;
    try {
        reply = co_await session->client().callAsync(QStringLiteral("plexa.save"));
    } catch (const std::exception& fault) {
        failure = projectFlowFailureText(fault);
    }
    if (!alive) co_return false;
    m_host.hideBusy();
    if (failure) {
        co_await showSaveFailure(*failure);
        co_return false;
    }
    // A successful reply can still say that the project has no file of its own. That case falls
    // through to the picker instead of reporting a save.
    if (!ShellMessages::saveNeedsAFile(reply)) {
        m_host.setStatusText(ShellMessages::saved(reply));
        co_return true;
    }
    // The engine kept the working project; the user's own copy still needs a place.
    const bool saved = co_await saveProjectToNewFileAsync();
    if (saved) co_return true;
    // Reached when the picker was cancelled or the second save failed. It replaces the status
    // line, so the last thing said is where the set is now.
    if (alive) m_host.setStatusText(kNotSavedToAFile);
    co_return false;
}

QCoro::Task<bool> ProjectFilesFlow::saveProjectToNewFileAsync() {
    EngineSession* session = m_host.session();
    if (!session) co_return false;
    QPointer<ProjectFilesFlow> alive(this);
    // The place is asked for before the overlay is shown, so the picker does not open over a busy
    // window.
    const std::optional<QString> path = co_await askWhereToSaveProjectAsync();
    if (!alive || !path) co_return false;
    m_host.showBusy(kSavingProject, kPleaseWait);
    Json reply;
    std::optional<QString> failure;
    try {
        reply = co_await session->client().callAsync(QStringLiteral("plexa.save_as"), JsonArgs::of("path", *path));
    } catch (const std::exception& fault) {
        failure = projectFlowFailureText(fault);
    }
    if (!alive) co_return false;
    if (!failure) m_host.setStatusText(ShellMessages::saved(reply));
    m_host.hideBusy();
    if (!failure) co_return true;
    // Waits until the user has closed the notice, so whoever awaits this save gets false only
    // after the reason has been seen.
    co_await showSaveFailure(*failure);
    co_return false;
}

QCoro::Task<std::optional<QString>> ProjectFilesFlow::askWhereToSaveProjectAsync() {
    // The open project's own file name is proposed; a set never saved is "My Plexa".
    QString suggested = QStringLiteral("My Plexa.psproj");
    // Without a session the picker still opens with the default name; the save itself has checked
    // for a session before coming here.
    if (EngineSession* session = m_host.session()) {
        QPointer<ProjectFilesFlow> alive(this);
        try {
            const Json state = co_await session->client().callAsync(QStringLiteral("plexa.project_file"));
            // The name is proposed whole, ending included: an open "Gig.psproj" is offered as
            // "Gig.psproj". A blank name keeps the default.
            if (const QString name = engine::reply::text(state, "name"); !name.trimmed().isEmpty()) suggested = name;
        } catch (const std::exception&) {
            // Unknown now: the picker still opens, with the name a new set has.
        }
        if (!alive) co_return std::nullopt;
    }
    std::optional<QString> path = co_await DialogService::pickSaveFileOf(
        shell::FolderKind::Projects, m_host.dialogOwner(), QStringLiteral("Save the project as"), suggested, kProjectFilter);
    // Cancel and a blank path both become nullopt, so the caller has one case to test.
    if (!path || path->trimmed().isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<> ProjectFilesFlow::showSaveFailure(QString message) {
    // The status line is set before the dialog opens; after that wait no member is touched, so no
    // check that the flow still exists is needed.
    m_host.setStatusText(message);
    co_await Dialog::informAsync(m_host.dialogOwner(), QStringLiteral("The project was not saved"), message,
                                 QStringLiteral("OK"));
}

// ---- Undo and redo ------------------------------------------------------------------------------

QCoro::Task<ProjectFilesFlow::Step> ProjectFilesFlow::stepAsync(EngineSession* session, QString direction) {
    // The direction is part of the command name: "undo" calls "plexa.undo". It must therefore be
    // exactly "undo" or "redo", which the callers pass as fixed words.
    const Json reply = co_await session->client().callAsync(QStringLiteral("plexa.") + direction,
                                                            JsonArgs::of("targetSetList", "000"));
    const bool redo = direction == QLatin1String("redo");
    // The values follow the order of the fields in Step: status, the two window ids, the set name,
    // then the changed set's id. The three empty ones are filled below, so reordering the struct
    // means changing this line too.
    Step step{redo ? ShellMessages::redid(reply) : ShellMessages::undid(reply), {}, {}, {},
              engine::reply::stringOnly(reply, "packageId")};
    // A step that brings back a sound the export refuses says so, as the switch of mode does.
    if (const QString refused = ShellMessages::refusedSounds(reply); !refused.isEmpty())
        step.status += QLatin1Char(' ') + refused;
    // Text here means the step belonged to a change made in another window. It is added to the
    // status, and the reply's "undoneIn" or "redoneIn" is read to learn which window that was.
    if (const QString elsewhere = ShellMessages::madeElsewhere(reply, redo); !elsewhere.isEmpty()) {
        step.status += QLatin1Char(' ') + elsewhere;
        const engine::Json* place = engine::reply::member(reply, redo ? "redoneIn" : "undoneIn");
        // Without a place the window name is empty and neither branch below is taken, which is
        // what makes reading through the pointer there valid. At most one of the two window ids
        // gets filled, so a step asks for one window at most.
        const QString window = place ? engine::reply::stringOnly(*place, "window") : QString();
        if (window == QLatin1String("duplicates")) {
            step.duplicatesPackageId = engine::reply::stringOnly(*place, "packageId");
            step.setName = engine::reply::stringOnly(*place, "setName");
        } else if (window == QLatin1String("editMySet")) {
            step.editMySetPackageId = engine::reply::stringOnly(*place, "packageId");
            step.setName = engine::reply::stringOnly(*place, "setName");
        }
    }
    co_return step;
}

// The main window's undo and redo. It is run by runAsync, which holds m_running;
// undoRedoForEditAsync has to do that for itself.
QCoro::Task<> ProjectFilesFlow::undoRedoAsync(QString direction) {
    EngineSession* session = m_host.session();
    if (!session) co_return;
    QPointer<ProjectFilesFlow> alive(this);
    m_host.showBusy(direction == QLatin1String("undo") ? QStringLiteral("Undoing…") : QStringLiteral("Redoing…"),
                    kPleaseWait);
    try {
        const Step step = co_await stepAsync(session, direction);
        if (!alive) co_return;
        // The pages reload before the windows are told below, so a window that opens for this step
        // does so after the main window has caught up.
        co_await afterProjectChangedAsync(step.status);
        if (!alive) co_return;
        Q_EMIT editWindowProjectChanged();
        // A slot connected directly runs inside the emit and could destroy the flow, so it is
        // tested again before each further signal.
        if (alive) Q_EMIT tidyPanelRefreshRequested();
        if (alive && !step.duplicatesPackageId.isEmpty()) Q_EMIT duplicatesWindowRequested(step.duplicatesPackageId, step.setName);
        if (alive && !step.editMySetPackageId.isEmpty()) Q_EMIT editMySetWindowRequested(step.editMySetPackageId);
    } catch (const EngineException& failure) {
        // This handler must stand before the one for std::exception, which would otherwise take
        // engine failures too and lose the difference between a refusal and a stopped engine.
        if (alive)
            m_host.setStatusText(isEngineRefusal(failure) ? failure.error().message
                                                          : direction + QStringLiteral(": ") + failure.error().message);
    } catch (const std::exception& failure) {
        if (alive) m_host.setStatusText(direction + QStringLiteral(": ") + projectFlowFailureText(failure));
    }
    if (alive) m_host.hideBusy();
}

QCoro::Task<EditWords::UndoStep> ProjectFilesFlow::undoRedoForEditAsync(bool redo) {
    EngineSession* session = m_host.session();
    // The busy overlay can end inside a running command (the Set Lists page hides it after its
    // reload), so a running command counts as busy too.
    if (!session || m_host.isBusy() || m_running) co_return EditWords::UndoStep{kBusyEditText, {}};
    QPointer<ProjectFilesFlow> alive(this);
    // Set with no wait since the check above, as in runAsync, so the main window's commands and
    // this one exclude each other in both directions.
    m_running = true;
    m_host.showBusy(redo ? QStringLiteral("Redoing…") : QStringLiteral("Undoing…"), kPleaseWait);
    EditWords::UndoStep done;
    try {
        const Step step = co_await stepAsync(session, redo ? QStringLiteral("redo") : QStringLiteral("undo"));
        // Taken before the refresh, so the caller still gets the step's text and set if the flow
        // is destroyed while the pages reload.
        done = {step.status, step.packageId};
        if (alive) co_await afterProjectChangedAsync(done.message);
        if (alive) Q_EMIT tidyPanelRefreshRequested();
        // Only the Duplicates window is asked for. The signals about the Edit my set window are
        // left to undoRedoAsync, since here that window is the caller and learns the outcome from
        // the returned value.
        if (alive && !step.duplicatesPackageId.isEmpty()) Q_EMIT duplicatesWindowRequested(step.duplicatesPackageId, step.setName);
    } catch (...) {
        if (alive) {
            m_host.hideBusy();
            m_running = false;
        }
        // Passed on after the overlay and the flag are cleared, so the caller can word the failure
        // in its own window while new commands are possible again.
        throw;
    }
    if (alive) {
        m_host.hideBusy();
        m_running = false;
    }
    co_return done;
}

// ---- Refresh ------------------------------------------------------------------------------------

QCoro::Task<> ProjectFilesFlow::afterProjectChangedAsync(QString statusText) {
    QPointer<ProjectFilesFlow> alive(this);
    // Comes first because it only marks pages to load when next shown and has nothing to wait for.
    Q_EMIT pagesNeedReload();
    if (!alive) co_return;
    {
        // Each FlowWork collects the tasks of the slots for one signal, and finish waits for them
        // before the next signal goes out, which keeps the reloads in order. The slots get a
        // pointer to this local, so a queued connection would receive it after the object is gone.
        // An exception from finish skips the later reloads and the status text and goes to the
        // caller.
        FlowWork work;
        Q_EMIT packagesRefreshRequested(&work);
        co_await work.finish();
    }
    if (!alive) co_return;
    {
        FlowWork work;
        Q_EMIT newSetListsReloadRequested(&work);
        co_await work.finish();
    }
    if (!alive) co_return;
    {
        FlowWork work;
        Q_EMIT builderReloadRequested(&work);
        co_await work.finish();
    }
    // Last: the refreshes write their own lines first.
    if (alive) m_host.setStatusText(statusText);
}

// A slot cannot be awaited by the one who emits the signal, so the work is detached here.
void ProjectFilesFlow::onBuilderSoundsTakenOut() {
    shell::detach(QStringLiteral("ProjectFiles.BuilderSoundsTakenOut"), builderSoundsTakenOutAsync());
}

QCoro::Task<> ProjectFilesFlow::builderSoundsTakenOutAsync() {
    QPointer<ProjectFilesFlow> alive(this);
    try {
        // Takes neither m_running nor the busy overlay: only the browse pages reload and no
        // project command is sent, so it may run beside one.
        FlowWork work;
        Q_EMIT newSetListsReloadRequested(&work);
        co_await work.finish();
    } catch (const std::exception& failure) {
        // The failure is shown here and goes no further, so it does not reach shell::detach.
        if (alive) m_host.setStatusText(projectFlowFailureText(failure));
    }
}

}  // namespace plexa::views
