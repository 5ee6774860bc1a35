// The Sample Editor against the real engine over a DUDERU set with user samples made by the
// fixture kit: the list read page by page, the filter, a selection with its detail, peaks and
// users, late replies dropped, the loop close-up and its seam, the multisample page and a zone
// opened from a key, playback through a fake player, and the removal of the engine's WAV folder.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Shell/sample_player.hpp"
#include "Audio/Formats/sample_audio.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/sample_browsing_math.hpp"
#include "app/fake_player.hpp"
#include "Shell/crash_reporter.hpp"
#include "app/flow_test_support.hpp"
#include "app/shared_engine_suite.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/fixtures/sample_view_set.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/own_folders.hpp"
#include "support/settle.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace plexa::views {
namespace sample_editor_window_test {

namespace fs = std::filesystem;
using plexa::testing::await;
using plexa::testing::FakePlayerPath;

// Runs the event loop until `done` holds (the engine answers in its own time).
template <typename Predicate>
bool sampleEditorSettle(Predicate done, int limitMs = 120000) {
    return plexa::testing::settleUntil(done, limitMs);
}

// The imported sample view set, its first sample rewritten with a loop from frame 500 to its end.
struct SampleEditorEngine : flow_test_support::RealFlowEngine {
    // The id importSet gave back; openFor and showForAsync find the window of this set by it.
    QString packageId;
    // The sample file is replaced on disk before the import, so the engine only ever reads the
    // looped version of S001.
    SampleEditorEngine() {
        const auto set = quorvex::testkit::sample_view_set(setsFolder(), "SMPSET", quorvex::testkit::PcgModel::Duderu);
        // The 2000 frames set the numbers used in the tests: the last frame is 1999, and a loop
        // from 500 to there holds 1500 frames.
        quorvex::testkit::KsfFixture looped = quorvex::testkit::plain_ksf(2000, "S001");
        looped.sample_number = 1;
        looped.attr = 0;  // loop on
        looped.loop_start = 500;
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before importSet reads the folder. Truncating drops whatever the view set had
        // put there.
        std::ofstream(set.folder.root / "SMPSET" / "MS001" / "S001.KSF", std::ios::binary | std::ios::trunc)
            << quorvex::testkit::ksf_bytes(looped);
        packageId = importSet(QString::fromStdString(set.folder.root.string()), "duderu");
    }
    // The session keeps the client; callers only borrow the pointer and must not delete it.
    engine::EngineClient* client() const { return &session->client(); }
};

class SampleEditorWindowTest : public SharedEngineSuite<SampleEditorWindowTest, SampleEditorEngine> {
protected:
    // The open windows and the page size are static state of SampleEditorWindow, so both are put
    // back here; otherwise a test that changes them would alter the next one.
    void TearDown() override {
        SampleEditorWindow::closeAll();
        // Gives the closed windows a turn of the event loop, so that work queued by closing runs
        // before the next test starts.
        QCoreApplication::processEvents();
        SampleEditorWindow::setPageSize(SampleEditorWindow::kPageSize);
    }

