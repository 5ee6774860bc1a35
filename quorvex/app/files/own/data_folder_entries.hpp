// data_folder_entries: the entries the engine keeps in its data folder, the faults that refuse the
// folder at the start, and its files opened and tightened later as the engine's own, each judged
// the user's alone (foreign_entry_reason).
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <string>

#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

// Start-up refused: another engine holds the data folder's lock. The message is the one sentence
// the user reads.
QUORVEX_FAULT(DataFolderInUse, RuntimeError)
// Start-up refused: the data folder is not the engine user's alone (another user owns it or may
// write in it, or a link stands at one of the engine's files in it). One sentence naming it.
QUORVEX_FAULT(DataFolderRefused, RuntimeError)

// One entry the engine or the app keeps in the data folder.
struct DataFolderEntry {
    enum class Kind {
        File,            // a file, never through a link
        Folder,          // a folder, never through a link
        LinkableFolder,  // a folder, or a link to one that the user made (a library on a bigger disk)
    };
    const char* name;  // relative to the data folder; one '*' in it stands for any text
    Kind kind;
};

// The name of the data folder's lock file (HeldOwnFolder), one of the entries it keeps.
inline constexpr const char* ENGINE_LOCK_FILE = "engine.lock";

// A file of the engine's own held folder (its data folder), opened beneath it for reading with no
// link followed and without waiting on a pipe: a link, a folder, a device, a pipe, a file over
// `max_bytes`, another account's file or one with a second name is a FileRefusal naming the file;
// other faults as the system gives them (a missing one: a FileError, ENOENT).
UniqueFd open_private_entry(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes);
std::string read_private_entry_text(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes);

// Takes group and other permissions off the engine's own regular file `name` in its held data
// folder, opened beneath it with no link followed; nothing when it is absent or another's. A link
// at the name is a FileRefusal naming it (the engine opens only its own files there).
void make_own_file_private(const Dir& folder, const std::filesystem::path& name);

// Why an entry of the engine's own folder is not the engine user's alone: "belongs to another
// account" when another account owns it, "has a second name (a hard link)" for a file linked from
// elsewhere, whose other name someone else may hold; empty when it is the user's own. For the
// sentences that refuse such an entry.
std::string foreign_entry_reason(const struct stat& info);
// The FileRefusal for a link at `path` in the engine's data folder, which it opens only its own files in.
[[noreturn]] void refuse_data_folder_link(const std::filesystem::path& path);

}  // namespace quorvex
