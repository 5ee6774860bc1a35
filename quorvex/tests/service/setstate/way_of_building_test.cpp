// The way of building the new set, kept by the project state across undo and redo, on a real host
// context: the keyboard (and the twin copies that follow it), the build mode, the chosen own Set
// List with the name it held and the set open in Edit my set.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/package/setlist_output.hpp"
#include "core/sets/own_set.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "service/project/target_keyboard.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::ServiceRig;
using testkit::working_file;

// A set folder with one .PCG of two Programs and `lists` Set Lists (list 7 named "  Ballads  "),
// recorded as a package.
std::string recorded_set_with_lists(ServiceRig& rig, const std::string& name, std::size_t lists = 0) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    if (lists) pcg.sbk1(lists).list_name(7, "  Ballads  ");
    pcg.write(rig.temp / "sets" / name / (name + ".PCG"));
    return rig.host().db().add_source_package({.name = name, .root_path = (rig.temp / "sets" / name).string()});
}

// The user's set MINE loaded, the new set built by adding into its Set List 7.
struct AddMode : ServiceRig {
    std::string mine = recorded_set_with_lists(*this, "MINE", 8);
    AddMode() {
        state().sets().get_donor(mine);
        ProjectOutput& output = project().output;
        output.build_mode = "add";
        output.add_to_package_id = mine;
        output.add_into_set_list = "7";
    }
};

TEST(WayOfBuilding, TheChosenOwnListNamesItsTargetListAndHoldsTheOldName) {
    AddMode rig;
    ProjectState& state = rig.state();
    Project& project = rig.project();
    project.project_name = "x";
    state.ensure_into_target_list();
    TargetSetList* seven = project.get_target_set_list(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->name, "Ballads");
    EXPECT_EQ(project.output.add_into_own_name, "Set List 007");

    seven->name = "Encores";
    project.output.add_into_own_name.clear();
    state.ensure_into_target_list();
    EXPECT_EQ(project.get_target_set_list(7)->name, "Ballads");
    EXPECT_EQ(project.output.add_into_own_name, "Encores");
    state.ensure_into_target_list();
    EXPECT_EQ(project.output.add_into_own_name, "Encores");

    state.give_back_own_list_name(7);
    EXPECT_EQ(project.get_target_set_list(7)->name, "Encores");
    EXPECT_EQ(project.output.add_into_own_name, "");
    state.give_back_own_list_name(7);
    EXPECT_EQ(project.get_target_set_list(7)->name, "Set List 007");
    project.output.add_into_own_name = "Held";
    state.give_back_own_list_name(99);
    EXPECT_EQ(project.output.add_into_own_name, "");

    project.output.add_into_set_list = "3";  // the user's set has no name for list 3
    state.ensure_into_target_list();
    EXPECT_EQ(project.get_target_set_list(3)->name, "Set List 003");

    project.output.build_mode = "new";
    std::string touched = project.updated_at = "2000-01-01T00:00:00+00:00";
    state.ensure_into_target_list();
    EXPECT_EQ(project.updated_at, touched);
}

