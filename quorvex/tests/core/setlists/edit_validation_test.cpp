/*
 * Applies Set List changes to a small generated set and checks the sentences check_edit returns
 * when the bytes written differ from what was declared. Edit holds both sides, before and after,
 * as file buffers with a reference index built from them. A test either lets apply_set_list make
 * the change or patches the after bytes by hand, in which case it must rebuild the after index
 * before checking. The declarations are then made true or deliberately false, and an empty list of
 * sentences means that they hold.
 */
#include "core/setlists/edit_validation.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"

namespace quorvex::edit_validation {
namespace {

using list_editing::FileBuffers;
using list_editing::SlotInstruction;
using testkit::PcgFixture;
using testkit::PcgModel;
using Action = SlotInstruction::Action;

// Slot n of Set List 0 plays Program 0/n for n from 1 to 3, so a slot's number also tells which
// sound it held before a change.
Bytes set_bytes() {
    PcgFixture pcg(PcgModel::Nautilus);
    // Distinct contents, so that each Program is a sound of its own.
    auto& bank = pcg.program_bank().count(8);
    const char* names[] = {"Keys", "Pad", "Lead", "Bass"};
    // The seeds run from 11 to 14. Equal contents would let a copy from the wrong Program pass as
    // the right one.
    for (std::uint8_t i = 0; i < 4; ++i)
        bank.object(i, testkit::pcg_program_record(PcgModel::Nautilus, {.name = names[i], .fill_seed = static_cast<std::uint8_t>(11 + i)}));
    pcg.sbk1(2)
        .slot(0, 1, {.name = "Pad", .bank = 0, .patch = 1})
        .slot(0, 2, {.name = "Lead", .bank = 0, .patch = 2})
        .slot(0, 3, {.name = "Bass", .bank = 0, .patch = 3});
    return pcg.bytes();
}

// The indexes are snapshots: writing into after_data does not update after, so a test that patches
// bytes must call build_index again.
struct Edit {
    FileBuffers before_data;
    FileBuffers after_data;
    ReferenceIndex before;
    ReferenceIndex after;
    list_editing::TouchedSlots touched;

