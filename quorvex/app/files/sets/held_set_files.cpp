#include "files/sets/held_set_files.hpp"

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"
#include "files/folder/looks_below.hpp"
#include "files/own/private_folders.hpp"
#include "files/log/json_logging.hpp"
#include "files/named/named_paths.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/names/name_rules.hpp"
#include "files/names/path_spellings.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "files/sets/user_named_files.hpp"

namespace quorvex {

namespace {

// The paths told in the log already (each once for the process), and how many at most.
std::mutex told_guard;
std::set<std::string> told_paths;
constexpr std::size_t TOLD_PATHS_MAX = 1000;

// Marks a path no held folder holds reaching a look or a read by its path (`look`): none when a
// UserNamedFiles in force names it.
void reached_by_path(const char* look, const std::filesystem::path& path) {
    if (UserNamedFiles::names(path)) return;
    {
        std::lock_guard lock(told_guard);
        if (told_paths.size() >= TOLD_PATHS_MAX || !told_paths.insert(path.string()).second) return;
    }
    log_event(get_logger(std::string(LOGGER_NAME) + ".set_files"), "set_file_read_by_path",
              Json::object({{"path", path.string()}, {"look", look}}));
}

// A file of no set at the whole path `path` the request names, walked as every named place is and
// opened beneath the folder it stands in as Dir::open_set_member opens (within `cap`, faults naming
// `path`); `own`, when given, told whether that folder is one of the engine's own or below one.
UniqueFd open_named_member(const std::filesystem::path& path, std::uint64_t cap, bool* own) {
    refuse_nul_in_path(path.native());
    // The file's own name is opened beneath its folder, a link there followed only within that
    // folder; the kernel's own link (/proc/self/fd/...) is opened beneath the kernel's folder of them.
    const NamedPlace place = reach_named_place(path, false);
    if (!place.missing.empty()) throw_os_error(place.missing_error, path.string());
    if (place.name.empty()) throw_os_error(EISDIR, path.string());
    if (own) *own = in_private_folder(place.folder);
    return place.folder.open_set_member(place.name, cap, path);
}

// A file of no set's folder (a .PCG the user named by itself, the engine's own copy of one):
// beneath the engine's own folder it lies in, told by that folder's identity, else as the user's
// way there leads (logged once as "set_file_read_by_path" unless a UserNamedFiles names it); a
// held set folder is never matched by the path's spelling. Within `cap`, faults as
// Dir::open_set_member's; `own`, when given, told whether it lies in one of the engine's own folders.
UniqueFd open_file_of_no_set(const std::filesystem::path& path, std::uint64_t cap, bool* own) {
    if (own) *own = false;
    refuse_nul_in_path(path.native());
    if (const std::optional<OwnFolderPlace> place = own_folder_holding(path)) {
        if (own) *own = true;
        return place->folder.open_set_member(place->relative, cap, path);
    }
    reached_by_path("open", path);
    return open_named_member(path, cap, own);
}

// What stands at such a place (`follow`: what a link leads to), none with errno set when nothing
// can be looked at.
std::optional<struct stat> look_at_place_of_no_set(const std::filesystem::path& path, bool follow) {
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    try {
        if (const std::optional<OwnFolderPlace> place = own_folder_holding(path)) {
            bool outside = false;
            return status_within(place->folder, place->relative, follow, outside);
        }
    } catch (const FileError& fault) {
        errno = fault.error_number();  // the computer's fault (out of open files, a full disk), kept as such
        return std::nullopt;
    } catch (const EngineError&) {
        errno = EACCES;  // the engine's own folder is not its user's
        return std::nullopt;
    }
    reached_by_path("status", path);
    return look_at_named_entry(path, {.follow = follow});
}

}  // namespace

std::filesystem::path whole_in_set(const SetRef& set, const std::filesystem::path& file) {
    if (set.root.empty()) return file;  // a file named by itself, as it is spelt
    return file.is_relative() ? (set.root / file).lexically_normal() : file.lexically_normal();
}

std::optional<std::filesystem::path> name_below_set_folder(const SetRef& set, const std::filesystem::path& file) {
    if (file.is_relative()) return file;
    if (set.root.empty()) return std::nullopt;
    const bool held = set_folder_held(set.set_id);
    const auto spelt = [&] { return name_below(folder_spelling(file), folder_spelling(set.root)); };
    // No scope holds the set: its folder is opened at the set's spelling, so a name spelt below
    // that spelling is the name below the folder opened.
    if (!held)
        if (std::optional<std::filesystem::path> below = spelt()) return below;
    if (const std::optional<SetFolderWay> way = set_folder_way(set.set_id, set.root, file))
        return way->name == "." ? std::filesystem::path() : way->name;
    // The pair the set's record composed, read beneath the folder held for it wherever it went.
    if (held) return spelt();
    return std::nullopt;
}

namespace {

UniqueFd open_in_set(const SetRef& set, const std::filesystem::path& file, const std::filesystem::path& whole,
                     std::uint64_t cap, bool* own) {
    // A file of no set's folder: the engine's own told by its identity, else the user's named place.
    if (set.root.empty()) return open_file_of_no_set(whole, cap, own);
    // A NUL in a name below a held folder is refused as a way out of it (Dir::open_set_member).
    if (!set_folder_held(set.set_id)) refuse_nul_in_path(file.native());
    // Noted before anything is opened: a read whose drive is gone before the open names its set too.
    note_set_file_opened(set.set_id, whole);
    // The folder the scope holds for the set, else (no scope holds it) its folder opened once for
    // this read, the engine's own told by its identity, any other as the user names it; no held
    // folder is matched by the path's spelling.
    const Dir top = held_set_folder(set.set_id, set.root.lexically_normal());
    if (!top.valid()) throw_os_error(errno, whole.string());
    // Nothing outside the folder is reached: the name is opened beneath it.
    const std::optional<std::filesystem::path> name = name_below_set_folder(set, file);
    if (!name) throw FileRefusal(FileRefusal::Reason::Outside, outside_set_words(whole));
    if (own) *own = in_private_folder(top);
    return top.open_set_member(name->empty() ? std::filesystem::path(".") : *name, cap, whole);
}

}  // namespace

UniqueFd open_set_file(const SetRef& set, const std::filesystem::path& file, std::uint64_t cap, bool* own) {
    const std::filesystem::path whole = whole_in_set(set, file);
    try {
        return open_in_set(set, file, whole, cap, own);
    } catch (const FileRefusal& refusal) {
        // A folder named like a set's file is told as the system tells it.
        if (refusal.reason() == FileRefusal::Reason::Folder) throw_os_error(EISDIR, whole.string());
        throw;
    }
}

std::optional<struct stat> look_at_set_file(const SetRef& set, const std::filesystem::path& file, bool follow) {
    const std::filesystem::path named = whole_in_set(set, file);
    if (set.root.empty()) return look_at_place_of_no_set(named, follow);
    if (file.native().find('\0') != std::string::npos) return std::nullopt;
    try {
        return look_in_held_set_folder(set.set_id, set.root.lexically_normal(), [&](const Dir& top) -> std::optional<struct stat> {
            const std::optional<std::filesystem::path> name = name_below_set_folder(set, file);
            if (name && name->empty()) return held_status(top);
            if (!name || *name->begin() == "..") {
                errno = EXDEV;
                return std::nullopt;
            }
            // A link is followed only beneath the set's folder: one leading out is given as the link itself.
            bool outside = false;
            return status_within(top, *name, follow, outside);
        });
    } catch (const FileRefusal&) {
        errno = ENOENT;  // another folder at the set's name holds none of its files
        return std::nullopt;
    }
}

}  // namespace quorvex
