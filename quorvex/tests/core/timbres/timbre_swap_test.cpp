/*
 * Tests the replacement of a Combination's timbre by another Program: the stored rows, the plan
 * that refuses or accepts a choice, and the companion Programs brought along for it. Rows in
 * timbre_repoints say which companions are wanted, and settling writes that back into brought_for
 * of the patches or drops those no row wants. An empty brought_for marks a Program the user
 * placed, which is left alone and can make a companion needless. Plans are made against real .PCG
 * files written by a fixture. Further tests cover the change in sample memory and recipes that
 * hold only tidy operations.
 */
#include "core/timbres/timbre_swap.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/objects/hd1_ms_decoding.hpp"
#include "models/project_schema.hpp"
#include "models/recipe_types.hpp"
#include "models/timbre_repoints.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {
namespace {

// Pass an empty brought_for for a Program of the user's own; a filled one makes it a companion
// that settling may retag or remove.
PatchSelection companion(const std::string& id, std::vector<std::string> brought_for) {
    PatchSelection p;
    p.id = id;
    p.type = "Program";
    p.donor_record_id = "d";
    p.brought_for = std::move(brought_for);
    return p;
}

// An empty companion id gives a replacement row that needs no companion, as for the other
// Combination's Timbre 3 below.
Json replacement(const std::string& companion_id) {
    return Json{{"mode", "replace"}, {"companion", companion_id}, {"replacement", Json{{"donorRecordId", "d"}}}};
}

TEST(TimbreSwap, CompanionsCarryTheSortedTagsOfTheRowsThatWantThem) {
    Project project;
    // Both companions start with the outdated tag old#1, so a right result can only come from the
    // rows, not from what was there before.
    project.patches = {companion("user", {}), companion("comp_1", {"old#1"}), companion("comp_2", {"old#1"})};
    project.timbre_repoints = Json{
        {"combi", Json{{"timbres", Json{{"2", replacement("comp_1")}, {"10", replacement("comp_1")}}}}},
        {"other", Json{{"timbres", Json{{"1", Json{{"program", "repoint row"}}}, {"3", replacement("")}}}}},
    };
    // comp_1 is wanted twice and gets both tags. They sort as text, so "combi#10" stands before
    // "combi#2". comp_2 is wanted by no row and is dropped, while "user" has no tags to begin with
    // and stays although no row names it either.
    std::vector<std::string> dropped = settle_companions(project);
    EXPECT_EQ(dropped, (std::vector<std::string>{"comp_2"}));
    ASSERT_EQ(project.patches.size(), 2u);
    EXPECT_EQ(project.patches[0].id, "user");
    EXPECT_EQ(project.patches[1].brought_for, (std::vector<std::string>{"combi#10", "combi#2"}));

    // Settling again rewrites the tags from the rows that are left, so one lost row shortens the
    // list and losing the last one removes the companion.
    project.timbre_repoints["combi"]["timbres"].erase("10");
    EXPECT_TRUE(settle_companions(project).empty());
    EXPECT_EQ(project.patches[1].brought_for, (std::vector<std::string>{"combi#2"}));
    project.timbre_repoints.erase("combi");
    EXPECT_EQ(settle_companions(project), (std::vector<std::string>{"comp_1"}));
    EXPECT_EQ(project.patches.size(), 1u);
}

TEST(TimbreSwap, TagsAndReplacementRows) {
    // The timbre may be a number or text. Text is trimmed and read as a number, so " 07 " and 7
    // give the same tag; text that is no number throws instead of yielding a tag that matches
    // nothing.
    EXPECT_EQ(companion_tag("C|1|2", 3), "C|1|2#3");
    EXPECT_EQ(companion_tag("C", " 07 "), "C#7");
    EXPECT_THROW(companion_tag("C", "x"), ValueError);
    // The mode must be exactly "replace" inside an object. Another case, a plain repoint row or
    // the bare string does not count.
    EXPECT_TRUE(is_replacement(Json{{"mode", "replace"}}));
    EXPECT_FALSE(is_replacement(Json{{"mode", "Replace"}}));
    EXPECT_FALSE(is_replacement(Json{{"program", 1}}));
    EXPECT_FALSE(is_replacement(Json("replace")));

    Project project;
    // A timbre key that is no number stops the whole collection with an error. registered_parts,
    // tested further down, skips such a key instead.
    project.timbre_repoints = Json{{"c", Json{{"timbres", Json{{"x", replacement("p")}}}}}};
    EXPECT_THROW(companions_wanted(project), ValueError);
}

// Builds on companion() and adds the source place, which is what companion_for compares. Bank and
// slot are text here but numbers in a Replacement, so the lookup has to convert them.
PatchSelection placed_program(const std::string& id, const std::string& pcg, const std::string& bank,
                              const std::string& slot, std::vector<std::string> brought_for) {
    PatchSelection p = companion(id, std::move(brought_for));
    p.source_reference_type = "Program";
    p.source_pcg_path = pcg;
    p.source_reference_bank = bank;
    p.source_reference_slot = slot;
    p.target_slot = "U-A 001";
    return p;
}

TEST(TimbreSwap, CompanionForFindsOnlyPlacedCompanionsOfThatProgram) {
    Project project;
    // Each row but the last breaks one condition. The last spells the same source differently: its
    // path reduces to /sets/A/A.PCG once "." and "x/.." are resolved, and its bank and slot carry
    // spaces. It must still be found.
    project.patches = {
        placed_program("user", "/sets/A/A.PCG", "2", "5", {}),                 // the user's own choice
        placed_program("parked", "/sets/A/A.PCG", "2", "5", {"c#1"}),          // no target slot
        placed_program("other slot", "/sets/A/A.PCG", "2", "6", {"c#1"}),
        placed_program("combination", "/sets/A/A.PCG", "2", "5", {"c#1"}),
        placed_program("found", "/sets/A/./x/../A.PCG", " 2 ", "5 ", {"c#2"}),
    };
    // The changes that the helper cannot make are done here by index: 1 is "parked" and 3 is
    // "combination".
    project.patches[1].target_slot.clear();
    project.patches[3].source_reference_type = "Combination";
    Replacement wanted{.gm = false, .source_pcg_path = "/sets/A/A.PCG", .device_bank_id = 2, .slot = 5, .name = "Keys"};
    PatchSelection* found = companion_for(project, wanted);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, "found");
    // Calls the overload for a const project, which must find the very same element and not a
    // copy.
    const Project& unchanged = project;
    EXPECT_EQ(companion_for(unchanged, wanted), found);
    // Same file name, bank and slot in another folder: the full path decides, so nothing is found.
    wanted.source_pcg_path = "/sets/B/A.PCG";
    EXPECT_EQ(companion_for(project, wanted), nullptr);
}

