// MainWindow: layout, navigation, zoom, theme, keys, menu, start-up and the busy overlay of the
// app's one window.
#include "Views/MainWindow/MainWindow.hpp"

#include "Engine/building_words.hpp"
#include "Engine/signal_wait.hpp"

#include "Views/SetLists/builder_view.hpp"

#include "Shell/Controls/info_bar.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "Shell/brand_tile.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/dialog.hpp"
#include "Shell/elided_label.hpp"
#include "Shell/sample_player.hpp"
#include "Shell/shell_messages.hpp"
#include "Shell/visibility_follower.hpp"
#include "Shell/window_placement.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Views/Common/row_painting.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Views/Export/export_flow.hpp"
#include "Views/Pages/audit_view.hpp"
#include "Views/Pages/design_system_gallery.hpp"
#include "Views/MainWindow/main_window_menu.hpp"
#include "Views/Common/page_heading.hpp"
#include "Views/Pages/settings_view.hpp"
#include "Views/Pages/start_view.hpp"
#include "Views/Pages/validation_view.hpp"
#include "Views/Pages/multisamples_view.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

// The library is static: its brand pictures are registered on first use.
static void registerBrandPictures() { Q_INIT_RESOURCE(brand); }

namespace plexa::views {

namespace {

using ui::DesignTokens;

QLabel* windowLabel(const QString& text, const QString& name, const QString& styleClass, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    if (!name.isEmpty()) widget->setObjectName(name);
    if (!styleClass.isEmpty()) widget->setProperty("class", styleClass);
    return widget;
}

// A dialog nobody waits for: when it cannot be shown there is nobody left to tell.
QCoro::Task<> showIgnoringFailure(QCoro::Task<> dialog) {
    try {
        co_await std::move(dialog);
    } catch (...) {
    }
}

QString failureText(const std::exception& failure) {
    return QString::fromUtf8(failure.what());
}

// What the window says once the engine stopped by itself: what stopped, that nothing saved is
// lost, what to do.
const char* const kEngineStoppedTitle = "Plexa Studio's engine stopped";
const char* const kEngineStoppedWords =
    "The engine, the part of Plexa Studio that reads and writes your sets, stopped. Nothing you saved is lost: your "
    "imported sets, your projects and every change it had finished are kept. Start it again to go on working.";
const char* const kRestartEngine = "Start the engine again";

// A raised surface with hairlines: the header bar, the status bar and the navigation pane.
class MainWindowSurface : public QWidget {
public:
    enum Edge { Top = 1, Bottom = 2, Right = 4 };
    MainWindowSurface(const char* brushKey, int edges, QWidget* parent)
        : QWidget(parent), m_brushKey(brushKey), m_edges(edges) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), DesignTokens::brush(this, m_brushKey));
        const QColor line = DesignTokens::color(this, "BrushStrokeHairline");
        if (m_edges & Top) painter.fillRect(QRect(0, 0, width(), 1), line);
        if (m_edges & Bottom) painter.fillRect(QRect(0, height() - 1, width(), 1), line);
        if (m_edges & Right) painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
    }

private:
    const char* m_brushKey;
    int m_edges;
};

// The brand tile: a rounded accent square with the initial, drawn rather than loaded.
class MainWindowBrandTile : public QWidget {
public:
    MainWindowBrandTile(int side, QWidget* parent) : QWidget(parent), m_side(side) { setFixedSize(side, side); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Drawn at every paint: the colours follow the theme.
        QPainter(this).drawPixmap(0, 0, shell::brandTile(m_side, m_side * 7.0 / 26));
    }

private:
    int m_side;
};

// The busy overlay: black at alpha 0xB0 over the whole window, swallowing the pointer.
class MainWindowBusyShade : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0xB0)); }
};

// Draws the navigation's section headings in the "nav-section" text style; page items as usual.
class MainWindowNavDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.data(Qt::UserRole).isValid()) return QStyledItemDelegate::paint(painter, option, index);
        const auto* view = qobject_cast<const QWidget*>(parent());
        painter->save();
        painter->setFont(ui::TextStyles::fontFor({QStringLiteral("nav-section")}, view ? view->font() : option.font));
        painter->setPen(DesignTokens::color(view, "TextTertiary"));
        const QRect text = option.rect.adjusted(kHeadingLeft, kHeadingTop, -kHeadingRight, -kHeadingBottom);
        const QString heading = index.data(Qt::DisplayRole).toString();
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | rowWrapFlag(painter->font(), text.width(), heading),
                          heading);
        painter->restore();
    }

    // A heading as long as the set's name wraps onto more lines, never cut at the pane's edge.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.data(Qt::UserRole).isValid()) return QStyledItemDelegate::sizeHint(option, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(parent());
        const QFont font = ui::TextStyles::fontFor({QStringLiteral("nav-section")}, view ? view->font() : option.font);
        const QFontMetrics metrics(font);
        const int width = (view ? view->viewport()->width() : option.rect.width()) - kHeadingLeft - kHeadingRight;
        const QString heading = index.data(Qt::DisplayRole).toString();
        const int lines = width > 0 ? metrics.boundingRect(QRect(0, 0, width, 1 << 20), rowWrapFlag(font, width, heading),
                                                           heading).height()
                                    : metrics.height();
        return {0, std::max(kHeadingHeight, kHeadingTop + kHeadingBottom + lines)};
    }

private:
    static constexpr int kHeadingLeft = 12;
    static constexpr int kHeadingRight = 8;
    static constexpr int kHeadingTop = 14;
    static constexpr int kHeadingBottom = 4;
    static constexpr int kHeadingHeight = 34;
};

struct NavEntry {
    const char* tag;  // null: a section heading
    const char* text;
    const char* name;
};

// The navigation, in order; the customer surface takes the last four out.
constexpr NavEntry kNavEntries[] = {
    {nullptr, "BUILD", nullptr},
    {"start", "Start", nullptr},
    {nullptr, "YOUR SETS", nullptr},
    {"sources", "Sets", nullptr},
    {nullptr, "FIND SOUNDS", nullptr},
    {"programs", "Programs", nullptr},
    {"combis", "Combinations", nullptr},
    {"multisamples", "Multisamples", nullptr},
    {nullptr, "YOUR NEW SET", "NewSetSection"},
    {"builder", "Set Lists", nullptr},
    {"validation", "Checks", nullptr},
    {nullptr, "MORE", "MoreNavSection"},
    {"audit", "Logs & Audit", "AuditNavItem"},
    {"settings", "Settings", "SettingsNavItem"},
    {"design", "Design system", "DesignNavItem"},
};

