// merge_planning: planning where chosen sounds land in the new set.
//
// It holds the bank lookups, base slot states and reused targets the planner and the engine
// service share; the object keys of placed sounds and the choice of the base .PCG (with its
// emptied copies); and the description of the new set's banks for the destination picker, with
// the keyboard bank names read from it. Sets are read through core/pcg/inventory_cache.hpp; the
// plan records themselves live in core/objects/merge_plan_records.hpp. Nothing here writes a
// user's file: an emptied copy is a new file in the private temporary folder.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "files/folder/dir.hpp"
#include "core/objects/merge_plan_records.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/pcg/ref_codec.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex {

struct ReferenceCodec;

// ---------------------------------------------------------------------------------------------
// Constants

// The highest device bank id an SBK1 Set List slot can refer to (NAUTILUS banks b..t lie above).
inline constexpr std::int64_t SBK1_MAX_DEVICE_BANK_ID = 31;
// The reason of a base the user picked in the output settings.
inline constexpr std::string_view USER_BASE_REASON = "user-selected base PCG";
inline constexpr std::string_view EMPTIED_COPY_FAILED = "an emptied copy of it could not be made";
// Raised whenever emptied copies are made differently, so older copies are not reused.
inline constexpr std::string_view EMPTIED_BASE_VERSION = "2";

// Bank chunk tag -> the kind of Program bank it holds.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> BANK_TYPE_NAMES{{
    {"PBK1", "HD-1"},
    {"MBK1", "EXi"},
}};
// The BANK_TYPE_NAMES entry of a tag; "" for any other tag.
std::string_view bank_type_name(std::string_view tag);

// Keyboard -> what to do when no set can be the base.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> BASE_NEEDED{{
    {"nautilus",
     "To build for a NAUTILUS, add one set your NAUTILUS saved (MEDIA > Save, page menu > Save All). We build your "
     "new set on an empty copy of it; its sounds are used only if you place them."},
    {"duderu",
     "To build for a DUDERU, add one set your DUDERU saved (DISK > Save, page menu > Save All). We build your new "
     "set on an empty copy of it; its sounds are used only if you place them."},
}};
// The start of the refusal when an imported set's folder is gone: the folder, then SET_FOLDER_MISSING_END.
inline constexpr std::string_view SET_FOLDER_MISSING = "The set's folder is missing on disk: ";
inline constexpr std::string_view SET_FOLDER_MISSING_END = ". Import the set again.";
// The BASE_NEEDED text of a keyboard; "" for one it lacks.
std::string_view base_needed(std::string_view platform);

// Keyboard -> what to do when the My Samples set has no set to start from.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> LIBRARY_BASE_NEEDED{{
    {"nautilus",
     "To make sounds from WAV files for a NAUTILUS, add one set your NAUTILUS saved (MEDIA > Save, page menu > Save "
     "All). We start your My Samples set from an empty copy of it."},
    {"duderu",
     "To make sounds from WAV files for a DUDERU, add one set your DUDERU saved (DISK > Save, page menu > Save All). "
     "We start your My Samples set from an empty copy of it."},
}};
// The LIBRARY_BASE_NEEDED text of a keyboard; "" for one it lacks.
std::string_view library_base_needed(std::string_view platform);

// Keyboard built for -> the note when every set comes from the other keyboard (ends in a blank).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> OTHER_KEYBOARD_SETS{{
    {"nautilus", "Your sets are from a DUDERU. Building for: NAUTILUS. Change it in Building for. "},
    {"duderu", "Your sets are from a NAUTILUS. Building for: DUDERU. Change it in Building for. "},
}};

// ---------------------------------------------------------------------------------------------
// Bank lookups, base slot states and reused targets

// The chunk tag ("PBK1", "MBK1", "CBK1") of the bank that holds the key's object; none when its
// .PCG, read as `set`'s file, cannot be read or its bank is not found.
std::optional<std::string> source_bank_tag(const PcgObjectKey& key, const SetRef& set);
// The same for a key whose set the run in force names.
std::optional<std::string> source_bank_tag(const PcgObjectKey& key);

// (object type, bank label, slot index) -> FREE, SOUND or EDITED_INIT for every Program and
// Combination slot of the base, judged with the Init records of every set the project imported
// (none without a project). Empty when the slots cannot be judged (a file or value fault).
std::shared_ptr<const slot_occupancy::BankOccupancy> base_slot_conditions(const std::filesystem::path& base_path,
                                                          const PcgInventory& base_inventory,
                                                          const Project* project = nullptr);

// Whether a plan warning is a routine note, worth a line in the read-me and nothing to act on: a
// transplanted sound took the slot of a base sound nothing played, a pinned sound replaced an
// Init object, or the base is in the format of the keyboard built for.
bool is_routine_plan_note(std::string_view warning);
// Whether a plan warning is the refusal of one sound from a NAUTILUS set for a set built for a
// DUDERU: the problem the export's refusal names all such sounds in already.
bool is_nautilus_for_duderu_note(std::string_view warning);

