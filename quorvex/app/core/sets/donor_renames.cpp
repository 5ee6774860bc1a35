/*
 * Works out, for one donor set, which files and sample folders stand on disk under another name
 * than the one its scripts and multisamples use, and keeps the answer per set. A build reads the
 * scripts first and the folders second, because a folder's proper name depends on the multisample
 * names the scripts gave. Names inside multisamples are matched later, through ship_name, so a
 * record already shared can still grow. Folder listings and file marks taken on the way are
 * stored, and donor_renames has them compared with the disk before it hands the same record out
 * again.
 */
#include "core/sets/donor_renames.hpp"

#include <algorithm>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

#include "parsers/ksc_links.hpp"
#include "parsers/held_set_root.hpp"
#include "parsers/set_files.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/rename_copying.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"

namespace quorvex {

namespace {

std::string entry_name(const fs::path& path) { return path.filename().native(); }

std::string path_key(const fs::path& path) { return lower_name(path.native()); }

// The folder a script line points into, below `base`; "." and empty parts add nothing.
fs::path join_relative(const fs::path& base, const std::string& relative) {
    fs::path out = base;
    for (const auto& part : reference_parts(relative)) out /= part;
    return out;
}

// The parts of a script line but its last, as reference_parts gives them, joined by "/"; "."
// for a bare name. Cut from the line itself: it is asked of every line of a script.
std::string folder_part(std::string_view line) {
    // The part last read is held in `previous` and added one turn later, so the file name itself
    // never reaches `out`. "Samples/./Piano/A.KMP" gives "Samples" on the second part,
    // "Samples/Piano" on the third, and the loop ends with A.KMP still held back.
    std::string out = (!line.empty() && line[0] == '/') ? "/" : "";
    std::string_view previous;
    std::size_t parts = 0;
    for (std::size_t start = 0; start <= line.size();) {
        // The last part has no "/" after it and find returns npos; the minimum turns that into the
        // line's length, so `start` then passes the end and the loop stops.
        std::size_t end = std::min(line.find('/', start), line.size());
        const std::string_view part = line.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (parts > 1) out += '/';
        out += previous;
        previous = part;
        ++parts;
    }
    return parts <= 1 ? "." : out;
}

fs::path without_suffix(const fs::path& path) {
    return path.parent_path() / name_stem(path.filename().native());
}

std::vector<std::string> entry_names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(entry_name(path));
    return out;
}

}  // namespace

DonorRenames DonorRenames::of(const DonorRecord& donor) {
    forget_folders();
    DonorRenames record;
    record.root = donor.root_path;
    // Must be filled before any script is read: read_ksc, marked and fold_folders all make their
    // set references from it.
    record.set = set_ref_of(donor);
    for (const auto& kmp : donor.kmp_files) record.kmp_paths.emplace_back(kmp.path);
    // The multisamples and samples the set holds, by same_name_key. A script line naming one of
    // them needs no match of its own, but may bear on another line's.
    std::unordered_set<std::string> known;
    for (const auto& kmp : donor.kmp_files) known.insert(same_name_key(kmp.name));
    for (const auto& ksf : donor.ksf_files) known.insert(same_name_key(ksf.name));
    for (const auto& ksc : donor.ksc_files) {
        // A script skipped here is not marked either; fingerprint_of still stamps it, so a change
        // to its stamp rebuilds the record all the same.
        if (is_userbank_ksc(set_ref_for(donor, ksc), ksc.path)) continue;
        record.read_ksc(ksc.path, known);
    }
    HeldSetRoot held(donor.root_path, donor.id);
    // Comes after the last script, since the folder names are derived from what read_ksc put in
    // `ship`.
    record.fold_folders(held);
    return record;
}

