// A NAUTILUS owner's new set with a DUDERU sound, through the real engine process: the DUDERU
// sound travels inside its whole bank into a bank of the NAUTILUS, and the export names, in the
// result and the read-me, every bank of the keyboard the package replaces with the number of the
// owner's sounds their set holds there now. Every Program of the carried bank plays what it
// names, as the keyboard reads the package, or the export refuses in words; moved once placed, it
// is offered only the place the export keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/objects/sample_program_output.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/package_read.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/bank_mix_sets.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

class ExportCarriedBanks : public ::testing::Test {
protected:
    ExportCarriedBanks() : base_(fs::canonical(temp_.path())), engine_(base_) {}

    // STUDIO_N and the DUDERU set LIVE_2024 imported for a NAUTILUS; Reed EP (a ROM Program, user
    // bank A 001) placed into a new set, Tine Keys beside it playing two ROM multisamples (DUDERU
    // mono 166, which the NAUTILUS keeps in a factory sample bank of its own, and mono 2). With
    // `user_samples` the same bank holds Mellow Grand, playing LIVE_2024's User Sample Bank, else
    // ROM sounds only.
    void start(bool user_samples) {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        studio_id_ = engine_.import(testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg()).root);
        std::vector<testkit::BankSound> sounds{{"Reed EP", {}}, {"Tine Keys", {}, {{0, 166}, {0, 2}}}};
        if (user_samples) sounds.push_back({"Mellow Grand", {{testkit::LIVE_BANK, 1}}});
        const testkit::SetFolder live = testkit::banked_donor_set(
            base_ / "sets", "LIVE_2024", testkit::LIVE_BANK, {{1, "GRAND001.KMP", "Grand", {"GRAND_C4.KSF"}, 911}},
            testkit::bank_sounds_pcg("LIVE_2024", sounds));
        const std::string live_id = engine_.import(live.root);
        const std::int64_t bank = parse_pcg_inventory(live.pcg).bank_maps.front().device_bank_id;
        engine_.result("plexa.place_object", Json::object({{"packageId", live_id}, {"objectType", "Program"},
                                                           {"deviceBankId", bank}, {"slot", 1},
                                                           {"targetSetList", "000"}, {"targetSlot", 0}}));
    }

    Json export_gig() {
        const fs::path out = base_ / "out";
        fs::create_directories(out);
        return engine_.call("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", "Gig"}}));
    }
    fs::path package() const { return base_ / "out" / "Gig"; }
    // STUDIO_N's Concert Grand 1 placed into Set List `list`'s `slot` and LIVE_2024's Reed EP, whose
    // bank holds another Concert Grand 1, into the first list: the export refuses that slot in words.
    void expect_namesake_slot_refused(int list, int slot) {
        engine_.launch();
        engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        const testkit::SetFolder studio = testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg());
        studio_id_ = engine_.import(studio.root);
        const testkit::SetFolder live = testkit::piano_set_folder(
            base_ / "sets", "LIVE_2024", testkit::bank_sounds_pcg("LIVE_2024", {{"Reed EP", {}}, {"Concert Grand 1", {}}}));
        const std::string live_id = engine_.import(live.root);
        for (std::int64_t last = 0; last < list;) last = engine_.result("plexa.add_setlist")["index"].get<std::int64_t>();
        char list_name[8], place[40];
        std::snprintf(list_name, sizeof list_name, "%03d", list);
        std::snprintf(place, sizeof place, "Set List %03d slot %03d", list, slot);
        engine_.result("plexa.place_object", Json::object({{"packageId", studio_id_}, {"objectType", "Program"},
                                                           {"deviceBankId", 0}, {"slot", 1},
                                                           {"targetSetList", list_name}, {"targetSlot", slot}}));
        engine_.result("plexa.place_object",
                       Json::object({{"packageId", live_id}, {"objectType", "Program"},
                                     {"deviceBankId", parse_pcg_inventory(live.pcg).bank_maps.front().device_bank_id},
                                     {"slot", 1}, {"targetSetList", "000"}, {"targetSlot", 1}}));
        const std::string said = dump_json(export_gig());
        EXPECT_NE(said.find(std::string(place) + " plays 'Concert Grand 1' by its name, and your new set would hold 2 "
                                                 "different sounds of that name ("),
                  std::string::npos)
            << said;
    }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::OwnerEngine engine_;
    std::string studio_id_;
};

