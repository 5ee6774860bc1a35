// The placement requests through the real engine process over an imported generated set: placing
// a slot, a whole Set List, Programs and Combinations; pins, clearing, moving and copying with
// undo and redo; the destination picker; the size estimates; every refusal in its own words; and
// a save that fails after each change, which must leave project file, history and rows as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "persistence/sqlite_db.hpp"
#include "support/checks/shown_numbers.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sbk1Slot;

// Programs Keys, Bass, Pad, Lead and an Init Program in internal bank A (device bank 0), the
// Combination Warm in Combination bank A, and three Set Lists: "Gig" (Keys, Bass, a Song, a slot
// without a name that plays Pad, one that plays the Init Program, the Combination Warm), "Songs"
// (one Song) and "Quiet" (one nameless slot that plays the Init Program).
std::string alpha_pcg(PcgModel model = PcgModel::Duderu) {
    PcgFixture pcg(model);
    pcg.program_bank(PcgIdentity::internal(0)).count(5).names({"Keys", "Bass", "Pad", "Lead", "Init Program"});
    pcg.combination_bank(PcgIdentity::internal(0)).count(2).names({"Warm"});
    auto& lists = pcg.sbk1(3);
    lists.list_name(0, "Gig")
        .slot(0, 0, {.name = "Keys", .bank = 0, .patch = 0})
        .slot(0, 1, {.name = "Bass", .bank = 0, .patch = 1})
        .slot(0, 2, {.name = "Tune", .type = 2})
        .slot(0, 3, {.name = "", .bank = 0, .patch = 2, .volume = 100})
        .slot(0, 4, {.name = "", .bank = 0, .patch = 4, .volume = 100})
        .slot(0, 5, {.name = "Warm", .type = 0, .color = 3, .bank = 0, .patch = 0});
    lists.list_name(1, "Songs").slot(1, 0, {.name = "Tune", .type = 2});
    lists.list_name(2, "Quiet").slot(2, 0, {.name = "", .bank = 0, .patch = 4, .volume = 90});
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A DUDERU set as the keyboard saves it, so a new set can be built on it: Keys, Bass and Pad and
// then Init Programs in the whole of internal bank A, Init Combinations in Combination bank A, and
// Set List "Gig" playing Keys and Bass.
std::string keyboard_pcg() {
    PcgFixture pcg(PcgModel::Duderu);
    auto& bank = pcg.program_bank(PcgIdentity::internal(0)).count(128).names({"Keys", "Bass", "Pad"});
    for (std::size_t slot = 3; slot < 128; ++slot) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    std::vector<std::string> combinations(128, "Init Combination");
    pcg.combination_bank(PcgIdentity::internal(0)).count(128).names(combinations);
    pcg.sbk1(1)
        .list_name(0, "Gig")
        .slot(0, 0, {.name = "Keys", .bank = 0, .patch = 0})
        .slot(0, 1, {.name = "Bass", .bank = 0, .patch = 1});
    pcg.sdb1(1).list_name(0, "Gig");
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A data folder, HOME and the temporary folder in one test folder; the engine signed in as the
// owner with the set "Alpha" imported.
class PlacementProcess : public ::testing::Test {
protected:
    PlacementProcess()
        : base_(fs::canonical(temp_.path())), data_(base_ / "data"), tmp_(base_ / "tmp"), engine_(base_) {
        fs::create_directories(tmp_);
        set_ = testkit::piano_set_folder(base_ / "sets", "Alpha", alpha_pcg());
    }

    void start(bool permissions_enforced = false, bool as_saved = false) {
        if (as_saved) set_ = testkit::piano_set_folder(base_ / "saved", "Saved", keyboard_pcg());
        engine_.launch({}, permissions_enforced);
        Json imported = call("donor.import", Json::object({{"path", set_.root.string()}}));
        ASSERT_EQ(imported["ok"], true) << dump_json(imported);
        package_ = imported["result"]["packageId"].get<std::string>();
    }

    Json call(const std::string& method, const Json& params = Json::object()) { return engine_.call(method, params); }
    // The result of a request that must succeed.
    Json result(const std::string& method, const Json& params = Json::object()) { return engine_.result(method, params); }
    // "Type: message" of a request that must fail.
    std::string refusal(const std::string& method, const Json& params) {
        Json reply = call(method, params);
        EXPECT_EQ(reply["ok"], false) << method << " " << dump_json(params) << " -> " << dump_json(reply);
        return reply["error"]["type"].get<std::string>() + ": " + reply["error"]["message"].get<std::string>();
    }
    Json with_package(Json params) {
        params["packageId"] = package_;
        return params;
    }

    // (slot, name) of the placements that a state reply lists.
    static std::vector<std::pair<std::int64_t, std::string>> slots_of(const Json& state) {
        std::vector<std::pair<std::int64_t, std::string>> out;
        for (const Json& row : state["placements"])
            out.emplace_back(row["targetSlot"].get<std::int64_t>(), row["name"].get<std::string>());
        return out;
    }

    std::int64_t rows(const std::string& sql) {
        Connection db(data_ / "project.brndb");
        Statement query(db, sql);
        EXPECT_TRUE(query.step());
        return query.column_int(0);
    }
    // The working project as saved (unsealed: every save seals anew).
    std::string project_text() const { return testkit::working_file(data_).to_json_text(); }
    fs::path progress_file() const {
        return tmp_ / ("quorvex-" + std::to_string(::getuid())) / "quorvex_place_setlist.json";
    }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path data_;
    fs::path tmp_;
    testkit::SetFolder set_;
    testkit::OwnerEngine engine_;
    std::string package_;
};

using Slots = std::vector<std::pair<std::int64_t, std::string>>;

TEST_F(PlacementProcess, PlacesOneSetListSlotWithRowsUndoAndRedo) {
    start();
    Json state = result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", "5"}}));
    EXPECT_EQ(state["targetSetList"], "000");
    EXPECT_EQ(slots_of(state), (Slots{{5, "Keys"}}));
    // A nameless slot is placed under the name of the Program it plays.
    state = result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 3}, {"targetSlot", 7}}));
    EXPECT_EQ(slots_of(state), (Slots{{5, "Keys"}, {7, "Pad"}}));
    // Onto a taken slot: the placement is updated, and still recorded.
    state = result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 5}, {"targetSlot", 7.9}}));
    EXPECT_EQ(slots_of(state), (Slots{{5, "Keys"}, {7, "Warm"}}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM object WHERE object_type = 'setlist_slot'"), 3);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM placement p JOIN op_transaction t ON t.id = p.transaction_id "
                   "WHERE t.kind = 'plexa_place' AND t.committed_at IS NOT NULL AND p.dest_slot_index = 7"),
              2);

    Json undone = result("plexa.undo");
    EXPECT_EQ(undone["undone"], "Added 'Warm' to Set List 000, slot 007");
    EXPECT_EQ(slots_of(undone), (Slots{{5, "Keys"}, {7, "Pad"}}));
    EXPECT_EQ(slots_of(result("plexa.redo")), (Slots{{5, "Keys"}, {7, "Warm"}}));

    struct Case {
        const char* name;
        Json params;
        const char* refusal;
    };
    const Case cases[] = {
        {"no set", {{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 1}}, "KeyError: 'packageId'"},
        {"unknown set", {{"packageId", "nope"}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 1}},
         "ValueError: Unknown set."},
        {"no target slot", {{"setListIndex", 0}, {"slotIndex", 0}}, "KeyError: 'targetSlot'"},
        {"slot 128", {{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 128}},
         "ValueError: The Set List slot must be 000-127."},
        {"slot -1", {{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", -1}},
         "ValueError: The Set List slot must be 000-127."},
        {"past the slots", {{"setListIndex", 0}, {"slotIndex", 128}, {"targetSlot", 1}},
         "ValueError: That Set List slot was not found in the set."},
        {"no such list", {{"setListIndex", 9}, {"slotIndex", 0}, {"targetSlot", 1}},
         "ValueError: That Set List slot was not found in the set."},
        {"empty slot", {{"setListIndex", 0}, {"slotIndex", 20}, {"targetSlot", 1}},
         "ValueError: Source slot is empty."},
        {"a Song", {{"setListIndex", 0}, {"slotIndex", 2}, {"targetSlot", 1}},
         "ValueError: This slot plays a Song (sequencer data), and your new set carries Programs and Combinations "
         "only, so it cannot be placed."},
        {"undefined target list", {{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 1}, {"targetSetList", 1234}},
         "ValueError: Set List 1234 is not in the set you are building: choose a Set List on the Set Lists page, then add the sound again."},
    };
    const std::string saved = project_text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json params = c.params;
        if (!params.contains("packageId") && std::string(c.name) != "no set") params["packageId"] = package_;
        EXPECT_EQ(refusal("plexa.place", params), c.refusal);
    }
    EXPECT_EQ(project_text(), saved);
    EXPECT_EQ(result("plexa.undo")["undone"], "Added 'Warm' to Set List 000, slot 007");
}

