/*
 * Checks placing a sound on a target slot and then clearing, moving or copying it.
 * place_patch_on_target turns a loose JSON payload into a PatchSelection, either new or written
 * over the first one already on that slot. The other calls find placements by list, slot and bank
 * after normalising them, and report an empty source with a false result instead of an exception.
 * The last test adds a donor set read from disk, whose occupied slots may not be overwritten in
 * add mode.
 */
#include "core/sets/twin_copies.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/sets/scanner.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::PcgFixture;
using testkit::PcgModel;
using testkit::TempDir;

// Lists 0 and 5 exist and 9 does not, which the refusal and label checks rely on. Two of the four
// KSC names contain "userbank" in different case.
Project project_with_donor() {
    Project project;
    DonorRecord donor;
    donor.id = "donor_1";
    donor.name = "Donor";
    donor.root_path = "/sets/Donor";
    for (const char* path : {"/sets/Donor/Piano.KSC", "/sets/Donor/UserBank.KSC", "/sets/Donor/Strings.KSC",
                             "/sets/Donor/my_userbank.ksc"}) {
        FileRecord ksc;
        ksc.path = path;
        donor.ksc_files.push_back(ksc);
    }
    project.donor_records.push_back(donor);
    project.target_set_lists = {{0, "Gig", std::nullopt}, {5, "Five", std::nullopt}};
    return project;
}

// A complete, valid request. Keys in extra overwrite the defaults one by one, and a null value
// replaces a default too, so a test states only what it varies.
Json payload(Json extra = Json::object()) {
    Json out = {{"donor_record_id", "donor_1"}, {"target_slot", "007"}, {"type", "Program"}, {"bank", "INT-A"},
                {"slot", "003"}, {"name", "Grand"}, {"pcg_file", "SET.PCG"}};
    for (auto& [key, value] : extra.items()) out[key] = value;
    return out;
}

// Builds the placement by hand, bypassing place_patch_on_target, so target_label and the source
// fields keep their defaults.
PatchSelection placed_on_slot(std::string id, std::string list, std::string slot, std::string name = "Sound") {
    PatchSelection patch;
    patch.id = std::move(id);
    patch.type = "Program";
    patch.donor_record_id = "donor_1";
    patch.name = std::move(name);
    patch.target_bank = "SETLIST";
    patch.target_set_list_index = std::move(list);
    patch.target_slot = std::move(slot);
    return patch;
}

// Keeps vector order, so comparing the result checks both which placements remain and how they are
// ordered.
std::vector<std::string> ids(const Project& project) {
    std::vector<std::string> out;
    for (const PatchSelection& patch : project.patches) out.push_back(patch.id);
    return out;
}

