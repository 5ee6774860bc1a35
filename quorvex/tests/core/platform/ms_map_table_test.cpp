/*
 * Checks the fixed table that maps a (bank, number) key to its counterpart, and the factory sample
 * bank identifiers that some counterparts refer to. A counterpart's bank is either a numeric code
 * or the text id of a sample bank. Single lookups go through find(), while the totals are
 * recounted from entries() in insertion order and compared with figures written here. Those
 * figures are linked, so a change to one entry usually breaks several tests at once. The map is
 * only read, so the order of the tests does not matter.
 */
#include "core/platform/ms_map_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/platform/factory_object_table.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

// The two helpers build the two kinds of reference, so expected values can be written as short as
// the table rows.
MsRef code_ref(std::int32_t bank, std::int32_t number) { return MsRef{MsBank::of_code(bank), number}; }
MsRef sample_ref(std::string_view id, std::int32_t number) { return MsRef{MsBank::of_sample_bank(id), number}; }

// Value banks as text, so counts can be keyed the way the tables show them.
std::string quoted_bank_text(const MsBank& bank) {
    // The quotes keep the two kinds of bank apart once they are text: code 13 becomes 13, while a
    // sample bank id stays inside quotation marks and can never equal a code.
    return bank.is_code() ? std::to_string(bank.code) : "\"" + std::string(bank.sample_bank_id) + "\"";
}