// (bank label, slot index) of the base slots the plan reuses for objects already there.
std::set<std::pair<std::string, std::int64_t>> reused_targets(const PcgMergePlan& plan);

// The device bank id of the first bank of that kind and bank index; none when there is no such
// bank or its id cannot be told.
std::optional<std::int64_t> decoded_device_bank_id(const PcgInventory& inventory, std::string_view object_type,
                                                   std::int64_t bank_index);
// Whether the name is an Init or placeholder name (is_placeholder_name).
bool is_placeholder_object_name(std::string_view name);
// (bank label, slot index) -> name of every named slot of every bank.
std::map<std::pair<std::string, std::int64_t>, std::string> occupied_target_slots(const PcgInventory& inventory);

// ---------------------------------------------------------------------------------------------
// Slot allocation and whole-bank transplants

// Base slot -> name of what sits, or will sit, there; shared by every allocation of one plan.
using OccupiedTargets = std::map<TargetSlot, std::string>;
// Base slot -> SHA-256 of the bytes the base holds there, filled as slots are compared.
using OccupiedContent = std::map<TargetSlot, std::string>;


// The base slot states the plan keeps (empty when none are known).
const slot_occupancy::BankOccupancy& plan_states(const PcgMergePlan& plan);

// The place of one needed object in the base, by one fixed order of tests: the keyboard family,
// the pin, GM/ROM banks, objects of the base itself, the donor bank and slot, the banks that fit,
// the record size (whole-bank transplant), then the slot search (add mode when `prefer_home`).
// Failing to place is a status with the reason in the plan's warnings or errors; every slot taken
// is recorded in `occupied_targets` and the plan's claimed targets. Faults reading the donor or
// base bytes for digests reach the caller. `shown_name`, when given, is the sound's name in the
// warnings (the name its placement gives it); places are named by the keyboard's bank names.
// `played_by`, for a Program no placement chose, what plays it ("a Combination you placed"): the
// notes then call it what it is, not the user's sound.
PcgObjectAllocation allocate_object(const PcgObjectKey& key, const std::string& base_path,
                                    const PcgInventory& base_inventory, OccupiedTargets& occupied_targets,
                                    PcgMergePlan& plan, const std::set<TargetSlot>* protected_slots = nullptr,
                                    OccupiedContent* occupied_content = nullptr, std::optional<TargetSlot> pin = {},
                                    bool prefer_home = false, const std::string& shown_name = {},
                                    const std::string& played_by = {});

// The pinned slot as a "transplanted" allocation, or none with one warning ending "— allocated
// automatically instead." when the pin cannot be honoured: no such bank, outside it, slot 000,
// another record size or bank kind, a slot another object of the plan needs (protected, claimed,
// reused or inside a carried bank), or in `add_mode` a slot holding one of the user's sounds.
std::optional<PcgObjectAllocation> pinned_allocation(const PcgObjectKey& key, const std::optional<TargetSlot>& pin,
                                                     const PcgInventory& base_inventory,
                                                     OccupiedTargets& occupied_targets, PcgMergePlan& plan,
                                                     const std::set<TargetSlot>& protected_slots,
                                                     std::optional<std::int64_t> source_size = std::nullopt,
                                                     const std::optional<std::string>& source_tag = std::nullopt,
                                                     bool add_mode = false, const std::string& shown_name = {});

// Record size of the key's own slot in its donor; none when the donor cannot be read or has no
// such slot. The donor is read as `set`'s file.
std::optional<std::int64_t> source_slot_size(const PcgObjectKey& key, const SetRef& set);
// With states: the slot's state is FREE. Without: the name (given, else the slot's own), trimmed,
// is a filler name, the empty name included.
bool slot_free(const slot_occupancy::BankOccupancy& states, const PcgBankMap& bank, std::int64_t slot,
               std::optional<std::string_view> name = std::nullopt);
// The free, named home slots (own bank label and slot, never 000) of the keys in the base.
std::set<TargetSlot> free_home_slots(const std::vector<PcgObjectKey>& keys, const PcgInventory& base_inventory,
                                 const slot_occupancy::BankOccupancy* states = nullptr);
// "Program USER-A 005 'Init Program'" for every base slot holding an edited Init; the base is
// `base_set`'s file `base_path` (its name below the set's folder, or a whole path).
std::vector<std::string> edited_init_places(const PcgInventory& base_inventory,
                                            const slot_occupancy::BankOccupancy& states,
                                            const std::filesystem::path& base_path, const SetRef& base_set);

