// placeholder_proofs: what a stopped rename or removal recorded of the entries it left in a folder
// that is not the engine's (the empty entry a rename took its name with first, the folder a
// removal emptied), what proves each the one made, and the sweep that removes only what they prove.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "utils/json_value.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

// The kind of work record a folder's rename without the no-replace flag leaves (rename_no_replace_at's).
inline constexpr const char* RENAME_PLACEHOLDER_WORK = "renamePlaceholder";
// The kind of work record a removal of a folder of ours leaves while it empties it, before the file
// that proves the folder ours goes: a stop before the emptied folder goes leaves it without that
// proof, and the record (emptied_folder_proof, swept as a placeholder's) lets a start remove it,
// empty; one found not empty yet is left for the sweep of what it holds.
inline constexpr const char* EMPTIED_FOLDER_WORK = "emptiedFolder";
// What proves the folder `name` of `folder`, being emptied, the one found empty later: its device
// and inode and its drive's identity (its times move as its entries go); null as placeholder_proof.
Json emptied_folder_proof(const Dir& folder, const std::string& name);
// The same of the folder held as `held`, to be found in `folder` later (under a name it has yet to
// take): a folder keeps its device and inode as it is renamed.
Json emptied_folder_proof(const Dir& folder, const Dir& held);
// What proves the empty folder `name` of `folder` the one a rename made, as its record keeps it:
// its own identity (device, inode, times, and its time to the second alone) and its drive's (the
// mount it was reached through, and a FAT or exFAT volume's serial where it can be read);
// null when it is no folder or its drive cannot be told, and then nothing proves it.
Json placeholder_proof(const Dir& folder, const std::string& name);
// The same of the entry `made` (its status) in the open folder `dir`, whatever its kind.
Json placeholder_proof(int dir, const struct stat& made);
// The drive of the open folder `dir` as a placeholder's proof names it, all its record knows
// between the recording and the making of the entry; none when the drive cannot be told.
std::optional<std::string> drive_proof(int dir);
// Removes the entries `names` that a stopped rename (or a stopped removal) recorded in the held
// folder `folder` (RecordedWork::held), each only while it is the empty folder the rename made (or
// the removal emptied), as `proofs` (the record's detail) knows it: what the rename had put there
// since holds the renamed folder's entries, and an empty folder the record cannot prove the one made
// (another drive mounted at that place, a folder made there since) stays, its name added to `kept`.
// A record stopped between the folder's making and its knowing holds only the drive: the empty
// folder at that name on that drive is the one recorded before it was made. An empty file a rename
// took a name with is recorded and removed alike (its proof marked a file's), only while it is this
// user's empty file of one name. On a FUSE drive, whose driver numbers inodes as they are looked up,
// and on the kernel's FAT and exFAT (each numbering entries afresh, and the drive given another
// device and mount once mounted again), the entry made at the second recorded proves itself, and a
// folder emptied at its name made for the moment does: only on the volume whose serial the proof
// recorded, where it recorded one (another stick of the kind put at that place proves nothing).
// False when the folder is not held.
bool sweep_recorded_placeholders(const Dir& folder, const std::vector<std::string>& names, const Json& proofs,
                                 std::vector<std::string>* kept = nullptr) noexcept;

}  // namespace quorvex
