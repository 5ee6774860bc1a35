/*
 * Pins down the drum-sample, wave-sequence step and multisample lookup tables and the two init
 * records against expected rows, counts and bytes written out by hand. The table tests walk the
 * sorted entries of a shared map, regroup them by key code or by target bank, and compare the
 * totals, while separate lists probe single lookups. The record tests rebuild each record from its
 * layout, then compare bytes, digests, reader results and the stored compressed text. The tests
 * only read the shared tables and records, so they can run in any order. A deliberate change to
 * table data usually moves several totals at once, and these must be updated together.
 */
#include "core/platform/factory_object_table.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "core/objects/waveseq_steps.hpp"
#include "core/platform/factory_object_data.hpp"
#include "core/platform/init_variant_table.hpp"
#include "core/platform/ms_remapping.hpp"
#include "core/samples/kit_sample_refs.hpp"

namespace quorvex {
namespace {

using Key = std::pair<std::int32_t, std::int32_t>;

// Shorthand for a reference into a bank known by its numeric code, so that expected rows read like
// the table; sample() below does the same for a bank known by its short id.
MsRef code(std::int32_t bank, std::int32_t number) { return MsRef{MsBank::of_code(bank), number}; }
MsRef sample(std::string_view id, std::int32_t number) { return MsRef{MsBank::of_sample_bank(id), number}; }

// Gives both kinds of bank one text form, so that "0" and "9500d48c" can be keys of the same map
// when values are grouped by target.
std::string bank_text(const MsBank& bank) {
    return bank.is_code() ? std::to_string(bank.code) : std::string(bank.sample_bank_id);
}

// A value's bank is a mono one (code 0 or a plain short id) or a stereo one (code 1 or "+1").
bool is_stereo_bank(const MsBank& bank) {
    // Only code 1 counts as stereo among the numeric codes. The function is meant for banks of
    // values, not of keys: key code 5 is a stereo one by parity, yet it would give false here.
    return bank.is_code() ? bank.code == 1 : bank.sample_bank_id.ends_with("+1");
}

// Goes through the same conversion as the sample banks do, so comparisons cover the whole 16-byte
// field and not just the code.
BankField factory_field(int bank_code) { return ms_remapping_detail::target_field(MsBank::of_code(bank_code)); }

// ---- NAUTILUS factory sample banks -------------------------------------------------------------

TEST(FactoryObjectTable, SampleBanksKeepTheirOrderAndEveryIdIsUsedByAMap) {
    std::vector<std::string_view> ids;
    for (const auto& [id, hex] : NAUTILUS_SAMPLE_BANKS) ids.push_back(id);
    // The loop below steps by two and reads ids[i + 1], so it relies on this exact order and on
    // the even count.
    EXPECT_EQ(ids, (std::vector<std::string_view>{"9500d48c", "9500d48c+1", "9515b3ea", "9515b3ea+1", "e2b071b3",
                                                  "e2b071b3+1"}));
    // Each plain id is followed by its "+1" partner, whose identifier is one higher in the last byte.
    for (std::size_t i = 0; i < ids.size(); i += 2) {
        EXPECT_EQ(std::string(ids[i + 1]), std::string(ids[i]) + "+1");
        SampleBankIdentifier plain = nautilus_sample_bank_identifier(ids[i]);
        SampleBankIdentifier plus_one = nautilus_sample_bank_identifier(ids[i + 1]);
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 15, plus_one.begin()));
        // The addition is done in int, so the cast brings it back to one byte before comparing.
        // For e2b071b3 the last byte is 0x54, so its partner has to end in 0x55.
        EXPECT_EQ(static_cast<std::uint8_t>(plain[15] + 1), plus_one[15]);
    }

    // The ids are gathered per map first, because the maps use different banks. A drum entry may
    // have no value, so that is tested before its bank is read; entries of the other two maps hold
    // a value directly.
    std::set<std::string_view> drum, step, multisample;
    for (const DrumSampleEntry& e : DRUM_SAMPLE_MAP().entries())
        if (e.value && !e.value->bank.is_code()) drum.insert(e.value->bank.sample_bank_id);
    for (const MsMapEntry& e : WAVE_SEQUENCE_STEP_MAP().entries())
        if (!e.value.bank.is_code()) step.insert(e.value.bank.sample_bank_id);
    for (const MsMapEntry& e : MS_MAP().entries())
        if (!e.value.bank.is_code()) multisample.insert(e.value.bank.sample_bank_id);
    EXPECT_EQ(drum, (std::set<std::string_view>{"9500d48c", "e2b071b3", "e2b071b3+1"}));
    EXPECT_EQ(step, (std::set<std::string_view>{"9500d48c", "9500d48c+1", "9515b3ea", "9515b3ea+1"}));
    EXPECT_EQ(multisample, (std::set<std::string_view>{"9500d48c", "9500d48c+1", "9515b3ea"}));
    // The union must equal the whole bank list, so a bank that no map refers to fails here. Only
    // the drum map brings in the e2b071b3 pair, and only the step map brings in "9515b3ea+1".
    std::set<std::string_view> used = drum;
    used.insert(step.begin(), step.end());
    used.insert(multisample.begin(), multisample.end());
    EXPECT_EQ(used, std::set<std::string_view>(ids.begin(), ids.end()));
}

