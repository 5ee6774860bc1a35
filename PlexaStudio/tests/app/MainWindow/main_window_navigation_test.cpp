// The main window's navigation against the real engine: the items and the one page shown,
// headings that do nothing, the pages that load once (and again after a failed load), the
// start page refreshed at every showing, the build mode across the window and the keyboard
// chosen on the start page.
#include "Views/SetLists/builder_view.hpp"
#include "Views/MainWindow/MainWindow.hpp"

#include "Duderu.UI/Themes/style_classes.hpp"
#include "Duderu.UI/Themes/text_styles.hpp"
#include "Views/Common/page_heading.hpp"
#include "Views/Pages/start_view.hpp"
#include "Views/Pages/multisamples_view.hpp"
#include "app/main_window_test_support.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace plexa::views {
namespace main_window_navigation_test {

using main_window_test_support::DataFolderScope;

class CountingStart : public StartView {
public:
    int refreshes = 0;
    int running = 0;  // refreshes still waiting for the engine
    QCoro::Task<> refreshAsync() override {
        ++refreshes;
        ++running;
        try {
            co_await StartView::refreshAsync();
        } catch (...) {
            --running;
            throw;
        }
        --running;
    }
};

// Its first load fails, as a page whose engine call was refused.
class CountingBuilder : public BuilderView {
public:
    int loads = 0;
    bool failNext = true;
    QCoro::Task<> initializeAsync(engine::EngineSession* session) override {
        ++loads;
        if (failNext) {
            failNext = false;
            throw std::runtime_error("no Set Lists yet");
        }
        co_await BuilderView::initializeAsync(session);
    }
};

class CountingMultisamples : public MultisamplesView {
public:
    int loads = 0;
    QCoro::Task<> initializeAsync(engine::EngineSession*) override {
        ++loads;
        co_return;
    }
};

QListWidget* navOf(MainWindow& window) {
    return window.findChild<QListWidget*>(QStringLiteral("Nav"));
}

int navRow(MainWindow& window, const QString& text) {
    QListWidget* nav = navOf(window);
    for (int row = 0; row < nav->count(); ++row)
        if (nav->item(row)->text() == text) return row;
    ADD_FAILURE() << "no navigation item " << text.toStdString();
    return -1;
}

void clickNav(MainWindow& window, const QString& text) {
    QListWidget* nav = navOf(window);
    const QRect rect = nav->visualItemRect(nav->item(navRow(window, text)));
    QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, rect.center());
}

QString labelText(MainWindow& window, const char* name) {
    auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// What the window showed and had loaded when start-up ended.
struct StartUpState {
    QString status, title, chip;
    int startRefreshes = 0, builderLoads = 0, multisampleLoads = 0;
};

class MainWindowNavigation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data = new DataFolderScope;
        start = new CountingStart;
        builder = new CountingBuilder;
        multisamples = new CountingMultisamples;
        MainWindowPages pages;
        pages.start = start;
        pages.builder = builder;
        pages.multisamples = multisamples;
        window = new MainWindow(pages);
        window->resize(1280, 830);
        started = main_window_test_support::startAndWait(*window);
        // What start-up left, before any case of the suite (they run in any order) moves on.
        atStart = {window->statusText(), labelText(*window, "PageTitle"), labelText(*window, "BuildModeChip"),
                   start->refreshes, builder->loads, multisamples->loads};
    }
    static void TearDownTestSuite() {
        // A refresh the last case started ends before the window and its engine go.
        EXPECT_TRUE(QTest::qWaitFor([] { return start->running == 0; }, 10000));
        delete window;
        delete data;
    }
    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_NE(window->session(), nullptr) << window->statusText().toStdString();
    }

    static inline DataFolderScope* data = nullptr;
    static inline MainWindow* window = nullptr;
    static inline CountingStart* start = nullptr;
    static inline CountingBuilder* builder = nullptr;
    static inline CountingMultisamples* multisamples = nullptr;
    static inline bool started = false;
    static inline StartUpState atStart;
};

