/*
 * Turns one JSON change into byte edits of a file's Set Lists. apply_set_list picks the file and
 * hands its working and earlier bytes to apply_change, which builds a ListLayout from the earlier
 * bytes and uses its offsets on both buffers, so the two must be laid out alike. Copied slots and
 * lists go in first; names, settings and assignments then edit the result, so a later step wins
 * where two write the same bytes. sync_sdb1 runs last, on the finished bytes, for the slots and
 * lists collected on the way. Value and type errors leave apply_set_list as TidyErrors.
 */
#include "core/setlists/list_editing.hpp"

#include <algorithm>
#include <exception>

#include "core/pcg/korg_strings.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::list_editing {

namespace {

constexpr std::string_view NO_LISTS = "This set's file holds no Set Lists.";
// Shared by the layout checks, put, region and the writers' own size checks, so the user reads one
// sentence whichever bound was broken.
constexpr std::string_view UNREADABLE = "The Set Lists of this set could not be read as the keyboard saved them.";
constexpr std::int64_t TRAILER_SIZE = SBK1_SET_LIST_TRAILER_SIZE;

// Both values are known to be non-negative before the casts, so their unsigned sum cannot wrap:
// two numbers below 2^63 add up to less than 2^64. A signed sum could overflow here.
bool within(std::int64_t offset, std::int64_t size, std::size_t total) {
    return offset >= 0 && size >= 0 && static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(size) <= total;
}

// A copy of the bytes [offset, offset + size) that lie inside `data`.
Bytes copy_out(ByteView data, std::int64_t offset, std::int64_t size) {
    // An offset at or past the end gives an empty result instead of a refusal, and a range that
    // runs over the end is cut short. A caller that needs the full length has to check it.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= data.size()) return {};
    const std::size_t end = std::min<std::size_t>(data.size(), static_cast<std::size_t>(offset) + static_cast<std::size_t>(size));
    return Bytes(data.begin() + offset, data.begin() + static_cast<std::ptrdiff_t>(end));
}

// Writes over bytes that must already be there: a Set List change never grows or moves a file.
void put(std::span<std::uint8_t> data, std::int64_t offset, ByteView bytes) {
    // The bounds test comes before the copy, so a refused write changes no byte.
    if (!within(offset, static_cast<std::int64_t>(bytes.size()), data.size())) throw SetListError(std::string(UNREADABLE));
    std::copy(bytes.begin(), bytes.end(), data.begin() + offset);
}

// A writable view into `data`, not a copy: what is written through it lands in the file's bytes.
// Unlike copy_out, it refuses a range that does not fit instead of shortening it.
std::span<std::uint8_t> region(std::span<std::uint8_t> data, std::int64_t offset, std::int64_t size) {
    if (!within(offset, size, data.size())) throw SetListError(std::string(UNREADABLE));
    return data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

// When two maps carry the same index, the later one replaces the earlier.
std::map<std::int64_t, PcgSetListMap> by_index(const std::vector<PcgSetListMap>& maps) {
    std::map<std::int64_t, PcgSetListMap> out;
    for (const PcgSetListMap& map : maps) out.insert_or_assign(map.index, map);
    return out;
}

// Folds the two conversion errors into "no number", so that write_slot_settings can refuse with a
// sentence naming the setting. Other exceptions pass through.
std::optional<std::int64_t> whole_or_none(const Json& value) {
    try {
        return to_whole_number(value);
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const TypeError&) {
        return std::nullopt;
    }
}

struct Range {
    const char* key;
    std::int64_t low;
    std::int64_t high;
};
// Both bounds are inclusive. The color is range-checked with the rest but is written by a call of
// its own in write_slot_settings.
constexpr Range SLOT_RANGES[] = {{"font", 0, 4},     {"transpose", -24, 24}, {"holdTime", 0, 22}, {"volume", 0, 127},
                                 {"keyboardTrack", 0, 15}, {"dynamics", 0, 127}, {"color", 0, 15}};

// Null means the key is absent or `settings` is no object. A key that is present with a JSON null
// gives a real pointer, so callers still see it as sent. The pointer refers into `settings` and
// must not outlive it.
const Json* member(const Json& settings, const char* key) {
    if (!settings.is_object()) return nullptr;
    auto found = settings.find(key);
    return found == settings.end() ? nullptr : &*found;
}

// A JSON null passes; member then finds nothing in it, so the writers treat it as a change with no
// settings.
void require_mapping(const Json& settings, std::string_view what) {
    if (!settings.is_null() && !settings.is_object()) throw TypeError(std::string(what) + " must be a mapping, got " + json_str(settings));
}

// The entries under one key of a change; none for an absent, null or empty value.
const Json& entries(const Json& change, const char* key) {
    // Static because the function returns a reference: the empty list has to outlive the call.
    static const Json none = Json::array();
    const Json* value = member(change, key);
    if (!value || !json_truthy(*value)) return none;
    if (!value->is_array()) throw TypeError(std::string("'") + key + "' must be a list of entries, got " + json_str(*value));
    return *value;
}

// Checks the entry's length exactly, which is what lets apply_change index e[0], e[1] and so on
// without further tests.
const Json& entry(const Json& item, const char* key, std::size_t items) {
    if (!item.is_array() || item.size() != items)
        throw ValueError(std::string("a '") + key + "' entry must hold " + std::to_string(items) + " values, got " +
                         json_str(item));
    return item;
}

std::int64_t whole(const Json& value) { return to_whole_number(value); }

// A setting's whole number, or the setting's own refusal naming what was sent.
std::int64_t whole_setting(const Json& value, std::string_view rule) {
    // Takes only what exact_whole_number accepts. Anything else is quoted back in the refusal,
    // clipped so that a long value cannot swamp the sentence.
    if (const std::optional<std::int64_t> number = exact_whole_number(value)) return *number;
    const std::string shown = value.is_string() ? quoted_clipped(value.get_ref<const std::string&>()) : clip_text(dump_json(value));
    throw SetListError(std::string(rule) + ", not " + shown + ".");
}

}  // namespace

Bytes empty_slot(std::int64_t record_size) {
    // 29 bytes is the least that holds the five head bytes at 24..28, so a smaller size is raised
    // to keep the copy below inside the record.
    Bytes record(static_cast<std::size_t>(std::max<std::int64_t>(record_size, 29)), 0);
    std::copy(EMPTY_SLOT_HEAD.begin(), EMPTY_SLOT_HEAD.end(), record.begin() + 24);
    return record;
}

std::string default_list_name(std::int64_t index) { return "Set List " + zero_padded(index); }

std::string lists_file(const FileBuffers& buffers) {
    return buffers.contains(std::string(COMPANION)) ? std::string(COMPANION) : std::string(PRIMARY);
}

Bytes encoded_name(const Json& name) {
    const std::string text = name.is_null() ? std::string() : name.is_string() ? name.get<std::string>() : json_str(name);
    Bytes field = korg_bytes(text, NAME_SIZE);
    // Padding to the full field matters because put overwrites exactly the bytes it is given:
    // without it, the tail of a longer old name would stay behind a shorter new one.
    field.resize(NAME_SIZE, 0);
    return field;
}

ListLayout::ListLayout(ByteView data) : ListLayout(data, parse_pcg_inventory_bytes(data, {}, DEFAULT_PCG_MAX_DEPTH, 0)) {}

ListLayout::ListLayout(ByteView data, const PcgInventory& inventory) {
    // The maps are copied out of the inventory, so the layout stays usable after the inventory is
    // gone.
    sbk = by_index(inventory.set_list_bank_maps);
    sdb = by_index(inventory.set_list_maps);
    if (sbk.empty()) throw SetListError(std::string(NO_LISTS));
    // One record_size serves the whole layout, so Set Lists whose slot records differ in size are
    // refused instead of being read with the wrong stride.
    std::set<std::int64_t> sizes;
    for (const auto& [index, map] : sbk) sizes.insert(map.slot_record_size);
    if (sizes.size() != 1) throw SetListError(std::string(UNREADABLE));
    record_size = *sizes.begin();
    // Requiring 128 slots here is what allows slot_at to index without a size check. With 542-byte
    // records, a Set List spans 24 + 128 * 542 + 16 = 69416 bytes from its offset, and that whole
    // span must fit.
    for (const auto& [index, map] : sbk) {
        // Every record and trailer must lie inside the bytes, so no edit can reach past them.
        if (static_cast<std::int64_t>(map.slots.size()) < SLOTS || record_size < 29 ||
            !within(map.offset, NAME_SIZE + SLOTS * record_size + TRAILER_SIZE, data.size()))
            throw SetListError(std::string(UNREADABLE));
        // The slot offsets come from the inventory and are not computed from the list's offset, so
        // the span check above does not cover them and each is tested by itself.
        for (std::int64_t slot = 0; slot < SLOTS; ++slot)
            if (!within(map.slots[static_cast<std::size_t>(slot)].offset, record_size, data.size()))
                throw SetListError(std::string(UNREADABLE));
    }
}

bool ListLayout::has(std::int64_t index) const { return sbk.contains(index); }

// Also serves as the existence test for a Set List: apply_change calls it once only for its
// refusal.
std::int64_t ListLayout::list_at(std::int64_t index) const {
    auto found = sbk.find(index);
    if (found == sbk.end()) throw SetListError("There is no Set List " + zero_padded(index) + " in this set.");
    return found->second.offset;
}

std::int64_t ListLayout::slot_at(std::int64_t index, std::int64_t slot) const {
    auto found = sbk.find(index);
    // The slot is tested against SLOTS, not against the number of slots in the map, so a slot from
    // 128 up is refused even if the inventory lists more.
    if (found == sbk.end() || slot < 0 || slot >= SLOTS)
        throw SetListError("There is no slot " + zero_padded(slot) + " in Set List " + zero_padded(index) + " of this set.");
    return found->second.slots[static_cast<std::size_t>(slot)].offset;
}

std::int64_t ListLayout::trailer_at(std::int64_t index) const {
    // The trailer follows the name field and the 128 records: with a 24-byte name and 542-byte
    // records it starts 24 + 69376 = 69400 bytes after the list's offset.
    return list_at(index) + SBK1_SET_LIST_NAME_SIZE + SLOTS * record_size;
}

Bytes ListLayout::record(ByteView data, std::int64_t index, std::int64_t slot) const {
    return copy_out(data, slot_at(index, slot), record_size);
}

std::pair<Bytes, Bytes> ListLayout::header(ByteView data, std::int64_t index) const {
    return {copy_out(data, list_at(index), NAME_SIZE), copy_out(data, trailer_at(index), TRAILER_SIZE)};
}

void write_slot_settings(std::span<std::uint8_t> record, const Json& settings, std::int64_t record_size) {
    require_mapping(settings, "slot settings");
    std::map<std::string, std::int64_t> numbers;
    // The first pass only checks and collects. Nothing is written until all ranges have passed, so
    // a bad volume cannot leave a new font behind in the record.
    for (const Range& range : SLOT_RANGES) {
        const Json* value = member(settings, range.key);
        if (!value) continue;
        std::optional<std::int64_t> number = whole_or_none(*value);
        if (!number) throw SetListError(std::string(range.key) + " must be a number.");
        if (*number < range.low || *number > range.high)
            throw SetListError(std::string(range.key) + " must be " + std::to_string(range.low) + " to " +
                               std::to_string(range.high) + ".");
        numbers[range.key] = *number;
    }
    // Only the settings that were sent go into the codec object, and the call is left out when
    // there are none, so a change of color or comment alone does not touch them.
    Json codec = Json::object();
    for (const char* key : {"font", "transpose", "holdTime", "volume", "keyboardTrack", "dynamics"})
        if (numbers.contains(key)) codec[key] = numbers[key];
    // Handed on as sent; it is a switch, so it has no entry in SLOT_RANGES.
    if (const Json* on = member(settings, "dynamicsOn")) codec["dynamicsOn"] = *on;
    if (!codec.empty()) write_sbk1_record_settings(record, codec, record_size);
    if (numbers.contains("color")) write_sbk1_record_color(record, numbers["color"]);
    if (const Json* comment = member(settings, "comment")) {
        // A null comment becomes the empty text, and a value that is neither text nor null is
        // written in its text form.
        const std::string text = comment->is_string() ? comment->get<std::string>() : comment->is_null() ? "" : json_str(*comment);
        write_sbk1_record_comment(record, text, record_size);
    }
}

void write_list_settings(std::span<std::uint8_t> trailer, const Json& settings, std::int64_t record_size) {
    require_mapping(settings, "Set List settings");
    // Byte 12, the Slot Style, is the highest one written below, so 13 bytes are the least that
    // will do.
    if (trailer.size() < 13) throw SetListError(std::string(UNREADABLE));
    // Byte 0 is shared: bit 0 is the bypass and the seven bits above it hold the trim. Each write
    // masks out only its own part, so sending one setting keeps the other.
    if (const Json* bypass = member(settings, "eqBypass"))
        trailer[0] = static_cast<std::uint8_t>((trailer[0] & 0xFE) | (json_truthy(*bypass) ? 1 : 0));
    if (const Json* value = member(settings, "eqTrim")) {
        const std::int64_t trim = whole_setting(*value, "Input Trim must be a whole number from 0 to 99");
        if (trim < 0 || trim > 99) throw SetListError("Input Trim must be 0 to 99.");
        // The trim is stored as its distance from 99, one bit up: 99 gives 0, 90 gives 9 << 1 = 18
        // and 0 gives 198, which still fits the byte.
        trailer[0] = static_cast<std::uint8_t>((trailer[0] & 0x01) | ((99 - trim) << 1));
    }
    if (const Json* value = member(settings, "eqBands")) {
        // A null or empty value becomes an empty list, which the nine-band test below then
        // refuses; it does not reset the equalizer.
        const Json bands = json_truthy(*value) ? *value : Json::array();
        if (!bands.is_array()) throw TypeError("eqBands must be a list, got " + json_str(bands));
        std::vector<std::int64_t> gains;
        for (const Json& band : bands)
            gains.push_back(whole_setting(band, "Each band of the Graphic EQ must be a whole number"));
        // Gains count half decibels, so -36 to 36 stands for -18 dB to +18 dB. All nine are
        // checked before the first is stored.
        if (gains.size() != 9 || std::any_of(gains.begin(), gains.end(), [](std::int64_t g) { return g < -36 || g > 36; }))
            throw SetListError("The Graphic EQ has nine bands of -18 dB to +18 dB.");
        // Negative gains are stored in two's complement: -36 becomes 220 and -1 becomes 255.
        for (std::size_t i = 0; i < 9; ++i) trailer[1 + i] = static_cast<std::uint8_t>(gains[i] & 0xFF);
    }
    const Json* mode = member(settings, "controlMode");
    const Json* from_slot = member(settings, "controlFromSlot");
    // The record size tells the two keyboards apart. The mere presence of either key is refused
    // for the larger record, even when its value is null or false.
    if (record_size >= SBK1_SLOT_RECORD_SIZE && (mode || from_slot))
        throw SetListError("The Control Surface choices of a Set List are a DUDERU's: a NAUTILUS keeps none.");
    if (mode) {
        const std::int64_t number = whole_setting(*mode, "Control Surface Mode must be a whole number from 0 to 8");
        if (number < 0 || number > 8) throw SetListError("Control Surface Mode is 0 to 8.");
        trailer[10] = static_cast<std::uint8_t>(number);
    }
    if (from_slot) trailer[11] = json_truthy(*from_slot) ? 1 : 0;
    if (const Json* value = member(settings, "slotStyle")) {
        const std::int64_t style = whole_setting(*value, "Slot Style must be a whole number from 0 to 2");
        if (style < 0 || style > 2) throw SetListError("Slot Style is 16, 8 or 4 slots.");
        // The style takes the low two bits and the other six are kept: 0x85 with style 2 becomes
        // 0x86. Two bits could also hold 3, which the range test above keeps out.
        trailer[12] = static_cast<std::uint8_t>((trailer[12] & 0xFC) | style);
    }
}

void assign_slot(std::span<std::uint8_t> record, std::string_view kind, std::int64_t bank, std::int64_t number) {
    if (kind != "Program" && kind != "Combination") throw SetListError("A Set List slot plays a Program or a Combination.");
    // The patch byte is the furthest one this check needs to reach, and testing it first means a
    // short record is refused before its type byte changes.
    if (record.size() <= SBK1_SLOT_PATCH_OFFSET) throw SetListError(std::string(UNREADABLE));
    // The low two bits hold the type, 1 for a Program and 0 for a Combination; the upper six
    // belong to something else and are kept. A type byte of 0x85 becomes 0x84 for a Combination.
    record[SBK1_SLOT_TYPE_OFFSET] = static_cast<std::uint8_t>((record[SBK1_SLOT_TYPE_OFFSET] & 0xFC) | (kind == "Program" ? 1 : 0));
    repoint_sbk1_record(record, bank, number);
}

Json SlotInstruction::to_json() const {
    switch (action) {
        case Action::Copy: return Json::array({"copy", first, second});
        case Action::Empty: return Json::array({"empty"});
        case Action::Assign: return Json::array({"assign", kind, first, second});
        case Action::Self: break;
    }
    return Json::array({"self"});
}

void TouchedSlots::set(const SlotKey& key, SlotInstruction instruction, bool keep) {
    // The instruction is passed as an lvalue, so the map copies it and it is still intact for the
    // move below when the key already exists.
    auto [at, added] = instructions_.try_emplace(key, instruction);
    // Only a new key joins order_, which keeps the keys unique and in first-met order. A slot that
    // is copied and then renamed with `keep` stays a Copy; a later Assign replaces it without
    // moving its place.
    if (added) {
        order_.push_back(key);
    } else if (!keep) {
        at->second = std::move(instruction);
    }
}

// The pointer refers into the map: it stays valid while further slots are added, but a later set
// on the same key changes what it shows.
const SlotInstruction* TouchedSlots::find(const SlotKey& key) const {
    auto found = instructions_.find(key);
    return found == instructions_.end() ? nullptr : &found->second;
}

void sync_sdb1(std::span<std::uint8_t> data, const ListLayout& layout,
               const std::set<std::pair<std::int64_t, std::int64_t>>& slots, const std::set<std::int64_t>& lists) {
    // Copies inside one buffer, so the source must already hold its final name when this runs.
    auto copy_name = [&](std::int64_t from, std::int64_t to) {
        // An SDB1 name that does not lie inside the bytes is a copy the file lacks.
        if (!within(from, NAME_SIZE, data.size()) || !within(to, NAME_SIZE, data.size())) return;
        std::copy_n(data.begin() + from, NAME_SIZE, data.begin() + to);
    };
    for (const auto& [list, slot] : slots) {
        auto found = layout.sdb.find(list);
        if (found == layout.sdb.end() || slot >= static_cast<std::int64_t>(found->second.slots.size())) continue;
        // slot_at has to come before the indexing below: the test above catches only slots that
        // are too high, and a negative one is refused here.
        const std::int64_t from = layout.slot_at(list, slot);
        const PcgSetListSlot& copy = found->second.slots[static_cast<std::size_t>(slot)];
        copy_name(from, copy.name_offset);
        // The SDB1 entry's four reference bytes are the record's bytes 24..27: a moved, emptied or
        // assigned slot must name the same sound in both copies of the list.
        const std::int64_t reference = from + SBK1_SLOT_TYPE_OFFSET;
        // The last condition keeps the four bytes in front of the name. If they reached into it,
        // this copy would damage the name that was just written.
        if (within(reference, 4, data.size()) && within(copy.offset, 4, data.size()) && copy.offset + 4 <= copy.name_offset)
            std::copy_n(data.begin() + reference, 4, data.begin() + copy.offset);
    }
    for (std::int64_t list : lists) {
        auto found = layout.sdb.find(list);
        if (found == layout.sdb.end()) continue;
        copy_name(layout.list_at(list), found->second.name_offset);
    }
}

namespace {

TouchedSlots apply_change(Bytes& work, const Bytes& before, const std::string& file, const Json& change,
                          const PcgInventory* inventory) {
    const ListLayout layout = inventory ? ListLayout(ByteView(before), *inventory) : ListLayout(ByteView(before));
    const std::int64_t size = layout.record_size;
    TouchedSlots touched;
    std::set<std::int64_t> touched_lists;

    // A negative source_list asks for an empty slot, and source_slot is then ignored.
    struct SlotCopy {
        std::int64_t list, slot, source_list, source_slot;
    };
    std::vector<SlotCopy> copies;
    std::set<std::pair<std::int64_t, std::int64_t>> targets;
    for (const Json& item : entries(change, "slots")) {
        const Json& e = entry(item, "slots", 4);
        copies.push_back({whole(e[0]), whole(e[1]), whole(e[2]), whole(e[3])});
    }
    // With [0, 5, 1, 2] and [0, 5, 3, 4] the result would hang on the order of the entries, so a
    // repeated target is refused while nothing has been written yet.
    for (const SlotCopy& copy : copies)
        if (!targets.emplace(copy.list, copy.slot).second) throw SetListError("A slot would be written twice by the same change.");
    // All source records are read before the first write. That makes a swap work: [0, 0, 0, 1]
    // with [0, 1, 0, 0] exchanges the first two slots of Set List 0 without either overwriting the
    // other's source.
    std::vector<Bytes> records;
    for (const SlotCopy& copy : copies)
        records.push_back(copy.source_list >= 0 ? layout.record(before, copy.source_list, copy.source_slot) : empty_slot(size));

    std::vector<std::pair<std::int64_t, std::int64_t>> list_entries;
    for (const Json& item : entries(change, "lists")) {
        const Json& e = entry(item, "lists", 2);
        list_entries.emplace_back(whole(e[0]), whole(e[1]));
    }
    std::vector<std::int64_t> list_order;
    std::map<std::int64_t, std::pair<Bytes, Bytes>> headers;
    for (const auto& [list, source] : list_entries) {
        // Called only for its refusal: an unknown target list must stop the change before writing
        // begins.
        layout.list_at(list);
        // A header is the name and the trailer, without the slots; those move only through "slots"
        // entries. A negative source resets the list: target 7 gets the name "Set List 007" and a
        // trailer of zeros.
        auto header = source >= 0 ? layout.header(before, source)
                                  : std::pair<Bytes, Bytes>{encoded_name(default_list_name(list)), Bytes(TRAILER_SIZE, 0)};
        // A list named twice keeps its first place in the order but takes the header of its last
        // entry, whereas a repeated slot is refused.
        if (!headers.contains(list)) list_order.push_back(list);
        headers.insert_or_assign(list, std::move(header));
    }

    // Writing into the working bytes starts here. A refusal further down ends the change but does
    // not take back what was already written.
    std::span<std::uint8_t> data(work);
    for (std::size_t i = 0; i < copies.size(); ++i) put(data, layout.slot_at(copies[i].list, copies[i].slot), records[i]);
    for (const SlotCopy& copy : copies) {
        SlotInstruction instruction;
        instruction.action = copy.source_list >= 0 ? SlotInstruction::Action::Copy : SlotInstruction::Action::Empty;
        if (copy.source_list >= 0) instruction.first = copy.source_list, instruction.second = copy.source_slot;
        touched.set({file, copy.list, copy.slot}, instruction);
    }
    for (std::int64_t list : list_order) {
        put(data, layout.list_at(list), headers[list].first);
        put(data, layout.trailer_at(list), headers[list].second);
        touched_lists.insert(list);
    }
    for (const Json& item : entries(change, "slotNames")) {
        const Json& e = entry(item, "slotNames", 3);
        const std::int64_t list = whole(e[0]);
        const std::int64_t slot = whole(e[1]);
        // The name is the first field of the record, so writing at the slot's offset replaces it
        // and leaves the rest. Running after the copies, it renames the slot that was copied in.
        put(data, layout.slot_at(list, slot), encoded_name(e[2]));
        // The default instruction is Self, and `keep` lets an earlier Copy or Empty stand, because
        // a new name does not alter what the slot plays.
        touched.set({file, list, slot}, {}, true);
    }
    for (const Json& item : entries(change, "listNames")) {
        const Json& e = entry(item, "listNames", 2);
        const std::int64_t list = whole(e[0]);
        // Comes after the headers, so an explicit name replaces one that was copied with a list or
        // set by default.
        put(data, layout.list_at(list), encoded_name(e[1]));
        touched_lists.insert(list);
    }
    for (const Json& item : entries(change, "settings")) {
        const Json& e = entry(item, "settings", 3);
        const std::int64_t list = whole(e[0]);
        const std::int64_t slot = whole(e[1]);
        std::span<std::uint8_t> target = region(data, layout.slot_at(list, slot), size);
        // Edits a copy taken from the working bytes, so the settings build on what the earlier
        // steps wrote, and a refusal leaves this record in the file as it was.
        Bytes record(target.begin(), target.end());
        write_slot_settings(record, e[2].is_null() ? Json::object() : e[2], size);
        std::copy(record.begin(), record.end(), target.begin());
        touched.set({file, list, slot}, {}, true);
    }
    for (const Json& item : entries(change, "listSettings")) {
        const Json& e = entry(item, "listSettings", 2);
        const std::int64_t list = whole(e[0]);
        std::span<std::uint8_t> target = region(data, layout.trailer_at(list), TRAILER_SIZE);
        // The copy is needed because write_list_settings stores its settings one by one: a refusal
        // halfway would otherwise leave some of them in the file.
        Bytes trailer(target.begin(), target.end());
        write_list_settings(trailer, e[1].is_null() ? Json::object() : e[1], size);
        std::copy(trailer.begin(), trailer.end(), target.begin());
        touched_lists.insert(list);
    }
    for (const Json& item : entries(change, "assign")) {
        const Json& e = entry(item, "assign", 5);
        const std::int64_t list = whole(e[0]);
        const std::int64_t slot = whole(e[1]);
        const std::string kind = e[2].is_string() ? e[2].get<std::string>() : json_str(e[2]);
        const std::int64_t bank = whole(e[3]);
        const std::int64_t number = whole(e[4]);
        std::span<std::uint8_t> target = region(data, layout.slot_at(list, slot), size);
        Bytes record(target.begin(), target.end());
        assign_slot(record, kind, bank, number);
        std::copy(record.begin(), record.end(), target.begin());
        // Set without `keep`: assigning changes what the slot plays, so it replaces the Copy,
        // Empty or Self noted above.
        touched.set({file, list, slot}, {SlotInstruction::Action::Assign, kind, bank, number});
    }
    // The file can be dropped from the keys because this call works on a single file. The sync
    // must follow all edits, since it copies names and references out of the working bytes.
    std::set<std::pair<std::int64_t, std::int64_t>> pairs;
    for (const SlotKey& key : touched.keys()) pairs.emplace(key.list, key.slot);
    sync_sdb1(data, layout, pairs, touched_lists);
    return touched;
}

}  // namespace

TouchedSlots apply_set_list(FileBuffers& buffers, const Json& set_list, const FileBuffers& before_data,
                            const std::map<std::string, PcgInventory>* before_inventories) {
    const Json* file_value = member(set_list, "file");
    // A null or empty "file" counts as not given and falls back to the file chosen from the
    // working buffers.
    const std::string file = file_value && json_truthy(*file_value) ? json_str(*file_value) : lists_file(buffers);
    auto work = buffers.find(file);
    auto before = before_data.find(file);
    // The role must exist in both sets of buffers: one is written to, the other supplies the
    // layout and the copied records.
    if (work == buffers.end() || before == before_data.end()) throw TidyError("This set's Set List file is not there any more.");
    try {
        // Stays null when the caller has no inventory for this role; apply_change then parses the
        // earlier bytes itself.
        const PcgInventory* inventory = nullptr;
        if (before_inventories) {
            auto found = before_inventories->find(file);
            if (found != before_inventories->end()) inventory = &found->second;
        }
        return apply_change(work->second, before->second, file, set_list, inventory);
    } catch (const SetListError& error) {
        // SetListError is itself a ValueError, so its handler has to stand first; otherwise its
        // finished sentence would get the "could not be read" prefix.
        std::throw_with_nested(TidyError(error.what()));
    } catch (const ValueError& error) {
        std::throw_with_nested(TidyError(std::string("The Set List change could not be read: ") + error.what()));
    } catch (const TypeError& error) {
        std::throw_with_nested(TidyError(std::string("The Set List change could not be read: ") + error.what()));
    }
}

}  // namespace quorvex::list_editing
