/*
 * Carries Drum Kits and Wave Sequences that placed Programs play from a donor PCG into an output
 * PCG, and tests the steps of that work one by one. make_sets writes both files and a plan;
 * carry_into_file runs the carry on them, and the round trip then checks records, references,
 * checksums and every changed byte. The later tests call placed_programs, portable,
 * assign_numbers, relocate_steps and PcgMergePlan::from_json directly, on small inputs with known
 * answers. In the sets, the output's kit 2 is in use by a resident Program while its Wave Sequence
 * 1 is not, and most expected numbers follow from that difference.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/objects/object_carrying.hpp"
#include "core/objects/ref_index.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/files/fixture_files.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"

namespace quorvex::object_carrying {
namespace {

// An allocation of the object (type, donor, bank, slot) with the given status and target.
PcgObjectAllocation allocated(std::string type, std::string donor, std::string bank, std::int64_t slot,
                              std::string status, std::string target_bank, std::int64_t target_slot) {
    PcgObjectAllocation out;
    out.source.object_type = std::move(type);
    out.source.source_pcg_path = std::move(donor);
    out.source.bank_label = std::move(bank);
    out.source.slot_index = slot;
    out.status = std::move(status);
    out.target_bank_label = std::move(target_bank);
    out.target_slot_index = target_slot;
    return out;
}

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgHd1Zone;
using testkit::PcgIdentity;
using testkit::PcgModel;

// The objects carried into the file: read, carried in memory, written back when something changed.
CarryReport carry_into_file(const fs::path& pcg, const PcgMergePlan& plan, const CarryOptions& options = {}) {
    return testkit::rewrite_file(pcg, [&](const Bytes& data, std::optional<Bytes>& rewritten) {
        return carry_set_objects(data, parse_pcg_inventory_bytes(data, pcg.string()), pcg.string(), plan, options,
                                 rewritten);
    });
}

// Sizes in bytes of one Drum Kit and one Wave Sequence record. Besides sizing the kits built here,
// they bound the ranges that the round trip allows to change, so a wrong value would make that
// check too loose or too strict.
constexpr std::size_t KIT_SIZE = 38424;
constexpr std::size_t WSQ_SIZE = 2216;
// own_bank_fields turns this into the set of sample bank fields that belong to the donor itself. A
// record that uses one of them is not portable.
const std::string UUID = "3f2b8c1e-5d4a-4b6c-9e8f-0a1b2c3d4e5f";

Bytes field_bytes(const MultisampleField& field) { return Bytes(field.begin(), field.end()); }

Bytes program(std::string name, std::uint8_t mode, std::vector<PcgHd1Zone> zones, std::uint8_t seed = 0) {
    testkit::PcgProgramRecord record;
    record.name = std::move(name);
    record.mode_byte = mode;
    record.hd1_zones = std::move(zones);
    record.fill_seed = seed;
    return testkit::pcg_program_record(PcgModel::Duderu, record);
}
// With mode byte 0x02 the number in the zone is read as a Drum Kit. object_references finds it in
// the record as a word at byte 2796.
Bytes kit_program(std::string name, std::uint16_t kit) {
    return program(std::move(name), 0x02, {{1, 0, 1, testkit::pcg_numbered_bank_field(0), kit}});
}
// Mode byte 0x00 with a 2 as the zone's third value makes the number a Wave Sequence, as
// program_wave_sequence_numbers reads it back.
Bytes wsq_program(std::string name, std::uint16_t wsq) {
    return program(std::move(name), 0x00, {{1, 0, 2, testkit::pcg_numbered_bank_field(0), wsq}});
}
// A Drum Kit record that plays a user bank sample (not portable), told apart by its name.
Bytes kit_record(std::string_view name, std::uint8_t fill) {
    Bytes record(KIT_SIZE, fill);
    const Bytes name_field = testkit::pcg_name_field(name);
    std::copy(name_field.begin(), name_field.end(), record.begin());
    return record;
}
// A Wave Sequence as its bank slot holds it (the record laid out from its 4-byte lead).
Bytes wsq_record(std::string_view name, std::vector<testkit::PcgWaveStep> steps = {}, std::uint8_t end = 0) {
    return testkit::pcg_wave_sequence_record(name, end, steps);
}

// Holds the two files, the donor records expected to arrive and the plan. dir comes first, so it
// is destroyed last and outlives the members that name paths inside it. make_sets fills the struct
// in place.
struct CarrySet {
    testkit::TempDir dir;
    fs::path donor;
    fs::path output;
    Bytes donor_kits[4];
    Bytes donor_wsqs[4];
    PcgMergePlan plan;
};

// A donor with a Drum Kit Program (kit 2) and a Wave Sequence Program (wsq 1), and an output where
// they were placed at slots 5 and 6 of user bank A while its own Program at slot 0 plays kit 2.
void make_sets(CarrySet& s, bool with_index_chunks) {
    PcgFixture donor(PcgModel::Duderu);
    if (with_index_chunks) donor.index_chunks();
    auto& donor_programs = donor.program_bank(PcgIdentity::user(0)).count(8);
    donor_programs.object(0, kit_program("Kit Prog", 2)).object(1, wsq_program("Wsq Prog", 1));
    auto& donor_kit_bank = donor.drum_kit_bank(PcgIdentity::internal(0)).count(4);
    auto& donor_wsq_bank = donor.wave_sequence_bank(PcgIdentity::internal(0)).count(4);
    // Names and fill bytes differ by position and by file (0x80 + i here, 0x90 + i in the output),
    // so a record found after the carry can be traced to one donor slot and no two kits count as
    // the same. The step in each Wave Sequence uses a field of the donor's own bank.
    for (std::uint8_t i = 0; i < 4; ++i) {
        s.donor_kits[i] = kit_record("Donor Kit " + std::to_string(i), static_cast<std::uint8_t>(0x80 + i));
        s.donor_wsqs[i] = wsq_record("Donor Wsq " + std::to_string(i), {{0, field_bytes(*own_bank_fields(UUID).begin()), 5}});
        // The two kinds go in by different calls because a Wave Sequence record from wsq_record
        // already includes its 4-byte lead, while a kit record starts at its name.
        donor_kit_bank.shifted_record(i, s.donor_kits[i]);
        donor_wsq_bank.record(i, s.donor_wsqs[i]);
    }
    s.donor = donor.write(s.dir / "donor" / "DONOR.PCG");

    PcgFixture output(PcgModel::Duderu);
    if (with_index_chunks) output.index_chunks();
    auto& programs = output.program_bank(PcgIdentity::user(0)).count(8);
    // The resident Program keeps the output's kit 2 in use, so the donor's kit 2 cannot replace it
    // and needs another position. No resident plays Wave Sequence 1, which leaves that number open
    // for the donor's.
    programs.object(0, kit_program("Resident", 2));
    // The placed Programs still hold the donor's numbers, the state a merge leaves before its
    // objects are carried.
    programs.object(5, kit_program("Kit Prog", 2)).object(6, wsq_program("Wsq Prog", 1));
    auto& kits = output.drum_kit_bank(PcgIdentity::internal(0)).count(4);
    auto& wsqs = output.wave_sequence_bank(PcgIdentity::internal(0)).count(4);
    for (std::uint8_t i = 0; i < 4; ++i) {
        kits.shifted_record(i, kit_record("Own Kit " + std::to_string(i), static_cast<std::uint8_t>(0x90 + i)));
        wsqs.record(i, wsq_record("Own Wsq " + std::to_string(i)));
    }
    s.output = output.write(s.dir / "out" / "NEW.PCG");

    const PcgInventory inventory = parse_pcg_inventory(s.output);
    // User bank A has device id 17. The plan names target banks by label, so the label is looked
    // up in the inventory of the written file.
    const std::string label = find_bank_by_device_id(inventory, "Program", 17)->label;
    const PcgInventory donor_inventory = parse_pcg_inventory(s.donor);
    const std::string donor_label = find_bank_by_device_id(donor_inventory, "Program", 17)->label;
    s.plan.base_pcg_path = s.output.string();
    // The first two allocations landed, under two different statuses, and the second names the
    // donor bank by its device id instead of its label. The third has no_capacity: nothing was
    // placed at slot 7, so the carry must pass over it.
    s.plan.object_allocations = {
        allocated("Program", s.donor.string(), donor_label, 0, "transplanted", label, 5),
        allocated("Program", s.donor.string(), "17", 1, "duplicate_reused", label, 6),
        allocated("Program", s.donor.string(), donor_label, 0, "no_capacity", label, 7),
    };
}

// The bank with device id 17 has to exist and slot must lie inside it; the fixtures give it 8
// slots, 0 to 7.
std::size_t slot_offset(const PcgInventory& inventory, std::int64_t slot) {
    return static_cast<std::size_t>(find_bank_by_device_id(inventory, "Program", 17)->slots[slot].offset);
}

// Byte offsets where two equal-length files differ.
std::vector<std::size_t> differences(const Bytes& a, const Bytes& b) {
    // The loop runs over the length of a, so callers make sure first that b is as long.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) out.push_back(i);
    return out;
}

void expect_checksums_right(const Bytes& data) {
    // The bank chunks of the containers; the reader may take INI2 entries for chunks, they are not.
    const PcgInventory inventory = parse_pcg_inventory_bytes(data);
    // These pointers refer into inventory, which has to stay alive until the loop below is done.
    std::vector<const PcgChunk*> banks;
    for (const PcgChunk& container : inventory.chunks[0].children)
        if (container.tag != "INI2" && container.tag != "INI1")
            for (const PcgChunk& chunk : container.children) banks.push_back(&chunk);
    for (const PcgChunk* chunk : banks) {
        if (!testkit::pcg_tag_has_checksum(chunk->tag)) continue;
        const auto at = static_cast<std::size_t>(chunk->offset);
        // The checksum byte is the last of the 12 header bytes and covers the payload alone. For a
        // chunk at 100 it is byte 111, computed from byte 112 on.
        EXPECT_EQ(data[at + 11], testkit::pcg_bank_checksum(ByteView(data).sub(at + 12, chunk->length)))
            << chunk->tag << " at " << at;
    }
}

TEST(CarrySetObjects, RoundTripRepointsOnlyWhatMoved) {
    for (bool with_index_chunks : {false, true}) {
        SCOPED_TRACE(with_index_chunks ? "with INI2/INI1" : "plain");
        CarrySet s;
        make_sets(s, with_index_chunks);
        const Bytes before = read_file_bytes(s.output);
        const Bytes donor_before = read_file_bytes(s.donor);
        const PcgInventory inventory = parse_pcg_inventory_bytes(before);

        const CarryReport report = carry_into_file(s.output, s.plan);
        // One kit and one Wave Sequence travel but a single reference changes: the kit moves from
        // 2 to 3, while the Wave Sequence keeps number 1 and its Program already names it.
        EXPECT_EQ(report.to_json(), (Json{{"kitsCarried", 1}, {"waveSequencesCarried", 1}, {"referencesRepointed", 1},
                                          {"stepsRelocated", 0}, {"patternsCarried", 0}, {"alreadySame", 0},
                                          {"kitLayersRelocated", 0}, {"noRoom", Json::array()},
                                          {"examples", {"Kit Prog: kit 2 -> 3"}}}));

        const Bytes after = read_file_bytes(s.output);
        // Carried records overwrite existing slots, so the file must not grow; the offset
        // comparisons below depend on that.
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(read_file_bytes(s.donor), donor_before);
        const PcgInventory reread = parse_pcg_inventory_bytes(after);
        EXPECT_EQ(flatten_chunks(reread.chunks).size(), flatten_chunks(inventory.chunks).size());
        EXPECT_EQ(reread.bank_maps.size(), inventory.bank_maps.size());

        // Kit 2 went to the free top position 3; Wave Sequence 1 kept its number.
        const RecordTable kits = kit_offsets(reread, after);
        const RecordTable wsqs = waveseq_steps::wave_sequence_offsets(reread, after);
        EXPECT_EQ(kit_sample_refs::kit_record_at(reread, after, 3), s.donor_kits[2]);
        // The output's own kit 2 must survive, since the resident Program still plays it.
        EXPECT_EQ(kit_sample_refs::kit_record_at(reread, after, 2), real(before, kits[2].offset, kits[2].size));
        // A record's real bytes start 4 bytes after its slot offset, so its last 4 bytes lie in
        // the lead of the next slot. The expected value therefore drops the lead from the front
        // and adds four zeros at the end.
        Bytes carried_wsq(s.donor_wsqs[1].begin() + 4, s.donor_wsqs[1].end());
        carried_wsq.insert(carried_wsq.end(), 4, 0);  // the next slot's zero lead
        EXPECT_EQ(real(after, wsqs[1].offset, wsqs[1].size), carried_wsq);
        EXPECT_EQ(object_references(ByteView(after).sub(slot_offset(reread, 5), 4960)),
                  (std::vector<SetObjectReference>{{"kit", 2796, 3}}));
        // The resident Program shares the old number with the placed one but is not in the plan,
        // so its word must stay at 2. A carry that replaced 2 by 3 throughout the bank would fail
        // here.
        EXPECT_EQ(object_references(ByteView(after).sub(slot_offset(reread, 0), 4960)),
                  (std::vector<SetObjectReference>{{"kit", 2796, 2}}));
        EXPECT_EQ(waveseq_steps::program_wave_sequence_numbers(ByteView(after).sub(slot_offset(reread, 6), 4960)),
                  (std::vector<std::uint16_t>{1}));

        // Every changed byte lies in the carried records, the repointed word or a checksum byte.
        const std::size_t word = slot_offset(reread, 5) + 2796;
        // Half-open byte ranges. Kit 3 and Wave Sequence 1 start 4 bytes into their slots, and the
        // repointed number is two bytes wide.
        std::vector<std::pair<std::size_t, std::size_t>> allowed{
            {kits[3].offset + 4, kits[3].offset + 4 + KIT_SIZE},
            {wsqs[1].offset + 4, wsqs[1].offset + 4 + WSQ_SIZE},
            {word, word + 2}};
        // The checksum byte of a chunk may change, because its payload may have; chunks whose tag
        // carries no checksum get no such allowance.
        for (const PcgChunk* chunk : flatten_chunks(reread.chunks))
            if (testkit::pcg_tag_has_checksum(chunk->tag))
                allowed.push_back({static_cast<std::size_t>(chunk->offset) + 11, static_cast<std::size_t>(chunk->offset) + 12});
        for (std::size_t at : differences(before, after)) {
            const bool inside = std::any_of(allowed.begin(), allowed.end(),
                                            [&](const auto& range) { return range.first <= at && at < range.second; });
            EXPECT_TRUE(inside) << "byte " << at << " changed";
        }
        if (with_index_chunks)
            for (std::string_view tag : {"INI2", "INI1"}) {
                auto chunk = std::find_if(inventory.chunks[0].children.begin(), inventory.chunks[0].children.end(),
                                          [&](const PcgChunk& c) { return c.tag == tag; });
                ASSERT_NE(chunk, inventory.chunks[0].children.end());
                // The range runs from the header to the end of the payload, thus the extra 12
                // bytes. Both sides can use the same offsets since the file kept its size.
                const auto from = static_cast<std::ptrdiff_t>(chunk->offset);
                const auto to = from + 12 + static_cast<std::ptrdiff_t>(chunk->length);
                EXPECT_TRUE(std::equal(before.begin() + from, before.begin() + to, after.begin() + from)) << tag;
            }
        expect_checksums_right(after);

        // The reference index sees the same references, only the carried Drum Kit's target moved.
        const ref_index::ReferenceIndex old_index = ref_index::build_index(before);
        const ref_index::ReferenceIndex new_index = ref_index::build_index(after);
        ASSERT_EQ(new_index.references.size(), old_index.references.size());
        std::size_t moved = 0;
        for (std::size_t i = 0; i < new_index.references.size(); ++i) {
            const ref_index::Reference& was = old_index.references[i];
            const ref_index::Reference& now = new_index.references[i];
            EXPECT_EQ(now.identity(), was.identity());
            if (now.target == was.target) continue;
            ++moved;
            EXPECT_EQ(now.owner, (ref_index::Owner{"Program", 17, 5}));
            EXPECT_EQ(now.target.slot, 3);
            EXPECT_EQ(was.target.slot, 2);
        }
        EXPECT_EQ(moved, 1u);

        // A second carry finds everything in place and writes nothing.
        const fs::file_time_type stamp = fs::last_write_time(s.output);
        const CarryReport again = carry_into_file(s.output, s.plan);
        EXPECT_EQ(again.kits_carried + again.wave_sequences_carried + again.references_repointed, 0);
        EXPECT_EQ(again.already_same, 1);  // the Wave Sequence; the repointed kit word now names 3
        EXPECT_EQ(read_file_bytes(s.output), after);
        EXPECT_EQ(fs::last_write_time(s.output), stamp);
    }
}

TEST(CarrySetObjects, AFailedCarryLeavesTheFileAsItWas) {
    CarrySet s;
    make_sets(s, true);
    const Bytes before = read_file_bytes(s.output);
    CarryOptions options;
    // The hook is called while the kit is being carried and fails there. Its ValueError must come
    // out of the carry, and as the work is done in memory, the file on disk has not been touched
    // by then.
    options.kit_layers = [](const std::string&, std::span<std::uint8_t>) -> std::int64_t {
        throw ValueError("the kit cannot be relocated");
    };
    EXPECT_THROW(carry_into_file(s.output, s.plan, options), ValueError);
    EXPECT_EQ(read_file_bytes(s.output), before);
    const std::vector<fs::directory_entry> entries{fs::directory_iterator(s.output.parent_path()), {}};
    EXPECT_EQ(entries.size(), 1u);  // no temporary left beside it
}

TEST(CarrySetObjects, KitLayerHookSeesEveryPlayedKitOnce) {
    CarrySet s;
    make_sets(s, false);
    std::vector<std::string> seen;
    CarryOptions options;
    // The hook gets the donor's path and a writable view of the kit. Flipping byte 100 changes it
    // whatever its value, so the test can tell that the edit reached the output, and the returned
    // 2 must appear as kit_layers_relocated.
    options.kit_layers = [&](const std::string& donor, std::span<std::uint8_t> kit) -> std::int64_t {
        seen.push_back(donor);
        kit[100] ^= 0xFF;
        return 2;
    };
    const CarryReport report = carry_into_file(s.output, s.plan, options);
    EXPECT_EQ(seen, std::vector<std::string>{s.donor.string()});
    EXPECT_EQ(report.kit_layers_relocated, 2);
    const Bytes after = read_file_bytes(s.output);
    const PcgInventory reread = parse_pcg_inventory_bytes(after);
    // The edited kit is the donor's kit 2, found at position 3. Checksums have to match the edited
    // bytes, so they must be computed after the hook has run.
    Bytes expected = s.donor_kits[2];
    expected[100] ^= 0xFF;
    EXPECT_EQ(kit_sample_refs::kit_record_at(reread, after, 3), expected);
    expect_checksums_right(after);
}

TEST(CarrySetObjects, NoRoomLeavesTheReferenceAndSaysWhich) {
    CarrySet s;
    make_sets(s, false);
    const Bytes before = read_file_bytes(s.output);
    CarryOptions options;
    options.init_numbers_only = true;  // no record repeats in the output: no position is free
    const CarryReport report = carry_into_file(s.output, s.plan, options);
    // An entry names the Program and the number it still holds. With nothing carried, both
    // Programs go on pointing at the output's own kit 2 and Wave Sequence 1, and the file stays
    // byte for byte the same.
    EXPECT_EQ(report.no_room, (std::vector<std::string>{"Kit Prog: kit 2", "Wsq Prog: wsq 1"}));
    EXPECT_EQ(report.kits_carried + report.wave_sequences_carried + report.references_repointed, 0);
    EXPECT_EQ(read_file_bytes(s.output), before);
}

TEST(PlacedPrograms, OnlyLandedAllocationsOfReadableDonors) {
    CarrySet s;
    make_sets(s, false);
    const Bytes data = read_file_bytes(s.output);
    const PcgInventory inventory = parse_pcg_inventory_bytes(data);
    PcgMergePlan plan = s.plan;
    const std::string& label = s.plan.object_allocations[0].target_bank_label;
    // This donor file does not exist. The allocation is to be dropped without an exception, so one
    // lost donor does not stop the others.
    plan.object_allocations.push_back(
        allocated("Program", (s.dir / "missing.PCG").string(), "17", 0, "transplanted", label, 3));
    plan.object_allocations.push_back(s.plan.object_allocations[0]);  // same slot again
    plan.object_allocations.push_back(allocated("Combination", s.donor.string(), "17", 0, "transplanted", label, 4));
    DonorSources sources;
    const std::vector<PlacedProgram> placed = placed_programs(inventory, plan, sources, ByteView(data));
    // Of six allocations two remain, slots 5 and 6. The others fall out because of no_capacity,
    // the missing donor, the repeated target slot and the Combination type.
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].target_slot_index, 5);
    EXPECT_EQ(placed[1].target_slot_index, 6);
    EXPECT_EQ(placed[0].device_bank_id, 17);
    // Both placed Programs share one loaded donor, and the unreadable path leaves no entry behind.
    EXPECT_EQ(sources.size(), 1u);
    EXPECT_EQ(placed[0].record, placed[0].donor->program("17", 0));
    // The donor has four kits, 0 to 3, so -1 and 4 lie just outside at either end and must give an
    // empty result, not an exception.
    EXPECT_FALSE(placed[0].donor->record("kit", -1));
    EXPECT_FALSE(placed[0].donor->record("kit", 4));
    EXPECT_EQ(placed[0].donor->record("kit", 1), s.donor_kits[1]);
    ASSERT_EQ(placed[0].donor->table("wsq").size(), 4u);
    EXPECT_EQ(placed[0].donor->record("KIT", 1), placed[0].donor->record("wsq", 1));  // not "kit": Wave Sequences
    const Bytes lead{0, 0, 0, 0};
    // record returns the bytes without the slot's lead; shifted lays them out from the lead again.
    // The lead's own bytes are set to zero before the comparison, as they are not part of the
    // record.
    Bytes laid_out = shifted(placed[0].donor->record("wsq", 1).value());
    std::copy(lead.begin(), lead.end(), laid_out.begin());
    EXPECT_EQ(laid_out, s.donor_wsqs[1]);  // the slot's bytes, its lead zero
    // An unknown bank and a slot one past the last (8 in a bank of 0 to 7) both give an empty
    // result.
    EXPECT_FALSE(placed[0].donor->program("No Such Bank", 0));
    EXPECT_FALSE(placed[0].donor->program("17", 8));

    PcgMergePlan empty;
    EXPECT_TRUE(placed_programs(inventory, empty, sources).empty());
}

TEST(PortableRecords, OnlyBuiltInFieldsTravelFreely) {
    // Three kinds of sample field: a built-in bank, the literal field and a field of a user's own
    // bank. The first may travel as it is, the other two tie a record to the file it came from.
    const Bytes korg = testkit::pcg_numbered_bank_field(1);
    const Bytes literal = field_bytes(LITERAL_FIELD);
    const Bytes user = field_bytes(*own_bank_fields(UUID).begin());
    auto kit = [](std::vector<Bytes> fields) {
        Bytes record(KIT_SIZE, 0);
        // Field i goes to byte 29 + 2100 * i + 34 * i, so the first lands at 29 and the second at
        // 2163. A check that looked at the start of the kit alone would miss the literal field in
        // the second place.
        for (std::size_t i = 0; i < fields.size(); ++i)
            std::copy(fields[i].begin(), fields[i].end(), record.begin() + 29 + 300 * (i * 7) + 34 * i);
        return record;
    };
    // One step at the given position, with the given end step. Step 1 is played when the end is 3
    // and is out of reach when the end is 0, so a user field there no longer matters.
    auto wsq = [](const Bytes& field, std::uint8_t end, int step) {
        return wsq_record("W", {{step, field, 3}}, end);
    };
    struct Case {
        const char* name;
        std::string kind;
        Bytes record;
        bool portable;
    };
    // Records too short or of another size have no fields that can be read, and count as portable.
    const std::vector<Case> cases = {
        {"blank kit", "kit", kit({}), true},
        {"built-in layers", "kit", kit({korg, korg}), true},
        {"a literal layer", "kit", kit({korg, literal}), false},
        {"a user bank layer", "kit", kit({user}), false},
        {"a short record", "kit", Bytes(40, 0), true},
        {"built-in steps", "wsq", wsq(korg, 3, 1), true},
        {"a user step", "wsq", wsq(user, 3, 1), false},
        {"a user step past the end step", "wsq", wsq(user, 0, 1), true},
        {"not a Wave Sequence size", "wsq", Bytes(100, 0x55), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(portable(c.kind, c.record), c.portable);
    }
}

TEST(AssignNumbers, InPlaceOwnPositionThenFromTheTop) {
    const Bytes a(8, 1), b(8, 2), c(8, 3), d(4, 4);
    // Position 2 already holds b, and position 4 is 4 bytes long where the others have 8, so a
    // record of 8 bytes cannot go there.
    const std::map<std::string, std::vector<Bytes>> original{{"kit", {Bytes(8, 0), Bytes(8, 0), b, Bytes(8, 0), Bytes(4, 0), Bytes(8, 0)}},
                                                             {"wsq", {Bytes(8, 0)}}};
    const std::map<std::string, std::vector<std::size_t>> sizes{{"kit", {8, 8, 8, 8, 4, 8}}, {"wsq", {8}}};
    std::map<std::string, std::set<std::int64_t>> taken{{"kit", {5}}, {"wsq", {0}}};
    // The origin is the identity of an object: needs with equal kind and bytes share one number,
    // however many Programs ask for it.
    auto key = [](const Bytes& record) { return ObjectOrigin{"kit", record, std::nullopt}; };
    const std::vector<NumberNeed> needs{
        {"kit", 1, &a, key(a)},  // own position free: claimed
        {"kit", 3, &b, key(b)},  // same key as the in-place one below
        {"kit", 2, &b, key(b)},  // already there
        {"kit", 1, &c, key(c)},  // own position now taken: from the top, 5 taken, 4 wrong size -> 3
        {"kit", 0, &d, key(d)},  // size 4 fits only 4, but the scan has passed it
        {"wsq", 0, &a, ObjectOrigin{"wsq", a, std::nullopt}},  // no room
    };
    const NumberAssignment result = assign_numbers(needs, original, taken, sizes);
    // b gets 2, where it already is, although an earlier need for it asked for the free position
    // 3; that leaves 3 for c. d and the Wave Sequence found no position and are missing from the
    // map, which is how a caller can tell.
    EXPECT_EQ(result.numbers, (std::map<ObjectOrigin, std::int64_t>{{key(a), 1}, {key(b), 2}, {key(c), 3}}));
    // A claim pairs the position to be written with the index of the need that supplies the
    // record: need 0 for position 1 and need 3 for position 3. b has no claim since nothing has to
    // be written for it.
    EXPECT_EQ(result.claims, (std::vector<std::pair<std::pair<std::string, std::int64_t>, std::size_t>>{
                                 {{"kit", 1}, 0}, {{"kit", 3}, 3}}));
    // taken is updated in place with the claimed positions 1 and 3. Position 2 was matched, not
    // claimed, and is not added.
    EXPECT_EQ(taken.at("kit"), (std::set<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(taken.at("wsq"), (std::set<std::int64_t>{0}));
}

TEST(RelocateSteps, OwnBankStepsBecomeLiteralUnderTheShippedNumber) {
    const std::set<MultisampleField> own = own_bank_fields(UUID);
    const Bytes first = field_bytes(*own.begin());
    const Bytes second = field_bytes(*std::next(own.begin()));
    const Bytes other = field_bytes(*own_bank_fields("11111111-2222-4333-8444-555555555555").begin());
    const Bytes literal = field_bytes(LITERAL_FIELD);
    const Bytes record = wsq_record("W",
                                            {{0, first, 5},
                                             {1, second, 0xC006},
                                             {2, literal, 7},
                                             {3, other, 5},
                                             {4, first, 0},
                                             {5, first, 9},   // not in the map
                                             {6, first, 8},   // shipped from another donor's file
                                             {9, first, 5}},  // past the end step
                                   6);
    Provenance provenance;
    // Key (17, 5) has a single donor, while (17, 6) has two, which leaves open whose numbers its
    // steps use.
    provenance.program_donors[{17, 5}] = {"d1"};
    provenance.program_donors[{17, 6}] = {"d1", "d2"};
    provenance.donor_banks["d1"] = UUID;
    // Maps the donor's sample numbers to those in the output. A step is rewritten when its number
    // is mapped, the result is in shipped and file_donors lists the same donor for it: 5 becomes
    // 105, but 8 stays because 108 came from d2.
    provenance.number_map["d1"] = {{5, 105}, {6, 106}, {7, 107}, {8, 108}};
    provenance.file_donors = {{105, {"d1"}}, {106, {"d1"}}, {107, {"d1"}}, {108, {"d2"}}};
    const std::set<std::int64_t> shipped{105, 106, 107, 108};

    Bytes data = record;
    // Steps 0, 1 and 2 change. Step 1 holds 0xC006, whose top two bits are dropped to give 6 and
    // so 106; step 2 is literal already and still has its number mapped, 7 to 107.
    EXPECT_EQ(relocate_steps(data, 0, data.size(), &provenance, {17, 5}, &shipped), 3);
    const std::vector<waveseq_steps::StepReference> steps = waveseq_steps::step_references(data);
    ASSERT_EQ(steps.size(), 7u);
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(Bytes(steps[s].field.begin(), steps[s].field.end()), literal);
        // Within a step, byte 16 is cleared and the new number follows as a little-endian word at
        // byte 17.
        EXPECT_EQ(data[steps[s].offset + 16], 0);
        EXPECT_EQ(ByteView(data).u16_le(steps[s].offset + 17), 105 + s);  // top bits cleared
    }
    // A step is 34 bytes long, so no change may lie at or beyond the fourth one; the foreign,
    // unmapped and unplayed steps keep their bytes.
    for (std::size_t at : differences(record, data)) EXPECT_LT(at, waveseq_steps::STEP_TABLE_AT + 3 * 34);

    struct Case {
        const char* name;
        std::pair<std::int64_t, std::int64_t> key;
        bool with_shipped;
    };
    // Without exactly one donor there is no way to say whose number map applies, and without a
    // shipped set no sample is known to be in the output. In these cases the steps are left alone
    // and the count is 0.
    for (const Case& c : {Case{"two donors", {17, 6}, true}, Case{"no donor", {18, 0}, true},
                          Case{"nothing shipped", {17, 5}, false}}) {
        SCOPED_TRACE(c.name);
        Bytes untouched = record;
        EXPECT_EQ(relocate_steps(untouched, 0, untouched.size(), &provenance, c.key, c.with_shipped ? &shipped : nullptr), 0);
        EXPECT_EQ(untouched, record);
    }
    Bytes too_big = record;
    // 70000 does not fit the two-byte number, whose largest value is 65535. It has to be refused
    // instead of cut to its low 16 bits (4464), and the record must still be whole after the
    // exception.
    provenance.number_map["d1"][5] = 70000;
    provenance.file_donors[70000] = {"d1"};
    const std::set<std::int64_t> shipped_big{70000};
    EXPECT_THROW(relocate_steps(too_big, 0, too_big.size(), &provenance, {17, 5}, &shipped_big), ValueError);
    EXPECT_EQ(too_big, record);
}

TEST(MergePlanRecord, ReadsTheMapForm) {
    // The outer keys are in camel case, those inside an allocation in snake case. The second
    // allocation has a null source and no target, to show what missing values turn into.
    const Json data = Json::parse(R"({"basePcgPath": "/sets/BASE.PCG", "ready": true, "objectAllocations": [
        {"source": {"source_pcg_path": "/d/A.PCG", "object_type": "Program", "bank_label": "17", "slot_index": 3},
         "target_bank_label": "U-A", "target_bank_index": 0, "target_slot_index": 9, "status": "transplanted"},
        {"source": null, "status": "no_capacity"}]})");
    const PcgMergePlan plan = PcgMergePlan::from_json(data);
    EXPECT_EQ(plan.base_pcg_path, "/sets/BASE.PCG");
    ASSERT_EQ(plan.object_allocations.size(), 2u);
    EXPECT_EQ(plan.object_allocations[0].source.source_pcg_path, "/d/A.PCG");
    EXPECT_EQ(plan.object_allocations[0].source.slot_index, 3);
    EXPECT_EQ(plan.object_allocations[0].target_slot_index, 9);
    // -1 stands for no target slot, so an absent value cannot be taken for slot 0. A null source
    // reads as an empty one.
    EXPECT_EQ(plan.object_allocations[1].target_slot_index, -1);
    EXPECT_EQ(plan.object_allocations[1].source.object_type, "");
    // Absent values are accepted, but a value of the wrong type is an error: an object where the
    // list belongs, or a number as the path.
    EXPECT_THROW(PcgMergePlan::from_json(Json::parse(R"({"objectAllocations": {}})")), ValueError);
    EXPECT_THROW(PcgMergePlan::from_json(Json::parse(R"({"basePcgPath": 3})")), ValueError);
}

}  // namespace
}  // namespace quorvex::object_carrying