TEST(MsMapTable, LookupsGiveTheStatedCounterparts) {
    struct Case {
        std::int32_t bank;
        std::int32_t number;
        MsRef expected;
    };
    // Each row is a key bank, a key number and the expected counterpart. Many rows come in pairs
    // around a boundary: (0, 1504) still moves to 1770 while (0, 1505) maps to itself. A lookup is
    // a single step and is not followed further: (0, 0) gives (0, 2), although (0, 2) as a key
    // gives (0, 4).
    const Case cases[] = {
        // Table edges, splits and other banks.
        {0, 0, code_ref(0, 2)}, {102, 255, code_ref(102, 255)}, {0, 1504, code_ref(0, 1770)}, {0, 1505, code_ref(0, 1505)},
        {1, 13, code_ref(1, 66)}, {1, 14, code_ref(1, 14)}, {102, 0, code_ref(102, 0)}, {4, 0, code_ref(0, 0)},
        {5, 0, code_ref(1, 0)}, {12, 0, code_ref(0, 411)}, {0, 166, sample_ref("9500d48c", 0)}, {8, 0, sample_ref("9515b3ea", 8)},
        {13, 0, sample_ref("9500d48c+1", 6)}, {0, 1452, code_ref(0, 1704)}, {0, 1453, code_ref(0, 1704)},
        {0, 1704, code_ref(0, 1704)}, {12, 74, code_ref(0, 1416)}, {12, 75, code_ref(0, 1416)}, {13, 29, code_ref(0, 1416)},
        // Bank 0, numbers 0 to 1023.
        {0, 1023, code_ref(0, 1204)}, {0, 1024, code_ref(0, 1205)}, {0, 2, code_ref(0, 4)}, {0, 479, sample_ref("9500d48c", 5)},
        {0, 165, code_ref(0, 232)}, {0, 167, code_ref(0, 233)}, {0, 197, code_ref(0, 318)}, {0, 198, code_ref(0, 318)},
        {0, 484, code_ref(0, 666)}, {0, 485, code_ref(0, 666)}, {0, 37, code_ref(0, 48)}, {0, 38, code_ref(0, 57)},
        {0, 53, code_ref(0, 88)}, {0, 54, code_ref(0, 75)}, {0, 370, code_ref(0, 599)}, {0, 20, code_ref(0, 31)},
        {4, 1, code_ref(0, 1)},
        // Bank 0, numbers 1024 to 2047.
        {0, 2047, code_ref(0, 2047)}, {0, 1208, sample_ref("9500d48c", 6)}, {0, 1207, code_ref(0, 1393)},
        {0, 1209, code_ref(0, 1400)}, {0, 1479, sample_ref("9500d48c", 15)}, {0, 1480, sample_ref("9500d48c", 16)},
        {0, 1487, code_ref(0, 1738)}, {0, 1738, code_ref(0, 1738)}, {4, 209, code_ref(0, 1738)}, {0, 1127, code_ref(0, 1308)},
        {0, 1128, code_ref(0, 1310)}, {0, 1133, code_ref(0, 1315)}, {0, 1134, code_ref(0, 1309)}, {0, 1135, code_ref(0, 1316)},
        {0, 1248, code_ref(0, 1509)}, {0, 1509, code_ref(0, 1509)}, {0, 1416, code_ref(0, 1666)}, {0, 1417, code_ref(0, 1667)},
        // Banks 1 and 4.
        {1, 0, code_ref(1, 1)}, {4, 255, code_ref(4, 255)}, {1, 10, code_ref(1, 61)}, {1, 11, code_ref(1, 61)},
        {1, 61, code_ref(1, 61)}, {4, 21, code_ref(0, 101)}, {4, 22, sample_ref("9500d48c", 17)},
        {4, 140, sample_ref("9500d48c", 46)}, {4, 227, code_ref(0, 117)}, {4, 228, sample_ref("9500d48c", 80)},
        {4, 229, code_ref(4, 229)}, {4, 69, code_ref(0, 629)}, {4, 70, code_ref(0, 629)}, {4, 9, code_ref(0, 18)},
        {10, 8, code_ref(0, 18)}, {4, 104, code_ref(0, 1517)}, {0, 1517, code_ref(0, 1517)},
        // Banks 5 and 8.
        {8, 255, code_ref(8, 255)}, {5, 1, code_ref(1, 4)}, {5, 7, code_ref(1, 11)}, {5, 8, code_ref(1, 65)},
        {1, 65, code_ref(1, 65)}, {5, 13, code_ref(1, 73)}, {1, 73, code_ref(1, 73)}, {5, 17, code_ref(1, 77)},
        {5, 18, code_ref(5, 18)}, {5, 255, code_ref(5, 255)}, {8, 201, sample_ref("9500d48c", 130)}, {8, 202, code_ref(8, 202)},
        {8, 197, sample_ref("9515b3ea", 135)}, {8, 2, sample_ref("9515b3ea", 10)}, {8, 3, code_ref(0, 139)},
        {8, 113, code_ref(0, 214)}, {8, 7, sample_ref("9515b3ea", 12)}, {8, 8, sample_ref("9500d48c", 81)},
        {8, 9, sample_ref("9515b3ea", 13)}, {8, 14, sample_ref("9515b3ea", 14)}, {8, 15, sample_ref("9515b3ea", 15)},
        {8, 16, sample_ref("9515b3ea", 16)},
        // Banks 10 and 12.
        {10, 0, sample_ref("9515b3ea", 136)}, {12, 255, code_ref(12, 255)}, {10, 37, code_ref(10, 37)},
        {12, 85, code_ref(12, 85)}, {10, 36, code_ref(0, 56)}, {12, 84, code_ref(0, 1413)}, {10, 28, sample_ref("9515b3ea", 162)},
        {12, 9, sample_ref("9500d48c", 131)}, {12, 6, code_ref(0, 153)}, {12, 80, code_ref(0, 1420)},
        {10, 7, sample_ref("9515b3ea", 143)}, {10, 9, code_ref(0, 19)}, {10, 10, sample_ref("9515b3ea", 144)},
        {10, 29, code_ref(0, 49)}, {12, 3, code_ref(0, 414)}, {12, 4, code_ref(0, 307)}, {12, 8, code_ref(0, 359)},
        {12, 71, sample_ref("9500d48c", 193)}, {12, 72, code_ref(0, 1414)}, {12, 81, code_ref(0, 1410)},
        {12, 76, code_ref(0, 1417)}, {12, 77, code_ref(0, 1417)}, {13, 30, code_ref(0, 1417)}, {12, 7, code_ref(0, 358)},
        {4, 78, code_ref(0, 358)},
        // Banks 13 and 102.
        {13, 27, sample_ref("9500d48c+1", 33)}, {13, 28, code_ref(1, 67)}, {1, 67, code_ref(1, 67)}, {13, 31, code_ref(1, 68)},
        {13, 32, code_ref(13, 32)}, {13, 255, code_ref(13, 255)},
    };
    const MsMap& map = MS_MAP();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bank) + ", " + std::to_string(c.number));
        std::optional<MsRef> found = map.find(c.bank, c.number);
        // ASSERT leaves the test here when a key is missing, so the empty optional is not
        // dereferenced on the next line.
        ASSERT_TRUE(found.has_value());
        // Comparing the text forms makes a failure show the readable reference.
        EXPECT_EQ(found->to_text(), c.expected.to_text());
    }
}

