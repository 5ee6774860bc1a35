// The before-and-after comparison of two states of one set.
#include "core/edit/bank_editing.hpp"

#include <gtest/gtest.h>

#include "support/fixtures/pcg_fixture.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using ref_index::FileBuffers;
using testkit::PcgFixture;
using testkit::PcgIdentity;
using testkit::PcgModel;
using testkit::Sbk1Slot;

// What one state of the test set holds; the defaults are the saved set.
struct SetState {
    // Record 1 of program bank 0. Its name also appears in the words of slot 1, so one rename here
    // touches both an object and a slot that shows it.
    std::string keys_name = "Warm Keys";
    std::uint8_t keys_sound = 9;
    std::string pad_name = "Pad";
    std::uint8_t pad_lead = 0;       // a byte of the record's lead, outside its content
    std::string kit_name = "Rock Kit";
    std::string list_name = "Live";
    std::uint8_t list_setting = 0;   // first byte of the list's settings block
    // Points at program 0/1, Warm Keys, but has a name of its own, which is why its words read
    // "Solo (Warm Keys)".
    Sbk1Slot slot1 = {.name = "Solo", .bank = 0, .patch = 1};
    // When true, the set lists go into a second buffer under COMPANION and the primary file holds
    // none.
    bool companion = false;
};

// The seed fills the record's content and so stands for its sound: the same name with another seed
// is a changed sound, the same seed with another name is a plain rename.
Bytes program(std::string name, std::uint8_t seed) {
    return testkit::pcg_program_record(PcgModel::Nautilus, {.name = std::move(name), .fill_seed = seed});
}

// Fills four slots of list 0, one for each form of slot words: nameless, the one tests vary, one
// of type 2, and one aimed at patch 99, which the program bank does not have. Slots from 4 on stay
// unset.
void add_set_lists(PcgFixture& pcg, const SetState& state) {
    auto& lists = pcg.sbk1(2);
    lists.list_name(0, state.list_name).list_name(1, "Spare");
    lists.slot(0, 0, {.name = "", .color = 1, .bank = 0, .patch = 0});
    lists.slot(0, 1, state.slot1);
    lists.slot(0, 2, {.name = "", .type = 2, .bank = 3, .patch = 4});
    lists.slot(0, 3, {.name = "Ghost", .bank = 0, .patch = 99});
    Bytes trailer(16, 0);
    // Only this byte of the block varies, so a list can differ while its name and slots stay
    // equal.
    trailer[0] = state.list_setting;
    lists.trailer(0, trailer);
}

// Turns a state into file bytes keyed the way compare expects them. Two calls with equal states
// must give equal bytes, or the tests would see rows that no edit caused.
FileBuffers state_of(const SetState& state) {
    PcgFixture pcg(PcgModel::Nautilus);
    Bytes pad = program(state.pad_name, 3);
    auto& bank = pcg.program_bank(PcgIdentity::internal(0)).count(4);
    bank.object(0, program("Grand", 1)).object(1, program(state.keys_name, state.keys_sound)).object(2, pad);
    // Writes the pad a second time as a raw record with changed lead bytes. Name and fill stay
    // those of the pad above, so the record differs while its sound does not.
    if (state.pad_lead) {
        Bytes raw = pad;
        raw[0] = 0;
        raw[1] = state.pad_lead;
        bank.record(2, raw);
    }
    pcg.drum_kit_bank(PcgIdentity::internal(0)).name(0, state.kit_name);
    // The lists are written to one file or the other, never to both.
    if (!state.companion) add_set_lists(pcg, state);
    FileBuffers files{{std::string(ref_index::PRIMARY), pcg.bytes()}};
    if (state.companion) {
        PcgFixture lists(PcgModel::Nautilus);
        add_set_lists(lists, state);
        files[std::string(ref_index::COMPANION)] = lists.bytes();
    }
    return files;
}

