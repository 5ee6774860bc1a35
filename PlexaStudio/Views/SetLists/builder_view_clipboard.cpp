// builder_view_clipboard: the builder page's copy now, its clipboard of copied and cut slots and
// the three kinds of paste (see the header).
//
// The clipboard keeps slot numbers, not sounds: by the time of a paste an undo or a move may have
// put another sound in a copied or cut slot. The names kept at copy time tell, and a slot that
// no longer holds its sound is reported instead of sent.

#include "Views/SetLists/builder_view.hpp"
#include "Engine/count_words.hpp"

#include "Engine/engine_client.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"
#include "Views/SetLists/slot_menus.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace plexa::views {

namespace {

// The last of the 128 slots, counted from 0. With 16 tiles to a page it sits on page 127 / 16 = 7,
// the last of the 8 pages.
constexpr int clipboardLastSlot = 127;

// The list the sound was taken from, by its number now: the clipboard keeps it by its id.
QString clipboardStaleReason(const QString& fromList) {
    return QStringLiteral("Set List ") + fromList + QStringLiteral(" no longer holds that sound.");
}

// The selection controller words the target readout from its own copies of the clipboard lists.
void clipboardMirror(SlotSelection& selection, const QList<int>& cutSlots, const QList<int>& copiedTargets,
                     const QList<BuilderView::CopiedSource>& copiedSources) {
    // The three lists are assigned together, empty ones included, so a kind of clipboard that was
    // just replaced vanishes from the controller's copies too. Whoever changes the page's lists
    // has to call this afterwards, or the readout keeps wording the old clipboard.
    selection._cutSlots = cutSlots;
    selection._copiedTargets = copiedTargets;
    // A copied source passes on its slot number alone; its package and Set List index stay with
    // the page, which needs them for the paste.
    QList<int> numbers;
    numbers.reserve(copiedSources.size());
    for (const BuilderView::CopiedSource& source : copiedSources) numbers.append(source.slot);
    selection._copiedSources = numbers;
}

// Sorts its own copy, so the clipboard list given to it keeps its order: slots 9, 3, 5 come back
// as 3, 5, 9 and the lowest one gets the first free slot. `pasteCutAsync` relies on the original
// staying as it was, since it compares it again later.
QList<int> clipboardAscending(QList<int> numbers) {
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QString clipboardCount(qsizetype count) { return QString::number(count); }

// Clears the paste mark however the paste ends, unless the page went first.
struct ClipboardPastingMark {
    // `pasting` refers to a member of the page, and a suspended paste can outlive the page. The
    // pointer turns null when the page is destroyed, so the destructor must ask it before writing
    // through the reference. As a local of the coroutine the mark also covers early returns and
    // exceptions.
    QPointer<BuilderView> page;
    bool& pasting;
    ~ClipboardPastingMark() {
        if (page) pasting = false;
    }
};

// The names the slots of `fromList` hold now: the shown tiles when it is the shown Set List, else
// the engine's word, since the page shows only one Set List and a paste may come from another.
QCoro::Task<QMap<int, QString>> clipboardNamesNowAsync(engine::EngineClient& client, SlotTileMap shown,
                                                       QString fromList, QString intoList) {
    // Slots without a tile get no entry, so looking one up in the result gives an empty name,
    // which differs from any name kept at copy time. `shown` is taken by value because the page's
    // own map may change while the engine call below is awaited.
    QMap<int, QString> names;
    if (fromList == intoList) {
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            if (it.value()) names.insert(it.key(), it.value()->name);
        }
        co_return names;
    }
    // A failing request is not caught here; `clipboardNamesOrSayAsync` turns the exception into
    // the status line.
    const Json params = engine::JsonArgs::of("targetSetList", fromList.toStdString());
    const Json state = co_await client.callAsync(QStringLiteral("plexa.state"), params);
    for (const Json& record : engine::reply::optionalArray(state, "placements")) {
        if (const SlotTilePtr tile = BuilderView::readPlacement(record)) names.insert(tile->slot, tile->name);
    }
    co_return names;
}

// The names now, or none after saying on the page's status line why they could not be read:
// without them nothing can be sent safely, and the clipboard stays as it was.
QCoro::Task<std::optional<QMap<int, QString>>> clipboardNamesOrSayAsync(QPointer<BuilderView> page,
                                                                        engine::EngineClient& client,
                                                                        SlotTileMap shown, QString fromList,
                                                                        QString intoList) {
    std::optional<QString> unread;
    try {
        QMap<int, QString> names = co_await clipboardNamesNowAsync(client, shown, fromList, intoList);
        co_return names;
    } catch (const std::exception& fault) {
        unread = QString::fromUtf8(fault.what());
    }
    // The page may have gone while the names were read, so it is asked before the signal. The
    // caller sees an empty optional either way and must end its paste without sending anything.
    if (page) Q_EMIT page->status(QStringLiteral("Paste failed: ") + *unread);
    co_return std::nullopt;
}

// One engine call for one slot: none when it went through, else the failure's message.
QCoro::Task<std::optional<QString>> clipboardCallAsync(engine::EngineClient& client, QString method, Json params,
                                                       std::chrono::minutes timeout) {
    // The exception becomes a return value so that one refused slot doesn't end the caller's loop:
    // the caller notes the message against that slot and goes on with the next.
    try {
        co_await client.callAsync(method, params, timeout);
    } catch (const std::exception& fault) {
        co_return QString::fromUtf8(fault.what());
    }
    co_return std::nullopt;
}

// How many of `needed` to paste when only `freeCount` slots are free: the question, its status
// when the answer is none, and the answer (0 for none).
QCoro::Task<int> clipboardAskAsync(BuilderView& view, QWidget* window, int needed, int freeCount, int start,
                                   QString noun) {
    // Enough room means no question at all: 3 sounds with 5 slots free gives 3 at once.
    if (freeCount >= needed) co_return needed;
    // `view` is a plain reference and the dialogs below are awaited, so this pointer tells
    // afterwards whether the page is still there.
    QPointer<BuilderView> alive(&view);
    const QString text = SetListOutcomes::notEnough(needed, freeCount, start, noun);
    int answer = 0;
    // With nothing free there is no smaller number to offer, so the user is told and the answer
    // stays 0.
    if (freeCount <= 0) {
        co_await view.informNotEnoughAsync(window, text);
    } else {
        const bool confirmed =
            co_await shell::Dialog::confirmAsync(window, QStringLiteral("Not enough free slots"), text,
                                               SetListOutcomes::pasteButton(freeCount), QStringLiteral("Cancel"), false);
        // Agreeing means pasting as many as fit: 5 needed with 3 free returns 3, and the caller
        // takes its first 3 entries.
        if (confirmed) answer = freeCount;
    }
    // A page that went away also gives 0, the same as a cancel, so callers have to check their own
    // pointer before they touch a member.
    if (!alive) co_return 0;
    if (answer == 0) Q_EMIT alive->status(SetListOutcomes::pasteCancelled(freeCount, start, needed));
    co_return answer;
}

}  // namespace

