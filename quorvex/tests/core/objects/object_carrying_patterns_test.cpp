/*
 * Carries user patterns from a donor PCG into an output PCG and checks the result byte by byte.
 * The builders make patterns, Program records that play them and merge plans; PcgFixture turns
 * these into files in a temporary folder. A test then runs carry_patterns_in_file, rereads the
 * output and compares pattern numbers, slot references, length word and checksums with the values
 * expected. The plan refers to both files by path, so donor and output have to be written before
 * it is carried, and the bank label comes from parsing the written output.
 */
#include <gtest/gtest.h>

#include "core/objects/object_carrying.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/objects/groove_table.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace object_carrying_patterns_test {

using namespace object_carrying;
using groove_table::Pattern;
using testkit::PcgFixture;
using testkit::PcgModel;

// The patterns carried into the file: read, carried in memory, written back when something changed.
CarryReport carry_patterns_in_file(const std::filesystem::path& pcg, const PcgMergePlan& plan) {
    return testkit::rewrite_file(pcg, [&](const Bytes& data, std::optional<Bytes>& rewritten) {
        return carry_user_patterns(data, parse_pcg_inventory_bytes(data, pcg.string()), plan, rewritten);
    });
}

// The body is 8 bytes of 0xA0, the number as four big-endian bytes, then 20 fill bytes. With the
// 12-byte chunk header in front, the number sits at chunk bytes 20 to 23, which is where the
// renumbering test reads it. Two patterns with the same number but another fill count as different
// content, and the tests use that to force a conflict.
Pattern pattern(std::uint32_t number, std::uint8_t fill) {
    Bytes body(8, 0xA0);
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(number >> shift));
    body.insert(body.end(), 20, fill);
    return {number, Bytes(28, fill), groove_table::leaf("DPV1", body)};
}

// The number is stored low byte first, unlike the big-endian one inside the pattern chunk: 999
// becomes 0xE7, 0x03. The bank byte has to be USER_BANK as well, since the number alone does not
// say which bank it belongs to. The size must leave room for the name field at byte 4 and for the
// pattern bytes, as nothing here checks it.
Bytes playing(std::size_t size, std::uint16_t number, std::string_view name = {}) {
    Bytes record(size, 0);
    const Bytes field = testkit::pcg_name_field(name);
    std::copy(field.begin(), field.end(), record.begin() + 4);
    record[groove_table::PATTERN_NUMBER_AT] = static_cast<std::uint8_t>(number & 0xFF);
    record[groove_table::PATTERN_NUMBER_AT + 1] = static_cast<std::uint8_t>(number >> 8);
    record[groove_table::PATTERN_BANK_AT] = groove_table::USER_BANK;
    return record;
}

// build_dpi1 returns a whole chunk, while the fixture takes tag and payload separately, so the 12
// header bytes are cut off first.
void put_patterns(PcgFixture& set, const std::vector<Pattern>& patterns) {
    const Bytes chunk = groove_table::build_dpi1(patterns);
    set.chunk("DPI1", ByteView(chunk).sub(12).to_bytes());
}

// One slot number serves as source and target, so donor slot 1 lands in output slot 1. The donor
// bank is given as "0", the target bank by the label the output's inventory reports.
PcgObjectAllocation placed(const std::string& donor, const std::string& label, std::int64_t slot) {
    PcgObjectAllocation out;
    out.source = {.source_pcg_path = donor, .object_type = "Program", .bank_label = "0", .slot_index = slot};
    out.target_bank_label = label;
    out.target_slot_index = slot;
    out.status = "transplanted";
    return out;
}

PcgMergePlan plan_on(const std::string& base, std::vector<PcgObjectAllocation> allocations) {
    PcgMergePlan plan;
    plan.base_pcg_path = base;
    plan.object_allocations = std::move(allocations);
    return plan;
}

// A file without a DPI1 chunk gives an empty list. Otherwise the numbers keep the order of the
// chunk, so a comparison also checks how the patterns are sorted.
std::vector<std::int64_t> numbers_of(const Bytes& data) {
    std::vector<std::int64_t> numbers;
    const auto span = groove_table::find_dpi1(data);
    if (!span) return numbers;
    for (const Pattern& p : groove_table::read_patterns(data, static_cast<std::size_t>(span->first))) numbers.push_back(p.number);
    return numbers;
}

