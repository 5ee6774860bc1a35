// set_sources: one imported set across its re-imports, and the refresh of its files' identities
// (EngineHost members).
//
// Importing the same set folder again gives the set a new package id; the re-import map links the
// ids so that what was chosen for the older import (the set open in Edit my set, for one) finds the
// loaded import of the same set.
#include <algorithm>

#include "core/scanner.hpp"
#include "service/engine_host.hpp"
#include "utils/faults.hpp"
#include "utils/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

// Follows the links in both directions until a pass adds nothing. With A to B and B to C linked, a
// start from C adds B and, if the A link was read before that, A only on the next pass, so one
// pass is not enough. The result holds package_id itself even when no link names it.
std::set<std::string> EngineHost::_same_set_ids(const std::string& package_id) const {
    std::set<std::string> ids = {package_id};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [old_id, new_id] : _reimported) {
            bool has_old = ids.count(old_id) > 0;
            bool has_new = ids.count(new_id) > 0;
            // Both ends known means nothing to add; neither known means the link does not touch
            // this set so far, though a later pass may reach it.
            if (has_old == has_new) continue;
            ids.insert(old_id);
            ids.insert(new_id);
            grew = true;
        }
    }
    return ids;
}

// The asked id wins if it is loaded; otherwise the first loaded linked id in ascending text order
// is taken. An empty string means no import of the set is loaded.
std::string EngineHost::_loaded_same_set(const std::string& package_id) {
    if (_loaded_donor(package_id)) return package_id;
    for (const std::string& id : _same_set_ids(package_id))
        if (_loaded_donor(id)) return id;
    return {};
}

void EngineHost::_resample_set_files(bool only_changed) {
    std::vector<fs::path> paths;
    for (const DonorRecord& donor : project.donor_records) {
        for (const FileRecord& file : donor.pcg_files) paths.emplace_back(file.path);
        for (const FileRecord& file : donor.ksc_files) paths.emplace_back(file.path);
    }
    try {
        resample_files(paths, only_changed);
    } catch (const std::exception& fault) {
        // The refresh serves later checks; a request never fails for it.
        const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
        // Only the fault's type goes to the log, and a fault that is not an EngineError is written
        // as RuntimeError.
        log_event(*log_, "resample_warn",
                  Json::object({{"error", engine_fault ? engine_fault->type_name() : "RuntimeError"}}));
    }
}

namespace {

// Each step has a fallback: the path as given if it cannot be made absolute, and the absolute path
// if links cannot be resolved. weakly_canonical also accepts a path whose last parts do not exist.
std::string absolute_text(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return (error ? absolute : resolved).string();
}

// A JSON value's text for an id or a digest: "" for a missing, null or empty value.
std::string text_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    return json_str(*found);
}

// The round trip through text gives a value that shares nothing with its source.
Json deep_copy(const Json& value) { return parse_json(dump_json(value)); }

}  // namespace

bool EngineHost::_is_current_package(const std::string& package_id) {
    for (const DonorRecord& donor : project.donor_records)
        if (provenance_package_id(donor) == package_id) return true;
    return false;
}

// Null or blank gives "", and an id that is current or appears in no link comes back unchanged.
// With A linked to B, B to C and only C in the project, "A" gives "C".
std::string EngineHost::_current_package(const Json& value) {
    std::string id = value.is_null() ? std::string() : strip_unicode(json_str(value));
    if (id.empty() || _is_current_package(id)) return id;
    bool replaced = false;
    // The newer end of a link counts too, since the import in the project may be the older one.
    for (const auto& [old_id, new_id] : _reimported)
        if (old_id == id || new_id == id) replaced = true;
    if (!replaced) return id;
    for (const std::string& candidate : _same_set_ids(id))  // std::set: ascending text order
        if (_is_current_package(candidate)) return candidate;
    return id;
}

TidySources EngineHost::_tidy_sources(const Json& package_id) {
    std::string current = _current_package(package_id);
    if (current.empty()) throw ValueError("Choose a set first.");
    DonorRecord& donor = _get_donor(current);
    TidySources sources;
    sources.package_id = current;
    // Points at the record _get_donor returned, so the result must not outlive that record's place
    // in the project.
    sources.donor = &donor;
    sources.main_pcg = absolute_text(_primary_pcg(donor));
    std::string companion = set_list_companion(donor);
    if (!companion.empty()) sources.companion_pcg = absolute_text(companion);
    return sources;
}

// Hashes the set's files as they are on disk now and compares them with the digests stored in the
// recipe. The main file comes first, so a mismatch there spares hashing the companion.
bool EngineHost::_recipe_matches_files(const Json& recipe, const std::string& package_id) {
    try {
        TidySources sources = _tidy_sources(package_id);
        if (sha256_file(sources.main_pcg) != text_of(recipe, "sourceSha256")) return false;
        std::string wanted = text_of(recipe, "companionSha256");
        // A recipe that recorded no companion is decided by the main file alone.
        if (wanted.empty()) return true;
        if (sources.companion_pcg.empty()) return false;
        return sha256_file(sources.companion_pcg) == wanted;
    } catch (const ValueError&) {
        return false;  // an unknown package, a set without a .PCG, a failed scan
    } catch (const KeyError&) {
        return false;
    } catch (const std::exception& fault) {
        // A file that cannot be read counts as no match; any other fault goes on to the caller.
        if (!is_os_error(fault)) throw;
        return false;
    }
}

// Returns true when a replaced import had edits that could not follow to package_id because its
// files differ. Entries under the old id are left in place.
bool EngineHost::_keep_changes_of_reimported(const std::vector<DonorRecord>& replaced, const std::string& package_id) {
    bool left_behind = false;
    for (const DonorRecord& record : replaced) {
        const std::string old_id = provenance_package_id(record);
        if (old_id.empty() || old_id == package_id) continue;
        // Linked whether or not the recipe can follow, so that lookups by the old id still find
        // the new import.
        _reimported[old_id] = package_id;
        Json& recipes = project.edits;
        // A recipe already stored under package_id is not overwritten. Of several replaced
        // records, the first whose recipe matches therefore fills it, and later ones skip this
        // block.
        if (recipes.is_object() && recipes.contains(old_id) && !recipes[old_id].is_null() &&
            !(recipes.contains(package_id) && !recipes[package_id].is_null())) {
            // Held as a copy because the assignment below changes the object it comes from.
            const Json recipe = recipes[old_id];
            if (_recipe_matches_files(recipe, package_id)) {
                project.edits[package_id] = deep_copy(recipe);
                Json& identities = project.identities;
                // Identities follow only together with a recipe that matched, and they too give
                // way to what package_id already has.
                if (identities.is_object() && identities.contains(old_id) && !identities[old_id].is_null() &&
                    !(identities.contains(package_id) && !identities[package_id].is_null()))
                    identities[package_id] = deep_copy(identities[old_id]);
            } else {
                // A recipe without ops holds no edits to lose, so it does not count as left
                // behind.
                auto ops = recipe.is_object() ? recipe.find("ops") : recipe.end();
                if (recipe.is_object() && ops != recipe.end() && json_truthy(*ops)) left_behind = true;
            }
        }
        // The open set and the set to add to move to the new id even when the recipe stayed
        // behind.
        if (project.edit_set == old_id) project.edit_set = package_id;
        if (project.output.add_to_package_id == old_id) project.output.add_to_package_id = package_id;
    }
    return left_behind;
}

}  // namespace quorvex
