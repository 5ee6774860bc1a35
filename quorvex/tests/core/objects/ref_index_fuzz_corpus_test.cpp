// The reference index fuzz target's seeds are written by the fixture kit. This test keeps the
// committed seeds equal to what the kit writes; with QUORVEX_WRITE_CORPUS=1 it rewrites them.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using namespace testkit;

// The drum_track pair is slot first, then bank, so {1, 0} makes the Drum Track play Program 0/001.
Bytes program(const std::string& name, std::uint8_t mode, std::uint16_t word, std::pair<std::uint8_t, std::uint8_t> drum_track) {
    PcgProgramRecord record;
    record.name = name;
    record.mode_byte = mode;
    record.hd1_zones = {{1, 0, 2, pcg_numbered_bank_field(0), word}};
    record.drum_track = drum_track;
    return pcg_program_record(PcgModel::Nautilus, record);
}

std::string small_set() {
    PcgFixture set(PcgModel::Nautilus);
    auto& programs = set.program_bank(PcgIdentity::internal(0)).count(2);
    programs.object(0, program("Grand", 2, 0x8001, {1, 0}));
    programs.object(1, program("Strings", 0, 1, {0, 0}));
    Bytes combi = pcg_combination_record(PcgModel::Nautilus, "Layers", {});
    // Each entry is timbre index, slot, bank and a byte with the status in its top three bits:
    // 0x30 is 1 << 5 | 16, an INT timbre, and 0x70 is 3 << 5 | 16, an EXT one.
    pcg_put_timbre_entries(combi, {{0, 0, 0, 0x30}, {1, 1, 0, 0x30}, {2, 1, 0, 0x70}});
    set.combination_bank(PcgIdentity::internal(0)).count(1).object(0, combi);
    set.drum_kit_bank(PcgIdentity::internal(0)).count(2).object_size(32).names({"Kit A", "Kit B"});
    set.wave_sequence_bank(PcgIdentity::internal(0)).count(2).object_size(32).names({"Seq A", "Seq B"});
    set.sbk1(1).slot(0, 0, {.name = "Grand", .type = 1, .bank = 0, .patch = 0}).slot(0, 1, {.name = "Layers", .type = 0});
    Bytes bytes = set.bytes();
    return std::string(bytes.begin(), bytes.end());
}

TEST(RefIndexFuzzCorpus, SeedsMatchTheFixtureKit) {
    const std::string whole = small_set();
    // The second seed is the first 15000 bytes of the first, so it changes with any change to the
    // records in front of the cut. If the set ever shrank below that length, substr would return
    // all of it and the two seeds would be the same.
    testkit::expect_corpus_seeds("fuzz_ref_index",
                                 {{"small_set", whole}, {"cut_in_combination", whole.substr(0, 15000)}});
}

}  // namespace
}  // namespace quorvex
