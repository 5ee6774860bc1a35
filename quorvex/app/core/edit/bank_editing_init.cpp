// Set one object to Init, its users pointed at another sound ("repoint") or, when only Set List
// slots play it, those slots emptied ("clear").
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/edit/bank_editing.hpp"
#include "core/edit/edit_context.hpp"
#include "core/objects/edit_item.hpp"
#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/tidy/space_tidying.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::bank_editing {

namespace {

using ref_index::Coord;
using ref_index::Reference;
using set_tidying::Resolution;
using set_tidying::ResolveContext;

// The text must hold both placeholders: find would otherwise give npos, and replace would throw
// std::out_of_range. 6 and 3 are the lengths of "{uses}" and "{s}".
std::string init_uses_filled(std::string_view text, const std::vector<Reference>& refs) {
    const auto [uses, s] = uses_words(refs);
    std::string out(text);
    out.replace(out.find("{uses}"), 6, uses);
    out.replace(out.find("{s}"), 3, s);
    return out;
}

// A missing, null or empty choice gives an empty text, which the resolver treats as no choice
// made. Case and outer spaces do not matter: " Clear " reads as "clear".
std::string init_choice(const Json& raw) {
    if (!json_truthy(raw)) return {};
    return lower_unicode(strip_unicode(raw.is_string() ? raw.get<std::string>() : json_str(raw)));
}

// What fails after the users were looked up keeps who they are beside the refusal.
Resolution& init_refuse_with(Resolution& out, const Json& info, const std::string& words, std::string_view reason) {
    out.info = info;
    return refuse(out, words, reason);
}

}  // namespace

