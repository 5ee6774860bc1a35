#pragma once
// edit_my_set_flow: the main window's side of Edit my set. It opens one imported set for editing
// (the engine first, then the window), keeps the one open window, and closes it without leaving
// Edit my set in the engine when the main window replaces it (another set opened, a project
// started or opened, the set removed, the main window closing).
#include "Views/Common/flow_host.hpp"
#include "Views/EditMySet/edit_set_window.hpp"

#include <QObject>
#include <QPointer>

#include <functional>

namespace plexa::views {

class EditMySetFlow : public QObject {
    Q_OBJECT
public:
    // `setName` names an imported set by its id ("this set" when none matches); `undoRedo` is the
    // project's undo and redo as the window runs them.
    EditMySetFlow(FlowHost& host, std::function<QString(const QString& packageId)> setName,
                  EditSetWindow::UndoRedo undoRedo, QObject* parent = nullptr);
    ~EditMySetFlow() override;

    EditSetWindow* window() const { return m_window; }
    bool isOpening() const { return m_opening; }

    // The row command "Edit my set…".
    QCoro::Task<> openAsync(QString packageId);
    // Closes the open window as the main window's own close: no leaving is sent.
    void closeWindow();
    // Closes it when it edits that set.
    void closeWindowFor(const QString& packageId);
    // The project changed in another window.
    void projectChanged();

Q_SIGNALS:
    // The open window kept a change.
    void changed();

private:
    FlowHost& m_host;
    std::function<QString(const QString&)> m_setName;
    EditSetWindow::UndoRedo m_undoRedo;
    QPointer<EditSetWindow> m_window;
    bool m_opening = false;
};

}  // namespace plexa::views
