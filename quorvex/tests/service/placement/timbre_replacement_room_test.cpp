// Room for the placed sounds when they are added to the user's own set: the room check's groups
// and offered slots, giving slots up (stored as a mark-unused change of the set's tidy recipe) and
// the next plan placing the blocked sound there, in process and through the engine program.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/planning/merge_planning.hpp"
#include "core/objects/slot_condition.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "service/donors/donor_library.hpp"
#include "service/context/host_context.hpp"
#include "service/project/placed_sounds.hpp"
#include "service/project/project_state.hpp"
#include "service/setstate/set_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "service/placement/timbre_replacement.hpp"
#include "support/engine/engine_process.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/requests.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Device bank id that the parsed .PCG gives the fixture's first user Program bank. The Set List
// slot, Visitor's source reference and the request items must all carry this same number, or they
// point at another bank.
constexpr std::int64_t USER_A_DEVICE_BANK = 17;

// The .PCG inside takes the folder's name, which RoomRig counts on when it points Visitor at
// OTHER.PCG.
fs::path write_set(const fs::path& parent, const std::string& name, const PcgFixture& set) {
    testkit::SetFolderFixture folder;
    folder.name = name;
    folder.pcg_bytes = set.build().as_string();
    return testkit::build_set_folder(parent, folder).root;
}

std::string three_digits(std::int64_t number) {
    // The longest 64-bit value takes 20 characters with its sign, plus the terminator, so 24 is
    // enough. The format pads but does not cut: 5 gives "005", 1000 gives "1000". The cast is
    // there because std::int64_t need not be long long, which %lld expects.
    char text[24];
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(number));
    return text;
}

// The name carries the slot number, so a row that pairs a slot with another slot's name fails the
// comparison.
std::string slot_name(std::int64_t slot) { return "Mine " + three_digits(slot); }

// "My set" (DUDERU) fills all 128 USER-A Programs; a Set List slot plays "Mine 005". "Visitor" of
// another set is placed while adding to "My set", so it finds no free slot there.
struct RoomRig : testkit::ServiceRig {
    // Members are built in the order they are declared, and service takes all five above it, so it
    // has to stay below them.
    PlacedSounds sounds{state(), host().log()};
    SetState set_state{host(), state(), sounds};
    DonorLibrary library{host(), state()};
    TidyService tidy{host(), state()};
    TimbreReplacement service{host(), state(), sounds, set_state, library, tidy};
    testkit::Requests requests;

    // Both handler sets go into one table, so a test can call the room check and plexa.undo
    // through the same requests object.
    RoomRig() {
        service.bind_handlers(requests.table);
        state().bind_handlers(requests.table);
        PcgFixture mine(PcgModel::Duderu);
        auto& bank = mine.program_bank(PcgIdentity::user(0));
        // Every one of the 128 slots gets a name; a single slot left empty could take Visitor and
        // there would be nothing to offer.
        for (std::int64_t slot = 0; slot < 128; ++slot) bank.name(static_cast<std::size_t>(slot), slot_name(slot));
        // This makes slot 005 a used sound: it drops out of the offers, and a request to give it
        // up is refused with this Set List slot as the reason.
        mine.sbk1(1).slot(0, 0, {.name = slot_name(5), .type = 1, .bank = USER_A_DEVICE_BANK, .patch = 5});
        PcgFixture other(PcgModel::Duderu);
        other.program_bank(PcgIdentity::user(0)).names({"Visitor"});
        const fs::path mine_root = write_set(temp.path(), "MINE", mine);
        const fs::path other_root = write_set(temp.path(), "OTHER", other);

        Project& p = project();
        p.output.target_device = "duderu";
        p.output.build_mode = "add";
        // Must equal the provenance_package_id set below, "pkg-" plus the record id. Requests and
        // the tidy recipe go by this package id, while the placed patch goes by the bare record id
        // "other".
        p.output.add_to_package_id = "pkg-mine";
        for (const auto& [root, id, name] : {std::tuple{mine_root, "mine", "My set"}, std::tuple{other_root, "other", "Other set"}}) {
            DonorRecord donor = testkit::donor_record_for(root, id);
            donor.name = name;
            donor.set_layout["provenance_package_id"] = std::string("pkg-") + id;
            p.donor_records.push_back(donor);
        }
        PatchSelection visitor;
        visitor.id = "visitor";
        visitor.type = "Program";
        visitor.source_reference_type = "Program";
        visitor.donor_record_id = "other";
        visitor.source_donor_name = "Other set";
        visitor.source_pcg_path = (other_root / "OTHER.PCG").string();
        // The patch keeps its source bank and slot as text, so 17 is stored as "17"; requests pass
        // the same bank as a number.
        visitor.source_reference_bank = std::to_string(USER_A_DEVICE_BANK);
        visitor.source_reference_slot = "0";
        visitor.name = "Visitor";
        visitor.slot_display_text = "Visitor";
        visitor.target_slot = "000";
        p.patches = {visitor};
        // The donor records were put straight into the project, so the sets are rebuilt from them
        // before use. The save puts the project on disk, where the engine process of the protocol
        // test reads it.
        state().sets().rebuild();
        state().save();
    }

