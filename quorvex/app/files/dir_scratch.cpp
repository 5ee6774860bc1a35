#include "files/dir_scratch.hpp"

#include <cerrno>

#include "files/dir_named.hpp"
#include "files/dir_sweep.hpp"
#include "utils/faults.hpp"
#include "utils/secure_random.hpp"

namespace quorvex {

ScratchFolder::ScratchFolder(const std::filesystem::path& parent, const std::string& prefix)
    : parent_(open_named_folder(parent)) {
    // A name taken meanwhile is drawn again: the folder is never one that stood there.
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix + "-" + random_uuid4_hex().substr(0, 12);
        try {
            folder_ = parent_.make_folder(name, 0700);
            name_ = std::move(name);
            return;
        } catch (const FileError& fault) {
            if (fault.error_number() != EEXIST || attempt >= 16) throw;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    // Emptied through the descriptor held since it was made; its name goes only while it still
    // names that folder, so a folder put at the name meanwhile is left as it is.
    if (folder_.valid()) (void)remove_held_folder(parent_, name_, folder_);
}

void write_made_file(const std::filesystem::path& path, ByteView data) {
    const std::filesystem::path file = std::filesystem::absolute(path);
    open_or_make_folder(file.parent_path()).write_atomic(file.filename(), data);
}

}  // namespace quorvex
