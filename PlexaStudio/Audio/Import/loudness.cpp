// loudness: the filter design, the blocks from running sums and the gates.
#include "Audio/Import/loudness.hpp"

#include "Audio/Common/audio_error.hpp"
#include "Audio/Common/audio_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace plexa::audio {
namespace {

using math::kNegativeInfinity;

// Both stages in direct form I, state from 0.
class KWeighting {
public:
    explicit KWeighting(const Loudness::Coefficients& k) : m_k(k) {}

    // Feeds one sample through both stages and keeps the history for the next call, so samples
    // must arrive in order and each channel needs its own object. Stage 2's numerator is written
    // out as 1, -2, 1 and must match entries 5 to 7 of kFilter, which are not read here.
    double next(double x) {
        const double y1 = m_k[0] * x + m_k[1] * m_x1 + m_k[2] * m_x2 - m_k[3] * m_y1 - m_k[4] * m_y2;
        m_x2 = m_x1;
        m_x1 = x;
        m_y2 = m_y1;
        m_y1 = y1;
        const double y2 = y1 - 2 * m_z1 + m_z2 - m_k[8] * m_w1 - m_k[9] * m_w2;
        m_z2 = m_z1;
        m_z1 = y1;
        m_w2 = m_w1;
        m_w1 = y2;
        return y2;
    }

private:
    Loudness::Coefficients m_k;
    double m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;  // stage 1
    double m_z1 = 0, m_z2 = 0, m_w1 = 0, m_w2 = 0;  // stage 2
};

}  // namespace

// Designs both stages for the given rate, since fixed coefficients would shift the curve in
// frequency at another rate. Stage 1 passes the lowest frequencies unchanged and lifts the highest
// by vh, about 4 dB. Stage 2 is a high-pass: its numerator sums to 0, so a constant offset adds
// nothing lasting to the loudness.
Loudness::Coefficients Loudness::kFilter(int rate) {
    if (rate < 1) throw ArgumentOutOfRangeError("rate", "the sample rate must be above 0");
    const double pi = std::numbers::pi;
    Coefficients c{};
    {
        const double k = std::tan(pi * 1681.974450955533 / rate);
        const double vh = std::pow(10.0, 3.999843853973347 / 20);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double a0 = 1 + k / q + k * k;
        c[0] = (vh + vb * k / q + k * k) / a0;
        c[1] = 2 * (k * k - vh) / a0;
        c[2] = (vh - vb * k / q + k * k) / a0;
        c[3] = 2 * (k * k - 1) / a0;
        c[4] = (1 - k / q + k * k) / a0;
    }
    {
        const double k = std::tan(pi * 38.13547087602444 / rate);
        const double q = 0.5003270373238773;
        const double a0 = 1 + k / q + k * k;
        c[5] = 1;
        c[6] = -2;
        c[7] = 1;
        c[8] = 2 * (k * k - 1) / a0;
        c[9] = (1 - k / q + k * k) / a0;
    }
    return c;
}

std::vector<double> Loudness::kWeight(std::span<const float> samples, std::int64_t count, int rate) {
    KWeighting filter(kFilter(rate));
    const auto n = std::clamp<std::int64_t>(count, 0, std::int64_t(samples.size()));
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) out[std::size_t(i)] = filter.next(samples[std::size_t(i)]);
    return out;
}

// Takes a mean square, not an amplitude: 1.0 gives -0.691. Zero has no logarithm and becomes
// negative infinity, the mark for silence used by the callers.
double Loudness::lufs(double z) {
    return z > 0 ? -0.691 + 10 * std::log10(z) : kNegativeInfinity;
}

// Averages power, not decibels, in two passes. Blocks at -20 and -40 LUFS average to about -22.97,
// so the threshold is -32.97, the quieter block drops out and the result is -20.
double Loudness::gate(const std::vector<double>& blocks) {
    double sum = 0;
    std::size_t kept = 0;
    for (double z : blocks) {
        if (lufs(z) > -70) {
            sum += z;
            ++kept;
        }
    }
    if (kept == 0) return kNegativeInfinity;
    const double threshold = lufs(sum / double(kept)) - 10;
    double gated = 0;
    std::size_t passed = 0;
    for (double z : blocks) {
        if (lufs(z) > -70 && lufs(z) > threshold) {
            gated += z;
            ++passed;
        }
    }
    // For finite input passed cannot be 0 here: the loudest kept block is at least as loud as the
    // mean, so it lies above the threshold.
    return lufs(gated / double(passed));
}

