// donor_objects: the donor Program or Combination behind a chosen sound.
//
// source_object_for_patch finds, from the chosen sound's own path, kind, bank and slot fields,
// the .PCG file, its inventory (from the process-wide cache, shared and never changed), the bank
// map that holds the record and the slot in it. It reads nothing but the inventory and writes
// nothing; callers read the record's bytes through the bank map's slot. Unusable fields and files
// that cannot be read give no result, never a fault. Used by the silent-timbre and silent-layer
// checks, the DUDERU user-sample and EXi checks and the export refusal checks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// A located source object.
struct SourceObject {
    std::string pcg_path;                             // the chosen path text, blanks around it removed
    std::shared_ptr<const PcgInventory> inventory;    // the cache's own object
    const PcgBankMap* bank_map = nullptr;             // an element of inventory->bank_maps
    std::int64_t slot = 0;                            // index into bank_map->slots, within range
    SetRef set;                                       // the set the file is read from (none: by its path)
};

// The fields a lookup reads; a record that lacks one gives the empty text.
struct SourceObjectFields {
    std::string source_pcg_path;
    std::string pcg_file;
    std::string source_reference_type;
    std::string type;
    std::string source_reference_slot;
    std::string slot;
    std::string inferred_slot;
    std::string source_reference_bank;
    std::string bank;
    std::string inferred_bank;
    SetRef set;  // the set the record names, by its id (none: its files are read by their paths)
    // The two paths' names below that set's folder, as the record composed them: its readers read
    // them so (empty: read by the paths themselves).
    std::string source_pcg_name;
    std::string pcg_file_name;

    static SourceObjectFields of(const PatchSelection& patch);
    // From any record given as JSON: missing, null or non-text members count as empty text
    // (numbers as their decimal text).
    static SourceObjectFields of(const Json& record);
};

std::optional<SourceObject> source_object_for_patch(const SourceObjectFields& fields);
std::optional<SourceObject> source_object_for_patch(const PatchSelection& patch);
std::optional<SourceObject> source_object_for_patch(const Json& record);

// The same lookup taking each .PCG's inventory from `inventory_of` (never null) instead of the
// process-wide cache: for a reader that keeps lighter inventories of its own.
using InventorySource = std::function<std::shared_ptr<const PcgInventory>(const std::string& pcg_path)>;
std::optional<SourceObject> source_object_for_patch(const PatchSelection& patch, const InventorySource& inventory_of);

// The same lookup as an object that can be handed to operations taking a locator.
class SourceObjectLocator {
public:
    static std::optional<SourceObject> locate(const PatchSelection& patch) {
        return source_object_for_patch(patch);
    }
    static std::optional<SourceObject> locate(const Json& record) {
        return source_object_for_patch(record);
    }
};

}  // namespace quorvex
