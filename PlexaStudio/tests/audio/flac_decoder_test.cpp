// FLAC files made with libFLAC's encoder: round trips, the stream information's checks, damage
// found by CRC and by MD5, and the sampler facts carried in APPLICATION blocks.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/flac_decoder.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

using namespace fixtures;

// Encodes signals with libFLAC and decodes them again, either untouched or after single header
// fields or frame bytes have been patched, to see which check answers. The patch helpers write at
// fixed offsets: the 4-byte stream marker and a 4-byte block header put the stream information at
// byte 8. They therefore need a file without an ID3 tag in front. Patches are made on copies, so
// the intact encoding stays available as the reference.
const char* const kFlacDamaged = "the FLAC file is damaged or cut short and could not be read";

// A sine whose pitch depends on the seed, plus faint noise. Amplitudes of 0.7 and 0.05 leave
// headroom below full scale.
std::vector<std::int32_t> tone(int bits, int frames, int seed) {
    const auto signal = sine(220 + seed, 44100, frames, 0.7);
    const auto hiss = noise(frames, std::uint32_t(seed), 0.05);
    std::vector<std::int32_t> out;
    const double full = double(std::int64_t(1) << (bits - 1));
    // Scaling by full - 1 keeps 1.0 representable: at 16 bits it gives 32767, where 32768 would
    // not fit.
    for (int i = 0; i < frames; ++i) out.push_back(std::int32_t(std::lround((signal[std::size_t(i)] + hiss[std::size_t(i)]) * (full - 1))));
    return out;
}

// As with the CAF helper, "decoded" stands for a file that was accepted.
std::string flacRefusal(const Bytes& file) {
    try {
        FlacDecoder::decode(file);
    } catch (const InvalidDataError& e) {
        return e.what();
    }
    return "decoded";
}

// The offset of the first frame: after the metadata block marked last.
std::size_t firstFrame(const Bytes& file) {
    // Starts behind the stream marker. The walk has no bounds checks, so it needs an intact file
    // with a block marked last.
    std::size_t at = 4;
    for (;;) {
        const bool last = file[at] & 0x80;
        // The 24-bit big-endian length leaves out the block's own 4-byte header: a 34-byte stream
        // information block moves the offset by 38.
        const std::size_t length = (std::size_t(file[at + 1]) << 16) | (std::size_t(file[at + 2]) << 8) | file[at + 3];
        at += 4 + length;
        if (last) return at;
    }
}

// The eight bytes from 18 pack the rate (20 bits), channels - 1 (3), bits - 1 (5) and the total
// frames (36). The total straddles a byte boundary, so all eight are read, changed and written
// back.
void setTotal(Bytes& file, std::uint64_t total) {
    std::uint64_t packed = 0;
    for (int i = 0; i < 8; ++i) packed = (packed << 8) | file[18 + std::size_t(i)];
    // Nine hex digits are 36 bits; the fields above them stay as they were.
    packed = (packed & ~0xFFFFFFFFFULL) | (total & 0xFFFFFFFFFULL);
    for (int i = 7; i >= 0; --i, packed >>= 8) file[18 + std::size_t(i)] = std::uint8_t(packed);
}

// The 20-bit rate fills two bytes and the upper half of a third: 48000 is 0x0BB80, stored as 0x0B,
// 0xB8 and 0x0. The lower half of byte 20 holds the channel count and the top bit of the depth and
// must be kept.
void setRate(Bytes& file, std::uint32_t rate) {
    file[18] = std::uint8_t(rate >> 12);
    file[19] = std::uint8_t(rate >> 4);
    file[20] = std::uint8_t((file[20] & 0x0F) | ((rate & 0xF) << 4));
}

// Sixteen zero bytes are FLAC's way to say that no MD5 signature was stored.
void clearMd5(Bytes& file) {
    std::fill(file.begin() + 26, file.begin() + 42, 0);
}

