// A NAUTILUS owner who placed sounds into a new set switches to adding them to the own set
// STUDIO_N, through the real engine process: the switch names, once each, the placed sounds the
// export then refuses and why, their slots claim no place of STUDIO_N, and the way back names what
// is no longer refused with its place. The owner's own sound chosen at its own place is already in
// the set there, and every list the window and the export show says that one place, the one the
// package holds.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "parsers/chunk_reader.hpp"
#include "support/checks/shown_numbers.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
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

class AddingSwitch : public ::testing::Test {
protected:
    AddingSwitch() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    // STUDIO_N (Concert Grand 1 at A 001, Studio Pad 0 at G 000) and ROM_INT, a DUDERU set on the
    // ROM whose Set List 000 slot 000 plays Vox Choir Pad.
    void start() {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        studio_ = engine_.import(testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg()).root);
        rom_ = engine_.import(testkit::own_int_a_set(base_ / "sets", "ROM_INT", false).root);
    }
    // The label of bank `letter` as the picker offers it.
    std::string bank_label(const std::string& letter) {
        const Json banks = engine_.result("plexa.target_banks", Json::object({{"objectType", "Program"}}));
        for (const Json& bank : banks["banks"])
            if (bank["bankName"] == letter) return bank["label"];
        ADD_FAILURE() << "no bank " << letter << ": " << dump_json(banks);
        return {};
    }
    // STUDIO_N's Concert Grand 1 into the banks only, chosen at its own place A 001.
    void place_grand_at_home() {
        const std::string label = bank_label("A");
        engine_.result("plexa.place_object",
                       Json::object({{"packageId", studio_}, {"objectType", "Program"}, {"deviceBankId", 0},
                                     {"slot", 1}, {"targetSetList", "000"}, {"targetSlot", 0}, {"bankOnly", true},
                                     {"pinBank", label}, {"pinSlot", 1}}));
    }
    // ROM_INT's Vox Choir Pad into Set List 000 slot 000, and its whole Set List into a new one.
    void place_vox_twice() {
        engine_.result("plexa.place", Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"slotIndex", 0},
                                                    {"targetSetList", "000"}, {"targetSlot", 0}}));
        engine_.result("plexa.place_setlist", Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"newSetList", true}}));
    }
    Json adding() {
        return engine_.result("plexa.set_build_mode",
                              Json::object({{"mode", "add"}, {"packageId", studio_}, {"samples", "carry"}}));
    }
    Json building_new() { return engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}})); }
    std::string project_file() const { return testkit::read_file(engine_.data() / "project.psproj"); }

    // Each way of placing Vox Choir Pad in Add to my set is refused with the export's reason, and
    // the project file stays as it was.
    void expect_every_placing_refused(const std::string& when) {
        const std::vector<std::pair<std::string, Json>> placings = {
            {"plexa.place", Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"slotIndex", 0},
                                          {"targetSetList", "001"}, {"targetSlot", 1}})},
            {"plexa.place_object", Json::object({{"packageId", rom_}, {"objectType", "Program"}, {"deviceBankId", 0},
                                                 {"slot", 1}, {"targetSetList", "001"}, {"targetSlot", 2}})},
            {"plexa.place_object", Json::object({{"packageId", rom_}, {"objectType", "Program"}, {"deviceBankId", 0},
                                                 {"slot", 1}, {"targetSetList", "001"}, {"targetSlot", 0},
                                                 {"bankOnly", true}})},
            {"plexa.place_setlist", Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"newSetList", true}})},
        };
        for (const auto& [method, params] : placings) {
            const std::string before = project_file();
            const Json answer = engine_.call(method, params);
            EXPECT_EQ(answer["ok"], false) << when << " " << method << " " << dump_json(answer);
            const std::string words = answer["ok"] == false ? answer["error"]["message"].get<std::string>() : "";
            EXPECT_NE(words.find("your set STUDIO_N has no bank free to take it whole"), std::string::npos)
                << when << " " << method << " " << words;
            EXPECT_EQ(project_file(), before) << when << " " << method;
        }
    }

    // What each occupied or refused slot of every Set List of the new set shows of its place:
    // "Set List 001 slot 000 Vox Choir Pad: G 001", or ": refused".
    std::vector<std::string> slot_places() {
        std::vector<std::string> shown;
        const Json first = engine_.result("plexa.keyboard_preview", Json::object({{"targetSetList", "000"}}));
        for (const Json& list : first["setLists"]) {
            const std::string number = testkit::shown_number(list["index"].get<std::int64_t>());
            const Json preview = engine_.result("plexa.keyboard_preview", Json::object({{"targetSetList", number}}));
            for (const Json& slot : preview["slots"]) {
                const std::string head = "Set List " + number + " slot " + testkit::shown_number(slot["index"].get<std::int64_t>());
                if (slot.value("refused", false))
                    shown.push_back(head + ": refused");
                else if (slot["occupied"] == true && slot.contains("placedAt"))
                    shown.push_back(head + " " + slot["name"].get<std::string>() + ": " + slot["placedAt"].get<std::string>());
            }
        }
        return shown;
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::string studio_;
    std::string rom_;
};

