// The window's title over the real engine: it marks unsaved changes once what changed the set
// has said so in the status line, and drops the mark again when the set is saved.
#include "Engine/engine_client.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "app/main_window_test_support.hpp"
#include "support/await_task.hpp"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace plexa::views {
namespace main_window_title_test {

using main_window_test_support::DataFolderScope;
using plexa::testing::await;

TEST(MainWindowTitle, MarksUnsavedChangesAfterTheStatusLineSpeaks) {
    DataFolderScope data;
    std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    ASSERT_TRUE(main_window_test_support::startAndWait(*window));
    ASSERT_TRUE(window->session());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == "Plexa Studio"; }, 10000))
        << window->windowTitle().toStdString();
    auto& client = window->session()->client();
    await(client.callAsync("plexa.rename", engine::JsonArgs::of("targetSetList", "000", "name", "Gig")));
    window->setStatusText("Renamed Set List 000.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == "*Plexa Studio"; }, 10000))
        << window->windowTitle().toStdString();
    // Saved to a file: the title names it, without the mark.
    const QString file = QDir(data.temp.path()).filePath("Gig.plexa");
    await(client.callAsync("plexa.save_as", engine::JsonArgs::of("path", file)));
    window->setStatusText("Saved.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QString::fromUtf8("Gig — Plexa Studio"); }, 10000))
        << window->windowTitle().toStdString();
}

}  // namespace main_window_title_test
}  // namespace plexa::views