TEST(MsMapTable, KeysOutsideTheKeySpaceAreAbsent) {
    const MsMap& map = MS_MAP();
    // Each pair breaks the key space in one part only. Bank 0 takes numbers 0 to 2047 and the
    // other key banks 0 to 255, so 2048 and 256 are one too high; the remaining pairs use a
    // negative value or a bank that is no key.
    const std::pair<std::int64_t, std::int64_t> absent[] = {
        {2, 0}, {3, 0}, {6, 0}, {0, 2048}, {1, 256}, {102, 256}, {4, 256}, {5, 256}, {8, 256},
        {10, 256}, {12, 256}, {13, 256}, {0, -1}, {-1, 0}, {103, 0}, {14, 0}};
    for (auto [bank, number] : absent) EXPECT_FALSE(map.find(bank, number).has_value()) << bank << ", " << number;
}

TEST(MsMapTable, EntriesAreInsertedInKeyOrder) {
    const MsMap& map = MS_MAP();
    // 2048 keys of bank 0 plus 8 other banks of 256 make 4096. This must hold before the loop
    // below, which indexes entries() by position.
    ASSERT_EQ(map.size(), 4096u);
    std::size_t position = 0;
    for (std::int32_t bank : MS_MAP_KEY_BANKS) {
        std::int32_t count = bank == 0 ? MS_MAP_BANK0_NUMBERS : MS_MAP_OTHER_BANK_NUMBERS;
        // The position is not reset between banks, so the loop also proves that the banks follow
        // each other without a gap or an extra entry.
        for (std::int32_t number = 0; number < count; ++number, ++position) {
            ASSERT_EQ(map.entries()[position].bank, bank);
            ASSERT_EQ(map.entries()[position].number, number);
            // The right side is a plain value, so an empty result from find() compares unequal and
            // fails here too.
            ASSERT_EQ(map.find(bank, number), map.entries()[position].value);
        }
    }
    // Six banks of 256 (1, 4, 5, 8, 10 and 12) stand between bank 0 and bank 13: 2048 + 6 * 256 =
    // 3584.
    EXPECT_EQ(map.entries()[3584].bank, 13);  // (13, 0) directly after (12, 255)
}

TEST(MsMapTable, TotalsAndSplitsMatchTheTable) {
    const MsMap& map = MS_MAP();
    // The set drops repeated targets. 4096 keys minus 3764 distinct targets leaves 332 surplus
    // keys, which agrees with the shared-value test: 310 pairs add one each and 11 triples add two
    // each.
    std::set<std::tuple<std::string, std::int32_t>> distinct;
    std::size_t self = 0;
    for (const MsMapEntry& e : map.entries()) {
        distinct.insert({quoted_bank_text(e.value.bank), e.value.number});
        if (e.value == code_ref(e.bank, e.number)) ++self;
    }
    EXPECT_EQ(distinct.size(), 3764u);
    // This follows from the splits below: bank 0 gives 2048 - 1505 = 543, bank 1 gives 256 - 14 =
    // 242, and so on, up to bank 102, whose split at 0 makes all 256 keys count.
    EXPECT_EQ(self, 1974u);

    // Each key bank splits once: at and above the split every key maps to itself, below never.
    const std::map<std::int32_t, std::int32_t> splits = {{0, 1505}, {1, 14},  {4, 229},  {5, 18}, {8, 202},
                                                         {10, 37},  {12, 85}, {13, 32}, {102, 0}};
    for (const MsMapEntry& e : map.entries()) {
        bool maps_to_itself = e.value == code_ref(e.bank, e.number);
        // Comparing two booleans checks both directions at once: a key below its split that maps
        // to itself fails just as one above it that does not. A key bank absent from the splits
        // makes at() throw, which also fails the test.
        EXPECT_EQ(maps_to_itself, e.number >= splits.at(e.bank)) << e.bank << ", " << e.number;
    }
}