// Sets aside the lines whose file the set holds and groups the rest by folder. Each group's folder
// is looked for beside the script and below the folder named after it, and match_references pairs
// the missing names with what stands there. A match goes to `ksc_found` and, through found, to
// `ship` and `renamed`; a name with several possible files goes to `ambiguous`.
void DonorRenames::read_ksc(const fs::path& ksc, const std::unordered_set<std::string>& known) {
    // The mark is taken before the lines are read. Taken after, a script altered in between would
    // leave old lines beside the new file's mark, and still_as_read would see no difference.
    marked(ksc);
    // The maps and groups below hold pointers into this vector, so it must not grow or be
    // reordered while they are in use.
    std::vector<std::string> lines = ksc_lines(set_ref_for(set, ksc), ksc);
    // The lines naming a file the set holds, by that name's key; the others by the folder they
    // point into, in the order first met. Looked up by key: a script of many lines is read in
    // time that grows with its lines, never with their square.
    std::unordered_map<std::string, std::vector<const std::string*>> exact;
    std::unordered_map<std::string, std::vector<const std::string*>> exact_by_fold;
    std::vector<std::pair<std::string, std::vector<const std::string*>>> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    for (const auto& line : lines) {
        const std::string_view name = final_name_view(line);
        std::string key = same_name_key(name);
        if (known.count(key)) {
            exact[std::move(key)].push_back(&line);
            exact_by_fold[fold_rename_copying(name)].push_back(&line);
            continue;
        }
        std::string relative = folder_part(line);
        const auto at = group_of.find(relative);
        if (at != group_of.end()) {
            groups[at->second].second.push_back(&line);
            continue;
        }
        // The size before the push is the position the new group takes. An index stays valid when
        // `groups` grows, where a pointer would not; `relative` is copied here because the next
        // line moves it.
        group_of.emplace(relative, groups.size());
        groups.push_back({std::move(relative), {&line}});
    }
    // For a script /set/PIANO.KSC this is /set/PIANO, the second place where its lines may point.
    fs::path script_folder = without_suffix(ksc);
    const std::string script_key = path_key(ksc);
    // The names in each parent folder, folded as a drive that ignores case folds them, listed once:
    // a folder its parent does not hold on any drive is not opened, so lines pointing into many
    // folders that do not exist cost a listing of their parents, not a look for each.
    std::unordered_map<std::string, std::set<std::string>> names_in;
    // Tells from the parent's listing alone whether a folder can exist, ignoring case. The parent
    // is listed on the first question about it, and later questions are answered from `names_in`.
    const auto may_stand = [&](const fs::path& folder) {
        const fs::path parent = folder.parent_path();
        auto [listed, added] = names_in.try_emplace(parent.native());
        if (added) {
            std::vector<std::string> names = rename_listing_names(set_ref_for(set, parent), parent);
            for (const std::string& name : names) listed->second.insert(same_name_key(name));
            // The local binding `listed` hides the method, hence this->. Recording the parent also
            // when the folder is absent matters: if the folder appears later, the parent's names
            // differ and still_as_read refuses the record.
            this->listed(parent, std::move(names));
        }
        return listed->second.count(same_name_key(entry_name(folder))) > 0;
    };
    for (const auto& [relative, missing] : groups) {
        std::vector<fs::path> entries;
        std::set<std::string> seen;
        for (const fs::path& base : {ksc.parent_path(), script_folder}) {
            const fs::path folder = join_relative(base, relative);
            // A bare file name gives "." and so the base itself, which is listed without asking
            // its parent.
            if (folder != base && !may_stand(folder)) continue;
            std::vector<fs::path> there = rename_listing(set_ref_for(set, folder), folder);
            listed(folder, entry_names(there));
            // Both bases can lead to the same place, so an entry counts once by its lower-cased
            // path, the same key that `ship` uses.
            for (auto& entry : there)
                if (seen.insert(path_key(entry)).second) entries.push_back(std::move(entry));
        }
        if (entries.empty()) continue;  // nothing there could be any of the names
        // Only a name folding like one of the entries, or naming one of them, can be matched or
        // bear on another's match: the others are left out of the matching, whose answer for them
        // would be no file and no doubt.
        std::unordered_set<std::string> entry_folds;
        std::unordered_set<std::string> entry_keys;
        for (const fs::path& entry : entries) {
            entry_folds.insert(fold_rename_copying(entry_name(entry)));
            entry_keys.insert(same_name_key(entry_name(entry)));
        }
        // Beside those missing names, the lines naming a file the set holds that bear on them: those
        // naming one of these files (no other name's renamed copy) and those folding like one of
        // the missing names (which then has no one file it must be).
        std::vector<const std::string*> bearing;
        std::vector<const std::string*> held_lines;
        std::set<const std::vector<const std::string*>*> taken;  // each run of lines once
        // Adds one run of held lines, known by the address of its vector. The addresses hold
        // because neither map is changed after the first loop over the lines.
        const auto take = [&](const auto& by, const std::string& key) {
            const auto lines_of = by.find(key);
            if (lines_of == by.end() || !taken.insert(&lines_of->second).second) return;
            held_lines.insert(held_lines.end(), lines_of->second.begin(), lines_of->second.end());
        };
        for (const fs::path& entry : entries) take(exact, same_name_key(entry_name(entry)));
        for (const std::string* line : missing) {
            const std::string_view name = final_name_view(*line);
            const std::string fold = fold_rename_copying(name);
            if (entry_folds.count(fold) || entry_keys.count(same_name_key(name))) bearing.push_back(line);
            if (!exact_by_fold.empty()) take(exact_by_fold, fold);
        }
        std::vector<std::string> references;
        references.reserve(bearing.size() + held_lines.size());
        // The missing names go in before the held ones. Both take part in the matching, but only
        // the missing ones are looked up in the result.
        for (const auto* lines_of : {&bearing, &held_lines})
            for (const std::string* line : *lines_of) references.push_back(*line);
        FoldMatches matches = match_references(set_ref_for(set, ksc), references, entries);
        // The keys are views into the names inside `matches`, which must stay alive and unchanged
        // while this map is used.
        std::unordered_map<std::string_view, const FoldMatch*> match_of;
        for (const auto& [name, match] : matches) match_of.emplace(name, &match);
        // Several lines can end in the same missing name. Each gets its own `ksc_found` entry,
        // found ignores the repeat, and a repeated ambiguity is dropped when ambiguous_note writes
        // its text.
        for (const std::string* line : bearing) {
            const auto found_match = match_of.find(final_name_view(*line));
            if (found_match == match_of.end()) continue;
            const FoldMatch* match = found_match->second;
            std::string name = final_name(*line);
            if (match->path) {
                // Keyed by script as well as line, because the same line in another script can
                // point to another file.
                ksc_found[{script_key, *line}] = *match->path;
                found(name, *match->path);
            } else if (match->ambiguous()) {
                ambiguous.emplace_back(name, entry_names(match->candidates));
            }
        }
    }
}

