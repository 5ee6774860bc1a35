// CAF files written chunk by chunk: linear PCM, the chunk walk's refusals and the instrument.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/caf_decoder.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plexa::audio {
namespace {

using namespace fixtures;

// Builds CAF files in memory chunk by chunk, passes the bytes to CafDecoder::decode and checks
// either the decoded audio and sampler facts or the text of the refusal. The helpers join the
// chunks in file order, and cafRefusal turns an InvalidDataError into a plain string so that many
// broken files can share one table. Chunks that describe notes and loops are put before the audio,
// because a data chunk of open size takes everything after it. The tests share no mutable state.
const char* const kCafDamaged = "the CAF file is damaged or cut short and could not be read";

// A dataSize of -2 means the real size; any other value is written as given, even if it is wrong.
// The four zero bytes in front of the audio are the data chunk's edit count, which its size
// includes: 2 bytes of audio give a size of 6.
Bytes pcmFile(const Bytes& desc, const Bytes& audio, std::int64_t dataSize = -2, const Bytes& more = {}) {
    Bytes data{0, 0, 0, 0};
    data.insert(data.end(), audio.begin(), audio.end());
    return concat({cafHeader(), desc, more, cafChunk("data", data, dataSize == -2 ? std::int64_t(data.size()) : dataSize)});
}

// Returns "decoded" when nothing is thrown, so a file accepted by mistake shows up as a readable
// mismatch. An exception of another type is not caught here and fails the test.
std::string cafRefusal(const Bytes& file) {
    try {
        CafDecoder::decode(file, "");
    } catch (const InvalidDataError& e) {
        return e.what();
    }
    return "decoded";
}

// The instrument chunk has a fixed layout of 28 bytes. A sustainRegion of 0 names no region, and a
// loop must then come from the file's own markers.
Bytes instChunk(float note, std::uint32_t sustainRegion) {
    Bytes body;
    // The bit pattern is written, not the value: a conversion to an integer would turn 60.25 into
    // 60 and could not carry NaN.
    putBe(body, std::bit_cast<std::uint32_t>(note), 4);
    // Low and high key, then low and high velocity.
    body.insert(body.end(), {0, 127, 1, 127});
    putBe(body, 0, 4);  // gain
    putBe(body, 0, 4);  // start region
    putBe(body, sustainRegion, 4);
    // Release region, then the instrument's name id.
    putBe(body, 0, 4);
    putBe(body, 0, 4);
    return cafChunk("inst", body);
}

TEST(CafDecoder, LinearPcm) {
    // Two interleaved stereo frames: 0x4000 is 16384 / 32768 = 0.5 on the left and 0xC000 is -0.5
    // on the right, then 0.25 and -0.25.
    const Bytes big{0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0, 0x00};
    const Bytes little{0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0};
    const auto bigEndian = CafDecoder::decode(pcmFile(cafDesc(44100, "lpcm", 0, 4, 1, 2, 16), big), "");
    // In the lpcm flags, 2 stands for little-endian and 1 for float; the same values in swapped
    // bytes must decode alike.
    const auto littleEndian = CafDecoder::decode(pcmFile(cafDesc(44100, "lpcm", 2, 4, 1, 2, 16), little), "");
    EXPECT_EQ(bigEndian.audio.channels, littleEndian.audio.channels);
    EXPECT_EQ(bigEndian.audio.channels, (std::vector<std::vector<float>>{{0.5f, 0.25f}, {-0.5f, -0.25f}}));
    EXPECT_EQ(bigEndian.kind, "CAF");
    EXPECT_EQ(bigEndian.sourceBits, 16);

    // 8-bit CAF samples are signed, so 0x80 is -1. Read as unsigned, the way WAV stores them, it
    // would be silence.
    const auto eight = CafDecoder::decode(pcmFile(cafDesc(8000, "lpcm", 0, 1, 1, 1, 8), {0x00, 0x80, 0x40}), "");
    EXPECT_EQ(eight.audio.channels[0], (std::vector<float>{0.0f, -1.0f, 0.5f}));

    Bytes floats;
    putBe(floats, std::bit_cast<std::uint32_t>(1.25f), 4);
    // Infinity must come out as 0, while 1.25 stays as it is: floats above full scale are not
    // clamped.
    putBe(floats, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::infinity()), 4);
    const auto f32 = CafDecoder::decode(pcmFile(cafDesc(48000, "lpcm", 1, 4, 1, 1, 32), floats), "");
    EXPECT_EQ(f32.audio.channels[0], (std::vector<float>{1.25f, 0.0f}));
    EXPECT_TRUE(f32.isFloat);

