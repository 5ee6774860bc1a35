/*
 * Tests the code that finds the multisample zones in HD-1 Program records, points them at user
 * multisamples and writes the finished record into a set. The layout tests fix the byte offsets,
 * field kinds, name and index rules on which the writer tests then rely. Writer tests compare
 * whole records with a hand-patched copy, so a stray change to any other byte fails. The last test
 * writes small sets to disk and checks which Init Program is picked from them as a template.
 * Faults are compared by their full text through fault_of().
 */
#include "core/objects/sample_program_output.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace sample_program_output_test {

using namespace sample_program_output;
using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgProgramRecord;
using testkit::TempDir;

// Offsets at which two records differ.
std::vector<std::size_t> diff(const Bytes& a, const Bytes& b) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

// Returns the fault's text, or "no fault" when the call succeeds, so tables can list good and bad
// cases alike. Only ValueError is caught; another exception leaves the function and fails the
// test.
std::string fault_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ValueError& fault) {
        return fault.what();
    }
    return "no fault";
}

TEST(ProgramLayout, ZoneOffsets) {
    // Two oscillators with eight zones each, 22 bytes apart: 2779 + 7 * 22 = 2933 is the last zone
    // of oscillator 1, and oscillator 2 starts at 3245.
    const std::vector<std::size_t> duderu = zone_offsets(4960);
    ASSERT_EQ(duderu.size(), 16u);
    EXPECT_EQ(duderu[0], 2779u);
    EXPECT_EQ(duderu[1], 2801u);
    EXPECT_EQ(duderu[7], 2933u);
    EXPECT_EQ(duderu[8], 3245u);
    // Nautilus records are six bytes shorter and their zones start six bytes earlier: 2773 for the
    // first, 3239 + 7 * 22 = 3393 for the last.
    EXPECT_EQ(zone_offsets(4954).front(), 2773u);
    EXPECT_EQ(zone_offsets(4954).back(), 3393u);
    EXPECT_EQ(fault_of([] { zone_offsets(7810); }),
              "not an HD-1 Program size this writer knows: 7810 bytes (Nautilus 4954, Duderu 4960)");
}

TEST(ProgramLayout, FieldKinds) {
    const Bytes zeros(16, 0);
    const Bytes stereo = testkit::pcg_numbered_bank_field(3);
    const Bytes exs = testkit::pcg_numbered_bank_field(604);
    // The empty and the sampling field both count as ROM, so neither is taken for a user zone. An
    // all-zero field does not count as ROM.
    EXPECT_TRUE(is_rom_field(ByteView(EMPTY_FIELD.data(), 16)));
    EXPECT_TRUE(is_rom_field(ByteView(SAMPLING_FIELD.data(), 16)));
    EXPECT_TRUE(is_rom_field(exs));
    EXPECT_FALSE(is_rom_field(zeros));
    EXPECT_FALSE(is_sampling_field(ByteView(EMPTY_FIELD.data(), 16)));
    EXPECT_TRUE(is_sampling_field(ByteView(SAMPLING_FIELD.data(), 16)));

    const Bytes record = testkit::pcg_program_record(
        PcgModel::Duderu, {.name = "Mixed",
                           .hd1_zones = {{1, 0, 1, zeros, 4}, {1, 1, 1, stereo, 5}, {2, 3, 1, testkit::pcg_numbered_bank_field(2), 6},
                                         {1, 2, 1, testkit::pcg_numbered_bank_field(0), 7}}});
    // Every zone the kit left alone is all zeros, so it counts as a user zone too.
    std::vector<std::size_t> expected = zone_offsets(4960);
    // Only the zones with banks 3 and 0 drop out: 2779 + 22 = 2801 and 2779 + 44 = 2823. The
    // all-zero zone at 2779 and the bank 2 zone at 3245 + 3 * 22 = 3311 stay, which leaves 14 of
    // 16.
    std::erase(expected, 2801u);
    std::erase(expected, 2823u);
    EXPECT_EQ(user_zone_offsets(record), expected);
    EXPECT_TRUE(user_zone_offsets(testkit::pcg_init_program_record(PcgModel::Nautilus)).empty());
}

