// A NAUTILUS owner's Set Lists through the real engine process, on the owner's set STUDIO_N, whose
// file holds all 128 Set Lists as the keyboard saves them: a whole DUDERU Set List put into a new
// Set List of a new set, sounds added to STUDIO_N in a new empty Set List, and a visit to adding
// and back, each exported and read back in both places the file keeps its Set Lists. A set whose
// file holds fewer Set Lists (another program cut it down) refuses a Set List it has no place for
// as the sounds are placed, in the words the Checks page and the export then use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/chunk_reader.hpp"
#include "support/checks/shown_numbers.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/checks/set_list_read.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

class NautilusSetLists : public ::testing::Test {
protected:
    NautilusSetLists() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    // STUDIO_N with `set_lists` Set Lists, ROM_INT (a DUDERU set on the ROM, Set List 000 "Gig"
    // playing Vox Choir Pad) and KEYS_N (a NAUTILUS set whose Gamma Keys plays its own samples).
    void start(std::size_t set_lists, bool slots_in_sdb1 = true) {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        studio_ = engine_.import(
            testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg(set_lists, slots_in_sdb1)).root);
        rom_ = engine_.import(testkit::own_int_a_set(base_ / "sets", "ROM_INT", false).root);
        const testkit::SetFolder keys = testkit::banked_donor_set(base_ / "sets", "KEYS_N", testkit::KEYS_SET_BANK,
                                                                  {testkit::KEYS_MULTISAMPLE}, testkit::keys_set_pcg());
        keys_ = engine_.import(keys.root);
        keys_bank_ = parse_pcg_inventory(keys.pcg).bank_maps.front().device_bank_id;
    }

    Json add_whole_gig() {
        return engine_.call("plexa.place_setlist",
                            Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"newSetList", true}}));
    }
    // ROM_INT's Set List 000 slot 000 (Vox Choir Pad) into Set List `list` slot `slot`.
    Json place_vox(const std::string& list, int slot) {
        return engine_.call("plexa.place", Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"slotIndex", 0},
                                                         {"targetSetList", list}, {"targetSlot", slot}}));
    }
    // KEYS_N's Gamma Keys into Set List `list` slot 000, or into the banks only.
    Json place_gamma(const std::string& list, bool bank_only) {
        return engine_.call("plexa.place_object",
                            Json::object({{"packageId", keys_}, {"objectType", "Program"}, {"deviceBankId", keys_bank_},
                                          {"slot", 1}, {"targetSetList", list}, {"targetSlot", 0},
                                          {"bankOnly", bank_only}}));
    }
    // STUDIO_N's own Concert Grand 2 into Set List 000 slot 000.
    Json place_grand() {
        return engine_.call("plexa.place_object",
                            Json::object({{"packageId", studio_}, {"objectType", "Program"}, {"deviceBankId", 0},
                                          {"slot", 2}, {"targetSetList", "000"}, {"targetSlot", 0}}));
    }
    Json adding(const Json& into = nullptr) {
        Json params = Json::object({{"mode", "add"}, {"packageId", studio_}, {"samples", "carry"}});
        if (!into.is_null()) params["intoSetList"] = into;
        return engine_.result("plexa.set_build_mode", params);
    }

    // The package `name` exported, its Set Lists read back as the keyboard reads them; every
    // independent reading passes.
    testkit::SetListRead exported(const std::string& name, std::size_t set_lists = 128) {
        const fs::path out = base_ / "out";
        fs::create_directories(out);
        const Json reply = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", name}}));
        EXPECT_EQ(reply["ok"], true) << dump_json(reply);
        if (reply["ok"] != true) return {};
        EXPECT_EQ(reply["result"]["blockingErrors"], Json::array()) << dump_json(reply);
        const fs::path package = out / name;
        const std::string pcg = testkit::read_file(package / (name + ".PCG"));
        EXPECT_EQ(testkit::check_pcg(ByteView(pcg)).problems, std::vector<std::string>{});
        EXPECT_EQ(testkit::read_package(package, name, PcgModel::Nautilus).problems, std::vector<std::string>{});
        testkit::SetListRead lists = testkit::read_set_lists(ByteView(pcg));
        EXPECT_EQ(lists.problems, std::vector<std::string>{});
        EXPECT_EQ(lists.sbk1.size(), set_lists);
        return lists;
    }

    // The Set Lists of the new set as the window lists them: number, and how many sounds.
    std::vector<std::string> set_lists_shown() {
        std::vector<std::string> lists;
        const Json shown = engine_.result("plexa.setlists");
        for (const Json& list : shown["setLists"])
            lists.push_back(testkit::shown_number(list["index"].get<std::int64_t>()) + ":" + std::to_string(list["placements"].get<int>()));
        return lists;
    }

    std::string project_file() const { return testkit::read_file(engine_.data() / "project.psproj"); }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::string studio_;
    std::string rom_;
    std::string keys_;
    std::int64_t keys_bank_ = 0;
};

