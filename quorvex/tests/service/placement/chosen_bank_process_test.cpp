// A bank slot chosen in the destination picker, through the real engine process: it is kept as the
// keyboard's bank (USER-A 005) whichever set the new set comes to be built on as more sounds are
// placed, and the exported .PCG read back holds the sound there; where the base that a placement
// brings has no such bank, that placement's reply names the sound and no word calls its new place
// the one chosen. A project saved with the bank's label of its base is read as that base meant it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/platform/model_profile.hpp"
#include "models/project_bundle.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/shown_numbers.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/pcg_fixture.hpp"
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

// A DUDERU set as the keyboard saves it: `sounds` at the start of internal bank A, then the
// Program banks `more` in that order, every other slot an Init Program; Init Combinations in
// Combination bank A; Set List "Gig" playing the first sound.
std::string shaped_set(const std::vector<std::string>& sounds, const std::vector<PcgIdentity>& more) {
    PcgFixture pcg(PcgModel::Duderu);
    auto& first = pcg.program_bank(PcgIdentity::internal(0)).count(128).names(sounds);
    for (std::size_t slot = sounds.size(); slot < 128; ++slot)
        first.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    for (const PcgIdentity& identity : more) {
        auto& bank = pcg.program_bank(identity).count(128);
        for (std::size_t slot = 0; slot < 128; ++slot) bank.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    }
    pcg.combination_bank(PcgIdentity::internal(0)).count(128).names(std::vector<std::string>(128, "Init Combination"));
    pcg.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = sounds.front(), .bank = 0, .patch = 0});
    pcg.sdb1(1).list_name(0, "Gig");
    const Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Three sets: in SUMMER the second Program bank is USER-A, in LIVE_2024 it is INT-B and USER-A
// comes third, and ALONE has no USER-A bank at all.
struct SetShape {
    std::vector<std::string> sounds;
    std::vector<PcgIdentity> more;
};
const std::map<std::string, SetShape>& set_shapes() {
    static const std::map<std::string, SetShape> shapes{
        {"SUMMER", {{"Vox Choir Pad", "Summer Keys"}, {PcgIdentity::user(0)}}},
        {"LIVE_2024", {{"Kalimba Dreams", "Live Bass"}, {PcgIdentity::internal(1), PcgIdentity::user(0)}}},
        {"ALONE", {{"Alone Lead", "Alone Pad"}, {PcgIdentity::internal(1)}}},
    };
    return shapes;
}

// Where each named sound is in the exported .PCG read back whole, by the keyboard's bank name
// ("USER-A 005"), from the Program banks themselves.
std::map<std::string, std::string> bank_places_in_file(const fs::path& pcg, const std::set<std::string>& names) {
    const PcgInventory written = parse_pcg_inventory(pcg);
    std::map<std::string, std::string> places;
    for (const PcgBankMap& bank : written.bank_maps) {
        if (bank.object_type != "Program") continue;
        for (const PcgObjectSlot& slot : bank.slots)
            if (names.contains(slot.name))
                places[slot.name] = korg_bank_name("Program", bank.device_bank_id, "duderu") + " " + testkit::shown_number(slot.index);
    }
    return places;
}

class ChosenBankProcess : public ::testing::Test {
protected:
    ChosenBankProcess() : base_(fs::canonical(temp_.path())), data_(base_ / "data"), engine_(base_) {
        fs::create_directories(base_ / "tmp");
        engine_.launch({}, false);
        result("plexa.set_device", Json::object({{"device", "duderu"}}));
        for (const auto& [name, shape] : set_shapes()) {
            const testkit::SetFolder folder =
                testkit::piano_set_folder(base_ / "sets", name, shaped_set(shape.sounds, shape.more));
            ids_[name] = result("donor.import", Json::object({{"path", folder.root.string()}}))["packageId"];
        }
    }

    Json result(const std::string& method, const Json& params = Json::object()) { return engine_.result(method, params); }

    static Json sound(const std::string& package, int slot) {
        return Json::object({{"packageId", package}, {"deviceBankId", 0}, {"slot", slot}});
    }

    // The label the picker gives the bank the keyboard calls `bank_name` when asked, as the window
    // asks it, about all the sounds about to be placed; "" when it offers none.
    std::string picker_label(const Json& objects, const std::string& bank_name) {
        const Json picker = result("plexa.target_banks", Json::object({{"objectType", "Program"}, {"objects", objects}}));
        for (const Json& bank : picker["banks"])
            if (bank["bankName"] == bank_name) return bank["label"].get<std::string>();
        return "";
    }