TEST(FactoryObjectTable, MapValuesBecomeWholeSampleBankFields) {
    // The field of a numeric bank is fixed text at bytes 0 to 3 and 12 to 13, zeros elsewhere, and
    // the code in byte 15. That is why the stereo field differs in that one byte.
    const BankField rom_mono{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 0};
    EXPECT_EQ(factory_field(0), rom_mono);
    BankField rom_stereo = rom_mono;
    rom_stereo[15] = 1;
    EXPECT_EQ(factory_field(1), rom_stereo);
    // The high half of byte 6 tells the two layouts apart: it is 0 here, while the identifier
    // checked below has 0x41 there, which gives 4.
    EXPECT_NE(factory_field(0)[6] >> 4, 4);  // a factory field never has the identifier layout

    // (18, 12) and (21, 0) written into a switched-on layer.
    std::optional<MsRef> exs8 = DRUM_SAMPLE_MAP().find(18, 12);
    // An empty optional compares unequal to a reference, so this assertion also ends the test
    // before exs8 is dereferenced.
    ASSERT_EQ(exs8, sample("e2b071b3", 4));
    BankField field = ms_remapping_detail::target_field(exs8->bank);
    const BankField identifier{0xe2, 0xb0, 0x71, 0xb3, 0x1f, 0xf6, 0x41, 0x52,
                               0xbc, 0x7c, 0x7e, 0xcb, 0x3d, 0x20, 0x55, 0x54};
    EXPECT_EQ(field, identifier);
    std::optional<MsRef> exs9 = DRUM_SAMPLE_MAP().find(21, 0);
    ASSERT_EQ(exs9, code(1, 0));
    EXPECT_EQ(ms_remapping_detail::target_field(exs9->bank), rom_stereo);
}

// ---- Drum-sample map ---------------------------------------------------------------------------

TEST(DrumSampleMap, KeySetsMatchTheirSummaryPerBankCode) {
    const DrumSampleMap& map = DRUM_SAMPLE_MAP();
    // This total is the sum of the per-code counts listed below, and also of the mono and stereo
    // totals at the end, 2589 + 1917.
    ASSERT_EQ(map.size(), 4506u);
    EXPECT_EQ(Key(map.entries().front().bank, map.entries().front().number), Key(0, 0));
    EXPECT_EQ(Key(map.entries().back().bank, map.entries().back().number), Key(21, 1008));
    // The grouping below depends on this order: front() and back() of a code's numbers are its
    // lowest and highest only if the entries are sorted by bank and then number.
    EXPECT_TRUE(std::is_sorted(map.entries().begin(), map.entries().end(), [](const auto& a, const auto& b) {
        return std::tie(a.bank, a.number) < std::tie(b.bank, b.number);
    }));
    EXPECT_EQ(&map, &DRUM_SAMPLE_MAP());  // built once, shared

    // One summary row per key code: how many keys it has, its lowest and highest number, and how
    // many numbers between these two are not keys.
    struct Code {
        std::int32_t bank;
        std::size_t entries;
        std::int32_t first, last;
        std::int32_t missing;
    };
    const Code codes[] = {
        {0, 1169, 0, 1387, 219}, {1, 1, 0, 0, 0},       {4, 115, 0, 1474, 1360}, {5, 638, 0, 646, 9},
        {12, 624, 0, 914, 291},  {13, 45, 0, 80, 36},   {18, 513, 0, 1025, 513}, {19, 244, 0, 301, 58},
        {20, 168, 0, 1173, 1006}, {21, 989, 0, 1008, 20},
    };
    std::map<std::int32_t, std::vector<std::int32_t>> numbers;
    for (const DrumSampleEntry& e : map.entries()) numbers[e.bank].push_back(e.number);
    // Checked before the loop, because indexing the map with a code that is not there would add an
    // empty group and change its size.
    EXPECT_EQ(numbers.size(), std::size(codes));
    std::size_t mono = 0, stereo = 0;
    for (const Code& c : codes) {
        SCOPED_TRACE(c.bank);
        const std::vector<std::int32_t>& n = numbers[c.bank];
        // Must stop the test on a mismatch, since front() and back() may not be called on an empty
        // vector.
        ASSERT_EQ(n.size(), c.entries);
        EXPECT_EQ(n.front(), c.first);
        EXPECT_EQ(n.back(), c.last);
        // Counts the holes inside the range. Code 5 runs from 0 to 646, which is 647 numbers, and
        // has 638 keys, so 9 are missing.
        EXPECT_EQ(c.last - c.first + 1 - static_cast<std::int32_t>(n.size()), c.missing);
        (c.bank % 2 ? stereo : mono) += n.size();
    }
    EXPECT_EQ(mono, 2589u);
    EXPECT_EQ(stereo, 1917u);

    // A few members and holes of the key sets, and codes that never occur.
    struct Member {
        std::int32_t bank, number;
        bool is_key;
    };
    // Mixes keys at the edge of a range with their direct neighbours, holes inside a range, codes
    // without keys, and negative input, which must be answered with false.
    const Member members[] = {
        {0, 35, true},    {0, 36, false},   {0, 1387, true},  {0, 1388, false}, {4, 88, true},   {4, 90, false},
        {12, 893, true},  {12, 894, false}, {20, 7, true},    {20, 8, false},   {20, 1166, true}, {19, 301, true},
        {21, 761, false}, {2, 0, false},    {3, 0, false},    {22, 0, false},   {-1, 0, false},  {0, -1, false},
    };
    for (const Member& m : members)
        EXPECT_EQ(map.contains(m.bank, m.number), m.is_key) << m.bank << ", " << m.number;
}

