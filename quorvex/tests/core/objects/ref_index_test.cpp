// The reference index over generated sets: the exact references of a set with Program and
// Combination banks, Drum Kits, Wave Sequences and Set Lists in a primary file and a
// Set-List-only companion; rewriting after a swap of two Programs, proved by rebuilding and
// checking; refusals that leave the buffers as they were.
#include "core/objects/ref_index.hpp"

#include <gtest/gtest.h>

#include "core/objects/object_carrying.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex::ref_index {
namespace {

using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::PcgProgramRecord;
using testkit::PcgTimbreEntry;
using testkit::Sbk1Slot;

// These are positions inside one record, not in the file, and they fit only the Duderu model. The
// two oscillators' first zones lie 466 bytes apart (3245 - 2779), and the sixteenth timbre starts
// at 4806 + 15 * 188 = 7626 in a Combination record of 7810 bytes.
constexpr std::size_t DRUM_TRACK_SLOT = 2692;   // DUDERU Program record
constexpr std::size_t OSC1_ZONE0 = 2779;
constexpr std::size_t OSC2_ZONE0 = 3245;
constexpr std::size_t TIMBRE_TABLE = 4806;      // DUDERU Combination record
constexpr std::size_t SLOT_RECORD = 542;

Coord ref_program(std::int64_t bank, std::int64_t slot) { return Coord{"Program", bank, slot}; }
Coord ref_combination(std::int64_t bank, std::int64_t slot) { return Coord{"Combination", bank, slot}; }
// Drum Kits and Wave Sequences carry no bank in a coordinate: the bank is -1 and the slot is a
// position counted across the banks, so the first kit of the first user bank is position 40 in
// this set.
Coord kit(std::int64_t position) { return Coord{"DrumKit", -1, position}; }
Coord wave_sequence(std::int64_t position) { return Coord{"WaveSequence", -1, position}; }

// The Drum Track plays Program (bank, slot).
struct DrumTrack {
    std::uint8_t bank = 0;
    std::uint8_t slot = 0;
};

// Leaving out the Drum Track does not mean that the Program has no such reference. The record then
// holds what the fixture writes, which the index reads as Program 0/000, and tests that count
// references have to include it.
Bytes program_record(const std::string& name, std::uint8_t mode, std::vector<PcgHd1Zone> zones,
                     std::optional<DrumTrack> drum_track = std::nullopt) {
    PcgProgramRecord record;
    record.name = name;
    record.mode_byte = mode;
    record.hd1_zones = std::move(zones);
    // The fixture wants slot before bank, the reverse of DrumTrack; the other way round, bank 17
    // slot 0 would turn into bank 0 slot 17.
    if (drum_track) record.drum_track = std::make_pair(drum_track->slot, drum_track->bank);
    return testkit::pcg_program_record(PcgModel::Duderu, record);
}

// Timbre `index` plays Program (bank, slot) with a status (1 INT, 3 EXT).
struct Timbre {
    int index = 0;
    std::uint8_t slot = 0;
    std::uint8_t bank = 0;
    std::uint8_t status = 1;
};

// Kind 1 holds a Drum Kit number in the Programs of mode 2 and 5, kind 2 a Wave Sequence number in
// those of mode 0 and 1. The low part of the word is the number and the top bits are kept apart
// from it: 0x8001 is read as kit 1.
PcgHd1Zone zone(int oscillator, int index, std::uint8_t kind, std::uint16_t word) {
    return PcgHd1Zone{oscillator, index, kind, testkit::pcg_numbered_bank_field(0), word};
}

// The status goes into the top three bits of its byte with 16 set below them: INT gives 1 << 5 |
// 16 = 48, EXT 3 << 5 | 16 = 112. Timbres not listed keep the fixture's bytes, which read as
// Program 0/000 with status 0, so a Combination yields sixteen references however few are given.
Bytes combination_record(const std::string& name, const std::vector<Timbre>& timbres) {
    Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, name, {});
    std::vector<PcgTimbreEntry> entries;
    for (const Timbre& timbre : timbres)
        entries.push_back(PcgTimbreEntry{timbre.index, timbre.slot, timbre.bank, static_cast<std::uint8_t>(timbre.status << 5 | 16)});
    testkit::pcg_put_timbre_entries(record, entries);
    return record;
}

