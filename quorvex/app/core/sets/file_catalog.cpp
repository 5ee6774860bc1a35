/*
 * Files the records of one or more donor sets under several keys and resolves a reference to one
 * of them. The records sit in one vector and the maps hold indexes into it, so positions must not
 * change once filed. A reference is tried from strict to loose: by path, by path within the set,
 * by file name in the set, by rename-copying fold, then by file name across the project. The first
 * step that finds a record, a tie or a forbidden link ends the search. Lookups ignore case and let
 * the exact spelling settle a tie.
 */
#include "core/sets/file_catalog.hpp"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "core/sets/rename_copying.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

std::string lower_path(const fs::path& path) { return lower_name(path.native()); }

// The path made absolute against the current folder, "." and ".." removed by text.
fs::path lexical_absolute(const fs::path& path) {
    std::error_code ignored;
    // If the current folder cannot be read, current_path gives an empty path and a relative path
    // stays relative.
    fs::path absolute = path.is_absolute() ? path : fs::current_path(ignored) / path;
    fs::path normal = absolute.lexically_normal();
    // Normalising "/set/" keeps its trailing separator, which shows as an empty file name; the
    // parent is then "/set". The root "/" is left as it is.
    if (!normal.empty() && !normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// Path text with repeated separators, "." components and a trailing separator dropped.
std::string plain_path_key(const std::string& text) {
    // "/Set//A/./X.KSF" becomes "/set/a/x.ksf", and an empty text becomes ".". Two spellings of
    // one path thus count as one match in resolve_folded.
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

Resolution unresolved(std::string reason, bool ambiguous = false) {
    // Filled by position, so the values must follow the order of the fields in Resolution.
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

// Keeps both forms of the root: the lexical one tells whether a record's own path lies in the set,
// the canonical one whether the file it leads to does.
FileCatalog::SetRoot FileCatalog::set_root_of(const fs::path& root) {
    return SetRoot{lexical_absolute(root), canonical_path(root)};
}

Json Resolution::to_json() const {
    Json out = Json::object();
    // Absent values are written as null, so the object has the same keys for every result.
    out["resolved_path"] = resolved_path ? Json(*resolved_path) : Json(nullptr);
    out["confidence"] = confidence;
    out["reason"] = reason;
    out["ambiguous"] = ambiguous;
    out["renamed_from"] = renamed_from ? Json(*renamed_from) : Json(nullptr);
    out["ship_as"] = ship_as ? Json(*ship_as) : Json(nullptr);
    return out;
}

FileCatalog::FileCatalog(const std::vector<FileRecord>& records) {
    for (const auto& record : records) add(record);
}

FileCatalog FileCatalog::from_donor_record(const DonorRecord& donor_record) {
    FileCatalog catalog;
    // A set without a root gets no entry, and outside_refusal then has a root for it only if the
    // caller gives one.
    if (!donor_record.root_path.empty()) catalog.roots_[donor_record.id] = set_root_of(donor_record.root_path);
    for (const FileRecord* record : donor_record.all_records()) catalog.add(*record);
    return catalog;
}

FileCatalog FileCatalog::from_project(const Project& project) {
    FileCatalog catalog;
    for (const auto& donor : project.donor_records)
        if (!donor.root_path.empty()) catalog.roots_[donor.id] = set_root_of(donor.root_path);
    for (const auto& donor : project.donor_records)
        for (const FileRecord* record : donor.all_records()) catalog.add(*record);
    return catalog;
}

// Lists a folder once and remembers the names reported as regular files or folders. Links are left
// out, and so are entries whose type the drive does not tell, so false means "look at the file
// itself". A folder that cannot be opened is remembered as empty.
bool FileCatalog::plain_entry(const std::string& folder, const std::string& name) {
    auto listed = plain_entries_.find(folder);
    if (listed == plain_entries_.end()) {
        std::unordered_set<std::string> plain;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (entry->d_type == DT_REG || entry->d_type == DT_DIR) plain.insert(entry->d_name);
            ::closedir(dir);
        }
        listed = plain_entries_.emplace(folder, std::move(plain)).first;
    }
    return listed->second.contains(name);
}

fs::path FileCatalog::canonical_for_add(const fs::path& path) {
    // Records of one set share few folders: resolve each folder once and only test the file itself,
    // by the folder's one listing where that tells it is no link, else by its own status.
    std::string name = path.filename().native();
    // A path without a parent or an ordinary last name cannot be split into folder and file, so it
    // is resolved whole.
    if (name.empty() || name == "." || name == ".." || !path.has_parent_path()) return canonical_path(path);
    std::string parent = path.parent_path().native();
    if (!plain_entry(parent, name)) {
        struct stat info {};
        // Only a link needs resolving in full. A file that is missing fails lstat and still gets
        // its resolved folder plus its name.
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return canonical_path(path);
    }
    auto cached = folder_cache_.find(parent);
    if (cached == folder_cache_.end()) cached = folder_cache_.emplace(parent, canonical_path(path.parent_path())).first;
    return cached->second / name;
}

// Appends the record and files its index under each key the lookups use. The keys must be made
// here exactly as the lookups make theirs, or a record filed would not be found.
void FileCatalog::add(const FileRecord& record) {
    std::size_t index = records_.size();
    records_.push_back(record);
    fs::path canonical = canonical_for_add(record.path);
    // `canonical_` runs parallel to `records_`: the same index serves both.
    canonical_.resize(records_.size());
    canonical_[index] = canonical;

    // The same canonical path filed again replaces the earlier record; paths that differ only in
    // case stay side by side so that neither is guessed.
    auto& same_key = by_path_[lower_path(canonical)];
    auto same = std::find_if(same_key.begin(), same_key.end(), [&](std::size_t i) { return canonical_[i] == canonical; });
    // /set/A.KSF filed twice leaves one index, the later. /set/A.KSF and /set/a.ksf share the
    // lower-cased key but stay as two, which lookup_path reports as a collision unless one is
    // spelled as asked.
    if (same != same_key.end()) *same = index;
    else same_key.push_back(index);

    // The folder part is the canonical one, as resolve_folded resolves its folders before it looks
    // here.
    by_folded_[{record.donor_record_id, lower_path(canonical.parent_path()), fold_rename_copying(record.name)}].push_back(index);
    std::string name_key = lower_name(record.name);
    by_filename_[{record.donor_record_id, name_key}].push_back(index);
    // The second entry, under no set, is what the search across the project reads.
    by_filename_[{std::nullopt, name_key}].push_back(index);

    std::string relative = normalize_reference(record.relative_path);
    auto& relatives = by_relative_[{record.donor_record_id, lower_name(relative)}];
    auto again = std::find_if(relatives.begin(), relatives.end(), [&](std::size_t i) {
        return normalize_reference(records_[i].relative_path) == relative;
    });
    if (again != relatives.end()) *again = index;
    else relatives.push_back(index);
}

// The exact spelling wins. Failing that, a lone record differing only in case is accepted; several
// give no record but their count, which the caller reports as ambiguous. Asked for a.ksf, a folder
// with only A.KSF yields it, while one with A.KSF and A.ksf yields none and a count of 2.
FileCatalog::Lookup FileCatalog::lookup_path(const fs::path& canonical) const {
    auto found = by_path_.find(lower_path(canonical));
    if (found == by_path_.end()) return {};
    const auto& indexes = found->second;
    for (std::size_t index : indexes)
        if (canonical_[index] == canonical) return {index, indexes.size()};
    if (indexes.size() == 1) return {indexes.front(), 1};
    return {std::nullopt, indexes.size()};
}

// Follows the same rules as lookup_path, on normalised paths within one set; `normalized` must
// already have been through normalize_reference.
FileCatalog::Lookup FileCatalog::lookup_relative(const std::string& donor_record_id, const std::string& normalized) const {
    auto found = by_relative_.find({donor_record_id, lower_name(normalized)});
    if (found == by_relative_.end()) return {};
    const auto& indexes = found->second;
    for (std::size_t index : indexes)
        if (normalize_reference(records_[index].relative_path) == normalized) return {index, indexes.size()};
    if (indexes.size() == 1) return {indexes.front(), 1};
    return {std::nullopt, indexes.size()};
}

const FileRecord* FileCatalog::find_by_path(const fs::path& path) const {
    Lookup found = lookup_path(canonical_path(path));
    // Points into `records_`, so a later add may leave it dangling.
    return found.record ? &records_[*found.record] : nullptr;
}

// Without a set id the search covers all the records filed; with one, that set alone.
std::vector<std::size_t> FileCatalog::filename_matches(std::string_view name,
                                                       const std::optional<std::string>& donor_record_id) const {
    auto found = by_filename_.find({donor_record_id, lower_name(name)});
    return found == by_filename_.end() ? std::vector<std::size_t>() : found->second;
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

// Answers with a refusal when a record lies in its set by its own path but resolves to a place
// outside. With the root /set, a link /set/A.KSF leading to /other/A.KSF is refused. No value
// means the record may be used.
std::optional<Resolution> FileCatalog::outside_refusal(std::size_t index, const std::string& donor_record_id,
                                                       const std::optional<SetRoot>& root) const {
    const std::string& owner = records_[index].donor_record_id;
    std::optional<SetRoot> set_root;
    // The caller's root stands for its own set only; a record of another set is judged by the root
    // stored for that set.
    if (owner == donor_record_id) set_root = root;
    if (!set_root) {
        auto known = roots_.find(owner);
        if (known != roots_.end()) set_root = known->second;
    }
    // Only a file of the set (by its own path) whose link leads out of it is refused; a record
    // the scan stored elsewhere is taken as the scan made it.
    if (!set_root || !path_is_within(lexical_absolute(records_[index].path), set_root->lexical)) return std::nullopt;
    if (path_is_within(canonical_[index], set_root->canonical)) return std::nullopt;
    return unresolved(std::string(OUTSIDE_LINK_REASON));
}

Resolution FileCatalog::resolve_reference(std::string_view reference, const std::string& donor_record_id,
                                          const fs::path& donor_root, const std::optional<fs::path>& source_folder,
                                          const std::vector<fs::path>& fold_folders) const {
    std::string normalized = normalize_reference(reference);
    fs::path root = donor_root;
    // Without a source folder the reference is read from the set's root, and both relative
    // candidates are the same path.
    fs::path source = source_folder && !source_folder->empty() ? *source_folder : root;
    std::optional<SetRoot> set_root;
    if (!donor_root.empty()) set_root = set_root_of(donor_root);
    // A name holding a NUL byte can name no file on disk; it is matched by name only.
    bool path_safe = reference.find('\0') == std::string_view::npos;

    std::vector<std::string> parts = reference_parts(normalized);
    std::vector<fs::path> candidates;
    // An absolute reference is tried as written before it is looked for below the source folder
    // and the root.
    if (!reference.empty() && reference[0] == '/') candidates.emplace_back(std::string(reference));
    candidates.push_back(joined(source, parts));
    candidates.push_back(joined(root, parts));
    bool refused_outside = false;
    for (const auto& candidate : candidates) {
        if (!path_safe) break;
        fs::path canonical = canonical_path(candidate);
        if (set_root && !path_is_within(canonical, set_root->canonical)) {
            // Only remembered, not returned: a later step may still find the file by name. If none
            // does, the flag chooses the reason given at the end.
            refused_outside = true;
            continue;
        }
        Lookup hit = lookup_path(canonical);
        if (hit.record) {
            if (auto refusal = outside_refusal(*hit.record, donor_record_id, set_root)) return *refusal;
            return found(*hit.record, "high", std::string(EXACT_PATH_REASON));
        }
        // A tie ends the search, since a looser step could only hide that the files differ in
        // case.
        if (hit.matches > 1) return unresolved(case_collision("exact path", hit.matches), true);
    }

    Lookup relative = lookup_relative(donor_record_id, normalized);
    if (relative.record) {
        if (auto refusal = outside_refusal(*relative.record, donor_record_id, set_root)) return *refusal;
        return found(*relative.record, "high", std::string(EXACT_RELATIVE_REASON));
    }
    if (relative.matches > 1) return unresolved(case_collision("donor-relative path", relative.matches), true);

    std::vector<FilenameCandidate> names = reference_filename_candidates(normalized);
    // Goes through the candidate names in order, and the first with any match decides, even if the
    // outcome is a tie.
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
    // Comes before the fold, so a file bearing the referenced name is preferred to a renamed copy.
    if (auto result = by_name(donor_record_id, "in donor set")) return *result;

    if (path_safe) {
        // The extra folders come last, but order does not choose between matches: resolve_folded
        // gathers them from every base and more than one is a tie.
        std::vector<fs::path> bases{source, root};
        bases.insert(bases.end(), fold_folders.begin(), fold_folders.end());
        if (auto folded = resolve_folded(normalized, donor_record_id, bases, set_root)) return *folded;
    }

    // The other sets are searched last, after everything the reference's own set could offer.
    if (auto result = by_name(std::nullopt, "across project")) return *result;
    return unresolved(std::string(refused_outside ? OUTSIDE_REFERENCE_REASON : NOT_FOUND_REASON));
}

std::optional<Resolution> FileCatalog::resolve_folded(const std::string& normalized, const std::string& donor_record_id,
                                                      const std::vector<fs::path>& bases,
                                                      const std::optional<SetRoot>& set_root) const {
    std::string name = final_name(normalized);
    // Names in the short form are not matched by fold, neither as reference here nor as record
    // below.
    if (name.empty() || is_short_name_form(name)) return std::nullopt;
    std::string folded = fold_rename_copying(name);
    std::vector<std::string> folder_parts;
    if (normalized.find('/') != std::string::npos) {
        folder_parts = reference_parts(normalized);
        // Drops the file name to leave its folders. A reference without "/" has none and is looked
        // for in the bases themselves.
        if (!folder_parts.empty()) folder_parts.pop_back();
    }
    std::string name_key = lower_name(name);
    std::string suffix = lower_name(name_suffix(name));
    std::vector<std::pair<std::string, std::size_t>> matches;
    for (const auto& base : bases) {
        std::string folder_key = lower_path(canonical_path(joined(base, folder_parts)));
        auto found = by_folded_.find({donor_record_id, folder_key, folded});
        if (found == by_folded_.end()) continue;
        for (std::size_t index : found->second) {
            const FileRecord& record = records_[index];
            // A name equal but for case is no renamed copy; such files belong to the earlier name
            // search.
            if (lower_name(record.name) == name_key) continue;
            if (is_short_name_form(record.name)) continue;
            if (lower_name(name_suffix(record.name)) != suffix) continue;
            std::string key = plain_path_key(record.path);
            // Bases can lead to the same folder, so a file met again under the same path is
            // counted once and makes no false tie.
            if (std::none_of(matches.begin(), matches.end(), [&](const auto& m) { return m.first == key; }))
                matches.emplace_back(key, index);
        }
    }
    if (matches.empty()) return std::nullopt;
    if (matches.size() > 1)
        return unresolved("Ambiguous rename-copying name: " + std::to_string(matches.size()) + " donor files match", true);
    if (auto refusal = outside_refusal(matches.front().second, donor_record_id, set_root)) return refusal;
    Resolution result = found(matches.front().second, "medium", std::string(RENAMED_REASON));
    // Both carry the referenced name, while the resolved path holds the name on disk. These two
    // fields set this result apart from those of found, which leaves them empty.
    result.renamed_from = name;
    result.ship_as = name;
    return result;
}

}  // namespace quorvex
