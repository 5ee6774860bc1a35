// MainWindow: the window's layout: the header bar, the navigation, the content area with its
// pages, the status line, the busy overlay, and how the pages are wired to the window.
#include "Views/MainWindow/MainWindow.hpp"

#include "Engine/signal_wait.hpp"

#include "Views/SetLists/builder_view.hpp"

#include "Shell/Controls/progress_ring.hpp"
#include "Shell/brand_tile.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/elided_label.hpp"
#include "Shell/sample_player.hpp"
#include "Shell/window_placement.hpp"
#include "Duderu.UI/Themes/design_tokens.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Views/Common/row_painting.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Views/Pages/audit_view.hpp"
#include "Views/Pages/design_system_gallery.hpp"
#include "Views/Common/page_heading.hpp"
#include "Views/Pages/settings_view.hpp"
#include "Views/Pages/start_view.hpp"
#include "Views/Pages/validation_view.hpp"
#include "Views/Pages/multisamples_view.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace plexa::views {

namespace {

using ui::DesignTokens;

// Leaves the object name or the style class unset when the text given for it is empty. The class
// is set before the label is first styled, so the style sheet rules for it apply without a
// repolish.
QLabel* windowLabel(const QString& text, const QString& name, const QString& styleClass, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    if (!name.isEmpty()) widget->setObjectName(name);
    if (!styleClass.isEmpty()) widget->setProperty("class", styleClass);
    return widget;
}

// A raised surface with hairlines: the header bar, the status bar and the navigation pane.
class MainWindowSurface : public QWidget {
public:
    // Bit flags, combined with |: the header bar passes Top | Bottom, which is 3, and 3 & Right is
    // 0, so it gets no line at its right edge.
    enum Edge { Top = 1, Bottom = 2, Right = 4 };
    MainWindowSurface(const char* brushKey, int edges, QWidget* parent)
        : QWidget(parent), m_brushKey(brushKey), m_edges(edges) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Both colours are looked up at paint time and not stored, so a change of theme needs no
        // more than a repaint.
        painter.fillRect(rect(), DesignTokens::brush(this, m_brushKey));
        const QColor line = DesignTokens::color(this, "BrushStrokeHairline");
        if (m_edges & Top) painter.fillRect(QRect(0, 0, width(), 1), line);
        // The lines are filled inside the widget's own rectangle, so the last pixel row is
        // height() - 1: in a bar 44 high the bottom line is at y 43. A child that covers that row
        // would hide the line.
        if (m_edges & Bottom) painter.fillRect(QRect(0, height() - 1, width(), 1), line);
        if (m_edges & Right) painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
    }

private:
    // The pointer is stored, not the text, so the key must outlive the widget. The callers here
    // pass string literals, which do.
    const char* m_brushKey;
    int m_edges;
};

// The brand tile: a rounded accent square with the initial, drawn rather than loaded.
class MainWindowBrandTile : public QWidget {
public:
    MainWindowBrandTile(int side, QWidget* parent) : QWidget(parent), m_side(side) { setFixedSize(side, side); }

protected:
    // The third argument grows with the side, which keeps the proportions: 7 for the header's 26
    // pixel tile and about 11.8 for the 44 pixel one on the busy card.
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
    // Alpha 0xB0 is 176 of 255, so about 69 per cent black: the window underneath stays dimly
    // visible.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0xB0)); }
};