// One warning per base slot that two or more copied objects were given.
void warn_on_target_slot_collisions(PcgMergePlan& plan);
// A bank label of digits naming a device bank id without an ordinal (the GM Program banks 6..16).
bool is_gm_rom_bank_reference(std::string_view object_type, std::string_view bank_label);
// The banks of one kind, in inventory order.
std::vector<const PcgBankMap*> banks_for_type(const PcgInventory& inventory, std::string_view object_type);

// "PBK1" of "Program Bank 01 (PBK1)"; "" without parentheses.
std::string bank_chunk_tag(std::string_view label);
// 12 of "... bank 12 ..." (any case); none when the bank has no number.
std::optional<std::int64_t> bank_number(std::string_view label);
// The banks of the kind whose label carries the tag (any when it is empty): the preferred bank
// number first, then by bank index and label.
std::vector<const PcgBankMap*> candidate_target_banks(const PcgInventory& inventory, std::string_view object_type,
                                                      std::string_view chunk_tag,
                                                      std::optional<std::int64_t> preferred_number);
// is_filler_bank, by the states when there are any, else by the slot names.
bool bank_is_filler(const PcgBankMap& bank, const slot_occupancy::BankOccupancy* states = nullptr);
// Bank indexes of the kind already receiving a planned transplant.
std::set<std::int64_t> claimed_transplant_ordinals(const PcgMergePlan& plan, std::string_view object_type);
// Filler banks of the kind (and tag) that may still take a transplant: unclaimed, device bank id
// 0..31, no slot taken by the plan; highest device bank id first.
std::vector<const PcgBankMap*> free_filler_banks(const PcgInventory& inventory, std::string_view object_type,
                                                 const OccupiedTargets& occupied_targets, const PcgMergePlan& plan,
                                                 std::string_view source_tag = {});
// The planned transplant of that donor bank; null when there is none.
const PlannedBankTransplant* existing_bank_transplant(const PcgMergePlan& plan, std::string_view donor_path,
                                                      std::string_view object_type, std::int64_t device_bank_id);
// Appends the transplant of the donor bank into the target bank and marks the target's slots.
const PlannedBankTransplant& plan_bank_transplant(PcgMergePlan& plan, OccupiedTargets& occupied_targets,
                                                  std::string_view donor_path, const PcgBankMap& donor_bank,
                                                  const PcgBankMap& target_bank);
// Donor Program bank ids the Combination's playing, not repointed timbres use; none when its
// record cannot be read or its layout is not decoded (the reason in the plan's warnings).
std::optional<std::vector<std::int64_t>> combi_dependency_device_ids(const PcgObjectKey& key,
                                                                     const PcgBankMap& donor_bank,
                                                                     PcgMergePlan& plan);
// The object inside its whole donor bank (with the Program banks a Combination plays), carried
// into free filler banks; none, with a warning and nothing planned, when it cannot be. The bank of
// `chosen` (the place the picker offered and the user took), when it is a free filler, takes it.
std::optional<PcgObjectAllocation> allocate_whole_bank_transplant(const PcgObjectKey& key,
                                                                  const PcgInventory& base_inventory,
                                                                  const PcgInventory& donor_inventory,
                                                                  const PcgBankMap& donor_bank,
                                                                  OccupiedTargets& occupied_targets,
                                                                  PcgMergePlan& plan,
                                                                  const std::optional<TargetSlot>& chosen = std::nullopt);
// Gives every Program and Combination transplant the map of where its donor file's Program
// banks went. Called once, after the last transplant is planned.
void finalize_combi_bank_transplant_maps(PcgMergePlan& plan);

// The slots the tidy recipe of the user's own set marks "may be replaced" (add mode).
std::set<SlotTriple> replaceable_base_slots(const Project& project);
// The plan's base as its readers take it: its set and its name below the set's folder as the plan
// chose it (base_name); for a plan that holds no name, the set its whole path is a file of.
SetFileIn plan_base_file(const PcgMergePlan& plan);

// The Set List companion file of the user's own set; "" when there is none.
std::string add_base_companion(const Project& project);
// The base slots something of the base (or its companion) plays; every marked slot when the base
// cannot be fully read, and none (with a warning, the marks dropped) when it cannot be read.
std::set<SlotTriple> base_used_targets(PcgMergePlan& plan, const std::filesystem::path& base_path);
// The marked slots of these banks that nothing plays and that are not free already, in
// (device bank id, slot) order.
std::vector<std::pair<const PcgBankMap*, std::int64_t>> replaceable_targets(
    PcgMergePlan& plan, const std::filesystem::path& base_path, const std::vector<const PcgBankMap*>& banks,
    std::string_view object_type);
// The slots of the base's own placed objects, and every Program slot a placed base Combination
// plays (in each Program bank of the base).
std::set<TargetSlot> protected_base_slots(const std::filesystem::path& base_path, const PcgInventory& base_inventory,
                                      const std::vector<PcgObjectKey>& keys, PcgMergePlan& plan);

