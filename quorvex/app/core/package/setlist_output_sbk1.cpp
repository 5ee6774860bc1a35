// The user's own slot record kept around a new sound, and the refusals of adding into one of
// the user's own Set Lists.
#include "core/package/setlist_output.hpp"

#include <algorithm>

#include "core/pcg/sbk1_refs.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

// Expects the new sound's record to stand in the image already, with record_before holding the
// bytes that were there earlier. Running it before the new record is written would lose the user's
// comment again.
void keep_own_slot_record(std::span<std::uint8_t> image, const std::vector<PcgChunk>& chunks, std::int64_t offset,
                          std::int64_t record_size, ByteView record_before, const Json* slot_settings) {
    Sbk1SlotPlace place = sbk1_slot_place(ByteView(image), chunks, offset);
    // With both sizes equal to the place's own, one comment offset serves the old and the new
    // record, and the tail copied below ends exactly where the slot's record ends.
    if (record_size != place.record_size() || static_cast<std::int64_t>(record_before.size()) != record_size)
        throw ValueError("the saved slot record at " + std::to_string(offset) + " is not " +
                         std::to_string(record_size) + " bytes long");
    // The free slot held no sound: the new sound's record, settings and all, is as its own slot
    // had it. Only a comment the user wrote on the slot stays.
    auto at = static_cast<std::size_t>(offset);
    auto comment = static_cast<std::size_t>(sbk1_comment_offset(record_size));
    // A first byte of zero means the user wrote no comment, and the new sound's comment stays.
    // Otherwise everything from the comment to the record's end is taken from the old bytes.
    if (record_before.u8(comment) != 0)
        std::copy(record_before.begin() + static_cast<std::ptrdiff_t>(comment), record_before.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(at + comment));
    // Written after the tail copy, so the placement's settings have the last word. A null pointer
    // or an empty object leaves the record's settings alone.
    if (slot_settings && slot_settings->is_object() && !slot_settings->empty())
        write_sbk1_slot_settings(image, place, *slot_settings);
}

namespace {

// The Set Lists of both files, number by number: same numbers, same stored size, same record
// size. Copy jobs (destination offset, base offset, size) when they match.
struct CopyJob {
    std::int64_t destination = 0;
    std::int64_t base = 0;
    std::int64_t size = 0;
};

// Equal counts plus every destination number found in the base mean the two sets of numbers are
// the same. Jobs are added along the way, so after false the vector may hold some: with lists 0,
// 1, 2 against 0, 1, 3 two jobs can be there already. The caller must then drop them all.
bool same_layout(const SetListMaps& destination, const SetListMaps& base, std::vector<CopyJob>& jobs) {
    if (destination.size() != base.size()) return false;
    for (const auto& [index, map] : destination) {
        auto other = base.find(index);
        if (other == base.end()) return false;
        if (map->object_size <= 0 || other->second->object_size != map->object_size ||
            other->second->slot_record_size != map->slot_record_size)
            return false;
        jobs.push_back({map->offset, other->second->offset, map->object_size});
    }
    return true;
}

}  // namespace

// Works in stages, each ending the call if it found a refusal: the chosen lists, the base file's
// lists, the layouts, then the slots. The image is changed only after the layouts match, but a
// used slot is found after that change, so the caller must not write the image out when refusals
// are present.
void into_refusals(Project& project, const std::set<std::int64_t>& into, Bytes& image, const SetListMaps& sdb1_maps,
                   const SetListMaps& sbk1_maps, SetListPatchResult& result) {
    if (into.empty()) return;
    std::map<std::int64_t, MySetList> mine = my_set_lists(project);
    for (std::int64_t index : into) {
        auto own = mine.find(index);
        if (own == mine.end() || !sdb1_maps.contains(index) || !sbk1_maps.contains(index)) {
            result.refusals.push_back(into_text(INTO_MISSING, index));
            continue;
        }
        if (own->second.used.empty()) {
            result.refusals.push_back(into_text(INTO_EMPTY, index));
            continue;
        }
        for (std::string& text : into_list_conflicts(project, &own->second, index))
            result.refusals.push_back(std::move(text));
    }
    // Refusals of all chosen lists are gathered before stopping, so the user sees them together.
    if (!result.refusals.empty()) return;

    std::string base_path = add_base_lists_pcg(project).first;
    PcgInventory base;
    Bytes base_bytes;
    // The user's own set, read beneath the folder held for it.
    const DonorRecord* own = add_base_donor(project);
    // Without a base path the inventory stays empty, and each chosen list is then refused as
    // missing below.
    if (!base_path.empty())
        base = parse_pcg_inventory(own ? set_ref_for(*own, base_path) : SetRef{}, base_path, DEFAULT_PCG_MAX_DEPTH,
                                   DEFAULT_PCG_MAX_NAME_CANDIDATES, &base_bytes);
    // These maps point into the base inventory, which must outlive them.
    SetListMaps base_sdb1 = set_list_map_by_index(base.set_list_maps);
    SetListMaps base_sbk1 = set_list_map_by_index(base.set_list_bank_maps);
    for (std::int64_t index : into)
        if (!base_sdb1.contains(index) || !base_sbk1.contains(index)) result.refusals.push_back(into_text(INTO_MISSING, index));
    if (!result.refusals.empty()) return;
    std::vector<CopyJob> jobs;
    // The SBK1 jobs join the SDB1 jobs in one vector, and no byte is copied until both halves have
    // matched.
    if (!same_layout(sdb1_maps, base_sdb1, jobs) || !same_layout(sbk1_maps, base_sbk1, jobs)) {
        result.refusals.push_back(std::string(INTO_SHAPE));
        return;
    }
    // All Set Lists are copied back as saved, not just the ones receiving sounds.
    for (const CopyJob& job : jobs) {
        ByteView from = ByteView(base_bytes).need_sub(static_cast<std::size_t>(job.base),
                                                      static_cast<std::size_t>(job.size), "saved Set List");
        ByteView(image).need_sub(static_cast<std::size_t>(job.destination), static_cast<std::size_t>(job.size),
                                 "Set List");
        std::copy(from.begin(), from.end(), image.begin() + static_cast<std::ptrdiff_t>(job.destination));
    }

    // Checked after the copy, so the name fields read here are those of the user's saved file.
    Placements placements = occupied_target_placements(project);
    for (std::int64_t index : into) {
        const PcgSetListMap& target = *sbk1_maps.at(index);
        auto placed = placements.find(index);
        if (placed == placements.end()) continue;
        for (const PatchSelection* patch : placed->second) {
            std::int64_t slot = to_whole_number(Json(patch->target_slot));
            // Negative slots cannot arrive here, since occupied_set_list admits only 0 to 127.
            if (slot >= static_cast<std::int64_t>(target.slots.size())) continue;
            ByteView field = ByteView(image).sub(
                static_cast<std::size_t>(target.slots[static_cast<std::size_t>(slot)].offset), NAME_FIELD_SIZE);
            if (std::any_of(field.begin(), field.end(), [](std::uint8_t byte) { return byte != 0; }))
                result.refusals.push_back("Slot " + zero_padded(slot) + " of your " + mine.at(index).label() +
                                          " is in use. Your own sounds are never replaced: choose an empty slot.");
        }
    }
}

}  // namespace quorvex
