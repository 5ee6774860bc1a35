#include "service/project/loaded_sets.hpp"

#include <algorithm>
#include <sys/stat.h>

#include "core/pcg/inventory_cache.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/sets/scanner.hpp"
#include "parsers/ksf_header_input.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "files/dir_named.hpp"
#include "utils/faults.hpp"
#include "files/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "files/path_tools.hpp"

namespace quorvex {

namespace {

// The .PCG files whose parsed inventories stay between requests: a set and its Set List
// companion, and the few used just before.
constexpr std::size_t KEPT_INVENTORIES = 4;

}  // namespace

DonorRecord* LoadedSets::loaded_donor(std::string_view package_id) {
    auto found = donors_.find(std::string(package_id));
    if (found == donors_.end()) return nullptr;
    return state_.project().get_donor_record(found->second);
}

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

void LoadedSets::forget(bool with_inventories) {
    donors_.clear();
    if (!with_inventories) return;
    inventories_.clear();
    inventory_uses_.clear();
}

void LoadedSets::link_reimport(const std::string& old_id, const std::string& new_id) { reimported_[old_id] = new_id; }

void LoadedSets::rebuild() {
    donors_.clear();
    for (const DonorRecord& donor : state_.project().donor_records) {
        std::string package_id = provenance_package_id(donor);
        if (!package_id.empty()) donors_.insert_or_assign(package_id, donor.id);
    }
}

void LoadedSets::forget_inventories(const std::function<bool(const std::string& pcg_path)>& which) {
    std::vector<std::string> keys;
    for (const auto& [path, inventory] : inventories_) keys.push_back(path);
    for (const std::string& path : keys)
        if (which(path)) {
            inventories_.erase(path);
            inventory_stamps_.erase(path);
            inventory_uses_.erase(path);
        }
}

void LoadedSets::keep_recent_only(std::uint64_t used_since) noexcept {
    if (inventories_.size() > KEPT_INVENTORIES) {
        std::vector<std::pair<std::uint64_t, std::string>> by_use;
        for (const auto& [path, inventory] : inventories_) by_use.emplace_back(inventory_uses_[path], path);
        std::sort(by_use.begin(), by_use.end(), std::greater<>());
        for (std::size_t i = KEPT_INVENTORIES; i < by_use.size(); ++i) {
            // The stamp stays: it only says what was read last.
            inventories_.erase(by_use[i].second);
            inventory_uses_.erase(by_use[i].second);
        }
    }
    std::vector<std::shared_ptr<const PcgInventory>> held;
    for (const auto& [path, inventory] : inventories_) held.push_back(inventory);
    keep_recent_inventories(KEPT_INVENTORIES, held, used_since);
}

std::shared_ptr<const PcgInventory> LoadedSets::inventory(const std::string& pcg_path) {
    std::optional<FileIdentity> stamp = identity_if_any(pcg_path);
    auto cached = inventories_.find(pcg_path);
    auto stamped = inventory_stamps_.find(pcg_path);
    bool unchanged = cached != inventories_.end() && stamped != inventory_stamps_.end() &&
                     stamped->second.has_value() == stamp.has_value() && (!stamp || *stamped->second == *stamp);
    if (!unchanged) {
        std::shared_ptr<const PcgInventory> read = cached_pcg_inventory(pcg_path);
        if (stamp && read->read_failed()) {
            // A file that stands but was refused or unreadable (a set folder replaced since its
            // import): nothing is kept, and the next ask reads it again. A missing one is kept
            // until a file stands there.
            inventories_.erase(pcg_path);
            inventory_stamps_.erase(pcg_path);
            inventory_uses_.erase(pcg_path);
            return read;
        }
        inventories_[pcg_path] = std::move(read);
        inventory_stamps_[pcg_path] = stamp;
    }
    inventory_uses_[pcg_path] = ++uses_;
    return inventories_[pcg_path];
}

DonorRecord LoadedSets::scan_recorded(const std::string& package_id) const {
    std::string name;
    std::string folder;
    {
        Statement query(host_.db().conn(), "SELECT name, root_path FROM source_package WHERE id=?");
        query.bind(1, package_id);
        if (!query.step()) throw ValueError("Unknown set.");
        name = query.column_text(0);
        folder = plain_path_text(query.column_text(1));
    }
    if (!named_folder_stands(folder))
        throw ValueError("The set's folder is missing on disk: " + folder + ". Import the set again.");
    DonorRecord record;
    record.id = new_uuid();
    record.name = name;
    record.root_path = folder;
    scan_donor_record(record, ScanOptions{.parse_files = false});
    if (!record.errors.empty()) throw ValueError(joined(record.errors, "; "));
    record.set_layout["provenance_package_id"] = package_id;
    return record;
}

DonorRecord& LoadedSets::get_donor(const std::string& package_id) {
    if (DonorRecord* loaded = loaded_donor(package_id)) return *loaded;
    DonorRecord record = scan_recorded(package_id);
    // A set of the same folder is replaced; its id carries over so chosen sounds keep their source.
    for (const DonorRecord& donor : state_.project().donor_records) {
        if (donor.root_path != record.root_path) continue;
        record.id = donor.id;
        break;
    }
    std::erase_if(state_.project().donor_records, [&](const DonorRecord& donor) { return donor.root_path == record.root_path; });
    state_.project().donor_records.push_back(std::move(record));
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

std::string LoadedSets::setlist_pcg(const DonorRecord& donor) {
    std::string companion = set_list_companion(donor);
    return companion.empty() ? primary_pcg(donor) : companion;
}

std::optional<std::string> LoadedSets::userbank_uuid(const DonorRecord& donor) {
    std::vector<fs::path> paths;
    for (const FileRecord& file : donor.ksc_files) paths.emplace_back(file.path);
    return hd1_ms_decoding::own_bank_uuid(paths);
}



std::set<std::string> LoadedSets::same_set_ids(const std::string& package_id) const {
    std::set<std::string> ids = {package_id};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [old_id, new_id] : reimported_) {
            bool has_old = ids.count(old_id) > 0;
            bool has_new = ids.count(new_id) > 0;
            if (has_old == has_new) continue;
            ids.insert(old_id);
            ids.insert(new_id);
            grew = true;
        }
    }
    return ids;
}

