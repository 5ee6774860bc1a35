/*
 * Checks how the zones of two EXi engines are found in a record, read and rewritten in place.
 * exi_zone_map uses the record size, the mode byte and the two engine type bytes to list four
 * zones per engine, each with a 16-byte field, a 14-bit number and an on flag. set_zone then
 * writes through the offsets stored in such a zone, so a zone must come from a record of the same
 * layout. Fields and numbers start in the middle of a byte, which is why many checks look at the
 * neighbouring bits.
 */
#include "core/platform/exi_zone_map.hpp"

#include <gtest/gtest.h>
#include "support/files/fixture_files.hpp"
#include "files/held/unique_fd.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "parsers/chunk_reader.hpp"

#include <random>

#include "utils/faults.hpp"

namespace quorvex {
namespace {

// The default mode of 3 is what makes the zones appear. Sizes other than 4960 take the NAUTILUS
// offsets, each 6 lower, so size must be above 3907.
Bytes exi_record(std::size_t size, std::uint8_t slot1_type, std::uint8_t slot2_type, std::uint8_t mode = 3) {
    Bytes blob(size, 0);
    bool duderu = size == 4960;
    blob[duderu ? 2562 : 2556] = mode;
    blob[duderu ? 2861 : 2855] = slot1_type;
    blob[duderu ? 3913 : 3907] = slot2_type;
    return blob;
}

// Bit 0 is the lowest bit of the first byte, the same counting as in the windows below.
bool bit(const Bytes& blob, std::size_t n) { return (blob[n / 8] >> (n % 8)) & 1; }

TEST(ExiZoneMap, ZonesOfBothEnginesAtTheirOffsets) {
    Bytes blob = exi_record(4960, 4, 7);
    std::vector<ExiZone> zones = exi_zone_map(blob);
    ASSERT_EQ(zones.size(), 8u);
    // Fields lie 16 bytes apart, and the numbers of an engine share one start 64 bytes after its
    // first field: 3453 + 64 = 3517 and 4431 + 64 = 4495.
    const std::size_t field_at[] = {3453, 3469, 3485, 3501, 4431, 4447, 4463, 4479};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(zones[i].field_at, field_at[i]);
        EXPECT_EQ(zones[i].numbers_at, i < 4 ? 3517u : 4495u);
        // slot is the zone's position within its engine, 0 to 3, not the engine slot.
        EXPECT_EQ(zones[i].slot, static_cast<int>(i % 4));
        EXPECT_FALSE(zones[i].on);
    }
    // Every layout of the table: record size x slot x engine -> zone block start.
    struct Case {
        std::size_t size;
        std::uint8_t slot1, slot2;
        std::size_t first_block;
    };
    // The second engine slot lies 1052 bytes after the first, and type 7 starts 74 bytes before
    // type 4.
    const Case cases[] = {{4960, 4, 0, 3453}, {4960, 7, 0, 3379}, {4960, 0, 4, 4505}, {4960, 0, 7, 4431},
                          {4954, 4, 0, 3447}, {4954, 7, 0, 3373}, {4954, 0, 4, 4499}, {4954, 0, 7, 4425}};
    for (const Case& c : cases) {
        auto listed = exi_zone_map(exi_record(c.size, c.slot1, c.slot2));
        ASSERT_EQ(listed.size(), 4u);
        EXPECT_EQ(listed[0].field_at, c.first_block);
        EXPECT_EQ(listed[0].numbers_at, c.first_block + 64);
    }
}

TEST(ExiZoneMap, ModeAndTypeBytesGateTheZones) {
    // Only the low three bits of the mode count: 0x0B ends in 011 and passes, 0x02 does not. A
    // type byte is compared whole, so 0x84 is not taken for 4.
    EXPECT_EQ(exi_zone_map(exi_record(4960, 4, 0, 0x0B)).size(), 4u);
    EXPECT_TRUE(exi_zone_map(exi_record(4960, 4, 7, 0x02)).empty());
    EXPECT_TRUE(exi_zone_map(exi_record(4960, 8, 0x84)).empty());
    Bytes short_record(2600, 0), long_record(4961, 0);
    EXPECT_TRUE(exi_zone_map(short_record).empty());
    EXPECT_TRUE(exi_zone_map(long_record).empty());
}

TEST(ExiZoneMap, OnFlagsAndFieldsReadFromTheBitWindows) {
    Bytes blob = exi_record(4960, 4, 0);
    // The low nibble 0101 turns on zones 0 and 2. The high nibble 0xA becomes the low half of zone
    // 0's first field byte, and the zero byte after it supplies the high half, hence 0x0A.
    blob[3453] = 0xA5;  // on flags 0101; high nibble is zone 0's field low nibble
    std::vector<ExiZone> playing = playing_exi_zones(blob);
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_EQ(playing[0].slot, 0);
    EXPECT_EQ(playing[1].slot, 2);
    EXPECT_EQ(playing[0].field[0], 0x0A);
}

TEST(ExiZoneMap, SetZoneWritesOnlyItsOwnBits) {
    Bytes blob = exi_record(4960, 4, 0);
    // With all bits set beforehand, a write that only ORs its value in, or that clears too much,
    // would show.
    std::fill(blob.begin() + 3453, blob.begin() + 3453 + 80, 0xFF);
    std::vector<ExiZone> zones = exi_zone_map(blob);
    Bytes before = blob;
    BankField field{};
    for (std::size_t i = 0; i < 16; ++i) field[i] = static_cast<std::uint8_t>(0x10 + i);
    // Two writes in a row, 16378 and then 16383, show that the second fully replaces the first.
    set_zone(blob, zones[3], ByteView(field.data(), 16), 16383 - 5);
    set_zone(blob, zones[3], ByteView(field.data(), 16), 16383);
    std::vector<ExiZone> after = exi_zone_map(blob);
    EXPECT_EQ(after[3].field, field);
    EXPECT_EQ(after[3].number, 16383u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after[k], zones[k]);
    EXPECT_EQ(after[3].on, zones[3].on);
    // Bits 572..579 of the block (after the four numbers) and the on flags are kept.
    for (std::size_t n = 572; n < 580; ++n) EXPECT_EQ(bit(blob, 3453 * 8 + 4 + n), bit(before, 3453 * 8 + 4 + n));
    // The on flags share this byte with the start of zone 0's field.
    EXPECT_EQ(blob[3453] & 0x0F, before[3453] & 0x0F);

    // A field of 3 bytes is filled up with zeros to 16, and 16384 is one more than 14 bits can
    // hold, so it wraps to 0.
    set_zone(blob, zones[0], ByteView(field.data(), 3), 16384);
    std::vector<ExiZone> again = exi_zone_map(blob);
    EXPECT_EQ(again[0].number, 0u);
    BankField padded{0x10, 0x11, 0x12};
    EXPECT_EQ(again[0].field, padded);
}

TEST(ExiZoneMap, SetZoneRefusesWindowsOutsideTheBuffer) {
    Bytes blob(100, 0x5A);
    ExiZone zone;
    // The field takes 4 + 128 bits, 17 bytes, so from 90 it would run past the 100 bytes.
    zone.field_at = 90;
    zone.numbers_at = 10;
    BankField field{};
    EXPECT_THROW(set_zone(blob, zone, ByteView(field.data(), 16), 1), ValueError);
    // Now the field fits, but four numbers take 4 + 56 bits, 8 bytes, and would reach byte 102. As
    // the buffer must stay unchanged, both windows have to be checked before the first write.
    zone.field_at = 10;
    zone.numbers_at = 95;
    EXPECT_THROW(set_zone(blob, zone, ByteView(field.data(), 16), 1), ValueError);
    EXPECT_EQ(blob, Bytes(100, 0x5A));
}

// Property: writing one zone into a random record changes no bit outside that zone's 128 field
// bits and 14 number bits, and reads back as written.
TEST(ExiZoneMap, PropertyOneZoneWriteChangesNoOtherBit) {
    // The fixed seed gives the same records on each run, so a failing round can be repeated.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 150; ++round) {
        std::size_t size = round % 2 ? 4960 : 4954;
        Bytes blob(size);
        for (auto& b : blob) b = static_cast<std::uint8_t>(byte(rng));
        bool duderu = size == 4960;
        // The upper five bits stay random, while the low three are set to 3 to keep the zones
        // listed. The types are limited to 4 and 7 for the same reason, which makes the count of 8
        // certain.
        blob[duderu ? 2562 : 2556] = static_cast<std::uint8_t>((byte(rng) & 0xF8) | 3);
        const std::uint8_t engines[] = {4, 7};
        blob[duderu ? 2861 : 2855] = engines[byte(rng) % 2];
        blob[duderu ? 3913 : 3907] = engines[byte(rng) % 2];
        std::vector<ExiZone> zones = exi_zone_map(blob);
        ASSERT_EQ(zones.size(), 8u);
        const ExiZone& zone = zones[static_cast<std::size_t>(byte(rng)) % 8];
        BankField field;
        for (auto& b : field) b = static_cast<std::uint8_t>(byte(rng));
        // Eight random bits go above six others, 14 in all: 255 << 6 | 255 >> 2 is 16383, the
        // largest number a zone can hold.
        std::uint32_t number = static_cast<std::uint32_t>(byte(rng) << 6 | byte(rng) >> 2);
        Bytes before = blob;
        set_zone(blob, zone, ByteView(field.data(), 16), number);

        Bytes allowed(size, 0);  // bits the write may change
        auto allow = [&](std::size_t n) { allowed[n / 8] = static_cast<std::uint8_t>(allowed[n / 8] | 1 << (n % 8)); };
        // Both windows begin 4 bits into their start byte. Numbers follow each other without gaps,
        // so zone 3 has its number at bit 4 + 42 = 46.
        for (std::size_t n = 0; n < 128; ++n) allow(zone.field_at * 8 + 4 + n);
        for (std::size_t n = 0; n < 14; ++n) allow(zone.numbers_at * 8 + 4 + 14 * zone.slot + n);
        // XOR leaves the changed bits, and masking out the allowed ones must leave nothing.
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ((blob[i] ^ before[i]) & ~allowed[i], 0) << "round " << round << " byte " << i;
        std::vector<ExiZone> after = exi_zone_map(blob);
        auto it = std::find_if(after.begin(), after.end(), [&](const ExiZone& z) {
            return z.field_at == zone.field_at && z.slot == zone.slot;
        });
        ASSERT_NE(it, after.end());
        EXPECT_EQ(it->field, field);
        EXPECT_EQ(it->number, number & EXI_NUMBER_MASK);
    }
}

