// package_sample_memory: the sample memory a package's samples take on the keyboard.
//
// The Set Lists page's memory bar, the checks' size budget and the export's result all tell this
// one figure, so that what the page shows before the export is what the export says after it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "models/project_schema.hpp"

namespace quorvex {

// The sample files the keyboard loads for the package, each once under its file key
// (resolved_key), mapped to its path: those every placed sound needs and, when sounds are added
// to the user's own set, that set's own .KMP and .KSF files, which it loads with them.
std::map<std::string, std::string> package_sample_files(const Project& project);

// The bytes of those files, each measured once by `size_of` (given its path and its key).
std::int64_t package_sample_memory(const Project& project,
                                   const std::function<std::int64_t(const std::string& path, const std::string& key)>& size_of);

}  // namespace quorvex