// No sentence the user reads speaks the engine's own terms.
void expect_musicians_words(const std::string& text) {
    for (const char* term : {"filler", "PBK1", "device ID", "device bank ID", "patch_", "donor", "verbatim",
                             "emptied-"})
        EXPECT_EQ(text.find(term), std::string::npos) << "'" << term << "' in: " << text;
}

TEST_F(ExportCarriedBanks, NamesEveryBankItReplacesWithTheOwnersSoundsThere) {
    start(false);
    // Told before anything is written, as the export then tells it.
    fs::create_directories(base_ / "out");
    const Json checked = engine_.result(
        "plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Gig"}, {"dryRun", true}}));
    // The Checks page says it too, before anything is written.
    const Json checks = engine_.result("validation.run", Json::object({{"outputRoot", (base_ / "out").string()}}));
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& result = exported["result"];
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);
    EXPECT_EQ(result["validationStatus"], "Passed") << dump_json(result);

    // The carried bank lands in the NAUTILUS bank that holds two of the owner's sounds; the set
    // list's sound plays from it, and STUDIO_N's three sounds in the first bank are untouched by a
    // package that leaves that bank out.
    const std::vector<std::string> expected{
        "Program bank G takes the whole bank USER-A of LIVE_2024, every sound in it; your set STUDIO_N holds "
        "2 sounds there now, and loading this set replaces them."};
    ASSERT_TRUE(result["replacedBanks"].is_array()) << dump_json(result);
    EXPECT_EQ(result["replacedBanks"].get<std::vector<std::string>>(), expected) << dump_json(result["replacedBanks"]);
    EXPECT_EQ(checked["replacedBanks"], result["replacedBanks"]) << dump_json(checked);
    EXPECT_EQ(checks["replacedBanks"], result["replacedBanks"]) << dump_json(checks);
    std::vector<std::string> rows;
    for (const Json& finding : checks["findings"])
        if (finding["check"] == "What loading it replaces") rows.push_back(finding["message"]);
    EXPECT_EQ(rows, expected) << dump_json(checks["findings"]);

    const std::string read_me = testkit::read_file(package() / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find("\nWHAT LOADING IT REPLACES ON YOUR KEYBOARD\n- " + expected.front() + "\n"),
              std::string::npos)
        << read_me;
    expect_musicians_words(read_me);
    for (const Json& warning : result["warnings"]) expect_musicians_words(warning.get<std::string>());

    // The keyboard meets the carried bank whole: every sound of it, none playing a user sample.
    const testkit::PackageRead read = testkit::read_package(package(), "Gig", PcgModel::Nautilus);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
    const PcgInventory written = parse_pcg_inventory(package() / "Gig.PCG");
    std::vector<std::string> names;
    for (const PcgBankMap& bank : written.bank_maps)
        for (const PcgObjectSlot& slot : bank.slots) names.push_back(slot.name);
    for (const char* name : {"Reed EP", "Tine Keys"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // A carried ROM Program plays its ROM multisamples there: both its zones stay on, the first
    // naming the NAUTILUS's own sample bank, and no sentence says it plays nothing.
    const Bytes pcg = testkit::read_file_bytes(package() / "Gig.PCG");
    const auto hex_of = [](ByteView field) {
        std::string out;
        for (const std::uint8_t byte : field) out += "0123456789abcdef"[byte >> 4], out += "0123456789abcdef"[byte & 15];
        return out;
    };
    std::vector<std::string> zones;
    for (const PcgBankMap& bank : written.bank_maps)
        for (const PcgObjectSlot& slot : bank.slots)
            if (bank.object_type == "Program" && slot.name == "Tine Keys")
                for (const std::size_t at : sample_program_output::zone_offsets(static_cast<std::size_t>(bank.object_size))) {
                    const ByteView zone(pcg.data() + slot.offset + at - 1, 20);
                    if (zone.u8(0) == 0) continue;
                    zones.push_back(hex_of(zone.sub(1, 16)) + " " + std::to_string(zone.u16_le(18) & 0x3FFF));
                }
    EXPECT_EQ(zones, (std::vector<std::string>{"9500d48c8350454a8a0b1610d85d87e0 0", "4b4f524700000000000000004d530000 4"}));
    for (const Json& warning : result["warnings"])
        EXPECT_EQ(warning.get<std::string>().find("Tine Keys"), std::string::npos) << warning;
    EXPECT_EQ(read_me.find("Tine Keys"), std::string::npos) << read_me;
}

// The bank a DUDERU bank is carried into whole, where STUDIO_N keeps Studio Pads, offers a NAUTILUS
// sound no slot: every slot shows the carried bank, none counted free, and the bank says which bank
// takes it.
TEST_F(ExportCarriedBanks, ABankCarriedWholeOffersAnotherSoundNoSlotAndSaysWhichBankTakesIt) {
    start(false);
    const Json object = Json::object({{"packageId", studio_id_}, {"deviceBankId", 0}, {"slot", 2}});
    const Json banks = engine_.result("plexa.target_banks",
                                      Json::object({{"objectType", "Program"}, {"objects", Json::array({object})}}));
    const Json* g = nullptr;
    for (const Json& bank : banks["banks"])
        if (bank["bankName"] == "G") g = &bank;
    ASSERT_TRUE(g) << dump_json(banks);
    EXPECT_EQ((*g)["accepts"], false);
    EXPECT_EQ((*g)["takenWholeBy"], "bank USER-A of LIVE_2024");
    EXPECT_EQ((*g)["freeCount"], 0);
    std::set<std::string> shown;
    for (const Json& row : (*g)["slots"]) shown.insert(row["occupant"].get<std::string>());
    EXPECT_EQ(shown, (std::set<std::string>{"Bank USER-A of LIVE_2024, carried whole (in your new set)",
                                            "Reed EP (in your new set)"}))
        << dump_json(*g);
}

// The same on a DUDERU: a new set built on the owner's DUDERU set names the bank it replaces as the
// DUDERU names it, with the owner's sounds there.
TEST_F(ExportCarriedBanks, ADuderuSetNamesTheBanksItReplacesAsTheDuderuNamesThem) {
    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    const testkit::SetFolder mine = testkit::piano_set_folder(
        base_ / "sets", "MINE", testkit::bank_sounds_pcg("Mine", {{"My Lead", {}}, {"My Pad", {}}, {"My Bass", {}}}));
    const testkit::SetFolder gig =
        testkit::piano_set_folder(base_ / "sets", "GIG", testkit::bank_sounds_pcg("Gig", {{"Reed EP", {}}}));
    const std::string mine_id = engine_.import(mine.root);
    const std::string gig_id = engine_.import(gig.root);
    const std::int64_t bank = parse_pcg_inventory(mine.pcg).bank_maps.front().device_bank_id;
    int target = 0;
    for (const auto& [id, slot] : std::vector<std::pair<std::string, int>>{{mine_id, 1}, {mine_id, 2}, {gig_id, 1}})
        engine_.result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"},
                                                           {"deviceBankId", bank}, {"slot", slot},
                                                           {"targetSetList", "000"}, {"targetSlot", target++}}));
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& result = exported["result"];
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);
    const std::vector<std::string> expected{
        "Program bank USER-A: your set MINE holds 3 sounds there now, and loading this set replaces them with the "
        "sounds of this set (the rest of the bank holds Inits)."};
    EXPECT_EQ(result["replacedBanks"].get<std::vector<std::string>>(), expected) << dump_json(result);
    const std::string read_me = testkit::read_file(package() / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find("- " + expected.front() + "\n"), std::string::npos) << read_me;
}

