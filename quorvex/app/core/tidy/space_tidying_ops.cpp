// The bank tidy operations "sortBank" and "optimiseSpace", and the bank overview.
#include <algorithm>
#include <numeric>
#include <tuple>

#include "core/tidy/space_tidying.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::space_tidying {

namespace {

// Builds the same item and reason pair that chosen_banks uses for unread entries, so every refusal
// pushed to `out` has one shape.
Json ops_refusal(std::string item, std::string reason) {
    return Json{{"item", std::move(item)}, {"reason", std::move(reason)}};
}

// The 6 is the length of "{kind}". NO_INIT_REASON must keep that placeholder: without it find
// returns npos and replace throws std::out_of_range.
std::string ops_no_init_reason(std::string_view kind) {
    std::string text(NO_INIT_REASON);
    const std::size_t at = text.find("{kind}");
    text.replace(at, 6, set_tidying::kind_words(kind));
    return text;
}

// A missing, falsy or blank mode falls back to "az", and " Compact " becomes "compact". An unknown
// word is returned as it is, so the caller has to check it against MODES.
std::string ops_mode(const Json& params) {
    const Json mode = params.is_object() && params.contains("mode") ? params["mode"] : Json();
    const std::string text = json_truthy(mode) ? lower_unicode(strip_unicode(json_str(mode))) : std::string();
    return text.empty() ? std::string("az") : text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps

std::optional<std::pair<SpaceView, std::vector<BankKey>>> start(ResolveContext& ctx, const Json& params,
                                                                Resolution& out) {
    SpaceView view = SpaceView::of(ctx);
    ChosenBanks chosen = chosen_banks(params);
    // Unreadable entries are reported but do not stop the operation as long as at least one bank
    // was understood.
    for (Json& refusal : chosen.unread) out.refused.push_back(std::move(refusal));
    if (chosen.chosen.empty()) {
        out.refused.push_back(ops_refusal("Banks", "Tick the banks to tidy first."));
        return std::nullopt;
    }
    std::vector<BankKey> kept;
    std::set<std::string> kinds;
    for (const BankKey& bank : chosen.chosen) {
        const std::string label = view.bank_label(bank.first, bank.second);
        // This test comes first because the resolvers later look up the tag of each kept bank with
        // tags.at, which throws for a key that is not there.
        if (!view.banks.contains(bank)) {
            out.refused.push_back(ops_refusal(label, "It is not in this set's file."));
        } else if (!view.allowed(bank.first, bank.second, params)) {
            out.refused.push_back(ops_refusal(label, std::string(set_tidying::FACTORY_BANK_REASON)));
        } else {
            kept.push_back(bank);
            kinds.insert(bank.first);
        }
    }
    // Each dropped bank has left its own refusal by now, so no further message is needed.
    if (kept.empty()) return std::nullopt;
    // Only the kinds of banks that were kept count here. With "moveAnyway" set to true the call
    // warns and returns false, and the operation goes on.
    if (refuse_partial(ctx, params, kinds, out)) return std::nullopt;
    // The view moves out together with the banks, so callers must keep the returned pair alive
    // while they hold a reference to its first part.
    return std::pair{std::move(view), std::move(kept)};
}

// Sorting passes false, so slot 000 of a Program or Combination bank is neither moved nor filled.
// Optimising passes true when it gathers what a bank holds and false when it looks for slots to
// fill, so an object in slot 000 can leave but nothing new lands there.
std::vector<Coord> slots(const SpaceView& view, std::string_view kind, std::int64_t bank, bool with_slot_zero) {
    const std::vector<Coord>& all = view.bank_slots({std::string(kind), bank});
    // Drum Kits and Wave Sequences ignore the flag and always give the full list.
    if (is_set_object_kind(kind) || with_slot_zero) return all;
    std::vector<Coord> out;
    for (const Coord& coord : all)
        if (coord.slot >= 1) out.push_back(coord);
    return out;
}

// Reads the [kind, bank name] pairs that the resolvers store under "bankNames". Missing or
// misshapen data gives "" and the label functions then use their wording without banks.
std::string bank_words(const Resolution& resolution) {
    auto names = resolution.counts.is_object() ? resolution.counts.find("bankNames") : resolution.counts.end();
    // The object test has to come first, because for counts of another type `names` is only an end
    // iterator and must not be dereferenced.
    if (!resolution.counts.is_object() || names == resolution.counts.end() || !names->is_array()) return {};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Json& entry : *names)
        if (entry.is_array() && entry.size() == 2) pairs.emplace_back(json_str(entry[0]), json_str(entry[1]));
    if (pairs.empty()) return {};
    // Up to four banks are named; from five on only the number is given, such as "5 banks".
    if (pairs.size() >= 5) return std::to_string(pairs.size()) + " banks";
    // A vector rather than a map, so kinds appear in the order in which the pairs first mention
    // them, not alphabetically.
    std::vector<std::pair<std::string, std::vector<std::string>>> by_kind;
    for (const auto& pair : pairs) {
        const std::string& kind = pair.first;
        auto group = std::find_if(by_kind.begin(), by_kind.end(), [&kind](const auto& g) { return g.first == kind; });
        if (group == by_kind.end()) group = by_kind.insert(by_kind.end(), {kind, {}});
        group->second.push_back(pair.second);
    }
    std::vector<std::string> parts;
    for (const auto& [kind, kind_names] : by_kind) {
        // The bank name of these kinds already contains the kind, as in "Drum Kits 016-031", so
        // putting the kind words in front would say it twice.
        if (is_set_object_kind(kind)) {
            parts.push_back(join_and(kind_names));
            continue;
        }
        parts.push_back(set_tidying::kind_words(kind) + " bank" + (kind_names.size() > 1 ? "s " : " ") + join_and(kind_names));
    }
    return join_and(parts);
}

// ---------------------------------------------------------------------------------------------
// Sorting banks

Resolution resolve_sort(ResolveContext& ctx, const Json& params) {
    // Each bank is sorted within itself: the n occupied slots are put in order and paired with the
    // first n slots that are not pinned. With "Organ" in 1, "Bass" in 3, "Piano" in 4 and slot 2
    // pinned, the order Bass, Organ, Piano meets targets 1, 3, 4, which gives the moves 3 to 1 and
    // 1 to 3 while Piano stays.
    Resolution out;
    const std::string mode = ops_mode(params);
    // Checked before start, so an unknown mode is refused without building a view or judging any
    // bank.
    if (std::find(MODES.begin(), MODES.end(), mode) == MODES.end()) {
        out.refused.push_back(ops_refusal("Sort", "We do not know this way of sorting."));
        return out;
    }
    auto started = start(ctx, params, out);
    if (!started) return out;
    const SpaceView& view = started->first;

    Plan plan;
    Json sorted = Json::array();
    for (const auto& [kind, bank] : started->second) {
        const std::string label = view.bank_label(kind, bank);
        const std::vector<Coord> list = slots(view, kind, bank, false);
        std::vector<Coord> occupied;
        for (const Coord& coord : list)
            if (view.occupied(coord)) occupied.push_back(coord);
        // One object that may not move refuses its whole bank, with the first reason found; the
        // other banks are still sorted. After the loop `stuck` is empty only if every occupied
        // slot may move.
        std::string stuck;
        for (const Coord& coord : occupied)
            if (stuck = view.why_not_movable(coord); !stuck.empty()) break;
        if (!stuck.empty()) {
            out.refused.push_back(ops_refusal(label, stuck));
            continue;
        }
        // Slots come in ascending order, so for "compact" this list is already the wanted order
        // and only the gaps close.
        std::vector<Coord> order = occupied;
        if (mode == "az") {
            // The key compares digit runs by value, so "Pad 2" comes before "Pad 10". The
            // coordinate is the second part of the pair and decides between equal names.
            std::vector<std::pair<NaturalKey, Coord>> keyed;
            keyed.reserve(order.size());
            for (const Coord& coord : order) keyed.emplace_back(natural_key(view.name(coord)), coord);
            std::sort(keyed.begin(), keyed.end());  // equal names keep their slot order
            for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
        }
        // A pinned slot is a free one, so every occupied slot qualifies as a target and there are
        // always at least as many targets as objects. The indexing of `targets` below relies on
        // this. `stay` counts pinned slots over the whole list, also those after the last target.
        std::vector<Coord> targets;
        std::int64_t stay = 0;
        for (const Coord& coord : list) {
            if (view.pinned(coord)) ++stay;
            else if (targets.size() < order.size()) targets.push_back(coord);
        }
        // A move's destination may be another move's source, so the moves form chains and swaps
        // that must be applied as one plan, not one after the other.
        std::vector<std::pair<Coord, Coord>> moves;
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] != targets[i]) moves.emplace_back(order[i], targets[i]);
        // A bank already in order adds nothing: no moves, no entry in "bankNames" and no warning
        // about pinned slots.
        if (moves.empty()) continue;
        const std::set<Coord> taken(targets.begin(), targets.end());
        // Only slots that lose their object and receive no other need an Init record. Closing gaps
        // with objects in 1, 2 and 5 gives targets 1, 2, 3, so only slot 5 is vacated; a pure
        // reordering vacates none.
        std::vector<Coord> vacated;
        for (const Coord& coord : occupied)
            if (!taken.contains(coord)) vacated.push_back(coord);
        if (!vacated.empty()) {
            const auto& [tag, size] = view.tags.at({kind, bank});
            // Records are kept per record format, so banks of the same format share one lookup.
            const std::string key = set_tidying::pool(kind, tag, size);
            if (!plan.inits.contains(key)) {
                std::optional<Bytes> record = init_for(ctx, view, kind, tag, size);
                if (!record) {
                    // The bank is dropped before any of its moves enter the plan, so the plan
                    // never holds half a bank or a vacated slot without its Init record.
                    out.refused.push_back(ops_refusal(label, ops_no_init_reason(kind)));
                    continue;
                }
                plan.inits[key] = std::move(*record);
            }
        }
        plan.moves.insert(plan.moves.end(), moves.begin(), moves.end());
        plan.vacated.insert(vacated.begin(), vacated.end());
        // The kind goes along with the name because bank_words groups by it.
        sorted.push_back(Json::array({kind, view.bank_name(kind, bank)}));
        if (stay > 0)
            out.warnings.push_back(label + ": " + std::to_string(stay) + " empty slot" + (stay == 1 ? "" : "s") + " stay" +
                                   (stay == 1 ? "s" : "") +
                                   " where it is, because a part, Set List slot or Drum Track names it.");
    }
    // Runs once for all banks together, also when the plan is empty because every bank was refused
    // or already in order.
    finish(ctx, view, plan, out);
    // The size has to be read before the next line moves the array away.
    out.counts["banksSorted"] = sorted.size();
    out.counts["bankNames"] = std::move(sorted);
    return out;
}

