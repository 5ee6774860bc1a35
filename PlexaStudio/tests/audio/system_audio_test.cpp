// The system decoder: trimming gapless audio, its refusals, and FFmpeg over files made by
// FFmpeg's own encoders.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/caf_decoder.hpp"
#include "Audio/Formats/ffmpeg_audio_decoder.hpp"
#include "Audio/Formats/system_audio.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plexa::audio {
namespace {

using namespace fixtures;
using Gapless = SystemAudio::GaplessInfo;

// Installs a decoder for one test and removes it afterwards.
class InstalledDecoder {
public:
    explicit InstalledDecoder(std::shared_ptr<ISystemAudioDecoder> decoder) { SystemAudio::setDecoder(std::move(decoder)); }
    // Resets to null instead of the decoder that was there before, so two of these must not be
    // nested: the inner one's end would leave the outer scope without a decoder.
    ~InstalledDecoder() { SystemAudio::setDecoder(nullptr); }
};

// Ignores the bytes it is given and returns the same buffer each time, so whatever a test sees
// beyond that buffer was done by SystemAudio around the decoder.
class FixedDecoder : public ISystemAudioDecoder {
public:
    explicit FixedDecoder(AudioBuffer buffer, bool caf = true) : m_buffer(std::move(buffer)), m_caf(caf) {}
    bool readsCaf() const override { return m_caf; }
    AudioBuffer decode(ByteSpan) override { return m_buffer; }

private:
    AudioBuffer m_buffer;
    bool m_caf;
};

// Gives the refusal's text, or "decoded" when nothing was thrown, so a missing refusal shows up as
// a plain string mismatch. Other exception types pass through and fail the test.
std::string systemRefusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const InvalidDataError& e) {
        return e.what();
    }
    return "decoded";
}

TEST(SystemAudio, Trim) {
    using Range = std::pair<std::int64_t, std::int64_t>;
    // In order: priming frames, audible frames, padding frames, and the rate these are counted at.
    // 2112 + 44100 + 576 = 46788, the untrimmed length of the first case.
    const Gapless smpb{2112, 44100, 576, 44100};
    struct Case {
        const char* name;
        std::int64_t frames;
        int rate;
        std::optional<Gapless> gapless;
        Range expected;
    };
    // Each expected pair is a start and a length, not an end. The decoded length tells which parts
    // are still there: 44676 is 44100 + 576, so the priming is already gone and the start is 0. At
    // 88200 Hz the counts double, 2112 becoming 4224. A length that fits no reading keeps every
    // frame.
    const Case cases[] = {
        {"priming and padding present", 46788, 44100, smpb, {2112, 44100}},
        {"both removed", 44100, 44100, smpb, {0, 44100}},
        {"padding present", 44676, 44100, smpb, {0, 44100}},
        {"outside every reading", 50000, 44100, smpb, {0, 50000}},
        {"twice the rate", 93576, 88200, smpb, {4224, 88200}},
        {"twice the rate, inside the wider tolerance", 93576 + 2000, 88200, smpb, {4224, 88200}},
        {"one edit", 2112 + 44100 + 5000, 44100, Gapless{2112, 44100, std::nullopt, 44100}, {2112, 44100}},
        {"one edit, priming removed", 44100 + 100, 44100, Gapless{2112, 44100, std::nullopt, 44100}, {0, 44100}},
        {"one edit, too long", 2112 + 44100 + 9000, 44100, Gapless{2112, 44100, std::nullopt, 44100}, {0, 55212}},
        {"none", 500, 44100, std::nullopt, {0, 500}},
        {"negative padding", 500, 44100, Gapless{0, 100, -1, 44100}, {0, 500}},
        {"huge priming", 500, 44100, Gapless{67'108'865, 100, 0, 44100}, {0, 500}},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemAudio::trim(c.frames, c.rate, c.gapless), c.expected) << c.name;
}

