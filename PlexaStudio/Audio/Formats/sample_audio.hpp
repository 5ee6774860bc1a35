#pragma once
// sample_audio: the small toolkit for canonical 16-bit PCM WAV files held in memory: writing the
// zones that go to the engine, reading 16-bit files back for playback, and audition files that
// play a head and then a repeated loop. Shared with the sample editor's playback.
#include "Audio/Formats/audio_bytes.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace plexa::audio {

class SampleAudio {
public:
    static constexpr std::size_t kHeaderBytes = 44;

    // A parsed 16-bit PCM WAV file.
    struct Wav {
        int channels = 1;
        int rate = 0;
        std::vector<std::uint8_t> data;  // interleaved little-endian signed 16-bit samples

        int frameBytes() const { return channels * 2; }
        std::int64_t frames() const { return std::int64_t(data.size()) / frameBytes(); }
    };

    static Wav parse(ByteSpan bytes);
    static std::vector<std::uint8_t> build(int channels, int rate, ByteSpan data);
    // Writes the 44-byte header into the first 44 bytes of `destination`.
    static void writeHeader(std::span<std::uint8_t> destination, int channels, int rate, std::uint32_t dataBytes);
    static bool tag(ByteSpan bytes, std::size_t offset, const std::string& text);
    static std::vector<std::uint8_t> renderLoop(const Wav& wav, std::int64_t start, std::int64_t loopStart,
                                                std::int64_t loopEnd, double seconds);
    static std::int64_t loopRepeats(std::int64_t headBytes, std::int64_t loopBytes, std::int64_t targetBytes);
    // (start, loop start, end) to pass to renderLoop for a sample's optional markers.
    static std::tuple<std::int64_t, std::int64_t, std::int64_t> loopPlayRange(std::optional<std::int64_t> start,
                                                                              std::optional<std::int64_t> loopStart,
                                                                              std::optional<std::int64_t> end,
                                                                              std::int64_t frames);
};

}  // namespace plexa::audio
