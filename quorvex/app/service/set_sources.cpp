// set_sources: one imported set across its re-imports, and the refresh of its files' identities
// (EngineHost members).
//
// Importing the same set folder again gives the set a new package id; the re-import map links the
// ids so that what was chosen for the older import (the set open in Edit my set, for one) finds the
// loaded import of the same set.
#include <algorithm>

#include "service/engine_host.hpp"
#include "utils/hashing.hpp"

namespace quorvex {

std::set<std::string> EngineHost::_same_set_ids(const std::string& package_id) const {
    std::set<std::string> ids = {package_id};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [old_id, new_id] : _reimported) {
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

std::string EngineHost::_loaded_same_set(const std::string& package_id) {
    if (_loaded_donor(package_id)) return package_id;
    for (const std::string& id : _same_set_ids(package_id))
        if (_loaded_donor(id)) return id;
    return {};
}

void EngineHost::_resample_set_files() {
    std::vector<fs::path> paths;
    for (const DonorRecord& donor : project.donor_records) {
        for (const FileRecord& file : donor.pcg_files) paths.emplace_back(file.path);
        for (const FileRecord& file : donor.ksc_files) paths.emplace_back(file.path);
    }
    try {
        resample_files(paths, true);
    } catch (const std::exception& fault) {
        // The refresh serves later checks; a request never fails for it.
        const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
        log_event(*log_, "resample_warn",
                  Json::object({{"error", engine_fault ? engine_fault->type_name() : "RuntimeError"}}));
    }
}

}  // namespace quorvex
