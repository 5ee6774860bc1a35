/*
 * Holds the page, selection, range and clipboard state of the Set List screens and turns commands
 * into new versions of a private list copy. Each list that comes in passes through normalise,
 * which guarantees 128 slots and nine EQ bands, so later code indexes both without checking sizes.
 * An edit command checks canEdit, passes the value to the edits interface, stores the changed list
 * and emits changed so that the screens redraw. Single-slot edits go through replace, while cut,
 * paste and insert build a whole slot vector and go through rewrite. The first slot shown is kept
 * on a group boundary by alignedGroup, so it has to be recalculated whenever the selection or the
 * style moves.
 */
#include "Duderu.TouchView/set_list_screen.hpp"

#include <algorithm>

namespace plexa::touchview {

namespace {

// These three mirror SlotKind::Program, SlotKind::Song and CommentFont::M as plain integers,
// because the records store kind and font as int. They must change together with those
// enumerations.
constexpr int kScreenProgram = 1;
constexpr int kScreenSong = 2;
constexpr int kScreenFontM = 2;

int screenClamp(int value, int low, int high) { return std::clamp(value, low, high); }

}  // namespace

// The list is normalised before anything reads it. The first shown slot is worked out in the body
// because alignedGroup needs the style already stored in m_list. With 16 slots per page, a
// selection of 37 gives 16 * (37 / 16) = 32.
SetListScreen::SetListScreen(const TouchViewSetList& list, int selected, QObject* parent)
    : QObject(parent), m_list(normalise(list)), m_selected(screenClamp(selected, 0, kSlotCount - 1)) {
    m_firstShown = alignedGroup(m_selected);
}

// ---- static helpers ----

int SetListScreen::sizeOf(int style) {
    switch (style) {
    case 1:
        return 8;
    case 2:
        return 4;
    // Style 0 and any unknown value give 16, so the group size is never zero and alignedGroup can
    // divide by it. All three sizes divide 128 evenly, which lets the pages wrap without a partial
    // group.
    default:
        return 16;
    }
}

QString SetListScreen::rangeLabel(int start, int count) {
    // The label is inclusive at both ends: start 16 with count 16 gives "16-31".
    return QString::number(start) + QLatin1Char('-') + QString::number(start + count - 1);
}

// A named slot reads like "5 Intro / PRG I-A 000 Piano", an unnamed one like "5 PRG I-A 000
// Piano". Empty parts are left out before joining, so no stray space appears between reference and
// sound name.
QString SetListScreen::headingOf(const TouchViewSlot& slot) {
    QStringList parts;
    if (!slot.reference.isEmpty()) parts.append(slot.reference);
    if (!slot.soundName.isEmpty()) parts.append(slot.soundName);
    const QString joined = parts.join(QLatin1Char(' '));
    if (!slot.name.isEmpty()) return QString::number(slot.index) + QLatin1Char(' ') + slot.name + QStringLiteral(" / ") + joined;
    return QString::number(slot.index) + QLatin1Char(' ') + joined;
}

QString SetListScreen::cleanComment(const QString& text) {
    QString out = text;
    // The pair must be replaced before the lone carriage return; in the other order "\r\n" would
    // become two line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (!out.isEmpty() && out.back() == QChar(u'\0')) out.chop(1);
    // Truncation comes last, so characters removed by the line-break and terminator steps do not
    // count towards the limit.
    if (out.size() > kCommentLimit) out.truncate(kCommentLimit);
    return out;
}

// Builds a list of fixed shape from whatever arrives: surplus slots and bands are dropped, missing
// ones are filled in, and each slot's index is set to its position. The rest of the class relies
// on index matching position, since storeSlot uses the index to decide which slot to overwrite.
TouchViewSetList SetListScreen::normalise(const TouchViewSetList& list) {
    TouchViewSetList out = list;
    out.number = screenClamp(list.number, 0, kSlotCount - 1);
    out.slotList.clear();
    out.slotList.reserve(kSlotCount);
    for (int i = 0; i < kSlotCount; ++i) {
        if (static_cast<std::size_t>(i) < list.slotList.size()) {
            TouchViewSlot slot = list.slotList[static_cast<std::size_t>(i)];
            slot.index = i;
            slot.color = screenClamp(slot.color, 0, 15);
            slot.comment = cleanComment(slot.comment);
            // A null name becomes an empty, non-null string; both count as empty in shownName.
            if (slot.name.isNull()) slot.name = QLatin1String("");
            out.slotList.push_back(std::move(slot));
        } else {
            // A slot the incoming list lacks becomes an unnamed Program slot with the M font. This
            // differs from initialSlot, which names the slot and gives it a sound reference.
            TouchViewSlot slot;
            slot.index = i;
            slot.kind = decltype(slot.kind)(kScreenProgram);
            slot.color = 0;
            slot.font = decltype(slot.font)(kScreenFontM);
            slot.transpose = 0;
            out.slotList.push_back(std::move(slot));
        }
    }
    // Bands start at zero, so a short or empty eqBands leaves the remaining bands flat. The limit
    // of 36 half-decibel steps equals 18 dB either way.
    out.eqBands.assign(kBandCount, 0);
    for (int b = 0; b < kBandCount && static_cast<std::size_t>(b) < list.eqBands.size(); ++b)
        out.eqBands[static_cast<std::size_t>(b)] = screenClamp(list.eqBands[static_cast<std::size_t>(b)], -36, 36);
    return out;
}

// The content a slot gets when it is initialised, for bank I-A. The member function initial swaps
// in another bank when one has been set.
TouchViewSlot SetListScreen::initialSlot(int index) {
    TouchViewSlot slot;
    slot.index = index;
    slot.name = QStringLiteral("Slot ") + QString::number(index);
    slot.kind = decltype(slot.kind)(kScreenProgram);
    slot.reference = QStringLiteral("PRG I-A 000");
    slot.color = 0;
    slot.font = decltype(slot.font)(0);
    slot.transpose = 0;
    slot.volume = 127;
    slot.holdTime = 0;
    slot.keyboardTrack = 0;
    slot.bank = 0;
    slot.number = 0;
    slot.bankLabel = QStringLiteral("I-A");
    return slot;
}

QString SetListScreen::holdTimeText(int value) {
    // The stored value is a step number, not seconds. Steps 1 to 11 stand for 0 to 10 seconds, 12
    // for 12 seconds, and from 13 on each step adds five: 13 gives 5 * 13 - 50 = 15, and 22, the
    // highest that adjust allows, gives 60.
    if (value <= 0) return QStringLiteral("Global");
    if (value <= 11) return QString::number(value - 1) + QStringLiteral(" sec.");
    if (value == 12) return QStringLiteral("12 sec.");
    return QString::number(5 * value - 50) + QStringLiteral(" sec.");
}

QString SetListScreen::transposeText(int value) {
    // A negative number already carries its sign, so only zero and above get a plus: 0 reads "+0".
    if (value < 0) return QString::number(value);
    return QLatin1Char('+') + QString::number(value);
}

QString SetListScreen::eqText(int value) {
    // Half-decibel steps: whole decibels, then .0 or .5; kept in integers so nothing rounds.
    const int steps = value < 0 ? -value : value;
    // The sign is written separately because integer division would lose it for a half step: -1
    // has 0 whole decibels but must read "-00.5". Likewise -3 gives "-01.5" and 36 gives "+18.0".
    return QString(value < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QStringLiteral("%1").arg(steps / 2, 2, 10, QLatin1Char('0')) +
           (steps % 2 ? QStringLiteral(".5") : QStringLiteral(".0"));
}

// ---- the host ----

void SetListScreen::setEdits(ISetListEdits* edits, const IKeyboardPreviewSource* canEditFrom) {
    // Both pointers are kept without taking ownership, so the host objects must stay alive while
    // they are set here. Passing null for the edits makes the list read-only.
    m_edits = edits;
    m_canEditFrom = canEditFrom;
}

// A true answer also guarantees that m_edits is not null. The edit commands depend on this and use
// m_edits directly after the check.
bool SetListScreen::canEdit() const { return m_edits != nullptr && (m_canEditFrom == nullptr || m_canEditFrom->canEdit()); }

QString SetListScreen::readOnlyText(const QString& feature) { return feature + QStringLiteral(", in this set's file"); }

bool SetListScreen::editable(const QString& feature, const std::function<void()>& action) {
    if (!canEdit()) {
        Q_EMIT unavailable(readOnlyText(feature));
        return false;
    }
    // An empty action is allowed: the call then just tests whether editing is possible and still
    // answers true.
    if (action) action();
    return true;
}

bool SetListScreen::focusEditable(EditField field, int band) {
    if (!canEdit()) {
        Q_EMIT unavailable(QStringLiteral("Changing values, in this set's file"));
        return false;
    }
    focus(field, band);
    return true;
}

void SetListScreen::sendSlots(int first, const std::vector<TouchViewSlot>& slotList) {
    if (m_edits) m_edits->setSlots(first, slotList);
}

void SetListScreen::sendSound(int slot, int kind, int bank, int number) {
    if (m_edits) m_edits->setSound(slot, SlotKind(kind), bank, number);
}

// ---- page state ----

void SetListScreen::setEqBand(int band) { m_eqBand = screenClamp(band, 0, kBandCount - 1); }

void SetListScreen::setBrightness(int brightness) { m_brightness = screenClamp(brightness, 0, 2); }

// Gives the first slot of the group that holds the given slot, by integer division with the
// current group size. Because it reads m_list.style, a new style must be stored before this is
// called.
int SetListScreen::alignedGroup(int slot) const {
    const int groupSize = size();
    return groupSize * (screenClamp(slot, 0, kSlotCount - 1) / groupSize);
}

std::vector<TouchViewSlot> SetListScreen::shownSlots() const {
    std::vector<TouchViewSlot> out;
    const int groupSize = size();
    for (int k = 0; k < groupSize && m_firstShown + k < kSlotCount; ++k)
        out.push_back(m_list.slotList[static_cast<std::size_t>(m_firstShown + k)]);
    return out;
}

QString SetListScreen::previousLabel() const {
    const int groupSize = size();
    // Adding kSlotCount before subtracting keeps the left side of the remainder non-negative. From
    // slot 0 with 16 per page, (0 + 128 - 16) % 128 = 112, so the label is "112-127".
    return rangeLabel((m_firstShown + kSlotCount - groupSize) % kSlotCount, groupSize);
}

QString SetListScreen::nextLabel() const {
    const int groupSize = size();
    return rangeLabel((m_firstShown + groupSize) % kSlotCount, groupSize);
}

// Both ends are inclusive and sorted, so a range may be picked backwards: anchor 20 and end 12
// give 12 to 20. Until the second end is picked, the range is just the selected slot.
std::pair<int, int> SetListScreen::range() const {
    if (m_rangeAnchor >= 0 && m_rangeEnd >= 0) return {std::min(m_rangeAnchor, m_rangeEnd), std::max(m_rangeAnchor, m_rangeEnd)};
    return {m_selected, m_selected};
}

QString SetListScreen::clipboardText() const {
    if (m_clipboard.empty()) return QStringLiteral("(no data)");
    // Copied slots keep the index they had when copied, so the text names where they came from,
    // even after they are pasted elsewhere.
    if (m_clipboard.size() == 1) return QString::number(m_clipboard.front().index) + QStringLiteral(": ") + m_clipboard.front().shownName();
    return QString::number(m_clipboard.size()) + QStringLiteral(" Slots: ") + QString::number(m_clipboard.front().index) + QLatin1Char('-') +
           QString::number(m_clipboard.back().index);
}

// ---- page and slot commands ----

void SetListScreen::update(const TouchViewSetList& list) {
    // The old style and number must be saved before m_list is replaced, as the comparisons below
    // decide between keeping the page and jumping to the selection.
    const int oldStyle = m_list.style;
    const int oldNumber = m_list.number;
    m_list = normalise(list);
    // A different Set List starts at slot 0 with its comment scrolled to the top. This has to
    // happen before the page is aligned, which may use the new selection.
    if (m_list.number != oldNumber) {
        m_selected = 0;
        m_commentScroll = 0;
    }
    // The same list in the same style keeps the page where the user left it.
    if (m_list.style == oldStyle && m_list.number == oldNumber) {
        m_firstShown = alignedGroup(m_firstShown);
    } else {
        m_firstShown = alignedGroup(m_selected);
    }
    Q_EMIT changed();
}

void SetListScreen::selectSlot(int slot) {
    slot = screenClamp(slot, 0, kSlotCount - 1);
    // The range is settled on every selection, even when the same slot is touched again: an armed
    // range tool takes this slot as its end, otherwise an earlier range is dropped.
    pickRange(slot);
    const int previous = m_selected;
    if (slot != previous) m_commentScroll = 0;
    m_selected = slot;
    m_firstShown = alignedGroup(slot);
    Q_EMIT changed();
    // Sent after the state is complete and only for a real change, so touching the selected slot
    // again redraws and returns to its page without announcing a new selection.
    if (slot != previous) Q_EMIT slotSelected(slot);
}

// Moves the selection like selectSlot, but leaves the range alone and does not emit slotSelected,
// so listeners to that signal are not told of the move. When the slot is already selected, the
// shown page stays where it is.
void SetListScreen::showSlot(int slot) {
    slot = screenClamp(slot, 0, kSlotCount - 1);
    if (slot == m_selected) return;
    m_commentScroll = 0;
    m_selected = slot;
    m_firstShown = alignedGroup(slot);
    Q_EMIT changed();
}

void SetListScreen::selectShown(int k) {
    if (k >= 0 && k < size()) selectSlot(m_firstShown + k);
}

void SetListScreen::nextGroup() {
    // Turns the page without changing the selection, so the selected slot may be out of view. The
    // last group wraps to the first: (112 + 16) % 128 = 0.
    m_firstShown = (m_firstShown + size()) % kSlotCount;
    Q_EMIT changed();
}

void SetListScreen::previousGroup() {
    m_firstShown = (m_firstShown + kSlotCount - size()) % kSlotCount;
    Q_EMIT changed();
}

void SetListScreen::showSelectedGroup() {
    m_firstShown = alignedGroup(m_selected);
    Q_EMIT changed();
}

void SetListScreen::showPage(ScreenPage page) {
    m_page = page;
    // Changing page closes the comment pad and any dialog and drops the value focus, so a later
    // adjust cannot change a field from the previous page.
    m_commentPadOpen = false;
    m_activeDialog = ScreenDialog::None;
    m_focusedField = EditField::None;
    Q_EMIT changed();
}

void SetListScreen::setStyle(int style) {
    if (style == m_list.style) return;
    if (canEdit()) m_edits->setSlotStyle(style);
    // A read-only list still shows the chosen number of slots per page.
    TouchViewSetList next = m_list;
    next.style = decltype(next.style)(style);
    m_list = std::move(next);
    // The group size has just changed, so the page is found again from the selection. With slot 37
    // selected, going from 16 to 4 per page moves the first shown slot from 32 to 36.
    m_firstShown = alignedGroup(m_selected);
    Q_EMIT changed();
}

void SetListScreen::setFont(int font) {
    if (static_cast<int>(selectedSlot().font) == font || !canEdit()) return;
    m_edits->setCommentFont(m_selected, m_selected, font);
    TouchViewSlot slot = selectedSlot();
    slot.font = decltype(slot.font)(font);
    replace(slot);
}

void SetListScreen::setComment(const QString& text) {
    if (!canEdit()) return;
    // Cleaned once up front, so the host and the local copy receive the same text.
    const QString cleaned = cleanComment(text);
    m_edits->setComment(m_selected, cleaned);
    TouchViewSlot slot = selectedSlot();
    slot.comment = cleaned;
    replace(slot);
}

void SetListScreen::openCommentPad() {
    m_commentPadOpen = true;
    m_dragging = false;
    m_commentScroll = 0;
    Q_EMIT changed();
}

void SetListScreen::closeCommentPad() {
    if (!m_commentPadOpen) return;
    m_commentPadOpen = false;
    m_commentScroll = 0;
    Q_EMIT changed();
}

void SetListScreen::scrollComment(int delta, int max) {
    // The caller supplies the maximum because it depends on how the comment is laid out; a
    // negative one counts as 0, since the clamp needs its upper bound no lower than its lower
    // bound.
    const int next = screenClamp(m_commentScroll + delta, 0, std::max(max, 0));
    if (next == m_commentScroll) return;
    m_commentScroll = next;
    Q_EMIT changed();
}

void SetListScreen::toggleRangeTool() {
    // A second press cancels the tool and forgets the anchor. The first press anchors at the
    // current selection, and the next selectSlot supplies the other end through pickRange.
    if (m_rangeTool) {
        m_rangeTool = false;
        m_rangeAnchor = -1;
        m_rangeEnd = -1;
    } else {
        m_rangeTool = true;
        m_rangeAnchor = m_selected;
        m_rangeEnd = -1;
    }
    Q_EMIT changed();
}

void SetListScreen::pickRange(int slot) {
    if (m_rangeTool) {
        m_rangeEnd = slot;
        // The tool switches itself off after one pick, but the finished range remains for copy or
        // cut until the next selection clears it.
        m_rangeTool = false;
    } else {
        m_rangeAnchor = -1;
        m_rangeEnd = -1;
    }
}

void SetListScreen::copy() {
    const auto [start, last] = range();
    // The last slot belongs to the range, hence the + 1 for the exclusive end iterator. Copying
    // needs no edit right, as the list itself is not changed.
    m_clipboard.assign(m_list.slotList.begin() + start, m_list.slotList.begin() + last + 1);
    Q_EMIT changed();
}

void SetListScreen::cut() {
    if (!canEdit()) return;
    const auto [start, last] = range();
    m_clipboard.assign(m_list.slotList.begin() + start, m_list.slotList.begin() + last + 1);
    // The slots behind the range close up and the tail is refilled with initial slots. Cutting 10
    // to 12 moves old slot 13 to position 10 and leaves 125 slots, so positions 125 to 127 are
    // initialised under their final numbers.
    std::vector<TouchViewSlot> next(m_list.slotList.begin(), m_list.slotList.begin() + start);
    next.insert(next.end(), m_list.slotList.begin() + last + 1, m_list.slotList.end());
    for (int i = static_cast<int>(next.size()); i < kSlotCount; ++i) next.push_back(initial(i));
    // The range is dropped because its numbers now point at other slots.
    m_rangeAnchor = -1;
    m_rangeEnd = -1;
    rewrite(start, std::move(next));
}

void SetListScreen::paste() {
    if (m_clipboard.empty() || !canEdit()) return;
    std::vector<TouchViewSlot> next = m_list.slotList;
    int at = m_selected;
    for (const TouchViewSlot& slot : m_clipboard) {
        // Pasting overwrites from the selection on and drops what would run past the end: three
        // slots pasted at 126 fill 126 and 127, and the third is lost.
        if (at >= kSlotCount) break;
        next[static_cast<std::size_t>(at++)] = slot;
    }
    rewrite(m_selected, std::move(next));
}

void SetListScreen::insert() {
    if (m_clipboard.empty() || !canEdit()) return;
    std::vector<TouchViewSlot> next(m_list.slotList.begin(), m_list.slotList.begin() + m_selected);
    next.insert(next.end(), m_clipboard.begin(), m_clipboard.end());
    next.insert(next.end(), m_list.slotList.begin() + m_selected, m_list.slotList.end());
    // The selected slot and those after it move down by the clipboard's size, and the overflow is
    // cut here. Inserting three slots at 10 moves old slot 10 to 13 and loses old slots 125 to
    // 127.
    next.resize(kSlotCount);
    rewrite(m_selected, std::move(next));
}

TouchViewSlot SetListScreen::initial(int index) const {
    TouchViewSlot slot = initialSlot(index);
    if (m_initialBank == QLatin1String("I-A")) return slot;
    slot.reference = QStringLiteral("PRG ") + m_initialBank + QStringLiteral(" 000");
    slot.bankLabel = m_initialBank;
    return slot;
}

void SetListScreen::storeSlots(std::vector<TouchViewSlot> slotList) {
    TouchViewSetList next = m_list;
    next.slotList = std::move(slotList);
    m_list = std::move(next);
}

// Common end of cut, paste and insert, which have already checked canEdit; this function does not
// check it.
void SetListScreen::rewrite(int first, std::vector<TouchViewSlot> slotList) {
    slotList.resize(kSlotCount);
    // Moved and pasted slots still carry their old numbers, so renumbering must come before the
    // slots are sent and stored.
    for (int i = 0; i < kSlotCount; ++i) slotList[static_cast<std::size_t>(i)].index = i;
    if (m_edits) sendSlots(screenClamp(first, 0, kSlotCount - 1), slotList);
    storeSlots(std::move(slotList));
    Q_EMIT changed();
}

std::vector<TouchViewSlot> SetListScreen::with(int index, const TouchViewSlot& slot) const {
    std::vector<TouchViewSlot> out = m_list.slotList;
    // An index outside the list returns the copy unchanged, so replace with such a slot alters
    // nothing but still emits changed.
    if (index >= 0 && index < kSlotCount) out[static_cast<std::size_t>(index)] = slot;
    return out;
}

void SetListScreen::storeSlot(const TouchViewSlot& slot) { storeSlots(with(slot.index, slot)); }

void SetListScreen::replace(const TouchViewSlot& slot) {
    storeSlot(slot);
    Q_EMIT changed();
}

void SetListScreen::focus(EditField field, int band) {
    m_focusedField = field;
    // The band is clamped here because adjust uses m_eqBand directly as an index into eqBands.
    m_eqBand = screenClamp(band, 0, kBandCount - 1);
    Q_EMIT changed();
}

void SetListScreen::adjust(int delta) {
    if (delta == 0) return;
    // These three fields are handled before the canEdit test, so they can be stepped on a
    // read-only list too.
    switch (m_focusedField) {
    case EditField::ScopeFrom:
        stepScope(false, delta);
        return;
    case EditField::ScopeTo:
        stepScope(true, delta);
        return;
    case EditField::WriteTarget:
        stepWriteTarget(delta);
        return;
    default:
        break;
    }
    if (!canEdit()) return;
    TouchViewSlot slot = selectedSlot();
    switch (m_focusedField) {
    case EditField::Volume: {
        // The sum is clamped, not rejected, so a large wheel step stops at the limit: 120 plus 10
        // gives 127. The value is sent even if it was already at the limit. The cases below follow
        // the same pattern with their own ranges.
        const int v = screenClamp(slot.volume + delta, 0, 127);
        m_edits->setVolume(m_selected, v);
        slot.volume = v;
        replace(slot);
        return;
    }
    case EditField::HoldTime: {
        const int v = screenClamp(slot.holdTime + delta, 0, 22);
        m_edits->setHoldTime(m_selected, v);
        slot.holdTime = v;
        replace(slot);
        return;
    }
    case EditField::Transpose: {
        const int v = screenClamp(slot.transpose + delta, -12, 12);
        m_edits->setTranspose(m_selected, v);
        slot.transpose = v;
        replace(slot);
        return;
    }
    case EditField::KeyboardTrack: {
        // The track applies to Song slots only; for other kinds the step is ignored and nothing is
        // sent.
        if (static_cast<int>(slot.kind) != kScreenSong) return;
        const int v = screenClamp(slot.keyboardTrack + delta, 0, 15);
        m_edits->setKeyboardTrack(m_selected, v);
        slot.keyboardTrack = v;
        replace(slot);
        return;
    }
    case EditField::Dynamics: {
        const int v = screenClamp(slot.dynamics + delta, 0, 127);
        // The host takes the switch and the value in one call, so the current on/off state is sent
        // along unchanged.
        m_edits->setDynamics(m_selected, slot.dynamicsOn, v);
        slot.dynamics = v;
        replace(slot);
        return;
    }
    case EditField::EqTrim: {
        const int v = screenClamp(m_list.eqTrim + delta, 0, 99);
        m_edits->setEqTrim(v);
        TouchViewSetList next = m_list;
        next.eqTrim = v;
        m_list = std::move(next);
        Q_EMIT changed();
        return;
    }
    case EditField::EqBand: {
        // The band stepped is the one last set by focus or setEqBand. The EQ belongs to the whole
        // list, so the list is stored directly instead of going through replace.
        const int v = screenClamp(m_list.eqBands[static_cast<std::size_t>(m_eqBand)] + delta, -36, 36);
        m_edits->setEq(m_eqBand, v);
        TouchViewSetList next = m_list;
        next.eqBands[static_cast<std::size_t>(m_eqBand)] = v;
        m_list = std::move(next);
        Q_EMIT changed();
        return;
    }
    default:
        return;
    }
}

void SetListScreen::toggleDynamics() {
    if (!canEdit()) return;
    TouchViewSlot slot = selectedSlot();
    // The negated switch is sent with the current value, and the local slot is flipped afterwards;
    // flipping it first would send the old state.
    m_edits->setDynamics(m_selected, !slot.dynamicsOn, slot.dynamics);
    slot.dynamicsOn = !slot.dynamicsOn;
    replace(slot);
}

void SetListScreen::toggleEqBypass() {
    if (!canEdit()) return;
    TouchViewSetList next = m_list;
    next.eqBypassed = !next.eqBypassed;
    m_list = std::move(next);
    m_edits->setEqBypass(m_list.eqBypassed);
    Q_EMIT changed();
}

void SetListScreen::toggleControlFrom() {
    if (!canEdit()) return;
    TouchViewSetList next = m_list;
    next.controlFromSlot = !next.controlFromSlot;
    m_list = std::move(next);
    m_edits->setControlFromSlot(m_list.controlFromSlot);
    Q_EMIT changed();
}

void SetListScreen::openGraphicEq() {
    m_activeDialog = ScreenDialog::GraphicEq;
    // Focus goes to the EQ band field at once, so adjust works on the band already held in
    // m_eqBand without a separate focus call.
    m_focusedField = EditField::EqBand;
    Q_EMIT changed();
}

void SetListScreen::openPageSelect() {
    m_activeDialog = ScreenDialog::PageSelect;
    Q_EMIT changed();
}

}  // namespace plexa::touchview