constexpr int kNavWidth = 220;
constexpr int kContentMarginX = 24;
constexpr int kContentMarginY = 20;

}  // namespace

// ---- Construction -----------------------------------------------------------------------------

MainWindow::MainWindow(MainWindowPages pages, QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Plexa Studio"));
    resize(1400, 900);

    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("Root"));
    m_zoomHost = new QWidget(root);
    m_zoomHost->setObjectName(QStringLiteral("ZoomHost"));
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(m_zoomHost);
    auto* column = new QVBoxLayout(m_zoomHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildEngineNotice());
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildNavigation());
    body->addWidget(buildContent(pages), 1);
    column->addLayout(body, 1);
    column->addWidget(buildStatusBar());
    buildBusyOverlay(root);
    setCentralWidget(root);

    // The minimum comes before restoring: restoring fits the saved size between it and the screen.
    setMinimumSize(MainWindowZoom::minimumSize());
    const double savedZoom = shell::WindowPlacement::restore(*this);
    applyZoomOutcome(m_zoom.setFactor(savedZoom, fitScale(), true));
    buildMenu();
    qApp->installEventFilter(this);
    applyCustomerSurface();
    wirePages();
    applyTheme(shell::ThemePreference::load().value_or(true), false);
    showPage(QStringLiteral("start"));
    // Playback files that a crashed run left behind.
    shell::SamplePlayer::sweepLeftovers();
}

void MainWindow::showPage(const QString& key) {
    for (int row = 0; row < m_nav->count(); ++row) {
        if (m_nav->item(row)->data(Qt::UserRole).toString() != key) continue;
        m_nav->setCurrentRow(row);
        return;
    }
}

MainWindow::~MainWindow() {
    if (m_session) m_session->client().dispose();
    // A start still waiting for the engine ends here and now: nothing would resume it after the
    // window is gone, and its frames would hold the engine's client for good.
    if (m_startingClient && !m_session) {
        m_going = true;
        m_startingClient->end();
        engine::resumeWaitsNow(m_startingClient.data(), &engine::EngineClient::stateChanged);
    }
    // The scale is the whole app's; another window must not inherit this one's zoom.
    ui::Theme::instance().setUiScale(1.0);
}

QWidget* MainWindow::buildHeader() {
    auto* header = new MainWindowSurface("BrushSurfaceRaised", MainWindowSurface::Top | MainWindowSurface::Bottom,
                                         m_zoomHost);
    header->setObjectName(QStringLiteral("HeaderBar"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(11);
    auto* tile = new MainWindowBrandTile(26, header);
    tile->setObjectName(QStringLiteral("BrandTile"));
    row->addWidget(tile, 0, Qt::AlignVCenter);
    m_brand = windowLabel(QStringLiteral("PLEXA STUDIO"), QStringLiteral("Brand"), QStringLiteral("brand"), header);
    row->addWidget(m_brand, 0, Qt::AlignVCenter);
    auto* pill = new QFrame(header);
    pill->setObjectName(QStringLiteral("BuildModePill"));
    pill->setProperty("class", QStringLiteral("pill"));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(8, 2, 8, 2);
    m_buildModeChip = windowLabel(QStringLiteral("A NEW SET"), QStringLiteral("BuildModeChip"),
                                  QStringLiteral("pill-text"), pill);
    pillRow->addWidget(m_buildModeChip);
    m_buildModePill = pill;
    row->addSpacing(10);
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_userBadge = windowLabel(QString(), QStringLiteral("UserBadge"), QStringLiteral("caption"), header);
    row->addWidget(m_userBadge, 0, Qt::AlignVCenter);
    row->addSpacing(1);
    m_themeToggle = new QPushButton(QStringLiteral("☀"), header);
    m_themeToggle->setObjectName(QStringLiteral("ThemeToggle"));
    m_themeToggle->setToolTip(QStringLiteral("Day / night theme"));
    m_themeToggle->setAccessibleName(QStringLiteral("Day / night theme"));
    m_themeToggle->setStyleSheet(QStringLiteral("padding: 4px 9px;"));
    connect(m_themeToggle, &QPushButton::clicked, this, [this] { toggleTheme(); });
    row->addWidget(m_themeToggle, 0, Qt::AlignVCenter);
    // The bar sits 10 below the menu bar.
    auto* holder = new QWidget(m_zoomHost);
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 10, 0, 0);
    holderColumn->addWidget(header);
    return holder;
}

QWidget* MainWindow::buildNavigation() {
    auto* pane = new MainWindowSurface("NavigationViewDefaultPaneBackground", MainWindowSurface::Right, m_zoomHost);
    pane->setObjectName(QStringLiteral("NavPane"));
    pane->setFixedWidth(kNavWidth);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    m_nav = new QListWidget(pane);
    m_nav->setObjectName(QStringLiteral("Nav"));
    m_nav->setProperty("class", QStringLiteral("navPane"));
    m_nav->setFrameShape(QFrame::NoFrame);
    m_nav->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const NavEntry& entry : kNavEntries) {
        auto* item = new QListWidgetItem(m_nav);
        if (entry.tag) {
            item->setText(QString::fromUtf8(entry.text));
            item->setData(Qt::UserRole, QString::fromUtf8(entry.tag));
        } else {
            // Headings take neither the pointer nor the selection; the delegate draws them.
            item->setFlags(Qt::NoItemFlags);
            item->setText(QString::fromUtf8(entry.text));
            if (entry.name && QLatin1String(entry.name) == QLatin1String("NewSetSection")) m_newSetSection = item;
        }
        if (entry.name) item->setData(Qt::UserRole + 1, QString::fromUtf8(entry.name));
    }
    m_nav->setItemDelegate(new MainWindowNavDelegate(m_nav));
    connect(m_nav, &QListWidget::itemSelectionChanged, this, [this] { onNavChanged(); });
    column->addWidget(m_nav, 1);
    m_navBrandImage = new QLabel(pane);
    m_navBrandImage->setObjectName(QStringLiteral("NavBrandImage"));
    m_navBrandImage->setMaximumWidth(168);
    m_navBrandImage->setContentsMargins(20, 10, 20, 14);
    column->addWidget(m_navBrandImage, 0, Qt::AlignLeft);
    m_navPane = pane;
    return pane;
}

