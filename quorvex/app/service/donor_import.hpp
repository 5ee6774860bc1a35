// donor_import: the pieces of the donor import that need no engine state.
//
// What the user reads when an import fails, and which folder holds the set when the user chose a
// folder inside it. The request handlers build on these.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class Logger;
struct DonorRecord;
struct PcgInventory;

// True for a plain ValueError or NotEnoughSpace: their message is a finished sentence.
bool is_import_refusal(const std::exception& exc);

// The words for a fault that ended an import of `name`: a refusal's own sentence, the words for an
// operating-system error, or the words for an accident. Nothing for a permission fault the engine
// raised itself (no error number): its own message is already meant for the user.
std::optional<std::string> import_failure_words(const std::exception& exc, std::string_view name);

// True when the folder (or, with `recursive`, anything below it) holds a regular .PCG file.
// A folder that cannot be read holds none.
bool has_pcg(const std::filesystem::path& folder, bool recursive);

// The set's folder for a chosen folder: the folder itself, or its parent or grandparent when that
// holds a .PCG and the chosen folder's tree holds none. Never a file-system root, the home folder
// or the temporary folder. A replacement is logged as "donor_root_resolved".
std::filesystem::path resolve_donor_root(const std::filesystem::path& selected, Logger& log);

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
