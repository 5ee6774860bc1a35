// setlist_output: writes the chosen sounds into the Set Lists of the combined .PCG.
//
// The export calls apply_plexa_set_list_layout once, after the merge plan has put every needed
// Program and Combination into the combined .PCG. It names the target Set Lists and writes every
// slot twice, as the SDB1 record (reference and name) and as the SBK1 record (name, reference,
// colour, settings, comment), keeps the user's own Set Lists and slots when the set is built on
// the user's own set, repairs the bank checksums, replaces the file once through a temporary
// sibling and reads it back to verify the names. What stops or qualifies the write is reported
// in the result, never half-written to disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/carry_plan.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

inline constexpr int NAME_FIELD_SIZE = 24;
inline constexpr int SLOT_RECORD_SIZE = 28;  // an SDB1 slot record: reference, then name
inline constexpr std::string_view NO_EMPTY_SET_LIST =
    "Your set has no empty Set List left for the sounds you put in a Set List. Empty one on the keyboard and "
    "save the set again, or add those sounds to a bank only.";

// One slot written into the SDB1 Set List records.
struct SetListSlotPatch {
    std::int64_t target_set_list_index = 0;
    std::int64_t target_slot_index = 0;
    std::int64_t source_set_list_index = 0;
    std::int64_t source_slot_index = 0;
    std::string display_name;
    std::string reference_hex;  // "01 02 0A FF"; "" for an empty reference
    std::string status;
    std::string detail;
    std::string storage = "SDB1";

    // Every field under its own name, in field order.
    Json to_dict() const;
};

// The outcome of one layout write.
struct SetListPatchResult {
    std::string pcg_path;
    std::string source_pcg_path;
    bool applied = false;  // written and verified
    std::int64_t patched_slot_count = 0;
    std::int64_t cleared_slot_count = 0;
    std::vector<Json> renamed_set_lists;  // {"index", "name", "sdb1Offset", "sbk1Offset"}
    std::vector<SetListSlotPatch> slot_patches;
    bool sbk1_mirrored = false;
    std::int64_t sbk1_patched_slot_count = 0;
    std::int64_t sbk1_cleared_slot_count = 0;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;    // any error keeps the file from being written
    std::vector<std::string> refusals;  // refusals of adding into an own Set List; also in errors
    std::int64_t into_set_list = -1;
    std::map<std::int64_t, std::int64_t> moved_lists;  // project Set List -> the list written instead
    // The checksum fix of the bytes as handed back, for a write in memory; not in to_dict.
    std::optional<ChecksumFixReport> checksums;
    // A write in memory whose names are checked by its caller (check_written_set_list_names):
    // `applied` and `sbk1_mirrored` stand until that check says otherwise. Not in to_dict.
    bool names_unchecked = false;

    // 14 camel-case keys: "pcgPath", "sourcePcgPath", "applied", "patchedSlotCount",
    // "clearedSlotCount", "sbk1Mirrored", "sbk1PatchedSlotCount", "sbk1ClearedSlotCount",
    // "renamedSetLists", "slotPatches", "warnings", "errors", "refusals", "intoSetList".
    Json to_dict() const;
};

// Writes the project's target Set Lists into the combined .PCG `relative` below the held folder
// `folder`, read and replaced beneath it. `source_pcg_path`
// is the base .PCG (its SDB1 slots give the references when there is no merge plan). Conditions
// that stop the write are in the result; file and reader faults propagate with the file
// untouched. May give the project its first target Set List and renumber moved placements.
SetListPatchResult apply_plexa_set_list_layout(const Dir& folder, const std::filesystem::path& relative,
                                               const std::filesystem::path& source_pcg_path, Project& project,
                                               const PcgMergePlan* merge_plan = nullptr);
// The same on a .PCG held in memory: `image`, whose inventory `inventory` is, named `shown` in the
// result and its words. The layout is written into `image` (nothing on the disk) and checked from
// the bytes as they then stand, whose inventory `inventory` becomes. With `names_checked_later`
// the bytes written are not parsed here: `inventory` becomes null, and the caller checks the names
// from its own parse of them (check_written_set_list_names), wherever it makes that parse.
SetListPatchResult apply_plexa_set_list_layout(Bytes& image, std::shared_ptr<const PcgInventory>& inventory,
                                               std::string_view shown, const std::filesystem::path& source_pcg_path,
                                               Project& project, const PcgMergePlan* merge_plan = nullptr,
                                               bool names_checked_later = false);
// Checks the names a write in memory left unchecked against `written`, the inventory of the bytes
// it handed back (or of those bytes as they reached the drive): each name not as written is an
// error, and the write is then neither applied nor mirrored. Nothing for a result already checked.
void check_written_set_list_names(SetListPatchResult& result, const PcgInventory& written);

// The Set Lists of the user's own set that an export adding to it keeps as saved: those holding
// a sound, a slot name or a name of their own (read from the .PCG at `pcg_path`, a file of `set`).
std::set<std::int64_t> kept_own_set_lists(const std::filesystem::path& pcg_path, const SetRef& set = {});
// The Set List numbers the .PCG at `pcg_path` holds in both SDB1 and SBK1: a set saved with fewer
// than 128 lists takes new ones only there.
std::set<std::int64_t> own_set_list_numbers(const std::filesystem::path& pcg_path, const SetRef& set = {});
// While sounds are added to the user's own set: the Set List numbers its file holds (as above),
// the only ones the export writes into it. Empty outside add mode, and when the set cannot be
// read now (the export's own checks say why).
std::set<std::int64_t> own_set_writable_lists(const Project& project);