// Only the name is filled and the rest stays zero. Such a slot yields no reference, unlike one the
// fixture writes as type 0 with bank 0 and patch 0.
Bytes opaque_slot(const std::string& name) {
    Bytes record(SLOT_RECORD, 0);
    Bytes field = testkit::pcg_name_field(name);
    std::copy(field.begin(), field.end(), record.begin());
    return record;
}

// The set of the tests: Programs in bank A (device 0) and USER-A (device 17), Combinations in
// bank A, Drum Kits at positions 0, 1 and 40, Wave Sequences at 0 and 1, and Set Lists.
struct GeneratedSet {
    GeneratedSet() {
        PcgFixture set(PcgModel::Duderu);
        auto& bank_a = set.program_bank(PcgIdentity::internal(0)).count(4);
        bank_a.object(0, program_record("Grand", 2, {zone(1, 0, 1, 0x8001)}, DrumTrack{0, 1}));
        // Strings has mode 0, in which the kind 1 zone with word 5 and the zone on the second
        // oscillator give no reference; only Wave Sequence 1 in its first zone counts.
        bank_a.object(1, program_record("Strings", 0, {zone(1, 0, 2, 1), zone(1, 1, 1, 5), zone(2, 0, 2, 0)}));
        bank_a.object(2, program_record("Pad", 1, {zone(2, 0, 2, 0)}, DrumTrack{17, 0}));
        bank_a.object(3, program_record("Bass", 5, {zone(1, 0, 1, 0), zone(2, 0, 1, 40)}));
        auto& user_a = set.program_bank(PcgIdentity::user(0)).count(3);
        // Bank 40 is not in this file, so the reference is recorded as outside it and unverified.
        // Bank 51 on the next line gives no reference at all and ends up in the unread list
        // instead.
        user_a.object(0, program_record("User Lead", 0, {}, DrumTrack{40, 3}));
        user_a.object(1, program_record("User Keys", 0, {}, DrumTrack{51, 3}));
        user_a.object(2, program_record("User Pad", 0, {}));
        auto& combis = set.combination_bank(PcgIdentity::internal(0)).count(2);
        combis.object(0, combination_record("Combi A", {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 2, 17, 3}, {3, 10, 5, 1}}));
        combis.object(1, combination_record("Combi B", {{0, 1, 0, 1}}));
        set.drum_kit_bank(PcgIdentity::internal(0)).count(2).object_size(64).names({"Kit Zero", "Kit One"});
        set.drum_kit_bank(PcgIdentity::user(0)).count(1).object_size(64).names({"User Kit"});
        set.wave_sequence_bank(PcgIdentity::internal(0)).count(2).object_size(64).names({"Seq Zero", "Seq One"});
        auto& lists = set.sbk1(2);
        lists.slot(0, 0, Sbk1Slot{.name = "Grand", .type = 1, .bank = 0, .patch = 0});
        lists.slot(0, 1, Sbk1Slot{.name = "Combi B", .type = 0, .bank = 0, .patch = 1});
        // USER-A Programs are written with bank byte 3 in this set's slots.
        lists.slot(0, 2, Sbk1Slot{.name = "User Pad", .type = 1, .bank = 3, .patch = 2});
        lists.slot_record(0, 4, opaque_slot("Opaque"));
        lists.slot_record(0, 5, Bytes(SLOT_RECORD, 0));
        lists.slot(0, 6, Sbk1Slot{.name = "Song", .type = 2, .bank = 0, .patch = 4});
        // A slot without a name still plays its Program, so a missing name must not make the index
        // pass over it.
        lists.slot(0, 7, Sbk1Slot{.type = 1, .color = 3, .bank = 0, .patch = 3});
        lists.slot(1, 0, Sbk1Slot{.name = "GM Piano", .type = 1, .bank = 5, .patch = 10});
        image = set.build();

        PcgFixture companion_set(PcgModel::Duderu);
        auto& companion_lists = companion_set.sbk1(1);
        companion_lists.slot(0, 0, Sbk1Slot{.name = "Strings", .type = 1, .bank = 0, .patch = 1});
        companion_lists.slot(0, 1, Sbk1Slot{.name = "Combi A", .type = 0, .bank = 0, .patch = 0});
        companion_lists.slot(0, 2, Sbk1Slot{.name = "Elsewhere", .type = 1, .bank = 9, .patch = 9});
        // No Program is called More User, so the name cannot explain byte 3 here. The slot is read
        // as USER-A through the primary's User Pad slot, whose name matches Program 17/002: what
        // one file's slots teach serves the other too.
        companion_lists.slot(0, 3, Sbk1Slot{.name = "More User", .type = 1, .bank = 3, .patch = 1});
        companion = companion_set.build();

