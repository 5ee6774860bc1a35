#pragma once
// set_list_screen: what the Set List pages of both keyboard screens show and do, without drawing.
//
// The screens draw from this state and turn touches, keys and wheel steps into its operations;
// they never change the Set List themselves. Every edit goes to the host first and is then shown
// at once in this object's own copy; the host's next snapshot (`update`) replaces that copy, which
// also takes back an edit that the host declined. Edit calls return at once: the host stores them
// in its own time.
#include "Duderu.TouchView/set_list_records.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace plexa::touchview {


enum class ScreenPage { Play = 0, Edit = 1, ControlSurface = 2 };

enum class ScreenDialog {
    None = 0,
    PageMenu = 1,
    SlotColor = 2,
    CommentFont = 3,
    TextEdit = 4,
    SetListSelect = 5,
    SoundSelect = 6,
    TypeMenu = 7,
    CategorySelect = 8,
    WriteSetList = 9,
    InitializeSetList = 10,
    GraphicEq = 11,
    PageSelect = 12,
};

enum class EditField {
    None = 0,
    Volume = 1,
    HoldTime = 2,
    Transpose = 3,
    KeyboardTrack = 4,
    EqTrim = 5,
    EqBand = 6,
    ScopeFrom = 7,
    ScopeTo = 8,
    WriteTarget = 9,
    Dynamics = 10,
};

enum class TextTarget { SlotName = 0, Comment = 1, SetListName = 2 };