TEST_F(NautilusSetLists, AWholeListInANewSetListOfANewSetIsWrittenThere) {
    start(128);
    const Json placed = add_whole_gig();
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    ASSERT_EQ(placed["result"]["targetSetList"], "001") << dump_json(placed);
    const testkit::SetListRead lists = exported("GIGN");
    ASSERT_EQ(lists.sbk1.count(1), 1u);
    EXPECT_EQ(lists.sbk1.at(1).name, "Gig");
    EXPECT_EQ(lists.sbk1.at(1).slots[0].name, "Vox Choir Pad");
    EXPECT_EQ(lists.sbk1.at(1).slots[0].type, 1);
    // Set List 000 of the new set holds nothing.
    EXPECT_EQ(lists.sbk1.at(0).slots[0].name, "");
}

TEST_F(NautilusSetLists, AddingInANewEmptySetListKeepsTheOwnersListAndWritesTheNewOne) {
    start(128);
    const Json mode = adding();
    ASSERT_EQ(mode.value("newSetList", std::string()), "001") << dump_json(mode);
    EXPECT_FALSE(mode.contains("newSetListNoPlace")) << dump_json(mode);
    const Json placed = place_gamma("001", false);
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    const testkit::SetListRead lists = exported("STUDIO_ADD");
    ASSERT_EQ(lists.sbk1.count(1), 1u);
    EXPECT_EQ(lists.sbk1.at(0).name, "Studio");
    EXPECT_EQ(lists.sbk1.at(0).slots[0].name, "Concert Grand 1");
    EXPECT_EQ(lists.sbk1.at(1).slots[0].name, "Gamma Keys");
}

TEST_F(NautilusSetLists, AVisitToAddingAndBackLeavesTheNewSetAsItWas) {
    start(128);
    ASSERT_EQ(place_grand()["ok"], true);
    const Json mode = adding();
    const std::string fresh = mode.value("newSetList", std::string());
    ASSERT_FALSE(fresh.empty()) << dump_json(mode);
    const Json gamma = place_gamma(fresh, true);
    ASSERT_EQ(gamma["ok"], true) << dump_json(gamma);
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
    EXPECT_EQ(set_lists_shown(), std::vector<std::string>{"000:1"});
    const testkit::SetListRead lists = exported("BACK");
    ASSERT_EQ(lists.sbk1.size(), 128u);
    EXPECT_EQ(lists.sbk1.at(0).slots[0].name, "Concert Grand 2");
    for (const auto& [index, list] : lists.sbk1)
        if (index != 0) EXPECT_EQ(list.slots[0].name, "") << testkit::shown_number(index);
    // After a restart too.
    engine_.stop();
    engine_.launch();
    exported("AGAIN");
}

// STUDIO_N cut down to its Set List 000: the words for a list after it, building a new set on it
// and adding to it.
// Neither names the set: the words are a refusal's too.
const std::string NO_PLACE_NEW =
    "Set List 001 has no place in your new set: the set it is built on holds Set List 000 only in its file. Put "
    "these sounds into Set List 000, or save that set again on your NAUTILUS, which keeps all 128 Set Lists, and "
    "import it again.";
const std::string NO_PLACE_ADDING_001 =
    "Set List 001 has no place in your set: its file holds Set List 000 only. Put these sounds into "
    "Set List 000, or save the set again on your NAUTILUS, which keeps all 128 Set Lists, and import it again.";