// The new set's list 7 "Opening" is kept off the user's own list 7 while adding and never joins
// it; the sounds added into the user's list 7 stay there whatever is chosen next; back in a new
// set, "Opening" is at 7 again, and adding again puts the added sounds back into list 7.
TEST(WayOfBuilding, ListsKeptOffTheUsersOwnGoBackWhereTheyBelong) {
    AddMode rig;
    ProjectState& state = rig.state();
    Project& project = rig.project();
    ProjectOutput& output = project.output;
    auto place = [&](const std::string& id, const std::string& list) {
        PatchSelection patch;
        patch.id = id;
        patch.selected = true;
        patch.target_bank = "SETLIST";
        patch.target_set_list_index = list;
        patch.target_slot = "0";
        project.patches.push_back(patch);
    };
    auto at = [&](const std::string& id) {
        for (const PatchSelection& patch : project.patches)
            if (patch.id == id) return patch.target_set_list_index;
        return std::string("gone");
    };
    auto name_of = [&](std::int64_t index) {
        const TargetSetList* list = project.get_target_set_list(index);
        return list ? list->name : std::string("none");
    };
    auto switch_to = [&](const std::string& mode, const std::string& into) {
        if (auto before = into_set_list_index(project); before && into != output.add_into_set_list)
            state.give_back_own_list_name(*before);
        output.build_mode = mode;
        output.add_into_set_list = into;
        state.ensure_into_target_list();
        keep_targets_off_own_lists(project);
    };
    output.build_mode = "new";
    output.add_into_set_list.clear();
    project.ensure_target_set_lists();
    project.target_set_lists.push_back(TargetSetList{7, "Opening", std::nullopt});
    place("opening", "007");

    switch_to("add", "");
    EXPECT_EQ(at("opening"), "001");
    EXPECT_EQ(name_of(1), "Opening");
    switch_to("add", "7");
    EXPECT_EQ(at("opening"), "001") << "a list of the new set joined the user's own";
    EXPECT_EQ(name_of(7), "Ballads");
    place("added", "007");
    // The sounds added to the user's list 7 stay there whatever is chosen next.
    switch_to("add", "");
    EXPECT_EQ(at("added"), "007");
    EXPECT_EQ(name_of(7), "Ballads");
    switch_to("add", "7");
    EXPECT_EQ(at("added"), "007");
    EXPECT_EQ(name_of(7), "Ballads");
    EXPECT_EQ(at("opening"), "001");

    switch_to("new", "");
    EXPECT_EQ(at("opening"), "007");
    EXPECT_EQ(name_of(7), "Opening");
    EXPECT_EQ(at("added"), "002");
    EXPECT_EQ(project.target_set_lists.size(), 3u);

    // Adding again: the sounds added to list 7 go back into it, and "Opening" makes way.
    for (const char* into : {"", "7"}) {
        SCOPED_TRACE(into);
        switch_to("add", into);
        EXPECT_EQ(at("added"), "007");
        EXPECT_NE(at("opening"), "007");
        EXPECT_EQ(name_of(7), "Ballads");
        switch_to("new", "");
    }
}

// A list with no name and no sound on the user's list 7 is born, while adding, at the number it
// moves to: the user fills it there, and in a new set it keeps that number and its name.
TEST(WayOfBuilding, AListMadeWhileAddingKeepsItsNumberAndNameInANewSet) {
    AddMode rig;
    Project& project = rig.project();
    project.output.add_into_set_list.clear();
    project.target_set_lists = {TargetSetList{7, Project::default_target_set_list_name(7), std::nullopt}};
    ASSERT_TRUE(keep_targets_off_own_lists(project));
    ASSERT_EQ(project.target_set_lists.size(), 1u);
    const TargetSetList made = project.target_set_lists[0];
    ASSERT_NE(made.index, 7);
    EXPECT_EQ(made.name, Project::default_target_set_list_name(made.index));
    EXPECT_FALSE(made.home_index);
    PatchSelection patch;
    patch.id = "placed";
    patch.selected = true;
    patch.target_bank = "SETLIST";
    patch.target_set_list_index = zero_padded(made.index);
    patch.target_slot = "0";
    project.patches.push_back(patch);
    for (const char* mode : {"new", "add", "new"}) {
        SCOPED_TRACE(mode);
        project.output.build_mode = mode;
        keep_targets_off_own_lists(project);
        ASSERT_EQ(project.target_set_lists.size(), 1u);
        EXPECT_EQ(project.target_set_lists[0].index, made.index);
        EXPECT_EQ(project.target_set_lists[0].name, made.name);
        EXPECT_EQ(project.patches[0].target_set_list_index, zero_padded(made.index));
    }
}