std::string label_sort(const Json& params, const Resolution& resolution) {
    const std::string words = bank_words(resolution);
    if (ops_mode(params) == "compact") return words.empty() ? "Closed the gaps" : "Closed the gaps in " + words;
    return words.empty() ? "Sorted A\u2192Z" : "Sorted " + words + " A\u2192Z";
}

// ---------------------------------------------------------------------------------------------
// Emptying banks

std::optional<std::map<Coord, Coord>> assign(const SpaceView& view, const std::vector<Coord>& sources,
                                             const std::vector<Coord>& free) {
    // With this check passed, `fitted` can index `free` by source position without running past
    // its end.
    if (sources.size() > free.size()) return std::nullopt;
    std::vector<std::pair<std::int64_t, Coord>> limited;
    limited.reserve(sources.size());
    for (const Coord& source : sources) limited.emplace_back(view.highest_bank(source), source);
    // Pairs the first source with the first free slot, the second with the second and so on, and
    // gives up at the first slot whose bank lies above the source's limit. The limit itself is
    // still allowed.
    auto fitted = [&](const std::vector<std::pair<std::int64_t, Coord>>& order) -> std::optional<std::map<Coord, Coord>> {
        std::map<Coord, Coord> out;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (free[i].bank > order[i].first) return std::nullopt;
            out.emplace(order[i].second, free[i]);
        }
        return out;
    };
    // Slot order is tried first because it keeps the objects in their present sequence.
    std::vector<std::pair<std::int64_t, Coord>> by_slot = limited;
    std::sort(by_slot.begin(), by_slot.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (auto mapping = fitted(by_slot)) return mapping;
    // The lowest limits now take the lowest banks. With free slots in banks 3 and 9, an unlimited
    // A and a B limited to bank 5, slot order gives B bank 9 and fails; this order gives B bank 3
    // and A bank 9. As `free` is ascending, no other pairing can work if this one fails.
    std::sort(limited.begin(), limited.end());
    return fitted(limited);
}

