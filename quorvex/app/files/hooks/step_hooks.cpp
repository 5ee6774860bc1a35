/*
 * Stops or kills the process at named steps, or hands out an error number, as environment
 * variables ask. A stop set from code is looked at before the environment and works in a release
 * build too, where the environment is not read. Counts and "already stopped" flags are static
 * atomics, so threads share them and each stop is made once per process.
 */
#include "files/hooks/step_hooks.hpp"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace quorvex {

namespace fs = std::filesystem;

void pause_at_injected_write(const fs::path& path) noexcept {
#ifndef QUORVEX_RELEASE_BUILD
    static std::atomic<bool> paused{false};
    const char* name = std::getenv("QUORVEX_PAUSE_WRITE");
    // The exchange comes last, so a write of another name does not use up the one stop.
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
    // The release store pairs with the acquire loads below: a thread that sees true also sees both
    // values written above it.
    step_stop_set.store(true, std::memory_order_release);
}

void pause_at_injected_step(const char* variable, const fs::path& folder) noexcept {
    // Each of a few stops "<a>|<b>" is made once, so a test can hold two moments of one request.
    constexpr std::size_t STOPS = 4;
    // Counted by place in the list, whatever the variable.
    static std::atomic<long> seen[STOPS];
    static std::atomic<bool> paused[STOPS];
    const char* start = nullptr;
    if (step_stop_set.load(std::memory_order_acquire) && std::string_view(step_stop_variable) == variable)
        start = step_stop_start.c_str();
#ifndef QUORVEX_RELEASE_BUILD
    if (!start) start = std::getenv(variable);
#endif
    if (!start || !*start) return;
    std::string_view stops(start);
    for (std::size_t stop = 0; stop < STOPS && !stops.empty(); ++stop) {
        const std::size_t bar = stops.find('|');
        // With no bar left, `bar` is npos and substr takes all the rest: "a|b#2" gives "a" with n
        // 1, then "b" with n 2.
        std::string_view wanted = stops.substr(0, bar);
        stops = bar == std::string_view::npos ? std::string_view() : stops.substr(bar + 1);
        // "<start>#<n>": the n-th step whose name begins so (every name when nothing precedes "#").
        long nth = 1;
        if (const std::size_t hash = wanted.rfind('#'); hash != std::string_view::npos) {
            // Without digits after "#", from_chars leaves `nth` at 1.
            std::from_chars(wanted.data() + hash + 1, wanted.data() + wanted.size(), nth);
            wanted = wanted.substr(0, hash);
        }
        if (!folder.filename().native().starts_with(wanted)) continue;
        if (seen[stop].fetch_add(1) + 1 == nth && !paused[stop].exchange(true)) {
            ::raise(SIGSTOP);
            // Stops further along do not count this step: "a|a#2" holds the first and third steps
            // on "a", not the second.
            return;
        }
    }
}

bool step_may_pause(const char* variable) noexcept {
    if (step_stop_set.load(std::memory_order_acquire) && std::string_view(step_stop_variable) == variable) return true;
#ifndef QUORVEX_RELEASE_BUILD
    const char* start = std::getenv(variable);
    return start && *start;
#else
    return false;
#endif
}

int injected_read_fault(std::string_view name) noexcept {
#ifndef QUORVEX_RELEASE_BUILD
    const char* named = std::getenv("QUORVEX_FAIL_READ");
    if (!named || !*named) return 0;
    const std::string_view wanted(named);
    // The last colon splits, so a name may hold colons itself: "a:b:5" fails "a:b" with 5. A
    // number that does not parse comes out as 0, no fault.
    const std::size_t colon = wanted.rfind(':');
    if (colon == std::string_view::npos || name != wanted.substr(0, colon)) return 0;
    return static_cast<int>(std::strtol(named + colon + 1, nullptr, 10));
#else
    (void)name;
    return 0;
#endif
}

void crash_point(const char* variable, std::string_view point) {
#ifndef QUORVEX_RELEASE_BUILD
    const char* named = std::getenv(variable);
    // SIGKILL cannot be caught, so no destructor or exit handler tidies up first.
    if (named && *named && point == named) ::raise(SIGKILL);
#else
    (void)variable;
    (void)point;
#endif
}

}  // namespace quorvex