// "+ New" refused: the reason without the number the new list would take.
const std::string NEW_REFUSED_NEW =
    "The set your new set is built on holds Set List 000 only in its file: a new Set List has no place in it. Put "
    "these sounds into Set List 000, or save that set again on your NAUTILUS, which keeps all 128 Set Lists, and "
    "import it again.";
// The same where the sounds being placed would build the new set on that set.
const std::string NEW_REFUSED_BROUGHT =
    "The set these sounds would build your new set on holds Set List 000 only in its file: a new Set List has no "
    "place in it. Put these sounds into Set List 000, or save that set again on your NAUTILUS, which keeps all 128 "
    "Set Lists, and import it again.";
const std::string NEW_REFUSED_ADDING =
    "Your set's file holds Set List 000 only: a new Set List has no place in it. Put these sounds into Set List 000, "
    "or save the set again on your NAUTILUS, which keeps all 128 Set Lists, and import it again.";

bool holds(const Json& texts, const std::string& text) {
    for (const Json& each : texts)
        if (each == text) return true;
    return false;
}

TEST_F(NautilusSetLists, ASetWithOneSetListRefusesAnotherAsItIsPlacedAndTheChecksSayTheSame) {
    start(1);
    const std::string before = project_file();
    const Json whole = add_whole_gig();
    ASSERT_EQ(whole["ok"], false) << dump_json(whole);
    // Nothing placed yet: the list's sounds would build the new set on the cut-down set.
    EXPECT_EQ(whole["error"]["message"], NEW_REFUSED_BROUGHT);
    // A choice refused for its reason, which the window says without calling it a failure.
    EXPECT_EQ(whole["error"].value("refused", false), true);
    EXPECT_EQ(project_file(), before);
    ASSERT_EQ(place_grand()["ok"], true);

    // Adding to the set, the new set's list gives way to the owner's Set List 000, onto a number the
    // file does not hold: the switch says so, and the Checks page in the same words.
    const Json mode = adding();
    EXPECT_TRUE(holds(mode.value("refusesNow", Json::array()), NO_PLACE_ADDING_001)) << dump_json(mode);
    Json findings = Json::array();
    const Json checked = engine_.result("validation.run");
    for (const Json& finding : checked["findings"])
        if (finding["level"] == "error") findings.push_back(finding["message"]);
    EXPECT_TRUE(holds(findings, NO_PLACE_ADDING_001)) << dump_json(findings);
    // A sound put into the owner's banks only while adding is in no Set List.
    const Json gamma = place_gamma(mode.value("newSetList", std::string("001")), true);
    ASSERT_EQ(gamma["ok"], true) << dump_json(gamma);
    // Another sound into the list already refused is refused too, and changes nothing.
    const std::string adding_before = project_file();
    const Json more = engine_.call("plexa.place_object",
                                   Json::object({{"packageId", keys_}, {"objectType", "Program"}, {"deviceBankId", keys_bank_},
                                                 {"slot", 1}, {"targetSetList", "001"}, {"targetSlot", 3}}));
    ASSERT_EQ(more["ok"], false) << dump_json(more);
    EXPECT_EQ(more["error"]["message"], NO_PLACE_ADDING_001);
    EXPECT_EQ(project_file(), adding_before);

    // Back to a new set, nothing stands in the way.
    EXPECT_FALSE(engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}})).contains("refusesNow"));
    const testkit::SetListRead lists = exported("ONE", 1);
    ASSERT_EQ(lists.sbk1.count(0), 1u);
    EXPECT_EQ(lists.sbk1.at(0).slots[0].name, "Concert Grand 2");
}

// Adding to a set whose file holds Set List 000 only, the word on where the Set List sounds go
// says they cannot go into a new list, why, and the sounds placed there, for which the export
// writes nothing, as the placing and the export then do.
const std::string NO_NEW_LIST_ADDING =
    "The Set List sounds cannot go into a new list in your set. " + NO_PLACE_ADDING_001;

TEST_F(NautilusSetLists, AddingToAOneListSetSaysASoundPlacedInTheNewListIsRefused) {
    start(1);
    const Json mode = adding();
    EXPECT_EQ(mode.value("newSetListNoPlace", std::string()), NO_NEW_LIST_ADDING + " A sound placed there is refused.")
        << dump_json(mode);
    const Json gamma = place_gamma(mode.value("newSetList", std::string("001")), false);
    ASSERT_EQ(gamma["ok"], false) << dump_json(gamma);
    EXPECT_EQ(gamma["error"]["message"], NO_PLACE_ADDING_001);
}

