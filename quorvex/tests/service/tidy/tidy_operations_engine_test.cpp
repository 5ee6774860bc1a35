// The tidy operations through the real engine process over a generated DUDERU Save All: a sort
// refused until Move anyway is ticked, a user bank emptied into a factory bank, duplicates merged
// (and left alone without the factory banks), switched-off parts parked, each previewed and then
// applied in turn; the tidied copy that building in add mode builds on is read back whole.
#include <gtest/gtest.h>

#include <map>

#include "core/tidy/set_tidying.hpp"
#include "core/objects/ref_index.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/files/fixture_files.hpp"
#include "support/engine/owner_engine.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/engine/service_rig.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/tidy_set_fixture.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

constexpr std::uint8_t TIDY_OPS_INT_B = testkit::TIDY_SET_INT_B;
constexpr std::uint8_t TIDY_OPS_USER_A = testkit::TIDY_SET_USER_A;

std::string tidy_ops_pcg(bool with_set_lists = true) { return testkit::tidy_sample_pcg(with_set_lists); }
std::string tidy_ops_companion_pcg() { return testkit::tidy_sample_companion_pcg(); }

class TidyOperationsEngine : public ::testing::Test {
protected:
    TidyOperationsEngine() : base_(fs::canonical(temp_.path())), engine_(base_) {
        fs::create_directories(base_ / "tmp");
        set_ = testkit::piano_set_folder(base_ / "sets", "TIDY", tidy_ops_pcg());
        engine_.launch();
        package_ = engine_.import(set_.root);
    }

    Json preview(const Json& op) { return engine_.result("donor.tidy_preview", Json{{"packageId", package_}, {"op", op}}); }
    Json apply(const Json& op) { return engine_.result("donor.tidy_apply", Json{{"packageId", package_}, {"op", op}}); }

    testkit::TempDir temp_;
    fs::path base_;
    testkit::SetFolder set_;
    testkit::OwnerEngine engine_;
    std::string package_;
};

Json tidy_ops_bank(const char* kind, std::int64_t bank) { return Json::array({kind, bank}); }

