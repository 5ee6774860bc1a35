/*
 * Walks held folders for sample files and other entries, opens a set's file together with its
 * identity, and builds keys for cached answers. Each walk enters a subfolder by name from its held
 * parent, while the `shown` path only labels the results. A failure of one file or folder usually
 * just leaves it out of the answer, whereas running out of open files is thrown, so that it is not
 * mistaken for absence. `set_answer_key` joins a set's id with texts such as those `inode_text`
 * gives.
 */
#include "core/samples/set_file_looks.hpp"

#include <cerrno>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>

#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/parallel_each.hpp"

namespace quorvex {

std::vector<std::filesystem::path> ksf_files_in(const Dir& folder, const std::filesystem::path& shown, bool deep) {
    std::vector<std::filesystem::path> found;
    std::vector<HeldEntry> entries;
    try {
        entries = folder.list();
    } catch (const FileError& fault) {
        if (is_computer_fault(fault.error_number())) throw;
        return found;
    }
    const std::optional<struct stat> own = held_status(folder);
    // Without the folder's own status there is no device to compare with, so a deep listing then
    // stays at this folder's files.
    const bool known = own.has_value();
    std::vector<std::string> below;
    for (const HeldEntry& entry : entries) {
        if (is_file_attributes_name(entry.name)) continue;
        if (S_ISDIR(entry.info.st_mode)) {
            if (deep && known && entry.info.st_dev == own->st_dev) below.push_back(entry.name);
            continue;
        }
        // A link, a pipe or a device named like a sample is none of the folder's samples.
        if (!S_ISREG(entry.info.st_mode)) continue;
        const std::string& name = entry.name;
        // Setting bit 0x20 lowers an ASCII letter: 'K' is 0x4B and becomes 0x6B, 'k'. The size
        // test comes first, as the indexes would wrap below zero on a shorter name.
        if (name.size() >= 4 && name[name.size() - 4] == '.' && (name[name.size() - 3] | 0x20) == 'k' &&
            (name[name.size() - 2] | 0x20) == 's' && (name[name.size() - 1] | 0x20) == 'f')
            found.push_back(shown / name);
    }
    for (const std::string& name : below) {
        std::optional<Dir> inner;
        try {
            inner = folder.folder_if_there(name);
        } catch (const FileError& fault) {
            // A computer fault leaves the whole walk from here; the handler below does not catch
            // what this one rethrows. Other failures leave `inner` empty and skip just this
            // folder.
            if (is_computer_fault(fault.error_number())) throw;
        } catch (const EngineError&) {
        }
        if (!inner) continue;
        for (std::filesystem::path& file : ksf_files_in(*inner, shown / name, true)) found.push_back(std::move(file));
    }
    return found;
}

std::vector<std::filesystem::path> ksf_files_standing(const SetRef& set, const std::filesystem::path& folder) {
    const Dir held = open_set_folder(set, folder, {.refusal_thrown = true, .out_of_files_thrown = true});
    if (!held.valid()) return {};
    return ksf_files_in(held, folder);
}

// Goes breadth first: with folders a and b at the top and a/x inside a, the result holds a and b
// before a/x. If the status of `top` cannot be read, the result is empty.
std::vector<EntryBelow> entries_below(const Dir& top, const std::filesystem::path& shown) {
    struct Level {
        std::shared_ptr<const Dir> dir;
        std::filesystem::path shown;
    };
    struct Listed {
        std::vector<EntryBelow> entries;
        std::vector<Level> below;
    };
    const std::optional<struct stat> top_status = held_status(top);
    if (!top_status) return {};
    const struct stat& own = *top_status;
    std::vector<EntryBelow> out;
    std::vector<Level> level{{std::make_shared<const Dir>(top.copy()), shown}};
    while (!level.empty()) {
        // Each task writes only to its own slot, so no lock is needed, and joining the slots by
        // index keeps the order independent of thread timing.
        std::vector<Listed> listed(level.size());
        parallel_each(
            level.size(),
            [&](std::size_t i) {
                std::vector<HeldEntry> entries;
                try {
                    entries = level[i].dir->list();
                } catch (const FileError& fault) {
                    if (is_out_of_open_files(fault)) throw;
                    return;  // a folder that cannot be listed gives nothing
                }
                for (HeldEntry& entry : entries) {
                    if (is_file_attributes_name(entry.name)) continue;
                    std::filesystem::path path = level[i].shown / entry.name;
                    // A folder on another device fails this test but is still recorded below as an
                    // entry; it is just not entered.
                    if (S_ISDIR(entry.info.st_mode) && entry.info.st_dev == own.st_dev) {
                        std::optional<Dir> inner;
                        try {
                            inner = level[i].dir->folder_if_there(entry.name);
                        } catch (const FileError& fault) {
                            if (is_out_of_open_files(fault)) throw;
                        } catch (const EngineError&) {
                        }
                        // `path` is copied here because the entry below moves from it.
                        if (inner) listed[i].below.push_back({std::make_shared<const Dir>(std::move(*inner)), path});
                    }
                    listed[i].entries.push_back({std::move(path), entry.info});
                }
            },
            8);
        std::vector<Level> next;
        for (Listed& one : listed) {
            std::move(one.entries.begin(), one.entries.end(), std::back_inserter(out));
            std::move(one.below.begin(), one.below.end(), std::back_inserter(next));
        }
        // Drops this depth's hold on its folders, so the walk keeps open the folders of the depths
        // in hand, not those of the whole tree.
        level = std::move(next);
    }
    return out;
}

namespace {

// A refusal or a denied permission counts as standing, since something had to be there to be
// refused. Other file errors mean nothing stands, except running out of open files, which says
// nothing about the entry.
template <typename Open>
bool entry_stands(Open&& open) {
    try {
        (void)open();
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

}  // namespace

bool set_entry_stands(const SetRef& set, const std::filesystem::path& file) {
    // The largest possible cap keeps a file's size from deciding the answer.
    return entry_stands([&] { return open_set_file(set, file, std::numeric_limits<std::uint64_t>::max()); });
}

std::optional<OpenedSetFile> open_set_file_with_identity(const SetRef& set, const std::filesystem::path& file,
                                                         SetFileKind kind) {
    std::optional<UniqueFd> fd = unless_set_file_fault([&] { return open_set_file(set, file, set_file_cap(kind)); });
    if (!fd) return std::nullopt;
    const std::optional<struct stat> info = held_status(*fd);
    if (!info) {
        // Saved at once, because a later call may overwrite errno.
        const int error = errno;
        if (is_computer_fault(error)) throw_os_error(error, file.string());
        return std::nullopt;
    }
    return OpenedSetFile{std::move(*fd), identity_of(*info)};
}

std::optional<FileIdentity> set_folder_identity(const SetRef& set) {
    if (set.root.empty()) return std::nullopt;
    Dir folder;
    try {
        folder = held_set_folder(set.set_id, set.root);
    } catch (const FileRefusal&) {
        return std::nullopt;
    }
    const std::optional<struct stat> info = held_status(folder);
    if (!info) {
        const int error = errno;
        // Narrower than in `open_set_file_with_identity`: here only running out of open files is
        // thrown, and any other failure to read the status gives none.
        if (is_out_of_open_files(error)) throw_os_error(error, set.root.string());
        return std::nullopt;
    }
    return identity_of(*info);
}

// Id "s1" with parts "5:12" and "a.ksf" gives "s1\n5:12\na.ksf". The line breaks keep parts "ab",
// "c" apart from "a", "bc".
std::string set_answer_key(const SetRef& set, std::initializer_list<std::string_view> parts) {
    std::string key = set.set_id;
    for (std::string_view part : parts) {
        key += '\n';
        key += part;
    }
    return key;
}

// The colon keeps device 1, inode 23 ("1:23") apart from device 12, inode 3 ("12:3").
std::string inode_text(const FileIdentity& identity) {
    return std::to_string(identity.device) + ':' + std::to_string(identity.inode);
}

}  // namespace quorvex
