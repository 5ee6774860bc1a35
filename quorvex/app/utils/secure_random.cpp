#include "utils/secure_random.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>

#include "utils/faults.hpp"

namespace quorvex {

Bytes secure_random_bytes(std::size_t count) {
    Bytes out(count);
    if (count == 0) return out;
    if (RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw RuntimeError("secure random source failed");
    return out;
}

namespace {

// An import names thousands of records: their ids are cut from one draw of the generator per
// 256 ids instead of one draw each. A forked child draws afresh, so it never repeats the parent's:
// the fork handler moves the generation on, which costs no system call per id.
std::atomic<std::uint64_t> pool_generation{1};

void after_fork_in_child() { pool_generation.fetch_add(1, std::memory_order_relaxed); }

std::array<std::uint8_t, 16> uuid_random_bytes() {
    constexpr std::size_t POOL_BYTES = 16 * 256;
    struct Pool {
        Bytes bytes;
        std::size_t next = 0;
        std::uint64_t generation = 0;
    };
    static const bool fork_handler = [] { return ::pthread_atfork(nullptr, nullptr, after_fork_in_child) == 0; }();
    if (!fork_handler) throw RuntimeError("secure random source failed");
    static thread_local Pool pool;
    const std::uint64_t now = pool_generation.load(std::memory_order_relaxed);
    if (pool.generation != now || pool.next + 16 > pool.bytes.size()) {
        pool.bytes = secure_random_bytes(POOL_BYTES);
        pool.next = 0;
        pool.generation = now;
    }
    std::array<std::uint8_t, 16> out{};
    std::memcpy(out.data(), pool.bytes.data() + pool.next, out.size());
    std::memset(pool.bytes.data() + pool.next, 0, out.size());  // handed out once only
    pool.next += out.size();
    return out;
}

}  // namespace

std::string random_uuid4_hex() {
    std::array<std::uint8_t, 16> raw = uuid_random_bytes();
    raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0F) | 0x40);  // version 4
    raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (std::uint8_t byte : raw) {
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

std::string random_uuid4() {
    std::string hex = random_uuid4_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

void wipe_bytes(void* data, std::size_t size) noexcept { OPENSSL_cleanse(data, size); }

void wipe_spare_room(std::string& text) noexcept {
    const std::size_t kept = text.size();
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data() + kept, text.size() - kept);
    text.resize(kept);
}

void wipe_text(std::string& text) noexcept {
    // The room past its end too (capacity), where a longer text it held before may still stand.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace quorvex
