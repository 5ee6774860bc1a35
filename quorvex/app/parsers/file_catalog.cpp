#include "parsers/file_catalog.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>

#include "files/folder/file_attributes.hpp"
#include <sys/stat.h>

#include "parsers/rename_copying.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "files/sets/set_subfolders.hpp"
#include "files/folder/looks_below.hpp"
#include "files/identity/file_answers.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/named/named_places.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

std::string lower_path(const fs::path& path) { return lower_name(path.native()); }

// The path made absolute against the current folder, "." and ".." removed by text.
fs::path lexical_absolute(const fs::path& path) {
    std::error_code ignored;
    fs::path absolute = path.is_absolute() ? path : fs::current_path(ignored) / path;
    fs::path normal = absolute.lexically_normal();
    if (!normal.empty() && !normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// Path text with repeated separators, "." components and a trailing separator dropped.
std::string plain_path_key(const std::string& text) {
    std::vector<std::string> parts = reference_parts(text);
    std::string out = (!text.empty() && text[0] == '/') ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "/" : "") + parts[i];
    return lower_name(out.empty() ? "." : out);
}

fs::path joined(const fs::path& base, const std::vector<std::string>& parts) {
    fs::path out = base;
    for (const auto& part : parts) out /= part;
    return out;
}

// Where `path` stands, for telling two paths of one file apart from two files: a path of `set`
// (below its folder) placed by the folder held for the set, never by a walk of its whole path
// through links; a path of no set as the user's way there leads.
std::string place_of(const SetRef& set, const fs::path& path) {
    const SetRef in = set.root.empty() ? SetRef{} : set_ref_for(set, path);
    if (in.root.empty()) return look_at_named(path, PLACE_OR_NAMED).place.native();
    return set_file_place(in, path.lexically_normal());
}

// Whether the way to `path` of `set` (below its folder) is a link leading out of the folder, as the
// set's readers judge it beneath the folder held for the set; false for a path of no set.
bool leads_out_of_set(const SetRef& set, const fs::path& path) {
    const SetRef in = set.root.empty() ? SetRef{} : set_ref_for(set, path);
    if (in.root.empty()) return false;
    errno = 0;
    const std::optional<struct stat> led = look_at_set_file(in, path, true);
    if (!led && is_computer_fault(errno)) throw_os_error(errno, path.string());
    return led ? S_ISLNK(led->st_mode) : errno == EXDEV;
}

// A name below the set's folder that climbs out of it is no name below it: a whole path then.
fs::path named_below_or_whole(const SetRef& set, const fs::path& path) {
    if (path.is_absolute()) return lexical_absolute(path);
    const fs::path below = path.lexically_normal();
    if (below.empty() || *below.begin() != "..") return below;
    return lexical_absolute(set.root / below);
}

// Where a reference of `set` leads (the set's folder as `set.root`, absolute and lexically normal;
// `path` a name below it, or a whole path): in the set's folder by its name below it, or by the
// folders on a whole path's way (set_ref_for), placed as the set's files are; elsewhere, taken as
// spelt, wherever a link there leads, for no file of the set lies there.
fs::path reference_place(const SetRef& set, const fs::path& path) {
    const fs::path normal = named_below_or_whole(set, path);
    const SetRef in = set_ref_for(set, normal);
    if (in.root.empty()) return normal;
    return fs::path(set_file_place(in, normal));
}

// Whether the place `path` lies in the folder of `set`: a name below the folder does; a whole path
// where set_ref_for answers so, by the identities of the folders on its way.
bool in_set_folder(const SetRef& set, const fs::path& path) {
    return !set.root.empty() && !set_ref_for(set, named_below_or_whole(set, path)).root.empty();
}

Resolution unresolved(std::string reason, bool ambiguous = false) {
    return Resolution{std::nullopt, "unknown", std::move(reason), ambiguous, std::nullopt, std::nullopt};
}

std::string case_collision(std::string_view what, std::size_t count) {
    return "Ambiguous " + std::string(what) + ": " + std::to_string(count) + " files differ only in case";
}

// The records among `indexes` whose name is exactly `name`, when the decision needs them.
std::vector<std::size_t> exactly_named(const std::vector<FileRecord>& records, const std::vector<std::size_t>& indexes,
                                       std::string_view name) {
    std::vector<std::size_t> out;
    for (std::size_t index : indexes)
        if (records[index].name == name) out.push_back(index);
    return out;
}

}  // namespace