// The first reference to reach a file decides its output name. If one script calls it A.KMP and a
// later one B.KMP, it ships as A.KMP and the second call adds nothing, so `renamed` holds one pair
// per file found here.
void DonorRenames::found(const std::string& referenced, const fs::path& path) {
    if (!ship.emplace(path_key(path), referenced).second) return;
    renamed.emplace_back(referenced, entry_name(path));
}

// Gives each multisample's sample folder the stem of the name the multisample ships under. If
// "PIANO copy.KMP" ships as PIANO.KMP and its folder is "PIANO copy", `folders` maps that folder
// to "PIANO".
void DonorRenames::fold_folders(HeldSetRoot& held) {
    for (const auto& kmp : kmp_paths) {
        auto shipped = ship.find(path_key(kmp));
        std::string ship_stem = name_stem(shipped != ship.end() ? shipped->second : entry_name(kmp));
        fs::path folder = sample_folder(set_ref_for(set, kmp), kmp);
        const std::optional<struct stat> info = held.status(folder, true);
        if (!info || !S_ISDIR(info->st_mode)) continue;
        // Registered before the name is compared, since a folder whose own name is right can still
        // hold renamed samples for read_folder to match.
        kmps_by_folder_[path_key(folder)].push_back(kmp);
        // The comparison heeds case: a folder "piano" for the stem "PIANO" also gets an entry in
        // `folders`.
        if (entry_name(folder) == ship_stem) continue;
        folders[path_key(folder)] = ship_stem;
        // A pair is added for the user only when the folder's name departs from the multisample's
        // own. If the multisample was renamed too, found has already recorded that pair.
        if (folder != without_suffix(kmp) && shipped == ship.end()) renamed.emplace_back(ship_stem, entry_name(folder));
    }
}

