/*
 * Lays placed sounds into the Set Lists of small made-up .PCG files and reads the result back, to
 * hold the writer to exact names, references, settings, counts and messages. The layout tests
 * write one fixture twice, as the source the layout builds on and as the destination it rewrites,
 * then fill a Project and, for the most part, a merge plan that says which object a placement
 * plays. Both slot stores, SDB1 and SBK1, have to agree after a write. A refused layout has to
 * leave the destination's bytes as they were. The smaller tests call the planners, record writers
 * and name check directly.
 */
#include "core/package/setlist_output.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/scanner.hpp"
#include "parsers/chunk_reader.hpp"
#include "support/files/fixture_files.hpp"
#include "support/checks/pcg_check.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/recorded_folder.hpp"
#include "files/folder/dir.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/whole/whole_file.hpp"

namespace quorvex {
namespace setlist_output_test {

namespace fs = std::filesystem;

// The layout written into the file `pcg`, beneath its folder held.
SetListPatchResult lay_out_file(const fs::path& pcg, const fs::path& source, Project& project,
                                const PcgMergePlan* plan = nullptr) {
    // The folder is opened from the path's parent and the file is passed by its last component
    // alone. The Project is passed on as a mutable reference because a layout may move placements
    // to another list, which MovedListsGoToListsNoPlacementUses reads back from it. Without a plan
    // the layout gets a null pointer.
    return apply_plexa_set_list_layout(quorvex::testkit::open_recorded_folder(pcg.parent_path()), pcg.filename(), source, project, plan);
}

using testkit::PcgFixture;
using testkit::PcgModel;
using testkit::Sbk1Slot;
using testkit::Sdb1Slot;
using testkit::TempDir;

// List and slot are given as text, as a project holds them: "000" and "003" mean list 0, slot 3. A
// text that is no number, such as "12a", goes in unchanged, so that a test can see the planner
// skip it.
PatchSelection placed(std::string id, std::string name, std::string list, std::string slot,
                      std::string type = "Program") {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.name = std::move(name);
    patch.type = std::move(type);
    patch.target_bank = "SETLIST";
    patch.target_set_list_index = std::move(list);
    patch.target_slot = std::move(slot);
    return patch;
}

// The status argument goes into allocation_status, while the field named status is "allocated" for
// each reference made here. So "blocked_size_mismatch" or "no_capacity" tells the planner through
// allocation_status alone. In the hex, the first byte is 1 for a Program and 0 for a Combination,
// the second is the bank and the third the object's slot: "01 06 18 06" reads back as Program bank
// 6, patch 24 (0x18).
PatchTargetReference reference(std::string id, std::string hex, std::string type, std::int64_t bank,
                               std::int64_t slot, std::string status = "transplanted") {
    PatchTargetReference ref;
    ref.patch_id = std::move(id);
    ref.reference_hex = std::move(hex);
    ref.object_type = std::move(type);
    ref.target_bank_index = bank;
    ref.target_object_slot_index = slot;
    ref.status = "allocated";
    ref.allocation_status = std::move(status);
    return ref;
}

// A set with one Program and one Combination bank and four Set Lists; list 3 holds an old sound.
fs::path write_set(const fs::path& path, PcgModel model) {
    PcgFixture set(model);
    // An object's slot is its place in the list of names, counted from 0: Piano is Program 1, Keys
    // is Program 5 and Pad is Combination 7. References made by hand in the tests must keep to
    // this order.
    set.program_bank().names({"Init Program", "Piano", "Organ", "Bass", "Lead", "Keys"});
    set.combination_bank().names({"Init Combi", "Split", "Layer", "Stack", "Wall", "Duo", "Trio", "Pad"});
    // "Old" and its slot go into both stores with the same list, slot and Program number (byte 2
    // of the reference, 1, is the SBK1 patch). The planned layout has to blank this list, so it
    // must start out holding something.
    set.sdb1(4).list_name(3, "Old").slot(3, 0, Sdb1Slot{"Old Piano", {1, 0, 1, 6}});
    set.sbk1(4).list_name(3, "Old").slot(3, 0, Sbk1Slot{.name = "Old Piano", .patch = 1});
    return set.write(path);
}

// The raw SBK1 record of one slot, cut out of the file by the offset and record size its own parse
// gives, so it fits either model. The bytes are copied, so a record taken before a layout can be
// compared with one taken after it. A list or slot out of range throws through at().
Bytes slot_record(const fs::path& path, std::int64_t list, std::int64_t slot) {
    PcgInventory inventory = parse_pcg_inventory(path);
    const PcgSetListMap& map = inventory.set_list_bank_maps.at(static_cast<std::size_t>(list));
    Bytes bytes = read_file_bytes(path);
    auto at = bytes.begin() + map.slots.at(static_cast<std::size_t>(slot)).offset;
    return Bytes(at, at + map.slot_record_size);
}

// The rewritten .PCG is shared by the identity its readers will see: its own descriptor's, taken
// once it has its name (the rename changes its change time), never a second look at the name.
TEST(SetListOutput, TheWrittenFileIsKnownByTheIdentityItsReadersSee) {
    TempDir temp;
    const fs::path root = fs::canonical(temp.path());
    testkit::write_file(root / "MINE.PCG", "the set as it was");
    struct stat made {};
    // The name already holds a file here, so the write replaces one instead of making a first one.
    // The write itself fills `made`; the stat by name below is the independent view a reader would
    // have, and the two identities must be equal.
    write_whole(quorvex::testkit::open_recorded_folder(root), "MINE.PCG", ByteView(std::string_view("the set rewritten")),
                WholeFile{.written = &made});
    struct stat seen {};
    ASSERT_EQ(::stat((root / "MINE.PCG").c_str(), &seen), 0);
    EXPECT_EQ(identity_of(made), identity_of(seen));
    EXPECT_EQ(testkit::read_file(root / "MINE.PCG"), "the set rewritten");
}

TEST(SetListOutput, RecordsConvertAndName) {
    SetListPatchResult result{"a.PCG", "b.PCG"};
    Json dict = result.to_dict();
    std::vector<std::string> keys;
    for (auto it = dict.begin(); it != dict.end(); ++it) keys.push_back(it.key());
    // The keys are compared in order as well as by name, so a key added, renamed or moved in
    // to_dict() must be changed here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"pcgPath", "sourcePcgPath", "applied", "patchedSlotCount",
                                              "clearedSlotCount", "sbk1Mirrored", "sbk1PatchedSlotCount",
                                              "sbk1ClearedSlotCount", "renamedSetLists", "slotPatches", "warnings",
                                              "errors", "refusals", "intoSetList"}));
    // Minus one stands for no list of the user's being added into; list 0 is a real list and could
    // not serve for that. AddingIntoTheUsersListKeepsTheirSlots sees 1 in the same field.
    EXPECT_EQ(dict["intoSetList"], -1);
    EXPECT_EQ(SetListSlotPatch{}.to_dict().begin().key(), "target_set_list_index");

    // The two record sizes differ by one byte at offset 30. The first 30 bytes hold 1 to 30 and
    // the next five 0x41, so a shift shows: going from 542 to 543 puts a 0 at offset 30 and moves
    // the old byte 30 to 31. Going back drops that byte, and a record that already has the size
    // asked for comes back unchanged.
    Bytes duderu(542, 0);
    for (int i = 0; i < 30; ++i) duderu[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    for (int i = 30; i < 35; ++i) duderu[static_cast<std::size_t>(i)] = 0x41;
    Bytes nautilus = convert_sbk1_record(duderu, 543);
    ASSERT_EQ(nautilus.size(), 543u);
    EXPECT_TRUE(std::equal(duderu.begin(), duderu.begin() + 30, nautilus.begin()));
    EXPECT_EQ(nautilus[30], 0);
    EXPECT_EQ(nautilus[31], 0x41);
    EXPECT_EQ(convert_sbk1_record(nautilus, 542), duderu);
    EXPECT_EQ(convert_sbk1_record(duderu, 542), duderu);

    // The first candidate with something left to show wins: no value, an empty text and bare
    // spaces are passed over. What is left is trimmed and cut to 24 characters. A snowman leaves
    // nothing, so the next candidate is taken, and its "e" with a combining accent comes out as a
    // plain "e". No candidates give an empty name.
    EXPECT_EQ(keyboard_name({std::nullopt, "", "   ", "Piano"}), "Piano");
    EXPECT_EQ(keyboard_name({"  Piano  "}), "Piano");
    EXPECT_EQ(keyboard_name({std::string(30, 'x')}), std::string(24, 'x'));
    EXPECT_EQ(keyboard_name({"\xe2\x98\x83", "Cafe\xcc\x81"}), "Cafe");
    EXPECT_EQ(keyboard_name({}), "");
}

