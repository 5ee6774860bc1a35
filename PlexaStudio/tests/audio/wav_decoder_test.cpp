// Reading WAV files: the chunk walk, the encodings, the sampler chunk and the refusals.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/wav_decoder.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace plexa::audio {
namespace {

using namespace fixtures;

// The cast to unsigned keeps the two's complement bits: -100 becomes 0xFF9C and is written as 9C
// FF.
Bytes data16(std::initializer_list<std::int16_t> values) {
    Bytes out;
    for (auto v : values) putLe(out, std::uint16_t(v), 2);
    return out;
}

TEST(WavDecoder, DecodesEveryEncodingToFullScaleFloats) {
    struct Case {
        const char* name;
        int tag;
        int bits;
        Bytes sample;
        float expected;
        bool isFloat;
    };
    Bytes f32, f64, nan32;
    // bit_cast writes the float's own bit pattern; a plain conversion to an integer would store 1
    // here.
    putLe(f32, std::bit_cast<std::uint32_t>(1.5f), 4);
    putLe(f64, std::bit_cast<std::uint64_t>(-0.25), 8);
    putLe(nan32, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()), 4);
    // 8-bit samples are unsigned around 128, so 0 gives (0 - 128) / 128 = -1. The wider integers
    // are signed and little-endian: 00 00 40 is 0x400000, and 4194304 / 8388608 = 0.5. The divisor
    // is the size of the negative range, so the 16-bit top stays just below 1. Floats beyond full
    // scale are not clamped, but NaN must not reach the audio and becomes 0.
    const Case cases[] = {
        {"8-bit silence", 1, 8, {128}, 0.0f, false},
        {"8-bit bottom", 1, 8, {0}, -1.0f, false},
        {"16-bit bottom", 1, 16, {0x00, 0x80}, -1.0f, false},
        {"16-bit top", 1, 16, {0xFF, 0x7F}, 32767 / 32768.0f, false},
        {"24-bit bottom", 1, 24, {0x00, 0x00, 0x80}, -1.0f, false},
        {"24-bit half", 1, 24, {0x00, 0x00, 0x40}, 0.5f, false},
        {"32-bit integer", 1, 32, {0x00, 0x00, 0x00, 0xC0}, -0.5f, false},
        {"32-bit float beyond full scale", 3, 32, f32, 1.5f, true},
        {"64-bit float", 3, 64, f64, -0.25f, true},
        {"NaN becomes silence", 3, 32, nan32, 0.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = WavDecoder::decode(wavFile({fmtChunk(c.tag, 1, 44100, c.bits), riffChunk("data", c.sample)}));
        // Stops this test when there is no frame, since the next line reads the first one.
        ASSERT_EQ(decoded.audio.frames(), 1);
        EXPECT_EQ(decoded.audio.channels[0][0], c.expected);
        EXPECT_EQ(decoded.sourceBits, c.bits);
        EXPECT_EQ(decoded.isFloat, c.isFloat);
        EXPECT_EQ(decoded.kind, "WAV");
        EXPECT_FALSE(decoded.isLossy());
    }
}

TEST(WavDecoder, WalksChunksInAnyOrderWithPadBytesAndCutSizes) {
    // Interleaved stereo, so two frames: 100 and 200 on the left, -100 and -200 on the right.
    const Bytes data = data16({100, -100, 200, -200});
    const auto usual = WavDecoder::decode(wavFile({fmtChunk(1, 2, 48000, 16), riffChunk("data", data)}));
    // With the data first its layout is not known yet, so the samples can be read only once the
    // format chunk has been found too.
    const auto dataFirst = WavDecoder::decode(wavFile({riffChunk("data", data), fmtChunk(1, 2, 48000, 16)}));
    // The LIST body has an odd length of three. RIFF chunks start on even offsets, so the walk has
    // to step over one pad byte; without that the next chunk's header would be read one byte off.
    const auto padded =
        WavDecoder::decode(wavFile({riffChunk("LIST", {1, 2, 3}), fmtChunk(1, 2, 48000, 16), riffChunk("data", data)}));
    EXPECT_EQ(usual.audio.channels, dataFirst.audio.channels);
    EXPECT_EQ(usual.audio.channels, padded.audio.channels);
    ASSERT_EQ(usual.audio.channelCount(), 2);
    EXPECT_EQ(usual.audio.frames(), 2);
    EXPECT_EQ(usual.audio.rate, 48000);
    EXPECT_DOUBLE_EQ(usual.audio.seconds(), 2.0 / 48000);
    EXPECT_EQ(usual.audio.channels[1][1], -200 / 32768.0f);

    // The data chunk claims more than the file holds: the whole frames present decode.
    Bytes cut = wavFile({fmtChunk(1, 2, 48000, 16), riffChunk("data", data16({1, 2, 3, 4, 5, 6}))});
    // Three stereo frames take 12 bytes. Cutting six leaves one whole frame of four bytes and half
    // of another, which is dropped.
    cut.resize(cut.size() - 6);
    EXPECT_EQ(WavDecoder::decode(cut).audio.frames(), 1);
}

TEST(WavDecoder, ExtensibleHeadersTakeTheSubFormat) {
    Bytes fmt;
    // The tag for an extensible header. It does not say how samples are encoded; that is in the
    // sub-format further on. The fields that follow are channels, rate, bytes per second, bytes
    // per frame, bits, extension size, valid bits and channel mask.
    putLe(fmt, 0xFFFE, 2);
    putLe(fmt, 1, 2);
    putLe(fmt, 44100, 4);
    putLe(fmt, 44100 * 4, 4);
    putLe(fmt, 4, 2);
    putLe(fmt, 32, 2);
    putLe(fmt, 22, 2);
    putLe(fmt, 32, 2);
    putLe(fmt, 4, 4);
    putLe(fmt, 3, 2);  // the float sub-format's first two bytes
    // 18 bytes up to and including the extension size plus the 22 it announces. The rest of the
    // sub-format stays zero, and the file still decodes as float.
    fmt.resize(40, 0);
    Bytes sample;
    putLe(sample, std::bit_cast<std::uint32_t>(0.75f), 4);
    const auto decoded = WavDecoder::decode(wavFile({riffChunk("fmt ", fmt), riffChunk("data", sample)}));
    EXPECT_TRUE(decoded.isFloat);
    EXPECT_EQ(decoded.audio.channels[0][0], 0.75f);

    // Ends right after the extension size, so the sub-format is not there to read. The refusal
    // then names the outer tag itself, 0xFFFE = 65534.
    Bytes shortExtensible(fmt.begin(), fmt.begin() + 18);
    try {
        WavDecoder::decode(wavFile({riffChunk("fmt ", shortExtensible), riffChunk("data", sample)}));
        FAIL();
    } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "unsupported WAV encoding: format 65534, 32-bit");
    }
}

