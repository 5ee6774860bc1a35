#include "files/writes/folder_rename_trial.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/drive/drive_facts.hpp"
#include "files/drive/drive_kind.hpp"
#include "files/drive/drive_lacks.hpp"
#include "files/hooks/step_hooks.hpp"
#include "files/listing/folder_names.hpp"
#include "files/records/work_records.hpp"
#include "files/writes/no_replace_rename.hpp"

namespace quorvex {

namespace {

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
    if (moved >= 0) {
        if (const std::optional<std::vector<std::string>> names = names_listed(moved))
            whole = std::find(names->begin(), names->end(), TRIAL_FILE) != names->end();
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

}  // namespace quorvex