TEST_F(NautilusSetLists, AddingToAOneListSetNamesOnceEachSoundThatStopsTheExport) {
    start(1);
    // Concert Grand 2, twice in the new set's Set List 000, which gives way to the owner's list.
    ASSERT_EQ(place_grand()["ok"], true);
    const Json again = engine_.call("plexa.place_object",
                                    Json::object({{"packageId", studio_}, {"objectType", "Program"}, {"deviceBankId", 0},
                                                  {"slot", 2}, {"targetSetList", "000"}, {"targetSlot", 1}}));
    ASSERT_EQ(again["ok"], true) << dump_json(again);
    const Json mode = adding();
    EXPECT_EQ(mode.value("newSetListNoPlace", std::string()),
              NO_NEW_LIST_ADDING + " Nothing is exported while these sounds are placed in Set List 001: 'Concert Grand 2'.")
        << dump_json(mode);
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported =
        engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "REFUSED"}}));
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    EXPECT_EQ(exported["error"]["message"],
              "Nothing was exported: this set cannot play on the keyboard as it is.\n\n• " + NO_PLACE_ADDING_001);
    EXPECT_FALSE(fs::exists(out / "REFUSED"));
}

// A Set List the base has no place for is never made: "+ New" and a copy of a list are refused in
// the words the listing gives before either is asked, naming no number the page does not show; a
// copy to a number the user gave names that number. The project stays as it was.
TEST_F(NautilusSetLists, ANewSetListOnAOneListBaseIsRefusedAndNotOffered) {
    start(1);
    ASSERT_EQ(place_grand()["ok"], true);
    const Json shown = engine_.result("plexa.setlists");
    EXPECT_EQ(shown.value("newSetListRefused", std::string()), NEW_REFUSED_NEW) << dump_json(shown);
    const std::string before = project_file();
    const Json made = engine_.call("plexa.add_setlist");
    ASSERT_EQ(made["ok"], false) << dump_json(made);
    EXPECT_EQ(made["error"]["message"], NEW_REFUSED_NEW);
    const Json copied = engine_.call("plexa.duplicate_setlist", Json::object({{"sourceSetList", "000"}}));
    ASSERT_EQ(copied["ok"], false) << dump_json(copied);
    EXPECT_EQ(copied["error"]["message"], NEW_REFUSED_NEW);
    const Json written = engine_.call("plexa.duplicate_setlist",
                                      Json::object({{"sourceSetList", "000"}, {"targetSetList", "001"}}));
    ASSERT_EQ(written["ok"], false) << dump_json(written);
    EXPECT_EQ(written["error"]["message"], NO_PLACE_NEW);
    EXPECT_EQ(project_file(), before);
    EXPECT_EQ(set_lists_shown(), std::vector<std::string>{"000:1"});
}

// Adding to that set, a sound placed in the new set's Set List 000 stays in the list that gives
// way to the owner's, and "+ New" is refused as in a new set, in the words of the file's room.

TEST_F(NautilusSetLists, ANewSetListWhileAddingToAOneListSetIsRefusedAndNotOffered) {
    start(1);
    ASSERT_EQ(place_grand()["ok"], true);
    adding();
    EXPECT_EQ(set_lists_shown(), std::vector<std::string>{"001:1"});
    const Json shown = engine_.result("plexa.setlists");
    EXPECT_EQ(shown.value("newSetListRefused", std::string()), NEW_REFUSED_ADDING) << dump_json(shown);
    // The list it stays in is listed with why the export refuses it.
    ASSERT_EQ(shown["setLists"].size(), 1u) << dump_json(shown);
    EXPECT_EQ(shown["setLists"][0].value("noPlace", std::string()), NO_PLACE_ADDING_001) << dump_json(shown);
    const std::string before = project_file();
    const Json made = engine_.call("plexa.add_setlist");
    ASSERT_EQ(made["ok"], false) << dump_json(made);
    EXPECT_EQ(made["error"]["message"], NEW_REFUSED_ADDING);
    const Json copied = engine_.call("plexa.duplicate_setlist", Json::object({{"sourceSetList", "001"}}));
    ASSERT_EQ(copied["ok"], false) << dump_json(copied);
    EXPECT_EQ(copied["error"]["message"], NEW_REFUSED_ADDING);
    const Json whole = add_whole_gig();
    ASSERT_EQ(whole["ok"], false) << dump_json(whole);
    // Naming no number the page does not show: the one a new list would take is not on it.
    EXPECT_EQ(whole["error"]["message"], NEW_REFUSED_ADDING);
    EXPECT_EQ(project_file(), before);
}