// A name field and an SDB1 record written over bytes that held something: the whole field
// written, names NUL-filled to its end, and not a byte beside it.
TEST(SetListOutput, FieldsAreWrittenWholeAndAlone) {
    struct Case {
        std::string name;
        std::function<void(std::span<std::uint8_t>)> write;
        std::string expected;  // the bytes from offset 1 up to the field's end
    };
    // Built by count, since a literal of NULs would end at its first one and make the expected
    // field empty.
    const std::string zeros24(24, '\0');
    const std::vector<Case> cases = {
        {"empty name", [](auto image) { write_name_field(image, 1, ""); }, zeros24},
        {"short name", [](auto image) { write_name_field(image, 1, "Piano"); }, "Piano" + std::string(19, '\0')},
        {"long name", [](auto image) { write_name_field(image, 1, std::string(30, 'x')); }, std::string(24, 'x')},
        {"empty record", [](auto image) { write_sdb1_slot_record(image, 1, ByteView(), ""); }, std::string(4, '\0') + zeros24},
        {"record",
         [](auto image) {
             // The reference is one byte longer than the four the record has room for. The fifth
             // must not reach the name that follows, so the expected bytes go from 4 straight to
             // "Pad".
             const Bytes reference{1, 2, 3, 4, 5};
             write_sdb1_slot_record(image, 1, reference, "Pad");
         },
         std::string("\x01\x02\x03\x04Pad") + std::string(21, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is filled with 0xFF so that any byte written shows, a NUL included. A name at
        // offset 1 covers bytes 1 to 24 and a record, 4 + 24 bytes, covers 1 to 28; byte 0 and the
        // bytes from the field's end to 39 must still be 0xFF.
        Bytes image(40, 0xFF);
        c.write(image);
        EXPECT_EQ(image.front(), 0xFF);
        EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 1 + static_cast<std::ptrdiff_t>(c.expected.size())), c.expected);
        EXPECT_TRUE(std::all_of(image.begin() + 1 + static_cast<std::ptrdiff_t>(c.expected.size()), image.end(),
                                [](std::uint8_t byte) { return byte == 0xFF; }));
    }
}