// The checksum that closes a FLAC frame: polynomial 0x8005, start value 0, highest bit first. With
// it a test can alter a frame and still leave it formally valid.
std::uint16_t crc16(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint16_t(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = std::uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

Bytes id3Tag(bool footer) {
    // ID3 sizes carry 7 bits per byte, so 1 and 2 mean 1 * 128 + 2 = 130 and not 258.
    Bytes tag{'I', 'D', '3', 4, 0, std::uint8_t(footer ? 0x10 : 0), 0, 0, 1, 2};  // size 130
    // The size counts neither the 10-byte header nor the optional 10-byte footer, hence 140 or 150
    // bytes in all.
    tag.resize(10 + 130 + (footer ? 10 : 0), 0);
    return tag;
}

TEST(FlacDecoder, DecodesToTheSourceSamples) {
    struct Case {
        const char* name;
        int bits;
        int channels;
        int rate;
    };
    const Case cases[] = {
        {"24-bit stereo", 24, 2, 44100}, {"16-bit stereo", 16, 2, 48000}, {"8-bit mono", 8, 1, 22050},
        {"rate spelled out in the frames", 16, 1, 22000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::int32_t>> source;
        for (int ch = 0; ch < c.channels; ++ch) source.push_back(tone(c.bits, 10000, 1));
        if (c.channels == 2) source[1][5000] += 3;  // nearly equal channels invite the side channel
        const auto decoded = FlacDecoder::decode(encodeFlac(source, c.rate, c.bits));
        EXPECT_EQ(decoded.kind, "FLAC");
        EXPECT_EQ(decoded.sourceBits, c.bits);
        EXPECT_FALSE(decoded.isFloat);
        EXPECT_EQ(decoded.audio.rate, c.rate);
        ASSERT_EQ(decoded.audio.channelCount(), c.channels);
        // Dividing by a power of two is exact, and 24-bit integers fit a float's 24 bits of
        // precision, so the samples can be compared for equality without a tolerance.
        const double full = double(std::int64_t(1) << (c.bits - 1));
        for (int ch = 0; ch < c.channels; ++ch) {
            ASSERT_EQ(decoded.audio.frames(), 10000);
            for (std::size_t i = 0; i < 10000; i += 37)
                ASSERT_EQ(decoded.audio.channels[std::size_t(ch)][i], float(source[std::size_t(ch)][i] / full));
        }
        // Without an APPLICATION block there are no sampler facts.
        EXPECT_FALSE(decoded.sampleInfo);
    }
}

TEST(FlacDecoder, ToleratesTagsAroundTheStream) {
    const Bytes plain = encodeFlac({tone(16, 3000, 2)}, 44100, 16);
    const auto reference = FlacDecoder::decode(plain).audio.channels;
    for (bool footer : {false, true}) {
        const Bytes tagged = concat({id3Tag(footer), plain});
        EXPECT_EQ(FlacDecoder::skipId3(tagged), footer ? 150u : 140u);
        EXPECT_TRUE(FlacDecoder::isFlac(tagged));
        EXPECT_EQ(FlacDecoder::decode(tagged).audio.channels, reference);
    }
    Bytes trailing = plain;
    trailing.insert(trailing.end(), {'T', 'A', 'G'});
    // Together with "TAG" this makes the 128 bytes of an ID3v1 tag, which must not be taken for a
    // damaged frame.
    trailing.resize(trailing.size() + 125, 'x');
    EXPECT_EQ(FlacDecoder::decode(trailing).audio.channels, reference);

    // Unknown length and no signature: decoding goes until the data ends, or stops at garbage.
    Bytes unknown = plain;
    // A total of 0 means unknown in FLAC, so the end of the audio has to be found from the frames
    // themselves.
    setTotal(unknown, 0);
    clearMd5(unknown);
    EXPECT_EQ(FlacDecoder::decode(unknown).audio.channels, reference);
    // These bytes contain no 0xFF, so no frame sync code can begin among them.
    unknown.insert(unknown.end(), 200, 0x11);
    EXPECT_EQ(FlacDecoder::decode(unknown).audio.channels, reference);
}

TEST(FlacDecoder, StreamInformationChecks) {
    const Bytes plain = encodeFlac({tone(16, 3000, 3)}, 44100, 16);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    Bytes longer = plain;
    // One frame more than the 3000 encoded.
    setTotal(longer, 3001);
    Bytes otherRate = plain;
    // The frame headers still say 44100, which contradicts the patched stream information.
    setRate(otherRate, 48000);
    Bytes noRate = plain;
    setRate(noRate, 0);
    Bytes fewBits = plain;
    // The depth is stored minus one across two bytes: its top bit is the lowest bit of byte 20,
    // the other four are the upper half of byte 21.
    fewBits[20] = std::uint8_t((fewBits[20] & 0xF0) | 0x00);
    fewBits[21] = std::uint8_t(fewBits[21] & 0x0F);  // 1 bit per sample
    Bytes smallBlocks = plain;
    // Bytes 10 and 11 hold the largest block size, here 15.
    smallBlocks[10] = 0;
    smallBlocks[11] = 15;
    Bytes tooLong = encodeFlac({tone(16, 100, 1), tone(16, 100, 2)}, 44100, 16);
    // The file really holds 100 frames, so the refusal rests on the announced length and not on
    // decoded audio.
    setTotal(tooLong, 40'000'000);
    Bytes notFirst = plain;
    // Changes the block type to 4 and keeps the top bit, which marks the last metadata block.
    notFirst[4] = std::uint8_t((notFirst[4] & 0x80) | 4);
    Bytes metadataOnly(plain.begin(), plain.begin() + std::ptrdiff_t(firstFrame(plain)));
    // With the total set to unknown no announced frames are missing, so the answer is "no audio"
    // and not "damaged".
    setTotal(metadataOnly, 0);
    Bytes cut(plain.begin(), plain.end() - 40);
    Bytes badLength = plain;
    // The top byte of the block length: the block now claims at least 16,711,680 bytes.
    badLength[5] = 0xFF;
    // A stream at 22 kHz spells its rate out in every frame; with another stream rate it is not compared.
    Bytes spelled = encodeFlac({tone(16, 3000, 3)}, 22000, 16);
    setRate(spelled, 23000);
    EXPECT_EQ(FlacDecoder::decode(spelled).audio.rate, 23000);
    const Case cases[] = {
        {"more frames announced than present", longer, kFlacDamaged},
        {"frames at another rate", otherRate, kFlacDamaged},
        {"rate 0", noRate, "the FLAC file's sample rate or bit depth is invalid"},
        {"bit depth below 4", fewBits, "the FLAC file's sample rate or bit depth is invalid"},
        {"blocks below 16", smallBlocks, "the FLAC file's sample rate or bit depth is invalid"},
        {"40,000,000 stereo frames", tooLong, "the FLAC file is too long to import"},
        {"another block first", notFirst, "the FLAC file does not start with its stream information"},
        {"no frames", metadataOnly, "the FLAC file holds no audio"},
        {"cut short", cut, kFlacDamaged},
        {"block longer than the file", badLength, kFlacDamaged},
        {"not FLAC", Bytes{'f', 'L', 'a', 'c', 0, 0}, "not a FLAC file"},
    };
    for (const auto& c : cases) EXPECT_EQ(flacRefusal(c.file), c.message) << c.name;
}

TEST(FlacDecoder, DamageIsFoundByCrcAndByChecksum) {
    // Full-scale noise is stored verbatim, so a changed byte is a changed sample.
    std::vector<std::int32_t> samples;
    for (float x : noise(1000, 9)) samples.push_back(std::int32_t(std::lround(x * 32767)));
    const Bytes plain = encodeFlac({samples}, 44100, 16);
    const std::size_t frame = firstFrame(plain);
    Bytes flipped = plain;
    // The 1000 samples fit one block of 4096, so the file has a single frame of roughly 2000 bytes
    // and this byte lies among its samples.
    flipped[frame + 1000] ^= 0x01;
    EXPECT_EQ(flacRefusal(flipped), kFlacDamaged);
    // The CRC covers the frame up to its own last two bytes. Taking the end of the file as the end
    // of the frame works because there is just one frame.
    const std::uint16_t crc = crc16(flipped.data() + frame, flipped.size() - frame - 2);
    flipped[flipped.size() - 2] = std::uint8_t(crc >> 8);
    flipped[flipped.size() - 1] = std::uint8_t(crc);
    // The repaired CRC lets the frame pass, and the MD5 of the whole audio is now what finds the
    // change.
    EXPECT_EQ(flacRefusal(flipped), "the FLAC file is damaged: its audio does not match its own checksum");
    // Without a signature nothing is left to compare, and the altered audio is accepted.
    clearMd5(flipped);
    EXPECT_EQ(FlacDecoder::decode(flipped).audio.frames(), 1000);
}

TEST(FlacDecoder, SamplerFactsFromRiffAndAiffBlocks) {
    const auto audio = tone(16, 6000, 4);
    Bytes riff;
    putText(riff, "RIFF");
    // The fraction is a share of a semitone in units of 2^-32: 0x40000000 is a quarter, or 25
    // cents. The loop end is inclusive and comes back unchanged as 3400.
    const Bytes smpl = smplChunk(62, 0x40000000u, 1, 1200, 3400);
    // A RIFF size counts the 4 bytes of "WAVE" but not the 8 bytes before them.
    putLe(riff, 4 + smpl.size(), 4);
    putText(riff, "WAVE");
    riff.insert(riff.end(), smpl.begin(), smpl.end());
    const auto fromWav = FlacDecoder::decode(encodeFlac({audio}, 44100, 16, {{"riff", riff}}));
    ASSERT_TRUE(fromWav.sampleInfo);
    EXPECT_EQ(fromWav.sampleInfo->unityNote, 62);
    EXPECT_DOUBLE_EQ(fromWav.sampleInfo->pitchFractionCents, 25);
    EXPECT_EQ(fromWav.sampleInfo->loopStart, 1200);
    EXPECT_EQ(fromWav.sampleInfo->loopEnd, 3400);

    Bytes mark;
    putBe(mark, 2, 2);
    for (auto [id, position, name] : {std::tuple{1, 1000, "a"}, std::tuple{2, 5000, "end"}}) {
        putBe(mark, std::uint64_t(id), 2);
        putBe(mark, std::uint64_t(position), 4);
        // Marker names are a length byte and the text, padded to an even total; "a" takes 2 bytes
        // and "end" takes 4, so neither needs the pad.
        Bytes text{std::uint8_t(std::strlen(name))};
        putText(text, name);
        if (text.size() & 1) text.push_back(0);
        mark.insert(mark.end(), text.begin(), text.end());
    }
    // Base note, detune, key range, velocity range and a 2-byte gain. The sustain loop that
    // follows refers to its ends by marker id, not by position.
    Bytes inst{60, 0, 0, 127, 1, 127, 0, 0};
    putBe(inst, 1, 2);  // forward loop
    putBe(inst, 1, 2);
    putBe(inst, 2, 2);
    // Fills the release loop with zeros up to the chunk's 20 bytes.
    inst.resize(20, 0);
    auto aiffChunk = [](const char* id, const Bytes& body) {
        Bytes out;
        putText(out, id);
        putBe(out, body.size(), 4);
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() & 1) out.push_back(0);
        return out;
    };
    Bytes aiff;
    putText(aiff, "FORM");
    // The form size is left at 0, and the facts are still expected to be found.
    putBe(aiff, 0, 4);
    putText(aiff, "AIFF");
    for (const auto& chunk : {aiffChunk("MARK", mark), aiffChunk("INST", inst)}) aiff.insert(aiff.end(), chunk.begin(), chunk.end());
    const auto fromAiff = FlacDecoder::decode(encodeFlac({audio}, 44100, 16, {{"aiff", aiff}}));
    ASSERT_TRUE(fromAiff.sampleInfo);
    EXPECT_EQ(fromAiff.sampleInfo->unityNote, 60);
    EXPECT_EQ(fromAiff.sampleInfo->pitchFractionCents, 0);
    EXPECT_EQ(fromAiff.sampleInfo->loopStart, 1000);
    // An AIFF end marker is exclusive, unlike the sampler chunk's end: 5000 becomes 4999.
    EXPECT_EQ(fromAiff.sampleInfo->loopEnd, 4999);

    // A loop ending past the audio is dropped; the note stays.
    const auto shortAudio = FlacDecoder::decode(encodeFlac({tone(16, 4000, 4)}, 44100, 16, {{"aiff", aiff}}));
    EXPECT_EQ(shortAudio.sampleInfo->unityNote, 60);
    // 4999 lies beyond the last frame, 3999. The start goes as well, although 1000 alone would
    // fit.
    EXPECT_FALSE(shortAudio.sampleInfo->loopStart);
}

}  // namespace
}  // namespace plexa::audio