    // Opens the window the way the application does, finds it again by package id and waits until
    // its first reading is done. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value, so each test asserts the pointer itself.
    SampleEditorWindow* open() {
        SampleEditorEngine& engine = real();
        await(SampleEditorWindow::showForAsync(nullptr, engine.client(), engine.packageId, "SMPSET"));
        SampleEditorWindow* window = SampleEditorWindow::openFor(engine.packageId);
        EXPECT_TRUE(window);
        EXPECT_TRUE(settle(window));
        return window;
    }
    // The window counts as settled when no work of its own is pending. This returns false if that
    // does not happen within the default limit of 120000 ms.
    static bool settle(SampleEditorWindow* window) {
        return sampleEditorSettle([window] { return window->busyCount() == 0; });
    }
    // Gives the row among the rows that pass the filter, so a sample that is filtered out gives -1
    // even though the window still knows it. Names are compared by their end because the file may
    // carry a folder in front.
    static int rowOf(SampleEditorWindow* window, const QString& file) {
        const auto& rows = window->shownRows().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].item.file.endsWith(file)) return int(i);
        return -1;
    }
    // Searches all rows whatever the filter shows, unlike rowOf. A missing sample is recorded as a
    // failure, but the test goes on with an empty item.
    static engine::SampleItem itemOf(SampleEditorWindow* window, const QString& file) {
        for (const engine::SampleRow& row : window->allRows())
            if (row.item.file.endsWith(file)) return row.item;
        ADD_FAILURE() << "no sample " << file.toStdString();
        return {};
    }
    // Selects through the list view, so the window's own reaction to a changed row is tested too.
    // The sample must pass the filter, since the row comes from rowOf. A failed wait ends only
    // this helper, not the test that called it.
    static void choose(SampleEditorWindow* window, const QString& file) {
        auto* list = window->findChild<QListView*>("SampleList");
        list->setCurrentIndex(list->model()->index(rowOf(window, file), 0));
        // Lets queued work start before the wait; a busy count that is still zero would otherwise
        // end the wait too early.
        QCoreApplication::processEvents();
        ASSERT_TRUE(settle(window));
    }
    template <typename T>
    static T* named(SampleEditorWindow* window, const char* name) {
        // A missing child is recorded by name, which tells a renamed widget from a wrong value in
        // the checks that follow.
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(child) << name;
        return child;
    }
    // Reads the text at the end of a frame's title. A trailer that is absent or not a QLabel gives
    // an empty string, so the comparison in the test fails instead of crashing.
    static QString trailerOf(SampleEditorWindow* window, const char* frame) {
        auto* label = qobject_cast<QLabel*>(named<ui::SectionFrame>(window, frame)->trailer());
        return label ? label->text() : QString();
    }
};

TEST_F(SampleEditorWindowTest, ReadsPagesFiltersAndShowsASample) {
    // Must come before open, which reads the pages: with two rows a page, the six samples need
    // three requests, so joining pages is covered as well.
    SampleEditorWindow::setPageSize(2);
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Sample Editor — SMPSET"));
    ASSERT_EQ(window->allRows().size(), 6U) << "three pages of two";
    EXPECT_EQ(trailerOf(window, "ListFrame"), "6 samples");
    EXPECT_TRUE(named<QLabel>(window, "SummaryText")->text().startsWith(QString::fromUtf8("6 samples · ")));

    // Opening it again only brings it to the front.
    const int steps = window->settledSteps();
    // The number of settled steps was noted just before; finding it unchanged afterwards shows
    // that the second request did not read the list again.
    await(SampleEditorWindow::showForAsync(nullptr, real().client(), real().packageId, "SMPSET"));
    EXPECT_EQ(SampleEditorWindow::openFor(real().packageId), window);
    EXPECT_EQ(window->settledSteps(), steps);
    EXPECT_EQ(window->allRows().size(), 6U);

    // The first sample with audio is chosen as a click would, with its detail and peaks.
    ASSERT_TRUE(window->currentItem());
    EXPECT_TRUE(window->currentItem()->audio);
    ASSERT_TRUE(window->currentDetail());
    ASSERT_TRUE(window->currentPeaks());
    // Kept only to check at the end that the sample chosen on opening had an id.
    const QString first = window->currentItem()->id;

    choose(window, "S002.KSF");
    ASSERT_TRUE(window->currentDetail());
    EXPECT_TRUE(window->currentDetail()->id.endsWith("S002.KSF"));
    EXPECT_EQ(named<ui::PrintText>(window, "TitleText")->text(), window->currentDetail()->name);
    EXPECT_TRUE(named<ui::PrintText>(window, "FormatText")->text().contains("48,000 Hz"));
    ASSERT_TRUE(window->currentPeaks());
    EXPECT_GT(window->currentPeaks()->frames, 0);
    // The drawn wave and the peaks must agree on the length, or positions on the graph would stand
    // for the wrong frames.
    EXPECT_EQ(named<ui::SampleWaveform>(window, "Wave")->frames(), window->currentPeaks()->frames);
    EXPECT_TRUE(named<ui::PrintText>(window, "LoopText")->text().startsWith("OFF"));
    QStringList users;
    auto* usedBy = named<QListView>(window, "UsedByList");
    // Collects the names as the list displays them; the test asks only that one known user is
    // among them, not for their order or number.
    for (int row = 0; row < usedBy->model()->rowCount(); ++row)
        users.append(usedBy->model()->index(row, 0).data().toString());
    EXPECT_TRUE(users.contains("Second")) << users.join(", ").toStdString();
    EXPECT_TRUE(named<QLabel>(window, "StatusText")
                    ->text()
                    .startsWith(window->currentItem()->name + ": " + QString::number(window->currentPeaks()->frames) +
                                " frames. "))
        << named<QLabel>(window, "StatusText")->text().toStdString();

    // The filter keeps the current sample; rows that no longer show leave the list unselected.
    auto* filter = named<QLineEdit>(window, "FilterBox");
    // Only one sample matches this text and it is not S002, so the list has no row to mark while
    // the window goes on showing S002. The checks follow without a wait because the filter works
    // on rows already read.
    filter->setText("stub");
    EXPECT_EQ(window->shownRows().rowCount(), 1);
    EXPECT_EQ(trailerOf(window, "ListFrame"), "1 sample");
    EXPECT_FALSE(named<QListView>(window, "SampleList")->currentIndex().isValid());
    EXPECT_TRUE(window->currentItem()->id.endsWith("S002.KSF"));
    // Blanks alone count as no filter: all six rows return, and the row of the sample still shown
    // is marked again.
    filter->setText("   ");
    EXPECT_EQ(window->shownRows().rowCount(), 6);
    EXPECT_EQ(named<QListView>(window, "SampleList")->currentIndex().row(), rowOf(window, "S002.KSF"));
    filter->clear();

    // Of two selections under way only the later one shows.
    const engine::SampleItem one = itemOf(window, "S001.KSF");
    const engine::SampleItem two = itemOf(window, "S002.KSF");
    // Neither selection is awaited, so the second is asked for while the first may still be
    // waiting for the engine.
    shell::detach("test", window->selectAsync(one));
    shell::detach("test", window->selectAsync(two));
    // Waiting for all pending work gives the reply for S001 its chance to arrive late; only then
    // do the checks prove that it did not replace S002.
    ASSERT_TRUE(settle(window));
    EXPECT_EQ(window->currentItem()->id, two.id);
    EXPECT_EQ(window->currentDetail()->id, two.id);
    EXPECT_EQ(named<ui::PrintText>(window, "TitleText")->text(), window->currentDetail()->name);
    EXPECT_NE(first, QString());
}

