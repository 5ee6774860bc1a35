#pragma once
// flow_host: what the main window's flows need of the window: the engine session, an owner for
// their dialogs, the one status line and the one busy overlay. The main window is the host; the
// flows' tests put a small stand-in in its place, so a flow runs without the whole window.
#include "Engine/engine_session.hpp"

#include <QDir>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace plexa::views {

class FlowHost {
public:
    virtual ~FlowHost() = default;
    // None until the engine has started; every flow returns at once without it.
    virtual engine::EngineSession* session() const = 0;
    // The window that owns the flows' dialogs and pickers.
    virtual QWidget* dialogOwner() = 0;
    virtual QString statusText() const = 0;
    virtual void setStatusText(const QString& text) = 0;
    // The one busy overlay: no nesting, one hide ends it.
    virtual void showBusy(const QString& title, const QString& detail) = 0;
    virtual void hideBusy() = 0;
    virtual bool isBusy() const = 0;
};

// A picked place the flows can use: a path on this computer, not an address only a picker knows.
inline bool isLocalPick(const QString& path) {
    return QDir::isAbsolutePath(path) && !path.contains(QStringLiteral("://"));
}

// A host without a window, for a page shown on its own (pictures, benchmarks, tests): it keeps
// the status line's text and has no busy overlay.
class DetachedFlowHost : public FlowHost {
public:
    explicit DetachedFlowHost(engine::EngineSession* session = nullptr, QWidget* owner = nullptr)
        : m_session(session), m_owner(owner) {}
    engine::EngineSession* session() const override { return m_session; }
    QWidget* dialogOwner() override { return m_owner; }
    QString statusText() const override { return m_status; }
    void setStatusText(const QString& text) override { m_status = text; }
    void showBusy(const QString&, const QString&) override {}
    void hideBusy() override {}
    bool isBusy() const override { return false; }

private:
    engine::EngineSession* m_session;
    QWidget* m_owner;
    QString m_status;
};

// The host of flows and pages made before their window: once given the window it forwards to
// it; until then, and once that window is gone, there is no session and nothing shows.
class ForwardingFlowHost : public FlowHost {
public:
    // `host` is the window itself, a QWidget that is a FlowHost.
    template <typename Window>
    void forwardTo(Window* host) {
        m_window = host;
        m_host = host;
    }
    engine::EngineSession* session() const override { return host() ? host()->session() : nullptr; }
    QWidget* dialogOwner() override { return host() ? host()->dialogOwner() : nullptr; }
    QString statusText() const override { return host() ? host()->statusText() : QString(); }
    void setStatusText(const QString& text) override {
        if (FlowHost* to = host()) to->setStatusText(text);
    }
    void showBusy(const QString& title, const QString& detail) override {
        if (FlowHost* to = host()) to->showBusy(title, detail);
    }
    void hideBusy() override {
        if (FlowHost* to = host()) to->hideBusy();
    }
    bool isBusy() const override { return host() && host()->isBusy(); }

private:
    FlowHost* host() const { return m_window ? m_host : nullptr; }

    QPointer<QWidget> m_window;
    FlowHost* m_host = nullptr;
};

}  // namespace plexa::views