// Draws the navigation's section headings in the "nav-section" text style; page items as usual.
class MainWindowNavDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A row is a heading when it has no data under Qt::UserRole; buildNavigation stores the
        // page tag there for page items alone. Giving a heading a value in that role would turn it
        // into an ordinary row here and in sizeHint.
        if (index.data(Qt::UserRole).isValid()) return QStyledItemDelegate::paint(painter, option, index);
        const auto* view = qobject_cast<const QWidget*>(parent());
        // The view uses one painter for all its rows, so the heading's font and pen have to be
        // undone before the next row is drawn.
        painter->save();
        painter->setFont(ui::TextStyles::fontFor({QStringLiteral("nav-section")}, view ? view->font() : option.font));
        painter->setPen(DesignTokens::color(view, "TextTertiary"));
        // At scale 1 the pane is 220 wide and its layout keeps 1 free for the hairline, so a row
        // of 219 leaves 219 - 12 - 8 = 199 for the text.
        const QRect text = option.rect.adjusted(kHeadingLeft, kHeadingTop, -kHeadingRight, -kHeadingBottom);
        const QString heading = index.data(Qt::DisplayRole).toString();
        // Bottom alignment keeps a heading near the items it introduces. The wrap flag comes from
        // the same font, width and text as in sizeHint, so both break the lines alike; if they
        // differed, the text could outgrow its row.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignBottom | rowWrapFlag(painter->font(), text.width(), heading),
                          heading);
        painter->restore();
    }

    // A heading as long as the set's name wraps onto more lines, never cut at the pane's edge.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The test has to match the one in paint, or a row would be measured as one kind and drawn
        // as the other.
        if (index.data(Qt::UserRole).isValid()) return QStyledItemDelegate::sizeHint(option, index);
        const auto* view = qobject_cast<const QAbstractItemView*>(parent());
        const QFont font = ui::TextStyles::fontFor({QStringLiteral("nav-section")}, view ? view->font() : option.font);
        const QFontMetrics metrics(font);
        // Measures against the viewport, since that is the width the row is drawn in. A heading's
        // height therefore depends on the pane's width and has to be asked for again when that
        // changes.
        const int width = (view ? view->viewport()->width() : option.rect.width()) - kHeadingLeft - kHeadingRight;
        const QString heading = index.data(Qt::DisplayRole).toString();
        // The height of 1 << 20 is as good as unlimited, so only the width makes the text wrap.
        // With no usable width, as before the first layout, one line's height is assumed.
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

// The tag doubles as the page's key and must match a key of m_pages in buildContent. The name,
// where there is one, goes into the item's data, where applyCustomerSurface finds the entries it
// removes.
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

// The width and margins at zoom 1; applyScaledMetrics multiplies these constants for other zooms.
constexpr int kNavWidth = 220;
constexpr int kContentMarginX = 24;
constexpr int kContentMarginY = 20;

}  // namespace

// ---- Construction -----------------------------------------------------------------------------

MainWindow::MainWindow(MainWindowPages pages, QWidget* parent) : QMainWindow(parent) {
    // The order of the steps matters: the widgets are built first, then placement and zoom are
    // applied to them, the navigation is trimmed, the pages are connected, and the start page is
    // shown last, when everything it can touch exists.
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Plexa Studio"));
    resize(1400, 900);

    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("Root"));
    // The header, navigation, pages and status bar live in this host. The busy overlay is its
    // sibling under the root, which lets it cover all of them.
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
    // Built after the zoom host on purpose: of two siblings Qt stacks the later one on top, so the
    // overlay lies over the window's content.
    buildBusyOverlay(root);
    setCentralWidget(root);

    // The minimum comes before restoring: restoring fits the saved size between it and the screen.
    setMinimumSize(MainWindowZoom::minimumSize());
    const double savedZoom = shell::WindowPlacement::restore(*this);
    // The placement comes first because it also hands back the saved zoom factor, which is then
    // put through the zoom's own rules together with the fitting scale.
    applyZoomOutcome(m_zoom.setFactor(savedZoom, fitScale(), true));
    buildMenu();
    // Installed on the application, the filter sees the events of every object in it, not just
    // this window's. Qt drops the filter by itself when the window is destroyed.
    qApp->installEventFilter(this);
    applyCustomerSurface();
    wirePages();
    // The first argument means the light theme, so without a stored preference the window opens
    // light. The second is false here and true when the Settings page asks for a theme.
    applyTheme(shell::ThemePreference::load().value_or(true), false);
    showPage(QStringLiteral("start"));
    // Playback files that a crashed run left behind.
    shell::SamplePlayer::sweepLeftovers();
}

MainWindow::~MainWindow() {
    // There are three cases: a running session is disposed here and released further down, a start
    // still under way is ended by the next block, and with neither only the scale is left to put
    // back.
    if (m_session) m_session->client().dispose();
    // A start still waiting for the engine ends here and now: nothing would resume it after the
    // window is gone, and its frames would hold the engine's client for good.
    if (m_startingClient && !m_session) {
        // The flag goes up before the client is ended and its waits are resumed, because the
        // resumed coroutines run during these calls and must already be able to see that the
        // window is going.
        m_going = true;
        m_startingClient->end();
        engine::resumeWaitsNow(m_startingClient.data(), &engine::EngineClient::stateChanged);
    }
    // The engine's client resumes the calls still waiting on it as it goes, and what they run
    // reaches this window (a page's new way of building): it goes here, while every member is whole.
    m_session.reset();
    // The scale is the whole app's; another window must not inherit this one's zoom.
    ui::Theme::instance().setUiScale(1.0);
}

