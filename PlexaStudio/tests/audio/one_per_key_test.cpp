// Laying files out one per key, and the window's layout state.
#include "Audio/Import/one_per_key.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

using namespace fixtures;

// Builds small in-memory samples and checks how they are spread over the keyboard, one file per
// key, and how that spread is undone. OnePerKey does the stateless part: it sorts by file name,
// writes keys into the samples it is given and returns the range, the pads and any problem, from
// which the status text is made. KeyLayout wraps it with state, saving each sample's own keys
// before the first layout so that restore can put them back, while leave drops them. Samples are
// held by pointer, so a test sees a layout's changes through the vector it passed in. They start
// at root 60 and tune 3, values a layout visibly replaces.
std::vector<SamplePtr> files(int count, RootSource source = RootSource::Guess) {
    std::vector<SamplePtr> out;
    for (int i = 0; i < count; ++i) {
        auto sample = sampleOf(AudioBuffer{{std::vector<float>(4, 0.1f)}, 44100}, "/kit/hit" + std::to_string(i + 1) + ".wav");
        sample->rootKey = 60;
        sample->rootSource = source;
        sample->tune = 3;
        out.push_back(sample);
    }
    return out;
}

TEST(OnePerKey, Layouts) {
    struct Case {
        const char* name;
        int files;
        int firstKey;
        bool silent;
        int expectedFirst;
        std::vector<int> padKeys;
    };
    // The first key gives way when the files would run past key 127: 20 files from 120 would end
    // on 139, so they start at 128 - 20 = 108. Pads appear only where keys are left over, one just
    // below the first file and one on 127. Files ending on 127 need no upper pad, and files
    // starting on 0 need no lower one.
    const Case cases[] = {
        {"20 files from 120", 20, 120, true, 108, {107}},
        {"128 files", 128, 50, true, 0, {}},
        {"one file on key 0", 1, 0, true, 0, {127}},
        {"pads on both sides", 3, 36, true, 36, {35, 127}},
        {"no silence", 3, 36, false, 36, {}},
        {"first key clamped", 2, -9, true, 0, {127}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto samples = files(c.files);
        const auto result = OnePerKey::layout(samples, c.firstKey, c.silent);
        EXPECT_FALSE(result.problem);
        EXPECT_EQ(result.firstKey, c.expectedFirst);
        EXPECT_EQ(result.lastKey, c.expectedFirst + c.files - 1);
        EXPECT_EQ(result.files, c.files);
        std::vector<int> pads;
        for (const auto& pad : result.pads) pads.push_back(pad->rootKey);
        EXPECT_EQ(pads, c.padKeys);
        // The order is worked out again from the names, because hit10 must follow hit9 and not
        // hit1. Root and top key are equal, so each file covers a single key, and the tune of 3
        // must be back at 0 for the file to sound at its own pitch.
        const auto ordered = OnePerKey::fileOrder(samples);
        for (int i = 0; i < c.files; ++i) {
            EXPECT_EQ(ordered[std::size_t(i)]->rootKey, c.expectedFirst + i);
            EXPECT_EQ(ordered[std::size_t(i)]->topKey, c.expectedFirst + i);
            EXPECT_EQ(ordered[std::size_t(i)]->tune, 0);
            EXPECT_EQ(ordered[std::size_t(i)]->rootSource, RootSource::Layout);
        }
    }
    // With no files the range is empty: the last key is 40 + 0 - 1 = 39, one below the first. The
    // status then asks for files instead of naming a range.
    const auto none = OnePerKey::layout({}, 40, true);
    EXPECT_EQ(none.lastKey, 39);
    EXPECT_EQ(OnePerKey::status(none, true), "Add the files to lay out one per key.");
}

// One file more than the 128 keys is refused before a sample is touched, so root 60 and tune 3
// survive. KeyLayout hands the problem back as its status text and must stay inactive with nothing
// saved, or a later restore would act on a layout that never took place.
TEST(OnePerKey, TooManyFilesChangeNothing) {
    auto samples = files(129);
    const auto result = OnePerKey::layout(samples, 36, true);
    EXPECT_EQ(result.problem, "A Multisample holds at most 128 samples, one per key; these are 129 files.");
    for (const auto& sample : samples) EXPECT_EQ(sample->rootKey, 60);
    KeyLayout layout;
    EXPECT_EQ(layout.layOut(samples), "A Multisample holds at most 128 samples, one per key; these are 129 files.");
    EXPECT_FALSE(layout.active);
    EXPECT_TRUE(layout.saved.empty());
    for (const auto& sample : samples) EXPECT_EQ(sample->tune, 3);
}

// Key names put 60 at C4, so 36 is C2, twelve files end on 47 or B2, and the full range runs from
// C-1 to G9. The second argument picks the wording for the keys outside the files. A single file
// names one key instead of a range, and 128 files leave no other keys to describe.
TEST(OnePerKey, Statuses) {
    auto twelve = files(12);
    const auto result = OnePerKey::layout(twelve, 36, true);
    EXPECT_EQ(OnePerKey::status(result, true), "12 files laid out one per key from C2 to B2, in file-name order; other keys are silent.");
    EXPECT_EQ(OnePerKey::status(result, false),
              "12 files laid out one per key from C2 to B2, in file-name order; the first and last files also play the keys beyond them, "
              "transposed.");
    auto one = files(1);
    EXPECT_EQ(OnePerKey::status(OnePerKey::layout(one, 60, true), true), "1 file laid out on C4, in file-name order; other keys are silent.");
    auto all = files(128);
    EXPECT_EQ(OnePerKey::status(OnePerKey::layout(all, 0, true), true),
              "128 files laid out one per key from C-1 to G9, in file-name order; they fill the whole keyboard.");
}

// One per key is suggested for two or more files whose roots say nothing useful: either guessed,
// or detected by pitch and all the same. Two detected roots of 60 qualify, but 60 and 61 do not.
// One root set by the user among guesses is enough to turn the suggestion off.
TEST(OnePerKey, ShouldChoose) {
    EXPECT_TRUE(OnePerKey::shouldChoose(files(2)));
    EXPECT_FALSE(OnePerKey::shouldChoose(files(2, RootSource::FileName)));
    EXPECT_FALSE(OnePerKey::shouldChoose(files(1)));
    auto detected = files(2, RootSource::Pitch);
    EXPECT_TRUE(OnePerKey::shouldChoose(detected));
    detected[1]->rootKey = 61;
    EXPECT_FALSE(OnePerKey::shouldChoose(detected));
    auto mixed = files(3);
    mixed[2]->rootSource = RootSource::User;
    EXPECT_FALSE(OnePerKey::shouldChoose(mixed));
}

// Runs of digits compare as numbers, so kick2 comes before kick10. Folder, letter case and leading
// zeros are ignored, which makes "Snare 7" and "snare 007" equal.
TEST(OnePerKey, NaturalOrder) {
    EXPECT_LT(OnePerKey::naturalOrder("/a/kick2.wav", "/b/kick10.wav"), 0);
    EXPECT_GT(OnePerKey::naturalOrder("kick10", "kick2"), 0);
    EXPECT_EQ(OnePerKey::naturalOrder("/x/Snare 7", "/y/snare 007"), 0);
    EXPECT_LT(OnePerKey::naturalOrder("abc", "abcd"), 0);
    EXPECT_EQ(OnePerKey::naturalOrder("", ""), 0);
    EXPECT_LT(OnePerKey::naturalOrder("a", "b"), 0);
    // Two of these names tie. The file in /a must still come before the one in /z although it was
    // passed in later, so the result does not depend on the order in which files were added.
    auto samples = files(3);
    samples[0]->path = "/z/snare 007";
    samples[1]->path = "/a/Snare 7";
    samples[2]->path = "/m/snare 6";
    const auto ordered = OnePerKey::fileOrder(samples);
    EXPECT_EQ(ordered, (std::vector<SamplePtr>{samples[2], samples[1], samples[0]}));
}

TEST(OnePerKey, SilentPads) {
    const auto pad = OnePerKey::silentPad(42);
    EXPECT_EQ(pad->path, "(silent)");
    EXPECT_TRUE(pad->isPad);
    EXPECT_EQ(pad->rootKey, 42);
    EXPECT_EQ(pad->topKey, 42);
    EXPECT_EQ(pad->rootSource, RootSource::Layout);
    // 480 frames at 48000 Hz are 10 ms of sound.
    EXPECT_EQ(pad->audio->audio.frames(), 480);
    EXPECT_EQ(pad->audio->audio.rate, 48000);
    EXPECT_EQ(pad->audio->sourceBits, 16);
    EXPECT_EQ(pad->audio->kind, "WAV");
    EXPECT_FALSE(pad->audio->sampleInfo);
    EXPECT_EQ(OnePerKey::layouts(), (std::vector<std::string>{"By original key", "One per key (drums, loops, phrases)"}));
}

TEST(KeyLayout, LayingOutAndRestoring) {
    auto samples = files(3);
    samples[0]->rootKey = 40;
    samples[0]->topKey = 45;
    samples[0]->rootSource = RootSource::FileName;
    KeyLayout layout;
    EXPECT_EQ(layout.layOut(samples), "3 files laid out one per key from C2 to D2, in file-name order; other keys are silent.");
    EXPECT_TRUE(layout.active);
    // Three files on 36 to 38 plus the pads on 35 and 127 make five zones, and the lower pad comes
    // first.
    EXPECT_EQ(layout.zones(samples).size(), 5u);
    EXPECT_EQ(layout.zones(samples).front()->rootKey, 35);
    // Three files fit no higher than 125 to 127, so the wanted 126 becomes 125 and is written back
    // to firstKey. This second layout must not save again, or restore would bring back laid-out
    // keys in place of 40 and 45.
    layout.firstKey = 126;
    layout.layOut(samples);
    EXPECT_EQ(layout.firstKey, 125);
    EXPECT_EQ(layout.laidFirstKey, 125);
    // A file added while laid out is saved with the keys it has then.
    auto added = files(1)[0];
    added->path = "/kit/hit9.wav";
    added->rootKey = 90;
    samples.push_back(added);
    layout.layOut(samples);
    EXPECT_TRUE(layout.restore(samples));
    EXPECT_FALSE(layout.active);
    EXPECT_TRUE(layout.pads.empty());
    EXPECT_EQ(samples[0]->rootKey, 40);
    EXPECT_EQ(samples[0]->topKey, 45);
    EXPECT_EQ(samples[0]->rootSource, RootSource::FileName);
    EXPECT_EQ(samples[1]->tune, 3);
    EXPECT_EQ(added->rootKey, 90);
    // Once restored, the zones are just the four samples, without pads.
    EXPECT_EQ(layout.zones(samples).size(), 4u);

    // This sample joins after the layout and has no saved keys, so restore reports false. Its path
    // is the same as the first sample's, and that does not count as a match.
    layout.layOut(samples);
    auto late = files(1)[0];
    samples.push_back(late);
    EXPECT_FALSE(layout.restore(samples));
}

// Leaving is the opposite of restoring: the laid-out keys stay and become the user's own. The
// source changes from Layout to User, and the saved keys go, so there is nothing left to restore.
TEST(KeyLayout, LeavingKeepsTheLaidOutKeys) {
    auto samples = files(2);
    KeyLayout layout;
    layout.layOut(samples);
    const int key = samples[1]->rootKey;
    layout.leave(&samples);
    EXPECT_EQ(samples[1]->rootKey, key);
    EXPECT_EQ(samples[1]->rootSource, RootSource::User);
    EXPECT_FALSE(layout.active);
    EXPECT_TRUE(layout.saved.empty());
}

}  // namespace
}  // namespace plexa::audio