    Json call(std::string_view method, const Json& params = Json::object()) { return requests.result(method, params); }
    // Unlike call, this gives the outcome as text, with a failure as its error type and message,
    // so refusals can be compared whole.
    std::string outcome(std::string_view method, const Json& params) { return requests.outcome(method, params); }
};

// The complete row expected for a slot of "My set", so a missing or extra field fails too. Slot 6
// gives where "USER-A 006" and name "Mine 006".
Json offered(std::int64_t slot) {
    return Json{{"kind", "Program"}, {"bank", USER_A_DEVICE_BANK}, {"slot", slot}, {"where", "USER-A " + three_digits(slot)},
                {"name", slot_name(slot)}};
}

TEST(TimbreReplacementRoom, TheCheckOffersUnusedSlotsAndGivenUpSlotsTakeTheBlockedSound) {
    RoomRig rig;
    const Json check = rig.call("plexa.room_check");
    ASSERT_EQ(check["noRoom"].size(), 1u) << check.dump();
    const Json& group = check["noRoom"][0];
    EXPECT_EQ(check["packageId"], "pkg-mine");
    EXPECT_EQ(group["kind"], "Program");
    EXPECT_EQ(group["engine"], "HD-1");
    EXPECT_EQ(group["needed"], 1);
    EXPECT_EQ(group["names"], Json::array({"Visitor"}));
    // Slot 000 and the slot a Set List plays are never offered.
    ASSERT_EQ(group["offerable"].size(), 126u);
    EXPECT_EQ(group["offerable"][0], offered(1));
    // 128 slots less 000 and 005 leave 126. Slots 1 to 4 fill indexes 0 to 3, and with 005 skipped
    // index 4 holds slot 6.
    EXPECT_EQ(group["offerable"][4], offered(6));

    // The number and the text among the items are passed over without failing the request, so the
    // label counts one sound. No packageId is given: the set the project adds to is taken.
    const Json given = rig.call("plexa.allow_replace_unused",
                                Json{{"items", Json::array({Json{{"kind", "Program"}, {"bank", USER_A_DEVICE_BANK}, {"slot", 9}}, 7, "text"})}});
    EXPECT_EQ(given["applied"], true);
    EXPECT_EQ(given["packageId"], "pkg-mine");
    EXPECT_EQ(given["label"], "Marked 1 unused sound as may be replaced in 'My set'");
    // The recipe keeps each given-up slot as a kind, device bank and slot triple under the package
    // id.
    EXPECT_EQ(rig.project().tidy()["pkg-mine"]["replaceable"], Json::array({Json::array({"Program", USER_A_DEVICE_BANK, 9})}));
    EXPECT_EQ(rig.state().undo_steps(), 1u);
    // The next plan puts Visitor on the slot given up: nothing lacks room any more.
    EXPECT_EQ(rig.call("plexa.room_check")["noRoom"], Json::array());

    // Undo takes slot 9 out of the recipe again, so Visitor is blocked once more and the offers
    // are back to 126.
    rig.call("plexa.undo");
    EXPECT_EQ(rig.call("plexa.room_check")["noRoom"][0]["offerable"].size(), 126u);
}

