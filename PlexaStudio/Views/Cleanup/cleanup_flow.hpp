#pragma once
// cleanup_flow: the main window's "Duplicates & unused…" command: asks the engine for one
// imported set's clean-up, builds the set's panels and report and opens the Duplicates and unused
// sounds window over the main window without blocking it.
#include "Views/Common/flow_host.hpp"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace plexa::views {

class CleanupWindow;

class CleanupFlow : public QObject {
    Q_OBJECT
public:
    using Json = engine::Json;
    using Call = std::function<QCoro::Task<Json>(QString method, Json params)>;

    explicit CleanupFlow(FlowHost& host, QObject* parent = nullptr);

    // Opens the window of the set; nothing without an engine or a set, or while one opens.
    QCoro::Task<> cleanupAsync(QString packageId, QString displayName);
    CleanupWindow* openWindow() const;
    // The set the open window shows; empty without one.
    QString windowPackageId() const;
    // The project changed elsewhere (undo, redo): the open window's tidy panel reloads.
    void refreshTidyPanel();
    // An undo or redo of a change made in the window of that set: the window is raised, or opened,
    // and the status line keeps what the undo said.
    QCoro::Task<> showSetAsync(QString packageId, QString displayName);

    // The window of a clean-up reply with its panels, every request going through `call`.
    static CleanupWindow* makeWindow(const QString& packageId, const Json& reply, const QString& displayName, Call call,
                                     QWidget* owner);

Q_SIGNALS:
    // A panel of the open window changed the set's kept changes.
    void setChanged();

private:
    FlowHost& m_host;
    QPointer<CleanupWindow> m_window;
    QString m_windowPackageId;
    bool m_opening = false;
};

}  // namespace plexa::views
