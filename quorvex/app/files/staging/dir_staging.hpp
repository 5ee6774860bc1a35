// dir_staging: a working folder the engine made (a package's staging folder), held as a `Dir`:
// its owner throws it away whole after any fault and flushes it whole (Dir::flush_all) before
// anyone relies on it, so no write below it flushes on its own (Dir::write_whole with
// WholeFile::over_own_pages and no flush). Beside it, what the app's tools make for themselves (its
// picture pages): a scratch folder made afresh, held while it is used and removed whole through
// its own descriptor when it goes.
//
// And the reads of a check over files below a held folder (an export's staging
// folder, a package, a set's sample folder) that says nothing of a file it cannot read, and the
// reads of large files there into a buffer that is used again.
//
// A file missing, not a regular file, a link, over its cap, refused or not this user's to read is
// no verdict of such a check; the computer's own faults are: running out of open files or memory,
// or a disk that fails to read, are never taken for a file that is not there.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

// The listings of a held folder (a package) and of the folders below it that its checks ask for:
// each folder listed once, beneath the folder held, at its first asking, and that look at the
// drive (or the fault it met) kept for every check after. Whoever writes into the tree once a
// folder of it is listed says so (`written`), or the listing no longer tells what is there. The
// held folder must outlive this.
class FolderListings {
public:
    explicit FolderListings(const Dir& root) noexcept : root_(root) {}
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    const Dir& root() const noexcept { return root_; }
    // The entries of the folder `relative` below the held one (empty: the held folder itself), as
    // Dir::list gives them for it opened beneath the held folder (Dir::folder); the fault of the
    // first asking thrown again at every asking.
    const std::vector<HeldEntry>& list(const std::filesystem::path& relative = {});
    // What stands at `relative` itself (a link as a link): as the listing of its folder found the
    // name, when it found it; else as Dir::entry finds it now (a drive that ignores case may answer
    // for another spelling).
    std::optional<struct stat> entry(const std::filesystem::path& relative);
    // After `relative` was written or made through the held folder: what stands at it and at each
    // folder on the way is looked at afresh, beneath the held folder, and takes its place in the
    // listing of its folder (a name where nothing stands now leaves it). A folder not listed yet is
    // listed when it is asked for.
    void written(const std::filesystem::path& relative);

private:
    struct Listed {
        std::vector<HeldEntry> entries;
        std::exception_ptr fault;
    };
    const Dir& root_;
    std::map<std::string, Listed> listed_;  // by the folder's relative path, generic form
};

// Hands the file `relative` below `folder` to the disk now, without waiting: only a head start for
// the flush that decides later. Nothing when it cannot be opened.
void start_write_back_in(const Dir& folder, const std::filesystem::path& relative) noexcept;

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

// What `fn` gives, none when the file it reads cannot be read; the computer's faults pass on.
template <typename Fn>
auto unless_unreadable(Fn&& fn) -> std::optional<decltype(fn())> {
    try {
        return fn();
    } catch (const FileError& fault) {
        if (is_computer_fault(fault.error_number())) throw;
    } catch (const FilePermissionError&) {
    } catch (const FileRefusal&) {
    }
    return std::nullopt;
}

// The entry of the held `folder` that `name` finds on the keyboard's case-blind media: `name`
// itself when an entry stands there (looked at beneath the folder, a link as a link), else the one
// entry whose name equals it ignoring case (casefold), listed from the folder's descriptor. None
// when there is no such entry or several, or the folder cannot be listed; the computer's faults
// pass on.
std::optional<std::string> name_ignoring_case_in(const Dir& folder, std::string_view name);

// The regular file `relative` below `folder` (opened as Dir::open_regular opens it, at most
// `max_bytes`) read whole into `into`, whose room is reused when it is large enough: a file of
// tens of megabytes read again costs no fresh pages. Its status as it was read: a file that
// changed while it was read has another. Faults name the file as Dir::shown_for words it.
struct stat read_into(const Dir& folder, const std::filesystem::path& relative, std::uint64_t max_bytes, Bytes& into);

// Whether the regular file `relative` below `folder` (opened as Dir::open_regular opens it, at most
// `max_bytes`) holds exactly `expected`, every byte read from it and compared a piece at a time:
// the read-back of a file just written, without a second copy of it in memory. The file's status
// as it was read, when it held them. Faults as read_into.
std::optional<struct stat> holds_exactly(const Dir& folder, const std::filesystem::path& relative, ByteView expected,
                                         std::uint64_t max_bytes);

}  // namespace quorvex
