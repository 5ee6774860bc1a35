#pragma once
// builder_view: the "Set Lists" page, where the user composes the new set's Set Lists from the
// Set List slots of imported sets.
//
// Two cards side by side, each a grid of 16 slot tiles paging through the 128 slots of one Set
// List: on the left a Set List of an imported set (the source), on the right one of the new set
// (the target), with the chosen target slot's editor above it; the target keyboard and the Undo,
// Redo, Save and Export buttons on top, the two sample-memory bars below.
//
// The page holds no copy of the project: every change is one engine request (one undo step),
// after which the page reads the target Set List again and shows what the engine says. Every
// command that changes the new set runs alone: while one runs, another click does nothing.
// Engine calls are awaited, never waited for. The selection rules live in `SlotSelection`, the
// menus in `SlotMenus`, the texts in `SetListOutcomes`, `SetListSizes` and `IntoMySetList`.
//
// The page is split over source files as it shows itself: builder_view.cpp (the frame, loading
// and showing the target Set List, previews), builder_header.cpp (the top: title, keyboard, Undo,
// Redo, Save, Export), builder_source_card.cpp (the left card), builder_target_card.cpp (the
// right card), builder_slot_editor.cpp (the chosen slot's editor on the right card),
// builder_tile_grids.cpp (the tile grids and the pointer on them), builder_slot_menus.cpp (a
// slot's right-click menus), builder_bank_only.cpp (the In banks only dialog),
// builder_placing.cpp (placing, moving, clearing), builder_view_clipboard.cpp (copy, cut,
// paste), builder_view_whole_list.cpp (adding a whole Set List), builder_view_lists.cpp (Set
// List management, names, notes, colours) and builder_view_sizes.cpp (the footer's memory bars
// and the size dialogs); builder_view_parts.hpp holds the small widgets they share.
#include "Engine/bank_only_sound.hpp"
#include "Engine/engine_session.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Views/Common/page_interfaces.hpp"
#include "Views/Common/slot_tile.hpp"
#include "Views/SetLists/set_list_sizes.hpp"
#include "Views/SetLists/slot_selection.hpp"

#include <QList>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QAction;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidgetAction;

namespace plexa::engine {
class SetListRenderSource;
}

namespace plexa::views {

class SlotTileView;
enum class SlotMenuAction;

// How a page opens a Set List on its window's keyboard-screen overlay. The overlay registers the
// opener; without one (or in a window without an overlay) nothing opens. The opened preview owns
// the model, is destroyed when the user closes it, and has a slot "showGraphicEq".
class KeyboardPreviewOpener {
public:
    using Open = std::function<QWidget*(QWidget* anchor, std::unique_ptr<engine::SetListRenderSource> model)>;
    static void setOpener(Open open);
    static QWidget* open(QWidget* anchor, std::unique_ptr<engine::SetListRenderSource> model);
};

class BuilderView : public BuilderPage {
    Q_OBJECT
public:
    // One copied source slot waiting on the clipboard.
    struct CopiedSource {
        QString packageId;
        int setListIndex = 0;
        int slot = 0;
        QString name;
        QString slotNumber;
        bool operator==(const CopiedSource&) const = default;
        QString toString() const;
    };

    // Natural size of a tile grid: 4 tiles of 150 by 80 with 6 between them.
    static constexpr int kGridWidth = 618;
    static constexpr int kGridHeight = 338;
    static constexpr double kMaxGridScale = 1.6;
    static constexpr int kPages = 8;
    static constexpr int kTilesPerPage = 16;

    explicit BuilderView(QWidget* parent = nullptr);
    ~BuilderView() override;

