// The Set List view every Set List operation starts from, the shared pieces of their resolvers,
// the change labels and the registration of the operation types.
#include "core/edit/bank_editing_lists.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "core/objects/ref_index.hpp"
#include "core/sets/own_set.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using list_editing::SLOTS;

// The reference returned points into the context's own buffers, so the bytes stay valid only as
// long as that context does. The view's constructor calls this while setting up `data`; a missing
// role therefore ends the construction before any layout is read.
const Bytes& lists_view_bytes(const ResolveContext& context) {
    const std::string role = list_editing::lists_file(context.buffers);
    auto found = context.buffers.find(role);
    if (found == context.buffers.end()) throw SetListError("This set's file holds no Set Lists.");
    return found->second;
}

std::int64_t lists_view_number(const Json& value, std::string_view refusal) {
    // Whole numbers only: 1.5 never picks Set List or slot 1.
    if (const std::optional<std::int64_t> number = exact_whole_number(value)) return *number;
    throw SetListError(std::string(refusal));
}

}  // namespace

// Members are set in the order the header declares them, not in the order written here: `layout`
// reads `data`, and `maps` refers to a member of `layout`. Moving those declarations would read
// members before they are set. `used` starts empty and is filled in the body.
Lists::Lists(const ResolveContext& context)
    : ctx(&context),
      file(list_editing::lists_file(context.buffers)),
      data(lists_view_bytes(context)),
      layout(data),
      maps(layout.sbk),
      empty(list_editing::empty_slot(layout.record_size)) {
    for (const auto& [index, map] : maps) {
        // A list with more entries than SLOTS is cut to that number; one with fewer leaves keys
        // out of `used`, and is_used answers false for those.
        const std::size_t count = std::min<std::size_t>(map.slots.size(), static_cast<std::size_t>(SLOTS));
        for (std::size_t position = 0; position < count; ++position) {
            // Either a sound or a name makes a slot used, so a slot that holds only a title counts
            // too.
            const PcgSetListSlot& slot = map.slots[position];
            // Lists and slots come in ascending order: each key goes in at the end.
            used.emplace_hint(used.end(), std::pair{index, static_cast<std::int64_t>(position)},
                              sbk1_slot_is_assigned(slot) || !strip_unicode(slot.name).empty());
        }
    }
}

std::int64_t Lists::check_list(const Json& index) const {
    const std::int64_t number = lists_view_number(index, "Choose a Set List.");
    if (!layout.has(number)) throw SetListError("There is no Set List " + zero_padded(number) + " in this set.");
    return number;
}

std::int64_t Lists::check_slot(const Json& slot) const {
    const std::int64_t number = lists_view_number(slot, "Choose a slot.");
    // -1 and 128 are refused; 0 and 127 pass.
    if (number < 0 || number >= SLOTS) throw SetListError("A Set List has slots 000 to 127.");
    return number;
}

// Takes a number that check_list has already passed: an index missing from `maps` throws
// std::out_of_range here, not a SetListError with a sentence for the user.
std::string Lists::list_name(std::int64_t index) const { return strip_unicode(maps.at(index).name); }

std::string Lists::label(std::int64_t index) const { return set_list_label(index, list_name(index)); }

// Both lookups are checked. A negative slot becomes a huge value in the cast and throws
// std::out_of_range as well.
const PcgSetListSlot& Lists::slot_of(std::int64_t index, std::int64_t slot) const {
    return maps.at(index).slots.at(static_cast<std::size_t>(slot));
}

bool Lists::is_used(std::int64_t index, std::int64_t slot) const {
    auto found = used.find({index, slot});
    return found != used.end() && found->second;
}

std::string Lists::slot_name(std::int64_t index, std::int64_t slot) const {
    const PcgSetListSlot& entry = slot_of(index, slot);
    std::string own = strip_unicode(entry.name);
    if (!own.empty()) return own;
    // Without this test an unused slot would be looked up by whatever bank and patch numbers its
    // fields hold, and could show the name of a sound it doesn't play. As the slot's own name is
    // empty by now, a used slot here is an assigned one.
    if (!is_used(index, slot)) return "";
    std::string_view kind;
    if (entry.ref_type == SBK1_TYPE_PROGRAM) kind = ref_index::PROGRAM;
    else if (entry.ref_type == SBK1_TYPE_COMBI) kind = ref_index::COMBINATION;
    else return "";
    const ref_index::ObjectEntry* object =
        ctx->index.objects.find(ref_index::Coord{std::string(kind), entry.ref_bank_index, entry.ref_patch_number});
    // A reference to an object the index doesn't hold gives no name, though the slot still counts
    // as used.
    return object ? object->name : "";
}

