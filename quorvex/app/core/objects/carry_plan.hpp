// carry_plan: what the set-object carrier reads of a build's merge plan and of the export's
// Sampling Mode renumbering.
//
// The merge plan says where each needed object of a donor set landed in the new set's base .PCG;
// the carrier reads only the base path and the object allocations, so these records hold only
// those. Provenance and the shipped numbers say which donor a placed Program came from and under
// which numbers the export ships that donor's own multisamples; the Wave Sequence step relocation
// reads them. Plain records; nothing here writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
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
    std::string name;             // the placement's name for it, may be empty
    std::string variant;          // digest of a keep-drums-in-place variant, "" for the object itself

    // Path, kind, bank label and three-digit slot joined by "|", then "|v:" and the variant.
    std::string object_id() const;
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
    std::vector<std::string> warnings;

    // From the plan's map form: "basePcgPath" and "objectAllocations", each allocation under its
    // field names ("source", "status", "target_bank_label", "target_slot_index"). Missing or null
    // members read as empty; a member of the wrong type is a ValueError naming it.
    static PcgMergePlan from_json(const Json& data);
};

// Where the export's Sampling Mode multisamples come from.
struct Provenance {
    // (device bank id, slot index) of a placed Program -> the donor ids it came from.
    std::map<std::pair<std::int64_t, std::int64_t>, std::set<std::string>> program_donors;
    // donor id -> the identifier (uuid text) of that donor's own user sample bank.
    std::map<std::string, std::string> donor_banks;
    // donor id -> (the donor's own multisample number -> the number the export ships it under).
    std::map<std::string, std::map<std::int64_t, std::int64_t>> number_map;
    // shipped number -> the donors whose sample file ships under it.
    std::map<std::int64_t, std::set<std::string>> file_donors;
};

using MultisampleField = std::array<std::uint8_t, 16>;

// "KORG", eight zeros, "MS", 0x00, 0x02: names a Sampling Mode multisample by its number alone.
inline constexpr MultisampleField LITERAL_FIELD{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0x00, 0x02};

// The two fields that name a donor's own user sample bank: the identifier's 16 bytes and the same
// with the last byte one higher (mod 256). ValueError when the text is not a uuid.
std::set<MultisampleField> own_bank_fields(std::string_view bank_id);

// The bank of that kind whose label is the stripped text, or, for a label of digits only, whose
// device bank id is that number; null when none.
const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label);

// Bank label -> device bank id (0 or more) of every bank of that kind in the plan's base .PCG;
// empty when the plan names no base or the base cannot be read.
std::map<std::string, std::int64_t> plan_target_device_ids(const PcgMergePlan& plan,
                                                           std::string_view object_type = "Program");

}  // namespace quorvex
