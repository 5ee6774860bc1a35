#pragma once
// flac_decoder: FLAC files held in memory. Our own walk reads the metadata blocks (the stream
// information first, with its limits, and the sampler facts of the WAV `smpl` or AIFF `INST` and
// `MARK` chunks that APPLICATION blocks "riff" and "aiff" carry); libFLAC decodes the frames with
// its CRC and MD5 checks on, and every frame must agree with the stream information.
#include "Audio/Formats/decoded_audio.hpp"

#include <array>
#include <cstdint>

namespace plexa::audio {

class FlacDecoder {
public:
    struct StreamInfo {
        int rate = 0;
        int channels = 0;
        int bits = 0;
        std::int64_t totalFrames = 0;  // 0: unknown
        int maxBlockSize = 0;
        std::array<std::uint8_t, 16> md5{};
    };

    // The length of a leading ID3v2 tag (with its footer), else 0. Only one tag is skipped.
    static std::size_t skipId3(ByteSpan data);
    static bool isFlac(ByteSpan data);
    static DecodedWav decode(ByteSpan data);
};

}  // namespace plexa::audio
