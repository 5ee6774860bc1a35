// merge_plan_records: the records of a merge plan.
//
// A merge plan says how the new set is made before anything is written: the base .PCG it is built
// on, where every needed donor object lands in it, which whole donor banks travel into free base
// banks, and the Set List reference of every placed slot. The planner fills these records; the Set
// List writer, the bank surgery, the set-object carrier and the export checks read them, in memory
// or from their map form. Plain records; nothing here reads or writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/objects/planned_copy.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/objects/timbre_repoints.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

// Allocation statuses under which an object counts as brought into the new set (with a slot).
inline constexpr std::array<std::string_view, 4> REPOINT_CARRIED{"transplanted", "duplicate_reused",
                                                                 "bank_transplanted", "in_place"};
bool is_repoint_carried(std::string_view status);
// Whether an allocation status belongs to the "blocked..." family.
bool is_blocked_status(std::string_view status);

// One donor object a placed sound needs: the object placed in a slot, or a Program that a placed
// Combination timbre or Drum Track plays.
struct PcgObjectKey {
    std::string source_pcg_path;  // the donor .PCG
    std::string object_type;      // "Program" or "Combination"
    std::string bank_label;       // the donor bank: its label, or its device bank id as digits
    std::int64_t slot_index = -1;
    std::string name;             // the object's name; no part of its identity
    std::string variant;          // digest of the changed copy a placement asks for; "" for none

    // Path, kind, bank and the slot in at least three digits joined by "|", then "|v:" and the
    // variant when there is one: keys of one object compare equal through this text alone.
    std::string object_id() const;
    // Fields in order under their own names; "variant" only when there is one.
    Json to_json() const;
    // Missing or null members read as empty (slot -1); a member of the wrong type is a ValueError.
    static PcgObjectKey from_json(const Json& data);
    bool operator==(const PcgObjectKey&) const = default;
};

// The place one needed object gets in the base .PCG, and how it gets there.
struct PcgObjectAllocation {
    PcgObjectKey source;
    std::string target_bank_label;        // the base bank that receives or holds the object
    std::int64_t target_bank_index = -1;  // its ordinal in the base; -1 when the object has no base bank
    std::int64_t target_slot_index = -1;  // negative when the object did not land
    std::string status;                   // "transplanted", "duplicate_reused", "no_capacity", ...
    std::string detail;                   // for the user

    // "source", "target_bank_label", "target_bank_index", "target_slot_index", "status", "detail".
    Json to_json() const;
    static PcgObjectAllocation from_json(const Json& data);
    bool operator==(const PcgObjectAllocation&) const = default;
};

// The reference one placed target Set List slot will hold.
struct PatchTargetReference {
    std::string patch_id;  // the placement's id
    std::int64_t target_set_list_index = 0;
    std::int64_t target_slot_index = 0;
    std::string display_name;
    std::string object_type;                      // the allocated object's kind, else the placement's
    std::string target_bank_label;
    std::int64_t target_bank_index = -1;          // -1 without an allocation
    std::int64_t target_object_slot_index = -1;   // -1 without an allocation
    std::string reference_hex;                    // upper-case byte pairs: "0A 01 00 7F"
    std::string status;                           // "encoded_reference", "blank_reference", ...
    std::string detail;
    std::string sbk1_reference_hex;               // the SBK1 form; the same text when none was made
    std::string allocation_status;                // "" without an allocation

    // All thirteen fields under their own names, in order.
    Json to_json() const;
    static PatchTargetReference from_json(const Json& data);
    bool operator==(const PatchTargetReference&) const = default;
};

// Donor Program device bank id -> the device bank id it receives in the base.
using DevidMap = std::map<std::int64_t, std::int64_t>;

// One whole donor bank that travels unchanged, at its own object size, into a free base bank.
struct PlannedBankTransplant {
    std::string source_pcg_path;
    std::string object_type;
    std::int64_t source_device_bank_id = 0;
    std::string source_bank_label;
    std::int64_t target_device_bank_id = 0;
    std::int64_t target_bank_index = 0;  // ordinal of the receiving bank in the base
    std::string target_bank_label;
    std::int64_t object_size = 0;
    DevidMap program_devid_map;          // keys are decimal texts in JSON
    std::string detail;

    // All ten fields under their own names, in order.
    Json to_json() const;
    // The bank surgery cannot act without the kind, the file and the three bank numbers: those
    // are required; a missing or mistyped one is a ValueError naming it.
    static PlannedBankTransplant from_json(const Json& data);
    bool operator==(const PlannedBankTransplant&) const = default;
};

// (bank label, slot index) of a base slot.
using TargetSlot = std::pair<std::string, std::int64_t>;
// (kind, device bank id, slot index) of a base slot.
using SlotTriple = std::tuple<std::string, std::int64_t, std::int64_t>;