// A set with one sound of its own, to place into the tidied set in add mode.
std::string tidy_ops_other_pcg() {
    PcgFixture set(PcgModel::Duderu);
    testkit::PcgProgramRecord record{.name = "Bright Keys", .mode_byte = 1, .fill_seed = 5};
    record.hd1_zones.push_back({1, 0, 1, testkit::pcg_numbered_bank_field(0), 4});
    set.program_bank(PcgIdentity::user(0)).count(2).object(0, testkit::pcg_program_record(PcgModel::Duderu, record));
    set.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Bright Keys", .bank = TIDY_OPS_USER_A, .patch = 0});
    const Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The set holds Combination bank INT-A and Program banks INT-A, INT-B and USER-A: the missing
// Program banks are two runs, never one reaching over USER-A.
const std::string TIDY_OPS_MISSING =
    "Combination banks INT-B to USER-G (13 banks); Program banks INT-C to INT-F, USER-B to USER-GG (17 banks)";
const std::string TIDY_OPS_FACTORY =
    "It is in a bank KORG fills at the factory. We leave those banks as they are unless you choose to include them.";
const std::string TIDY_OPS_PARTIAL_WARNING =
    "You chose Move anyway, although this file does not hold " + TIDY_OPS_MISSING +
    ". What stays in the keyboard's memory and names these sounds by number will play other sounds.";
const Json TIDY_OPS_MOVE_WARNINGS = Json::array(
    {TIDY_OPS_PARTIAL_WARNING, "We repoint 3 Combination parts and 1 Set List slot so they play the same sounds as before.",
     "Other files that name these sounds by number, such as Songs or another set's Set Lists, do not follow."});
const std::string TIDY_OPS_MERGE_PARTIAL =
    "This set's file does not hold every bank of the keyboard, or has no Set Lists. A sound that stays on your keyboard "
    "and names a merged copy by its number does not follow: it plays the Init sound the copy becomes. To keep such "
    "sounds, merge without setting the copies to Init.";

// The reply's preview keys, in their order.
Json tidy_ops_preview(Json changes, Json counts, Json warnings, Json refused, bool does, Json info = Json::object()) {
    return Json{{"changes", std::move(changes)}, {"counts", std::move(counts)},   {"warnings", std::move(warnings)},
                {"refused", std::move(refused)}, {"doesSomething", does},        {"info", std::move(info)}};
}

// The tidied copy read back: the names where the sort, the move and the merges put them, and every
// part of "Duo" and "Combi Zero" and the Set List slot pointing where the changes put them.
void expect_tidied_names_and_parts(const Bytes& tidied) {
    const set_tidying::ResolveContext after = set_tidying::context_for({{"primary", tidied}});
    using ref_index::Coord;
    const auto program = [](std::int64_t bank, std::int64_t slot) { return Coord{"Program", bank, slot}; };
    const std::vector<std::pair<Coord, std::string>> names{
        {program(TIDY_OPS_INT_B, 4), "Drone"},        {program(TIDY_OPS_INT_B, 7), "User Zero"},
        {program(TIDY_OPS_INT_B, 8), "Init Program"}, {program(TIDY_OPS_INT_B, 9), "Lead"},
        {program(TIDY_OPS_INT_B, 10), "Only Off"},    {program(TIDY_OPS_INT_B, 11), "Pad"},
        {program(TIDY_OPS_INT_B, 12), "Init Program"}};
    for (const auto& [coord, name] : names) EXPECT_EQ(after.name(coord), name) << coord.slot;
    // The slots USER-A's sounds left hold Init Programs.
    for (std::int64_t slot = 0; slot < 6; ++slot) EXPECT_EQ(after.name(program(TIDY_OPS_USER_A, slot)), "Init Program") << slot;
    // Every part of "Duo" and "Combi Zero" and the Set List slot name where the changes put them.
    std::map<std::pair<std::int64_t, std::int64_t>, Coord> parts;
    std::vector<Coord> set_list;
    for (const ref_index::Reference& reference : after.index.references) {
        for (std::int64_t combination : {0, 1})
            if (reference.field == "timbre" && reference.owner == ref_index::owner_of(Coord{"Combination", 0, combination}))
                parts[{combination, reference.index}] = reference.target;
        if (reference.field == "setList" && reference.target.bank != 0) set_list.push_back(reference.target);
        EXPECT_NE(reference.target, program(TIDY_OPS_INT_B, 10));  // freed
    }
    for (std::int64_t index = 0; index < 16; ++index) {
        EXPECT_EQ((parts[{0, index}]), program(TIDY_OPS_INT_B, 0)) << index;
        const Coord expected = index == 0 ? program(TIDY_OPS_INT_B, 9) : index == 1 ? program(TIDY_OPS_INT_B, 11) : program(TIDY_OPS_INT_B, 0);
        EXPECT_EQ((parts[{1, index}]), expected) << index;
    }
    EXPECT_EQ(set_list, (std::vector<Coord>{program(TIDY_OPS_INT_B, 11)}));
}

TEST_F(TidyOperationsEngine, SortOptimiseMergeAndParkArePreviewedAndAppliedInTurnAndTheTidiedSetReadsBackWhole) {
    const std::string set_name = " in 'TIDY'";
    const auto with_package = [&](const Json& preview_keys) {
        Json reply{{"packageId", package_}};
        for (const auto& [key, value] : preview_keys.items()) reply[key] = value;
        return reply;
    };
    const auto applied_reply = [&](const std::string& label, int op_index, const Json& preview_keys) {
        Json reply{{"packageId", package_}, {"applied", true}, {"label", label + set_name}, {"opIndex", op_index}};
        for (const auto& [key, value] : preview_keys.items()) reply[key] = value;
        return reply;
    };

    // Sort USER-A A→Z: refused on this partial file until Move anyway is ticked.
    const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"banks", Json::array({tidy_ops_bank("Program", TIDY_OPS_USER_A)})}};
    const Json partial = Json::array({Json{
        {"item", "This set's file"},
        {"reason", "This file does not hold everything of your keyboard that can name these sounds: " + TIDY_OPS_MISSING +
                       ". What stays in the keyboard's memory names sounds by number, so it would play other sounds after "
                       "the move. Tick Move anyway only if you load this whole file and nothing else names these sounds."}}});
    const Json sort_refused = tidy_ops_preview(Json::array(), Json{{"needsMoveAnyway", 1}}, Json::array(), partial, false);
    EXPECT_EQ(preview(sort), with_package(sort_refused));
    EXPECT_EQ(apply(sort), (Json{{"packageId", package_}, {"applied", false}, {"changes", Json::array()},
                                 {"counts", Json{{"needsMoveAnyway", 1}}}, {"warnings", Json::array()}, {"refused", partial},
                                 {"doesSomething", false}, {"info", Json::object()}}));
    Json sort_anyway = sort;
    sort_anyway["moveAnyway"] = true;
    const Json sorted = tidy_ops_preview(
        Json::array({"Program 'Drone Copy': USER-A 004 → USER-A 001", "Program 'Lead': USER-A 001 → USER-A 002",
                     "Program 'Only Off': USER-A 005 → USER-A 003", "Program 'Pad': USER-A 002 → USER-A 004",
                     "Program 'Pad Copy': USER-A 003 → USER-A 005"}),
        Json{{"moved", 5}, {"combinationParts", 3}, {"setListSlots", 1}, {"drumTracks", 0}, {"kitAndWaveSequenceReferences", 0},
             {"banksSorted", 1}, {"bankNames", Json::array({Json::array({"Program", "USER-A"})})}},
        TIDY_OPS_MOVE_WARNINGS, Json::array(), true);
    EXPECT_EQ(preview(sort_anyway), with_package(sorted));
    EXPECT_EQ(apply(sort_anyway), applied_reply("Sorted Program bank USER-A A→Z", 0, sorted));

    // USER-A emptied into the lowest free slots of INT-B; slot 000 moves too.
    const Json optimise{{"type", "optimiseSpace"},
                        {"banks", Json::array({tidy_ops_bank("Program", TIDY_OPS_INT_B), tidy_ops_bank("Program", TIDY_OPS_USER_A)})},
                        {"includeFactoryBanks", true},
                        {"moveAnyway", true}};
    const Json emptied = tidy_ops_preview(
        Json::array({"Program bank now empty: USER-A.", "Program 'User Zero': USER-A 000 → INT-B 007",
                     "Program 'Drone Copy': USER-A 001 → INT-B 008", "Program 'Lead': USER-A 002 → INT-B 009",
                     "Program 'Only Off': USER-A 003 → INT-B 010", "Program 'Pad': USER-A 004 → INT-B 011",
                     "Program 'Pad Copy': USER-A 005 → INT-B 012"}),
        Json{{"moved", 6}, {"combinationParts", 3}, {"setListSlots", 1}, {"drumTracks", 0}, {"kitAndWaveSequenceReferences", 0},
             {"banksFreed", 1}, {"bankNames", Json::array({Json::array({"Program", "USER-A"})})}},
        TIDY_OPS_MOVE_WARNINGS, Json::array(), true);
    EXPECT_EQ(preview(optimise), with_package(emptied));
    EXPECT_EQ(apply(optimise), applied_reply("Freed Program bank USER-A", 1, emptied));

    // Both duplicate pairs now lie in INT-B: left alone without the factory banks, merged with them.
    const Json merge_user{{"type", "mergeDuplicates"}};
    const Json zero_counts{{"groups", 0}, {"merged", 0}, {"copies", 0}, {"initialised", 0}, {"parts", 0},
                           {"setListSlots", 0}, {"drumTracks", 0}, {"refused", 2}};
    const Json left_alone = tidy_ops_preview(Json::array(), zero_counts, Json::array({TIDY_OPS_MERGE_PARTIAL}),
                                             Json::array({Json{{"item", "Program INT-B 008 'Drone Copy'"}, {"reason", TIDY_OPS_FACTORY}},
                                                          Json{{"item", "Program INT-B 012 'Pad Copy'"}, {"reason", TIDY_OPS_FACTORY}}}),
                                             false);
    EXPECT_EQ(preview(merge_user), with_package(left_alone));
    const Json merge_all{{"type", "mergeDuplicates"}, {"includeFactoryBanks", true}};
    const Json merged = tidy_ops_preview(
        Json::array({"4 duplicate Programs become 2: 1 Combination part now plays the one kept; the 2 copies become Init Programs.",
                     "Program INT-B 008 'Drone Copy' is the same sound as INT-B 004 'Drone'.",
                     "Program INT-B 008 'Drone Copy' becomes an Init Program.",
                     "Program INT-B 012 'Pad Copy' is the same sound as INT-B 011 'Pad': 1 Combination part now plays INT-B 011.",
                     "Program INT-B 012 'Pad Copy' becomes an Init Program."}),
        Json{{"groups", 2}, {"merged", 4}, {"copies", 2}, {"initialised", 2}, {"parts", 1}, {"setListSlots", 0},
             {"drumTracks", 0}, {"refused", 0}, {"programs", 4}},
        Json::array({TIDY_OPS_MERGE_PARTIAL}), Json::array(), true);
    EXPECT_EQ(preview(merge_all), with_package(merged));
    EXPECT_EQ(apply(merge_all), applied_reply("Merged 4 duplicate Programs into 2", 2, merged));

    // The switched-off parts of "Combi Zero" and "Duo" parked at INT-B 000; "Only Off" is freed.
    // The blank and Init Combinations' parts are left: 118 and 8 of them, 16 parts each.
    const Json park_b{{"type", "parkTimbres"}, {"target", "INT-B 000"}, {"includeFactoryBanks", true}};
    const Json target{{"bank", 1}, {"slot", 0}, {"where", "INT-B 000"}, {"name", "B Zero"}, {"isDefault", false}};
    const Json parked = tidy_ops_preview(
        Json::array({"Combination INT-A 000 'Combi Zero': switched-off parts 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 "
                     "and 16 now name INT-B 000 (before: INT-A 000).",
                     "Combination INT-A 001 'Duo': switched-off parts 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 and 16 now "
                     "name INT-B 000 (before: INT-A 000, INT-B 010)."}),
        Json{{"offParts", 30}, {"offPrograms", 2}, {"parts", 29}, {"combinations", 2}, {"programs", 2}, {"alreadyThere", 1},
             {"freedPrograms", 1}, {"freedFactoryPrograms", 0}, {"factoryLeft", 0}, {"emptyLeft", 126 * 16}, {"refused", 0}},
        Json::array({"If you switch one of these parts back on later, it plays INT-B 000: choose its Program again."}),
        Json::array(), true,
        Json{{"target", target},
             {"freed", Json::array({Json{{"kind", "Program"}, {"bank", 1}, {"slot", 10}, {"where", "INT-B 010"}, {"name", "Only Off"}}})}});
    EXPECT_EQ(preview(park_b), with_package(parked));
    // Without the factory banks the one Combination bank is left, its parts counted.
    const Json park_b_plain{{"type", "parkTimbres"}, {"target", "INT-B 000"}};
    const Json plain = preview(park_b_plain);
    EXPECT_EQ(plain["refused"], Json::array({Json{{"item", "Combination bank INT-A (29 switched-off parts)"}, {"reason", TIDY_OPS_FACTORY}}}));
    EXPECT_EQ(plain["counts"]["factoryLeft"], 29);
    EXPECT_EQ(plain["counts"]["parts"], 0);
    EXPECT_EQ(plain["doesSomething"], false);
    EXPECT_EQ(apply(park_b), applied_reply("Pointed 29 switched-off parts at INT-B 000", 3, parked));

    // The default target is the Program the Init Combination's empty parts play: INT-B 000, where
    // every switched-off part now points, so it changes nothing and is not applied.
    Json default_target = target;
    default_target["isDefault"] = true;
    const Json nothing = tidy_ops_preview(
        Json::array(),
        Json{{"offParts", 30}, {"offPrograms", 0}, {"parts", 0}, {"combinations", 0}, {"programs", 0}, {"alreadyThere", 30},
             {"freedPrograms", 0}, {"freedFactoryPrograms", 0}, {"factoryLeft", 0}, {"emptyLeft", 126 * 16}, {"refused", 0}},
        Json::array(), Json::array(), false, Json{{"target", default_target}, {"freed", Json::array()}});
    const Json park_default{{"type", "parkTimbres"}, {"includeFactoryBanks", true}};
    Json not_applied{{"packageId", package_}, {"applied", false}};
    for (const auto& [key, value] : nothing.items()) not_applied[key] = value;
    EXPECT_EQ(apply(park_default), not_applied);

    // Building on the set in add mode builds on its tidied copy: read it back whole.
    testkit::SetFolderFixture other;
    other.name = "KEYS";
    other.pcg_bytes = tidy_ops_other_pcg();
    const testkit::SetFolder keys_folder = testkit::build_set_folder(base_ / "sets", other);
    const std::string keys = engine_.import(keys_folder.root);
    ASSERT_FALSE(keys.empty());
    engine_.result("plexa.set_device", Json::object({{"device", "duderu"}}));
    engine_.result("plexa.set_build_mode",
                   Json::object({{"mode", "add"}, {"packageId", package_}, {"intoSetList", "000"}, {"samples", "link"}}));
    const Json placed = engine_.call("plexa.place", Json::object({{"packageId", keys}, {"setListIndex", 0}, {"slotIndex", 0},
                                                                  {"targetSetList", "000"}, {"targetSlot", 5}}));
    ASSERT_EQ(placed["ok"], true) << dump_json(placed);
    fs::create_directories(base_ / "out");
    const Json exported = engine_.call("plexa.export", Json::object({{"outputRoot", (base_ / "out").string()}, {"packageName", "Added"}}));
    ASSERT_EQ(exported["ok"], true) << dump_json(exported);
    std::vector<fs::path> copies;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(engine_.cache()))
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "tidied") copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    const Bytes tidied = read_file_bytes(copies.front());
    EXPECT_TRUE(testkit::check_pcg(ByteView(tidied)).problems.empty());

    expect_tidied_names_and_parts(tidied);
}

