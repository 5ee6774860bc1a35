// Evening out loudness across velocity layers, and its report.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/loudness.hpp"
#include "Audio/Import/loudness_plan.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plexa::audio {
namespace {

using namespace fixtures;

// A 1 kHz tone whose loudness lies `db` below a full-scale one.
SamplePtr toneAt(double db, const std::string& name) {
    // Decibels become a linear amplitude, so -20 dB gives 0.1. The 4800 frames last 0.1 s, and the
    // part of the path after the last slash is what reports show as the file name.
    return sampleOf(AudioBuffer{{sine(1000, 48000, 4800, std::pow(10.0, db / 20))}, 48000}, "/s/" + name);
}

// All-zero audio has a loudness of minus infinity, which the plan must keep out of its averages.
SamplePtr silentSample(const std::string& name) {
    return sampleOf(AudioBuffer{{std::vector<float>(4800, 0.0f)}, 48000}, "/s/" + name);
}

// With two samples the median loudness lies halfway between them, so a 6 dB difference becomes -3
// and +3. Without a target there is no common gain, and normalizeDb stays exactly 0.
TEST(LoudnessPlan, EvensOutOneLayer) {
    const auto loud = toneAt(-17, "loud.wav");
    const auto quiet = toneAt(-23, "quiet.wav");
    const auto result = LoudnessPlan::compute({{loud, quiet}}, std::nullopt);
    ASSERT_FALSE(result.problem);
    ASSERT_EQ(result.zones.size(), 2u);
    EXPECT_NEAR(result.zones[0].lufs - result.zones[1].lufs, 6, 1e-6);
    EXPECT_NEAR(result.zones[0].evenDb, -3, 1e-6);
    EXPECT_NEAR(result.zones[1].evenDb, 3, 1e-6);
    EXPECT_EQ(result.normalizeDb, 0);
    EXPECT_EQ(result.layers, 1);
    EXPECT_NEAR(result.zones[0].peakDb, -17, 1e-3);
    EXPECT_EQ(LoudnessResult::report(result), "Evened out 2 samples (the quietest raised 3.0 dB, the loudest lowered 3.0 dB).");
    // Zones are looked up by the sample's address; a sample that was not part of the plan gives
    // null.
    EXPECT_EQ(LoudnessResult::of(result, quiet.get()), &result.zones[1]);
    EXPECT_EQ(LoudnessResult::of(result, toneAt(-1, "other.wav").get()), nullptr);
}

// The median follows the two samples at -6 dB, so the third would need +30 dB and is held at 24. A
// mean would have let the outlier pull the others along.
TEST(LoudnessPlan, ClampsFarOffSamples) {
    const auto result = LoudnessPlan::compute({{toneAt(-6, "a.wav"), toneAt(-6, "b.wav"), toneAt(-36, "far.wav")}}, -0.3);
    EXPECT_EQ(result.zones[2].evenDb, 24);
    EXPECT_TRUE(result.zones[2].clamped);
    EXPECT_FALSE(result.zones[0].clamped);
    const std::string report = LoudnessResult::report(result);
    EXPECT_NE(report.find(" far.wav needed more than 24 dB to match the others; evening it out stopped at 24 dB."), std::string::npos)
        << report;
}

TEST(LoudnessPlan, LayersAndTheCommonGain) {
    // Each layer is evened around its own median, which keeps soft layers softer than hard ones.
    // The empty middle layer is left out of the count, but the hard samples still keep index 2.
    const auto result =
        LoudnessPlan::compute({{toneAt(-10, "soft1.wav"), toneAt(-14, "soft2.wav")}, {}, {toneAt(-2, "hard1.wav"), toneAt(-4, "hard2.wav")}}, -1.0);
    EXPECT_EQ(result.layers, 2);
    ASSERT_EQ(result.zones.size(), 4u);
    EXPECT_EQ(result.zones[2].layer, 2);
    EXPECT_NEAR(result.zones[0].evenDb, -2, 1e-6);
    EXPECT_NEAR(result.zones[3].evenDb, 1, 1e-6);
    // The loudest evened peak of all layers (−3 dB in the hard layer) lands on the target.
    EXPECT_NEAR(result.normalizeDb, 2, 1e-3);
    // The total is the evening gain plus the common gain: -4 dB is raised by 1 to its layer's -3,
    // then by 2 to reach the -1 target.
    EXPECT_NEAR(result.zones[3].gainDb, 3, 1e-3);
    const std::string report = LoudnessResult::report(result);
    // Comparing rfind at position 0 with 0 tests that the report starts with this text.
    EXPECT_EQ(report.rfind("Evened out 4 samples in 2 velocity layers (the quietest ", 0), 0u) << report;
    EXPECT_NE(report.find("; loudest peak -1.0 dBFS."), std::string::npos) << report;
}

// A lone sample is its own median, so evening changes nothing and only normalizing can move it:
// from a peak of -12 to -0.3 is 11.7 dB.
TEST(LoudnessPlan, OneSample) {
    const auto alone = toneAt(-12, "one.wav");
    const auto normalized = LoudnessPlan::compute({{alone}}, -0.3);
    EXPECT_EQ(normalized.zones[0].evenDb, 0);
    EXPECT_NEAR(normalized.zones[0].gainDb, normalized.normalizeDb, 1e-12);
    EXPECT_NEAR(normalized.normalizeDb, 11.7, 1e-3);
    EXPECT_EQ(LoudnessResult::report(normalized), "Normalized 1 sample (raised 11.7 dB); loudest peak -0.3 dBFS.");
    // Choice 3 means no target, so neither step applies and the report says so.
    EXPECT_EQ(LoudnessResult::report(LoudnessPlan::compute({{alone}}, LoudnessPlan::targetAt(3))), "One sample: its level was kept.");
    // The target is kept within −6..−0.1 dB.
    EXPECT_EQ(LoudnessPlan::compute({{alone}}, -20.0).targetDb, -6.0);
    EXPECT_EQ(LoudnessPlan::compute({{alone}}, 3.0).targetDb, -0.1);
}

TEST(LoudnessPlan, SilentAndClippedSamples) {
    // A sine matched to the loudness of square waves peaks above them.
    auto square = [](const std::string& name) {
        std::vector<float> wave(4800);
        // Flipping the sign every 24 frames gives a period of 48, the same 1 kHz as the tones. A
        // square wave's RMS equals its peak, whereas a sine's lies about 3 dB lower.
        for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = (i / 24) % 2 ? 0.9f : -0.9f;
        return sampleOf(AudioBuffer{{wave}, 48000}, "/s/" + name);
    };
    const auto result =
        LoudnessPlan::compute({{square("a.wav"), silentSample("gap.wav"), toneAt(-10, "b.wav"), square("c.wav")}}, std::nullopt);
    // The silent sample takes no part in the median and gets no gain, since no finite gain could
    // raise it.
    EXPECT_EQ(result.zones[1].gainDb, 0);
    EXPECT_EQ(result.zones[1].evenDb, 0);
    EXPECT_TRUE(result.zones[1].silent());
    const std::string report = LoudnessResult::report(result);
    EXPECT_NE(report.find(" Silent, left as it is: gap.wav."), std::string::npos) << report;
    // Without a target the quiet one is raised past full scale.
    EXPECT_GT(result.zones[2].clippedSamples, 0);
    EXPECT_EQ(result.zones[0].clippedSamples, 0);
    EXPECT_NE(report.find(" Too loud after evening out, so it will be clipped: b.wav. Choose a Peak level to avoid it."),
              std::string::npos)
        << report;
    // A target lowers all samples together until the loudest evened peak fits, so the warning
    // disappears while the balance stays.
    const auto targeted = LoudnessPlan::compute({{square("a.wav"), toneAt(-10, "b.wav"), square("c.wav")}}, -0.3);
    EXPECT_EQ(LoudnessResult::report(targeted).find("Too loud"), std::string::npos);

    // Clipping in the source is reported separately from clipping caused by the gain, because
    // lowering the level cannot restore the lost peaks.
    auto clipped = sampleOf(AudioBuffer{{std::vector<float>(4800, 1.0f)}, 48000}, "/s/square.wav");
    const auto withClip = LoudnessPlan::compute({{clipped, toneAt(-6, "a.wav")}}, -1.0);
    EXPECT_TRUE(withClip.zones[0].clippedInFile);
    EXPECT_NE(LoudnessResult::report(withClip).find(" Already clipped in the file: square.wav."), std::string::npos);
}

// A problem replaces the whole plan: the report is just its text and there are no zones. Layers
// that exist but are all empty count as no files.
TEST(LoudnessPlan, Problems) {
    const std::pair<LoudnessResult, const char*> cases[] = {
        {LoudnessPlan::compute({}, -0.3), "Add one or more audio files."},
        {LoudnessPlan::compute({{}, {}}, -0.3), "Add one or more audio files."},
        {LoudnessPlan::compute({{silentSample("s.wav")}}, -0.3),
         "This sample is silent, so its loudness cannot be evened out. Switch Even out loudness off."},
        {LoudnessPlan::compute({{silentSample("s.wav")}, {silentSample("t.wav")}}, std::nullopt),
         "Every sample is silent, so their loudness cannot be evened out. Switch Even out loudness off."},
    };
    for (const auto& [result, problem] : cases) {
        EXPECT_EQ(result.problem, problem);
        EXPECT_EQ(LoudnessResult::report(result), problem);
        EXPECT_TRUE(result.zones.empty());
    }
    // The layer count is filled in even when the plan fails.
    EXPECT_EQ(cases[3].first.layers, 2);
    const auto sample = silentSample("s.wav");
    // With no zone for the sample, apply returns the same pointer rather than a copy.
    EXPECT_EQ(LoudnessResult::apply(LoudnessPlan::compute({{sample}}, -0.3), sample), sample);
}

// The planned gain of 3 dB follows from the raw -17 and -23 dB tones, so the normalize edit does
// not affect the measurement. The copy has normalize switched off so that the planned gain alone
// sets its level, and the original keeps its edits.
TEST(LoudnessPlan, ApplyGivesACopyWithThePlannedGain) {
    const auto quiet = toneAt(-23, "quiet.wav");
    ImportEdits edits = quiet->edits;
    edits.normalize = true;
    quiet->edits = edits;
    const auto result = LoudnessPlan::compute({{toneAt(-17, "loud.wav"), quiet}}, std::nullopt);
    const auto applied = LoudnessResult::apply(result, quiet);
    ASSERT_NE(applied, quiet);
    EXPECT_NEAR(applied->edits.gainDb, 3, 1e-6);
    EXPECT_FALSE(applied->edits.normalize);
    EXPECT_TRUE(quiet->edits.normalize);
    EXPECT_EQ(applied->path, quiet->path);
}

TEST(LoudnessPlan, RendererFailuresNameTheFile) {
    const auto broken = toneAt(-6, "broken.wav");
    ImportEdits edits;
    // A loop that starts and ends on the same frame is refused by the renderer, which makes
    // measuring this sample fail after the first one succeeded.
    edits.loop = FrameLoop{10, 10};
    broken->edits = edits;
    try {
        LoudnessPlan::compute({{toneAt(-6, "fine.wav"), broken}}, -0.3);
        FAIL();
    } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "broken.wav: the loop lies outside the trimmed audio");
        // The outer error adds the file name and carries the original as a nested exception. If
        // nothing were nested, rethrow_if_nested would simply return and this check would fail.
        EXPECT_THROW(std::rethrow_if_nested(e), InvalidArgumentError);
    }
}

