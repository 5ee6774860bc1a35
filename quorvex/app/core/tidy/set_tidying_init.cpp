// "initialiseUnused": the chosen Programs and Combinations that nothing else in the set uses are
// set to Init, so that their slots are free for new sounds. Each item it leaves alone is refused
// with its reason; the other items go on.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/tidy/set_tidying.hpp"
#include "files/names/byte_text.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::set_tidying {

namespace {

const char* const INIT_UNREADABLE_ITEM = "We could not read this item.";
const char* const INIT_BLIND_WARNING =
    "A Combination of this set could not be read, so we cannot tell which Programs it plays: Programs are left as they "
    "are.";

// An absent or falsy kind gives empty text, which then fails the "comb" test in the blind case.
std::string init_kind_text(const Json& item) {
    const Json kind = item_member(item, "kind");
    return json_truthy(kind) ? json_str(kind) : std::string();
}


// Guards the call to ctx.where in the first loop, which is made only for kinds in OBJECT_KINDS.
bool init_is_object_kind(std::string_view kind) {
    return std::find(ref_index::OBJECT_KINDS.begin(), ref_index::OBJECT_KINDS.end(), kind) != ref_index::OBJECT_KINDS.end();
}

// Strips spaces only, not tabs or line ends. It removes the space left after the kind when there
// is no place to name: "Program " becomes "Program".
std::string init_trim(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}


struct InitChoice {
    Coord coord;
    // Points into ctx.index.objects, so the index must not change while choices are held.
    const ref_index::ObjectEntry* entry = nullptr;
    std::string label;  // "Program USER-A 001 'Lonely'"
    // Choices with the same kind, tag and size share this key, and with it one Init record.
    std::string pool_key;
};

}  // namespace

