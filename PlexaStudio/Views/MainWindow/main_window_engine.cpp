// main_window_engine: the main window over its engine: the notice and the dialog that say it
// stopped, and starting it again.
#include "Views/MainWindow/MainWindow.hpp"

#include "Views/MainWindow/main_window_parts.hpp"

#include "Engine/building_words.hpp"

#include "Shell/Controls/info_bar.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/visibility_follower.hpp"
#include "Views/Export/export_flow.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace plexa::views {

namespace {

// What the window says once the engine stopped by itself: what stopped, that nothing saved is
// lost, what to do.
const char* const kEngineStoppedTitle = "Plexa Studio's engine stopped";
const char* const kEngineStoppedWords =
    "The engine, the part of Plexa Studio that reads and writes your sets, stopped. Nothing you saved is lost: your "
    "imported sets, your projects and every change it had finished are kept. Start it again to go on working.";
const char* const kRestartEngine = "Start the engine again";

}  // namespace

// Returns the wrapping box, not the bar, for the caller to place. The margins belong to the box,
// so the box has to hide along with the bar or its padding would stay on the page.
QWidget* MainWindow::buildEngineNotice() {
    // Above every page, where the user looks whichever page shows; it takes no room while closed.
    auto* box = new QWidget(m_zoomHost);
    auto* margins = new QVBoxLayout(box);
    margins->setContentsMargins(16, 10, 16, 0);
    m_engineNotice = new shell::InfoBar(box);
    margins->addWidget(m_engineNotice);
    box->hide();
    m_engineNotice->installEventFilter(new shell::VisibilityFollower(box, this));
    m_engineNotice->setObjectName(QStringLiteral("EngineStoppedNotice"));
    m_engineNotice->setSeverity(shell::InfoBar::Severity::Error);
    // The user cannot dismiss the notice: it stays while the engine is down, and
    // restartEngineAsync closes it.
    m_engineNotice->setClosable(false);
    m_engineNotice->setTitle(QString::fromUtf8(kEngineStoppedTitle));
    m_engineNotice->setMessage(QString::fromUtf8(kEngineStoppedWords));
    auto* restart = new QPushButton(QString::fromUtf8(kRestartEngine));
    restart->setObjectName(QStringLiteral("RestartEngineButton"));
    restart->setProperty("class", QStringLiteral("accent"));
    connect(restart, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("MainWindow.RestartEngine"), restartEngineAsync()); });
    m_engineNotice->setActionButton(restart);
    m_engineNotice->setOpen(false);
    return box;
}

// Gate for commands that need the engine: true only for a running session. Otherwise it returns
// false at once and, unless the window is still starting or busy, leaves a dialog open that says
// why. The command that asked is not run later, even if the user restarts the engine from that
// dialog.
bool MainWindow::engineRunningOrSay() {
    if (m_session && m_session->isRunning()) return true;
    // Still starting: the busy overlay says so.
    if (!m_started || isBusy()) return false;
    if (m_session) {
        // It ran and stopped: said as the notice says it, with the way to start it again.
        shell::detach(QStringLiteral("MainWindow.EngineStopped"), [](QPointer<MainWindow> window) -> QCoro::Task<> {
            // The window comes in as a parameter because parameters are copied into the
            // coroutine's frame. A capture would live in the temporary lambda, which is gone once
            // this statement ends, while the dialog may still be waiting.
            const bool restart = co_await shell::Dialog::confirmAsync(
                window, QString::fromUtf8(kEngineStoppedTitle),
                QStringLiteral("This needs the engine. ") + QString::fromUtf8(kEngineStoppedWords),
                QString::fromUtf8(kRestartEngine), QStringLiteral("Not now"), true);
            if (restart && window) co_await window->restartEngineAsync();
        }(this));
        return false;
    }
    // No session at all, so there is nothing to restart and the dialog only informs. With
    // m_startFailure "disk full" the text ends "which is not running. It did not start: disk
    // full".
    QString text = QStringLiteral("This needs Plexa Studio's engine, which is not running.");
    if (!m_startFailure.isEmpty()) text += QStringLiteral(" It did not start: ") + m_startFailure;
    showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("The engine is not running"), text,
                                                   QStringLiteral("OK")));
    return false;
}

