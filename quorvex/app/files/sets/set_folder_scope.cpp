#include "files/sets/set_folder_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/text_format.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/database/dir_database.hpp"
#include "files/folder/dir.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/folder/held_acts.hpp"
#include "files/own/private_folders.hpp"
#include "files/held/unique_fd.hpp"
#include "files/named/named_paths.hpp"
#include "files/named/named_places.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_rules.hpp"
#include "files/names/path_spellings.hpp"

namespace quorvex {

namespace {

// The folder the registry holds, lent for one act as a Dir of its own (the same open folder, so the
// registry's stays open whatever the act does): invalid with errno set when the computer has no
// descriptor to spare.
Dir lent_folder(const Dir& folder, const std::filesystem::path& shown = {}) { return Dir(duplicate(folder).descriptor(), shown); }

// The folder `relative` below the folder the registry holds as `folder`, opened beneath it: -1
// with errno set.
UniqueFd open_folder_of(const Dir& folder, const std::filesystem::path& relative) {
    UniqueFd opened(-1);
    int error = 0;
    {
        const Dir held = lent_folder(folder);
        opened = held.valid() ? held.open(relative, O_RDONLY | O_DIRECTORY) : UniqueFd(-1);
        error = errno;
    }
    errno = error;
    return opened;
}

// The set folders of the scope in force, for every thread of the process: a step of a request
// run on a worker (parallel parsing, sample copies) reads from beneath the same descriptors.
std::mutex scope_guard;
std::shared_ptr<const SetFolderScope::Held> scope_in_force;

std::shared_ptr<const SetFolderScope::Held> held_set_folders() {
    std::lock_guard lock(scope_guard);
    return scope_in_force;
}

// A file or folder of the engine's own that no set folder holds, and the held folder it lies in:
// one of the scope's own folders (the data folder, where My Samples and the Save All copies stand),
// or the engine's private temporary folder (the copies it makes of a set's .PCG), or a folder below
// one, held for this act and told one of them by its identity, and `relative` the name below it.
struct OwnPlace {
    std::optional<Dir> folder;
    std::filesystem::path relative;
    const Dir& dir() const { return *folder; }
};
// The folders a judging of a path opened by their paths, each once, keyed by its spelling: what
// is judged twice is judged on one folder, never on two that stood at the name in turn.
using OpenedWay = std::map<std::filesystem::path, Dir>;
std::optional<OwnPlace> own_place_of(const SetFolderScope::Held* held, const std::filesystem::path& path,
                                     OpenedWay* opened = nullptr);


// The registry's form for the folder of no set's record (a folder being imported, a place the user
// named), or of a set no scope holds under its id: beneath the engine's own folder it lies in, told
// by that folder's identity, else as the user's way there leads; a held set folder is never
// matched by the path's spelling. -1 with errno set (EACCES for another account's link, or for a
// folder put at an own folder's name).
UniqueFd open_folder_of_no_set(const std::filesystem::path& folder);
// The folder a user names, held as open_named_folder holds it, for the openers here that answer
// with a descriptor: -1 with errno set (EACCES for another account's link on the way).
UniqueFd named_folder_descriptor(const std::filesystem::path& path) noexcept {
    try {
        return open_named_folder(path).descriptor();
    } catch (const std::exception& fault) {
        errno = named_fault_number(fault);
        return UniqueFd(-1);
    }
}

// The folder `folder` names opened as the user's way there leads, once per judging.
const Dir& opened_once(OpenedWay& opened, const std::filesystem::path& folder) {
    auto found = opened.find(folder);
    if (found == opened.end()) found = opened.emplace(folder, Dir(named_folder_descriptor(folder), folder)).first;
    return found->second;
}

// The held own folder that the folder `at` (held as the user's way there leads) is, told by
// identity: its device and inode compared with each own folder's held descriptor, never its
// spelling. Another folder put at an own folder's name since is none of them.
const SetFolderScope::OwnFolder* own_folder_at(const std::vector<SetFolderScope::OwnFolder>* own, const Dir& at) {
    if (!own || own->empty()) return nullptr;
    const std::optional<struct stat> info = at.valid() ? held_status(at) : std::nullopt;
    if (!info) return nullptr;
    for (const SetFolderScope::OwnFolder& folder : *own) {
        if (!folder.folder || !folder.folder->valid()) continue;
        const std::optional<struct stat> held = held_status(*folder.folder);
        if (held && held->st_dev == info->st_dev && held->st_ino == info->st_ino) return &folder;
    }
    return nullptr;
}

// The innermost folder on the way to `normal` that is one of the engine's own or lies below one,
// each folder reached as the user's way there leads and told by its identity (the scope's own
// folders, and those in_private_folder knows), never by the path's spelling: a copy is found
// however its path is spelt, and what lies below that folder is reached beneath it, so a link put
// in it since leads nowhere.
std::optional<OwnPlace> own_place_reached(const SetFolderScope::Held& held, const std::filesystem::path& normal,
                                          OpenedWay& opened) {
    if (!normal.has_filename() || is_path_through(normal.native())) return std::nullopt;
    std::vector<Dir> given;
    if (held.own)
        for (const SetFolderScope::OwnFolder& folder : *held.own)
            given.push_back(folder.folder ? lent_folder(*folder.folder) : Dir());
    std::filesystem::path rest = normal.filename();
    for (std::filesystem::path folder = normal.parent_path(); folder.has_relative_path();
         rest = folder.filename() / rest, folder = folder.parent_path()) {
        const Dir& at = opened_once(opened, folder);
        if (!at.valid() || (!held_folder_within(at, given) && !in_private_folder(at))) continue;
        OwnPlace out;
        out.relative = std::move(rest);
        out.folder.emplace(std::move(opened.extract(folder).mapped()));
        return out;
    }
    return std::nullopt;
}

// Refuses (SetFolderRefused) `normal` (a file, or a folder itself) where its way reaches, at the
// name of one of its folders, the folder that stands now at the name one of the engine's own
// folders was held by, and is another: that folder is none of the engine's and lends nothing.
// Told by identities: what stands at each name on the way (a link as a link) compared with what
// stands at the own folder's name, so a link of the user's that leads there since is the user's
// way to a place of no set, read as named; the name an own folder was held by is only where the
// one standing there is looked for.
void refuse_look_alike(const SetFolderScope::Held& held, const std::filesystem::path& normal, OpenedWay& opened) {
    if (!held.own) return;
    for (const SetFolderScope::OwnFolder& own : *held.own) {
        if (!own.folder || !own.folder->valid()) continue;
        const Dir& now = opened_once(opened, own.path);
        const std::optional<struct stat> at = now.valid() ? held_status(now) : std::nullopt;
        const std::optional<struct stat> kept = held_status(*own.folder);
        // Nothing there (or nothing that can be reached) is told by the read itself.
        if (!at || !kept || (at->st_dev == kept->st_dev && at->st_ino == kept->st_ino)) continue;
        // What stands at that name itself: the other folder, or a link put there since.
        const Dir& beside = opened_once(opened, own.path.parent_path());
        const std::optional<struct stat> standing = beside.valid() ? beside.entry(own.path.filename()) : std::nullopt;
        if (!standing) continue;
        for (std::filesystem::path folder = normal; folder.has_relative_path(); folder = folder.parent_path()) {
            const Dir& above = opened_once(opened, folder.parent_path());
            const std::optional<struct stat> info = above.valid() ? above.entry(folder.filename()) : std::nullopt;
            if (!info || info->st_dev != standing->st_dev || info->st_ino != standing->st_ino) continue;
            throw SetFolderRefused("The folder " + quoted_text(own.path.string()) + " is not the folder Plexa Studio " +
                                   "kept its own files in there since it started: another folder stands in its " +
                                   "place now, so Plexa Studio reads nothing of it as its own. Put its folder back, " +
                                   "or start Plexa Studio again.");
        }
    }
}

std::optional<OwnPlace> own_place_of(const SetFolderScope::Held* held, const std::filesystem::path& path,
                                     OpenedWay* opened) {
    if (!path.is_absolute() || !held) return std::nullopt;
    const std::filesystem::path normal = folder_spelling(path);
    OpenedWay here;
    OpenedWay& way = opened ? *opened : here;
    // Told by the identities of the folders on its way, never by the path's spelling: another
    // spelling of an own folder is one, and a folder put at an own folder's name since is refused.
    if (std::optional<OwnPlace> reached = own_place_reached(*held, normal, way)) return reached;
    refuse_look_alike(*held, normal, way);
    return std::nullopt;
}

// A set's folder that keeps no identity of its import: beneath the engine's held folder that holds
// it (own_place_of's), else from "/" with no link followed when its path was resolved (a folder
// being imported), else as its path leads (a set recorded before identities were kept).
// A folder put at an own folder's name since is refused, `refusal` its sentence.
Dir open_unimported_root(const std::filesystem::path& root, bool resolved, const SetFolderScope::Held& held, int& error,
                         std::string& refusal) {
    error = 0;
    std::optional<OwnPlace> place;
    OpenedWay way;
    try {
        place = own_place_of(&held, root, &way);
    } catch (const SetFolderRefused& refused) {
        refusal = refused.what();
        error = EACCES;
        return Dir();
    }
    if (place) {
        UniqueFd opened = open_folder_of(place->dir(), place->relative);
        if (opened.raw() < 0) error = errno;
        return Dir(std::move(opened), root);
    }
    const std::filesystem::path normal = folder_spelling(root);
    const SetFolderScope::OwnFolder* holder =
        held.own && !held.own->empty() ? own_folder_at(held.own.get(), opened_once(way, normal)) : nullptr;
    if (!holder) return open_recorded_set_folder(root, resolved, error);
    Dir lent(duplicate(*holder->folder).descriptor(), root);  // the held folder itself
    if (!lent.valid()) error = errno;
    return lent;
}

std::optional<SetFolderScope::Identity> folder_identity_of(const Dir& folder) {
    const std::optional<struct stat> info = held_status(folder);
    if (!info) return std::nullopt;
    return SetFolderScope::Identity{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino)};
}

}  // namespace