// The sample's facts in the nameplate: whole where the window is wide, cut with an ellipsis at its
// smallest size with every fact in the tip, and never past the nameplate's display.
TEST_F(SampleEditorWindowTest, TheNameplateShowsTheSamplesFactsOrCutsThemVisibly) {
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window);
    choose(window, "S002.KSF");
    ASSERT_TRUE(window->currentDetail());
    auto* facts = named<ui::PrintText>(window, "FormatText");
    // The expected text comes from the same function with the same detail and key, so the test
    // follows changes of wording and checks only how the text is displayed.
    const QString whole = engine::SampleBrowsingMath::infoText(*window->currentDetail(), window->currentItem()->key,
                                                               window->currentItem()->keyName);
    // Makes sure the key is part of the text; without it the line might be short enough to fit the
    // smallest window, and the cut would not be tested.
    ASSERT_TRUE(whole.contains("original key")) << whole.toStdString();
    const struct {
        const char* name;
        QSize size;
        bool cut;
    } cases[] = {{"the smallest window", window->minimumSize(), true}, {"a wide window", QSize(1900, 900), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->resize(c.size);
        // The new size reaches the labels through layout events, so these must run before any
        // width is measured.
        QCoreApplication::processEvents();
        // If the window could not take the size asked for, the case would measure something else
        // than its name says.
        EXPECT_EQ(window->size(), c.size);
        // The label keeps the full text in text() and the tip; only shownText(), what is really
        // drawn, may be shorter.
        EXPECT_EQ(facts->text(), whole);
        EXPECT_EQ(facts->toolTip(), whole);
        const QString shown = facts->shownText();
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // Without its last character, the ellipsis, the shown text must be the beginning of
            // the full one: "abc…" is a right cut of "abcdef", while "abd…" is not.
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, whole);
        }
        EXPECT_LE(facts->fontMetrics().horizontalAdvance(shown), facts->contentsRect().width());
        // The display is two levels above the label. mapTo needs an ancestor as its target, so a
        // change in this nesting has to be followed here.
        const QWidget* display = facts->parentWidget()->parentWidget();
        // The label's right edge in the display's coordinates: a text that fits its own label
        // could still run out of the display if the label itself were too wide.
        EXPECT_LE(facts->mapTo(display, QPoint(facts->width(), 0)).x(), display->width());
    }
}