TEST(TimbreSwap, SampleMemoryOfAReplacement) {
    testkit::TempDir temp;
    testkit::write_file(temp / "S" / "Piano.kmp", "k");
    testkit::write_file(temp / "S" / "a.KSF", "s");
    // Gives the same sample a second path, so that union_files has to resolve links before it
    // compares files.
    std::filesystem::create_directory_symlink(temp / "S", temp / "link");
    const std::string root = (temp / "S").string();
    // The keys are canonical paths in lower case. The temporary folder may itself lie behind a
    // link, so the expected keys are made from the resolved path too.
    const std::string key_root = lower_unicode(std::filesystem::canonical(temp / "S").string());
    Project project;
    PatchSelection first = placed_program("one", "x.PCG", "0", "0", {});
    // Four paths but two files: Piano.kmp once, and a.KSF directly, through the link and in
    // another case. The union must count 100 + 40 bytes, not 40 three times over.
    first.required_file_paths = {root + "/Piano.kmp", root + "/a.KSF", (temp / "link" / "a.KSF").string(),
                                 root + "/A.ksf"};
    PatchSelection unselected = first;
    unselected.selected = false;
    // This sound is not selected, so its file must not show up in the union.
    unselected.required_file_paths = {root + "/never.ksf"};
    project.patches = {first, unselected};
    std::map<std::string, std::int64_t> sizes = {{key_root + "/piano.kmp", 100}, {key_root + "/a.ksf", 40}};
    // Sizes come from the map and not from the disk, where the files hold one byte each; a key
    // outside the map has no size.
    auto size_of = [&](const std::string& key) -> std::optional<std::int64_t> {
        auto found = sizes.find(key);
        if (found == sizes.end()) return std::nullopt;
        return found->second;
    };
    const FileSizes before = union_files(project, size_of);
    EXPECT_EQ(before, (FileSizes{{key_root + "/piano.kmp", 100}, {key_root + "/a.ksf", 40}}));

    // a.ksf stands on both sides with the same size, so it is neither brought nor freed.
    FileSizes after = {{key_root + "/a.ksf", 40}};
    // Adds 13 multisamples from mx down to ax. The names must come out sorted, in capitals,
    // without extension and cut to twelve, so MX is missing from the list while the count stays
    // 13.
    for (char c = 'm'; c >= 'a'; --c) after.emplace_back(key_root + "/" + std::string(1, c) + "x.kmp", 10);
    after.emplace_back(key_root + "/n.ksf", 5);
    // The two spellings of n count as one sample, yet both entries add their bytes: 13 * 10 + 5 +
    // 5 = 140 brought. The total afterwards is 40 + 140 = 180.
    after.emplace_back(key_root + "/n.KSF", 5);
    const Json change = memory_change(before, after);
    EXPECT_EQ(change.dump(),
              R"({"brings":{"multisamples":13,"multisampleNames":["AX","BX","CX","DX","EX","FX","GX","HX","IX","JX","KX","LX"],)"
              R"("samples":1,"bytes":140},"frees":{"multisamples":1,"multisampleNames":["PIANO"],"samples":0,"bytes":100},)"
              R"("beforeBytes":140,"afterBytes":180})");
    // Two empty sides still give the full shape with zeros and empty lists, so a reader of the
    // result need not test for missing keys.
    EXPECT_EQ(memory_change({}, {}).dump(),
              R"({"brings":{"multisamples":0,"multisampleNames":[],"samples":0,"bytes":0},)"
              R"("frees":{"multisamples":0,"multisampleNames":[],"samples":0,"bytes":0},"beforeBytes":0,"afterBytes":0})");
}

