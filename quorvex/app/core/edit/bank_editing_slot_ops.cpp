// Set List operations that rearrange slots: move, insert and remove within one list; swap, copy
// or move between places and lists; clear.
#include <algorithm>
#include <cctype>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "core/edit/bank_editing_lists.hpp"
#include "core/edit/edit_context.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using list_editing::SLOTS;

// A key that is present but null still counts as present here. Callers use this to choose between
// alternative keys and defaults, so an explicit null "start" is passed to the slot check and does
// not fall back to "slot".
bool slotops_has(const Json& params, const char* key) { return params.is_object() && params.contains(key); }

// A false value means the default; a list or map that is not empty fails like any unreadable
// count (TypeError), which the operations refuse under their heading.
std::int64_t slotops_count(const Json& params, std::int64_t fallback) {
    // The fallback is used as given and is not range checked, so each caller tests the result
    // against the list length afterwards. A negative number is not replaced by the fallback; it
    // reaches that test and is turned down there.
    const Json& value = set_tidying::item_member(params, "count");
    if (!json_truthy(value)) return fallback;
    return to_whole_number(value);
}

// First character upper case, every other lower case.
std::string slotops_capital(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast to unsigned char is needed because toupper and tolower are undefined for
        // negative values, which a plain char can hold for bytes outside ASCII.
        auto c = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return text;
}

// Both ends are inclusive, so the last slot is start + count - 1: start 4 with count 3 reads as
// slots 4 to 6. A run of one is worded in the singular, without a range.
std::string slotops_run(std::int64_t start, std::int64_t count) {
    return count == 1 ? "slot " + zero_padded(start) : "slots " + zero_padded(start) + "-" + zero_padded(start + count - 1);
}

// An order is indexed by destination: order[n] is the slot whose contents end up in n, and -1
// leaves n blank. This one maps every slot to itself, so a caller only has to change the entries
// that differ.
std::vector<std::int64_t> slotops_identity() {
    std::vector<std::int64_t> order(static_cast<std::size_t>(SLOTS));
    for (std::int64_t n = 0; n < SLOTS; ++n) order[static_cast<std::size_t>(n)] = n;
    return order;
}

// Shared ending of the successful operations: it turns the writes into the payload and adds one
// change line, the counts and a report wrapped in a one-element array. Callers return before this
// when there is nothing to write, so a request without effect leaves no change line and no report.
void slotops_done(Resolution& out, const Lists& lists, const std::vector<SlotWrite>& writes, std::string line,
                  Json counts, Json report) {
    out.set_list = slots_payload(lists, writes);
    out.changes.push_back(std::move(line));
    out.counts = std::move(counts);
    out.info = {{"report", Json::array({std::move(report)})}};
}


// Members are filled and unpacked by position, so their order must match the braces in checked_run
// and the structured bindings in the insert and remove operations. A run that checked_run returns
// has count of at least 1 and at + count no greater than SLOTS; the defaults here do not meet
// that.
struct SlotRun {
    std::int64_t list = 0;
    std::int64_t at = 0;
    std::int64_t count = 0;
};

// The list, first slot and count of slots `params` names; none, with `out` refused under
// `title`, when they name no such run (`past_end`: the words for one that runs past the list).
std::optional<SlotRun> checked_run(const Lists& lists, const Json& params, Resolution& out, const char* title,
                                   const char* past_end) {
    try {
        // Braced initialisers run left to right, so with several bad values the list is reported
        // first, then the slot, then the count.
        SlotRun run{lists.check_list(set_tidying::item_member(params, "list")),
                    lists.check_slot(set_tidying::item_member(params, "at")), slotops_count(params, 1)};
        // Equality with SLOTS is allowed, since a run may end on the last slot.
        if (run.count < 1 || run.at + run.count > SLOTS) throw SetListError(past_end);
        return run;
    } catch (const ValueError& error) {
        refuse(out, title, error.what());
    } catch (const TypeError& error) {
        refuse(out, title, error.what());
    }
    return std::nullopt;
}

}  // namespace

