#include "files/own/own_paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/faults.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/own/private_folders.hpp"
#include "files/whole/temporary_writes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/listing/folder_names.hpp"
#include "files/log/json_logging.hpp"
#include "files/named/named_places.hpp"
#include "files/names/name_rules.hpp"
#include "files/names/temp_names.hpp"
#include "files/own/data_folder_judging.hpp"
#include "files/own/private_modes.hpp"
#include "files/own/temp_and_cache_choice.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The name `name` in the open folder `parent` held open: opened with no link followed and no mount
// crossed, for reading where it may be read and for its place alone where the umask took its
// owner's read bit; -1 with errno set (ELOOP, ENOTDIR or EXDEV for what is no plain folder here).
UniqueFd open_folder_to_judge(int parent, const std::string& name) noexcept {
    UniqueFd fd = open_folder_beneath(parent, name);
    if (fd.raw() >= 0 || errno != EACCES) return fd;
    return open_beneath(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
}

}  // namespace

namespace {

// Where this process keeps its private temporary files, found and judged once: the folder it
// stands in (held for its place), its name there, and the folder itself held.
struct PrivateTemp {
    std::mutex guard;
    UniqueFd above{-1};
    fs::path above_path;
    std::string name;
    std::optional<Dir> held;
    // The folders made fresh by this process (above and name), which it removes at its end.
    std::vector<std::pair<UniqueFd, fs::path>> made;
    // The places passed over before the one it was made in, with why, in words.
    std::string passed_over;
};

PrivateTemp& private_temp() {
    static PrivateTemp* temp = new PrivateTemp;  // never destroyed: the removal at exit reads it
    return *temp;
}

void remove_made_private_temp() noexcept;

// The file in each private temporary folder made fresh that says which process made it ("<pid>
// <start>\n", the start in the system's clock ticks since boot), written whole before it takes its
// name: a later start removes a folder only when that process is gone (killed, or the machine
// stopped), and leaves one without it as it is, since nothing then proves it ours to take.
constexpr const char* PRIVATE_TEMP_OWNER = ".quorvex-owner";

// When process `pid` started (field 22 of /proc/<pid>/stat); none when it is not running or its
// entry cannot be read. `absent` is set only when the system says there is no such process.
std::optional<std::string> process_start(pid_t pid, bool* absent = nullptr) {
    if (absent) *absent = false;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.raw() < 0) {
        if (absent) *absent = errno == ENOENT || errno == ESRCH;
        return std::nullopt;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd.raw(), buffer, sizeof buffer - 1);
    if (got <= 0) return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(got));
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string_view::npos) return std::nullopt;
    // Field 3 (the state) follows the name; the start is field 22.
    std::size_t at = name_end + 2;
    for (int field = 3; field < 22 && at < text.size(); ++field) {
        at = text.find(' ', at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    const std::size_t end = text.find(' ', at);
    if (at >= text.size() || end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(at, end - at));
}

// Writes the owner file into the folder `name` of `above`, just made: a temporary first, then its
// name. A folder left without one (a stop between) is never taken by a later start.
void mark_private_temp_owner(int above, const std::string& name) noexcept {
    try {
        const std::optional<std::string> start = process_start(::getpid());
        if (!start) return;
        UniqueFd folder(::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.raw() < 0) return;
        const std::string text = std::to_string(::getpid()) + " " + *start + "\n";
        write_through_temporary(Dir(std::move(folder), name), PRIVATE_TEMP_OWNER, ByteView(std::string_view(text)),
                                WholeFile{.flush = false, .mode = 0600});
    } catch (...) {
    }
}

// Whether the folder `name` of `above` is a private temporary folder of this user whose maker is
// gone: a folder of this user on the same drive, holding a whole owner file that names a process
// no longer running (or a later process under the same number).
bool made_by_a_gone_process(int above, const struct stat& above_info, const std::string& name) {
    const UniqueFd folder(::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (folder.raw() < 0 || ::fstat(folder.raw(), &info) != 0 || info.st_uid != ::getuid() ||
        info.st_dev != above_info.st_dev)
        return false;
    const UniqueFd owner(::openat(folder.raw(), PRIVATE_TEMP_OWNER, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat owner_info {};
    if (owner.raw() < 0 || ::fstat(owner.raw(), &owner_info) != 0 || !S_ISREG(owner_info.st_mode) ||
        owner_info.st_size <= 0 || owner_info.st_size > 64)
        return false;
    char buffer[65];
    const ssize_t got = ::read(owner.raw(), buffer, sizeof buffer - 1);
    if (got != owner_info.st_size || buffer[got - 1] != '\n') return false;
    const std::string text(buffer, static_cast<std::size_t>(got - 1));
    const std::size_t space = text.find(' ');
    if (space == std::string::npos || space == 0 || space + 1 >= text.size()) return false;
    const std::string pid_text = text.substr(0, space);
    const std::string start = text.substr(space + 1);
    if (pid_text.find_first_not_of("0123456789") != std::string::npos || pid_text.size() > 9 ||
        start.find_first_not_of("0123456789") != std::string::npos)
        return false;
    bool absent = false;
    const std::optional<std::string> now = process_start(static_cast<pid_t>(std::stol(pid_text)), &absent);
    // Gone: another process under that number now, or none, as the system says; never a /proc
    // entry that could not be read.
    return now ? *now != start : absent;
}

// Removes, from the temporary folder `above` (held, at `base`), the private temporary folders of
// this user (`stem`...) whose maker is gone; `kept` is the one just made. What is not proven ours
// and unused stays as it is.
void sweep_gone_private_temps(int above, const fs::path& base, const std::string& stem, const std::string& kept) noexcept {
    try {
        // Without the system's word on processes, no folder is proven unused.
        if (!process_start(::getpid())) return;
        const UniqueFd listing(::openat(above, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat above_info {};
        if (listing.raw() < 0 || ::fstat(listing.raw(), &above_info) != 0) return;
        std::vector<std::string> gone;
        const std::optional<std::vector<std::string>> names = names_listed(listing.raw());
        if (!names) return;
        for (const std::string& name : *names)
            if (name.size() > stem.size() && name.starts_with(stem) && name != kept &&
                made_by_a_gone_process(listing.raw(), above_info, name))
                gone.push_back(name);
        if (gone.empty()) return;
        const Dir folder(UniqueFd(::fcntl(listing.raw(), F_DUPFD_CLOEXEC, 0)), base);
        for (const std::string& name : gone) (void)folder.remove_tree(name);
    } catch (...) {
    }
}

// The folder just opened as `fd` (open_folder_to_judge; -1 with errno set when it could not be)
// judged a folder of this user, tightened to 0700 through its descriptor and opened for reading;
// `refuse` names `path` when it is a link, no folder or another's. It is one of the engine's own
// folders from then on (in_private_folder).
UniqueFd judged_own_folder(UniqueFd fd, const fs::path& path, void (*refuse)(const fs::path&)) {
    if (fd.raw() < 0) {
        if (errno == ELOOP || errno == ENOTDIR || errno == EXDEV) refuse(path);
        throw_os_error(errno, path.string());
    }
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, path.string());
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) refuse(path);
    if ((info.st_mode & 0777) != 0700)
        if (const int error = change_folder_mode(fd.raw(), 0700); error != 0) throw_os_error(error, path.string());
    // Held for its place alone while its owner could not read it: opened for reading from itself.
    if ((::fcntl(fd.raw(), F_GETFL) & O_PATH) != 0) {
        fd = UniqueFd(::openat(fd.raw(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.raw() < 0) throw_os_error(errno, path.string());
    }
    OwnFolderIdentities& own = own_folder_identities();
    const std::lock_guard lock(own.guard);
    keep_identity(own.others, fd.raw(), info);
    return fd;
}

// Why a place could not hold the private temporary folder, in words for the sentence naming it.
std::string unusable_place_words(int error) {
    switch (error) {
        case ENOENT: return "it does not exist";
        case ENOTDIR: return "it is not a folder";
        case EACCES:
        case EPERM: return "this user may not make folders in it";
        case EROFS: return "its disk is read-only";
        case ENOSPC:
        case EDQUOT: return "its disk is full";
        default: return std::strerror(error);
    }
}

// Why a place held as `fd` cannot serve though the folder could be made there: another account
// could rename the folder away and put its own in its place (its way judged as the data folder's
// is), or its disk has no room (a folder needs no blocks, the files in it do). Empty when it serves.
std::string place_refusal(int fd) {
    if (std::string changeable = changeable_way(fd); !changeable.empty()) return changeable;
    struct statvfs room {};
    // Less than a megabyte: not even a progress file or a short sound would fit for long.
    constexpr unsigned long long LEAST_ROOM = 1ull << 20;
    if (::fstatvfs(fd, &room) == 0 &&
        (static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < LEAST_ROOM || room.f_favail == 0))
        return "its disk is full";
    return {};
}

// A place the folder may be made in: its words ("the folder TMPDIR names": never the variable's
// value, which is the environment's, not ours to quote), and it held for its place, or why it
// cannot serve.
struct TempPlace {
    std::string words;
    fs::path base;
    UniqueFd above{-1};
    std::string unusable;
};

// The user's runtime folder ($XDG_RUNTIME_DIR): only this user's own folder, closed to others and
// reached with no other account's link on the way, where no other account can make a name first.
TempPlace runtime_place(const char* named) {
    TempPlace place{"the folder XDG_RUNTIME_DIR names", fs::path(named)};
    try {
        Dir folder = open_named_folder(place.base);
        struct stat info {};
        if (::fstat(folder.fd(), &info) != 0) throw_os_error(errno, named);
        if (info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
            place.unusable = "it is not a folder of this user's closed to others";
            return place;
        }
        place.unusable = place_refusal(folder.fd());
        if (!place.unusable.empty()) return place;
        place.above = std::move(folder).descriptor();
    } catch (const ForeignLinkRefusal&) {
        place.unusable = "a link another account made is on the way to it";
    } catch (const std::exception& fault) {
        place.unusable = unusable_place_words(named_fault_number(fault));
    }
    return place;
}

// The system's temporary folder as the user's environment names it (a link to it is their way
// there), held for its place: the folder is made and opened from it, never by its path.
TempPlace temporary_place(std::string words, const fs::path& base) {
    TempPlace place{std::move(words), base};
    refuse_nul_in_path(base.native());
    place.above = UniqueFd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (place.above.raw() < 0) place.unusable = unusable_place_words(errno);
    else place.unusable = place_refusal(place.above.raw());
    return place;
}

// Makes a folder of a name no one holds yet in `place`; false, with why, when it cannot.
bool make_private_temp_in(TempPlace& place, PrivateTemp& temp) {
    const std::string stem = "quorvex-" + std::to_string(::getuid()) + "-";
    for (int attempt = 0; attempt <= 100; ++attempt) {
        const std::string name = stem + random_suffix();
        if (::mkdirat(place.above.raw(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            place.unusable = unusable_place_words(errno);
            return false;
        }
        mark_private_temp_owner(place.above.raw(), name);
        if (temp.made.empty()) sweep_gone_private_temps(place.above.raw(), place.base, stem, name);
        if (temp.made.empty()) std::atexit(remove_made_private_temp);
        temp.made.emplace_back(UniqueFd(::fcntl(place.above.raw(), F_DUPFD_CLOEXEC, 0)), place.base / name);
        temp.above = std::move(place.above);
        temp.above_path = place.base;
        temp.name = name;
        return true;
    }
    place.unusable = "every fresh name tried was taken";
    return false;
}

// Chooses where the folder stands. One the app made for its engine (PLEXA_PRIVATE_TEMP) is taken
// as named; otherwise a folder of a name no one holds yet is made in the first place that serves:
// the user's runtime folder, the system's temporary folder as TMPDIR names it, then /tmp. A name
// another account took first (a fixed one could be) is never used, and nothing of it is touched.
// When none serves, one sentence names each place and why.
void choose_private_temp(PrivateTemp& temp) {
    if (const char* given = std::getenv(PRIVATE_TEMP_VARIABLE); given && given[0] == '/') {
        const fs::path folder = fs::path(given).lexically_normal();
        refuse_nul_in_path(folder.native());
        UniqueFd above(::open(folder.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (above.raw() < 0) throw_os_error(errno, folder.string());
        temp.above = std::move(above);
        temp.above_path = folder.parent_path();
        temp.name = folder.filename().string();
        return;
    }
    std::vector<TempPlace> places;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        places.push_back(runtime_place(runtime));
    TempPlace system = temporary_place("/tmp", fs::path("/tmp"));
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
        // TMPDIR naming /tmp itself, however spelt (a trailing slash, a link to it), is tried once,
        // as /tmp: told by the folder's identity, not by its name's text.
        TempPlace named = temporary_place("the folder TMPDIR names", fs::path(tmp));
        struct stat there {};
        struct stat tmp_info {};
        const bool same = named.above.raw() >= 0 && system.above.raw() >= 0 && ::fstat(named.above.raw(), &there) == 0 &&
                          ::fstat(system.above.raw(), &tmp_info) == 0 && there.st_dev == tmp_info.st_dev &&
                          there.st_ino == tmp_info.st_ino;
        if (!same) places.push_back(std::move(named));
    }
    places.push_back(std::move(system));
    std::string told;
    for (std::size_t i = 0; i < places.size(); ++i) {
        TempPlace& place = places[i];
        if (place.unusable.empty() && make_private_temp_in(place, temp)) {
            if (!told.empty())
                temp.passed_over = "Plexa Studio keeps its temporary files in " + place.words + " because it could not "
                                   "keep them in " + told + ".";
            return;
        }
        told += (i == 0 ? "" : ", ") + place.words + " (" + place.unusable + ")";
    }
    // Where none served, the last is named after an "or".
    if (const std::size_t last = told.rfind(", " + places.back().words + " ("); last != std::string::npos)
        told.replace(last, 2, " or ");
    throw PermissionError("Plexa Studio could not make its private temporary folder in " + told +
                          ", so it did not start. Name a folder only you may write in with TMPDIR, then start again.");
}

}  // namespace

std::optional<std::string> private_temp_places_passed_over() {
    PrivateTemp& temp = private_temp();
    const std::lock_guard lock(temp.guard);
    if (temp.passed_over.empty()) return std::nullopt;
    return temp.passed_over;
}

namespace {

void remove_made_private_temp() noexcept {
    PrivateTemp& temp = private_temp();
    for (auto& [held, path] : temp.made) {
        try {
            const Dir above(std::move(held), path.parent_path());
            const std::string name = path.filename().string();
            const std::optional<struct stat> entry = above.entry(name);
            if (entry && S_ISDIR(entry->st_mode) && entry->st_uid == ::getuid()) (void)above.remove_tree(name);
        } catch (...) {
        }
    }
    temp.made.clear();
}

}  // namespace

namespace {

// The folder held, found and judged at the first call; made again at its name, and judged as at
// first, only when it was removed while the process ran (a sweep of the temporary folder).
const Dir& held_private_temp(PrivateTemp& temp) {
    if (temp.held) {
        struct stat info {};
        if (::fstat(temp.held->fd(), &info) == 0 && info.st_nlink > 0) return *temp.held;
        temp.held.reset();
    }
    if (temp.above.raw() < 0) choose_private_temp(temp);
    const fs::path path = fs::absolute(temp.above_path / temp.name).lexically_normal();
    if (::mkdirat(temp.above.raw(), temp.name.c_str(), 0700) != 0 && errno != EEXIST) throw_os_error(errno, path.string());
    UniqueFd fd = judged_own_folder(open_folder_to_judge(temp.above.raw(), temp.name), path, refuse_foreign_temp);
    temp.held.emplace(std::move(fd), path, true);
    return *temp.held;
}

}  // namespace

Dir private_temp_folder() {
    PrivateTemp& temp = private_temp();
    const std::lock_guard lock(temp.guard);
    return held_private_temp(temp).copy();
}

fs::path private_temp_dir() {
    PrivateTemp& temp = private_temp();
    const std::lock_guard lock(temp.guard);
    return held_private_temp(temp).shown();
}

std::optional<fs::path> chosen_private_temp_dir() {
    PrivateTemp& temp = private_temp();
    const std::lock_guard lock(temp.guard);
    if (!temp.held) return std::nullopt;
    return temp.held->shown();
}

void choose_private_temp_again() {
    PrivateTemp& temp = private_temp();
    const std::lock_guard lock(temp.guard);
    temp.held.reset();
    temp.above = UniqueFd(-1);
    temp.above_path.clear();
    temp.name.clear();
}

fs::path private_cache_path() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base;
    if (xdg && xdg[0] == '/') base = xdg;
    else if (home && home[0] == '/') base = fs::path(home) / ".cache";
    else if (const struct passwd* account = ::getpwuid(::getuid()); account && account->pw_dir)
        base = fs::path(account->pw_dir) / ".cache";
    return (base / CACHE_FOLDER_NAME).lexically_normal();
}

UniqueFd open_private_cache_dir(fs::path& path, bool make) {
    path = private_cache_path();
    refuse_nul_in_path(path.native());
    // Walked as the way to the data folder is: another account's link on the way is refused by
    // name, and nothing is made past it.
    UniqueFd above(-1);
    try {
        above = open_named_folder(path.parent_path(), NamedFolder{.make = make, .mode = 0700, .exact_mode = true}).descriptor();
    } catch (const ForeignLinkRefusal&) {
        throw;
    } catch (const std::exception& fault) {
        if (!make && named_fault_number(fault) == ENOENT) return UniqueFd(-1);
        throw;
    }
    const std::string name = path.filename().string();
    if (make && ::mkdirat(above.raw(), name.c_str(), 0700) != 0 && errno != EEXIST) throw_os_error(errno, path.string());
    UniqueFd fd = open_folder_to_judge(above.raw(), name);
    if (fd.raw() < 0 && !make && errno == ENOENT) return UniqueFd(-1);
    UniqueFd held = judged_own_folder(std::move(fd), path, refuse_foreign_cache);
    // One another account could swap, or one with no room, is no cache: its caller keeps the
    // caches elsewhere.
    if (const std::string why = place_refusal(held.raw()); !why.empty())
        throw PermissionError("The cache folder " + path.string() + " cannot be used: " + why + ".");
    return held;
}

void refuse_foreign_temp(const fs::path& folder) {
    throw PermissionError("The private temporary folder " + folder.string() +
                          " is not a folder of this user; remove it and try again.");
}

namespace {

// The folder `name` in `top`, made 0700 when missing and opened with no link followed; `refuse`
// when what stands there is not a folder of this user.
Dir private_subfolder(const Dir& top, const std::string& name, void (*refuse)(const fs::path&)) {
    if (::mkdirat(top.fd(), name.c_str(), 0700) != 0 && errno != EEXIST) throw_os_error(errno, top.shown_for(name).string());
    std::optional<Dir> folder;
    try {
        folder = top.folder(name);
    } catch (const FileError&) {
        refuse(top.shown_for(name));
    }
    struct stat info {};
    if (::fstat(folder->fd(), &info) != 0) throw_os_error(errno, folder->shown().string());
    if (info.st_uid != ::geteuid()) refuse(folder->shown());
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
    std::mutex guard;
    bool unusable = false;
    std::string problem;
};

CacheChoice& cache_choice() {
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
    if (number != 0 && is_computer_fault(number)) throw;
    CacheChoice& choice = cache_choice();
    const std::lock_guard lock(choice.guard);
    if (choice.unusable) return;
    choice.unusable = true;
    choice.problem = "Plexa Studio cannot use its cache folder " + private_cache_path().string() +
                     ", so until it stops it keeps its caches in its private temporary folder; exports, saves and " +
                     "My Samples work all the same. " + fault.what();
    Json fields = Json::object();
    fields["folder"] = private_cache_path().string();
    fields["message"] = choice.problem;
    log_event(get_logger(LOGGER_NAME), "cache_folder_unusable", fields);
}

Dir held_cache_folder(bool make) {
    fs::path path;
    UniqueFd fd = open_private_cache_dir(path, make);
    return Dir(std::move(fd), path, true);
}

}  // namespace

bool cache_write_failed(const std::exception& fault) {
    const bool full = is_out_of_space(fault);
    if ((!full && os_error_number(fault) != EROFS) || cache_unusable()) return false;
    // In words of the place, not the file: the copy is made again in the stand-in.
    use_cache_stand_in(RuntimeError(full ? "The disk it is on is full." : "The disk it is on turned read-only."));
    return true;
}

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
            if (fd.raw() < 0) return std::nullopt;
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
    choice.unusable = false;
    choice.problem.clear();
}

std::optional<std::string> cache_folder_problem() {
    CacheChoice& choice = cache_choice();
    const std::lock_guard lock(choice.guard);
    if (!choice.unusable) return std::nullopt;
    return choice.problem;
}

}  // namespace quorvex
