// The chunk tree: structure-only chunk finding, child runs, the top-level scan and lookups.
#include "parsers/chunk_reader.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/fixtures/byte_text.hpp"
#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex {
namespace {

using testkit::operator+;

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// A chunk as the keyboard writes it: 12-byte header, length counting the bytes after it.
Bytes chunk12(std::string_view tag, const Bytes& payload) {
    return testkit::text_bytes(tag) + be32(static_cast<std::uint32_t>(payload.size())) + Bytes(4, 0) + payload;
}

// A chunk with an 8-byte header (tag, length) and no further field.
Bytes chunk8(std::string_view tag, const Bytes& payload) {
    return testkit::text_bytes(tag) + be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// The search exactly as its rules read: every attempt parses its whole subtree before the runs
// are compared. Exponential, for small inputs only; the reader must give the same tree.
std::optional<PcgChunk> reference_chunk(ByteView data, std::int64_t offset, std::int64_t limit, int depth, int max_depth);

std::vector<PcgChunk> reference_sequence(ByteView data, std::int64_t start, std::int64_t end, int depth, int max_depth) {
    std::vector<PcgChunk> best;
    std::int64_t best_span = 0;
    for (std::int64_t padding : {0, 4, 8, 12, 16}) {
        std::int64_t cursor = start + padding;
        std::vector<PcgChunk> run;
        while (cursor + 8 <= end && run.size() < 5000) {
            auto child = reference_chunk(data, cursor, end, depth, max_depth);
            if (!child) break;
            cursor = child->end_offset;
            run.push_back(std::move(*child));
            for (std::int64_t gap : {0, 4, 8, 12, 16}) {
                if (cursor + gap + 8 <= end && pcg_detail::valid_tag(data, cursor + gap)) {
                    cursor += gap;
                    break;
                }
            }
        }
        const std::int64_t span = cursor - (start + padding);
        if (!run.empty() && span > best_span) {
            best = std::move(run);
            best_span = span;
        }
    }
    return best;
}

std::optional<PcgChunk> reference_chunk(ByteView data, std::int64_t offset, std::int64_t limit, int depth, int max_depth) {
    const auto size = static_cast<std::int64_t>(data.size());
    if (offset < 0 || offset + 8 > std::min(size, limit)) return std::nullopt;
    if (!pcg_detail::valid_tag(data, offset)) return std::nullopt;
    PcgChunk chunk;
    chunk.tag = std::string(data.sub(static_cast<std::size_t>(offset), 4).as_chars());
    chunk.offset = offset;
    chunk.length = data.u32_be(static_cast<std::size_t>(offset + 4));
    chunk.data_offset = offset + 8;
    chunk.end_offset = chunk.data_offset + chunk.length;
    chunk.depth = depth;
    if (chunk.end_offset > size || chunk.end_offset > limit) return std::nullopt;
    const bool opaque = chunk.tag == "INI2" || chunk.tag == "INI1";
    if (depth < max_depth && !opaque)
        chunk.children = reference_sequence(data, chunk.data_offset, chunk.end_offset, depth + 1, max_depth);
    return chunk;
}

TEST(PcgChunkTree, ChunkHeadersAndTags) {
    struct Case {
        const char* name;
        Bytes data;
        std::int64_t offset;
        std::int64_t limit;
        bool found;
    };
    const Bytes zero_length = chunk8("ABCD", {});
    const Case cases[] = {
        {"zero-length chunk", zero_length, 0, 8, true},
        {"lower-case letter", chunk8("ABcD", {}), 0, 8, false},
        {"space", chunk8("AB D", {}), 0, 8, false},
        {"digits", chunk8("1234", {}), 0, 8, true},
        {"length past the data", testkit::text_bytes("ABCD") + be32(1), 0, 100, false},
        {"length past the limit", chunk8("ABCD", Bytes(4, 0)), 0, 11, false},
        {"limit exactly the end", chunk8("ABCD", Bytes(4, 0)), 0, 12, true},
        {"fewer than 8 bytes", testkit::text_bytes("ABCD") + Bytes{0, 0, 0}, 0, 7, false},
        {"negative offset", zero_length, -4, 8, false},
        {"largest length", testkit::text_bytes("ABCD") + be32(0xFFFFFFFF), 0, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chunk = parse_chunk(c.data, c.offset, c.limit, 0, 6);
        EXPECT_EQ(chunk.has_value(), c.found);
    }
    auto chunk = parse_chunk(zero_length, 0, 8, 2, 6);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->data_offset, 8);
    EXPECT_EQ(chunk->end_offset, 8);
    EXPECT_EQ(chunk->depth, 2);
    EXPECT_TRUE(chunk->children.empty());
    EXPECT_EQ(chunk->true_end(), 12);
    EXPECT_EQ(chunk->payload_offset(), 12);
}

TEST(PcgChunkTree, TwelveByteHeadersAreFoundAtPaddingFourAndGapFour) {
    // A parent written with 12-byte headers: children start 4 bytes after the parent's data
    // start, siblings 4 bytes after the previous data end.
    const Bytes children = chunk12("AAA1", Bytes(8, 0)) + chunk12("BBB2", {}) + chunk12("CCC3", Bytes(5, 0));
    const Bytes data = chunk12("PRNT", children);
    auto parent = parse_chunk(data, 0, static_cast<std::int64_t>(data.size()), 0, 6);
    ASSERT_TRUE(parent);
    ASSERT_EQ(parent->children.size(), 3u);
    EXPECT_EQ(parent->children[0].offset, 12);
    EXPECT_EQ(parent->children[1].offset, 32);
    EXPECT_EQ(parent->children[2].offset, 44);
    EXPECT_EQ(parent->children[2].end_offset, parent->end_offset);
    EXPECT_EQ(parent->children[1].depth, 1);
}

TEST(PcgChunkTree, ChildRunsPickTheLongestSpanAndTheSmallerPaddingOnTies) {
    // Padding 0 finds AAAA (0..12, span 12); padding 8 finds BBBB (8..32, span 24): BBBB wins.
    const Bytes longer = testkit::text_bytes("AAAA") + be32(4) + testkit::text_bytes("BBBB") + be32(16) + Bytes(16, 0);
    auto run = parse_child_sequence(longer, 0, static_cast<std::int64_t>(longer.size()), 1, 6);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].tag, "BBBB");
    EXPECT_EQ(run[0].offset, 8);

