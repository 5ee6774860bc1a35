/*
 * Tells a set whose drive is gone from one whose folder was merely removed, in two stages. Opening
 * the recorded folder comes first, and the error number of a failure often settles it; only a
 * folder that is simply not there goes on to a comparison of device numbers with the one noted at
 * import. A caller handling a failed read starts from the path its fault carries, finds the set
 * that file was opened for, and puts that set to the same test.
 */
#include "core/sets/set_drive_gone.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

#include "files/folder/held_acts.hpp"
#include "files/named/named_places.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace fs = std::filesystem;

bool set_drive_gone(const DonorRecord& donor) {
    const fs::path root = fs::path(donor.root_path).lexically_normal();
    // An empty or relative recorded path is answered here, before anything is opened.
    if (!root.is_absolute()) return false;
    try {
        (void)open_named_folder(root, NamedFolder{.recorded = true});
        return false;
    } catch (const std::exception& fault) {
        // Running out of descriptors says nothing about the drive, so it goes on to the caller
        // instead of becoming an answer.
        if (is_out_of_open_files(fault)) throw;
        const int number = named_fault_number(fault);
        if (is_drive_gone_number(number)) return true;
        // ENOENT is left by an unmounted drive and by a deleted folder alike, so it alone needs
        // the device check below; a refused permission, for one, ends here as false.
        if (number != ENOENT) return false;
    }
    const std::optional<SetFolderScope::Identity> imported = imported_folder_of(donor.set_layout);
    if (!imported) return false;
    try {
        const NamedWay way = open_deepest_standing_folder(root);
        const std::optional<struct stat> standing = held_status(way.standing);
        // With a set imported from /media/u/STICK/LIVE on device 2065, unmounting may leave
        // /media/u on device 2050 as the deepest standing folder: the numbers differ, so true. Had
        // only LIVE been deleted, STICK would still answer 2065, so false.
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

namespace {

// The file the fault being handled names, when it is a file's fault; empty otherwise.
fs::path file_of_fault_handled() {
    // Works only inside a catch block: elsewhere there is no current exception and the path is
    // empty. Rethrowing it here sorts it by type, and the caller's own handler keeps its exception
    // afterwards.
    const std::exception_ptr fault = std::current_exception();
    if (!fault) return {};
    try {
        std::rethrow_exception(fault);
    } catch (const FileError& file) {
        return file.path();
    } catch (const FilePermissionError& denied) {
        return denied.path();
    } catch (const fs::filesystem_error& system) {
        return system.path1();
    } catch (...) {
    }
    return {};
}

}  // namespace

const DonorRecord* read_set_on_gone_drive(const Project& project, const std::set<std::string>& set_ids) {
    // The set the failing read's opener was handed for the file the fault names: that set alone,
    // never another whose drive is gone too.
    const fs::path failed = file_of_fault_handled();
    // When the file's set is unknown, or is not among set_ids, the search falls through to the
    // loop below.
    if (const std::optional<std::string> set = failed.empty() ? std::nullopt : set_of_opened_file(failed);
        set && set_ids.contains(*set)) {
        for (const DonorRecord& donor : project.donor_records)
            if (donor.id == *set) return set_drive_gone(donor) ? &donor : nullptr;
    }
    // Tried in the order of the project's records. The pointer returned leads into donor_records,
    // so it holds only while that list is unchanged.
    for (const DonorRecord& donor : project.donor_records)
        if (set_ids.contains(donor.id) && set_drive_gone(donor)) return &donor;
    return nullptr;
}

}  // namespace quorvex