// Zones written by the fixture into a generated set read back; a zone written by set_zone into
// the set's bytes reads back from the saved file through the chunk reader, for both keyboards.
TEST(ExiZoneMap, ZonesOfAGeneratedSetReadBackThroughTheChunkReader) {
    for (testkit::PcgModel model : {testkit::PcgModel::Duderu, testkit::PcgModel::Nautilus}) {
        SCOPED_TRACE(model == testkit::PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        testkit::PcgFixture set(model);
        testkit::PcgProgramRecord program;
        program.name = "Strings EXi";
        program.mode_byte = 0x0B;
        program.exi_type_1 = 4;
        program.exi_type_2 = 7;
        // Engine slots count from 1 here and zones from 0, so {2, 2} is index 4 + 2 = 6 in the
        // map.
        program.exi_zones = {{1, 0, testkit::pcg_numbered_bank_field(0), 166, true},
                             {1, 3, testkit::pcg_numbered_bank_field(5), 16383, false},
                             {2, 2, testkit::pcg_numbered_bank_field(12), 9, true}};
        set.program_bank().count(4).names({"Plain"}).object(1, testkit::pcg_program_record(model, program));
        Bytes data = set.bytes();
        PcgInventory inventory = parse_pcg_inventory_bytes(data);
        const PcgObjectSlot& slot = inventory.bank_maps.at(0).slots.at(1);
        EXPECT_EQ(slot.name, "Strings EXi");
        // The span looks straight into data, so set_zone below edits the set itself. data must not
        // be resized while it is in use.
        std::span<std::uint8_t> record(data.data() + slot.offset, static_cast<std::size_t>(slot.size));
        std::vector<ExiZone> zones = exi_zone_map(ByteView(record));
        ASSERT_EQ(zones.size(), 8u);
        BankField bank0{}, bank12{};
        Bytes f0 = testkit::pcg_numbered_bank_field(0), f12 = testkit::pcg_numbered_bank_field(12);
        std::copy(f0.begin(), f0.end(), bank0.begin());
        std::copy(f12.begin(), f12.end(), bank12.begin());
        EXPECT_EQ(zones[0].field, bank0);
        EXPECT_EQ(zones[0].number, 166u);
        EXPECT_TRUE(zones[0].on);
        EXPECT_EQ(zones[3].number, 16383u);
        EXPECT_FALSE(zones[3].on);
        EXPECT_EQ(zones[6].field, bank12);
        // Zones 0 and 6 were written as on; zone 3 has a field and a number but is off.
        EXPECT_EQ(playing_exi_zones(ByteView(record)).size(), 2u);

        Bytes before = data;
        set_zone(record, zones[6], ByteView(bank0.data(), 16), 4321);
        // Everything before and after this record has to match the copy taken before the write.
        auto record_end = static_cast<std::ptrdiff_t>(slot.offset + slot.size);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + slot.offset, before.begin()));
        EXPECT_TRUE(std::equal(data.begin() + record_end, data.end(), before.begin() + record_end));

        testkit::TempDir dir;
        write_file_atomic(dir / "EXI.PCG", ByteView(data));
        // Receives the bytes of the file as parsed, so the offsets of the new inventory can be
        // applied to it.
        Bytes saved;
        PcgInventory again = parse_pcg_inventory(dir / "EXI.PCG", DEFAULT_PCG_MAX_DEPTH, DEFAULT_PCG_MAX_NAME_CANDIDATES, &saved);
        const PcgObjectSlot& back = again.bank_maps.at(0).slots.at(1);
        std::vector<ExiZone> read = exi_zone_map(ByteView(saved).sub(static_cast<std::size_t>(back.offset), static_cast<std::size_t>(back.size)));
        ASSERT_EQ(read.size(), 8u);
        EXPECT_EQ(read[6].field, bank0);
        EXPECT_EQ(read[6].number, 4321u);
        // set_zone takes no on flag, so the one from the fixture must still be there.
        EXPECT_TRUE(read[6].on);
        // The other seven zones are compared whole, against the map made before the write.
        for (std::size_t i = 0; i < 8; ++i)
            if (i != 6) {
                EXPECT_EQ(read[i], zones[i]) << i;
            }
        EXPECT_EQ(back.name, "Strings EXi");
    }
}

}  // namespace
}  // namespace quorvex