    // Padding 0 gives AAAA (0..16) and padding 8 gives BBBB (8..24): both span 16, padding 0 wins.
    const Bytes tie = testkit::text_bytes("AAAA") + be32(8) + testkit::text_bytes("BBBB") + be32(8) + Bytes(8, 0);
    run = parse_child_sequence(tie, 0, static_cast<std::int64_t>(tie.size()), 1, 6);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].tag, "AAAA");
    EXPECT_TRUE(run[0].children.empty());  // BBBB runs past AAAA's data end

    // Gaps of 0 to 16 bytes between siblings are bridged; 20 are not.
    for (std::size_t gap : {0u, 4u, 8u, 12u, 16u, 20u}) {
        SCOPED_TRACE(gap);
        const Bytes data = chunk8("AAAA", {}) + Bytes(gap, 0) + chunk8("BBBB", Bytes(8, 0));
        run = parse_child_sequence(data, 0, static_cast<std::int64_t>(data.size()), 1, 6);
        EXPECT_EQ(run.size(), gap <= 16 ? 2u : 1u);
    }
}

TEST(PcgChunkTree, DepthLimitRunCapAndNoChildrenAtMaxDepth) {
    const Bytes nested = chunk12("OUTR", chunk12("INNR", chunk12("LEAF", Bytes(4, 0))));
    auto full = parse_chunk(nested, 0, static_cast<std::int64_t>(nested.size()), 0, 6);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->children.size(), 1u);
    ASSERT_EQ(full->children[0].children.size(), 1u);
    EXPECT_EQ(full->children[0].children[0].tag, "LEAF");
    auto cut = parse_chunk(nested, 0, static_cast<std::int64_t>(nested.size()), 0, 1);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->children.size(), 1u);
    EXPECT_TRUE(cut->children[0].children.empty());  // depth 1 == max_depth

    Bytes many;
    for (int i = 0; i < 5003; ++i) many = many + chunk8("ZERO", {});
    auto run = parse_child_sequence(many, 0, static_cast<std::int64_t>(many.size()), 1, 6);
    EXPECT_EQ(run.size(), 5000u);
}

