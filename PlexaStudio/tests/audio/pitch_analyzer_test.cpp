// Pitch detection on test signals.
#include "Audio/Import/pitch_analyzer.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plexa::audio {
namespace {

using namespace fixtures;

// Feeds generated signals to the pitch analyzer and checks the note, cents, confidence and reason
// it reports. Analysis narrows the signal to a region, measures it frame by frame and lets the
// frames vote, and a high tone is measured a second time. A refusal carries a reason and the
// number of frames examined, which is 0 when the signal was too short or silent to start.
// analyzeSample first applies the import edits, so trim, loop and channel choice decide what is
// heard.
TEST(PitchAnalyzer, TooShortAndSilent) {
    struct Case {
        int rate;
        std::int64_t minimum;
    };
    // The minimum is 0.08 seconds at every rate listed: 44100 × 0.08 = 3528 frames. One frame
    // fewer is refused, and the exact minimum is accepted for analysis.
    const Case cases[] = {{44100, 3528}, {48000, 3840}, {22050, 1764}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(PitchAnalyzer::analyze(sine(440, c.rate, c.minimum - 1), c.rate, std::nullopt), PitchResult::none("too short", 0));
        EXPECT_NE(PitchAnalyzer::analyze(sine(440, c.rate, c.minimum), c.rate, std::nullopt).reason, "too short");
    }
    EXPECT_EQ(PitchAnalyzer::analyze({}, 44100, std::nullopt), PitchResult::none("too short", 0));
    // 10000 frames are well over the minimum of 3528, so it is the level and not the length that
    // stops this one.
    EXPECT_EQ(PitchAnalyzer::analyze(std::vector<float>(10000, 0.0f), 44100, std::nullopt), PitchResult::none("silent", 0));
    EXPECT_EQ(PitchAnalyzer::analyzeSample(*sampleOf(AudioBuffer{{{}}, 44100}), ImportEdits{}), PitchResult::none("too short", 0));
}

TEST(PitchAnalyzer, HearsASteadySine) {
    const auto second = PitchAnalyzer::analyze(sine(440, 44100, 22050, 0.5), 44100, std::nullopt);
    ASSERT_TRUE(second.isPitched());
    EXPECT_EQ(second.note, 69);
    EXPECT_EQ(second.cents, 0);
    EXPECT_NEAR(second.hz, 440, 0.5);
    EXPECT_GT(second.confidence, 0.95);
    // Half a second gives between 31 and 63 frames. Two seconds would give over 120 at the same
    // spacing but must give exactly 64, so the work does not grow with the length of the file.
    EXPECT_GT(second.frames, 30);
    EXPECT_LT(second.frames, 64);
    EXPECT_EQ(PitchAnalyzer::analyze(sine(440, 44100, 2 * 44100, 0.5), 44100, std::nullopt).frames, 64);
}

TEST(PitchAnalyzer, NoiseHasNoClearPitch) {
    const auto heard = PitchAnalyzer::analyze(noise(44100, 3, 0.5), 44100, std::nullopt);
    EXPECT_EQ(heard.reason, "no clear pitch");
    // The noise was examined and then rejected, unlike short or silent input, which reports 0
    // frames. A result without a pitch has note -1.
    EXPECT_GT(heard.frames, 0);
    EXPECT_EQ(heard.note, -1);
}

TEST(PitchAnalyzer, HighTonesAreMeasuredAgainAtTheirOwnRate) {
    const auto heard = PitchAnalyzer::analyze(sine(2000, 48000, 48000, 0.5), 48000, std::nullopt);
    ASSERT_TRUE(heard.isPitched());
    // 69 + 12 × log2(2000 / 440) = 95.21, hence note 95 and about 21 cents.
    EXPECT_EQ(heard.note, 95);
    EXPECT_NEAR(heard.cents, 21, 2);
    // The second pass is the frame analysis at 48 kHz down to a third of the first pass's pitch.
    const auto stretch = PitchAnalyzer::region(sine(2000, 48000, 48000, 0.5), 48000, std::nullopt, 3840);
    const auto tone = sine(2000, 48000, 48000, 0.5);
    // The region's start and end are frame offsets, with the end exclusive. They were found on an
    // identical sine, so they fit this one too. The span only borrows the samples, so the tone
    // must outlive it.
    const std::span<const float> stretched(tone.data() + stretch.start, std::size_t(stretch.end - stretch.start));
    EXPECT_EQ(PitchAnalyzer::frames(stretched, 48000, 2000.0 / 3, 4200, stretch.peakDb).note, heard.note);
}

TEST(PitchAnalyzer, LoopsConfineTheAnalysis) {
    // The first half is a loud A at 440 Hz, the second a faint 660 Hz, which is 69 + 12 ×
    // log2(1.5) = 76. Without a loop the loud half wins, so hearing 76 shows that the analysis
    // stayed inside the given range.
    auto signal = sine(440, 44100, 44100, 0.9);
    const auto upper = sine(660, 44100, 44100, 0.02);
    std::copy(upper.begin() + 22050, upper.end(), signal.begin() + 22050);
    EXPECT_EQ(PitchAnalyzer::analyze(signal, 44100, std::nullopt).note, 69);
    EXPECT_EQ(PitchAnalyzer::analyze(signal, 44100, std::pair<std::int64_t, std::int64_t>{30000, 40000}).note, 76);
    // Shorter than two periods of 25 Hz: ignored.
    EXPECT_EQ(PitchAnalyzer::analyze(signal, 44100, std::pair<std::int64_t, std::int64_t>{30000, 31000}).note, 69);
    auto sample = sampleOf(AudioBuffer{{signal}, 44100});
    // Trimming away the loud half has the same effect as looping in the faint one.
    EXPECT_EQ(PitchAnalyzer::analyzeSample(*sample, ImportEdits{.trimStart = 22050}).note, 76);
    EXPECT_EQ(PitchAnalyzer::analyzeSample(*sample, ImportEdits{.loop = FrameLoop{30000, 40000}}).note, 76);
}

TEST(PitchAnalyzer, ChannelsThatCancelInTheMix) {
    const auto left = sine(440, 44100, 20000, 0.5);
    std::vector<float> right(left.size());
    std::transform(left.begin(), left.end(), right.begin(), [](float x) { return -x; });
    const auto sample = sampleOf(AudioBuffer{{left, right}, 44100});
    // The default edits average the channels, and here (x + -x) / 2 is 0 in every frame, which
    // alone would be reported as silent. The pitch must be found all the same.
    EXPECT_EQ(PitchAnalyzer::analyzeSample(*sample, ImportEdits{}).note, 69);
    EXPECT_EQ(PitchAnalyzer::analyzeSample(*sample, ImportEdits{.channel = ChannelMode::Right}).note, 69);
}

TEST(PitchAnalyzer, Voting) {
    // The second member is 0.01 for a clear frame. Two votes that agree exactly are still refused
    // when it is 0.15.
    auto votes = [](std::initializer_list<double> midi) {
        std::vector<PitchVote> out;
        for (double m : midi) out.push_back({m, 0.01});
        return out;
    };
    EXPECT_EQ(PitchAnalyzer::vote({}, 0), PitchResult::none("too short", 0));
    // The count is the number of frames examined, not of votes cast. Two votes from four frames
    // are too few, while three agreeing out of four pass below.
    EXPECT_EQ(PitchAnalyzer::vote(votes({60, 60}), 4), PitchResult::none("no clear pitch", 4));
    // Within ±0.5 of the median, yet the quartiles lie a semitone apart.
    EXPECT_EQ(PitchAnalyzer::vote(votes({59.5, 59.5, 59.5, 59.5, 59.5, 60, 60.5, 60.5, 60.5, 60.5, 60.5}), 11),
              PitchResult::none("no clear pitch", 11));
    EXPECT_EQ(PitchAnalyzer::vote({{60, 0.15}, {60, 0.15}}, 2), PitchResult::none("no clear pitch", 2));
    // The median is 60.13, so 70 is dropped as an outlier. The other three centre on 60.12, giving
    // note 60 and 12 cents, and the confidence is scaled by the 3 of 4 frames that agree.
    const auto agreed = PitchAnalyzer::vote(votes({60.1, 60.12, 60.14, 70}), 4);
    ASSERT_TRUE(agreed.isPitched());
    EXPECT_EQ(agreed.note, 60);
    EXPECT_EQ(agreed.cents, 12);
    EXPECT_NEAR(agreed.confidence, 0.95 * 3 / 4, 1e-12);
    // Halfway between two notes rounds up.
    EXPECT_EQ(PitchAnalyzer::vote(votes({60.5, 60.5}), 2).note, 61);
}

TEST(PitchAnalyzer, Helpers) {
    // An even count averages the two middle values: 1, 2, 3, 10 gives (2 + 3) / 2. The quantile's
    // position is fraction × (count - 1), so 0.25 of five values is index 1.
    EXPECT_DOUBLE_EQ(PitchAnalyzer::median({3, 1, 2, 10}), 2.5);
    EXPECT_DOUBLE_EQ(PitchAnalyzer::quantile({1, 2, 3, 4, 5}, 0.25), 2);
    EXPECT_DOUBLE_EQ(PitchAnalyzer::quantile({7}, 0.9), 7);
    const std::vector<float> x{3, 4, -4, 3};
    EXPECT_DOUBLE_EQ(PitchAnalyzer::rms(x, 1, 2), 4);
    EXPECT_EQ(PitchAnalyzer::rms(x, 1, 0), 0);
    EXPECT_DOUBLE_EQ(PitchAnalyzer::db(0.1), -20);
    // Decibels are 20 × log10 of the amplitude, and zero gives minus infinity instead of a floor
    // value.
    EXPECT_EQ(PitchAnalyzer::db(0), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace plexa::audio
