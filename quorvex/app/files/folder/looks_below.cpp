/*
 * Looks up and lists entries from folder descriptors; most functions report failure as an empty
 * optional, while the walk throws or calls `onerror`. status_below opens the parent folder beneath
 * the given descriptor and looks at the last name from there. status_within builds on it to follow
 * links through reach_through_links, and link_target_in does the same for one name after working
 * out where its folder stands below the root. each_entry feeds both list_typed_taking and
 * HeldWalk. The walk keeps a stack of folders still to visit and owns the step it hands out, which
 * lasts until the following call of next().
 */
#include "files/folder/looks_below.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "utils/faults.hpp"
#include "files/beneath/folder_beneath.hpp"
#include "files/folder/dir.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "files/names/path_spellings.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// The name must be a single component, since callers give it to fstatat beside a folder
// descriptor: a slash or ".." could leave that folder, and a NUL would end the name early at
// c_str(), so "a", NUL, "b" would look at "a".
bool plain_name(const std::string& name) noexcept {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A folder the walk could not read for want of the computer's open files or memory says nothing
// of the set: that fails the walk, whoever asked for it.
void refuse_computer_fault(int error, const std::string& path) {
    if (is_out_of_open_files(error) || error == ENOMEM) throw_os_error(error, path);
}

// Every entry of the open listing but "." and "..", handed to `take` in the system's order: 0, or
// the error that ended the listing early.
template <typename Take>
int each_entry(DIR* listing, const Take& take) {
    while (true) {
        // readdir returns null both at the end and on a fault, and leaves errno alone at the end.
        // Clearing it before each call keeps an errno left by `take` from passing for a listing
        // error.
        errno = 0;
        const struct dirent* entry = ::readdir(listing);
        if (entry == nullptr) return errno;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") take(name, entry->d_type);
    }
}

}  // namespace

std::optional<struct stat> entry_in(int folder, const std::string& name) noexcept {
    return status_below(folder, name, false);
}