QWidget* MainWindow::buildHeader() {
    // The zoom host is only a first parent: adding the bar to the holder's layout below moves it
    // into the holder, which is what the constructor places in the column.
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
    // The badge is always created, so code may set its text at any time, but applyCustomerSurface
    // hides it.
    m_userBadge = windowLabel(QString(), QStringLiteral("UserBadge"), QStringLiteral("caption"), header);
    row->addWidget(m_userBadge, 0, Qt::AlignVCenter);
    row->addSpacing(1);
    m_themeToggle = new QPushButton(QStringLiteral("☀"), header);
    m_themeToggle->setObjectName(QStringLiteral("ThemeToggle"));
    m_themeToggle->setToolTip(QStringLiteral("Day / night theme"));
    m_themeToggle->setAccessibleName(QStringLiteral("Day / night theme"));
    // A widget's own style sheet wins over the application's where they conflict, so this padding
    // holds whatever the theme sets for buttons.
    m_themeToggle->setStyleSheet(QStringLiteral("padding: 4px 9px;"));
    connect(m_themeToggle, &QPushButton::clicked, this, [this] { toggleTheme(); });
    row->addWidget(m_themeToggle, 0, Qt::AlignVCenter);
    // The bar sits 10 below the menu bar.
    auto* holder = new QWidget(m_zoomHost);
    // The gap is a margin of an unpainted holder and not of the bar itself; inside the bar it
    // would be filled with the bar's surface, and the top hairline would sit above it.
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
    // The one free pixel on the right is where the pane paints its hairline; without it the list
    // would cover the line.
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    m_nav = new QListWidget(pane);
    m_nav->setObjectName(QStringLiteral("Nav"));
    m_nav->setProperty("class", QStringLiteral("navPane"));
    m_nav->setFrameShape(QFrame::NoFrame);
    m_nav->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const NavEntry& entry : kNavEntries) {
        // Constructed with the list as parent, the item appends itself and belongs to the list, so
        // the table's order becomes the order on screen.
        auto* item = new QListWidgetItem(m_nav);
        if (entry.tag) {
            item->setText(QString::fromUtf8(entry.text));
            item->setData(Qt::UserRole, QString::fromUtf8(entry.tag));
        } else {
            // Headings take neither the pointer nor the selection; the delegate draws them.
            item->setFlags(Qt::NoItemFlags);
            item->setText(QString::fromUtf8(entry.text));
            // This heading is remembered so that its text can be changed later. The pointer is
            // good only while the item stays in the list; applyCustomerSurface removes other rows
            // and leaves this one.
            if (entry.name && QLatin1String(entry.name) == QLatin1String("NewSetSection")) m_newSetSection = item;
        }
        // The name has a role of its own, next to the tag, because headings may have a name but
        // must not have a tag.
        if (entry.name) item->setData(Qt::UserRole + 1, QString::fromUtf8(entry.name));
    }
    // The parent serves two ends: it deletes the delegate, which setItemDelegate does not take
    // over, and the delegate reads the view's font and width through it.
    m_nav->setItemDelegate(new MainWindowNavDelegate(m_nav));
    // Connected after the rows are in, and at a point where the pages do not exist yet:
    // buildContent runs next, so no selection may be made before the constructor calls showPage.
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
    // A page handed in by the caller is used, and a missing one is created here. Neither needs a
    // parent yet, since the stack or the page's frame adopts it below.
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
    // Only the placeholder gets this button; a Sets page handed in brings its own controls and is
    // left as it is.
    if (!given.sources) {
        // The Sets page's own import button; the page itself arrives with the import flows.
        auto* import = new QPushButton(QStringLiteral("Import a set…"), sources);
        import->setObjectName(QStringLiteral("SourcesImportButton"));
        import->setProperty("class", QStringLiteral("accent"));
        connect(import, &QPushButton::clicked, this, [this] { runEngineCommand(&MainWindow::importRequested); });
        // The cast is unchecked and relies on placeholderPage giving its page a QVBoxLayout. Index
        // 1 puts the button right after the layout's first item.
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
    // The names are set on pages handed in as well, replacing any they had, so a page is found by
    // the same name and styled by the same rules wherever it came from.
    sources->setObjectName(QStringLiteral("SourcesView"));
    programs->setObjectName(QStringLiteral("ProgramsView"));
    combis->setObjectName(QStringLiteral("CombisView"));
    m_pages = {{QStringLiteral("start"), m_start},         {QStringLiteral("sources"), sources},
               {QStringLiteral("programs"), programs},     {QStringLiteral("combis"), combis},
               {QStringLiteral("builder"), m_builder},     {QStringLiteral("multisamples"), m_multisamples},
               {QStringLiteral("validation"), m_validation}, {QStringLiteral("audit"), m_audit},
               {QStringLiteral("settings"), m_settings},   {QStringLiteral("design"), m_design}};
    // This list fixes the order in the stack, whatever order the map keeps. It must hold the same
    // keys as m_pages: a key missing here would leave its page out of the stack, and one unknown
    // to the map would yield a null page.
    const QStringList order{"start", "sources", "programs", "combis", "builder",
                            "multisamples", "validation", "audit", "settings", "design"};
    for (const QString& key : order) {
        QWidget* page = m_pages[key];
        // The start page runs edge to edge; the others keep the content margins.
        QWidget* frame = page;
        if (key != QStringLiteral("start")) {
            // The margins belong to a wrapper, so the page's own layout is not touched. Adding the
            // page to the wrapper's layout makes the wrapper its parent.
            frame = new QWidget;
            frame->setObjectName(key + QStringLiteral("Frame"));
            auto* margins = new QVBoxLayout(frame);
            margins->setContentsMargins(kContentMarginX, kContentMarginY, kContentMarginX, kContentMarginY);
            margins->addWidget(page);
        }
        // The stack holds frames and not pages, so switching to a page has to go through this map.
        // For the start page the two are the same widget.
        m_pageFrames[key] = frame;
        m_content->addWidget(frame);
    }
    return m_content;
}

