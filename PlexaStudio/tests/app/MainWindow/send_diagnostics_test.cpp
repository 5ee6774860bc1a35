// "Send Diagnostics to Support…" against the real engine and a local HTTP server on 127.0.0.1:
// the upload answered with and without a reference, refused, or never answered (a short limit
// stands in for the real one), the save picker it falls back to, the sealed bytes that arrive
// and the temporary ZIP gone on every path.
#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/window_placement.hpp"
#include "Views/MainWindow/diagnostics_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "app/crash_bundle_reader.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"

#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <memory>
#include <optional>

namespace plexa::views {
namespace send_diagnostics_test {

using flow_test_support::pressButton;
using flow_test_support::RealFlowEngine;
using flow_test_support::ScriptedFlowDialogs;
using flow_test_support::StandInHost;

// The support service on the loopback address: it reads one POST and answers it with the
// scripted status and body, or never answers.
class DiagnosticsTestServer : public QObject {
public:
    // The parsed form of one HTTP request. Header values are kept without surrounding blanks, and
    // a header sent twice keeps its last value.
    struct Request {
        QByteArray method;
        QByteArray path;
        std::map<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    std::optional<int> status;  // none: read the request and never answer
    // Sent as the reply's body whatever the status, with its byte count as Content-Length; it
    // stays unused while status holds no value.
    QByteArray body;
    // Filled as soon as a request has arrived whole, before status is looked at, so an upload that
    // never gets an answer is still counted here.
    std::vector<Request> requests;

    // Port 0 lets the system pick a free port, so the address is known only after listening has
    // begun and has to be read through url().
    DiagnosticsTestServer() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each connection collects its own bytes. The lambda below shares ownership of the
                // buffer, which therefore lives as long as the socket's signal connection.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    // TCP keeps no message borders: one readyRead may bring half a header or the
                    // end of the body, so pieces are joined and the whole is tested again each
                    // time.
                    buffer->append(socket->readAll());
                    answerWhenWhole(*socket, *buffer);
                });
            }
        });
    }

    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(DiagnosticsFlow::kUploadPath));
    }

private:
    // Runs after every piece of input and returns without effect until the blank line after the
    // headers and the full body are there. Headers are therefore parsed afresh on each call, and
    // only the call that sees the last byte records the request.
    void answerWhenWhole(QTcpSocket& socket, QByteArray& buffer) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        Request request;
        // Splitting at the line feed leaves a carriage return at the end of the lines, which the
        // trimmed() calls below remove.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.front().trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // A request without this header reads as length 0 and counts as whole once its headers
        // have ended.
        const qsizetype length = request.headers["content-length"].toLongLong();
        // The 4 is the length of the blank-line mark. With headEnd at 200 and a length of 1000,
        // the request is whole at 1204 bytes.
        if (buffer.size() < headEnd + 4 + length) return;
        request.body = buffer.mid(headEnd + 4, length);
        // Emptied so that later bytes on the same connection cannot record this request a second
        // time.
        buffer.clear();
        requests.push_back(std::move(request));
        // The connection stays open in silence here, so it is the client's own time limit that
        // ends the wait.
        if (!status) return;
        socket.write("HTTP/1.1 " + QByteArray::number(*status) + " Scripted\r\nContent-Type: application/json\r\n" +
                     "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the bytes written above have gone out, so the reply is not cut short.
        socket.disconnectFromHost();
    }

    // Accepted sockets are children of this server and are destroyed with it.
    QTcpServer m_server;
};

// The flow tests' scripted dialogs, with the save picker answered from a script too.
class DiagnosticsDialogs : public ScriptedFlowDialogs {
public:
    // One entry for each picker the case expects, used from the front. An entry without a value
    // stands for a cancelled picker, while an empty queue means that no picker was expected.
    std::deque<std::optional<QString>> saves;
    QStringList saveTitles;
    QStringList suggestedNames;
    QStringList saveFilters;

    QCoro::Task<std::optional<QString>> pickSaveFile(QWidget*, QString title, QString suggestedName,
                                                     QString filter) override {
        saveTitles.append(title);
        suggestedNames.append(suggestedName);
        saveFilters.append(filter);
        // The call is recorded above before this check, so an unexpected picker also shows up in
        // saveTitles. It fails the test and answers like a cancel, which lets the flow come to its
        // end.
        if (saves.empty()) {
            ADD_FAILURE() << "an unexpected save picker";
            co_return std::nullopt;
        }
        std::optional<QString> pick = saves.front();
        saves.pop_front();
        co_return pick;
    }
};