TEST(PcgChunkTree, TopLevelScan) {
    std::vector<std::string> warnings;
    testkit::PcgFixture set(testkit::PcgModel::Nautilus);
    set.program_bank().count(1).object_size(40);
    Bytes file = set.bytes();
    auto top = pcg_detail::parse_top_level_chunks(file, 6, warnings);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].tag, "PCG1");
    EXPECT_TRUE(warnings.empty());

    // A valid tag at 16 that is not PCG1: the scan goes on through 0, 4, 8, ... and collects
    // chunks inside earlier ones; a later PCG1 ends it.
    Bytes odd = testkit::text_bytes("KORG") + Bytes{0x68, 0, 2, 2} + Bytes(8, 0) + chunk8("ABCD", chunk8("PCG1", {})) + Bytes(8, 0);
    warnings.clear();
    top = pcg_detail::parse_top_level_chunks(odd, 6, warnings);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].tag, "ABCD");
    EXPECT_EQ(top[0].offset, 16);
    EXPECT_EQ(top[1].tag, "PCG1");
    EXPECT_EQ(top[1].offset, 24);
    EXPECT_EQ(warnings, std::vector<std::string>{std::string(PCG_WARNING_MULTIPLE_TOP_LEVEL)});

    // "KORG" at 0 is a chunk when bytes 4..7 read as a length that fits.
    warnings.clear();
    top = pcg_detail::parse_top_level_chunks(chunk8("KORG", testkit::text_bytes("DATA")), 6, warnings);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].tag, "KORG");
    EXPECT_TRUE(pcg_detail::parse_top_level_chunks(Bytes(8, 'A'), 6, warnings).empty());
}

TEST(PcgChunkTree, FlattenLookupsAndJson) {
    const Bytes children = chunk12("AAA1", chunk12("DEEP", Bytes(4, 0))) + chunk12("BBB2", Bytes(8, 0));
    const Bytes data = chunk12("ROOT", children);
    std::vector<PcgChunk> top{*parse_chunk(data, 0, static_cast<std::int64_t>(data.size()), 0, 6)};
    const auto flat = flatten_chunks(top);
    std::vector<std::string> tags;
    for (const PcgChunk* c : flat) tags.push_back(c->tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"ROOT", "AAA1", "DEEP", "BBB2"}));
    EXPECT_TRUE(flatten_chunks({}).empty());

    const PcgChunk& deep = top[0].children[0].children[0];
    EXPECT_EQ(deepest_parent_chunk(top, deep.data_offset), &deep);
    EXPECT_EQ(deepest_parent_chunk(flat, deep.data_offset), &deep);
    // The data end and the 8 header bytes are outside a chunk (AAA1 ends with DEEP at 36).
    EXPECT_EQ(deepest_parent_chunk(top, deep.end_offset), &top[0]);
    EXPECT_EQ(deepest_parent_chunk(top, deep.end_offset - 1), &deep);
    EXPECT_EQ(deepest_parent_chunk(top, deep.offset + 3), &top[0].children[0]);
    EXPECT_EQ(deepest_parent_chunk(top, top[0].end_offset), nullptr);
    EXPECT_EQ(deepest_parent_chunk(top, 0), nullptr);

    // Of two overlapping siblings holding the offset, the later one wins.
    PcgChunk first{"AAAA", 0, 40, 8, 48, 0, {}};
    PcgChunk second{"BBBB", 10, 20, 18, 38, 0, {}};
    EXPECT_EQ(deepest_parent_chunk(std::vector<PcgChunk>{first, second}, 20)->tag, "BBBB");

    const PcgChunk& a = top[0].children[0];
    EXPECT_EQ(dump_json(a.to_json(false)),
              R"({"tag": "AAA1", "offset": 12, "length": 16, "dataOffset": 20, "endOffset": 36, "depth": 1, "childCount": 1})");
    EXPECT_EQ(dump_json(a.to_json()),
              R"({"tag": "AAA1", "offset": 12, "length": 16, "dataOffset": 20, "endOffset": 36, "depth": 1, "childCount": 1, )"
              R"("children": [{"tag": "DEEP", "offset": 24, "length": 4, "dataOffset": 32, "endOffset": 36, "depth": 2, "childCount": 0, "children": []}]})");
}