// The carried bank holds a Program playing LIVE_2024's User Sample Bank: the package either plays
// it (its bank declared by a script of the package) or the export says by name what it cannot.
TEST_F(ExportCarriedBanks, EveryProgramOfTheCarriedBankPlaysWhatItNamesOrIsToldByName) {
    start(true);
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& result = exported["result"];
    const bool refused = !result["blockingErrors"].empty();
    if (refused) {
        const std::string why = dump_json(result["blockingErrors"]);
        EXPECT_NE(why.find("Mellow Grand"), std::string::npos) << why;
        expect_musicians_words(why);
        return;
    }
    const testkit::PackageRead read = testkit::read_package(package(), "Gig", PcgModel::Nautilus);
    EXPECT_EQ(read.problems, std::vector<std::string>{}) << dump_json(result);
    // Not silently: the sound that plays nothing is named, with what to do, in the result and the read-me.
    const std::string told =
        "Mellow Grand, a sound of the whole bank USER-A of LIVE_2024 that your new set takes into Program bank G, "
        "plays samples of LIVE_2024 that the package does not bring, so in your new set it plays nothing there. "
        "To have it play, place it into your new set as well: its samples then come with it.";
    const auto& warnings = result["warnings"];
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), Json(told)), warnings.end()) << dump_json(warnings);
    const std::string read_me = testkit::read_file(package() / "README_LOAD_INSTRUCTIONS.txt");
    EXPECT_NE(read_me.find("- " + told + "\n"), std::string::npos) << read_me;
    expect_musicians_words(read_me);
    // The ROM sounds beside it play as they were made.
    for (const Json& warning : warnings) EXPECT_EQ(warning.get<std::string>().find("Tine Keys"), std::string::npos);
}