// Three placements aim at slot 3 and a fourth has a slot that is no number. The second has no
// name, so its warning falls back to the id, p2. Its reference is written without spaces and must
// give the same four bytes as the spaced form.
TEST(SetListOutput, PlannersReportWhatTheySkipAndKeepOneRulePerSlot) {
    PatchSelection first = placed("p1", "First", "000", "003");
    PatchSelection second = placed("p2", "", "000", "003");
    PatchSelection blocked = placed("p3", "Blocked", "000", "003");
    PatchSelection bad = placed("p4", "Bad", "000", "12a");
    PcgMergePlan plan;
    plan.patch_references = {reference("p1", "01 00 05 06", "Program", 0, 5),
                             reference("p2", "01000606", "Program", 0, 6),
                             reference("p3", "01 00 07 06", "Program", 0, 7, "blocked_size_mismatch")};
    SetListPatchResult result{"a", "b"};
    SlotWrites writes = build_slot_writes_from_merge_plan({&first, &second, &blocked, &bad}, plan, result);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[3].reference, (Bytes{1, 0, 6, 6}));
    // The write points at the caller's own PatchSelection, which is why addresses are compared;
    // the selections must outlive the writes.
    EXPECT_EQ(writes[3].placement, &second);
    EXPECT_EQ(patch_for_target_slot({&first, &second}, 3), &second);
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "Duplicate target slot 003; keeping the latest placement (p2).",
                                   "Duplicate target slot 003; keeping the latest placement (Blocked).",
                                   "Target slot 003 (Blocked): blocked_size_mismatch; left empty for device safety.",
                                   "Skipped patch p4: invalid target slot.",
                               }));
}

// What one slot of list 0 must read back as. The name is checked in both stores, the hex in SDB1,
// and the numbers and comment in SBK1. Type 1 is a Program, 0 a Combination.
struct SlotExpect {
    std::int64_t slot;
    std::string sdb1_name;
    std::string sdb1_reference;
    std::int64_t type, bank, patch, color, volume, transpose;
    std::string comment;
};

