/*
 * Builds sample files as strings from KsfFixture values and checks what the reader makes of them.
 * A broken chunk layout is thrown as KsfFormatError, while audio that cannot be used leaves a
 * readable header with the reason in its problem field. The parsed header is then the input of
 * read_audio, ksf_play_faults and marker_fields, so several tests change the header, or the size
 * it was parsed with, to tell apart what each step checks for itself. Tests that need a real file
 * size or a file fault write to a temporary directory first.
 */
#include "parsers/ksf_input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::KsfFixture;
using testkit::KsfFixtureLayout;
using testkit::ksf_bytes;
using testkit::plain_ksf;

Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Passes the true length as the file size, so a header parsed here is never truncated by the size
// alone. Tests of truncation call parse_ksf_header themselves with another size.
KsfHeader parse_header(const std::string& file, std::string_view name = "sample") {
    Bytes data = as_bytes(file);
    return parse_ksf_header(data, data.size(), name);
}

// Returns the message of the format fault, or "no fault" when parsing succeeds, so that a table
// can compare plain strings. With no name given it uses the overload that leaves the name out,
// whose messages start with "sample". Other exception types are not caught and fail the test.
std::string format_error(const std::string& file, std::optional<std::string_view> name = std::nullopt) {
    try {
        Bytes data = as_bytes(file);
        if (name) parse_ksf_header(data, data.size(), *name);
        else parse_ksf_header(data, data.size());
    } catch (const KsfFormatError& fault) {
        EXPECT_STREQ(fault.type_name(), "KsfFormatError");
        EXPECT_EQ(fault.family(), FaultFamilyKind::Value);
        return fault.what();
    }
    return "no fault";
}

// The reader accepts three chunk orders: SMP1, SNO1, NAME, SMD1 for a plain file, the same without
// NAME, and an alias that has SMF1 before its SMD1. Each fixture sets values that differ from one
// another, so a field read from the wrong offset shows up.
TEST(KsfHeaderReader, ReadsTheThreeLayouts) {
    KsfFixture plain = plain_ksf(1000, "Grand Piano");
    plain.short_name = "GrandPiano";
    plain.sample_number = 42;
    plain.start = 3;
    plain.x = 5;
    plain.loop_start = 100;
    plain.rate = 44100;
    plain.attr = 0x01;
    plain.loop_tune = -7;
    std::string plain_file = ksf_bytes(plain);
    // Every chunk has an 8-byte tag and length. SMP1 takes 40 bytes, SNO1 12, NAME 32, and SMD1 20
    // before its audio, which makes 104; 1,000 frames of 2 bytes bring the file to 2,104.
    ASSERT_EQ(plain_file.size(), 2104u);
    KsfHeader header = parse_header(plain_file);
    EXPECT_EQ(header.short_name, "GrandPiano");
    EXPECT_EQ(header.name, "Grand Piano");
    EXPECT_EQ(header.start, 3u);
    EXPECT_EQ(header.x, 5u);
    EXPECT_EQ(header.loop_start, 100u);
    // The end is the index of the last frame, not a count, so 1,000 frames give 999.
    EXPECT_EQ(header.end_raw, 999u);
    EXPECT_FALSE(header.ff_form);
    EXPECT_EQ(header.sample_number, 42u);
    EXPECT_FALSE(header.alias_target);
    EXPECT_EQ(header.rate, 44100u);
    EXPECT_EQ(header.attr, 1u);
    EXPECT_EQ(header.loop_tune, -7);
    EXPECT_EQ(header.channels, 1u);
    EXPECT_EQ(header.bits, 16u);
    EXPECT_EQ(header.frames, 1000u);
    EXPECT_EQ(header.audio_offset, 104u);
    EXPECT_EQ(header.file_size, 2104u);
    EXPECT_FALSE(header.problem);
    EXPECT_TRUE(header.has_audio());
    EXPECT_FALSE(header.is_alias());

    KsfFixture no_name = plain_ksf(10);
    no_name.layout = KsfFixtureLayout::NoName;
    no_name.short_name = "SHORT";
    KsfHeader nn = parse_header(ksf_bytes(no_name));
    // Without the 32 bytes of the NAME chunk the audio starts at 104 - 32 = 72, and the short name
    // stands in for the long one.
    EXPECT_EQ(nn.audio_offset, 72u);
    EXPECT_EQ(nn.name, "SHORT");
    EXPECT_TRUE(nn.has_audio());

    KsfFixture alias;
    alias.layout = KsfFixtureLayout::Alias;
    alias.alias_target = " B.KSF";
    alias.rate = 22050;
    std::string alias_file = ksf_bytes(alias);
    // The 104 bytes of a plain file without audio, plus 20 for the SMF1 chunk that holds the
    // target.
    ASSERT_EQ(alias_file.size(), 124u);
    KsfHeader al = parse_header(alias_file);
    // The blank in front of the stored target is trimmed away, so the name can be compared with a
    // file name.
    EXPECT_EQ(al.alias_target, "B.KSF");
    // An alias has no audio of its own, which is no problem: the offset is absent and problem
    // stays empty.
    EXPECT_FALSE(al.audio_offset);
    EXPECT_FALSE(al.problem);
    EXPECT_EQ(al.rate, 22050u);
    EXPECT_TRUE(al.is_alias());
    EXPECT_FALSE(al.has_audio());
}