    explicit Edit(const Json& change) {
        before_data = {{"primary", set_bytes()}};
        after_data = before_data;
        // Sources are read from before_data while after_data is written, which is what lets one
        // change swap two slots.
        touched = list_editing::apply_set_list(after_data, change, before_data);
        before = ref_index::build_index(before_data["primary"]);
        after = ref_index::build_index(after_data["primary"]);
    }
    // Without a declaration there is nothing to hold the edit to, so a test passes just the claims
    // it wants judged.
    std::vector<std::string> check(EditDeclarations declared) const {
        return check_edit(before, before_data, after, after_data, declared);
    }
};

TEST(EditValidation, TouchedSlotsPlayWhatTheChangeChose) {
    // A slots entry reads target list, target slot, source list, source slot, and a source list of
    // -1 empties the target. Here slots 1 and 2 swap, slot 3 is emptied and slot 6 is assigned
    // Program 0/003.
    Edit edit({{"slots", {{0, 1, 0, 2}, {0, 2, 0, 1}, {0, 3, -1, 0}}}, {"slotNames", {{0, 1, "Named"}}},
               {"assign", {{0, 6, "Program", 0, 3}}}});
    EXPECT_EQ(edit.check({}), std::vector<std::string>{});
    EditDeclarations declared;
    declared.touched_slots = edit.touched;
    EXPECT_EQ(edit.check(declared), std::vector<std::string>{});

    // Declarations that do not match what was written, each named once, in slot order given.
    EditDeclarations wrong;
    // Self claims that slot 1 still plays its own content, but it now plays Program 0/002, taken
    // from slot 2.
    wrong.touched_slots.set({"primary", 0, 1}, {Action::Self});
    wrong.touched_slots.set({"primary", 0, 3}, {Action::Copy, "", 0, 2});
    // The slot was given Program 0/003, so a declaration that is off by one patch must be noticed.
    wrong.touched_slots.set({"primary", 0, 6}, {Action::Assign, "Program", 0, 2});
    // This edit has no companion file, and the expected sentences hold none for this key.
    wrong.touched_slots.set({"companion", 0, 2}, {Action::Empty});
    EXPECT_EQ(edit.check(wrong), (std::vector<std::string>{
                                     "Set List 000 slot 001: plays other content than intended",
                                     "Set List 000 slot 003: plays other content than intended",
                                     "Set List 000 slot 006: plays other content than intended",
                                 }));
}

TEST(EditValidation, CopiesAndRenames) {
    Edit edit(Json::object());
    ASSERT_TRUE(edit.before.objects.contains({"Program", 0, 1}));
    const ref_index::ObjectEntry entry = *edit.after.objects.find({"Program", 0, 1});
    const ref_index::ObjectEntry copy_entry = *edit.after.objects.find({"Program", 0, 5});
    // A reference, so the copies below write straight into the edit's own buffer.
    Bytes& after = edit.after_data["primary"];
    // Slot 5 becomes a copy of slot 1 (its identity tag kept); slot 2 is renamed.
    std::copy(after.begin() + entry.offset + 4, after.begin() + entry.offset + entry.size, after.begin() + copy_entry.offset + 4);
    const ref_index::ObjectEntry lead = *edit.after.objects.find({"Program", 0, 2});
    Bytes name = testkit::pcg_name_field("Solo");
    // The name field starts right after the four tag bytes, so the tag of Program 0/002 stays
    // untouched.
    std::copy(name.begin(), name.end(), after.begin() + lead.offset + 4);
    edit.after = ref_index::build_index(after);

    EditDeclarations declared;
    declared.copies = {{{"Program", 0, 1}, {"Program", 0, 5}}};
    // The first rename was really made. Program 0/003 is still called Bass, and Program 9/000 does
    // not exist, which is reported as not renamed rather than thrown.
    declared.renames = {{{"Program", 0, 2}, "Solo"}, {{"Program", 0, 3}, "Bass 2"}, {{"Program", 9, 0}, "Gone"}};
    EXPECT_EQ(edit.check(declared), (std::vector<std::string>{"Program 0/003 was not renamed", "Program 9/000 was not renamed"}));
    declared.renames.clear();
    // Program 0/005 holds the bytes of Program 0/001 (seed 12), so naming Program 0/000 (seed 11)
    // as its source must fail.
    declared.copies = {{{"Program", 0, 0}, {"Program", 0, 5}}};
    EXPECT_EQ(edit.check(declared), std::vector<std::string>{"the copy at Program 0/005 is not the sound it was copied from"});
}

TEST(EditValidation, SoundsBroughtInArriveWhole) {
    Edit edit(Json::object());
    Bytes brought = testkit::pcg_program_record(PcgModel::Nautilus, {.name = "Visitor"});
    const ref_index::ObjectEntry entry = *edit.after.objects.find({"Program", 0, 6});
    Bytes& after = edit.after_data["primary"];
    // The first four bytes are left out on both sides, so the place keeps its own tag.
    std::copy(brought.begin() + 4, brought.end(), after.begin() + entry.record_start() + 4);
    edit.after = ref_index::build_index(after);
    // Changed after the record was written, so the declared and the stored record now differ in
    // their first byte, and the check must still accept them.
    brought[0] = 0x7F;  // the identity tag is the bank's own, not the other set's

    // What each of its references reached in its own set.
    Json reached_there = Json::object();
    // A Program that owns no references gives a null pointer here, and the map then stays empty.
    if (const auto* held = edit.after.owned().find({"Program", 0, 6}))
        for (const ref_index::Reference& reference : *held) {
            std::optional<Reach> reach = reached(edit.after, edit.after_data, &reference);
            // Map keys join field and index, as in timbre:99. The value is a key where the
            // reference was reached by key, otherwise the bank and slot it reached.
            reached_there[reference.field + ":" + std::to_string(reference.index)] =
                reach->how == "key" ? Json{{"key", *reach->key}} : Json{{"coord", {reach->bank, reach->slot}}};
        }
    EditDeclarations declared;
    declared.replaces = {{{"Program", 0, 6}, brought, reached_there}};
    EXPECT_EQ(edit.check(declared), std::vector<std::string>{});
    // The bytes still match. One additional expected reference is enough for the sound to count as
    // naming other things.
    declared.replaces[0].references["timbre:99"] = {{"coord", {0, 1}}};
    EXPECT_EQ(edit.check(declared),
              std::vector<std::string>{"the sound brought into Program 0/006 names other things than in its own set"});
    // The added reference is still declared, yet a single sentence is expected: once the contents
    // differ, the references are not reported as well.
    declared.replaces[0].record[100] ^= 0xFF;
    EXPECT_EQ(edit.check(declared), std::vector<std::string>{"Program 0/006 does not hold the sound brought in"});
}

TEST(EditValidation, PlaceWords) {
    EXPECT_EQ(say_slot("primary", 4, 17), "Set List 004 slot 017");
    EXPECT_EQ(say_slot("companion", 4, 17), "Set List 004 slot 017 (Set List file)");
    ref_index::Reference timbre;
    timbre.file = "primary";
    timbre.owner = {"Combination", 3, 42};
    timbre.field = "timbre";
    timbre.index = 5;
    EXPECT_EQ(owner_words(timbre), "Combination 3/042 timbre 5");
    // The copy keeps the field timbre and index 5, but a Set List slot is named by its place
    // alone, so neither appears in the words.
    ref_index::Reference slot = timbre;
    slot.file = "companion";
    slot.owner = {"SetList", 4, 17};
    EXPECT_EQ(owner_words(slot), "Set List 004 slot 017 (Set List file)");
}

}  // namespace
}  // namespace quorvex::edit_validation