namespace {

// One record format among the ticked banks.
struct OptimiseGroup {
    std::string kind;
    std::string tag;
    std::int64_t size = 0;
    // Sorted ascending before use, so the result does not depend on the order in which the banks
    // were ticked.
    std::vector<std::int64_t> banks;
};

// The next combination of k out of n indices in standard order; false after the last.
bool ops_next_combination(std::vector<std::size_t>& picked, std::size_t n) {
    // `picked` must be strictly ascending and hold no more than n indices, since n - k is
    // unsigned.
    const std::size_t k = picked.size();
    for (std::size_t i = k; i-- > 0;) {
        // Place i can rise to n - k + i at most, which leaves room for the larger indices after
        // it. With n = 4, {0, 3} has its last place at the limit 3, so the first place rises and
        // the rest restart behind it: {1, 2}. {2, 3} is the last.
        if (picked[i] < n - k + i) {
            ++picked[i];
            for (std::size_t j = i + 1; j < k; ++j) picked[j] = picked[j - 1] + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

Resolution resolve_optimise(ResolveContext& ctx, const Json& params) {
    Resolution out;
    auto started = start(ctx, params, out);
    if (!started) return out;
    const SpaceView& view = started->first;

    // Objects only move between banks of the same kind, chunk tag and record size, so each such
    // format is planned on its own. A refusal in one group leaves the others untouched.
    std::map<std::tuple<std::string, std::string, std::int64_t>, OptimiseGroup> groups;
    for (const auto& [kind, bank] : started->second) {
        const auto& [tag, size] = view.tags.at({kind, bank});
        OptimiseGroup& group = groups[{kind, tag, size}];
        group.kind = kind;
        group.tag = tag;
        group.size = size;
        group.banks.push_back(bank);
    }

    Plan plan;
    Json freed = Json::array();
    std::vector<std::string> summaries;
    for (auto& [shape, group] : groups) {
        const std::string& kind = group.kind;
        std::sort(group.banks.begin(), group.banks.end());
        const std::string words = set_tidying::kind_words(kind);
        std::map<std::int64_t, std::vector<Coord>> sounds;
        std::vector<std::int64_t> holding;
        std::vector<std::string> empty_names;
        // Slot 000 is included, so a bank counts as empty only when that slot is free too.
        for (std::int64_t bank : group.banks) {
            std::vector<Coord> held;
            for (const Coord& coord : slots(view, kind, bank, true))
                if (view.occupied(coord)) held.push_back(coord);
            if (held.empty()) {
                // An already empty bank leaves the group here and its slots are never offered as
                // room, so sounds are not moved into it just to empty another.
                empty_names.push_back(view.bank_name(kind, bank));
                continue;
            }
            holding.push_back(bank);
            sounds[bank] = std::move(held);
        }
        if (!empty_names.empty()) {
            std::string line;
            for (const std::string& name : empty_names) line += (line.empty() ? "" : ", ") + name;
            out.warnings.push_back(line + (empty_names.size() == 1 ? " is" : " are") + " already empty.");
        }
        // With one bank holding sounds there is nowhere to move them. With none, the warning above
        // has said all there is to say.
        if (holding.size() < 2) {
            if (holding.size() == 1)
                out.refused.push_back(ops_refusal(view.bank_label(kind, holding.front()),
                                                  "Tick at least two " + words +
                                                      " banks of the same kind, so we can move sounds from one into "
                                                      "the free slots of another."));
            continue;
        }
        std::map<std::int64_t, std::vector<Coord>> open_slots;
        std::vector<std::int64_t> candidates;
        // A bank with an object that must stay is refused as one to empty, but its open slots are
        // still collected, so it can receive sounds from the others.
        for (std::int64_t bank : holding) {
            std::string stuck;
            for (const Coord& coord : sounds[bank])
                if (stuck = view.why_not_movable(coord); !stuck.empty()) break;
            if (!stuck.empty()) out.refused.push_back(ops_refusal(view.bank_label(kind, bank), stuck));
            else candidates.push_back(bank);
            // Pinned slots are left out because whatever names them would start to play the sound
            // that moved in.
            for (const Coord& coord : slots(view, kind, bank, false))
                if (!view.occupied(coord) && !view.pinned(coord)) open_slots[bank].push_back(coord);
        }
        // Banks with the fewest sounds come first, as they are the easiest to empty. On a tie the
        // negated number puts the higher bank first: with 12 sounds each, (12, -5) sorts before
        // (12, -3), so bank 5 precedes bank 3.
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::int64_t a, std::int64_t b) {
            return std::pair(sounds[a].size(), -a) < std::pair(sounds[b].size(), -b);
        });

        // The banks to empty, ascending, together with the source-to-destination map that empties
        // them.
        std::optional<std::pair<std::vector<std::int64_t>, std::map<Coord, Coord>>> found;
        const std::size_t total_open = std::accumulate(open_slots.begin(), open_slots.end(), std::size_t{0},
                                                       [](std::size_t sum, const auto& bank) { return sum + bank.second.size(); });
        // Starts with all candidates and goes down one bank at a time, so the first fit empties
        // the largest number of banks the limited search can find. With no candidates the loop
        // does not run and the group is refused below.
        for (std::size_t n = candidates.size(); n >= 1 && !found; --n) {
            std::vector<std::size_t> picked(n);
            std::iota(picked.begin(), picked.end(), std::size_t{0});
            // The limit applies to each value of n afresh. Reaching it leaves only the inner loop,
            // and the search goes on with one bank fewer.
            std::int64_t tried = 0;
            do {
                if (tried++ >= COMBINATION_TRIES) break;
                std::set<std::int64_t> emptied;
                std::size_t movers_count = 0, open_in_emptied = 0;
                // Room inside a bank that is being emptied does not count. With 40, 30 and 50 open
                // slots, emptying the first bank leaves 80 of the 120 for its sounds.
                for (std::size_t i : picked) {
                    emptied.insert(candidates[i]);
                    movers_count += sounds[candidates[i]].size();
                    if (auto open = open_slots.find(candidates[i]); open != open_slots.end()) open_in_emptied += open->second.size();
                }
                // In a do-while loop `continue` still evaluates the condition, so the next
                // combination is picked. Combinations skipped here and below count as tries.
                if (emptied.size() == holding.size()) continue;  // no bank would receive
                if (movers_count > total_open - open_in_emptied) continue;  // cannot fit, whatever the order
                std::vector<Coord> movers, free;
                for (std::int64_t bank : holding) {
                    if (emptied.contains(bank)) {
                        movers.insert(movers.end(), sounds[bank].begin(), sounds[bank].end());
                    } else if (auto open = open_slots.find(bank); open != open_slots.end()) {
                        free.insert(free.end(), open->second.begin(), open->second.end());
                    }
                }
                // assign expects both lists ascending.
                std::sort(movers.begin(), movers.end());
                std::sort(free.begin(), free.end());
                if (auto mapping = assign(view, movers, free)) {
                    found.emplace(std::vector<std::int64_t>(emptied.begin(), emptied.end()), std::move(*mapping));
                    break;
                }
            } while (ops_next_combination(picked, candidates.size()));
        }
        // Also reached when every bank holds an object that must stay; the reasons for those banks
        // are then listed before this one.
        if (!found) {
            std::string names;
            for (std::int64_t bank : holding) names += (names.empty() ? "" : ", ") + view.bank_name(kind, bank);
            out.refused.push_back(ops_refusal(words + " banks " + names,
                                              "There is not enough free room in the other ticked banks to empty one of them."));
            continue;
        }
        // Looked up only once a fit exists, and before any move is added, so a group without an
        // Init record leaves the plan unchanged.
        const std::string key = set_tidying::pool(kind, group.tag, group.size);
        if (!plan.inits.contains(key)) {
            std::optional<Bytes> record = init_for(ctx, view, kind, group.tag, group.size);
            if (!record) {
                out.refused.push_back(ops_refusal(words + " banks", ops_no_init_reason(kind)));
                continue;
            }
            plan.inits[key] = std::move(*record);
        }
        // Every source is vacated, unlike in sorting, because all destinations lie in banks that
        // are not emptied and so no source slot is filled again.
        for (const auto& [from, to] : found->second) {
            plan.moves.emplace_back(from, to);
            plan.vacated.insert(from);
        }
        std::string names;
        for (std::int64_t bank : found->first) {
            const std::string name = view.bank_name(kind, bank);
            freed.push_back(Json::array({kind, name}));
            names += (names.empty() ? "" : ", ") + name;
        }
        summaries.push_back(words + " bank" + (found->first.size() > 1 ? "s" : "") + " now empty: " + names + ".");
    }

    // Lines already in the resolution are set aside so that finish writes into an empty list. The
    // final order is those lines, then the summaries of emptied banks, then the lines from finish.
    Json kept = std::move(out.changes);
    out.changes = Json::array();
    finish(ctx, view, plan, out);
    Json lines = std::move(kept);
    for (const std::string& line : summaries) lines.push_back(line);
    for (Json& line : out.changes) lines.push_back(std::move(line));
    out.changes = std::move(lines);
    // Taken before `freed` is moved into "bankNames".
    out.counts["banksFreed"] = freed.size();
    out.counts["bankNames"] = std::move(freed);
    return out;
}

std::string label_optimise(const Json& /*params*/, const Resolution& resolution) {
    const std::string words = bank_words(resolution);
    return words.empty() ? "Freed no bank" : "Freed " + words;
}

// ---------------------------------------------------------------------------------------------
// Bank overview

Json bank_overview(ResolveContext& ctx) {
    // Builds its own view and only reports; nothing is planned or refused here.
    const SpaceView view = SpaceView::of(ctx);
    static constexpr std::array<std::string_view, 4> KIND_ORDER{ref_index::PROGRAM, ref_index::COMBINATION,
                                                                ref_index::DRUM_KIT, ref_index::WAVE_SEQUENCE};
    // A kind outside KIND_ORDER gets place 4 and so sorts after the known ones.
    auto kind_place = [](const std::string& kind) {
        return static_cast<std::size_t>(std::find(KIND_ORDER.begin(), KIND_ORDER.end(), kind) - KIND_ORDER.begin());
    };
    std::vector<BankKey> order;
    for (const auto& [key, coords] : view.banks) order.push_back(key);
    std::stable_sort(order.begin(), order.end(), [&](const BankKey& a, const BankKey& b) {
        return std::pair(kind_place(a.first), a.second) < std::pair(kind_place(b.first), b.second);
    });

    Json banks = Json::array();
    for (const BankKey& key : order) {
        const auto& [kind, bank] = key;
        const std::vector<Coord>& coords = view.banks.at(key);
        const auto& [tag, size] = view.tags.at(key);
        std::int64_t free = 0, edited = 0, pinned = 0;
        std::string stays;
        for (const Coord& coord : coords) {
            // Every coordinate listed in `banks` needs an entry in `states`, since at throws for a
            // missing one.
            const std::string& state = view.states.at(coord);
            if (state == FREE) ++free;
            if (state == slot_occupancy::EDITED_INIT) ++edited;
            if (view.pinned(coord)) ++pinned;
            // Keeps the first reason that holds an occupied Program in place and asks no further
            // after that. For other kinds "stays" is always "".
            if (kind == ref_index::PROGRAM && stays.empty() && view.occupied(coord)) stays = view.why_not_movable(coord);
        }
        std::string engine;
        if (kind == ref_index::PROGRAM) engine = tag == "PBK1" ? "HD-1" : tag == "MBK1" ? "EXi" : "";
        // The -1 matches no record size, so "duderuSize" stays false for Drum Kits and Wave
        // Sequences.
        const std::int64_t duderu_size = kind == ref_index::PROGRAM ? 4960 : kind == ref_index::COMBINATION ? 7810 : -1;
        const bool set_object = is_set_object_kind(kind);
        // Positions of these kinds run on across banks, so a later bank does not begin at 0. The
        // lowest position held is reported; other kinds and empty lists give 0.
        std::int64_t first = 0;
        if (set_object && !coords.empty())
            first = std::min_element(coords.begin(), coords.end(), [](const Coord& a, const Coord& b) { return a.slot < b.slot; })->slot;
        Json entry = Json::object();
        entry["kind"] = kind;
        entry["bank"] = bank;
        entry["name"] = view.bank_name(kind, bank);
        entry["tag"] = tag;
        entry["size"] = size;
        entry["engine"] = engine;
        entry["duderuSize"] = ctx.platform == "nautilus" && size == duderu_size;
        entry["slots"] = coords.size();
        // Counts every slot whose state is not free. The cast keeps the subtraction signed.
        entry["sounds"] = static_cast<std::int64_t>(coords.size()) - free;
        entry["free"] = free;
        entry["editedInits"] = edited;
        entry["pinned"] = pinned;
        // A bank that holds no sound holds none of KORG's either (a bank a tidy freed).
        entry["protected"] = free < static_cast<std::int64_t>(coords.size()) && view.is_protected(kind, bank);
        entry["stays"] = stays;
        entry["first"] = first;
        // Both ends count, so banks 0 to 31 are within reach and bank 32 is not.
        entry["setListReach"] = !set_object && bank >= 0 && bank <= SET_LIST_BANK_REACH;
        banks.push_back(std::move(entry));
    }

    Json missing = Json::object();
    // Asked for one kind at a time, so each kind gets its own list of what the file lacks.
    for (std::string_view kind : KIND_ORDER) missing[std::string(kind)] = missing_for(ctx, {std::string(kind)});
    Json out = Json::object();
    out["platform"] = ctx.platform;
    out["banks"] = std::move(banks);
    out["missing"] = std::move(missing);
    return out;
}

}  // namespace quorvex::space_tidying
