#pragma once
// set_list_outcomes: every sentence the Set List builder shows after an operation (status lines,
// questions, dialog titles and texts, button captions), and the two free-slot searches that copy
// and paste use. Operations pass numbers and names and get the finished text back; nothing here
// reads page state. The notices the builder shares with the main window are in customer_notices.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace plexa::views {

class SetListOutcomes {
public:
    using IsFree = std::function<bool(int)>;

    // Free slots from `start` to 127, then from 0 up to the start; a start outside 0..127 is
    // clamped. The predicate is asked once per slot.
    static QList<int> freeSlotsFrom(int start, const IsFree& isFree);
    // Free slots from `start` to 127, without wrapping; a start of 128 or more finds none.
    static QList<int> freeSlotsForward(int start, const IsFree& isFree);

    // Report lines listed under each other by the copy, paste and whole-list reports.
    static QString line(int slot, const QString& name, const QString& reason);
    static QString copiedLine(int sourceSlot, const QString& name, int targetSlot);
    static QString noFreeSlotFrom(int slot);

    // The set being built, as its texts name it: "your new set", or "your set LIVE_2024" while
    // adding to the user's own set `addingTo`.
    static QString yourSet(const QString& addingTo);

    // Under a Set List that adding to the user's own set keeps off its own number, said on that
    // list only: "“Encore Night” is Set List 006 while you add to LIVE_2024; in a new set it is
    // Set List 001."; "This list" when its name only says a number.
    static QString movedWhileAdding(int home, const QString& name, int index, const QString& setName);

    // Placing, moving and clearing.
    static QString placed(const QString& name, int slot);
    // After a placing line: where the export puts the sound in the new set's banks ("INT-A 125");
    // "" when the place is not known.
    // `addingTo`: the user's own set the sounds are added to; empty for a new set.
    static QString exportPlace(const QString& place, const QString& addingTo = {});
    // The engine's sentence of the base a placing moved the new set onto, after a status line's
    // own words; empty when it stayed.
    static QString baseChanged(const QString& sentence);
    static QString placementFailed(const QString& message);
    static QString notPlaced(const QString& name, int slot, const QString& reason);
    static QString replaceWithSourceQuestion(const QString& occupant, int slot, const QString& sourceName,
                                             const QString& addingTo = {});
    static QString placedReplacing(const QString& placedName, int slot, const QString& replacedName);
    static QString replaceQuestion(const QString& occupant, int toSlot, const QString& movingName, int fromSlot,
                                   const QString& addingTo = {});
    static QString moved(int fromSlot, int toSlot);
    static QString movedReplacing(int fromSlot, int toSlot, const QString& replacedName);
    static QString notMoved(int fromSlot, int toSlot, const QString& reason);
    static QString notRemoved(int removed, int asked, const QString& reason);

    // Copying source sounds into the new set.
    // `addingTo`: the user's own set being added to; empty for a new set.
    static QString copied(int copiedCount, const QString& addingTo = {});
    static QString copiedPart(int copiedCount, int total, const QString& addingTo = {});
    static QString notCopiedTitle(int notCopiedCount);
    static QString notCopied(int copiedCount, int total, const QStringList& copiedLines,
                             const QStringList& notCopiedLines, const QString& addingTo = {});

    // Pasting. `noun` is what is being pasted, "sounds" or "slots".
    static QString notEnough(int count, int freeCount, int startSlot, const QString& noun);
    static QString pasteButton(int freeCount);
    static QString pasteCancelled(int freeCount, int startSlot, int clipboardCount);
    static QString pastedCopies(int pasted);
    static QString pastedCopiesPart(int pasted, int total);
    // Sounds of imported sets pasted: how many of them found a slot, and the lines of those that did not.
    static QString pastedSoundsPart(int pasted, int total, int notPlaced);
    static QString notPlacedSounds(int pasted, int total, const QStringList& lines);
    static QString notPastedTitle(int notPastedCount);
    static QString notPasted(int pasted, int total, const QStringList& lines);
    static QString movedSlots(int movedCount);
    static QString movedSlotsPart(int movedCount, int total);
    static QString notMovedSlotsTitle(int notMovedCount);
    static QString notMovedSlots(int movedCount, int total, const QStringList& lines);
    static QString cutKept(int count, const QString& setListNumber);

    // Adding a whole Set List.
    static QString hasNoSounds(const QString& setListName);
    static QString intoCurrent(const QString& setListName, int sounds, int slotsInUse);
    static QString addButton(int sounds);
    static QString added(int addedCount, const QString& setListNumber, const QString& setListName);
    static QString notEveryAdded(int addedCount, const QString& setListNumber, const QString& setListName,
                                 const QStringList& lines);
    static QString alreadyInUse(int slot);

    // Other builder texts.
    static QString sortedSlots(bool anyMoved, int slotCount);
    static QString buildingFor(const QString& keyboardLabel);
    // Said as the new set is switched to a Duderu while `count` of its placed sounds come from a
    // Nautilus set (`soundLines` one line each): the status line, the dialog's title and text.
    static QString buildingForStatus(const QString& keyboardLabel, int nautilusSounds);
    static QString nautilusSoundsTitle(int count);
    static QString nautilusSoundsText(const QString& keyboardLabel, int count, const QString& soundLines,
                                      const QString& korgNote);
    // "EQ: custom", "EQ: bypassed", else (a null text included) "EQ: flat"; compared exactly.
    static QString eqTag(const QString& eqMode);
};

}  // namespace plexa::views
