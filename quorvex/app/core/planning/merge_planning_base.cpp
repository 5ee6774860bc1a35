// merge_planning: the choice of the base .PCG, its emptied copies and the note about it.

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/planning/base_assembly.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/sample_catalog.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_drive_gone.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/flush_below.hpp"
#include "utils/utf8.hpp"
#include "files/folder/dir.hpp"
#include "files/whole/second_names.hpp"
#include "files/named/named_places.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/cached_copies.hpp"
#include "files/identity/boot_id.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/names/path_spellings.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// How each copy this process named was made, by the identity of the copy as the cache's held
// folder gives it: another file put at a copy's name since is no copy of any set.
// Requests plan on more than one thread, so the records are taken under a lock; a copy marked
// again (a new change time) replaces its earlier record rather than adding one.
std::mutex emptied_origins_lock;
std::map<FileIdentity, EmptiedCopyOrigin> emptied_origins;

void remember_emptied_origin(const FileIdentity& copy, EmptiedCopyOrigin origin) {
    std::lock_guard<std::mutex> hold(emptied_origins_lock);
    std::erase_if(emptied_origins, [&](const auto& entry) {
        return entry.first.device == copy.device && entry.first.inode == copy.inode;
    });
    emptied_origins[copy] = std::move(origin);
}

// The identity of the copy at `base_path`, looked at beneath the cache's held folder; none for a
// path that is not a file of that folder.
std::optional<FileIdentity> emptied_copy_identity(std::string_view base_path) {
    const fs::path path(base_path);
    try {
        const std::optional<Dir> cache = own_folder(OwnFolder::Cache, {.make = false}).if_there();
        const std::optional<Dir> bases = cache ? cache->folder_if_there(std::string(EMPTIED_BASES_FOLDER)) : std::nullopt;
        if (!bases || path.filename().empty() || bases->shown() / path.filename() != path) return std::nullopt;
        const std::optional<struct stat> held = bases->entry(path.filename());
        if (!held || !S_ISREG(held->st_mode)) return std::nullopt;
        return identity_of(*held);
    } catch (const std::exception& fault) {
        if (!is_file_or_value_fault(fault)) throw;
        return std::nullopt;
    }
}

std::string resolved_text(const fs::path& path) { return look_at_named(path, PLACE_OR_NAMED).place.string(); }

std::string path_stem(std::string_view path) { return fs::path(path).stem().string(); }

// Base choice ranking: more requests first, then the larger file (each looked at as a file of the
// set `sets` names for it), then the path ignoring case.
void rank_by_use(std::vector<std::string>& paths, const std::map<std::string, std::int64_t>& use_counts,
                 const SetsByFile& sets) {
    struct Ranked {
        std::int64_t uses;
        std::int64_t size;
        std::string folded;
        std::string path;
    };
    std::vector<Ranked> ranked;
    for (std::string& path : paths) {
        auto found = use_counts.find(path);
        ranked.push_back({found == use_counts.end() ? 0 : found->second, safe_file_size(path, set_ref_in(sets, path)),
                          lower_unicode(path),
                          std::move(path)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.uses != b.uses) return a.uses > b.uses;
        if (a.size != b.size) return a.size > b.size;
        return a.folded < b.folded;
    });
    paths.clear();
    for (Ranked& entry : ranked) paths.push_back(std::move(entry.path));
}

bool model_fits(const std::string& model, const std::string& target) { return model == target || model == "unknown"; }

// `set` for its file `file` found at `place` (set_file_place's): where the folder held for the set
// is now differs from the record's spelling when the folder moved since the request took hold of it,
// or was reached through a link, and the set then counts from there, so that a reader given `place`
// still finds the set (by its id) and the file by its name below the held folder. A set no scope
// holds keeps its spelling: its place is where links led, not a folder the request holds.
SetRef set_at_place(const SetRef& set, const fs::path& file, const std::string& place) {
    if (set.root.empty()) return set;
    const fs::path root = set.root.lexically_normal();
    const fs::path whole = (file.is_relative() ? root / file : file).lexically_normal();
    const fs::path at(place);
    const std::optional<fs::path> below = name_below(whole, root);
    if (!below || name_below(at, root) || !SetFolderScope::held_identity(set.set_id)) return set;
    fs::path top = at;
    for (auto part = below->begin(); part != below->end(); ++part) top = top.parent_path();
    return SetRef{set.set_id, top};
}

}  // namespace

