// Tuning samples to their keys through the pitch cache, and the texts about it.
#include "Audio/Import/tuning_correction.hpp"
#include "Audio/Import/one_per_key.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace plexa::audio {
namespace {

using namespace fixtures;

// A quarter of a second of sine (11025 frames at 44100 Hz). The root key is set by hand and need
// not match the tone, which is how the tests create disagreements between the two.
SamplePtr toneSample(double hz, int rootKey, RootSource source = RootSource::Pitch, const std::string& path = "/s/tone.wav") {
    auto sample = sampleOf(AudioBuffer{{sine(hz, 44100, 11025, 0.5)}, 44100}, path);
    sample->rootKey = rootKey;
    sample->rootSource = source;
    return sample;
}

TEST(TuningCorrection, CorrectsTheDetectedDeviation) {
    const auto exact = toneSample(440, 69);
    // Corrected also covers a tone that needed no change: the outcome is the same as for the sharp
    // one below, and only the description tells them apart.
    EXPECT_EQ(TuningCorrection::apply(*exact, true), TuningOutcome::Corrected);
    EXPECT_EQ(exact->tune, 0);
    EXPECT_EQ(TuningCorrection::describe(*exact, TuningOutcome::Corrected), "Heard A4 (440.0 Hz), in tune. Its Tune stays 0.");
    // 12 cents are 12/1200 of an octave, so the tone is 440 × 2^0.01, about 443.1 Hz. The tune is
    // the opposite of the deviation: 12 sharp gives -12.
    const auto sharp = toneSample(440 * std::pow(2.0, 12 / 1200.0), 69);
    EXPECT_EQ(TuningCorrection::apply(*sharp, true), TuningOutcome::Corrected);
    EXPECT_EQ(sharp->tune, -12);
    EXPECT_EQ(TuningCorrection::describe(*sharp, TuningOutcome::Corrected),
              "Heard A4 (443.1 Hz), 12 cents sharp. Tune set to -12.");
    EXPECT_EQ(TuningCorrection::tuneText(*sharp), "Tune -12 cents (corrected)");
}

TEST(TuningCorrection, OtherOutcomes) {
    // Key 60 is C4 while 440 Hz is A4, key 69. With nine semitones between them the sample is not
    // bent to its key; the tune stays 0 and the key is kept.
    const auto other = toneSample(440, 60, RootSource::FileName, "/s/Piano_C4.wav");
    EXPECT_EQ(TuningCorrection::apply(*other, true), TuningOutcome::KeyDiffers);
    EXPECT_EQ(other->tune, 0);
    EXPECT_EQ(TuningCorrection::describe(*other, TuningOutcome::KeyDiffers), "The name says C4; the sound is A4. The name was kept.");
    // Only the source changes and apply is not run again: describe picks its wording from the
    // sample's current rootSource, not from anything stored with the outcome.
    other->rootSource = RootSource::WavFile;
    EXPECT_EQ(TuningCorrection::describe(*other, TuningOutcome::KeyDiffers), "The file says C4; the sound is A4. The file's key was kept.");
    other->rootSource = RootSource::User;
    EXPECT_EQ(TuningCorrection::describe(*other, TuningOutcome::KeyDiffers),
              "The original key is set to C4; the sound is A4. Your key was kept.");

    const auto hiss = sampleOf(AudioBuffer{{noise(11025, 5, 0.5)}, 44100});
    // A leftover tune, so the check below shows that apply clears it when no pitch is found,
    // instead of leaving the old value.
    hiss->tune = 30;
    EXPECT_EQ(TuningCorrection::apply(*hiss, true), TuningOutcome::NoPitch);
    EXPECT_EQ(hiss->tune, 0);
    EXPECT_EQ(TuningCorrection::describe(*hiss, TuningOutcome::NoPitch),
              "No clear pitch in this sample (a drum or a noise?). Set its original key by hand.");
    EXPECT_EQ(TuningCorrection::describe(*hiss, TuningOutcome::Off), "");

    const auto ownTune = toneSample(440, 69, RootSource::WavFile, "/s/own.wav");
    // The file's own tune wins even with correction on. This tone is exactly on its key, so a
    // correction would have given 0, not 7.
    ownTune->fileTune = 7;
    EXPECT_EQ(TuningCorrection::apply(*ownTune, true), TuningOutcome::FileTuneKept);
    EXPECT_EQ(ownTune->tune, 7);
    EXPECT_EQ(TuningCorrection::describe(*ownTune, TuningOutcome::FileTuneKept), "own.wav sets its own tune (+7 cents); we kept it.");
    EXPECT_EQ(TuningCorrection::tuneText(*ownTune), "Tune +7 cents (from the file)");

    const auto pad = OnePerKey::silentPad(30);
    pad->tune = 5;
    EXPECT_EQ(TuningCorrection::apply(*pad, true), TuningOutcome::Layout);
    EXPECT_EQ(pad->tune, 0);
    // The switch is looked at before the layout: the same pad that gave Layout above gives Off
    // here.
    EXPECT_EQ(TuningCorrection::apply(*pad, false), TuningOutcome::Off);
    EXPECT_EQ(TuningCorrection::describe(*pad, TuningOutcome::Layout),
              "One per key: each file plays at its own pitch on its key, so it is not tuned.");
    EXPECT_EQ(TuningCorrection::tuneText(*pad), "");
}

TEST(TuningCorrection, SwitchedOff) {
    const auto a = toneSample(440, 69);
    // With correction off the file's tune is still applied, so a ends at -4. b has none and ends
    // at 0, and the 9 left on the laid out sample is cleared.
    a->fileTune = -4;
    const auto b = toneSample(440, 69);
    const auto laid = toneSample(440, 40, RootSource::Layout);
    laid->tune = 9;
    const auto counts = TuningCorrection::applyAll({a, b, laid}, false);
    // All three count as Off, the laid out one too, so the counts say nothing of layouts or file
    // tunes while the switch is off.
    EXPECT_EQ(counts, (std::map<TuningOutcome, int>{{TuningOutcome::Off, 3}}));
    EXPECT_EQ(a->tune, -4);
    EXPECT_EQ(b->tune, 0);
    EXPECT_EQ(laid->tune, 0);
    EXPECT_EQ(TuningCorrection::summary(counts, false), "Correct tuning is off: each sample keeps its file's own tune, or none.");
    // The switch decides the text; counts left from an earlier run with correction on do not show
    // through.
    EXPECT_EQ(TuningCorrection::summary({{TuningOutcome::Corrected, 3}, {TuningOutcome::NoPitch, 1}}, false),
              "Correct tuning is off: each sample keeps its file's own tune, or none.");
}

TEST(TuningCorrection, Summaries) {
    using Counts = std::map<TuningOutcome, int>;
    // The parts come in a fixed order: tuned, file's own tune, other key, no pitch, laid out.
    // Outcomes with no count are left out. Each part agrees with its own number, verb and pronoun
    // alike ("1 keeps its file's", "2 keep their files'"), and the word "samples" appears only
    // with the tuned ones. Off counts and an empty map add no part, which leaves the bare "is on".
    const std::pair<Counts, const char*> cases[] = {
        {{{TuningOutcome::Corrected, 3}, {TuningOutcome::NoPitch, 1}}, "Correct tuning: 3 samples tuned to their keys; 1 has no clear pitch."},
        {{{TuningOutcome::Corrected, 1}, {TuningOutcome::FileTuneKept, 2}}, "Correct tuning: 1 sample tuned to its key; 2 keep their files' own tune."},
        {{{TuningOutcome::KeyDiffers, 1}, {TuningOutcome::Layout, 1}},
         "Correct tuning: 1 sounds another key than it says (its key was kept); 1 is laid out one per key (not tuned)."},
        {{{TuningOutcome::KeyDiffers, 2}, {TuningOutcome::Layout, 4}, {TuningOutcome::NoPitch, 2}, {TuningOutcome::FileTuneKept, 1}},
         "Correct tuning: 1 keeps its file's own tune; 2 sound another key than they say (their keys were kept); 2 have no clear pitch; "
         "4 are laid out one per key (not tuned)."},
        {{{TuningOutcome::Off, 2}}, "Correct tuning is on."},
        {{}, "Correct tuning is on."},
    };
    for (const auto& [counts, text] : cases) EXPECT_EQ(TuningCorrection::summary(counts, true), text);
}

TEST(TuningCorrection, HeardTexts) {
    // Fills in a result by hand, so only the wording is tested and no analysis runs. 261.6256 Hz
    // is shown with one decimal as 261.6.
    auto heard = [](int cents) {
        PitchResult p;
        p.hz = 261.6256;
        p.note = 60;
        p.cents = cents;
        return TuningCorrection::heardText(p);
    };
    EXPECT_EQ(heard(0), "Heard C4 (261.6 Hz), in tune.");
    // The direction is told by the word and not by a sign, and the singular "cent" holds on both
    // sides of zero.
    EXPECT_EQ(heard(-1), "Heard C4 (261.6 Hz), 1 cent flat.");
    EXPECT_EQ(heard(-2), "Heard C4 (261.6 Hz), 2 cents flat.");
    EXPECT_EQ(heard(1), "Heard C4 (261.6 Hz), 1 cent sharp.");
    EXPECT_EQ(TuningCorrection::signedText(12), "+12");
    EXPECT_EQ(TuningCorrection::signedText(-7), "-7");
    // Zero takes no plus sign.
    EXPECT_EQ(TuningCorrection::signedText(0), "0");
}

TEST(TuningCorrection, TheCacheFollowsTrimLoopAndChannelOnly) {
    const auto sample = toneSample(440, 69);
    // This first call analyses the tone and fills the cache that the next steps test.
    EXPECT_EQ(TuningCorrection::hear(*sample).note, 69);
    // Other audio behind the same sample shows whether the analysis runs again.
    sample->audio = std::make_shared<DecodedWav>(DecodedWav{AudioBuffer{{std::vector<float>(11025, 0.0f)}, 44100}});
    ImportEdits louder = sample->edits;
    louder.gainDb = 6;
    louder.fadeInFrames = 100;
    sample->edits = louder;
    // The audio is silent by now, so a 69 can only come from the cache: gain and fade do not make
    // it stale.
    EXPECT_EQ(TuningCorrection::hear(*sample).note, 69);
    ImportEdits trimmed = louder;
    trimmed.trimStart = 10;
    sample->edits = trimmed;
    // Moving the trim start by ten frames is enough to analyse again, and this time the silent
    // audio is heard.
    EXPECT_EQ(TuningCorrection::hear(*sample).reason, "silent");
    EXPECT_EQ(TuningCorrection::lastHeard(*sample)->reason, "silent");
    // A copy is another sample with nothing heard yet.
    EXPECT_FALSE(TuningCorrection::lastHeard(*sample->withEdits(trimmed)));
}

TEST(TuningCorrection, SeveralThreadsHearAtOnce) {
    std::vector<SamplePtr> samples;
    // The vector is complete before a thread starts; the threads hold a reference to it, and
    // growing it then would move the elements under them.
    for (int i = 0; i < 4; ++i) samples.push_back(toneSample(440, 69));
    std::vector<std::thread> threads;
    // Sample 0 is in every list, so four threads may ask for the same cache entry at once, while
    // each also has a sample to hear by its own number. i is captured by value because the loop
    // goes on changing it.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&samples, i] { TuningCorrection::prepare({samples[std::size_t(i)], samples[0]}); });
    for (auto& thread : threads) thread.join();
    // lastHeard does not analyse and has nothing for an unheard sample, so these notes were stored
    // by prepare. The threads must be joined before this is read.
    for (const auto& sample : samples) EXPECT_EQ(TuningCorrection::lastHeard(*sample)->note, 69);
}

}  // namespace
}  // namespace plexa::audio
