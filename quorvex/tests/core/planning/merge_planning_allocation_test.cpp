/*
 * Runs the allocator of the merge planner over small PCG sets written to a temporary directory and
 * checks where each sound lands and what the plan says about it. The writer functions build base
 * and donor sets, key_of names one object in them, and PlanRun holds the inventory, occupancy maps
 * and plan that successive allocations read and update. Because that state carries over, the cases
 * of a table depend on their order: a slot given to one case is gone for the next. The groups
 * cover plain copies and reuse, whole-bank transplants between the two keyboards, pinned slots and
 * adding to a user's own set. The last tests call the slot, bank and protection helpers directly,
 * mostly without a PlanRun.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// The number counts the Program banks in the order the set holds them and the tag gives the kind,
// PBK1 for HD-1 and MBK1 for EXi. The EXi label therefore fits only sets whose second Program bank
// is the EXi one.
const std::string HD1_01 = "Program Bank 01 (PBK1)";
const std::string EXI_02 = "Program Bank 02 (MBK1)";

// A record of the size with its name at byte 4 and `seed` in one settings byte (0 leaves the
// record as a named slot of the fixture is written).
Bytes named_record(std::size_t size, const std::string& name, std::uint8_t seed = 0) {
    // The size must exceed 200, since byte 200 is written below without a check.
    Bytes record(size, 0);
    Bytes field = testkit::pcg_name_field(name);
    std::copy(field.begin(), field.end(), record.begin() + 4);
    // Two records with one name and different seeds differ in this byte alone, which is enough for
    // a digest comparison to tell them apart.
    record[200] = seed;
    return record;
}

// Nothing is checked against the file, so a key can carry a bank label, a device id as text such
// as "17", a bank that does not exist or a slot out of range. The refusal cases rely on that.
PcgObjectKey key_of(const fs::path& pcg, std::string type, std::string bank, std::int64_t slot, std::string name) {
    PcgObjectKey key;
    key.source_pcg_path = pcg.string();
    key.object_type = std::move(type);
    key.bank_label = std::move(bank);
    key.slot_index = slot;
    key.name = std::move(name);
    return key;
}

// One planning run over a base: the shared maps every allocation of a plan reads and updates.
struct PlanRun {
    // The base path is kept as text because the allocator compares and reports it in that form,
    // and the plan gets the same text.
    explicit PlanRun(const fs::path& base_path)
        : base(base_path.string()), inventory(cached_pcg_inventory(base_path)),
          occupied(occupied_target_slots(*inventory)) {
        plan.base_pcg_path = base;
    }
    // Each call changes the run: it may claim a slot, mark it occupied and add warnings or errors.
    // Calling it twice for one key is thus two allocations, not a repeated query.
    PcgObjectAllocation place(const PcgObjectKey& key, std::optional<TargetSlot> pin = {}, bool add_mode = false,
                              const std::string& shown_name = {}, const std::string& played_by = {}) {
        // The addresses of protect and content are handed over on each call, so a test may fill
        // protect after the run is built and the next allocation sees it.
        return allocate_object(key, base, *inventory, occupied, plan, &protect, &content, pin, add_mode, shown_name,
                               played_by);
    }
    // Compares whole strings, so one changed word or space in a message makes this false.
    bool warned(const std::string& text) const {
        return std::find(plan.warnings.begin(), plan.warnings.end(), text) != plan.warnings.end();
    }

    std::string base;
    // Members are initialized in declaration order. This one must stand before occupied, which is
    // computed from it.
    std::shared_ptr<const PcgInventory> inventory;
    OccupiedTargets occupied;
    OccupiedContent content;
    // Bars pins only. In the pin test slot 007 turns a pin away and is later handed out by the
    // search for a free slot.
    std::set<TargetSlot> protect;
    PcgMergePlan plan;
};

// What a test expects of one allocation. A bank_index of -1 means no bank of the base was chosen.
// The label is then empty, or repeats the source label, as with a GM reference or a missing source
// slot.
struct Expected {
    std::string status;
    std::string bank;
    std::int64_t bank_index;
    std::int64_t slot;
};

// Uses EXPECT, not ASSERT, so one wrong allocation reports all its differing fields and the
// remaining cases still run. The detail is printed with the status because it usually tells why
// another path was taken.
void expect_allocation(const PcgObjectAllocation& got, const Expected& want, const std::string& name) {
    EXPECT_EQ(got.status, want.status) << name << ": " << got.detail;
    EXPECT_EQ(got.target_bank_label, want.bank) << name;
    EXPECT_EQ(got.target_bank_index, want.bank_index) << name;
    EXPECT_EQ(got.target_slot_index, want.slot) << name;
}

// A DUDERU base: HD-1 bank 01 (slot 2 holds the donor's Rhodes byte for byte, slot 3 a Strings
// with other settings), an EXi bank and no Combination bank.
fs::path write_duderu_base(const fs::path& path) {
    PcgFixture pcg(PcgModel::Duderu);
    auto& hd1 = pcg.program_bank(PcgIdentity::internal(0));
    // Slot 0 carries the bank's identity and takes no sound. With slots 1 to 3 filled, the first
    // free slot of this bank is 4, the number many expectations below start from.
    hd1.names({"Identity", "Keep", "Rhodes"});
    // Seed 1 here against seed 2 in the donor gives two Strings with equal names and unequal
    // bytes, which must not be merged.
    hd1.object(3, named_record(4960, "Strings", 1));
    pcg.exi_program_bank(PcgIdentity::user(0)).names({"Identity"});
    return pcg.write(path);
}

// The donor counterpart of the base above. Rhodes sits in slot 1 here and slot 2 there, so reuse
// cannot rest on equal positions. Lead and Organ are new to the base, and Layer needs a
// Combination bank the base lacks.
fs::path write_allocation_donor(const fs::path& path) {
    PcgFixture pcg(PcgModel::Duderu);
    auto& hd1 = pcg.program_bank(PcgIdentity::internal(0));
    hd1.names({"", "Rhodes", "", "Lead"});
    hd1.object(2, named_record(4960, "Strings", 2));
    pcg.exi_program_bank(PcgIdentity::user(0)).names({"", "Organ"});
    pcg.combination_bank(PcgIdentity::internal(0)).names({"", "Layer"});
    return pcg.write(path);
}

// All cases share one run. Strings takes slot 4, the first free one, so Lead after it gets 5.
// Moving or adding a copying case shifts the numbers of those below it.
TEST(MergePlanningAllocation, KeptReusedCopiedAndRefused) {
    TempDir temp;
    const fs::path base = write_duderu_base(temp / "BASE.PCG");
    const fs::path donor = write_allocation_donor(temp / "DONOR.PCG");
    PlanRun run(base);
    // An empty detail means the text is not compared for that case.
    struct Case {
        const char* name;
        PcgObjectKey key;
        Expected want;
        std::string detail;
    };
    // The bank text is matched as a label or as a device id: "17" finds the donor's EXi bank, and
    // the copy goes to the base's EXi bank. The refused keys sit at the edges: a bank holds slots
    // 0 to 127, so 128 and -1 both miss, and neither result keeps the slot number asked for.
    const std::vector<Case> cases{
        {"base object", key_of(base, "Program", HD1_01, 1, "Keep"), {"in_place", HD1_01, 0, 1},
         "Object already lives in the base PCG."},
        {"identical", key_of(donor, "Program", HD1_01, 1, "Rhodes"), {"duplicate_reused", HD1_01, 0, 2},
         "Reused existing slot in " + HD1_01 + ": identical object content (verified by digest, not name)."},
        {"same name, other bytes", key_of(donor, "Program", HD1_01, 2, "Strings"), {"transplanted", HD1_01, 0, 4},
         "Transplanted from DONOR.PCG device bank " + HD1_01 + " slot 002 into " + HD1_01 + " 004."},
        {"next free slot", key_of(donor, "Program", HD1_01, 3, "Lead"), {"transplanted", HD1_01, 0, 5}, ""},
        {"EXi bank by device id", key_of(donor, "Program", "17", 1, "Organ"), {"transplanted", EXI_02, 1, 1},
         "Transplanted from DONOR.PCG device bank 17 slot 001 into " + EXI_02 + " 001."},
        {"GM bank", key_of(donor, "Program", " 6 ", 3, "Piano"), {"rom_reference", " 6 ", -1, 3},
         "GM/ROM bank reference; the slot bytes are copied from the donor Set List."},
        {"no such donor bank", key_of(donor, "Program", "Program Bank 09 (PBK1)", 1, "Gone"),
         {"missing_source_bank", "Program Bank 09 (PBK1)", -1, 1}, ""},
        {"past the bank", key_of(donor, "Program", HD1_01, 128, ""), {"missing_source_slot", HD1_01, -1, -1}, ""},
        {"before the bank", key_of(donor, "Program", HD1_01, -1, "Minus"), {"missing_source_slot", HD1_01, -1, -1}, ""},
        {"no bank of the kind", key_of(donor, "Combination", "Combination Bank 01 (CBK1)", 1, "Layer"),
         {"blocked_bank_tag", "", -1, -1},
         "No matching Combination bank with tag CBK1 is available in the base PCG for Layer."},
    };
    // The order of the vector is the order of allocation.
    for (const Case& c : cases) {
        const PcgObjectAllocation got = run.place(c.key);
        expect_allocation(got, c.want, c.name);
        if (!c.detail.empty()) {
            EXPECT_EQ(got.detail, c.detail) << c.name;
        }
    }
    // The existing slot is named by the keyboard's bank name, INT-A, and not by the label used in
    // the keys.
    EXPECT_TRUE(run.warned("Strings: same-named Program at INT-A"
                           " 003 has DIFFERENT content; allocating a separate slot instead of reusing it."));
    // The double spaces are intended: the bank text " 6 " is recognised as GM despite its blanks
    // but is put into the message untrimmed.
    EXPECT_TRUE(run.warned("Piano: references GM/ROM bank  6  — copied as-is (verify the sound on the device; ROM "
                           "contents can differ between Duderu and Nautilus)."));
    // For a sound without a name the message falls back on the object id. It is taken from an
    // equal key so that the test does not depend on how that id is spelled.
    const std::string unnamed = key_of(donor, "Program", HD1_01, 128, "").object_id();
    // Compared as a whole list, so order and count matter too. Only the missing bank and the two
    // slots out of range are errors. The Combination without a matching bank adds none, its reason
    // being in the detail. Slot numbers are padded to three characters, which turns -1 into "-01".
    EXPECT_EQ(run.plan.errors,
              (std::vector<std::string>{
                  "Source PCG DONOR.PCG has no Program bank with device ID Program Bank 09 (PBK1) for Gone.",
                  "Source slot 128 is outside " + HD1_01 + " for " + unnamed + ".",
                  "Source slot -01 is outside " + HD1_01 + " for Minus.",
              }));
    // Copies claim their slots; reuse and objects kept in place claim nothing.
    EXPECT_EQ(run.plan.claimed_targets, (std::set<TargetSlot>{{HD1_01, 4}, {HD1_01, 5}, {EXI_02, 1}}));
    // The occupancy map records the name of the copied sound, and later allocations take the slot
    // as used.
    EXPECT_EQ(run.occupied.at({HD1_01, 4}), "Strings");
}

// Reuse applies to what the base already held, not to slots filled earlier in the same plan. Both
// donors hold the same Lead bytes, yet the second copy gets slot 5 instead of pointing at slot 4.
TEST(MergePlanningAllocation, TwoEqualObjectsNeverShareACopiedSlot) {
    TempDir temp;
    const fs::path base = write_duderu_base(temp / "BASE.PCG");
    PcgFixture other(PcgModel::Duderu);
    // Lead is in slot 3, as in the other donor, so only the source file differs between the two
    // keys.
    other.program_bank(PcgIdentity::internal(0)).names({"", "", "", "Lead"});
    const fs::path second = other.write(temp / "OTHER.PCG");
    PlanRun run(base);
    const fs::path donor = write_allocation_donor(temp / "DONOR.PCG");
    expect_allocation(run.place(key_of(donor, "Program", HD1_01, 3, "Lead")), {"transplanted", HD1_01, 0, 4}, "first");
    expect_allocation(run.place(key_of(second, "Program", HD1_01, 3, "Lead")), {"transplanted", HD1_01, 0, 5},
                      "second");
}

// Running out of room is reported by status and warning, with nothing claimed.
TEST(MergePlanningAllocation, FullBaseLeavesNoCapacity) {
    TempDir temp;
    PcgFixture full(PcgModel::Duderu);
    std::vector<std::string> names;
    // The names must be neither empty nor "Init Program", as slots named so count as free. "Sound
    // 0" to "Sound 127" fill all 128 slots.
    for (int i = 0; i < 128; ++i) names.push_back("Sound " + std::to_string(i));
    full.program_bank(PcgIdentity::internal(0)).names(names);
    full.combination_bank(PcgIdentity::internal(0)).names(names);
    const fs::path base = full.write(temp / "FULL.PCG");
    const fs::path donor = write_allocation_donor(temp / "DONOR.PCG");
    PlanRun run(base);
    expect_allocation(run.place(key_of(donor, "Program", HD1_01, 3, "Lead")), {"no_capacity", "", -1, -1}, "program");
    expect_allocation(run.place(key_of(donor, "Combination", "Combination Bank 01 (CBK1)", 1, "Layer")),
                      {"no_capacity", "", -1, -1}, "combination");
    // One warning for each sound, in the order of the calls and naming the kind of object that
    // found no place.
    EXPECT_EQ(run.plan.warnings, (std::vector<std::string>{
                                     "No free Program slot is available in the base PCG for Lead.",
                                     "No free Combination slot is available in the base PCG for Layer.",
                                 }));
    // A failed allocation must leave no claim behind, or later sounds would avoid a slot nobody
    // uses.
    EXPECT_TRUE(run.plan.claimed_targets.empty());
}

// ---------------------------------------------------------------------------------------------
// The other keyboard: whole banks into filler banks

// A DUDERU donor: HD-1 bank (device 0), EXi bank (device 17), a Combination whose timbres play a
// Program of each and a GM Program.
fs::path write_duderu_combi_donor(const fs::path& path) {
    PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(PcgIdentity::internal(0)).names({"", "Rhodes", "Bass"});
    pcg.exi_program_bank(PcgIdentity::user(0)).names({"", "Organ"});
    Bytes layer = testkit::pcg_combination_record(PcgModel::Duderu, "Layer", {});
    // Bank ids 0 and 17 are the device ids of the two Program banks written above, so the
    // Combination depends on both. The entry with id 6 points at a GM bank, which has nothing to
    // carry along.
    testkit::pcg_put_timbre_entries(layer, {{.index = 0, .program_slot = 1, .bank_id = 0},
                                            {.index = 1, .program_slot = 1, .bank_id = 17},
                                            {.index = 2, .program_slot = 5, .bank_id = 6}});
    Bytes field = testkit::pcg_name_field("Layer");
    std::copy(field.begin(), field.end(), layer.begin() + 4);
    pcg.combination_bank(PcgIdentity::internal(0)).object(1, layer);
    return pcg.write(path);
}

// A NAUTILUS base: a used HD-1 bank, empty HD-1 banks with device ids 17 and 20, an empty EXi
// bank (31), one past Set List reach (32), and an empty Combination bank.
fs::path write_nautilus_base(const fs::path& path, bool with_fillers = true) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::internal(0)).names({"", "Piano"});
    // A bank that is created but given no names counts as empty and may be replaced as a whole.
    // Without these banks the only one left holds Piano, so no filler exists.
    if (with_fillers) {
        // The device id of user(n) is 17 + n, so user(0) is 17, user(3) is 20, user(14) is 31 and
        // user(15) is 32.
        pcg.program_bank(PcgIdentity::user(0));
        pcg.program_bank(PcgIdentity::user(3));
        pcg.exi_program_bank(PcgIdentity::user(14));
        pcg.exi_program_bank(PcgIdentity::user(15));
        pcg.combination_bank(PcgIdentity::user(0));
    }
    return pcg.write(path);
}

// A sound of the other keyboard is not copied alone: its whole bank replaces an empty one of the
// same kind, and the sound keeps its slot number there. The steps build on each other, ending with
// the device id map that covers all planned banks.
TEST(MergePlanningAllocation, DuderuSoundsTravelInWholeBanksIntoANautilusBase) {
    TempDir temp;
    const fs::path donor = write_duderu_combi_donor(temp / "DUDERU.PCG");
    const fs::path base = write_nautilus_base(temp / "NAUTILUS.PCG");
    PlanRun run(base);
    // Fillers are tried from the highest device id down, so the HD-1 bank goes to 20 before 17.
    // The EXi bank goes to 31, since 32 is beyond what a Set List can address.
    const PcgBankMap* hd1_20 = find_bank_by_device_id(*run.inventory, "Program", 20);
    const PcgBankMap* exi_31 = find_bank_by_device_id(*run.inventory, "Program", 31);
    // Calling front() needs at least one Combination bank, which the base has because its fillers
    // are written.
    const PcgBankMap* combi = banks_for_type(*run.inventory, "Combination").front();
    // Fatal on failure, because the pointers are dereferenced from here on.
    ASSERT_TRUE(hd1_20 && exi_31 && combi);

    const PcgObjectAllocation rhodes = run.place(key_of(donor, "Program", HD1_01, 1, "Rhodes"));
    expect_allocation(rhodes, {"bank_transplanted", hd1_20->label, hd1_20->bank_index, 1}, "first of the bank");
    EXPECT_EQ(rhodes.detail, "Rides whole-bank transplant of " + HD1_01 + " into " + hd1_20->label +
                                 " (device bank ID 20, native 4960-byte objects, slot 001 unchanged).");
    // The device id "0" and the bank label used before name the same source bank. The second sound
    // joins the planned transplant and the list stays at one entry.
    expect_allocation(run.place(key_of(donor, "Program", "0", 2, "Bass")),
                      {"bank_transplanted", hd1_20->label, hd1_20->bank_index, 2}, "same bank again");
    // Fatal, since the next check indexes the list.
    ASSERT_EQ(run.plan.bank_transplants.size(), 1u);
    EXPECT_EQ(run.plan.bank_transplants[0].detail,
              "Whole-bank transplant: DUDERU.PCG " + HD1_01 + " (4960-byte objects, native size) replaces filler " +
                  hd1_20->label + " and is retagged to device bank ID 20.");
    // Slot 7 was asked for by no sound. The transplant marks it anyway, because it overwrites the
    // whole bank and a single copy placed there would be lost.
    EXPECT_EQ(run.occupied.at({hd1_20->label, 7}), "[bank transplant from DUDERU.PCG]");

    // The Combination brings the EXi bank its timbre plays; the HD-1 bank is carried already and
    // the GM Program needs no bank.
    const PcgObjectAllocation layer = run.place(key_of(donor, "Combination", "Combination Bank 01 (CBK1)", 1, "Layer"));
    expect_allocation(layer, {"bank_transplanted", combi->label, combi->bank_index, 1}, "combination");
    // The EXi bank is added before the Combination's own bank, giving HD-1, EXi, Combination as
    // entries 0, 1 and 2.
    ASSERT_EQ(run.plan.bank_transplants.size(), 3u);
    EXPECT_EQ(run.plan.bank_transplants[1].source_device_bank_id, 17);
    EXPECT_EQ(run.plan.bank_transplants[1].target_device_bank_id, 31);
    EXPECT_EQ(run.plan.bank_transplants[2].object_type, "Combination");

    // Must follow the last allocation. The HD-1 entry was planned before the EXi bank had a
    // target, so only now can each entry receive the complete map.
    finalize_combi_bank_transplant_maps(run.plan);
    // Source device id to target device id: 0 became 20 and 17 became 31. Id 6 is absent because
    // the GM bank does not move.
    const DevidMap expected{{0, 20}, {17, 31}};
    for (const PlannedBankTransplant& transplant : run.plan.bank_transplants)
        EXPECT_EQ(transplant.program_devid_map, expected) << transplant.source_bank_label;
    EXPECT_TRUE(run.plan.errors.empty());
    // Whole-bank transplants show up in occupied and bank_transplants. The claimed set is for
    // single copied slots.
    EXPECT_TRUE(run.plan.claimed_targets.empty());
}

// Covers both directions. One way fails only for want of an empty bank, the other fails whatever
// room there is.
TEST(MergePlanningAllocation, OtherKeyboardRefusals) {
    TempDir temp;
    const fs::path duderu_donor = write_duderu_combi_donor(temp / "DUDERU.PCG");
    const fs::path no_filler = write_nautilus_base(temp / "NOFILL.PCG", false);
    PlanRun nautilus(no_filler);
    expect_allocation(nautilus.place(key_of(duderu_donor, "Program", HD1_01, 1, "Rhodes")),
                      {"blocked_cross_platform", "", -1, -1}, "no filler bank");
    EXPECT_TRUE(nautilus.plan.warnings.empty());
    // The first DUDERU in the text is the keyboard and the second the name of the set, which is
    // the file name without its extension. The set names in the message follow the file names
    // chosen in this test.
    EXPECT_EQ(nautilus.plan.errors,
              (std::vector<std::string>{
                  "Rhodes, a Program of your DUDERU set DUDERU, cannot go into your new set: the NAUTILUS plays a "
                  "DUDERU sound only inside its whole bank and every bank of NOFILL, the set your new set is built on, "
                  "holds sounds of its own. What you can do: free a bank of NOFILL with Duplicates & unused, or load "
                  "DUDERU on the NAUTILUS once (it converts the set as it loads), save it there, import the saved set "
                  "and take the sound from it."}));
    EXPECT_TRUE(nautilus.plan.bank_transplants.empty());

    // And back: a DUDERU cannot load NAUTILUS sounds, pinned or not.
    PlanRun duderu(write_duderu_base(temp / "BASE.PCG"));
    // Slot 9 is free and would be a valid pin, so the refusal can only come from the origin of the
    // sound. No remark about the pin is added either.
    const PcgObjectAllocation refused =
        duderu.place(key_of(no_filler, "Program", HD1_01, 1, "Piano"), TargetSlot{HD1_01, 9});
    expect_allocation(refused, {"blocked_nautilus_for_duderu", "", -1, -1}, "nautilus sound");
    EXPECT_EQ(refused.detail, "Piano comes from a Nautilus set, and a Duderu cannot load sounds made for the Nautilus.");
    EXPECT_TRUE(duderu.plan.warnings.empty());
    EXPECT_TRUE(duderu.plan.claimed_targets.empty());
}

// A Combination and the Program banks it plays are planned together or not at all. Here its HD-1
// bank would find a filler but its EXi bank would not, so the HD-1 bank must not stay reserved.
TEST(MergePlanningAllocation, CombinationDependenciesNeedFillerBanksOrNothingIsPlanned) {
    TempDir temp;
    const fs::path donor = write_duderu_combi_donor(temp / "DUDERU.PCG");
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::user(0));  // an HD-1 filler, but no EXi filler
    pcg.combination_bank(PcgIdentity::user(0));
    PlanRun run(pcg.write(temp / "NAUTILUS.PCG"));
    expect_allocation(run.place(key_of(donor, "Combination", "Combination Bank 01 (CBK1)", 1, "Layer")),
                      {"blocked_cross_platform", "", -1, -1}, "combination");
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(run.plan.errors.empty());
    // Only the opening of the message is fixed here; the rest, which gives the reason, may be
    // reworded freely.
    EXPECT_TRUE(run.plan.errors.front().starts_with(
        "Layer, a Combination of your DUDERU set DUDERU, cannot go into your new set: the NAUTILUS plays a DUDERU "
        "sound only inside its whole bank, with the whole Program banks its parts play, and "))
        << run.plan.errors.front();
    EXPECT_TRUE(run.plan.bank_transplants.empty());
    // Recomputing the occupancy from the unchanged inventory gives the state before the call.
    // Equality shows that no slot stayed marked for the abandoned plan.
    EXPECT_EQ(run.occupied, occupied_target_slots(*run.inventory));
}

// ---------------------------------------------------------------------------------------------
// Pins

TEST(MergePlanningAllocation, PinsHonouredOrSetAside) {
    // A pin that cannot be honoured does not fail the sound: it falls back to a free slot, and one
    // warning gives the reason and the slot used instead.
    TempDir temp;
    const fs::path base = write_duderu_base(temp / "BASE.PCG");
    const fs::path donor = write_allocation_donor(temp / "DONOR.PCG");
    PlanRun run(base);
    // Slot 7 is empty in the base, so only this entry can turn the pin away.
    run.protect = {{HD1_01, 7}};
    // The slot the export gives instead, named as every list names it.
    const auto gives = [](const std::string& place) { return ", so the export gives it " + place + " instead."; };
    // The warnings name the place as the keyboard does (the base's first HD-1 bank is INT-A), and
    // the sound as its placement shows it when it was renamed.
    const std::string int_a = "INT-A";
    // The shown name is the one a user gave the sound. It changes the wording of the warning and
    // nothing about the placement.
    struct Case {
        const char* name;
        PcgObjectKey key;
        TargetSlot pin;
        Expected want;
        std::string warning;  // "" for none
        std::string shown = {};
    };
    // The fallback slots follow from the order. Pins take 009 and then 001, so the five refused
    // Lead pins get 004, 005, 006, 007 and 008 in turn. Rhodes is copied to 001 although slot 2
    // holds the same bytes, since an honoured pin goes before reuse. Organ falls back to the EXi
    // bank because a Program must stay in a bank of its kind.
    const std::vector<Case> cases{
        {"empty slot", key_of(donor, "Program", HD1_01, 3, "Lead"), {HD1_01, 9}, {"transplanted", HD1_01, 0, 9}, ""},
        {"over a named slot", key_of(donor, "Program", HD1_01, 1, "Rhodes"), {HD1_01, 1},
         {"transplanted", HD1_01, 0, 1}, "Rhodes Intro: placed at " + int_a + " 001 as chosen, replacing 'Keep'.",
         "Rhodes Intro"},
        {"taken by an earlier pin", key_of(donor, "Program", HD1_01, 3, "Lead"), {HD1_01, 9},
         {"transplanted", HD1_01, 0, 4},
         "Lead: the slot chosen for it is " + int_a + " 009, but another sound in your new set needs that slot" + gives("INT-A 004")},
        {"protected", key_of(donor, "Program", HD1_01, 3, "Lead"), {HD1_01, 7}, {"transplanted", HD1_01, 0, 5},
         "Lead: the slot chosen for it is " + int_a + " 007, but another sound in your new set needs that slot" + gives("INT-A 005")},
        {"no such bank", key_of(donor, "Program", HD1_01, 3, "Lead"), {"Program Bank 07 (PBK1)", 4},
         {"transplanted", HD1_01, 0, 6},
         "Lead (from DONOR): the slot chosen for it, Program Bank 07 (PBK1) 004, is in a bank the set your new set is "
         "built on does not have" + gives("INT-A 006")},
        {"past the bank", key_of(donor, "Program", HD1_01, 3, "Lead"), {HD1_01, 128}, {"transplanted", HD1_01, 0, 7},
         "Lead: the slot chosen for it is " + int_a + " 128, which is outside that bank (128 slots)" + gives("INT-A 007")},
        {"slot 000", key_of(donor, "Program", HD1_01, 3, "Lead"), {HD1_01, 0}, {"transplanted", HD1_01, 0, 8},
         "Lead: the slot chosen for it is " + int_a + " 000, which carries the bank's identity and cannot hold a sound" + gives("INT-A 008")},
        {"EXi sound into an HD-1 bank", key_of(donor, "Program", EXI_02, 1, "Organ"), {HD1_01, 5},
         {"transplanted", EXI_02, 1, 1},
         "Organ: the slot chosen for it is " + int_a + " 005, an HD-1 bank, but it is an EXi Program" + gives("USER-A 001")},
    };
    for (const Case& c : cases) {
        // Warnings pile up in the shared plan, so the count before the call marks where those of
        // this case begin.
        const std::size_t before = run.plan.warnings.size();
        expect_allocation(run.place(c.key, c.pin, false, c.shown), c.want, c.name);
        std::vector<std::string> added(run.plan.warnings.begin() + static_cast<std::ptrdiff_t>(before),
                                       run.plan.warnings.end());
        // Comparing lists rather than searching also catches a second, unexpected warning.
        EXPECT_EQ(added, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
            << c.name;
    }
    // The map holds the sound's real name and not "Rhodes Intro", the name it was shown under.
    // 'Keep' is gone from it.
    EXPECT_EQ(run.occupied.at({HD1_01, 1}), "Rhodes");
}

// Also checks the texts used when a key has no name, and how a bank planned for a transplant
// treats a pin.
TEST(MergePlanningAllocation, PinDetailsAndUnnamedSounds) {
    TempDir temp;
    const fs::path base = write_duderu_base(temp / "BASE.PCG");
    const fs::path donor = write_allocation_donor(temp / "DONOR.PCG");
    PlanRun run(base);
    const PcgObjectKey unnamed = key_of(donor, "Program", HD1_01, 3, "");
    const PcgObjectAllocation first = run.place(unnamed, TargetSlot{HD1_01, 5});
    EXPECT_EQ(first.detail, "Placed at " + HD1_01 + " 005 as chosen.");
    // A fixed text stands in for the missing name, so the slot still has an entry that says it is
    // taken.
    EXPECT_EQ(run.occupied.at({HD1_01, 5}), "placed object");
    // A pin on a bank carried whole is set aside too.
    const PcgObjectKey organ = key_of(donor, "Program", EXI_02, 1, "Organ");
    // The entry is added by hand and marks no slot as occupied. Only the pin check reacts to it,
    // and the free-slot search still finds 001 in the same bank.
    run.plan.bank_transplants.push_back({.source_pcg_path = donor.string(), .object_type = "Program",
                                         .target_bank_label = EXI_02});
    expect_allocation(run.place(organ, TargetSlot{EXI_02, 3}), {"transplanted", EXI_02, 1, 1}, "carried bank");
    EXPECT_EQ(run.plan.warnings.back(),
              "Organ: the slot chosen for it is USER-A 003, but another sound in your new set needs that slot, so the "
              "export gives it USER-A 001 instead.");
}

// ---------------------------------------------------------------------------------------------
// Adding to the user's own set

// The user's DUDERU set: HD-1 bank 01 (device 0) with the user's sounds and Init slots, and HD-1
// banks with device ids 3 and 17 holding Init slots only.
fs::path write_own_set(const fs::path& path) {
    // Bank labels follow the order written here: device 0 is bank 01, device 3 is bank 02 and
    // device 17 is bank 03. "Init Program" slots count as free, while each other named slot
    // belongs to the user.
    PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(PcgIdentity::internal(0)).names({"Identity", "Mine", "Init Program", "Rhodes", "Also mine"});
    pcg.program_bank(PcgIdentity::internal(3)).names({"Identity", "Init Program", "Init Program"});
    pcg.program_bank(PcgIdentity::user(0)).names({"Identity", "Init Program", "Init Program"});
    return pcg.write(path);
}

// In add mode a sound without a pin first tries an identical copy in the set or the slot number it
// had in its donor, its home. After those come the user banks and then the other banks. A slot
// with one of the user's own sounds is not taken, even when pinned.
TEST(MergePlanningAllocation, AddModeNeverReplacesTheUsersSounds) {
    TempDir temp;
    const fs::path base = write_own_set(temp / "MINE.PCG");
    const fs::path donor = write_allocation_donor(temp / "DONOR.PCG");
    PlanRun run(base);
    const std::string user_bank = "Program Bank 03 (PBK1)";  // device 17
    struct Case {
        const char* name;
        PcgObjectKey key;
        std::optional<TargetSlot> pin;
        Expected want;
        std::string shown{};  // the name the user gave the sound's Set List slot
    };
    // Lead finds Rhodes in its home slot 3 and goes to slot 1 of the user bank. Lead 2 is refused
    // slot 4, which holds 'Also mine', and gets slot 2 after it. The pinned Rhodes is copied
    // although the set has the same sound in slot 3, as the pin outranks reuse.
    const std::vector<Case> cases{
        // Its own slot 002 holds an Init: the sound goes home. Its slot was renamed, but the note
        // names the Program written.
        {"home slot", key_of(donor, "Program", HD1_01, 2, "Strings"), {}, {"transplanted", HD1_01, 0, 2}, "Bright Test"},
        // An identical Rhodes is already in the set.
        {"identical elsewhere", key_of(donor, "Program", HD1_01, 1, "Rhodes"), {}, {"duplicate_reused", HD1_01, 0, 3}},
        // Home slot 003 holds another sound: the user bank (device 17) comes before device 3.
        {"user bank first", key_of(donor, "Program", HD1_01, 3, "Lead"), {}, {"transplanted", user_bank, 2, 1}},
        {"pin onto the user's sound", key_of(donor, "Program", HD1_01, 3, "Lead 2"), TargetSlot{HD1_01, 4},
         {"transplanted", user_bank, 2, 2}},
        {"pin onto an Init", key_of(donor, "Program", HD1_01, 1, "Rhodes"), TargetSlot{"Program Bank 02 (PBK1)", 2},
         {"transplanted", "Program Bank 02 (PBK1)", 1, 2}},
    };
    for (const Case& c : cases) expect_allocation(run.place(c.key, c.pin, true, c.shown), c.want, c.name);
    // Add mode has its own reason for refusing a pin; outside it, a pin on a named slot replaces
    // the sound there.
    EXPECT_TRUE(run.warned("Lead 2: the slot chosen for it is INT-A 004, which holds one of your own sounds, and those "
                           "are never replaced, so the export gives it USER-A 002 instead."));
    EXPECT_TRUE(run.warned("Your sound Strings takes the place of Program 'Init Program' at INT-A 002 of your set, which "
                           "nothing in your set plays. Your set's own files are never modified."))
        << testing::PrintToString(run.plan.warnings);
    // Looks through all warnings, not just the one above, so the shown name cannot slip into
    // another note.
    for (const std::string& warning : run.plan.warnings) EXPECT_EQ(warning.find("Bright Test"), std::string::npos) << warning;
    // Slot 1 holds 'Mine' and slot 4 'Also mine'. A claim on either would mean that the export
    // overwrites it.
    for (std::int64_t slot : {1, 4}) EXPECT_FALSE(run.plan.claimed_targets.contains({HD1_01, slot})) << slot;
}

// A Program no placement chose, which a placed Combination plays, is no sound of the user's: the
// note of the slot it takes says what it is, and stays a routine note.
TEST(MergePlanningAllocation, AProgramAPlacedSoundPlaysIsNamedForWhatItIs) {
    // The same placement as the home slot case above, with the last argument of place filled in.
    // That argument alone switches the note from "Your sound" to the wording for a helper Program.
    TempDir temp;
    const fs::path base = write_own_set(temp / "MINE.PCG");
    const fs::path donor = write_allocation_donor(temp / "DONOR.PCG");
    PlanRun run(base);
    expect_allocation(run.place(key_of(donor, "Program", HD1_01, 2, "Strings"), {}, true, {}, "a Combination you placed"),
                      {"transplanted", HD1_01, 0, 2}, "helper");
    // Kept in one variable because the very text the planner writes is then given to
    // is_routine_plan_note, which decides by the wording.
    const std::string note = "The Program Strings, which a Combination you placed plays, takes the place of Program "
                             "'Init Program' at INT-A 002 of your set, which nothing in your set plays. Your set's own "
                             "files are never modified.";
    EXPECT_TRUE(run.warned(note)) << testing::PrintToString(run.plan.warnings);
    EXPECT_TRUE(is_routine_plan_note(note));
    for (const std::string& warning : run.plan.warnings) EXPECT_FALSE(warning.starts_with("Your sound ")) << warning;
}

// The counterpart of the "user bank first" case. Both sets have the banks in the order device 0,
// 3, 17, but here device 3 is filled first, so the preference for user banks does not apply to
// this keyboard.
TEST(MergePlanningAllocation, AddModeOnANautilusBaseKeepsBankOrder) {
    TempDir temp;
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::internal(0)).names({"Identity", "Mine"});
    pcg.program_bank(PcgIdentity::internal(3)).names({"Identity", "Init Program"});
    pcg.program_bank(PcgIdentity::user(0)).names({"Identity", "Init Program"});
    PlanRun run(pcg.write(temp / "MINE.PCG"));
    PcgFixture donor_set(PcgModel::Nautilus);
    // Lead comes from slot 1, where the base holds 'Mine'. Its home slot is therefore no option
    // and the bank order decides.
    donor_set.program_bank(PcgIdentity::internal(0)).names({"", "Lead"});
    const fs::path donor = donor_set.write(temp / "DONOR.PCG");
    expect_allocation(run.place(key_of(donor, "Program", HD1_01, 1, "Lead"), {}, true),
                      {"transplanted", "Program Bank 02 (PBK1)", 1, 1}, "device 3 first");
}

// ---------------------------------------------------------------------------------------------
// Slot helpers and target checks

TEST(MergePlanningAllocationSlots, FreeSlotsHomesAndEditedInits) {
    // With recorded states slot_free goes by them alone; without them it judges by the name, where
    // empty and "Init Program" mean free.
    TempDir temp;
    const fs::path base = write_own_set(temp / "MINE.PCG");
    auto inventory = cached_pcg_inventory(base);
    const PcgBankMap& bank = inventory->bank_maps.front();
    // An empty record selects the judgement by name.
    const slot_occupancy::BankOccupancy none;
    slot_occupancy::BankOccupancy states;
    // The states disagree with the names on purpose. Slot 3 is named Rhodes but marked as an
    // edited Init, and slot 5 has no name but is marked as a sound, so a result taken from the
    // names would show.
    states.put({"Program", HD1_01, 2}, slot_occupancy::FREE);
    states.put({"Program", HD1_01, 3}, slot_occupancy::EDITED_INIT);
    states.put({"Program", HD1_01, 5}, slot_occupancy::SOUND);
    // The states member is a reference, so none and states must outlive the table.
    struct Case {
        const char* name;
        const slot_occupancy::BankOccupancy& states;
        std::int64_t slot;
        // A given name replaces the one in the bank, and no value means the bank's own name is
        // used. An empty string is a given name and counts as free.
        std::optional<std::string_view> given;
        bool free;
    };
    // Blanks around the name are ignored, and another kind's Init name does not count for a
    // Program bank. In the last case slot 9 has no recorded state: it is not free, even with an
    // empty name given.
    const std::vector<Case> cases{
        {"Init name", none, 2, {}, true},       {"sound name", none, 1, {}, false},
        {"unnamed", none, 9, {}, true},         {"given empty name", none, 1, "", true},
        {"given padded Init", none, 1, " Init Program ", true},
        {"given other Init", none, 9, "Init Drum Kit", false},
        {"state free", states, 2, {}, true},    {"state edited", states, 3, {}, false},
        {"state sound", states, 5, {}, false},  {"no state", states, 9, "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(slot_free(c.states, bank, c.slot, c.given), c.free) << c.name;

    // The first two keys name one slot, by label and by device id. The others must drop out: the
    // identity slot, a sound, an unnamed slot, a slot past the end and an unknown bank.
    const std::vector<PcgObjectKey> keys{key_of(base, "Program", HD1_01, 2, ""), key_of(base, "Program", "0", 2, ""),
                                         key_of(base, "Program", HD1_01, 0, ""), key_of(base, "Program", HD1_01, 1, ""),
                                         key_of(base, "Program", HD1_01, 9, ""), key_of(base, "Program", HD1_01, 200, ""),
                                         key_of(base, "Program", "Program Bank 09 (PBK1)", 2, "")};
    EXPECT_EQ(free_home_slots(keys, *inventory), (std::set<TargetSlot>{{HD1_01, 2}}));
    // Slot 2 is recorded as free, so passing the states leaves the result as it was.
    EXPECT_EQ(free_home_slots(keys, *inventory, &states), (std::set<TargetSlot>{{HD1_01, 2}}));

    // Without recorded states no slot can be known as an edited Init, so the list is empty.
    EXPECT_TRUE(edited_init_places(*inventory, none, base, {}).empty());
    // Only slot 3 carries that state. The free slot and the sound are not listed.
    EXPECT_EQ(edited_init_places(*inventory, states, base, {}),
              (std::vector<std::string>{"Program " + korg_bank_name("Program", 0, "duderu") + " 003 'Rhodes'"}));

    // Slot 0 has a size like any other. Slot 128, one past the end, and a file that does not exist
    // both give no value instead of throwing.
    EXPECT_EQ(source_slot_size(key_of(base, "Program", HD1_01, 0, ""), {}), 4960);
    EXPECT_EQ(source_slot_size(key_of(base, "Program", HD1_01, 128, ""), {}), std::nullopt);
    EXPECT_EQ(source_slot_size(key_of(temp / "MISSING.PCG", "Program", HD1_01, 1, ""), {}), std::nullopt);
}

TEST(MergePlanningAllocationSlots, CollisionWarnings) {
    PcgMergePlan plan;
    // Each allocation gets the same source slot, so the name in brackets is what tells the entries
    // of a message apart. The path is only text here, shown by its file name.
    auto add = [&](std::string status, std::string bank, std::int64_t slot, std::string name) {
        PcgObjectAllocation allocation;
        allocation.source = key_of("/sets/A.PCG", "Program", "Program Bank 01 (PBK1)", 7, std::move(name));
        allocation.status = std::move(status);
        allocation.target_bank_label = std::move(bank);
        allocation.target_slot_index = slot;
        plan.object_allocations.push_back(allocation);
    };
    // B 3 and A 9 are each written twice. The reused entry at A 9 writes nothing and is left out,
    // C 3 has a single writer, and the two entries with slot -1 have no target to collide on.
    add("transplanted", "B", 3, "One");
    add("transplanted", "A", 9, "");
    add("transplanted", "B", 3, "Two");
    add("duplicate_reused", "A", 9, "Reused");
    add("transplanted", "A", 9, "Three");
    add("transplanted", "C", 3, "Other bank");
    add("transplanted", "C", -1, "No slot");
    add("transplanted", "C", -1, "No slot either");
    warn_on_target_slot_collisions(plan);
    const std::string tail = " were all allocated there; only the last write survives and the others' references "
                             "will play it instead.";
    // Collisions are listed by bank and slot, so A comes before B although B was added first.
    // Within one message the sounds keep the order in which they were added.
    EXPECT_EQ(plan.warnings,
              (std::vector<std::string>{
                  "Destination slot collision at A 009: A.PCG Program Bank 01 (PBK1)/007 (unnamed), A.PCG Program "
                  "Bank 01 (PBK1)/007 (Three)" + tail,
                  "Destination slot collision at B 003: A.PCG Program Bank 01 (PBK1)/007 (One), A.PCG Program Bank "
                  "01 (PBK1)/007 (Two)" + tail,
              }));

}

TEST(MergePlanningAllocationSlots, BankLabelsAndCandidateOrder) {
    struct GmCase {
        std::string type;
        std::string label;
        bool gm;
    };
    // Probes the edges of the GM range: 5 and 17 are outside, 6, 11 and 16 inside. Blanks around
    // the number are ignored, and a Combination bank with the same number is no GM bank.
    for (const GmCase& c : std::vector<GmCase>{{"Program", "A", false}, {"Program", "", false},
                                                {"Program", "5", false}, {"Program", "17", false},
                                                {"Program", "6", true}, {"Program", " 11 ", true},
                                                {"Program", "16", true}, {"Combination", "6", false}})
        EXPECT_EQ(is_gm_rom_bank_reference(c.type, c.label), c.gm) << c.type << " '" << c.label << "'";

    // The tag is the text in brackets; a label without brackets gives an empty tag.
    EXPECT_EQ(bank_chunk_tag("Program Bank 01 (PBK1)"), "PBK1");
    EXPECT_EQ(bank_chunk_tag("Program Bank 01"), "");
    // The word Bank is matched in any case and with any blanks before the number. A letter after
    // it gives no number.
    EXPECT_EQ(bank_number("Combination bANK \t 12 (CBK1)"), 12);
    EXPECT_EQ(bank_number("Program Bank A"), std::nullopt);

    TempDir temp;
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::internal(0));
    pcg.exi_program_bank(PcgIdentity::user(14));
    pcg.program_bank(PcgIdentity::user(0));
    // The returned bank pointers point into this inventory, so it has to stay alive through the
    // checks below.
    auto inventory = cached_pcg_inventory(pcg.write(temp / "SET.PCG"));
    auto labels = [](const std::vector<const PcgBankMap*>& banks) {
        std::vector<std::string> out;
        for (const PcgBankMap* bank : banks) out.push_back(bank->label);
        return out;
    };
    // The tag keeps only HD-1 banks, and the preferred number 3 moves bank 03 to the front. The
    // remaining banks follow in their own order.
    EXPECT_EQ(labels(candidate_target_banks(*inventory, "Program", "PBK1", 3)),
              (std::vector<std::string>{"Program Bank 03 (PBK1)", "Program Bank 01 (PBK1)"}));
    // With neither tag nor number each Program bank is a candidate, in the order of the set.
    EXPECT_EQ(labels(candidate_target_banks(*inventory, "Program", "", std::nullopt)),
              (std::vector<std::string>{"Program Bank 01 (PBK1)", "Program Bank 02 (MBK1)", "Program Bank 03 (PBK1)"}));
    EXPECT_TRUE(candidate_target_banks(*inventory, "Combination", "", std::nullopt).empty());
    PcgMergePlan plan;
    OccupiedTargets occupied;
    // The order is by falling device id, not by label: bank 02 has id 31, bank 03 id 17 and bank
    // 01 id 0.
    EXPECT_EQ(labels(free_filler_banks(*inventory, "Program", occupied, plan)),
              (std::vector<std::string>{"Program Bank 02 (MBK1)", "Program Bank 03 (PBK1)", "Program Bank 01 (PBK1)"}));
    // One occupied slot is enough to rule out a whole bank as filler. The tag then drops the EXi
    // bank, leaving bank 01.
    occupied[{"Program Bank 03 (PBK1)", 4}] = "Another sound";
    EXPECT_EQ(labels(free_filler_banks(*inventory, "Program", occupied, plan, "PBK1")),
              (std::vector<std::string>{"Program Bank 01 (PBK1)"}));
}

// ---------------------------------------------------------------------------------------------
// Protected and replaceable base slots

TEST(MergePlanningAllocationBase, ProtectedSlotsOfTheBaseOwnSounds) {
    // A base sound that stays needs its own slot, and a Combination needs the Programs its timbres
    // play as well.
    TempDir temp;
    PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(PcgIdentity::internal(0)).names({"", "Piano"});
    pcg.exi_program_bank(PcgIdentity::user(0));
    // The entries give slots but no bank id. The slots 5 and 40 are expected as protected in both
    // Program banks.
    Bytes split = testkit::pcg_combination_record(PcgModel::Duderu, "Split", {{.index = 0, .program_slot = 5},
                                                                              {.index = 3, .program_slot = 40}});
    pcg.combination_bank(PcgIdentity::internal(0)).object(1, split);
    const fs::path base = pcg.write(temp / "BASE.PCG");
    auto inventory = cached_pcg_inventory(base);
    PcgMergePlan plan;
    // Combination slot 300 lies outside its bank and the bank of Nowhere does not exist, so
    // neither can be looked up for timbres; both must pass without a warning. The last key belongs
    // to another file.
    const std::vector<PcgObjectKey> keys{
        key_of(base, "Program", HD1_01, 1, "Piano"),
        key_of(base, "Combination", "Combination Bank 01 (CBK1)", 1, "Split"),
        key_of(base, "Combination", "Combination Bank 01 (CBK1)", 300, "Outside"),
        key_of(base, "Program", "Program Bank 09 (PBK1)", 1, "Nowhere"),
        key_of(temp / "OTHER.PCG", "Program", HD1_01, 2, "Donor"),
    };
    const std::set<TargetSlot> got = protected_base_slots(base, *inventory, keys, plan);
    // Checks that each of these is contained, not that the set is equal, so further protected
    // slots would not fail the test.
    for (const TargetSlot& target : std::set<TargetSlot>{{HD1_01, 1}, {"Combination Bank 01 (CBK1)", 1},
                                                 {"Combination Bank 01 (CBK1)", 300}, {HD1_01, 5}, {EXI_02, 5},
                                                 {HD1_01, 40}, {EXI_02, 40}})
        EXPECT_TRUE(got.contains(target)) << target.first << " " << target.second;
    // Slot 2 is named only by the key from the other file, and such a key protects nothing in the
    // base.
    EXPECT_FALSE(got.contains({HD1_01, 2}));
    EXPECT_TRUE(plan.warnings.empty());
}

// A mark by the user is a permission, not an order: a marked slot is offered only if it is in
// range, holds a sound and is played by nothing in the base.
TEST(MergePlanningAllocationBase, ReplaceableTargetsSkipUsedFreeAndOutOfRangeSlots) {
    TempDir temp;
    PcgFixture pcg(PcgModel::Duderu);
    pcg.program_bank(PcgIdentity::internal(0)).names({"Identity", "Unused", "Played", "Init Program", "Last"});
    Bytes layer = testkit::pcg_combination_record(PcgModel::Duderu, "Layer", {});
    // The mode 3 << 5 is 96, a 3 placed above the low five bits. It makes the second timbre one
    // that sends MIDI out, so its Program is not sounded.
    testkit::pcg_put_timbre_entries(layer, {{.index = 0, .program_slot = 2, .bank_id = 0},
                                            {.index = 1, .program_slot = 4, .bank_id = 0, .mode = 3 << 5}});
    pcg.combination_bank(PcgIdentity::internal(0)).object(1, layer);
    const fs::path base = pcg.write(temp / "BASE.PCG");
    auto inventory = cached_pcg_inventory(base);
    PcgMergePlan plan;
    EXPECT_TRUE(replaceable_targets(plan, base, banks_for_type(*inventory, "Program"), "Program").empty());
    EXPECT_FALSE(plan.base_used.has_value());  // nothing marked: the base is not read

    // Of the eight marks, slot 0 is the bank's identity slot, 128 is past the end, the Combination
    // is of another type and bank index 9 does not exist. The marks are listed out of order to
    // show that the result comes back in rising order.
    plan.replaceable = {{"Program", 0, 4}, {"Program", 0, 0}, {"Program", 0, 2}, {"Program", 0, 3},
                        {"Program", 0, 1}, {"Program", 0, 128}, {"Combination", 0, 1}, {"Program", 9, 1}};
    std::vector<std::int64_t> slots;
    for (const auto& [bank, slot] : replaceable_targets(plan, base, banks_for_type(*inventory, "Program"), "Program"))
        slots.push_back(slot);
    // 002 is played by a timbre; 004 only by a timbre that sends MIDI out; 003 is free already.
    EXPECT_EQ(slots, (std::vector<std::int64_t>{1, 4}));

    // Needs at least one mark, because without marks the base is not opened and the missing file
    // would go unnoticed.
    PcgMergePlan unreadable;
    unreadable.replaceable = {{"Program", 0, 1}};
    EXPECT_TRUE(replaceable_targets(unreadable, temp / "MISSING.PCG", banks_for_type(*inventory, "Program"), "Program")
                    .empty());
    // If the base cannot be read, use of its slots cannot be ruled out, so no slot is offered and
    // a single warning explains it.
    EXPECT_EQ(unreadable.warnings, (std::vector<std::string>{"Could not read the base set to check the slots marked "
                                                             "'may be replaced'; none was used."}));
    // The marks are dropped after the failure, which leaves a later call with nothing marked and
    // so no reason to read the base again.
    EXPECT_TRUE(unreadable.replaceable.empty());
}

}  // namespace
}  // namespace quorvex
