// Rendering a zone: channel, trim, gain, loop, fades, rate and the 16-bit conversion.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/sample_render.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plexa::audio {
namespace {

// Runs small hand-made buffers through the renderer and checks each stage on its own and in
// combination. Rendering picks or mixes the channel, trims, applies gain or normalising, fades,
// moves the loop to the trimmed positions, lowers rates above 48 kHz and converts to 16 bits.
// renderFloat gives the result as floats, so most stages can be compared exactly, while render
// goes on to the 16-bit samples and peak level that are then written as a WAV file. Trims out of
// range are clamped, but loops out of range are refused.
AudioBuffer bufferOf(std::vector<std::vector<float>> channels, int rate = 44100) {
    AudioBuffer buffer;
    buffer.channels = std::move(channels);
    buffer.rate = rate;
    return buffer;
}

std::vector<float> ramp(int n) {
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out[std::size_t(i)] = float(i) / float(n);
    return out;
}

TEST(SampleRender, ChannelChoice) {
    const AudioBuffer mono = bufferOf({{0.5f, -0.5f}});
    const AudioBuffer stereo = bufferOf({{0.5f, 0.25f}, {0.1f, -0.25f}});
    // A mono file has no right channel to pick, so every mode must return its one channel
    // unchanged.
    for (auto mode : {ChannelMode::Mix, ChannelMode::Left, ChannelMode::Right})
        EXPECT_EQ(SampleRender::renderFloat(mono, ImportEdits{.channel = mode}).samples, mono.channels[0]);
    EXPECT_EQ(SampleRender::renderFloat(stereo, ImportEdits{.channel = ChannelMode::Left}).samples, stereo.channels[0]);
    EXPECT_EQ(SampleRender::renderFloat(stereo, ImportEdits{.channel = ChannelMode::Right}).samples, stereo.channels[1]);
    // Mixing is the default and averages the channels: (0.5 + 0.1) / 2 = 0.3 and (0.25 - 0.25) / 2
    // = 0.
    EXPECT_EQ(SampleRender::renderFloat(stereo, ImportEdits{}).samples, (std::vector<float>{0.3f, 0.0f}));
}

TEST(SampleRender, TrimsAreClamped) {
    const AudioBuffer buffer = bufferOf({{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}});
    struct Case {
        const char* name;
        std::int64_t start;
        std::optional<std::int64_t> end;
        std::vector<float> expected;
    };
    // The end is inclusive, so 1 to 3 keeps three frames. A start of 99 moves to the last frame,
    // and an end before the start moves up to it, so at least one frame remains and the later
    // steps have something to work on.
    const Case cases[] = {
        {"negative start", -4, std::nullopt, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}},
        {"start past the end", 99, std::nullopt, {0.5f}},
        {"end before start", 2, 1, {0.3f}},
        {"inner range", 1, 3, {0.2f, 0.3f, 0.4f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SampleRender::renderFloat(buffer, ImportEdits{.trimStart = c.start, .trimEnd = c.end}).samples, c.expected);
    }
}

TEST(SampleRender, GainAndNormalising) {
    const AudioBuffer buffer = bufferOf({{0.1f, -0.5f, 0.3f}});
    const auto same = SampleRender::renderFloat(buffer, ImportEdits{});
    EXPECT_EQ(same.samples, buffer.channels[0]);
    // 6.0206 dB is a factor of 2, which takes -0.5 to -1.
    const auto louder = SampleRender::renderFloat(buffer, ImportEdits{.gainDb = 6.0206});
    EXPECT_NEAR(louder.samples[1], -1.0f, 1e-4);
    // Normalising decides the final peak. The extra 12 dB of gain must not push it above the
    // target of -6.0206 dB, which is half of full scale.
    const auto normalized = SampleRender::render(buffer, ImportEdits{.gainDb = 12, .normalize = true, .normalizeTargetDb = -6.0206});
    EXPECT_NEAR(normalized.peakDb, -6.0206, 1e-3);
    // Silence has a peak of 0, and no factor can raise that to a target. The samples must stay at
    // zero, and the level is reported as minus infinity.
    const AudioBuffer silent = bufferOf({{0.0f, 0.0f}});
    const auto quiet = SampleRender::render(silent, ImportEdits{.normalize = true});
    EXPECT_EQ(quiet.samples, (std::vector<std::int16_t>{0, 0}));
    EXPECT_EQ(quiet.peakDb, -std::numeric_limits<double>::infinity());
}

TEST(SampleRender, Fades) {
    std::vector<float> ones(5, 1.0f);
    // Frame i is multiplied by i / 4, so the first frame is silent and the one after the fade is
    // untouched. The fade-out is the mirror image and ends on exactly 0.
    SampleRender::fade(ones, 4, true);
    EXPECT_EQ(ones, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    std::vector<float> out(5, 1.0f);
    SampleRender::fade(out, 4, false);
    EXPECT_EQ(out, (std::vector<float>{1, 0.75f, 0.5f, 0.25f, 0}));
    std::vector<float> longer(3, 1.0f);
    // A fade longer than the audio is shortened to its three frames. The steps become i / 3, and
    // full level is never reached.
    SampleRender::fade(longer, 100, true);
    EXPECT_EQ(longer, (std::vector<float>{0, 1 / 3.0f, 2 / 3.0f}));
    std::vector<float> none(3, 1.0f);
    // A negative length leaves the audio as it is.
    SampleRender::fade(none, -2, true);
    EXPECT_EQ(none, (std::vector<float>(3, 1.0f)));

    // With a loop the fade-in still applies but the fade-out is left out. Its four frames, 6 to 9,
    // lie inside the loop from 3 to 9, so the dip would be heard on each pass.
    const AudioBuffer buffer = bufferOf({std::vector<float>(10, 1.0f)});
    const auto looped = SampleRender::renderFloat(
        buffer, ImportEdits{.fadeInFrames = 2, .fadeOutFrames = 4, .loop = FrameLoop{3, 9}});
    EXPECT_EQ(looped.samples, (std::vector<float>{0, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1}));
    const auto unlooped = SampleRender::renderFloat(buffer, ImportEdits{.fadeOutFrames = 2});
    EXPECT_EQ(unlooped.samples.back(), 0.0f);
}

TEST(SampleRender, LoopsMustLieInsideTheTrim) {
    const AudioBuffer buffer = bufferOf({ramp(100)});
    // The loop is counted from the trimmed start afterwards: 20 - 10 = 10 and 90 - 10 = 80. A loop
    // that ends exactly on the trim's last frame is allowed.
    const auto inside = SampleRender::renderFloat(buffer, ImportEdits{.trimStart = 10, .trimEnd = 90, .loop = FrameLoop{20, 90}});
    EXPECT_EQ(inside.loop, (FrameLoop{10, 80}));
    // A loop needs an end after its start, and both must lie within the trim. 61 is just one frame
    // past a trim that ends on 60.
    const std::pair<ImportEdits, const char*> refused[] = {
        {ImportEdits{.loop = FrameLoop{50, 50}}, "start equals end"},
        {ImportEdits{.trimStart = 10, .loop = FrameLoop{5, 50}}, "before the trim"},
        {ImportEdits{.trimEnd = 60, .loop = FrameLoop{5, 61}}, "after the trim"},
    };
    for (const auto& [edits, name] : refused) {
        SCOPED_TRACE(name);
        try {
            SampleRender::render(buffer, edits);
            ADD_FAILURE();
        } catch (const InvalidArgumentError& e) {
            EXPECT_STREQ(e.what(), "the loop lies outside the trimmed audio");
        }
    }
    // An empty buffer is bad data and not a bad argument, so it raises a different type of error.
    try {
        SampleRender::render(AudioBuffer{}, ImportEdits{});
        FAIL();
    } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "the file holds no audio");
    }
}

