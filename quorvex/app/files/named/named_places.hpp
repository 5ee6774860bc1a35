// dir_named: the places a request names by a whole path (the data folder, a library it links to,
// an output folder, a project file, a list the user chose), looked at before they are held, then
// held or read through the folder that holds them. Every place a request names is reached one way
// (reach_named_place, the layer's own in folder_beneath.hpp): walked one entry at a time, another
// account's link on the way refused.
//
// A folder the user names is judged before the engine holds it: whose it is, who may change the
// folders above it, whose links lead to it. That judging looks at the path as the system walks
// it, one entry at a time; these looks write nothing, and everything after them goes through the
// folder held (Dir). A file named so is read through the folder that holds it, and a folder named
// so is held, made where it is missing.
#pragma once

#include <sys/stat.h>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <cstdint>
#include <map>
#include <vector>
#include <sys/types.h>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {


// A link on the way to a place a request names (an output folder, a save's file or folder, a
// bundle, a picked WAV or .PCG) that an account other than this user or root made: in a shared
// folder (/tmp) that account could lead it elsewhere at any time, so it is never followed. The
// sentence names the link; `link()` is where it stands.
class ForeignLinkRefusal : public PermissionError {
public:
    ForeignLinkRefusal(const std::filesystem::path& link, const std::filesystem::path& named);
    const std::filesystem::path& link() const noexcept { return link_; }

private:
    std::filesystem::path link_;
};

// Refuses (ForeignLinkRefusal) a link another account made at `name` in `folder`, where a file the
// user named is about to be written: the writer would replace that account's entry, never follow
// it, but the user is told of the link as of one on the way.
void refuse_foreign_link_at(const Dir& folder, const std::string& name);

// The one look at a place a user names, before anything is held there: look_at_named, which
// opens nothing. It tells what stands where the path leads (its type, its identity, a link's
// text), walked one entry at a time, another account's link on the way refused (told as EACCES):
// for "is it there, is it a folder, is it the same folder as the one held", never to open by; and,
// asked, where the path leads, every link on it resolved as the system resolves it, anyone's links
// followed: the one answer to that question, for words, for comparing spellings and for the place
// a record keys a file by, never to reach a file by: what is acted on is held first. Whether it is
// a folder or a file before an act is the act's own fault to tell (open_named_folder, ChosenFiles);
// whether one place lies in another is told by the folders held (held_folder_within). Held folders
// are looked into through Dir (Dir::entry, Dir::status), never by a path.

// What stands at a named place (look_at_named). Tested and read as an optional status is: false
// when nothing stands there or it could not be looked at, `error` (and errno) saying why.
struct NamedEntry {
    struct stat info {};
    int error = 0;
    // A link looked at as itself (NamedHow::follow false): where its text points.
    std::string link_text;

    explicit operator bool() const noexcept { return error == 0; }
    const struct stat* operator->() const noexcept { return &info; }
    const struct stat& operator*() const noexcept { return info; }
    operator std::optional<struct stat>() const {
        if (error != 0) return std::nullopt;
        return info;
    }
    bool folder() const noexcept { return error == 0 && S_ISDIR(info.st_mode); }
    bool file() const noexcept { return error == 0 && S_ISREG(info.st_mode); }
    // Nothing stands there (no such entry, or a file where a folder of the way should be).
    bool missing() const noexcept { return error == ENOENT || error == ENOTDIR; }
};

// How look_at_named looks at the place `path` names.
struct NamedHow {
    // What stands there (NamedSight's entry); `false`: nothing looked at, told as ENOENT.
    bool look = true;
    // What a link at the last name leads to (`false`: the link itself, its text read).
    bool follow = true;
    // A fault other than absence (a folder that may not be entered, another account's link on the
    // way, a name holding a NUL) thrown as the error for the path, in place of told as none; for the
    // place, its fault thrown (the std::filesystem::filesystem_error std::filesystem::canonical
    // gives, a ValueError for a NUL) in place of set in `place_error`.
    bool faults = false;
    // Before the look and the place, another account's link anywhere on the way, a link at the last name and the
    // way it leads included, thrown as its ForeignLinkRefusal; what cannot be walked is left to the
    // look (and to the caller's opener) to tell: for a place a request is about to list or read.
    bool refuse_foreign = false;
    // Where the path leads (NamedSight::place): made absolute, a trailing separator dropped, every
    // link on it resolved.
    bool place = false;
    // As far as the path stands, what is missing at its end kept as named (else it must stand). A
    // link at the end that leads nowhere is missing too: kept as itself, never spelt as its text.
    bool as_far = false;
    // Where the path cannot be resolved (a loop of links, a folder on the way that cannot be looked
    // into), the path itself made absolute, "." and ".." taken as written, no fault told: nothing is
    // spelt through a link half followed.
    bool or_named = false;
    // Another account's link on the way (as `refuse_foreign` finds one) followed by no one: the
    // ForeignLinkRefusal thrown (with `faults`; else EACCES and an empty place), or with `or_named`
    // the path kept as named: for the words a reply shows of a place the user names.
    bool only_own_links = false;
};
// What look_at_named found: the entry (tested and read as an optional status is; errno as the
// look left it) and, asked, its place (empty with `place_error` set where it could not be given).
struct NamedSight : NamedEntry {
    std::filesystem::path place;
    std::error_code place_error;
};
// The place `path` names, looked at as `how` says. The entry's folder is reached as
// reach_named_place reaches it, the last name looked at from there; an empty path names nothing
// (ENOENT).
NamedSight look_at_named(const std::filesystem::path& path, const NamedHow& how = {});
// Where the path leads as far as it stands, else as named: a place's words and its key.
inline constexpr NamedHow PLACE_OR_NAMED{.look = false, .faults = true, .place = true, .as_far = true, .or_named = true};

