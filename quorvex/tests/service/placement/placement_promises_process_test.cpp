// What the window is told as a NAUTILUS owner places DUDERU sounds, through the real engine
// process, is what the export then does. In orders of placements from the owner's STUDIO_N and the
// DUDERU sets SUMMER (ROM sounds only) and LIVE_2024 (its INT-A sounds play the set's own
// samples): the place the destination picker offers a sound is where the written .PCG holds it
// after every later placement; a placement the export would refuse for want of a bank is refused
// with the project left as it was, to the byte; a sound on its set's own samples is promised no
// bank, and its placement brings the steps that convert the set on the NAUTILUS, which the export
// still asks for; every package passes the independent reading.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/shown_numbers.hpp"
#include "support/checks/package_read.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/files/fixture_files.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgModel;

// One placement: a Program or Combination of a set's bank (device bank id, slot), or a whole Set List.
struct Step {
    std::string set;
    std::string kind;  // "Program", "Combination", "Set List slot" (its slot 000) or "Set List" (000, whole)
    int bank = 0;
    int slot = 0;
    std::string sound;     // its name
    std::string refusal;   // the start of the refusal of a placement the export would refuse, else ""
    bool needs_conversion = false;  // it plays its own set's samples
};

struct PlacingOrder {
    std::string what;
    std::vector<Step> steps;
};
void PrintTo(const PlacingOrder& order, std::ostream* out) { *out << order.what; }

constexpr int INT_A = 0;
constexpr int INT_B = 1;

// The start of the export's refusal of Bell Keys, whose bank no bank of the new set is left to take.
const std::string NO_BANK_LEFT = "Bell Keys, a Program of your DUDERU set SUMMER, cannot go into your new set: ";

class PlacementPromises : public ::testing::TestWithParam<PlacingOrder> {
protected:
    PlacementPromises() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    void SetUp() override {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        ids_["STUDIO_N"] = engine_.import(testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg()).root);
        ids_["SUMMER"] = engine_.import(testkit::own_int_a_set(base_ / "sets", "SUMMER", false).root);
        ids_["LIVE_2024"] = engine_.import(testkit::own_int_a_set(base_ / "sets", "LIVE_2024", true).root);
    }

    std::string project_file() const { return testkit::read_file(engine_.data() / "project.psproj"); }

    Json picker(const Step& step) {
        const Json object = Json::object({{"packageId", ids_.at(step.set)}, {"deviceBankId", step.bank}, {"slot", step.slot}});
        return engine_.result("plexa.target_banks",
                              Json::object({{"objectType", step.kind}, {"objects", Json::array({object})}}));
    }

    Json place(const Step& step, int target_slot, const Json& pin) {
        if (step.kind == "Set List slot")
            return engine_.call("plexa.place", Json::object({{"packageId", ids_.at(step.set)}, {"setListIndex", 0},
                                                             {"slotIndex", 0}, {"targetSetList", "000"},
                                                             {"targetSlot", target_slot}}));
        if (step.kind == "Set List")
            return engine_.call("plexa.place_setlist", Json::object({{"packageId", ids_.at(step.set)}, {"setListIndex", 0},
                                                                    {"newSetList", false}, {"targetSetList", "000"}}));
        return engine_.call("plexa.place_object",
                            Json::object({{"packageId", ids_.at(step.set)}, {"objectType", step.kind},
                                          {"deviceBankId", step.bank}, {"slot", step.slot},
                                          {"targetSetList", "000"}, {"targetSlot", target_slot},
                                          {"pinBank", pin.value("pinBank", Json())}, {"pinSlot", pin.value("pinSlot", Json())}}));
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::map<std::string, std::string> ids_;
};

// The name the written .PCG holds at the keyboard's bank `bank_name` ("G"), slot `slot`; "" for none.
std::string written_at(const PcgInventory& written, const std::string& type, const std::string& bank_name,
                       std::int64_t slot) {
    for (const PcgBankMap& bank : written.bank_maps)
        if (bank.object_type == type && korg_bank_name(type, bank.device_bank_id, "nautilus") == bank_name &&
            slot < static_cast<std::int64_t>(bank.slots.size()))
            return bank.slots[static_cast<std::size_t>(slot)].name;
    return "";
}

