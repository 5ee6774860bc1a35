// The package builder when the new sounds are added into the user's own set: the libraries' own
// files carried beside the .PCG when the user chose "carry", and the read-me of such a set.
#include <set>
#include <system_error>

#include "core/package/packager_build.hpp"
#include "core/adding/set_adding.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/dep_resolution.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex::packager_detail {

namespace {

// Folders of the package that a library's folder must never merge into.
const std::set<std::string>& reserved_folders() {
    static const std::set<std::string> names{"logs", "reports"};
    return names;
}

// "/"-joined path of `path` below `root`, as written; none when it does not lie there or a part
// could lead out of the folder.
std::optional<std::string> relative_inside(const fs::path& path, const fs::path& root) {
    if (!path_is_within(path, root)) return std::nullopt;
    std::string out;
    for (const fs::path& part : path.lexically_relative(root)) {
        const std::string name = part.string();
        try {
            refuse_unsafe_file_name(name);
        } catch (const ValueError&) {
            return std::nullopt;
        }
        out += (out.empty() ? "" : "/") + name;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

bool PackageBuild::carries_libraries() const {
    return result_.package_mode == PACKAGE_MODE_SET_ADDING && sample_mode(copy_) == "carry";
}

void PackageBuild::library_copy_plan() {
    if (result_.package_mode != PACKAGE_MODE_SET_ADDING) return;
    // What the added sounds need tells which libraries they play; nothing of it is copied here.
    resolve_selected_patch_files(copy_, true);
    (void)required_sample_files(copy_, result_.missing);
    for (const std::string& line : result_.missing) tell_user(line);
    if (!carries_libraries()) return;
    std::set<std::string> taken = reserved_folders();
    for (const DonorRecord* library : libraries_used(copy_)) {
        // Two libraries of one name each keep a folder of their own.
        const std::string slug = safe_slug(library->name);
        std::string folder = slug;
        for (int number = 2; taken.contains(lower_name(folder)); ++number) folder = slug + "_" + std::to_string(number);
        taken.insert(lower_name(folder));
        std::string key = library->name;
        for (int number = 2; carried_folders_.find(key); ++number)
            key = library->name + " (" + std::to_string(number) + ")";
        carried_folders_[key] = folder;

        std::set<std::string> planned;
        for (const std::string& file : library_files(*library)) {
            const std::optional<std::string> relative = relative_inside(file, library->root_path);
            if (!relative) {
                result_.warnings.push_back("Not carried (its path cannot be written into the package): " + file);
                continue;
            }
            const std::string destination = folder + "/" + *relative;
            if (!planned.insert(lower_name(destination)).second) continue;
            const std::uint64_t bytes = regular_file_size(file);
            sample_plan_.copies.push_back({fs::path(file), destination, library->id, bytes, true});
            sample_plan_.bytes += bytes;
            if (request_.dry_run) result_.copied.push_back(file);
        }
    }
}

void PackageBuild::add_mode_read_me() {
    SetAddingReadme readme;
    readme.package_name = request_.package_name;
    readme.pcg_name = slug_ + ".PCG";
    const DonorRecord* base = add_base_donor(copy_);
    readme.base_name = base ? base->name : std::string();
    readme.moves = where_the_sounds_went(plan_, detect_model_profile(plan_.base_pcg_path));
    readme.libraries = libraries_used(copy_);
    readme.carried_folders = carried_folders_;

    const std::optional<std::int64_t> into = into_set_list_index(copy_);
    std::map<std::int64_t, std::int64_t> other_lists;  // Set List -> slots written
    if (set_list_result_)
        for (const SetListSlotPatch& patch : set_list_result_->slot_patches) {
            if (into && patch.target_set_list_index == *into)
                readme.into_slots.push_back("Set List " + zero_padded(patch.target_set_list_index) + " slot " +
                                            zero_padded(patch.target_slot_index) + ": " + patch.display_name);
            else
                ++other_lists[patch.target_set_list_index];
        }
    readme.set_lists.assign(other_lists.begin(), other_lists.end());
    if (const std::optional<MySetList> mine = into_set_list(copy_)) readme.into_label = mine->label();
    readme.not_in_a_bank = sounds_without_a_user_sample_bank(copy_);
    if (pruning_) {
        readme.banks_shipped = pruning_->kept;
        readme.only_changed_banks = pruning_->applied;
    } else {
        readme.only_changed_banks = false;
    }
    // The user's own set objects stay in the file as saved.
    if (const std::optional<std::set<std::string>> tags = bank_pruning::top_level_tags(staging_file(slug_ + ".PCG")))
        for (const auto& [tag, words] : {std::pair<const char*, const char*>{"DKT1", "Drum Kits"},
                                         {"WSQ1", "Wave Sequences"},
                                         {"GLB1", "Global settings"}})
            if (tags->contains(tag)) readme.set_objects_kept.emplace_back(words);
    std::map<std::string, LibraryGaps> gaps;
    for (const DonorRecord* library : readme.libraries) gaps[library->id] = library_gaps(*library);
    readme.gaps_by_library = std::move(gaps);
    readme.base_changes = base_changes(copy_, plan_.base_pcg_path);
    readme.replaced_unused = static_cast<std::int64_t>(plan_.replaced_unused.size());

    Json guide = Json::object();
    files_.write_text(staging_file(READ_ME_FILE), readme_set_adding(copy_, readme, &guide));
    guide_ = guide;
    result_.loading_guide = std::move(guide);
}

}  // namespace quorvex::packager_detail
