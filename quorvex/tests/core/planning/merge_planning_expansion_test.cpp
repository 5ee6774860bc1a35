// The Programs that requested Combinations' timbres and Programs' Drum Tracks play.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/planning/merge_planning.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// Status bytes, the last number of a timbre entry {timbre, slot, bank, status}. Status alone does
// not decide whether a Program is added: a switched-off timbre still adds its Program, unless it
// stands at bank 0 slot 0, which counts as idle.
constexpr std::uint8_t INT = 0x30;  // plays, global channel
constexpr std::uint8_t OFF = 0x10;  // switched off
constexpr std::uint8_t EXT = 0x70;  // sends to MIDI out
// No donor here holds a Program bank with this id, yet a timbre or Drum Track that names it must
// add neither a request nor a warning. Other banks a set lacks, such as bank 3 for Trio, are
// reported.
constexpr std::uint8_t EXPANSION_GM_BANK = 6;

// Builds a request without checking it against the file, so tests can ask for slots, banks and
// files that do not exist. The name takes no part in object_id().
PcgObjectKey key(const fs::path& pcg, std::string type, std::string bank, std::int64_t slot, std::string name = "",
                 std::string variant = "") {
    PcgObjectKey out;
    out.source_pcg_path = pcg.string();
    out.object_type = std::move(type);
    out.bank_label = std::move(bank);
    out.slot_index = slot;
    out.name = std::move(name);
    out.variant = std::move(variant);
    return out;
}

// "Program|17|007|Pad": what a request asks for, without its file.
std::vector<std::string> shown(const std::vector<PcgObjectKey>& keys) {
    std::vector<std::string> out;
    // The source path is dropped because it lies in a temporary folder; where the file matters, a
    // test checks source_pcg_path on the entry itself.
    for (const PcgObjectKey& k : keys)
        out.push_back(k.object_type + "|" + k.bank_label + "|" + std::to_string(k.slot_index) + "|" + k.name +
                      (k.variant.empty() ? "" : "|v:" + k.variant));
    return out;
}

Bytes combination(std::string_view name, const std::vector<testkit::PcgTimbreEntry>& timbres) {
    Bytes record = testkit::pcg_combination_record(PcgModel::Nautilus, name, {});
    testkit::pcg_put_timbre_entries(record, timbres);
    return record;
}

// A NAUTILUS donor: Program banks of device ids 0, 1 and 17, one Combination bank (id 0).
fs::path write_timbre_donor(const fs::path& path) {
    PcgFixture pcg(PcgModel::Nautilus);
    auto& bank_0 = pcg.program_bank(PcgIdentity::internal(0));
    bank_0.names({"Zero"});
    // The blanks around Piano let the repointing test show that a name read from the donor is
    // trimmed.
    bank_0.name(3, "Thru").name(5, " Piano ").name(9, "Nine");
    pcg.program_bank(PcgIdentity::internal(1)).name(2, "Organ").name(6, "Strings");
    pcg.program_bank(PcgIdentity::user(0)).name(7, "Pad");
    auto& combis = pcg.combination_bank(PcgIdentity::internal(0));
    // Timbres 0 and 3 play the same Program, which may be added only once. Timbre 5 names bank 3,
    // which this set lacks, and gives a warning. Timbre 6 is off at bank 0 slot 0 and adds
    // nothing, while 7 is off at slot 9 and 8 sends to MIDI out, and both still add theirs.
    combis.object(1, combination("Trio", {{0, 5, 0, INT},
                                          {1, 6, 1, INT},
                                          {2, 7, 17, INT},
                                          {3, 5, 0, INT},
                                          {4, 0, EXPANSION_GM_BANK, INT},
                                          {5, 7, 3, INT},
                                          {6, 0, 0, OFF},
                                          {7, 9, 0, OFF},
                                          {8, 3, 0, EXT}}));
    combis.object(2, combination("Solo", {{0, 0, 0, INT}}));
    combis.object(3, combination("Duo", {{0, 2, 1, INT}}));
    pcg.sdb1(1);
    return pcg.write(path);
}