std::vector<std::string> project_set_pcgs(const Project& project) {
    std::set<std::string> found;
    for (const DonorRecord& donor : project.donor_records) {
        for (const FileRecord& file : donor.pcg_files) {
            const std::string name = fs::path(file.path).filename().string();
            if (name.empty() || name.starts_with("._")) continue;
            // Looked at, not opened: every export asks this of every set.
            if (!look_at_regular_set_file_once(set_ref_of(donor), name_in_set(donor, file))) continue;
            found.insert(set_file_place(set_ref_of(donor), name_in_set(donor, file)));
        }
    }
    return {found.begin(), found.end()};
}

SetsByFile project_set_pcg_sets(const Project& project) {
    SetsByFile sets;
    for (const DonorRecord& donor : project.donor_records)
        for (const FileRecord& file : donor.pcg_files)
            if (!file.path.empty()) {
                const fs::path name = name_in_set(donor, file);
                const std::string place = set_file_place(set_ref_of(donor), name);
                const fs::path below = name.is_relative() ? name : fs::path();
                sets.emplace(place, SetOfFile(set_at_place(set_ref_of(donor), name, place), below));
            }
    return sets;
}

std::int64_t safe_file_size(const fs::path& path, const SetRef& set) {
    const std::optional<struct stat> info = look_at_regular_set_file(set, path);
    return info ? static_cast<std::int64_t>(info->st_size) : 0;
}

bool targets_nautilus(const Project& project) { return target_platform(project.output.target_device) == "nautilus"; }

std::string other_keyboard_note(const Project& project) {
    const std::string target = target_platform(project.output.target_device);
    std::set<std::string> paths;
    for (std::string& path : planned_project_set_pcgs(project)) paths.insert(std::move(path));
    SetsByFile sets = project_set_pcg_sets(project);
    for (const PatchSelection* patch : project.selected_patches()) {
        const std::string text =
            strip_unicode(patch->source_pcg_path.empty() ? patch->pcg_file : patch->source_pcg_path);
        if (text.empty()) continue;
        // Looked at by its name below the placement's set folder, beneath the folder held for the set.
        const fs::path name = name_in_set(*patch, text);
        const SetRef set = set_ref_for(set_ref_of(*patch), name);
        if (!status_of_opened_set_file(set, name)) continue;
        const std::string place = set_file_place(set, name);
        const fs::path below = name.is_relative() ? name : fs::path();
        if (paths.insert(place).second) sets.emplace(place, SetOfFile(set_at_place(set, name, place), below));
    }
    std::set<std::string> models;
    for (const std::string& path : paths) models.insert(detect_model_profile(path, set_ref_in(sets, path)));
    const std::string other = target == "nautilus" ? "duderu" : "nautilus";
    if (!models.contains(other) || models.contains(target)) return {};
    for (const auto& [keyboard, text] : OTHER_KEYBOARD_SETS)
        if (keyboard == target) return std::string(text);
    return {};
}

std::optional<std::string> emptied_customer_base(const Project& project, std::string_view platform,
                                                 const std::vector<std::string>& extra_pcgs) {
    std::set<std::string> candidates(extra_pcgs.begin(), extra_pcgs.end());
    for (std::string& path : planned_project_set_pcgs(project)) candidates.insert(std::move(path));
    std::vector<std::string> same_keyboard;
    const SetsByFile sets = project_set_pcg_sets(project);
    for (const std::string& path : candidates)
        if (detect_model_profile(path, set_ref_in(sets, path)) == platform) same_keyboard.push_back(path);
    std::vector<std::string> own_sets;
    for (const std::string& path : same_keyboard)
        if (pcg_has_set_list_maps(path, set_ref_in(sets, path)) && !is_library_pcg(set_ref_in(sets, path), path))
            own_sets.push_back(path);
    if (own_sets.empty()) return std::nullopt;
    rank_by_use(own_sets, {}, sets);  // no placed sounds count here: the largest set, then by name
    return emptied_copy_of(own_sets.front(), same_keyboard, true, sets);
}

