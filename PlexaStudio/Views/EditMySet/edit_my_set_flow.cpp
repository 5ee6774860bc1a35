// edit_my_set_flow: opening an imported set in the Edit my set window, and closing that window.
#include "Views/EditMySet/edit_my_set_flow.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/window_placement.hpp"

namespace plexa::views {

using Json = EditWords::Json;

namespace {

// The window's engine call: any method and params, passed on unchanged.
QCoro::Task<EditWords::Json> editCallThrough(QPointer<engine::EngineClient> client, QString method, EditWords::Json params) {
    // The pointer turns null when the client is destroyed, which can happen while a window still
    // holds this call. Throwing EngineException lets callers treat it like any other engine error.
    if (!client) throw engine::EngineException({"EngineStopped", "The engine is not running."});
    co_return co_await client->callAsync(std::move(method), std::move(params));
}

}  // namespace

EditMySetFlow::EditMySetFlow(FlowHost& host, std::function<QString(const QString&)> setName,
                             EditSetWindow::UndoRedo undoRedo, QObject* parent)
    : QObject(parent), m_host(host), m_setName(std::move(setName)), m_undoRedo(std::move(undoRedo)) {}

EditMySetFlow::~EditMySetFlow() {
    // m_window is a QPointer and owns nothing, so an open window has to be closed explicitly.
    closeWindow();
}

QCoro::Task<> EditMySetFlow::openAsync(QString packageId) {
    engine::EngineSession* session = m_host.session();
    // m_opening stays true during the engine call, so a second request made meanwhile is dropped
    // and two windows cannot be opened at once.
    if (!session || packageId.isEmpty() || m_opening) co_return;
    // A set that is already open only has its window brought forward; the engine is not asked
    // again.
    if (m_window && m_window->state().packageId == packageId) {
        m_window->raise();
        m_window->activateWindow();
        co_return;
    }
    m_opening = true;
    // This object can be destroyed while the engine call is pending, so every use of members after
    // the wait depends on this guard.
    QPointer<EditMySetFlow> alive(this);
    const QString name = m_setName ? m_setName(packageId) : QString();
    // The message is kept for after the try block because a coroutine may not co_await inside a
    // catch handler.
    QString refusal;
    try {
        m_host.setStatusText(EditWords::opening(name));
        Json params = Json::object();
        params["packageId"] = packageId;
        const Json reply = co_await session->client().callAsync(QStringLiteral("donor.edit_open"), params);
        if (!alive) co_return;
        // The old window goes only after the engine has accepted the new set. If the engine
        // refuses, the window that was open stays.
        closeWindow();
        // The window's call holds a guarded pointer and not the session, so a call made after the
        // client is gone ends in the exception of editCallThrough.
        QPointer<engine::EngineClient> client(&session->client());
        auto* window = new EditSetWindow(
            reply, [client](QString method, Json args) { return editCallThrough(client, std::move(method), std::move(args)); },
            m_undoRedo, m_host.dialogOwner());
        m_window = window;
        connect(window, &EditSetWindow::changed, this, &EditMySetFlow::changed);
        connect(window, &EditSetWindow::closed, this, [this, window] {
            // An earlier window may report its closing after a newer one took its place; the
            // comparison keeps the newer pointer intact.
            if (m_window == window) m_window = nullptr;
            // A window still running a task is left to its owner: the task resumes into it.
            if (!window->isBusy()) window->deleteLater();
        });
        shell::WindowPlacement::fitToScreen(*window, m_host.dialogOwner());
        window->show();
        m_host.setStatusText(EditWords::opened(name));
    } catch (const engine::EngineException&) {
        refusal = shell::CrashReporter::message(std::current_exception());
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("OnEditMySet"), std::current_exception());
        if (alive) m_host.setStatusText(QStringLiteral("Edit my set: ") + shell::CrashReporter::message(std::current_exception()));
    }
    if (!alive) co_return;
    // Reached after success and after both kinds of failure, so a failed opening does not block
    // the next one.
    m_opening = false;
    if (refusal.isEmpty()) co_return;
    m_host.setStatusText(refusal);
    co_await shell::Dialog::informAsync(m_host.dialogOwner(), QStringLiteral("This set cannot be edited"), refusal,
                                      QStringLiteral("OK"));
}

void EditMySetFlow::closeWindow() {
    EditSetWindow* window = m_window;
    // Cleared before close(), so whatever runs in answer to the closed signal already sees no open
    // window.
    m_window = nullptr;
    if (!window) return;
    // Must come before close(): it is what marks this as the main window's close, for which no
    // leaving is sent.
    window->setLeftEngine();
    window->close();
}

void EditMySetFlow::closeWindowFor(const QString& packageId) {
    if (m_window && m_window->state().packageId == packageId) closeWindow();
}

void EditMySetFlow::projectChanged() {
    if (m_window) m_window->projectChanged();
}

}  // namespace plexa::views