// Moves a run within one list, either closing the gap and making room (shift) or writing over the
// target slots and blanking those left behind. Both ways only build an order of source slots, and
// permutation turns it into writes.
Resolution resolve_sl_move(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    // Without lists there is nothing to work on, and `out` goes back as sl_start left it.
    if (!lists) return out;
    std::int64_t list = 0, start = 0, count = 0, to = 0;
    try {
        list = lists->check_list(set_tidying::item_member(params, "list"));
        start = lists->check_slot(slotops_has(params, "start") ? set_tidying::item_member(params, "start") : set_tidying::item_member(params, "slot"));
        count = slotops_count(params, 1);
        to = lists->check_slot(set_tidying::item_member(params, "to"));
        // Both runs must fit. The bound on `to` also protects the shift branch: it keeps `to`
        // within the SLOTS - count entries of `others`, so the iterator arithmetic there stays in
        // range.
        if (count < 1 || start + count > SLOTS || to + count > SLOTS) throw SetListError("The block does not fit in the list.");
    } catch (const ValueError& error) {
        refuse(out, "Move slots", error.what());
        return out;
    } catch (const TypeError& error) {
        refuse(out, "Move slots", error.what());
        return out;
    }
    // Shifting is the default only when the key is absent; a present but false or null value turns
    // it off.
    const bool shift = !slotops_has(params, "shift") || json_truthy(set_tidying::item_member(params, "shift"));
    std::vector<std::int64_t> order;
    if (shift) {
        // `to` is where the block starts in the finished list, counted after the block has been
        // taken out. Moving slots 2-3 to 5 leaves others as 0, 1, 4, 5, 6, 7 and so on; the first
        // five are kept, then 2 and 3 follow, so the block lands in 5 and 6 and old 4-6 move up to
        // 2-4.
        std::vector<std::int64_t> others;
        for (std::int64_t n = 0; n < SLOTS; ++n)
            if (n < start || n >= start + count) others.push_back(n);
        order.assign(others.begin(), others.begin() + to);
        for (std::int64_t i = 0; i < count; ++i) order.push_back(start + i);
        order.insert(order.end(), others.begin() + to, others.end());
    } else {
        // The lowest clashing slot is named, so the answer never varies.
        std::optional<std::int64_t> clash;
        // Used slots inside the moving run are no clash, because their contents move away too.
        for (std::int64_t slot = to; slot < to + count && !clash; ++slot)
            if (lists->is_used(list, slot) && (slot < start || slot >= start + count)) clash = slot;
        if (clash && !json_truthy(set_tidying::item_member(params, "overwrite"))) {
            refuse(out, lists->label(list),
                           slotops_capital(slot_words(*lists, list, *clash)) +
                               " is in use. Choose empty slots, or say to write over them.");
            return out;
        }
        order = slotops_identity();
        for (std::int64_t i = 0; i < count; ++i) order[static_cast<std::size_t>(to + i)] = start + i;
        // Only source slots outside the target run are blanked. Moving 2-4 to 3 gives 3 from 2, 4
        // from 3 and 5 from 4, and blanks just slot 2; blanking 3 or 4 as well would lose contents
        // that have just been placed.
        for (std::int64_t slot = start; slot < start + count; ++slot)
            if (slot < to || slot >= to + count) order[static_cast<std::size_t>(slot)] = -1;
    }
    std::vector<SlotWrite> writes = permutation(*lists, list, order);
    if (writes.empty()) return out;
    slotops_done(out, *lists, writes,
                 lists->label(list) + ": " + slotops_run(start, count) + " moved to slot " + zero_padded(to),
                 {{"slots", writes.size()}},
                 {{"action", SL_MOVE}, {"list", list}, {"start", start}, {"count", count}, {"to", to}, {"shift", shift}});
    return out;
}

// Opens a gap by moving everything from `at` onwards down by `count`. The order can drop contents
// only from the tail of the list, so that tail is checked first.
Resolution resolve_sl_insert(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    const auto run = checked_run(*lists, params, out, "Insert slots", "There is no room for that many empty slots.");
    if (!run) return out;
    const auto [list, at, count] = *run;
    // The last `count` slots have nowhere to go and must be unused. The scan runs from the end, so
    // the refusal names the highest used one. As the run fits in the list, none of these slots
    // lies before `at`.
    for (std::int64_t slot = SLOTS - 1; slot >= SLOTS - count; --slot) {
        if (!lists->is_used(list, slot)) continue;
        refuse(out, lists->label(list),
                       slotops_capital(slot_words(*lists, list, slot)) +
                           " is at the end of the list, so there is no room to move it down.");
        return out;
    }
    std::vector<std::int64_t> order(static_cast<std::size_t>(SLOTS));
    // With at 2 and count 2, slots 0 and 1 stay, 2 and 3 become blank, and 4 takes its contents
    // from 2, 5 from 3, and so on.
    for (std::int64_t n = 0; n < SLOTS; ++n) order[static_cast<std::size_t>(n)] = n < at ? n : n < at + count ? -1 : n - count;
    std::vector<SlotWrite> writes = permutation(*lists, list, order);
    if (writes.empty()) return out;
    slotops_done(out, *lists, writes,
                 lists->label(list) + ": " + std::to_string(count) + " empty slot" + (count == 1 ? "" : "s") +
                     " inserted at slot " + zero_padded(at),
                 {{"slots", writes.size()}}, {{"action", SL_INSERT}, {"list", list}, {"at", at}, {"count", count}});
    return out;
}