TEST_F(MainWindowNavigation, ElevenItemsAndOnlyTheStartPageShows) {
    MainWindow fresh;
    QListWidget* nav = navOf(fresh);
    QStringList texts;
    for (int row = 0; row < nav->count(); ++row) texts.append(nav->item(row)->text());
    EXPECT_EQ(texts, (QStringList{"BUILD", "Start", "YOUR SETS", "Sets", "FIND SOUNDS", "Programs", "Combinations",
                                  "Multisamples", "YOUR NEW SET", "Set Lists", "Checks"}));
    EXPECT_EQ(fresh.currentPageKey(), "start");
    for (const char* key : {"start", "sources", "programs", "combis", "builder", "multisamples", "validation", "audit",
                            "settings", "design"})
        EXPECT_EQ(fresh.page(QString::fromLatin1(key))->isVisibleTo(&fresh), QLatin1String(key) == "start") << key;
    // Without an engine the Set Lists page loads nothing and no overlay shows.
    nav->setCurrentRow(9);
    EXPECT_EQ(fresh.currentPageKey(), "builder");
    EXPECT_FALSE(fresh.isBusy());
}

TEST_F(MainWindowNavigation, StartUpShowedTheStartPageWithTheEngine) {
    EXPECT_EQ(atStart.status, "No set imported.");
    EXPECT_TRUE(atStart.title.startsWith("Build a set for your ")) << atStart.title.toStdString();
    EXPECT_EQ(atStart.chip, "A NEW SET");
    EXPECT_GE(atStart.startRefreshes, 2);  // at construction (nothing to load yet) and in start-up
    EXPECT_EQ(atStart.builderLoads, 0);    // start-up loads no page
    EXPECT_EQ(atStart.multisampleLoads, 0);
}

TEST_F(MainWindowNavigation, HeadingsAreInert) {
    clickNav(*window, "Sets");
    ASSERT_EQ(window->currentPageKey(), "sources");
    const int refreshes = start->refreshes;
    const int loads = builder->loads;
    for (const char* heading : {"BUILD", "YOUR SETS", "FIND SOUNDS", "YOUR NEW SET"}) {
        clickNav(*window, QString::fromLatin1(heading));
        EXPECT_EQ(window->currentPageKey(), "sources") << heading;
        EXPECT_TRUE(window->page("sources")->isVisibleTo(window)) << heading;
    }
    EXPECT_EQ(navOf(*window)->currentItem()->text(), "Sets");
    EXPECT_EQ(start->refreshes, refreshes);
    EXPECT_EQ(builder->loads, loads);
}

TEST_F(MainWindowNavigation, PageLoadersRunOnceAndAgainAfterAFailure) {
    clickNav(*window, "Set Lists");
    ASSERT_TRUE(QTest::qWaitFor([] { return !window->isBusy(); }, 30000));
    EXPECT_EQ(builder->loads, 1);
    EXPECT_EQ(window->statusText(), "Builder: no Set Lists yet");
    clickNav(*window, "Start");
    clickNav(*window, "Set Lists");
    // This load awaits the engine under the overlay.
    EXPECT_TRUE(window->isBusy());
    EXPECT_EQ(labelText(*window, "BusyTitle"), "Reading the set's Set Lists…");
    ASSERT_TRUE(QTest::qWaitFor([] { return !window->isBusy() && !builder->targetName().isEmpty(); }, 30000));
    EXPECT_EQ(builder->loads, 2);
    EXPECT_EQ(labelText(*window, "TargetHeader"), QStringLiteral("SET LIST — YOUR NEW SET"));
    clickNav(*window, "Checks");
    clickNav(*window, "Set Lists");
    EXPECT_FALSE(window->isBusy());
    EXPECT_EQ(builder->loads, 2);
    clickNav(*window, "Multisamples");
    clickNav(*window, "Programs");
    clickNav(*window, "Multisamples");
    EXPECT_EQ(multisamples->loads, 1);
    // The refresh flows mark a page to load again when it is next shown.
    window->markMultisamplesForReload();
    clickNav(*window, "Start");
    clickNav(*window, "Multisamples");
    EXPECT_EQ(multisamples->loads, 2);
}

TEST_F(MainWindowNavigation, StartPageRefreshesAtEveryShowing) {
    clickNav(*window, "Checks");
    const int before = start->refreshes;
    clickNav(*window, "Start");
    clickNav(*window, "Sets");
    clickNav(*window, "Start");
    EXPECT_EQ(start->refreshes, before + 2);
    EXPECT_TRUE(window->page("start")->isVisibleTo(window));
}