TEST(SetListOutput, WritesPlannedSetListsThatReadBackExactly) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        SCOPED_TRACE(model == PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        TempDir temp;
        fs::path base = write_set(temp / "BASE.PCG", model);
        fs::path out = write_set(temp / "OUT.PCG", model);
        // The donor is a DUDERU set in both passes, so in the NAUTILUS pass the guitar's volume
        // and comment have to come across from a set of the other model.
        PcgFixture donor(PcgModel::Duderu);
        donor.program_bank().names({"Init Program"});
        donor.sdb1(1);
        donor.sbk1(1).slot(0, 9, Sbk1Slot{.name = "GM Guitar", .bank = 6, .patch = 24, .volume = 90,
                                           .comment = "from donor"});
        fs::path donor_path = donor.write(temp / "DONOR.PCG");

        Project project;
        // List 0 has no name of its own and must come out as "Set List 000"; list 2 brings a name
        // and a setting within its range. Lists 1 and 3 are not targets, and list 3 still holds
        // the old sound.
        project.target_set_lists = {{0, "", std::nullopt}, {2, "Encore", Json{{"eqTrim", 80}}}};
        PatchSelection piano = placed("p1", "Piano", "000", "000");
        piano.slot_color = 3;
        piano.slot_comment = "Line one";
        piano.slot_settings = {{"transpose", -2}, {"volume", 100}};
        PatchSelection pad = placed("p2", "Pad", "000", "001", "Combination");
        PatchSelection guitar = placed("p3", "GM Guitar", "000", "002");
        // Nothing is set on the guitar itself. Its volume of 90 and its comment can come only from
        // slot 9 of the donor's list 0, which these three fields point at.
        guitar.source_pcg_path = donor_path.string();
        guitar.source_set_list_index = "000";
        guitar.source_set_list_slot = "009";
        PatchSelection strings = placed("p4", "Strings", "000", "003");
        PatchSelection orphan = placed("p5", "Orphan", "000", "004");
        PatchSelection lead = placed("p6", "Lead", "002", "010");
        lead.custom_name = "My Lead";
        project.patches = {piano, pad, guitar, strings, orphan, lead};
        PcgMergePlan plan;
        // Each reference stands for one kind of outcome. p1, p2 and p6 have objects in the set. p3
        // is "rom_reference": it has no object slot (-1), yet its hex is still written. p4 is
        // blocked although its reference looks usable. p5 has no entry at all, which makes it the
        // orphan.
        plan.patch_references = {reference("p1", "01 00 05 06", "Program", 0, 5),
                                 reference("p2", "00 00 07 06", "Combination", 0, 7),
                                 reference("p3", "01 06 18 06", "Program", -1, -1, "rom_reference"),
                                 reference("p4", "01 00 02 06", "Program", 0, 2, "blocked_size_mismatch"),
                                 reference("p6", "01 00 04 06", "Program", 0, 4)};
        plan.patch_references[2].display_name = "GM Guitar";

        SetListPatchResult result = lay_out_file(out, base, project, &plan);
        // The streamed part is evaluated only when the expectation fails, that is when there is an
        // error to show, so front() is not called on an empty list.
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();
        EXPECT_TRUE(result.applied);
        EXPECT_TRUE(result.sbk1_mirrored);
        // p1, p2, p3 and p6 are written; p4 and p5 are not counted as patched. Patched and cleared
        // add up to 4 + 252 = 256, and the SBK1 counts must be the same, as both stores cover the
        // same slots.
        EXPECT_EQ(result.patched_slot_count, 4);
        EXPECT_EQ(result.cleared_slot_count, 252);
        EXPECT_EQ(result.sbk1_patched_slot_count, 4);
        EXPECT_EQ(result.sbk1_cleared_slot_count, 252);
        // A slot whose sound has no object in the new set is left empty, never named over
        // whatever bank 0, slot 0 holds.
        EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(),
                            "Set List 000 slot 004 (Orphan) is left empty: the set holds no object for it to play."),
                  result.warnings.end());

        PcgInventory written = parse_pcg_inventory(out);
        EXPECT_EQ(verify_pcg_file_checksums(quorvex::testkit::open_recorded_folder(out.parent_path()), out.filename()).mismatch_count(), 0u);
        // Read back whole as the keyboard reads it: every chunk at every depth, every bank checksum.
        const Bytes bytes = read_file_bytes(out);
        const testkit::PcgCheck check = testkit::check_pcg(ByteView(bytes.data(), bytes.size()));
        EXPECT_EQ(check.problems, std::vector<std::string>{});
        EXPECT_FALSE(check.banks().empty());
        // Every slot nothing is placed in is blank in both stores: no name, no reference.
        std::size_t blank = 0;
        for (std::size_t list = 0; list < written.set_list_maps.size(); ++list)
            for (std::size_t slot = 0; slot < written.set_list_maps[list].slots.size(); ++slot) {
                // Slots 3 and 4 are left out here though they end up empty, because the table
                // below checks them in more detail.
                const bool placed = (list == 0 && slot <= 4) || (list == 2 && slot == 10);
                if (placed) continue;
                const PcgSetListSlot& sdb1 = written.set_list_maps[list].slots[slot];
                const PcgSetListSlot& sbk1 = written.set_list_bank_maps[list].slots[slot];
                EXPECT_EQ(sdb1.reference_hex, "00 00 00 00") << list << "/" << slot;
                EXPECT_EQ(sdb1.name, "") << list << "/" << slot;
                EXPECT_EQ(sbk1.name, "") << list << "/" << slot;
                ++blank;
            }
        // A floor instead of an exact number: it fails if the loops met too few slots to prove
        // anything, for instance because the parse found no lists.
        EXPECT_GE(blank, 251u);
        const SlotExpect expected[] = {
            {0, "Piano", "01 00 05 06", 1, 0, 5, 3, 100, -2, "Line one"},
            {1, "Pad", "00 00 07 06", 0, 0, 7, 0, 127, 0, ""},
            {2, "GM Guitar", "01 06 18 06", 1, 6, 24, 0, 90, 0, "from donor"},
            {3, "", "00 00 00 00", 1, 0, 0, 0, 127, 0, ""},
            {4, "", "00 00 00 00", 1, 0, 0, 0, 127, 0, ""},
        };
        // The names come from the placements, not from the objects: slot 0 reads "Piano" though
        // its reference is Program 5, Keys. Where no volume was given it is 127. A blank SBK1 slot
        // reads as type 1, bank 0, patch 0, while its SDB1 reference is four zero bytes.
        for (const SlotExpect& e : expected) {
            SCOPED_TRACE(e.slot);
            const PcgSetListSlot& sdb1 = written.set_list_maps[0].slots[static_cast<std::size_t>(e.slot)];
            const PcgSetListSlot& sbk1 = written.set_list_bank_maps[0].slots[static_cast<std::size_t>(e.slot)];
            EXPECT_EQ(sdb1.name, e.sdb1_name);
            EXPECT_EQ(sdb1.reference_hex, e.sdb1_reference);
            EXPECT_EQ(sbk1.name, e.sdb1_name);
            EXPECT_EQ(sbk1.ref_type, e.type);
            EXPECT_EQ(sbk1.ref_bank_index, e.bank);
            EXPECT_EQ(sbk1.ref_patch_number, e.patch);
            EXPECT_EQ(sbk1.color, e.color);
            EXPECT_EQ(sbk1.volume, e.volume);
            EXPECT_EQ(sbk1.comment, e.comment);
            EXPECT_EQ(sbk1_slot_settings(slot_record(out, 0, e.slot)).transpose, e.transpose);
        }
        EXPECT_EQ(written.set_list_maps[0].name, "Set List 000");
        EXPECT_EQ(written.set_list_bank_maps[2].name, "Encore");
        // The custom name "My Lead" wins over the patch's own name, "Lead".
        EXPECT_EQ(written.set_list_maps[2].slots[10].name, "My Lead");
        EXPECT_EQ(written.set_list_bank_maps[2].slots[10].ref_patch_number, 4);
        // Lists no placement names are blanked in both stores.
        EXPECT_EQ(written.set_list_maps[3].slots[0].name, "");
        EXPECT_EQ(written.set_list_bank_maps[3].slots[0].name, "");
        EXPECT_EQ(written.set_list_bank_maps[3].slots[0].ref_patch_number, 0);
    }
}