namespace {

// Set by the engine's own builder: whether the copy it just made owes nothing to the Init sources
// (the set held every Init record a bank needed), so the copy stays current when they change.
thread_local bool built_from_set_alone = false;
// And the bytes it wrote, which the export reads next.
thread_local std::shared_ptr<const Bytes> built_bytes;
// Given to it: the set's bytes, read through the one descriptor whose identity the copy's name
// stands for.
thread_local std::shared_ptr<const Bytes> source_bytes;
// And whether that identity and those of its Init sources have settled, so that a refusal may be
// kept under the name: a file changed within its drive's coarse tick could keep its times.
thread_local bool sources_settled = false;

bool owes_nothing_to_others(const base_assembly::EmptyBaseResult& result, std::string_view source_name) {
    const std::string no_combination = std::string(source_name) + std::string(base_assembly::NO_INIT_COMBINATION);
    for (const std::string& warning : result.warnings) {
        if (warning.starts_with("Borrowed ") || warning == no_combination ||
            warning.find(": no Init object of this bank's engine") != std::string::npos)
            return false;
    }
    return true;
}

}  // namespace

EmptyBaseBuilder& empty_base_builder() {
    static EmptyBaseBuilder builder = [](const fs::path& source, const Dir& folder, const std::string& name,
                                         const std::vector<fs::path>& init_sources, const SetsByFile& sets,
                                         bool strip_set_objects, bool flush) {
        // A copy the set cannot give (no Init record to empty a bank with, a bank it cannot read)
        // is refused again at once while the set and its Init sources are unchanged: each export
        // parsed the whole set to fail the same way. The copy's name suffices as the key: it is
        // the digest of the set's place and whole identity, its Init sources' identities, the
        // copy's version and the system's start.
        static std::map<std::string, std::string> refused;  // copy's file name -> why
        static std::mutex refused_guard;  // requests may plan on more than one thread
        constexpr std::size_t REFUSALS_KEPT = 256;
        {
            std::lock_guard lock(refused_guard);
            if (const auto known = refused.find(name); known != refused.end()) throw ValueError(known->second);
        }
        const bool may_keep = std::exchange(sources_settled, false);
        Bytes written;
        const std::shared_ptr<const Bytes> given = std::exchange(source_bytes, nullptr);
        const base_assembly::EmptyBaseResult result = [&] {
            try {
                return base_assembly::build_empty_base_bytes(source, folder.shown_for(name).string(), written, true,
                                                             init_sources, strip_set_objects, given.get(), sets);
            } catch (const ValueError& fault) {
                if (may_keep) {
                    std::lock_guard lock(refused_guard);
                    if (refused.size() >= REFUSALS_KEPT) refused.clear();
                    refused.emplace(name, fault.what());
                }
                throw;
            }
        }();
        // Whole or not at all, beneath the cache's folder held.
        write_whole(folder, name, written, {.flush = flush});
        built_from_set_alone = owes_nothing_to_others(result, source.filename().string());
        built_bytes = std::make_shared<const Bytes>(std::move(written));
    };
    return builder;
}

