#include "core/doctor/library_sweep.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "core/pcg/content_keys.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::library_sweep {
namespace {

TEST(LibrarySweepKeys, PlaceholderMultisamples) {
    EXPECT_TRUE(korg_placeholder_ms({0, "NewMS"}));
    EXPECT_TRUE(korg_placeholder_ms({0, "NEWMS 001"}));
    EXPECT_FALSE(korg_placeholder_ms({1, "newms"}));
    EXPECT_FALSE(korg_placeholder_ms({0, "My newms"}));
    EXPECT_FALSE(korg_placeholder_ms({std::nullopt, "newms"}));
}

TEST(LibrarySweepKeys, DuplicateGroupsAndItems) {
    auto item = [](std::string name) { return Item{"Program", "Bank A 001", std::move(name)}; };
    std::vector<std::pair<Item, std::string>> keyed{
        {item("a"), "k1"}, {item("b"), "k2"}, {item("c"), "k1"}, {item("d"), "k2"}, {item("e"), "k3"}};
    auto groups = duplicate_groups(keyed);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (std::vector<Item>{item("a"), item("c")}));
    EXPECT_EQ(groups[1], (std::vector<Item>{item("b"), item("d")}));
    EXPECT_TRUE(duplicate_groups(std::vector<std::pair<Item, std::string>>{}).empty());

    Item kit{"DrumKit", "Kit 005", "Rock", -1, 5, "SET A"};
    EXPECT_EQ(dump_json(kit.to_json()), R"({"kind": "DrumKit", "where": "Kit 005", "name": "Rock", "slot": 5, "set": "SET A"})");
    kit.slot = 0;
    kit.set_name.clear();
    EXPECT_EQ(dump_json(kit.to_json()), R"({"kind": "DrumKit", "where": "Kit 005", "name": "Rock", "slot": 0})");
    Item other = kit;
    other.set_name = "SET B";
    EXPECT_EQ(kit, other);
    std::unordered_set<Item> items{kit, other};
    EXPECT_EQ(items.size(), 1u);
}


// ---- The sweep of one set and the comparison across sets ------------------------------------

// A Program-like record of 64 bytes: tag, a name at 4, then `fill`.
SweepEntry sweep_entry(std::string kind, std::int64_t bank, std::int64_t slot, const std::string& name, std::uint8_t fill,
                       const std::string& set_name = "A") {
    Bytes record(64, fill);
    for (std::size_t at = 0; at < NAME_SIZE; ++at) record[4 + at] = at < name.size() ? static_cast<std::uint8_t>(name[at]) : 0;
    return SweepEntry{Item{std::move(kind), "Bank " + std::to_string(bank), name, bank, slot, set_name}, record, 4};
}

// A Combination whose timbres play the given (program slot, status) pairs of Program bank 0.
SweepEntry sweep_combi(std::int64_t slot, const std::vector<std::pair<int, int>>& parts) {
    Bytes record = testkit::pcg_combination_record(testkit::PcgModel::Duderu, "Combi " + std::to_string(slot), {});
    std::vector<testkit::PcgTimbreEntry> entries;
    for (std::size_t at = 0; at < parts.size(); ++at)
        entries.push_back({static_cast<int>(at), static_cast<std::uint8_t>(parts[at].first), 0,
                           static_cast<std::uint8_t>(parts[at].second << 5 | 16)});
    testkit::pcg_put_timbre_entries(record, entries);
    return SweepEntry{Item{"Combination", "Combi", "Combi " + std::to_string(slot), 0, slot, "A"}, record, std::nullopt};
}

std::vector<std::string> sweep_names(const Json& items) {
    std::vector<std::string> out;
    for (const Json& item : items) out.push_back(item["name"].get<std::string>());
    return out;
}

TEST(LibrarySweepFind, JudgesProgramsOnlyWhenSomethingCanUseThem) {
    SetObjects set;
    set.name = "A";
    for (int slot = 0; slot < 4; ++slot) set.programs.push_back(sweep_entry("Program", 0, slot, "P" + std::to_string(slot), static_cast<std::uint8_t>(slot + 1)));
    // Neither Combinations nor Set Lists: no Program is judged; no samples side: file counts null.
    Json report = find(set);
    EXPECT_EQ(report["notUsedBy"]["programs"], Json::array());
    EXPECT_TRUE(report["counts"]["multisamples"].is_null());
    EXPECT_TRUE(report["counts"]["samples"].is_null());
    EXPECT_EQ(report["unused"]["multisamples"], Json::array());
    EXPECT_EQ(report["unused"]["samples"], Json::array());

    // Combinations but no Set Lists: P0 plays on a part switched off, P1 only on an EXT part,
    // P2 on an INT part; no Combination is judged.
    set.combis.push_back(sweep_combi(0, {{0, 0}, {1, 3}, {2, 1}}));
    report = find(set);
    EXPECT_EQ(sweep_names(report["notUsedBy"]["programs"]), (std::vector<std::string>{"P1", "P3"}));
    EXPECT_EQ(report["notUsedBy"]["combinations"], Json::array());

    // A Set List slot of a Combination at bank 0 slot 3 does not mark Program 0:3; one of a
    // Program marks P1.
    set.has_set_lists = true;
    set.set_list_refs = {{0, 0, 3}, {1, 0, 1}};
    report = find(set);
    EXPECT_EQ(sweep_names(report["notUsedBy"]["programs"]), (std::vector<std::string>{"P3"}));
    EXPECT_EQ(sweep_names(report["notUsedBy"]["combinations"]), (std::vector<std::string>{"Combi 0"}));
}