// The error reply's message of a refused request.
std::string tidy_ops_refusal(const Json& reply) {
    EXPECT_EQ(reply["ok"], false) << dump_json(reply);
    return reply["ok"] == false ? reply["error"]["message"].get<std::string>() : std::string();
}

TEST_F(TidyOperationsEngine, ChangesAreListedTakenBackAndSavedAsTidiedCopiesWhileTheSetStaysAsItWas) {
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    const Json package{{"packageId", package_}};
    const Json empty_list{{"packageId", package_}, {"ops", Json::array()}, {"drifted", false}, {"driftMessage", ""},
                          {"hasCompanion", false}};
    EXPECT_EQ(engine_.result("donor.tidy_list", package), empty_list);
    EXPECT_EQ(tidy_ops_refusal(engine_.call("donor.tidy_remove", package)), "This set has no tidy changes to undo.");
    EXPECT_EQ(tidy_ops_refusal(engine_.call("donor.tidy_save", package)), "There is nothing to save: this set has no tidy changes.");
    EXPECT_EQ(tidy_ops_refusal(engine_.call("donor.tidy_list", Json::object())), "Choose a set first.");

    const Json banks = engine_.result("donor.tidy_banks", package);
    ASSERT_TRUE(banks.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : banks.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"packageId", "platform", "banks", "missing"}));
    EXPECT_EQ(banks["platform"], "duderu");

    // Both pairs of copies, with the factory banks; the partial file warned about.
    const Json everything{{"packageId", package_}, {"includeFactoryBanks", true}};
    const Json duplicates = engine_.result("donor.tidy_duplicates", everything);
    EXPECT_EQ(duplicates["groups"].size(), 2u) << dump_json(duplicates);
    EXPECT_EQ(duplicates["warnings"].size(), 1u);
    EXPECT_EQ(duplicates["blind"], false);
    EXPECT_EQ(duplicates["recipeOps"], 0);
    EXPECT_EQ(duplicates["drifted"], false);
    EXPECT_EQ(duplicates["tidyVersion"], 1);

    const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                    {"banks", Json::array({tidy_ops_bank("Program", TIDY_OPS_USER_A)})}};
    const Json merge{{"type", "mergeDuplicates"}, {"includeFactoryBanks", true}};
    ASSERT_EQ(apply(sort)["applied"], true);
    ASSERT_EQ(apply(merge)["applied"], true);
    const Json listed = engine_.result("donor.tidy_list", package);
    ASSERT_EQ(listed["ops"].size(), 2u) << dump_json(listed);
    EXPECT_EQ(listed["drifted"], false);
    EXPECT_EQ(engine_.result("donor.tidy_duplicates", everything)["groups"], Json::array());
    EXPECT_EQ(engine_.result("donor.tidy_duplicates", everything)["recipeOps"], 2);

    // Taking back the sort works the merge out again on the unsorted bank: it still applies.
    for (const Json& index : {Json("x"), Json(1.5), Json(-1), Json(2)})
        EXPECT_EQ(tidy_ops_refusal(engine_.call("donor.tidy_remove", Json{{"packageId", package_}, {"opIndex", index}})),
                  "There is no such change to undo.")
            << index;
    const Json removed = engine_.result("donor.tidy_remove", Json{{"packageId", package_}, {"opIndex", " 0 "}, {"tidyOnly", true}});
    EXPECT_EQ(removed["removed"], "Sorted Program bank USER-A A\u2192Z");
    EXPECT_EQ(removed["notes"], Json::array());
    ASSERT_EQ(removed["ops"].size(), 1u);
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["ops"], removed["ops"]);
    engine_.result("plexa.undo");
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["ops"].size(), 2u);
    engine_.result("plexa.redo");
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["ops"], removed["ops"]);

    // Saved beside the set, again under the next free name, and into a chosen folder.
    const fs::path sets = set_.root.parent_path();
    const std::string stem = set_.pcg.stem().string();
    const Json first = engine_.result("donor.tidy_save", package);
    const Json second = engine_.result("donor.tidy_save", Json{{"packageId", package_}, {"folder", "  "}});
    const Json chosen = engine_.result("donor.tidy_save", Json{{"packageId", package_}, {"folder", (base_ / "chosen").string()}});
    EXPECT_EQ(first["folder"], (sets / (stem + "_TIDY")).string());
    EXPECT_EQ(second["folder"], (sets / (stem + "_TIDY_2")).string());
    EXPECT_EQ(chosen["folder"], (base_ / "chosen").string());
    EXPECT_EQ(first["companionPath"], "");
    const Bytes copy = read_file_bytes(first["pcgPath"].get<std::string>());
    EXPECT_EQ(testkit::check_pcg(ByteView(copy)).problems, std::vector<std::string>{});
    EXPECT_EQ(read_file_bytes(second["pcgPath"].get<std::string>()), copy);
    EXPECT_EQ(read_file_bytes(chosen["pcgPath"].get<std::string>()), copy);
    EXPECT_TRUE(fs::is_regular_file(first["readmePath"].get<std::string>()));
    // The copy plays the set's own samples: its load step names the set's .KSC.
    // and where that is, for a copy saved away from it.
    const std::string load_step = first["ownKscStep"];
    EXPECT_TRUE(load_step.starts_with("Load your set's own " + set_.ksc.filename().string() +
                                      " as usual, from the set's own folder. That folder is " + set_.root.string() +
                                      ", not this one: "))
        << load_step;
    EXPECT_NE(testkit::read_file(first["readmePath"].get<std::string>()).find("   1. " + load_step + "\n"), std::string::npos);
    // The copy holds the merge and nothing of the sort taken back.
    const set_tidying::ResolveContext saved = set_tidying::context_for({{"primary", copy}});
    EXPECT_EQ(saved.name(ref_index::Coord{"Program", TIDY_OPS_USER_A, 3}), "Init Program");
    EXPECT_EQ(saved.name(ref_index::Coord{"Program", TIDY_OPS_USER_A, 2}), "Pad");
    EXPECT_EQ(saved.name(ref_index::Coord{"Program", TIDY_OPS_USER_A, 1}), "Lead");
    for (const fs::path& inside : {set_.root, set_.root / "deeper"})
        EXPECT_EQ(tidy_ops_refusal(engine_.call("donor.tidy_save", Json{{"packageId", package_}, {"folder", inside.string()}})),
                  "Choose a folder outside the set's own folder, so the set stays as it is.");
    fs::create_directory_symlink(set_.root, base_ / "link");
    EXPECT_EQ(tidy_ops_refusal(engine_.call("donor.tidy_save", Json{{"packageId", package_}, {"folder", (base_ / "link").string()}})),
              "Choose a folder outside the set's own folder, so the set stays as it is.");
    // The set's files are as they were; what is new lies in the two tidied folders.
    const auto sets_after = testkit::tree_digest(base_ / "sets");
    for (const auto& [path, digest] : sets_before) EXPECT_EQ(sets_after.at(path), digest) << path;
    for (const auto& [path, digest] : sets_after) {
        if (!sets_before.contains(path)) {
            EXPECT_TRUE(path.starts_with(stem + "_TIDY")) << path;
        }
    }

    // A folder that cannot be made: the words of the save, and nothing written.
    testkit::write_file(base_ / "plain", "x");
    const std::string unwritable =
        tidy_ops_refusal(engine_.call("donor.tidy_save", Json{{"packageId", package_}, {"folder", (base_ / "plain" / "copy").string()}}));
    EXPECT_TRUE(unwritable.starts_with("We could not write the tidied copy there: ")) << unwritable;
    EXPECT_TRUE(unwritable.ends_with(". Choose another folder.")) << unwritable;
    EXPECT_EQ(testkit::read_file(base_ / "plain"), "x");

    // One audited operation a take-back and a save, each naming the set.
    std::map<std::string, int> audited;
    const Json recent = engine_.result("audit.recent", Json{{"limit", 50}});
    for (const Json& event : recent["events"])
        if (event.value("target_ref", std::string()) == "SET " + package_)
            ++audited[event.value("action_type", std::string())];
    EXPECT_EQ(audited["donor_tidy_remove"], 1);
    EXPECT_EQ(audited["donor_tidy_save"], 4);  // three saved, one that failed

    // The set changed on disk: the list says so, the others refuse.
    {
        std::string changed = testkit::read_file(set_.pcg);
        changed.back() ^= 1;
        testkit::write_file(set_.pcg, changed);
    }
    const Json drifted = engine_.result("donor.tidy_list", package);
    EXPECT_EQ(drifted["drifted"], true);
    EXPECT_EQ(drifted["driftMessage"], set_tidying::DRIFT_MESSAGE);
    for (const char* method : {"donor.tidy_banks", "donor.tidy_duplicates", "donor.tidy_save"})
        EXPECT_EQ(tidy_ops_refusal(engine_.call(method, package)), set_tidying::DRIFT_MESSAGE) << method;
}

