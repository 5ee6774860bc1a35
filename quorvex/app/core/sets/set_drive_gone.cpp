#include "core/sets/set_drive_gone.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "files/folder/held_acts.hpp"
#include "files/named/named_places.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace fs = std::filesystem;

bool set_drive_gone(const DonorRecord& donor) {
    const fs::path root = fs::path(donor.root_path).lexically_normal();
    if (!root.is_absolute()) return false;
    try {
        (void)open_named_folder(root, NamedFolder{.recorded = true});
        return false;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        const int number = named_fault_number(fault);
        if (is_drive_gone_number(number)) return true;
        if (number != ENOENT) return false;
    }
    const std::optional<SetFolderScope::Identity> imported = imported_folder_of(donor.set_layout);
    if (!imported) return false;
    try {
        const NamedWay way = open_deepest_standing_folder(root);
        const std::optional<struct stat> standing = held_status(way.standing);
        return standing && static_cast<std::uint64_t>(standing->st_dev) != imported->device;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return is_drive_gone_number(named_fault_number(fault));
    }
}

std::string set_drive_gone_words(const DonorRecord& donor) {
    return "The drive that holds your set '" + donor.name + "' (" + donor.root_path +
           ") is not connected (it may have been pulled out)";
}

const DonorRecord* read_set_on_gone_drive(const Project& project, const std::set<std::string>& set_ids) {
    for (const DonorRecord& donor : project.donor_records)
        if (set_ids.contains(donor.id) && set_drive_gone(donor)) return &donor;
    return nullptr;
}

}  // namespace quorvex
