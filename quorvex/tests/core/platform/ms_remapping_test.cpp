/*
 * Checks the pass that rewrites sample references inside Program records through the table, in
 * place. Helpers build zeroed records for two record layouts and plant references in HD-1 zones by
 * byte offset, while EXi zones are found and written through exi_zone_map and set_zone. After a
 * remap the tests compare the bytes and the returned result: the number of changed zones, the
 * references without a counterpart and, for a chunk, the records that hold them. The last test
 * takes the same path through a generated set, including saving and parsing it again.
 */
#include "core/platform/ms_remapping.hpp"

#include <gtest/gtest.h>
#include "support/files/fixture_files.hpp"
#include "files/held/unique_fd.hpp"
#include "support/files/temp_dir.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "parsers/chunk_reader.hpp"

#include "core/platform/factory_object_table.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

// The record size, the start of the first zone of each oscillator, and the position of the mode
// byte, all in bytes from the start of a record.
struct Layout {
    std::size_t size, osc1, osc2, mode_at;
};
// The two layouts differ by a constant six bytes: each Nautilus figure is the Duderu one minus 6.
// The initialisers are positional, so the order must match the struct.
constexpr Layout DUDERU{4960, 2779, 3245, 2562};
constexpr Layout NAUTILUS{4954, 2773, 3239, 2556};

// Zones that are not planted stay zero, including their kind byte. The exact counts expected below
// show that the pass leaves such zones alone.
Bytes program(const Layout& layout, std::uint8_t mode) {
    Bytes blob(layout.size, 0);
    blob[layout.mode_at] = mode;
    return blob;
}

// Zones lie 22 bytes apart: oscillator 2, zone 1 of a Duderu record starts at 3245 + 22 = 3267.
std::size_t zone_at(const Layout& layout, int osc, int zone) { return (osc == 1 ? layout.osc1 : layout.osc2) + 22 * zone; }

// The kind byte sits just before the zone position, the 16-byte bank field starts on it, and the
// number follows at +17 and +18, low byte first: 2048 is stored as 0x00, 0x08. The byte at +16 is
// not touched.
void put_hd1_zone(Bytes& blob, const Layout& layout, int osc, int zone, std::uint8_t kind, int bank, int number) {
    std::size_t p = zone_at(layout, osc, zone);
    blob[p - 1] = kind;
    BankField field = ms_remapping_detail::target_field(MsBank::of_code(bank));
    std::copy(field.begin(), field.end(), blob.begin() + static_cast<std::ptrdiff_t>(p));
    blob[p + 17] = static_cast<std::uint8_t>(number);
    blob[p + 18] = static_cast<std::uint8_t>(number >> 8);
}

struct Hd1 {
    BankField field;
    int number;
};
Hd1 read_hd1_zone(const Bytes& blob, const Layout& layout, int osc, int zone) {
    std::size_t p = zone_at(layout, osc, zone);
    Hd1 out{};
    std::copy(blob.begin() + static_cast<std::ptrdiff_t>(p), blob.begin() + static_cast<std::ptrdiff_t>(p + 16),
              out.field.begin());
    // The shift binds tighter than the or, so this joins the low byte with the high byte moved up
    // by eight bits.
    out.number = blob[p + 17] | blob[p + 18] << 8;
    return out;
}

BankField numbered(int bank) { return ms_remapping_detail::target_field(MsBank::of_code(bank)); }

TEST(MsRemapping, Hd1ZonesAreRenumberedInPlace) {
    for (const Layout& layout : {DUDERU, NAUTILUS}) {
        SCOPED_TRACE(layout.size);
        Bytes blob = program(layout, 0x00);
        put_hd1_zone(blob, layout, 1, 0, 1, 0, 0x0123);  // (0, 291) -> (0, 479)
        // Taken after the zone is planted and before the pass runs, so the byte comparison below
        // shows only what the pass wrote.
        Bytes before = blob;
        MsRemapResult result = remap_program_blob_ms_refs(blob, static_cast<std::int64_t>(layout.size));
        EXPECT_EQ(result, (MsRemapResult{1, {}}));
        Hd1 zone = read_hd1_zone(blob, layout, 1, 0);
        EXPECT_EQ(zone.field, numbered(0));
        EXPECT_EQ(zone.number, 479);
        // Only the number bytes changed.
        std::size_t p = zone_at(layout, 1, 0);
        for (std::size_t i = 0; i < blob.size(); ++i)
            if (i != p + 17 && i != p + 18) {
                ASSERT_EQ(blob[i], before[i]) << i;
            }
    }
}