QString BuilderView::CopiedSource::toString() const {
    return QStringLiteral("CopiedSource { packageId = ") + packageId + QStringLiteral(", setListIndex = ") +
           QString::number(setListIndex) + QStringLiteral(", slot = ") + QString::number(slot) +
           QStringLiteral(", name = ") + name + QStringLiteral(", slotNumber = ") + slotNumber + QStringLiteral(" }");
}

// ---- Copy now --------------------------------------------------------------------------------

QCoro::Task<> BuilderView::copySelectedAsync() {
    // The menu's hand-over is for this run only, whether it goes ahead or not.
    const std::optional<std::vector<SlotTilePtr>> handed = std::exchange(m_menuCopySlots, std::nullopt);
    // The guard is a local, so it stays held through the refresh and the outcome dialog at the
    // end, not just through the copying.
    ChangeRun run(*this);
    if (!run.held()) co_return;
    QPointer<BuilderView> alive(this);
    if (!engineOrSay()) co_return;
    // The imported set, its Set List index and the target list are all taken as copies before the
    // first request. Choosing something else on either card while the copy runs therefore can't
    // mix two sets or send the remaining sounds to another list.
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor) co_return;

    // Which sounds to copy is decided in this order: the tiles the menu handed over, then the
    // ticked tiles, then the one chosen tile. An empty hand-over falls through to the ticks. The
    // ticks are sorted because a QSet has no order of its own.
    QList<int> numbers;
    if (handed && !handed->empty()) {
        for (const SlotTilePtr& tile : *handed) {
            if (tile) numbers.append(tile->slot);
        }
    } else if (!m_selection->_selectedSources.isEmpty()) {
        const QSet<int>& ticked = m_selection->_selectedSources;
        numbers = clipboardAscending(QList<int>(ticked.cbegin(), ticked.cend()));
    } else if (m_selection->_source) {
        numbers.append(m_selection->_source->slot);
    }
    std::vector<SlotTilePtr> tiles;
    // The numbers are looked up again in the tiles shown now, which drops slots that are empty or
    // have no name. If nothing is left, the command ends without a word.
    for (const int number : std::as_const(numbers)) {
        const SlotTilePtr tile = sourceSlots().value(number);
        if (tile && !tile->name.isEmpty()) tiles.push_back(tile);
    }
    if (tiles.empty()) co_return;

    disarmSource();
    const SetListOutcomes::IsFree isFreeHere = [this](int slot) { return isFree(slot); };
    // With no target slot chosen the number is negative and the search starts at slot 0. The free
    // slots are worked out once, before the loop, because this run reloads the page's tiles only
    // after it; the queue is what remembers which slots the run has filled.
    QList<int> queue = SetListOutcomes::freeSlotsFrom(std::max(targetSlot(), 0), isFreeHere);
    const QString intoList = m_targetList;
    const int setListIndex = m_sourceSetListIndex;
    const int count = int(tiles.size());
    QStringList copiedLines;
    QStringList notCopiedLines;
    int lastTarget = -1;

    BusyScope scope(*this, QStringLiteral("Copying ") + engine::CountWords::of(qint64(count), QStringLiteral("sound")) + QStringLiteral("…"),
                    QStringLiteral("Resolving dependencies and copying samples"));
    for (int i = 0; i < count; ++i) {
        const SlotTilePtr tile = tiles[std::size_t(i)];
        // Skipped before the queue is looked at, so a Song uses up no free slot.
        if (tile->refType == 2) {
            notCopiedLines.append(SetListOutcomes::line(
                tile->slot, tile->name,
                QStringLiteral("it plays a Song, which ") + SetListOutcomes::yourSet(m_addingTo) +
                    QStringLiteral(" does not carry.")));
            continue;
        }
        // The loop goes on instead of stopping, so that each sound still to come gets its own line
        // in the report, with its own reason.
        if (queue.isEmpty()) {
            notCopiedLines.append(SetListOutcomes::line(
                tile->slot, tile->name, QStringLiteral("Set List ") + intoList + QStringLiteral(" has no free slot left.")));
            continue;
        }
        // Only looked at here; the slot leaves the queue once the engine has accepted the sound.
        // With 4, 7 and 9 free and the second of three sounds refused, the first goes to 4 and the
        // third to 7.
        const int target = queue.first();
        if (count > 1) {
            scope.update(QStringLiteral("Copying ") + clipboardCount(i + 1) + QStringLiteral(" of ") +
                         clipboardCount(count) + QStringLiteral("…"));
        }
        const Json params = engine::JsonArgs::of("packageId", donor->packageId.toStdString(), "setListIndex",
                                                 setListIndex, "slotIndex", tile->slot, "targetSlot", target,
                                                 "targetSetList", intoList.toStdString());
        const std::optional<QString> failure = co_await clipboardCallAsync(
            m_session->client(), QStringLiteral("plexa.place"), params, std::chrono::minutes(10));
        // The page can be destroyed while the engine works. This has to come before the next use
        // of any member, and the same check follows the other awaits in this file that go on to
        // use the page.
        if (!alive) co_return;
        if (failure) {
            // The slot stays free, so the next sound tries it.
            notCopiedLines.append(SetListOutcomes::line(tile->slot, tile->name, *failure));
            continue;
        }
        queue.removeFirst();
        copiedLines.append(SetListOutcomes::copiedLine(tile->slot, tile->name, target));
        lastTarget = target;
    }
    // The overlay ends before the reload and before the outcome dialog, which would otherwise open
    // while the page still shows as busy.
    scope.end();

    co_await tryRefreshTargetAsync();
    if (!alive) co_return;
    // Still -1 when no sound was copied; the page and the selection then stay where they were.
    // Otherwise the view turns to the last filled slot: 37 / 16 = 2, the page with slots 32 to 47.
    if (lastTarget >= 0) {
        m_targetPage = lastTarget / kTilesPerPage;
        renderTarget();
        // Chosen through the controller, so the slot editor shows the slot too.
        if (const SlotTilePtr tile = targetSlots().value(lastTarget)) {
            m_selection->selectTarget(tile);
        } else {
            // The reload ignores failures and then leaves the old tiles, in which this slot was
            // still empty. Without a tile to select, just the slot number is set and the readout
            // brought up to date.
            m_selection->_targetSlot = lastTarget;
            m_selection->updateTargetSelectionUi();
        }
    }
    const int copiedCount = int(copiedLines.size());
    Q_EMIT status(notCopiedLines.isEmpty() ? SetListOutcomes::copied(copiedCount, m_addingTo)
                                         : SetListOutcomes::copiedPart(copiedCount, count, m_addingTo));
    if (!notCopiedLines.isEmpty()) {
        co_await showOutcomeAsync(SetListOutcomes::notCopiedTitle(int(notCopiedLines.size())),
                                  SetListOutcomes::notCopied(copiedCount, count, copiedLines, notCopiedLines, m_addingTo));
    }
}

