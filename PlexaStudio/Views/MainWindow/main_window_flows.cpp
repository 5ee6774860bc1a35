#include "Views/MainWindow/main_window_flows.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/engine_session.hpp"
#include "Shell/crash_reporter.hpp"
#include "Views/MainWindow/about_flow.hpp"
#include "Views/Cleanup/cleanup_flow.hpp"
#include "Views/Placing/combination_parts_dialog.hpp"
#include "Views/MainWindow/diagnostics_flow.hpp"
#include "Views/EditMySet/edit_my_set_flow.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Common/flow_work.hpp"
#include "Views/Import/import_flow.hpp"
#include "Views/Import/imported_sets_flow.hpp"
#include "Views/Cleanup/merge_words.hpp"
#include "Views/Placing/placing_flow.hpp"
#include "Views/Export/pre_export_checks.hpp"
#include "Views/SampleIntake/sample_intake_hand_off.hpp"
#include "Views/Placing/silent_parts_dialog.hpp"
#include "Views/MainWindow/project_files_flow.hpp"
#include "Views/Pages/sets_page.hpp"
#include "Views/Pages/sound_browse_page.hpp"

#include <QPointer>
#include <QTimer>

namespace plexa::views {

namespace {

// The Set Lists page is set up once per window before a flow needs its lists.
QCoro::Task<> initializeBuilderOnceAsync(QPointer<MainWindow> window) {
    if (window && !window->builderLoaded()) co_await window->initializeBuilderAsync();
}

// A flow's work started from a signal runs on, its fault reported under `context`.
void run(const char* context, QCoro::Task<> task) { shell::detach(QString::fromLatin1(context), std::move(task)); }

}  // namespace

MainWindowFlows::MainWindowFlows() {
    setObjectName(QStringLiteral("MainWindowFlows"));
    m_sets = new ImportedSetsFlow(m_host, this);
    m_import = new ImportFlow(m_host, *m_sets, this);
    m_project = new ProjectFilesFlow(m_host, this);
    m_about = new AboutFlow(m_host, this);
    m_diagnostics = new DiagnosticsFlow(m_host, this);
    m_setsPage = new SetsPage(*m_sets);
    m_programs = new SoundBrowsePage(SoundBrowsePage::Kind::Programs, m_host);
    m_combis = new SoundBrowsePage(SoundBrowsePage::Kind::Combinations, m_host);
    PlacingFlow::Window placingWindow;
    placingWindow.builder = [this]() -> BuilderPage* { return m_window ? m_window->builderView() : nullptr; };
    placingWindow.buildMode = [this] { return m_window ? m_window->buildMode() : BuildMode{}; };
    placingWindow.initializeBuilderOnce = [this] { return initializeBuilderOnceAsync(m_window); };
    m_placing = new PlacingFlow(m_host, *m_programs, *m_combis, *m_import, std::move(placingWindow), this);
    m_silentParts = new SilentPartsDialog(m_host, this);
    m_combinationParts = new CombinationPartsDialog(m_host, this);
    m_cleanup = new CleanupFlow(m_host, this);
    m_checks = new PreExportChecks(
        m_host,
        [this](std::vector<SilentSound> sounds, QString model) {
            return m_silentParts->askBeforeExportAsync(std::move(sounds), std::move(model));
        },
        &MergeWords::room, this);
    m_export = new ExportFlow(
        m_host, *m_checks, *m_import, [this] { return m_window ? m_window->buildMode() : BuildMode{}; },
        [this] {
            BuilderPage* builder = m_window ? m_window->builderView() : nullptr;
            if (!builder) return QString();
            // The engine's proposal keeps to the names a package may take ("Set_List_000").
            const QString proposed = builder->exportName();
            return proposed.isEmpty() ? builder->targetName() : proposed;
        },
        this);
    m_editMySet = new EditMySetFlow(
        m_host, [this](const QString& id) { return m_sets->displayName(id, QStringLiteral("this set")); },
        [this](bool redo) { return m_project->undoRedoForEditAsync(redo); }, this);
    m_sampleIntake = new SampleIntakeHandOff(m_host, *m_import, [this] { return m_sets->afterLibrariesChangedAsync(); }, this);
}

MainWindowFlows::~MainWindowFlows() = default;

MainWindowPages MainWindowFlows::pages(MainWindowPages pages) {
    pages.sources = m_setsPage;
    pages.programs = m_programs;
    pages.combis = m_combis;
    return pages;
}

std::unique_ptr<MainWindow> MainWindowFlows::createWindow(MainWindowPages pages) {
    auto* flows = new MainWindowFlows;
    auto window = std::make_unique<MainWindow>(flows->pages(pages));
    flows->setParent(window.get());
    flows->attach(*window);
    return window;
}

// The browse pages that show the set being built list it again, Programs first, one after the other.
QCoro::Task<> MainWindowFlows::refreshPackagesAsync() {
    QPointer<MainWindowFlows> alive(this);
    co_await m_sets->refreshPackagesAsync();
    // Awaited within start-up, so no request of it is still on its way when the window is ready.
    if (!alive || m_titled) co_return;
    m_titled = true;
    followUndoNames();
    co_await m_project->refreshTitleAsync(true);
}

void MainWindowFlows::followUndoNames() {
    engine::EngineSession* session = m_host.session();
    if (!session) return;
    // Any answer may follow a change of the project's history, made in any window (Duplicates and
    // unused sounds, Edit my set, a page of this one): the Edit menu asks the engine again once
    // the answers pause, one request for a burst, so its words are the engine's next steps.
    auto* ask = new QTimer(this);
    ask->setSingleShot(true);
    ask->setInterval(kUndoNamesDelay);
    connect(&session->client(), &engine::EngineClient::answered, ask, [ask](const QString& method) {
        if (method != QLatin1String("plexa.project_file")) ask->start();
    });
    connect(ask, &QTimer::timeout, this, [this, ask] {
        // A long task holds the engine: asked once it ends.
        if (m_host.isBusy() || m_project->isRunning()) return ask->start();
        shell::detach(QStringLiteral("MainWindow.UndoNames"), m_project->refreshTitleAsync());
    });
}

QCoro::Task<> MainWindowFlows::reloadOwnSetListingsAsync() {
    QPointer<SoundBrowsePage> combis(m_combis);
    if (m_programs->showsOwnSet()) co_await m_programs->loadAsync();
    if (combis && combis->showsOwnSet()) co_await combis->loadAsync();
}

QCoro::Task<> MainWindowFlows::reloadBrowsePagesAsync() {
    QPointer<SoundBrowsePage> combis(m_combis);
    if (m_programs->selectedSource()) co_await m_programs->loadAsync();
    if (combis && combis->selectedSource()) co_await combis->loadAsync();
}

QCoro::Task<> MainWindowFlows::reloadPagesShowingAsync(QString packageId) {
    if (packageId.isEmpty()) co_return;
    QPointer<MainWindowFlows> alive(this);
    for (SoundBrowsePage* page : {m_programs, m_combis}) {
        const std::optional<engine::BrowseSource> source = page->selectedSource();
        if (source && !source->isOwnSet() && source->packageId == packageId) co_await page->loadAsync();
        if (!alive) co_return;
    }
    QPointer<MainWindow> window = m_window;
    if (window && window->builderLoaded()) co_await window->builderView()->reloadAsync();
}

QCoro::Task<> MainWindowFlows::showEditMySetAsync(QString packageId) {
    QPointer<MainWindowFlows> alive(this);
    // Opening says "Edit my set: …"; the status line keeps what the undo said.
    const QString status = m_host.statusText();
    co_await m_editMySet->openAsync(packageId);
    if (alive && m_editMySet->window()) m_host.setStatusText(status);
}

// After a dialog changed the new set: the Set Lists page, then the pages that show the new set.
QCoro::Task<> MainWindowFlows::reloadAfterNewSetChangedAsync() {
    QPointer<MainWindowFlows> alive(this);
    QPointer<MainWindow> window = m_window;
    if (window && window->builderLoaded()) co_await window->builderView()->reloadAsync();
    if (alive) co_await reloadOwnSetListingsAsync();
}

MainWindowFlows* MainWindowFlows::of(MainWindow& window) {
    return window.findChild<MainWindowFlows*>(QStringLiteral("MainWindowFlows"), Qt::FindDirectChildrenOnly);
}

void MainWindowFlows::attach(MainWindow& window) {
    m_window = &window;
    m_host.forwardTo(&window);
    // Imported sets: start-up and every later change list them through the flow, which keeps them.
    window.setPackagesRefresher([this] { return refreshPackagesAsync(); });
    window.setWorkRunning([this] { return m_import->isImporting() || m_project->isRunning() || m_export->isExporting(); });
    window.setQuitQuestion([this] { return m_project->hasUnsavedWork(); }, [this] { return m_project->askBeforeQuitAsync(); });
    attachSets();
    attachEditMySet();
    attachImport();
    attachProjectFiles();
    attachExport();
    attachPlacing();
    attachSampleIntake();
    attachCleanup();
    attachHelp();
}

void MainWindowFlows::attachSets() {
    MainWindow* w = m_window;
    // The engine started again: the title and the browse pages read it again.
    connect(w, &MainWindow::engineRestarted, this, [this](FlowWork* work) {
        work->add(m_project->refreshTitleAsync());
        work->add(reloadBrowsePagesAsync());
    }, Qt::DirectConnection);
    connect(m_sets, &ImportedSetsFlow::browseSourcesChanged, this, [this] {
        m_programs->rebuildSources(m_sets->packages());
        m_combis->rebuildSources(m_sets->packages());
    });
    connect(m_sets, &ImportedSetsFlow::startPageRefreshRequested, w,
            [w](FlowWork* work) { work->add(w->refreshStartAsync()); }, Qt::DirectConnection);
    connect(m_sets, &ImportedSetsFlow::librariesChanged, w, [w](FlowWork* work) {
        // The page showing loads again now (a load sets its flag); the other when next shown.
        w->markBuilderForReload();
        w->markMultisamplesForReload();
        if (w->currentPageKey() == QLatin1String("builder")) work->add(w->initializeBuilderAsync());
        else if (w->currentPageKey() == QLatin1String("multisamples")) work->add(w->initializeMultisamplesAsync());
    }, Qt::DirectConnection);
}

void MainWindowFlows::attachEditMySet() {
    MainWindow* w = m_window;
    // Edit my set: opened from a set's row; the project's other windows close or refresh it.
    connect(m_setsPage, &SetsPage::editMySetRequested, m_editMySet,
            [this](const QString& id) { run("OnEditMySet", m_editMySet->openAsync(id)); });
    connect(m_project, &ProjectFilesFlow::closeEditWindowRequested, m_editMySet, &EditMySetFlow::closeWindow);
    connect(m_project, &ProjectFilesFlow::editWindowProjectChanged, m_editMySet, &EditMySetFlow::projectChanged);
    connect(m_sets, &ImportedSetsFlow::setRemoved, m_editMySet, &EditMySetFlow::closeWindowFor);
    connect(m_editMySet, &EditMySetFlow::changed, w, [w] { run("EditSetWindow.Changed", w->refreshStartAsync()); });
    // A page listing the user's own set shows it as that window left it.
    connect(m_editMySet, &EditMySetFlow::changed, this, [this] { run("EditSetWindow.Reload", reloadOwnSetListingsAsync()); });
    // The main window's undo of a change made there shows that window, as Duplicates does.
    connect(m_project, &ProjectFilesFlow::editMySetWindowRequested, m_editMySet,
            [this](const QString& id) { run("ShowEditMySetAfterUndo", showEditMySetAsync(id)); });
}

void MainWindowFlows::attachImport() {
    MainWindow* w = m_window;
    // Importing, from the menu or the Sets page.
    connect(w, &MainWindow::importRequested, m_import, [this] { run("MainWindow.Import", m_import->importAsync()); });
    connect(m_setsPage, &SetsPage::importRequested, m_import, [this, w] {
        if (!m_host.isBusy() && w->engineRunningOrSay()) run("MainWindow.Import", m_import->importAsync());
    });
    connect(m_import, &ImportFlow::busyProgress, w, &MainWindow::setBusyProgress);
    connect(m_import, &ImportFlow::keyboardChosen, w, [w](const QString& key, const QString& label, FlowWork* work) {
        work->add(w->chooseAskedKeyboardAsync(key, label));
    }, Qt::DirectConnection);
}

void MainWindowFlows::attachProjectFiles() {
    MainWindow* w = m_window;
    // Project files, undo and redo, then the refreshes they await in their order.
    connect(w, &MainWindow::newProjectRequested, m_project, &ProjectFilesFlow::onNewProject);
    connect(w, &MainWindow::openProjectRequested, m_project, &ProjectFilesFlow::onOpenProject);
    connect(w, &MainWindow::saveProjectRequested, m_project, &ProjectFilesFlow::onSaveProject);
    connect(w, &MainWindow::saveProjectAsRequested, m_project, &ProjectFilesFlow::onSaveProjectAs);
    connect(w, &MainWindow::undoRequested, m_project, &ProjectFilesFlow::onUndo);
    connect(w, &MainWindow::redoRequested, m_project, &ProjectFilesFlow::onRedo);
    connect(w, &MainWindow::soundsTakenOut, m_project, &ProjectFilesFlow::onBuilderSoundsTakenOut);
    // The title names the project file from the start (refreshPackagesAsync), and after every
    // project command.
    connect(m_project, &ProjectFilesFlow::windowTitleChanged, w, &QWidget::setWindowTitle);
    connect(m_project, &ProjectFilesFlow::undoRedoNamed, w, &MainWindow::nameUndoRedo);
    // Whatever changes the set says so in the status line: a moment later the title is asked
    // again, so it marks the unsaved changes (or their end) without a request per keystroke.
    auto* retitle = new QTimer(this);
    retitle->setSingleShot(true);
    retitle->setInterval(kRetitleDelay);
    connect(w, &MainWindow::statusShown, retitle, [retitle, this] {
        if (m_titled) retitle->start();
    });
    connect(retitle, &QTimer::timeout, this, [this] {
        if (!m_host.isBusy()) run("MainWindow.Retitle", m_project->refreshTitleAsync());
    });
    connect(m_project, &ProjectFilesFlow::projectReplaced, w, [w] {
        w->builderView()->forgetChosenSlots();
        w->startView()->forgetProjectChoices();
    });
    // A drop on the Set Lists page that took a chosen slot away from an earlier sound: said then.
    connect(w->builderView(), &BuilderPage::chosenSlotsTakenAway, m_placing, [this](const engine::Json& reply) {
        run("MainWindow.ChosenSlotsTakenAway", m_placing->tellMovedPinsAsync(PlacingFlow::movedPins(reply), true));
    });
    connect(m_project, &ProjectFilesFlow::pagesNeedReload, w, [w] {
        w->markBuilderForReload();
        w->markMultisamplesForReload();
    });
    connect(m_project, &ProjectFilesFlow::packagesRefreshRequested, m_sets,
            [this](FlowWork* work) { work->add(m_sets->refreshPackagesAsync()); }, Qt::DirectConnection);
    connect(m_project, &ProjectFilesFlow::newSetListsReloadRequested, this,
            [this](FlowWork* work) { work->add(reloadOwnSetListingsAsync()); }, Qt::DirectConnection);
    // The Set Lists page loads again when a project command asks it and it is showing.
    connect(m_project, &ProjectFilesFlow::builderReloadRequested, w, [w](FlowWork* work) {
        if (w->currentPageKey() == QLatin1String("builder")) work->add(w->initializeBuilderAsync());
    }, Qt::DirectConnection);
}

void MainWindowFlows::attachExport() {
    MainWindow* w = m_window;
    // The export: its checks, name and folder, the package written behind the progress window.
    connect(w, &MainWindow::exportRequested, m_export, &ExportFlow::onExport);
    // Written or refused, the export ends what the checks found before it.
    connect(m_export, &ExportFlow::exportEnded, w, [w] { w->validationView()->projectChanged(); });
    connect(m_export, &ExportFlow::outputFolderSeen, w, [w] { w->validationView()->projectChanged(); });
}

void MainWindowFlows::attachPlacing() {
    MainWindow* w = m_window;
    // Placing sounds, and the menu of a sound placed in a bank only.
    // The two browse pages show the same set: a choice on one is the other's too.
    connect(m_programs, &SoundBrowsePage::sourceChosen, m_combis, &SoundBrowsePage::followSource);
    connect(m_combis, &SoundBrowsePage::sourceChosen, m_programs, &SoundBrowsePage::followSource);
    connect(m_programs, &SoundBrowsePage::addRequested, m_placing, &PlacingFlow::onAddPrograms);
    connect(m_combis, &SoundBrowsePage::addRequested, m_placing, &PlacingFlow::onAddCombis);
    for (SoundBrowsePage* page : {m_programs, m_combis})
        connect(page, &SoundBrowsePage::bankPlacementMenuRequested, m_placing, &PlacingFlow::onBankPlacementMenu);

    // The parts of a placed Combination that would play nothing.
    connect(w, &MainWindow::silentPartsRequested, m_silentParts, [this](const QString& list, int slot) {
        run("MainWindow.SilentParts", m_silentParts->showSilentPartsAsync(list, slot));
    });
    connect(m_silentParts, &SilentPartsDialog::changed, this,
            [this](FlowWork* work) { work->add(reloadAfterNewSetChangedAsync()); }, Qt::DirectConnection);

    // The Programs the parts of a placed Combination play.
    connect(w, &MainWindow::combinationPartsRequested, m_combinationParts,
            [this](const QString& list, int slot, const QString& name) {
                run("MainWindow.CombinationParts", m_combinationParts->showCombinationPartsAsync(list, slot, name));
            });
    connect(m_combinationParts, &CombinationPartsDialog::changed, this,
            [this] { run("CombinationParts.Reload", reloadAfterNewSetChangedAsync()); });
}

void MainWindowFlows::attachSampleIntake() {
    MainWindow* w = m_window;
    // The sample import window, from the Multisamples page.
    connect(w, &MainWindow::sampleIntakeRequested, m_sampleIntake,
            [this](const std::optional<engine::BrowseSource>& source) {
                run("MainWindow.SampleIntake", m_sampleIntake->onSampleIntakeRequested(source));
            });
}

void MainWindowFlows::attachCleanup() {
    // A set's duplicates and unused sounds, from its row on the Sets page.
    connect(m_setsPage, &SetsPage::cleanupRequested, m_cleanup, [this](const QString& packageId) {
        QString name = QStringLiteral("this set");
        for (const engine::PackageRow& row : m_sets->packages())
            if (row.id == packageId && !row.name.isEmpty()) name = row.name;
        run("OnCleanupDonor", m_cleanup->cleanupAsync(packageId, name));
    });

    connect(m_project, &ProjectFilesFlow::tidyPanelRefreshRequested, m_cleanup, &CleanupFlow::refreshTidyPanel);
    // The pages show the set as that window left it (a merge leaves a Program fewer).
    connect(m_cleanup, &CleanupFlow::setChanged, this, [this] {
        run("CleanupWindow.Changed", reloadPagesShowingAsync(m_cleanup->windowPackageId()));
    });
    connect(m_project, &ProjectFilesFlow::duplicatesWindowRequested, m_cleanup,
            [this](const QString& packageId, const QString& setName) {
                run("ShowCleanupAfterUndo", m_cleanup->showSetAsync(packageId, setName));
            });
}

void MainWindowFlows::attachHelp() {
    MainWindow* w = m_window;
    // Help: the About window (also without an engine) and the diagnostics command.
    connect(w, &MainWindow::aboutRequested, m_about, [this] { run("MainWindow.ShowAbout", m_about->showAboutAsync()); });
    connect(w, &MainWindow::sendDiagnosticsRequested, m_diagnostics,
            [this] { run("MainWindow.SendDiagnostics", m_diagnostics->sendDiagnosticsAsync()); });
}

}  // namespace plexa::views
