// import_flow: the import command, its progress display and the which-keyboard question (see the
// header).
#include "Views/Import/import_flow.hpp"

#include "Engine/destination_choices.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/shell_messages.hpp"

#include <QDir>
#include <QPointer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace plexa::views {

namespace {

// Runs an import from the first question to the closing notes. importAsync has the user pick a
// .PCG file or folder and passes a local path to importPathAsync, which sends the request while a
// watcher feeds progress snapshots to showProgress. After a usable reply come the keyboard
// question, the refresh of the imported sets, the status line and the notes, in that order.
// m_importing keeps a second import out until the flow ends, and m_overlayShown lets snapshots
// through only while the request's overlay is up. A QPointer guards the flow across awaits, since
// dialogs and requests let it be destroyed meanwhile.
const char* const kPlaceNotLocal =
    "Plexa Studio could not use that place: it is not a folder on this computer. Choose the folder that holds the "
    "set's .PCG file.";
const char* const kNotImportedTitle = "This set was not imported";
// Kept apart from the refusal texts because by this point the engine has accepted the set; telling
// the user it was not imported would invite a second import.
const char* const kShownFailure =
    "The set was imported, but the Sets page could not be refreshed. Close Plexa Studio and open it again to see it.";

// The label has no parent until a layout takes it. Its text format is left to the caller, which
// matters when the text comes from a reply and could be mistaken for markup.
QLabel* importWrappingText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setMaximumWidth(460);
    return label;
}

}  // namespace

namespace import_flow_detail {

// Stops following the progress file however the flow ends.
struct ImportWatchEnd {
    // A reference to the caller's pointer, so this guard must be declared after the pointer and is
    // then destroyed before it.
    std::unique_ptr<engine::OperationProgress>& watch;
    std::function<void()> ended;
    ~ImportWatchEnd() {
        if (watch) watch->dispose();
        watch.reset();
        ended();
    }
};

}  // namespace import_flow_detail

ImportFlow::ImportFlow(FlowHost& host, ImportedSetsFlow& sets, QObject* parent)
    : QObject(parent), m_host(host), m_sets(sets) {}

// An engine that has not named a phase yet still gets a title, so the overlay is never left
// without one.
QString ImportFlow::progressTitle(const engine::OperationProgress::Snapshot& snapshot) {
    return snapshot.phase.isEmpty() ? QString::fromUtf8("Importing…") : snapshot.phase;
}

// The trim matters when the detail is empty: 40 with "Reading" gives "40%  Reading", while 40 with
// nothing gives "40%" without the two trailing spaces.
QString ImportFlow::progressDetail(const engine::OperationProgress::Snapshot& snapshot) {
    return (QString::number(snapshot.percent) + QStringLiteral("%  ") + snapshot.detail).trimmed();
}

