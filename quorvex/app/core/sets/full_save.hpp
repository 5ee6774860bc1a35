// full_save: Save All sets that share one folder, and their copies in the application's folder.
//
// The keyboard's Save All writes a set as its .PCG with, beside it, the .KSC script and the sample
// folders, all named after the set; several sets can lie side by side in one folder. sets_in_folder
// tells them apart by name (and by the sample folders each .KSC names), so that each set can be
// imported on its own. copy_set then copies one such set into "Imported sets" in the data folder:
// an unchanged earlier copy of the same set is used again, a changed one gets the next numbered
// folder, and a note "<folder>.origin.json" beside each copy records where it came from. Every file
// is written under a temporary name and renamed into place, so no half-copied file ever carries a
// real name, and a new copy that fails part-way is removed again. The donor import calls these.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Endings (lower case) that make a .KSC line a reference to a sample file.
inline constexpr std::array<std::string_view, 3> KSC_REFERENCES = {".kmp", ".ksf", ".ksc"};
// The folder in the data folder that holds the copied sets.
inline constexpr std::string_view STAGING_FOLDER = "Imported sets";
// Appended to a copy folder's name to name its note.
inline constexpr std::string_view ORIGIN_SUFFIX = ".origin.json";

// One Save All set found among several in one folder.
struct FullSaveSet {
    fs::path folder;              // the searched folder, as the caller gave it
    fs::path pcg;                 // the set's .PCG, an entry of `folder`
    std::vector<fs::path> entries;  // pcg first, then the set's own entries by lower-case name
    // The searched folder as it was held when it was listed, so that the copy reads the very
    // folder the search judged; none (a set made by hand): `folder` is opened again.
    std::shared_ptr<const Dir> held;

    // The .PCG's name without its extension, case kept.
    std::string name() const;
    bool operator==(const FullSaveSet& other) const {
        return folder == other.folder && pcg == other.pcg && entries == other.entries;
    }
};

// The sets of a folder that holds at least two sets with entries of their own; empty otherwise
// (no .PCG, one .PCG, or fewer than two owners). Never fails for the folder's own file-system
// problems; the computer's (out of open files or memory, a read error) are thrown, never taken
// for a folder that holds no sets.
std::vector<FullSaveSet> sets_in_folder(const fs::path& folder);
// The set among several in its folder that the .PCG belongs to; none when it is alone.
std::optional<FullSaveSet> set_of_pcg(const fs::path& pcg);
// The .PCG named like the sample folder, lying beside it; none when there is none.
std::optional<fs::path> pcg_beside_sample_folder(const fs::path& folder);

// Module internals, exposed for the copy and for tests.
// Whether a file name belongs to the .PCG with that stem (LIVE.KSC, LIVE_userbank.KSC).
bool owned_name(std::string_view name, std::string_view stem);
// Whether a folder name belongs to the .PCG with that stem (LIVE, LIVE_A, LIVE_AB unless another
// .PCG of the folder has that stem). `stems` holds the lower-case stems of the folder's .PCGs.
bool owned_folder(std::string_view name, std::string_view stem, const std::set<std::string>& stems);
// Lower-case first folder names of the sample files the .KSC script `name` of the held folder
// names (read beneath it as a set's file); empty when unreadable, the computer's faults thrown. A
// script with more lines, or a longer line, than a keyboard writes is a DamagedScript in the
// script reader's words: the folders it names are not known.
std::set<std::string> ksc_folders(const Dir& folder, const std::string& name);

// ---- Copying a set into the application's folder

// A file of the set to copy: its path (for words), its path relative to the set's folder, its
// size and whole identity as it was judged, and, where its drive's times cannot show a rewrite in
// place (identity_cannot_tell_a_rewrite), the SHA-256 of its bytes as they were then.
struct SetFile {
    fs::path source;
    fs::path relative;
    std::int64_t size = 0;
    FileIdentity identity;
    std::string digest;
};
using SetFileList = std::vector<SetFile>;