// ---------------------------------------------------------------------------------------------
// One planning run

// While one is alive on a thread, the keyboard of a set (detect_model_profile), a set's file's
// place (set_file_place) and whether two .PCGs are one set (same_pcg_file) are asked of the files
// once per file of a set (its set and name below the set's folder) and pair and kept: the run asks
// them for every placed sound and needed object, and the sets do not change under one run.
class PlanFileFacts {
public:
    PlanFileFacts();
    ~PlanFileFacts();
    PlanFileFacts(const PlanFileFacts&) = delete;
    PlanFileFacts& operator=(const PlanFileFacts&) = delete;

private:
    bool installed_ = false;
};
// detect_model_profile and same_pcg_file, answered from the run's PlanFileFacts when one is
// alive. The .PCG is read as `set`'s file; same_pcg_file's as the set the run names each by.
std::string planned_model_profile(const std::string& pcg_path, const SetRef& set);
// set_file_place of `set`'s file `path` (for a file of no set's folder, where the user's way to it
// leads), once per run: a sound's .PCG is named by where the folder held for its set is, as
// project_set_pcg_sets names it, never by where the path's spelling leads now.
std::string planned_set_file_place(const SetRef& set, const std::string& path);
bool planned_same_pcg_file(const std::string& left, const std::string& right);
// project_set_pcgs, looked at once per project in the run's PlanFileFacts when one is alive: the
// base's choice and its slots' conditions both ask it of every imported set.
std::vector<std::string> planned_project_set_pcgs(const Project& project);

// The plan of the project's placed sounds: the base, every needed object's place, the bank
// transplants and every placed slot's Set List reference. Always gives a plan (`ready` tells
// whether it can be built); writes the target bank and slot of every placed sound that got a
// place into the project, so a caller that must not see that passes a copy.
PcgMergePlan build_pcg_merge_plan(Project& project);
// What the plan's first run for these placed sounds makes of its base, made ahead: the emptied
// copy of the set they come from, its inventory and its slots' conditions, each kept by the
// set's identity (and the copy's), so the session's first export finds them as a later one does.
// The copy's bytes are held in common while the caller keeps them: a copy written a moment ago is
// otherwise read again by each step that parses it. Plans on a copy of `project`; never fails
// (what cannot be made now the plan makes or refuses), and holds nothing then.
struct PreparedMergeBase {
    std::shared_ptr<const Bytes> bytes;
    std::shared_ptr<const PcgInventory> inventory;
    std::string path;
    SetsByFile sets;  // the sets the plan reads its files as
};
PreparedMergeBase prepare_merge_base(const Project& project) noexcept;
// Readies, for an emptied copy prepared so, what the export tells of the owner's banks it replaces
// (emptied_copy_owner); nothing for any other base, and nothing when that set cannot be read now.
void ready_emptied_copy_owner(const PreparedMergeBase& base) noexcept;

// The base the export of `project` builds on, found by the plan's own steps up to its base: the
// one function every caller that asks "which base" asks. An empty path (and the reason) when
// none can be had. Plans on a copy of `project`; throws as the planning does.
struct ExportBase {
    std::string path;
    std::string reason;
    SetRef set;
};
ExportBase export_base_of(const Project& project);
// Whether two bases export_base_of gave are one base to the user: the same file, or empty copies
// this process made of the same set (one keeping its drum kits and global settings, one not).
bool same_export_base(std::string_view base, std::string_view other);
// That base as a request's checks judge it at one moment: its path, the words naming it after
// "built on" (base_words) and its set; all empty while there is none or it cannot be had now (the
// export then says why). The one answer the placing's checks and a Set List's room both ask; faults
// only when no file can be opened.
struct JudgedBase {
    std::string path;
    std::string words;
    SetRef set;  // the set the base's file is of
};
JudgedBase judged_export_base(const Project& project);
// The base of one moment of a request, judged when first asked and then handed to every question
// of that moment: a listing of many Set Lists plans up to the base once, and one that asks nothing
// of it not at all. `project` outlives it and keeps the sounds and mode it had when first asked.
class BaseOfMoment {
public:
    explicit BaseOfMoment(const Project& project) : project_(project) {}
    const JudgedBase& operator()() const {
        if (!base_) base_ = judged_export_base(project_);
        return *base_;
    }

private:
    const Project& project_;
    mutable std::optional<JudgedBase> base_;
};

// ---------------------------------------------------------------------------------------------
// Donor Set List slots

// A whole number as int() reads text: blanks around it and one sign allowed; none otherwise.
std::optional<std::int64_t> whole_number_text(std::string_view text);

// An object found for a placed sound: its type, bank text and slot text (three digits when found
// by name).
struct ObjectPlace {
    std::string object_type;
    std::string bank_label;
    std::string slot;
};

