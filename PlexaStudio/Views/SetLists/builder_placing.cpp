// builder_placing: putting a sound of an imported set into a slot of the new set, replacing one,
// moving one to another slot and clearing slots, each with its answer in the status line and, when
// something was not done, a dialog; and the refusal of a slot that holds the user's own sound.
#include "Views/SetLists/builder_view.hpp"
#include "Engine/count_words.hpp"
#include "Shell/shell_messages.hpp"

#include "Engine/destination_choices.hpp"
#include "Engine/engine_client.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Engine/reply_reading.hpp"
#include "Shell/dialog.hpp"
#include "Shell/fitting_scroll_area.hpp"
#include "Views/SetLists/builder_view_parts.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/SetLists/set_list_outcomes.hpp"

#include <QDialog>
#include <QLabel>

#include <chrono>

namespace plexa::views {

using engine::JsonArgs;

// Places, moves and clears sounds in the slots of the target set by calling the engine, then reads
// the target grid again and tells the result. The methods named "Requested", and
// deleteSelectedAsync, first take a ChangeRun and do nothing when it is not held; the methods they
// call take none of their own. Placing goes from placeOverAsync, which asks, to placeAsync, which
// shows the dialogs, to placeFromAsync, which calls the engine and leaves its findings in
// m_lastPlace, m_lastRefusal and m_lastConversion. The page can be destroyed during a wait, so a
// QPointer is tested before members are used again.
bool BuilderView::isLocked(int slot) const { return m_selection->isLocked(slot); }

// True means that the slot is locked and the user has already been told, so the caller stops
// without a message of its own. An unlocked slot gives false with nothing said. Callers test this
// answer before their QPointer, which is fine because on true they return without touching a
// member.
QCoro::Task<bool> BuilderView::refuseLockedAsync(int slot) {
    if (!isLocked(slot)) co_return false;
    const QString text = engine::IntoMySetList::lockedSlotRefused(slot, m_targetList, myListName(),
                                                                  m_lockedSlots.value(slot).name);
    Q_EMIT status(text);
    co_await showOutcomeAsync(QStringLiteral("This slot holds your own sound"), text);
    co_return true;
}

// For a caller that wants the refusal told but has no use for the answer; on an unlocked slot
// nothing happens.
QCoro::Task<> BuilderView::refuseLockedRequestedAsync(int slot) { co_await refuseLockedAsync(slot); }

// constFind keeps two cases apart that value() would merge: a slot with an entry but a null tile
// gives an empty name, while a slot with no entry at all gives "slot " and its number.
QString BuilderView::sourceNameOf(int sourceSlot) const {
    if (const auto found = m_selection->_sourceSlots.constFind(sourceSlot); found != m_selection->_sourceSlots.cend()) {
        return found.value() ? found.value()->name : QString();
    }
    return QStringLiteral("slot ") + three(sourceSlot);
}

bool BuilderView::isFree(int targetSlot) const {
    // value() gives a null tile for a slot that has no entry, so a missing entry, a null tile and
    // a tile without a name all count as free. The lock is not looked at here; that is isLocked's
    // answer.
    const SlotTilePtr tile = m_selection->_targetSlots.value(targetSlot);
    return !tile || tile->name.isEmpty();
}

QCoro::Task<> BuilderView::placeRequestedAsync(int sourceSlot, int targetSlot) {
    // The run lives in this coroutine's frame, so it lasts until placeAsync has finished, its
    // closing dialog included.
    ChangeRun run(*this);
    if (!run.held()) co_return;
    co_await placeAsync(sourceSlot, targetSlot);
}

// The occupant's name is taken by value: a coroutine keeps its parameters in its frame, while a
// reference could dangle after the first wait.
QCoro::Task<> BuilderView::placeOverRequestedAsync(int sourceSlot, int targetSlot, QString occupant) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    co_await placeOverAsync(sourceSlot, targetSlot, occupant);
}

// The run is taken before moveAsync asks its question, so it also covers the time that the
// question stays open.
QCoro::Task<> BuilderView::moveRequestedAsync(int fromSlot, int toSlot) {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    co_await moveAsync(fromSlot, toSlot);
}