// The result of a copy.
struct Copied {
    fs::path folder;         // the copy folder
    std::int64_t size = 0;   // bytes of every file in the manifest, copied now or earlier
    bool reused = false;     // the folder existed and not one file had to be copied
    // A sentence, ending in LEFT_OUT_ENDING, for each entry of the set the copy left out: a link it
    // does not take, a disk mounted in the set's folder, a file far too large for its kind.
    std::vector<std::string> left_out;
};

// The files still to copy do not fit on the volume.
QUORVEX_FAULT(NotEnoughSpace, ValueError)

// Called after each copied file: percent 0..100 and the source file's name.
using CopyProgress = std::function<void(int percent, const std::string& file_name)>;

// The regular files of the entries of the set's folder held as `set_folder`, every one judged
// beneath it: a file as itself, a folder walked top down in name order (metadata skipped, no link
// to a folder entered, no mount crossed, vanished entries passed over). A link is taken only while
// it leads to a file in the folder; what is refused (a link to a folder or out of the folder, a
// mount, a file far too large for its kind) is left out and named in `left_out`, when given. The
// computer's faults (out of open files, a read error) and a refused permission are thrown.
SetFileList set_files_of(const Dir& set_folder, const std::vector<fs::path>& entries,
                         std::vector<std::string>* left_out = nullptr);
// {"<relative path, '/'-joined, lower-cased>": [size, mtime ns, ctime ns(, SHA-256)]} in file-list
// order: each file's whole identity as it was judged (and its digest, when it has one), by which an
// earlier copy is known for this one.
Json set_manifest(const SetFileList& files);
// The .PCG's absolute path with links resolved as the user's way there leads (unresolved when that
// fails).
std::string copy_key(const fs::path& path);
// The note beside a copy folder, read beneath the engine's own folder that holds it; an empty
// object when it is missing or unreadable.
Json origin_record(const fs::path& stage);

// The copy folder to use in "Imported sets" (held as `imported`): "<name>", "<name> (2)", ... the
// first that is free or holds an earlier copy of this very set with the same manifest (a link or a
// file at a name is passed over). Creates nothing.
fs::path staging_folder_for(const FullSaveSet& found, const Dir& imported,
                            const std::optional<Json>& manifest = std::nullopt);
// Copies the set's files that the copy folder lacks or holds in another size or time, after a
// free-space check (NotEnoughSpace), into "Imported sets" held as `imported`; what it leaves out
// is named in the result. A damaged .KSC of the set is a refusal (ValueError) before anything is
// made: the sample folders it names are not known, so no copy could be told whole. Writes the note
// first, then each file through a temporary sibling, keeping the source's permission bits and
// times; every step goes through the folders held from `imported`, no link followed. A fault
// removes the temporary file and, when this call made the copy folder, the folder (through its own
// descriptor) and its note; then it passes on.
// The copy is recorded (IMPORT_COPY_WORK) before its note is written, and the record goes once the
// copy is whole or taken away: a stop between leaves the next start its name.
Copied copy_set(const FullSaveSet& found, const Dir& imported, const CopyProgress& progress = {});
// The kind of work record a copy under way leaves in the data folder.
inline constexpr const char* IMPORT_COPY_WORK = "importCopy";
// Puts right what a copy stopped part way left in "Imported sets" held as `imported`, by the copy
// folders' recorded names: a copy this work began (`detail` says it was new) goes whole with its
// note when everything in it is a file its note lists, a temporary of one, or a folder of those;
// an earlier copy it was finishing keeps its whole files and loses only the temporaries of its
// listed files; a note's temporaries go too. Nothing else is touched. False when `imported` is
// not held or its drive went while it was swept.
bool sweep_recorded_copy(const Dir& imported, const std::vector<std::string>& names, const Json& detail) noexcept;
// The "shown" path of the note of a folder directly in "Imported sets"; empty otherwise.
std::string copied_from(const fs::path& root);
// "1.2 GB" from 2^30 bytes on (one decimal, ties to even), else whole MB (ties to even, at least 1).
std::string size_words(std::int64_t size);
std::string copied_from_note(std::int64_t size, bool reused = false);
std::string sample_folder_note(const fs::path& folder, const fs::path& pcg);


}  // namespace quorvex
