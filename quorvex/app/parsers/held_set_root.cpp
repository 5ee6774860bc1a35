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

std::optional<std::filesystem::path> HeldSetRoot::relative(const std::filesystem::path& file) const {
    if (root_.empty() || !root_.is_absolute() || !file.is_absolute()) return std::nullopt;
    // Asked for every file of a set an export reads: a path already in its normal form below the
    // root tells its place by its text.
    const std::string& text = file.native();
    const std::string& root = root_.native();
    if (plainly_normal(text) && plainly_normal(root)) {
        const std::size_t from = root.size() == 1 ? 1 : root.size() + 1;
        if (text.size() <= from || !text.starts_with(root) || (root.size() > 1 && text[root.size()] != '/'))
            return std::nullopt;
        return std::filesystem::path(text.substr(from));
    }
    std::filesystem::path place = file.lexically_normal().lexically_relative(root_);
    if (place.empty() || place == "." || *place.begin() == "..") return std::nullopt;
    return place;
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
    if (!root_.empty() && folder.lexically_normal() == root_) {
        if (!held()) return Dir();
        return duplicate(folder_);
    }
    if (root_.empty()) return open_set_folder(SetRef{}, folder);
    const std::optional<std::filesystem::path> place = relative(folder);
    if (!place || folder.native().find('\0') != std::string::npos) {
        errno = EXDEV;
        return Dir();
    }
    if (!held()) return Dir();
    return Dir(folder_.open(*place, O_RDONLY | O_DIRECTORY), folder);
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
    return folder_.open_set_member(*place, cap, file);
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
    // Asked for every file of a set an export looks at: a root already in its normal form is taken
    // as it is, and normal forms are the same folder when their texts are the same.
    const std::filesystem::path normal = plainly_normal(root.native()) ? root : root.lexically_normal();
    for (const std::unique_ptr<HeldSetRoot>& held : roots_)
        if (held->set_id() == set_id && held->path().native() == normal.native()) return *held;
    return *roots_.emplace_back(std::make_unique<HeldSetRoot>(normal, std::string(set_id)));
}

HeldSetRoot* HeldSetRoots::holding(const std::filesystem::path& file) {
    HeldSetRoot* found = nullptr;
    for (const std::unique_ptr<HeldSetRoot>& root : roots_)
        if (root->relative(file) && (!found || root->path().native().size() > found->path().native().size()))
            found = root.get();
    return found;
}

UniqueFd HeldSetRoots::open(const std::filesystem::path& file, std::uint64_t cap) {
    if (HeldSetRoot* root = holding(file)) return root->open(file, cap);
    return open_set_file(SetRef{}, file, cap);
}

std::optional<struct stat> HeldSetRoots::regular_file_status(const std::filesystem::path& file) {
    if (HeldSetRoot* root = holding(file)) return root->regular_file_status(file);
    return status_of_opened_set_file(SetRef{}, file);
}

}  // namespace quorvex