TEST_F(MainWindowNavigation, BuildModeShowsAcrossTheWindow) {
    BuildMode adding;
    adding.adding = true;
    adding.setName = QStringLiteral("Live 24");
    window->showBuildMode(adding);
    EXPECT_EQ(labelText(*window, "BuildModeChip"), "ADD TO: LIVE 24");
    EXPECT_TRUE(ui::StyleClasses::has(window->findChild<QWidget*>("BuildModePill"), "accent"));
    EXPECT_EQ(navOf(*window)->item(8)->text(), "ADDING TO YOUR SET LIVE 24");
    EXPECT_EQ(labelText(*window, "CrumbBuilderView"), "ADDING TO YOUR SET LIVE 24");
    EXPECT_EQ(labelText(*window, "CrumbValidationView"), "ADDING TO YOUR SET LIVE 24");
    EXPECT_EQ(labelText(*window, "TargetHeader"), QStringLiteral("SET LIST — ADDED TO YOUR SET LIVE 24"));
    EXPECT_EQ(window->buildMode(), adding);
    window->showBuildMode(BuildMode{});
    EXPECT_EQ(labelText(*window, "BuildModeChip"), "A NEW SET");
    EXPECT_FALSE(ui::StyleClasses::has(window->findChild<QWidget*>("BuildModePill"), "accent"));
    EXPECT_EQ(navOf(*window)->item(8)->text(), "YOUR NEW SET");
    EXPECT_EQ(labelText(*window, "CrumbValidationView"), "YOUR NEW SET");
}

// A set's name as long as the keyboard allows wraps the heading onto more lines: its item grows to
// hold them, so no word is cut at the pane's edge.
TEST_F(MainWindowNavigation, ALongSetNameInTheHeadingIsShownWhole) {
    window->show();
    QListWidget* nav = navOf(*window);
    const int plain = nav->visualItemRect(nav->item(8)).height();
    BuildMode adding;
    adding.adding = true;
    adding.setName = QStringLiteral("LIVE_2024 BACKUP FINAL");
    window->showBuildMode(adding);
    QCoreApplication::processEvents();
    const QRect heading = nav->visualItemRect(nav->item(8));
    EXPECT_GT(heading.height(), plain);
    // The text's wrapped height fits the item, drawn as the delegate draws it.
    const QFont font = ui::TextStyles::fontFor({QStringLiteral("nav-section")}, nav->font());
    const QRect box = heading.adjusted(12, 14, -8, -4);
    const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap,
                                                         nav->item(8)->text());
    EXPECT_LE(needed.height(), box.height());
    EXPECT_LE(needed.width(), box.width());
    // Back to a new set, the heading takes one line again.
    window->showBuildMode(BuildMode{});
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->visualItemRect(nav->item(8)).height(), plain);
}

TEST_F(MainWindowNavigation, BuildModeIsReadLeniently) {
    EXPECT_EQ(BuildMode::fromReply(engine::Json::object()), BuildMode{});
    const BuildMode mode = BuildMode::fromReply(engine::Json{{"mode", "add"}, {"setName", "Live"},
                                                             {"intoSetList", "004"}, {"ready", false}});
    EXPECT_TRUE(mode.adding);
    EXPECT_TRUE(mode.intoMine());
    EXPECT_FALSE(mode.ready);
    EXPECT_EQ(mode.samples, "link");
    EXPECT_EQ(mode.chip(), "ADD TO: Live");
    EXPECT_FALSE(BuildMode::fromReply(engine::Json{{"mode", "new"}, {"intoSetList", "004"}}).intoMine());
}

TEST_F(MainWindowNavigation, KeyboardChosenOnTheStartPageIsSetAndShown) {
    clickNav(*window, "Start");
    auto* keyboards = window->findChild<QComboBox*>("StartDeviceCombo");
    ASSERT_TRUE(QTest::qWaitFor([keyboards] { return keyboards->count() > 1; }, 30000));
    const int other = keyboards->currentIndex() == 0 ? 1 : 0;
    const QString key = keyboards->itemData(other).toString();
    const int before = start->refreshes;
    keyboards->setCurrentIndex(other);
    ASSERT_TRUE(QTest::qWaitFor([before] { return start->refreshes > before; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([keyboards, key] { return keyboards->currentData().toString() == key; }, 30000));
    EXPECT_FALSE(window->statusText().startsWith("Target device")) << window->statusText().toStdString();
}

}  // namespace main_window_navigation_test
}  // namespace plexa::views
