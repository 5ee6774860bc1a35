// folder_listings: the listings of a held folder (a package) and of the folders below it that its
// checks ask for, each folder listed once and that look kept for every check after.
#pragma once

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace quorvex
