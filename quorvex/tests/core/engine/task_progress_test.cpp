/*
 * Checks the progress record of a long job, kept in a TaskProgressHolder and shown to the browser
 * through to_dict. The tests drive the job in its working order, job_begin, job_update,
 * job_preparing_response, job_complete and job_end, and read holder.task_progress after the calls.
 * That one record is the shared state, so an expectation often depends on the calls before it.
 * Clock values are passed to to_dict by hand where elapsed time matters, so no test has to wait.
 */
#include "core/engine/task_progress.hpp"

#include <gtest/gtest.h>

#include "support/checks/json_keys.hpp"

namespace quorvex {
namespace {

// The title picks the list of phases by exact, case-sensitive match: "building package" misses
// "Building package" and gets the same three-phase fallback as an empty title.
TEST(TaskProgress, BeginInstallsARunningRecordWithTheTitlesPhases) {
    struct Case {
        const char* title;
        const char* first_phase;
        int phase_count;
    };
    const Case cases[] = {
        {"Building package", "Build export plan", 5},
        {"Scanning donor sets", "Discover files", 4},
        {"Scanning donor set", "Discover files", 4},
        {"Reading PCG set lists", "Read PCG headers", 4},
        {"building package", "Prepare", 3},
        {"", "Prepare", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TaskProgressHolder holder;
        job_begin(holder, c.title);
        const TaskProgressState& state = holder.task_progress;
        EXPECT_TRUE(state.active);
        EXPECT_EQ(state.phase, c.first_phase);
        EXPECT_EQ(state.phase_index, 0);
        EXPECT_EQ(state.phase_count, c.phase_count);
        EXPECT_EQ(state.percent, 3);
        EXPECT_EQ(state.detail, "Starting\xE2\x80\xA6");
        EXPECT_GT(state.started_monotonic, 0.0);
        // Exact equality needs both fields to be set from one clock reading; two readings could
        // differ.
        EXPECT_EQ(state.started_monotonic, state.updated_monotonic);
        // phase_count has to agree with the list of names that to_dict gives out.
        EXPECT_EQ(state.to_dict()["phases"].size(), static_cast<std::size_t>(c.phase_count));
    }
}

TEST(TaskProgress, UpdatesNeverLowerThePercentAndClampThePhaseIndex) {
    TaskProgressHolder holder;
    job_begin(holder, "Indexing donor folder");
    struct Step {
        const char* name;
        double percent;
        const char* detail;
        std::optional<int> index;
        int expected_percent;
        const char* expected_detail;
        int expected_index;
    };
    // The rows share one holder, so their order matters. The percent goes 10, 42 (42.9 cut), 99
    // (150 capped), and 40 and -5 then leave it at 99. A call with a lower percent still brings
    // its detail and index: the fourth row sets "x" and clamps -2 to 0. A missing index keeps the
    // old one.
    const Step steps[] = {
        {"empty detail keeps Starting", 10, "", std::nullopt, 10, "Starting\xE2\x80\xA6", 0},
        {"fraction truncated", 42.9, "reading", 2, 42, "reading", 2},
        {"above 99 capped", 150, "", 7, 99, "reading", 3},
        {"lower percent kept", 40, "x", -2, 99, "x", 0},
        {"negative kept", -5, "", std::nullopt, 99, "x", 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        job_update(holder, "Phase", s.percent, s.detail, s.index);
        EXPECT_EQ(holder.task_progress.percent, s.expected_percent);
        EXPECT_EQ(holder.task_progress.detail, s.expected_detail);
        EXPECT_EQ(holder.task_progress.phase_index, s.expected_index);
    }
    // An empty phase replaces the old one, unlike an empty detail, which keeps it.
    job_update(holder, "", 0);
    EXPECT_EQ(holder.task_progress.phase, "");

    // Repeats the lower percent away from the cap, so that 60 surviving a 40 cannot be an effect
    // of the limit at 99.
    TaskProgressHolder low;
    job_begin(low, "x");
    job_update(low, "p", 60);
    job_update(low, "p", 40);
    EXPECT_EQ(low.task_progress.percent, 60);
}

TEST(TaskProgress, IdleRecordsIgnoreProgressAndEndClearsTheJob) {
    TaskProgressHolder holder;
    // No job has begun, so these calls must change nothing, not even the time of the last update.
    job_update(holder, "p", 50, "d", 1);
    job_preparing_response(holder);
    job_complete(holder);
    EXPECT_EQ(holder.task_progress.updated_monotonic, 0.0);
    EXPECT_EQ(holder.task_progress.percent, 0);

    job_begin(holder, "Building package");
    job_update(holder, "Copy", 50, "copying", 1);
    job_preparing_response(holder);
    EXPECT_EQ(holder.task_progress.percent, 99);
    EXPECT_EQ(holder.task_progress.phase, "Finishing");
    EXPECT_EQ(holder.task_progress.detail, "Preparing browser update\xE2\x80\xA6");
    job_complete(holder);
    // job_complete leaves the record active at 100; it takes job_end to make it idle.
    EXPECT_TRUE(holder.task_progress.active);
    EXPECT_EQ(holder.task_progress.percent, 100);
    EXPECT_EQ(holder.task_progress.phase, "Complete");
    EXPECT_EQ(holder.task_progress.detail, "Complete");
    // Late reports come after completion. Both would give less than 100, and the rule that percent
    // never falls keeps it there.
    job_preparing_response(holder, "again");
    EXPECT_EQ(holder.task_progress.percent, 100);
    job_update(holder, "late", 10);
    EXPECT_EQ(holder.task_progress.percent, 100);

    // Ending clears active, percent, detail and phase, but the title, phase index, phase count and
    // start time stay readable. The index 1 below still comes from the "Copy" update.
    job_end(holder);
    const TaskProgressState& state = holder.task_progress;
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.percent, 0);
    EXPECT_EQ(state.detail, "");
    EXPECT_EQ(state.phase, "");
    // 20.5 seconds are cut to 20. An idle record is not reported as stalled, however old its last
    // update.
    Json form = state.to_dict(state.started_monotonic + 20.5);
    EXPECT_EQ(form["title"], "Building package");
    EXPECT_EQ(form["phaseIndex"], 1);
    EXPECT_EQ(form["phaseCount"], 5);
    EXPECT_EQ(form["elapsedSeconds"], 20);
    EXPECT_EQ(form["stalled"], false);
}

TEST(TaskProgress, JsonFormReportsElapsedTimeAndStalls) {
    TaskProgressState idle;
    EXPECT_EQ(dump_json(idle.to_dict(1000.0)),
              R"({"active": false, "title": "", "phase": "", "phaseIndex": 0, "phaseCount": 1, "percent": 0, "detail": "", "elapsedSeconds": 0, "secondsSinceUpdate": 0.0, "stalled": false, "phases": ["Prepare", "Process", "Update"]})");

    TaskProgressState running;
    running.active = true;
    running.started_monotonic = 100.0;
    struct Case {
        double since_update;
        double expected_since;
        bool stalled;
    };
    // The age is rounded to one decimal: 7.94 gives 7.9 and is not stalled, 7.96 gives 8.0 and is.
    // The exact tie 0.25 goes to the even digit, 0.2, while 0.35 has no exact binary form and
    // lands just below its tie, so it gives 0.3.
    for (const auto& c : {Case{7.94, 7.9, false}, Case{7.96, 8.0, true}, Case{0.25, 0.2, false}, Case{0.35, 0.3, false}}) {
        SCOPED_TRACE(c.since_update);
        running.updated_monotonic = 200.0;
        Json form = running.to_dict(200.0 + c.since_update);
        EXPECT_DOUBLE_EQ(form["secondsSinceUpdate"].get<double>(), c.expected_since);
        EXPECT_EQ(form["stalled"], c.stalled);
    }
    running.updated_monotonic = 100.0;
    EXPECT_EQ(running.to_dict(112.99)["elapsedSeconds"], 12);
    EXPECT_EQ(testkit::keys_of(running.to_dict(120.0)),
              (std::vector<std::string>{"active", "title", "phase", "phaseIndex", "phaseCount", "percent", "detail",
                                        "elapsedSeconds", "secondsSinceUpdate", "stalled", "phases"}));
}

TEST(TaskProgress, CallbacksReportThroughTheHolderWithTheirPhaseIndex) {
    TaskProgressHolder holder;
    job_begin(holder, "Scanning donor folder");
    ProgressCallback report = make_progress_callback(holder, 2);
    // A last argument of -1 means the index the callback was made with, here 2; the later call
    // with 0 overrides it.
    report("Parse KSC", 20, "file 1", -1);
    EXPECT_EQ(holder.task_progress.phase_index, 2);
    EXPECT_EQ(holder.task_progress.phase, "Parse KSC");
    EXPECT_EQ(holder.task_progress.percent, 20);
    report("Discover files", 25, "", 0);
    EXPECT_EQ(holder.task_progress.phase_index, 0);
    ProgressCallback beyond = make_progress_callback(holder, 9);
    beyond("x", 30, "", -1);
    EXPECT_EQ(holder.task_progress.phase_index, 3);  // clamped to the job's phases
}

TEST(TaskProgress, AHolderWithAJobLockIsLockedThroughItOnly) {
    TaskProgressHolder holder;
    std::mutex job_lock;
    holder.job_lock = &job_lock;
    EXPECT_EQ(&holder_lock(holder), &job_lock);
    holder.lock.lock();  // the plain lock is not taken, so this cannot deadlock
    job_begin(holder, "x");
    job_update(holder, "p", 50);
    job_end(holder);
    holder.lock.unlock();
    // The job calls must have released the job lock on return; a call that kept it would have
    // blocked the next one.
    EXPECT_TRUE(job_lock.try_lock());
    job_lock.unlock();
    TaskProgressHolder plain;
    EXPECT_EQ(&holder_lock(plain), &plain.lock);
}

}  // namespace
}  // namespace quorvex
