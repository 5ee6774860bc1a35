#pragma once
// wav_decoder: reads RIFF WAVE files (integer 8 to 32 bits, float 32 and 64 bits, extensible
// headers) and the sampler chunk `smpl`, whose reader the FLAC decoder reuses for the chunk a
// FLAC file may carry. A file cut short decodes as far as it goes.
#include "Audio/Formats/decoded_audio.hpp"

#include <string>

namespace plexa::audio {

class WavDecoder {
public:
    static DecodedWav decode(ByteSpan data);
    // The data of a `smpl` chunk without its 8-byte header; at least 36 bytes.
    static WavSampleInfo readSampleChunk(ByteSpan chunk);
    // False when fewer than offset + 4 bytes exist, else whether those 4 bytes are `tag`.
    static bool tag(ByteSpan data, std::size_t offset, const std::string& tag);
};

}  // namespace plexa::audio
