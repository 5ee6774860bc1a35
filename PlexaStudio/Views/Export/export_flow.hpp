#pragma once
// export_flow: "Export your set…": the checks before an export in their order, the export name
// and the output folder, the folder the engine says it will write in it (the last question, where
// both can still change), then `plexa.export` awaited behind the modal progress window that the
// engine's progress file feeds, the finish notice when the app is behind other windows, and the
// result dialog with the way on to the load guide and the file manager. A refusal is shown in a
// dialog (offering "Import a set…" when the engine asks for a set first), any other failure in
// the status line. One export at a time, from the command on.
#include "Engine/engine_session.hpp"
#include "Engine/reply_reading.hpp"
#include "Views/Export/export_folder_question.hpp"
#include "Views/Export/export_words.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/page_interfaces.hpp"
#include "Views/Export/pre_export_checks.hpp"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace plexa::views {

class ImportFlow;

class ExportFlow : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours kExportTimeout{2};

    // The name question's panel and its name box (the box lives in the panel).
    struct NamePanel {
        QWidget* panel = nullptr;
        QLineEdit* nameBox = nullptr;
    };

    // `buildMode` and `targetName` read the window's current build mode and the Set Lists page's
    // current target name.
    ExportFlow(FlowHost& host, PreExportChecks& checks, ImportFlow& import, std::function<BuildMode()> buildMode,
               std::function<QString()> targetName, QObject* parent = nullptr);

    // True from the command on until the flow has ended, whatever stage it is in.
    bool isExporting() const { return m_running; }
    // True from the choice of the output folder until the flow has ended: the package is being
    // written or its result shown.
    bool isWritingPackage() const { return m_writing; }
    // The cleaned name the user last confirmed, and the target name it was confirmed for.
    const QString& lastExportName() const { return m_lastExportName; }
    const QString& lastExportTargetName() const { return m_lastExportTargetName; }

    // The command: runs exportAsync without waiting; a failure that leaves it goes to the status
    // line as "Export failed: " and its message.
    void onExport();
    // The whole flow; does nothing without an engine or while an export runs.
    QCoro::Task<> exportAsync();
    // The cleaned name to export under, or none when the user cancels.
    QCoro::Task<std::optional<QString>> askExportNameAsync();
    // The result dialog, then the load guide (when the reply has one), then the file manager
    // (when asked for), then the status line.
    QCoro::Task<> showExportResultAsync(engine::Json reply);
    // The completion sound and a taskbar alert, only when the window is not the active one.
    void exportFinishedNotification();

    // True when the window, or a window it owns (such as the modal progress window), is the
    // active one.
    static bool windowInFront(const QWidget* window);

    // The name question's panel for the proposed name.
    static NamePanel exportNamePanel(const QString& proposedName);
    // The name question, built and not shown: "Choose folder…" is enabled while the box's text
    // cleans to a name, and `typed` follows that text (the box dies with the dialog).
    // `cut` (when given) turns true once a typed or pasted name did not fit the box whole.
    static QDialog* exportNameDialog(QWidget* owner, const QString& proposedName, std::shared_ptr<QString> typed,
                                     std::shared_ptr<bool> cut = nullptr);
    // The last question before anything is written, built and not shown: the question's panel,
    // "Export" (on while the question says the export may go ahead) and "Cancel".
    static QDialog* exportFolderDialog(QWidget* owner, ExportFolderQuestion& question);
    static QString exportFolderTitle();
    // What the result says of a name cut to fit: the name the package has.
    static QString nameCutLine(const QString& packageName);
    // The result dialog, built and not shown: "Next" when a load guide follows, else "Close", and
    // "Show in file manager".
    static QDialog* exportResultDialog(QWidget* owner, const ExportWords::ResultText& text);
    // The folder picker's title; adding to the user's own set, it names `setName`.
    static QString folderPickerTitle(bool adding, const QString& setName = {});
    // The status line while the package is written, and after a refusal.
    static QString exportingStatus();
    static QString stoppedStatus();
    // The status line under and after the stop dialog: what stopped the export, its first
    // paragraph after stoppedStatus; for an engine that stopped, that the next start of it tells
    // whether the package was finished.
    static QString stoppedStatusFor(const engine::EngineError& refusal);
    // The stop dialog's words for an engine that stopped during the export.
    static QString engineStoppedText();
    // The status line at start after the last engine was stopped in an export: where its package is.
    static QString stoppedExportStatus(const engine::EngineSession::StoppedExport& stopped);
    // What the start after an export the user was never told the end of says, from the engine's
    // record of it (engine.info's "stoppedExport", told at every start until toldAsync); none when
    // nothing was left untold.
    static std::optional<QString> untoldExportStatus(const engine::EngineSession& session);
    // The title of the dialog that says it: an export stopped, or only the engine's notices of its
    // record of one (exportRecordNotices).
    static QString untoldExportTitle(const engine::EngineSession& session);
    // The user has read how the last export ended, or what the start said of one cut short: the
    // engine is told, and the next start says nothing of it. `noticesRead`: the start's dialog was
    // read, whose words are the session's notices of the record; the engine is told of each, by its
    // keptAs, and the session keeps them no longer once it heard. An engine that did not hear it (it
    // stopped meanwhile) is told once it runs again (toldAgainAsync).
    static QCoro::Task<> toldAsync(engine::EngineSession* session, bool noticesRead = false);
    // After the engine was started again: what the user was told while it was gone is told to it,
    // and what it says of that export is not said again.
    static QCoro::Task<> toldAgainAsync(engine::EngineSession* session);
    // The status line after the result dialog.
    static QString exportedStatus(const engine::Json& reply);
    // The parameters of `plexa.export`, in their order; `agreedToLose`, the earlier package's files
    // saved over that the user agreed to lose. The engine writes only into the very folder its
    // folder question (ExportFolderQuestion) answered for at that path.
    static engine::Json exportParams(const QString& outputRoot, const QString& packageName, bool switchOffMuteLayers,
                                     const QStringList& agreedToLose = {});