// A sound added into the owner's Set List 000, then "A new empty Set List" chosen: no list is made
// for the Set List sounds where the file has no place, and none is named.
TEST_F(NautilusSetLists, ChoosingANewEmptyListOnAOneListSetMakesNone) {
    start(1);
    adding("000");
    const Json gamma = engine_.call("plexa.place_object",
                                    Json::object({{"packageId", keys_}, {"objectType", "Program"}, {"deviceBankId", keys_bank_},
                                                  {"slot", 1}, {"targetSetList", "000"}, {"targetSlot", 1}}));
    ASSERT_EQ(gamma["ok"], true) << dump_json(gamma);
    const Json mode = adding("");
    EXPECT_FALSE(mode.contains("newSetList")) << dump_json(mode);
    EXPECT_EQ(set_lists_shown(), std::vector<std::string>{"000:1"});
}

TEST_F(NautilusSetLists, ANewSetListOnABaseOfAll128IsOfferedAndMade) {
    start(128);
    ASSERT_EQ(place_grand()["ok"], true);
    const Json shown = engine_.result("plexa.setlists");
    EXPECT_FALSE(shown.contains("newSetListRefused")) << dump_json(shown);
    for (const Json& list : shown["setLists"]) EXPECT_FALSE(list.contains("noPlace")) << dump_json(shown);
    EXPECT_EQ(engine_.result("plexa.add_setlist")["index"], 1);
    EXPECT_EQ(engine_.result("plexa.duplicate_setlist", Json::object({{"sourceSetList", "000"}}))["index"], 2);
    EXPECT_EQ(set_lists_shown(), (std::vector<std::string>{"000:1", "001:0", "002:1"}));
}

// A step's words name a Set List by the number it has when they are told: adding to STUDIO_N moves
// the new set's Set List 000 off the owner's, and Undo names the list where it stands now.
TEST_F(NautilusSetLists, AStepNamesItsSetListByTheNumberItHasNow) {
    start(128);
    ASSERT_EQ(place_grand()["ok"], true);
    engine_.result("plexa.copy", Json::object({{"sourceSetList", "000"}, {"targetSetList", "000"}, {"fromSlot", 0},
                                               {"toSlot", 1}}));
    engine_.result("plexa.rename", Json::object({{"targetSetList", "000"}, {"name", "Encore"}}));
    const auto number_holding = [&](std::int64_t sounds) {
        const Json shown = engine_.result("plexa.setlists");
        for (const Json& list : shown["setLists"])
            if (list["placements"] == sounds) return zero_padded(list["index"].get<std::int64_t>());
        return std::string("none");
    };
    const auto next_undo = [&] { return engine_.result("plexa.project_file").value("nextUndo", std::string()); };
    EXPECT_EQ(next_undo(), "Renamed Set List 000 to 'Encore'");
    adding();
    const std::string moved = number_holding(2);
    ASSERT_NE(moved, "000");
    ASSERT_NE(moved, "none");
    EXPECT_EQ(next_undo(), "Renamed Set List " + moved + " to 'Encore'");
    const Json undone = engine_.result("plexa.undo");
    const std::string now = number_holding(2);
    EXPECT_EQ(undone["undone"], "Renamed Set List " + now + " to 'Encore'") << dump_json(undone);
    EXPECT_EQ(next_undo(), "Copied 'Concert Grand 2' from Set List " + now + ", slot 000 to Set List " + now + ", slot 001");
    // Back in a new set, the list is Set List 000 again, and the words say so.
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
    EXPECT_EQ(number_holding(2), "000");
    EXPECT_EQ(next_undo(), "Copied 'Concert Grand 2' from Set List 000, slot 000 to Set List 000, slot 001");
}

