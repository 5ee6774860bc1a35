/*
 * Offers repairs for a finding about a Set List slot and judges the result by comparing two scans.
 * choices lists the offers, with the sounds to assign first, best match leading, and clearing the
 * slot last; each carries its operation under "op". find_choice picks an offer by id, op_params
 * takes the parameters out of its operation, and preview_token ties the offer to a recipe digest
 * and a finding. check then tells from the scans before and after whether the finding is gone and
 * which ones are new. The functions work on the JSON they are given and change no Set List
 * themselves.
 */
#include "core/doctor/doctor_repairs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/doctor/doctor_graph.hpp"
#include "core/doctor/doctor_json.hpp"
#include "core/objects/edit_item.hpp"
#include "core/objects/ref_index.hpp"
#include "core/setlists/list_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex::doctor_repairs {

namespace {

inline constexpr std::string_view REPAIR_SLOT_REFUSAL = "We could not read that Set List slot.";

// Null stands both for an absent member and for a record that is no object, so callers need one
// test. The pointer leads into the record and is good only while that record lives unchanged.
const Json* repair_member(const Json& record, std::string_view key) noexcept {
    if (!record.is_object()) return nullptr;
    auto found = record.find(key);
    return found == record.end() ? nullptr : &*found;
}

// Accepts the null of repair_member, so the two can be nested without a test between them.
bool repair_text_is(const Json* value, std::string_view text) noexcept {
    return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// A Set List or slot number of a finding: a whole number, or a text spelling one, from 0 to 127.
std::int64_t repair_slot_number(const Json& slot_record, std::string_view key) {
    const Json* value = repair_member(slot_record, key);
    if (value == nullptr) throw KeyError::missing(key);
    std::optional<std::int64_t> number;
    // Unsigned first: is_number_integer holds for unsigned numbers too.
    if (value->is_number_unsigned()) {
        // Compared before the cast, so a huge number stays unread and is refused below instead of
        // wrapping into the range.
        if (value->get<std::uint64_t>() <= static_cast<std::uint64_t>(SET_LIST_NUMBER_MAX))
            number = static_cast<std::int64_t>(value->get<std::uint64_t>());
    } else if (value->is_number_integer()) {
        number = value->get<std::int64_t>();
    } else if (value->is_string()) {
        const std::string text = strip_unicode(value->get<std::string>());
        std::string_view digits = text;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::int64_t parsed = 0;
        // A minus is let through to the parser and the range test below decides: "-3" is refused,
        // "-0" is 0. Floats have no branch at all, so 3.0 is refused although graph_slot_number
        // would take it.
        if (all_ascii_digits(digits) || (digits.size() > 1 && digits.front() == '-' && all_ascii_digits(digits.substr(1)))) {
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
            if (error == std::errc() && end == digits.data() + digits.size()) number = parsed;
        }
    }
    // The one range test for numbers and texts alike; whatever could not be read ends here too.
    if (!number || *number < 0 || *number > SET_LIST_NUMBER_MAX) throw ValueError(std::string(REPAIR_SLOT_REFUSAL));
    return *number;
}

// Stripped and case-folded, as names are matched.
std::string repair_folded(std::string_view name) { return casefold(strip_unicode(name)); }

struct RepairCandidate {
    // Compared from left to right, with 0 ahead of 1: same name, already played by a Set List, the
    // wanted kind, not in a protected bank. Kind, bank and slot come last, so two different places
    // never tie.
    std::tuple<int, int, int, int, std::string, std::int64_t, std::int64_t> order;
    ref_index::Coord coord;
    std::string name;
    bool same_name = false;
};

}  // namespace

// Holds when the class is one of REPAIRABLE and the first object is a Set List slot of the primary
// file. Later objects are not looked at. A malformed finding gives false and no exception, which
// lets choices call this before it reads anything else.
bool repairable(const Json& finding) noexcept {
    try {
        const Json* cls = repair_member(finding, "class");
        if (cls == nullptr || !cls->is_string()) return false;
        if (std::find(REPAIRABLE.begin(), REPAIRABLE.end(), cls->get_ref<const std::string&>()) == REPAIRABLE.end())
            return false;
        const Json* objects = repair_member(finding, "objects");
        if (objects == nullptr || !objects->is_array() || objects->empty()) return false;
        const Json& first = objects->front();
        return repair_text_is(repair_member(first, "kind"), doctor_graph::SET_LIST_SLOT) &&
               repair_text_is(repair_member(first, "file"), ref_index::PRIMARY);
    } catch (...) {
        return false;
    }
}

// Returns an empty array when the finding cannot be repaired here; otherwise the last entry is the
// clear, even if no sound fits. Throws KeyError or ValueError when the slot record lacks a list or
// slot number or has an unreadable one.
Json choices(const Json& finding, const set_tidying::ResolveContext& ctx,
             const std::vector<const slot_occupancy::KnownInits*>& known, std::string_view nickname) {
    Json out = Json::array();
    if (!repairable(finding)) return out;
    // repairable has shown that objects is an array with at least one entry, so at() and front()
    // have something to return.
    const Json& objects = finding.at("objects");
    const Json& slot_record = objects.front();
    // Repairs write the Set Lists of the primary file only; with a companion nothing is offered.
    const std::string lists = list_editing::lists_file(ctx.buffers);
    if (lists != ref_index::PRIMARY || !repair_text_is(repair_member(slot_record, "file"), lists)) return out;
    const std::int64_t list_number = repair_slot_number(slot_record, "list");
    const std::int64_t slot_number = repair_slot_number(slot_record, "slot");

    // The first object with the role "target" tells which kind the slot meant to play; without
    // one, or without a kind in it, a program is assumed. The kind only affects the ranking, and
    // the other kind is still offered.
    std::string wanted_kind(ref_index::PROGRAM);
    for (std::size_t at = 1; at < objects.size(); ++at) {
        if (!repair_text_is(repair_member(objects[at], "role"), "target")) continue;
        const Json* item = repair_member(objects[at], "item");
        const Json* kind = item != nullptr ? repair_member(*item, "kind") : nullptr;
        if (kind != nullptr && kind->is_string() && !kind->get_ref<const std::string&>().empty())
            wanted_kind = kind->get<std::string>();
        break;
    }

    const ref_index::ReferenceIndex& index = ctx.index;
    auto primary = ctx.buffers.find(std::string(ref_index::PRIMARY));
    const ByteView bytes = primary != ctx.buffers.end() ? ByteView(primary->second) : ByteView();
    const std::string wanted_name = repair_folded(nickname);

    // Places that some Set List reference already targets. They rank ahead of unplayed ones with
    // an equal name match.
    std::set<ref_index::Coord> played;
    for (const ref_index::Reference& reference : index.references)
        if (reference.field == "setList") played.insert(reference.target);

    std::vector<RepairCandidate> candidates;
    for (const auto& [coord, entry] : index.objects) {
        if (coord.kind != ref_index::PROGRAM && coord.kind != ref_index::COMBINATION) continue;
        // Places in banks above SET_LIST_MAX_BANK are not offered, and neither are objects without
        // a name.
        if (coord.bank > ref_index::SET_LIST_MAX_BANK) continue;
        if (entry.name.empty()) continue;
        bool free = false;
        try {
            static const slot_occupancy::KnownInits none_known;
            // One set of known inits that finds the place free is enough to leave it out. A null
            // entry is read as an empty set, and with no entries at all nothing is tested and no
            // place counts as free.
            for (const slot_occupancy::KnownInits* inits : known)
                if (set_tidying::slot_condition_at(index, bytes, coord, inits ? *inits : none_known) == slot_occupancy::FREE) {
                    free = true;
                    break;
                }
        } catch (const ValueError&) {
            // A place whose condition cannot be determined is not offered. The inner loop lies
            // inside the try, so this goes on to the next object.
            continue;
        } catch (const KeyError&) {
            continue;
        } catch (const std::out_of_range&) {
            continue;
        }
        if (free) continue;
        RepairCandidate candidate;
        candidate.coord = coord;
        candidate.name = entry.name;
        // A slot without a nickname matches no name, so the test for an empty one must stay.
        candidate.same_name = !wanted_name.empty() && repair_folded(entry.name) == wanted_name;
        const bool is_protected = ctx.protected_banks.count({coord.kind, coord.bank}) > 0;
        // A same-named sound that nothing plays starts with (0, 1) and so comes before a played
        // one of another name with (1, 0), whatever their kinds and banks.
        candidate.order = {candidate.same_name ? 0 : 1, played.count(coord) > 0 ? 0 : 1, coord.kind == wanted_kind ? 0 : 1,
                           is_protected ? 1 : 0, coord.kind, coord.bank, coord.slot};
        candidates.push_back(std::move(candidate));
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const RepairCandidate& a, const RepairCandidate& b) { return a.order < b.order; });