SetFolderScope::SetFolderScope(std::vector<Root> roots, std::vector<OwnFolder> own) {
    auto held = std::make_shared<Held>();
    {
        std::lock_guard lock(scope_guard);
        if (own.empty() && scope_in_force) held->own = scope_in_force->own;
    }
    if (!own.empty()) {
        for (OwnFolder& folder : own) folder.path = folder_spelling(folder.path);
        held->own = std::make_shared<const std::vector<OwnFolder>>(std::move(own));
    }
    for (Root& chosen : roots) {
        const std::filesystem::path root = chosen.path.lexically_normal();
        // A folder is found by its set's id alone: one given without it would never be read.
        if (!root.is_absolute() || chosen.set_id.empty()) continue;
        // A set the import took keeps the path it resolved: a link put on the way to it since leads
        // nowhere. The engine's own folders (My Samples, the Save All copies) keep no identity and
        // are opened beneath the folder the engine holds them in.
        int error = 0;
        std::string refusal;
        Dir opened = chosen.imported ? open_recorded_set_folder(root, true, error)
                                     : open_unimported_root(root, chosen.resolved, *held, error, refusal);
        Folder folder{root, std::move(opened), error, std::move(refusal)};
        folder.set_id = std::move(chosen.set_id);
        if (chosen.imported && (folder.error == ELOOP || folder.error == ENOTDIR))
            folder.refusal = "The way to the folder " + quoted_text(root.string()) + " passes a link or a file now, " +
                             "where the imported set's folder stood, so Plexa Studio does not read it as the set. " +
                             "Put the imported folder back, or import the set again from where it is now.";
        // Another folder at the set's name (renamed or copied there since the import) is not the
        // set the user imported: none of its files is read as the set's. Told only where the drive
        // keeps a folder's number: a stick's set is told by its files' own looks instead.
        if (const std::optional<Identity> now = folder_identity_of(folder.folder);
            now && chosen.imported && *now != *chosen.imported && keeps_folder_numbers(folder.folder)) {
            folder.stand_in = std::move(folder.folder);
            folder.folder = Dir();
            folder.refusal = "The folder " + quoted_text(root.string()) + " is not the set's folder that was imported: " +
                             "another folder stands in its place now, so Plexa Studio does not read it as the set. " +
                             "Put the imported folder back, or import this folder again.";
        }
        held->folders.push_back(std::move(folder));
    }
    std::lock_guard lock(scope_guard);
    // The outer scope's folders stay held, and are looked at, for paths no folder here holds.
    if (scope_in_force)
        for (const Folder& folder : scope_in_force->folders) {
            Dir copy = folder.folder.valid() ? duplicate(folder.folder) : Dir();
            Dir stand_in = folder.stand_in.valid() ? duplicate(folder.stand_in) : Dir();
            held->folders.push_back(
                Folder{folder.root, std::move(copy), folder.error, folder.refusal, folder.set_id, std::move(stand_in)});
        }
    outer_ = std::move(scope_in_force);
    scope_in_force = std::move(held);
}