// Reed EP placed, then its destination changed: the picker is told the sound being moved, so the
// engine answers where the export keeps it (its own number in the bank it is carried into), its
// own chosen slot counted as free, as for a sound about to be placed.
TEST_F(ExportCarriedBanks, ChangingThePlaceOfACarriedSoundOffersOnlyThePlaceTheExportKeeps) {
    start(false);
    const Json moving = Json::object({{"targetSetList", "000"}, {"targetSlot", 0}, {"targetBank", "SETLIST"}});
    const auto carried_of = [&](const Json& banks) {
        EXPECT_TRUE(banks.contains("carriedPlaces")) << dump_json(banks);
        return banks.value("carriedPlaces", Json::array());
    };
    const auto occupant = [](const Json& banks, const std::string& label, std::int64_t slot) {
        for (const Json& bank : banks["banks"])
            if (bank["label"] == label)
                for (const Json& row : bank["slots"])
                    if (row["slot"] == slot) return row["occupant"].get<std::string>();
        ADD_FAILURE() << "no slot " << slot << " of " << label;
        return std::string();
    };
    const Json banks =
        engine_.result("plexa.target_banks", Json::object({{"objectType", "Program"}, {"moving", moving}}));
    const Json carried = carried_of(banks);
    ASSERT_EQ(carried.size(), 1u) << dump_json(banks);
    EXPECT_EQ(carried[0]["name"], "Reed EP");
    EXPECT_EQ(carried[0]["slot"], 1);
    EXPECT_EQ(carried[0]["bankName"], "G");
    EXPECT_EQ(carried[0]["fromBank"], "USER-A");
    EXPECT_EQ(carried[0]["fromSet"], "LIVE_2024");
    EXPECT_EQ(carried[0]["fromKeyboard"], "duderu");
    const std::string label = carried[0]["bank"].get<std::string>();
    // Its place is free for it, not shown as taken by itself.
    EXPECT_EQ(occupant(banks, label, 1), "") << dump_json(banks);

    // Chosen there, the pin is its own: the place stays free for it and is still the one offered.
    engine_.result("plexa.pin_slot", Json::object({{"targetSetList", "000"}, {"targetSlot", 0}, {"targetBank", "SETLIST"},
                                                   {"bank", label}, {"slot", 1}}));
    const Json pinned =
        engine_.result("plexa.target_banks", Json::object({{"objectType", "Program"}, {"moving", moving}}));
    EXPECT_EQ(carried_of(pinned), carried) << dump_json(pinned);
    EXPECT_EQ(occupant(pinned, label, 1), "") << dump_json(pinned);
    // Asked with nothing being placed, the slot is the placed sound's.
    const Json plain = engine_.result("plexa.target_banks", Json::object({{"objectType", "Program"}}));
    EXPECT_FALSE(plain.contains("carriedPlaces")) << dump_json(plain);
    EXPECT_NE(occupant(plain, label, 1).find("Reed EP"), std::string::npos) << dump_json(plain);

    // A place that holds no sound is refused in words.
    const Json none = engine_.call(
        "plexa.target_banks",
        Json::object({{"objectType", "Program"},
                      {"moving", Json::object({{"targetSetList", "000"}, {"targetSlot", 5}, {"targetBank", "SETLIST"}})}}));
    EXPECT_EQ(none["ok"], false) << dump_json(none);
    EXPECT_EQ(none["error"]["message"], "Set List slot 005 is empty.") << dump_json(none);
}

// A DUDERU sound chosen into a slot of a NAUTILUS bank is told why the export gives it another, in
// the words of the keyboards, never in bytes.
TEST_F(ExportCarriedBanks, AChosenSlotOfANautilusBankForADuderuSoundIsToldInTheKeyboardsWords) {
    start(false);
    const Json banks = engine_.result("plexa.target_banks", Json::object({{"objectType", "Program"}}));
    std::string label;
    for (const Json& bank : banks["banks"])
        if (bank["bankName"] == "A") label = bank["label"];
    ASSERT_FALSE(label.empty()) << dump_json(banks);
    engine_.result("plexa.pin_slot", Json::object({{"targetSetList", "000"}, {"targetSlot", 0}, {"targetBank", "SETLIST"},
                                                   {"bank", label}, {"slot", 5}}));
    fs::create_directories(base_ / "out");
    const Json checked = engine_.result(
        "plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Gig"}, {"dryRun", true}}));
    const std::string told = "Reed EP: the slot chosen for it is A 005, but the NAUTILUS takes a DUDERU Program only "
                             "inside its whole bank, at its own number, so the export gives it A 001 instead.";
    const std::string warnings = dump_json(checked["warnings"]);
    EXPECT_NE(warnings.find(told), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("-byte"), std::string::npos) << warnings;
}

