// dir_chosen: a file a request names by its whole path, read through the folder that holds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

#include "utils/byte_view.hpp"
#include "utils/file_io.hpp"

namespace quorvex {

// The file `path` names (a project file, a list the user chose), read whole, at most `max_bytes`:
// the user's links on the way to it and at its own name are resolved first (they are the user's
// way there), the folder holding the file they lead to is opened from "/" with no link followed,
// and the file is opened beneath that descriptor without waiting on a pipe. A folder, a device, a
// pipe or an over-large file is the FileRefusal Dir::open_regular gives; faults name `path`. A path
// that leads nowhere, or only through a link the kernel makes (/proc/self/fd/...), is read as
// named (read_regular_file).
Bytes read_chosen_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The files one request names by their whole paths (the WAVs of a new multisample), each read as
// read_chosen_file reads it, each folder that holds one opened once for the request and held while
// this lives: a folder swapped for a link or another folder after it was opened lends none of its
// files. `place` is where the path led (the user's links resolved), for words.
class ChosenFiles {
public:
    struct File {
        Bytes bytes;
        std::filesystem::path place;
    };
    File read(const std::filesystem::path& path, std::uint64_t max_bytes);

private:
    std::map<std::filesystem::path, UniqueFd> folders_;  // by where they were found
};

}  // namespace quorvex
