// Loading files into samples, root keys, key order and the plan's texts.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Import/import_plan.hpp"
#include "Audio/Import/sample_render.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

using namespace fixtures;

// Checks the path from a file's bytes to a mapped Multisample: loading, the choice of root key,
// loops, suggested names, key ranges and the first problem to report. wavOf makes mono 16-bit WAV
// bytes for ImportPlan::load, with extra chunks such as the sampler chunk placed before the audio.
// keyed skips loading and builds a small sample with given keys for the tests of order and
// mapping. Samples are handled through pointers, so a change made to one after it was put in a
// list is seen through that list too.
Bytes wavOf(const std::vector<float>& samples, int rate, const std::vector<Bytes>& extra = {}) {
    Bytes data;
    for (auto v : SampleRender::toPcm16(samples)) putLe(data, std::uint16_t(v), 2);
    std::vector<Bytes> chunks{fmtChunk(1, 1, rate, 16)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(riffChunk("data", data));
    return wavFile(chunks);
}

SamplePtr keyed(const std::string& name, int root, int top = 127) {
    auto sample = sampleOf(AudioBuffer{{std::vector<float>(10, 0.1f)}, 44100}, "/s/" + name);
    sample->rootKey = root;
    sample->topKey = top;
    return sample;
}

TEST(RootKeyFinder, NotesInFileNames) {
    // C-1 is 0, so A#2 is 3 * 12 + 10 = 46. With two notes in a name the later one wins (C4 over
    // Ab3), unless it is out of range: Cb-1 would be -1, so E2 stands. G#9 would be 128 and gives
    // nothing. A bare number counts when it stands apart, as in kick_036, but not in x036.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"/x/Str_A#2_ff.wav", 46}, {"Ab3 C4.wav", 60},  {"E2 Cb-1.flac", 40}, {"kick_036.wav", 36}, {"A10.wav", std::nullopt},
        {"Bass3.wav", std::nullopt}, {"Piano 128.wav", std::nullopt}, {"/a.b/c#3", 49}, {"G9.wav", 127}, {"G#9.wav", std::nullopt},
        {"C-1.wav", 0}, {"036.wav", 36}, {"x036.wav", std::nullopt}, {"Db4 loop.aif.wav", 61}, {"B-1.wav", 11},
    };
    for (const auto& [path, note] : cases) EXPECT_EQ(RootKeyFinder::noteFromName(path), note) << path;
}

TEST(ImportPlan, RootKeysFromTheFileTheNameOrThePitch) {
    // A quarter of a second of A4, key 69.
    const auto tone = sine(440, 44100, 11025, 0.5);
    struct Case {
        const char* name;
        Bytes file;
        const char* path;
        int root;
        RootSource source;
        const char* text;
    };
    // The rows go down the order of preference: the file's sampler chunk, the note in the name,
    // the detected pitch, and key 60 as a guess when noise yields no pitch. The first row's
    // fraction is half a semitone, yet fileTune must stay 0.
    const Case cases[] = {
        {"sampler chunk beats the name", wavOf(tone, 44100, {smplChunk(62, 0x80000000u, 0, 0, 0)}), "/s/Piano_C4.wav", 62,
         RootSource::WavFile, "D4 (from the file)"},
        {"the name", wavOf(tone, 44100), "/s/Piano_C4.wav", 60, RootSource::FileName, "C4 (from the name)"},
        {"the pitch", wavOf(tone, 44100), "/s/tone.wav", 69, RootSource::Pitch, "A4 (detected, 0 cents)"},
        {"a guess", wavOf(noise(11025, 2, 0.5), 44100), "/s/hit.wav", 60, RootSource::Guess, "C4 (a guess \u2014 check it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = ImportPlan::load(c.path, c.file);
        EXPECT_EQ(sample->rootKey, c.root);
        EXPECT_EQ(sample->rootSource, c.source);
        EXPECT_EQ(ImportPlan::rootText(*sample), c.text);
        EXPECT_EQ(sample->path, c.path);
        EXPECT_EQ(sample->topKey, 127);
        EXPECT_EQ(sample->tune, 0);
        EXPECT_EQ(sample->fileTune, 0);  // the file's pitch fraction is not used
        EXPECT_FALSE(sample->isPad);
        EXPECT_EQ(sample->edits.normalizeTargetDb, -0.3);
    }
    auto detected = ImportPlan::load("/s/tone.wav", wavOf(tone, 44100));
    // Once the key differs from the detected one, the text leaves out the cents, which were
    // measured against A4.
    detected->rootKey = 70;
    EXPECT_EQ(ImportPlan::rootText(*detected), "A#4 (detected)");
    detected->rootSource = RootSource::User;
    EXPECT_EQ(ImportPlan::rootText(*detected), "A#4");
}

TEST(ImportPlan, LoopsFromTheFile) {
    const std::vector<float> audio(100, 0.25f);
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
        std::optional<FrameLoop> loop;
    };
    // The sampler chunk's end is inclusive, so with 100 frames 99 is the last valid end. A loop
    // that fails the check is dropped, and the file still loads.
    const Case cases[] = {
        {"ends on the last frame", 10, 99, FrameLoop{10, 99}},
        {"ends past it", 10, 100, std::nullopt},
        {"start not below end", 50, 50, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A unity note of -1 is no valid key, so the root comes from C3 in the name, 48.
        const auto sample = ImportPlan::load("/s/Loop_C3.wav", wavOf(audio, 44100, {smplChunk(-1, 0, 1, c.start, c.end)}));
        EXPECT_EQ(sample->edits.loop, c.loop);
        EXPECT_EQ(sample->rootKey, 48);
    }
    try {
        ImportPlan::load("/s/x.wav", Bytes(5, 0));
        // Reached when load throws nothing; without it an accepted file would pass the test.
        FAIL();
    } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "not a WAV, FLAC, M4A, AAC or CAF file");
    }
}