// ---- Filling the clipboard -------------------------------------------------------------------

bool BuilderView::fillTargetClipboard(QList<int>& slotList, QString& fromList, QString& fromListId) {
    // `slotList` is itself `m_cutSlots` or `m_copiedTargets`, passed by reference, so clearing the
    // three lists empties it as well. The clearing must come before the filling, and the mirroring
    // after it, or the controller would get an empty list.
    m_cutSlots.clear();
    m_copiedTargets.clear();
    m_copiedSources.clear();
    for (const int slot : m_selection->activeTargetSlots()) {
        // Empty slots among the chosen ones are left out, so choosing 3, 4 and 5 with 4 empty puts
        // 3 and 5 on the clipboard.
        if (!isFree(slot)) slotList.append(slot);
    }
    // Both the number and the identity are kept. The paste looks the list up by identity, and
    // falls back to the number when none was known.
    fromList = m_targetList;
    fromListId = m_listIds.value(m_targetList);
    clipboardMirror(*m_selection, m_cutSlots, m_copiedTargets, m_copiedSources);
    if (!slotList.isEmpty()) keepClipNames(slotList);
    return !slotList.isEmpty();
}

bool BuilderView::editSlots(const QString& command) {
    // The return value says whether the command applied to this page, not whether it put anything
    // on the clipboard: chosen target slots that are all empty still give true, and the status
    // line reports it. For a copy, chosen target slots win over chosen source tiles.
    const bool targets = !m_selection->activeTargetSlots().isEmpty();
    if (command == QLatin1String("copy")) {
        if (targets) {
            onCopyTargetsSelected();
            return true;
        }
        std::vector<SlotTilePtr> sources;
        for (const int slot : m_selection->_selectedSources)
            if (const SlotTilePtr tile = sourceSlots().value(slot)) sources.push_back(tile);
        if (sources.empty() && m_selection->_source) sources.push_back(m_selection->_source);
        if (sources.empty()) return false;
        copySourceTiles(sources);
        return true;
    }
    if (command == QLatin1String("cut")) {
        // Cutting applies to slots of the new set; a chosen source tile can be copied but not cut.
        if (!targets) return false;
        onCutSelected();
        return true;
    }
    if (command == QLatin1String("paste")) {
        // From here a paste needs a chosen slot, whereas `pasteSelectedAsync` itself takes a
        // missing choice as slot 0.
        if (targetSlot() < 0) return false;
        // The paste runs on by itself, so true is returned before its result is known.
        // `pasteSelectedAsync` catches standard exceptions and shows them on the status line.
        shell::detach(QStringLiteral("BuilderView.Paste"), pasteSelectedAsync());
        return true;
    }
    return false;
}

