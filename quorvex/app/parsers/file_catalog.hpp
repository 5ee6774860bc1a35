// file_catalog: indexes the files of a donor set or a project and resolves Korg file references.
//
// A .KSC script or a .KMP multisample names other files by references that may be bare names,
// paths relative to the referring file or to the set's folder, or absolute paths from another
// machine, in any case and with the keyboard's other name forms or the names a copying tool
// changed. FileCatalog resolves one such reference to exactly one indexed file with a confidence
// and a reason, or reports it ambiguous or not found. On Linux a name is matched exactly first and
// then case-insensitively, and names that differ only in case are reported, never guessed. A
// reference never leads outside its set's folder: a path that leaves it (through "..", an absolute
// path or a link) is refused with a reason. The only file-system work is placing paths: a set's
// by the folder held for it, others as their links lead.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "files/identity/hashing.hpp"
#include "models/project_schema.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct SetRef;

namespace fs = std::filesystem;

inline constexpr std::string_view EXACT_PATH_REASON = "Resolved exact relative or absolute path";
inline constexpr std::string_view EXACT_RELATIVE_REASON = "Resolved exact donor-relative path";
inline constexpr std::string_view NOT_FOUND_REASON = "Referenced file was not found in the index";
// A reference whose paths all lead outside the set's folder, and that nothing else resolved.
inline constexpr std::string_view OUTSIDE_REFERENCE_REASON = "Refused: the reference leads outside the set's folder";
// The one matching file is a link whose target lies outside its set's folder.
inline constexpr std::string_view OUTSIDE_LINK_REASON =
    "Refused: the matching file is a link that leads outside the set's folder";

// The catalogue's answer for one reference.
struct Resolution {
    std::optional<std::string> resolved_path;  // the matched record's path as the record holds it
    std::string confidence;                    // "high", "medium" or "unknown"
    std::string reason;
    bool ambiguous = false;
    std::optional<std::string> renamed_from;   // set only by a unique rename-copying match
    std::optional<std::string> ship_as;

    bool operator==(const Resolution&) const = default;
    Json to_json() const;
};

class FileCatalog {
public:
    explicit FileCatalog(const std::vector<FileRecord>& records = {});
    static FileCatalog from_donor_record(const DonorRecord& donor_record);
    static FileCatalog from_project(const Project& project);

    // Files the record under its path, names, donor-relative path and folded name.
    void add(const FileRecord& record);

    // The record at that path: the exact canonical path first, else the one record whose path
    // differs only in case; none when there is no such record or several. A path of `set` (best its
    // name below the set's folder) is placed as the set's files are (by the folder held for it); one
    // of no set where its links lead.
    const FileRecord* find_by_path(const fs::path& path) const;
    const FileRecord* find_by_path(const fs::path& path, const SetRef& set) const;
    // Copies of the records with that name in any case, in order of adding; every donor set when
    // no id is given.
    std::vector<FileRecord> find_by_filename(std::string_view name,
                                             const std::optional<std::string>& donor_record_id = std::nullopt) const;

    // `source_folder`: the folder the reference is read from, for a set with a folder best named
    // below it (a whole path is the set's where its way meets the folder held for the set); the
    // set's own folder is named below it too, so that nothing is read at a path composed of its
    // recorded place.
    Resolution resolve_reference(std::string_view reference, const std::string& donor_record_id,
                                 const fs::path& donor_root, const std::optional<fs::path>& source_folder = std::nullopt,
                                 const std::vector<fs::path>& fold_folders = {}) const;

    // resolve_reference of each of `references`, in order, the set's folder placed once for all.
    std::vector<Resolution> resolve_references(const std::vector<std::string>& references,
                                               const std::string& donor_record_id, const fs::path& donor_root,
                                               const std::optional<fs::path>& source_folder = std::nullopt,
                                               const std::vector<fs::path>& fold_folders = {}) const;

    const std::vector<FileRecord>& records() const noexcept { return records_; }

    // The entries of a folder of `set` that holds records, as the catalogue listed it while adding
    // them (file-attribute names left out, in listing order); none when it was not listed whole, or
    // the folder there now is another or changed since.
    const std::vector<std::string>* listing_of(const fs::path& folder, const SetRef& set) const;

private:
    struct Lookup {
        std::optional<std::size_t> record;  // the one record found
        std::size_t matches = 0;            // how many records share the case-insensitive key
    };
    // A set's folder as written (absolute): which place lies in it is asked of the folders on the
    // place's way (set_folder_way), never of this spelling.
    struct SetRoot {
        fs::path lexical;
    };
    static SetRoot set_root_of(const fs::path& root);
    // The records filed under one key, in order of adding: nearly always one, held in place.
    class IndexList {
    public:
        std::size_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        std::size_t operator[](std::size_t i) const noexcept { return i == 0 ? first_ : more_[i - 1]; }
        void set(std::size_t i, std::size_t index) noexcept { (i == 0 ? first_ : more_[i - 1]) = index; }
        void push_back(std::size_t index) {
            if (size_ == 0) first_ = index;
            else more_.push_back(index);
            ++size_;
        }

