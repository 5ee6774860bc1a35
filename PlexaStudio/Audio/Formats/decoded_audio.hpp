#pragma once
// decoded_audio: the records every decoder of the sample import returns, the list of file
// extensions the import window accepts, and the one entry that recognises a file by its content
// and hands it to its decoder. The analysis and rendering code works only on these records.
#include "Audio/Formats/audio_bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plexa::audio {

// Decoded samples: one array per channel, all of the same length, full scale at ±1.0 (integer
// sources map −2^(n−1) to −1.0; float sources are not clamped).
struct AudioBuffer {
    std::vector<std::vector<float>> channels;
    int rate = 0;

    int channelCount() const { return int(channels.size()); }
    std::int64_t frames() const { return channels.empty() ? 0 : std::int64_t(channels.front().size()); }
    double seconds() const { return rate <= 0 ? 0.0 : double(frames()) / rate; }
};

// What a file says about its own pitch and loop. The loop's ends are both present or both absent.
struct WavSampleInfo {
    std::optional<int> unityNote;      // MIDI note 0–127 of the recorded pitch
    double pitchFractionCents = 0;     // how far the recorded pitch lies above unityNote
    std::optional<std::int64_t> loopStart;
    std::optional<std::int64_t> loopEnd;  // last frame of the loop, inclusive

    bool operator==(const WavSampleInfo&) const = default;
};

// A decoder's whole result.
struct DecodedWav {
    AudioBuffer audio;
    int sourceBits = 0;
    bool isFloat = false;
    std::optional<WavSampleInfo> sampleInfo;
    std::string kind = "WAV";  // the format shown to the user

    bool isLossy() const { return kind.find("AAC") != std::string::npos; }
};

namespace ImportFormats {
// ".wav", ".flac", ".m4a", ".aac", ".caf", in this order.
const std::vector<std::string>& extensions();
// Whether the extension of `path` (from its last dot, any case) is one of extensions().
bool isAudioFile(std::string_view path);
}  // namespace ImportFormats

class AudioDecoder {
public:
    // Recognises the format by content (never by extension) and decodes the whole file; `path`
    // serves only the formats that the system decoder reads from disk.
    static DecodedWav decode(ByteSpan data, const std::string& path);
};

}  // namespace plexa::audio
