/*
 * Compares two states of one set and reports the differences as JSON rows. The overload on file
 * buffers only wraps them in views and hands these to the overload on StateFiles, which indexes
 * both states, compares the object records, and then compares the Set Lists if their bytes differ
 * at all. The views point into the caller's buffers, so these must stay alive and unchanged during
 * the call, and as long as a CompareSide made from them is in use. An object is matched by its
 * coordinate, a Set List by its index and a slot by its position.
 */
#include "core/edit/bank_editing.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "core/objects/edit_item.hpp"
#include "core/setlists/list_editing.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using ref_index::Coord;
using ref_index::FileBuffers;

using list_editing::SLOTS;
constexpr std::int64_t NAME_BYTES = 24;
constexpr std::int64_t SETTINGS_BYTES = 16;

// bytes[from, from + length), cut at the end of the data.
ByteView span(ByteView bytes, std::int64_t from, std::int64_t length) {
    // Clamping `from` first keeps size - from at zero or more, so the second clamp has a valid
    // range. With 100 bytes, from 90 and length 24 give the last 10 bytes, and from 120 gives an
    // empty view.
    auto size = static_cast<std::int64_t>(bytes.size());
    from = std::clamp<std::int64_t>(from, 0, size);
    length = std::clamp<std::int64_t>(length, 0, size - from);
    return ByteView(bytes.data() + from, static_cast<std::size_t>(length));
}

