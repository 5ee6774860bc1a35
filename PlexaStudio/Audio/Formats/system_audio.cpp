// system_audio: calling the system decoder, trimming gapless audio, interleaved samples.
#include "Audio/Formats/system_audio.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Common/audio_math.hpp"
#include "Audio/Formats/mp4_probe.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace plexa::audio {
namespace {

using math::roundEven;

// Holds the one installed decoder, runs compressed files through it and cuts the result to the
// track's real length. MP4 and CAF data take the same path: run fetches the decoder and refuses
// empty input or output, trim works out from the gapless facts which frames to keep, and slice
// copies them out. The mutex guards just the shared pointer, so it is not held while a file
// decodes.
std::mutex g_decoderMutex;
std::shared_ptr<ISystemAudioDecoder> g_decoder;

}  // namespace

void SystemAudio::setDecoder(std::shared_ptr<ISystemAudioDecoder> decoder) {
    std::lock_guard lock(g_decoderMutex);
    g_decoder = std::move(decoder);
}

// The caller gets its own reference, so a decode in progress keeps its decoder alive even if
// setDecoder installs another one meanwhile.
std::shared_ptr<ISystemAudioDecoder> SystemAudio::decoder() {
    std::lock_guard lock(g_decoderMutex);
    return g_decoder;
}

AudioBuffer SystemAudio::fromInterleaved(std::span<const float> samples, int channels, int rate) {
    if (channels <= 0 || rate <= 0) throw InvalidDataError("the file's channel count or sample rate is invalid");
    // Integer division drops an incomplete last frame: 7 samples in 2 channels give 3 frames.
    const std::size_t frames = samples.size() / std::size_t(channels);
    AudioBuffer buffer;
    buffer.rate = rate;
    buffer.channels.assign(std::size_t(channels), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float value = samples[i * std::size_t(channels) + std::size_t(c)];
            buffer.channels[std::size_t(c)][i] = std::isfinite(value) ? value : 0.0f;
        }
    }
    return buffer;
}

std::pair<std::int64_t, std::int64_t> SystemAudio::trim(std::int64_t n, int r,
                                                        const std::optional<GaplessInfo>& gapless) {
    const std::pair<std::int64_t, std::int64_t> all{0, n};
    if (!gapless) return all;
    const GaplessInfo& g = *gapless;
    if (g.frames <= 0 || g.rate <= 0 || r <= 0 || g.priming < 0) return all;
    if (g.padding && *g.padding < 0) return all;
    if (g.priming > kMaxImportSamples || g.frames > kMaxImportSamples || (g.padding && *g.padding > kMaxImportSamples))
        return all;
    // The facts count frames at g.rate but n counts them at r, so 1000 frames at 22050 become 2000
    // at 44100.
    const double ratio = double(r) / g.rate;
    const std::int64_t p = roundEven(g.priming * ratio);
    const std::int64_t f = roundEven(g.frames * ratio);
    if (g.padding) {
        const std::int64_t d = roundEven(*g.padding * ratio);
        const std::int64_t tolerance = roundEven(std::max(1.0, ratio) * 1024);
        // The decoder may have kept or removed the priming and the padding, which gives four
        // possible lengths. With p 2112, f 44100 and d 892, an n of 47104 matches the first and
        // yields {2112, 44100}, while 44100 matches the last and yields {0, 44100}.
        const std::pair<std::int64_t, std::int64_t> readings[] = {{p, p + f + d}, {p, p + f}, {0, f + d}, {0, f}};
        const auto* best = &readings[0];
        for (const auto& reading : readings) {
            // A tie keeps the earlier reading, so when priming equals padding and n is p + f, the
            // priming is still cut.
            if (std::llabs(n - reading.second) < std::llabs(n - best->second)) best = &reading;
        }
        // A start beyond n would make the count below negative, so that case keeps everything too.
        if (std::llabs(n - best->second) > tolerance || best->first > n) return all;
        return {best->first, std::min(f, n - best->first)};
    }
    // Without a padding figure, up to 8192 surplus frames (more when r exceeds g.rate) are taken
    // as padding. A result shorter than f is left whole.
    const std::int64_t tolerance = roundEven(std::max(1.0, ratio) * 8192);
    if (p > 0 && n >= p + f && n - p - f <= tolerance) return {p, f};
    if (n >= f && n - f <= tolerance) return {0, f};
    return all;
}

AudioBuffer SystemAudio::slice(AudioBuffer buffer, std::int64_t start, std::int64_t count) {
    const std::int64_t frames = buffer.frames();
    // A range that covers the whole buffer, or does not fit inside it, returns the buffer uncut
    // and raises no error.
    if ((start == 0 && count == frames) || start < 0 || count < 0 || start + count > frames) return buffer;
    AudioBuffer cut;
    cut.rate = buffer.rate;
    for (const auto& channel : buffer.channels)
        cut.channels.emplace_back(channel.begin() + start, channel.begin() + start + count);
    return cut;
}

AudioBuffer SystemAudio::run(ByteSpan data, const std::string& label) {
    const auto installed = decoder();
    if (!installed) throw InvalidDataError("this computer cannot read " + label + " files");
    if (data.empty()) throw InvalidDataError("the " + label + " file could not be read");
    AudioBuffer buffer = installed->decode(data);
    if (buffer.frames() == 0 || buffer.channelCount() == 0)
        throw InvalidDataError("the " + label + " file holds no audio");
    return buffer;
}

AudioBuffer SystemAudio::decodeCaf(ByteSpan data, const std::string& label, const std::optional<GaplessInfo>& gapless) {
    const auto installed = decoder();
    if (!installed || !installed->readsCaf())
        throw InvalidDataError("this CAF file holds " + label +
                               " audio, which this computer cannot read; save it as WAV, AIFF or M4A first");
    AudioBuffer buffer = run(data, "CAF");
    const auto [start, count] = trim(buffer.frames(), buffer.rate, gapless);
    return slice(std::move(buffer), start, count);
}

DecodedWav SystemAudio::decodeMp4(ByteSpan data) {
    DecodedWav result;
    result.sourceBits = 16;
    result.isFloat = false;
    // Data that is not MP4 has no gapless facts here, so it is returned untrimmed.
    if (!Mp4Probe::isMp4(data)) {
        result.audio = run(data, "AAC");
        result.kind = "AAC";
        return result;
    }
    // The probe's refusals come before any decoding.
    const Mp4Probe::Mp4Info info = Mp4Probe::probe(data);
    result.kind = info.codec == "alac" ? "M4A (ALAC)" : "M4A (AAC)";
    AudioBuffer buffer = run(data, "M4A");
    const auto [start, count] = trim(buffer.frames(), buffer.rate, info.gapless);
    result.audio = slice(std::move(buffer), start, count);
    // AAC keeps the 16 set above; ALAC takes the probed depth when there is one.
    if (info.codec == "alac" && info.bits) result.sourceBits = *info.bits;
    return result;
}

}  // namespace plexa::audio