TEST(BankEditing, SameStatesGiveNoRows) {
    // All three arrays are present even when empty, so a reader of the rows need not test for the
    // keys.
    Json rows = bank_editing::compare(state_of({}), state_of({}));
    EXPECT_EQ(rows.dump(), R"({"objects":[],"setListSlots":[],"setLists":[]})");
}

TEST(BankEditing, ObjectRowsTellHowARecordChanged) {
    SetState after;
    after.keys_name = "Soft Keys";  // only renamed
    after.pad_lead = 7;             // content and name equal, record not
    after.kit_name = "Jazz Kit";
    Json rows = bank_editing::compare(state_of({}), state_of(after));
    // Three edits give three rows. The index lookups below rely on the order: the drum kit comes
    // before the programs, and the programs follow by slot.
    ASSERT_EQ(rows["objects"].size(), 3u) << rows.dump();
    EXPECT_EQ(rows["objects"][0]["item"]["kind"], "DrumKit");
    EXPECT_TRUE(rows["objects"][0]["item"].contains("position"));
    EXPECT_EQ(rows["objects"][0]["change"], "renamed");
    EXPECT_EQ(rows["objects"][1].dump(),
              R"({"item":{"kind":"Program","bank":0,"slot":1},"before":"Warm Keys","after":"Soft Keys","change":"renamed"})");
    // The pad has the same name and content on both sides, so neither "renamed" nor "sound" fits,
    // and the changed lead is told as "references".
    EXPECT_EQ(rows["objects"][2]["change"], "references");
    EXPECT_TRUE(rows["setLists"].empty());
    // Slot 1 shows the renamed program, yet gets no row: a slot row needs a change in the slot
    // itself, not in the words of its target.
    EXPECT_TRUE(rows["setListSlots"].empty());

    SetState resounded;
    resounded.keys_name = "Soft Keys";
    // Name and sound change together here. The result is one row, where "sound" takes precedence
    // over "renamed" and both names are still given.
    resounded.keys_sound = 10;
    rows = bank_editing::compare(state_of({}), state_of(resounded));
    ASSERT_EQ(rows["objects"].size(), 1u);
    EXPECT_EQ(rows["objects"][0]["change"], "sound");
    EXPECT_EQ(rows["objects"][0]["before"], "Warm Keys");
    EXPECT_EQ(rows["objects"][0]["after"], "Soft Keys");
}

TEST(BankEditing, SetListRowsAndSlotWords) {
    SetState renamed;
    renamed.list_name = "Stage";
    Json rows = bank_editing::compare(state_of({}), state_of(renamed));
    EXPECT_EQ(rows["setLists"].dump(), R"([{"list":0,"before":"Live","after":"Stage"}])");
    EXPECT_TRUE(rows["setListSlots"].empty());

    SetState settings;
    settings.list_setting = 1;
    rows = bank_editing::compare(state_of({}), state_of(settings));
    // Before and after read the same because only the settings byte went from 0 to 1; the row
    // itself is the sign of the change.
    EXPECT_EQ(rows["setLists"].dump(), R"([{"list":0,"before":"Live","after":"Live"}])");

    SetState slots;
    // A default slot counts as empty, so clearing it is told as "empty" and not as an unnamed
    // program.
    slots.slot1 = {};
    rows = bank_editing::compare(state_of({}), state_of(slots));
    EXPECT_TRUE(rows["setLists"].empty());
    EXPECT_EQ(rows["setListSlots"].dump(), R"j([{"list":0,"slot":1,"before":"Solo (Warm Keys)","after":"empty"}])j");
    // With the slot named like its program, the words give the name once instead of "Warm Keys
    // (Warm Keys)".
    slots.slot1 = {.name = "Warm Keys", .bank = 0, .patch = 1};
    rows = bank_editing::compare(state_of({}), state_of(slots));
    EXPECT_EQ(rows["setListSlots"][0]["after"], "Warm Keys");
}