// The question "Add whole list" asks: the engine's dry runs name the destination it would refuse.
TEST_F(NautilusSetLists, TheDryRunsOfAWholeListSayWhichDestinationIsRefused) {
    start(1);
    ASSERT_EQ(place_grand()["ok"], true);
    const std::string before = project_file();
    auto dry = [&](bool new_list) {
        return engine_.result("plexa.place_setlist",
                              Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"newSetList", new_list},
                                            {"targetSetList", "000"}, {"dryRun", true}}));
    };
    const Json as_new = dry(true);
    // A new list is refused as "+ New" is.
    EXPECT_EQ(as_new.value("refused", std::string()), NEW_REFUSED_NEW) << dump_json(as_new);
    const Json into_shown = dry(false);
    EXPECT_FALSE(into_shown.contains("refused")) << dump_json(into_shown);
    // Vox Choir Pad goes to slot 000, which Concert Grand 2 holds: the shown list takes nothing.
    EXPECT_EQ(into_shown["placed"], 0) << dump_json(into_shown);
    EXPECT_EQ(project_file(), before);
}

// A whole list of a set cut down to Set List 000 moves the new set onto that set as it is placed:
// "Add whole list" never offers it, into a new list or a list shown, and its dry run says why in
// the words the placing then refuses with.
TEST_F(NautilusSetLists, TheDryRunOfAWholeListRefusesWhatItsPlacingRefuses) {
    start(128);
    const std::string cut =
        engine_.import(testkit::piano_set_folder(base_ / "cut", "CUT_N", testkit::studio_n_pcg(1)).root);
    for (const bool new_list : {true, false}) {
        SCOPED_TRACE(new_list ? "into a new list" : "into the list shown");
        if (!new_list) ASSERT_EQ(engine_.result("plexa.add_setlist")["index"], 1);
        const Json params = Json::object({{"packageId", cut}, {"setListIndex", 0}, {"newSetList", new_list},
                                          {"targetSetList", "001"}});
        Json dry = params;
        dry["dryRun"] = true;
        const std::string before = project_file();
        const Json asked = engine_.result("plexa.place_setlist", dry);
        // A new list, which the page does not show, is refused without its number; the list shown by it.
        const std::string refusal = new_list ? NEW_REFUSED_BROUGHT : NO_PLACE_NEW;
        EXPECT_EQ(asked.value("refused", std::string()), refusal) << dump_json(asked);
        const Json placed = engine_.call("plexa.place_setlist", params);
        ASSERT_EQ(placed["ok"], false) << dump_json(placed);
        EXPECT_EQ(placed["error"]["message"], refusal);
        EXPECT_EQ(project_file(), before);
    }
}

// The new set's empty Set List 000 stands aside as 001 while adding to the owner's set, and is
// back at 000 in a new set, whose base has no place for a 001: nothing is dropped.
TEST_F(NautilusSetLists, TheEmptyFirstListMovedAsideWhileAddingIsBackAt000InANewSet) {
    start(1);
    // Concert Grand 2 into the banks only: the new set is built on STUDIO_N, and has no sound in a Set List.
    const Json grand = engine_.call("plexa.place_object",
                                    Json::object({{"packageId", studio_}, {"objectType", "Program"}, {"deviceBankId", 0},
                                                  {"slot", 2}, {"targetSetList", "000"}, {"targetSlot", 0},
                                                  {"bankOnly", true}}));
    ASSERT_EQ(grand["ok"], true) << dump_json(grand);
    const Json mode = adding();
    ASSERT_EQ(mode.value("newSetList", std::string()), "001") << dump_json(mode);
    const Json back = engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
    EXPECT_FALSE(back.contains("setListsDropped")) << dump_json(back);
    EXPECT_FALSE(back.contains("refusesNow")) << dump_json(back);
    // The sound in the banks only is counted under Set List 000, as the window lists it.
    EXPECT_EQ(set_lists_shown(), std::vector<std::string>{"000:1"});
}

// Whatever way of building the user switches through, the new set keeps its Set List 000: a sound
// placed there afterwards is taken, and the keyboard reads it there.
struct SwitchesCase {
    const char* name;
    std::size_t set_lists;
    bool grand_first;                  // Concert Grand 2 in Set List 000 before the switches
    // "add", "add 000" (into the owner's Set List 000), "new", "+ New" (a Set List the user makes)
    std::vector<std::string> switches;
    std::vector<std::string> shown;     // the new set's Set Lists after the placement
};

