// The state report of the new set seen from one target Set List (plexa.state), over the project
// state of a real host context.
#include "service/setstate/set_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/planning/merge_planning.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/project/target_keyboard.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::ServiceRig;

// Members are built in the order they are declared, after the ServiceRig base: host() and state()
// are there for both initializers, and sounds exists before set_state is handed a reference to it.
// Swapping the two members would pass a reference to an object not yet built.
struct StateRig : ServiceRig {
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    explicit StateRig(bool signed_in = true) : ServiceRig(signed_in) {}
    // Calls the request handler directly, so a refusal reaches the test as a C++ exception and not
    // as an error reply.
    Json report(const Json& params) { return set_state.on_plexa_state(params); }
};

// Installs a bank describer for the life of the value; the engine's own comes back after.
struct StateDescriber {
    // The member initializer runs before the body, so the current describer is kept before the new
    // one takes its place.
    explicit StateDescriber(TargetBankDescriber describer) : saved(target_bank_describer()) {
        target_bank_describer() = std::move(describer);
    }
    // Runs on an exception too, so a test that fails halfway does not leave its describer to later
    // tests in the same process.
    ~StateDescriber() { target_bank_describer() = std::move(saved); }
    // A copy would put the describer back a second time when it died, possibly while the first
    // value still needs its own in place.
    StateDescriber(const StateDescriber&) = delete;
    StateDescriber& operator=(const StateDescriber&) = delete;
    TargetBankDescriber saved;  // the engine's own describer, put back afterwards
};

// A Program patch whose name is its id plus " source", so a report shows which field a text came
// from. The list and slot are stored as given, spaces and missing zeros included. It leaves
// selected and target_bank at their defaults, and the tests rely on such a patch counting as
// placed.
PatchSelection placed(std::string id, std::string list, std::string slot) {
    PatchSelection patch;
    patch.id = id;
    patch.type = "Program";
    patch.donor_record_id = "d";
    patch.name = id + " source";
    patch.target_set_list_index = std::move(list);
    patch.target_slot = std::move(slot);
    return patch;
}

