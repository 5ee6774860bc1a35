// package_sample_memory: the sample memory a package's samples take on the keyboard.
//
// The Set Lists page's memory bar, the checks' size budget and the export's result all tell this
// one figure, so that what the page shows before the export is what the export says after it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "models/project_schema.hpp"

namespace quorvex {

// A sample file of the package as its set's record keeps it: the set and the file's name below the
// set's folder, so that its size is looked at beneath the folder held for the set, never at a
// whole path composed of the folder's recorded place.
struct PackageSampleFile {
    std::string path;            // as the record keeps it: for words
    std::string set_id;          // the record id of the set it is a file of
    std::filesystem::path name;  // below that set's folder; `path` itself for a set with no folder
};

// The sample files the keyboard loads for the package, each once under its file key
// (resolved_key): those every placed sound needs and, when sounds are added to the user's own set,
// that set's own .KMP and .KSF files, which it loads with them.
std::map<std::string, PackageSampleFile> package_sample_files(const Project& project);

// The bytes of those files, each measured once by `size_of` (given the file and its key).
std::int64_t package_sample_memory(
    const Project& project, const std::function<std::int64_t(const PackageSampleFile& file, const std::string& key)>& size_of);

}  // namespace quorvex
