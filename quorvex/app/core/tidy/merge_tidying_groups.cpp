// Duplicate groups, the merge's choices and words, the "mergeDuplicates" resolver and the
// duplicates report.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/platform/factory_object_table.hpp"
#include "core/platform/model_profile.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::merge_tidying {

using ref_index::Coord;
using ref_index::Reference;
using set_tidying::ResolveContext;
using set_tidying::Resolution;

namespace {

bool dup_is_set_object(std::string_view kind) { return kind == ref_index::DRUM_KIT || kind == ref_index::WAVE_SEQUENCE; }

bool dup_is_object_kind(std::string_view kind) {
    return std::find(ref_index::OBJECT_KINDS.begin(), ref_index::OBJECT_KINDS.end(), kind) != ref_index::OBJECT_KINDS.end();
}

// Gives none when the owner is not one of the object kinds, as such an owner has no entry in the
// index and no slot state.
std::optional<Coord> dup_owner_coord(const Reference& ref) {
    const std::string& kind = std::get<0>(ref.owner);
    if (!dup_is_object_kind(kind)) return std::nullopt;
    return Coord{kind, std::get<1>(ref.owner), std::get<2>(ref.owner)};
}

// The highest bank depends on the size of the record that holds the Drum Track. With no owner
// object, or one the index lacks, 30 is used.
std::int64_t dup_drum_track_limit(const ResolveContext& ctx, const Reference& ref) {
    const std::optional<Coord> owner = dup_owner_coord(ref);
    if (!owner) return 30;
    const ref_index::ObjectEntry* entry = ctx.index.objects.find(*owner);
    if (!entry) return 30;
    return hd1_kit_track_decoding::max_program_device_bank_id(entry->size);
}

// The bytes of a Program's or Combination's record that lie in the next slot; the index's record
// and content key stop short of them.
std::string dup_tail(ByteView primary, const ref_index::ObjectEntry& entry) {
    if (dup_is_set_object(entry.coord.kind)) return {};
    // These bytes start right after the indexed record: one starting at 1000 with size 4960 has
    // its tail at 5960 to 5963. A record that ends at or past the end of the buffer has no tail.
    const std::int64_t end = entry.record_start() + entry.size;
    if (end < 0 || static_cast<std::size_t>(end) >= primary.size()) return {};
    return hex_text(primary.sub(static_cast<std::size_t>(end), 4));
}

// group_member gives Set List uses exactly SET_LIST_MAX_BANK, so a limit below that can only come
// from a Drum Track.
std::string dup_limit_reason(std::int64_t limit) {
    return limit >= ref_index::SET_LIST_MAX_BANK ? "A Set List cannot reach that bank." : "A Drum Track cannot reach that bank.";
}

Json dup_refusal(std::string item, std::string reason) {
    return Json{{"item", std::move(item)}, {"reason", std::move(reason)}};
}

std::string dup_short(const ResolveContext& ctx, const Coord& coord) {
    return slot_words(ctx, coord) + " '" + ctx.name(coord) + "'";
}

struct DupUseCounts {
    std::int64_t parts = 0, slots = 0, tracks = 0, programs = 0;
};

// Parts, slots and tracks are counted by reference, but users of a Drum Kit or Wave Sequence by
// owner: a Program that names one kit in three places counts as 1. Other fields are not counted.
DupUseCounts dup_count_uses(const std::vector<Reference>& uses) {
    DupUseCounts out;
    std::set<ref_index::Owner> owners;
    for (const Reference& use : uses) {
        if (use.field == "timbre") ++out.parts;
        else if (use.field == "setList") ++out.slots;
        else if (use.field == "drumTrack") ++out.tracks;
        else if (use.field == "kit" || use.field == "wsq") owners.insert(use.owner);
    }
    out.programs = static_cast<std::int64_t>(owners.size());
    return out;
}

// Copies with the same kind, tag and size can share one Init record. This text keys the records
// found and also the inits stored in the resolution, so both must be built here.
std::string dup_pool(std::string_view kind, std::string_view tag, std::int64_t size) {
    return std::string(kind) + "|" + std::string(tag) + "|" + std::to_string(size);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Words

std::string_view kind_key(std::string_view kind) {
    // Reads MERGE_KINDS backwards, from kind word to parameter key; merge_kinds_of reads it the
    // other way.
    for (const auto& [key, word] : MERGE_KINDS)
        if (word == kind) return key;
    return {};
}

std::string_view plural_words(std::string_view kind) {
    if (kind == ref_index::PROGRAM) return "Programs";
    if (kind == ref_index::COMBINATION) return "Combinations";
    if (kind == ref_index::DRUM_KIT) return "Drum Kits";
    if (kind == ref_index::WAVE_SEQUENCE) return "Wave Sequences";
    return {};
}

// kind_change_line cuts the article off at the first space and adds an "s" for the plural, so each
// phrase needs a one-word article and a noun that takes a plain "s".
std::string_view init_words(std::string_view kind) {
    if (kind == ref_index::PROGRAM) return "an Init Program";
    if (kind == ref_index::COMBINATION) return "an Init Combination";
    if (kind == ref_index::DRUM_KIT) return "an Init Drum Kit";
    if (kind == ref_index::WAVE_SEQUENCE) return "an Init Wave Sequence";
    return {};
}

std::string slot_words(const ResolveContext& ctx, const Coord& coord) {
    // Drum Kits and Wave Sequences are filed under bank -1, so they are named by number alone and
    // not by bank and slot.
    if (coord.kind == ref_index::DRUM_KIT || coord.kind == ref_index::WAVE_SEQUENCE) {
        const std::int64_t number =
            object_carrying::number_of(coord.kind == ref_index::DRUM_KIT ? "kit" : "wsq", coord.slot);
        return set_tidying::kind_words(coord.kind) + " " + zero_padded(number);
    }
    return ctx.where(coord);
}

std::string object_words(const ResolveContext& ctx, const Coord& coord) {
    return set_tidying::kind_words(coord.kind) + " " + dup_short(ctx, coord);
}

std::string uses_words(std::int64_t parts, std::int64_t slots, std::int64_t tracks, std::int64_t programs) {
    const std::pair<std::int64_t, const char*> counts[] = {
        {parts, "Combination part"}, {slots, "Set List slot"}, {tracks, "Drum Track"}, {programs, "Program"}};
    std::vector<std::string> phrases;
    for (const auto& [count, noun] : counts)
        if (count != 0) phrases.push_back(std::to_string(count) + " " + noun + (count == 1 ? "" : "s"));
    if (phrases.empty()) return {};
    std::string out = phrases.front();
    // The loop joins the middle phrases only. With counts 2, 1, 0 and 3 there are three phrases:
    // the second is added after a comma and the third after "and". With two phrases the loop does
    // not run.
    for (std::size_t i = 1; i + 1 < phrases.size(); ++i) out += ", " + phrases[i];
    if (phrases.size() > 1) out += " and " + phrases.back();
    return out;
}

std::vector<std::string> merge_kinds_of(const Json& params) {
    const Json* kinds = params.is_object() && params.contains("kinds") ? &params["kinds"] : nullptr;
    std::vector<std::string> out;
    // Absent or null kinds mean all of them, but an empty list, or one with only unknown names,
    // means none.
    if (!kinds || kinds->is_null()) {
        for (std::string_view kind : ref_index::OBJECT_KINDS) out.emplace_back(kind);
        return out;
    }
    // A single value is read as a list of one, so "programs" and ["programs"] ask for the same.
    const Json list = kinds->is_array() ? *kinds : Json::array({*kinds});
    for (const Json& element : list) {
        const std::string text = json_str(element);
        std::string kind;
        // A kind key such as "drumKits" is tried first, then the kind word itself. Unknown names
        // are dropped without a fault, and a kind named in both ways is kept once.
        for (const auto& [key, word] : MERGE_KINDS)
            if (text == key) kind = std::string(word);
        if (kind.empty() && dup_is_object_kind(text)) kind = text;
        if (!kind.empty() && std::find(out.begin(), out.end(), kind) == out.end()) out.push_back(kind);
    }
    return out;
}

// None and an empty list differ for resolve_merge: none merges every group with its proposed keep,
// while an empty list merges no group.
std::optional<std::vector<Coord>> chosen_keeps(const Json& params) {
    if (!params.is_object() || !params.contains("groups") || params["groups"].is_null()) return std::nullopt;
    const Json& groups = params["groups"];
    std::vector<Coord> out;
    if (!json_truthy(groups)) return out;
    if (groups.is_boolean() || groups.is_number()) throw TypeError("the chosen groups must be a list");
    // Text or an object in place of a list chooses nothing, whereas true or a non-zero number has
    // already thrown.
    if (!groups.is_array()) return out;
    for (const Json& element : groups) {
        if (!element.is_object() || !element.contains("keep")) continue;
        const Json& keep = element["keep"];
        if (!keep.is_array() || keep.size() != 3) continue;
        // A choice of the right shape that still cannot be read as a coordinate is dropped like
        // one of the wrong shape, so the other choices stay in force.
        try {
            out.push_back(Coord::from_list(keep));
        } catch (const ValueError&) {
        } catch (const TypeError&) {
        }
    }
    return out;
}

std::string partial_file_warning(const ResolveContext& ctx, const std::vector<std::string>& kinds) {
    const std::set<std::string> wanted(kinds.begin(), kinds.end());
    if (wanted.empty()) return {};
    const std::string platform = ctx.platform == "duderu" ? "duderu" : "nautilus";
    // Tests banks 0 to the highest given. A number the platform has no bank name for is passed
    // over, so a gap in the numbering does not make the file partial.
    auto whole = [&](std::string_view kind, std::int64_t highest) {
        for (std::int64_t bank = 0; bank <= highest; ++bank) {
            if (korg_bank_name(kind, bank, platform).empty()) continue;
            if (!ctx.index.banks.contains({std::string(kind), bank})) return false;
        }
        return true;
    };
    const bool programs_whole = whole(ref_index::PROGRAM, ref_index::NAUTILUS_MAX_PROGRAM_BANK);
    const bool combinations_whole = whole(ref_index::COMBINATION, 13);
    bool set_lists = false;
    // Set Lists in any one of the files are enough.
    for (const auto& [role, count] : ctx.index.set_list_count) set_lists = set_lists || count != 0;
    bool partial = false;
    // Each kind is tested for the places that can use it: Programs by Combinations, other
    // Programs' banks and Set Lists, Combinations by Set Lists, and Drum Kits and Wave Sequences
    // by Programs.
    if (wanted.contains(std::string(ref_index::PROGRAM)))
        partial = partial || !combinations_whole || !programs_whole || !set_lists;
    if (wanted.contains(std::string(ref_index::COMBINATION))) partial = partial || !set_lists;
    if (wanted.contains(std::string(ref_index::DRUM_KIT)) || wanted.contains(std::string(ref_index::WAVE_SEQUENCE)))
        partial = partial || !programs_whole;
    if (!partial) return {};
    return "This set's file does not hold every bank of the keyboard, or has no Set Lists. A sound that stays on your "
           "keyboard and names a merged copy by its number does not follow: it plays the Init sound the copy becomes. "
           "To keep such sounds, merge without setting the copies to Init.";
}

std::string label_merge(const Json& /*params*/, const Resolution& resolution) {
    const Json& counts = resolution.counts;
    // A missing or non-numeric count reads as 0. merge_counts writes a kind's key only when that
    // kind was merged, so absence is the normal case here.
    auto count = [&](std::string_view key) -> std::int64_t {
        if (!counts.is_object() || !counts.contains(key) || !counts[std::string(key)].is_number()) return 0;
        return counts[std::string(key)].get<std::int64_t>();
    };
    std::vector<std::string_view> merged;
    for (std::string_view kind : ref_index::OBJECT_KINDS)
        if (count(kind_key(kind)) != 0) merged.push_back(kind);
    // The noun names the kind only when exactly one was merged. Three Programs merged into one and
    // two Combinations merged into one read "Merged 5 duplicate sounds into 2".
    const std::string noun = merged.size() == 1 ? std::string(plural_words(merged.front())) : "sounds";
    return "Merged " + std::to_string(count("merged")) + " duplicate " + noun + " into " + std::to_string(count("groups"));
}

// ---------------------------------------------------------------------------------------------
// Groups

const Member* Group::member(const Coord& coord) const {
    // The pointer leads into this group's members and holds only while that vector stays
    // unchanged.
    for (const Member& one : members)
        if (one.coord == coord) return &one;
    return nullptr;
}

namespace {

// The coordinates of the objects stored alike, each list by bank and slot, the lists in order of
// their first object. Free slots and all-zero records take no part.
std::vector<std::vector<Coord>> same_content_lists(ResolveContext& ctx, const std::vector<std::string>& kinds,
                                                   const std::map<Coord, std::string>& states) {
    const Bytes& primary = ctx.buffers.at(std::string(ref_index::PRIMARY));
    std::set<std::string> wanted;
    for (const std::string& kind : kinds)
        if (dup_is_object_kind(kind)) wanted.insert(kind);

    std::vector<const ref_index::ObjectEntry*> entries;
    for (const auto& [coord, entry] : ctx.index.objects)
        if (wanted.contains(coord.kind)) entries.push_back(&entry);
    // This order carries through to the end: it sorts the members in each list, puts the lists in
    // order of their first object, and gives choose_keep its rule for ties.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->coord < b->coord; });

    std::map<std::string, std::size_t> key_lists;
    std::vector<std::vector<Coord>> lists;
    for (const ref_index::ObjectEntry* entry : entries) {
        const Coord& coord = entry->coord;
        auto state = states.find(coord);
        // An object without a state is not treated as free, so it still takes part.
        if (state != states.end() && state->second == slot_occupancy::FREE) continue;
        const std::optional<Bytes> record = ctx.index.record(primary, coord);
        // The first four bytes are left out of the test, so a record that is zero from its fifth
        // byte on is skipped whatever those four hold. A record of four bytes or fewer is skipped
        // too.
        if (!record || record->size() <= 4 ||
            std::all_of(record->begin() + 4, record->end(), [](std::uint8_t byte) { return byte == 0; }))
            continue;
        const std::optional<std::string> content = ctx.index.content_key(primary, coord);
        // Kind, tag and size stand beside the content key, so only records of one format can
        // match. The tail adds the bytes the content key stops short of; without it, two Programs
        // that differ only there would be merged.
        const std::string key = coord.kind + "\n" + entry->tag + "\n" + std::to_string(entry->size) + "\n" +
                                content.value_or("") + "\n" + dup_tail(primary, *entry);
        // The index offered is the place the next list will take, so a new key must be followed at
        // once by a new list. An object stored once gets a list too, which duplicate_groups drops.
        auto [found, added] = key_lists.emplace(key, lists.size());
        if (added) lists.emplace_back();
        lists[found->second].push_back(coord);
    }
    return lists;
}

// One stored copy with its uses: why a merge leaves it as it is, and the highest bank its Set List
// slots and Drum Tracks reach.
Member group_member(ResolveContext& ctx, const Coord& coord, const std::map<Coord, std::string>& states,
                    const Json& params) {
    // The values follow the order of Member's fields, so a field added in the middle of that type
    // must be added here as well. The factory_pinned flag takes its default.
    Member member{coord, set_tidying::counted_references(ctx, coord), {}, std::nullopt, {}, false};
    if (!ctx.allowed(coord, params)) {
        member.pinned = std::string(set_tidying::FACTORY_BANK_REASON);
        member.factory_pinned = true;
    }
    bool other_pins = false;  // something besides a factory bank keeps it as it is
    // The loop goes on after a reason to pin is found, because the limit, the companion flag and
    // the factory flag depend on all the uses.
    for (const Reference& use : member.uses) {
        const std::optional<Coord> owner = dup_owner_coord(use);
        std::string reason;
        if (!use.retargetable()) {
            reason = use.field == "drumTrack" ? "A Drum Track we cannot rewrite yet uses it, so it stays as it is."
                                              : "Something we cannot change uses it, so it stays as it is.";
            other_pins = true;
        } else if (owner) {
            auto owner_state = states.find(*owner);
            if (!ctx.allowed(*owner, params)) {
                reason = object_words(ctx, *owner) + " in a bank KORG fills at the factory uses it, so it stays as it is.";
                member.factory_pinned = true;
            } else if (owner_state != states.end() && owner_state->second == slot_occupancy::FREE) {
                reason = "An empty Init slot of this set names it, so it stays as it is.";
                other_pins = true;
            }
        }
        // The first reason stays. The member's own factory bank was tested before the loop, so it
        // comes before any reason a user gives.
        if (member.pinned.empty()) member.pinned = reason;
        if (use.file == ref_index::COMPANION) member.companion_use = true;
        std::optional<std::int64_t> limit;
        if (use.field == "setList") limit = ref_index::SET_LIST_MAX_BANK;
        else if (use.field == "drumTrack") limit = dup_drum_track_limit(ctx, use);
        // The lowest limit wins: with one use reaching bank 20 and another reaching bank 17, the
        // member's limit is 17, since the sound kept must be within reach of both.
        if (limit) member.keep_limit = member.keep_limit ? std::min(*member.keep_limit, *limit) : *limit;
    }
    // Only a copy the factory banks alone keep as it is would merge once they are included.
    if (other_pins) member.factory_pinned = false;
    return member;
}

// Marks the members beyond the reach of the group's Set List slots and Drum Tracks, then keeps the
// most used of the others; with none left, the group is refused.
void choose_keep(Group& group) {
    std::optional<std::int64_t> limit;
    // Pinned members give no limit, as their users stay with them and never have to reach the one
    // kept.
    for (const Member& member : group.members)
        if (member.pinned.empty() && member.keep_limit) limit = limit ? std::min(*limit, *member.keep_limit) : *member.keep_limit;
    if (limit)
        for (Member& member : group.members)
            if (member.coord.bank > *limit) member.cannot_keep = dup_limit_reason(*limit);
    // With a limit of 10, a member in bank 20 with 9 uses is ruled out, and one in bank 5 with 4
    // uses wins over one in bank 3 with 2. Being pinned does not rule a member out, since the one
    // kept is not changed.
    const Member* best = nullptr;
    for (const Member& member : group.members) {
        if (!member.cannot_keep.empty()) continue;
        // Members come by bank, then slot: the first with the most uses wins a tie.
        if (!best || member.uses.size() > best->uses.size()) best = &member;
    }
    if (best)
        group.keep = best->coord;
    else
        group.refused = dup_limit_reason(limit.value_or(ref_index::SET_LIST_MAX_BANK));
}

}  // namespace

std::vector<Group> duplicate_groups(ResolveContext& ctx, const std::vector<std::string>& kinds, const Json& params_in) {
    // Parameters that are null or empty become an empty object, so the bank checks below are given
    // an object.
    const Json params = json_truthy(params_in) ? params_in : Json::object();
    const std::map<Coord, std::string>& states = object_states(ctx);
    std::vector<Group> out;
    for (const std::vector<Coord>& list : same_content_lists(ctx, kinds, states)) {
        if (list.size() < 2) continue;
        Group group{list.front().kind, {}, std::nullopt, {}};
        for (const Coord& coord : list) group.members.push_back(group_member(ctx, coord, states, params));
        // The choice has to wait until all members are in, as one member's limit can rule out any
        // other.
        choose_keep(group);
        out.push_back(std::move(group));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The merge

namespace {

// The kinds to merge: Programs are left out while a Combination cannot be read.
std::vector<std::string> kinds_to_merge(const ResolveContext& ctx, const Json& params, Resolution& out) {
    // A Program played by an unreadable Combination would show no such use. Its copy could become
    // Init while that Combination still names it, so Programs are removed before any group is
    // built.
    std::vector<std::string> kinds = merge_kinds_of(params);
    auto program = std::find(kinds.begin(), kinds.end(), std::string(ref_index::PROGRAM));
    if (ctx.index.blind && program != kinds.end()) {
        kinds.erase(program);
        out.warnings.push_back(
            "A Combination of this set could not be read, so we cannot tell which Programs it plays: Programs are left "
            "as they are.");
    }
    return kinds;
}

// Copies become Init records unless "initialiseCopies" is false.
bool initialising_copies(const Json& params) {
    // Only a real boolean false turns this off; null, 0 or the text "false" leaves it on.
    return !(params.is_object() && params.contains("initialiseCopies") && params["initialiseCopies"].is_boolean() &&
             !params["initialiseCopies"].get<bool>());
}

// The groups the user chose, each keeping the copy chosen; a choice no group holds, or one that
// cannot be kept, is refused.
std::vector<Group> chosen_groups(const ResolveContext& ctx, const std::vector<Coord>& keeps, std::vector<Group> groups,
                                 Resolution& out) {
    std::vector<std::size_t> chosen;
    for (const Coord& keep : keeps) {
        // An index equal to the size means not found. Each object lies in one group at most, so
        // the search can stop at the first hit.
        std::size_t at = groups.size();
        for (std::size_t i = 0; i < groups.size() && at == groups.size(); ++i)
            if (groups[i].member(keep)) at = i;
        if (at == groups.size()) {
            out.refused.push_back(dup_refusal(set_tidying::kind_words(keep.kind) + " " + slot_words(ctx, keep),
                                              "It is not stored twice in this set (any more)."));
            continue;
        }
        const Member* member = groups[at].member(keep);
        // Tested before the check for repeats, so a choice that cannot be kept does not use up its
        // group: a later choice for the same group can still succeed.
        if (!member->cannot_keep.empty()) {
            out.refused.push_back(dup_refusal(object_words(ctx, keep), member->cannot_keep + " Keep another one."));
            continue;
        }
        // When two choices name the same group, the first holds and the second is passed over
        // without a refusal.
        if (std::find(chosen.begin(), chosen.end(), at) != chosen.end()) continue;
        groups[at].keep = keep;
        groups[at].refused.clear();
        chosen.push_back(at);
    }
    // The groups come out in the order of the user's choices. Those not chosen are left out
    // without a refusal, as the user did not ask for them.
    std::vector<Group> kept;
    for (std::size_t at : chosen) kept.push_back(groups[at]);
    return kept;
}

// One group to merge and the copies whose users move to the one kept.
struct PlannedGroup {
    // Both fields point into the vector of groups given to plan_merge, so that vector must stay
    // alive and unchanged until the tallies are made.
    const Group* group;
    std::vector<const Member*> copies;
};

// What the merge does: its groups, and the Init records the copies set to Init become.
struct MergePlan {
    std::vector<PlannedGroup> planned;
    // The map sorts by pool text, so init_order beside it is what remembers the order of finding.
    // The two are filled together.
    std::map<std::string, Bytes> found_inits;  // by pool
    std::vector<std::string> init_order;       // the pools in finding order
    std::set<Coord> emptied;                   // the copies set to Init
};

void refuse_group(const ResolveContext& ctx, const Group& group, Resolution& out) {
    std::string item;
    // The whole group becomes one refusal whose item joins its copies, such as "USER-A 005 'Pad' /
    // USER-A 006 'Pad'".
    for (const Member& member : group.members) item += (item.empty() ? "" : " / ") + dup_short(ctx, member.coord);
    out.refused.push_back(dup_refusal(item, group.refused.empty() ? "We could not choose which one to keep." : group.refused));
}

// The copies of a group besides the one kept; each one left as it is is refused.
std::vector<const Member*> copies_to_merge(const ResolveContext& ctx, const Group& group, Resolution& out) {
    std::vector<const Member*> copies;
    for (const Member& member : group.members) {
        // Needs a group with its keep set. The one kept is skipped before the test for pins, so a
        // pinned sound can be kept without being refused; a pinned copy is refused alone while the
        // others still merge.
        if (member.coord == *group.keep) continue;
        if (!member.pinned.empty()) {
            out.refused.push_back(dup_refusal(object_words(ctx, member.coord), member.pinned));
            continue;
        }
        copies.push_back(&member);
    }
    return copies;
}

// Looks once for the Init record of a pool (kind, tag and size): a Nautilus's own for a Drum Kit
// or Wave Sequence, else one the context finds in the user's sets.
void look_up_init(const ResolveContext& ctx, const Coord& coord, const ref_index::ObjectEntry& entry,
                  const std::string& pool, MergePlan& plan) {
    if (plan.found_inits.contains(pool)) return;
    std::optional<Bytes> answer;
    // On other platforms a Drum Kit or Wave Sequence gets no answer here, and initialise_copy then
    // gives its own reason for it. Programs and Combinations depend on find_init, which may be
    // unset.
    if (dup_is_set_object(coord.kind)) {
        if (ctx.platform == "nautilus") answer = init_record(coord.kind == ref_index::DRUM_KIT ? "kit" : "wsq").to_bytes();
    } else if (ctx.find_init) {
        answer = ctx.find_init(coord.kind, entry.tag, entry.size);
    }
    // A record of another size does not fit the slot and counts as not found. Only a record that
    // was found is remembered, so a pool without one is asked for again at the next copy.
    if (answer && static_cast<std::int64_t>(answer->size()) == entry.size) {
        plan.found_inits.emplace(pool, std::move(*answer));
        plan.init_order.push_back(pool);
    }
}

// Sets a merged copy to Init, or refuses to with the reason.
void initialise_copy(const ResolveContext& ctx, const Member& copy, MergePlan& plan, Resolution& out) {
    // By now the copy's repoint is already recorded, so a refusal here concerns the Init step
    // alone: the users still move to the sound kept, and the copy keeps its own sound.
    if (ctx.placed.contains(copy.coord)) {
        out.refused.push_back(dup_refusal(object_words(ctx, copy.coord), std::string(PLACED_REASON)));
        return;
    }
    // The separate file goes on naming this slot, so its Set List slot would play an Init sound if
    // the copy were emptied.
    if (copy.companion_use) {
        out.refused.push_back(dup_refusal(object_words(ctx, copy.coord), std::string(COMPANION_REASON)));
        return;
    }
    // The entry is used without a null test because every copy's coordinate was taken from this
    // index in same_content_lists.
    const ref_index::ObjectEntry* entry = ctx.index.objects.find(copy.coord);
    const std::string pool = dup_pool(copy.coord.kind, entry->tag, entry->size);
    look_up_init(ctx, copy.coord, *entry, pool, plan);
    if (!plan.found_inits.contains(pool)) {
        const bool set_object = dup_is_set_object(copy.coord.kind);
        out.refused.push_back(dup_refusal(object_words(ctx, copy.coord),
                                          std::string(set_object && ctx.platform != "nautilus" ? DUDERU_KIT_INIT_REASON
                                                                                              : NO_INIT_REASON)));
        return;
    }
    out.initialise.push_back(copy.coord.to_list());
    plan.emptied.insert(copy.coord);
}

// Repoints the users of every copy at the one kept and, when initialising, sets the copies to Init.
MergePlan plan_merge(const ResolveContext& ctx, const std::vector<Group>& groups, bool initialising, Resolution& out) {
    MergePlan plan;
    for (const Group& group : groups) {
        if (!group.refused.empty() || !group.keep) {
            refuse_group(ctx, group, out);
            continue;
        }
        PlannedGroup planned{&group, copies_to_merge(ctx, group, out)};
        // A group whose copies are all pinned has nothing to merge. Its refusals stand, but it is
        // left out of the plan and so out of the counts.
        if (planned.copies.empty()) continue;
        for (const Member* copy : planned.copies) {
            // Each pair holds the copy first and the sound kept second. It is recorded whether or
            // not the copy becomes Init.
            out.repoints.push_back(Json::array({copy->coord.to_list(), group.keep->to_list()}));
            if (initialising) initialise_copy(ctx, *copy, plan, out);
        }
        plan.planned.push_back(std::move(planned));
    }
    return plan;
}

// A copy's uses, less those of copies set to Init.
std::vector<Reference> live_uses(const Member& member, const std::set<Coord>& emptied) {
    // When two equal Combinations merge and one becomes Init, the parts of that one no longer play
    // anything, so they must not be reported as now playing a merged Program. An owner that is not
    // an object stays counted.
    std::vector<Reference> uses;
    for (const Reference& use : member.uses) {
        const std::optional<Coord> owner = dup_owner_coord(use);
        if (!owner || !emptied.contains(*owner)) uses.push_back(use);
    }
    return uses;
}

struct KindTally {
    std::int64_t groups = 0, members = 0, copies = 0, initialised = 0, parts = 0, slots = 0, tracks = 0, programs = 0;
};

// The merge counted by kind, and a line for each copy merged.
struct MergeTallies {
    std::map<std::string, KindTally> by_kind;
    std::vector<std::string> order;  // the kinds in merging order
    Json lines = Json::array();
};

// "Program USER-A 006 'Pad' is the same sound as USER-A 005 'Pad': 1 Set List slot now plays USER-A 005."
std::string same_sound_line(const ResolveContext& ctx, const Coord& copy, const Coord& keep, const DupUseCounts& uses) {
    // The verb follows the sum of all uses: one Set List slot "now plays", while one slot and one
    // part "now play". With no live uses, the line ends after naming the two sounds.
    std::string line = object_words(ctx, copy) + " is the same sound as " + dup_short(ctx, keep);
    const std::string words = uses_words(uses.parts, uses.slots, uses.tracks, uses.programs);
    if (words.empty()) return line + ".";
    const bool one = uses.parts + uses.slots + uses.tracks + uses.programs == 1;
    return line + ": " + words + " now play" + (one ? "s" : "") + " " + slot_words(ctx, keep) + ".";
}

// Runs after the whole plan is made, because live_uses needs the full set of emptied copies: a
// Program's user may be a Combination that is emptied in a later group.
MergeTallies tally_merge(const ResolveContext& ctx, const MergePlan& plan) {
    MergeTallies out;
    for (const PlannedGroup& planned : plan.planned) {
        const std::string& kind = planned.group->kind;
        // This test has to come before the next line, which creates the entry it looks for.
        if (!out.by_kind.contains(kind)) out.order.push_back(kind);
        KindTally& tally = out.by_kind[kind];
        tally.groups += 1;
        // The one kept counts as a member, but pinned copies do not: a group of four with one
        // pinned copy adds 3 members and 2 copies.
        tally.members += static_cast<std::int64_t>(planned.copies.size()) + 1;
        tally.copies += static_cast<std::int64_t>(planned.copies.size());
        for (const Member* copy : planned.copies) {
            const DupUseCounts uses = dup_count_uses(live_uses(*copy, plan.emptied));
            tally.parts += uses.parts;
            tally.slots += uses.slots;
            tally.tracks += uses.tracks;
            tally.programs += uses.programs;
            out.lines.push_back(same_sound_line(ctx, copy->coord, *planned.group->keep, uses));
            if (plan.emptied.contains(copy->coord)) {
                tally.initialised += 1;
                out.lines.push_back(object_words(ctx, copy->coord) + " becomes " + std::string(init_words(kind)) + ".");
            }
        }
    }
    return out;
}

// The Init record of each pool a copy set to Init takes, in the order they were found.
Json inits_used(const ResolveContext& ctx, const MergePlan& plan, const Resolution& out) {
    // Starts from the slots set to Init, so each pool appears once however many copies take it.
    // The coordinates read back here were written by initialise_copy from indexed entries.
    std::set<std::string> used;
    for (const Json& slot : out.initialise) {
        const Coord coord = Coord::from_list(slot);
        const ref_index::ObjectEntry* entry = ctx.index.objects.find(coord);
        used.insert(dup_pool(coord.kind, entry->tag, entry->size));
    }
    Json inits = Json::object();
    for (const std::string& pool : plan.init_order)
        if (used.contains(pool)) inits[pool] = base64_text(plan.found_inits.at(pool));
    return inits;
}

// "3 duplicate Programs become 1: 2 Set List slots now play the one kept; the 2 copies become Init Programs."
std::string kind_change_line(std::string_view kind, const KindTally& tally) {
    std::string line = std::to_string(tally.members) + " duplicate " + std::string(plural_words(kind)) + " become " +
                       std::to_string(tally.groups);
    const std::string words = uses_words(tally.parts, tally.slots, tally.tracks, tally.programs);
    if (!words.empty())
        line += ": " + words + " now play" + (tally.parts + tally.slots + tally.tracks + tally.programs == 1 ? "s" : "") +
                " the one kept";
    if (const std::int64_t n = tally.initialised; n != 0) {
        // Wording depends on whether every merged copy became Init. With 2 of 2 the line says "the
        // 2 copies become Init Programs"; with 2 of 3 it says "2 copies become Init Programs".
        const bool every = n == tally.copies;
        if (n == 1) {
            line += std::string("; ") + (every ? "the copy" : "1 copy") + " becomes " + std::string(init_words(kind));
        } else {
            const std::string_view phrase = init_words(kind);
            // From "an Init Program" this takes what follows the first space and adds "s", giving
            // "Init Programs".
            line += std::string("; ") + (every ? "the " : "") + std::to_string(n) + " copies become " +
                    std::string(phrase.substr(phrase.find(' ') + 1)) + "s";
        }
    }
    return line + ".";
}

// A line for each kind merged, then the line of each copy.
Json merge_changes(const MergeTallies& tallies) {
    Json changes = Json::array();
    // The summary lines follow the fixed order of the object kinds, whatever order the user chose;
    // the lines of the copies keep the order of the plan.
    for (std::string_view kind : ref_index::OBJECT_KINDS)
        if (auto found = tallies.by_kind.find(std::string(kind)); found != tallies.by_kind.end())
            changes.push_back(kind_change_line(kind, found->second));
    for (const Json& line : tallies.lines) changes.push_back(line);
    return changes;
}

// Call it once the plan is complete, since initialised and refused are read from the resolution.
// Groups of 3 and 2 with nothing pinned give groups 2, merged 5 and copies 3.
Json merge_counts(const MergeTallies& tallies, const Resolution& out) {
    KindTally sum;
    for (const auto& [kind, tally] : tallies.by_kind) {
        sum.groups += tally.groups;
        sum.members += tally.members;
        sum.copies += tally.copies;
        sum.parts += tally.parts;
        sum.slots += tally.slots;
        sum.tracks += tally.tracks;
    }
    Json counts = Json{{"groups", sum.groups},
                       {"merged", sum.members},
                       {"copies", sum.copies},
                       {"initialised", out.initialise.size()},
                       {"parts", sum.parts},
                       {"setListSlots", sum.slots},
                       {"drumTracks", sum.tracks},
                       {"refused", out.refused.size()}};
    // The key "programs" holds the number of Programs merged. The tally's own programs field
    // counts users of Drum Kits and Wave Sequences and is not summed here, so the two do not
    // clash.
    for (const std::string& kind : tallies.order) counts[std::string(kind_key(kind))] = tallies.by_kind.at(kind).members;
    return counts;
}

}  // namespace

Resolution resolve_merge(ResolveContext& ctx, const Json& params) {
    Resolution out;
    const std::vector<std::string> kinds = kinds_to_merge(ctx, params, out);
    const bool initialising = initialising_copies(params);
    std::vector<Group> groups = duplicate_groups(ctx, kinds, params);

    // The warning looks at the kinds of all groups found, before the user's choice narrows them,
    // so it can concern a kind that is not merged in the end.
    std::vector<std::string> found_kinds;
    for (const Group& group : groups) found_kinds.push_back(group.kind);
    if (std::string warning = partial_file_warning(ctx, found_kinds); !warning.empty()) out.warnings.push_back(warning);

    // Without a choice, every group goes on with the keep proposed by choose_keep.
    if (const std::optional<std::vector<Coord>> keeps = chosen_keeps(params))
        groups = chosen_groups(ctx, *keeps, std::move(groups), out);

    // The steps below depend on this one: the tallies read the emptied copies, inits_used reads
    // the slots set to Init, and the counts read the refusals.
    const MergePlan plan = plan_merge(ctx, groups, initialising, out);
    const MergeTallies tallies = tally_merge(ctx, plan);
    out.inits = inits_used(ctx, plan, out);
    out.changes = merge_changes(tallies);
    out.counts = merge_counts(tallies, out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The report

Json duplicates_report(ResolveContext& ctx, const Json& params_in) {
    const Json params = json_truthy(params_in) ? params_in : Json::object();
    Json out = Json::array();
    for (const Group& group : duplicate_groups(ctx, merge_kinds_of(params), params)) {
        Json members = Json::array();
        for (const Member& member : group.members) {
            // Every use is counted here, as nothing has been emptied yet. The numbers can
            // therefore be higher than those in the change lines of a merge.
            const DupUseCounts uses = dup_count_uses(member.uses);
            // The field uses counts references while usesText counts owners of kit and wave
            // sequence uses once: a kit named three times by one Program has uses 3 and the text
            // "1 Program".
            members.push_back(Json{{"kind", member.coord.kind},
                                   {"bank", member.coord.bank},
                                   {"slot", member.coord.slot},
                                   {"where", slot_words(ctx, member.coord)},
                                   {"name", ctx.name(member.coord)},
                                   {"uses", member.uses.size()},
                                   {"usesText", uses_words(uses.parts, uses.slots, uses.tracks, uses.programs)},
                                   {"canKeep", member.cannot_keep.empty()},
                                   {"whyNotKeep", member.cannot_keep},
                                   {"leftAsItIs", member.pinned},
                                   {"factoryBank", member.factory_pinned}});
        }
        // A group in which no member can be kept has a null keep and a reason in refused;
        // otherwise refused is empty.
        out.push_back(Json{{"kind", group.kind},
                           {"kindKey", std::string(kind_key(group.kind))},
                           {"keep", group.keep ? group.keep->to_list() : Json()},
                           {"refused", group.refused},
                           {"members", std::move(members)}});
    }
    return out;
}

}  // namespace quorvex::merge_tidying