std::optional<std::string> emptied_copy_of(const fs::path& pcg_path, const std::vector<std::string>& init_sources,
                                           bool strip_set_objects, const SetsByFile& sets) {
    // Named by the set's whole identity: a same-size rewrite whose modification time was set
    // back still moved its inode or status-change time.
    const SetRef of_set = set_ref_in(sets, pcg_path);
    const std::optional<struct stat> looked = look_at_regular_set_file_once(of_set, pcg_path);
    if (!looked) return std::nullopt;
    std::string set_key = lower_unicode(set_file_place(of_set, pcg_path)) + "|" + identity_text(identity_of(*looked)) +
                          "|" + std::string(EMPTIED_BASE_VERSION) + "|" + bool_word(strip_set_objects);
    // A copy belongs to the system's current start: it is never flushed to disk (the first export
    // waited on a whole set's flush), since a crash that could lose it also ends the start that
    // would use it. Where the start is unknown, copies are flushed and kept across starts.
    const std::string& boot = this_boot_id();
    if (!boot.empty()) set_key += "|" + boot;
    // A copy made from the set alone is named by the set's version only, so that importing or
    // removing another set of the keyboard leaves it current; one that borrowed Init records is
    // named by its Init sources too.
    std::string key = set_key;
    std::vector<std::string> sources;
    bool settled = file_has_settled(identity_of(*looked));
    for (const std::string& source : init_sources) {
        const SetRef set = set_ref_in(sets, source);
        const std::optional<struct stat> lent = look_at_regular_set_file_once(set, source);
        settled = settled && lent && file_has_settled(identity_of(*lent));
        sources.push_back(lower_unicode(set_file_place(set, source)) + "@" +
                          (lent ? identity_text(identity_of(*lent)) : std::string("-")));
    }
    std::sort(sources.begin(), sources.end());
    for (const std::string& source : sources) key += "|" + source;
    // The key's digest tells copies apart; the set's name is kept short enough that a long one
    // still leaves a name the file system can hold.
    constexpr std::size_t KEPT_NAME_BYTES = 200;  // of 255, with room for the rest of the name
    const std::string set_stem = pcg_path.stem().string();
    std::string_view kept = utf8_prefix(set_stem, KEPT_NAME_BYTES);
    for (std::size_t count = KEPT_NAME_BYTES; kept.size() > KEPT_NAME_BYTES;) kept = utf8_prefix(set_stem, --count);
    auto stem_of = [&](const std::string& text) { return std::string(kept) + "-emptied-" + sha1_hex(text).substr(0, 16); };
    const std::string stem = stem_of(key);
    const std::string alone_stem = stem_of(set_key + "|alone");

    // The cache's folder held: a copy is judged, marked, takes its name and a partial one goes,
    // each through it. One that cannot be had even in the private temporary folder (no room there,
    // out of open files, a failing disk, a folder not ours at its name) is that fault, never "no
    // base".
    std::optional<Dir> bases(own_folder(OwnFolder::Cache, {.below = EMPTIED_BASES_FOLDER}).folder());
    const fs::path folder = bases->shown();
    auto known_as = [&](const fs::path& copy) {
        if (const std::optional<struct stat> held = bases->entry(copy.filename()); held && S_ISREG(held->st_mode))
            remember_emptied_origin(identity_of(*held), {pcg_path.string(), init_sources, strip_set_objects});
        return copy.string();
    };
    constexpr std::time_t EMPTIED_BASE_MARK_SECONDS = 3600;
    for (const fs::path& copy : {folder / (alone_stem + ".PCG"), folder / (stem + ".PCG")}) {
        const std::optional<struct stat> held = bases->entry(copy.filename());
        if (!held || !S_ISREG(held->st_mode)) continue;
        // Marked used, so the cache's trimming keeps the copies in use longest; at most once an
        // hour, since each mark gives the copy the new identity its parsed inventory and slot
        // checks are remembered by, and every export would parse it again.
        if (std::time(nullptr) - held->st_mtim.tv_sec >= EMPTIED_BASE_MARK_SECONDS)
            (void)mark_used_in(*bases, copy.filename().string());
        return known_as(copy);
    }
    const fs::path work = folder / (stem + ".partial");
    fs::path copy = folder / (stem + ".PCG");
    try {
        std::vector<fs::path> init_paths(init_sources.begin(), init_sources.end());
        // Made of the set as it stood at the look its name is keyed by, read through one
        // descriptor: a set changed since that look is not copied under the older version's name.
        const SetFileRead read = read_set_file_once(of_set, pcg_path, SetFileKind::Pcg);
        if (!read.identity || *read.identity != identity_of(*looked)) return std::nullopt;
        built_from_set_alone = false;
        built_bytes.reset();
        source_bytes = read.bytes;
        sources_settled = settled;
        empty_base_builder()(pcg_path, *bases, work.filename().string(), init_paths, sets, strip_set_objects, boot.empty());
        source_bytes.reset();
        sources_settled = false;
        if (built_from_set_alone) copy = folder / (alone_stem + ".PCG");
        if (const int failed = bases->rename(work.filename(), *bases, copy.filename()); failed != 0)
            throw_os_error(failed, copy.string());
        // Unflushed, but on its way to the disk while this export goes on: left to the system, it
        // would go out later, beside a later export's flush of its own package.
        if (!boot.empty()) start_write_back_in(*bases, copy.filename());
        // The bytes just written are the copy's: its inventory is had from them, not from a read.
        const std::shared_ptr<const Bytes> bytes = std::exchange(built_bytes, nullptr);
        if (const std::optional<struct stat> made = bases->entry(copy.filename()); bytes && made && S_ISREG(made->st_mode)) {
            share_set_file(identity_of(*made), SetFileKind::Pcg, bytes);
            (void)cached_pcg_inventory(copy, SetRef{});  // the engine's own copy: of no set
        }
    } catch (const std::exception& fault) {
        built_bytes.reset();
        source_bytes.reset();
        sources_settled = false;
        if (!is_file_or_value_fault(fault)) throw;
        (void)bases->remove_file(work.filename());
        // A cache that could not take the copy (its disk filled as it was written) says nothing of
        // the set: the copy is made again in the cache's stand-in, and where even that cannot
        // hold it, the fault is told as what it is, never as a set that has no base to give.
        if (cache_write_failed(fault)) return emptied_copy_of(pcg_path, init_sources, strip_set_objects, sets);
        if (const int number = os_error_number(fault);
            is_out_of_space(fault) || number == EROFS || (number != 0 && is_computer_fault(number)))
            throw;
        return std::nullopt;
    }
    return known_as(copy);
}

