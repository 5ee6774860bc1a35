// sample_uses: the keys by which the engine names a set's sample files, and the record of an
// alias sample.
//
// Every .KSF and .KMP file of a set folder is named by its sample id (its path inside the set
// folder, "/" between parts, case as on disk); multisamples find their samples in the folder
// named after the .KMP, ignoring case, through the KSF lookup built here. An Alias says how one
// alias .KSF resolves to the sample that holds its audio. The reference index, the doctor, the
// sample audition and the sample inventory all key files this way, so a file has one key
// everywhere. Nothing here reads the disk.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::sample_uses {

// (folder key, lower-cased file name) -> sample id.
using KsfLookup = std::map<std::pair<std::string, std::string>, std::string>;
// lower-cased file name -> every sample id with that name, ascending.
using KsfByName = std::map<std::string, std::vector<std::string>>;

// How one alias stub resolves.
struct Alias {
    std::optional<std::string> target_file;  // the file name the stub names
    std::optional<std::string> target;       // the sample that holds the audio; absent when unresolved
    std::vector<std::string> chain;          // every file reached, ending with the target when resolved
    bool ambiguous = false;                  // a name fitted several files
    std::optional<std::string> problem;      // why the chain cannot be resolved

    bool operator==(const Alias&) const = default;
};

// The path with every backslash turned into "/"; nothing else changes.
std::string sample_id(std::string_view relative_path);
// The lower-cased part before the last "/"; "" when there is none.
std::string folder_key(std::string_view file_id);
// The lower-cased id without its last "." and what follows.
std::string kmp_folder_key(std::string_view kmp_id);
// The part after the last "/".
std::string file_name(std::string_view file_id);
// The two maps of a set's sample ids; of ids equal but for case the last one wins in the first.
std::pair<KsfLookup, KsfByName> build_ksf_lookup(const std::vector<std::string>& ids);

}  // namespace quorvex::sample_uses
