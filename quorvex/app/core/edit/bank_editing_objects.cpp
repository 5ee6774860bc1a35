// Move, swap, copy and rename one object; the label of every object edit; registration.
#include <optional>
#include <string>
#include <vector>

#include "core/edit/bank_editing.hpp"
#include "core/edit/bank_editing_lists.hpp"
#include "core/edit/edit_context.hpp"
#include "core/objects/edit_item.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/tidy/space_tidying.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using ref_index::Coord;
using set_tidying::Resolution;
using set_tidying::ResolveContext;

// Turns a request to move, swap, copy or rename one object into a Resolution, which describes the
// edit as lists of coordinates, change lines and a report. Each resolver parses its coordinates,
// questions the set through an EditContext and returns at the first refusal, so the lists are
// filled only after the checks have passed. The report placed under info is what label_object
// later reads to word the edit, so its keys are shared between the resolvers and the label.
// register_operations ties the operation names to their resolvers and has to run before those
// names can be looked up.
struct ObjectsPair {
    Coord first;
    Coord second;
};

// Both items, or none with the item reader's refusal under `label`.
std::optional<ObjectsPair> objects_read_pair(Resolution& out, const Json& params, std::string_view first_key,
                                             std::string_view first_words, std::string_view second_key,
                                             std::string_view second_words, std::string_view label) {
    try {
        // The first item is parsed before the second, so when both are bad the refusal speaks of
        // the first. The key is copied into a std::string because a string_view need not end in a
        // zero byte, which c_str() guarantees.
        Coord first = edit_item::parse_item(set_tidying::item_member(params, std::string(first_key).c_str()), first_words);
        Coord second = edit_item::parse_item(set_tidying::item_member(params, std::string(second_key).c_str()), second_words);
        return ObjectsPair{std::move(first), std::move(second)};
    } catch (const ValueError& fault) {
        // Only a ValueError becomes a refusal; a fault of another type passes on to the caller.
        refuse(out, std::string(label), fault.what());
        return std::nullopt;
    }
}

std::string objects_fill_kind(std::string_view kind) {
    std::string out(space_tidying::NO_INIT_REASON);
    const std::string words = set_tidying::kind_words(kind);
    // The 6 is the length of "{kind}". NO_INIT_REASON has to contain that marker: without it find
    // gives npos and replace throws std::out_of_range.
    out.replace(out.find("{kind}"), 6, words);
    return out;
}

// A record that is no object, a missing key and a value that is no string all give the empty text.
// The result is a reference, either into the record or to the static string, so the record must
// outlive its use and stay unchanged meanwhile.
const std::string& objects_text(const Json& record, std::string_view key) {
    static const std::string empty;
    if (!record.is_object()) return empty;
    auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get_ref<const std::string&>() : empty;
}

}  // namespace

// Builds a move in two halves: the object goes to the target, and the slot it leaves is filled
// with an init record of the same kind, tag and size. If no such record can be had the move is
// refused, since the source slot would have nothing to hold.
Resolution resolve_move(ResolveContext& ctx, const Json& params) {
    Resolution out;
    EditContext c(ctx);
    const std::optional<ObjectsPair> pair =
        objects_read_pair(out, params, "from", "the sound to move", "to", "where it goes", "Move");
    if (!pair) return out;
    const Coord& source = pair->first;
    const Coord& target = pair->second;
    if (!check_pair(c, out, source, target, "Move")) return out;

    const std::string source_words = c.words(source);
    if (!c.occupied(source)) return refuse(out, source_words, "This slot is empty: there is nothing to move.");
    // A pinned target counts as taken even when it is not occupied.
    if (c.occupied(target) || c.view.pinned(target))
        return refuse(out, source_words, c.words(target) + " is in that slot. Choose an empty slot, or Swap the two.");
    // A move changes both slots, the source by being initialised, so both have to be allowed.
    for (const Coord* item : {&source, &target})
        if (!c.allowed(*item, params)) return refuse(out, c.words(*item), set_tidying::FACTORY_BANK_REASON);

    // The reasons are gathered first and the first one that is not empty is told, so the order of
    // the calls decides what the user reads. A program gathers four (source movable, target
    // movable, landing, partial), another kind only the last two.
    std::vector<std::string> reasons;
    if (source.kind == ref_index::PROGRAM) {
        reasons.push_back(c.movable(source));
        reasons.push_back(c.movable(target));
    }
    reasons.push_back(c.lands(source, target));
    reasons.push_back(c.partial({source.kind}));
    for (const std::string& reason : reasons)
        if (!reason.empty()) return refuse(out, source_words, reason);

    const ref_index::ObjectEntry& entry = *c.index.objects.find(source);
    const std::optional<Bytes> init = space_tidying::init_for(ctx, c.view, source.kind, entry.tag, entry.size);
    if (!init) return refuse(out, source_words, objects_fill_kind(source.kind));

    // The three entries belong together: the pair says what goes where, initialise names the slot
    // left behind, and inits holds the bytes to fill it with. The key of inits comes from kind,
    // tag and size, not from the slot.
    out.moves.push_back(Json::array({source.to_list(), target.to_list()}));
    out.initialise.push_back(source.to_list());
    out.inits[set_tidying::pool(source.kind, entry.tag, entry.size)] = base64_text(ByteView(*init));
    out.changes.push_back(source_words + ": " + c.view.where(source) + " → " + c.view.where(target));
    // Only the source is passed on, since the target was found empty above.
    follow_counts(c, out, {source});
    out.info = Json{{"report", Json::array({Json{{"action", "move"},
                                                 {"kind", source.kind},
                                                 {"name", c.view.name(source)},
                                                 {"from", edit_item::item_dict(source)},
                                                 {"to", edit_item::item_dict(target)}}})}};
    return out;
}