// Switching to adding to STUDIO_N, whose banks all hold the owner's sounds, the DUDERU sound placed
// before is one the export now refuses: the switch says so at once, in the export's words.
TEST_F(ExportCarriedBanks, ASwitchToAddingSaysWhichPlacedSoundsTheExportNowRefuses) {
    start(false);
    const Json adding = engine_.result("plexa.set_build_mode",
                                       Json::object({{"mode", "add"}, {"packageId", studio_id_}, {"samples", "carry"}}));
    ASSERT_EQ(adding.value("refusesNow", Json::array()).size(), 1u) << dump_json(adding);
    EXPECT_TRUE(adding["refusesNow"][0].get<std::string>().starts_with(
        "Reed EP, a Program of your DUDERU set LIVE_2024, cannot go into your set STUDIO_N: "))
        << dump_json(adding);
    // Back to a new set, nothing more is refused.
    const Json back = engine_.result("plexa.set_build_mode", Json::object({{"mode", "new"}}));
    EXPECT_FALSE(back.contains("refusesNow")) << dump_json(back);
}

// A DUDERU sound that no bank of the NAUTILUS set can take whole is refused as it is placed, in the
// words the export refuses it with: which sound, which keyboard, why, and what to do in the window;
// the project stays as it was.
TEST_F(ExportCarriedBanks, ASoundNoBankCanTakeWholeIsRefusedAsItIsPlaced) {
    struct Case {
        const char* what;
        bool adding;
        std::vector<std::string> sets;  // DUDERU sets, each placing its first sound
        std::string refused;            // the last placement's refusal
    };
    for (const Case& c : std::vector<Case>{
             {"added to the owner's set, whose banks all hold sounds", true, {"LIVE_2024"},
              "Reed EP, a Program of your DUDERU set LIVE_2024, cannot go into your set STUDIO_N: the NAUTILUS plays "
              "a DUDERU sound only inside its whole bank and your set STUDIO_N has no bank free to take it whole (a "
              "bank holding none of your sounds). What you can do: free a bank of STUDIO_N with Duplicates & unused, "
              "or place the sound into a new set instead, or load LIVE_2024 on the NAUTILUS once (it converts the "
              "set as it loads), save it there, import the saved set and take the sound from it."},
             {"a new set with a bank more than the owner's set has", false, {"LIVE_2024", "SPRING", "AUTUMN"},
              "Reed EP, a Program of your DUDERU set AUTUMN, cannot go into your new set: the NAUTILUS plays a DUDERU "
              "sound only inside its whole bank and every bank your new set has (the banks of your set STUDIO_N) is "
              "taken by the sounds placed before it. What you can do: take out sounds of other DUDERU banks, or load "
              "AUTUMN on the NAUTILUS once (it converts the set as it loads), save it there, import the saved set and "
              "take the sound from it."},
         }) {
        SCOPED_TRACE(c.what);
        testkit::TempDir temp;
        const fs::path base = fs::canonical(temp.path());
        testkit::OwnerEngine engine(base);
        engine.launch();
        engine.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
        const std::string studio = engine.import(testkit::piano_set_folder(base / "sets", "STUDIO_N", testkit::studio_n_pcg()).root);
        if (c.adding)
            engine.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", studio},
                                                                {"intoSetList", "000"}, {"samples", "carry"}}));
        Json last;
        int target = 1;
        for (const std::string& name : c.sets) {
            const testkit::SetFolder set = testkit::piano_set_folder(
                base / "sets", name, testkit::bank_sounds_pcg(name, {{"Reed EP", {}}}));
            const std::string id = engine.import(set.root);
            const std::int64_t bank = parse_pcg_inventory(set.pcg).bank_maps.front().device_bank_id;
            const std::string project_before = testkit::read_file(engine.data() / "project.psproj");
            last = engine.call("plexa.place_object",
                               Json::object({{"packageId", id}, {"objectType", "Program"}, {"deviceBankId", bank},
                                             {"slot", 1}, {"targetSetList", "000"}, {"targetSlot", target++}}));
            if (&name != &c.sets.back()) {
                ASSERT_EQ(last["ok"], true) << dump_json(last);
                EXPECT_FALSE(last["result"]["placedAt"][0].contains("refused")) << dump_json(last);
            } else {
                // Refused, the project is as it was, to the byte.
                EXPECT_EQ(testkit::read_file(engine.data() / "project.psproj"), project_before);
            }
        }
        ASSERT_EQ(last["ok"], false) << dump_json(last);
        EXPECT_EQ(last["error"]["message"], c.refused) << dump_json(last);
        expect_musicians_words(c.refused);
    }
}

