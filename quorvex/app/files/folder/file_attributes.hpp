// file_attributes: operating-system metadata names, the wildcard names the engine looks for, and
// the listing of a held folder that leaves metadata out.
//
// Set folders come from USB sticks and from copies made on macOS and Windows, so they carry
// ".DS_Store", "._" companions, "__MACOSX" folders and the like. This module is the engine's one
// definition of such metadata; the listings never hand out a metadata entry, and every one lists
// a folder held open (a walk below one is HeldWalk's, in dir_set_reads). Nothing here writes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include "files/folder/dir.hpp"

namespace quorvex {

class Dir;

namespace fs = std::filesystem;

// The metadata names as written; tests compare them lower-cased.
extern const std::vector<std::string> OS_METADATA_NAMES;

// True when the name begins with "._" or is one of the metadata names in any case.
bool is_file_attributes_name(std::string_view name);
// True when any component of the path (its root aside) is a metadata name. Text only.
bool is_file_attributes(const fs::path& path);
// "*.KSF" -> "*.[kK][sS][fF]": letters outside bracket classes match either case.
std::string any_case(std::string_view pattern);
// Shell-style match of one whole name ("*", "?", "[a-z]", "[!x]"), case-sensitive.
bool fnmatch_case(std::string_view name, std::string_view pattern);

// The names in the held folder `folder` that match `pattern` in any case, in listing order,
// metadata left out. Each entry is judged as it stands itself, so a link there is never taken (nor
// followed); a folder that cannot be listed gives nothing.
std::vector<std::string> matching_names_in(const Dir& folder, std::string_view pattern);
std::vector<std::string> matching_names_in(int folder, std::string_view pattern);

// A folder the walk could not list, with the operating-system error.
struct WalkError {
    fs::path path;
    std::error_code code;
    std::string message() const;  // "[Errno 13] Permission denied: '/x'"; a mount or a link in words
};

// One folder of a walk (HeldWalk). A caller may remove names from `dirnames` before asking for
// the next folder, and the walk then keeps out of them.
struct WalkStep {
    std::string dirpath;
    std::vector<std::string> dirnames;
    std::vector<std::string> filenames;
};

struct WalkOptions {
    // Called once for each folder that cannot be listed; the walk goes on with the next folder.
    std::function<void(const WalkError&)> onerror;
};

}  // namespace quorvex
