// Patch-name candidates and name tables.
#include "parsers/chunk_reader.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/fixtures/byte_text.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

using testkit::operator+;

using pcg_detail::detect_name_tables;
using pcg_detail::extract_name_candidates;

// A leaf chunk with an 8-byte header whose data starts at `offset` + 8.
Bytes leaf(std::string_view tag, const Bytes& payload) {
    // The length goes in as four bytes, highest first, and counts the payload without the 8-byte
    // header: 24 bytes of payload give 00 00 00 18.
    const auto n = static_cast<std::uint32_t>(payload.size());
    return testkit::text_bytes(tag) + Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)} +
           payload;
}

// Takes the data through top-level chunks and the flattened list to the candidates. Chunk warnings
// are dropped, since the tests calling this look at names alone.
std::vector<PcgNameCandidate> candidates_of(const Bytes& data, int limit = 3000) {
    std::vector<std::string> warnings;
    const auto top = pcg_detail::parse_top_level_chunks(data, 6, warnings);
    return extract_name_candidates(data, flatten_chunks(top), limit);
}

// The default tag and parent are what a name outside all chunks carries.
PcgNameCandidate name_candidate(std::string text, std::int64_t offset, std::string tag = "", std::int64_t parent = 0) {
    return {std::move(text), offset, std::move(tag), parent};
}

TEST(PcgNames, PatchNameTest) {
    struct Case {
        const char* text;
        bool expected;
    };
    // The cases sit around the limits. PRG1 fails as a control tag while prg1 and MBK1 pass; three
    // characters are enough and two are not; 24 pass and 25 fail. One exclamation mark in four
    // characters is let through, but one in three or two in five is too many. The endings .wav,
    // .KSF and .pcg rule a name out, .aiff does not.
    const Case cases[] = {
        {"PRG1", false},       {"prg1", true},        {"MBK1", true},        {"Piano.wav", false},
        {"PIANO.KSF", false},  {"Piano.aiff", true},  {"1234", false},       {"AB!C", true},
        {"A!B", false},        {"A!B!C", false},      {"Str", true},         {"", false},
        {"St", false},         {"Pno (Rd) #2 +&./_-", true},                 {"abcdefghijklmnopqrstuvwx", true},
        {"abcdefghijklmnopqrstuvwxy", false},         {"Set.pcg", false},    {"KORG", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pcg_detail::looks_like_patch_name(c.text), c.expected);
    }
}

