#pragma once
// caf_decoder: Core Audio Format files held in memory. Linear PCM is decoded here; ALAC and AAC
// go, by the file's path, to the system decoder, and the packet table's priming and remainder
// frames trim its result. The instrument chunk gives the root note, a fine tuning and, through
// markers and regions, the sustain loop.
#include "Audio/Formats/decoded_audio.hpp"
#include "Audio/Formats/system_audio.hpp"

#include <string>
#include <vector>

namespace plexa::audio {

class CafDecoder {
public:
    struct Desc {
        double rate = 0;
        std::string format;
        std::uint32_t flags = 0;  // bit 0: floating point; bit 1: little-endian samples
        std::uint32_t bytesPerPacket = 0;
        std::uint32_t framesPerPacket = 0;
        std::uint32_t channels = 0;
        std::uint32_t bits = 0;
    };

    struct Marker {
        std::string type;
        double position = 0;
        std::uint32_t id = 0;
    };

    struct Region {
        std::uint32_t id = 0;
        std::uint32_t flags = 0;
        std::vector<Marker> markers;
    };

    struct Pcm {
        AudioBuffer audio;
        int bits = 0;
        bool isFloat = false;
    };

    static bool isCaf(ByteSpan data);
    static DecodedWav decode(ByteSpan data, const std::string& path);
    static Pcm pcm(ByteSpan data, const Desc& desc, std::size_t audioStart, std::size_t audioLength, int rate);
    static WavSampleInfo readInstrument(ByteSpan inst, const std::vector<Marker>& fileMarkers,
                                        const std::vector<Region>& regions, std::int64_t frames);
};

}  // namespace plexa::audio