// After the set changed on disk, the way out the checks advise: its changes are taken back,
// newest first (an older one would have to make the later ones again over files they were not
// made on), and the set's files stay as the user left them.
TEST_F(TidyOperationsEngine, ChangesOfASetThatChangedOnDiskAreTakenBackNewestFirst) {
    const Json package{{"packageId", package_}};
    ASSERT_EQ(apply(Json{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                         {"banks", Json::array({tidy_ops_bank("Program", TIDY_OPS_USER_A)})}})["applied"],
              true);
    ASSERT_EQ(apply(Json{{"type", "mergeDuplicates"}, {"includeFactoryBanks", true}})["applied"], true);
    const Json listed = engine_.result("donor.tidy_list", package);
    ASSERT_EQ(listed["ops"].size(), 2u);
    const std::string newest = listed["ops"][1]["label"];
    {
        std::string changed = testkit::read_file(set_.pcg);
        changed.back() ^= 1;
        testkit::write_file(set_.pcg, changed);
    }
    const auto sets_drifted = testkit::tree_digest(base_ / "sets");
    const fs::path project = engine_.data() / "project.psproj";
    const std::string project_before = testkit::read_file(project);
    EXPECT_EQ(tidy_ops_refusal(engine_.call("donor.tidy_remove", Json{{"packageId", package_}, {"opIndex", 0}})),
              "This set changed on disk since its changes were made, so they can only be taken back newest first. "
              "Take back '" + newest + "' first.");
    EXPECT_EQ(testkit::read_file(project), project_before);

    const Json first = engine_.result("donor.tidy_remove", package);
    EXPECT_EQ(first["removed"], newest);
    EXPECT_EQ(first["ops"].size(), 1u);
    EXPECT_EQ(first["ops"][0]["label"], listed["ops"][0]["label"]);
    EXPECT_EQ(first["notes"],
              Json::array({"This set changed on disk since its changes were made: its other changes stay as they were and "
                           "are not made again until you check the set again."}));
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["drifted"], true);
    const Json last = engine_.result("donor.tidy_remove", Json{{"packageId", package_}, {"opIndex", 0}});
    EXPECT_EQ(last["ops"], Json::array());
    EXPECT_EQ(last["notes"], Json::array());
    // Nothing left to be out of step with: the set is worked on as it now is.
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["drifted"], false);
    EXPECT_EQ(engine_.result("donor.tidy_duplicates", package)["recipeOps"], 0);
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_drifted);
    // Each take-back is a step of its own in the history.
    engine_.result("plexa.undo");
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["ops"].size(), 1u);
}