// A placed sound that found no room leaves its slot empty in the new set, though the base's slot
// played a sound of its own there: the keyboard must not play the base's old Organ or Wall under it.
TEST(SetListOutput, ASoundWithNoRoomEmptiesTheBasesOccupiedSlot) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        SCOPED_TRACE(model == PcgModel::Duderu ? "DUDERU" : "NAUTILUS");
        TempDir temp;
        // The same set is written to both paths. Slots 3 and 5 are occupied in both stores, one by
        // a Program and one by a Combination, so each kind of old sound has to be removed.
        auto base_set = [&](const fs::path& path) {
            PcgFixture set(model);
            set.program_bank().names({"Init Program", "Piano", "Organ"});
            set.combination_bank().names({"Init Combi", "Split", "Layer", "Stack", "Wall"});
            set.sdb1(2).list_name(0, "Gig").slot(0, 3, Sdb1Slot{"Old Organ", {1, 0, 2, 6}})
                .slot(0, 5, Sdb1Slot{"Old Wall", {0, 0, 4, 6}});
            set.sbk1(2).list_name(0, "Gig").slot(0, 3, Sbk1Slot{.name = "Old Organ", .patch = 2})
                .slot(0, 5, Sbk1Slot{.name = "Old Wall", .type = 0, .patch = 4});
            return set.write(path);
        };
        const fs::path base = base_set(temp / "BASE.PCG");
        const fs::path out = base_set(temp / "OUT.PCG");
        Project project;
        project.target_set_lists = {{0, "Gig", std::nullopt}};
        project.patches = {placed("p1", "Piano", "000", "000"), placed("p2", "Strings", "000", "003"),
                           placed("p3", "Choir", "000", "005", "Combination")};
        PcgMergePlan plan;
        // p1 has an object and is the control: its name and patch number show that the layout did
        // write, so the empty slots 3 and 5 are its doing. The other two were given no object,
        // hence the -1 for bank and slot.
        plan.patch_references = {reference("p1", "01 00 01 06", "Program", 0, 1),
                                 reference("p2", "00 00 00 00", "Program", -1, -1, "no_capacity"),
                                 reference("p3", "00 00 00 00", "Combination", -1, -1, "no_capacity")};

        const SetListPatchResult result = lay_out_file(out, base, project, &plan);
        ASSERT_TRUE(result.errors.empty()) << result.errors.front();
        const Bytes bytes = read_file_bytes(out);
        EXPECT_EQ(testkit::check_pcg(ByteView(bytes.data(), bytes.size())).problems, std::vector<std::string>{});
        const PcgInventory written = parse_pcg_inventory_bytes(ByteView(bytes));
        EXPECT_EQ(written.set_list_maps[0].slots[0].name, "Piano");
        EXPECT_EQ(written.set_list_bank_maps[0].slots[0].ref_patch_number, 1);
        for (const std::size_t slot : {3u, 5u}) {
            SCOPED_TRACE(slot);
            const PcgSetListSlot& sdb1 = written.set_list_maps[0].slots[slot];
            const PcgSetListSlot& sbk1 = written.set_list_bank_maps[0].slots[slot];
            EXPECT_EQ(sdb1.name, "");
            EXPECT_EQ(sdb1.reference_hex, "00 00 00 00");
            EXPECT_EQ(sbk1.name, "");
            // An empty name is not enough, for a slot without a name could still point at a sound.
            // The reference itself has to count as unassigned.
            EXPECT_FALSE(sbk1_slot_is_assigned(sbk1)) << sbk1.ref_type << "/" << sbk1.ref_patch_number;
        }
    }
}

