/*
 * Exercises the DPI1 chunk that carries a set's user patterns, from its byte layout up to pruning
 * a file on disk. Small helpers make patterns and Program records whose bytes can be predicted,
 * and build_dpi1 and read_patterns are checked against each other and against fixed offsets. The
 * later tests place such a chunk in a fixture set, decide from the Programs its Set List reaches
 * which patterns are in use, and compare the rewritten file with the original image. Much of the
 * arithmetic rests on 12-byte chunk headers.
 */
#include "core/objects/groove_table.hpp"

#include <gtest/gtest.h>

#include "core/pcg/checksum_calc.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

using namespace groove_table;
using testkit::PcgFixture;
using testkit::PcgModel;

// The file's patterns kept to those used: read, rebuilt in memory, written back when one is dropped.
PatternReport keep_used_in_file(const std::filesystem::path& pcg, const std::vector<PlacedSound>& placed = {}) {
    return testkit::rewrite_file(pcg, [&](const Bytes& data, std::optional<Bytes>& rewritten) {
        return keep_only_used_patterns(data, placed, rewritten);
    });
}

// A DPV1 leaf: 8 header bytes, the number, `extra` bytes of pattern data.
Bytes pattern_chunk(std::uint32_t number, std::size_t extra, std::uint8_t fill = 0x11) {
    // The number is stored high byte first. The length field of the finished chunk is 12 + extra,
    // from 8 lead bytes, 4 number bytes and the pattern data.
    Bytes body(8, 0xA0);
    for (int shift = 24; shift >= 0; shift -= 8) body.push_back(static_cast<std::uint8_t>(number >> shift));
    body.insert(body.end(), extra, fill);
    return leaf("DPV1", body);
}

// The descriptor is filled with the number and the pattern data with the number plus one, both cut
// to a byte, so swapped or misplaced parts show up in a comparison. Number 300 gives fills of 44
// and 45.
Pattern test_pattern(std::int64_t number, std::size_t extra = 20) {
    Bytes descriptor(28, static_cast<std::uint8_t>(number));
    return {number, descriptor, pattern_chunk(static_cast<std::uint32_t>(number), extra, static_cast<std::uint8_t>(number + 1))};
}

