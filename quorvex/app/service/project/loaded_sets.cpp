/*
 * Keeps track of which recorded packages are loaded as donor records of the project, and hands out
 * their donors, .PCG paths and parsed inventories. A package id leads through donors_ to a donor
 * id and from there to the record in the project; get_donor scans the folder and enters the set
 * when that path finds nothing. Inventories are kept apart under the file's identity and trimmed
 * by last use. Links from old to new package ids let a set imported again still be found under its
 * earlier ids, and carry its changes over.
 */
#include "service/project/loaded_sets.hpp"

#include <algorithm>
#include <limits>
#include <sys/stat.h>

#include "core/pcg/inventory_cache.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/scanner.hpp"
#include "core/sets/set_drive_gone.hpp"
#include "parsers/ksf_header_input.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// A JSON value's text for an id or a digest: "" for a missing, null or empty value.
std::string member_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    return json_str(*found);
}

// The .PCG files whose parsed inventories stay between requests: a set and its Set List
// companion, and the few used just before.
constexpr std::size_t KEPT_INVENTORIES = 4;

}  // namespace

// Two steps, package id to donor id to record, so the project stays the owner of the record. An id
// that was not entered gives null.
DonorRecord* LoadedSets::loaded_donor(std::string_view package_id) {
    auto found = donors_.find(std::string(package_id));
    if (found == donors_.end()) return nullptr;
    return state_.project().get_donor_record(found->second);
}

// Looks only at the map; it does not check that the project still has the record, as loaded_donor
// does by fetching it.
bool LoadedSets::is_loaded(std::string_view package_id) const {
    return donors_.find(std::string(package_id)) != donors_.end();
}

std::vector<std::string> LoadedSets::package_ids() const {
    std::vector<std::string> ids;
    for (const auto& entry : donors_) ids.push_back(entry.first);
    return ids;
}

void LoadedSets::enter(const std::string& package_id, const std::string& donor_id) {
    donors_.insert_or_assign(package_id, donor_id);
}

// Links between imports and the facts already taken are left alone in either case.
void LoadedSets::forget(bool with_inventories) {
    donors_.clear();
    if (with_inventories) inventories_.clear();
}

void LoadedSets::link_reimport(const std::string& old_id, const std::string& new_id) { reimported_[old_id] = new_id; }

// Derives the map anew from the project's donor records. Records without a package id are left
// out, and where two carry the same id the later one wins.
void LoadedSets::rebuild() {
    donors_.clear();
    for (const DonorRecord& donor : state_.project().donor_records) {
        std::string package_id = provenance_package_id(donor);
        if (!package_id.empty()) donors_.insert_or_assign(package_id, donor.id);
    }
}

// The test is given the whole path stored with each entry, not the key, which for a file read
// whole holds no path.
void LoadedSets::forget_inventories(const std::function<bool(const std::string& pcg_path)>& which) {
    std::erase_if(inventories_, [&](const auto& entry) { return which(entry.second.path); });
}

// Trims this object's inventories to the most recently used, then passes what is left and the same
// limit on to the shared inventory cache.
void LoadedSets::keep_recent_only(std::uint64_t used_since) noexcept {
    if (inventories_.size() > KEPT_INVENTORIES) {
        std::vector<std::uint64_t> uses;
        for (const auto& [key, kept] : inventories_) uses.push_back(kept.used);
        std::sort(uses.begin(), uses.end(), std::greater<>());
        // With uses 9, 8, 7, 5, 3, 2 and four to keep, index 4 holds 3; dropping everything at or
        // below 3 leaves 9, 8, 7 and 5. Each use takes a new number from uses_, so no two entries
        // tie at the border.
        const std::uint64_t newest_dropped = uses[KEPT_INVENTORIES];
        std::erase_if(inventories_, [&](const auto& entry) { return entry.second.used <= newest_dropped; });
    }
    std::vector<std::shared_ptr<const PcgInventory>> held;
    for (const auto& [key, kept] : inventories_) held.push_back(kept.inventory);
    keep_recent_inventories(KEPT_INVENTORIES, held, used_since);
}

std::shared_ptr<const PcgInventory> LoadedSets::inventory(const SetFileAt& file) {
    // Read by the name below the set's folder, kept as the whole path its other askers name it by.
    const std::filesystem::path whole = whole_in_set(file.set, file.name);
    return inventory(file.name.string(), file.set, whole.string());
}

