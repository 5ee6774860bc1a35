// main_window_pages: the main window's pages: choosing one in the navigation, reading it from the
// engine when first shown, and the keyboard and the kind of set chosen on the start page.
#include "Views/MainWindow/MainWindow.hpp"

#include "Views/MainWindow/main_window_parts.hpp"

#include "Shell/crash_reporter.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Views/Pages/audit_view.hpp"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>

namespace plexa::views {

// Moves only the navigation's current row and stops at the first row whose user data equals the
// key. The content stack and the page loads are left to onNavChanged. A key without a row changes
// nothing: "settings" has no navigation entry, so asking for it here leaves the shown page in
// place.
void MainWindow::showPage(const QString& key) {
    for (int row = 0; row < m_nav->count(); ++row) {
        if (m_nav->item(row)->data(Qt::UserRole).toString() != key) continue;
        m_nav->setCurrentRow(row);
        return;
    }
}

QString MainWindow::targetSetList() const {
    return m_builder->targetSetList();
}

// Gives the page itself, not the frame around it that the content stack switches between; null for
// an unknown key.
QWidget* MainWindow::page(const QString& key) const {
    auto found = m_pages.find(key);
    return found == m_pages.end() ? nullptr : found->second;
}

void MainWindow::onNavChanged() {
    const QList<QListWidgetItem*> selected = m_nav->selectedItems();
    // A selected row without a key stands for no page, so the current page stays.
    if (!selected.isEmpty() && !selected.front()->data(Qt::UserRole).isValid()) return;
    QString key = selected.isEmpty() ? QString() : selected.front()->data(Qt::UserRole).toString();
    // An empty selection or a key without a frame falls back to the start page. The test also
    // keeps the lookup below from inserting a null frame for an unknown key.
    if (key.isEmpty() || !m_pageFrames.count(key)) key = QStringLiteral("start");
    m_pageKey = key;
    m_content->setCurrentWidget(m_pageFrames[key]);
    // The start page is read again on each visit; the others load only while their flag is false.
    // The tasks are detached, so the page is in front before its content has arrived.
    if (key == QStringLiteral("start"))
        shell::detach(QStringLiteral("MainWindow.RefreshStart"), refreshStartAsync());
    else if (key == QStringLiteral("builder") && !m_builderLoaded)
        shell::detach(QStringLiteral("MainWindow.InitializeBuilder"), initializeBuilderAsync());
    else if (key == QStringLiteral("multisamples") && !m_multisamplesLoaded)
        shell::detach(QStringLiteral("MainWindow.InitializeMultisamples"), initializeMultisamplesAsync());
    else if (key == QStringLiteral("audit") && !m_auditLoaded)
        shell::detach(QStringLiteral("MainWindow.InitializeAudit"), initializeAuditAsync());
    else if (key == QStringLiteral("settings") && !m_settingsLoaded)
        shell::detach(QStringLiteral("MainWindow.InitializeSettings"), initializeSettingsAsync());
}

// The flag is a reference to a member of the window and is not tested here: callers that want a
// single load test it first, as onNavChanged does, while a direct call always loads. The load is
// taken by value so that it outlives the suspension.
QCoro::Task<> MainWindow::loadPage(bool& loadedFlag, const char* prefix, std::function<QCoro::Task<>()> load) {
    // The flag is set before the load, so showing the page again meanwhile starts no second one.
    loadedFlag = true;
    // Without a session the flag stays true, so later visits do not try again.
    if (!m_session) co_return;
    QPointer<MainWindow> alive(this);
    try {
        co_await load();
    } catch (const std::exception& failure) {
        // The flag and the status text both belong to the window, so neither may be touched once
        // it is gone.
        if (!alive) co_return;
        // Lets the next visit to the page try again.
        loadedFlag = false;
        setStatusText(QString::fromUtf8(prefix) + mainWindowFailureText(failure));
    }
}

QCoro::Task<> MainWindow::initializeBuilderAsync() {
    // Leaves before the overlay is raised, with the flag as loadPage would leave it.
    if (!m_session) {
        m_builderLoaded = true;
        co_return;
    }
    showBusy(QStringLiteral("Reading the set's Set Lists…"), QStringLiteral("Decoding the Set List pages."));
    QPointer<MainWindow> alive(this);
    std::function<QCoro::Task<>()> load = [this] { return m_builder->initializeAsync(m_session.get()); };
    co_await loadPage(m_builderLoaded, "Builder: ", std::move(load));
    // Reached after a failed load too, since loadPage turns standard exceptions into status text.
    if (alive) hideBusy();
}

QCoro::Task<> MainWindow::initializeMultisamplesAsync() {
    std::function<QCoro::Task<>()> load = [this] { return m_multisamples->initializeAsync(m_session.get()); };
    co_await loadPage(m_multisamplesLoaded, "Multisamples: ", std::move(load));
}

QCoro::Task<> MainWindow::initializeAuditAsync() {
    std::function<QCoro::Task<>()> load = [this] { return m_audit->initializeAsync(m_session.get()); };
    co_await loadPage(m_auditLoaded, "Audit: ", std::move(load));
}

QCoro::Task<> MainWindow::initializeSettingsAsync() {
    std::function<QCoro::Task<>()> load = [this] { return m_settings->initializeAsync(m_session.get()); };
    co_await loadPage(m_settingsLoaded, "Settings: ", std::move(load));
}

QCoro::Task<> MainWindow::refreshStartAsync() {
    QPointer<MainWindow> alive(this);
    try {
        co_await m_start->refreshAsync();
    } catch (const std::exception& failure) {
        if (alive) setStatusText(mainWindowFailureText(failure));
    }
}

// Unlike the choice on the start page, this refreshes whatever the builder returns, and a failure
// of the choice passes to the caller.
QCoro::Task<> MainWindow::chooseAskedKeyboardAsync(QString deviceKey, QString label) {
    if (!m_session) co_return;
    QPointer<MainWindow> alive(this);
    co_await m_builder->chooseKeyboardAsync(m_session.get(), deviceKey, label, true);
    if (alive) co_await refreshStartAsync();
}

QCoro::Task<> MainWindow::chooseKeyboardOnStartAsync(QString deviceKey, QString label) {
    if (!m_session) co_return;
    QPointer<MainWindow> alive(this);
    try {
        const bool raised = co_await m_builder->chooseKeyboardAsync(m_session.get(), deviceKey, label, false);
        if (!alive) co_return;
        // When the builder returns true, the start page is not read again here.
        if (!raised) co_await refreshStartAsync();
    } catch (const std::exception& failure) {
        if (alive) setStatusText(mainWindowFailureText(failure));
    }
}

QCoro::Task<> MainWindow::showBuildMode(BuildMode mode) {
    // Another way of building is another export: what the checks found (its needs, its refusals)
    // is of the one before.
    const bool another = !(mode == m_buildMode);
    // Stored only after the comparison above, which would otherwise never see a difference.
    m_buildMode = mode;
    if (another) m_validation->projectChanged();
    m_buildModeChip->setText(mode.chip().toUpper());
    ui::StyleClasses::toggle(m_buildModePill, QStringLiteral("accent"), mode.adding);
    const QString section = mode.section();
    m_newSetSection->setText(section);
    // Its height follows its lines.
    m_nav->doItemsLayout();
    m_nav->viewport()->update();
    m_builder->setSectionTitle(section);
    m_builder->setAddingTo(mode.adding ? mode.setName : QString(), mode.samples);
    // The session gets the same name as the builder, empty when not adding, so a name from an
    // earlier mode does not linger.
    if (m_session) m_session->addingTo = mode.adding ? mode.setName : QString();
    m_builder->updateTargetHeader();
    m_validation->setSectionTitle(section);
    QPointer<MainWindow> alive(this);
    try {
        // The two Set List arguments are chosen separately: adding without intoMine() passes an
        // empty first one and newSetList last, while not adding always leaves the last one empty.
        co_await m_builder->followIntoSetListAsync(mode.intoMine() ? mode.intoSetList : QString(),
                                                   mode.intoSetListName, mode.adding ? mode.newSetList : QString());
    } catch (const std::exception& failure) {
        if (alive) setStatusText(mainWindowFailureText(failure));
    }
}

}  // namespace plexa::views
