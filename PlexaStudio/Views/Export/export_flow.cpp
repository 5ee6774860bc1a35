// export_flow: the export command, its name question, the request behind the progress window,
// the result and the stop dialogs, and the shared notice (see the header).
#include "Views/Export/export_flow.hpp"

#include "Engine/destination_choices.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/operation_progress.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/dialog.hpp"
#include "Shell/export_progress_window.hpp"
#include "Shell/loading_guide_window.hpp"
#include "Shell/sound_player.hpp"
#include "Shell/window_placement.hpp"
#include "Shell/window_text.hpp"
#include "Views/Export/export_words.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Common/customer_notices.hpp"
#include "files/names/name_rules.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>
#include <utility>

namespace plexa::views {

namespace {

// What a name there holds is what the engine's rule keeps when it writes the folder.
QString exportFlowNameHint() {
    return QStringLiteral("The exported folder and its files take this name, for example NAME.PCG and NAME.KSC: it is "
                          "what you look for on the keyboard's Load screen. A name there holds only %1: the next step "
                          "shows the folder name it is written under, and why.")
        .arg(QString::fromUtf8(quorvex::SAFE_SLUG_KEEPS.data(), static_cast<qsizetype>(quorvex::SAFE_SLUG_KEEPS.size())));
}
const char* const kExportFlowStoppedTitle = "Export stopped";
// Set on the result dialog when its "Next" was pressed.
const char* const kNextPressed = "plexa.nextPressed";

// A paragraph in a scroll area of at most that height: the body of the result and stop dialogs.
QScrollArea* exportFlowScrolledText(const QString& text, int maximumHeight) {
    QLabel* paragraph = PreExportChecks::paragraph(text);
    paragraph->setObjectName(QStringLiteral("plexa.dialogMessage"));
    paragraph->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("plexa.messageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(maximumHeight);
    scroll->setWidget(paragraph);
    return scroll;
}

// A dialog freed when the flow is done with it, unless its owner already took it down.
struct ExportFlowDialogHold {
    QPointer<QDialog> dialog;
    ~ExportFlowDialogHold() { delete dialog.data(); }
};

// Runs `ended` however the stage it guards is left.
struct ExportFlowStageEnd {
    std::function<void()> ended;
    ~ExportFlowStageEnd() { ended(); }
};

// Stops following the progress file however the request ends; stop() does it earlier.
struct ExportFlowWatchStop {
    std::unique_ptr<engine::OperationProgress>& watch;
    void stop() {
        if (watch) watch->dispose();
        watch.reset();
    }
    ~ExportFlowWatchStop() { stop(); }
};

// What the request left for the flow once the progress window has closed.
struct ExportFlowOutcome {
    engine::Json reply;
    std::exception_ptr failure;
    bool windowInFront = false;  // the main window, while the progress window still covered it
};

// The request and its continuation: however it ends, the progress file's last word reaches the
// window, and the window is told to finish, on its own thread.
QCoro::Task<> exportFlowRequest(engine::EngineClient& client, engine::Json params,
                                std::shared_ptr<ExportFlowOutcome> outcome, QPointer<QWidget> owner,
                                QPointer<shell::ExportProgressWindow> window, QPointer<engine::OperationProgress> watch) {
    try {
        outcome->reply = co_await client.callAsync(QStringLiteral("plexa.export"), std::move(params),
                                                   std::chrono::milliseconds(ExportFlow::kExportTimeout));
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    if (watch) watch->poll();
    // Asked now: once the progress window has closed, the desktop hands activation back to the
    // main window only a moment later.
    outcome->windowInFront = ExportFlow::windowInFront(owner);
    if (window) QMetaObject::invokeMethod(window.data(), &shell::ExportProgressWindow::finish, Qt::QueuedConnection);
}

}  // namespace

ExportFlow::ExportFlow(FlowHost& host, PreExportChecks& checks, ImportFlow& import,
                       std::function<BuildMode()> buildMode, std::function<QString()> targetName, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_checks(checks),
      m_import(import),
      m_buildMode(std::move(buildMode)),
      m_targetName(std::move(targetName)) {}

// --- Words -------------------------------------------------------------------------------------

QString ExportFlow::folderPickerTitle(bool adding, const QString& setName) {
    if (!adding) return QStringLiteral("Where should your new set's folder be written?");
    return QStringLiteral("Where should your set ") + (setName.isEmpty() ? QString() : setName + QLatin1Char(' ')) +
           QStringLiteral("with the added sounds be written?");
}

QString ExportFlow::exportingStatus() {
    return QString::fromUtf8("Exporting — merging PCG, rewriting Set List, generating KSC, copying samples…");
}

QString ExportFlow::stoppedStatus() {
    return QString::fromUtf8("Export stopped — the set was not written.");
}

QString ExportFlow::engineStoppedText() {
    return QStringLiteral("Plexa Studio's engine, the part that writes the package, stopped during the export. Nothing "
                          "you saved is lost. Start the engine again (\u201cStart the engine again\u201d at the top of "
                          "the window): it then says whether the package was finished, and where it is.");
}

QString ExportFlow::stoppedStatusFor(const engine::EngineError& refusal) {
    if (refusal.type == QLatin1String("EngineDown") && refusal.message == engine::EngineClient::kStoppedWords)
        return QStringLiteral("Export stopped: the engine stopped during it. Start it again to learn whether the package "
                              "was finished.");
    QString first = refusal.message.trimmed().section(QStringLiteral("\n\n"), 0, 0).simplified();
    if (first.isEmpty()) return stoppedStatus();
    return stoppedStatus() + QLatin1Char(' ') + first;
}

QString ExportFlow::stoppedExportStatus(const engine::EngineSession::StoppedExport& stopped) {
    const QString head = QStringLiteral("Plexa Studio stopped during the export of \u201c%1\u201d").arg(stopped.packageName);
    if (stopped.packageFolder.isEmpty())
        return head + QStringLiteral(", before its package was written: nothing was exported. Export it again.");
    if (stopped.written)
        return head + QStringLiteral(". Its package was finished and is whole in ") + stopped.packageFolder +
               QStringLiteral(".");
    return head + QStringLiteral(", before the new package was written: the earlier one is whole in ") +
           stopped.packageFolder + QStringLiteral(".");
}

std::optional<QString> ExportFlow::untoldExportStatus(const engine::EngineSession& session) {
    QStringList said;
    if (session.stoppedExport) said << stoppedExportStatus(*session.stoppedExport);
    for (const engine::EngineSession::ExportRecordNotice& notice : session.exportRecordNotices)
        if (!notice.words.isEmpty()) said << notice.words;
    if (said.isEmpty()) return std::nullopt;
    return said.join(QLatin1Char(' '));
}

QString ExportFlow::untoldExportTitle(const engine::EngineSession& session) {
    if (!session.stoppedExport && !session.exportRecordNotices.empty())
        return QStringLiteral("Your last export may have been cut short");
    return QStringLiteral("Your last export was stopped");
}

QCoro::Task<> ExportFlow::toldAsync(engine::EngineSession* session, bool noticesRead) {
    if (!session) co_return;
    session->exportToldUnheard = true;
    // Only the notice dialog's own tell names the kept records whose words were just read.
    if (noticesRead)
        for (const engine::EngineSession::ExportRecordNotice& notice : session->exportRecordNotices)
            session->toldKeptAs.push_back(notice.keptAs);
    co_await tellEngineToldAsync(session);
}

namespace {

// The notices of `session` the user read (`read`, by their keptAs) taken away: the engine heard, or
// says them no more.
void forgetReadNotices(engine::EngineSession* session, const std::vector<QString>& read) {
    std::erase_if(session->exportRecordNotices, [&read](const engine::EngineSession::ExportRecordNotice& notice) {
        return std::find(read.begin(), read.end(), notice.keptAs) != read.end();
    });
}

}  // namespace

QCoro::Task<> ExportFlow::tellEngineToldAsync(engine::EngineSession* session) {
    if (!session->isRunning()) co_return;
    // One word for the export and every notice read (the engine takes away those alone, in one write).
    // Those read while it is on its way are told by a word of their own.
    const std::vector<QString> told = session->toldKeptAs;
    engine::Json params = engine::Json::object();
    if (!told.empty()) {
        engine::Json names = engine::Json::array();
        for (const QString& keptAs : told) names.push_back(keptAs.toStdString());
        params["damagedKeptAs"] = std::move(names);
    }
    ++session->exportToldOnTheirWay;
    try {
        co_await session->client().callAsync(QStringLiteral("plexa.export_told"), params);
        --session->exportToldOnTheirWay;
        forgetReadNotices(session, told);
        std::erase_if(session->toldKeptAs,
                      [&told](const QString& keptAs) { return std::find(told.begin(), told.end(), keptAs) != told.end(); });
        // Heard only once no other word is on its way (it may yet be lost) and nothing waits to be told.
        if (session->exportToldOnTheirWay == 0 && session->toldKeptAs.empty()) session->exportToldUnheard = false;
    } catch (const std::exception&) {
        // Told again once the engine runs again.
        --session->exportToldOnTheirWay;
    }
}

QCoro::Task<> ExportFlow::toldAgainAsync(engine::EngineSession* session) {
    if (!session || !session->exportToldUnheard) co_return;
    session->stoppedExport.reset();
    // Only the words the user read: those of a record kept aside since are said still.
    forgetReadNotices(session, session->toldKeptAs);
    co_await tellEngineToldAsync(session);
}

QString ExportFlow::exportedStatus(const engine::Json& reply) {
    return QStringLiteral("Exported to ") + engine::reply::text(reply, "outputPath") +
           QStringLiteral(" (validation: ") + CustomerNotices::checkStatusWords(engine::reply::text(reply, "validationStatus")) +
           QStringLiteral(").");
}

engine::Json ExportFlow::exportParams(const QString& outputRoot, const QString& packageName, bool switchOffMuteLayers,
                                      const QStringList& agreedToLose) {
    engine::Json params = engine::JsonArgs::of("outputRoot", outputRoot, "packageName", packageName,
                                               "switchOffMuteLayers", switchOffMuteLayers);
    if (!agreedToLose.isEmpty()) {
        engine::Json names = engine::Json::array();
        for (const QString& name : agreedToLose) names.push_back(name.toStdString());
        params["agreedToLose"] = std::move(names);
    }
    return params;
}

// --- The command -------------------------------------------------------------------------------

void ExportFlow::onExport() {
    shell::detach(QStringLiteral("MainWindow.OnExport"), exportCommandAsync());
}

QCoro::Task<> ExportFlow::exportCommandAsync() {
    QPointer<ExportFlow> alive(this);
    std::exception_ptr failure;
    try {
        co_await exportAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || !failure) co_return;
    shell::CrashReporter::logCrash(QStringLiteral("OnExport"), failure);
    m_host.setStatusText(QStringLiteral("Export failed: ") + shell::CrashReporter::message(failure));
}

QCoro::Task<> ExportFlow::exportAsync() {
    // The running flag covers the checks and questions too, so a second command never starts a
    // second run while the first is still asking.
    if (!m_host.session() || m_running || m_writing) co_return;
    QPointer<ExportFlow> alive(this);
    m_running = true;
    ExportFlowStageEnd runEnd{[alive] {
        if (alive) alive->m_running = false;
    }};
    const BuildMode mode = m_buildMode ? m_buildMode() : BuildMode{};

    const std::optional<PreExportChecks::MuteLayersAnswer> layers = co_await runChecksAsync(mode.adding);
    if (!alive || !layers) co_return;
    const std::optional<QString> name = co_await askExportNameAsync();
    if (!alive || !name) co_return;
    // The picker opens in the folder the user chose for the last export, in this run or an earlier
    // one (never one the export itself made or fell back to), not where a set was last imported
    // from; the first export, or one whose folder is gone, opens in the home folder: beside an
    // imported set it would invite writing into the folder of an original.
    co_await openPickerWhereTheDriveIsAsync(*name);
    if (!alive) co_return;
    const std::optional<QString> folder = co_await shell::DialogService::pickFolderOf(
        shell::FolderKind::Packages, m_host.dialogOwner(), folderPickerTitle(mode.adding, mode.setName));
    if (!alive || !folder || folder->trimmed().isEmpty()) co_return;
    const std::optional<ExportTarget> target =
        co_await askExportFolderAsync(*folder, *name, folderPickerTitle(mode.adding, mode.setName));
    if (!alive || !target) co_return;
    co_await writePackageAsync(*target, layers->switchOff);
    if (alive) Q_EMIT exportEnded();
}

QCoro::Task<> ExportFlow::openPickerWhereTheDriveIsAsync(QString packageName) {
    const QString remembered = shell::LastFolder::load(shell::FolderKind::Packages);
    if (remembered.isEmpty() || remembered != shell::LastFolder::removableFolder(shell::FolderKind::Packages)) co_return;
    engine::EngineSession* session = m_host.session();
    if (!session) co_return;
    QPointer<ExportFlow> alive(this);
    bool onTheComputer = false;
    try {
        const engine::Json reply = co_await session->client().callAsync(
            QStringLiteral("plexa.export_folder"),
            engine::JsonArgs::of("outputRoot", remembered, "packageName", packageName, "driveOnly", true));
        onTheComputer = engine::reply::isTrue(reply, "opened") && !engine::reply::isTrue(reply, "removable");
    } catch (const std::exception&) {
        co_return;  // the folder question says what is wrong with it
    }
    if (!alive || !onTheComputer) co_return;
    // The drive is gone and its mount folder left behind: the picker opens beside it, where the
    // drive would show were it plugged in.
    const QString beside = QFileInfo(remembered).absolutePath();
    if (!beside.isEmpty() && beside != remembered) shell::LastFolder::startIn(shell::FolderKind::Packages, beside);
}

QCoro::Task<std::optional<PreExportChecks::MuteLayersAnswer>> ExportFlow::runChecksAsync(bool adding) {
    QPointer<ExportFlow> alive(this);
    const std::optional<PreExportChecks::MuteLayersAnswer> stop;
    const bool noNautilus = co_await m_checks.confirmNoNautilusForDuderuAsync();
    if (!alive || !noNautilus) co_return stop;
    const bool noSurvey = co_await m_checks.confirmNoUsersampleSurveyForNautilusAsync();
    if (!alive || !noSurvey) co_return stop;
    const bool limitations = co_await m_checks.confirmKnownLimitationsAsync();
    if (!alive || !limitations) co_return stop;
    // Adding to the user's own set changes nothing but the added sounds: no layer is switched off.
    PreExportChecks::MuteLayersAnswer layers{true, false};
    if (!adding) {
        layers = co_await m_checks.askAboutMuteLayersAsync();
        if (!alive || !layers.proceed) co_return stop;
    }
    const bool timbres = co_await m_checks.askAboutMuteTimbresAsync();
    if (!alive || !timbres) co_return stop;
    if (adding) {
        const bool room = co_await m_checks.askAboutRoomAsync();
        if (!alive || !room) co_return stop;
    }
    co_return layers;
}

// --- The name -----------------------------------------------------------------------------------

ExportFlow::NamePanel ExportFlow::exportNamePanel(const QString& proposedName) {
    auto* panel = new QWidget;
    QVBoxLayout* stack = ExportFolderQuestion::questionStack(panel, QStringLiteral("plexa.exportNamePanel"));
    QLineEdit* box = ExportFolderQuestion::addNameField(stack, proposedName);
    box->setMinimumWidth(420);
    stack->addWidget(shell::wrappingText(exportFlowNameHint(), QStringLiteral("plexa.exportNameHint"),
                                       0, 400, 0.75));
    // A name typed or pasted past the box's length is said to be cut where it is cut, not
    // stopped without a word; the line goes again once the name is shorter.
    QLabel* cutNote = shell::wrappingText(QString(), QStringLiteral("plexa.exportNameCut"), 0, 400, 0.75);
    cutNote->setVisible(false);
    stack->addWidget(cutNote);
    QObject::connect(box, &QLineEdit::inputRejected, cutNote, [box, cutNote] {
        cutNote->setText(QStringLiteral("An export name has at most %1 characters: it stops at \u201c%2\u201d.")
                             .arg(box->maxLength())
                             .arg(box->text()));
        cutNote->setVisible(true);
    });
    QObject::connect(box, &QLineEdit::textChanged, cutNote, [box, cutNote] {
        if (box->text().size() < box->maxLength()) cutNote->setVisible(false);
    });
    // A proposed name the box cannot hold whole is said to be shortened, not cut without a word.
    if (proposedName.size() > box->maxLength())
        stack->addWidget(shell::wrappingText(QStringLiteral("An export name has at most %1 characters: \u201c%2\u201d was "
                                                          "shortened to \u201c%3\u201d.")
                                               .arg(box->maxLength())
                                               .arg(proposedName, box->text()),
                                           QStringLiteral("plexa.exportNameShortened"), 0, 400, 0.75));
    return {panel, box};
}

QDialog* ExportFlow::exportNameDialog(QWidget* owner, const QString& proposedName, std::shared_ptr<QString> typed,
                                      std::shared_ptr<bool> cut) {
    const NamePanel name = exportNamePanel(proposedName);
    QLineEdit* box = name.nameBox;
    if (cut) {
        *cut = proposedName.size() > box->maxLength();
        QObject::connect(box, &QLineEdit::inputRejected, box, [cut] { *cut = true; });
        QObject::connect(box, &QLineEdit::textChanged, box, [box, cut] {
            if (box->text().size() < box->maxLength()) *cut = false;
        });
    }
    // Ready to type over when the dialog opens.
    box->selectAll();
    box->setFocus();
    const auto hook = [box, typed](QPushButton* choose) {
        const auto follow = [box, typed, choose] {
            *typed = box->text();
            choose->setEnabled(!typed->trimmed().isEmpty());
        };
        follow();
        QObject::connect(box, &QLineEdit::textChanged, choose, follow);
    };
    return shell::Dialog::create(owner, QStringLiteral("Name this export"), name.panel,
                               QString::fromUtf8("Choose folder…"), std::nullopt, QStringLiteral("Cancel"), 1, hook,
                               nullptr, 460);
}

QCoro::Task<std::optional<QString>> ExportFlow::askExportNameAsync() {
    const BuildMode mode = m_buildMode ? m_buildMode() : BuildMode{};
    // Added to the user's own set, the package is that set: it is named after it, not after the
    // Set List open in the builder.
    const QString own = mode.setOwnName.isEmpty() ? mode.setName : mode.setOwnName;
    const QString current = mode.adding && !own.isEmpty() ? own : m_targetName ? m_targetName() : QString();
    // A name typed is proposed again for the same project; the last export of an earlier run may be
    // of another project, so a project's first export proposes the project's own name.
    const QString proposed =
        !m_lastExportName.isEmpty() && m_lastExportTargetName == current ? m_lastExportName : current;
    // The box dies with the dialog: its text is kept outside it.
    auto typed = std::make_shared<QString>();
    auto cut = std::make_shared<bool>(false);
    QPointer<ExportFlow> alive(this);
    int answer = shell::Dialog::Secondary;
    {
        ExportFlowDialogHold question{exportNameDialog(m_host.dialogOwner(), proposed, typed, cut)};
        answer = co_await shell::DialogService::instance().run(*question.dialog);
    }
    if (!alive || answer != shell::Dialog::Primary) co_return std::nullopt;
    // Sent as typed: what it becomes on the drive is the engine's answer, shown before anything is written.
    const QString name = typed->trimmed().isEmpty() ? QString() : *typed;
    m_nameCut = *cut && !name.isEmpty();
    m_lastExportName = name;
    m_lastExportTargetName = current;
    co_return name.isEmpty() ? current : name;
}

// --- The folder ---------------------------------------------------------------------------------

QString ExportFlow::exportFolderTitle() {
    return QStringLiteral("Ready to export");
}

QDialog* ExportFlow::exportFolderDialog(QWidget* owner, ExportFolderQuestion& question) {
    QPointer<ExportFolderQuestion> follows(&question);
    return shell::Dialog::create(owner, exportFolderTitle(), question.panel(), QStringLiteral("Export"), std::nullopt,
                                 QStringLiteral("Cancel"), 1,
                                 [follows](QPushButton* exportButton) {
                                     if (follows) follows->hookExport(exportButton);
                                 },
                                 [follows] { return follows && follows->mayExport(); }, 460);
}

QCoro::Task<std::optional<ExportFlow::ExportTarget>> ExportFlow::askExportFolderAsync(QString outputRoot,
                                                                                      QString packageName,
                                                                                      QString pickerTitle) {
    engine::EngineSession* session = m_host.session();
    if (!session) co_return std::nullopt;
    QPointer<ExportFlow> alive(this);
    auto* question = new ExportFolderQuestion(session->client(), outputRoot, packageName, pickerTitle);
    QPointer<ExportFolderQuestion> held(question);
    // What the checks found of another folder or drive is of another moment.
    connect(question, &ExportFolderQuestion::folderChanged, this, &ExportFlow::outputFolderSeen);
    ExportFlowDialogHold ask{exportFolderDialog(m_host.dialogOwner(), *question)};
    // Opened with its first answer: the folder it will write is there before Export can be pressed.
    co_await question->askNowAsync();
    if (!alive || !ask.dialog || !held) co_return std::nullopt;
    Q_EMIT outputFolderSeen();
    const int answer = co_await shell::DialogService::instance().run(*ask.dialog);
    if (!alive || !held || answer != shell::Dialog::Primary || !held->mayExport()) co_return std::nullopt;
    // Told the drive is gone, the user exports onto the computer: that folder is the computer's now.
    if (held->driveGone()) shell::LastFolder::forgetRemovable(shell::FolderKind::Packages);
    ExportTarget target{held->outputRoot(), held->packageName(), {}};
    // What the keyboard saved over the earlier package is lost only on the user's word, naming it.
    if (const ExportFolderQuestion::Answer said = held->answer(); said.replaces && !said.savedOver.isEmpty()) {
        const bool lose = co_await shell::Dialog::confirmAsync(
            m_host.dialogOwner(), QStringLiteral("Replace what your keyboard saved?"),
            ExportFolderQuestion::savedOverQuestion(said.folderName, said.savedOver), QStringLiteral("Replace"),
            QStringLiteral("Cancel"), false);
        if (!alive || !lose) co_return std::nullopt;
        target.agreedToLose = said.savedOver;
    }
    // A name changed here is the name confirmed.
    if (target.packageName != packageName) {
        m_nameCut = false;
        m_lastExportName = target.packageName;
    }
    co_return target;
}

// --- Writing the package ----------------------------------------------------------------------

QCoro::Task<> ExportFlow::writePackageAsync(ExportTarget target, bool switchOffMuteLayers) {
    const QString outputRoot = target.outputRoot;
    const QString packageName = target.packageName;
    QPointer<ExportFlow> alive(this);
    m_writing = true;
    ExportFlowStageEnd writingEnd{[alive] {
        if (alive) alive->m_writing = false;
    }};
    engine::Json reply;
    std::optional<engine::EngineError> refusal;
    std::exception_ptr failure;
    try {
        m_host.setStatusText(exportingStatus());
        reply = co_await exportBehindProgressAsync(
            exportParams(outputRoot, packageName, switchOffMuteLayers, target.agreedToLose));
    } catch (const engine::EngineException& error) {
        refusal = error.error();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        shell::CrashReporter::logCrash(QStringLiteral("ExportAsync"), failure);
        m_host.setStatusText(QStringLiteral("Export failed: ") + shell::CrashReporter::message(failure));
        co_await toldAsync(m_host.session());
        co_return;
    }
    if (refusal) {
        co_await showExportStoppedAsync(*refusal);
        // An engine that stopped during the export says at its next start how it ended.
        const bool engineStopped = refusal->type == QLatin1String("EngineDown");
        if (alive && !engineStopped) co_await toldAsync(m_host.session());
        co_return;
    }
    // The package is written: what fails from here on is told as a failed export, not a stop. The
    // status line says so at once, not only once the result and the guide are closed.
    m_host.setStatusText(exportedStatus(reply));
    notifyExportFinished(m_inFrontWhenWritten);
    co_await showExportResultAsync(std::move(reply));
    // Told once the result has been read: an app stopped while it is up says it at the next start.
    if (alive) co_await toldAsync(m_host.session());
}

QCoro::Task<engine::Json> ExportFlow::exportBehindProgressAsync(engine::Json params) {
    engine::EngineSession* session = m_host.session();
    if (!session) throw engine::EngineException({QStringLiteral("EngineDown"), QStringLiteral("The engine stopped.")});
    QWidget* owner = m_host.dialogOwner();
    ExportFlowDialogHold progress{new shell::ExportProgressWindow(owner)};
    QPointer<shell::ExportProgressWindow> window(static_cast<shell::ExportProgressWindow*>(progress.dialog.data()));
    std::unique_ptr<engine::OperationProgress> watch = engine::OperationProgress::watch(
        engine::OperationProgress::progressFilePath(QString::fromLatin1(engine::OperationProgress::kExportFile)),
        [window](const engine::OperationProgress::Snapshot& snapshot) {
            if (window) window->report(snapshot);
        });
    ExportFlowWatchStop watchStop{watch};

    auto outcome = std::make_shared<ExportFlowOutcome>();
    QCoro::Task<> request =
        exportFlowRequest(session->client(), std::move(params), outcome, QPointer<QWidget>(owner), window,
                          QPointer<engine::OperationProgress>(watch.get()));
    // The window is modal over the main window until the request ends; the app keeps running.
    if (window && !window->isFinished()) {
        shell::WindowPlacement::fitToScreen(*window, owner);
        window->open();
        co_await qCoro(window.data(), &QDialog::finished);
    }
    co_await std::move(request);
    watchStop.stop();
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    m_inFrontWhenWritten = outcome->windowInFront;
    co_return std::move(outcome->reply);
}

QCoro::Task<> ExportFlow::showExportStoppedAsync(engine::EngineError refusal) {
    QWidget* owner = m_host.dialogOwner();
    QPointer<ExportFlow> alive(this);
    const bool engineStopped = refusal.type == QLatin1String("EngineDown") &&
                               refusal.message == engine::EngineClient::kStoppedWords;
    const QString message = engineStopped ? engineStoppedText() : refusal.message;
    // Said under the dialog too: the line no longer says the export is under way.
    m_host.setStatusText(stoppedStatusFor(refusal));
    QWidget* content = exportFlowScrolledText(message, 360);
    if (engine::ImportSetWords::needsASet(refusal)) {
        const bool import = co_await shell::Dialog::showAsync(owner, QString::fromUtf8(kExportFlowStoppedTitle), content,
                                                            QString::fromUtf8("Import a set…"), QStringLiteral("Close"),
                                                            false, nullptr, nullptr, 460);
        if (!alive) co_return;
        if (import) shell::detach(QStringLiteral("OnImportDonor"), m_import.importAsync());
        co_return;
    }
    ExportFlowDialogHold stopped{shell::Dialog::create(owner, QString::fromUtf8(kExportFlowStoppedTitle), content,
                                                     std::nullopt, std::nullopt, QStringLiteral("Close"), 0)};
    co_await shell::DialogService::instance().run(*stopped.dialog);
}

// --- The result --------------------------------------------------------------------------------

bool ExportFlow::windowInFront(const QWidget* window) {
    if (!window) return false;
    // A modal child's focus does not make the desktop call its owner active: walk up from the
    // active window instead.
    const QWidget* main = window->window();
    for (const QWidget* active = QApplication::activeWindow(); active;
         active = active->parentWidget() ? active->parentWidget()->window() : nullptr)
        if (active == main) return true;
    return false;
}

void ExportFlow::exportFinishedNotification() {
    notifyExportFinished(windowInFront(m_host.dialogOwner()));
}

void ExportFlow::notifyExportFinished(bool windowInFront) {
    if (windowInFront) return;
    // A courtesy: without a player program there is simply no sound.
    shell::SoundPlayer::instance().play(QString::fromLatin1(shell::SoundPlayer::kCompletionSound));
    if (QWidget* owner = m_host.dialogOwner()) QApplication::alert(owner->window());
}

QDialog* ExportFlow::exportResultDialog(QWidget* owner, const ExportWords::ResultText& text) {
    QDialog* dialog = shell::Dialog::create(owner, text.title, exportFlowScrolledText(text.body, 460),
                                          QStringLiteral("Show in file manager"), std::nullopt,
                                          text.guide ? QStringLiteral("Next") : QStringLiteral("Close"), 0, nullptr,
                                          nullptr, 460);
    // "Next" and the close box end the dialog alike: only the button asks for what comes next.
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Next"))
            QObject::connect(button, &QPushButton::clicked, dialog, [dialog] { dialog->setProperty(kNextPressed, true); });
    return dialog;
}

QString ExportFlow::nameCutLine(const QString& packageName) {
    return QStringLiteral("Its name was cut to fit: an export name has at most 24 characters, so the package is "
                          "\u201c%1\u201d.")
        .arg(packageName);
}

QCoro::Task<> ExportFlow::showExportResultAsync(engine::Json reply) {
    ExportWords::ResultText text = ExportWords::exportResultText(reply);
    const QString outputPath = engine::reply::text(reply, "outputPath");
    if (std::exchange(m_nameCut, false))
        text.body = nameCutLine(m_lastExportName) + QStringLiteral("\n\n") + text.body;
    QWidget* owner = m_host.dialogOwner();
    QPointer<ExportFlow> alive(this);
    int answer = shell::Dialog::Secondary;
    bool next = false;
    {
        ExportFlowDialogHold result{exportResultDialog(owner, text)};
        answer = co_await shell::DialogService::instance().run(*result.dialog);
        next = result.dialog && result.dialog->property(kNextPressed).toBool();
    }
    if (!alive) co_return;
    // At once, so a file manager that does not open is said while the user waits for it; closing
    // the dialog any other way is not asking for it.
    if (answer == shell::Dialog::Primary) shell::DesktopShell::revealFolder(outputPath, m_host.dialogOwner());
    // The guide follows "Next" (or the file manager), not the close box.
    if (text.guide && (next || answer == shell::Dialog::Primary)) {
        ExportFlowDialogHold guide{new shell::LoadingGuideWindow(*text.guide, outputPath, owner)};
        co_await shell::DialogService::instance().run(*guide.dialog);
        if (!alive) co_return;
    }
    // Said again only when something else took the line while the result was up.
    if (const QString exported = exportedStatus(reply); m_host.statusText() != exported) m_host.setStatusText(exported);
}

// --- The notice -------------------------------------------------------------------------------

}  // namespace plexa::views