TEST(MsMapTable, PerKeyBankSummaryMatches) {
    // A run is an unbroken stretch of keys whose targets stay in one bank and rise by one. The
    // counts in "into" add up to the entries of the row; for bank 8 that is 24 + 54 + 50 + 128 =
    // 256.
    struct Row {
        std::int32_t bank;
        std::size_t entries;
        std::size_t self;
        std::size_t runs;
        std::map<std::string, std::size_t> into;
    };
    const Row rows[] = {
        {0, 2048, 543, 262, {{"0", 2031}, {"\"9500d48c\"", 17}}},
        {1, 256, 242, 10, {{"1", 256}}},
        {4, 256, 27, 93, {{"0", 165}, {"4", 27}, {"\"9500d48c\"", 64}}},
        {5, 256, 238, 6, {{"1", 18}, {"5", 238}}},
        {8, 256, 54, 70, {{"0", 24}, {"8", 54}, {"\"9500d48c\"", 50}, {"\"9515b3ea\"", 128}}},
        {10, 256, 219, 5, {{"0", 10}, {"10", 219}, {"\"9515b3ea\"", 27}}},
        {12, 256, 171, 10, {{"0", 22}, {"12", 171}, {"\"9500d48c\"", 63}}},
        {13, 256, 224, 5, {{"0", 2}, {"1", 2}, {"13", 224}, {"\"9500d48c+1\"", 28}}},
        {102, 256, 256, 1, {{"102", 256}}},
    };
    const MsMap& map = MS_MAP();
    for (const Row& row : rows) {
        SCOPED_TRACE("key bank " + std::to_string(row.bank));
        std::size_t entries = 0, self = 0, runs = 0;
        std::map<std::string, std::size_t> into;
        const MsMapEntry* previous = nullptr;
        for (const MsMapEntry& e : map.entries()) {
            // Skipping comes before anything is counted, so "previous" is the previous entry of
            // the same key bank and a run cannot carry over from another bank.
            if (e.bank != row.bank) continue;
            ++entries;
            if (e.value == code_ref(e.bank, e.number)) ++self;
            // The count is created on first use, so a target bank that the row does not list
            // becomes an extra key and fails the map comparison.
            ++into[quoted_bank_text(e.value.bank)];
            // A repeated target also ends a run: (0, 1452) and (0, 1453) both give (0, 1704), and
            // 1704 + 1 is not 1704, so the second key starts a new one.
            bool continues = previous && previous->value.bank == e.value.bank &&
                             previous->value.number + 1 == e.value.number;
            if (!continues) ++runs;
            previous = &e;
        }
        EXPECT_EQ(entries, row.entries);
        EXPECT_EQ(self, row.self);
        EXPECT_EQ(runs, row.runs);
        EXPECT_EQ(into, row.into);
    }
}

