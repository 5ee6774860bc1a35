// The .PCG fixture writer, checked byte by byte without the reader: every later test trusts it.
#include "support/fixtures/pcg_fixture.hpp"

#include <gtest/gtest.h>

namespace quorvex::testkit {
namespace {

// Reads four bytes big-endian with unchecked indexing, so the caller must know that at + 3 lies
// inside b.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    // Each byte is widened to 32 bits before its shift; a plain uint8_t would promote to signed
    // int, and a byte of 0x80 or more shifted by 24 would not fit there.
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Walks a run of 12-byte-header chunks from start to end; fails the test if it does not fit.
std::vector<std::pair<std::string, std::size_t>> walk(const Bytes& b, std::size_t start, std::size_t end) {
    std::vector<std::pair<std::string, std::size_t>> found;
    std::size_t at = start;
    // Less than a whole header left ends the walk. A length that overshoots also ends it, with at
    // beyond end, so short and long chunks both reach the check below as a mismatch.
    while (at + 12 <= end) {
        found.emplace_back(std::string(b.begin() + at, b.begin() + at + 4), at);
        // The length field leaves out the 12 header bytes, so they are added here. This also keeps
        // the walk moving past a chunk of length 0.
        at += 12 + be32(b, at + 4);
    }
    // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns
    // void.
    EXPECT_EQ(at, end) << "chunks do not end where their container ends";
    return found;
}

TEST(PcgFixture, WritesHeaderPcg1AndContainersWithTrueChunkEnds) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank().count(2).object_size(40);
    set.combination_bank().count(1).object_size(48);
    set.sdb1(1);
    const PcgImage image = set.build();
    const Bytes& b = image.bytes;

    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "KORG");
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 8), (Bytes{0x68, 0x00, 0x02, 0x02}));
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), "PCG1");
    // PCG1 starts at 16 and its header is 12 bytes, so its payload starts at 28 and runs to the
    // end of the file.
    EXPECT_EQ(be32(b, 20), b.size() - 28);

    auto top = walk(b, 28, b.size());
    // Fatal, because the checks below index top[0] to top[3]. DIV1 is the first of the four
    // although the test never asks for it: the writer adds it by itself.
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].first, "DIV1");
    EXPECT_EQ(be32(b, top[0].second + 4), 44u);
    EXPECT_EQ(top[1].first, "PRG1");
    EXPECT_EQ(top[2].first, "CMB1");
    EXPECT_EQ(top[3].first, "SDB1");
    auto programs = walk(b, top[1].second + 12, top[1].second + 12 + be32(b, top[1].second + 4));
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0].first, "PBK1");
    // Bank payload: count, size, records, 4 more bytes, so the length is 12 + count * size.
    EXPECT_EQ(be32(b, programs[0].second + 4), 12u + 2 * 40);
    EXPECT_EQ(be32(b, programs[0].second + 12), 2u);
    EXPECT_EQ(be32(b, programs[0].second + 16), 40u);
    EXPECT_EQ(be32(b, top[3].second + 4), 12u + 3612);
    // Ties find() to the position the independent walk reached; the later tests locate their
    // chunks through find().
    EXPECT_EQ(image.find("PBK1").offset, programs[0].second);

    PcgFixture nautilus(PcgModel::Nautilus);
    const Bytes n = nautilus.format_version(7).bytes();
    EXPECT_EQ(Bytes(n.begin() + 4, n.begin() + 8), (Bytes{0xDD, 0x00, 0x02, 0x07}));
    // Even a set with no banks has a DIV1. Its tag is at 28, so its length is at 32.
    EXPECT_EQ(be32(n, 32), 60u);  // NAUTILUS DIV1 payload
}