TEST_P(PlacementPromises, ThePlaceOfferedIsThePlaceWrittenAndARefusedPlacementChangesNothing) {
    struct Offered {
        std::string type;
        std::string sound;
        std::string bank_name;
        std::int64_t slot;
        std::string patch_id = {};
    };
    std::vector<Offered> offered;
    bool conversion_placed = false;
    std::string conversion_sound;
    int target_slot = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(step.set + " " + step.sound);
        Json pin = Json::object();
        std::optional<Offered> chosen;
        if (step.kind != "Set List" && step.kind != "Set List slot") {
            const Json banks = picker(step);
            const Json carried = banks.value("carriedPlaces", Json::array());
            // One rule counts a bank's free slots: the slots no sound is in, and a bank a DUDERU bank
            // fills whole has none for another sound, which is told why, naming that bank.
            for (const Json& bank : banks["banks"]) {
                std::int64_t empty = 0;
                for (const Json& row : bank["slots"]) empty += row.value("occupant", std::string()).empty() ? 1 : 0;
                EXPECT_EQ(bank["freeCount"], empty) << dump_json(bank);
                const bool whole = empty == 0 && !bank["slots"].empty() &&
                                   bank["slots"].back()["occupant"].get<std::string>().find(", carried whole") !=
                                       std::string::npos;
                EXPECT_EQ(bank.contains("takenWholeBy"), whole) << dump_json(bank);
                if (!bank.contains("takenWholeBy")) continue;
                EXPECT_EQ(bank["accepts"], false);
                EXPECT_EQ(empty, 0) << dump_json(bank);
                EXPECT_TRUE(bank["takenWholeBy"].get<std::string>().starts_with("bank INT-")) << dump_json(bank);
            }
            if (step.needs_conversion) {
                // No bank is promised: the picker says why instead.
                EXPECT_TRUE(carried.empty()) << dump_json(carried);
                ASSERT_TRUE(banks.contains("needsConversion")) << dump_json(banks);
                EXPECT_EQ(banks["needsConversion"]["sounds"], Json::array({step.sound}));
                EXPECT_EQ(banks["needsConversion"]["title"], "These sounds need one step on your NAUTILUS first");
                EXPECT_EQ(banks["needsConversion"]["steps"].size(), 5u);
            } else if (step.set == "STUDIO_N") {
                // A NAUTILUS sound takes the first slot the picker offers as free in its last bank
                // that has one, chosen there: a bank a DUDERU bank fills whole offers none.
                EXPECT_TRUE(carried.empty()) << dump_json(carried);
                for (const Json& bank : banks["banks"]) {
                    if (!bank.value("accepts", true)) continue;
                    for (const Json& row : bank["slots"])
                        if (row.value("occupant", std::string()).empty() && !row.value("planned", false)) {
                            pin = Json::object({{"pinBank", bank["label"]}, {"pinSlot", row["slot"]}});
                            chosen = Offered{step.kind, step.sound, bank["bankName"], row["slot"]};
                            break;
                        }
                }
                ASSERT_FALSE(pin.empty()) << dump_json(banks);
                offered.push_back(*chosen);
            } else if (!step.refusal.empty()) {
                // No slot is offered for it, and the picker has the export's words.
                EXPECT_TRUE(carried.empty()) << dump_json(carried);
                for (const Json& bank : banks["banks"]) EXPECT_EQ(bank["accepts"], false) << dump_json(bank);
                ASSERT_EQ(banks.value("refusals", Json::array()).size(), 1u) << dump_json(banks);
                EXPECT_TRUE(banks["refusals"][0].get<std::string>().starts_with(step.refusal)) << dump_json(banks);
            } else {
                // Taken where the picker offers it, as the window takes it: that bank keeps it.
                ASSERT_EQ(carried.size(), 1u) << dump_json(banks);
                EXPECT_FALSE(banks.contains("needsConversion"));
                pin = Json::object({{"pinBank", carried[0]["bank"]}, {"pinSlot", carried[0]["slot"]}});
                offered.push_back({step.kind, step.sound, carried[0]["bankName"], carried[0]["slot"]});
            }
        }
        const std::string before = project_file();
        const Json reply = place(step, target_slot, pin);
        if (!step.refusal.empty()) {
            ASSERT_EQ(reply["ok"], false) << dump_json(reply);
            EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with(step.refusal)) << dump_json(reply);
            EXPECT_EQ(project_file(), before);
            continue;
        }
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
        target_slot = step.kind == "Set List" ? 1 : target_slot + 1;
        const Json& result = reply["result"];
        if (chosen || !offered.empty()) {
            if (const Json& at = result.value("placedAt", Json()); at.is_array() && at.size() == 1 &&
                                                                   offered.back().patch_id.empty() && step.kind != "Set List")
                offered.back().patch_id = at[0].value("patchId", std::string());
        }
        // A slot the picker offered as free takes no sound's place, nor does a bank carried whole
        // into the bank the picker offered: a bank offered before keeps its place.
        if (!pin.empty()) EXPECT_EQ(result.value("placesMoved", Json::array()), Json::array()) << dump_json(result);
        // A sound placed before that this placement moves is told at once, with its new place.
        for (const Json& moved : result.value("placesMoved", Json::array()))
            for (Offered& place : offered)
                if (place.patch_id == moved["patchId"]) {
                    const std::string now = moved["now"];
                    ASSERT_NE(now.find(' '), std::string::npos) << dump_json(moved);
                    place.bank_name = now.substr(0, now.find(' '));
                    place.slot = std::stoll(now.substr(now.find(' ') + 1));
                }
        if (step.needs_conversion) {
            conversion_placed = true;
            conversion_sound = step.sound;
            // The steps come with the placement, naming the sound.
            ASSERT_TRUE(result.contains("survey")) << dump_json(result);
            const Json& survey = result["survey"];
            EXPECT_EQ(survey["title"], "These sounds need one step on your NAUTILUS first");
            EXPECT_EQ(survey["steps"].size(), 5u);
            ASSERT_EQ(survey["sounds"].size(), 1u) << dump_json(survey);
            EXPECT_EQ(survey["sounds"][0]["name"], step.sound);
            if (result.contains("placedAt") && result["placedAt"].is_array())
                for (const Json& place : result["placedAt"]) {
                    EXPECT_EQ(place["place"], "") << dump_json(place);
                    EXPECT_EQ(place["needsConversion"], true);
                }
        } else {
            EXPECT_FALSE(result.contains("survey")) << dump_json(result);
        }
    }

    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json reply = engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    if (conversion_placed) {
        // The export still asks for the conversion, and writes nothing.
        ASSERT_EQ(reply["ok"], false) << dump_json(reply);
        const std::string refusal = reply["error"]["message"];
        EXPECT_NE(refusal.find(" need one step on your NAUTILUS first: '" + conversion_sound + "'"), std::string::npos)
            << refusal;
        EXPECT_FALSE(fs::exists(out / "Gig" / "Gig.PCG"));
        return;
    }
    ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    const Json& exported = reply["result"];
    ASSERT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
    const fs::path package = out / "Gig";
    EXPECT_EQ(testkit::check_pcg(ByteView(testkit::read_file(package / "Gig.PCG"))).problems, std::vector<std::string>{});
    EXPECT_EQ(testkit::read_package(package, "Gig", PcgModel::Nautilus).problems, std::vector<std::string>{});
    // Every sound is where the picker offered it, so the result and the read-me tell no move of a
    // chosen slot, and never in bytes.
    const std::string read_me = testkit::read_file(package / "README_LOAD_INSTRUCTIONS.txt");
    for (const std::string& told : {dump_json(exported["warnings"]), read_me})
        for (const char* stale : {"chosen for it", "-byte", " bytes"})
            EXPECT_EQ(told.find(stale), std::string::npos) << stale << " in: " << told;
    const PcgInventory written = parse_pcg_inventory(package / "Gig.PCG");
    for (const Offered& place : offered)
        EXPECT_EQ(written_at(written, place.type, place.bank_name, place.slot), place.sound)
            << place.sound << " offered " << place.bank_name << " " << testkit::shown_number(place.slot);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PlacementPromises,
    ::testing::Values(
        PlacingOrder{"ROM Programs of two banks, then a third bank there is no room for",
              {{"SUMMER", "Program", INT_B, 0, "Grand"},
               {"LIVE_2024", "Program", INT_B, 1, "Grand"},
               {"SUMMER", "Program", INT_A, 3, "Bell Keys", NO_BANK_LEFT},
               {"SUMMER", "Set List slot", 0, 0, "Vox Choir Pad", "Vox Choir Pad, a Program of your DUDERU set SUMMER"},
               {"SUMMER", "Program", INT_B, 1, "Grand"}}},
        PlacingOrder{"a Program on its set's own samples, then a ROM Program",
              {{"LIVE_2024", "Program", INT_A, 3, "Bell Keys", "", true}, {"SUMMER", "Program", INT_B, 0, "Grand"}}},
        PlacingOrder{"a Combination, then a Program of another bank",
              {{"SUMMER", "Combination", INT_B, 0, "Grand Layer"}, {"SUMMER", "Program", INT_A, 3, "Bell Keys"}}},
        PlacingOrder{"a whole Set List, then a Program of another bank",
              {{"SUMMER", "Set List", 0, 0, "Vox Choir Pad"}, {"SUMMER", "Program", INT_B, 1, "Grand"}}},
        PlacingOrder{"a NAUTILUS Program between DUDERU banks",
              {{"SUMMER", "Program", INT_A, 3, "Bell Keys"},
               {"STUDIO_N", "Program", 0, 2, "Concert Grand 2"},
               {"LIVE_2024", "Program", INT_B, 0, "Grand", "Grand, a Program of your DUDERU set LIVE_2024, cannot go into "
                                                           "your new set: "},
               {"STUDIO_N", "Program", 0, 3, "Concert Grand 3"}}},
        PlacingOrder{"DUDERU banks after NAUTILUS Programs",
              {{"STUDIO_N", "Program", 0, 1, "Concert Grand 1"},
               {"STUDIO_N", "Program", 0, 2, "Concert Grand 2"},
               {"LIVE_2024", "Program", INT_B, 1, "Grand"},
               {"SUMMER", "Program", INT_B, 0, "Grand", "Grand, a Program of your DUDERU set SUMMER, cannot go into your "
                                                        "new set: "}}},
        PlacingOrder{"a whole Set List, then NAUTILUS Programs, which leave its banks where they are",
              {{"SUMMER", "Set List", 0, 0, "Vox Choir Pad"},
               {"STUDIO_N", "Program", 0, 2, "Concert Grand 2"},
               {"STUDIO_N", "Program", 0, 3, "Concert Grand 3"}}},
        PlacingOrder{"a whole Set List on its set's own samples",
              {{"LIVE_2024", "Set List", 0, 0, "Vox Choir Pad", "", true}}}));

