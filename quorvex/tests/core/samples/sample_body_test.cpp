/*
 * Checks the key that tells whether two KSF files hold the same sound, and the size lookup beside
 * it. Small KSF files are built from fixtures in a temporary folder and handed to payload_key by
 * path. The first test computes the expected key independently from its text and audio, the second
 * changes one property at a time against a base file, and the third covers inputs that must yield
 * no key.
 */
#include "core/samples/sample_body.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::KsfFixture;
using testkit::KsfFixtureLayout;
using testkit::TempDir;

std::string write_ksf(const TempDir& temp, const std::string& name, const KsfFixture& fixture) {
    auto path = temp / name;
    testkit::write_file(path, testkit::ksf_bytes(fixture));
    return path.string();
}

// Kept apart from the code under test, so the expected digest does not come from the function
// being checked. Each byte needs two digits and a closing zero, hence the buffer of three, and
// %02x keeps the leading zero of a byte below 16.
std::string sha1_hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr);
    std::string text;
    char byte[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        text += byte;
    }
    return text;
}

TEST(SampleBody, KeyIsChannelsBitsAndTheDigestOfHeaderTextAndAudio) {
    TempDir temp;
    KsfFixture fixture = testkit::plain_ksf(100);
    fixture.end = 99;
    auto path = write_ksf(temp, "A.KSF", fixture);
    // The header values are joined as decimal text with a bar after each, and the audio follows as
    // big-endian bytes. The 99 is the end set above and the last number, 100, is the count of
    // frames. Any change in the order or in a separator gives another digest for every file.
    std::string hashed = "1|16|48000|0|0|0|99|0|0|128|100|" + testkit::pcm_be(fixture.audio);
    EXPECT_EQ(payload_key(path), "1x16:" + sha1_hex(hashed));
}

TEST(SampleBody, EqualSoundsShareAKeyAndPlayingValuesSplitIt) {
    TempDir temp;
    KsfFixture base = testkit::plain_ksf(64, "Piano");
    auto base_key = payload_key(write_ksf(temp, "BASE.KSF", base));
    ASSERT_TRUE(base_key.has_value());

    struct Case {
        const char* name;
        std::function<void(KsfFixture&)> change;
        bool same;
    };
    // The names, the sample number, trailing bytes and the place of the audio in the file do not
    // change how it sounds, so the key stays. Loop, rate, flags, end and the audio itself do, down
    // to one flipped bit in one frame.
    const Case cases[] = {
        {"another sample name", [](KsfFixture& f) { f.name = "Other"; f.short_name = "OTHER"; }, true},
        {"another sample number", [](KsfFixture& f) { f.sample_number = 77; }, true},
        {"bytes after the audio", [](KsfFixture& f) { f.trailing = std::string(300, 'x'); }, true},
        {"audio at another offset (no name chunk)", [](KsfFixture& f) { f.layout = KsfFixtureLayout::NoName; }, true},
        {"loop start", [](KsfFixture& f) { f.loop_start = 3; }, false},
        {"loop tune", [](KsfFixture& f) { f.loop_tune = -2; }, false},
        {"rate", [](KsfFixture& f) { f.rate = 44100; }, false},
        {"attribute flags", [](KsfFixture& f) { f.attr = 0x00; }, false},
        {"end", [](KsfFixture& f) { f.end = 10; }, false},
        {"one audio frame", [](KsfFixture& f) { f.audio[5] ^= 1; }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the base, so a differing key can come from its one change
        // only.
        KsfFixture changed = base;
        c.change(changed);
        auto key = payload_key(write_ksf(temp, "C" + std::to_string(n++) + ".KSF", changed));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(*key == *base_key, c.same);
    }
}

TEST(SampleBody, FilesWithoutUsableAudioHaveNoKey) {
    TempDir temp;
    KsfFixture alias;
    alias.layout = KsfFixtureLayout::Alias;
    KsfFixture stereo = testkit::plain_ksf(10);
    stereo.channels = 2;
    KsfFixture truncated = testkit::plain_ksf(10);
    // The header now claims 1000 frames while the file holds audio for 10.
    truncated.frames = 1000;
    KsfFixture empty = testkit::plain_ksf(0);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"alias", write_ksf(temp, "ALIAS.KSF", alias)},
        {"unsupported format", write_ksf(temp, "STEREO.KSF", stereo)},
        {"file shorter than its audio", write_ksf(temp, "CUT.KSF", truncated)},
        {"no frames", write_ksf(temp, "EMPTY.KSF", empty)},
        {"not a KSF", (testkit::write_file(temp / "TEXT.KSF", "hello"), (temp / "TEXT.KSF").string())},
        {"missing file", (temp / "NONE.KSF").string()},
        {"a folder", temp.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(payload_key(c.path), std::nullopt);
    }
}

// An empty file gives 0 and a missing one -1, so a caller must not take every value that is not
// positive as missing.
TEST(SampleBody, FileSizeOrMinusOne) {
    TempDir temp;
    testkit::write_file(temp / "empty", "");
    testkit::write_file(temp / "five", "12345");
    const SetRef set{"set-1", temp.path()};
    EXPECT_EQ(quorvex::file_size(set, "empty"), 0);
    EXPECT_EQ(quorvex::file_size(set, "five"), 5);
    EXPECT_EQ(quorvex::file_size(set, "missing"), -1);
}

}  // namespace
}  // namespace quorvex