void BuilderView::onCutSelected() {
    // Nothing leaves its slot at this point. The sounds stay in the set until `pasteCutAsync` asks
    // the engine to move them, so a cut that is never pasted changes nothing.
    if (!fillTargetClipboard(m_cutSlots, m_cutFromList, m_cutFromListId)) {
        Q_EMIT status(QStringLiteral("Nothing to cut — select one or more placed slots first."));
    } else {
        Q_EMIT status(QStringLiteral("Cut ") + engine::CountWords::of(qint64(m_cutSlots.size()), QStringLiteral("slot")) + QStringLiteral(" — select a destination slot and click Paste."));
    }
    // Also when nothing was cut: the clipboard was emptied all the same, and Paste must say so.
    m_selection->updateTargetSelectionUi();
}

void BuilderView::onCopyTargetsSelected() {
    // Unlike a cut, this list isn't shortened by `pasteCopiedAsync`, which is what makes repeat
    // pastes possible.
    if (!fillTargetClipboard(m_copiedTargets, m_copiedFromList, m_copiedFromListId)) {
        Q_EMIT status(QStringLiteral("Nothing to copy — select one or more placed slots first."));
    } else {
        Q_EMIT status(QStringLiteral("Copied ") + engine::CountWords::of(qint64(m_copiedTargets.size()), QStringLiteral("slot")) + QStringLiteral(" — paste here or in another set list (the copy stays on the clipboard "
                                   "for repeat pastes)."));
    }
    m_selection->updateTargetSelectionUi();
}

