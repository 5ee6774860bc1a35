#include "core/samples/package_sample_memory.hpp"

#include "core/samples/sample_transfer.hpp"
#include "core/sets/own_set.hpp"

namespace quorvex {

std::map<std::string, std::string> package_sample_files(const Project& project) {
    std::map<std::string, std::string> files;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        for (const std::string& path : patch.required_file_paths) files.emplace(resolved_key(path), path);
    }
    if (const DonorRecord* base = is_add_mode(project) ? add_base_donor(project) : nullptr)
        for (const auto* records : {&base->kmp_files, &base->ksf_files})
            for (const FileRecord& file : *records) files.emplace(resolved_key(file.path), file.path);
    return files;
}

std::int64_t package_sample_memory(const Project& project,
                                   const std::function<std::int64_t(const std::string& path, const std::string& key)>& size_of) {
    std::int64_t total = 0;
    for (const auto& [key, path] : package_sample_files(project)) total += size_of(path, key);
    return total;
}

}  // namespace quorvex
