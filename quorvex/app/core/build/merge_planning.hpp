// merge_planning: planning where chosen sounds land in the new set.
//
// For now this holds the process-wide inventory cache that the merge planning and the lookups of
// chosen sounds' source objects share (a .PCG file is inventoried once per resolved path, size and
// modification time, and every caller gets the same inventory object), and the table of the new
// set's bank names read from the target-bank description.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/objects/carry_plan.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex {

// The file's inventory, kept for the life of the process under its resolved, lower-cased path,
// size and modification time; a changed file is read again and its older entries are dropped.
// A file whose status cannot be read is read without the cache (a missing file gives the reader's
// empty inventory with its warning). Never throws a file error.
std::shared_ptr<const PcgInventory> cached_pcg_inventory(const std::filesystem::path& path);

// Entries held by the cache (for tests).
std::size_t inventory_cache_size();

// The description of the new set's banks of one kind ("Program" or "Combination") for the
// destination picker: {"banks": [{"label", "bankName", ...}], "unreachableBanks": [...], ...}.
using TargetBankDescriber = std::function<Json(const Project& project, std::string_view kind)>;
// The describer the engine uses; empty until the slot allocation installs its own.
TargetBankDescriber& target_bank_describer();

// Bank label -> the keyboard's bank name over the "banks" and then "unreachableBanks" rows of the
// Program and then the Combination description; rows with an empty label or name are skipped, a
// later row wins. A kind whose description fails (or is not available) is skipped.
std::map<std::string, std::string> korg_bank_names(const Project& project);

// The Program or Combination a placed sound plays: its own type, bank and slot; else the type of
// the donor Set List slot it was taken from; else the bank and slot of that slot; else the one
// object of its .PCG bearing its name. None, with a warning appended to the plan, when it cannot
// be pinned down. Files are read only through the inventory cache, and only when the placement's
// own reference is incomplete; their faults pass to the caller.
std::optional<PcgObjectKey> object_key_from_patch(const PatchSelection& patch, PcgMergePlan& plan);

}  // namespace quorvex
