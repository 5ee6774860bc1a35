/*
 * Builds small WAV files in memory, parses them and compares either the 16-bit samples that come
 * out or the exact sentence of the refusal. Most inputs start from a WavFixture whose fields are
 * bent one at a time and which wav_bytes then turns into a whole file, so a test says just how its
 * file differs from a plain one. parsed and refusal_of carry those bytes to parse_wav under a
 * fixed file name, on which the expected sentences depend. The last test goes through read_wav and
 * real paths instead, where the kind of file and its size matter.
 */
#include "parsers/wav_input.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>

#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::le16;
using testkit::le32;
using testkit::pcm16_le;
using testkit::riff_chunk;
using testkit::WavFixture;
using testkit::wav_bytes;
using wav_input::parse_wav;
using wav_input::WavAudio;

WavAudio parsed(const std::string& bytes) { return parse_wav(ByteView(std::string_view(bytes)), "Take.wav"); }

// Turns a refusal into text that a table can compare. A ValueError alone is caught, so any other
// exception fails the test, and "no fault" lets a table expect success as well.
std::string refusal_of(const std::string& bytes) {
    try {
        parsed(bytes);
    } catch (const ValueError& fault) {
        return fault.what();
    }
    return "no fault";
}

// Sets the samples and nothing else, so the format, channels and rate are the fixture's own
// defaults: 16-bit mono at 48000 Hz, as the first test confirms.
WavFixture mono16(std::vector<std::int16_t> samples) {
    WavFixture f;
    f.data = pcm16_le(samples);
    return f;
}

std::string float_bytes(std::vector<float> values) {
    std::string out;
    for (float v : values) {
        // The bit pattern is copied out rather than cast, which would break the aliasing rules,
        // and le32 fixes the byte order: 0.5f is 0x3F000000 and becomes 00 00 00 3F.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        out += le32(bits);
    }
    return out;
}