    // Rounded rate; a data chunk of size −1 runs to the end of the file.
    const auto open = CafDecoder::decode(pcmFile(cafDesc(44099.5, "lpcm", 0, 2, 1, 1, 16), {0, 1, 0, 2, 0, 3}, -1), "");
    EXPECT_EQ(open.audio.rate, 44100);
    // Six bytes remain after the edit count, at 2 bytes per frame.
    EXPECT_EQ(open.audio.frames(), 3);
    // The data chunk's size of 7 (edit count plus one 24-bit sample) ends the audio, so the zeros
    // of the chunk behind it must not become frames.
    const auto trailing = CafDecoder::decode(concat({pcmFile(cafDesc(44100, "lpcm", 0, 3, 1, 1, 24), {0x80, 0, 0}),
                                                     cafChunk("free", Bytes(4, 0))}),
                                             "");
    EXPECT_EQ(trailing.audio.channels[0], (std::vector<float>{-1.0f}));
}

TEST(CafDecoder, Refusals) {
    const Bytes frame{0, 0};
    const Bytes desc = cafDesc(44100, "lpcm", 0, 2, 1, 1, 16);
    Bytes negative = concat({cafHeader(), desc});
    putText(negative, "free");
    // The cast keeps the two's complement bits, so the 64-bit size field reads back as -5.
    putBe(negative, std::uint64_t(-5), 8);
    negative.resize(negative.size() + 20, 0);
    // NaN compares false with everything, so a check such as rate <= 0 alone would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    // Eleven bytes after the header are one short of a 12-byte chunk header, so that file counts
    // as having no chunks, not as damaged. In "no whole frame" the single audio byte is half of a
    // 2-byte frame. The rows with a bad description carry two audio bytes, so the complaint
    // concerns the format and not missing audio.
    const Case cases[] = {
        {"version 2", Bytes{'c', 'a', 'f', 'f', 0, 2, 0, 0}, "not a CAF file"},
        {"too short for chunks", concat({cafHeader(), Bytes(11, 0)}), "the CAF file has no format or no audio"},
        {"no data", concat({cafHeader(), desc}), "the CAF file has no format or no audio"},
        {"negative chunk", negative, kCafDamaged},
        {"no channels", pcmFile(cafDesc(44100, "lpcm", 0, 2, 1, 0, 16), frame), "the CAF file's channel count or sample rate is invalid"},
        {"NaN rate", pcmFile(cafDesc(nan, "lpcm", 0, 2, 1, 1, 16), frame), "the CAF file's channel count or sample rate is invalid"},
        {"huge rate", pcmFile(cafDesc(3e9, "lpcm", 0, 2, 1, 1, 16), frame), "the CAF file's channel count or sample rate is invalid"},
        {"ima4", pcmFile(cafDesc(44100, "ima4", 0, 34, 64, 1, 0), frame),
         "the CAF file holds 'ima4' audio, which we cannot read; save it as WAV, AIFF or uncompressed CAF first"},
        {"two frames per packet", pcmFile(cafDesc(44100, "lpcm", 0, 4, 2, 1, 16), frame), "the CAF file's audio layout is not supported"},
        {"24 bits in 4 bytes", pcmFile(cafDesc(44100, "lpcm", 0, 4, 1, 1, 24), frame), "unsupported CAF encoding: 24-bit in 4 bytes"},
        {"16-bit float", pcmFile(cafDesc(44100, "lpcm", 1, 2, 1, 1, 16), frame), "unsupported CAF encoding: 16-bit float in 2 bytes"},
        {"no whole frame", pcmFile(desc, {0}), "the CAF file holds no audio"},
        {"ALAC without a system decoder", pcmFile(cafDesc(44100, "alac", 1, 0, 4096, 2, 0), frame),
         "this CAF file holds Apple Lossless (ALAC) audio, which this computer cannot read; save it as WAV, AIFF or M4A first"},
        {"AAC without a system decoder", pcmFile(cafDesc(44100, "aac ", 0, 0, 1024, 2, 0), frame),
         "this CAF file holds AAC audio, which this computer cannot read; save it as WAV, AIFF or M4A first"},
    };
    for (const auto& c : cases) EXPECT_EQ(cafRefusal(c.file), c.message) << c.name;
}

TEST(CafDecoder, RefusesMoreSamplesThanTheImportHolds) {
    // Refused, not cut: a cut would silently lose the end of the sound.
    Bytes file = concat({cafHeader(), cafDesc(44100, "lpcm", 0, 2, 1, 2, 8)});
    putText(file, "data");
    putBe(file, std::uint64_t(-1), 8);
    // Four bytes of edit count, then 2 bytes for each stereo 8-bit frame. 33,554,433 frames are
    // 2^25 + 1, or 67,108,866 samples, and the file takes about 64 MiB of memory.
    file.resize(file.size() + 4 + 2 * 33'554'433, 0);
    EXPECT_EQ(cafRefusal(file), "the CAF file is too long to import");
}

