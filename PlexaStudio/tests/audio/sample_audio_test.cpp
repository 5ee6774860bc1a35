// The 16-bit WAV toolkit: parsing, building and the looped audition file.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/sample_audio.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

using namespace fixtures;

// Checks the WAV toolkit on files built in memory. Parsing accepts 16-bit PCM only and yields the
// channels, rate and raw data bytes, and building wraps such bytes in a 44-byte header. Rendering
// a loop joins the two: it takes a parsed file, copies the part up to the loop's end, repeats the
// loop until a wanted duration is reached and returns a new file.
TEST(SampleAudio, ParsesSixteenBitFiles) {
    const auto wav = SampleAudio::parse(pcm16Wav({1, 2, 3, 4, 5}, 2, 22050));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 22050);
    EXPECT_EQ(wav.frameBytes(), 4);
    // Five 16-bit values are 10 bytes, and at 4 bytes a frame the odd value left over is not
    // counted.
    EXPECT_EQ(wav.frames(), 2);
    Bytes data;
    putLe(data, 7, 2);
    putLe(data, 8, 2);
    // The LIST chunk stands before the format and has an odd length, so the parser must step over
    // it to the right offset. Cutting two bytes leaves a data chunk that states 4 bytes and holds
    // 2, and the parser keeps what is there.
    Bytes cut = wavFile({riffChunk("LIST", {1, 2, 3}), fmtChunk(1, 1, 8000, 16), riffChunk("data", data)});
    cut.resize(cut.size() - 2);
    const auto shortened = SampleAudio::parse(cut);
    EXPECT_EQ(shortened.data, (Bytes{7, 0}));
    EXPECT_EQ(SampleAudio::parse(wavFile({fmtChunk(1, 1, 8000, 16), riffChunk("data", {})})).frames(), 0);
}

TEST(SampleAudio, Refusals) {
    const Bytes one{0, 0, 0, 0};
    // Eleven bytes are one short of the 12-byte RIFF header. Format 0xFFFE is refused even with
    // 16-bit samples, and a missing data chunk or zero channels gets the same message as a wrong
    // sample format.
    const std::pair<Bytes, const char*> cases[] = {
        {Bytes(11, 0), "not a WAV file"},
        {wavFile({fmtChunk(1, 1, 44100, 24), riffChunk("data", {0, 0, 0})}), "only 16-bit PCM WAV files are played here"},
        {wavFile({fmtChunk(0xFFFE, 1, 44100, 16), riffChunk("data", one)}), "only 16-bit PCM WAV files are played here"},
        {wavFile({fmtChunk(3, 1, 44100, 32), riffChunk("data", one)}), "only 16-bit PCM WAV files are played here"},
        {wavFile({fmtChunk(1, 1, 44100, 16)}), "only 16-bit PCM WAV files are played here"},
        {wavFile({fmtChunk(1, 0, 44100, 16), riffChunk("data", one)}), "only 16-bit PCM WAV files are played here"},
    };
    for (const auto& [bytes, message] : cases) {
        try {
            SampleAudio::parse(bytes);
            ADD_FAILURE() << message;
        } catch (const InvalidDataError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(SampleAudio, BuildAndHeader) {
    const Bytes data{1, 2, 3, 4};
    const auto file = SampleAudio::build(2, 1000, data);
    ASSERT_EQ(file.size(), 48u);
    const auto parsed = SampleAudio::parse(file);
    EXPECT_EQ(parsed.channels, 2);
    EXPECT_EQ(parsed.rate, 1000);
    EXPECT_EQ(parsed.data, data);
    // Bytes 28 and 32 hold the byte rate, 1000 × 4 = 4000, and the frame size, 2 channels × 2
    // bytes. Players rely on both.
    EXPECT_EQ(file[28] | (file[29] << 8), 4000);
    EXPECT_EQ(file[32], 4);
    EXPECT_TRUE(SampleAudio::tag(file, 36, "data"));
    EXPECT_FALSE(SampleAudio::tag(file, 36, "DATA"));
    // Four bytes from offset 46 would end at 50 in a 48-byte file, so the answer is false without
    // reading past the end.
    EXPECT_FALSE(SampleAudio::tag(file, 46, "data"));
}

TEST(SampleAudio, LoopRepeats) {
    struct Case {
        std::int64_t head, loop, target, expected;
    };
    // The rule is (target - head) / loop + 1, so (10000 - 1000) / 100 + 1 = 91. A head already
    // past the target still gets one repeat, and an empty loop gets none, which avoids a division
    // by zero. A tiny loop stops at 100000. The last two would be 201 and 101 by the rule but must
    // be 68 and 1, so a separate ceiling applies before the target is reached.
    const Case cases[] = {
        {1000, 100, 10000, 91}, {1000, 100, 500, 1}, {1000, 0, 10000, 0}, {4, 4, 1000000000, 100000},
        {200000000, 1000000, 400000000, 68}, {300000000, 1000000, 400000000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleAudio::loopRepeats(c.head, c.loop, c.target), c.expected) << c.head << " " << c.loop << " " << c.target;
}

TEST(SampleAudio, LoopPlayRange) {
    using Range = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    // A missing end, or one past the file, becomes the frame count minus 2, here 998. An end
    // within the file is kept, even 999. Negative starts become 0, and with no frames everything
    // is 0.
    EXPECT_EQ(SampleAudio::loopPlayRange(std::nullopt, 100, std::nullopt, 1000), (Range{0, 100, 998}));
    EXPECT_EQ(SampleAudio::loopPlayRange(std::nullopt, 998, 999, 1000), (Range{0, 998, 999}));
    EXPECT_EQ(SampleAudio::loopPlayRange(-5, -5, 5000, 1000), (Range{0, 0, 998}));
    EXPECT_EQ(SampleAudio::loopPlayRange(7, 3, 2, 0), (Range{0, 0, 0}));
}

TEST(SampleAudio, RenderLoop) {
    const auto wav = SampleAudio::parse(pcm16Wav({0, 1, 2, 3, 4}, 1, 10));
    // The end of 99 is brought back to the last frame, 4. One second at 10 Hz is 20 bytes, the
    // head of four frames is 8 and the loop of two is 4.
    const auto file = SampleAudio::parse(SampleAudio::renderLoop(wav, 1, 3, 99, 1.0));
    // Head frames 1..4, then the loop 3..4 repeated: (20 − 8) / 4 + 1 = 4 times.
    std::vector<int> frames;
    // The low byte alone identifies a frame, since the values are under 256.
    for (std::size_t i = 0; i + 1 < file.data.size(); i += 2) frames.push_back(file.data[i]);
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4}));
    try {
        // An empty file parses without complaint, so the refusal has to come from the rendering.
        SampleAudio::renderLoop(SampleAudio::parse(pcm16Wav({}, 1, 10)), 0, 0, 0, 30);
        FAIL();
    } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "the sample holds no audio");
    }
}

}  // namespace
}  // namespace plexa::audio
