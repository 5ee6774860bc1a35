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
    std::string name;             // the object's name; no part of its identity
    std::string variant;          // digest of the changed copy a placement asks for; "" for none

    // Path, kind, bank and the slot in at least three digits joined by "|", then "|v:" and the
    // variant when there is one: keys of one object compare equal through this text alone.
    std::string object_id() const;
};

// Where one needed object landed in the base .PCG.
struct PcgObjectAllocation {
    PcgObjectKey source;
    std::string status;             // "transplanted", "duplicate_reused", "no_capacity", ...
    std::string target_bank_label;  // the base bank's label
    std::int64_t target_slot_index = -1;  // negative when the object did not land
};

// Where the planner put one placed sound: the object it allocated and the Set List reference
// that reaches it. Allocation statuses beginning "blocked" mark placements it refused;
// "rom_reference" a sound of a GM or ROM bank, whose slot bytes come from the donor Set List.
struct PatchTargetReference {
    std::string patch_id;                   // the placement's id
    std::int64_t target_set_list_index = 0;
    std::int64_t target_slot_index = 0;
    std::string display_name;
    std::string object_type;                // "Program" or "Combination"
    std::string target_bank_label;
    std::int64_t target_bank_index = -1;    // the bank's ordinal among the base's banks of its kind
    std::int64_t target_object_slot_index = -1;
    std::string reference_hex;              // the allocated SDB1 reference: "0A 01 00 7F"
    std::string status;
    std::string detail;
    std::string sbk1_reference_hex;
    std::string allocation_status;
};

// The part of a build's merge plan the carrier and the Set List writer read.
struct PcgMergePlan {
    std::string base_pcg_path;
    std::vector<PcgObjectAllocation> object_allocations;
    std::string base_pcg_reason;
    std::int64_t source_pcg_count = 0;
    std::vector<std::string> warnings;  // for the user; any step may add one
    std::vector<std::string> errors;    // any entry keeps the plan from being built
    std::vector<PatchTargetReference> patch_references;  // one per placement the planner handled

    // From the plan's map form: "basePcgPath" and "objectAllocations", each allocation under its
    // field names ("source", "status", "target_bank_label", "target_slot_index"). Missing or null
    // members read as empty; a member of the wrong type is a ValueError naming it.
    static PcgMergePlan from_json(const Json& data);
};

// The bank lookup of merge_planning's find_bank, under the name the carrier knows it by.
const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label);

}  // namespace quorvex
