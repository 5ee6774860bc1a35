// What a placing checks against the plan of the export, and refuses or tells at once: a sound no
// bank of the new set can take whole, a Set List the file the set is built on does not hold, a
// sound the placing moves elsewhere, and a DUDERU sound that plays its own set's samples on a
// NAUTILUS.
#include <algorithm>
#include <set>

#include "core/objects/carry_plan.hpp"
#include "core/package/setlist_output.hpp"
#include "core/package/set_list_room.hpp"
#include "core/planning/plan_refusals.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "service/placement/placement.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

void Placement::refuse_bank_refusals(const Project& project, const PlanJudged& before,
                                     const std::vector<std::string>& placed_ids) {
    std::string text;
    for (const std::string& words : placement_bank_refusals(before, judge_plan(project), project, placed_ids))
        text += (text.empty() ? "" : " ") + words;
    if (!text.empty()) throw ValueError(text);
}

std::vector<std::string> Placement::set_lists_without_place_on(const Project& project, const BaseJudged& base) {
    return set_lists_without_place(project, base.path, base.set);
}

void Placement::refuse_set_lists_without_place(const Project& project, const std::vector<std::string>& before,
                                               const BaseJudged& now, const std::vector<std::string>& placed_ids) {
    // The lists this change put a sound into: their words name them first.
    std::vector<std::string> into;
    for (const PatchSelection* patch : project.selected_patches())
        if (std::find(placed_ids.begin(), placed_ids.end(), patch->id) != placed_ids.end())
            if (const std::optional<std::int64_t> list = occupied_set_list(*patch))
                into.push_back("Set List " + zero_padded(*list) + " has no place");
    for (const std::string& text : set_lists_without_place_on(project, now)) {
        const bool placed_there =
            std::any_of(into.begin(), into.end(), [&](const std::string& head) { return text.starts_with(head); });
        if (placed_there || std::find(before.begin(), before.end(), text) == before.end()) throw ValueError(text);
    }
}

Json Placement::places_moved(const PlanJudged& before, const std::vector<std::string>& placed_ids) {
    Json moved = Json::array();
    if (before.places.empty()) return moved;
    const Project& project = state_.project();
    const PlanJudged now = judge_plan(project);
    // A sound placed again shares the place of the one just placed: that place is said already.
    std::set<std::string> placed_now;
    for (const std::string& id : placed_ids)
        if (const auto place = now.places.find(id); place != now.places.end()) placed_now.insert(place->second);
    for (const PatchSelection& patch : project.patches) {
        const auto was = before.places.find(patch.id);
        if (was == before.places.end() || !patch.selected) continue;
        if (std::find(placed_ids.begin(), placed_ids.end(), patch.id) != placed_ids.end()) continue;
        if (!strip_unicode(patch.pin_target_bank).empty()) continue;
        const auto place = now.places.find(patch.id);
        const std::string now_at = place == now.places.end() ? std::string() : place->second;
        if (now_at == was->second || placed_now.contains(now_at)) continue;
        const auto name = now.names.find(patch.id);
        moved.push_back(Json::object({{"patchId", patch.id},
                                      {"name", name != now.names.end() && !name->second.empty()
                                                   ? name->second
                                                   : PlacedSounds::sound_name(patch)},
                                      {"was", was->second},
                                      {"now", now_at}}));
    }
    return moved;
}

Json Placement::conversion_needed(const std::vector<std::string>& placed_ids, Json& placed_at) {
    const Project& project = state_.project();
    Json sounds = Json::array();
    for (const Json& record : duderu_user_sample_sounds(project).records) {
        const std::string id = record.value("patchId", std::string());
        if (std::find(placed_ids.begin(), placed_ids.end(), id) != placed_ids.end()) sounds.push_back(record);
    }
    if (sounds.empty()) return nullptr;
    if (placed_at.is_array())
        for (Json& place : placed_at) {
            const std::string id = place.value("patchId", std::string());
            const bool needs = std::any_of(sounds.begin(), sounds.end(),
                                           [&](const Json& sound) { return sound.value("patchId", std::string()) == id; });
            if (!needs) continue;
            // The plan still keeps its whole bank until it is taken out: later sounds may find no room.
            if (const std::string bank = bank_of_place(place.value("place", std::string())); !bank.empty())
                for (Json& sound : sounds)
                    if (sound.value("patchId", std::string()) == id) sound["keepsBank"] = bank;
            // The export takes it only from the set the NAUTILUS converted: no bank place is its.
            place["bank"] = "";
            place["slot"] = nullptr;
            place["place"] = "";
            place["needsConversion"] = true;
        }
    Json survey = Json::object();
    survey["sounds"] = std::move(sounds_.with_where(sounds));
    const Json words = usersample_survey_words();
    for (const auto& [key, text] : words.items()) survey[key] = text;
    return survey;
}

}  // namespace quorvex
