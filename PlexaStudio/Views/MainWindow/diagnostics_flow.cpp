// diagnostics_flow: the diagnostics command, its upload and its saved file (see the header).
#include "Views/MainWindow/diagnostics_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/dialog.hpp"
#include "Shell/window_placement.hpp"
#include "files/named/named_places.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/own_folders.hpp"
#include "files/whole/whole_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>

#ifndef PLEXA_SUPPORT_HOST
#error "PLEXA_SUPPORT_HOST (the support service's host name) must be set by the build"
#endif

namespace plexa::views {

namespace {

// Bundles the engine's logs and reports into a temporary ZIP, seals the bytes on a worker thread,
// then posts them to support or writes them to a file the user picks. sendDiagnosticsAsync is the
// entry and lets one run go at a time; saveOrSendAsync tries the upload first and turns to saving
// when nothing was sent. Both ways share newTemporaryZipPath, bundleAsync and
// diagnosticsSealOffThread, in that order, with a removal guard around the ZIP. The flow may be
// destroyed during a wait, so a QPointer is tested after waits before members are used again.
const char* const kDiagnosticsQuestion =
    "This sends your logs and export reports straight to Corvane support. No sample audio is included, and the "
    "bundle is protected — only Corvane can read it.";

// Plain text: the server's reference and the chosen path are shown as written, never as markup.
QLabel* diagnosticsParagraph(const QString& text, int maximumWidth) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("plexa.dialogMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumWidth(maximumWidth);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A dialog freed when the flow is done with it, unless its owner already took it down.
struct DiagnosticsDialogHold {
    // Goes null if the owner deletes the dialog first, which keeps the destructor from freeing it
    // a second time.
    QPointer<QDialog> dialog;
    ~DiagnosticsDialogHold() { delete dialog.data(); }
};

// Removes the engine's temporary ZIP however the attempt ends; a failure to remove is ignored.
struct DiagnosticsZipRemoval {
    QString path;
    ~DiagnosticsZipRemoval() {
        // The removal runs in a destructor, perhaps while another failure is already unwinding; an
        // exception leaving it would end the program, hence the catch of everything below.
        if (path.isEmpty()) return;
        try {
            const std::filesystem::path zip = path.toStdString();
            (void)quorvex::open_named_folder(zip.parent_path()).remove_file(zip.filename());
        } catch (...) {
        }
    }
};

// Qt objects that may still be delivering a signal when the flow lets go of them.
struct DiagnosticsLaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// What the worker thread hands back: its bytes, or the failure to rethrow on the window's thread.
struct DiagnosticsWork {
    // Use it only when failure is null: it may already be filled when the write to the target
    // failed.
    QByteArray sealed;
    std::exception_ptr failure;
};

QByteArray diagnosticsReadZip(const QString& zipPath) {
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly))
        throw DiagnosticsTransferError("the diagnostics archive cannot be read: " + zip.errorString().toStdString());
    QByteArray bytes = zip.readAll();
    // readAll gives no sign of failing and returns the bytes it got, so a read that broke off
    // shows only in error(); without this test a cut-off archive would be sealed as if whole.
    if (zip.error() != QFileDevice::NoError)
        throw DiagnosticsTransferError("the diagnostics archive cannot be read: " + zip.errorString().toStdString());
    return bytes;
}

// Runs on a worker thread: reads the ZIP and seals it; with `target`, also writes the sealed
// bytes there under a temporary name renamed into place, so no half file is left.
DiagnosticsWork diagnosticsSeal(const QString& zipPath, const QString& target) {
    DiagnosticsWork work;
    try {
        work.sealed = shell::CrashReporter::seal(diagnosticsReadZip(zipPath));
        // An empty target is the upload's case: the sealed bytes stay in memory and no file is
        // written.
        if (target.isEmpty()) return work;
        // Made absolute so that a bare name such as "a.psdiag" still has a parent folder to open.
        const std::filesystem::path file = QFileInfo(target).absoluteFilePath().toStdString();
        try {
            quorvex::write_whole(quorvex::open_named_folder(file.parent_path()), file.filename(),
                                 quorvex::ByteView(std::string_view(work.sealed.constData(), std::size_t(work.sealed.size()))));
        } catch (const std::exception& fault) {
            throw DiagnosticsTransferError(fault.what());
        }
    } catch (...) {
        // Carried by hand because QtConcurrent passes on only exceptions derived from QException;
        // others would reach the caller as QUnhandledException, and the catch clauses in
        // trySendDiagnosticsAsync would no longer match.
        work.failure = std::current_exception();
    }
    return work;
}

// Takes its strings by value, so they live in the coroutine's frame across the wait. Resumed with
// the worker's result, it rethrows the stored failure with its original type.
QCoro::Task<QByteArray> diagnosticsSealOffThread(QString zipPath, QString target) {
    DiagnosticsWork work = co_await QtConcurrent::run(diagnosticsSeal, zipPath, target);
    if (work.failure) std::rethrow_exception(work.failure);
    co_return work.sealed;
}

bool diagnosticsIsSuccess(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace

// The host is held by reference and must outlive the flow.
DiagnosticsFlow::DiagnosticsFlow(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {}

// Assembled from parts, so the scheme is https whatever host the build sets. Since a host is set,
// kUploadPath has to start with a slash for the URL to be valid.
QUrl DiagnosticsFlow::defaultUploadUrl() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(PLEXA_SUPPORT_HOST));
    url.setPath(QString::fromLatin1(kUploadPath));
    return url;
}

// "MM" is the month and "mm" the minute. The name is no finer than a minute, so two saves within
// the same minute are offered the same name.
QString DiagnosticsFlow::suggestedFileName(const QDateTime& localTime) {
    return QStringLiteral("PlexaStudio-diagnostics-") + localTime.toString(QStringLiteral("yyyyMMdd-HHmm")) +
           QStringLiteral(".psdiag");
}

// Reads a body that need not be JSON at all. {"reference":"A1"} gives "A1"; a malformed body, an
// array, a missing key or a number such as {"reference":42} gives an empty string, which sentText
// answers with its wording without a reference.
QString DiagnosticsFlow::referenceOf(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return {};
    const QJsonValue reference = document.object().value(QStringLiteral("reference"));
    return reference.isString() ? reference.toString() : QString();
}

QString DiagnosticsFlow::sentText(const QString& fileCount, const QString& reference) {
    const QString email = shell::CrashReporter::supportEmail();
    if (reference.isEmpty())
        return fileCount + QStringLiteral(" file(s) sent to Corvane support. Please email ") + email +
               QStringLiteral(" with a short description of what happened.");
    return fileCount + QStringLiteral(" file(s) sent to Corvane support.\n\nYour reference is ") + reference +
           QStringLiteral(". Quote it when you email ") + email +
           QString::fromUtf8(" describing what happened — the diagnostics tell us what the app did, not what you were "
                             "trying to do.");
}

QString DiagnosticsFlow::savedText(const QString& fileCount, const QString& path) {
    return QStringLiteral("Saved ") + fileCount + QStringLiteral(" file(s), protected, to: ") + path +
           QStringLiteral(". Email this file to ") + shell::CrashReporter::supportEmail() +
           QString::fromUtf8(" with a short description of what happened. It contains logs and reports — no sample "
                             "audio — and can only be read by Corvane.");
}

QDialog* DiagnosticsFlow::uploadQuestionDialog(QWidget* owner) {
    return shell::Dialog::create(owner, QStringLiteral("Send diagnostics to support"),
                               diagnosticsParagraph(QString::fromUtf8(kDiagnosticsQuestion), 460), QStringLiteral("Send"),
                               std::nullopt, QStringLiteral("Save the file instead"), 1);
}

QDialog* DiagnosticsFlow::sentDialog(QWidget* owner, const QString& text) {
    return shell::Dialog::create(owner, QStringLiteral("Sent to support"), diagnosticsParagraph(text, 460), std::nullopt,
                               std::nullopt, QStringLiteral("Close"), 0);
}

QDialog* DiagnosticsFlow::savedDialog(QWidget* owner, const QString& text) {
    return shell::Dialog::create(owner, QStringLiteral("Diagnostics saved"), diagnosticsParagraph(text, 500),
                               QStringLiteral("Show in file manager"), std::nullopt, QStringLiteral("Close"), 1);
}

// Names a file but does not create it; the engine writes it during bundleAsync. The random
// identifier, 32 hex digits without braces or hyphens, keeps a second bundle of the same run from
// meeting the first one's name. A folder in the settings takes precedence over the app's own
// temporary one.
QString DiagnosticsFlow::newTemporaryZipPath() const {
    QString folder = m_settings.temporaryFolder;
    if (folder.isEmpty()) {
        try {
            // Its path only to name the bundle's place to the engine, which opens it as a place named.
            folder = QString::fromStdString(quorvex::own_folder(quorvex::OwnFolder::Temporary).folder().shown().string());
        } catch (const std::exception& failure) {
            throw DiagnosticsTransferError(std::string("no private temporary folder: ") + failure.what());
        }
    }
    return QDir(folder).filePath(QStringLiteral("psdiag-") + QUuid::createUuid().toString(QUuid::Id128) +
                                 QStringLiteral(".zip"));
}

// Asks the engine to write the ZIP at zipPath and gives back its file count as text, ready for the
// dialogs' sentences. The session is looked up afresh here because the engine may have gone while
// a dialog was open; the exception then thrown is one trySendDiagnosticsAsync catches.
QCoro::Task<QString> DiagnosticsFlow::bundleAsync(QString zipPath) {
    engine::EngineSession* session = m_host.session();
    if (!session) throw engine::EngineException({QStringLiteral("EngineDown"), QStringLiteral("The engine stopped.")});
    engine::Json params = engine::Json::object();
    params["outputPath"] = zipPath;
    // Read, sealed into the file the user chose and removed at once: the engine lets this one go in
    // the private temporary folder it shares with the app, where no file of the user's may go.
    params["temporary"] = true;
    const engine::Json reply = co_await session->client().callAsync(QStringLiteral("support.bundle"), params);
    co_return engine::reply::text(reply, "fileCount");
}

QCoro::Task<> DiagnosticsFlow::sendDiagnosticsAsync() {
    // m_running stays set across dialogs and upload, so a second command during that time does
    // nothing.
    if (!m_host.session() || m_running) co_return;
    m_running = true;
    QPointer<DiagnosticsFlow> alive(this);
    std::exception_ptr failure;
    try {
        co_await saveOrSendAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // Reached after success and failure alike, because the exception was caught above; otherwise
    // one failed run would block the command until the flow is made anew. The flow's existence is
    // tested first, as this writes a member.
    m_running = false;
    if (!failure) co_return;
    shell::CrashReporter::logCrash(QStringLiteral("SendDiagnostics"), failure);
    m_host.setStatusText(QStringLiteral("Diagnostics failed: ") + shell::CrashReporter::message(failure));
}

// Makes a bundle of its own even after a failed upload, whose ZIP is already removed; the count
// shown therefore belongs to the file that was saved.
QCoro::Task<> DiagnosticsFlow::saveOrSendAsync() {
    QPointer<DiagnosticsFlow> alive(this);
    const bool sent = co_await trySendDiagnosticsAsync();
    if (!alive || sent) co_return;

    QWidget* owner = m_host.dialogOwner();
    const std::optional<QString> chosen = co_await shell::DialogService::pickSaveFileOf(
        shell::FolderKind::Copies, owner, QStringLiteral("Save diagnostics"), suggestedFileName(QDateTime::currentDateTime()),
        QString::fromLatin1(kFileFilter));
    // A cancelled picker ends the command without a message. The session is tested again because
    // the picker may have been open for long.
    if (!alive || !chosen || chosen->isEmpty() || !m_host.session()) co_return;

    QString fileCount;
    {
        DiagnosticsZipRemoval zip{newTemporaryZipPath()};
        fileCount = co_await bundleAsync(zip.path);
        if (!alive) co_return;
        // The block around this removes the ZIP once its sealed copy is written, before the saved
        // dialog opens, so the plain archive does not lie on disk while the user reads.
        co_await diagnosticsSealOffThread(zip.path, *chosen);
        if (!alive) co_return;
    }

    DiagnosticsDialogHold saved{savedDialog(m_host.dialogOwner(), savedText(fileCount, *chosen))};
    const int answer = co_await shell::DialogService::instance().run(*saved.dialog);
    if (!alive) co_return;
    if (answer == shell::Dialog::Primary) shell::DesktopShell::revealFile(*chosen, m_host.dialogOwner());
}

// Gives true only when the upload was accepted and the user has been told. Any answer but Primary
// gives false, so closing the question leads to the file picker just as the button for saving
// does.
QCoro::Task<bool> DiagnosticsFlow::trySendDiagnosticsAsync() {
    QPointer<DiagnosticsFlow> alive(this);
    int answer = shell::Dialog::Secondary;
    {
        DiagnosticsDialogHold question{uploadQuestionDialog(m_host.dialogOwner())};
        answer = co_await shell::DialogService::instance().run(*question.dialog);
    }
    if (!alive || answer != shell::Dialog::Primary) co_return false;
    // These two failure types are logged and turned into false, which offers saving instead.
    // Another exception type passes through to sendDiagnosticsAsync, which ends the command with a
    // line in the status text and no offer to save.
    try {
        const bool sent = co_await uploadAsync();
        co_return sent;
    } catch (const engine::EngineException&) {
        shell::CrashReporter::logCrash(QStringLiteral("SupportUpload"), std::current_exception());
    } catch (const DiagnosticsTransferError&) {
        shell::CrashReporter::logCrash(QStringLiteral("SupportUpload"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<bool> DiagnosticsFlow::uploadAsync() {
    QPointer<DiagnosticsFlow> alive(this);
    QString fileCount;
    // Declared outside the block so that they outlive the ZIP, which is removed before the network
    // exchange starts.
    QByteArray sealed;
    {
        DiagnosticsZipRemoval zip{newTemporaryZipPath()};
        fileCount = co_await bundleAsync(zip.path);
        if (!alive) co_return false;
        sealed = co_await diagnosticsSealOffThread(zip.path, QString());
        if (!alive) co_return false;
    }

    const Answer answer = co_await postAsync(std::move(sealed));
    if (!alive) co_return false;
    // A redirect is not followed, so a 302 arrives here as it is, falls outside 200 to 299 and
    // counts as refused, just like a 404 or a 500.
    if (!diagnosticsIsSuccess(answer.status)) {
        // The server's body is not shown or logged: only its status code.
        shell::CrashReporter::logCrash(
            QStringLiteral("SupportUpload"),
            std::make_exception_ptr(DiagnosticsTransferError("support upload refused: " + std::to_string(answer.status))));
        co_return false;
    }

    DiagnosticsDialogHold told{sentDialog(m_host.dialogOwner(), sentText(fileCount, referenceOf(answer.body)))};
    co_await shell::DialogService::instance().run(*told.dialog);
    co_return true;
}

// Returns whatever HTTP status the server gave, and throws only on a timeout or when no HTTP
// answer came. Judging the status is left to uploadAsync.
QCoro::Task<DiagnosticsFlow::Answer> DiagnosticsFlow::postAsync(QByteArray sealed) {
    const QString version = shell::AppInfo::version();
    // Copied out of the settings before the wait: what follows it uses only locals of this
    // coroutine, so it does not depend on the flow still being there.
    const std::chrono::milliseconds limit = m_settings.uploadTimeout;
    QNetworkRequest request(m_settings.uploadUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setRawHeader("X-CVN-App-Version", (version + QStringLiteral(" Linux")).toUtf8());
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("PlexaStudio/") + version + QStringLiteral(" (Linux)"));
    // The bundle goes to the support host only, never where a redirect points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::unique_ptr<QNetworkAccessManager, DiagnosticsLaterDelete> manager(new QNetworkAccessManager);
    // Declared after the manager, its parent, so it is let go first. Both use deleteLater since
    // the coroutine may be resumed from within the reply's own finished signal.
    std::unique_ptr<QNetworkReply, DiagnosticsLaterDelete> reply(manager->post(request, sealed));
    // Drops this frame's share of the bytes; QByteArray is implicitly shared, so the data given to
    // the request stays intact.
    sealed.clear();
    // The whole exchange is limited, not only a silent stretch of it.
    auto timedOut = std::make_shared<bool>(false);
    // The reply is the timer's context object, so the callback cannot run once the reply is
    // deleted. The flag is set before abort() because abort() emits finished, which can resume the
    // coroutine at once; set afterwards, the timeout would be taken for an ordinary network error.
    QTimer::singleShot(limit, reply.get(), [timedOut, raw = reply.get()] {
        *timedOut = true;
        raw->abort();
    });
    // finished is emitted once; waiting for it after it has passed would never end.
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);

    // Tested before the status, since an exchange cut off halfway may already have received one. A
    // limit of 1500 milliseconds reads as "1.5 seconds".
    if (*timedOut)
        throw DiagnosticsTransferError("the support service did not answer within " +
                                       QString::number(limit.count() / 1000.0).toStdString() + " seconds");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP response arrived, as when the host cannot be resolved or the
    // connection is refused. A 404 or 500 does have one and is returned as an Answer.
    if (!status.isValid()) throw DiagnosticsTransferError("support upload failed: " + reply->errorString().toStdString());
    co_return Answer{status.toInt(), reply->readAll()};
}

}  // namespace plexa::views
