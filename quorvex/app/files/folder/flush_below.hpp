// flush_below: handing a held folder's files to the disk, every file and folder below it flushed
// by its own descriptor, several at once, and the head start a write-back may be given first.
#pragma once

#include <filesystem>
#include <set>

#include "utils/byte_view.hpp"

namespace quorvex {

class Dir;

namespace fs = std::filesystem;

// Flushes every file below the open folder `dir`, every folder below it and `dir` itself, each by
// its own descriptor, no link followed, several at once: a power cut from then on leaves each of
// them as it stands, and the wait is for these alone, never for what others write to the same
// disk. A flush the system refuses is a file-system fault naming the entry below `shown`, the
// folder's path (Dir::flush_all's). The files named in `flushed` (relative to `dir`) were flushed
// whole and not written since, and are not flushed again.
void flush_below(int dir, const std::filesystem::path& shown, const std::set<std::filesystem::path>& flushed = {});
// Flushes the open descriptors `fds` all at once, faults ignored: where the disk is busy each
// flush waits for its cache, and flushes issued together wait for it once.
void flush_together(const std::vector<int>& fds) noexcept;
void start_write_back_below(int dir) noexcept;
// Hands the file `relative` below `folder` to the disk now, without waiting: only a head start for
// the flush that decides later. Nothing when it cannot be opened.
void start_write_back_in(const Dir& folder, const std::filesystem::path& relative) noexcept;

}  // namespace quorvex
