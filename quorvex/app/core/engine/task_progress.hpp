// task_progress: the progress record of one long job and the operations that move it along.
//
// A holder (an object running long jobs) keeps a TaskProgressState and a mutex; job_begin,
// job_update, job_preparing_response, job_complete and job_end change the record under that lock
// (or under the holder's job_lock when it has one). The record's JSON form adds the elapsed time,
// the time since the last change, a stall flag (8 seconds without a change while running) and the
// job's phase names. Long operations report through a ProgressCallback, which
// make_progress_callback binds to a holder. Times are monotonic-clock seconds.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json_text.hpp"

namespace quorvex {

// phase, percent, detail, phase index (negative: keep the index the callback was made with).
using ProgressCallback = std::function<void(const std::string& phase, int percent, const std::string& detail,
                                            int phase_index)>;

// Seconds of the monotonic clock.
double monotonic_seconds();

struct TaskProgressState {
    bool active = false;
    std::string title;
    std::string phase;
    int phase_index = 0;
    int phase_count = 1;
    int percent = 0;
    std::string detail;
    double started_monotonic = 0.0;  // 0.0: never
    double updated_monotonic = 0.0;  // 0.0: never

    // active, title, phase, phaseIndex, phaseCount, percent, detail, elapsedSeconds,
    // secondsSinceUpdate, stalled, phases. Reads the clock once; takes no lock.
    Json to_dict() const;
    // The same at a given clock reading.
    Json to_dict(double now) const;
};

// A running record whose last change is this old (after rounding to 0.1 s) is stalled.
inline constexpr double STALL_SECONDS = 8.0;

struct JobPhases {
    std::string_view title;
    std::vector<std::string_view> phases;
};

// Title -> phase names, compared exactly.
extern const std::vector<JobPhases> JOB_PHASES;

// The phase names of a title; "Prepare", "Process", "Update" for any title not in JOB_PHASES.
const std::vector<std::string_view>& job_phases(std::string_view title);

// What an object that runs long jobs offers. The module's operations use `lock` (or `job_lock`
// when set) and `task_progress`; the four methods are for holders that report on their own.
class TaskProgressHolder {
public:
    virtual ~TaskProgressHolder() = default;

    std::mutex lock;
    // When set, the operations lock this instead of `lock`.
    std::mutex* job_lock = nullptr;
    TaskProgressState task_progress;

    virtual void job_begin(const std::string& title) {}
    virtual void job_update(const std::string& phase, double percent, const std::string& detail = "",
                            std::optional<int> phase_index = std::nullopt) {}
    virtual void job_complete(const std::string& detail = "Done") {}
    virtual void job_end() {}
};

// The lock the operations take: `job_lock` when the holder has one, else `lock`.
std::mutex& holder_lock(TaskProgressHolder& holder);

// Installs a new running record: first phase, index 0, 3 percent, "Starting…".
void job_begin(TaskProgressHolder& holder, const std::string& title);
// On a running record: sets the phase, raises the percent (truncated, at most 99, never lowered),
// sets a non-empty detail and a given phase index (clamped to the phases), and the update time.
void job_update(TaskProgressHolder& holder, const std::string& phase, double percent, const std::string& detail = "",
                std::optional<int> phase_index = std::nullopt);
// On a running record: phase "Finishing", at least 99 percent, the detail.
void job_preparing_response(TaskProgressHolder& holder, const std::string& detail = "Preparing browser update…");
// On a running record: phase "Complete", 100 percent, the detail; the record stays running.
void job_complete(TaskProgressHolder& holder, const std::string& detail = "Complete");
// Makes the record idle: percent 0, empty detail and phase; title, phases and times stay.
void job_end(TaskProgressHolder& holder);
// A callback that calls job_update on the holder; a negative index uses `phase_index`.
ProgressCallback make_progress_callback(TaskProgressHolder& holder, int phase_index);

}  // namespace quorvex
