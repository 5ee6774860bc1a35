// The export progress window: stage marks, status line, clock, closing rules and reports from
// another thread.
#include "Shell/export_progress_window.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace plexa::shell {
namespace export_progress_window_test {

using Snapshot = engine::OperationProgress::Snapshot;

// The window with a clock the test sets, and its parts by name.
struct ProgressProbe {
    // Declared before the window because members are initialised in order: the clock handed to the
    // window reads this value, which has to exist by then.
    qint64 seconds = 0;
    // The window has no parent, and its clock captures this probe's address. A probe must
    // therefore stay where it was built: a copy's window would read the seconds of another probe.
    ExportProgressWindow window{nullptr, [this] { return seconds; }};

    // findChild searches all descendants by object name and gives null when none matches. The
    // helpers below use the result at once, so the names here have to match those the window gives
    // its widgets.
    QLabel* label(const QString& name) const { return window.findChild<QLabel*>(name); }
    QLabel* dot(int i) const { return label(QStringLiteral("plexa.stageDot%1").arg(i)); }
    QLabel* name(int i) const { return label(QStringLiteral("plexa.stageName%1").arg(i)); }
    QString status() const { return label(QStringLiteral("plexa.status"))->text(); }
    QString clock() const { return label(QStringLiteral("plexa.clock"))->text(); }
    int bar() const { return window.findChild<QProgressBar*>(QStringLiteral("plexa.progress"))->value(); }