    // ---- BuilderPage ---------------------------------------------------------------------------
    QCoro::Task<> initializeAsync(engine::EngineSession* session) override;
    QCoro::Task<> followIntoSetListAsync(QString setList, QString name, QString newList) override;
    QCoro::Task<bool> chooseKeyboardAsync(engine::EngineSession* session, QString deviceKey, QString label,
                                          bool asked) override;
    QCoro::Task<> setListChangedElsewhereAsync(QString setList) override;
    void setSectionTitle(const QString& text) override;
    void updateTargetHeader() override;
    void setAddingTo(const QString& ownSet, const QString& samples = {}) override;
    // The title of the target's memory bar: the new set's, or the user's own set's it is added to.
    static QString targetMemoryTitle(const QString& ownSet);
    // The "Copy →" button's tip: into the next free slots of the set being built.
    static QString copySelectedTip(const QString& addingTo);
    QString targetSetList() const override { return m_targetList; }
    QCoro::Task<> reloadAsync() override;
    void showPlacedAt(const QString& targetSetList, int kind, const QMap<int, QString>& places) override;
    QString targetName() const override { return m_targetListName; }
    QString exportName() const override { return m_exportName; }
    bool intoMySetList() const override { return m_intoMySet; }
    QString myListName() const override;
    int bankOnlyCount() const override { return int(m_bankOnly.size()); }
    QCoro::Task<> showBankOnlyAsync(QWidget* owner) override;

    // ---- Loading and refresh -------------------------------------------------------------------
    // Reloads the shown target Set List; failures reach the caller. A reading overtaken by a later
    // one shows nothing: the later one shows the list as it is then.
    QCoro::Task<> refreshTargetAsync();
    // Shows a `plexa.state` reply of the shown target Set List: its tiles, own sounds, name,
    // keyboard, sounds in banks only and memory bar.
    // `preview` (a `plexa.keyboard_preview` reply of that list, or null) gives the tiles where
    // their sounds play in the new set.
    void applyTargetState(const Json& state, const Json& preview = Json());
    // The same, every failure ignored (the grid keeps what it showed).
    QCoro::Task<> tryRefreshTargetAsync();
    QCoro::Task<> loadTargetSetListsAsync();
    QCoro::Task<> loadDonorsAsync();

    // One page of a slot map in 16 tile views; empty slots get a tile of their own.
    static void render(const std::vector<QPointer<SlotTileView>>& views, const SlotTileMap& slots, int page,
                       QLabel* rangeText, QAbstractButton* previous, QAbstractButton* next);
    // A source slot record of `donor.setlists`; a placement record of `plexa.state`.
    static SlotTilePtr readSlot(const Json& record);
    static SlotTilePtr readPlacement(const Json& record);
    // Every element of an array as an integer, in order; empty for a missing node.
    static QList<int> slotNumbers(const Json* node);
    static int refTypeIndex(const QString& type);
    static QString refTypeName(int type);
    // The imported sets as `DonorCombo` lists them: names shared by several sets get their folder.
    static std::vector<engine::BrowseSource> donorSources(const std::vector<engine::PackageRow>& rows);
    // "007": a slot or Set List number in three digits.
    static QString three(int number);

    // The scale of a grid panel of this size; 0 when it has no room.
    static double scaleFor(QSize panel);
    // Both grids at the same scale, never above 1.6 times their natural size.
    void fitSlotGrids();

    // ---- Keyboard, banks only, header ----------------------------------------------------------
    QCoro::Task<> loadDeviceCatalogAsync();
    const std::vector<engine::BankOnlySound>& bankOnly() const { return m_bankOnly; }

    // ---- Previews ------------------------------------------------------------------------------
    void showEqTag();
    // Says which lists adding keeps off the user's own numbers, and where each one is meanwhile.
    void showMovedLists();
    // Status line, then (in a window) an information dialog.
    QCoro::Task<> noticeAsync(QString title, QString text);

    // ---- The user's own Set List ---------------------------------------------------------------
    bool isLocked(int slot) const;
    // True when the slot is locked and the refusal was shown.
    QCoro::Task<bool> refuseLockedAsync(int slot);

    // ---- Placing, moving, clearing -------------------------------------------------------------
    QCoro::Task<bool> placeAsync(int sourceSlot, int targetSlot);
    QCoro::Task<> placeOverAsync(int sourceSlot, int targetSlot, QString occupant);
    QCoro::Task<bool> placeFromAsync(QString packageId, int setListIndex, int sourceSlot, QString sourceName,
                                     int targetSlot);
    QCoro::Task<> moveAsync(int fromSlot, int toSlot);
    QCoro::Task<> clearAsync(QList<int> targetSlots);
    QCoro::Task<> showOutcomeAsync(QString title, QString text);
    void disarmSource();
    bool isFree(int targetSlot) const;

