// dir: a folder held open, and every act below it by a relative name.
//
// A `Dir` is a folder's descriptor, opened once where a request names the folder (a set folder,
// the output folder, the data folder, a save's target) or made by the engine, and passed down.
// Everything below it is reached from that descriptor: each name is resolved beneath it with no
// link followed and no mount crossed (open_beneath), so a link, a swap or a mount put on the way
// after the folder was opened leads nowhere else. The path it carries is for words alone: no act
// goes by it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "utils/byte_view.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

// An entry of a folder as its listing names it: its name and the listing's own type (DT_REG,
// DT_DIR, DT_LNK, DT_UNKNOWN, ...).
struct TypedName {
    std::string name;
    unsigned char type = 0;
};

// What a link leads to, found as the kernel follows it (opened for its place alone, never read):
// its status, and whether it lies within the folder it was judged against.
struct LinkTarget {
    struct stat info;
    bool inside = false;
};

// A folder's identity (device, inode): the same folder wherever it stands and by whatever name.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FolderIdentity&) const = default;
};
// The identity of what `info` describes.
inline FolderIdentity folder_identity(const struct stat& info) noexcept { return {info.st_dev, info.st_ino}; }

class Dir {
public:
    Dir() noexcept : fd_(-1) {}
    // The open folder `fd`; `shown` is the path faults and sentences name.
    Dir(UniqueFd fd, std::filesystem::path shown) noexcept : fd_(std::move(fd)), shown_(std::move(shown)) {}
    // The same for one of the engine's own folders (its data folder, its private temporary
    // folder, its cache), `kept_private`: whatever is made below it through this Dir or those opened
    // from it is made 0600 (files) or 0700 (folders) from its first byte, whatever the umask.
    Dir(UniqueFd fd, std::filesystem::path shown, bool kept_private) noexcept
        : fd_(std::move(fd)), shown_(std::move(shown)), private_(kept_private) {}

    bool valid() const noexcept { return fd_.raw() >= 0; }
    // The descriptor itself, for the layer's own code and its tests: everything else passes the Dir
    // (scripts/check-file-calls refuses `.fd()` outside the layer).
    int fd() const noexcept { return fd_.raw(); }
    const std::filesystem::path& shown() const noexcept { return shown_; }
    // This folder held as one of the engine's own (kept_private).
    Dir held_private() && noexcept {
        private_ = true;
        return std::move(*this);
    }
    // Whether what is made below is kept to its user (the three-argument constructor).
    bool kept_private() const noexcept { return private_; }
    // The mode a new file (`folder` false) or folder below is made with: `mode`, with nothing for
    // group and others below a private folder.
    mode_t made_mode(mode_t mode, bool folder = false) const noexcept { return private_ ? mode & (folder ? 0700 : 0600) : mode; }
    // The path a sentence names for `relative` below this folder: words only.
    std::filesystem::path shown_for(const std::filesystem::path& relative) const { return shown_ / relative; }
    // Another descriptor of the same folder.
    Dir copy() const;
    // The same folder held, shown as `shown` in words from now on (its privacy kept).
    Dir shown_as(std::filesystem::path shown) && noexcept {
        shown_ = std::move(shown);
        return std::move(*this);
    }
    // The descriptor itself, for the layer's own code that answers with one (scripts/check-file-calls
    // refuses `.descriptor()` outside the layer); this holds nothing after.
    UniqueFd descriptor() && noexcept { return std::move(fd_); }

    // The folder `relative` below this one, opened beneath it: a FileError naming it when it is
    // missing, a link, a file, or on another mount (ELOOP, ENOTDIR, EXDEV).
    Dir folder(const std::filesystem::path& relative) const;
    // The same, none when nothing stands at `relative`; other faults as folder().
    std::optional<Dir> folder_if_there(const std::filesystem::path& relative) const;
    // Makes the folder `name` (one name) here, never over anything (EEXIST), and opens it from this
    // descriptor with no link followed; it is taken only while it is empty and this user's, so a
    // folder put at the name between the two steps is never written into.
    Dir make_folder(const std::string& name, mode_t mode = 0777) const;
    // Every missing folder of `relative` made (one at a time, each opened beneath the last); the
    // last one open. Folders that stand are kept.
    Dir make_folders(const std::filesystem::path& relative, mode_t mode = 0777) const;