TEST_F(PlacementProcess, PlacesAWholeSetListIntoANewOrAnExistingList) {
    start();
    Json dry = result("plexa.place_setlist", with_package({{"setListIndex", 0}, {"dryRun", true}}));
    EXPECT_EQ(dump_json(dry), R"({"targetSetList": "001", "name": "Gig", "placed": 4, "skipped": [], "songs": [2], )"
                              R"("empty": [4], "dryRun": true})");
    EXPECT_FALSE(fs::exists(progress_file()));

    Json placed = result("plexa.place_setlist", with_package({{"setListIndex", 0}}));
    EXPECT_EQ(placed["targetSetList"], "001");
    EXPECT_EQ(placed["placed"], 4);
    EXPECT_EQ(placed["songs"], Json::parse("[2]"));
    EXPECT_EQ(placed["empty"], Json::parse("[4]"));
    EXPECT_EQ(slots_of(placed["state"]), (Slots{{0, "Keys"}, {1, "Bass"}, {3, "Pad"}, {5, "Warm"}}));
    EXPECT_EQ(placed["state"]["targetName"], "Gig");
    EXPECT_EQ(parse_json(testkit::read_file(progress_file())),
              Json::parse(R"({"active": false, "done": 4, "total": 4, "name": ""})"));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM placement"), 4);

    // Into the existing list 001 again: every slot is taken and skipped, yet it is one undo step.
    Json again = result("plexa.place_setlist", with_package({{"setListIndex", 0}, {"newSetList", false},
                                                             {"targetSetList", "1"}}));
    EXPECT_EQ(again["placed"], 0);
    EXPECT_EQ(again["skipped"], Json::parse("[0, 1, 3, 5]"));
    EXPECT_EQ(result("plexa.undo")["undone"], "Added Set List 'Gig' (0 sound(s)) to Set List 001");
    Json undone = result("plexa.undo", Json::object({{"targetSetList", "001"}}));
    EXPECT_EQ(undone["undone"], "Added Set List 'Gig' (4 sound(s)) to Set List 001");
    EXPECT_EQ(undone["targetName"], "Plexa");  // the new list went with the undo
    EXPECT_TRUE(undone["placements"].empty());

    struct Case {
        const char* name;
        Json params;
        const char* refusal;
    };
    const Case cases[] = {
        {"no list index", Json::object(), "KeyError: 'setListIndex'"},
        {"no such list", {{"setListIndex", 7}}, "ValueError: Source Set List not found."},
        {"only Songs", {{"setListIndex", 1}}, "ValueError: That Set List holds only Songs, which your new set does not carry."},
        {"no sounds", {{"setListIndex", 2}}, "ValueError: That Set List has no sounds."},
        {"undefined target", {{"setListIndex", 0}, {"newSetList", false}, {"targetSetList", 7}},
         "ValueError: Target Set List 007 is not defined."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("plexa.place_setlist", with_package(c.params)), c.refusal);
    }
}

// A whole Set List is placed without a plan of where its sounds go, so the placing makes the new
// set's base itself (the emptied copy of the set, in the cache): the session's first export builds
// on that very copy, the same file, and makes no other.
TEST_F(PlacementProcess, PlacingAWholeSetListMakesTheBaseTheFirstExportBuildsOn) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const fs::path bases = engine_.cache() / "bases";
    const auto copies = [&] {
        std::map<std::string, ino_t> out;
        if (!fs::is_directory(bases)) return out;
        for (const fs::directory_entry& entry : fs::directory_iterator(bases)) {
            struct stat info {};
            if (entry.path().filename().string().find("-emptied-") != std::string::npos &&
                ::stat(entry.path().c_str(), &info) == 0)
                out[entry.path().filename().string()] = info.st_ino;
        }
        return out;
    };
    ASSERT_EQ(copies(), (std::map<std::string, ino_t>{}));
    ASSERT_EQ(result("plexa.place_setlist", with_package({{"setListIndex", 0}, {"newSetList", false},
                                                          {"targetSetList", "0"}}))["placed"],
              2);
    const std::map<std::string, ino_t> made = copies();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made.begin()->first.starts_with("Saved-emptied-")) << made.begin()->first;
    fs::create_directories(base_ / "out");
    const Json exported =
        result("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Gig"}}));
    EXPECT_EQ(exported["validationStatus"], "Passed") << dump_json(exported);
    EXPECT_EQ(copies(), made);
}