// The user's own set, scanned as an imported set, in add mode.
struct OwnSet {
    // Declared first and so destroyed last, after the members that hold paths into the folder.
    TempDir temp;
    fs::path mine;
    fs::path out;
    Project project;

    explicit OwnSet(PcgModel model) {
        PcgFixture set(model);
        set.program_bank().names({"Init Program", "Piano", "Organ"});
        set.sdb1(3).list_name(1, "Gig").slot(1, 0, Sdb1Slot{"My Piano", {1, 0, 1, 6}});
        set.sbk1(3).list_name(1, "Gig").slot(1, 0, Sbk1Slot{.name = "My Piano", .color = 5, .patch = 1,
                                                            .comment = "my note"});
        // The user's saved set lies in a folder of its own, which is scanned as the donor; the
        // destination lies outside that folder, so the scan does not take it for a second set.
        // Both are written from one fixture and start out equal.
        mine = set.write(temp / "MINE" / "MINE.PCG");
        out = set.write(temp / "OUT.PCG");
        DonorRecord& donor = project.add_donor_record((temp / "MINE").string());
        scan_donor_record(donor, {.parse_files = false});
        // The same id goes into add_to_package_id below. That pair is what ties the add mode to
        // this donor, so both must change together. The list to add into, "1", is the one named
        // "Gig", which holds My Piano in slot 0.
        donor.set_layout["provenance_package_id"] = "pkg-mine";
        project.output.build_mode = "add";
        project.output.add_to_package_id = "pkg-mine";
        project.output.add_into_set_list = "1";
    }
};

TEST(SetListOutput, AddingIntoTheUsersListKeepsTheirSlots) {
    for (PcgModel model : {PcgModel::Duderu, PcgModel::Nautilus}) {
        OwnSet own(model);
        // Slot 3 of "Gig" is empty, so the sound fits beside My Piano in slot 0.
        PatchSelection organ = placed("p1", "Organ", "001", "003");
        organ.slot_color = 2;
        own.project.patches = {organ};
        PcgMergePlan plan;
        plan.patch_references = {reference("p1", "01 00 02 06", "Program", 0, 2)};
        // Taken before the layout, as the file is rewritten in place of the old one. The whole
        // record is compared, so the colour, the comment and bytes no parser field shows must stay
        // too.
        Bytes before = slot_record(own.out, 1, 0);

        SetListPatchResult result = lay_out_file(own.out, own.mine, own.project, &plan);
        ASSERT_TRUE(result.errors.empty()) << result.errors.front();
        EXPECT_EQ(result.into_set_list, 1);
        // Adding into a list clears nothing; a list laid out anew has its unused slots counted as
        // cleared.
        EXPECT_EQ(result.cleared_slot_count, 0);
        EXPECT_EQ(result.sbk1_cleared_slot_count, 0);
        EXPECT_EQ(slot_record(own.out, 1, 0), before);
        PcgInventory written = parse_pcg_inventory(own.out);
        EXPECT_EQ(written.set_list_bank_maps[1].name, "Gig");
        EXPECT_EQ(written.set_list_bank_maps[1].slots[3].name, "Organ");
        EXPECT_EQ(written.set_list_bank_maps[1].slots[3].ref_patch_number, 2);
        // The new sound carries the settings it was given, as it would in a new list.
        EXPECT_EQ(written.set_list_bank_maps[1].slots[3].color, 2);
    }
}