// Places a sound and shows the dialog that belongs to the result. A locked target is refused here
// with a dialog; placeFromAsync tests the lock once more, but only records the refusal.
QCoro::Task<bool> BuilderView::placeAsync(int sourceSlot, int targetSlot) {
    QPointer<BuilderView> alive(this);
    // Awaited into locals, never inside a condition (g++ 12 mishandles such a suspension).
    const bool refused = co_await refuseLockedAsync(targetSlot);
    if (refused) co_return false;
    if (!alive) co_return false;
    // The package to copy from is the donor on show; without one this ends with false and no
    // message.
    const std::optional<engine::BrowseSource> donor = shownDonor();
    if (!donor) co_return false;
    // Read before the long call, so the status line and the dialog name the sound alike, whatever
    // the source grid holds by then.
    const QString sourceName = sourceNameOf(sourceSlot);
    bool placed = false;
    {
        // The inner braces end the busy scope before one of the dialogs below is opened.
        BusyScope busy(*this, QStringLiteral("Copying sound…"), QStringLiteral("Resolving dependencies and copying samples"));
        placed = co_await placeFromAsync(donor->packageId, m_sourceSetListIndex, sourceSlot, sourceName, targetSlot);
    }
    if (!alive) co_return placed;
    // With the page still there, each false answer of placeFromAsync has set m_lastRefusal, so the
    // dialog has a reason to give. After a success a dialog comes only if the reply carried a
    // survey object.
    if (!placed) {
        co_await showOutcomeAsync(QStringLiteral("This sound was not placed"),
                                  SetListOutcomes::notPlaced(sourceName, targetSlot, m_lastRefusal));
    } else if (m_lastConversion.is_object()) {
        co_await showOutcomeAsync(engine::reply::text(m_lastConversion, "title"),
                                  shell::ShellMessages::conversionBody(m_lastConversion));
    }
    co_return placed;
}

// Does the placing itself without opening a dialog; the caller learns the details from the members
// set here. The two refusals before the call send no status either, they only fill m_lastRefusal.
QCoro::Task<bool> BuilderView::placeFromAsync(QString packageId, int setListIndex, int sourceSlot, QString sourceName,
                                              int targetSlot) {
    if (!m_session) {
        m_lastRefusal = QStringLiteral("the engine is not running");
        co_return false;
    }
    if (isLocked(targetSlot)) {
        m_lastRefusal = engine::IntoMySetList::lockedSlotRefused(targetSlot, m_targetList, myListName(),
                                                                 m_lockedSlots.value(targetSlot).name);
        co_return false;
    }
    QPointer<BuilderView> alive(this);
    // Emptied before the call, so a reply that names no place does not leave the place of an
    // earlier sound to be reported. A null Json likewise keeps placeAsync from showing an old
    // conversion.
    m_lastPlace.clear();
    m_lastConversion = Json();
    try {
        const Json reply = co_await m_session->client().callAsync(
            QStringLiteral("plexa.place"),
            JsonArgs::of("packageId", packageId.toStdString(), "setListIndex", setListIndex, "slotIndex", sourceSlot,
                         "targetSlot", targetSlot, "targetSetList", m_targetList.toStdString()),
            std::chrono::minutes(10));
        if (!alive) co_return false;
        QString refused;
        // Only the first entry of placedAt is read. If the member is missing, is no array or is
        // empty, both texts stay empty and the choice below falls through to the other cases.
        if (const Json* places = engine::reply::member(reply, "placedAt"); places && places->is_array() && !places->empty()) {
            m_lastPlace = engine::reply::text((*places)[0], "place");
            refused = engine::reply::text((*places)[0], "refused");
        }
        m_selection->_targetSlot = targetSlot;
        co_await refreshTargetAsync();
        if (!alive) co_return false;
        // Looked up after the refresh, so the tile selected is the one the map holds now; a slot
        // without a tile selects nothing.
        if (const SlotTilePtr tile = m_selection->_targetSlots.value(targetSlot)) m_selection->selectTarget(tile);
        // A sound the export would refuse is said instead of where it goes; one its set must be
        // converted for first, with what it needs.
        const Json conversion = reply.value("survey", Json());
        const QString needs = shell::ShellMessages::conversionStatus(conversion);
        const QString base = SetListOutcomes::baseChanged(engine::baseChangedText(reply));
        // The first case that applies wins. A refusal is said alone, without base; otherwise the
        // placed text is followed by what the conversion needs or, if it needs nothing, by the
        // export place, and base ends both. A refusal text does not make the method return false,
        // since the call itself succeeded.
        QString said = !refused.isEmpty() ? refused
                       : !needs.isEmpty() ? SetListOutcomes::placed(sourceName, targetSlot) + QLatin1Char(' ') + needs + base
                                          : SetListOutcomes::placed(sourceName, targetSlot) +
                                                SetListOutcomes::exportPlace(m_lastPlace, m_addingTo) + base;
        if (const QString moved = shell::ShellMessages::placesMoved(reply); !moved.isEmpty()) said += QLatin1Char(' ') + moved;
        Q_EMIT status(said);
        // Kept for placeAsync, which shows it once the busy scope has ended.
        m_lastConversion = conversion;
        if (const Json* moved = engine::reply::member(reply, "pinsMoved"); moved && moved->is_array() && !moved->empty())
            Q_EMIT chosenSlotsTakenAway(reply);
        m_saidPlacementFailed = false;
        co_return true;
    } catch (const std::exception& failure) {
        if (!alive) co_return false;
        m_lastRefusal = builderFailure(failure);
        // A refusal is said in its own words; only a failure is called one.
        Q_EMIT status(engine::isRefusal(failure) ? m_lastRefusal : SetListOutcomes::placementFailed(m_lastRefusal));
        // Records that the status line has already carried this failure; the next success sets it
        // back to false.
        m_saidPlacementFailed = true;
        co_return false;
    }
}

