/*
 * Answers what object edits ask about a set, and builds the where-used listing from the same
 * answers. Each EditContext takes one SpaceView, whose refs_to map leads from an object to the
 * references naming it. EditContext::users filters that map, and the counts of moved and playing
 * references and the overview of where_used rest on it; the rows for chosen items filter refs_to
 * themselves, so that external timbres stay visible. Refusals are collected in the caller's
 * Resolution through refuse, and check_pair also returns false so the caller can stop.
 */
#include "core/edit/edit_context.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/objects/edit_item.hpp"
#include "core/edit/bank_editing.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using ref_index::Coord;
using ref_index::Reference;

// Only a timbre can be external; the field is tested first so that the status of another kind of
// reference is never compared with the timbre codes.
bool edit_ctx_external_timbre(const Reference& ref) {
    if (ref.field != "timbre") return false;
    const auto& external = hd1_timbre_decoding::EXTERNAL_STATUSES;
    return std::find(external.begin(), external.end(), ref.status) != external.end();
}

// Replaces each "{field}" in the text. The search resumes behind the inserted value, so a value
// that itself contains the key is not expanded again and the loop ends.
std::string edit_ctx_fill(std::string_view text, std::string_view field, std::string_view value) {
    std::string out(text);
    const std::string key = "{" + std::string(field) + "}";
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
        out.replace(at, key.size(), value);
    return out;
}

std::string edit_ctx_status_word(std::int64_t status) {
    for (const auto& [number, word] : hd1_timbre_decoding::STATUS_NAMES)
        if (number == status) return std::string(word);
    return std::to_string(status);
}

// Serves as a sort key in where_used_rows, so a change to this format also changes the order of
// the rows.
std::string edit_ctx_owner_text(const ref_index::Owner& owner) {
    const auto& [kind, bank, slot] = owner;
    return "('" + kind + "', " + std::to_string(bank) + ", " + std::to_string(slot) + ")";
}

}  // namespace

EditContext::EditContext(set_tidying::ResolveContext& context)
    : ctx(context), view(space_tidying::SpaceView::of(context)), index(context.index) {}

std::string EditContext::words(const Coord& coord) const {
    std::string text = set_tidying::kind_words(coord.kind) + " " + view.where(coord);
    const std::string name = view.name(coord);
    return name.empty() ? text : text + " '" + name + "'";
}

// For a Drum Kit or Wave Sequence the bank is worked out from the slot, and coord.bank is not
// used; comparing coord.bank directly would miss the bank group.
std::int64_t EditContext::bank_of(const Coord& coord) const {
    return space_tidying::is_set_object_kind(coord.kind) ? space_tidying::set_object_bank(coord.kind, coord.slot)
                                                         : coord.bank;
}

bool EditContext::allowed(const Coord& coord, const Json& params) const {
    const std::int64_t bank = bank_of(coord);
    // The bank tidies open the factory Drum Kits and Wave Sequences with a plain true; an edit of
    // one object must name that bank.
    if (space_tidying::is_set_object_kind(coord.kind) && view.is_protected(coord.kind, bank) && params.is_object()) {
        // A key that is present but not a list ends here with false. A missing key or a list goes
        // on to view.allowed, which makes the decision.
        auto found = params.find("includeFactoryBanks");
        if (found != params.end() && !found->is_array()) return false;
    }
    return view.allowed(coord.kind, bank, params.is_object() ? params : Json::object());
}

bool EditContext::occupied(const Coord& coord) const { return view.occupied(coord); }

// An object nobody names is absent from refs_to and gives an empty list. Parts that are switched
// off still count here, since they name the object and must follow it; plays sorts them out where
// only sounding uses matter.
std::vector<Reference> EditContext::users(const Coord& coord) const {
    std::vector<Reference> out;
    auto found = view.refs_to.find(coord);
    if (found == view.refs_to.end()) return out;
    const ref_index::Owner self = ref_index::owner_of(coord);
    for (const Reference& ref : found->second) {
        if (edit_ctx_external_timbre(ref) || view.free_owner(ref) || ref.owner == self) continue;
        out.push_back(ref);
    }
    return out;
}

std::string EditContext::partial(const std::set<std::string>& kinds) const {
    const std::vector<std::string> missing = space_tidying::missing_for(ctx, kinds);
    if (missing.empty()) return {};
    return edit_ctx_fill(PARTIAL_EDIT_REASON, "missing", joined(missing, "; "));
}

// Only Programs are limited, and a bank equal to highest_bank still passes. The Set List limit is
// tested first, so an object held by both a Set List and a Drum Track gets the Set List reason
// whenever the bank is beyond SET_LIST_MAX_BANK, and the Drum Track reason otherwise.
std::string EditContext::lands(const Coord& coord, const Coord& dest) const {
    if (dest.kind != ref_index::PROGRAM || dest.bank <= view.highest_bank(coord)) return {};
    auto found = view.refs_to.find(coord);
    const bool in_set_list =
        found != view.refs_to.end() &&
        std::any_of(found->second.begin(), found->second.end(), [](const Reference& ref) { return ref.field == "setList"; });
    if (in_set_list && dest.bank > ref_index::SET_LIST_MAX_BANK)
        return "It is in a Set List, and a Set List cannot reach that bank (only banks up to USER-GG / t).";
    return "It is played by a Drum Track, and a Drum Track cannot reach that bank.";
}

