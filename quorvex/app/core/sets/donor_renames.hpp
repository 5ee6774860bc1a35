// donor_renames: what one donor set's copy renamed, and the notes the user reads on it.
//
// Built with rename_copying's matching from the set's .KSC scripts and sample folders: the files
// and folders the set references under another name, the ambiguous references and the names an
// output set must use. A record per donor set is kept while the set's files are unchanged. It
// reads folders and scripts; it never writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class HeldSetRoot;

// (the name the set references, the name found on disk)
using RenamedPair = std::pair<std::string, std::string>;
// (the referenced name, the names of the files that could be it)
using AmbiguousName = std::pair<std::string, std::vector<std::string>>;

// What one donor set's copy renamed: which files and sample folders the set references under
// another name, which references are ambiguous, and the names an output set must give the files
// and folders so that the set's scripts and multisamples find them again. Built from the .KSC
// scripts and the sample folders; the .KSF names inside .KMP files are matched later, the first
// time ship_name is asked about a .KSF of their folder. Every path key is the path text
// lower-cased.
class DonorRenames {
public:
    static DonorRenames of(const DonorRecord& donor);

    // The file name an output set gives the donor file at `path`.
    std::string ship_name(const fs::path& path);
    // The folder name an output set gives the donor sample folder `folder`.
    std::string ship_folder(const fs::path& folder) const;

    fs::path root;
    // The set, whose folders are listed and whose multisamples are read beneath its held folder.
    SetRef set;
    std::vector<fs::path> kmp_paths;
    std::map<std::string, std::string> ship;         // file path key -> referenced name
    std::map<std::string, std::string> folders;      // sample folder key -> folder name to use
    std::vector<RenamedPair> renamed;
    std::vector<AmbiguousName> ambiguous;
    std::map<std::string, std::vector<AmbiguousName>> folder_ambiguous;
    std::map<std::pair<std::string, std::string>, fs::path> ksc_found;  // (script key, line) -> file

    // Whether every folder the record listed holds the names it held and every file it read is the
    // one read (same_file), as they stand now.
    bool still_as_read() const;

private:
    // What the record is made from, as it was read.
    void listed(const fs::path& folder, std::vector<std::string> names);
    void marked(const fs::path& file);

    void read_ksc(const fs::path& ksc, const std::unordered_set<std::string>& known);
    void found(const std::string& referenced, const fs::path& path);
    // `held`: the set's folder held for the looks at its sample folders.
    void fold_folders(HeldSetRoot& held);
    void read_folder(const fs::path& folder);

    std::set<std::string> ksf_done_;
    std::map<std::string, std::vector<fs::path>> kmps_by_folder_;
    std::vector<std::pair<fs::path, std::vector<std::string>>> listings_;  // names sorted
    std::vector<std::pair<fs::path, std::string>> marks_;                  // mark keys
};

// The set's renames record, kept while the set's root, file list and scripts are unchanged and the
// folders it listed and files it read are as they were (still_as_read); every caller in that time
// gets the same record.
std::shared_ptr<DonorRenames> donor_renames(const DonorRecord& donor);
// Number of records donor_renames has built (a test hook).
std::uint64_t donor_renames_builds() noexcept;

// The sentences the user reads among a set import's notes; empty when there is nothing to say.
// `into` names the set being built, as your_set does ("your new set", "your set LIVE_2024").
std::string renamed_note(const std::vector<RenamedPair>& renamed, const std::string& into);
std::string ambiguous_note(const std::vector<AmbiguousName>& ambiguous);

}  // namespace quorvex
