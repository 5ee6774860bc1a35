// Set List operations on whole lists (duplicate, rename, move, swap, sort), on settings, and
// pointing a slot at a sound.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/bank_editing_lists.hpp"
#include "core/edit/edit_context.hpp"
#include "core/objects/edit_item.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/tidy/space_tidying.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using list_editing::SLOTS;

// A member that is present but null counts as present, so callers that want a real value must test
// for null themselves.
bool listops_has(const Json& params, std::string_view key) {
    return params.is_object() && params.find(key) != params.end();
}

std::string listops_text(const Json& value) {
    return value.is_null() ? std::string() : value.is_string() ? value.get<std::string>() : json_str(value);
}

// The keyboard's text of a name: folded, cut to 24 bytes, up to its first NUL.
std::string listops_folded(std::string_view name) {
    Bytes bytes = korg_bytes(name, static_cast<std::size_t>(list_editing::NAME_SIZE));
    // A name that fills all the bytes has no NUL. The search then ends at the end of the data and
    // the whole field is kept.
    auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), nul);
}

// Copies only the members named in `keys`, so the list number, the slot and anything unknown in
// `params` stay out of the settings. A null value is copied too and is left to the writer of the
// settings to judge.
template <std::size_t N>
Json listops_settings(const Json& params, const std::array<std::string_view, N>& keys) {
    Json out = Json::object();
    for (std::string_view key : keys)
        if (listops_has(params, key)) out[std::string(key)] = set_tidying::item_member(params, std::string(key).c_str());
    return out;
}