TEST_F(SampleEditorWindowTest, LoopCloseUpAndZonesFromAKey) {
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window);
    choose(window, "S001.KSF");
    EXPECT_TRUE(named<ui::PrintText>(window, "LoopText")->text().startsWith("ON"));
    EXPECT_EQ(named<ui::PrintText>(window, "LoopStartText")->text(), "500");
    // End is the index of the last frame, not the length: 2000 frames counted from 0 end at 1,999.
    EXPECT_EQ(named<ui::PrintText>(window, "EndText")->text(), "1,999");
    EXPECT_TRUE(named<ui::LampSwitch>(window, "ShowLoopButton")->isEnabled());
    window->onShowLoop();
    // The view begins a little before the loop start at 500, so the approach to the loop can be
    // seen. From 350 to the end are 1650 of the 2000 frames, and 2000 / 1650 is about 1.2, the
    // zoom printed next.
    EXPECT_EQ(named<ui::SampleWaveform>(window, "Wave")->viewStart(), 350);
    EXPECT_EQ(trailerOf(window, "WaveFrame"), QString::fromUtf8("ZOOM ×1.2"));
    window->onZoomFit();
    EXPECT_EQ(trailerOf(window, "WaveFrame"), "WHOLE");
    EXPECT_TRUE(named<ui::LampSwitch>(window, "WholeButton")->isChecked());

    named<ui::SegmentedControl>(window, "PageBar")->setSelectedIndex(1);
    // The close-up has its own sign of being ready, so this waits for closeUpReady instead of the
    // busy count.
    ASSERT_TRUE(sampleEditorSettle([window] { return window->closeUpReady(); }));
    EXPECT_EQ(trailerOf(window, "JoinFrame"), "20 ms each side");
    // 20 ms at 48,000 Hz are 0.02 × 48,000 = 960 frames. The loop holds 1500, so neither side has
    // to be shortened.
    EXPECT_EQ(named<ui::SampleWaveform>(window, "JoinBefore")->frames(), 960);
    EXPECT_EQ(named<ui::SampleWaveform>(window, "JoinAfter")->frames(), 960);
    const QString seam = named<ui::PrintText>(window, "SeamText")->text();
    // Either wording is accepted, since the result depends on the wave the fixture makes; only the
    // form of the text is fixed here.
    EXPECT_TRUE(seam == "SMOOTH" || seam.startsWith("JUMP ")) << seam.toStdString();

    // The multisample page: the sample's multisample, then a key of another one opens its sample.
    named<ui::SegmentedControl>(window, "PageBar")->setSelectedIndex(2);
    // The busy count alone could be zero before the page has begun to read, so the wait also asks
    // for a multisample to be there.
    ASSERT_TRUE(sampleEditorSettle([window] { return window->busyCount() == 0 && window->currentMultisample(); }));
    EXPECT_EQ(named<QListView>(window, "MsList")->model()->rowCount(), 2);
    // A set's own multisamples are not My Samples: no deletion is offered.
    EXPECT_TRUE(named<ui::LampSwitch>(window, "MsDeleteButton")->isHidden());
    EXPECT_EQ(trailerOf(window, "ListFrame"), "2 multisamples");
    auto* msList = named<QListView>(window, "MsList");
    // Looks for a row whose name differs from the current multisample's, so the test does not
    // depend on the order of the list; -1 means there was none.
    int other = -1;
    for (int row = 0; row < msList->model()->rowCount(); ++row)
        if (msList->model()->index(row, 0).data().toString() != window->currentMultisample()->name) other = row;
    ASSERT_GE(other, 0);
    msList->setCurrentIndex(msList->model()->index(other, 0));
    // Choosing a multisample also opens a sample of it, here S002.
    ASSERT_TRUE(sampleEditorSettle([window] { return window->busyCount() == 0 && window->currentItem()->id.endsWith("S002.KSF"); }));
    // A sample chosen elsewhere keeps this multisample on the page; its key opens its own sample.
    await(window->selectAsync(itemOf(window, "S001.KSF")));
    ASSERT_TRUE(window->currentMultisample());
    // A copy, so the zone stays usable when the window replaces its current multisample. Its low
    // key is optional and is checked before it is read.
    const engine::MultisampleZone zone = window->currentMultisample()->zones.front();
    ASSERT_TRUE(zone.low);
    window->onKeyPressed(*zone.low);
    // S001 was selected just before, so reaching the zone's own sample can only come from the key
    // press.
    ASSERT_TRUE(sampleEditorSettle([window] { return window->busyCount() == 0 && window->currentItem()->id == *window->currentMultisample()->zones.front().sample; }));
    EXPECT_TRUE(window->currentItem()->id.endsWith("S002.KSF"));
    // The low key belongs to the first zone, and the text counts zones from 1, not from 0.
    window->onKeyHover(*zone.low);
    EXPECT_TRUE(named<ui::PrintText>(window, "MsKeyInfoText")->text().contains(QString::fromUtf8("→ zone 1 of")));
}