TEST_F(PlacementProcess, PlacesProgramsAndCombinationsInSlotsAndInBanksOnly) {
    start();
    // Two Programs in banks only, both pinned to bank B slot 7.
    Json state = result("plexa.place_object",
                        with_package({{"objects", Json::parse(R"([{"deviceBankId": 0, "slot": 0, "targetSlot": 0},
                                                                  {"deviceBankId": 0, "slot": 1, "targetSlot": 0}])")},
                                      {"bankOnly", true},
                                      {"pinBank", " B "},
                                      {"pinSlot", "007"}}));
    ASSERT_EQ(state["bankPlacements"].size(), 2u);
    EXPECT_EQ(state["bankPlacements"][0]["slot"], "7");
    EXPECT_EQ(state["bankPlacements"][1]["bank"], "B");
    EXPECT_EQ(state["bankPlacements"][1]["targetSlot"], 1);
    // A third Program takes that pin: the other two leave the new set.
    state = result("plexa.place_object", with_package({{"deviceBankId", 0}, {"slot", 2}, {"targetSlot", 0},
                                                        {"bankOnly", true}, {"pinBank", "B"}, {"pinSlot", 7}}));
    ASSERT_EQ(state["bankPlacements"].size(), 1u);
    EXPECT_EQ(state["bankPlacements"][0]["name"], "Pad");
    EXPECT_EQ(state["bankPlacements"][0]["targetSlot"], 2);  // numbered before the takeover
    // A Combination into Set List slot 3.
    state = result("plexa.place_object", with_package({{"objectType", " Combination "}, {"deviceBankId", 0},
                                                        {"slot", 0}, {"targetSlot", 3}}));
    EXPECT_EQ(slots_of(state), (Slots{{3, "Warm"}}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM object WHERE object_type = 'combination' AND extra_json LIKE "
                   "'%\"placedFrom\": \"browser\"%'"),
              1);

    EXPECT_EQ(result("plexa.undo")["undone"], "Added Combination 'Warm' to Set List 000, slot 003");
    const std::string pinned = result("plexa.undo")["undone"].get<std::string>();
    // A sound of the banks only is told by its bank slot, in plain words.
    EXPECT_TRUE(pinned.starts_with("Added Program 'Pad' to ") && pinned.ends_with(" 007") &&
                pinned.find("In banks only") == std::string::npos)
        << pinned;
    Json back = result("plexa.undo");
    EXPECT_EQ(back["undone"], "Added 2 Programs to the Program banks only");
    EXPECT_TRUE(back["bankPlacements"].empty());
    EXPECT_EQ(result("plexa.redo")["bankPlacements"].size(), 2u);

    struct Case {
        const char* name;
        Json params;
        const char* refusal;
    };
    const Case cases[] = {
        {"lower-case type", {{"objectType", "program"}, {"deviceBankId", 0}, {"slot", 0}, {"targetSlot", 1}},
         "ValueError: objectType must be 'Program' or 'Combination'."},
        {"empty objects", {{"objects", Json::array()}}, "KeyError: 'deviceBankId'"},
        {"target 200 in banks", {{"deviceBankId", 0}, {"slot", 0}, {"targetSlot", 200}, {"bankOnly", true}},
         "ValueError: The Set List slot must be 000-127."},
        {"no bank", {{"deviceBankId", 3}, {"slot", 0}, {"targetSlot", 1}},
         "ValueError: Program bank 3 not found in this library."},
        {"slot -1", {{"deviceBankId", 0}, {"slot", -1}, {"targetSlot", 1}},
         "ValueError: Program slot -1 is outside bank " },
        {"empty object", {{"objectType", "Combination"}, {"deviceBankId", 0}, {"slot", 1}, {"targetSlot", 1}},
         "ValueError: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = refusal("plexa.place_object", with_package(c.params));
        EXPECT_TRUE(got.starts_with(c.refusal)) << got;
    }
    EXPECT_TRUE(refusal("plexa.place_object", with_package({{"objectType", "Combination"}, {"deviceBankId", 0},
                                                              {"slot", 1}, {"targetSlot", 1}}))
                    .ends_with(" 001 is empty."));
}

TEST_F(PlacementProcess, PinsClearsMovesAndCopiesWithUndo) {
    start();
    for (int slot : {0, 1})
        result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", slot}, {"targetSlot", slot * 2 + 1}}));
    // Slots 1 (Keys) and 3 (Bass).
    Json pinned = result("plexa.pin_slot", Json::object({{"targetSlot", "1"}, {"bank", " B "}, {"slot", "5"}}));
    EXPECT_EQ(dump_json(pinned), R"({"targetSlot": 1, "bank": "B", "slot": 5})");
    Json cleared = result("plexa.pin_slot", Json::object({{"targetSlot", 1}, {"bank", "  "}}));
    EXPECT_EQ(dump_json(cleared), R"({"targetSlot": 1, "bank": "", "slot": null})");
    EXPECT_EQ(result("plexa.undo")["undone"], "Cleared the bank and slot chosen for 'Keys'");
    EXPECT_EQ(result("plexa.undo")["undone"], "Chose Set List 000, slot 001 for 'Keys'");

    EXPECT_EQ(slots_of(result("plexa.move", Json::object({{"fromSlot", 1}, {"toSlot", 10}}))),
              (Slots{{10, "Keys"}, {3, "Bass"}}));
    EXPECT_EQ(slots_of(result("plexa.copy", Json::object({{"fromSlot", 3}, {"toSlot", 10}}))),
              (Slots{{3, "Bass"}, {10, "Bass"}}));  // the copy replaced Keys
    EXPECT_EQ(slots_of(result("plexa.clear", Json::object({{"targetSlots", Json::parse("[10, 3, 10]")}}))), Slots{});
    EXPECT_EQ(result("plexa.undo")["undone"], "Removed 2 sounds from Set List 000");
    EXPECT_EQ(result("plexa.undo")["undone"], "Copied 'Bass' from Set List 000, slot 003 to Set List 000, slot 010");
    Json moved_back = result("plexa.undo");
    EXPECT_EQ(moved_back["undone"], "Moved 'Keys' from Set List 000, slot 001 to Set List 000, slot 010");
    EXPECT_EQ(slots_of(moved_back), (Slots{{1, "Keys"}, {3, "Bass"}}));
    EXPECT_EQ(slots_of(result("plexa.redo")), (Slots{{10, "Keys"}, {3, "Bass"}}));
    EXPECT_EQ(slots_of(result("plexa.clear", Json::object({{"targetSlot", 10}}))), (Slots{{3, "Bass"}}));
    EXPECT_EQ(result("plexa.undo")["undone"], "Removed 'Keys' from Set List 000, slot 010");

    struct Case {
        const char* method;
        Json params;
        const char* refusal;
    };
    const Case cases[] = {
        {"plexa.pin_slot", {{"targetSlot", 7}, {"bank", "B"}, {"slot", 1}}, "ValueError: Set List slot 007 is empty."},
        {"plexa.pin_slot", {{"targetSlot", 3}, {"bank", "B"}}, "KeyError: 'slot'"},
        {"plexa.pin_slot", {{"targetSlot", 3}, {"targetBank", "BANK"}, {"bank", "B"}, {"slot", 1}},
         "ValueError: Set List slot 003 is empty."},
        {"plexa.clear", {{"targetSlot", 7}}, "ValueError: Slot 007 is already empty."},
        {"plexa.clear", {{"targetSlots", Json::array()}}, "ValueError: No slot to delete."},
        {"plexa.clear", {{"targetSlots", Json::parse("[3, 7]")}}, "ValueError: Slot 007 is already empty."},
        {"plexa.move", {{"fromSlot", 128}, {"toSlot", 0}}, "ValueError: Slots must be 0..127."},
        {"plexa.move", {{"fromSlot", 7}, {"toSlot", 0}}, "ValueError: Slot 007 is empty."},
        {"plexa.copy", {{"toSlot", 0}}, "KeyError: 'fromSlot'"},
        {"plexa.copy", {{"fromSlot", 7}, {"toSlot", 0}}, "ValueError: Slot 007 is empty."},
    };
    const std::size_t before = result("plexa.state")["placements"].size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + dump_json(c.params));
        EXPECT_EQ(refusal(c.method, c.params), c.refusal);
    }
    EXPECT_EQ(result("plexa.state")["placements"].size(), before);  // slot 3 kept its sound
    EXPECT_EQ(result("plexa.undo")["undone"], "Moved 'Keys' from Set List 000, slot 001 to Set List 000, slot 010");
}

