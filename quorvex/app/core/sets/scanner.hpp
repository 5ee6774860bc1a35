// scanner: reads a donor set's folder into its DonorRecord, and answers questions about set folders.
//
// A set is a folder that holds a .PCG with, somewhere below it, its .KSC scripts, .KMP
// multisamples and .KSF samples. scan_donor_record walks the set's folder (operating-system
// metadata left out, links to folders not entered, links to files outside the folder left out)
// and files every regular file by extension into
// the record's lists, in sorted path order, recording every folder it could not read as an error
// text; parse_donor_pcgs adds a report of each .PCG's inventory. The primary .PCG of a set with
// several is the one named under set_layout "primary_pcg", else the one whose Program and
// Combination banks hold the most objects; a .PCG that holds Set Lists and no such objects is the
// primary's Set List companion. Twin copies are a DUDERU and a NAUTILUS .PCG of one set in one
// folder. A set root is a folder that directly holds a .PCG. Inventories come from the shared
// inventory cache, so no .PCG is read twice while it is unchanged.
//
// Before a set is recorded the import asks whether its .PCG's records can be read at all
// (unreadable_object_sizes: an OASYS set, an unknown model, banks of record sizes the keyboard
// does not write) and whether the files its scripts and multisamples load are all there
// (donor_completeness, which reads each .KSC and .KMP once and resolves every name through the
// set's own file catalogue, renamed copies included). Set Lists that play sounds the file lacks
// are counted by set_lists_only_slots.
#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/sets/donor_renames.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/file_attributes.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// (phase, percent 0..100, detail, index)
using ScanProgress = std::function<void(const std::string& phase, int percent, const std::string& detail, int index)>;

// Phases the scanner reports.
inline constexpr const char* SCAN_PHASE_FILES = "Scanning set files";
inline constexpr const char* SCAN_PHASE_PARSE = "Reading scripts and multisamples";
inline constexpr const char* SCAN_PHASE_PCG = "Reading PCG files";

// scan_status values.
inline constexpr const char* SCAN_STATUS_SCANNED = "scanned";
inline constexpr const char* SCAN_STATUS_ERROR = "error";

struct ScanOptions {
    ScanProgress on_progress;     // optional
    bool parse_files = true;      // read the files' contents into parse_reports
    bool hash_samples = false;    // record the SHA-256 of .KSF and .KMP files
    bool parse_kmp_files = true;  // (with parse_files) the .KMP reports
    bool parse_pcg_files = true;  // (with parse_files) the .PCG reports
};

// Fills the record in place: the five file lists, sample_folders (folders holding .KSF or .KMP
// files), errors (the text of each folder that could not be read, and of a root that is missing;
// non-empty means the set cannot be used), warnings ("Could not inspect <file>: ..." for a file
// whose status cannot be read, which is left out, "Could not hash <file>: ..." for a sample
// that cannot be read for its digest, and, sorted, the sentence of set_file_exclusion for each
// file that is a link out of the set's folder or far too large for its kind, which is left out
// too: never listed, hashed or read), scan_status, scanned_at, and set_layout (kept, or an empty
// map when it was none). With parse_files the parse reports are made anew: one "ksc" report per
// script and, with parse_kmp_files, one "kmp" report per multisample (names resolved among the
// set's files), then with parse_pcg_files one "pcg" report per .PCG.
// Answers the failure behind each text of errors, in their order, with the system's number
// (none for a root that is no folder the walk may enter), so that no caller reads it from the words.
std::vector<WalkError> scan_donor_record(DonorRecord& record, const ScanOptions& options = {});

// Adds (or replaces) the "pcg" parse report (names and inventory) of each .PCG of the record.
void parse_donor_pcgs(DonorRecord& record, const ScanProgress& on_progress = {});

// Folders at or below `folder` (itself included) that directly hold a .PCG, in path order.
// The file-system fault of a top folder that cannot be listed passes on; deeper folders that
// cannot be listed are passed over.
std::vector<fs::path> set_roots_in(const fs::path& folder);
// The same, listed beneath `top`, the folder held as the caller opened and judged it; with
// `identities`, each root's folder as the walk held it, in the same order.
std::vector<fs::path> set_roots_below(const Dir& top, const fs::path& folder,
                                      std::vector<FolderIdentity>* identities = nullptr);