// SUMMER, a DUDERU set: its user Program bank A holds Reed EP and Lost Choir, which plays an
// internal sample the NAUTILUS does not have; its Combination bank A Sunset Combi (Reed EP alone)
// and Lost Combi (Reed EP, and Warm Strings of INT-B, which nothing places); Groove's Drum Track
// plays Warm Strings too. Sunset Combi placed, both banks are carried whole: the sounds in them
// that play another sample or Program in the new set are named, each with the place the keyboard
// shows it at, in the result and the read-me.
TEST_F(ExportCarriedBanks, ACarriedBankNamesItsSoundsThatPlayAnotherSampleOrProgram) {
    constexpr PcgModel model = PcgModel::Duderu;
    const auto user_a = static_cast<std::uint8_t>(*user_first_device_id("Program"));
    PcgFixture summer(model);
    auto& programs = summer.program_bank(PcgIdentity::user(0)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot) programs.object(slot, testkit::pcg_init_program_record(model));
    programs.object(1, testkit::pcg_program_record(model, {.name = "Reed EP", .fill_seed = 3}));
    testkit::PcgProgramRecord lost{.name = "Lost Choir", .fill_seed = 5};
    lost.hd1_zones.push_back({1, 0, 1, testkit::pcg_numbered_bank_field(0), 2048});
    programs.object(2, testkit::pcg_program_record(model, lost));
    const std::pair<std::uint8_t, std::uint8_t> strings_track{5, 1};  // INT-B 005
    programs.object(3, testkit::pcg_program_record(model, {.name = "Groove", .drum_track = strings_track, .fill_seed = 8}));
    auto& strings = summer.program_bank(PcgIdentity::internal(1)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot) strings.object(slot, testkit::pcg_init_program_record(model));
    strings.object(5, testkit::pcg_program_record(model, {.name = "Warm Strings", .fill_seed = 9}));
    Bytes sunset = testkit::pcg_combination_record(model, "Sunset Combi", {});
    testkit::pcg_put_timbre_entries(sunset, {{.index = 0, .program_slot = 1, .bank_id = user_a}});
    Bytes lost_combi = testkit::pcg_combination_record(model, "Lost Combi", {});
    testkit::pcg_put_timbre_entries(lost_combi, {{.index = 0, .program_slot = 1, .bank_id = user_a},
                                                 {.index = 1, .program_slot = 5, .bank_id = 1}});
    summer.combination_bank(PcgIdentity::user(0)).count(4).object(0, sunset).object(1, lost_combi);
    summer.sbk1(8).list_name(0, "Summer");

    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    engine_.import(testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg()).root);
    const std::string summer_id =
        engine_.import(testkit::piano_set_folder(base_ / "sets", "SUMMER", summer.build().as_string()).root);
    engine_.result("plexa.place_object", Json::object({{"packageId", summer_id}, {"objectType", "Combination"},
                                                       {"deviceBankId", *user_first_device_id("Combination")},
                                                       {"slot", 0}, {"targetSetList", "000"}, {"targetSlot", 0}}));
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    const Json& result = exported["result"];
    ASSERT_EQ(result["blockingErrors"], Json::array()) << dump_json(result);
    const std::vector<std::string> told{
        "Lost Choir (Program G 002), a sound of the whole bank USER-A of SUMMER that your new set takes into Program "
        "bank G, plays internal samples of the DUDERU that have no match on the NAUTILUS, so there it may play a "
        "different internal sample. To have it exactly: load that set on the NAUTILUS once (it converts the set as "
        "it loads), save it there, import the saved set and take the sounds from it.",
        "A Combination of the whole bank USER-A of SUMMER that your new set takes into Combination bank A plays "
        "Programs that are not in your new set in the timbres named, so those timbres play another sound there (an "
        "Init Program, or what your keyboard holds at that place): Lost Combi (Combination A 001, timbre 2).",
        "A Program of the whole bank USER-A of SUMMER that your new set takes into Program bank G plays a Drum Track "
        "Program that is not in your new set, so its Drum Track plays another sound there (an Init Program, or what "
        "your keyboard holds at that place): Groove (Program G 003)."};
    const std::string read_me = testkit::read_file(package() / "README_LOAD_INSTRUCTIONS.txt");
    const auto& warnings = result["warnings"];
    for (const std::string& text : told) {
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), Json(text)), warnings.end()) << dump_json(warnings);
        EXPECT_NE(read_me.find("- " + text + "\n"), std::string::npos) << read_me;
    }
    // Sunset Combi plays what it played; Reed EP plays the ROM as it did.
    for (const Json& warning : warnings)
        for (const char* fine : {"Sunset Combi", "Reed EP ("}) EXPECT_EQ(warning.get<std::string>().find(fine), std::string::npos) << warning;
    expect_musicians_words(read_me);
    const testkit::PackageRead read = testkit::read_package(package(), "Gig", PcgModel::Nautilus);
    EXPECT_EQ(read.problems, std::vector<std::string>{});
}