// A slot number that is no whole number is told in a sentence naming the parameter and the value
// sent, not in Python's words nor as an internal error; the project stays as it was and the engine
// answers the next request.
TEST_F(PlacementProcess, SlotNumbersThatAreNoWholeNumbersAreRefusedInSentences) {
    start();
    result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 3}}));
    struct Case {
        const char* method;
        Json params;
        std::string refusal;
    };
    const Json nested = Json::parse("[[1, 2]]");
    const Json mapped = Json::parse(R"([{"a": 1}])");
    const Json nothing = Json::parse("[null]");
    const Json word = Json::parse(R"(["abc"])");
    const Case cases[] = {
        {"plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 1}, {"targetSlot", "abc"}}),
         "ValueError: targetSlot must be a whole number, not 'abc'."},
        {"plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 1}, {"targetSlot", "1.5"}}),
         "ValueError: targetSlot must be a whole number, not '1.5'."},
        {"plexa.clear", {{"targetSlot", "abc"}}, "ValueError: targetSlot must be a whole number, not 'abc'."},
        {"plexa.clear", {{"targetSlots", word}}, "ValueError: targetSlots must list whole numbers, not 'abc'."},
        {"plexa.clear", {{"targetSlots", nested}}, "ValueError: targetSlots must list whole numbers, not [1, 2]."},
        {"plexa.clear", {{"targetSlots", mapped}}, R"(ValueError: targetSlots must list whole numbers, not {"a": 1}.)"},
        {"plexa.clear", {{"targetSlots", nothing}}, "ValueError: targetSlots must list whole numbers, not null."},
        {"plexa.slots_size", {{"targetSlots", nested}}, "ValueError: targetSlots must list whole numbers, not [1, 2]."},
        {"plexa.slots_size", {{"targetSlots", word}}, "ValueError: targetSlots must list whole numbers, not 'abc'."},
        {"plexa.set_color", {{"color", 2}, {"targetSlots", nested}},
         "ValueError: A slot number must be a whole number, not [1, 2]."},
        {"plexa.set_color", {{"color", 2}, {"targetSlots", mapped}},
         R"(ValueError: A slot number must be a whole number, not {"a": 1}.)"},
        {"plexa.set_color", {{"color", 2}, {"targetSlot", "abc"}},
         "ValueError: A slot number must be a whole number, not 'abc'."},
        {"plexa.set_slot_settings", {{"settings", {{"volume", 90}}}, {"targetSlots", nested}},
         "ValueError: A slot number must be a whole number, not [1, 2]."},
    };
    const std::string saved = project_text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + dump_json(c.params));
        EXPECT_EQ(refusal(c.method, c.params), c.refusal);
        EXPECT_EQ(slots_of(result("plexa.state")), (Slots{{3, "Keys"}}));
    }
    EXPECT_EQ(project_text(), saved);
    EXPECT_EQ(result("plexa.undo")["undone"], "Added 'Keys' to Set List 000, slot 003");
}

TEST_F(PlacementProcess, DescribesTargetBanksAndEstimatesSampleSizes) {
    start();
    Json banks = result("plexa.target_banks",
                        Json::object({{"objects", Json::parse(R"([{"packageId": "nope", "deviceBankId": 0, "slot": 0}])")}}));
    EXPECT_EQ(banks["objectType"], "Program");
    EXPECT_TRUE(banks.contains("banks"));

    Json none = result("plexa.slots_size");
    EXPECT_EQ(dump_json(none), R"({"slots": [], "combinedBytes": 0, "combinedSize": "0 B", "combinedFileCount": 0, )"
                               R"("sharedSavedBytes": 0, "sharedSavedSize": "0 B"})");
    Json donor = result("donor.slots_size", with_package({{"setListIndex", 0}, {"slotIndexes", Json::parse("[0, 0]")}}));
    ASSERT_EQ(donor["slots"].size(), 2u);
    EXPECT_EQ(donor["slots"][0]["name"], "Keys");
    EXPECT_EQ(donor["slots"][0]["type"], "Program");
    EXPECT_EQ(donor["slots"][0], donor["slots"][1]);
    EXPECT_EQ(donor["sharedSavedBytes"], donor["slots"][0]["sampleBytes"]);
    Json one = result("donor.slot_size", with_package({{"setListIndex", 0}, {"slotIndex", 5}}));
    EXPECT_EQ(one["type"], "Combination");
    EXPECT_TRUE(one.contains("transfer"));

    EXPECT_EQ(refusal("donor.slots_size", with_package({{"setListIndex", 0}})), "ValueError: No slots given.");
    EXPECT_EQ(refusal("donor.slot_size", with_package({{"setListIndex", 0}, {"slotIndex", 20}})),
              "ValueError: Source slot is empty.");
    EXPECT_EQ(refusal("donor.slot_size", with_package({{"setListIndex", 9}, {"slotIndex", 0}})),
              "ValueError: Source slot not found.");
}

// The planned place of each "(in your new set)" row of the Program banks: "bank name slot" ->
// occupant.
std::map<std::string, std::string> planned_rows(const Json& banks) {
    std::map<std::string, std::string> rows;
    for (const Json& bank : banks["banks"]) {
        std::int64_t used = 0;
        for (const Json& row : bank["slots"]) {
            if (!row["occupant"].get<std::string>().empty()) ++used;
            if (!row.value("planned", false)) continue;
            EXPECT_EQ(row["slotCondition"], "sound");
            rows[bank["bankName"].get<std::string>() + " " + testkit::shown_number(row["slot"].get<std::int64_t>())] =
                row["occupant"].get<std::string>();
        }
        EXPECT_EQ(bank["usedCount"], used);
        EXPECT_EQ(bank["freeCount"], bank["slotCount"].get<std::int64_t>() - used);
    }
    return rows;
}

// "Program <place>" of each export placedAt line, by the sound's name.
std::map<std::string, std::string> exported_places(const Json& exported) {
    std::map<std::string, std::string> places;
    for (const Json& line : exported["placedAt"]) {
        const std::string text = line.get<std::string>();
        const std::size_t colon = text.find(": ");
        const std::size_t arrow = text.find(" -> Program ");
        if (colon == std::string::npos || arrow == std::string::npos) continue;
        places[text.substr(colon + 2, arrow - colon - 2)] = text.substr(arrow + 12);
    }
    return places;
}

TEST_F(PlacementProcess, ThePickerAndThePlacingReplyShowWhereTheExportPutsTheSounds) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    int exports = 0;
    auto exported = [&] {
        const std::string name = "Truth" + std::to_string(++exports);
        return exported_places(result("plexa.export", Json::object({{"outputRoot", out.string()},
                                                                   {"packageName", name}, {"dryRun", false}})));
    };
    // Two sounds dropped from a Set List: the export picks their bank slots.
    result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 0}}));
    result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 1}, {"targetSlot", 1}}));
    std::map<std::string, std::string> export_places = exported();
    ASSERT_EQ(export_places.size(), 2u);
    std::map<std::string, std::string> expected;
    for (const auto& [name, place] : export_places) expected[place] = name + " (in your new set)";
    const Json picker = result("plexa.target_banks", Json::object({{"objects", Json::array({Json::object(
                                                         {{"packageId", package_}, {"deviceBankId", 0}, {"slot", 2}})})}}));
    EXPECT_EQ(planned_rows(picker), expected) << dump_json(picker);

    // Pad chosen for the slot the export gave Keys: it takes it, and Keys goes to another.
    const std::string keys_place = export_places.at("Keys");
    std::string keys_bank;
    std::int64_t keys_slot = -1;
    for (const Json& bank : picker["banks"])
        for (const Json& row : bank["slots"])
            if (row["occupant"] == "Keys (in your new set)") {
                keys_bank = bank["label"].get<std::string>();
                keys_slot = row["slot"].get<std::int64_t>();
            }
    ASSERT_GE(keys_slot, 1);
    const Json placed = result("plexa.place_object",
                               with_package({{"deviceBankId", 0}, {"slot", 2}, {"targetSlot", 2}, {"pinBank", keys_bank},
                                             {"pinSlot", keys_slot}}));
    ASSERT_EQ(placed["placedAt"].size(), 1u) << dump_json(placed);
    EXPECT_EQ(placed["placedAt"][0]["name"], "Pad");
    EXPECT_EQ(placed["placedAt"][0]["bank"], keys_bank);
    EXPECT_EQ(placed["placedAt"][0]["slot"], keys_slot);
    EXPECT_EQ(placed["placedAt"][0]["place"], keys_place);
    export_places = exported();
    EXPECT_EQ(export_places.at("Pad"), keys_place);
    EXPECT_NE(export_places.at("Keys"), keys_place);
    expected.clear();
    for (const auto& [name, place] : export_places)
        if (name != "Pad") expected[place] = name + " (in your new set)";
    const Json after = result("plexa.target_banks");
    EXPECT_EQ(planned_rows(after), expected) << dump_json(after);
}

