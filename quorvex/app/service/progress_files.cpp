/*
 * Builds the JSON progress records for imports, exports and Set List placement, and writes them
 * where a caller asks. The builders only return values, so a caller makes a record and passes it
 * to write_progress_record with a path from progress_path. An absent folder gives an absent path,
 * which turns the write into a no-op.
 */
#include "service/progress_files.hpp"

#include <cmath>
#include <cstdio>

#include "utils/faults.hpp"
#include "utils/file_io.hpp"

namespace quorvex {

std::optional<fs::path> progress_path(const std::optional<fs::path>& progress_dir, const std::string& name) {
    if (!progress_dir) return std::nullopt;
    return *progress_dir / name;
}

void write_progress_record(const std::optional<fs::path>& path, const Json& record) {
    if (!path) return;
    std::string text = dump_json(record);
    try {
        // Rewritten many times a second: the rename keeps each record whole, a flush would only
        // make the import wait for the disk.
        write_file_atomic(*path, std::string_view(text), false);
    } catch (const FileError&) {
        // A missing folder or a full disk only costs the app one progress update.
    } catch (const FilePermissionError&) {
    }
}

// Cut to whole seconds, so 1.9 s counts as 1. The steady clock keeps the figure from jumping when
// the system time is changed.
std::int64_t elapsed_whole_seconds(MonotonicTime started) {
    auto elapsed = std::chrono::steady_clock::now() - started;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

// Turns 99.9 into 99 and -0.5 into 0. NaN and infinity become 0, because converting them to an
// integer is undefined.
static std::int64_t toward_zero(double value) {
    return std::isfinite(value) ? static_cast<std::int64_t>(std::trunc(value)) : 0;
}

Json import_progress_record(MonotonicTime started, const std::string& phase, double percent,
                            const std::string& detail) {
    Json record = Json::object();
    // Judged on the uncut value: 99.9 is shown as 99 and still active, while 100 ends the import.
    record["active"] = percent < 100.0;
    record["phase"] = phase;
    record["percent"] = toward_zero(percent);
    record["detail"] = detail;
    record["elapsedSeconds"] = elapsed_whole_seconds(started);
    return record;
}

Json export_progress_record(MonotonicTime started, bool active, const std::string& phase, double percent,
                            const std::string& detail, double phase_index) {
    Json record = Json::object();
    record["active"] = active;
    record["phase"] = phase;
    record["percent"] = toward_zero(percent);
    record["detail"] = detail;
    record["phaseIndex"] = toward_zero(phase_index);
    record["stageCount"] = EXPORT_STAGE_COUNT;
    record["elapsedSeconds"] = elapsed_whole_seconds(started);
    return record;
}

Json failed_export_progress_record(MonotonicTime started) {
    // Inactive at 100 percent, with phase index -1 in place of a stage number.
    return export_progress_record(started, false, "Failed", 100, "Export failed", -1);
}

Json setlist_place_progress_record(int done, int total, const std::string& slot_name, int slot_number) {
    Json record = Json::object();
    record["active"] = true;
    record["done"] = done;
    record["total"] = total;
    if (!slot_name.empty()) {
        record["name"] = slot_name;
    } else {
        // An unnamed slot 7 is shown as "slot 007".
        char text[32];
        std::snprintf(text, sizeof text, "slot %03d", slot_number);
        record["name"] = text;
    }
    return record;
}

}  // namespace quorvex
