// The way of building the new set, kept by the project state across undo and redo, on a real host
// context: the keyboard (and the twin copies that follow it), the build mode, the chosen own Set
// List with the name it held and the set open in Edit my set; and through the real engine, the
// lists that adding into the user's own list makes and the export writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/package/setlist_output.hpp"
#include "core/sets/own_set.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "service/project/target_keyboard.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/fixture_files.hpp"
#include "utils/json_text.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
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
// set, "Opening" is at 7 again, the added sounds at the number it left, and adding again puts the added sounds back into list 7.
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
    // The sounds added to the user's list make way at the number "Opening" left: no list 001 stays empty.
    EXPECT_EQ(at("added"), "001");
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
    EXPECT_EQ(made.index, 0);
    EXPECT_EQ(made.name, "Set List 000");
    EXPECT_FALSE(made.home_index);
    PatchSelection patch;
    patch.id = "placed";
    patch.selected = true;
    patch.target_bank = "SETLIST";
    patch.target_set_list_index = "000";
    patch.target_slot = "0";
    project.patches.push_back(patch);
    for (const char* mode : {"new", "add", "new"}) {
        SCOPED_TRACE(mode);
        project.output.build_mode = mode;
        keep_targets_off_own_lists(project);
        ASSERT_EQ(project.target_set_lists.size(), 1u);
        EXPECT_EQ(project.target_set_lists[0].index, made.index);
        EXPECT_EQ(project.target_set_lists[0].name, made.name);
        EXPECT_EQ(project.patches[0].target_set_list_index, "000");
    }
}

// The Set Lists of an exported .PCG as the keyboard plays them (SBK1): each list's number, its
// name and the names of its slots that hold a sound, read from the bytes: count, list size, four
// bytes, then each list's 24-byte name and 128 slot records, each starting with a 24-byte name.
struct WrittenList {
    std::string name;
    std::map<std::size_t, std::string> slots;
    bool operator==(const WrittenList&) const = default;
    friend void PrintTo(const WrittenList& list, std::ostream* out) {
        *out << '"' << list.name << "\" {";
        for (const auto& [slot, name] : list.slots) *out << slot << ": " << name << "; ";
        *out << '}';
    }
};
std::string written_name(const Bytes& bytes, std::size_t at) {
    std::string name(reinterpret_cast<const char*>(bytes.data() + at), 24);
    return name.substr(0, name.find('\0'));
}
std::map<std::size_t, WrittenList> written_lists(const fs::path& pcg) {
    const Bytes bytes = read_file_bytes(pcg);
    const testkit::PcgCheck check = testkit::check_pcg(bytes);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    const std::size_t payload = check.find("SBK1").offset + 12;
    const auto word = [&](std::size_t at) {
        return std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 | std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    const std::size_t count = word(payload);
    const std::size_t size = word(payload + 4);
    const std::size_t record = (size - 24 - 16) / 128;
    std::map<std::size_t, WrittenList> lists;
    for (std::size_t list = 0; list < count; ++list) {
        const std::size_t at = payload + 12 + list * size;
        WrittenList& written = lists[list];
        written.name = written_name(bytes, at);
        for (std::size_t slot = 0; slot < 128; ++slot)
            if (std::string name = written_name(bytes, at + 24 + slot * record); !name.empty()) written.slots[slot] = name;
    }
    return lists;
}

// The user's set MINE, eight Set Lists of which 0 ("Main") and 7 ("Ballads") hold a sound each.
testkit::SetFolder main_and_ballads(const fs::path& sets) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::user(0)).count(2).names({"Keys", "Pad"});
    const int bank = testkit::first_program_bank(pcg.bytes());
    const auto b = static_cast<std::uint8_t>(bank);
    pcg.sbk1(8)
        .list_name(0, "Main")
        .slot(0, 0, {.name = "Pad", .bank = bank, .patch = 1})
        .list_name(7, "Ballads")
        .slot(7, 0, {.name = "Keys", .bank = bank, .patch = 0});
    pcg.sdb1(8)
        .list_name(0, "Main")
        .slot(0, 0, testkit::Sdb1Slot{"Pad", {1, b, 1, 6}})
        .list_name(7, "Ballads")
        .slot(7, 0, testkit::Sdb1Slot{"Keys", {1, b, 0, 6}});
    testkit::SetFolderFixture own;
    own.name = "MINE";
    own.pcg_bytes = pcg.build().as_string();
    return testkit::build_set_folder(sets, own);
}