// The reference bytes of a placed sound's donor Set List slot, with what to tell the user.
struct DonorReference {
    Bytes reference;          // four bytes, never the blank reference
    std::string message;      // "Copied reference ... from donor Set List 000 slot 012 (Name)."
    std::string source_name;  // the donor slot's name, else the sound's; may be empty
};

// The donor slot's own reference (source .PCG, Set List and slot of the placed sound); none when
// the sound names no source or Set List, the slot is not there, or it holds no reference.
std::optional<DonorReference> copy_reference_from_donor_record_list_slot(const PatchSelection& patch);
// "Program" or "Combination" as the donor slot infers it, else as the sound's name finds it in
// that file; "" when the coordinates are not whole numbers or nothing tells.
std::string resolve_type_from_set_list_slot(const PatchSelection& patch, const std::string& setlist_pcg);
// The donor slot's inferred (type, bank, slot) when all are known; none otherwise, with a warning
// on the plan unless the coordinates are not whole numbers.
std::optional<ObjectPlace> resolve_bank_slot_from_set_list(const PatchSelection& patch,
                                                           const std::string& setlist_pcg, PcgMergePlan& plan);
// The one Program (else Combination) of the file bearing the sound's display name, compared
// caselessly; none for no or several matches (several leave a warning when a plan is given).
std::optional<ObjectPlace> resolve_object_by_display_name(const PatchSelection& patch, const std::string& pcg_path,
                                                          PcgMergePlan* plan = nullptr);
// The keys' source .PCG paths, each once, sorted.
std::vector<std::string> unique_source_pcgs(const std::vector<PcgObjectKey>& keys);

// ---------------------------------------------------------------------------------------------
// Request digests

// The repoints of one Combination (timbre -> the Program it plays instead) as one canonical text:
// "[(2, False, '/sets/Live.PCG', 3, 17), ...]" in timbre order.
std::string repoint_text(const std::map<int, Replacement>& repoints);
// The digest a request stands for once its repoints count: the base digest itself without
// repoints, else the SHA-256 of the base digest, "|repoint|" and the repoint text.
std::string digest_with_repoints(std::string_view base_digest, const std::map<int, Replacement>& repoints);

// ---------------------------------------------------------------------------------------------
// Object keys of placed sounds

// Keys by placed-sound id, in the order of the placed sounds (a repeated id keeps its first place).
using KeysBySound = std::vector<std::pair<std::string, PcgObjectKey>>;

// The object a placed sound plays: its own reference, else its donor Set List slot, else the one
// object of its source file that bears its name. None, with a warning on the plan, when it cannot
// be told. Errors of reading a .PCG reach the caller.
std::optional<PcgObjectKey> object_key_from_patch(const PatchSelection& patch, PcgMergePlan& plan);
// object_key_from_patch of every placed sound, keyed by its id.
KeysBySound collect_patch_object_keys(const std::vector<const PatchSelection*>& patches, PcgMergePlan& plan);
// The keys moved to where a tidy of the user's own set put their objects in `base_pcg`, the base
// the build starts from (add mode: base_before_the_sounds); a key whose object the tidy set to
// Init is dropped with an error on the plan. With no base, or none tidied, the keys as they are.
KeysBySound keys_through_tidy(const Project& project, const std::string& base_pcg, KeysBySound keys, PcgMergePlan& plan);
// The keys of the user's own set `original_pcg` (device bank ids, Programs and Combinations) moved
// to where `where` puts their objects in `base_pcg`, each move noted in the plan's
// tidied_origins; a key whose object was set to Init is dropped with an error on the plan.
KeysBySound keys_through_placement(const std::string& original_pcg, const std::string& base_pcg,
                                   const std::function<std::optional<ref_index::Coord>(const ref_index::Coord&)>& where,
                                   KeysBySound keys, PcgMergePlan& plan);
// What names one object whatever form its key's bank takes: a bank label of its donor reads as
// that bank's device bank id, the form a timbre or a Drum Track gives, so a Program placed from
// a Set List slot and played by a placed Combination is one object, copied once. The key's .PCG is
// read as the file of the set `sets` names for it.
std::string object_identity(const PcgObjectKey& key, const SetsByFile& sets);
// The keys in order without later repeats of one object (its first key stays).
std::vector<PcgObjectKey> unique_object_requests(const std::vector<PcgObjectKey>& keys, const SetsByFile& sets);
// The keys with every later key of an object replaced by its first one, so that each placed
// sound finds its object under one key.
KeysBySound one_key_per_object(KeysBySound keys, const SetsByFile& sets);
// The unique requests of the placed sounds' keys, without following a tidy recipe.
std::vector<PcgObjectKey> collect_object_requests(const std::vector<const PatchSelection*>& patches,
                                                  PcgMergePlan& plan);