Q_SIGNALS:
    // An export was sent to the engine and has ended, written or refused: what the checks found
    // before it is of another moment.
    void exportEnded();
    // The last question before the export opened, or its output folder changed: the checks judge
    // the folder and its drive afresh.
    void outputFolderSeen();

private:
    // Tells the engine what the user read (each notice by its keptAs): heard, nothing is left to
    // tell it.
    static QCoro::Task<> tellEngineToldAsync(engine::EngineSession* session);
    // exportAsync with its failures told in the status line.
    QCoro::Task<> exportCommandAsync();
    // When the folder the picker would open in was chosen on a removable drive and is on the
    // computer's own disk now, the picker opens beside it instead, where the drive would show.
    QCoro::Task<> openPickerWhereTheDriveIsAsync(QString packageName);
    // The checks in their order; the layer answer to go on with, or none to stop.
    QCoro::Task<std::optional<PreExportChecks::MuteLayersAnswer>> runChecksAsync(bool adding);
    // From the folder choice on: the request behind the progress window, then the result.
    // The output folder and the name to export under, once the user has seen where the package
    // goes and chosen Export; none when cancelled.
    struct ExportTarget {
        QString outputRoot;
        QString packageName;
        // The earlier package's files the keyboard saved over that the user agreed to lose.
        QStringList agreedToLose;
    };
    QCoro::Task<std::optional<ExportTarget>> askExportFolderAsync(QString outputRoot, QString packageName,
                                                                  QString pickerTitle);
    QCoro::Task<> writePackageAsync(ExportTarget target, bool switchOffMuteLayers);
    QCoro::Task<engine::Json> exportBehindProgressAsync(engine::Json params);
    QCoro::Task<> showExportStoppedAsync(engine::EngineError refusal);
    // The export judges the window as it was when the request ended, the progress window still
    // over it.
    void notifyExportFinished(bool windowInFront);

    FlowHost& m_host;
    PreExportChecks& m_checks;
    ImportFlow& m_import;
    std::function<BuildMode()> m_buildMode;
    std::function<QString()> m_targetName;
    bool m_running = false;
    bool m_writing = false;
    bool m_inFrontWhenWritten = false;
    QString m_lastExportName;
    QString m_lastExportTargetName;
    bool m_nameCut = false;  // the name being exported was cut to fit the box
};

}  // namespace plexa::views