// One case's surroundings: its own data folder (crash log), dialogs, launcher, sealing key,
// temporary folder and server; everything is put back afterwards.
struct DiagnosticsRig {
    // Members are built in this order and destroyed in reverse, so the data folder is there before
    // anything else and goes last.
    main_window_test_support::DataFolderScope data;
    // A plain pointer for reading the script's records. The dialog service owns the object from
    // the next line on, and the pointer is dead once the destructor has put the previous service
    // back.
    DiagnosticsDialogs* dialogs = new DiagnosticsDialogs;
    std::unique_ptr<shell::DialogService> previousDialogs =
        shell::DialogService::install(std::unique_ptr<shell::DialogService>(dialogs));
    QStringList launched;
    // The launcher captures this rig and writes into launched, which is why launched is declared
    // first. It records the command line and starts no program.
    shell::DesktopShell::Launcher previousLauncher = shell::DesktopShell::setLauncher(
        [this](const QString& program, const QStringList& arguments) { launched.append(program + ' ' + arguments.join(' ')); });
    // The key comes from the same reader that holdsTheEngineBundle uses, so that the tests can
    // open what the flow has sealed.
    QByteArray previousKey = shell::CrashReporter::setPublicKey(shell::crash_bundle_reader::testPublicKeyDer());
    QTemporaryDir temporary;
    DiagnosticsTestServer server;
    StandInHost host;
    DiagnosticsFlow flow{host};

    // The session may be null, which is how the test without an engine uses it.
    explicit DiagnosticsRig(engine::EngineSession* session) {
        // Uploads must reach the loopback server directly, whatever proxy the machine would
        // otherwise supply.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        host.sessionPointer = session;
        // The 300 milliseconds are what the crash log later reports as "0.3 seconds" in the case
        // that never gets an answer.
        flow.setSettings({server.url(), std::chrono::milliseconds(300), temporary.path()});
    }
    // Puts the replaced globals back in reverse order of their replacement. This happens in the
    // body, while launched still exists for the launcher that refers to it.
    ~DiagnosticsRig() {
        shell::CrashReporter::setPublicKey(previousKey);
        shell::DesktopShell::setLauncher(previousLauncher);
        shell::DialogService::install(std::move(previousDialogs));
    }

