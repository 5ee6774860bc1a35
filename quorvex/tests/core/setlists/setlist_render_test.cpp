#include "core/setlists/setlist_render.hpp"

#include <gtest/gtest.h>

#include "support/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::setlist_render {
namespace {

using testkit::PcgFixture;
using testkit::PcgModel;

TEST(SetListRender, BankLabelsAndReferences) {
    struct Case {
        const char* name;
        std::int64_t kind;
        std::int64_t bank;
        const char* platform;
        std::int64_t number;
        std::string label;
        std::string reference;
    };
    const Case cases[] = {
        {"internal Program", PROGRAM, 0, "duderu", 5, "I-A", "PRG I-A 005"},
        {"user Program", PROGRAM, 24, "duderu", 7, "U-AA", "PRG U-AA 007"},
        {"user Combination", COMBINATION, 7, "duderu", 127, "U-A", "CMB U-A 127"},
        {"NAUTILUS bank", PROGRAM, 0, "nautilus", 5, "A", "PRG A 005"},
        {"song", SONG, 0, "nautilus", 3, "", "SNG 003"},
        {"unknown kind as Program", 7, 0, "duderu", 1000, "I-A", "PRG I-A 1000"},
        {"GM bank on a DUDERU", PROGRAM, 200, "duderu", 12, "GM", "PRG GM 012"},
        {"no label on a NAUTILUS", PROGRAM, 200, "nautilus", 12, "", "PRG  012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string label = c.kind == SONG ? "" : screen_bank(c.kind, c.bank, c.platform);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(slot_reference(c.kind, label, c.number), c.reference);
    }
    EXPECT_EQ(slot_reference(COMBINATION, "U-AA", 127), "CMB U-AA 127");
    EXPECT_THROW(screen_bank(PROGRAM, "abc", "duderu"), ValueError);
}

TEST(SetListRender, EmptySlotView) {
    Json view = empty_slot(5, "duderu", "Init");
    std::vector<std::string> keys;
    for (auto& [key, value] : view.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"index", "name", "kind", "reference", "soundName", "color", "font", "comment",
                                              "transpose", "volume", "holdTime", "keyboardTrack", "bank", "number", "bankLabel",
                                              "dynamics", "dynamicsOn", "occupied"}));
    EXPECT_EQ(view["index"], 5);
    EXPECT_EQ(view["kind"], PROGRAM);
    EXPECT_EQ(view["reference"], "PRG I-A 000");
    EXPECT_EQ(view["volume"], 127);
    EXPECT_EQ(view["holdTime"], 6);
    EXPECT_EQ(view["soundName"], "Init");
    EXPECT_EQ(view["occupied"], false);
}

TEST(SetListRender, ReadsAStoredSetListAsTheScreenShowsIt) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank().count(8).names({"Keys"});
    pcg.sbk1(2)
        .list_name(1, "Gig")
        .slot(1, 0, {.name = "Lead", .type = 1, .color = 4, .font = 2, .bank = 0, .transpose = -12, .patch = 5,
                     .hold_time = 9, .volume = 100, .dynamics = 64, .dynamics_on = true, .comment = "Hi"})
        .slot(1, 1, {.name = "Song", .type = 2, .patch = 3})
        .trailer(1, Bytes{0x03, 2, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0, 0, 2, 0, 0, 0});
    Bytes data = pcg.bytes();
    PcgInventory inventory = parse_pcg_inventory_bytes(data);
    const PcgSetListMap& map = inventory.set_list_bank_maps.at(1);
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> asked;
    Json view = read_set_list(inventory, data, map, "nautilus", [&](std::int64_t kind, std::int64_t bank, std::int64_t number) {
        asked.emplace_back(kind, bank, number);
        return kind == PROGRAM && number == 5 ? std::optional<std::string>("Keys Five") : std::nullopt;
    });
    EXPECT_EQ(view["number"], 1);
    EXPECT_EQ(view["name"], "Gig");
    EXPECT_EQ(view["platform"], "nautilus");
    ASSERT_EQ(view["slots"].size(), 128u);
    const Json& lead = view["slots"][0];
    EXPECT_EQ(lead.dump(), Json::parse(R"({"index":0,"name":"Lead","kind":1,"reference":"PRG A 005","soundName":"Keys Five",
        "color":4,"comment":"Hi","bank":0,"number":5,"bankLabel":"A","occupied":true,"font":2,"transpose":-12,"holdTime":9,
        "volume":100,"keyboardTrack":0,"dynamics":64,"dynamicsOn":true})").dump());
    EXPECT_EQ(view["slots"][1]["reference"], "SNG 003");
    EXPECT_EQ(view["slots"][1]["bankLabel"], "");
    EXPECT_EQ(view["slots"][2]["soundName"], "");
    EXPECT_EQ(view["slots"][2]["occupied"], false);
    EXPECT_EQ(view["eqBypass"], true);
    EXPECT_EQ(view["eqTrim"], 98);
    EXPECT_EQ(view["eqBands"][8], -2);
    EXPECT_EQ(view["slotStyle"], 2);
    EXPECT_EQ(asked.size(), 128u);
}

TEST(SetListRender, EqState) {
    struct Case {
        const char* name;
        Json settings;
        std::string state;
    };
    const Case cases[] = {
        {"nothing", nullptr, "flat"},
        {"empty", Json::object(), "flat"},
        {"bypassed", {{"eqBypass", true}, {"eqBands", {5}}}, "bypassed"},
        {"tenth band ignored", {{"eqBands", {0, 0, 0, 0, 0, 0, 0, 0, 0, 12}}}, "flat"},
        {"band of 100", {{"eqBands", {100}}}, "custom"},
        {"trim clamped", {{"eqTrim", 120}}, "flat"},
        {"trim 98", {{"eqTrim", 98}}, "custom"},
        {"trim -5", {{"eqTrim", -5}}, "custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set_list_eq_state(c.settings), c.state);
    }
    EXPECT_THROW(set_list_eq_state({{"eqTrim", "loud"}}), ValueError);
}

}  // namespace
}  // namespace quorvex::setlist_render