// Each file breaks one rule of the chunk order or of the chunk sizes. The expected texts are
// compared whole, so the position, the tag found and both sizes are part of what the reader
// promises.
TEST(KsfHeaderReader, RefusesLayoutsItCannotRead) {
    KsfFixture smf1_third = plain_ksf(4);
    std::string third_smf1 = testkit::korg_chunk("SMP1", std::string(32, ' ')) + testkit::korg_chunk("SNO1", std::string(4, '\0')) +
                             testkit::korg_chunk("SMF1", std::string(12, ' ')) + testkit::korg_chunk("SMD1", std::string(12, '\0'));
    KsfFixture long_name = plain_ksf(4);
    std::string name_26 = testkit::korg_chunk("SMP1", std::string(32, ' ')) + testkit::korg_chunk("SNO1", std::string(4, '\0')) +
                          testkit::korg_chunk("NAME", std::string(26, ' ')) + testkit::korg_chunk("SMD1", std::string(20, '\0'));
    KsfFixture alias14;
    alias14.layout = KsfFixtureLayout::Alias;
    alias14.smd1_size = 14;
    KsfFixture smd1_10 = plain_ksf(0);
    smd1_10.smd1_size = 10;
    // A chunk the reader does not know is not skipped: LIST stands where SMD1 has to follow NAME,
    // and the file is refused.
    std::string other_between = testkit::korg_chunk("SMP1", std::string(32, ' ')) + testkit::korg_chunk("SNO1", std::string(4, '\0')) +
                                testkit::korg_chunk("NAME", std::string(24, ' ')) + testkit::korg_chunk("LIST", "ab") +
                                testkit::korg_chunk("SMD1", std::string(12, '\0'));
    std::string nul_tag = testkit::korg_chunk("SMP1", std::string(32, ' ')) + testkit::korg_chunk("SNO1", std::string(4, '\0')) +
                          testkit::korg_chunk(std::string(4, '\0'), std::string(24, ' ')) + testkit::korg_chunk("SMD1", std::string(12, '\0'));
    // The two cuts fall on either side of the SMD1 tag and length, which occupy bytes 84 to 91. At
    // 90 bytes the tag and length are incomplete, so the chunk counts as absent; at 100 they are
    // read, but the 12-byte header after them, which ends at 104, is not.
    std::string plain_file = ksf_bytes(plain_ksf(1000));

    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string_view> file_name;
        std::string expected;
    };
    const Case cases[] = {
        {"empty file", "", std::nullopt, "sample: the file ends before its SMP1 chunk"},
        {"seven bytes", "SMP1\0\0\0", "A.KSF", "A.KSF: the file ends before its SMP1 chunk"},
        {"SMF1 in third place", third_smf1, "A.KSF", "A.KSF: expected the NAME chunk at position 3, found 'SMF1'"},
        {"NAME of 26 bytes", name_26, "A.KSF", "A.KSF: the NAME chunk is 26 bytes, expected 24"},
        {"alias SMD1 of 14", ksf_bytes(alias14), "A.KSF", "A.KSF: the SMD1 chunk of an alias is 14 bytes, expected 12"},
        {"SMD1 of 10", ksf_bytes(smd1_10), "A.KSF", "A.KSF: the SMD1 chunk is 10 bytes, shorter than its header"},
        {"other chunk before SMD1", other_between, "A.KSF", "A.KSF: expected the SMD1 chunk at position 4, found 'LIST'"},
        {"NUL tag shown escaped", nul_tag, "A.KSF",
         "A.KSF: expected the NAME chunk at position 3, found '\\x00\\x00\\x00\\x00'"},
        {"head of 90 bytes", plain_file.substr(0, 90), "A.KSF", "A.KSF: the file ends before its SMD1 chunk"},
        {"head of 100 bytes", plain_file.substr(0, 100), "A.KSF", "A.KSF: the file ends inside its SMD1 header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_error(c.file, c.file_name), c.expected);
    }
}