SetFolderScope::~SetFolderScope() {
    std::lock_guard lock(scope_guard);
    scope_in_force = std::move(outer_);
}

namespace {

// The held folder of the innermost scope in force for the set whose record id is `set_id`; none
// when no scope holds that set.
const SetFolderScope::Folder* held_set(const SetFolderScope::Held* held, std::string_view set_id) {
    if (held && !set_id.empty())
        for (const SetFolderScope::Folder& folder : held->folders)
            if (folder.set_id == set_id) return &folder;
    return nullptr;
}

}  // namespace

std::optional<SetFolderScope::Identity> SetFolderScope::held_identity(std::string_view set_id) {
    const std::shared_ptr<const Held> held = held_set_folders();
    const Folder* folder = held_set(held.get(), set_id);
    return folder ? folder_identity_of(folder->folder) : std::nullopt;
}

bool set_folder_held(std::string_view set_id) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    return held_set(held.get(), set_id) != nullptr;
}

void refuse_refused_set_folder(std::string_view set_id) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    if (const SetFolderScope::Folder* folder = held_set(held.get(), set_id); folder && !folder->refusal.empty())
        throw SetFolderRefused(folder->refusal);
}

bool held_set_folder_lies_in(std::string_view set_id, const Dir& folder) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    const SetFolderScope::Folder* set = held_set(held.get(), set_id);
    return set && set->folder.valid() && folder.valid() && held_folder_within(set->folder, folder);
}

