#pragma once
// mp4_probe: walks the boxes of an MP4 file, before anything is decoded, to refuse what cannot be
// imported (video, copy-protected audio, other codecs) and to learn the sound track's codec, the
// ALAC bit depth and the gapless facts (iTunSMPB, else a single edit). Reads box headers and a
// few fields only; every box is checked against its parent's end.
#include "Audio/Formats/system_audio.hpp"

#include <optional>
#include <string>
#include <vector>

namespace plexa::audio {

class Mp4Probe {
public:
    struct Mp4Info {
        std::string codec;  // "alac" or "aac"
        std::optional<int> bits;
        std::optional<SystemAudio::GaplessInfo> gapless;
    };

    struct Box {
        std::string type;
        std::size_t payloadStart = 0;
        std::size_t end = 0;
    };

    static bool isMp4(ByteSpan data);
    static bool isAdts(ByteSpan data);
    static Mp4Info probe(ByteSpan data);
    // The boxes of [start, end), in order.
    static std::vector<Box> boxes(ByteSpan data, std::size_t start, std::size_t end);
};

}  // namespace plexa::audio