std::vector<std::string> listops_sorted_keys(const Json& settings) {
    std::vector<std::string> keys;
    for (auto it = settings.begin(); it != settings.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::string listops_join(const std::vector<std::string>& keys) {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
    return out;
}

// The lists the members `keys` of `params` name, in that order; none, with `out` refused under
// `title`, when one names no list.
std::optional<std::vector<std::int64_t>> checked_lists(const Lists& lists, const Json& params,
                                                       std::initializer_list<const char*> keys, Resolution& out,
                                                       const char* title) {
    // Stops at the first member that names no list, so the refusal tells about that one only. On
    // success there is one number for each key, which is why callers can index the result without
    // a check.
    std::vector<std::int64_t> numbers;
    try {
        for (const char* key : keys) numbers.push_back(lists.check_list(set_tidying::item_member(params, key)));
    } catch (const SetListError& error) {
        refuse(out, title, error.what());
        return std::nullopt;
    }
    return numbers;
}

}  // namespace

Resolution resolve_sl_duplicate(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    // When sl_start gives no lists, `out` goes back just as that call left it. The other resolvers
    // here begin the same way.
    if (!lists) return out;
    const auto numbers = checked_lists(*lists, params, {"list", "to"}, out, "Duplicate a Set List");
    if (!numbers) return out;
    const std::int64_t source = (*numbers)[0], to = (*numbers)[1];
    // A copy onto itself is refused, whereas a move to the same number is quietly accepted as no
    // change.
    if (source == to) {
        refuse(out, lists->label(source), "Choose another list to copy it to.");
        return out;
    }
    // A target that holds sounds is overwritten only when the request says so. An empty target
    // needs no such word.
    if (!lists->list_empty(to) && !json_truthy(set_tidying::item_member(params, "overwrite"))) {
        refuse(out, lists->label(to), "This list holds sounds. Choose an empty list, or say to write over it.");
        return out;
    }
    Json names = Json::array();
    const Json& name = set_tidying::item_member(params, "name");
    // Without a name the array stays empty, and no name of its own is asked for the copy.
    if (json_truthy(name)) names.push_back(Json::array({to, listops_text(name)}));
    // The payload puts the target before the source. Copying list 3 to list 10 gives "lists" [[10,
    // 3]], while the report has "list" 3 and "to" 10.
    out.set_list = slots_payload(*lists, whole_list(to, source), {{"lists", Json::array({Json::array({to, source})})}, {"listNames", names}});
    out.changes.push_back(lists->label(source) + " copied to Set List " + zero_padded(to));
    out.counts = {{"slots", SLOTS}};
    out.info = {{"report", Json::array({{{"action", SL_DUPLICATE}, {"list", source}, {"to", to}}})}};
    return out;
}

Resolution resolve_sl_rename(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    const auto numbers = checked_lists(*lists, params, {"list"}, out, "Rename a Set List");
    if (!numbers) return out;
    const std::int64_t source = numbers->front();
    const std::string name = strip_unicode(listops_text(set_tidying::item_member(params, "name")));
    // Tested after stripping, so a name made of spaces alone is refused as well.
    if (name.empty()) {
        refuse(out, lists->label(source), "Type a name.");
        return out;
    }
    const Bytes stored = lists->layout.header(lists->data, source).first;
    // Compared in the encoded form the file holds, so two spellings that encode to the same bytes
    // are no change. The empty Resolution returned here is not a refusal: it has no changes and no
    // reason.
    if (stored == list_editing::encoded_name(name)) return out;
    const std::string folded = listops_folded(name);
    // The payload carries the name as typed, while the change line and the report show the folded
    // text, which is what the keyboard will display.
    out.set_list = {{"file", lists->file}, {"listNames", Json::array({Json::array({source, name})})}};
    out.changes.push_back(lists->label(source) + " is now called '" + folded + "'");
    out.info = {{"report", Json::array({{{"action", SL_RENAME}, {"list", source}, {"name", lists->list_name(source)}, {"newName", folded}}})}};
    return out;
}

Resolution resolve_sl_move_list(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    const auto numbers = checked_lists(*lists, params, {"list", "to"}, out, "Move a Set List");
    if (!numbers) return out;
    const std::int64_t source = (*numbers)[0], to = (*numbers)[1];
    // Comes before the test for an empty target, since a list that holds sounds would otherwise be
    // refused as its own target.
    if (source == to) return out;
    if (!lists->list_empty(to)) {
        refuse(out, lists->label(to), "This list holds sounds. Choose an empty list, or Swap the two lists.");
        return out;
    }
    // A move is a swap with an empty list: the empty one takes the old number, so no other list
    // shifts. Both lists are written, hence the count of 2 * SLOTS.
    out.set_list = swap_lists(*lists, source, to);
    out.changes.push_back(lists->label(source) + " is now Set List " + zero_padded(to));
    out.counts = {{"slots", 2 * SLOTS}};
    out.info = {{"report", Json::array({{{"action", SL_MOVE_LIST}, {"list", source}, {"to", to}}})}};
    return out;
}

Resolution resolve_sl_swap_lists(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    const auto numbers = checked_lists(*lists, params, {"a", "b"}, out, "Swap Set Lists");
    if (!numbers) return out;
    const std::int64_t a = (*numbers)[0], b = (*numbers)[1];
    // Unlike a move, a swap makes no demand that either list is empty, as neither loses its
    // contents.
    if (a == b) {
        refuse(out, "Swap Set Lists", "Choose two different lists.");
        return out;
    }
    out.set_list = swap_lists(*lists, a, b);
    out.changes.push_back(lists->label(a) + " and " + lists->label(b) + " swap numbers");
    out.counts = {{"slots", 2 * SLOTS}};
    out.info = {{"report", Json::array({{{"action", SL_SWAP_LISTS}, {"a", a}, {"b", b}}})}};
    return out;
}

Resolution resolve_sl_sort(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    const auto numbers = checked_lists(*lists, params, {"list"}, out, "Sort");
    if (!numbers) return out;
    const std::int64_t list = numbers->front();
    const Json& by_value = set_tidying::item_member(params, "by");
    // A missing or empty "by" means by name, which is also the only order accepted.
    std::string by = json_truthy(by_value) ? listops_text(by_value) : "name";
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can have for bytes outside ASCII.
    std::transform(by.begin(), by.end(), by.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (by != "name") {
        refuse(out, lists->label(list), "A Set List sorts by name.");
        return out;
    }
    std::vector<std::pair<space_tidying::NaturalKey, std::int64_t>> used;
    std::vector<std::int64_t> empty;
    for (std::int64_t slot = 0; slot < SLOTS; ++slot) {
        if (lists->is_used(list, slot)) used.emplace_back(space_tidying::natural_key(lists->slot_name(list, slot)), slot);
        else empty.push_back(slot);
    }
    // The slot number is the second part of each pair, so sounds with equal names keep their
    // present order.
    std::sort(used.begin(), used.end());
    std::vector<SlotWrite> moves;
    std::vector<std::int64_t> order;
    for (const auto& entry : used) order.push_back(entry.second);
    // Empty slots go behind all used ones, which closes the gaps. `order` then holds each slot
    // number exactly once.
    order.insert(order.end(), empty.begin(), empty.end());
    // Each write names the target slot first, then the slot its contents come from, numbered as
    // before the sort. With "B" in slot 0, slot 1 empty and "A" in slot 2, the order starts 2, 0,
    // 1, so slot 0 takes from 2, slot 1 from 0 and slot 2 from 1. Slots already in place give no
    // write.
    for (std::int64_t i = 0; i < SLOTS; ++i)
        if (order[static_cast<std::size_t>(i)] != i) moves.push_back({list, i, list, order[static_cast<std::size_t>(i)]});
    // A list that is already in order gives neither a change nor a refusal.
    if (moves.empty()) return out;
    out.set_list = slots_payload(*lists, moves);
    out.changes.push_back(lists->label(list) + " sorted by name");
    out.counts = {{"slots", moves.size()}};
    out.info = {{"report", Json::array({{{"action", SL_SORT}, {"list", list}, {"by", "name"}}})}};
    return out;
}

Resolution resolve_sl_slot_settings(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    std::int64_t list = 0, slot = 0;
    Json settings;
    Bytes before, edited;
    // A null name counts as not given. An empty text does count as given and is written as a name.
    const bool named = listops_has(params, "name") && !set_tidying::item_member(params, "name").is_null();
    try {
        list = lists->check_list(set_tidying::item_member(params, "list"));
        slot = lists->check_slot(set_tidying::item_member(params, "slot"));
        settings = listops_settings(params, SLOT_SETTING_KEYS);
        const std::int64_t size = lists->layout.record_size;
        before = lists->layout.record(lists->data, list, slot);
        // The settings are tried on a copy of the record. This finds bad values and shows whether
        // anything would change, but the payload below carries the settings themselves and not
        // these bytes.
        edited = before;
        list_editing::write_slot_settings(edited, settings, size);
        if (named) {
            Bytes field = list_editing::encoded_name(listops_text(set_tidying::item_member(params, "name")));
            // The name field sits at the very start of the slot record, so it is copied over from
            // the first byte.
            std::copy(field.begin(), field.end(), edited.begin());
        }
        // The record size tells the two keyboards apart: a record shorter than
        // SBK1_SLOT_RECORD_SIZE has no place for these settings.
        if (size < SBK1_SLOT_RECORD_SIZE && (settings.contains("dynamics") || settings.contains("dynamicsOn")))
            throw SetListError("DYNAMICS is a NAUTILUS setting: a DUDERU Set List slot has none.");
    } catch (const SetListError& error) {
        refuse(out, "Slot settings", error.what());
        return out;
    }
    if (edited == before) return out;
    // Settings alone must not turn an empty slot into one that reads as used, since it would then
    // play a sound nobody chose. An edit after which the slot still reads as empty is let through.
    if (!lists->is_used(list, slot) && reads_used(edited)) {
        refuse(out, lists->label(list) + " slot " + zero_padded(slot),
                       "This slot is empty: choose a sound for it first, then its name, colour or volume.");
        return out;
    }
    Json payload = {{"file", lists->file}};
    if (!settings.empty()) payload["settings"] = Json::array({Json::array({list, slot, settings})});
    std::vector<std::string> changed = listops_sorted_keys(settings);
    // Only the 24 name bytes are compared, so a name that encodes to what the slot already holds
    // is neither sent nor reported.
    if (named && !std::equal(edited.begin(), edited.begin() + 24, before.begin())) {
        payload["slotNames"] = Json::array({Json::array({list, slot, listops_text(set_tidying::item_member(params, "name"))})});
        changed.push_back("name");
    }
    out.set_list = std::move(payload);
    out.changes.push_back(lists->label(list) + " " + slot_words(*lists, list, slot) + ": " + listops_join(changed) + " changed");
    out.info = {{"report", Json::array({{{"action", SL_SLOT_SETTINGS}, {"list", list}, {"slot", slot}, {"changed", changed}}})}};
    return out;
}

Resolution resolve_sl_settings(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    std::int64_t list = 0;
    Json settings;
    Bytes before, edited;
    try {
        list = lists->check_list(set_tidying::item_member(params, "list"));
        settings = listops_settings(params, LIST_SETTING_KEYS);
        // The header comes as a pair, the name first and the settings second. Only the settings
        // are edited here, the name being left to the rename operation.
        before = lists->layout.header(lists->data, list).second;
        edited = before;
        // Run on a copy for its checks and to see whether the bytes change. A bad value or a bad
        // type ends in a refusal under the same title.
        list_editing::write_list_settings(edited, settings, lists->layout.record_size);
    } catch (const ValueError& error) {
        refuse(out, "Set List settings", error.what());
        return out;
    } catch (const TypeError& error) {
        refuse(out, "Set List settings", error.what());
        return out;
    }
    if (edited == before) return out;
    const std::vector<std::string> changed = listops_sorted_keys(settings);
    out.set_list = {{"file", lists->file}, {"listSettings", Json::array({Json::array({list, settings})})}};
    out.changes.push_back(lists->label(list) + ": " + listops_join(changed) + " changed");
    out.info = {{"report", Json::array({{{"action", SL_SETTINGS}, {"list", list}, {"changed", changed}}})}};
    return out;
}

Resolution resolve_sl_assign(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    std::int64_t list = 0, slot = 0;
    ref_index::Coord item;
    try {
        list = lists->check_list(set_tidying::item_member(params, "list"));
        slot = lists->check_slot(set_tidying::item_member(params, "slot"));
        item = edit_item::parse_item(set_tidying::item_member(params, "item"), "the sound for the slot");
    } catch (const ValueError& error) {
        refuse(out, "Set List slot", error.what());
        return out;
    }
    const std::string where = lists->label(list) + " slot " + zero_padded(slot);
    // The kind is checked before the bank and the lookup, so a Drum Kit or a Wave Sequence is
    // turned down with the reason that fits it.
    if (item.kind != ref_index::PROGRAM && item.kind != ref_index::COMBINATION) {
        refuse(out, where, "A Set List slot plays a Program or a Combination.");
        return out;
    }
    if (item.bank > ref_index::SET_LIST_MAX_BANK) {
        refuse(out, where, "A Set List cannot reach that bank (only banks up to USER-GG / t).");
        return out;
    }
    const ref_index::ObjectEntry* entry = ctx.index.objects.find(item);
    if (!entry) {
        refuse(out, where, "That sound is not in this set's file.");
        return out;
    }
    const space_tidying::SpaceView space = space_tidying::SpaceView::of(ctx);
    // The index can hold an entry for an empty slot of a bank, so being found there does not yet
    // mean there is a sound to play.
    if (!space.occupied(item)) {
        refuse(out, where, "That slot of the bank is empty: choose a sound.");
        return out;
    }
    const PcgSetListSlot& current = lists->slot_of(list, slot);
    const std::int64_t type = item.kind == ref_index::PROGRAM ? SBK1_TYPE_PROGRAM : SBK1_TYPE_COMBI;
    const bool same_reference =
        current.ref_type == type && current.ref_bank_index == item.bank && current.ref_patch_number == item.slot;
    const std::string current_name = strip_unicode(current.name);
    std::optional<std::string> new_name;
    // The slot takes the sound's name unless keepName is set and the slot has a name to keep. With
    // keepName, a slot called "Solo" stays "Solo", while a blank one is named after the sound.
    if (!(json_truthy(set_tidying::item_member(params, "keepName")) && !current_name.empty())) new_name = entry->name;
    // An empty slot may already hold the same type, bank and number, so is_used is asked too.
    // Without it, assigning that very sound would be taken for no change and the slot would stay
    // empty.
    if (same_reference && lists->is_used(list, slot) && (!new_name || *new_name == current_name)) return out;
    Json payload = {{"file", lists->file}, {"assign", Json::array({Json::array({list, slot, item.kind, item.bank, item.slot})})}};
    // Sent only when the name really differs, so a new sound under the same name changes the
    // reference alone.
    if (new_name && *new_name != current_name) payload["slotNames"] = Json::array({Json::array({list, slot, *new_name})});
    out.set_list = std::move(payload);
    out.changes.push_back(where + " now plays " + set_tidying::kind_words(item.kind) + " " + space.where(item) + " '" +
                          entry->name + "'");
    out.info = {{"report", Json::array({{{"action", SL_ASSIGN}, {"list", list}, {"slot", slot},
                                         {"item", edit_item::item_dict(item)}, {"name", entry->name}}})}};
    return out;
}

}  // namespace quorvex::bank_editing
