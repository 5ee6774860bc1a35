// zip_archive: reads a ZIP archive back for checks on what the engine wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::testkit {

struct ZipEntry {
    std::string name;
    std::string content;
    bool deflated = false;  // stored with the deflate method
};

// Every entry in archive order; throws std::runtime_error when the file is not a readable ZIP.
std::vector<ZipEntry> read_zip(const std::filesystem::path& path);

// The entry names only.
std::vector<std::string> zip_names(const std::filesystem::path& path);

}  // namespace quorvex::testkit
