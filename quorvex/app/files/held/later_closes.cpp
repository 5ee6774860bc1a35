#include "files/held/later_closes.hpp"

#include <condition_variable>
#include <utility>
#include <sys/resource.h>
#include "files/drive/drive_kind.hpp"
#include "files/held/unique_fd.hpp"


namespace quorvex {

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

// The holder close_later gives this thread's descriptors to, while one is held here.
thread_local HeldCloses* held_here = nullptr;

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
    if (held_here && held_here->take(fd)) return;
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

bool HeldCloses::take(UniqueFd& fd) noexcept {
    try {
        const std::lock_guard hold(guard_);
        if (let_go_ || fds_.size() >= MOST_LATER_CLOSES) return false;
        fds_.push_back(std::move(fd));
        return true;
    } catch (...) {
        return false;
    }
}

void HeldCloses::let_go() noexcept {
    std::vector<UniqueFd> fds;
    {
        const std::lock_guard hold(guard_);
        let_go_ = true;
        fds.swap(fds_);
    }
    for (UniqueFd& fd : fds) close_later(std::move(fd));
}

HeldCloses::Here::Here(HeldCloses& held) noexcept : outer_(std::exchange(held_here, &held)) {}

HeldCloses::Here::~Here() { held_here = outer_; }

UniqueFd hold_blocks_of(int dir, const char* name) noexcept {
    // A FUSE drive keeps a file removed while open under a hidden name of its own until its last
    // close, and frees its blocks only then: held, it would stand in its folder a while for nothing.
    // Its folder tells so with one request to the driver, where opening the file costs three.
    if (drive_kind(dir) == DriveKind::Fuse) return UniqueFd(-1);
    UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (fd.raw() < 0 || ::fstat(fd.raw(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        info.st_blocks == 0)
        return UniqueFd(-1);
    // The file may stand on another drive than its folder (one mounted at its name).
    if (drive_kind(fd.raw()) == DriveKind::Fuse) return UniqueFd(-1);
    // A process short of descriptors keeps them for its work: the file is let go where it is.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(fd.raw()) + SPARE_DESCRIPTORS >= limit.rlim_cur)
        return UniqueFd(-1);
    return fd;
}

UniqueFd hold_pages_of(int dir, const char* name, const struct stat& looked) noexcept {
    // A small file's pages cost less to free than the descriptor costs to take.
    constexpr off_t COUNTS_FROM = off_t{1} << 20;
    if (!S_ISREG(looked.st_mode) || looked.st_nlink != 1 || looked.st_size < COUNTS_FROM) return UniqueFd(-1);
    // A path descriptor sends the driver no open, so it never keeps the file under a hidden name.
    UniqueFd fd(::openat(dir, name, O_PATH | O_CLOEXEC | O_NOFOLLOW));
    struct rlimit limit {};
    if (fd.raw() < 0 || (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                         static_cast<rlim_t>(fd.raw()) + SPARE_DESCRIPTORS >= limit.rlim_cur))
        return UniqueFd(-1);
    return fd;
}

}  // namespace quorvex