// Written in memory with the names' check left to the caller: nothing is parsed, and the check
// from a parse of the bytes finds the names as written, or says which slot does not hold its name
// (the bytes as they came back from a drive that changed them).
TEST(SetListOutput, NamesCheckedLaterFromTheCallersParse) {
    TempDir temp;
    const fs::path base = write_set(temp / "BASE.PCG", PcgModel::Duderu);
    Project project;
    project.target_set_lists = {{0, "", std::nullopt}};
    project.patches = {placed("p1", "Piano", "000", "000"), placed("p2", "Organ", "000", "001")};
    PcgMergePlan plan;
    plan.patch_references = {reference("p1", "01 00 01 06", "Program", 0, 1),
                             reference("p2", "01 00 02 06", "Program", 0, 2)};
    Bytes image = read_file_bytes(base);
    std::shared_ptr<const PcgInventory> inventory = shared_pcg_inventory_bytes(ByteView(image), base.string());
    // The image is changed in place and the inventory is handed over by reference. It described
    // the bytes from before the write, and the call leaves it null, so the caller has to parse
    // again before the names can be checked.
    const SetListPatchResult laid =
        apply_plexa_set_list_layout(image, inventory, base.string(), base, project, &plan, true);
    ASSERT_TRUE(laid.errors.empty()) << laid.errors.front();
    EXPECT_TRUE(laid.names_unchecked);
    EXPECT_EQ(inventory, nullptr);

    // Each check works on a copy of `laid`, since a check changes the result: it clears
    // names_unchecked and may add errors.
    SetListPatchResult checked = laid;
    check_written_set_list_names(checked, parse_pcg_inventory_bytes(ByteView(image), base.string()));
    EXPECT_TRUE(checked.errors.empty()) << checked.errors.front();
    EXPECT_FALSE(checked.names_unchecked);
    EXPECT_TRUE(checked.applied);
    EXPECT_TRUE(checked.sbk1_mirrored);

    // The second slot's name changed in SDB1 after the write.
    Bytes changed = image;
    const PcgInventory before_change = parse_pcg_inventory_bytes(ByteView(changed));
    const PcgSetListSlot& slot = before_change.set_list_maps.at(0).slots.at(1);
    ASSERT_EQ(slot.name, "Organ");
    // The offset counts from the start of the image. "Organ" becomes "Xrgan" in SDB1 alone, SBK1
    // staying as written, and that one byte must be enough to refuse the result and take back both
    // applied and sbk1_mirrored.
    changed[static_cast<std::size_t>(slot.name_offset)] = 'X';
    SetListPatchResult refused = laid;
    check_written_set_list_names(refused, parse_pcg_inventory_bytes(ByteView(changed), base.string()));
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_NE(refused.errors[0].find("Set List 000 slot 001"), std::string::npos) << refused.errors[0];
    EXPECT_FALSE(refused.applied);
    EXPECT_FALSE(refused.sbk1_mirrored);
    // Checked once: a second check of the same result adds nothing.
    check_written_set_list_names(refused, parse_pcg_inventory_bytes(ByteView(changed), base.string()));
    EXPECT_EQ(refused.errors.size(), 1u);
}

