// cleanup_flow: opening the Duplicates and unused sounds window of one set.
#include "Views/Cleanup/cleanup_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/window_placement.hpp"
#include "Views/Cleanup/cleanup_window.hpp"
#include "Views/Cleanup/doctor_panel.hpp"
#include "Views/Cleanup/merge_panel.hpp"
#include "Views/Cleanup/tidy_panel.hpp"
#include "Views/Cleanup/tidy_space_panel.hpp"

namespace plexa::views {

CleanupFlow::CleanupFlow(FlowHost& host, QObject* parent) : QObject(parent), m_host(host) {
    setObjectName(QStringLiteral("CleanupFlow"));
}

// Each panel gets its own copy of `call`. The tidy panel is built first because the space panel's
// callback holds a plain pointer to it and asks it to reload, so the tidy panel must still exist
// whenever that callback runs.
CleanupWindow* CleanupFlow::makeWindow(const QString& packageId, const Json& reply, const QString& displayName, Call call,
                                       QWidget* owner) {
    auto* tidy = new TidyPanel(packageId, reply, call);
    tidy->setSpacePanel(new TidySpacePanel(packageId, call, [tidy] { return tidy->refreshPendingAsync(); }));
    return new CleanupWindow(CleanupReport(reply, displayName), tidy, owner);
}

CleanupWindow* CleanupFlow::openWindow() const {
    return m_window.data();
}

QString CleanupFlow::windowPackageId() const {
    // The stored id is not cleared when the window closes, so the window itself is checked first.
    return m_window ? m_windowPackageId : QString();
}

void CleanupFlow::refreshTidyPanel() {
    // Through the tidy panel's change signal, so every panel and list of the window reads the set
    // again: an undo elsewhere can take back a merge or a repair as well.
    if (m_window && m_window->tidyPanel())
        shell::detach(QStringLiteral("CleanupFlow.Refresh"), m_window->tidyPanel()->refreshPendingAsync());
}

QCoro::Task<> CleanupFlow::showSetAsync(QString packageId, QString displayName) {
    if (m_window && m_windowPackageId == packageId) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        co_return;
    }
    QPointer<CleanupFlow> alive(this);
    // Read before cleanupAsync() writes its own messages over it. It is put back only when the
    // set's window did open; after a failure the failure text stays.
    const QString status = m_host.statusText();
    co_await cleanupAsync(packageId, displayName);
    if (alive && m_window && m_windowPackageId == packageId) m_host.setStatusText(status);
}

// The strings are taken by value because the coroutine uses them after it has been suspended.
QCoro::Task<> CleanupFlow::cleanupAsync(QString packageId, QString displayName) {
    engine::EngineSession* session = m_host.session();
    // Nothing suspends between this check and setting m_opening, so a second call made while the
    // engine answers ends here.
    if (!session || packageId.isEmpty() || m_opening) co_return;
    QPointer<CleanupFlow> alive(this);
    m_opening = true;
    m_host.setStatusText(QStringLiteral("Looking for duplicates and unused sounds in '") + displayName +
                         QString::fromUtf8("'…"));
    try {
        engine::EngineClient* client = &session->client();
        const QString method = QStringLiteral("donor.cleanup");
        Json args = engine::JsonArgs::of("packageId", packageId);
        const Json reply = co_await client->callAsync(method, std::move(args));
        // The flow may have been destroyed during the wait, and the member accesses below depend
        // on it.
        if (!alive) co_return;
        QWidget* owner = m_host.dialogOwner();
        CleanupWindow* window = makeWindow(
            packageId, reply, displayName,
            [client](QString method, Json params) { return client->callAsync(std::move(method), std::move(params)); }, owner);
        // Closing deletes the window; m_window is a QPointer and then turns null, which
        // openWindow() and showSetAsync() rely on.
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (engine::EngineSession* now = m_host.session()) window->setAddingTo(now->addingTo);
        // After the window's own handlers: other windows learn that the project changed.
        if (TidyPanel* tidy = window->tidyPanel()) connect(tidy, &TidyPanel::changed, this, &CleanupFlow::setChanged);
        if (MergePanel* merge = window->mergePanel()) connect(merge, &MergePanel::changed, this, &CleanupFlow::setChanged);
        if (DoctorPanel* inspector = window->inspector())
            connect(inspector, &DoctorPanel::changed, this, &CleanupFlow::setChanged);
        m_window = window;
        m_windowPackageId = packageId;
        // Fitting comes before centring, since the centre is worked out from the window's final
        // width and height.
        shell::WindowPlacement::fitToScreen(*window, owner);
        // At the centre of its owner.
        if (owner) window->move(owner->frameGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
        window->show();
        m_host.setStatusText(QStringLiteral("Duplicates and unused sounds: '") + displayName + QStringLiteral("'."));
    } catch (const std::exception& failure) {
        if (alive) m_host.setStatusText(QString::fromUtf8(failure.what()));
    }
    // Reached after success and after a caught failure alike; left true, the flag would make each
    // later call return at once.
    if (alive) m_opening = false;
}

}  // namespace plexa::views
