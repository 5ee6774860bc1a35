// ksc_links: whether a set's script is a UserBank script, one that holds only links to the objects
// of other sets. The name decides first; else the content does, read as every file of a set is read
// (beneath its held set folder, no link leading out, no pipe waited on, within the script cap), and
// the verdict is kept for as long as the file stays the same, so a script is read once per change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "files/identity/hashing.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

struct SetRef;

// Most verdicts the links-only cache keeps before it drops the least recently used one.
inline constexpr std::size_t LINKS_ONLY_CACHE_SIZE = 4096;

// True when the script `file` of `set` (its name below the set's folder, or a whole path below it)
// is a UserBank script: by its name (is_userbank_ksc_name), or else by content that holds nothing
// but UUID link lines and comments. It is read beneath the folder held for the set by its id; with
// no set (`SetRef{}`), as a file the user named by itself (opened once where it is named). A
// missing or unreadable file, one a link leads to from outside its set's folder, and a name without
// its folder give false; running out of open files, and another folder standing at a held set
// folder's name, are thrown as a set file's read throws them.
bool is_userbank_ksc(const SetRef& set, const std::filesystem::path& file);
// The content verdict alone, through the cache keyed by (path text, the file's identity).
bool ksc_is_links_only(const SetRef& set, const std::filesystem::path& file);
// The same verdict over a script's bytes read already (none: it could not be read).
bool is_userbank_script(const std::filesystem::path& file, const Bytes* bytes);

// A script of a set read once, for readers that take all they need of it from these bytes: its
// name as its reader handed it, its bytes (null when it could not be read as a set's script is),
// the identity of the descriptor they came from (none when it changed while read), and whether it
// is a UserBank script (is_userbank_script of those bytes).
struct ReadScript {
    std::filesystem::path path;
    std::shared_ptr<const Bytes> bytes;
    std::optional<FileIdentity> identity;
    bool userbank = false;
};
// The script `name` of `set` read so, beneath the folder held for the set: `name` is the script's
// name below the set's folder as the set's record keeps it (name_in_set; of a set with no folder,
// the path of its one file), never a whole path composed of the folder's recorded place. Running
// out of open files, and another folder standing at a held set folder's name, are thrown as
// is_userbank_ksc throws them.
ReadScript read_script_once(const SetRef& set, const std::filesystem::path& name);

// Number of times the links-only cache had to read a file (a test hook).
std::uint64_t links_only_reads() noexcept;

}  // namespace quorvex
