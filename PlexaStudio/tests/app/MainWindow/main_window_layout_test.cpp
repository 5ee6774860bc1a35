// The main window without an engine: its layout and texts, the zoom steps and messages, the
// day / night switch and its saved choice, the menu bar with its shortcuts, and the keys.
#include "Views/MainWindow/MainWindow.hpp"

#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/desktop_shell.hpp"
#include "Shell/elided_label.hpp"
#include "Views/MainWindow/main_window_menu.hpp"
#include "Views/MainWindow/main_window_zoom.hpp"
#include "app/main_window_test_support.hpp"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace main_window_layout_test {

using main_window_test_support::DataFolderScope;

QListWidget* navOf(MainWindow& window) {
    return window.findChild<QListWidget*>(QStringLiteral("Nav"));
}

QStringList navTexts(MainWindow& window) {
    QStringList texts;
    QListWidget* nav = navOf(window);
    for (int row = 0; row < nav->count(); ++row) texts.append(nav->item(row)->text());
    return texts;
}

QAction* menuAction(MainWindow& window, const QString& text) {
    for (QAction* action : window.menuBar()->findChildren<QAction*>())
        if (action->text() == text) return action;
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

void resizeTo(MainWindow& window, QSize size) {
    const QSize old = window.size();
    window.resize(size);
    QResizeEvent event(size, old);
    QApplication::sendEvent(&window, &event);
}

struct MainWindowLayout : ::testing::Test {
    DataFolderScope data;
};

TEST_F(MainWindowLayout, NamesTextsAndSizes) {
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "Plexa Studio");
    EXPECT_EQ(window.minimumSize(), QSize(1024, 664));
    EXPECT_EQ(plexa::views::MainWindowZoom::minimumSize(), QSize(1024, 664));
    for (const char* name : {"ZoomHost", "BrandTile", "Brand", "BuildModePill", "BuildModeChip", "UserBadge",
                             "ThemeToggle", "Nav", "NavBrandImage", "StartView", "SourcesView", "ProgramsView",
                             "CombisView", "BuilderView", "MultisamplesView", "ValidationView", "AuditView",
                             "SettingsView", "DesignView", "StatusText", "EngineBadge", "BusyOverlay", "BusyRing",
                             "BusyTitle", "BusyDetail", "BusyBar", "CrumbMainWindow"})
        EXPECT_NE(window.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(window.findChild<QLabel*>("Brand")->text(), "PLEXA STUDIO");
    EXPECT_EQ(window.findChild<QLabel*>("BuildModeChip")->text(), "A NEW SET");
    EXPECT_TRUE(ui::StyleClasses::has(window.findChild<QWidget*>("BuildModePill"), "pill"));
    EXPECT_EQ(window.findChild<QLabel*>("BusyTitle")->text(), "Working…");
    EXPECT_EQ(window.findChild<QPushButton*>("ThemeToggle")->toolTip(), "Day / night theme");
    EXPECT_EQ(window.findChild<QLabel*>("CrumbMainWindow")->text(), "YOUR SETS");
    EXPECT_TRUE(window.findChild<QWidget*>("UserBadge")->isHidden());
    EXPECT_TRUE(window.findChild<QWidget*>("BusyOverlay")->isHidden());
    EXPECT_TRUE(window.findChild<QWidget*>("BusyBar")->isHidden());
    EXPECT_FALSE(window.isBusy());
    EXPECT_EQ(window.targetSetList(), "000");
    EXPECT_EQ(window.zoom().index(), 2);
    EXPECT_EQ(window.session(), nullptr);
    EXPECT_EQ(window.dialogOwner(), &window);
}

TEST_F(MainWindowLayout, BusyOverlayHasNoNesting) {
    MainWindow window;
    window.showBusy("Checking your set…", "Reading the Set Lists.");
    window.findChild<QProgressBar*>("BusyBar")->show();
    window.showBusy("Second", "one");
    EXPECT_TRUE(window.isBusy());
    EXPECT_EQ(window.findChild<QLabel*>("BusyTitle")->text(), "Second");
    EXPECT_EQ(window.findChild<QLabel*>("BusyDetail")->text(), "one");
    window.hideBusy();
    EXPECT_FALSE(window.isBusy());
    EXPECT_TRUE(window.findChild<QWidget*>("BusyBar")->isHidden());
}

TEST_F(MainWindowLayout, OfflineGuideMissingOnlySaysSo) {
    MainWindow window;
    QStringList launched;
    auto previous = shell::DesktopShell::setLauncher(
        [&launched](const QString& program, const QStringList& arguments) { launched << program << arguments; });
    menuAction(window, "User Guide (Offline Copy)")->trigger();
    shell::DesktopShell::setLauncher(previous);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(window.statusText(),
              QStringLiteral("The offline guide is not installed. See ") + QString::fromLatin1(MainWindow::kManualUrl));
}

// The status line is one line high whatever it says and whatever room the page leaves: the page
// above it never moves. A long message is cut, with the whole of it in the tip.
TEST_F(MainWindowLayout, TheStatusLineKeepsItsHeightWhateverItSays) {
    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.showPage("builder");
    auto* bar = window.findChild<QWidget*>("StatusBar");
    auto* text = window.findChild<QLabel*>("StatusText");
    auto* page = window.findChild<QWidget*>("builderFrame");
    // The app's theme word-wraps a caption, as it does the status line's.
    ui::TextStyles::apply(text);
    ASSERT_TRUE(text->wordWrap());
    window.setStatusText("3 sets imported.");
    QApplication::processEvents();
    const int height = bar->height();
    EXPECT_EQ(text->height(), text->fontMetrics().height());
    const int pageHeight = page->height();
    const QString longWords = QStringLiteral("Added 'Kalimba Dreams' to your new set. ").repeated(12);
    const QString refusal = QStringLiteral(
        "Set List 002 has no place in your new set: it is built on an empty copy of your own NAUTILUS set, whose "
        "file holds Set List 000 only. Put these sounds into Set List 000.");
    for (const QString& message : {longWords, refusal, QStringLiteral("You are adding to your set MINE."),
                                   QStringLiteral("Two lines:\nthe second one"), QStringLiteral("<b>Bold</b> &amp; rich"),
                                   QStringLiteral("\u2605 Your new set \u2192 Program A 001 \u201cGig\u201d \u2026")}) {
        SCOPED_TRACE(message.toStdString());
        window.setStatusText(message);
        QApplication::processEvents();
        EXPECT_EQ(bar->height(), height);
        EXPECT_EQ(page->height(), pageHeight);
        EXPECT_EQ(text->toolTip(), message);
        if (message != longWords) continue;
        // Cut where it ends, and the "…" says that more follows; its tip holds it whole.
        auto* line = static_cast<shell::ElidedLabel*>(text);
        EXPECT_TRUE(line->isCut());
        EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << line->shownText().toStdString();
        EXPECT_TRUE(message.startsWith(line->shownText().chopped(1).trimmed())) << line->shownText().toStdString();
        EXPECT_EQ(line->shownTip(), message);
    }
    // A page that takes less than the room leaves the rest empty, not to the status line.
    for (const char* part : {"NavPane", "Content"}) window.findChild<QWidget*>(part)->setMaximumHeight(400);
    QApplication::processEvents();
    EXPECT_EQ(bar->height(), height);
}

// ---- Zoom -------------------------------------------------------------------------------------

using Zoom = plexa::views::MainWindowZoom;

struct MainWindowZoom : ::testing::Test {
    DataFolderScope data;
    ~MainWindowZoom() override { ui::Theme::instance().setUiScale(1.0); }
};

TEST_F(MainWindowZoom, FitNearestAndPercent) {
    struct FitCase {
        QSize client;
        double fit;
    };
    for (const FitCase& c : {FitCase{{0, 900}, 2.0}, FitCase{{1100, 900}, 1100.0 / 1280}, FitCase{{1280, 830}, 1.0},
                             FitCase{{2560, 1000}, 1000.0 / 830}, FitCase{{600, 400}, 0.8}})
        EXPECT_DOUBLE_EQ(Zoom::fitScale(c.client), c.fit) << c.client.width() << "x" << c.client.height();
    struct NearCase {
        double factor;
        int index;
    };
    for (const NearCase& c : {NearCase{1.3, 4}, NearCase{1.0, 2}, NearCase{0.85, 0}, NearCase{1.175, 3},
                              NearCase{5.0, 8}, NearCase{0.1, 0}})
        EXPECT_EQ(Zoom::nearestIndex(c.factor), c.index) << c.factor;
    Zoom zoom;
    zoom.setFactor(-1, 2.0, true);
    EXPECT_EQ(zoom.index(), 2);
    zoom.setFactor(1.3, 2.0, true);
    EXPECT_EQ(zoom.index(), 4);
    EXPECT_EQ(Zoom::percent(1100.0 / 1280), "86%");
    EXPECT_EQ(Zoom::plainMessage(1.25), "Zoom 125%");
    EXPECT_EQ(Zoom::tooSmallMessage(0.859, 1.0),
              "Zoom 86% — the window is too small for 100%; make it larger to see more.");
    EXPECT_EQ(Zoom::noRoomMessage(1.1), "Zoom 110% — make the window larger to zoom in further.");
}

TEST_F(MainWindowZoom, SteppingUpStopsAtTheFitAndDownAlwaysWorks) {
    Zoom zoom;
    const double fit = 1.2;  // 1.1 fits, 1.25 does not
    auto up = zoom.stepBy(+1, fit);
    EXPECT_EQ(zoom.index(), 3);
    EXPECT_EQ(up.message, QString("Zoom 110%"));
    auto refused = zoom.stepBy(+1, fit);
    EXPECT_EQ(zoom.index(), 3);
    EXPECT_FALSE(refused.scaleChanged);
    EXPECT_EQ(refused.message, QString("Zoom 110% — make the window larger to zoom in further."));
    for (int i = 0; i < 5; ++i) zoom.stepBy(-1, fit);
    EXPECT_EQ(zoom.index(), 0);
    EXPECT_DOUBLE_EQ(zoom.appliedScale(), 0.8);
    auto same = zoom.apply(0, fit, true);
    EXPECT_FALSE(same.scaleChanged);
    EXPECT_FALSE(same.message.has_value());
}

TEST_F(MainWindowZoom, TooSmallWindowScalesDownAndSaysSo) {
    MainWindow window;
    resizeTo(window, {1100, 900});
    EXPECT_NEAR(window.fitScale(), 0.859, 0.001);
    window.resetZoom();
    EXPECT_NEAR(window.zoom().appliedScale(), 0.859, 0.001);
    EXPECT_NEAR(ui::Theme::instance().uiScale(), 0.859, 0.001);
    EXPECT_EQ(window.zoom().index(), 2);
    EXPECT_EQ(window.statusText(), "Zoom 86% — the window is too small for 100%; make it larger to see more.");
    // A zoom message on view follows the size; another message stays.
    resizeTo(window, {1400, 900});
    EXPECT_EQ(window.statusText(), "Zoom 100%");
    window.setStatusText("3 sets imported.");
    resizeTo(window, {1100, 900});
    EXPECT_EQ(window.statusText(), "3 sets imported.");
    EXPECT_NEAR(window.zoom().appliedScale(), 0.859, 0.001);
}

// The key's place decides first, so layouts that put other characters there zoom the same.
TEST(MainWindowZoomKeys, ThePlaceOfTheKeyThenItsCharacter) {
    struct Case {
        int key;
        quint32 scanCode;
        std::optional<int> action;
    };
    const Case cases[] = {
        {Qt::Key_0, 19, 0},          {Qt::Key_Equal, 19, 0},  // Shift+0 where it types "="
        {Qt::Key_ParenRight, 0, 0},  {Qt::Key_0, 90, 0},      {Qt::Key_Equal, 21, 1},
        {Qt::Key_Plus, 86, 1},       {Qt::Key_Apostrophe, 20, -1}, {Qt::Key_Minus, 82, -1},
        {Qt::Key_Plus, 0, 1},        {Qt::Key_Underscore, 0, -1},  {Qt::Key_A, 38, std::nullopt},
        {Qt::Key_9, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(views::MainWindowZoom::keyAction(c.key, c.scanCode), c.action) << c.key << " at " << c.scanCode;
}

TEST_F(MainWindowZoom, KeysAndMenuZoom) {
    MainWindow window;
    resizeTo(window, {2600, 1700});
    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int index;
    };
    const KeyCase cases[] = {
        {Qt::Key_Plus, Qt::ControlModifier, 3},
        {Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier, 4},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 5},
        {Qt::Key_0, Qt::ControlModifier | Qt::AltModifier, 5},
        {Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {Qt::Key_Minus, Qt::ControlModifier, 1},
        {Qt::Key_Minus, Qt::ControlModifier, 0},
        {Qt::Key_Minus, Qt::ControlModifier, 0},
        {Qt::Key_0, Qt::ControlModifier | Qt::KeypadModifier, 2},
        {Qt::Key_Plus, Qt::NoModifier, 2},
    };
    for (const KeyCase& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(&window, &press);
        EXPECT_EQ(window.zoom().index(), c.index) << c.key << " " << int(c.modifiers);
    }
    menuAction(window, "Zoom In")->trigger();
    EXPECT_EQ(window.zoom().index(), 3);
    menuAction(window, "Zoom Out")->trigger();
    menuAction(window, "Zoom Out")->trigger();
    EXPECT_EQ(window.zoom().index(), 1);
    menuAction(window, "Actual Size")->trigger();
    EXPECT_EQ(window.zoom().index(), 2);
    EXPECT_EQ(window.statusText(), "Zoom 100%");
}

TEST_F(MainWindowZoom, SavedZoomIsRestoredToTheNearestStepAndTheStepIsSaved) {
    {
        MainWindow window;
        resizeTo(window, {2600, 1700});
        window.stepZoom(+1);
        window.stepZoom(+1);
        resizeTo(window, {1100, 900});  // too small: the chosen step is saved, not the scale
        window.close();
    }
    MainWindow again;
    EXPECT_EQ(again.zoom().index(), 4);
}

// ---- Theme ------------------------------------------------------------------------------------

TEST(MainWindowTheme, StartsLightAndTheToggleSavesDark) {
    DataFolderScope data;
    ui::Theme::instance().setVariant(ui::ThemeVariant::Light);
    MainWindow window;
    auto* toggle = window.findChild<QPushButton*>("ThemeToggle");
    EXPECT_EQ(toggle->text(), "☀");
    EXPECT_EQ(ui::Theme::instance().variant(), ui::ThemeVariant::Light);
    EXPECT_FALSE(QFile::exists(data.file("ui-theme.txt")));
    // The navigation's wordmark is the one for the appearance.
    auto* wordmark = window.findChild<QLabel*>("NavBrandImage");
    const QImage lightMark = wordmark->pixmap().toImage();
    ASSERT_FALSE(lightMark.isNull());
    EXPECT_LE(lightMark.width(), 168);
    toggle->click();
    EXPECT_EQ(ui::Theme::instance().variant(), ui::ThemeVariant::Dark);
    EXPECT_EQ(toggle->text(), "☾");
    ASSERT_FALSE(wordmark->pixmap().isNull());
    EXPECT_NE(wordmark->pixmap().toImage(), lightMark);
    QFile saved(data.file("ui-theme.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().trimmed(), "dark");
    saved.close();
    {
        MainWindow next;  // the saved choice holds at the next start
        EXPECT_EQ(next.findChild<QPushButton*>("ThemeToggle")->text(), "☾");
        menuAction(next, "Day / Night Appearance")->trigger();
        EXPECT_EQ(ui::Theme::instance().variant(), ui::ThemeVariant::Light);
    }
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().trimmed(), "light");
    ui::Theme::instance().setVariant(ui::ThemeVariant::Light);
}

// ---- Menu -------------------------------------------------------------------------------------

// Undo and Redo name the steps they would take; over a text box with typing of its own, whose own
// undo they run, they say only "Undo" and "Redo".
TEST(MainWindowMenu, UndoAndRedoSayWhatTheyWouldDo) {
    DataFolderScope data;
    MainWindow window;
    window.show();
    window.nameUndoRedo(QStringLiteral("Undo: Placed 'Felt Piano'"), QStringLiteral("Redo"));
    QAction* undo = menuAction(window, QStringLiteral("Undo: Placed 'Felt Piano'"));
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->shortcut().toString(QKeySequence::PortableText), "Ctrl+Z");
    auto* edit = window.menuBar()->findChild<QMenu*>("EditMenu");
    ASSERT_NE(edit, nullptr);
    auto* box = new QLineEdit(&window);
    box->show();
    QApplication::setActiveWindow(&window);
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([box] { return QApplication::focusWidget() == box; }, 5000));
    // Nothing typed in it yet: no step of its own, so the project's is named.
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(undo->text(), "Undo: Placed 'Felt Piano'");
    QTest::keyClicks(box, QStringLiteral("Gig"));
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(undo->text(), "Undo");
    window.findChild<QListWidget*>("Nav")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([box] { return QApplication::focusWidget() != box; }, 5000));
    Q_EMIT edit->aboutToShow();
    EXPECT_EQ(undo->text(), "Undo: Placed 'Felt Piano'");
    EXPECT_EQ(menuAction(window, QStringLiteral("Redo"))->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+Z");
}

// A step whose words hold "&" is shown with its "&", whole, however long it is.
TEST(MainWindowMenu, UndoShowsTheStepsWordsAsTheyAre) {
    DataFolderScope data;
    MainWindow window;
    window.show();
    const QString step = QStringLiteral("Undo: Moved 'Flute & Choir' from Set List 000, slot 001 to Set List 012, slot 104");
    window.nameUndoRedo(step, QStringLiteral("Redo: Renamed Set List 003 to 'Rock & Roll'"));
    auto* undo = window.menuBar()->findChild<QAction*>("Undo");
    auto* redo = window.menuBar()->findChild<QAction*>("Redo");
    ASSERT_TRUE(undo && redo);
    // What the menu draws is the text with its shortcut marks read: the words themselves.
    EXPECT_EQ(undo->iconText(), step);
    EXPECT_EQ(redo->iconText(), "Redo: Renamed Set List 003 to 'Rock & Roll'");
    EXPECT_EQ(undo->shortcut().toString(QKeySequence::PortableText), "Ctrl+Z");
}

// A Checks page that counts what the window tells it.
class CountingChecks : public ValidationPage {
public:
    int changes = 0;
    void setSession(engine::EngineSession*) override {}
    void setSectionTitle(const QString&) override {}
    void projectChanged() override { ++changes; }
};

// Another next step named is another set: the Checks page is told, once a step was named before;
// the same names again (an answer that changed nothing) tell it nothing.
TEST(MainWindowMenu, AnotherNextStepTellsTheChecksPage) {
    DataFolderScope data;
    auto* checks = new CountingChecks;
    MainWindowPages pages;
    pages.validation = checks;
    auto window = std::make_unique<MainWindow>(pages);
    window->nameUndoRedo(QStringLiteral("Undo"), QStringLiteral("Redo"));
    EXPECT_EQ(checks->changes, 0);
    window->nameUndoRedo(QStringLiteral("Undo: Renamed Set List 000 to 'Gig'"), QStringLiteral("Redo"));
    EXPECT_EQ(checks->changes, 1);
    window->nameUndoRedo(QStringLiteral("Undo: Renamed Set List 000 to 'Gig'"), QStringLiteral("Redo"));
    EXPECT_EQ(checks->changes, 1);
    window->nameUndoRedo(QStringLiteral("Undo"), QStringLiteral("Redo: Renamed Set List 000 to 'Gig'"));
    EXPECT_EQ(checks->changes, 2);
}

// Another way of building (Linked to Carried, a new set to adding) is another export: the Checks
// page is told, so that it says that export's needs; the same mode shown again tells it nothing.
TEST(MainWindowMenu, AnotherWayOfBuildingTellsTheChecksPage) {
    DataFolderScope data;
    auto* checks = new CountingChecks;
    MainWindowPages pages;
    pages.validation = checks;
    auto window = std::make_unique<MainWindow>(pages);
    BuildMode linked;
    linked.adding = true;
    linked.setName = QStringLiteral("LIVE_2024");
    linked.packageId = QStringLiteral("pkg_live");
    BuildMode carried = linked;
    carried.samples = QStringLiteral("carry");
    int expected = 0;
    for (const BuildMode& mode : {linked, linked, carried, carried, BuildMode{}}) {
        const bool another = !(mode == window->buildMode());
        window->showBuildMode(mode);
        expected += another ? 1 : 0;
        EXPECT_EQ(checks->changes, expected) << mode.samples.toStdString();
    }
    EXPECT_EQ(expected, 3);
}

TEST(MainWindowMenu, MenuBarInTheWindowWithCtrlShortcuts) {
    DataFolderScope data;
    MainWindow window;
    EXPECT_FALSE(window.menuBar()->isNativeMenuBar());
    QStringList titles;
    for (QAction* top : window.menuBar()->actions()) titles.append(top->text());
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "View", "Window", "Help"}));
    struct ShortcutCase {
        const char* item;
        const char* shortcut;
    };
    const ShortcutCase cases[] = {
        {"New Project", "Ctrl+N"},      {"Open Project…", "Ctrl+O"},    {"Save Project", "Ctrl+S"},
        {"Save Project As…", "Ctrl+Shift+S"}, {"Import a set…", "Ctrl+I"}, {"Export your set…", "Ctrl+E"},
        {"Show Data Folder in file manager", ""}, {"Show Logs in file manager", ""}, {"Quit", "Ctrl+Q"},
        {"Undo", "Ctrl+Z"},             {"Redo", "Ctrl+Shift+Z"},       {"Cut", "Ctrl+X"},
        {"Copy", "Ctrl+C"},             {"Paste", "Ctrl+V"},            {"Select All", "Ctrl+A"},
        {"Zoom In", "Ctrl+="},          {"Zoom Out", "Ctrl+-"},         {"Actual Size", "Ctrl+0"},
        {"Day / Night Appearance", ""}, {"Minimize", "Ctrl+M"},         {"Zoom", ""},
        {"Owner's Manual", "Ctrl+Shift+/"}, {"User Guide (Offline Copy)", ""}, {"Contact Support", ""},
        {"Send Diagnostics to Support…", ""}, {"About Plexa Studio", ""},
    };
    for (const ShortcutCase& c : cases) {
        QAction* action = menuAction(window, QString::fromUtf8(c.item));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QString::fromUtf8(c.shortcut)) << c.item;
    }
    auto* help = window.menuBar()->findChild<QMenu*>("HelpMenu");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->actions().back()->text(), "About Plexa Studio");
    QSignalSpy about(&window, &MainWindow::aboutRequested);
    help->actions().back()->trigger();
    EXPECT_EQ(about.count(), 1);
    // File ends with Quit, which closes the window as its close box does.
    auto* file = window.menuBar()->findChild<QMenu*>("FileMenu");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->actions().back()->text(), "Quit");
    window.show();
    ASSERT_TRUE(window.isVisible());
    menuAction(window, "Quit")->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST(MainWindowMenu, EngineCommandsWaitForTheBusyOverlay) {
    DataFolderScope data;
    MainWindow window;
    struct CommandCase {
        const char* item;
        void (MainWindow::*signal)();
    };
    const CommandCase cases[] = {
        {"New Project", &MainWindow::newProjectRequested},     {"Open Project…", &MainWindow::openProjectRequested},
        {"Save Project", &MainWindow::saveProjectRequested},   {"Save Project As…", &MainWindow::saveProjectAsRequested},
        {"Import a set…", &MainWindow::importRequested},       {"Export your set…", &MainWindow::exportRequested},
        {"Undo", &MainWindow::undoRequested},                  {"Redo", &MainWindow::redoRequested},
    };
    for (const CommandCase& c : cases) {
        QSignalSpy raised(&window, c.signal);
        window.showBusy("Loading the set…", "x");
        menuAction(window, QString::fromUtf8(c.item))->trigger();
        EXPECT_EQ(raised.count(), 0) << c.item;
        window.hideBusy();
        menuAction(window, QString::fromUtf8(c.item))->trigger();
        EXPECT_EQ(raised.count(), 1) << c.item;
    }
    // Without an engine there is nothing to send.
    QSignalSpy diagnostics(&window, &MainWindow::sendDiagnosticsRequested);
    menuAction(window, "Send Diagnostics to Support…")->trigger();
    EXPECT_EQ(diagnostics.count(), 0);
}

