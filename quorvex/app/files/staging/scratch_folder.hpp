// scratch_folder: what the app's tools make for themselves (its picture pages): a scratch folder
// made afresh, held while it is used and removed whole through its own descriptor when it goes.
#pragma once

#include <filesystem>
#include <string>

#include "files/folder/dir.hpp"

namespace quorvex {

// A folder made afresh for a tool's scratch work, removed whole with its holder.
class ScratchFolder {
public:
    // Makes "<prefix>-<random>" (mode 0700, a name no other stands at) in the held folder `parent`
    // (a folder the tool named, open_named_folder's), kept held while this lives. A FileError
    // naming the folder when it cannot be made.
    ScratchFolder(Dir parent, const std::string& prefix);
    // Removes the folder and everything in it through the folder held (Dir::remove_tree): a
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

}  // namespace quorvex
