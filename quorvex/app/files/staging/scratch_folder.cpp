#include "files/staging/scratch_folder.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include "utils/faults.hpp"
#include "utils/secure_random.hpp"

namespace quorvex {

ScratchFolder::ScratchFolder(Dir parent, const std::string& prefix) : parent_(std::move(parent)) {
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
    if (folder_.valid()) (void)parent_.remove_tree(name_, folder_);
}

}  // namespace quorvex
