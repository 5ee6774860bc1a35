// Deleting a My Samples multisample from the Sample Editor against the real engine: the delete
// switch offered only for a multisample that may go, a Cancel after the dry run that changes no
// file, and a deletion that stops playback, moves the files to the backup and reads the editor's
// lists again.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/sample_player.hpp"
#include "app/fake_player.hpp"
#include "app/flow_test_support.hpp"
#include "app/my_samples_library.hpp"
#include "support/settle.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace plexa::views {
namespace sample_editor_keyboards_test {

namespace fs = std::filesystem;
using flow_test_support::pressButton;
using my_samples_library::filesUnder;
using plexa::testing::await;
using plexa::testing::FakePlayerPath;

// Runs the event loop until `done` holds (the engine answers in its own time).
template <typename Predicate>
bool keyboardsSettle(Predicate done) {
    return plexa::testing::settleUntil(done, 120000);
}

QStringList keyboardsListNames(QListView* list) {
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row) names << list->model()->index(row, 0).data().toString();
    return names;
}

TEST(SampleEditorKeyboards, DeletesAMySamplesMultisampleAfterADryRun) {
    flow_test_support::ScriptedFlowDialogsScope scope;
    flow_test_support::RealFlowEngine engine;
    const my_samples_library::Library library = my_samples_library::makeLibrary(engine);
    FakePlayerPath player("pw-play", false);
    struct CloseEditors {
        ~CloseEditors() {
            SampleEditorWindow::closeAll();
            QCoreApplication::processEvents();
        }
    } closeEditors;
    await(SampleEditorWindow::showForAsync(nullptr, &engine.session->client(), library.packageId, "My Samples"));
    SampleEditorWindow* window = SampleEditorWindow::openFor(library.packageId);
    ASSERT_TRUE(window);
    auto* status = window->findChild<QLabel*>("StatusText");
    auto* msList = window->findChild<QListView*>("MsList");
    auto* remove = window->findChild<ui::LampSwitch*>("MsDeleteButton");
    ASSERT_TRUE(status && msList && remove);
    const auto idle = [window] { return window->busyCount() == 0; };
    ASSERT_TRUE(keyboardsSettle(idle));
    window->findChild<ui::SegmentedControl*>("PageBar")->setSelectedIndex(2);
    ASSERT_TRUE(keyboardsSettle([&] { return idle() && window->currentMultisample() && window->currentDetail(); }));
    EXPECT_EQ(keyboardsListNames(msList), (QStringList{"Grand Piano", "Strings"}));
    ASSERT_EQ(window->currentMultisample()->name, "Grand Piano");
    EXPECT_FALSE(remove->isHidden());
    std::vector<QString> pianoSamples;
    for (const engine::MultisampleZone& zone : window->currentMultisample()->zones) pianoSamples.push_back(zone.sample.value_or(""));
    const std::size_t samplesBefore = window->allRows().size();

    window->onPlay();
    ASSERT_TRUE(keyboardsSettle([window] { return window->isPlaying(); }));
    // The status line at the end of every whole step, the deletion's included.
    QStringList statuses;
    QObject statusWatch;
    QObject::connect(window, &SampleEditorWindow::settled, &statusWatch, [&] { statuses << status->text(); });
    const auto before = filesUnder(library.root);

    // Cancel after the dry run: nothing changes, the sound goes on.
    const QString shown = status->text();
    const QString pianoId = window->currentMultisample()->id;
    scope.dialogs->answers.push_back(pressButton("Cancel"));
    int steps = window->settledSteps();
    remove->click();
    ASSERT_TRUE(keyboardsSettle([&] { return window->settledSteps() > steps && idle(); }));
    ASSERT_EQ(scope.dialogs->seen.size(), 1U);
    EXPECT_EQ(scope.dialogs->seen[0].title, "Delete Multisample");
    EXPECT_TRUE(scope.dialogs->seen[0].text.startsWith("Delete 'Grand Piano'? Its number (MS 1) stays as a silent placeholder"))
        << scope.dialogs->seen[0].text.toStdString();
    EXPECT_EQ(scope.dialogs->seen[0].defaultButton, "Cancel");
    EXPECT_EQ(filesUnder(library.root), before);
    EXPECT_EQ(window->currentMultisample()->id, pianoId);
    EXPECT_EQ(status->text(), shown);
    EXPECT_TRUE(window->isPlaying());
    EXPECT_FALSE(remove->isChecked());

    // Delete: the sound stops, the files go to the backup, both lists are read again.
    scope.dialogs->answers.push_back(pressButton("Delete"));
    statuses.clear();
    remove->click();
    const QString done = "'Grand Piano' deleted; MS 1 is now (deleted). Backup: ";
    const auto outcome = [&] {
        return std::find_if(statuses.begin(), statuses.end(), [&](const QString& text) { return text.startsWith(done); });
    };
    ASSERT_TRUE(keyboardsSettle([&] { return outcome() != statuses.end(); }));
    ASSERT_TRUE(keyboardsSettle([&] { return idle() && window->currentMultisample(); }));
    EXPECT_EQ(scope.dialogs->seen.size(), 2U);
    EXPECT_FALSE(window->isPlaying());
    EXPECT_FALSE(window->player().isPlaying());
    const QString text = *outcome();
    ASSERT_TRUE(text.endsWith(".")) << text.toStdString();
    const fs::path backup = text.mid(done.size()).chopped(1).toStdString();
    EXPECT_TRUE(fs::exists(backup / "MY_SAMPLES" / "GRAND001.KMP")) << backup;
    EXPECT_NE(filesUnder(library.root), before);

    const QStringList names = keyboardsListNames(msList);
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].startsWith("(deleted)")) << names.join("|").toStdString();
    EXPECT_EQ(names[1], "Strings");
    // The placeholder is shown first and may not be deleted again.
    EXPECT_EQ(window->currentMultisample()->name, names[0]);
    EXPECT_TRUE(remove->isHidden());
    // The sample list is read again too: the piano's samples give way to the placeholder's one.
    ASSERT_EQ(pianoSamples.size(), 2U);
    EXPECT_EQ(window->allRows().size(), samplesBefore - 1);
    for (const engine::SampleRow& row : window->allRows()) EXPECT_NE(row.id, pianoSamples[1]);

    msList->setCurrentIndex(msList->model()->index(1, 0));
    ASSERT_TRUE(keyboardsSettle([&] { return idle() && window->currentMultisample()->name == "Strings"; }));
    EXPECT_FALSE(remove->isHidden());
}

}  // namespace sample_editor_keyboards_test
}  // namespace plexa::views