QCoro::Task<> BuilderView::placeOverAsync(int sourceSlot, int targetSlot, QString occupant) {
    QPointer<BuilderView> alive(this);
    // Tested before the question, so that the user is not asked to confirm a replacement that
    // would then be refused.
    const bool refused = co_await refuseLockedAsync(targetSlot);
    if (refused) co_return;
    if (!alive) co_return;
    QWidget* owner = ownerWindow();
    if (!owner) co_return;
    const QString sourceName = sourceNameOf(sourceSlot);
    const bool replace = co_await shell::Dialog::confirmAsync(
        owner, QStringLiteral("Replace this sound?"),
        SetListOutcomes::replaceWithSourceQuestion(occupant, targetSlot, sourceName, m_addingTo), QStringLiteral("Replace"),
        QStringLiteral("Cancel"), true);
    if (!alive) co_return;
    if (!replace) {
        Q_EMIT status(QStringLiteral("Nothing was placed."));
        co_return;
    }
    const bool placed = co_await placeAsync(sourceSlot, targetSlot);
    if (placed) {
        // This status follows the one from placeFromAsync and also names the sound that was
        // replaced; m_lastPlace still belongs to this placement.
        if (alive)
            Q_EMIT status(SetListOutcomes::placedReplacing(sourceName, targetSlot, occupant) +
                        SetListOutcomes::exportPlace(m_lastPlace, m_addingTo));
    }
}

// Moves within the target set: locks first, then the question if the destination is taken, then
// the engine call and the refresh. Without a session or from a locked slot it ends silently.
QCoro::Task<> BuilderView::moveAsync(int fromSlot, int toSlot) {
    if (!m_session || isLocked(fromSlot)) co_return;
    QPointer<BuilderView> alive(this);
    const bool refused = co_await refuseLockedAsync(toSlot);
    if (refused) co_return;
    if (!alive) co_return;
    const SlotTilePtr from = m_selection->_targetSlots.value(fromSlot);
    const QString moving = from && !from->name.isEmpty() ? from->name : QStringLiteral("slot ") + three(fromSlot);
    const SlotTilePtr to = m_selection->_targetSlots.value(toSlot);
    // An empty occupant stands for a free destination and decides twice: whether to ask, and which
    // status is said. It is kept as a text because after the refresh that slot shows the moved
    // sound.
    const QString occupant = to && !to->name.isEmpty() ? to->name : QString();
    if (!occupant.isEmpty()) {
        QWidget* owner = ownerWindow();
        if (!owner) co_return;
        const bool replace = co_await shell::Dialog::confirmAsync(
            owner, QStringLiteral("Replace this sound?"),
            SetListOutcomes::replaceQuestion(occupant, toSlot, moving, fromSlot, m_addingTo), QStringLiteral("Replace"),
            QStringLiteral("Cancel"), true);
        if (!alive) co_return;
        if (!replace) {
            Q_EMIT status(QStringLiteral("Nothing was moved."));
            co_return;
        }
    }
    // C++ allows no co_await inside a catch handler, so the text is carried out of it and the
    // refresh and the dialog wait until after the block. An empty text means success.
    QString error;
    {
        BusyScope busy(*this,
                       QStringLiteral("Moving slot ") + QString::number(fromSlot) + QStringLiteral(" → ") +
                           QString::number(toSlot) + QStringLiteral("…"),
                       QStringLiteral("Please wait"));
        try {
            co_await m_session->client().callAsync(
                QStringLiteral("plexa.move"),
                JsonArgs::of("fromSlot", fromSlot, "toSlot", toSlot, "targetSetList", m_targetList.toStdString()),
                std::chrono::minutes(5));
            if (!alive) co_return;
            co_await refreshTargetAsync();
            if (!alive) co_return;
            Q_EMIT status(occupant.isEmpty() ? SetListOutcomes::moved(fromSlot, toSlot)
                                           : SetListOutcomes::movedReplacing(fromSlot, toSlot, occupant));
        } catch (const std::exception& failure) {
            if (!alive) co_return;
            error = builderFailure(failure);
            Q_EMIT status(error);
        }
    }
    if (!alive || error.isEmpty()) co_return;
    // After a failure the grid is read again too, so it shows what the set holds now before the
    // dialog opens.
    co_await tryRefreshTargetAsync();
    if (!alive) co_return;
    co_await showOutcomeAsync(QStringLiteral("The sound was not moved"),
                              SetListOutcomes::notMoved(fromSlot, toSlot, error));
}