std::shared_ptr<const PcgInventory> LoadedSets::inventory(const std::string& pcg_path, const SetRef& set) {
    return inventory(pcg_path, set, pcg_path);
}

std::shared_ptr<const PcgInventory> LoadedSets::inventory(const std::string& read_as, const SetRef& set,
                                                          const std::string& pcg_path) {
    // The inventory cache looks at the file beneath its set's held folder and reads it from there: a
    // folder put at the set's name since gives no identity, so what was read of the set's own file
    // does not answer for it.
    PcgInventoryRead read = cached_pcg_inventory_read(read_as, set);
    // A file that was read is keyed by its identity, so two spellings of its path share one entry.
    // Without an identity the path takes its place, which keeps failed reads of different files in
    // a set apart.
    InventoryKey key{set.set_id, read.identity, read.identity ? std::string() : pcg_path};
    auto found = inventories_.find(key);
    // Nothing read whole (a missing file, one refused or unreadable): the answer given before stays
    // while asking again gives the same one, so its holders see one inventory.
    const bool same = found != inventories_.end() &&
                      (read.identity ? found->second.inventory == read.inventory
                                     : found->second.inventory->read_failed() && read.inventory->read_failed() &&
                                           found->second.inventory->warnings == read.inventory->warnings);
    // For a file with an identity, "same" means the cache gave back the very same inventory
    // object; a fresh parse replaces the entry even under an equal key.
    if (!same) {
        // One entry per file: an older version of it goes.
        std::erase_if(inventories_, [&](const auto& entry) {
            return entry.second.path == pcg_path && std::get<0>(entry.first) == set.set_id;
        });
        // Kept under another spelling of the same file, the older version goes too.
        found = inventories_.insert_or_assign(std::move(key), KeptInventory{pcg_path, read.inventory, 0}).first;
    }
    // The counter only grows, and keep_recent_only ranks entries by it, so a repeated request also
    // renews an entry.
    found->second.used = ++uses_;
    return found->second.inventory;
}

// Builds a donor record from the database row and the folder on disk without touching the project;
// get_donor does the entering. Throws ValueError for an unknown id, a missing folder or a scan
// that reports errors.
DonorRecord LoadedSets::scan_recorded(const std::string& package_id) const {
    std::string name;
    std::string folder;
    {
        // The enclosing block ends the statement before the slower folder scan begins.
        Statement query(host_.db().conn(), "SELECT name, root_path FROM source_package WHERE id=?");
        query.bind(1, package_id);
        if (!query.step()) throw ValueError("Unknown set.");
        name = query.column_text(0);
        folder = plain_path_text(query.column_text(1));
    }
    if (!look_at_named(folder).folder()) {
        // A set on a drive pulled out is plugged in again, not imported again: its drive is judged
        // by the folder an import of the same set took, where the project keeps one.
        DonorRecord gone;
        gone.name = name;
        gone.root_path = folder;
        // Earlier and later imports of the same set count too, since the project may hold the
        // imported folder under another package id.
        const std::set<std::string> same = same_set_ids(package_id);
        for (const DonorRecord& donor : state_.project().donor_records)
            if (same.contains(provenance_package_id(donor)) && imported_folder_of(donor.set_layout)) {
                gone.set_layout[IMPORTED_FOLDER_KEY] = donor.set_layout.at(IMPORTED_FOLDER_KEY);
                break;
            }
        if (set_drive_gone(gone)) throw ValueError(set_drive_gone_words(gone) + ". Plug it in again, then try again.");
        throw ValueError("The set's folder is missing on disk: " + folder + ". Import the set again.");
    }
    DonorRecord record;
    record.id = new_uuid();
    record.name = name;
    record.root_path = folder;
    // The scan leaves the files unparsed; inventory() parses a .PCG when one is asked for.
    scan_donor_record(record, ScanOptions{.parse_files = false});
    if (!record.errors.empty()) throw ValueError(joined(record.errors, "; "));
    record.set_layout["provenance_package_id"] = package_id;
    return record;
}