// With file permissions enforced, a read-only data folder fails the project's save.
TEST_F(TidyOperationsEngine, AnApplyOrTakeBackWhoseProjectSaveFailsChangesNothing) {
    engine_.launch({}, true);
    const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                    {"banks", Json::array({tidy_ops_bank("Program", TIDY_OPS_USER_A)})}};
    ASSERT_EQ(apply(sort)["applied"], true);
    const Json package{{"packageId", package_}};
    const Json listed = engine_.result("donor.tidy_list", package);
    const fs::path project = engine_.data() / "project.psproj";
    const std::string saved = testkit::read_file(project);
    const Json merge{{"type", "mergeDuplicates"}, {"includeFactoryBanks", true}};
    const std::vector<std::pair<std::string, Json>> failing{
        {"donor.tidy_apply", Json{{"packageId", package_}, {"op", merge}}},
        {"donor.tidy_remove", package},
    };
    for (const auto& [method, params] : failing) {
        SCOPED_TRACE(method);
        fs::permissions(engine_.data(), fs::perms::owner_read | fs::perms::owner_exec);
        const Json reply = engine_.call(method, params);
        fs::permissions(engine_.data(), fs::perms::owner_all);
        EXPECT_EQ(reply["ok"], false) << dump_json(reply);
        EXPECT_EQ(testkit::read_file(project), saved);
        EXPECT_EQ(engine_.result("donor.tidy_list", package), listed);
    }
    // The sort is still the last change the history can take back.
    engine_.result("plexa.undo");
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["ops"], Json::array());
}