QWidget* MainWindow::buildContent(MainWindowPages& given) {
    m_content = new QStackedWidget(m_zoomHost);
    m_content->setObjectName(QStringLiteral("Content"));
    m_start = given.start ? given.start : new StartView;
    m_builder = given.builder ? given.builder : new BuilderView;
    m_multisamples = given.multisamples ? given.multisamples : new MultisamplesView;
    m_validation = given.validation ? given.validation : new ValidationView;
    m_settings = given.settings ? given.settings : new SettingsView;
    m_audit = new AuditView;
    m_design = new DesignSystemGallery;
    m_start->setObjectName(QStringLiteral("StartView"));
    m_builder->setObjectName(QStringLiteral("BuilderView"));
    m_multisamples->setObjectName(QStringLiteral("MultisamplesView"));
    m_validation->setObjectName(QStringLiteral("ValidationView"));
    m_settings->setObjectName(QStringLiteral("SettingsView"));
    m_audit->setObjectName(QStringLiteral("AuditView"));
    m_design->setObjectName(QStringLiteral("DesignView"));
    QWidget* sources = given.sources
                           ? given.sources
                           : placeholderPage(QStringLiteral("SourcesView"), QStringLiteral("CrumbMainWindow"),
                                             QStringLiteral("YOUR SETS"), QStringLiteral("Sets"),
                                             QStringLiteral("The sets you imported, only ever read: every file is "
                                                            "fingerprinted (SHA-256) and every import is recorded in "
                                                            "the audit log."));
    if (!given.sources) {
        // The Sets page's own import button; the page itself arrives with the import flows.
        auto* import = new QPushButton(QStringLiteral("Import a set…"), sources);
        import->setObjectName(QStringLiteral("SourcesImportButton"));
        import->setProperty("class", QStringLiteral("accent"));
        connect(import, &QPushButton::clicked, this, [this] { runEngineCommand(&MainWindow::importRequested); });
        static_cast<QVBoxLayout*>(sources->layout())->insertWidget(1, import, 0, Qt::AlignLeft);
    }
    QWidget* programs =
        given.programs ? given.programs
                       : placeholderPage(QStringLiteral("ProgramsView"), QStringLiteral("CrumbProgramsView"),
                                         QStringLiteral("FIND SOUNDS"), QStringLiteral("Programs"),
                                         QStringLiteral("Every Program in the set you choose, by bank and number as the "
                                                        "keyboard shows them (Init Programs hidden)."));
    QWidget* combis =
        given.combis ? given.combis
                     : placeholderPage(QStringLiteral("CombisView"), QStringLiteral("CrumbCombisView"),
                                       QStringLiteral("FIND SOUNDS"), QStringLiteral("Combinations"),
                                       QStringLiteral("Every Combination in the set you choose, by bank and number, "
                                                      "with how many Timbres play."));
    sources->setObjectName(QStringLiteral("SourcesView"));
    programs->setObjectName(QStringLiteral("ProgramsView"));
    combis->setObjectName(QStringLiteral("CombisView"));
    m_pages = {{QStringLiteral("start"), m_start},         {QStringLiteral("sources"), sources},
               {QStringLiteral("programs"), programs},     {QStringLiteral("combis"), combis},
               {QStringLiteral("builder"), m_builder},     {QStringLiteral("multisamples"), m_multisamples},
               {QStringLiteral("validation"), m_validation}, {QStringLiteral("audit"), m_audit},
               {QStringLiteral("settings"), m_settings},   {QStringLiteral("design"), m_design}};
    const QStringList order{"start", "sources", "programs", "combis", "builder",
                            "multisamples", "validation", "audit", "settings", "design"};
    for (const QString& key : order) {
        QWidget* page = m_pages[key];
        // The start page runs edge to edge; the others keep the content margins.
        QWidget* frame = page;
        if (key != QStringLiteral("start")) {
            frame = new QWidget;
            frame->setObjectName(key + QStringLiteral("Frame"));
            auto* margins = new QVBoxLayout(frame);
            margins->setContentsMargins(kContentMarginX, kContentMarginY, kContentMarginX, kContentMarginY);
            margins->addWidget(page);
        }
        m_pageFrames[key] = frame;
        m_content->addWidget(frame);
    }
    return m_content;
}

QWidget* MainWindow::buildStatusBar() {
    auto* bar = new MainWindowSurface("BrushSurfaceRaised", MainWindowSurface::Top, m_zoomHost);
    bar->setObjectName(QStringLiteral("StatusBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 7, 16, 7);
    m_statusText = new shell::ElidedLabel(bar);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setProperty("class", QStringLiteral("caption"));
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_statusText, 1, Qt::AlignVCenter);
    m_engineBadge = windowLabel(QString(), QStringLiteral("EngineBadge"), QStringLiteral("mono"), bar);
    row->addWidget(m_engineBadge, 0, Qt::AlignVCenter);
    return bar;
}

QWidget* MainWindow::buildEngineNotice() {
    // Above every page, where the user looks whichever page shows; it takes no room while closed.
    auto* box = new QWidget(m_zoomHost);
    auto* margins = new QVBoxLayout(box);
    margins->setContentsMargins(16, 10, 16, 0);
    m_engineNotice = new shell::InfoBar(box);
    margins->addWidget(m_engineNotice);
    box->hide();
    m_engineNotice->installEventFilter(new shell::VisibilityFollower(box, this));
    m_engineNotice->setObjectName(QStringLiteral("EngineStoppedNotice"));
    m_engineNotice->setSeverity(shell::InfoBar::Severity::Error);
    m_engineNotice->setClosable(false);
    m_engineNotice->setTitle(QString::fromUtf8(kEngineStoppedTitle));
    m_engineNotice->setMessage(QString::fromUtf8(kEngineStoppedWords));
    auto* restart = new QPushButton(QString::fromUtf8(kRestartEngine));
    restart->setObjectName(QStringLiteral("RestartEngineButton"));
    restart->setProperty("class", QStringLiteral("accent"));
    connect(restart, &QPushButton::clicked, this,
            [this] { shell::detach(QStringLiteral("MainWindow.RestartEngine"), restartEngineAsync()); });
    m_engineNotice->setActionButton(restart);
    m_engineNotice->setOpen(false);
    return box;
}

void MainWindow::buildBusyOverlay(QWidget* root) {
    m_busyOverlay = new MainWindowBusyShade(root);
    m_busyOverlay->setObjectName(QStringLiteral("BusyOverlay"));
    // It takes the keyboard too, so nothing under it is typed into while it shows.
    m_busyOverlay->setFocusPolicy(Qt::StrongFocus);
    auto* centre = new QGridLayout(m_busyOverlay);
    auto* card = new QFrame(m_busyOverlay);
    card->setProperty("class", QStringLiteral("tableCard"));
    card->setMinimumWidth(320);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(30, 26, 30, 26);
    column->setSpacing(16);
    column->addWidget(new MainWindowBrandTile(44, card), 0, Qt::AlignHCenter);
    m_busyRing = new shell::ProgressRing(card);
    m_busyRing->setObjectName(QStringLiteral("BusyRing"));
    m_busyRing->setFixedSize(52, 52);
    column->addWidget(m_busyRing, 0, Qt::AlignHCenter);
    m_busyTitle = windowLabel(QStringLiteral("Working…"), QStringLiteral("BusyTitle"), QStringLiteral("panelTitle"), card);
    m_busyTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_busyTitle);
    m_busyDetail = windowLabel(QString(), QStringLiteral("BusyDetail"), QStringLiteral("caption"), card);
    m_busyDetail->setAlignment(Qt::AlignCenter);
    m_busyDetail->setWordWrap(true);
    m_busyDetail->setMaximumWidth(280);
    // No alignment: only a stretched label gets the height its wrapped lines need.
    column->addWidget(m_busyDetail);
    m_busyBar = new QProgressBar(card);
    m_busyBar->setObjectName(QStringLiteral("BusyBar"));
    m_busyBar->setRange(0, 100);
    m_busyBar->setValue(0);
    m_busyBar->setMinimumWidth(240);
    m_busyBar->hide();
    column->addWidget(m_busyBar, 0, Qt::AlignHCenter);
    centre->addWidget(card, 0, 0, Qt::AlignCenter);
    m_busyOverlay->hide();
}