// Narrows the items in stages: readable and allowed ones, then those not placed, with an Init
// record to copy and not yet empty, and last those whose users all leave too. The set's bytes are
// only read here; the result lists the slots, the records to put there and the refusals.
Resolution resolve_initialise_unused(ResolveContext& ctx, const Json& given) {
    Resolution out;
    Json params = given.is_object() ? given : Json::object();
    Json items = params.contains("items") && json_truthy(params["items"]) ? params["items"] : Json::array();
    if (!items.is_array()) throw TypeError("the items to set to Init must be a list");
    if (ctx.index.blind) {
        // Not every reference to a Program is known: only Combinations can be judged.
        Json kept = Json::array();
        // Items dropped here get no refusal of their own; the single warning stands for them all.
        // Case does not matter, so "Combination" and "combi" both stay.
        for (const Json& item : items)
            if (lower_unicode(init_kind_text(item)).starts_with("comb")) kept.push_back(item);
        items = std::move(kept);
        // params goes to ctx.allowed further down, so it must hold the same filtered list as
        // items.
        params["items"] = items;
        out.warnings.push_back(INIT_BLIND_WARNING);
    }

    std::vector<Coord> chosen;
    for (const Json& item : items) {
        const std::optional<std::int64_t> bank = item_whole_number(item_member(item, "bank"));
        const std::optional<std::int64_t> slot = item_whole_number(item_member(item, "slot"));
        // Bank and slot must both read as whole numbers before a Coord can be built from them.
        if (!item.is_object() || !bank || !slot) {
            out.refused.push_back(
                refusal_entry(item.is_string() ? item.get<std::string>() : dump_json_compact(item), INIT_UNREADABLE_ITEM));
            continue;
        }
        const Coord coord{item_kind(item), *bank, *slot};
        const std::string words =
            init_trim(kind_words(coord.kind) + " " + (init_is_object_kind(coord.kind) ? ctx.where(coord) : std::string()));
        if (coord.kind != ref_index::PROGRAM && coord.kind != ref_index::COMBINATION) {
            out.refused.push_back(refusal_entry(words, "Only Programs and Combinations can be set to Init here."));
            continue;
        }
        // Later steps use the entry pointer without a null test, so a coordinate missing from the
        // index has to stop here.
        if (!ctx.index.objects.contains(coord)) {
            out.refused.push_back(refusal_entry(words, "It is not in this set's file."));
            continue;
        }
        // A repeat of an item already chosen is passed over silently, so it is neither counted
        // twice nor refused.
        if (std::find(chosen.begin(), chosen.end(), coord) != chosen.end()) continue;
        if (!ctx.allowed(coord, params)) {
            const std::string name = ctx.name(coord);
            out.refused.push_back(
                refusal_entry(name.empty() ? words : words + " '" + name + "'", std::string(FACTORY_BANK_REASON)));
            continue;
        }
        chosen.push_back(coord);
    }

    const Bytes& primary = ctx.buffers.at(std::string(ref_index::PRIMARY));
    std::map<std::string, Bytes> records;  // by pool key
    std::vector<InitChoice> candidates;
    for (const Coord& coord : chosen) {
        InitChoice choice;
        choice.coord = coord;
        choice.entry = ctx.index.objects.find(coord);
        choice.label = kind_words(coord.kind) + " " + ctx.where(coord) + " '" + choice.entry->name + "'";
        if (ctx.placed.contains(coord)) {
            out.refused.push_back(refusal_entry(choice.label, "It is placed in your Plexa."));
            continue;
        }
        choice.pool_key = pool(coord.kind, choice.entry->tag, choice.entry->size);
        // One record serves a whole pool: ten Programs with the same tag and size need one
        // successful search. find_init may be unset, and then no record is found and the items are
        // refused below.
        if (!records.contains(choice.pool_key) && ctx.find_init) {
            std::optional<Bytes> found = ctx.find_init(coord.kind, choice.entry->tag, choice.entry->size);
            // A record of another length is not accepted, since it has to fill a slot of exactly
            // entry->size.
            if (found && static_cast<std::int64_t>(found->size()) == choice.entry->size)
                records.emplace(choice.pool_key, std::move(*found));
        }
        auto init = records.find(choice.pool_key);
        if (init == records.end()) {
            out.refused.push_back(refusal_entry(
                choice.label, "We found no empty " + kind_words(coord.kind) + " of this kind in your sets to copy."));
            continue;
        }
        const std::optional<Bytes> record = object_record(primary, *choice.entry);
        // The record is held against the same Init record that would be copied in, so setting it
        // again would gain nothing.
        if (record && is_free_slot(coord.kind, choice.entry->name, ByteView(*record), ByteView(init->second))) {
            out.refused.push_back(refusal_entry(choice.label, "It is already empty."));
            continue;
        }
        candidates.push_back(std::move(choice));
    }

    // An object goes only when every user of it goes with it: walk until a walk refuses none.
    std::set<ref_index::Owner> leaving;
    // Starts by assuming that all candidates go; the walks below take back those that turn out to
    // be in use.
    for (const InitChoice& choice : candidates) leaving.insert(ref_index::owner_of(choice.coord));
    // One refusal can expose another. If a Program is used only by a Combination that is leaving,
    // it passes; if that Combination is then refused, the next walk finds it as a user and refuses
    // the Program. Each further walk needs a refusal, which shrinks the candidates, so the loop
    // ends.
    for (bool refused_one = true; refused_one;) {
        refused_one = false;
        // The walk goes over a copy because refused items are erased from candidates inside the
        // loop.
        const std::vector<InitChoice> walk = candidates;
        for (const InitChoice& choice : walk) {
            const std::vector<ref_index::Reference> users = counted_references(ctx, choice.coord, leaving);
            if (users.empty()) continue;
            out.refused.push_back(refusal_entry(
                choice.label, uses_in_words(users) + " in this set use" + (users.size() == 1 ? "s" : "") + " it."));
            std::erase_if(candidates, [&](const InitChoice& other) { return other.coord == choice.coord; });
            // Takes effect at once, so items later in this same walk already see the refused one
            // as a user that stays.
            leaving.erase(ref_index::owner_of(choice.coord));
            refused_one = true;
        }
    }

    // Orders the results by coordinate, whatever order the items were given in.
    std::sort(candidates.begin(), candidates.end(),
              [](const InitChoice& a, const InitChoice& b) { return a.coord < b.coord; });
    std::int64_t programs = 0, combinations = 0;
    for (const InitChoice& choice : candidates) {
        out.initialise.push_back(choice.coord.to_list());
        out.changes.push_back(choice.label + " becomes an " +
                              (choice.coord.kind == ref_index::COMBINATION ? "Init Combination" : "Init Program") + ".");
        // Choices from one pool write the same key, so three Programs of one pool carry a single
        // Base64 record. The lookup cannot fail: a choice without a record was refused earlier.
        out.inits[choice.pool_key] = base64_text(ByteView(records.at(choice.pool_key)));
        (choice.coord.kind == ref_index::COMBINATION ? combinations : programs) += 1;
    }
    out.counts = Json::object();
    out.counts["programs"] = programs;
    out.counts["combinations"] = combinations;
    // Counts the refusals of every stage, unreadable items included, but not the Programs dropped
    // in the blind case.
    out.counts["refused"] = out.refused.size();
    return out;
}

// Counts the slots that were accepted, not those asked for: 1 gives "Set 1 unused sound to Init",
// 0 gives "Set 0 unused sounds to Init".
std::string label_initialise_unused(const Json& /*params*/, const Resolution& resolution) {
    const std::size_t count = resolution.initialise.size();
    return "Set " + std::to_string(count) + " unused sound" + (count == 1 ? "" : "s") + " to Init";
}

}  // namespace quorvex::set_tidying