TEST_F(SampleEditorWindowTest, PlaysThroughTheDesktopPlayer) {
    // With false the fake player keeps running, so the playing state can be examined at leisure;
    // the one made with true further down ends by itself.
    FakePlayerPath path("pw-play", false);
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window);
    choose(window, "S001.KSF");
    auto* play = named<ui::LampSwitch>(window, "PlayButton");
    ASSERT_TRUE(play->isEnabled());
    play->click();
    ASSERT_TRUE(sampleEditorSettle([window] { return window->isPlaying(); }));
    EXPECT_TRUE(window->player().isPlaying());
    EXPECT_TRUE(play->isChecked());
    EXPECT_FALSE(window->playState()->loop);
    EXPECT_EQ(named<QLabel>(window, "StatusText")->text(), "Playing " + window->currentItem()->name + ".");
    const qint64 pid = window->player().processId();
    // The fake player is a separate process and writes its arguments when it gets to run, so the
    // file must exist before it is read.
    ASSERT_TRUE(sampleEditorSettle([&] { return QFile::exists(path.argsOf(pid)); }));
    const QStringList arguments = path.arguments(pid);
    // The player gets a single argument, a file in the application's own playback folder.
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_TRUE(arguments.front().startsWith(shell::SamplePlayer::playbackFolder()));

    named<ui::LampSwitch>(window, "LoopPlayButton")->click();
    // Playing was already true from the plain playback, so the wait must also ask for the loop
    // flag to notice the change.
    ASSERT_TRUE(sampleEditorSettle([window] { return window->isPlaying() && window->playState()->loop; }));
    EXPECT_EQ(window->playState()->loopStart, 500);
    // The repeated stretch is the shared loop range of the sample audio toolkit.
    EXPECT_EQ(window->playState()->loopEnd, std::get<2>(audio::SampleAudio::loopPlayRange(0, 500, 1999, 2000)));
    EXPECT_TRUE(named<QLabel>(window, "StatusText")->text().startsWith("Playing " + window->currentItem()->name + " with its loop"));
    EXPECT_TRUE(named<QLabel>(window, "StatusText")->text().endsWith(". Stop ends it."));
    EXPECT_FALSE(play->isChecked());
    // Moves the clock by hand, so the playhead is checked at a known moment and not wherever the
    // timer happens to be.
    window->onClock(0.0);
    EXPECT_EQ(named<ui::SampleWaveform>(window, "Wave")->playhead(), 0);

    named<ui::LampSwitch>(window, "StopButton")->click();
    EXPECT_FALSE(window->isPlaying());
    EXPECT_FALSE(window->player().isPlaying());
    // -1 stands for no playhead, as against 0, which is the first frame. Stopping takes effect
    // within the click, so there is no wait here.
    EXPECT_EQ(named<ui::SampleWaveform>(window, "Wave")->playhead(), -1);
    EXPECT_FALSE(named<ui::LampSwitch>(window, "StopButton")->isChecked());

    {
        // A player that plays to its end: the playhead and lamps go back by themselves.
        FakePlayerPath ending("paplay", true);
        // Must listen before the click, since a player that ends at once could otherwise finish
        // unnoticed.
        QSignalSpy ended(&window->player(), &shell::SamplePlayer::ended);
        play->click();
        // Not playing is also the state before the start, so only the ended signal proves that a
        // playback took place.
        ASSERT_TRUE(sampleEditorSettle([&] { return ended.count() > 0 && !window->isPlaying(); }));
        EXPECT_EQ(named<ui::SampleWaveform>(window, "Wave")->playhead(), -1);
        EXPECT_FALSE(play->isChecked());
    }
    {
        // With no player to be found, a press must leave the message and start nothing.
        FakePlayerPath none(nullptr);
        window->onPlay();
        ASSERT_TRUE(settle(window));
        ASSERT_TRUE(sampleEditorSettle([window] {
            return window->findChild<QLabel*>("StatusText")->text() == shell::SamplePlayer::kNoPlayerText;
        }));
        EXPECT_FALSE(window->isPlaying());
    }
}

