#pragma once
// MainWindow: the app's one window. It hosts every page in one content area beside the
// navigation list, under a header bar and above the status line, with the busy overlay over
// all of it and the menu bar on top. It owns the engine session from start-up to closing: once
// it has opened it starts the engine under the busy overlay, hands the session to the pages,
// lists the imported sets and offers a crash bundle an earlier run left; an engine that stops by
// itself is said at once, with the way to start it again; closing it (after asking over unsaved
// work) saves its placement and ends the engine. It scales its content in zoom steps, switches between day and
// night, and is the host of the flows (FlowHost): they start from its commands, which it
// raises as signals, and report back through its status line and busy overlay.
#include "Engine/engine_session.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/flow_work.hpp"
#include "Views/Common/page_interfaces.hpp"
#include "Views/MainWindow/main_window_zoom.hpp"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace plexa::shell {
class InfoBar;
class ProgressRing;
}

namespace plexa::views {

class AuditView;
class DesignSystemGallery;

class MainWindow : public QMainWindow, public FlowHost {
    Q_OBJECT
public:
    static constexpr int kBaseWidth = MainWindowZoom::kDesignWidth;
    static constexpr int kBaseHeight = MainWindowZoom::kDesignHeight;
    static constexpr int kMinimumWidth = 1024;
    static constexpr int kMinimumHeight = 664;
    // File picker filters: imported sets and project files.
    static constexpr const char* kSetFileFilter = "KORG set (.PCG) (*.PCG *.pcg)";
    static constexpr const char* kProjectFileFilter = "Plexa Studio project (*.psproj)";
    // Settings of the build: where the online manual and the support contact page are.
    static constexpr const char* kManualUrl = "https://corvane.com/plexa-studio/manual";
    static constexpr const char* kSupportUrl = "https://corvane.com/plexa-studio/support";

