// bank_editing: what differs between two states of one set.
//
// compare tells, for the saved set and the same set after changes (an edit recipe applied, or
// new sounds added), which objects hold a different record and how (only renamed, only their
// references moved, or another sound), which Set Lists got a new name or new settings, and which
// Set List slots changed, each slot told in words. Raw byte ranges are compared, nothing decoded
// beyond the reference index and the inventories. Only reads its inputs.
#pragma once

#include <string>

#include "core/objects/ref_index.hpp"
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

// A Set List slot in words: "empty"; the name of the Program or Combination it plays (the slot's
// own name first when it differs: "Solo (Warm Keys)"); else "Program 17/005" or "Song 0/003".
std::string slot_line(const ref_index::ReferenceIndex& index, const PcgSetListSlot& slot);

}  // namespace quorvex::bank_editing
