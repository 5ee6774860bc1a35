#include "service/project/recorded_set_files.hpp"

#include "models/project_schema.hpp"

namespace quorvex {

SetFileAt set_file_of(const DonorRecord& donor, std::string_view path) {
    // The record's own text is the key it keeps the file under: matching it asks nothing of the disk.
    if (!path.empty())
        for (const auto* list : {&donor.pcg_files, &donor.ksc_files, &donor.kmp_files, &donor.ksf_files, &donor.other_files})
            for (const FileRecord& file : *list)
                if (file.path == path) return SetFileAt{set_ref_for(donor, file), name_in_set(donor, file)};
    return SetFileAt{set_ref_for(donor, std::filesystem::path(path)), std::filesystem::path(path)};
}

SetFileAt placed_set_file(const Project& project, const PatchSelection& patch, std::string_view path) {
    for (const DonorRecord& donor : project.donor_records)
        if (donor.id == patch.donor_record_id && donor.root_path == patch.source_donor_root_path)
            return set_file_of(donor, path);
    // A set the project holds no record of: the placement's own spelling of its folder names the
    // file below it, read beneath the folder held for the set; else the file's way tells.
    const SetRef set = set_ref_of(patch);
    const std::filesystem::path name = name_in_set(patch, std::filesystem::path(path));
    if (name.is_relative() && set_folder_held(set.set_id)) return SetFileAt{set, name};
    return SetFileAt{set_ref_for(set, std::filesystem::path(path)), std::filesystem::path(path)};
}

}  // namespace quorvex