TEST_F(TidyOperationsEngine, ASetWhoseSetListsLieInACompanionIsTidiedAndSavedWithIt) {
    testkit::SetFolder split = testkit::piano_set_folder(base_ / "sets", "SPLIT", tidy_ops_pcg(false));
    testkit::write_file(split.root / "SPLIT_SL.PCG", tidy_ops_companion_pcg());
    const auto sets_before = testkit::tree_digest(base_ / "sets");
    const std::string id = engine_.import(split.root);
    ASSERT_FALSE(id.empty());
    const Json package{{"packageId", id}};
    EXPECT_EQ(engine_.result("donor.tidy_list", package)["hasCompanion"], true);
    const Json sort{{"type", "sortBank"}, {"mode", "az"}, {"moveAnyway", true},
                    {"banks", Json::array({tidy_ops_bank("Program", TIDY_OPS_USER_A)})}};
    const Json applied = engine_.result("donor.tidy_apply", Json{{"packageId", id}, {"op", sort}});
    ASSERT_EQ(applied["applied"], true) << dump_json(applied);

    const Json saved = engine_.result("donor.tidy_save", Json{{"packageId", id}, {"folder", (base_ / "split-copy").string()}});
    const Bytes main = read_file_bytes(saved["pcgPath"].get<std::string>());
    ASSERT_FALSE(saved["companionPath"].get<std::string>().empty()) << dump_json(saved);
    const Bytes lists = read_file_bytes(saved["companionPath"].get<std::string>());
    EXPECT_EQ(testkit::check_pcg(ByteView(main)).problems, std::vector<std::string>{});
    EXPECT_EQ(testkit::check_pcg(ByteView(lists)).problems, std::vector<std::string>{});
    // The slot that played "Pad" follows it to its sorted place, in the companion's both stores.
    const set_tidying::ResolveContext sorted = set_tidying::context_for({{"primary", main}});
    std::int64_t pad = -1;
    for (std::int64_t slot = 0; slot < 128; ++slot)
        if (sorted.name(ref_index::Coord{"Program", TIDY_OPS_USER_A, slot}) == "Pad") pad = slot;
    ASSERT_NE(pad, 2);
    ASSERT_GE(pad, 0);
    const PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(lists), "SPLIT_SL_TIDY.PCG");
    ASSERT_FALSE(inventory.set_list_bank_maps.empty());
    EXPECT_EQ(inventory.set_list_bank_maps[0].slots[0].ref_patch_number, pad);
    // Both files equal, byte for byte, the set's own files with the stored recipe replayed.
    const Project project = testkit::working_file(engine_.data());
    ASSERT_TRUE(project.edits.contains(id));
    const Bytes own = read_file_bytes(split.pcg);
    const Bytes own_lists = read_file_bytes(split.root / "SPLIT_SL.PCG");
    const set_tidying::TidyOutput replayed =
        set_tidying::apply_recipe_files(ByteView(own), ByteView(own_lists), project.edits[id]);
    EXPECT_EQ(main, replayed.primary);
    ASSERT_TRUE(replayed.companion.has_value());
    EXPECT_EQ(lists, *replayed.companion);
    EXPECT_TRUE(fs::is_regular_file(saved["readmePath"].get<std::string>()));
    EXPECT_EQ(testkit::tree_digest(base_ / "sets"), sets_before);

    // Imported again, the set keeps its change.
    const std::string again = engine_.import(split.root);
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again, id);
    EXPECT_EQ(engine_.result("donor.tidy_list", Json{{"packageId", again}})["ops"].size(), 1u);
}

}  // namespace
}  // namespace quorvex