// Vox Choir Pad, placed twice, needs its whole DUDERU bank, and STUDIO_N has no bank free for it.
TEST_F(AddingSwitch, ASwitchNamesEachSoundItRefusesOnceAndItsSlotsClaimNoPlace) {
    start();
    place_grand_at_home();
    place_vox_twice();
    EXPECT_EQ(slot_places(), (std::vector<std::string>{"Set List 000 slot 000 Vox Choir Pad: G 001",
                                                       "Set List 001 slot 000 Vox Choir Pad: G 001"}));

    const Json add = adding();
    const Json refused = Json::parse(
        R"([{"name":"Vox Choir Pad","reason":"no bank of your set STUDIO_N is free to take its whole bank"}])");
    EXPECT_EQ(add.value("refusedSounds", Json()), refused) << dump_json(add);
    ASSERT_EQ(add.value("refusesNow", Json::array()).size(), 1u) << dump_json(add);
    EXPECT_FALSE(add.contains("noLongerRefused")) << dump_json(add);
    // No slot names a place of STUDIO_N: the export gives the sound none.
    for (const std::string& place : slot_places())
        EXPECT_TRUE(place.ends_with(": refused")) << place;
    EXPECT_EQ(slot_places().size(), 2u);

    // Back in a new set, the switch names it again with its place, and the slots show that place.
    const Json back = building_new();
    EXPECT_FALSE(back.contains("refusedSounds")) << dump_json(back);
    EXPECT_EQ(back.value("noLongerRefused", Json()), Json::parse(R"([{"name":"Vox Choir Pad","placedAt":"G 001"}])"))
        << dump_json(back);
    EXPECT_EQ(slot_places(), (std::vector<std::string>{"Set List 000 slot 000 Vox Choir Pad: G 001",
                                                       "Set List 001 slot 000 Vox Choir Pad: G 001"}));
}

// A placing the export would refuse for want of a bank changes nothing, whether the sound is new to
// the project or already placed (and refused) since the switch.
TEST_F(AddingSwitch, APlacingTheExportRefusesChangesNothing) {
    start();
    place_grand_at_home();
    engine_.result("plexa.place", Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"slotIndex", 0},
                                                {"targetSetList", "000"}, {"targetSlot", 0}}));
    adding();
    expect_every_placing_refused("Vox Choir Pad placed before the switch:");

    engine_.result("plexa.clear", Json::object({{"targetSetList", "001"}, {"targetSlot", 0}}));
    expect_every_placing_refused("nothing of ROM_INT placed:");
}

// Undo that brings back a sound the export refuses names it and why, as the switch did.
TEST_F(AddingSwitch, AnUndoThatBringsBackARefusedSoundSaysSo) {
    start();
    engine_.result("plexa.place", Json::object({{"packageId", rom_}, {"setListIndex", 0}, {"slotIndex", 0},
                                                {"targetSetList", "000"}, {"targetSlot", 0}}));
    adding();
    const Json cleared = engine_.result("plexa.clear", Json::object({{"targetSetList", "001"}, {"targetSlot", 0}}));
    EXPECT_FALSE(cleared.contains("refusedSounds")) << dump_json(cleared);
    const Json undone = engine_.result("plexa.undo");
    EXPECT_EQ(undone.value("refusedSounds", Json()),
              Json::parse(R"([{"name":"Vox Choir Pad","reason":"no bank of your set STUDIO_N is free to take its whole bank"}])"))
        << dump_json(undone);
    // Redoing the removal brings back nothing refused.
    EXPECT_FALSE(engine_.result("plexa.redo").contains("refusedSounds"));
}