    // ---- Clipboard -----------------------------------------------------------------------------
    QCoro::Task<> copySelectedAsync();
    void onCutSelected();
    void onCopyTargetsSelected();
    void keepClipNames(const QList<int>& targetSlots);
    // The source slot menu's "Copy".
    void copySourceTiles(const std::vector<SlotTilePtr>& tiles);
    QCoro::Task<> pasteIntoAsync(int start);
    QCoro::Task<> pasteSourcesAsync(int start);
    QCoro::Task<> pasteCopiedAsync(int start);
    QCoro::Task<> pasteCutAsync(int start);
    // How many slots to paste, after asking when fewer are free than needed (0 for none).
    QCoro::Task<int> askToPasteAsync(int needed, int freeCount, int start);
    QCoro::Task<> informNotEnoughAsync(QWidget* window, QString text);

    // ---- Whole Set List ------------------------------------------------------------------------
    QCoro::Task<> addWholeSetListAsync();
    // Asks where a whole Set List's sounds go: true for a new Set List, false for the one shown;
    // none when the user cancels or the page went away meanwhile. A destination with the engine's
    // refusal (`newRefused`, `currentRefused`) is offered off, with it.
    QCoro::Task<std::optional<bool>> askWholeListPlaceAsync(QString lead, QString listName, QString intoList,
                                                            int leftOut, int newCount, int currentCount,
                                                            QString newRefused, QString currentRefused);
    // The progress file of a whole-list run, and the busy line one of its contents gives.
    static QString wholeListProgressFile();
    static QString wholeListProgressLine(const Json& progress, int countToAdd);

    // ---- Set List management -------------------------------------------------------------------
    QCoro::Task<> newSetListAsync();
    QCoro::Task<> duplicateSetListAsync();
    QCoro::Task<> sortSetListAsync();
    QCoro::Task<> deleteSetListAsync();
    // Commits the name typed in `TargetNameBox` to the Set List it was typed for.
    QCoro::Task<> commitTargetNameAsync();
    QCoro::Task<> renameAsync();
    QCoro::Task<> saveCommentAsync();
    void buildColorPicker();
    QCoro::Task<> applyColorAsync(int color);

    // ---- Sizes ---------------------------------------------------------------------------------
    QCoro::Task<> updateSourceMemoryAsync(QString packageId);
    void updateTargetMemory(const Json* budget);
    QCoro::Task<> slotInfoAsync();
    QCoro::Task<> showSourceSlotSizeAsync(SlotTilePtr tile);
    QCoro::Task<> showCombinedSourceSizeAsync(std::vector<SlotTilePtr> tiles);
    QCoro::Task<> showCombinedTargetSizeAsync();

    // ---- Menus and keep drums ------------------------------------------------------------------
    // The menus are shown at `globalPos`; the last one shown stays readable until the next.
    void showSourceSlotMenu(const SlotTilePtr& tile, const QPoint& globalPos);
    void showTargetSlotMenu(const SlotTilePtr& tile, const QPoint& globalPos);
    QMenu* lastSlotMenu() const { return m_lastMenu; }
    QCoro::Task<> keepDrumsForSlotAsync(int slot);

