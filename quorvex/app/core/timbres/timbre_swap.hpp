// timbre_swap: replacing the Program of one Combination timbre.
//
// plan_replacement checks a chosen Program against the timbre and the target keyboard before
// anything changes, records what the timbre plays now and what it would play, decides whether the
// Program must come into the new set as a companion because it plays its own set's samples, and
// words the notes the user sees; the plan gives the row the project stores (models/timbre_repoints
// reads those rows and settles the companions they want) and the form the app shows. The sample
// memory comparison shows what a replacement brings into the new set and frees. Nothing here
// changes the project.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/timbres/mute_timbres.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

struct Project;
struct PatchSelection;

// The placed Program keys of the sounds the user placed; companions brought in for replacements do
// not count.
std::set<PlacedProgramKey> customer_placed_program_keys(const Project& project);

// The replacement of one Combination timbre's Program, planned before anything changes.
struct ReplacementPlan {
    std::string combination_key;
    std::string combination;          // the Combination's name
    std::string combination_pcg;
    std::int64_t combination_bank = 0;
    std::int64_t combination_slot = 0;
    std::string combination_digest;
    std::string donor_record_id;
    std::int64_t timbre = 0;          // 1-based
    // What the timbre plays now: "deviceBankId", "slot", "name", "where".
    Json original;
    Replacement replacement;
    std::string replacement_set;      // the chosen Program's set; "KORG GM" for a GM Program
    std::string package_id;
    std::string replacement_donor_id;
    std::string replacement_digest;
    std::string replacement_where;
    bool companion_needed = false;    // the chosen Program comes into the new set with its samples
    std::string verdict;              // of the timbre's present Program
    std::vector<std::string> reasons;
    std::optional<std::string> refusal;
    std::vector<std::string> notes;

    // The row stored under the timbre's number: "mode", "verdict", "reasons", "original",
    // "replacement" (the choice plus "packageId", "donorRecordId", "digest", "set"), "companion",
    // "fromEdit".
    Json row(std::string_view companion = {}, bool from_edit = false) const;
    // For the app: "combinationKey", "combination", "timbre", "original", "replacement",
    // "bringsItsOwnSet", "refusal", "notes".
    Json to_dict() const;
};

// What plan_replacement is asked; bank, slot and timbre are whole numbers or their decimal text.
struct ReplacementRequest {
    std::string combination_pcg;
    Json combination_bank;
    Json combination_slot;
    Bytes combination_blob;
    std::string combination_name;
    std::string donor_record_id;
    Json timbre;
    Replacement replacement;
    std::string package_id;
    const DonorRecord* replacement_donor = nullptr;
};

// Checks the choice and plans it; a refusal is the plan's `refusal`, never raised. ValueError
// when bank, slot or timbre is not a whole number.
ReplacementPlan plan_replacement(const Project& project, SetReader& reader, const ReplacementRequest& request);

// The companion already placed for the Program `replacement` names (same normalised .PCG, bank and
// slot): a sound on a target slot whose `brought_for` is not empty. Null when there is none.
PatchSelection* companion_for(Project& project, const Replacement& replacement);
const PatchSelection* companion_for(const Project& project, const Replacement& replacement);

// Sample files of the placed sounds, each once, with their sizes, in the order first met. The key
// is the file's resolved absolute path, lower-cased.
using FileSizes = std::vector<std::pair<std::string, std::int64_t>>;
using FileSizeLookup = std::function<std::optional<std::int64_t>(const std::string& key)>;

// The required files of the selected, placed sounds; `size_of` is asked with the key and an
// unknown file counts 0 bytes.
FileSizes union_files(const Project& project, const FileSizeLookup& size_of);

// What a change of the placed sounds brings and frees: "brings", "frees" (each "multisamples",
// "multisampleNames" (the first 12, sorted), "samples", "bytes"), "beforeBytes", "afterBytes".
Json memory_change(const FileSizes& before, const FileSizes& after);

}  // namespace quorvex