TEST(MsMapTable, PerValueBankSummaryMatches) {
    // The same table seen from the target side: how many keys lead into a bank, how many different
    // numbers they reach, and from which key banks they come. Entries and distinct differ only
    // where targets are shared, in banks 0 and 1: 2254 - 1944 = 310 and 276 - 254 = 22, together
    // the 332 surplus keys.
    struct Row {
        std::string bank;
        std::size_t entries;
        std::size_t distinct;
        std::int32_t lowest;
        std::int32_t highest;
        std::map<std::int32_t, std::size_t> from;
    };
    const Row rows[] = {
        {"0", 2254, 1944, 0, 2047, {{0, 2031}, {4, 165}, {8, 24}, {10, 10}, {12, 22}, {13, 2}}},
        {"1", 276, 254, 0, 255, {{1, 256}, {5, 18}, {13, 2}}},
        {"4", 27, 27, 229, 255, {{4, 27}}},
        {"5", 238, 238, 18, 255, {{5, 238}}},
        {"8", 54, 54, 202, 255, {{8, 54}}},
        {"10", 219, 219, 37, 255, {{10, 219}}},
        {"12", 171, 171, 85, 255, {{12, 171}}},
        {"13", 224, 224, 32, 255, {{13, 224}}},
        {"102", 256, 256, 0, 255, {{102, 256}}},
        {"\"9500d48c\"", 194, 194, 0, 193, {{0, 17}, {4, 64}, {8, 50}, {12, 63}}},
        {"\"9500d48c+1\"", 28, 28, 6, 33, {{13, 28}}},
        {"\"9515b3ea\"", 155, 155, 8, 162, {{8, 128}, {10, 27}}},
    };
    const MsMap& map = MS_MAP();
    for (const Row& row : rows) {
        SCOPED_TRACE("value bank " + row.bank);
        std::size_t entries = 0;
        std::set<std::int32_t> numbers;
        std::map<std::int32_t, std::size_t> from;
        for (const MsMapEntry& e : map.entries()) {
            if (quoted_bank_text(e.value.bank) != row.bank) continue;
            ++entries;
            numbers.insert(e.value.number);
            ++from[e.bank];
        }
        EXPECT_EQ(entries, row.entries);
        EXPECT_EQ(numbers.size(), row.distinct);
        // The set is ordered, so its first and last elements are the lowest and highest number.
        // Reading either from an empty set would be undefined, hence the ASSERT.
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(*numbers.begin(), row.lowest);
        EXPECT_EQ(*numbers.rbegin(), row.highest);
        EXPECT_EQ(from, row.from);
    }
}

TEST(MsMapTable, SharedValuesMatchTheTable) {
    const MsMap& map = MS_MAP();
    // Groups the keys by their target. The pointers refer to entries of the map, which is not
    // modified while they are in use.
    std::map<std::string, std::vector<const MsMapEntry*>> keys_of;
    for (const MsMapEntry& e : map.entries()) keys_of[e.value.to_text()].push_back(&e);

    std::size_t shared = 0, two = 0, three = 0, sharing_keys = 0, in_bank0 = 0, in_bank1 = 0, self_keys = 0;
    std::map<std::string, std::size_t> bank_sets;
    for (const auto& [value, keys] : keys_of) {
        if (keys.size() < 2) continue;
        ++shared;
        // Counts keys, not targets: 310 * 2 + 11 * 3 = 653.
        sharing_keys += keys.size();
        if (keys.size() == 2) ++two;
        if (keys.size() == 3) ++three;
        const MsRef& v = keys.front()->value;
        // A reference into a sample bank is never shared; only numbered banks may get this far,
        // and the code is read on the lines below.
        ASSERT_TRUE(v.bank.is_code());
        if (v.bank.code == 0) ++in_bank0;
        if (v.bank.code == 1) ++in_bank1;
        // Counts shared targets that are also self-mapped keys, such as (0, 1704), which (0, 1452)
        // and (0, 1453) reach as well.
        if (map.find(v.bank.code, v.number) == v) ++self_keys;
        // The set sorts the key banks and drops repeats, so one combination has one label. (4, 9)
        // and (10, 8) both give (0, 18) and are counted under "4+10"; two keys of bank 0 are
        // counted under "0".
        std::set<std::int32_t> banks;
        for (const MsMapEntry* k : keys) banks.insert(k->bank);
        std::string label;
        for (std::int32_t b : banks) {
            if (!label.empty()) label += '+';
            label += std::to_string(b);
        }
        ++bank_sets[label];
    }
    EXPECT_EQ(shared, 321u);
    EXPECT_EQ(two, 310u);
    EXPECT_EQ(three, 11u);
    EXPECT_EQ(sharing_keys, 653u);
    EXPECT_EQ(in_bank0, 300u);
    EXPECT_EQ(in_bank1, 21u);
    EXPECT_EQ(self_keys, 284u);
    // The nine combinations add up to the 321 shared targets.
    const std::map<std::string, std::size_t> expected_sets = {{"0", 234}, {"1", 9},   {"4", 3},    {"0+4", 58},
                                                              {"1+5", 10}, {"1+13", 2}, {"4+10", 2}, {"12+13", 2},
                                                              {"4+12", 1}};
    EXPECT_EQ(bank_sets, expected_sets);
}