double Loudness::integrated(const std::vector<std::span<const float>>& channels, int rate,
                            std::optional<std::int64_t> framesLimit) {
    if (channels.empty()) return kNegativeInfinity;
    const Coefficients coefficients = kFilter(rate);
    std::int64_t count = std::numeric_limits<std::int64_t>::max();
    // The shortest channel sets the length, so the loop below never reads past the end of a
    // channel.
    for (const auto& channel : channels) count = std::min(count, std::int64_t(channel.size()));
    if (framesLimit && *framesLimit < count) count = *framesLimit;
    if (count <= 0) return kNegativeInfinity;
    // At 48000 Hz a block is 4800 frames and the hop 2400, so one second gives (48000 - 4800) /
    // 2400 + 1 = 19 blocks. Frames after the last full block are not measured.
    std::int64_t block = std::int64_t(std::nearbyint(rate * 0.1));
    if (block <= 1) block = 1;
    const std::int64_t hop = std::max<std::int64_t>(block / 2, 1);
    const std::int64_t blocks = count > block ? (count - block) / hop + 1 : 1;
    // Audio shorter than a block becomes one block of its own length, so the mean is not diluted
    // by frames that do not exist.
    const std::int64_t length = std::min(block, count);
    std::vector<double> z(std::size_t(blocks), 0.0);
    // The running sum of squares is read only where a block starts or ends.
    std::vector<double> atStart(static_cast<std::size_t>(blocks));
    std::vector<double> atEnd(static_cast<std::size_t>(blocks));
    for (const auto& channel : channels) {
        KWeighting filter(coefficients);
        double running = 0;
        std::int64_t nextStart = 0;
        std::int64_t nextEnd = 0;
        // Runs one step past the last frame, so that a block ending exactly at count still gets
        // its end value before the break.
        for (std::int64_t n = 0; n <= count; ++n) {
            while (nextStart < blocks && nextStart * hop == n) atStart[std::size_t(nextStart++)] = running;
            while (nextEnd < blocks && nextEnd * hop + length == n) atEnd[std::size_t(nextEnd++)] = running;
            if (n == count) break;
            const double y = filter.next(channel[std::size_t(n)]);
            running += y * y;
        }
        // Channel powers are added, not averaged: the same signal in two channels measures about 3
        // dB louder than in one.
        for (std::int64_t i = 0; i < blocks; ++i)
            z[std::size_t(i)] += (atEnd[std::size_t(i)] - atStart[std::size_t(i)]) / double(length);
    }
    return gate(z);
}

// Counts stretches of at least three neighbouring samples at or above 0.999 within the trimmed
// range, whose end is inclusive. A run that clips in both channels of a stereo file counts twice.
int Loudness::clippedRuns(const AudioBuffer& audio, const std::optional<ImportEdits>& edits) {
    const std::int64_t frames = audio.frames();
    if (frames == 0) return 0;
    const std::int64_t last = frames - 1;
    const std::int64_t first = std::clamp<std::int64_t>(edits ? edits->trimStart : 0, 0, last);
    const std::int64_t end =
        std::clamp<std::int64_t>(edits && edits->trimEnd ? *edits->trimEnd : last, first, last);
    // A left or right choice applies when there is more than one channel; otherwise every channel
    // is checked.
    std::vector<const std::vector<float>*> chosen;
    if (audio.channelCount() > 1 && edits && edits->channel == ChannelMode::Left) chosen.push_back(&audio.channels[0]);
    else if (audio.channelCount() > 1 && edits && edits->channel == ChannelMode::Right) chosen.push_back(&audio.channels[1]);
    else
        for (const auto& channel : audio.channels) chosen.push_back(&channel);
    int runs = 0;
    for (const auto* channel : chosen) {
        int length = 0;
        for (std::int64_t i = first; i <= end; ++i) {
            if (std::fabs((*channel)[std::size_t(i)]) >= 0.999f) {
                // Comparing with exactly 3 counts a run once, however long: ten full-scale samples
                // in a row add 1, two add nothing.
                if (++length == 3) ++runs;
            } else {
                length = 0;
            }
        }
    }
    return runs;
}

}  // namespace plexa::audio