// Adding into the user's list 7 of a set whose list 0 is in use: the new set's first list, empty
// and with only its number for a name, is not made elsewhere; a list with a name of its own, or
// with sounds, still moves off, and back in a new set there is a first list again.
TEST(WayOfBuilding, AnEmptyListNobodyAskedForIsNotMadeWhileAddingIntoTheUsersList) {
    ServiceRig rig;
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    pcg.sbk1(8).list_name(0, "Main").list_name(7, "Ballads");
    pcg.write(rig.temp / "sets" / "MINE" / "MINE.PCG");
    const std::string mine = rig.host().db().add_source_package({.name = "MINE", .root_path = (rig.temp / "sets" / "MINE").string()});
    rig.state().sets().get_donor(mine);
    Project& project = rig.project();
    ProjectOutput& output = project.output;
    const auto listed = [&] {
        std::vector<std::pair<std::int64_t, std::string>> lists;
        for (const TargetSetList& list : project.target_set_lists) lists.emplace_back(list.index, list.name);
        std::sort(lists.begin(), lists.end());
        return lists;
    };
    using Lists = std::vector<std::pair<std::int64_t, std::string>>;
    const auto add_into = [&](const std::string& into) {
        output.build_mode = "add";
        output.add_to_package_id = mine;
        output.add_into_set_list = into;
        rig.state().ensure_into_target_list();
        keep_targets_off_own_lists(project);
    };

    project.ensure_target_set_lists();
    add_into("7");
    EXPECT_EQ(listed(), (Lists{{7, "Ballads"}}));
    output.build_mode = "new";
    keep_targets_off_own_lists(project);
    project.ensure_target_set_lists();
    EXPECT_EQ(listed(), (Lists{{0, "Set List 000"}}));

    // Named by the user: it moves off the user's list 0 and keeps its name.
    project.target_set_lists = {TargetSetList{0, "Opening", std::nullopt}};
    add_into("7");
    EXPECT_EQ(listed(), (Lists{{1, "Opening"}, {7, "Ballads"}}));
}

TEST(WayOfBuilding, UndoAndRedoKeepTheKeyboardAndTheWayOfBuilding) {
    AddMode rig;
    ProjectState& state = rig.state();
    ProjectOutput& output = rig.project().output;
    output.target_device = "nautilus";
    output.target_chosen = false;
    output.build_mode = "new";
    output.add_into_set_list = "";
    state.commit_undo(state.snapshot(), "before the choices");
    // The user now switches to adding into own list 7 on a DUDERU.
    output.target_device = "duderu";
    output.target_chosen = true;
    output.build_mode = "add";
    output.add_into_set_list = "7";
    output.sample_mode = "carry";
    rig.project().edit_set = rig.mine;
    state.ensure_into_target_list();
    state.save();
    WayOfBuilding chosen = state.way_of_building();
    EXPECT_EQ(chosen.build_mode, "add");
    EXPECT_EQ(chosen.add_to_package_id, rig.mine);
    EXPECT_EQ(chosen.edit_set, rig.mine);
    EXPECT_EQ(chosen.target_device, "duderu");

    auto expect_the_choices = [&](const char* step) {
        SCOPED_TRACE(step);
        const ProjectOutput& kept = rig.project().output;
        EXPECT_EQ(kept.target_device, "duderu");
        EXPECT_TRUE(kept.target_chosen);
        EXPECT_EQ(kept.build_mode, "add");
        EXPECT_EQ(kept.add_into_set_list, "7");
        EXPECT_EQ(kept.sample_mode, "carry");
        EXPECT_EQ(kept.add_into_own_name, "Set List 007");
        EXPECT_EQ(rig.project().get_target_set_list(7)->name, "Ballads");
        EXPECT_EQ(rig.project().edit_set, rig.mine);
        EXPECT_EQ(working_file(rig.data()).output.build_mode, "add");
    };
    state.on_plexa_undo(Json::object());
    expect_the_choices("undo");
    state.on_plexa_redo(Json::object());
    expect_the_choices("redo");
}