TEST(MsMapTable, SampleBankNumbersRiseByOneInInsertionOrder) {
    const MsMap& map = MS_MAP();
    // Holds the number each sample bank must hand out next. Numbers follow insertion order across
    // key banks: in "9500d48c" bank 0 takes 0 to 16, bank 4 continues with 17 to 80, bank 8 with
    // 81 to 130 and bank 12 with 131 to 193. Reordering the entries would therefore break this
    // test even if each pair stayed the same.
    std::map<std::string_view, std::int32_t> next = {{"9500d48c", 0}, {"9500d48c+1", 6}, {"9515b3ea", 8}};
    const std::map<std::string_view, std::int32_t> last = {{"9500d48c", 193}, {"9500d48c+1", 33}, {"9515b3ea", 162}};
    for (const MsMapEntry& e : map.entries()) {
        if (e.value.bank.is_code()) {
            // A value with a bank code is itself a key of the table.
            EXPECT_TRUE(map.find(e.value.bank.code, e.value.number).has_value()) << e.value.to_text();
            continue;
        }
        auto it = next.find(e.value.bank.sample_bank_id);
        // Stops at an id that is not listed, before the iterator is used.
        ASSERT_NE(it, next.end()) << e.value.to_text();
        EXPECT_EQ(e.value.number, it->second) << "key " << e.bank << ", " << e.number;
        ++it->second;
        // Every sample bank id is a key of the factory sample bank table.
        EXPECT_NO_THROW(nautilus_sample_bank_identifier(e.value.bank.sample_bank_id));
    }
    // After the walk each counter is one past the last number used. A bank that never occurred
    // would still stand at its start value and fail here.
    for (const auto& [id, n] : next) EXPECT_EQ(n - 1, last.at(id)) << id;
}

TEST(MsMapTable, ValuesInEXsBanksAreExactlyTheSelfMappedKeys) {
    const MsMap& map = MS_MAP();
    for (std::int32_t bank : {4, 5, 8, 10, 12, 13, 102}) {
        // "values" collects what keys of any bank reach in this bank, "self" the bank's own keys
        // that map to themselves. Equal sets mean that no other key leads into these banks.
        std::set<std::int32_t> values, self;
        for (const MsMapEntry& e : map.entries()) {
            if (e.value.bank == MsBank::of_code(bank)) values.insert(e.value.number);
            if (e.bank == bank && e.value == code_ref(bank, e.number)) self.insert(e.number);
        }
        EXPECT_EQ(values, self) << bank;
    }
}