FileCatalog::SetRoot FileCatalog::set_root_of(const fs::path& root) {
    return SetRoot{lexical_absolute(root)};
}

Json Resolution::to_json() const {
    Json out = Json::object();
    out["resolved_path"] = resolved_path ? Json(*resolved_path) : Json(nullptr);
    out["confidence"] = confidence;
    out["reason"] = reason;
    out["ambiguous"] = ambiguous;
    out["renamed_from"] = renamed_from ? Json(*renamed_from) : Json(nullptr);
    out["ship_as"] = ship_as ? Json(*ship_as) : Json(nullptr);
    return out;
}

FileCatalog::FileCatalog(const std::vector<FileRecord>& records) {
    reserve_more(records.size());
    for (const auto& record : records) add(record);
}

FileCatalog FileCatalog::from_donor_record(const DonorRecord& donor_record) {
    FileCatalog catalog;
    if (!donor_record.root_path.empty()) catalog.roots_[donor_record.id] = set_root_of(donor_record.root_path);
    std::vector<const FileRecord*> records = donor_record.all_records();
    catalog.reserve_more(records.size());
    for (const FileRecord* record : records) catalog.add(*record);
    return catalog;
}

FileCatalog FileCatalog::from_project(const Project& project) {
    FileCatalog catalog;
    for (const auto& donor : project.donor_records)
        if (!donor.root_path.empty()) catalog.roots_[donor.id] = set_root_of(donor.root_path);
    std::vector<const FileRecord*> records;
    for (const auto& donor : project.donor_records)
        for (const FileRecord* record : donor.all_records()) records.push_back(record);
    catalog.reserve_more(records.size());
    for (const FileRecord* record : records) catalog.add(*record);
    return catalog;
}

void FileCatalog::reserve_more(std::size_t count) {
    records_.reserve(records_.size() + count);
    canonical_.reserve(canonical_.size() + count);
    relative_.reserve(relative_.size() + count);
    by_path_.reserve(by_path_.size() + count);
    by_name_.reserve(by_name_.size() + count);
    by_relative_.reserve(by_relative_.size() + count);
}

FileCatalog::AddFolder& FileCatalog::add_folder(std::string_view parent, const SetRef& set) {
    std::string parent_key = set.set_id;
    parent_key.push_back('\0');
    parent_key.append(parent);
    if (auto opened = added_parents_.find(parent_key); opened != added_parents_.end())
        if (auto known = add_folders_.find(opened->second); known != add_folders_.end()) return known->second;
    // One that could not be opened is tried once, not again for each of its files.
    if (auto failed = unopened_folders_.find(parent_key); failed != unopened_folders_.end()) return failed->second;
    const fs::path path{std::string(parent)};
    // Opened once beneath its set's held folder and known by that descriptor's identity, its times
    // included: while this catalogue is filed the folder is not opened again; the listings it lends
    // later are checked afresh against the folder standing at the name (listing_of).
    const Dir held = open_set_folder(set_ref_for(set, path), path);
    const std::optional<struct stat> info = held_status(held);
    if (!info) {
        // The computer's fault (out of open files, a failing drive) is no fact of the folder to keep.
        if (is_computer_fault(errno)) throw_os_error(errno, path.string());
        AddFolder& unopened = unopened_folders_.try_emplace(std::move(parent_key)).first->second;
        unopened.leads_out = leads_out_of_set(set, path);
        return unopened;
    }
    const FileIdentity identity = identity_of(*info);
    added_parents_.insert_or_assign(std::move(parent_key), identity);
    if (auto known = add_folders_.find(identity); known != add_folders_.end()) return known->second;
    AddFolder folder;
    // A folder of a set is placed where the folder held for the set stands, with no walk of its
    // whole path: it was opened beneath that folder with no link followed, so the two agree.
    const SetRef in = set_ref_for(set, path);
    if (!in.root.empty()) folder.canonical = set_file_place(in, path);
    // Listed once through the folder's descriptor; the links among its entries are told apart
    // here, so no file is looked at by its path later.
    const std::optional<std::vector<TypedName>> listed = held.typed_names();
    if (listed)
        for (const TypedName& entry : *listed) {
            if (entry.type == DT_REG || entry.type == DT_DIR) folder.plain.emplace(entry.name);
            else if (entry.type == DT_LNK) folder.links.emplace(entry.name);
            else if (const std::optional<struct stat> kind = held.entry(entry.name); kind && S_ISLNK(kind->st_mode))
                folder.links.emplace(entry.name);
            if (!is_file_attributes_name(entry.name)) folder.names.emplace_back(entry.name);
        }
    folder.listed = listed.has_value();
    return add_folders_.emplace(identity, std::move(folder)).first->second;
}