// A DUDERU sound whose chosen bank another bank carried whole takes is told where it is, by the
// place the export gives it, in the result and the read-me, and not as a slot it was chosen for.
class ChosenBankTaken : public PlacementPromises {};

TEST_F(ChosenBankTaken, TheSoundMovedIsToldByItsNewPlace) {
    const Step live{"LIVE_2024", "Program", INT_B, 1, "Grand"};
    const Step summer{"SUMMER", "Program", INT_B, 0, "Grand"};
    const Json first = picker(live)["carriedPlaces"][0];
    ASSERT_EQ(place(live, 0, Json::object({{"pinBank", first["bank"]}, {"pinSlot", first["slot"]}}))["ok"], true);
    const Json second = picker(summer)["carriedPlaces"][0];
    ASSERT_EQ(place(summer, 1, Json::object({{"pinBank", second["bank"]}, {"pinSlot", second["slot"]}}))["ok"], true);
    ASSERT_NE(first["bankName"], second["bankName"]);
    // The second is then chosen into the bank the first is carried into.
    engine_.result("plexa.pin_slot", Json::object({{"targetSetList", "000"}, {"targetSlot", 1}, {"targetBank", "SETLIST"},
                                                   {"bank", first["bank"]}, {"slot", second["slot"]}}));
    const fs::path out = base_ / "out";
    fs::create_directories(out);
    const Json exported = engine_.result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    ASSERT_EQ(exported["blockingErrors"], Json::array()) << dump_json(exported);
    const std::string told = ": its whole bank goes into bank " + second["bankName"].get<std::string>() + ", not into bank " +
                             first["bankName"].get<std::string>() +
                             " chosen for it, which another bank carried whole takes; it is at " +
                             second["bankName"].get<std::string>() + " 000.";
    const std::string warnings = dump_json(exported["warnings"]);
    EXPECT_NE(warnings.find(told), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("the slot chosen for it is"), std::string::npos) << warnings;
    const std::string read_me = testkit::read_file(out / "Gig" / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find(told), std::string::npos) << read_me;
    const PcgInventory written = parse_pcg_inventory(out / "Gig" / "Gig.PCG");
    EXPECT_EQ(written_at(written, "Program", second["bankName"], 0), "Grand");
    EXPECT_EQ(written_at(written, "Program", first["bankName"], 1), "Grand");
}

