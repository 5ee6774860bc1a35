#include "parsers/held_set_root.hpp"

#include <fcntl.h>

#include <cerrno>
#include <limits>

#include "files/sets/set_subfolders.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/looks_below.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/faults.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/names/name_rules.hpp"
#include "files/names/path_spellings.hpp"

namespace quorvex {

HeldSetRoot::HeldSetRoot(const std::filesystem::path& root, std::string set_id)
    : root_(root.lexically_normal()), set_id_(std::move(set_id)) {}

std::optional<std::filesystem::path> HeldSetRoot::place(const std::filesystem::path& file) const {
    if (root_.empty() || file.empty() || file.native().find('\0') != std::string::npos) return std::nullopt;
    // A name below the folder, as the set's record keeps it, is the set's by that record.
    if (file.is_relative()) {
        std::filesystem::path below = file.lexically_normal();
        if (below == ".") return std::filesystem::path();
        if (*below.begin() == "..") return std::nullopt;
        return below;
    }
    // Whether the file is the set's is the one answer's (its way's folders by their identities);
    // the name below is read off the spelling of the set's folder that way gave.
    errno = 0;
    const SetRef set = set_ref_for(SetRef{set_id_, root_}, file);
    if (set.root.empty()) {
        // Out of open files the way could not be walked: that is no file outside the set.
        if (is_out_of_open_files(errno)) throw_os_error(errno, file.string());
        return std::nullopt;
    }
    return name_below(folder_spelling(file), folder_spelling(set.root));
}

std::optional<std::filesystem::path> HeldSetRoot::relative(const std::filesystem::path& file) const {
    std::optional<std::filesystem::path> below = place(file);
    if (below && below->empty()) return std::nullopt;
    return below;
}

bool HeldSetRoot::held() {
    if (!opened_) {
        opened_ = true;
        try {
            folder_ = held_set_folder(set_id_, root_);
            error_ = folder_.valid() ? 0 : errno;
        } catch (const FileRefusal& refusal) {
            refusal_ = refusal.what();
            error_ = ENOENT;
        }
        // Out of open files the set's files are not known: none is judged missing by that.
        if (is_out_of_open_files(error_)) {
            opened_ = false;
            throw_os_error(error_, root_.string());
        }
    }
    errno = error_;
    return folder_.valid();
}

const Dir& HeldSetRoot::folder() {
    (void)held();
    return folder_;
}

std::optional<struct stat> HeldSetRoot::status(const std::filesystem::path& file, bool follow) {
    if (file.native().find('\0') != std::string::npos) return std::nullopt;
    if (root_.empty()) return look_at_set_file(SetRef{}, file, follow);
    const std::optional<std::filesystem::path> place = relative(file);
    if (!place) {
        errno = EXDEV;
        return std::nullopt;
    }
    if (!held()) return std::nullopt;
    // A link is followed only beneath the set's folder: one leading out is given as the link.
    bool outside = false;
    return status_within(folder_, *place, follow, outside);
}

Dir HeldSetRoot::open_folder(const std::filesystem::path& folder) {
    if (root_.empty()) return open_set_folder(SetRef{}, folder);
    const std::optional<std::filesystem::path> below = place(folder);
    if (!below) {
        errno = EXDEV;
        return Dir();
    }
    if (!held()) return Dir();
    if (below->empty()) return duplicate(folder_);
    return Dir(folder_.open(*below, O_RDONLY | O_DIRECTORY), whole_in_set(SetRef{set_id_, root_}, folder));
}

UniqueFd HeldSetRoot::open(const std::filesystem::path& file, std::uint64_t cap) {
    refuse_nul_in_path(file.native());
    if (root_.empty()) return open_set_file(SetRef{}, file, cap);
    const std::optional<std::filesystem::path> place = relative(file);
    if (!place) throw FileRefusal(FileRefusal::Reason::Outside, outside_set_words(file));
    if (!held()) {
        if (!refusal_.empty()) throw SetFolderRefused(refusal_);
        throw_os_error(error_, file.string());
    }
    return folder_.open_set_member(*place, cap, whole_in_set(SetRef{set_id_, root_}, file));
}

std::optional<struct stat> HeldSetRoot::regular_file_status(const std::filesystem::path& file) {
    try {
        return held_regular_status(open(file, std::numeric_limits<std::uint64_t>::max()));
    } catch (const FileRefusal&) {
        if (!refusal_.empty()) throw;
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {  // a path the system cannot take (a NUL in it)
    }
    return std::nullopt;
}

Bytes HeldSetRoot::read(const std::filesystem::path& file, std::uint64_t cap) {
    return read_whole(open(file, cap), cap, file);
}

HeldSetRoots::HeldSetRoots(const std::vector<std::filesystem::path>& roots) {
    for (const std::filesystem::path& root : roots)
        if (!root.empty()) roots_.push_back(std::make_unique<HeldSetRoot>(root));
}

HeldSetRoot& HeldSetRoots::of(const std::filesystem::path& root, std::string_view set_id) {
    // A set is known by its record's id; a folder no record names by the way to it reaching one
    // held already, told by the folders' identities.
    for (const std::unique_ptr<HeldSetRoot>& held : roots_)
        if (held->set_id() == set_id && (!set_id.empty() || held->place(root) == std::filesystem::path()))
            return *held;
    return *roots_.emplace_back(std::make_unique<HeldSetRoot>(root, std::string(set_id)));
}

HeldSetRoot* HeldSetRoots::held_for(std::string_view set_id) {
    if (set_id.empty()) return nullptr;
    for (const std::unique_ptr<HeldSetRoot>& root : roots_)
        if (root->set_id() == set_id) return root.get();
    return nullptr;
}

HeldSetRoot* HeldSetRoots::holding(std::string_view set_id, const std::filesystem::path& name) {
    HeldSetRoot* root = held_for(set_id);
    if (!root || (!name.is_relative() && !root->relative(name))) return nullptr;
    return root;
}

UniqueFd HeldSetRoots::open(std::string_view set_id, const std::filesystem::path& name, std::uint64_t cap) {
    refuse_nul_in_path(name.native());
    // A set's file is reached beneath its held folder however it is named; one its way shows
    // outside that folder is refused there. Only a file of no held set's folder is a named place.
    if (HeldSetRoot* root = held_for(set_id)) return root->open(name, cap);
    if (!name.is_relative()) return open_set_file(SetRef{}, name, cap);
    throw FileRefusal(FileRefusal::Reason::Outside, outside_set_words(name));
}

std::optional<struct stat> HeldSetRoots::regular_file_status(std::string_view set_id, const std::filesystem::path& name) {
    if (HeldSetRoot* root = held_for(set_id)) return root->regular_file_status(name);
    if (!name.is_relative()) return status_of_opened_set_file(SetRef{}, name);
    errno = EXDEV;
    return std::nullopt;
}

}  // namespace quorvex
