// rename_copying: finds sample files again after a set folder was copied by a tool that changed
// file names (an apostrophe or a space that became "_", an accent that was dropped).
//
// The set's .KSC and .KMP files still name the old files. This module pairs each referenced name
// that no longer exists with the one file whose name folds alike, takes back matches that are not
// one to one and finds sample folders whose names changed the same way; core/sets/donor_renames
// keeps what one donor set's copy renamed. It reads folders and scripts; it never writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsers/parse_records.hpp"

namespace quorvex {

namespace fs = std::filesystem;

struct SetRef;

// The reason every resolver stores for a reference it resolved through a rename match.
inline constexpr std::string_view RENAMED_REASON = "rename-copying (' became _)";
// The reason one_to_one stores for a rename match it takes back.
inline constexpr std::string_view RENAME_REFUSED_REASON = "Rename-copying match refused: not one-to-one";
// How long a folder listing is reused, in seconds.
inline constexpr double FOLDERS_SECONDS = 10.0;

// --- Name folding and one-to-one matching ---

// Names that differ only in case (full case folding) or in canonical composition share this key.
std::string same_name_key(std::string_view name);

// The outcome of matching one referenced name: matched (path), ambiguous (two or more
// candidates) or unmatched (neither).
struct FoldMatch {
    std::string reference;
    std::optional<fs::path> path;
    std::vector<fs::path> candidates;
    bool ambiguous() const noexcept { return candidates.size() >= 2; }
    bool operator==(const FoldMatch&) const = default;
};

// Referenced name -> match, in the order of the names' first occurrence.
using FoldMatches = std::vector<std::pair<std::string, FoldMatch>>;
const FoldMatch* find_fold_match(const FoldMatches& matches, std::string_view name);

// The entries that could be a renamed copy of the file (or, with `folders`, the folder) named by
// `reference`, sorted by their lower-cased names.
std::vector<fs::path> fold_candidates(const std::vector<fs::path>& entries, std::string_view reference,
                                      bool folders = false);

// One match for every distinct referenced name that has no file of the same name among `entries`.
FoldMatches match_references(const std::vector<std::string>& references, const std::vector<fs::path>& entries);
// The same, each entry looked at beneath the folder held for `set`.
FoldMatches match_references(const SetRef& set, const std::vector<std::string>& references,
                             const std::vector<fs::path>& entries);

// Takes back, in place, every rename match of one scanned file that is not one to one.
void one_to_one(std::vector<ReferenceResult>& references);

// --- Sample folder matching ---

// The sub-folders of one folder as the listing cache keeps them.
struct FolderListing {
    std::map<std::string, std::vector<fs::path>> fold_map;  // fold key -> sub-folders, scan order
    std::set<std::string> same_names;                         // same-name keys of those sub-folders
};

// Empties the process-wide folder listing cache.
void forget_folders();
// The sub-folders of `parent`, from the cache while younger than FOLDERS_SECONDS, else listed. The
// cache keeps a listing by the identity of the folder descriptor it was listed from: a folder put
// at the name since lends none of the one listed before, however its path is spelt.
FolderListing folders_of(const fs::path& parent);
// The same, `parent` opened beneath the folder held for `set`.
FolderListing folders_of(const SetRef& set, const fs::path& parent);
// The one sub-folder of `parent` that is a renamed copy of `stem`, if there is exactly one.
std::optional<fs::path> match_folder(const fs::path& parent, std::string_view stem);
std::optional<fs::path> match_folder(const SetRef& set, const fs::path& parent, std::string_view stem);
// Where a multisample's samples lie: its own folder, else the one sub-folder beside it whose name
// is the stem in another letter case, else the one renamed copy; the default path when none is.
fs::path sample_folder(const fs::path& kmp_path);
// The same, every folder looked at beneath the folder held for `set`.
fs::path sample_folder(const SetRef& set, const fs::path& kmp_path);
// The .KMP and .KSF reference lines of a script, trimmed, with "/" as separator; by its path alone
// a script of no set, read where it is named.
std::vector<std::string> ksc_lines(const fs::path& path);
// The same, the script read beneath the folder held for `set`.
std::vector<std::string> ksc_lines(const SetRef& set, const fs::path& path);

// The folder's entries without metadata; nothing when it is no folder or cannot be listed.
std::vector<fs::path> rename_listing(const fs::path& folder);
// The names of those entries, in the same order.
std::vector<std::string> rename_listing_names(const fs::path& folder);
// The same of the folder `folder` of `set`, listed beneath the folder held for the set.
std::vector<fs::path> rename_listing(const SetRef& set, const fs::path& folder);
std::vector<std::string> rename_listing_names(const SetRef& set, const fs::path& folder);


// Test hook: replaces the monotonic clock (seconds) of the listing cache; empty restores it.
void set_rename_clock_for_tests(std::function<double()> clock);

}  // namespace quorvex