TEST(MsRemapping, ModesKindsAndTheSamplingBankAreRespected) {
    Bytes blob = program(DUDERU, 0x02);  // Drums: oscillator 1 skipped
    put_hd1_zone(blob, DUDERU, 1, 0, 1, 0, 0);
    put_hd1_zone(blob, DUDERU, 2, 0, 1, 0, 0);
    put_hd1_zone(blob, DUDERU, 2, 1, 2, 0, 0);    // wave sequence zone
    put_hd1_zone(blob, DUDERU, 2, 2, 1, 2, 4000);  // Sampling Mode mono bank
    put_hd1_zone(blob, DUDERU, 2, 3, 1, 0, 1505);  // maps to itself
    MsRemapResult result = remap_program_blob_ms_refs(blob, 4960);
    // Of the five planted zones one counts. Oscillator 1 is skipped by the mode, the kind 2 zone
    // is no direct sample reference, bank 2 is neither changed nor reported, and a key that maps
    // to itself is no change.
    EXPECT_EQ(result, (MsRemapResult{1, {}}));
    EXPECT_EQ(read_hd1_zone(blob, DUDERU, 1, 0).number, 0);
    EXPECT_EQ(read_hd1_zone(blob, DUDERU, 2, 0).number, 2);
    EXPECT_EQ(read_hd1_zone(blob, DUDERU, 2, 1).number, 0);
    EXPECT_EQ(read_hd1_zone(blob, DUDERU, 2, 2).number, 4000);
    EXPECT_EQ(read_hd1_zone(blob, DUDERU, 2, 3).number, 1505);

    // Mode 0x05 skips both oscillators, so neither zone is renumbered.
    Bytes double_drums = program(DUDERU, 0x05);
    put_hd1_zone(double_drums, DUDERU, 1, 0, 1, 0, 0);
    put_hd1_zone(double_drums, DUDERU, 2, 0, 1, 0, 0);
    EXPECT_EQ(remap_program_blob_ms_refs(double_drums, 4960).count, 0);

    // An integer target keeps the numbered form, so a second pass looks the new pair up again.
    Bytes twice = program(DUDERU, 0x01);
    put_hd1_zone(twice, DUDERU, 1, 0, 1, 0, 0);
    remap_program_blob_ms_refs(twice, 4960);
    remap_program_blob_ms_refs(twice, 4960);
    EXPECT_EQ(read_hd1_zone(twice, DUDERU, 1, 0).number, 4);  // (0,0) -> (0,2) -> (0,4)
}

TEST(MsRemapping, SampleBankTargetsWriteTheIdentifierOnce) {
    Bytes blob = program(NAUTILUS, 0x00);
    put_hd1_zone(blob, NAUTILUS, 1, 3, 1, 0, 166);  // -> ("9500d48c", 0)
    EXPECT_EQ(remap_program_blob_ms_refs(blob, 4954).count, 1);
    Hd1 zone = read_hd1_zone(blob, NAUTILUS, 1, 3);
    // The target lies in a sample bank, so the whole 16-byte field is replaced by the identifier,
    // not just the number.
    EXPECT_EQ(zone.field, nautilus_sample_bank_identifier("9500d48c"));
    EXPECT_EQ(zone.number, 0);
    Bytes after_first = blob;
    // The field no longer holds a numbered bank, so a second pass finds nothing to look up: no
    // change, and nothing reported as unmapped.
    EXPECT_EQ(remap_program_blob_ms_refs(blob, 4954), (MsRemapResult{0, {}}));
    EXPECT_EQ(blob, after_first);
}

