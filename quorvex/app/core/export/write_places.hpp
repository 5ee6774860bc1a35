// write_places: the one answer to "is this place inside an imported set, an exported package or
// one of the engine's own folders (its data folder, its private temporary folder, its cache)?",
// asked by every writer of the user's files before it writes (the export, a
// project saved as, the tidied and edited copies, the support bundle, My Samples), each then
// writing through the very folder it asked about.
//
// The place is a held folder (the folder written in, or the deepest folder of its way that
// stands, what is made below it lying in it too); what it lies in is told by the identities of
// that folder and of every folder above it, walked through ".." from its descriptor (and, from the
// root of a bind mount of a folder, from that folder where its file system is mounted whole), never
// by the spelling of a path: a second way there (a bind mount, a link of the user's) is the same
// folder.
// The data folder is the one the engine holds since it started, whatever stands at its path now,
// with each folder a link of its own led to then (`Imported sets` on another disk, say);
// the private temporary folder and the cache are those the engine holds for this run (own_folder).
// On a drive whose driver numbers each spelling of a name afresh (FUSE's exFAT and FAT), a folder
// of a set on the same drive is also found by its way there, names compared without case, as the
// drive compares them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sets/imported_set_folders.hpp"
#include "files/folder/dir.hpp"
#include "models/project_schema.hpp"

namespace quorvex {

struct PlaceInside {
    enum class Kind { Nothing, ImportedSet, ExportedPackage, DataFolder, TemporaryFolder, CacheFolder };
    Kind kind = Kind::Nothing;
    std::optional<ImportedSetFolder> set;  // ImportedSet: the set's folder (or the one it was copied from)
    std::filesystem::path package;         // ExportedPackage: the package's folder, for words
    explicit operator bool() const noexcept { return kind != Kind::Nothing; }
    // What it lies inside, for a sentence: "your set 'X' (<folder>)", "the folder your set 'X' was
    // imported from (<folder>)", "the package Plexa Studio exported in <folder>", "Plexa Studio's
    // own data folder", "Plexa Studio's own temporary folder, which is emptied when it ends".
    std::string words() const;
    // One of the engine's own folders: what is written there is the engine's to remove.
    bool own_folder() const noexcept {
        return kind == Kind::DataFolder || kind == Kind::TemporaryFolder || kind == Kind::CacheFolder;
    }
};

// What the held folder `place` is or lies inside: the data folder `data` (held since the engine
// started), the engine's private temporary folder or its cache, an imported set's folder of
// `project`, or a folder holding a package this engine exported (its manifest ours); Nothing
// otherwise. `below` are folders under `place` the writer
// writes into that stand already (a package's own folder, to be replaced): they count as the place
// for the data folder and the sets. A FileError when the computer ran out of open files.
PlaceInside place_inside(const Project& project, const Dir& data, const Dir& place,
                         const std::vector<FolderIdentity>& below = {});

// The refusals of an output folder a request names that is not a whole path, or that does not
// stand. The words never quote it (a password pasted there stays out of replies and logs): the
// app shows the folder chosen beside them.
inline constexpr std::string_view OUTPUT_FOLDER_NOT_WHOLE = "The output folder is not a whole path. Choose an output folder.";
inline constexpr std::string_view OUTPUT_FOLDER_MISSING = "The output folder does not exist. Choose an output folder.";

// The refusal of a writer's place, in the export's words: "<cannot> inside <words>. <then>"
// ("<cannot> into <words>. <then>" for one of the engine's own folders), `cannot` as "The package
// cannot go".
std::string place_refusal(const PlaceInside& found, std::string_view cannot, std::string_view then);

// The refusal of the folder a copy of the set `own_set_id` is saved into (a tidied or an edited
// copy): its own folder, the data folder `data` (named where it stands now), or the export's words
// for another set's folder or a package.
std::string copy_place_refusal(const PlaceInside& found, std::string_view own_set_id, const Dir& data);

}  // namespace quorvex
