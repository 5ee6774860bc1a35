/*
 * These tests check how a KMP's chunks become a name, a number and a list of key zones. Most build
 * a file from a fixture of three zones, change one thing in it, and parse the bytes in memory; the
 * later ones read from disk and check the names of notes. A structural fault shows as a problem
 * value with no zones, while the name and number are still given where they can be.
 */
#include "parsers/kmp_zone_map.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/sample_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using testkit::KmpFixture;
using testkit::KmpZoneFixture;
using testkit::kmp_bytes;
using testkit::korg_chunk;

KmpInfo parse(const std::string& file, std::string_view fallback = "FALLBACK") {
    Bytes data(file.begin(), file.end());
    return parse_kmp(data, fallback);
}

// The tops 36, 48 and 127 rise, so the zones cover 0 to 36, 37 to 48 and 49 to 127. The root
// equals the top but is held to 100, which makes the last zone's root differ from its top.
KmpFixture three_zones() {
    KmpFixture fixture;
    fixture.short_name = "PIANO";
    fixture.name = "Grand Piano";
    fixture.number = 7;
    for (std::uint8_t top : {36, 48, 127}) {
        KmpZoneFixture zone;
        zone.top = top;
        zone.root = static_cast<std::uint8_t>(top > 100 ? 100 : top);
        zone.ksf = "MS007000.KSF";
        fixture.zones.push_back(zone);
    }
    return fixture;
}

// The file stores just the top key of a zone; its low is the top before it plus one, starting from
// 0. The root 60 lies outside zone 0's range of 0 to 36 and is still kept as written, as is the
// lower-case sample name. A skipped zone keeps its keys but has no sample name, which becomes null
// in the JSON.
TEST(KmpReader, ReadsNamesNumberAndZones) {
    KmpFixture fixture = three_zones();
    fixture.zones[0].root = 60;
    fixture.zones[0].no_transpose = true;
    fixture.zones[0].tune = -10;
    fixture.zones[0].level = 5;
    fixture.zones[1].ksf = "SKIPPEDSAMPL";
    fixture.zones[2].ksf = "ms001000.ksf";
    KmpInfo info = parse(kmp_bytes(fixture));
    EXPECT_EQ(info.name, "Grand Piano");
    EXPECT_EQ(info.index, 7u);
    EXPECT_FALSE(info.problem);
    ASSERT_EQ(info.zones.size(), 3u);
    EXPECT_EQ(info.zones[0], (KmpZone{0, 0, 36, 60, -10, 5, std::string("MS007000.KSF"), false, true}));
    EXPECT_EQ(info.zones[1], (KmpZone{1, 37, 48, 48, 0, 0, std::nullopt, true, false}));
    EXPECT_EQ(info.zones[2], (KmpZone{2, 49, 127, 100, 0, 0, std::string("ms001000.ksf"), false, false}));
    EXPECT_EQ(dump_json(info.zones[1].to_json()),
              R"({"zone": 1, "low": 37, "high": 48, "root": 48, "tune": 0, "level": 0, "ksf": null, "skipped": true, "no_transpose": false})");
}

