// setlist_render: Set List data as the keyboard's own Set List screen shows it.
//
// A slot view names what the screen prints for one slot (bank label such as I-A or U-AA, the
// reference text "PRG I-A 005", the sound's name, colour, comment and slot settings); a Set List
// view holds the list's number, name, keyboard word ("nautilus" or "duderu"), its 128 slot views
// and its settings. read_set_list reads a stored Set List of a set's .PCG this way. The stored
// donor slot record a chosen sound was taken from is read one record at a time and kept in the
// caller's cache for its run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/objects/carry_plan.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct PatchSelection;

// Slot records already read during one caller's run, by resolved .PCG path and record offset.
struct SourceRecordCache {
    std::map<std::string, std::map<std::int64_t, Bytes>> records;
};

// The stored SBK1 slot record of the donor Set List slot the sound came from (its
// `source_set_list_index` and `source_set_list_slot`, else `target_slot`, else 0; the file
// `source_setlist_pcg_path`, else the source .PCG); fewer bytes when the file ends first. None when
// the sound names no such slot, a number is not a whole number, or a file cannot be read.
std::optional<Bytes> source_record(const PatchSelection& patch, SourceRecordCache& cache);

namespace setlist_render {

// Slot kinds as the chunk reader reports them in a slot's ref_type.
inline constexpr std::int64_t COMBINATION = 0;
inline constexpr std::int64_t PROGRAM = 1;
inline constexpr std::int64_t SONG = 2;

// The label the screen prints for a bank: the keyboard's bank name with "INT-" shortened to "I-"
// and "USER-" to "U-"; a bank the keyboard does not name reads "GM" on a DUDERU and "" on a
// NAUTILUS. Kinds other than COMBINATION are labelled from the Program banks. The bank is a whole
// number or a text of one (ValueError otherwise).
std::string screen_bank(std::int64_t kind, const Json& bank, std::string_view platform);
// "PRG I-A 005", "CMB U-AA 127", "SNG 003" (a Song has no bank label); numbers keep all digits.
std::string slot_reference(std::int64_t kind, std::string_view bank_label, std::int64_t number);
// The view of a slot that holds nothing: Program bank 0 number 0, volume 127, hold time 6,
// showing `sound_name` (18 keys).
Json empty_slot(std::int64_t index, std::string_view platform, std::string_view sound_name);

// The name of the sound (kind, bank, number) plays, or none.
using NameResolver = std::function<std::optional<std::string>(std::int64_t kind, std::int64_t bank, std::int64_t number)>;
// One stored Set List as the screen shows it: {"number", "name", "platform", "slots", then the
// list settings}. At most 128 slot views; a record or trailer cut short by the end of the bytes
// fails with the decoder's ValueError.
Json read_set_list(const PcgInventory& inventory, ByteView data, const PcgSetListMap& sl_map, std::string_view platform,
                   const NameResolver& resolve_name);
// "bypassed", "custom" or "flat" for a Set List's settings (null or {} reads flat). ValueError
// for a band or trim that is not a whole number.
std::string set_list_eq_state(const Json& settings);

// ---------------------------------------------------------------------------------------------
// Preview of a target Set List of the new set

// Fields of a chosen sound that change only how its slot looks; a change of them keeps the plan.
inline constexpr std::array<std::string_view, 4> LOOKS_ONLY{"slot_comment", "slot_color", "slot_settings", "notes"};

// The key under which a project's merge plan is kept: a digest of its selected sounds (less the
// LOOKS_ONLY fields), its output settings, the digests of its tidy recipes and the identity of its
// imported sets (each one's folder, reading and .PCG and .KSC files as recorded, and each file's
// mark as it stands now: a set saved again in place is planned anew).
std::string plan_cache_key(const Project& project);
using PlanBuilder = std::function<PcgMergePlan(const Project&)>;
// The project's merge plan: the one kept while the key stays the same, else `build` of a copy of
// the project, kept in its place. One plan is kept for the whole process; callers read it only.
const PcgMergePlan& plan_for(const Project& project, const PlanBuilder& build);

// The sound name empty slots show: the chosen Program landing on bank 0 slot 0, else the first
// Program of the base's first Program bank; "" when neither can be found.
std::string base_first_program_name(const PcgMergePlan& plan,
                                    const std::vector<std::pair<std::string, const PatchTargetReference*>>& references);
// The keyboard bank id of a planned location; -1 when it has none or the base cannot be read.
std::int64_t device_bank(const PatchTargetReference& reference, const PcgMergePlan& plan);
// The value's text read as a decimal whole number, else 0.
std::int64_t lenient_int(const Json& value);

// The preview of a target Set List as the keyboard will show it after export: the Set List view
// with "placesPending" and "eqState" after "slots", from the chosen sounds and where `plan` puts
// them. A chosen sound whose slot does not read as a number is not shown; each such sound is
// named in "skippedSlots" (present only then).
Json target_set_list(Project& project, const Json& index, const PcgMergePlan& plan);

}  // namespace setlist_render

}  // namespace quorvex