// Where each sound is in the exported .PCG read back whole: "Set List 000 slot NNN: name ->
// Program BANK NNN" for every assigned slot of Set List 000 (the place its reference plays, by
// the keyboard's bank name), and "In banks only: name -> Program BANK NNN" for a sound held in a
// Program bank that no slot plays.
std::vector<std::string> places_in_file(const fs::path& pcg, const std::set<std::string>& bank_only_names) {
    const PcgInventory written = parse_pcg_inventory(pcg);
    std::vector<std::string> places;
    std::set<std::pair<std::int64_t, std::int64_t>> played;
    if (!written.set_list_bank_maps.empty())
        for (const PcgSetListSlot& slot : written.set_list_bank_maps[0].slots) {
            if (!sbk1_slot_is_assigned(slot)) continue;
            played.emplace(slot.ref_bank_index, slot.ref_patch_number);
            places.push_back("Set List 000 slot " + testkit::shown_number(slot.index) + ": " + slot.name + " -> Program " +
                             korg_bank_name("Program", slot.ref_bank_index, "duderu") + " " +
                             testkit::shown_number(slot.ref_patch_number));
        }
    for (const PcgBankMap& bank : written.bank_maps) {
        if (bank.object_type != "Program") continue;
        for (const PcgObjectSlot& slot : bank.slots)
            if (bank_only_names.contains(slot.name) && !played.contains({bank.device_bank_id, slot.index}))
                places.push_back("In banks only: " + slot.name + " -> Program " +
                                 korg_bank_name("Program", bank.device_bank_id, "duderu") + " " + testkit::shown_number(slot.index));
    }
    std::sort(places.begin(), places.end());
    return places;
}

TEST_F(PlacementProcess, ABankOnlySoundIsToldByItsBankPlaceAndOnlyTrueWarningsAreGiven) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    // Alpha's sounds go into the new set built on the saved set: Keys into Set List 000 slot 000,
    // Lead into the banks only.
    const std::string alpha = result("donor.import", Json::object({{"path", (base_ / "sets" / "Alpha").string()}}))
                                  ["packageId"].get<std::string>();
    result("plexa.place", Json::object({{"packageId", alpha}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 0}}));
    result("plexa.place_object", Json::object({{"packageId", alpha}, {"deviceBankId", 0}, {"slot", 3},
                                               {"targetSlot", 0}, {"bankOnly", true}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported =
        result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Banks"}, {"dryRun", false}}));
    const fs::path pcg = out / "Banks" / "Banks.PCG";
    const std::string bytes = testkit::read_file(pcg);
    EXPECT_EQ(testkit::check_pcg(ByteView(std::string_view(bytes))).problems, std::vector<std::string>{});

    std::vector<std::string> placed;
    for (const Json& line : exported["placedAt"]) placed.push_back(line.get<std::string>());
    std::sort(placed.begin(), placed.end());
    ASSERT_EQ(placed.size(), 2u) << dump_json(exported);
    EXPECT_TRUE(placed[0].starts_with("In banks only: Lead -> Program ")) << placed[0];
    EXPECT_TRUE(placed[1].starts_with("Set List 000 slot 000: Keys -> Program ")) << placed[1];
    EXPECT_EQ(places_in_file(pcg, {"Lead"}), placed);
    EXPECT_EQ(exported["setListSlots"], Json::array({"Set List 000 slot 000: Keys"})) << dump_json(exported);

    // Every slot points at its sound's new place, so none is said to keep the reference it was
    // copied with; the routine notes of slots taken over are in the read-me, after the warnings.
    const std::string read_me = testkit::read_file(out / "Banks" / "README_LOAD_INSTRUCTIONS.txt");
    std::size_t routine = 0;
    for (const Json& warning : exported["warnings"]) {
        const std::string text = warning.get<std::string>();
        EXPECT_EQ(text.find("keeps the sound reference of the slot it was copied from"), std::string::npos) << text;
        EXPECT_NE(read_me.find("- " + text + "\n"), std::string::npos) << text;
        if (!text.starts_with("Your sound ")) continue;
        ++routine;
        EXPECT_GT(read_me.find("- " + text), read_me.find("NOTES (nothing to do)")) << read_me;
    }
    EXPECT_GE(routine, 1u) << dump_json(exported);
    EXPECT_NE(read_me.find("\n\nNOTES (nothing to do)\n"), std::string::npos) << read_me;
    const std::size_t warnings_at = read_me.find("\nWARNINGS\n");
    if (warnings_at != std::string::npos) EXPECT_LT(warnings_at, read_me.find("NOTES (nothing to do)")) << read_me;
}

// TRIO, a DUDERU set whose Combination "Trio" (Combination bank A, slot 1) plays its Programs
// "Lead" and "Strings" (internal bank A, slots 1 and 2).
std::string trio_pcg() {
    PcgFixture pcg(PcgModel::Duderu);
    auto& programs = pcg.program_bank(PcgIdentity::internal(0)).count(3);
    programs.object(1, testkit::pcg_program_record(PcgModel::Duderu, {.name = "Lead", .fill_seed = 11}));
    programs.object(2, testkit::pcg_program_record(PcgModel::Duderu, {.name = "Strings", .fill_seed = 12}));
    Bytes trio = testkit::pcg_combination_record(PcgModel::Duderu, "Trio", {});
    testkit::pcg_put_timbre_entries(trio, {{.index = 0, .program_slot = 1, .bank_id = 0},
                                           {.index = 1, .program_slot = 2, .bank_id = 0}});
    const Bytes name = testkit::pcg_name_field("Trio");
    std::copy(name.begin(), name.end(), trio.begin() + 4);
    pcg.combination_bank(PcgIdentity::internal(0)).count(2).object(1, trio);
    pcg.sbk1(1);
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Two copies of one set, a Combination placed from each onto the user's saved set: the Programs the
// Combinations play are written once in the package, and both play them there.
TEST_F(PlacementProcess, TwoCopiesOfOneSetGiveThePackageEachProgramTheirCombinationsPlayOnce) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    // The saved set's Keys first: the new set is built on it.
    result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 0}}));
    int target = 1;
    for (const char* folder : {"one", "two"}) {
        const testkit::SetFolder copy = testkit::piano_set_folder(base_ / folder, "TRIO", trio_pcg());
        const std::string id = result("donor.import", Json::object({{"path", copy.root.string()}}))["packageId"];
        result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Combination"}, {"deviceBankId", 0},
                                                   {"slot", 1}, {"targetSlot", target++}}));
    }
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported =
        result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Twice"}, {"dryRun", false}}));
    const fs::path pcg = out / "Twice" / "Twice.PCG";
    const std::string bytes = testkit::read_file(pcg);
    EXPECT_EQ(testkit::check_pcg(ByteView(std::string_view(bytes))).problems, std::vector<std::string>{});
    const PcgInventory written = parse_pcg_inventory(pcg);
    std::map<std::string, int> programs;
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> program_at;  // (device bank, slot) -> name
    std::vector<const PcgObjectSlot*> trios;
    for (const PcgBankMap& bank : written.bank_maps)
        for (const PcgObjectSlot& slot : bank.slots) {
            if (bank.object_type == "Program") {
                ++programs[slot.name];
                program_at[{bank.device_bank_id, slot.index}] = slot.name;
            }
            if (bank.object_type == "Combination" && slot.name == "Trio") trios.push_back(&slot);
        }
    EXPECT_EQ(programs["Lead"], 1) << dump_json(exported);
    EXPECT_EQ(programs["Strings"], 1) << dump_json(exported);
    ASSERT_EQ(trios.size(), 2u);
    for (const PcgObjectSlot* trio : trios) {
        std::vector<std::string> played;
        const ByteView record(std::string_view(bytes).substr(static_cast<std::size_t>(trio->offset),
                                                            static_cast<std::size_t>(trio->size)));
        for (const hd1_timbre_decoding::CombiTimbre& timbre : hd1_timbre_decoding::decode_combi_timbres(record))
            if (timbre.plays) played.push_back(program_at[{timbre.device_bank_id, timbre.program_slot}]);
        EXPECT_EQ(played, (std::vector<std::string>{"Lead", "Strings"})) << trio->slot;
    }
}

