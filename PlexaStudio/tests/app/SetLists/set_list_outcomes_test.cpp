// The Set List builder's outcome texts and its free-slot searches.
#include "Views/SetLists/set_list_outcomes.hpp"

#include <gtest/gtest.h>

#include <set>

namespace plexa::views {
namespace set_list_outcomes_test {

// Builds the expected slot lists in ascending order with both ends included, so 120 to 127 gives
// eight slots. A start above the end gives an empty list, because the loop body never runs.
// Wrapped expectations are made by joining two of these ranges, and the order of the join matters,
// since QList equality compares position by position.
QList<int> setListOutcomesRange(int from, int to) {
    QList<int> range;
    for (int slot = from; slot <= to; ++slot) range.append(slot);
    return range;
}

TEST(SetListOutcomes, FreeSlotSearches) {
    // With every slot free, the result shows purely which slots are visited and in what order.
    const auto all = [](int) { return true; };
    struct Case {
        const char* name;
        // Picks the search under test. The wrapping one starts at the given slot, runs to 127 and
        // goes on from 0 to the slot before the start; the forward one ends at 127.
        bool wrap;
        int start;
        QList<int> expected;
    };
    // The two searches agree on a start below 0, which counts as 0, but differ above 127. Wrapping
    // pulls 200 back to 127 and still returns all 128 slots, with 127 first and 126 last. Forward
    // returns nothing from 128 on, while 127 itself is still a valid start that yields one slot.
    const Case cases[] = {
        {"from 120 wraps past 127", true, 120, setListOutcomesRange(120, 127) + setListOutcomesRange(0, 119)},
        {"from 0", true, 0, setListOutcomesRange(0, 127)},
        {"below 0 counts as 0", true, -5, setListOutcomesRange(0, 127)},
        {"above 127 counts as 127", true, 200, QList<int>{127} + setListOutcomesRange(0, 126)},
        {"forward from 120 stops at 127", false, 120, setListOutcomesRange(120, 127)},
        {"forward from 127", false, 127, {127}},
        {"forward from 128 finds none", false, 128, {}},
        {"forward from 1000 finds none", false, 1000, {}},
        {"forward from a negative start", false, -3, setListOutcomesRange(0, 127)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.wrap ? SetListOutcomes::freeSlotsFrom(c.start, all) : SetListOutcomes::freeSlotsForward(c.start, all),
                  c.expected);
    }
}

// Checks the calls made to the predicate as well as the result. Comparing the recorded slots with
// an exact range catches a slot asked twice, left out or asked out of order, which the returned
// list alone might not show.
TEST(SetListOutcomes, FreeSlotSearchesAskOncePerSlotAndKeepOnlyFreeOnes) {
    // The taken slots lie on both sides of the wrap: 126 falls in the first leg of a search from
    // 125, and 1 and 3 fall in the second.
    const std::set<int> taken{1, 3, 126};
    QList<int> asked;
    // Captures by reference, so each call is recorded in the list above, and clearing that list
    // between searches gives the next one a fresh record.
    const auto isFree = [&](int slot) {
        asked.append(slot);
        return !taken.count(slot);
    };
    const QList<int> wrapped = SetListOutcomes::freeSlotsFrom(125, isFree);
    EXPECT_EQ(asked, setListOutcomesRange(125, 127) + setListOutcomesRange(0, 124));
    // Starting at 125, slot 126 is skipped, the search wraps after 127, and then 1 and 3 are
    // skipped. The parentheses around the list are needed because the macro would otherwise split
    // its arguments at the commas inside the braces.
    EXPECT_EQ(wrapped.mid(0, 5), (QList<int>{125, 127, 0, 2, 4}));
    // 128 slots less the 3 taken leave 125. Together with the first five entries, this checks the
    // length of the tail without spelling it out.
    EXPECT_EQ(wrapped.size(), 125);

    // Without this, the slots asked by the wrapping search would still be in the list and the next
    // comparison would fail.
    asked.clear();
    EXPECT_EQ(SetListOutcomes::freeSlotsForward(124, isFree), (QList<int>{124, 125, 127}));
    EXPECT_EQ(asked, setListOutcomesRange(124, 127));

    asked.clear();
    EXPECT_TRUE(SetListOutcomes::freeSlotsForward(128, isFree).isEmpty());
    // A start past the last slot must end the search before the predicate is called at all, not
    // merely give an empty result.
    EXPECT_TRUE(asked.isEmpty());
}

// Compares each message word for word, so any change to wording, punctuation or spacing has to be
// made here too. The texts are built while the table is initialised, before the loop starts; the
// loop only compares finished strings.
TEST(SetListOutcomes, Texts) {
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // The shared ending of the replace questions that pass no set name. It has 'Piano' written in,
    // so it fits only cases where that is the sound being replaced; cases that name a set spell
    // out their own ending. Being a QString also lets a plain literal be joined to it with +.
    const QString out = "\n\n'Piano' is taken out of your new set. Undo brings it back.";
    // Several rules recur below. Slots are padded to three digits, so 5 reads 005, and names are
    // trimmed, with a blank or null one dropped along with its spacing. An omitted set name reads
    // "your new set". In "x of y" texts the noun and verb follow the total: "1 of 3 sounds were",
    // but "0 of 1 sound was". Part messages work out the remainder, so 2 of 5 leaves 3. When
    // pasting finds too little room, the closing question says "sounds" only for that exact
    // lowercase noun; "Sounds" is echoed in the first sentence, yet the question says "slot". With
    // no free slot, the question gives way to a plain statement.
    const Case cases[] = {
        {"line", SetListOutcomes::line(5, "  Piano ", "it is locked."), "005  Piano: it is locked."},
        {"line without a name", SetListOutcomes::line(5, "   ", "it is locked."), "005: it is locked."},
        {"line with a null name", SetListOutcomes::line(127, QString(), "x"), "127: x"},
        {"copied line", SetListOutcomes::copiedLine(7, " Pad ", 12), "007  Pad → slot 012"},
        {"copied line without a name", SetListOutcomes::copiedLine(7, "  ", 12), "007 → slot 012"},
        {"no free slot", SetListOutcomes::noFreeSlotFrom(100), "no free slot was left from slot 100 to 127."},
        {"placed", SetListOutcomes::placed("Piano", 5), "Placed 'Piano' into slot 005 (recorded in audit log)."},
        {"the export's place", SetListOutcomes::exportPlace("INT-A 125"), " In your new set's banks it is INT-A 125."},
        {"no export place", SetListOutcomes::exportPlace(""), ""},
        {"the place in the user's own set", SetListOutcomes::exportPlace("USER-A 005", "LIVE_2024"),
         " In your set LIVE_2024 it goes to USER-A 005."},
        {"placement failed", SetListOutcomes::placementFailed("Bank U-A is full."), "Placement failed: Bank U-A is full."},
        {"not placed", SetListOutcomes::notPlaced("Pad", 42, "The slot is locked."),
         "'Pad' was not placed in slot 042.\n\nThe slot is locked."},
        {"replace with source", SetListOutcomes::replaceWithSourceQuestion("Piano", 3, "Organ"),
         "Replace 'Piano' in slot 003 with 'Organ'?" + out},
        {"placed replacing", SetListOutcomes::placedReplacing("Organ", 3, "Piano"),
         "Placed 'Organ' into slot 003 and replaced 'Piano'. Undo brings 'Piano' back."},
        {"replace on move", SetListOutcomes::replaceQuestion("Piano", 3, "Organ", 120),
         "Replace 'Piano' in slot 003 with 'Organ' from slot 120?" + out},
        {"replace in the user's set", SetListOutcomes::replaceWithSourceQuestion("Piano", 3, "Organ", "LIVE_2024"),
         "Replace 'Piano' in slot 003 with 'Organ'?\n\n'Piano' is taken out of your set LIVE_2024. Undo brings it back."},
        {"replace on move in the user's set", SetListOutcomes::replaceQuestion("Piano", 3, "Organ", 120, "LIVE_2024"),
         "Replace 'Piano' in slot 003 with 'Organ' from slot 120?\n\n'Piano' is taken out of your set LIVE_2024. Undo "
         "brings it back."},
        {"moved", SetListOutcomes::moved(1, 100), "Moved slot 001 → 100."},
        {"moved replacing", SetListOutcomes::movedReplacing(1, 100, "Piano"),
         "Moved slot 001 → 100 and replaced 'Piano'. Undo brings 'Piano' back."},
        {"not moved", SetListOutcomes::notMoved(1, 2, "Locked."), "Slot 001 was not moved to slot 002.\n\nLocked."},
        {"not removed", SetListOutcomes::notRemoved(2, 3, "Locked."), "Removed 2 of 3 slots.\n\nLocked."},
        {"copied", SetListOutcomes::copied(1200), "Copied 1,200 sounds into your new set."},
        {"copied part", SetListOutcomes::copiedPart(2, 5),
         "Copied 2 of 5 sounds into your new set; 3 could not be copied."},
        {"copied, adding", SetListOutcomes::copied(1, "SPRING"), "Copied 1 sound into your set SPRING."},
        {"copied part, adding", SetListOutcomes::copiedPart(2, 5, "SPRING"),
         "Copied 2 of 5 sounds into your set SPRING; 3 could not be copied."},
        {"moved while adding, unnamed", SetListOutcomes::movedWhileAdding(0, "Set List 000", 2, "SPRING"),
         "This list is Set List 002 while you add to SPRING; in a new set it is Set List 000."},
        {"moved while adding, named", SetListOutcomes::movedWhileAdding(1, "Encore Night", 6, "LIVE_2024"),
         "“Encore Night” is Set List 006 while you add to LIVE_2024; in a new set it is Set List 001."},
        {"your set, new", SetListOutcomes::yourSet(""), "your new set"},
        {"your set, adding", SetListOutcomes::yourSet("LIVE_2024"), "your set LIVE_2024"},
        {"not copied title, one", SetListOutcomes::notCopiedTitle(1), "1 sound was not copied"},
        {"not copied title, none", SetListOutcomes::notCopiedTitle(0), "0 sounds were not copied"},
        {"not copied title, many", SetListOutcomes::notCopiedTitle(4), "4 sounds were not copied"},
        {"not copied with copied lines", SetListOutcomes::notCopied(1, 3, {"001 → slot 005"}, {"002: a", "003: b"}),
         "1 of 3 sounds were copied into your new set.\n\nCopied:\n001 → slot 005\n\nNot copied:\n002: a\n003: b"},
        {"not copied without copied lines", SetListOutcomes::notCopied(0, 1, {}, {"002: a"}),
         "0 of 1 sound was copied into your new set.\n\nNot copied:\n002: a"},
        {"not copied, adding", SetListOutcomes::notCopied(0, 1, {}, {"002: a"}, "SPRING"),
         "0 of 1 sound was copied into your set SPRING.\n\nNot copied:\n002: a"},
        {"pasted sounds, part", SetListOutcomes::pastedSoundsPart(0, 1, 1), "Pasted 0 of 1 sound; 1 could not be placed."},
        {"pasted sounds, part of many", SetListOutcomes::pastedSoundsPart(2, 3, 1),
         "Pasted 2 of 3 sounds; 1 could not be placed."},
        {"sounds not placed", SetListOutcomes::notPlacedSounds(0, 1, {"002  Pad: Locked."}),
         "0 of 1 sound was placed. These were not:\n\n002  Pad: Locked."},
        {"not enough, none free", SetListOutcomes::notEnough(3, 0, 126, "sounds"),
         "You are pasting 3 sounds, but only 0 free slots remain from slot 126 to 127.\n\n"
         "Nothing can be pasted here. Free some slots or pick an earlier slot."},
        {"not enough sounds", SetListOutcomes::notEnough(3, 2, 126, "sounds"),
         "You are pasting 3 sounds, but only 2 free slots remain from slot 126 to 127.\n\n"
         "Paste the first 2 sounds and skip the rest?"},
        {"not enough slots", SetListOutcomes::notEnough(3, 2, 126, "slots"),
         "You are pasting 3 slots, but only 2 free slots remain from slot 126 to 127.\n\n"
         "Paste the first 2 slots and skip the rest?"},
        {"not enough, another noun", SetListOutcomes::notEnough(3, 1, 0, "Sounds"),
         "You are pasting 3 Sounds, but only 1 free slot remains from slot 000 to 127.\n\n"
         "Paste the first 1 slot and skip the rest?"},
        {"paste button", SetListOutcomes::pasteButton(2), "Paste 2"},
        {"paste cancelled", SetListOutcomes::pasteCancelled(2, 126, 3),
         "Paste cancelled — 2 free slots from 126, 3 on the clipboard."},
        {"pasted one copy", SetListOutcomes::pastedCopies(1),
         "Pasted 1 copy — the clipboard is kept, so you can paste in another set list too."},
        {"pasted no copies", SetListOutcomes::pastedCopies(0),
         "Pasted 0 copies — the clipboard is kept, so you can paste in another set list too."},
        {"pasted copies", SetListOutcomes::pastedCopies(2),
         "Pasted 2 copies — the clipboard is kept, so you can paste in another set list too."},
        {"pasted part", SetListOutcomes::pastedCopiesPart(1, 4), "Pasted 1 of 4 slots; 3 could not be pasted."},
        {"not pasted title, one", SetListOutcomes::notPastedTitle(1), "1 slot was not pasted"},
        {"not pasted title, many", SetListOutcomes::notPastedTitle(2), "2 slots were not pasted"},
        {"not pasted", SetListOutcomes::notPasted(1, 3, {"002: a", "003: b"}),
         "1 of 3 slots were pasted. These were not:\n\n002: a\n003: b"},
        {"one slot not pasted", SetListOutcomes::notPasted(0, 1, {"000  Pad: a"}),
         "0 of 1 slot was pasted. These were not:\n\n000  Pad: a"},
        {"moved slots", SetListOutcomes::movedSlots(3), "Moved 3 slots."},
        {"moved slots part", SetListOutcomes::movedSlotsPart(1, 3),
         "Moved 1 of 3 slots; 2 slots are still cut — choose a slot and paste them again."},
        {"not moved title, one", SetListOutcomes::notMovedSlotsTitle(1), "1 slot was not moved"},
        {"not moved title, many", SetListOutcomes::notMovedSlotsTitle(3), "3 slots were not moved"},
        {"not moved slots", SetListOutcomes::notMovedSlots(0, 1, {"002: a"}),
         "0 of 1 slot was moved. These were not, and are still cut, so you can paste them on another slot or "
         "in another Set List:\n\n002: a"},
        {"cut kept, one", SetListOutcomes::cutKept(1, "004"),
         "1 cut slot of Set List 004 is still on the clipboard — Paste moves it into this Set List."},
        {"cut kept", SetListOutcomes::cutKept(2, "004"),
         "2 cut slots of Set List 004 are still on the clipboard — Paste moves them into this Set List."},
    };
    for (const Case& c : cases) {
        // Names the case in a failure report, since all of them share the one comparison below.
        // EXPECT_EQ does not stop the test, so one run lists every text that differs.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

// Covers the texts for adding a whole Set List to the one being built. The numbers passed to
// intoCurrent are the sounds in the list and the slots already in use, and their difference
// decides the sentence that follows the fixed opening.
TEST(SetListOutcomes, WholeSetListTexts) {
    // The opening shared by all the intoCurrent cases, and the whole text when no slot is in use.
    // The name “Live” is written into it, so those cases must pass that same name.
    const QString lead = "To the Set List you are building (“Live”). Slots already used there stay as they are, and "
                         "those sounds are skipped.";
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    // With 5 sounds and 2 slots in use, 3 would be added. Once the slots in use reach the number
    // of sounds, the text says nothing would be added, and it quotes the number of sounds: 2
    // sounds with 3 in use reads "All 2 slots". The Set List number is passed to added as ready
    // text such as "002", whereas alreadyInUse takes the number 9 and pads it itself.
    const Case cases[] = {
        {"no sounds", SetListOutcomes::hasNoSounds("Live"), "Set List “Live” has no sounds."},
        {"none in use", SetListOutcomes::intoCurrent("Live", 5, 0), lead},
        {"all in use", SetListOutcomes::intoCurrent("Live", 5, 5),
         lead + " All 5 slots are already in use there, so nothing would be added."},
        // More slots in use than sounds adds nothing, rather than a negative count.
        {"more in use than sounds", SetListOutcomes::intoCurrent("Live", 2, 3),
         lead + " All 2 slots are already in use there, so nothing would be added."},
        {"some in use", SetListOutcomes::intoCurrent("Live", 5, 2),
         lead + " 2 of the slots are already in use there, so 3 sounds would be added."},
        // One sound: no "All 1 slots", no "1 sound(s)".
        {"its one slot in use", SetListOutcomes::intoCurrent("Live", 1, 1),
         lead + " Its slot is already in use there, so nothing would be added."},
        {"one in use", SetListOutcomes::intoCurrent("Live", 3, 1),
         lead + " 1 of the slots is already in use there, so 2 sounds would be added."},
        {"added one", SetListOutcomes::added(1, "002", "Live"), "Added 1 sound to Set List 002 “Live”."},
        {"add one", SetListOutcomes::addButton(1), "Add 1 sound"},
        {"add many", SetListOutcomes::addButton(12), "Add 12 sounds"},
        {"add none", SetListOutcomes::addButton(0), "Add 0 sounds"},
        {"added", SetListOutcomes::added(3, "002", "Live"), "Added 3 sounds to Set List 002 “Live”."},
        {"not every one added", SetListOutcomes::notEveryAdded(3, "002", "Live", {"004: a", "005: b"}),
         "Added 3 sounds to Set List 002 “Live”. These were not added:\n\n004: a\n005: b"},
        {"already in use", SetListOutcomes::alreadyInUse(9),
         "slot 009 is already in use in this Set List, and stayed as it was."},
    };
    for (const Case& c : cases) {
        // Labels a failure with its case name, as the comparison is shared by the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

// Groups three sets of small texts. For sorting, the flag says whether the order changed; when it
// did not, the count separates an empty list from one already in order. The pronoun follows the
// count as well: "puts it back" for 1 slot, "puts them back" for 7.
TEST(SetListOutcomes, SortedSlotsBuildingForAndEqTag) {
    EXPECT_EQ(SetListOutcomes::sortedSlots(false, 0), "This Set List holds no sounds to sort.");
    EXPECT_EQ(SetListOutcomes::sortedSlots(false, 7), "The slots are already in order by name.");
    EXPECT_EQ(SetListOutcomes::sortedSlots(true, 1), "Sorted 1 slot by name. Undo puts it back.");
    EXPECT_EQ(SetListOutcomes::sortedSlots(true, 7), "Sorted 7 slots by name. Undo puts them back.");
    EXPECT_EQ(SetListOutcomes::buildingFor("Nautilus 88"), "Building for Nautilus 88.");
    // With a count of 0 the status is just the plain "Building for" sentence; the warning is added
    // only when there are sounds that cannot be loaded.
    EXPECT_EQ(SetListOutcomes::buildingForStatus("Korg Duderu", 0), "Building for Korg Duderu.");
    EXPECT_EQ(SetListOutcomes::buildingForStatus("Korg Duderu", 1),
              "Building for Korg Duderu. 1 sound you placed comes from a Nautilus set, and a Duderu cannot load it.");
    EXPECT_EQ(SetListOutcomes::nautilusSoundsTitle(1), "A sound you placed cannot go to a Duderu");
    // The list of sounds and the reason come in as finished text and are set between blank lines.
    // The caller supplies the bullet, as it is already part of the argument.
    EXPECT_EQ(SetListOutcomes::nautilusSoundsText("Korg Duderu", 1, "• Grand", "Korg says so."),
              "Your new set is now built for a Korg Duderu, and 1 sound you placed comes from a Nautilus set:\n\n• Grand"
              "\n\nKorg says so.\n\nIt stays in your new set, but the export stops until it is taken out. Take it out and "
              "take the sound from a Duderu set instead, or set \"Building for\" back to Korg Nautilus.");

    struct Case {
        // A QString rather than a literal, so that a null string can be a case of its own beside
        // the empty one.
        QString mode;
        const char* tag;
    };
    // Only the exact words "custom" and "bypassed" give their own tags. Matching respects case and
    // does not trim, so "Custom" and " custom" both fall back to flat, as do empty and null modes.
    const Case cases[] = {
        {"custom", "EQ: custom"}, {"bypassed", "EQ: bypassed"}, {"flat", "EQ: flat"},
        {"Custom", "EQ: flat"},   {" custom", "EQ: flat"},      {"", "EQ: flat"},
        {QString(), "EQ: flat"},
    };
    for (const Case& c : cases) {
        // The mode doubles as the case label here, and it is converted because the trace takes a
        // standard string or a C string, not a QString.
        SCOPED_TRACE(c.mode.toStdString());
        EXPECT_EQ(SetListOutcomes::eqTag(c.mode), c.tag);
    }
}

}  // namespace set_list_outcomes_test
}  // namespace plexa::views