TEST(TimbreReplacementRoom, RefusalsAndAProjectThatAddsToNoSet) {
    RoomRig rig;
    const std::string before = rig.state().snapshot();
    // No items, an empty list, a list without one object in it, and an object where a list belongs
    // all get the same refusal.
    for (const Json& params : {Json::object(), Json{{"items", Json::array()}}, Json{{"items", Json::array({1, "x"})}},
                               Json{{"items", Json{{"kind", "Program"}}}}})
        EXPECT_EQ(rig.outcome("plexa.allow_replace_unused", params),
                  "ValueError: Choose the sounds that may be replaced first.")
            << params.dump();
    // Refused items are not marked, and a change that marks nothing is not recorded.
    const Json refused = rig.call("plexa.allow_replace_unused",
                                  Json{{"items", Json::array({Json{{"kind", "Program"}, {"bank", USER_A_DEVICE_BANK}, {"slot", 5}}})}});
    EXPECT_EQ(refused["applied"], false);
    EXPECT_EQ(refused["refused"], Json::array({Json{{"item", "Program USER-A 005 'Mine 005'"},
                                                    {"reason", "1 Set List slot in this set uses it."}}}));
    EXPECT_EQ(rig.state().snapshot(), before);
    EXPECT_EQ(rig.state().undo_steps(), 0u);

    // The package id stays set and is still reported, but in this mode the full bank no longer
    // matters, so no group comes back although Visitor is still placed.
    rig.project().output.build_mode = "new";
    EXPECT_EQ(rig.call("plexa.room_check"), (Json{{"packageId", "pkg-mine"}, {"noRoom", Json::array()}}));
}

// The plan is written by hand and given straight to room_offers, so each slot of the base is held
// back for a reason of its own.
TEST(TimbreReplacementRoom, GroupsFollowKindAndEngineAndOfferOnlySlotsThePlanLeavesAlone) {
    RoomRig rig;
    // The base: USER-A HD-1 Programs 001 to 005, an EXi bank with 001 and 002, a factory bank.
    PcgFixture base(PcgModel::Duderu);
    base.program_bank(PcgIdentity::internal(0)).names({"F0", "Factory"});
    // Only 001 ends up offered: 000 is held back, 002 is claimed, 003 has a blank name, 004 is
    // already given up and 005 is marked free.
    base.program_bank(PcgIdentity::user(0)).names({"A0", "A1", "A2", "  ", "A4", "A5"});
    base.exi_program_bank(PcgIdentity::user(1)).names({"E0", "E1", "E2"});
    const fs::path base_path = base.write(rig.temp / "BASE" / "BASE.PCG");
    PcgFixture source(PcgModel::Duderu);
    source.program_bank(PcgIdentity::user(0)).names({"S0", "S1"});
    source.exi_program_bank(PcgIdentity::user(1)).names({"X0"});
    const fs::path source_path = source.write(rig.temp / "SRC" / "SRC.PCG");

    const PcgInventory inventory = parse_pcg_inventory(base_path);
    const PcgBankMap* hd1 = nullptr;
    const PcgBankMap* exi = nullptr;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        // The bank id is checked as well as the tag, to pick USER-A and not the factory bank. Both
        // pointers lead into inventory, which has to outlive them.
        if (bank.source_tag == "PBK1" && bank.device_bank_id == USER_A_DEVICE_BANK) hd1 = &bank;
        if (bank.source_tag == "MBK1") exi = &bank;
    }
    ASSERT_TRUE(hd1 && exi);
    auto blocked = [&](std::int64_t bank, std::int64_t slot, const std::string& name, const std::string& status) {
        PcgObjectAllocation allocation;
        allocation.source = PcgObjectKey{.source_pcg_path = source_path.string(), .object_type = "Program",
                                         .bank_label = std::to_string(bank), .slot_index = slot, .name = name};
        allocation.status = status;
        return allocation;
    };
    PcgMergePlan plan;
    plan.base_pcg_path = base_path.string();
    // S1 appears twice, but its transplanted entry has found a place and is not counted, so the
    // HD-1 group needs 2. The EXi entry has no name, to show what the group lists instead.
    plan.object_allocations = {blocked(USER_A_DEVICE_BANK, 0, "S0", "no_capacity"), blocked(exi->device_bank_id, 0, "", "no_capacity"),
                               blocked(USER_A_DEVICE_BANK, 1, "S1", "no_capacity"), blocked(USER_A_DEVICE_BANK, 1, "S1", "transplanted")};
    plan.claimed_targets = {{hd1->label, 2}};
    // Claimed and protected slots go by the bank's label, whereas replaceable below goes by its
    // device bank id.
    plan.protected_slots = {{exi->label, 2}};
    plan.replaceable = {{"Program", USER_A_DEVICE_BANK, 4}};
    auto conditions = std::make_shared<slot_occupancy::BankOccupancy>();
    conditions->put({"Program", hd1->label, 5}, slot_occupancy::FREE);
    plan.base_slot_conditions = conditions;

    const Json groups = rig.service.room_offers(plan);
    ASSERT_EQ(groups.size(), 2u) << groups.dump();
    EXPECT_EQ(groups[0], (Json{{"kind", "Program"}, {"engine", "HD-1"}, {"needed", 2}, {"names", Json::array({"S0", "S1"})},
                               {"offerable", Json::array({Json{{"kind", "Program"}, {"bank", USER_A_DEVICE_BANK}, {"slot", 1},
                                                               {"where", "USER-A 001"}, {"name", "A1"}}})}}));
    EXPECT_EQ(groups[1]["engine"], "EXi");
    // A blocked sound without a name is listed by its object id, so the names still cover each
    // blocked sound.
    EXPECT_EQ(groups[1]["names"], Json::array({plan.object_allocations[1].source.object_id()}));
    ASSERT_EQ(groups[1]["offerable"].size(), 1u);
    EXPECT_EQ(groups[1]["offerable"][0]["slot"], 1);
    EXPECT_EQ(groups[1]["offerable"][0]["name"], "E1");

    PcgMergePlan fits = plan;
    // With no blocked allocation the answer is an empty list, not groups that need 0.
    fits.object_allocations.resize(0);
    EXPECT_EQ(rig.service.room_offers(fits), Json::array());
}