// The distinct resolved source .PCG paths of the placed sounds, sorted.
std::vector<std::string> unique_source_pcgs_from_patches(const std::vector<const PatchSelection*>& patches);
// Whether the placed slots' references are to be copied from their donors: no codec was learned
// from the base and its own references cannot be read reliably.
// The base is `base_set`'s file `base_file` (its name below the set's folder, or a whole path).
bool should_copy_source_references(const std::filesystem::path& base_file, const ReferenceCodec* codec,
                                   const SetRef& base_set = {});

// ---------------------------------------------------------------------------------------------
// Programs that requested objects play

// The key of the unchanged object behind a variant key (the same key without its variant).
PcgObjectKey without_variant(const PcgObjectKey& key);
// The requests followed by a request for every Program that a requested Combination's timbres
// play in its own donor .PCG, without repeats. A timbre the user repointed asks for the chosen
// Program instead (none for a General MIDI one) and leaves a fall-back entry on the plan.
// Donor problems become warnings on the plan.
std::vector<PcgObjectKey> expand_with_combi_timbre_programs(const std::vector<PcgObjectKey>& requests,
                                                            PcgMergePlan& plan);
// The requests followed by a request for every Program that a requested Program's Drum Track
// plays in its own donor .PCG, and theirs in turn to the end of each chain, without repeats.
// Unreadable donors and missing Drum Track Programs become warnings on the plan. `played`, when
// given, gets a line for each Program added: "Kit (the Drum Track of Groove)".
std::vector<PcgObjectKey> expand_with_drum_track_programs(const std::vector<PcgObjectKey>& requests,
                                                          PcgMergePlan& plan, std::vector<std::string>* played = nullptr);
// The placed sounds a plan works on: selected, placed in a slot, not library entries.
std::vector<const PatchSelection*> placed_sounds(const Project& project);

// ---------------------------------------------------------------------------------------------
// Keep-drums-in-place copies, content digests and repoint fall-backs

// Makes the copy of every placed sound's object that asks for one (its key has a variant), once
// per object and variant, before allocation: object_variants and object_copies of the plan. A
// copy that cannot be made is an error on the plan; its request still goes to allocation.
void plan_object_variants(const std::vector<const PatchSelection*>& patches, const KeysBySound& keys,
                          PcgMergePlan& plan);
// After allocation: withdraws every copy that got no slot of its own nor an identical object,
// with an error saying why.
void settle_object_variants(PcgMergePlan& plan);
// SHA-256 (hex) of at most `length` bytes of `set`'s file `path` from `offset`; fewer when it ends
// first. File faults reach the caller.
std::string object_digest(const SetRef& set, const std::filesystem::path& path, std::int64_t offset, std::int64_t length);
// The timbre repoints the plan holds for a requested Combination; empty for any other request
// and for a Combination whose bank cannot be found.
std::map<int, Replacement> repoint_rows_for_key(const PcgMergePlan& plan, const PcgObjectKey& key);
// The digest of what the request will write: its planned copy, else its source record, joined
// with its timbre repoints when it has any.
std::string request_digest(const PcgMergePlan& plan, const PcgObjectKey& key, const PcgObjectSlot& source_slot);
// Takes back every repoint whose chosen Program found no place: the timbre keeps its own
// Program, which is allocated with `allocate` unless it already is, and a note tells the user.
void fall_back_from_failed_repoints(PcgMergePlan& plan, std::map<std::string, PcgObjectAllocation>& allocations,
                                    const std::function<PcgObjectAllocation(const PcgObjectKey&)>& allocate);

// ---------------------------------------------------------------------------------------------
// Set List references of placed sounds

// What the base teaches about its Set List references, learned once per plan.
struct SetListReferenceContext {
    const PcgInventory& base_inventory;
    std::optional<ReferenceCodec> codec;          // none when none could be learned
    const Sbk1BankByteMap* sbk1_bank_bytes = nullptr;
    bool copy_references = false;                 // the base's own references are opaque
};

// Writes where the placed sound's object landed into its Program or Combination target fields
// (bank label and slot of at least three characters) and empties the other pair.
void apply_target_fields(PatchSelection& patch, const PcgObjectAllocation& allocation);
// The name the new set shows for a placed sound: the slot's own text, else the placement's name,
// else the object's, cut to the 24 characters of a slot name. The result and its warnings name the
// sound so.
std::string placed_sound_name(const PatchSelection& patch, const std::string& object_name);

// A sound as the user is told of it, with the set it comes from.
struct SoundOfSet {
    std::string kind;      // "Program", "Combination", ...
    std::string name;      // as it is shown
    std::string set;       // the set's .PCG: what tells two sets apart
    std::string set_name;  // the set as the user named it
};
// The names to tell, one a sound in order: a name that sounds of one kind from two sets share
// takes its set's name beside it ("Vox Choir Pad (from SUMMER)"), so two sounds never read as one
// told twice; every other name stays as it is.
std::vector<std::string> names_told_apart(const std::vector<SoundOfSet>& sounds);

