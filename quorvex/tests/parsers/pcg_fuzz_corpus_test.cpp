// The fuzz target's seed corpus is made by the fixture writer. This test keeps the committed
// seeds equal to what the writer makes (QUORVEX_WRITE_CORPUS=1 rewrites them) and checks that
// each seed reads as intended.
#include "parsers/chunk_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/checks/fuzz_corpus.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// The Set List slots repeat names from the banks above, Grand Piano from a program bank and Split
// from the combination bank, so that guessing targets by name has something to find. Renaming a
// bank entry alone would lose the match.
Bytes duderu_sets() {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(0)).count(4).object_size(40).names({"Grand Piano", "Strings", "Pad", "Bass"});
    set.exi_program_bank(PcgIdentity::user(2)).count(2).object_size(40).names({"Organ", "Lead"});
    set.combination_bank(PcgIdentity::user(0)).count(2).object_size(48).names({"Big Combi", "Split"});
    set.sdb1(1).list_name(0, "Gig").slot(0, 0, {"Grand Piano", {1, 0, 0, 0}}).slot(0, 1, {"Split", {0, 7, 1, 0}});
    set.sbk1(1).list_name(0, "Gig").slot(0, 0, {.name = "Grand Piano", .color = 3, .comment = "Intro"});
    return set.bytes();
}

// Fills the caller's fixture and returns the same object, so that one caller can take plain bytes
// and the other a built image. The returned reference lives no longer than the set passed in.
PcgFixture& nautilus_small(PcgFixture& set) {
    set.program_bank(PcgIdentity::user(1)).count(4).object_size(40).names({"Velvet Keys", "Brass"});
    set.combination_bank().count(2).object_size(40).name(0, "Layers");
    set.drum_kit_bank().count(2).object_size(40).name(0, "Kit");
    set.wave_sequence_bank().count(2).object_size(40).name(0, "Steps");
    set.sdb1(1).slot(0, 0, {"Brass", {1, 0x12, 1, 0}});
    set.sbk1(1).record_size(40).slot(0, 0, {.name = "Velvet Keys", .bank = 18});
    return set;
}

Bytes nautilus_small_bytes() {
    PcgFixture set(PcgModel::Nautilus);
    return nautilus_small(set).bytes();
}

// Half the file is gone, while the length fields written near its start still state the full size.
Bytes truncated() {
    Bytes bytes = nautilus_small_bytes();
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// Each chunk states something its data does not bear out: 200 objects where 3 were asked for, a
// length of 4000 bytes for two 40-byte objects, lists of 9000 bytes, and a bank cut 4 bytes short.
// The seed table expects no bank map from it.
Bytes wrong_lengths() {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank().count(3).object_size(40).names({"A1 Piano", "Pad"}).declared_count(200);
    set.combination_bank().count(2).object_size(40).declared_length(4000);
    set.sdb1(1).declared_list_size(9000);
    set.sbk1(1).record_size(40).cut(4);
    return set.bytes();
}

Bytes nested_top_level() {
    PcgFixture set(PcgModel::Duderu);
    // Sixteen bytes that also read as chunks: a KORG chunk of length 8 whose data is a TAG1 chunk
    // of length 0.
    set.header(Bytes{'K', 'O', 'R', 'G', 0, 0, 0, 8, 'T', 'A', 'G', '1', 0, 0, 0, 0});
    set.program_bank().count(2).object_size(32).names({"Chunky", "Loop"});
    return set.bytes();
}

struct Seed {
    const char* file;
    Bytes (*make)();
    // Whether reading the seed must give at least one bank map.
    bool banks;
};

const Seed SEEDS[] = {
    {"duderu_sets.pcg", duderu_sets, true},
    {"nautilus_small.pcg", nautilus_small_bytes, true},
    {"truncated.pcg", truncated, true},  // PCG1 no longer fits; its children are found at top level
    {"wrong_lengths.pcg", wrong_lengths, false},
    {"nested_top_level.pcg", nested_top_level, true},
};

TEST(PcgFuzzCorpus, SeedsAreWhatTheFixtureWriterMakes) {
    for (const Seed& seed : SEEDS) {
        SCOPED_TRACE(seed.file);
        const Bytes bytes = seed.make();
        testkit::expect_corpus_seed("fuzz_pcg_inventory", seed.file, std::string(bytes.begin(), bytes.end()));
        // The bytes just made are read here, not the committed file.
        const PcgInventory inventory = parse_pcg_inventory_bytes(bytes);
        EXPECT_EQ(!inventory.bank_maps.empty(), seed.banks);
    }
}

TEST(PcgFuzzCorpus, SmallNautilusSeedHoldsEveryBankKind) {
    PcgFixture set(PcgModel::Nautilus);
    const testkit::PcgImage image = nautilus_small(set).build();
    const PcgInventory inventory = parse_pcg_inventory_bytes(image.bytes);
    for (const char* tag : {"PBK1", "CBK1", "DBK1", "WBK1", "DKT1", "WSQ1", "SDB1", "SBK1"}) {
        EXPECT_EQ(inventory.chunk_tag_count(tag), 1) << tag;
    }
    EXPECT_EQ(inventory.bank_maps.size(), 2u);  // Drum Kit and Wave Sequence banks are no bank maps
    ASSERT_EQ(inventory.set_list_bank_maps.size(), 1u);
    // The slot is named Velvet Keys, the first entry of the one program bank, so the guess by name
    // gives 000.
    EXPECT_EQ(inventory.set_list_bank_maps[0].slots[0].inferred_slot, "000");
    EXPECT_TRUE(inventory.warnings.empty());
}

}  // namespace
}  // namespace quorvex
