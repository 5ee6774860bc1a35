/*
 * Makes text stamps of the inputs that sounds depend on, and walks the project's placed sounds to
 * settle their files. One stamp covers a single sound's own fields, the other what the sounds
 * share: donor sets, their files on disk, timbre repoints and output settings. The walk updates
 * the sounds in place.
 */
#include "core/dep_resolution.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string_view>
#include <unordered_map>

#include "utils/faults.hpp"
#include "utils/hashing.hpp"
#include "utils/json_logging.hpp"

namespace quorvex {

namespace {

constexpr const char* RESOLVER_LOGGER = "brindle.engine.resolver";

}  // namespace

std::vector<ResolvedFile> resolve_patch_files(Project&, DonorRecord&, PatchSelection&) {
    // The passes are filled in by the following commits.
    return {};
}

// Fields that only say where the sound goes, or that hold results, are dropped. Moving a sound to
// another slot therefore keeps its stamp, and so does a change of resolution_status, which the run
// itself writes.
std::string settled_patch_stamp(const PatchSelection& patch) {
    Json fields = _patch_dict(patch);
    static const char* const NOT_INPUTS[] = {"id", "target_set_list_index", "target_slot", "target_label",
                                             "required_file_paths", "required_file_reasons",
                                             "required_file_confidences", "resolution_status", "file_hashes"};
    // The map orders the fields by key, so the text does not depend on the order in which they
    // were stored.
    std::map<std::string, Json> sorted;
    for (auto it = fields.begin(); it != fields.end(); ++it) sorted.emplace(it.key(), it.value());
    for (const char* name : NOT_INPUTS) sorted.erase(name);
    Json out = Json::array();
    for (auto& [key, value] : sorted) out.push_back(Json::array({key, value}));
    return out.dump();
}

namespace {

// A file that cannot be identified is recorded as its path and -1 instead of ending the stamp with
// an error. Its disappearance or return therefore changes the text. Records keep their order, so a
// reordered list gives another stamp too.
Json files_stamp(const std::vector<FileRecord>& records) {
    Json out = Json::array();
    for (const FileRecord& record : records) {
        try {
            FileIdentity id = file_identity(record.path);
            out.push_back(Json::array({id.device, id.inode, id.size, id.mtime_ns, id.ctime_ns}));
        } catch (const FileError&) {
            out.push_back(Json::array({record.path, -1}));
        } catch (const FilePermissionError&) {
            out.push_back(Json::array({record.path, -1}));
        } catch (const ValueError&) {
            out.push_back(Json::array({record.path, -1}));
        }
    }
    return out;
}

}  // namespace

std::string settled_world_stamp(const Project& project) {
    Json donors = Json::array();
    for (const DonorRecord& donor : project.donor_records)
        donors.push_back(Json::array({donor.id, donor.root_path, files_stamp(donor.pcg_files),
                                      files_stamp(donor.ksc_files)}));
    Json out = Json::array({donors, project.timbre_repoints, _output_dict(project.output)});
    return out.dump();
}

std::int64_t resolve_selected_patch_files(Project& project, bool overwrite, const ResolutionProgress& progress,
                                          Json* settled) {
    // The sounds are gathered before the loop so that the total is known at the first progress
    // call.
    std::vector<PatchSelection*> chosen;
    for (PatchSelection* patch : project.selected_patches())
        if (!patch->target_slot.empty()) chosen.push_back(patch);
    std::int64_t index = 0;
    std::int64_t resolved = 0;
    const auto total = static_cast<std::int64_t>(chosen.size());
    for (PatchSelection* patch : chosen) {
        ++index;
        // Progress comes before the skips below, so passed-over sounds count as well: three chosen
        // sounds report 1, 2 and 3 of 3.
        if (progress) progress(index, total, patch->name.empty() ? patch->target_slot : patch->name);
        if (!patch->required_file_paths.empty()) continue;
        DonorRecord* donor = project.get_donor_record(patch->donor_record_id);
        // A sound whose donor set is not in the project is passed over with its status unchanged.
        if (donor == nullptr) continue;
        patch->resolution_status = "planned";
        std::vector<ResolvedFile> files = resolve_patch_files(project, *donor, *patch);
        patch->resolution_status = "resolved";
        if (!files.empty()) ++resolved;
    }
    (void)overwrite;
    (void)settled;
    (void)RESOLVER_LOGGER;
    if (resolved > 0) project.touch();
    return resolved;
}

}  // namespace quorvex
