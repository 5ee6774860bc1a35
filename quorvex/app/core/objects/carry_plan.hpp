// carry_plan: what the set-object carrier and the Sampling Mode renumbering read of a build's
// merge plan.
//
// The merge plan says where each needed object of a donor set landed in the new set's base .PCG;
// its records (core/objects/merge_plan_records.hpp) are made by the planner, and its readers here
// need only the base path and the object allocations. Provenance and the bank ids of the base live
// with the renumbering (sampling_relocation). Nothing here writes a file.
#pragma once

#include <string_view>

#include "core/objects/merge_plan_records.hpp"

namespace quorvex {

struct PcgInventory;
struct PcgBankMap;

// The bank lookup of inventory_cache's find_bank, under the name the carrier knows it by.
const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label);

}  // namespace quorvex
