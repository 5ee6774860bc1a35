// bank_editing: what differs between two states of one set.
//
// compare tells, for the saved set and the same set after changes (an edit recipe applied, or
// new sounds added), which objects hold a different record and how (only renamed, only their
// references moved, or another sound), which Set Lists got a new name or new settings, and which
// Set List slots changed, each slot told in words. Raw byte ranges are compared, nothing decoded
// beyond the reference index and the inventories. Only reads its inputs.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/objects/ref_index.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/byte_view.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/json_text.hpp"

namespace quorvex::bank_editing {

// {"objects": [{"item", "before", "after", "change"}], "setListSlots": [{"list", "slot", "before",
// "after"}], "setLists": [{"list", "before", "after"}]}. Each state holds its .PCG bytes under
// ref_index::PRIMARY and, for a set that keeps its Set Lists apart, that file's bytes under
// ref_index::COMPANION. Objects only one state holds give no row; "change" is "renamed" (same
// content, other name), "references" (same content and name) or "sound". Set Lists are read from
// the companion when the earlier state has one, and only when those bytes differ. Faults of the
// index builder or the reader reach the caller; so does an edited state that lacks that file.
Json compare(const ref_index::FileBuffers& original, const ref_index::FileBuffers& edited);
// The same over the files in place: a state's .PCG and, when it keeps them apart, its Set Lists.
struct StateFiles {
    ByteView primary;
    std::optional<ByteView> companion;
};
// One side of a comparison: the main file's inventory (without name candidates) and the index of
// the files. Made once for a saved set, it serves every comparison with the same files.
struct CompareSide {
    PcgInventory inventory;
    ref_index::ReferenceIndex index;
};
CompareSide compare_side(const StateFiles& files);
// With `original_side`, compare_side of exactly the `original` files, made earlier; with
// `edited_inventory`, the edited main file's inventory as compare_side reads it.
Json compare(const StateFiles& original, const StateFiles& edited, const CompareSide* original_side = nullptr,
             const PcgInventory* edited_inventory = nullptr);

// A Set List slot in words: "empty"; the name of the Program or Combination it plays (the slot's
// own name first when it differs: "Solo (Warm Keys)"); else "Program 17/005" or "Song 0/003".
std::string slot_line(const ref_index::ReferenceIndex& index, const PcgSetListSlot& slot);

// ---------------------------------------------------------------------------------------------
// Edit operations on objects (bank_editing_objects.cpp, bank_editing_init.cpp,
// bank_editing_replace.cpp; the edit context is edit_context.hpp)
//
// Move, swap, copy, rename, set to Init and replace with a sound of another set, for Programs,
// Combinations, Drum Kits and Wave Sequences. Each resolver only reads the set and answers with a
// Resolution: either one refusal, its sentence for the user, and nothing else, or the changes with
// one change line, counts and a report (info "report": [one record]) that the label reads.

// The op types of Edit my set; the values are the "type" of recipe entries and requests.
inline constexpr std::string_view MOVE_OBJECT = "moveObject";
inline constexpr std::string_view SWAP_OBJECTS = "swapObjects";
inline constexpr std::string_view COPY_OBJECT = "copyObject";
inline constexpr std::string_view RENAME_OBJECT = "renameObject";
inline constexpr std::string_view INIT_OBJECT = "initObject";
inline constexpr std::string_view REPLACE_OBJECT = "replaceObject";
inline constexpr std::string_view SL_MOVE = "setListMove";
inline constexpr std::string_view SL_INSERT = "setListInsert";
inline constexpr std::string_view SL_REMOVE = "setListRemove";
inline constexpr std::string_view SL_SWAP_SLOTS = "setListSwapSlots";
inline constexpr std::string_view SL_COPY_SLOTS = "setListCopySlots";
inline constexpr std::string_view SL_DUPLICATE = "setListDuplicate";
inline constexpr std::string_view SL_RENAME = "setListRename";
inline constexpr std::string_view SL_CLEAR = "setListClear";
inline constexpr std::string_view SL_MOVE_LIST = "setListMoveList";
inline constexpr std::string_view SL_SWAP_LISTS = "setListSwapLists";
inline constexpr std::string_view SL_SLOT_SETTINGS = "setListSlotSettings";
inline constexpr std::string_view SL_SETTINGS = "setListSettings";
inline constexpr std::string_view SL_ASSIGN = "setListAssign";
inline constexpr std::string_view SL_SORT = "setListSort";

inline constexpr std::array<std::string_view, 6> OBJECT_OPS{MOVE_OBJECT,   SWAP_OBJECTS, COPY_OBJECT,
                                                            RENAME_OBJECT, INIT_OBJECT,  REPLACE_OBJECT};
inline constexpr std::array<std::string_view, 14> SET_LIST_OPS{
    SL_MOVE,      SL_INSERT,     SL_REMOVE,        SL_SWAP_SLOTS, SL_COPY_SLOTS, SL_DUPLICATE, SL_RENAME,
    SL_CLEAR,     SL_MOVE_LIST,  SL_SWAP_LISTS,    SL_SLOT_SETTINGS, SL_SETTINGS, SL_ASSIGN,  SL_SORT};
// Every Edit my set op type (24); the other registered types are tidy operations.
inline const std::set<std::string, std::less<>> EDIT_OP_TYPES = [] {
    std::set<std::string, std::less<>> types;
    for (std::string_view type : OBJECT_OPS) types.emplace(type);
    for (std::string_view type : SET_LIST_OPS) types.emplace(type);
    for (std::string_view type : sample_editing::SAMPLE_OPS) types.emplace(type);
    return types;
}();

inline constexpr std::string_view PLACED_REASON = "It is placed in your Plexa. Take it out of your Plexa first.";
inline constexpr std::string_view OWN_SAMPLES_REASON =
    "It plays samples of its own set. Bringing samples in is not part of Edit my set yet: use Add to my set for this "
    "sound.";
inline constexpr std::string_view OTHER_MODEL_REASON =
    "That set is for another keyboard. A sound can only be brought in from a set of the same keyboard (DUDERU or "
    "NAUTILUS).";
inline constexpr std::string_view PARTIAL_EDIT_REASON =
    "This file does not hold everything of your keyboard that can name this sound: {missing}. What stays in the "
    "keyboard's memory names sounds by number, so it would play another sound after this change. Save your whole set "
    "on the keyboard (Save All), import that file, and edit it there.";
inline constexpr std::string_view IN_USE_TEMPLATE =
    "{uses} use{s} it. Choose what they play instead (another sound), clear those Set List slots, or keep it.";
inline constexpr std::string_view NOT_ONLY_LISTS =
    "{uses} use{s} it. Only Set List slots can be cleared: choose another sound for the others, or keep it.";

// The resolvers of the six object op types; params as the op's "params" (any JSON value).
set_tidying::Resolution resolve_move(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_swap(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_copy(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_rename(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_init(set_tidying::ResolveContext& ctx, const Json& params);
set_tidying::Resolution resolve_replace(set_tidying::ResolveContext& ctx, const Json& params);
// "Moved 'Piano'", "Swapped 'A' and an empty slot", "Set 'Brush Kit' to Init", ...; "Edited a
// sound" without a report. Read from the resolution's report only.
std::string label_object(const Json& params, const set_tidying::Resolution& resolution);

// Whether a Program record (from its record start) plays samples that would have to travel with
// it: its own set's user-sample bank (`uuid`), the Sampling stereo bank, or a bank from outside.
bool plays_own_samples(ByteView program_record, const std::optional<std::string>& uuid);
// Whether every multisample a Drum Kit record (from its name) or a Wave Sequence record (from its
// lead) names is built into the keyboard; true without any.
bool rom_only(std::string_view kind, ByteView record);

// Registers every object op type with the recipe engine, each labelled by label_object.
void register_operations();

}  // namespace quorvex::bank_editing
