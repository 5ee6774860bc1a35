#include "files/file_io.hpp"
#include "files/held_reads.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <linux/magic.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <optional>
#include <vector>
#include <random>
#include <set>
#include <stdio.h>
#include <system_error>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

// Older system headers lack it; older kernels refuse it, and the pages then come by faults.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include "files/dir.hpp"
#include "files/dir_private.hpp"
#include "files/dir_named.hpp"
#include "files/dir_set_reads.hpp"
#include "utils/faults.hpp"
#include "files/folder_beneath.hpp"
#include "files/path_tools.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

std::string random_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 10; ++i) out += kAlphabet[generator() % 36];
    return out;
}

// The buffer ScratchBytes lends; at most one lease holds it at a time.
struct KeptScratch {
    std::mutex mutex;
    Bytes bytes;
    bool lent = false;
};

KeptScratch& kept_scratch() {
    static KeptScratch kept;
    return kept;
}

}  // namespace

void write_all(int fd, ByteView data, const fs::path& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, std::min(data.size() - done, WRITE_STEP_BYTES));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path.string());
        }
        done += static_cast<std::size_t>(n);
    }
}

void write_all_at(int fd, std::uint64_t offset, ByteView data, const fs::path& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, std::min(data.size() - done, WRITE_STEP_BYTES),
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path.string());
        }
        done += static_cast<std::size_t>(n);
    }
}

void set_file_size(int fd, std::uint64_t size, const fs::path& path) {
    while (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        if (errno != EINTR) throw_os_error(errno, path.string());
}

void hand_to_disk(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void write_all(const UniqueFd& fd, ByteView data, const fs::path& path) { write_all(fd.raw(), data, path); }

void write_all_at(const UniqueFd& fd, std::uint64_t offset, ByteView data, const fs::path& path) {
    write_all_at(fd.raw(), offset, data, path);
}

void set_file_size(const UniqueFd& fd, std::uint64_t size, const fs::path& path) { set_file_size(fd.raw(), size, path); }

void hand_to_disk(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length) noexcept {
    hand_to_disk(fd.raw(), offset, length);
}

std::string quoted_file_name(const fs::path& path) {
    std::string name = path.filename().string();
    return "'" + (name.empty() ? path.string() : name) + "'";
}

Bytes large_buffer(std::size_t size) {
    // No huge-page advice: where the kernel compacts memory for advised regions, a fresh 36 MB
    // buffer waited for compaction several times longer than its read took.
    Bytes buffer;
    buffer.reserve(size);
    // The read fills the whole room at once: where the system can, its pages are had in one call,
    // not one fault at a time.
    const auto page = static_cast<std::uintptr_t>(::getpagesize());
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + size) / page * page;
    if (page > 0 && last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    return buffer;
}

ScratchBytes::ScratchBytes() {
    KeptScratch& kept = kept_scratch();
    std::lock_guard lock(kept.mutex);
    if (kept.lent) return;
    kept.lent = true;
    kept_ = true;
    bytes_ = std::move(kept.bytes);
}

ScratchBytes::~ScratchBytes() {
    if (!kept_) return;
    KeptScratch& kept = kept_scratch();
    std::lock_guard lock(kept.mutex);
    kept.lent = false;
    // A buffer taken away by its reader, or one grown past what sets need, is not kept.
    if (bytes_.capacity() <= KEPT_CAPACITY) {
        bytes_.clear();
        kept.bytes = std::move(bytes_);
    }
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release_raw();
    }
    return *this;
}

namespace {

void refuse_unless_regular(const fs::path& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        throw FileRefusal(FileRefusal::Reason::Folder, quoted_file_name(path) + " is a folder, not a file.");
    if (!S_ISREG(info.st_mode))
        throw FileRefusal(FileRefusal::Reason::NotRegular,
                          quoted_file_name(path) +
                              " is not an ordinary file (it is a device, a pipe or a socket), so it was not read.");
}

// O_NONBLOCK so that a pipe without a writer cannot hold the engine; the caller clears it once the
// entry is known to be a regular file.
int open_without_waiting(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void clear_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// An entry opened without waiting is kept only as a regular file within the cap, then read as usual.
UniqueFd checked_regular(UniqueFd fd, const fs::path& path, std::uint64_t max_bytes) {
    struct stat info {};
    if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, path.string());
    refuse_unless_regular(path, info);
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) refuse_too_large(path, max_bytes);
    clear_nonblocking(fd.raw());
    return fd;
}

}  // namespace