    const bool slot_unnamed = wanted_name.empty();
    for (const RepairCandidate& candidate : candidates) {
        const std::string where = ctx.where(candidate.coord);
        std::string label = "Play " + set_tidying::kind_words(candidate.coord.kind) + " " + where + " '" + candidate.name + "'";
        if (candidate.same_name) label += " (the slot's name)";
        Json op = Json::object();
        op["type"] = ASSIGN;
        op["list"] = list_number;
        op["slot"] = slot_number;
        op["item"] = edit_item::item_dict(candidate.coord);
        // The slot's name stays if it already fits the new sound or if there is none. Otherwise
        // the operation says not to keep it.
        op["keepName"] = candidate.same_name || slot_unnamed;
        Json choice = Json::object();
        // Built from the place, so it is unique among the offers and find_choice can tell them
        // apart; bank 2 and slot 17 end it as ":2:17".
        choice["id"] = "assign:" + candidate.coord.kind + ":" + std::to_string(candidate.coord.bank) + ":" +
                       std::to_string(candidate.coord.slot);
        choice["kind"] = KINDS[0];
        choice["label"] = std::move(label);
        choice["item"] = edit_item::item_dict(candidate.coord);
        choice["where"] = where;
        choice["name"] = candidate.name;
        choice["sameName"] = candidate.same_name;
        choice["op"] = std::move(op);
        out.push_back(std::move(choice));
    }

