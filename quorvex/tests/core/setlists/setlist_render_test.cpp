/*
 * Checks the JSON views from which a Set List is shown, built in two ways. read_set_list decodes a
 * stored list and asks a callback for the sounds' names, while target_set_list lays a project's
 * sounds out where the merge plan puts them. Both give 128 slots, with unused ones marked as not
 * occupied. Bank labels, slot references and the equaliser state are checked on their own, as is
 * plan_for, which keeps a built plan until the project changes in a way that affects placement.
 */
#include "core/setlists/setlist_render.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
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
    // The same bank number reads differently by platform: bank 0 is I-A on a DUDERU and A on a
    // NAUTILUS. An unknown kind is treated as a Program, and numbers above three digits are not
    // cut. A bank without a label leaves its place empty, which gives the two spaces in the last
    // reference.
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
        // A song has no bank, so none is looked up and its reference is the number alone.
        const std::string label = c.kind == SONG ? "" : screen_bank(c.kind, c.bank, c.platform);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(slot_reference(c.kind, label, c.number), c.reference);
    }
    EXPECT_EQ(slot_reference(COMBINATION, "U-AA", 127), "CMB U-AA 127");
    // The bank may also arrive as text, and text that is no number is refused rather than read as
    // bank 0.
    EXPECT_THROW(screen_bank(PROGRAM, "abc", "duderu"), ValueError);
}

TEST(SetListRender, EmptySlotView) {
    Json view = empty_slot(5, "duderu", "Init");
    std::vector<std::string> keys;
    for (auto& [key, value] : view.items()) keys.push_back(key);
    // The order of the keys is checked as well as their names, which works because this Json type
    // keeps insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"index", "name", "kind", "reference", "soundName", "color", "font", "comment",
                                              "transpose", "volume", "holdTime", "keyboardTrack", "bank", "number", "bankLabel",
                                              "dynamics", "dynamicsOn", "occupied"}));
    EXPECT_EQ(view["index"], 5);
    EXPECT_EQ(view["kind"], PROGRAM);
    EXPECT_EQ(view["reference"], "PRG I-A 000");
    EXPECT_EQ(view["volume"], 127);
    EXPECT_EQ(view["holdTime"], 6);
    // The third argument is the name of the sound an empty slot points at. It does not become the
    // slot's own name.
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
    // The callback records its questions and knows one sound. Answering nullopt must give an empty
    // sound name, not an error.
    Json view = read_set_list(inventory, data, map, "nautilus", [&](std::int64_t kind, std::int64_t bank, std::int64_t number) {
        asked.emplace_back(kind, bank, number);
        return kind == PROGRAM && number == 5 ? std::optional<std::string>("Keys Five") : std::nullopt;
    });
    EXPECT_EQ(view["number"], 1);
    EXPECT_EQ(view["name"], "Gig");
    EXPECT_EQ(view["platform"], "nautilus");
    ASSERT_EQ(view["slots"].size(), 128u);
    const Json& lead = view["slots"][0];
    // Comparing dumps fixes the key order too, and it is not that of empty_slot: font comes after
    // occupied here.
    EXPECT_EQ(lead.dump(), Json::parse(R"({"index":0,"name":"Lead","kind":1,"reference":"PRG A 005","soundName":"Keys Five",
        "color":4,"comment":"Hi","bank":0,"number":5,"bankLabel":"A","occupied":true,"font":2,"transpose":-12,"holdTime":9,
        "volume":100,"keyboardTrack":0,"dynamics":64,"dynamicsOn":true})").dump());
    EXPECT_EQ(view["slots"][1]["reference"], "SNG 003");
    EXPECT_EQ(view["slots"][1]["bankLabel"], "");
    EXPECT_EQ(view["slots"][2]["soundName"], "");
    EXPECT_EQ(view["slots"][2]["occupied"], false);
    EXPECT_EQ(view["eqBypass"], true);
    // Trailer byte 0 is 0x03. Its lowest bit is the bypass, and the remaining 1 is the distance
    // from 99, which gives trim 98.
    EXPECT_EQ(view["eqTrim"], 98);
    // Bands fill trailer bytes 1 to 9, so the ninth is 0xFE, read as the signed value -2.
    EXPECT_EQ(view["eqBands"][8], -2);
    EXPECT_EQ(view["slotStyle"], 2);
    // There are as many questions as slots, so songs and unused slots are asked about too.
    EXPECT_EQ(asked.size(), 128u);
}