// True when a .KSF or .KMP lies in the set's folder or below it, outside any deeper set root: the
// folder the request holds for the set, listed from its descriptor (no set id: as the user names it).
bool holds_own_samples(const SetRef& set);

// The path of the set's main .PCG: set_layout "primary_pcg" when set, else the one whose Program
// and Combination banks hold the most objects (the first in list order on a tie); "" when the set
// has no .PCG.
std::string primary_pcg_path(const DonorRecord& record);

// The .PCG that holds the Set Lists going with the primary's sounds when the primary's own Set
// Lists are all empty: another .PCG of the set with an assigned Set List slot and no Program or
// Combination objects; "" when none.
std::string set_list_companion(const DonorRecord& record);

// {"duderu": path, "nautilus": path} for a DUDERU and a NAUTILUS .PCG of the set lying in one
// folder whose names are equal once a model word ("duderu", "nautilus") at their end is dropped;
// empty otherwise.
std::map<std::string, std::string> twin_pcgs(const DonorRecord& record);

// One text per reason the .PCG's object records cannot be read; empty when they can. An OASYS
// set and a set of unknown model always give one (their record layout is not known); otherwise
// each Program or Combination bank chunk whose count and record size do not fit it, and each bank
// whose record size is not the one the detected keyboard writes, gives one. Never throws for a
// damaged or unreadable file.
std::vector<std::string> unreadable_object_sizes(const fs::path& pcg, const SetRef& set = {});

// Which files a set's scripts and multisamples load that the set does not hold.
struct DonorCompleteness {
    // References the .KSC scripts make to .KMP and .KSF files that no file of the set answers,
    // as the script writes them ("/" as separator), in script order, each once.
    std::vector<std::string> ksc_missing;
    // (read_kmps) .KSF files the .KMP files play that are not there: the path below the set's
    // folder where the multisample looks for them, in multisample order, each once.
    std::vector<std::string> kmp_missing;
    // .KSC and .KMP files that could not be read, so what they load is not known (set-relative).
    std::vector<std::string> unreadable;
    // (referenced name, name found) for files and sample folders found under a changed name.
    std::vector<RenamedPair> renamed;
    // (referenced name, names that could be it) for references that several files answer.
    std::vector<AmbiguousName> ambiguous;
    bool read_kmps = false;

    // Nothing missing and nothing unreadable (renamed and ambiguous files do not count).
    bool is_complete() const noexcept;
    // {"complete", "read_kmps", "ksc_missing", "kmp_missing", "unreadable", "renamed" [[name,
    // found]...], "ambiguous" [[name, [candidates]]...]}
    Json to_json() const;
};

// Reads each .KSC of the record once and, with read_kmps, each .KMP once; resolves their names
// through the set's own files (exact, case, renamed copies). Never fails for a file that cannot
// be read: it is listed under `unreadable`.
DonorCompleteness donor_completeness(const DonorRecord& record, bool read_kmps);

// The warning an incomplete set carries begins with this.
inline constexpr std::string_view INCOMPLETE_DONOR_PREFIX = "INCOMPLETE DONOR";

// Drops any earlier "INCOMPLETE DONOR" warning of the record, then, when the set is not complete,
// adds one that says what is missing. Calling it again with the same result changes nothing.
void flag_incomplete_donor(DonorRecord& record, const DonorCompleteness& completeness);

// The note for the user about an incomplete set; "" when it is complete. It counts what is missing,
// names up to three files and says what to do: "'LIVE' is missing 2 file(s) that its .KSC loads
// (Gone.KSF, Lost.KMP), so sounds that use them may be silent. Copy the whole set folder from the
// keyboard's drive again, then import it again."
std::string incomplete_donor_note(std::string_view set_name, const DonorCompleteness& completeness);

// The number of the .PCG's assigned SBK1 Set List slots that play a Program or Combination the
// file does not hold: the bank the slot's bank byte names (as the file's own slots teach it, else
// by device bank id) is absent, or holds fewer records than the slot's number. Slots with a blank
// or shared opaque reference name no object and are not counted. 0 when none, and for a file
// that cannot be read. Reads the inventory once (through the shared cache).
std::int64_t set_lists_only_slots(const fs::path& pcg, const SetRef& set = {});

}  // namespace quorvex