void MainWindow::buildMenu() {
    using Commands = MainWindowMenu::Commands;
    Commands commands{
        {QStringLiteral("New Project"), [this] { runEngineCommand(&MainWindow::newProjectRequested); }},
        {QStringLiteral("Open Project…"), [this] { runEngineCommand(&MainWindow::openProjectRequested); }},
        {QStringLiteral("Save Project"), [this] { runEngineCommand(&MainWindow::saveProjectRequested); }},
        {QStringLiteral("Save Project As…"), [this] { runEngineCommand(&MainWindow::saveProjectAsRequested); }},
        {QStringLiteral("Import a set…"), [this] { runEngineCommand(&MainWindow::importRequested); }},
        {QStringLiteral("Export your set…"), [this] { runEngineCommand(&MainWindow::exportRequested); }},
        {QStringLiteral("Show Data Folder in file manager"), [this] { openDataFolder(false); }},
        {QStringLiteral("Show Logs in file manager"), [this] { openDataFolder(true); }},
        // Closing the window is quitting: it keeps the work and ends the engine as the close box does.
        {QStringLiteral("Quit"), [this] { close(); }},
        {QStringLiteral("Undo"),
         [this] {
             if (QWidget* box = textBoxWithStep(true))
                 QMetaObject::invokeMethod(box, "undo");
             else
                 runEngineCommand(&MainWindow::undoRequested);
         }},
        {QStringLiteral("Redo"),
         [this] {
             if (QWidget* box = textBoxWithStep(false))
                 QMetaObject::invokeMethod(box, "redo");
             else
                 runEngineCommand(&MainWindow::redoRequested);
         }},
        {QStringLiteral("Cut"), [this] { editCommand("cut"); }},
        {QStringLiteral("Copy"), [this] { editCommand("copy"); }},
        {QStringLiteral("Paste"), [this] { editCommand("paste"); }},
        {QStringLiteral("Select All"), [this] { editCommand("selectAll"); }},
        {QStringLiteral("Zoom In"), [this] { stepZoom(+1); }},
        {QStringLiteral("Zoom Out"), [this] { stepZoom(-1); }},
        {QStringLiteral("Actual Size"), [this] { resetZoom(); }},
        {QStringLiteral("Day / Night Appearance"), [this] { toggleTheme(); }},
        {QStringLiteral("Minimize"), [this] { showMinimized(); }},
        {QStringLiteral("Zoom"), [this] { toggleMaximized(); }},
        {QStringLiteral("Owner's Manual"), [this] { shell::DesktopShell::openUrl(QString::fromUtf8(kManualUrl), this); }},
        {QStringLiteral("User Guide (Offline Copy)"), [this] { openOfflineGuide(); }},
        {QStringLiteral("Contact Support"), [this] { shell::DesktopShell::openUrl(QString::fromUtf8(kSupportUrl), this); }},
        {QStringLiteral("Send Diagnostics to Support…"),
         [this] {
             if (m_session)
                 runEngineCommand(&MainWindow::sendDiagnosticsRequested);
             else
                 engineRunningOrSay();
         }},
        {QStringLiteral("About Plexa Studio"), [this] { showAbout(); }},
    };
    // The bar sits inside the window on every platform.
    menuBar()->setNativeMenuBar(false);
    MainWindowMenu::build(*menuBar(), commands);
    // Undo and Redo say what they would do when the menu opens: a text box in focus has its own.
    if (auto* edit = menuBar()->findChild<QMenu*>(QStringLiteral("EditMenu")))
        connect(edit, &QMenu::aboutToShow, this, [this] { showUndoRedoItems(); });
}

void MainWindow::wirePages() {
    // Set Lists
    connect(m_builder, &BuilderPage::undoRequested, this, [this] { runEngineCommand(&MainWindow::undoRequested); });
    connect(m_builder, &BuilderPage::redoRequested, this, [this] { runEngineCommand(&MainWindow::redoRequested); });
    connect(m_builder, &BuilderPage::saveRequested, this, [this] { runEngineCommand(&MainWindow::saveProjectRequested); });
    connect(m_builder, &BuilderPage::exportRequested, this, [this] { runEngineCommand(&MainWindow::exportRequested); });
    connect(m_builder, &BuilderPage::silentPartsRequested, this, &MainWindow::silentPartsRequested);
    connect(m_builder, &BuilderPage::combinationPartsRequested, this, &MainWindow::combinationPartsRequested);
    connect(m_builder, &BuilderPage::targetDeviceChanged, this,
            [this] { shell::detach(QStringLiteral("MainWindow.RefreshStart"), refreshStartAsync()); });
    connect(m_builder, &BuilderPage::busy, this, &MainWindow::showBusy);
    connect(m_builder, &BuilderPage::busyUpdate, this, &MainWindow::showBusy);
    connect(m_builder, &BuilderPage::idle, this, &MainWindow::hideBusy);
    connect(m_builder, &BuilderPage::status, this, &MainWindow::setStatusText);
    connect(m_builder, &BuilderPage::soundsTakenOut, this, &MainWindow::soundsTakenOut);
    // Multisamples, Logs & Audit, Settings
    connect(m_multisamples, &MultisamplesPage::status, this, &MainWindow::setStatusText);
    connect(m_audit, &AuditView::status, this, &MainWindow::setStatusText);
    connect(m_settings, &SettingsPage::status, this, &MainWindow::setStatusText);
    connect(m_multisamples, &MultisamplesPage::sampleIntakeRequested, this,
            [this](const std::optional<engine::BrowseSource>& source) {
                if (m_started && !engineRunningOrSay()) return;
                Q_EMIT sampleIntakeRequested(source);
            });
    // The pages' actions that need the engine say so, as the window's own commands do.
    connect(m_multisamples, &MultisamplesPage::engineNeeded, this, &MainWindow::engineRunningOrSay);
    connect(m_validation, &ValidationPage::engineNeeded, this, &MainWindow::engineRunningOrSay);
    connect(m_builder, &BuilderPage::engineNeeded, this, &MainWindow::engineRunningOrSay);
    connect(m_audit, &AuditView::engineNeeded, this, &MainWindow::engineRunningOrSay);
    connect(m_settings, &SettingsPage::engineNeeded, this, &MainWindow::engineRunningOrSay);
    connect(m_settings, &SettingsPage::themeRequested, this, [this](bool light) { applyTheme(light, true); });
    // The start page's own import button needs no session to be shown, only to run.
    connect(m_start, &StartPage::importRequested, this, [this] { runEngineCommand(&MainWindow::importRequested); });
    connect(m_start, &StartPage::engineNeeded, this, &MainWindow::engineRunningOrSay);
}