// Checks the sound itself first, then whether all its references are known, then what its users
// need. Redirects, slot rows and the Init are written to `out` only after the last check that
// could refuse them, so a refusal carries no half-made change.
Resolution resolve_init(ResolveContext& ctx, const Json& params) {
    Resolution out;
    EditContext c(ctx);
    Coord item;
    try {
        item = edit_item::parse_item(set_tidying::item_member(params, "item"), "the sound to set to Init");
    } catch (const ValueError& fault) {
        return refuse(out, "Init", fault.what());
    }
    const ref_index::ObjectEntry* entry = c.index.objects.find(item);
    if (!entry) return refuse(out, "Init", "It is not in this set's file.");

    const std::string words = c.words(item);
    // An entry in the index is not enough, since an empty slot of a bank can have one too.
    if (!c.occupied(item)) return refuse(out, words, "It is already empty.");
    if (!c.allowed(item, params)) return refuse(out, words, set_tidying::FACTORY_BANK_REASON);
    if (ctx.placed.contains(item)) return refuse(out, words, PLACED_REASON);
    const bool program = item.kind == ref_index::PROGRAM;
    if (program && c.index.blind)
        return refuse(out, words, "A Combination of this set could not be read, so we cannot tell what plays this Program.");
    {
        auto found = c.view.refs_to.find(item);
        // One unverified reference is enough to refuse, whatever the kind, because a user that is
        // not known for certain could not be pointed elsewhere. The movable check is made for
        // Programs only, and its reason is preferred when both apply.
        const bool unverified = found != c.view.refs_to.end() &&
                                std::any_of(found->second.begin(), found->second.end(),
                                            [](const Reference& ref) { return !ref.verified; });
        const std::string reason = program ? c.movable(item) : std::string();
        if (unverified || !reason.empty())
            return refuse(out, words, reason.empty() ? std::string(space_tidying::UNREAD_DRUM_TRACK_REASON) : reason);
    }
    if (const std::string reason = c.partial({item.kind}); !reason.empty()) return refuse(out, words, reason);
    // The Init record is looked up by kind, tag and size. The same three make the pool key under
    // which its bytes are handed on below.
    const std::optional<Bytes> init = space_tidying::init_for(ctx, c.view, item.kind, entry->tag, entry->size);
    if (!init) {
        std::string reason(space_tidying::NO_INIT_REASON);
        reason.replace(reason.find("{kind}"), 6, set_tidying::kind_words(item.kind));
        return refuse(out, words, reason);
    }

    const std::vector<Reference> users = c.users(item);
    const std::string choice = init_choice(set_tidying::item_member(params, "resolution"));
    const auto user_count = static_cast<std::int64_t>(users.size());
    Json report{{"action", "init"},
                {"kind", item.kind},
                {"name", c.view.name(item)},
                {"from", edit_item::item_dict(item)},
                {"users", user_count}};
    // Built before the choice is looked at, so that each refusal from here on can still show who
    // uses the sound.
    const Json info{{"users", where_used_rows(c, users)}};
    std::vector<std::string> lines;

    // Without users the choice is not needed and is ignored. With 3 users and a choice such as
    // "later", the answer is a refusal that carries the count 3 and the rows of those users,
    // enough to ask the question again.
    if (!users.empty() && choice != "repoint" && choice != "clear") {
        out.counts = Json{{"users", user_count}};
        return init_refuse_with(out, info, words, init_uses_filled(IN_USE_TEMPLATE, users));
    }
    if (!users.empty() && choice == "clear") {
        std::vector<Reference> others;
        std::set<std::string> files;
        for (const Reference& ref : users) {
            // Clearing works on Set List slots alone, so one user of another sort, such as a
            // Combination, refuses the whole request.
            if (ref.field != "setList") others.push_back(ref);
            files.insert(ref.file);
        }
        if (!others.empty()) return init_refuse_with(out, info, words, init_uses_filled(NOT_ONLY_LISTS, others));
        // The payload has room for a single "file", so slots spread over two files cannot go into
        // one change.
        if (files.size() > 1)
            return init_refuse_with(out, info, words, "Its Set List slots are in two files; we cannot clear them together.");
        std::vector<std::pair<std::int64_t, std::int64_t>> slots;
        Json cleared = Json::array();
        for (const Reference& ref : users) {
            const auto& [kind, list, slot] = ref.owner;
            slots.emplace_back(list, slot);
            cleared.push_back(Json::array({list, slot}));
        }
        // Puts the rows and the change lines in order of list and slot, whatever order the users
        // came in. The report's "cleared" keeps the order of the users.
        std::sort(slots.begin(), slots.end());
        Json rows = Json::array();
        for (const auto& [list, slot] : slots) {
            // The slot to write comes first, then -1, -1 where a source list and slot would be.
            // Slot 5 of list 2 gives [2, 5, -1, -1] and the line "Set List 002 slot 005 is
            // cleared".
            rows.push_back(Json::array({list, slot, -1, -1}));
            lines.push_back("Set List " + zero_padded(list) + " slot " + zero_padded(slot) + " is cleared (it played " +
                            words + ")");
        }
        out.set_list = Json{{"file", *files.begin()}, {"slots", std::move(rows)}};
        report["cleared"] = std::move(cleared);
    } else if (!users.empty()) {
        Coord chosen;
        try {
            chosen = edit_item::parse_item(set_tidying::item_member(params, "to"), "the sound they play instead");
        } catch (const ValueError& fault) {
            return init_refuse_with(out, info, words, fault.what());
        }
        const ref_index::ObjectEntry* chosen_entry = c.index.objects.find(chosen);
        // The sound itself is ruled out as its own replacement, for its users would then end up on
        // the Init.
        if (!chosen_entry || chosen.kind != item.kind || chosen == item)
            return init_refuse_with(out, info, words,
                                    "Choose another " + set_tidying::kind_words(item.kind) + " of this set for them to play.");
        const std::string chosen_words = c.words(chosen);
        if (!c.occupied(chosen))
            return init_refuse_with(out, info, words, chosen_words + " is empty: choose a sound for them to play.");
        // Pointing a Program or Combination at another sound changes that owner's record, so its
        // bank needs the same permission as the sound's own bank. Other owners, such as Set List
        // slots, pass without this check.
        for (const Reference& ref : users) {
            const auto& [kind, bank, slot] = ref.owner;
            if (kind != ref_index::PROGRAM && kind != ref_index::COMBINATION) continue;
            const Coord owner{kind, bank, slot};
            if (!c.allowed(owner, params))
                return init_refuse_with(out, info, words,
                                        c.words(owner) +
                                            " uses it, and it is in a bank KORG fills at the factory. Include that bank "
                                            "to point it at another sound, or clear or keep it.");
        }
        // Some users can name only part of the banks. The Set List limit is one fixed bank number,
        // while the Drum Track limit depends on the record size of the chosen Program.
        auto any_field = [&](std::string_view field) {
            return std::any_of(users.begin(), users.end(), [&](const Reference& ref) { return ref.field == field; });
        };
        const bool chosen_program = chosen.kind == ref_index::PROGRAM;
        if (chosen_program && any_field("setList") && chosen.bank > ref_index::SET_LIST_MAX_BANK)
            return init_refuse_with(out, info, words, "A Set List slot uses it, and a Set List cannot reach " + chosen_words + ".");
        if (chosen_program && any_field("drumTrack") &&
            chosen.bank > hd1_kit_track_decoding::max_program_device_bank_id(chosen_entry->size))
            return init_refuse_with(out, info, words, "A Drum Track uses it, and a Drum Track cannot reach " + chosen_words + ".");
        // One pair, from and to, stands for all users. They are not listed one by one.
        out.redirects.push_back(Json::array({item.to_list(), chosen.to_list()}));
        lines.push_back(uses_words(users).first + " that played " + words + " now play" + (users.size() == 1 ? "s" : "") +
                        " " + chosen_words);
        report["to"] = edit_item::item_dict(chosen);
        report["toName"] = c.view.name(chosen);
    }

    // Reached by three ways: no users, users cleared, or users repointed. In the first case this
    // is the only change.
    out.initialise.push_back(item.to_list());
    out.inits[set_tidying::pool(item.kind, entry->tag, entry->size)] = base64_text(ByteView(*init));
    out.changes.push_back(words + " becomes an Init " + set_tidying::kind_words(item.kind));
    // The lines about the users were held back so that the line about the Init comes first.
    for (std::string& line : lines) out.changes.push_back(std::move(line));
    out.counts = Json{{"users", user_count}, {"initialised", 1}};
    // This assignment replaces the whole of `out.info`, so the report has to be added after it.
    out.info = info;
    out.info["report"] = Json::array({std::move(report)});
    return out;
}

}  // namespace quorvex::bank_editing
