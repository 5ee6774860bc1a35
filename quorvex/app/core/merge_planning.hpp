// merge_planning: planning where chosen sounds land in the new set.
//
// For now this holds only the process-wide inventory cache that the merge planning and the
// lookups of chosen sounds' source objects share: a .PCG file is inventoried once per (resolved
// path, size, modification time), and every caller gets the same inventory object.
#pragma once

#include <filesystem>
#include <memory>

#include "parsers/chunk_reader.hpp"

namespace quorvex {

// The file's inventory, kept for the life of the process under its resolved, lower-cased path,
// size and modification time; a changed file is read again and its older entries are dropped.
// A file whose status cannot be read is read without the cache (a missing file gives the reader's
// empty inventory with its warning). Never throws a file error.
std::shared_ptr<const PcgInventory> _cached_pcg_inventory(const std::filesystem::path& path);

// Entries held by the cache (for tests).
std::size_t _inventory_cache_size();

}  // namespace quorvex