TEST(SetState, AnEmptyProjectReportsItsFirstListAndTheKeyboard) {
    StateRig rig;
    Json state = rig.report(Json::object());
    // Comparing the whole object makes a key added or dropped fail as well as a wrong value. The
    // device part is expected to equal what device_payload gives for the same project, so its
    // contents need the separate checks below.
    EXPECT_EQ(state, Json::object({{"targetSetList", "000"},
                                   {"targetName", "Set List 000"},
                                   {"exportName", "My_Plexa"},
                                   {"placements", Json::array()},
                                   {"lockedSlots", Json::array()},
                                   {"intoMySetList", false},
                                   {"bankPlacements", Json::array()},
                                   {"device", device_payload(rig.project())},
                                   {"budget", Json::parse(R"({"sampleBytes": 0, "sampleSize": "0 B",
                                       "limitBytes": 1700000000, "limitLabel": "1.7 GB", "percent": 0.0,
                                       "overLimit": false, "sharedSavedBytes": 0, "sharedSavedSize": "0 B"})")}}));
    EXPECT_EQ(state["device"]["chosen"], false);
    EXPECT_FALSE(state["device"]["catalog"].empty());

    // A list asked by number is padded; a list the project lacks is named after the app.
    Json asked = rig.report(Json::object({{"targetSetList", 5}}));
    EXPECT_EQ(asked["targetSetList"], "005");
    EXPECT_EQ(asked["targetName"], "Plexa");
    EXPECT_EQ(asked["exportName"], "My_Plexa");
    // A text is padded like a number, so 7 sent as "7" names the same list as "007".
    EXPECT_EQ(rig.report(Json::object({{"targetSetList", "7"}}))["targetSetList"], "007");

    // Anything but a text or a whole number is refused, not turned into text.
    for (const Json& wrong : {Json(true), Json::array({1}), Json::object({{"a", 1}}), Json(1.5)}) {
        SCOPED_TRACE(wrong.dump());
        try {
            rig.report(Json::object({{"targetSetList", wrong}}));
            // Reached when report returns without throwing. The failure is not fatal, so the
            // remaining values are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& fault) {
            EXPECT_STREQ(fault.what(), "params.targetSetList: expected a text");
        }
    }
}

// The export proposes this project's name, as its file names it once saved; never a list's name.
TEST(SetState, TheExportNameProposedIsTheProjectsName) {
    struct Case {
        const char* project_name;
        std::optional<std::filesystem::path> file;
        const char* proposed;
    };
    // Without a file the project's own name is used, its space turned into an underscore. With a
    // file the stem wins: the project is still called "My Plexa" in the last two rows, yet "Gig"
    // and "Choir_Night" are proposed.
    const Case cases[] = {
        {"My Plexa", std::nullopt, "My_Plexa"},
        {"Choir Night", std::nullopt, "Choir_Night"},
        {"My Plexa", std::filesystem::path("/home/ann/Gig.psproj"), "Gig"},
        {"My Plexa", std::filesystem::path("/home/ann/Choir Night.psproj"), "Choir_Night"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        // A fresh rig for each row keeps the file set by one row out of the next.
        StateRig rig;
        rig.project().project_name = c.project_name;
        rig.state().set_project_file(c.file);
        EXPECT_EQ(rig.report(Json::object())["exportName"], c.proposed);
    }
}

TEST(SetState, PlacedSoundsOfTheAskedListAndThoseOnlyInBanks) {
    StateRig rig;
    Project& project = rig.project();
    project.output.build_mode = "add";
    // Written without padding on purpose: "2" must match the list asked for below as "002" for
    // intoMySetList to be true.
    project.output.add_into_set_list = "2";
    project.output.target_device = "duderu";
    project.output.target_chosen = true;

    // List "2" and slot " 012 " are read as numbers: the patch is reported under list 002 with
    // targetSlot 12.
    PatchSelection lead = placed("lead", "2", " 012 ");
    lead.custom_name = "Lead";
    lead.source_donor_name = "LIVE";
    lead.slot = "U-A 003";
    lead.slot_comment = "warm";
    lead.slot_color = 4;
    lead.required_file_paths = {"a.wav", "b.wav"};
    project.patches.push_back(lead);
    // The slot "x" is no number, so the sound is still listed, with targetSlot -1. With no custom
    // name, the display text becomes its name and customName is null; the colour -1 is reported as
    // 0.
    PatchSelection shown = placed("shown", "002", "x");
    shown.slot_display_text = "Shown";
    shown.target_bank = "SETLIST";
    shown.slot_color = -1;
    project.patches.push_back(shown);
    project.patches.push_back(placed("other list", "000", "1"));
    PatchSelection unselected = placed("unselected", "002", "2");
    unselected.selected = false;
    project.patches.push_back(unselected);
    // An empty slot leaves the patch out altogether, unlike the unreadable "x" above.
    project.patches.push_back(placed("not placed", "002", ""));
    // The target bank "BANK" sends this patch to bankPlacements. Its empty list is reported as
    // "000", and the pin gives bank "A" and slot "9" beside the targetSlot 3.
    PatchSelection pinned = placed("pinned", "", "3");
    pinned.target_bank = "BANK";
    pinned.pin_target_bank = "A";
    pinned.pin_target_slot = "9";
    pinned.type = "Combination";
    project.patches.push_back(pinned);

    Json state;
    {
        // The label "A" matches the pinned bank, which is how the report gets "USER-AA". The block
        // ends before the second report, so that one falls back to the bare "A".
        StateDescriber describer([](const Project&, std::string_view) {
            return Json::parse(R"({"banks": [{"label": "A", "bankName": "USER-AA"}]})");
        });
        state = rig.report(Json::object({{"targetSetList", "002"}}));
    }

    EXPECT_EQ(state["targetSetList"], "002");
    EXPECT_EQ(state["targetName"], "Plexa");
    EXPECT_EQ(state["intoMySetList"], true);
    // The order counts in this comparison: Lead at 12 comes before Shown at -1, as in
    // project.patches, not by rising slot.
    EXPECT_EQ(state["placements"], Json::parse(R"([
        {"targetSlot": 12, "name": "Lead", "customName": "Lead", "sourceName": "lead source", "type": "Program",
         "donorName": "LIVE", "sourceBank": "", "sourceSlot": "U-A 003", "sourceSetListIndex": "",
         "sourceSetListSlot": "", "refType": "", "refBank": "", "refBankName": "", "ownBankName": "", "refPatch": "", "refName": "",
         "comment": "warm", "color": 4, "sampleTransfer": "rom", "sampleBytes": 0, "sampleSize": "0 B",
         "fileCount": 2},
        {"targetSlot": -1, "name": "Shown", "customName": null, "sourceName": "shown source", "type": "Program",
         "donorName": "", "sourceBank": "", "sourceSlot": "", "sourceSetListIndex": "", "sourceSetListSlot": "",
         "refType": "", "refBank": "", "refBankName": "", "ownBankName": "", "refPatch": "", "refName": "", "comment": "",
         "color": 0, "sampleTransfer": "rom", "sampleBytes": 0, "sampleSize": "0 B", "fileCount": 0}])"));
    EXPECT_EQ(state["bankPlacements"], Json::parse(R"([
        {"bankName": "USER-AA", "name": "pinned source", "sourceName": "pinned source", "type": "Combination",
         "bank": "A", "slot": "9", "targetSlot": 3, "targetSetList": "000", "sourceBank": "", "sourceSlot": "",
         "donorName": "", "sampleBytes": 0, "sampleSize": "0 B"}])"));
    EXPECT_EQ(state["device"]["selected"], "duderu");
    EXPECT_EQ(state["device"]["chosen"], true);

    Json first = rig.report(Json::object());
    EXPECT_EQ(first["intoMySetList"], false);
    // Fatal on purpose, since the next line reads element 0.
    ASSERT_EQ(first["placements"].size(), 1u);
    EXPECT_EQ(first["placements"][0]["name"], "other list source");
    EXPECT_EQ(first["bankPlacements"].size(), 1u);  // bank-only sounds show from every list
    EXPECT_EQ(first["bankPlacements"][0]["bankName"], "A");  // no bank names known
}

TEST(SetState, ARequestWithoutASessionIsRefused) {
    StateRig rig(false);
    try {
        rig.report(Json::object());
        ADD_FAILURE() << "no refusal";
    } catch (const AuthError& fault) {
        EXPECT_EQ(std::string(fault.what()), "Not signed in.");
    }
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

namespace fs = std::filesystem;

TEST(SetState, AnEditWhoseSaveFailsLeavesProjectAndHistoryAsTheyWere) {
    testkit::ServiceRig rig;
    PlacedSounds sounds(rig.state(), rig.host().log());
    SetState set_state(rig.host(), rig.state(), sounds);
    rig.project().ensure_target_set_lists();
    // Saved while the folder can still be written, so the working file holds the old name to
    // compare with after the failed edit.
    rig.state().save();
    const std::size_t steps = rig.state().undo_steps();

    std::string refused;
    // Without write permission on the folder no file can be created or replaced in it, while
    // reading and entering it still work.
    fs::permissions(rig.data(), fs::perms::owner_read | fs::perms::owner_exec);
    try {
        testkit::PermissionsEnforced enforced;
        set_state.on_plexa_rename(Json::object({{"name", "Encores"}}));
    } catch (const std::exception& fault) {
        refused = fault.what();
    }
    // Put back before the checks, outside the try block, so it happens whether or not the rename
    // threw. The second rename needs it.
    fs::permissions(rig.data(), fs::perms::owner_all);
    EXPECT_FALSE(refused.empty());
    // The old name must survive in three places: the project in memory, the undo history and the
    // file on disk.
    EXPECT_EQ(rig.project().get_target_set_list(0)->name, "Set List 000");
    EXPECT_EQ(rig.state().undo_steps(), steps);
    EXPECT_EQ(testkit::working_file(rig.data()).target_set_lists[0].name, "Set List 000");

    // The same edit succeeds once the folder can be written, with one undo step.
    Json state = set_state.on_plexa_rename(Json::object({{"name", "Encores"}}));
    EXPECT_EQ(state["targetName"], "Encores");
    EXPECT_EQ(rig.state().undo_steps(), steps + 1);
}

TEST(SetState, TheSizeMapFollowsEveryWriteOfTheFileTable) {
    testkit::ServiceRig rig;
    PlacedSounds sounds(rig.state(), rig.host().log());
    SetState set_state(rig.host(), rig.state(), sounds);
    OriginStore& db = rig.host().db();
    const std::string package = db.add_source_package({.name = "SET", .root_path = "/sets/SET"});
    db.add_source_file({.package_id = package, .filename = "A.KSF", .full_path = "/sets/SET/A.KSF", .size_bytes = 10});
    // Keeps the address, so the next calls can tell a reused map from a rebuilt one. It is not
    // read again after the table changes; the later checks ask for the map anew.
    const SizeMap* first = &set_state.path_size_map();
    // The file was recorded as A.KSF and is found as a.ksf, so the keys ignore case.
    EXPECT_EQ(first->at(resolved_key("/sets/SET/a.ksf")), 10);
    EXPECT_EQ(&set_state.path_size_map(), first);  // unchanged table: the same map
    EXPECT_EQ(set_state.path_size_map().size(), 1u);

    // A size rewritten in place, as the sample intake records it, is seen at once.
    Statement(db.conn(), "UPDATE source_file SET size_bytes = 25").run();
    // The update goes straight through the connection, not through a method of OriginStore, so the
    // map has to notice writes that the store's own methods did not make.
    EXPECT_EQ(set_state.path_size_map().at(resolved_key("/sets/SET/A.KSF")), 25);
    // A relocated set's new path is seen too.
    Statement(db.conn(), "UPDATE source_file SET full_path = '/moved/SET/A.KSF'").run();
    // The old key must be gone, not merely joined by the new one, while the size 25 carries over
    // to the new path.
    EXPECT_EQ(set_state.path_size_map().count(resolved_key("/sets/SET/A.KSF")), 0u);
    EXPECT_EQ(set_state.path_size_map().at(resolved_key("/moved/SET/A.KSF")), 25);
}

}  // namespace
}  // namespace quorvex
