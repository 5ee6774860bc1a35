// dir_staging: writing into a working folder the engine made (a package's staging folder), held
// as a `Dir`: its owner throws it away whole after any fault and flushes it whole (Dir::flush_all)
// before anyone relies on it, so no write below it flushes on its own.
#pragma once

#include <filesystem>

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
void write_in_working_folder(const Dir& folder, const std::filesystem::path& relative, ByteView data);

// Hands the file `relative` below `folder` to the disk now, without waiting: only a head start for
// the flush that decides later. Nothing when it cannot be opened.
void start_write_back_in(const Dir& folder, const std::filesystem::path& relative) noexcept;

}  // namespace quorvex