void BuilderView::keepClipNames(const QList<int>& targetSlots) {
    // The map belongs to one clipboard at a time. Names left from an earlier copy could match by
    // slot number and let a wrong sound pass the check at paste time.
    m_clipNames.clear();
    for (const int slot : targetSlots) {
        const SlotTilePtr tile = this->targetSlots().value(slot);
        if (tile && !tile->name.isEmpty()) m_clipNames.insert(slot, tile->name);
    }
}

void BuilderView::copySourceTiles(const std::vector<SlotTilePtr>& tiles) {
    const std::optional<engine::BrowseSource> donor = shownDonor();
    // Without a shown imported set the clipboard is left as it was.
    if (!donor) return;
    m_copiedSources.clear();
    std::vector<SlotTile> copies;
    for (const SlotTilePtr& tile : tiles) {
        if (!tile) continue;
        // Each entry names its package and Set List itself, so it can still be pasted after the
        // left card has moved on to another imported set.
        m_copiedSources.append({donor->packageId, m_sourceSetListIndex, tile->slot, tile->name, tile->slotNumber()});
        copies.push_back(*tile);
    }
    m_cutSlots.clear();
    m_copiedTargets.clear();
    clipboardMirror(*m_selection, m_cutSlots, m_copiedTargets, m_copiedSources);
    // The mark sits on the tile record, so dropping the pointer alone would leave that tile marked
    // as selected.
    if (m_selection->_source) {
        m_selection->_source->isSelected = false;
        m_selection->_source = nullptr;
    }
    m_selection->refreshSourceSelection();
    m_selection->updateSourceSelectionUi();
    m_selection->updateTargetSelectionUi();
    Q_EMIT status(SlotMenus::copiedStatus(copies));
}

// ---- Paste -----------------------------------------------------------------------------------

QCoro::Task<QString> BuilderView::clipboardListNowAsync(QString id, QString kept) {
    // No identity was known when the slots were taken, so the number kept then is the best there
    // is.
    if (id.isEmpty() || !m_session) co_return kept;
    const Json reply = co_await m_session->client().callAsync(QStringLiteral("plexa.setlists"));
    // If the list was 004 when its slots were cut and the engine now lists the same identity as
    // 005, this returns 005 and the paste reads and moves from there.
    for (const Json& element : engine::reply::optionalArray(reply, "setLists"))
        if (engine::reply::text(element, "id") == id) co_return builderIndexText(element);
    // For a list that is gone, the old number may belong to another list by now; the comparison of
    // names before each request keeps slots with differently named sounds from being sent.
    co_return kept;
}

QCoro::Task<> BuilderView::pasteSelectedAsync() {
    QPointer<BuilderView> alive(this);
    std::optional<QString> failure;
    try {
        co_await pasteIntoAsync(std::max(targetSlot(), 0));
    } catch (const std::exception& fault) {
        // Failures outside the single slot requests end here, such as not being able to read the
        // Set Lists. The message is kept until the page is known to be still there.
        failure = QString::fromUtf8(fault.what());
    }
    if (!alive) co_return;
    if (failure) Q_EMIT status(QStringLiteral("Paste failed: ") + *failure);
}

QCoro::Task<> BuilderView::pasteIntoAsync(int start) {
    // A click while any change runs does nothing, not even the locked-slot refusal.
    if (!m_session || m_pasting || m_changing) co_return;
    QPointer<BuilderView> alive(this);
    const bool refused = co_await refuseLockedAsync(start);
    if (!alive || refused) co_return;
    // Filling one kind of clipboard empties the other two, so at most one of these branches has
    // anything to paste. An empty clipboard does nothing here.
    if (!m_copiedSources.isEmpty()) {
        co_await pasteSourcesAsync(start);
    } else if (!m_copiedTargets.isEmpty()) {
        co_await pasteCopiedAsync(start);
    } else if (!m_cutSlots.isEmpty()) {
        co_await pasteCutAsync(start);
    }
}

QCoro::Task<int> BuilderView::askToPasteAsync(int needed, int freeCount, int start) {
    const int answer = co_await clipboardAskAsync(*this, ownerWindow(), needed, freeCount, start, QStringLiteral("slots"));
    co_return answer;
}

