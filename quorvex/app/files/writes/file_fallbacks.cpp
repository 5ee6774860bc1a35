#include "files/writes/file_fallbacks.hpp"

#include "utils/faults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include "files/folder/dir.hpp"
#include "files/folder/folder_drive.hpp"
#include "files/held/drive_kind.hpp"
#include "files/held/drive_lacks.hpp"
#include "files/held/step_hooks.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/records/work_records.hpp"

namespace quorvex {

namespace {

// -1 with errno set to `error`, as the system answers a refused call.
int refused(int error) noexcept {
    errno = error;
    return -1;
}

constexpr std::string_view RENAME_TRIAL = ".plexa-rename-trial-";
constexpr const char* TRIAL_FILE = "kept";

// Removes a trial folder `name` of `dir` holding nothing or only its empty trial file.
void remove_trial(int dir, const std::string& name) noexcept {
    const int folder = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);  // only when empty
        return;
    }
    struct stat file {};
    if (::fstatat(folder, TRIAL_FILE, &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) && file.st_size == 0)
        ::unlinkat(folder, TRIAL_FILE, 0);
    ::close(folder);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);  // only when empty
}

// Whether nothing stands at `name` in `dir`, as the drive answers: a drive that does not answer
// tells nothing gone.
bool name_gone(int dir, const std::string& name) noexcept {
    struct stat info {};
    return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// The trial's answer; none when it could not be made (no room for a folder or a descriptor).
std::optional<bool> try_folder_rename(int dir) {
    const std::string stem = std::string(RENAME_TRIAL) + std::to_string(::getpid()) + "-" +
                             std::to_string(static_cast<unsigned long>(::time(nullptr)));
    const std::string from = stem + "-a";
    const std::string to = stem + "-b";
    // Both names recorded before either is made: a start after this engine was stopped part way
    // removes them, and only them.
    WorkRecord record;
    try {
        record = WorkRecord(RENAME_TRIAL_WORK, dir, {from, to});
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (::mkdirat(dir, from.c_str(), 0700) != 0) return std::nullopt;
    const int folder = ::openat(dir, from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int file = folder < 0 ? -1 : ::openat(folder, TRIAL_FILE, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file >= 0) ::close(file);
    if (folder >= 0) ::close(folder);
    crash_point("QUORVEX_KILL_PACKAGE_WRITE", "rename trial");
    if (file < 0 || rename_no_replace_at(dir, from.c_str(), dir, to.c_str()) != 0) {
        remove_trial(dir, from);
        if (!name_gone(dir, from) || !name_gone(dir, to)) record.keep();
        return std::nullopt;
    }
    // Listed, not looked up: the driver that drops the entries still finds them by name until it
    // is mounted again.
    std::optional<bool> whole;
    const int moved = ::openat(dir, to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR* listing = moved < 0 ? nullptr : ::fdopendir(moved)) {
        whole = false;
        while (const dirent* entry = ::readdir(listing)) whole = *whole || std::string_view(entry->d_name) == TRIAL_FILE;
        ::closedir(listing);
    } else if (moved >= 0) {
        ::close(moved);
    }
    remove_trial(dir, to);
    // A drive gone before its trial went keeps the record: the trial goes at the next start.
    if (!name_gone(dir, from) || !name_gone(dir, to)) record.keep();
    return whole;
}

}  // namespace

bool sweep_recorded_trials(const Dir& folder, const std::vector<std::string>& names) noexcept {
    if (!folder.valid()) return false;
    // Only the exact names recorded, each only while it holds nothing but its empty trial file.
    for (const std::string& name : names)
        if (name.starts_with(RENAME_TRIAL) && name.find('/') == std::string::npos) remove_trial(folder.fd(), name);
    return true;
}

namespace {

std::string drive_text(const DriveIdentity& drive) {
    return std::to_string(drive.device) + ":" + std::to_string(drive.mount) + (drive.unique ? ":unique" : "");
}

Json placeholder_proof(int dir, const struct stat& made) {
    const std::optional<DriveIdentity> drive = drive_identity(dir);
    if (!drive) return nullptr;
    return Json::object({{"identity", identity_text(identity_of(made))}, {"drive", drive_text(*drive)}});
}

// An emptied folder's times moved as its entries went: it is known by its device and inode alone.
Json emptied_proof(int dir, const struct stat& folder) {
    const std::optional<DriveIdentity> drive = drive_identity(dir);
    if (!drive) return nullptr;
    return Json::object({{"folder", std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino)},
                         {"drive", drive_text(*drive)}});
}

}  // namespace

Json placeholder_proof(const Dir& folder, const std::string& name) {
    struct stat made {};
    if (!folder.valid() || ::fstatat(folder.fd(), name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(made.st_mode))
        return nullptr;
    return placeholder_proof(folder.fd(), made);
}

Json emptied_folder_proof(const Dir& folder, const std::string& name) {
    struct stat held {};
    if (!folder.valid() || ::fstatat(folder.fd(), name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(held.st_mode))
        return nullptr;
    return emptied_proof(folder.fd(), held);
}

bool sweep_recorded_placeholders(const Dir& folder, const std::vector<std::string>& names, const Json& proofs,
                                 std::vector<std::string>* kept) noexcept {
    if (!folder.valid()) return false;
    try {
        // Only the exact names recorded, each only while it is the very empty folder the rename
        // made there, on the same drive: another drive mounted at that place, or a folder made
        // there since, is no placeholder of ours (a link is no folder).
        for (const std::string& name : names) {
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
            struct stat there {};
            if (::fstatat(folder.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
            const auto found = proofs.is_object() ? proofs.find(name) : proofs.end();
            Json proof = found != proofs.end() && found->is_object() ? *found : Json();
            // An empty file taking a name as the folder does: only an empty file of this user's.
            const bool file = proof.is_object() && proof.value("file", false);
            if (file) proof.erase("file");
            bool proven = proof.is_object() && !proof.empty() &&
                          (file ? S_ISREG(there.st_mode) && there.st_size == 0 && there.st_nlink == 1 && owned_here(folder, there)
                                : S_ISDIR(there.st_mode));
            if (proven && proof.size() == 1 && proof.contains("drive")) {
                // Recorded before it was made, stopped before it was known: the empty entry at that
                // name on that drive.
                const std::optional<DriveIdentity> drive = drive_identity(folder.fd());
                proven = drive && proof.at("drive") == drive_text(*drive);
            } else if (proven) {
                proven = (proof.contains("folder") ? emptied_proof(folder.fd(), there)
                                                   : placeholder_proof(folder.fd(), there)) == proof;
            }
            if (!proven || ::unlinkat(folder.fd(), name.c_str(), file ? 0 : AT_REMOVEDIR) != 0)
                if (kept) kept->push_back(name);
        }
    } catch (...) {
    }
    return true;
}

bool folder_rename_keeps_contents(const Dir& dir) noexcept { return folder_rename_keeps_contents(dir.fd()); }

bool folder_rename_keeps_contents(int dir) noexcept {
    // The trial's refusals are its own: the caller's errno stays as it was.
    const int saved = errno;
    struct Restore {
        int value;
        ~Restore() { errno = value; }
    } restore{saved};
    try {
        // The kernel's own file systems keep a renamed folder whole; a FUSE driver is tried, and
        // so is a disk the test hook makes answer as a FAT stick does.
        if (const DriveKind kind = drive_kind(dir); lacking() == 0 && kind != DriveKind::Unknown && kind != DriveKind::Fuse)
            return true;
        // Kept by the drive's whole identity: another stick given the same device number is tried.
        const std::optional<DriveIdentity> tried = drive_identity(dir);
        static std::mutex guard;
        static std::map<DriveIdentity, bool> known;
        std::lock_guard lock(guard);
        if (tried)
            if (auto found = known.find(*tried); found != known.end()) return found->second;
        // A trial that could not be made is made again next time.
        const std::optional<bool> keeps = try_folder_rename(dir);
        // Kept only under a mount id no later mount is given: an older kernel gives a stick put in
        // after another the same device and mount numbers, so the trial is made each time there.
        if (keeps && tried && tried->unique) known[*tried] = *keeps;
        return keeps.value_or(true);
    } catch (...) {
        return true;
    }
}

bool lacks_feature(int error) noexcept {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

namespace {

// Takes `to` in `to_dir` by an empty entry of a folder's kind or a file's (mkdir, or a file made
// with O_EXCL), never over anything: a name put there meanwhile fails the taking. The empty entry
// is recorded before it is made, and what it is known by once made. 0 or the error number.
int take_name_at(int to_dir, const char* to, bool folder, WorkRecord& placeholder, struct stat& taken) noexcept {
    // An empty folder left at `to` would hide what it stands for (a package's name) from every
    // later look: its name is recorded before it is made. Without a record folder, or room there,
    // the rename still goes as it would.
    if (folder) {
        // Until the folder is made and known, the record holds its drive: a stop between the two
        // leaves an empty folder at the name recorded before it was made, on that drive.
        try {
            Json pending;
            if (const std::optional<DriveIdentity> drive = drive_identity(to_dir))
                pending = Json::object({{to, Json::object({{"drive", drive_text(*drive)}})}});
            placeholder = WorkRecord(RENAME_PLACEHOLDER_WORK, to_dir, {to}, pending);
        } catch (...) {
        }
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
                if (const Json proof = placeholder_proof(to_dir, made); !proof.is_null())
                    placeholder.rewrite(Json::object({{to, proof}}));
        } catch (...) {
        }
    } else {
        // An empty file left at `to` would stand for the user's file under that name: recorded as the
        // folder is, marked as a file's.
        try {
            Json pending = Json::object({{"file", true}});
            if (const std::optional<DriveIdentity> drive = drive_identity(to_dir)) pending["drive"] = drive_text(*drive);
            placeholder = WorkRecord(RENAME_PLACEHOLDER_WORK, to_dir, {to}, Json::object({{to, pending}}));
        } catch (...) {
        }
        const int fd = ::openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return errno;
        struct stat made {};
        try {
            if (::fstat(fd, &made) == 0 && S_ISREG(made.st_mode))
                if (Json proof = placeholder_proof(to_dir, made); !proof.is_null()) {
                    proof["file"] = true;
                    placeholder.rewrite(Json::object({{to, proof}}));
                }
        } catch (...) {
        }
        ::close(fd);
#ifndef QUORVEX_RELEASE_BUILD
        // The test hook for a stop once the empty file stands, known to its record.
        if (const char* named = std::getenv("QUORVEX_KILL_NAME_TAKEN"); named && *named && std::string_view(to).starts_with(named))
            ::raise(SIGKILL);
#endif
    }
    taken = {};
    if (::fstatat(to_dir, to, &taken, AT_SYMLINK_NOFOLLOW) != 0) taken.st_nlink = 0;  // told by the check after
    return 0;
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

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) noexcept {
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
    if (const int error = take_name_at(to_dir, to, folder, placeholder, taken); error != 0) return error;
    return rename_onto_taken_at(from_dir, from, to_dir, to, folder, taken);
}

bool renames_take_names_first(const Dir& dir) noexcept { return (lacking() & LACKS_NO_REPLACE) || on_fuse_drive(dir); }

TakenFolderName take_folder_name(const Dir& dir, const std::string& name) noexcept {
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
    out.error_ = take_name_at(out.dir_.raw(), name.c_str(), true, out.record_, out.taken_);
    if (out.error_ != 0) out.dir_ = UniqueFd(-1);
    return out;
}

TakenFolderName::TakenFolderName(TakenFolderName&& other) noexcept
    : dir_(std::move(other.dir_)), name_(std::move(other.name_)), taken_(other.taken_), record_(std::move(other.record_)),
      error_(other.error_) {
    other.dir_ = UniqueFd(-1);
}

TakenFolderName& TakenFolderName::operator=(TakenFolderName&& other) noexcept {
    if (this == &other) return *this;
    let_go();
    dir_ = std::move(other.dir_);
    other.dir_ = UniqueFd(-1);
    name_ = std::move(other.name_);
    taken_ = other.taken_;
    record_ = std::move(other.record_);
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
    if (dir_.valid() && still_taken(dir_.raw(), name_.c_str(), true, taken_))
        (void)::unlinkat(dir_.raw(), name_.c_str(), AT_REMOVEDIR);
    dir_ = UniqueFd(-1);
    record_ = WorkRecord();
}

int TakenFolderName::rename_onto(int from_dir, const char* from) noexcept {
    if (!dir_.valid()) return error_ != 0 ? error_ : EINVAL;
    const int error = rename_onto_taken_at(from_dir, from, dir_.raw(), name_.c_str(), true, taken_);
    // Renamed onto, or let go by the rename: its record goes.
    dir_ = UniqueFd(-1);
    record_ = WorkRecord();
    return error;
}

int name_whole_file(int dir, const char* temp, const char* name) noexcept {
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
    const int flushed = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (flushed != 0) return flushed;
    return rename_no_replace_at(dir, temp, dir, name);
}

int second_name_at(int dir, const char* from, const char* name) noexcept {
    if (lacking() & LACKS_LINKS) return EPERM;
    return ::linkat(dir, from, dir, name, 0) == 0 ? 0 : errno;
}

int change_mode(const UniqueFd& file, mode_t mode) noexcept { return change_mode(file.raw(), mode); }

int change_mode(const Dir& folder, mode_t mode) noexcept { return change_mode(folder.fd(), mode); }

int change_mode(int fd, mode_t mode) noexcept {
    if (lacking() & LACKS_MODES) return EPERM;
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

void set_held_mode(const UniqueFd& file, mode_t mode, const std::filesystem::path& shown) {
    // A stick's file system keeps no modes: its files stand as its mount says.
    if (const int error = change_mode(file, mode); error != 0 && !lacks_feature(error)) throw_os_error(error, shown.string());
}

}  // namespace quorvex
