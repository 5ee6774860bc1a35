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
    ~InstalledDecoder() { SystemAudio::setDecoder(nullptr); }
};

class FixedDecoder : public ISystemAudioDecoder {
public:
    explicit FixedDecoder(AudioBuffer buffer, bool caf = true) : m_buffer(std::move(buffer)), m_caf(caf) {}
    bool readsCaf() const override { return m_caf; }
    AudioBuffer decode(const std::string&) override { return m_buffer; }

private:
    AudioBuffer m_buffer;
    bool m_caf;
};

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
    const Gapless smpb{2112, 44100, 576, 44100};
    struct Case {
        const char* name;
        std::int64_t frames;
        int rate;
        std::optional<Gapless> gapless;
        Range expected;
    };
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
    const auto buffer = SystemAudio::fromInterleaved(samples, 2, 8000);
    EXPECT_EQ(buffer.channels, (std::vector<std::vector<float>>{{1, 3, 5}, {2, 4, 6}}));
    EXPECT_EQ(systemRefusal([&] { SystemAudio::fromInterleaved(samples, 0, 8000); }),
              "the file's channel count or sample rate is invalid");
    EXPECT_EQ(SystemAudio::slice(buffer, 1, 2).channels, (std::vector<std::vector<float>>{{3, 5}, {4, 6}}));
    EXPECT_EQ(SystemAudio::slice(buffer, 2, 5).channels, buffer.channels);
    EXPECT_EQ(SystemAudio::slice(buffer, -1, 1).channels, buffer.channels);
}

TEST(SystemAudio, RefusalsAroundTheDecoder) {
    EXPECT_EQ(systemRefusal([] { SystemAudio::run("/x.m4a", "M4A"); }), "this computer cannot read M4A files");
    EXPECT_EQ(systemRefusal([] { SystemAudio::decodeCaf("/x.caf", "AAC", std::nullopt); }),
              "this CAF file holds AAC audio, which this computer cannot read; save it as WAV, AIFF or M4A first");
    {
        InstalledDecoder installed(std::make_shared<FixedDecoder>(AudioBuffer{{{}}, 44100}, false));
        EXPECT_EQ(systemRefusal([] { SystemAudio::run("", "AAC"); }), "the AAC file could not be read");
        EXPECT_EQ(systemRefusal([] { SystemAudio::run("/x.aac", "AAC"); }), "the AAC file holds no audio");
        EXPECT_EQ(systemRefusal([] { SystemAudio::decodeCaf("/x.caf", "Apple Lossless (ALAC)", std::nullopt); }),
                  "this CAF file holds Apple Lossless (ALAC) audio, which this computer cannot read; save it as WAV, AIFF or M4A first");
    }
    {
        InstalledDecoder installed(std::make_shared<FixedDecoder>(AudioBuffer{{std::vector<float>(10, 0.5f)}, 100}));
        const auto trimmed = SystemAudio::decodeCaf("/x.caf", "AAC", Gapless{2, 6, 2, 100});
        EXPECT_EQ(trimmed.frames(), 6);
    }
}