QCoro::Task<> BuilderView::informNotEnoughAsync(QWidget* window, QString text) {
    co_await shell::Dialog::informAsync(window, QStringLiteral("Not enough free slots"), text, QStringLiteral("Cancel"));
}

QCoro::Task<> BuilderView::pasteSourcesAsync(int start) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    // Asked again although `pasteIntoAsync` did so: it awaited the check for a locked slot in
    // between, and the state may have changed by then.
    if (!m_session || m_pasting) co_return;
    QPointer<BuilderView> alive(this);
    start = std::max(start, 0);
    // A copy, because the clipboard may be filled anew while the sounds are placed.
    // `m_copiedSources` itself isn't emptied, so the same sounds can be pasted again.
    QList<CopiedSource> entries = m_copiedSources;
    if (entries.isEmpty()) co_return;
    int freeCount = 0;
    // Counts forward to the end of the list and never wraps round: from slot 120 there are at most
    // 8 places.
    for (int slot = start; slot <= clipboardLastSlot; ++slot) {
        if (isFree(slot)) ++freeCount;
    }
    if (freeCount < entries.size()) {
        const int answer = co_await clipboardAskAsync(*this, ownerWindow(), int(entries.size()), freeCount, start,
                                                      QStringLiteral("sounds"));
        if (!alive || answer == 0) co_return;
        // Entries beyond the agreed number are dropped from this run and not reported as failures:
        // with 5 copied and 3 agreed, the progress counts to 3.
        entries = entries.mid(0, answer);
    }
    const int total = int(entries.size());

    ClipboardPastingMark mark{alive, m_pasting};
    m_pasting = true;
    BusyScope scope(*this, QStringLiteral("Copying ") + engine::CountWords::of(qint64(total), QStringLiteral("sound")) + QStringLiteral("…"), QString());
    // The free slots aren't fixed beforehand as in the other two pastes. `isFree` is asked anew
    // before each entry, so a slot that was filled meanwhile is stepped over.
    int cursor = start;
    int placed = 0;
    QStringList failures;
    for (int i = 0; i < total; ++i) {
        const CopiedSource entry = entries.at(i);
        while (cursor <= clipboardLastSlot && !isFree(cursor)) ++cursor;
        if (cursor > clipboardLastSlot) {
            failures.append(SetListOutcomes::line(entry.slot, entry.name, SetListOutcomes::noFreeSlotFrom(start)));
            continue;
        }
        scope.update(QStringLiteral("Copying ") + clipboardCount(i + 1) + QStringLiteral(" of ") + clipboardCount(total) +
                     QStringLiteral("…"));
        m_targetPage = cursor / kTilesPerPage;
        renderTarget();
        const bool done = co_await placeFromAsync(entry.packageId, entry.setListIndex, entry.slot, entry.name, cursor);
        if (!alive) co_return;
        if (done) {
            ++placed;
            // Steps past the slot just filled without relying on the page's tiles to show it as
            // taken already.
            ++cursor;
        } else {
            // The slot stays where it is for the next entry.
            failures.append(entry.slotNumber + QStringLiteral("  ") + entry.name + QStringLiteral(": ") + m_lastRefusal);
        }
    }

    if (failures.isEmpty()) {
        Q_EMIT status(QStringLiteral("Pasted ") + engine::CountWords::of(qint64(placed), QStringLiteral("sound")) + QStringLiteral(" starting at slot ") +
                    three(start) + QStringLiteral("."));
        co_return;
    }
    Q_EMIT status(SetListOutcomes::pastedSoundsPart(placed, total, int(failures.size())));
    // The overlay goes before the dialog, and only once.
    scope.end();
    const QString title = failures.size() == 1
                              ? QStringLiteral("1 sound could not be placed")
                              : clipboardCount(failures.size()) + QStringLiteral(" sounds could not be placed");
    const QString text = SetListOutcomes::notPlacedSounds(placed, total, failures);
    co_await showOutcomeAsync(title, text);
}