// Two DUDERU sets. COMBI: Programs "Own Piano" (factory ROM), "Sampled" (Sampling Mode multisample
// 7, which the set does not ship) and a blank place; Combination "Split" whose timbres play
// Sampled (1), send to EXT (2) and EX2 (3), idle on bank 0 Program 0 (4, not used), and play Own
// Piano (5). OTHER: "Ships" plays its own User Sample Bank, "Rom Piano" factory samples only.
class ReplacementPlans : public ::testing::Test {
protected:
    // Stands both in the bank field of "Ships" and in the UserBank script of its set; the two must
    // agree for the Program's samples to be found there.
    static constexpr const char* kBank = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40aa";

    ReplacementPlans() {
        using testkit::PcgFixture;
        using testkit::PcgIdentity;
        using testkit::PcgModel;
        PcgFixture combi(PcgModel::Duderu);
        // Slot 2 is left unwritten on purpose: it is the blank place that one of the refusals
        // needs.
        combi.program_bank(PcgIdentity::internal(0))
            .object(0, program("Own Piano", testkit::pcg_numbered_bank_field(0), 10))
            .object(1, program("Sampled", testkit::pcg_numbered_bank_field(2), 7));
        combination_ = testkit::pcg_combination_record(PcgModel::Duderu, "Split", {});
        // An entry holds the timbre counted from 0, the Program slot, the bank and a status byte,
        // so entry 0 is Timbre 1. Entries 3 and 4 name the same Program, and only the status byte
        // makes Timbre 4 unused and Timbre 5 an ordinary one.
        testkit::pcg_put_timbre_entries(combination_, {{0, 1, 0}, {1, 1, 0, 0x70}, {2, 1, 0, 0x90}, {3, 0, 0, 0x10},
                                                       {4, 0, 0}});
        combi.combination_bank(PcgIdentity::internal(0)).object(0, combination_);
        combi_pcg_ = combi.write(temp_ / "COMBI" / "COMBI.PCG").string();

        PcgFixture other(PcgModel::Duderu);
        const auto uuid = *hd1_ms_decoding::parse_uuid(kBank);
        other.program_bank(PcgIdentity::internal(0))
            .object(0, program("Ships", Bytes(uuid.begin(), uuid.end()), 3))
            .object(1, program("Rom Piano", testkit::pcg_numbered_bank_field(0), 12));
        other_pcg_ = other.write(temp_ / "OTHER" / "OTHER.PCG").string();
        // Without this script OTHER would not ship the bank that "Ships" plays.
        testkit::write_file(temp_ / "OTHER" / "OTHER_UserBank.KSC", std::string("#KORG Script\nuuid:") + kBank + "\n");

        DonorRecord combi_set = testkit::donor_record_for(temp_ / "COMBI", "c");
        combi_set.name = "Combi set";
        DonorRecord other_set = testkit::donor_record_for(temp_ / "OTHER", "o");
        other_set.name = "Other set";
        // The tests take the other set as donor_records[1], so this order matters. The id "c" also
        // returns as the first part of the combination key.
        project_.donor_records = {combi_set, other_set};
        project_.output.target_device = "duderu";
    }

