/*
 * Finds the sample files one sound needs by trying passes in a fixed order, and runs that search
 * over the project's placed sounds. The project-wide run skips sounds whose list was set by hand
 * or whose stamp still matches the cache, and writes paths, reasons, confidences, digests and
 * status onto the others. The cache is one JSON object, keyed by sound id, with a "__world__"
 * entry that ties the stamps to one state of the project. It has to be prepared before a sound is
 * looked up in it, and a sound is stamped only once its fields are final.
 */
#include "core/samples/dep_resolution.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/samples/sample_resolution.hpp"
#include "core/samples/kmp_name_matching.hpp"
#include "core/samples/resolution_stamps.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

using namespace sample_resolution;

// --- one sound -------------------------------------------------------------------------------

std::vector<ResolvedFile> resolve_patch_files(Project& project, DonorRecord& donor, PatchSelection& patch) {
    // It is done, not a non-empty list, that ends the chain here: a decoding pass may finish with
    // no files, and the name passes below must then not guess at some.
    if (auto [files, done] = resolve_via_decoded_program_refs(project, donor, patch); done) return files;
    if (auto [files, done] = resolve_via_decoded_combi_refs(project, donor, patch); done) return files;
    const std::vector<std::string> names = candidate_search_names(patch);
    // The first name with a result wins, so source_reference_name, which candidate_search_names
    // lists first, goes before the sound's own name.
    for (const std::string& name : names)
        if (Files files = resolve_named_patch_files(project, donor, patch, name); !files.empty()) return files;
    if (Files files = resolve_via_userbank_ms_names(project, donor, patch, names); !files.empty()) return files;
    if (Files files = resolve_via_kmp_stem_prefix(project, donor, patch, names); !files.empty()) return files;
    if (Files files = resolve_via_pcg_userbank_ms(project, donor, patch, names); !files.empty()) return files;
    return {};
}

// --- every chosen sound ----------------------------------------------------------------------

namespace {

// Paths stay unique in the order they were first found, while a repeated path takes the reason and
// confidence of its last entry: A "high" followed by A "low" leaves one A marked "low".
void append_required_file(PatchSelection& patch, const ResolvedFile& file) {
    if (std::find(patch.required_file_paths.begin(), patch.required_file_paths.end(), file.path) ==
        patch.required_file_paths.end())
        patch.required_file_paths.push_back(file.path);
    patch.required_file_reasons[file.path] = file.reason;
    patch.required_file_confidences[file.path] = file.confidence;
}

// Chosen sounds that sit in a target slot and are not library entries, in project order.
std::vector<PatchSelection*> placed_sounds(Project& project) {
    std::vector<PatchSelection*> chosen;
    for (PatchSelection* patch : project.selected_patches())
        if (!patch->target_slot.empty() && lower_unicode(patch->type) != "donor library") chosen.push_back(patch);
    return chosen;
}

// Empties the cache when it belongs to another world stamp.
void prepare_settled(const Project& project, Json& settled) {
    std::string world = settled_world_stamp(project);
    if (!settled.is_object()) settled = Json::object();
    auto kept = settled.find("__world__");
    // A world stamp that is absent or not a string counts as another world, so every sound's entry
    // is dropped with it.
    if (kept != settled.end() && kept->is_string() && kept->get<std::string>() == world) return;
    settled = Json::object();
    settled["__world__"] = std::move(world);
}

bool is_settled(const PatchSelection& patch, const Json& settled) {
    // An entry from an earlier run may still be in the cache when a sound's samples have since
    // gone missing, so the status is asked first and such a sound is searched again.
    if (patch.resolution_status != "resolved") return false;
    auto kept = settled.find(patch.id);
    return kept != settled.end() && kept->is_string() && kept->get<std::string>() == settled_patch_stamp(patch);
}

// The set's recorded digests of the files the sound now needs.
TextMap digests_of(const DonorRecord& donor, const std::vector<std::string>& paths) {
    // The .KSF list is read last, so its digest wins for a path in both lists. A path without a
    // recorded digest is left out of the result.
    std::map<std::string, std::string> digests;
    for (const SharedList<FileRecord>* list : {&donor.kmp_files, &donor.ksf_files})
        for (const FileRecord& record : *list)
            if (record.sha256 && !record.sha256->empty()) digests[record.path] = *record.sha256;
    TextMap hashes;
    for (const std::string& path : paths)
        if (auto digest = digests.find(path); digest != digests.end()) hashes[path] = digest->second;
    return hashes;
}

}  // namespace

std::int64_t resolve_selected_patch_files(Project& project, bool overwrite, const ResolutionProgress& progress,
                                          Json* settled) {
    const ResolutionRunScope run;  // each set's samples, scripts and .PCG files found once for the run
    const std::vector<PatchSelection*> chosen = placed_sounds(project);
    const auto total = static_cast<std::int64_t>(chosen.size());
    // Overwriting bypasses the cache both ways: no stamp is read and none is written.
    const bool stamping = settled != nullptr && !overwrite;
    if (stamping) prepare_settled(project, *settled);
    std::int64_t index = 0;
    std::int64_t resolved = 0;
    for (PatchSelection* patch : chosen) {
        // Counted before the skips below, so the index still reaches the total when sounds are
        // left as they are.
        ++index;
        if (progress) {
            try {
                progress(index, total, patch->name.empty() ? patch->target_slot : patch->name);
            } catch (const std::exception&) {
                // A failing progress display must not stop the resolution.
            }
        }
        // A list without reasons was set by hand and is never replaced. A found list is kept while
        // its answer is settled: once the set's files change, it is looked for again.
        if (!patch->required_file_paths.empty()) {
            if (patch->required_file_reasons.empty()) continue;
            // Without a cache nothing here can tell whether a found list still holds, so it is
            // kept until the caller asks to overwrite.
            if (!overwrite && !stamping) continue;
        }
        // This also covers a sound that resolved to no files at all: its list is empty, but a
        // matching stamp spares it another search.
        if (stamping && is_settled(*patch, *settled)) continue;
        DonorRecord* donor = project.get_donor_record(patch->donor_record_id);
        if (donor == nullptr) continue;

        // The passes only ever report "samples_missing", and the lambda below reads the status
        // after them, so a value left from an earlier run would be taken for this one's.
        patch->resolution_status = "planned";
        next_run_sound();
        bool kept = false;
        auto [files, missing] = shared_or_resolved(
            *donor, *patch,
            [&]() -> SoundAnswer {
                Files found = resolve_patch_files(project, *donor, *patch);
                return {std::move(found), patch->resolution_status == "samples_missing"};
            },
            &kept);
        // The three are cleared together because paths left without reasons would pass for a list
        // set by hand, which later runs never replace.
        patch->required_file_paths.clear();
        patch->required_file_reasons = TextMap();
        patch->required_file_confidences = TextMap();
        if (!files.empty()) {
            for (const ResolvedFile& file : files) append_required_file(*patch, file);
            patch->file_hashes = digests_of(*donor, patch->required_file_paths);
            ++resolved;
        }
        patch->resolution_status = missing ? "samples_missing" : "resolved";
        // The stamp is computed from the sound as it now stands, so this has to follow the writes
        // above. An answer with missing samples gets no stamp and is looked for again next time.
        if (stamping && !missing) (*settled)[patch->id] = settled_patch_stamp(*patch);
        // An answer the request kept was logged once, as it was found.
        if (!kept) log_answer(*patch, *donor, files);
    }
    if (resolved > 0) project.touch();
    return resolved;
}

}  // namespace quorvex