// The same number pair means different things in the drum map and the multisample maps, so a
// caller has to pick the map by the kind of object. The pair (0, 0) gives (0, 205) as a drum
// sample but (0, 2) as a step.
TEST(DrumSampleMap, KeysAreCountedApartFromTheOtherMaps) {
    std::size_t in_ms_map = 0, in_step_map = 0;
    for (const DrumSampleEntry& e : DRUM_SAMPLE_MAP().entries()) {
        std::optional<MsRef> multisample = MS_MAP().find(e.bank, e.number);
        std::optional<MsRef> step = WAVE_SEQUENCE_STEP_MAP().find(e.bank, e.number);
        // has_value() adds 0 or 1, so the two sums count shared keys even where the drum entry has
        // no known counterpart. The inequality checks below need a value on both sides.
        in_ms_map += multisample.has_value();
        in_step_map += step.has_value();
        // Where both tables know a pair, they never agree.
        if (e.value && multisample) { EXPECT_NE(*e.value, *multisample) << e.bank << ", " << e.number; }
        if (e.value && step) { EXPECT_NE(*e.value, *step) << e.bank << ", " << e.number; }
    }
    EXPECT_EQ(in_ms_map, 1611u);
    EXPECT_EQ(in_step_map, 482u);
}

TEST(DrumSampleMap, StatedCounterpartsAreFoundAndNoOthersAreGuessed) {
    struct Case {
        std::int32_t bank, number;
        std::optional<MsRef> expected;
    };
    // Rows sit at the edges of runs, where a wrong offset shows. In code 0, numbers 255 and 325
    // both move up by 891. The low rows of code 21 follow groups of 24: the first 8 go to code 1,
    // so 24 gives 8, and the other 16 go to the sample bank from 260 on, so 128 = 5 * 24 + 8 gives
    // 260 + 5 * 16 = 340. Rows 527 to 532 interleave three separate runs instead.
    const Case cases[] = {
        // Rows per code: first and last entries, breaks, runs.
        {0, 0, code(0, 205)}, {0, 35, code(0, 389)}, {0, 37, code(0, 309)}, {0, 1373, code(0, 3954)},
        {0, 1387, code(0, 3457)}, {0, 255, code(0, 1146)}, {0, 325, code(0, 1216)}, {1, 0, code(1, 0)},
        {4, 0, code(0, 201)}, {4, 554, sample("9500d48c", 179)}, {4, 1343, sample("9500d48c", 193)},
        {4, 1344, sample("9500d48c", 194)}, {4, 1345, code(0, 3474)}, {4, 1346, code(0, 1378)},
        {4, 1474, code(0, 3950)}, {5, 0, code(1, 48)}, {5, 353, code(1, 727)}, {5, 354, code(1, 344)},
        {5, 568, code(1, 992)}, {5, 631, code(1, 1055)}, {5, 646, code(1, 1075)}, {12, 0, code(0, 400)},
        {12, 49, sample("9500d48c", 280)}, {12, 119, code(0, 1385)}, {12, 120, code(0, 1226)},
        {12, 837, sample("9500d48c", 542)}, {12, 893, sample("9500d48c", 598)}, {12, 914, sample("9500d48c", 619)},
        {13, 0, code(1, 109)}, {13, 1, code(1, 110)}, {13, 4, code(1, 100)}, {13, 80, code(1, 1083)},
        {18, 0, code(0, 144)}, {18, 12, sample("e2b071b3", 4)}, {18, 112, code(0, 1)}, {18, 940, code(0, 2969)},
        {18, 1011, code(0, 1382)}, {18, 1025, sample("e2b071b3", 655)}, {19, 0, sample("e2b071b3+1", 0)},
        {19, 23, sample("e2b071b3+1", 23)}, {19, 29, sample("e2b071b3+1", 265)}, {19, 34, sample("e2b071b3+1", 27)},
        {19, 38, code(1, 92)}, {19, 42, code(1, 96)}, {19, 301, sample("e2b071b3+1", 259)}, {20, 0, code(0, 0)},
        {20, 1, code(0, 1)}, {20, 893, code(0, 1458)}, {20, 942, code(0, 1427)}, {20, 1173, code(0, 1831)},
        {21, 0, code(1, 0)}, {21, 8, sample("e2b071b3+1", 260)}, {21, 150, sample("e2b071b3+1", 356)},
        {21, 151, sample("e2b071b3+1", 31)}, {21, 1008, sample("e2b071b3+1", 259)},
        // Code 20's blocks of eight and code 21's groups of 24.
        {20, 56, code(0, 24)}, {20, 359, code(0, 503)}, {20, 886, code(0, 1451)}, {20, 1166, code(0, 1824)},
        {21, 7, code(1, 7)}, {21, 23, sample("e2b071b3+1", 275)}, {21, 24, code(1, 8)},
        {21, 128, sample("e2b071b3+1", 340)}, {21, 143, sample("e2b071b3+1", 355)},
        {21, 527, code(1, 513)}, {21, 528, sample("e2b071b3+1", 600)}, {21, 529, sample("e2b071b3+1", 135)},
        {21, 530, code(1, 514)}, {21, 531, sample("e2b071b3+1", 601)}, {21, 532, sample("e2b071b3+1", 136)},
        // Shared values, a chain of values that are keys, neighbours in reverse order.
        {0, 846, code(0, 3188)}, {4, 1167, code(0, 3188)}, {0, 205, code(0, 988)}, {0, 988, code(0, 3477)},
        {0, 1120, code(0, 3777)}, {0, 1121, code(0, 3776)}, {0, 1258, code(0, 3937)}, {5, 156, code(1, 285)},
        {5, 491, code(1, 880)}, {12, 692, code(0, 3224)}, {12, 697, code(0, 3220)}, {13, 72, code(1, 597)},
        {18, 651, code(0, 1857)},
        // Keys whose counterpart is not known, and pairs that are no key: absent alike.
        {0, 1, std::nullopt}, {18, 941, std::nullopt}, {21, 144, std::nullopt}, {0, 36, std::nullopt},
        {12, 894, std::nullopt}, {20, 8, std::nullopt}, {2, 0, std::nullopt}, {3, 0, std::nullopt},
        {22, 0, std::nullopt},
    };
    const DrumSampleMap& map = DRUM_SAMPLE_MAP();
    for (const Case& c : cases) EXPECT_EQ(map.find(c.bank, c.number), c.expected) << c.bank << ", " << c.number;

    // Only the published rows, runs and block rules carry a counterpart.
    std::size_t known = std::count_if(map.entries().begin(), map.entries().end(),
                                      [](const DrumSampleEntry& e) { return e.value.has_value(); });
    // The other 3903 of the 4506 entries are keys with an empty value. find() gives nothing for
    // them, just as for a pair that is no key, so only contains() or the entries can tell the two
    // apart.
    EXPECT_EQ(known, 603u);
}

