// pitch_analyzer: channel choice, stretch choice, the difference function and the vote.
#include "Audio/Import/pitch_analyzer.hpp"

#include "Audio/Common/audio_math.hpp"

#include <algorithm>
#include <cmath>

namespace plexa::audio {
namespace {

using math::kNegativeInfinity;
using math::roundEven;

}  // namespace

// The set reason makes isPitched false, while note stays at -1. The frames count tells how many
// frames were examined before giving up; it is 0 when no frame was looked at.
PitchResult PitchResult::none(std::string reason, int frames) {
    PitchResult result;
    result.frames = frames;
    result.reason = std::move(reason);
    return result;
}

// Zero has no logarithm, so it maps to minus infinity, which compares below every real level and
// marks silence for region and analyze.
double PitchAnalyzer::db(double x) {
    return x > 0 ? 20 * std::log10(x) : kNegativeInfinity;
}

// Nothing checks the range against the span, so first and first + count must lie within it. An
// empty range gives 0, which db turns into minus infinity.
double PitchAnalyzer::rms(std::span<const float> samples, std::int64_t first, std::int64_t count) {
    if (count <= 0) return 0;
    double sum = 0;
    for (std::int64_t i = first; i < first + count; ++i) {
        const double x = samples[std::size_t(i)];
        sum += x * x;
    }
    return std::sqrt(sum / double(count));
}

// Interpolates between the two nearest ranks. The values must be sorted and there must be at least
// one. With four values and q = 0.75, p is 2.25, so the result lies a quarter of the way from v[2]
// to v[3].
double PitchAnalyzer::quantile(const std::vector<double>& v, double q) {
    const std::size_t n = v.size();
    if (n == 1) return v[0];
    const double p = double(n - 1) * q;
    const auto i = std::size_t(std::floor(p));
    return v[i] + (v[std::min(i + 1, n - 1)] - v[i]) * (p - double(i));
}

// Takes its own copy because quantile needs sorted input and the caller's order must stay as it
// is.
double PitchAnalyzer::median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return quantile(values, 0.5);
}

// Turns the frames' votes into one note, or refuses. The frames count includes those that cast no
// vote, so unclear frames weigh against a pitch: 64 frames need at least 39 votes to pass the 60
// percent test.
PitchResult PitchAnalyzer::vote(const std::vector<PitchVote>& votes, int frames) {
    if (frames == 0) return PitchResult::none("too short", 0);
    const double count = double(votes.size());
    if (votes.empty() || count < frames * 0.6) return PitchResult::none("no clear pitch", frames);
    std::vector<double> all;
    for (const auto& v : votes) all.push_back(v.midi);
    // A median hardly moves when a few frames land an octave off, whereas a mean would be pulled
    // away from the true note.
    const double m0 = median(all);
    std::vector<double> agreeing;
    double aperiodicity = 0;
    for (const auto& v : votes) {
        if (std::fabs(v.midi - m0) <= 0.5) {
            agreeing.push_back(v.midi);
            aperiodicity += v.aperiodicity;
        }
    }
    // At least 70 percent of the votes must lie within half a semitone of the median. The outliers
    // are left out of everything that follows.
    if (double(agreeing.size()) < count * 0.7) return PitchResult::none("no clear pitch", frames);
    const double a = aperiodicity / double(agreeing.size());
    if (a > 0.12) return PitchResult::none("no clear pitch", frames);
    std::sort(agreeing.begin(), agreeing.end());
    // The agreeing votes can still span a whole semitone, so their middle half must also stay
    // within 0.6 of one.
    if (quantile(agreeing, 0.75) - quantile(agreeing, 0.25) > 0.6) return PitchResult::none("no clear pitch", frames);
    const double m = quantile(agreeing, 0.5);
    const double rounded = std::round(m);
    if (rounded < 0 || rounded > 127) return PitchResult::none("no clear pitch", frames);
    PitchResult result;
    result.note = int(rounded);
    // Cents are the remainder from the rounded note: m = 69.3 gives note 69 and 30 cents, m = 69.5
    // rounds up to note 70 and -50 cents.
    result.cents = std::clamp(int(std::round((m - result.note) * 100)), -50, 50);
    // Confidence joins clarity and coverage. A mean aperiodicity of 0.05 with 60 agreeing votes
    // out of 64 frames gives 0.75 * 60 / 64, about 0.70.
    result.confidence = std::clamp(1 - a / 0.2, 0.0, 1.0) * double(agreeing.size()) / frames;
    result.hz = 440 * std::pow(2.0, (m - 69) / 12);
    result.frames = frames;
    return result;
}

