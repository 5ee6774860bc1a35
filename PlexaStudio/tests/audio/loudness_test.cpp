// Loudness after BS.1770 with short blocks, and clipped runs.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/loudness.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plexa::audio {
namespace {

using namespace fixtures;
// Stands for nothing measurable. Infinities compare equal, so EXPECT_EQ works, whereas EXPECT_NEAR
// would subtract them and get NaN.
constexpr double kSilence = -std::numeric_limits<double>::infinity();

// The ten values are two second-order filter stages of five each: three feed-forward coefficients,
// then two feedback ones. The second stage starts at index 5.
TEST(Loudness, FilterAtFortyEightKilohertz) {
    const auto k = Loudness::kFilter(48000);
    EXPECT_NEAR(k[0], 1.53512486, 1e-7);
    EXPECT_NEAR(k[3], -1.69065929, 1e-7);
    EXPECT_NEAR(k[4], 0.73248077, 1e-7);
    EXPECT_EQ(k[5], 1);
    EXPECT_EQ(k[6], -2);
    EXPECT_EQ(k[7], 1);
    EXPECT_NEAR(k[8], -1.99004745, 1e-7);
    EXPECT_NEAR(k[9], 0.99007225, 1e-7);
    try {
        Loudness::kFilter(0);
        FAIL();
    } catch (const ArgumentOutOfRangeError& e) {
        EXPECT_EQ(e.argument(), "rate");
        EXPECT_STREQ(e.what(), "the sample rate must be above 0");
    }
    // The rate is also checked when the filter is reached through integrated.
    EXPECT_THROW(Loudness::integrated({std::vector<float>(10, 0.5f)}, -1, std::nullopt), ArgumentOutOfRangeError);
}

// A full-scale sine has half the power of a constant at 1, hence about -3. Channel powers are
// summed, not averaged, so doubling the channel adds 3 dB.
TEST(Loudness, FullScaleSine) {
    const auto tone = sine(1000, 48000, 48000);
    EXPECT_NEAR(Loudness::integrated({tone}, 48000, std::nullopt), -3.0, 0.05);
    // Two channels add their powers.
    EXPECT_NEAR(Loudness::integrated({tone, tone}, 48000, std::nullopt), -3.0 + 10 * std::log10(2.0), 0.05);
}

// Audio shorter than a block is measured as one block over its real length. Padding it with zeros
// would lower the mean, so the sum is divided by 4000 here.
TEST(Loudness, ShortSamplesAreOneBlock) {
    const auto tone = sine(1000, 48000, 4000, 0.5);
    const auto weighted = Loudness::kWeight(tone, 4000, 48000);
    double sum = 0;
    for (double y : weighted) sum += y * y;
    EXPECT_NEAR(Loudness::integrated({tone}, 48000, std::nullopt), Loudness::lufs(sum / 4000), 1e-9);
    const std::vector<float> level(10, 0.5f);
    const double first = Loudness::kWeight(level, 1, 48000)[0];
    // The last argument limits how many frames are measured; with 1, only the first filtered value
    // counts.
    EXPECT_NEAR(Loudness::integrated({level}, 48000, 1), Loudness::lufs(first * first), 1e-9);
}

TEST(Loudness, NothingToMeasure) {
    EXPECT_EQ(Loudness::integrated({}, 48000, std::nullopt), kSilence);
    EXPECT_EQ(Loudness::integrated({std::vector<float>{}}, 48000, std::nullopt), kSilence);
    EXPECT_EQ(Loudness::integrated({std::vector<float>(48000, 0.0f)}, 48000, std::nullopt), kSilence);
    // This tone is not silent, but at around -83 LUFS it lies below the absolute gate of -70, so
    // no block survives.
    EXPECT_EQ(Loudness::integrated({sine(1000, 48000, 48000, 1e-4)}, 48000, std::nullopt), kSilence);
    EXPECT_EQ(Loudness::integrated({sine(1000, 48000, 100)}, 48000, 0), kSilence);
    EXPECT_EQ(Loudness::gate({}), kSilence);
    EXPECT_EQ(Loudness::lufs(0), kSilence);
}

TEST(Loudness, GatingDropsQuietBlocks) {
    // One loud block and many quiet ones 20 LU below: the relative gate keeps the loud one alone.
    const double loud = 1.0;
    const double quiet = 0.01;
    // gate takes block powers, not LUFS. Their mean is 1.04 / 5 = 0.208, and the relative gate 10
    // LU lower is 0.0208, so blocks of 0.01 drop out. In the next check the gate is 0.075 and both
    // blocks stay.
    EXPECT_NEAR(Loudness::gate({loud, quiet, quiet, quiet, quiet}), Loudness::lufs(loud), 1e-12);
    EXPECT_NEAR(Loudness::gate({loud, 0.5}), Loudness::lufs(0.75), 1e-12);
}

// A run needs at least three consecutive samples near full scale, whatever their sign, and counts
// once however long it is. Runs are counted per channel and added up, after trimming and channel
// choice.
TEST(Loudness, ClippedRuns) {
    auto audioOf = [](std::vector<std::vector<float>> channels) { return AudioBuffer{std::move(channels), 44100}; };
    const std::vector<float> two{0, 1, -1, 0, 0};
    const std::vector<float> five{0, 1, 1, 1, 1, 1, 0};
    // The last three values form a run although the sign changes and 0.9995 is slightly below 1;
    // trimming four frames leaves just that run.
    const std::vector<float> split{1, 1, 1, 0.5f, -1, -1, 0.9995f};
    struct Case {
        const char* name;
        AudioBuffer audio;
        std::optional<ImportEdits> edits;
        int runs;
    };
    const Case cases[] = {
        {"two clipped samples", audioOf({two}), std::nullopt, 0},
        {"a run of five", audioOf({five}), std::nullopt, 1},
        {"two runs", audioOf({split}), std::nullopt, 2},
        {"trimmed away", audioOf({split}), ImportEdits{.trimStart = 4}, 1},
        {"both channels", audioOf({five, split}), std::nullopt, 3},
        {"left only, clipped on the right", audioOf({std::vector<float>(7, 0.0f), five}), ImportEdits{.channel = ChannelMode::Left}, 0},
        {"right only", audioOf({std::vector<float>(7, 0.0f), five}), ImportEdits{.channel = ChannelMode::Right}, 1},
        {"no audio", AudioBuffer{}, std::nullopt, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Loudness::clippedRuns(c.audio, c.edits), c.runs) << c.name;
}

}  // namespace
}  // namespace plexa::audio