TEST(SetListRender, EqState) {
    struct Case {
        const char* name;
        Json settings;
        std::string state;
    };
    // A missing trim counts as 99 and missing bands as 0, which together are flat. Bypass wins
    // over any band. A tenth band is not looked at, and trim 120 is brought down to 99 and so
    // stays flat.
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

// Slots are given as text, as a project stores them, so that unreadable ones like x1 can be tried.
// The target bank SETLIST marks a sound meant for a Set List.
PatchSelection sound(std::string id, std::string slot, std::string name) {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    patch.donor_record_id = "donor_1";
    patch.name = std::move(name);
    patch.target_bank = "SETLIST";
    patch.target_slot = std::move(slot);
    return patch;
}

PatchTargetReference planned(std::string id, std::string kind, std::int64_t bank_index, std::int64_t slot, std::string status) {
    PatchTargetReference reference;
    reference.patch_id = std::move(id);
    reference.object_type = std::move(kind);
    reference.target_bank_index = bank_index;
    reference.target_object_slot_index = slot;
    reference.allocation_status = std::move(status);
    return reference;
}

TEST(SetListPreview, ShowsWhereThePlanPutsEachSound) {
    testkit::TempDir temp;
    PcgFixture base(PcgModel::Duderu);
    // The first Program of the base set supplies the sound name shown on empty slots.
    base.program_bank().count(8).names({"Base Init"});
    PcgMergePlan plan;
    // The plan carries just a path, so the base has to exist on disk while the preview reads it.
    plan.base_pcg_path = base.write(temp / "BASE.PCG").string();

    Project project;
    project.output.target_device = "duderu";
    project.target_set_lists = {{0, "Gig", Json{{"eqTrim", 90}, {"eqBands", {1, 2, 3}}}}, {1, "Other", std::nullopt}};
    project.patches = {sound("a", "001", "Alpha"), sound("b", "002", "Beta"), sound("c", "003", "Blocked"),
                       sound("d", "x1", "Odd"), sound("e", "128", "Far"), sound("f", "004", "Else"),
                       sound("g", "005", "Banked"), sound("h", "006", "Unselected"), sound("i", "007", "Late")};
    // Above the highest colour, so the preview must show 15.
    project.patches[0].slot_color = 20;
    project.patches[0].slot_comment = "Hi\r\nthere";
    // A setting the preview does not know is passed through to the slot's view.
    project.patches[0].slot_settings = {{"volume", 90}, {"extra", "kept"}};
    project.patches[1].type = "Combination";
    // The plan has no reference for this sound, so its place comes from its own source. The bank
    // text is no number and counts as 0, giving I-A, and slot 7 gives 007.
    project.patches[1].source_reference_bank = "abc";
    project.patches[1].source_reference_slot = "7";
    project.patches[1].custom_name = "Custom B";
    // Written with leading zeros, this still means list 1, so the sound must stay out of list 0.
    project.patches[5].target_set_list_index = "001";
    project.patches[6].target_bank = "BANK";
    project.patches[7].selected = false;
    // An empty target bank still counts as a Set List target, unlike BANK above.
    project.patches[8].target_bank = "";
    // Sound c has a place but a blocked status, so it must not appear as playable. Sound i is
    // listed twice, first without capacity and then placed at 8.
    plan.patch_references = {planned("a", "Program", 0, 5, "transplanted"), planned("c", "Program", 0, 6, "blocked_size_mismatch"),
                             planned("i", "Program", 0, 9, "no_capacity"), planned("i", "Program", 0, 8, "transplanted")};

    Json preview = target_set_list(project, 0, plan);
    std::vector<std::string> keys;
    for (auto& [key, value] : preview.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"number", "name", "platform", "slots", "placesPending", "eqState", "eqBypass",
                                              "eqTrim", "eqBands", "controlMode", "controlFromSlot", "slotStyle", "skippedSlots"}));
    EXPECT_EQ(preview["number"], 0);
    EXPECT_EQ(preview["name"], "Gig");
    EXPECT_EQ(preview["platform"], "duderu");
    EXPECT_EQ(preview["placesPending"], true);
    EXPECT_EQ(preview["eqState"], "custom");
    EXPECT_EQ(preview["eqTrim"], 90);
    // Three bands were given, and the rest are filled with 0 up to nine.
    EXPECT_EQ(preview["eqBands"], Json::parse("[1,2,3,0,0,0,0,0,0]"));
    // Only the unreadable slot is listed. Slot 128 is a number past the last slot, 127, and is
    // left out without a mention.
    EXPECT_EQ(preview["skippedSlots"], Json::array({"Odd (slot 'x1')"}));
    const Json& slots = preview["slots"];
    ASSERT_EQ(slots.size(), 128u);
    EXPECT_EQ(slots[0]["soundName"], "Base Init");
    EXPECT_EQ(slots[0]["occupied"], false);
    const Json& a = slots[1];
    EXPECT_EQ(a["reference"], "PRG I-A 005");
    EXPECT_EQ(a["name"], "Alpha");
    EXPECT_EQ(a["color"], 15);
    EXPECT_EQ(a["comment"], "Hi\nthere");
    EXPECT_EQ(a["volume"], 90);
    EXPECT_EQ(a["extra"], "kept");
    EXPECT_EQ(a["occupied"], true);
    const Json& b = slots[2];
    EXPECT_EQ(b["kind"], COMBINATION);
    EXPECT_EQ(b["reference"], "CMB I-A 007");
    EXPECT_EQ(b["name"], "Custom B");
    // The slot's own name is no rename of the Combination it plays.
    EXPECT_EQ(b["soundName"], "Beta");
    // In order: blocked in the plan, meant for another list, meant for a bank, and not selected.
    for (int empty : {3, 4, 5, 6}) EXPECT_EQ(slots[empty]["occupied"], false) << empty;
    EXPECT_EQ(slots[7]["reference"], "PRG I-A 008");  // the later reference of a sound wins

    // With a readable slot nothing is skipped any more, and the key is then absent rather than an
    // empty array.
    project.patches[3].target_slot = "009";
    EXPECT_EQ(target_set_list(project, "1", plan)["name"], "Other");
    EXPECT_FALSE(target_set_list(project, "007", plan).contains("skippedSlots"));
    // A list the project does not define still gets a preview, under its default name.
    EXPECT_EQ(target_set_list(project, "9", plan)["name"], "Set List 009");
}