TEST(SystemAudio, DecodesFilesMadeByFfmpeg) {
    InstalledDecoder installed(std::make_shared<FfmpegAudioDecoder>());
    TempFolder folder;
    const auto left = sine(440, 44100, 44100, 0.5);
    const auto right = sine(660, 44100, 44100, 0.5);
    struct Case {
        const char* name;
        const char* file;
        const char* muxer;
        const char* codec;
        const char* kind;
        bool lossless;
    };
    const Case cases[] = {
        {"AAC in M4A", "aac.m4a", "ipod", "aac", "M4A (AAC)", false},
        {"ALAC in M4A", "alac.m4a", "ipod", "alac", "M4A (ALAC)", true},
        {"ADTS", "raw.aac", "adts", "aac", "AAC", false},
        {"ALAC in CAF", "alac.caf", "caf", "alac", "CAF (ALAC)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.file(c.file);
        encodeWithFfmpeg(path, c.muxer, c.codec, {left, right}, 44100);
        const auto decoded = AudioDecoder::decode(readFile(path), path.string());
        EXPECT_EQ(decoded.kind, c.kind);
        EXPECT_EQ(decoded.audio.rate, 44100);
        ASSERT_EQ(decoded.audio.channelCount(), 2);
        EXPECT_EQ(decoded.isLossy(), !c.lossless);
        EXPECT_EQ(decoded.sourceBits, 16);
        if (c.lossless) {
            ASSERT_EQ(decoded.audio.frames(), 44100);
            for (std::size_t i = 0; i < 44100; i += 101)
                ASSERT_NEAR(decoded.audio.channels[1][i], right[i], 1.0 / 32000);
        } else {
            EXPECT_NEAR(double(decoded.audio.frames()), 44100, 2048);
        }
    }
    // An ID3v2 tag in front of a raw AAC stream.
    const Bytes raw = readFile(folder.file("raw.aac"));
    Bytes tagged{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    tagged.insert(tagged.end(), raw.begin(), raw.end());
    writeFile(folder.file("tagged.aac"), tagged);
    EXPECT_EQ(AudioDecoder::decode(tagged, folder.file("tagged.aac").string()).kind, "AAC");
}

TEST(SystemAudio, CafPacketTablesTrimTheDecodedAudio) {
    // FFmpeg cannot write AAC into CAF, so the decoder here hands back priming + 6 + remainder frames.
    std::vector<float> decoded(2 + 6 + 2, 0.1f);
    decoded[2] = 0.9f;
    InstalledDecoder installed(std::make_shared<FixedDecoder>(AudioBuffer{{decoded}, 44100}));
    Bytes pakt;
    putBe(pakt, 3, 8);  // packets
    putBe(pakt, 6, 8);  // valid frames
    putBe(pakt, 2, 4);  // priming
    putBe(pakt, 2, 4);  // remainder
    Bytes inst;
    putBe(inst, std::bit_cast<std::uint32_t>(57.0f), 4);
    inst.resize(28, 0);
    const Bytes file = concat({cafHeader(), cafDesc(44100, "aac ", 0, 0, 1024, 1, 0), cafChunk("pakt", pakt),
                               cafChunk("inst", inst), cafChunk("data", Bytes(20, 0))});
    const auto result = CafDecoder::decode(file, "/x/aac.caf");
    EXPECT_EQ(result.kind, "CAF (AAC)");
    EXPECT_EQ(result.sourceBits, 16);
    ASSERT_EQ(result.audio.frames(), 6);
    EXPECT_EQ(result.audio.channels[0][0], 0.9f);
    EXPECT_EQ(result.sampleInfo->unityNote, 57);
    const Bytes alac = concat({cafHeader(), cafDesc(44100, "alac", 3, 0, 4096, 1, 0), cafChunk("data", Bytes(20, 0))});
    const auto lossless = CafDecoder::decode(alac, "/x/alac.caf");
    EXPECT_EQ(lossless.kind, "CAF (ALAC)");
    EXPECT_EQ(lossless.sourceBits, 24);
    EXPECT_EQ(lossless.audio.frames(), 10);
}

TEST(SystemAudio, TheProbeComesBeforeTheDecoder) {
    TempFolder folder;
    const auto path = folder.file("tone.m4a");
    encodeWithFfmpeg(path, "ipod", "aac", {sine(440, 44100, 4410)}, 44100);
    const Bytes file = readFile(path);
    EXPECT_EQ(systemRefusal([&] { AudioDecoder::decode(file, path.string()); }), "this computer cannot read M4A files");
    InstalledDecoder installed(std::make_shared<FfmpegAudioDecoder>());
    EXPECT_EQ(systemRefusal([&] { SystemAudio::run(folder.file("missing.m4a").string(), "M4A"); }),
              "this computer cannot read the file's sound");
    writeFile(folder.file("junk.m4a"), Bytes(100, 1));
    EXPECT_EQ(systemRefusal([&] { SystemAudio::run(folder.file("junk.m4a").string(), "M4A"); }),
              "this computer cannot read the file's sound");
}

}  // namespace
}  // namespace plexa::audio
