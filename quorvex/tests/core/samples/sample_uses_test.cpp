/*
 * Checks which Programs and Combinations play each .KMP file of a set, over a PCG generated in
 * memory. Program records are first turned into blobs, program_uses then matches their zone
 * numbers to files, combi_uses follows timbres to those Programs, and users_of lists the users of
 * chosen files. The steps build on each other, so a wrong Program match also shows up in the
 * Combination rows. A second test fills the uses by hand to fix the sort order.
 */
#include "core/samples/sample_uses.hpp"

#include <gtest/gtest.h>

#include "core/objects/hd1_ms_decoding.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::sample_uses {
namespace {

constexpr std::string_view USERBANK = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";

// A Program that plays UserBank numbers `own` and sub-bank-2 numbers `bank2`, one zone each.
// A record given whole carries its own name: the bank's names() only name blank slots.
Bytes program_playing(std::string name, std::vector<std::uint16_t> own, std::vector<std::uint16_t> bank2) {
    testkit::PcgProgramRecord program{.name = std::move(name), .mode_byte = 1};
    // The zone index runs on through both loops, so a number from the second list never overwrites
    // one from the first.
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
    // An idle timbre still counts as a use of its Program, but is marked as not played.
    constexpr std::uint8_t INT = 0x30, IDLE = 0x10, EXT = 0x70;
    Bytes data = set.bytes();
    PcgInventory inventory = parse_pcg_inventory_bytes(ByteView(data), "/sets/SET.PCG");
    // The Combinations need this id for their timbres, so the Programs are parsed once alone; data
    // and inventory are then made again with both banks.
    const std::int64_t bank = inventory.bank_maps.front().device_bank_id;
    const auto id = static_cast<std::uint8_t>(bank);
    set.combination_bank(testkit::PcgIdentity::user(0))
        .object(0, combination_pointing_at("Layered", {{0, 1, id, IDLE}, {1, 0, id, INT}, {2, 1, id, INT}, {3, 2, id, INT}}))
        .object(1, combination_pointing_at("Idle", {{0, 1, id, IDLE}, {1, 3, id, EXT}}));
    data = set.bytes();
    inventory = parse_pcg_inventory_bytes(ByteView(data), "/sets/SET.PCG");
    auto placeholder = [](std::string_view name) { return name == "Init Program"; };

    std::vector<ObjectBlob> programs = program_blobs("/sets/SET.PCG", inventory, ByteView(data), placeholder);
    // Slot 2 is left out by its placeholder name, so programs[2] is the Unmatched Program of slot
    // 3.
    ASSERT_EQ(programs.size(), 3u);
    // The blanks around the stored name are trimmed.
    EXPECT_EQ(programs[0].ref.name, "Both");
    EXPECT_EQ(programs[0].ref.pcg, "SET.PCG");
    EXPECT_EQ(programs[0].record.size(), static_cast<std::size_t>(inventory.bank_maps.front().object_size));

    // Index 2 has two files and both count as played; index 3 is known but has no file, so it
    // counts as unmatched.
    const KmpByIndex files = {{1, {"MS001.KMP"}}, {2, {"MS002.KMP", "MS002B.KMP"}}, {3, {}}};
    ProgramUses uses = program_uses(programs, std::string(USERBANK), files);
    EXPECT_EQ(uses.read, 3);
    EXPECT_EQ(uses.unmatched, 3);  // 3 of "Bank2 only", 9 and 10 of "Unmatched"
    // The flag in by_kmp is true when the file is reached through sub-bank 2 alone: Both plays
    // number 2 either way and gets false, Bank2 only gets true for number 1.
    const ProgramRef both = programs[0].ref, bank2 = programs[1].ref;
    EXPECT_EQ(*uses.by_kmp.find("MS002.KMP")->find(both), false);  // found by both decodings
    EXPECT_EQ(*uses.by_kmp.find("MS001.KMP")->find(bank2), true);
    EXPECT_EQ(*uses.kmps_of.find(both), (std::set<std::string>{"MS001.KMP", "MS002.KMP", "MS002B.KMP"}));
    // A Program that plays no known file has no entry at all, not an empty set.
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
    // Timbre 0 puts slot 1 first though idle, timbre 1 adds slot 0, and timbre 2 then turns the
    // first pair to played.
    EXPECT_EQ(*layered, (std::vector<ProgramVia>{{bank2, true}, {both, true}}));
    // Only idle timbres and one sending MIDI out: the idle one counts, not played.
    EXPECT_EQ(*reach.by_kmp.find("MS001.KMP")->find(combis[1].ref), (std::vector<ProgramVia>{{bank2, false}}));

    // MS002.KMP is asked for twice but listed once, and the files keep the order asked for.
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
    // Slot 0 drops out as free despite its real name and slot 2 stays as used despite its
    // placeholder name; slots 1 and 3 have no state and fall back to the name test.
    states.put({"Program", label, 0}, "free");
    states.put({"Program", label, 2}, "used");
    std::vector<ObjectBlob> stated = program_blobs("/sets/SET.PCG", inventory, ByteView(data), placeholder, &states);
    ASSERT_EQ(stated.size(), 3u);
    EXPECT_EQ(stated[0].ref.slot, 1);
    EXPECT_EQ(stated[1].ref.name, "Init Program");
    // The walk stops when the visitor says so.
    int visited = 0;
    // Returns true for the first Program and false for the second, so the third is not visited.
    iter_program_blobs("/sets/SET.PCG", inventory, ByteView(data), placeholder, nullptr,
                       [&](const ProgramRef&, ByteView) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}

TEST(SampleUses, UsersAreSortedByBankAndSlotAsNumbers) {
    ProgramUses uses;
    // Slot 12 must come after slot 5 in bank 1; compared as text, 12 would come first.
    const std::vector<ProgramRef> refs = {{"A.PCG", 2, 0}, {"A.PCG", 1, 12}, {"A.PCG", 1, 5}, {"B.PCG", 1, 5}};
    for (const ProgramRef& ref : refs) uses.by_kmp["K.KMP"][ref] = false;
    auto [rows, combis] = users_of({"K.KMP"}, uses, {});
    std::vector<ProgramRef> sorted;
    for (const auto& row : rows) sorted.push_back(row.first);
    EXPECT_EQ(sorted, (std::vector<ProgramRef>{refs[2], refs[3], refs[1], refs[0]}));
    EXPECT_EQ(sorted[0].pcg, "A.PCG");  // equal keys keep the order they were made in
    EXPECT_EQ((ProgramRef{"A.PCG", 1, 7, "L", "x"}).where(), "L 007");
    EXPECT_EQ((ProgramRef{"A.PCG", 1, 1234, "L", "x"}).where(), "L 1234");
    // Label and name take no part in equality; file, bank and slot are the same here.
    EXPECT_EQ((ProgramRef{"A.PCG", 1, 7, "L", "x"}), (ProgramRef{"A.PCG", 1, 7, "M", "y"}));
}

}  // namespace
}  // namespace quorvex::sample_uses
