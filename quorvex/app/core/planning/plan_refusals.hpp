// plan_refusals: what the plan of the next export refuses for want of a bank, and where it puts the
// placed sounds, as a change compares it before and after itself.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "models/project_schema.hpp"

namespace quorvex {

// The sounds the export refuses because no bank of the new set can take the whole bank they
// travel in (their objects), the plan's refusals, and where each placed sound goes ("G 003"),
// with its name; all empty while no plan can be made.
struct PlanJudged {
    std::set<std::string> no_bank;
    std::vector<std::string> errors;
    std::map<std::string, std::string> places;  // patch id -> place
    std::map<std::string, std::string> names;   // patch id -> name
    std::set<std::string> refused;              // patch ids of placed sounds no bank takes whole
};

PlanJudged judge_plan(const Project& project);

// The export's refusals in `now` (the plan of `project`) of sounds no bank takes whole that
// `before` did not refuse, in its own words, each once; empty when there are none.
std::vector<std::string> new_bank_refusals(const PlanJudged& before, const PlanJudged& now, const Project& project);

// The export's refusals a placing of `placed_ids` makes: those of new_bank_refusals, and, for a sound
// the export refused already (placed again, or in a set whose banks were taken before), its refusal
// naming one of the placed sounds; empty when the export keeps every one of them.
std::vector<std::string> placement_bank_refusals(const PlanJudged& before, const PlanJudged& now,
                                                 const Project& project, const std::vector<std::string>& placed_ids);

// One placed sound whose refusal a change made or ended, by its name: why in a few words, or the
// place it has now.
struct RefusalChange {
    std::string name;
    std::string words;  // why it is refused now; where it goes now ("G 001", "" not decided)
};

// The placed sounds `now` refuses for want of a bank that `before` did not, each name once, with
// why in a few words.
std::vector<RefusalChange> sounds_refused_now(const PlanJudged& before, const PlanJudged& now, const Project& project);
// The placed sounds `before` refused for want of a bank that `now` takes, each name once, with
// where each goes now.
std::vector<RefusalChange> sounds_no_longer_refused(const PlanJudged& before, const PlanJudged& now);

}  // namespace quorvex