// Kalimba Dreams of AUTUMN plays AUTUMN's own samples; placed into a new set, then the way of
// building switched to adding to STUDIO_N, whose banks all hold the owner's sounds, it has two
// reasons the export cannot take it. The export refuses it once, with the one that helps: the
// NAUTILUS's conversion of AUTUMN, which makes it a sound of the NAUTILUS.
TEST_F(ExportCarriedBanks, ASoundRefusedForTwoReasonsIsRefusedOnceWithTheConversion) {
    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    studio_id_ = engine_.import(testkit::piano_set_folder(base_ / "sets", "STUDIO_N", testkit::studio_n_pcg()).root);
    const testkit::SetFolder autumn = testkit::banked_donor_set(
        base_ / "sets", "AUTUMN", testkit::LIVE_BANK, {{1, "KALI001.KMP", "Kalimba", {"KALI_C4.KSF"}, 911}},
        testkit::bank_sounds_pcg("AUTUMN", {{"Kalimba Dreams", {{testkit::LIVE_BANK, 1}}}}));
    const std::string id = engine_.import(autumn.root);
    const std::int64_t bank = parse_pcg_inventory(autumn.pcg).bank_maps.front().device_bank_id;
    engine_.result("plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"},
                                                       {"deviceBankId", bank}, {"slot", 1},
                                                       {"targetSetList", "000"}, {"targetSlot", 0}}));
    engine_.result("plexa.set_build_mode",
                   Json::object({{"mode", "add"}, {"packageId", studio_id_}, {"samples", "carry"}}));
    const Json exported = export_gig();
    ASSERT_EQ(exported["ok"], false) << dump_json(exported);
    const std::string message = exported["error"]["message"];
    std::size_t named = 0;
    for (std::size_t at = message.find("Kalimba Dreams"); at != std::string::npos;
         at = message.find("Kalimba Dreams", at + 1))
        ++named;
    EXPECT_EQ(named, 1u) << message;
    EXPECT_NE(message.find("1 sound(s) need one step on your NAUTILUS first: 'Kalimba Dreams'"), std::string::npos)
        << message;
}

// SUMMER's Groove plays, in its Drum Track, Felt Piano of SUMMER's INT-B: placed after LIVE_2024's
// Reed EP, the two whole banks it needs find one bank left. Felt Piano, which no one placed, is
// refused as Groove is placed, with what brought it there.
TEST_F(ExportCarriedBanks, ARefusedProgramNoOnePlacedSaysWhatBroughtIt) {
    start(false);
    constexpr PcgModel model = PcgModel::Duderu;
    PcgFixture summer(model);
    auto& user = summer.program_bank(PcgIdentity::user(0)).count(16);
    auto& int_b = summer.program_bank(PcgIdentity::internal(1)).count(16);
    for (std::size_t slot = 0; slot < 16; ++slot) {
        user.object(slot, testkit::pcg_init_program_record(model));
        int_b.object(slot, testkit::pcg_init_program_record(model));
    }
    const std::pair<std::uint8_t, std::uint8_t> felt{5, 1};  // INT-B 005
    user.object(1, testkit::pcg_program_record(model, {.name = "Groove", .drum_track = felt, .fill_seed = 4}));
    int_b.object(5, testkit::pcg_program_record(model, {.name = "Felt Piano", .fill_seed = 6}));
    summer.combination_bank(PcgIdentity::user(0)).count(4);
    summer.sbk1(8).list_name(0, "Summer");
    const std::string id =
        engine_.import(testkit::piano_set_folder(base_ / "sets", "SUMMER", summer.build().as_string()).root);
    const Json placed = engine_.call(
        "plexa.place_object", Json::object({{"packageId", id}, {"objectType", "Program"},
                                            {"deviceBankId", *user_first_device_id("Program")}, {"slot", 1},
                                            {"targetSetList", "000"}, {"targetSlot", 1}}));
    const std::string why = "Felt Piano, a Program of your DUDERU set SUMMER that the Drum Track of a sound you "
                            "placed plays, cannot go into your new set: ";
    ASSERT_EQ(placed["ok"], false) << dump_json(placed);
    EXPECT_TRUE(placed["error"]["message"].get<std::string>().starts_with(why)) << dump_json(placed);
}