std::string LoadedSets::loaded_same_set(const std::string& package_id) {
    if (loaded_donor(package_id)) return package_id;
    for (const std::string& id : same_set_ids(package_id))
        if (loaded_donor(id)) return id;
    return {};
}

void LoadedSets::resample_set_files([[maybe_unused]] bool only_changed) {
    std::vector<fs::path> paths;
    for (const DonorRecord& donor : state_.project().donor_records) {
        for (const FileRecord& file : donor.pcg_files) paths.emplace_back(file.path);
        for (const FileRecord& file : donor.ksc_files) paths.emplace_back(file.path);
    }
    try {
        // The forced form too reads only what changed: a digest is remembered only for a file that
        // had settled, under an identity that any write changes, so hashing a file whose identity
        // is still that one could only give the digest already held.
        resample_files(paths, true);
    } catch (const std::exception& fault) {
        // The refresh serves later checks; a request never fails for it.
        log_event(host_.log(), "resample_warn", Json::object({{"error", own_fault_name(fault)}}));
    }
}

namespace {

std::string absolute_text(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    fs::path resolved = weakly_resolved(absolute, error);
    return (error ? absolute : resolved).string();
}

// A JSON value's text for an id or a digest: "" for a missing, null or empty value.
std::string member_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    return json_str(*found);
}

Json deep_copy(const Json& value) { return parse_json(dump_json(value)); }

}  // namespace

bool LoadedSets::is_current_package(const std::string& package_id) const {
    for (const DonorRecord& donor : state_.project().donor_records)
        if (provenance_package_id(donor) == package_id) return true;
    return false;
}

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

bool LoadedSets::recipe_matches_files(const Json& recipe, const std::string& package_id) {
    try {
        TidySources sources = tidy_sources(package_id);
        if (set_file_sha256(sources.main_pcg) != member_text(recipe, "sourceSha256")) return false;
        std::string wanted = member_text(recipe, "companionSha256");
        if (wanted.empty()) return true;
        if (sources.companion_pcg.empty()) return false;
        return set_file_sha256(sources.companion_pcg) == wanted;
    } catch (const ValueError&) {
        return false;  // an unknown package, a set without a .PCG, a failed scan
    } catch (const KeyError&) {
        return false;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        return false;
    }
}

bool LoadedSets::keep_changes_of_reimported(const std::vector<DonorRecord>& replaced, const std::string& package_id) {
    bool left_behind = false;
    for (const DonorRecord& record : replaced) {
        const std::string old_id = provenance_package_id(record);
        if (old_id.empty() || old_id == package_id) continue;
        reimported_[old_id] = package_id;
        Json& recipes = state_.project().edits;
        if (recipes.is_object() && recipes.contains(old_id) && !recipes[old_id].is_null() &&
            !(recipes.contains(package_id) && !recipes[package_id].is_null())) {
            const Json recipe = recipes[old_id];
            if (recipe_matches_files(recipe, package_id)) {
                state_.project().edits[package_id] = deep_copy(recipe);
                Json& identities = state_.project().identities;
                if (identities.is_object() && identities.contains(old_id) && !identities[old_id].is_null() &&
                    !(identities.contains(package_id) && !identities[package_id].is_null()))
                    identities[package_id] = deep_copy(identities[old_id]);
            } else {
                auto ops = recipe.is_object() ? recipe.find("ops") : recipe.end();
                if (recipe.is_object() && ops != recipe.end() && json_truthy(*ops)) left_behind = true;
            }
        }
        if (state_.project().edit_set == old_id) state_.project().edit_set = package_id;
        if (state_.project().output.add_to_package_id == old_id) state_.project().output.add_to_package_id = package_id;
    }
    return left_behind;
}

}  // namespace quorvex
