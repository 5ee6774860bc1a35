// set_folder_scope: the registry of the set folders a request holds, for every thread of the
// process: each imported set's folder opened once as the request begins (SetFolderScope) and found
// by the set's record id, never by how a path is spelt; the engine's own folders (its data folder,
// its private temporary folder) told by their identities. A set's folder is handed out held
// (held_set_folder), the recorded folder only the registry's own fallback; a place of no set is
// told whether it lies in one of the engine's own folders (own_folder_holding).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/faults.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/held_acts.hpp"

namespace quorvex {

// While one lives, a set's file read through the set files' readers for a set it holds (found by the
// set's record id, never by how a path is spelt) is opened from beneath that set's folder, each
// folder opened once as the scope begins and held while it lives: a link or a mount in a set's
// folder never leads a read out of it, whatever was put there since the import, and a folder
// swapped for another meanwhile lends nothing. It holds for every thread of the process (a
// request's workers read as the request does; the engine serves one request at a time). Scopes
// nest; the innermost holds, the outer one's folders still counting.
class SetFolderScope {
public:
    // Which folder a set's folder is: its device and inode as it was held at the import.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    // A set's folder as chosen, and the folder the import took at its name (none: not known).
    // `resolved`: the path is one the engine resolved already (no link in it), so a link put on the
    // way since is refused.
    // `set_id`: the id of the set's record, by which a reader that knows the set finds its folder
    // (a root without one is not held: nothing would find it).
    struct Root {
        std::filesystem::path path;
        std::optional<Identity> imported;
        bool resolved = false;
        std::string set_id;
    };
    struct Folder {
        std::filesystem::path root;  // as chosen, lexically normal
        Dir folder;                  // invalid when it could not be opened, or is not the folder imported
        int error = 0;               // why not
        std::string refusal;         // the sentence for another folder at the name: none when it is the one
        std::string set_id;          // the set's record id, as the Root gave it
        Dir stand_in;                // refused as another folder: the one standing at the name, to know it by
    };
    // A folder the engine holds open for its own sets (its data folder, a folder one of the data
    // folder's links led to at the start), by a path that named it then (absolute, for words: the
    // folder is found by its identity, never by that path). The caller keeps `folder` while the
    // scope lives.
    struct OwnFolder {
        std::filesystem::path path;
        const Dir* folder = nullptr;
    };
    struct Held {
        std::vector<Folder> folders;
        std::shared_ptr<const std::vector<OwnFolder>> own;
    };

