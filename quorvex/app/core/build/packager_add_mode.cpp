// The package builder when the new sounds are added into the user's own set: the libraries' own
// files carried beside the .PCG when the user chose "carry", and the read-me of such a set.
#include <set>
#include <system_error>

#include "core/build/packager_build.hpp"
#include "core/build/set_adding.hpp"
#include "utils/faults.hpp"
#include "utils/path_tools.hpp"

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
            std::error_code error;
            const std::uint64_t bytes = fs::file_size(file, error);
            if (error) throw_os_error(error, file);
            sample_plan_.copies.push_back({fs::path(file), destination, library->id, bytes, true});
            sample_plan_.bytes += bytes;
            if (request_.dry_run) result_.copied.push_back(file);
        }
    }
}

}  // namespace quorvex::packager_detail