// These files have a sound layout, so nothing is thrown and the reason lands in header.problem.
// The channel and bit checks come before the check for frames, which is why a stereo file without
// frames is called unsupported and not empty.
TEST(KsfHeaderReader, NamesWhyTheAudioCannotBeUsed) {
    KsfFixture empty = plain_ksf(0);
    KsfFixture stereo = plain_ksf(0);
    stereo.channels = 2;
    KsfFixture eight_bit = plain_ksf(0);
    eight_bit.bits = 8;
    std::string whole = ksf_bytes(plain_ksf(1000));
    struct Case {
        const char* name;
        std::string file;
        // Given apart from the bytes, because a caller may hold only the head of a file. The same
        // 2,104 bytes are therefore whole or truncated depending on this number alone, and a size
        // above what the audio needs is accepted.
        std::uint64_t size;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"no frames", ksf_bytes(empty), 104, "empty: the file holds no audio frames"},
        {"stereo even with no frames", ksf_bytes(stereo), 104, "unsupported: 2 channels / 16-bit"},
        {"eight bit", ksf_bytes(eight_bit), 104, "unsupported: 1 channels / 8-bit"},
        {"short by one frame", whole, 2000, "truncated: 2,000 of 2,104 bytes"},
        {"exactly whole", whole, 2104, std::nullopt},
        {"longer than the audio", whole, 5000, std::nullopt},
        {"the caller's size is trusted", whole, 5, "truncated: 5 of 2,104 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = as_bytes(c.file);
        KsfHeader header = parse_ksf_header(data, c.size);
        EXPECT_EQ(header.problem, c.expected);
        // A header has usable audio exactly when it names no problem.
        EXPECT_EQ(header.has_audio(), !c.expected.has_value());
    }
}

