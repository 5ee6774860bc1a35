// carry_plan: what the set-object carrier and the Sampling Mode renumbering read of a build's
// merge plan.
//
// The merge plan says where each needed object of a donor set landed in the new set's base .PCG;
// its readers need only the base path and the object allocations, so these records hold only
// those. Provenance and the bank ids of the base live with the renumbering (sampling_relocation).
// Plain records; nothing here writes a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/json_text.hpp"

namespace quorvex {

struct PcgInventory;
struct PcgBankMap;

// One object of a donor set.
struct PcgObjectKey {
    std::string object_type;      // "Program", "Combination", ...
    std::string source_pcg_path;  // the donor .PCG
    std::string bank_label;       // the donor bank: its label, or its device bank id as digits
    std::int64_t slot_index = -1;
};

// Where one needed object landed in the base .PCG.
struct PcgObjectAllocation {
    PcgObjectKey source;
    std::string status;             // "transplanted", "duplicate_reused", "no_capacity", ...
    std::string target_bank_label;  // the base bank's label
    std::int64_t target_slot_index = -1;  // negative when the object did not land
};

// The part of a build's merge plan the carrier reads.
struct PcgMergePlan {
    std::string base_pcg_path;
    std::vector<PcgObjectAllocation> object_allocations;

    // From the plan's map form: "basePcgPath" and "objectAllocations", each allocation under its
    // field names ("source", "status", "target_bank_label", "target_slot_index"). Missing or null
    // members read as empty; a member of the wrong type is a ValueError naming it.
    static PcgMergePlan from_json(const Json& data);
};

// The bank of that kind whose label is the stripped text, or, for a label of digits only, whose
// device bank id is that number; null when none.
const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label);

}  // namespace quorvex