// A save keeps what it read of the set as saved for the next save of the same bytes, and hands
// the edited file's inventory on from its checks: the rows must be those of a comparison afresh.
TEST(BankEditing, AKeptSideAndInventoryGiveTheRowsOfAFreshComparison) {
    // The result views the buffers of its argument, so the states are held in named locals for as
    // long as the views and the kept side are used.
    auto files = [](const FileBuffers& state) {
        bank_editing::StateFiles out{ByteView(state.at(std::string(ref_index::PRIMARY))), std::nullopt};
        if (state.contains(std::string(ref_index::COMPANION)))
            out.companion = ByteView(state.at(std::string(ref_index::COMPANION)));
        return out;
    };
    // Each edit changes one field, and together they bring out rename, sound, references, list and
    // slot rows.
    std::vector<SetState> edits(5);
    edits[0].keys_name = "Soft Keys";
    edits[1].keys_sound = 10;
    edits[2].pad_lead = 7;
    edits[3].list_name = "Stage";
    edits[4].slot1 = {};
    for (const bool companion : {false, true}) {
        SetState base;
        base.companion = companion;
        const FileBuffers saved = state_of(base);
        // Read once from the saved bytes and reused for all five edits, so a comparison that
        // altered it would show in a later round.
        const bank_editing::CompareSide side = bank_editing::compare_side(files(saved));
        // Taken by value because companion is set on the copy; the same edits run again for the
        // other layout.
        for (SetState edit : edits) {
            edit.companion = companion;
            const FileBuffers edited = state_of(edit);
            // Read from the primary bytes alone, even when the set lists are in the companion.
            const PcgInventory inventory =
                parse_pcg_inventory_bytes(edited.at(std::string(ref_index::PRIMARY)), {}, DEFAULT_PCG_MAX_DEPTH, 0);
            const Json fresh = bank_editing::compare(saved, edited);
            EXPECT_EQ(bank_editing::compare(files(saved), files(edited), &side, &inventory), fresh) << fresh.dump();
            EXPECT_EQ(bank_editing::compare(files(saved), files(edited), &side), fresh) << fresh.dump();
        }
    }
}

TEST(BankEditing, SlotWordsForWhatTheIndexLacks) {
    FileBuffers saved = state_of({});
    ref_index::ReferenceIndex index = ref_index::build_index(saved.at(std::string(ref_index::PRIMARY)));
    const PcgInventory inventory = parse_pcg_inventory_bytes(saved.at(std::string(ref_index::PRIMARY)));
    const PcgSetListMap& list = inventory.set_list_bank_maps.at(0);
    EXPECT_EQ(bank_editing::slot_line(index, list.slots.at(0)), "Grand");
    // Bank 3 is printed as it is and patch 4 is padded to three digits.
    EXPECT_EQ(bank_editing::slot_line(index, list.slots.at(2)), "Song 3/004");
    // The index has no program at 0/99, so the place is given in brackets where a program's name
    // would otherwise stand.
    EXPECT_EQ(bank_editing::slot_line(index, list.slots.at(3)), "Ghost (Program 0/099)");
    EXPECT_EQ(bank_editing::slot_line(index, list.slots.at(4)), "empty");
}

TEST(BankEditing, ACompanionHoldsTheSetLists) {
    SetState before{.companion = true};
    SetState after = before;
    after.keys_name = "Soft Keys";
    Json rows = bank_editing::compare(state_of(before), state_of(after));
    EXPECT_EQ(rows["objects"].size(), 1u);
    EXPECT_TRUE(rows["setListSlots"].empty()) << "the primary file's change alone gives no Set List rows";
    after.list_name = "Stage";
    rows = bank_editing::compare(state_of(before), state_of(after));
    EXPECT_EQ(rows["setLists"].size(), 1u);

    // A companion on one side only is a fault, not a set whose lists were all deleted.
    FileBuffers no_companion = state_of(after);
    no_companion.erase(std::string(ref_index::COMPANION));
    EXPECT_THROW(bank_editing::compare(state_of(before), no_companion), KeyError);
}

}  // namespace
}  // namespace quorvex