// A set with Programs "Vox Choir Pad" and "Honky Tonk" in internal bank A, their bytes filled
// from `seed`: two sets' Programs of one name are two sounds.
std::string same_names_pcg(std::uint8_t seed) {
    PcgFixture pcg(PcgModel::Duderu);
    auto& bank = pcg.program_bank(PcgIdentity::internal(0)).count(2);
    for (const auto& [slot, name] : {std::pair{0, "Vox Choir Pad"}, std::pair{1, "Honky Tonk"}})
        bank.object(static_cast<std::size_t>(slot),
                    testkit::pcg_program_record(PcgModel::Duderu, {.name = name, .fill_seed = seed}));
    Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Two sets' Programs of one name, placed together: the read-me names each beside its set, not one
// sound listed twice.
TEST_F(PlacementProcess, TheReadMeNamesTheSetBesideANameTwoSetsShare) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    std::map<std::string, std::string> sets;  // package id -> set name
    for (const auto& [name, seed] : {std::pair{"SUMMER", 1}, std::pair{"LIVE_2024", 2}}) {
        const testkit::SetFolder set =
            testkit::piano_set_folder(base_ / "same", name, same_names_pcg(static_cast<std::uint8_t>(seed)));
        const std::string id = result("donor.import", Json::object({{"path", set.root.string()}}))["packageId"];
        sets[id] = name;
        for (int slot : {0, 1})
            result("plexa.place_object", Json::object({{"packageId", id}, {"deviceBankId", 0}, {"slot", slot},
                                                       {"targetSlot", 0}, {"bankOnly", true}}));
    }
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported =
        result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Both"}, {"dryRun", false}}));
    const std::string bytes = testkit::read_file(out / "Both" / "Both.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(std::string_view(bytes))).problems, std::vector<std::string>{});
    const std::string read_me = testkit::read_file(out / "Both" / "README_LOAD_INSTRUCTIONS.txt");
    for (const char* sound : {"Vox Choir Pad", "Honky Tonk"}) {
        for (const char* set : {"SUMMER", "LIVE_2024"}) {
            const std::string named = "- Your sound " + std::string(sound) + " (from " + set + ") takes the place of ";
            EXPECT_NE(read_me.find(named), std::string::npos) << named << "\n" << read_me;
        }
        EXPECT_EQ(read_me.find("- Your sound " + std::string(sound) + " takes the place of "), std::string::npos) << read_me;
    }
    // The saved set's own Programs share no name with another set's: they stay as they are named.
    EXPECT_EQ(read_me.find("(from Saved)"), std::string::npos) << read_me;
    // The result's list of where the new sounds are names them alike.
    for (const char* sound : {"Vox Choir Pad", "Honky Tonk"})
        for (const char* set : {"SUMMER", "LIVE_2024"}) {
            const std::string named = "In banks only: " + std::string(sound) + " (from " + set + ") -> Program ";
            const auto& placed = exported["placedAt"];
            EXPECT_TRUE(std::any_of(placed.begin(), placed.end(), [&](const Json& line) {
                return line.get<std::string>().starts_with(named);
            })) << named << "\n" << dump_json(placed);
        }
    // So does the Checks page's Size budget row.
    std::string budget;
    const Json checked = result("validation.run");
    for (const Json& finding : checked["findings"])
        if (finding["check"] == "Size budget" && finding["level"] == "info") budget = finding.value("detail", "");
    for (const char* sound : {"Vox Choir Pad", "Honky Tonk"})
        for (const char* set : {"SUMMER", "LIVE_2024"})
            EXPECT_NE(budget.find(std::string(sound) + " (from " + set + ")"), std::string::npos) << budget;
}

// The destination picker names the set the new set is built on as the read-me does once the
// sounds it asks about are placed: before the first placement, and when the sounds about to be
// placed outnumber those of the set the export builds on now.
TEST_F(PlacementProcess, ThePickersBaseIsTheReadMesBeforeAndAfterEachPlacement) {
    start();
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    std::map<std::string, std::string> ids;  // set name -> package id
    for (const char* name : {"SUMMER", "LIVE_2024"})
        ids[name] = result("donor.import", Json::object({{"path", testkit::piano_set_folder(base_ / "base", name,
                                                                                             keyboard_pcg())
                                                                          .root.string()}}))["packageId"];
    const auto picker = [&](const Json& objects) {
        return result("plexa.target_banks", Json::object({{"objectType", "Program"}, {"objects", objects}}));
    };
    const auto sounds = [&](const std::string& set, const std::vector<int>& slots, int first_target) {
        Json objects = Json::array();
        for (int slot : slots)
            objects.push_back(Json::object({{"packageId", ids[set]}, {"deviceBankId", 0}, {"slot", slot},
                                            {"targetSlot", first_target++}}));
        return objects;
    };
    struct Step {
        std::string set;
        std::vector<int> slots;
        std::string named;  // the set the picker names before the placing: the export's then
        std::string base;   // the set the read-me names after it
    };
    // LIVE_2024's one sound makes the base; then SUMMER's two outnumber it. The picker names the
    // base as the project stands, says the one the sounds would bring, and the placing says the
    // change as it comes, with the bank the sounds now go to.
    int target = 0;
    int exported = 0;
    for (const Step& step : {Step{"LIVE_2024", {0}, "LIVE_2024", "LIVE_2024"}, Step{"SUMMER", {0, 1}, "LIVE_2024", "SUMMER"}}) {
        SCOPED_TRACE(step.set);
        const Json objects = sounds(step.set, step.slots, target);
        const Json before = picker(objects);
        const std::string note = before["baseNote"].get<std::string>();
        EXPECT_NE(note.find("set " + step.named + ","), std::string::npos) << note;
        const bool changes = step.named != step.base;
        EXPECT_EQ(before.contains("baseChange"), changes) << dump_json(before);
        if (changes)
            EXPECT_EQ(before["baseChange"], "Placing these sounds builds your new set on an empty copy of your own "
                                            "DUDERU set " + step.base + " in place of an empty copy of your own DUDERU "
                                            "set " + step.named + ", and your sounds then go to its banks.");
        const Json placed = result("plexa.place_object", Json::object({{"packageId", ids[step.set]}, {"objects", objects}}));
        ASSERT_TRUE(placed.contains("baseChanged")) << dump_json(placed);
        target += static_cast<int>(step.slots.size());
        if (changes) {
            EXPECT_EQ(placed["baseChanged"]["text"],
                      "Your new set is now built on an empty copy of your own DUDERU set " + step.base +
                          ", in place of an empty copy of your own DUDERU set " + step.named +
                          ": your sounds go to INT-A.")
                << dump_json(placed);
            EXPECT_EQ(placed["baseChanged"]["banks"], Json::array({"INT-A"}));
        } else {
            EXPECT_TRUE(placed["baseChanged"].is_null()) << dump_json(placed["baseChanged"]);
        }
        const std::string after = picker(Json::array())["baseNote"].get<std::string>();
        EXPECT_NE(after.find("set " + step.base + ","), std::string::npos) << after;
        const fs::path out = base_ / ("out" + std::to_string(++exported));
        fs::create_directories(out);
        result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}, {"dryRun", false}}));
        const std::string read_me = testkit::read_file(out / "Gig" / "README_LOAD_INSTRUCTIONS.txt");
        EXPECT_NE(read_me.find("\nWHAT THIS IS\n" + after + "\n"), std::string::npos) << read_me;
        // Asked again after the export, the picker keeps naming the read-me's base.
        EXPECT_EQ(picker(sounds(step.set, {2}, target))["baseNote"], after);
    }
}

