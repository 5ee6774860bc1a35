#include "parsers/rename_copying.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/folder/looks_below.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

enum class EntryKind { File, Folder, Neither };

// The looks and listings below go beneath the folder held for `set` when one is given (a null one
// names no set: a folder of no set, where the user named it).
std::optional<struct stat> status_in(const SetRef* set, const fs::path& path, bool follow) {
    return look_at_set_file(set ? *set : SetRef{}, path, follow);
}

Dir folder_in(const SetRef* set, const fs::path& folder) { return open_set_folder(set ? *set : SetRef{}, folder); }

// What an entry is, following links; gone, broken or looping entries are neither.
EntryKind entry_kind(const fs::path& path, const SetRef* set = nullptr) {
    const std::optional<struct stat> info = status_in(set, path, true);
    if (!info) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EBADF || errno == ELOOP || errno == EXDEV)
            return EntryKind::Neither;
        throw_os_error(errno, path.string());
    }
    if (S_ISREG(info->st_mode)) return EntryKind::File;
    if (S_ISDIR(info->st_mode)) return EntryKind::Folder;
    return EntryKind::Neither;
}

struct Entry {
    fs::path path;
    EntryKind kind;
};

std::string entry_name(const fs::path& path) { return path.filename().native(); }

bool is_folder(const fs::path& path, const SetRef* set) {
    const std::optional<struct stat> info = status_in(set, path, true);
    return info && S_ISDIR(info->st_mode);
}