// Returns the loaded record or scans the set, enters it and saves the project, so a plain lookup
// can write to disk. The scan comes first: when it throws, the project and the map are unchanged.
DonorRecord& LoadedSets::get_donor(const std::string& package_id) {
    if (DonorRecord* loaded = loaded_donor(package_id)) return *loaded;
    DonorRecord record = scan_recorded(package_id);
    // A set of the same folder is replaced; its id carries over so chosen sounds keep their source.
    for (const DonorRecord& donor : state_.project().donor_records) {
        if (donor.root_path != record.root_path) continue;
        // The id has to be taken over before the erase below removes the record that holds it.
        record.id = donor.id;
        break;
    }
    std::erase_if(state_.project().donor_records, [&](const DonorRecord& donor) { return donor.root_path == record.root_path; });
    state_.project().donor_records.push_back(std::move(record));
    // Refers to the project's own record, not to a copy; it must not be used after that record is
    // replaced or erased.
    DonorRecord& entered = state_.project().donor_records.back();
    donors_.insert_or_assign(package_id, entered.id);
    state_.save();
    return entered;
}

std::string LoadedSets::primary_pcg(const DonorRecord& donor) {
    std::string path = primary_pcg_path(donor);
    if (path.empty()) throw ValueError("The set '" + donor.name + "' has no .PCG file.");
    return path;
}

// The Set Lists may sit in a companion file; without one the main .PCG is used, and a set without
// that throws.
std::string LoadedSets::setlist_pcg(const DonorRecord& donor) {
    std::string companion = set_list_companion(donor);
    return companion.empty() ? primary_pcg(donor) : companion;
}

std::optional<std::string> LoadedSets::userbank_uuid(const DonorRecord& donor) {
    std::vector<fs::path> paths;
    for (const FileRecord& file : donor.ksc_files) paths.emplace_back(file.path);
    return hd1_ms_decoding::own_bank_uuid(set_ref_of(donor), paths);
}



// Follows the import links in both directions until a pass adds nothing. With links A to B and B
// to C, starting from C, the first pass adds B and the second adds A. Chains and loops both end,
// because a pass repeats only after the set has grown.
std::set<std::string> LoadedSets::same_set_ids(const std::string& package_id) const {
    std::set<std::string> ids = {package_id};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [old_id, new_id] : reimported_) {
            bool has_old = ids.count(old_id) > 0;
            bool has_new = ids.count(new_id) > 0;
            // Both ends known or both unknown: the link adds nothing in this pass, though an
            // unknown one may connect in the next.
            if (has_old == has_new) continue;
            ids.insert(old_id);
            ids.insert(new_id);
            grew = true;
        }
    }
    return ids;
}

// Prefers the id asked for, then the first loaded one of the same set in ascending text order;
// empty when none is loaded.
std::string LoadedSets::loaded_same_set(const std::string& package_id) {
    if (loaded_donor(package_id)) return package_id;
    for (const std::string& id : same_set_ids(package_id))
        if (loaded_donor(id)) return id;
    return {};
}

// Opens the .PCG and .KSC files of the given sets and passes them on together to be sampled anew.
// Failures are logged and not thrown, whether one file cannot be opened or the whole refresh
// fails.
void LoadedSets::check_set_files(const std::vector<const DonorRecord*>& used) {
    std::vector<OpenedFile> files;
    std::set<std::string> seen;
    auto open_file = [&](const DonorRecord& donor, const FileRecord& file) {
        const std::string& path = file.path;
        // A path listed twice, in one set or across several, is opened only once.
        if (path.empty() || !seen.insert(path).second) return;
        try {
            files.push_back(OpenedFile{path, open_set_file(set_ref_of(donor), name_in_set(donor, file),
                                                                     std::numeric_limits<std::uint64_t>::max())});
        } catch (const std::exception& fault) {
            // A file gone, a link out of the set or a pipe is told by the readers that need it.
            log_event(host_.log(), "set_file_left_out",
                      Json::object({{"file", fs::path(path).filename().string()}, {"error", own_fault_name(fault)}}));
        }
    };
    for (const DonorRecord* donor : used) {
        if (donor == nullptr) continue;
        for (const FileRecord& file : donor->pcg_files) open_file(*donor, file);
        for (const FileRecord& file : donor->ksc_files) open_file(*donor, file);
    }
    try {
        resample_files(std::move(files), true);
    } catch (const std::exception& fault) {
        // The refresh serves later checks; a request never fails for it.
        log_event(host_.log(), "resample_warn", Json::object({{"error", own_fault_name(fault)}}));
    }
}

