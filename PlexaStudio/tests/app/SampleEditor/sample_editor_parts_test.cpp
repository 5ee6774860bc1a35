// The Sample Editor's control tree as it starts, its waveform view (zoom switches, the wheel and
// the ALL lamp) and its keyboards (zone bands, marked key, pointer texts, users line), the last
// two against the real engine over the fixture kit's sample view set.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "Duderu.UI/Controls/Keyboard/key_zone.hpp"
#include "Duderu.UI/Controls/Panel/lamp_switch.hpp"
#include "Duderu.UI/Controls/Keyboard/piano_keyboard.hpp"
#include "Duderu.UI/Controls/Panel/print_text.hpp"
#include "Duderu.UI/Controls/Parameters/rotary_knob.hpp"
#include "Duderu.UI/Controls/Graphs/sample_waveform.hpp"
#include "Duderu.UI/Controls/Panel/section_frame.hpp"
#include "Duderu.UI/Controls/Parameters/segmented_control.hpp"
#include "Engine/engine_client.hpp"
#include "Shell/Controls/progress_ring.hpp"
#include "app/flow_test_support.hpp"
#include "app/shared_engine_suite.hpp"
#include "support/fixtures/sample_view_set.hpp"
#include "support/settle.hpp"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace plexa::views {
namespace sample_editor_parts_test {

using plexa::testing::await;

// Looks a control up by type and object name together, so a control of another type under the same
// name counts as missing. That failure is not fatal and null is returned, so a caller that uses
// the result at once relies on the control being there.
template <typename T>
T* partsNamed(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
}

// Nothing loads a sample here, so the values checked are those of an empty editor. The later parts
// change the page, the busy count and the size, so the starting state has to be checked first.
TEST(SampleEditorLayout, StartsAsLaidOut) {
    SampleEditorWindow window(nullptr, "pkg", "LIVE");
    // Qt reports the children of a hidden window as not visible, so the window must be shown
    // before any isVisible check. Handling the pending events lets the layout settle before sizes
    // are read.
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(1320, 900));
    EXPECT_EQ(window.minimumSize(), QSize(1040, 700));
    EXPECT_EQ(partsNamed<QLabel>(&window, "LabelText")->text(), "LIVE");
    const char* named[] = {
        "LabelText", "SummaryText", "PageBar", "FilterBox", "PageNameText", "TitleText", "FormatText", "ListFrame",
        "SampleList", "MsList", "SamplePage", "WaveFrame", "Wave", "Readouts", "StartText", "LoopStartText", "EndText",
        "LoopLengthText", "LoopText", "OriginalKeyText", "PlayButton", "LoopPlayButton", "StopButton", "ZoomOutButton",
        "ZoomInButton", "ShowLoopButton", "WholeButton", "KeysFrame", "MsPicker", "SampleKeys", "KeyInfoText",
        "UsedByList", "UsedByNote", "LoopPage", "JoinFrame", "JoinBefore", "JoinAfter", "JoinLoopStartText",
        "JoinEndText", "JoinLengthText", "SeamText", "LoopTuneText", "JoinViewKnob", "LoopNoteText", "JoinPlayButton",
        "Overview", "MsPage", "MsKeysFrame", "MsKeys", "MsKeyInfoText", "IndexListFrame", "ZoneList", "IndexFrame",
        "RootKnob", "TopKnob", "TuneKnob", "LevelKnob", "IndexWave", "IndexPlayButton", "MsDeleteButton",
        "MsUsedByText", "Busy", "StatusText", "NoteText"};
    // Guards the list itself: a name that drops out of it by accident would otherwise go unchecked
    // without a sign.
    EXPECT_EQ(std::size(named), 64U);
    // Counting the matches finds a missing control (0) as well as a name used twice (2), where a
    // single lookup would quietly return one of the two.
    for (const char* name : named) EXPECT_EQ(window.findChildren<QWidget*>(QString::fromLatin1(name)).size(), 1) << name;