// Not const: asking about a .ksf may first read its folder and add to `ship`, `renamed` and
// `ambiguous`. A file without an entry keeps the name it has on disk.
std::string DonorRenames::ship_name(const fs::path& path) {
    if (lower_name(name_suffix(entry_name(path))) == ".ksf") read_folder(path.parent_path());
    auto shipped = ship.find(path_key(path));
    return shipped != ship.end() ? shipped->second : entry_name(path);
}

// Needs no reading on demand, as `folders` is complete once the record is built.
std::string DonorRenames::ship_folder(const fs::path& folder) const {
    auto named = folders.find(path_key(folder));
    return named != folders.end() ? named->second : entry_name(folder);
}

void DonorRenames::read_folder(const fs::path& folder) {
    std::string key = path_key(folder);
    // The key is entered before any work, so a folder is read once however many of its samples are
    // asked about, even when no multisample uses it.
    if (!ksf_done_.insert(key).second) return;
    auto kmps = kmps_by_folder_.find(key);
    if (kmps == kmps_by_folder_.end()) return;
    std::vector<fs::path> entries = rename_listing(set_ref_for(set, folder), folder);
    listed(folder, entry_names(entries));
    for (const auto& kmp : kmps->second) {
        // Marked before reading, for the same reason as the scripts.
        marked(kmp);
        std::vector<std::string> names;
        for (const auto& zone : read_kmp(kmp, set_ref_for(set, kmp)).zones)
            if (zone.ksf) names.push_back(*zone.ksf);
        // Each multisample is matched on its own against the one listing, so two of them sharing a
        // folder can both report the same ambiguous name.
        for (const auto& [name, match] : match_references(set_ref_for(set, folder), names, entries)) {
            if (match.path) {
                found(name, *match.path);
            } else if (match.ambiguous()) {
                AmbiguousName entry{name, entry_names(match.candidates)};
                ambiguous.push_back(entry);
                folder_ambiguous[key].push_back(std::move(entry));
            }
        }
    }
}

// Sorted because a drive may list the same names in another order; still_as_read sorts its fresh
// listing the same way before comparing.
void DonorRenames::listed(const fs::path& folder, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    listings_.emplace_back(folder, std::move(names));
}

void DonorRenames::marked(const fs::path& file) { marks_.emplace_back(file, mark_key_of_set_file_once(set_ref_for(set, file), file)); }

// Stops at the first difference. Its cost follows what the record has read so far, so it grows as
// ship_name opens more folders.
bool DonorRenames::still_as_read() const {
    for (const auto& [folder, names] : listings_) {
        std::vector<std::string> now = rename_listing_names(set_ref_for(set, folder), folder);
        std::sort(now.begin(), now.end());
        if (now != names) return false;
    }
    for (const auto& [file, key] : marks_)
        if (mark_key_of_set_file_once(set_ref_for(set, file), file) != key) return false;
    return true;
}

// --- Per-set cache and notes ---

namespace {

// The part of a set's state that can be checked without listing its folders. Stamps follow the
// order of `ksc_files`, not that of the sorted paths, so scripts given in another order can cause
// a rebuild.
struct RenamesFingerprint {
    std::string root;
    std::vector<std::string> paths;  // lower-cased, sorted
    std::vector<std::optional<FileIdentity>> stamps;
    bool operator==(const RenamesFingerprint&) const = default;
};

struct CachedRenames {
    RenamesFingerprint fingerprint;
    std::shared_ptr<DonorRenames> record;
};

// Lives as long as the process; a rebuilt record replaces the entry under its key.
std::map<std::string, CachedRenames>& renames_cache() {
    static std::map<std::string, CachedRenames> cache;
    return cache;
}

std::uint64_t& renames_builds() {
    static std::uint64_t builds = 0;
    return builds;
}

RenamesFingerprint fingerprint_of(const DonorRecord& donor) {
    RenamesFingerprint print;
    print.root = donor.root_path;
    // Multisamples and samples count by path alone. The contents of a multisample are watched by
    // its mark, once read_folder has read it.
    for (const auto* files : {&donor.kmp_files, &donor.ksf_files, &donor.ksc_files})
        for (const auto& file : *files) print.paths.push_back(lower_name(file.path));
    std::sort(print.paths.begin(), print.paths.end());
    // The set's folder opened once, each script looked at beneath it.
    HeldSetRoot held(donor.root_path, donor.id);
    for (const auto& ksc : donor.ksc_files) {
        // A script that cannot be looked at gets an empty stamp, so its vanishing or coming back
        // changes the fingerprint.
        const std::optional<struct stat> info = held.status(name_in_set(donor, ksc), true);
        print.stamps.push_back(info ? std::optional<FileIdentity>(identity_of(*info)) : std::nullopt);
    }
    return print;
}

// Keeps the first of each equal item and the original order. It needs only ==, and compares each
// item with those already kept.
template <typename T>
std::vector<T> without_repeats(const std::vector<T>& items) {
    std::vector<T> out;
    for (const auto& item : items)
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    return out;
}

}  // namespace

