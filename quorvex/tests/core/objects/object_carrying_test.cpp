/*
 * Checks which kits and wsq objects a program record names, how their numbers become table
 * positions, and how records and number words are rewritten inside raw bytes. The zone and
 * record_of helpers build program records through the PCG fixture, so the expected offsets count
 * from the start of one record. The later tests use plain byte buffers and a whole set image,
 * whose drum kit banks kit_offsets lays out as one table indexed by position.
 */
#include "core/objects/object_carrying.hpp"

#include <gtest/gtest.h>

#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::object_carrying {
namespace {

using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;

Bytes record_of(PcgModel model, std::uint8_t mode, std::vector<PcgHd1Zone> zones) {
    testkit::PcgProgramRecord program;
    program.name = "P";
    program.mode_byte = mode;
    program.hd1_zones = std::move(zones);
    return testkit::pcg_program_record(model, program);
}

PcgHd1Zone zone(int oscillator, int index, std::uint8_t kind, std::uint16_t word) {
    return PcgHd1Zone{oscillator, index, kind, testkit::pcg_numbered_bank_field(0), word};
}

TEST(SetObjectNumbers, DrumKitsSkipTheGmKits) {
    // Numbers 152 to 160 have no position, so from 161 on the position is the number less 9, and
    // kit_number adds the 9 back.
    EXPECT_EQ(kit_position(151), 151);
    EXPECT_FALSE(kit_position(152));
    EXPECT_FALSE(kit_position(160));
    EXPECT_EQ(kit_position(161), 152);
    EXPECT_EQ(kit_number(151), 151);
    EXPECT_EQ(kit_number(152), 161);
    EXPECT_EQ(position_of("wsq", 155), 155);
    EXPECT_FALSE(position_of("kit", 155));
    EXPECT_EQ(number_of("kit", 152), 161);
    EXPECT_EQ(number_of("wsq", 152), 152);
    for (std::int64_t p = 0; p < 400; ++p) EXPECT_EQ(kit_position(kit_number(p)), p);
}

TEST(SetObjectReferences, ByOscillatorMode) {
    struct Case {
        const char* name;
        PcgModel model;
        std::uint8_t mode;
        std::vector<PcgHd1Zone> zones;
        std::vector<SetObjectReference> expected;
    };
    // An offset is the oscillator's zone start, plus 22 per zone index, plus 17: zone 3 of
    // oscillator 1 gives 2779 + 66 + 17. Oscillator 2 starts 466 bytes later. The top two bits of
    // a word are dropped, so 0xC005 names 5. Kit modes read zone 0, which is unset for oscillator
    // 2 and gives kit 0.
    const std::vector<PcgHd1Zone> zones{zone(1, 0, 1, 7), zone(1, 3, 2, 0xC005), zone(2, 1, 2, 9)};
    const std::vector<Case> cases = {
        {"Drums: one kit, zone kinds unread", PcgModel::Duderu, 0x02, zones, {{"kit", 2796, 7}}},
        {"Double Drums: two kits", PcgModel::Duderu, 0x05, zones, {{"kit", 2796, 7}, {"kit", 3262, 0}}},
        {"mode bits are masked", PcgModel::Duderu, 0x0A, zones, {{"kit", 2796, 7}}},
        {"Single: oscillator 1 only", PcgModel::Duderu, 0x00, zones, {{"wsq", 2779 + 3 * 22 + 17, 5}}},
        {"Double: both oscillators", PcgModel::Duderu, 0x09, zones,
         {{"wsq", 2779 + 3 * 22 + 17, 5}, {"wsq", 3245 + 22 + 17, 9}}},
        {"NAUTILUS reads six bytes earlier", PcgModel::Nautilus, 0x05, zones, {{"kit", 2790, 7}, {"kit", 3256, 0}}},
        {"EXi mode names nothing", PcgModel::Duderu, 0x03, zones, {}},
        {"mode 4", PcgModel::Duderu, 0x04, zones, {}},
        {"mode 6", PcgModel::Duderu, 0x06, zones, {}},
        {"mode 7", PcgModel::Duderu, 0x07, zones, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(object_references(record_of(c.model, c.mode, c.zones)), c.expected);
    }
    // Each byte is 2, which would read as Drums, so the empty results come from the record
    // lengths.
    EXPECT_TRUE(object_references(Bytes(4955, 2)).empty());
    EXPECT_TRUE(object_references(Bytes(7810, 2)).empty());
}

TEST(SetObjectReferences, PositionsLeaveGmKitsOut) {
    Bytes gm = record_of(PcgModel::Duderu, 0x05, {zone(1, 0, 1, 155), zone(2, 0, 1, 170)});
    EXPECT_EQ(object_positions(gm), (std::vector<SetObjectPosition>{{"kit", 3262, 170, 161}}));
    EXPECT_EQ(shape(gm), (std::vector<std::pair<std::string, std::size_t>>{{"kit", 2796}, {"kit", 3262}}));
}

TEST(SetObjectRecords, ReadWriteAndShift) {
    Bytes data{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(real(data, 0, 0), Bytes{});
    // Records start four bytes past the given offset: offset 2 with size 3 covers bytes 6 to 8. A
    // read past the end is cut short, while write_record throws and leaves the data unchanged.
    EXPECT_EQ(real(data, 2, 3), (Bytes{6, 7, 8}));
    EXPECT_EQ(real(data, 4, 10), (Bytes{8, 9}));
    write_record(data, 2, 3, Bytes{60, 70, 80});
    EXPECT_EQ(data, (Bytes{0, 1, 2, 3, 4, 5, 60, 70, 80, 9}));
    EXPECT_THROW(write_record(data, 2, 3, Bytes{1, 2}), ValueError);
    EXPECT_THROW(write_record(data, 4, 3, Bytes{1, 2, 3}), ValueError);
    EXPECT_EQ(data, (Bytes{0, 1, 2, 3, 4, 5, 60, 70, 80, 9}));
    EXPECT_EQ(shifted(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), (Bytes{0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(shifted(Bytes{1, 2}), (Bytes{0, 0, 0, 0}));

    Bytes word{0x05, 0xC0};
    // The top two bits of the little-endian word survive a write: 0xC005 becomes 0xC007, and
    // 0x4001 loses bit 14, which gives 0xC001.
    set_number(word, 0, 7);
    EXPECT_EQ(word, (Bytes{0x07, 0xC0}));
    set_number(word, 0, 0x4001);
    EXPECT_EQ(word, (Bytes{0x01, 0xC0}));
    EXPECT_THROW(set_number(word, 1, 3), ValueError);
}

TEST(SetObjectRecords, KitTableNumbersBanksByIdentity) {
    PcgFixture set(PcgModel::Nautilus);
    set.drum_kit_bank(PcgIdentity::internal(0)).count(2).object_size(32);
    set.drum_kit_bank(PcgIdentity::user(1)).count(1).object_size(32);
    const testkit::PcgImage image = set.build();
    const PcgInventory inventory = parse_pcg_inventory_bytes(image.bytes);
    // A position without a kit in the image holds a placeholder, which keeps table index and kit
    // position equal across gaps between banks.
    const auto table = kit_offsets(inventory, image.bytes);
    ASSERT_EQ(table.size(), 57u);  // user bank 1 starts at 40 + 16
    EXPECT_EQ(table[0].offset, image.find("DBK1", 0).offset + 20);
    EXPECT_EQ(table[1].offset, image.find("DBK1", 0).offset + 20 + 32);
    EXPECT_TRUE(table[2].is_placeholder());
    EXPECT_EQ(table[56].offset, image.find("DBK1", 1).offset + 20);
    EXPECT_EQ(table[56].size, 32u);
}

}  // namespace
}  // namespace quorvex::object_carrying