// Each field the keyboard plays a sample by, held against the 5,802 frames there: refused where
// the keyboard would play past the audio or loop where there is none, warned where it plays it cut.
TEST(KsfHeaderReader, TellsEachPlayFieldThatDoesNotFitTheAudio) {
    struct Case {
        const char* name;
        std::function<void(KsfFixture&)> change;
        // In each expected fault the flag is true where the sample is refused and false where it
        // is only warned about. With 5,802 frames the last index is 5,801, and an end up to five
        // past it, 5,806, is let through.
        std::vector<KsfPlayFault> faults;
    };
    const Case cases[] = {
        {"whole", [](KsfFixture&) {}, {}},
        {"an end a few frames past the audio, as the keyboard writes it", [](KsfFixture& f) { f.end = 5806; }, {}},
        {"an end one frame past the few the keyboard writes", [](KsfFixture& f) { f.end = 5807; },
         {{"end", true, "its end (5,807) lies past its 5,802 frames of audio"}}},
        {"an end past the audio", [](KsfFixture& f) { f.end = 7801; },
         {{"end", true, "its end (7,801) lies past its 5,802 frames of audio"}}},
        {"an end of 0", [](KsfFixture& f) { f.end = 0; },
         {{"end", false, "its end is 0, so the keyboard plays only the first of its 5,802 frames of audio"}}},
        {"a loop start past the end, the loop on",
         [](KsfFixture& f) {
             // Clearing attr turns the loop on, since bit 0x80 means loop off and the fixture has
             // it set. The next case leaves attr alone, and the same loop start then raises no
             // fault.
             f.attr = 0;
             f.loop_start = 7200;
         },
         {{"loopStart", true, "its loop start (7,200) lies past its end (5,801)"}}},
        {"a loop start past the end, the loop off", [](KsfFixture& f) { f.loop_start = 7200; }, {}},
        {"a start past the end", [](KsfFixture& f) { f.start = 6000; },
         {{"start", true, "its start (6,000) lies past its end (5,801)"}}},
        {"markers of the FF form", [](KsfFixture& f) { f.ff_form = true; }, {}},
        {"an audio chunk past the file", [](KsfFixture& f) { f.smd1_size = 12 + 2 * 5802 + 4000; },
         {{"smd1Size", true, "its audio chunk declares 15,616 bytes and runs 4,000 bytes past the end of the file"}}},
        {"an audio chunk too short for its frames", [](KsfFixture& f) { f.smd1_size = 12 + 2 * 5000; },
         {{"smd1Size", false, "its audio chunk declares 10,012 bytes, too few for its 5,802 frames of audio, so the "
                              "keyboard plays it cut short"}}},
        // Told alone: the end, start and loop start have no audio to be measured against.
        {"no frames at all", [](KsfFixture& f) { f.audio.clear(); },
         {{"frames", true, "it holds no frames of audio, so the keyboard has nothing to play"}}},
        {"no frames, the end and loop start past them", [](KsfFixture& f) {
             f.audio.clear();
             f.end = 7801;
             f.attr = 0;
             f.loop_start = 7200;
         },
         {{"frames", true, "it holds no frames of audio, so the keyboard has nothing to play"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so that one change cannot leak into the next. Its
        // declared chunk size can be altered without altering the audio: 12 + 2 * 5,802 + 4,000 =
        // 15,616 bytes are declared, and the excess of 4,000 is what the fault reports.
        KsfFixture sample = plain_ksf(5802);
        c.change(sample);
        EXPECT_EQ(ksf_play_faults(parse_header(ksf_bytes(sample))), c.faults);
    }
    // An alias holds no frames of its own: its target's are measured where they are.
    KsfFixture alias = plain_ksf(0);
    alias.layout = KsfFixtureLayout::Alias;
    EXPECT_EQ(ksf_play_faults(parse_header(ksf_bytes(alias))), std::vector<KsfPlayFault>{});
}

// Text fields are stored as single bytes and come out as UTF-8: 0xE9 becomes the two bytes C3 A9,
// and a control byte such as 0x85 becomes the replacement character. Text stops at the first NUL,
// trailing blanks and no-break spaces are cut, and a long name with nothing left gives way to the
// short name.
TEST(KsfHeaderReader, DecodesTextFields) {
    struct Case {
        const char* name;
        std::string short_name;
        std::string long_name;
        char pad;
        std::string expected_short;
        std::string expected_name;
    };
    // The literal "A\x85" "B" is split because B is a hex digit and would otherwise be read as
    // part of the escape. The name with a NUL inside gives its length of 5 so that CD reaches the
    // file.
    const Case cases[] = {
        {"blank long name falls back", "PIANO", "", ' ', "PIANO", "PIANO"},
        {"NUL long name falls back", "PIANO", "", '\0', "PIANO", "PIANO"},
        {"C1 control byte shows the replacement", "A\x85" "B", "Long", ' ', "A\xEF\xBF\xBD" "B", "Long"},
        {"latin-1 letter", "Caf\xE9", "x", ' ', "Caf\xC3\xA9", "x"},
        {"kept before the first NUL", std::string("AB\0CD", 5), "x", ' ', "AB", "x"},
        {"trailing no-break spaces go", "Pad\xA0\xA0", "Pad", ' ', "Pad", "Pad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KsfFixture fixture = plain_ksf(2);
        fixture.short_name = c.short_name;
        fixture.name = c.long_name;
        fixture.pad = c.pad;
        KsfHeader header = parse_header(ksf_bytes(fixture));
        EXPECT_EQ(header.short_name, c.expected_short);
        EXPECT_EQ(header.name, c.expected_name);
    }
    // Being an alias depends on the target field being present, not on its text. Twelve NULs
    // decode to nothing, yet the file must still count as an alias and must not be taken for one
    // with audio.
    KsfFixture nul_alias;
    nul_alias.layout = KsfFixtureLayout::Alias;
    nul_alias.alias_target = std::string(12, '\0');
    KsfHeader alias = parse_header(ksf_bytes(nul_alias));
    EXPECT_EQ(alias.alias_target, "");
    EXPECT_TRUE(alias.is_alias());
    EXPECT_FALSE(alias.has_audio());
}

// In the FF form the start reads as 0xFFFFFFFF, which is a marker and not a frame number, while
// the end keeps its real value.
TEST(KsfHeaderReader, FfFormAndAttributeFlags) {
    KsfFixture ff = plain_ksf(10);
    ff.ff_form = true;
    ff.end = 7;
    KsfHeader header = parse_header(ksf_bytes(ff));
    EXPECT_TRUE(header.ff_form);
    EXPECT_EQ(header.start, 0xFFFFFFFFu);
    EXPECT_EQ(header.end_raw, 7u);

    struct Case {
        unsigned attr;
        KsfAttributeFlags expected;
    };
    // Bit 0x80 is loop off, 0x40 reverse, 0x20 second start off and 0x10 compressed. Bit 0x01 is
    // +12 dB, but only when 0x10 is clear: 0x01 sets the flag, while 0x11 and 0x91 give compressed
    // alone.
    const Case cases[] = {
        {0x91, {true, false, false, true, false}},
        {0x01, {false, false, false, false, true}},
        {0x11, {false, false, false, true, false}},
        {0x60, {false, true, true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(attribute_flags(c.attr), c.expected);
    }
    EXPECT_EQ(dump_json(attribute_flags(0x91).to_json()),
              R"({"loopOff": true, "reverse": false, "secondStartOff": false, "compressed": true, "plus12dB": false})");
}

// A head is enough to parse a header as long as the size of the whole file is passed with it.
// Passing head.size() instead would make the two records differ.
TEST(KsfHeaderReader, HeadAndWholeFileGiveTheSameRecord) {
    std::string file = ksf_bytes(plain_ksf(300));
    Bytes whole = as_bytes(file);
    // The file has to be at least HEAD_BYTES long or this range would run past its end; 300 frames
    // make it 704 bytes.
    Bytes head(whole.begin(), whole.begin() + HEAD_BYTES);
    EXPECT_EQ(parse_ksf_header(head, whole.size()), parse_ksf_header(whole, whole.size()));
    auto chunks = walk_chunks(whole);
    ASSERT_EQ(chunks.size(), 4u);
    // The offset is that of the tag, 40 + 12 + 32 = 84. The size leaves out the tag and length but
    // includes the 12-byte header: 12 + 600 = 612.
    EXPECT_EQ(chunks[3], (KsfChunk{"SMD1", 84, 612}));
}

TEST(KsfHeaderReader, ReadsAHeadFromDisk) {
    testkit::TempDir dir;
    std::string file = ksf_bytes(plain_ksf(1000));
    testkit::write_file(dir / "A.KSF", file);
    KsfHeader header = read_ksf_header(dir / "A.KSF");
    EXPECT_EQ(header.file_size, 2104u);
    EXPECT_FALSE(header.problem);
    // A size given by the caller replaces the one found on disk, even when it is wrong.
    EXPECT_EQ(read_ksf_header(dir / "A.KSF", 5).problem, "truncated: 5 of 2,104 bytes");

    testkit::write_file(dir / "BAD.KSF", "SMP1");
    try {
        read_ksf_header(dir / "BAD.KSF");
        FAIL();
    } catch (const KsfFormatError& fault) {
        // Messages carry the file name without its directory, so they do not depend on where the
        // temporary directory lies.
        EXPECT_STREQ(fault.what(), "BAD.KSF: the file ends before its SMP1 chunk");
    }
    EXPECT_THROW(read_ksf_header(dir / "missing.KSF"), FileError);
    try {
        // A directory is told apart from a missing file by the type name, though both are caught
        // as FileError.
        read_ksf_header(dir.path());
        FAIL();
    } catch (const FileError& fault) {
        EXPECT_STREQ(fault.type_name(), "IsADirectoryError");
    }
}

TEST(KsfAudio, ReadsFramesAsSigned16Bit) {
    testkit::TempDir dir;
    KsfFixture fixture = plain_ksf(1000);
    // The extremes show both sign and byte order: with its bytes swapped 32767 would read as -129
    // and -32768 as 128. The value -1 is the same either way and tests the sign alone.
    fixture.audio[0] = -32768;
    fixture.audio[1] = 32767;
    fixture.audio[2] = -1;
    testkit::write_file(dir / "A.KSF", ksf_bytes(fixture));
    KsfHeader header = read_ksf_header(dir / "A.KSF");
    std::vector<std::int16_t> audio = read_audio(dir / "A.KSF", header);
    EXPECT_EQ(audio, fixture.audio);
}

TEST(KsfAudio, RefusesWhatItCannotRead) {
    testkit::TempDir dir;
    KsfFixture alias;
    alias.layout = KsfFixtureLayout::Alias;
    alias.alias_target = "B.KSF";
    testkit::write_file(dir / "A.KSF", ksf_bytes(alias));
    KsfHeader alias_header = read_ksf_header(dir / "A.KSF");

    std::string whole = ksf_bytes(plain_ksf(1000));
    // This file holds 700 frames, 104 + 1,400 = 1,504 bytes, while the header below is parsed from
    // the full 2,104. That header names no problem, so the shortage can only be found by looking
    // at the file again.
    testkit::write_file(dir / "CUT.KSF", whole.substr(0, 1504));
    KsfHeader trusted = parse_ksf_header(as_bytes(whole), whole.size(), "CUT.KSF");

    KsfFixture stereo = plain_ksf(0);
    stereo.channels = 2;
    KsfHeader stereo_header = parse_header(ksf_bytes(stereo));
    KsfHeader empty_header = parse_header(ksf_bytes(plain_ksf(0)));

    struct Case {
        const char* name;
        std::string file;
        KsfHeader header;
        std::string expected;
    };
    // The stereo and empty headers are paired with the cut file on purpose. Their own message has
    // to win, which shows that the header is judged before the length of the file.
    const Case cases[] = {
        {"alias", "A.KSF", alias_header, "A.KSF is an alias of B.KSF; its audio is read from that file"},
        {"stereo before its problem", "CUT.KSF", stereo_header, "unsupported: 2 channels / 16-bit"},
        {"problem text", "CUT.KSF", empty_header, "empty: the file holds no audio frames"},
        {"file shorter than the header said", "CUT.KSF", trusted, "truncated: 1,504 of 2,104 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read_audio(dir / c.file, c.header);
            ADD_FAILURE() << "no fault";
        } catch (const KsfFormatError& fault) {
            EXPECT_EQ(std::string(fault.what()), c.expected);
        }
    }
    EXPECT_THROW(read_audio(dir / "missing.KSF", trusted), FileError);
}

// A header may claim far more audio than the file holds, and a buffer sized from it would take
// about 8 GB. The length on disk has to be compared before memory is reserved.
TEST(KsfAudio, NeverAllocatesBeyondTheFile) {
    testkit::TempDir dir;
    std::string whole = ksf_bytes(plain_ksf(4));
    testkit::write_file(dir / "A.KSF", whole);
    KsfHeader header = parse_header(whole);
    header.frames = 0xFFFFFFFFu;
    // Larger than the audio claimed, so a check against the header's own size would pass and only
    // the real 112 bytes can stop the read. The sum needs 64 bits: 104 + 2 * 4,294,967,295 =
    // 8,589,934,694, where 32 bits would wrap.
    header.file_size = 0xFFFFFFFFFFULL;
    try {
        read_audio(dir / "A.KSF", header);
        FAIL();
    } catch (const KsfFormatError& fault) {
        EXPECT_STREQ(fault.what(), "truncated: 112 of 8,589,934,694 bytes");
    }
}

// Builds one entry of the extras list. The hypothesis flag sets readings of the attribute bits and
// the alternate start apart from facts such as a marker that cannot be drawn.
Json extra(const char* label, const char* value, bool hypothesis) {
    return Json::object({{"label", label}, {"value", value}, {"hypothesis", hypothesis}});
}

TEST(KsfMarkerView, DrawsMarkersAndListsExtras) {
    // The file holds 4 frames but declares 1,000, and the size of 5,000 covers the 2,104 bytes
    // these need, so the header names no problem. marker_fields gets the frame count as its own
    // argument and never sees the audio.
    auto header_with = [](std::uint32_t start, std::uint32_t loop_start, std::uint32_t end, unsigned attr) {
        KsfFixture fixture = plain_ksf(4);
        fixture.start = start;
        fixture.loop_start = loop_start;
        fixture.end = end;
        fixture.attr = static_cast<std::uint8_t>(attr);
        fixture.frames = 1000;
        Bytes data = as_bytes(ksf_bytes(fixture));
        return parse_ksf_header(data, 5000);
    };
    const Json out_of_range = extra("End", "field is out of range", false);
    struct Case {
        const char* name;
        KsfHeader header;
        std::optional<std::int64_t> frames;
        Json start, loop_start, end;
        Json extras;
    };
    // A null marker is one that is not drawn, and an extra says why. With 1,000 frames the last is
    // 999: an end of 1,004 is five past and is pulled back to 999, while 1,005 and 0 are out of
    // range. Without a frame count the end itself is the limit, so a start of 1,200 is dropped
    // against an end of 999 but kept when the end is 0.
    const Case cases[] = {
        {"end on the last frame", header_with(0, 10, 999, 0x80), 1000, 0, 10, 999, Json::array()},
        {"end one past", header_with(0, 10, 1000, 0x80), 1000, 0, 10, 999,
         Json::array({extra("End", "lies 1 frame(s) past the audio; drawn at the last frame", false)})},
        {"end five past", header_with(0, 10, 1004, 0x80), 1000, 0, 10, 999,
         Json::array({extra("End", "lies 5 frame(s) past the audio; drawn at the last frame", false)})},
        {"end six past", header_with(0, 10, 1005, 0x80), 1000, 0, 10, nullptr, Json::array({out_of_range})},
        {"end zero", header_with(0, 10, 0, 0x80), 1000, 0, 10, nullptr, Json::array({out_of_range})},
        {"no frames", header_with(0, 0, 0, 0x80), 0, nullptr, nullptr, nullptr,
         Json::array({out_of_range, extra("Start", "lies past the end; not drawn", false),
                      extra("Loop start", "lies past the end; not drawn", false)})},
        {"unknown frames and end zero", header_with(1200, 5, 0, 0x80), std::nullopt, 1200, 5, nullptr,
         Json::array({out_of_range})},
        {"unknown frames take the end", header_with(1200, 5, 999, 0x80), std::nullopt, nullptr, 5, 999,
         Json::array({extra("Start", "lies past the end; not drawn", false)})},
        {"start past the drawn end", header_with(1200, 999, 999, 0x80), 1000, nullptr, 999, 999,
         Json::array({extra("Start", "lies past the end; not drawn", false)})},
        {"reverse", header_with(0, 0, 999, 0xC0), 1000, 0, 0, 999,
         Json::array({extra("Reverse", "plays backwards", true)})},
        {"compressed hides plus 12 dB", header_with(0, 0, 999, 0x11), 1000, 0, 0, 999,
         Json::array({extra("Compressed", "audio is compressed", true)})},
        {"second start off then plus 12 dB", header_with(0, 0, 999, 0x21), 1000, 0, 0, 999,
         Json::array({extra("Alternate start", "not used", true), extra("+12 dB", "played 12 dB louder", true)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json view = marker_fields(c.header, c.frames);
        EXPECT_EQ(view["start"], c.start);
        EXPECT_EQ(view["loopStart"], c.loop_start);
        EXPECT_EQ(view["end"], c.end);
        // The file stores no separate loop end, so both keys carry the same value, null included.
        EXPECT_EQ(view["loopEnd"], c.end);
        EXPECT_EQ(view["extras"], c.extras);
        EXPECT_EQ(view["hypotheses"], Json::array());
    }
}

TEST(KsfMarkerView, KeyOrderTuneAlternateStartAndFfForm) {
    KsfFixture fixture = plain_ksf(1000);
    fixture.x = 70000;
    fixture.loop_tune = -3;
    fixture.attr = 0x00;
    KsfHeader header = parse_header(ksf_bytes(fixture));
    Json view = marker_fields(header, 1000);
    // Compared as text because the order of the keys counts as well as their values. Numbers in an
    // extra are formatted for reading, as 70,000, while raw keeps the plain 70000.
    EXPECT_EQ(dump_json(view),
              R"({"start": 0, "loopStart": 0, "loopEnd": 999, "end": 999, "loopOn": true, "hypotheses": [], )"
              R"("extras": [{"label": "Loop tune", "value": "-3 cents", "hypothesis": false}, )"
              R"({"label": "Alternate start", "value": "70,000", "hypothesis": true}], "raw": {"x": 70000, "attr": 0}})");

    fixture.loop_tune = 7;
    fixture.ff_form = true;
    Json ff = marker_fields(parse_header(ksf_bytes(fixture)), 1000);
    // The FF form has no start or loop start to draw, and no extra complains about them. The
    // alternate start drops out of the list too, though x was set above, and a positive tune gets
    // an explicit plus sign.
    EXPECT_EQ(ff["start"], nullptr);
    EXPECT_EQ(ff["loopStart"], nullptr);
    EXPECT_EQ(ff["extras"], Json::array({extra("Loop tune", "+7 cents", false)}));
    EXPECT_EQ(FIELDS_NOTE, "Start, loop start and end are read from each sample file; the end is also where the loop ends.");
}

}  // namespace
}  // namespace quorvex