// A sound in the banks only, chosen at G 001 in a new set, claims that slot nowhere once the export
// refuses it in STUDIO_N.
TEST_F(AddingSwitch, ARefusedSoundInTheBanksOnlyClaimsNoSlot) {
    start();
    const std::string g = bank_label("G");
    engine_.result("plexa.place_object",
                   Json::object({{"packageId", rom_}, {"objectType", "Program"}, {"deviceBankId", 0}, {"slot", 1},
                                 {"targetSetList", "000"}, {"targetSlot", 0}, {"bankOnly", true}, {"pinBank", g},
                                 {"pinSlot", 1}}));
    const auto row = [&] { return engine_.result("plexa.state")["bankPlacements"].at(0); };
    EXPECT_EQ(row()["placedAt"], "G 001") << dump_json(row());
    EXPECT_EQ(row().value("refused", true), false);
    adding();
    EXPECT_EQ(row()["placedAt"], "") << dump_json(row());
    EXPECT_EQ(row()["refused"], true) << dump_json(row());
}

// Concert Grand 1, chosen at its own place A 001 in a new set, is the owner's sound already there
// once sounds are added to STUDIO_N: no list says it moves, and the package holds it at A 001.
TEST_F(AddingSwitch, TheOwnersSoundChosenAtItsOwnPlaceIsListedWhereThePackageHoldsIt) {
    start();
    place_grand_at_home();
    adding();
    const Json state = engine_.result("plexa.state");
    ASSERT_EQ(state["bankPlacements"].size(), 1u) << dump_json(state);
    EXPECT_EQ(state["bankPlacements"][0]["placedAt"], "A 001") << dump_json(state);
    EXPECT_EQ(state["bankPlacements"][0]["alreadyInYourSet"], true) << dump_json(state);

    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json checked = engine_.result(
        "plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "ADD1"}, {"dryRun", true}}));
    const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "ADD1"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& result = exported["result"];
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);
    for (const Json* warnings : {&checked["warnings"], &result["warnings"]})
        for (const Json& warning : *warnings)
            EXPECT_EQ(warning.get<std::string>().find("Concert Grand 1"), std::string::npos) << warning;
    EXPECT_EQ(result["placedAt"], Json::parse(R"(["In banks only: Concert Grand 1 -> Program A 001"])")) << dump_json(result);
    const std::string read_me = testkit::read_file(out / "ADD1" / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_EQ(read_me.find("gives it another slot"), std::string::npos) << read_me;

    // The keyboard finds it there.
    EXPECT_EQ(testkit::read_package(out / "ADD1", "ADD1", PcgModel::Nautilus).problems, std::vector<std::string>{});
    const PcgInventory written = parse_pcg_inventory(out / "ADD1" / "ADD1.PCG");
    std::string at_a001;
    for (const PcgBankMap& bank : written.bank_maps)
        if (bank.object_type == "Program" && bank.device_bank_id == 0 && bank.slots.size() > 1) at_a001 = bank.slots[1].name;
    EXPECT_EQ(at_a001, "Concert Grand 1");
}

// The picker's slot 000 of a bank takes no placed sound; where STUDIO_N keeps one of its own
// there, added to STUDIO_N, the bank names it.
TEST_F(AddingSwitch, ThePickerNamesTheOwnersSoundAtSlot000) {
    start();
    const auto named = [&] {
        const Json banks = engine_.result("plexa.target_banks", Json::object({{"objectType", "Program"}}));
        std::vector<std::string> sounds;
        for (const Json& bank : banks["banks"]) {
            EXPECT_NE(bank["slots"][0]["slot"], 0) << dump_json(bank);
            if (!bank.value("identitySound", std::string()).empty())
                sounds.push_back(bank["bankName"].get<std::string>() + " 000 " + bank["identitySound"].get<std::string>());
        }
        return sounds;
    };
    // A new set's banks hold none of STUDIO_N's sounds.
    EXPECT_EQ(named(), std::vector<std::string>{});
    adding();
    EXPECT_EQ(named(), std::vector<std::string>{"G 000 Studio Pad 0"});
}

}  // namespace
}  // namespace quorvex
