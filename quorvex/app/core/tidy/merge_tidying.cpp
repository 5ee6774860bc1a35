/*
 * Turns a request to mark unused sounds into a Resolution, and replays stored marks to find the
 * slots that may be replaced now. resolve_mark_unused tests each item against the slot states from
 * object_states, the context's bank rules, placements and references, and then stores a mark or a
 * refusal with its reason. replaceable_slots later reads those marks back from the recipe and
 * follows each through the changes recorded after it. The slot states are memoised on the context
 * by a digest of the primary bytes and can be shared between contexts. register_operations must
 * run before either operation type can be resolved.
 */
#include "core/tidy/merge_tidying.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::merge_tidying {

namespace {

using ref_index::Coord;

// A member of a change's stored resolution: a list, or empty when missing or null.
const Json& resolved_list(const Json& change, const char* member) {
    // The empty list is static because a reference is returned and callers loop over it
    // afterwards. When a list is found, the reference points into the change itself, which must
    // outlive its use.
    static const Json none = Json::array();
    if (!change.is_object()) throw TypeError("a recorded change must be an object");
    auto resolved = change.find("resolved");
    if (resolved == change.end() || resolved->is_null()) return none;
    if (!resolved->is_object()) throw TypeError("a change's resolution must be an object");
    auto list = resolved->find(member);
    if (list == resolved->end() || list->is_null()) return none;
    if (!list->is_array()) throw TypeError(std::string("a change's ") + member + " must be a list");
    return *list;
}

// Where one later change sends a marked slot: its new place, or none when the mark ends there.
struct LaterChange {
    std::map<Coord, Coord> moves;
    std::set<Coord> filled;
    std::set<Coord> emptied;

    explicit LaterChange(const Json& change) {
        // All moves of one change count as happening at once: sources and destinations refer to
        // the places before the change, so a swap is simply two moves.
        for (const Json& move : resolved_list(change, "moves")) {
            if (!move.is_array() || move.size() != 2) throw ValueError("a move must hold a source and a destination");
            Coord from = Coord::from_list(move[0]);
            Coord to = Coord::from_list(move[1]);
            // A source listed twice keeps its first destination, yet both destinations count as
            // filled: A to B and A to C sends a mark on A to B, and ends marks on B and C.
            moves.emplace(from, to);
            filled.insert(to);
        }
        for (const Json& slot : resolved_list(change, "initialise")) emptied.insert(Coord::from_list(slot));
    }

    // With the swap A to B and B to A, a mark on A goes to B although A is filled too. With A to C
    // alone, a mark on C ends, since another object now lies there. A slot the change does not
    // touch is returned as it is.
    std::optional<Coord> follow(const Coord& slot) const {
        // The object moved away keeps its mark, even when another lands where it was.
        if (auto moved = moves.find(slot); moved != moves.end()) return moved->second;
        if (emptied.contains(slot) || filled.contains(slot)) return std::nullopt;
        return slot;
    }
};

}  // namespace

std::vector<Coord> replaceable_slots(const Json* recipe) {
    std::vector<Coord> out;
    if (!recipe || !recipe->is_object()) return out;
    auto ops = recipe->find("ops");
    if (ops == recipe->end() || !ops->is_array() || ops->empty()) return out;
    // Because reading is put off, an unreadable move in a later change throws only when a live
    // mark reaches that change. The first change's moves are not read at all, as following starts
    // one change after the mark.
    std::vector<std::optional<LaterChange>> later(ops->size());  // read once, when first needed
    for (std::size_t i = 0; i < ops->size(); ++i) {
        for (const Json& mark : resolved_list((*ops)[i], "marks")) {
            std::optional<Coord> slot;
            try {
                slot = Coord::from_list(mark);
            } catch (const std::exception& fault) {
                // Only faults of the mark itself are skipped. Faults of a later change arise
                // outside this try and reach the caller.
                if (!dynamic_cast<const ValueError*>(&fault) && !dynamic_cast<const TypeError*>(&fault)) throw;
                continue;  // an unreadable mark marks nothing
            }
            // A mark starts after its own change. For example, change 0 marks P, change 1 moves P
            // to Q and change 2 sets P to Init: the result is Q. The loop stops as soon as the
            // mark has ended.
            for (std::size_t j = i + 1; slot && j < ops->size(); ++j) {
                if (!later[j]) later[j].emplace((*ops)[j]);
                slot = later[j]->follow(*slot);
            }
            // Two marks can end on the same slot, so the end place is compared, not the mark. The
            // linear search keeps the order of finding, which a set would lose.
            if (slot && std::find(out.begin(), out.end(), *slot) == out.end()) out.push_back(*slot);
        }
    }
    return out;
}

