// SetState: the target keyboard, the way of building, the pre-export keyboard checks and the
// keyboard previews of Set Lists.
#include <algorithm>
#include <map>
#include <set>

#include "core/package/set_list_room.hpp"
#include "core/package/setlist_output.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "core/planning/plan_refusals.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/project/target_keyboard.hpp"
#include "service/setstate/set_state.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

bool known_keyboard(std::string_view key) {
    return std::any_of(TARGET_DEVICES.begin(), TARGET_DEVICES.end(), [&](const TargetDevice& row) { return row.key == key; });
}

std::string source_pcg(const PatchSelection& patch) {
    std::string pcg = strip_unicode(patch.source_pcg_path);
    return pcg.empty() ? strip_unicode(patch.pcg_file) : pcg;
}

// True when the .PCG cannot be opened and read as a .PCG of `set`.
bool unreadable_pcg(const SetRef& set, const std::string& path) {
    try {
        read_set_file_head(set, path, SetFileKind::Pcg, 4);
        return false;
    } catch (const FileError&) {
        return true;
    } catch (const FileRefusal&) {
        return true;
    }
}

Json json_list(std::vector<Json> items) {
    Json list = Json::array();
    for (Json& item : items) list.push_back(std::move(item));
    return list;
}


}  // namespace

// ---- Target keyboard --------------------------------------------------------------------------

Json SetState::on_plexa_set_device(const Json& params) {
    host_.sessions().require_session();
    std::string given = set_text(params, "device");
    std::string device = lower_unicode(strip_unicode(given));
    if (device.empty()) throw ValueError("No keyboard was chosen.");
    if (!known_keyboard(device)) throw ValueError("Plexa Studio does not know the keyboard '" + given + "'.");
    Project& project = state_.project();
    std::int64_t moved = state_.restoring_on_failure([&] {
        project.output.target_device = device;
        project.output.target_chosen = true;
        std::int64_t count = follow_twin_copies(project, device);
        state_.save();
        return count;
    });
    if (flag_param(params, "asked")) log_event(host_.log(), "keyboard_confirmed", Json::object({{"device", device}}));
    Json asked = Json::object({{"targetSetList", "000"}});
    if (params.is_object() && params.contains("targetSetList")) asked["targetSetList"] = params["targetSetList"];
    Json report = on_plexa_state(asked);
    if (moved != 0) {
        std::string copy = device.starts_with("duderu") ? "Duderu" : "Nautilus";
        report["notes"] = Json::array(
            {std::to_string(moved) + " placed sound(s) now come from the " + copy + " copy of their set."});
    }
    return report;
}

// ---- Pre-export keyboard checks ---------------------------------------------------------------

Json SetState::on_plexa_nautilus_for_duderu(const Json&) {
    host_.sessions().require_session();
    const Project& project = state_.project();
    Json sounds = json_list(nautilus_sounds_for_duderu(project));
    Json answer = Json::object();
    answer["sounds"] = std::move(sounds_.with_where(sounds));
    answer["targetLabel"] = std::string(target_device_info(project.output.target_device).label);
    answer["korgNote"] = std::string(KORG_ONE_WAY);
    answer["korgUrl"] = std::string(KORG_ANNOUNCEMENT_URL);
    return answer;
}

Json SetState::on_plexa_usersample_survey_for_nautilus(const Json&) {
    host_.sessions().require_session();
    const Project& project = state_.project();
    Json sounds = json_list(duderu_user_sample_sounds(project).records);
    Json answer = Json::object();
    answer["sounds"] = std::move(sounds_.with_where(sounds));
    answer["targetLabel"] = std::string(target_device_info(project.output.target_device).label);
    const Json words = usersample_survey_words();
    for (const auto& [key, text] : words.items()) answer[key] = text;
    return answer;
}

