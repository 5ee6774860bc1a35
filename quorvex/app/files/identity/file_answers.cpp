/*
 * Judges from a file's times and the system clock whether an answer read from it may be kept;
 * times too coarse to show a rewrite rule it out at any age.
 */
#include "files/identity/file_answers.hpp"

#include <atomic>
#include <cstdint>
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

std::atomic<std::int64_t> file_age_ns{0};
// exFAT's granule, FAT's the coarser two seconds; a disk of finer times tells a rewrite apart.
constexpr std::int64_t COARSE_TIME_NS = 10'000'000;

}  // namespace

bool file_has_settled(const FileIdentity& identity) {
    if (identity_cannot_tell_a_rewrite(identity)) return false;
    const std::int64_t now_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::int64_t settle_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(FILE_SETTLE_TIME).count();
    // Changed at 10.0 s, a file is unsettled at 11.5 s (10.0 > 9.5) and settled from 12.0 s.
    return identity.ctime_ns <= now_ns + file_age_ns.load(std::memory_order_relaxed) - settle_ns;
}

bool identity_cannot_tell_a_rewrite(const FileIdentity& identity) {
    // Both must be whole multiples: a tool can set a round mtime, but a ctime of 1,234,000,000
    // leaves 4,000,000 and shows finer times.
    return identity.mtime_ns % COARSE_TIME_NS == 0 && identity.ctime_ns % COARSE_TIME_NS == 0;
}

namespace file_answers_detail {

void age_files(std::chrono::nanoseconds by) noexcept { file_age_ns.store(by.count(), std::memory_order_relaxed); }

}  // namespace file_answers_detail

}  // namespace quorvex