TEST(ImportPlan, SuggestedNames) {
    // Notes and numbers are removed, and runs of separators shrink to one space. If nothing is
    // left, as with C4.wav, the default name is used.
    const std::pair<const char*, const char*> cases[] = {
        {"/s/Rhodes_C3_soft_01.wav", "Rhodes soft"}, {"/s/C4.wav", "New Multisample"}, {"/s/My--Pad  A#2 -- 7.wav", "My Pad"},
        {"/s/Strings.wav", "Strings"},
    };
    // Skips the leading "/s/", which keyed adds again.
    for (const auto& [path, name] : cases) EXPECT_EQ(ImportPlan::suggestName({keyed(path + 3, 60)}), name) << path;
    EXPECT_EQ(ImportPlan::suggestName({}), "New Multisample");
}

TEST(ImportPlan, KeyOrderAndAutoMap) {
    const auto b = keyed("b.wav", 60);
    const auto a = keyed("A.wav", 60);
    const auto low = keyed("low.wav", 36);
    const auto ordered = ImportPlan::inKeyOrder({b, a, low});
    // Equal root keys are ordered by name, so A.wav comes before b.wav although it was passed
    // second.
    EXPECT_EQ(ordered, (std::vector<SamplePtr>{low, a, b}));
    try {
        ImportPlan::autoMap({b, a, low});
        FAIL();
    } catch (const InvalidArgumentError& e) {
        EXPECT_STREQ(e.what(), "two samples share an original key; change one before mapping");
    }
    // The refused mapping has changed no top key here; the shared key is found before anything is
    // written.
    EXPECT_EQ(low->topKey, 127);
    b->rootKey = 72;
    ImportPlan::autoMap({b, a, low});
    // The border lies midway between neighbouring roots: (36 + 60) / 2 = 48 and (60 + 72) / 2 =
    // 66. The highest sample reaches up to 127.
    EXPECT_EQ(low->topKey, 48);
    EXPECT_EQ(a->topKey, 66);
    EXPECT_EQ(b->topKey, 127);
    const auto mapped = ImportPlan::inKeyOrder({b, a, low});
    EXPECT_EQ(ImportPlan::lowOf(mapped, 0), 0);
    // A sample begins one key above the previous sample's top, 48 + 1 = 49; the first begins at 0.
    EXPECT_EQ(ImportPlan::lowOf(mapped, 1), 49);
    EXPECT_EQ(ImportPlan::keysText(mapped, 0), "C-1\u2013C3");
    EXPECT_EQ(ImportPlan::keysText(mapped, 2), "G4\u2013G9");
    // The top now equals the low key 49, so a single note is shown instead of a range. At 40 the
    // top lies below it and no key remains.
    a->topKey = 49;
    EXPECT_EQ(ImportPlan::keysText(mapped, 1), "C#3");
    a->topKey = 40;
    EXPECT_EQ(ImportPlan::keysText(mapped, 1), "no keys");
    EXPECT_THROW(ImportPlan::autoMap({}), InvalidArgumentError);
}

TEST(ImportPlan, Problems) {
    std::vector<SamplePtr> many;
    // The keys run from 0 to 127 and the last sample repeats key 0, so this list is both too long
    // and has a shared key.
    for (int i = 0; i < 129; ++i) many.push_back(keyed("s" + std::to_string(i) + ".wav", i % 128, i % 128));
    struct Case {
        const char* name;
        std::vector<SamplePtr> samples;
        std::optional<std::string> multisample;
        std::optional<std::string> problem;
    };
    // The order of the checks matters, since one problem is reported at a time: a missing name
    // comes before the count, and the count before shared keys. Spaces and tabs alone are no name.
    // In the "top not above" row, 65 does not exceed the lower sample's top of 70, which is the
    // A#4 in the message.
    const Case cases[] = {
        {"none", {}, "X", "Add one or more WAV files."},
        {"129 and no name", many, std::nullopt, "Give the Multisample a name."},
        {"one and a blank name", {keyed("a.wav", 60)}, " \t", "Give the Multisample a name."},
        {"129", many, "X", "A Multisample holds at most 128 samples."},
        {"shared key", {keyed("b.wav", 60, 70), keyed("A.wav", 60, 127)}, "X", "A.wav and b.wav share the original key C4; change one of them."},
        {"top not above", {keyed("low.wav", 40, 70), keyed("high.wav", 60, 65)}, "X",
         "high.wav must reach above A#4; use Auto-map or raise its top key."},
        {"fine", {keyed("low.wav", 40, 50), keyed("high.wav", 60, 127)}, "Keys", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportPlan::problem(c.samples, c.multisample), c.problem) << c.name;
}

}  // namespace
}  // namespace plexa::audio