    struct SwitchCase {
        const char* name;
        const char* caption;
        bool enabled;
    };
    // Without a sample only STOP and DELETE are enabled; whatever needs loaded data starts
    // disabled.
    const SwitchCase switches[] = {
        {"PlayButton", "PLAY", false},         {"LoopPlayButton", "LOOP", false},
        {"StopButton", "STOP", true},          {"ZoomOutButton", "ZOOM \u2212", false},
        {"ZoomInButton", "ZOOM +", false},     {"ShowLoopButton", "SHOW LOOP", false},
        {"WholeButton", "ALL", false},         {"JoinPlayButton", "LOOP PLAY", false},
        {"IndexPlayButton", "PLAY", false},    {"MsDeleteButton", "DELETE\u2026", true},
    };
    for (const SwitchCase& c : switches) {
        SCOPED_TRACE(c.name);
        auto* button = partsNamed<ui::LampSwitch>(&window, c.name);
        // Two captions hold characters beyond ASCII, the minus sign and the ellipsis, so they are
        // read as UTF-8.
        EXPECT_EQ(button->caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(button->height(), 38);
        EXPECT_GE(button->minimumWidth(), 58);
    }
    // DELETE is enabled from the start and is held back by being hidden, so its visibility is what
    // tells whether deletion is offered.
    EXPECT_FALSE(partsNamed<ui::LampSwitch>(&window, "MsDeleteButton")->isVisible());
    // The em dash (0x2014) stands in each readout that has no value yet.
    for (const char* value : {"StartText", "LoopStartText", "EndText", "LoopLengthText", "LoopText", "OriginalKeyText",
                              "JoinLoopStartText", "JoinEndText", "JoinLengthText", "SeamText", "LoopTuneText"})
        EXPECT_EQ(partsNamed<ui::PrintText>(&window, value)->text(), QString(QChar(0x2014))) << value;
    EXPECT_TRUE(partsNamed<QWidget>(&window, "SamplePage")->isVisible());
    EXPECT_FALSE(partsNamed<QWidget>(&window, "LoopPage")->isVisible());
    EXPECT_FALSE(partsNamed<QWidget>(&window, "MsPage")->isVisible());
    EXPECT_FALSE(partsNamed<QWidget>(&window, "MsList")->isVisible());
    EXPECT_FALSE(partsNamed<QWidget>(&window, "MsPicker")->isVisible());
    EXPECT_FALSE(partsNamed<QWidget>(&window, "Busy")->isVisible());
    EXPECT_EQ(partsNamed<ui::SectionFrame>(&window, "ListFrame")->title(), "SAMPLES");
    EXPECT_EQ(partsNamed<ui::PrintText>(&window, "PageNameText")->text(), "SAMPLE EDIT");
    EXPECT_EQ(partsNamed<ui::SegmentedControl>(&window, "PageBar")->selectedIndex(), 0);
    EXPECT_EQ(partsNamed<ui::RotaryKnob>(&window, "JoinViewKnob")->value(), 20);
    EXPECT_EQ(partsNamed<ui::SectionFrame>(&window, "JoinFrame")->title(), "LOOP JOIN");
    EXPECT_TRUE(partsNamed<QWidget>(&window, "Wave")->toolTip().contains("Ctrl + scroll"));
    EXPECT_TRUE(partsNamed<QWidget>(&window, "ZoomInButton")->toolTip().contains("Ctrl + scroll"));
    EXPECT_EQ(partsNamed<QLineEdit>(&window, "FilterBox")->placeholderText(), "Search samples, Multisamples and Programs");
    EXPECT_EQ(partsNamed<QWidget>(&window, "ListFrame")->width(), 236);
    EXPECT_EQ(partsNamed<QWidget>(&window, "IndexFrame")->width(), 312);

    // The pages show one at a time.
    struct PageCase {
        int page;
        const char* shown;
        const char* name;
        const char* list;
    };
    // The window starts on page 0, so the order 1, 2, 0 makes each step a real change and ends
    // where it began. Page 2 also swaps the list, while pages 0 and 1 share SAMPLES.
    for (const PageCase& c : {PageCase{1, "LoopPage", "LOOP EDIT", "SAMPLES"}, PageCase{2, "MsPage", "MULTISAMPLE EDIT", "MULTISAMPLES"},
                              PageCase{0, "SamplePage", "SAMPLE EDIT", "SAMPLES"}}) {
        window.setPage(c.page);
        for (const char* page : {"SamplePage", "LoopPage", "MsPage"})
            EXPECT_EQ(partsNamed<QWidget>(&window, page)->isVisible(), QString(page) == c.shown) << page;
        EXPECT_EQ(partsNamed<QWidget>(&window, "MsList")->isVisible(), c.page == 2);
        EXPECT_EQ(partsNamed<ui::PrintText>(&window, "PageNameText")->text(), c.name);
        EXPECT_EQ(partsNamed<ui::SectionFrame>(&window, "ListFrame")->title(), c.list);
    }

    // The busy ring follows a count that never drops below 0.
    window.beginBusy();
    // Two begins and one end leave a count of 1, so the ring still turns. The next end brings it
    // to 0, and the one after that must not take it to -1, or a later begin would only reach 0 and
    // show no ring.
    window.beginBusy();
    window.endBusy();
    EXPECT_TRUE(partsNamed<shell::ProgressRing>(&window, "Busy")->isActive());
    window.endBusy();
    window.endBusy();
    EXPECT_EQ(window.busyCount(), 0);
    EXPECT_FALSE(partsNamed<QWidget>(&window, "Busy")->isVisible());
    // At the minimum size the list column keeps its 236 pixels, so the narrowing is taken up
    // elsewhere.
    window.resize(1040, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(partsNamed<QWidget>(&window, "ListFrame")->width(), 236);
}

// The window closes as the app's other windows do: by its Close button and by Escape.
TEST(SampleEditorLayout, ClosesByItsCloseButtonAndByEscape) {
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "Close" : "Escape");
        // The window is made with new because it deletes itself once closed; a window on the stack
        // would be destroyed twice. QPointer turns null at that deletion, which is what the wait
        // at the end looks for.
        QPointer<SampleEditorWindow> window = new SampleEditorWindow(nullptr, byButton ? "one" : "two", "LIVE");
        window->show();
        // The key press and the click are meant for a window that is really on screen, so exposure
        // is awaited first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
        auto* close = partsNamed<QPushButton>(window.data(), "SampleEditorClose");
        ASSERT_TRUE(close && close->isVisible());
        EXPECT_EQ(close->text(), "Close");
        if (byButton) close->click();
        else QTest::keyClick(window.data(), Qt::Key_Escape);
        // Closed, the window deletes itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    }
}

// The line is built from the detail alone, so no window or engine is needed. One detail is reused
// throughout, and what is set in one step is still there in the next.
TEST(SampleEditorKeyboards, UsersLine) {
    engine::MultisampleDetail detail;
    EXPECT_EQ(SampleEditorWindow::multisampleUsers(detail), "No Program or Combination of this set plays it.");
    // With no users, a note takes the place of the standard sentence.
    detail.note = "Only Drum Kits use it.";
    EXPECT_EQ(SampleEditorWindow::multisampleUsers(detail), "Only Drum Kits use it.");
    struct Case {
        int users;
        QString ending;
    };
    // At most 12 users are written out. The case of 12 ends with the twelfth itself; the case of
    // 13 ends with the twelfth and "and 1 more".
    for (const Case& c : {Case{1, "P1 (U-A 001)"}, Case{12, "P12 (U-A 012)"}, Case{13, QString::fromUtf8("P12 (U-A 012)  ·  and 1 more")}}) {
        // Emptied for each case, or the 12 programs would be added to the one before them. The
        // note set above remains, and the line must still end with the users.
        detail.programs.clear();
        for (int i = 1; i <= c.users; ++i)
            detail.programs.push_back({"P" + QString::number(i), QStringLiteral("U-A %1").arg(i, 3, 10, QLatin1Char('0'))});
        EXPECT_TRUE(SampleEditorWindow::multisampleUsers(detail).endsWith(c.ending)) << c.users;
    }
    // A program without a slot is written as its bare name, with no empty brackets, and programs
    // come before combinations.
    detail.programs = {{"Piano", ""}};
    detail.combinations = {{"Layer", "U-A 000"}};
    EXPECT_EQ(SampleEditorWindow::multisampleUsers(detail), QString::fromUtf8("Piano  ·  Layer (U-A 000)"));
}

// Adds the imported set to the real engine. The import happens in the constructor, so packageId is
// ready before a test body asks for it.
struct PartsEngine : flow_test_support::RealFlowEngine {
    QString packageId;
    PartsEngine() {
        const auto set = quorvex::testkit::sample_view_set(setsFolder(), "PARTS", quorvex::testkit::PcgModel::Duderu);
        packageId = importSet(QString::fromStdString(set.folder.root.string()), "duderu");
    }
};

// Each test opens its own window on the package that real() provides and leaves none open behind
// it, so zoom, page and selection do not pass from one test to the next.
class SampleEditorPartsTest : public SharedEngineSuite<SampleEditorPartsTest, PartsEngine> {
protected:
    // Closing can post further events, so they are handled here and not in the middle of the next
    // test.
    void TearDown() override {
        SampleEditorWindow::closeAll();
        QCoreApplication::processEvents();
    }
    // Loading goes on after the window is shown, so this waits until nothing is busy and the peaks
    // are there. The result of the wait is not checked: after a timeout the window comes back as
    // it is, which is why the tests assert the data they need.
    SampleEditorWindow* open() {
        await(SampleEditorWindow::showForAsync(nullptr, &real().session->client(), real().packageId, "PARTS"));
        SampleEditorWindow* window = SampleEditorWindow::openFor(real().packageId);
        EXPECT_TRUE(window);
        if (window)
            plexa::testing::settleUntil([&] { return window->busyCount() == 0 && window->currentPeaks(); }, 120000);
        return window;
    }
    // Sends one wheel event at the middle of the control. A delta of 120 is one notch of a common
    // wheel. sendEvent delivers at once, so the event may live on the stack and the effect can be
    // checked on the next line.
    static void wheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }
};

