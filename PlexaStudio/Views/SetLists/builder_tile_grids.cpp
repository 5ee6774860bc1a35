// builder_tile_grids: the two grids of 16 slot tiles: built, filled page by page, scaled to the
// room they have, and the pointer on them (press, drag, drop), with the resizes the page follows.
#include "Views/SetLists/builder_view.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/SetLists/slot_tile_view.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

namespace plexa::views {

// Makes the tiles in row order, so the tile at index j of the list is cell j of the grid; render
// counts on that order. The list holds QPointers, which turn null when a tile is destroyed.
// initializeAsync calls this only while the list is empty, so a grid is not built twice.
void BuilderView::buildTileGrid(QGridLayout* host, bool target) {
    for (int i = 0; i < 4; ++i) {
        host->setRowStretch(i, 1);
        host->setColumnStretch(i, 1);
    }
    host->setSpacing(6);
    std::vector<QPointer<SlotTileView>>& tiles = target ? m_selection->_targetTiles : m_selection->_sourceTiles;
    tiles.clear();
    for (int i = 0; i < kTilesPerPage; ++i) {
        auto* view = new SlotTileView(host->parentWidget());
        view->setObjectName((target ? QStringLiteral("TargetTile") : QStringLiteral("SourceTile")) + QString::number(i));
        // With a minimum of 1 and an ignored size hint, a tile takes whatever its cell gives it,
        // and its contents cannot push the grid past the box that fitSlotGrids sets.
        view->setMinimumSize(1, 1);
        view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        view->setAcceptDrops(target);
        // Every event of the tile passes through eventFilter first, which hands it to tileEvent.
        view->installEventFilter(this);
        // Tile 6 lands in row 1, column 2.
        host->addWidget(view->root(), i / 4, i % 4);
        tiles.emplace_back(view);
    }
}

void BuilderView::render(const std::vector<QPointer<SlotTileView>>& views, const SlotTileMap& slotMap, int page,
                         QLabel* rangeText, QAbstractButton* previous, QAbstractButton* next) {
    // Before initializeAsync has built the tiles there is nothing to fill, so an early call, from
    // a theme change for example, does nothing.
    if (views.empty()) return;
    for (int j = 0; j < int(views.size()); ++j) {
        // Tile 5 of page 2 shows slot 2 * 16 + 5 = 37.
        const int slot = page * kTilesPerPage + j;
        SlotTilePtr tile = slotMap.value(slot);
        if (!tile) {
            // A slot the map does not hold is drawn as a blank tile with its number. The blank is
            // made for the view alone and is not added to the map.
            tile = std::make_shared<SlotTile>();
            tile->slot = slot;
        }
        if (views[std::size_t(j)]) views[std::size_t(j)]->apply(tile);
    }
    const int first = page * kTilesPerPage;
    // Page 2 reads "032 – 047".
    if (rangeText) rangeText->setText(three(first) + QStringLiteral(" – ") + three(first + kTilesPerPage - 1));
    if (previous) previous->setEnabled(page > 0);
    if (next) next->setEnabled(page < kPages - 1);
}

// The tighter of the two sides decides, so the whole grid fits the panel. A panel without a size
// yet gives 0, which fitSlotGrids takes as a reason to wait.
double BuilderView::scaleFor(QSize panel) {
    if (panel.width() <= 0 || panel.height() <= 0) return 0;
    return std::min(double(panel.width()) / kGridWidth, double(panel.height()) / kGridHeight);
}

void BuilderView::fitSlotGrids() {
    // Both grids share the smaller scale, so their tiles stay equal in size even when one panel
    // has more room. If either panel has no size, nothing is changed.
    const double scale = std::min({scaleFor(m_sourceGridSlot->size()), scaleFor(m_targetGridSlot->size()), kMaxGridScale});
    if (scale <= 0) return;
    // Rounded down, so the box is not a pixel larger than the panel it was measured for.
    const QSize box(int(std::floor(scale * kGridWidth)), int(std::floor(scale * kGridHeight)));
    // The gap shrinks with the tiles: 6 at full scale, 3 at half, and at least 1 so that tiles do
    // not touch.
    const int spacing = std::max(1, int(std::lround(6 * scale)));
    for (auto [panel, grid, host] : {std::tuple{m_sourceGridSlot, m_sourceGridBox, m_sourceGridHost},
                                     std::tuple{m_targetGridSlot, m_targetGridBox, m_targetGridHost}}) {
        grid->setFixedSize(box);
        host->setSpacing(spacing);
        // Centred across the panel and kept at its top; a box wider than the panel starts at 0
        // instead of to the left of it.
        grid->move(std::max(0, (panel->width() - box.width()) / 2), 0);
    }
}

// The selection decides what may be dragged: no data means no drag. QDrag takes over the data, and
// exec returns only when the drag has ended, so the drop is handled in tileEvent while this call
// is still running.
void BuilderView::startDrag(SlotTileView* view, bool target) {
    const SlotTilePtr tile = view->tile();
    QMimeData* data = target ? m_selection->targetDragData(tile, Qt::LeftButton)
                             : m_selection->sourceDragData(tile, Qt::LeftButton);
    if (!data) return;
    auto* drag = new QDrag(view);
    drag->setMimeData(data);
    // The picture is three quarters of the tile's width, with at least 1 pixel so a tiny tile
    // still scales to something.
    drag->setPixmap(view->grab().scaledToWidth(std::max(1, view->width() * 3 / 4), Qt::SmoothTransformation));
    drag->exec(target ? Qt::MoveAction : Qt::CopyAction);
}

bool BuilderView::eventFilter(QObject* watched, QEvent* event) {
    // Resizes and the name box losing focus are only watched: the answer is false, so the widget
    // still gets the event. For a tile, tileEvent decides whether the event stops here.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize) {
        if (watched == m_targetEditor) {
            m_sourceInfo->setMinimumHeight(m_targetEditor->height());
        } else if (watched == m_sourceGridSlot || watched == m_targetGridSlot) {
            fitSlotGrids();
        } else if (watched == m_sourceMemTrack) {
            setFill(m_sourceMemFill, m_sourceFillPercent);
        } else if (watched == m_targetMemTrack) {
            setFill(m_targetMemFill, m_targetFillPercent);
        }
        return false;
    }
    if (watched == m_targetNameBox && type == QEvent::FocusOut) {
        // isModified is true only after typing, since setText resets it, so leaving an untouched
        // box sends no rename.
        if (m_targetNameBox->isModified()) {
            shell::detach(QStringLiteral("BuilderView.RenameSetList"), commitTargetNameAsync());
        }
        return false;
    }
    auto* view = qobject_cast<SlotTileView*>(watched);
    if (!view) return BuilderPage::eventFilter(watched, event);
    return tileEvent(view, event);
}

