// The writer's result records, SBK1 record conversion and keyboard names.
#include "core/package/setlist_output.hpp"

#include <algorithm>

#include "core/pcg/korg_strings.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

// These keys are snake_case, while the enclosing SetListPatchResult uses camelCase, so a reader of
// the nested slotPatches must expect both styles.
Json SetListSlotPatch::to_dict() const {
    Json out = Json::object();
    out["target_set_list_index"] = target_set_list_index;
    out["target_slot_index"] = target_slot_index;
    out["source_set_list_index"] = source_set_list_index;
    out["source_slot_index"] = source_slot_index;
    out["display_name"] = display_name;
    out["reference_hex"] = reference_hex;
    out["status"] = status;
    out["detail"] = detail;
    out["storage"] = storage;
    return out;
}

// moved_lists, checksums and names_unchecked, which the layout write also sets on the result, do
// not appear in this JSON.
Json SetListPatchResult::to_dict() const {
    Json out = Json::object();
    out["pcgPath"] = pcg_path;
    out["sourcePcgPath"] = source_pcg_path;
    out["applied"] = applied;
    out["patchedSlotCount"] = patched_slot_count;
    out["clearedSlotCount"] = cleared_slot_count;
    out["sbk1Mirrored"] = sbk1_mirrored;
    out["sbk1PatchedSlotCount"] = sbk1_patched_slot_count;
    out["sbk1ClearedSlotCount"] = sbk1_cleared_slot_count;
    // Set to an empty array before the loop, so the key holds a list even when nothing was
    // renamed.
    out["renamedSetLists"] = Json::array();
    for (const Json& entry : renamed_set_lists) out["renamedSetLists"].push_back(entry);
    out["slotPatches"] = Json::array();
    for (const SetListSlotPatch& patch : slot_patches) out["slotPatches"].push_back(patch.to_dict());
    out["warnings"] = warnings;
    out["errors"] = errors;
    out["refusals"] = refusals;
    out["intoSetList"] = into_set_list;
    return out;
}

// A record of the right size is copied unchanged. Otherwise only the leading 30 bytes and the
// comment are carried over; everything else keeps the values of an empty record of the destination
// size.
Bytes convert_sbk1_record(ByteView record, std::int64_t destination_record_size) {
    if (static_cast<std::int64_t>(record.size()) == destination_record_size) return Bytes(record.begin(), record.end());
    Bytes converted = empty_sbk1_slot_record(destination_record_size);
    constexpr std::size_t LEAD = 30;  // name, type, bank, number and bytes 27..29
    std::copy_n(record.begin(), std::min(LEAD, record.size()), converted.begin());
    // The comment's offset depends on the record size, so each side needs its own.
    auto from = static_cast<std::size_t>(sbk1_comment_offset(static_cast<std::int64_t>(record.size())));
    auto to = static_cast<std::size_t>(sbk1_comment_offset(destination_record_size));
    // Either offset may lie at or past the end of its record. Leaving here also keeps the unsigned
    // subtractions below from wrapping.
    if (from >= record.size() || to >= converted.size()) return converted;
    std::size_t count = std::min({static_cast<std::size_t>(SBK1_SLOT_COMMENT_SIZE), record.size() - from,
                                  converted.size() - to});
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(from), count,
                converted.begin() + static_cast<std::ptrdiff_t>(to));
    return converted;
}

}  // namespace quorvex