// Expected ranges come from the same SamplePanel functions and the real frame count, not from
// fixed numbers, so the test holds for a fixture of another length.
TEST_F(SampleEditorPartsTest, SampleEditorWaveZoomsPansAndLightsAll) {
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window && window->currentPeaks());
    auto* wave = partsNamed<ui::SampleWaveform>(window, "Wave");
    auto* all = partsNamed<ui::LampSwitch>(window, "WholeButton");
    const std::int64_t frames = window->currentPeaks()->frames;
    ASSERT_GT(frames, 0);
    // The ALL lamp is lit while the whole sample is in view, which is how a sample opens.
    EXPECT_TRUE(all->isChecked());
    EXPECT_TRUE(partsNamed<ui::LampSwitch>(window, "ZoomInButton")->isEnabled());
    EXPECT_EQ(wave->frames(), frames);
    EXPECT_EQ(wave->playhead(), -1);

    // The plain wheel over the whole sample is swallowed and moves nothing.
    wheel(wave, 120, Qt::NoModifier);
    // A start and end of 0 stand for the whole sample, not for an empty range.
    EXPECT_EQ(wave->viewStart(), 0);
    EXPECT_EQ(wave->viewEnd(), 0);
    // Ctrl + wheel goes on to the control, which zooms where the pointer is.
    wheel(wave, 120, Qt::ControlModifier);
    // Zoomed in, the view has real bounds, so the start now lies below the end and the ALL lamp
    // goes out.
    EXPECT_LT(wave->viewStart(), wave->viewEnd());
    EXPECT_FALSE(all->isChecked());
    // Back to the whole sample first, since the expected zoom below is worked out from the view 0,
    // 0.
    window->onZoomFit();
    EXPECT_TRUE(all->isChecked());

    window->onZoomIn();
    const engine::SampleView in = engine::SamplePanel::zoom(frames, 0, 0, 2, 0.5);
    // An end of 0 would mean that the zoom still shows the whole sample. There is then no range to
    // compare or to pan, so these checks are left out.
    if (in.end > 0) {
        EXPECT_EQ(wave->viewStart(), in.start);
        EXPECT_EQ(wave->viewEnd(), in.end);
        EXPECT_FALSE(all->isChecked());
        EXPECT_FALSE(partsNamed<ui::LampSwitch>(window, "ZoomInButton")->isChecked()) << "the lamp goes out again";
        // The plain wheel that did nothing over the whole sample now pans: a delta of -120 must
        // equal one step forward as pan works it out.
        wheel(wave, -120, Qt::NoModifier);
        const engine::SampleView panned = engine::SamplePanel::pan(frames, in.start, in.end, 1);
        EXPECT_EQ(wave->viewStart(), panned.start);
        window->onZoomOut();
    }
    // Whatever the block above did, fitting returns the view to its whole-sample form, with the
    // end at 0.
    window->onZoomFit();
    EXPECT_EQ(wave->viewEnd(), 0);
    EXPECT_FALSE(partsNamed<ui::LampSwitch>(window, "ShowLoopButton")->isEnabled()) << "this sample does not loop";
}