    QStringList titles() const {
        QStringList seen;
        for (const flow_test_support::SeenDialog& dialog : dialogs->seen) seen.append(dialog.title);
        return seen;
    }
    // A missing log reads as an empty text, so comparing with an empty string proves that nothing
    // was recorded.
    QString crashLog() const {
        QFile log(shell::CrashReporter::logPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Looks at the top level only and skips folders, so a file saved under "chosen/" does not
    // count as left behind, while a forgotten ZIP, even a hidden one, does.
    QStringList leftInTemporary() const { return QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden); }
};

// Opens the sealed bytes and looks for the entry that marks an engine bundle; other entries do not
// matter.
bool holdsTheEngineBundle(const QByteArray& sealed) {
    const auto opened = shell::crash_bundle_reader::open(sealed);
    for (const auto& entry : opened.entries)
        if (entry.name == QLatin1String("bundle-info.json")) return true;
    return false;
}

// The engine comes from the suite, but each case builds its own rig, so answers, requests and log
// records do not carry over from one case to the next.
class SendDiagnostics : public flow_test_support::SharedEngineSuite<SendDiagnostics> {};

// Each row goes one of three ways: the upload succeeds; it fails and the save picker follows; or
// the user chooses the file at once. The expectations are derived from the row, with an empty
// sentText meaning that the save path is taken.
TEST_F(SendDiagnostics, UploadOutcomesAndTheSaveFallback) {
    RealFlowEngine& engine = real();
    const QString email = shell::CrashReporter::supportEmail();
    const QString savedAs = QStringLiteral("diagnostics.psdiag");
    struct Case {
        const char* name;
        QString uploadAnswer;          // the button pressed in the question
        std::optional<int> status;     // the server's answer; none: it never answers
        QByteArray body;
        bool posted;
        // The leading "N" stands for the number of files, which varies with the engine's logs and
        // is replaced before comparing.
        QString sentText;              // empty: nothing was sent
        // Only whether it holds a value matters below: the path given to the picker is always
        // target.
        std::optional<QString> save;   // the save picker's answer, when it is asked
        QString savedAnswer;           // the button pressed in "Diagnostics saved"
        QString logged;                // a text the crash log holds; empty: no record at all
    };
    // The server's status is appended to this, giving for example "support upload refused: 500".
    const QString refused = QStringLiteral("support upload refused: ");
    const Case cases[] = {
        {"200 with a reference", "Send", 200, R"({"reference":"CVN-4711","ok":true})", true,
         "N file(s) sent to Corvane support.\n\nYour reference is CVN-4711. Quote it when you email " + email +
             QString::fromUtf8(" describing what happened — the diagnostics tell us what the app did, not what you "
                               "were trying to do."),
         {}, {}, {}},
        {"200 without a reference", "Send", 200, "", true,
         "N file(s) sent to Corvane support. Please email " + email + " with a short description of what happened.", {},
         {}, {}},
        {"201 with a body that is not JSON", "Send", 201, "<html>thanks</html>", true,
         "N file(s) sent to Corvane support. Please email " + email + " with a short description of what happened.", {},
         {}, {}},
        {"500, then saved and shown", "Send", 500, R"({"reference":"never shown"})", true, {}, savedAs,
         "Show in file manager", refused + "500"},
        {"404, then the picker cancelled", "Send", 404, "", true, {}, std::nullopt, {}, refused + "404"},
        {"never answers, then saved", "Send", std::nullopt, "", true, {}, savedAs, "Close",
         QStringLiteral("did not answer within 0.3 seconds")},
        {"the file instead", "Save the file instead", 200, "", false, {}, savedAs, "Close", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsRig rig(engine.session.get());
        rig.server.status = c.status;
        rig.server.body = c.body;
        const QString target = QDir(rig.temporary.path()).filePath(QStringLiteral("chosen/") + savedAs);
        // The folder has to exist beforehand, as a save into a missing one fails; the next test
        // relies on that.
        QDir().mkpath(QFileInfo(target).absolutePath());
        // Answers are used in the order in which dialogs appear: first the question, then either
        // "Sent to support" or "Diagnostics saved".
        rig.dialogs->answers.push_back(pressButton(c.uploadAnswer));
        if (!c.sentText.isEmpty()) rig.dialogs->answers.push_back(pressButton(QStringLiteral("Close")));
        const bool saves = c.sentText.isEmpty();
        if (saves) rig.dialogs->saves.push_back(c.save ? std::optional<QString>(target) : std::nullopt);
        // A cancelled picker is followed by no dialog, so no answer is queued for it.
        if (saves && c.save) rig.dialogs->answers.push_back(pressButton(c.savedAnswer));

        plexa::testing::await(rig.flow.sendDiagnosticsAsync());

        // The question, then what was sent or saved.
        QStringList titles{"Send diagnostics to support"};
        if (!c.sentText.isEmpty()) titles.append("Sent to support");
        if (saves && c.save) titles.append("Diagnostics saved");
        EXPECT_EQ(rig.titles(), titles);
        const auto& question = rig.dialogs->seen.front();
        EXPECT_EQ(question.text, QString::fromUtf8("This sends your logs and export reports straight to Corvane support. "
                                                   "No sample audio is included, and the bundle is protected — only "
                                                   "Corvane can read it."));
        EXPECT_EQ(question.buttons, (QStringList{"Save the file instead", "Send"}));
        EXPECT_EQ(question.defaultButton, "Send");

        // What reached the server: the sealed engine bundle, as the service expects it.
        ASSERT_EQ(rig.server.requests.size(), c.posted ? 1u : 0u);
        if (c.posted) {
            const DiagnosticsTestServer::Request& post = rig.server.requests.front();
            EXPECT_EQ(post.method, "POST");
            EXPECT_EQ(post.path, "/wp-json/corvane/v1/support-bundle");
            EXPECT_EQ(post.headers.at("content-type"), "application/octet-stream");
            // The platform name is fixed in the expected text, so this check holds for a Linux
            // build.
            EXPECT_EQ(post.headers.at("x-cvn-app-version"), (shell::AppInfo::version() + " Linux").toUtf8());
            EXPECT_EQ(post.headers.at("user-agent"), ("PlexaStudio/" + shell::AppInfo::version() + " (Linux)").toUtf8());
            EXPECT_TRUE(holdsTheEngineBundle(post.body));
        }
        if (!c.sentText.isEmpty()) {
            ASSERT_EQ(rig.dialogs->seen.size(), 2u);
            const QString shown = rig.dialogs->seen[1].text;
            // For "7 file(s) sent…" the first space is at 1: the part before it must be a number
            // above 0, and "N" plus the rest is compared with the row. A text that does not start
            // with a number converts to 0 and fails.
            const qsizetype count = shown.indexOf(' ');
            EXPECT_GT(shown.left(count).toInt(), 0);
            EXPECT_EQ(QStringLiteral("N") + shown.mid(count), c.sentText);
            EXPECT_EQ(rig.dialogs->seen[1].buttons, QStringList{"Close"});
        }

        // The fallback: the picker, the sealed file and its dialog.
        EXPECT_EQ(rig.dialogs->saveTitles, saves ? QStringList{"Save diagnostics"} : QStringList{});
        if (saves) {
            // Only the start is compared, since the rest of the name depends on the time of the
            // run.
            EXPECT_TRUE(rig.dialogs->suggestedNames.front().startsWith("PlexaStudio-diagnostics-"));
            EXPECT_EQ(rig.dialogs->saveFilters.front(), "Plexa Studio diagnostics (*.psdiag)");
        }
        if (saves && c.save) {
            QFile saved(target);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_TRUE(holdsTheEngineBundle(saved.readAll()));
            const auto& told = rig.dialogs->seen.back();
            // The start and the end are checked apart because the file count between them varies.
            EXPECT_TRUE(told.text.startsWith("Saved "));
            EXPECT_TRUE(told.text.endsWith(
                " file(s), protected, to: " + target + ". Email this file to " + email +
                QString::fromUtf8(" with a short description of what happened. It contains logs and reports — no "
                                  "sample audio — and can only be read by Corvane.")));
            EXPECT_EQ(told.buttons, (QStringList{"Close", "Show in file manager"}));
            EXPECT_EQ(told.defaultButton, "Show in file manager");
            // The reply with status 500 carries a reference in its body; a refused upload must not
            // pass it on to the user.
            EXPECT_FALSE(told.text.contains("never shown"));
        }
        // The command opens the folder that holds the saved file, not the file itself, and runs
        // only when that button was pressed.
        EXPECT_EQ(rig.launched, c.savedAnswer == "Show in file manager"
                                    ? QStringList{"xdg-open " + QFileInfo(target).absolutePath()}
                                    : QStringList{});

        // Failures of the upload are logged, never shown; the ZIPs are gone whatever happened.
        if (c.logged.isEmpty()) {
            // A successful upload and a direct save both leave the log without any record.
            EXPECT_EQ(rig.crashLog(), QString());
        } else {
            EXPECT_TRUE(rig.crashLog().contains("] SupportUpload\nDiagnosticsTransferError: ")) << rig.crashLog().toStdString();
            EXPECT_TRUE(rig.crashLog().contains(c.logged)) << rig.crashLog().toStdString();
        }
        EXPECT_EQ(rig.host.statuses, QStringList{});
        EXPECT_EQ(rig.leftInTemporary(), QStringList{});
    }
}

// Both rows end without a saved file: the upload fails, then the fallback fails too. Each failure
// gets its own crash log record, and the status line tells of the second.
TEST_F(SendDiagnostics, FailuresOfTheEngineAndOfSavingEndInTheStatusLine) {
    RealFlowEngine& engine = real();
    struct Case {
        const char* name;
        bool engineRefuses;  // the temporary folder is a file: the engine cannot write its ZIP
        QString savePath;    // relative to the rig's temporary folder
        QString logged;      // the upload attempt's record, if any
        QString status;      // the start of the status line
    };
    const Case cases[] = {
        {"the engine cannot write either bundle", true, "x.psdiag", "] SupportUpload\nEngineException: ",
         "Diagnostics failed: "},
        {"the chosen folder does not exist", false, "missing/folder/x.psdiag", "] SupportUpload\nDiagnosticsTransferError",
         "Diagnostics failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsRig rig(engine.session.get());
        // In the row where the bundle can be written, this refusal is what sends the flow on to
        // the save picker.
        rig.server.status = 503;
        // Starting from the rig's settings keeps the local server address and the short limit;
        // only the temporary folder may change.
        DiagnosticsFlow::Settings settings = rig.flow.settings();
        if (c.engineRefuses) {
            // A path that names a file cannot hold other files, so writing a ZIP below it fails
            // without any change of permissions.
            settings.temporaryFolder = QDir(rig.temporary.path()).filePath("a-file");
            // Opening for writing creates the file, and leaving this block closes it before the
            // flow starts.
            QFile file(settings.temporaryFolder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        rig.flow.setSettings(settings);
        // The only answer queued, since a failed save must not be followed by "Diagnostics saved".
        rig.dialogs->answers.push_back(pressButton(QStringLiteral("Send")));
        rig.dialogs->saves.push_back(QDir(rig.temporary.path()).filePath(c.savePath));

        plexa::testing::await(rig.flow.sendDiagnosticsAsync());

        EXPECT_EQ(rig.titles(), QStringList{"Send diagnostics to support"});
        ASSERT_EQ(rig.host.statuses.size(), 1);
        EXPECT_TRUE(rig.host.statuses.front().startsWith(c.status)) << rig.host.statuses.front().toStdString();
        EXPECT_TRUE(rig.crashLog().contains(c.logged)) << rig.crashLog().toStdString();
        EXPECT_TRUE(rig.crashLog().contains("] SendDiagnostics\n")) << rig.crashLog().toStdString();
        // A failed save must leave nothing at the chosen path.
        EXPECT_FALSE(QFileInfo::exists(QDir(rig.temporary.path()).filePath(c.savePath)));
        // The blocking file belongs to the test and has to survive the flow's clean-up; in the
        // other row the folder must be empty.
        EXPECT_EQ(rig.leftInTemporary(), c.engineRefuses ? QStringList{"a-file"} : QStringList{});
    }
}

// Covers a flow whose host has no session, then the main window's own flow, which has the real
// settings instead of the rig's.
TEST_F(SendDiagnostics, WithoutAnEngineNothingHappensAndTheWindowRunsTheFlow) {
    DiagnosticsRig rig(nullptr);
    plexa::testing::await(rig.flow.sendDiagnosticsAsync());
    EXPECT_TRUE(rig.dialogs->seen.empty());

    // The rig stays alive during this part because its dialog service is installed globally and
    // would record any dialog that the window's flow opened.
    const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    MainWindowFlows* flows = MainWindowFlows::of(*window);
    ASSERT_NE(flows, nullptr);
    // Checks the settings a window starts with; no request is sent to this address here.
    EXPECT_EQ(flows->diagnostics().settings().uploadUrl.toString(),
              QStringLiteral("https://" "corvane.com" "/wp-json/corvane/v1/support-bundle"));
    EXPECT_EQ(flows->diagnostics().settings().uploadTimeout, std::chrono::seconds(180));
    // Emitting the window's signal tests its connection to the flow, and the pass through the
    // event loop below lets work queued by it run before the checks.
    Q_EMIT window->sendDiagnosticsRequested();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.dialogs->seen.empty());
    EXPECT_TRUE(rig.server.requests.empty());
}

TEST_F(SendDiagnostics, SuggestedNamesAndReferences) {
    // Seconds are cut off, not rounded: 9:05:59 gives 0905, with month, day and hour padded to two
    // digits.
    EXPECT_EQ(DiagnosticsFlow::suggestedFileName(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 59))),
              "PlexaStudio-diagnostics-20260307-0905.psdiag");
    EXPECT_EQ(DiagnosticsFlow::suggestedFileName(QDateTime(QDate(2026, 12, 31), QTime(23, 59))),
              "PlexaStudio-diagnostics-20261231-2359.psdiag");
    struct Case {
        const char* body;
        const char* reference;
    };
    // Only a string under "reference" in a JSON object counts. A number, another key, an array,
    // text that is not JSON and an empty body all give an empty reference, not an error.
    const Case cases[] = {
        {R"({"reference":"CVN-1"})", "CVN-1"}, {R"({"reference":12})", ""}, {R"({"other":"x"})", ""},
        {R"(["reference"])", ""},             {"not json", ""},            {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(DiagnosticsFlow::referenceOf(c.body), QString::fromLatin1(c.reference));
    }
}

}  // namespace send_diagnostics_test
}  // namespace plexa::views