// Checks the known counterparts as a group: target bank, number range, parity, and how often a
// value is shared. An added counterpart that breaks one of these rules fails even if no single row
// lists it.
TEST(DrumSampleMap, KnownCounterpartsKeepTheTargetsRangesAndParityOfTheirCode) {
    struct Target {
        std::int32_t code;
        std::string bank;
        std::int32_t low, high;
    };
    // Limits are kept per key code and target bank, since one code can lead to two banks with
    // unrelated numbering: code 4 goes to bank 0 as well as to 9500d48c. Both limits are
    // inclusive.
    const Target targets[] = {
        {0, "0", 205, 3954},  {1, "1", 0, 0},        {4, "0", 201, 3950},  {4, "9500d48c", 179, 194},
        {5, "1", 48, 1076},   {12, "0", 400, 3839},  {12, "9500d48c", 280, 619}, {13, "1", 100, 1083},
        {18, "0", 1, 3880},   {18, "e2b071b3", 4, 1631}, {19, "e2b071b3+1", 0, 747}, {19, "1", 92, 600},
        {20, "0", 0, 1831},   {21, "1", 0, 1089},    {21, "e2b071b3+1", 31, 800},
    };
    std::map<std::pair<std::int32_t, std::string>, std::pair<std::int32_t, std::int32_t>> ranges;
    for (const Target& t : targets) ranges[{t.code, t.bank}] = {t.low, t.high};

    // Ordering by text serves only to bring equal values together. It relies on to_text() giving
    // different references different texts; otherwise two values would be merged and look shared.
    std::map<MsRef, std::vector<Key>, bool (*)(const MsRef&, const MsRef&)> keys_of_value(
        [](const MsRef& a, const MsRef& b) { return a.to_text() < b.to_text(); });
    int same_number = 0;
    for (const DrumSampleEntry& e : DRUM_SAMPLE_MAP().entries()) {
        // Has to come before the trace message, which already dereferences the value.
        if (!e.value) continue;
        SCOPED_TRACE(std::to_string(e.bank) + ", " + std::to_string(e.number) + " -> " + e.value->to_text());
        // Uses find() and not indexing, so that a target bank missing from the list above stops
        // the test instead of quietly getting the range 0 to 0.
        auto range = ranges.find({e.bank, bank_text(e.value->bank)});
        ASSERT_NE(range, ranges.end());
        EXPECT_GE(e.value->number, range->second.first);
        EXPECT_LE(e.value->number, range->second.second);
        // Remapping keeps the channel layout: even key codes lead to mono banks and odd ones to
        // stereo banks. For example, code 5 maps to code 1 and code 19 to code 1 or a "+1" bank.
        EXPECT_EQ(is_stereo_bank(e.value->bank), e.bank % 2 == 1);
        if (!e.value->bank.is_code()) {
            EXPECT_NO_THROW(nautilus_sample_bank_identifier(e.value->bank.sample_bank_id));
        }
        if (e.value->number == e.number) ++same_number;
        // The pair (1, 0) is the only key that may map to itself; for the rest, an unchanged pair
        // would mean that the remapping had no effect.
        if (*e.value == code(e.bank, e.number)) { EXPECT_EQ(Key(e.bank, e.number), Key(1, 0)); }
        keys_of_value[*e.value].push_back({e.bank, e.number});
    }
    // The 41 entries whose value number equals the key number are all among the known ones.
    EXPECT_EQ(same_number, 41);
    // A value has at most two keys, of different codes of the same parity.
    std::set<std::pair<std::int32_t, std::int32_t>> sharing_codes;
    for (const auto& [value, keys] : keys_of_value) {
        ASSERT_LE(keys.size(), 2u) << value.to_text();
        if (keys.size() < 2) continue;
        // Entries arrive sorted by code, so the lower code comes first and each pair is recorded
        // in one direction only. For instance (0, 846) and (4, 1167) both give (0, 3188) and are
        // recorded as {0, 4}.
        EXPECT_NE(keys[0].first, keys[1].first);
        EXPECT_EQ(keys[0].first % 2, keys[1].first % 2);
        sharing_codes.insert({keys[0].first, keys[1].first});
    }
    EXPECT_EQ(sharing_codes, (std::set<std::pair<std::int32_t, std::int32_t>>{{0, 4}, {1, 21}, {18, 20}, {19, 21}}));
}

// ---- Wave-sequence step map --------------------------------------------------------------------