UniqueFd regular_within_cap(UniqueFd fd, const fs::path& path, std::uint64_t max_bytes) {
    return checked_regular(std::move(fd), path, max_bytes);
}

UniqueFd open_regular_following_links(const fs::path& path, std::uint64_t max_bytes) {
    refuse_nul_in_path(path.native());  // the system would read the name only up to the NUL
    int raw = open_without_waiting(path);
    if (raw < 0) throw_os_error(errno, path.string());
    return checked_regular(UniqueFd(raw), path, max_bytes);
}

fs::path unique_temp_sibling(const fs::path& path) {
    fs::path folder = path.parent_path();
    std::string name = ".";
    name += path.filename().string() + "." + random_suffix() + ".tmp";
    return folder / name;
}

bool is_temp_sibling_name(std::string_view name) {
    constexpr std::size_t suffix = 10;  // random_suffix()
    constexpr std::string_view end = ".tmp";
    if (name.size() < 1 + 1 + 1 + suffix + end.size() || name.front() != '.' || !name.ends_with(end)) return false;
    const std::string_view random = name.substr(name.size() - end.size() - suffix, suffix);
    if (name[name.size() - end.size() - suffix - 1] != '.') return false;
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

namespace {

// The names in the folder open as `dir`, read through that descriptor itself: a removal that runs
// when the process has no descriptor to spare (a failed step's clean-up) still lists what it removes.
bool list_names_at(int dir, std::vector<std::string>& names) noexcept {
    if (::lseek(dir, 0, SEEK_SET) != 0) return false;
    alignas(struct dirent64) char buffer[8192];
    while (true) {
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
            at += entry->d_reclen;
        }
    }
}

// Empties the folder open at `dir`: files and links are unlinked where they stand, folders are
// opened with no link followed and emptied the same way before they go. The deepest a package or
// a stage goes is a few folders; a deeper tree than any the engine makes is left as it is.
bool empty_folder_at(int dir, int depth) noexcept {
    if (depth > 64) return false;
    std::vector<std::string> names;
    if (!list_names_at(dir, names)) return false;
    bool whole = true;
    for (const std::string& name : names) {
        if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) {
            whole = whole && errno == ENOENT;
            continue;
        }
        // Never a link, nor a folder of another mount put here (a user's folder bind-mounted in).
        UniqueFd below = open_folder_beneath(dir, name);
        if (below.raw() < 0) {
            whole = false;
            continue;
        }
        const bool emptied = empty_folder_at(below.raw(), depth + 1);
        below = UniqueFd(-1);
        whole = emptied && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 && whole;
    }
    return whole;
}

