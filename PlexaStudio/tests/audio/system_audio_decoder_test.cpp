// The FFmpeg system decoder on its own: mono and 5.1 files made by FFmpeg's encoders, the bytes
// read once decoded whatever stands at the file's name since, channel counts it refuses before
// reading, and cut files. The sanitizer
// build's leak check shows that every refusal frees what it opened.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/ffmpeg_audio_decoder.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

namespace plexa::audio {
namespace {

using namespace fixtures;

std::string decoderRefusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const InvalidDataError& e) {
        return e.what();
    }
    return "decoded";
}

// One sine per channel at its own pitch, so a swapped channel shows.
// A CAF file of one AAC or ALAC packet whose description states `channels`.
Bytes cafOfChannels(const std::string& format, std::uint32_t channels) {
    Bytes table;
    putBe(table, 1, 8);     // packets
    putBe(table, 1024, 8);  // valid frames
    putBe(table, 0, 4);     // priming
    putBe(table, 0, 4);     // remainder
    table.push_back(100);   // the packet's size
    Bytes data(4, 0);       // edit count
    data.resize(104, 0x55);
    return concat({cafHeader(), cafDesc(44100, format, 0, 0, format == "alac" ? 4096 : 1024, channels, 0),
                   cafChunk("pakt", table), cafChunk("data", data)});
}

std::vector<std::vector<float>> tones(int channels, int rate, std::int64_t frames) {
    std::vector<std::vector<float>> out;
    for (int c = 0; c < channels; ++c) out.push_back(sine(220.0 * (c + 1), rate, frames, 0.4));
    return out;
}

TEST(SystemAudioDecoder, DecodesMonoAndSurroundFilesAtTheirOwnShape) {
    FfmpegAudioDecoder decoder;
    EXPECT_TRUE(decoder.readsCaf());
    TempFolder folder;
    struct Case {
        const char* file;
        const char* muxer;
        const char* codec;
        int channels;
        bool lossless;
    };
    const Case cases[] = {
        {"mono-aac.m4a", "ipod", "aac", 1, false},  {"mono-alac.m4a", "ipod", "alac", 1, true},
        {"mono.aac", "adts", "aac", 1, false},      {"mono-alac.caf", "caf", "alac", 1, true},
        {"surround-aac.m4a", "ipod", "aac", 6, false}, {"surround.aac", "adts", "aac", 6, false},
        {"surround-alac.caf", "caf", "alac", 6, true},
    };
    const std::int64_t frames = 22050;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto signal = tones(c.channels, 44100, frames);
        const auto path = folder.file(c.file);
        encodeWithFfmpeg(path, c.muxer, c.codec, signal, 44100);
        const AudioBuffer decoded = decoder.decode(readFile(path));
        EXPECT_EQ(decoded.rate, 44100);
        ASSERT_EQ(decoded.channelCount(), c.channels);
        if (c.lossless) {
            ASSERT_EQ(decoded.frames(), frames);
            for (int ch = 0; ch < c.channels; ++ch) {
                for (std::size_t i = 0; i < std::size_t(frames); i += 97)
                    ASSERT_NEAR(decoded.channels[std::size_t(ch)][i], signal[std::size_t(ch)][i], 1.0 / 32000)
                        << "channel " << ch << " frame " << i;
            }
        } else {
            // AAC adds priming and padding; the system audio reader trims them.
            EXPECT_NEAR(double(decoded.frames()), double(frames), 3000);
        }
    }
}

TEST(SystemAudioDecoder, DecodesTheBytesReadWhateverStandsAtTheNameSince) {
    FfmpegAudioDecoder decoder;
    TempFolder folder;
    const auto path = folder.file("Flöte.caf");
    encodeWithFfmpeg(path, "caf", "alac", tones(1, 44100, 4410), 44100);
    const Bytes read = readFile(path);
    // Another file swapped in at the name, then none: the decoder reads only what was read.
    const auto other = folder.file("other.m4a");
    encodeWithFfmpeg(other, "ipod", "alac", tones(2, 44100, 8820), 44100);
    std::filesystem::rename(other, path);
    AudioBuffer decoded = decoder.decode(read);
    EXPECT_EQ(decoded.frames(), 4410);
    EXPECT_EQ(decoded.channelCount(), 1);
    std::filesystem::remove(path);
    decoded = decoder.decode(read);
    EXPECT_EQ(decoded.frames(), 4410);
}

TEST(SystemAudioDecoder, RefusesStatedChannelCountsBeforeReading) {
    FfmpegAudioDecoder decoder;
    const std::string shape = "the file's channel count or sample rate is invalid";
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {"33 channels of AAC", cafOfChannels("aac ", 33), shape},
        {"33 channels of ALAC", cafOfChannels("alac", 33), shape},
        {"a million channels", cafOfChannels("aac ", 1'000'000), shape},
        {"32 channels pass the count and fail on the data", cafOfChannels("aac ", 32),
         "the file is damaged or cut short and could not be read"},
        {"one byte", {}, "this computer cannot read the file's sound"},
        {"not audio", Bytes(512, 0x20), "this computer cannot read the file's sound"},
    };
    for (const auto& c : cases) {
        const Bytes file = c.file.empty() ? Bytes(1, 0) : c.file;
        EXPECT_EQ(decoderRefusal([&] { decoder.decode(file); }), c.message) << c.name;
    }
    EXPECT_EQ(decoderRefusal([&] { decoder.decode(ByteSpan()); }), "the file could not be read");
}

TEST(SystemAudioDecoder, CutFilesAreRefusedAndFreed) {
    FfmpegAudioDecoder decoder;
    TempFolder folder;
    struct Case {
        const char* file;
        const char* muxer;
        const char* codec;
        const char* options;
        std::string message;
    };
    const std::string damaged = "the file is damaged or cut short and could not be read";
    // Without its index in front, which FFmpeg writes at the end by default, a cut file cannot be opened.
    const Case cases[] = {
        {"cut-aac.m4a", "ipod", "aac", "movflags=+faststart", damaged},
        {"cut-alac.m4a", "ipod", "alac", "movflags=+faststart", damaged},
        {"cut-late-index.m4a", "ipod", "alac", "", "this computer cannot read the file's sound"},
        {"cut-alac.caf", "caf", "alac", "", "this computer cannot read the file's sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto whole = folder.file(std::string("whole-") + c.file);
        encodeWithFfmpeg(whole, c.muxer, c.codec, tones(2, 44100, 44100), 44100, c.options);
        Bytes bytes = readFile(whole);
        ASSERT_GT(decoder.decode(bytes).frames(), 40000);
        bytes.resize(bytes.size() / 2);
        EXPECT_EQ(decoderRefusal([&] { decoder.decode(bytes); }), c.message);
    }
}

}  // namespace
}  // namespace plexa::audio
