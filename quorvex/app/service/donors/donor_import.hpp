// donor_import: the donor.import request, and the pieces of the import that need no engine state.
//
// A chosen .PCG or folder is refused up front when it cannot be imported; otherwise the road
// decides what was chosen (a set, a sample folder inside a set, a Save All folder of several sets,
// a folder of set folders) and every set ends in import_one_set: scan, refuse with a sentence the
// user can act on, record in the provenance database, enter into the project, save, gather notes.
// Refusals come before the set is recorded, so a refused set leaves no rows behind. Progress goes
// to the import progress file, each road scaling the reports of the steps it calls into its share.
// The free functions below say what the user reads when an import fails, and which folder holds
// the set when the user chose a folder inside it.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "files/sets/set_folder_scope.hpp"
#include "service/context/dispatcher.hpp"
#include "service/context/progress_files.hpp"

namespace quorvex {

class HostContext;
class Logger;
class ProjectState;
struct DonorCompleteness;
struct DonorRecord;
struct FullSaveSet;
struct PcgInventory;

// A set copied out of a Save All folder: its .PCG there, and which folder that was (none when it
// cannot be told), so that the folder is known as the user's whatever it is named later.
struct CopiedSet {
    std::string pcg;
    std::optional<SetFolderScope::Identity> folder;
};

// An import step's progress report: phase, percent (0..100, may carry a fraction), detail.
using ImportProgress = std::function<void(const std::string& phase, double percent, const std::string& detail)>;

class DonorImport {
public:
    DonorImport(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    Json on_donor_import(const Json& params);

    // Scans, checks, records and saves one set folder; the per-set result. `id`: the id the set's
    // record takes, by which the request's scope holds its folder (none: the id of the set recorded
    // at `root` before, else a new one).
    // `origin`: the Save All set the folder is a copy of, and the folder it was copied from.
    Json import_one_set(const std::filesystem::path& root, const Json& params, const ImportProgress& progress,
                        bool final = true, const std::optional<CopiedSet>& origin = std::nullopt,
                        std::string id = {});
    // The id of the set recorded at `root_path` before, else a new one.
    std::string record_id_for(const std::string& root_path) const;
    // Copies one set of a Save All folder into the data folder and imports the copy.
    Json import_full_save(const FullSaveSet& found, const Json& params, const ImportProgress& progress,
                          bool final = true, bool noted = true);
    // Writes the import progress record (file-system faults dropped).
    void write_progress(MonotonicTime started, const std::string& phase, double percent,
                        const std::string& detail = "");

private:
    // A chosen .PCG: the Save All copy import when it is one of several sets in its folder, else
    // the folder import of its folder.
    Json import_pcg(const std::filesystem::path& pcg, const Json& params);
    // A chosen folder: the set beside a sample folder, one set, several sets, or a refusal.
    Json import_folder(const std::filesystem::path& root, const Json& params);
    // The notes about one imported set, in their order; never fails (a fault is logged).
    std::vector<std::string> one_set_notes(const DonorRecord& record, const std::filesystem::path& root,
                                           const std::string& primary, const DonorCompleteness& completeness,
                                           const std::map<std::string, std::string>& twins);
    std::vector<std::string> empty_pages_notes(const DonorRecord& donor, const std::string& pcg);

    HostContext& host_;
    ProjectState& state_;
    ProgressWriter* progress_writer_ = nullptr;  // the running request's, while one runs
};

// True for a plain ValueError or NotEnoughSpace: their message is a finished sentence.
bool is_import_refusal(const std::exception& exc);

// The words for a fault that ended an import of `name`: a refusal's own sentence, the words for an
// operating-system error, or the words for an accident. Nothing for a permission fault the engine
// raised itself (no error number): its own message is already meant for the user.
std::optional<std::string> import_failure_words(const std::exception& exc, std::string_view name);

// True when the folder (or, with `recursive`, anything below it) holds a regular .PCG file.
// A folder that cannot be read holds none.
bool has_pcg(const std::filesystem::path& folder, bool recursive);

// The same for a folder held: the .PCG files below `top` (shown as `folder`), listed through it.
bool has_pcg(const Dir& top, const std::filesystem::path& folder, bool recursive);

// The set's folder for a chosen folder: the folder itself, or its parent or grandparent when that
// holds a .PCG and the chosen folder's tree holds none. Never a file-system root, the home folder
// or the temporary folder. A replacement is logged as "donor_root_resolved". `folder` is the very
// folder looked into (the chosen one as `chosen` holds it, or the one above opened once), for
// the caller to list and import through: a folder put at its path since gets nothing.
struct DonorRoot {
    std::filesystem::path path;
    Dir folder;
};
DonorRoot resolve_donor_root(const std::filesystem::path& selected, const Dir& chosen, Logger& log);

// What the notes of one imported set need to know about the .PCG files directly in its folder.
struct SiblingPcgFacts {
    std::string folder_name;                 // last component of the set's folder
    std::vector<std::string> pcg_names;      // .PCG file names directly in the folder (any order)
    std::string primary_name;                // file name of the set's primary .PCG
    std::vector<std::string> twin_names;     // file names of the set's keyboard twin copies
    std::string companion_name;              // file name of its Set List companion, or ""
    std::string target_platform;             // "duderu" or "nautilus"
};

// Notes on twin copies, Set List companions, Set-List-only files and .PCG files side by side.
// `set_lists_without_sounds` counts, for a .PCG name of the folder, the Set List slots that play
// sounds the file does not hold (non-zero: the file holds only Set Lists).
std::vector<std::string> sibling_pcg_notes(const SiblingPcgFacts& facts,
                                           const std::function<long(const std::string&)>& set_lists_without_sounds);

// The note on copies of several sets (none when no set was copied).
std::vector<std::string> copied_sets_note(const std::vector<Json>& results);

// The note for a .PCG whose Set Lists play `count` slots of sounds it does not hold.
std::string set_lists_without_sounds_note(std::string_view pcg_name, long count);

// Notes on files of the set that could not be read (scanner warnings "Could not hash " and
// "Could not inspect ") and, unless the set already has a note, on sample files without a .KSC.
std::vector<std::string> sample_file_notes(const DonorRecord& donor, bool already_incomplete);

// The note for a .PCG that offers nothing to place, or sounds but no Set Lists: `sounds` is the
// inventory of the .PCG itself, `set_lists` that of the .PCG holding the set's Set Lists.
std::vector<std::string> empty_pages_notes(std::string_view pcg_name, const PcgInventory& sounds,
                                           const PcgInventory& set_lists);

}  // namespace quorvex
