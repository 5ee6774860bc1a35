/*
 * Reads the plan of the next export into sets and maps that can be compared, then tells what
 * differs between two such readings. A caller takes one PlanJudged with judge_plan before a change
 * and one after it, and passes both to the comparing functions. Objects are compared by object id,
 * sounds by patch id and refusals by their text. When a new refusal has no words of its own, a
 * general sentence about the missing bank is used. The project passed along serves to name the
 * user's set in those sentences.
 */
#include "core/planning/plan_refusals.hpp"

#include <algorithm>

#include "core/objects/carry_plan.hpp"
#include "core/planning/kept_plan.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/sets/own_set.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace {

// A sound of the other keyboard that no bank of the base can take whole.
constexpr std::string_view NO_BANK_FOR_IT = "blocked_cross_platform";

// A refusal for want of a bank whose export words could not be told apart.
std::string no_bank_words(const Project& project) {
    // your_set supplies the name of the set, so the sentence fits both a new set and the user's
    // own.
    return "The export cannot take this sound: no bank of " + your_set(project) +
           " is free to take the whole bank it travels in.";
}

}  // namespace

// Without placed sounds the result is empty and no plan is asked for.
PlanJudged judge_plan(const Project& project) {
    PlanJudged out;
    if (placed_sounds(project).empty()) return out;
    try {
        const PcgMergePlan& plan = kept_merge_plan(project);
        // Objects and sounds are gathered apart: no_bank holds object ids from the allocations,
        // while refused holds patch ids from the references, as several sounds can share one
        // object.
        for (const PcgObjectAllocation& allocation : plan.object_allocations)
            if (allocation.status == NO_BANK_FOR_IT) out.no_bank.insert(allocation.source.object_id());
        out.errors = plan.errors;
        for (const PatchTargetReference& reference : plan.patch_references) {
            // try_emplace keeps the first name and the first place met for a patch id; a later
            // reference to the same sound does not replace them.
            out.names.try_emplace(reference.patch_id, reference.display_name);
            if (reference.allocation_status == NO_BANK_FOR_IT) out.refused.insert(reference.patch_id);
            if (std::string place = planned_place(plan, reference); !place.empty())
                out.places.try_emplace(reference.patch_id, std::move(place));
        }
    } catch (const EngineError&) {
        // No plan: nothing is refused for want of a bank yet, and no place is decided.
    }
    return out;
}

// Works in two steps: first it asks whether any object is refused now that was not before, then it
// collects the error texts that are new. Without such an object the result is empty, even if other
// errors have appeared.
std::vector<std::string> new_bank_refusals(const PlanJudged& before, const PlanJudged& now, const Project& project) {
    std::vector<std::string> refusals;
    const bool refused = std::any_of(now.no_bank.begin(), now.no_bank.end(),
                                     [&](const std::string& object) { return !before.no_bank.contains(object); });
    if (!refused) return refusals;
    // Errors are matched by their whole text, so one worded as before counts as known, and a text
    // that occurs twice in `now` is listed once.
    for (const std::string& words : now.errors)
        if (std::find(before.errors.begin(), before.errors.end(), words) == before.errors.end() &&
            std::find(refusals.begin(), refusals.end(), words) == refusals.end())
            refusals.push_back(words);
    // Reached when an object is newly refused but its words were already among the earlier errors.
    // The caller takes an empty list for no refusal, so a general sentence is given.
    if (refusals.empty()) refusals.push_back(no_bank_words(project));
    return refusals;
}

std::vector<std::string> placement_bank_refusals(const PlanJudged& before, const PlanJudged& now,
                                                 const Project& project, const std::vector<std::string>& placed_ids) {
    std::vector<std::string> refusals = new_bank_refusals(before, now, project);
    // New refusals already answer the question. The search by name below is for sounds that were
    // refused before the change too.
    if (!refusals.empty()) return refusals;
    for (const std::string& id : placed_ids) {
        if (!now.refused.contains(id)) continue;
        const auto named = now.names.find(id);
        // A sound without a stored name is searched for with an empty one.
        const std::string name = named == now.names.end() ? std::string() : named->second;
        for (std::string& words : refusals_naming(now.errors, name))
            if (std::find(refusals.begin(), refusals.end(), words) == refusals.end()) refusals.push_back(std::move(words));
        // This tests the list gathered so far, not the words for this id alone, so the general
        // sentence can only come in for the first refused id and appears once.
        if (refusals.empty()) refusals.push_back(no_bank_words(project));
    }
    return refusals;
}

namespace {

// The names of the sounds of `ids` that `from` does not hold, each once, in the plan's order.
std::vector<std::string> names_of(const PlanJudged& judged, const std::set<std::string>& ids,
                                  const std::set<std::string>& from) {
    std::vector<std::string> names;
    // `ids` is sorted, so the names come in the order of the patch ids. Sounds without a name are
    // left out, and two sounds of one name give one entry.
    for (const std::string& id : ids) {
        if (from.contains(id)) continue;
        const auto named = judged.names.find(id);
        if (named == judged.names.end() || named->second.empty()) continue;
        if (std::find(names.begin(), names.end(), named->second) == names.end()) names.push_back(named->second);
    }
    return names;
}

}  // namespace

std::vector<RefusalChange> sounds_refused_now(const PlanJudged& before, const PlanJudged& now, const Project& project) {
    std::vector<RefusalChange> out;
    for (std::string& name : names_of(now, now.refused, before.refused))
        out.push_back({std::move(name), "no bank of " + your_set(project) + " is free to take its whole bank"});
    return out;
}

// Goes by `before`, so the names come from there: a sound taken out of the project since then has
// no name in `now`, but is still listed, with an empty place.
std::vector<RefusalChange> sounds_no_longer_refused(const PlanJudged& before, const PlanJudged& now) {
    std::vector<RefusalChange> out;
    for (const std::string& id : before.refused) {
        if (now.refused.contains(id)) continue;
        const auto named = before.names.find(id);
        if (named == before.names.end() || named->second.empty()) continue;
        // Of several sounds with the same name the first by patch id is kept, and the place shown
        // is that sound's.
        if (std::any_of(out.begin(), out.end(), [&](const RefusalChange& seen) { return seen.name == named->second; }))
            continue;
        const auto place = now.places.find(id);
        out.push_back({named->second, place == now.places.end() ? std::string() : place->second});
    }
    return out;
}

}  // namespace quorvex