TEST(PcgFixture, BankChecksumIsThePayloadSumAndCanBeMadeWrong) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::user(3)).count(2).object_size(64).names({"Grand Piano", "Strings"});
    set.sbk1(1).slot(0, 0, {.name = "Grand Piano", .comment = "warm"});
    set.sdb1(1).list_name(0, "Gig");
    set.combination_bank().count(1).object_size(32).wrong_checksum();
    const PcgImage image = set.build();
    const Bytes& b = image.bytes;

    for (const char* tag : {"PBK1", "SBK1", "CBK1"}) {
        SCOPED_TRACE(tag);
        const PcgChunkPlace& chunk = image.find(tag);
        // Summed in full width and cut to the low 8 bits below, so the checksum is the payload sum
        // modulo 256.
        unsigned sum = 0;
        for (std::size_t i = chunk.payload_offset(); i < chunk.payload_offset() + chunk.length; ++i) sum += b[i];
        // CBK1 was written with wrong_checksum(), which stores the true sum plus one. The addition
        // comes before the cast, so a sum ending in 0xFF expects 0x00.
        const std::uint8_t expected = static_cast<std::uint8_t>(sum + (std::string(tag) == "CBK1" ? 1 : 0));
        // The checksum is the last of the four header bytes after the length; the three before it
        // stay zero.
        EXPECT_EQ(b[chunk.offset + 11], expected);
        EXPECT_EQ(Bytes(b.begin() + chunk.offset + 8, b.begin() + chunk.offset + 11), (Bytes{0, 0, 0}));
    }
    // SDB1 and the containers carry no checksum byte.
    EXPECT_EQ(b[image.find("SDB1").offset + 11], 0);
    EXPECT_EQ(b[image.find("PRG1").offset + 11], 0);
}

TEST(PcgFixture, BankRecordsCarryIdentityAndNames) {
    PcgFixture set(PcgModel::Nautilus);
    set.program_bank(PcgIdentity::user(3)).count(3).object_size(40).name(1, "Strings").record(2, Bytes{9, 9});
    set.exi_program_bank().count(1).object_size(40);                       // second Program bank: internal 1
    set.combination_bank(PcgIdentity::none()).count(1).object_size(40);
    const PcgImage image = set.build();
    const Bytes& b = image.bytes;

    // Records start 20 bytes into a bank chunk: 12 of header, 4 of count, 4 of record size.
    const std::size_t first = image.find("PBK1").offset + 20;
    EXPECT_EQ(Bytes(b.begin() + first, b.begin() + first + 4), (Bytes{0, 2, 0, 3}));
    // The identity is repeated in each record, not stored once per bank: record 1, at 40, carries
    // the same four bytes as record 0.
    EXPECT_EQ(Bytes(b.begin() + first + 40, b.begin() + first + 44), (Bytes{0, 2, 0, 3}));
    // The name follows the 4 identity bytes, so record 1 has it at 40 + 4. The explicit length 8
    // keeps the closing NUL in the comparison.
    EXPECT_EQ(std::string(b.begin() + first + 44, b.begin() + first + 52), std::string("Strings\0", 8));
    EXPECT_EQ(Bytes(b.begin() + first + 80, b.begin() + first + 84), (Bytes{9, 9, 0, 0}));  // raw record as given
    const std::size_t exi = image.find("MBK1").offset + 20;
    EXPECT_EQ(Bytes(b.begin() + exi, b.begin() + exi + 4), (Bytes{0, 0, 0, 1}));
    const std::size_t combi = image.find("CBK1").offset + 20;
    EXPECT_EQ(Bytes(b.begin() + combi, b.begin() + combi + 4), (Bytes{0, 1, 0, 0}));
}

