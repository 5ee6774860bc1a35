// dir_scratch: what the app's tools make for themselves (its picture pages, its icons): a folder
// made afresh for scratch work, held while it is used and removed whole through its own
// descriptor when it goes; and a whole file written where a path names it.
#pragma once

#include <filesystem>
#include <string>

#include "utils/byte_view.hpp"

#include "files/dir.hpp"

namespace quorvex {

class ScratchFolder {
public:
    // Makes "<prefix>-<random>" (mode 0700, a name no other stands at) in the folder `parent` names,
    // held as open_named_folder holds it. A FileError naming the folder when it cannot be made.
    ScratchFolder(const std::filesystem::path& parent, const std::string& prefix);
    // Removes the folder and everything in it through the folder held (remove_held_folder): a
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

// Replaces the file `path` names with `data` (Dir::write_atomic), its folder held as
// open_or_make_folder holds it, the folders missing on the way made. File faults name the path.
void write_made_file(const std::filesystem::path& path, ByteView data);

}  // namespace quorvex
