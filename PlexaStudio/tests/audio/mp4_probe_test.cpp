// The MP4 probe over files written box by box.
#include "Audio/Common/audio_error.hpp"
#include "Audio/Formats/mp4_probe.hpp"
#include "audio_fixtures.hpp"

#include <gtest/gtest.h>

namespace plexa::audio {
namespace {

using namespace fixtures;

// A full box puts one version byte and three flag bytes, zero here, before its payload.
Bytes fullBox(const std::string& type, int version, const Bytes& payload) {
    Bytes body{std::uint8_t(version), 0, 0, 0};
    body.insert(body.end(), payload.begin(), payload.end());
    return mp4Box(type, body);
}

// In version 0 the two times before the timescale take four bytes each, and the duration after it
// takes four more. Version 1 would widen these fields and move the timescale.
Bytes timescaleBox(const std::string& type, std::uint32_t timescale) {
    Bytes payload;
    putBe(payload, 0, 8);
    putBe(payload, timescale, 4);
    putBe(payload, 0, 4);
    return fullBox(type, 0, payload);
}

Bytes handlerBox(const std::string& handler) {
    Bytes payload;
    putBe(payload, 0, 4);
    putText(payload, handler);
    putBe(payload, 0, 12);
    return fullBox("hdlr", 0, payload);
}

// The fixed fields of a sound entry take 28 bytes, and codec-specific child boxes follow directly,
// so a changed width would shift inner to where a parser no longer finds it.
Bytes sampleDescription(const std::string& codec, int bits, const Bytes& inner = {}) {
    Bytes entry;
    putBe(entry, 0, 6);
    putBe(entry, 1, 2);
    putBe(entry, 0, 8);
    putBe(entry, 2, 2);
    putBe(entry, std::uint64_t(bits), 2);
    putBe(entry, 0, 4);
    // The rate is 16.16 fixed point. The unsigned literal matters, as 44100 shifted by 16 exceeds
    // a signed 32-bit int.
    putBe(entry, 44100u << 16, 4);
    entry.insert(entry.end(), inner.begin(), inner.end());
    Bytes payload;
    putBe(payload, 1, 4);
    const Bytes box = mp4Box(codec, entry);
    payload.insert(payload.end(), box.begin(), box.end());
    return fullBox("stsd", 0, payload);
}

// The two fields use different clocks: duration counts in the movie's timescale, mediaTime in the
// track's own. A mediaTime of -1 marks an empty edit, a pause before the sound.
struct Edit {
    std::uint32_t duration;
    std::int32_t mediaTime;
};

Bytes editBox(const std::vector<Edit>& edits) {
    Bytes payload;
    putBe(payload, edits.size(), 4);
    for (const auto& e : edits) {
        putBe(payload, e.duration, 4);
        putBe(payload, std::uint32_t(e.mediaTime), 4);
        // The playback rate 1.0 in 16.16 fixed point.
        putBe(payload, 0x10000, 4);
    }
    return mp4Box("edts", fullBox("elst", 0, payload));
}

// Nests the boxes as trak, mdia, minf, stbl, stsd. The edit box is left out altogether when there
// are no edits, so a plain track has no edit list rather than an empty one.
Bytes track(const std::string& handler, const std::string& codec, int bits = 16, const std::vector<Edit>& edits = {},
            const Bytes& inner = {}) {
    const Bytes stbl = mp4Box("stbl", sampleDescription(codec, bits, inner));
    const Bytes mdia = mp4Box("mdia", concat({timescaleBox("mdhd", 44100), handlerBox(handler), mp4Box("minf", stbl)}));
    return mp4Box("trak", concat({edits.empty() ? Bytes{} : editBox(edits), mdia}));
}

// Builds a freeform metadata item, whose key is spread over a mean and a name box. Both start with
// four bytes of version and flags, while data starts with type 1 for text and an empty locale.
Bytes smpbUserData(const std::string& text) {
    Bytes name{0, 0, 0, 0};
    putText(name, "iTunSMPB");
    Bytes data;
    putBe(data, 1, 4);
    putBe(data, 0, 4);
    putText(data, text);
    Bytes mean{0, 0, 0, 0};
    putText(mean, "com.apple.iTunes");
    const Bytes item = mp4Box("----", concat({mp4Box("mean", mean), mp4Box("name", name), mp4Box("data", data)}));
    return mp4Box("udta", fullBox("meta", 0, concat({handlerBox("mdir"), mp4Box("ilst", item)})));
}

Bytes mp4File(const Bytes& moovChildren) {
    Bytes brand;
    putText(brand, "M4A ");
    putBe(brand, 0, 4);
    // The movie timescale of 600 differs from the tracks' 44100, so mixing up the two clocks shows
    // in the edit list results.
    return concat({mp4Box("ftyp", brand), mp4Box("moov", concat({timescaleBox("mvhd", 600), moovChildren}))});
}

std::string probeRefusal(const Bytes& file) {
    try {
        Mp4Probe::probe(file);
    } catch (const InvalidDataError& e) {
        return e.what();
    }
    // If nothing is thrown, this text differs from each expected message, so the case fails with a
    // readable value.
    return "probed";
}

TEST(Mp4Probe, Refusals) {
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    Bytes noMovie;
    // The file type mark at offset 4 is enough to be recognised, but the letters before it read as
    // a huge box size, so no movie box can be found.
    putText(noMovie, "xxxxftypM4A ");
    const Case cases[] = {
        {"not MP4", Bytes(20, 0), "not an M4A file"},
        {"no movie", noMovie, "the M4A file is damaged or cut short and could not be read"},
        {"video beside sound", mp4File(concat({track("soun", "mp4a"), track("vide", "avc1")})),
         "the file is a video; save its sound as M4A, WAV or AIFF first"},
        {"only text", mp4File(track("text", "tx3g")), "the M4A file holds no sound"},
        {"copy-protected", mp4File(track("soun", "enca")), "the M4A file is copy-protected and cannot be imported"},
        {"DRM", mp4File(track("soun", "drms")), "the M4A file is copy-protected and cannot be imported"},
        {"Opus", mp4File(track("soun", "Opus")),
         "the M4A file holds 'Opus' audio, which we cannot read; save it as WAV, AIFF or AAC M4A first"},
    };
    for (const auto& c : cases) EXPECT_EQ(probeRefusal(c.file), c.message) << c.name;
}

TEST(Mp4Probe, CodecsAndBitDepths) {
    const auto aac = Mp4Probe::probe(mp4File(track("soun", "mp4a")));
    EXPECT_EQ(aac.codec, "aac");
    EXPECT_FALSE(aac.bits);
    EXPECT_FALSE(aac.gapless);
    // The codec's own configuration: four bytes of version and flags, the frame length, a
    // compatibility byte, the bit depth of 24 and 14 more bytes. Its depth wins over the 16 in the
    // sample entry, which is used only when this box is absent.
    Bytes alacConfig{0, 0, 0, 0};
    putBe(alacConfig, 4096, 4);
    alacConfig.push_back(0);
    alacConfig.push_back(24);
    putBe(alacConfig, 0, 14);
    const auto alac = Mp4Probe::probe(mp4File(track("soun", "alac", 16, {}, mp4Box("alac", alacConfig))));
    EXPECT_EQ(alac.codec, "alac");
    EXPECT_EQ(alac.bits, 24);
    EXPECT_EQ(Mp4Probe::probe(mp4File(track("soun", "alac", 16))).bits, 16);
}

// Both sources must give the same facts. An edit of 600 units at timescale 600 lasts one second,
// or 44100 frames, and starts at 2112; it says nothing about padding at the end, hence the
// nullopt.
TEST(Mp4Probe, GaplessFacts) {
    using Gapless = SystemAudio::GaplessInfo;
    // The fields are hexadecimal: 840 is 2112 frames of delay, 240 is 576 of padding and AC44 is
    // 44100 frames of audio.
    std::string smpb = " 00000000 00000840 00000240 000000000000AC44";
    // Trailing zero bytes must not spoil the parsing of the last field.
    smpb += std::string(3, '\0');
    struct Case {
        const char* name;
        Bytes file;
        std::optional<Gapless> expected;
    };
    // One unreadable field discards the whole set. An empty edit is skipped, but two real edits
    // describe no single stretch of audio and give nothing.
    const Case cases[] = {
        {"iTunSMPB", mp4File(concat({track("soun", "mp4a"), smpbUserData(smpb)})), Gapless{2112, 44100, 576, 44100}},
        {"iTunSMPB with a field that is not hexadecimal", mp4File(concat({track("soun", "mp4a"), smpbUserData("0 840 zz AC44")})),
         std::nullopt},
        {"one edit", mp4File(track("soun", "mp4a", 16, {{600, 2112}})), Gapless{2112, 44100, std::nullopt, 44100}},
        {"an empty edit first", mp4File(track("soun", "mp4a", 16, {{300, -1}, {600, 2112}})), Gapless{2112, 44100, std::nullopt, 44100}},
        {"two real edits", mp4File(track("soun", "mp4a", 16, {{300, 0}, {600, 2112}})), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mp4Probe::probe(c.file).gapless, c.expected);
    }
}

// The three valid boxes show each way to state a size: 32-bit, 64-bit and up to the end. The
// second starts at 16 and has a 16-byte header, so its payload starts at 32.
TEST(Mp4Probe, BoxWalkStopsAtBadSizes) {
    Bytes data;
    putBe(data, 16, 4);
    putText(data, "free");
    putBe(data, 0, 8);
    putBe(data, 1, 4);  // 64-bit size follows
    putText(data, "wide");
    putBe(data, 24, 8);
    putBe(data, 0, 8);
    putBe(data, 0, 4);  // runs to the end
    putText(data, "rest");
    putBe(data, 0, 4);
    const auto boxes = Mp4Probe::boxes(data, 0, data.size());
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].type, "wide");
    EXPECT_EQ(boxes[1].payloadStart, 32u);
    EXPECT_EQ(boxes[2].end, data.size());
    Bytes lying;
    // A box claiming 4000 bytes in an 8-byte buffer is dropped, not cut to fit.
    putBe(lying, 4000, 4);
    putText(lying, "moov");
    EXPECT_TRUE(Mp4Probe::boxes(lying, 0, lying.size()).empty());
    Bytes tooSmall;
    putBe(tooSmall, 1, 4);
    putText(tooSmall, "moov");
    // A 64-bit size of 8 is smaller than the 16-byte header holding it, so the check has to use
    // the longer header.
    putBe(tooSmall, 8, 8);
    EXPECT_TRUE(Mp4Probe::boxes(tooSmall, 0, tooSmall.size()).empty());
}

TEST(Mp4Probe, Recognition) {
    Bytes adts{0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC};
    EXPECT_TRUE(Mp4Probe::isAdts(adts));
    // The tag's size field says 2, not counting its own 10-byte header, so the audio frame is
    // expected at offset 12.
    Bytes tagged{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 2, 0, 0};
    tagged.insert(tagged.end(), adts.begin(), adts.end());
    EXPECT_TRUE(Mp4Probe::isAdts(tagged));
    adts[1] = 0xF7;  // layer bits set
    EXPECT_FALSE(Mp4Probe::isAdts(adts));
    EXPECT_TRUE(Mp4Probe::isMp4(mp4File({})));
    // The mark alone, with no brand after it, is too short to count.
    EXPECT_FALSE(Mp4Probe::isMp4(Bytes{0, 0, 0, 0, 'f', 't', 'y', 'p'}));
}

}  // namespace
}  // namespace plexa::audio
