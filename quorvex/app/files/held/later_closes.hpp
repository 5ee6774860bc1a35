// later_closes: descriptors closed on a thread of the engine's own, so that freeing a removed
// file's blocks never holds up the work that removed it.
#pragma once

#include "utils/byte_view.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// Closes `fd` on a thread of the engine's own. For the last descriptor of a file whose name is
// gone: closing it frees the file's blocks, which on a file system mounted with discard waits for
// the disk, beside another program's writes for as long as they take.
void close_later(UniqueFd fd) noexcept;
// The file `name` in the open folder `dir` held open when it is a regular file of one name with
// blocks on the disk, for close_later once its name is gone; -1 otherwise.
UniqueFd hold_blocks_of(int dir, const char* name) noexcept;

}  // namespace quorvex