// One reference record per placed sound with whole-number target coordinates, after allocation:
// to the allocated place, by name on an opaque base, else the donor slot's own bytes, else blank;
// each allocated sound gets its target fields.
void plan_set_list_references(const std::vector<PatchSelection*>& placed, const KeysBySound& keys,
                              const std::map<std::string, PcgObjectAllocation>& allocations,
                              const SetListReferenceContext& context, PcgMergePlan& plan);

// ---------------------------------------------------------------------------------------------
// The base .PCG

// The sorted resolved paths of the existing .PCG files of every imported set, each once; names
// that are empty or begin with "._" are skipped.
std::vector<std::string> project_set_pcgs(const Project& project);
// The set each of those paths is a file of (its record's id and folder), keyed by the same resolved
// text, so that a reader handed one of them opens it beneath the folder held for that set.
SetsByFile project_set_pcg_sets(const Project& project);
// Size in bytes (a file of `set`, looked at beneath the folder held for it); 0 when the file's
// status cannot be read.
std::int64_t safe_file_size(const std::filesystem::path& path, const SetRef& set = {});
// Whether the project builds for a NAUTILUS (any target device not naming a DUDERU).
bool targets_nautilus(const Project& project);
// The OTHER_KEYBOARD_SETS note when the project's sets and placed sounds' files come from the
// other keyboard and none from the one built for; "" otherwise.
std::string other_keyboard_note(const Project& project);
// The emptied copy (set objects stripped) of the largest own set of that keyboard, the start of
// the My Samples set; `extra_pcgs` are further candidates. None when there is no such set or
// its copy cannot be made.
std::optional<std::string> emptied_customer_base(const Project& project, std::string_view platform,
                                                 const std::vector<std::string>& extra_pcgs = {});
// Why no base could be had: no set of the keyboard is imported (the reason asks for one), an
// imported set's folder is gone (the reason names it), or neither.
enum class BaseLack { None, NeedsASet, FolderMissing };

// The base an export builds on, as choose_base_pcg answers it: (base path, reason).
using BaseChoice = std::pair<std::string, std::string>;
// (base path, reason): the user's own set in add mode, else the base the user picked, else an
// emptied copy of the best own set of the target keyboard, else a My Samples library set; an
// empty path with the reason when no base can be had, and then why in `lack` when given.
std::pair<std::string, std::string> choose_base_pcg(const Project& project, const std::vector<PcgObjectKey>& requests,
                                                    const std::vector<std::string>& source_pcgs,
                                                    BaseLack* lack = nullptr);
// Adding to the user's own set, the base is that set (or its tidied copy, made here) whatever the
// sounds: choose_base_pcg's answer, asked before the sounds' keys, which its tidy maps onto it, and
// kept for the rest of the plan. None for a new set, whose base the sounds choose.
std::optional<BaseChoice> base_before_the_sounds(const Project& project);
// The words naming the base as the user reads it after "built on": "an empty copy of your own
// DUDERU set SUMMER", "your My Samples set for the NAUTILUS", else the reason as it comes.
std::string base_words(std::string_view platform, std::string_view base_path, std::string_view base_reason);
// The sentence telling the user what the new set is built on; "" for a base the user picked.
// `own_set` names the user's own set the sounds are added to ("" for a new set).
std::string base_note(std::string_view platform, std::string_view base_path, std::string_view base_reason,
                      std::string_view own_set);

// Makes the emptied copy of a set (every Program and Combination slot an Init, blank Set Lists,
// set objects stripped on request) as the file `name` of the held folder `folder`, flushed when
// `flush`: build_empty_base_bytes, written there (tests may swap it). The source and its Init
// sources are read as the files of the sets `sets` names for them.
using EmptyBaseBuilder = std::function<void(const std::filesystem::path& source_pcg, const Dir& folder,
                                            const std::string& name,
                                            const std::vector<std::filesystem::path>& init_sources,
                                            const SetsByFile& sets, bool strip_set_objects, bool flush)>;
EmptyBaseBuilder& empty_base_builder();
// The folder emptied copies are kept in, in the private temporary folder, held while it is used.
inline constexpr std::string_view EMPTIED_BASES_FOLDER = "bases";
// Keeps that cache bounded (at start and at a clean end): removes, oldest use first, the copies
// not used for `unused_for`, then as many as take the whole above `most_bytes` or leave more than
// the newest EMPTIED_BASES_KEPT (trim_cached_copies_at). Only files of ours with the names the cache
// gives, in the folder itself (not a link); the number removed. Never fails.
inline constexpr std::chrono::seconds EMPTIED_BASES_UNUSED{7 * 24 * 3600};
inline constexpr std::uint64_t EMPTIED_BASES_MOST_BYTES = 500ull << 20;
inline constexpr std::size_t EMPTIED_BASES_KEPT = 4;
std::size_t trim_emptied_bases(std::chrono::seconds unused_for = EMPTIED_BASES_UNUSED,
                               std::uint64_t most_bytes = EMPTIED_BASES_MOST_BYTES) noexcept;