// Needs a session. The unique connection keeps a repeated call for the same client from running
// onEngineStopped twice per stop; Qt can only detect that for a member function, not for a lambda.
void MainWindow::watchEngine() {
    connect(&m_session->client(), &engine::EngineClient::engineStopped, this, &MainWindow::onEngineStopped,
            Qt::UniqueConnection);
}

void MainWindow::onEngineStopped() {
    if (m_going) return;
    m_engineBadge->setText(QStringLiteral("engine stopped"));
    m_engineNotice->setOpen(true);
    // What it checked no longer vouches for the set.
    m_validation->forgetResults();
    setStatusText(QStringLiteral("The engine stopped. Nothing you saved is lost: start it again at the top of the window."));
    Q_EMIT engineStopped();
}

// Does nothing without a session, with a running engine or while another restart is under way, so
// the notice's button and the dialog may both ask. Each await may outlive the window, which is why
// `alive` is tested before members are touched again.
QCoro::Task<> MainWindow::restartEngineAsync() {
    if (!m_session || m_session->isRunning() || m_restarting) co_return;
    m_restarting = true;
    QPointer<MainWindow> alive(this);
    showBusy(QStringLiteral("Starting the engine again…"),
             QStringLiteral("Your sets and ") + engine::BuildingWords::yourSet(m_session->addingTo) +
                 QStringLiteral(" are read again."));
    // Kept outside the try block because a catch handler may not contain co_await; the dialog
    // about the failure is awaited further down.
    std::optional<QString> failure;
    try {
        co_await m_session->restartAsync();
        if (!alive || !m_session) co_return;  // the window is going: its session ended
        m_engineBadge->setText(QStringLiteral("engine ") + m_session->appVersion);
        m_engineNotice->setOpen(false);
        // Every page reads the engine again when next shown; the one in view now.
        m_builderLoaded = m_multisamplesLoaded = m_auditLoaded = m_settingsLoaded = false;
        // Runs after the loaded flags are cleared. With m_pageKey "audit", for example, only the
        // audit page is loaded below, and the others wait until they are shown.
        co_await refreshPackagesAsync();
        if (!alive) co_return;
        {
            // Listeners receive a pointer to this local object, so it must outlive the emit and be
            // finished before the block ends. The page in view loads only after that.
            FlowWork work;
            Q_EMIT engineRestarted(&work);
            co_await work.finish();
        }
        if (!alive) co_return;
        if (m_pageKey == QLatin1String("builder")) co_await initializeBuilderAsync();
        else if (m_pageKey == QLatin1String("multisamples")) co_await initializeMultisamplesAsync();
        else if (m_pageKey == QLatin1String("audit")) co_await initializeAuditAsync();
        else if (m_pageKey == QLatin1String("settings")) co_await initializeSettingsAsync();
    } catch (const std::exception& fault) {
        failure = mainWindowFailureText(fault);
    }
    if (!alive || !m_session) co_return;
    m_restarting = false;
    hideBusy();
    // Asked afresh, because a failure does not mean the engine is down. If restartAsync succeeds
    // and refreshPackagesAsync throws, `failure` is set while `running` is true: the notice stays
    // closed, the status line shows the failure and the export check below still runs.
    const bool running = m_session->isRunning();
    m_engineNotice->setOpen(!running);
    if (!running) m_engineBadge->setText(QStringLiteral("engine stopped"));
    if (failure && !running) {
        setStatusText(QStringLiteral("The engine did not start again: ") + *failure);
        co_await showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("The engine did not start again"),
                                                                *failure, QStringLiteral("OK")));
    } else {
        if (failure) setStatusText(*failure);
        else setStatusText(QStringLiteral("The engine runs again. ") + statusText());
        co_await ExportFlow::toldAgainAsync(m_session.get());
        if (!alive) co_return;
        // Stored first, as the call that follows is given no arguments.
        m_untoldExport = ExportFlow::untoldExportStatus(*m_session);
        co_await tellUntoldExportAsync();
    }
    // Sent for both outcomes, with false after a failed start, and only once the dialogs awaited
    // above have ended.
    if (alive) Q_EMIT restartFinished(running);
}

}  // namespace plexa::views
