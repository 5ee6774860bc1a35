// own_folders: the one opener of the engine's own folders (its data folder, its private temporary
// folder, its cache folder): own_folder finds, judges and holds each, and hands the folder held.
// The private temporary folder is the per-user folder (mode 0700, ours, not a link) where progress
// files, caches and audition files live; the app holds the same folder and names it to the engine
// it starts.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/own/data_folder_entries.hpp"

namespace quorvex {

// Which of the engine's own folders own_folder holds.
enum class OwnFolder {
    // The data folder at OwnFolderAsk::at, judged and held for the engine's life (below).
    Data,
    // The private temporary folder, held since it was found and judged: the one PLEXA_PRIVATE_TEMP
    // names, else `quorvex-<uid>-<random>` made fresh (0700) in `$XDG_RUNTIME_DIR` when that is this
    // user's folder closed to others, else in `$TMPDIR` (`/tmp`). A name another account holds is
    // passed over and nothing of it touched; a folder made fresh is removed whole when the process
    // ends cleanly (exit). A link or a folder that is not ours at the name is a PermissionError. It
    // is judged (a folder of this user, tightened to 0700 through its descriptor) and held at the
    // first ask, and every later ask is handed that folder, whatever the environment says by then;
    // one removed while the process ran (a sweep of the temporary folder) is made again at its name
    // and judged as at first.
    Temporary,
    // The cache folder, of what is kept across sessions and may be made again (the emptied and
    // tidied copies of sets): `$XDG_CACHE_HOME/Plexa Studio`, else `~/.cache/Plexa Studio`, its way
    // walked as a named place's. One that cannot be used (another account's, another's link on the
    // way, one that cannot be made) never stops the work that caches: from then on, for the rest of
    // the run, the caches go to a folder of the private temporary folder instead, and that is told
    // once in the engine log (cache_folder_problem, temp_and_cache_choice.hpp).
    Cache,
};

// What own_folder is asked for; each field says which folders it is for (the others ignore it).
struct OwnFolderAsk {
    // Temporary, Cache: the folder of this name in it rather than the folder itself, made 0700 when
    // missing, opened from its descriptor with no link followed and judged as the folder is (a
    // PermissionError when what stands there is not a folder of this user).
    std::string_view below;
    // Temporary, Cache: false makes nothing (but the private temporary folder itself, made at the
    // first ask): none held when the folder, or `below` in it, is not there; `below` is then opened
    // from its descriptor with no link followed, neither judged nor tightened.
    bool make = true;
    // Data: the data folder's path.
    std::filesystem::path at;
    // Data, at the start: the entries the engine and the app keep in it, each judged.
    std::span<const DataFolderEntry> entries;
    // Data: the engine's start (true), all that OwnFolder::Data says below. The app beside its
    // engine (false), which holds the folder its engine judged: the folder itself alone, opened,
    // judged (the user's, closed to others, the folder the path names) and tightened as at the
    // start, nothing made, locked or judged around it; what is written through it keeps the modes
    // its writers give.
    bool start = true;
};

// An own folder held (own_folder); the data folder with its lock and the folders its links led to
// at the start. Moved, it keeps the very folders it held.
class HeldOwnFolder {
public:
    HeldOwnFolder();
    ~HeldOwnFolder();
    HeldOwnFolder(HeldOwnFolder&&) noexcept;
    HeldOwnFolder& operator=(HeldOwnFolder&&) noexcept;

    // Whether a folder is held: false only for one asked with `make` false that is not there.
    explicit operator bool() const noexcept;
    // The folder held: every file of it is reached from this descriptor (an empty Dir when none).
    const Dir& folder() const& noexcept;
    Dir folder() &&;
    // The folder held, none when it is not there (asked with `make` false).
    std::optional<Dir> if_there() &&;
    // The folder `name` in it; for the data folder's LinkableFolder entries as the start held it:
    // where the user's link there led then, else the folder below the data folder. None when
    // neither stands.
    std::optional<Dir> kept_folder(std::string_view name) const;
    // The folders the engine's own sets lie in, held since the start (the data folder and each
    // folder one of its links led to then), each by every path that named it then: as given, and
    // as the system named it once held. The folders stay this object's; none but the data folder's.
    struct Place {
        std::filesystem::path path;
        const Dir* folder = nullptr;
    };
    const std::vector<Place>& places() const noexcept;
    // Lets go of the data folder's lock and of the linked folders; the folder itself stays held.
    void release() noexcept;

private:
    friend HeldOwnFolder own_folder(OwnFolder, const OwnFolderAsk&);
    struct Held;
    std::unique_ptr<Held> held_;
};

// The one opener of the engine's own folders: `which` held, its way walked as a named place's and
// it judged a folder of this user and tightened to 0700 through its descriptor (with `below`, the
// folder of that name in it, as OwnFolderAsk says).
// The data folder at `ask.at`, judged and held for the engine's life:
// - Its way: DataFolderRefused for a link another account made on the way to it (each step
//   walked as a secure shell walks the way to its keys, the user's links and root's followed), or
//   for a folder above it (or above where a link to it leads) that another account owns or that
//   others may write in, but a sticky one, root's, or one only the user's own private group may
//   write in (no other account has that group as its own or as a member of an entry with its
//   number).
// - The folder: made 0700 where it is missing (missing folders above it too), whatever the
//   umask; a link another account made at its name, a folder another user owns or that group or
//   others may write in is DataFolderRefused; it is opened one folder at a time from "/" with no
//   link followed, seen to be the folder the path names, held, and tightened to 0700 through
//   that descriptor; a system without /proc/self/fd (which the database reaches it by) is refused.
// - Its lock (ENGINE_LOCK_FILE, flock through the held folder): DataFolderInUse while another
//   engine holds it, before anything else in the folder is touched.
// - Its `ask.entries`: each judged through the held folder's descriptor, DataFolderRefused in a
//   sentence naming it when it is not the user's own: another account's, a file with a second
//   name (a hard link), or a link (for a LinkableFolder: a link another account made, or one
//   leading to a folder another account owns or may write in, or below folders judged as the data
//   folder's are); an entry of the user's own wider than 0600 (a folder 0700) is tightened. The
//   folder a LinkableFolder's link leads to is held too, judged as the data folder is.
// The data folder and those folders become the engine's private folders (set_private_folder).
// File faults reach the caller.
HeldOwnFolder own_folder(OwnFolder which, const OwnFolderAsk& ask = {});

}  // namespace quorvex