std::size_t trim_emptied_bases(std::chrono::seconds unused_for, std::uint64_t most_bytes) noexcept {
    try {
        // Listed, judged and removed through the folder held: a link put at its name leads nowhere.
        const std::optional<Dir> cache = own_folder(OwnFolder::Cache, {.make = false}).if_there();
        const std::optional<Dir> bases = cache ? cache->folder_if_there(std::string(EMPTIED_BASES_FOLDER)) : std::nullopt;
        if (!bases) return 0;
        return trim_cached_copies_at(*bases, "-emptied-",
                                     CachedCopiesBound{EMPTIED_BASES_KEPT, unused_for, most_bytes});
    } catch (...) {
        return 0;
    }
}

std::optional<std::string> emptied_copy_source(std::string_view base_path) {
    std::optional<EmptiedCopyOrigin> origin = emptied_copy_origin(base_path);
    if (!origin) return std::nullopt;
    return std::move(origin->source);
}

std::optional<EmptiedCopyOrigin> emptied_copy_origin(std::string_view base_path) {
    const std::optional<FileIdentity> copy = emptied_copy_identity(base_path);
    if (!copy) return std::nullopt;
    std::lock_guard<std::mutex> hold(emptied_origins_lock);
    auto found = emptied_origins.find(*copy);
    if (found == emptied_origins.end()) return std::nullopt;
    return found->second;
}

EmptiedCopyOwner emptied_copy_owner(const EmptiedCopyOrigin& origin, const SetsByFile& sets) {
    const SetRef set = set_ref_in(sets, origin.source);
    EmptiedCopyOwner owner{cached_pcg_inventory(origin.source, set), nullptr};
    owner.states = slot_occupancy::cached_bank_slot_conditions({set, origin.source}, owner.inventory.get());
    return owner;
}

std::optional<std::string> combinations_kept_from(std::string_view base_path) {
    const std::optional<EmptiedCopyOrigin> origin = emptied_copy_origin(base_path);
    if (!origin) return std::nullopt;
    // A copy that had an Init Combination holds it in every Combination slot; one that had none
    // holds the set's Combinations untouched, so the copy itself tells, reused or just built.
    // An emptied copy is the engine's own file, of no set.
    const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(std::string(base_path), SetRef{});
    if (inventory->bank_maps.empty()) return std::nullopt;  // gone, or nothing in it could be read
    for (const PcgBankMap& bank : inventory->bank_maps) {
        if (bank.object_type != slot_occupancy::COMBINATION) continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            const std::string name = strip_unicode(slot.name);
            for (std::string_view init : slot_occupancy::INIT_COMBI_NAMES)
                if (name == init) return std::nullopt;
        }
    }
    return fs::path(origin->source).filename().string();
}

