// file_fallbacks: the ways a writer takes where the file system lacks hard links, modes
// or the no-replace rename (a FAT32 or exFAT USB stick, a FUSE drive). Each
// call tries the system's own way first and, where the file system refuses it (told by its answer,
// never by its name), takes the way that works there with the same guarantee. Every writer that
// names a file whole or sets a mode goes through here. Beside them:
// whether a folder is on a drive the user pulls out (a USB stick).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "utils/json_value.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/records/work_records.hpp"

namespace quorvex {

class Dir;
class UniqueFd;

// Whether `error`, the answer to a hard link, an unnamed temporary, a mode change or a rename
// flag, is one a file system without it gives: EPERM (FAT's answer to a link or a mode),
// EOPNOTSUPP, ENOSYS or EINVAL. The way taken instead keeps the same guarantee, so taking it after
// a refusal for another cause is safe too.
bool lacks_feature(int error) noexcept;

// The kind of work record a folder's rename without the no-replace flag leaves (rename_no_replace_at's).
inline constexpr const char* RENAME_PLACEHOLDER_WORK = "renamePlaceholder";
// The kind of work record a removal of a folder of ours leaves once nothing but the file that
// proves the folder ours is left in it: a stop before the emptied folder goes leaves it without
// that proof, and the record (emptied_folder_proof, swept as a placeholder's) lets a start
// remove it, empty.
inline constexpr const char* EMPTIED_FOLDER_WORK = "emptiedFolder";
// What proves the folder `name` of `folder`, being emptied, the one found empty later: its device
// and inode and its drive's identity (its times move as its entries go); null as placeholder_proof.
Json emptied_folder_proof(const Dir& folder, const std::string& name);
// What proves the empty folder `name` of `folder` the one a rename made, as its record keeps it:
// its own identity (device, inode, times) and its drive's (the mount it was reached through);
// null when it is no folder or its drive cannot be told, and then nothing proves it.
Json placeholder_proof(const Dir& folder, const std::string& name);
// Removes the entries `names` that a stopped rename (or a stopped removal) recorded in the held
// folder `folder` (RecordedWork::held), each only while it is the empty folder the rename made (or
// the removal emptied), as `proofs` (the record's detail) knows it: what the rename had put there
// since holds the renamed folder's entries, and an empty folder the record cannot prove the one made
// (another drive mounted at that place, a folder made there since) stays, its name added to `kept`.
// A record stopped between the folder's making and its knowing holds only the drive: the empty
// folder at that name on that drive is the one recorded before it was made. An empty file a rename
// took a name with is recorded and removed alike (its proof marked a file's), only while it is this
// user's empty file of one name. False when the folder is not held.
bool sweep_recorded_placeholders(const Dir& folder, const std::vector<std::string>& names, const Json& proofs,
                                 std::vector<std::string>* kept = nullptr) noexcept;

// The mode of the held file or folder: 0 or the error number. A file system without modes refuses
// (lacks_feature): its files stand as the drive's mount says.
int change_mode(const UniqueFd& file, mode_t mode) noexcept;
int change_mode(const Dir& folder, mode_t mode) noexcept;

// Whether a folder renamed in the open folder `dir` keeps what it holds. One FUSE driver for FAT
// (fusefat) drops a renamed folder's entries, and every swap of a whole folder into place relies
// on it: found by trying, once per FUSE drive for the process's life (the kernel's own file
// systems keep a renamed folder whole, and are not tried). A hidden folder holding one empty
// file is renamed, looked into and removed; its two names are recorded first (work_records), so
// what a trial cut short left is removed at the next start, by those exact names. A trial that
// cannot be made counts as keeping: the real rename then tells its fault.
bool folder_rename_keeps_contents(const Dir& dir) noexcept;
// The kind of work record a folder-rename trial leaves.
inline constexpr const char* RENAME_TRIAL_WORK = "renameTrial";
// Removes the trial folders `names` that a stopped trial recorded in the held folder `folder`
// (RecordedWork::held), each only while it holds nothing but its empty trial file. False when the
// folder is not held.
bool sweep_recorded_trials(const Dir& folder, const std::vector<std::string>& names) noexcept;

// A folder's name taken ahead of the rename onto it, where a rename is never over anything only
// by taking the name first (renames_take_names_first): an empty folder made at the name, recorded
// as rename_no_replace_at records it, which only that rename replaces. Taken while something else
// holds the drive up (a flush), the rename after has only its check and itself to do. Let go
// without the rename, the empty folder goes while it is still the one made, and its record with it.
class TakenFolderName {
public:
    TakenFolderName() = default;
    TakenFolderName(TakenFolderName&& other) noexcept;
    TakenFolderName& operator=(TakenFolderName&& other) noexcept;
    TakenFolderName(const TakenFolderName&) = delete;
    TakenFolderName& operator=(const TakenFolderName&) = delete;
    ~TakenFolderName();
    bool taken() const noexcept { return dir_.valid(); }
    int error() const noexcept { return error_; }  // why nothing was taken
    // Whether it is the name `name` taken in the folder `folder` holds (by the folder's identity).
    bool is_for(const Dir& folder, const std::string& name) const noexcept;
    // Renames the folder `from` of the folder `from_dir` onto the name, while it is still the entry
    // taken: 0 or the error number (EEXIST when it is somebody else's now). The name is let go.
    int rename_onto(int from_dir, const char* from) noexcept;

private:
    friend TakenFolderName take_folder_name(const Dir& dir, const std::string& name) noexcept;
    void let_go() noexcept;
    UniqueFd dir_{-1};
    std::string name_;
    struct stat taken_ {};
    WorkRecord record_;
    int error_ = 0;
};

// Whether a rename that is never over anything takes its name first on the drive of `dir` (a FUSE
// drive, which knows no rename flags, or the test hook's FAT-like disk).
bool renames_take_names_first(const Dir& dir) noexcept;
// Takes `name` (one name) in `dir` for a folder renamed onto it later; error() says why not.
TakenFolderName take_folder_name(const Dir& dir, const std::string& name) noexcept;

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
// under it. 0 or the error number (EEXIST when `name` is taken).
int name_whole_file(int dir, const char* temp, const char* name) noexcept;

// Gives the file `from` of the folder `dir` the second name `name` there (a hard link), never over
// anything: 0 or the error number; a drive without links refuses (lacks_feature), and then a whole
// copy under the name is the way.
int second_name_at(int dir, const char* from, const char* name) noexcept;

// The forms of the acts above on a held file or folder for the open descriptor `fd` or folder `dir`.
int change_mode(int fd, mode_t mode) noexcept;
bool folder_rename_keeps_contents(int dir) noexcept;

// Gives the held file the mode `mode`: a fault naming `shown` when the system refuses (a drive
// without modes among them: change_mode of file_fallbacks.hpp lets such a drive be).
void set_held_mode(const UniqueFd& file, mode_t mode, const std::filesystem::path& shown);

}  // namespace quorvex