TEST(LibrarySweepFind, GroupsEqualContentInOrderOfFirstMembers) {
    SetObjects set;
    set.name = "A";
    set.programs = {sweep_entry("Program", 0, 0, "a", 1), sweep_entry("Program", 0, 1, "b", 2),
                    sweep_entry("Program", 0, 2, "c", 1), sweep_entry("Program", 0, 3, "d", 2),
                    sweep_entry("Program", 0, 4, "e", 1)};
    Json groups = find(set)["duplicates"]["programs"];
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(sweep_names(groups[0]), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(sweep_names(groups[1]), (std::vector<std::string>{"b", "d"}));
}

TEST(LibrarySweepFind, ReportsFilesNothingPlays) {
    SetObjects set;
    set.name = "A";
    SampleSide side;
    side.kmps = {{"Set/Loose.KMP", {std::nullopt, ""}},
                 {"Set/Named.KMP", {7, "Strings"}},
                 {"Set/NEWMS.KMP", {0, "NewMS 001"}},
                 {"Set/Played.KMP", {8, "Played"}}};
    side.program_kmps = {"Set/Played.KMP"};
    side.all_samples = {"Set/Loose/A.KSF", "Set/Loose/B.KSF", "Set/Loose/C.KSF"};
    side.zone_samples = {"Set/Loose/B.KSF"};
    Json report = find(set, &side);
    EXPECT_EQ(report["counts"]["multisamples"], 4);
    EXPECT_EQ(report["counts"]["samples"], 3);
    // No number: the file name as "where", no slot; the placeholder is never listed.
    EXPECT_EQ(dump_json(report["unused"]["multisamples"]),
              R"([{"kind": "Multisample", "where": "Loose.KMP", "name": "Loose", "set": "A"}, )"
              R"({"kind": "Multisample", "where": "MS 0007", "name": "Strings", "slot": 7, "set": "A"}])");
    // Samples whose number cannot be told are listed unless a zone plays them.
    EXPECT_EQ(dump_json(report["unused"]["samples"]),
              R"([{"kind": "Sample", "where": "Set/Loose/A.KSF", "name": "A.KSF", "set": "A"}, )"
              R"({"kind": "Sample", "where": "Set/Loose/C.KSF", "name": "C.KSF", "set": "A"}])");
}

TEST(LibrarySweepAcrossSets, GroupsOnlyWhatTwoSetsShare) {
    auto set_of = [](std::string name, std::vector<SweepEntry> programs, std::vector<SweepEntry> combis = {}) {
        SetObjects set;
        set.name = std::move(name);
        set.programs = std::move(programs);
        set.combis = std::move(combis);
        return set;
    };
    const SetObjects a = set_of("A", {sweep_entry("Program", 0, 0, "Twice", 1, "A"), sweep_entry("Program", 0, 1, "Twice again", 1, "A"),
                                      sweep_entry("Program", 0, 2, "Only here twice", 5, "A"),
                                      sweep_entry("Program", 0, 3, "Only here twice", 5, "A")},
                                 {sweep_entry("Combination", 0, 0, "Same bytes", 1, "A")});
    const SetObjects b = set_of("B", {sweep_entry("Program", 3, 9, "Renamed", 1, "B"), sweep_entry("Program", 0, 0, "Shared", 7, "B")});
    const SetObjects c = set_of("C", {sweep_entry("Program", 1, 1, "Shared too", 7, "C")});
    const SetObjects a_again = set_of("A", {sweep_entry("Program", 5, 5, "Copy", 5, "A")});

    // One set alone: nothing, whatever it holds twice.
    EXPECT_EQ(dump_json(across_sets({&a})), R"({"programs": [], "combinations": []})");

    Json result = across_sets({&a, &b, &c, &a_again});
    ASSERT_EQ(result["programs"].size(), 2u);
    // Stored twice in A and once (renamed) in B: one group of three, A's first.
    EXPECT_EQ(sweep_names(result["programs"][0]), (std::vector<std::string>{"Twice", "Twice again", "Renamed"}));
    // B and C share one without A; A's own pair and a set of the same name form nothing.
    EXPECT_EQ(sweep_names(result["programs"][1]), (std::vector<std::string>{"Shared", "Shared too"}));
    // A Combination with a Program's bytes is grouped with no Program.
    EXPECT_EQ(result["combinations"], Json::array());
}

}  // namespace
}  // namespace quorvex::library_sweep