void MainWindow::applyCustomerSurface() {
    m_userBadge->hide();
    for (const char* name : {"AuditNavItem", "SettingsNavItem", "DesignNavItem", "MoreNavSection"}) {
        for (int row = 0; row < m_nav->count(); ++row) {
            if (m_nav->item(row)->data(Qt::UserRole + 1).toString() != QLatin1String(name)) continue;
            delete m_nav->takeItem(row);
            break;
        }
    }
}

// ---- Status line and busy overlay -------------------------------------------------------------

QString MainWindow::statusText() const {
    return m_statusText->text();
}

void MainWindow::setStatusText(const QString& text) {
    m_statusText->setText(text);
    m_statusText->setToolTip(text);
    // Where the window is too narrow for all of it, the line ends after a whole sentence.
    static_cast<shell::ElidedLabel*>(m_statusText)->setShortTexts(shell::ElidedLabel::leadingSentences(text));
    Q_EMIT statusShown(text);
}

void MainWindow::showBusy(const QString& title, const QString& detail) {
    m_busyTitle->setText(title);
    m_busyDetail->setText(detail);
    m_busyRing->setActive(true);
    layOutOverlay();
    m_busyOverlay->show();
    m_busyOverlay->raise();
    m_busyOverlay->setFocus();
}

void MainWindow::hideBusy() {
    m_busyOverlay->hide();
    m_busyBar->hide();
    m_busyRing->setActive(false);
}

bool MainWindow::isBusy() const {
    return !m_busyOverlay->isHidden();
}

void MainWindow::layOutOverlay() {
    if (centralWidget()) m_busyOverlay->setGeometry(centralWidget()->rect());
}

void MainWindow::runEngineCommand(void (MainWindow::*signal)()) {
    if (isBusy()) return;
    // Before the start the flows are only wired; after it, one without an engine says so.
    if (m_started && !engineRunningOrSay()) return;
    Q_EMIT(this->*signal)();
}

bool MainWindow::engineRunningOrSay() {
    if (m_session && m_session->isRunning()) return true;
    // Still starting: the busy overlay says so.
    if (!m_started || isBusy()) return false;
    if (m_session) {
        // It ran and stopped: said as the notice says it, with the way to start it again.
        shell::detach(QStringLiteral("MainWindow.EngineStopped"), [](QPointer<MainWindow> window) -> QCoro::Task<> {
            const bool restart = co_await shell::Dialog::confirmAsync(
                window, QString::fromUtf8(kEngineStoppedTitle),
                QStringLiteral("This needs the engine. ") + QString::fromUtf8(kEngineStoppedWords),
                QString::fromUtf8(kRestartEngine), QStringLiteral("Not now"), true);
            if (restart && window) co_await window->restartEngineAsync();
        }(this));
        return false;
    }
    QString text = QStringLiteral("This needs Plexa Studio's engine, which is not running.");
    if (!m_startFailure.isEmpty()) text += QStringLiteral(" It did not start: ") + m_startFailure;
    showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("The engine is not running"), text,
                                                   QStringLiteral("OK")));
    return false;
}

void MainWindow::watchEngine() {
    connect(&m_session->client(), &engine::EngineClient::engineStopped, this, &MainWindow::onEngineStopped,
            Qt::UniqueConnection);
}

void MainWindow::onEngineStopped() {
    if (m_going) return;
    m_engineBadge->setText(QStringLiteral("engine stopped"));
    m_engineNotice->setOpen(true);
    // What it checked no longer vouches for the set.
    m_validation->forgetResults();
    setStatusText(QStringLiteral("The engine stopped. Nothing you saved is lost: start it again at the top of the window."));
    Q_EMIT engineStopped();
}

QCoro::Task<> MainWindow::restartEngineAsync() {
    if (!m_session || m_session->isRunning() || m_restarting) co_return;
    m_restarting = true;
    QPointer<MainWindow> alive(this);
    showBusy(QStringLiteral("Starting the engine again…"),
             QStringLiteral("Your sets and ") + engine::BuildingWords::yourSet(m_session->addingTo) +
                 QStringLiteral(" are read again."));
    std::optional<QString> failure;
    try {
        co_await m_session->restartAsync();
        if (!alive) co_return;
        m_engineBadge->setText(QStringLiteral("engine ") + m_session->appVersion);
        m_engineNotice->setOpen(false);
        // Every page reads the engine again when next shown; the one in view now.
        m_builderLoaded = m_multisamplesLoaded = m_auditLoaded = m_settingsLoaded = false;
        co_await refreshPackagesAsync();
        if (!alive) co_return;
        {
            FlowWork work;
            Q_EMIT engineRestarted(&work);
            co_await work.finish();
        }
        if (!alive) co_return;
        if (m_pageKey == QLatin1String("builder")) co_await initializeBuilderAsync();
        else if (m_pageKey == QLatin1String("multisamples")) co_await initializeMultisamplesAsync();
        else if (m_pageKey == QLatin1String("audit")) co_await initializeAuditAsync();
        else if (m_pageKey == QLatin1String("settings")) co_await initializeSettingsAsync();
    } catch (const std::exception& fault) {
        failure = failureText(fault);
    }
    if (!alive) co_return;
    m_restarting = false;
    hideBusy();
    const bool running = m_session->isRunning();
    m_engineNotice->setOpen(!running);
    if (!running) m_engineBadge->setText(QStringLiteral("engine stopped"));
    if (failure && !running) {
        setStatusText(QStringLiteral("The engine did not start again: ") + *failure);
        co_await showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("The engine did not start again"),
                                                                *failure, QStringLiteral("OK")));
    } else {
        if (failure) setStatusText(*failure);
        else setStatusText(QStringLiteral("The engine runs again. ") + statusText());
        m_untoldExport = ExportFlow::untoldExportStatus(*m_session);
        co_await tellUntoldExportAsync();
    }
    if (alive) Q_EMIT restartFinished(running);
}

