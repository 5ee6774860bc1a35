// resolutions_shared: the answers of the resolution shared across one request.
#pragma once

#include <memory>

namespace quorvex {

// While one is held on this thread, a sound's files found by resolve_selected_patch_files are kept
// by its set and its resolution's inputs, and another run in its scope (the checks before an
// export, then the export's own on its copy of the project) takes them from there. Held for one
// request only: the set files it read are not looked at again.
class ResolutionsShared {
public:
    ResolutionsShared();
    ~ResolutionsShared();
    ResolutionsShared(const ResolutionsShared&) = delete;
    ResolutionsShared& operator=(const ResolutionsShared&) = delete;
    // The sharing ends here; what it kept goes with the holder returned (freed where the caller
    // no longer waits for it).
    std::shared_ptr<const void> ended();
    struct Kept;

private:
    std::unique_ptr<Kept> kept_;
    Kept* outer_ = nullptr;
};

}  // namespace quorvex
