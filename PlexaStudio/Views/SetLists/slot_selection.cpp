// slot_selection: arming, choosing and ticking slots of the builder's grids, and what presses,
// drags and drops on their tiles ask for.
#include "Views/SetLists/slot_selection.hpp"
#include "Engine/count_words.hpp"

#include "Engine/into_my_set_list.hpp"
#include "Engine/row_models.hpp"
#include "Shell/slot_drag_formats.hpp"
#include "Shell/window_placement.hpp"
#include "Views/SetLists/slot_tile_view.hpp"

#include <QLocale>
#include <QMimeData>

#include <algorithm>

namespace plexa::views {

namespace {

// Slots are numbered 0 to 127; draggedSlot rejects anything beyond.
constexpr int slotSelectionLastSlot = 127;

// Blanks and middle dots are separators only; a missing part must not leave one dangling.
QString slotSelectionTrimSeparators(const QString& text) {
    // Only the two ends are trimmed, so the dot between two present parts stays: " · 1.5 KB in 2
    // files" becomes "1.5 KB in 2 files". Text made of separators alone becomes empty.
    auto isSeparator = [](QChar c) { return c.isSpace() || c == QChar(0x00B7); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSeparator(text.at(begin))) ++begin;
    while (end > begin && isSeparator(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// `words` brings its own leading blank and is read as UTF-8, since callers pass dashes and arrows.
QString slotSelectionCount(qsizetype n, const char* words) { return QString::number(n) + QString::fromUtf8(words); }

}  // namespace

// Fills the target texts at once. The signal goes out before anyone can have connected, so the
// first texts must be read from the readout.
SlotSelection::SlotSelection(QObject* parent) : QObject(parent) { updateTargetSelectionUi(); }

void SlotSelection::setWayOfBuilding(const QString& addingTo, const QString& samples) {
    m_addingTo = addingTo;
    m_samples = samples;
    // The tip is shown only for an armed sound without a comment of its own, the same choice as in
    // selectSource. In other cases the new values just wait for the next selectSource.
    if (!_source || !_source->comment.isEmpty()) return;
    m_source.slotComment = engine::Transfers::tip(_source->sampleTransfer, m_addingTo, m_samples);
    updateSourceSelectionUi();
}

// Source side.

void SlotSelection::selectSource(const SlotTilePtr& tile) {
    if (!tile) return;
    // The tile armed before stays highlighted only if it is ticked. This must run before the new
    // tile is marked, or arming the same unticked tile again would leave it without its highlight.
    if (_source) _source->isSelected = _selectedSources.contains(_source->slot);
    _source = tile;
    tile->isSelected = true;
    m_source.slotTitle = tile->slotNumber() + QStringLiteral("  ") + tile->name;
    m_source.slotComment =
        tile->comment.isEmpty() ? engine::Transfers::tip(tile->sampleTransfer, m_addingTo, m_samples) : tile->comment;
    refreshSourceSelection();
    updateSourceSelectionUi();
}

void SlotSelection::toggleSourceSelection(const SlotTilePtr& tile) {
    if (!tile) return;
    // remove() reports whether the slot was ticked, so this one statement unticks a ticked slot
    // and ticks any other.
    if (!_selectedSources.remove(tile->slot)) _selectedSources.insert(tile->slot);
    selectSource(tile);
    // selectSource marks the tile as selected in every case. When the click took the tick away,
    // the flag has to be put right afterwards and the views refreshed again. The tile stays armed
    // either way.
    tile->isSelected = _selectedSources.contains(tile->slot);
    refreshSourceSelection();
    updateSourceSelectionUi();
}

void SlotSelection::onSourceSelectToggle(bool on) {
    m_sourceSelectMode = on;
    if (!on) {
        // Runs before the set is cleared, because the set tells which tiles were ticked.
        for (const SlotTilePtr& tile : std::as_const(_sourceSlots)) {
            if (tile && _selectedSources.contains(tile->slot)) tile->isSelected = false;
        }
        _selectedSources.clear();
    }
    for (const SlotTilePtr& tile : std::as_const(_sourceSlots)) {
        if (tile) tile->selectMode = on;
    }
    refreshSourceSelection();
    updateSourceSelectionUi();
}

void SlotSelection::updateSourceSelectionUi() {
    const qsizetype n = _selectedSources.size();
    m_source.selCount = n > 0 ? slotSelectionCount(n, " selected") : QString();
    // An armed sound is enough for copying, even with nothing ticked.
    m_source.copySelectedEnabled = n > 0 || _source != nullptr;
    Q_EMIT sourceReadoutChanged();
}

void SlotSelection::refreshSourceSelection() {
    for (const QPointer<SlotTileView>& view : _sourceTiles) {
        // A QPointer turns null when its view is destroyed, so tiles already gone are skipped.
        if (view) view->refreshSelection();
    }
}

// Ends the arming only: ticks survive, and a ticked tile keeps its highlight.
void SlotSelection::disarmSource() {
    if (_source) _source->isSelected = _selectedSources.contains(_source->slot);
    _source = nullptr;
    refreshSourceSelection();
    updateSourceSelectionUi();
}

// Target side.

void SlotSelection::selectTarget(const SlotTilePtr& tile) {
    if (!tile) return;
    // Set before anything is refreshed, as refreshTargetSelection and activeTargetSlots both read
    // it.
    _targetSlot = tile->slot;
    if (tile->isOwn) {
        // The user's own sound is shown but cannot be edited. The short title pads the number to
        // three digits, so slot 7 reads "Slot 007" followed by the name.
        m_target.slotTitle = engine::IntoMySetList::readout(tile->slot, tile->name);
        // The tile says it is the user's own sound: a narrow editor keeps the slot and the name.
        m_target.slotTitleShort = QStringLiteral("Slot %1  ").arg(tile->slot, 3, 10, QLatin1Char('0')) + tile->name.trimmed();
        m_target.slotDetail = tile->donorName.isEmpty() ? QString() : QStringLiteral("from your set ") + tile->donorName;
        m_target.slotDetailShort.clear();
    } else {
        m_target.slotTitleShort.clear();
        m_target.slotTitle = tile->slotNumber() + QStringLiteral("  ") +
                             (tile->name.isEmpty() ? QStringLiteral("(empty)") : tile->name);
        QString from;
        if (!tile->donorName.isEmpty()) {
            from = QStringLiteral("from ") + tile->donorName + QStringLiteral(" · ") + tile->sourceBank +
                   QLatin1Char(' ') + tile->sourceSlot;
        }
        QString size;
        if (!tile->sampleSize.isEmpty()) {
            // Starts with a dot so that it can follow `from`. When the origin is unknown, the
            // trimming below removes that dot.
            size = QStringLiteral(" · ") + tile->sampleSize + QStringLiteral(" in ") +
                   engine::CountWords::of(qint64(tile->fileCount), QStringLiteral("file"));
        }
        m_target.slotDetail = slotSelectionTrimSeparators(from + size);
        // A narrow editor drops the words before the place, then the set and the place, so the
        // sample size is never cut.
        m_target.slotDetailShort.clear();
        if (!from.isEmpty() && !size.isEmpty()) {
            const QString place = tile->sourceBank + QLatin1Char(' ') + tile->sourceSlot;
            // Ordered from longest to shortest. The shorter forms exist only when both origin and
            // size are known; otherwise the list stays empty.
            m_target.slotDetailShort = {tile->donorName + QStringLiteral(" · ") + place + size, place + size,
                                        slotSelectionTrimSeparators(size)};
        }
    }
    m_target.nameBox = tile->name;
    m_target.commentBox = tile->comment;
    m_target.editable = !tile->name.isEmpty() && !tile->isOwn;
    // The flag is up only while directly connected slots run, which lets changes made by filling
    // the editor be told from typing. A queued connection would run after it is down again.
    _updating = true;
    Q_EMIT targetEditorChanged();
    _updating = false;
    refreshTargetSelection();
    updateTargetSelectionUi();
}

void SlotSelection::forgetTarget() {
    _targetSlot = -1;
    _selectedTargets.clear();
    // Replaces the whole readout, including the count text and the button flags, so
    // updateTargetSelectionUi has to run afterwards to fill those in again.
    m_target = TargetReadout{};
    _updating = true;
    Q_EMIT targetEditorChanged();
    _updating = false;
    refreshTargetSelection();
    updateTargetSelectionUi();
}

// Records that the present ticks come from the slot menu. Ticking by hand, switching select mode
// or dropMenuTicksBut ends this state.
void SlotSelection::markMenuTicks() { m_menuTicks = true; }

// With slot 4 ticked by the menu, a press on 9 clears the tick and a press on 4 keeps it. Nothing
// is redrawn or recounted here; the callers go on to selectTarget, which does both.
void SlotSelection::dropMenuTicksBut(const SlotTilePtr& tile) {
    if (!m_menuTicks || !tile || _selectedTargets.contains(tile->slot)) return;
    for (int slot : std::as_const(_selectedTargets))
        if (const SlotTilePtr was = _targetSlots.value(slot)) was->isSelected = false;
    _selectedTargets.clear();
    m_menuTicks = false;
}

void SlotSelection::toggleTargetSelection(const SlotTilePtr& tile) {
    if (!tile) return;
    // Ticked by hand now: the ticks are the user's, no longer the slot menu's.
    m_menuTicks = false;
    if (!_selectedTargets.remove(tile->slot)) _selectedTargets.insert(tile->slot);
    // Unlike selectSource, selectTarget leaves `isSelected` alone, so the flag can be set before
    // the call.
    tile->isSelected = _selectedTargets.contains(tile->slot);
    selectTarget(tile);
    refreshTargetSelection();
}

// Leaving select mode drops the ticks but not the chosen slot, so activeTargetSlots then falls
// back to the slot in the editor.
void SlotSelection::onTargetSelectToggle(bool on) {
    m_targetSelectMode = on;
    m_menuTicks = false;
    if (!on) {
        for (const SlotTilePtr& tile : std::as_const(_targetSlots)) {
            if (tile && _selectedTargets.contains(tile->slot)) tile->isSelected = false;
        }
        _selectedTargets.clear();
    }
    for (const SlotTilePtr& tile : std::as_const(_targetSlots)) {
        if (tile) tile->selectMode = on;
    }
    refreshTargetSelection();
    updateTargetSelectionUi();
}

// `isChosen` is separate from the tick flag `isSelected`: many tiles can be ticked while the
// editor shows one. With `_targetSlot` at -1 no tile is chosen.
void SlotSelection::refreshTargetSelection() {
    // One chosen slot, drawn as chosen: the one the slot editor shows.
    for (const SlotTilePtr& tile : std::as_const(_targetSlots))
        if (tile) tile->isChosen = _targetSlot >= 0 && tile->slot == _targetSlot;
    for (const QPointer<SlotTileView>& view : _targetTiles) {
        if (view) view->refreshSelection();
    }
}

// Both conditions must hold: a number in `_lockedSlots` whose tile is missing or is not the user's
// own does not count as locked.
bool SlotSelection::isLocked(int slot) const {
    if (!_lockedSlots.contains(slot)) return false;
    const SlotTilePtr tile = _targetSlots.value(slot);
    return tile && tile->isOwn;
}

// Ticks take precedence: the chosen slot counts only when nothing is ticked. The set has no fixed
// order, hence the sort. Ticks on 9, 2 and 5 with 5 locked give 2, 9. The result can be empty,
// even with ticks, when all of them are locked.
QList<int> SlotSelection::activeTargetSlots() const {
    QList<int> picked;
    if (!_selectedTargets.isEmpty()) {
        picked = QList<int>(_selectedTargets.cbegin(), _selectedTargets.cend());
        std::sort(picked.begin(), picked.end());
    } else if (_targetSlot >= 0) {
        picked.append(_targetSlot);
    }
    picked.removeIf([this](int slot) { return isLocked(slot); });
    return picked;
}

void SlotSelection::updateTargetSelectionUi() {
    // The first match wins: a pending cut, then copied target slots, then copied sources. While
    // one of these waits, its text hides the number of ticked slots.
    if (!_cutSlots.isEmpty()) {
        m_target.selCount = slotSelectionCount(_cutSlots.size(), " cut — select a slot, then Paste");
    } else if (!_copiedTargets.isEmpty()) {
        m_target.selCount = slotSelectionCount(_copiedTargets.size(), " copied — paste here or in another set list");
    } else if (!_copiedSources.isEmpty()) {
        m_target.selCount =
            slotSelectionCount(_copiedSources.size(), " copied from the source — right-click a slot → Paste here");
    } else if (_selectedTargets.isEmpty()) {
        m_target.selCount = shell::PlatformKeys::primaryName() + QStringLiteral("-click to select multiple");
    } else {
        m_target.selCount = slotSelectionCount(_selectedTargets.size(), " selected");
    }
    const QList<int> active = activeTargetSlots();
    // One filled slot among the active ones is enough to enable Cut, Delete and Color. Paste
    // depends only on what was cut or copied, not on the slot chosen.
    const bool anySound =
        std::any_of(active.cbegin(), active.cend(), [this](int slot) { return occupied(_targetSlots.value(slot)); });
    m_target.cutEnabled = anySound;
    m_target.deleteEnabled = anySound;
    m_target.colorEnabled = anySound;
    m_target.pasteEnabled = !_cutSlots.isEmpty() || !_copiedTargets.isEmpty() || !_copiedSources.isEmpty();
    Q_EMIT targetReadoutChanged();
}

// Pointer and drag handling.

bool SlotSelection::sourcePressed(const SlotTilePtr& tile, Qt::MouseButton button, Qt::KeyboardModifiers) {
    // Returns true only for a right press on a filled tile. The modifiers are unnamed because
    // select mode alone decides here whether a press ticks; on the target side Ctrl does so too.
    if (!occupied(tile)) return false;
    if (button == Qt::RightButton) {
        Q_EMIT sourceMenuRequested(tile);
        return true;
    }
    if (m_sourceSelectMode) {
        toggleSourceSelection(tile);
    } else {
        selectSource(tile);
    }
    return false;
}

bool SlotSelection::targetPressed(const SlotTilePtr& tile, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    if (!tile) return false;
    if (button == Qt::RightButton) {
        // An own sound gets no menu: a right press shows it in the editor and reports it in the
        // status line.
        if (tile->isOwn) {
            selectTarget(tile);
            Q_EMIT status(engine::IntoMySetList::readout(tile->slot, tile->name));
        } else {
            Q_EMIT targetMenuRequested(tile);
        }
        return true;
    }
    if (tile->isOwn) {
        if (_source) {
            // Disarmed before the signal, so its receivers find no armed sound and the next press
            // on the target grid does not try to place it again.
            disarmSource();
            Q_EMIT refuseLockedRequested(tile->slot);
        } else {
            dropMenuTicksBut(tile);
            selectTarget(tile);
            Q_EMIT status(engine::IntoMySetList::readout(tile->slot, tile->name));
        }
        return false;
    }
    // Qt reports the Command key of macOS as the control modifier: the primary modifier everywhere.
    const bool ticking = m_targetSelectMode || modifiers.testFlag(Qt::ControlModifier);
    if (ticking && occupied(tile)) {
        // Only filled slots are ticked. With an armed source, a ticking press on an empty slot
        // falls through to the last branch and places the sound.
        toggleTargetSelection(tile);
    } else if (occupied(tile) || !_source) {
        // The slot a menu was opened on is let go when another slot is chosen; ticks made by hand
        // stay (they wait for Cut, Copy or a drag).
        if (!ticking) dropMenuTicksBut(tile);
        selectTarget(tile);
    } else {
        // Read first, because disarmSource sets `_source` to null.
        const int sourceSlot = _source->slot;
        disarmSource();
        Q_EMIT placeRequested(sourceSlot, tile->slot);
    }
    return false;
}

QMimeData* SlotSelection::sourceDragData(const SlotTilePtr& tile, Qt::MouseButtons buttons) const {
    if (!occupied(tile) || !buttons.testFlag(Qt::LeftButton)) return nullptr;
    return shell::SlotDragFormats::forSlot(shell::SlotDragFormats::sourceSlot(), tile->slot);
}

QMimeData* SlotSelection::targetDragData(const SlotTilePtr& tile, Qt::MouseButtons buttons) const {
    // Own sounds cannot be dragged out of their slot, and only the left button starts a drag.
    if (!occupied(tile) || tile->isOwn || !buttons.testFlag(Qt::LeftButton)) return nullptr;
    return shell::SlotDragFormats::forSlot(shell::SlotDragFormats::targetSlot(), tile->slot);
}

// Looks at the format only, not at the slot number inside, so a drag shown as possible can still
// come to nothing in targetDropped.
SlotSelection::DropEffect SlotSelection::dragOverEffect(const QMimeData* data) {
    if (!data) return DropEffect::None;
    if (data->hasFormat(shell::SlotDragFormats::sourceSlot())) return DropEffect::Copy;
    if (data->hasFormat(shell::SlotDragFormats::targetSlot())) return DropEffect::Move;
    return DropEffect::None;
}

int SlotSelection::draggedSlot(const QMimeData* data, const QString& format) {
    if (!data || !data->hasFormat(format)) return -1;
    bool ok = false;
    // `ok` is false for empty or unreadable text. A number such as 128 is read but fails the range
    // test, so both cases end as -1.
    const int slot = QLocale().toInt(QString::fromUtf8(data->data(format)).trimmed(), &ok);
    // A number outside the grid cannot name a slot: treat it like unreadable text.
    return ok && slot >= 0 && slot <= slotSelectionLastSlot ? slot : -1;
}

// True means that the drop was dealt with, including a refusal on an own slot. False means that no
// signal was sent.
bool SlotSelection::targetDropped(const SlotTilePtr& tile, const QMimeData* data) {
    if (!tile || !data) return false;
    if (tile->isOwn) {
        Q_EMIT refuseLockedRequested(tile->slot);
        return true;
    }
    // The source format is tried first, as in dragOverEffect. An unreadable number gives -1 and
    // falls through to the target format.
    if (const int sourceSlot = draggedSlot(data, shell::SlotDragFormats::sourceSlot()); sourceSlot >= 0) {
        if (tile->name.isEmpty()) {
            Q_EMIT placeRequested(sourceSlot, tile->slot);
        } else {
            // A filled slot is not simply overwritten: a separate request carries the name of the
            // sound that is there now.
            Q_EMIT placeOverRequested(sourceSlot, tile->slot, tile->name);
        }
        return true;
    }
    const int fromSlot = draggedSlot(data, shell::SlotDragFormats::targetSlot());
    // Dropping a slot on itself changes nothing and returns false. Unlike a drop from the source,
    // a move sends the same request whether the slot is filled or empty.
    if (fromSlot >= 0 && fromSlot != tile->slot) {
        Q_EMIT moveRequested(fromSlot, tile->slot);
        return true;
    }
    return false;
}

}  // namespace plexa::views