bool same(ByteView a, ByteView b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

// The reference points into the map, so it is valid only while that entry stays there.
const Bytes& file_of(const FileBuffers& state, std::string_view key) {
    auto found = state.find(std::string(key));
    if (found == state.end()) throw KeyError::missing(key);
    return found->second;
}

StateFiles files_of(const FileBuffers& state) {
    StateFiles files{ByteView(file_of(state, ref_index::PRIMARY)), std::nullopt};
    auto found = state.find(std::string(ref_index::COMPANION));
    if (found != state.end()) files.companion = ByteView(found->second);
    return files;
}

Json object_rows(const ref_index::ReferenceIndex& before, ByteView before_bytes,
                 const ref_index::ReferenceIndex& after, ByteView after_bytes) {
    std::vector<Coord> coords;
    coords.reserve(before.objects.size());
    for (const auto& [coord, entry] : before.objects) coords.push_back(coord);
    // Sorted so that the order of the rows follows the coordinates and not the order in which the
    // index holds its objects.
    std::sort(coords.begin(), coords.end());
    Json rows = Json::array();
    for (const Coord& coord : coords) {
        const ref_index::ObjectEntry* edited = after.objects.find(coord);
        if (!edited) continue;
        const std::optional<ByteView> old_record = before.record_view(before_bytes, coord);
        const std::optional<ByteView> new_record = after.record_view(after_bytes, coord);
        // Two coordinates without a record also count as equal here and give no row.
        if (old_record == new_record) continue;
        const ref_index::ObjectEntry& original = *before.objects.find(coord);
        Json row = Json::object();
        row["item"] = edit_item::item_dict(coord);
        row["before"] = original.name;
        row["after"] = edited->name;
        bool same_content = before.content_key(before_bytes, coord) == after.content_key(after_bytes, coord);
        // Content is judged before the name, so a record with both another content and another
        // name is a "sound" change. "references" is what remains: the records differ, yet content
        // key and name agree.
        row["change"] = !same_content ? "sound" : original.name != edited->name ? "renamed" : "references";
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

std::string slot_line(const ref_index::ReferenceIndex& index, const PcgSetListSlot& slot) {
    if (!sbk1_slot_is_assigned(slot)) return "empty";
    // Type 1 is a Program and type 0 a Combination. All other types are told as a Song, which is
    // not looked up in the index and so shows its numbers.
    std::string kind = slot.ref_type == 1   ? std::string(ref_index::PROGRAM)
                       : slot.ref_type == 0 ? std::string(ref_index::COMBINATION)
                                            : std::string("Song");
    const ref_index::ObjectEntry* object =
        kind == "Song" ? nullptr : index.objects.find(Coord{kind, slot.ref_bank_index, slot.ref_patch_number});
    std::string place = object ? object->name
                               : kind + " " + std::to_string(slot.ref_bank_index) + "/" + zero_padded(slot.ref_patch_number);
    std::string own = strip_unicode(slot.name);
    // The slot's own name is shown only when it adds something: a blank one, or one equal to the
    // sound's name, gives the place alone.
    if (!own.empty() && own != place) return own + " (" + place + ")";
    return place;
}

Json compare(const FileBuffers& original, const FileBuffers& edited) {
    const StateFiles before = files_of(original);
    const auto lists = edited.find(std::string(ref_index::COMPANION));
    StateFiles after{ByteView(file_of(edited, ref_index::PRIMARY)), std::nullopt};
    // A companion that is lacking is not a fault yet. The overload on StateFiles decides that,
    // since it depends on where the earlier state keeps its lists.
    if (lists != edited.end()) after.companion = ByteView(lists->second);
    return compare(before, after);
}

CompareSide compare_side(const StateFiles& files) {
    // Each main file read once: for its index and, when it holds the Set Lists, for them.
    CompareSide side{parse_pcg_inventory_bytes(files.primary, {}, DEFAULT_PCG_MAX_DEPTH, 0), {}};
    // The index is built from the inventory already stored in `side`, so the main file is not
    // parsed a second time.
    side.index = ref_index::build_index(files.primary, files.companion, &side.inventory);
    return side;
}

Json compare(const StateFiles& original, const StateFiles& edited, const CompareSide* original_side,
             const PcgInventory* edited_inventory) {
    const ByteView before_primary = original.primary;
    const ByteView after_primary = edited.primary;
    // `made` and `after_parsed` own what is computed here when the caller hands in nothing. The
    // references below point into them, so both must live to the end of the function.
    std::optional<CompareSide> made;
    const CompareSide& before_side = original_side ? *original_side : made.emplace(compare_side(original));
    std::optional<PcgInventory> after_parsed;
    const PcgInventory& after_inventory =
        edited_inventory ? *edited_inventory
                         : after_parsed.emplace(parse_pcg_inventory_bytes(after_primary, {}, DEFAULT_PCG_MAX_DEPTH, 0));
    const PcgInventory& before_inventory = before_side.inventory;
    const ref_index::ReferenceIndex& before = before_side.index;
    const ref_index::ReferenceIndex after = ref_index::build_index(after_primary, edited.companion, &after_inventory);

    Json result = Json::object();
    result["objects"] = object_rows(before, before_primary, after, after_primary);
    result["setListSlots"] = Json::array();
    result["setLists"] = Json::array();

    // The earlier state alone decides where the lists are read, for both sides. If it has a
    // companion, the edited state must have one too.
    const bool lists_in_primary = !original.companion;
    if (!lists_in_primary && !edited.companion) throw KeyError::missing(ref_index::COMPANION);
    const ByteView before_lists = lists_in_primary ? before_primary : *original.companion;
    const ByteView after_lists = lists_in_primary ? after_primary : *edited.companion;
    if (same(before_lists, after_lists)) return result;

    // The Set Lists read from an inventory do not depend on its name candidates.
    std::optional<PcgInventory> old_parsed, new_parsed;
    const PcgInventory& old_inventory =
        lists_in_primary ? before_inventory : old_parsed.emplace(parse_pcg_inventory_bytes(before_lists));
    const PcgInventory& new_inventory =
        lists_in_primary ? after_inventory : new_parsed.emplace(parse_pcg_inventory_bytes(after_lists));
    // Lists are paired by index because their order in the two inventories may differ. If an index
    // came twice, the last list with it would be used.
    std::map<std::int64_t, const PcgSetListMap*> new_lists;
    for (const PcgSetListMap& list : new_inventory.set_list_bank_maps) new_lists[list.index] = &list;
    for (const PcgSetListMap& old_list : old_inventory.set_list_bank_maps) {
        auto match = new_lists.find(old_list.index);
        if (match == new_lists.end()) continue;
        const PcgSetListMap& new_list = *match->second;
        const std::int64_t size = old_list.slot_record_size;
        // The settings follow the 24 name bytes and all SLOTS records, so their place depends on
        // the record size. The earlier list's size is used on both sides, which takes for granted
        // that both states have slot records of the same length.
        const std::int64_t settings_at = NAME_BYTES + SLOTS * size;
        bool list_changed = old_list.name != new_list.name ||
                            !same(span(before_lists, old_list.offset + settings_at, SETTINGS_BYTES),
                                  span(after_lists, new_list.offset + settings_at, SETTINGS_BYTES));
        if (list_changed) {
            Json row = Json::object();
            row["list"] = old_list.index;
            row["before"] = old_list.name;
            row["after"] = new_list.name;
            result["setLists"].push_back(std::move(row));
        }
        // Bounded by both slot vectors, so that indexing either one by position stays in range.
        const std::size_t slots =
            std::min({old_list.slots.size(), new_list.slots.size(), static_cast<std::size_t>(SLOTS)});
        for (std::size_t position = 0; position < slots; ++position) {
            const PcgSetListSlot& old_slot = old_list.slots[position];
            const PcgSetListSlot& new_slot = new_list.slots[position];
            // Only the slot's own bytes count. Renaming a Program that a slot plays gives an
            // object row but no slot row, as the slot's record stays the same.
            if (same(span(before_lists, old_slot.offset, size), span(after_lists, new_slot.offset, size))) continue;
            Json row = Json::object();
            row["list"] = old_list.index;
            row["slot"] = static_cast<std::int64_t>(position);
            // Each side is worded with its own index, so the earlier text names the sound as it
            // was called before the changes.
            row["before"] = slot_line(before, old_slot);
            row["after"] = slot_line(after, new_slot);
            result["setListSlots"].push_back(std::move(row));
        }
    }
    return result;
}

}  // namespace quorvex::bank_editing