template <typename F>
std::string refusal_message(F&& action) {
    try {
        action();
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(no refusal)";
}

TEST(PlexaPlace, NewPlacementRecordsItsSource) {
    Project project = project_with_donor();
    // A marker no real timestamp equals, which makes any update visible.
    project.updated_at = "then";
    // Mixes spellings on purpose: list 0 as a number, the source list with spaces around it and
    // the colour as text. They must end up as "000", "012" and 7.
    PatchSelection& placed = place_patch_on_target(
        project, payload({{"target_set_list_index", 0}, {"set_list_index", " 012 "}, {"reference_hex", "01020306"},
                          {"inferred_type", "Program"}, {"inferred_bank", "INT-B"}, {"inferred_slot", "009"},
                          {"slot_comment", ""}, {"slot_color", "7"}}));
    // Eight hex digits, a hyphen and three more. Ids made by copy_target_slot have twelve hex
    // digits and no hyphen, so code that reads ids must accept both shapes.
    EXPECT_TRUE(std::regex_match(placed.id, std::regex("patch_[0-9a-f]{8}-[0-9a-f]{3}")));
    EXPECT_EQ(placed.target_bank, "SETLIST");
    EXPECT_EQ(placed.target_set_list_index, "000");
    EXPECT_EQ(placed.target_slot, "007");
    EXPECT_EQ(placed.target_label, "Gig 007");
    EXPECT_EQ(placed.slot_display_text, "Grand");
    // An empty comment is a value of its own, distinct from no comment at all, which stays unset.
    EXPECT_EQ(placed.slot_comment, std::optional<std::string>(""));
    EXPECT_EQ(placed.slot_color, 7);
    EXPECT_EQ(placed.notes, "Placed from donor Set List slot. Raw ref=01020306; inferred=Program INT-B 009");
    EXPECT_EQ(placed.source_donor_name, "Donor");
    EXPECT_EQ(placed.source_pcg_path, "SET.PCG");  // no main .PCG found: the payload's file
    EXPECT_EQ(placed.source_set_list_index, "012");
    EXPECT_EQ(placed.source_set_list_slot, "003");
    EXPECT_EQ(placed.source_reference_name, "Grand");
    // All four KSC files are recorded as sources, and those with "userbank" in the name, in any
    // case, are listed a second time on their own.
    EXPECT_EQ(placed.source_ksc_paths.size(), 4u);
    EXPECT_EQ(placed.source_userbank_ksc_paths,
              (std::vector<std::string>{"/sets/Donor/UserBank.KSC", "/sets/Donor/my_userbank.ksc"}));
    EXPECT_NE(project.updated_at, "then");
}

TEST(PlexaPlace, PayloadValuesAreReadLeniently) {
    struct Case {
        const char* name;
        Json extra;
        std::string field;
        std::string expected;
    };
    // A missing name is built from type, bank and slot, leaving out blank parts, and a bank of 0
    // counts as blank. Notes mention a Set List slot only when inferred_type is given; a bank
    // alone is not enough. Display text is cut to 24 characters. Colours are clamped to 0 to 15,
    // so 20 becomes 15 and -3 becomes 0, while absent or unreadable ones become -1.
    const Case cases[] = {
        {"default name", {{"name", ""}, {"type", "Combination"}}, "name", "Combination INT-A 003"},
        {"bare default name", {{"name", nullptr}, {"type", ""}, {"bank", 0}, {"slot", ""}}, "name", "Program"},
        {"grid notes", {{"inferred_bank", "X"}}, "notes", "Placed from PCG source grid"},
        {"notes with type only", {{"inferred_type", "Program"}}, "notes",
         "Placed from donor Set List slot. Raw ref=unknown; inferred=Program"},
        {"long display text", {{"slot_display_text", std::string(30, 'd')}}, "display", std::string(24, 'd')},
        {"blank display text", {{"slot_display_text", "   "}, {"name", std::string(30, 'n')}}, "display", std::string(24, 'n')},
        {"colour absent", {}, "color", "-1"},
        {"colour 0", {{"slot_color", 0}}, "color", "0"},
        {"colour 20", {{"slot_color", 20}}, "color", "15"},
        {"colour -3", {{"slot_color", -3}}, "color", "0"},
        {"colour red", {{"slot_color", "red"}}, "color", "-1"},
        {"colour empty text", {{"slot_color", ""}}, "color", "-1"},
        {"comment absent", {}, "comment", "(none)"},
        {"list index 5", {{"target_set_list_index", 5}}, "list", "005"},
        {"list text 5", {{"target_set_list_index", " 5 "}}, "list", "005"},
        {"slot written with one digit", {{"target_slot", " 7 "}}, "slot", "007"},
        {"no source list: no companion", {}, "companion", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project per case, or the second case would update the first placement instead of
        // creating one.
        Project project = project_with_donor();
        const PatchSelection& placed = place_patch_on_target(project, payload(c.extra));
        // Any field name not listed falls through to source_setlist_pcg_path, so a new field needs
        // its own branch before the last one.
        const std::string actual = c.field == "name"      ? placed.name
                                   : c.field == "notes"   ? placed.notes
                                   : c.field == "display" ? placed.slot_display_text
                                   : c.field == "color"   ? std::to_string(placed.slot_color)
                                   : c.field == "comment" ? placed.slot_comment.value_or("(none)")
                                   : c.field == "list"    ? placed.target_set_list_index
                                   : c.field == "slot"    ? placed.target_slot
                                                          : placed.source_setlist_pcg_path;
        EXPECT_EQ(actual, c.expected);
    }
}

TEST(PlexaPlace, PlacingOnATakenSlotUpdatesTheFirstPlacementThere) {
    Project project = project_with_donor();
    // Two placements share slot 007, and only the earlier one may change.
    project.patches = {placed_on_slot("other", "000", "001"), placed_on_slot("first", "000", "007", "Old"),
                       placed_on_slot("second", "000", "007", "Old too")};
    PatchSelection& first = project.patches[1];
    // Old values planted to show what survives an update. Selection, file paths, hashes and
    // resolution status are reset for the new sound, while the file reasons and the pinned bank
    // are kept.
    first.selected = false;
    first.required_file_paths = {"a.ksf"};
    first.required_file_reasons["a.ksf"] = "kept";
    first.file_hashes["a.ksf"] = "abc";
    first.pin_target_bank = "U-A";
    first.resolution_status = "resolved";

    // "7" and "007" are one slot of the keyboard.
    PatchSelection& placed = place_patch_on_target(project, payload({{"target_slot", "7"}}));
    // Comparing addresses proves the element was updated where it stood, not removed and added
    // again.
    EXPECT_EQ(&placed, &project.patches[1]);
    EXPECT_EQ(ids(project), (std::vector<std::string>{"other", "first", "second"}));
    EXPECT_EQ(placed.name, "Grand");
    EXPECT_TRUE(placed.selected);
    EXPECT_TRUE(placed.required_file_paths.empty());
    EXPECT_TRUE(placed.file_hashes.empty());
    EXPECT_EQ(*placed.required_file_reasons.find("a.ksf"), "kept");
    EXPECT_EQ(placed.pin_target_bank, "U-A");
    EXPECT_EQ(placed.resolution_status, "planned");
    EXPECT_EQ(project.patches[2].name, "Old too");
}

TEST(PlexaPlace, RefusalsComeInOrderAndChangeNothing) {
    struct Case {
        const char* name;
        Json extra;
        std::string expected;
    };
    // Some cases break two rules at once to fix the order of the checks: the donor comes first,
    // then the slot, then the list. A numeric 0 is read as no slot, although the number 0 is a
    // valid list index.
    const Case cases[] = {
        {"set gone", {{"donor_record_id", "gone"}, {"target_slot", ""}}, "The set this sound came from is no longer imported."},
        {"no donor id", {{"donor_record_id", nullptr}}, "The set this sound came from is no longer imported."},
        {"blank slot", {{"target_slot", "  "}, {"target_set_list_index", "9"}}, "Choose a Set List slot."},
        {"slot number 0", {{"target_slot", 0}}, "Choose a Set List slot."},
        {"list not defined", {{"target_set_list_index", "9"}}, "Set List 009 is not in the set you are building: choose a Set List on the Set Lists page, then add the sound again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project project = project_with_donor();
        const Project before = project;
        EXPECT_EQ(refusal_message([&] { place_patch_on_target(project, payload(c.extra)); }), c.expected);
        EXPECT_EQ(project, before);
    }
    // With no lists defined, the call first adds the default list and only then refuses 005, so
    // unlike the cases above this refusal leaves a change behind. The next placement lands on that
    // list and takes its name for the label.
    Project bare = project_with_donor();
    bare.target_set_lists.clear();
    EXPECT_EQ(refusal_message([&] { place_patch_on_target(bare, payload({{"target_set_list_index", "005"}})); }),
              "Set List 005 is not in the set you are building: choose a Set List on the Set Lists page, then add the sound again.");
    ASSERT_EQ(bare.target_set_lists.size(), 1u);  // the default list stays
    EXPECT_EQ(bare.target_set_lists[0].name, "Set List 000");
    EXPECT_EQ(place_patch_on_target(bare, payload()).target_label, "Set List 000 007");
}

TEST(PlexaSlots, ClearMoveAndCopy) {
    Project project = project_with_donor();
    // Two slots hold two placements each, and e is about to go to another bank, so each call must
    // show which of several candidates it picks.
    project.patches = {placed_on_slot("a", "000", "001", "A"), placed_on_slot("b", "000", "001", "B"), placed_on_slot("c", "005", "003", "C"),
                       placed_on_slot("d", "005", "003", "D"), placed_on_slot("e", "002", "009", "E")};
    project.patches[4].target_bank = "BANK";
    project.updated_at = "then";

    EXPECT_FALSE(clear_target_slot(project, "2", "009"));  // another bank
    // Slot 050 is empty, so both calls return nothing and leave the placements on the destination
    // alone.
    EXPECT_FALSE(move_target_slot(project, 0, "050", 5, "003"));
    EXPECT_FALSE(copy_target_slot(project, 0, "050", 5, "003"));
    // Source and destination are compared after normalising: null with "1" and "000" with "001"
    // are one slot. The first placement there is returned and nothing changes.
    EXPECT_EQ(move_target_slot(project, nullptr, "1", "000", "001")->id, "a");  // onto itself
    EXPECT_EQ(copy_target_slot(project, "", "001", 0, "1")->id, "a");
    EXPECT_EQ(project.patches.size(), 5u);
    EXPECT_EQ(project.updated_at, "then");

    // An empty bank means SETLIST. One call removes one placement, the first on the slot, so
    // emptying a doubled slot takes two calls.
    EXPECT_EQ(clear_target_slot(project, nullptr, "001", "")->id, "a");
    EXPECT_EQ(clear_target_slot(project, 0, "1")->id, "b");
    EXPECT_FALSE(clear_target_slot(project, "000", "001"));
    EXPECT_EQ(clear_target_slot(project, 2, "009", "BANK")->id, "e");
    EXPECT_NE(project.updated_at, "then");

    project.patches = {placed_on_slot("a", "000", "001", "A"), placed_on_slot("c", "005", "003", "C"), placed_on_slot("d", "005", "003", "D")};
    // Moving onto an occupied slot clears it completely: c and d both go, not just the first.
    PatchSelection* moved = move_target_slot(project, "000", "001", "5", "3");
    ASSERT_TRUE(moved);
    EXPECT_EQ(ids(project), std::vector<std::string>{"a"});  // both on the destination left
    EXPECT_EQ(moved->target_set_list_index, "005");
    EXPECT_EQ(moved->target_slot, "003");
    EXPECT_EQ(moved->target_label, "Five 003");
    // A move does not require the destination list to exist, unlike place_patch_on_target. Without
    // a list name the label falls back to the bank.
    moved = move_target_slot(project, 5, "003", 9, "005");
    EXPECT_EQ(moved->target_label, "SETLIST 005");  // no Set List 009 in the project

    project.patches = {placed_on_slot("a", "000", "001", "A")};
    project.patches[0].required_file_paths = {"x.ksf"};
    PatchSelection* copy = copy_target_slot(project, 0, "001", 5, "002");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(std::regex_match(copy->id, std::regex("patch_[0-9a-f]{12}")));
    EXPECT_EQ(copy->target_label, "Five 002");
    // The copy must have its own vectors, so a path added to it may not appear in the source.
    copy->required_file_paths.push_back("y.ksf");
    EXPECT_EQ(project.patches[0].required_file_paths, std::vector<std::string>{"x.ksf"});
    // Taken by value because the next call removes the placement just made.
    std::string first_copy = copy->id;
    copy = copy_target_slot(project, 0, "001", 5, "002");  // replaces the earlier copy
    EXPECT_EQ(project.patches.size(), 2u);
    EXPECT_NE(copy->id, first_copy);
    EXPECT_EQ(project.patches[0].target_slot, "001");
}

// The user's own saved set in add mode, whose Set List 005 "Mine" holds "My Piano" on slot 003.
struct OwnSet {
    // Held as a member so the directory with the written PCG lives as long as the project that
    // refers to it.
    TempDir temp;
    Project project = project_with_donor();

    // The file has to be on disk before the scan. The shared package id then ties this donor to
    // the output settings; the lock needs add mode, that id and the list number together.
    OwnSet() {
        PcgFixture pcg(PcgModel::Nautilus);
        pcg.program_bank().count(2).names({"Keys"});
        pcg.sbk1(8).list_name(5, "Mine").slot(5, 3, {.name = "My Piano", .bank = 0, .patch = 0});
        pcg.write(temp / "MINE" / "MINE.PCG");
        DonorRecord& mine = project.add_donor_record((temp / "MINE").string());
        scan_donor_record(mine, {.parse_files = false});
        mine.set_layout["provenance_package_id"] = "pkg-mine";
        project.output.build_mode = "add";
        project.output.add_to_package_id = "pkg-mine";
        project.output.add_into_set_list = "5";
    }
};

TEST(PlexaSlots, LockedSlotsOfTheUsersOwnListAreRefusedBeforeAnyChange) {
    OwnSet own;
    Project& project = own.project;
    // b is planted on the locked slot by hand, since placing it there would be refused. It serves
    // the same-slot request below.
    project.patches = {placed_on_slot("a", "000", "001", "A"), placed_on_slot("b", "005", "003", "B")};
    // The list name and the sound name come from the user's own PCG, not from the project, whose
    // list 5 is called "Five".
    const std::string locked =
        "Slot 003 of your Set List 005 Mine holds your sound My Piano. Your own sounds are never replaced: choose an empty slot.";
    const Project before = project;
    EXPECT_EQ(refusal_message([&] { place_patch_on_target(project, payload({{"target_set_list_index", "5"}, {"target_slot", "3"}})); }),
              locked);
    EXPECT_EQ(refusal_message([&] { move_target_slot(project, 0, "001", 5, "003"); }), locked);
    EXPECT_EQ(refusal_message([&] { copy_target_slot(project, 0, "001", "005", "003"); }), locked);
    EXPECT_EQ(project, before);
    // An empty source and a same-slot request never ask.
    EXPECT_FALSE(move_target_slot(project, 0, "099", 5, "003"));
    EXPECT_EQ(move_target_slot(project, 5, "003", 5, "003")->id, "b");
    // Other slots of the list, and other banks, are free.
    EXPECT_TRUE(move_target_slot(project, 0, "001", 5, "004"));
    // The same list and slot numbers in another bank are a different place, so the lock does not
    // apply.
    EXPECT_NO_THROW(place_patch_on_target(project, payload({{"target_set_list_index", "5"}, {"target_slot", "3"},
                                                            {"target_bank", "BANK"}})));
}

}  // namespace
}  // namespace quorvex
