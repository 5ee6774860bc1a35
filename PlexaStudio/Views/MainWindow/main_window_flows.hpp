#pragma once
// main_window_flows: the main window with its flows and the pages they drive: the Sets page over
// the imported-sets flow, the import flow, the Programs and Combinations pages, the project files
// and undo flow, placing sounds, the export, the sample import window, the silent and Combination parts dialogs, the About window and the diagnostics command. It makes them, hands the pages to
// the window and connects the window's commands to the flows and the flows' refresh requests back
// to the window, in the order the flows await them. The pages and flows are made before the window, so they reach it through a
// host that forwards to the window once it exists.
#include "Views/Common/flow_host.hpp"
#include "Views/MainWindow/MainWindow.hpp"

#include <QPointer>

#include <chrono>
#include <memory>

namespace plexa::views {

class AboutFlow;
class CleanupFlow;
class CombinationPartsDialog;
class DiagnosticsFlow;
class EditMySetFlow;
class ExportFlow;
class ImportFlow;
class ImportedSetsFlow;
class PlacingFlow;
class PreExportChecks;
class SampleIntakeHandOff;
class SilentPartsDialog;
class ProjectFilesFlow;
class SetsPage;
class SoundBrowsePage;

class MainWindowFlows : public QObject {
    Q_OBJECT
public:
    // The window, with its flows as its children; the pages the flows do not drive are taken
    // from `pages` (stand-ins where empty).
    static std::unique_ptr<MainWindow> createWindow(MainWindowPages pages = {});
    ~MainWindowFlows() override;

    ImportedSetsFlow& sets() { return *m_sets; }
    ImportFlow& import() { return *m_import; }
    ProjectFilesFlow& project() { return *m_project; }
    AboutFlow& about() { return *m_about; }
    DiagnosticsFlow& diagnostics() { return *m_diagnostics; }
    EditMySetFlow& editMySet() { return *m_editMySet; }
    PlacingFlow& placing() { return *m_placing; }
    ExportFlow& exporting() { return *m_export; }
    SampleIntakeHandOff& sampleIntake() { return *m_sampleIntake; }
    SilentPartsDialog& silentParts() { return *m_silentParts; }
    CombinationPartsDialog& combinationParts() { return *m_combinationParts; }
    CleanupFlow& cleanup() { return *m_cleanup; }
    SetsPage& setsPage() { return *m_setsPage; }
    SoundBrowsePage& programsPage() { return *m_programs; }
    SoundBrowsePage& combisPage() { return *m_combis; }

    // The flows of a window made by createWindow.
    static MainWindowFlows* of(MainWindow& window);

private:
    MainWindowFlows();
    MainWindowPages pages(MainWindowPages others);
    // The flows joined to the window made for them, one concern at a time.
    void attach(MainWindow& window);
    void attachSets();
    void attachEditMySet();
    void attachImport();
    void attachProjectFiles();
    void attachExport();
    void attachPlacing();
    void attachSampleIntake();
    void attachCleanup();
    void attachHelp();
    QCoro::Task<> reloadOwnSetListingsAsync();
    // The browse pages that show a set list it again.
    QCoro::Task<> reloadBrowsePagesAsync();
    // The browse pages that show that imported set, then the Set Lists page, read it again.
    QCoro::Task<> reloadPagesShowingAsync(QString packageId);
    // The Edit my set window of the set an undo changed, the undo's words kept in the status line.
    QCoro::Task<> showEditMySetAsync(QString packageId);
    QCoro::Task<> reloadAfterNewSetChangedAsync();
    // Lists the imported sets; the first time (start-up), the title then names the project file.
    QCoro::Task<> refreshPackagesAsync();
    // From then on, the Edit menu's Undo and Redo are named again after the engine's answers.
    void followUndoNames();

    ForwardingFlowHost m_host;
    QPointer<MainWindow> m_window;
    ImportedSetsFlow* m_sets = nullptr;
    ImportFlow* m_import = nullptr;
    ProjectFilesFlow* m_project = nullptr;
    AboutFlow* m_about = nullptr;
    DiagnosticsFlow* m_diagnostics = nullptr;
    EditMySetFlow* m_editMySet = nullptr;
    PlacingFlow* m_placing = nullptr;
    PreExportChecks* m_checks = nullptr;
    ExportFlow* m_export = nullptr;
    SampleIntakeHandOff* m_sampleIntake = nullptr;
    bool m_titled = false;
    static constexpr std::chrono::milliseconds kRetitleDelay{400};
    static constexpr std::chrono::milliseconds kUndoNamesDelay{60};
    SilentPartsDialog* m_silentParts = nullptr;
    CombinationPartsDialog* m_combinationParts = nullptr;
    CleanupFlow* m_cleanup = nullptr;
    SetsPage* m_setsPage = nullptr;
    SoundBrowsePage* m_programs = nullptr;
    SoundBrowsePage* m_combis = nullptr;
};

}  // namespace plexa::views
