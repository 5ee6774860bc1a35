/*
 * Builds a window with a header, a page stack, a busy overlay and a status line, and ties one
 * engine session to its lifetime. The first show event launches startAsync, which raises the
 * overlay, waits for the engine, fills the badges, lists the imported sets, lowers the overlay
 * again and emits startupFinished. m_session is null until the engine has started, so the
 * destructor, closeEvent and refreshPackagesAsync test it before use. Closing saves the placement
 * with the zoom and disposes the engine's client.
 */
#include "Views/MainWindow.hpp"

#include "App/crash_reporter.hpp"
#include "App/dialog.hpp"
#include "App/window_placement.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

// The dynamic property "class" is what style sheet rules select on; it is set straight after
// construction, before the label is first styled, so no repolish is needed.
QLabel* label(const QString& text, const QString& name, const QString& styleClass, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(name);
    if (!styleClass.isEmpty()) widget->setProperty("class", styleClass);
    return widget;
}

// A dialog nobody waits for: when it cannot be shown there is nobody left to tell.
QCoro::Task<> showIgnoringFailure(QCoro::Task<> dialog) {
    // The task is taken by value, so this frame keeps the dialog's coroutine alive until it ends.
    // An exception stops here, whether it came before or after the dialog opened.
    try {
        co_await std::move(dialog);
    } catch (...) {
    }
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Plexa Studio"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kBaseWidth, kBaseHeight);

    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("Root"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(root);
    header->setObjectName(QStringLiteral("Header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 10);
    headerRow->setSpacing(16);
    headerRow->addWidget(label(QStringLiteral("Plexa Studio"), QStringLiteral("Brand"), QStringLiteral("brand"), header));
    headerRow->addStretch(1);
    m_userBadge = label(QString(), QStringLiteral("UserBadge"), QStringLiteral("pill-text"), header);
    m_engineBadge = label(QString(), QStringLiteral("EngineBadge"), QStringLiteral("pill-text"), header);
    headerRow->addWidget(m_userBadge);
    headerRow->addWidget(m_engineBadge);
    column->addWidget(header);

    m_pages = new QStackedWidget(root);
    m_pages->setObjectName(QStringLiteral("Pages"));
    column->addWidget(m_pages, 1);

    m_busyOverlay = new QWidget(root);
    m_busyOverlay->setObjectName(QStringLiteral("BusyOverlay"));
    auto* busyColumn = new QVBoxLayout(m_busyOverlay);
    busyColumn->addStretch(1);
    m_busyTitle = label(QString(), QStringLiteral("BusyTitle"), QStringLiteral("card-title"), m_busyOverlay);
    m_busyDetail = label(QString(), QStringLiteral("BusyDetail"), QStringLiteral("caption"), m_busyOverlay);
    m_busyTitle->setAlignment(Qt::AlignCenter);
    m_busyDetail->setAlignment(Qt::AlignCenter);
    busyColumn->addWidget(m_busyTitle);
    busyColumn->addWidget(m_busyDetail);
    busyColumn->addStretch(1);
    m_busyOverlay->hide();
    // The overlay shares the column with the pages at the same stretch of 1. As one of the two is
    // hidden while the other shows, it takes exactly their place, and the header and status line
    // stay visible.
    column->addWidget(m_busyOverlay, 1);

    m_statusText = label(QString(), QStringLiteral("StatusText"), QStringLiteral("caption"), root);
    m_statusText->setContentsMargins(16, 6, 16, 6);
    column->addWidget(m_statusText);
    setCentralWidget(root);

    // The restored zoom is kept because closeEvent hands it back to WindowPlacement::save; without
    // it the saved zoom would fall back to 1.0.
    m_zoom = app::WindowPlacement::restore(*this);
}

MainWindow::~MainWindow() {
    // A window can be destroyed without a close event, so the client is disposed here too. After a
    // normal close this is a second call on the same client.
    if (m_session) m_session->client().dispose();
}

QString MainWindow::statusText() const {
    return m_statusText->text();
}

void MainWindow::setStatusText(const QString& text) {
    m_statusText->setText(text);
}

void MainWindow::showBusy(const QString& title, const QString& detail) {
    m_busyTitle->setText(title);
    m_busyDetail->setText(detail);
    m_pages->hide();
    m_busyOverlay->show();
}

void MainWindow::hideBusy() {
    m_busyOverlay->hide();
    m_pages->show();
}

bool MainWindow::isBusy() const {
    // isVisibleTo asks whether the overlay would show if the window did, so the answer is right
    // even while the window itself is hidden or not yet open; isVisible would say false then.
    return m_busyOverlay->isVisibleTo(const_cast<MainWindow*>(this));
}

void MainWindow::showUnexpectedError(const QString& message, const std::optional<QString>& bundlePath) {
    // This runs when something has already gone wrong, so a failure while the text is put together
    // or the dialog is started must not raise another error.
    try {
        const QString details =
            bundlePath ? QStringLiteral("A protected diagnostic file was created:\n") + *bundlePath +
                             QStringLiteral("\n\nIt can only be read by Corvane. Please email it to ") +
                             app::CrashReporter::supportEmail() + QLatin1Char('.')
                       : QStringLiteral("Details logged to:\n") + app::CrashReporter::logPath();
        showIgnoringFailure(app::Dialog::informAsync(this, QStringLiteral("Plexa Studio"),
                                                     QStringLiteral("Unexpected error:\n\n") + message +
                                                         QStringLiteral("\n\n") + details,
                                                     QStringLiteral("OK")));
    } catch (...) {
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window is shown again. The flag is set before the start
    // is launched, so the engine is started once per window.
    if (m_started) return;
    m_started = true;
    app::detach(QStringLiteral("MainWindow.StartAsync"), startAsync());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    app::guard(QStringLiteral("MainWindow.Closing"), [this] {
        // The placement is saved while the window still has its geometry, and before the engine is
        // disposed, so a failure there cannot cost the saved placement.
        app::WindowPlacement::save(*this, m_zoom);
        if (m_session) m_session->client().dispose();
    });
    QMainWindow::closeEvent(event);
}

QCoro::Task<> MainWindow::startAsync() {
    showBusy(QStringLiteral("Starting the engine…"), QStringLiteral("Loading the Korg format engine."));
    // The pointer turns null when the window is destroyed, which lets the code after the engine's
    // wait find out whether the members still exist.
    QPointer<MainWindow> alive(this);
    try {
        auto session = co_await engine::EngineSession::startAsync();
        if (!alive) co_return;  // closed while the engine started: the session ends with this frame
        m_session = std::move(session);
        m_userBadge->setText(m_session->username);
        m_engineBadge->setText(QStringLiteral("engine ") + m_session->appVersion);
        co_await refreshPackagesAsync();
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        setStatusText(QStringLiteral("The engine did not start: ") + QString::fromUtf8(failure.what()));
    }
    hideBusy();
    emit startupFinished();
}

QCoro::Task<> MainWindow::refreshPackagesAsync() {
    // Without a session there is nothing to list, and the status line keeps its text.
    if (!m_session) co_return;
    const auto packages = co_await m_session->listDonorsAsync();
    setStatusText(QString::number(packages.size()) + QStringLiteral(" set(s) imported."));
}

}  // namespace plexa::views