TEST(MsMapTable, BankZeroHalvesMatchTheirSummaries) {
    const MsMap& map = MS_MAP();
    // Keys 0..1023: 29 targets shared by two keys of the range, none by three; 216 of the
    // numbers 0..1204 unreached from the range, 104 of them unreached by any key.
    std::map<std::int32_t, int> low_hits;
    // Filled from the keys of every bank, while the low counts take only keys 0 to 1023 of bank 0.
    // A number can thus be unreached from the range and still be reached from elsewhere.
    std::set<std::int32_t> reached_by_any;
    for (const MsMapEntry& e : map.entries()) {
        if (e.value.bank == MsBank::of_code(0)) reached_by_any.insert(e.value.number);
        if (e.bank == 0 && e.number < 1024 && e.value.bank == MsBank::of_code(0)) ++low_hits[e.value.number];
    }
    EXPECT_EQ(std::count_if(low_hits.begin(), low_hits.end(), [](auto& h) { return h.second == 2; }), 29);
    EXPECT_EQ(std::count_if(low_hits.begin(), low_hits.end(), [](auto& h) { return h.second > 2; }), 0);
    // 989 distinct targets plus 29 second hits make 1018 keys; the other 6 of the 1024 lead into a
    // sample bank and are not counted here.
    EXPECT_EQ(low_hits.size(), 989u);
    int unreached_low = 0, unreached_all = 0;
    // 1204 is the target of key 1023, the last of the range. Of the 1205 numbers tried 989 are
    // reached, which leaves 216.
    for (std::int32_t n = 0; n <= 1204; ++n) {
        if (!low_hits.count(n)) ++unreached_low;
        if (!reached_by_any.count(n)) ++unreached_all;
    }
    EXPECT_EQ(unreached_low, 216);
    EXPECT_EQ(unreached_all, 104);
    for (std::int32_t n : {215, 216, 217, 218}) EXPECT_FALSE(reached_by_any.count(n)) << n;
    // Every bank-0 number from 1205 to 2047 is the target of some key.
    for (std::int32_t n = 1205; n <= 2047; ++n) EXPECT_TRUE(reached_by_any.count(n)) << n;

    // Keys 1024..2047: 811 distinct targets, 212 of them reached by two or more keys of the range.
    std::map<std::string, int> high_hits;
    // Sample bank targets are included this time, so the text form serves as the key instead of
    // the bare number.
    for (const MsMapEntry& e : map.entries())
        if (e.bank == 0 && e.number >= 1024) ++high_hits[e.value.to_text()];
    EXPECT_EQ(high_hits.size(), 811u);
    EXPECT_EQ(std::count_if(high_hits.begin(), high_hits.end(), [](auto& h) { return h.second >= 2; }), 212);
}

TEST(FactoryObjectTable, SampleBankIdentifiersAreLookedUpByExactId) {
    const SampleBankIdentifier& plain = nautilus_sample_bank_identifier("9500d48c");
    const SampleBankIdentifier& plus_one = nautilus_sample_bank_identifier("9500d48c+1");
    EXPECT_EQ(plain[0], 0x95);
    EXPECT_EQ(plain[15], 0xE0);
    EXPECT_EQ(plus_one[15], 0xE1);
    // The "+1" identifier differs from the plain one in its last byte alone, 0xE0 against 0xE1.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 15, plus_one.begin()));
    for (const auto& [id, hex] : NAUTILUS_SAMPLE_BANKS) {
        const SampleBankIdentifier& bytes = nautilus_sample_bank_identifier(id);
        EXPECT_EQ(bytes[6] >> 4, 4) << id;  // version-4 UUID layout
        // The top two bits of byte 8 must be binary 10, the variant mark of a standard UUID.
        EXPECT_EQ(bytes[8] & 0xC0, 0x80) << id;
        // The short id repeats the first eight hex digits of its identifier; a "+1" suffix lies
        // beyond the compared part.
        EXPECT_EQ(hex.substr(0, 8), id.substr(0, 8));
    }
    // There is no normalising: upper case, the full hex form, an unknown suffix and an added dash
    // are each refused.
    for (std::string_view bad : {"9500D48C", "9500d48c8350454a8a0b1610d85d87e0", "9500d48c+2", "9500-d48c", ""}) {
        try {
            nautilus_sample_bank_identifier(bad);
            // Reached only when the lookup did not throw, and names the id that was wrongly
            // accepted.
            ADD_FAILURE() << bad;
        } catch (const KeyError& fault) {
            EXPECT_EQ(std::string(fault.what()), "'" + std::string(bad) + "'");
        }
    }
}

}  // namespace
}  // namespace quorvex