QWidget* MainWindow::buildStatusBar() {
    auto* bar = new MainWindowSurface("BrushSurfaceRaised", MainWindowSurface::Top, m_zoomHost);
    bar->setObjectName(QStringLiteral("StatusBar"));
    // One line high whatever it says and whatever room the page leaves: the page never moves.
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 7, 16, 7);
    m_statusText = new shell::ElidedLabel(bar);
    m_statusText->setObjectName(QStringLiteral("StatusText"));
    m_statusText->setProperty("class", QStringLiteral("caption"));
    // With the Ignored policy the text's length has no say in the width, so a long message is
    // shortened by the label and does not push the window wider.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The stretch of 1 gives the message all the room the engine badge leaves.
    row->addWidget(m_statusText, 1, Qt::AlignVCenter);
    m_engineBadge = windowLabel(QString(), QStringLiteral("EngineBadge"), QStringLiteral("mono"), bar);
    row->addWidget(m_engineBadge, 0, Qt::AlignVCenter);
    return bar;
}

void MainWindow::buildBusyOverlay(QWidget* root) {
    // No layout manages the overlay, so it does not follow the root's size by itself: its geometry
    // has to be set whenever the root is resized, or it would cover only part of the window.
    m_busyOverlay = new MainWindowBusyShade(root);
    m_busyOverlay->setObjectName(QStringLiteral("BusyOverlay"));
    // It takes the keyboard too, so nothing under it is typed into while it shows.
    m_busyOverlay->setFocusPolicy(Qt::StrongFocus);
    auto* centre = new QGridLayout(m_busyOverlay);
    auto* card = new QFrame(m_busyOverlay);
    card->setProperty("class", QStringLiteral("tableCard"));
    // The card is at least 320 wide, which leaves 260 between its margins of 30. The detail text
    // may take up to 280, so a long one can widen the card to 340 before it wraps.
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
    // A real range makes the bar show a percentage; with a range of 0 to 0 Qt would show its
    // endless animation instead.
    m_busyBar->setRange(0, 100);
    m_busyBar->setValue(0);
    m_busyBar->setMinimumWidth(240);
    // Hidden from the start, so the card opens with the ring alone and the layout keeps no room
    // for the bar.
    m_busyBar->hide();
    column->addWidget(m_busyBar, 0, Qt::AlignHCenter);
    centre->addWidget(card, 0, 0, Qt::AlignCenter);
    // A child that is not hidden explicitly appears together with its parent, so without this the
    // window would open under the overlay.
    m_busyOverlay->hide();
}