Dir held_set_folder(std::string_view set_id, const std::filesystem::path& recorded_root) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    const SetFolderScope::Folder* folder = held_set(held.get(), set_id);
    if (!folder) {
        // A set no scope holds, or a folder no record names yet (one being imported, a place the
        // user named): its folder as the user names it, never a held set's by its spelling.
        refuse_nul_in_path(recorded_root.native());
        return Dir(open_folder_of_no_set(recorded_root.lexically_normal()), recorded_root);
    }
    if (!folder->refusal.empty()) throw SetFolderRefused(folder->refusal);
    if (!folder->folder.valid()) {
        errno = folder->error;
        return Dir();
    }
    return lent_folder(folder->folder, recorded_root);
}

std::optional<struct stat> look_in_held_set_folder(std::string_view set_id, const std::filesystem::path& recorded_root,
                                                   const std::function<std::optional<struct stat>(const Dir&)>& look) {
    // The scope's folders stay open while `held` is: the look borrows the folder for its length.
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    const SetFolderScope::Folder* folder = held_set(held.get(), set_id);
    if (!folder || !folder->refusal.empty() || !folder->folder.valid()) {
        const Dir opened = held_set_folder(set_id, recorded_root);
        if (!opened.valid()) return std::nullopt;
        return look(opened);
    }
    return look(folder->folder);
}

namespace {

// A place no held set folder lends, reached without matching any held folder by its spelling: the
// engine's own place the scope in force knows (own_place_of), else none.
std::optional<OwnPlace> own_place_by_identity(const std::filesystem::path& path) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    static const SetFolderScope::Held none;
    return own_place_of(held ? held.get() : &none, path);
}

UniqueFd open_folder_of_no_set(const std::filesystem::path& folder) {
    std::optional<OwnPlace> own;
    try {
        own = own_place_by_identity(folder);
    } catch (const SetFolderRefused&) {
        errno = EACCES;  // a folder put at an own folder's name
        return UniqueFd(-1);
    }
    if (own) return open_folder_of(own->dir(), own->relative);
    return named_folder_descriptor(folder.lexically_normal());
}

}  // namespace

std::optional<OwnFolderPlace> own_folder_holding(const std::filesystem::path& path) {
    std::optional<OwnPlace> place = own_place_by_identity(path);
    if (!place) return std::nullopt;
    return OwnFolderPlace{std::move(*place->folder), std::move(place->relative)};
}

