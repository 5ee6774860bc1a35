/*
 * Gathers the sample files a package needs into one map and adds up their sizes. The placed
 * sounds' files go in first, then the base set's own when the project adds to a set. Both use
 * emplace, so the first entry under a key stands and a sample shared by three sounds counts once.
 * The caller's size_of does the measuring.
 */
#include "core/samples/package_sample_memory.hpp"

#include "core/samples/sample_transfer.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

namespace {

// The record of the set a placed sound was placed from, while the project holds it at the folder
// the placement keeps: the placement's names below that folder are the record's.
const DonorRecord* placed_from(const Project& project, const PatchSelection& patch) {
    // Id and folder must both match; otherwise the caller keeps the whole path as the name, with
    // no set id. The pointer returned points into project.donor_records, so it lasts only while
    // that list is unchanged.
    for (const DonorRecord& donor : project.donor_records)
        if (donor.id == patch.donor_record_id && donor.root_path == patch.source_donor_root_path) return &donor;
    return nullptr;
}

}  // namespace

std::map<std::string, PackageSampleFile> package_sample_files(const Project& project) {
    std::map<std::string, PackageSampleFile> files;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        const DonorRecord* donor = placed_from(project, patch);
        for (const std::string& path : patch.required_file_paths)
            files.emplace(resolved_key(path),
                          donor ? PackageSampleFile{path, donor->id, name_in_set(patch, path)} : PackageSampleFile{path, {}, path});
    }
    if (const DonorRecord* base = is_add_mode(project) ? add_base_donor(project) : nullptr)
        for (const auto* records : {&base->kmp_files, &base->ksf_files})
            for (const FileRecord& file : *records)
                files.emplace(resolved_key(file.path), PackageSampleFile{file.path, base->id, name_in_set(*base, file)});
    return files;
}

std::int64_t package_sample_memory(
    const Project& project, const std::function<std::int64_t(const PackageSampleFile& file, const std::string& key)>& size_of) {
    std::int64_t total = 0;
    // The answer is added as it stands, so size_of decides what a file it cannot measure counts
    // for.
    for (const auto& [key, file] : package_sample_files(project)) total += size_of(file, key);
    return total;
}

}  // namespace quorvex
