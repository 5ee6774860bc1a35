#pragma once
// slot_selection: how the user picks slots on the Set List builder page.
//
// It holds the selection state of both grids (the armed source, the chosen target slot, the ticked
// slots of each side, the selection modes) and decides what a press, a drag or a drop on a tile
// means. It owns no widgets: the page hands it the tile controls to redraw, reads its readouts
// after each `...Changed` signal, and carries out the placements, moves, refusals and menus that
// its request signals ask for.
#include "Views/Common/slot_tile.hpp"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QMimeData;

namespace plexa::views {

class SlotTileView;

using SlotTilePtr = std::shared_ptr<SlotTile>;
using SlotTileMap = QMap<int, SlotTilePtr>;

class SlotSelection : public QObject {
    Q_OBJECT
public:
    // What a drag over a target tile offers.
    enum class DropEffect { None, Copy, Move };

    // The readouts beside the source grid.
    struct SourceReadout {
        QString slotTitle;
        QString slotComment;
        QString selCount;
        bool copySelectedEnabled = false;
    };
    // The target slot editor and the readouts beside the target grid.
    struct TargetReadout {
        QString slotTitle;
        QString slotTitleShort;  // drawn where slotTitle does not fit; empty: slotTitle cut
        QString slotDetail;
        QStringList slotDetailShort;  // drawn, the longest that fits, where slotDetail does not
        QString nameBox;
        QString commentBox;
        bool editable = false;  // name and comment boxes, rename, save comment and slot info
        QString selCount;
        bool cutEnabled = false;
        bool deleteEnabled = false;
        bool colorEnabled = false;
        bool pasteEnabled = false;
    };

    explicit SlotSelection(QObject* parent = nullptr);

    // Page state this controller reads and writes.
    SlotTileMap _sourceSlots;
    SlotTileMap _targetSlots;
    std::vector<QPointer<SlotTileView>> _sourceTiles;
    std::vector<QPointer<SlotTileView>> _targetTiles;
    QSet<int> _selectedSources;
    QSet<int> _selectedTargets;
    SlotTilePtr _source;
    int _targetSlot = -1;
    QSet<int> _lockedSlots;
    QList<int> _cutSlots;
    QList<int> _copiedTargets;
    QList<int> _copiedSources;
    // Set while the editor's boxes are written, so their change handlers ignore it.
    bool _updating = false;

    const SourceReadout& sourceReadout() const { return m_source; }
    const TargetReadout& targetReadout() const { return m_target; }
    bool sourceSelectMode() const { return m_sourceSelectMode; }
    bool targetSelectMode() const { return m_targetSelectMode; }

    // The way of building the sample transfer tips speak of: the user's own set the sounds are
    // added to (empty for a new set) and its Samples choice.
    void setWayOfBuilding(const QString& addingTo, const QString& samples);

    // Source side.
    void selectSource(const SlotTilePtr& tile);
    void toggleSourceSelection(const SlotTilePtr& tile);
    void onSourceSelectToggle(bool on);
    void updateSourceSelectionUi();
    void refreshSourceSelection();
    void disarmSource();

    // Target side.
    void selectTarget(const SlotTilePtr& tile);
    // No target slot chosen or selected any more, and the editor empty (a new project).
    void forgetTarget();
    void toggleTargetSelection(const SlotTilePtr& tile);
    void onTargetSelectToggle(bool on);
    void updateTargetSelectionUi();
    void refreshTargetSelection();
    // The ticks are the one slot a slot menu was opened on (the page sets them), not the user's.
    void markMenuTicks();
    // Unticks the slot menu's slot unless the tile is that slot; ticks made by hand stay.
    void dropMenuTicksBut(const SlotTilePtr& tile);
    QList<int> activeTargetSlots() const;
    bool isLocked(int slot) const;

    // Pointer and drag handling of one tile; `tile` is what the control shows (none allowed).
    // The press handlers return whether the event is handled.
    bool sourcePressed(const SlotTilePtr& tile, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    bool targetPressed(const SlotTilePtr& tile, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // New drag data when a move with these buttons starts a drag from the tile, else none; the
    // caller owns it. Source drags copy, target drags move.
    QMimeData* sourceDragData(const SlotTilePtr& tile, Qt::MouseButtons buttons) const;
    QMimeData* targetDragData(const SlotTilePtr& tile, Qt::MouseButtons buttons) const;
    static DropEffect dragOverEffect(const QMimeData* data);
    // Returns whether the drop asked for anything.
    bool targetDropped(const SlotTilePtr& tile, const QMimeData* data);

    // A slot number carried by drag data in that format, or -1 when it is absent or unreadable.
    static int draggedSlot(const QMimeData* data, const QString& format);

Q_SIGNALS:
    void sourceReadoutChanged();
    // The editor was filled for a newly chosen slot; `_updating` is set while this is emitted.
    void targetEditorChanged();
    void targetReadoutChanged();
    void status(const QString& sentence);
    void placeRequested(int sourceSlot, int targetSlot);
    void placeOverRequested(int sourceSlot, int targetSlot, const QString& nameThere);
    void moveRequested(int fromSlot, int toSlot);
    void refuseLockedRequested(int slot);
    void sourceMenuRequested(const SlotTilePtr& tile);
    void targetMenuRequested(const SlotTilePtr& tile);

private:
    static bool occupied(const SlotTilePtr& tile) { return tile && !tile->name.isEmpty(); }

    SourceReadout m_source;
    QString m_addingTo;
    QString m_samples;
    TargetReadout m_target;
    bool m_sourceSelectMode = false;
    bool m_targetSelectMode = false;
    bool m_menuTicks = false;
};

}  // namespace plexa::views
