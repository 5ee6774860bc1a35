// pcg_chunk_tree: the chunk tree of a .PCG, found by structure alone.
//
// Any four tag-like bytes whose length fits inside the enclosing range make a chunk. A run of
// siblings is searched from five start paddings and the run covering the most bytes wins. Which
// run wins depends only on the chunk headers of that level, so each attempt reads headers only
// and just the winning run is descended into: the same tree as parsing every attempt's subtree,
// without the repeated work that would grow five-fold per level.
#include "parsers/chunk_reader.hpp"

#include <algorithm>

namespace quorvex {

namespace {

// Tried in rising order both as start paddings and as gaps between siblings, so the smallest that
// fits is preferred.
constexpr std::int64_t PADDINGS[] = {0, 4, 8, 12, 16};
// Limits the siblings gathered in one run, while the chunk budget limits the whole tree.
constexpr std::size_t CHILD_CAP = 5000;
constexpr std::int64_t TOP_LEVEL_SCAN_WINDOW = 1024;
constexpr std::int64_t FIRST_CANDIDATE = 16;

bool is_tag_byte(std::uint8_t b) noexcept {
    return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

// A chunk header that fits: where it is and where its data range ends.
struct ChunkHeader {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    // The length does not count the 8 bytes of tag and length, so a chunk at 100 with length 20
    // ends at 128.
    std::int64_t end_offset() const noexcept { return offset + 8 + length; }
};

// The header and the data range must fit both the file and the enclosing range. The 32-bit length
// is widened before the sum, so a large value fails the check and does not wrap. A length of zero
// is accepted.
std::optional<ChunkHeader> read_header(ByteView data, std::int64_t offset, std::int64_t limit) noexcept {
    const auto size = static_cast<std::int64_t>(data.size());
    if (offset < 0 || offset + 8 > std::min(size, limit)) return std::nullopt;
    if (!pcg_detail::valid_tag(data, offset)) return std::nullopt;
    auto length = data.try_u32_be(static_cast<std::size_t>(offset + 4));
    if (!length) return std::nullopt;
    ChunkHeader header{offset, static_cast<std::int64_t>(*length)};
    if (header.end_offset() > size || header.end_offset() > limit) return std::nullopt;
    return header;
}

// The span runs from the first header to the final cursor, bridged gaps included, and is what
// competing runs are compared by.
struct Run {
    std::vector<ChunkHeader> chunks;
    std::int64_t span = 0;
};

// One attempt of the child-sequence search: the siblings from `cursor` on, headers only.
Run scan_run(ByteView data, std::int64_t first, std::int64_t end) {
    Run run;
    std::int64_t cursor = first;
    // A chunk that was read moves the cursor on by at least 8 bytes, so the loop ends even when
    // lengths are zero.
    while (cursor + 8 <= end && run.chunks.size() < CHILD_CAP) {
        auto child = read_header(data, cursor, end);
        if (!child) break;
        run.chunks.push_back(*child);
        cursor = child->end_offset();
        // Bridge the 4-byte header field (and any padding) before the next sibling.
        for (std::int64_t gap : PADDINGS) {
            // A chunk at 100 with length 20 ends at 128, and with the 4-byte field its sibling
            // starts at 132, found by gap 4. If no gap leads to a tag, the cursor stays put and
            // the next header read ends the run.
            if (cursor + gap + 8 <= end && pcg_detail::valid_tag(data, cursor + gap)) {
                cursor += gap;
                break;
            }
        }
    }
    run.span = cursor - first;
    return run;
}

// Builds trees by mutual recursion of build and children_between. One budget covers everything a
// parser makes, and the depth cap bounds the recursion whatever depth the caller asks for.
class TreeParser {
public:
    TreeParser(ByteView data, int max_depth, std::size_t budget = PCG_CHUNK_BUDGET)
        : data_(data), max_depth_(std::min(max_depth, PCG_MAX_SUPPORTED_DEPTH)), budget_(budget) {}

    std::optional<PcgChunk> chunk_at(std::int64_t offset, std::int64_t limit, int depth) {
        auto header = read_header(data_, offset, limit);
        if (!header) return std::nullopt;
        // Charged after the header has been read, so a candidate that is no chunk costs nothing.
        if (!take_budget()) return std::nullopt;
        return build(*header, depth);
    }

    std::vector<PcgChunk> children_between(std::int64_t start, std::int64_t end, int depth) {
        Run best;
        for (std::int64_t padding : PADDINGS) {
            Run run = scan_run(data_, start + padding, end);
            // The comparison is strict, so on equal spans the run with the smaller padding stays.
            if (!run.chunks.empty() && run.span > best.span) best = std::move(run);
        }
        std::vector<PcgChunk> children;
        children.reserve(best.chunks.size());
        for (const ChunkHeader& header : best.chunks) {
            // Running out keeps the siblings built so far. A chunk is charged before its
            // descendants, and an earlier sibling's subtree is built before the next sibling is
            // charged.
            if (!take_budget()) break;
            children.push_back(build(header, depth));
        }
        return children;
    }

    bool budget_exhausted() const noexcept { return exhausted_; }

private:
    // The header must come from read_header: the four tag bytes are copied here without another
    // bounds check.
    PcgChunk build(const ChunkHeader& header, int depth) {
        PcgChunk chunk;
        chunk.tag.assign(reinterpret_cast<const char*>(data_.data() + header.offset), 4);
        chunk.offset = header.offset;
        chunk.length = header.length;
        chunk.data_offset = header.offset + 8;
        chunk.end_offset = header.end_offset();
        chunk.depth = depth;
        // The data of an opaque chunk is not searched, so tag-like bytes inside it do not become
        // children.
        const bool opaque = std::find(PCG_OPAQUE_TAGS.begin(), PCG_OPAQUE_TAGS.end(), chunk.tag) != PCG_OPAQUE_TAGS.end();
        if (depth < max_depth_ && !opaque)
            chunk.children = children_between(chunk.data_offset, chunk.end_offset, depth + 1);
        return chunk;
    }

    bool take_budget() noexcept {
        // The flag is set when a chunk is refused, so a tree that uses exactly the whole budget is
        // not reported as cut short.
        if (made_ >= budget_) {
            exhausted_ = true;
            return false;
        }
        ++made_;
        return true;
    }

    ByteView data_;
    int max_depth_;
    std::size_t budget_;
    std::size_t made_ = 0;
    bool exhausted_ = false;
};

// Lists a chunk before its descendants and siblings in file order. Bank numbering and the parent
// sweep of the name scan depend on this order.
void flatten_into(const std::vector<PcgChunk>& chunks, std::vector<const PcgChunk*>& out) {
    for (const PcgChunk& chunk : chunks) {
        out.push_back(&chunk);
        flatten_into(chunk.children, out);
    }
}

// The range is half open and leaves out the chunk's own tag and length: a chunk at 100 with length
// 20 holds offsets 108 to 127.
bool holds(const PcgChunk& chunk, std::int64_t offset) noexcept {
    return chunk.data_offset <= offset && offset < chunk.end_offset;
}

}  // namespace

namespace pcg_detail {

bool valid_tag(ByteView data, std::int64_t offset) noexcept {
    // The sign is checked first because a negative offset would turn into a huge value in the
    // cast.
    if (offset < 0 || !data.contains(static_cast<std::size_t>(offset), 4)) return false;
    const std::uint8_t* p = data.data() + offset;
    return is_tag_byte(p[0]) && is_tag_byte(p[1]) && is_tag_byte(p[2]) && is_tag_byte(p[3]);
}

// Tries offset 16 first, then the 4-byte steps of the scan window, and stops at the first PCG1
// chunk. Without one, every candidate that fits is kept, and these chunks may overlap.
std::vector<PcgChunk> parse_top_level_chunks(ByteView data, int max_depth, std::vector<std::string>& warnings,
                                             std::size_t chunk_budget) {
    const auto size = static_cast<std::int64_t>(data.size());
    std::vector<std::int64_t> candidates;
    const bool first_tried = size >= 24 && valid_tag(data, FIRST_CANDIDATE);
    if (first_tried) candidates.push_back(FIRST_CANDIDATE);
    // Signed arithmetic matters here: a file under 8 bytes gives a negative window and the loop
    // does not run.
    const std::int64_t window = std::min(size - 8, TOP_LEVEL_SCAN_WINDOW);
    for (std::int64_t offset = 0; offset < window; offset += 4) {
        if (offset == FIRST_CANDIDATE && first_tried) continue;
        if (valid_tag(data, offset)) candidates.push_back(offset);
    }

    // One parser serves all candidates, so overlapping chunks draw on the same budget.
    TreeParser parser(data, max_depth, chunk_budget);
    std::vector<PcgChunk> top;
    for (std::int64_t offset : candidates) {
        auto chunk = parser.chunk_at(offset, size, 0);
        if (!chunk) continue;
        // Read before the move below, which empties the chunk.
        const bool is_pcg1 = chunk->tag == "PCG1";
        top.push_back(std::move(*chunk));
        if (is_pcg1) break;
    }
    if (top.size() > 1) warnings.emplace_back(PCG_WARNING_MULTIPLE_TOP_LEVEL);
    if (parser.budget_exhausted()) warnings.emplace_back(PCG_WARNING_CHUNK_BUDGET);
    return top;
}

}  // namespace pcg_detail

std::optional<PcgChunk> parse_chunk(ByteView data, std::int64_t offset, std::int64_t limit, int depth,
                                    int max_depth) {
    TreeParser parser(data, max_depth);
    return parser.chunk_at(offset, limit, depth);
}

std::vector<PcgChunk> parse_child_sequence(ByteView data, std::int64_t start, std::int64_t end, int depth,
                                           int max_depth) {
    TreeParser parser(data, max_depth);
    return parser.children_between(start, end, depth);
}

// Needs just the first 24 bytes of the file. The tree's end counts 12 header bytes, the 4-byte
// field after the length included, so a length of 1000 gives 16 + 12 + 1000 = 1028. It is not
// compared with the size of the head.
std::optional<std::uint64_t> pcg_chunk_tree_end(ByteView head) noexcept {
    constexpr std::size_t pcg1_at = 16;
    constexpr std::size_t header_bytes = 12;
    const std::optional<ByteView> tag = head.try_sub(pcg1_at, 4);
    const std::optional<std::uint32_t> length = head.try_u32_be(pcg1_at + 4);
    if (!tag || !length || !tag->starts_with("PCG1")) return std::nullopt;
    return pcg1_at + header_bytes + std::uint64_t{*length};
}

// The pointers refer into the given tree, which must outlive the list and stay unchanged.
std::vector<const PcgChunk*> flatten_chunks(const std::vector<PcgChunk>& chunks) {
    std::vector<const PcgChunk*> out;
    flatten_into(chunks, out);
    return out;
}

// Where siblings overlap, the last one holding the offset wins. Absent holders give null, and an
// offset held by a chunk but by none of its children gives that chunk.
const PcgChunk* deepest_parent_chunk(const std::vector<PcgChunk>& chunks, std::int64_t offset) {
    const PcgChunk* result = nullptr;
    for (const PcgChunk& chunk : chunks) {
        if (!holds(chunk, offset)) continue;
        const PcgChunk* inner = deepest_parent_chunk(chunk.children, offset);
        result = inner ? inner : &chunk;
    }
    return result;
}

// The same search over a list of pointers. In a flattened list descendants follow their ancestors,
// so a later, deeper holder replaces an earlier one.
const PcgChunk* deepest_parent_chunk(const std::vector<const PcgChunk*>& chunks, std::int64_t offset) {
    const PcgChunk* result = nullptr;
    for (const PcgChunk* chunk : chunks) {
        if (!holds(*chunk, offset)) continue;
        const PcgChunk* inner = deepest_parent_chunk(chunk->children, offset);
        result = inner ? inner : chunk;
    }
    return result;
}

}  // namespace quorvex