    // Pages left empty are hosted as stand-ins.
    explicit MainWindow(MainWindowPages pages = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // FlowHost
    engine::EngineSession* session() const override { return m_session.get(); }
    QWidget* dialogOwner() override { return this; }
    QString statusText() const override;
    void setStatusText(const QString& text) override;
    void showBusy(const QString& title, const QString& detail) override;
    void hideBusy() override;
    bool isBusy() const override;
    // True with an engine; else the window says in a dialog that the engine is not running, with
    // what stopped it at the start, or that it stopped and can be started again, and gives false.
    bool engineRunningOrSay();
    // Starts the engine that stopped again, under the busy overlay, and brings the window back to
    // work: the owner signed in as at the start, the sets listed, the pages read again.
    QCoro::Task<> restartEngineAsync();

    // The last-chance error dialog for a fault nothing caught: its message, and the sealed crash
    // bundle's path or, without one, where the crash log is. Not awaited.
    void showUnexpectedError(const QString& message, const std::optional<QString>& bundlePath);

    // The About dialog; its flow lives outside the window and starts from `aboutRequested`.
    void showAbout() { Q_EMIT aboutRequested(); }

    // The target Set List of the Set Lists page, three digits.
    QString targetSetList() const;
    const BuildMode& buildMode() const { return m_buildMode; }

    // Pages by key ("start", "sources", "programs", "combis", "multisamples", "builder",
    // "validation", "audit", "settings", "design").
    QWidget* page(const QString& key) const;
    QString currentPageKey() const { return m_pageKey; }
    // Shows a page as choosing its navigation item does; a key without an item changes nothing.
    void showPage(const QString& key);
    StartPage* startView() const { return m_start; }
    BuilderPage* builderView() const { return m_builder; }
    ValidationPage* validationView() const { return m_validation; }
    AuditView* auditView() const { return m_audit; }

    // Zoom: the chosen step, the scale in use and the window's fit.
    const MainWindowZoom& zoom() const { return m_zoom; }
    double fitScale() const;
    void stepZoom(int delta);
    void resetZoom();

    // Day (light) or night; saving writes the choice for the next start.
    void applyTheme(bool light, bool save);
    // The navigation's wordmark for that appearance.
    void setBrandWordmark(bool light);
    void toggleTheme();

    // Navigation and page flows.
    QCoro::Task<> refreshStartAsync();
    QCoro::Task<> showBuildMode(BuildMode mode);
    // The keyboard chosen on the start page; failures go to the status line.
    QCoro::Task<> chooseKeyboardOnStartAsync(QString deviceKey, QString label);
    // The keyboard the import's question settled: the Set Lists page switches to it as asked
    // by the user, then the start page is read again; failures reach the caller.
    QCoro::Task<> chooseAskedKeyboardAsync(QString deviceKey, QString label);
    QCoro::Task<> initializeBuilderAsync();
    QCoro::Task<> initializeMultisamplesAsync();
    QCoro::Task<> initializeAuditAsync();
    QCoro::Task<> initializeSettingsAsync();
    // The refresh flows after the imported sets or the project changed mark these pages to
    // load again when next shown.
    void markBuilderForReload() { m_builderLoaded = false; }
    bool builderLoaded() const { return m_builderLoaded; }
    void markMultisamplesForReload() { m_multisamplesLoaded = false; }

    // Start-up's listing of the imported sets: the count in the status line and the start page;
    // the imported-sets flow's own refresh once one is set.
    QCoro::Task<> refreshPackagesAsync();
    void setPackagesRefresher(std::function<QCoro::Task<>()> refresher) { m_packagesRefresher = std::move(refresher); }
    // The busy overlay's bar, for flows that report a percentage; hidden again by hideBusy.
    void setBusyProgress(int percent);
    // Whether work that closing would cut short runs (an import, a save, an undo): closing then
    // asks first.
    void setWorkRunning(std::function<bool()> running) { m_workRunning = std::move(running); }
    // Quitting with work that is in no project file: `unsaved` says whether there is some, as last
    // known; `ask` asks whether to save it first and gives whether to quit.
    void setQuitQuestion(std::function<bool()> unsaved, std::function<QCoro::Task<bool>()> ask) {
        m_unsavedWork = std::move(unsaved);
        m_askBeforeQuitting = std::move(ask);
    }
    // The Edit menu's Undo and Redo as the project last named them (ShellMessages::undoRedoItem).
    // Over a text box they are that box's own, and the menu then says only "Undo" and "Redo".
    void nameUndoRedo(const QString& undo, const QString& redo);
    // Offers the newest crash bundle no run has reported yet, once.
    QCoro::Task<> offerCrashReportAsync();

Q_SIGNALS:
    // Start-up has ended (with or without an engine), after the crash offer.
    void startupFinished();
    // The engine stopped by itself while the window was open.
    void engineStopped();
    // The engine was started again (its pages are read again in `work`, connected directly).
    void engineRestarted(plexa::views::FlowWork* work);
    // restartEngineAsync ended, the engine running again or not.
    void restartFinished(bool running);
    // The window is closing: the windows opened beside it close now, while the engine still runs.
    void closingWindowsBeside();
    // The engine the window ended as it closed has gone: what it left for those windows may go.
    void engineEndedAtClose();
    // The status line says something new: what changed the set says so there.
    void statusShown(const QString& text);
    // Start-up listed the imported sets.
    void packagesListed(const std::vector<plexa::engine::PackageRow>& packages);
    // Commands whose flows live outside the window. Those that start engine work are not
    // raised while the busy overlay shows.
    void importRequested();
    void newProjectRequested();
    void openProjectRequested();
    void saveProjectRequested();
    void saveProjectAsRequested();
    void exportRequested();
    void undoRequested();
    void redoRequested();
    void sendDiagnosticsRequested();
    void aboutRequested();
    // Requests of the Set Lists and Multisamples pages for the window's flows.
    void silentPartsRequested(const QString& targetSetList, int targetSlot);
    void combinationPartsRequested(const QString& targetSetList, int targetSlot, const QString& combinationName);
    void soundsTakenOut();
    void sampleIntakeRequested(const std::optional<plexa::engine::BrowseSource>& source);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Ctrl+Z and its Redo in a text box of this window with no step of its own go to the menu's
    // items, which then take back the project's step they name.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildNavigation();
    QWidget* buildContent(MainWindowPages& pages);
    QWidget* buildStatusBar();
    QWidget* buildEngineNotice();
    // Follows the session's engine: its stop is said at once.
    void watchEngine();
    void onEngineStopped();
    // What an export the user was not told the end of left: said in a dialog that stays until closed.
    QCoro::Task<> tellUntoldExportAsync();
    void buildBusyOverlay(QWidget* root);
    void buildMenu();
    void wirePages();
    void applyCustomerSurface();
    void onNavChanged();
    void applyZoomOutcome(const MainWindowZoom::Outcome& outcome);
    void applyScaledMetrics(double scale);
    void layOutOverlay();
    // Runs a command that starts engine work, unless the busy overlay shows; without an engine it
    // says the engine is not running.
    void runEngineCommand(void (MainWindow::*signal)());
    bool onTextBox(const std::function<void(QWidget*)>& action);
    // The text box in focus (a number or list box's own line edit), else none.
    static QWidget* textBoxInFocus();
    // That text box when it has a step of its own to undo (`undo`) or redo, else none: a box whose
    // text was just set (a name the engine took) leaves Undo and Redo to the project.
    static QWidget* textBoxWithStep(bool undo);
    // The property of the Undo and Redo items that holds what the project last named them.
    static constexpr const char* kNamedItem = "plexaNamedItem";
    void showUndoRedoItems();
    void editCommand(const char* slot);
    void openDataFolder(bool logs);
    void openOfflineGuide();
    void toggleMaximized();
    QCoro::Task<> startAsync();
    // Closes the window once `ask` (asked once at a time) says to.
    QCoro::Task<> closeIfAnsweredAsync(std::function<QCoro::Task<bool>()> ask);
    QCoro::Task<> loadPage(bool& loadedFlag, const char* prefix, std::function<QCoro::Task<>()> load);

    std::unique_ptr<engine::EngineSession> m_session;
    std::function<QCoro::Task<>()> m_packagesRefresher;
    std::function<bool()> m_workRunning;
    std::function<bool()> m_unsavedWork;
    std::function<QCoro::Task<bool>()> m_askBeforeQuitting;
    bool m_closeConfirmed = false;
    bool m_askingBeforeClosing = false;
    bool m_restarting = false;
    // What the start found of an export the user was not told the end of.
    std::optional<QString> m_untoldExport;
    MainWindowZoom m_zoom;
    BuildMode m_buildMode;
    bool m_builderLoaded = false;
    bool m_multisamplesLoaded = false;
    bool m_auditLoaded = false;
    bool m_settingsLoaded = false;
    bool m_started = false;
    // The engine's client while the start waits for it, and whether the window is going: a start
    // still waiting then ends with the window rather than wait on after it.
    QPointer<engine::EngineClient> m_startingClient;
    bool m_going = false;
    // Why the engine did not start, in the engine's or the locator's whole sentence.
    QString m_startFailure;
    // What the engine said of its start that the user must read whole (a new, empty database).
    QString m_startNotice;
    QString m_pageKey;

    QWidget* m_zoomHost = nullptr;
    QLabel* m_brand = nullptr;
    QWidget* m_buildModePill = nullptr;
    QLabel* m_buildModeChip = nullptr;
    QLabel* m_userBadge = nullptr;
    QPushButton* m_themeToggle = nullptr;
    QWidget* m_navPane = nullptr;
    QListWidget* m_nav = nullptr;
    QListWidgetItem* m_newSetSection = nullptr;
    QLabel* m_navBrandImage = nullptr;
    QStackedWidget* m_content = nullptr;
    std::map<QString, QWidget*> m_pages;       // key → the page
    std::map<QString, QWidget*> m_pageFrames;  // key → what the content area stacks
    StartPage* m_start = nullptr;
    BuilderPage* m_builder = nullptr;
    MultisamplesPage* m_multisamples = nullptr;
    ValidationPage* m_validation = nullptr;
    SettingsPage* m_settings = nullptr;
    AuditView* m_audit = nullptr;
    DesignSystemGallery* m_design = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_engineBadge = nullptr;
    shell::InfoBar* m_engineNotice = nullptr;
    QWidget* m_busyOverlay = nullptr;
    shell::ProgressRing* m_busyRing = nullptr;
    QLabel* m_busyTitle = nullptr;
    QLabel* m_busyDetail = nullptr;
    QProgressBar* m_busyBar = nullptr;
};

}  // namespace plexa::views