TEST(MainWindowMenu, EditCommandsGoToTheFocusedTextBoxFirst) {
    DataFolderScope data;
    qputenv("PLEXA_ENGINE", QDir(data.temp.path()).filePath("no-engine").toUtf8());
    main_window_test_support::DialogsScope dialogs;  // the start failure's
    MainWindow window;
    ASSERT_TRUE(main_window_test_support::startAndWait(window));
    auto* box = new QLineEdit(window.page("sources"));
    box->show();
    QApplication::setActiveWindow(&window);
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([box] { return QApplication::focusWidget() == box; }, 5000));
    box->insert("abc");
    QSignalSpy undo(&window, &MainWindow::undoRequested);
    menuAction(window, "Select All")->trigger();
    EXPECT_EQ(box->selectedText(), "abc");
    menuAction(window, "Undo")->trigger();
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(undo.count(), 0);
    // A number box keeps the focus itself: its text is edited, not the project.
    auto* number = new QSpinBox(window.page("sources"));
    number->setValue(42);
    number->show();
    number->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([number] { return QApplication::focusWidget() == number; }, 5000));
    menuAction(window, "Select All")->trigger();
    EXPECT_EQ(number->findChild<QLineEdit*>()->selectedText(), "42");
    menuAction(window, "Undo")->trigger();
    EXPECT_EQ(undo.count(), 0);
    window.findChild<QListWidget*>("Nav")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([box, number] {
        return QApplication::focusWidget() != box && QApplication::focusWidget() != number;
    }, 5000));
    // Then it is the project's, which needs the engine: without one, the window says it is not running.
    menuAction(window, "Undo")->trigger();
    EXPECT_EQ(undo.count(), 0);
    EXPECT_EQ(dialogs.dialogs->titles.last(), "The engine is not running");
}

}  // namespace main_window_layout_test
}  // namespace plexa::views
