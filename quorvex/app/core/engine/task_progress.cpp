/*
 * Moves one progress record per holder from start to finish and turns it into JSON. job_begin
 * replaces the whole record, the updates in between act on it while it is active, and job_end
 * makes it idle again. Each of these operations takes the lock chosen by holder_lock for its full
 * length, so they must not be called with that lock already held. Between job_begin and job_end
 * the percentage never falls.
 */
#include "core/engine/task_progress.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "utils/text_format.hpp"

namespace quorvex {

namespace {

const std::vector<std::string_view> kDonorPhases = {"Discover files", "Parse KSC", "Index samples", "Build inventory"};
const std::vector<std::string_view> kDefaultPhases = {"Prepare", "Process", "Update"};
constexpr int kStartPercent = 3;
// Reports from a running job stop here, which leaves 100 to job_complete.
constexpr int kMaxRunningPercent = 99;

// Rounded to one decimal, ties to even on the exact binary value.
double round_tenths(double value) { return std::stod(format_fixed(value, 1)); }

}  // namespace

// kDonorPhases must stay above this table: variables in one file are initialised from top to
// bottom, and these entries copy it.
const std::vector<JobPhases> JOB_PHASES = {
    {"Indexing donor folder", kDonorPhases},
    {"Reading PCG set lists", {"Read PCG headers", "Decode Set Lists", "Extract slot names", "Refresh browser"}},
    {"Scanning donor folder", kDonorPhases},
    {"Scanning donor set", kDonorPhases},
    {"Scanning donor sets", kDonorPhases},
    {"Analyzing PCGs", {"Read PCG headers", "Parse chunks", "Extract name tables", "Refresh merge status"}},
    {"Building package",
     {"Build export plan", "Copy planned files", "Write reports", "Validate package", "Write manifest"}},
};

double monotonic_seconds() {
    using namespace std::chrono;
    // The zero point of the steady clock is arbitrary, so a reading has meaning only as a
    // difference from another one. Changes to the wall clock do not affect it.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const std::vector<std::string_view>& job_phases(std::string_view title) {
    for (const JobPhases& job : JOB_PHASES)
        if (job.title == title) return job.phases;
    return kDefaultPhases;
}

Json TaskProgressState::to_dict() const { return to_dict(monotonic_seconds()); }

Json TaskProgressState::to_dict(double now) const {
    // The cast cuts off the fraction: 59.9 seconds are reported as 59.
    std::int64_t elapsed = started_monotonic != 0.0 ? static_cast<std::int64_t>(now - started_monotonic) : 0;
    double since_update = updated_monotonic != 0.0 ? round_tenths(now - updated_monotonic) : 0.0;
    Json phases = Json::array();
    for (std::string_view name : job_phases(title)) phases.push_back(name);
    Json out = Json::object();
    out["active"] = active;
    out["title"] = title;
    out["phase"] = phase;
    out["phaseIndex"] = phase_index;
    out["phaseCount"] = phase_count;
    out["percent"] = percent;
    out["detail"] = detail;
    out["elapsedSeconds"] = elapsed;
    out["secondsSinceUpdate"] = since_update;
    // Tests the rounded age, so the flag agrees with the number sent beside it: 7.96 becomes 8.0
    // and is stalled, 7.94 becomes 7.9 and is not.
    out["stalled"] = active && since_update >= STALL_SECONDS;
    out["phases"] = std::move(phases);
    return out;
}

std::mutex& holder_lock(TaskProgressHolder& holder) { return holder.job_lock ? *holder.job_lock : holder.lock; }

void job_begin(TaskProgressHolder& holder, const std::string& title) {
    const auto& phases = job_phases(title);
    std::lock_guard guard(holder_lock(holder));
    double now = monotonic_seconds();
    // Filled in aside and moved over the old record at the end, so nothing of an earlier job
    // survives.
    TaskProgressState state;
    state.active = true;
    state.title = title;
    state.phase = phases.empty() ? std::string() : std::string(phases.front());
    state.phase_index = 0;
    state.phase_count = std::max<int>(1, static_cast<int>(phases.size()));
    state.percent = kStartPercent;
    state.detail = "Starting…";
    state.started_monotonic = now;
    state.updated_monotonic = now;
    holder.task_progress = std::move(state);
}

void job_update(TaskProgressHolder& holder, const std::string& phase, double percent, const std::string& detail,
                std::optional<int> phase_index) {
    std::lock_guard guard(holder_lock(holder));
    TaskProgressState& state = holder.task_progress;
    // A report that arrives after job_end is dropped here and cannot revive the idle record.
    if (!state.active) return;
    state.phase = phase;
    // NaN has no integer value and converting it is undefined, so it leaves the percentage as it
    // was; the other fields are still updated.
    if (!std::isnan(percent)) {
        // Clamping comes before the cast so that huge or infinite values fit an int. 42.9 gives
        // 42, 150 gives 99, and -5 gives -1, which the maximum below then ignores.
        auto truncated = static_cast<int>(std::clamp(std::trunc(percent), -1.0, double(kMaxRunningPercent)));
        state.percent = std::max(state.percent, truncated);
    }
    if (!detail.empty()) state.detail = detail;
    // With four phases an index of 9 becomes 3 and -2 becomes 0.
    if (phase_index) state.phase_index = std::clamp(*phase_index, 0, std::max(0, state.phase_count - 1));
    state.updated_monotonic = monotonic_seconds();
}

void job_preparing_response(TaskProgressHolder& holder, const std::string& detail) {
    std::lock_guard guard(holder_lock(holder));
    TaskProgressState& state = holder.task_progress;
    if (!state.active) return;
    // A record already at 100 keeps it, although its phase changes to "Finishing".
    state.percent = std::max(state.percent, kMaxRunningPercent);
    state.phase = "Finishing";
    state.detail = detail;
    state.updated_monotonic = monotonic_seconds();
}

void job_complete(TaskProgressHolder& holder, const std::string& detail) {
    std::lock_guard guard(holder_lock(holder));
    TaskProgressState& state = holder.task_progress;
    if (!state.active) return;
    state.percent = 100;
    // The phase index is not moved, so it still names the last reported phase.
    state.phase = "Complete";
    state.detail = detail;
    state.updated_monotonic = monotonic_seconds();
}

void job_end(TaskProgressHolder& holder) {
    std::lock_guard guard(holder_lock(holder));
    TaskProgressState& state = holder.task_progress;
    state.active = false;
    state.percent = 0;
    state.detail.clear();
    state.phase.clear();
}

ProgressCallback make_progress_callback(TaskProgressHolder& holder, int phase_index) {
    // Holds the holder by reference: the holder must outlive every copy of this callback.
    return [&holder, phase_index](const std::string& phase, int percent, const std::string& detail, int index) {
        job_update(holder, phase, percent, detail, index >= 0 ? index : phase_index);
    };
}

}  // namespace quorvex