const std::vector<std::string>* FileCatalog::listing_of(const fs::path& folder, const SetRef& set) const {
    // Lent only while the folder that stands there now, beneath its set's held folder, is the one
    // listed and unchanged since.
    const Dir held = open_set_folder(set_ref_for(set, folder), folder);
    const std::optional<struct stat> info = held_status(held);
    if (!info) return nullptr;
    // On a FAT or exFAT drive an entry added or removed within the time granule leaves the
    // folder's identity as it was: such a listing is not lent.
    const FileIdentity identity = identity_of(*info);
    if (identity_cannot_tell_a_rewrite(identity)) return nullptr;
    auto found = add_folders_.find(identity);
    return found != add_folders_.end() && found->second.listed ? &found->second.names : nullptr;
}

std::string FileCatalog::canonical_for_add(const std::string& path, const SetRef& set, const AddFolder*& folder,
                                           bool& leads_out) {
    // Records of one set share few folders: resolve each folder once and only test the file itself,
    // by the folder's one listing where that tells it is no link, else by its own status. A plain
    // path ("/a/b/c", no doubled separator) is split by text, as fs::path would split it.
    folder = nullptr;
    leads_out = false;
    std::string_view parent;
    std::string_view name;
    std::string split_parent;
    std::string split_name;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < path.size() && path.find("//") == std::string::npos) {
        parent = std::string_view(path).substr(0, slash);
        name = std::string_view(path).substr(slash + 1);
    }
    if (slash == std::string::npos && !set.root.empty() && !path.empty() && path != "." && path != "..") {
        parent = ".";  // a name below the set's folder, in the folder itself
        name = path;
    }
    if (name.empty() || name == "." || name == "..") {
        fs::path whole(path);
        split_name = whole.filename().native();
        if (split_name.empty() || split_name == "." || split_name == ".." || !whole.has_parent_path())
            return place_of(set, whole);
        split_parent = whole.parent_path().native();
        parent = split_parent;
        name = split_name;
    }
    AddFolder& entry = add_folder(parent, set);
    if (!entry.plain.contains(name) && entry.links.contains(name)) {
        leads_out = leads_out_of_set(set, fs::path(path));
        return place_of(set, fs::path(path));
    }
    leads_out = entry.leads_out;
    // A folder that could not be opened beneath its set's is placed as its set's paths are.
    if (!entry.canonical) entry.canonical = place_of(set, fs::path(std::string(parent)));
    if (entry.folded_key.empty()) entry.folded_key = lower_name(*entry.canonical);
    folder = &entry;
    return joined_path_text(*entry.canonical, name);
}

void FileCatalog::add(const FileRecord& record) {
    std::size_t index = records_.size();
    records_.push_back(record);
    const AddFolder* folder = nullptr;
    // Its folder listed beneath the folder held for its set, when the catalogue knows the set's folder.
    SetRef set;
    if (const auto root = roots_.find(record.donor_record_id); root != roots_.end())
        set = SetRef{record.donor_record_id, root->second.lexical};
    bool leads_out = false;
    // A file of a set with a folder, recorded by its name below it, is placed by that name beneath
    // the folder held for the set, however its whole path is spelt; a record with no such name by
    // the path it keeps, whose way tells the set.
    std::string canonical_text = canonical_for_add(name_in_set(set, record).native(), set, folder, leads_out);
    canonical_.resize(records_.size());
    canonical_[index] = std::move(canonical_text);
    leads_out_.resize(records_.size());
    leads_out_[index] = leads_out;
    const std::string& canonical = canonical_[index];

    // The same canonical path filed again replaces the earlier record; paths that differ only in
    // case stay side by side so that neither is guessed.
    filed_once(by_path_[lower_name(canonical)], index, [&](std::size_t i) { return canonical_[i] == canonical; });

    // A record found through its folder's canonical form lies in that folder.
    std::string resolved_folder = folder ? std::string() : lower_path(fs::path(canonical).parent_path());
    const std::string& folder_key = folder ? folder->folded_key : resolved_folder;
    std::string folded = fold_rename_copying(record.name);
    folded_names_.insert(folded);
    by_folded_[folder_key][std::move(folded)].push_back(index);
    by_name_[lower_name(record.name)].push_back(index);

    // The same donor-relative path filed again for the same set replaces the earlier record.
    relative_.resize(records_.size());
    relative_[index] = normalize_reference(record.relative_path);
    const std::string& relative = relative_[index];
    filed_once(by_relative_[lower_name(relative)], index, [&](std::size_t i) {
        return relative_[i] == relative && records_[i].donor_record_id == record.donor_record_id;
    });
}