    static Bytes program(const std::string& name, Bytes field, std::uint16_t number) {
        return testkit::pcg_program_record(testkit::PcgModel::Duderu,
                                           {.name = name, .hd1_zones = {{1, 0, 1, std::move(field), number}}});
    }

    // A GM choice belongs to no set, so its path is left empty whatever pcg was passed.
    Replacement choice(const std::string& pcg, std::int64_t slot, const std::string& name, bool gm = false,
                       std::int64_t bank = 0) const {
        return Replacement{.gm = gm, .source_pcg_path = gm ? "" : pcg, .device_bank_id = bank, .slot = slot,
                           .name = name};
    }

    // Makes a new SetReader for each call and reads project_ as it stands then, so a test may
    // change the patches or the target device between two plans. The Combination is the same each
    // time; only the timbre, the choice and the donor vary.
    ReplacementPlan plan(Json timbre, const Replacement& chosen, const DonorRecord* donor = nullptr) {
        SetReader reader(project_);
        return plan_replacement(project_, reader,
                                {.combination_pcg = combi_pcg_, .combination_bank = 0, .combination_slot = "000",
                                 .combination_blob = combination_, .combination_name = "Split",
                                 .donor_record_id = "c", .timbre = std::move(timbre), .replacement = chosen,
                                 .package_id = "pkg", .replacement_donor = donor});
    }

    PatchSelection placed(const std::string& pcg, const std::string& slot, std::vector<std::string> brought_for) {
        PatchSelection p = placed_program("placed", pcg, "0", slot, std::move(brought_for));
        p.selected = true;
        return p;
    }

    // Declared before the other members so that the folder is there while the constructor writes
    // the sets, and goes last.
    testkit::TempDir temp_;
    Bytes combination_;
    std::string combi_pcg_;
    std::string other_pcg_;
    Project project_;
};