TEST(SetListOutput, RefusalsLeaveTheFileByteIdentical) {
    // `into` is the list the user chose. It is also the list the sound is placed in, except for
    // "new", where the sound goes to list 001. An empty `change` leaves the placement as it is.
    struct Case {
        const char* name;
        std::string into;
        std::string slot;
        std::function<void(PatchSelection&, Project&)> change;
        std::string error;
    };
    // The first three cases fail on where the sound goes: an occupied slot, a list beyond the
    // three the set has, and a list with nothing in it. The others fail on a value just as it was
    // given: transpose 30 over 24, a volume that is text, colour 20 over 15 and eqTrim 120 over
    // 99.
    const Case cases[] = {
        {"own sound's slot", "1", "000", nullptr,
         "Slot 000 of your Set List 001 Gig holds your sound My Piano, and your new sound Organ is placed there. "
         "Your own sounds are never replaced: move Organ to an empty slot."},
        {"missing list", "9", "003", nullptr,
         "Your Set List 009 is not in your set any more. Choose another of your Set Lists, or \"A new empty Set "
         "List\"."},
        {"empty list", "2", "003", nullptr,
         "Your Set List 002 is empty in your saved set. Choose \"A new empty Set List\", or another of your Set "
         "Lists."},
        {"transpose", "1", "003", [](PatchSelection& p, Project&) { p.slot_settings = {{"transpose", 30}}; },
         "Set List 001 slot 003 (Organ): transpose must be -24..24, got 30."},
        {"volume type", "1", "003", [](PatchSelection& p, Project&) { p.slot_settings = {{"volume", "loud"}}; },
         "Set List 001 slot 003 (Organ): volume must be a whole number 0..127, got loud."},
        {"colour", "1", "003", [](PatchSelection& p, Project&) { p.slot_color = 20; },
         "Set List 001 slot 003 (Organ): color must be 0..15, got 20."},
        {"list settings", "new", "003",
         [](PatchSelection&, Project& project) {
             project.output.build_mode = "new";
             project.target_set_lists = {{1, "Show", Json{{"eqTrim", 120}}}};
         },
         "Set List 001 settings: eqTrim must be 0..99, got 120."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnSet own(PcgModel::Nautilus);
        own.project.output.add_into_set_list = c.into;
        PatchSelection organ = placed("p1", "Organ", c.into == "new" ? "001" : c.into, c.slot);
        // The change has to run before the placement is copied into the project; made later, it
        // would alter `organ` alone and the layout would not see it.
        if (c.change) c.change(organ, own.project);
        own.project.patches = {organ};
        PcgMergePlan plan;
        plan.patch_references = {reference("p1", "01 00 02 06", "Program", 0, 2)};
        Bytes before = read_file_bytes(own.out);
        SetListPatchResult result = lay_out_file(own.out, own.mine, own.project, &plan);
        // The whole list is compared, so a second error beside the expected one fails the case
        // too.
        EXPECT_EQ(result.errors, std::vector<std::string>{c.error});
        EXPECT_FALSE(result.applied);
        EXPECT_EQ(read_file_bytes(own.out), before);
    }
}

TEST(SetListOutput, MovedListsGoToListsNoPlacementUses) {
    OwnSet own(PcgModel::Duderu);
    own.project.output.build_mode = "new";
    own.project.output.master_pcg_path = own.mine.string();
    // Own list 001 moves; list 002 keeps its own placement, so 001 must go to 000.
    own.project.patches = {placed("p1", "Organ", "001", "003"), placed("p2", "Bass", "002", "004")};
    PcgMergePlan plan;
    plan.patch_references = {reference("p1", "01 00 02 06", "Program", 0, 2), reference("p2", "01 00 01 06", "Program", 0, 1)};
    SetListPatchResult result = lay_out_file(own.out, own.mine, own.project, &plan);
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(own.project.patches[0].target_set_list_index, "000");
    EXPECT_EQ(own.project.patches[1].target_set_list_index, "002");
    EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(),
                        "Extend build: Set List 001 belongs to the base set and was preserved; the added sounds "
                        "were authored into empty Set List 000 instead."),
              result.warnings.end());
    PcgInventory written = parse_pcg_inventory(own.out);
    EXPECT_EQ(written.set_list_maps[0].slots[3].name, "Organ");
    EXPECT_EQ(written.set_list_maps[1].slots[0].name, "My Piano");
    EXPECT_EQ(written.set_list_maps[2].slots[4].name, "Bass");

    // With no free list left, add mode refuses and writes nothing.
    OwnSet full(PcgModel::Duderu);
    // No list is chosen now, so the added sounds need an empty one. Placements use 000 and 002,
    // and 001 is the user's own: of three lists none is left. The refusal comes without a merge
    // plan being given.
    full.project.output.add_into_set_list = "";
    full.project.patches = {placed("p1", "Organ", "001", "003"), placed("p2", "Bass", "000", "004"),
                            placed("p3", "Lead", "002", "005")};
    Bytes before = read_file_bytes(full.out);
    result = lay_out_file(full.out, full.mine, full.project);
    EXPECT_EQ(result.errors, std::vector<std::string>{std::string(NO_EMPTY_SET_LIST)});
    EXPECT_EQ(read_file_bytes(full.out), before);
}

TEST(SetListOutput, EarlyStops) {
    TempDir temp;
    Project project;
    // Neither file exists, yet the answer is a warning about the placements and not an error: the
    // empty project is noticed first. With one placement added, the same paths give the missing
    // destination instead.
    SetListPatchResult result = lay_out_file(temp / "none.PCG", temp / "none2.PCG", project);
    EXPECT_EQ(result.warnings,
              std::vector<std::string>{"No occupied target Plexa slots; PCG Set List layout was not changed."});
    project.patches = {placed("p1", "Organ", "000", "003")};
    result = lay_out_file(temp / "none.PCG", temp / "none2.PCG", project);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Destination PCG does not exist: " + (temp / "none.PCG").string()});
    // A set with a Program bank but neither Set List store. It parses as a .PCG, and the same file
    // serves as source and destination, so the lack of lists is what stops the layout.
    PcgFixture bare(PcgModel::Nautilus);
    bare.program_bank();
    fs::path no_lists = bare.write(temp / "BARE.PCG");
    result = lay_out_file(no_lists, no_lists, project);
    EXPECT_EQ(result.errors, std::vector<std::string>{"The set the export builds on holds no Set Lists that could be read, so none can be written into it."});
}

}  // namespace setlist_output_test
}  // namespace quorvex
