// cached_copies: how much of a cache of copies stays, and its trimming through the held folder.
#pragma once

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// How much of a cache of copies stays: the `newest` most recently used, none unused for
// `unused_for`, and no more than `most_bytes` together.
struct CachedCopiesBound {
    std::size_t newest;
    std::chrono::seconds unused_for;
    std::uint64_t most_bytes;
};
// Trims the cache of copies in the held folder `folder` to `bound`, oldest
// use (modification time) first: only this user's plain files of one name with the names the cache
// gives, `<stem><tag><16 hex>.PCG`, and their leftovers of a copy being made (`.partial`, a
// temporary of write_whole), which another engine may still be writing and so go only once
// unused for as long; listed, judged and removed through that descriptor. The number removed.
std::size_t trim_cached_copies_at(const Dir& folder, std::string_view tag, const CachedCopiesBound& bound);
std::size_t trim_cached_copies_at(int dir, std::string_view tag, const CachedCopiesBound& bound);

// Sets the modification time of the entry `name` of `folder` to now, the entry itself (a link as
// a link, never what it leads to), so that a trim by oldest use keeps it longest. True when set.
bool mark_used_in(const Dir& folder, const std::string& name) noexcept;

}  // namespace quorvex
