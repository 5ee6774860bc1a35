// riff_chunks: the chunk walk.
#include "Audio/Formats/riff_chunks.hpp"

namespace plexa::audio {

std::vector<ChunkRef> walkChunks(ByteSpan data, std::size_t start, ChunkSizeOrder order) {
    std::vector<ChunkRef> chunks;
    std::size_t position = start;
    while (position <= data.size() && data.size() - position >= 8) {
        const std::uint32_t declared = order == ChunkSizeOrder::LittleEndian ? bytes::u32le(data, position + 4)
                                                                             : bytes::u32be(data, position + 4);
        const std::size_t left = data.size() - position - 8;
        // A size that is negative as a signed value is larger than anything left, so it is cut too.
        const std::size_t size = std::min<std::size_t>(declared, left);
        chunks.push_back({bytes::fourCc(data, position), position + 8, size});
        position += 8 + size + (size & 1);
    }
    return chunks;
}

}  // namespace plexa::audio
