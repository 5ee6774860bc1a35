// engine_tables: the check of the engine's shipped data files.
//
// The engine ships fixed data files in a folder `data` (beside the program in a release build,
// app/core/data in a source tree). MANIFEST pins each of them by size and SHA-256; data_file()
// hands out a file's path only after it passed that check (a passing file is remembered by its
// path, size and modification time, so a repeat costs one stat), and health() sums the state up
// for the start-up log and engine.info. The check never repairs anything: a missing or damaged
// file is an EngineTablesError asking the user to reinstall.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

namespace fs = std::filesystem;

QUORVEX_FAULT(EngineTablesError, ValueError)

inline constexpr const char* DATA_DIR_NAME = "data";
inline constexpr const char* REINSTALL = "Please reinstall Plexa Studio.";

// One pinned data file: its name below the data folder ("/" between levels), size and digest.
struct PinnedFile {
    std::string name;
    std::uintmax_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
};

using Manifest = std::vector<PinnedFile>;

// The files this build ships, in the order they are checked (see engine_tables_manifest.cpp).
const Manifest& MANIFEST();

// True in the packaged release program.
bool is_frozen();
// The shipped-data folder, worked out on every call.
fs::path data_root();
// The path of a pinned file; KeyError "not a shipped data file: <name>" for any other name.
fs::path data_path(std::string_view name);
// The path once the file passed the size and digest check; EngineTablesError otherwise.
fs::path data_file(std::string_view name);
// The file is there with its pinned size (no digest).
bool available(std::string_view name);
// Problem lines for a folder laid out like the data folder; empty when every pinned file is right.
std::vector<std::string> verify_tree(const fs::path& root);
// {"ok", "frozen", "root", "files", "missing", "damaged"} and, with deep, "msMapEntries".
Json health(bool deep = false);

EngineTablesError missing_error(std::string_view name);
EngineTablesError damaged_error(std::string_view name);

// The number of entries of the DUDERU-to-NAUTILUS multisample map that a deep check reports
// (loaded on first use).
std::size_t multisample_map_entries();

// The same checks over any manifest and folder (the module functions use MANIFEST and
// data_root()). Tests and tools use it directly.
class DataCheck {
public:
    DataCheck(const Manifest& manifest, fs::path root, bool frozen,
              std::function<std::size_t()> ms_map_entries = multisample_map_entries);

    fs::path data_path(std::string_view name) const;
    fs::path data_file(std::string_view name) const;
    bool available(std::string_view name) const;
    std::vector<std::string> verify_tree(const fs::path& root) const;
    Json health(bool deep) const;

private:
    const PinnedFile& pin(std::string_view name) const;

    const Manifest* manifest_;
    fs::path root_;
    bool frozen_;
    std::function<std::size_t()> ms_map_entries_;
};

// How many digests data_file has computed in this process (a test hook for the cache).
std::size_t digest_computations();

}  // namespace quorvex