// The reader reads each level's headers once and descends only into the winning run; it must
// build the very tree that parsing every attempt in full builds.
TEST(PcgChunkTree, SameTreeAsParsingEveryAttemptInFull) {
    std::mt19937 random(20240611);
    const char* tags[] = {"AAAA", "BBB1", "PCG1", "SBK1", "ZZ99"};
    auto random_tree = [&](auto& self, int depth) -> Bytes {
        Bytes out;
        const int count = static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            Bytes payload;
            if (depth < 4 && random() % 2) payload = self(self, depth + 1);
            payload = payload + Bytes(random() % 9, static_cast<std::uint8_t>(random() % 3 ? 0 : 'A'));
            out = out + (random() % 3 ? chunk12(tags[random() % 5], payload) : chunk8(tags[random() % 5], payload));
            if (random() % 4 == 0) out = out + Bytes(4 * (random() % 5), 0);
        }
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Bytes data = random_tree(random_tree, 0);
        if (round % 3 == 0 && !data.empty()) data[random() % data.size()] ^= static_cast<std::uint8_t>(random());
        const auto size = static_cast<std::int64_t>(data.size());
        for (int max_depth : {0, 2, 6}) {
            for (std::int64_t start : {0, 4, 8}) {
                EXPECT_EQ(parse_child_sequence(data, start, size, 0, max_depth),
                          reference_sequence(data, start, size, 0, max_depth));
            }
        }
    }
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

// A file that nests chunks without end stops growing its tree at the budget and says so.
// The index chunks of a DUDERU set list bank tags in their entries; nothing inside them is a chunk,
// even where an entry reads like a whole chunk header.
TEST(PcgChunkTree, IndexChunksAreNeverSearchedForChunks) {
    const Bytes bank_like = chunk12("PBK1", be32(1) + be32(4) + Bytes(4, 0x11));
    const Bytes entry = bank_like + Bytes(64 - bank_like.size() % 64, 0);
    const Bytes data = chunk12("DIV1", Bytes(8, 0)) + chunk12("INI2", be32(1) + entry) +
                       chunk12("INI1", bank_like + Bytes(52 - bank_like.size() % 52, 0)) +
                       chunk12("SLS1", chunk12("SBK1", Bytes(8, 0)));
    std::vector<PcgChunk> top = parse_child_sequence(data, 0, static_cast<std::int64_t>(data.size()), 0, 8);
    std::vector<std::string> tags;
    for (const PcgChunk* chunk : flatten_chunks(top)) tags.push_back(chunk->tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"DIV1", "INI2", "INI1", "SLS1", "SBK1"}));
}

TEST(PcgChunkTree, ChunkBudgetEndsHostileTrees) {
    Bytes zeros_run;
    for (int i = 0; i < 400; ++i) {
        const Bytes zero = testkit::text_bytes("ZERO") + Bytes(4, 0);
        zeros_run.insert(zeros_run.end(), zero.begin(), zero.end());
    }
    Bytes containers;
    for (int i = 0; i < 3; ++i) {
        const Bytes container = chunk12("CONT", zeros_run);
        containers.insert(containers.end(), container.begin(), container.end());
    }
    const Bytes data = testkit::text_bytes("KORG") + Bytes(12, 0) + chunk12("PCG1", containers);
    std::vector<std::string> warnings;
    const auto top = pcg_detail::parse_top_level_chunks(data, 6, warnings, 1000);
    EXPECT_EQ(flatten_chunks(top).size(), 1000u);
    EXPECT_EQ(warnings, std::vector<std::string>{std::string(PCG_WARNING_CHUNK_BUDGET)});
    warnings.clear();
    // Each container's last 8-byte chunk ends past the container's data range (4 bytes short of
    // its true end), so 399 of the 400 are its children.
    EXPECT_EQ(flatten_chunks(pcg_detail::parse_top_level_chunks(data, 6, warnings)).size(), 1u + 3 + 3 * 399);
    EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace quorvex
