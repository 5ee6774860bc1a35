/*
 * Acts on files and folders through descriptors already held: status, locks, flushes, times,
 * copies and modes. Small helpers taking a bare descriptor do the system calls, and the UniqueFd
 * and Dir forms pass through them; the forms given a `shown` path throw and use it only to name
 * the fault, while the noexcept ones report by their result. The copy also looks at a per-thread
 * pointer to the innermost CopiedBytesDigest, which decides whether the bytes may be moved by the
 * kernel or must pass through this process to be hashed.
 */
#include "files/folder/held_acts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/fs.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/flush_below.hpp"
#include "files/held/file_writes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/byte_text.hpp"

namespace quorvex {

namespace {

// Nothing held (a descriptor an open could not give) leaves errno as that open set it.
std::optional<struct stat> status_of_descriptor(int fd) noexcept {
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return info;
}

bool lock_descriptor_now(int fd) noexcept {
    if (fd < 0) return false;
    // Only an interrupted call is tried again; a lock held elsewhere fails at once with
    // EWOULDBLOCK and gives false.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR) return false;
    return true;
}

int flush_descriptor(int fd) noexcept {
    if (fd < 0) return EBADF;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The most one kernel copy is asked to move: a step between faults of a large file.
constexpr std::size_t COPY_STEP_BYTES = std::size_t{8} << 20;

}  // namespace

std::optional<struct stat> held_status(const UniqueFd& file) noexcept { return status_of_descriptor(file.raw()); }

std::optional<struct stat> held_status(const Dir& folder) noexcept { return status_of_descriptor(folder.fd()); }

struct stat held_status(const UniqueFd& file, const std::filesystem::path& shown) {
    const std::optional<struct stat> info = status_of_descriptor(file.raw());
    // With nothing held no system call was made here, so errno may be left from something else;
    // EBADF is reported instead.
    if (!info) throw_os_error(file.raw() < 0 ? EBADF : errno, shown.string());
    return *info;
}

// None stands for two cases: the status could not be read, or the entry is no regular file. Only
// the first sets errno.
std::optional<struct stat> held_regular_status(const UniqueFd& file) noexcept {
    std::optional<struct stat> info = status_of_descriptor(file.raw());
    if (info && !S_ISREG(info->st_mode)) return std::nullopt;
    return info;
}

std::optional<FileIdentity> held_identity(const UniqueFd& file) noexcept {
    const std::optional<struct stat> info = status_of_descriptor(file.raw());
    if (!info) return std::nullopt;
    return identity_of(*info);
}

bool same_held_folder(const Dir& one, const Dir& other) noexcept {
    const std::optional<struct stat> a = held_status(one);
    const std::optional<struct stat> b = held_status(other);
    // Two folders whose status cannot be read are not taken for the same one.
    return a && b && a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// The copy shares its open file description with the original, so the file offset and any flock
// are common to both: reading through one moves the other, and the lock lasts until both are
// closed or one unlocks it.
UniqueFd duplicate(const UniqueFd& file) noexcept {
    return UniqueFd(file.raw() < 0 ? -1 : ::fcntl(file.raw(), F_DUPFD_CLOEXEC, 0));
}

Dir duplicate(const Dir& folder) noexcept {
    UniqueFd fd(folder.valid() ? ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0) : -1);
    return Dir(std::move(fd), folder.shown(), folder.kept_private());
}

bool lock_without_waiting(const UniqueFd& file) noexcept { return lock_descriptor_now(file.raw()); }

bool lock_without_waiting(const Dir& folder) noexcept { return lock_descriptor_now(folder.fd()); }

void lock_waiting(const UniqueFd& file, const std::filesystem::path& shown) {
    while (::flock(file.raw(), LOCK_EX) != 0)
        if (errno != EINTR) throw_os_error(errno, shown.string());
}

int flush_held(const UniqueFd& file) noexcept { return flush_descriptor(file.raw()); }

int flush_held(const Dir& folder) noexcept { return flush_descriptor(folder.fd()); }

void flush_together(const Dir& one, const Dir& other) noexcept { flush_together(std::vector<int>{one.fd(), other.fd()}); }

void flush_held(const UniqueFd& file, const std::filesystem::path& shown) {
    if (const int error = flush_descriptor(file.raw()); error != 0) throw_os_error(error, shown.string());
}


// Belongs after the last write to the file, since a later write sets the modification time anew.
void keep_times(const UniqueFd& file, const struct stat& from, const std::filesystem::path& shown) {
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    if (::futimens(file.raw(), times) != 0) throw_os_error(errno, shown.string());
}

namespace {

// Null while no scope is open on this thread; copies on other threads are not digested by it.
thread_local CopiedBytesDigest* copied_bytes_digest = nullptr;

}  // namespace

struct CopiedBytesDigestAccess {
    static CopiedBytesDigest* current() noexcept { return copied_bytes_digest; }
    static void keep(CopiedBytesDigest& scope, std::string digest) { scope.digest_ = std::move(digest); }
};

// Scopes nest like a stack: each remembers the one it covers and puts it back when it ends, so
// they must end in reverse order on the thread that opened them. A copy fills only the innermost.
CopiedBytesDigest::CopiedBytesDigest() noexcept : outer_(copied_bytes_digest) { copied_bytes_digest = this; }
CopiedBytesDigest::~CopiedBytesDigest() { copied_bytes_digest = outer_; }

// Copies from the current offset of `in` until its end, at most `cap` bytes. A source with more
// throws, one that ends sooner is accepted as it is. After a throw `out` may hold part of the
// bytes, which is left to the caller.
void copy_held_bytes(const UniqueFd& in, const UniqueFd& out, const std::filesystem::path& from,
                     const std::filesystem::path& to, std::uint64_t cap, bool clone) {
    const auto changed = [&] {
        return ValueError("The file " + from.filename().string() +
                          " changed while it was copied: it is larger than it was when the copy was planned, so it "
                          "was not copied. Let whatever is writing it finish, then try again.");
    };
    // A copy whose bytes are digested passes every byte through here, once.
    CopiedBytesDigest* const digesting = CopiedBytesDigestAccess::current();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(nullptr, EVP_MD_CTX_free);
    if (digesting) {
        // Cleared first, so a copy that fails does not leave the digest of an earlier one behind.
        CopiedBytesDigestAccess::keep(*digesting, {});
        context.reset(EVP_MD_CTX_new());
        if (!context || EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1)
            throw RuntimeError("SHA-256 is not available");
    }
    const auto finished = [&] {
        if (!digesting) return;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) throw RuntimeError("SHA-256 final failed");
        CopiedBytesDigestAccess::keep(*digesting, hex_text(ByteView(digest, length)));
    };
    // A source larger than planned already is refused before a byte is copied; a clone shares the
    // whole file, so it is only asked of one within its cap.
    struct stat source {};
    if (::fstat(in.raw(), &source) != 0) throw_os_error(errno, from.string());
    const off_t at = S_ISREG(source.st_mode) ? ::lseek(in.raw(), 0, SEEK_CUR) : 0;
    // Only what lies past the offset counts: size 100 at offset 40 leaves 60, refused for a cap of
    // 50. A source that is not a regular file, or whose offset cannot be told, is held to the cap
    // by the loop below.
    if (S_ISREG(source.st_mode) && at >= 0 && source.st_size > at && static_cast<std::uint64_t>(source.st_size - at) > cap)
        throw changed();
    // Skipped when digesting, as a clone shows this process no bytes to hash. A refused clone, for
    // instance between two file systems, falls through to the copy loop.
    if (!digesting && clone && S_ISREG(source.st_mode) && ::ioctl(out.raw(), FICLONE, in.raw()) == 0) {
        // Shared as it stands now: one that grew since the look above is no copy of what was planned.
        struct stat cloned {};
        if (::fstat(out.raw(), &cloned) != 0) throw_os_error(errno, to.string());
        if (static_cast<std::uint64_t>(cloned.st_size) > cap) throw changed();
        return;
    }
    bool ranged = !digesting;
    std::uint64_t left = cap;
    while (true) {
        ssize_t n = -1;
        // One byte past the cap is asked for: a source that still has one grew past its plan.
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(left, COPY_STEP_BYTES));
        // A cap of 20 MiB is moved in steps of at most 8, 8 and 4 MiB, then `left` is 0 and this
        // one-byte read must find the end. A cap of 0 comes here at once.
        if (left == 0) {
            char past = 0;
            n = ::read(in.raw(), &past, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw_os_error(errno, from.string());
            if (n > 0) throw changed();
            return finished();
        }
        if (ranged) {
            // Null offsets make the kernel use and advance the descriptors' own, so the read and
            // write path can take over midway at the same place.
            n = ::copy_file_range(in.raw(), nullptr, out.raw(), nullptr, step, 0);
            if (n < 0 && errno != EINTR) {
                // A failed call moved nothing, so `left` still holds. The rest goes by read and
                // write, where a real disk error shows again and is thrown with the right path.
                ranged = false;
                continue;
            }
        } else {
            static thread_local Bytes buffer(std::size_t{1} << 20);
            n = ::read(in.raw(), buffer.data(), std::min(buffer.size(), step));
            if (n > 0) {
                write_all(out, ByteView(buffer.data(), static_cast<std::size_t>(n)), to);
                if (digesting && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
                    throw RuntimeError("SHA-256 update failed");
            }
        }
        if (n < 0 && errno == EINTR) continue;
        // Only a failed read gets here, hence `from`: kernel copy errors went back to the loop,
        // and write_all is given `to` for its own.
        if (n < 0) throw_os_error(errno, from.string());
        if (n == 0) return finished();
        left -= static_cast<std::uint64_t>(n);
    }
}

// May give fewer bytes than asked for; 0 is the end of the stream, and -1 leaves the reason in
// errno.
long read_stream(int fd, void* into, std::size_t size) noexcept {
    while (true) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

std::size_t open_descriptors_below(std::size_t limit) noexcept {
    // The system's list of them, read in a few calls: asking each number below a limit of tens of
    // thousands is as many calls, at every failed request.
    const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0) {
        std::size_t open = 0;
        // Aligned for the 64-bit fields that begin a dirent64, since records are read in place.
        alignas(8) char entries[4096];
        long got = 0;
        while ((got = ::getdents64(listing, entries, sizeof entries)) > 0)
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                // Records vary in length, so each one tells where the next begins.
                at += entry->d_reclen;
                char* end = nullptr;
                errno = 0;
                const unsigned long fd = std::strtoul(entry->d_name, &end, 10);
                if (end == entry->d_name || *end != '\0' || errno != 0) continue;  // "." and ".."
                // The descriptor opened for this listing is not counted. With 0, 1, 2 and 1500
                // open and a limit of 1024, the count is 3.
                if (fd != static_cast<unsigned long>(listing) && fd < limit) ++open;
            }
        ::close(listing);
        // Below 0 the listing broke off, so its partial count is dropped and the numbers are asked
        // from the start.
        if (got == 0) return open;
    }
    // No list to read (no /proc, or no descriptor left to read it by): each number asked.
    std::size_t open = 0;
    for (std::size_t fd = 0; fd < limit; ++fd)
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    return open;
}

int change_folder_mode(int fd, mode_t mode) noexcept {
    if (::fchmod(fd, mode) == 0) return 0;
    // fchmod refuses a descriptor opened with O_PATH with EBADF; the /proc link leads chmod to the
    // same open folder, whatever its path names by now. A number that is not open at all fails
    // there too, and that error is returned.
    if (errno != EBADF) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), mode) == 0 ? 0 : errno;
}

}  // namespace quorvex
