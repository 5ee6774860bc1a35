#pragma once
// sample_render: a sample's edits (trim, gain or peak normalising, fades, loop, channel) and the
// renderer that turns decoded audio and its edits into one mono zone, resampled down to 48 kHz
// when it is faster, and converted to 16 bits without dither. Pure functions over arrays.
#include "Audio/Formats/decoded_audio.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plexa::audio {

// What a zone takes from a file of several channels; a one-channel file always yields its channel.
enum class ChannelMode { Mix = 0, Left = 1, Right = 2 };

using FrameLoop = std::pair<std::int64_t, std::int64_t>;  // start and end, both inclusive

// One sample's edits; all positions are frames of the decoded file. Changed by copying.
struct ImportEdits {
    std::int64_t trimStart = 0;
    std::optional<std::int64_t> trimEnd;  // inclusive; none: up to the last frame
    double gainDb = 0;                    // used only while normalize is off
    bool normalize = false;
    double normalizeTargetDb = -0.3;
    std::int64_t fadeInFrames = 0;
    std::int64_t fadeOutFrames = 0;
    std::optional<FrameLoop> loop;
    ChannelMode channel = ChannelMode::Mix;

    bool operator==(const ImportEdits&) const = default;
};

// A rendered zone.
struct RenderedSample {
    std::vector<std::int16_t> samples;
    int rate = 0;
    std::optional<FrameLoop> loop;  // frames of samples
    double peakDb = 0;              // of the float rendering before the 16-bit conversion

    std::int64_t frames() const { return std::int64_t(samples.size()); }
};

// The float rendering before the 16-bit conversion.
struct FloatRendering {
    std::vector<float> samples;
    int rate = 0;
    std::optional<FrameLoop> loop;
};

class SampleRender {
public:
    static RenderedSample render(const AudioBuffer& buffer, const ImportEdits& edits);
    static FloatRendering renderFloat(const AudioBuffer& buffer, const ImportEdits& edits);
    // The chosen channel. It may be the buffer's own array (when `mixStorage` stays empty), so
    // callers must only read it; a mix is made into `mixStorage`.
    static std::span<const float> selectChannel(const AudioBuffer& buffer, ChannelMode mode,
                                                std::vector<float>& mixStorage);
    static std::vector<float> mix(const std::vector<std::vector<float>>& channels);
    static void fade(std::span<float> samples, std::int64_t frames, bool fadeIn);
    static double peak(std::span<const float> samples);
    static std::vector<float> resample(std::span<const float> samples, int fromRate, int toRate);
    static std::vector<std::int16_t> toPcm16(std::span<const float> samples);
    static std::vector<std::uint8_t> toWav(const RenderedSample& sample);
};

}  // namespace plexa::audio