QCoro::Task<> BuilderView::deleteSelectedAsync() {
    ChangeRun run(*this);
    if (!run.held()) co_return;
    // The slots are read only once the run is held. No question is asked before they are cleared.
    co_await clearAsync(m_selection->activeTargetSlots());
}

// The list is a copy of its own, so emptying the selection further down does not change the slots
// that the messages speak of.
QCoro::Task<> BuilderView::clearAsync(QList<int> targetSlots) {
    if (!m_session || targetSlots.isEmpty()) co_return;
    QPointer<BuilderView> alive(this);
    const qsizetype count = targetSlots.size();
    // Becomes the full count only when the one call for all slots has returned. If clearing 3
    // slots fails, the dialog is therefore given 0 of 3.
    int removed = 0;
    QString error;
    {
        BusyScope busy(*this,
                       count == 1 ? QStringLiteral("Clearing slot…")
                                  : QStringLiteral("Deleting ") + engine::CountWords::of(qint64(count), QStringLiteral("slot")) + QStringLiteral("…"),
                       QStringLiteral("Please wait"));
        try {
            Json params = Json::object();
            // One slot goes as a number under targetSlot, several as an array under targetSlots:
            // slot 7 alone is 7, slots 7 and 8 are [7, 8].
            if (count == 1) {
                params = JsonArgs::of("targetSlot", targetSlots.first(), "targetSetList", m_targetList.toStdString());
            } else {
                Json numbers = Json::array();
                for (int slot : targetSlots) numbers.push_back(slot);
                params = JsonArgs::of("targetSlots", numbers, "targetSetList", m_targetList.toStdString());
            }
            co_await m_session->client().callAsync(QStringLiteral("plexa.clear"), params);
            removed = int(count);
        } catch (const std::exception& failure) {
            error = builderFailure(failure);
        }
    }
    if (!alive) co_return;
    // Dropped after a failure as well, and before the refresh, so the grid does not come back with
    // the old selection.
    m_selection->_selectedTargets.clear();
    co_await tryRefreshTargetAsync();
    if (!alive) co_return;
    if (!error.isEmpty()) {
        Q_EMIT status(QStringLiteral("Clear: ") + error);
        co_await showOutcomeAsync(QStringLiteral("Not every slot was removed"),
                                  SetListOutcomes::notRemoved(removed, int(count), error));
    } else if (count == 1) {
        Q_EMIT status(QStringLiteral("Cleared slot ") + three(targetSlots.first()) + QLatin1Char('.'));
    } else {
        Q_EMIT status(QStringLiteral("Cleared ") + QString::number(count) + QStringLiteral(" slots."));
    }
}

// Shows a text with a single OK and returns when the dialog has ended. Without an owner window it
// returns at once and shows nothing.
QCoro::Task<> BuilderView::showOutcomeAsync(QString title, QString text) {
    QWidget* owner = ownerWindow();
    if (!owner) co_return;
    // As wide as the dialog's content (its 460 less the margins): the text's height is reckoned at
    // the width it is shown at, so no blank band stays under it.
    auto* body = new shell::FittingScrollArea(shell::FittingScrollArea::Shape{360, 420, Qt::ScrollBarAlwaysOff});
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("OutcomeText"));
    label->setWordWrap(true);
    label->setMaximumWidth(520);
    // Lets the user mark and copy the message.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->hold(label);
    QDialog* dialog = shell::Dialog::create(owner, title, body, std::nullopt, std::nullopt, QStringLiteral("OK"), 0);
    dialog->setObjectName(QStringLiteral("BuilderOutcomeDialog"));
    co_await shell::DialogService::instance().run(*dialog);
    // Left to the event loop rather than deleted here, because the coroutine may have been resumed
    // from inside one of the dialog's own signals.
    dialog->deleteLater();
}

void BuilderView::disarmSource() { m_selection->disarmSource(); }

}  // namespace plexa::views