    // `relative` opened beneath this folder with `flags` (O_CLOEXEC and O_NOFOLLOW added): the
    // descriptor, or -1 with errno set.
    UniqueFd open(const std::filesystem::path& relative, int flags, mode_t mode = 0) const noexcept;
    // A regular file of at most `max_bytes` opened for reading beneath this folder without waiting
    // on a pipe: a FileRefusal for anything else, a FileError naming it for a missing one.
    UniqueFd open_regular(const std::filesystem::path& relative, std::uint64_t max_bytes) const;
    Bytes read(const std::filesystem::path& relative, std::uint64_t max_bytes) const;
    // What stands at `relative` itself (a link as a link): none when nothing does or the way there
    // is not plain folders of this mount.
    std::optional<struct stat> entry(const std::filesystem::path& relative) const noexcept;
    // What stands at `relative` (`follow` false: the entry itself, a link as a link), or what a
    // link there leads to (`follow` true: its status only, nothing opened through it), the folders
    // on the way opened beneath this one with no link followed: none with errno set.
    std::optional<struct stat> status(const std::filesystem::path& relative, bool follow) const noexcept;
    // What the link `name` here leads to, as the kernel follows it (opened for its place alone,
    // never read), and whether it lies within the folder held as `root` (a set's folder): none when
    // it leads nowhere.
    std::optional<LinkTarget> link_target(const std::string& name, const Dir& root) const noexcept;
    // This folder's entries, each judged from it with no link followed; a FileError when it
    // cannot be read.
    std::vector<HeldEntry> list() const;
    // The same, none with errno set when it cannot be read.
    std::optional<std::vector<HeldEntry>> list_if_readable() const;
    // The names here with the listing's own types, in the system's order, nothing looked at: none
    // with errno set when it cannot be read.
    std::optional<std::vector<TypedName>> typed_names() const noexcept;
    // Where this folder stands now, as the kernel names its descriptor; empty when it cannot say.
    // For words and for telling whether one held folder lies in another, never to act by.
    std::string real_place() const;
    // The identities of this folder and of each folder above it up to the root, nearest first,
    // walked through ".." from this descriptor (a mount's root to the folder it is mounted on), then
    // from each bind mount's root met on the way, the folders above the folder it shows where its
    // file system is mounted whole (mounted_from): for telling whether the held folder lies in
    // another, wherever it is reached from, never to act by. Short where a folder above cannot be
    // looked at; a FileError when the computer ran out of open files.
    std::vector<FolderIdentity> identities_up() const;
    // The same folders held, nearest first, each for its place alone (O_PATH): a file below one may
    // be opened, none may be listed. For judging what a held folder lies in (a package of ours), never
    // to write by. Short where a folder above cannot be opened; a FileError when the computer ran out
    // of open files.
    std::vector<Dir> folders_up() const;

    // A file of a user's set, `relative` below this folder (the set's folder, held where a request
    // named the set): opened beneath it without waiting on a pipe. A link within this folder is
    // followed only when the file it leads to lies in it on its mount (the import takes such
    // links); one that leads out, a name leading outside, a mount on the way, a device, a pipe or
    // a file over `max_bytes` is a FileRefusal naming the file; other faults as open_regular gives
    // them. `shown` names the file in words (shown_for(relative) when empty).
    UniqueFd open_set_member(const std::filesystem::path& relative, std::uint64_t max_bytes,
                             const std::filesystem::path& shown = {}) const;

    // Renames `from` here to `to` in `to_dir`, replacing what stands there as rename does.
    // 0 or the error number.
    int rename(const std::filesystem::path& from, const Dir& to_dir, const std::filesystem::path& to) const noexcept;
    // Removes the file or link `relative` (never a folder, never what a link leads to). 0, or the
    // error number (ENOENT when nothing stood there).
    int remove_file(const std::filesystem::path& relative) const noexcept;
    // Removes the folder `relative` and everything below it: opened beneath this folder, emptied
    // through its descriptor (a link goes itself, a folder of another mount is never entered), then
    // its name while it still names the folder emptied. What was put there meanwhile, and what
    // cannot go, stays. True when nothing is left of it (nothing stood there included).
    // With `held` (a folder the engine made or judged, held since): that folder is emptied, and
    // the name `name` here goes only while it still names it; false when it no longer does.
    bool remove_tree(const std::filesystem::path& relative) const noexcept;
    bool remove_tree(const std::string& name, const Dir& held) const noexcept;
    // Removes the empty folder `relative` while it is this user's. With `held`: the name `name`
    // here of the empty folder held, while it names it. True when it went.
    bool remove_empty_folder(const std::filesystem::path& relative) const noexcept;
    bool remove_empty_folder(const std::string& name, const Dir& held) const noexcept;

    // Flushes this folder's names by its own descriptor (a drive that cannot flush a folder keeps
    // them by its own rules). A FileError naming it when the system refuses.
    void flush() const;
    // Flushes every file and folder below this one, and this one, each by its own descriptor;
    // the files named in `flushed` (relative to this folder) were flushed whole already.
    void flush_all(const std::set<std::filesystem::path>& flushed = {}) const;

private:
    UniqueFd fd_;
    std::filesystem::path shown_;
    bool private_ = false;
};

// The rest of the open file `fd`, at most `max_bytes` however it grows while it is read; file
// faults name `shown`.
Bytes read_whole(const UniqueFd& fd, std::uint64_t max_bytes, const std::filesystem::path& shown);


// Whether `name` in `parent` is the very folder `folder` holds (not a link, not another folder).
bool names_held_folder(const Dir& parent, const std::string& name, const Dir& folder) noexcept;

// Hands the written pages of every file below the held folder `dir` (no link followed) to the
// disk now, without waiting for them: a later flush of the files then waits for less. Only a hint:
// a file that cannot be opened is left to that flush.
void start_write_back_below(const Dir& dir) noexcept;

}  // namespace quorvex
