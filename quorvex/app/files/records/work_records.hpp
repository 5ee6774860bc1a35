// work_records: the data folder's records of work under way in folders that are not the engine's
// own (a save's hidden stage beside the user's files, a drive's folder-rename trial). Each is
// written whole before the work makes anything there and removed once the work ends: a record the
// next start finds names exactly what a stopped engine may have left, and where, so that start can
// sweep those names and nothing else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json_value.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

// "work-<16 hex>.json" in the record folder.
inline constexpr std::string_view WORK_RECORD_PREFIX = "work-";
inline constexpr std::string_view WORK_RECORD_SUFFIX = ".json";

// The folder records are written in: the engine's data folder once it is held (a copy of its
// descriptor is kept). Unset, or set to an empty Dir (a program without a data folder), no record
// is written.
void set_work_record_folder(const Dir& folder);

// One record, removed when it goes.
class WorkRecord {
public:
    WorkRecord() = default;
    // Records that work of `kind` makes the entries `names` in the folder open as `folder_fd`
    // (named by the place the system gives it), with what the work needs to know them by
    // (`detail`, null when nothing): written whole and flushed before it returns. Nothing without
    // a record folder; file faults pass on. The held folder `folder` as such a folder.
    WorkRecord(std::string_view kind, int folder_fd, const std::vector<std::string>& names, const Json& detail = nullptr);
    WorkRecord(std::string_view kind, const Dir& folder, const std::vector<std::string>& names, const Json& detail = nullptr)
        : WorkRecord(kind, folder.fd(), names, detail) {}
    // Writes the record whole again with `detail` in place of what it held (what the work made,
    // once made, to be known by): flushed before it returns. File faults pass on; a record that
    // was never written stays unwritten.
    void rewrite(const Json& detail);
    // Leaves the record for the next start: what the work made still stands (its drive went away
    // before it could be removed).
    void keep() noexcept;
    ~WorkRecord();
    WorkRecord(WorkRecord&& other) noexcept;
    WorkRecord& operator=(WorkRecord&& other) noexcept;
    WorkRecord(const WorkRecord&) = delete;
    WorkRecord& operator=(const WorkRecord&) = delete;

private:
    void drop() noexcept;
    Dir folder_;
    std::string file_;
    Json record_;
};

// A record a stopped engine left.
struct RecordedWork {
    std::string file;  // the record's own name in the record folder
    std::string kind;
    std::filesystem::path folder;  // where it was, for words
    // That folder held, opened from "/" with no link followed (the engine recorded the place it
    // resolved); invalid when it cannot be reached now (a drive pulled out).
    Dir held;
    std::vector<std::string> names;
    Json detail;  // null when the record holds none
};
// Every whole record in `data` (one that cannot be read is left as it is); never fails.
std::vector<RecordedWork> recorded_work(const Dir& data) noexcept;
// Removes the record `file` of `data`.
void drop_work_record(const Dir& data, const std::string& file) noexcept;
// The kind of record a write of a user's file (WholeFile::recorded) leaves while its temporary may
// stand beside that file.
inline constexpr const char* WRITE_TEMPORARY_WORK = "writeTemporary";
// Removes the temporaries `names` that stopped writes recorded in the held folder `folder`
// (RecordedWork::held): each only at its exact recorded name, of the shape a write's temporary has,
// and while it is this user's plain file of one name. False when the folder is not held.
bool sweep_recorded_temporaries(const Dir& folder, const std::vector<std::string>& names) noexcept;
// Removes the temporaries that writes of `names` through Dir::write_whole left in `data` when
// they were stopped (".<name>.<random>.tmp" exactly, of one of those names: this user's plain files
// of one name), and those of the work records. The number removed; never fails.
std::size_t sweep_write_temporaries(const Dir& data, const std::vector<std::string>& names) noexcept;

}  // namespace quorvex
