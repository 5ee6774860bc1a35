// builder_slot_menus: the right-click menus of a slot, of the imported set's Set List and of the
// new set's, and what their entries do; keeping a Drum Track's drums runs from here. The entries
// themselves are `SlotMenus`'.
#include "Views/SetLists/builder_view.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/Common/flow_host.hpp"
#include "Views/Common/keep_drums.hpp"
#include "Views/SetLists/builder_view_runs.hpp"
#include "Views/SetLists/slot_menus.hpp"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <memory>

namespace plexa::views {

namespace {

// The host the keep-drums dialog runs on: the page's session, window, status line and overlay.
class BuilderFlowHost : public FlowHost {
public:
    // The page and the owner are held in QPointers, which turn null when the widgets are
    // destroyed. The session is a plain pointer and has to outlive the host.
    BuilderFlowHost(BuilderView& page, engine::EngineSession* session, QWidget* owner)
        : m_page(&page), m_session(session), m_owner(owner) {}
    engine::EngineSession* session() const override { return m_session; }
    QWidget* dialogOwner() override { return m_owner; }
    QString statusText() const override { return m_status; }
    // The text is kept even when the page is gone, so statusText still answers; only the signal
    // needs the page.
    void setStatusText(const QString& text) override {
        m_status = text;
        if (m_page) Q_EMIT m_page->status(text);
    }
    void showBusy(const QString& title, const QString& detail) override {
        m_busy = true;
        if (m_page) Q_EMIT m_page->busy(title, detail);
    }
    void hideBusy() override {
        // Without a showBusy before it, nothing is sent, so the host does not end a busy display
        // it did not start. Calls are not counted: two showBusy calls are ended by one hideBusy.
        if (!m_busy) return;
        m_busy = false;
        if (m_page) Q_EMIT m_page->idle();
    }
    bool isBusy() const override { return m_busy; }

private:
    QPointer<BuilderView> m_page;
    engine::EngineSession* m_session;
    QPointer<QWidget> m_owner;
    QString m_status;
    bool m_busy = false;
};

}  // namespace

// Copies the tiles out of their pointers, so later changes to the page's tiles do not reach the
// result; null entries are left out.
QMap<int, SlotTile> BuilderView::tilesByValue(const SlotTileMap& slotMap) const {
    QMap<int, SlotTile> tiles;
    for (auto it = slotMap.cbegin(); it != slotMap.cend(); ++it) {
        if (it.value()) tiles.insert(it.key(), *it.value());
    }
    return tiles;
}

// Builds the menu from copies of the tiles and the selection; no entries means no menu.
void BuilderView::showSourceSlotMenu(const SlotTilePtr& tile, const QPoint& globalPos) {
    const bool chosen = shownDonor().has_value();
    SlotMenus::Tiles tiles;
    for (auto it = m_selection->_sourceSlots.cbegin(); it != m_selection->_sourceSlots.cend(); ++it) {
        if (it.value()) tiles.emplace(it.key(), *it.value());
    }
    const SlotMenus::Selection selected(m_selection->_selectedSources.cbegin(), m_selection->_selectedSources.cend());
    const SlotMenus::Entries entries = SlotMenus::sourceMenu(tile.get(), chosen, tiles, selected, m_addingTo);
    if (entries.empty()) return;
    // SlotMenus works on copies, so each slot number is turned back into the page's own tile. The
    // list is fixed when the menu opens, and its entries act on those tiles even if the selection
    // changes before one is chosen.
    std::vector<SlotTilePtr> acting;
    for (const SlotTile& value : SlotMenus::sourceMenuTiles(*tile, tiles, selected)) {
        acting.push_back(m_selection->_sourceSlots.value(value.slot));
    }
    QPointer<BuilderView> alive(this);
    std::unique_ptr<QMenu> menu = SlotMenus::buildMenu(
        entries,
        [this, alive, tile, acting](SlotMenuAction action) {
            if (!alive) return;
            switch (action) {
            case SlotMenuAction::CopySources:
                copySourceTiles(acting);
                break;
            case SlotMenuAction::CopyToNewSetNow:
                // copySelectedAsync takes no arguments, so the tiles are handed over in this
                // member, which has to be set before the coroutine starts.
                m_menuCopySlots = acting;
                shell::detach(QStringLiteral("BuilderView.CopyNow"), copySelectedAsync());
                break;
            case SlotMenuAction::SourceSampleSize:
                shell::detach(QStringLiteral("BuilderView.SampleSize"), showSourceSlotSizeAsync(tile));
                break;
            case SlotMenuAction::CombinedSourceSize:
                shell::detach(QStringLiteral("BuilderView.CombinedSize"), showCombinedSourceSizeAsync(acting));
                break;
            default:
                break;
            }
        },
        this);
    menu->setObjectName(QStringLiteral("SourceSlotMenu"));
    // popup returns at once, so the menu must outlive this method: release() takes it from the
    // unique_ptr and m_lastMenu holds it until the next menu replaces it. Closing only hides it.
    if (m_lastMenu) m_lastMenu->deleteLater();
    m_lastMenu = menu.release();
    m_lastMenu->setAttribute(Qt::WA_DeleteOnClose, false);
    m_lastMenu->popup(globalPos);
}

void BuilderView::showTargetSlotMenu(const SlotTilePtr& tile, const QPoint& globalPos) {
    // The user's own sounds get no menu here.
    if (!tile || tile->isOwn) return;
    // Has to come before the copies below, since it can change the ticks and the menu's entries
    // depend on them.
    chooseForMenu(tile);
    SlotMenus::Tiles tiles;
    for (auto it = m_selection->_targetSlots.cbegin(); it != m_selection->_targetSlots.cend(); ++it) {
        if (it.value()) tiles.emplace(it.key(), *it.value());
    }
    const SlotMenus::Selection selected(m_selection->_selectedTargets.cbegin(), m_selection->_selectedTargets.cend());
    // Pasting has something to work with if slots were cut, or target or source sounds were
    // copied; one of the three is enough.
    const bool clipboard = !m_cutSlots.isEmpty() || !m_copiedTargets.isEmpty() || !m_copiedSources.isEmpty();
    SlotMenus::Entries entries = SlotMenus::targetMenu(tile.get(), tiles, selected, clipboard);
    if (entries.empty()) return;
    // Adding to the user's own set, there is no new set to remove a sound from.
    if (!m_addingTo.isEmpty())
        for (SlotMenuEntry& entry : entries)
            if (entry.action == SlotMenuAction::Remove && entry.text == QLatin1String("Remove from your new set"))
                entry.text = QStringLiteral("Remove from your set ") + m_addingTo;
    QPointer<BuilderView> alive(this);
    // The number and the name are copied, so the action works on the slot that was clicked without
    // keeping its tile.
    const int slot = tile->slot;
    const QString name = tile->name;
    std::unique_ptr<QMenu> menu = SlotMenus::buildMenu(
        entries,
        [this, alive, slot, name](SlotMenuAction action) {
            if (!alive) return;
            runTargetMenuAction(action, slot, name);
        },
        this);
    menu->setObjectName(QStringLiteral("TargetSlotMenu"));
    if (m_lastMenu) m_lastMenu->deleteLater();
    m_lastMenu = menu.release();
    m_lastMenu->popup(globalPos);
}

// A right-click on a slot outside the ticked ones chooses that slot alone.
void BuilderView::chooseForMenu(const SlotTilePtr& tile) {
    // With 3, 5 and 8 ticked, a right-click on 5 keeps all three for the menu, while one on 9
    // unticks them and chooses 9.
    if (!m_selection->_selectedTargets.contains(tile->slot)) {
        for (int slot : std::as_const(m_selection->_selectedTargets)) {
            // The tick is kept twice, in the set of numbers and in the tile's own flag, so both
            // are cleared together. A number without a tile is passed over.
            if (const SlotTilePtr was = m_selection->_targetSlots.value(slot)) was->isSelected = false;
        }
        m_selection->_selectedTargets.clear();
        // A slot without a name becomes the selected target, which the editor and pasting can use,
        // but it is not ticked, so the ticked set stays empty.
        if (!tile->name.isEmpty()) {
            m_selection->_selectedTargets.insert(tile->slot);
            tile->isSelected = true;
            m_selection->markMenuTicks();
        }
        m_selection->selectTarget(tile);
        renderTarget();
    }
}

// Pasting, drums, silent parts and Combination parts get the clicked slot's number. Copy, cut and
// remove take no slot and go by the selection, which chooseForMenu has settled before the menu
// opened.
void BuilderView::runTargetMenuAction(SlotMenuAction action, int slot, const QString& name) {
    switch (action) {
    case SlotMenuAction::CopyTargets:
        onCopyTargetsSelected();
        break;
    case SlotMenuAction::Cut:
        onCutSelected();
        break;
    case SlotMenuAction::PasteHere:
        shell::detach(QStringLiteral("BuilderView.PasteHere"), pasteIntoAsync(slot));
        break;
    case SlotMenuAction::Rename:
        // Renames nothing yet: it moves the focus to the editor's name box with the text marked,
        // and Return or the Rename button there does the rest.
        m_targetSlotNameBox->setFocus(Qt::PopupFocusReason);
        m_targetSlotNameBox->selectAll();
        break;
    case SlotMenuAction::Colour:
        // Opens the same flyout at the same place as a click on the button, and so follows the
        // button's state.
        if (m_colorButton->isEnabled()) {
            m_colorFlyout->popup(m_colorButton->mapToGlobal(QPoint(0, m_colorButton->height())));
        }
        break;
    case SlotMenuAction::KeepDrums:
        shell::detach(QStringLiteral("BuilderView.KeepDrums"), keepDrumsForSlotAsync(slot));
        break;
    case SlotMenuAction::SoundInfo:
        shell::detach(QStringLiteral("BuilderView.SlotInfo"), slotInfoAsync());
        break;
    case SlotMenuAction::SilentParts:
        Q_EMIT silentPartsRequested(m_targetList, slot);
        break;
    case SlotMenuAction::CombinationParts:
        Q_EMIT combinationPartsRequested(m_targetList, slot, name);
        break;
    case SlotMenuAction::CombinedTargetSize:
        shell::detach(QStringLiteral("BuilderView.CombinedTargetSize"), showCombinedTargetSizeAsync());
        break;
    case SlotMenuAction::Remove:
        shell::detach(QStringLiteral("BuilderView.Remove"), deleteSelectedAsync());
        break;
    default:
        break;
    }
}

// Session and owner are tested before the run is taken, so without one of them no run is started.
QCoro::Task<> BuilderView::keepDrumsForSlotAsync(int slot) {
    QWidget* owner = ownerWindow();
    if (!m_session || !owner) co_return;
    ChangeRun run(*this);
    if (!run.held()) co_return;
    QPointer<BuilderView> alive(this);
    // Host and dialog live in the coroutine frame through the whole wait. The dialog is given the
    // host, so it is declared after it and destroyed before it.
    BuilderFlowHost host(*this, m_session, owner);
    KeepDrumsDialog dialog(host);
    const std::optional<QString> result = co_await dialog.runAsync(m_targetList, slot);
    // No result means there is nothing to tell: the grid is not read again and the status line
    // stays as it is.
    if (!alive || !result) co_return;
    co_await tryRefreshTargetAsync();
    // Said after the refresh, so the dialog's result is the last word; the page is tested again
    // because the refresh was another wait.
    if (alive) Q_EMIT status(*result);
}

}  // namespace plexa::views