    // Places these slots of `set` into Set List 000 from `target` on; the first one into the bank
    // slot `pin` ("USER-A 005") when given, by the label the picker shows for it then.
    Json place(const std::string& set, const std::vector<int>& slots, int target, const std::string& pin = "") {
        Json objects = Json::array();
        for (int slot : slots) objects.push_back(sound(ids_.at(set), slot));
        std::string label;
        if (!pin.empty()) {
            label = picker_label(objects, pin.substr(0, pin.find(' ')));
            EXPECT_FALSE(label.empty()) << set << " offers no " << pin;
        }
        for (std::size_t i = 0; i < objects.size(); ++i) {
            Json& object = objects[i];
            object.erase("packageId");
            object["targetSlot"] = target + static_cast<int>(i);
            object["pinBank"] = i == 0 ? label : "";
            object["pinSlot"] = i == 0 && !label.empty() ? Json(std::stoi(pin.substr(pin.find(' ') + 1))) : Json();
        }
        return result("plexa.place_object",
                      Json::object({{"packageId", ids_.at(set)}, {"objectType", "Program"}, {"objects", objects}}));
    }

    Json export_as(const std::string& name) {
        const fs::path out = base_ / ("out_" + name);
        fs::create_directories(out);
        return result("plexa.export", Json::object({{"outputRoot", out.string()}, {"packageName", name}, {"dryRun", false}}));
    }
    std::string read_me(const std::string& name) const {
        return testkit::read_file(base_ / ("out_" + name) / name / "README_LOAD_INSTRUCTIONS.txt");
    }
    fs::path exported_pcg(const std::string& name) const { return base_ / ("out_" + name) / name / (name + ".PCG"); }

    testkit::TempDir temp_;
    fs::path base_;
    fs::path data_;
    testkit::OwnerEngine engine_;
    std::map<std::string, std::string> ids_;  // set name -> package id
};