    // Each folder compared when it is opened with the one the import took at its name:
    // another folder there (one renamed or copied into its place since) lends none of its files,
    // and a read of one is refused in words naming the folder. A folder that keeps no identity (the
    // engine's own sets) and lies below one of `own` (the innermost), or below one an outer scope
    // was given, is opened beneath that held folder with no link followed and no mount crossed: a
    // link put there since leads nowhere. Any other is opened as its path leads.
    explicit SetFolderScope(std::vector<Root> roots, std::vector<OwnFolder> own = {});
    ~SetFolderScope();
    SetFolderScope(const SetFolderScope&) = delete;
    SetFolderScope& operator=(const SetFolderScope&) = delete;
    // The folder the scope in force holds for the set whose record id is `set_id`, as it was
    // opened: none when no scope holds that set or its folder could not be opened.
    static std::optional<Identity> held_identity(std::string_view set_id);

private:
    std::shared_ptr<const Held> outer_;
};

// Whether the folder the scope in force holds for the set whose record id is `set_id` is the open
// folder `folder` or lies below it (folder_lies_in: told by the folders' identities, never by where
// their paths are spelt); false when no scope holds that set or its folder could not be opened.
bool held_set_folder_lies_in(std::string_view set_id, const Dir& folder);

// A read refused because another folder (or a link, or a file) stands at a held set folder's name
// since its import: the words name the folder. Other refusals (a link leading out of the folder, a
// pipe in a file's place) are plain FileRefusals.
class SetFolderRefused : public FileRefusal {
public:
    explicit SetFolderRefused(const std::string& message) : FileRefusal(Reason::Outside, message) {}
};

// The folder of the set whose record id is `set_id`, held and shown as `recorded_root`: the folder
// the scope in force holds for that set, lent again; for a set no scope holds, its recorded folder
// `recorded_root` opened for this act (one of the engine's own told by its identity), never a held
// folder matched by its spelling. With no id (a folder no record names yet: one being imported),
// it opens a place the user named: `recorded_root` reached as every named place is (another
// account's link on the way refused, EACCES). Invalid with errno set when it cannot be opened; a
// folder the scope refuses is its SetFolderRefused.
Dir held_set_folder(std::string_view set_id, const std::filesystem::path& recorded_root);
// What `look` finds in that same folder, the held one handed to it as the scope holds it, with no
// descriptor of its own: a look at a set's file per sound costs no pair of calls to lend one. None
// with errno set where held_set_folder gives an invalid folder; its refusal is thrown alike.
std::optional<struct stat> look_in_held_set_folder(std::string_view set_id, const std::filesystem::path& recorded_root,
                                                   const std::function<std::optional<struct stat>(const Dir&)>& look);

// Where the whole path `file` reaches the folder held for the set whose record id is `set_id`
// (held_set_folder's, shown as `recorded_root`): the one answer to which set's folder a file is
// in, from identities alone, never from how the path is spelt. The folder on the file's way that
// is that folder (on a drive that numbers each spelling of a name afresh, one of its device whose
// real place is the held folder's, names compared without case), the way walked down from "/" as
// the user's way there leads until a held set's folder is met and with no link followed below
// one (another set's folder the set's does not lie in ends it): `reached` is the way's spelling of
// it, `name` the file's name below it. Where the scope refused the set's folder as another folder
// at its name since the import (one made again there), that folder, told by its identity, answers
// for the set: its readers refuse it in words naming the folder. Nothing a link at the set's name
// leads to is opened to tell.
// Walked once for a folder of the way while the scope in force lives, and again where the way's
// spelling of the set's folder leads to another folder since (told by identity) or the way met none.
// None where no folder on the way is either: a file its record names is handed down as the set and
// its name below the folder (set_ref_for), never found from the path's letters here.
struct SetFolderWay {
    std::filesystem::path reached;
    std::filesystem::path name;
};
std::optional<SetFolderWay> set_folder_way(std::string_view set_id, const std::filesystem::path& recorded_root,
                                           const std::filesystem::path& file);

// Where a place of no set's folder (a .PCG the user named by itself, the engine's own copy of one)
// lies in the engine's own folders: the innermost folder on the way to `path` (absolute) that is
// one of the scope's own folders or the engine's private temporary folder or lies below one, held
// for the caller and told by its identity (every folder on the way reached as the user's way there
// leads, never matched by its spelling), and `relative` the name below it. None when it lies in
// none. A path spelt at or below the name an own folder was held by, where another folder stands
// since, is refused (SetFolderRefused): that folder lends nothing.
struct OwnFolderPlace {
    Dir folder;
    std::filesystem::path relative;
};
std::optional<OwnFolderPlace> own_folder_holding(const std::filesystem::path& path);

// Whether the scope in force holds the folder of the set whose record id is `set_id`, refused or
// not. Opens nothing.
bool set_folder_held(std::string_view set_id);
// The SetFolderRefused of the set whose record id is `set_id` when the scope in force refused its
// folder (another folder at its name since the import, a link on the way), so a request that
// would read none of its files says why in the words every read of it gives; nothing otherwise
// (a folder gone is the readers' to tell). Opens nothing.
void refuse_refused_set_folder(std::string_view set_id);

// Where the scope in force holds the folder of the set whose record id is `set_id`: `held` when a
// scope holds that set; `place` the held folder's real place, read from its descriptor once while
// the scope lives (empty when the folder was refused or could not be opened or placed).
struct HeldSetPlace {
    bool held = false;
    std::string place;
};
HeldSetPlace held_set_place(std::string_view set_id);

// Noted by the one opener of a set's file (open_set_file) before it opens anything: the file it
// names in words as `shown` is opened as a file of the set whose record id is `set_id` (a drive
// gone before the open fails it under that name too), kept while the scope in force lives where it
// holds that set's folder. A read of it that fails names the file so (FileError::path), and
// a drive gone leaves no folder on its way to tell whose it was: set_of_opened_file tells the set
// the reader was handed.
void note_set_file_opened(std::string_view set_id, const std::filesystem::path& shown);
// The record id of the set whose file the opener was last asked for under the words `shown` while
// the scope in force lives; none when it was asked for none so.
std::optional<std::string> set_of_opened_file(const std::filesystem::path& shown);

// What `look` gives for the file `relative` below the folder the scope in force holds for the set
// whose record id is `set_id`, asked once while that scope lives: every later ask of the same name
// of that folder is answered from the first (a fault is not kept). Without a scope holding the set,
// `look`'s answer each time.
std::optional<struct stat> look_once_in_held_set(std::string_view set_id, const std::filesystem::path& relative,
                                                 const std::function<std::optional<struct stat>()>& look);
// The same for the digest `digest` gives of that file while the look gave it the identity named
// `identity` (identity_text): a file whose identity cannot show a rewrite is read and digested once
// for the request, however many of its steps ask whether it is the file read before. An empty
// digest (none could be taken) is not kept.
std::string digest_once_in_held_set(std::string_view set_id, const std::filesystem::path& relative,
                                    const std::string& identity, const std::function<std::string()>& digest);

}  // namespace quorvex