std::vector<std::size_t> FileCatalog::of_set(const IndexList& indexes, const std::optional<std::string>& donor_record_id) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (!donor_record_id || records_[indexes[i]].donor_record_id == *donor_record_id) out.push_back(indexes[i]);
    return out;
}

FileCatalog::Lookup FileCatalog::lookup_path(const fs::path& canonical) const {
    auto found = by_path_.find(lower_path(canonical));
    if (found == by_path_.end()) return {};
    const IndexList& indexes = found->second;
    // Canonical forms are normal, so their texts are equal exactly when the paths are.
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (canonical_[indexes[i]] == canonical.native()) return {indexes[i], indexes.size()};
    if (indexes.size() == 1) return {indexes[0], 1};
    return {std::nullopt, indexes.size()};
}

FileCatalog::Lookup FileCatalog::lookup_relative(const std::string& donor_record_id, const std::string& normalized) const {
    auto found = by_relative_.find(lower_name(normalized));
    if (found == by_relative_.end()) return {};
    std::vector<std::size_t> indexes = of_set(found->second, donor_record_id);
    if (indexes.empty()) return {};
    for (std::size_t index : indexes)
        if (relative_[index] == normalized) return {index, indexes.size()};
    if (indexes.size() == 1) return {indexes.front(), 1};
    return {std::nullopt, indexes.size()};
}

const FileRecord* FileCatalog::find_by_path(const fs::path& path) const { return find_by_path(path, SetRef{}); }

const FileRecord* FileCatalog::find_by_path(const fs::path& path, const SetRef& set) const {
    Lookup found = lookup_path(place_of(set, path));
    return found.record ? &records_[*found.record] : nullptr;
}

std::vector<std::size_t> FileCatalog::filename_matches(std::string_view name,
                                                       const std::optional<std::string>& donor_record_id) const {
    auto found = by_name_.find(lower_name(name));
    if (found == by_name_.end()) return {};
    return of_set(found->second, donor_record_id);
}

std::vector<FileRecord> FileCatalog::find_by_filename(std::string_view name,
                                                      const std::optional<std::string>& donor_record_id) const {
    std::vector<FileRecord> out;
    for (std::size_t index : filename_matches(name, donor_record_id)) out.push_back(records_[index]);
    return out;
}

Resolution FileCatalog::found(std::size_t index, std::string_view confidence, std::string reason) const {
    return Resolution{records_[index].path, std::string(confidence), std::move(reason), false, std::nullopt, std::nullopt};
}

std::optional<Resolution> FileCatalog::outside_refusal(std::size_t index, const std::string& donor_record_id,
                                                       const std::optional<SetRoot>& root) const {
    const std::string& owner = records_[index].donor_record_id;
    std::optional<SetRoot> set_root;
    if (owner == donor_record_id) set_root = root;
    if (!set_root) {
        auto known = roots_.find(owner);
        if (known != roots_.end()) set_root = known->second;
    }
    // Only a file of the set (by its own path) whose link leads out of it is refused; a record
    // the scan stored elsewhere is taken as the scan made it.
    if (!set_root) return std::nullopt;
    // A record that names the file below its set's folder is that set's, by the set's id and the
    // folder its record keeps (as the record was placed); any other path is asked of its way.
    const auto own = roots_.find(owner);
    const bool recorded_below = !records_[index].relative_path.empty() && own != roots_.end();
    const SetRef set{owner, recorded_below ? own->second.lexical : set_root->lexical};
    if (!recorded_below && !in_set_folder(set, lexical_absolute(records_[index].path))) return std::nullopt;
    if (!leads_out_[index] && in_set_folder(set, fs::path(canonical_[index]))) return std::nullopt;
    return unresolved(std::string(OUTSIDE_LINK_REASON));
}

