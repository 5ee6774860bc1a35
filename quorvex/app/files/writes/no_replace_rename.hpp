// no_replace_rename: a rename never over anything, a link included, on every drive: the system's
// no-replace rename, else the name taken first by an empty entry (recorded before it is made, so a
// stop leaves nothing a start cannot prove ours) and renamed over; and a whole file given its name
// so, where the drive has no hard links.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "utils/json_value.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/records/work_records.hpp"

namespace quorvex {

// A folder's name taken ahead of the rename onto it, where a rename is never over anything only
// by taking the name first (renames_take_names_first): an empty folder made at the name, recorded
// as rename_no_replace_at records it, which only that rename replaces. Taken while something else
// holds the drive up (a flush), the rename after has only its check and itself to do. Only recorded
// ahead (record_folder_name), while the name is not free yet or the drive is busy, the record is
// written beside other work and the folder made at the rename. Let go without the rename, the
// empty folder goes while it is still the one made, and its record with it.
class TakenFolderName {
public:
    TakenFolderName() = default;
    TakenFolderName(TakenFolderName&& other) noexcept;
    TakenFolderName& operator=(TakenFolderName&& other) noexcept;
    TakenFolderName(const TakenFolderName&) = delete;
    TakenFolderName& operator=(const TakenFolderName&) = delete;
    ~TakenFolderName();
    bool taken() const noexcept { return dir_.valid() && standing_; }
    int error() const noexcept { return error_; }  // why nothing was taken
    // Whether it is the name `name` taken in the folder `folder` holds (by the folder's identity).
    bool is_for(const Dir& folder, const std::string& name) const noexcept;
    // Renames the folder `from` of the folder `from_dir` onto the name, while it is still the entry
    // taken (a name only recorded is taken first): 0 or the error number (EEXIST when it is
    // somebody else's now). The name is let go.
    int rename_onto(int from_dir, const char* from) noexcept;

private:
    friend TakenFolderName take_folder_name(const Dir& dir, const std::string& name) noexcept;
    friend TakenFolderName record_folder_name(const Dir& dir, const std::string& name) noexcept;
    int make(Json* known = nullptr) noexcept;
    void let_go() noexcept;
    UniqueFd dir_{-1};
    UniqueFd made_{-1};  // the empty folder made, held so that it keeps what it is known by
    std::string name_;
    struct stat taken_ {};
    WorkRecord record_;
    bool standing_ = false;  // the empty folder is made
    int error_ = 0;
};

// Whether a rename that is never over anything takes its name first on the drive of `dir` (a FUSE
// drive, which knows no rename flags, or the test hook's FAT-like disk).
bool renames_take_names_first(const Dir& dir) noexcept;
// Takes `name` (one name) in `dir` for a folder renamed onto it later; error() says why not.
TakenFolderName take_folder_name(const Dir& dir, const std::string& name) noexcept;
// Records `name` (one name) in `dir` as take_folder_name does, writing its record only: its
// folder is made by the rename onto it, or never (let go, the record goes).
TakenFolderName record_folder_name(const Dir& dir, const std::string& name) noexcept;

// Renames `from` (in the folder `from_dir`) to `to` (in `to_dir`), never over anything, a link
// included: the system's no-replace rename, else `to` taken first by an empty entry of the
// source's kind (mkdir, or a file made with O_EXCL), seen to be still that entry, and renamed
// over. Names compare as the file system compares them, so on a drive without case a name
// differing only in case is taken. 0 or the error number (EEXIST when `to` is taken, or was put
// there by somebody else meanwhile). A driver that renames over no entry at all (fusefat) gets a
// look and then a rename. The test hook QUORVEX_PAUSE_NO_REPLACE holds it once `to` is taken.
// The empty folder that takes a folder's name is recorded first (work_records), what it is known by
// (its identity and its drive's) added once it is made, and the record dropped once the rename is
// done: a process stopped between the two leaves a record naming it.
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) noexcept;
// Gives the whole file `temp` of the folder `dir` its name `name`, never over anything: a hard
// link and then the temporary's removal where the file system has links, else a flush of the
// temporary and rename_no_replace_at. Either way a reader finds no name or the whole file
// under it. 0 or the error number (EEXIST when `name` is taken); `flushed`, when given, is set
// when the temporary was flushed on the way.
int name_whole_file(int dir, const char* temp, const char* name, bool* flushed = nullptr) noexcept;
// The same for a temporary whose bytes, flushed before the name is taken, prove the empty file that
// takes it first ours (a marker, whose sweep adopts it over that file): that file needs no work record.
int name_whole_proving_file(int dir, const char* temp, const char* name, bool* flushed = nullptr) noexcept;

// Renames `from` in `from_folder` to `to` in `to_folder`, never over anything (a link included), on
// drives without the system's no-replace rename too. 0 or the error number (EEXIST when `to` is
// taken).
int rename_no_replace(const Dir& from_folder, const std::filesystem::path& from, const Dir& to_folder,
                      const std::filesystem::path& to) noexcept;

}  // namespace quorvex
