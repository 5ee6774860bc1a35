#include "parsers/held_set_root.hpp"

#include <fcntl.h>

#include <cerrno>
#include <iterator>
#include <limits>

#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/looks_below.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/faults.hpp"
#include "files/names/file_fault_words.hpp"
#include "files/names/name_rules.hpp"
#include "files/names/path_spellings.hpp"

namespace quorvex {

namespace {

// The status of the regular file `open` opens: none when no regular file can be opened there
// (missing, a link leading out). Running out of open files is thrown, and so is a refusal where
// `refused` says the request refused the set's folder.
template <typename Open, typename Refused>
std::optional<struct stat> regular_status_opened(const Open& open, const Refused& refused) {
    try {
        return held_regular_status(open());
    } catch (const FileRefusal&) {
        if (refused()) throw;
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {  // a path the system cannot take (a NUL in it)
    }
    return std::nullopt;
}

}  // namespace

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
    if (root_.empty()) return open_set_subfolder(SetRef{}, folder);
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
    return open_below(*place, file, cap);
}

UniqueFd HeldSetRoot::open_below(const std::filesystem::path& name, const std::filesystem::path& file, std::uint64_t cap) {
    refuse_nul_in_path(name.native());
    if (!held()) {
        if (!refusal_.empty()) throw SetFolderRefused(refusal_);
        throw_os_error(error_, file.string());
    }
    return folder_.open_set_member(name, cap, file);
}

std::optional<struct stat> HeldSetRoot::regular_file_status(const std::filesystem::path& file) {
    return regular_status_opened([&] { return open(file, std::numeric_limits<std::uint64_t>::max()); },
                                 [&] { return refused(); });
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

HeldSetRoots::Holding HeldSetRoots::held_place(const std::filesystem::path& file) {
    Holding found;
    if (!file.is_absolute() || file.native().find('\0') != std::string::npos) return found;
    const std::filesystem::path normal = folder_spelling(file);
    std::size_t depth = 0;
    for (const std::unique_ptr<HeldSetRoot>& root : roots_) {
        if (root->path().empty()) continue;
        // Asked of the one answer to which set's folder a file is in; the innermost holds it.
        const SetRef told = set_ref_for(SetRef{root->set_id(), root->path()}, normal);
        if (told.root.empty()) continue;
        std::filesystem::path name = normal.lexically_relative(folder_spelling(told.root));
        if (name.empty() || name == "." || *name.begin() == "..") continue;
        const auto names = static_cast<std::size_t>(std::distance(name.begin(), name.end()));
        if (found.root && names >= depth) continue;
        found = Holding{root.get(), std::move(name)};
        depth = names;
    }
    return found;
}

HeldSetRoot* HeldSetRoots::holding(const std::filesystem::path& file) { return held_place(file).root; }

UniqueFd HeldSetRoots::open(const std::filesystem::path& file, std::uint64_t cap) {
    if (const Holding at = held_place(file); at.root) return at.root->open_below(at.name, file, cap);
    return open_set_file(SetRef{}, file, cap);
}

std::optional<struct stat> HeldSetRoots::regular_file_status(const std::filesystem::path& file) {
    const Holding at = held_place(file);
    if (!at.root) return status_of_opened_set_file(SetRef{}, file);
    return regular_status_opened(
        [&] { return at.root->open_below(at.name, file, std::numeric_limits<std::uint64_t>::max()); },
        [&] { return at.root->refused(); });
}

}  // namespace quorvex