// Adding into the user's list 7 of a set whose list 0 is in use, through the requests: the new
// set's first list, empty and with only its number for a name, is not made elsewhere, so the
// export writes no list the user did not ask for; back in a new set there is a first list again;
// a list with a name of its own still moves off the user's list 0 and is written under its name,
// where its sounds go.
TEST(WayOfBuilding, AnEmptyListNobodyAskedForIsNotMadeWhileAddingIntoTheUsersList) {
    testkit::TempDir temp;
    const fs::path base = fs::canonical(temp.path());
    const testkit::SetFolder mine = main_and_ballads(base / "sets");
    const testkit::SetFolder gm = testkit::piano_set_folder(base / "sets", "GM", testkit::gm_setlist_pcg());
    fs::create_directories(base / "out");
    testkit::OwnerEngine engine(base);
    engine.launch();
    engine.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string mine_id = engine.import(mine.root);
    const std::string gm_id = engine.import(gm.root);
    using Lists = std::vector<std::pair<std::int64_t, std::string>>;
    const auto listed = [&] {
        Lists lists;
        const Json reply = engine.result("plexa.setlists");
        for (const Json& row : reply["setLists"])
            lists.emplace_back(row["index"].get<std::int64_t>(), row["name"].get<std::string>());
        return lists;
    };
    const auto build = [&](const std::string& mode) {
        Json params = Json::object({{"mode", mode}, {"samples", "link"}});
        if (mode == "add") params.update(Json::object({{"packageId", mine_id}, {"intoSetList", "007"}}));
        engine.result("plexa.set_build_mode", params);
    };
    Json written;  // the lists the package says it wrote
    const auto exported = [&](const std::string& name) {
        const Json reply = engine.call("plexa.export", Json::object({{"outputRoot", (base / "out").string()}, {"packageName", name}}));
        EXPECT_EQ(reply["ok"], true) << dump_json(reply);
        written = parse_json(testkit::read_file(base / "out" / name / "manifest.json"))["setListsWritten"];
        return written_lists(base / "out" / name / (name + ".PCG"));
    };
    // The user's set as the keyboard holds it, list by list, with `changes` over it.
    const auto users_lists = [](std::map<std::size_t, WrittenList> changes) {
        std::map<std::size_t, WrittenList> lists;
        for (std::size_t list = 0; list < 8; ++list) lists[list] = {};
        lists[0] = {"Main", {{0, "Pad"}}};
        lists[7] = {"Ballads", {{0, "Keys"}}};
        for (auto& [index, list] : changes) lists[index] = std::move(list);
        return lists;
    };

    EXPECT_EQ(listed(), (Lists{{0, "Set List 000"}}));
    build("add");
    EXPECT_EQ(listed(), (Lists{{7, "Ballads"}}));
    // Back in a new set with nothing placed, there is a first list again.
    build("new");
    EXPECT_EQ(listed(), (Lists{{0, "Set List 000"}}));
    build("add");
    EXPECT_EQ(listed(), (Lists{{7, "Ballads"}}));
    const Json placed = engine.call("plexa.place", Json::object({{"packageId", gm_id}, {"setListIndex", 0}, {"slotIndex", 0},
                                                                {"targetSetList", "007"}, {"targetSlot", 2}}));
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    EXPECT_EQ(exported("Added"), users_lists({{7, {"Ballads", {{0, "Keys"}, {2, "GM Piano"}}}}}));
    EXPECT_EQ(written, Json::array({7}));
    // In a new set the list with the sound stays; no empty list comes back beside it.
    build("new");
    EXPECT_EQ(listed(), (Lists{{7, "Ballads"}}));

    // Named by the user: it moves off the user's list 0, keeps its name and is written under it.
    EXPECT_EQ(engine.result("plexa.add_setlist", Json::object({{"name", "Opening"}})),
              Json::object({{"index", 0}, {"name", "Opening"}}));
    build("add");
    EXPECT_EQ(listed(), (Lists{{1, "Opening"}, {7, "Ballads"}}));
    const Json strings = engine.call("plexa.place", Json::object({{"packageId", gm_id}, {"setListIndex", 0}, {"slotIndex", 1},
                                                                 {"targetSetList", "001"}, {"targetSlot", 0}}));
    ASSERT_EQ(strings["ok"], true) << dump_json(strings);
    EXPECT_EQ(exported("Again"),
              users_lists({{1, {"Opening", {{0, "GM Strings"}}}}, {7, {"Ballads", {{0, "Keys"}, {2, "GM Piano"}}}}}));
    EXPECT_EQ(written, Json::array({1, 7}));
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

namespace quorvex {
namespace {

// Adding to the user's set through the requests, in the orders a user picks "A new empty Set List"
// (no own list) and one of their own lists (7): the new list "A new empty Set List" made, still
// under its default name with no sound, is not kept once an own list is picked, so the next new
// list takes its number; with a sound placed in it, it stays.
TEST(WayOfBuilding, TheNewEmptyListIsDroppedWhenTheUserPicksOneOfTheirOwn) {
    using Lists = std::vector<std::pair<std::int64_t, std::string>>;
    struct Case {
        const char* name;
        std::vector<const char*> picks;  // "" for a new empty Set List, else the own list
        bool place_in_new;               // a sound placed into the new list after the first pick
        Lists lists;                     // the new set's lists after the picks
        Json next;                       // the list made next
    };
    const std::vector<Case> cases = {
        {"new list then own", {"", "007"}, false, {{7, "Ballads"}},
         Json::object({{"index", 1}, {"name", "Set List 001"}})},
        {"own then new list", {"007", ""}, false, {{1, "Set List 001"}},
         Json::object({{"index", 2}, {"name", "Set List 002"}})},
        {"new list with a sound then own", {"", "007"}, true, {{1, "Set List 001"}, {7, "Ballads"}},
         Json::object({{"index", 2}, {"name", "Set List 002"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        const testkit::SetFolder mine = main_and_ballads(base / "sets");
        const testkit::SetFolder gm = testkit::piano_set_folder(base / "sets", "GM", testkit::gm_setlist_pcg());
        testkit::OwnerEngine engine(base);
        engine.launch();
        engine.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        const std::string mine_id = engine.import(mine.root);
        const std::string gm_id = engine.import(gm.root);
        for (std::size_t i = 0; i < c.picks.size(); ++i) {
            Json params = Json::object({{"mode", "add"}, {"samples", "link"}, {"packageId", mine_id}});
            params["intoSetList"] = c.picks[i];
            engine.result("plexa.set_build_mode", params);
            if (i == 0 && c.place_in_new) {
                const Json placed = engine.call("plexa.place", Json::object({{"packageId", gm_id}, {"setListIndex", 0}, {"slotIndex", 0},
                                                                            {"targetSetList", "001"}, {"targetSlot", 0}}));
                ASSERT_EQ(placed["ok"], true) << dump_json(placed);
            }
        }
        Lists lists;
        const Json listed = engine.result("plexa.setlists");
        for (const Json& row : listed["setLists"])
            lists.emplace_back(row["index"].get<std::int64_t>(), row["name"].get<std::string>());
        EXPECT_EQ(lists, c.lists);
        EXPECT_EQ(engine.result("plexa.add_setlist", Json::object()), c.next);
    }
}

}  // namespace
}  // namespace quorvex
