#pragma once
// diagnostics_flow: "Send Diagnostics to Support…": the engine packs its logs, the working
// project and the last export's diagnostics into a ZIP, the app seals it so that only the maker
// can read it and either posts it to the support service or, when the user prefers or the upload
// does not succeed, saves it as a .psdiag file for the user to e-mail.
//
// Reading and sealing the ZIP run on a worker thread and the upload on Qt Network, so the window
// never waits; the engine's temporary ZIP is removed however an attempt ends. The flow owns no
// widgets beyond the dialogs it shows.
#include "Views/Common/flow_host.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stdexcept>

namespace plexa::views {

// A failure of the upload's road (no network, no answer in time, a refused answer, a file that
// cannot be read or written); the flow falls back to saving a file.
class DiagnosticsTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DiagnosticsFlow : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kUploadTimeout = std::chrono::seconds(180);
    static constexpr const char* kUploadPath = "/wp-json/corvane/v1/support-bundle";
    static constexpr const char* kFileFilter = "Plexa Studio diagnostics (*.psdiag)";

    // Where and how the flow works; tests point the upload at a local server, shorten its limit
    // and keep the temporary ZIPs in a folder of their own.
    struct Settings {
        QUrl uploadUrl = defaultUploadUrl();
        std::chrono::milliseconds uploadTimeout = kUploadTimeout;
        QString temporaryFolder;  // empty: the app's private temporary folder
    };

    explicit DiagnosticsFlow(FlowHost& host, QObject* parent = nullptr);

    const Settings& settings() const { return m_settings; }
    void setSettings(Settings settings) { m_settings = std::move(settings); }

    // The whole command: offer the upload, else save a file. Does nothing without an engine
    // session or while a run of it is under way; its failures end in the crash log and the
    // status line.
    QCoro::Task<> sendDiagnosticsAsync();
    // The upload attempt: true when the bundle was sent and the user told; false when the user
    // chose to save a file or the upload did not succeed. Other failures reach the caller.
    QCoro::Task<bool> trySendDiagnosticsAsync();

    // The support service's address, from the build's support host.
    static QUrl defaultUploadUrl();
    // "PlexaStudio-diagnostics-yyyyMMdd-HHmm.psdiag" for that local time.
    static QString suggestedFileName(const QDateTime& localTime);
    // The answer's reference: empty for a body that is not a JSON object or has no text "reference".
    static QString referenceOf(const QByteArray& body);
    // The texts of the sent and saved dialogs.
    static QString sentText(const QString& fileCount, const QString& reference);
    static QString savedText(const QString& fileCount, const QString& path);
    // The dialogs, built and not shown.
    static QDialog* uploadQuestionDialog(QWidget* owner);
    static QDialog* sentDialog(QWidget* owner, const QString& text);
    static QDialog* savedDialog(QWidget* owner, const QString& text);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    QCoro::Task<> saveOrSendAsync();
    QCoro::Task<bool> uploadAsync();
    // Has the engine write a fresh bundle to `zipPath`; yields the reply's file count as text.
    QCoro::Task<QString> bundleAsync(QString zipPath);
    QCoro::Task<Answer> postAsync(QByteArray sealed);
    QString newTemporaryZipPath() const;

    FlowHost& m_host;
    Settings m_settings;
    bool m_running = false;
};

}  // namespace plexa::views
