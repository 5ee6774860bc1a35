/*
 * Keeps the program's own folders and files closed to other users, and picks where its caches
 * live. Entries are opened first and judged through their descriptor, then stripped of group and
 * other permissions. The cache functions try the cache folder and, once it proves unusable, turn
 * to a folder in the private temporary folder. That choice is shared by the whole process behind a
 * mutex and holds until choose_cache_again clears it.
 */
#include "files/dir_private.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

#include "utils/faults.hpp"
#include "files/file_io.hpp"
#include "files/folder_beneath.hpp"
#include "files/json_logging.hpp"

namespace quorvex {

namespace fs = std::filesystem;

void make_held_folder_private(const Dir& folder) {
    struct stat info {};
    if (::fstat(folder.fd(), &info) != 0) throw_os_error(errno, folder.shown().string());
    // Changes the mode only when group or others have some access: 0755 becomes 0700, while 0700
    // is left alone. The mask keeps the owner's bits as they are and adds none.
    if ((info.st_mode & 0077) != 0 && ::fchmod(folder.fd(), info.st_mode & 0700) != 0)
        throw_os_error(errno, folder.shown().string());
}

void make_entry_private(const Dir& folder, const fs::path& relative) {
    const std::optional<struct stat> entry = folder.entry(relative);
    // A missing entry, a link, another user's entry or one already private is passed over without
    // an error, and without being opened.
    if (!entry || (!S_ISREG(entry->st_mode) && !S_ISDIR(entry->st_mode)) || entry->st_uid != ::geteuid() ||
        (entry->st_mode & 0077) == 0)
        return;
    const UniqueFd fd = folder.open(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd.get() < 0) throw_os_error(errno, folder.shown_for(relative).string());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno, folder.shown_for(relative).string());
    // The entry may have been replaced between the look and the open, so type and owner are
    // checked again on the descriptor that fchmod will change. A file at 0644 ends at 0600.
    if ((S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && info.st_uid == ::geteuid() &&
        ::fchmod(fd.get(), info.st_mode & 0700) != 0)
        throw_os_error(errno, folder.shown_for(relative).string());
}

UniqueFd open_private_entry(const Dir& folder, const fs::path& relative, std::uint64_t max_bytes) {
    const fs::path shown = folder.shown_for(relative);
    const std::string quoted = "'" + shown.filename().string() + "'";
    UniqueFd fd = folder.open(relative, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd.get() < 0) {
        // Saved at once, because the lookup on the next line may overwrite errno.
        const int error = errno;
        const std::optional<struct stat> entry = folder.entry(relative);
        // ELOOP alone does not prove that this entry is the link, so the entry itself is looked at
        // before the message says so.
        if (error == ELOOP && entry && S_ISLNK(entry->st_mode))
            throw FileRefusal(FileRefusal::Reason::NotRegular,
                              quoted + " in Plexa Studio's data folder is a link. Plexa Studio opens only its own "
                                       "files there: remove the link and try again.");
        throw_os_error(error, shown.string());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw_os_error(errno, shown.string());
    // Only regular files are asked for a foreign reason here; other kinds go on to
    // regular_within_cap, which gets the descriptor and the cap together.
    if (S_ISREG(info.st_mode))
        if (std::string reason = foreign_entry_reason(info); !reason.empty())
            throw FileRefusal(FileRefusal::Reason::NotRegular,
                              quoted + " in Plexa Studio's data folder " + reason +
                                  ". Plexa Studio uses only its own files there: move it away and try again.");
    return regular_within_cap(std::move(fd), shown, max_bytes);
}

std::string read_private_entry_text(const Dir& folder, const fs::path& relative, std::uint64_t max_bytes) {
    const Bytes bytes = read_whole(open_private_entry(folder, relative, max_bytes), max_bytes, folder.shown_for(relative));
    return std::string(bytes.begin(), bytes.end());
}

void refuse_foreign_temp(const fs::path& folder) {
    throw PermissionError("The private temporary folder " + folder.string() +
                          " is not a folder of this user; remove it and try again.");
}

namespace {

// The folder `name` in `top`, made 0700 when missing and opened with no link followed; `refuse`
// when what stands there is not a folder of this user.
Dir private_subfolder(const Dir& top, const std::string& name, void (*refuse)(const fs::path&)) {
    // EEXIST is accepted because whatever stands there is opened and judged below. Making first
    // and judging after needs no separate look that could go stale.
    if (::mkdirat(top.fd(), name.c_str(), 0700) != 0 && errno != EEXIST) throw_os_error(errno, top.shown_for(name).string());
    std::optional<Dir> folder;
    try {
        folder = top.folder(name);
    } catch (const FileError&) {
        // The function passed as refuse must throw: if it returned, the empty folder would be
        // dereferenced below. Both functions passed in this file do.
        refuse(top.shown_for(name));
    }
    struct stat info {};
    if (::fstat(folder->fd(), &info) != 0) throw_os_error(errno, folder->shown().string());
    if (info.st_uid != ::geteuid()) refuse(folder->shown());
    // Runs after the owner check, so the mode of another user's folder is not touched.
    make_held_folder_private(*folder);
    return std::move(*folder);
}

}  // namespace

Dir private_temp_subfolder(const std::string& name) {
    return private_subfolder(private_temp_folder(), name, refuse_foreign_temp);
}

void refuse_foreign_cache(const fs::path& folder) {
    throw PermissionError("The cache folder " + folder.string() +
                          " is not a folder of this user; remove it, or name another in XDG_CACHE_HOME.");
}

namespace {

// Where the caches go while the cache folder cannot be used: a folder of the private temporary
// folder, gone when the engine stops.
constexpr const char* CACHE_STAND_IN = "cache";

// Whether the cache folder was found unusable in this run, and the sentence that told it.
struct CacheChoice {
    // Guards both fields below, so a reader does not see unusable set while problem is still
    // unwritten.
    std::mutex guard;
    bool unusable = false;
    std::string problem;
};

CacheChoice& cache_choice() {
    // Allocated once and not destroyed, so code that runs during program exit can still lock the
    // mutex.
    static CacheChoice* choice = new CacheChoice;
    return *choice;
}

bool cache_unusable() {
    CacheChoice& choice = cache_choice();
    const std::lock_guard lock(choice.guard);
    return choice.unusable;
}

// The cache folder could not be used for `fault`: from now on the caches go to the stand-in, and
// this is told once, in the engine log. A fault of the computer (out of open files or memory, a
// failing disk) is no verdict on the folder and is passed on.
void use_cache_stand_in(const std::exception& fault) {
    const int number = os_error_number(fault);
    // The bare throw passes on the exception being handled, so this function may only be called
    // from inside a catch block. A fault with number 0 counts against the folder.
    if (number != 0 && is_computer_fault(number)) throw;
    CacheChoice& choice = cache_choice();
    const std::lock_guard lock(choice.guard);
    // When two threads fail together, the second finds the flag set and leaves, so the first
    // sentence is kept and logged once.
    if (choice.unusable) return;
    choice.unusable = true;
    choice.problem = "Plexa Studio cannot use its cache folder " + private_cache_path().string() +
                     ", so until it stops it keeps its caches in its private temporary folder; exports, saves and " +
                     "My Samples work all the same. " + fault.what();
    Json fields = Json::object();
    fields["folder"] = private_cache_path().string();
    fields["message"] = choice.problem;
    // The guard is still held here, so nothing that logging runs may ask for the cache choice: the
    // mutex is not recursive.
    log_event(get_logger(LOGGER_NAME), "cache_folder_unusable", fields);
}

Dir held_cache_folder(bool make) {
    fs::path path;
    UniqueFd fd = open_private_cache_dir(path, make);
    return Dir(std::move(fd), path, true);
}

}  // namespace

Dir private_cache_folder() {
    if (!cache_unusable()) {
        try {
            return held_cache_folder(true);
        } catch (const std::exception& fault) {
            use_cache_stand_in(fault);
        }
    }
    return private_temp_subfolder(CACHE_STAND_IN);
}

std::optional<Dir> private_cache_folder_if_there() {
    if (!cache_unusable()) {
        try {
            fs::path path;
            UniqueFd fd = open_private_cache_dir(path, false);
            if (fd.get() < 0) return std::nullopt;
            return Dir(std::move(fd), path, true);
        } catch (const std::exception& fault) {
            use_cache_stand_in(fault);
        }
    }
    return private_temp_folder().folder_if_there(fs::path(CACHE_STAND_IN));
}

Dir private_cache_subfolder(const std::string& name) {
    if (!cache_unusable()) {
        try {
            const Dir top = private_cache_folder();
            if (!cache_unusable()) return private_subfolder(top, name, refuse_foreign_cache);
        } catch (const std::exception& fault) {
            use_cache_stand_in(fault);
        }
    }
    return private_subfolder(private_temp_subfolder(CACHE_STAND_IN), name, refuse_foreign_temp);
}

void choose_cache_again() {
    CacheChoice& choice = cache_choice();
    const std::lock_guard lock(choice.guard);
    // The next cache call tries the cache folder afresh, and a new failure is told and logged
    // again. Folders already handed out stay where they are.
    choice.unusable = false;
    choice.problem.clear();
}

std::optional<std::string> cache_folder_problem() {
    CacheChoice& choice = cache_choice();
    const std::lock_guard lock(choice.guard);
    if (!choice.unusable) return std::nullopt;
    return choice.problem;
}

namespace fs = std::filesystem;

void make_own_file_private(const Dir& folder, const fs::path& name) {
    const std::optional<struct stat> entry = folder.entry(name);
    if (!entry) return;
    // make_entry_private would pass over a link in silence, so links are dealt with before it is
    // called.
    if (S_ISLNK(entry->st_mode)) refuse_data_folder_link(folder.shown_for(name));
    if (S_ISREG(entry->st_mode)) make_entry_private(folder, name);
}

}  // namespace quorvex