// Stricter than "not used": the whole record must equal the empty one. A slot without sound or
// name whose other bytes differ is unused but not blank, so clearing it still takes a write.
bool Lists::is_blank(std::int64_t index, std::int64_t slot) const { return layout.record(data, index, slot) == empty; }

bool Lists::list_empty(std::int64_t index) const {
    for (std::int64_t slot = 0; slot < SLOTS; ++slot)
        if (is_used(index, slot)) return false;
    return true;
}

bool Lists::default_named(std::int64_t index) const {
    const std::string name = list_name(index);
    return name.empty() || name == list_editing::default_list_name(index);
}

// ---------------------------------------------------------------------------------------------

std::optional<Lists> sl_start(const ResolveContext& ctx, Resolution& out) {
    try {
        // Built in place because a Lists can't be copied: its `maps` refers to its own `layout`.
        // Faults other than SetListError pass on to the caller.
        return std::optional<Lists>(std::in_place, ctx);
    } catch (const SetListError& error) {
        out.refused.push_back({{"item", "Set Lists"}, {"reason", error.what()}});
        return std::nullopt;
    }
}

Json slots_payload(const Lists& lists, const std::vector<SlotWrite>& writes,
                   const std::vector<std::pair<std::string, Json>>& further) {
    Json payload = Json::object();
    payload["file"] = lists.file;
    Json slots = Json::array();
    for (const SlotWrite& write : writes)
        slots.push_back(Json::array({write.list, write.slot, write.source_list, write.source_slot}));
    payload["slots"] = std::move(slots);
    // A falsy value leaves no key at all. A further key called "file" or "slots" would replace the
    // value set above.
    for (const auto& [key, value] : further)
        if (json_truthy(value)) payload[key] = value;
    return payload;
}

// For example, order {0, 2, -1} writes nothing for slot 0, gives slot 1 the record of slot 2, and
// empties slot 2 unless it is already blank. Slots past the end of `order` get no write.
std::vector<SlotWrite> permutation(const Lists& lists, std::int64_t index, const std::vector<std::int64_t>& order) {
    std::vector<SlotWrite> writes;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const std::int64_t source = order[n];
        const auto slot = static_cast<std::int64_t>(n);
        if (source == slot) continue;
        if (source < 0) {
            if (lists.is_blank(index, slot)) continue;
            writes.push_back({index, slot, -1, -1});
        } else {
            writes.push_back({index, slot, index, source});
        }
    }
    return writes;
}

// Keeps the order given, and a slot listed twice comes out twice.
std::vector<std::int64_t> used_in(const Lists& lists, std::int64_t index, const std::vector<std::int64_t>& slots) {
    std::vector<std::int64_t> out;
    for (std::int64_t slot : slots)
        if (lists.is_used(index, slot)) out.push_back(slot);
    return out;
}

std::string slot_words(const Lists& lists, std::int64_t index, std::int64_t slot) {
    std::string words = "slot " + zero_padded(slot);
    const std::string name = lists.slot_name(index, slot);
    if (!name.empty()) words += " (" + name + ")";
    return words;
}

// The label follows the "action" of the first report entry, not the operation type: there are
// fifteen labels for fourteen registered types. Without a usable report, or with an action not in
// the table, the general label is given.
std::string label_set_list(const Json& /*params*/, const Resolution& resolution) {
    static const std::map<std::string, std::string, std::less<>> labels{
        {"setListMove", "Moved Set List slots"},
        {"setListInsert", "Inserted empty Set List slots"},
        {"setListRemove", "Removed Set List slots"},
        {"setListSwapSlots", "Swapped two Set List slots"},
        {"setListCopySlots", "Copied Set List slots"},
        {"setListMoveSlots", "Moved Set List slots"},
        {"setListDuplicate", "Copied a Set List"},
        {"setListRename", "Renamed a Set List"},
        {"setListClear", "Cleared Set List slots"},
        {"setListMoveList", "Moved a Set List to another number"},
        {"setListSwapLists", "Swapped two Set Lists"},
        {"setListSlotSettings", "Changed a Set List slot"},
        {"setListSettings", "Changed a Set List's settings"},
        {"setListAssign", "Chose the sound of a Set List slot"},
        {"setListSort", "Sorted a Set List by name"},
    };
    std::string action;
    if (resolution.info.is_object()) {
        auto report = resolution.info.find("report");
        if (report != resolution.info.end() && report->is_array() && !report->empty() && (*report)[0].is_object()) {
            auto found = (*report)[0].find("action");
            if (found != (*report)[0].end() && json_truthy(*found)) action = json_str(*found);
        }
    }
    auto label = labels.find(action);
    return label == labels.end() ? "Edited a Set List" : label->second;
}