// The new set's own listing (the Programs page's "Your new set") names each sound once, at the
// bank slot the export gives it, however many Set List slots play it.
class NewSetListing : public PlacementPromises {};

TEST_F(NewSetListing, EachSoundOnceByTheBankSlotTheExportGivesIt) {
    Json reply;
    for (const int target_slot : {10, 3}) {
        reply = place({"STUDIO_N", "Program", 0, 2, "Concert Grand 2"}, target_slot, Json::object());
        ASSERT_EQ(reply["ok"], true) << dump_json(reply);
    }
    place({"SUMMER", "Program", INT_B, 0, "Grand"}, 5, Json::object());
    const Json listed = engine_.result("donor.programs", Json::object({{"source", "plexa"}}));
    std::vector<std::string> rows;
    for (const Json& item : listed["items"])
        rows.push_back(item["name"].get<std::string>() + " at " + item["whereBank"].get<std::string>() + " " +
                       item["whereNumber"].get<std::string>());
    EXPECT_EQ(rows, (std::vector<std::string>{"Concert Grand 2 at " + reply["result"]["placedAt"][0]["place"].get<std::string>(),
                                              "Grand at G 000"}))
        << dump_json(listed);
    EXPECT_EQ(reply["result"]["placedAt"][0]["place"], "A 127") << dump_json(reply);
}

}  // namespace
}  // namespace quorvex