QCoro::Task<> BuilderView::pasteCopiedAsync(int start) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    if (!m_session || m_pasting) co_return;
    QPointer<BuilderView> alive(this);
    start = std::max(start, 0);
    QList<int> copied = clipboardAscending(m_copiedTargets);
    if (copied.isEmpty()) co_return;
    const QString fromList = co_await clipboardListNowAsync(m_copiedFromListId, m_copiedFromList);
    if (!alive) co_return;
    // Kept for the next paste, which uses this number if the identity can't be found any more.
    m_copiedFromList = fromList;
    // The target list and its free slots are read with no await between them, so they belong to
    // the same Set List. The requests below use this copy, even if another list is shown later.
    const QString intoList = m_targetList;
    const QMap<int, QString> keptNames = m_clipNames;
    const SetListOutcomes::IsFree isFreeHere = [this](int slot) { return isFree(slot); };
    const QList<int> freeSlots = SetListOutcomes::freeSlotsForward(start, isFreeHere);
    const int n = co_await askToPasteAsync(int(copied.size()), int(freeSlots.size()), start);
    if (!alive || n == 0) co_return;
    copied = copied.mid(0, n);

    ClipboardPastingMark mark{alive, m_pasting};
    m_pasting = true;
    BusyScope scope(*this, QStringLiteral("Copying ") + engine::CountWords::of(qint64(n), QStringLiteral("slot")) + QStringLiteral("…"), QString());
    // The names are read after the question, since an undo may happen while the dialog is open. If
    // they can't be read, the paste ends before any request, and the mark and the overlay clean up
    // as they go.
    const std::optional<QMap<int, QString>> read =
        co_await clipboardNamesOrSayAsync(alive, m_session->client(), targetSlots(), fromList, intoList);
    if (!alive || !read) co_return;
    const QMap<int, QString>& namesNow = *read;

    QList<int> queue = freeSlots.mid(0, n);
    int pasted = 0;
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        const int slot = copied.at(i);
        const QString name = keptNames.value(slot);
        // Compared by name: if slot 12 held "Strings" at copy time and now holds another name or
        // nothing, it is reported and no destination is used up for it.
        if (namesNow.value(slot) != name) {
            lines.append(SetListOutcomes::line(slot, name, clipboardStaleReason(fromList)));
            continue;
        }
        if (queue.isEmpty()) {
            lines.append(SetListOutcomes::line(slot, name, SetListOutcomes::noFreeSlotFrom(start)));
            continue;
        }
        const int destination = queue.first();
        scope.update(QStringLiteral("Copying ") + clipboardCount(i + 1) + QStringLiteral(" of ") + clipboardCount(n) +
                     QStringLiteral("…"));
        m_targetPage = destination / kTilesPerPage;
        renderTarget();
        const Json params = engine::JsonArgs::of("sourceSetList", fromList.toStdString(), "fromSlot", slot,
                                                 "targetSetList", intoList.toStdString(), "toSlot", destination);
        const std::optional<QString> failure = co_await clipboardCallAsync(
            m_session->client(), QStringLiteral("plexa.copy"), params, std::chrono::minutes(5));
        if (!alive) co_return;
        // The destination stays at the head of the queue, so the next slot is copied to it
        // instead.
        if (failure) {
            lines.append(SetListOutcomes::line(slot, name, *failure));
            continue;
        }
        queue.removeFirst();
        ++pasted;
    }
    // Ended here so that the reload and the dialog don't count as pasting. `run` is still held and
    // keeps other changes out; the mark clears the flag a second time at the end, which does no
    // harm.
    m_pasting = false;
    scope.end();

    co_await tryRefreshTargetAsync();
    if (!alive) co_return;
    if (lines.isEmpty()) {
        Q_EMIT status(SetListOutcomes::pastedCopies(pasted));
        co_return;
    }
    Q_EMIT status(SetListOutcomes::pastedCopiesPart(pasted, n));
    co_await showOutcomeAsync(SetListOutcomes::notPastedTitle(int(lines.size())),
                              SetListOutcomes::notPasted(pasted, n, lines));
}