        inventory = parse_pcg_inventory_bytes(image.bytes);
        companion_inventory = parse_pcg_inventory_bytes(companion.bytes);
    }

    // Each call copies the built bytes, so a test may change its buffers and still compare them
    // with a fresh, untouched set.
    FileBuffers buffers() const {
        return FileBuffers{{"primary", image.bytes}, {"companion", companion.bytes}};
    }
    std::int64_t offset_of(const Coord& coord) const {
        for (const PcgBankMap& bank : inventory.bank_maps)
            if (bank.object_type == coord.kind && bank.device_bank_id == coord.bank)
                return bank.slots.at(static_cast<std::size_t>(coord.slot)).offset;
        throw std::runtime_error("no such object");
    }
    std::int64_t slot_offset(const PcgInventory& of, std::int64_t list, std::int64_t slot) const {
        return of.set_list_bank_maps.at(static_cast<std::size_t>(list)).slots.at(static_cast<std::size_t>(slot)).offset;
    }
    // Swaps two Program records of one bank in `bytes`, as a tidy move does after the rewrite.
    void swap_programs(Bytes& bytes, const Coord& a, const Coord& b) const {
        // 4960 is the size of a Duderu Program record. The two Programs must be different ones,
        // since swap_ranges needs ranges that do not overlap. The whole record moves, its Drum
        // Track and zone words included.
        auto first = bytes.begin() + offset_of(a);
        std::swap_ranges(first, first + 4960, bytes.begin() + offset_of(b));
    }

    testkit::PcgImage image;
    testkit::PcgImage companion;
    PcgInventory inventory;
    PcgInventory companion_inventory;
};

// The defaults suit references that leave those members unset: -1 for no status and no number, and
// verified. In the expected list only timbres carry a status, and only kits and Wave Sequences a
// number.
Reference ref(std::string file, Owner owner, std::string field, std::int64_t index, std::int64_t at, Coord target,
              bool in_file, std::int64_t status = -1, std::int64_t number = -1, bool verified = true) {
    return Reference{std::move(file), std::move(owner), std::move(field), index, at, std::move(target),
                     in_file, status, number, verified};
}

