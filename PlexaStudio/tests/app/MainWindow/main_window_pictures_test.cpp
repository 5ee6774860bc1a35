// The main window's pictures: each opens the real window over a real engine on a fresh data
// folder and shows its page with its content; the sample sets are not the engine's, so nothing
// may ask the engine about them and bring a failure into the status line.
#include "Views/MainWindow/main_window_pictures.hpp"
#include "Views/Pages/start_view.hpp"
#include "Views/Pages/validation_view.hpp"

#include "Views/MainWindow/MainWindow.hpp"
#include "Views/SetLists/builder_view.hpp"
#include "app/main_window_test_support.hpp"
#include "support/await_task.hpp"

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <memory>
#include <ostream>

namespace plexa::views {
namespace main_window_pictures_test {

using main_window_test_support::DataFolderScope;

// One row of the table below: how to make a picture, the page key it must end on, and what to
// check there. The test body runs the steps shared by the rows and calls `check` last.
struct PictureCase {
    const char* name;
    // Returns the widget the test owns and shows. The window to check arrives separately through
    // the callback, which may run during this call or later from the event loop.
    QWidget* (*make)(const main_window_pictures::Ready&);
    const char* page;
    // Returns void, so ASSERT_* can be used inside. A failed one leaves only the lambda, which is
    // enough because the test body does nothing after it.
    std::function<void(MainWindow&)> check;
};

// Test names and failures name the picture, not the record's bytes.
void PrintTo(const PictureCase& picture, std::ostream* out) { *out << picture.name; }

// Gives the row only when exactly one index is selected: -1 means none or several, -2 means no
// such list or no selection model. A failed comparison with 0 thus tells the two apart.
int selectedRow(MainWindow& window, const char* list) {
    auto* view = window.findChild<QListView*>(QString::fromLatin1(list));
    if (!view || !view->selectionModel()) return -2;
    const QModelIndexList rows = view->selectionModel()->selectedIndexes();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// -1 stands for a missing list or model, so it fails both the exact counts and the "more than 0"
// checks, while an empty list gives 0.
int rowCount(MainWindow& window, const char* list) {
    auto* view = window.findChild<QListView*>(QString::fromLatin1(list));
    return view && view->model() ? view->model()->rowCount() : -1;
}

// Each name must be unique, as it becomes the test's suffix. Four of them are also compared in the
// test body, so renaming one there drops its status check.
const PictureCase kPictures[] = {
    {"main", main_window_pictures::mainWindowPicture, "start",
     [](MainWindow& window) { EXPECT_EQ(window.statusText(), "No set imported."); }},
    {"sources", main_window_pictures::sourcesPicture, "sources",
     [](MainWindow& window) {
         EXPECT_EQ(rowCount(window, "PackagesList"), 3);
         EXPECT_EQ(selectedRow(window, "PackagesList"), 0);
         EXPECT_EQ(rowCount(window, "FilesList"), 5);
     }},
    {"programs", main_window_pictures::programsPicture, "programs",
     [](MainWindow& window) {
         EXPECT_GT(rowCount(window, "ProgramsList"), 0);
         EXPECT_EQ(selectedRow(window, "ProgramsList"), 0);
         // Selecting row 0 is not enough: the detail label must have moved on from this text as
         // well.
         EXPECT_NE(window.findChild<QLabel*>("ProgramDetailName")->text(), "Choose a Program");
     }},
    {"combis", main_window_pictures::combisPicture, "combis",
     [](MainWindow& window) {
         EXPECT_GT(rowCount(window, "CombisList"), 0);
         EXPECT_EQ(selectedRow(window, "CombisList"), 0);
     }},
    {"import-progress", main_window_pictures::importProgressPicture, "sources",
     [](MainWindow& window) {
         EXPECT_TRUE(window.isBusy());
         // Only the first three characters are compared, so the wording after the percentage is
         // free. The bar must show the same 62.
         EXPECT_EQ(window.findChild<QLabel*>("BusyDetail")->text().left(3), "62%");
         EXPECT_EQ(window.findChild<QProgressBar*>("BusyBar")->value(), 62);
     }},
    {"builder", main_window_pictures::builderPicture, "builder",
     [](MainWindow& window) {
         auto* page = qobject_cast<BuilderView*>(window.builderView());
         ASSERT_TRUE(page);
         EXPECT_EQ(page->sourceSlots().size(), 12);
         EXPECT_EQ(page->targetSlots().value(4)->name, "Warm Choir");
         EXPECT_EQ(page->targetName(), "Main Gig");
         EXPECT_FALSE(window.isBusy());
         EXPECT_FALSE(window.statusText().startsWith("Builder: ")) << window.statusText().toStdString();
     }},
    {"start", main_window_pictures::startPicture, "start",
     [](MainWindow& window) {
         auto* page = qobject_cast<StartView*>(window.startView());
         ASSERT_TRUE(page);
         EXPECT_TRUE(page->currentMode().adding);
         EXPECT_EQ(page->currentMode().setName, "LIVE 2024");
         EXPECT_EQ(page->shownSetLists().size(), 1u);
         EXPECT_EQ(page->otherKeyboardSets(), QStringList{"NAUT STAGE"});
     }},
    {"checks", main_window_pictures::checksPicture, "validation",
     [](MainWindow& window) {
         auto* page = qobject_cast<ValidationView*>(window.validationView());
         ASSERT_TRUE(page);
         EXPECT_FALSE(page->rows().empty());
         EXPECT_FALSE(window.isBusy());
         EXPECT_TRUE(window.statusText().startsWith("Validation: ")) << window.statusText().toStdString();
     }},
    {"engine-stopped", main_window_pictures::engineStoppedPicture, "validation",
     [](MainWindow& window) {
         auto* page = qobject_cast<ValidationView*>(window.validationView());
         ASSERT_TRUE(page);
         EXPECT_TRUE(page->rows().empty());
         // `isVisible` is true only when the parents are shown too, so this also needs the window
         // shown and the notice's page in front.
         EXPECT_TRUE(window.findChild<QWidget*>("EngineStoppedNotice")->isVisible());
         EXPECT_EQ(window.findChild<QLabel*>("EngineBadge")->text(), "engine stopped");
     }},
    // The navigation has no Settings entry: the page shows while the navigation stays on Start.
    {"settings", main_window_pictures::settingsPicture, "start",
     [](MainWindow& window) {
         EXPECT_TRUE(window.page("settings")->isVisible());
         auto* about = window.findChild<QLabel*>("AboutText");
         ASSERT_TRUE(about);
         EXPECT_TRUE(about->text().startsWith("Plexa Studio — Linux build\nengine       ")) << about->text().toStdString();
     }},
};

class MainWindowPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(MainWindowPictures, ShowsItsPageAndContentAtTheDesignSize) {
    const PictureCase& picture = GetParam();
    // Declared before the window, so it is destroyed after it: the window and its session are gone
    // before this scope ends.
    DataFolderScope restore;
    main_window_test_support::DialogsScope dialogs;
    QWidget* ready = nullptr;
    // `ready` is captured by reference and declared before `made`, so it outlives the widget that
    // may still call back.
    std::unique_ptr<QWidget> made(picture.make([&ready](QWidget* widget) { ready = widget; }));
    made->show();
    // Runs the event loop for up to 60 seconds, and returns at once if the callback already ran
    // inside `make`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready != nullptr; }, 60000));
    auto* window = qobject_cast<MainWindow*>(ready);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(MainWindow::kBaseWidth, MainWindow::kBaseHeight));
    EXPECT_EQ(window->currentPageKey(), picture.page);
    // The engine answers in turn: once a request made now is answered, so is any the picture made.
    ASSERT_NE(window->session(), nullptr);
    // A stopped engine still leaves a session object but can answer nothing, so only a running one
    // is asked.
    if (window->session()->isRunning()) plexa::testing::await(window->session()->client().infoAsync());
    // The sample pictures show three sets the engine does not hold; the others import their own.
    const std::string name = picture.name;
    // `name` is a std::string so that == compares the text; on the record's `const char*` it would
    // compare addresses.
    if (name == "sources" || name == "programs" || name == "combis" || name == "import-progress") {
        // An exact match, so any other message that replaced this one fails here.
        EXPECT_EQ(window->statusText(), "3 sets imported.");
    }
    // Runs after the wait above, so the checks see the status line and pages once the earlier
    // answers are in.
    picture.check(*window);
}

INSTANTIATE_TEST_SUITE_P(Pictures, MainWindowPictures, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "import-progress" becomes "import_progress". Names that
                             // differ only in - and _ would collide.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace main_window_pictures_test
}  // namespace plexa::views