TEST_F(NautilusSetLists, EverySwitchBackToANewSetKeepsItsSetList000) {
    const std::vector<SwitchesCase> cases = {
        {"OneListAddNew", 1, false, {"add", "new"}, {"000:1"}},
        {"OneListTwice", 1, false, {"add", "new", "add", "new"}, {"000:1"}},
        {"OneListPlacedFirst", 1, true, {"add", "new"}, {"000:2"}},
        {"AllListsAddNew", 128, false, {"add", "new"}, {"000:1"}},
        {"AllListsIntoOwn", 128, false, {"add", "add 000", "new"}, {"000:1"}},
        {"AllListsOwnThenNew", 128, false, {"add 000", "add", "new", "add", "new"}, {"000:1"}},
        {"AllListsPlacedFirst", 128, true, {"add", "add 000", "add", "new"}, {"000:2"}},
        // The empty list the user made stands in for the new set's first list: nothing in it is lost.
        {"AllListsBesideAListMade", 128, false, {"add", "+ New", "add 000", "new"}, {"000:1"}},
    };
    for (const SwitchesCase& each : cases) {
        SCOPED_TRACE(each.name);
        start(each.set_lists);
        if (each.grand_first) ASSERT_EQ(place_grand()["ok"], true);
        for (const std::string& to : each.switches) {
            if (to == "new")
                engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
            else if (to == "+ New")
                engine_.result("plexa.add_setlist");
            else
                adding(to == "add" ? Json() : Json("000"));
        }
        const Json placed = engine_.call("plexa.place_object",
                                         Json::object({{"packageId", studio_}, {"objectType", "Program"},
                                                       {"deviceBankId", 0}, {"slot", 2}, {"targetSetList", "000"},
                                                       {"targetSlot", 1}}));
        ASSERT_EQ(placed["ok"], true) << dump_json(placed);
        EXPECT_EQ(set_lists_shown(), each.shown);
        const testkit::SetListRead lists = exported(each.name, each.set_lists);
        ASSERT_EQ(lists.sbk1.count(0), 1u);
        EXPECT_EQ(lists.sbk1.at(0).slots[1].name, "Concert Grand 2");
        engine_.stop();
        for (const fs::directory_entry& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    }
}

// A set another program saved with a blank SDB1 copy of its Set List 000's slot, which the
// NAUTILUS never reads: a sound added to its banks only exports, the list kept as saved.
TEST_F(NautilusSetLists, AddingToASetWhoseSdb1CopyIsBlankKeepsItsListAsSaved) {
    start(1, false);
    adding();
    const Json gamma = place_gamma("001", true);
    ASSERT_EQ(gamma["ok"], true) << dump_json(gamma);
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json reply = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "KEPT"}}));
    ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    const std::string pcg = testkit::read_file(out / "KEPT" / "KEPT.PCG");
    EXPECT_EQ(testkit::check_pcg(ByteView(pcg)).problems, std::vector<std::string>{});
    EXPECT_EQ(testkit::read_package(out / "KEPT", "KEPT", PcgModel::Nautilus).problems, std::vector<std::string>{});
    const testkit::SetListRead lists = testkit::read_set_lists(ByteView(pcg));
    // The two copies disagree as they did in the saved set.
    EXPECT_EQ(lists.problems,
              std::vector<std::string>{"Set List 000 slot 000 is named 'Concert Grand 1' in SBK1 and '' in SDB1."});
    EXPECT_EQ(lists.sbk1.at(0).slots[0].name, "Concert Grand 1");
    EXPECT_EQ(lists.sbk1.at(0).slots[0].patch, 1);
    // The Checks page, reading the package, finds nothing wrong with it either.
    const Json checked = engine_.result("validation.run");
    bool verified = false;
    for (const Json& finding : checked["findings"]) {
        EXPECT_FALSE(finding["check"].get<std::string>().starts_with("PCG: ")) << dump_json(finding);
        verified = verified || finding["check"] == "PCG integrity";
    }
    EXPECT_TRUE(verified) << dump_json(checked);
}

}  // namespace
}  // namespace quorvex