TEST(SystemAudio, InterleavedAndSlices) {
    const std::vector<float> samples{1, 2, 3, 4, 5, 6, 7};
    // Seven samples in two channels make three whole frames; the seventh has no partner and is
    // dropped.
    const auto buffer = SystemAudio::fromInterleaved(samples, 2, 8000);
    EXPECT_EQ(buffer.channels, (std::vector<std::vector<float>>{{1, 3, 5}, {2, 4, 6}}));
    EXPECT_EQ(systemRefusal([&] { SystemAudio::fromInterleaved(samples, 0, 8000); }),
              "the file's channel count or sample rate is invalid");
    EXPECT_EQ(SystemAudio::slice(buffer, 1, 2).channels, (std::vector<std::vector<float>>{{3, 5}, {4, 6}}));
    // Frames 2 to 7 reach past the three there are. A range that does not fit, like the negative
    // start below, returns the whole buffer instead of a shortened slice.
    EXPECT_EQ(SystemAudio::slice(buffer, 2, 5).channels, buffer.channels);
    EXPECT_EQ(SystemAudio::slice(buffer, -1, 1).channels, buffer.channels);
}

TEST(SystemAudio, RefusalsAroundTheDecoder) {
    const Bytes some(16, 1);
    // Relies on no decoder being installed at this point.
    EXPECT_EQ(systemRefusal([&] { SystemAudio::run(some, "M4A"); }), "this computer cannot read M4A files");
    EXPECT_EQ(systemRefusal([&] { SystemAudio::decodeCaf(some, "AAC", std::nullopt); }),
              "this CAF file holds AAC audio, which this computer cannot read; save it as WAV, AIFF or M4A first");
    {
        InstalledDecoder installed(std::make_shared<FixedDecoder>(AudioBuffer{{{}}, 44100}, false));
        // Empty input has its own message, although this decoder would return a buffer without
        // frames for it too.
        EXPECT_EQ(systemRefusal([] { SystemAudio::run(ByteSpan(), "AAC"); }), "the AAC file could not be read");
        EXPECT_EQ(systemRefusal([&] { SystemAudio::run(some, "AAC"); }), "the AAC file holds no audio");
        // A decoder that does not read CAF gives the same refusal as having none, with the
        // caller's format name put into the text.
        EXPECT_EQ(systemRefusal([&] { SystemAudio::decodeCaf(some, "Apple Lossless (ALAC)", std::nullopt); }),
                  "this CAF file holds Apple Lossless (ALAC) audio, which this computer cannot read; save it as WAV, AIFF or M4A first");
    }
    {
        InstalledDecoder installed(std::make_shared<FixedDecoder>(AudioBuffer{{std::vector<float>(10, 0.5f)}, 100}));
        // 2 + 6 + 2 is exactly the ten decoded frames at the same rate, so the six in the middle
        // remain.
        const auto trimmed = SystemAudio::decodeCaf(some, "AAC", Gapless{2, 6, 2, 100});
        EXPECT_EQ(trimmed.frames(), 6);
    }
}

TEST(SystemAudio, TheProbeComesBeforeTheDecoder) {
    TempFolder folder;
    const auto path = folder.file("tone.m4a");
    encodeWithFfmpeg(path, "ipod", "aac", {sine(440, 44100, 4410)}, 44100);
    const Bytes file = readFile(path);
    // The file is real AAC audio but no decoder is installed yet. That the refusal names M4A shows
    // the format was recognised first.
    EXPECT_EQ(systemRefusal([&] { AudioDecoder::decode(file, path.string()); }), "this computer cannot read M4A files");
    InstalledDecoder installed(std::make_shared<FfmpegAudioDecoder>());
    // With a decoder present, bytes it can make nothing of give a different message from a missing
    // decoder.
    EXPECT_EQ(systemRefusal([&] { SystemAudio::run(Bytes(100, 1), "M4A"); }), "this computer cannot read the file's sound");
}

}  // namespace
}  // namespace plexa::audio