// A sound of a NAUTILUS set (which a DUDERU cannot load) placed, then two sounds of one DUDERU set
// one by one into the new set for a DUDERU: it is built on an empty copy of that set all along, so
// neither the picker nor the placing tells of another base.
TEST_F(PlacementProcess, SoundsOfOneSetPlacedInTurnKeepTheBaseTheyBuildOn) {
    start();
    const std::string live =
        result("donor.import", Json::object({{"path", testkit::piano_set_folder(base_ / "base", "LIVE_2024",
                                                                                keyboard_pcg())
                                                          .root.string()}}))["packageId"];
    const testkit::SetFolder nord = testkit::piano_set_folder(base_ / "sets", "Nord", alpha_pcg(PcgModel::Nautilus));
    const std::string other = result("donor.import", Json::object({{"path", nord.root.string()}}))["packageId"];
    result("plexa.place", Json::object({{"packageId", other}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 9}}));
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const auto base_note = [&] {
        return result("plexa.target_banks", Json::object({{"objects", Json::array()}}))["baseNote"].get<std::string>();
    };
    const std::string built_on = "Your new set is built on an empty copy of your own DUDERU set LIVE_2024,";
    EXPECT_EQ(base_note().find(built_on), 0u) << base_note();
    for (const int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        const Json objects = Json::array({Json::object({{"packageId", live}, {"deviceBankId", 0}, {"slot", slot},
                                                        {"targetSlot", slot}})});
        const Json picked = result("plexa.target_banks", Json::object({{"objectType", "Program"}, {"objects", objects}}));
        EXPECT_FALSE(picked.contains("baseChange")) << dump_json(picked["baseChange"]);
        const Json placed = result("plexa.place_object", Json::object({{"packageId", live}, {"objects", objects}}));
        ASSERT_TRUE(placed.contains("baseChanged")) << dump_json(placed);
        EXPECT_TRUE(placed["baseChanged"].is_null()) << dump_json(placed["baseChanged"]);
        EXPECT_EQ(base_note().find(built_on), 0u) << base_note();
    }
}

// Adding to the saved set, whose own Set List 000 keeps the new set's 000 off that number: a sound
// into the banks only needs no Set List, so a request naming none is the bank placement it is.
TEST_F(PlacementProcess, ABankOnlySoundAddedToTheUsersSetNeedsNoSetList) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string alpha = result("donor.import", Json::object({{"path", (base_ / "sets" / "Alpha").string()}}))
                                  ["packageId"].get<std::string>();
    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", package_}, {"intoSetList", ""}}));
    const Json lists = result("plexa.setlists");
    for (const Json& list : lists["setLists"]) EXPECT_NE(list["index"], 0) << dump_json(list);

    // Asked before adding, where it would go: nothing is added, and the placing then puts it there.
    const Json ahead = result("plexa.adding_places", Json::object({{"packageId", alpha}, {"objects", Json::array({
                                                                       Json::object({{"deviceBankId", 0}, {"slot", 3}})})}}));
    ASSERT_EQ(ahead["placedAt"].size(), 1u) << dump_json(ahead);
    EXPECT_EQ(ahead["placedAt"][0]["name"], "Lead") << dump_json(ahead);
    EXPECT_TRUE(testkit::working_file(data_).patches.empty());
    const Json state = result("plexa.place_object", Json::object({{"packageId", alpha}, {"deviceBankId", 0},
                                                                   {"slot", 3}, {"targetSlot", 0},
                                                                   {"bankOnly", true}}));
    ASSERT_EQ(state["bankPlacements"].size(), 1u) << dump_json(state);
    EXPECT_EQ(state["placedAt"][0]["place"], ahead["placedAt"][0]["place"]) << dump_json(state);
    EXPECT_NE(ahead["placedAt"][0]["place"], "") << dump_json(ahead);
    EXPECT_EQ(state["bankPlacements"][0]["name"], "Lead");
    // The Set Lists page's list of bank-only sounds says the same place.
    EXPECT_EQ(state["bankPlacements"][0]["placedAt"], ahead["placedAt"][0]["place"]) << dump_json(state);
    const Project saved = testkit::working_file(data_);
    ASSERT_EQ(saved.patches.size(), 1u);
    EXPECT_EQ(saved.patches[0].target_bank, "BANK");
    EXPECT_EQ(result("plexa.undo")["undone"], "Added Program 'Lead' to a free Program slot chosen at export");
}

// A sound of the user's own set, placed in banks only while a new set was built, is already in
// that set once sounds are added to it, and so is another set's sound of the same name and bytes:
// the state says so; a sound the set lacks is placed.
TEST_F(PlacementProcess, TheUsersOwnSoundInBanksOnlyIsAlreadyInTheirSet) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string alpha = result("donor.import", Json::object({{"path", (base_ / "sets" / "Alpha").string()}}))
                                  ["packageId"].get<std::string>();
    result("plexa.place_object", with_package({{"deviceBankId", 0}, {"slot", 1}, {"targetSlot", 0}, {"bankOnly", true}}));
    for (const int slot : {2, 3})
        result("plexa.place_object", Json::object({{"packageId", alpha}, {"deviceBankId", 0}, {"slot", slot},
                                                   {"targetSlot", 0}, {"bankOnly", true}}));
    result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", package_}, {"intoSetList", ""}}));
    const Json state = result("plexa.state");
    std::map<std::string, Json> rows;
    for (const Json& row : state["bankPlacements"])
        rows[row["donorName"].get<std::string>() + " " + row["name"].get<std::string>()] = row;
    ASSERT_EQ(rows.size(), 3u) << dump_json(state);
    EXPECT_EQ(rows["Saved Bass"]["alreadyInYourSet"], true) << dump_json(state);
    EXPECT_EQ(rows["Saved Bass"]["placedAt"], "INT-A 001") << dump_json(state);
    EXPECT_EQ(rows["Alpha Pad"]["alreadyInYourSet"], true) << dump_json(state);
    EXPECT_EQ(rows["Alpha Pad"]["placedAt"], "INT-A 002") << dump_json(state);
    EXPECT_EQ(rows["Alpha Lead"]["alreadyInYourSet"], false) << dump_json(state);
}

