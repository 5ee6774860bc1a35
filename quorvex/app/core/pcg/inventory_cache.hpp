// inventory_cache: the process-wide cache of .PCG inventories and the bank lookup by bank text.
//
// A .PCG file is inventoried once per file identity, and every caller
// gets the same inventory object: the planner, the lookups of chosen sounds' source objects, the
// scanner and the Set List writer all read sets through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "files/identity/hashing.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {

// The file's inventory, kept for the life of the process under its whole identity (device, inode,
// size, modification and status-change times) as the descriptor its bytes were read from gives it,
// and found again by the identity a look beneath its set's held folder gives: a folder put at a set
// folder's name since is refused, not answered from here. A changed file is read again and its
// older entries are dropped. Until the file has settled (file_has_settled) its identity may
// survive a rewrite of the same size within the file times' granule, so each ask reads it again
// and the kept inventory is handed out only while the bytes are the same; within one export (one
// outermost PcgInventoryScope) it is read once, and asked again under the same identity it is the
// file read then, as a run sees each file as it was when it read it.
// A file whose status cannot be read is read without the cache (a missing file gives the reader's
// empty inventory with its warning). Never throws a file error. Of the name candidates it holds
// only the first (CACHED_NAME_CANDIDATES), which is enough to tell whether the file holds names;
// every user of the cache reads the banks and Set Lists, and the inventory report parses its own.
// The file is looked at and read as a file of `set` (none: by its path).
inline constexpr int CACHED_NAME_CANDIDATES = 1;
std::shared_ptr<const PcgInventory> cached_pcg_inventory(const std::filesystem::path& path, const SetRef& set = {});

// The inventory with the identity of the bytes it was parsed from, as the descriptor they were
// read from gave it: none when nothing was read whole and unchanged (a missing file, one refused
// or unreadable, one that changed while it was read), so a holder keys what it keeps by that.
struct PcgInventoryRead {
    std::shared_ptr<const PcgInventory> inventory;
    std::optional<FileIdentity> identity;
};
PcgInventoryRead cached_pcg_inventory_read(const std::filesystem::path& path, const SetRef& set = {});

// While one is alive on a thread, cached_pcg_inventory hands out a set asked for again by the
// same path as a file of the same set as it did the first time in the scope, without stamping the
// file again: one planning run asks for its few sets once per object. The outermost scope counts.
// A file asked for by its path alone that `sets` names (set_ref_in) is read as a file of that set,
// beneath the folder held for it: a plan's keys name a set's .PCG by that text only.
class InventoryRunScope {
public:
    InventoryRunScope();
    explicit InventoryRunScope(const SetsByFile& sets);
    ~InventoryRunScope();
    InventoryRunScope(const InventoryRunScope&) = delete;
    InventoryRunScope& operator=(const InventoryRunScope&) = delete;

private:
    bool installed_ = false;
};

// The set `path` is a file of as the InventoryRunScope in force on this thread names it
// (set_ref_in); none outside one, or for a file it names not (read then as a file of no set is:
// beneath the engine's own folder it lies in, else where the user named it), never a held set
// folder matched by how the path is spelt.
// For a run's readers of records that know a .PCG only by the path a plan's key keeps.
SetRef run_set_of(const std::filesystem::path& path);
// The same set with the name below its folder its readers take the file by (set_file_in).
SetFileIn run_set_file_of(const std::filesystem::path& path);
// Another number once this thread's run may name its files by other sets (a run begun, ended, or
// given sets it did not know): a path's set found under one number stands while it holds.
std::uint64_t run_sets_version() noexcept;

// Entries held by the cache (for tests).
std::size_t inventory_cache_size();
// Drops all but the `kept` inventories handed out last, those in `held` counted as handed out
// now: a parsed set holds megabytes, and a set not in use costs only its next read to parse again.
// Those handed out after the mark `used_since` (inventory_use_mark) stay too: what the request
// just ended used, its base and sources, is what the next one uses again.
void keep_recent_inventories(std::size_t kept, const std::vector<std::shared_ptr<const PcgInventory>>& held = {},
                             std::uint64_t used_since = UINT64_MAX) noexcept;
// The count of inventories handed out so far.
std::uint64_t inventory_use_mark() noexcept;
// Forgets every parsed set, as a fresh engine starts (for tests and benchmarks).
void clear_inventory_cache();

// The bank map that bank text names: trimmed text of digits only is a device bank id, any other
// text a bank label compared exactly, within banks of `object_type` ("Program", "Combination").
// Null when none matches (an empty text looks for an empty label and normally finds none).
const PcgBankMap* find_bank(const PcgInventory& inventory, std::string_view object_type, std::string_view bank_text);

}  // namespace quorvex