TEST(WavDecoder, Refusals) {
    const Bytes frame = data16({0});
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // The RIFX entry is a full 12 bytes long, so it is turned away for its tag, while the next one
    // is too short for a header. The channel and rate cases use a supported encoding, so only the
    // bad number can be the cause.
    const Case cases[] = {
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a WAV file"},
        {"too short", Bytes{'R', 'I', 'F', 'F'}, "not a WAV file"},
        {"no format", wavFile({riffChunk("data", frame)}), "the WAV file has no format or no audio"},
        {"no data", wavFile({fmtChunk(1, 1, 44100, 16)}), "the WAV file has no format or no audio"},
        {"12-bit", wavFile({fmtChunk(1, 1, 44100, 12), riffChunk("data", frame)}), "unsupported WAV encoding: format 1, 12-bit"},
        {"A-law", wavFile({fmtChunk(6, 1, 8000, 8), riffChunk("data", frame)}), "unsupported WAV encoding: format 6, 8-bit"},
        {"no channels", wavFile({fmtChunk(1, 0, 44100, 16), riffChunk("data", frame)}),
         "the WAV file's channel count or sample rate is invalid"},
        {"33 channels", wavFile({fmtChunk(1, 33, 44100, 16), riffChunk("data", frame)}),
         "the WAV file's channel count or sample rate is invalid"},
        {"negative rate", wavFile({fmtChunk(1, 1, -5, 16), riffChunk("data", frame)}),
         "the WAV file's channel count or sample rate is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            WavDecoder::decode(c.file);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const InvalidDataError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(WavDecoder, RefusesMoreSamplesThanTheImportHoldsBeforeAllocating) {
    // 8-bit stereo: 2 × 33,554,433 samples are one frame too many.
    Bytes file = wavFile({fmtChunk(1, 2, 44100, 8)});
    // The data chunk's header is written by hand and the audio grown in place, which avoids
    // building a second block of 67 MB just to copy it in.
    putText(file, "data");
    putLe(file, 2 * 33'554'433, 4);
    // The bytes must really be there: a data chunk that claims more than the file holds is cut to
    // what is present and would no longer be too long. 128 is silence in 8-bit audio.
    file.resize(file.size() + 2 * 33'554'433, 128);
    try {
        WavDecoder::decode(file);
        FAIL();
    } catch (const InvalidDataError& e) {
        EXPECT_STREQ(e.what(), "the WAV file is too long to import");
    }
}

TEST(WavDecoder, SampleChunk) {
    struct Case {
        const char* name;
        Bytes chunk;
        std::optional<int> unity;
        double cents;
        std::optional<std::int64_t> loopStart;
        std::optional<std::int64_t> loopEnd;
    };
    Bytes shortLoop = smplChunk(60, 0, 1, 10, 20);
    // Eight bytes of chunk header and 59 of body. A body with one loop takes 36 + 24 = 60, so the
    // loop entry lacks its last byte: the loop is dropped and the note is still read.
    shortLoop.resize(8 + 59);
    // The arguments are note, pitch fraction, number of loops, and the loop's start and end. The
    // fraction counts in 2^32 parts of a semitone, so 0x80000000 is 50 cents. Notes such as 200
    // and -1 are left empty without discarding the rest. A loop that ends before it starts (900 to
    // 100) comes through as written, so whoever uses it has to check it.
    const Case cases[] = {
        {"note and loop", smplChunk(60, 0, 1, 1000, 4999), 60, 0, 1000, 4999},
        {"note out of range keeps its fraction", smplChunk(200, 0x80000000u, 0, 0, 0), std::nullopt, 50, {}, {}},
        {"no loops", smplChunk(61, 0, 0, 0, 0), 61, 0, {}, {}},
        {"loop entry cut short", shortLoop, 60, 0, {}, {}},
        {"loop passed on unchecked", smplChunk(-1, 0, 2, 900, 100), std::nullopt, 0, 900, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // readSampleChunk takes the body only, so the four-byte tag and four-byte size are
        // skipped.
        const ByteSpan body = ByteSpan(c.chunk).subspan(8);
        const auto info = WavDecoder::readSampleChunk(body.first(std::min<std::size_t>(body.size(), c.chunk.size() - 8)));
        EXPECT_EQ(info.unityNote, c.unity);
        EXPECT_DOUBLE_EQ(info.pitchFractionCents, c.cents);
        EXPECT_EQ(info.loopStart, c.loopStart);
        EXPECT_EQ(info.loopEnd, c.loopEnd);
    }
    const auto decoded = WavDecoder::decode(wavFile({fmtChunk(1, 1, 44100, 16), smplChunk(48, 0, 1, 1, 2), riffChunk("data", data16({0, 0, 0}))}));
    // Must be an ASSERT, because the next line dereferences it.
    ASSERT_TRUE(decoded.sampleInfo);
    EXPECT_EQ(decoded.sampleInfo->unityNote, 48);
}

TEST(WavDecoder, Tag) {
    const Bytes data{'R', 'I', 'F', 'F', 'x'};
    EXPECT_TRUE(WavDecoder::tag(data, 0, "RIFF"));
    EXPECT_FALSE(WavDecoder::tag(data, 0, "riff"));
    // The bytes at offset 2 do match, but only three are left and a tag needs four.
    EXPECT_FALSE(WavDecoder::tag(data, 2, "FFx"));
    // An offset past the end is answered with false and is not an error, so callers need not check
    // the length first.
    EXPECT_FALSE(WavDecoder::tag(data, 9, "RIFF"));
}

}  // namespace
}  // namespace plexa::audio
