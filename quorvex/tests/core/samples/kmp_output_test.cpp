/*
 * Checks how .KMP multisamples are named, written, re-encoded and edited, mostly by comparing
 * whole files byte for byte. Expected bytes come from the fixture kit, which lays the format out
 * separately from the writer. Files are built from zone specs or raw chunk fields, read back with
 * the parser and encoded again, which must give the same bytes. The edit tests change values
 * inside existing bytes, then go through a file on disk. Refusals are compared by their full
 * message, so both the wording and the order of the checks are fixed here.
 */
#include "core/samples/kmp_output.hpp"

#include <gtest/gtest.h>

#include "core/samples/ksf_output.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "files/named/named_places.hpp"

namespace quorvex {
namespace {

using testkit::KmpFixture;
using testkit::KmpZoneFixture;
using testkit::kmp_bytes;
using testkit::korg_chunk;

// The fixture kit hands out strings while the writer and editor take Bytes; this and as_text below
// convert without changing a byte.
Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Returns the message of the ValueError that the call throws, or "no fault" if it returns
// normally, so a missing refusal shows up as a text mismatch. Exceptions that are not a ValueError
// pass through and fail the test.
template <typename Call>
std::string refusal(Call call) {
    try {
        call();
    } catch (const ValueError& fault) {
        return fault.what();
    }
    return "no fault";
}

// Makes one zone per top key with the root five keys lower, but not below 0: top 10 gives root 5,
// top 3 gives root 0. Neither the order nor the range of the tops is checked, so the refusal cases
// can pass bad ones.
std::vector<KmpZoneSpec> zones_for(const std::vector<std::int64_t>& tops, std::int64_t index = 1) {
    std::vector<KmpZoneSpec> zones;
    for (std::size_t k = 0; k < tops.size(); ++k)
        zones.push_back({tops[k], tops[k] > 5 ? tops[k] - 5 : 0, sample_file_name(index, static_cast<std::int64_t>(k))});
    return zones;
}

// Gives fields that encode_kmp accepts, with zero-filled records of 18 bytes per zone in RLP1, 4
// in RLP2 and 6 in RLP3. NAME and RLP3 are set together, because a file holds both (six chunks) or
// neither (four).
KmpEncodeFields encode_fields(std::size_t zones, bool full) {
    KmpEncodeFields fields;
    fields.short_name = text_field("Pad", 16);
    fields.index = 5;
    if (full) {
        fields.name = text_field("Pad", 24);
        fields.rlp3 = Bytes(6 * zones, 0);
    }
    fields.rlp1 = Bytes(18 * zones, 0);
    fields.rlp2 = Bytes(4 * zones, 0);
    return fields;
}

TEST(KmpNames, SampleFileNamesAndStems) {
    // The name holds the last three digits of the index and then the zone in three digits. Index
    // 16383 gives 383 and index 1000 gives 000, so multisamples whose indexes are 1000 apart share
    // sample file names.
    EXPECT_EQ(sample_file_name(1, 0), "MS001000.KSF");
    EXPECT_EQ(sample_file_name(16383, 7), "MS383007.KSF");
    EXPECT_EQ(sample_file_name(1000, 12), "MS000012.KSF");
    EXPECT_EQ(sample_file_name(2007, 999), "MS007999.KSF");
    struct Case {
        const char* name;
        std::int64_t index;
        const char* expected;
    };
    // A stem has eight characters: the index in at least three digits, and before it the name in
    // upper case, cut or padded with underscores. With index 16383 only three characters are left
    // for "Pad 2!", so it becomes PAD16383. A space turns into an underscore, a hyphen stays, and
    // letters with no plain form drop out.
    const Case cases[] = {
        {"Grand Piano", 7, "GRAND007"},
        {"a b", 1, "A_B__001"},
        {"Pad-1", 1000, "PAD-1000"},
        {"x", 10000, "X__10000"},
        {"Pad 2!", 16383, "PAD16383"},
        {"", 12, "_____012"},
        {"\xCE\xA9\xCE\xA9", 3, "_____003"},
        {"Stra\xC3\x9F" "e", 4, "STRAS004"},
        {"\xEF\xAC\x81x", 5, "FIX__005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kmp_stem(c.name, c.index), c.expected);
    }
}

TEST(KmpWriter, ZoneRecords) {
    // The spec lists the top key before the root, but the record stores the root first. Tune -128
    // becomes 0x80 and level -1 becomes 0xFF; with the two bytes after them and the 12-character
    // name this makes 18 bytes.
    Bytes record = zone_record({127, 127, "MS001000.KSF", -128, -1});
    Bytes expected{0x7F, 0x7F, 0x80, 0xFF, 0x40, 0x00};
    for (char c : std::string_view("MS001000.KSF")) expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(record, expected);
    // The file name is written as given, without a change to upper case.
    EXPECT_EQ(as_text(zone_record({60, 60, "ms001000.ksf"})).substr(6), "ms001000.ksf");
    // The writer's record is the record the format describes.
    KmpZoneFixture fixture;
    fixture.root = 48;
    fixture.top = 72;
    fixture.tune = -10;
    fixture.level = 20;
    fixture.ksf = "MS002003.KSF";
    EXPECT_EQ(as_text(zone_record({72, 48, "MS002003.KSF", -10, 20})), testkit::kmp_zone_bytes(fixture));
}

TEST(KmpWriter, BuildsAndRoundTrips) {
    Bytes one = build_kmp("Grand Piano", 7, zones_for({127}, 7));
    // One zone takes 28 bytes (18 + 6 + 4). The fixed part is 94: six chunk headers of 8, plus 18
    // for MSP1, 4 for MNO1 and 24 for NAME. So 94 + 28 = 122.
    EXPECT_EQ(one.size(), 122u);
    Bytes full = build_kmp("Grand Piano", 7, zones_for(std::vector<std::int64_t>{10, 20, 30, 127}, 7));
    EXPECT_EQ(full.size(), 94u + 28 * 4);

    std::vector<std::int64_t> many;
    // Tops have to rise and stay within 0 to 127, so 128 zones of one key each are the most a file
    // can have: 94 + 28 * 128 = 3678 bytes.
    for (int k = 0; k < 128; ++k) many.push_back(k);
    Bytes largest = build_kmp("Big", 16383, zones_for(many, 16383));
    EXPECT_EQ(largest.size(), 3678u);

    for (const Bytes* file : {&one, &full, &largest}) {
        // build, read, re-encode from what was read: the same bytes.
        KmpInfo info = parse_kmp(*file);
        // Stops here if the file could not be read, because the lines below dereference the index
        // and the sample names.
        ASSERT_FALSE(info.problem);
        std::vector<KmpZoneSpec> specs;
        for (const auto& zone : info.zones) specs.push_back({zone.high, zone.root, *zone.ksf, zone.tune, zone.level});
        EXPECT_EQ(build_kmp(info.name, *info.index, specs), *file);
        EXPECT_EQ(reencode_kmp(*file), *file);
    }
    // The bytes match the format as laid out independently.
    KmpFixture fixture;
    // build_kmp takes one name and writes it to both the short name and the full name, so the
    // fixture needs both set.
    fixture.short_name = "Grand Piano";
    fixture.name = "Grand Piano";
    fixture.number = 7;
    for (const auto& wanted : zones_for(std::vector<std::int64_t>{10, 20, 30, 127}, 7)) {
        KmpZoneFixture zone;
        zone.top = static_cast<std::uint8_t>(wanted.top);
        zone.root = static_cast<std::uint8_t>(wanted.root);
        zone.ksf = wanted.ksf;
        fixture.zones.push_back(zone);
    }
    EXPECT_EQ(as_text(full), kmp_bytes(fixture));
}

TEST(KmpWriter, EncodesBothForms) {
    Bytes four = encode_kmp(encode_fields(3, false));
    // Without NAME and RLP3 the fixed part is 4 * 8 + 18 + 4 = 54 bytes, and a zone takes 18 + 4 =
    // 22.
    EXPECT_EQ(four.size(), 54u + 22 * 3);
    EXPECT_EQ(reencode_kmp(four), four);
    Bytes six = encode_kmp(encode_fields(3, true));
    EXPECT_EQ(six.size(), 94u + 28 * 3);
    Bytes empty = encode_kmp(encode_fields(0, true));
    // Byte 24 follows the 8-byte chunk header and the 16-byte short name; it is 0 when there are
    // no zones.
    EXPECT_EQ(empty[24], 0);
    // encode_kmp accepts 255 zones, more than the 128 build_kmp allows. One more is refused in the
    // message test below.
    EXPECT_NO_THROW(encode_kmp(encode_fields(255, true)));
}

// Re-encoding must keep what build_kmp has no input for: the attribute, the no-transpose flag,
// bytes 4 and 5 of a zone and the contents of RLP2 and RLP3. The fills are 12 and 18 bytes, which
// is 4 and 6 for each of three zones.
TEST(KmpWriter, ReencodesExistingFiles) {
    KmpFixture fixture;
    fixture.number = 9;
    fixture.attr = 3;
    for (std::uint8_t top : {40, 80, 127}) {
        KmpZoneFixture zone;
        zone.top = top;
        zone.no_transpose = top == 80;
        zone.byte4 = 1;
        zone.byte5 = 2;
        fixture.zones.push_back(zone);
    }
    fixture.rlp2_fill = std::string(12, '\x11');
    fixture.rlp3_fill = std::string(18, '\x22');
    std::string file = kmp_bytes(fixture);
    EXPECT_EQ(as_text(reencode_kmp(as_bytes(file))), file);
    // Up to seven extra bytes cannot form an 8-byte chunk header and are dropped. Eight would be
    // read as a chunk and refused.
    for (std::size_t stray = 1; stray <= 7; ++stray)
        EXPECT_EQ(as_text(reencode_kmp(as_bytes(file + std::string(stray, 'x')))), file);

    KmpFixture miscounted = fixture;
    // The stored count says 9 but RLP1 holds three records. The count is written anew from the
    // records, so the result equals the file with the right count.
    miscounted.zone_count = 9;
    EXPECT_EQ(as_text(reencode_kmp(as_bytes(kmp_bytes(miscounted)))), file);
}

TEST(KmpWriter, RefusalMessages) {
    std::string good = kmp_bytes(testkit::kmp_for_samples({"MS001000.KSF"}));
    std::string msp1 = korg_chunk("MSP1", std::string(18, ' '));
    std::string mno1 = korg_chunk("MNO1", testkit::be32(1));
    // Starts from fields that encode without a fault and applies one change, so the message can be
    // traced to that change.
    auto with = [](std::size_t zones, bool full, auto change) {
        KmpEncodeFields fields = encode_fields(zones, full);
        change(fields);
        return fields;
    };
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    // Some cases break two rules at once and so fix which check comes first. The short name of 15
    // bytes is reported before NAME missing beside RLP3, and 129 zones with equal tops are refused
    // for their count, not their order. The tops 100 and 200 do rise, so they pass that check and
    // fail on the key range, with root 200 - 5 = 195.
    const Case cases[] = {
        {"zone 1000", [] { sample_file_name(1, 1000); }, "a multisample has at most 1,000 zones, not zone 1000"},
        {"zone -1", [] { sample_file_name(1, -1); }, "a multisample has at most 1,000 zones, not zone -1"},
        {"stem index 0", [] { kmp_stem("Pad", 0); }, "a multisample index runs from 1 to 16383, not 0"},
        {"stem index 16384", [] { kmp_stem("Pad", 16384); }, "a multisample index runs from 1 to 16383, not 16384"},
        {"root 128", [] { zone_record({60, 128, "MS001000.KSF"}); }, "keys run from 0 to 127: root 128, top 60"},
        {"top -1", [] { zone_record({-1, 60, "MS001000.KSF"}); }, "keys run from 0 to 127: root 60, top -1"},
        {"tune 128", [] { zone_record({60, 60, "MS001000.KSF", 128}); }, "tune and level are signed bytes (-128..127)"},
        {"level -129", [] { zone_record({60, 60, "MS001000.KSF", 0, -129}); }, "tune and level are signed bytes (-128..127)"},
        {"name of 11", [] { zone_record({60, 60, "MS001000.KS"}); },
         "a zone's sample file name is 12 ASCII characters (MSnnnzzz.KSF), not 'MS001000.KS'"},
        {"name of 13", [] { zone_record({60, 60, "MS001000.KSFX"}); },
         "a zone's sample file name is 12 ASCII characters (MSnnnzzz.KSF), not 'MS001000.KSFX'"},
        {"name outside ASCII", [] { zone_record({60, 60, "MS00100\xC3\xA9.KSF"}); },
         "a zone's sample file name is 12 ASCII characters (MSnnnzzz.KSF), not 'MS00100\xC3\xA9.KSF'"},
        {"name with a quote", [] { zone_record({60, 60, "it's"}); },
         "a zone's sample file name is 12 ASCII characters (MSnnnzzz.KSF), not \"it's\""},
        {"short name field", [&] { encode_kmp(with(1, true, [](auto& f) { f.short_name.resize(15); f.name.reset(); })); },
         "the short name field is 16 bytes, not 15"},
        {"name without RLP3", [&] { encode_kmp(with(1, true, [](auto& f) { f.rlp3.reset(); })); },
         "NAME and RLP3 are both present (6-chunk form) or both absent (4-chunk)"},
        {"name field", [&] { encode_kmp(with(1, true, [](auto& f) { f.name->resize(20); })); }, "the name field is 24 bytes, not 20"},
        {"partial zone record", [&] { encode_kmp(with(1, true, [](auto& f) { f.rlp1.resize(17); })); },
         "RLP1 holds whole 18-byte zone records"},
        {"RLP2 size", [&] { encode_kmp(with(2, true, [](auto& f) { f.rlp2.resize(4); })); },
         "RLP2 must be 4 and RLP3 6 bytes per zone (2 zones)"},
        {"256 zones", [&] { encode_kmp(encode_fields(256, true)); }, "RLP2 must be 4 and RLP3 6 bytes per zone (256 zones)"},
        {"attribute", [&] { encode_kmp(with(1, false, [](auto& f) { f.attr = 256; })); }, "the attribute is one byte and the index a u32"},
        {"index", [&] { encode_kmp(with(1, false, [](auto& f) { f.index = -1; })); }, "the attribute is one byte and the index a u32"},
        {"reencode empty", [] { reencode_kmp(ByteView()); }, "not a KMP layout this writer knows: "},
        {"reencode eight stray bytes", [&] { reencode_kmp(as_bytes(good + "XTRA" + testkit::be32(0))); },
         "not a KMP layout this writer knows: MSP1 MNO1 NAME RLP1 RLP3 RLP2 XTRA"},
        {"reencode stray chunk header", [&] { reencode_kmp(as_bytes(good + "XTRA" + testkit::be32(9))); },
         "the XTRA chunk runs past the end of the file"},
        {"reencode MNO1 last", [&] {
             // The four chunks are all there and have valid sizes; only their order is wrong, and
             // that alone is refused.
             reencode_kmp(as_bytes(msp1 + korg_chunk("RLP1", "") + korg_chunk("RLP2", "") + mno1));
         },
         "not a KMP layout this writer knows: MSP1 RLP1 RLP2 MNO1"},
        {"reencode short MSP1", [&] {
             reencode_kmp(as_bytes(korg_chunk("MSP1", std::string(16, ' ')) + mno1 + korg_chunk("RLP1", "") + korg_chunk("RLP2", "")));
         },
         "MSP1 is 18 bytes and MNO1 4"},
        {"reencode bad RLP2", [&] {
             reencode_kmp(as_bytes(msp1 + mno1 + korg_chunk("RLP1", std::string(18, '\0')) + korg_chunk("RLP2", "")));
         },
         "RLP2 must be 4 and RLP3 6 bytes per zone (1 zones)"},
        {"build index 0", [] { build_kmp("Pad", 0, zones_for({127})); },
         "a multisample index runs from 1 to 16383 (0 is never used), not 0"},
        {"build no zones", [] { build_kmp("Pad", 1, {}); }, "a multisample has 1 to 128 zones, not 0"},
        {"build 129 zones", [] { build_kmp("Pad", 1, std::vector<KmpZoneSpec>(129, KmpZoneSpec{1, 1, "MS001000.KSF"})); },
         "a multisample has 1 to 128 zones, not 129"},
        {"build equal tops", [] { build_kmp("Pad", 1, zones_for({60, 60})); },
         "zone top keys must rise from zone to zone: [60, 60]"},
        {"build falling tops", [] { build_kmp("Pad", 1, zones_for({60, 50, 127})); },
         "zone top keys must rise from zone to zone: [60, 50, 127]"},
        {"build tops past 127", [] { build_kmp("Pad", 1, zones_for({100, 200})); }, "keys run from 0 to 127: root 195, top 200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.call), c.expected);
    }
}

// Three zones with tops 48, 72 and 127, all with root 48. The flag on zone 0 shares a byte with
// the root, and the extra chunk at the end is one that reencode_kmp would refuse, so both show
// whether an edit leaves its surroundings alone.
KmpFixture editable_kmp() {
    KmpFixture fixture;
    for (std::uint8_t top : {48, 72, 127}) {
        KmpZoneFixture zone;
        zone.top = top;
        zone.root = 48;
        fixture.zones.push_back(zone);
    }
    fixture.zones[0].no_transpose = true;
    fixture.extra_chunks = korg_chunk("TAIL", "xyz");
    return fixture;
}

TEST(KmpZoneEdits, ChangesOnlyTheFourValues) {
    Bytes data = as_bytes(kmp_bytes(editable_kmp()));
    EXPECT_EQ(patch_kmp_zone_map(data, {}), data);
    // A null or an empty object for a zone means no change, the same as leaving the zone out.
    EXPECT_EQ(patch_kmp_zone_map(data, {{1, nullptr}, {2, Json::object()}}), data);

    Bytes out = patch_kmp_zone_map(data, {{0, {{"root", 60}, {"tune", -10}}}, {2, {{"level", 99}, {"top", 126}}}});
    ASSERT_EQ(out.size(), data.size());
    // Position of the first zone record: MSP1 ends at 26, MNO1 at 38 and NAME at 70, and 8 bytes
    // of RLP1 header lead to 78. Zone 2 starts 2 * 18 = 36 bytes later.
    std::size_t rlp1 = 8 + 18 + 8 + 4 + 8 + 24 + 8;
    // The top bit is the flag and the lower seven are the root: 0x80 + 60 = 0xBC. Writing the root
    // alone would clear the flag.
    EXPECT_EQ(out[rlp1], 0xBC);      // flag kept, root 60
    EXPECT_EQ(out[rlp1 + 2], 0xF6);  // tune -10
    EXPECT_EQ(out[rlp1 + 36 + 1], 126);
    EXPECT_EQ(out[rlp1 + 36 + 3], 99);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != data[i]) changed.push_back(i);
    // Four values were set and exactly four bytes may differ, so the names, the untouched zone and
    // the extra chunk are proved unchanged as well.
    EXPECT_EQ(changed, (std::vector<std::size_t>{rlp1, rlp1 + 2, rlp1 + 36 + 1, rlp1 + 36 + 3}));
}

TEST(KmpZoneEdits, RefusalMessages) {
    Bytes data = as_bytes(kmp_bytes(editable_kmp()));
    KmpFixture wild = editable_kmp();
    // -120 fits the signed byte in the file but not the editor's range of -99 to +99. It sits in
    // zone 1 while the case changes zone 0, so a stored value out of range blocks edits to other
    // zones too.
    wild.zones[1].tune = -120;
    KmpFixture flat = editable_kmp();
    // Zones 0 and 1 now both end at key 48. The case using this file asks for no change and is
    // still refused, since the whole map is checked.
    flat.zones[1].top = 48;
    KmpFixture no_zones;
    struct Case {
        const char* name;
        Bytes file;
        KmpZoneChanges changes;
        std::optional<std::string_view> file_name;
        std::string expected;
    };
    // Zone numbers must be real integers: the text "1" and the boolean true are refused, not read
    // as zone 1. The zone numbers are all checked before the fields, so zone -1 is reported
    // although zone 0 names an unknown field. Without a file name the message speaks of a
    // "multisample".
    const Case cases[] = {
        {"unreadable file", Bytes{1, 2}, {}, "A.KMP", "A.KMP is not a multisample this editor can change."},
        {"no zones", as_bytes(kmp_bytes(no_zones)), {}, "A.KMP", "A.KMP is not a multisample this editor can change."},
        {"zone 5 of 3", data, {{5, {{"root", 1}}}}, std::nullopt, "multisample has 3 zones; there is no zone 5."},
        {"zone as text", data, {{"1", {{"root", 1}}}}, "A.KMP", "A.KMP has 3 zones; there is no zone 1."},
        {"zone as boolean", data, {{true, {{"root", 1}}}}, "A.KMP", "A.KMP has 3 zones; there is no zone True."},
        {"zones checked before fields", data, {{0, {{"pan", 1}}}, {-1, nullptr}}, "A.KMP", "A.KMP has 3 zones; there is no zone -1."},
        {"unknown fields sorted", data, {{0, {{"pan", 1}, {"mute", 0}, {"root", 3}}}}, std::nullopt,
         "a zone holds root, top, tune, level, not mute, pan"},
        {"fractional root", data, {{0, {{"root", 60.5}}}}, std::nullopt, "root must be a whole number, not 60.5."},
        {"text level", data, {{0, {{"level", "5"}}}}, std::nullopt, "level must be a whole number, not '5'."},
        {"boolean tune", data, {{0, {{"tune", false}}}}, std::nullopt, "tune must be a whole number, not False."},
        {"root 128", data, {{0, {{"root", 128}}}}, std::nullopt, "Original key runs from 0 to 127, not 128."},
        {"top 128", data, {{2, {{"top", 128}}}}, std::nullopt, "Top key runs from 0 to 127, not 128."},
        {"level -100", data, {{0, {{"level", -100}}}}, std::nullopt, "Level is -99 to +99, not -100."},
        {"tune 100", data, {{0, {{"tune", 100}}}}, std::nullopt, "Tune is -99 to +99, not 100."},
        {"stored tune out of range", as_bytes(kmp_bytes(wild)), {{0, {{"root", 50}}}}, std::nullopt,
         "Tune is -99 to +99, not -120."},
        {"tops must rise", data, {{1, {{"top", 48}}}}, std::nullopt, "Top keys must rise from zone to zone: [48, 48, 127]."},
        {"stored tops do not rise", as_bytes(kmp_bytes(flat)), {}, std::nullopt,
         "Top keys must rise from zone to zone: [48, 48, 127]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is left out of the call when the case has none, so the function's own default
        // wording gets tested.
        EXPECT_EQ(refusal([&] {
                      if (c.file_name) patch_kmp_zone_map(c.file, c.changes, *c.file_name);
                      else patch_kmp_zone_map(c.file, c.changes);
                  }),
                  c.expected);
    }
}

TEST(KmpZoneEdits, FileEditReplacesAtomicallyOrLeavesTheFileAlone) {
    testkit::TempDir dir;
    testkit::write_file(dir / "Piano.KMP", kmp_bytes(editable_kmp()));
    patch_kmp_zone_map_file(open_named_folder(dir.path()), "Piano.KMP", {{1, {{"root", 61}}}});
    EXPECT_EQ(read_kmp(dir / "Piano.KMP").zones[1].root, 61);
    std::string before = testkit::read_file(dir / "Piano.KMP");
    try {
        patch_kmp_zone_map_file(open_named_folder(dir.path()), "Piano.KMP", {{9, {{"root", 1}}}});
        // Reached only if the edit went through. It ends the test at once, as the checks below
        // assume a refused edit.
        FAIL();
    } catch (const ValueError& fault) {
        EXPECT_STREQ(fault.what(), "Piano.KMP has 3 zones; there is no zone 9.");
    }
    // The refused edit must leave the result of the first, successful edit in place, byte for
    // byte.
    EXPECT_EQ(testkit::read_file(dir / "Piano.KMP"), before);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    // One entry means that neither the successful edit nor the refused one left a second file
    // behind in the folder.
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace quorvex