TEST_F(SampleEditorPartsTest, SampleEditorKeyboardsShowTheSamplesZones) {
    SampleEditorWindow* window = open();
    ASSERT_TRUE(window && window->currentItem());
    ASSERT_TRUE(window->currentMultisample()) << "the sample's multisample is on the keyboard";
    auto* keys = partsNamed<ui::PianoKeyboard>(window, "SampleKeys");
    const auto& zones = window->currentMultisample()->zones;
    int withLow = 0;
    // Counts the zones that have a low key, as only these get a band: of three zones with one
    // lacking it, two bands are expected.
    for (const auto& zone : zones) withLow += zone.low ? 1 : 0;
    ASSERT_EQ(keys->zones().size(), withLow);
    // Points into the window's own zone list, so it holds only as long as the window keeps this
    // multisample. Nothing below changes the selection.
    const engine::MultisampleZone* own = nullptr;
    for (const auto& zone : zones)
        if (zone.sample && *zone.sample == window->currentItem()->id) own = &zone;
    ASSERT_TRUE(own);
    // The marked key is the root of the sample's own zone, not its lowest key.
    EXPECT_EQ(keys->selectedNote(), own->root);
    EXPECT_TRUE(keys->zones().front()->isSelected());
    EXPECT_TRUE(partsNamed<ui::PrintText>(window, "KeyInfoText")->text().startsWith("This sample: zone 1 of"));
    // Note 200 lies above 127, the highest MIDI note, so there is nothing to describe and the text
    // is emptied.
    window->onKeyHover(200);
    EXPECT_EQ(partsNamed<ui::PrintText>(window, "KeyInfoText")->text(), "");
    // With -1 no key is pointed at, and unlike an unknown key this brings the standing hint back.
    window->onKeyHover(-1);
    EXPECT_TRUE(partsNamed<ui::PrintText>(window, "KeyInfoText")->text().endsWith("Point at a key to see what it plays."));
    EXPECT_EQ(partsNamed<ui::SectionFrame>(window, "KeysFrame")->toolTip(),
              engine::SampleBrowsingMath::multisampleTitle(*window->currentMultisample()));
    // The picker is of use only when several multisamples play the sample; with a single one it
    // stays hidden.
    EXPECT_FALSE(partsNamed<QComboBox>(window, "MsPicker")->isVisible()) << "one multisample plays it";
}

}  // namespace sample_editor_parts_test
}  // namespace plexa::views
