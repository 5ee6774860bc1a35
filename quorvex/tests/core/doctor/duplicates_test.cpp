// The duplicates report's parts over small generated sets and .KMP files written by the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/doctor/duplicates.hpp"
#include "core/tidy/set_tidying.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex::duplicates {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;

// k2 arrives first, yet the k1 group is expected first: groups follow the key, while members keep
// their arrival order, b before d and a before c. k3 has one member, so it makes no group.
TEST(DuplicatesGroup, GroupsByAscendingKeyInArrivalOrderAndDropsEmptyKeys) {
    using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // f and g both lack a key and still must not be paired: having no key is not a match.
    const Pairs pairs{{"a", "k2"}, {"b", "k1"}, {"c", "k2"}, {"d", "k1"}, {"e", "k3"},
                      {"f", std::nullopt}, {"g", std::nullopt}, {"h", ""}, {"i", ""}};
    EXPECT_EQ(group(pairs), (std::vector<std::vector<std::string>>{{"b", "d"}, {"a", "c"}}));
    EXPECT_TRUE(group(Pairs{}).empty());
}

// A chunk: tag, big-endian size, payload, and a pad byte after an odd payload.
std::string dup_chunk(const std::string& tag, const std::string& payload, std::optional<std::uint32_t> size = std::nullopt) {
    // The size field can be set apart from the payload, so a case can claim more bytes than it
    // stores, such as 40 for a one-byte RLP3.
    const std::uint32_t n = size.value_or(static_cast<std::uint32_t>(payload.size()));
    std::string out = tag;
    // Highest byte first: a size of 18 is written as 00 00 00 12 in hex.
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    out += payload;
    // The pad follows the real payload length, not the claimed size, and is not counted in the
    // size field. With a claimed size of 40 it falls inside the claimed range, so the one byte 09
    // reads back as 0900.
    if (payload.size() % 2) out.push_back('\0');
    return out;
}

// Only the last of the 18 bytes varies. The 07 filler appears in no expected key, so a key that
// took in another byte of MSP1 would fail the comparison.
std::string dup_msp(char byte17) {
    std::string msp(18, '\x07');
    msp[17] = byte17;
    return msp;
}

// The head must not be longer than 18 bytes, as the copy does not check. The rest stays 55, which
// no expected key contains: of each record only the first six bytes are compared.
std::string dup_rlp(std::string_view head) {
    std::string record(18, '\x55');
    std::copy(head.begin(), head.end(), record.begin());
    return record;
}