TEST(WaveSequenceStepMap, CountsRangesAndTargetsMatchTheirSummaries) {
    const WaveSequenceStepMap& map = WAVE_SEQUENCE_STEP_MAP();
    const std::vector<MsMapEntry>& entries = map.entries();
    ASSERT_EQ(map.size(), 661u);
    EXPECT_EQ(Key(entries.front().bank, entries.front().number), Key(0, 0));
    EXPECT_EQ(Key(entries.back().bank, entries.back().number), Key(9, 10));
    EXPECT_EQ(&map, &WAVE_SEQUENCE_STEP_MAP());

    struct Code {
        std::int32_t bank;
        std::size_t entries;
        std::int32_t first, last, missing;
    };
    const Code codes[] = {{0, 604, 0, 1494, 891}, {1, 1, 10, 10, 0}, {4, 31, 3, 227, 194},
                          {5, 1, 7, 7, 0},        {8, 20, 9, 155, 127}, {9, 4, 2, 10, 5}};
    // A key code and one of its target banks. Here low and high must actually occur as values, and
    // descents counts how often the value number falls from one key to the next.
    struct Target {
        std::int32_t code;
        std::string bank;
        std::size_t entries;
        std::int32_t low, high;
        int descents;
    };
    const Target targets[] = {
        {0, "0", 600, 2, 1752, 28},      {0, "9500d48c", 4, 3, 13, 0},   {1, "1", 1, 61, 61, 0},
        {4, "0", 31, 12, 1719, 2},       {5, "1", 1, 11, 11, 0},         {8, "9515b3ea", 11, 13, 109, 0},
        {8, "0", 9, 144, 206, 0},        {9, "9500d48c+1", 2, 2, 3, 0},  {9, "9515b3ea+1", 2, 8, 10, 0},
    };
    std::map<std::int32_t, std::vector<std::int32_t>> keys;
    std::map<std::pair<std::int32_t, std::string>, std::vector<std::int32_t>> values;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MsMapEntry& e = entries[i];
        if (i) {
            // Strictly less, so a duplicate key fails as well as a wrong order.
            EXPECT_LT(std::tie(entries[i - 1].bank, entries[i - 1].number), std::tie(e.bank, e.number));
        }
        keys[e.bank].push_back(e.number);
        // The values stay in key order, which the descent count below needs.
        values[{e.bank, bank_text(e.value.bank)}].push_back(e.value.number);
        EXPECT_LT(e.number, 16384);
        EXPECT_LT(e.value.number, 16384);
        EXPECT_EQ(is_stereo_bank(e.value.bank), e.bank % 2 == 1) << e.bank << ", " << e.number;
    }
    EXPECT_EQ(keys.size(), std::size(codes));
    for (const Code& c : codes) {
        SCOPED_TRACE(c.bank);
        const std::vector<std::int32_t>& n = keys[c.bank];
        ASSERT_EQ(n.size(), c.entries);
        EXPECT_EQ(n.front(), c.first);
        EXPECT_EQ(n.back(), c.last);
        EXPECT_EQ(c.last - c.first + 1 - static_cast<std::int32_t>(n.size()), c.missing);
    }
    EXPECT_EQ(values.size(), std::size(targets));
    for (const Target& t : targets) {
        SCOPED_TRACE(std::to_string(t.code) + " to " + t.bank);
        const std::vector<std::int32_t>& v = values[{t.code, t.bank}];
        // Stops on a wrong count, because min_element on an empty vector returns the end iterator,
        // which must not be dereferenced.
        ASSERT_EQ(v.size(), t.entries);
        EXPECT_EQ(*std::min_element(v.begin(), v.end()), t.low);
        EXPECT_EQ(*std::max_element(v.begin(), v.end()), t.high);
        int descents = 0;
        // Each comparison adds 0 or 1. Equal neighbours are no descent: (0, 421) and (0, 422) both
        // give 621 and add nothing.
        for (std::size_t i = 1; i < v.size(); ++i) descents += v[i] < v[i - 1];
        EXPECT_EQ(descents, t.descents);
    }

    // Across the table: entries and distinct numbers per target bank.
    std::map<std::string, std::pair<std::size_t, std::set<std::int32_t>>> per_bank;
    for (const MsMapEntry& e : entries) {
        // A bank seen for the first time starts with a count of zero and an empty set, and binding
        // by reference makes the updates reach the map.
        auto& [count, distinct] = per_bank[bank_text(e.value.bank)];
        ++count;
        distinct.insert(e.value.number);
    }
    EXPECT_EQ(per_bank["0"].first, 640u);
    // Lower than the 640 entries by 11, one for each value that two keys share.
    EXPECT_EQ(per_bank["0"].second.size(), 629u);
    EXPECT_EQ(per_bank["1"].second, (std::set<std::int32_t>{11, 61}));
    EXPECT_EQ(per_bank["9500d48c"].second, (std::set<std::int32_t>{3, 5, 8, 13}));
    EXPECT_EQ(per_bank["9500d48c+1"].second, (std::set<std::int32_t>{2, 3}));
    EXPECT_EQ(per_bank["9515b3ea"].first, 11u);
    EXPECT_EQ(per_bank["9515b3ea+1"].second, (std::set<std::int32_t>{8, 10}));
}