// Always gives SLOTS writes, used slots or not. With a negative source, each of them writes the
// empty record.
std::vector<SlotWrite> whole_list(std::int64_t to, std::int64_t source) {
    std::vector<SlotWrite> moves;
    moves.reserve(static_cast<std::size_t>(SLOTS));
    for (std::int64_t slot = 0; slot < SLOTS; ++slot) moves.push_back({to, slot, source, slot});
    return moves;
}

// The two halves read from each other's targets, so the exchange holds only if sources are taken
// as they stood before any write.
Json swap_lists(const Lists& lists, std::int64_t a, std::int64_t b) {
    std::vector<SlotWrite> moves = whole_list(a, b);
    std::vector<SlotWrite> back = whole_list(b, a);
    moves.insert(moves.end(), back.begin(), back.end());
    Json names = Json::array();
    // x is the number that receives the content of y. Swapping 3 and 7 when list 7 has its default
    // name gives list 3 the default name for 3; a name the user chose travels with its list.
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}})
        if (lists.default_named(y)) names.push_back(Json::array({x, list_editing::default_list_name(x)}));
    return slots_payload(lists, moves, {{"lists", Json::array({Json::array({a, b}), Json::array({b, a})})}, {"listNames", names}});
}

// Makes the same decision as the view's `used`, a name or a reference that isn't the empty one,
// but from the raw bytes of one record.
bool reads_used(ByteView bytes) {
    // Byte 28 is the last one read below, so a shorter record is answered as unused.
    if (bytes.size() < 29) return false;
    const std::uint8_t* record = bytes.data();
    std::size_t begin = 0, end = 24;
    while (begin < end && record[begin] == 0) ++begin;
    while (end > begin && record[end - 1] == 0) --end;
    // Blanks go after the zero bytes: in a field of two spaces padded with zeros, the zeros at the
    // end would otherwise shield the spaces and the field would pass as a name.
    auto blank = [](std::uint8_t c) { return c == ' ' || (c >= 9 && c <= 13); };
    while (begin < end && blank(record[begin])) ++begin;
    while (end > begin && blank(record[end - 1])) --end;
    if (begin < end) return true;
    // Byte 24 holds two of the values: 0x15 gives 1 from its low two bits and 5 from the next
    // four. The top two bits of byte 24, the top three of byte 25 and the whole of byte 27 play no
    // part.
    const std::array<int, 5> reference{record[24] & 3, record[25] & 31, record[26], (record[24] >> 2) & 15, record[28]};
    return reference != SBK1_EMPTY_SLOT;
}

// A new operation needs a row here to be registered, and its report action needs an entry in
// label_set_list, or its changes read "Edited a Set List".
void register_list_operations() {
    const std::vector<std::pair<std::string_view, Resolution (*)(ResolveContext&, const Json&)>> resolvers{
        {SL_MOVE, resolve_sl_move},           {SL_INSERT, resolve_sl_insert},
        {SL_REMOVE, resolve_sl_remove},       {SL_SWAP_SLOTS, resolve_sl_swap_slots},
        {SL_COPY_SLOTS, resolve_sl_copy_slots}, {SL_DUPLICATE, resolve_sl_duplicate},
        {SL_RENAME, resolve_sl_rename},       {SL_CLEAR, resolve_sl_clear},
        {SL_MOVE_LIST, resolve_sl_move_list}, {SL_SWAP_LISTS, resolve_sl_swap_lists},
        {SL_SLOT_SETTINGS, resolve_sl_slot_settings}, {SL_SETTINGS, resolve_sl_settings},
        {SL_ASSIGN, resolve_sl_assign},       {SL_SORT, resolve_sl_sort},
    };
    for (const auto& [type, resolve] : resolvers)
        set_tidying::register_op({std::string(type), resolve, label_set_list});
}

}  // namespace quorvex::bank_editing
