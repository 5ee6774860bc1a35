// file_fault_words: how a fault's words name a file.
#pragma once

#include <filesystem>
#include <string>

namespace quorvex {

// How faults name a file: its last part in quotes, the whole path where it has none.
std::string quoted_file_name(const std::filesystem::path& path);

// The sentence for a file of a set refused because the way to it leaves the set's folder.
std::string outside_set_words(const std::filesystem::path& file);

}  // namespace quorvex