class SetListScreen : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 128;
    static constexpr int kBandCount = 9;
    // The keyboard keeps 511 bytes of comment (the 512th is its terminator).
    static constexpr int kCommentLimit = 511;
    static constexpr int kNameLimit = 24;
    static constexpr int kClipLimit = 10;

    SetListScreen(const TouchViewSetList& list, int selected, QObject* parent = nullptr);

    // ---- static helpers ----
    static int sizeOf(int style);
    static QString rangeLabel(int start, int count);
    static QString headingOf(const TouchViewSlot& slot);
    static QString cleanComment(const QString& text);
    static TouchViewSetList normalise(const TouchViewSetList& list);
    static TouchViewSlot initialSlot(int index);
    static QString holdTimeText(int value);
    static QString transposeText(int value);
    static QString eqText(int value);
    static QChar shifted(QChar character);

    // ---- the host ----
    // Whether the list can be edited is read from `canEditFrom` (the same host object) until the
    // edits interface answers it itself; without one, a set `edits` counts as editable.
    void setEdits(ISetListEdits* edits, const IKeyboardPreviewSource* canEditFrom = nullptr);
    ISetListEdits* edits() const { return m_edits; }
    void setCatalogue(const ITouchViewCatalogue* catalogue) { m_catalogue = catalogue; }
    const ITouchViewCatalogue* catalogue() const { return m_catalogue; }
    bool canEdit() const;

    // Runs `action` when the list can be edited; otherwise says `feature` + ", in this set's file"
    // through `unavailable` and does nothing. Answers whether the action ran.
    bool editable(const QString& feature, const std::function<void()>& action);
    // Focuses `field` for a value drag when the list can be edited; otherwise says so and answers false.
    bool focusEditable(EditField field, int band = 0);
    static QString readOnlyText(const QString& feature);

    // ---- page state ----
    const TouchViewSetList& list() const { return m_list; }
    int selected() const { return m_selected; }
    int firstShown() const { return m_firstShown; }
    ScreenPage page() const { return m_page; }
    ScreenDialog activeDialog() const { return m_activeDialog; }
    EditField focusedField() const { return m_focusedField; }
    void setFocusedField(EditField field) { m_focusedField = field; }
    int eqBand() const { return m_eqBand; }
    void setEqBand(int band);
    bool commentPadOpen() const { return m_commentPadOpen; }
    int commentScroll() const { return m_commentScroll; }
    int brightness() const { return m_brightness; }
    void setBrightness(int brightness);
    bool dragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    bool rangeTool() const { return m_rangeTool; }
    int rangeAnchor() const { return m_rangeAnchor; }
    int rangeEnd() const { return m_rangeEnd; }
    const std::vector<TouchViewSlot>& clipboard() const { return m_clipboard; }
    bool legacySlotStyle() const { return m_legacySlotStyle; }
    const QString& initialBank() const { return m_initialBank; }
    void setInitialBank(const QString& bank) { m_initialBank = bank; }
    int listPageSize() const { return m_listPageSize; }
    void setListPageSize(int rows) { m_listPageSize = rows < 1 ? 1 : rows; }

    // Derived.
    int size() const { return sizeOf(m_list.style); }
    const TouchViewSlot& selectedSlot() const { return m_list.slotList[static_cast<std::size_t>(m_selected)]; }
    std::vector<TouchViewSlot> shownSlots() const;
    QString previousLabel() const;
    QString nextLabel() const;
    std::pair<int, int> range() const;
    QString clipboardText() const;

    // ---- page and slot commands ----
    void update(const TouchViewSetList& list);
    void selectSlot(int slot);
    void showSlot(int slot);
    void selectShown(int k);
    void nextGroup();
    void previousGroup();
    void showSelectedGroup();
    void showPage(ScreenPage page);
    void setStyle(int style);
    void setFont(int font);
    void setComment(const QString& text);
    void openCommentPad();
    void closeCommentPad();
    void scrollComment(int delta, int max);
    void toggleRangeTool();
    void pickRange(int slot);
    void copy();
    void cut();
    void paste();
    void insert();
    TouchViewSlot initial(int index) const;
    void rewrite(int first, std::vector<TouchViewSlot> slotList);
    void replace(const TouchViewSlot& slot);
    std::vector<TouchViewSlot> with(int index, const TouchViewSlot& slot) const;
    void focus(EditField field, int band = 0);
    void adjust(int delta);
    void toggleDynamics();
    void toggleEqBypass();
    void toggleControlFrom();
    void openGraphicEq();
    void openPageSelect();

    // ---- dialog state ----
    int dialogColor() const { return m_dialogColor; }
    int dialogFont() const { return m_dialogFont; }
    void setDialogFont(int font) { m_dialogFont = font; }
    int scopeFrom() const { return m_scopeFrom; }
    int scopeTo() const { return m_scopeTo; }
    bool scopeSet() const { return m_scopeSet; }
    void setScopeSet(bool set) { m_scopeSet = set; }
    int listChoice() const { return m_listChoice; }
    void setListChoice(int choice) { m_listChoice = choice; }
    int listPage() const { return m_listPage; }
    void setListPage(int page) { m_listPage = page; }
    int soundKind() const { return m_soundKind; }
    int bankIndex() const { return m_bankIndex; }
    void setBankIndex(int index) { m_bankIndex = index; }
    bool moreBanks() const { return m_moreBanks; }
    void setMoreBanks(bool more) { m_moreBanks = more; }
    const QString& category() const { return m_category; }
    int writeTarget() const { return m_writeTarget; }
    const QString& writeName() const { return m_writeName; }
    ScreenDialog returnDialog() const { return m_returnDialog; }

    // ---- text entry state ----
    TextTarget textTarget() const { return m_textTarget; }
    const QString& text() const { return m_text; }
    int cursor() const { return m_cursor; }
    int selectionAnchor() const { return m_selectionAnchor; }
    bool shift() const { return m_shift; }
    bool lock() const { return m_lock; }
    bool symbols() const { return m_symbols; }
    const QStringList& clips() const { return m_clips; }
    const std::set<int>& clipsMarked() const { return m_clipsMarked; }
    bool clipListOpen() const { return m_clipListOpen; }
    int textLimit() const { return m_textTarget == TextTarget::Comment ? kCommentLimit : kNameLimit; }
    // (start, length) of the text selection.
    std::pair<int, int> textSelection() const;

    // ---- dialogs and menus ----
    void openPageMenu();
    void menuCommand(int command);
    void openTypeMenu();
    void chooseType(int kind);
    void openSlotColor();
    void openCommentFont();
    void openWithRange(ScreenDialog dialog);
    void chooseColor(int color);
    void stepScope(bool to, int delta);
    void openSetListSelect();
    void openSoundSelect();
    void openCategorySelect();
    void chooseCategory(const QString& category);
    void showListPage(int page, int pages);
    void stepListPage(int delta, int pages);
    void stepWriteTarget(int delta);
    void confirmDialog();
    void cancelDialog();
    void releaseDialogField();

    // ---- text entry ----
    void openTextEdit(TextTarget target);
    void type(QChar character);
    void pressKey(QChar character);
    void backspace();
    void deleteForward();
    void moveCursor(int delta);
    void end();
    void setCursor(int position);
    void clearText();
    void toggleShift();
    void toggleLock();
    void toggleSymbols();
    void toggleTextSelect();
    void copyText();
    void pasteText();
    void insert(const QString& text);
    void openClipboardList();
    void closeClipboardList();
    void pasteClip(int index);
    void toggleClipRemoval(int index);
    void removeClips();
    bool clipMarkedForRemoval(int index) const;
    void confirmText();

