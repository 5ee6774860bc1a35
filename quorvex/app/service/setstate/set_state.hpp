// set_state: the new set as a whole, and the editing of its target Set Lists.
//
// plexa.state is the report most requests answer with: a target Set List's placed sounds (each
// with how its samples travel and what they weigh), the sounds placed only into banks, the
// locked slots of the user's own Set List, the target keyboard and the sample-memory budget.
// Before it reports, the placed sounds' required files are brought up to date through the
// project-wide resolution with the settled answers kept here between requests.
//
// The other requests choose the keyboard and the way of building, answer the pre-export checks,
// list and preview Set Lists, and edit the target Set Lists and their slots. Every edit is one
// audited change: a snapshot, the change with the save inside an audited operation (a failure
// puts the project and its history back as they were), then one undo step.
//
// Handlers are split by subject: set_state.cpp (the report), set_state_keyboard.cpp (keyboard,
// build mode, pre-export checks), set_state_lists.cpp (Set List and slot edits and the
// transposed-slot fixes), set_state_structure.cpp (listing, copying, sorting and deleting Set
// Lists, keyboard previews).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/samples/sample_transfer.hpp"
#include "service/context/dispatcher.hpp"
#include "service/project/step_label.hpp"

namespace quorvex {

class BaseOfMoment;

class HostContext;
class PlacedSounds;
class ProjectState;
struct PatchSelection;
enum class ProjectReplaced;

// The Set List a request names (set_list_param), zero-padded to three characters.
std::string set_list_number(const Json& params, std::string_view key = "targetSetList");

class SetState {
public:
    SetState(HostContext& host, ProjectState& state, PlacedSounds& sounds)
        : host_(host), state_(state), sounds_(sounds) {}

    void bind_handlers(Dispatcher& table);

    // ---- The report (set_state.cpp) ----------------------------------------------------------
    // The state report for params {"targetSetList"} (default "000").
    Json on_plexa_state(const Json& params);

    // ---- Keyboard, build mode, pre-export checks (set_state_keyboard.cpp) ----------------------
    Json on_plexa_set_device(const Json& params);
    Json on_plexa_nautilus_for_duderu(const Json& params);
    Json on_plexa_usersample_survey_for_nautilus(const Json& params);
    Json on_plexa_known_limitations(const Json& params);
    Json on_plexa_set_build_mode(const Json& params);
    Json on_plexa_build_mode(const Json& params);
    Json on_plexa_my_set_lists(const Json& params);

    // ---- Whole Set Lists and previews (set_state_structure.cpp) -------------------------------
    Json on_plexa_setlists(const Json& params);
    Json on_plexa_duplicate_setlist(const Json& params);
    Json on_plexa_sort_slots(const Json& params);
    Json on_plexa_delete_setlist(const Json& params);
    Json on_plexa_keyboard_preview(const Json& params);
    Json on_donor_keyboard_preview(const Json& params);

    // ---- Set List and slot edits (set_state_lists.cpp) ---------------------------------------
    Json on_plexa_rename(const Json& params);
    Json on_plexa_rename_slot(const Json& params);
    Json on_plexa_add_setlist(const Json& params);
    Json on_plexa_set_comment(const Json& params);
    Json on_plexa_set_slot_settings(const Json& params);
    Json on_plexa_set_color(const Json& params);
    Json on_plexa_set_list_settings(const Json& params);
    Json on_plexa_transpose_hazards(const Json& params);
    Json on_plexa_fix_transpose_hazard(const Json& params);

    // A new or opened project: the settled answers belong to the old one.
    void project_replaced(ProjectReplaced why);

    // The resolved file key -> recorded size of every imported file. Rebuilt whenever the file
    // table was written since the last build; the returned map must not be changed.
    const SizeMap& path_size_map();

    // The first selected placement in Set List `list`, slot `slot` (both as stored texts).
    PatchSelection* set_list_patch(const std::string& list, const std::string& slot);

private:
    // The build mode's answer, its Set List room asked of `base` (the base judged at that moment).
    Json build_mode_answer(const BaseOfMoment& base);
    // Refuses a change of the target Set List that stands for the user's own Set List.
    void refuse_own_list_change(const std::string& index, std::string_view what);
    // The preview of one of the user's own lists receiving sounds shows the list as saved around them.
    void own_list_preview(const Project& project, Json& preview);
    // The change inside the audited operation `action`, all or nothing (ProjectState::audited_change),
    // then the undo step `undo_label` unless it is none.
    void audited_change(std::string_view action, const std::string& summary, std::optional<std::string> target_ref,
                        std::optional<std::string> source_ref, const std::function<bool()>& change,
                        const std::function<std::optional<StepLabel>()>& undo_label);

    HostContext& host_;
    ProjectState& state_;
    PlacedSounds& sounds_;
    Json settled_resolutions_ = Json::object();  // the resolution's settled answers
    // (row count, largest row id, writes on the connection) of the file table when built.
    std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> size_map_stamp_;
    SizeMap size_map_;
};

}  // namespace quorvex