TEST(RefIndexBuild, GivesTheExactReferencesOfAGeneratedSet) {
    GeneratedSet set;
    ReferenceIndex index = build_index(set.image.bytes, ByteView(set.companion.bytes));

    std::vector<Reference> expected;
    // Positions in the extra references count from the start of the record and their owners are
    // left empty; the lambda fills in both. It takes the Drum Track's target to be in the file, so
    // Program 17/000, which plays 40/003, is added by hand.
    auto programs = [&](const Coord& owner, std::optional<Coord> drum_track, std::vector<Reference> more) {
        const std::int64_t base = set.offset_of(owner);
        if (drum_track) expected.push_back(ref("primary", owner_of(owner), "drumTrack", 0, base + DRUM_TRACK_SLOT, *drum_track, true));
        for (Reference& reference : more) {
            reference.owner = owner_of(owner);
            reference.at += base;
            expected.push_back(reference);
        }
    };
    programs(ref_program(0, 0), ref_program(0, 1), {ref("primary", {}, "kit", 0, OSC1_ZONE0 + 17, kit(1), true, -1, 1)});
    programs(ref_program(0, 1), ref_program(0, 0), {ref("primary", {}, "wsq", 0, OSC1_ZONE0 + 17, wave_sequence(1), true, -1, 1)});
    programs(ref_program(0, 2), ref_program(17, 0),
             {ref("primary", {}, "wsq", 0, OSC2_ZONE0 + 17, wave_sequence(0), true, -1, 0)});
    // The index counts the references of one field within an owner, not the oscillators: the
    // second kit of Bass is 1, while the Wave Sequence of Pad is 0 although it too sits on
    // oscillator 2.
    programs(ref_program(0, 3), ref_program(0, 0),
             {ref("primary", {}, "kit", 0, OSC1_ZONE0 + 17, kit(0), true, -1, 0),
              ref("primary", {}, "kit", 1, OSC2_ZONE0 + 17, kit(40), true, -1, 40)});
    expected.push_back(ref("primary", owner_of(ref_program(17, 0)), "drumTrack", 0, set.offset_of(ref_program(17, 0)) + DRUM_TRACK_SLOT,
                           ref_program(40, 3), false, -1, -1, false));
    programs(ref_program(17, 2), ref_program(0, 0), {});
    auto timbres = [&](const Coord& owner, std::vector<std::pair<Coord, int>> played) {
        // Sixteen timbres are expected whatever the caller lists; the others are idle, with
        // Program 0/000 and status 0, and count as references all the same.
        played.resize(16, {ref_program(0, 0), 0});
        for (std::size_t t = 0; t < 16; ++t) {
            const bool in_file = played[t].first != ref_program(5, 10);
            expected.push_back(ref("primary", owner_of(owner), "timbre", static_cast<std::int64_t>(t),
                                   set.offset_of(owner) + static_cast<std::int64_t>(TIMBRE_TABLE + 188 * t),
                                   played[t].first, in_file, played[t].second));
        }
    };
    timbres(ref_combination(0, 0), {{ref_program(0, 0), 1}, {ref_program(0, 1), 1}, {ref_program(17, 2), 3}, {ref_program(5, 10), 1}});
    timbres(ref_combination(0, 1), {{ref_program(0, 1), 1}});
    auto slot = [&](const char* file, const PcgInventory& of, std::int64_t list, std::int64_t index_in_list, Coord target,
                    bool in_file) {
        expected.push_back(ref(file, Owner{"SetList", list, index_in_list}, "setList", 0,
                               set.slot_offset(of, list, index_in_list), std::move(target), in_file));
    };
    // Slot 3 was not written, 4 and 5 are raw records and 6 is a Song; none of them may give a
    // reference, hence the jump from 2 to 7.
    slot("primary", set.inventory, 0, 0, ref_program(0, 0), true);
    slot("primary", set.inventory, 0, 1, ref_combination(0, 1), true);
    slot("primary", set.inventory, 0, 2, ref_program(17, 2), true);
    slot("primary", set.inventory, 0, 7, ref_program(0, 3), true);
    slot("primary", set.inventory, 1, 0, ref_program(5, 10), false);
    slot("companion", set.companion_inventory, 0, 0, ref_program(0, 1), true);
    slot("companion", set.companion_inventory, 0, 1, ref_combination(0, 0), true);
    slot("companion", set.companion_inventory, 0, 2, ref_program(9, 9), false);
    slot("companion", set.companion_inventory, 0, 3, ref_program(17, 1), true);

    // Programs give 11 references, the two Combinations 32 and the slots 9, which makes 52.
    // Asserting the count first keeps the loop from indexing past the end of a shorter list, and
    // comparing by position makes the order part of what the index promises.
    ASSERT_EQ(index.references.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(index.references[i], expected[i]) << "reference " << i;
    EXPECT_EQ(index.unread, std::vector<std::string>{"Program 17/001: Drum Track reads bank 51"});
    EXPECT_FALSE(index.blind);
    EXPECT_EQ(index.set_list_count, (std::map<std::string, std::int64_t>{{"companion", 1}, {"primary", 2}}));

    // Objects: Programs and Combinations in bank and slot order, then Drum Kits, then Wave Sequences.
    std::vector<Coord> coords;
    // This is the order in which the index keeps its objects, not that of Coord's comparison,
    // which would put Combinations before Programs.
    for (const auto& [coord, entry] : index.objects) coords.push_back(coord);
    EXPECT_EQ(coords, (std::vector<Coord>{ref_program(0, 0), ref_program(0, 1), ref_program(0, 2), ref_program(0, 3), ref_program(17, 0),
                                          ref_program(17, 1), ref_program(17, 2), ref_combination(0, 0), ref_combination(0, 1), kit(0),
                                          kit(1), kit(40), wave_sequence(0), wave_sequence(1)}));
    const ObjectEntry& grand = *index.objects.find(ref_program(0, 0));
    EXPECT_EQ(grand.name, "Grand");
    EXPECT_EQ(grand.size, 4960);
    EXPECT_EQ(grand.tag, "PBK1");
    const ObjectEntry& user_kit = *index.objects.find(kit(40));
    EXPECT_EQ(user_kit.tag, "DBK1");
    EXPECT_EQ(user_kit.size, 64);
    EXPECT_EQ(index.banks.at({"Program", 17}), (std::pair<std::string, std::int64_t>{"PBK1", 4960}));
    EXPECT_EQ(index.banks.at({"Combination", 0}), (std::pair<std::string, std::int64_t>{"CBK1", 7810}));
}

TEST(RefIndexBuild, AnIndexWithoutACompanionHasOnlyPrimarySetLists) {
    GeneratedSet set;
    // Handing in an inventory parsed beforehand must not change the result: the last check demands
    // the same index as from the bytes alone.
    ReferenceIndex index = build_index(set.image.bytes, std::nullopt, &set.inventory);
    EXPECT_EQ(index.set_list_count, (std::map<std::string, std::int64_t>{{"primary", 2}}));
    for (const Reference& reference : index.references) EXPECT_EQ(reference.file, "primary");
    EXPECT_EQ(index, build_index(set.image.bytes));
}

TEST(RefIndexBuild, UnknownCombinationSizesMakeTheIndexBlind) {
    PcgFixture set(PcgModel::Duderu);
    set.combination_bank(PcgIdentity::internal(3)).count(13).object_size(6000);
    ReferenceIndex index = build_index(set.bytes());
    EXPECT_TRUE(index.blind);
    // There is one line for each of the 13 records, so the last is slot 12. The blind flag tells a
    // caller that the empty reference list comes from records that could not be read, not from a
    // set that plays nothing.
    ASSERT_EQ(index.unread.size(), 13u);
    EXPECT_EQ(index.unread[12], "Combination 3/012: a record of 6000 bytes");
    EXPECT_TRUE(index.references.empty());
}

TEST(RefIndexBuild, ASlotWhoseBankByteTheSetDoesNotExplainIsGuarded) {
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(0)).count(1).object(0, program_record("Grand", 0, {}));
    auto& user = set.program_bank(PcgIdentity::user(0)).count(2);
    user.object(0, program_record("User Pad", 0, {}));
    user.object(1, program_record("User Lead", 1, {}));
    auto& lists = set.sbk1(1);
    lists.slot(0, 0, Sbk1Slot{.name = "User Pad", .type = 1, .bank = 3, .patch = 0});
    lists.slot(0, 1, Sbk1Slot{.name = "Other", .type = 1, .bank = 17, .patch = 0});
    const testkit::PcgImage image = set.build();
    const ReferenceIndex before = build_index(image.bytes);
    const std::vector<Reference> slots = before.refs_from(Owner{"SetList", 0, 1});
    ASSERT_EQ(slots.size(), 1u);
    // User Pad taught that USER-A is written as 3, so no slot explains byte 17. The index still
    // keeps its plain reading, Program 17/000, but as unverified, which rules out retargeting and
    // puts the slot in the unread list.
    EXPECT_FALSE(slots[0].verified);
    EXPECT_FALSE(slots[0].retargetable());
    EXPECT_EQ(slots[0].target, ref_program(17, 0));
    EXPECT_EQ(before.unread, std::vector<std::string>{
                                 "Set List 000 slot 001 (primary): bank byte 17 does not tell which Program bank it plays"});
    EXPECT_EQ(before.refs_from(Owner{"SetList", 0, 0}).at(0).target, ref_program(17, 0));

    // Moving what the uncertain slot may play is refused by the check, never done silently.
    FileBuffers data{{"primary", image.bytes}};
    FileBuffers after_data = data;
    const std::map<Coord, Coord> swap{{ref_program(17, 0), ref_program(17, 1)}, {ref_program(17, 1), ref_program(17, 0)}};
    RewriteReport report = rewrite_references(after_data, before, swap);
    // Only slot 0 is rewritten. Slot 1 keeps its bytes, and since its assumed target changes
    // content in the swap, the check at the end reports it.
    EXPECT_EQ(report.set_list_slots, 1);
    const PcgInventory inventory = parse_pcg_inventory_bytes(image.bytes);
    const std::int64_t first = inventory.bank_maps.at(1).slots.at(0).offset;
    const std::int64_t second = inventory.bank_maps.at(1).slots.at(1).offset;
    std::swap_ranges(after_data["primary"].begin() + first, after_data["primary"].begin() + first + 4960,
                     after_data["primary"].begin() + second);
    const ReferenceIndex after = build_index(after_data["primary"]);
    EXPECT_EQ(check_references(before, data, after, after_data, swap, {}),
              std::vector<std::string>{"Set List 000 slot 001 (primary): may reach other content than before"});
}