TEST(WayOfBuilding, AnAddBaseNoLongerLoadedLeavesTheRestoredBuildValues) {
    AddMode rig;
    ProjectState& state = rig.state();
    ProjectOutput& output = rig.project().output;
    output.build_mode = "new";
    output.sample_mode = "link";
    state.commit_undo(state.snapshot(), "step");
    output.build_mode = "add";
    output.add_to_package_id = "pkg-not-loaded";
    output.sample_mode = "carry";
    rig.project().edit_set = "pkg-not-loaded";
    state.on_plexa_undo(Json::object());
    EXPECT_EQ(rig.project().output.build_mode, "new");
    EXPECT_EQ(rig.project().output.sample_mode, "link");
    EXPECT_EQ(rig.project().edit_set, "");
}

TEST(WayOfBuilding, AReimportOfTheEditedSetStandsInForIt) {
    ServiceRig rig;
    ProjectState& state = rig.state();
    std::string package = recorded_set_with_lists(rig, "LIVE");
    state.sets().get_donor(package);
    state.sets().link_reimport("pkg-old", "pkg-middle");
    state.sets().link_reimport("pkg-middle", package);
    state.commit_undo(state.snapshot(), "step");
    rig.project().edit_set = "pkg-old";
    state.on_plexa_undo(Json::object());
    EXPECT_EQ(rig.project().edit_set, package);
}

TEST(WayOfBuilding, TheKeyboardChoiceFollowsTwinCopies) {
    ServiceRig rig;
    PcgFixture duderu(PcgModel::Duderu);
    duderu.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    duderu.write(rig.temp / "sets" / "TWIN" / "TWIN.PCG");
    PcgFixture nautilus(PcgModel::Nautilus);
    nautilus.program_bank(PcgIdentity::user(0)).count(3).names({"Pad", "Keys"});
    nautilus.write(rig.temp / "sets" / "TWIN" / "TWIN_NAUTILUS.PCG");
    std::string package =
        rig.host().db().add_source_package({.name = "TWIN", .root_path = (rig.temp / "sets" / "TWIN").string()});
    DonorRecord& twin = rig.state().sets().get_donor(package);
    twin.set_layout["primary_pcg"] = (rig.temp / "sets" / "TWIN" / "TWIN.PCG").string();
    PatchSelection placed;
    placed.id = "p1";
    placed.type = "Program";
    placed.donor_record_id = twin.id;
    placed.name = "Keys";
    placed.source_pcg_path = (rig.temp / "sets" / "TWIN" / "TWIN.PCG").string();
    placed.target_slot = "1";
    rig.project().patches.push_back(placed);

    Project& project = rig.project();
    EXPECT_EQ(follow_twin_copies(project, "nautilus"), 1);
    EXPECT_EQ(twin.set_layout["primary_pcg"], (rig.temp / "sets" / "TWIN" / "TWIN_NAUTILUS.PCG").string());
    EXPECT_EQ(project.patches[0].slot, "001");
    EXPECT_EQ(project.patches[0].pcg_file, "TWIN_NAUTILUS.PCG");
    EXPECT_EQ(follow_twin_copies(project, "nautilus"), 0);
    EXPECT_EQ(follow_twin_copies(project, "duderu3"), 1);
    EXPECT_EQ(project.patches[0].slot, "000");

    // Keeping the keyboard across a step follows the twin copies too, and saves.
    rig.state().keep_keyboard("nautilus", true);
    EXPECT_EQ(project.patches[0].pcg_file, "TWIN_NAUTILUS.PCG");
    EXPECT_EQ(working_file(rig.data()).output.target_device, "nautilus");
    EXPECT_TRUE(working_file(rig.data()).output.target_chosen);
}

}  // namespace
}  // namespace quorvex
