// way_of_building: the choices of how the new set is built, kept across undo and redo
// (ProjectState members).
//
// Undo and redo replace the whole project with a snapshot; the target keyboard, the build mode,
// the set to add to, the sample mode, the chosen own Set List (with the name it held) and the set
// open in Edit my set are not steps of the history, so they are captured before a restore and put
// back after it through the same operations the build mode request uses. Each step saves only
// when it changed something.
#include "core/package/setlist_output.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/chunk_reader.hpp"
#include "service/project/project_state.hpp"
#include "service/project/target_keyboard.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {


bool same_build_values(const ProjectOutput& output, const WayOfBuilding& kept) {
    return output.build_mode == kept.build_mode && output.add_to_package_id == kept.add_to_package_id &&
           output.sample_mode == kept.sample_mode && output.add_into_set_list == kept.add_into_set_list &&
           output.add_into_own_name == kept.add_into_own_name;
}

}  // namespace

WayOfBuilding ProjectState::way_of_building() const {
    const ProjectOutput& output = project_.output;
    return WayOfBuilding{output.build_mode,        output.add_to_package_id, output.sample_mode,
                         output.add_into_set_list, output.add_into_own_name, project_.edit_set,
                         output.target_device,     output.target_chosen};
}

void ProjectState::keep_keyboard(const std::string& device, bool chosen) {
    if (project_.output.target_device == device && project_.output.target_chosen == chosen) return;
    project_.output.target_device = device;
    project_.output.target_chosen = chosen;
    follow_twin_copies(project_, device);
    save();
}

void ProjectState::keep_way_of_building(const WayOfBuilding& kept) {
    keep_keyboard(kept.target_device, kept.target_chosen);
    std::string edit_set = sets_.loaded_same_set(kept.edit_set);
    if (project_.edit_set != edit_set) {
        project_.edit_set = edit_set;
        save();
    }
    if (kept.build_mode == "add" && !sets_.loaded_donor(kept.add_to_package_id)) return;
    if (same_build_values(project_.output, kept)) return;
    ProjectOutput& output = project_.output;
    output.build_mode = kept.build_mode;
    output.add_to_package_id = kept.add_to_package_id;
    output.sample_mode = kept.sample_mode;
    output.add_into_set_list = kept.add_into_set_list;
    output.add_into_own_name = kept.add_into_own_name;
    ensure_into_target_list();
    keep_targets_off_own_lists(project_);
    save();
}

void ProjectState::ensure_into_target_list() {
    std::optional<std::int64_t> index = into_set_list_index(project_);
    if (!index) return;
    // The sounds placed into that list before it was moved off go back in with it.
    keep_targets_off_own_lists(project_);
    std::optional<MySetList> own = into_set_list(project_);
    std::string default_name = Project::default_target_set_list_name(*index);
    std::string new_name;
    if (own) new_name = std::string(utf8_prefix(strip_unicode(korg_ascii(own->name)), SBK1_SET_LIST_NAME_SIZE));
    if (new_name.empty()) new_name = default_name;

    project_.ensure_target_set_lists();
    std::string old_name = default_name;
    // The list receiving the sounds for the user's own list: what it holds stays there.
    if (TargetSetList* target = project_.get_target_set_list(*index)) {
        old_name = target->name;
        target->name = new_name;
        target->added_to_own = true;
    } else {
        TargetSetList added;
        added.index = *index;
        added.name = new_name;
        added.added_to_own = true;
        project_.target_set_lists.push_back(std::move(added));
    }
    if (project_.output.add_into_own_name.empty())
        project_.output.add_into_own_name = old_name.empty() ? default_name : old_name;
    project_.touch();
}

void ProjectState::give_back_own_list_name(std::int64_t index) {
    if (TargetSetList* target = project_.get_target_set_list(index)) {
        // Sounds placed there stay in the user's list, which keeps its name; an empty one takes back
        // the name it had before.
        const std::string& held = project_.output.add_into_own_name;
        if (placements_on(project_, index).empty())
            target->name = held.empty() ? Project::default_target_set_list_name(index) : held;
        // What it holds was added into the user's list: it goes back there, not into a new set's.
        target->added_to_own = true;
    }
    project_.output.add_into_own_name.clear();
    project_.touch();
}

}  // namespace quorvex