// Adding to the user's own set, the refusals of Songs and of removing a set whose sounds are
// placed name that set; back in a new set they name the new set.
TEST_F(PlacementProcess, RefusalsNameTheUsersSetWhileSoundsAreAddedToIt) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const std::string alpha = result("donor.import", Json::object({{"path", (base_ / "sets" / "Alpha").string()}}))
                                  ["packageId"].get<std::string>();
    const Json song = Json::object({{"packageId", alpha}, {"setListIndex", 0}, {"slotIndex", 2}, {"targetSlot", 1}});
    const Json songs = Json::object({{"packageId", alpha}, {"setListIndex", 1}});
    for (const std::string& set : {std::string("your set Saved"), std::string("your new set")}) {
        SCOPED_TRACE(set);
        if (set == "your new set") result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
        else result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", package_}, {"intoSetList", ""}}));
        EXPECT_EQ(refusal("plexa.place", song), "ValueError: This slot plays a Song (sequencer data), and " + set +
                                                    " carries Programs and Combinations only, so it cannot be placed.");
        EXPECT_EQ(refusal("plexa.place_setlist", songs),
                  "ValueError: That Set List holds only Songs, which " + set + " does not carry.");
        result("plexa.place_object", Json::object({{"packageId", alpha}, {"deviceBankId", 0}, {"slot", 3},
                                                   {"targetSlot", 0}, {"bankOnly", true}}));
        const std::string removal = refusal("donor.remove", Json::object({{"packageId", alpha}}));
        EXPECT_EQ(removal.rfind("ValueError: 1 sound(s) from 'Alpha' are placed in " + set + ": ", 0), 0u) << removal;
        result("plexa.undo");
    }
}

// The base the picker names is the base the export then builds on, whichever set the sound comes from.
TEST_F(PlacementProcess, ThePickerNamesTheBaseTheExportUses) {
    start(false, true);
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    // A second set the DUDERU saved, smaller than the first.
    PcgFixture spring(PcgModel::Duderu);
    auto& bank = spring.program_bank(PcgIdentity::internal(0)).count(64).names({"Spring Pad", "Spring Keys"});
    for (std::size_t slot = 2; slot < 64; ++slot) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    spring.combination_bank(PcgIdentity::internal(0)).count(8).names(std::vector<std::string>(8, "Init Combination"));
    spring.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Spring Pad", .bank = 0, .patch = 0});
    spring.sdb1(1).list_name(0, "Gig");
    const Bytes bytes = spring.bytes();
    const testkit::SetFolder folder =
        testkit::piano_set_folder(base_ / "spring", "SPRING", std::string(bytes.begin(), bytes.end()));
    const std::string other = result("donor.import", Json::object({{"path", folder.root.string()}}))["packageId"];
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    int exports = 0;
    // One sound of each set placed in turn, each after the picker was asked about it.
    const std::pair<std::string, std::int64_t> sounds[] = {{package_, 0}, {other, 1}, {package_, 1}};
    for (const auto& [from, slot] : sounds) {
        SCOPED_TRACE(from + " " + std::to_string(slot));
        const Json picker = result("plexa.target_banks", Json::object({{"objects", Json::array({Json::object(
                                   {{"packageId", from}, {"deviceBankId", 0}, {"slot", slot}})})}}));
        result("plexa.place_object", Json::object({{"packageId", from}, {"deviceBankId", 0}, {"slot", slot},
                                                   {"targetSlot", exports}}));
        const std::string name = "Base" + std::to_string(++exports);
        result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", name}, {"dryRun", false}}));
        const std::string read_me = testkit::read_file(out / name / "README_LOAD_INSTRUCTIONS.txt");
        const std::string note = picker["baseNote"].get<std::string>();
        ASSERT_FALSE(note.empty()) << dump_json(picker);
        EXPECT_NE(read_me.find(note), std::string::npos) << note << "\n" << read_me;
    }
}

TEST_F(PlacementProcess, NautilusSoundsAreRefusedForADuderuInTheExportsWords) {
    start();
    const testkit::SetFolder nautilus = testkit::piano_set_folder(base_ / "sets", "Nord", alpha_pcg(PcgModel::Nautilus));
    const std::string other =
        result("donor.import", Json::object({{"path", nautilus.root.string()}}))["packageId"].get<std::string>();
    // Placed while building for a NAUTILUS, the export for a DUDERU refuses Keys in these words.
    result("plexa.place", Json::object({{"packageId", other}, {"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 9}}));
    result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json dry = result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "One"},
                                                          {"dryRun", true}}));
    std::string words;
    for (const Json& error : dry["blockingErrors"])
        if (error.get<std::string>().find("come from a Nautilus set") != std::string::npos) words = error.get<std::string>();
    ASSERT_FALSE(words.empty()) << dump_json(dry);
    // The export names where the sound is placed; a placement refused names the sound alone.
    const std::string place = " (Set List 000, slot 009)";
    ASSERT_NE(words.find("Keys" + place), std::string::npos) << words;
    words.erase(words.find(place), place.size());
    result("plexa.clear", Json::object({{"targetSlot", 9}}));

    struct Case {
        const char* method;
        Json params;
    };
    const Case cases[] = {
        {"plexa.place", {{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 4}}},
        {"plexa.place_object", {{"deviceBankId", 0}, {"slot", 0}, {"targetSlot", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        Json params = c.params;
        params["packageId"] = other;
        EXPECT_EQ(refusal(c.method, params), "ValueError: " + words);
    }
    const std::string whole = refusal("plexa.place_setlist", Json::object({{"packageId", other}, {"setListIndex", 0}}));
    EXPECT_TRUE(whole.starts_with("ValueError: 4 sound(s) come from a Nautilus set and cannot go into a set built for a "
                                  "Duderu: ")) << whole;
    EXPECT_TRUE(result("plexa.state", Json::object({{"targetSetList", "000"}}))["placements"].empty());
    // The DUDERU set's own sounds still go in.
    EXPECT_EQ(slots_of(result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 4}}))),
              (Slots{{4, "Keys"}}));
}

// Each change once more with the data folder made read-only just before it: the save fails, and
// project file, undo history and provenance rows are as they were.
TEST_F(PlacementProcess, AFailedSaveLeavesProjectHistoryAndRowsAsTheyWere) {
    start(true);
    result("plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 0}, {"targetSlot", 1}}));
    result("plexa.place_object", with_package({{"deviceBankId", 0}, {"slot", 1}, {"targetSlot", 0}, {"bankOnly", true}}));
    struct Case {
        const char* method;
        Json params;
    };
    const Case cases[] = {
        {"plexa.place", with_package({{"setListIndex", 0}, {"slotIndex", 1}, {"targetSlot", 2}})},
        {"plexa.place_setlist", with_package({{"setListIndex", 0}})},
        {"plexa.place_object", with_package({{"deviceBankId", 0}, {"slot", 2}, {"targetSlot", 4}})},
        {"plexa.pin_slot", Json::object({{"targetSlot", 1}, {"bank", "B"}, {"slot", 3}})},
        {"plexa.clear", Json::object({{"targetSlot", 1}})},
        {"plexa.clear", Json::object({{"targetSlots", Json::parse("[1]")}})},
        {"plexa.move", Json::object({{"fromSlot", 1}, {"toSlot", 9}})},
        {"plexa.copy", Json::object({{"fromSlot", 1}, {"toSlot", 9}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + dump_json(c.params));
        const std::string saved = project_text();
        const Json state = result("plexa.state");
        const std::int64_t objects = rows("SELECT COUNT(*) FROM object");
        const std::int64_t placements = rows("SELECT COUNT(*) FROM placement");
        fs::permissions(data_, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string refused = refusal(c.method, c.params);
        fs::permissions(data_, fs::perms::owner_all);
        EXPECT_TRUE(refused.starts_with("PermissionError: ")) << refused;
        EXPECT_EQ(project_text(), saved);
        EXPECT_EQ(result("plexa.state"), state);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM object"), objects);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM placement"), placements);
        // The last undo step is still the last successful change.
        EXPECT_EQ(result("plexa.undo")["undone"], "Added Program 'Bass' to a free Program slot chosen at export");
        result("plexa.redo");
    }
    EXPECT_EQ(rows("SELECT COUNT(*) FROM op_transaction WHERE committed_at IS NULL"), 8);
}

}  // namespace
}  // namespace quorvex