// Runs YIN on frames spread over x and hands their votes to vote. The window w is one period of
// lowestHz and lags also run up to w, so each frame reads 2 * w samples. At 22050 Hz with limits
// of 25 and 4200 Hz, w is 882 and the shortest lag is 5.
PitchResult PitchAnalyzer::frames(std::span<const float> x, int rate, double lowestHz, double highestHz, double peakDb) {
    const auto n = std::int64_t(x.size());
    std::int64_t tauMin = std::int64_t(std::floor(rate / highestHz));
    if (tauMin <= 2) tauMin = 2;
    const auto w = std::int64_t(std::ceil(rate / lowestHz));
    if (tauMin >= w || n - 2 * w < 0) return PitchResult::none("too short", 0);
    std::int64_t hop = roundEven(rate * 0.01);
    if (hop < 2) hop = 1;
    // Counts the starts whose full 2 * w samples still fit, so the inner loops below never read
    // past the end of x.
    const std::int64_t count = (n - 2 * w) / hop + 1;
    std::vector<std::int64_t> starts;
    if (count > 64) {
        // Picks 64 starts evenly from first to last. Multiplying before the whole-number division
        // keeps the spread even: with count 100 the indices run 0, 1, 3 and so on up to 99.
        for (std::int64_t i = 0; i < 64; ++i) starts.push_back(i * (count - 1) / 63 * hop);
    } else {
        for (std::int64_t i = 0; i < count; ++i) starts.push_back(i * hop);
    }
    std::vector<double> d(std::size_t(w + 1));
    std::vector<double> c(std::size_t(w + 1));
    std::vector<PitchVote> votes;
    for (const std::int64_t s : starts) {
        const double level = db(rms(x, s, w));
        const float* frame = x.data() + s;
        double running = 0;
        c[0] = 1;
        for (std::int64_t tau = 1; tau <= w; ++tau) {
            double sum = 0;
            for (std::int64_t k = 0; k < w; ++k) {
                const float diff = frame[k] - frame[k + tau];
                sum += double(diff * diff);
            }
            d[std::size_t(tau)] = sum;
            running += sum;
            // Divides the difference at this lag by the mean of all differences up to it, so small
            // lags do not win just by being small. A constant frame has no difference at all and
            // gets 1, which counts as not periodic.
            c[std::size_t(tau)] = running > 0 ? sum * double(tau) / running : 1;
        }
        std::int64_t tau = -1;
        // Takes the first lag under the threshold, not the lowest overall, because multiples of
        // the true period dip just as low and would report a note an octave or more too deep. The
        // walk that follows goes down to the bottom of that dip.
        for (std::int64_t t = tauMin; t <= w; ++t) {
            if (c[std::size_t(t)] < 0.1) {
                tau = t;
                break;
            }
        }
        if (tau >= 0) {
            while (tau + 1 <= w && c[std::size_t(tau + 1)] < c[std::size_t(tau)]) ++tau;
        } else {
            // Without a clear dip the lowest lag stands in; the aperiodicity test below may still
            // drop it.
            tau = tauMin;
            for (std::int64_t t = tauMin; t <= w; ++t) {
                if (c[std::size_t(t)] < c[std::size_t(tau)]) tau = t;
            }
        }
        double lag = double(tau);
        // Fits a parabola through the raw differences around the lag to find its fraction, which
        // needs a neighbour on both sides. Whole lags alone are too coarse: at 22050 Hz, lags 50
        // and 51 lie about 34 cents apart.
        if (tau > 1 && tau < w) {
            const double before = d[std::size_t(tau - 1)];
            const double here = d[std::size_t(tau)];
            const double after = d[std::size_t(tau + 1)];
            const double denominator = before - 2 * here + after;
            if (std::fabs(denominator) > 1e-12) lag = double(tau) + std::clamp(0.5 * (before - after) / denominator, -1.0, 1.0);
        }
        const double aperiodicity = c[std::size_t(tau)];
        // Drops frames that are not periodic enough, very quiet, or more than 35 dB below the
        // stretch's peak. They still count in the total given to vote.
        if (aperiodicity > 0.2 || level < -50 || level < peakDb - 35 || !(lag > 0)) continue;
        votes.push_back({12 * std::log2(rate / lag / 440) + 69, aperiodicity});
    }
    return vote(votes, int(starts.size()));
}

// Chooses the samples to analyse from the levels of 10 ms blocks. The peak is the loudest block's
// RMS level, not the largest single sample. The caller makes sure that minimum is no more than the
// length of x.
PitchStretch PitchAnalyzer::region(std::span<const float> x, int rate, const LoopRegion& loop, std::int64_t minimum) {
    const auto n = std::int64_t(x.size());
    std::int64_t block = roundEven(rate * 0.01);
    if (block < 2) block = 1;
    const std::int64_t blocks = (n + block - 1) / block;
    std::vector<double> levels(static_cast<std::size_t>(blocks));
    std::int64_t loudest = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        levels[std::size_t(b)] = db(rms(x, b * block, std::min(block, n - b * block)));
        if (levels[std::size_t(b)] > levels[std::size_t(loudest)]) loudest = b;
    }
    const double peak = blocks > 0 ? levels[std::size_t(loudest)] : kNegativeInfinity;
    if (peak == kNegativeInfinity) return {0, 0, kNegativeInfinity};
    // A loop that lies inside the audio and is long enough is used whole; its inclusive end
    // becomes an exclusive one. Any other loop is ignored.
    if (loop && loop->second < n && loop->first >= 0 && loop->second - loop->first + 1 >= minimum)
        return {loop->first, loop->second + 1, peak};
    // Starts 50 ms after the loudest block to get past the attack, but no later than 30 percent
    // into the audio.
    std::int64_t start = std::min(std::int64_t(double(n) * 0.3), block * loudest + roundEven(rate * 0.05));
    // Walks back over the tail until a block is within 30 dB of the peak; the loudest block itself
    // stops the walk.
    std::int64_t lastLoud = blocks - 1;
    while (lastLoud > loudest && levels[std::size_t(lastLoud)] < peak - 30) --lastLoud;
    std::int64_t end = std::min(block * (lastLoud + 1), n);
    end = std::min(end, start + roundEven(rate * 2.0));
    // A short sound can even put end before start. At 44100 Hz with only the first block loud,
    // start is 2205 and end 441; the stretch then becomes 0 to 3528, growing backward first and
    // forward only when it meets the beginning.
    if (end - start < minimum) {
        start = std::max<std::int64_t>(end - minimum, 0);
        end = std::min(start + minimum, n);
    }
    return {start, end, peak};
}