// The long name comes first, then the short one, then the fallback, and a name of spaces counts as
// blank. The NUL case gives its length of 5 because a plain literal would end at the NUL before it
// reached the parser.
TEST(KmpReader, ChoosesTheName) {
    struct Case {
        const char* name;
        std::string short_name;
        std::optional<std::string> long_name;
        std::string expected;
    };
    const Case cases[] = {
        {"long name wins", "PIANO", "Grand Piano", "Grand Piano"},
        {"blank long name gives the short name", "PIANO", std::string(24, ' '), "PIANO"},
        {"both blank give the fallback", "", "", "FALLBACK"},
        {"four-chunk form", "PIANO", std::nullopt, "PIANO"},
        {"text stops at a NUL", std::string("AB\0CD", 5), "", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KmpFixture fixture = three_zones();
        fixture.short_name = c.short_name;
        fixture.name = c.long_name;
        EXPECT_EQ(parse(kmp_bytes(fixture)).name, c.expected);
    }
}

// A fault costs all the zones, but the number is kept if its chunk could be read: 7 from the
// standard file, 3 without RLP2, and none when MNO1 has three bytes instead of four. The short
// MSP1 case still gives 1, so the walk goes on past a bad chunk.
TEST(KmpReader, StructuralFaultsAreUnreadable) {
    std::string whole = kmp_bytes(three_zones());
    KmpFixture count_off = three_zones();
    count_off.zone_count = 2;
    KmpFixture rlp3_off = three_zones();
    rlp3_off.rlp3_fill = std::string(12, '\0');
    std::string msp1 = korg_chunk("MSP1", testkit::fixed_text("P", 16) + std::string(2, '\0'));
    std::string mno1_short = msp1 + korg_chunk("MNO1", std::string(3, '\0')) + korg_chunk("RLP1", "") + korg_chunk("RLP2", "");
    std::string no_rlp2 = msp1 + korg_chunk("MNO1", testkit::be32(3)) + korg_chunk("RLP1", "");
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::uint32_t> index;
    };
    const Case cases[] = {
        {"empty data", "", std::nullopt},
        {"cut inside RLP2", whole.substr(0, whole.size() - 3), 7},
        {"zone count disagrees with RLP1", kmp_bytes(count_off), 7},
        {"RLP3 of the wrong size", kmp_bytes(rlp3_off), 7},
        {"MNO1 of three bytes", mno1_short, std::nullopt},
        {"no RLP2", no_rlp2, 3},
        {"MSP1 cut to 17 bytes", korg_chunk("MSP1", std::string(17, 'A')) + korg_chunk("MNO1", testkit::be32(1)), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KmpInfo info = parse(c.file);
        EXPECT_EQ(info.problem, std::string(UNREADABLE));
        EXPECT_EQ(info.index, c.index);
        EXPECT_TRUE(info.zones.empty());
    }
    EXPECT_EQ(parse("").name, "FALLBACK");
}

TEST(KmpReader, WalkRules) {
    KmpFixture fixture = three_zones();
    // A chunk of another tag with an odd body and its pad byte in front of everything.
    std::string odd = korg_chunk("JUNK", "abc");
    // Four bytes of tag, four of size, three of body and one of padding make 12. If the pad byte
    // were not stepped over, the next tag would be read one byte early and the file would fail.
    ASSERT_EQ(odd.size(), 12u);
    std::string file = odd + kmp_bytes(fixture);
    EXPECT_FALSE(parse(file).problem);

    // Two RLP1 chunks: the first counts.
    KmpFixture second = three_zones();
    second.zones[0].top = 1;
    // Every byte of the second chunk is 0x7F, so if it replaced the first, zone 0 would end at 127
    // and not at 36.
    std::string twice = kmp_bytes(fixture) + korg_chunk("RLP1", std::string(54, '\x7F'));
    EXPECT_EQ(parse(twice).zones[0].high, 36);

    // A chunk of another tag cut short after all the known ones.
    std::string cut_tail = kmp_bytes(fixture) + korg_chunk("TAIL", std::string(10, 'x')).substr(0, 12);
    EXPECT_FALSE(parse(cut_tail).problem);

    // No zones at all is readable.
    KmpFixture none;
    EXPECT_FALSE(parse(kmp_bytes(none)).problem);
    EXPECT_TRUE(parse(kmp_bytes(none)).zones.empty());
}

// One pair of tops that does not rise removes the low of every zone, including the last, although
// its 127 is above 60. The tops themselves are still reported.
TEST(KmpReader, TopKeysThatDoNotRiseGiveNoLows) {
    KmpFixture fixture = three_zones();
    fixture.zones[0].top = 60;
    fixture.zones[1].top = 60;
    KmpInfo info = parse(kmp_bytes(fixture));
    ASSERT_EQ(info.zones.size(), 3u);
    for (const auto& zone : info.zones) EXPECT_FALSE(zone.low);
    EXPECT_EQ(info.zones[1].high, 60);
    EXPECT_EQ(info.zones[2].high, 127);

    KmpFixture names = three_zones();
    // The marker is matched here in any case, unlike in the placeholder check on a whole KMP,
    // where lower case does not count. An empty name is neither a sample nor a skipped zone.
    names.zones[0].ksf = "skippedsampl";
    names.zones[1].ksf = "";
    names.zones[1].pad = '\0';
    KmpInfo named = parse(kmp_bytes(names));
    EXPECT_TRUE(named.zones[0].skipped);
    EXPECT_FALSE(named.zones[0].ksf);
    EXPECT_FALSE(named.zones[1].skipped);
    EXPECT_FALSE(named.zones[1].ksf);
}

TEST(KmpReader, ReadsUpTo255Zones) {
    KmpFixture fixture;
    for (int i = 0; i < 200; ++i) {
        KmpZoneFixture zone;
        // The tops run from 0 to 199, so those above the highest note, 127, must come through as
        // stored.
        zone.top = static_cast<std::uint8_t>(i);
        fixture.zones.push_back(zone);
    }
    KmpInfo info = parse(kmp_bytes(fixture));
    EXPECT_EQ(info.zones.size(), 200u);
    EXPECT_EQ(info.zones[199].high, 199);
}

TEST(KmpReader, ReadsFilesAndNeverFailsOnThem) {
    testkit::TempDir dir;
    testkit::write_file(dir / "Piano.KMP", kmp_bytes(three_zones()));
    KmpInfo info = read_kmp(dir / "Piano.KMP");
    EXPECT_EQ(info.name, "Grand Piano");
    EXPECT_EQ(info.zones.size(), 3u);

    KmpFixture blank = three_zones();
    blank.short_name = "";
    blank.name = "";
    testkit::write_file(dir / "My.Pad.KMP", kmp_bytes(blank));
    // The fallback is the file name without its last extension, so the dot inside "My.Pad" stays.
    EXPECT_EQ(read_kmp(dir / "My.Pad.KMP").name, "My.Pad");

    // A missing file and a folder in place of a file both give a result with the problem set, and
    // no exception.
    for (const auto& path : {dir / "Missing.KMP", dir.path()}) {
        KmpInfo unreadable = read_kmp(path);
        EXPECT_EQ(unreadable.problem, std::string(UNREADABLE));
        EXPECT_FALSE(unreadable.index);
        EXPECT_TRUE(unreadable.zones.empty());
    }
    EXPECT_EQ(read_kmp(dir / "Missing.KMP").name, "Missing");
}

// The octave is the note divided by 12, less one: 60 gives 5 and so C4, and 21 gives 1 with 9 left
// over, which is A0. Outside 0 to 127, or with no note, the name is empty.
TEST(KmpReader, NoteNames) {
    struct Case {
        std::optional<std::int64_t> note;
        const char* expected;
    };
    const Case cases[] = {{0, "C-1"}, {21, "A0"}, {60, "C4"}, {61, "C#4"}, {127, "G9"},
                          {-1, ""},   {128, ""}, {std::nullopt, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(note_name(c.note), c.expected);
    }
}

}  // namespace
}  // namespace quorvex
