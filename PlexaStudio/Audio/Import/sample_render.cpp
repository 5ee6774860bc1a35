// sample_render: trim, gain, loop, fades, the windowed-sinc resampler and the 16-bit conversion.
#include "Audio/Import/sample_render.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Common/audio_math.hpp"
#include "Audio/Formats/sample_audio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace plexa::audio {
namespace {

using math::roundEven;

// One tap of the resampler's kernel at distance u (in filter zero crossings).
double kernel(double u, double cutoff) {
    // A sinc under a Blackman window that falls to zero at u = 32 on either side, which is where
    // resample stops its sums. Scaling by cutoff keeps the overall level close to unchanged.
    const double pi = std::numbers::pi;
    // At the centre sin(x) / x would divide zero by zero; its limit there is 1.
    const double sinc = std::fabs(u) < 1e-9 ? 1.0 : std::sin(pi * u) / (pi * u);
    const double window = 0.42 + 0.5 * std::cos(pi * u / 32) + 0.08 * std::cos(2 * pi * u / 32);
    return cutoff * sinc * window;
}

}  // namespace

// Needs at least one channel, and each must be at least as long as the first, whose length sets
// the result's.
std::vector<float> SampleRender::mix(const std::vector<std::vector<float>>& channels) {
    const std::size_t frames = channels.front().size();
    std::vector<float> mixed(frames);
    const double count = double(channels.size());
    if (channels.size() == 2) {
        // The same sums as below, in a loop the compiler can vectorise.
        const float* a = channels[0].data();
        const float* b = channels[1].data();
        for (std::size_t i = 0; i < frames; ++i) mixed[i] = float((double(a[i]) + double(b[i])) / 2.0);
        return mixed;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (const auto& channel : channels) sum += channel[i];
        mixed[i] = float(sum / count);
    }
    return mixed;
}

// The returned span points into buffer or, for a mix, into mixStorage, so both must outlive it. A
// mono buffer ignores the mode, and mixStorage stays untouched unless a mix is made.
std::span<const float> SampleRender::selectChannel(const AudioBuffer& buffer, ChannelMode mode,
                                                   std::vector<float>& mixStorage) {
    if (buffer.channels.size() == 1) return buffer.channels.front();
    if (mode == ChannelMode::Left) return buffer.channels[0];
    if (mode == ChannelMode::Right) return buffer.channels[1];
    mixStorage = mix(buffer.channels);
    return mixStorage;
}

// A linear ramp whose outermost sample is silent: over 4 frames the factors are 0, 0.25, 0.5 and
// 0.75, with full level right after. A fade-out is the same ramp counted from the end. Lengths
// beyond the audio are cut to it.
void SampleRender::fade(std::span<float> samples, std::int64_t frames, bool fadeIn) {
    const std::int64_t length = std::int64_t(samples.size());
    const std::int64_t n = std::clamp<std::int64_t>(frames, 0, length);
    for (std::int64_t i = 0; i < n; ++i) {
        const float factor = float(i) / float(n);
        samples[std::size_t(fadeIn ? i : length - 1 - i)] *= factor;
    }
}

double SampleRender::peak(std::span<const float> samples) {
    double largest = 0;
    for (float x : samples) largest = std::max(largest, double(std::fabs(x)));
    return largest;
}

std::vector<float> SampleRender::resample(std::span<const float> x, int fromRate, int toRate) {
    if (fromRate == toRate) return {x.begin(), x.end()};
    const double ratio = double(toRate) / double(fromRate);
    const auto length = std::int64_t(x.size());
    const std::int64_t outLength = roundEven(double(length) * ratio);
    // Keeps the filter's edge a little below half the lower of the two rates, so that a reduction
    // does not fold high content back as false tones.
    const double cutoff = std::min(1.0, ratio) * 0.95;
    // A lower cutoff stretches the kernel over more input. From 96000 to 48000 Hz the cutoff is
    // 0.475 and the half width about 67.4, so an output sums up to 135 inputs.
    const double halfWidth = 32 / cutoff;
    // When every output lands on a whole input index (a whole-number rate reduction), the taps
    // sit at whole distances; their weights are kept, computed exactly as the direct sum would.
    const auto reach = std::int64_t(std::ceil(halfWidth)) + 1;
    std::vector<double> wholeTaps;
    std::vector<float> out(std::size_t(std::max<std::int64_t>(outLength, 0)));
    for (std::int64_t i = 0; i < outLength; ++i) {
        const double t = double(i) / ratio;
        // The taps are cut off at the ends of the input, so whatever lies beyond them counts as
        // silence.
        const auto first = std::max<std::int64_t>(0, std::int64_t(std::ceil(t - halfWidth)));
        const auto last = std::min<std::int64_t>(length - 1, std::int64_t(std::floor(t + halfWidth)));
        double sum = 0;
        if (t == std::floor(t)) {
            if (wholeTaps.empty()) {
                wholeTaps.resize(std::size_t(2 * reach + 1));
                for (std::int64_t k = -reach; k <= reach; ++k)
                    wholeTaps[std::size_t(k + reach)] = kernel(double(k) * cutoff, cutoff);
            }
            const auto center = std::int64_t(t);
            // The distance from center never exceeds halfWidth, and reach is larger than that, so
            // the table index stays in range.
            for (std::int64_t j = first; j <= last; ++j)
                sum += x[std::size_t(j)] * wholeTaps[std::size_t(center - j + reach)];
        } else {
            for (std::int64_t j = first; j <= last; ++j) sum += x[std::size_t(j)] * kernel((t - double(j)) * cutoff, cutoff);
        }
        out[std::size_t(i)] = float(sum);
    }
    return out;
}

