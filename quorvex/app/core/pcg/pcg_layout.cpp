/*
 * Walks the chunk heads of a .PCG and compares the flags in its DIV1 with the top-level chunks
 * found. judge and mend_index both start from walked, which checks PCG1 itself and hands its
 * children to the recursive walk; index_of then locates the flags word and flag_words phrases each
 * disagreement. Flags are looked at only after a walk without damage, because a broken walk leaves
 * the chunk list incomplete. The two sentence builders work from a finished report and never see
 * the bytes.
 */
#include "core/pcg/pcg_layout.hpp"

#include <algorithm>
#include <optional>

#include "utils/text_format.hpp"

namespace quorvex::pcg_layout {

namespace {

constexpr std::size_t PCG1_OFFSET = 16;
// A chunk's size counts only what follows its head: one at offset 28 that declares 44 bytes ends
// at 28 + 12 + 44 = 84.
constexpr std::size_t HEAD = 12;
// Containers nest two or three deep in real sets; deeper is taken for hostile bytes.
constexpr int DEEPEST = 8;

bool is_container(std::string_view tag) {
    return std::find(std::begin(CONTAINER_TAGS), std::end(CONTAINER_TAGS), tag) != std::end(CONTAINER_TAGS);
}

// Reads four bytes without a bounds check, so the caller first makes sure that a whole head fits
// at `at`. Capitals and digits only; a space or a small letter makes the tag unreadable.
bool readable_tag(ByteView data, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t b = data.data()[at + i];
        if (!((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))) return false;
    }
    return true;
}

std::string tag_at(ByteView data, std::size_t at) { return std::string(reinterpret_cast<const char*>(data.data() + at), 4); }

std::string at_offset(std::size_t offset) { return " at offset " + std::to_string(offset); }

struct TopChunk {
    std::string tag;
    std::size_t offset = 0;
    std::uint32_t length = 0;
};

// The children of the container `parent` (at `parent_offset`) from `start` to `end`, each within
// it; the top level's chunks are kept in `top`.
void walk(ByteView data, const std::string& parent, std::size_t parent_offset, std::size_t start, std::size_t end,
          int depth, std::vector<std::string>& heads, std::vector<TopChunk>* top) {
    std::size_t at = start;
    std::optional<TopChunk> before;  // the sibling whose size led here
    // Where a chunk's size leads to no chunk, that size is what the words name.
    const auto lost = [&](const std::string& found) {
        if (!before) return "the chunk" + at_offset(at) + " in " + parent + " " + found;
        return before->tag + at_offset(before->offset) + " declares " + group_thousands(before->length) +
               " bytes, and where they end (offset " + std::to_string(at) + ", in " + parent + ") " + found;
    };
    while (at < end) {
        // A rest of 1 to 11 bytes is damage, while a rest of 0 ends the loop quietly, so an empty
        // container holds.
        if (end - at < HEAD) {
            heads.push_back(lost("only " + std::to_string(end - at) + " bytes are left, which are no chunk"));
            return;
        }
        if (!readable_tag(data, at)) {
            heads.push_back(lost(before ? "no chunk starts: its tag is unreadable" : "has an unreadable tag"));
            return;
        }
        const std::string tag = tag_at(data, at);
        const std::uint32_t length = data.u32_be(at + 4);
        // Added in 64 bits, so a declared size near the 32-bit limit cannot wrap round and pass
        // the test below. The narrowing casts further down are sound because by then the sum is at
        // most `end`.
        const std::uint64_t chunk_end = std::uint64_t{at} + HEAD + length;
        if (chunk_end > end) {
            heads.push_back(tag + at_offset(at) + " declares " + group_thousands(length) + " bytes and runs " +
                            group_thousands(static_cast<std::int64_t>(chunk_end - end)) + " bytes past " + parent +
                            ", the chunk it stands in");
            return;
        }
        // Kept only once its size is known to hold. Nested calls pass nullptr, so a tag found
        // deeper down never counts as a top-level chunk for the index.
        if (top) top->push_back({tag, at, length});
        before = TopChunk{tag, at, length};
        // Damage inside a child ends only that child's walk: its own size did hold, so the next
        // sibling can still be found and judged. The depth limit bounds the recursion whatever the
        // bytes nest.
        if (is_container(tag) && depth < DEEPEST)
            walk(data, tag, at, at + HEAD, static_cast<std::size_t>(chunk_end), depth + 1, heads, nullptr);
        // Moves on by at least the 12 bytes of the head, so even chunks of size 0 bring the loop
        // to its end.
        at = static_cast<std::size_t>(chunk_end);
    }
}

// One flag byte of DIV1 and the chunk whose presence it marks (1 exactly when the file holds it).
struct Flag {
    std::size_t byte;       // within the flags word
    std::string_view tag;
    std::string_view what;  // as the sentences name it
};

struct Index {
    std::size_t flags_at = 0;  // file offset of the flags word
    std::vector<Flag> flags;
};

// The index of a file whose heads hold: DIV1 among PCG1's children, of either keyboard's layout.
std::optional<Index> index_of(ByteView data, const std::vector<TopChunk>& top) {
    const TopChunk* div1 = nullptr;
    for (const TopChunk& chunk : top)
        if (chunk.tag == "DIV1") {
            if (div1) return std::nullopt;  // two indexes: neither is known to be the one read
            div1 = &chunk;
        }
    if (!div1) return std::nullopt;
    Index index;
    // The size of DIV1 tells the layout. With 44 bytes the flags word has nine words before it,
    // with 60 bytes thirteen; for a DIV1 at offset 28 of the shorter layout that gives 28 + 12 +
    // 36 = 76.
    if (div1->length == 44) {
        index.flags_at = div1->offset + HEAD + 4 * 9;
        index.flags = {{1, "SLS1", "Set Lists"}, {3, "GLB1", "a Global"}};
    } else if (div1->length == 60) {
        index.flags_at = div1->offset + HEAD + 4 * 13;
        index.flags = {{1, "SLS1", "Set Lists"}, {3, "GLB1", "a Global"}, {0, "DPI1", "drum patterns"}};
    } else {
        return std::nullopt;
    }
    // The callers index the flag bytes directly and rely on this bound.
    if (index.flags_at + 4 > data.size()) return std::nullopt;
    return index;
}

bool holds(const std::vector<TopChunk>& top, std::string_view tag) {
    return std::any_of(top.begin(), top.end(), [&](const TopChunk& chunk) { return chunk.tag == tag; });
}

// Called only for a flag that disagrees. The last sentence is therefore left for a chunk that is
// held but marked with a value from 2 to 255.
std::string flag_words(const Flag& flag, std::uint8_t value, bool held) {
    const std::string named = std::string(flag.what) + " (" + std::string(flag.tag) + ")";
    if (!held) return "its index (DIV1) says it holds " + named + ", which it does not";
    if (value == 0) return "its index (DIV1) says it holds no " + named + ", yet it holds them";
    return "its index (DIV1) marks the " + named + " it holds with " + std::to_string(value) +
           " where the keyboard reads 1";
}

// The heads walked, the top-level chunks kept; the heads' damage in `report`.
std::vector<TopChunk> walked(ByteView data, LayoutReport& report) {
    std::vector<TopChunk> top;
    // The length test comes first, as the tag and size reads after it need all 28 bytes up to the
    // end of PCG1's head.
    if (data.size() < PCG1_OFFSET + HEAD || !readable_tag(data, PCG1_OFFSET) || tag_at(data, PCG1_OFFSET) != "PCG1") {
        report.heads.push_back("no PCG1 chunk starts at offset 16");
        return top;
    }
    const std::uint32_t length = data.u32_be(PCG1_OFFSET + 4);
    const std::uint64_t end = PCG1_OFFSET + HEAD + std::uint64_t{length};
    if (end > data.size()) {
        report.heads.push_back("PCG1 at offset 16 declares " + group_thousands(length) + " bytes and runs " +
                               group_thousands(static_cast<std::int64_t>(end - data.size())) +
                               " bytes past the end of the file");
        return top;
    }
    walk(data, "PCG1", PCG1_OFFSET, PCG1_OFFSET + HEAD, static_cast<std::size_t>(end), 1, report.heads, &top);
    return top;
}

}  // namespace