    // ---- What the page shows, for the window and for tests -------------------------------------
    SlotSelection& selection() { return *m_selection; }
    void forgetChosenSlots() override;
    bool editSlots(const QString& command) override;
    const SlotTileMap& sourceSlots() const { return m_selection->_sourceSlots; }
    const SlotTileMap& targetSlots() const { return m_selection->_targetSlots; }
    const std::vector<QPointer<SlotTileView>>& sourceTiles() const { return m_selection->_sourceTiles; }
    const std::vector<QPointer<SlotTileView>>& targetTiles() const { return m_selection->_targetTiles; }
    int sourcePage() const { return m_sourcePage; }
    int targetPage() const { return m_targetPage; }
    int targetSlot() const { return m_selection->_targetSlot; }
    int sourceSetListIndex() const { return m_sourceSetListIndex; }
    bool targetNautilus() const { return m_targetNautilus; }
    const QMap<int, engine::LockedSlot>& lockedSlots() const { return m_lockedSlots; }
    const QList<CopiedSource>& copiedSources() const { return m_copiedSources; }
    const QList<int>& copiedTargets() const { return m_copiedTargets; }
    const QList<int>& cutSlots() const { return m_cutSlots; }
    QString lastRefusal() const { return m_lastRefusal; }
    // A command that changes the new set is running.
    bool changing() const { return m_changing; }
    // The shown imported set, or none.
    std::optional<engine::BrowseSource> shownDonor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One command that changes the new set at a time; the guard frees the page when it goes.
    class ChangeRun;
    // `busy` now, `idle` exactly once when it goes (or at `end`).
    class BusyScope;
    friend class ChangeRun;
    friend class BusyScope;

    void buildLayout();
    QWidget* buildHeader();
    // The left card (builder_source_card), row by row.
    QWidget* buildSourceCard();
    QLayout* buildSourceHead(QFrame* card);
    QLayout* buildSourcePickers(QFrame* card);
    QWidget* buildSourceInfo(QFrame* card);
    QLayout* buildSourceFoot(QFrame* card);
    void wireSourceCard();
    // The right card (builder_target_card), row by row, and its slot editor (builder_slot_editor).
    QWidget* buildTargetCard();
    QLayout* buildTargetHead(QFrame* card);
    QLayout* buildTargetNaming(QFrame* card);
    QLayout* buildTargetFoot(QFrame* card);
    void wireTargetCard();
    QWidget* buildSlotEditor(QFrame* card);
    QLayout* buildSlotEditorHeading();
    void buildColorFlyout();
    QLayout* buildSlotEditorFields();
    void wireSlotEditor();
    QWidget* buildFooter();
    void buildTileGrid(QGridLayout* host, bool target);
    void wireSelection();
    // The parts of showing a `plexa.state` reply: the keyboard (true for a NAUTILUS), the tiles,
    // where their sounds play, the user's own sounds.
    bool applyTargetDevice(const Json& state);
    void fillTargetTiles(const Json& state, bool nautilus);
    void showTargetPlaces(const Json& preview);
    void keepOwnSounds(const Json& state, bool nautilus);
    void chooseForMenu(const SlotTilePtr& tile);
    void runTargetMenuAction(SlotMenuAction action, int slot, const QString& name);
    bool isPageTile(QObject* source) const;
    bool tileEvent(SlotTileView* view, QEvent* event);
    void applySourceReadout();
    void applyTargetReadout();
    void applyTargetEditor();
    void renderSource();
    void renderTarget();
    // The top-level window the page sits in, or none when it is not in one.
    QWidget* ownerWindow() const;
    // True with an engine; else the page asks the window to say that none runs.
    bool engineOrSay();

    // Fire-and-forget handlers of the controls.
    QCoro::Task<> donorChangedAsync();
    void onSourceSetListChanged();
    QCoro::Task<> targetListChangedAsync();
    QCoro::Task<> deviceChangedAsync();
    QCoro::Task<> sourcePreviewAsync();
    QCoro::Task<> targetPreviewAsync(bool graphicEq);
    void showPreview(std::unique_ptr<engine::SetListRenderSource> model, bool reloadOnClose, bool graphicEq);
    QCoro::Task<> deleteSelectedAsync();
    QCoro::Task<> pasteSelectedAsync();
    QCoro::Task<> placeRequestedAsync(int sourceSlot, int targetSlot);
    QCoro::Task<> placeOverRequestedAsync(int sourceSlot, int targetSlot, QString occupant);
    QCoro::Task<> moveRequestedAsync(int fromSlot, int toSlot);
    QCoro::Task<> refuseLockedRequestedAsync(int slot);
    QCoro::Task<> takeOutAsync(QWidget* owner, std::vector<engine::BankOnlySound> chosen);
    QCoro::Task<> renameListAsync(QString setList, QString name);
    void applyMemoryBar(QFrame* fill, QLabel* text, QLabel* hint, const MemoryFigures& figures, bool source);
    void setFill(QFrame* fill, double percent);
    void startDrag(SlotTileView* view, bool target);
    QString sourceNameOf(int sourceSlot) const;
    QMap<int, SlotTile> tilesByValue(const SlotTileMap& slots) const;

