// held_set_root: a set's folder opened once for a run of looks at its files.
//
// A caller that looks at many files of one set (a library's scripts, multisamples and samples, a
// set's recorded files) opens the set's folder once, as held_set_folder opens it (the folder the
// request holds, else the folder the user names), and reaches each file beneath that descriptor by
// its place relative to the folder: no link on the way, no mount crossed, no whole path matched to
// a held folder again per file. The paths it is given are for words, and to tell the place.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

class HeldSetRoot {
public:
    // `set_id`: the id of the set's record, by which the folder the request holds for it is found
    // (none: a folder no record names yet, one being imported, which is a place the user named:
    // opened as held_set_folder("", root) opens it, never a held set's folder by its spelling).
    explicit HeldSetRoot(const std::filesystem::path& root, std::string set_id = {});
    HeldSetRoot(const HeldSetRoot&) = delete;
    HeldSetRoot& operator=(const HeldSetRoot&) = delete;

    const std::filesystem::path& path() const noexcept { return root_; }
    const std::string& set_id() const noexcept { return set_id_; }
    // `file`'s name below the set's folder, empty for the folder itself: `file` itself when it is
    // such a name (as the set's record keeps it); for a whole path, none when it is no file of the
    // set, as set_ref_for tells it (the identities of the folders on its way, never its letters).
    std::optional<std::filesystem::path> place(const std::filesystem::path& file) const;
    // The same for a file below the folder: none for the folder itself.
    std::optional<std::filesystem::path> relative(const std::filesystem::path& file) const;
    // Whether the folder is held, opened at the first call: false with errno set when it cannot be
    // opened or the request refused it (another folder at its name). Running out of open files is
    // thrown: the computer's fault, never told as a set folder gone.
    bool held();
    // The same folder held (an invalid Dir when it could not be opened), opened as held() opens it.
    const Dir& folder();

    // What stands at `file` (`follow`: what a link there leads to, its status only, followed only
    // beneath the folder: one leading out is given as the link itself), looked at from beneath the
    // folder: none with errno set when nothing can be looked at there (EXDEV for a path not below
    // the folder). With no folder given, as look_at_set_file looks.
    std::optional<struct stat> status(const std::filesystem::path& file, bool follow);
    // The folder `folder` of the set opened for listing beneath the set's folder (the set's folder
    // itself again for its own path), held and shown as `folder`: invalid with errno set (EXDEV for
    // one not below it). With no folder given, as open_set_folder opens it.
    Dir open_folder(const std::filesystem::path& folder);
    // The file `file` opened as a set's file is (beneath the folder, a link followed only within
    // it, no pipe waited on, at most `cap` bytes): the faults of open_set_file (a file not
    // below the folder refused as outside it), a folder the request refused its FileRefusal. With
    // no folder given, as open_set_file opens it.
    UniqueFd open(const std::filesystem::path& file, std::uint64_t cap);
    // The status of the regular file `file`, taken from the one descriptor opened as open() opens
    // it: none when no regular file can be opened there (missing, a link leading out). Running out
    // of open files, and a folder the request refused, are thrown, as status_of_opened_set_file
    // throws them: the words say why the set's files are not read.
    std::optional<struct stat> regular_file_status(const std::filesystem::path& file);
    // The whole file so opened, within `cap` however it grows while it is read.
    Bytes read(const std::filesystem::path& file, std::uint64_t cap);

private:
    std::filesystem::path root_;
    std::string set_id_;
    bool opened_ = false;
    Dir folder_;
    int error_ = 0;
    std::string refusal_;  // the request's words for another folder at the set's name
};

// Several sets' folders (a project's), each opened at its first use: a set's file is reached
// beneath the folder held for its set, found by the set's record id, by its name below that
// folder as the set's record keeps it.
class HeldSetRoots {
public:
    // `roots`: folders no record names yet (places the user named), held as HeldSetRoot holds one
    // given no id.
    explicit HeldSetRoots(const std::vector<std::filesystem::path>& roots = {});
    // The set's folder `root` (of the set whose record id is `set_id`, found by that id; with none,
    // a folder held already that `root`'s way reaches), held from now on (its files are reached
    // beneath it).
    HeldSetRoot& of(const std::filesystem::path& root, std::string_view set_id = {});
    // The folder that holds a set's file given as its record keeps it: the set's record id and the
    // file's name below the set's folder (or a whole path whose way reaches that folder, as
    // HeldSetRoot::relative tells it), reached beneath the folder held for that id however the
    // folder's name is taken meanwhile. Null when none is held for it, and for a whole path its
    // way shows outside that folder.
    HeldSetRoot* holding(std::string_view set_id, const std::filesystem::path& name);
    // The set's file `name` (a name below the set's folder or a whole path) opened beneath the
    // folder held for the set, as HeldSetRoot::open opens it (a whole path outside that folder
    // refused as outside it); a name below a folder none holds is refused as outside the sets held,
    // and only a whole path of a set none holds (no set, a set with no folder) is opened as
    // open_set_file opens a file of no set.
    UniqueFd open(std::string_view set_id, const std::filesystem::path& name, std::uint64_t cap);
    // HeldSetRoot::regular_file_status of the set's file `name` beneath the folder held for the
    // set, taken as open() takes it; a whole path of a set none holds looked at as
    // status_of_opened_set_file looks at a file of no set.
    std::optional<struct stat> regular_file_status(std::string_view set_id, const std::filesystem::path& name);

private:
    // The folder held for the set whose record id is `set_id`, null for none (or no id).
    HeldSetRoot* held_for(std::string_view set_id);
    std::vector<std::unique_ptr<HeldSetRoot>> roots_;
};

}  // namespace quorvex