bool same_entry(const struct stat& a, const struct stat& b) noexcept { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the name `name` in `parent`, an emptied folder, while it is still the folder open as `dir`.
bool remove_name_of(int parent, const std::string& name, int dir) noexcept {
    struct stat opened {};
    struct stat named {};
    if (::fstat(dir, &opened) != 0 || ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(named.st_mode) || !same_entry(opened, named))
        return false;
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

bool remove_opened_folder(int parent, const std::string& name, int dir) noexcept {
    return empty_folder_at(dir, 0) && remove_name_of(parent, name, dir);
}

std::optional<std::vector<HeldEntry>> list_held_folder(int dir) {
    UniqueFd copy(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (copy.raw() < 0) return std::nullopt;
    std::vector<std::string> names;
    if (!list_names_at(copy.raw(), names)) return std::nullopt;
    std::sort(names.begin(), names.end());
    std::vector<HeldEntry> out;
    out.reserve(names.size());
    for (std::string& name : names) {
        HeldEntry entry{std::move(name), {}};
        // Gone meanwhile: not listed.
        if (::fstatat(dir, entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) == 0) out.push_back(std::move(entry));
    }
    return out;
}

void pause_at_injected_write(const fs::path& path) noexcept {
#ifndef QUORVEX_RELEASE_BUILD
    static std::atomic<bool> paused{false};
    const char* name = std::getenv("QUORVEX_PAUSE_WRITE");
    if (name && *name && path.filename() == name && !paused.exchange(true)) ::raise(SIGSTOP);
#else
    (void)path;
#endif
}

namespace {

// The step stop_at_step set, and where: written before `step_stop_set`, never changed after.
std::atomic<bool> step_stop_set{false};
const char* step_stop_variable = nullptr;
std::string step_stop_start;

}  // namespace

void file_hooks_detail::stop_at_step(const char* variable, std::string start) noexcept {
    step_stop_variable = variable;
    step_stop_start = std::move(start);
    step_stop_set.store(true, std::memory_order_release);
}

void pause_at_injected_step(const char* variable, const fs::path& folder) noexcept {
    static std::atomic<bool> paused{false};
    const char* start = nullptr;
    if (step_stop_set.load(std::memory_order_acquire) && std::string_view(step_stop_variable) == variable)
        start = step_stop_start.c_str();
#ifndef QUORVEX_RELEASE_BUILD
    if (!start) start = std::getenv(variable);
#endif
    if (!start || !*start) return;
    // "<start>#<n>": the n-th step whose name begins so (every name when nothing precedes "#").
    std::string_view wanted(start);
    long nth = 1;
    if (const std::size_t hash = wanted.rfind('#'); hash != std::string_view::npos) {
        nth = std::strtol(start + hash + 1, nullptr, 10);
        wanted = wanted.substr(0, hash);
    }
    if (!folder.filename().native().starts_with(wanted)) return;
    static std::atomic<long> seen{0};
    if (seen.fetch_add(1) + 1 == nth && !paused.exchange(true)) ::raise(SIGSTOP);
}

FileTail read_file_tail(int fd, std::uint64_t cap, const fs::path& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_os_error(errno, shown.string());
    if (!S_ISREG(info.st_mode)) throw_os_error(EINVAL, shown.string());
    FileTail tail;
    tail.whole_size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t start = tail.whole_size > cap ? tail.whole_size - cap : 0;
    tail.bytes.resize(static_cast<std::size_t>(tail.whole_size - start));
    // Fewer where it was cut short meanwhile: what stood is packed.
    tail.bytes.resize(read_held_at(fd, start, tail.bytes.data(), tail.bytes.size(), shown));
    return tail;
}

FileTail read_file_tail(const UniqueFd& fd, std::uint64_t cap, const fs::path& shown) {
    return read_file_tail(fd.raw(), cap, shown);
}

std::size_t trim_cached_copies_at(const Dir& folder, std::string_view tag, const CachedCopiesBound& bound) {
    return trim_cached_copies_at(folder.fd(), tag, bound);
}

std::size_t trim_cached_copies_at(int dir, std::string_view tag, const CachedCopiesBound& bound) {
    struct stat held {};
    if (dir < 0 || ::fstat(dir, &held) != 0 || held.st_uid != ::geteuid()) return 0;
    struct Copy {
        std::int64_t used;  // nanoseconds: copies made within one second still rank by when
        std::uint64_t size;
        std::string name;
        bool partial;  // a copy being made: another engine may be writing it, so only age counts
    };
    auto hex16 = [](std::string_view text) {
        return text.size() >= 16 && std::all_of(text.begin(), text.begin() + 16, [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    };
    std::vector<Copy> copies;
    for (const HeldEntry& entry : list_held_folder(dir).value_or(std::vector<HeldEntry>{})) {
        const std::string& name = entry.name;
        // Only the names the cache gives its copies, and only plain files of ours.
        const bool temporary = is_temp_sibling_name(name);
        const std::size_t at = name.rfind(tag);
        if (at == std::string::npos || at == 0) continue;
        const std::string_view rest = std::string_view(name).substr(at + tag.size());
        if (!hex16(rest)) continue;
        const bool partial = temporary || (rest.size() == 16 + 8 && rest.ends_with(".partial"));
        if (!partial && !(rest.size() == 16 + 4 && rest.ends_with(".PCG"))) continue;
        const struct stat& info = entry.info;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) continue;
        copies.push_back({static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                          static_cast<std::uint64_t>(info.st_size), name, partial});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.used < b.used; });
    std::uint64_t total = 0;
    std::size_t whole = 0;
    for (const Copy& copy : copies) {
        if (copy.partial) continue;
        total += copy.size;
        ++whole;
    }
    const std::int64_t oldest_kept =
        (static_cast<std::int64_t>(std::time(nullptr)) - static_cast<std::int64_t>(bound.unused_for.count())) *
        1'000'000'000;
    std::size_t removed = 0;
    for (const Copy& copy : copies) {
        const bool over = !copy.partial && (total > bound.most_bytes || whole > bound.newest);
        if (copy.used >= oldest_kept && !over) continue;
        if (::unlinkat(dir, copy.name.c_str(), 0) != 0) continue;
        if (!copy.partial) {
            total -= copy.size;
            --whole;
        }
        ++removed;
    }
    return removed;
}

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

int change_folder_mode(int fd, mode_t mode) noexcept {
    if (::fchmod(fd, mode) == 0) return 0;
    if (errno != EBADF) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), mode) == 0 ? 0 : errno;
}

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
        Dir(std::move(folder), name).write_whole(PRIVATE_TEMP_OWNER, ByteView(std::string_view(text)),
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
        DIR* entries = ::fdopendir(::fcntl(listing.raw(), F_DUPFD_CLOEXEC, 0));
        if (!entries) return;
        while (const struct dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name.size() > stem.size() && name.starts_with(stem) && name != kept &&
                made_by_a_gone_process(listing.raw(), above_info, name))
                gone.push_back(name);
        }
        ::closedir(entries);
        if (gone.empty()) return;
        const Dir folder(UniqueFd(::fcntl(listing.raw(), F_DUPFD_CLOEXEC, 0)), base);
        for (const std::string& name : gone) (void)folder.remove_tree(name);
    } catch (...) {
    }
}