bool FileCatalog::surely_unknown(const std::string& normalized, const std::vector<std::string>& parts) const {
    if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;
    const std::string name = final_name(normalized);
    if (name.empty() || by_name_.count(lower_name(name)) || folded_names_.count(fold_rename_copying(name))) return false;
    if (by_relative_.count(lower_name(normalized))) return false;
    for (const FilenameCandidate& candidate : reference_filename_candidates(normalized))
        if (by_name_.count(lower_name(candidate.name))) return false;
    return true;
}

Resolution FileCatalog::resolve_reference(std::string_view reference, const std::string& donor_record_id,
                                          const fs::path& donor_root, const std::optional<fs::path>& source_folder,
                                          const std::vector<fs::path>& fold_folders) const {
    std::optional<SetRoot> set_root;
    if (!donor_root.empty()) set_root = set_root_of(donor_root);
    return resolve_with(reference, donor_record_id, donor_root, source_folder, fold_folders, set_root);
}

std::vector<Resolution> FileCatalog::resolve_references(const std::vector<std::string>& references,
                                                        const std::string& donor_record_id, const fs::path& donor_root,
                                                        const std::optional<fs::path>& source_folder,
                                                        const std::vector<fs::path>& fold_folders) const {
    std::optional<SetRoot> set_root;
    if (!donor_root.empty()) set_root = set_root_of(donor_root);
    // Whether the folder the names are read from lies in the set: one answer for all of them.
    const fs::path source = source_folder && !source_folder->empty() ? *source_folder
                            : set_root                               ? fs::path(".")
                                                                     : donor_root;
    const bool source_in_set = set_root && in_set_folder(SetRef{donor_record_id, set_root->lexical}, source);
    std::vector<Resolution> out;
    out.reserve(references.size());
    for (const std::string& reference : references)
        out.push_back(
            resolve_with(reference, donor_record_id, donor_root, source_folder, fold_folders, set_root, source_in_set));
    return out;
}

Resolution FileCatalog::resolve_with(std::string_view reference, const std::string& donor_record_id,
                                     const fs::path& donor_root, const std::optional<fs::path>& source_folder,
                                     const std::vector<fs::path>& fold_folders,
                                     const std::optional<SetRoot>& set_root,
                                     std::optional<bool> source_in_set) const {
    std::string normalized = normalize_reference(reference);
    // A set's own folder is named below it ("."), so that its references are read beneath the
    // folder held for it, never at a whole path composed of its recorded place.
    const fs::path root = set_root ? fs::path(".") : donor_root;
    const fs::path& source = source_folder && !source_folder->empty() ? *source_folder : root;
    const SetRef set = set_root ? SetRef{donor_record_id, set_root->lexical} : SetRef{};
    // A name holding a NUL byte can name no file on disk; it is matched by name only.
    bool path_safe = reference.find('\0') == std::string_view::npos;

    std::vector<std::string> parts = reference_parts(normalized);
    // A relative reference below a folder of the set, placed by text, that no index knows: not found,
    // as the steps below would find at greater cost.
    if (path_safe && set_root && (reference.empty() || reference[0] != '/') && surely_unknown(normalized, parts) &&
        (source_in_set ? *source_in_set : in_set_folder(set, source)) &&
        set_files_placed_by_held_folder(set))
        return unresolved(std::string(NOT_FOUND_REASON));
    std::vector<fs::path> candidates;
    if (!reference.empty() && reference[0] == '/') candidates.emplace_back(std::string(reference));
    candidates.push_back(joined(source, parts));
    candidates.push_back(joined(root, parts));
    bool refused_outside = false;
    for (const auto& candidate : candidates) {
        if (!path_safe) break;
        // A reference of no set's folder leads where the user's way there leads.
        const fs::path canonical = set_root ? reference_place(set, candidate) : look_at_named(candidate, PLACE_OR_NAMED).place;
        if (set_root && !in_set_folder(set, canonical)) {
            refused_outside = true;
            continue;
        }
        Lookup hit = lookup_path(canonical);
        if (hit.record) {
            if (auto refusal = outside_refusal(*hit.record, donor_record_id, set_root)) return *refusal;
            return found(*hit.record, "high", std::string(EXACT_PATH_REASON));
        }
        if (hit.matches > 1) return unresolved(case_collision("exact path", hit.matches), true);
    }

    Lookup relative = lookup_relative(donor_record_id, normalized);
    if (relative.record) {
        if (auto refusal = outside_refusal(*relative.record, donor_record_id, set_root)) return *refusal;
        return found(*relative.record, "high", std::string(EXACT_RELATIVE_REASON));
    }
    if (relative.matches > 1) return unresolved(case_collision("donor-relative path", relative.matches), true);

    std::vector<FilenameCandidate> names = reference_filename_candidates(normalized);
    auto by_name = [&](const std::optional<std::string>& scope, std::string_view where) -> std::optional<Resolution> {
        for (const auto& candidate : names) {
            std::vector<std::size_t> matches = filename_matches(candidate.name, scope);
            if (matches.empty()) continue;
            if (matches.size() > 1) {
                // On Korg media names differ in case only in different folders: the exact name wins.
                std::vector<std::size_t> exact = exactly_named(records_, matches, candidate.name);
                if (!exact.empty()) matches = std::move(exact);
            }
            if (matches.size() == 1) {
                if (auto refusal = outside_refusal(matches.front(), donor_record_id, set_root)) return refusal;
                return found(matches.front(), "medium", "Resolved by " + candidate.reason + " " + std::string(where));
            }
            std::string files = scope ? " donor files match" : " project files match";
            return unresolved("Ambiguous " + candidate.reason + ": " + std::to_string(matches.size()) + files, true);
        }
        return std::nullopt;
    };
    if (auto result = by_name(donor_record_id, "in donor set")) return *result;

    if (path_safe) {
        std::vector<fs::path> bases{source, root};
        bases.insert(bases.end(), fold_folders.begin(), fold_folders.end());
        if (auto folded = resolve_folded(normalized, donor_record_id, bases, set_root)) return *folded;
    }

    if (auto result = by_name(std::nullopt, "across project")) return *result;
    return unresolved(std::string(refused_outside ? OUTSIDE_REFERENCE_REASON : NOT_FOUND_REASON));
}