TEST_F(SampleEditorWindowTest, WithoutAPlayerAPressSaysWhatIsMissing) {
    FakePlayerPath none(nullptr);
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window);
    choose(window, "S001.KSF");
    ASSERT_TRUE(window->currentPeaks());
    auto* status = named<QLabel>(window, "StatusText");
    // Each switch with the note beside its own transport.
    const std::pair<const char*, const char*> switches[] = {{"PlayButton", "PlayerNote"},
                                                            {"LoopPlayButton", "PlayerNote"},
                                                            {"JoinPlayButton", "JoinPlayerNote"},
                                                            {"IndexPlayButton", "IndexPlayerNote"}};
    EXPECT_TRUE(named<QLabel>(window, "PlayerNote")->isHidden()) << "nothing is said before a press";
    for (const auto& [name, noteName] : switches) {
        auto* button = named<ui::LampSwitch>(window, name);
        EXPECT_TRUE(button->isEnabled()) << name;
        EXPECT_EQ(button->toolTip(), shell::SamplePlayer::kNoPlayerText) << name;
        // Emptied before each press, so that a message left by the previous switch cannot pass for
        // this one's.
        status->clear();
        // A press the user can see: the editor's message line names what to install. The switches
        // on the shown page are pressed where they are drawn, as the pointer does.
        if (button->isVisible()) {
            // Both childAt and the click on the window handle expect window coordinates, so the
            // middle of the switch is converted first.
            const QPoint at = button->mapTo(window, button->rect().center());
            QWidget* hit = window->childAt(at);
            // The topmost widget at that point may be a part inside the switch; anything else
            // there would mean the switch is covered and the user could not press it.
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit)) << name;
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        } else {
            button->click();
        }
        ASSERT_TRUE(sampleEditorSettle([status] { return !status->text().isEmpty(); })) << name;
        EXPECT_EQ(status->text(), shell::SamplePlayer::kNoPlayerText) << name;
        auto* note = named<QLabel>(window, noteName);
        EXPECT_EQ(note->text(), shell::SamplePlayer::kNoPlayerText) << name;
        // isHidden asks whether the note itself was hidden. isVisible would be false for every
        // note on a page that is not shown, even after a press.
        EXPECT_FALSE(note->isHidden()) << name;
        EXPECT_EQ(note->parentWidget()->isAncestorOf(button), true) << name << ": beside its own switch";
        EXPECT_FALSE(window->isPlaying()) << name;
        EXPECT_FALSE(button->isChecked()) << name;
    }
}

TEST_F(SampleEditorWindowTest, ClosingDropsWhatIsUnderWay) {
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window);
    // Becomes null when the window is destroyed, which makes the deletion visible without touching
    // freed memory.
    QPointer<SampleEditorWindow> alive(window);
    shell::detach("test", window->selectAsync(itemOf(window, "S002.KSF")));
    window->close();
    // The window is no longer found as soon as close returns, although the object itself may be
    // deleted later; the next line waits for that.
    EXPECT_EQ(SampleEditorWindow::openFor(real().packageId), nullptr);
    ASSERT_TRUE(sampleEditorSettle([&] { return !alive; }));
    // The engine is still there and free for the next window.
    await(real().client()->callAsync("donor.list"));
}