// The identities of the engine's own folders: the data folder as given, and every private
// temporary folder and cache folder judged so far (one made again keeps the old one's too). Each
// is kept open for its place, so that a folder removed meanwhile cannot hand its inode number to
// a folder of someone else's.
struct OwnFolderIdentities {
    std::mutex guard;
    std::map<FolderIdentity, UniqueFd> data;
    std::map<FolderIdentity, UniqueFd> others;
};

// `fd`'s folder among `into`, held by a descriptor of its own.
void keep_identity(std::map<FolderIdentity, UniqueFd>& into, int fd, const struct stat& info) {
    const FolderIdentity identity{info.st_dev, info.st_ino};
    if (into.contains(identity)) return;
    UniqueFd held(::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (held.raw() >= 0) into.emplace(identity, std::move(held));
}

OwnFolderIdentities& own_folder_identities() {
    static OwnFolderIdentities* own = new OwnFolderIdentities;  // asked for at exit too
    return *own;
}

// The most folders a climb to "/" passes: a path of the system's longest length, two bytes a name.
constexpr int DEEPEST_CLIMB = 2048;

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

namespace {

// The deepest a package goes is a few folders; nothing the engine makes goes this deep.
constexpr int DEEPEST_WALK = 64;
// Flushes at once: the disk's cache flush each waits for is one for all that wait together, and
// a package of a thousand samples flushed one after another would wait a thousand times.
constexpr std::size_t FLUSH_WORKERS = 16;

struct FilesBelow {
    std::vector<fs::path> files;    // relative to the folder walked
    std::vector<fs::path> folders;  // the same, the folder walked not among them
};

// The regular files and folders below the open folder `dir`, none reached through a link; 0, or
// the error number of a folder that could not be read whole.
int list_below(int dir, const fs::path& relative, int depth, FilesBelow& found) {
    if (depth > DEEPEST_WALK) return ELOOP;
    const std::optional<std::vector<TypedName>> listed = list_typed(dir);
    if (!listed) return errno ? errno : EIO;
    std::vector<std::string> folders;
    int failed = 0;
    for (const TypedName& entry : *listed) {
        const std::string& name = entry.name;
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // An entry gone since it was listed holds nothing left to flush.
                if (errno != ENOENT) failed = errno;
                continue;
            }
            type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
        }
        // A link, a pipe or a device is nothing the engine flushes.
        if (type == DT_REG) found.files.push_back(relative / name);
        else if (type == DT_DIR) folders.emplace_back(name);
    }
    for (const std::string& name : folders) {
        // Never a link, nor a folder of another mount (a user's folder bind-mounted in).
        const UniqueFd below = open_folder_beneath(dir, name);
        if (below.raw() < 0) {
            // Gone meanwhile, swapped for a link, or another mount: nothing of ours to flush. Any
            // other failure (out of open files, a failing disk) leaves its files unflushed: said.
            if (errno != ENOENT && errno != ELOOP && errno != EXDEV && errno != ENOTDIR) failed = errno;
            continue;
        }
        found.folders.push_back(relative / name);
        if (const int error = list_below(below.raw(), relative / name, depth + 1, found); error != 0) failed = error;
    }
    return failed;
}