TEST(MergePlanningExpansion, CombinationTimbresAddTheProgramsTheyPlay) {
    TempDir temp;
    const fs::path donor = write_timbre_donor(temp / "D" / "D.PCG");
    const fs::path gone = temp / "GONE.PCG";
    PcgMergePlan plan;
    // Trio is asked for twice, plain and as variant abc, and must be expanded once; expanding both
    // would repeat the warning about its timbre 5. Duo is present only as a variant, so it has to
    // be expanded through that request.
    const std::vector<PcgObjectKey> requests{
        key(donor, "Combination", "0", 1, "Trio"),
        key(donor, "Combination", "0", 2, "Solo"),
        key(donor, "Program", "0", 5, "Mine"),  // also played by Trio: this request stays
        key(donor, "Combination", "0", 1, "Trio", "abc"),  // its twin is expanded instead
        key(donor, "Combination", "0", 3, "Duo", "def"),   // alone: expanded itself
        key(donor, "Combination", "0", 200, ""),
        key(gone, "Combination", "0", 1, "Lost"),
        key(gone, "Combination", "0", 2, "Lost too"),
    };
    const std::vector<PcgObjectKey> expanded = expand_with_combi_timbre_programs(requests, plan);
    // Requests keep their order at the front and the Programs found follow in the order met: Trio
    // gives Strings, Pad, Nine and Thru, Solo gives Zero, Duo gives Organ. Trio's Program 0/5 is
    // already requested as Mine, so no second entry named Piano appears.
    EXPECT_EQ(shown(expanded), (std::vector<std::string>{
                                   "Combination|0|1|Trio",
                                   "Combination|0|2|Solo",
                                   "Program|0|5|Mine",
                                   "Combination|0|1|Trio|v:abc",
                                   "Combination|0|3|Duo|v:def",
                                   "Combination|0|200|",
                                   "Combination|0|1|Lost",
                                   "Combination|0|2|Lost too",
                                   "Program|1|6|Strings",  // three banks of one Combination
                                   "Program|17|7|Pad",
                                   "Program|0|9|Nine",     // switched off, but not idle
                                   "Program|0|3|Thru",     // sends to MIDI out: still its Program
                                   "Program|0|0|Zero",     // bank 0 slot 0 that plays
                                   "Program|1|2|Organ",
                               }));
    EXPECT_EQ(expanded[9].source_pcg_path, donor.string());
    // Four in all: one missing bank, one slot that cannot be located, and one for each of the two
    // requests on the unreadable file.
    ASSERT_EQ(plan.warnings.size(), 4u);
    EXPECT_EQ(plan.warnings[0],
              "Combination Trio timbre 5 references Program bank 3 slot 007, which its set D does not hold.");
    EXPECT_EQ(plan.warnings[1], "Could not locate Combination " + donor.string() +
                                    "|Combination|0|200 to expand its timbres.");
    // Each request of an unreadable file tries again and says so again.
    for (int i : {2, 3})
        EXPECT_TRUE(plan.warnings[i].starts_with("Could not read " + gone.string() + " for Combination timbre expansion: "))
            << plan.warnings[i];
    EXPECT_TRUE(plan.repoint_fallbacks.empty());

    PcgMergePlan quiet;
    EXPECT_TRUE(expand_with_combi_timbre_programs({}, quiet).empty());
    // Two requests for one Program merge even with no Combination present, and the first name, A,
    // is the one kept.
    EXPECT_EQ(shown(expand_with_combi_timbre_programs(
                  {key(donor, "Program", "0", 5, "A"), key(donor, "Program", "0", 5, "B")}, quiet)),
              std::vector<std::string>{"Program|0|5|A"});
    EXPECT_TRUE(quiet.warnings.empty());
}

TEST(MergePlanningExpansion, RepointedTimbresAskForTheChosenProgram) {
    TempDir temp;
    const fs::path donor = write_timbre_donor(temp / "D" / "D.PCG");
    const fs::path other = temp / "O" / "O.PCG";
    PcgMergePlan plan;
    const CombinationPlace trio{norm_path(donor.string()), 0, 1};
    // Each entry maps a timbre index, counted from 0, to its replacement. Set O is never written,
    // yet its Program is requested, so the request is made from the Replacement itself. The one
    // whose first field is true names no file and leads to no request.
    plan.timbre_repoints[trio] = {
        {1, Replacement{false, other.string(), 0, 4, " Choice "}},
        {2, Replacement{true, "", EXPANSION_GM_BANK, 10, "GM Bass"}},
        {8, Replacement{false, other.string(), 0, 5, "Ignored"}},  // timbre 9 sends to MIDI out
    };
    const auto expanded = expand_with_combi_timbre_programs({key(donor, "Combination", "0", 1, "Trio")}, plan);
    // Timbre 0 has no repoint and brings Piano; timbre 1 brings Choice, its blanks kept as given,
    // in place of Strings; timbre 2 brings nothing, so Pad is absent. Timbre 8 keeps its own Thru
    // despite its entry.
    EXPECT_EQ(shown(expanded), (std::vector<std::string>{"Combination|0|1|Trio", "Program|0|5|Piano",
                                                         "Program|0|4| Choice ", "Program|0|9|Nine",
                                                         "Program|0|3|Thru"}));
    EXPECT_EQ(expanded[2].source_pcg_path, other.string());
    // One fallback is recorded for each repoint that was applied; the entry for timbre 8 leaves
    // none.
    ASSERT_EQ(plan.repoint_fallbacks.size(), 2u);
    const RepointFallback& chosen = plan.repoint_fallbacks[0];
    EXPECT_EQ(chosen.repoint_key, trio);
    EXPECT_EQ(chosen.timbre_index, 1);
    ASSERT_TRUE(chosen.replacement && chosen.own_program);
    EXPECT_EQ(chosen.replacement->object_id(), expanded[2].object_id());
    // own_program holds what the timbre would play without the repoint, here bank 1 slot 6, even
    // though that Program was not requested.
    EXPECT_EQ(chosen.own_program->object_id(), key(donor, "Program", "1", 6).object_id());
    EXPECT_EQ(chosen.own_program->name, "Strings");
    const RepointFallback& gm = plan.repoint_fallbacks[1];
    EXPECT_EQ(gm.timbre_index, 2);
    EXPECT_FALSE(gm.replacement);
    ASSERT_TRUE(gm.own_program);
    EXPECT_EQ(gm.own_program->name, "Pad");
}

