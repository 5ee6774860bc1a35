// timbre_swap: replacing the Program of one Combination timbre, and the companions it brings.
//
// plan_replacement checks a chosen Program against the timbre and the target keyboard before
// anything changes, records what the timbre plays now and what it would play, decides whether the
// Program must come into the new set as a companion because it plays its own set's samples, and
// words the notes the user sees; the plan gives the row the project stores and the form the app
// shows. A companion remembers the replacements that want it in `brought_for` (tags
// "<combination key>#<timbre>"); settle_companions keeps those lists in step with the stored rows
// and drops companions no row wants (the project document calls it after removing a donor set, the
// timbre replacement service after changing rows). The sample memory comparison shows what a
// replacement brings into the new set and frees. Only settle_companions changes the project.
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
#include "utils/json_text.hpp"

namespace quorvex {

struct Project;
struct PatchSelection;

inline constexpr std::string_view MODE_REPLACE = "replace";

// True when the value is an object whose "mode" is "replace".
bool is_replacement(const Json& row);

// 0-based timbre index -> the stored replacement rows of a repoint entry (repoint rows and keys
// that are not whole numbers are passed over).
std::map<int, Json> registered_parts(const Json& entry);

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

// "<combination key>#<timbre>", timbre in decimal without leading zeros.
std::string companion_tag(std::string_view combination_key, std::int64_t timbre);
// The same with the timbre as decimal text; ValueError when it is not a whole number.
std::string companion_tag(std::string_view combination_key, std::string_view timbre);

// Companion id -> the tags of the stored replacement rows that want it.
std::map<std::string, std::set<std::string>> companions_wanted(const Project& project);

// Sets each companion's `brought_for` to the sorted tags that want it and removes the companions
// that nothing wants; returns their ids in the order of the project's patches. TypeError for a
// repoint entry or timbre choice that is not an object.
std::vector<std::string> settle_companions(Project& project);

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