TEST(ProgramLayout, NameField) {
    struct Case {
        std::string input;
        std::string expected;  // 24 bytes
    };
    // The result is always 24 bytes, padded with NULs or cut. The accented letter takes two bytes
    // in UTF-8 but becomes a single underscore. Leading spaces stay, and so does a space that the
    // cut leaves at the end.
    const Case cases[] = {
        {"Pad", std::string("Pad") + std::string(21, '\0')},
        {"Caf\u00e9 Keys", std::string("Caf_ Keys") + std::string(15, '\0')},
        {"123456789012345678901234567890", "123456789012345678901234"},
        {"12345678901234567890123 5", "12345678901234567890123 "},
        {"  lead", std::string("  lead") + std::string(18, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(name_field(c.input), Bytes(c.expected.begin(), c.expected.end()));
    }
    // Spaces alone do not make a name, even though leading spaces are kept in front of other text.
    EXPECT_EQ(fault_of([] { name_field("  "); }), "a Program needs a name");
}

TEST(ProgramLayout, IndexCheckAndZonePointing) {
    EXPECT_NO_THROW(check_index(1));
    EXPECT_NO_THROW(check_index(16383));
    // Both neighbours of the valid range and a negative number; 16383 is the largest value that
    // fits in 14 bits.
    for (std::int64_t bad : {0, 16384, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(fault_of([bad] { check_index(bad); }),
                  "a user multisample index runs from 1 to 16383 (0 is never used), not " + std::to_string(bad));
    }
    Bytes record = testkit::pcg_init_program_record(PcgModel::Duderu, 7);
    // point_zone() changes the record in place, so the comparison needs a copy taken beforehand.
    const Bytes before = record;
    point_zone(record, 2779, 300);
    // The number follows the 16-byte field and one zero byte, low byte first: 300 is 0x012C,
    // stored as 2C 01 at 2796 and 2797.
    EXPECT_EQ(Bytes(record.begin() + 2795, record.begin() + 2798), (Bytes{0x00, 0x2C, 0x01}));
    EXPECT_EQ(diff(before, record).back(), 2797u);
    // The byte in front of the field is the zone's kind byte and must survive, as must the first
    // byte after the number.
    EXPECT_EQ(record[2778], before[2778]);
    EXPECT_EQ(record[2798], before[2798]);
}

TEST(ProgramWriter, TemplateCheck) {
    struct Case {
        std::string name;
        std::function<void(Bytes&)> damage;
        std::string expected;
    };
    // Each case damages one thing in a fresh template. The kind byte sits just before a zone
    // field, hence 3245 - 1. Offset 3399 is the last zone of oscillator 2, so the check must reach
    // the end of the table. Setting byte 18 of the zone at 2801 makes its number 256, which shows
    // that the high byte is checked too. A name may go on after "Init Program", but its first 12
    // bytes must match.
    const Case cases[] = {
        {"clean", [](Bytes&) {}, "no fault"},
        {"longer Init name", [](Bytes& r) { std::memcpy(r.data() + 4, "Init Program 2", 14); }, "no fault"},
        {"oscillator 2 kind byte", [](Bytes& r) { r[3245 - 1] = 2; },
         "the template's zone tables are not where an HD-1 Program keeps them"},
        {"zone field", [](Bytes& r) { r[3399 + 15] = 1; }, "the template is not an empty HD-1 Init Program"},
        {"zone number", [](Bytes& r) { r[2801 + 18] = 1; }, "the template is not an empty HD-1 Init Program"},
        {"name", [](Bytes& r) { std::memcpy(r.data() + 4, "Init Progrum", 12); }, "the template is not an HD-1 Init Program"},
        {"size", [](Bytes& r) { r.push_back(0); },
         "not an HD-1 Program size this writer knows: 4961 bytes (Nautilus 4954, Duderu 4960)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = testkit::pcg_init_program_record(PcgModel::Duderu, 11);
        c.damage(record);
        EXPECT_EQ(fault_of([&] { check_init_template(record); }), c.expected);
    }
}

// True when every changed offset lies in one of the [from, to) ranges.
bool only_within(const std::vector<std::size_t>& changed, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    return std::all_of(changed.begin(), changed.end(), [&](std::size_t at) {
        return std::any_of(ranges.begin(), ranges.end(), [at](const auto& r) { return at >= r.first && at < r.second; });
    });
}

TEST(ProgramWriter, BuildFromInitChangesOnlyNameAndFirstZone) {
    struct Case {
        PcgModel model;
        std::size_t zone;
    };
    for (const Case& c : {Case{PcgModel::Duderu, 2779}, Case{PcgModel::Nautilus, 2773}}) {
        SCOPED_TRACE(c.zone);
        const Bytes init = testkit::pcg_init_program_record(c.model, 29);
        const Bytes built = build_program_from_init(init, "Cello", 5);
        Bytes expected = init;
        const std::string name = std::string("Cello") + std::string(19, '\0');
        std::copy(name.begin(), name.end(), expected.begin() + 4);
        // The 19 bytes written to the first zone: the 16-byte field of bank 2, a zero byte, then
        // the number 5 with its low byte first. The remaining bytes up to the next zone are left
        // alone.
        const Bytes zone{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 2, 0, 5, 0};
        std::copy(zone.begin(), zone.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.zone));
        EXPECT_EQ(built, expected);
        EXPECT_TRUE(only_within(diff(init, built), {{4, 28}, {c.zone, c.zone + 19}}));
        // "Cello" and NULs over "Init Program" (12 bytes), then the field's 02, the 00 and the 05.
        EXPECT_EQ(diff(init, built).size(), 12u + 3u);
        // Reads the result back through the zone finder: the new Program has exactly one user
        // zone, the first.
        EXPECT_EQ(user_zone_offsets(built), std::vector<std::size_t>{c.zone});
    }
    const Bytes init = testkit::pcg_init_program_record(PcgModel::Duderu, 29);
    // With a bad index and a blank name together the index fault is reported, so the index is
    // checked before the name. The next call has a good index and reaches the name check.
    EXPECT_EQ(fault_of([&] { build_program_from_init(init, "  ", 0); }),
              "a user multisample index runs from 1 to 16383 (0 is never used), not 0");
    EXPECT_EQ(fault_of([&] { build_program_from_init(init, "  ", 5); }), "a Program needs a name");
}

TEST(ProgramWriter, BuildLikeRepointsOnlyUserZones) {
    const Bytes rom = testkit::pcg_numbered_bank_field(0);
    Bytes model = testkit::pcg_program_record(
        PcgModel::Nautilus, {.name = "Model",
                             .mode_byte = 1,
                             .hd1_zones = {{1, 0, 1, rom, 10}, {1, 1, 1, rom, 11}, {2, 3, 1, testkit::pcg_numbered_bank_field(2), 77}},
                             .fill_seed = 3});
    // The fill pattern left the other zone fields looking like outside banks: make them ROM.
    const std::size_t zone = 3239 + 3 * 22;
    for (std::size_t at : zone_offsets(model.size()))
        if (at != zone && !is_rom_field(ByteView(model).sub(at, 16))) std::memcpy(model.data() + at, rom.data(), 16);
    const Bytes built = build_program_like(model, "Choir", 300);
    Bytes expected = model;
    const std::string name = std::string("Choir") + std::string(19, '\0');
    std::copy(name.begin(), name.end(), expected.begin() + 4);
    // Only the three bytes after the field change, and number 77 becomes 300. The field itself
    // already names a user bank and is kept, unlike in a Program built from an Init.
    expected[zone + 16] = 0x00;
    expected[zone + 17] = 0x2C;
    expected[zone + 18] = 0x01;
    EXPECT_EQ(built, expected);
    EXPECT_TRUE(only_within(diff(model, built), {{4, 28}, {zone + 16, zone + 19}}));
    EXPECT_EQ(user_zone_offsets(built), std::vector<std::size_t>{zone});
    EXPECT_EQ(built[zone + 17] | (built[zone + 18] << 8), 300);

    // With its single user zone turned to ROM the model has nothing to repoint, and the writer
    // refuses instead of returning a merely renamed copy.
    Bytes rom_only = model;
    std::memcpy(rom_only.data() + zone, rom.data(), 16);
    EXPECT_EQ(fault_of([&] { build_program_like(rom_only, "Choir", 300); }),
              "this Program plays no user multisample; choose one that does");
}

TEST(ProgramWriter, WriteProgramKeepsTheIdentityTag) {
    Bytes data(10000, 0xEE);
    const Bytes blob = testkit::pcg_init_program_record(PcgModel::Duderu, 5);
    // The last offset at which the record still fits: 10000 - 4960 = 5040.
    const std::int64_t last = static_cast<std::int64_t>(data.size() - blob.size());
    write_program(data, last, blob);
    // The first four bytes in the set must keep their old value, here 0xEE, since they belong to
    // the slot. Copying starts at byte 4 of the record.
    EXPECT_EQ(Bytes(data.begin() + last, data.begin() + last + 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Bytes(data.begin() + last + 4, data.end()), Bytes(blob.begin() + 4, blob.end()));
    const Bytes before = data;
    // One byte further the record would run past the end, and a negative offset would start before
    // the data. Both are refused before anything is written, as the unchanged copy proves.
    EXPECT_EQ(fault_of([&] { write_program(data, last + 1, blob); }), "the Program does not fit at that slot");
    EXPECT_EQ(fault_of([&] { write_program(data, -1, blob); }), "the Program does not fit at that slot");
    EXPECT_EQ(data, before);
}

// A DUDERU set whose banks hold the given records by slot.
std::filesystem::path write_set(const TempDir& dir, const std::string& name,
                                const std::vector<std::vector<Bytes>>& banks, PcgModel model = PcgModel::Duderu) {
    PcgFixture set(model);
    for (std::size_t b = 0; b < banks.size(); ++b) {
        auto& bank = set.program_bank(PcgIdentity::internal(static_cast<std::uint8_t>(b))).count(banks[b].size());
        for (std::size_t i = 0; i < banks[b].size(); ++i) bank.object(i, banks[b][i]);
    }
    return set.write(dir / name);
}

// A record from byte 4 on: the slot's identity tag is the bank's, not the template's.
Bytes without_tag(const Bytes& record) { return Bytes(record.begin() + 4, record.end()); }

TEST(ProgramWriter, InitProgramFrom) {
    // The platform is checked even with no files to search, and its name is case-sensitive:
    // "DUDERU" is refused where "duderu" is accepted.
    EXPECT_EQ(fault_of([] { init_program_from({}, "oasys"); }), "there is no HD-1 Program for platform 'oasys'");
    EXPECT_EQ(fault_of([] { init_program_from({}, "DUDERU"); }), "there is no HD-1 Program for platform 'DUDERU'");
    const std::string none =
        "your DUDERU set holds no empty HD-1 Init Program for the new Program to start from. Import a set your "
        "DUDERU saved that still has one (an Init Program in an HD-1 bank).";
    EXPECT_EQ(fault_of([] { init_program_from({}, "duderu"); }), none);
    // A path that cannot be read is passed over, so the caller gets the same message as for an
    // empty list.
    EXPECT_EQ(fault_of([] { init_program_from({"/no/such/set.PCG"}, "duderu"); }), none);

    TempDir dir;
    // Eight identical copies make an Init known in its own file, so its slots are free.
    const Bytes mixed_init = testkit::pcg_init_program_record(PcgModel::Duderu, 41);
    const Bytes whole_init = testkit::pcg_init_program_record(PcgModel::Duderu, 42);
    const Bytes sound = testkit::pcg_program_record(PcgModel::Duderu, {.name = "Bass", .fill_seed = 9});
    std::vector<Bytes> mixed(8, mixed_init);
    mixed.insert(mixed.begin(), sound);
    const std::vector<Bytes> whole(8, whole_init);
    const auto both = write_set(dir, "both.PCG", {mixed, whole});
    // The bank holding nothing but Inits wins, although the mixed bank comes first in the file.
    EXPECT_EQ(without_tag(init_program_from({both}, "duderu")), without_tag(whole_init));

    const auto nautilus = write_set(dir, "nautilus.PCG", {whole}, PcgModel::Nautilus);
    // A Nautilus Init has another record size and cannot serve as a Duderu template, so a set of
    // the other model counts as having none.
    EXPECT_EQ(fault_of([&] { init_program_from({nautilus}, "duderu"); }), none);

    // Not free and not clean comes first (whole bank), then the clean one of the mixed bank.
    Bytes dirty = testkit::pcg_init_program_record(PcgModel::Duderu, 43);
    // Byte 17 of the first zone is the low half of its number. A number of 9 means that the record
    // is no longer an empty Init.
    dirty[2779 + 17] = 9;
    Bytes renamed = mixed_init;
    // The renamed copy sits one slot before the plain Init. The result must still be the plain
    // one, and the comparison would show the difference because the name lies after the tag.
    std::memcpy(renamed.data() + 4, "Init Program 2", 14);
    const auto passed_over = write_set(dir, "passed.PCG", {{dirty}, {sound, renamed, mixed_init}});
    EXPECT_EQ(without_tag(init_program_from({nautilus, passed_over}, "duderu")), without_tag(mixed_init));
}

}  // namespace sample_program_output_test
}  // namespace quorvex
