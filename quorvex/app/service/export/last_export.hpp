// last_export: the data folder's record of the last package the export wrote.
//
// The export records the package's folder, its id and the digest of its manifest; the support
// bundle packs a package's files only when this record vouches for it, never what a project names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "utils/json_text.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The data folder's record of the last package the export wrote.
inline constexpr const char* LAST_EXPORT_RECORD_FILE = "last-export.json";
// The largest manifest read back.
inline constexpr std::uint64_t MANIFEST_MAX_BYTES = 16u << 20;

// Records `package_folder` (just written by the export) as the last export: its path, its
// manifest's packageBankId and the manifest's SHA-256. File faults and a missing or foreign
// manifest pass to the caller; the earlier record then stays.
void record_last_export(const fs::path& data_dir, const fs::path& package_folder);

// The manifest of the package at `export_path` when the data folder's record vouches for it;
// null otherwise.
Json last_export_manifest(const fs::path& data_dir, const std::string& export_path);

}  // namespace quorvex