TEST(CarryUserPatterns, RenumberedPatternsCarryTheirNewNumber) {
    const Pattern moved = renumbered(pattern(5, 3), 999);
    EXPECT_EQ(moved.number, 999);
    EXPECT_EQ(ByteView(moved.chunk).u32_be(20), 999u);
    // Byte 11 of the chunk holds its checksum. It covers the number, so a renumbered pattern needs
    // it recomputed.
    EXPECT_EQ(moved.chunk[11], checksum_calc::compute_bank_checksum(moved.chunk, 0));
    EXPECT_EQ(moved.descriptor, pattern(5, 3).descriptor);
    // A body of 8 bytes ends just where the number would start, so there is nothing to overwrite
    // and renumbering has to refuse.
    EXPECT_THROW(renumbered({1, {}, groove_table::leaf("DPV1", Bytes(8, 0))}, 2), ValueError);
}

TEST(CarryUserPatterns, CarriesRenumbersAndReadsBack) {
    testkit::TempDir dir;
    PcgFixture donor(PcgModel::Duderu);
    donor.program_bank().count(2);
    put_patterns(donor, {pattern(5, 1), pattern(7, 2)});
    const auto donor_path = donor.write(dir / "donor" / "DONOR.PCG");

    // The output holds its own, different pattern 5, and INI2/INI1.
    PcgFixture output(PcgModel::Duderu);
    output.index_chunks();
    // Slots 0 and 2 both play pattern 5 and slot 1 plays 7. The donor's 5 (fill 1) clashes with
    // the output's own 5 (fill 9) and has to move; 7 is unused in the output and can keep its
    // number.
    output.program_bank().count(4).object(0, playing(4960, 5, "Kit Groove"))
        .object(1, playing(4960, 7))
        .object(2, playing(4960, 5));
    put_patterns(output, {pattern(5, 9)});
    const testkit::PcgImage image = output.build();
    const auto path = dir / "OUT.PCG";
    write_file_atomic(path, image.bytes);
    const std::string label = parse_pcg_inventory(path).bank_maps.front().label;

    const PcgMergePlan plan = plan_on(path.string(), {placed(donor_path.string(), label, 0),
                                                      placed(donor_path.string(), label, 1),
                                                      placed(donor_path.string(), label, 2)});
    const CarryReport report = carry_patterns_in_file(path, plan);
    // Two patterns travel, 5 as 999 and 7 as 7. Two references change, those of slots 0 and 2;
    // slot 1 already names 7. The shared move from 5 to 999 gives one example, under the name of
    // slot 0, and slot 1 has an empty name, hence the text that starts with a colon.
    EXPECT_EQ(report.patterns_carried, 2);
    EXPECT_EQ(report.references_repointed, 2);
    EXPECT_EQ(report.already_same, 0);
    EXPECT_EQ(report.examples, (std::vector<std::string>{"Kit Groove: pattern U0005 -> U0999", ": pattern U0007 -> U0007"}));

    const Bytes after = read_file_bytes(path);
    EXPECT_EQ(numbers_of(after), (std::vector<std::int64_t>{5, 7, 999}));
    const auto carried = groove_table::read_patterns(after, static_cast<std::size_t>(groove_table::find_dpi1(after)->first));
    EXPECT_EQ(carried[0], pattern(5, 9));
    EXPECT_EQ(carried[1], pattern(7, 2));
    EXPECT_EQ(carried[2], renumbered(pattern(5, 1), 999));
    const PcgInventory inventory = parse_pcg_inventory_bytes(after);
    const auto& slots = inventory.bank_maps.front().slots;
    // The pattern number is read as a little-endian word 1296 bytes into the slot's record.
    EXPECT_EQ(ByteView(after).u16_le(static_cast<std::size_t>(slots[0].offset) + 1296), 999);
    EXPECT_EQ(ByteView(after).u16_le(static_cast<std::size_t>(slots[1].offset) + 1296), 7);
    EXPECT_EQ(ByteView(after).u16_le(static_cast<std::size_t>(slots[2].offset) + 1296), 999);
    // The big-endian word at byte 20 counts what follows byte 28, so it has to be size minus 28
    // even after the file has grown.
    EXPECT_EQ(ByteView(after).u32_be(20), after.size() - 28);
    EXPECT_EQ(checksum_calc::verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename()).mismatch_count(), 0u);
    EXPECT_EQ(testkit::check_pcg(after).problems, std::vector<std::string>{});
    // INI2 and INI1 are where they were, byte for byte.
    for (const char* tag : {"INI2", "INI1"}) {
        const auto& place = image.find(tag);
        // The 12 added bytes are the chunk header, which place.length leaves out.
        EXPECT_EQ(ByteView(after).sub(place.offset, place.length + 12), ByteView(image.bytes).sub(place.offset, place.length + 12)) << tag;
    }

    // Carried again, within a request that holds the file already: everything is already there.
    PcgInventoryScope scope;
    (void)shared_pcg_inventory(path);
    const CarryReport again = carry_patterns_in_file(path, plan);
    EXPECT_EQ(again.patterns_carried, 0);
    EXPECT_EQ(read_file_bytes(path), after);
}

