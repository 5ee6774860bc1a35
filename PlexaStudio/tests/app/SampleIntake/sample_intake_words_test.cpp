// The sample import window's texts as tables: typed keys, the information lines, the gain label,
// the hover lines, the add sentences, the file list's rows and the created report.
#include "Views/SampleIntake/sample_intake_words.hpp"

#include "Audio/Import/one_per_key.hpp"
#include "Audio/Import/sample_render.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace plexa::views {
namespace sample_intake_words_test {

using audio::SamplePtr;

// Builds a silent, untrimmed sample for the tests below, which change only the fields they are
// about. The length in seconds is frames divided by rate, so the defaults give exactly 1 s, while
// the same 48000 frames last 0.5 s at 96000. There is no low key to pass: the expected texts start
// a sample's range one key above the top key of the sample before it.
SamplePtr wordsSample(const std::string& path, int root, int top, int rate = 48000, int channels = 1, std::int64_t frames = 48000) {
    auto audio = std::make_shared<audio::DecodedWav>();
    audio->audio.rate = rate;
    audio->audio.channels.assign(std::size_t(channels), std::vector<float>(std::size_t(frames), 0.0f));
    audio->sourceBits = 16;
    // The local variable audio hides the namespace only for plain uses of the name. Before "::"
    // the compiler looks up namespaces and types alone, so audio::ImportedSample still resolves.
    auto sample = std::make_shared<audio::ImportedSample>();
    sample->path = path;
    sample->audio = audio;
    sample->rootKey = root;
    sample->topKey = top;
    // This root source is what puts "(from the name)" after the key in the information line; a
    // guessed root is marked with "?" in the file list instead.
    sample->rootSource = audio::RootSource::FileName;
    return sample;
}

TEST(SampleIntakeWindow, ParseKeyReadsNumbersAndNoteNames) {
    struct Case {
        const char* text;
        // Key 0 is a valid answer ("0" and "C-1"), so text that is no key has to come back as
        // nullopt and not as a number.
        std::optional<double> key;
    };
    // A note's number is (octave + 1) * 12 plus its semitone: C#3 is 4 * 12 + 1 = 49. An
    // accidental may cross the octave, so B#3 is 59 + 1 = 60. The limit of 0 to 127 applies to the
    // result: G#9 would be 128 and Cb-1 would be -1, so both are refused. The letter may be in
    // either case, but a flat must be a small b, hence "eb2" is read and "CB4" is not.
    const Case cases[] = {{"C4", 60},   {"C#3", 49},  {"A4", 69},     {"C-1", 0},     {"G9", 127},   {"B#3", 60},
                          {"eb2", 39},  {" 48 ", 48}, {"+12", 12},    {"0", 0},       {"127", 127},  {"200", std::nullopt},
                          {"-1", std::nullopt},       {"H2", std::nullopt},           {"C10", std::nullopt},
                          {"G#9", std::nullopt},      {"Cb-1", std::nullopt},         {"", std::nullopt},
                          {"C 4", 60},  {"CB4", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(SampleIntakeWords::parseKey(QString::fromUtf8(c.text)), c.key) << c.text;
}

TEST(SampleIntakeEdits, GainLabelAndKeyboardNames) {
    struct Case {
        double gain;
        bool normalize;
        const char* label;
    };
    // The sign follows the rounded value: -0.04 rounds to zero at one decimal and must not show as
    // "-0.0 dB". With normalize on, the label ignores the gain, here 6.
    for (const Case& c : {Case{3.5, false, "+3.5 dB"}, Case{-2, false, "-2.0 dB"}, Case{0, false, "0.0 dB"}, Case{-0.04, false, "0.0 dB"},
                          Case{6, true, "NORM."}}) {
        audio::ImportEdits edits;
        edits.gainDb = c.gain;
        edits.normalize = c.normalize;
        EXPECT_EQ(SampleIntakeWords::gainLabel(edits), QString::fromUtf8(c.label)) << c.gain;
    }
    EXPECT_EQ(SampleIntakeWords::keyboardName("duderu"), "DUDERU");
    EXPECT_EQ(SampleIntakeWords::keyboardName("nautilus"), "NAUTILUS");
    // Two ids may share one display name, so the name can't be turned back into the id.
    EXPECT_EQ(SampleIntakeWords::keyboardName("oasys"), "NAUTILUS");
}

TEST(SampleIntakeEdits, InformationLineNamesKeyFormatLengthAndMarkers) {
    struct Case {
        int rate;
        int channels;
        int bits;
        bool isFloat;
        const char* kind;
        // Bounds are in frames, not seconds: 24000 at 48,000 Hz reads 0.500 s, and 47999 rounds up
        // to 1.000 s. Without a loop the line says "Plays once".
        std::optional<audio::FrameLoop> loop;
        const char* first;
        const char* second;
    };
    // The first line gives the length to two decimals and the second to three: 48000 frames at
    // 44,100 Hz are 1.09 s and 1.088 s. The compressed case has 16 source bits, yet its text
    // leaves the bit depth out. Only the 96,000 Hz case expects the note about the saved rate.
    const Case cases[] = {
        {48000, 1, 24, false, "WAV", std::nullopt, "Original key C4 (from the name) · 48,000 Hz · 24-bit mono · 1.00 s",
         "Start 0.000 s · End 1.000 s · Plays once"},
        {48000, 2, 16, false, "FLAC", audio::FrameLoop(24000, 47999),
         "Original key C4 (from the name) · 48,000 Hz · FLAC, 16-bit stereo · 1.00 s", "Start 0.000 s · End 1.000 s · Loop 0.500 s – 1.000 s"},
        {96000, 1, 32, true, "WAV", std::nullopt, "Original key C4 (from the name) · 96,000 Hz · 32-bit float mono · 0.50 s (saved at 48,000 Hz)",
         "Start 0.000 s · End 0.500 s · Plays once"},
        {44100, 3, 16, false, "M4A (AAC)", std::nullopt,
         "Original key C4 (from the name) · 44,100 Hz · M4A (AAC) (compressed: its sound is kept as decoded) 3 channels · 1.09 s",
         "Start 0.000 s · End 1.088 s · Plays once"},
    };
    for (const Case& c : cases) {
        SamplePtr sample = wordsSample("/music/Piano C4.wav", 60, 127, c.rate, c.channels);
        // Works on a copy of the decoded audio and then points the sample at it, keeping the rate
        // and channels from wordsSample while the format fields change.
        auto audio = std::make_shared<audio::DecodedWav>(*sample->audio);
        audio->sourceBits = c.bits;
        audio->isFloat = c.isFloat;
        audio->kind = c.kind;
        sample->audio = audio;
        sample->edits.loop = c.loop;
        const QString text = SampleIntakeWords::infoText(*sample);
        // The two lines are compared separately, so a failure shows which one differs; a third
        // line would go unnoticed here.
        EXPECT_EQ(text.section('\n', 0, 0), QString::fromUtf8(c.first)) << c.kind;
        EXPECT_EQ(text.section('\n', 1, 1), QString::fromUtf8(c.second)) << c.kind;
    }
}

TEST(SampleIntakeKeyboard, HoverTextsNameTheSampleAndTheDistance) {
    SamplePtr low = wordsSample("/m/Low C4.wav", 60, 63);
    SamplePtr high = wordsSample("/m/High.wav", 67, 70);
    // Zones are ordered by top key and meet without gaps: the first plays 0 to 63, the second 64
    // to 70, and keys above 70 play nothing.
    const std::vector<SamplePtr> zones{low, high};
    struct Case {
        // -1 means that the pointer is on no key; the text then describes the selected sample, if
        // there is one.
        int key;
        const audio::ImportedSample* selected;
        const char* text;
    };
    // The distance is the key minus the root of the zone that holds it. Key 66 lies in the second
    // zone, whose root is 67, so it plays one semitone lower, although it is above the first
    // sample's root too.
    const Case cases[] = {
        {60, nullptr, "C4 plays Low C4.wav, at its own pitch."},
        {62, nullptr, "D4 plays Low C4.wav, 2 semitones higher than recorded."},
        {59, nullptr, "B3 plays Low C4.wav, 1 semitone lower than recorded."},
        {66, nullptr, "F#4 plays High.wav, 1 semitone lower than recorded."},
        {80, nullptr, "G#5: no sample plays this key."},
        {-1, high.get(), "High.wav plays E4–A#4. Point at a key to see which sample it plays; click to choose that sample."},
        {-1, nullptr, "Point at a key to see which sample it plays."},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleIntakeWords::hoverText(zones, c.key, c.selected), QString::fromUtf8(c.text)) << c.key;
    EXPECT_EQ(SampleIntakeWords::hoverText({}, 60, nullptr), "C4");
    EXPECT_EQ(SampleIntakeWords::hoverText({}, -1, nullptr), "");
    // The pad stands first in the list and takes the low keys. Key 30 falls in it, so the text
    // explains the silence instead of naming a file and a distance.
    const std::vector<SamplePtr> padded{audio::OnePerKey::silentPad(35), low};
    EXPECT_EQ(SampleIntakeWords::hoverText(padded, 30, nullptr), "F#1 is silent: One per key leaves the keys outside the files silent.");
}

TEST(SampleIntakeAdd, AddSentencesTellWhatWasAddedAndWhatNot) {
    const QString spread = " Use Auto-map to spread the keys between the samples again. For drums, loops and phrases, choose One per key.";
    struct Case {
        QStringList names;
        // The note brings its own leading space, as the sentence is joined to it without one.
        QString note;
        bool mapped;
        // Counts the samples in the list, not the files just added: the last case has 3 listed and
        // none added.
        int listed;
        QStringList reasons;
        QString text;
    };
    // The Auto-map hint is expected where files were added, the keys were not mapped, two samples
    // are listed and no note is given. One added file is named, several are counted. Reasons are
    // joined with "; " and get one closing full stop, so they carry none themselves.
    const Case cases[] = {
        {{}, {}, false, 0, {}, "No file was added."},
        {{"a.wav"}, {}, true, 1, {}, "Added a.wav."},
        {{"a.wav", "b.wav"}, {}, true, 2, {"c.wav: not a WAV file"}, "Added 2 files. Not added: c.wav: not a WAV file."},
        {{"a.wav", "b.wav"}, {}, false, 2, {}, "Added 2 files." + spread},
        {{"a.wav"}, " Laid out.", false, 1, {}, "Added a.wav. Laid out."},
        {{}, {}, false, 3, {"a.wav is already in the list", "big.wav is larger than 256 MB"},
         "No file was added. Not added: a.wav is already in the list; big.wav is larger than 256 MB."},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleIntakeWords::addSentence(c.names, c.note, c.mapped, c.listed, c.reasons), c.text);
}

TEST(SampleIntakeAdd, RowsJoinTheirLabels) {
    SamplePtr guessed = wordsSample("/m/hit.wav", 60, 61);
    guessed->rootSource = audio::RootSource::Guess;
    SamplePtr looped = wordsSample("/m/pad.wav", 64, 127);
    looped->edits.loop = audio::FrameLoop(10, 20);
    // Trimming 24000 of the 48000 frames halves the length shown in the row to 0.50 s.
    looped->edits.trimStart = 24000;
    const std::vector<SamplePtr> zones{guessed, looped};
    // The range starts at key 0 (C-1) for the first row and at 61 + 1 = 62 (D4) for the second, so
    // a row's text depends on its neighbour and needs the whole list.
    EXPECT_EQ(SampleIntakeWords::row(zones, 0).detail(), "C4 ? · C-1–C#4 · 1.00 s");
    EXPECT_EQ(SampleIntakeWords::row(zones, 1).detail(), "E4 · D4–G9 · 0.50 s · Loop");
    EXPECT_EQ(SampleIntakeWords::row(zones, 1).fileLabel, "pad.wav");
}

TEST(SampleIntakeCreate, CreatedReportCountsSamples) {
    audio::CreatedMultisample created;
    created.multisample.name = "Keys";
    // Only the number of samples matters to the sentence, so empty entries will do.
    created.multisample.samples.resize(1);
    created.program.name = "Keys";
    created.program.slot = 7;
    created.program.bankLabel = "USER-G";
    EXPECT_EQ(SampleIntakeWords::createdSentence(created, std::nullopt), "Created “Keys”: 1 sample and a Program that plays them.");
    created.multisample.samples.resize(3);
    // Here the sentence supplies the space before the extra text, unlike the note in addSentence.
    EXPECT_EQ(SampleIntakeWords::createdSentence(created, QString("Evened.")), "Created “Keys”: 3 samples and a Program that plays them. Evened.");
    // Only the start and end are checked, which leaves the wording of the bank between them open.
    // The slot is padded to three digits, 7 becoming 007.
    EXPECT_TRUE(SampleIntakeWords::createdNote(created).startsWith("Choose My Samples under Show: its Program “Keys” is in "));
    EXPECT_TRUE(SampleIntakeWords::createdNote(created).endsWith(", slot 007. Place it in your new set like any Program."));
    // Slot 000, which the picker says takes no sound on the keyboard, is said to be the library's only.
    created.program.slot = 0;
    // The text is streamed out because EXPECT_TRUE on its own would report just "false".
    EXPECT_TRUE(SampleIntakeWords::createdNote(created).endsWith(
        ", slot 000. Place it in your new set like any Program. Slot 000 of My Samples only keeps it: in your new set "
        "it goes to the slot you choose."))
        << SampleIntakeWords::createdNote(created).toStdString();
}

TEST(SampleIntakeWindow, LikeItemsAndNotes) {
    EXPECT_EQ(SampleIntakeWords::likeItem("USER-A", "A", 4, "Grand"), "USER-A 004 · Grand");
    EXPECT_EQ(SampleIntakeWords::likeItem("", "B", 12, ""), "B 012 · ");
    // The second flag selects the reason. When it is true the note names both keyboards, the set's
    // own first and the target second; when it is false, as in the next check, the ids don't
    // appear in the text.
    EXPECT_EQ(SampleIntakeWords::likeNote("Gig", false, true, "nautilus", "duderu"),
              "Gig is a NAUTILUS set and you are building for the DUDERU, so none of its Programs can be copied. Choose a DUDERU set "
              "under Show to copy one of its Programs.");
    EXPECT_EQ(SampleIntakeWords::likeNote("Gig", false, false, "x", "y"), "No Program of Gig plays samples of its own, so none can be copied.");
    EXPECT_EQ(SampleIntakeWords::likeNote("Gig", true, true, "x", "y"), "");
}

}  // namespace sample_intake_words_test
}  // namespace plexa::views