QCoro::Task<> BuilderView::pasteCutAsync(int start) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    if (!m_session || m_pasting) co_return;
    QPointer<BuilderView> alive(this);
    start = std::max(start, 0);
    // Kept in the clipboard's own order, beside the sorted list the loop works on, to tell after
    // the moves whether the clipboard is still the one this paste began with.
    const QList<int> cutAtStart = m_cutSlots;
    const QList<int> cut = clipboardAscending(m_cutSlots);
    if (cut.isEmpty()) co_return;
    const int total = int(cut.size());
    const QString fromList = co_await clipboardListNowAsync(m_cutFromListId, m_cutFromList);
    if (!alive) co_return;
    // The number has to be brought up to date before the moves, because the check after them
    // compares it with `fromList`; the old number would leave moved slots on the clipboard.
    m_cutFromList = fromList;
    const QString intoList = m_targetList;
    const QMap<int, QString> keptNames = m_clipNames;
    const SetListOutcomes::IsFree isFreeHere = [this](int slot) { return isFree(slot); };
    const QList<int> freeSlots = SetListOutcomes::freeSlotsForward(start, isFreeHere);
    const int n = co_await askToPasteAsync(total, int(freeSlots.size()), start);
    if (!alive || n == 0) co_return;

    ClipboardPastingMark mark{alive, m_pasting};
    m_pasting = true;
    BusyScope scope(*this, QStringLiteral("Moving ") + engine::CountWords::of(qint64(total), QStringLiteral("slot")) + QStringLiteral("…"), QString());
    const std::optional<QMap<int, QString>> read =
        co_await clipboardNamesOrSayAsync(alive, m_session->client(), targetSlots(), fromList, intoList);
    if (!alive || !read) co_return;
    const QMap<int, QString>& namesNow = *read;

    QList<int> queue = freeSlots.mid(0, n);
    QList<int> stayed;
    QStringList lines;
    int moved = 0;
    int lastDestination = -1;
    // Runs over all the cut slots, not just the `n` agreed to, so that those without a place are
    // kept and reported. With 5 cut, 3 agreed and no failures, three move, and the last two find
    // the queue empty and stay cut.
    for (int i = 0; i < total; ++i) {
        const int slot = cut.at(i);
        const QString name = keptNames.value(slot);
        if (namesNow.value(slot) != name) {
            // Still cut: a redo may bring the sound back to that slot.
            stayed.append(slot);
            lines.append(SetListOutcomes::line(slot, name, clipboardStaleReason(fromList)));
            continue;
        }
        if (queue.isEmpty()) {
            stayed.append(slot);
            lines.append(SetListOutcomes::line(slot, name, SetListOutcomes::noFreeSlotFrom(start)));
            continue;
        }
        const int destination = queue.first();
        scope.update(QStringLiteral("Moving ") + clipboardCount(i + 1) + QStringLiteral(" of ") + clipboardCount(total) +
                     QStringLiteral("…"));
        const Json params = engine::JsonArgs::of("sourceSetList", fromList.toStdString(), "fromSlot", slot,
                                                 "targetSetList", intoList.toStdString(), "toSlot", destination);
        const std::optional<QString> failure = co_await clipboardCallAsync(
            m_session->client(), QStringLiteral("plexa.move"), params, std::chrono::minutes(5));
        if (!alive) co_return;
        if (failure) {
            // `stayed` and `lines` grow together at each of the three ways a slot can fail, so the
            // count in the dialog's title matches the lines below it.
            stayed.append(slot);
            lines.append(SetListOutcomes::line(slot, name, *failure));
            continue;
        }
        queue.removeFirst();
        ++moved;
        lastDestination = destination;
    }
    m_pasting = false;
    scope.end();

    // A clipboard filled anew while the moves ran is not this paste's to shrink.
    if (m_cutSlots == cutAtStart && m_cutFromList == fromList) {
        // What didn't move remains cut: after 3, 5 and 9 with 5 refused, only 5 is left for
        // another try. When everything moved the list becomes empty and a second paste has nothing
        // to move. The kept names needn't shrink, since they are looked up by the slots still
        // listed.
        m_cutSlots = stayed;
        clipboardMirror(*m_selection, m_cutSlots, m_copiedTargets, m_copiedSources);
    }
    // Ticks are slot numbers, and the numbers just moved from no longer stand for the sounds the
    // user ticked.
    m_selection->_selectedTargets.clear();
    if (lastDestination >= 0) m_selection->_targetSlot = lastDestination;
    co_await tryRefreshTargetAsync();
    if (!alive) co_return;
    if (lastDestination >= 0) {
        // The tile can be selected only after the reload, since the earlier tiles show the
        // destination as empty. If the reload failed there may be no tile, and the slot number set
        // above has to do.
        if (const SlotTilePtr tile = targetSlots().value(lastDestination)) m_selection->selectTarget(tile);
    }
    m_selection->updateTargetSelectionUi();
    if (stayed.isEmpty()) {
        Q_EMIT status(SetListOutcomes::movedSlots(moved));
        co_return;
    }
    Q_EMIT status(SetListOutcomes::movedSlotsPart(moved, total));
    co_await showOutcomeAsync(SetListOutcomes::notMovedSlotsTitle(int(stayed.size())),
                              SetListOutcomes::notMovedSlots(moved, total, lines));
}

}  // namespace plexa::views
