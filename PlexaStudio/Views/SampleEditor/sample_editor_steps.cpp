// sample_editor_steps: how each of the Sample Editor's steps runs: guarded, with the status line and
// the busy ring, its engine calls, and the count of steps settled.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Engine/engine_client.hpp"
#include "Shell/Controls/progress_ring.hpp"

#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace plexa::views {

// ---- Guard, status, busy ----

void SampleEditorWindow::safe(const char* name, const std::function<void()>& action) {
    // For handlers that run to their end at once. Qt does not support exceptions passing through
    // its event loop, so both kinds are turned into a warning and a status line. The action has
    // finished when this returns, so it may capture locals by reference.
    try {
        action();
    } catch (const std::exception& failure) {
        qWarning("SampleEditor.%s: %s", name, failure.what());
        setStatus(QString::fromUtf8(failure.what()));
    } catch (...) {
        qWarning("SampleEditor.%s: unknown failure", name);
        setStatus(QStringLiteral("Something went wrong."));
    }
}

void SampleEditorWindow::setStatus(const QString& text) {
    if (!m_closed) StatusText->setText(text);
}

void SampleEditorWindow::beginBusy() {
    // Counted even after closing, so that each endBusy still finds its partner.
    ++m_busyCount;
    if (m_closed) return;
    Busy->setVisible(true);
    Busy->setActive(true);
}

void SampleEditorWindow::endBusy() {
    // Steps overlap: after two begins and one end the count is 1 and the ring stays. The floor of
    // zero keeps an extra end from hiding a later step's ring.
    m_busyCount = std::max(0, m_busyCount - 1);
    if (m_closed) return;
    Busy->setVisible(m_busyCount > 0);
    Busy->setActive(m_busyCount > 0);
}

void SampleEditorWindow::finishStep() {
    // Raised before the signal, so a listener reads the new count.
    ++m_settled;
    Q_EMIT settled();
}

QCoro::Task<engine::Json> SampleEditorWindow::callAsync(const char* method, engine::Json params,
                                                        std::chrono::milliseconds timeout) {
    // A lost client is reported as an engine failure, so callers show it through the same handler
    // as the engine's own errors.
    if (!m_client) throw engine::EngineException(engine::EngineError{QStringLiteral("EngineDown"), QStringLiteral("The engine stopped.")});
    QPointer<engine::EngineClient> client = m_client;
    engine::Json result = co_await client->callAsync(QString::fromLatin1(method), std::move(params), timeout);
    co_return result;
}

}  // namespace plexa::views
