// The dialogs, menus and select pages over the Set List pages, and the keyboard's text entry:
// the part of SetListScreen that decides what a confirmation changes.
#include "Duderu.TouchView/set_list_screen.hpp"

#include <algorithm>
#include <cstdlib>

namespace plexa::touchview {

namespace {

constexpr int kDialogCombination = 0;
constexpr int kDialogSong = 2;
// Upper limits for the bank a slot keeps when chooseType changes its kind.
constexpr int kDialogHighestCombinationBank = 13;
constexpr int kDialogHighestProgramBank = 30;

// Strips white space from the end only: "  A  " becomes "  A", and a text of nothing but spaces
// becomes empty.
QString dialogTrimEnd(const QString& text) {
    qsizetype length = text.size();
    while (length > 0 && text.at(length - 1).isSpace()) --length;
    return text.left(length);
}

bool dialogIsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Clearing bit 0x20 turns an ASCII letter into its capital, 'a' 0x61 into 'A' 0x41. Other
// characters below 128 must skip this, since the same bit would turn '{' into '['; from 128 up
// Qt's own case table is used.
QChar dialogUpper(QChar c) {
    if (c.unicode() < 128) return dialogIsAsciiLetter(c) ? QChar(c.toLatin1() & ~0x20) : c;
    return c.toUpper();
}

}  // namespace

// The pairs follow the on-screen keyboard, not a computer keyboard: 2 gives a double quote and 0 a
// minus. Letters fall through to their capitals, and a character without a pair comes back
// unchanged.
QChar SetListScreen::shifted(QChar character) {
    switch (character.unicode()) {
    case u'1':
        return u'!';
    case u'2':
        return u'"';
    case u'3':
        return u'#';
    case u'4':
        return u'$';
    case u'5':
        return u'%';
    case u'6':
        return u'&';
    case u'7':
        return u'\'';
    case u'8':
        return u'*';
    case u'9':
        return u'+';
    case u'0':
        return u'-';
    case u'(':
        return u'<';
    case u')':
        return u'>';
    case u'[':
        return u'{';
    case u'`':
        return u'~';
    case u';':
        return u':';
    case u']':
        return u'}';
    case u'^':
        return u'=';
    case u',':
        return u'_';
    case u'.':
        return u'@';
    case u'/':
        return u'?';
    case u'\\':
        return u'|';
    default:
        return dialogUpper(character);
    }
}

// Gives start and length, whichever way the selection was made: anchor 7 and cursor 3 give {3, 4}.
// A negative anchor means no selection; an anchor at the cursor also has length 0, so callers test
// the length.
std::pair<int, int> SetListScreen::textSelection() const {
    if (m_selectionAnchor < 0) return {m_cursor, 0};
    return {std::min(m_selectionAnchor, m_cursor), std::abs(m_selectionAnchor - m_cursor)};
}

// ---- dialogs and menus ----

void SetListScreen::closeDialog() {
    // Cleared before releaseDialogField, which looks at the active dialog to decide whether a
    // field may keep the focus.
    m_activeDialog = ScreenDialog::None;
    releaseDialogField();
    Q_EMIT changed();
}

void SetListScreen::openPageMenu() {
    m_activeDialog = ScreenDialog::PageMenu;
    Q_EMIT changed();
}

void SetListScreen::menuCommand(int command) {
    // The menu closes whatever the command; those that lead on to another dialog set it again
    // below, and an unknown number just closes the menu.
    m_activeDialog = ScreenDialog::None;
    switch (command) {
    case 0:
        // The write dialog starts from the current list's number and name and edits these copies,
        // so cancelling it leaves m_list as it was.
        m_writeTarget = m_list.number;
        m_writeName = m_list.name;
        m_activeDialog = ScreenDialog::WriteSetList;
        break;
    case 2:
        m_activeDialog = ScreenDialog::InitializeSetList;
        break;
    case 5:
        m_legacySlotStyle = !m_legacySlotStyle;
        break;
    default:
        break;
    }
    Q_EMIT changed();
}

void SetListScreen::openTypeMenu() {
    m_activeDialog = ScreenDialog::TypeMenu;
    Q_EMIT changed();
}

void SetListScreen::chooseType(int kind) {
    m_activeDialog = ScreenDialog::None;
    const TouchViewSlot& current = selectedSlot();
    // Choosing the kind the slot already has, or choosing while editing is not possible, only
    // closes the menu.
    if (kind != static_cast<int>(current.kind) && canEdit()) {
        int bank = 0;
        if (kind != kDialogSong) {
            // Keeps the bank if the new kind reaches that far and otherwise takes its highest:
            // bank 25 becomes 13 for a combination but stays 25 for a program. Songs use bank 0,
            // and the sound number is carried over as it is.
            bank = std::min(current.bank, kind == kDialogCombination ? kDialogHighestCombinationBank : kDialogHighestProgramBank);
        }
        sendSound(m_selected, kind, bank, current.number);
        // A copy is changed and handed to storeSlot, because selectedSlot() gives only a const
        // reference to the current slot.
        TouchViewSlot slot = current;
        slot.kind = decltype(slot.kind)(kind);
        slot.bank = bank;
        storeSlot(slot);
    }
    Q_EMIT changed();
}

void SetListScreen::openSlotColor() {
    // Seeds the dialog with the selected slot's own color, so confirming without a choice applies
    // that color to the whole range.
    m_dialogColor = selectedSlot().color;
    openWithRange(ScreenDialog::SlotColor);
}

void SetListScreen::openCommentFont() {
    m_dialogFont = static_cast<int>(selectedSlot().font);
    openWithRange(ScreenDialog::CommentFont);
}

void SetListScreen::openWithRange(ScreenDialog dialog) {
    const auto [low, high] = range();
    m_scopeFrom = low;
    m_scopeTo = high;
    // Set only when the range covers more than one slot: 4 to 9 sets it, 5 to 5 does not. While it
    // is off, confirmDialog uses the selected slot and ignores both ends.
    m_scopeSet = low != high;
    m_activeDialog = dialog;
    Q_EMIT changed();
}

void SetListScreen::chooseColor(int color) {
    m_dialogColor = std::clamp(color, 0, 15);
    Q_EMIT changed();
}

void SetListScreen::stepScope(bool to, int delta) {
    // The reference lets one clamp serve either end. The ends may cross, as in from 9 to 4,
    // because confirmDialog sorts them.
    int& end = to ? m_scopeTo : m_scopeFrom;
    end = std::clamp(end + delta, 0, kSlotCount - 1);
    // Stepping either end makes the range count, even if the clamp left the value where it was.
    m_scopeSet = true;
    Q_EMIT changed();
}

void SetListScreen::openSetListSelect() {
    // Remembered before m_activeDialog is overwritten, so that confirming or cancelling can lead
    // back to the write dialog.
    m_returnDialog = m_activeDialog;
    // Coming from the write dialog, the list opens at the pending target rather than at the
    // current set list.
    m_listChoice = m_activeDialog == ScreenDialog::WriteSetList ? m_writeTarget : m_list.number;
    // Whole-number division finds the page that shows the choice: entry 37 with 16 rows a page is
    // on page 2, counted from 0. The page size must therefore not be 0.
    m_listPage = m_listChoice / m_listPageSize;
    m_activeDialog = ScreenDialog::SetListSelect;
    Q_EMIT changed();
}

void SetListScreen::openSoundSelect() {
    const TouchViewSlot& slot = selectedSlot();
    m_soundKind = static_cast<int>(slot.kind);
    const std::vector<TouchViewBank> banks = catalogueBanks(m_catalogue, SlotKind(m_soundKind));
    const auto found = std::find_if(banks.begin(), banks.end(), [&slot](const TouchViewBank& bank) { return bank.deviceId == slot.bank; });
    // m_bankIndex is a position in the catalogue's list, not the bank's deviceId. If the catalogue
    // does not have the slot's bank, the first one is shown.
    m_bankIndex = found == banks.end() ? 0 : static_cast<int>(found - banks.begin());
    // Index 14 still leaves this off; 15 is the first to turn it on.
    m_moreBanks = m_bankIndex > 14;
    m_listChoice = slot.number;
    m_listPage = m_listChoice / m_listPageSize;
    m_activeDialog = ScreenDialog::SoundSelect;
    Q_EMIT changed();
}

void SetListScreen::openCategorySelect() {
    const TouchViewSlot& slot = selectedSlot();
    m_soundKind = static_cast<int>(slot.kind);
    m_category = slot.category;
    m_listPage = 0;
    // -1 means nothing is chosen yet; confirmSound treats it as a cancel.
    m_listChoice = -1;
    m_activeDialog = ScreenDialog::CategorySelect;
    Q_EMIT changed();
}

void SetListScreen::chooseCategory(const QString& category) {
    m_category = category;
    // The old page and choice were positions in the previous category's sounds and would point at
    // other sounds in the new one.
    m_listPage = 0;
    m_listChoice = -1;
    Q_EMIT changed();
}

void SetListScreen::showListPage(int page, int pages) {
    // The inner max keeps the upper bound at 0 or above for an empty list, as std::clamp requires.
    // With 5 pages, asking for page 7 shows page 4.
    m_listPage = std::clamp(page, 0, std::max(pages - 1, 0));
    Q_EMIT changed();
}

void SetListScreen::stepListPage(int delta, int pages) { showListPage(m_listPage + delta, pages); }

void SetListScreen::stepWriteTarget(int delta) {
    m_writeTarget = std::clamp(m_writeTarget + delta, 0, kSlotCount - 1);
    Q_EMIT changed();
}

void SetListScreen::confirmDialog() {
    // Both ends are included, and they are sorted here since stepScope lets them cross. Without a
    // set range, both are the selected slot, so the loops below run once.
    const int low = m_scopeSet ? std::min(m_scopeFrom, m_scopeTo) : m_selected;
    const int high = m_scopeSet ? std::max(m_scopeFrom, m_scopeTo) : m_selected;
    switch (m_activeDialog) {
    case ScreenDialog::SlotColor:
        if (canEdit()) {
            m_edits->setColor(low, high, m_dialogColor);
            // All slots are changed in one copy and stored together, so storeSlots is called once
            // for the whole range instead of once per slot.
            std::vector<TouchViewSlot> next = m_list.slotList;
            for (int i = low; i <= high; ++i) next[static_cast<std::size_t>(i)].color = m_dialogColor;
            storeSlots(std::move(next));
        }
        closeDialog();
        return;
    case ScreenDialog::CommentFont:
        if (canEdit()) {
            m_edits->setCommentFont(low, high, m_dialogFont);
            std::vector<TouchViewSlot> next = m_list.slotList;
            for (int i = low; i <= high; ++i) next[static_cast<std::size_t>(i)].font = decltype(next[0].font)(m_dialogFont);
            storeSlots(std::move(next));
        }
        closeDialog();
        return;
    case ScreenDialog::TextEdit:
        confirmText();
        return;
    case ScreenDialog::SetListSelect:
        // Opened from the write dialog, the choice only becomes its new target; no set list is
        // switched.
        if (m_returnDialog == ScreenDialog::WriteSetList) {
            m_writeTarget = std::clamp(m_listChoice, 0, kSlotCount - 1);
            m_activeDialog = ScreenDialog::WriteSetList;
            m_returnDialog = ScreenDialog::None;
            Q_EMIT changed();
            return;
        }
        m_activeDialog = ScreenDialog::None;
        m_returnDialog = ScreenDialog::None;
        Q_EMIT changed();
        // Sent last, after the dialog state is settled, so a receiver finds no dialog open.
        // Confirming the list already shown sends nothing.
        if (m_listChoice != m_list.number) Q_EMIT setListChosen(m_listChoice);
        return;
    case ScreenDialog::SoundSelect:
    case ScreenDialog::CategorySelect:
        confirmSound();
        return;
    case ScreenDialog::WriteSetList: {
        // Closed and announced before the request goes out, so the write starts from a finished
        // dialog state.
        m_activeDialog = ScreenDialog::None;
        releaseDialogField();
        Q_EMIT changed();
        // Copied first: a receiver may reopen the dialog and change them.
        const int target = m_writeTarget;
        const QString name = m_writeName;
        Q_EMIT writeRequested(target, name);
        return;
    }
    case ScreenDialog::InitializeSetList:
        if (canEdit()) {
            std::vector<TouchViewSlot> next;
            next.reserve(kSlotCount);
            for (int i = 0; i < kSlotCount; ++i) next.push_back(initial(i));
            // Must come before storeSlots, since the move there gives up the contents of next.
            sendSlots(0, next);
            storeSlots(std::move(next));
        }
        closeDialog();
        return;
    default:
        closeDialog();
        return;
    }
}

void SetListScreen::confirmSound() {
    const int kind = m_soundKind;
    int bank = 0;
    int number = 0;
    // Decides where the choice points: into the sounds of a category, or to a number within a
    // bank. It has to be read before the dialog is cleared further down.
    if (m_activeDialog == ScreenDialog::CategorySelect) {
        const std::vector<TouchViewSound> sounds = catalogueSounds(m_catalogue, SlotKind(kind), m_category);
        // Covers both no choice (-1) and an index past the list, which also happens when the
        // catalogue returns no sounds. The slot then stays as it is.
        if (m_listChoice < 0 || m_listChoice >= static_cast<int>(sounds.size())) {
            cancelDialog();
            return;
        }
        bank = sounds[static_cast<std::size_t>(m_listChoice)].bank;
        number = sounds[static_cast<std::size_t>(m_listChoice)].number;
    } else {
        const std::vector<TouchViewBank> banks = catalogueBanks(m_catalogue, SlotKind(kind));
        // If the index matches no bank, as with an empty catalogue, the slot keeps its own bank
        // and only the number changes.
        bank = m_bankIndex >= 0 && m_bankIndex < static_cast<int>(banks.size()) ? banks[static_cast<std::size_t>(m_bankIndex)].deviceId
                                                                                : selectedSlot().bank;
        number = m_listChoice;
    }
    m_activeDialog = ScreenDialog::None;
    if (canEdit()) {
        sendSound(m_selected, kind, bank, number);
        TouchViewSlot slot = selectedSlot();
        slot.kind = decltype(slot.kind)(kind);
        slot.bank = bank;
        slot.number = number;
        storeSlot(slot);
    }
    Q_EMIT changed();
}

void SetListScreen::cancelDialog() {
    // Worked out before m_activeDialog is overwritten. Only the text entry and the set list choice
    // can lead back to the write dialog, whose pending target and name stay untouched because only
    // a confirmation changes them.
    const bool backToWrite = (m_activeDialog == ScreenDialog::TextEdit || m_activeDialog == ScreenDialog::SetListSelect) &&
                             m_returnDialog == ScreenDialog::WriteSetList;
    m_activeDialog = backToWrite ? ScreenDialog::WriteSetList : ScreenDialog::None;
    m_returnDialog = ScreenDialog::None;
    releaseDialogField();
    Q_EMIT changed();
}

// Takes the focus from a field that is no longer shown. It reads m_activeDialog, so callers set
// the new dialog first.
void SetListScreen::releaseDialogField() {
    const bool scopeField =
        m_focusedField == EditField::ScopeFrom || m_focusedField == EditField::ScopeTo || m_focusedField == EditField::WriteTarget;
    // These fields keep the focus if the write dialog is the one now active, as after cancelling a
    // text entry opened from it.
    if (scopeField && m_activeDialog != ScreenDialog::WriteSetList) m_focusedField = EditField::None;
    const bool eqField = m_focusedField == EditField::EqTrim || m_focusedField == EditField::EqBand;
    // The EQ fields also exist on the ControlSurface page, so closing a dialog there leaves them
    // focused.
    if (eqField && m_activeDialog == ScreenDialog::None && m_page != ScreenPage::ControlSurface) m_focusedField = EditField::None;
}

// ---- text entry ----

void SetListScreen::openTextEdit(TextTarget target) {
    m_textTarget = target;
    switch (target) {
    case TextTarget::SlotName:
        m_text = selectedSlot().name;
        break;
    case TextTarget::Comment:
        m_text = selectedSlot().comment;
        break;
    case TextTarget::SetListName:
        // Depends on the dialog that was open until now, so it has to run before m_activeDialog
        // becomes TextEdit.
        m_text = m_activeDialog == ScreenDialog::WriteSetList ? m_writeName : m_list.name;
        break;
    }
    m_cursor = static_cast<int>(m_text.size());
    // Shift is dropped for each new entry, but m_lock is not touched and carries over from the
    // last one.
    m_shift = false;
    m_symbols = false;
    m_clipListOpen = false;
    m_selectionAnchor = -1;
    m_returnDialog = m_activeDialog;
    m_activeDialog = ScreenDialog::TextEdit;
    Q_EMIT changed();
}

// Shared by typing, keys and pasting. It neither checks the length limit nor emits changed(), so
// callers do both. A selection is dropped, not replaced by the new text.
void SetListScreen::insertAtCursor(const QString& text) {
    m_cursor = std::clamp(m_cursor, 0, static_cast<int>(m_text.size()));
    m_text.insert(m_cursor, text);
    m_cursor += static_cast<int>(text.size());
    m_selectionAnchor = -1;
}

void SetListScreen::type(QChar character) {
    if (m_text.size() >= textLimit()) return;
    QChar c = character;
    // Shift and lock cancel each other out: with both on, the letter stays as it was typed.
    // Nothing is ever made lower case here.
    if (c.isLetter() && m_shift != m_lock) c = dialogUpper(c);
    const bool lineFeed = c == u'\n';
    if (lineFeed && m_textTarget != TextTarget::Comment) return;
    // Accepts printable ASCII only, from space to '~'; the one exception is a line feed in a
    // comment.
    if (!lineFeed && (c < u' ' || c > u'~')) return;
    insertAtCursor(QString(c));
    m_shift = false;
    Q_EMIT changed();
}

void SetListScreen::pressKey(QChar character) {
    const bool wasShifted = m_shift;
    QChar c = character;
    // Shift wins over lock here, so both together still give the shifted character, unlike in
    // type().
    if (m_shift) {
        c = shifted(c);
    } else if (m_lock && c.isLetter()) {
        c = dialogUpper(c);
    }
    m_shift = false;
    if (m_text.size() < textLimit()) {
        insertAtCursor(QString(c));
        // Shift lasts for one key, even when the text is full and nothing goes in; the other
        // branch then still announces the change so the released shift key is redrawn.
        Q_EMIT changed();
    } else if (wasShifted) {
        Q_EMIT changed();
    }
}

void SetListScreen::backspace() {
    // A selection is only dropped, not deleted: one character before the cursor goes, as without
    // it. At position 0 the change is still announced if there was a selection to clear.
    const bool hadSelection = m_selectionAnchor >= 0;
    m_selectionAnchor = -1;
    if (m_cursor > 0) {
        m_text.remove(m_cursor - 1, 1);
        --m_cursor;
    } else if (!hadSelection) {
        return;
    }
    Q_EMIT changed();
}

void SetListScreen::deleteForward() {
    // With nothing after the cursor, the character before it is removed instead.
    if (m_cursor >= m_text.size()) {
        backspace();
        return;
    }
    m_text.remove(m_cursor, 1);
    m_selectionAnchor = -1;
    Q_EMIT changed();
}

void SetListScreen::moveCursor(int delta) { setCursor(m_cursor + delta); }

void SetListScreen::end() { setCursor(static_cast<int>(m_text.size())); }

void SetListScreen::setCursor(int position) {
    // The anchor stays where it is, so moving the cursor while selecting stretches or shrinks the
    // selection.
    m_cursor = std::clamp(position, 0, static_cast<int>(m_text.size()));
    Q_EMIT changed();
}

void SetListScreen::clearText() {
    m_text.clear();
    m_cursor = 0;
    m_selectionAnchor = -1;
    Q_EMIT changed();
}

void SetListScreen::toggleShift() {
    m_shift = !m_shift;
    Q_EMIT changed();
}

void SetListScreen::toggleLock() {
    m_lock = !m_lock;
    Q_EMIT changed();
}

void SetListScreen::toggleSymbols() {
    m_symbols = !m_symbols;
    Q_EMIT changed();
}

void SetListScreen::toggleTextSelect() {
    m_selectionAnchor = m_selectionAnchor < 0 ? m_cursor : -1;
    Q_EMIT changed();
}

void SetListScreen::copyText() {
    const auto [start, length] = textSelection();
    if (length == 0) return;
    // The newest clip goes to the front, where pasteText takes it; past kClipLimit the oldest at
    // the back is lost.
    m_clips.prepend(m_text.mid(start, length));
    while (m_clips.size() > kClipLimit) m_clips.removeLast();
    m_selectionAnchor = -1;
    Q_EMIT changed();
}

void SetListScreen::pasteText() {
    if (!m_clips.isEmpty()) insert(m_clips.front());
}

void SetListScreen::insert(const QString& text) {
    QString s = text;
    if (m_textTarget != TextTarget::Comment) s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Only what fits goes in: with a limit of 24 and 20 characters present, the first 4 of a
    // longer clip are inserted.
    const int room = textLimit() - static_cast<int>(m_text.size());
    if (room < 1 || s.isEmpty()) return;
    if (s.size() > room) s.truncate(room);
    insertAtCursor(s);
    Q_EMIT changed();
}

void SetListScreen::openClipboardList() {
    m_clipListOpen = true;
    m_clipsMarked.clear();
    Q_EMIT changed();
}

void SetListScreen::closeClipboardList() {
    m_clipListOpen = false;
    m_clipsMarked.clear();
    Q_EMIT changed();
}

void SetListScreen::pasteClip(int index) {
    if (index < 0 || index >= m_clips.size()) return;
    m_clipListOpen = false;
    m_clipsMarked.clear();
    const QString clip = m_clips.at(index);
    const int room = textLimit() - static_cast<int>(m_text.size());
    insert(clip);
    // Nothing went in (full text, empty clip): the closed list still needs drawing.
    if (room < 1 || clip.isEmpty()) Q_EMIT changed();
}

void SetListScreen::toggleClipRemoval(int index) {
    if (index < 0 || index >= m_clips.size()) return;
    // erase returns how many entries it removed, so 0 means the clip was not marked and is marked
    // now.
    if (!m_clipsMarked.erase(index)) m_clipsMarked.insert(index);
    Q_EMIT changed();
}

void SetListScreen::removeClips() {
    // Goes from the highest index down, because removing a clip shifts those after it. With 1 and
    // 3 marked, 3 goes first and 1 still names the right clip.
    for (auto it = m_clipsMarked.rbegin(); it != m_clipsMarked.rend(); ++it) {
        if (*it < m_clips.size()) m_clips.removeAt(*it);
    }
    m_clipsMarked.clear();
    m_clipListOpen = false;
    Q_EMIT changed();
}

bool SetListScreen::clipMarkedForRemoval(int index) const { return m_clipsMarked.count(index) > 0; }

void SetListScreen::confirmText() {
    // replace() changes its string in place, so it works on a copy and m_text keeps its line
    // feeds.
    QString text = m_textTarget == TextTarget::Comment ? cleanComment(m_text) : QString(m_text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > textLimit()) text.truncate(textLimit());
    const bool backToWrite = m_returnDialog == ScreenDialog::WriteSetList;
    m_activeDialog = backToWrite ? ScreenDialog::WriteSetList : ScreenDialog::None;
    m_returnDialog = ScreenDialog::None;
    if (canEdit()) {
        switch (m_textTarget) {
        case TextTarget::SlotName: {
            // Names lose their trailing spaces, while a comment is stored without this trim.
            const QString name = dialogTrimEnd(text);
            m_edits->setSlotName(m_selected, name);
            TouchViewSlot slot = selectedSlot();
            slot.name = name;
            storeSlot(slot);
            break;
        }
        case TextTarget::Comment: {
            m_edits->setComment(m_selected, text);
            TouchViewSlot slot = selectedSlot();
            slot.comment = text;
            storeSlot(slot);
            break;
        }
        case TextTarget::SetListName: {
            const QString name = dialogTrimEnd(text);
            if (backToWrite) {
                // The name goes back to the write dialog as its pending name; the list itself is
                // renamed only when the entry was opened elsewhere.
                m_writeName = name;
            } else {
                m_edits->setListName(name);
                TouchViewSetList next = m_list;
                next.name = name;
                m_list = std::move(next);
            }
            break;
        }
        }
    }
    Q_EMIT changed();
}

}  // namespace plexa::touchview