// What the Combination timbre expansion records for a repointed timbre, for the fall-back that
// gives the timbre its own Program back when the chosen one finds no place.
struct RepointFallback {
    CombinationPlace repoint_key;
    std::int64_t timbre_index = 0;
    std::optional<PcgObjectKey> replacement;  // none for a General MIDI choice
    std::optional<PcgObjectKey> own_program;  // none on a General MIDI bank or missing from its set

    bool operator==(const RepointFallback&) const = default;
};

// The plan of one build.
struct PcgMergePlan {
    std::string base_pcg_path;    // "" when no base could be chosen
    std::string base_pcg_reason;  // which base was used and why
    std::int64_t source_pcg_count = 0;
    std::vector<PcgObjectAllocation> object_allocations;  // one per needed object
    std::vector<PatchTargetReference> patch_references;  // one per handled placed slot
    std::vector<PlannedBankTransplant> bank_transplants;
    std::vector<std::string> warnings;  // never block
    std::vector<std::string> errors;    // any entry keeps the plan from being built
    std::set<TargetSlot> claimed_targets;
    std::map<std::string, Json> object_variants;  // identity text -> the placement's variant map
    std::map<std::string, transpose_hazard::PlannedCopy> object_copies;  // identity text -> the copy
    std::vector<std::string> pins_moved;
    // The names among pins_moved whose move a warning above already tells (why the chosen slot
    // could not be kept): the export adds no sentence of its own for them.
    std::set<std::string> pins_told;
    std::set<TargetSlot> reserved_homes;
    ActiveRepoints timbre_repoints;
    std::vector<std::string> repoint_notes;
    std::vector<RepointFallback> repoint_fallbacks;
    // (kind, bank label, slot) -> slot condition of the base; null or empty when none are known.
    std::shared_ptr<const slot_occupancy::BankOccupancy> base_slot_conditions;
    std::vector<std::string> edited_inits;
    std::set<SlotTriple> replaceable;
    std::vector<std::string> replaced_unused;
    std::set<TargetSlot> protected_slots;
    // Identity text of a key a tidy moved -> (the user's set's .PCG, bank and slot before the tidy).
    std::map<std::string, std::tuple<std::string, std::int64_t, std::int64_t>> tidied_origins;

    // Working values: no part of equality or of the map form.
    std::string own_set;  // name of the user's own set the sounds are added to; "" for a new set
    // The set the base .PCG is a file of, read beneath the folder held for it; none for the engine's
    // own copy or a file the user named by itself.
    SetRef base_set;
    // The base's name below base_set's folder, as the record of the set's file names it, by which
    // its readers read it beneath the folder held for the set; base_pcg_path for a file of no set's
    // folder, and empty where the plan chose no base.
    std::filesystem::path base_name;
    // The sets of the .PCG files the plan names (its base's and its sources'), by the path it names
    // each by: a reader after planning reads each beneath the folder held for its set.
    SetsByFile sets;
    std::string base_companion;                   // Set List companion of the set added to; "" for none
    std::optional<std::set<SlotTriple>> base_used;  // computed once, on first need
    // File name of the set whose own Combinations the base's Combination banks still hold (an
    // emptied copy of a set without an Init Combination); "" when they hold none of its sounds.
    std::string combinations_kept_from;
    // No base because no set of the keyboard built for is imported: the export's refusal asks for one.
    bool base_needs_a_set = false;
    // The Programs no placement chose that a slot of the new set holds, by kind, name and content:
    // the same Program another copy of its set's Combinations play takes that slot too.
    std::map<std::string, PcgObjectAllocation> helpers_written;

    // No errors and a base to build on.
    bool ready() const;
    // Some object is copied into a slot of its own ("transplanted" alone counts).
    bool requires_object_transplant() const;
    bool requires_bank_transplant() const;

    // "basePcgPath", "basePcgReason", "sourcePcgCount", "ready", "requiresObjectTransplant",
    // "requiresBankTransplant", "objectAllocations", "patchReferences", "bankTransplants",
    // "warnings", "errors", then "editedInits" when there are any.
    Json to_json() const;
    // From the map form; missing or null members read as empty; a member of the wrong type is a
    // ValueError naming it. The derived flags are not read.
    static PcgMergePlan from_json(const Json& data);

    bool operator==(const PcgMergePlan& other) const;
};

// The refusals among a plan's `errors` that are about the sound named `name` ("Grand, a Program
// of …"), each once, in order; none for an empty name.
std::vector<std::string> refusals_naming(const std::vector<std::string>& errors, const std::string& name);

}  // namespace quorvex