// Drum Track Programs: (slot, bank) each Program's Drum Track plays; EXPANSION_GM_BANK plays none of ours.
fs::path write_drum_donor(const fs::path& path) {
    PcgFixture pcg(PcgModel::Duderu);
    auto& bank = pcg.program_bank(PcgIdentity::internal(0));
    auto program = [&](std::size_t slot, std::string name, std::uint8_t dt_slot, std::uint8_t dt_bank) {
        bank.object(slot, testkit::pcg_program_record(PcgModel::Duderu,
                                                      {.name = std::move(name), .drum_track = {{dt_slot, dt_bank}}}));
    };
    // A chain four links deep: P -> Q -> R -> S -> T.
    program(1, "P", 2, 0);
    program(2, "Q", 3, 0);
    program(3, "R", 4, 0);
    program(4, "S", 5, 0);
    program(5, "T", 0, EXPANSION_GM_BANK);
    // A cycle and a Program that plays itself.
    program(10, "X", 11, 0);
    // Y leads back to X, so the walk ends only because a Program already in the list is not added
    // again; Self meets the same rule at its first step.
    program(11, "Y", 10, 0);
    program(12, "Self", 12, 0);
    // Two Programs whose shared Drum Track Program is missing: bank 1 is not in the set.
    program(20, "Broken", 5, 1);
    program(21, "Broken too", 5, 1);
    program(30, "General", 3, 8);
    pcg.combination_bank(PcgIdentity::internal(0)).names({"", "Layer"});
    pcg.sdb1(1);
    return pcg.write(path);
}

TEST(MergePlanningExpansion, DrumTrackChainsAreFollowedToTheirEnd) {
    TempDir temp;
    const fs::path donor = write_drum_donor(temp / "D" / "D.PCG");
    PcgMergePlan plan;
    const auto expanded = expand_with_drum_track_programs(
        {
            key(donor, "Program", "0", 1, "P"),
            key(donor, "Program", "0", 10, "X"),
            key(donor, "Program", "0", 12, "Self"),
            key(donor, "Program", "0", 20, "Broken"),
            key(donor, "Program", "0", 21, "Broken too"),
            key(donor, "Program", "0", 30, "General"),
            key(donor, "Program", "Nowhere", 1, "Unplaced"),
            key(donor, "Combination", "0", 1, "Layer"),
            key(temp / "GONE.PCG", "Program", "0", 1, "Lost"),
        },
        plan);
    // Added Programs come level by level, not chain by chain. P and X give Q and Y first, then Q
    // gives R while Y finds X already listed, then R gives S and S gives T. An unknown bank, a
    // Combination and an unreadable file leave their requests in place.
    EXPECT_EQ(shown(expanded), (std::vector<std::string>{
                                   "Program|0|1|P", "Program|0|10|X", "Program|0|12|Self", "Program|0|20|Broken",
                                   "Program|0|21|Broken too", "Program|0|30|General", "Program|Nowhere|1|Unplaced",
                                   "Combination|0|1|Layer", "Program|0|1|Lost",
                                   "Program|0|2|Q", "Program|0|11|Y", "Program|0|3|R", "Program|0|4|S",
                                   "Program|0|5|T",
                               }));
    // Broken and Broken too miss the same Program, bank 1 slot 5, and only the first is named. The
    // unknown bank Nowhere adds no warning.
    ASSERT_EQ(plan.warnings.size(), 2u);
    EXPECT_EQ(plan.warnings[0],
              "Program Broken plays a Drum Track Program in INT-B 005, which its set D does not hold.");
    EXPECT_TRUE(plan.warnings[1].starts_with("Could not read " + (temp / "GONE.PCG").string() +
                                             " for Drum Track expansion: "));

    PcgMergePlan quiet;
    EXPECT_EQ(shown(expand_with_drum_track_programs({key(donor, "Combination", "0", 1, "Layer")}, quiet)),
              std::vector<std::string>{"Combination|0|1|Layer"});
    EXPECT_TRUE(quiet.warnings.empty());
}

}  // namespace
}  // namespace quorvex