TEST(DuplicatesKmpParameters, KeysTheComparedBytesOnly) {
    testkit::TempDir temp;
    // The length is given because the literal holds zero bytes; built without it, the string would
    // stop after 3c 7f.
    const std::string zone = dup_rlp(std::string("\x3c\x7f\0\0\0\0", 6));
    const std::string zone_b = dup_rlp(std::string("\x01\x02\x03\x04\x05\x06", 6));
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::string> key;
    };
    // A key is four hex fields parted by bars: the last MSP1 byte, the six leading bytes of each
    // RLP1 record run together, then RLP2 and RLP3. A field stays blank when its chunk is absent,
    // so the plain case ends in two bars. A short MSP1, or an RLP1 that is missing or not a
    // multiple of 18 bytes (20 here), gives no key at all.
    const Case cases[] = {
        {"plain", dup_chunk("MSP1", dup_msp(1)) + dup_chunk("RLP1", zone), "01|3c7f00000000||"},
        {"name and number chunks are not compared",
         dup_chunk("NAME", "Other") + dup_chunk("MSP1", dup_msp(1)) + dup_chunk("MNO1", "xyz") + dup_chunk("RLP1", zone),
         "01|3c7f00000000||"},
        {"two zones", dup_chunk("MSP1", dup_msp(2)) + dup_chunk("RLP1", zone + zone_b), "02|3c7f00000000010203040506||"},
        {"the first RLP2 counts", dup_chunk("MSP1", dup_msp(1)) + dup_chunk("RLP1", zone) + dup_chunk("RLP2", "\xab") +
                                      dup_chunk("RLP2", "\xcd") + dup_chunk("RLP3", "\x01\x02"),
         "01|3c7f00000000|ab|0102"},
        {"a chunk past the end gives what is there",
         dup_chunk("MSP1", dup_msp(1)) + dup_chunk("RLP1", zone) + dup_chunk("RLP3", "\x09", 40), "01|3c7f00000000||0900"},
        {"short file", "MSP1", std::nullopt},
        {"short MSP1", dup_chunk("MSP1", std::string(17, '\x01')) + dup_chunk("RLP1", zone), std::nullopt},
        {"RLP1 not whole records", dup_chunk("MSP1", dup_msp(1)) + dup_chunk("RLP1", std::string(20, '\x01')), std::nullopt},
        {"no RLP1", dup_chunk("MSP1", dup_msp(1)), std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case overwrites the same file, so only the contents can account for a different
        // key.
        const fs::path path = temp / "case.KMP";
        testkit::write_file(path, test.bytes);
        EXPECT_EQ(kmp_parameters(path.string()), test.key);
    }
    // No path and a path to nothing both give no key; neither is an error, unlike the refusals
    // below.
    EXPECT_EQ(kmp_parameters(std::nullopt), std::nullopt);
    EXPECT_EQ(kmp_parameters((temp / "gone.KMP").string()), std::nullopt);
    // A .KMP that became a pipe or a link to a device is refused by name, never waited on or read
    // without end; one far larger than a .KMP is refused unread.
    ASSERT_EQ(::mkfifo((temp / "Pipe.KMP").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", temp / "Zero.KMP");
    // 1048577 bytes, one more than 1 MiB.
    testkit::write_file(temp / "Huge.KMP", std::string((1u << 20) + 1, '\0'));
    for (const char* name : {"Pipe.KMP", "Zero.KMP", "Huge.KMP"}) {
        try {
            // The result is dropped because the call has to throw; returning, even without a key,
            // is a failure.
            kmp_parameters((temp / name).string());
            ADD_FAILURE() << name;
        } catch (const FileRefusal& refusal) {
            // The message must open with the bare file name in quotes, without its folder. Any
            // other exception type is not caught here and fails the test.
            EXPECT_TRUE(std::string(refusal.what()).starts_with("'" + std::string(name) + "' ")) << refusal.what();
        }
    }
}

// INT-A: 0 "Plain" plays ROM multisample 5, 1 "Own" plays bank-2 multisample 5, 2 "Own Copy" the
// bytes of 1, 3 to 9 Init Programs (so many copies make them known Inits). INT-A Combinations: 0 "Uses Own" plays Program 1, 1 "Plain Combi"
// plays Program 0, 2 "Outside" names Program 1 with an EXT status. What a record names by default
// (a drum track, parts switched off) is Program 0.
struct DupOwnSet {
    DupOwnSet() {
        PcgFixture set(PcgModel::Duderu);
        // Each Program plays multisample number 5, so the bank alone decides whether it is a ROM
        // sound or one of the set's own.
        auto program = [](const std::string& name, std::uint16_t bank) {
            testkit::PcgProgramRecord record;
            record.name = name;
            record.hd1_zones = {testkit::PcgHd1Zone{1, 0, 1, testkit::pcg_numbered_bank_field(bank), 5}};
            return testkit::pcg_program_record(PcgModel::Duderu, record);
        };
        auto& programs = set.program_bank(PcgIdentity::internal(0)).count(10);
        programs.object(0, program("Plain", 0)).object(1, program("Own", 2)).object(2, program("Own Copy", 2));
        for (std::size_t slot = 3; slot < 10; ++slot) programs.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
        // The status sits in the top three bits of mode: 0x30 is 1 << 5 | 16, an INT part, and
        // 0x70 is 3 << 5 | 16, an EXT part.
        auto combination = [](const std::string& name, std::uint8_t slot, std::uint8_t mode) {
            Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, name, {});
            testkit::pcg_put_timbre_entries(record, {{.index = 0, .program_slot = slot, .bank_id = 0, .mode = mode}});
            return record;
        };
        set.combination_bank(PcgIdentity::internal(0))
            .count(3)
            .object(0, combination("Uses Own", 1, 0x30))
            .object(1, combination("Plain Combi", 0, 0x30))
            .object(2, combination("Outside", 1, 0x70));
        bytes = set.bytes();
    }
    // Each call gives a new side that has answered nothing yet. Its free slots are left empty, so
    // a test that needs them must fill them in.
    SetSide side() const {
        SetSide out;
        out.name = "one";
        out.data = std::make_shared<const Bytes>(bytes);
        out.index = std::make_shared<const ref_index::ReferenceIndex>(ref_index::build_index(ByteView(bytes)));
        return out;
    }
    Bytes bytes;
};

Coord dup_at(const char* kind, std::int64_t slot) { return Coord{kind, 0, slot}; }

TEST(DuplicatesSetSide, OwnSamplesDoNotDependOnTheOrderOfQuestions) {
    const DupOwnSet set;
    // Combination 0 plays own samples only through Program 1. Combination 2 names the same Program
    // but on an EXT part, so the answer is false.
    const std::vector<std::pair<Coord, bool>> answers{
        {dup_at("Combination", 0), true}, {dup_at("Combination", 1), false}, {dup_at("Combination", 2), false},
        {dup_at("Program", 0), false},    {dup_at("Program", 1), true},      {dup_at("Program", 2), true},
    };
    // Reversed, the Programs are asked before the Combinations that play them. The second pass
    // repeats the questions to the same side, so an answer kept from the first pass has to agree
    // too.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        SetSide side = set.side();
        std::vector<std::pair<Coord, bool>> asked = answers;
        if (reversed) std::reverse(asked.begin(), asked.end());
        for (const auto& [coord, plays] : asked) EXPECT_EQ(side.plays_own_samples(coord), plays) << coord.kind << coord.slot;
        for (const auto& [coord, plays] : asked) EXPECT_EQ(side.plays_own_samples(coord), plays);
    }
}