// Takes out a run and moves the later slots up over it, leaving `count` blank slots at the end of
// the list. Used slots are not refused; their names go into the change line and the report
// instead.
Resolution resolve_sl_remove(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    const auto run = checked_run(*lists, params, out, "Remove slots", "The list has no such slots.");
    if (!run) return out;
    const auto [list, at, count] = *run;
    // Names are gathered before the order is built, from the lists as they stand. Unused slots are
    // left out, so this can hold fewer entries than `count`, and a used slot without a name is
    // given by its number.
    std::vector<std::string> removed;
    for (std::int64_t slot = at; slot < at + count; ++slot) {
        if (!lists->is_used(list, slot)) continue;
        std::string name = lists->slot_name(list, slot);
        removed.push_back(name.empty() ? "slot " + zero_padded(slot) : name);
    }
    std::vector<std::int64_t> order(static_cast<std::size_t>(SLOTS));
    // With at 2 and count 2, slot 2 takes from 4 and 3 from 5; the last two slots would read past
    // the end, so they get -1.
    for (std::int64_t n = 0; n < SLOTS; ++n) order[static_cast<std::size_t>(n)] = n < at ? n : n + count < SLOTS ? n + count : -1;
    std::vector<SlotWrite> writes = permutation(*lists, list, order);
    if (writes.empty()) return out;
    std::string line = lists->label(list) + ": slot" + (count == 1 ? "" : "s") + " " + zero_padded(at);
    if (count != 1) line += "-" + zero_padded(at + count - 1);
    line += " removed, the slots below close up";
    if (!removed.empty()) {
        line += " (";
        // The line shows at most five names, with an ellipsis when there are more; the report
        // carries them all.
        for (std::size_t i = 0; i < removed.size() && i < 5; ++i) line += (i ? ", " : "") + removed[i];
        if (removed.size() > 5) line += "\u2026";
        line += ")";
    }
    slotops_done(out, *lists, writes, std::move(line), {{"slots", writes.size()}, {"removed", removed.size()}},
                 {{"action", SL_REMOVE}, {"list", list}, {"at", at}, {"count", count}, {"removed", removed}});
    return out;
}

// Exchanges two slots, which may be in different lists.
Resolution resolve_sl_swap_slots(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    std::int64_t list_a = 0, list_b = 0, a = 0, b = 0;
    try {
        list_a = lists->check_list(set_tidying::item_member(params, "list"));
        // Without "listB" both slots are in the same list. The same slot number is then refused
        // below, while across two lists it is a valid swap.
        list_b = slotops_has(params, "listB") ? lists->check_list(set_tidying::item_member(params, "listB")) : list_a;
        a = lists->check_slot(set_tidying::item_member(params, "a"));
        b = lists->check_slot(set_tidying::item_member(params, "b"));
    } catch (const SetListError& error) {
        refuse(out, "Swap slots", error.what());
        return out;
    }
    if (list_a == list_b && a == b) {
        refuse(out, "Swap slots", "Choose two different slots.");
        return out;
    }
    // Equal records would swap to the same result, so this returns with no change.
    if (lists->layout.record(lists->data, list_a, a) == lists->layout.record(lists->data, list_b, b)) return out;
    std::string line = lists->label(list_a) + " " + slot_words(*lists, list_a, a) + " and ";
    if (list_b != list_a) line += lists->label(list_b) + " ";
    line += slot_words(*lists, list_b, b) + " swapped";
    // Each write names the other slot as its source, so both sources mean the contents before the
    // swap; applying one write and then reading the other's source from the result would duplicate
    // a record.
    slotops_done(out, *lists, {{list_a, a, list_b, b}, {list_b, b, list_a, a}}, std::move(line), {{"slots", 2}},
                 {{"action", SL_SWAP_SLOTS}, {"list", list_a}, {"a", a}, {"listB", list_b}, {"b", b}});
    return out;
}