// "/music/SET/" becomes "SET" and "SET.PCG" stays as it is. The loop stops at one character, so
// "/" is returned whole instead of turning into an empty name.
QString ImportFlow::lastPart(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

// A reply without a packages array counts as one set, which leads summary to its single-set
// wording.
int ImportFlow::packageCount(const engine::Json& reply) {
    const engine::Json* packages = engine::reply::member(reply, "packages");
    return packages && packages->is_array() ? static_cast<int>(packages->size()) : 1;
}

// Falls back to the imported count when the reply gives no number, so that summary does not report
// sets as left out.
int ImportFlow::folderSetCount(const engine::Json& reply) {
    const engine::Json* folderSets = engine::reply::member(reply, "folderSets");
    return folderSets && folderSets->is_number() ? folderSets->get<int>() : packageCount(reply);
}

// Entries that are not strings are skipped, as are empty ones. A missing or malformed list gives
// no notes, and importPathAsync then opens no notes dialog.
QStringList ImportFlow::notes(const engine::Json& reply) {
    QStringList kept;
    const engine::Json* list = engine::reply::member(reply, "notes");
    if (!list || !list->is_array()) return kept;
    for (const engine::Json& note : *list)
        if (note.is_string() && !note.get<std::string>().empty()) kept.append(QString::fromStdString(note.get<std::string>()));
    return kept;
}

// The wording depends on two counts. With 3 sets in the folder and 3 imported it says each became
// its own set; with 3 and 2 it says "Imported 2 of the 3 sets" and points to the note. Otherwise
// it names the one set with its file counts.
QString ImportFlow::summary(const engine::Json& reply, const QString& chosenPath) {
    const int packages = packageCount(reply);
    const int folderSets = folderSetCount(reply);
    const QString folder = lastPart(chosenPath);
    if (folderSets > 1 && packages == folderSets)
        return QStringLiteral("Imported ") + QString::number(packages) + QString::fromUtf8(" sets from ‘") + folder +
               QString::fromUtf8("’, each as its own set.");
    if (folderSets > 1)
        return QStringLiteral("Imported ") + QString::number(packages) + QStringLiteral(" of the ") +
               QString::number(folderSets) + QString::fromUtf8(" sets in ‘") + folder +
               QString::fromUtf8("’; the note says why the others were not.");
    const engine::Json* counts = engine::reply::member(reply, "counts");
    // Stands in when the reply has no counts. It must be a named local because c is a reference
    // that is read until the return.
    const engine::Json none = engine::Json::object();
    const engine::Json& c = counts ? *counts : none;
    // The reply names the set as the Sets page does: a second save of one set told apart.
    return QStringLiteral("Imported '") + engine::reply::text(reply, "name") + QString::fromUtf8("' — PCG ") +
           engine::reply::text(c, "pcg") + QStringLiteral(", KSC ") + engine::reply::text(c, "ksc") +
           QStringLiteral(", KMP ") + engine::reply::text(c, "kmp") + QStringLiteral(", KSF ") +
           engine::reply::text(c, "ksf") + QStringLiteral(". Recorded in audit log.");
}

void ImportFlow::showProgress(const engine::OperationProgress::Snapshot& snapshot) {
    // A snapshot read after the engine answered must not bring the overlay back.
    if (!m_overlayShown) return;
    m_host.showBusy(progressTitle(snapshot), progressDetail(snapshot));
    Q_EMIT busyProgress(snapshot.percent);
}

// The guards are checked here and again after the pickers, because the event loop runs while a
// dialog is open and the engine session or the busy state can change by then.
QCoro::Task<> ImportFlow::importAsync() {
    if (!m_host.session() || m_host.isBusy() || m_importing) co_return;
    QWidget* owner = m_host.dialogOwner();
    std::unique_ptr<QDialog> ask(shell::Dialog::create(
        owner, QStringLiteral("Import a set"), shell::Dialog::messageBody(QStringLiteral("Choose your set's .PCG file or its folder.")),
        QString::fromUtf8("Choose a .PCG file…"), QString::fromUtf8("Choose a folder…"), QStringLiteral("Cancel"), 1));
    QPointer<ImportFlow> alive(this);
    const int answer = co_await shell::DialogService::instance().run(*ask);
    ask.reset();
    if (!alive) co_return;
    std::optional<QString> path;
    if (answer == shell::Dialog::Primary) {
        // Qt reads the patterns from the parentheses, separated by spaces. The earlier "(.PCG)" is
        // only part of the visible name, as the last pair of parentheses holds the patterns.
        const QString filter =
            QStringLiteral("KORG set (.PCG) (") + engine::ImportSetWords::pcgPatterns().join(QLatin1Char(' ')) + ")";
        path = co_await shell::DialogService::pickOpenFileOf(shell::FolderKind::Sets, owner,
                                                             QStringLiteral("Choose your set's .PCG file"), filter);
    } else if (answer == shell::Dialog::Third) {
        path = co_await shell::DialogService::pickFolderOf(shell::FolderKind::Sets, owner,
                                                           QStringLiteral("Choose the folder holding the set"));
    } else {
        co_return;
    }
    if (!path || path->isEmpty() || !alive) co_return;
    if (!isLocalPick(*path)) {
        // A place the picker knows only by address (a network share not mounted here, say).
        const QString sentence = QString::fromUtf8(kPlaceNotLocal);
        co_await shell::Dialog::informAsync(owner, QString::fromUtf8(kNotImportedTitle), sentence, QStringLiteral("OK"));
        m_host.setStatusText(shell::ShellMessages::importFailedStatus(sentence));
        co_return;
    }
    if (!m_host.session() || m_host.isBusy() || m_importing) co_return;
    co_await importPathAsync(*path);
}

// Relies on importAsync having just checked the session and m_importing; it does not check them
// itself. The path is taken by value so that it lives in the coroutine across every await.
QCoro::Task<> ImportFlow::importPathAsync(QString path) {
    engine::EngineSession* session = m_host.session();
    QWidget* owner = m_host.dialogOwner();
    QPointer<ImportFlow> alive(this);
    // Set before the first await, so another import command is turned away from here until the
    // guard below clears it.
    m_importing = true;
    std::unique_ptr<engine::OperationProgress> watch = engine::OperationProgress::watch(
        engine::OperationProgress::progressFilePath(QString::fromLatin1(engine::OperationProgress::kImportFile)),
        [alive](const engine::OperationProgress::Snapshot& snapshot) {
            if (alive) alive->showProgress(snapshot);
        });
    // Clears m_importing on each way out, including early returns and exceptions. It therefore
    // stays true through the keyboard question, the refresh and the notes dialog, not just through
    // the request.
    import_flow_detail::ImportWatchEnd end{watch, [alive] {
                                               if (alive) alive->m_importing = false;
                                           }};

    m_host.showBusy(QString::fromUtf8("Loading the set…"), lastPart(path));
    m_overlayShown = true;
    Q_EMIT busyProgress(0);
    engine::Json reply;
    // C++ does not allow co_await inside a catch handler, so the handlers only store the refusal
    // text and the dialog is shown further down. The exception pointers later in this method serve
    // the same need.
    std::optional<QString> refusal;
    try {
        engine::Json params = engine::Json::object();
        params["path"] = path;
        reply = co_await session->client().callAsync(QStringLiteral("donor.import"), params,
                                                     std::chrono::milliseconds(kImportTimeout));
    } catch (const engine::EngineException& error) {
        refusal = shell::ShellMessages::importRefusal(error.error().type, error.error().message);
    } catch (const std::exception& error) {
        refusal = shell::ShellMessages::importRefusal(std::nullopt, QString::fromUtf8(error.what()));
    }
    if (!alive) co_return;
    // The engine's last word on its progress, while the overlay still shows.
    if (watch) watch->poll();
    // Cleared before the overlay is hidden, so that showProgress ignores whatever snapshot comes
    // later.
    m_overlayShown = false;
    m_host.hideBusy();

    // A null reply or an empty object carries no sign of an imported set, so it is treated as a
    // refusal without an engine message.
    if (!refusal && (reply.is_null() || (reply.is_object() && reply.empty())))
        refusal = shell::ShellMessages::importRefusal(std::nullopt, QString());
    if (refusal) {
        m_host.setStatusText(shell::ShellMessages::importFailedStatus(*refusal));
        co_await shell::Dialog::informAsync(owner, QString::fromUtf8(kNotImportedTitle), *refusal, QStringLiteral("OK"));
        co_return;
    }

    // Asked before the sets are refreshed, because work attached to keyboardChosen has to finish
    // before the new listing is read.
    if (const std::optional<shell::KeyboardQuestion> question = shell::KeyboardQuestion::from(&reply)) {
        std::exception_ptr failure;
        try {
            co_await askKeyboardAsync(*question);
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure around the question is only logged. The set is already imported, so the
        // refresh and the status line must still follow.
        if (failure) shell::CrashReporter::logCrash(QStringLiteral("KeyboardQuestion"), failure);
        if (!alive) co_return;
    }

    QStringList shownNotes;
    bool severalSets = false;
    std::exception_ptr shownFailure;
    try {
        // Read before the refresh, so the notes can still be shown when the refresh throws.
        shownNotes = notes(reply);
        severalSets = folderSetCount(reply) > 1;
        const QString line = summary(reply, path);
        co_await m_sets.afterLibrariesChangedAsync();
        if (!alive) co_return;
        // Written after the refresh because showPackages puts its own count of sets in the status
        // line and would overwrite this one.
        m_host.setStatusText(line);
    } catch (...) {
        shownFailure = std::current_exception();
    }
    if (!alive) co_return;
    if (shownFailure) {
        shell::CrashReporter::logCrash(QStringLiteral("ImportDonorShown"), shownFailure);
        m_host.setStatusText(QString::fromUtf8(kShownFailure));
    }
    if (!shownNotes.isEmpty())
        co_await shell::Dialog::informAsync(
            owner, severalSets ? QStringLiteral("Several sets in one folder") : QStringLiteral("About this set"),
            shownNotes.join(QStringLiteral("\n\n")), QStringLiteral("OK"));
}

// Returns a dialog that the caller must own; askKeyboardAsync puts it in a unique_ptr. The third
// button leads to the picker, and "Not now" is the close answer.
QDialog* ImportFlow::keyboardQuestionDialog(QWidget* owner, const shell::KeyboardQuestion& question) {
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    const shell::KeyboardQuestion::Parts parts = question.parts();
    // Only the keyboard name is bold, which needs rich text. Each part is escaped first, so a name
    // such as "A<B" is shown literally and not parsed as a tag.
    QLabel* asked = importWrappingText(parts.before.toHtmlEscaped() + QStringLiteral("<span style=\"font-weight:700\">") +
                                       parts.keyboard.toHtmlEscaped() + QStringLiteral("</span>") +
                                       parts.after.toHtmlEscaped());
    asked->setTextFormat(Qt::RichText);
    asked->setObjectName(QStringLiteral("KeyboardQuestionText"));
    // The plain question is given to screen readers, without the span markup of the visible text.
    asked->setAccessibleName(question.question);
    stack->addWidget(asked);
    QLabel* detail = importWrappingText(question.detail);
    detail->setObjectName(QStringLiteral("KeyboardQuestionDetail"));
    detail->setTextFormat(Qt::PlainText);
    stack->addWidget(detail);
    return shell::Dialog::create(owner, QStringLiteral("Building for"), body, QStringLiteral("Yes"),
                               QString::fromUtf8("No, choose…"), QStringLiteral("Not now"), 1);
}

// Yes and No each lead to a step, which either names the keyboard already or has choices to pick
// from. Closing the dialog, "Not now" or a cancelled picker ends here without a signal, so no
// keyboard is changed.
QCoro::Task<> ImportFlow::askKeyboardAsync(shell::KeyboardQuestion question) {
    if (!m_host.session()) co_return;
    std::unique_ptr<QDialog> dialog(keyboardQuestionDialog(m_host.dialogOwner(), question));
    QPointer<ImportFlow> alive(this);
    const int answer = co_await shell::DialogService::instance().run(*dialog);
    dialog.reset();
    if (!alive) co_return;
    shell::KeyboardStep step;
    if (answer == shell::Dialog::Primary) step = question.afterYes();
    else if (answer == shell::Dialog::Third) step = question.afterNo();
    else co_return;
    std::optional<QString> key;
    // A step that chooses already carries the key in device, so the list is skipped.
    if (step.chooses()) key = step.device;
    else key = co_await pickKeyboardAsync(step);
    if (!key || key->isEmpty() || !alive) co_return;
    // Receivers get a pointer to this local and must add their work during the emit, hence the
    // direct connection the header asks for. Awaiting it holds the import back until that work is
    // done.
    FlowWork work;
    Q_EMIT keyboardChosen(*key, question.labelOf(*key), &work);
    co_await work.finish();
}

QCoro::Task<std::optional<QString>> ImportFlow::pickKeyboardAsync(shell::KeyboardStep step) {
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    QLabel* heading = importWrappingText(step.heading);
    heading->setTextFormat(Qt::PlainText);
    stack->addWidget(heading);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("KeyboardPickerList"));
    list->setAccessibleName(step.heading);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // One row per choice in the same order, so a row number can later serve as an index into
    // step.choices.
    for (const shell::KeyboardChoice& choice : step.choices) list->addItem(choice.label);
    stack->addWidget(list);

    // The list dies with the dialog: keep the chosen row outside it.
    auto selected = std::make_shared<int>(-1);
    // OK starts disabled and follows the selection, so the dialog cannot be confirmed without a
    // row. The button is the connection's context, which ends the connection when the button is
    // destroyed.
    std::function<void(QPushButton*)> hook = [list, selected](QPushButton* ok) {
        ok->setEnabled(false);
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, ok, [list, selected, ok] {
            const QModelIndexList rows = list->selectionModel()->selectedRows();
            *selected = rows.isEmpty() ? -1 : rows.first().row();
            ok->setEnabled(*selected >= 0);
        });
    };
    const bool confirmed = co_await shell::Dialog::showAsync(m_host.dialogOwner(), QStringLiteral("Building for"), body,
                                                           QStringLiteral("OK"), QStringLiteral("Cancel"), true, hook);
    // Row 2 of 4 choices gives choices[2].key; -1 or a row past the end gives none, the same as
    // cancelling.
    if (!confirmed || *selected < 0 || *selected >= static_cast<int>(step.choices.size())) co_return std::nullopt;
    co_return step.choices[static_cast<std::size_t>(*selected)].key;
}

// Without needsASet the message has only its close button. With it, a yes runs beforeImport first
// and then detaches the import, so this task completes while the import's own dialogs are still to
// come. importAsync repeats its guards, so nothing starts if the host is busy by then.
QCoro::Task<> ImportFlow::sayOrOfferImportAsync(QWidget* owner, QString title, QString message, QString closeText,
                                                bool needsASet, std::function<void()> beforeImport) {
    if (!needsASet) {
        std::unique_ptr<QDialog> dialog(shell::Dialog::create(owner, title, shell::Dialog::messageBody(message), std::nullopt,
                                                            std::nullopt, closeText, 0));
        co_await shell::DialogService::instance().run(*dialog);
        co_return;
    }
    const bool import = co_await shell::Dialog::showAsync(owner, title, shell::Dialog::messageBody(message),
                                                        QString::fromUtf8("Import a set…"), closeText, false);
    if (!import) co_return;
    if (beforeImport) beforeImport();
    shell::detach(QStringLiteral("OnImportDonor"), importAsync());
}

}  // namespace plexa::views
