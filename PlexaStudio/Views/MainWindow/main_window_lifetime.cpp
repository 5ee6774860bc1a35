// main_window_lifetime: the main window's start-up, with the engine and what it has to say, and its
// closing, asking first over work under way or unsaved.
#include "Views/MainWindow/MainWindow.hpp"

#include "Views/MainWindow/main_window_parts.hpp"

#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/shell_messages.hpp"
#include "Shell/window_placement.hpp"
#include "Views/Export/export_flow.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>

#include <utility>

namespace plexa::views {

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    layOutOverlay();
    if (m_started) return;
    m_started = true;
    shell::detach(QStringLiteral("MainWindow.StartAsync"), startAsync());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_closeConfirmed && m_workRunning && m_workRunning()) {
        event->ignore();
        shell::detach(QStringLiteral("MainWindow.AskBeforeClosing"), closeIfAnsweredAsync([this] {
                          return shell::Dialog::confirmAsync(
                              this, QStringLiteral("Plexa Studio is still working"),
                              QStringLiteral("An import, a save or an undo is still running. Closing now stops it, "
                                             "and what it was doing may be lost."),
                              QStringLiteral("Close anyway"), QStringLiteral("Keep working"), false);
                      }));
        return;
    }
    // Work in no project file comes back at the next start; the user may still want it saved.
    if (!m_closeConfirmed && m_session && m_session->isRunning() && !isBusy() && m_unsavedWork && m_unsavedWork() &&
        m_askBeforeQuitting) {
        event->ignore();
        shell::detach(QStringLiteral("MainWindow.AskBeforeQuitting"), closeIfAnsweredAsync(m_askBeforeQuitting));
        return;
    }
    shell::guard(QStringLiteral("MainWindow.Closing"), [this] {
        // The chosen step is saved, not the scale a too small window forced.
        shell::WindowPlacement::save(*this, m_zoom.step());
        Q_EMIT closingWindowsBeside();
        if (!m_session) return;
        // Out of sight first: the engine is given a moment to finish the request under way.
        hide();
        m_session->client().end();
        Q_EMIT engineEndedAtClose();
    });
    QMainWindow::closeEvent(event);
}

QCoro::Task<> MainWindow::closeIfAnsweredAsync(std::function<QCoro::Task<bool>()> ask) {
    if (m_askingBeforeClosing) co_return;
    m_askingBeforeClosing = true;
    QPointer<MainWindow> alive(this);
    bool close = false;
    try {
        close = co_await ask();
    } catch (const std::exception&) {
        close = false;
    }
    if (!alive) co_return;
    m_askingBeforeClosing = false;
    if (!close) co_return;
    m_closeConfirmed = true;
    // Queued: the answer may come while the refused close is still being handled.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

QCoro::Task<> MainWindow::startAsync() {
    showBusy(QStringLiteral("Starting the engine…"), QStringLiteral("Loading the Korg format engine."));
    QPointer<MainWindow> alive(this);
    try {
        auto session = co_await engine::EngineSession::startAsync(
            nullptr, std::nullopt, [this](engine::EngineClient& client) { m_startingClient = &client; });
        if (!alive || m_going) co_return;  // closed while the engine started: the session ends with this frame
        m_session = std::move(session);
        m_userBadge->setText(m_session->username);
        m_engineBadge->setText(QStringLiteral("engine ") + m_session->appVersion);
        watchEngine();
        m_start->setSession(m_session.get());
        connect(m_start, &StartPage::status, this, &MainWindow::setStatusText);
        connect(m_start, &StartPage::modeChanged, this, [this](const BuildMode& mode) {
            shell::detach(QStringLiteral("MainWindow.ShowBuildMode"), showBuildMode(mode));
        });
        connect(m_start, &StartPage::keyboardChosen, this, [this](const QString& key, const QString& label) {
            shell::detach(QStringLiteral("MainWindow.ChooseKeyboardOnStart"), chooseKeyboardOnStartAsync(key, label));
        });
        m_validation->setSession(m_session.get());
        connect(m_validation, &ValidationPage::status, this, &MainWindow::setStatusText);
        connect(m_validation, &ValidationPage::busy, this, &MainWindow::showBusy);
        connect(m_validation, &ValidationPage::idle, this, &MainWindow::hideBusy);
        connect(m_validation, &ValidationPage::setListChanged, this, [this](const QString& setList) {
            shell::detach(QStringLiteral("MainWindow.SetListChangedElsewhere"),
                        m_builder->setListChangedElsewhereAsync(setList));
        });
        co_await refreshPackagesAsync();
        // Said at the start after it, until read: the user otherwise never learns where that package is.
        if (alive && m_session) m_untoldExport = ExportFlow::untoldExportStatus(*m_session);
        // A start on a new, empty database while the copies of the sets stand: said whole, once.
        if (alive && m_session && !m_session->databaseStartedAfresh.isEmpty())
            m_startNotice = m_session->databaseStartedAfresh;
    } catch (const std::exception& failure) {
        if (!alive || m_going) co_return;
        m_startFailure = mainWindowFailureText(failure);
        setStatusText(QStringLiteral("The engine did not start: ") + m_startFailure);
    }
    if (!alive) co_return;
    hideBusy();
    // The status line cuts a long sentence: the whole of it, with what to do, stands in a dialog.
    if (!m_startFailure.isEmpty()) {
        co_await showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("The engine did not start"),
                                                                m_startFailure, QStringLiteral("OK")));
        if (!alive) co_return;
    }
    if (!m_startNotice.isEmpty()) {
        co_await showIgnoringFailure(shell::Dialog::informAsync(
            this, QStringLiteral("Plexa Studio started with a new, empty database"), m_startNotice, QStringLiteral("OK")));
        if (!alive) co_return;
    }
    co_await tellUntoldExportAsync();
    if (!alive) co_return;
    try {
        co_await offerCrashReportAsync();
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("CrashReportOffer"), std::current_exception());
    }
    if (alive) Q_EMIT startupFinished();
}

QCoro::Task<> MainWindow::refreshPackagesAsync() {
    if (!m_session) co_return;
    if (m_packagesRefresher) {
        co_await m_packagesRefresher();
        co_return;
    }
    QPointer<MainWindow> alive(this);
    const auto packages = co_await m_session->listDonorsAsync();
    if (!alive) co_return;
    setStatusText(shell::ShellMessages::setsImported(static_cast<qint64>(packages.size())));
    Q_EMIT packagesListed(packages);
    co_await refreshStartAsync();
}

QCoro::Task<> MainWindow::tellUntoldExportAsync() {
    const std::optional<QString> untold = std::exchange(m_untoldExport, std::nullopt);
    if (!untold || !m_session) co_return;
    setStatusText(*untold);
    QPointer<MainWindow> alive(this);
    co_await showIgnoringFailure(
        shell::Dialog::informAsync(this, ExportFlow::untoldExportTitle(*m_session), *untold, QStringLiteral("OK")));
    // Read: the next start says nothing of it.
    if (alive) co_await ExportFlow::toldAsync(m_session.get(), true);
}

}  // namespace plexa::views
