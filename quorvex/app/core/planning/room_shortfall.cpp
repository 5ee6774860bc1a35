/*
 * Counts, for each kind of object, how many found a slot and how many needed one, and turns a
 * shortage into one sentence. room_by_kind does the counting and ordering, and room_shortfall_text
 * adds up its rows and words them. Objects refused for a reason other than room are left out of
 * both numbers, so the sentence speaks of free slots alone.
 */
#include "core/planning/room_shortfall.hpp"

#include <algorithm>

#include "core/objects/object_carrying.hpp"

namespace quorvex {

namespace {

constexpr std::string_view NO_ROOM = "no_capacity";

// Two type names are written apart for the reader, and anything but 1 takes an s: "DrumKit" with 2
// gives "Drum Kits", and with 1 "Drum Kit".
std::string plural_kind(std::string_view object_type, std::int64_t count) {
    std::string words = object_type == "DrumKit"        ? "Drum Kit"
                        : object_type == "WaveSequence" ? "Wave Sequence"
                                                        : std::string(object_type);
    if (count != 1) words += "s";
    return words;
}

}  // namespace

std::vector<RoomOfKind> room_by_kind(const std::vector<PcgObjectAllocation>& allocations) {
    std::vector<RoomOfKind> kinds;
    for (const PcgObjectAllocation& allocation : allocations) {
        const bool fit = object_carrying::is_placed_status(allocation.status);
        if (!fit && allocation.status != NO_ROOM) continue;  // refused for another reason, told as that
        const std::string& type = allocation.source.object_type;
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const RoomOfKind& k) { return k.object_type == type; });
        // insert returns an iterator into the grown vector. The old one could not be used, as
        // growing may move the elements.
        if (kind == kinds.end()) kind = kinds.insert(kinds.end(), RoomOfKind{type, 0, 0});
        kind->fit += fit ? 1 : 0;
        // Counted for placed and unplaced objects alike, so needed minus fit is the number without
        // a slot.
        ++kind->needed;
    }
    // Programs, then Combinations, then the rest as met: the order the keyboard's banks are told in.
    const auto rank = [](const RoomOfKind& kind) {
        return kind.object_type == "Program" ? 0 : kind.object_type == "Combination" ? 1 : 2;
    };
    // The sort must be stable: kinds of rank 2 compare as equal, and only a stable sort leaves
    // them in the order they were met.
    std::stable_sort(kinds.begin(), kinds.end(), [&](const RoomOfKind& a, const RoomOfKind& b) { return rank(a) < rank(b); });
    return kinds;
}

std::optional<std::string> room_shortfall_text(const std::vector<PcgObjectAllocation>& allocations,
                                               std::string_view set_first, bool adding) {
    const std::vector<RoomOfKind> kinds = room_by_kind(allocations);
    std::int64_t fit = 0, needed = 0;
    for (const RoomOfKind& kind : kinds) {
        fit += kind.fit;
        needed += kind.needed;
    }
    // Also the way out when nothing was counted, as 0 equals 0. Beyond this point there is at
    // least one kind.
    if (fit == needed) return std::nullopt;
    std::string text = std::string(set_first) + " has no room for " + std::to_string(needed - fit) + " of the " +
                       std::to_string(needed) + " sounds placed: ";
    // With 4 of 6 Programs, 1 of 1 Combination and 0 of 2 Drum Kits the text says no room for 4 of
    // the 9, then "4 of 6 Programs fit, 1 of 1 Combination, and 0 of 2 Drum Kits". The verb stands
    // after the first kind only, and the plural follows the number needed.
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i) text += i + 1 == kinds.size() ? ", and " : ", ";
        text += std::to_string(kinds[i].fit) + " of " + std::to_string(kinds[i].needed) + " " +
                plural_kind(kinds[i].object_type, kinds[i].needed) + (i == 0 ? " fit" : "");
    }
    // The user's own set gains room only from the user; a new set, from fewer sounds or a roomier base.
    return text + (adding ? ". Place fewer sounds, or free slots of your set first (Duplicates and unused sounds)."
                          : ". Place fewer Set Lists, or build it on a set with more free banks.");
}

}  // namespace quorvex