namespace {

// Whether something stands at the set's folder: the folder the request holds for it, else as the
// user names it. One the request refused stands (its refusal tells the user why it is not read).
bool set_folder_stands(const DonorRecord& donor) {
    try {
        if (held_set_folder(donor.id, donor.root_path).valid()) return true;
        // The computer's fault (out of open files, a failing drive) is no folder gone.
        if (is_computer_fault(errno)) throw_os_error(errno, donor.root_path);
        return false;
    } catch (const SetFolderRefused&) {
        return true;
    } catch (const std::exception& fault) {
        if (!is_file_or_value_fault(fault)) throw;
        return false;
    }
}

// The set a base's file is of as the user reads it: the file's own name, unless another imported
// set shares the set's name, when its shown name tells which.
std::string base_set_name(const Project& project, const SetsByFile& sets, const std::string& path) {
    const SetRef set = set_ref_in(sets, path);
    for (const DonorRecord& donor : project.donor_records)
        if (!set.set_id.empty() && donor.id == set.set_id) {
            std::string shown = shown_set_name(project, donor);
            return shown == donor.name ? path_stem(path) : shown;
        }
    return path_stem(path);
}

}  // namespace

std::optional<BaseChoice> base_before_the_sounds(const Project& project) {
    if (!is_add_mode(project)) return std::nullopt;
    return choose_base_pcg(project, {}, {});
}

std::pair<std::string, std::string> choose_base_pcg(const Project& project, const std::vector<PcgObjectKey>& requests,
                                                    const std::vector<std::string>& source_pcgs, BaseLack* lack) {
    if (lack) *lack = BaseLack::None;
    const std::string target = target_platform(project.output.target_device);
    if (is_add_mode(project)) {
        std::string base = add_base_pcg(project);
        // The user's own set's file, or the engine's tidied copy of it (a file of no set).
        const DonorRecord* own = add_base_donor(project);
        const fs::path name = own ? name_in_set(*own, fs::path(base)) : fs::path(base);
        const SetRef base_set = own ? set_ref_for(*own, name) : SetRef{};
        if (!base.empty() && model_fits(detect_model_profile(name, base_set), target))
            return {std::move(base), std::string(ADD_BASE_REASON)};
        return {"", ""};
    }
    const SetsByFile sets = project_set_pcg_sets(project);
    const std::string chosen = strip_unicode(project.output.master_pcg_path);
    if (!chosen.empty()) {
        std::string resolved = resolved_text(chosen);
        if (model_fits(detect_model_profile(resolved, set_ref_in(sets, resolved)), target))
            return {std::move(resolved), std::string(USER_BASE_REASON)};
    }
    const std::string label = platform_label(target);
    std::map<std::string, std::int64_t> use_counts;
    for (const PcgObjectKey& request : requests) ++use_counts[request.source_pcg_path];

    std::set<std::string> candidates(source_pcgs.begin(), source_pcgs.end());
    for (std::string& path : planned_project_set_pcgs(project)) candidates.insert(std::move(path));
    std::vector<std::string> target_sets;
    for (const std::string& path : candidates)
        if (detect_model_profile(path, set_ref_in(sets, path)) == target) target_sets.push_back(path);
    // The own sets placed sounds come from rank first, so they are tried first, each judged as it
    // is reached: when one gives the base, no other set is read (its identity is looked at, for its
    // model and the copy's name; the builder reads an Init source only when the set lacks an Init
    // record).
    std::vector<std::string> used;
    for (const std::string& path : candidates)
        if (const auto uses = use_counts.find(path); uses != use_counts.end() && uses->second > 0) {
            const SetFileIn file = set_file_in(sets, path);
            if (!is_library_pcg(file.set, file.name)) used.push_back(path);
        }
    rank_by_use(used, use_counts, sets);
    for (const std::string& path : used) {
        if (std::find(target_sets.begin(), target_sets.end(), path) == target_sets.end() ||
            !pcg_has_set_list_maps(path, set_ref_in(sets, path)))
            continue;
        const bool strip = target == "nautilus";
        if (std::optional<std::string> copy = emptied_copy_of(path, target_sets, strip, sets)) {
            std::string reason = "an emptied copy of your own " + label + " set " + base_set_name(project, sets, path);
            if (!strip) reason += " (its drum kits, wave sequences and global settings kept)";
            return {std::move(*copy), std::move(reason)};
        }
        if (strip) continue;
        return {path, "your own " + label + " set " + base_set_name(project, sets, path) + " (" + std::string(EMPTIED_COPY_FAILED) + ")"};
    }
    // None of them could: every set of the keyboard in turn.
    std::vector<std::string> own_sets;
    std::vector<std::string> library_sets;
    for (const std::string& path : target_sets) {
        if (!pcg_has_set_list_maps(path, set_ref_in(sets, path))) continue;  // a set whose Set Lists cannot be read is never the base
        (is_library_pcg(set_ref_in(sets, path), path) ? library_sets : own_sets).push_back(path);
    }

    rank_by_use(own_sets, use_counts, sets);
    for (const std::string& path : own_sets) {
        auto uses = use_counts.find(path);
        const bool used = uses != use_counts.end() && uses->second > 0;
        const bool strip = target == "nautilus" || !used;
        std::optional<std::string> copy = emptied_copy_of(path, target_sets, strip, sets);
        if (copy) {
            std::string reason = "an emptied copy of your own " + label + " set " + base_set_name(project, sets, path);
            if (!strip) reason += " (its drum kits, wave sequences and global settings kept)";
            return {std::move(*copy), std::move(reason)};
        }
        if (strip) continue;
        // A DUDERU set that sounds come from is better as it is than no base at all.
        return {path, "your own " + label + " set " + base_set_name(project, sets, path) + " (" + std::string(EMPTIED_COPY_FAILED) + ")"};
    }
    if (!library_sets.empty()) {
        rank_by_use(library_sets, use_counts, sets);
        return {library_sets.front(), "your My Samples library for the " + label};
    }
    // A set whose folder was deleted or moved is why no base was found: asking for another one misleads.
    for (const DonorRecord& donor : project.donor_records) {
        const std::string root = strip_unicode(donor.root_path);
        if (donor.pcg_files.empty() || root.empty()) continue;
        // On a stick pulled out the set is not gone: plugging the drive in again brings it back. A
        // drive gone while the request holds the set's folder still shows that folder standing.
        const bool drive_gone = set_drive_gone(donor);
        if (!drive_gone && set_folder_stands(donor)) continue;
        if (lack) *lack = BaseLack::FolderMissing;
        if (drive_gone) return {"", set_drive_gone_words(donor) + ". Plug it in again, then try again."};
        return {"", std::string(SET_FOLDER_MISSING) + root + std::string(SET_FOLDER_MISSING_END)};
    }
    std::string needed(base_needed(target));
    if (lack && !needed.empty()) *lack = BaseLack::NeedsASet;
    return {"", std::move(needed)};
}