QCoro::Task<> MainWindow::tellUntoldExportAsync() {
    const std::optional<QString> untold = std::exchange(m_untoldExport, std::nullopt);
    if (!untold || !m_session) co_return;
    const QString dataFolder = m_session->dataDirectory;
    setStatusText(*untold);
    QPointer<MainWindow> alive(this);
    co_await showIgnoringFailure(
        shell::Dialog::informAsync(this, QStringLiteral("Your last export was stopped"), *untold, QStringLiteral("OK")));
    // Read: the next start says nothing of it.
    if (alive) ExportFlow::clearUnderWay(dataFolder);
}

void MainWindow::showUnexpectedError(const QString& message, const std::optional<QString>& bundlePath) {
    try {
        const QString details =
            bundlePath ? QStringLiteral("A protected diagnostic file was created:\n") + *bundlePath +
                             QStringLiteral("\n\nIt can only be read by Corvane. Please email it to ") +
                             shell::CrashReporter::supportEmail() + QLatin1Char('.')
                       : QStringLiteral("Details logged to:\n") + shell::CrashReporter::logPath();
        showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("Plexa Studio"),
                                                     QStringLiteral("Unexpected error:\n\n") + message +
                                                         QStringLiteral("\n\n") + details,
                                                     QStringLiteral("OK")));
    } catch (...) {
    }
}

QString MainWindow::targetSetList() const {
    return m_builder->targetSetList();
}

QWidget* MainWindow::page(const QString& key) const {
    auto found = m_pages.find(key);
    return found == m_pages.end() ? nullptr : found->second;
}

// ---- Navigation -------------------------------------------------------------------------------

void MainWindow::onNavChanged() {
    const QList<QListWidgetItem*> selected = m_nav->selectedItems();
    if (!selected.isEmpty() && !selected.front()->data(Qt::UserRole).isValid()) return;
    QString key = selected.isEmpty() ? QString() : selected.front()->data(Qt::UserRole).toString();
    if (key.isEmpty() || !m_pageFrames.count(key)) key = QStringLiteral("start");
    m_pageKey = key;
    m_content->setCurrentWidget(m_pageFrames[key]);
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

QCoro::Task<> MainWindow::loadPage(bool& loadedFlag, const char* prefix, std::function<QCoro::Task<>()> load) {
    // The flag is set before the load, so showing the page again meanwhile starts no second one.
    loadedFlag = true;
    if (!m_session) co_return;
    QPointer<MainWindow> alive(this);
    try {
        co_await load();
    } catch (const std::exception& failure) {
        if (!alive) co_return;
        loadedFlag = false;
        setStatusText(QString::fromUtf8(prefix) + failureText(failure));
    }
}

QCoro::Task<> MainWindow::initializeBuilderAsync() {
    if (!m_session) {
        m_builderLoaded = true;
        co_return;
    }
    showBusy(QStringLiteral("Reading the set's Set Lists…"), QStringLiteral("Decoding the Set List pages."));
    QPointer<MainWindow> alive(this);
    std::function<QCoro::Task<>()> load = [this] { return m_builder->initializeAsync(m_session.get()); };
    co_await loadPage(m_builderLoaded, "Builder: ", std::move(load));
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
        if (alive) setStatusText(failureText(failure));
    }
}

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
        if (!raised) co_await refreshStartAsync();
    } catch (const std::exception& failure) {
        if (alive) setStatusText(failureText(failure));
    }
}

QCoro::Task<> MainWindow::showBuildMode(BuildMode mode) {
    m_buildMode = mode;
    m_buildModeChip->setText(mode.chip().toUpper());
    ui::StyleClasses::toggle(m_buildModePill, QStringLiteral("accent"), mode.adding);
    const QString section = mode.section();
    m_newSetSection->setText(section);
    // Its height follows its lines.
    m_nav->doItemsLayout();
    m_nav->viewport()->update();
    m_builder->setSectionTitle(section);
    m_builder->setAddingTo(mode.adding ? mode.setName : QString(), mode.samples);
    if (m_session) m_session->addingTo = mode.adding ? mode.setName : QString();
    m_builder->updateTargetHeader();
    m_validation->setSectionTitle(section);
    QPointer<MainWindow> alive(this);
    try {
        co_await m_builder->followIntoSetListAsync(mode.intoMine() ? mode.intoSetList : QString(),
                                                   mode.intoSetListName, mode.adding ? mode.newSetList : QString());
    } catch (const std::exception& failure) {
        if (alive) setStatusText(failureText(failure));
    }
}

// ---- Zoom -------------------------------------------------------------------------------------

double MainWindow::fitScale() const {
    return MainWindowZoom::fitScale(size());
}

void MainWindow::applyZoomOutcome(const MainWindowZoom::Outcome& outcome) {
    if (outcome.scaleChanged) {
        const double scale = m_zoom.appliedScale();
        m_zoomHost->setProperty("zoomScale", scale);
        ui::Theme::instance().setUiScale(scale);
        applyScaledMetrics(scale);
    }
    if (outcome.message) setStatusText(*outcome.message);
}

void MainWindow::applyScaledMetrics(double scale) {
    const auto scaled = [scale](int value) { return int(std::lround(value * scale)); };
    m_navPane->setFixedWidth(scaled(kNavWidth));
    for (const auto& [key, frame] : m_pageFrames)
        if (frame->layout() && key != QStringLiteral("start"))
            frame->layout()->setContentsMargins(scaled(kContentMarginX), scaled(kContentMarginY),
                                                scaled(kContentMarginX), scaled(kContentMarginY));
}

void MainWindow::stepZoom(int delta) {
    applyZoomOutcome(m_zoom.stepBy(delta, fitScale()));
}

void MainWindow::resetZoom() {
    applyZoomOutcome(m_zoom.apply(MainWindowZoom::kDefaultIndex, fitScale(), false));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layOutOverlay();
    if (!m_zoomHost) return;
    // A zoom message on view follows the new scale; any other message stays.
    const bool quiet = !statusText().startsWith(QStringLiteral("Zoom "));
    applyZoomOutcome(m_zoom.apply(m_zoom.index(), fitScale(), quiet));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers != Qt::ControlModifier) return QMainWindow::keyPressEvent(event);
    const std::optional<int> action = MainWindowZoom::keyAction(event->key(), event->nativeScanCode());
    if (!action) return QMainWindow::keyPressEvent(event);
    if (*action == 0) resetZoom();
    else stepZoom(*action);
    event->accept();
}