// Copies a run to a place in the same or another list, or moves it when "move" is true. Nothing
// shifts: the target slots are overwritten, and a move also blanks the sources that are not
// targets.
Resolution resolve_sl_copy_slots(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    std::int64_t from_list = 0, to_list = 0, start = 0, count = 0, to = 0;
    try {
        from_list = lists->check_list(slotops_has(params, "fromList") ? set_tidying::item_member(params, "fromList")
                                                                       : set_tidying::item_member(params, "list"));
        to_list = slotops_has(params, "toList") ? lists->check_list(set_tidying::item_member(params, "toList")) : from_list;
        start = lists->check_slot(slotops_has(params, "start") ? set_tidying::item_member(params, "start") : set_tidying::item_member(params, "slot"));
        count = slotops_count(params, 1);
        to = lists->check_slot(set_tidying::item_member(params, "to"));
        if (count < 1 || start + count > SLOTS || to + count > SLOTS) throw SetListError("The slots do not fit there.");
    } catch (const ValueError& error) {
        refuse(out, "Copy slots", error.what());
        return out;
    } catch (const TypeError& error) {
        refuse(out, "Copy slots", error.what());
        return out;
    }
    const bool move = json_truthy(set_tidying::item_member(params, "move"));
    std::set<std::pair<std::int64_t, std::int64_t>> sources;
    for (std::int64_t i = 0; i < count; ++i) sources.emplace(from_list, start + i);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t slot = to + i;
        // A move may land on its own source slots, since they are being vacated. A copy has no
        // such exemption: a used target inside the source run still needs "overwrite".
        if (!lists->is_used(to_list, slot) || (move && sources.contains({to_list, slot}))) continue;
        // The permission covers the whole run, so the first clash settles it and the remaining
        // slots need no check.
        if (json_truthy(set_tidying::item_member(params, "overwrite"))) break;
        refuse(out, lists->label(to_list),
                       slotops_capital(slot_words(*lists, to_list, slot)) +
                           " is in use. Choose empty slots, or say to write over them.");
        return out;
    }
    // (list, slot) -> source; blanked slots have none.
    std::map<std::pair<std::int64_t, std::int64_t>, std::optional<std::pair<std::int64_t, std::int64_t>>> plan;
    // Targets go in first, so that the blanking step can leave alone any source that is also a
    // target. Moving 2-4 to 3 in one list plans 3 from 2, 4 from 3, 5 from 4, and then only 2 as
    // blank.
    for (std::int64_t i = 0; i < count; ++i) plan[{to_list, to + i}] = std::pair{from_list, start + i};
    if (move)
        for (const auto& source : sources)
            if (!plan.contains(source)) plan[source] = std::nullopt;
    std::vector<SlotWrite> writes;
    // The map is ordered by list and then slot, so the writes come out in that order whatever the
    // direction of the copy. Slots that are already blank and slots that would be their own source
    // are dropped, so copying a run onto itself ends with no writes.
    for (const auto& [slot, source] : plan) {
        if (!source) {
            if (!lists->is_blank(slot.first, slot.second)) writes.push_back({slot.first, slot.second, -1, -1});
        } else if (*source != slot) {
            writes.push_back({slot.first, slot.second, source->first, source->second});
        }
    }
    if (writes.empty()) return out;
    slotops_done(out, *lists, writes,
                 lists->label(from_list) + ": " + std::to_string(count) + " slot" + (count == 1 ? "" : "s") + " from " +
                     zero_padded(start) + " " + (move ? "moved" : "copied") + " to " + lists->label(to_list) + " slot " +
                     zero_padded(to),
                 {{"slots", writes.size()}},
                 {{"action", move ? "setListMoveSlots" : std::string(SL_COPY_SLOTS)},
                  {"fromList", from_list},
                  {"start", start},
                  {"count", count},
                  {"toList", to_list},
                  {"to", to}});
    return out;
}

// Blanks a run in place; later slots do not close up as they do on removal.
Resolution resolve_sl_clear(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto lists = sl_start(ctx, out);
    if (!lists) return out;
    std::int64_t list = 0, start = 0, count = 0;
    try {
        list = lists->check_list(set_tidying::item_member(params, "list"));
        start = slotops_has(params, "start") ? lists->check_slot(set_tidying::item_member(params, "start")) : 0;
        // `start` must be read first because the default count depends on it: with neither key the
        // whole list is cleared, and with start 10 alone the run is SLOTS - 10 long, up to the
        // last slot.
        count = slotops_count(params, SLOTS - start);
        if (count < 1 || start + count > SLOTS) throw SetListError("The list has no such slots.");
    } catch (const ValueError& error) {
        refuse(out, "Clear", error.what());
        return out;
    } catch (const TypeError& error) {
        refuse(out, "Clear", error.what());
        return out;
    }
    std::vector<SlotWrite> writes;
    std::vector<std::int64_t> block;
    for (std::int64_t slot = start; slot < start + count; ++slot) {
        block.push_back(slot);
        // The pair of -1 values stands for no source, which writes a blank slot.
        if (!lists->is_blank(list, slot)) writes.push_back({list, slot, -1, -1});
    }
    if (writes.empty()) return out;
    // The message counts the slots used_in returns, while "slots" counts writes. The two are taken
    // from different tests, used and not blank, so they need not agree.
    const std::size_t cleared = used_in(*lists, list, block).size();
    slotops_done(out, *lists, writes,
                 lists->label(list) + ": " + std::to_string(cleared) + " slot" + (cleared == 1 ? "" : "s") + " cleared",
                 {{"slots", writes.size()}, {"cleared", cleared}},
                 {{"action", SL_CLEAR}, {"list", list}, {"start", start}, {"count", count}});
    return out;
}

}  // namespace quorvex::bank_editing