std::string base_note(std::string_view platform, std::string_view base_path, std::string_view base_reason,
                      std::string_view own_set) {
    const std::string keyboard = platform == "duderu" ? "DUDERU" : platform == "nautilus" ? "NAUTILUS" : "keyboard";
    if (base_path.empty()) {
        for (const auto& [name, text] : BASE_NEEDED)
            if (base_reason == text) return std::string(base_reason);
        return {};
    }
    if (base_reason == USER_BASE_REASON) return {};
    if (base_reason == ADD_BASE_REASON) {
        std::string words = your_set(own_set);
        words[0] = 'Y';
        return words + " is added to as it is, so its banks show its own sounds, which stay where they are.";
    }
    const std::string words = base_words(platform, base_path, base_reason);
    if (base_reason.starts_with("an emptied copy")) {
        std::string note = "Your new set is built on " + words + ", so loading it replaces only the banks it uses.";
        if (platform == "nautilus") note += " Banks b-t exist on the NAUTILUS, but a Set List cannot reach them.";
        return note;
    }
    if (base_reason.starts_with("your My Samples")) return "Your new set is built on " + words + ", so its banks show its sounds.";
    return "Your new set is built on " + words + ", so its banks show that set's sounds.";
}

std::string base_words(std::string_view platform, std::string_view base_path, std::string_view base_reason) {
    const std::string keyboard = platform == "duderu" ? "DUDERU" : platform == "nautilus" ? "NAUTILUS" : "keyboard";
    if (base_reason.starts_with("an emptied copy")) {
        std::string set_name = path_stem(base_path);
        if (std::size_t cut = set_name.find("-emptied-"); cut != std::string::npos) set_name.resize(cut);
        return "an empty copy of your own " + keyboard + " set " + set_name;
    }
    if (base_reason.starts_with("your My Samples")) return "your My Samples set for the " + keyboard;
    return std::string(base_reason);
}

}  // namespace quorvex