namespace {

// The real places of the held folders of the innermost scope in force, each read from its
// descriptor once while that scope lives.
struct HeldPlaces {
    std::weak_ptr<const SetFolderScope::Held> scope;
    std::map<const SetFolderScope::Folder*, std::string> places;
};
std::mutex held_places_guard;
HeldPlaces held_places;

std::string held_place(const std::shared_ptr<const SetFolderScope::Held>& held, const SetFolderScope::Folder& folder) {
    {
        std::lock_guard lock(held_places_guard);
        if (held_places.scope.lock() != held) {
            held_places.scope = held;
            held_places.places.clear();
        }
        if (const auto found = held_places.places.find(&folder); found != held_places.places.end()) return found->second;
    }
    std::string place = folder.folder.real_place();
    std::lock_guard lock(held_places_guard);
    if (!place.empty() && held_places.scope.lock() == held) held_places.places.emplace(&folder, place);
    return place;
}

// The looks made at the held sets' files while the innermost scope in force lives: by the held
// folder and the file's name below it.
struct HeldLooks {
    std::weak_ptr<const SetFolderScope::Held> scope;
    std::map<std::pair<const SetFolderScope::Folder*, std::string>, std::optional<struct stat>> looks;
    std::map<std::tuple<const SetFolderScope::Folder*, std::string, std::string>, std::string> digests;
    // By the held folder and a folder's spelling: how much of that spelling is the way to the held
    // folder (none: it meets no such folder), kept while the scope lives.
    std::map<std::pair<const SetFolderScope::Folder*, std::string>, std::optional<std::filesystem::path>> ways;
    // By the words a set's file was opened under: the set's record id.
    std::map<std::string, std::string> opened;
};
std::mutex held_looks_guard;
HeldLooks held_looks;

}  // namespace

HeldSetPlace held_set_place(std::string_view set_id) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    const SetFolderScope::Folder* folder = held_set(held.get(), set_id);
    HeldSetPlace out;
    if (!folder) return out;
    out.held = true;
    if (folder->refusal.empty() && folder->folder.valid()) out.place = held_place(held, *folder);
    return out;
}

namespace {

// The answer kept in `memo` under `key` while the scope `held` is the innermost in force, else
// `compute`'s, kept where `keep` says so; computed outside the lock.
// The kept looks, emptied when `held` is not the scope they were kept for; under held_looks_guard.
HeldLooks& looks_of(const std::shared_ptr<const SetFolderScope::Held>& held) {
    if (held_looks.scope.lock() != held) {
        held_looks.scope = held;
        held_looks.looks.clear();
        held_looks.digests.clear();
        held_looks.ways.clear();
        held_looks.opened.clear();
    }
    return held_looks;
}

template <typename Memo, typename Key, typename Compute, typename Keep>
auto once_in_scope(const std::shared_ptr<const SetFolderScope::Held>& held, Memo HeldLooks::*memo, Key key,
                   const Compute& compute, const Keep& keep) {
    {
        std::lock_guard lock(held_looks_guard);
        looks_of(held);
        if (const auto found = (held_looks.*memo).find(key); found != (held_looks.*memo).end()) return found->second;
    }
    auto answer = compute();
    std::lock_guard lock(held_looks_guard);
    if (keep(answer) && held_looks.scope.lock() == held) (held_looks.*memo).emplace(std::move(key), answer);
    return answer;
}

}  // namespace

std::optional<struct stat> look_once_in_held_set(std::string_view set_id, const std::filesystem::path& relative,
                                                 const std::function<std::optional<struct stat>()>& look) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    const SetFolderScope::Folder* folder = held_set(held.get(), set_id);
    if (!folder) return look();
    // A fault is not kept: the next ask looks again.
    return once_in_scope(held, &HeldLooks::looks, std::pair(folder, relative.lexically_normal().string()), look,
                         [](const std::optional<struct stat>&) { return true; });
}

void note_set_file_opened(std::string_view set_id, const std::filesystem::path& shown) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    if (!held_set(held.get(), set_id)) return;
    std::lock_guard lock(held_looks_guard);
    looks_of(held).opened.insert_or_assign(shown.lexically_normal().string(), std::string(set_id));
}

std::optional<std::string> set_of_opened_file(const std::filesystem::path& shown) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    if (!held) return std::nullopt;
    std::lock_guard lock(held_looks_guard);
    const HeldLooks& looks = looks_of(held);
    const auto found = looks.opened.find(shown.lexically_normal().string());
    if (found == looks.opened.end()) return std::nullopt;
    return found->second;
}