// Expresses a swap as two crossing moves. No init record is needed, because each slot receives
// what the other held.
Resolution resolve_swap(ResolveContext& ctx, const Json& params) {
    Resolution out;
    EditContext c(ctx);
    const std::optional<ObjectsPair> pair =
        objects_read_pair(out, params, "a", "the first sound", "b", "the second sound", "Swap");
    if (!pair) return out;
    const Coord& a = pair->first;
    const Coord& b = pair->second;
    if (!check_pair(c, out, a, b, "Swap")) return out;

    // One empty side is accepted: the object then goes to the empty slot and the emptiness comes
    // back. Only two empty slots leave nothing to do.
    if (!c.occupied(a) && !c.occupied(b)) return refuse(out, "Swap", "Both slots are empty: there is nothing to swap.");
    for (const Coord* item : {&a, &b})
        if (!c.allowed(*item, params)) return refuse(out, c.words(*item), set_tidying::FACTORY_BANK_REASON);
    // Each direction is tested in turn, a landing in b and then b landing in a, and a refusal
    // names the one being tested. The kind of a decides for both whether movable is asked.
    for (const auto& [tested, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        std::string reason = a.kind == ref_index::PROGRAM ? c.movable(*tested) : std::string();
        if (reason.empty()) reason = c.lands(*tested, *other);
        if (!reason.empty()) return refuse(out, c.words(*tested), reason);
    }
    if (const std::string reason = c.partial({a.kind}); !reason.empty()) return refuse(out, "Swap", reason);

    // Both pairs describe the set as it was before the edit. Carried out one after the other in
    // place, the first would overwrite b and the second would bring a's own object back.
    out.moves.push_back(Json::array({a.to_list(), b.to_list()}));
    out.moves.push_back(Json::array({b.to_list(), a.to_list()}));
    out.changes.push_back(c.words(a) + " and " + c.words(b) + " swap places: " + c.view.where(a) + " ↔ " +
                          c.view.where(b));
    follow_counts(c, out, {a, b});
    out.info = Json{{"report", Json::array({Json{{"action", "swap"},
                                                 {"kind", a.kind},
                                                 {"name", c.view.name(a)},
                                                 {"otherName", c.view.name(b)},
                                                 {"from", edit_item::item_dict(a)},
                                                 {"to", edit_item::item_dict(b)}}})}};
    return out;
}

// Leaves the source as it is, so there is no init record, no movable test and no follow_counts:
// what refers to the source can go on doing so.
Resolution resolve_copy(ResolveContext& ctx, const Json& params) {
    Resolution out;
    EditContext c(ctx);
    const std::optional<ObjectsPair> pair =
        objects_read_pair(out, params, "from", "the sound to copy", "to", "where it goes", "Copy");
    if (!pair) return out;
    const Coord& source = pair->first;
    const Coord& target = pair->second;
    if (!check_pair(c, out, source, target, "Copy")) return out;

    const std::string source_words = c.words(source);
    if (!c.occupied(source)) return refuse(out, source_words, "This slot is empty: there is nothing to copy.");
    if (c.occupied(target) || c.view.pinned(target))
        return refuse(out, source_words, c.words(target) + " is in that slot. Choose an empty slot.");
    // Copying out of a factory bank is fine; only the slot written counts.
    if (!c.allowed(target, params)) return refuse(out, c.words(target), set_tidying::FACTORY_BANK_REASON);

    out.copies.push_back(Json::array({source.to_list(), target.to_list()}));
    out.changes.push_back(source_words + " copied to " + c.view.where(target));
    out.counts = Json{{"copied", 1}};
    out.info = Json{{"report", Json::array({Json{{"action", "copy"},
                                                 {"kind", source.kind},
                                                 {"name", c.view.name(source)},
                                                 {"from", edit_item::item_dict(source)},
                                                 {"to", edit_item::item_dict(target)}}})}};
    return out;
}

// Gives an empty Resolution, without a refusal, when the slot already holds the name typed.
// Otherwise it records the coordinate and the new name.
Resolution resolve_rename(ResolveContext& ctx, const Json& params) {
    Resolution out;
    EditContext c(ctx);
    Coord item;
    try {
        item = edit_item::parse_item(set_tidying::item_member(params, "item"), "the sound to rename");
    } catch (const ValueError& fault) {
        return refuse(out, "Rename", fault.what());
    }
    const ref_index::ObjectEntry* entry = c.index.objects.find(item);
    if (!entry) return refuse(out, "Rename", "It is not in this set's file.");

    const Json& raw = set_tidying::item_member(params, "name");
    // A name that is not text is turned into text first. A name of spaces alone is stripped to
    // nothing and refused below like a missing one.
    const std::string typed = json_truthy(raw) ? strip_unicode(raw.is_string() ? raw.get<std::string>() : json_str(raw))
                                               : std::string();
    const std::string item_words = c.words(item);
    if (typed.empty()) return refuse(out, item_words, "Type a name.");
    if (!c.allowed(item, params)) return refuse(out, item_words, set_tidying::FACTORY_BANK_REASON);
    if (!c.occupied(item)) return refuse(out, item_words, "This slot is empty: put a sound in it first.");

    const Bytes& pcg = ctx.buffers.at(std::string(ref_index::PRIMARY));
    Bytes stored(ref_index::NAME_SIZE, 0);
    for (std::size_t i = 0; i < ref_index::NAME_SIZE; ++i) {
        // The name field follows the tag, so byte i lies at offset + TAG_SIZE + i. A position
        // outside the file leaves the zero that stored was filled with.
        const std::int64_t at = entry->offset + static_cast<std::int64_t>(ref_index::TAG_SIZE + i);
        if (at >= 0 && at < static_cast<std::int64_t>(pcg.size())) stored[i] = pcg[static_cast<std::size_t>(at)];
    }
    const Bytes folded = korg_bytes(typed, ref_index::NAME_SIZE);
    Bytes padded = folded;
    padded.resize(ref_index::NAME_SIZE, 0);
    // The whole field is compared, with the typed name padded by zeros. A stored name padded with
    // spaces therefore differs from the same name typed again, and the rename goes ahead.
    if (padded == stored) return out;

    const std::string shown(folded.begin(), folded.end());
    // The request carries the text as typed, while the change line and the report show the folded
    // form, which is what the name field can hold.
    out.renames = Json::array({Json{{"coord", item.to_list()}, {"name", typed}}});
    out.changes.push_back(item_words + " is now called '" + shown + "'");
    out.info = Json{{"report", Json::array({Json{{"action", "rename"},
                                                 {"kind", item.kind},
                                                 {"name", c.view.name(item)},
                                                 {"newName", shown},
                                                 {"from", edit_item::item_dict(item)}}})}};
    return out;
}

// Reads only the first entry of the report. Without a usable report the action is empty and the
// label falls through to "Edited a sound".
std::string label_object(const Json&, const Resolution& resolution) {
    Json report = Json::object();
    if (resolution.info.is_object()) {
        auto found = resolution.info.find("report");
        if (found != resolution.info.end() && found->is_array() && !found->empty()) report = found->front();
    }
    const std::string& action = objects_text(report, "action");
    std::string name = objects_text(report, "name");
    if (name.empty()) name = "a sound";
    if (action == "move") return "Moved '" + name + "'";
    if (action == "swap") {
        std::string other = objects_text(report, "otherName");
        // The other side of a swap may be an empty slot, which has no name to show.
        if (other.empty()) other = "an empty slot";
        return "Swapped '" + name + "' and '" + other + "'";
    }
    if (action == "copy") return "Copied '" + name + "'";
    if (action == "rename") return "Renamed '" + name + "' to '" + objects_text(report, "newName") + "'";
    // The init and replace reports come from the two resolvers registered below that are not
    // defined beside the others here.
    if (action == "init") return "Set '" + name + "' to Init";
    if (action == "replace") return "Replaced '" + name + "' with '" + objects_text(report, "newName") + "'";
    return "Edited a sound";
}

void register_operations() {
    using Resolver = Resolution (*)(ResolveContext&, const Json&);
    const std::pair<std::string_view, Resolver> resolvers[] = {
        {MOVE_OBJECT, resolve_move},     {SWAP_OBJECTS, resolve_swap}, {COPY_OBJECT, resolve_copy},
        {RENAME_OBJECT, resolve_rename}, {INIT_OBJECT, resolve_init},  {REPLACE_OBJECT, resolve_replace}};
    // The six operations share label_object, which tells them apart by the report's action and not
    // by the operation name. A new resolver needs a report with an action known there, or its
    // label stays the general one.
    for (const auto& [type, resolver] : resolvers) set_tidying::register_op({std::string(type), resolver, label_object});
    register_list_operations();
}

}  // namespace quorvex::bank_editing
