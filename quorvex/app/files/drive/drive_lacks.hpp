// drive_lacks: the test hook that makes this system answer as a drive that lacks what FAT and
// exFAT lack (QUORVEX_FS_LACKS, in every build but a release one), read once.
#pragma once

#include "utils/json_value.hpp"

namespace quorvex {

namespace fs = std::filesystem;

enum Lacking : unsigned {
    LACKS_LINKS = 1,
    LACKS_UNNAMED = 2,
    LACKS_MODES = 4,
    LACKS_NO_REPLACE = 8,
    LACKS_LARGE_FILES = 16,
    LACKS_CHANGE_TIMES = 32,
};

// The test hook that makes this system answer as a FAT drive does: in every build but a release
// one, QUORVEX_FS_LACKS names what the file system lacks ("links", "unnamed", "modes",
// "noreplace", "largefiles" (files of 4 GiB or more), separated by commas, or "fat" for all
// five; and "changetimes", a drive that keeps no status-change time, as exFAT keeps none), read once.
unsigned lacking() noexcept;

// The test hook of a drive that keeps no status-change time (QUORVEX_FS_LACKS "changetimes", in
// every build but a release one): every file's times are then told as exFAT tells them, to its
// granule and the status-change time the modification time.
bool drive_keeps_no_change_times() noexcept;

}  // namespace quorvex
