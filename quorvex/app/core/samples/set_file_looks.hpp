// set_file_looks: what stands at a set's file, looked at as the set's files are read.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {

// Whether such a file stands at `set`'s file `file`, beneath the folder held for the set's id.
inline bool set_file_stands(const SetRef& set, const std::filesystem::path& file) {
    return status_of_opened_set_file(set, file).has_value();
}

// Whether anything stands at `file` of `set` as a set's file is reached (a pipe, a folder, a link
// leading out or a file of another account included), so that reading it tells the user what it
// is; false when nothing does.
bool set_entry_stands(const SetRef& set, const std::filesystem::path& file);

// The .KSF files (any case) standing as regular files in the held `folder`, each as `shown` / its
// name, in listing order; with `deep`, those of every folder below it too (never a link, nor
// another mount), each folder's after its own files. A link, a pipe or a device named like a
// sample, and the names the keyboard's computers add ("._*", ".DS_Store", ...), are left out. A
// folder that cannot be listed gives none, but for the computer's faults (out of open files or
// memory, a read error), which are thrown.
std::vector<std::filesystem::path> ksf_files_in(const Dir& folder, const std::filesystem::path& shown, bool deep = false);

// The .KSF files (any case) that stand in `set`'s sample folder `folder` as regular files, in
// listing order, listed beneath the set's folder held: a link, a folder or a pipe named like a
// sample is none of the folder's samples. None when no such folder stands or it cannot be listed;
// the computer's faults (out of open files or memory, a read error) are thrown, never taken for a
// folder without samples.
std::vector<std::filesystem::path> ksf_files_standing(const SetRef& set, const std::filesystem::path& folder);

// Every entry below the held folder `top` at any depth, each as `shown` / its relative path with
// its status as it stands (a link as a link), the folders of each depth listed on a few threads
// and entered beneath their parents (never a link, nor another mount). The names the keyboard's
// computers add are left out, and what lies below them.
struct EntryBelow {
    std::filesystem::path path;
    struct stat info;
};
std::vector<EntryBelow> entries_below(const Dir& top, const std::filesystem::path& shown);

// `set`'s file `file` opened beneath the folder held for the set's id, with the identity fstat
// gives of that descriptor: a cache keeps what it reads from `fd` under that identity, so a file
// or folder swapped in since is never answered for. None when it fails as a set's files may fail.
struct OpenedSetFile {
    UniqueFd fd;
    FileIdentity identity;
};
std::optional<OpenedSetFile> open_set_file_with_identity(const SetRef& set, const std::filesystem::path& file,
                                                         SetFileKind kind);

// The identity fstat gives of the folder held for `set` (held_set_folder by the set's id): none when
// it cannot be opened, the scope refuses it, or the set has no folder.
std::optional<FileIdentity> set_folder_identity(const SetRef& set);

// The key a cache of answers read from set files keeps one under: the set's id and `parts` (an
// identity's device and inode, a name below the set's folder), each on its own line.
std::string set_answer_key(const SetRef& set, std::initializer_list<std::string_view> parts);
// A file's device and inode as text, for such a key.
std::string inode_text(const FileIdentity& identity);

}  // namespace quorvex