    private:
        std::size_t first_ = 0;
        std::size_t size_ = 0;
        std::vector<std::size_t> more_;
    };
    // Records by a lower-cased name or path; every set's records share an entry, and a lookup for
    // one set keeps only that set's records.
    using Indexes = std::unordered_map<std::string, IndexList>;
    // Looks up string keys by any text without making a string of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    // A folder met while adding: its entries that are plainly not links, as one listing tells
    // them (none when the folder cannot be listed), and its canonical form once it is needed.
    struct AddFolder {
        std::unordered_set<std::string, TextHash, std::equal_to<>> plain;
        std::unordered_set<std::string, TextHash, std::equal_to<>> links;  // the entries that are links
        std::vector<std::string> names;  // every entry but file attributes, in listing order
        bool listed = false;             // read to its end without a fault
        std::optional<std::string> canonical;
        std::string folded_key;  // the canonical form lower-cased
        bool leads_out = false;  // one of a set that could not be opened: a link out of the set's folder
    };

    // Files `index` in place of the first entry `same` holds for, else after the others.
    template <typename Same>
    static void filed_once(IndexList& indexes, std::size_t index, Same same) {
        for (std::size_t i = 0; i < indexes.size(); ++i)
            if (same(indexes[i])) return indexes.set(i, index);
        indexes.push_back(index);
    }
    // The entries of one set, or all of them when no set is named, in order.
    std::vector<std::size_t> of_set(const IndexList& indexes, const std::optional<std::string>& donor_record_id) const;

    Resolution resolve_with(std::string_view reference, const std::string& donor_record_id, const fs::path& donor_root,
                            const std::optional<fs::path>& source_folder, const std::vector<fs::path>& fold_folders,
                            const std::optional<SetRoot>& set_root,
                            std::optional<bool> source_in_set = std::nullopt) const;
    Lookup lookup_path(const fs::path& canonical) const;
    Lookup lookup_relative(const std::string& donor_record_id, const std::string& normalized) const;
    std::vector<std::size_t> filename_matches(std::string_view name, const std::optional<std::string>& donor_record_id) const;
    // The rename-copying step: the one record in the folder the reference points to, under one of
    // the bases, whose name folds like the referenced name.
    std::optional<Resolution> resolve_folded(const std::string& normalized, const std::string& donor_record_id,
                                             const std::vector<fs::path>& bases,
                                             const std::optional<SetRoot>& set_root) const;
    // The refusal of a found record that lies outside its set's folder, if it does.
    std::optional<Resolution> outside_refusal(std::size_t index, const std::string& donor_record_id,
                                              const std::optional<SetRoot>& set_root) const;
    Resolution found(std::size_t index, std::string_view confidence, std::string reason) const;
    // Whether no step of resolve_reference could find a record for the plain relative reference
    // `normalized` (no "..", not absolute) of a set whose files are placed by text: no record
    // bears its name, a name form of it, its folded name or its donor-relative path. Told from the
    // indexes alone, so a script naming many files the set lacks costs no path work for them.
    bool surely_unknown(const std::string& normalized, const std::vector<std::string>& parts) const;
    // The canonical path text of a record's path, and the folder whose canonical form gave it
    // (none when the path was placed whole); `leads_out`: a link of the set whose target lies
    // outside its folder, as the set's readers judge it beneath the folder held for the set.
    std::string canonical_for_add(const std::string& path, const SetRef& set, const AddFolder*& folder, bool& leads_out);
    AddFolder& add_folder(std::string_view parent, const SetRef& set);
    void reserve_more(std::size_t count);

    std::vector<FileRecord> records_;
    std::vector<std::string> canonical_;  // per record, when filed: its canonical path text
    std::vector<std::string> relative_;   // per record, when filed: its donor-relative path normalised
    std::vector<bool> leads_out_;         // per record: a link leading out of its set's folder
    Indexes by_path_;                     // lower-cased canonical path
    Indexes by_name_;                     // lower-cased name
    Indexes by_relative_;                 // lower-cased normalised donor-relative path
    std::unordered_map<std::string, Indexes> by_folded_;  // lower-cased canonical folder -> folded name
    std::unordered_set<std::string, TextHash, std::equal_to<>> folded_names_;  // every folded name, any folder
    std::map<std::string, SetRoot> roots_;  // donor set id -> its folder, when known
    std::map<FileIdentity, AddFolder> add_folders_;  // by the identity of the folder's descriptor
    // The folder each parent text of a set reached while records were added: opened once, not per record.
    std::unordered_map<std::string, FileIdentity> added_parents_;
    std::unordered_map<std::string, AddFolder> unopened_folders_;  // folders that could not be opened, by set id and path text
};

}  // namespace quorvex
