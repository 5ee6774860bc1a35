// dir_chosen: a file a request names by its whole path, read through the folder that holds it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "utils/byte_view.hpp"

namespace quorvex {

// The file `path` names (a project file, a list the user chose), read whole, at most `max_bytes`:
// the user's links on the way to it and at its own name are resolved first (they are the user's
// way there), the folder holding the file they lead to is opened from "/" with no link followed,
// and the file is opened beneath that descriptor without waiting on a pipe. A folder, a device, a
// pipe or an over-large file is the FileRefusal Dir::open_regular gives; faults name `path`. A path
// that leads nowhere, or only through a link the kernel makes (/proc/self/fd/...), is read as
// named (read_regular_file).
Bytes read_chosen_file(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace quorvex