TEST(CafDecoder, BaseNotes) {
    struct Case {
        float note;
        std::optional<int> unity;
        double cents;
    };
    // The note is rounded to the nearest key and the rest becomes cents: 60.5 goes up to 61 with
    // -50. 127.7 would round to 128, which is no key, so it stays at 127 with +70. Values outside
    // the range and NaN give no note and 0 cents, yet the sampler facts are still present.
    const Case cases[] = {{60.25f, 60, 25}, {60.5f, 61, -50}, {127.7f, 127, 70}, {-1, std::nullopt, 0}, {128, std::nullopt, 0},
                          {std::numeric_limits<float>::quiet_NaN(), std::nullopt, 0}};
    for (const auto& c : cases) {
        const auto decoded = CafDecoder::decode(pcmFile(cafDesc(44100, "lpcm", 0, 2, 1, 1, 16), {0, 0}, -2, instChunk(c.note, 0)), "");
        ASSERT_TRUE(decoded.sampleInfo);
        EXPECT_EQ(decoded.sampleInfo->unityNote, c.unity) << c.note;
        // 127.7 has no exact float value; its error grows to less than 0.001 when multiplied by
        // 100.
        EXPECT_NEAR(decoded.sampleInfo->pitchFractionCents, c.cents, 1e-3) << c.note;
    }
}

TEST(CafDecoder, LoopsFromMarkersAndRegions) {
    const Bytes audio(2000, 0);  // 1000 frames
    // Four bytes of SMPTE time type, the marker count, then the markers.
    auto markChunk = [](std::initializer_list<Bytes> markers) {
        Bytes body;
        putBe(body, 0, 4);
        putBe(body, markers.size(), 4);
        for (const auto& m : markers) body.insert(body.end(), m.begin(), m.end());
        return cafChunk("mark", body);
    };
    // One region: after the time type and the region count come its id, its flags and its own
    // marker count. The id has to equal the sustain region in the instrument chunk for the loop to
    // be found.
    auto regionChunk = [](std::uint32_t id, std::initializer_list<Bytes> markers) {
        Bytes body;
        putBe(body, 0, 4);
        putBe(body, 1, 4);
        putBe(body, id, 4);
        putBe(body, 0, 4);
        putBe(body, markers.size(), 4);
        for (const auto& m : markers) body.insert(body.end(), m.begin(), m.end());
        return cafChunk("regn", body);
    };
    const Bytes desc = cafDesc(44100, "lpcm", 0, 2, 1, 1, 16);
    struct Case {
        const char* name;
        Bytes chunks;
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> end;
    };
    // End markers are exclusive and loopEnd is inclusive, so 900 becomes 899. Halves move inward:
    // 99.5 gives 100, and 900.5 gives 900 and thus 899. With 1000 frames an end of 1000 is the
    // last one allowed; 1001 or infinity drops both ends of the loop. Region markers count inside
    // a region, not in the file's list.
    const Case cases[] = {
        {"sustain region", concat({instChunk(60, 1), regionChunk(1, {cafMarker("rbeg", 100, 1), cafMarker("rend", 900, 2)})}), 100, 899},
        {"region markers in the file's list only", concat({instChunk(60, 0), markChunk({cafMarker("rbeg", 100, 1), cafMarker("rend", 900, 2)})}),
         std::nullopt, std::nullopt},
        {"loop markers", concat({instChunk(60, 0), markChunk({cafMarker("slbg", 99.5, 1), cafMarker("slen", 900.5, 2)})}), 100, 899},
        {"end past the audio", concat({instChunk(60, 0), markChunk({cafMarker("slbg", 10, 1), cafMarker("slen", 1001, 2)})}),
         std::nullopt, std::nullopt},
        {"end at the last frame + 1", concat({instChunk(60, 0), markChunk({cafMarker("slbg", 10, 1), cafMarker("slen", 1000, 2)})}), 10, 999},
        {"infinite position", concat({instChunk(60, 0), markChunk({cafMarker("slbg", 10, 1), cafMarker("slen", INFINITY, 2)})}),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = CafDecoder::decode(pcmFile(desc, audio, -2, c.chunks), "");
        ASSERT_TRUE(decoded.sampleInfo);
        EXPECT_EQ(decoded.sampleInfo->loopStart, c.start);
        EXPECT_EQ(decoded.sampleInfo->loopEnd, c.end);
    }
    // Counts beyond the chunk read only what fits.
    Bytes lying;
    putBe(lying, 0, 4);
    // The count claims a million markers where the chunk holds one; a reader that followed it
    // would run on into the audio.
    putBe(lying, 1000000, 4);
    const Bytes marker = cafMarker("slbg", 1, 1);
    lying.insert(lying.end(), marker.begin(), marker.end());
    EXPECT_EQ(CafDecoder::decode(pcmFile(desc, audio, -2, concat({instChunk(60, 0), cafChunk("mark", lying)})), "").audio.frames(), 1000);
}

}  // namespace
}  // namespace plexa::audio