// The emptied copy of a set, made once per set version and strip choice (and per Init sources
// when it borrowed from them) and reused while current; none when it cannot be made. The set and
// its Init sources are looked at as files of the sets `sets` names for them.
std::optional<std::string> emptied_copy_of(const std::filesystem::path& pcg_path,
                                           const std::vector<std::string>& init_sources,
                                           bool strip_set_objects = false, const SetsByFile& sets = {});
// The set an emptied copy named by this process was made from; none for any other path.
std::optional<std::string> emptied_copy_source(std::string_view base_path);
// How an emptied copy named by this process was made, so a twin can be made the same way with
// another strip choice; none for any other path.
struct EmptiedCopyOrigin {
    std::string source;
    std::vector<std::string> init_sources;
    bool strip_set_objects = false;
};
std::optional<EmptiedCopyOrigin> emptied_copy_origin(std::string_view base_path);
// The owner's own set an emptied copy stands for (its origin's source), read as a file of the set
// `sets` names for it, with the condition of its every slot (cached_bank_slot_conditions), as the
// export tells what its banks replace. Throws as those readers do.
struct EmptiedCopyOwner {
    std::shared_ptr<const PcgInventory> inventory;
    std::shared_ptr<const slot_occupancy::BankOccupancy> states;
};
EmptiedCopyOwner emptied_copy_owner(const EmptiedCopyOrigin& origin, const SetsByFile& sets);
// The file name of the set an emptied copy named by this process was made from, when the copy's
// Combination banks still hold that set's own Combinations: no Init Combination was at hand to
// empty them with. None for any other base, and for a copy whose Combinations were emptied.
std::optional<std::string> combinations_kept_from(std::string_view base_path);

// ---------------------------------------------------------------------------------------------
// TargetSlot bank description

// A sound about to be placed: its donor .PCG, its bank's device bank id and its slot (bank and
// slot as numbers or decimal texts).
struct IncomingSound {
    std::string pcg_path;
    Json bank;
    Json slot;
};

// The one-character bank code the picker shows ("A".."N" Combinations; "A".."F", "G".."T",
// "a".."t" Programs); "" for none or an id without one.
std::string bank_letter_for_device_id(std::optional<std::int64_t> device_bank_id,
                                      std::string_view object_type = "Program");

// Which banks of the base the new set is built on can take the incoming sounds, and what every
// slot holds. The base is the export's: `plan`'s when it has one (the plan the next export makes
// of the project with the incoming sounds placed in it), else chosen by the same rule over the
// sounds placed and the incoming ones. ValueError for NAUTILUS sounds into a set built for a
// DUDERU.
Json describe_target_banks(const Project& project, std::string_view object_type,
                           const std::vector<IncomingSound>& incoming = {}, const PcgMergePlan* plan = nullptr);

// Marks in a bank description the slots the plan gives to placed sounds (and to the Programs
// their Combinations play) that the export picks itself: those rows show the sound's name with
// " (in your new set)", or " (in your set LIVE_2024)" while adding to it, count as used and carry
// `"planned": true` (a pin there takes the slot and the sound moves to another). Nothing changes
// when the plan was made on another base. The places of the sounds `incoming` (patch ids of a
// plan made with the incoming sounds placed) stay free: they are the places being chosen.
void mark_planned_places(Json& description, const PcgMergePlan& plan, const std::set<std::string>& incoming = {});

// Names in a bank description the places the plan gives those of the sounds `incoming` (patch ids
// of a plan made with them placed) that travel inside a whole bank of another keyboard: such a
// sound keeps its own number in the bank the export carries its bank into, and no other place.
// "carriedPlaces": [{"name", "bank" (the bank's label), "slot", "bankName", "fromBank", "fromSet",
// "fromKeyboard"}];
// nothing is added when none travels so, or the plan was made on another base.
void mark_carried_places(Json& description, const PcgMergePlan& plan, const std::set<std::string>& incoming);


// The description of the new set's banks of one kind ("Program" or "Combination") for the
// destination picker: {"banks": [{"label", "bankName", ...}], "unreachableBanks": [...], ...}.
using TargetBankDescriber = std::function<Json(const Project& project, std::string_view kind)>;
// The describer the engine uses: describe_target_banks with no incoming sounds (tests may swap it).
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
