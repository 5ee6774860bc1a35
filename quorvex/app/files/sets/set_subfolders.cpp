#include "files/sets/set_subfolders.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "utils/faults.hpp"
#include "files/sets/set_folder_scope.hpp"

namespace quorvex {

namespace {

// A set's folder as `open` opens it, a refusal given as EACCES unless `faults` throws it.
template <typename Open>
Dir unless_refused(Open&& open, SetFolderFaults faults) {
    try {
        return open();
    } catch (const SetFolderRefused&) {
        if (faults.refusal_thrown) throw;
        errno = EACCES;
    } catch (const FileRefusal&) {
        errno = EACCES;
    }
    return Dir();
}

Dir opened_set_folder(const SetRef& set, const std::filesystem::path& folder, const std::filesystem::path& whole,
                      SetFolderFaults faults) {
    if (whole.native().find('\0') != std::string::npos) {
        errno = EINVAL;
        return Dir();
    }
    // A folder of no set's: the place the user named, never a held set's by its id or spelling.
    if (set.root.empty()) return unless_refused([&] { return held_set_folder("", whole); }, faults);
    Dir top = unless_refused([&] { return held_set_folder(set.set_id, set.root.lexically_normal()); }, faults);
    if (!top.valid()) return top;
    // The name below the set's folder its way reaches (or the caller's own name), opened beneath
    // the held folder: the walk there refuses a name that climbs out of it (told as a place
    // outside the set), a link and a mount on the way.
    const std::optional<std::filesystem::path> name = name_below_set_folder(set, folder);
    if (!name) {
        errno = EXDEV;
        return Dir();
    }
    if (name->empty()) return top;
    UniqueFd below = top.open(*name, O_RDONLY | O_DIRECTORY);
    const int error = !below.valid() && errno == EPERM ? EXDEV : errno;
    Dir opened(std::move(below), whole, top.kept_private());
    errno = error;
    return opened;
}

}  // namespace

Dir open_set_folder(const SetRef& set, const std::filesystem::path& folder, SetFolderFaults faults) {
    const std::filesystem::path whole = whole_in_set(set, folder);
    Dir opened = opened_set_folder(set, folder, whole, faults);
    if (!opened.valid() && faults.out_of_files_thrown && is_out_of_open_files(errno)) throw_os_error(errno, whole.string());
    return opened;
}

}  // namespace quorvex
