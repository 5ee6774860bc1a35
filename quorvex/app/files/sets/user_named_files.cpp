/*
 * Keeps one process-wide list of named places: each scope swaps in a longer list and puts the
 * earlier one back as it ends, so scopes must end in reverse order.
 */
#include "files/sets/user_named_files.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include "files/names/path_spellings.hpp"

namespace quorvex {

namespace {

// The places named by the scopes in force, for every thread of the process.
std::mutex named_guard;
// Null while no scope lives; a list is never changed once put here, so a reader may walk it
// without the lock.
std::shared_ptr<const std::vector<std::filesystem::path>> named_in_force;

}  // namespace

UserNamedFiles::UserNamedFiles(std::vector<std::filesystem::path> paths) {
    auto named = std::make_shared<std::vector<std::filesystem::path>>();
    for (const std::filesystem::path& path : paths) {
        std::error_code unknown;
        // An empty path, or one that cannot be made absolute, is dropped below and names nothing.
        const std::filesystem::path whole = path.empty() ? path : std::filesystem::absolute(path, unknown);
        if (whole.is_absolute()) named->push_back(whole.lexically_normal());
    }
    std::lock_guard lock(named_guard);
    // Outer places are copied in, so names() searches one list: /b inside /a gives {/b, /a}.
    if (named_in_force) named->insert(named->end(), named_in_force->begin(), named_in_force->end());
    outer_ = std::move(named_in_force);
    named_in_force = std::move(named);
}

UserNamedFiles::~UserNamedFiles() {
    std::lock_guard lock(named_guard);
    named_in_force = std::move(outer_);
}

bool UserNamedFiles::names(const std::filesystem::path& path) {
    std::shared_ptr<const std::vector<std::filesystem::path>> named;
    {
        std::lock_guard lock(named_guard);
        // This share keeps the list alive if its scope ends during the search.
        named = named_in_force;
    }
    if (!named || path.empty()) return false;
    std::error_code unknown;
    // Spelling alone is compared, no link followed: /a/b/../c is sought as /a/c.
    const std::filesystem::path normal = std::filesystem::absolute(path, unknown).lexically_normal();
    for (const std::filesystem::path& place : *named)
        if (name_below(normal, place)) return true;
    return false;
}

}  // namespace quorvex