TEST(DuplicatesSetSide, TiersAndObjectsLeaveFreeSlotsOut) {
    const DupOwnSet set;
    SetSide side = set.side();
    const slot_occupancy::KnownInits known = set_tidying::tidy_known(ByteView(*side.data));
    const std::set<ref_index::Owner> free = free_slots(*side.index, ByteView(*side.data), known);
    // The set of free slots and the single-slot check must agree for every object in the index,
    // not just for the Programs.
    for (const auto& [coord, entry] : side.index->objects)
        EXPECT_EQ(free.contains(ref_index::Owner{coord.kind, coord.bank, coord.slot}),
                  set_tidying::slot_condition_at(*side.index, ByteView(*side.data), coord, known) == "free");
    for (std::int64_t slot : {0, 1, 2}) EXPECT_FALSE(free.contains(ref_index::Owner{"Program", 0, slot}));
    // The Init Programs stand in free slots.
    for (std::int64_t slot = 3; slot < 10; ++slot) side.free.insert(ref_index::Owner{"Program", 0, slot});
    const std::vector<Coord> objects = side.objects();
    // Slot 5 is one of the seven put into the free set above, so it must be gone from the objects.
    EXPECT_EQ(std::find(objects.begin(), objects.end(), dup_at("Program", 5)), objects.end());
    EXPECT_TRUE(std::is_sorted(objects.begin(), objects.end()));
    EXPECT_EQ(objects.front().kind, "Combination");

    // Programs 1 and 2 differ only in name, so equal content means the name is not compared.
    EXPECT_EQ(side.content(dup_at("Program", 1)), side.content(dup_at("Program", 2)));
    EXPECT_NE(side.content(dup_at("Program", 0)), side.content(dup_at("Program", 1)));
    // The bank has ten slots, so slot 50 does not exist and gives no value instead of an error.
    EXPECT_EQ(side.content(dup_at("Program", 50)), std::nullopt);
    EXPECT_EQ(side.deep(dup_at("Program", 50)), std::nullopt);
    const std::vector<KindTiers> tiers = object_tiers(side);
    ASSERT_EQ(tiers.size(), 4u);
    EXPECT_EQ(tiers[0].kind, "Program");
    // The Inits in slots 3 to 9 hold equal records too; being free keeps them from forming a
    // second group.
    EXPECT_EQ(tiers[0].identical, (std::vector<std::vector<Coord>>{{dup_at("Program", 1), dup_at("Program", 2)}}));
    EXPECT_TRUE(tiers[0].equivalent.empty());
    for (std::size_t i = 1; i < tiers.size(); ++i) EXPECT_TRUE(tiers[i].identical.empty() && tiers[i].equivalent.empty());

    // Across sets: the same objects of another set count, but never those playing own samples.
    SetSide other = set.side();
    other.name = "two";
    // Without this the second set would still count its Inits as objects.
    other.free = side.free;
    const auto shared = across_sets({&side, &other});
    ASSERT_EQ(shared.size(), 4u);
    std::vector<std::string> shared_programs;
    for (const auto& members : shared[0].second)
        for (const auto& [set_id, coord] : members) shared_programs.push_back(set_id + ":" + std::to_string(coord.slot));
    // Programs 1 and 2 are byte for byte the same in both sets but play bank 2, the own samples of
    // each set, so only "Plain" is shared.
    EXPECT_EQ(shared_programs, (std::vector<std::string>{"one:0", "two:0"}));
    EXPECT_EQ(shared[1].first, "Combination");
    ASSERT_EQ(shared[1].second.size(), 2u);  // "Plain Combi" and "Outside"
    EXPECT_EQ(platform_of(ByteView(*side.data)), "duderu");
}