std::shared_ptr<DonorRenames> donor_renames(const DonorRecord& donor) {
    // Taken before the build: if a script changes meanwhile, the stored stamp is the older one and
    // the next call builds again.
    RenamesFingerprint print = fingerprint_of(donor);
    // A set without an id is kept under its root. The root is also in the fingerprint, so an id
    // that moves to another folder does not get the old record.
    std::string key = !donor.id.empty() ? donor.id : print.root;
    auto& cache = renames_cache();
    auto hit = cache.find(key);
    // The fingerprint is compared first, so folders are listed again only when it agrees.
    if (hit != cache.end() && hit->second.fingerprint == print && hit->second.record->still_as_read())
        return hit->second.record;
    auto record = std::make_shared<DonorRenames>(DonorRenames::of(donor));
    ++renames_builds();
    // Callers holding the earlier record keep it alive through their own pointer; only new calls
    // get this one.
    cache[key] = CachedRenames{std::move(print), record};
    return record;
}

std::uint64_t donor_renames_builds() noexcept { return renames_builds(); }

std::string renamed_note(const std::vector<RenamedPair>& renamed, const std::string& into) {
    std::vector<RenamedPair> pairs = without_repeats(renamed);
    if (pairs.empty()) return {};
    if (pairs.size() == 1)
        return "1 file had been renamed when it was copied: the set names " + pairs[0].first + ", the folder holds " +
               pairs[0].second + ". It was used and keeps its original name in " + into + ".";
    std::string items;
    // At most four pairs are spelled out. With six, the text lists four and ends in "; and 2
    // more".
    for (std::size_t i = 0; i < pairs.size() && i < 4; ++i)
        items += (i > 0 ? "; " : "") + ("the set names " + pairs[i].first + ", the folder holds " + pairs[i].second);
    std::string tail = pairs.size() > 4 ? "; and " + std::to_string(pairs.size() - 4) + " more" : "";
    return std::to_string(pairs.size()) + " files had been renamed when they were copied: " + items + tail +
           ". They were used and keep their original names in " + into + ".";
}

std::string ambiguous_note(const std::vector<AmbiguousName>& ambiguous) {
    std::vector<AmbiguousName> entries = without_repeats(ambiguous);
    std::string sentences;
    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        const auto& [name, candidates] = entries[i];
        // Chooses the wording: two candidates read "two files" and "neither", while three read "3
        // files" and "none".
        bool two = candidates.size() == 2;
        std::string joined;
        for (std::size_t k = 0; k < candidates.size(); ++k) joined += (k > 0 ? ", " : "") + candidates[k];
        if (!sentences.empty()) sentences += ' ';
        sentences += "The set names " + name + "; " + (two ? std::string("two") : std::to_string(candidates.size())) +
                     " files could be it (" + joined + "), so " + (two ? "neither" : "none") + " was used.";
    }
    // Tested before the closing advice is added, so no ambiguity gives an empty note and not
    // advice standing alone.
    if (sentences.empty()) return {};
    return sentences + " Rename the right one and add the set again.";
}

}  // namespace quorvex