// A drag or drop from one of the page's own tiles.
bool BuilderView::isPageTile(QObject* source) const {
    // A drag that comes from another application has no source object; the cast then gives null
    // and the drag is not the page's own.
    auto* tileView = qobject_cast<SlotTileView*>(source);
    if (!tileView) return false;
    for (const auto* list : {&m_selection->_sourceTiles, &m_selection->_targetTiles}) {
        if (std::find(list->cbegin(), list->cend(), QPointer<SlotTileView>(tileView)) != list->cend()) return true;
    }
    return false;
}

// The pointer on a tile: a press chooses or ticks it, a move past the drag distance drags it, and
// a tile of the new set takes a drop from the page's own tiles.
bool BuilderView::tileEvent(SlotTileView* view, QEvent* event) {
    const auto& targets = m_selection->_targetTiles;
    // Which grid a tile belongs to is read from the target list, not from its object name.
    const bool target = std::find(targets.cbegin(), targets.cend(), QPointer<SlotTileView>(view)) != targets.cend();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        m_pressedTile = view;
        m_pressedTarget = target;
        // Stored before the selection hears of the press, because that call can ask for a slot
        // menu, and the menu opens at this screen position.
        m_pressPos = press->globalPosition().toPoint();
        m_dragOrigin = press->position().toPoint();
        const bool handled = target ? m_selection->targetPressed(view->tile(), press->button(), press->modifiers())
                                    : m_selection->sourcePressed(view->tile(), press->button(), press->modifiers());
        return handled;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        // Only a move that began with a press on this same tile, with the left button still down,
        // can become a drag.
        if (m_pressedTile != view || !move->buttons().testFlag(Qt::LeftButton)) return false;
        // A click stays a click until the pointer has gone the platform's drag distance.
        if ((move->position().toPoint() - m_dragOrigin).manhattanLength() < QApplication::startDragDistance()) {
            return false;
        }
        // Cleared before the drag starts, so further moves cannot start a second one while exec is
        // running.
        m_pressedTile = nullptr;
        startDrag(view, target);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressedTile = nullptr;
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // An enter event is a kind of move event in Qt, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const SlotSelection::DropEffect effect = SlotSelection::dragOverEffect(drag->mimeData());
        // Source tiles, foreign data and drags from outside the page are refused. True is returned
        // even then, so the tile's own handling cannot accept the drag after all.
        if (!target || effect == SlotSelection::DropEffect::None || !isPageTile(drag->source())) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(effect == SlotSelection::DropEffect::Copy ? Qt::CopyAction : Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!target || !isPageTile(drop->source())) {
            drop->ignore();
            return true;
        }
        // The selection has the last word on a drop: when it takes none, the event is ignored and
        // the drag ends without an action.
        if (m_selection->targetDropped(view->tile(), drop->mimeData())) {
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace plexa::views