// ---- Theme ------------------------------------------------------------------------------------

void MainWindow::setBrandWordmark(bool light) {
    static const bool registered = (registerBrandPictures(), true);
    Q_UNUSED(registered);
    const QPixmap wordmark(light ? QStringLiteral(":/Views/Assets/wordmark-light.png")
                                 : QStringLiteral(":/Views/Assets/wordmark-dark.png"));
    // One that does not load leaves the image as it was.
    if (wordmark.isNull()) return;
    const int width = std::min(wordmark.width(), m_navBrandImage->maximumWidth() - 40);
    m_navBrandImage->setPixmap(wordmark.scaledToWidth(width, Qt::SmoothTransformation));
}

void MainWindow::applyTheme(bool light, bool save) {
    ui::Theme::instance().setVariant(light ? ui::ThemeVariant::Light : ui::ThemeVariant::Dark);
    setBrandWordmark(light);
    m_themeToggle->setText(light ? QStringLiteral("☀") : QStringLiteral("☾"));
    m_settings->showTheme(light);
    if (save) shell::ThemePreference::save(light);
}

void MainWindow::toggleTheme() {
    applyTheme(ui::Theme::instance().variant() == ui::ThemeVariant::Dark, true);
}

// ---- Edit, Window and Help commands -----------------------------------------------------------

QWidget* MainWindow::textBoxInFocus() {
    QWidget* focused = QApplication::focusWidget();
    // A number box or an editable list box keeps the focus itself; its text is its line edit.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focused)) focused = spin->findChild<QLineEdit*>();
    else if (auto* combo = qobject_cast<QComboBox*>(focused)) focused = combo->lineEdit();
    if (!qobject_cast<QLineEdit*>(focused) && !qobject_cast<QTextEdit*>(focused) &&
        !qobject_cast<QPlainTextEdit*>(focused))
        return nullptr;
    return focused;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool undo = key->matches(QKeySequence::Undo);
    if (!undo && !key->matches(QKeySequence::Redo)) return false;
    QWidget* box = textBoxInFocus();
    if (!box || watched != box || box->window() != this || textBoxWithStep(undo)) return false;
    // Not the box's to take: the shortcut reaches the menu item.
    event->ignore();
    return true;
}

QWidget* MainWindow::textBoxWithStep(bool undo) {
    QWidget* box = textBoxInFocus();
    if (auto* line = qobject_cast<QLineEdit*>(box)) return (undo ? line->isUndoAvailable() : line->isRedoAvailable()) ? box : nullptr;
    const QTextDocument* document = nullptr;
    if (auto* text = qobject_cast<QTextEdit*>(box)) document = text->document();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) document = plain->document();
    return document && (undo ? document->isUndoAvailable() : document->isRedoAvailable()) ? box : nullptr;
}

bool MainWindow::onTextBox(const std::function<void(QWidget*)>& action) {
    QWidget* focused = textBoxInFocus();
    if (!focused) return false;
    action(focused);
    return true;
}

void MainWindow::nameUndoRedo(const QString& undo, const QString& redo) {
    // Kept on the items themselves: a name that comes while the window goes meets no state of it.
    // Another next step is another set: the checks shown are run again. The first names, at the
    // start, find nothing shown yet.
    bool renamed = false;
    for (const auto& [item, named] : {std::pair{QStringLiteral("Undo"), undo}, std::pair{QStringLiteral("Redo"), redo}})
        if (auto* action = menuBar()->findChild<QAction*>(item)) {
            const QVariant before = action->property(kNamedItem);
            renamed = renamed || (before.isValid() && before.toString() != named);
            action->setProperty(kNamedItem, named);
        }
    showUndoRedoItems();
    if (renamed)
        if (auto* checks = findChild<ValidationPage*>()) checks->projectChanged();
}

void MainWindow::showUndoRedoItems() {
    for (const QString& item : {QStringLiteral("Undo"), QStringLiteral("Redo")}) {
        auto* action = menuBar()->findChild<QAction*>(item);
        if (!action) continue;
        // The text box's own step is unnamed; without one the item takes the project's step.
        const bool textBox = textBoxWithStep(item == QLatin1String("Undo")) != nullptr;
        const QString named = action->property(kNamedItem).toString();
        action->setText(textBox || named.isEmpty() ? item : shell::ShellMessages::menuText(named));
    }
}

void MainWindow::editCommand(const char* slot) {
    onTextBox([slot](QWidget* box) { QMetaObject::invokeMethod(box, slot); });
}

void MainWindow::openDataFolder(bool logs) {
    if (!engineRunningOrSay()) return;
    const QString folder = logs ? QDir(m_session->dataDirectory).filePath(QStringLiteral("logs"))
                                : m_session->dataDirectory;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    shell::DesktopShell::revealFolder(folder, this);
}

void MainWindow::openOfflineGuide() {
    const QString guide = QDir::cleanPath(QDir(QApplication::applicationDirPath())
                                              .absoluteFilePath(QStringLiteral("../Resources/docs/"
                                                                               "Plexa-Studio-User-Guide.html")));
    if (QFileInfo::exists(guide)) return shell::DesktopShell::openFile(guide, this);
    setStatusText(QStringLiteral("The offline guide is not installed. See ") + QString::fromUtf8(kManualUrl));
}

void MainWindow::toggleMaximized() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

// ---- Start-up and closing ---------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    layOutOverlay();
    if (m_started) return;
    m_started = true;
    shell::detach(QStringLiteral("MainWindow.StartAsync"), startAsync());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_closeConfirmed && m_workRunning && m_workRunning()) {
        event->ignore();
        shell::detach(QStringLiteral("MainWindow.AskBeforeClosing"), closeIfAnsweredAsync([this] {
                          return shell::Dialog::confirmAsync(
                              this, QStringLiteral("Plexa Studio is still working"),
                              QStringLiteral("An import, a save or an undo is still running. Closing now stops it, "
                                             "and what it was doing may be lost."),
                              QStringLiteral("Close anyway"), QStringLiteral("Keep working"), false);
                      }));
        return;
    }
    // Work in no project file comes back at the next start; the user may still want it saved.
    if (!m_closeConfirmed && m_session && m_session->isRunning() && !isBusy() && m_unsavedWork && m_unsavedWork() &&
        m_askBeforeQuitting) {
        event->ignore();
        shell::detach(QStringLiteral("MainWindow.AskBeforeQuitting"), closeIfAnsweredAsync(m_askBeforeQuitting));
        return;
    }
    shell::guard(QStringLiteral("MainWindow.Closing"), [this] {
        // The chosen step is saved, not the scale a too small window forced.
        shell::WindowPlacement::save(*this, m_zoom.step());
        Q_EMIT closingWindowsBeside();
        if (!m_session) return;
        // Out of sight first: the engine is given a moment to finish the request under way.
        hide();
        m_session->client().end();
        Q_EMIT engineEndedAtClose();
    });
    QMainWindow::closeEvent(event);
}