// In add mode, moves every target Set List that stands on one of the user's kept lists (other
// than the list chosen to receive the sounds) to the lowest number the export writes as it is,
// with its placements, so each list is named by the number it gets on the keyboard; the list
// keeps its own number as its home. The number is one the user's file holds; when none is left
// the list still leaves the user's list for a free number (the export then refuses to write it).
// In either mode a list moved so goes back home, placements and name with it, once no kept list
// (and no other target list) stands there; a list that held the sounds added into
// the user's own list goes back only into that list, gives way to the new set's own list of its
// number, and is dropped once it holds nothing. True when any list moved.
bool keep_targets_off_own_lists(Project& project);

// Drops the target Set List numbered `index` when nobody put anything in it: it still has its
// default name, no settings of its own, and no sound is placed on it. True when dropped.
bool drop_unused_target_list(Project& project, std::int64_t index);

// The number a new target Set List takes: the lowest free one, and in add mode one the export
// writes as it is, among the numbers the user's set holds; when every one of those is taken, the
// lowest free number beyond them, which set_list_without_place refuses. ValueError when every
// number is taken.
std::int64_t next_writable_set_list_index(Project& project);

// ---------------------------------------------------------------------------------------------
// Pieces of the writer, shared with the Set List service and preview and open to tests.

// The record at another SBK1 record size: bytes 0..29 and the 512-byte comment carried over,
// everything between from the empty record. Same size: a plain copy.
Bytes convert_sbk1_record(ByteView record, std::int64_t destination_record_size);

// One planned slot: the SDB1 reference, the name, and where it came from. `entry` holds
// "source_set_list_index", "source_slot_index", "status", "detail" and, from a merge plan,
// "allocation_status", "object_type", "target_bank_index", "target_object_slot_index".
// `placement` is the selection whose write won the slot: the later of two on one slot, unless
// the later one was skipped; the SBK1 half takes colour, comment and settings from it too.
struct SlotWrite {
    Bytes reference;
    std::string display_name;
    Json entry = Json::object();
    PatchSelection* placement = nullptr;
};
using SlotWrites = std::map<std::int64_t, SlotWrite>;
using SetListMaps = std::map<std::int64_t, const PcgSetListMap*>;
// Set List number -> its placed selections, in project order.
using Placements = std::map<std::int64_t, std::vector<PatchSelection*>>;

SlotWrites build_slot_writes_from_merge_plan(const std::vector<PatchSelection*>& placements,
                                             const PcgMergePlan& plan, SetListPatchResult& result);
// The base `source_pcg_path` is a file of `base_set`; a placement's set is told by its own record.
SlotWrites build_slot_writes(const std::vector<PatchSelection*>& placements, const SetListMaps& source_maps,
                             const std::filesystem::path& source_pcg_path, const SetRef& base_set,
                             SetListPatchResult& result);

// Index -> map; of two maps with one index the later wins.
SetListMaps set_list_map_by_index(const std::vector<PcgSetListMap>& maps);
const PcgSetListSlot* find_set_list_slot(const SetListMaps& maps, std::int64_t set_list, std::int64_t slot);
// The last placement whose target slot reads as that number: the one the planners keep.
PatchSelection* patch_for_target_slot(const std::vector<PatchSelection*>& placements, std::int64_t slot);
std::string target_set_list_name(Project& project, std::int64_t index);
std::optional<Json> target_set_list_settings(Project& project, std::int64_t index);

// The selected sounds placed in a Set List slot (bank "SETLIST" or empty, slot 0..127).
Placements occupied_target_placements(Project& project);
// The Set List a selected sound is placed in, as occupied_target_placements counts it; none for a
// sound in no Set List slot.
std::optional<std::int64_t> occupied_set_list(const PatchSelection& patch);

// Byte writers on the working image; ValueError when the field does not lie inside it.
void write_name_field(std::span<std::uint8_t> image, std::int64_t offset, std::string_view name);
void write_sdb1_slot_record(std::span<std::uint8_t> image, std::int64_t offset, ByteView reference,
                            std::string_view name);
std::string record_comment(ByteView image, std::int64_t offset, std::int64_t record_size);

// Each source .PCG is parsed and read once per layout write.
struct SourceCaches {
    std::map<std::string, std::shared_ptr<const PcgInventory>> inventories;
    std::map<std::string, SetListMaps> maps;
    std::map<std::string, std::shared_ptr<const Bytes>> bytes;  // held in common with their other readers
};
// Copies the placement's own SBK1 slot record from its donor set into the slot at `offset`,
// converted to `record_size` and named `display_name` (kept when empty); false, with nothing
// changed, when there is no such record.
bool write_sbk1_slot_from_source(std::span<std::uint8_t> image, std::int64_t offset, std::int64_t record_size, const PatchSelection& placement,
                                 std::string_view display_name, SourceCaches& caches);

// After a new sound went into a free slot of the user's own Set List: the sound keeps its record
// as written, with the comment the user wrote on that slot, when there is one, put back.
void keep_own_slot_record(std::span<std::uint8_t> image, const std::vector<PcgChunk>& chunks, std::int64_t offset,
                          std::int64_t record_size, ByteView record_before, const Json* slot_settings);

// Refuses adding into the user's Set Lists `into` (texts into result.refusals), or copies the
// user's saved Set Lists over the image's when nothing is refused.
void into_refusals(Project& project, const std::set<std::int64_t>& into, Bytes& image, const SetListMaps& sdb1_maps,
                   const SetListMaps& sbk1_maps, SetListPatchResult& result);

}  // namespace quorvex
