/*
 * Builds the JSON records that report the progress of imports, exports and set list placing, and
 * writes them to a file in the held progress folder. ProgressWriter spaces the writes by `gap_`: a
 * record that comes too early is held, a newer one replaces it, and a background thread writes it
 * when due. `mutex_` guards the held record, the time of the last write and the ending flag, which
 * callers and that thread share.
 */
#include "service/context/progress_files.hpp"

#include <cmath>
#include <system_error>

#include "utils/faults.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

// An absent result is how write_progress_record and ProgressWriter::write learn that there is
// nothing to write to.
std::optional<ProgressFile> progress_path(const std::shared_ptr<const Dir>& progress_folder, const std::string& name) {
    if (!progress_folder || !progress_folder->valid()) return std::nullopt;
    return ProgressFile{progress_folder, name};
}

void write_progress_record(const std::optional<ProgressFile>& file, const Json& record) {
    if (!file) return;
    std::string text = dump_json(record);
    try {
        // Rewritten many times a second: the rename keeps each record whole, a flush would only
        // make the import wait for the disk.
        write_whole(*file->folder, file->name, ByteView(std::string_view(text)), {.flush = false});
    } catch (const FileError&) {
        // A missing folder or a full disk only costs the app one progress update.
    } catch (const FilePermissionError&) {
    }
}

ProgressWriter::~ProgressWriter() {
    {
        // Set under the lock so the flusher cannot miss it between its test and its wait; released
        // before the join, because the flusher needs the mutex to finish.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    // The thread is gone, so no lock is needed. A record still waiting for its time is written now
    // instead of being lost.
    if (held_) write_now(*held_);
}

// Called with `mutex_` held, or after the flusher has been joined, so two writes never overlap.
void ProgressWriter::write_now(const Json& record) {
    write_progress_record(path_, record);
    written_at_ = std::chrono::steady_clock::now();
    held_.reset();  // after the write: the record may be the one held
}

void ProgressWriter::write(const Json& record) {
    if (!path_) return;
    std::unique_lock lock(mutex_);
    const auto active = record.find("active");
    // A record without a boolean "active" does not count as the last one.
    const bool last = active != record.end() && active->is_boolean() && !active->get<bool>();
    const auto now = std::chrono::steady_clock::now();
    // The last record never waits, and write_now drops any older held one that could otherwise
    // overwrite it. With a gap of 100 ms and a write at 0, records at 30 and 60 are held and only
    // the second is written, at about 100.
    if (last || now - written_at_ >= gap_) {
        write_now(record);
        return;
    }
    // A record held already has its flusher waiting for its time: this one takes its place.
    const bool waiting = held_.has_value() && flusher_.joinable();
    held_ = record;
    if (waiting) return;
    if (!flusher_.joinable()) {
        try {
            // Started at the first record that has to wait, then kept for later ones. It blocks on
            // the mutex until this call lets go.
            flusher_ = std::thread([this] { flush_when_due(); });
        } catch (const std::system_error&) {
            write_now(record);  // no thread to hold it for: written at once, as without a writer
            return;
        }
    }
    lock.unlock();
    wake_.notify_all();
}

void ProgressWriter::flush_when_due() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (!held_) {
            wake_.wait(lock, [this] { return ending_ || held_.has_value(); });
            continue;
        }
        const auto due = written_at_ + gap_;
        // True means ending, or that a direct write has emptied `held_`, so the loop looks again.
        // False means the time came with a record still held.
        if (wake_.wait_until(lock, due, [this] { return ending_ || !held_; })) continue;
        write_now(*held_);
    }
}

std::int64_t elapsed_whole_seconds(MonotonicTime started) {
    auto elapsed = std::chrono::steady_clock::now() - started;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

static std::int64_t toward_zero(double value) {
    // Converting NaN or an infinity to an integer is undefined, so they become 0; 99.9 becomes 99.
    return std::isfinite(value) ? static_cast<std::int64_t>(std::trunc(value)) : 0;
}

Json import_progress_record(MonotonicTime started, const std::string& phase, double percent,
                            const std::string& detail) {
    Json record = Json::object();
    // Judged on the uncut value: 99.9 shows as 99 and is still active, while 100 ends the import
    // and makes ProgressWriter write at once.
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
        record["name"] = "slot " + zero_padded(slot_number);
    }
    return record;
}

}  // namespace quorvex
