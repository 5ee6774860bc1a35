// work_records: the data folder's records of work under way in folders that are not the engine's
// own (a save's hidden stage beside the user's files, a drive's folder-rename trial). Each is
// written whole before the work makes anything there and removed once the work ends: a record the
// next start finds names exactly what a stopped engine may have left, and where, so that start can
// sweep those names and nothing else.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/json_value.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

// "work-<16 hex>.json" in the record folder.
inline constexpr std::string_view WORK_RECORD_PREFIX = "work-";
inline constexpr std::string_view WORK_RECORD_SUFFIX = ".json";

// How a record is written whole, over the one it replaces, flushed, made `mode` where the drive
// keeps modes: the room that writes files whole stands a floor above the records (its user's files
// are recorded here), so it hands this down with the folder (write_record_whole of
// files/whole/whole_file).
using RecordWriter = void (*)(const Dir& folder, const std::string& name, ByteView bytes, mode_t mode);

// The folder records are written in: the engine's data folder once it is held (a copy of its
// descriptor is kept), and how they are written there. Unset, or set to an empty Dir (a program
// without a data folder) or no writer, no record is written.
void set_work_record_folder(const Dir& folder, RecordWriter write);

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
    // Leaves the record for the next start, or the next request once its folder answers again
    // (waiting_work_records): what the work made still stands (its drive went away before it could
    // be removed).
    void keep() noexcept;
    // Whether the record stands written.
    bool written() const noexcept { return !file_.empty(); }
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
    RecordWriter write_ = nullptr;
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
// Removes the record `file` of `data`; it waits no more.
void drop_work_record(const Dir& data, const std::string& file) noexcept;
// The records whose work ended while what they name still stood where it could not be reached (a
// drive gone): those this process kept and those its start could not reach. A request finds them
// here, so that once the drive is back what they name goes then, not at a later start only.
std::vector<std::string> waiting_work_records();
// Says the record `file`, left by a stopped engine, waits for its folder to answer again.
void wait_for_folder(const std::string& file);
// The kind of record a write of a user's file (WholeFile::recorded) leaves while its temporary may
// stand beside that file.
inline constexpr const char* WRITE_TEMPORARY_WORK = "writeTemporary";
// What a record of the temporary `name` holds before it is made (RecordedWork::detail): the size
// and SHA-256 of the whole bytes it is to hold (`whole`; none when they are streamed in).
Json temporary_detail(const std::string& name, const std::optional<ByteView>& whole);
// The record of the temporary `name`, just made empty as `fd` and before its first byte, rewritten
// with what that very file is known by however many bytes it holds: its device, inode and birth
// time, where the drive tells them and its times show a rewrite (on FAT and exFAT, none: nothing
// proves a part-written file there). Faults pass on.
void note_made_temporary(WorkRecord& record, const std::string& name, const UniqueFd& fd,
                         const std::optional<ByteView>& whole);
// The record of the temporary `name`, once its bytes are whole and flushed through `fd`, rewritten
// with the file's mark (same_file's: its identity, and the digest where that cannot tell a
// rewrite). Faults pass on.
void mark_recorded_temporary(WorkRecord& record, const std::string& name, const UniqueFd& fd,
                             const std::optional<ByteView>& whole);
// Removes the temporaries `names` that stopped writes recorded in the held folder `folder`
// (RecordedWork::held): each only at its exact recorded name, of the shape a write's temporary has,
// while it is this user's plain file of one name, and only when `detail` proves it the file the
// write made: the file marked (same_file), or the whole bytes recorded, or empty (made, nothing
// written yet), or the very file made (note_made_temporary) holding no more bytes than recorded. Anything else at the name (the user's own file put there since) stays, and its
// name is given in `kept`. False when the folder is not held.
bool sweep_recorded_temporaries(const Dir& folder, const std::vector<std::string>& names, const Json& detail,
                                std::vector<std::string>* kept = nullptr) noexcept;
// Removes the temporaries that writes of `names` through write_whole left in `data` when
// they were stopped (".<name>.<random>.tmp" exactly, of one of those names: this user's plain files
// of one name), and those of the work records. The number removed; never fails.
std::size_t sweep_write_temporaries(const Dir& data, const std::vector<std::string>& names) noexcept;

}  // namespace quorvex
