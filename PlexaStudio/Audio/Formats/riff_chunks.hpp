#pragma once
// riff_chunks: the walk over RIFF-style chunks (4-byte id, 32-bit size, data, a pad byte after an
// odd size) that WAV files and the foreign RIFF and AIFF chunks carried in FLAC files share.
// A size beyond the bytes left is cut to them, so a cut file yields what it holds.
#include "Audio/Formats/audio_bytes.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace plexa::audio {

struct ChunkRef {
    std::string id;
    std::size_t offset = 0;  // of the chunk's data
    std::size_t size = 0;    // of the data, cut to the bytes present
};

enum class ChunkSizeOrder { LittleEndian, BigEndian };

// Every chunk from `start` while 8 header bytes remain, in file order.
std::vector<ChunkRef> walkChunks(ByteSpan data, std::size_t start, ChunkSizeOrder order);

}  // namespace plexa::audio
