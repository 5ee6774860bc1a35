// user_named_files: the files and folders the user named by their whole paths at this request,
// which a read of a file of no set may reach by its path on purpose.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace quorvex {

// The files and folders the user names directly by their whole paths at this request (a .PCG or a
// folder being imported, a sound's .PCG that lies outside every imported set's folder): while one
// lives, a read of no set's file at or below one of them is opened as every named place is, on
// purpose. A file of no set that none of these names is read so too, and the engine's log says
// so once for the path ("set_file_read_by_path"): a reader that should have been given its set
// shows there. It holds for every thread of the process, as SetFolderScope does; they nest.
class UserNamedFiles {
public:
    explicit UserNamedFiles(std::vector<std::filesystem::path> paths);
    ~UserNamedFiles();
    UserNamedFiles(const UserNamedFiles&) = delete;
    UserNamedFiles& operator=(const UserNamedFiles&) = delete;
    // Whether a UserNamedFiles in force names `path` or a folder it lies in.
    static bool names(const std::filesystem::path& path);

private:
    std::shared_ptr<const std::vector<std::filesystem::path>> outer_;
};

}  // namespace quorvex