TEST(DuplicatesSampleGroups, SizesSieveAndOnlyTheFirstSideOpensABucket) {
    SetSide first;
    first.name = "one";
    SetSide other;
    other.name = "two";
    for (const char* sid : {"A", "B", "Z"}) first.ksf_paths.set(sid, sid);
    for (const char* sid : {"C", "D", "E", "F"}) other.ksf_paths.set(sid, sid);
    // Size, then payload. C matches A in both; D and E share B's size but not its payload; Z has
    // A's payload but size 0; F has a size that no sample of the first side has.
    const std::map<std::string, std::pair<std::int64_t, std::string>> facts{
        {"A", {100, "P"}}, {"B", {50, "Q1"}}, {"Z", {0, "P"}}, {"C", {100, "P"}},
        {"D", {50, "Q2"}}, {"E", {50, "Q2"}}, {"F", {70, "R"}},
    };
    // Records every payload request, so the test can prove which samples were never read.
    std::vector<std::string> asked;
    const PayloadOf payload_of = [&](const std::string&, const std::string& sid) -> std::optional<std::string> {
        asked.push_back(sid);
        return facts.at(sid).second;
    };
    const SizeOf size_of = [&](const std::string&, const std::string& sid) { return facts.at(sid).first; };
    const auto groups = sample_groups({&first, &other}, payload_of, size_of);
    // D and E both lie in the second side. They still form a group, because B of the first side
    // opened the bucket of size 50.
    EXPECT_EQ(groups, (std::vector<std::vector<Member>>{{{"one", "A"}, {"two", "C"}}, {{"two", "D"}, {"two", "E"}}}));
    // Buckets are worked through in the order the first side opened them, 100 by A before 50 by B.
    // Z and F are never asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"A", "C", "B", "D", "E"}));
}

}  // namespace
}  // namespace quorvex::duplicates