Json SetState::on_plexa_known_limitations(const Json&) {
    host_.sessions().require_session();
    const Project& project = state_.project();
    TransferCache transfer;
    std::map<std::string, bool> unreadable;  // source .PCG -> cannot be read
    std::vector<const PatchSelection*> flagged;
    Json extras = Json::array();
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        if (lower_unicode(patch.source_reference_type).find("song") != std::string::npos) {
            flagged.push_back(&patch);
            extras.push_back(Json::object({{"kind", "song"}}));
            continue;
        }
        // A sound whose set file is gone cannot be told apart from one that plays the ROM: it is
        // named as missing rather than passed over.
        std::string pcg = source_pcg(patch);
        if (!pcg.empty()) {
            auto [known, fresh] = unreadable.try_emplace(pcg);
            if (fresh) {
                const SetFileAt placed = placed_set_file(project, patch, pcg);
                known->second = unreadable_pcg(placed.set, placed.name.string());
            }
            if (known->second) {
                flagged.push_back(&patch);
                extras.push_back(Json::object({{"kind", "missing"}}));
                continue;
            }
        }
        if (placement_transfer_class(project, patch, transfer) == "builtin") {
            flagged.push_back(&patch);
            extras.push_back(Json::object({{"kind", "builtin"}}));
        }
    }
    return Json::object({{"sounds", sounds_.describe_sounds(flagged, extras)}});
}

// ---- Build mode -------------------------------------------------------------------------------