std::string EditContext::movable(const Coord& coord) const { return view.why_not_movable(coord); }

// Returns the same object it was given, so a resolver can refuse and return in one statement.
set_tidying::Resolution& refuse(set_tidying::Resolution& out, const Json& item, std::string_view reason) {
    out.refused.push_back(Json{{"item", item}, {"reason", std::string(reason)}});
    return out;
}

// Drum Kit and Wave Sequence references are counted by distinct owner, so a Program that names one
// kit several times is one Program; the others are worded by uses_in_words. Two timbres and four
// "wsq" references from one Program read "2 Combination parts and 1 Program".
std::pair<std::string, std::string> uses_words(const std::vector<Reference>& refs) {
    std::vector<Reference> others;
    std::set<ref_index::Owner> program_owners;
    for (const Reference& ref : refs) {
        if (ref.field == "kit" || ref.field == "wsq")
            program_owners.insert(ref.owner);
        else
            others.push_back(ref);
    }
    std::string phrase = set_tidying::uses_in_words(others);
    if (!program_owners.empty()) {
        const std::size_t n = program_owners.size();
        const std::string programs = std::to_string(n) + " Program" + (n == 1 ? "" : "s");
        // This text is what uses_in_words is expected to say for an empty list, and the count of
        // Programs then replaces it. The two wordings must stay equal, or the phrase would join
        // both.
        phrase = phrase == "something in this set" ? programs : phrase + " and " + programs;
    }
    return {phrase, refs.size() == 1 ? "s" : ""};
}

// Stops at the first thing that does not fit, so a failed pair adds exactly one refusal. Both
// slots are looked up before anything is compared, because the comparison below reads through the
// two entry pointers; a missing slot chosen twice is therefore refused as missing, not as the same
// slot.
bool check_pair(const EditContext& c, set_tidying::Resolution& out, const Coord& a, const Coord& b,
                std::string_view label) {
    const ref_index::ObjectEntry* entries[2] = {nullptr, nullptr};
    const Coord* coords[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        entries[i] = c.index.objects.find(*coords[i]);
        if (!entries[i]) {
            const Coord& missing = *coords[i];
            refuse(out, std::string(label),
                   set_tidying::kind_words(missing.kind) + " " + std::to_string(missing.bank) + "/" +
                       zero_padded(missing.slot) + " is not in this set's file.");
            return false;
        }
    }
    if (a.kind != b.kind || entries[0]->tag != entries[1]->tag || entries[0]->size != entries[1]->size) {
        refuse(out, std::string(label), "The two slots are of different kinds (an EXi bank and an HD-1 bank, or another size).");
        return false;
    }
    if (a == b) {
        refuse(out, std::string(label), "Choose two different slots.");
        return false;
    }
    return true;
}

// Counts single references, not owners: a Combination with two parts on a moved Program adds 2.
// The numbers come from the view made with the context, so they describe the set before the move,
// and references that are not retargetable are left out.
void follow_counts(const EditContext& c, set_tidying::Resolution& out, const std::vector<Coord>& moved) {
    std::map<std::string, std::int64_t> tally{{"timbre", 0}, {"setList", 0}, {"drumTrack", 0}, {"kit", 0}, {"wsq", 0}};
    for (const Coord& coord : moved)
        for (const Reference& ref : c.users(coord))
            if (ref.retargetable()) ++tally[ref.field];
    out.counts["moved"] = static_cast<std::int64_t>(moved.size());
    out.counts["combinationParts"] = tally["timbre"];
    out.counts["setListSlots"] = tally["setList"];
    out.counts["drumTracks"] = tally["drumTrack"];
    out.counts["kitAndWaveSequenceReferences"] = tally["kit"] + tally["wsq"];
}

