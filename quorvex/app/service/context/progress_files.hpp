// progress_files: the out-of-band progress records of long requests.
//
// While an import, a Set List placement or an export holds the request loop, the app polls a
// small JSON record in the progress folder. Each write replaces the whole file through a
// temporary name and a rename, so the app never reads half a record. A file-system failure
// while writing is dropped: progress is a courtesy and never fails the operation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "files/folder/dir.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The three progress files that long operations write in the progress folder.
inline constexpr const char* EXPORT_PROGRESS_FILE = "quorvex_export.json";
inline constexpr const char* DONOR_IMPORT_PROGRESS_FILE = "quorvex_donor_import.json";
inline constexpr const char* SETLIST_PLACE_PROGRESS_FILE = "quorvex_place_setlist.json";

// One progress file: its name in the progress folder, which is held (opened once, at the start),
// so every record is written through the folder's descriptor.
struct ProgressFile {
    std::shared_ptr<const Dir> folder;
    fs::path name;  // below the folder
    // The path a sentence or the app names it by: words only.
    fs::path shown() const { return folder->shown_for(name); }
};

// The file `name` in the held progress folder, or absent when there is no progress folder.
std::optional<ProgressFile> progress_path(const std::shared_ptr<const Dir>& progress_folder, const std::string& name);

// Writes one record as the whole file; drops operating-system faults, passes others on.
void write_progress_record(const std::optional<ProgressFile>& file, const Json& record);

using MonotonicTime = std::chrono::steady_clock::time_point;

// The progress file of one long request, written at most once every GAP, counted from the
// writer's start. The app looks a few times a second and every write creates a file, so a quick
// request that reports many steps would otherwise spend its time on records nobody sees. A record
// that comes too soon is held and written by a helper thread once the gap has passed, unless a
// newer one replaced it; a record that is no longer active (the last one) is written at once, and
// so is whatever is held when the writer ends. Records reach the file in the order they were given.
class ProgressWriter {
public:
    static constexpr std::chrono::milliseconds GAP{100};

    explicit ProgressWriter(std::optional<ProgressFile> path, std::chrono::milliseconds gap = GAP)
        : path_(std::move(path)), gap_(gap), written_at_(std::chrono::steady_clock::now()) {}
    ~ProgressWriter();
    ProgressWriter(const ProgressWriter&) = delete;
    ProgressWriter& operator=(const ProgressWriter&) = delete;

    void write(const Json& record);

private:
    void write_now(const Json& record);  // with the lock held
    void flush_when_due();

    std::optional<ProgressFile> path_;
    std::chrono::milliseconds gap_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Json> held_;
    std::chrono::steady_clock::time_point written_at_;  // of the last record, or the writer's start
    bool ending_ = false;
    std::thread flusher_;
};

// Whole seconds since `started`, rounded toward zero.
std::int64_t elapsed_whole_seconds(MonotonicTime started);

// The donor import record: active, phase, percent, detail, elapsedSeconds.
Json import_progress_record(MonotonicTime started, const std::string& phase, double percent,
                            const std::string& detail = "");

// The export record: active, phase, percent, detail, phaseIndex, stageCount (5), elapsedSeconds.
Json export_progress_record(MonotonicTime started, bool active, const std::string& phase, double percent,
                            const std::string& detail, double phase_index);

// The last record of an export that failed: not active, phase "Failed", percent 100, detail
// "Export failed", phaseIndex -1.
Json failed_export_progress_record(MonotonicTime started);

// The Set List placing record: active (true), done, total, name. An empty slot name is shown
// as "slot 007".
Json setlist_place_progress_record(int done, int total, const std::string& slot_name, int slot_number);

inline constexpr int EXPORT_STAGE_COUNT = 5;

}  // namespace quorvex