// A looping note never reaches the audio after its loop, so that tail must not influence loudness.
// The constant 0.9 in the second half would raise the result clearly if it were included.
TEST(LoudnessPlan, MeasuringStopsAtTheLoopEnd) {
    auto signal = sine(1000, 48000, 9600, 0.5);
    std::fill(signal.begin() + 4800, signal.end(), 0.9f);
    auto sample = sampleOf(AudioBuffer{{signal}, 48000});
    ImportEdits looped;
    // The loop end is inclusive: 4799 is the last frame measured, which makes 4800 frames counted
    // from the start of the audio, not from the loop start.
    looped.loop = FrameLoop{100, 4799};
    const auto [lufs, peak] = LoudnessPlan::measure(*sample, looped);
    const std::vector<float> head(signal.begin(), signal.begin() + 4800);
    EXPECT_NEAR(lufs, Loudness::integrated({head}, 48000, std::nullopt), 1e-9);
    // The peak still covers the tail, unlike the loudness; it is a linear amplitude, not decibels.
    EXPECT_NEAR(peak, 0.9, 1e-6);
}

TEST(LoudnessPlan, Texts) {
    EXPECT_EQ(LoudnessPlan::targetAt(0), -0.1);
    EXPECT_EQ(LoudnessPlan::targetAt(1), -0.3);
    EXPECT_EQ(LoudnessPlan::targetAt(2), -1.0);
    EXPECT_EQ(LoudnessPlan::targetAt(3), std::nullopt);
    // An index outside the list falls back to choice 1, -0.3, instead of failing.
    EXPECT_EQ(LoudnessPlan::targetAt(7), -0.3);
    EXPECT_EQ(LoudnessPlan::targetAt(-1), -0.3);
    EXPECT_EQ(LoudnessPlan::names(), (std::vector<std::string>{"-0.1 dBFS", "-0.3 dBFS", "-1.0 dBFS", "No normalize"}));
    // Rounding to one decimal comes before the wording is chosen, so 0.04 counts as unchanged
    // while 0.05 becomes 0.1. The same order keeps gainText from printing a negative zero for
    // -0.01.
    const std::pair<double, const char*> changes[] = {{0.04, "unchanged"}, {-0.05, "lowered 0.1 dB"}, {0.05, "raised 0.1 dB"},
                                                      {4.12, "raised 4.1 dB"}, {-2, "lowered 2.0 dB"}, {-0.01, "unchanged"}};
    for (const auto& [gain, text] : changes) EXPECT_EQ(LoudnessResult::change(gain), text) << gain;
    const std::pair<double, const char*> gains[] = {{2.5, "+2.5 dB"}, {-1, "-1.0 dB"}, {0, "0.0 dB"}, {-0.01, "0.0 dB"}, {0.04, "0.0 dB"}};
    for (const auto& [gain, text] : gains) EXPECT_EQ(LoudnessResult::gainText(gain), text) << gain;
    EXPECT_EQ(LoudnessResult::db(-0.3), "-0.3");
    EXPECT_DOUBLE_EQ(LoudnessPlan::median({3, 1, 2}), 2);
    // The input need not be sorted; an even count averages the middle two, here 2 and 3.
    EXPECT_DOUBLE_EQ(LoudnessPlan::median({4, 1, 2, 3}), 2.5);
}

}  // namespace
}  // namespace plexa::audio
