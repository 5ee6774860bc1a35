// dir_staging: writing into a working folder the engine made (a package's staging folder), held
// as a `Dir`: its owner throws it away whole after any fault and flushes it whole (Dir::flush_all)
// before anyone relies on it, so no write below it flushes on its own. Beside it, what the app's
// tools make for themselves (its picture pages, its icons): a scratch folder made afresh, held while
// it is used and removed whole through its own descriptor when it goes, and a whole file written
// where a path names it.
#pragma once

#include <filesystem>
#include <string>

#include "utils/byte_view.hpp"
#include "files/dir.hpp"

namespace quorvex {

// Replaces `relative` below `folder` with `data`, not flushed. A regular file of this user's with
// one name that stands there already is written over its own pages (a set's working copy is
// rewritten by several steps, and a new file each time costs its pages afresh), its modification
// time moved past the one it had so that its identity changes with its bytes; a fault while
// writing over it removes it, so none is ever left half written. Anything else (a new file, a
// link, a file of another's or linked from elsewhere, a drive whose times are too coarse to tell
// the rewrite: FAT, exFAT) goes through a temporary beside it and a rename. The test hook
// QUORVEX_PAUSE_WRITE holds the write as it starts. File faults name the file.
void rewrite_working_file(const Dir& folder, const std::filesystem::path& relative, ByteView data);

// Hands the file `relative` below `folder` to the disk now, without waiting: only a head start for
// the flush that decides later. Nothing when it cannot be opened.
void start_write_back_in(const Dir& folder, const std::filesystem::path& relative) noexcept;

// A folder made afresh for a tool's scratch work, removed whole with its holder.
class ScratchFolder {
public:
    // Makes "<prefix>-<random>" (mode 0700, a name no other stands at) in the folder `parent` names,
    // held as open_named_folder holds it. A FileError naming the folder when it cannot be made.
    ScratchFolder(const std::filesystem::path& parent, const std::string& prefix);
    // Removes the folder and everything in it through the folder held (remove_held_tree): a
    // folder put at its name meanwhile stays, and so does what cannot go.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const Dir& folder() const noexcept { return folder_; }
    // Where the folder stands, for a program or a request that is given a folder by its path.
    const std::filesystem::path& path() const noexcept { return folder_.shown(); }

private:
    Dir parent_;
    std::string name_;
    Dir folder_;
};

// Replaces the file `path` names with `data` (Dir::write_whole), its folder held as
// open_named_folder holds it, the folders missing on the way made. File faults name the path.
void write_made_file(const std::filesystem::path& path, ByteView data);

}  // namespace quorvex