// STUDIO_N's Concert Grand 1 placed into a Set List slot, which the NAUTILUS finds by name, and
// LIVE_2024's Reed EP, whose bank carried whole holds another Concert Grand 1: that slot could
// play either, so the export refuses it in words rather than pass it.
TEST_F(ExportCarriedBanks, ASlotFoundByANameTwoSoundsHoldIsRefused) { expect_namesake_slot_refused(0, 0); }

// The same two namesakes, the one found by name placed in a later list's slot well past its first:
// the lists before it hold no slot found by name, and that slot is still refused.
TEST_F(ExportCarriedBanks, ASlotFoundByANameInALaterListIsRefused) { expect_namesake_slot_refused(3, 77); }

// Added to the owner's own NAUTILUS set STUDIO_F, whose user bank A holds no sound of theirs, a
// DUDERU sound's whole bank goes there; the export and the Checks page name the owner's set as the
// one taking it, never a new set.
TEST_F(ExportCarriedBanks, AddedToTheOwnersSetTheWholeBankIsTakenByThatSet) {
    constexpr PcgModel model = PcgModel::Nautilus;
    PcgFixture own(model);
    auto& first = own.program_bank(PcgIdentity::internal(0)).count(128);
    auto& user = own.program_bank(PcgIdentity::user(0)).count(128);
    for (std::size_t slot = 0; slot < 128; ++slot) {
        first.object(slot, testkit::pcg_init_program_record(model));
        user.object(slot, testkit::pcg_init_program_record(model));
    }
    first.object(1, testkit::pcg_program_record(model, {.name = "Concert Grand 1", .fill_seed = 1}));
    own.combination_bank(PcgIdentity::internal(0)).count(16).names(std::vector<std::string>(16, "Init Combination"));
    own.sbk1(1).list_name(0, "Studio").slot(0, 0, {.name = "Concert Grand 1", .bank = 0, .patch = 1});
    own.sdb1(1).list_name(0, "Studio");
    engine_.launch();
    engine_.result("plexa.set_device", Json::object({{"device", "nautilus"}}));
    const std::string own_id =
        engine_.import(testkit::piano_set_folder(base_ / "sets", "STUDIO_F", own.build().as_string()).root);
    engine_.result("plexa.set_build_mode", Json::object({{"mode", "add"}, {"packageId", own_id}, {"intoSetList", "000"},
                                                         {"samples", "carry"}}));
    const testkit::SetFolder live = testkit::piano_set_folder(
        base_ / "sets", "LIVE_2024", testkit::bank_sounds_pcg("LIVE_2024", {{"Reed EP", {}}}));
    const std::string live_id = engine_.import(live.root);
    const Json placed = engine_.call(
        "plexa.place_object", Json::object({{"packageId", live_id}, {"objectType", "Program"},
                                            {"deviceBankId", parse_pcg_inventory(live.pcg).bank_maps.front().device_bank_id},
                                            {"slot", 1}, {"targetSetList", "000"}, {"targetSlot", 1}}));
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    fs::create_directories(base_ / "out");
    const Json checked = engine_.result(
        "plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Gig"}, {"dryRun", true}}));
    const Json checks = engine_.result("validation.run", Json::object({{"outputRoot", (base_ / "out").string()}}));
    const std::string said = dump_json(checked["warnings"]) + dump_json(checks["findings"]);
    EXPECT_NE(dump_json(checked["warnings"]).find("Your set STUDIO_F takes the whole Program bank USER-A of your DUDERU set "
                                                  "LIVE_2024 into its Program bank "),
              std::string::npos)
        << dump_json(checked);
    EXPECT_NE(dump_json(checks["findings"]).find("Your set STUDIO_F takes the whole Program bank USER-A"), std::string::npos)
        << dump_json(checks);
    EXPECT_EQ(said.find("new set"), std::string::npos) << said;
}

}  // namespace
}  // namespace quorvex