TEST_F(ReplacementPlans, RefusalsInTheOrderOfTheChecks) {
    struct Case {
        const char* name;
        Json timbre;
        Replacement chosen;
        const char* refusal;
    };
    // A timbre may come as number or text, and a refusal repeats the text as given: "03" stays
    // "03" although it means Timbre 3. "Already plays" reports the name read from the set,
    // 'Sampled', and not the name in the choice. GM numbers end at 127, so 128 is the first one
    // refused. A bank the set lacks and an unwritten slot of an existing bank get different
    // messages.
    const Case cases[] = {
        {"timbre 0", 0, choice(other_pcg_, 1, "Rom Piano"), "Choose a part from Timbre 1 to Timbre 16."},
        {"timbre 17", 17, choice(other_pcg_, 1, "Rom Piano"), "Choose a part from Timbre 1 to Timbre 16."},
        {"external", "2", choice(other_pcg_, 1, "Rom Piano"),
         "Timbre 2 is set to EXT: it plays an external instrument, not a Program of this keyboard."},
        {"external 2, text kept", "03", choice(other_pcg_, 1, "Rom Piano"),
         "Timbre 03 is set to EX2: it plays an external instrument, not a Program of this keyboard."},
        {"not used", 4, choice(other_pcg_, 1, "Rom Piano"), "Timbre 4 is not used in this Combination."},
        {"already plays", 1, choice(combi_pcg_, 1, "Chosen name"), "Timbre 1 already plays 'Sampled'."},
        {"GM out of range", 1, choice("", 128, "GM", true, 6), "Choose a GM bank and a number from 000 to 127."},
        {"not in its set", 1, choice(other_pcg_, 127, "Gone", false, 9), "That Program is not in its set."},
        {"blank place", 1, choice(other_pcg_, 2, ""), "That place holds no Program. Choose another one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplacementPlan result = plan(c.timbre, c.chosen);
        EXPECT_EQ(result.refusal.value_or("(none)"), c.refusal);
        // The key and the digest of the Combination are filled even when the choice is refused.
        EXPECT_EQ(result.combination_key, "c|Combination|0|000");
        EXPECT_EQ(result.combination_digest.size(), 64u);
        EXPECT_EQ(result.to_dict()["refusal"], c.refusal);
    }
    // The same Program from another .PCG passes the already-plays check.
    EXPECT_FALSE(plan(1, choice(other_pcg_, 1, "Rom Piano")).refusal);
    // Timbre 5 plays bank 0 Program 0 and is an ordinary timbre.
    EXPECT_FALSE(plan(5, choice(other_pcg_, 1, "Rom Piano")).refusal);
}

TEST_F(ReplacementPlans, CompanionNotesAndStoredForms) {
    const DonorRecord& other = project_.donor_records[1];
    // "Ships" plays its set's own User Sample Bank, so its samples have to travel and a companion
    // has to bring them. The second note comes from the old Program of Timbre 1, whose multisample
    // the Combi set does not ship.
    ReplacementPlan ships = plan(1, choice(other_pcg_, 0, "Ships"), &other);
    ASSERT_FALSE(ships.refusal) << *ships.refusal;
    EXPECT_TRUE(ships.companion_needed);
    EXPECT_EQ(ships.verdict, "silent");
    EXPECT_EQ(ships.notes, (std::vector<std::string>{
                               "'Ships' plays samples of Other set: they go into your new set with it, and the Program "
                               "is listed under \"In banks only\".",
                               "Timbre 1's own Program may not play on a DUDERU; the new one does."}));
    EXPECT_EQ(ships.original.dump(), R"({"deviceBankId":0,"slot":1,"name":"Sampled","where":"INT-A 001"})");
    Json row = ships.row("companion_7");
    EXPECT_EQ(row["mode"], "replace");
    EXPECT_EQ(row["companion"], "companion_7");
    EXPECT_EQ(row["fromEdit"], false);
    // Collected in stored order, so the comparison pins the order of the keys as well as their
    // names.
    std::vector<std::string> keys;
    for (const auto& item : row["replacement"].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "sourcePcgPath", "deviceBankId", "slot", "name", "packageId",
                                              "donorRecordId", "digest", "set"}));
    EXPECT_EQ(row["replacement"]["set"], "Other set");
    EXPECT_EQ(row["replacement"]["digest"], ships.replacement_digest);
    // Without a companion id the row still has the key, with empty text.
    EXPECT_EQ(ships.row()["companion"], "");
    EXPECT_TRUE(ships.to_dict()["bringsItsOwnSet"].get<bool>());

    // Placed by the user: no companion; placed only as another replacement's companion: still one.
    project_.patches = {placed(other_pcg_, "0", {})};
    EXPECT_FALSE(plan(1, choice(other_pcg_, 0, "Ships"), &other).companion_needed);
    // The tag names Timbre 5 while the plan is for Timbre 1. That companion may vanish with the
    // row that wanted it, so it does not stand in for a Program the user placed.
    project_.patches = {placed(other_pcg_, "0", {"c|Combination|0|000#5"})};
    EXPECT_TRUE(plan(1, choice(other_pcg_, 0, "Ships"), &other).companion_needed);

    // Factory samples only: nothing travels; a timbre whose own Program plays gets no own-Program note.
    ReplacementPlan rom = plan(5, choice(other_pcg_, 1, "Rom Piano"), &other);
    EXPECT_FALSE(rom.companion_needed);
    EXPECT_TRUE(rom.notes.empty());
    // For a NAUTILUS the DUDERU set's whole Program bank travels.
    project_.output.target_device = "nautilus";
    EXPECT_EQ(plan(5, choice(other_pcg_, 1, "Rom Piano"), &other).notes,
              (std::vector<std::string>{"'Rom Piano' comes from a DUDERU set, so its whole Program bank travels with "
                                        "it into your new set."}));
}

