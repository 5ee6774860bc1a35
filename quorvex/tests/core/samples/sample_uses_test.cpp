#include "core/samples/sample_uses.hpp"

#include <gtest/gtest.h>

#include "core/objects/hd1_ms_decoding.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::sample_uses {
namespace {

TEST(SampleKeys, IdsAndKeys) {
    EXPECT_EQ(sample_id("Samples\\Piano\\A.KSF"), "Samples/Piano/A.KSF");
    EXPECT_EQ(sample_id("Samples/Piano/A.KSF"), "Samples/Piano/A.KSF");
    EXPECT_EQ(folder_key("A.KSF"), "");
    EXPECT_EQ(folder_key("Piano/Sub/A.KSF"), "piano/sub");
    EXPECT_EQ(kmp_folder_key("Piano/Grand.KMP"), "piano/grand");
    EXPECT_EQ(kmp_folder_key("Grand"), "grand");
    EXPECT_EQ(kmp_folder_key("My.Piano.KMP"), "my.piano");
    EXPECT_EQ(kmp_folder_key("Old.Sets/Grand"), "old");
    EXPECT_EQ(file_name("Piano/A.KSF"), "A.KSF");
    EXPECT_EQ(file_name("A.KSF"), "A.KSF");
    EXPECT_EQ(file_name("Piano/"), "");
}

TEST(SampleKeys, KsfLookup) {
    auto [lookup, by_name] = build_ksf_lookup({"P/a.ksf", "P/A.KSF", "Q/A.KSF"});
    ASSERT_EQ(lookup.size(), 2u);
    EXPECT_EQ(lookup.at({"p", "a.ksf"}), "P/A.KSF");
    EXPECT_EQ(lookup.at({"q", "a.ksf"}), "Q/A.KSF");
    EXPECT_EQ(by_name.at("a.ksf"), (std::vector<std::string>{"P/A.KSF", "P/a.ksf", "Q/A.KSF"}));
    auto [empty_lookup, empty_by_name] = build_ksf_lookup({});
    EXPECT_TRUE(empty_lookup.empty());
    EXPECT_TRUE(empty_by_name.empty());
}

KmpZone zone_playing(int number, std::optional<std::string> ksf) {
    KmpZone zone;
    zone.zone = number;
    zone.high = 40 + number;
    zone.root = 36 + number;
    zone.ksf = std::move(ksf);
    return zone;
}

TEST(ZoneMap, FollowsZonesIntoTheirOwnFolderAndStubsToTheirTargets) {
    const std::vector<std::string> ids = {"P/Grand/A.KSF", "P/Grand/STUB.KSF", "P/Grand/C.KSF", "Q/B.KSF"};
    auto [lookup, by_name] = build_ksf_lookup(ids);
    KmpInfo grand{"Grand", 7, {zone_playing(0, "A.KSF"), zone_playing(1, "a.ksf"), zone_playing(2, std::nullopt),
                               zone_playing(3, "B.KSF"), zone_playing(4, "STUB.KSF")}, std::nullopt};
    ZoneMap map = zone_map({{"P/Grand.KMP", grand}}, lookup);

    EXPECT_EQ(map.order, (std::vector<std::string>{"P/Grand/A.KSF", "P/Grand/STUB.KSF"}));
    ASSERT_EQ(map.uses.find("P/Grand/A.KSF")->size(), 2u);
    const ZoneUse& first = map.uses.find("P/Grand/A.KSF")->front();
    EXPECT_EQ(first, (ZoneUse{"P/Grand.KMP", 7, "Grand", 0, std::nullopt, 40, 36, 0, 0, std::nullopt}));
    EXPECT_EQ(map.uses.find("P/Grand/A.KSF")->back().zone, 1);
    // B.KSF lies in another folder: the zone's own folder is the only place looked at.
    EXPECT_EQ(map.missing, (std::vector<MissingZoneFile>{{"P/Grand.KMP", "B.KSF"}}));
    EXPECT_EQ(map.orphans, (std::vector<std::string>{"P/Grand/C.KSF", "Q/B.KSF"}));

    StubTargets stubs;
    stubs["P/Grand/STUB.KSF"] = "c.ksf";
    Aliases aliases = resolve_aliases(stubs, lookup, by_name);
    ASSERT_EQ(aliases.find("P/Grand/STUB.KSF")->target, "P/Grand/C.KSF");
    auto reached = propagate_alias_uses(map.uses, aliases);
    EXPECT_EQ(reached, (std::map<std::string, std::vector<std::string>>{{"P/Grand/C.KSF", {"P/Grand/STUB.KSF"}}}));
    ASSERT_EQ(map.uses.find("P/Grand/C.KSF")->size(), 1u);
    EXPECT_EQ(map.uses.find("P/Grand/C.KSF")->front().via_alias, "STUB.KSF");
    EXPECT_EQ(map.uses.find("P/Grand/C.KSF")->front().zone, 4);
    // The stub keeps its own zones; the target stays an orphan of the zones' own names.
    EXPECT_EQ(map.uses.find("P/Grand/STUB.KSF")->size(), 1u);
    EXPECT_EQ(map.orphans.front(), "P/Grand/C.KSF");

    ZoneMap empty = zone_map({}, lookup);
    EXPECT_TRUE(empty.uses.empty());
    EXPECT_EQ(empty.orphans.size(), 4u);
}

TEST(ZoneMap, AliasChainsEndOrSayWhy) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::optional<std::string>>> stubs;  // the first is followed
        std::vector<std::string> samples;
        std::optional<std::string> target;
        std::vector<std::string> chain;
        std::optional<std::string> problem;
        bool ambiguous = false;
    };
    const std::vector<Case> cases = {
        {"own folder first", {{"A/S.KSF", "X.KSF"}}, {"A/X.KSF", "B/X.KSF", "C/X.KSF"}, "A/X.KSF", {"A/X.KSF"}, {}},
        {"one file elsewhere", {{"A/S.KSF", "x.ksf"}}, {"B/X.KSF"}, "B/X.KSF", {"B/X.KSF"}, {}},
        {"several elsewhere", {{"A/S.KSF", "X.KSF"}}, {"B/X.KSF", "C/X.KSF"}, {}, {}, std::string(AMBIGUOUS), true},
        {"not in the set", {{"A/S.KSF", "Gone.KSF"}}, {}, {}, {}, "alias target Gone.KSF is not in this set"},
        {"names nothing", {{"A/S.KSF", ""}}, {}, {}, {}, "alias names no target file"},
        {"names itself", {{"A/S.KSF", "S.KSF"}}, {}, {}, {"A/S.KSF"}, "alias chain loops back on itself"},
        {"two name each other", {{"A/S.KSF", "T.KSF"}, {"A/T.KSF", "S.KSF"}}, {}, {}, {"A/T.KSF", "A/S.KSF"},
         "alias chain loops back on itself"},
        {"three more stubs, then audio",
         {{"A/S1.KSF", "S2.KSF"}, {"A/S2.KSF", "S3.KSF"}, {"A/S3.KSF", "S4.KSF"}, {"A/S4.KSF", "X.KSF"}},
         {"A/X.KSF"}, "A/X.KSF", {"A/S2.KSF", "A/S3.KSF", "A/S4.KSF", "A/X.KSF"}, {}},
        {"four more stubs",
         {{"A/S1.KSF", "S2.KSF"}, {"A/S2.KSF", "S3.KSF"}, {"A/S3.KSF", "S4.KSF"}, {"A/S4.KSF", "S5.KSF"},
          {"A/S5.KSF", "X.KSF"}},
         {"A/X.KSF"}, {}, {"A/S2.KSF", "A/S3.KSF", "A/S4.KSF", "A/S5.KSF"}, "alias chain is longer than 4 steps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubTargets stubs;
        std::vector<std::string> ids = c.samples;
        for (const auto& [stub, target] : c.stubs) {
            stubs[stub] = target;
            ids.push_back(stub);
        }
        auto [lookup, by_name] = build_ksf_lookup(ids);
        Alias alias = *resolve_aliases(stubs, lookup, by_name).find(c.stubs.front().first);
        EXPECT_EQ(alias.target_file, c.stubs.front().second);
        EXPECT_EQ(alias.target, c.target);
        EXPECT_EQ(alias.chain, c.chain);
        EXPECT_EQ(alias.problem, c.problem);
        EXPECT_EQ(alias.ambiguous, c.ambiguous);
    }
    EXPECT_THROW(follow_alias("A/NOT.KSF", {}, {}, {}), KeyError);
}

