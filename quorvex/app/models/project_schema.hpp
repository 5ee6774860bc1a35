// project_schema: the project document and the records it is made of.
//
// A Project holds the imported donor sets (DonorRecord with their FileRecords), the chosen sounds
// (PatchSelection) with the files they need (Dependency), the target Set Lists, preferences,
// output settings and the per-set state of timbre repoints, edit/tidy recipes and identities.
// Each record turns into its JSON form (key order is part of the stored format) and back; readers
// take the forms of older versions, and keys a newer version wrote are ignored and logged, so a
// newer file never makes a project unreadable. The records check nothing and touch no files,
// except FileRecord::from_open_file (reads an open file's status) and Project::save/load.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/held/unique_fd.hpp"
#include "utils/json_value.hpp"
#include "utils/shared_list.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class Dir;

// Text-to-text map that keeps the order its entries were made in (lookups are linear: these maps
// hold a chosen sound's few files).
class TextMap {
public:
    using Entry = std::pair<std::string, std::string>;

    std::string& operator[](std::string_view key) {
        for (Entry& entry : entries_)
            if (entry.first == key) return entry.second;
        return entries_.emplace_back(std::string(key), std::string()).second;
    }
    const std::string* find(std::string_view key) const {
        for (const Entry& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    bool erase(std::string_view key) {
        return std::erase_if(entries_, [&](const Entry& entry) { return entry.first == key; }) > 0;
    }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    std::vector<Entry>::const_iterator begin() const noexcept { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const noexcept { return entries_.end(); }

    bool operator==(const TextMap&) const = default;

private:
    std::vector<Entry> entries_;
};

// `prefix`, "_" and the first 12 hexadecimal digits of a random version-4 UUID ("file_3f9a0c21b7de").
std::string new_id(std::string_view prefix);

// The current UTC time to whole seconds: "2025-03-01T14:05:09+00:00" (fraction dropped).
std::string utc_now_iso();

// The same form for a moment given as seconds since the epoch.
std::string utc_iso_from_seconds(std::int64_t seconds_since_epoch);

// Collects the keys of stored records that this version does not know, so that a load can log
// them once instead of failing.
class IgnoredKeys {
public:
    void add(std::string_view record, std::string_view key);
    const std::vector<std::string>& names() const noexcept { return names_; }
    // Logs one "project_keys_ignored" event when anything was collected.
    void log() const noexcept;

private:
    std::vector<std::string> names_;
};

// One file of a donor set.
struct FileRecord {
    std::string id;                     // new_id("file")
    std::string donor_record_id;        // the donor set that holds the file
    std::string path;                   // as the caller gave it
    std::string relative_path;          // below the donor set's folder, joined by "/"
    std::string name;                   // last path component, case kept
    std::string extension;              // ".pcg", ".ksf", lower-cased; empty when none
    std::int64_t size = 0;              // bytes
    std::string modified_time;          // UTC, utc_now_iso form
    std::optional<std::string> sha256;  // digest text when the creator supplied one

    // Describes a file of a set from the file itself, open as `file` (the caller opened it beneath
    // the set's folder): its size and modification time from that descriptor. FileError when its
    // status cannot be read; ValueError when `donor_root` is not a leading run of the path's
    // components (no resolving: both absolute or both relative).
    static FileRecord from_open_file(std::string file_path, const fs::path& donor_root, std::string donor_record_id,
                                     const UniqueFd& file, std::optional<std::string> sha256 = std::nullopt);
    // The same from a status already read (its size and modification time), as a folder walk has it.
    static FileRecord from_status(std::string file_path, const fs::path& donor_root, std::string donor_record_id,
                                  std::int64_t size, std::int64_t modified_seconds,
                                  std::optional<std::string> sha256 = std::nullopt);
    // TypeError for a non-object or a missing required key; unknown keys are ignored and collected.
    static FileRecord from_dict(const Json& data, IgnoredKeys* ignored = nullptr);
    // Exactly nine keys, in field order.
    Json to_dict() const;

    bool operator==(const FileRecord&) const = default;
};

// One imported donor set.
struct DonorRecord {
    std::string id;
    std::string name;
    std::string root_path;
    SharedList<FileRecord> pcg_files;
    SharedList<FileRecord> ksc_files;
    SharedList<FileRecord> kmp_files;
    SharedList<FileRecord> ksf_files;
    SharedList<FileRecord> other_files;
    std::vector<std::string> sample_folders;
    std::vector<Json> parse_reports;         // objects, stored unchanged
    Json set_layout = Json::object();        // "provenance_package_id" names its source_package row
    std::string scan_status = "not_scanned";
    std::optional<std::string> scanned_at;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    bool is_open = true;                      // open in the donor browser

    // The records of the five file lists in order .PCG, .KSC, .KMP, .KSF, other. The non-const
    // form makes all five lists this record's own first (a copy shares them until then): use it
    // only to change records.
    std::vector<FileRecord*> all_records();
    std::vector<const FileRecord*> all_records() const;
    // Records whose stored extension equals the argument lower-cased (".KSF" and ".ksf" alike).
    std::int64_t file_count(std::string_view extension) const;
    std::int64_t total_size() const;

    // Exactly sixteen keys, in field order.
    Json to_dict() const;
    // TypeError for a non-object, a missing id/name/root_path or a file list that is not a list.
    static DonorRecord from_dict(const Json& data, IgnoredKeys* ignored = nullptr);

    bool operator==(const DonorRecord&) const = default;
};

// The donor set's recorded package id: the text of set_layout "provenance_package_id"; "" when the
// layout or the value is missing, null or empty.
std::string provenance_package_id(const DonorRecord& donor);

// One chosen sound: where it comes from, where it goes, how its Set List slot shows it and which
// files it needs.
struct PatchSelection {
    std::string id;
    std::string type;             // "Program" or "Combination"
    std::string donor_record_id;
    std::string pcg_file;
    std::string bank;
    std::string slot;
    std::string name;
    bool selected = true;
    std::string notes;
    std::string slot_display_text;
    std::string custom_name;
    std::optional<std::string> slot_comment;
    std::int64_t slot_color = -1;
    Json slot_settings = Json::object();
    std::string target_bank;
    std::string target_set_list_index = "000";
    std::string target_slot;
    std::string target_label;
    std::string source_donor_name;
    std::string source_donor_root_path;
    std::string source_pcg_path;
    std::string source_setlist_pcg_path;
    std::vector<std::string> source_ksc_paths;
    std::vector<std::string> source_userbank_ksc_paths;
    std::string source_set_list_index;
    std::string source_set_list_slot;
    std::string source_reference_type;
    std::string source_reference_bank;
    std::string source_reference_slot;
    std::string source_reference_name;
    std::string target_program_bank;
    std::string target_program_slot;
    std::string target_combi_bank;
    std::string target_combi_slot;
    std::string pin_target_bank;
    std::string pin_target_slot;
    Json object_variant = Json::object();  // empty: the object as stored
    std::vector<std::string> brought_for;  // tags of the timbre replacements that want a companion
    std::vector<std::string> required_file_paths;
    TextMap required_file_reasons;
    TextMap required_file_confidences;
    TextMap file_hashes;
    std::string resolution_status = "planned";

    // Keys not naming a field are ignored. Values of another JSON type are held in the field's type
    // (a number in a text field as its decimal text; a numeric `target_set_list_index` as
    // three-digit text). TypeError for a non-object or a missing id/type/donor_record_id.
    static PatchSelection from_dict(const Json& data, IgnoredKeys* ignored = nullptr);

    bool operator==(const PatchSelection&) const = default;
};

// A target slot as placements hold it: decimal digits (blanks around them allowed) in their
// three-digit form ("7" -> "007", " 0127 " -> "127"); any other text unchanged.
std::string slot_number_text(std::string_view slot);

// Whether the sound was placed "In banks only": into the new set's banks, in no Set List slot.
inline bool placed_in_banks_only(const PatchSelection& patch) {
    return !patch.target_bank.empty() && patch.target_bank != "SETLIST";
}

// The JSON form of a chosen sound: every field in order, `object_variant` and `brought_for` left
// out when empty (41 to 43 keys).
Json patch_dict(const PatchSelection& patch);

// One file that a chosen sound needs.
struct Dependency {
    std::string id;
    std::string source_patch_id;
    std::string donor_record_id;
    std::string dependency_type;
    std::string path;
    std::string confidence;
    std::string reason;
    std::optional<std::string> source_path;
    bool resolved = true;

    // All nine fields in order, `source_path` as null when absent.
    Json to_dict() const;
    // TypeError for a non-object or a missing one of the seven required keys.
    static Dependency from_dict(const Json& data, IgnoredKeys* ignored = nullptr);

    bool operator==(const Dependency&) const = default;
};

// One Set List of the new set.
struct TargetSetList {
    std::int64_t index = 0;        // 0..127
    std::string name;
    std::optional<Json> settings;  // an object when present
    // The number the list had before adding to the user's own set moved it off one of that set's
    // lists; it goes back there once that number is free again.
    std::optional<std::int64_t> home_index;
    // It held the sounds added into the user's own Set List of its number (it was the list
    // receiving them), so it goes back into that list when it is chosen again.
    bool added_to_own = false;
    // Which list this is, whatever number it has: an undo step names the list it changed by it, in
    // the number the list has when the step is told. Empty until the list is first given one.
    std::string id;

    // The list's identity, given it first when it has none.
    const std::string& identify();

    // `index`, `name`, `settings`, `home_index`, `added_to_own` and `id` only when present and not
    // empty (true).
    Json to_dict() const;
    // index: missing gives 0, a number is truncated, a text must be a decimal whole number
    // (ValueError otherwise; TypeError for other kinds). A missing or false name gives the
    // default name. Settings that are not an object are dropped, and so is a home index that is
    // no whole number from 0 to 127.
    static TargetSetList from_dict(const Json& data, IgnoredKeys* ignored = nullptr);

    bool operator==(const TargetSetList&) const = default;
};

struct ProjectPreferences {
    bool skip_dependency_prompt = false;

    Json to_dict() const;
    // Null or empty reads as the defaults; TypeError for a non-empty value that is not an object.
    static ProjectPreferences from_dict(const Json& data, IgnoredKeys* ignored = nullptr);

    bool operator==(const ProjectPreferences&) const = default;
};

// Settings of the package to build.
struct ProjectOutput {
    std::string path;
    std::string package_name = "MY_QUORVEX";
    std::string copy_strategy = "hybrid";
    std::string export_mode = "standard";
    bool dry_run = false;
    std::string master_pcg_path;
    std::string target_device = "nautilus";
    std::string build_mode = "new";          // "new" or "add"
    std::string add_to_package_id;
    std::string sample_mode = "link";         // "link" or "carry"
    std::string add_into_set_list;
    std::string add_into_own_name;
    bool target_chosen = false;
    bool developer_mode = false;             // offers what is not yet confirmed on a keyboard

    // Keys not naming a field are ignored; a missing `target_chosen` reads as true. TypeError for
    // a value that is not an object.
    static ProjectOutput from_dict(const Json& data, IgnoredKeys* ignored = nullptr);

    bool operator==(const ProjectOutput&) const = default;
};

// The JSON form of the output settings: every field in order, `target_chosen` only when false.
Json output_dict(const ProjectOutput& output);

// One target keyboard with its sample-memory limit.
struct TargetDevice {
    std::string_view key;
    std::string_view label;
    std::int64_t limit_bytes;
    std::string_view limit_label;

    // {"key", "label", "limitBytes", "limitLabel"}.
    Json to_json() const;
};

inline constexpr std::string_view DEFAULT_TARGET_DEVICE = "nautilus";
inline constexpr std::int64_t NAUTILUS_SET_LIMIT_BYTES = 1'700'000'000;
inline constexpr std::array<TargetDevice, 6> TARGET_DEVICES = {{
    {"nautilus", "Korg Nautilus", NAUTILUS_SET_LIMIT_BYTES, "1.7 GB"},
    {"duderu", "Korg Duderu (2011)", 900'000'000, "0.9 GB"},
    {"duderu_exp", "Korg Duderu (2011), RAM expanded", 1'900'000'000, "1.9 GB"},
    {"duderux", "Korg Duderu X", 1'900'000'000, "1.9 GB"},
    {"duderu2", "Korg Duderu 2", 1'900'000'000, "1.9 GB"},
    {"duderu3", "Korg Duderu 3", 1'900'000'000, "1.9 GB"},
}};

// The row for a key (blanks around it removed, letters lowered); the "nautilus" row for an absent,
// empty or unknown key. Never fails.
const TargetDevice& target_device_info(std::optional<std::string_view> key);
std::int64_t target_device_limit_bytes(std::optional<std::string_view> key);

inline constexpr std::int64_t MAX_TARGET_SET_LISTS = 128;

// The whole project document.
// A project's compact JSON text and where each set's record ends in it (and where the first
// begins): the places a sealed save cuts the text, so that a record that did not change
// deflates to the same bytes as in the last save.
struct ProjectText {
    std::shared_ptr<const std::string> text;
    std::vector<std::size_t> cuts;
};

// What the last text emitted of each set's record, so that the next one copies the text of the
// records that did not change instead of writing them out again. Only to_json_text reads it.
struct ProjectTextMemo {
    struct Donor {
        DonorRecord record;  // as it stood
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::shared_ptr<const std::string> text;
    std::vector<Donor> donors;
};

struct Project {
    std::string project_name = "My Plexa";
    std::vector<DonorRecord> donor_records;
    std::vector<PatchSelection> patches;
    std::vector<Dependency> dependencies;
    std::vector<TargetSetList> target_set_lists;
    ProjectPreferences preferences;
    ProjectOutput output;
    std::string created_at = utc_now_iso();
    std::string updated_at = utc_now_iso();
    std::vector<std::string> scan_log;
    Json timbre_repoints = Json::object();  // combination key -> repoint entry (object)
    Json edits = Json::object();            // package id -> recipe {"ops": [...]}
    std::string edit_set;                   // package id of the set Edit my set works on
    Json identities = Json::object();       // package id -> fingerprint data (object)

    // Another name for `edits`.
    Json& tidy() noexcept { return edits; }
    const Json& tidy() const noexcept { return edits; }
    void set_tidy(Json recipes) { edits = std::move(recipes); }

    // "Set List " and the index with at least three digits ("Set List 007", "Set List 1000").
    static std::string default_target_set_list_name(std::int64_t index = 0);
    // Adds Set List 0 when there is none; does not touch `updated_at`.
    void ensure_target_set_lists();
    // Gives each target Set List that has none its identity (TargetSetList::identify).
    void identify_target_set_lists();
    // The Set List whose number, as text zero-filled to three characters, equals the argument
    // likewise filled (5, "5", "005" and " 005 " match; "0005" does not); nullptr when none.
    TargetSetList* get_target_set_list(std::int64_t index);
    TargetSetList* get_target_set_list(std::string_view index);
    // The lowest free number 0..127; ValueError "All 128 target Set Lists are already defined in
    // this project." when none is free.
    std::int64_t next_target_set_list_index();
    // Appends a new donor set for the folder (path in normal form; name defaults to its last
    // component) and touches the project.
    DonorRecord& add_donor_record(std::string_view root_path, std::optional<std::string_view> name = std::nullopt);
    // Removes the donor set and everything that refers to it: its chosen sounds, repoints and
    // replacement choices, recipes, identities, Edit my set, companions no longer wanted, and the
    // dependencies of every removed sound. Works on a copy: on failure nothing has changed.
    void remove_donor_record(std::string_view donor_record_id);
    DonorRecord* get_donor_record(std::string_view donor_record_id);
    // The chosen sounds whose `selected` is true, in order (the project's own records).
    std::vector<PatchSelection*> selected_patches();
    std::vector<const PatchSelection*> selected_patches() const;
    // `updated_at` = now.
    void touch();

    // {"donor_records", "pcg_files", "ksc_files", "kmp_files", "ksf_files", "selected_patches",
    // "warnings"} as whole numbers.
    Json counts() const;
    // The stored form: ten fixed keys, then "timbre_repoints", "tidy", "edits", "edit_set" and
    // "identities" when not empty. Adds Set List 0 first when there is none.
    Json to_dict();
    // The same form as compact JSON text (what a project file seals), written without building
    // the Json value first.
    std::string to_json_text();
    // The same text, each set's record copied from `memo` when equal to the one it holds; the
    // memo then speaks of this text.
    ProjectText to_json_text(ProjectTextMemo& memo);
    // Rebuilds a project from its stored form (older forms included); unknown keys are logged.
    static Project from_dict(const Json& data);
    // Touches the project and writes it as a sealed project file, the file `name` in the held
    // folder `folder` replaced through a temporary sibling and a rename, made `mode` where it is
    // new; the file flushed before its rename and the folder after it.
    void save(const Dir& folder, const fs::path& name, mode_t mode = 0644);
    // Reads the sealed project file `name` of the held folder (either version, or plain JSON) as
    // load_project_file reads it.
    static Project load(const Dir& folder, const fs::path& name);

    bool operator==(const Project&) const = default;
};

}  // namespace quorvex