TEST(MsRemapping, UnmappedReferencesAreReportedNotGuessed) {
    std::vector<Bytes> records;
    for (int r = 0; r < 3; ++r) {
        Bytes blob = program(DUDERU, 0x00);
        for (int z = 0; z < 3; ++z) put_hd1_zone(blob, DUDERU, 1, z, 1, 0, 2048);
        put_hd1_zone(blob, DUDERU, 2, 0, 1, 6, r);
        records.push_back(blob);
    }
    Bytes one = records[0];
    MsRemapResult single = remap_program_blob_ms_refs(one, 4960);
    // For a single record the HD-1 references are listed zone by zone, repeats included.
    EXPECT_EQ(single, (MsRemapResult{0, {{0, 2048}, {0, 2048}, {0, 2048}, {6, 0}}}));
    EXPECT_EQ(one, records[0]);

    // A chunk: 2 bytes of header, three records, the last one cut short.
    Bytes chunk = {0xAA, 0xBB};
    for (const Bytes& r : records) chunk.insert(chunk.end(), r.begin(), r.end());
    // The chunk already holds copies of the records, so this later change must be copied in again,
    // to 2 + 4960, where the second record starts.
    put_hd1_zone(records[1], DUDERU, 2, 1, 1, 1, 0);  // (1, 0) -> (1, 1) in the second record
    std::copy(records[1].begin(), records[1].end(), chunk.begin() + 2 + 4960);
    // One missing byte makes the third record incomplete. The walk leaves it out, so its (6, 2) is
    // absent from the result although three records are announced.
    chunk.resize(chunk.size() - 1);
    Bytes before = chunk;
    MsRemapResult walk = remap_bank_chunk_ms_refs(chunk, 4960, 3, 2);
    // Over a chunk each unmapped reference is listed once. The last list gives the indexes of the
    // records that hold such references, here the first two.
    EXPECT_EQ(walk, (MsRemapResult{1, {{0, 2048}, {6, 0}, {6, 1}}, {0, 1}}));
    // The chunk header, one whole record, the zone position and 17 lead to the low byte of the
    // changed number.
    std::size_t changed = 2 + 4960 + zone_at(DUDERU, 2, 1) + 17;
    for (std::size_t i = 0; i < chunk.size(); ++i)
        if (i != changed) {
            ASSERT_EQ(chunk[i], before[i]) << i;
        }
    EXPECT_EQ(chunk[changed], 1);

    Bytes other_size = records[0];
    // A record size that fits neither layout gives an empty result, not an error. A known size
    // with a shorter blob, as below, is a ValueError.
    EXPECT_EQ(remap_program_blob_ms_refs(other_size, 4958), (MsRemapResult{}));
    EXPECT_EQ(remap_bank_chunk_ms_refs(chunk, 4958, 3, 2), (MsRemapResult{}));
    Bytes short_blob(100, 0);
    EXPECT_THROW(remap_program_blob_ms_refs(short_blob, 4960), ValueError);
}