// The lines of the result and the read-me that speak of `name`.
std::vector<std::string> lines_naming(const Json& exported, const std::string& read_me, const std::string& name) {
    std::vector<std::string> lines;
    for (const char* key : {"warnings", "placedAt", "notes"})
        if (exported.contains(key) && exported[key].is_array())
            for (const Json& line : exported[key])
                if (line.is_string() && line.get<std::string>().find(name) != std::string::npos) lines.push_back(line);
    std::size_t start = 0;
    while (start < read_me.size()) {
        std::size_t end = read_me.find('\n', start);
        if (end == std::string::npos) end = read_me.size();
        const std::string line = read_me.substr(start, end - start);
        if (line.find(name) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// One order of placements: the first sound of `first` chosen into USER-A 005, then the two
// sounds of `then`, which outnumber it and bring their set's base.
struct Order {
    std::string first;
    std::string then;
    std::string then_pin;  // where the second set's first sound is chosen to go ("" for none)
    bool kept;             // whether that base has a USER-A bank to keep the first choice in
};

class ChosenBankOrders : public ChosenBankProcess, public ::testing::WithParamInterface<Order> {};

TEST_P(ChosenBankOrders, AChosenSlotIsKeptAsTheKeyboardsBankThroughPlacementsThatChangeTheBase) {
    const Order& order = GetParam();
    const std::string chosen_name = set_shapes().at(order.first).sounds[0];
    const std::string then_name = set_shapes().at(order.then).sounds[0];
    const Json first = place(order.first, {0}, 0, "USER-A 005");
    EXPECT_EQ(first["pinsMoved"], Json::array()) << dump_json(first);
    // The step Undo would take back names both slots the placing filled.
    EXPECT_EQ(result("plexa.project_file")["nextUndo"],
              "Added Program '" + chosen_name + "' to USER-A 005 and Set List 000, slot 000");
    const Json then = place(order.then, {0, 1}, 1, order.then_pin);

    const Json exported = export_as("Order");
    const std::string words = read_me("Order");
    EXPECT_NE(words.find("set " + order.then + ","), std::string::npos) << words;
    const std::map<std::string, std::string> places = bank_places_in_file(exported_pcg("Order"), {chosen_name, then_name});
    if (!order.then_pin.empty()) EXPECT_EQ(places.at(then_name), order.then_pin);
    if (order.kept) {
        EXPECT_EQ(then["pinsMoved"], Json::array()) << dump_json(then);
        EXPECT_EQ(places.at(chosen_name), "USER-A 005");
    } else {
        // Told by the placement that brought the base, and never called chosen after.
        ASSERT_EQ(then["pinsMoved"].size(), 1u) << dump_json(then);
        const Json& moved = then["pinsMoved"][0];
        EXPECT_EQ(moved["name"], chosen_name);
        EXPECT_EQ(moved["chosen"], "USER-A 005");
        EXPECT_EQ(moved["bankGone"], true);
        ASSERT_TRUE(places.contains(chosen_name));
        EXPECT_FALSE(places.at(chosen_name).starts_with("USER-A")) << places.at(chosen_name);
        EXPECT_EQ(moved["place"], places.at(chosen_name)) << dump_json(moved);
        for (const std::string& line : lines_naming(exported, words, chosen_name))
            EXPECT_EQ(line.find("as chosen"), std::string::npos) << line;
    }
    // The project keeps the choice as the keyboard's bank, not as a label of some base.
    bool found = false;
    for (const PatchSelection& patch : testkit::working_file(data_).patches)
        if (patch.name == chosen_name) {
            found = true;
            EXPECT_EQ(patch.pin_target_bank, "17");
            EXPECT_EQ(patch.pin_target_slot, "5");
        }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Orders, ChosenBankOrders,
                         ::testing::Values(Order{"SUMMER", "LIVE_2024", "USER-A 001", true},
                                           Order{"LIVE_2024", "SUMMER", "USER-A 001", true},
                                           Order{"SUMMER", "ALONE", "", false},
                                           Order{"LIVE_2024", "ALONE", "INT-B 003", false}),
                         [](const ::testing::TestParamInfo<Order>& info) {
                             std::string name = info.param.first + "_then_" + info.param.then;
                             std::erase(name, '_');
                             return name;
                         });

// A project an older version saved holds the picker's label of its base's bank: opened, the
// choice is read as that base meant it and kept as the keyboard's bank from then on.
TEST_F(ChosenBankProcess, AnOlderProjectsBankLabelIsReadAsItsBaseMeantIt) {
    place("SUMMER", {0}, 0, "USER-A 005");
    Project older = testkit::working_file(data_);
    ASSERT_EQ(older.patches.size(), 1u);
    struct Case {
        std::string label;   // the pin as the older version stored it
        std::string opened;  // as the project keeps it once opened
    };
    const Case cases[] = {
        {"Program Bank 02 (PBK1)", "17"},        // SUMMER's second Program bank: USER-A
        {"Program Bank 01 (PBK1)", "0"},         // INT-A
        {"Program Bank 09 (PBK1)", "Program Bank 09 (PBK1)"},  // no such bank: kept as the label it is
    };
    int run = 0;
    for (const Case& one : cases) {
        SCOPED_TRACE(one.label);
        older.patches[0].pin_target_bank = one.label;
        const Bytes sealed = seal_project_text(older.to_json_text());
        const fs::path file = base_ / ("Older" + std::to_string(++run) + ".psproj");
        testkit::write_file(file, std::string(sealed.begin(), sealed.end()));
        result("plexa.open", Json::object({{"path", file.string()}}));
        EXPECT_EQ(testkit::working_file(data_).patches.at(0).pin_target_bank, one.opened);
    }
    // Then LIVE_2024's sounds bring its base: the choice opened from the label stays at USER-A.
    older.patches[0].pin_target_bank = "Program Bank 02 (PBK1)";
    const Bytes sealed = seal_project_text(older.to_json_text());
    testkit::write_file(base_ / "Older.psproj", std::string(sealed.begin(), sealed.end()));
    result("plexa.open", Json::object({{"path", (base_ / "Older.psproj").string()}}));
    const Json then = place("LIVE_2024", {0, 1}, 1);
    EXPECT_EQ(then["pinsMoved"], Json::array()) << dump_json(then);
    export_as("Opened");
    EXPECT_EQ(bank_places_in_file(exported_pcg("Opened"), {"Vox Choir Pad"}).at("Vox Choir Pad"), "USER-A 005");
}

// A sound placed, then its bank slot chosen in the picker, as the window sends it (the picker's
// label of the bank): the project keeps the keyboard's bank, and once another set's sounds bring
// that set's base, the export still puts the sound at the slot chosen.
TEST_F(ChosenBankProcess, ASlotChosenAfterPlacingIsKeptAsTheKeyboardsBank) {
    place("SUMMER", {0}, 0);
    const std::string label = picker_label(Json::array({sound(ids_.at("SUMMER"), 0)}), "USER-A");
    ASSERT_FALSE(label.empty());
    ASSERT_NE(label, "17");
    result("plexa.pin_slot", Json::object({{"targetSetList", "000"}, {"targetSlot", 0}, {"bank", label}, {"slot", 5}}));
    const std::vector<PatchSelection> patches = testkit::working_file(data_).patches;
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].pin_target_bank, "17");
    EXPECT_EQ(patches[0].pin_target_slot, "5");
    const Json then = place("LIVE_2024", {0, 1}, 1);
    EXPECT_EQ(then["pinsMoved"], Json::array()) << dump_json(then);
    export_as("Pinned");
    const std::string chosen = set_shapes().at("SUMMER").sounds[0];
    EXPECT_EQ(bank_places_in_file(exported_pcg("Pinned"), {chosen}).at(chosen), "USER-A 005");
}

// The picker asked about sounds about to be placed names the base the export builds on as the
// project stands, and offers that base's banks (the first sounds' base, before any is placed).
// Sounds that would move the new set onto another set are told so by the picker, and again by the
// placing; the picker then names the base the read-me names.
TEST_F(ChosenBankProcess, ThePickersBaseIsTheExportsAsTheProjectStandsAndAChangeIsTold) {
    const std::pair<std::string, std::vector<int>> steps[] = {
        {"SUMMER", {0}}, {"LIVE_2024", {0, 1}}, {"SUMMER", {1}}, {"ALONE", {0, 1}}};
    const auto bank_names = [](const Json& description) {
        std::vector<std::string> names;
        for (const Json& bank : description["banks"]) names.push_back(bank["bankName"].get<std::string>());
        return names;
    };
    // The base as the note names it: the words after "built on ", before the note's ", so".
    const auto words = [](const Json& description) {
        const std::string note = description["baseNote"].get<std::string>();
        const std::size_t from = note.find("built on ") + 9;
        return note.substr(from, note.find(", so ") - from);
    };
    int target = 0;
    int run = 0;
    int changes = 0;
    Json standing = Json();  // the picker asked about nothing, as the project stands; none before a sound
    for (const auto& [set, slots] : steps) {
        SCOPED_TRACE(set);
        Json objects = Json::array();
        for (int slot : slots) objects.push_back(sound(ids_.at(set), slot));
        const Json picker = result("plexa.target_banks", Json::object({{"objectType", "Program"}, {"objects", objects}}));
        if (!standing.is_null()) {
            EXPECT_EQ(picker["basePcgReason"], standing["basePcgReason"]);
            EXPECT_EQ(picker["baseNote"], standing["baseNote"]);
            EXPECT_EQ(bank_names(picker), bank_names(standing));
        }
        const Json placed = place(set, slots, target);
        target += static_cast<int>(slots.size());
        const Json now = result("plexa.target_banks", Json::object({{"objectType", "Program"}}));
        const bool changed = !standing.is_null() && now["basePcgReason"] != standing["basePcgReason"];
        changes += changed ? 1 : 0;
        if (standing.is_null()) EXPECT_EQ(picker["baseNote"], now["baseNote"]);
        EXPECT_EQ(picker.contains("baseChange"), changed) << dump_json(picker);
        ASSERT_EQ(placed["baseChanged"].is_object(), changed) << dump_json(placed["baseChanged"]);
        if (changed) {
            EXPECT_EQ(placed["baseChanged"]["base"], words(now));
            EXPECT_EQ(placed["baseChanged"]["was"], words(standing));
            EXPECT_NE(picker["baseChange"].get<std::string>().find(" builds your new set on " + words(now) + " in place of "),
                      std::string::npos)
                << picker["baseChange"];
        }
        const std::string name = "Picker" + std::to_string(++run);
        export_as(name);
        const std::string note = now["baseNote"].get<std::string>();
        ASSERT_FALSE(note.empty()) << dump_json(now);
        EXPECT_NE(read_me(name).find(note), std::string::npos) << note << "\n" << read_me(name);
        standing = now;
    }
    EXPECT_GE(changes, 1);  // the steps move the base at least once
}

}  // namespace
}  // namespace quorvex