    // Shows another target Set List: its first page, nothing chosen or ticked (not yet read).
    void switchTargetList(const QString& number);
    // Fills the cut or the copied target slots from the chosen slots that hold a sound, emptying
    // the rest of the clipboard; false when none does.
    bool fillTargetClipboard(QList<int>& slotList, QString& fromList, QString& fromListId);
    // The number the Set List of the clipboard has now, found by the identity the clipboard kept
    // (`kept` when it kept none or the list is gone): another number may have come to it since.
    QCoro::Task<QString> clipboardListNowAsync(QString id, QString kept);
    // A size request under the busy overlay; none when it failed (the status line says why).
    QCoro::Task<std::optional<Json>> measureAsync(QString method, Json params, QString detail);
    QCoro::Task<> showSizesDialogAsync(QString title, QWidget* body);
    bool beginChange();
    void endChange();

    // Engine and page state.
    engine::EngineSession* m_session = nullptr;
    SlotSelection* m_selection = nullptr;
    std::vector<engine::BrowseSource> m_donors;
    QMap<QString, QString> m_deviceKeys;
    std::vector<Json> m_sourceSetLists;
    QString m_targetList = QStringLiteral("000");
    // The identity of each listed Set List, by its number as listed.
    QMap<QString, QString> m_listIds;
    QList<int> m_cutSlots;
    QString m_cutFromList = QStringLiteral("000");
    QString m_cutFromListId;
    QList<int> m_copiedTargets;
    QString m_copiedFromList = QStringLiteral("000");
    QString m_copiedFromListId;
    QList<CopiedSource> m_copiedSources;
    QMap<int, QString> m_clipNames;
    std::optional<std::vector<SlotTilePtr>> m_menuCopySlots;
    std::vector<engine::BankOnlySound> m_bankOnly;
    QString m_targetListName;
    QString m_exportName;
    QString m_crumbText = QStringLiteral("YOUR NEW SET");
    QString m_myListId;
    QString m_myListName;
    QString m_newListId;  // the new set's list the Set List sounds go into while adding
    QMap<int, engine::LockedSlot> m_lockedSlots;
    QString m_lastRefusal;
    QString m_lastPlace;  // the bank place the export gives the sound placed last ("" unknown)
    Json m_lastConversion;  // the NAUTILUS's conversion steps the sound placed last needs; null for none
    QString m_renamePending;  // "list\nname" of a Set List rename on its way
    QMap<QString, QString> m_eqTags;
    // Lists kept off the user's own numbers while adding to that set: where each goes back to.
    struct MovedList {
        int home = 0;
        int index = 0;
        QString name;
    };
    QList<MovedList> m_movedLists;
    // Lists the file the set is built on has no place for, by number: why the export refuses them.
    QMap<QString, QString> m_listsWithoutPlace;
    QString m_newSetListRefused;  // why the engine would refuse a new list; empty when it would make one
    int m_sourcePage = 0;
    int m_targetPage = 0;
    int m_sourceSetListIndex = 0;
    bool m_targetNautilus = false;
    bool m_sourceNautilus = false;
    bool m_saidNoSetList = false;  // the status line says the chosen set has no Set List
    bool m_saidPlacementFailed = false;  // the status line says a placement from the chosen set failed
    bool m_updating = false;
    bool m_takingOut = false;
    bool m_intoMySet = false;
    bool m_addingWholeList = false;
    bool m_pasting = false;
    bool m_changing = false;
    double m_sourceFillPercent = 0;
    double m_targetFillPercent = 0;

    // Drag start: the tile pressed and where.
    QPointer<SlotTileView> m_pressedTile;
    QPoint m_pressPos;    // global, where a menu opens
    QPoint m_dragOrigin;  // in the tile, where a drag is measured from
    bool m_pressedTarget = false;