// Keeps the entries that could be a renamed copy of `name`; the kinds are already known.
std::vector<fs::path> candidates_among(const std::vector<Entry>& entries, std::string_view reference, bool folders) {
    std::string name = final_name(reference);
    std::string fold = fold_rename_copying(name);
    std::string suffix = lower_name(name_suffix(name));
    std::string key = same_name_key(name);
    std::vector<std::pair<std::string, fs::path>> kept;
    for (const auto& entry : entries) {
        std::string entry_text = entry_name(entry.path);
        if (same_name_key(entry_text) == key) continue;
        if (is_short_name_form(entry_text)) continue;
        if ((entry.kind == EntryKind::Folder) != folders) continue;
        if (!folders && lower_name(name_suffix(entry_text)) != suffix) continue;
        if (fold_rename_copying(entry_text) != fold) continue;
        kept.emplace_back(lower_name(entry_text), entry.path);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    for (auto& item : kept) out.push_back(std::move(item.second));
    return out;
}

// Path text with empty and "." components dropped and no trailing separator; ".." kept.
std::string normal_path_text(std::string_view text) {
    std::vector<std::string> parts = reference_parts(text);
    std::string out = (!text.empty() && text[0] == '/') ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

// --- the folder listing cache ---

// A folder's sub-folders by their names: fold key -> names, in scan order.
struct CachedListing {
    double listed_at = 0;
    std::map<std::string, std::vector<std::string>> fold_map;
    std::set<std::string> same_names;
};

// Keyed by the whole identity of the descriptor the folder was listed from (its times change with
// every entry renamed, made or removed in it) and by its drive (a stick put in after another may
// be given the same device and inode numbers).
struct ListingKey {
    FileIdentity folder;
    DriveIdentity drive;
    auto operator<=>(const ListingKey&) const = default;
};

std::map<ListingKey, CachedListing>& folder_cache() {
    static std::map<ListingKey, CachedListing> cache;
    return cache;
}

std::function<double()>& clock_override() {
    static std::function<double()> clock;
    return clock;
}

double monotonic_seconds() {
    if (clock_override()) return clock_override()();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

// The listing kept, its sub-folders named below `parent` as the caller spells it.
FolderListing listing_below(const CachedListing& kept, const fs::path& parent) {
    FolderListing out;
    out.same_names = kept.same_names;
    for (const auto& [fold, names] : kept.fold_map) {
        std::vector<fs::path>& paths = out.fold_map[fold];
        for (const std::string& name : names) paths.push_back(parent / name);
    }
    return out;
}

FolderListing listed_folders(const SetRef* set, const fs::path& parent) {
    const Dir folder = folder_in(set, parent);
    if (!folder.valid()) return {};
    const std::optional<struct stat> info = folder.entry(".");
    const std::optional<DriveIdentity> drive = drive_identity(folder);
    if (!info) return {};
    const ListingKey key{identity_of(*info), drive.value_or(DriveIdentity{})};
    auto& cache = folder_cache();
    auto hit = cache.find(key);
    if (hit != cache.end() && monotonic_seconds() - hit->second.listed_at < FOLDERS_SECONDS)
        return listing_below(hit->second, parent);

    const std::optional<std::vector<TypedName>> entries = folder.typed_names();
    if (!entries) return {};
    CachedListing listing;
    for (const TypedName& entry : *entries) {
        if (entry.type != DT_DIR) {
            if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) continue;
            const std::optional<struct stat> target = folder.status(entry.name, true);
            if (!target || !S_ISDIR(target->st_mode)) continue;
        }
        const std::string& name = entry.name;
        if (is_short_name_form(name) || is_file_attributes_name(name)) continue;
        listing.fold_map[fold_rename_copying(name)].push_back(name);
        listing.same_names.insert(same_name_key(name));
    }
    listing.listed_at = monotonic_seconds();
    // Kept only for a folder whose times have settled and whose drive is known: a folder changed
    // within its drive's coarse tick could keep the times it was listed with.
    if (!drive || !drive->unique || !file_has_settled(key.folder)) return listing_below(listing, parent);
    std::erase_if(cache, [&](const auto& entry) {
        return entry.first.drive == key.drive && entry.first.folder.inode == key.folder.inode;
    });
    CachedListing& stored = cache[key] = std::move(listing);
    return listing_below(stored, parent);
}

std::optional<fs::path> folder_matching_in(const FolderListing& listing, std::string_view stem) {
    if (listing.same_names.count(same_name_key(stem))) return std::nullopt;
    auto found = listing.fold_map.find(fold_rename_copying(stem));
    if (found == listing.fold_map.end() || found->second.size() != 1) return std::nullopt;
    return found->second.front();
}

std::optional<fs::path> folder_matching(const SetRef* set, const fs::path& parent, std::string_view stem) {
    return folder_matching_in(listed_folders(set, parent), stem);
}

fs::path folder_of_samples(const SetRef* set, const fs::path& kmp_path) {
    std::string name = kmp_path.filename().native();
    std::string stem = name_stem(name);
    fs::path parent = kmp_path.parent_path();
    fs::path fallback = parent / stem;
    if (is_folder(fallback, set)) return fallback;
    // On a file system that tells case apart, the keyboard's own folder may differ in case only.
    const FolderListing listing = listed_folders(set, parent);
    auto same = listing.fold_map.find(fold_rename_copying(stem));
    if (same != listing.fold_map.end()) {
        std::vector<fs::path> equal;
        for (const auto& folder : same->second)
            if (same_name_key(entry_name(folder)) == same_name_key(stem)) equal.push_back(folder);
        if (equal.size() == 1) return equal.front();
        if (equal.size() > 1) return fallback;
    }
    return folder_matching_in(listing, stem).value_or(fallback);
}

std::vector<std::string> listing_names(const SetRef* set, const fs::path& folder) {
    // The folder's listing without a path made for each entry, through its descriptor
    // (opened beneath its set's held folder): any failure lists nothing.
    refuse_nul_in_path(folder.native());
    const Dir held = folder_in(set, folder);
    if (!held.valid()) return {};
    const std::optional<std::vector<TypedName>> listed = held.typed_names();
    if (!listed) return {};
    std::vector<std::string> names;
    for (const TypedName& entry : *listed)
        if (!is_file_attributes_name(entry.name)) names.push_back(entry.name);
    return names;
}

std::vector<fs::path> listing_paths(const SetRef* set, const fs::path& folder) {
    std::vector<fs::path> paths;
    for (const std::string& name : listing_names(set, folder)) paths.push_back(folder / name);
    return paths;
}

bool is_line_boundary(char32_t cp) {
    switch (cp) {
    case '\n': case '\r': case 0x0B: case 0x0C: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

bool ends_with_reference_extension(const std::string& line) {
    if (is_ascii(line)) {
        // Plain ASCII lowers byte for byte: only the last four bytes need looking at.
        if (line.size() < 4) return false;
        const std::string tail = ascii_lower(std::string_view(line).substr(line.size() - 4));
        return tail == ".kmp" || tail == ".ksf";
    }
    std::string lower = lower_name(line);
    auto ends = [&](std::string_view tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends(".kmp") || ends(".ksf");
}

}  // namespace

std::string same_name_key(std::string_view name) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Plain ASCII is already composed, and folds to lower case.
        return lower_name(name);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) composed = text;
    composed.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

const FoldMatch* find_fold_match(const FoldMatches& matches, std::string_view name) {
    for (const auto& [key, match] : matches)
        if (key == name) return &match;
    return nullptr;
}

std::vector<fs::path> fold_candidates(const std::vector<fs::path>& entries, std::string_view reference, bool folders) {
    std::vector<Entry> classified;
    for (const auto& path : entries) classified.push_back({path, entry_kind(path)});
    return candidates_among(classified, reference, folders);
}

namespace {

FoldMatches references_matched(const SetRef* set, const std::vector<std::string>& references,
                               const std::vector<fs::path>& entries);

}  // namespace

FoldMatches match_references(const std::vector<std::string>& references, const std::vector<fs::path>& entries) {
    return references_matched(nullptr, references, entries);
}

FoldMatches match_references(const SetRef& set, const std::vector<std::string>& references,
                             const std::vector<fs::path>& entries) {
    return references_matched(&set, references, entries);
}

namespace {

FoldMatches references_matched(const SetRef* set, const std::vector<std::string>& references,
                               const std::vector<fs::path>& entries) {
    std::vector<Entry> files;
    for (const auto& path : entries)
        if (entry_kind(path, set) == EntryKind::File) files.push_back({path, EntryKind::File});
    std::unordered_set<std::string> present;
    // The files by their folded names: each name looks among its own fold alone, so a script of
    // many names costs its names plus the folder's files, never their product.
    std::unordered_map<std::string, std::vector<Entry>> by_fold;
    for (const auto& file : files) {
        present.insert(same_name_key(entry_name(file.path)));
        by_fold[fold_rename_copying(entry_name(file.path))].push_back(file);
    }

    // The distinct missing names as views into `references`, in the order first met, each with
    // its fold: a script of many names is folded once per name and copied only into the answer.
    std::unordered_set<std::string> exact;
    std::vector<std::pair<std::string_view, std::string>> missing;
    std::unordered_set<std::string_view> seen_missing;
    seen_missing.reserve(references.size());
    for (const auto& reference : references) {
        const std::string_view name = final_name_view(reference);
        std::string key = same_name_key(name);
        if (present.count(key)) {
            exact.insert(std::move(key));
        } else if (seen_missing.insert(name).second) {
            missing.emplace_back(name, fold_rename_copying(name));
        }
    }
    // How many missing names share each fold that some file has: only those can be matched.
    std::unordered_map<std::string_view, int> folds;
    for (const auto& [name, fold] : missing)
        if (by_fold.count(fold)) ++folds[fold];

    FoldMatches matches;
    matches.reserve(missing.size());
    for (const auto& [name, fold] : missing) {
        FoldMatch match{std::string(name), std::nullopt, {}};
        const auto same_fold = by_fold.find(fold);
        if (same_fold == by_fold.end() || is_short_name_form(name) || folds[fold] > 1) {
            matches.emplace_back(name, std::move(match));
            continue;
        }
        std::vector<fs::path> candidates = candidates_among(same_fold->second, name, false);
        if (candidates.size() == 1 && !exact.count(same_name_key(entry_name(candidates[0]))))
            match.path = candidates[0];
        else if (candidates.size() >= 2)
            match.candidates = std::move(candidates);
        matches.emplace_back(name, std::move(match));
    }
    return matches;
}

}  // namespace

void one_to_one(std::vector<ReferenceResult>& references) {
    auto is_rename = [](const ReferenceResult& r) { return r.reason == RENAMED_REASON; };
    auto resolved = [](const ReferenceResult& r) { return r.resolved_path && !r.resolved_path->empty(); };
    bool any = std::any_of(references.begin(), references.end(),
                           [&](const ReferenceResult& r) { return is_rename(r) && resolved(r); });
    if (!any) return;
    std::set<std::string> claimed;
    std::map<std::string, int> fold_counts;
    for (const auto& r : references) {
        if (resolved(r) && !is_rename(r)) claimed.insert(lower_name(normal_path_text(*r.resolved_path)));
        if (is_rename(r) || !resolved(r)) ++fold_counts[fold_rename_copying(final_name(r.normalized))];
    }
    for (auto& r : references) {
        if (!is_rename(r) || !resolved(r)) continue;
        bool claimed_elsewhere = claimed.count(lower_name(normal_path_text(*r.resolved_path))) > 0;
        if (!claimed_elsewhere && fold_counts[fold_rename_copying(final_name(r.normalized))] <= 1) continue;
        r.resolved_path.reset();
        r.confidence = "unknown";
        r.reason = std::string(RENAME_REFUSED_REASON);
    }
}

void forget_folders() { folder_cache().clear(); }

FolderListing folders_of(const fs::path& parent) { return listed_folders(nullptr, parent); }

FolderListing folders_of(const SetRef& set, const fs::path& parent) { return listed_folders(&set, parent); }

std::optional<fs::path> match_folder(const fs::path& parent, std::string_view stem) {
    return folder_matching(nullptr, parent, stem);
}

std::optional<fs::path> match_folder(const SetRef& set, const fs::path& parent, std::string_view stem) {
    return folder_matching(&set, parent, stem);
}

fs::path sample_folder(const fs::path& kmp_path) { return folder_of_samples(nullptr, kmp_path); }

fs::path sample_folder(const SetRef& set, const fs::path& kmp_path) { return folder_of_samples(&set, kmp_path); }

namespace {

// The reference lines of a script's bytes.
std::vector<std::string> reference_lines(const Bytes& script) {
    const std::string_view raw(reinterpret_cast<const char*>(script.data()), script.size());
    // Bytes that are not UTF-8 become U+FFFD; plain ASCII is UTF-8 as it stands.
    const bool plain = is_ascii(raw);
    std::string converted;
    if (!plain)
        icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), static_cast<int32_t>(raw.size())))
            .toUTF8String(converted);
    const std::string_view text = plain ? raw : std::string_view(converted);
    std::vector<std::string> lines;
    std::string current;
    auto finish = [&] {
        std::string line = strip_unicode(current);
        current.clear();
        if (line.empty() || line[0] == '#' || !ends_with_reference_extension(line)) return;
        std::replace(line.begin(), line.end(), '\\', '/');
        lines.push_back(std::move(line));
    };
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        char32_t cp = utf8_next(text, pos);
        if (!is_line_boundary(cp)) {
            current.append(text, start, pos - start);
            continue;
        }
        if (cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        finish();
    }
    if (!current.empty()) finish();
    return lines;
}

}  // namespace

std::vector<std::string> ksc_lines(const fs::path& path) {
    std::optional<Bytes> bytes = unless_set_file_fault([&] { return read_script_file(SetRef{}, path); });
    return bytes ? reference_lines(*bytes) : std::vector<std::string>{};
}

std::vector<std::string> ksc_lines(const SetRef& set, const fs::path& path) {
    std::optional<Bytes> bytes = unless_set_file_fault([&] { return read_script_file(set, path); });
    return bytes ? reference_lines(*bytes) : std::vector<std::string>{};
}

std::vector<fs::path> rename_listing(const fs::path& folder) { return listing_paths(nullptr, folder); }

std::vector<std::string> rename_listing_names(const fs::path& folder) { return listing_names(nullptr, folder); }

std::vector<fs::path> rename_listing(const SetRef& set, const fs::path& folder) { return listing_paths(&set, folder); }

std::vector<std::string> rename_listing_names(const SetRef& set, const fs::path& folder) {
    return listing_names(&set, folder);
}

void set_rename_clock_for_tests(std::function<double()> clock) { clock_override() = std::move(clock); }

}  // namespace quorvex