void MainWindow::wirePages() {
    // Set Lists
    connect(m_builder, &BuilderPage::undoRequested, this, [this] { runEngineCommand(&MainWindow::undoRequested); });
    // The page only asks; the window's own signal is passed on to runEngineCommand, so a page's
    // button and the window's command for the same action take the same path.
    connect(m_builder, &BuilderPage::redoRequested, this, [this] { runEngineCommand(&MainWindow::redoRequested); });
    connect(m_builder, &BuilderPage::saveRequested, this, [this] { runEngineCommand(&MainWindow::saveProjectRequested); });
    connect(m_builder, &BuilderPage::exportRequested, this, [this] { runEngineCommand(&MainWindow::exportRequested); });
    // These two requests go straight out as the window's own signals, with no check of the engine
    // on the way.
    connect(m_builder, &BuilderPage::silentPartsRequested, this, &MainWindow::silentPartsRequested);
    connect(m_builder, &BuilderPage::combinationPartsRequested, this, &MainWindow::combinationPartsRequested);
    // A slot cannot await, so the refresh runs as a detached task under a name of its own. The
    // start page shows facts that depend on the target device, hence the refresh.
    connect(m_builder, &BuilderPage::targetDeviceChanged, this,
            [this] { shell::detach(QStringLiteral("MainWindow.RefreshStart"), refreshStartAsync()); });
    connect(m_builder, &BuilderPage::busy, this, &MainWindow::showBusy);
    // Updates use the same slot as the start of the work, so showBusy gets called again while the
    // overlay is already up and must cope with that. One idle ends the whole run.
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
                // The engine is asked for only once the window has started; before that the
                // request goes through unchecked. When the engine is not running,
                // engineRunningOrSay has told the user and the request ends here.
                if (m_started && !engineRunningOrSay()) return;
                Q_EMIT sampleIntakeRequested(source);
            });
    // The pages' actions that need the engine say so, as the window's own commands do.
    connect(m_multisamples, &MultisamplesPage::engineNeeded, this, &MainWindow::engineRunningOrSay);
    // Used as a slot, the function's result is dropped: the page has already held its action back
    // and needs just the message.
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
    // The trimming covers the navigation and this badge. The pages behind the removed entries are
    // still built, connected and kept in m_pages, so code that uses them needs no null checks.
    m_userBadge->hide();
    for (const char* name : {"AuditNavItem", "SettingsNavItem", "DesignNavItem", "MoreNavSection"}) {
        // The search starts from the top for each name, as every removal moves the later rows up.
        // The list shrinks from 15 rows to 11.
        for (int row = 0; row < m_nav->count(); ++row) {
            // Rows without a name return an empty string here, which matches none of the four.
            if (m_nav->item(row)->data(Qt::UserRole + 1).toString() != QLatin1String(name)) continue;
            // takeItem gives up the list's ownership, so the item has to be deleted by hand. The
            // loop ends right after, because the row number now means the next item.
            delete m_nav->takeItem(row);
            break;
        }
    }
}

// The layout's own widths and margins, at the zoom's scale.
void MainWindow::applyScaledMetrics(double scale) {
    // Each value is worked out from the constant at zoom 1 and not from the current size, so
    // rounding errors do not add up over many zoom steps. At 1.25 the pane is 275 wide and the
    // margins are 30 and 25; at 1.1 the margin of 24 gives 26.4, rounded to 26.
    const auto scaled = [scale](int value) { return int(std::lround(value * scale)); };
    m_navPane->setFixedWidth(scaled(kNavWidth));
    // The start page is its own frame and may have a layout too, so it is left out by key;
    // otherwise its own margins would be overwritten and it would no longer run edge to edge.
    for (const auto& [key, frame] : m_pageFrames)
        if (frame->layout() && key != QStringLiteral("start"))
            frame->layout()->setContentsMargins(scaled(kContentMarginX), scaled(kContentMarginY),
                                                scaled(kContentMarginX), scaled(kContentMarginY));
}

}  // namespace plexa::views