    // Controls (named as their objectName).
    QLabel* m_crumb = nullptr;
    QComboBox* m_deviceCombo = nullptr;
    QPushButton* m_undoButton = nullptr;
    QPushButton* m_redoButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_sourcePreviewButton = nullptr;
    QPushButton* m_addWholeSetListButton = nullptr;
    QComboBox* m_donorCombo = nullptr;
    QComboBox* m_setListCombo = nullptr;
    QFrame* m_sourceInfo = nullptr;
    QLabel* m_sourceSlotTitle = nullptr;
    QLabel* m_sourceSlotComment = nullptr;
    QWidget* m_sourceGridSlot = nullptr;
    QWidget* m_sourceGridBox = nullptr;
    QGridLayout* m_sourceGridHost = nullptr;
    QLabel* m_sourceSelCount = nullptr;
    QPushButton* m_sourceSelectToggle = nullptr;
    QPushButton* m_copySelectedButton = nullptr;
    QPushButton* m_sourcePrevButton = nullptr;
    QLabel* m_sourceRangeText = nullptr;
    QPushButton* m_sourceNextButton = nullptr;
    QLabel* m_targetHeader = nullptr;
    QPushButton* m_targetPreviewButton = nullptr;
    QPushButton* m_newSetListButton = nullptr;
    QPushButton* m_setListMenuButton = nullptr;
    QMenu* m_setListMenu = nullptr;
    QAction* m_duplicateSetListItem = nullptr;
    QAction* m_sortSetListItem = nullptr;
    QAction* m_deleteSetListItem = nullptr;
    QComboBox* m_targetListCombo = nullptr;
    QLineEdit* m_targetNameBox = nullptr;
    QLabel* m_movedListsNote = nullptr;
    QPushButton* m_eqTagButton = nullptr;
    QFrame* m_targetEditor = nullptr;
    QLabel* m_targetSlotTitle = nullptr;
    QLabel* m_targetSlotDetail = nullptr;
    QPushButton* m_slotInfoButton = nullptr;
    QPushButton* m_colorButton = nullptr;
    QMenu* m_colorFlyout = nullptr;
    QWidget* m_colorPanel = nullptr;
    QGridLayout* m_colorGrid = nullptr;
    QLabel* m_colorNote = nullptr;
    QLineEdit* m_targetSlotNameBox = nullptr;
    QPushButton* m_renameSlotButton = nullptr;
    QPlainTextEdit* m_targetCommentBox = nullptr;
    QPushButton* m_saveCommentButton = nullptr;
    QWidget* m_targetGridSlot = nullptr;
    QWidget* m_targetGridBox = nullptr;
    QGridLayout* m_targetGridHost = nullptr;
    QLabel* m_targetSelCount = nullptr;
    QPushButton* m_bankOnlyButton = nullptr;
    QPushButton* m_targetSelectToggle = nullptr;
    QPushButton* m_cutButton = nullptr;
    QPushButton* m_pasteButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_targetPrevButton = nullptr;
    QLabel* m_targetRangeText = nullptr;
    QPushButton* m_targetNextButton = nullptr;
    QFrame* m_sourceMemTrack = nullptr;
    QFrame* m_sourceMemFill = nullptr;
    QLabel* m_sourceMemText = nullptr;
    QLabel* m_sourceMemHint = nullptr;
    QFrame* m_targetMemTrack = nullptr;
    QFrame* m_targetMemFill = nullptr;
    QLabel* m_targetMemText = nullptr;
    QLabel* m_targetMemHint = nullptr;
    QLabel* m_targetMemTitle = nullptr;
    QString m_addingTo;
    QString m_addingSamples;  // the Samples choice while adding: "link" or "carry"
    QPointer<QMenu> m_lastMenu;
    // The places the last placing's answer gave, for the first reading of that Set List asked
    // after that answer came (m_placedAfter: the readings asked before it).
    QString m_placedList;
    int m_placedKind = -1;
    QMap<int, QString> m_placedAt;
    quint64 m_placedAfter = 0;
    // Readings of the target Set List asked, and of its list of Set Lists: only the newest one is
    // shown, so an answer to an earlier question never overwrites a later one.
    quint64 m_targetReadings = 0;
    quint64 m_listReadings = 0;
};

}  // namespace plexa::views