QCoro::Task<> MainWindow::closeIfAnsweredAsync(std::function<QCoro::Task<bool>()> ask) {
    if (m_askingBeforeClosing) co_return;
    m_askingBeforeClosing = true;
    QPointer<MainWindow> alive(this);
    bool close = false;
    try {
        close = co_await ask();
    } catch (const std::exception&) {
        close = false;
    }
    if (!alive) co_return;
    m_askingBeforeClosing = false;
    if (!close) co_return;
    m_closeConfirmed = true;
    // Queued: the answer may come while the refused close is still being handled.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

QCoro::Task<> MainWindow::startAsync() {
    showBusy(QStringLiteral("Starting the engine…"), QStringLiteral("Loading the Korg format engine."));
    QPointer<MainWindow> alive(this);
    try {
        auto session = co_await engine::EngineSession::startAsync(
            nullptr, std::nullopt, [this](engine::EngineClient& client) { m_startingClient = &client; });
        if (!alive || m_going) co_return;  // closed while the engine started: the session ends with this frame
        m_session = std::move(session);
        m_userBadge->setText(m_session->username);
        m_engineBadge->setText(QStringLiteral("engine ") + m_session->appVersion);
        watchEngine();
        m_start->setSession(m_session.get());
        connect(m_start, &StartPage::status, this, &MainWindow::setStatusText);
        connect(m_start, &StartPage::modeChanged, this, [this](const BuildMode& mode) {
            shell::detach(QStringLiteral("MainWindow.ShowBuildMode"), showBuildMode(mode));
        });
        connect(m_start, &StartPage::keyboardChosen, this, [this](const QString& key, const QString& label) {
            shell::detach(QStringLiteral("MainWindow.ChooseKeyboardOnStart"), chooseKeyboardOnStartAsync(key, label));
        });
        m_validation->setSession(m_session.get());
        connect(m_validation, &ValidationPage::status, this, &MainWindow::setStatusText);
        connect(m_validation, &ValidationPage::busy, this, &MainWindow::showBusy);
        connect(m_validation, &ValidationPage::idle, this, &MainWindow::hideBusy);
        connect(m_validation, &ValidationPage::setListChanged, this, [this](const QString& setList) {
            shell::detach(QStringLiteral("MainWindow.SetListChangedElsewhere"),
                        m_builder->setListChangedElsewhereAsync(setList));
        });
        co_await refreshPackagesAsync();
        // Said at the start after it, until read: the user otherwise never learns where that package is.
        if (alive && m_session) m_untoldExport = ExportFlow::untoldExportStatus(*m_session);
        // A start on a new, empty database while the copies of the sets stand: said whole, once.
        if (alive && m_session && !m_session->databaseStartedAfresh.isEmpty())
            m_startNotice = m_session->databaseStartedAfresh;
    } catch (const std::exception& failure) {
        if (!alive || m_going) co_return;
        m_startFailure = failureText(failure);
        setStatusText(QStringLiteral("The engine did not start: ") + m_startFailure);
    }
    if (!alive) co_return;
    hideBusy();
    // The status line cuts a long sentence: the whole of it, with what to do, stands in a dialog.
    if (!m_startFailure.isEmpty()) {
        co_await showIgnoringFailure(shell::Dialog::informAsync(this, QStringLiteral("The engine did not start"),
                                                                m_startFailure, QStringLiteral("OK")));
        if (!alive) co_return;
    }
    if (!m_startNotice.isEmpty()) {
        co_await showIgnoringFailure(shell::Dialog::informAsync(
            this, QStringLiteral("Plexa Studio started with a new, empty database"), m_startNotice, QStringLiteral("OK")));
        if (!alive) co_return;
    }
    co_await tellUntoldExportAsync();
    if (!alive) co_return;
    try {
        co_await offerCrashReportAsync();
    } catch (...) {
        shell::CrashReporter::logCrash(QStringLiteral("CrashReportOffer"), std::current_exception());
    }
    if (alive) Q_EMIT startupFinished();
}

QCoro::Task<> MainWindow::refreshPackagesAsync() {
    if (!m_session) co_return;
    if (m_packagesRefresher) {
        co_await m_packagesRefresher();
        co_return;
    }
    QPointer<MainWindow> alive(this);
    const auto packages = co_await m_session->listDonorsAsync();
    if (!alive) co_return;
    setStatusText(QString::number(packages.size()) + QStringLiteral(" set(s) imported."));
    Q_EMIT packagesListed(packages);
    co_await refreshStartAsync();
}

void MainWindow::setBusyProgress(int percent) {
    m_busyBar->setValue(std::clamp(percent, 0, 100));
    m_busyBar->show();
}

QCoro::Task<> MainWindow::offerCrashReportAsync() {
    const std::optional<QString> bundle = shell::CrashReporter::findUnreportedBundle();
    if (!bundle) co_return;
    auto* text = new QLabel(QStringLiteral("A protected diagnostic file was created. It contains technical logs only "
                                           "— no sound data — and can only be read by Corvane.\n\nPlease email it to ") +
                            shell::CrashReporter::supportEmail() +
                            QStringLiteral(" so the problem can be fixed:\n") + *bundle);
    text->setObjectName(QStringLiteral("CrashOfferText"));
    text->setWordWrap(true);
    text->setMaximumWidth(500);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPointer<MainWindow> alive(this);
    const QString path = *bundle;
    bool reveal = false;
    try {
        reveal = co_await shell::Dialog::showAsync(this, QStringLiteral("Plexa Studio closed unexpectedly last time"),
                                                 text, QStringLiteral("Show in file manager"), QStringLiteral("Close"),
                                                 true, nullptr, nullptr, 460);
    } catch (...) {
        // Offered once, however the dialog ended.
        shell::CrashReporter::markReported(path);
        throw;
    }
    shell::CrashReporter::markReported(path);
    if (reveal && alive) shell::DesktopShell::revealFile(path, this);
}

}  // namespace plexa::views
