// carry_plan: what the set-object carrier and the Sampling Mode renumbering read of a build's
// merge plan.
//
// The merge plan says where each needed object of a donor set landed in the new set's base .PCG;
// its records (core/objects/merge_plan_records.hpp) are made by the planner, and its readers here
// need only the base path and the object allocations. The Provenance of carried Programs and shipped
// multisamples, which the renumbering (sampling_relocation) works out, is read by both. Nothing here
// writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/objects/merge_plan_records.hpp"

namespace quorvex {

struct PcgInventory;
struct PcgBankMap;

// The bank lookup of inventory_cache's find_bank, under the name the carrier knows it by.
const PcgBankMap* find_bank_by_label(const PcgInventory& inventory, std::string_view object_type,
                                     std::string_view label);

using MultisampleField = std::array<std::uint8_t, 16>;

// "KORG", eight zeros, "MS", 0x00, 0x02: names a Sampling Mode multisample by its number alone.
// A fixed-bank field itself, so a reference that holds it is never relocated twice.
inline constexpr MultisampleField LITERAL_FIELD{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0x00, 0x02};

// The two fields that name a user sample bank: the identifier's 16 bytes and the same with the
// last byte one higher (mod 256). ValueError when the text is not a uuid.
std::set<MultisampleField> own_bank_fields(std::string_view bank_id);

// Bank label -> device bank id (0 or more) of every bank of that kind in the plan's base .PCG,
// the later of two equal labels winning; empty when the plan names no base or the base cannot
// be read.
std::map<std::string, std::int64_t> plan_target_device_ids(const PcgMergePlan& plan,
                                                           std::string_view object_type = "Program");
std::map<std::string, std::int64_t> plan_target_device_ids(const PcgMergePlan* plan,
                                                           std::string_view object_type = "Program");

// Where the plan puts a placed sound, as the keyboard names it ("INT-A 124"), as the export lists
// it; "" when the sound has no slot of its own in a bank of the new set.
std::string planned_place(const PcgMergePlan& plan, const PatchTargetReference& reference);
// The bank of a place planned_place gives ("INT-A" of "INT-A 124"); "" for no place.
std::string bank_of_place(std::string_view place);

// (device bank id, slot index) of a Program in a .PCG.
using ProgramSlotPair = std::pair<std::int64_t, std::int64_t>;

// Where an exported set's carried Programs and shipped multisamples come from.
struct Provenance {
    // Target slot of a carried Program -> the donor set ids it came from.
    std::map<ProgramSlotPair, std::set<std::string>> program_donors;
    // Shipped multisample number -> the donors whose copied .KMP ships under it.
    std::map<std::int64_t, std::set<std::string>> file_donors;
    // Donor id -> that donor's own user-bank id (uuid text).
    std::map<std::string, std::string> donor_banks;
    // Donor id -> non-zero numbers of its empty placeholder .KMP files.
    std::map<std::string, std::set<std::int64_t>> placeholders;
    // Donor id -> numbers of its other .KMP files.
    std::map<std::string, std::set<std::int64_t>> donor_numbers;
    // Donor id -> (the donor's multisample number -> the one number the export ships it under).
    std::map<std::string, std::map<std::int64_t, std::int64_t>> number_map;
};

}  // namespace quorvex