std::set<Coord> marked_in(const Json* recipe) {
    std::vector<Coord> slots = replaceable_slots(recipe);
    return {slots.begin(), slots.end()};
}

// ---------------------------------------------------------------------------------------------
// Slot states

const std::map<Coord, std::string>& object_states(set_tidying::ResolveContext& ctx) {
    const Bytes& primary = ctx.buffers.at(std::string(ref_index::PRIMARY));
    // The memo is kept only while the bytes are the ones it was made of.
    const std::string digest = ctx.primary_buffer_key();
    // The returned reference points into the memo. A later call made after the primary bytes have
    // changed replaces the memo, so take the reference anew after changing the buffer.
    if (ctx.states_memo && ctx.states_memo->first == digest) return *ctx.states_memo->second;
    // Another context's states of the same bytes, judged with the same known Init records.
    if (ctx.share && ctx.share->states && ctx.share->states->key == digest && ctx.share->states->known == ctx.known_inits) {
        ctx.states_memo.emplace(digest, ctx.share->states->states);
        return *ctx.states_memo->second;
    }

    slot_occupancy::KnownInits known;
    // Known records carried by the context take the place of the compiled ones. The file's own are
    // added in both cases, and this must be finished before the first slot is judged.
    if (ctx.known_inits) {
        known.hd1_guard = ctx.known_inits->hd1_guard;
        known.update(*ctx.known_inits);
    } else {
        known.update(slot_occupancy::compiled_known());
    }
    // The inventory context_for read of these very bytes serves: the states never read name candidates.
    std::shared_ptr<const PcgInventory> read;
    if (ctx.inventory_memo && ctx.inventory_memo->first == digest) read = ctx.inventory_memo->second;
    else read = std::make_shared<const PcgInventory>(parse_pcg_inventory_bytes(primary));
    const PcgInventory& inventory = *read;
    known.update(slot_occupancy::in_file_known(inventory, primary));

    std::map<Coord, std::string> states;
    for (const auto& [coord, entry] : ctx.index.objects) {
        // Drum Kits and Wave Sequences are left to set_object_states below, which files them under
        // bank -1.
        if (coord.kind != ref_index::PROGRAM && coord.kind != ref_index::COMBINATION) continue;
        std::optional<Bytes> record = ctx.index.record(primary, coord);
        // The view points into record, which therefore has to live until slot_condition returns.
        // Without a record the slot is still judged, by its tag, size and name.
        std::optional<ByteView> view;
        if (record) view = ByteView(*record);
        states[coord] = std::string(slot_occupancy::slot_condition(coord.kind, entry.tag, entry.size, entry.name, view, &known));
    }
    // If the Drum Kits and Wave Sequences cannot be judged, the Program and Combination states are
    // kept and the others are simply absent. Readers of the map must therefore accept a missing
    // state.
    try {
        for (const auto& [key, state] : slot_occupancy::set_object_states(inventory, primary, &known))
            states[Coord{key.first, -1, key.second}] = std::string(state);
    } catch (const std::exception& fault) {
        if (!dynamic_cast<const ValueError*>(&fault) && !dynamic_cast<const KeyError*>(&fault)) throw;
    }
    auto judged = std::make_shared<const std::map<Coord, std::string>>(std::move(states));
    // The share takes its copy of the pointer before the memo moves it away; the other way round,
    // the share would hold a null pointer.
    if (ctx.share) ctx.share->states = set_tidying::ContextShare::States{digest, ctx.known_inits, judged};
    ctx.states_memo.emplace(digest, std::move(judged));
    return *ctx.states_memo->second;
}

// ---------------------------------------------------------------------------------------------
// Marking unused sounds

namespace {

const char* const UNREADABLE_ITEM = "We could not read this item.";
const char* const BLIND_MARK_REASON =
    "A Combination of this set could not be read, so we cannot tell whether it plays this Program.";

using set_tidying::item_kind;
using set_tidying::item_member;
Json refusal(std::string item, std::string reason) { return set_tidying::refusal_entry(std::move(item), std::move(reason)); }
std::optional<std::int64_t> whole_number(const Json& value) { return set_tidying::item_whole_number(value); }

std::string where_words(const set_tidying::ResolveContext& ctx, const Coord& coord) {
    return set_tidying::kind_words(coord.kind) + " " + ctx.where(coord) + " '" + ctx.name(coord) + "'";
}

// On a set with an unreadable Combination only Combinations may be marked.
Json blind_pass(const Json& items, set_tidying::Resolution& out) {
    // The kind is matched by its first letters in lower case, so "Combination" and "combinations"
    // both pass. An item without a kind is refused.
    Json kept = Json::array();
    for (const Json& item : items) {
        const Json kind = item_member(item, "kind");
        if (lower_unicode(json_truthy(kind) ? json_str(kind) : std::string()).starts_with("comb")) {
            kept.push_back(item);
            continue;
        }
        out.refused.push_back(refusal(
            "Program " + json_str(item_member(item, "bank")) + "/" + json_str(item_member(item, "slot")),
            BLIND_MARK_REASON));
    }
    return kept;
}

}  // namespace

