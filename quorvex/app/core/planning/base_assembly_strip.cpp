// base_assembly_strip: taking the set objects out of a .PCG image, and putting a NAUTILUS Global
// back. Only the top-level chunks of PCG1 are walked: what a kept chunk holds (INI2 / INI1 index
// entries among them) is copied byte for byte, never looked at.
#include "core/planning/base_assembly.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"

namespace quorvex::base_assembly {

using bank_pruning::Chunk;
using bank_pruning::CHUNK_HEADER;
using bank_pruning::PCG1_CHILDREN_OFFSET;
using bank_pruning::PCG1_LENGTH_OFFSET;

namespace {

using Tags = std::set<std::string, std::less<>>;
using Words = std::vector<std::uint32_t>;

constexpr std::uint32_t LOWER_HALF = 0xFFFF;

// Words are read big-endian, so byte 0 is the first in the file and the highest: 0x01020301
// becomes 0x00020300. In the NAUTILUS flags word, byte 3 is the one add_nautilus_global sets to 1.
std::uint32_t without_bytes_0_and_3(std::uint32_t word) { return word & 0x00FFFF00u; }

std::vector<Chunk> top_level(ByteView data) { return bank_pruning::walk(data, PCG1_CHILDREN_OFFSET, data.size()); }

// The one DIV1 chunk of exactly `size` payload bytes; `refusal` otherwise.
const Chunk& div1_of(const std::vector<Chunk>& chunks, std::uint32_t size, std::string_view refusal) {
    // The result refers into `chunks`, so that list must outlive it.
    const Chunk* found = nullptr;
    int count = 0;
    for (const Chunk& chunk : chunks) {
        if (chunk.tag != "DIV1") continue;
        ++count;
        found = &chunk;
    }
    // The count is tested first: without a DIV1 `found` is null, and its length must not be read.
    if (count != 1 || found->length != size) throw ValueError(std::string(refusal));
    return *found;
}

// Must run after the last insert, as the length counts the bytes from PCG1_CHILDREN_OFFSET to the
// end of the buffer: 1000 bytes with the children at 20 would give 980.
void put_length(Bytes& out) {
    ByteWriter(out).u32_be(PCG1_LENGTH_OFFSET, static_cast<std::uint32_t>(out.size() - PCG1_CHILDREN_OFFSET));
}

// The procedure both keyboards share; `check_and_rewrite` refuses or rewrites the DIV1 words.
StrippedPcg strip(ByteView data, std::uint32_t div1_size, std::string_view div1_refusal,
                  std::span<const std::string_view> set_objects,
                  const std::function<void(Words&, const Tags&)>& check_and_rewrite) {
    const std::vector<Chunk> chunks = top_level(data);
    const Chunk& div1 = div1_of(chunks, div1_size, div1_refusal);
    Words words;
    for (std::size_t i = 0; i < div1_size / 4; ++i) words.push_back(data.u32_be(div1.payload_offset() + 4 * i));
    Tags tags;
    // Tags are gathered from all chunks, those about to be removed included, since the DIV1 words
    // describe the file as it came. The check may throw, and no output has been built by then.
    for (const Chunk& chunk : chunks) tags.insert(chunk.tag);
    check_and_rewrite(words, tags);

    auto removable = [&](const Chunk& chunk) {
        return std::find(set_objects.begin(), set_objects.end(), chunk.tag) != set_objects.end();
    };
    StrippedPcg out;
    out.data = large_buffer(data.size());
    const ByteView head = data.sub(0, PCG1_CHILDREN_OFFSET);
    out.data.insert(out.data.end(), head.begin(), head.end());
    std::size_t div1_at = 0;
    for (const Chunk& chunk : chunks) {
        if (removable(chunk)) {
            out.removed.push_back(chunk.tag);
            continue;
        }
        // A position in the output, not in `data`: with 100 bytes of removed chunks before it,
        // DIV1 lands 100 bytes earlier. `set_objects` must not name DIV1, or this stays 0 and the
        // words overwrite the head.
        if (chunk.tag == "DIV1") div1_at = out.data.size();
        ByteView whole = data.sub(chunk.offset, chunk.end() - chunk.offset);
        out.data.insert(out.data.end(), whole.begin(), whole.end());
    }
    ByteWriter writer(out.data);
    for (std::size_t i = 0; i < words.size(); ++i) writer.u32_be(div1_at + CHUNK_HEADER + 4 * i, words[i]);
    put_length(out.data);
    return out;
}

void check_duderu(Words& words, const Tags& tags) {
    if (const std::optional<std::string> tag = bank_pruning::div1_set_object_mismatch(words, false, tags)) {
        if (*tag == "DKT1") throw ValueError("DIV1 words 5-6 do not match the file's DKT1");
        if (*tag == "WSQ1") throw ValueError("DIV1 words 7-8 do not match the file's WSQ1");
        throw ValueError(std::string(DUDERU_GLOBAL_MISMATCH));
    }
    // Reached only when the words agree with the chunks, and done alike whether or not the file
    // held these objects. The mask clears the upper 16 bits: 0x00030005 becomes 0x00000005.
    for (const auto& [banks, tail] : {std::pair{DIV1_KIT_BANKS, DIV1_KIT_TAIL}, std::pair{DIV1_WSQ_BANKS, DIV1_WSQ_TAIL}}) {
        words[banks] &= LOWER_HALF;
        words[tail] = DIV1_TAIL_WITHOUT;
    }
    words[DIV1_GLOBAL] = without_bytes_0_and_3(words[DIV1_GLOBAL]);
}

// Refuses first and rewrites after, as check_duderu does. N_ARP_BANKS has no tail word reset
// beside it, and the WSQ tail takes a value of its own.
void check_nautilus(Words& words, const Tags& tags) {
    if (const std::optional<std::string> tag = bank_pruning::div1_set_object_mismatch(words, true, tags))
        throw ValueError("DIV1 does not match the file's " + *tag);
    const std::uint32_t flags = words[N_FLAGS];
    words[N_KIT_BANKS] &= LOWER_HALF;
    words[N_KIT_TAIL] = DIV1_TAIL_WITHOUT;
    words[N_ARP_BANKS] &= LOWER_HALF;
    words[N_WSQ_BANKS] &= LOWER_HALF;
    words[N_WSQ_TAIL] = N_WSQ_TAIL_WITHOUT;
    words[N_FLAGS] = without_bytes_0_and_3(flags);
}

}  // namespace

StrippedPcg strip_duderu_set_objects(ByteView data) {
    return strip(data, DUDERU_DIV1_SIZE, NOT_DUDERU_DIV1, DUDERU_SET_OBJECT_CHUNKS, check_duderu);
}

StrippedPcg strip_nautilus_set_objects(ByteView data) {
    return strip(data, NAUTILUS_DIV1_SIZE, NOT_NAUTILUS_DIV1, NAUTILUS_SET_OBJECT_CHUNKS, check_nautilus);
}

// ---------------------------------------------------------------------------------------------
// NAUTILUS Global chunk

std::optional<Bytes> nautilus_global_chunk(ByteView data) {
    std::vector<Chunk> chunks;
    try {
        chunks = top_level(data);
    } catch (const ValueError&) {
        return std::nullopt;
    }
    // A GLB1 of another length is passed over, not refused. The copy keeps the chunk header, as
    // add_nautilus_global needs it.
    for (const Chunk& chunk : chunks)
        if (chunk.tag == "GLB1" && chunk.length == NAUTILUS_GLOBAL_LENGTH)
            return data.sub(chunk.offset, chunk.end() - chunk.offset).to_bytes();
    return std::nullopt;
}

Bytes add_nautilus_global(ByteView data, ByteView global_chunk) {
    // The size test has to come first: a shorter input may have no length field to read, and the
    // subtraction would wrap round.
    if (global_chunk.size() < CHUNK_HEADER || !global_chunk.starts_with("GLB1") ||
        global_chunk.u32_be(4) != global_chunk.size() - CHUNK_HEADER)
        throw ValueError(std::string(NOT_A_GLOBAL_CHUNK));
    const std::vector<Chunk> chunks = top_level(data);
    if (std::any_of(chunks.begin(), chunks.end(), [](const Chunk& chunk) { return chunk.tag == "GLB1"; }))
        throw ValueError(std::string(ALREADY_HOLDS_GLOBAL));
    const Chunk& div1 = div1_of(chunks, NAUTILUS_DIV1_SIZE, NOT_NAUTILUS_DIV1);
    // The last byte of the big-endian flags word, hence the 3. No GLB1 was found above, so a flag
    // already set would contradict the chunks and is refused.
    const std::size_t flag_at = div1.payload_offset() + 4 * N_FLAGS + 3;
    if (data.u8(flag_at) != 0) throw ValueError(std::string(STRAY_GLOBAL_FLAG));

    std::size_t insert_at = 0;
    // The Global goes behind the farthest end of the chunks that must precede it, in whatever
    // order those stand.
    for (const Chunk& chunk : chunks)
        if (std::find(N_BEFORE_GLOBAL.begin(), N_BEFORE_GLOBAL.end(), chunk.tag) != N_BEFORE_GLOBAL.end())
            insert_at = std::max(insert_at, chunk.end());
    Bytes out = large_buffer(data.size() + global_chunk.size());
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(insert_at));
    out.insert(out.end(), global_chunk.begin(), global_chunk.end());
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(insert_at), data.end());
    // flag_at was measured in `data`; it holds in `out` only while DIV1 lies before the insertion
    // point.
    ByteWriter(out).u8(flag_at, 1);
    put_length(out);
    return out;
}

}  // namespace quorvex::base_assembly