std::vector<std::int16_t> SampleRender::toPcm16(std::span<const float> samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A full-scale 1.0 becomes 32768, one more than 16 bits can hold, so the limits are tested
        // before the cast.
        const double v = std::nearbyint(double(samples[i]) * 32768.0);
        if (std::isnan(v) || v > 32767) out[i] = 32767;
        else if (v < -32768) out[i] = -32768;
        else out[i] = std::int16_t(v);
    }
    return out;
}

// The order of steps matters: the peak is measured on the trimmed audio, and the loop and fades
// are counted in frames of the original rate, so they come before resampling.
FloatRendering SampleRender::renderFloat(const AudioBuffer& buffer, const ImportEdits& edits) {
    if (buffer.frames() == 0) throw InvalidDataError("the file holds no audio");
    std::vector<float> mixStorage;
    const std::span<const float> channel = selectChannel(buffer, edits.channel, mixStorage);
    const std::int64_t last = std::int64_t(channel.size()) - 1;
    const std::int64_t start = std::clamp<std::int64_t>(edits.trimStart, 0, last);
    const std::int64_t end = std::clamp<std::int64_t>(edits.trimEnd.value_or(last), start, last);
    FloatRendering result;
    // Equal sizes show that a mix was made, as the storage is otherwise empty. An untrimmed mix
    // can then be handed over without a copy.
    if (mixStorage.size() == channel.size() && start == 0 && end == last) {
        result.samples = std::move(mixStorage);
    } else {
        result.samples.assign(channel.begin() + start, channel.begin() + end + 1);
    }
    std::vector<float>& copy = result.samples;

    const double peakLevel = peak(copy);
    // Normalizing replaces the manual gain. A peak of 0.5 with a target of 0 dB gives factor 2;
    // silence keeps factor 1, which avoids a division by zero.
    const double factor = edits.normalize ? (peakLevel == 0 ? 1.0 : std::pow(10.0, edits.normalizeTargetDb / 20) / peakLevel)
                                          : std::pow(10.0, edits.gainDb / 20);
    // At unity gain the samples are left alone, bit for bit.
    if (std::fabs(factor - 1.0) > 1e-12) {
        for (float& sample : copy) sample = float(double(sample) * factor);
    }

    // Moves the loop to count from the trimmed start. Its end is inclusive, so it may at most
    // equal the last index.
    if (edits.loop) {
        const std::int64_t loopStart = edits.loop->first - start;
        const std::int64_t loopEnd = edits.loop->second - start;
        if (!(loopStart >= 0 && loopStart < loopEnd && loopEnd <= std::int64_t(copy.size()) - 1))
            throw InvalidArgumentError("the loop lies outside the trimmed audio");
        result.loop = FrameLoop{loopStart, loopEnd};
    }
    fade(copy, edits.fadeInFrames, true);
    // A looped sample gets no fade-out, since the ramp could reach into the loop and make the
    // level dip on each pass.
    if (!edits.loop) fade(copy, edits.fadeOutFrames, false);

    result.rate = buffer.rate;
    // Only rates above 48000 Hz are converted; lower ones keep their own rate.
    if (buffer.rate > 48000) {
        copy = resample(copy, buffer.rate, 48000);
        if (result.loop) {
            const std::int64_t length = std::int64_t(copy.size());
            if (length < 2) throw InvalidArgumentError("the sample is too short to keep its loop at 48000 Hz");
            const double scale = 48000.0 / buffer.rate;
            // Scales the loop with the audio: at 96000 Hz, 1000 to 5000 becomes 500 to 2500. The
            // clamps keep the end after the start and inside the audio, even when a tiny loop
            // rounds to a single frame.
            const std::int64_t newStart = std::clamp<std::int64_t>(roundEven(result.loop->first * scale), 0, length - 2);
            const std::int64_t newEnd =
                std::clamp<std::int64_t>(roundEven(result.loop->second * scale), newStart + 1, length - 1);
            result.loop = FrameLoop{newStart, newEnd};
        }
        result.rate = 48000;
    }
    return result;
}

RenderedSample SampleRender::render(const AudioBuffer& buffer, const ImportEdits& edits) {
    FloatRendering rendering = renderFloat(buffer, edits);
    RenderedSample sample;
    sample.samples = toPcm16(rendering.samples);
    sample.rate = rendering.rate;
    sample.loop = rendering.loop;
    // Measured before the 16-bit limits apply, so a gain that overshoots shows as a peak above 0
    // dB.
    const double largest = peak(rendering.samples);
    sample.peakDb = largest > 0 ? 20 * std::log10(largest) : -std::numeric_limits<double>::infinity();
    return sample;
}

std::vector<std::uint8_t> SampleRender::toWav(const RenderedSample& sample) {
    std::vector<std::uint8_t> data(sample.samples.size() * 2);
    for (std::size_t i = 0; i < sample.samples.size(); ++i) {
        // Going through the unsigned type keeps the two's complement bits, which are stored low
        // byte first as WAV needs: -2 becomes FE FF.
        const auto value = std::uint16_t(sample.samples[i]);
        data[2 * i] = std::uint8_t(value & 0xFF);
        data[2 * i + 1] = std::uint8_t(value >> 8);
    }
    return SampleAudio::build(1, sample.rate, data);
}

}  // namespace plexa::audio