    // Joins the marks of stages 0 to kStageCount - 1 into one string, so a window in its third of
    // five stages reads "✓✓●○○" and a wrong mark shows its place in the failure text.
    QString dots() const {
        QString marks;
        for (int i = 0; i < ExportProgressWindow::kStageCount; ++i) marks += dot(i)->text();
        return marks;
    }
    // A widget without an effect, or with an effect of another kind, counts as fully opaque: the
    // cast gives null in both cases and 1.0 is returned.
    static double opacity(QWidget* widget) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
    // Each stage: its mark's colour, its name's opacity and boldness agree with its mark.
    void expectStagesLookAsMarked() const {
        for (int i = 0; i < ExportProgressWindow::kStageCount; ++i) {
            SCOPED_TRACE(i);
            const QString mark = dot(i)->text();
            // Only a finished stage has the done colour. The active stage "●" shares the pending
            // colour with the waiting ones and is told from them by the look of its name.
            EXPECT_EQ(dot(i)->palette().color(QPalette::WindowText),
                      mark == "✓" ? ExportProgressWindow::doneColor() : ExportProgressWindow::pendingColor());
            // A waiting stage's name is drawn at half strength; active and finished names are at
            // full strength, and the active one alone is semi-bold.
            EXPECT_EQ(opacity(name(i)), mark == "○" ? 0.5 : 1.0);
            EXPECT_EQ(name(i)->font().weight(), mark == "●" ? QFont::DemiBold : QFont::Normal);
        }
    }
    // Runs the pending events after the report, so that an update the window has queued for itself
    // is applied before the test reads any label.
    void show(const Snapshot& snapshot) {
        window.report(snapshot);
        QCoreApplication::processEvents();
    }
};

TEST(ExportProgressWindow, BeforeTheFirstSnapshotTheFirstStageIsActiveAndTheClockRuns) {
    ProgressProbe probe;
    EXPECT_EQ(probe.window.windowTitle(), "Building your set");
    EXPECT_EQ(probe.label("plexa.title")->text(), "Building your set");
    EXPECT_EQ(probe.label("plexa.brandName")->text(), "Plexa Studio");
    for (int i = 0; i < ExportProgressWindow::kStageCount; ++i)
        EXPECT_EQ(probe.name(i)->text(), ExportProgressWindow::stageNames()[i]);
    EXPECT_EQ(ExportProgressWindow::stageNames(),
              (QStringList{"Resolve sample dependencies", "Copy samples", "Write KSC & reports", "Validate package",
                           "Write manifest"}));
    EXPECT_EQ(probe.dots(), "●○○○○");
    probe.expectStagesLookAsMarked();
    EXPECT_EQ(probe.status(), "Preparing…");
    EXPECT_EQ(probe.clock(), "Elapsed 0:00");
    EXPECT_EQ(probe.bar(), 0);
    // The test moves the time, but nothing is reported here, so the label can change only by the
    // window's own tick. The wait keeps the event loop running until that tick comes; the time is
    // moved on again only once the last value has been seen.
    for (const char* expected : {"Elapsed 0:01", "Elapsed 0:02"}) {
        ++probe.seconds;
        EXPECT_TRUE(QTest::qWaitFor([&] { return probe.clock() == expected; })) << probe.clock().toStdString();
    }
    // The ticks change the clock alone and leave the status line as it was.
    EXPECT_EQ(probe.status(), "Preparing…");
}

TEST(ExportProgressWindow, ShowsEachSnapshot) {
    struct Case {
        const char* name;
        Snapshot snapshot;
        QString dots;
        QString status;
        QString clock;
        int bar;
    };
    const auto snapshot = [](QString phase, int percent, QString detail, int phaseIndex) {
        Snapshot s;
        s.active = true;
        s.phase = phase;
        s.percent = percent;
        s.detail = detail;
        s.phaseIndex = phaseIndex;
        return s;
    };
    // The status is the detail when there is one. Without it, 99 percent reads "Finalizing…",
    // while 98 still shows the phase, and an empty phase becomes "Working…". An unknown stage,
    // index -1, marks the first as active. On completion all five marks are done even when the
    // index is 0, and the clock gains "done".
    const Case cases[] = {
        {"third stage", snapshot("Copying", 40, "Copying samples 412 of 1,030", 2), "✓✓●○○",
         "Copying samples 412 of 1,030", "Elapsed 0:07", 40},
        {"unknown stage", snapshot("Resolving", 5, "", -1), "●○○○○", "Resolving", "Elapsed 0:07", 5},
        {"almost done without detail", snapshot("Copying", 99, "", 1), "✓●○○○", "Finalizing…", "Elapsed 0:07", 99},
        {"98 percent", snapshot("Copying", 98, "", 1), "✓●○○○", "Copying", "Elapsed 0:07", 98},
        {"almost done with detail", snapshot("Copying", 99, "Writing bank B", 1), "✓●○○○", "Writing bank B",
         "Elapsed 0:07", 99},
        {"nothing said", snapshot("", 10, "", 0), "●○○○○", "Working…", "Elapsed 0:07", 10},
        {"complete with detail", snapshot("Complete", 100, "Package written", 4), "✓✓✓✓✓", "Package written",
         "Elapsed 0:07  ·  done", 100},
        {"complete", snapshot("Complete", 100, "", 4), "✓✓✓✓✓", "Complete", "Elapsed 0:07  ·  done", 100},
        {"complete on an early stage", snapshot("Complete", 100, "", 0), "✓✓✓✓✓", "Complete", "Elapsed 0:07  ·  done", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no mark, text or bar value is left over from the case
        // before.
        ProgressProbe probe;
        // The window was built while the time was 0, so every case has 7 seconds elapsed and reads
        // 0:07.
        probe.seconds = 7;
        probe.show(c.snapshot);
        EXPECT_EQ(probe.dots(), c.dots);
        probe.expectStagesLookAsMarked();
        EXPECT_EQ(probe.status(), c.status);
        EXPECT_EQ(probe.clock(), c.clock);
        EXPECT_EQ(probe.bar(), c.bar);
    }
}

TEST(ExportProgressWindow, ClockShowsMinutesThenHours) {
    struct Case {
        qint64 seconds;
        const char* clock;
    };
    // Minutes are padded to two digits only once there are hours: 750 is 12 × 60 + 30 and reads
    // 12:30, while 3725 is 3600 + 2 × 60 + 5 and reads 1:02:05. The pair 3599 and 3600 stands on
    // either side of the change of form.
    const Case cases[] = {{7, "Elapsed 0:07"},      {59, "Elapsed 0:59"},       {750, "Elapsed 12:30"},
                          {3599, "Elapsed 59:59"},  {3600, "Elapsed 1:00:00"},  {3725, "Elapsed 1:02:05"},
                          {36000, "Elapsed 10:00:00"}};
    ProgressProbe probe;
    // Each report shows the clock as it stands then, without waiting for the clock's next tick.
    for (const Case& c : cases) {
        probe.seconds = c.seconds;
        // An empty snapshot is enough, since the clock takes its time from the probe and not from
        // the report.
        probe.show(Snapshot{});
        EXPECT_EQ(probe.clock(), c.clock);
    }
}

TEST(ExportProgressWindow, RefusesToCloseUntilFinished) {
    ProgressProbe probe;
    probe.window.show();
    // The window has to be on screen first, or the check that it is still visible would fail for a
    // reason unrelated to closing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe.window));
    // Closing, Escape and reject are tried one after another, as a dialog can be dismissed by each
    // of them; none may hide the window before it is finished.
    EXPECT_FALSE(probe.window.close());
    QTest::keyClick(&probe.window, Qt::Key_Escape);
    probe.window.reject();
    EXPECT_TRUE(probe.window.isVisible());
    EXPECT_FALSE(probe.window.isFinished());

    // Finishing also hides the window, with no separate call to close it.
    probe.window.finish();
    EXPECT_TRUE(probe.window.isFinished());
    EXPECT_FALSE(probe.window.isVisible());
}

TEST(ExportProgressWindow, ReportsFromAnotherThreadArriveOnTheWindowsThread) {
    ProgressProbe probe;
    // The active flag keeps its default here; the report is shown all the same.
    Snapshot snapshot;
    snapshot.phase = "Copying";
    snapshot.detail = "From a worker";
    snapshot.percent = 12;
    snapshot.phaseIndex = 1;
    std::thread worker([&] { probe.window.report(snapshot); });
    // Joined before anything is read, so the report has surely been made, and the snapshot it
    // refers to outlives the worker. The status is still the old one because this thread has not
    // run its events since.
    worker.join();
    EXPECT_EQ(probe.status(), "Preparing…");  // posted, not applied on the worker
    // The wait runs this thread's events, and that is what lets the posted report through.
    EXPECT_TRUE(QTest::qWaitFor([&] { return probe.status() == "From a worker"; }));
    EXPECT_EQ(probe.dots(), "✓●○○○");
    EXPECT_EQ(probe.bar(), 12);
}

}  // namespace export_progress_window_test
}  // namespace plexa::shell
