#include "files/identity/hashing.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "utils/faults.hpp"
#include "files/drive/drive_lacks.hpp"
#include "files/held/file_reads.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/file_answers.hpp"
#include "files/names/byte_text.hpp"

namespace quorvex {
namespace {

constexpr std::size_t HASH_BLOCK_BYTES = 1 << 20;

std::mutex cache_lock;
// By the identity fstat gave on the descriptor the digest's bytes were read from: a path's text
// would answer for whatever stands at that name now, another file or a folder put in its place.
FileAnswers<std::string> digest_cache;
std::atomic<std::uint64_t> hashes{0};

std::string cache_key(const FileIdentity& identity) { return identity_text(identity); }

std::optional<std::string> cached(const FileIdentity& now) {
    std::lock_guard<std::mutex> guard(cache_lock);
    if (const std::string* digest = digest_cache.find(cache_key(now), now)) return *digest;
    return std::nullopt;
}

void remember(const FileIdentity& identity, const std::string& digest) {
    std::lock_guard<std::mutex> guard(cache_lock);
    digest_cache.keep(cache_key(identity), identity, digest);
}

thread_local OneReadingScope* hashing_reading_scope = nullptr;

}  // namespace

struct OneReadingAccess {
    static void note(const FileIdentity& identity) {
        if (hashing_reading_scope == nullptr) return;
        hashing_reading_scope->readings_.insert_or_assign(cache_key(identity),
                                                          OneReadingScope::Reading{identity, file_has_settled(identity)});
    }
    // True when the file was read whole in this scope, is unchanged since, and hashing it again
    // would change no remembered digest.
    static bool read_already(const FileIdentity& now) {
        if (hashing_reading_scope == nullptr) return false;
        const auto found = hashing_reading_scope->readings_.find(cache_key(now));
        if (found == hashing_reading_scope->readings_.end()) return false;
        return found->second.identity == now && (found->second.settled || !file_has_settled(now));
    }
};

OneReadingScope::OneReadingScope() : outer_(hashing_reading_scope) { hashing_reading_scope = this; }
OneReadingScope::~OneReadingScope() { hashing_reading_scope = outer_; }

namespace {

// Reads and hashes the file; the identity is taken from the open file before (`before`, its
// fstat) and after reading, and only a settled file that stood still while it was read is remembered.
std::string hash_and_remember(const std::filesystem::path& path, const struct stat& before, UniqueFd file) {

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1)
        throw RuntimeError("SHA-256 is not available");
    // One block per thread, kept: a fresh megabyte for each of thousands of small samples cost
    // more in page faults than the digests themselves.
    static thread_local std::vector<unsigned char> block(HASH_BLOCK_BYTES);
    for (std::uint64_t done = 0;;) {
        const std::size_t got = read_held_at(file.raw(), done, block.data(), block.size(), path);
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), block.data(), got) != 1) throw RuntimeError("SHA-256 update failed");
        done += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) throw RuntimeError("SHA-256 final failed");
    hashes.fetch_add(1, std::memory_order_relaxed);

    std::string text = hex_text(ByteView(digest, length));
    struct stat after {};
    if (::fstat(file.raw(), &after) == 0 && identity_of(after) == identity_of(before)) {
        remember(identity_of(before), text);
        OneReadingAccess::note(identity_of(before));
    }
    return text;
}

}  // namespace

namespace {

std::atomic<std::int64_t> file_time_granule_ns{0};

// A time as a drive keeping times to the granule set by keep_file_times_to gives it.
std::int64_t kept_time(std::int64_t ns) noexcept {
    const std::int64_t granule = file_time_granule_ns.load(std::memory_order_relaxed);
    if (granule <= 0) return ns;
    const std::int64_t within = ns % granule;
    return ns - (within < 0 ? within + granule : within);
}

}  // namespace

FileIdentity identity_of(const struct stat& st) {
    FileIdentity identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::int64_t>(st.st_size),
                          kept_time(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec),
                          kept_time(static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec)};
    if (drive_keeps_no_change_times()) {
        // As exFAT tells them: to its granule of 10 ms, and no status-change time of its own.
        constexpr std::int64_t EXFAT_GRANULE_NS = 10'000'000;
        identity.mtime_ns -= ((identity.mtime_ns % EXFAT_GRANULE_NS) + EXFAT_GRANULE_NS) % EXFAT_GRANULE_NS;
        identity.ctime_ns = identity.mtime_ns;
    }
    return identity;
}


namespace file_answers_detail {

void keep_file_times_to(std::chrono::nanoseconds granule) noexcept {
    file_time_granule_ns.store(granule.count(), std::memory_order_relaxed);
}

}  // namespace file_answers_detail

std::string identity_text(const FileIdentity& identity) {
    return std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" + std::to_string(identity.size) +
           ":" + std::to_string(identity.mtime_ns) + ":" + std::to_string(identity.ctime_ns);
}

std::optional<std::string> sha256_of_file_bytes(const FileIdentity& identity, ByteView bytes) {
    if (static_cast<std::int64_t>(bytes.size()) != identity.size) return std::nullopt;
    std::string digest = sha256_hex(bytes);
    remember(identity, digest);
    OneReadingAccess::note(identity);
    return digest;
}

void resample_files(std::vector<OpenedFile> files, bool only_changed) {
    std::exception_ptr first_fault;
    for (OpenedFile& file : files) {
        try {
            // Only an ordinary file has a digest: a pipe would hold the engine and a device never ends.
            UniqueFd fd = regular_within_cap(std::move(file.fd), file.path, std::numeric_limits<std::uint64_t>::max());
            struct stat st {};
            if (::fstat(fd.raw(), &st) != 0) throw_os_error(errno, file.path.string());
            const FileIdentity now = identity_of(st);
            if (OneReadingAccess::read_already(now)) continue;
            if (only_changed && cached(now)) continue;
            hash_and_remember(file.path, st, std::move(fd));
        } catch (const EngineError&) {
            if (!first_fault) first_fault = std::current_exception();
        }
    }
    if (first_fault) std::rethrow_exception(first_fault);
}

const EVP_MD* sha256_method() {
    // Kept for the life of the process; a fetch that fails leaves OpenSSL's own lookup.
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

const EVP_MD* sha1_method() {
    static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched ? fetched : EVP_sha1();
}

namespace {

// The digest by `method` of `size` bytes at `data`, in hex; `failed` says so when it cannot be had.
std::string digest_hex(const void* data, std::size_t size, const EVP_MD* method, const char* failed) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, method, nullptr) != 1) throw RuntimeError(failed);
    return hex_text(ByteView(digest, length));
}

}  // namespace

std::string sha256_hex(ByteView data) { return digest_hex(data.data(), data.size(), sha256_method(), "SHA-256 failed"); }

std::string sha1_hex(std::string_view text) { return digest_hex(text.data(), text.size(), sha1_method(), "SHA-1 failed"); }

namespace hashing_detail {

std::uint64_t hash_count() noexcept { return hashes.load(std::memory_order_relaxed); }

void clear_cache() {
    std::lock_guard<std::mutex> guard(cache_lock);
    digest_cache.clear();
}

}  // namespace hashing_detail

std::optional<std::string> remembered_sha256(const FileIdentity& identity) { return cached(identity); }

std::string sha256_of_open_file(const std::filesystem::path& path, UniqueFd file) {
    struct stat now {};
    if (::fstat(file.raw(), &now) != 0) throw_os_error(errno, path.string());
    if (std::optional<std::string> digest = cached(identity_of(now))) return *digest;
    return hash_and_remember(path, now, std::move(file));
}

}  // namespace quorvex