    Json op = Json::object();
    op["type"] = CLEAR;
    op["list"] = list_number;
    op["start"] = slot_number;
    // The clear takes a start and a count, so a count of 1 limits it to the slot of the finding.
    op["count"] = 1;
    Json clear = Json::object();
    clear["id"] = KINDS[1];
    clear["kind"] = KINDS[1];
    clear["label"] = CLEAR_LABEL;
    clear["op"] = std::move(op);
    out.push_back(std::move(clear));
    return out;
}

// Gives the operation's members without "type". A choice without "op" throws KeyError, while an
// "op" that is no object gives an empty result.
Json op_params(const Json& choice) {
    const Json* op = repair_member(choice, "op");
    if (op == nullptr) throw KeyError::missing("op");
    Json out = Json::object();
    if (!op->is_object()) return out;
    for (const auto& [key, value] : op->items())
        if (key != "type") out[key] = value;
    return out;
}

// Returns a pointer into options, which must outlive it, or null when no id matches. An option
// without an id that is reached before a match throws KeyError; an id that is no text is passed
// over.
const Json* find_choice(const Json& options, std::string_view choice_id) {
    if (!options.is_array()) return nullptr;
    for (const Json& option : options) {
        const Json* id = repair_member(option, "id");
        if (id == nullptr) throw KeyError::missing("id");
        if (id->is_string() && id->get_ref<const std::string&>() == choice_id) return &option;
    }
    return nullptr;
}

// Findings are matched by id alone. A scan without a findings array counts as having none.
Json check(const Json& before, const Json& after, std::string_view finding_id) {
    auto findings_of = [](const Json& scan) {
        const Json* findings = repair_member(scan, "findings");
        return findings != nullptr && findings->is_array() ? *findings : Json::array();
    };
    auto id_of = [](const Json& finding) -> std::string {
        const Json* id = repair_member(finding, "id");
        if (id == nullptr) throw KeyError::missing("id");
        return id->is_string() ? id->get<std::string>() : dump_json(*id);
    };
    std::set<std::string> before_ids;
    for (const Json& finding : findings_of(before)) before_ids.insert(id_of(finding));
    // Kept in a named value because findings_of returns a copy and after_by_id holds pointers into
    // it.
    const Json after_findings = findings_of(after);
    std::map<std::string, const Json*> after_by_id;
    for (const Json& finding : after_findings) after_by_id[id_of(finding)] = &finding;

    const std::size_t colon = finding_id.find(':');
    // The class is what stands before the first colon of the id, "abc" for "abc:12", or the whole
    // id if it has no colon.
    const std::string cls(colon == std::string_view::npos ? finding_id : finding_id.substr(0, colon));
    bool failed = false;
    if (const Json* list = repair_member(after, "failed"); list != nullptr && list->is_array())
        for (const Json& name : *list)
            if (name.is_string() && name.get_ref<const std::string&>() == cls) failed = true;

    Json out = Json::object();
    // If the later scan lists this class as failed, the absence of the finding proves nothing, so
    // the answer is null and not true.
    out["gone"] = failed ? Json() : Json(after_by_id.count(std::string(finding_id)) == 0);
    Json added = Json::array();
    // std::map keeps the ids in ascending byte order, which is code point order.
    for (const auto& [id, finding] : after_by_id) {
        if (before_ids.count(id) > 0) continue;
        Json summary = Json::object();
        // A new finding must have all four members; one without any of them throws KeyError.
        for (std::string_view key : {"id", "class", "severity", "title"}) {
            const Json* value = repair_member(*finding, key);
            if (value == nullptr) throw KeyError::missing(key);
            summary[std::string(key)] = *value;
        }
        added.push_back(std::move(summary));
    }
    out["new"] = std::move(added);
    return out;
}

// The token changes when the recipe digest, the finding id or the choice's id, name or operation
// changes, but not with its label. An absent member is written as null, as with the name of the
// clear choice, so the array keeps its five places.
std::string preview_token(std::string_view recipe_digest, std::string_view finding_id, const Json& choice) {
    auto or_null = [&](std::string_view key) {
        const Json* value = repair_member(choice, key);
        return value != nullptr ? *value : Json();
    };
    Json input = Json::array({std::string(recipe_digest), std::string(finding_id), or_null("id"), or_null("name"), or_null("op")});
    // doctor_json_text sorts the keys, so the order in which an operation's members were set does
    // not alter the token. The 24 hex digits kept are 96 bits of the digest.
    return sha256_hex(doctor_json_text(input)).substr(0, 24);
}

}  // namespace quorvex::doctor_repairs