// Gives the donors of the selected patches in project order, followed by the set being added to
// when no selected patch comes from it. Each donor therefore appears once.
std::vector<const DonorRecord*> LoadedSets::exported_sets() {
    std::set<std::string> ids;
    for (const PatchSelection& patch : state_.project().patches)
        if (patch.selected) ids.insert(patch.donor_record_id);
    std::vector<const DonorRecord*> out;
    for (const DonorRecord& donor : state_.project().donor_records)
        if (ids.contains(donor.id)) out.push_back(&donor);
    const std::string base = state_.project().output.add_to_package_id;
    if (!base.empty())
        for (const DonorRecord* donor : set_of_package(base))
            if (!ids.contains(donor->id)) out.push_back(donor);
    return out;
}

// Hands the facts noted in each donor's set_layout to the slot and model lookups, so they need not
// be worked out again. Incomplete notes, and file and identity pairs already taken, are passed
// over.
void LoadedSets::take_noted_facts() {
    for (const DonorRecord& donor : state_.project().donor_records) {
        if (!donor.set_layout.is_object() || !donor.set_layout.contains(NOTED_FACTS_KEY)) continue;
        const Json& noted = donor.set_layout[NOTED_FACTS_KEY];
        if (!noted.is_object()) continue;
        const std::string pcg = member_text(noted, "pcg");
        const std::string identity = member_text(noted, "identity");
        if (pcg.empty() || identity.empty() || facts_taken_.contains(pcg + "|" + identity)) continue;
        const std::optional<slot_occupancy::KnownInits> known =
            noted.contains("knownInits") ? slot_occupancy::known_inits_of(noted["knownInits"]) : std::nullopt;
        // A donor whose facts are not accepted is skipped before the insert at the end of the
        // loop, so the next call tries it again.
        try {
            // The stamp is taken beneath the folder held for the donor, as every later read is.
            if (!known || !slot_occupancy::seed_file_known(set_ref_for(donor, pcg), pcg, identity,
                                                           member_text(noted, "digest"), *known))
                continue;
            // The model is remembered only while the file on disk still has the noted identity; a
            // file changed since then must not inherit the old model.
            if (const std::string model = member_text(noted, "model"); !model.empty())
                if (const std::optional<struct stat> now = look_at_regular_set_file_once(set_ref_of(donor), pcg);
                    now && identity_text(identity_of(*now)) == identity)
                    remember_model_profile(identity_of(*now), model);
        } catch (const std::exception& fault) {
            // Only a shortcut: the export reads the set itself.
            if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
            continue;
        }
        facts_taken_.insert(pcg + "|" + identity);
    }
}

// Marks a pair as already known, in the same "pcg|identity" form that take_noted_facts tests, so
// that it is skipped there.
void LoadedSets::facts_held(const std::string& pcg, const std::string& identity) { facts_taken_.insert(pcg + "|" + identity); }

// Gives one donor or none, as a list so callers can loop over it. A set loaded under another id of
// the same set is found too; nothing is scanned.
std::vector<const DonorRecord*> LoadedSets::set_of_package(const std::string& package_id) {
    const std::string loaded = package_id.empty() ? std::string() : loaded_same_set(package_id);
    if (const DonorRecord* donor = loaded.empty() ? nullptr : loaded_donor(loaded)) return {donor};
    return {};
}

