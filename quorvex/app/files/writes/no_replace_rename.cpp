#include "files/writes/no_replace_rename.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "utils/json_value.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/folder/place_below.hpp"
#include "files/drive/drive_lacks.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/drive/lacked_features.hpp"
#include "files/writes/placeholder_proofs.hpp"
#include "utils/faults.hpp"
#include "utils/joined_thread.hpp"

namespace quorvex {

namespace {

// -1 with errno set to `error`, as the system answers a refused call.
int refused(int error) noexcept {
    errno = error;
    return -1;
}

// Records the empty folder that is to take `to` in `to_dir`, before it is made: until it is made
// and known, the record holds its drive, and a stop between the two leaves an empty folder at the
// name recorded before it was made, on that drive. Without a record folder, or room there, the
// rename still goes as it would.
void record_folder_name_at(int to_dir, const char* to, WorkRecord& placeholder) noexcept {
    try {
        Json pending;
        if (const std::optional<std::string> drive = drive_proof(to_dir)) {
            pending = Json::object({{to, Json::object({{"drive", *drive}})}});
        }
        placeholder = WorkRecord(RENAME_PLACEHOLDER_WORK, to_dir, {to}, pending);
    } catch (...) {
    }
}

// Takes `to` in `to_dir` by an empty entry of a folder's kind or a file's (mkdir, or a file made
// with O_EXCL), never over anything: a name put there meanwhile fails the taking. A folder's entry
// is recorded already (record_folder_name_at), and what it is known by is recorded once it is made
// (or handed back in `known`, for the caller to record); a file's is recorded here first, unless
// `proven` (an empty file the flushed source beside it proves ours). 0 or the error number.
int make_taken_name_at(int to_dir, const char* to, bool folder, WorkRecord& placeholder, struct stat& taken,
                       UniqueFd& held, bool proven, Json* known = nullptr) noexcept {
    if (folder) {
        if (::mkdirat(to_dir, to, 0700) != 0) return errno;
#ifndef QUORVEX_RELEASE_BUILD
        // The test hook for a stop once the folder is made, before its record knows it: the names
        // beginning so.
        if (const char* named = std::getenv("QUORVEX_KILL_NAME_TAKEN"); named && *named && std::string_view(to).starts_with(named))
            ::raise(SIGKILL);
#endif
        // What it is known by, recorded once made: a start after a stop before this removes an
        // empty folder at the name only when it is the one made here.
        struct stat made {};
        try {
            if (::fstatat(to_dir, to, &made, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(made.st_mode))
                if (const Json proof = placeholder_proof(to_dir, made); !proof.is_null()) {
                    if (known) *known = Json::object({{to, proof}});
                    else placeholder.rewrite(Json::object({{to, proof}}));
                }
        } catch (...) {
        }
    } else {
        // An empty file left at `to` would stand for the user's file under that name: recorded as the
        // folder is, marked as a file's.
        try {
            if (!proven) {
                Json pending = Json::object({{"file", true}});
                if (const std::optional<std::string> drive = drive_proof(to_dir)) pending["drive"] = *drive;
                placeholder = WorkRecord(RENAME_PLACEHOLDER_WORK, to_dir, {to}, Json::object({{to, pending}}));
            }
        } catch (...) {
        }
        const int fd = ::openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return errno;
        struct stat made {};
        try {
            if (!proven && ::fstat(fd, &made) == 0 && S_ISREG(made.st_mode))
                if (Json proof = placeholder_proof(to_dir, made); !proof.is_null()) {
                    proof["file"] = true;
                    placeholder.rewrite(Json::object({{to, proof}}));
                }
        } catch (...) {
        }
        // Held for its place alone before the writable descriptor goes, as the folder is below: an
        // open file renamed over is hidden by libfuse, not replaced.
        held = UniqueFd(::openat(to_dir, to, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        ::close(fd);
#ifndef QUORVEX_RELEASE_BUILD
        // The test hook for a stop once the empty file stands, known to its record.
        if (const char* named = std::getenv("QUORVEX_KILL_NAME_TAKEN"); named && *named && std::string_view(to).starts_with(named))
            ::raise(SIGKILL);
#endif
    }
    taken = {};
    // The entry made is held until the rename: a FUSE driver numbers an entry afresh once the
    // kernel forgets it (a loaded machine reclaims what nobody holds), and the check before the
    // rename would take our own folder or file for somebody else's.
    if (folder) held = UniqueFd(::openat(to_dir, to, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (::fstatat(to_dir, to, &taken, AT_SYMLINK_NOFOLLOW) != 0) taken.st_nlink = 0;  // told by the check after
    return 0;
}

// Takes `to` as make_taken_name_at does, a folder's name recorded first.
int take_name_at(int to_dir, const char* to, bool folder, WorkRecord& placeholder, struct stat& taken,
                 UniqueFd& held, bool proven = false) noexcept {
    // An empty folder left at `to` would hide what it stands for (a package's name) from every
    // later look: its name is recorded before it is made.
    if (folder) record_folder_name_at(to_dir, to, placeholder);
    return make_taken_name_at(to_dir, to, folder, placeholder, taken, held, proven);
}

// Whether `to` is still the empty entry taken as `taken`.
bool still_taken(int to_dir, const char* to, bool folder, const struct stat& taken) noexcept {
    struct stat now {};
    return taken.st_nlink != 0 && ::fstatat(to_dir, to, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == taken.st_dev &&
           now.st_ino == taken.st_ino &&
           (folder ? S_ISDIR(now.st_mode) && now.st_nlink <= 2 : S_ISREG(now.st_mode) && now.st_size == 0);
}

// Renames `from` over the entry taken at `to` while it is still that entry; the entry goes again
// when the rename fails. 0 or the error number (EEXIST when the name is somebody else's now).
int rename_onto_taken_at(int from_dir, const char* from, int to_dir, const char* to, bool folder,
                         const struct stat& taken) noexcept {
    pause_at_injected_step("QUORVEX_PAUSE_NO_REPLACE", std::filesystem::path(to));
    // One put over the taken entry fails this check (a folder holding anything, or a file, is
    // never replaced by a folder either); a drive that does not answer (gone) says so.
    struct stat looked {};
    if (::fstatat(to_dir, to, &looked, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) return errno;
    if (!still_taken(to_dir, to, folder, taken)) return EEXIST;  // somebody else's now: left as it is
    if (::renameat(from_dir, from, to_dir, to) == 0) return 0;
    const int error = errno;
    // The entry taken goes again while it is still the one taken.
    struct stat now {};
    if (::fstatat(to_dir, to, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != taken.st_dev || now.st_ino != taken.st_ino ||
        ::unlinkat(to_dir, to, folder ? AT_REMOVEDIR : 0) != 0)
        return error;
    if (error != EPERM && error != EEXIST && error != ENOTEMPTY && error != EISDIR) return error;
    // A driver that renames over nothing at all (fusefat): only a look, then the rename.
    if (::fstatat(to_dir, to, &now, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace

namespace {

int rename_no_replace_in(int from_dir, const char* from, int to_dir, const char* to, bool proven) noexcept {
    // A FUSE drive knows no rename flags (EINVAL): look, then rename.
    const int done = (lacking() & LACKS_NO_REPLACE) ? refused(EINVAL)
                                                     : static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to,
                                                                                  1U /* RENAME_NOREPLACE */));
    if (done == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // Without the flag the name is taken first, never over anything, by an empty entry of the
    // source's kind, which the rename alone may replace.
    struct stat source {};
    if (::fstatat(from_dir, from, &source, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    const bool folder = S_ISDIR(source.st_mode);
    WorkRecord placeholder;
    struct stat taken {};
    UniqueFd held(-1);
    if (const int error = take_name_at(to_dir, to, folder, placeholder, taken, held, proven && !folder); error != 0)
        return error;
    const int error = rename_onto_taken_at(from_dir, from, to_dir, to, folder, taken);
    // An empty entry its drive kept (gone before it could go) is left to its record: it goes at the
    // first request that finds the drive back, or the next start.
    if (error != 0 && is_drive_gone_number(error)) placeholder.keep();
    return error;
}

// name_whole_file's work: the temporary, where the drive has no links, flushed and then renamed;
// `proven` when its bytes prove the empty file that takes the name first.
int name_whole(int dir, const char* temp, const char* name, bool* flushed, bool proven) noexcept {
    const int linked = (lacking() & LACKS_LINKS) ? refused(EPERM) : ::linkat(dir, temp, dir, name, 0);
    if (linked == 0) {
        // The test hook for a stop while the file has both names.
        pause_at_injected_step("QUORVEX_PAUSE_LINKED", std::filesystem::path(name));
        ::unlinkat(dir, temp, 0);
        return 0;
    }
    // FAT and exFAT have no hard links (EPERM); a rename that never replaces names it as whole,
    // once its bytes are on the disk: a drive pulled out then holds the whole file or no name.
    if (!lacks_feature(errno)) return errno;
    const int fd = ::openat(dir, temp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno;
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0) return synced;
    if (flushed) *flushed = true;
    return rename_no_replace_in(dir, temp, dir, name, proven);
}

}  // namespace

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) noexcept {
    return rename_no_replace_in(from_dir, from, to_dir, to, false);
}

bool renames_take_names_first(const Dir& dir) noexcept { return (lacking() & LACKS_NO_REPLACE) || on_fuse_drive(dir); }

TakenFolderName record_folder_name(const Dir& dir, const std::string& name) noexcept {
    TakenFolderName out;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        out.error_ = EINVAL;
        return out;
    }
    out.dir_ = UniqueFd(dir.valid() ? ::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0) : -1);
    if (!out.dir_.valid()) {
        out.error_ = errno;
        return out;
    }
    out.name_ = name;
    record_folder_name_at(out.dir_.raw(), name.c_str(), out.record_);
    return out;
}

TakenFolderName take_folder_name(const Dir& dir, const std::string& name) noexcept {
    TakenFolderName out = record_folder_name(dir, name);
    if (out.dir_.valid()) (void)out.make();
    return out;
}

int TakenFolderName::make(Json* known) noexcept {
    error_ = make_taken_name_at(dir_.raw(), name_.c_str(), true, record_, taken_, made_, false, known);
    if (error_ != 0) {
        // Nothing made: the record goes with the name. A drive gone (a FUSE driver that died after
        // doing the mkdir) may hold the folder all the same: its record waits for the drive back.
        if (is_drive_gone_number(error_)) record_.keep();
        dir_ = UniqueFd(-1);
        record_ = WorkRecord();
    }
    standing_ = error_ == 0;
    return error_;
}

TakenFolderName::TakenFolderName(TakenFolderName&& other) noexcept
    : dir_(std::move(other.dir_)), made_(std::move(other.made_)), name_(std::move(other.name_)), taken_(other.taken_),
      record_(std::move(other.record_)), standing_(std::exchange(other.standing_, false)), error_(other.error_) {
    other.dir_ = UniqueFd(-1);
    other.made_ = UniqueFd(-1);
}

TakenFolderName& TakenFolderName::operator=(TakenFolderName&& other) noexcept {
    if (this == &other) return *this;
    let_go();
    dir_ = std::move(other.dir_);
    other.dir_ = UniqueFd(-1);
    made_ = std::move(other.made_);
    other.made_ = UniqueFd(-1);
    name_ = std::move(other.name_);
    taken_ = other.taken_;
    record_ = std::move(other.record_);
    standing_ = std::exchange(other.standing_, false);
    error_ = other.error_;
    return *this;
}

TakenFolderName::~TakenFolderName() { let_go(); }

bool TakenFolderName::is_for(const Dir& folder, const std::string& name) const noexcept {
    struct stat mine {};
    struct stat theirs {};
    return dir_.valid() && name == name_ && folder.valid() && ::fstat(dir_.raw(), &mine) == 0 &&
           ::fstat(folder.fd(), &theirs) == 0 && mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void TakenFolderName::let_go() noexcept {
    // Never renamed onto: the empty folder goes while it is still the one made, then its record.
    // The record stays while the folder may stand (a look or a removal that failed): the sweep of
    // the next start removes it only when its stored proof still holds. A name only recorded has
    // no folder made: its record goes.
    if (dir_.valid() && standing_) {
        struct stat now {};
        if (::fstatat(dir_.raw(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) record_.keep();
        } else if (still_taken(dir_.raw(), name_.c_str(), true, taken_) &&
                   ::unlinkat(dir_.raw(), name_.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            record_.keep();
        }
    }
    dir_ = UniqueFd(-1);
    made_ = UniqueFd(-1);
    standing_ = false;
    record_ = WorkRecord();
}

int TakenFolderName::rename_onto(int from_dir, const char* from) noexcept {
    if (!dir_.valid()) return error_ != 0 ? error_ : EINVAL;
    // A name recorded ahead is taken now, its record written already. What the folder made is
    // known by is recorded while the drive renames onto it: until that lands, the record holds the
    // empty folder at the name on that drive, as it did before the folder was made.
    JoinedThread knowing;
    if (!standing_) {
        Json known;
        if (const int error = make(&known); error != 0) return error;
        const auto record_known = [this](const Json& proof) noexcept {
            try {
                record_.rewrite(proof);
            } catch (...) {
            }
        };
        if (!known.is_null()) {
            // Its copy of the proof and the thread are made where a fault falls back to this thread.
            try {
                knowing.thread = std::thread([record_known, known] { record_known(known); });
            } catch (...) {
                record_known(known);
            }
        }
        // A stop held at the rename finds the folder known to its record.
        if (step_may_pause("QUORVEX_PAUSE_NO_REPLACE")) knowing.join();
    }
    const int error = rename_onto_taken_at(from_dir, from, dir_.raw(), name_.c_str(), true, taken_);
    knowing.join();
    if (error != 0 && is_drive_gone_number(error)) record_.keep();
    // Somebody else's entry at the name now is left as it is; the empty folder still the one made
    // goes, with its record.
    if (error != 0 && !is_drive_gone_number(error)) {
        let_go();
        return error;
    }
    // Renamed onto, or let go by the rename: its record goes (one its drive kept waits).
    dir_ = UniqueFd(-1);
    made_ = UniqueFd(-1);
    standing_ = false;
    record_ = WorkRecord();
    return error;
}

int name_whole_file(int dir, const char* temp, const char* name, bool* flushed) noexcept {
    return name_whole(dir, temp, name, flushed, false);
}

int name_whole_proving_file(int dir, const char* temp, const char* name, bool* flushed) noexcept {
    return name_whole(dir, temp, name, flushed, true);
}

int rename_no_replace(const Dir& from_folder, const std::filesystem::path& from, const Dir& to_folder,
                      const std::filesystem::path& to) noexcept {
    const std::optional<Place> a = place_of(from_folder.fd(), from);
    if (!a) return errno;
    const std::optional<Place> b = place_of(to_folder.fd(), to);
    if (!b) return errno;
    return rename_no_replace_at(a->folder.raw(), a->name.c_str(), b->folder.raw(), b->name.c_str());
}

}  // namespace quorvex
