/*
 * Trims a folder of cached copies in one pass: entries are filtered by name and status, ranked by
 * modification time, then unlinked from the oldest until the bound holds. mark_used_in renews that
 * same time, so a copy marked after use moves to the end of the ranking. Both work relative to a
 * held descriptor, so no folder path is looked up again.
 */
#include "files/own/cached_copies.hpp"

#include <unistd.h>
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/dir.hpp"
#include "files/names/temp_names.hpp"


namespace quorvex {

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
    // Looks at the first 16 characters only; what follows them is checked separately below.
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
        // The last occurrence counts, so a stem may itself contain the tag. With the tag "-",
        // "Piano-0123456789abcdef.PCG" gives at 5 and a rest of 20 characters, 16 + 4. A tag at
        // position 0 leaves no stem and is passed over.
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
    // Partial copies stay out of both sums, so a copy in the making never pushes out a finished
    // one.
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
        // Judged anew for each copy against the shrinking sums: with newest 2 and three recent,
        // small copies, the oldest goes, whole drops from 3 to 2, and the other two stay.
        const bool over = !copy.partial && (total > bound.most_bytes || whole > bound.newest);
        if (copy.used >= oldest_kept && !over) continue;
        // A copy that could not be removed stays in the sums, so the next oldest may go in its
        // place.
        if (::unlinkat(dir, copy.name.c_str(), 0) != 0) continue;
        if (!copy.partial) {
            total -= copy.size;
            --whole;
        }
        ++removed;
    }
    return removed;
}

bool mark_used_in(const Dir& folder, const std::string& name) noexcept {
    // Only an entry of the folder itself: never the folder, its parent or a path below.
    if (!folder.valid() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    // A null times argument sets access and modification time to the current time.
    return ::utimensat(folder.fd(), name.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace quorvex