// The slots' names teach which byte writes which bank; a slot whose name no longer matches what it
// plays teaches a wrong one, and most slots decide. Either way that slot is read by its bytes.
TEST(RefIndexBuild, MostSlotsTellWhichBankAByteNamesAndADisagreeingSlotIsReadByItsBytes) {
    struct Slot {
        std::string name;
        int bank = 0;
        int patch = 0;
    };
    struct Case {
        const char* what;
        std::vector<Slot> slots;
        Coord disagreeing;          // what the last slot plays
        std::int64_t user_a_byte;   // the byte USER-A is written with
    };
    // In the second case three slots write USER-A as 3 (Pad, Lead and Choir) and the last one,
    // named Lead, writes 0. The majority keeps 3 for bank 17 and byte 0 stays bank 0, so that last
    // slot is read as 0/001, which is Keys.
    const Case cases[] = {
        {"every bank under its own byte; a slot named for INT-A plays USER-A",
         {{"Grand", 0, 0}, {"Keys", 0, 1}, {"Pad", 17, 0}, {"Lead", 17, 1}, {"Keys", 17, 2}},
         ref_program(17, 2), 17},
        {"USER-A under byte 3; a slot named for USER-A plays INT-A",
         {{"Grand", 0, 0}, {"Keys", 0, 1}, {"Pad", 3, 0}, {"Lead", 3, 1}, {"Choir", 3, 2}, {"Lead", 0, 1}},
         ref_program(0, 1), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcgFixture set(PcgModel::Duderu);
        auto& bank_a = set.program_bank(PcgIdentity::internal(0)).count(2);
        bank_a.object(0, program_record("Grand", 0, {}));
        bank_a.object(1, program_record("Keys", 0, {}));
        auto& user_a = set.program_bank(PcgIdentity::user(0)).count(3);
        user_a.object(0, program_record("Pad", 0, {}));
        user_a.object(1, program_record("Lead", 0, {}));
        user_a.object(2, program_record("Choir", 0, {}));
        auto& lists = set.sbk1(1);
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            lists.slot(0, i, Sbk1Slot{.name = c.slots[i].name, .type = 1, .bank = c.slots[i].bank, .patch = c.slots[i].patch});
        const Bytes bytes = set.bytes();
        const ReferenceIndex index = build_index(bytes);

        EXPECT_EQ(index.unread, std::vector<std::string>{});
        EXPECT_TRUE(index.uncertain_slots.empty());
        const auto last = static_cast<std::int64_t>(c.slots.size()) - 1;
        std::vector<Coord> targets;
        for (const Reference& reference : index.references) {
            if (reference.field != "setList") continue;
            EXPECT_TRUE(reference.verified) << std::get<2>(reference.owner);
            EXPECT_TRUE(reference.in_file) << std::get<2>(reference.owner);
            targets.push_back(reference.target);
        }
        ASSERT_EQ(targets.size(), c.slots.size());
        EXPECT_EQ(targets[0], ref_program(0, 0));
        EXPECT_EQ(targets[2], ref_program(17, 0));
        EXPECT_EQ(targets[static_cast<std::size_t>(last)], c.disagreeing);

        // Writing goes by the same majority: a slot moved to USER-A is written as the set writes it.
        const SetListBankCodec& codec = index.set_list_codecs.at("primary");
        EXPECT_EQ(codec.encode("Program", 17), c.user_a_byte);
        EXPECT_EQ(codec.encode("Program", 0), 0);
        EXPECT_EQ(codec.decode("Program", c.user_a_byte), std::vector<std::int64_t>{17});
    }
}

// --- Moves ------------------------------------------------------------------------------------

struct Swap {
    // Only a reference to the set is kept, so the set has to outlive this object. The index and
    // buffers from before the move are taken once here, and run() leaves them unchanged.
    explicit Swap(const GeneratedSet& set) : set(set), before_data(set.buffers()) {
        before = build_index(set.image.bytes, ByteView(set.companion.bytes));
    }
    // Rewrites, moves the records, rebuilds, and checks.
    std::vector<std::string> run(const Coord& a, const Coord& b, const std::set<Owner>& skip = {}) {
        remap = {{a, b}, {b, a}};
        after_data = before_data;
        // The rewrite has to come before the records trade places: the positions in the earlier
        // index are those of the unmoved file, and Drum Track words lie inside Program records.
        // After the swap those positions would hit the other Program's words.
        report = rewrite_references(after_data, before, remap, skip);
        set.swap_programs(after_data["primary"], a, b);
        after = build_index(after_data["primary"], ByteView(after_data["companion"]));
        // Skipped owners are not passed on as dropped, so the check still reports what the rewrite
        // left behind.
        return check_references(before, before_data, after, after_data, remap, {});
    }

    const GeneratedSet& set;
    ReferenceIndex before;
    FileBuffers before_data;
    std::map<Coord, Coord> remap;
    FileBuffers after_data;
    RewriteReport report;
    ReferenceIndex after;
};

TEST(RefIndexMoves, SwappingTwoProgramsKeepsWhatEveryReferenceReaches) {
    GeneratedSet set;
    Swap swap(set);
    EXPECT_EQ(swap.run(ref_program(0, 0), ref_program(0, 1)), std::vector<std::string>{});
    // Combi A: timbres 0 and 1 and its twelve idle timbres (bank 0, slot 0); Combi B: timbre 0 and
    // fifteen idle ones. Drum Tracks of Grand, Strings, Bass and User Pad. Two Set List slots.
    EXPECT_EQ(swap.report.timbres, 30);
    EXPECT_EQ(swap.report.drum_tracks, 4);
    EXPECT_EQ(swap.report.set_list_slots, 2);
    EXPECT_EQ(swap.report.kits + swap.report.wave_sequences, 0);
    EXPECT_EQ(swap.report.total(), 36);
    EXPECT_TRUE(swap.report.rewritten.count(Identity{"companion", Owner{"SetList", 0, 0}, "setList", 0}));
    EXPECT_TRUE(swap.report.rewritten.count(Identity{"primary", owner_of(ref_combination(0, 0)), "timbre", 5}));
    EXPECT_FALSE(swap.report.rewritten.count(Identity{"primary", owner_of(ref_combination(0, 0)), "timbre", 2}));

    // The slots now play the moved Programs where they went.
    EXPECT_EQ(swap.after.refs_from(Owner{"SetList", 0, 0}).at(0).target, ref_program(0, 1));
    EXPECT_EQ(swap.after.refs_from(Owner{"SetList", 0, 0}).at(1).target, ref_program(0, 0));  // the companion's
    EXPECT_EQ(swap.after.objects.find(ref_program(0, 1))->name, "Grand");
}

TEST(RefIndexMoves, MovesThroughTheLearntBankEncoding) {
    GeneratedSet set;
    Swap swap(set);
    // Timbre 2 of Combi A also plays 17/002, but as EXT: it is not repointed, and the check
    // accepts it because its target is unchanged.
    EXPECT_EQ(swap.run(ref_program(17, 2), ref_program(17, 1)), std::vector<std::string>{});
    // Both slots keep writing USER-A as bank byte 3.
    const Bytes& primary = swap.after_data["primary"];
    const std::int64_t slot = set.slot_offset(set.inventory, 0, 2);
    // The bank takes the low five bits of byte 25, hence the mask and the limit of 0 to 31 for
    // slots. Byte 26 is the patch, which went from 2 to 1 here and from 1 to 2 in the companion.
    EXPECT_EQ(primary[static_cast<std::size_t>(slot) + 25] & 31, 3);
    EXPECT_EQ(primary[static_cast<std::size_t>(slot) + 26], 1);
    const Bytes& companion = swap.after_data["companion"];
    const std::int64_t companion_slot = set.slot_offset(set.companion_inventory, 0, 3);
    EXPECT_EQ(companion[static_cast<std::size_t>(companion_slot) + 25] & 31, 3);
    EXPECT_EQ(companion[static_cast<std::size_t>(companion_slot) + 26], 2);
}

TEST(RefIndexMoves, ASkippedReferenceIsReportedAsReachingOtherContent) {
    GeneratedSet set;
    Swap swap(set);
    // The sixteen timbres of Combi B play one of the two swapped Programs, timbre 0 the one at
    // 0/001 and the idle ones 0/000, so leaving them alone makes sixteen problems. The 14 still
    // rewritten are Combi A's, 30 - 16.
    std::vector<std::string> problems = swap.run(ref_program(0, 0), ref_program(0, 1), {owner_of(ref_combination(0, 1))});
    ASSERT_EQ(problems.size(), 16u);
    EXPECT_EQ(problems[0], "Combination 0/001 timbre 0: reaches other content than before");
    EXPECT_EQ(problems[15], "Combination 0/001 timbre 15: reaches other content than before");
    EXPECT_EQ(swap.report.timbres, 14);
}

TEST(RefIndexMoves, MovingDrumKitsRewritesTheNumbersProgramsStore) {
    GeneratedSet set;
    const ReferenceIndex before = build_index(set.image.bytes);
    FileBuffers buffers = set.buffers();
    // Kit 1 goes to the user bank's free position 153 (stored as number 162), kit 40 to 1.
    RewriteReport report = rewrite_references(buffers, before, {{kit(1), kit(153)}, {kit(40), kit(1)}});
    EXPECT_EQ(report.kits, 2);
    const Bytes& primary = buffers["primary"];
    const auto grand_word = static_cast<std::size_t>(set.offset_of(ref_program(0, 0))) + OSC1_ZONE0 + 17;
    // 162 is 0xA2 and fits the low byte, so the stored word 0x8001 turns into 0x80A2.
    EXPECT_EQ(primary[grand_word], 162);
    EXPECT_EQ(primary[grand_word + 1], 0x80);  // the top bits stay
    const auto bass_word = static_cast<std::size_t>(set.offset_of(ref_program(0, 3))) + OSC2_ZONE0 + 17;
    EXPECT_EQ(primary[bass_word], 1);
}

TEST(RefIndexMoves, RefusalsLeaveTheBuffersAsTheyWere) {
    GeneratedSet set;
    const ReferenceIndex before = build_index(set.image.bytes, ByteView(set.companion.bytes));
    struct Case {
        const char* name;
        std::map<Coord, Coord> remap;
        std::string message;
    };
    // In the second case the companion's slot 0 plays 0/001, and bank 40 does not fit the five
    // bits a slot has for it. In the third, byte 3 already stands for USER-A here, so slot 0 would
    // play bank 17 rather than bank 3.
    const std::vector<Case> cases = {
        {"a Program a slot plays becomes a Combination", {{ref_program(0, 0), ref_combination(0, 7)}, {ref_program(0, 1), ref_program(0, 0)}},
         "a tidy move cannot turn a Program into a Combination"},
        {"a bank no Set List reaches", {{ref_program(0, 1), ref_program(40, 1)}, {ref_program(0, 0), ref_program(0, 2)}},
         "bank must be 0..31 (a Set List cannot reach a bank above 31), got 40"},
        {"a bank whose byte names another bank here", {{ref_program(0, 0), ref_program(3, 0)}},
         "Set List 000 slot 000 (primary): bank 3 cannot be written so that the slot plays it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBuffers buffers = set.buffers();
        try {
            rewrite_references(buffers, before, c.remap);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // The refusal has to come before the first write: each of these maps also touches timbres
        // and Drum Tracks in the primary file, yet neither buffer may differ afterwards.
        EXPECT_EQ(buffers, set.buffers());
    }
    FileBuffers only_primary{{"primary", set.image.bytes}};
    // The index knows a companion slot that plays 0/001, so the companion's buffer is needed. Its
    // absence has to be noticed before the primary's timbres are changed.
    EXPECT_THROW(rewrite_references(only_primary, before, {{ref_program(0, 1), ref_program(0, 2)}}), KeyError);
    EXPECT_EQ(only_primary.at("primary"), set.image.bytes);
    FileBuffers untouched = set.buffers();
    RewriteReport nothing = rewrite_references(untouched, before, {});
    EXPECT_EQ(nothing, RewriteReport{});
    EXPECT_EQ(untouched, set.buffers());
}

}  // namespace
}  // namespace quorvex::ref_index
