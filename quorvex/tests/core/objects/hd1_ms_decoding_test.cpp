/*
 * Tests how sample references are found in HD-1 and EXi Program records and what they mean for
 * moving a Program to another keyboard. A reference is a 16-byte bank field followed by a
 * multisample number, and the field holds either a numbered bank or a UUID. The tests go from UUID
 * forms through the scans for user, sampling, outside and expansion banks to the transfer and
 * badge classes that rest on them. Script files supply the identity of the user bank, without
 * which its zones cannot be recognised.
 */
#include "core/objects/hd1_ms_decoding.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

using namespace hd1_ms_decoding;
using testkit::PcgExiZone;
using testkit::PcgHd1Zone;
using testkit::PcgModel;
using testkit::PcgProgramRecord;
using testkit::pcg_numbered_bank_field;
using testkit::pcg_program_record;
using testkit::TempDir;
using testkit::write_file;

// The last byte is ff on purpose: the identity of the second sub-bank is one higher, which makes
// this value test the wrap to 00.
constexpr std::string_view USERBANK = "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40ff";
constexpr std::string_view OUTSIDE = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

// The text must be a valid UUID, since the parse result is dereferenced unchecked.
Bytes uuid_field(std::string_view text) {
    Field bytes = *parse_uuid(text);
    return Bytes(bytes.begin(), bytes.end());
}

// The number lies at bytes 17 and 18 from the start of the field, low byte first, with one byte
// between it and the 16-byte field. A reference therefore spans 19 bytes.
void put_number(Bytes& record, std::size_t field_at, std::uint8_t low, std::uint8_t high) {
    record[field_at + 17] = low;
    record[field_at + 18] = high;
}

TEST(Hd1MsDecoding, Uuids) {
    // Only the last byte is raised, without a carry: 40ff becomes 4000, not 4100.
    EXPECT_EQ(*subbank2_uuid(USERBANK), "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f4000");
    // Braces, capitals, missing hyphens and a urn prefix are accepted on input; the answer is in
    // lower case with hyphens.
    EXPECT_EQ(*subbank2_uuid("{3F2A9C4E1B7D4E5F9A8B0C1D2E3F4001}"), "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f4002");
    EXPECT_EQ(*subbank2_uuid("urn:uuid:3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f4001"), "3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f4002");
    EXPECT_FALSE(subbank2_uuid("not a uuid"));
    EXPECT_FALSE(subbank2_uuid("3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f40"));
    // A valid identity contributes itself and its second sub-bank, and "junk" contributes nothing,
    // hence two forms.
    const std::set<Field> forms = own_bank_forms({std::string(USERBANK), "junk"});
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_TRUE(forms.contains(*parse_uuid(USERBANK)));
    EXPECT_TRUE(forms.contains(*parse_uuid("3f2a9c4e-1b7d-4e5f-9a8b-0c1d2e3f4000")));

    // The sub-bank-2 identity keeps the version and variant bits, so it still reads as a bank id.
    const Bytes subbank = uuid_field(*subbank2_uuid(OUTSIDE));
    EXPECT_TRUE(is_bank_id_field(subbank));
    EXPECT_TRUE(is_outside_bank_field(subbank, {}));
    // The field is the second sub-bank of OUTSIDE, yet naming OUTSIDE itself as an own bank is
    // enough to claim it.
    EXPECT_FALSE(is_outside_bank_field(subbank, own_bank_forms({std::string(OUTSIDE)})));
    // A numbered bank is never an outside bank and neither is a field of zeros. A field also needs
    // its full 16 bytes to count as an identity.
    EXPECT_FALSE(is_outside_bank_field(pcg_numbered_bank_field(2), {}));
    EXPECT_FALSE(is_outside_bank_field(Bytes(16, 0), {}));
    EXPECT_FALSE(is_bank_id_field(Bytes(15, 0x40)));
}

