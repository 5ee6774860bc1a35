/*
 * Exercises moving whole Program and Combination banks from a donor set into a filler bank of a
 * base set, first on bytes in memory and then on files in a temporary folder. Two builders make
 * the base and donor images, the inventory parser turns them into bank maps, and transplant_bank
 * edits the base bytes in place, using offsets from an inventory parsed before the edit. The
 * result is read back through the parser, the chunk walk, the reference index and the checksum
 * code. Refusals are checked by their message and by the base staying as it was.
 */
#include "core/planning/bank_transfer.hpp"

#include <gtest/gtest.h>

#include "core/objects/ref_index.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex {
namespace {

using namespace bank_transfer;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// The planned transplants carried out on the file `pcg`, beneath its folder held.
BankTransplantWriteResult apply_to_file(const std::filesystem::path& pcg, const std::vector<PlannedBankTransplant>& plan) {
    // The folder is opened here and the file goes along as a bare name, to be resolved beneath
    // that folder. A path without a parent part would ask for an empty folder name, so the tests
    // pass paths made from a TempDir.
    return apply_bank_transfers(quorvex::testkit::open_recorded_folder(pcg.parent_path()), pcg.filename(), plan);
}

// Numbers from zero, so "Lead" with a count of 10 gives "Lead 0" to "Lead 9" and a name read back
// tells which slot its record came from.
std::vector<std::string> names(const std::string& stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(stem + " " + std::to_string(i));
    return out;
}

// A DUDERU Combination whose timbres play Program banks 3, 3, 5 and 0.
Bytes combination(const std::string& name) {
    Bytes record = testkit::pcg_combination_record(PcgModel::Duderu, name, {});
    // Each triple is timbre, Program slot, Program bank: {2, 3, 5} makes timbre 2 play slot 3 of
    // bank 5. Two timbres name bank 3, so a map that moves bank 3 changes two bytes in each such
    // record.
    testkit::pcg_put_timbre_entries(record, {{0, 1, 3}, {1, 2, 3}, {2, 3, 5}});
    return record;
}

// Base: internal Program banks 0..1 with sounds, user bank 17 a filler bank of Init Programs; Combination bank 0
// with sounds, user bank 7 a filler bank.
Bytes base_set() {
    // The tests address these banks by device bank ID: internal(n) is n, while user(0) is 17 for
    // Programs and 7 for Combinations.
    PcgFixture set(PcgModel::Duderu);
    set.index_chunks();
    set.program_bank(PcgIdentity::internal(0)).count(4).names(names("Piano", 4));
    set.program_bank(PcgIdentity::internal(1)).count(4).names(names("Organ", 4));
    // Eight copies of the keyboard's Init record: enough for the slot states of the file to call them free.
    auto& filler = set.program_bank(PcgIdentity::user(0)).count(8);
    // All eight slots get the Init record. A single slot with a sound would make the bank count as
    // used, and the transplants into bank 17 would be refused.
    for (std::size_t slot = 0; slot < 8; ++slot)
        filler.object(slot, testkit::pcg_init_program_record(PcgModel::Duderu));
    set.combination_bank(PcgIdentity::internal(0)).count(2).names(names("Split", 2));
    // Two different Init names, so the name test has to accept both before bank 7 can be listed as
    // free.
    set.combination_bank(PcgIdentity::user(0)).count(2).names({"Init Combi", "Init Combination"});
    set.sbk1(1).list_name(0, "Live");
    return set.bytes();
}

// Donor: a larger Program bank 3 (ten Programs) and a Combination bank 2 whose timbres play bank 3.
Bytes donor_set() {
    // Ten Programs against the filler's eight: putting bank 3 into the base makes it grow by two
    // 4960-byte records, so everything behind the bank has to shift.
    PcgFixture set(PcgModel::Duderu);
    set.program_bank(PcgIdentity::internal(3)).count(10).names(names("Lead", 10));
    auto& combis = set.combination_bank(PcgIdentity::internal(2)).count(2);
    combis.object(0, combination("Stack A")).object(1, combination("Stack B"));
    return set.bytes();
}

// Returns a reference into the inventory, so the inventory must be a named object that outlives
// it. A missing bank throws with its type and id, which ends the test there instead of handing on
// a null pointer.
const PcgBankMap& bank_of(const PcgInventory& inventory, const std::string& type, std::int64_t id) {
    const PcgBankMap* bank = find_bank_by_device_id(inventory, type, id);
    if (!bank) throw std::runtime_error("no bank " + type + " " + std::to_string(id));
    return *bank;
}

bool equal_range(ByteView a, std::size_t a_at, ByteView b, std::size_t b_at, std::size_t length) {
    const ByteView x = a.sub(a_at, length);
    const ByteView y = b.sub(b_at, length);
    // The lengths are compared first because this form of std::equal reads as many bytes from y as
    // x holds. If either view comes back shorter than asked for, the answer is false and y is not
    // read past its end.
    return x.size() == length && y.size() == length && std::equal(x.begin(), x.end(), y.begin());
}

// ---------------------------------------------------------------------------------------------

TEST(FillerBanks, NameAndStateTests) {
    PcgBankMap bank;
    bank.object_type = "Program";
    bank.label = "U-A";
    // Three names that count as Init, the empty one among them. The indexes are set by hand below
    // because slot states are filed under type, label and slot number.
    for (const char* name : {"Init Program", "Init EXi Program", ""}) bank.slots.push_back({.index = 0, .name = name});
    bank.slots[1].index = 1;
    bank.slots[2].index = 2;
    EXPECT_TRUE(is_filler_bank(bank));
    // The name match is exact. A lower-case letter, a space in front or a space behind, in just
    // one of the three slots, is enough to make the bank count as used.
    for (const char* near : {"init program", " Init Program", "Init Program "}) {
        PcgBankMap other = bank;
        other.slots[0].name = near;
        EXPECT_FALSE(is_filler_bank(other)) << near;
    }
    // A bank with no slots holds no sound, so it counts as filler.
    EXPECT_TRUE(is_filler_bank(PcgBankMap{}));

    // Passing states switches the names off, even when there are none in it: no slot is known to
    // be free, so the Init names do not help.
    slot_occupancy::BankOccupancy states;
    EXPECT_FALSE(is_filler_bank(bank, &states)) << "empty states select the state test";
    // With all three slots FREE, one called "Grand Piano" no longer matters. Renaming the bank to
    // U-B then leaves its slots without an entry, since the states were put under U-A, and the
    // bank counts as used again.
    for (std::int64_t slot = 0; slot < 3; ++slot) states.put({"Program", "U-A", slot}, slot_occupancy::FREE);
    PcgBankMap named = bank;
    named.slots[0].name = "Grand Piano";
    EXPECT_TRUE(is_filler_bank(named, &states));
    named.label = "U-B";
    EXPECT_FALSE(is_filler_bank(named, &states));
}

TEST(FillerBanks, FreeAndUsedIdsOfAFile) {
    const Bytes base = base_set();
    const PcgInventory inventory = parse_pcg_inventory_bytes(base);  // no path: the name test
    // Of the Program banks 0, 1 and 17 just 17 is filler, so it appears among the free ids and is
    // absent from the used ones. With 16 as the third argument, 17 is shut out and nothing is
    // left.
    EXPECT_EQ(free_user_device_bank_ids(inventory, "Program"), std::vector<std::int64_t>{17});
    EXPECT_EQ(free_user_device_bank_ids(inventory, "Program", 16), std::vector<std::int64_t>{});
    EXPECT_EQ(used_device_bank_ids(inventory, "Program"), (std::set<std::int64_t>{0, 1}));
    EXPECT_EQ(free_user_device_bank_ids(inventory, "Combination"), std::vector<std::int64_t>{7});
    EXPECT_TRUE(used_device_bank_ids(inventory, "Song").empty());
    // Null is the value that selects the name test in is_filler_bank, so an inventory without a
    // path can still be asked for its free banks.
    EXPECT_EQ(inventory_slot_conditions(inventory), nullptr);
    PcgInventory folder = inventory;
    folder.path = TempDir().path().string();
    EXPECT_EQ(inventory_slot_conditions(folder), nullptr);
}

TEST(CombiRemap, Cases) {
    struct Case {
        const char* name;
        std::int64_t object_size;
        std::int64_t header_count;
        DevidMap map;
        std::int64_t changed;
    };
    // The first map moves two timbres in each of two records, which makes 4. A bank mapped to
    // itself is not counted, and a map from 20 finds no timbre on bank 20. A header count of 9 is
    // more than the chunk holds, and the walk has to stop at the two records that are there.
    const Case cases[] = {
        {"two timbres of bank 3", 7810, 2, {{3, 20}}, 4},
        {"identity map", 7810, 2, {{3, 3}}, 0},
        {"value of the map is no key", 7810, 2, {{20, 3}}, 0},
        {"NAUTILUS size", 5640, 2, {{3, 20}}, 0},
        {"empty map", 7810, 2, {}, 0},
        {"no records", 7810, 0, {{3, 20}}, 0},
        {"count past the image", 7810, 9, {{3, 20}}, 4},
    };
    const PcgInventory donor_inventory = parse_pcg_inventory_bytes(donor_set());
    const Bytes donor = donor_set();
    const PcgBankMap& bank = bank_of(donor_inventory, "Combination", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cuts out the whole chunk, 12 header bytes and then bank.length bytes of payload, because
        // the remap works on a bank chunk by itself and counts from its first byte.
        Bytes chunk(donor.begin() + bank.offset, donor.begin() + bank.offset + 12 + bank.length);
        const Bytes before = chunk;
        EXPECT_EQ(remap_combi_bank_program_refs(chunk, c.object_size, c.header_count, &c.map), c.changed);
        std::size_t differ = 0;
        // One byte may differ for each timbre moved and no other. The checksum byte at offset 11
        // of the chunk is therefore left stale by the remap, and whoever places the chunk in a
        // file has to compute it afresh.
        for (std::size_t i = 0; i < chunk.size(); ++i) differ += chunk[i] != before[i];
        EXPECT_EQ(differ, static_cast<std::size_t>(c.changed));
        if (c.changed) {
            // Records start 24 bytes into the chunk, so this is byte 4803 of the first record, the
            // bank byte of one of the timbres that played bank 3.
            EXPECT_EQ(chunk[4827], 20);
        }
        // Running the same map again must find nothing, since 20 is no key of it. A map whose
        // values are also keys, such as 3 to 20 and 20 to 5, would not have this property.
        EXPECT_EQ(remap_combi_bank_program_refs(chunk, c.object_size, c.header_count, &c.map), 0) << "second run";
    }
    Bytes chunk(donor.begin() + bank.offset, donor.begin() + bank.offset + 12 + bank.length);
    const Bytes before = chunk;
    // A timbre holds its bank in one byte, so 300 cannot be stored. The refusal has to come before
    // the first write, as the chunk is edited in place and the caller has no other copy to go back
    // to.
    const DevidMap too_big{{3, 300}};
    EXPECT_THROW(remap_combi_bank_program_refs(chunk, 7810, 2, &too_big), ValueError);
    EXPECT_EQ(chunk, before);
}

// The transplant of a Program bank into the base's filler bank, read back every way.
TEST(BankTransplant, ProgramBankIntoFillerBankRoundTrip) {
    Bytes base = base_set();
    // transplant_bank changes base itself, so this copy is what the result is measured against.
    // Both inventories are parsed before the edit, and the offsets in base_inventory describe
    // source from then on.
    const Bytes source = base;
    const Bytes donor = donor_set();
    const PcgInventory base_inventory = parse_pcg_inventory_bytes(base);
    const PcgInventory donor_inventory = parse_pcg_inventory_bytes(donor);
    const PcgBankMap& target = bank_of(base_inventory, "Program", 17);
    const PcgBankMap& donor_bank = bank_of(donor_inventory, "Program", 3);

    const auto result = transplant_bank(base, base_inventory, donor, donor_bank, target, 17, {.source_pcg_name = "D.PCG"});
    // The 12 header bytes cancel out, which leaves ten records against eight: 2 * 4960 = 9920
    // bytes of growth.
    const std::int64_t delta = (12 + donor_bank.length) - (12 + target.length);
    EXPECT_EQ(result.size_delta, delta);
    EXPECT_EQ(delta, 2 * 4960);
    // The identity is a pair of bank group and index within it: (0, 3) is internal bank 3 and (2,
    // 0) is the first user bank, device bank ID 17.
    EXPECT_EQ(result.detail, "Bank " + donor_bank.label + " (4960-byte objects) from D.PCG copied verbatim over filler " +
                                 target.label + "; identity retagged (0, 3) -> (2, 0) (device bank ID 17).");
    // An assertion, not an expectation, because the checks below index base with offsets worked
    // out from source and this delta.
    ASSERT_EQ(base.size(), source.size() + static_cast<std::size_t>(delta));

    // Every byte before the bank is the source's, but for the PRG1 and PCG1 lengths.
    const auto at = static_cast<std::size_t>(target.offset);
    const PcgChunk& prg1 = *std::find_if(base_inventory.chunks[0].children.begin(), base_inventory.chunks[0].children.end(),
                                         [](const PcgChunk& c) { return c.tag == "PRG1"; });
    // Bytes 20 to 23 hold the PCG1 length, and the four bytes from offset 4 of PRG1 hold its
    // length. Both chunks enclose the bank and have to grow with it. The loop stops at the first
    // wrong byte so that one shift does not report thousands of them.
    for (std::size_t i = 0; i < at; ++i) {
        if ((i >= 20 && i < 24) || (i >= static_cast<std::size_t>(prg1.offset) + 4 && i < static_cast<std::size_t>(prg1.offset) + 8))
            continue;
        ASSERT_EQ(base[i], source[i]) << "byte " << i;
    }
    ByteView out(base);
    EXPECT_EQ(out.u32_be(20), ByteView(source).u32_be(20) + delta);
    EXPECT_EQ(out.u32_be(prg1.offset + 4), prg1.length + delta);
    // First byte behind the old bank in source. In base the same byte lies delta further on, and
    // from there to the end the two images must agree.
    const std::size_t after = at + 12 + static_cast<std::size_t>(target.length);
    EXPECT_TRUE(equal_range(base, after + static_cast<std::size_t>(delta), source, after, source.size() - after));
    // The bank is the donor's, retagged, with its checksum right.
    const std::size_t donor_total = 12 + static_cast<std::size_t>(donor_bank.length);
    // The comparison starts at 24 because the bytes before it may differ from the donor: the
    // checksum at 11 is computed again and the identity at 20 to 23 is rewritten. {0, 2, 0, 0}
    // carries group 2, index 0.
    EXPECT_TRUE(equal_range(base, at + 24, donor, static_cast<std::size_t>(donor_bank.offset) + 24, donor_total - 24));
    EXPECT_EQ(Bytes(base.begin() + at + 20, base.begin() + at + 24), (Bytes{0, 2, 0, 0}));
    EXPECT_EQ(base[at + 11], checksum_calc::compute_bank_checksum(base, at));

    // The chunk reader, the strict walk and the reference index read what was meant.
    const PcgInventory read = parse_pcg_inventory_bytes(base);
    const PcgBankMap& placed = bank_of(read, "Program", 17);
    ASSERT_EQ(placed.slots.size(), 10u);
    EXPECT_EQ(placed.slots[9].name, "Lead 9");
    EXPECT_EQ(bank_of(read, "Program", 1).slots[0].name, "Organ 0");
    EXPECT_NO_THROW(bank_pruning::walk(base, bank_pruning::PCG1_CHILDREN_OFFSET, base.size()));
    const auto before_index = ref_index::build_index(source);
    const auto after_index = ref_index::build_index(base);
    for (const auto& [coord, entry] : after_index.objects) {
        // Bank 17 is the one place where names are meant to change. Any other object in the new
        // index must have stood at the same coordinate with the same name before.
        if (coord.kind == "Program" && coord.bank == 17) continue;
        const auto* was = before_index.objects.find(coord);
        ASSERT_NE(was, nullptr) << coord.kind << coord.bank << "/" << coord.slot;
        EXPECT_EQ(entry.name, was->name);
    }
    for (const auto& reference : after_index.references)
        EXPECT_NE(reference.target, (ref_index::Coord{"Program", 3, 0})) << "nothing reaches the donor's bank id";
    // INI2 and INI1 stand where they stood, byte for byte.
    for (const char* tag : {"INI2", "INI1"}) {
        // These two chunks come before PRG1, so their offsets must not move although the file has
        // grown. Each lookup is by tag in a fresh walk of its own image.
        const auto tags = bank_pruning::walk(base, 28, base.size());
        const auto was = bank_pruning::walk(source, 28, source.size());
        auto now = std::find_if(tags.begin(), tags.end(), [&](const auto& c) { return c.tag == tag; });
        auto then = std::find_if(was.begin(), was.end(), [&](const auto& c) { return c.tag == tag; });
        ASSERT_NE(now, tags.end());
        EXPECT_EQ(now->offset, then->offset);
        EXPECT_TRUE(equal_range(base, now->offset, source, then->offset, 12 + then->length));
    }
}

// Smaller, equal and larger donor banks: everything after the filler bank moves by the delta.
TEST(BankTransplant, DonorSmallerEqualOrLargerThanTheFiller) {
    const Bytes source = base_set();
    const PcgInventory base_inventory = parse_pcg_inventory_bytes(source);
    const PcgBankMap& target = bank_of(base_inventory, "Program", 17);
    const auto at = static_cast<std::size_t>(target.offset);
    const std::size_t after = at + 12 + static_cast<std::size_t>(target.length);
    // Against the filler's eight records these give deltas of -9920, 0 and 9920, so the tail has
    // to move towards the front, stay, and move back.
    for (int count : {6, 8, 10}) {
        SCOPED_TRACE(count);
        PcgFixture set(PcgModel::Duderu);
        set.program_bank(PcgIdentity::internal(3)).count(static_cast<std::size_t>(count)).names(names("Lead", count));
        const Bytes donor = set.bytes();
        const PcgInventory donor_inventory = parse_pcg_inventory_bytes(donor);
        // Each round starts from a new copy, because target and base_inventory hold offsets that
        // are right for the unchanged source alone.
        Bytes base = source;
        const auto result = transplant_bank(base, base_inventory, donor, bank_of(donor_inventory, "Program", 3), target, 17);
        EXPECT_EQ(result.size_delta, (count - 8) * 4960);
        ASSERT_EQ(static_cast<std::int64_t>(base.size()), static_cast<std::int64_t>(source.size()) + result.size_delta);
        // PCG1 starts at byte 16 with its length at 20 and its children from 28, so the length
        // must equal the file size less 28.
        EXPECT_EQ(ByteView(base).u32_be(20), base.size() - 28);
        // The sum is done in signed numbers and cast afterwards, since size_delta is negative for
        // the six-Program donor.
        EXPECT_TRUE(equal_range(base, static_cast<std::size_t>(static_cast<std::int64_t>(after) + result.size_delta),
                                source, after, source.size() - after));
        const PcgInventory read = parse_pcg_inventory_bytes(base);
        EXPECT_EQ(bank_of(read, "Program", 17).slots.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(bank_of(read, "Combination", 0).slots[1].name, "Split 1");
        EXPECT_NO_THROW(bank_pruning::walk(base, bank_pruning::PCG1_CHILDREN_OFFSET, base.size()));
    }
}

TEST(BankTransplant, CombinationBankFollowsItsProgramBank) {
    Bytes base = base_set();
    const Bytes donor = donor_set();
    const PcgInventory base_inventory = parse_pcg_inventory_bytes(base);
    const PcgInventory donor_inventory = parse_pcg_inventory_bytes(donor);
    // The donor's Program bank 3 is taken to live at 17 in the base, so the timbres that play it
    // have to be pointed there as the Combinations are copied.
    const DevidMap moved{{3, 17}};
    const auto result = transplant_bank(base, base_inventory, donor, bank_of(donor_inventory, "Combination", 2),
                                        bank_of(base_inventory, "Combination", 7), 7, {.program_devid_map = &moved});
    // No source_pcg_name was given, so the detail text says "donor" in its place.
    EXPECT_NE(result.detail.find("from donor copied verbatim"), std::string::npos);
    EXPECT_NE(result.detail.find(" 4 combi timbre program references remapped."), std::string::npos);

    const auto index = ref_index::build_index(base);
    std::vector<ref_index::Coord> played;
    for (const auto& reference : index.references)
        if (std::get<0>(reference.owner) == "Combination" && std::get<1>(reference.owner) == 7)
            played.push_back(reference.target);
    // Bank 5 is not in the map, so that timbre goes on naming bank 5 even though the base has no
    // such bank.
    const std::vector<ref_index::Coord> expected{{"Program", 17, 1}, {"Program", 17, 2}, {"Program", 5, 3},
                                                 {"Program", 17, 1}, {"Program", 17, 2}, {"Program", 5, 3}};
    for (const auto& coord : expected) EXPECT_NE(std::find(played.begin(), played.end(), coord), played.end());
    for (const auto& coord : played) EXPECT_NE(coord.bank, 3) << "no timbre still plays the donor's bank id";
}

TEST(BankTransplant, RefusalsLeaveTheBaseAsItWas) {
    const Bytes source = base_set();
    const Bytes donor = donor_set();
    const PcgInventory base_inventory = parse_pcg_inventory_bytes(source);
    const PcgInventory donor_inventory = parse_pcg_inventory_bytes(donor);
    const PcgBankMap& programs = bank_of(donor_inventory, "Program", 3);
    PcgBankMap cut = programs;
    // Moves the donor bank to 100 bytes before the end of the image while its length still says
    // ten records, so the chunk runs out of the donor's bytes.
    cut.offset = static_cast<std::int64_t>(donor.size()) - 100;
    const DevidMap wide{{3, 256}};
    struct Case {
        const char* name;
        const PcgBankMap* donor;
        const PcgBankMap* target;
        std::int64_t id;
        const DevidMap* map;
        std::string message;
    };
    // Each case breaks one rule and expects its exact message. Device ID 273 gives index 273 - 17
    // = 256, one more than the tag's byte can hold. The map to 256 is refused although the donor
    // is a Program bank, which has no timbres to remap, so the map is checked whatever the kind of
    // bank.
    const Case cases[] = {
        {"kinds differ", &bank_of(donor_inventory, "Combination", 2), &bank_of(base_inventory, "Program", 17), 17, nullptr,
         "Cannot replace a Program bank with a Combination bank."},
        {"bank with sounds", &programs, &bank_of(base_inventory, "Program", 1), 17, nullptr,
         "Refusing to overwrite non-filler bank '" + bank_of(base_inventory, "Program", 1).label + "'."},
        {"GM bank", &programs, &bank_of(base_inventory, "Program", 17), 6, nullptr,
         "Device bank ID 6 is not addressable for Program banks (GM group or out of range)."},
        {"negative id", &programs, &bank_of(base_inventory, "Program", 17), -1, nullptr,
         "Device bank ID -1 is not addressable for Program banks (GM group or out of range)."},
        {"id past the tag's byte", &programs, &bank_of(base_inventory, "Program", 17), 273, nullptr,
         "Device bank ID 273 is not addressable for Program banks: its bank identity index 256 does not fit the "
         "tag's byte (0-255)."},
        {"map past a byte", &programs, &bank_of(base_inventory, "Program", 17), 17, &wide,
         "Program bank map sends device bank ID 3 to 256, which a Program reference byte cannot hold (0-255)."},
        {"donor cut", &cut, &bank_of(base_inventory, "Program", 17), 17, nullptr, "Donor bank chunk is truncated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes base = source;
        try {
            transplant_bank(base, base_inventory, donor, *c.donor, *c.target, c.id, {.program_devid_map = c.map});
            ADD_FAILURE() << "not refused";
        } catch (const BankTransplantError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // The edit is made in place, so this holds only if each refusal comes before the first
        // byte is written. A new check added to transplant_bank belongs ahead of the writes.
        EXPECT_EQ(base, source);
    }
    Bytes base = source;
    PcgInventory rootless = base_inventory;
    // Without a root chunk there is no enclosing length to correct, so the transplant is refused
    // even though the bank map itself is sound.
    rootless.chunks.clear();
    EXPECT_THROW(transplant_bank(base, rootless, donor, programs, bank_of(base_inventory, "Program", 17), 17),
                 BankTransplantError);
    EXPECT_EQ(base, source);
}

TEST(ApplyBankTransfers, ProgramsFirstAndTheFirstFailureEndsTheRun) {
    TempDir dir;
    const auto destination = dir / "OUT.PCG";
    const auto donor_path = (dir / "DONOR.PCG").string();
    const Bytes base = base_set();
    testkit::write_file(destination, std::string(base.begin(), base.end()));
    const Bytes donor = donor_set();
    testkit::write_file(donor_path, std::string(donor.begin(), donor.end()));
    const PcgInventory base_inventory = parse_pcg_inventory_bytes(base);
    // The plan names its target twice, by position in the file's inventory and by device bank ID,
    // so the positions are looked up from the parsed base.
    const auto combination_ordinal = bank_of(base_inventory, "Combination", 7).bank_index;
    const auto program_ordinal = bank_of(base_inventory, "Program", 17).bank_index;

    // The Combination bank is listed first on purpose. Its map has the string "3" as a key because
    // JSON object keys are strings.
    const std::vector<PlannedBankTransplant> plan{
        PlannedBankTransplant::from_json(Json{{"object_type", "Combination"}, {"source_pcg_path", donor_path},
                                              {"source_device_bank_id", 2}, {"target_bank_index", combination_ordinal},
                                              {"target_device_bank_id", 7}, {"program_devid_map", {{"3", 17}}},
                                              {"detail", "combis"}}),
        PlannedBankTransplant::from_json(Json{{"object_type", "Program"}, {"source_pcg_path", donor_path},
                                              {"source_device_bank_id", 3}, {"target_bank_index", program_ordinal},
                                              {"target_device_bank_id", 17}, {"detail", "programs"}}),
    };
    const auto done = apply_to_file(destination, plan);
    ASSERT_TRUE(done.applied) << done.to_json().dump();
    ASSERT_EQ(done.results.size(), 2u);
    // The Program bank is done first although it came second in the plan, and source_pcg is the
    // bare file name, not the path.
    EXPECT_EQ(done.results[0].target_device_bank_id, 17);
    EXPECT_EQ(done.results[1].source_pcg, "DONOR.PCG");
    const PcgInventory read = parse_pcg_inventory(destination);
    EXPECT_EQ(bank_of(read, "Program", 17).slots[0].name, "Lead 0");
    EXPECT_EQ(bank_of(read, "Combination", 7).slots[1].name, "Stack B");
    for (const auto& entry : checksum_calc::verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(destination.parent_path()), destination.filename()).chunks)
        EXPECT_EQ(entry.stored, entry.computed) << entry.tag << "@" << entry.chunk_offset;

    // Again: the banks hold sounds now, so the first transplant is refused and nothing changes.
    const std::string before = testkit::read_file(destination);
    const auto again = apply_to_file(destination, plan);
    EXPECT_FALSE(again.applied);
    // A single error for a plan of two shows that the run ended at the first failure, and
    // "programs" in it shows again which transplant was tried first. The rfind call with position
    // 0 tests for a prefix, as the bank's label follows.
    ASSERT_EQ(again.errors.size(), 1u);
    EXPECT_EQ(again.errors[0].rfind("Bank transplant failed (programs): Refusing to overwrite non-filler bank '", 0), 0u)
        << again.errors[0];
    EXPECT_EQ(testkit::read_file(destination), before);

    std::vector<PlannedBankTransplant> missing{plan[1]};
    missing[0].source_device_bank_id = 12;
    // Puts the filler banks back, so that the missing donor bank 12 is the only thing left to
    // refuse.
    testkit::write_file(destination, std::string(base.begin(), base.end()));
    EXPECT_EQ(apply_to_file(destination, missing).errors,
              std::vector<std::string>{"Bank transplant failed (programs): Donor bank ID 12 missing from DONOR.PCG."});
    // An empty plan succeeds even where the file does not exist. With a plan to carry out the
    // absent file is an error, and it must not be created on the way.
    EXPECT_TRUE(apply_to_file(dir / "NONE.PCG", {}).applied);
    const auto gone = apply_to_file(dir / "NONE.PCG", plan);
    ASSERT_EQ(gone.errors.size(), 1u);
    EXPECT_NE(gone.errors[0].find("No such file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "NONE.PCG"));
}

TEST(TransplantIntoFile, WritesANewFileAndRefusesWithNames) {
    TempDir dir;
    const auto base_path = dir / "BASE.PCG";
    const auto donor_path = dir / "DONOR.PCG";
    const Bytes base = base_set();
    testkit::write_file(base_path, std::string(base.begin(), base.end()));
    const Bytes donor = donor_set();
    testkit::write_file(donor_path, std::string(donor.begin(), donor.end()));

    // Neither "deep" nor "er" exists yet, so the call has to make the folders leading to its
    // output.
    const auto output = dir / "deep" / "er" / "OUT.PCG";
    const Dir held = quorvex::testkit::open_recorded_folder(dir.path());
    const auto result =
        transplant_bank_into_file(held, "BASE.PCG", "DONOR.PCG", 3, 17, output.lexically_relative(dir.path()));
    EXPECT_EQ(result.source_pcg, "DONOR.PCG");
    EXPECT_EQ(std::filesystem::file_size(output), base.size() + static_cast<std::size_t>(result.size_delta));
    EXPECT_EQ(testkit::read_file(base_path), std::string(base.begin(), base.end()));

    struct Case {
        const char* name;
        std::int64_t donor_id;
        std::int64_t target_id;
        std::string message;
    };
    const Case cases[] = {
        {"donor bank missing", 7, 17, "DONOR.PCG has no Program bank with device ID 7."},
        {"target holds sounds", 3, 1, "BASE.PCG has no replaceable filler Program bank at device ID 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to a name of its own, so a file found afterwards can only come from
        // that case.
        const auto path = dir / (std::string(c.name) + ".PCG");
        try {
            transplant_bank_into_file(held, "BASE.PCG", "DONOR.PCG", c.donor_id, c.target_id, path.filename());
            ADD_FAILURE() << "not refused";
        } catch (const BankTransplantError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Naming the base as the output replaces it. The bytes must equal those written to the
    // separate file above, so the base has to be read in full before it is overwritten.
    transplant_bank_into_file(held, "BASE.PCG", "DONOR.PCG", 3, 17, base_path.filename());
    EXPECT_EQ(testkit::read_file(base_path), testkit::read_file(output));
}

}  // namespace
}  // namespace quorvex
