#include "core/samples/set_file_looks.hpp"

#include <limits>

#include "parsers/set_files.hpp"
#include "utils/dir_paths.hpp"
#include "utils/faults.hpp"
#include "utils/file_attributes.hpp"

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

std::optional<Dir> open_set_folder_below(const std::filesystem::path& folder) {
    try {
        const std::filesystem::path root = SetFolderScope::folder_holding(folder);
        if (root.empty()) return open_named_folder(folder);
        // The set folder held for the request, found again: another folder at its path lends nothing.
        const std::optional<SetFolderScope::Identity> held = SetFolderScope::held_identity(root);
        if (!held) return std::nullopt;
        const Dir top = open_named_folder(root);
        struct stat info {};
        if (::fstat(top.fd(), &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != held->device ||
            static_cast<std::uint64_t>(info.st_ino) != held->inode)
            return std::nullopt;
        return top.folder_if_there(folder.lexically_normal().lexically_relative(root));
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;
    } catch (const EngineError&) {
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> ksf_files_in(const Dir& folder, const std::filesystem::path& shown, bool deep) {
    std::vector<std::filesystem::path> found;
    std::vector<HeldEntry> entries;
    try {
        entries = folder.list();
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;
        return found;
    }
    struct stat own {};
    const bool known = ::fstat(folder.fd(), &own) == 0;
    std::vector<std::string> below;
    for (const HeldEntry& entry : entries) {
        if (is_file_attributes_name(entry.name)) continue;
        if (S_ISDIR(entry.info.st_mode)) {
            if (deep && known && entry.info.st_dev == own.st_dev) below.push_back(entry.name);
            continue;
        }
        const std::string& name = entry.name;
        if (name.size() >= 4 && name[name.size() - 4] == '.' && (name[name.size() - 3] | 0x20) == 'k' &&
            (name[name.size() - 2] | 0x20) == 's' && (name[name.size() - 1] | 0x20) == 'f')
            found.push_back(shown / name);
    }
    for (const std::string& name : below) {
        std::optional<Dir> inner;
        try {
            inner = folder.folder_if_there(name);
        } catch (const FileError& fault) {
            if (is_out_of_open_files(fault)) throw;
        } catch (const EngineError&) {
        }
        if (!inner) continue;
        for (std::filesystem::path& file : ksf_files_in(*inner, shown / name, true)) found.push_back(std::move(file));
    }
    return found;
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
