// The HD-1 record decoders' fuzz seeds are made by the fixture writer. This test keeps the
// committed seeds equal to what the writer makes (QUORVEX_WRITE_CORPUS=1 rewrites them) and checks
// that each seed holds the records the decoders read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// Builds one set per model that reaches the various branches of the decoders. Changing any value
// here changes both seeds, so the committed files then have to be written again.
Bytes records(PcgModel model) {
    using testkit::pcg_numbered_bank_field;
    PcgFixture set(model);
    // A bank can be named by a 16-byte identity instead of a number; one zone below uses this one
    // so that both forms occur in the seed.
    const Bytes own{0x3f, 0x2a, 0x9c, 0x4e, 0x1b, 0x7d, 0x4e, 0x5f, 0x9a, 0x8b, 0x0c, 0x1d, 0x2e, 0x3f, 0x40, 0xff};
    auto& programs = set.program_bank(PcgIdentity::internal(0)).count(4);
    programs.object(0, testkit::pcg_init_program_record(model, 3));
    // Holds zones of both kinds in both zone tables: a third value of 1 is a multisample and 2 a
    // Wave Sequence. The Drum Track points to slot 5 of bank 18.
    programs.object(1, testkit::pcg_program_record(
                           model, {.name = "Zones", .mode_byte = 1,
                                   .hd1_zones = {{1, 0, 1, pcg_numbered_bank_field(2), 5}, {1, 1, 1, own, 6},
                                                 {2, 0, 2, pcg_numbered_bank_field(0), 3}, {2, 1, 1, pcg_numbered_bank_field(605), 2}},
                                   .drum_track = std::pair<std::uint8_t, std::uint8_t>{5, 18}}));
    programs.object(2, testkit::pcg_program_record(
                           model, {.name = "Exi", .mode_byte = 3, .exi_type_1 = 4,
                                   .exi_zones = {{1, 0, pcg_numbered_bank_field(2), 9, true}}}));
    auto& combis = set.combination_bank(PcgIdentity::internal(0)).count(2);
    Bytes combi = testkit::pcg_combination_record(model, "Layers", {{0, 1, 2, 40}});
    // Three timbre entries are written but the test below expects only one to count as playing, so
    // the seed also covers entries the decoder passes over.
    testkit::pcg_put_timbre_entries(combi, {{0, 5, 18, 0x30}, {1, 0, 0, 0x00}, {2, 7, 18, 0x70}});
    combis.object(0, combi);
    set.wave_sequence_bank(PcgIdentity::internal(0)).count(2).object(
        0, testkit::pcg_wave_sequence_record("Steps", 2, {{0, pcg_numbered_bank_field(1), 0xC005}}));
    set.wave_sequence_bank(PcgIdentity::user(0)).count(1);
    return set.bytes();
}

struct Seed {
    const char* file;
    PcgModel model;
};

// The names are those of the committed seed files, so renaming one here means renaming the file
// too.
const Seed SEEDS[] = {{"duderu_records", PcgModel::Duderu}, {"nautilus_records", PcgModel::Nautilus}};

TEST(Hd1FuzzCorpus, SeedsAreWhatTheFixtureWriterMakes) {
    for (const Seed& seed : SEEDS) {
        SCOPED_TRACE(seed.file);
        const Bytes bytes = records(seed.model);
        testkit::expect_corpus_seed("fuzz_hd1_records", seed.file, std::string(bytes.begin(), bytes.end()));
        const PcgInventory inventory = parse_pcg_inventory_bytes(bytes);
        // Only the Program and Combination banks appear as bank maps; the Wave Sequence banks do
        // not. The check also guards the index 1 used next.
        ASSERT_EQ(inventory.bank_maps.size(), 2u);
        const PcgObjectSlot& combi = inventory.bank_maps[1].slots[0];
        // A view into bytes, not a copy, so bytes has to live through the checks that follow.
        const ByteView record = ByteView(bytes).sub(static_cast<std::size_t>(combi.offset), static_cast<std::size_t>(combi.size));
        EXPECT_EQ(hd1_timbre_decoding::playing_timbres(record).size(), 1u);
        // The set holds far fewer Wave Sequence records than 151, so this size is no count of
        // stored records.
        EXPECT_EQ(waveseq_steps::wave_sequence_offsets(inventory, bytes).size(), 151u);
    }
}

}  // namespace
}  // namespace quorvex