TEST_F(ReplacementPlans, GeneralMidiChoice) {
    // Number 5 of GM bank 6 is shown as "GM 005" under a fixed set name. There is no file to read,
    // so the digest stays empty and no companion is needed.
    const ReplacementPlan gm = plan(1, choice("", 5, "GM Piano", true, 6));
    EXPECT_FALSE(gm.refusal);
    EXPECT_EQ(gm.replacement_set, "KORG GM");
    EXPECT_EQ(gm.replacement_where, "GM 005");
    EXPECT_TRUE(gm.replacement_digest.empty());
    EXPECT_FALSE(gm.companion_needed);
    EXPECT_TRUE(gm.notes.empty());
    EXPECT_EQ(gm.to_dict().dump(),
              R"({"combinationKey":"c|Combination|0|000","combination":"Split","timbre":1,)"
              R"("original":{"deviceBankId":0,"slot":1,"name":"Sampled","where":"INT-A 001"},)"
              R"("replacement":{"name":"GM Piano","set":"KORG GM","gm":true,"where":"GM 005","deviceBankId":6,)"
              R"("slot":5,"packageId":"pkg"},"bringsItsOwnSet":false,"refusal":"","notes":[]})");
    // A timbre that is no number is an error of the caller and throws, unlike 0 or 17, which come
    // back as a refusal to show the user.
    EXPECT_THROW(plan("one", choice("", 5, "GM Piano", true, 6)), ValueError);
}

TEST(TimbreSwap, RegisteredPartsAndCustomerPlacedKeys) {
    // Keys count from 1 and the result from 0, so the row "4" comes back as part 3. The row with
    // an empty replacement and no mode is left out, and so is the key "x".
    const Json entry = {{"timbres", {{"1", {{"replacement", Json::object()}}},
                                     {"4", {{"mode", "replace"}}},
                                     {"x", {{"mode", "replace"}}}}}};
    const std::map<int, Json> parts = registered_parts(entry);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts.begin()->first, 3);
    // An entry or a timbres value that is null reads as no parts.
    EXPECT_TRUE(registered_parts(Json()).empty());
    EXPECT_TRUE(registered_parts(Json{{"timbres", nullptr}}).empty());

    Project project;
    // Only the first counts, as {"/a/A.PCG", 2, 5}: "02" is read as the number 2, and the
    // reference type is trimmed. The second is a companion and not the user's choice, and the bank
    // "A" is no number, so that sound is passed over without an error.
    project.patches = {placed_program("user", "/a/A.PCG", "02", "5", {}),
                       placed_program("companion", "/a/A.PCG", "2", "6", {"k#1"}),
                       placed_program("letters", "/a/A.PCG", "A", "7", {})};
    project.patches[0].source_reference_type = " Program ";
    EXPECT_EQ(customer_placed_program_keys(project), (std::set<PlacedProgramKey>{{"/a/A.PCG", 2, 5}}));
}

TEST(RecipeTypes, TidyOnlyRecipesHoldNothingButTidyOperations) {
    struct Case {
        const char* name;
        Json recipe;
        bool expected;
    };
    // Starting from Json::array() keeps ops({}) an empty array; a default Json would be null and
    // test another case.
    auto ops = [](std::initializer_list<Json> changes) {
        Json list = Json::array();
        for (const Json& change : changes) list.push_back(change);
        return Json{{"ops", list}};
    };
    // A recipe without operations counts as tidy only, as nothing in it speaks against that. One
    // other type is enough to make it false, types are compared exactly, and a change without a
    // type is no tidy operation.
    const Case cases[] = {
        {"no recipe", nullptr, true},
        {"no ops", Json::object(), true},
        {"empty ops", ops({}), true},
        {"two tidy types", ops({Json{{"type", "sortBank"}}, Json{{"type", "parkTimbres"}}}), true},
        {"one edit among them", ops({Json{{"type", "sortBank"}}, Json{{"type", "renameProgram"}}}), false},
        {"type in another case", ops({Json{{"type", "SortBank"}}}), false},
        {"change without type", ops({Json::object()}), false},
        {"origin plays no part", ops({Json{{"type", "markUnused"}, {"origin", "setInspector"}}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_tidy_only(c.recipe), c.expected);
    }
    // Operations that are no list throw instead of passing for an empty or a mixed recipe.
    EXPECT_THROW(is_tidy_only(Json{{"ops", 5}}), TypeError);
    // Pins the size of the list, so adding or removing a tidy type has to be a deliberate change
    // here too.
    EXPECT_EQ(TIDY_OP_TYPES.size(), 6u);
}

}  // namespace
}  // namespace quorvex