std::string digest_once_in_held_set(std::string_view set_id, const std::filesystem::path& relative,
                                    const std::string& identity, const std::function<std::string()>& digest) {
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    const SetFolderScope::Folder* folder = held_set(held.get(), set_id);
    if (!folder) return digest();
    return once_in_scope(held, &HeldLooks::digests,
                         std::tuple(folder, relative.lexically_normal().string(), identity), digest,
                         [](const std::string& taken) { return !taken.empty(); });
}

namespace {

// The folder `on_drive` (held on a drive that numbers each spelling of a name afresh) reached
// again as its drive lists it: from "/" along its own place as the user's way there leads until
// its drive, and on it each name beneath the folder before by the spelling the drive lists that
// name's entry by (the one entry the name finds there without case), no link followed. Two ways
// to one folder in other letters reach the one number the drive gives its listed spelling, so
// its device and inode tell it. None where it cannot be reached so.
std::optional<Dir> as_drive_lists(const Dir& on_drive, OpenedWay& opened) {
    const std::optional<struct stat> held = held_status(on_drive);
    const std::filesystem::path place(on_drive.real_place());
    if (!held || !place.is_absolute()) return std::nullopt;
    std::optional<Dir> here;
    std::filesystem::path at = place.root_path();
    const std::filesystem::path names = place.relative_path();
    for (auto part = names.begin();; ++part) {
        if (!here) {
            const Dir& way = opened_once(opened, at);
            const std::optional<struct stat> info = way.valid() ? held_status(way) : std::nullopt;
            if (!info) return std::nullopt;
            if (info->st_dev == held->st_dev) here.emplace(duplicate(way).descriptor(), at);
        }
        if (part == names.end()) break;
        at /= *part;
        if (!here) continue;
        const std::optional<std::vector<HeldEntry>> entries = list_held_folder(here->fd());
        if (!entries) return std::nullopt;
        const std::string name = part->string();
        const std::string lowered = lower_name(name);
        const HeldEntry* listed = nullptr;
        for (const HeldEntry& entry : *entries)
            if (S_ISDIR(entry.info.st_mode) && (entry.name == name || (!listed && lower_name(entry.name) == lowered)))
                listed = &entry;
        if (!listed) return std::nullopt;
        Dir below(here->open(listed->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW), at);
        if (!below.valid()) return std::nullopt;
        here.emplace(std::move(below));
    }
    if (here && here->valid()) return here;
    return std::nullopt;
}

// The identity the held set's folder `top` is told by on a way: its device and inode, on a drive
// that numbers each spelling afresh those of the folder reached again as the drive lists it.
std::optional<FolderIdentity> top_identity(const Dir& top, bool by_listing, OpenedWay& opened) {
    if (by_listing) {
        const std::optional<Dir> listed = as_drive_lists(top, opened);
        const std::optional<struct stat> info = listed ? held_status(*listed) : std::nullopt;
        if (info) return folder_identity(*info);
    }
    const std::optional<struct stat> info = held_status(top);
    return info ? std::optional(folder_identity(*info)) : std::nullopt;
}

// Whether the folder `here` of a way is the held set's folder told by `top` (top_identity): by its
// device and inode, reached again as its drive lists it where the drive numbers each spelling.
bool is_top(const Dir& here, const struct stat& info, const FolderIdentity& top, bool by_listing, OpenedWay& opened) {
    if (folder_identity(info).device != top.device) return false;
    if (folder_identity(info) == top) return true;
    if (!by_listing) return false;
    const std::optional<Dir> listed = as_drive_lists(here, opened);
    const std::optional<struct stat> again = listed ? held_status(*listed) : std::nullopt;
    return again && folder_identity(*again) == top;
}

// The spelling of the folder of `folder`'s way that is `top`, walked down from "/": each folder
// reached as the user's way there leads until a held set's folder is met, and below one no link
// followed, so nothing a link in a set's folder leads to outside it is opened to tell. Another
// set's folder that `top` does not lie in ends the walk: the file is that set's. None when the way
// never meets `top`.
std::optional<std::filesystem::path> way_to(const Dir& top, const SetFolderScope::Held* held,
                                            const std::filesystem::path& folder) {
    OpenedWay opened;
    const bool by_listing = numbers_each_spelling(top);
    const std::optional<FolderIdentity> kept = top_identity(top, by_listing, opened);
    if (!kept) return std::nullopt;
    const auto another_set = [&](const struct stat& info) -> const Dir* {
        if (!held) return nullptr;
        for (const SetFolderScope::Folder& set : held->folders) {
            if (!set.folder.valid()) continue;
            const std::optional<struct stat> at = held_status(set.folder);
            if (at && at->st_dev == info.st_dev && at->st_ino == info.st_ino) return &set.folder;
        }
        return nullptr;
    };
    std::filesystem::path at = folder.root_path();
    const std::filesystem::path names = folder.relative_path();
    std::optional<Dir> within;  // from a set's folder on, each name opened beneath the one before
    for (auto part = names.begin();; ++part) {
        const Dir* here = nullptr;
        if (within) here = &*within;
        else here = &opened_once(opened, at);
        const std::optional<struct stat> info = here->valid() ? held_status(*here) : std::nullopt;
        if (!info) return std::nullopt;
        if (is_top(*here, *info, *kept, by_listing, opened)) return at;
        if (!within) {
            if (const Dir* other = another_set(*info)) {
                if (!held_folder_within(top, *other)) return std::nullopt;
                within.emplace(duplicate(*here).descriptor(), at);
            }
        }
        if (part == names.end()) return std::nullopt;
        at /= *part;
        if (within) {
            Dir below(within->open(*part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW), at);
            if (!below.valid()) return std::nullopt;
            within.emplace(std::move(below));
        }
    }
}

// way_to's answer for the held set folder `kept` (`top`), asked once while the scope `held` lives
// and kept under the file's spelling, whether it met the set's folder or none: a request asks the
// way of its files many times (of each set's, for a file of no set), and while it lives their
// reads go beneath the folder it holds for the set, never to what stands at a name since; the
// next request walks afresh.
std::optional<std::filesystem::path> way_once(const std::shared_ptr<const SetFolderScope::Held>& held,
                                              const SetFolderScope::Folder* kept, const Dir& top,
                                              const std::filesystem::path& place) {
    const auto key = std::pair(kept, place.string());
    {
        std::lock_guard lock(held_looks_guard);
        HeldLooks& looks = looks_of(held);
        if (const auto at = looks.ways.find(key); at != looks.ways.end()) return at->second;
    }
    std::optional<std::filesystem::path> told = way_to(top, held.get(), place);
    std::lock_guard lock(held_looks_guard);
    if (held_looks.scope.lock() == held) held_looks.ways.insert_or_assign(key, told);
    return told;
}

}  // namespace

