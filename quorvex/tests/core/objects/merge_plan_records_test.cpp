/*
 * Checks the records a merge plan is made of and the steps that fill and read them. Object keys
 * identify sounds, allocations are looked up by the identity text of those keys, and the Set List
 * step joins the two into one reference per usable placement, updating both the plan and the sound
 * itself. Inventories come from small files written to a temporary directory and read through a
 * cache that outlives a single test, so the cache tests count entries from a starting size. Key
 * order, digests and message texts are compared exactly, so changing any of them shows up here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/pcg/inventory_cache.hpp"
#include "core/objects/merge_plan_records.hpp"
#include "core/planning/merge_planning.hpp"
#include "support/checks/json_keys.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::TempDir;

// Path, type and bank are the same for every key built here, so two keys can differ by slot,
// variant and name alone.
PcgObjectKey key(std::int64_t slot, std::string variant = "", std::string name = "Piano") {
    return {.source_pcg_path = "P", .object_type = "Program", .bank_label = "B", .slot_index = slot,
            .name = std::move(name), .variant = std::move(variant)};
}

TEST(MergePlanRecords, IdentityTextOfAKey) {
    struct Case {
        const char* name;
        PcgObjectKey key;
        std::string id;
    };
    // The slot is padded with zeros to three characters, the sign included: 5 gives 005, 1234
    // keeps its four digits and -1 gives -01. A variant adds its part whenever its text is not
    // empty, so the text 0 still counts as one.
    const Case cases[] = {
        {"padded", key(5), "P|Program|B|005"},       {"zero", key(0), "P|Program|B|000"},
        {"wide", key(1234), "P|Program|B|1234"},     {"no slot", key(-1), "P|Program|B|-01"},
        {"variant", key(5, "D"), "P|Program|B|005|v:D"}, {"variant 0", key(5, "0"), "P|Program|B|005|v:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.key.object_id(), c.id);
    }
    // The name is no part of the identity, so a renamed sound still finds its allocation. The
    // variant is, so two variants of one slot stay apart.
    EXPECT_EQ(key(5, "", "Piano").object_id(), key(5, "", "Organ").object_id());
    EXPECT_NE(key(5, "a").object_id(), key(5, "b").object_id());
}

TEST(MergePlanRecords, MapFormsKeepTheirKeysInOrder) {
    // An empty variant is left out of the map, which makes five keys here and six for the key with
    // variant D.
    EXPECT_EQ(testkit::keys_of(key(5).to_json()),
              (std::vector<std::string>{"source_pcg_path", "object_type", "bank_label", "slot_index", "name"}));
    EXPECT_EQ(key(5, "D").to_json().size(), 6u);

    PcgObjectAllocation allocation{.source = key(5, "D"), .target_bank_label = "U-A", .target_slot_index = 9,
                                   .status = "transplanted"};
    const Json allocation_json = allocation.to_json();
    // Fields that were never set, such as target_bank_index and detail, are written all the same,
    // unlike the empty variant of a key.
    EXPECT_EQ(testkit::keys_of(allocation_json), (std::vector<std::string>{"source", "target_bank_label", "target_bank_index",
                                                                  "target_slot_index", "status", "detail"}));
    EXPECT_EQ(allocation_json["source"]["variant"], "D");
    EXPECT_EQ(PcgObjectAllocation::from_json(allocation_json), allocation);

    const PatchTargetReference reference{.patch_id = "p1", .display_name = "Piano", .object_type = "Program"};
    EXPECT_EQ(reference.to_json().size(), 13u);
    // An unset bank index is -1 because 0 is a real bank, as the allocations further down show.
    EXPECT_EQ(reference.to_json()["target_bank_index"], -1);
    EXPECT_EQ(PatchTargetReference::from_json(reference.to_json()), reference);

    PlannedBankTransplant transplant{.source_pcg_path = "D.PCG", .object_type = "Program", .source_device_bank_id = 17,
                                     .target_device_bank_id = 20, .target_bank_index = 9, .object_size = 4960,
                                     .program_devid_map = {{17, 20}, {18, 21}}};
    const Json transplant_json = transplant.to_json();
    EXPECT_EQ(transplant_json.size(), 10u);
    // JSON object keys are text, so the integer bank ids turn into "17" and "18" and have to
    // become numbers again for the round trip to compare equal.
    EXPECT_EQ(transplant_json["program_devid_map"], Json::parse(R"({"17": 20, "18": 21})"));
    EXPECT_EQ(PlannedBankTransplant::from_json(transplant_json), transplant);
    // The target bank id is required on reading: a map without it throws instead of yielding a
    // record with a default bank.
    Json no_bank = transplant_json;
    no_bank.erase("target_device_bank_id");
    EXPECT_THROW(PlannedBankTransplant::from_json(no_bank), ValueError);
}

TEST(MergePlanRecords, FreshPlanAndItsDerivedFlags) {
    PcgMergePlan plan;
    const Json fresh = plan.to_json();
    EXPECT_EQ(testkit::keys_of(fresh), (std::vector<std::string>{"basePcgPath", "basePcgReason", "sourcePcgCount", "ready",
                                                        "requiresObjectTransplant", "requiresBankTransplant",
                                                        "objectAllocations", "patchReferences", "bankTransplants",
                                                        "warnings", "errors"}));
    // There are no errors yet, but a plan without a base path is not ready either.
    EXPECT_FALSE(plan.ready());

    plan.base_pcg_path = "/sets/BASE.PCG";
    EXPECT_TRUE(plan.ready());
    // None of these three statuses asks for an object transplant; the flag turns on when a
    // transplanted allocation joins them.
    for (const char* status : {"bank_transplanted", "in_place", "duplicate_reused"})
        plan.object_allocations.push_back({.source = key(1), .status = status});
    EXPECT_FALSE(plan.requires_object_transplant());
    plan.object_allocations.push_back({.source = key(2), .status = "transplanted"});
    EXPECT_TRUE(plan.requires_object_transplant());
    // This flag follows the list of bank transplants, not the statuses: an allocation marked
    // bank_transplanted is already in the plan and the flag is still off.
    EXPECT_FALSE(plan.requires_bank_transplant());
    plan.bank_transplants.push_back({.source_pcg_path = "D.PCG", .object_type = "Program"});
    EXPECT_TRUE(plan.requires_bank_transplant());
    // The key for edited inits comes last and is written just when there are entries, which is why
    // the fresh plan above has no such key.
    plan.edited_inits = {"Bank A 003: Init Program"};
    EXPECT_EQ(testkit::keys_of(plan.to_json()).back(), "editedInits");
    // One error takes readiness away although the base path is still set, and the map form carries
    // the computed value.
    plan.errors.push_back("no room");
    EXPECT_FALSE(plan.ready());
    EXPECT_FALSE(plan.to_json()["ready"]);

    // The map form reads back to the same records; the working fields stay behind.
    plan.claimed_targets.insert({"A", 1});
    // The claimed targets count in the comparison of two plans but are not written to the map. The
    // plan read back therefore gives equal JSON and yet compares unequal until the set is copied
    // over.
    PcgMergePlan read = PcgMergePlan::from_json(plan.to_json());
    EXPECT_EQ(read.to_json(), plan.to_json());
    EXPECT_FALSE(read == plan);
    read.claimed_targets = plan.claimed_targets;
    EXPECT_TRUE(read == plan);
    // List items are checked by type on reading, so a number among the warnings throws rather than
    // being turned into text.
    EXPECT_THROW(PcgMergePlan::from_json(Json::parse(R"({"warnings": [3]})")), ValueError);
}

TEST(MergePlanRecords, StatusFamilies) {
    EXPECT_TRUE(is_blocked_status("blocked_size_mismatch"));
    EXPECT_FALSE(is_blocked_status("no_capacity"));
    // Four statuses count here, whereas requires_object_transplant() reacts to just one of them,
    // transplanted.
    for (const char* status : {"transplanted", "duplicate_reused", "bank_transplanted", "in_place"})
        EXPECT_TRUE(is_repoint_carried(status)) << status;
    EXPECT_FALSE(is_repoint_carried("rom_reference"));
}

TEST(MergePlanDigest, RepointTextIsCanonical) {
    std::map<int, Replacement> repoints;
    // Entry 9 is added before entry 2, so the expected text shows that the order comes from the
    // map's keys and not from insertion. Each tuple holds the key, the gm flag, the path, the bank
    // id and the slot.
    repoints[9] = {.gm = true, .source_pcg_path = "/sets/Live/Live.PCG", .device_bank_id = 0, .slot = 5};
    repoints[2] = {.gm = false, .source_pcg_path = "/sets/Live/Live.PCG", .device_bank_id = 3, .slot = 17};
    EXPECT_EQ(repoint_text(repoints),
              "[(2, False, '/sets/Live/Live.PCG', 3, 17), (9, True, '/sets/Live/Live.PCG', 0, 5)]");

    const std::string base = sha256_hex(std::string_view("record"));
    EXPECT_EQ(digest_with_repoints(base, {}), base);  // an unrepointed object matches the base's copy
    // The hash runs over the hex text of the base digest, a fixed separator and the repoint text,
    // so a change to either the object's own content or its repoints gives another digest.
    const std::string repointed = digest_with_repoints(base, repoints);
    EXPECT_EQ(repointed, sha256_hex(base + "|repoint|" + repoint_text(repoints)));
    EXPECT_NE(repointed, base);

    struct Change {
        const char* name;
        void (*apply)(Replacement&);
    };
    // Each change touches one field of a Replacement, so a field missing from the canonical text
    // would make its own case fail.
    const Change changes[] = {
        {"gm", [](Replacement& r) { r.gm = !r.gm; }},
        {"path", [](Replacement& r) { r.source_pcg_path += "x"; }},
        {"bank", [](Replacement& r) { r.device_bank_id += 1; }},
        {"slot", [](Replacement& r) { r.slot += 1; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A new copy for each round keeps the changes from adding up; the entry with key 9 stays
        // as it was.
        std::map<int, Replacement> changed = repoints;
        c.apply(changed[2]);
        EXPECT_NE(digest_with_repoints(base, changed), repointed);
    }
    // A quote inside a path cannot make two different paths read alike.
    std::map<int, Replacement> quoted{{0, {.source_pcg_path = "a', 1, 2), (3, False, 'b"}}};
    std::map<int, Replacement> plain{{0, {.source_pcg_path = "a"}}};
    // Printed without escaping, the first path would read as two entries, one with key 0 and path
    // a, another with key 3 and path b.
    EXPECT_NE(repoint_text(quoted), repoint_text(plain));
}

// Slot 0 gets an empty name and slot 1 the given one, which is why the tests look at slots[1].
// Writing to a path that already exists replaces the set there, and the cache tests rely on that.
fs::path write_named_set(const fs::path& path, const std::string& name) {
    PcgFixture pcg(PcgModel::Nautilus);
    pcg.program_bank(PcgIdentity::internal(0)).names({"", name});
    return pcg.write(path);
}

TEST(InventoryCache, OneReadPerFileVersion) {
    // Entries of files earlier tests removed go once another file takes their inode.
    clear_inventory_cache();
    TempDir temp;
    const fs::path set = write_named_set(temp / "Set.PCG", "Piano");
    const fs::path other = write_named_set(temp / "Other.PCG", "Organ");
    // Taken after the clear and before the first read, so the counts below are differences and do
    // not depend on the cache being empty.
    const std::size_t before = inventory_cache_size();

    auto first = cached_pcg_inventory(set);
    EXPECT_EQ(cached_pcg_inventory(set), first);  // the same object, not read again
    // The same file reached by a relative path shares the entry, so the path text as given cannot
    // be what identifies it.
    const fs::path relative = fs::relative(set);
    EXPECT_EQ(cached_pcg_inventory(relative), first);
    auto other_first = cached_pcg_inventory(other);
    EXPECT_EQ(inventory_cache_size(), before + 2);

    // A rewritten file is read again and its old entry goes; other files keep theirs.
    write_named_set(set, "Strings");
    // Moving the time forward sets the rewritten file apart from the cached version even if both
    // writes fall within one tick of the file system's clock.
    fs::last_write_time(set, fs::last_write_time(set) + std::chrono::seconds(5));
    auto second = cached_pcg_inventory(set);
    // The old inventory is still held by first, so its address cannot have been reused, and
    // unequal pointers prove that a new object was made.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->bank_maps.front().slots[1].name, "Strings");
    EXPECT_EQ(inventory_cache_size(), before + 2);
    EXPECT_EQ(cached_pcg_inventory(other), other_first);

    // A missing file gives the reader's warning and is not kept; once it exists it is.
    const fs::path later = temp / "Later.PCG";
    auto missing = cached_pcg_inventory(later);
    ASSERT_FALSE(missing->warnings.empty());
    EXPECT_EQ(missing->warnings.front().rfind("Could not read PCG file: ", 0), 0u);
    EXPECT_EQ(inventory_cache_size(), before + 2);
    // Nothing is cleared before the next read: had the failed one been stored, it would come back
    // here with its warning and without banks.
    write_named_set(later, "Bass");
    EXPECT_EQ(cached_pcg_inventory(later)->bank_maps.front().slots[1].name, "Bass");
    EXPECT_EQ(inventory_cache_size(), before + 3);
}

// Within a run the set a path named first is handed out again without a look at the file; a
// file not there yet is looked for again, and after the run a rewrite is seen.
TEST(InventoryCache, ARunKeepsWhatItWasHandedFirst) {
    TempDir temp;
    const fs::path set = write_named_set(temp / "Set.PCG", "Piano");
    const fs::path later = temp / "Later.PCG";
    std::shared_ptr<const PcgInventory> first;
    {
        // The scope object needs a name. An unnamed temporary would be destroyed at the end of
        // this statement, and the run would be over before the first read.
        const InventoryRunScope run;
        first = cached_pcg_inventory(set);
        ASSERT_TRUE(cached_pcg_inventory(later)->bank_maps.empty());
        write_named_set(set, "Strings");
        // Outside a run this new time would cause another read, as the test before shows, so
        // getting the same pointer again is the work of the run.
        fs::last_write_time(set, fs::last_write_time(set) + std::chrono::seconds(5));
        EXPECT_EQ(cached_pcg_inventory(set), first);
        write_named_set(later, "Bass");
        EXPECT_EQ(cached_pcg_inventory(later)->bank_maps.front().slots[1].name, "Bass");
    }
    EXPECT_EQ(cached_pcg_inventory(set)->bank_maps.front().slots[1].name, "Strings");
}

// The slot is passed as text because the planner parses it, which lets a test hand in an unusable
// value such as 12b.
PatchSelection placed_sound(std::string id, std::string target_slot, std::string name = "Piano") {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.name = std::move(name);
    patch.type = "Program";
    patch.target_slot = std::move(target_slot);
    return patch;
}

TEST(SetListReferences, OneRecordPerPlacedSoundWithWholeCoordinates) {
    TempDir temp;
    const fs::path base = write_named_set(temp / "Base.PCG", "Init Program");
    auto inventory = cached_pcg_inventory(base);
    const std::string label = inventory->bank_maps.front().label;

    // The outer spaces are trimmed first and the rest is cut to 24 characters: 19 up to and
    // including the space after "than", then the five of "twent".
    PatchSelection allocated = placed_sound("a", "4", "  A name longer than twenty-four letters  ");
    PatchSelection unplaced = placed_sound("b", "5", "");
    // The reference type wins over the type Program set by the helper, so the record for this
    // sound is written as a Combination.
    unplaced.source_reference_type = "Combination";
    PatchSelection skipped = placed_sound("c", "12b");
    std::vector<PatchSelection*> placed{&allocated, &unplaced, &skipped};

    const PcgObjectKey wanted = key(3);
    // The lookup takes two steps: sound a leads to its key, and the key's identity text
    // P|Program|B|003 leads to the allocation. Sound b has no key and therefore no allocation.
    const KeysBySound keys{{"a", wanted}};
    std::map<std::string, PcgObjectAllocation> allocations;
    allocations[wanted.object_id()] = {.source = wanted, .target_bank_label = label, .target_bank_index = 0,
                                       .target_slot_index = 5, .status = "transplanted"};
    PcgMergePlan plan;
    // The sounds are passed as pointers because the call writes the chosen bank and slot back into
    // them as well as filling the plan.
    plan_set_list_references(placed, keys, allocations, {.base_inventory = *inventory}, plan);

    // Three sounds give two records, since the one with slot 12b is dropped with a warning.
    // Positions in this list therefore need not match positions in the input.
    ASSERT_EQ(plan.patch_references.size(), 2u);
    const PatchTargetReference& first = plan.patch_references[0];
    EXPECT_EQ(first.display_name, "A name longer than twent");
    EXPECT_EQ(first.status, "encoded_sbk1_reference");
    EXPECT_EQ(first.reference_hex, "01 00 05 06");
    EXPECT_EQ(first.sbk1_reference_hex, first.reference_hex);
    EXPECT_EQ(first.allocation_status, "transplanted");
    // Two different slots are involved: 4 is the Set List slot the sound asked for, while the 005
    // written back to the sound is the place of its program in the bank.
    EXPECT_EQ(first.target_slot_index, 4);
    EXPECT_EQ(allocated.target_program_bank, label);
    EXPECT_EQ(allocated.target_program_slot, "005");
    EXPECT_EQ(allocated.target_combi_slot, "");

    const PatchTargetReference& second = plan.patch_references[1];
    EXPECT_EQ(second.status, "blank_reference");
    EXPECT_EQ(second.object_type, "Combination");
    EXPECT_EQ(second.reference_hex, "00 00 00 00");
    EXPECT_EQ(second.sbk1_reference_hex, "00 00 00 00");
    // No object was found, so both coordinates stay at -1, where 0 would point to the first bank
    // and slot.
    EXPECT_EQ(second.target_bank_index, -1);
    EXPECT_EQ(second.target_object_slot_index, -1);
    EXPECT_EQ(second.allocation_status, "");
    EXPECT_EQ(second.detail, "Could not resolve or copy a Set List reference for this patch.");

    // The warnings about single sounds follow the order of the input, with an empty name shown as
    // (unnamed). The one about the codec concerns the whole base set, so it comes once, at the
    // end.
    EXPECT_EQ(plan.warnings,
              (std::vector<std::string>{
                  "Patch b (unnamed): no Program/Combination reference and no donor Set List bytes to copy.",
                  "Skipped patch c: invalid target Set List coordinates.",
                  "Set List reference codec could not be learned from the base PCG; using fallback byte encoding."}));
}

TEST(SetListReferences, OpaqueBasesResolveByName) {
    TempDir temp;
    auto inventory = cached_pcg_inventory(write_named_set(temp / "Base.PCG", "Init Program"));
    const std::string label = inventory->bank_maps.front().label;
    PatchSelection kept = placed_sound("a", "0");
    PatchSelection blocked = placed_sound("b", "1");
    std::vector<PatchSelection*> placed{&kept, &blocked};
    const KeysBySound keys{{"a", key(1)}, {"b", key(2)}};
    std::map<std::string, PcgObjectAllocation> allocations;
    allocations[key(1).object_id()] = {.source = key(1), .target_bank_label = label, .target_bank_index = 0,
                                       .target_slot_index = 7, .status = "in_place"};
    // No target is set here, so the slot index keeps its default of -1, which is written back to
    // the sound as -01.
    allocations[key(2).object_id()] = {.source = key(2), .status = "blocked_size_mismatch"};
    PcgMergePlan plan;
    // With copy_references on, a placed sound gets a reference resolved by name. The test before
    // leaves it off and gets encoded bytes for a similar allocation.
    plan_set_list_references(placed, keys, allocations, {.base_inventory = *inventory, .copy_references = true}, plan);

    ASSERT_EQ(plan.patch_references.size(), 2u);
    EXPECT_EQ(plan.patch_references[0].status, "opaque_name_reference");
    EXPECT_EQ(plan.patch_references[0].reference_hex, "1F 02 00 00");
    // The bytes for resolution by name go into reference_hex alone. An encoded reference carries
    // the same bytes in both fields, so the two must not be treated as interchangeable.
    EXPECT_EQ(plan.patch_references[0].sbk1_reference_hex, "00 00 00 00");
    EXPECT_EQ(plan.patch_references[0].detail,
              "Using native opaque/name resolution for Program at " + label + " 007.");
    // A blocked object never resolves by name: its record names the block.
    EXPECT_NE(plan.patch_references[1].status, "opaque_name_reference");
    EXPECT_EQ(plan.patch_references[1].allocation_status, "blocked_size_mismatch");
    EXPECT_EQ(blocked.target_program_slot, "-01");
    // A sound that found no place has nothing to encode: its slot is left empty, which its
    // allocation tells. No slot keeps a reference it was copied with, so that is not said, nor
    // the fallback codec.
    EXPECT_EQ(plan.patch_references[1].status, "not_placed");
    EXPECT_EQ(plan.patch_references[1].reference_hex, "00 00 00 00");
    EXPECT_EQ(plan.warnings, std::vector<std::string>{});

    // A sound with no object of its own keeps the bytes of the donor slot it came from: now it is
    // said, and of a sound placed in the banks only it would not be.
    PcgFixture donor(PcgModel::Nautilus);
    // The donor has one named program and a Set List slot that refers to it. The copied sound
    // points back to that slot by the donor's path and the texts 000 and 0.
    donor.program_bank(PcgIdentity::internal(0)).names({"Keys"});
    donor.sdb1(1).list_name(0, "Gig").slot(0, 0, {.name = "Keys", .reference = {0x01, 0x00, 0x00, 0x00}});
    const fs::path donor_pcg = donor.write(temp / "Donor.PCG");
    for (const bool banks_only : {false, true}) {
        SCOPED_TRACE(banks_only ? "in the banks only" : "in a Set List slot");
        PatchSelection copied = placed_sound("c", "2", "Keys");
        copied.source_pcg_path = donor_pcg.string();
        copied.source_set_list_index = "000";
        copied.source_set_list_slot = "0";
        // This target bank marks the sound as placed in the banks alone. Its record is still
        // written with the copied status; the difference lies in the warning.
        if (banks_only) copied.target_bank = "BANK";
        PcgMergePlan copied_plan;
        // Empty keys and allocations leave the donor slot as the sole source of a reference. The
        // plan is new in each round, so a warning from the first cannot show up in the second.
        plan_set_list_references({&copied}, {}, {}, {.base_inventory = *inventory, .copy_references = true}, copied_plan);
        ASSERT_EQ(copied_plan.patch_references.size(), 1u);
        EXPECT_EQ(copied_plan.patch_references[0].status, "copied_reference");
        EXPECT_EQ(copied_plan.warnings,
                  banks_only ? std::vector<std::string>{}
                             : std::vector<std::string>{"Each Set List slot keeps the sound reference of the slot it was "
                                                        "copied from, because the base set's references could not be "
                                                        "worked out."});
    }
}

// The plan's routine notes, which the read-me lists apart from the warnings to act on.
TEST(PlanNotes, RoutineNotesAreToldApartFromWarnings) {
    // The text alone decides, so rewording a message in the planner can move it from one group to
    // the other. Taking the place of 'Init Program' is routine just when the note goes on to say
    // that nothing plays it, and a chosen placement is routine when it replaces an Init sound but
    // not when it replaces 'Grand'. An empty text is not routine.
    const struct {
        const char* warning;
        bool routine;
    } cases[] = {
        {"Your sound Keys takes the place of Program 'Init Program' at INT-A 127, which nothing plays in the set your "
         "new set is built on. That set's own files stay as they are.",
         true},
        {"The base set is in Duderu format, which matches the Duderu you are building for. Base: LIVE.", true},
        {"Pad: placed at INT-A 001 as chosen, replacing 'Init Program'.", true},
        {"Split: placed at INT-B 003 as chosen, replacing 'Init Combination'.", true},
        {"Pad: placed at INT-A 001 as chosen, replacing 'Grand'.", false},
        {"Added 5 Program(s) required by placed Combination timbres.", true},
        {"Added 1 Program(s) played by Drum Tracks: Grand (the Drum Track of Rock Organ).", true},
        {"Each Set List slot keeps the sound reference of the slot it was copied from, because the base set's "
         "references could not be worked out.",
         false},
        {"Your sound Keys takes the place of Program 'Init Program' at INT-A 127.", false},
        {"Your sound Bright Upright takes the place of Program 'Init Program' at USER-A 005 of your set, which nothing in "
         "your set plays. Your set's own files are never modified.",
         true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        EXPECT_EQ(is_routine_plan_note(c.warning), c.routine);
    }
}

// The export's refusals of one sound are those that begin with its name and a comma, each once; a
// sound whose name another's begins with is not named by it.
TEST(MergePlanRecords, RefusalsNamingASoundAreThoseAboutIt) {
    // Items 0 and 2 are equal, so the single result for Grand shows that the repeat is dropped.
    // The last item is about no sound and must not turn up in any result.
    const std::vector<std::string> errors = {
        "Grand, a Program of your DUDERU set SUMMER, cannot go into your new set: no bank is free.",
        "Grand Piano, a Program of your set LIVE, cannot go into your new set: no bank is free.",
        "Grand, a Program of your DUDERU set SUMMER, cannot go into your new set: no bank is free.",
        "Set List 002 has no place in your new set."};
    EXPECT_EQ(refusals_naming(errors, "Grand"), std::vector<std::string>{errors[0]});
    EXPECT_EQ(refusals_naming(errors, "Grand Piano"), std::vector<std::string>{errors[1]});
    EXPECT_TRUE(refusals_naming(errors, "Pad").empty());
    // An empty name finds nothing, whereas a bare prefix test would match every error.
    EXPECT_TRUE(refusals_naming(errors, "").empty());
}


}  // namespace
}  // namespace quorvex