TEST(CarryUserPatterns, ANewChunkGoesAtTheEndAndIsMarkedInDiv1) {
    testkit::TempDir dir;
    PcgFixture donor(PcgModel::Duderu);
    donor.program_bank().count(2);
    put_patterns(donor, {pattern(12, 4)});
    const auto donor_path = donor.write(dir / "DONOR.PCG");

    PcgFixture output(PcgModel::Duderu);
    output.index_chunks();
    output.program_bank().count(2).object(0, playing(4960, 12));
    const testkit::PcgImage image = output.build();
    const auto path = dir / "OUT.PCG";
    write_file_atomic(path, image.bytes);
    const std::string label = parse_pcg_inventory(path).bank_maps.front().label;

    const CarryReport report =
        carry_patterns_in_file(path, plan_on(path.string(), {placed(donor_path.string(), label, 0)}));
    EXPECT_EQ(report.patterns_carried, 1);
    const Bytes after = read_file_bytes(path);
    // The output has no DPI1 chunk, so the file must grow by exactly one complete chunk holding
    // the donor's pattern 12, whose number is free and stays.
    const Bytes chunk = groove_table::build_dpi1({pattern(12, 4)});
    ASSERT_EQ(after.size(), image.bytes.size() + chunk.size());
    EXPECT_EQ(ByteView(after).sub(image.bytes.size()), ByteView(chunk));
    // The flag for the new chunk lies 4 * 9 = 36 bytes into the DIV1 payload.
    const std::size_t flags = image.find("DIV1").payload_offset() + 4 * 9;
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        // Bytes 20 to 23 are the length word, which grows with the file. That word and the flag
        // are the two places in the old part that may differ.
        if ((i >= 20 && i < 24) || i == flags) continue;
        ASSERT_EQ(after[i], image.bytes[i]) << "byte " << i;
    }
    EXPECT_EQ(after[flags], 1);
    EXPECT_EQ(ByteView(after).u32_be(20), after.size() - 28);
}

TEST(CarryUserPatterns, RecordsOfOtherSizesAndRefusalsLeaveTheFile) {
    testkit::TempDir dir;
    PcgFixture donor(PcgModel::Nautilus);
    donor.program_bank().count(2);
    put_patterns(donor, {pattern(3, 4)});
    const auto donor_path = donor.write(dir / "DONOR.PCG");

    // NAUTILUS records are not read.
    PcgFixture nautilus(PcgModel::Nautilus);
    // The slot plays pattern 3 and the donor holds a pattern 3, so the record's size and model are
    // what keep it from being carried, not a missing pattern.
    nautilus.program_bank().count(2).object(0, playing(4954, 3));
    const auto path = nautilus.write(dir / "N.PCG");
    const Bytes before = read_file_bytes(path);
    const std::string label = parse_pcg_inventory(path).bank_maps.front().label;
    const CarryReport none =
        carry_patterns_in_file(path, plan_on(path.string(), {placed(donor_path.string(), label, 0)}));
    EXPECT_EQ(none.patterns_carried, 0);
    EXPECT_EQ(read_file_bytes(path), before);

    // A DUDERU set without DIV1 cannot take a new chunk: refused, file unchanged.
    PcgFixture bare(PcgModel::Duderu);
    bare.without_div1();
    bare.program_bank().count(2).object(0, playing(4960, 3));
    const auto bare_path = bare.write(dir / "BARE.PCG");
    const Bytes bare_before = read_file_bytes(bare_path);
    const std::string bare_label = parse_pcg_inventory(bare_path).bank_maps.front().label;
    // The refusal is an exception out of the carry, so the write-back is not reached and the bytes
    // on disk must equal those read before.
    EXPECT_THROW(
        carry_patterns_in_file(bare_path, plan_on(bare_path.string(), {placed(donor_path.string(), bare_label, 0)})),
                 ValueError);
    EXPECT_EQ(read_file_bytes(bare_path), bare_before);
}

}  // namespace object_carrying_patterns_test
}  // namespace quorvex