TEST(WavInput, ConvertsEachDepthAndFormat) {
    struct Case {
        const char* what;
        WavFixture fixture;
        std::vector<std::int16_t> expected;
    };
    auto with = [](std::uint16_t format, std::uint16_t bits, std::string data, std::uint16_t channels = 1) {
        WavFixture f;
        f.format = format;
        f.bits = bits;
        f.channels = channels;
        f.data = std::move(data);
        return f;
    };
    // The extensible format keeps the real one in its sub-format, 1 for PCM and 3 for float. The
    // length 6 is given because the bytes include zeros, at which a plain C string would end.
    WavFixture extensible = with(0xFFFE, 24, std::string("\xFF\xFF\x7F\x00\x00\x80", 6));
    extensible.sub_format = 1;
    WavFixture ext_float = with(0xFFFE, 32, float_bytes({0.5f, -0.5f}));
    ext_float.sub_format = 3;
    // Expected values follow the rounding rules. 8-bit is unsigned around 128, so 0xFF gives 127 *
    // 256 = 32512. Wider PCM keeps its top 16 bits. Floats are clamped to 1 and scaled by 32767
    // with the fraction cut off, so 0.5 gives 16383, and NaN gives 32767. In the stereo mean a
    // half goes to the even number: 1.5 and 2.5 both give 2.
    const Case cases[] = {
        {"8-bit", with(1, 8, std::string("\x00\x80\xFF", 3)), {-32768, 0, 32512}},
        {"16-bit", mono16({1, -2, 32767}), {1, -2, 32767}},
        {"24-bit", with(1, 24, std::string("\xFF\xFF\x7F\x00\x00\x80\xFF\xFF\xFF", 9)), {32767, -32768, -1}},
        {"32-bit", with(1, 32, std::string("\xFF\xFF\xFF\x7F\x00\x00\x00\x80", 8)), {32767, -32768}},
        {"float", with(3, 32, float_bytes({1.5f, -2.0f, 0.5f, -0.5f, std::nanf("")})),
         {32767, -32767, 16383, -16383, 32767}},
        {"extensible 24-bit", extensible, {32767, -32768}},
        {"extensible float", ext_float, {16383, -16383}},
        {"stereo mixdown", with(1, 16, pcm16_le({1, 2, 2, 3, -1, -2, -32768, -32768}), 2), {2, 2, -2, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavAudio audio = parsed(wav_bytes(c.fixture));
        EXPECT_EQ(audio.samples, c.expected);
        EXPECT_EQ(audio.rate, 48000U);
        // The count is the file's own, so stereo still reports 2 although its samples are already
        // mixed to one channel.
        EXPECT_EQ(audio.channels, c.fixture.channels);
    }
}

TEST(WavInput, WalksChunksWhateverTheirOrderAndSizes) {
    WavFixture data_first = mono16({5, 6});
    data_first.data_first = true;
    WavFixture past_end = mono16({5, 6, 7});
    past_end.data_size = 0xFFFFFFFF;
    WavFixture odd_chunk = mono16({5, 6});
    odd_chunk.before = riff_chunk("LIST", "abc");  // odd: one pad byte follows
    WavFixture lying_riff = mono16({5, 6});
    lying_riff.riff_size = 0;
    // The first data chunk holds 1, 1 and the second 5, 6, so finding 5, 6 shows that the later
    // one wins.
    WavFixture two_data = mono16({1, 1});
    two_data.after = riff_chunk("data", pcm16_le({5, 6}));
    WavFixture short_fmt_then_good = mono16({5, 6});
    short_fmt_then_good.after = riff_chunk("fmt ", std::string(14, '\x01'));  // ignored: too short
    for (const WavFixture* f : {&data_first, &past_end, &odd_chunk, &lying_riff, &two_data, &short_fmt_then_good}) {
        WavAudio audio = parsed(wav_bytes(*f));
        ASSERT_GE(audio.samples.size(), 2U);
        EXPECT_EQ(audio.samples[0], 5);
        EXPECT_EQ(audio.samples[1], 6);
    }
    EXPECT_EQ(parsed(wav_bytes(past_end)).samples.size(), 3U);  // the frames really there
}

TEST(WavInput, RefusesWithOneSentencePerCause) {
    const std::string not_pcm = "Take.wav is not plain PCM audio. Save it as a 16 or 24-bit WAV and choose it again.";
    auto shape = [](std::uint16_t format, std::uint16_t bits, std::uint16_t channels, std::uint32_t rate,
                    std::string data) {
        WavFixture f;
        f.format = format;
        f.bits = bits;
        f.channels = channels;
        f.rate = rate;
        f.data = std::move(data);
        return wav_bytes(f);
    };
    // An extensible fmt chunk of 18 bytes ends before the sub-format, so nothing says that the
    // audio is PCM.
    WavFixture ext18 = mono16({1, 2});
    ext18.format = 0xFFFE;
    ext18.fmt_size = 18;
    WavFixture only_short_fmt;
    only_short_fmt.fmt_size = 14;
    only_short_fmt.data = pcm16_le({1, 2});
    WavFixture no_data = mono16({});
    // Offset 20 skips the 12-byte RIFF header and the 8-byte chunk header, leaving the 16-byte fmt
    // body. The rebuilt file has no data chunk at all, and its RIFF size is 4 + 8 + 16 = 28.
    std::string no_data_bytes = "WAVE" + riff_chunk("fmt ", wav_bytes(no_data).substr(20, 16));
    no_data_bytes = "RIFF" + le32(static_cast<std::uint32_t>(no_data_bytes.size())) + no_data_bytes;
    // The wrong shapes carry enough bytes not to fail for want of audio: nine channels take 18
    // bytes a frame, so 36 bytes are two frames. Two or three bytes of 16-bit mono are one whole
    // frame, which still counts as no audio.
    const std::pair<std::string, std::string> cases[] = {
        {"RIFF", "Take.wav is not a WAV file."},
        {"RIFX" + std::string(8, '\0'), "Take.wav is not a WAV file."},
        {"RIFF" + le32(4) + "AVI ", "Take.wav is not a WAV file."},
        {wav_bytes(only_short_fmt), "Take.wav is not a WAV file we can read."},
        {no_data_bytes, "Take.wav is not a WAV file we can read."},
        {shape(1, 12, 1, 48000, std::string(8, '\0')), not_pcm},
        {shape(1, 20, 1, 48000, std::string(8, '\0')), not_pcm},
        {shape(3, 64, 1, 48000, std::string(16, '\0')), not_pcm},
        {shape(2, 16, 1, 48000, std::string(8, '\0')), not_pcm},
        {wav_bytes(ext18), not_pcm},
        {shape(1, 16, 9, 48000, std::string(36, '\0')), "Take.wav has 9 channels at 48000 Hz; we cannot use it."},
        {shape(1, 16, 0, 48000, std::string(8, '\0')), "Take.wav has 0 channels at 48000 Hz; we cannot use it."},
        {shape(1, 16, 1, 3999, std::string(8, '\0')), "Take.wav has 1 channels at 3999 Hz; we cannot use it."},
        {shape(1, 16, 1, 192001, std::string(8, '\0')), "Take.wav has 1 channels at 192001 Hz; we cannot use it."},
        {shape(1, 16, 1, 48000, std::string(2, '\0')), "Take.wav holds no audio."},
        {shape(1, 16, 1, 48000, std::string(3, '\0')), "Take.wav holds no audio."},
    };
    for (const auto& [bytes, message] : cases) EXPECT_EQ(refusal_of(bytes), message);
    // The outermost accepted values, next to the refused 9 channels, 3999 Hz and 192001 Hz. 4 *
    // channels bytes are two 16-bit frames, the least that is accepted.
    for (auto [channels, rate] : {std::pair<int, int>{8, 48000}, {1, 4000}, {1, 192000}})
        EXPECT_EQ(parsed(shape(1, 16, static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate),
                               std::string(static_cast<std::size_t>(4 * channels), '\0')))
                      .samples.size(),
                  2U);
}

// Hostile files by name: each is refused with a sentence, none reads past its bytes.
TEST(WavInput, HostileFilesAreRefusedNotRead) {
    const std::map<std::string, std::string> expected{
        {"zero_channels", "Take.wav has 0 channels at 48000 Hz; we cannot use it."},
        {"fmt_size_ffffffff", "Take.wav is not a WAV file we can read."},
        {"data_size_ffffffff", "Take.wav holds no audio."},
        {"cut_in_fmt", "Take.wav is not a WAV file we can read."},
        {"data_runs_past_end", "no fault"},
    };
    // at() throws for a name without an entry, so a file added to hostile_wavs needs its sentence
    // in the table too.
    for (const auto& [name, bytes] : testkit::hostile_wavs()) EXPECT_EQ(refusal_of(bytes), expected.at(name)) << name;
    WavFixture cut = mono16({1, 2, 3, 4});
    EXPECT_EQ(parsed(wav_bytes(cut).substr(0, 44 + 5)).samples, (std::vector<std::int16_t>{1, 2}));  // 2.5 frames
}

TEST(WavInput, ReadsOnlyRegularFilesOfAtMostTheLimit) {
    testkit::TempDir dir;
    const auto good = dir / "Take.wav";
    testkit::write_file(good, wav_bytes(mono16({3, 4})));
    EXPECT_EQ(wav_input::read_wav(good).samples, (std::vector<std::int16_t>{3, 4}));

    auto message = [](const std::filesystem::path& path) {
        try {
            wav_input::read_wav(path);
        } catch (const ValueError& fault) {
            return std::string(fault.what());
        }
        return std::string("no fault");
    };
    EXPECT_EQ(message(dir / "Gone.wav"), "We could not open Gone.wav: No such file or directory.");
    std::filesystem::create_directory(dir / "Folder.wav");
    EXPECT_EQ(message(dir / "Folder.wav"), "We could not open Folder.wav: Is a directory.");
    // Opening a pipe that has no writer would normally block, so the reader has to find out what
    // the path is without waiting on it.
    ASSERT_EQ(::mkfifo((dir / "Pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(message(dir / "Pipe.wav"), "We could not open Pipe.wav: it is not a regular file.");  // at once
    EXPECT_EQ(message("/dev/zero"), "We could not open zero: it is not a regular file.");

    const auto big = dir / "Big.wav";
    testkit::write_file(big, "");
    // Growing an empty file gives the size of one byte over the limit without writing that much
    // data.
    std::filesystem::resize_file(big, wav_input::MAX_WAV_BYTES + 1);
    EXPECT_EQ(message(big), "Big.wav is too large for a sample (more than 268.4 MB).");
}

}  // namespace
}  // namespace quorvex