TEST(WaveSequenceStepMap, RunsSharingAndOffsetsMatchTheirSummaries) {
    const std::vector<MsMapEntry>& entries = WAVE_SEQUENCE_STEP_MAP().entries();
    // Maximal runs: the next key number of a code onto the next value number of the same bank.
    std::vector<std::pair<Key, std::size_t>> runs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MsMapEntry& e = entries[i];
        // The test on i guards the look back at entry i - 1. It also makes the first entry open a
        // run, so runs.back() below always has an element.
        bool continues = i && entries[i - 1].bank == e.bank && entries[i - 1].number + 1 == e.number &&
                         entries[i - 1].value.bank == e.value.bank &&
                         entries[i - 1].value.number + 1 == e.value.number;
        if (continues) ++runs.back().second;
        else runs.push_back({{e.bank, e.number}, 1});
    }
    EXPECT_EQ(runs.size(), 289u);
    EXPECT_EQ(std::count_if(runs.begin(), runs.end(), [](auto& r) { return r.second == 1; }), 177);
    std::size_t long_runs = 0, in_long_runs = 0;
    for (const auto& run : runs)
        if (run.second >= 8) ++long_runs, in_long_runs += run.second;
    EXPECT_EQ(long_runs, 14u);
    EXPECT_EQ(in_long_runs, 175u);
    auto longest = std::max_element(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.second < b.second; });
    // Keys 809 to 835 map to 990 to 1016, both rising by one each time, which makes 27 entries.
    EXPECT_EQ(*longest, (std::pair<Key, std::size_t>{{0, 809}, 27}));

    // 650 distinct values; exactly these 11 have two keys.
    std::map<std::string, std::vector<Key>> keys_of_value;
    for (const MsMapEntry& e : entries) keys_of_value[e.value.to_text()].push_back({e.bank, e.number});
    // 661 entries less the 11 shared values, each of which has one key too many, leaves 650.
    EXPECT_EQ(keys_of_value.size(), 650u);
    std::map<std::string, std::vector<Key>> shared;
    for (const auto& [value, keys] : keys_of_value)
        if (keys.size() > 1) shared[value] = keys;
    // The strings must match the format of to_text() exactly. Each pair of keys consists of
    // neighbouring numbers in one code, listed in table order.
    const std::map<std::string, std::vector<Key>> expected_shared{
        {"(0, 621)", {{0, 421}, {0, 422}}}, {"(0, 622)", {{0, 423}, {0, 424}}}, {"(0, 625)", {{0, 429}, {0, 430}}},
        {"(0, 626)", {{0, 431}, {0, 432}}}, {"(0, 628)", {{0, 435}, {0, 436}}}, {"(0, 630)", {{0, 439}, {0, 440}}},
        {"(0, 634)", {{0, 445}, {0, 446}}}, {"(0, 655)", {{0, 469}, {0, 470}}}, {"(0, 656)", {{0, 471}, {0, 472}}},
        {"(0, 629)", {{4, 69}, {4, 70}}},   {"(0, 659)", {{4, 71}, {4, 72}}},
    };
    EXPECT_EQ(shared, expected_shared);

    // Number offsets into bank 0, and the entries whose value number equals the key number.
    std::vector<std::int32_t> code0_offsets, code8_offsets;
    std::vector<Key> same_number;
    for (const MsMapEntry& e : entries) {
        // Unlike the drum map, this map has no key that maps to itself. Where the number stays the
        // same, as in (8, 15), the bank changes.
        EXPECT_NE(e.value, code(e.bank, e.number));
        if (e.value.number == e.number) same_number.push_back({e.bank, e.number});
        // Offsets are compared only within bank 0. The skip comes after the equal-number check
        // because the entries found there all lead to sample banks.
        if (e.value.bank != MsBank::of_code(0)) continue;
        if (e.bank == 0) code0_offsets.push_back(e.value.number - e.number);
        if (e.bank == 8) code8_offsets.push_back(e.value.number - e.number);
    }
    EXPECT_EQ(*std::min_element(code0_offsets.begin(), code0_offsets.end()), 2);
    EXPECT_EQ(*std::max_element(code0_offsets.begin(), code0_offsets.end()), 261);
    // This row is where the largest offset comes from: 1509 - 1248 = 261.
    EXPECT_EQ(WAVE_SEQUENCE_STEP_MAP().find(0, 1248), code(0, 1509));
    EXPECT_EQ(*std::min_element(code8_offsets.begin(), code8_offsets.end()), 104);
    EXPECT_EQ(*std::max_element(code8_offsets.begin(), code8_offsets.end()), 134);
    EXPECT_EQ(same_number, (std::vector<Key>{{8, 15}, {8, 16}, {9, 2}, {9, 8}, {9, 10}}));
}

TEST(WaveSequenceStepMap, AgreesWithTheMultisampleMapWhereBothKnowAKey) {
    std::vector<Key> only_here;
    std::size_t agreeing = 0;
    for (const MsMapEntry& e : WAVE_SEQUENCE_STEP_MAP().entries()) {
        std::optional<MsRef> multisample = MS_MAP().find(e.bank, e.number);
        if (!multisample) {
            only_here.push_back({e.bank, e.number});
            continue;
        }
        EXPECT_EQ(*multisample, e.value) << e.bank << ", " << e.number;
        ++agreeing;
    }
    EXPECT_EQ(agreeing, 657u);
    // A step lookup that used the multisample map alone would miss these four keys, so the two
    // maps cannot simply be merged into that one. Together with the 657 agreeing entries they make
    // up all 661.
    EXPECT_EQ(only_here, (std::vector<Key>{{9, 2}, {9, 4}, {9, 8}, {9, 10}}));
}