TEST(PcgNames, FixedWidthReaders) {
    // The field is 11 + 13 = 24 bytes, the full width of a slot name, so its size used as an
    // offset lies just past the data.
    const Bytes field = testkit::text_bytes("Grand Piano") + Bytes(13, 0);
    EXPECT_EQ(pcg_detail::read_fixed_slot_name(field, 0), "Grand Piano");
    EXPECT_FALSE(pcg_detail::read_fixed_slot_name(field, static_cast<std::int64_t>(field.size())));
    EXPECT_FALSE(pcg_detail::read_fixed_slot_name(field, -1));
    EXPECT_FALSE(pcg_detail::read_fixed_slot_name(testkit::text_bytes("Ab") + Bytes{0}, 0));
    EXPECT_FALSE(pcg_detail::read_fixed_slot_name(testkit::text_bytes("Abc\x7F") + Bytes{0}, 0));
    // A name may fill all 24 bytes with no NUL after it; the read stops there and RST is not taken
    // in.
    EXPECT_EQ(pcg_detail::read_fixed_slot_name(Bytes(24, 'Q') + testkit::text_bytes("RST"), 0), std::string(24, 'Q'));
    EXPECT_FALSE(pcg_detail::read_fixed_slot_name(testkit::text_bytes("1234") + Bytes{0}, 0));  // fails the name test

    struct Case {
        const char* name;
        Bytes data;
        std::int64_t offset;
        std::string expected;
    };
    // The object name reader is looser than the slot name reader: 12 is accepted here though it is
    // two characters and all digits. For no name it gives an empty string, where the other gives
    // an empty optional.
    const Case cases[] = {
        {"offset at the end", testkit::text_bytes("Pad"), 3, ""},
        {"negative", testkit::text_bytes("Pad"), -1, ""},
        {"starts with zero", Bytes{0, 'P'}, 0, ""},
        {"no letter or digit", testkit::text_bytes("--"), 0, ""},
        {"byte 127", testkit::text_bytes("Ab\x7F") + Bytes{0}, 0, ""},
        {"digits only", testkit::text_bytes("12") + Bytes{0}, 0, "12"},
        {"trimmed", testkit::text_bytes("  Pad  ") + Bytes{0}, 0, "Pad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pcg_detail::read_object_name(c.data, c.offset), c.expected);
    }
}

TEST(PcgNames, FixedSlotPassThenPatternPass) {
    // "Grand Piano" at a 4-byte step of a leaf chunk's data: three fixed-slot candidates; the
    // pattern pass meets the same name at the same offset and adds nothing.
    // (The tag is a control name, so the tag itself is no candidate.)
    const Bytes data = leaf("PBK1", testkit::text_bytes("Grand Piano") + Bytes(13, 0));
    // The chunk's data starts at 8. Steps of four bytes land on G at 8, on d at 12 and on the a of
    // Piano at 16; at 20 the zero padding has begun. Each landing reads on to the same NUL, hence
    // the shorter tails.
    EXPECT_EQ(candidates_of(data), (std::vector<PcgNameCandidate>{name_candidate("Grand Piano", 8, "PBK1", 0),
                                                                  name_candidate("d Piano", 12, "PBK1", 0),
                                                                  name_candidate("ano", 16, "PBK1", 0)}));
}

TEST(PcgNames, PatternPassRules) {
    const std::string thirty = "abcdefghijklmnopqrstuvwxyzABCD";
    struct Case {
        const char* name;
        Bytes data;
        std::vector<PcgNameCandidate> expected;
    };
    // In the first case x and the 30 letters make 31 bytes, so the last 24 start at 31 - 24 = 7,
    // which is index 6 of the letters. A run must end in NUL: the same bytes before a 1 give
    // nothing. Trimming shortens the text but leaves the offset at the run's first byte, as with
    // Lead at 1 rather than 4. In the last case 0x68 is the letter h, so it joins KORG.
    const Case cases[] = {
        {"long run keeps its last 24 bytes", testkit::text_bytes("x") + testkit::text_bytes(thirty) + Bytes{0},
         {name_candidate(thirty.substr(6), 7)}},
        {"run ended by another byte", testkit::text_bytes("x") + testkit::text_bytes(thirty) + Bytes{1}, {}},
        {"inner spaces kept", testkit::text_bytes("xx   Lead") + Bytes{0}, {name_candidate("xx   Lead", 0)}},
        {"leading spaces trimmed, offset kept", Bytes{1} + testkit::text_bytes("   Lead") + Bytes{0}, {name_candidate("Lead", 1)}},
        {"two bytes", Bytes{1} + testkit::text_bytes("Ab") + Bytes{0}, {}},
        {"header outside every chunk", testkit::text_bytes("KORG") + Bytes{0x68, 0, 2, 2}, {name_candidate("KORGh", 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(candidates_of(c.data), c.expected);
    }
}

TEST(PcgNames, LimitStopsCollection) {
    // The chunk takes 8 + 24 = 32 bytes, so Outside starts at 32. It comes last because the
    // fixed-slot pass, which gives three names, runs before the pattern pass.
    const Bytes data = leaf("PBK1", testkit::text_bytes("Grand Piano") + Bytes(13, 0)) + testkit::text_bytes("Outside") + Bytes{0};
    EXPECT_TRUE(candidates_of(data, 0).empty());
    // With a limit of 2 the collection stops inside the fixed-slot pass.
    EXPECT_EQ(candidates_of(data, 2).size(), 2u);
    EXPECT_EQ(candidates_of(data).size(), 4u);
    EXPECT_EQ(candidates_of(data).back(), name_candidate("Outside", 32));

    testkit::PcgFixture set(testkit::PcgModel::Nautilus);
    set.program_bank().count(1).object_size(40).name(0, "Piano");
    // The last argument is the limit on candidates. With 0 there is no name to build a table from,
    // and the inventory warns about missing names even though the bank holds Piano.
    const PcgInventory inventory = parse_pcg_inventory_bytes(set.bytes(), "", 6, 0);
    EXPECT_TRUE(inventory.name_candidates.empty());
    EXPECT_TRUE(inventory.name_tables.empty());
    EXPECT_EQ(inventory.warnings, std::vector<std::string>({std::string(PCG_WARNING_NO_NAMES),
                                                            std::string(PCG_WARNING_NO_SET_LIST_MAPS)}));
}

// Names found by the pattern pass take the innermost chunk around them as parent, the later of
// overlapping chunks winning, exactly as the deepest-parent lookup over the flattened list.
TEST(PcgNames, PatternParentsMatchTheDeepestParentLookup) {
    // The fixed seed makes the 40 rounds the same on each run, so a failing round can be repeated
    // by its number.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Bytes data = testkit::text_bytes("KORG") + Bytes(12, 0);
        // Overlapping top-level chunks: the tag at 16 is not PCG1, so the scan collects more.
        Bytes inner;
        for (int i = 0; i < 6; ++i) {
            // One to six filler bytes shift the name within its chunk, and gaps of 0, 4 or 8 zero
            // bytes vary the distance between chunks.
            Bytes body = Bytes(1 + random() % 6, 1) + testkit::text_bytes("Name") + testkit::text_bytes(std::to_string(i)) + Bytes{0};
            inner = inner + leaf(i % 2 ? "AAA1" : "BBB2", body) + Bytes(random() % 3 * 4, 0);
        }
        data = data + leaf("OUTR", inner) + leaf("NEXT", testkit::text_bytes("zzTail") + Bytes{0});
        std::vector<std::string> warnings;
        const auto top = pcg_detail::parse_top_level_chunks(data, 6, warnings);
        const auto flat = flatten_chunks(top);
        const auto found = extract_name_candidates(data, flat, 3000);
        ASSERT_FALSE(found.empty());
        for (const PcgNameCandidate& c : found) {
            if ((c.offset - 16) % 4 == 0) continue;  // may come from the fixed-slot pass
            const PcgChunk* parent = deepest_parent_chunk(flat, c.offset);
            // A name with no chunk around it must carry an empty tag and offset 0.
            EXPECT_EQ(c.parent_tag, parent ? parent->tag : "") << c.text << " at " << c.offset;
            EXPECT_EQ(c.parent_offset, parent ? parent->offset : 0) << c.text << " at " << c.offset;
        }
    }
}

std::vector<PcgNameCandidate> spaced(std::int64_t first, std::int64_t step, int count, std::string tag = "PBK1") {
    std::vector<PcgNameCandidate> out;
    for (int i = 0; i < count; ++i) out.push_back(name_candidate("Name" + std::to_string(i), first + i * step, tag, 96));
    return out;
}

TEST(PcgNames, TablesFromEightNamesEvery24Bytes) {
    const auto names = spaced(1000, 24, 8);
    const auto tables = detect_name_tables(names);
    // Four names are the least that make a table. At 24 bytes all eight line up; at 48 they split
    // into two rows of four, starting at 1000 and 1024. A spacing of 72 would leave at most three
    // names in a row.
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0], (PcgNameTable{"PBK1", 96, 24, 8, 1000,
                                       {"Name0", "Name1", "Name2", "Name3", "Name4", "Name5", "Name6", "Name7"}}));
    EXPECT_EQ(tables[1], tables[0]);  // the adjacent-run pass lists the same run again
    EXPECT_EQ(tables[2], (PcgNameTable{"PBK1", 96, 48, 4, 1000, {"Name0", "Name2", "Name4", "Name6"}}));
    EXPECT_EQ(tables[3], (PcgNameTable{"PBK1", 96, 48, 4, 1024, {"Name1", "Name3", "Name5", "Name7"}}));
    EXPECT_EQ(dump_json(tables[2].to_json()),
              R"({"parent_tag": "PBK1", "parent_offset": 96, "stride": 48, "count": 4, "first_offset": 1000, )"
              R"("examples": ["Name0", "Name2", "Name4", "Name6"]})");
}

TEST(PcgNames, TableSpacingRules) {
    // Three names are too few, and six names 300 bytes apart are too far from each other, while a
    // step of 100 still makes a table.
    EXPECT_TRUE(detect_name_tables(spaced(0, 24, 3)).empty());
    EXPECT_TRUE(detect_name_tables(spaced(0, 300, 6)).empty());

    const auto every_100 = detect_name_tables(spaced(0, 100, 5));
    ASSERT_EQ(every_100.size(), 1u);
    EXPECT_EQ(every_100[0].stride, 100);
    EXPECT_EQ(every_100[0].count, 5);

    // Names every 8 bytes never form an adjacent run; they form fixed-stride tables at the
    // listed strides that are multiples of 8.
    const auto every_8 = detect_name_tables(spaced(0, 8, 20));
    ASSERT_FALSE(every_8.empty());
    for (const PcgNameTable& t : every_8) {
        EXPECT_EQ(t.stride % 8, 0);
        EXPECT_NE(t.stride, 8);
        EXPECT_GE(t.count, 4);
    }
    EXPECT_EQ(every_8[0].stride, 16);  // 10 names 16 apart, the largest table
    EXPECT_EQ(every_8[0].count, 10);

    // Groups are per parent chunk; a group of three names yields nothing even beside others.
    auto mixed = spaced(0, 24, 3, "CBK1");
    const auto other = spaced(500, 24, 4, "PBK1");
    mixed.insert(mixed.end(), other.begin(), other.end());
    const auto tables = detect_name_tables(mixed);
    // Four names at a step of 24 give two equal entries, one from each pass; at 48 there would be
    // two names in a row, too few.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].parent_tag, "PBK1");
}

}  // namespace
}  // namespace quorvex