std::optional<struct stat> status_below(int dir, const fs::path& relative, bool follow) noexcept {
    struct stat info {};
    // Normalised by text alone: "a/./b" becomes "a/b", and "a/.." becomes ".", which is `dir`
    // itself. A trailing slash survives, so "a/" has an empty last name and ends in EINVAL below.
    const fs::path normal = relative.lexically_normal();
    if (normal.empty() || normal == ".") {
        if (::fstat(dir, &info) != 0) return std::nullopt;
        return info;
    }
    const std::string name = normal.filename().string();
    if (!plain_name(name)) {
        errno = EINVAL;
        return std::nullopt;
    }
    // Stays -1 for a single name, which is then looked up from `dir` directly. O_PATH is enough
    // for a folder that only serves as the base of fstatat, and needs no read permission on it.
    UniqueFd above(-1);
    if (!normal.parent_path().empty()) {
        above = open_beneath(dir, normal.parent_path(), O_PATH | O_DIRECTORY);
        if (above.raw() < 0) return std::nullopt;
    }
    if (::fstatat(above.raw() < 0 ? dir : above.raw(), name.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

std::optional<struct stat> status_within(const Dir& root, const fs::path& relative, bool follow, bool& outside) noexcept {
    return status_within(root.fd(), relative, follow, outside);
}

std::optional<struct stat> status_within(const UniqueFd& root, const fs::path& relative, bool follow, bool& outside) noexcept {
    return status_within(root.raw(), relative, follow, outside);
}

std::optional<struct stat> status_within(int root, const fs::path& relative, bool follow, bool& outside) noexcept {
    outside = false;
    const std::optional<struct stat> entry = status_below(root, relative, false);
    if (!follow) return entry;
    // Links need following in two cases: the last name is itself a link, or ELOOP tells of one on
    // the way. Anything else, a plain entry or a fault such as ENOENT, is already the answer.
    if (entry ? !S_ISLNK(entry->st_mode) : errno != ELOOP) return entry;
    const UniqueFd reached = reach_through_links(root, relative, outside);
    if (outside) {
        // An entry here means the last name is the link that leads out, so its own status is
        // given. Without one, the link stood on the way and there is no status to give.
        if (entry) return entry;
        errno = EXDEV;
        return std::nullopt;
    }
    struct stat info {};
    if (reached.raw() < 0 || ::fstat(reached.raw(), &info) != 0) return std::nullopt;
    return info;
}

std::optional<LinkTarget> link_target_in(int root, int folder, const std::string& name) noexcept {
    try {
        LinkTarget out{};
        // `out.info` holds the link's own status first; the target's replaces it only after the
        // target was reached inside the root.
        if (!plain_name(name) || ::fstatat(folder, name.c_str(), &out.info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        // The link is followed beneath the set's folder from where `folder` stands in it.
        const std::string top = real_place(root);
        // A relative link may climb with "..", so it has to be followed from its true depth below
        // the root. With the root at /set and the folder at /set/a, the name "l" is followed as
        // "a/l".
        const std::string place = real_place(folder);
        const std::optional<fs::path> way = top.empty() || place.empty() ? std::nullopt : name_below(place, top);
        if (!way) return std::nullopt;
        const fs::path below = *way / name;
        bool outside = false;
        const UniqueFd reached = reach_through_links(root, below, outside);
        if (outside) return out;  // the link's own status: nothing outside is looked at
        if (reached.raw() < 0) return std::nullopt;
        if (::fstat(reached.raw(), &out.info) != 0) return std::nullopt;
        out.inside = true;
        return out;
    } catch (...) {
        errno = ENOMEM;  // the places' texts could not be held: the computer's fault, told as such
        return std::nullopt;
    }
}

std::optional<std::vector<TypedName>> list_typed(int folder) noexcept {
    // Opening "." makes a new open file with its own reading position. A dup would share the
    // position of `folder`, so a second listing could start at the end; it also could not list a
    // descriptor opened with O_PATH.
    return list_typed_taking(UniqueFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

std::optional<std::vector<TypedName>> list_typed_taking(UniqueFd reading) noexcept {
    try {
        if (reading.raw() < 0) return std::nullopt;
        // fdopendir owns the descriptor only when it succeeds. `reading` therefore lets go of it
        // after the null check: on failure it still closes it, on success closedir does.
        DIR* listing = ::fdopendir(reading.raw());
        if (listing == nullptr) return std::nullopt;
        (void)reading.release_raw();
        std::vector<TypedName> out;
        const int error =
            each_entry(listing, [&](std::string_view name, unsigned char type) { out.push_back({std::string(name), type}); });
        ::closedir(listing);
        // errno is set after closedir, which may change it. Names gathered before the fault are
        // dropped, so a partial listing is never given as a whole one.
        if (error != 0) {
            errno = error;
            return std::nullopt;
        }
        return out;
    } catch (...) {
        errno = ENOMEM;
        return std::nullopt;
    }
}

// Only the number of `top`'s descriptor is kept, so `top` must outlive the walk. Nothing is opened
// before the first next().
HeldWalk::HeldWalk(const Dir& top, std::string top_path, WalkOptions options)
    : top_(top.fd()), options_(std::move(options)) {
    refuse_nul_in_path(top_path);
    pending_.push_back({std::move(top_path), {}});
}

HeldWalk::~HeldWalk() {
    // A walk given up midway still has the listing of its last step open.
    if (current_listing_ != nullptr) ::closedir(current_listing_);
}

// The sub-folders of the previous step are queued only now, so a caller may remove names from its
// `dirnames` to skip them, or reorder them. The previous pointer is no longer valid after this
// call; null means the walk is over, and later calls give null again.
HeldWalkStep* HeldWalk::next() {
    if (current_) {
        // The remaining sub-folders in list order: pushed last first. A link is never entered.
        for (auto it = current_->dirnames.rbegin(); it != current_->dirnames.rend(); ++it) {
            // Looked at again because `dirnames` holds links to folders too. A name that can no
            // longer be looked at is still queued, so that its failure to open is reported like
            // any other.
            const std::optional<struct stat> entry = current_->folder.entry(*it);
            if (entry && S_ISLNK(entry->st_mode)) continue;
            pending_.push_back({joined_path_text(current_->dirpath, *it),
                                current_relative_.empty() ? *it : current_relative_ + "/" + *it});
        }
        current_.reset();
    }
    if (current_listing_ != nullptr) {
        ::closedir(current_listing_);
        current_listing_ = nullptr;
    }
    while (!pending_.empty()) {
        Pending folder = std::move(pending_.back());
        pending_.pop_back();
        // One descriptor a folder: the listing's own, which the step's looks are made from too.
        UniqueFd fd = folder.relative.empty() ? UniqueFd(::openat(top_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                                              : open_beneath(top_, folder.relative, O_RDONLY | O_DIRECTORY);
        DIR* listing = fd.raw() < 0 ? nullptr : ::fdopendir(fd.raw());
        if (listing == nullptr) {
            // Keeps an error code of 0, which would read as success, from reaching the handler.
            const int error = errno ? errno : EIO;
            refuse_computer_fault(error, folder.path);
            if (options_.onerror) options_.onerror(WalkError{folder.path, std::error_code(error, std::generic_category())});
            continue;
        }
        // The listing owns the descriptor from here on; `at` is only its number, good until
        // closedir.
        const int at = fd.release_raw();
        HeldWalkStep step;
        step.dirpath = folder.path;
        const int error = each_entry(listing, [&](std::string_view found, unsigned char type) {
            const std::string name(found);
            if (is_file_attributes_name(name)) return;
            bool is_dir = type == DT_DIR;
            // Some file systems give no type (DT_UNKNOWN), so the entry is looked at. A link goes
            // by what it leads to; a dangling one, or an entry gone meanwhile, lands in
            // `filenames`.
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(info.st_mode))
                    is_dir = S_ISDIR(info.st_mode);
                else
                    // A link to a folder is listed among the folders, as the walk by path lists it.
                    is_dir = ::fstatat(at, name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
            }
            (is_dir ? step.dirnames : step.filenames).push_back(name);
        });
        if (error != 0) {
            ::closedir(listing);
            refuse_computer_fault(error, folder.path);
            if (options_.onerror) options_.onerror(WalkError{folder.path, std::error_code(error, std::generic_category())});
            continue;
        }
        // The step's own descriptor of the folder, beside the listing's.
        UniqueFd held(::fcntl(at, F_DUPFD_CLOEXEC, 0));
        // errno is saved before closedir can change it. Any failure here ends the walk, unlike a
        // folder that cannot be opened.
        if (held.raw() < 0) {
            const int failed = errno;
            ::closedir(listing);
            throw_os_error(failed, folder.path);
        }
        step.folder = Dir(std::move(held), folder.path);
        // The listing becomes a member only once the step is complete; the failure paths above
        // close it themselves. `current_relative_` is what the next call puts before each
        // sub-folder's name: "a" and "b" give "a/b".
        current_listing_ = listing;
        current_relative_ = std::move(folder.relative);
        current_ = std::move(step);
        return &*current_;
    }
    return nullptr;
}

}  // namespace quorvex