TEST(MsRemapping, ExiZonesAreRenumberedAndSwitchedOffZonesNotReported) {
    Bytes blob = program(DUDERU, 0x03);
    blob[2861] = 4;  // STR-1 in slot 1
    blob[3913] = 7;  // MOD-7 in slot 2
    // The type bytes must be set first, because the zones found depend on them. Indexes 0 to 3
    // belong to slot 1 and 4 to 7 to slot 2.
    std::vector<ExiZone> zones = exi_zone_map(blob);
    ASSERT_EQ(zones.size(), 8u);
    auto put = [&](int index, int bank, int number) {
        BankField field = numbered(bank);
        set_zone(blob, zones[static_cast<std::size_t>(index)], ByteView(field.data(), 16), number);
    };
    put(0, 0, 166);   // on  -> ("9500d48c", 0)
    put(1, 0, 2048);  // on, unmapped
    put(2, 0, 2048);  // on, unmapped again: listed once
    put(3, 6, 5);     // off, unmapped: not listed
    put(4, 4, 0);     // on  -> (0, 0)
    put(5, 2, 9);     // Sampling Mode bank: left alone
    // The low four bits switch the slot's zones on, lowest bit first: 0b0111 turns on zones 0 to 2
    // and leaves zone 3 off. The mask keeps the upper four bits as they were.
    blob[3453] = static_cast<std::uint8_t>((blob[3453] & 0xF0) | 0b0111);
    blob[4431] = static_cast<std::uint8_t>((blob[4431] & 0xF0) | 0b0011);
    MsRemapResult result = remap_program_blob_ms_refs(blob, 4960);
    EXPECT_EQ(result, (MsRemapResult{2, {{0, 2048}}}));
    // The map is read again because the earlier list still holds the values from before the zones
    // were filled.
    std::vector<ExiZone> after = exi_zone_map(blob);
    EXPECT_EQ(after[0].field, nautilus_sample_bank_identifier("9500d48c"));
    EXPECT_EQ(after[0].number, 0u);
    EXPECT_EQ(after[4].field, numbered(0));
    // (4, 0) goes to (0, 0), so the number stays 0 and the change shows in the bank field alone.
    EXPECT_EQ(after[4].number, 0u);
    EXPECT_EQ(after[5].number, 9u);
    EXPECT_TRUE(after[0].on && after[1].on && after[2].on && !after[3].on);

    // An unmapped HD-1 reference already listed is not listed again by the EXi pass.
    Bytes both = program(DUDERU, 0x03);
    both[2861] = 4;
    put_hd1_zone(both, DUDERU, 1, 0, 1, 0, 2048);
    std::vector<ExiZone> exi = exi_zone_map(both);
    BankField field = numbered(0);
    set_zone(both, exi[0], ByteView(field.data(), 16), 2048);
    // The temporary field lives until the end of this full expression, so the view into it is
    // valid for the call.
    set_zone(both, exi[1], ByteView(numbered(6).data(), 16), 1);
    both[3453] = static_cast<std::uint8_t>((both[3453] & 0xF0) | 0b0011);
    EXPECT_EQ(remap_program_blob_ms_refs(both, 4960).unmapped, (std::vector<MsKey>{{0, 2048}, {6, 1}}));
}

TEST(MsRemapping, TargetFields) {
    EXPECT_EQ(ms_remapping_detail::target_field(MsBank::of_code(0)),
              (BankField{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 0}));
    // The code is stored in the last two bytes with the high byte first, so 0x0102 becomes 1, 2.
    // That leaves room up to 65535, which is why 65536 is refused below.
    EXPECT_EQ(ms_remapping_detail::target_field(MsBank::of_code(0x0102))[14], 1);
    EXPECT_EQ(ms_remapping_detail::target_field(MsBank::of_code(0x0102))[15], 2);
    EXPECT_THROW(ms_remapping_detail::target_field(MsBank::of_code(65536)), ValueError);
    EXPECT_THROW(ms_remapping_detail::target_field(MsBank::of_sample_bank("nope")), KeyError);
    // Both calls must return the same object, so the table is shared rather than rebuilt for each
    // caller.
    EXPECT_EQ(&load_ms_map(), &load_ms_map());
    EXPECT_EQ(load_ms_map().size(), 4096u);
}