TEST(WaveSequenceStepMap, LookupsGiveTheStatedValuesAndNothingForOtherPairs) {
    struct Case {
        std::int32_t bank, number;
        std::optional<MsRef> expected;
    };
    const Case cases[] = {
        {0, 0, code(0, 2)},           {9, 10, sample("9515b3ea+1", 10)}, {4, 69, code(0, 629)},
        {4, 70, code(0, 629)},        {0, 421, code(0, 621)},            {0, 422, code(0, 621)},
        {0, 809, code(0, 990)},       {0, 835, code(0, 1016)},           {0, 438, sample("9500d48c", 3)},
        {1, 10, code(1, 61)},         {5, 7, code(1, 11)},               {4, 3, code(0, 12)},
        {4, 81, code(0, 1394)},       {4, 227, code(0, 117)},            {8, 15, sample("9515b3ea", 15)},
        {9, 2, sample("9500d48c+1", 2)}, {0, 1494, code(0, 1752)},
        {0, 6, std::nullopt},         {0, 7, std::nullopt},              {0, 8, std::nullopt},
        {8, 13, std::nullopt},        {2, 0, std::nullopt},              {3, 0, std::nullopt},
        {6, 0, std::nullopt},         {7, 0, std::nullopt},              {0, -1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WAVE_SEQUENCE_STEP_MAP().find(c.bank, c.number), c.expected) << c.bank << ", " << c.number;
    // The step map gives nothing for (0, 6) although the multisample map knows it, so a miss here
    // does not mean that the pair is unknown everywhere.
    EXPECT_TRUE(MS_MAP().find(0, 6).has_value());
    EXPECT_EQ(DRUM_SAMPLE_MAP().find(0, 0), code(0, 205));  // the same pair, another number space
}

// ---- Init records ------------------------------------------------------------------------------

std::string sha1_hex(ByteView bytes) {
    // Sized for the largest digest that OpenSSL can produce. SHA-1 fills 20 bytes and reports that
    // through length, which makes 40 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr), 1);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return text;
}

std::size_t non_zero_bytes(ByteView bytes) {
    return static_cast<std::size_t>(std::count_if(bytes.data(), bytes.data() + bytes.size(), [](auto b) { return b; }));
}

// The record views are shared and read-only, so a test that needs to blank out bytes works on its
// own copy.
Bytes copy_of(ByteView view) { return Bytes(view.data(), view.data() + view.size()); }

// Writes the characters without a terminator and never grows the record, so the caller must keep
// the text inside it. Unwritten bytes keep the zeros they were created with.
void put(Bytes& record, std::size_t at, std::string_view text) {
    std::memcpy(record.data() + at, text.data(), text.size());
}

void put(Bytes& record, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
}

// The two records laid out from their field tables, independently of the stored texts.
Bytes laid_out_drum_kit() {
    // The size is 24 name bytes plus 128 keys of 300 bytes, 38424 in all. Each key holds eight
    // layers of 34 bytes, which end at 272, and a tail of 28 bytes.
    Bytes record(INIT_DRUM_KIT_SIZE, 0);
    put(record, 0, "Init Drum Kit");
    for (std::size_t k = 0; k < 128; ++k) {
        std::size_t base = 24 + 300 * k;
        // Switches on layer 0 only. The first byte of layers 1 to 7 stays zero, which is why the
        // reader test finds one layer per key.
        record[base] = 1;
        for (std::size_t j = 0; j < 8; ++j) {
            // The bank field starts one byte into the layer, so its text at field bytes 0 and 12
            // lands at layer bytes 1 and 13. The code byte stays zero, meaning bank 0.
            put(record, base + 34 * j + 1, "KORG");
            put(record, base + 34 * j + 13, "MS");
        }
        put(record, base + 272,
            {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0x40, 0, 0, 0, 0, 4, 0});
    }
    return record;
}

Bytes laid_out_wave_sequence() {
    // The size is 24 name bytes, 16 header bytes and 64 steps of 34 bytes, 2216 in all. In each
    // step the bank field starts at byte 1, and the 0x02 after it is the multisample number 2.
    Bytes record(INIT_WAVE_SEQUENCE_SIZE, 0);
    put(record, 0, "Init Wave Sequence");
    put(record, 24, {0x01, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0, 0, 0, 0x80});
    for (std::size_t s = 0; s < 64; ++s)
        put(record, 40 + 34 * s,
            {0x00, 0x4B, 0x4F, 0x52, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0x4D, 0x53, 0, 0, 0, 0x02, 0x00, 0x7F, 0, 0, 0, 0, 0,
             0, 0x19, 0x00, 0x04, 0x01, 0, 0, 0});
    return record;
}

// Four zero bytes, then the record less its last four: what the Wave Sequence readers index.
Bytes window_of(ByteView record) {
    // Window offset n + 4 holds record byte n, and the length stays the same. The record must have
    // at least four bytes.
    Bytes window(4, 0);
    window.insert(window.end(), record.data(), record.data() + record.size() - 4);
    return window;
}

TEST(InitRecord, OnlyTheExactWordKitGivesTheDrumKit) {
    struct Case {
        std::string_view kind;
        std::size_t size;
    };
    // The match takes letter case, spaces and length into account, and whatever is not exactly
    // "kit" falls back to the Wave Sequence. The last row passes its length explicitly, since a
    // plain literal would end at the zero byte and equal "kit".
    const Case cases[] = {
        {"kit", INIT_DRUM_KIT_SIZE},        {"wsq", INIT_WAVE_SEQUENCE_SIZE}, {"Kit", INIT_WAVE_SEQUENCE_SIZE},
        {"KIT", INIT_WAVE_SEQUENCE_SIZE},   {" kit", INIT_WAVE_SEQUENCE_SIZE}, {"kit ", INIT_WAVE_SEQUENCE_SIZE},
        {"", INIT_WAVE_SEQUENCE_SIZE},      {"drumkit", INIT_WAVE_SEQUENCE_SIZE},
        {std::string_view("kit\0", 4), INIT_WAVE_SEQUENCE_SIZE},
    };
    for (const Case& c : cases) EXPECT_EQ(init_record(c.kind).size(), c.size) << "'" << c.kind << "'";
    // Decoded once and shared: every call sees the same read-only bytes.
    EXPECT_EQ(init_record("kit").data(), init_record("kit").data());
    // Unknown words share the very storage of "wsq", not just equal bytes.
    EXPECT_EQ(init_record("wsq").data(), init_record("other").data());
    EXPECT_NE(init_record("kit").data(), init_record("wsq").data());
}

TEST(InitRecord, RecordsHoldTheirNamesLayoutsAndContentDigests) {
    struct Case {
        std::string_view kind;
        std::string_view name;
        Bytes laid_out;
        std::size_t non_zero;
        std::string key;
    };
    const Case cases[] = {
        {"kit", "Init Drum Kit", laid_out_drum_kit(), 7437, "38424:b28bee3b43d8083770e31c8d2c8231385653b2be"},
        {"wsq", "Init Wave Sequence", laid_out_wave_sequence(), 726, "2216:710ba98ba18daee8d44302883678c2c675676ac9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ByteView record = init_record(c.kind);
        // Reads all 24 name bytes by explicit length, so the zero padding after the name is
        // compared too.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 24),
                  std::string(c.name) + std::string(24 - c.name.size(), '\0'));
        EXPECT_EQ(copy_of(record), c.laid_out);
        // A cross-check that can be worked out by hand. The kit has 13 bytes of name and 58 per
        // key (1 switch, 8 * 6 text bytes, 9 in the tail), so 13 + 128 * 58 = 7437.
        EXPECT_EQ(non_zero_bytes(record), c.non_zero);
        // The content key: the Drum Kit with its name zeroed; the Wave Sequence in window form
        // with its four lead bytes and its name zeroed.
        Bytes content = c.kind == "kit" ? copy_of(record) : window_of(record);
        // In window form the name sits four bytes later, so it ends at 28. Blanking it makes the
        // key depend on the content alone, so a renamed but otherwise unchanged record gives the
        // same key.
        std::size_t name_end = c.kind == "kit" ? 24 : 28;
        std::fill(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(name_end), 0);
        EXPECT_EQ(std::to_string(record.size()) + ":" + sha1_hex(content), c.key);
    }
}

TEST(InitRecord, ContentKeysStandUnderOneKeyboardOnly) {
    // Searches the first group with this keyboard and kind. A missing group is reported as a
    // failure of its own, because a bare false would let the EXPECT_FALSE checks pass for the
    // wrong reason.
    auto listed = [](std::string_view keyboard, std::string_view kind, std::string_view key) {
        for (const InitVariantGroup& group : INIT_VARIANTS)
            if (group.keyboard == keyboard && group.kind == kind)
                return std::find(group.entries.begin(), group.entries.end(), key) != group.entries.end();
        ADD_FAILURE() << keyboard << " " << kind;
        return false;
    };
    // These are the keys that the previous test computes from the records, so the variant table
    // and the records are tied together. If a record changes, both places need the new key.
    const std::string_view kit = "38424:b28bee3b43d8083770e31c8d2c8231385653b2be";
    const std::string_view wsq = "2216:710ba98ba18daee8d44302883678c2c675676ac9";
    EXPECT_TRUE(listed("duderu", "DrumKit", kit));
    EXPECT_FALSE(listed("nautilus", "DrumKit", kit));
    EXPECT_TRUE(listed("nautilus", "WaveSequence", wsq));
    EXPECT_FALSE(listed("duderu", "WaveSequence", wsq));
}

TEST(InitRecord, RecordsDecodeThroughTheDrumKitAndWaveSequenceReaders) {
    std::vector<kit_sample_refs::KitLayer> layers = kit_sample_refs::kit_layers(init_record("kit"));
    ASSERT_EQ(layers.size(), 128u);
    for (std::size_t k = 0; k < layers.size(); ++k) {
        EXPECT_EQ(layers[k].at, 24 + 300 * k);  // layer 0 of every key; layers 1..7 are off
        EXPECT_EQ(layers[k].field, factory_field(0));
        EXPECT_EQ(layers[k].number, 0);
    }

    Bytes window = window_of(init_record("wsq"));
    std::vector<waveseq_steps::StepReference> steps = waveseq_steps::step_references(window);
    ASSERT_EQ(steps.size(), 1u);  // end step 0
    // Four lead bytes, 40 bytes of name and header, and one byte into step 0 give 45, the start of
    // the bank field and not of the step.
    EXPECT_EQ(steps[0].offset, 45u);
    EXPECT_EQ(steps[0].field, factory_field(0));
    EXPECT_EQ(steps[0].number, 2);
    // The multisample that the step plays is what the step map gives for (0, 0).
    EXPECT_EQ(WAVE_SEQUENCE_STEP_MAP().find(0, 0), code(0, steps[0].number));
}

TEST(InitRecord, StoredTextsAreTheLevelNineStreamsOfTheRecordsInBase64) {
    struct Case {
        std::string_view kind;
        std::string_view text;
        std::size_t text_size, stream_size, padding;
    };
    const Case cases[] = {
        {"kit", factory_object_data::INIT_DRUM_KIT_TEXT, 316, 237, 0},
        {"wsq", factory_object_data::INIT_WAVE_SEQUENCE_TEXT, 104, 77, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ByteView record = init_record(c.kind);
        Bytes stream(compressBound(record.size()));
        // Passed in as the room available and set by compress2 to the length written.
        // compressBound covers the worst case, so the buffer cannot be too small.
        uLongf stream_size = stream.size();
        ASSERT_EQ(compress2(stream.data(), &stream_size, record.data(), record.size(), 9), Z_OK);
        ASSERT_EQ(stream_size, c.stream_size);
        // These two bytes are the zlib header for a 32 KB window at the highest compression
        // setting.
        EXPECT_EQ(stream[0], 0x78);
        EXPECT_EQ(stream[1], 0xDA);
        // Base64 turns each started group of three bytes into four characters, and EVP_EncodeBlock
        // also writes a terminating zero, hence the extra one. For 77 bytes that is 26 groups and
        // 104 characters; the resize below drops the terminator.
        std::string text(4 * ((stream_size + 2) / 3) + 1, '\0');
        int text_size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), stream.data(),
                                        static_cast<int>(stream_size));
        text.resize(static_cast<std::size_t>(text_size));
        // Compares the exact text, so it depends on zlib making the same matching choices. A
        // different deflate implementation could fail here although the records decode to the same
        // bytes.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(c.text.size(), c.text_size);
        // Counts the trailing '=' signs. 237 divides evenly by three and needs none, while 77
        // leaves two bytes over and needs one.
        EXPECT_EQ(c.text.size() - (c.text.find_last_not_of('=') + 1), c.padding);
    }
}

}  // namespace
}  // namespace quorvex