std::optional<SetFolderWay> set_folder_way(std::string_view set_id, const std::filesystem::path& recorded_root,
                                           const std::filesystem::path& file) {
    if (!file.is_absolute() || !file.has_filename() || file.native().find('\0') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path normal = folder_spelling(file);
    const std::filesystem::path folder = normal.parent_path();
    const std::shared_ptr<const SetFolderScope::Held> held = held_set_folders();
    const SetFolderScope::Folder* kept = held_set(held.get(), set_id);
    // The folder the set is known by on the way, borrowed while `held` keeps it (a set's files are
    // asked of it many times a request): the one held for it, or, refused, the folder that stood at
    // its name then (its readers say why they read none of it); a set no scope holds, opened here.
    std::optional<Dir> opened;
    const Dir* top = nullptr;
    if (kept && !kept->refusal.empty()) {
        if (kept->stand_in.valid()) top = &kept->stand_in;
    } else if (kept) {
        if (kept->folder.valid()) top = &kept->folder;
    } else {
        try {
            if (opened.emplace(held_set_folder(set_id, recorded_root)); opened->valid()) top = &*opened;
        } catch (const SetFolderRefused&) {
            // refused by no scope holding it: nothing on the way is the set's
        }
    }
    if (!top) return std::nullopt;
    // Asked once for a folder while the scope lives; the place itself (the set's folder named
    // another way) only where its folder's way does not meet the set's.
    const auto reach = [&](const std::filesystem::path& place) {
        return kept ? way_once(held, kept, *top, place) : way_to(*top, held.get(), place);
    };
    std::optional<std::filesystem::path> reached = reach(folder);
    if (!reached) reached = reach(normal);
    if (!reached) return std::nullopt;
    return SetFolderWay{.reached = *reached, .name = normal.lexically_relative(*reached)};
}

}  // namespace quorvex