TEST(SampleRender, RatesAboveFortyEightKilohertzComeDown) {
    const AudioBuffer fast = bufferOf({fixtures::sine(1000, 96000, 4001)}, 96000);
    const auto rendered = SampleRender::render(fast, ImportEdits{.loop = FrameLoop{1000, 2001}});
    EXPECT_EQ(rendered.rate, 48000);
    EXPECT_EQ(rendered.frames(), 2000);  // 2000.5 to even
    // Loop positions are halved with the rate and rounded like the length: 2001 / 2 = 1000.5 goes
    // to the even 1000.
    EXPECT_EQ(rendered.loop, (FrameLoop{500, 1000}));
    // Rates of 48 kHz and below pass through without a change in rate or length.
    for (int rate : {44100, 48000}) {
        const auto kept = SampleRender::render(bufferOf({std::vector<float>(77, 0.1f)}, rate), ImportEdits{});
        EXPECT_EQ(kept.rate, rate);
        EXPECT_EQ(kept.frames(), 77);
    }
    // The resampled sine keeps its level.
    EXPECT_NEAR(SampleRender::peak(SampleRender::resample(fixtures::sine(1000, 96000, 9600), 96000, 48000)), 1.0, 0.01);
    try {
        // The loop is valid in the source but too short after the reduction to a quarter: 2 / 4 =
        // 0.5 rounds to 0, so start and end meet. The check therefore has to hold for the
        // converted positions too.
        SampleRender::render(bufferOf({{0.1f, 0.2f, 0.3f}}, 192000), ImportEdits{.loop = FrameLoop{0, 2}});
        FAIL();
    } catch (const InvalidArgumentError&) {
    }
}