namespace {

// Works on the text alone after making it absolute: "/sets/a/../b.PCG" becomes "/sets/b.PCG", and
// links are not resolved. If no absolute path can be made, the given one is still normalized.
std::string absolute_text(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

Json deep_copy(const Json& value) { return parse_json(dump_json(value)); }

}  // namespace

// Asks the project's records themselves, so the answer does not depend on donors_ being up to
// date.
bool LoadedSets::is_current_package(const std::string& package_id) const {
    for (const DonorRecord& donor : state_.project().donor_records)
        if (provenance_package_id(donor) == package_id) return true;
    return false;
}

// Maps an id to the one the project now holds for the same set. An empty id, a current id, or an
// id without import links comes back unchanged, as does one whose linked ids are all absent from
// the project.
std::string LoadedSets::current_package(const Json& value) const {
    std::string id = value.is_null() ? std::string() : strip_unicode(json_str(value));
    if (id.empty() || is_current_package(id)) return id;
    bool replaced = false;
    for (const auto& [old_id, new_id] : reimported_)
        if (old_id == id || new_id == id) replaced = true;
    if (!replaced) return id;
    for (const std::string& candidate : same_set_ids(id))  // std::set: ascending text order
        if (is_current_package(candidate)) return candidate;
    return id;
}

// Gathers what a tidy step needs of one set. get_donor may scan and save on the way, and the donor
// pointer leads into the project's records. companion_pcg stays empty when the set has no
// companion.
TidySources LoadedSets::tidy_sources(const Json& package_id) {
    std::string current = current_package(package_id);
    if (current.empty()) throw ValueError("Choose a set first.");
    DonorRecord& donor = get_donor(current);
    TidySources sources;
    sources.package_id = current;
    sources.donor = &donor;
    sources.main_pcg = absolute_text(primary_pcg(donor));
    std::string companion = set_list_companion(donor);
    if (!companion.empty()) sources.companion_pcg = absolute_text(companion);
    return sources;
}

// Compares the recipe's digests with the set's files as they are now. The main file must match;
// the companion is compared only when the recipe names a digest for it, and its absence then means
// no match.
bool LoadedSets::recipe_matches_files(const Json& recipe, const std::string& package_id) {
    try {
        TidySources sources = tidy_sources(package_id);
        // The set's files by their names below its folder, reached beneath the folder held for it.
        const SetRef set = set_ref_of(*sources.donor);
        if (digest_set_file(set, primary_pcg(*sources.donor)) != member_text(recipe, "sourceSha256")) return false;
        std::string wanted = member_text(recipe, "companionSha256");
        if (wanted.empty()) return true;
        if (sources.companion_pcg.empty()) return false;
        return digest_set_file(set, set_list_companion(*sources.donor)) == wanted;
    } catch (const ValueError&) {
        return false;  // an unknown package, a set without a .PCG, a failed scan
    } catch (const KeyError&) {
        return false;
    } catch (const std::exception& fault) {
        // File trouble counts as no match; anything else is passed on.
        if (!is_os_error(fault)) throw;
        return false;
    }
}

// Carries edits, identities and project settings from the replaced records over to the new package
// id. Returns true when at least one old recipe with operations no longer fits the files and was
// not carried over, so the caller can tell the user.
bool LoadedSets::keep_changes_of_reimported(const std::vector<DonorRecord>& replaced, const std::string& package_id) {
    bool left_behind = false;
    for (const DonorRecord& record : replaced) {
        const std::string old_id = provenance_package_id(record);
        if (old_id.empty() || old_id == package_id) continue;
        reimported_[old_id] = package_id;
        Json& recipes = state_.project().edits;
        // A recipe already stored under the new id is never overwritten, so with several replaced
        // records the first fitting recipe wins.
        if (recipes.is_object() && recipes.contains(old_id) && !recipes[old_id].is_null() &&
            !(recipes.contains(package_id) && !recipes[package_id].is_null())) {
            // Held as a copy, because the check below can scan and save the project, and the write
            // after it adds to the same JSON object.
            const Json recipe = recipes[old_id];
            if (recipe_matches_files(recipe, package_id)) {
                state_.project().edits[package_id] = deep_copy(recipe);
                Json& identities = state_.project().identities;
                if (identities.is_object() && identities.contains(old_id) && !identities[old_id].is_null() &&
                    !(identities.contains(package_id) && !identities[package_id].is_null()))
                    identities[package_id] = deep_copy(identities[old_id]);
            } else {
                // The recipe stays under its old id; only one with a non-empty ops list counts as
                // left behind.
                auto ops = recipe.is_object() ? recipe.find("ops") : recipe.end();
                if (recipe.is_object() && ops != recipe.end() && json_truthy(*ops)) left_behind = true;
            }
        }
        // These two settings move to the new id whether or not the recipe fitted, since the old id
        // is no longer the set's current one.
        if (state_.project().edit_set == old_id) state_.project().edit_set = package_id;
        if (state_.project().output.add_to_package_id == old_id) state_.project().output.add_to_package_id = package_id;
    }
    return left_behind;
}

}  // namespace quorvex