TEST(SetListPreview, PlanIsKeptWhileOnlyLooksChange) {
    Project project;
    project.patches = {sound("a", "001", "Alpha")};
    int builds = 0;
    PlanBuilder build = [&](const Project& copy) {
        ++builds;
        PcgMergePlan plan;
        // Stores the target slot in the plan, so that a later check can tell which state of the
        // project the plan was built from.
        plan.base_pcg_reason = copy.patches.front().target_slot;
        return plan;
    };
    // The address is kept because plan_for returns a reference to the plan it holds. The same
    // address later shows that the plan was reused, not built again with equal contents.
    const PcgMergePlan* first = &plan_for(project, build);
    project.patches[0].slot_color = 3;
    project.patches[0].slot_comment = "note";
    project.patches[0].notes = "changed";
    EXPECT_EQ(&plan_for(project, build), first);
    EXPECT_EQ(builds, 1);
    // The slot decides where a sound goes, so this change must give a new plan, while colour,
    // comment and notes did not.
    project.patches[0].target_slot = "002";
    EXPECT_EQ(plan_for(project, build).base_pcg_reason, "002");
    EXPECT_EQ(builds, 2);
    // Another set imported, or a set read again, is planned anew: the base is chosen among the sets.
    DonorRecord set;
    set.id = "d1";
    set.name = "SUMMER";
    set.root_path = "/sets/SUMMER";
    project.donor_records.push_back(set);
    plan_for(project, build);
    EXPECT_EQ(builds, 3);
    // A repeated call with nothing changed must not build again, which shows that the new set
    // became part of what is compared.
    plan_for(project, build);
    EXPECT_EQ(builds, 3);
    // The set's id, name and path stay the same. A new scan time alone must be enough, since the
    // files behind it may have changed.
    project.donor_records.front().scanned_at = "2026-12-31T17:00:00Z";
    plan_for(project, build);
    EXPECT_EQ(builds, 4);
    EXPECT_EQ(lenient_int(" 12 "), 12);
    // Text that is not a whole number gives 0 and is not rounded or cut to 1. Null gives 0 as
    // well.
    EXPECT_EQ(lenient_int("1.5"), 0);
    EXPECT_EQ(lenient_int(nullptr), 0);
}

}  // namespace
}  // namespace quorvex::setlist_render
