// set_list_outcomes: the Set List builder's outcome texts and free-slot searches.
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Engine/count_words.hpp"

#include "Engine/building_words.hpp"

#include <algorithm>

namespace plexa::views {

namespace {

// Builds the sentences, titles and button labels the Set List builder shows, and finds free slots
// for it. The functions keep no state: each makes its result from its arguments, and the searches
// ask a caller's test whether a slot is free. Slot numbers go through one formatter that pads them
// to three digits, while counts are written plainly. Shared pieces such as the slot-and-name
// prefix and the "taken out" ending keep related messages worded alike. Some results begin with a
// space or a lower-case letter because they are meant to follow other text.
constexpr int setListOutcomesLastSlot = 127;

// At least three digits, the sign kept in front of the zeros.
QString setListOutcomesSlot(qint64 number) {
    // 5 becomes "005", 127 stays "127" and -5 becomes "-005". The sign is taken off before padding
    // because zeros filled in by arg could otherwise land in front of it. The 64-bit parameter
    // means that even the lowest int can be negated without overflow.
    const QString digits = QStringLiteral("%1").arg(number < 0 ? -number : number, 3, 10, QLatin1Char('0'));
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

// Counts are not padded, which keeps them apart from slot numbers in the same sentence: 7 sounds,
// but slot 007. The wide type takes the differences the callers compute in 64 bits.
QString setListOutcomesCount(qint64 count) { return QString::number(count); }

// The line shared by the report lines: the slot, and the name after two spaces when it has one.
QString setListOutcomesSlotAndName(int slot, const QString& name) {
    // A name made of spaces alone is treated as no name, so the line never ends in blanks. Slot 5
    // with "  Piano " gives "005  Piano", and with a blank name just "005".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return setListOutcomesSlot(slot);
    return setListOutcomesSlot(slot) + QStringLiteral("  ") + trimmed;
}

// The text opens with the question mark because both callers stop right after a closing quote or a
// slot number. The consequence and the way back then follow in a paragraph of their own.
QString setListOutcomesTakenOut(const QString& occupant, const QString& addingTo) {
    return QStringLiteral("?\n\n'") + occupant + QStringLiteral("' is taken out of ") + engine::BuildingWords::yourSet(addingTo) +
           QStringLiteral(". Undo brings it back.");
}

// `one` is a complete text with its own "1", while `many` is put after the number and so must
// begin with a space. Zero takes the `many` form.
QString setListOutcomesOneOrMany(int count, const QString& one, const QString& many) {
    return count == 1 ? one : setListOutcomesCount(count) + many;
}

}  // namespace

// Searches all the slots, starting at `start` and wrapping round to 0, so free slots before the
// start come last in the result. From 126 the order is 126, 127, 0, 1 and on to 125.
QList<int> SetListOutcomes::freeSlotsFrom(int start, const IsFree& isFree) {
    // A start outside the range is moved to the nearest end: -4 becomes 0 and 300 becomes 127. The
    // remainder below relies on a start that is not negative.
    const int first = std::clamp(start, 0, setListOutcomesLastSlot);
    QList<int> free;
    // The bound is inclusive, giving 128 steps for slots 0 to 127, so each slot is tested exactly
    // once and none appears twice.
    for (int step = 0; step <= setListOutcomesLastSlot; ++step) {
        const int slot = (first + step) % (setListOutcomesLastSlot + 1);
        if (isFree(slot)) free.append(slot);
    }
    return free;
}

// Unlike freeSlotsFrom this does not wrap, so slots before the start are never offered.
QList<int> SetListOutcomes::freeSlotsForward(int start, const IsFree& isFree) {
    QList<int> free;
    // A negative start is raised to 0, but one above 127 is left as it is and gives an empty list.
    // Clamping it at the top would wrongly offer slot 127.
    for (int slot = std::max(start, 0); slot <= setListOutcomesLastSlot; ++slot) {
        if (isFree(slot)) free.append(slot);
    }
    return free;
}

// The reason is put straight after a colon, so it should begin in lower case and bring its own
// full stop, as alreadyInUse does.
QString SetListOutcomes::line(int slot, const QString& name, const QString& reason) {
    return setListOutcomesSlotAndName(slot, name) + QStringLiteral(": ") + reason;
}

// Source slot 3 named Piano copied to slot 10 reads "003  Piano → slot 010". The line has no full
// stop because it is one entry in a list of copies.
QString SetListOutcomes::copiedLine(int sourceSlot, const QString& name, int targetSlot) {
    return setListOutcomesSlotAndName(sourceSlot, name) + QStringLiteral(" → slot ") + setListOutcomesSlot(targetSlot);
}

QString SetListOutcomes::noFreeSlotFrom(int slot) {
    // The last slot is written into the sentence as text, here and in notEnough, so a change to
    // setListOutcomesLastSlot has to be made in both sentences too.
    return QStringLiteral("no free slot was left from slot ") + setListOutcomesSlot(slot) + QStringLiteral(" to 127.");
}

QString SetListOutcomes::movedWhileAdding(int home, const QString& name, int index, const QString& setName) {
    // With home 3 and index 40, a blank name, "Set List 003" or "Set List 040" all count as
    // number-only and the sentence starts with "This list". A name such as Sunday is quoted
    // instead. The comparison needs the same padding the numbers get when shown, so "Set List 3"
    // would pass as a real name.
    const QString own = name.trimmed();
    const bool numberOnly = own.isEmpty() || own == QStringLiteral("Set List ") + setListOutcomesSlot(home) ||
                            own == QStringLiteral("Set List ") + setListOutcomesSlot(index);
    // Said under the list itself: a number-only name would read as another list of the user's.
    return (numberOnly ? QStringLiteral("This list") : QString::fromUtf8("“") + own + QString::fromUtf8("”")) +
           QStringLiteral(" is Set List ") + setListOutcomesSlot(index) + QStringLiteral(" while you add to ") +
           (setName.isEmpty() ? QStringLiteral("your set") : setName) + QStringLiteral("; in a new set it is Set List ") +
           setListOutcomesSlot(home) + QLatin1Char('.');
}

QString SetListOutcomes::yourSet(const QString& addingTo) {
    return engine::BuildingWords::yourSet(addingTo);
}

QString SetListOutcomes::placed(const QString& name, int slot) {
    return QStringLiteral("Placed '") + name + QStringLiteral("' into slot ") + setListOutcomesSlot(slot) +
           QStringLiteral(" (recorded in audit log).");
}

QString SetListOutcomes::exportPlace(const QString& place, const QString& addingTo) {
    // No place means no sentence, so the caller can append the result without a test. The other
    // two results begin with a space for the same reason.
    if (place.isEmpty()) return {};
    if (!addingTo.isEmpty()) return QStringLiteral(" In your set ") + addingTo + QStringLiteral(" it goes to ") + place + QLatin1Char('.');
    return QStringLiteral(" In your new set's banks it is ") + place + QLatin1Char('.');
}

QString SetListOutcomes::baseChanged(const QString& sentence) {
    // The space that separates this from the preceding sentence is added only when there is a
    // sentence, so an unchanged base leaves no trailing blank in the status.
    return sentence.isEmpty() ? QString() : QLatin1Char(' ') + sentence;
}

QString SetListOutcomes::placementFailed(const QString& message) { return QStringLiteral("Placement failed: ") + message; }

QString SetListOutcomes::notPlaced(const QString& name, int slot, const QString& reason) {
    return QLatin1Char('\'') + name + QStringLiteral("' was not placed in slot ") + setListOutcomesSlot(slot) +
           QStringLiteral(".\n\n") + reason;
}

QString SetListOutcomes::replaceWithSourceQuestion(const QString& occupant, int slot, const QString& sourceName,
                                                   const QString& addingTo) {
    // Occupant Pad in slot 12 and source Lead give "Replace 'Pad' in slot 012 with 'Lead'", and
    // the shared ending then adds the question mark and says that Pad is taken out.
    return QStringLiteral("Replace '") + occupant + QStringLiteral("' in slot ") + setListOutcomesSlot(slot) +
           QStringLiteral(" with '") + sourceName + QLatin1Char('\'') + setListOutcomesTakenOut(occupant, addingTo);
}

QString SetListOutcomes::placedReplacing(const QString& placedName, int slot, const QString& replacedName) {
    return QStringLiteral("Placed '") + placedName + QStringLiteral("' into slot ") + setListOutcomesSlot(slot) +
           QStringLiteral(" and replaced '") + replacedName + QStringLiteral("'. Undo brings '") + replacedName +
           QStringLiteral("' back.");
}

QString SetListOutcomes::replaceQuestion(const QString& occupant, int toSlot, const QString& movingName, int fromSlot,
                                         const QString& addingTo) {
    // Here the incoming sound already sits in this Set List, so its own slot is named as well. The
    // shared ending follows directly after that slot number.
    return QStringLiteral("Replace '") + occupant + QStringLiteral("' in slot ") + setListOutcomesSlot(toSlot) +
           QStringLiteral(" with '") + movingName + QStringLiteral("' from slot ") + setListOutcomesSlot(fromSlot) +
           setListOutcomesTakenOut(occupant, addingTo);
}

QString SetListOutcomes::moved(int fromSlot, int toSlot) {
    return QStringLiteral("Moved slot ") + setListOutcomesSlot(fromSlot) + QStringLiteral(" → ") +
           setListOutcomesSlot(toSlot) + QLatin1Char('.');
}

QString SetListOutcomes::movedReplacing(int fromSlot, int toSlot, const QString& replacedName) {
    return QStringLiteral("Moved slot ") + setListOutcomesSlot(fromSlot) + QStringLiteral(" → ") +
           setListOutcomesSlot(toSlot) + QStringLiteral(" and replaced '") + replacedName +
           QStringLiteral("'. Undo brings '") + replacedName + QStringLiteral("' back.");
}

QString SetListOutcomes::notMoved(int fromSlot, int toSlot, const QString& reason) {
    return QStringLiteral("Slot ") + setListOutcomesSlot(fromSlot) + QStringLiteral(" was not moved to slot ") +
           setListOutcomesSlot(toSlot) + QStringLiteral(".\n\n") + reason;
}

QString SetListOutcomes::notRemoved(int removed, int asked, const QString& reason) {
    // The noun belongs to the number asked for, not to the number removed: for 2 removed of 5
    // asked, it is 5 that is passed along with "slot".
    return QStringLiteral("Removed ") + setListOutcomesCount(removed) + QStringLiteral(" of ") +
           engine::CountWords::of(qint64(asked), QStringLiteral("slot")) + QStringLiteral(".\n\n") + reason;
}

namespace {

QString setListOutcomesInto(const QString& addingTo) {
    // There is no full stop here because copied ends its sentence after this piece, while
    // copiedPart goes on with a semicolon.
    return QStringLiteral("into ") + SetListOutcomes::yourSet(addingTo);
}

}  // namespace

QString SetListOutcomes::copied(int copiedCount, const QString& addingTo) {
    return QStringLiteral("Copied ") + engine::CountWords::of(qint64(copiedCount), QStringLiteral("sound")) + QStringLiteral(" ") +
           setListOutcomesInto(addingTo) + QLatin1Char('.');
}

QString SetListOutcomes::copiedPart(int copiedCount, int total, const QString& addingTo) {
    // The remainder is computed and not passed in: 7 copied of 10 reports 3 that could not be
    // copied. Widening before the subtraction keeps it from overflowing an int.
    return QStringLiteral("Copied ") + setListOutcomesCount(copiedCount) + QStringLiteral(" of ") +
           engine::CountWords::of(qint64(total), QStringLiteral("sound")) + QStringLiteral(" ") + setListOutcomesInto(addingTo) + QStringLiteral("; ") +
           setListOutcomesCount(qint64(total) - copiedCount) + QStringLiteral(" could not be copied.");
}

QString SetListOutcomes::notCopiedTitle(int notCopiedCount) {
    return setListOutcomesOneOrMany(notCopiedCount, QStringLiteral("1 sound was not copied"),
                                    QStringLiteral(" sounds were not copied"));
}

QString SetListOutcomes::notCopied(int copiedCount, int total, const QStringList& copiedLines,
                                   const QStringList& notCopiedLines, const QString& addingTo) {
    // The verb follows the total and not the number copied, because the total stands next to the
    // noun it agrees with.
    QString text = setListOutcomesCount(copiedCount) + QStringLiteral(" of ") +
                   engine::CountWords::of(qint64(total), QStringLiteral("sound")) +
                   engine::CountWords::agree(total, QStringLiteral(" was"), QStringLiteral(" were")) + QStringLiteral(" copied ") +
                   setListOutcomesInto(addingTo) + QLatin1Char('.');
    // The "Copied:" heading appears only when there are lines for it. "Not copied:" is always
    // written, so callers should pass at least one line there or the heading stands over nothing.
    if (!copiedLines.isEmpty()) text += QStringLiteral("\n\nCopied:\n") + copiedLines.join(QLatin1Char('\n'));
    return text + QStringLiteral("\n\nNot copied:\n") + notCopiedLines.join(QLatin1Char('\n'));
}

// Explains that a paste does not fit, and ends in a question or in advice depending on whether any
// slot is free. For 5 items pasted at slot 126 with 2 free, it states the shortage up to slot 127
// and offers to paste the first 2 and skip the rest.
QString SetListOutcomes::notEnough(int count, int freeCount, int startSlot, const QString& noun) {
    const QString lead = QStringLiteral("You are pasting ") + setListOutcomesCount(count) + QLatin1Char(' ') + noun +
                         QStringLiteral(", but only ") + engine::CountWords::of(qint64(freeCount), QStringLiteral("free slot")) + engine::CountWords::agree(freeCount, QStringLiteral(" remains"), QStringLiteral(" remain")) + QStringLiteral(" from slot ") + setListOutcomesSlot(startSlot) +
                         QStringLiteral(" to 127.\n\n");
    // With no free slot there is nothing to agree to, so the text ends with advice and asks no
    // question. A caller has to offer matching buttons.
    if (freeCount == 0) return lead + QStringLiteral("Nothing can be pasted here. Free some slots or pick an earlier slot.");
    // The noun arrives in the plural and is printed as given in the lead, but here a singular is
    // needed for the count. Exactly "sounds" maps to "sound", and any other noun is treated as
    // slots.
    const QString what = engine::CountWords::of(freeCount, noun == QLatin1String("sounds") ? QStringLiteral("sound")
                                                                                           : QStringLiteral("slot"));
    return lead + QStringLiteral("Paste the first ") + what +
           QStringLiteral(" and skip the rest?");
}

QString SetListOutcomes::pasteButton(int freeCount) { return QStringLiteral("Paste ") + setListOutcomesCount(freeCount); }

QString SetListOutcomes::pasteCancelled(int freeCount, int startSlot, int clipboardCount) {
    return QStringLiteral("Paste cancelled — ") + engine::CountWords::of(qint64(freeCount), QStringLiteral("free slot")) + QStringLiteral(" from ") +
           setListOutcomesSlot(startSlot) + QStringLiteral(", ") + setListOutcomesCount(clipboardCount) +
           QStringLiteral(" on the clipboard.");
}

QString SetListOutcomes::pastedCopies(int pasted) {
    // The word is split at its ending, so 1 gives "1 copy" and 3 gives "3 copies". Zero takes the
    // plural.
    return QStringLiteral("Pasted ") + setListOutcomesCount(pasted) + QStringLiteral(" cop") +
           (pasted == 1 ? QStringLiteral("y") : QStringLiteral("ies")) +
           QStringLiteral(" — the clipboard is kept, so you can paste in another set list too.");
}

QString SetListOutcomes::pastedCopiesPart(int pasted, int total) {
    // What is left over is derived as total minus pasted, so the two numbers in the sentence
    // always add up to the total.
    return QStringLiteral("Pasted ") + setListOutcomesCount(pasted) + QStringLiteral(" of ") +
           engine::CountWords::of(qint64(total), QStringLiteral("slot")) + QStringLiteral("; ") + setListOutcomesCount(qint64(total) - pasted) +
           QStringLiteral(" could not be pasted.");
}

QString SetListOutcomes::pastedSoundsPart(int pasted, int total, int notPlaced) {
    // Here the number not placed comes from the caller and is not derived, so pasted and notPlaced
    // need not add up to total.
    return QStringLiteral("Pasted ") + setListOutcomesCount(pasted) + QStringLiteral(" of ") +
           engine::CountWords::of(qint64(total), QStringLiteral("sound")) + QStringLiteral("; ") +
           setListOutcomesCount(notPlaced) + QStringLiteral(" could not be placed.");
}

QString SetListOutcomes::notPlacedSounds(int pasted, int total, const QStringList& lines) {
    return setListOutcomesCount(pasted) + QStringLiteral(" of ") + engine::CountWords::of(qint64(total), QStringLiteral("sound")) +
           engine::CountWords::agree(total, QStringLiteral(" was"), QStringLiteral(" were")) +
           QStringLiteral(" placed. These were not:\n\n") + lines.join(QLatin1Char('\n'));
}

QString SetListOutcomes::notPastedTitle(int notPastedCount) {
    return setListOutcomesOneOrMany(notPastedCount, QStringLiteral("1 slot was not pasted"),
                                    QStringLiteral(" slots were not pasted"));
}

QString SetListOutcomes::notPasted(int pasted, int total, const QStringList& lines) {
    return setListOutcomesCount(pasted) + QStringLiteral(" of ") + engine::CountWords::of(qint64(total), QStringLiteral("slot")) +
           engine::CountWords::agree(total, QStringLiteral(" was"), QStringLiteral(" were")) +
           QStringLiteral(" pasted. These were not:\n\n") + lines.join(QLatin1Char('\n'));
}

QString SetListOutcomes::movedSlots(int movedCount) {
    return QStringLiteral("Moved ") + engine::CountWords::of(qint64(movedCount), QStringLiteral("slot")) + QStringLiteral(".");
}

QString SetListOutcomes::movedSlotsPart(int movedCount, int total) {
    // Slots that were not moved stay cut, and the sentence tells the user what to do with them.
    // For 7 moved of 10, the remaining 3 decides both the noun and the verb of the second half.
    return QStringLiteral("Moved ") + setListOutcomesCount(movedCount) + QStringLiteral(" of ") +
           engine::CountWords::of(qint64(total), QStringLiteral("slot")) + QStringLiteral("; ") + engine::CountWords::of(qint64(qint64(total) - movedCount), QStringLiteral("slot")) + engine::CountWords::agree(qint64(total) - movedCount, QStringLiteral(" is"), QStringLiteral(" are")) + QStringLiteral(" still cut — choose a slot and paste them again.");
}

QString SetListOutcomes::notMovedSlotsTitle(int notMovedCount) {
    return setListOutcomesOneOrMany(notMovedCount, QStringLiteral("1 slot was not moved"),
                                    QStringLiteral(" slots were not moved"));
}

QString SetListOutcomes::notMovedSlots(int movedCount, int total, const QStringList& lines) {
    return setListOutcomesCount(movedCount) + QStringLiteral(" of ") + engine::CountWords::of(qint64(total), QStringLiteral("slot")) +
           engine::CountWords::agree(total, QStringLiteral(" was"), QStringLiteral(" were")) + QStringLiteral(" moved. These were not, and are still cut, so you can paste them "
                          "on another slot or in another Set List:\n\n") +
           lines.join(QLatin1Char('\n'));
}

QString SetListOutcomes::cutKept(int count, const QString& setListNumber) {
    // setListNumber is already text and is printed as it comes, so any padding has to be done by
    // the caller. The two endings differ in verb and pronoun, which is why whole sentences are
    // chosen and not single words.
    return engine::CountWords::of(qint64(count), QStringLiteral("cut slot")) + QStringLiteral(" of Set List ") + setListNumber +
           (count == 1 ? QStringLiteral(" is still on the clipboard — Paste moves it into this Set List.")
                       : QStringLiteral(" are still on the clipboard — Paste moves them into this Set List."));
}

QString SetListOutcomes::hasNoSounds(const QString& setListName) {
    return QStringLiteral("Set List “") + setListName + QStringLiteral("” has no sounds.");
}

// Describes the current Set List as a destination in three cases: no slot in use, every wanted
// slot in use, or some of them. The lead explaining that used slots are skipped is common to all
// three.
QString SetListOutcomes::intoCurrent(const QString& setListName, int sounds, int slotsInUse) {
    const QString lead = QStringLiteral("To the Set List you are building (“") + setListName +
                         QStringLiteral("”). Slots already used there stay as they are, and those sounds are skipped.");
    // Zero or fewer slots in use needs no further sentence. The builder finds this number by
    // subtracting one count from another, so a negative value is taken as none.
    if (slotsInUse <= 0) return lead;
    // More slots in use than sounds would count a negative number of additions: nothing is added.
    if (slotsInUse >= sounds)
        return lead + (sounds == 1 ? QStringLiteral(" Its slot is already in use there")
                                   : QStringLiteral(" All ") + setListOutcomesCount(sounds) +
                                         QStringLiteral(" slots are already in use there")) +
               QStringLiteral(", so nothing would be added.");
    // Reached only when the number in use lies between 1 and sounds - 1, so the difference is at
    // least 1. With 40 sounds and 12 slots in use, 28 would be added.
    return lead + QLatin1Char(' ') + setListOutcomesCount(slotsInUse) +
           QStringLiteral(" of the slots ") + engine::CountWords::agree(slotsInUse, QStringLiteral("is"), QStringLiteral("are")) +
           QStringLiteral(" already in use there, so ") +
           engine::CountWords::of(qint64(qint64(sounds) - slotsInUse), QStringLiteral("sound")) + QStringLiteral(" would be added.");
}

QString SetListOutcomes::addButton(int sounds) {
    // Zero gives "Add 0 sounds"; the whole-list dialog disables its button in that case.
    return sounds == 1 ? QStringLiteral("Add 1 sound")
                       : QStringLiteral("Add ") + setListOutcomesCount(sounds) + QStringLiteral(" sounds");
}

QString SetListOutcomes::added(int addedCount, const QString& setListNumber, const QString& setListName) {
    return QStringLiteral("Added ") + engine::CountWords::of(qint64(addedCount), QStringLiteral("sound")) + QStringLiteral(" to Set List ") +
           setListNumber + QStringLiteral(" “") + setListName + QStringLiteral("”.");
}

QString SetListOutcomes::notEveryAdded(int addedCount, const QString& setListNumber, const QString& setListName,
                                       const QStringList& lines) {
    // The first sentence comes from `added`, so the dialog and the status line report the count
    // and the list in the same words.
    return added(addedCount, setListNumber, setListName) + QStringLiteral(" These were not added:\n\n") +
           lines.join(QLatin1Char('\n'));
}

QString SetListOutcomes::alreadyInUse(int slot) {
    // Starts in lower case because it is used as the reason after the colon in a report line,
    // where the slot number appears a second time within the sentence.
    return QStringLiteral("slot ") + setListOutcomesSlot(slot) +
           QStringLiteral(" is already in use in this Set List, and stayed as it was.");
}

QString SetListOutcomes::sortedSlots(bool anyMoved, int slotCount) {
    // When nothing moved, the slot count tells an empty Set List from one that was already in
    // order. It is the number of slots sorted, not the number that changed place, that the later
    // sentences give.
    if (!anyMoved)
        return slotCount == 0 ? QStringLiteral("This Set List holds no sounds to sort.")
                          : QStringLiteral("The slots are already in order by name.");
    if (slotCount == 1) return QStringLiteral("Sorted 1 slot by name. Undo puts it back.");
    return QStringLiteral("Sorted ") + setListOutcomesCount(slotCount) + QStringLiteral(" slots by name. Undo puts them back.");
}

QString SetListOutcomes::buildingFor(const QString& keyboardLabel) {
    return QStringLiteral("Building for ") + keyboardLabel + QLatin1Char('.');
}

QString SetListOutcomes::buildingForStatus(const QString& keyboardLabel, int nautilusSounds) {
    // No Nautilus sounds leaves just the plain "Building for" sentence. From one upward a warning
    // is added after it, with verb and pronoun chosen to match the count.
    if (nautilusSounds < 1) return buildingFor(keyboardLabel);
    return buildingFor(keyboardLabel) + QLatin1Char(' ') +
           (nautilusSounds == 1 ? QStringLiteral("1 sound you placed comes from a Nautilus set, and a Duderu cannot load it.")
                                : setListOutcomesCount(nautilusSounds) +
                                      QStringLiteral(" sounds you placed come from a Nautilus set, and a Duderu cannot "
                                                     "load them."));
}

QString SetListOutcomes::nautilusSoundsTitle(int count) {
    return count == 1 ? QStringLiteral("A sound you placed cannot go to a Duderu")
                      : QStringLiteral("Sounds you placed cannot go to a Duderu");
}

QString SetListOutcomes::nautilusSoundsText(const QString& keyboardLabel, int count, const QString& soundLines,
                                            const QString& korgNote) {
    // One flag drives every verb and pronoun in the text, so the singular and plural forms cannot
    // drift apart between the paragraphs. Zero would read as a plural.
    const bool one = count == 1;
    QString text = QStringLiteral("Your new set is now built for a ") + keyboardLabel + QStringLiteral(", and ") +
                   (one ? QStringLiteral("1 sound you placed comes") : setListOutcomesCount(count) + QStringLiteral(" sounds you placed come")) +
                   QStringLiteral(" from a Nautilus set:\n\n") + soundLines;
    // The note gets a paragraph of its own, and an empty note adds no blank lines. soundLines
    // above is inserted as it comes, so the caller must already have joined the lines.
    if (!korgNote.isEmpty()) text += QStringLiteral("\n\n") + korgNote;
    text += QStringLiteral("\n\n") + (one ? QStringLiteral("It stays") : QStringLiteral("They stay")) +
            QStringLiteral(" in your new set, but the export stops until ") + (one ? QStringLiteral("it is") : QStringLiteral("they are")) +
            QStringLiteral(" taken out. Take ") + (one ? QStringLiteral("it out and take the sound")
                                                        : QStringLiteral("them out and take those sounds")) +
            QStringLiteral(" from a Duderu set instead, or set \"Building for\" back to Korg Nautilus.");
    return text;
}

QString SetListOutcomes::eqTag(const QString& eqMode) {
    // The match is exact and case-sensitive, and any other mode, an empty one included, is shown
    // as flat. A new mode therefore needs its own line here or it will be labelled flat.
    if (eqMode == QLatin1String("custom")) return QStringLiteral("EQ: custom");
    if (eqMode == QLatin1String("bypassed")) return QStringLiteral("EQ: bypassed");
    return QStringLiteral("EQ: flat");
}

}  // namespace plexa::views