PitchResult PitchAnalyzer::analyze(std::span<const float> samples, int rate, const LoopRegion& loop) {
    const auto n = std::int64_t(samples.size());
    if (rate <= 0 || n == 0) return PitchResult::none("too short", 0);
    // Whole-number reduction keeps the resampler on its fast path: 44100 Hz halves to 22050, 96000
    // Hz drops by 4 to 24000, and rates below 44100 stay as they are.
    const int f = rate / 22050 > 1 ? rate / 22050 : 1;
    const int reduced = rate / f;
    // Two periods of 25 Hz, the least that frames accepts, counted in samples of the original
    // rate: 882 * 2 * 2 = 3528 at 44100 Hz.
    const std::int64_t minimum = (std::int64_t(reduced) + 24) / 25 * 2 * f;
    if (n < minimum) return PitchResult::none("too short", 0);
    const PitchStretch stretch = region(samples, rate, loop, minimum);
    if (stretch.peakDb == kNegativeInfinity) return PitchResult::none("silent", 0);
    const auto copy = samples.subspan(std::size_t(stretch.start), std::size_t(stretch.end - stretch.start));
    const std::vector<float> analysed = f > 1 ? SampleRender::resample(copy, rate, reduced)
                                              : std::vector<float>(copy.begin(), copy.end());
    const PitchResult first = frames(analysed, reduced, 25, 4200, stretch.peakDb);
    // A period of fewer than 16 reduced samples is measured too coarsely, so high notes get a
    // second pass at the full rate. Its lowest pitch is a third of the first result, which keeps
    // the window short and the cost down. If that pass finds nothing, the first result stands.
    if (!first.isPitched() || f == 1 || reduced / first.hz >= 16) return first;
    const PitchResult second = frames(copy, rate, std::max(first.hz / 3, 25.0), 4200, stretch.peakDb);
    return second.isPitched() ? second : first;
}

// Clamps the trim points into the audio and moves the loop to count from the trimmed start. A loop
// that leaves the trimmed part is dropped here, while SampleRender::renderFloat throws for it.
PitchResult PitchAnalyzer::trimmed(std::span<const float> channel, int rate, const ImportEdits& edits) {
    const auto length = std::int64_t(channel.size());
    if (length == 0) return analyze(channel, rate, std::nullopt);
    const std::int64_t start = std::clamp<std::int64_t>(edits.trimStart, 0, length - 1);
    const std::int64_t end = std::clamp<std::int64_t>(edits.trimEnd.value_or(length - 1), start, length - 1);
    const auto kept = channel.subspan(std::size_t(start), std::size_t(end - start + 1));
    LoopRegion loop;
    if (edits.loop && edits.loop->first >= start && edits.loop->second <= end && edits.loop->first < edits.loop->second)
        loop = std::pair{edits.loop->first - start, edits.loop->second - start};
    return analyze(kept, rate, loop);
}

PitchResult PitchAnalyzer::analyzeSample(const ImportedSample& sample, const ImportEdits& edits) {
    if (!sample.audio || sample.audio->audio.frames() == 0) return PitchResult::none("too short", 0);
    const AudioBuffer& buffer = sample.audio->audio;
    std::vector<float> mixStorage;
    const auto channel = SampleRender::selectChannel(buffer, edits.channel, mixStorage);
    const PitchResult result = trimmed(channel, buffer.rate, edits);
    // Channels of opposite phase can cancel in the mix, so when the mix gives no pitch the first
    // two channels are tried alone, left first. If neither has one, the mix's own reason is
    // returned.
    if (result.isPitched() || buffer.channelCount() == 1 || edits.channel != ChannelMode::Mix) return result;
    for (int c = 0; c < 2; ++c) {
        const PitchResult single = trimmed(buffer.channels[std::size_t(c)], buffer.rate, edits);
        if (single.isPitched()) return single;
    }
    return result;
}

}  // namespace plexa::audio