std::optional<Resolution> FileCatalog::resolve_folded(const std::string& normalized, const std::string& donor_record_id,
                                                      const std::vector<fs::path>& bases,
                                                      const std::optional<SetRoot>& set_root) const {
    std::string name = final_name(normalized);
    if (name.empty() || is_short_name_form(name)) return std::nullopt;
    std::string folded = fold_rename_copying(name);
    std::vector<std::string> folder_parts;
    if (normalized.find('/') != std::string::npos) {
        folder_parts = reference_parts(normalized);
        if (!folder_parts.empty()) folder_parts.pop_back();
    }
    std::string name_key = lower_name(name);
    std::string suffix = lower_name(name_suffix(name));
    std::vector<std::pair<std::string, std::size_t>> matches;
    for (const auto& base : bases) {
        const fs::path folder = joined(base, folder_parts);
        std::string folder_key =
            lower_path(set_root ? reference_place(SetRef{donor_record_id, set_root->lexical}, folder) : look_at_named(folder, PLACE_OR_NAMED).place);
        auto in_folder = by_folded_.find(folder_key);
        if (in_folder == by_folded_.end()) continue;
        auto found = in_folder->second.find(folded);
        if (found == in_folder->second.end()) continue;
        for (std::size_t index : of_set(found->second, donor_record_id)) {
            const FileRecord& record = records_[index];
            if (lower_name(record.name) == name_key) continue;
            if (is_short_name_form(record.name)) continue;
            if (lower_name(name_suffix(record.name)) != suffix) continue;
            std::string key = plain_path_key(record.path);
            if (std::none_of(matches.begin(), matches.end(), [&](const auto& m) { return m.first == key; }))
                matches.emplace_back(key, index);
        }
    }
    if (matches.empty()) return std::nullopt;
    if (matches.size() > 1)
        return unresolved("Ambiguous rename-copying name: " + std::to_string(matches.size()) + " donor files match", true);
    if (auto refusal = outside_refusal(matches.front().second, donor_record_id, set_root)) return refusal;
    Resolution result = found(matches.front().second, "medium", std::string(RENAMED_REASON));
    result.renamed_from = name;
    result.ship_as = name;
    return result;
}

}  // namespace quorvex