// A whole Program bank of a generated set renumbered in place, saved and read back through the
// chunk reader.
TEST(MsRemapping, ABankOfAGeneratedSetIsRenumberedInPlace) {
    for (testkit::PcgModel model : {testkit::PcgModel::Duderu, testkit::PcgModel::Nautilus}) {
        SCOPED_TRACE(model == testkit::PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        const Layout& layout = model == testkit::PcgModel::Duderu ? DUDERU : NAUTILUS;
        testkit::PcgFixture set(model);
        testkit::PcgProgramRecord hd1;
        hd1.name = "Piano";
        // Each entry gives oscillator, zone, kind, bank field and number.
        hd1.hd1_zones = {{1, 0, 1, testkit::pcg_numbered_bank_field(0), 0},      // -> (0, 2)
                         {2, 7, 1, testkit::pcg_numbered_bank_field(0), 2048}};  // unmapped
        testkit::PcgProgramRecord exi;
        exi.name = "Str";
        exi.mode_byte = 0x03;
        exi.exi_type_1 = 4;
        exi.exi_zones = {{1, 1, testkit::pcg_numbered_bank_field(8), 0, true}};  // -> ("9515b3ea", 8)
        set.program_bank().count(4).names({"Empty"}).object(1, testkit::pcg_program_record(model, hd1))
            .object(2, testkit::pcg_program_record(model, exi));
        testkit::PcgImage image = set.build();
        PcgInventory inventory = parse_pcg_inventory_bytes(image.bytes);
        const PcgBankMap& bank = inventory.bank_maps.at(0);
        const testkit::PcgChunkPlace& chunk = image.find("PBK1");
        // A chunk has 12 bytes in front of its payload, which its length does not include. The
        // span views the image itself, so the pass writes straight into the bytes that are saved
        // later.
        std::span<std::uint8_t> chunk_bytes(image.bytes.data() + chunk.offset, 12 + chunk.length);
        // The slot offset counts from the start of the file while the walk expects one within the
        // chunk, so the chunk's own offset is subtracted. The parsed positions stay valid because
        // the pass changes no lengths.
        MsRemapResult result = remap_bank_chunk_ms_refs(chunk_bytes, bank.object_size, bank.header_count,
                                                        bank.slots.at(0).offset - static_cast<std::int64_t>(chunk.offset));
        EXPECT_EQ(result, (MsRemapResult{2, {{0, 2048}}, {1}}));  // Piano, in slot 1

        testkit::TempDir dir;
        write_file_atomic(dir / "MAP.PCG", ByteView(image.bytes));
        Bytes saved;
        // The last argument receives the bytes that were read, so the slot offsets of this
        // inventory can be applied to them directly.
        PcgInventory again = parse_pcg_inventory(dir / "MAP.PCG", DEFAULT_PCG_MAX_DEPTH, DEFAULT_PCG_MAX_NAME_CANDIDATES, &saved);
        const PcgBankMap& back = again.bank_maps.at(0);
        EXPECT_EQ(back.slots.at(1).name, "Piano");
        Bytes piano(saved.begin() + back.slots.at(1).offset, saved.begin() + back.slots.at(1).offset + back.object_size);
        EXPECT_EQ(read_hd1_zone(piano, layout, 1, 0).number, 2);
        EXPECT_EQ(read_hd1_zone(piano, layout, 1, 0).field, numbered(0));
        EXPECT_EQ(read_hd1_zone(piano, layout, 2, 7).number, 2048);
        Bytes str(saved.begin() + back.slots.at(2).offset, saved.begin() + back.slots.at(2).offset + back.object_size);
        std::vector<ExiZone> zones = exi_zone_map(str);
        ASSERT_EQ(zones.size(), 4u);
        EXPECT_EQ(zones[1].field, nautilus_sample_bank_identifier("9515b3ea"));
        EXPECT_EQ(zones[1].number, 8u);
        // A second pass changes nothing more: the sample bank field is no numbered bank.
        Bytes again_bytes = saved;
        const PcgChunk* pbk1 = nullptr;
        // The chunk is found by its tag in the flattened tree. The pointer leads into the parsed
        // inventory, which must outlive it.
        for (const PcgChunk* c : flatten_chunks(again.chunks))
            if (c->tag == "PBK1") pbk1 = c;
        ASSERT_NE(pbk1, nullptr);
        std::span<std::uint8_t> chunk_again(again_bytes.data() + pbk1->offset, static_cast<std::size_t>(pbk1->length + 12));
        EXPECT_EQ(remap_bank_chunk_ms_refs(chunk_again, back.object_size, back.header_count, back.slots.at(0).offset - pbk1->offset),
                  (MsRemapResult{1, {{0, 2048}}, {1}}));  // (0, 2) -> (0, 4): an integer bank is looked up again
    }
}

}  // namespace
}  // namespace quorvex