// Each item gets at most one refusal, for the first test it fails, and a bad item does not stop
// those after it.
set_tidying::Resolution resolve_mark_unused(set_tidying::ResolveContext& ctx, const Json& params) {
    set_tidying::Resolution out;
    Json items = params.is_object() && params.contains("items") && params["items"].is_array() ? params["items"]
                                                                                              : Json::array();
    // The filter runs before any reference is counted: the parts of an unreadable Combination are
    // not known, so a Program could look unused while one of them plays it.
    if (ctx.index.blind) items = blind_pass(items, out);

    const std::map<Coord, std::string>& states = object_states(ctx);
    std::vector<Coord> marks;
    for (const Json& item : items) {
        const std::optional<std::int64_t> bank = whole_number(item_member(item, "bank"));
        const std::optional<std::int64_t> slot = whole_number(item_member(item, "slot"));
        if (!item.is_object() || !bank || !slot) {
            out.refused.push_back(refusal(item.is_string() ? item.get<std::string>() : dump_json_compact(item), UNREADABLE_ITEM));
            continue;
        }
        const Coord coord{item_kind(item), *bank, *slot};
        if (coord.kind != ref_index::PROGRAM && coord.kind != ref_index::COMBINATION) {
            out.refused.push_back(refusal(set_tidying::kind_words(coord.kind), "Only Programs and Combinations can be marked here."));
            continue;
        }
        if (!ctx.index.objects.contains(coord)) {
            out.refused.push_back(refusal(set_tidying::kind_words(coord.kind) + " " + ctx.where(coord),
                                          "It is not in this set's file."));
            continue;
        }
        // A slot given twice, or marked by an earlier change, is passed over without a refusal.
        // Marked and refused can thus add up to less than the items: three items naming two good
        // slots give 2 and 0.
        if (std::find(marks.begin(), marks.end(), coord) != marks.end() || ctx.marked.contains(coord)) continue;
        const std::string words = where_words(ctx, coord);
        auto state = states.find(coord);
        // A slot without a state is taken for a sound, so it goes through the remaining tests
        // instead of being called empty.
        const std::string_view condition = state == states.end() ? slot_occupancy::SOUND : std::string_view(state->second);
        std::string reason;
        // The order decides which reason the user reads when several apply. References are counted
        // last, only for slots that passed every other test.
        if (!ctx.allowed(coord, params)) {
            reason = set_tidying::FACTORY_BANK_REASON;
        } else if (coord.slot == 0) {
            reason = "Slot 000 of a bank keeps the bank's own data, so we never place a sound there.";
        } else if (coord.bank > ref_index::SET_LIST_MAX_BANK) {
            reason = "A Set List cannot reach that bank, so we cannot place a sound there.";
        } else if (condition == slot_occupancy::FREE) {
            reason = "It is already empty, so new sounds can go there anyway.";
        } else if (condition == slot_occupancy::EDITED_INIT) {
            reason = EDITED_INIT_MARK_REASON;
        } else if (ctx.placed.contains(coord)) {
            reason = "It is placed in your Plexa.";
        } else if (auto users = set_tidying::counted_references(ctx, coord); !users.empty()) {
            reason = set_tidying::uses_in_words(users) + " in this set use" + (users.size() == 1 ? "s" : "") + " it.";
        }
        if (!reason.empty()) {
            out.refused.push_back(refusal(words, std::move(reason)));
            continue;
        }
        marks.push_back(coord);
    }
    // Sorting makes the stored marks independent of the order of the items, and keeps marks and
    // change lines in step, one line for each mark.
    std::sort(marks.begin(), marks.end());
    for (const Coord& coord : marks) {
        out.marks.push_back(coord.to_list());
        out.changes.push_back(where_words(ctx, coord) + " may be replaced by a sound you add.");
    }
    out.counts = Json{{"marked", marks.size()}, {"refused", out.refused.size()}};
    return out;
}

std::string label_mark_unused(const Json& /*params*/, const set_tidying::Resolution& resolution) {
    const std::size_t marked = resolution.marks.size();
    return "Marked " + std::to_string(marked) + " unused sound" + (marked == 1 ? "" : "s") + " as may be replaced";
}

void register_operations() {
    set_tidying::register_op({std::string(MERGE_DUPLICATES), resolve_merge, label_merge});
    set_tidying::register_op({std::string(MARK_UNUSED), resolve_mark_unused, label_mark_unused});
}

}  // namespace quorvex::merge_tidying