LayoutReport judge(ByteView data) {
    LayoutReport report;
    const std::vector<TopChunk> top = walked(data, report);
    if (!report.heads.empty()) return report;
    const std::optional<Index> index = index_of(data, top);
    // No DIV1, two of them or an unknown size is no finding: the report stays empty and whole() is
    // true.
    if (!index) return report;
    for (const Flag& flag : index->flags) {
        const std::uint8_t value = data.data()[index->flags_at + flag.byte];
        const bool held = holds(top, flag.tag);
        // Only the value 1 claims a chunk. A held chunk marked 2 is reported, while a chunk the
        // file lacks passes with 0 and with 2 alike.
        if (held != (value == 1)) report.index.push_back(flag_words(flag, value, held));
    }
    return report;
}

std::string damage_words(std::string_view file, const LayoutReport& report) {
    if (report.whole()) return {};
    const std::string name(file);
    if (!report.heads.empty()) {
        std::string what;
        for (std::size_t i = 0; i < report.heads.size(); ++i) what += (i ? "; " : "") + report.heads[i];
        return name + " is damaged: " + what +
               ". The keyboard may not load it, and Plexa Studio exports nothing of it as it is: load the set on "
               "the keyboard and save it again (Save All), then import the saved copy.";
    }
    std::string what;
    for (std::size_t i = 0; i < report.index.size(); ++i) what += (i ? "; " : "") + report.index[i];
    return name + " does not say what it holds: " + what +
           ". The keyboard may load it without them; a set exported from it gets an index that says what it holds.";
}

std::string refusal_words(std::string_view file, const LayoutReport& report, std::string_view built) {
    // A report with index findings only gives "" here, so wrong flags alone do not refuse an
    // export.
    if (report.heads.empty()) return {};
    std::string what;
    for (std::size_t i = 0; i < report.heads.size(); ++i) what += (i ? "; " : "") + report.heads[i];
    return std::string(file) + " is damaged: " + what + ", so " + std::string(built) +
           " cannot be built with it without carrying the damage. Load the set on the keyboard and save it again "
           "(Save All), then import the saved copy.";
}

std::vector<std::string> mend_index(std::span<std::uint8_t> data) {
    // A view of the same bytes that are written below. The chunk list and the flags' place are
    // worked out before the first write, and the writes touch flag bytes only, so both stay right
    // throughout the loop.
    const ByteView bytes(data.data(), data.size());
    LayoutReport report;
    const std::vector<TopChunk> top = walked(bytes, report);
    if (!report.heads.empty()) return {};
    const std::optional<Index> index = index_of(bytes, top);
    if (!index) return {};
    std::vector<std::string> mended;
    for (const Flag& flag : index->flags) {
        std::uint8_t& value = data[index->flags_at + flag.byte];
        const bool held = holds(top, flag.tag);
        if (held == (value == 1)) continue;
        // `value` refers to the byte in the file, so the words must be made before it is
        // overwritten.
        mended.push_back(flag_words(flag, value, held));
        value = held ? 1 : 0;
    }
    return mended;
}

}  // namespace quorvex::pcg_layout