TEST(Hd1MsDecoding, UserBankAndBank2Numbers) {
    const Bytes own = uuid_field(USERBANK);
    // Both zones name number 5, so the result must list it once.
    Bytes record = pcg_program_record(PcgModel::Duderu, {.name = "User", .mode_byte = 1,
                                                         .hd1_zones = {{1, 0, 1, own, 5}, {2, 1, 1, own, 5}}});
    // Once more outside the zone tables, with number 9.
    std::copy(own.begin(), own.end(), record.begin() + 100);
    put_number(record, 100, 9, 0);
    // 9 is found although it lies outside the zone tables, so this scan covers the whole record
    // and does not rely on the zone layout.
    EXPECT_EQ(decode_userbank_ms_indices(record, USERBANK), (std::vector<int>{5, 9}));

    struct Case {
        std::string name;
        std::uint8_t low, high;
        std::vector<int> expected;
        std::vector<int> with_zero;
    };
    // The top two bits are not part of the number: 0x4005 reads as 5. Of what remains, 4095 is the
    // highest number reported, and 0 appears only when asked for.
    const Case cases[] = {
        {"top bits masked", 0x05, 0x40, {5}, {5}},
        {"4095", 0xFF, 0x0F, {4095}, {4095}},
        {"4096 not reported", 0x00, 0x10, {}, {}},
        {"zero on request", 0x00, 0x00, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes one = pcg_program_record(PcgModel::Nautilus, {.name = "One", .hd1_zones = {{1, 0, 1, own, 0}}});
        // The field of the first zone starts at 2773 in a NAUTILUS record, so the number goes to
        // bytes 2790 and 2791.
        put_number(one, 2773, c.low, c.high);
        EXPECT_EQ(decode_userbank_ms_indices(one, USERBANK), c.expected);
        EXPECT_EQ(decode_userbank_ms_indices(one, USERBANK, true), c.with_zero);
    }
    EXPECT_TRUE(decode_userbank_ms_indices(record, "junk").empty());

    // A Wave Sequence zone is skipped in a Program record, and counted in a record of another length.
    Bytes wave = pcg_program_record(PcgModel::Duderu, {.name = "Wave", .hd1_zones = {{1, 3, 2, own, 7}}});
    EXPECT_TRUE(decode_userbank_ms_indices(wave, USERBANK).empty());
    // One more byte makes the length fit no Program layout. The zone kind can then not be told,
    // and number 7 is reported.
    wave.push_back(0);
    EXPECT_EQ(decode_userbank_ms_indices(wave, USERBANK), std::vector<int>{7});

    const Bytes subbank = uuid_field(*subbank2_uuid(USERBANK));
    const Bytes bank2 = pcg_program_record(
        PcgModel::Duderu, {.name = "Bank2",
                           .hd1_zones = {{1, 0, 1, pcg_numbered_bank_field(2), 12}, {1, 1, 1, pcg_numbered_bank_field(2), 0},
                                         {1, 2, 1, pcg_numbered_bank_field(2), 0x1005}, {1, 3, 1, subbank, 3},
                                         {1, 4, 1, pcg_numbered_bank_field(3), 8}, {1, 5, 2, pcg_numbered_bank_field(2), 44}}});
    // Only 12 remains: number 0 is left out, 0x1005 is 4101 and too high, bank 3 is a different
    // bank and kind 2 is a Wave Sequence zone. The zone with number 3 names the sub-bank by UUID
    // and needs the user bank identity, given in the next check.
    EXPECT_EQ(decode_bank2_ms_indices(bank2), std::vector<int>{12});
    EXPECT_EQ(decode_bank2_ms_indices(bank2, USERBANK), (std::vector<int>{3, 12}));
    // Unlike the scan for the user bank, true as the last argument does not bring in the zone with
    // number 0.
    EXPECT_EQ(decode_bank2_ms_indices(bank2, "", true), std::vector<int>{12});
    EXPECT_EQ(count_dangling_bank2_zones(bank2), 1);
}

TEST(Hd1MsDecoding, OutsideBanks) {
    const Bytes outside = uuid_field(OUTSIDE);
    const Bytes other = uuid_field("00000000-0000-4000-8000-000000000001");
    // The low bits of mode byte 0x08 are 0, so the second zone table does not sound and its number
    // 99 must be missing. Zone 3 has number 0 and zone 4 is a Wave Sequence, so neither adds a
    // number. 16383 is the highest 14-bit value; the limit of 4095 does not apply here.
    PcgProgramRecord program{.name = "Outside", .mode_byte = 0x08,
                             .hd1_zones = {{1, 0, 1, outside, 16383}, {1, 1, 1, outside, 4}, {1, 2, 1, other, 2},
                                           {1, 3, 1, outside, 0}, {1, 4, 2, outside, 6}, {2, 0, 1, outside, 99}}};
    const Bytes record = pcg_program_record(PcgModel::Duderu, program);
    const auto refs = decode_outside_bank_refs(record, {});
    ASSERT_EQ(refs.size(), 2u);
    // Keys are in text order, so the identity starting with zeros comes first.
    EXPECT_EQ(refs.begin()->first, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(refs.at(std::string(OUTSIDE)), (std::vector<int>{4, 16383}));
    EXPECT_EQ(decode_outside_bank_refs(record, own_bank_forms({std::string(OUTSIDE)})).size(), 1u);

    program.mode_byte = 1;
    // Mode 1 brings in the second table, and with it number 99.
    EXPECT_EQ(decode_outside_bank_refs(pcg_program_record(PcgModel::Duderu, program), {}).at(std::string(OUTSIDE)),
              (std::vector<int>{4, 99, 16383}));
    // These modes are not HD-1, so what lies at the zone offsets must not be read as references.
    for (std::uint8_t mode : {2, 3}) {
        program.mode_byte = mode;
        EXPECT_TRUE(decode_outside_bank_refs(pcg_program_record(PcgModel::Duderu, program), {}).empty());
    }
}

TEST(Hd1MsDecoding, KscUuids) {
    TempDir dir;
    const std::string upper = "3F2A9C4E-1B7D-4E5F-9A8B-0C1D2E3F40FF";
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> root;
    };
    // The tag has to be on one of the first eight lines, in lower case and with nothing but white
    // space around it. The eighth-line row ends its lines in six ways, among them vertical tab,
    // form feed and the two bytes of U+0085. Its literal is split because a hex escape would
    // otherwise take in the digit after it: "\x0b5" is a single escape.
    const Case cases[] = {
        {"first line", "#uuid:" + upper + "\n#other\n", std::string(USERBANK)},
        {"white space around", "  \t#uuid:" + upper + "  \r\nrest", std::string(USERBANK)},
        {"eighth line", "1\n2\r3\r\n4\x0b" "5\x0c" "6\xc2\x85" "7\n#uuid:" + upper, std::string(USERBANK)},
        {"ninth line", "1\n2\n3\n4\n5\n6\n7\n8\n#uuid:" + upper, std::nullopt},
        {"capital tag", "#UUID:" + upper, std::nullopt},
        {"text after", "#uuid:" + upper + " x", std::nullopt},
        {"bad bytes", "\xff\xfe\n#uuid:" + upper, std::string(USERBANK)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "root.KSC", c.text);
        EXPECT_EQ(root_ksc_uuid(dir / "root.KSC"), c.root);
    }
    EXPECT_FALSE(root_ksc_uuid(dir / "missing.KSC"));
    EXPECT_FALSE(root_ksc_uuid(dir.path()));

    // In this script the identity may stand anywhere in a line. The first one found wins, even
    // with an x directly after it, so OUTSIDE on the next line is not chosen.
    write_file(dir / "UserBank.KSC", "#KORG Script Version 1.0\n# links uuid:" + upper + "x\n#>uuid:" +
                                         std::string(OUTSIDE) + "\n");
    EXPECT_EQ(userbank_uuid_from_ksc(dir / "UserBank.KSC"), std::string(USERBANK));
    EXPECT_FALSE(userbank_uuid_from_ksc(dir / "missing.KSC"));

    write_file(dir / "a/one.KSC", "#uuid:" + std::string(OUTSIDE) + "\n");
    write_file(dir / "a/two.KSC", "#uuid:" + std::string(OUTSIDE) + "\n");
    write_file(dir / "a/three.KSC", "#uuid:" + std::string(USERBANK) + "\n");
    // Scripts that agree give their common identity, while two that differ give none instead of a
    // guess. Adding UserBank.KSC to the differing pair settles it.
    EXPECT_EQ(own_bank_uuid({dir / "a/one.KSC", dir / "a/two.KSC"}), std::string(OUTSIDE));
    EXPECT_FALSE(own_bank_uuid({dir / "a/one.KSC", dir / "a/three.KSC"}));
    EXPECT_FALSE(own_bank_uuid({}));
    EXPECT_EQ(own_bank_uuid({dir / "a/one.KSC", dir / "a/three.KSC", dir / "UserBank.KSC"}), std::string(USERBANK));
}

TEST(Hd1MsDecoding, SoundingZonesAndTransferClass) {
    const Bytes rom = pcg_numbered_bank_field(0);
    PcgProgramRecord program{.name = "Zones", .mode_byte = 0,
                             .hd1_zones = {{1, 0, 1, rom, 0xFFFF}, {2, 0, 1, pcg_numbered_bank_field(4), 3}}};
    struct Case {
        std::uint8_t mode;
        std::size_t zones;
    };
    // Mode 0 sounds the first zone table and mode 1 both, while mode 2 has no HD-1 zones. 0x08
    // behaves like 0, so that bit must be masked off.
    for (const Case& c : {Case{0, 1}, Case{0x08, 1}, Case{1, 2}, Case{2, 0}}) {
        SCOPED_TRACE(int(c.mode));
        program.mode_byte = c.mode;
        EXPECT_EQ(playing_zone_fields(pcg_program_record(PcgModel::Duderu, program)).size(), c.zones);
    }
    program.mode_byte = 1;
    const Bytes record = pcg_program_record(PcgModel::Duderu, program);
    const auto zones = playing_zone_fields(record);
    // The stored 0xFFFF is reported here with its top two bits removed, 16383, while
    // zone_bank_refs below gives the raw 65535. The two results cannot be compared directly.
    EXPECT_EQ(zones[0].second, 16383);
    EXPECT_EQ(Bytes(zones[1].first.begin(), zones[1].first.end()), pcg_numbered_bank_field(4));
    EXPECT_EQ(zone_bank_refs(record).at(0), std::set<int>{65535});
    EXPECT_TRUE(playing_zone_fields(Bytes(5000, 0)).empty());
    // Every byte is 2, the kind value of a Wave Sequence zone, yet the answer is no because 5000
    // bytes is not a Program length.
    EXPECT_FALSE(in_wave_sequence_zone_at(Bytes(5000, 2), 2779));

    // Kind byte 2 hides a field from the scan; kind byte 0 does not; number 0 is never recorded.
    const Bytes kinds = pcg_program_record(
        PcgModel::Nautilus, {.name = "Kinds", .hd1_zones = {{1, 0, 2, pcg_numbered_bank_field(5), 1},
                                                            {1, 1, 0, pcg_numbered_bank_field(6), 2},
                                                            {1, 2, 1, pcg_numbered_bank_field(7), 0}}});
    const auto refs = zone_bank_refs(kinds);
    EXPECT_FALSE(refs.contains(5));
    EXPECT_EQ(refs.at(6), std::set<int>{2});
    EXPECT_FALSE(refs.contains(7));
    // A field that starts fewer than 19 bytes before the end is not recorded.
    Bytes tail(40, 0);
    const Bytes field = pcg_numbered_bank_field(9);
    // The field fills bytes 22 to 37 and the low number byte is at 39, set to 1 so that the number
    // is not zero. The high byte would be at 40, one past the end.
    std::copy(field.begin(), field.end(), tail.begin() + 22);
    tail[39] = 1;
    EXPECT_TRUE(zone_bank_refs(tail).empty());

    EXPECT_EQ(classify_program_transfer(record, USERBANK), TRANSFER_ROM);
    const Bytes sampling = pcg_program_record(PcgModel::Duderu, {.name = "S", .hd1_zones = {{1, 0, 1, pcg_numbered_bank_field(2), 4}}});
    EXPECT_EQ(classify_program_transfer(sampling, ""), TRANSFER_SHIPS);
    const Bytes own = pcg_program_record(PcgModel::Duderu, {.name = "U", .hd1_zones = {{1, 0, 1, uuid_field(USERBANK), 4}}});
    EXPECT_EQ(classify_program_transfer(own, USERBANK), TRANSFER_SHIPS);
    // The same record ships when the user bank is known. Without its identity the field matches
    // nothing that ships, so a caller that failed to find the UUID gets the ROM class.
    EXPECT_EQ(classify_program_transfer(own, ""), TRANSFER_ROM);

    // EXi Programs: a switched-on PCM zone on the Sampling field ships; off or stereo does not.
    struct ExiCase {
        std::string name;
        Bytes field;
        bool on;
        std::string_view expected;
    };
    const ExiCase exi_cases[] = {
        {"on", pcg_numbered_bank_field(2), true, TRANSFER_SHIPS},
        {"off", pcg_numbered_bank_field(2), false, TRANSFER_ROM},
        {"stereo", pcg_numbered_bank_field(3), true, TRANSFER_ROM},
        {"own uuid", uuid_field(USERBANK), true, TRANSFER_SHIPS},
    };
    for (const ExiCase& c : exi_cases) {
        SCOPED_TRACE(c.name);
        // The low bits of mode byte 0x0B are 3, an EXi Program, so the EXi zones are read in place
        // of the HD-1 tables.
        const Bytes exi = pcg_program_record(
            PcgModel::Nautilus, {.name = "Exi", .mode_byte = 0x0B, .exi_type_1 = 4, .exi_zones = {{1, 0, c.field, 0, c.on}}});
        EXPECT_EQ(classify_program_transfer(exi, USERBANK), c.expected);
        EXPECT_EQ(playing_zone_fields(exi).size(), c.on ? 1u : 0u);
    }
}

TEST(Hd1MsDecoding, ExsLibraries) {
    // Two banks belong to each library, an even one for mono and an odd one for stereo, starting
    // at 4. The number is bank / 2 - 1 rounded down: 4 and 5 give 1, and 631 gives 315 - 1 = 314.
    // Banks below 4 belong to no library.
    EXPECT_FALSE(exs_number(3));
    EXPECT_EQ(exs_number(4), 1);
    EXPECT_EQ(exs_number(5), 1);
    EXPECT_EQ(exs_number(6), 2);
    EXPECT_EQ(exs_number(631), 314);
    EXPECT_FALSE(bank_is_stereo(0));
    EXPECT_TRUE(bank_is_stereo(1));
    EXPECT_FALSE(bank_is_stereo(4));
    EXPECT_TRUE(bank_is_stereo(5));
    EXPECT_EQ(exs_library_label(17), "EXs17 SGX-2 Berlin D Piano");
    // Collecting the numbers in a set means a number entered twice in the table would lower the
    // count and fail the check.
    std::set<int> named;
    for (const auto& [number, name] : EXS_LIBRARY_NAMES) named.insert(number);
    EXPECT_EQ(named.size(), 41u);
    EXPECT_FALSE(named.contains(215));
    EXPECT_EQ(exs_library_label(215), "EXs215");
    // Banks 4 and 5 share library 1, 7 belongs to library 2 and 41 to library 19, which has no
    // name and gets the bare label. Bank 0 adds nothing, and the result is in order of library
    // number.
    EXPECT_EQ(exs_libraries_needed({7, 0, 4, 5, 41}),
              (std::vector<std::string>{"EXs1 ROM Expansion", "EXs2 Concert Grand Piano", "EXs19"}));
    EXPECT_TRUE(exs_libraries_needed({0, 1, 2, 3}).empty());
    // Padding and case are ignored, but a space inside the name is not: "duderu 3" is unknown and
    // gives an empty set.
    EXPECT_EQ(factory_exs_for(" DUDERU3 "), FACTORY_EXS_BY_TARGET().at("duderu3"));
    EXPECT_EQ(factory_exs_for(" DUDERU3 ").size(), 25u);
    EXPECT_TRUE(factory_exs_for("duderu 3").empty());
    EXPECT_TRUE(factory_exs_for("").empty());
    EXPECT_EQ(factory_exs_for("nautilus").size(), 14u);

    const Bytes record = pcg_program_record(
        PcgModel::Duderu, {.name = "Exs", .hd1_zones = {{1, 0, 1, pcg_numbered_bank_field(0), 1},
                                                        {1, 1, 1, pcg_numbered_bank_field(5), 9},
                                                        {1, 2, 1, pcg_numbered_bank_field(4), 3},
                                                        {1, 3, 1, pcg_numbered_bank_field(3), 8}}});
    // Keyed by bank number, not library number, so 4 and 5 stay separate although both belong to
    // library 1. Bank 3, sampling stereo, has a function of its own.
    const auto exs = decode_expansion_bank_refs(record);
    ASSERT_EQ(exs.size(), 2u);
    EXPECT_EQ(exs.begin()->first, 4);
    EXPECT_EQ(exs.at(5), std::vector<int>{9});
    EXPECT_EQ(decode_sampling_stereo_refs(record), std::vector<int>{8});
}

TEST(Hd1MsDecoding, BadgeClass) {
    // Both fields are foreign UUIDs. Only this one is in the list of loaded libraries, and that
    // alone makes it ship where the other counts as built in.
    const Bytes library = uuid_field("bbbbbbbb-cccc-4ddd-8eee-ffffffffffff");
    const Bytes outside = uuid_field(OUTSIDE);
    auto one_zone = [](Bytes field, std::uint16_t number, PcgModel model = PcgModel::Duderu) {
        return pcg_program_record(model, {.name = "B", .hd1_zones = {{1, 0, 1, std::move(field), number}}});
    };
    const std::vector<std::string> libraries{"bbbbbbbb-cccc-4ddd-8eee-ffffffffffff"};
    struct Case {
        std::string name;
        Bytes record;
        bool ms0_has_samples;
        std::set<int> factory;
        std::string_view expected;
    };
    // Bank 604 is library 604 / 2 - 1 = 301, so its class depends on whether the target has that
    // library from the factory. One zone that cannot move outweighs another that ships. Number 0
    // in the sampling bank or the own bank counts only if multisample 0 is known to hold samples;
    // in an expansion or outside bank it is ignored.
    const Case cases[] = {
        {"nautilus library on nautilus", one_zone(pcg_numbered_bank_field(604), 3, PcgModel::Nautilus), false,
         factory_exs_for("nautilus"), TRANSFER_ROM},
        {"nautilus library on duderu2", one_zone(pcg_numbered_bank_field(604), 3, PcgModel::Nautilus), false,
         factory_exs_for("duderu2"), TRANSFER_BUILTIN},
        {"exs number 0", one_zone(pcg_numbered_bank_field(4), 0), false, {}, TRANSFER_ROM},
        {"sampling stereo beats ships",
         pcg_program_record(PcgModel::Duderu, {.name = "B", .mode_byte = 1,
                                               .hd1_zones = {{1, 0, 1, pcg_numbered_bank_field(2), 4},
                                                             {2, 0, 1, pcg_numbered_bank_field(3), 4}}}),
         false, {}, TRANSFER_BUILTIN},
        {"multisample 0 with samples", one_zone(pcg_numbered_bank_field(2), 0), true, {}, TRANSFER_SHIPS},
        {"multisample 0 without samples", one_zone(pcg_numbered_bank_field(2), 0), false, {}, TRANSFER_ROM},
        {"own bank multisample 0", one_zone(uuid_field(USERBANK), 0), true, {}, TRANSFER_SHIPS},
        {"loaded library", one_zone(library, 5), false, {}, TRANSFER_SHIPS},
        {"outside bank", one_zone(outside, 5), false, {}, TRANSFER_BUILTIN},
        {"outside bank number 0", one_zone(outside, 0), false, {}, TRANSFER_ROM},
        {"other length", Bytes(5000, 0), true, {}, TRANSFER_ROM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user bank identity is passed in every row, so the rows differ only in the record,
        // the flag for multisample 0 and the factory set.
        EXPECT_EQ(badge_class(c.record, USERBANK, c.ms0_has_samples, c.factory, libraries), c.expected);
    }
}

}  // namespace
}  // namespace quorvex