// One request line.
std::string room_request_line(int id, const std::string& method, const Json& params = Json::object()) {
    Json request{{"id", id}, {"method", method}};
    // Empty params are left out of the line, so the first request also shows that a method can be
    // called without them.
    if (!params.empty()) request["params"] = params;
    return dump_json(request) + "\n";
}

TEST(TimbreReplacementRoomProtocol, CheckGiveUpUndoAndATidyApplyOfItsOwnThroughTheEngine) {
    RoomRig rig;
    const fs::path data = rig.data();
    // The rig's host is closed before the engine program opens the same data folder.
    rig.host().close();
    const Json slot9 = Json::array({Json{{"kind", "Program"}, {"bank", USER_A_DEVICE_BANK}, {"slot", 9}}});
    // One process answers all eight lines in order, each working on the state the earlier ones
    // left: check 4 sees slot 9 given up, check 6 sees it undone. Reply n stands at index n - 1.
    const std::string script =
        room_request_line(1, "auth.owner_session") + room_request_line(2, "plexa.room_check") +
        room_request_line(3, "plexa.allow_replace_unused", Json{{"packageId", "pkg-mine"}, {"items", slot9}}) +
        room_request_line(4, "plexa.room_check") + room_request_line(5, "plexa.undo") + room_request_line(6, "plexa.room_check") +
        room_request_line(7, "donor.tidy_apply",
             Json{{"packageId", "pkg-mine"},
                  {"op", Json{{"type", "markUnused"}, {"items", Json::array({Json{{"kind", "Program"}, {"bank", USER_A_DEVICE_BANK}, {"slot", 3}}})}}}}) +
        room_request_line(8, "plexa.allow_replace_unused", Json{{"items", Json::array()}});
    testkit::EngineRun run = testkit::run_engine(script, testkit::EngineOptions{{data.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<Json> replies;
    for (const std::string& text : splitlines(run.out)) replies.push_back(parse_json(text));
    ASSERT_EQ(replies.size(), 8u) << run.out;
    EXPECT_EQ(replies[1]["result"]["noRoom"][0]["needed"], 1);
    EXPECT_EQ(replies[1]["result"]["noRoom"][0]["offerable"][0], offered(1));
    EXPECT_EQ(replies[2]["result"]["opIndex"], 0);
    EXPECT_EQ(replies[3]["result"]["noRoom"], Json::array());
    EXPECT_EQ(replies[4]["result"]["undone"], "Marked 1 unused sound as may be replaced in 'My set'");
    EXPECT_EQ(replies[5]["result"]["noRoom"][0]["names"], Json::array({"Visitor"}));
    EXPECT_EQ(replies[6]["result"]["applied"], true);
    // Index 0 again, because the undo removed the first change from the recipe.
    EXPECT_EQ(replies[6]["result"]["opIndex"], 0);
    // Through the engine the message comes without the "ValueError: " that the in-process outcome
    // puts before it.
    EXPECT_EQ(replies[7]["error"]["message"], "Choose the sounds that may be replaced first.");
    const Project after = testkit::working_file(data);
    // Read from the saved project: slot 3 from the tidy request is there, and slot 9 is gone with
    // its undo. Both ways of marking write to this one list.
    EXPECT_EQ(after.tidy()["pkg-mine"]["replaceable"], Json::array({Json::array({"Program", USER_A_DEVICE_BANK, 3})}));
}

}  // namespace
}  // namespace quorvex
