/*
 * Checks the code that builds, re-encodes and edits .KSF sample files, mostly byte by byte.
 * Expected files come from the fixture kit, which lays them out separately, or from parsing the
 * result again with the header reader. Building and re-encoding produce a whole new file, while
 * the marker and audio edits change bytes in place and keep the length. Refused input is checked
 * by the exact text of the ValueError, so rewording a message or changing the order of the checks
 * breaks tests here. In a file with a name chunk the audio starts at byte 104, and many offsets
 * below rest on that.
 */
#include "core/samples/ksf_output.hpp"

#include <gtest/gtest.h>

#include "core/pcg/korg_strings.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

using testkit::KsfFixture;
using testkit::KsfFixtureLayout;
using testkit::ksf_bytes;
using testkit::plain_ksf;

// The fixture kit returns files as std::string and the code under test works on Bytes; this and
// the next helper convert between them without changing a byte.
Bytes bytes_from_text(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_from_bytes(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The builder takes 64-bit samples so that it can refuse values beyond 16 bits itself; 16-bit test
// audio has to be widened first.
std::vector<std::int64_t> wide(const std::vector<std::int16_t>& audio) { return {audio.begin(), audio.end()}; }

// Runs the call and returns the text of its ValueError, or "no fault" if nothing was thrown, so a
// missing refusal shows up as a plain text mismatch. Any other type of exception passes through
// and fails the test.
template <typename Call>
std::string value_error_message(Call call) {
    try {
        call();
    } catch (const ValueError& fault) {
        return fault.what();
    }
    return "no fault";
}

// A valid set of fields for the smallest useful sample. The four audio bytes are two big-endian
// frames, 1 and 2, so `end` is 1, the index of the last frame.
KsfEncodeFields encode_fields() {
    KsfEncodeFields fields;
    fields.short_name = text_field("Pad", 16);
    fields.name = text_field("Pad", 24);
    fields.start = 0;
    fields.end = 1;
    fields.rate = 48000;
    fields.attr = 0x80;
    fields.pcm_be = {0, 1, 0, 2};
    return fields;
}

TEST(KsfText, CleansAndFitsNames) {
    struct Case {
        const char* name;
        std::string input;
        std::string cleaned;
        // The form for the 16-byte name field. A longer name keeps its first 14 characters and its
        // last two, so "Grand Piano Soft C4" becomes "Grand Piano So" plus "C4" and the note at
        // the end survives.
        std::string short_form;
    };
    // A character that can't be kept becomes one underscore however many bytes it takes: two for
    // the accented letter, four for the last row's symbol. Trailing spaces are dropped, but a
    // trailing tab has become an underscore and stays.
    const Case cases[] = {
        {"accent", "Caf\xC3\xA9 Bells", "Caf_ Bells", "Caf_ Bells"},
        {"trailing spaces", "Pad   ", "Pad", "Pad"},
        {"trailing tab kept as underscore", "Pad\t", "Pad_", "Pad_"},
        {"leading spaces stay", "  Pad", "  Pad", "  Pad"},
        {"nineteen characters", "Grand Piano Soft C4", "Grand Piano Soft C4", "Grand Piano SoC4"},
        {"sixteen characters", "Strings Ensemble", "Strings Ensemble", "Strings Ensemble"},
        {"one underscore per code point", "\xF0\x9F\x8E\xB9!", "_!", "_!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_name(c.input), c.cleaned);
        EXPECT_EQ(short_name(c.input), c.short_form);
    }
    // A text field always has its full width: short text is filled up with spaces and long text is
    // cut.
    EXPECT_EQ(text_from_bytes(text_field("Pad", 16)), "Pad" + std::string(13, ' '));
    EXPECT_EQ(text_from_bytes(text_field(std::string(30, 'x'), 24)), std::string(24, 'x'));
    Bytes chunk = ksf_chunk("ABCD", Bytes{1, 2, 3});
    // The length field says 3, the size of the payload alone. The zero byte after it pads the
    // chunk to an even size and is not counted.
    EXPECT_EQ(chunk, (Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 3, 1, 2, 3, 0}));
}

TEST(KsfBuilder, BuildsSamplesWithAndWithoutALoop) {
    std::vector<std::int16_t> audio = testkit::test_audio(1000);
    Bytes plain = build_ksf("Grand Piano Soft C4", wide(audio), 44100);
    // 104 bytes of headers plus 1000 frames of two bytes each.
    ASSERT_EQ(plain.size(), 2104u);
    KsfHeader header = parse_ksf_header(plain, plain.size());
    EXPECT_EQ(header.short_name, "Grand Piano SoC4");
    EXPECT_EQ(header.name, "Grand Piano Soft C4");
    EXPECT_EQ(header.loop_start, 0u);
    // End is the index of the last frame and not a count, hence 999 for 1000 frames.
    EXPECT_EQ(header.end_raw, 999u);
    EXPECT_EQ(header.attr, 0x80u);
    EXPECT_EQ(header.loop_tune, 0);
    EXPECT_EQ(header.frames, 1000u);
    EXPECT_EQ(header.sample_number, 0u);
    EXPECT_EQ(header.rate, 44100u);
    EXPECT_FALSE(header.problem);
    // The same file laid out independently from the format.
    KsfFixture expected = plain_ksf(1000);
    expected.short_name = "Grand Piano SoC4";
    expected.name = "Grand Piano Soft C4";
    expected.rate = 44100;
    EXPECT_EQ(text_from_bytes(plain), ksf_bytes(expected));

    // The loop's last frame is 899, so frames 0 to 899 are kept and the 100 after them are
    // dropped. The loop's first frame is then written once more as frame 900, which makes 901
    // frames and puts End at 900.
    Bytes looped = build_ksf("Loop", wide(audio), 48000, KsfLoop{100, 899}, 12);
    ASSERT_EQ(looped.size(), 104u + 2 * 901);
    KsfHeader loop_header = parse_ksf_header(looped, looped.size());
    EXPECT_EQ(loop_header.loop_start, 100u);
    EXPECT_EQ(loop_header.end_raw, 900u);
    // Bit 0x80 of attr means no loop: it is set in the sample built without one and clear here.
    EXPECT_EQ(loop_header.attr, 0u);
    EXPECT_EQ(loop_header.frames, 901u);
    EXPECT_EQ(loop_header.sample_number, 12u);
    // Both bytes of the added frame 900 must equal those of frame 100.
    EXPECT_EQ(looped[104 + 2 * 900], looped[104 + 2 * 100]);
    EXPECT_EQ(looped[105 + 2 * 900], looped[105 + 2 * 100]);

    // The two ends of the 16-bit range, stored high byte first: -32768 is 80 00 and 32767 is 7F
    // FF.
    Bytes extremes = build_ksf("X", std::vector<std::int64_t>{-32768, 32767}, 1);
    EXPECT_EQ(Bytes(extremes.begin() + 104, extremes.end()), (Bytes{0x80, 0x00, 0x7F, 0xFF}));
}

TEST(KsfBuilder, RoundTripsThroughReaderAndReencoder) {
    std::vector<std::int16_t> audio = testkit::test_audio(500);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"without a loop", build_ksf("Soft Pad", wide(audio), 32000, std::nullopt, 3)},
        {"with a loop", build_ksf("Soft Pad", wide(audio), 32000, KsfLoop{10, 400}, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KsfHeader header = parse_ksf_header(c.file, c.file.size());
        // Re-encoding from what the reader gives back yields the same bytes.
        KsfEncodeFields fields;
        // The reader returns names as text, so they are padded back to their fixed widths before
        // encoding.
        fields.short_name = text_field(header.short_name, 16);
        fields.name = text_field(header.name, 24);
        fields.start = header.start;
        fields.x = header.x;
        fields.loop_start = header.loop_start;
        fields.end = header.end_raw;
        fields.sample_number = header.sample_number;
        fields.rate = header.rate;
        fields.attr = header.attr;
        fields.loop_tune = header.loop_tune;
        // Taking everything up to the end of the file works because a freshly built file has
        // nothing after its audio.
        fields.pcm_be = Bytes(c.file.begin() + static_cast<std::ptrdiff_t>(*header.audio_offset), c.file.end());
        EXPECT_EQ(encode_ksf(fields), c.file);
        EXPECT_EQ(reencode_ksf(c.file), c.file);
    }
}

TEST(KsfBuilder, RefusalMessages) {
    std::vector<std::int64_t> ten(10, 0);
    // Starts from a fresh valid set of fields for each case and applies one change, so no case can
    // affect another.
    auto with = [](auto change) {
        KsfEncodeFields fields = encode_fields();
        change(fields);
        return fields;
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    // Frame counts and limits are printed with thousands separators, but loop positions and
    // refused values are not, as in "not 4294967296". That number is 2 to the power 32, one more
    // than a 32-bit field can hold. The row with a short name of 15 also has odd audio, which
    // fixes the order: the name width is reported first.
    const Case cases[] = {
        {"loop reversed", [&] { build_ksf("X", ten, 100, KsfLoop{5, 3}); },
         "the loop must lie inside the audio, first before last: (5, 3) for 10 frames"},
        {"loop past the end", [&] { build_ksf("X", ten, 100, KsfLoop{0, 10}); },
         "the loop must lie inside the audio, first before last: (0, 10) for 10 frames"},
        {"loop before the start", [&] { build_ksf("X", ten, 100, KsfLoop{-1, 5}); },
         "the loop must lie inside the audio, first before last: (-1, 5) for 10 frames"},
        {"frame count grouped", [&] { build_ksf("X", std::vector<std::int64_t>(1500, 0), 100, KsfLoop{9, 2}); },
         "the loop must lie inside the audio, first before last: (9, 2) for 1,500 frames"},
        {"sample too loud", [&] { build_ksf("X", std::vector<std::int64_t>{40000}, 100); },
         "every sample value must fit in 16 bits (-32,768..32,767)"},
        {"no frames", [&] { build_ksf("X", std::vector<std::int64_t>{}, 100); }, "a sample needs at least one frame of audio"},
        {"rate zero", [&] { build_ksf("X", ten, 0); }, "the sample rate must be above 0"},
        {"rate negative", [&] { build_ksf("X", ten, -1); },
         "the sample rate must be a whole number from 0 to 4,294,967,295, not -1"},
        {"sample number too big", [&] { build_ksf("X", ten, 1, std::nullopt, 4294967296LL); },
         "the sample number must be a whole number from 0 to 4,294,967,295, not 4294967296"},
        {"short name of 15 first", [&] { encode_ksf(with([](auto& f) { f.short_name.resize(15); f.pcm_be.resize(3); })); },
         "the short name field is 16 bytes, not 15"},
        {"long name of 23", [&] { encode_ksf(with([](auto& f) { f.name->resize(23); })); }, "the name field is 24 bytes, not 23"},
        {"odd audio", [&] { encode_ksf(with([](auto& f) { f.pcm_be.resize(3); })); }, "16-bit audio must be an even number of bytes"},
        {"start negative", [&] { encode_ksf(with([](auto& f) { f.start = -1; })); },
         "START must be a whole number from 0 to 4,294,967,295, not -1"},
        {"x", [&] { encode_ksf(with([](auto& f) { f.x = -2; })); }, "X must be a whole number from 0 to 4,294,967,295, not -2"},
        {"loop start", [&] { encode_ksf(with([](auto& f) { f.loop_start = -3; })); },
         "LOOP START must be a whole number from 0 to 4,294,967,295, not -3"},
        {"end", [&] { encode_ksf(with([](auto& f) { f.end = 4294967296LL; })); },
         "END must be a whole number from 0 to 4,294,967,295, not 4294967296"},
        {"frames", [&] { encode_ksf(with([](auto& f) { f.frames = -1; })); },
         "the frame count must be a whole number from 0 to 4,294,967,295, not -1"},
        {"loop tune 128", [&] { encode_ksf(with([](auto& f) { f.loop_tune = 128; })); }, "attr is one byte and loop tune a signed byte"},
        {"attr 256", [&] { encode_ksf(with([](auto& f) { f.attr = 256; })); }, "attr is one byte and loop tune a signed byte"},
        {"channels", [&] { encode_ksf(with([](auto& f) { f.channels = 256; })); }, "channels and bits are one byte each"},
        {"alias target of 11", [&] {
             KsfAliasFields alias;
             // Copies just the head fields that both encoders share; the alias target is not part
             // of them and is set separately.
             static_cast<KsfHeadFields&>(alias) = encode_fields();
             alias.target = Bytes(11, 'A');
             encode_ksf_alias(alias);
         },
         "the alias target field is 12 bytes, not 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_error_message(c.call), c.expected);
    }
}

// Pins the exact offsets of the two other layouts: a sample without a name chunk, and an alias,
// which has a target field and no audio.
TEST(KsfBuilder, LayoutsOfEncoders) {
    KsfEncodeFields no_name = encode_fields();
    no_name.name.reset();
    no_name.loop_tune = -128;
    Bytes file = encode_ksf(no_name);
    // Without the name chunk, 8 bytes of header and 24 of name, the audio moves from 104 to 72.
    // Four bytes of audio then give 76.
    EXPECT_EQ(file.size(), 76u);
    KsfHeader header = parse_ksf_header(file, file.size());
    EXPECT_EQ(header.audio_offset, 72u);
    EXPECT_EQ(file[52], 'S');
    // The chunk that normally follows the name now starts at 52 and its data at 60. Byte 5 of that
    // data is the loop tune, and -128 as a signed byte is 0x80.
    EXPECT_EQ(file[60 + 5], 0x80);

    KsfAliasFields alias;
    static_cast<KsfHeadFields&>(alias) = encode_fields();
    alias.target = text_field("B.KSF", 12);
    Bytes alias_file = encode_ksf_alias(alias);
    // The target chunk at 84 takes 8 + 12 bytes, so SMD1 starts at 104. Its own 8 + 12 bytes end
    // the file at 124, as no audio follows.
    ASSERT_EQ(alias_file.size(), 124u);
    KsfHeader alias_header = parse_ksf_header(alias_file, alias_file.size());
    EXPECT_EQ(alias_header.alias_target, "B.KSF");
    EXPECT_EQ(alias_header.frames, 0u);
    EXPECT_EQ(std::string(alias_file.begin() + 84, alias_file.begin() + 88), "SMF1");
    EXPECT_EQ(std::string(alias_file.begin() + 104, alias_file.begin() + 108), "SMD1");
    EXPECT_EQ(reencode_ksf(alias_file), alias_file);
    KsfFixture fixture_alias;
    fixture_alias.layout = KsfFixtureLayout::Alias;
    fixture_alias.short_name = "Pad";
    fixture_alias.name = "Pad";
    fixture_alias.alias_target = "B.KSF";
    // Has to match the End that encode_fields sets, or the two files would differ.
    fixture_alias.end = 1;
    EXPECT_EQ(text_from_bytes(alias_file), ksf_bytes(fixture_alias));
}

// Re-encoding gives back the same bytes for every layout tried here, except for bytes after the
// last chunk, which are dropped.
TEST(KsfReencoder, KeepsFieldsDropsStrayBytes) {
    KsfFixture fixture = plain_ksf(50);
    fixture.trailing = "0123456789";
    std::string file = ksf_bytes(fixture);
    Bytes out = reencode_ksf(bytes_from_text(file));
    // The ten trailing digits are gone and everything before them is unchanged.
    EXPECT_EQ(text_from_bytes(out), file.substr(0, file.size() - 10));

    KsfFixture ff = plain_ksf(50);
    // A non-standard attr and pad are set as well, so a re-encoder that wrote its usual values
    // instead of those it read would fail here.
    ff.ff_form = true;
    ff.attr = 0x13;
    ff.pad = '\0';
    std::string ff_file = ksf_bytes(ff);
    EXPECT_EQ(text_from_bytes(reencode_ksf(bytes_from_text(ff_file))), ff_file);

    KsfFixture no_name = plain_ksf(5);
    no_name.layout = KsfFixtureLayout::NoName;
    EXPECT_EQ(text_from_bytes(reencode_ksf(bytes_from_text(ksf_bytes(no_name)))), ksf_bytes(no_name));

    KsfFixture short_file = plain_ksf(50);
    // The chunk claims 12 bytes of fields and 200 of audio, but 50 frames supply 100. The name
    // passed in becomes the start of the message.
    short_file.smd1_size = 12 + 200;
    EXPECT_EQ(value_error_message([&] { reencode_ksf(bytes_from_text(ksf_bytes(short_file)), "A.KSF"); }),
              "A.KSF: the SMD1 chunk runs past the end of the file");
    EXPECT_EQ(value_error_message([&] { reencode_ksf(Bytes{}, "A.KSF"); }), "A.KSF: the file ends before its SMP1 chunk");
}

// The edit's values are Start, Loop Start, End, whether the loop is on, and Loop Tune, in that
// order.
TEST(KsfEdits, PatchesMarkersInPlace) {
    KsfFixture fixture = plain_ksf(1000);
    fixture.attr = 0x81;
    fixture.x = 77;
    fixture.trailing = "tail";
    Bytes data = bytes_from_text(ksf_bytes(fixture));
    // attr 0x81 loses just its 0x80 bit when the loop is turned on and becomes 0x01, so other bits
    // survive. A tune of -5 is stored as 256 - 5 = 0xFB.
    Bytes out = patch_ksf_markers(data, {0, 100, 999, true, -5});
    ASSERT_EQ(out.size(), data.size());
    ByteView view(out);
    EXPECT_EQ(view.u32_be(24), 0u);
    // The field at 28 held 77 and now holds Loop Start, just like the field at 32.
    EXPECT_EQ(view.u32_be(28), 100u);
    EXPECT_EQ(view.u32_be(32), 100u);
    EXPECT_EQ(view.u32_be(36), 999u);
    EXPECT_EQ(out[96], 0x01);
    EXPECT_EQ(out[97], 0xFB);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Beyond the four marker fields and the attr and tune bytes, nothing may change. That
        // includes the trailing "tail", which re-encoding would have dropped.
        if ((i >= 24 && i < 40) || i == 96 || i == 97) continue;
        ASSERT_EQ(out[i], data[i]) << "byte " << i;
    }
    // With the loop off, Loop Start may equal End; with it on, the same values are refused, as the
    // refusal test below shows.
    Bytes off = patch_ksf_markers(data, {0, 999, 999, false, 0});
    EXPECT_EQ(off[96], 0x81);
    EXPECT_EQ(patch_ksf_markers(data, {0, 0, 999, true, 99})[97], 99);
    EXPECT_EQ(patch_ksf_markers(data, {0, 0, 999, true, -99})[97], 0x9D);
}

// The last frame of the audio is the furthest a loop or End may reach, whatever the length; one
// frame further is refused by the builder and by the marker edit alike.
TEST(KsfEdges, TheLastFrameIsTheFurthestALoopOrEndReaches) {
    struct Case {
        std::size_t frames;
        std::string end_refusal;   // End one frame past the last
        std::string loop_refusal;  // a loop to one frame past the last
    };
    const Case cases[] = {
        {2, "End must lie inside the audio (1 to 1), not 2.",
         "the loop must lie inside the audio, first before last: (0, 2) for 2 frames"},
        {1000, "End must lie inside the audio (1 to 999), not 1,000.",
         "the loop must lie inside the audio, first before last: (0, 1000) for 1,000 frames"},
        {48000, "End must lie inside the audio (1 to 47,999), not 48,000.",
         "the loop must lie inside the audio, first before last: (0, 48000) for 48,000 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        // Signed, because both the edit and the loop take signed positions; frames are counted
        // from 0, so the last is one less than the count.
        const auto last = static_cast<long long>(c.frames) - 1;
        const Bytes data = bytes_from_text(ksf_bytes(plain_ksf(c.frames)));
        const Bytes edited = patch_ksf_markers(data, {0, 0, last, true, 0});
        EXPECT_EQ(ByteView(edited).u32_be(36), static_cast<std::uint32_t>(last));
        EXPECT_EQ(value_error_message([&] { patch_ksf_markers(data, {0, 0, last + 1, true, 0}); }), c.end_refusal);

        std::vector<std::int64_t> ramp(c.frames);
        // Values run from 1 to 30000 and then start again, so they fit in 16 bits even for 48,000
        // frames. Frame 0 is the value 1 and no last frame is, so the repeated frame can't be
        // mistaken for the last one.
        for (std::size_t i = 0; i < c.frames; ++i) ramp[i] = static_cast<std::int64_t>(i % 30000) + 1;
        // Looped to the last frame: every frame is kept, then the loop's first frame once more.
        const Bytes looped = build_ksf("Ramp", ramp, 48000, KsfLoop{0, last});
        const KsfHeader header = parse_ksf_header(looped, looped.size());
        ASSERT_TRUE(header.has_audio());
        // The added frame has the index c.frames, so End equals the original frame count.
        EXPECT_EQ(header.end_raw, c.frames);
        EXPECT_EQ(header.loop_start, 0u);
        const ByteView audio = ByteView(looped).sub(*header.audio_offset);
        ASSERT_EQ(audio.size(), 2 * (c.frames + 1));
        // For 48,000 frames the last original value is 47,999 % 30,000 + 1 = 18,000.
        EXPECT_EQ(audio.u16_be(2 * (c.frames - 1)), (c.frames - 1) % 30000 + 1);
        EXPECT_EQ(audio.u16_be(2 * c.frames), 1);
        EXPECT_EQ(value_error_message([&] { build_ksf("Ramp", ramp, 48000, KsfLoop{0, last + 1}); }), c.loop_refusal);
    }
}

TEST(KsfEdits, RefusalMessages) {
    Bytes data = bytes_from_text(ksf_bytes(plain_ksf(1000)));
    Bytes one_frame = bytes_from_text(ksf_bytes(plain_ksf(1)));
    KsfFixture alias;
    alias.layout = KsfFixtureLayout::Alias;
    KsfFixture ff = plain_ksf(1000);
    ff.ff_form = true;
    KsfFixture no_name = plain_ksf(1000);
    no_name.layout = KsfFixtureLayout::NoName;
    KsfFixture stereo = plain_ksf(10);
    stereo.channels = 2;
    Bytes cut = data;
    // Leaves the headers whole but cuts into the audio: 1,500 of 2,104 bytes.
    cut.resize(1500);
    struct Case {
        const char* name;
        Bytes file;
        KsfMarkerEdit edit;
        // When empty, the call is made without a name and the messages say "sample" instead.
        std::optional<std::string_view> file_name;
        std::string expected;
    };
    // A wrong type is reported before any range, so the row with Start 5000 and a tune of "x"
    // complains about the tune. A boolean is not taken as a number, even though true could pass
    // for 1. A one-frame sample has no valid End at all, which is why its range reads 1 to 0.
    const Case cases[] = {
        {"end past the audio", data, {0, 0, 1000, true, 0}, std::nullopt, "End must lie inside the audio (1 to 999), not 1,000."},
        {"end zero", data, {0, 0, 0, true, 0}, std::nullopt, "End must lie inside the audio (1 to 999), not 0."},
        {"one frame", one_frame, {0, 0, 1, true, 0}, std::nullopt, "End must lie inside the audio (1 to 0), not 1."},
        {"start at the end", data, {500, 0, 500, false, 0}, std::nullopt, "Start must lie between 0 and End (500), not 500."},
        {"loop start before start", data, {10, 5, 999, true, 0}, std::nullopt,
         "Loop Start must lie from Start (10) to before End (999), not 5."},
        {"loop start at the end with loop on", data, {0, 999, 999, true, 0}, std::nullopt,
         "Loop Start must lie from Start (0) to before End (999), not 999."},
        {"loop start past the end with loop off", data, {0, 1000, 999, false, 0}, std::nullopt,
         "Loop Start must lie inside the sample, not 1,000."},
        {"loop tune 100", data, {0, 0, 999, true, 100}, std::nullopt, "Loop Tune is -99 to +99 cents, not 100."},
        {"start true", data, {true, 0, 999, true, 0}, std::nullopt, "Start must be a whole number, not True."},
        {"loop tune fractional", data, {0, 0, 999, true, 1.5}, std::nullopt, "Loop Tune must be a whole number, not 1.5."},
        {"type tests before range tests", data, {5000, 0, 999, true, "x"}, std::nullopt,
         "Loop Tune must be a whole number, not 'x'."},
        {"end as text", data, {0, 0, "999", true, 0}, std::nullopt, "End must be a whole number, not '999'."},
        {"alias", bytes_from_text(ksf_bytes(alias)), {0, 0, 1, true, 0}, "A.KSF", "A.KSF plays another file's audio; it cannot be edited."},
        {"ff form", bytes_from_text(ksf_bytes(ff)), {0, 0, 1, true, 0}, "A.KSF", "A.KSF is not a sample this editor can change."},
        {"no name chunk", bytes_from_text(ksf_bytes(no_name)), {0, 0, 1, true, 0}, "A.KSF", "A.KSF is not a sample this editor can change."},
        {"unusable audio", bytes_from_text(ksf_bytes(stereo)), {0, 0, 1, true, 0}, "A.KSF",
         "A.KSF has no playable audio: unsupported: 2 channels / 16-bit."},
        {"cut short", cut, {0, 0, 1, true, 0}, "A.KSF", "A.KSF has no playable audio: truncated: 1,500 of 2,104 bytes."},
        {"unreadable layout", Bytes{1, 2, 3}, {0, 0, 1, true, 0}, "A.KSF", "A.KSF: the file ends before its SMP1 chunk"},
        {"default file name", bytes_from_text(ksf_bytes(alias)), {0, 0, 1, true, 0}, std::nullopt,
         "sample plays another file's audio; it cannot be edited."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_error_message([&] {
                      if (c.file_name) patch_ksf_markers(c.file, c.edit, *c.file_name);
                      else patch_ksf_markers(c.file, c.edit);
                  }),
                  c.expected);
    }
}

// New audio must have exactly as many frames as the old, so the headers and trailing bytes can
// stay as they are.
TEST(KsfEdits, ReplacesAudioOfTheSameLength) {
    KsfFixture fixture = plain_ksf(1000);
    fixture.trailing = "0123456789";
    Bytes data = bytes_from_text(ksf_bytes(fixture));
    std::vector<std::int64_t> audio(1000, 0);
    // The extreme values go in the first and last frame, so the byte checks below cover both ends
    // of the audio; the last frame begins at 104 + 1998.
    audio[0] = -32768;
    audio[999] = 32767;
    Bytes out = replace_ksf_pcm(data, audio, "A.KSF");
    ASSERT_EQ(out.size(), data.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 104), Bytes(data.begin(), data.begin() + 104));
    EXPECT_EQ(out[104], 0x80);
    EXPECT_EQ(out[105], 0x00);
    EXPECT_EQ(out[104 + 1998], 0x7F);
    EXPECT_EQ(out[104 + 1999], 0xFF);
    EXPECT_EQ(std::string(out.end() - 10, out.end()), "0123456789");

    EXPECT_EQ(value_error_message([&] { replace_ksf_pcm(data, std::vector<std::int64_t>(999, 0), "A.KSF"); }),
              "The edited audio has 999 frames and A.KSF has 1,000; an edit here must not change the length.");
    std::vector<std::int64_t> loud(1000, 0);
    // One above the largest 16-bit value. The length is right, so the range check is what refuses
    // it.
    loud[3] = 32768;
    EXPECT_EQ(value_error_message([&] { replace_ksf_pcm(data, loud); }), "every sample value must fit in 16 bits (-32,768..32,767)");
    KsfFixture alias;
    alias.layout = KsfFixtureLayout::Alias;
    EXPECT_EQ(value_error_message([&] { replace_ksf_pcm(bytes_from_text(ksf_bytes(alias)), audio); }),
              "sample plays another file's audio; it cannot be edited.");
}

TEST(KsfEdits, FileEditsReplaceAtomicallyOrLeaveTheFileAlone) {
    testkit::TempDir dir;
    std::string original = ksf_bytes(plain_ksf(1000));
    testkit::write_file(dir / "A.KSF", original);
    // The file versions take an open folder and a name inside it rather than a path.
    patch_ksf_markers_file(open_named_folder(dir.path()), "A.KSF", {0, 10, 500, true, 3});
    KsfHeader header = read_ksf_header(dir / "A.KSF");
    EXPECT_EQ(header.loop_start, 10u);
    EXPECT_EQ(header.end_raw, 500u);
    EXPECT_EQ(header.loop_tune, 3);

    // Taken after the first edit, so the refused edits below must leave that edit's result in
    // place, not the original file.
    std::string before = testkit::read_file(dir / "A.KSF");
    try {
        patch_ksf_markers_file(open_named_folder(dir.path()), "A.KSF", {0, 10, 5000, true, 3});
        // Reached when no exception was thrown; it ends the test there, since FAIL returns from
        // it.
        FAIL();
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "End must lie inside the audio (1 to 999), not 5,000.");
    }
    EXPECT_EQ(testkit::read_file(dir / "A.KSF"), before);
    EXPECT_THROW(replace_ksf_pcm_file(open_named_folder(dir.path()), "A.KSF", std::vector<std::int64_t>(3, 0)), ValueError);
    EXPECT_EQ(testkit::read_file(dir / "A.KSF"), before);

    // The earlier edit moved End to 500, yet 1000 frames are still required: the length is that of
    // the stored audio, not the part up to End.
    replace_ksf_pcm_file(open_named_folder(dir.path()), "A.KSF", std::vector<std::int64_t>(1000, 7));
    EXPECT_EQ(read_audio(dir / "A.KSF", read_ksf_header(dir / "A.KSF")), std::vector<std::int16_t>(1000, 7));
    // Counts everything in the folder after two successful and two refused edits; A.KSF has to be
    // the one entry.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace quorvex