constexpr std::string_view USERBANK = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

// A Program that plays UserBank numbers `own` and sub-bank-2 numbers `bank2`, one zone each.
// A record given whole carries its own name: the bank's names() only name blank slots.
Bytes program_playing(std::string name, std::vector<std::uint16_t> own, std::vector<std::uint16_t> bank2) {
    testkit::PcgProgramRecord program{.name = std::move(name), .mode_byte = 1};
    int zone = 0;
    for (std::uint16_t number : own)
        program.hd1_zones.push_back({1, zone++, 1, testkit::pcg_user_bank_field(USERBANK), number});
    std::string subbank = *hd1_ms_decoding::subbank2_uuid(USERBANK);
    for (std::uint16_t number : bank2)
        program.hd1_zones.push_back({1, zone++, 1, testkit::pcg_user_bank_field(subbank), number});
    return testkit::pcg_program_record(testkit::PcgModel::Nautilus, program);
}

Bytes combination_pointing_at(std::string_view name, const std::vector<testkit::PcgTimbreEntry>& entries) {
    Bytes record = testkit::pcg_combination_record(testkit::PcgModel::Nautilus, name, {});
    testkit::pcg_put_timbre_entries(record, entries);
    return record;
}

TEST(SampleUses, ProgramsAndCombinationsThatPlayEachMultisample) {
    testkit::PcgFixture set(testkit::PcgModel::Nautilus);
    set.program_bank(testkit::PcgIdentity::user(0))
        .object(0, program_playing(" Both ", {1, 2}, {2}))
        .object(1, program_playing("Bank2 only", {}, {1, 3}))
        .object(2, program_playing("Init Program", {1}, {}))
        .object(3, program_playing("Unmatched", {9, 10}, {}));
    constexpr std::uint8_t INT = 0x30, IDLE = 0x10, EXT = 0x70;
    Bytes data = set.bytes();
    PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(data), "/sets/SET.PCG");
    const std::int64_t bank = inventory.bank_maps.front().device_bank_id;
    const auto id = static_cast<std::uint8_t>(bank);
    set.combination_bank(testkit::PcgIdentity::user(0))
        .object(0, combination_pointing_at("Layered", {{0, 1, id, IDLE}, {1, 0, id, INT}, {2, 1, id, INT}, {3, 2, id, INT}}))
        .object(1, combination_pointing_at("Idle", {{0, 1, id, IDLE}, {1, 3, id, EXT}}));
    data = set.bytes();
    inventory = parse_pcg_inventory_bytes(ByteView(data), "/sets/SET.PCG");
    auto placeholder = [](std::string_view name) { return name == "Init Program"; };

    std::vector<ObjectBlob> programs = program_blobs("/sets/SET.PCG", inventory, ByteView(data), placeholder);
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].ref.name, "Both");
    EXPECT_EQ(programs[0].ref.pcg, "SET.PCG");
    EXPECT_EQ(programs[0].record.size(), static_cast<std::size_t>(inventory.bank_maps.front().object_size));

    const KmpByIndex files = {{1, {"MS001.KMP"}}, {2, {"MS002.KMP", "MS002B.KMP"}}, {3, {}}};
    ProgramUses uses = program_uses(programs, std::string(USERBANK), files);
    EXPECT_EQ(uses.read, 3);
    EXPECT_EQ(uses.unmatched, 3);  // 3 of "Bank2 only", 9 and 10 of "Unmatched"
    const ProgramRef both = programs[0].ref, bank2 = programs[1].ref;
    EXPECT_EQ(*uses.by_kmp.find("MS002.KMP")->find(both), false);  // found by both decodings
    EXPECT_EQ(*uses.by_kmp.find("MS001.KMP")->find(bank2), true);
    EXPECT_EQ(*uses.kmps_of.find(both), (std::set<std::string>{"MS001.KMP", "MS002.KMP", "MS002B.KMP"}));
    EXPECT_EQ(uses.kmps_of.find(programs[2].ref), nullptr);

    // Without a uuid nothing reads as the set's own bank.
    ProgramUses without = program_uses(programs, std::nullopt, files);
    EXPECT_TRUE(without.by_kmp.empty());
    EXPECT_EQ(without.read, 3);

    std::vector<ObjectBlob> combis = combi_blobs("/sets/SET.PCG", inventory, ByteView(data), placeholder);
    ASSERT_EQ(combis.size(), 2u);
    CombiUses reach = combi_uses(combis, uses);
    EXPECT_EQ(reach.read, 2);
    // Slot 1 is pointed at idly and by a playing timbre: one pair, played; the placeholder slot 2
    // plays no known file.
    const auto* layered = reach.by_kmp.find("MS001.KMP")->find(combis[0].ref);
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(*layered, (std::vector<ProgramVia>{{bank2, true}, {both, true}}));
    // Only idle timbres and one sending MIDI out: the idle one counts, not played.
    EXPECT_EQ(*reach.by_kmp.find("MS001.KMP")->find(combis[1].ref), (std::vector<ProgramVia>{{bank2, false}}));

    auto [program_rows, combi_rows] = users_of({"MS002.KMP", "MS001.KMP", "MS002.KMP"}, uses, reach);
    ASSERT_EQ(program_rows.size(), 2u);
    EXPECT_EQ(program_rows[0].first, both);
    EXPECT_EQ(program_rows[0].second, (ProgramUserRow{{"MS002.KMP", "MS001.KMP"}, false}));
    EXPECT_EQ(program_rows[1].second, (ProgramUserRow{{"MS001.KMP"}, true}));
    ASSERT_EQ(combi_rows.size(), 2u);
    EXPECT_EQ(combi_rows[0].second, (CombiUserRow{{both, bank2}, true}));
    EXPECT_EQ(combi_rows[1].second, (CombiUserRow{{bank2}, false}));
    auto [none, nothing] = users_of({"UNKNOWN.KMP"}, uses, reach);
    EXPECT_TRUE(none.empty() && nothing.empty());

    // Slot states decide over the placeholder test where they are given.
    slot_occupancy::BankOccupancy states;
    const std::string label = inventory.bank_maps.front().label;
    states.put({"Program", label, 0}, "free");
    states.put({"Program", label, 2}, "used");
    std::vector<ObjectBlob> stated = program_blobs("/sets/SET.PCG", inventory, ByteView(data), placeholder, &states);
    ASSERT_EQ(stated.size(), 3u);
    EXPECT_EQ(stated[0].ref.slot, 1);
    EXPECT_EQ(stated[1].ref.name, "Init Program");
    // The walk stops when the visitor says so.
    int visited = 0;
    iter_program_blobs("/sets/SET.PCG", inventory, ByteView(data), placeholder, nullptr,
                       [&](const ProgramRef&, ByteView) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}