TEST(PcgFixture, Sbk1SlotBitsFollowTheRecordLayout) {
    struct Case {
        const char* name;
        Sbk1Slot slot;
        std::size_t record_size;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // (record byte, value)
    };
    // Worked bits: transpose -24 is stored as 64 - 24 = 40, and 40 / 8 = 5 in the top three bits
    // of byte 25 gives 0xA0; +24 gives 3 there, 0x60. Byte 24 is colour << 4, the low two font
    // bits << 2, then type: 15, 3 and 0 make 0xFC. Font 4 has its third bit in byte 29 instead.
    // Byte 30 is 0x80 for dynamics on plus 100, 0xE4; a 542-byte record has no such byte, so its
    // comment starts at 30.
    const Case cases[] = {
        {"empty slot", {}, 542, {{24, 1}, {25, 0}, {26, 0}, {27, 6}, {28, 127}, {29, 0}, {30, 0}}},
        {"transpose -24 is t=40", {.transpose = -24}, 543, {{25, 0xA0}, {29, 0x00}}},
        {"transpose +24 is t=24", {.transpose = 24}, 543, {{25, 0x60}, {29, 0x00}}},
        {"font 4 uses byte 29 bit 4", {.font = 4}, 543, {{24, 0x01}, {29, 0x10}}},
        {"type colour font bank patch", {.type = 0, .color = 15, .font = 3, .bank = 31, .patch = 200}, 543,
         {{24, 0xFC}, {25, 0x1F}, {26, 200}}},
        {"dynamics only in 543-byte records", {.dynamics = 100, .dynamics_on = true}, 543, {{30, 0xE4}}},
        {"no dynamics byte in 542", {.dynamics = 100, .dynamics_on = true, .comment = "x"}, 542, {{30, 'x'}}},
        {"comment at 31 in 543", {.comment = "Hi"}, 543, {{31, 'H'}, {32, 'i'}, {33, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = Sbk1Writer::encode_slot(c.slot, c.record_size);
        // Fatal, so that the byte indexes below stay inside the record.
        ASSERT_EQ(record.size(), c.record_size);
        for (auto [at, value] : c.bytes) EXPECT_EQ(record[at], value) << "byte " << at;
    }
    Sbk1Slot long_comment;
    long_comment.comment = std::string(600, 'c');
    const Bytes record = Sbk1Writer::encode_slot(long_comment, 543);
    // The comment field runs from 31 to the end of the 543-byte record, 512 bytes. Of the 600
    // characters 511 are kept, the last at index 541, and index 542 holds the NUL.
    EXPECT_EQ(record[31 + 510], 'c');
    EXPECT_EQ(record[31 + 511], 0);  // at most 511 comment bytes, always NUL-ended
}

TEST(PcgFixture, SetListChunksHaveTheirHeadersAndListSizes) {
    PcgFixture set(PcgModel::Duderu);
    set.sbk1(2).list_name(1, "Live").slot(1, 127, {.name = "Last"}).trailer(1, Bytes{0x20});
    set.sdb1(2).list_name(1, "Gig").slot(1, 3, {"Pad", {1, 2, 3, 4}});
    const PcgImage image = set.build();
    const Bytes& b = image.bytes;

    const std::size_t sbk1 = image.find("SBK1").offset;
    // One list is 24 bytes of head, 128 slots of 542 bytes (69376) and a 16-byte trailer: 69416.
    // With 543-byte slots it is 69544, the size used for Nautilus further down.
    EXPECT_EQ(be32(b, sbk1 + 4), 12u + 2 * 69416);
    EXPECT_EQ(be32(b, sbk1 + 12), 2u);
    EXPECT_EQ(be32(b, sbk1 + 16), 69416u);
    // Lists start 24 bytes into SBK1, four later than the records of a bank chunk; adding one list
    // size skips list 0.
    const std::size_t list1 = sbk1 + 24 + 69416;
    EXPECT_EQ(std::string(b.begin() + list1, b.begin() + list1 + 5), std::string("Live\0", 5));
    const std::size_t slot127 = list1 + 24 + 127 * 542;
    EXPECT_EQ(std::string(b.begin() + slot127, b.begin() + slot127 + 4), "Last");
    EXPECT_EQ(b[list1 + 24 + 128 * 542], 0x20);  // trailer right after the 128 slots
    // SDB1 follows directly, with no padding after the SBK1 payload.
    EXPECT_EQ(sbk1 + 12 + be32(b, sbk1 + 4), image.find("SDB1").offset);

    const std::size_t sdb1 = image.find("SDB1").offset;
    EXPECT_EQ(be32(b, sdb1 + 4), 12u + 2 * 3612);
    // Here the offset is 20, not 24, and the list name sits 4 bytes into the list.
    const std::size_t sdb1_list1 = sdb1 + 20 + 3612;
    EXPECT_EQ(std::string(b.begin() + sdb1_list1 + 4, b.begin() + sdb1_list1 + 7), "Gig");
    // A list is 28 bytes of head plus 28 per entry; 28 + 128 * 28 gives the 3612 above. Within an
    // entry the four raw bytes come before the name, the reverse of the initializer order.
    const std::size_t entry = sdb1_list1 + 28 + 3 * 28;
    EXPECT_EQ(Bytes(b.begin() + entry, b.begin() + entry + 7), (Bytes{1, 2, 3, 4, 'P', 'a', 'd'}));
}

TEST(PcgFixture, Div1MarksTheBanksAndSetObjectsItHolds) {
    struct Case {
        const char* name;
        PcgModel model;
        std::vector<std::pair<std::size_t, std::uint32_t>> words;
    };
    // Program user bank 2 is device 19: index 8 of the presence bits (word 1, bit 8 + 16).
    const Case cases[] = {
        {"nautilus", PcgModel::Nautilus,
         {{1, (1u << 16) | (1u << 24)}, {5, (1u << 16) | (1u << 29)}, {6, 15}, {7, 1u << 16}, {8, 16},
          {9, 0}, {11, 0}, {12, 20}, {13, (1u << 24) | (1u << 16) | 1u}}},
        {"duderu", PcgModel::Duderu,
         {{1, (1u << 16) | (1u << 24)}, {3, (1u << 16) | (1u << 29)}, {4, 15}, {5, 1u << 16}, {6, 16},
          {7, 0}, {8, 15}, {9, (1u << 16) | 1u}}},
    };
    // Both models get identical contents, so the differing word positions, and the extra bit in
    // Nautilus word 13, come from the model alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcgFixture set(c.model);
        set.program_bank(PcgIdentity::internal(0)).count(1).object_size(40);
        set.program_bank(PcgIdentity::user(2)).count(1).object_size(40);
        set.combination_bank(PcgIdentity::internal(0)).count(1).object_size(40);
        // Combination banks use the device number itself as the index: 13 + 16 is bit 29, in word
        // 5 for Nautilus and word 3 for Duderu.
        set.combination_bank(PcgIdentity::user(6)).count(1).object_size(40);  // device 13
        set.drum_kit_bank(PcgIdentity::internal(0)).count(1).object_size(40);
        set.chunk("SLS1", Bytes(16, 0));
        set.chunk("GLB1", Bytes(16, 0));
        set.chunk("DPI1", Bytes(16, 0));
        const std::vector<std::uint32_t> words = set.div1();
        // at() throws if the payload has fewer words than a case names, instead of reading past
        // its end.
        for (auto [word, value] : c.words) EXPECT_EQ(words.at(word), value) << "word " << word;
    }
}

TEST(PcgFixture, HooksForBrokenFiles) {
    PcgFixture set(PcgModel::Nautilus);
    // The declared values replace just the stored fields. The bank would otherwise state length 12
    // + 40 = 52, count 1 and size 40.
    set.program_bank().count(1).object_size(40).declared_count(9).declared_object_size(7).declared_length(5);
    set.sbk1(1).cut(4).declared_list_count(3);
    set.tail(Bytes{1, 2, 3});
    const PcgImage image = set.build();
    const Bytes& b = image.bytes;
    const std::size_t bank = image.find("PBK1").offset;
    EXPECT_EQ(be32(b, bank + 4), 5u);
    EXPECT_EQ(be32(b, bank + 12), 9u);
    EXPECT_EQ(be32(b, bank + 16), 7u);
    const std::size_t sbk1 = image.find("SBK1").offset;
    // cut(4) drops payload bytes and the length follows it, while the declared list count of 3
    // stands over a single, shortened list.
    EXPECT_EQ(be32(b, sbk1 + 4), 12u + 69544 - 4);
    EXPECT_EQ(be32(b, sbk1 + 12), 3u);
    EXPECT_EQ(Bytes(b.end() - 3, b.end()), (Bytes{1, 2, 3}));
    // PCG1 still states its true size, unaffected by the false length inside the bank chunk.
    EXPECT_EQ(be32(b, 20), b.size() - 3 - 28);  // the tail lies outside PCG1
}

}  // namespace
}  // namespace quorvex::testkit