Json where_used_rows(const EditContext& c, const std::vector<Reference>& refs) {
    // Owners sort by their text form, so ('SetList', 10, 3) comes before ('SetList', 2, 0).
    std::vector<std::pair<std::string, const Reference*>> sorted;
    // The pairs point into refs instead of copying it, so refs must stay unchanged until the rows
    // are built.
    for (const Reference& ref : refs) sorted.emplace_back(edit_ctx_owner_text(ref.owner), &ref);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second->file, a.first, a.second->field, a.second->index) <
               std::tie(b.second->file, b.first, b.second->field, b.second->index);
    });
    Json rows = Json::array();
    for (const auto& [owner_text, ref] : sorted) {
        const auto& [kind, bank, slot] = ref->owner;
        Json row{{"use", ref->field}};
        // A Set List owner holds the list and slot numbers in place of an object's bank and slot,
        // so it is written out directly and never turned into a Coord.
        if (kind == ref_index::SET_LIST) {
            row["owner"] = kind;
            row["list"] = bank;
            row["slot"] = slot;
            row["file"] = ref->file;
        } else {
            const Coord owner{kind, bank, slot};
            row["owner"] = kind;
            row["item"] = edit_item::item_dict(owner);
            row["where"] = c.view.where(owner);
            row["name"] = c.view.name(owner);
        }
        if (ref->field == "timbre") {
            // The index counts from 0 and the part from 1: index 0 is part 1.
            row["part"] = ref->index + 1;
            row["status"] = edit_ctx_status_word(ref->status);
            row["external"] = edit_ctx_external_timbre(*ref);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// What really plays the object: a Combination part switched off names it but plays nothing.
bool plays(const Reference& ref) { return ref.field != "timbre" || ref.status != hd1_timbre_decoding::STATUS_OFF; }

std::int64_t playing_users(const EditContext& c, const Coord& coord) {
    const std::vector<Reference> users = c.users(coord);
    return std::count_if(users.begin(), users.end(), plays);
}

// What plays the object, by the kind of use: {"setListSlots", "parts", "drumTracks", "programs"}
// (a Program's Drum Kit or Wave Sequence), each counted as playing_users counts them.
Json playing_kinds(const EditContext& c, const Coord& coord) {
    // Each playing reference falls into exactly one counter, so the four add up to playing_users.
    // Programs are counted by reference here, whereas the overview in where_used counts distinct
    // Programs.
    std::int64_t parts = 0, slots = 0, tracks = 0, programs = 0;
    for (const Reference& ref : c.users(coord)) {
        if (!plays(ref)) continue;
        if (ref.field == "timbre") ++parts;
        else if (ref.field == "setList") ++slots;
        else if (ref.field == "drumTrack") ++tracks;
        else ++programs;
    }
    return Json{{"setListSlots", slots}, {"parts", parts}, {"drumTracks", tracks}, {"programs", programs}};
}

}  // namespace

Json where_used(set_tidying::ResolveContext& ctx, const std::optional<std::vector<Json>>& items) {
    const EditContext c(ctx);
    if (items && !items->empty()) {
        std::vector<Coord> coords;
        coords.reserve(items->size());
        for (const Json& item : *items) coords.push_back(edit_item::parse_item(item));
        Json rows = Json::array();
        for (const Coord& coord : coords) {
            if (!c.index.objects.contains(coord)) {
                rows.push_back(Json{{"item", edit_item::item_dict(coord)}, {"inFile", false}, {"users", Json::array()}});
                continue;
            }
            // External timbres stay among the rows (shown as such) but do not play the object.
            std::vector<Reference> users;
            // Repeats the filter of EditContext::users without its external test. An object named
            // by one internal part, one switched-off part and one external part thus has three
            // rows in "users" but a "playedBy" of 1.
            if (auto found = c.view.refs_to.find(coord); found != c.view.refs_to.end()) {
                const ref_index::Owner self = ref_index::owner_of(coord);
                for (const Reference& ref : found->second)
                    if (!c.view.free_owner(ref) && ref.owner != self) users.push_back(ref);
            }
            rows.push_back(Json{{"item", edit_item::item_dict(coord)},
                                {"inFile", true},
                                {"name", c.view.name(coord)},
                                {"where", c.view.where(coord)},
                                {"empty", !c.occupied(coord)},
                                {"users", where_used_rows(c, users)},
                                {"playedBy", playing_users(c, coord)},
                                {"playedByKinds", playing_kinds(c, coord)}});
        }
        return Json{{"objects", std::move(rows)}};
    }
    Json used = Json::array();
    std::vector<Coord> coords;
    coords.reserve(c.index.objects.size());
    for (const auto& entry : c.index.objects) coords.push_back(entry.first);
    // Sorting makes the order of the result independent of how the index stores its objects.
    std::sort(coords.begin(), coords.end());
    for (const Coord& coord : coords) {
        const std::vector<Reference> users = c.users(coord);
        if (users.empty()) continue;
        std::int64_t parts = 0, slots = 0, tracks = 0;
        // A set of owners, so a Program with several references to the same object counts once.
        // Unlike "playedBy", the parts counted beside it include those switched off, because users
        // keeps them.
        std::set<ref_index::Owner> programs;
        for (const Reference& ref : users) {
            if (ref.field == "timbre") ++parts;
            else if (ref.field == "setList") ++slots;
            else if (ref.field == "drumTrack") ++tracks;
            else if (ref.field == "kit" || ref.field == "wsq") programs.insert(ref.owner);
        }
        used.push_back(Json{{"item", edit_item::item_dict(coord)},
                            {"name", c.view.name(coord)},
                            {"parts", parts},
                            {"setListSlots", slots},
                            {"drumTracks", tracks},
                            {"programs", static_cast<std::int64_t>(programs.size())}});
    }
    // The total covers the objects nobody uses as well, which have no row in "used".
    return Json{{"used", std::move(used)}, {"objects", static_cast<std::int64_t>(c.index.objects.size())}};
}

}  // namespace quorvex::bank_editing