// The entry `relative` below the open folder `dir`, resolved beneath it (open_beneath): no link
// followed and no mount crossed on the way or at the entry itself, and opened without waiting on a
// pipe; -1 when it is gone or not so reached.
int open_below(int dir, const fs::path& relative) {
    return open_beneath(dir, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY).release_raw();
}

// `task(i)` for each i below `count`, on up to FLUSH_WORKERS threads; the first fault passes on
// once all have stopped.
void on_flush_workers(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    std::mutex guard;
    std::exception_ptr fault;
    auto work = [&] {
        for (std::size_t i; (i = next++) < count;) {
            try {
                task(i);
            } catch (...) {
                const std::lock_guard hold(guard);
                if (!fault) fault = std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        for (std::size_t i = 1; i < std::min(count, FLUSH_WORKERS); ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers flush as well, only slower.
    }
    work();
    for (std::thread& worker : workers) worker.join();
    if (fault) std::rethrow_exception(fault);
}

}  // namespace

void start_write_back_below(const Dir& dir) noexcept { start_write_back_below(dir.fd()); }

bool on_fuse_drive(const Dir& dir) noexcept { return drive_kind(dir.fd()) == DriveKind::Fuse; }

DriveKind drive_kind(int fd) noexcept {
    struct statfs drive {};
    if (::fstatfs(fd, &drive) != 0) return DriveKind::Unknown;
    switch (drive.f_type) {
    case FUSE_SUPER_MAGIC: return DriveKind::Fuse;
    case MSDOS_SUPER_MAGIC: return DriveKind::KernelFat;
    case PROC_SUPER_MAGIC: return DriveKind::Proc;
    default: return DriveKind::Other;
    }
}

void start_write_back_below(int dir) noexcept {
    try {
        FilesBelow found;
        (void)list_below(dir, fs::path(), 0, found);
        for (const fs::path& file : found.files) {
            const UniqueFd fd(open_below(dir, file));
            if (fd.raw() >= 0) (void)::sync_file_range(fd.raw(), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    } catch (...) {
        // Only a head start: the flush that decides comes later.
    }
}

void flush_below(int dir, const fs::path& shown) {
    FilesBelow found;
    if (const int error = list_below(dir, fs::path(), 0, found); error != 0) throw_os_error(error, shown.string());
    // The files, the folders that name them and the folder itself all at once: each must be on
    // the disk before the caller goes on, none before another, and a journal commits them together.
    std::vector<fs::path>& entries = found.files;
    entries.insert(entries.end(), found.folders.begin(), found.folders.end());
    entries.emplace_back(".");
    on_flush_workers(entries.size(), [&](std::size_t i) {
        const fs::path& relative = entries[i];
        const UniqueFd fd(open_below(dir, relative));
        const std::string named = (relative == "." ? shown : shown / relative).string();
        if (!fd.valid()) {
            // Gone or swapped since it was listed: not an entry of this folder's any more. Any
            // other failure leaves a file unflushed, which the caller must not take for flushed.
            if (errno == ENOENT || errno == ELOOP || errno == EXDEV || errno == ENOTDIR) return;
            throw_os_error(errno, named);
        }
        struct stat info {};
        if (::fstat(fd.raw(), &info) != 0) throw_os_error(errno, named);
        if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return;
        if (::fsync(fd.raw()) != 0) throw_os_error(errno, named);
    });
}

void flush_together(const std::vector<int>& fds) noexcept {
    try {
        on_flush_workers(fds.size(), [&](std::size_t i) { (void)::fsync(fds[i]); });
    } catch (...) {
        // Faults are the caller's to ignore; a worker that could not start flushed nothing.
    }
}

namespace {

// What close_later's thread has yet to close. Never destroyed: a close handed over while the
// process ends still finds it.
struct LaterCloses {
    std::mutex guard;
    std::condition_variable wake;
    std::vector<int> fds;
    bool started = false;
};

// More than an export's records and files wait only where the disk has stopped: the rest are
// closed where they are handed over rather than holding descriptors the process may need.
constexpr std::size_t MOST_LATER_CLOSES = 256;
// Descriptors that stay free for the process's own work before close_later takes any.
constexpr rlim_t SPARE_DESCRIPTORS = 64;

LaterCloses* made_closes = nullptr;

// A fork copies the waiting descriptors but not the thread that closes them, and a lock that
// thread held would stay held in the child for good: the fork waits for the lock, and the child
// starts afresh, closing its copies of what was waiting.
void hold_closes_for_fork() { made_closes->guard.lock(); }
void let_closes_go_after_fork() { made_closes->guard.unlock(); }
void closes_afresh_in_child() {
    LaterCloses& closes = *made_closes;
    closes.guard.unlock();  // locked by this thread before the fork
    new (&closes.wake) std::condition_variable;  // its waiter, the closing thread, is not copied
    for (const int fd : closes.fds) ::close(fd);
    closes.fds.clear();
    closes.started = false;
}

LaterCloses& later_closes() {
    static LaterCloses* const closes = [] {
        made_closes = new LaterCloses;
        (void)::pthread_atfork(hold_closes_for_fork, let_closes_go_after_fork, closes_afresh_in_child);
        return made_closes;
    }();
    return *closes;
}

[[noreturn]] void close_handed_over(LaterCloses& closes) {
    std::vector<int> batch;
    while (true) {
        {
            std::unique_lock hold(closes.guard);
            closes.wake.wait(hold, [&] { return !closes.fds.empty(); });
            batch.swap(closes.fds);
        }
        for (const int fd : batch) ::close(fd);
        batch.clear();
    }
}

}  // namespace

void close_later(UniqueFd fd) noexcept {
    if (fd.raw() < 0) return;
    LaterCloses& closes = later_closes();
    try {
        const std::lock_guard hold(closes.guard);
        if (closes.fds.size() >= MOST_LATER_CLOSES) return;
        if (!closes.started) {
            std::thread([&closes] { close_handed_over(closes); }).detach();
            closes.started = true;
        }
        closes.fds.push_back(fd.raw());
        (void)fd.release_raw();
    } catch (...) {
        return;  // no thread to spare: closed here
    }
    closes.wake.notify_one();
}

UniqueFd hold_blocks_of(int dir, const char* name) noexcept {
    UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (fd.raw() < 0 || ::fstat(fd.raw(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        info.st_blocks == 0)
        return UniqueFd(-1);
    // A FUSE drive keeps a file removed while open under a hidden name of its own until its last
    // close, and frees its blocks only then: held, it would stand in its folder a while for nothing.
    if (drive_kind(fd.raw()) == DriveKind::Fuse) return UniqueFd(-1);
    // A process short of descriptors keeps them for its work: the file is let go where it is.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(fd.raw()) + SPARE_DESCRIPTORS >= limit.rlim_cur)
        return UniqueFd(-1);
    return fd;
}

const std::string& this_boot_id() {
    static const std::string id = [] {
        std::string text;
        const int raw = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (raw < 0) return text;
        const UniqueFd fd(raw);
        char buffer[64];
        const ssize_t n = ::read(fd.raw(), buffer, sizeof buffer);
        if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // A uuid: anything else is not taken as one.
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
        });
        return plain && text.size() == 36 ? text : std::string();
    }();
    return id;
}

void set_private_folder(const Dir& folder) {
    {
        OwnFolderIdentities& own = own_folder_identities();
        const std::lock_guard lock(own.guard);
        own.data.clear();
    }
    add_private_folder(folder);
}

void add_private_folder(const Dir& folder) {
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.fd(), &info) != 0) return;
    OwnFolderIdentities& own = own_folder_identities();
    const std::lock_guard lock(own.guard);
    keep_identity(own.data, folder.fd(), info);
}

namespace {

// Whether the open folder `folder` is one of `among` or lies below one: its way up walked through
// ".." from its descriptor, each folder's device and inode compared.
bool climb_meets(int folder, const std::set<FolderIdentity>& among) noexcept {
    if (among.empty()) return false;
    return climbs_to(folder, [&](const struct stat& info) { return among.contains(folder_identity(info)); });
}

}  // namespace

bool in_private_folder(int folder) noexcept {
    std::set<FolderIdentity> own_folders;
    try {
        OwnFolderIdentities& own = own_folder_identities();
        const std::lock_guard lock(own.guard);
        for (const auto* kept : {&own.data, &own.others})
            for (const auto& one : *kept) own_folders.insert(one.first);
    } catch (...) {
        return false;  // out of memory: the user's umask rules
    }
    return climb_meets(folder, own_folders);
}

bool in_private_folder(const Dir& folder) noexcept { return in_private_folder(folder.fd()); }

bool folder_lies_in(int folder, const std::vector<int>& among) noexcept {
    std::set<FolderIdentity> identities;
    try {
        for (const int one : among) {
            struct stat info {};
            if (one >= 0 && ::fstat(one, &info) == 0 && S_ISDIR(info.st_mode)) identities.insert(folder_identity(info));
        }
    } catch (...) {
        return false;
    }
    return climb_meets(folder, identities);
}

int walk_up(int folder, const std::function<bool(const struct stat&)>& reached) noexcept {
    if (folder < 0) {
        errno = EBADF;
        return -1;
    }
    UniqueFd at(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int depth = 0; at.raw() >= 0 && depth < DEEPEST_CLIMB; ++depth) {
        struct stat info {};
        if (::fstat(at.raw(), &info) != 0) return -1;
        if (reached(info)) return 1;
        // ".." is what leaves a folder, so it is looked up here and nowhere beneath; each folder
        // is opened for its status alone.
        UniqueFd up(::openat(at.raw(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (up.raw() < 0 || ::fstat(up.raw(), &above) != 0) return -1;
        if (above.st_dev == info.st_dev && above.st_ino == info.st_ino) return 0;  // "/"
        at = std::move(up);
    }
    // Deeper than any path the system takes: a loop of bind mounts ends here.
    return at.raw() < 0 ? -1 : 0;
}

bool climbs_to(int folder, const std::function<bool(const struct stat&)>& reached) noexcept {
    return walk_up(folder, reached) == 1;
}

void refuse_data_folder_link(const fs::path& path) {
    throw FileRefusal(FileRefusal::Reason::NotRegular,
                      quoted_file_name(path) +
                          " in Plexa Studio's data folder is a link. Plexa Studio opens only its own files there: "
                          "remove the link and try again.");
}

std::string foreign_entry_reason(const struct stat& info) {
    if (info.st_uid != ::geteuid()) return "belongs to another account";
    if (!S_ISDIR(info.st_mode) && info.st_nlink > 1) return "has a second name (a hard link)";
    return {};
}

}  // namespace quorvex