namespace {

// The own Set List `into` of `donor` checked as a choice for the next sounds; its number in three
// digits. ValueError with the reason when it cannot take them.
std::string checked_into(const Project& project, const DonorRecord& donor, const std::string& into) {
    bool digits = all_of(into.begin(), into.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::int64_t number = digits && into.size() <= 9 ? std::stoll(into) : -1;
    if (number < 0 || number > 127)
        throw ValueError("Choose one of your Set Lists (000 to 127), or \"A new empty Set List\".");
    std::string refusal = add_refusal(project, donor);
    if (!refusal.empty()) throw ValueError(refusal);
    auto [lists_pcg, sounds_pcg] = lists_pcg_for(project, donor);
    std::map<std::int64_t, MySetList> mine = read_my_set_lists(lists_pcg, sounds_pcg, set_ref_of(donor));
    auto entry = mine.find(number);
    if (entry == mine.end()) throw ValueError(into_text(INTO_MISSING, number));
    if (entry->second.used.empty()) throw ValueError(into_text(INTO_EMPTY, number));
    if (entry->second.full())
        throw ValueError(into_full_text(entry->second));
    std::vector<std::string> clashes = into_list_conflicts(project, &entry->second, number);
    if (!clashes.empty()) {
        std::string message;
        for (std::size_t i = 0; i < clashes.size() && i < 5; ++i) message += (i ? "\n" : "") + clashes[i];
        if (clashes.size() > 5) message += "\n(and " + std::to_string(clashes.size() - 5) + " more)";
        throw ValueError(message);
    }
    return zero_padded(number);
}

// Adding with no list of the user's chosen, the list of the new set that the Set List sounds go
// into: the lowest-numbered one that is not the user's own; none when there is none.
const TargetSetList* new_list_for_adding(const Project& project) {
    if (!is_add_mode(project) || into_set_list_index(project)) return nullptr;
    const TargetSetList* found = nullptr;
    for (const TargetSetList& list : project.target_set_lists)
        if (!list.added_to_own && (!found || list.index < found->index)) found = &list;
    return found;
}

}  // namespace

Json SetState::on_plexa_set_build_mode(const Json& params) {
    host_.sessions().require_session();
    Project& project = state_.project();
    ProjectOutput& output = project.output;
    std::string mode = lower_unicode(strip_unicode(set_text(params, "mode")));
    if (mode != "new" && mode != "add") throw ValueError("Choose how to build: a new set, or add to your own set.");
    std::string samples = lower_unicode(strip_unicode(set_text(params, "samples")));
    if (samples.empty()) samples = output.sample_mode.empty() ? "link" : lower_unicode(strip_unicode(output.sample_mode));
    if (std::find(SAMPLE_MODES.begin(), SAMPLE_MODES.end(), samples) == SAMPLE_MODES.end())
        throw ValueError("Choose whether the samples stay linked or are carried.");

    std::string into;
    std::string package_id;
    if (mode == "add") {
        package_id = strip_unicode(set_text(params, "packageId"));
        if (package_id.empty()) package_id = output.add_to_package_id;
        if (package_id.empty()) throw ValueError("Choose the set to add to.");
        DonorRecord& donor = state_.sets().get_donor(package_id);
        std::string pcg = LoadedSets::primary_pcg(donor);
        std::string wanted = target_platform(output.target_device);
        const SetFileAt main = set_file_of(donor, pcg);
        std::string model = detect_model_profile(main.name, main.set);
        if (model != wanted && model != "unknown")
            throw ValueError("'" + donor.name + "' is a " + platform_label(model) + " set, and you are building for a " +
                             platform_label(wanted) + ". Choose a set saved on that keyboard.");
        // The own list chosen for this set is kept through a visit to a new set and back.
        bool same_set = output.add_to_package_id == package_id;
        const Json& given = optional_param(params, "intoSetList");
        const bool remembered = given.is_null();
        if (!remembered)
            into = strip_unicode(json_str(given));
        else if (same_set)
            into = output.add_into_set_list;
        // A remembered choice the saved set no longer allows falls back to a new empty Set List.
        if (remembered && !into.empty()) {
            try {
                into = checked_into(project, donor, into);
            } catch (const ValueError&) {
                into.clear();
            }
        } else if (!into.empty()) {
            into = checked_into(project, donor, into);
        }
    }
    const PlanJudged judged_before = judge_plan(project);
    const std::vector<std::string> lists_before = set_lists_without_place(project, BaseOfMoment(project));
    // The base after the switch, judged once for every question below (the lists it drops or
    // makes change no sound, so not the base either).
    const BaseOfMoment base_now(project);
    std::vector<std::string> dropped;
    state_.restoring_on_failure([&] {
        // The list "A new empty Set List" named until now, made for it when the new set had none.
        std::optional<std::int64_t> named_new;
        if (const TargetSetList* list = new_list_for_adding(project)) named_new = list->index;
        if (mode == "add") output.add_to_package_id = package_id;
        std::optional<std::int64_t> before = into_set_list_index(project);
        if (before && (mode == "new" || into.empty() || into != zero_padded(*before)))
            state_.give_back_own_list_name(*before);
        output.build_mode = mode;
        output.sample_mode = samples;
        // A new set leaves the choice of the own list where it was for the way back.
        if (mode == "add") output.add_into_set_list = into;
        // Picking one of the user's own lists instead: the new list nobody put anything in is not
        // kept, so the next new list takes its number.
        if (mode == "add" && !into.empty() && named_new && *named_new != std::stoll(into))
            if (drop_unused_target_list(project, *named_new)) project.touch();
        state_.ensure_into_target_list();
        keep_targets_off_own_lists(project);
        // Back in a new set, an empty list the adding made where its base has no place goes.
        if (mode == "new") dropped = drop_empty_set_lists_without_place(project, base_now);
        // "A new empty Set List" names a list: one of the new set's, else one made now at a number
        // the export writes as it is.
        if (mode == "add" && into.empty() && !new_list_for_adding(project)) {
            std::optional<std::int64_t> number;
            try {
                number = next_writable_set_list_index(project);
            } catch (const ValueError&) {
                // Every number is taken: no list is made, and none is named.
            }
            // A list the user's file has no place for is not made: the Start page says so instead.
            if (number && !set_list_without_place(project, *number, base_now)) {
                project.target_set_lists.push_back(
                    TargetSetList{*number, Project::default_target_set_list_name(*number), std::nullopt});
                project.touch();
            }
        }
        state_.save();
    });
    Json answer = build_mode_answer(base_now);
    // The sounds placed before that the export refuses now, for want of a bank or of a Set List in
    // the file, said at the switch.
    Json refuses = Json::array();
    const PlanJudged judged_now = judge_plan(project);
    for (std::string& words : new_bank_refusals(judged_before, judged_now, project)) refuses.push_back(std::move(words));
    // The same sounds by name, each once with why in a few words, and those the switch frees with
    // where each goes now.
    Json refused = Json::array();
    for (const RefusalChange& sound : sounds_refused_now(judged_before, judged_now, project))
        refused.push_back(Json::object({{"name", sound.name}, {"reason", sound.words}}));
    if (!refused.empty()) answer["refusedSounds"] = std::move(refused);
    Json freed = Json::array();
    for (const RefusalChange& sound : sounds_no_longer_refused(judged_before, judged_now))
        freed.push_back(Json::object({{"name", sound.name}, {"placedAt", sound.words}}));
    if (!freed.empty()) answer["noLongerRefused"] = std::move(freed);
    for (std::string& words : set_lists_without_place(project, base_now))
        if (std::find(lists_before.begin(), lists_before.end(), words) == lists_before.end()) refuses.push_back(std::move(words));
    if (!refuses.empty()) answer["refusesNow"] = std::move(refuses);
    if (!dropped.empty()) answer["setListsDropped"] = dropped;
    return answer;
}

Json SetState::on_plexa_build_mode(const Json&) {
    host_.sessions().require_session();
    return build_mode_answer(BaseOfMoment(state_.project()));
}

Json SetState::build_mode_answer(const BaseOfMoment& base_now) {
    const Project& project = state_.project();
    bool add = is_add_mode(project);
    std::string samples = sample_mode(project);
    const DonorRecord* base = add_base_donor(project);
    std::optional<std::int64_t> into = into_set_list_index(project);
    std::optional<MySetList> mine = into ? into_set_list(project) : std::nullopt;
    Json answer = Json::object();
    answer["mode"] = add ? "add" : "new";
    answer["samples"] = samples;
    answer["packageId"] = add ? project.output.add_to_package_id : std::string();
    answer["setName"] = add && base ? shown_set_name(project, *base) : std::string();
    // As its files bear it, without what tells it apart from another set of that name.
    answer["setOwnName"] = add && base ? base->name : std::string();
    answer["ready"] = !add || base != nullptr;
    answer["intoSetList"] = into ? zero_padded(*into) : std::string();
    answer["intoSetListName"] = mine ? mine->name : std::string();
    if (const TargetSetList* fresh = new_list_for_adding(project)) {
        answer["newSetList"] = zero_padded(fresh->index);
        answer["newSetListName"] = fresh->name;
        // A list the file added to has no place for: what the Set List sounds meet instead.
        if (std::optional<std::string> refused = new_list_without_place(project, fresh->index, base_now))
            answer["newSetListNoPlace"] = std::move(*refused);
    }
    // Into one of the user's lists, the sounds already placed where the file has no place stay
    // there: said beside where the Set List sounds go, as the Set Lists page says it of that list.
    if (add && into) {
        std::vector<std::string> without = set_lists_without_place(project, base_now);
        if (!without.empty()) answer["listsWithoutPlace"] = std::move(without);
    }
    return answer;
}

namespace {

// The slots of Set List `index` that the project's placed sounds take and `taken` leaves free.
std::int64_t placed_in_free_slots(const Project& project, std::int64_t index, const std::map<std::int64_t, LockedSlot>& taken) {
    std::int64_t placed = 0;
    std::set<std::int64_t> slots;
    for (const PatchSelection* patch : placements_on(project, index)) {
        std::string slot = strip_unicode(patch->target_slot);
        if (slot.empty() || slot.size() > 9 || !all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::int64_t number = std::stoll(slot);
        if (!taken.count(number) && slots.insert(number).second) ++placed;
    }
    return placed;
}

}  // namespace

Json SetState::on_plexa_my_set_lists(const Json&) {
    host_.sessions().require_session();
    const Project& project = state_.project();
    std::map<std::int64_t, Json> rows;
    const std::map<std::int64_t, MySetList> mine = my_set_lists(project);
    for (const auto& [index, list] : mine) {
        if (list.used.empty()) continue;
        const std::int64_t placed = placed_in_free_slots(project, index, list.used);
        Json row = list.to_dict();
        row["free"] = std::max<std::int64_t>(0, list.free() - placed);
        row["placed"] = placed;
        rows[index] = std::move(row);
    }
    // The lists the user made for the set in this project that hold sounds placed are lists of
    // the set as it is exported too: offered among the user's own, told as new.
    if (is_add_mode(project))
        for (const TargetSetList& list : project.target_set_lists) {
            // An empty list of the saved set at its number is the one it fills.
            if (list.added_to_own || rows.contains(list.index)) continue;
            const std::int64_t placed = placed_in_free_slots(project, list.index, {});
            if (placed == 0) continue;
            const MySetList made{list.index, strip_unicode(list.name), {}};
            Json row = made.to_dict();
            row["used"] = placed;
            row["free"] = std::max<std::int64_t>(0, made.free() - placed);
            row["full"] = false;
            row["placed"] = placed;
            row["new"] = true;
            rows[list.index] = std::move(row);
        }
    Json listed = Json::array();
    for (auto& [index, row] : rows) listed.push_back(std::move(row));
    std::optional<std::int64_t> into = into_set_list_index(project);
    return Json::object({{"setLists", std::move(listed)}, {"intoSetList", into ? zero_padded(*into) : std::string()}});
}

}  // namespace quorvex