TEST(GrooveTable, LeafAndContainerHeaders) {
    // A header is the tag, a 4-byte length with the high byte first, then four bytes of which the
    // third is 1 for a leaf and 4 for a container. The last byte of a leaf is the sum of its body
    // modulo 256: 200 + 100 = 300 leaves 44.
    EXPECT_EQ(leaf("DPN1", Bytes{}), (Bytes{'D', 'P', 'N', '1', 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(container("DPS1", Bytes{}), (Bytes{'D', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 4, 0}));
    EXPECT_EQ(leaf("DPV1", Bytes{200, 100})[11], 44);
}

TEST(GrooveTable, BuildsTheChunkLayout) {
    const Bytes empty = build_dpi1({});
    // 72 bytes are the DPI1 header (12), DPN1 and DPD1 with a 12-byte body each (24 + 24) and a
    // bare DPS1 header (12). The length field leaves out the DPI1 header itself, hence 60.
    ASSERT_EQ(empty.size(), 72u);
    EXPECT_EQ(ByteView(empty).u32_be(4), 60u);
    EXPECT_EQ(empty[12 + 11], 2);       // DPN1 body 0, 2, 0
    EXPECT_EQ(empty[36 + 11], 32);      // DPD1 body 0, 32, 0
    EXPECT_EQ(ByteView(empty).sub(60, 12).to_bytes(), (Bytes{'D', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 4, 0}));

    // 100 bytes of pattern data after the 12 lead bytes make the length field 112.
    Pattern first = test_pattern(9, 100 - 12 + 12);  // a chunk whose length field is 112
    ASSERT_EQ(ByteView(first.chunk).u32_be(4), 112u);
    const Bytes two = build_dpi1({first, test_pattern(4)});
    // Each pattern adds 2 bytes to DPN1 and 32 to DPD1, which is the 34, besides its own DPV1
    // chunk.
    EXPECT_EQ(two.size(), 72 + 34 * 2 + first.chunk.size() + test_pattern(4).chunk.size());
    // DPD1 entries from DPN1 (12 + 12 + 4) + DPD1 header and body header (24).
    const std::size_t entries = 12 + 28 + 24;
    // The last 4 bytes of a 32-byte entry hold a running offset, low byte first unlike the chunk
    // lengths. It starts at 0, and the first pattern moves it on by its length field less 12: 112
    // - 12 = 100.
    EXPECT_EQ(ByteView(two).sub(entries + 28, 4).to_bytes(), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(ByteView(two).sub(entries + 32 + 28, 4).to_bytes(), (Bytes{100, 0, 0, 0}));

    // 70000 is above 65535, the most a 2-byte DPN1 entry can hold. The chunk in the next check
    // ends after its tag, before any length field.
    EXPECT_THROW(build_dpi1({{70000, Bytes(28, 0), pattern_chunk(1, 4)}}), ValueError);
    EXPECT_THROW(build_dpi1({{1, Bytes(28, 0), Bytes{'D', 'P', 'V', '1'}}}), ValueError);
}

TEST(GrooveTable, ReadsBackWhatItBuilds) {
    // The numbers are out of order and 7 occurs twice with different data. Reading must keep the
    // order and both entries, not sort or merge them.
    const std::vector<Pattern> patterns{test_pattern(7), test_pattern(2, 40), test_pattern(7, 3)};
    // Sixteen bytes in front make the chunk start at a nonzero offset, so a reader that counted
    // from the start of the data would fail.
    Bytes data(16, 0);
    const Bytes chunk = build_dpi1(patterns);
    data.insert(data.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(read_patterns(data, 16), patterns);
    EXPECT_EQ(read_patterns(build_dpi1({}), 0), std::vector<Pattern>{});
}

struct Broken {
    std::string name;
    Bytes chunk;
    std::string message;
};

// Messages are compared word for word, which shows that a chunk was refused for the intended
// reason and not for some other damage.
TEST(GrooveTable, RefusesMalformedChunks) {
    // The body holds a count of 1, an entry size of 2, four zero bytes and then the single number
    // 5.
    const Bytes numbers = leaf("DPN1", Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 5});
    Bytes descriptors_body{0, 0, 0, 1, 0, 0, 0, 32, 0, 0, 0, 0};
    descriptors_body.resize(12 + 32, 0);
    const Bytes descriptors = leaf("DPD1", descriptors_body);
    const auto join = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    Bytes wide_descriptors = descriptors_body;
    // Byte 7 is the low byte of the entry size, now 28 where 32 is expected. The body keeps its
    // length, so only the declared size disagrees.
    wide_descriptors[7] = 28;
    // Offsets in the messages count from the start of the data. Here numbers takes 26 bytes and
    // descriptors 56, so DPS1 begins at 12 + 26 + 56 = 94 and the absent DPV1 is reported at 106,
    // just past the DPS1 header.
    const std::size_t dps1_at = 12 + numbers.size() + descriptors.size();
    const Broken cases[] = {
        {"not DPI1", container("DPX1", join({numbers, descriptors, container("DPS1", pattern_chunk(5, 4))})), "not a DPI1 chunk"},
        {"DPN1 entry size 4", container("DPI1", join({leaf("DPN1", Bytes{0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0})})),
         "unexpected DPN1 entry size"},
        {"DPD1 entry size 28", container("DPI1", join({numbers, leaf("DPD1", wide_descriptors)})), "DPD1 does not match DPN1"},
        {"no DPS1", container("DPI1", join({numbers, descriptors, container("DPSX", pattern_chunk(5, 4))})), "no DPS1"},
        {"wrong DPV1 number", container("DPI1", join({numbers, descriptors, container("DPS1", pattern_chunk(6, 4))})),
         "DPV1 order does not follow DPN1"},
        {"missing DPV1", container("DPI1", join({numbers, descriptors, container("DPS1", Bytes{})})),
         "expected b'DPV1' at " + std::to_string(dps1_at + 12)},
        {"missing DPD1", container("DPI1", join({numbers})), "expected b'DPD1' at " + std::to_string(12 + numbers.size())},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)read_patterns(c.chunk, 0);
            ADD_FAILURE() << "read";
        } catch (const ValueError& fault) {
            EXPECT_EQ(std::string(fault.what()), c.message);
        }
    }
    // Fixed fields past the end are faults too, never reads past the data.
    const Bytes short_numbers = container("DPI1", leaf("DPN1", Bytes{0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 0, 0, 5}));
    // DPN1 claims nine numbers but holds one.
    EXPECT_THROW((void)read_patterns(short_numbers, 0), ValueError);
    EXPECT_THROW((void)read_patterns(Bytes{'D', 'P', 'I', '1'}, 0), ValueError);
}

// A DUDERU Program record that plays user pattern `number` (bank byte 1) or a preset pattern.
Bytes program_playing(std::uint16_t number, std::uint8_t bank = USER_BANK) {
    // A record stores the number low byte first, the reverse of a DPV1 chunk: 300 becomes 0x2C,
    // 0x01.
    Bytes record(4960, 0);
    record[PATTERN_NUMBER_AT] = static_cast<std::uint8_t>(number & 0xFF);
    record[PATTERN_NUMBER_AT + 1] = static_cast<std::uint8_t>(number >> 8);
    record[PATTERN_BANK_AT] = bank;
    return record;
}

// A DUDERU set with INI2/INI1, a Program bank and Set List 0 naming slots 0..2 of it.
void duderu_set(PcgFixture& set, const std::vector<Bytes>& programs, bool with_patterns = true) {
    // The index chunks go in first so that they come before DPI1, where the pruning test checks
    // that they are left unchanged.
    set.index_chunks();
    auto& bank = set.program_bank().count(4);
    for (std::size_t i = 0; i < programs.size(); ++i) bank.object(i, programs[i]);
    auto& lists = set.sbk1(1);
    for (int i = 0; i < static_cast<int>(programs.size()); ++i)
        lists.slot(0, static_cast<std::size_t>(i), {.name = "P" + std::to_string(i), .bank = 0, .patch = i});
    if (with_patterns) {
        const Bytes chunk = build_dpi1({test_pattern(3), test_pattern(5), test_pattern(300)});
        // The tag is passed separately, so the 12 header bytes made by build_dpi1 are cut off and
        // only the body goes in.
        set.chunk("DPI1", ByteView(chunk).sub(12).to_bytes());
    }
}

TEST(GrooveTable, FindsTheChunkAmongThePcg1Children) {
    PcgFixture set(PcgModel::Duderu);
    duderu_set(set, {program_playing(5)});
    const testkit::PcgImage image = set.build();
    const auto span = find_dpi1(image.bytes);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, static_cast<std::int64_t>(image.find("DPI1").offset));
    // The span is a start and an end offset, not a length. DPI1 is the last chunk here, so its end
    // is the end of the file.
    EXPECT_EQ(span->second, static_cast<std::int64_t>(image.bytes.size()));
    EXPECT_EQ(read_patterns(image.bytes, static_cast<std::size_t>(span->first)).size(), 3u);

    PcgFixture none(PcgModel::Duderu);
    duderu_set(none, {program_playing(5)}, false);
    EXPECT_FALSE(find_dpi1(none.bytes()));
    EXPECT_FALSE(find_dpi1(Bytes(40, 0)));
}

TEST(GrooveTable, UsedPatternsComeFromReachedDuderuRecordsOfTheUserBank) {
    PcgFixture set(PcgModel::Duderu);
    // The second Program names pattern 3 with bank byte 0, a preset, so only 5 counts as used.
    duderu_set(set, {program_playing(5), program_playing(3, 0)});
    EXPECT_EQ(used_user_patterns(set.bytes()), (std::set<std::int64_t>{5}));

    // A NAUTILUS-sized record is not read.
    PcgFixture nautilus(PcgModel::Nautilus);
    auto& bank = nautilus.program_bank().count(2);
    Bytes record = program_playing(5);
    // The record keeps the bytes that name pattern 5 and only loses its last six, so its length
    // alone must rule it out.
    record.resize(4954);
    bank.object(0, record);
    nautilus.sbk1(1).slot(0, 0, {.name = "P", .bank = 0, .patch = 0});
    EXPECT_TRUE(used_user_patterns(nautilus.bytes()).empty());
}

TEST(GrooveTable, PruningKeepsTheUsedPatternsAndEveryOtherByte) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    // Patterns 3, 5 and 300 are in the set and the Programs play 5 and 300, which leaves 3 to be
    // dropped.
    duderu_set(set, {program_playing(5), program_playing(300)});
    const testkit::PcgImage image = set.build();
    const auto path = dir / "SET.PCG";
    write_file_atomic(path, image.bytes);

    const PatternReport report = keep_used_in_file(path);
    EXPECT_EQ(report.kept, (std::vector<std::int64_t>{5, 300}));
    EXPECT_EQ(report.dropped, 1);
    EXPECT_EQ(report.reason, "");
    const Bytes after = read_file_bytes(path);
    const auto& dpi1 = image.find("DPI1");
    // The report counts the whole chunk, header included, while length is the body alone.
    EXPECT_EQ(report.before_bytes, static_cast<std::int64_t>(dpi1.length + 12));
    EXPECT_EQ(static_cast<std::int64_t>(after.size()), static_cast<std::int64_t>(image.bytes.size()) - report.before_bytes + report.after_bytes);
    // Everything before DPI1 (INI2 and INI1 among it) is the same but for the PCG1 length.
    for (std::size_t i = 0; i < dpi1.offset; ++i) {
        // Bytes 20 to 23 are the PCG1 length, which has to change when the file shrinks.
        if (i >= 20 && i < 24) continue;
        ASSERT_EQ(after[i], image.bytes[i]) << "byte " << i;
    }
    // The PCG1 header starts at byte 16 and takes 12 bytes, so its length covers what follows byte
    // 28.
    EXPECT_EQ(ByteView(after).u32_be(20), after.size() - 28);
    std::vector<std::int64_t> numbers;
    for (const Pattern& p : read_patterns(after, dpi1.offset)) numbers.push_back(p.number);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{5, 300}));
    EXPECT_EQ(verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(path.parent_path()), path.filename()).mismatch_count(), 0u);
    EXPECT_EQ(testkit::check_pcg(after).problems, std::vector<std::string>{});

    // Nothing more to drop: the file stays as it is.
    const PatternReport again = keep_used_in_file(path);
    // A second run must report the same sizes and leave every byte in place, so pruning can be
    // repeated without effect.
    EXPECT_EQ(again.reason, EVERY_PATTERN_USED);
    EXPECT_EQ(again.after_bytes, again.before_bytes);
    EXPECT_EQ(read_file_bytes(path), after);
}

