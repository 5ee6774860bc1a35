#include "core/samples/set_file_looks.hpp"

#include <limits>

#include "parsers/set_files.hpp"
#include "utils/faults.hpp"

namespace quorvex {

std::optional<struct stat> set_file_status(const std::filesystem::path& path) {
    try {
        const UniqueFd fd = open_within_set_folders(path, std::numeric_limits<std::uint64_t>::max());
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return info;
    } catch (const FileRefusal& refusal) {
        // A link leading out is no file of the set; a set folder the scope refused (another
        // folder at its name) holds none, and the refusal says so.
        const std::filesystem::path root = SetFolderScope::folder_holding(path);
        if (refusal.reason() == FileRefusal::Reason::Outside && !root.empty() && !SetFolderScope::held_identity(root))
            throw;
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;  // the computer's fault, not the file's absence
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {  // a path the system cannot take (a NUL in it)
    }
    return std::nullopt;
}

bool set_entry_stands(const std::filesystem::path& path) {
    try {
        (void)open_within_set_folders(path, std::numeric_limits<std::uint64_t>::max());
        return true;
    } catch (const FileRefusal&) {
        return true;
    } catch (const FilePermissionError&) {
        return true;
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;
    } catch (const ValueError&) {
    }
    return false;
}

}  // namespace quorvex