TEST(SampleRender, ResampleMatchesTheDirectSum) {
    // A rate reduction by a whole factor reuses whole-distance taps; they equal the direct sum.
    const auto x = fixtures::noise(300, 7);
    const auto whole = SampleRender::resample(x, 48000, 24000);
    // 24001 does not divide 48000, so this call cannot reuse the taps. Output 40 falls at 79.997
    // in the input instead of 80, close enough to compare, and the wide tolerance allows for the
    // remaining differences in noise.
    const auto odd = SampleRender::resample(x, 48000, 24001);
    ASSERT_EQ(whole.size(), 150u);
    EXPECT_NEAR(whole[40], odd[40], 0.2);
    // Equal rates must return the input exactly, without a pass through the filter.
    EXPECT_EQ(SampleRender::resample(x, 44100, 44100), x);
}

TEST(SampleRender, SixteenBitConversion) {
    // Values are scaled by 32768 and then limited, so 1.0 gives 32767 while -1.0 fits as -32768.
    // Halves round to even: 0.5 goes to 0 and 1.5 to 2. A NaN compares false with everything, so
    // the way the limits are written decides its result, and it has to come out as 32767.
    const std::vector<float> in{1.0f, -1.0f, 1.5f, 0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f / 32768,
                                1.5f / 32768};
    EXPECT_EQ(SampleRender::toPcm16(in), (std::vector<std::int16_t>{32767, -32768, 32767, 16384, -32768, 32767, 0, 2}));
}

TEST(SampleRender, ToWav) {
    RenderedSample sample;
    sample.samples.assign(100, 3);
    sample.rate = 44100;
    const auto wav = SampleRender::toWav(sample);
    // 100 samples of 2 bytes and a 44-byte header make 244. The RIFF size leaves out its own first
    // 8 bytes, hence 236, and the data size is 200.
    ASSERT_EQ(wav.size(), 244u);
    EXPECT_EQ(wav[4] | (wav[5] << 8), 236);
    EXPECT_EQ(wav[40] | (wav[41] << 8), 200);
    EXPECT_EQ(wav[44], 3);
}

TEST(SampleRender, MixAndPeak) {
    // The sum is divided by the number of channels: (1 + 0 + 0.5) / 3 = 0.5.
    EXPECT_EQ(SampleRender::mix({{1.0f, 0.5f}, {0.0f, 0.5f}, {0.5f, -1.0f}}), (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(SampleRender::peak({}), 0.0);
    const std::vector<float> values{0.2f, -0.7f};
    // The peak is the largest absolute value, so -0.7 counts. The expected value is widened from
    // float because 0.7f is not exactly 0.7.
    EXPECT_DOUBLE_EQ(SampleRender::peak(values), double(0.7f));
}

}  // namespace
}  // namespace plexa::audio
