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

Dir opened_set_folder(const SetRef& set, const std::filesystem::path& whole, SetFolderFaults faults) {
    if (whole.native().find('\0') != std::string::npos) {
        errno = EINVAL;
        return Dir();
    }
    // A folder of no set's: the place the user named, never a held set's by its id or spelling.
    if (set.root.empty()) return unless_refused([&] { return held_set_folder("", whole); }, faults);
    const std::filesystem::path root = set.root.lexically_normal();
    Dir top = unless_refused([&] { return held_set_folder(set.set_id, root); }, faults);
    // The name below the set's folder as the caller spelt both: whether it lies in the set is the
    // walk's beneath the held folder to tell, which refuses a name that climbs out of it (told as
    // a place outside the set), a link and a mount on the way.
    const std::filesystem::path relative = whole.lexically_relative(root);
    if (!top.valid() || relative == ".") return top;
    UniqueFd below = top.open(relative, O_RDONLY | O_DIRECTORY);
    const int error = !below.valid() && errno == EPERM ? EXDEV : errno;
    Dir folder(std::move(below), whole, top.kept_private());
    errno = error;
    return folder;
}

}  // namespace

Dir open_set_folder(const SetRef& set, const std::filesystem::path& folder, SetFolderFaults faults) {
    const std::filesystem::path whole = whole_in_set(set, folder);
    Dir opened = opened_set_folder(set, whole, faults);
    if (!opened.valid() && faults.out_of_files_thrown && is_out_of_open_files(errno)) throw_os_error(errno, whole.string());
    return opened;
}

}  // namespace quorvex