// Whether the held folder `inner` is `outer` or lies below it: its way up walked through ".." from
// its descriptor, each folder's device and inode compared, never a path's spelling.
bool held_folder_within(const Dir& inner, const Dir& outer) noexcept;
// Whether it is one of the held folders `among` or lies below one, its way up walked once.
bool held_folder_within(const Dir& inner, const std::vector<Dir>& among) noexcept;
// Whether the process reaches the held folder through /proc/self/fd (path_through), as a library
// that opens files by path (SQLite) is then given it.
bool reached_through_proc(const Dir& folder) noexcept;

// The files one request names by their whole paths (a project file, a list the user chose, the
// WAVs of a new multisample), each read whole, at most `max_bytes`: the path is walked as
// reach_named_place walks it (another account's link on the way refused), and the file is opened
// beneath the folder it stands in without waiting on a pipe. A folder, a device, a pipe or an
// over-large file is the FileRefusal Dir::open_regular gives; faults name `path`. One the kernel's
// own link ends at (/proc/self/fd/...) is read as named, the kernel resolving it. Each folder that
// holds one is opened once for the request and held while this lives: a folder swapped for a link
// or another folder after it was opened lends none of its files. `place` is where the path led
// (the user's links resolved), for words.
class ChosenFiles {
public:
    struct File {
        Bytes bytes;
        std::filesystem::path place;
    };
    File read(const std::filesystem::path& path, std::uint64_t max_bytes);
    // The same file opened, not read: a regular file within the cap, ready to read (a picked WAV
    // looked at before it is read whole).
    struct Opened {
        UniqueFd fd;
        std::filesystem::path place;
    };
    Opened open(const std::filesystem::path& path, std::uint64_t max_bytes);

private:
    std::map<std::filesystem::path, UniqueFd> folders_;  // by where they were found
};

// How open_named_folder reaches a folder a user names.
struct NamedFolder {
    // The folders missing on the way, and the folder itself, made each from the one above with
    // `mode` (`false`: a missing one is a FileError naming it).
    bool make = false;
    mode_t mode = 0777;
    // Each folder made given `mode` itself through its descriptor, whatever the umask: the engine's
    // own folders (its data folder and the folders above it that it makes, 0700 as the XDG rule
    // asks of a missing data home).
    bool exact_mode = false;
    // A place the engine resolved itself and recorded (no link in it), opened again from "/" with
    // no link followed at any step and shown by that path: a link put on the way since leads
    // nowhere. Nothing is made.
    bool recorded = false;
};

// The one opener of a place a user names: this for a folder (the data folder the environment
// names included, made 0700 with exact_mode), ChosenFiles for a file. A place the engine resolved
// itself and recorded is opened again by this opener too (recorded: no link followed); the
// private temporary and cache folders are held by own_folders.hpp; a set's folder and files by the
// set folders' registry (sets/set_folder_scope.hpp) and the reads beneath them
// (sets/held_set_files.hpp). Beside them only the system's own walk with every link
// on the way followed stays, the layer's own (folder_beneath.hpp): open_recorded_set_folder, for a
// set's folder recorded before its identity was kept, as the import took it, and
// open_regular_following_links, for a path the kernel's own link ends (/proc/self/fd/...), which
// only the system resolves.
//
// The folder at the whole path `path` (made absolute), reached as reach_named_place reaches it
// (another account's link on the way refused) and held: what is held is where the path led as it
// was walked, and its shown path is that real place, the one a reply names. Made as `how` says;
// one that is no folder is a FileError naming it, as are the other file faults.
Dir open_named_folder(const std::filesystem::path& path, const NamedFolder& how = {});
// The opener of a writer's folder, nothing made:
// walked once as the form above walks it, the deepest folder of its way that stands held as that
// form holds it, and the names missing below it, outermost first (none when the folder stands).
// The writer judges that held folder and makes what is missing from it, so a folder renamed or
// swapped on the way after the walk leads it nowhere else. A file where a folder of the way should
// stand is missing as a folder: its maker meets it (EEXIST, then ENOTDIR as it opens it).
struct NamedWay {
    Dir standing;
    std::vector<std::string> missing;
};
NamedWay open_deepest_standing_folder(const std::filesystem::path& path);
// What a walk does at a folder it reached, told by that folder's status: walk on, stop there
// (nothing past it opened), or walk on but end at the next link instead of following it.
enum class WayAt { On, Stop, NoLinkOn };
using WayStop = std::function<WayAt(const struct stat&)>;
// The same walk, asking `stop` at each folder it reaches on the way: held where it says Stop (its
// `missing` then empty, the rest of the way not walked), or at the folder before a link once it
// said NoLinkOn; a folder a caller knows (a set's own) thereby ends the walk before any link in it
// is followed out of it.
NamedWay open_deepest_standing_folder(const std::filesystem::path& path, const WayStop& stop);

// The error number a fault of open_named_folder or look_at_named stands for, for a caller that tells
// it as the system's own (EACCES for another account's link on the way).
int named_fault_number(const std::exception& fault) noexcept;

}  // namespace quorvex