Q_SIGNALS:
    void changed();
    void slotSelected(int slot);
    void writeRequested(int target, const QString& name);
    void setListChosen(int number);
    // Something the preview does not do, or an edit this list cannot take: a short text naming it.
    void unavailable(const QString& text);

private:
    int alignedGroup(int slot) const;
    TouchViewSlot& slotAt(int index) { return m_list.slotList[static_cast<std::size_t>(index)]; }
    void storeSlot(const TouchViewSlot& slot);
    void storeSlots(std::vector<TouchViewSlot> slotList);
    void sendSlots(int first, const std::vector<TouchViewSlot>& slotList);
    void sendSound(int slot, int kind, int bank, int number);
    void closeDialog();
    void confirmSound();
    void insertAtCursor(const QString& text);

    ISetListEdits* m_edits = nullptr;
    const IKeyboardPreviewSource* m_canEditFrom = nullptr;
    const ITouchViewCatalogue* m_catalogue = nullptr;

    TouchViewSetList m_list;
    int m_selected = 0;
    int m_firstShown = 0;
    ScreenPage m_page = ScreenPage::Play;
    ScreenDialog m_activeDialog = ScreenDialog::None;
    EditField m_focusedField = EditField::None;
    int m_eqBand = 0;
    bool m_commentPadOpen = false;
    int m_commentScroll = 0;
    int m_brightness = 1;
    bool m_dragging = false;
    bool m_rangeTool = false;
    int m_rangeAnchor = -1;
    int m_rangeEnd = -1;
    std::vector<TouchViewSlot> m_clipboard;
    bool m_legacySlotStyle = false;
    QString m_initialBank = QStringLiteral("I-A");
    int m_listPageSize = 32;

    int m_dialogColor = 0;
    int m_dialogFont = 0;
    int m_scopeFrom = 0;
    int m_scopeTo = 0;
    bool m_scopeSet = false;
    int m_listChoice = 0;
    int m_listPage = 0;
    int m_soundKind = 0;
    int m_bankIndex = 0;
    bool m_moreBanks = false;
    QString m_category;
    int m_writeTarget = 0;
    QString m_writeName;
    ScreenDialog m_returnDialog = ScreenDialog::None;

    TextTarget m_textTarget = TextTarget::SlotName;
    QString m_text;
    int m_cursor = 0;
    int m_selectionAnchor = -1;
    bool m_shift = false;
    bool m_lock = false;
    bool m_symbols = false;
    QStringList m_clips;
    std::set<int> m_clipsMarked;
    bool m_clipListOpen = false;
};

}  // namespace plexa::touchview