TEST(SampleUses, UsersAreSortedByBankAndSlotAsNumbers) {
    ProgramUses uses;
    const std::vector<ProgramRef> refs = {{"A.PCG", 2, 0}, {"A.PCG", 1, 12}, {"A.PCG", 1, 5}, {"B.PCG", 1, 5}};
    for (const ProgramRef& ref : refs) uses.by_kmp["K.KMP"][ref] = false;
    auto [rows, combis] = users_of({"K.KMP"}, uses, {});
    std::vector<ProgramRef> sorted;
    for (const auto& row : rows) sorted.push_back(row.first);
    EXPECT_EQ(sorted, (std::vector<ProgramRef>{refs[2], refs[3], refs[1], refs[0]}));
    EXPECT_EQ(sorted[0].pcg, "A.PCG");  // equal keys keep the order they were made in
    EXPECT_EQ((ProgramRef{"A.PCG", 1, 7, "L", "x"}).where(), "L 007");
    EXPECT_EQ((ProgramRef{"A.PCG", 1, 1234, "L", "x"}).where(), "L 1234");
    EXPECT_EQ((ProgramRef{"A.PCG", 1, 7, "L", "x"}), (ProgramRef{"A.PCG", 1, 7, "M", "y"}));
}

}  // namespace
}  // namespace quorvex::sample_uses
