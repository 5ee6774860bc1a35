#pragma once
// import_flow: "Import a set…": asks for a .PCG file or a folder, sends `donor.import` under the
// busy overlay while following the engine's progress file, words a refusal for the user, puts
// the which-keyboard question when the reply carries one, refreshes the imported sets and leaves
// the outcome in the status line. Also the message that offers an import when the engine asks
// for a set first.
#include "Engine/operation_progress.hpp"
#include "Shell/keyboard_question.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/flow_work.hpp"
#include "Views/Import/imported_sets_flow.hpp"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace plexa::views {

class ImportFlow : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours kImportTimeout{1};

    ImportFlow(FlowHost& host, ImportedSetsFlow& sets, QObject* parent = nullptr);

    // True from the moment the engine is asked until the flow has ended.
    bool isImporting() const { return m_importing; }

    // The whole command; does nothing without an engine or while the busy overlay shows.
    QCoro::Task<> importAsync();
    // The which-keyboard question; a chosen keyboard is handed to the window (keyboardChosen).
    QCoro::Task<> askKeyboardAsync(shell::KeyboardQuestion question);
    // One keyboard of the step, or none when cancelled.
    QCoro::Task<std::optional<QString>> pickKeyboardAsync(shell::KeyboardStep step);
    // Shows an engine message; when it asks for a set first (`needsASet`, as the engine said),
    // offers "Import a set…", which runs `beforeImport` (when given) and starts the import without
    // waiting for it.
    QCoro::Task<> sayOrOfferImportAsync(QWidget* owner, QString title, QString message, QString closeText,
                                        bool needsASet, std::function<void()> beforeImport = nullptr);

    // The busy overlay's title and detail for one progress snapshot.
    static QString progressTitle(const engine::OperationProgress::Snapshot& snapshot);
    static QString progressDetail(const engine::OperationProgress::Snapshot& snapshot);
    // The status line after a successful import of `chosenPath`.
    static QString summary(const engine::Json& reply, const QString& chosenPath);
    // The reply's non-empty notes, in order.
    static QStringList notes(const engine::Json& reply);
    // How many sets the reply imported, and how many the chosen folder held.
    static int packageCount(const engine::Json& reply);
    static int folderSetCount(const engine::Json& reply);
    // The last part of a path, trailing slashes removed.
    static QString lastPart(QString path);
    // The question's dialog, built and not shown (results: 1 Yes, 2 No, 0 Not now).
    static QDialog* keyboardQuestionDialog(QWidget* owner, const shell::KeyboardQuestion& question);

Q_SIGNALS:
    // The busy overlay's progress bar: shown at `percent` (the window hides it with the overlay).
    void busyProgress(int percent);
    // The user settled the new set's keyboard: the Set Lists page switches to it (asked by the
    // user), then the start page is refreshed. Connect directly and add that work to `work`:
    // the import awaits it before it lists the sets again.
    void keyboardChosen(const QString& key, const QString& label, plexa::views::FlowWork* work);

private:
    QCoro::Task<> importPathAsync(QString path);
    void showProgress(const engine::OperationProgress::Snapshot& snapshot);

    FlowHost& m_host;
    ImportedSetsFlow& m_sets;
    bool m_importing = false;
    bool m_overlayShown = false;
};

}  // namespace plexa::views