TEST(GrooveTable, PruningRemovesAChunkNoSoundUses) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    // Pattern 8 is not in the chunk, so none of 3, 5 and 300 is used and the chunk goes as a
    // whole, header included. No empty DPI1 stays behind.
    duderu_set(set, {program_playing(8)});
    const testkit::PcgImage image = set.build();
    const auto path = dir / "SET.PCG";
    write_file_atomic(path, image.bytes);
    const PatternReport report = keep_used_in_file(path);
    EXPECT_TRUE(report.kept.empty());
    EXPECT_EQ(report.after_bytes, 0);
    const Bytes after = read_file_bytes(path);
    EXPECT_FALSE(find_dpi1(after));
    EXPECT_EQ(after.size(), image.bytes.size() - static_cast<std::size_t>(report.before_bytes));
    EXPECT_EQ(ByteView(after).u32_be(20), after.size() - 28);

    const PatternReport none = keep_used_in_file(path);
    // With the chunk gone a further run ends with its own reason, distinct from the one for a
    // chunk whose patterns are all used.
    EXPECT_EQ(none.reason, NO_USER_PATTERNS);
    EXPECT_EQ(read_file_bytes(path), after);
}

TEST(GrooveTable, APruneThatFailsLeavesTheFile) {
    testkit::TempDir dir;
    PcgFixture set(PcgModel::Duderu);
    set.program_bank().count(2).object(0, program_playing(5));
    set.sbk1(1).slot(0, 0, {.name = "P", .bank = 0, .patch = 0});
    // Pattern 3 is unused, so the prune has something to drop and must read the chunk before it
    // can write.
    Bytes broken = build_dpi1({test_pattern(3), test_pattern(5)});
    broken[broken.size() - 20] = 0x7F;  // inside the last DPV1 body: still reads
    // Skips the DPI1 and DPN1 headers, 12 bytes each, to the low byte of the entry size. It is 2
    // in a well-formed chunk, and a 4 makes the reader throw.
    broken[12 + 12 + 7] = 4;             // DPN1 entry size 4
    set.chunk("DPI1", ByteView(broken).sub(12).to_bytes());
    const auto path = set.write(dir / "SET.PCG");
    const Bytes before = read_file_bytes(path);
    EXPECT_THROW(keep_used_in_file(path), ValueError);
    EXPECT_EQ(read_file_bytes(path), before);
}

}  // namespace
}  // namespace quorvex