TEST(SampleEditorWindowPlayhead, FollowsTheLoop) {
    struct Case {
        bool loop;
        double seconds;
        std::int64_t frame;
    };
    // At 1000 frames a second, seconds turn into frames easily: 0.5 s is frame 500. The loop runs
    // from 1000 to 1999 with both ends included, so one round is 1000 frames.
    SampleEditorWindow::PlayState state{{}, 1000, 0, true, 1000, 1999};
    // Past the end the position wraps: 2.5 s is frame 2500, which is 1500 after the loop start,
    // and 1500 modulo 1000 puts it at 1500. 2.0 s is the first frame past the end and lands on
    // 1000. Without the loop, 2500 stays as it is.
    for (const Case& c : {Case{true, 0.5, 500}, Case{true, 1.5, 1500}, Case{true, 2.5, 1500}, Case{true, 2.0, 1000},
                          Case{false, 2.5, 2500}}) {
        state.loop = c.loop;
        EXPECT_EQ(SampleEditorWindow::playheadFor(state, c.seconds), c.frame) << c.seconds;
    }
}

TEST(SampleEditorWindowSessionFolder, RemovesOnlyAWavFolderBelowTheEngineSamples) {
    const fs::path samples = quorvex::own_folder(quorvex::OwnFolder::Temporary).folder().shown() / "samples";
    fs::create_directories(samples);
    // Deletes its own contents when the test ends, including the folder that must be refused for
    // lying outside.
    QTemporaryDir outside;
    struct Case {
        const char* name;
        fs::path folder;
        std::vector<std::string> files;
        bool removed;
    };
    // The second file of the first case is there for its extension in capitals, which must count
    // as WAV too. The refused cases each break one condition: a foreign file, the root itself, the
    // depth, or the place.
    const Case cases[] = {
        {"a run folder of WAV files", samples / "4242-1", {"a.wav", "b.WAV"}, true},
        {"an empty run folder", samples / "4242-2", {}, true},
        {"a run folder with another file", samples / "4242-3", {"a.wav", "notes.txt"}, false},
        {"the samples folder itself", samples, {}, false},
        {"a folder two levels down", samples / "4242-4" / "deeper", {"a.wav"}, false},
        {"a folder outside", fs::path(outside.path().toStdString()) / "Plexa Studio" / "samples" / "x", {"a.wav"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(c.folder);
        // The files hold four letters and no sound, so the decision rests on their names and not
        // on valid audio.
        for (const std::string& file : c.files) std::ofstream(c.folder / file) << "RIFF";
        SampleEditorWindow::setEngineSessionFolder(QString::fromStdString(c.folder.string()));
        SampleEditorWindow::deleteEngineSessionFolder();
        EXPECT_EQ(!fs::exists(c.folder), c.removed);
        // The remembered folder is forgotten only when it was really removed; after a refusal it
        // is still set.
        EXPECT_EQ(SampleEditorWindow::engineSessionFolder().isEmpty(), c.removed);
        EXPECT_TRUE(fs::exists(samples));
    }
    // A link at a run folder's name is never followed: it and the WAV files it leads to stay.
    const fs::path away = fs::path(outside.path().toStdString()) / "away";
    fs::create_directories(away);
    std::ofstream(away / "a.wav") << "RIFF";
    // fs::remove on a link takes away the link and not what it points to, and does nothing if the
    // name is not there.
    fs::remove(samples / "4242-5");  // a run that stopped early may have left it
    fs::create_directory_symlink(away, samples / "4242-5");
    SampleEditorWindow::setEngineSessionFolder(QString::fromStdString((samples / "4242-5").string()));
    SampleEditorWindow::deleteEngineSessionFolder();
    EXPECT_TRUE(fs::is_symlink(samples / "4242-5"));
    EXPECT_TRUE(fs::exists(away / "a.wav"));
    fs::remove(samples / "4242-5");
    // Clears the static folder name so that it does not outlast the test, then runs the deletion
    // once with nothing set.
    SampleEditorWindow::setEngineSessionFolder({});
    SampleEditorWindow::deleteEngineSessionFolder();
}

}  // namespace sample_editor_window_test
}  // namespace plexa::views
