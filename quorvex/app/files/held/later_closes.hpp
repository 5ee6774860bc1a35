// later_closes: descriptors closed on a thread of the engine's own, so that freeing a removed
// file's blocks never holds up the work that removed it.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <vector>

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
// On a FUSE drive, the file `name` in the open folder `dir`, looked at as `looked`, held by a
// descriptor that opens nothing on the drive when it is a regular file of one name large enough
// for it to count, for close_later once its name is gone: the driver removes the file and frees its
// blocks at once, as with no descriptor, and the system frees the pages it keeps of it at that
// close instead of in the removal (some milliseconds for tens of megabytes). -1 otherwise.
UniqueFd hold_pages_of(int dir, const char* name, const struct stat& looked) noexcept;

// What close_later is handed on a thread while a Here of it stands waits in it until let_go hands
// it on to close_later's thread: files removed before flushes that must not wait for the disk to
// discard their blocks are freed after those flushes. What it holds is let go when it goes, at the
// latest.
class HeldCloses {
public:
    HeldCloses() = default;
    ~HeldCloses() { let_go(); }
    HeldCloses(const HeldCloses&) = delete;
    HeldCloses& operator=(const HeldCloses&) = delete;
    // Hands what it holds to close_later, and takes no more.
    void let_go() noexcept;

    // While it stands, close_later on this thread gives its descriptor to `held`.
    class Here {
    public:
        explicit Here(HeldCloses& held) noexcept;
        ~Here();
        Here(const Here&) = delete;
        Here& operator=(const Here&) = delete;

    private:
        HeldCloses* outer_;
    };

private:
    friend void close_later(UniqueFd fd) noexcept;
    // False when it holds no more (let go, or no room): the caller closes it as ever.
    bool take(UniqueFd& fd) noexcept;

    std::mutex guard_;
    std::vector<UniqueFd> fds_;
    bool let_go_ = false;
};

}  // namespace quorvex
