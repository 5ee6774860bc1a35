// slot_menus: the entries of the builder's slot context menus and the QMenu made from them.
#include "Views/SetLists/slot_menus.hpp"

#include "Views/SetLists/set_list_outcomes.hpp"

#include <QAction>
#include <QMenu>

namespace plexa::views {

namespace {

// Builds a clickable entry; enabled by default, so only entries that can be greyed out pass the
// third argument.
SlotMenuEntry slotMenusItem(const QString& text, SlotMenuAction action, bool enabled = true) {
    SlotMenuEntry entry;
    entry.text = text;
    entry.action = action;
    entry.enabled = enabled;
    return entry;
}

// The action stays None and the text empty. buildMenu tests `separator` before it reads either, so
// a separator never becomes an item that can be triggered.
SlotMenuEntry slotMenusSeparator() {
    SlotMenuEntry entry;
    entry.separator = true;
    entry.enabled = false;
    return entry;
}

}  // namespace

// The name alone decides whether a slot is filled: a tile with an empty name counts as empty
// whatever its other fields hold. The menus and counts here all rely on this test.
bool SlotMenus::holdsSound(const SlotTile& tile) { return !tile.name.isEmpty(); }

// With slots 2, 5 and 9 selected and 9 empty, a press on 5 gives tiles 2 and 5, while a press on 7
// gives tile 7 alone. The result is never empty, but `pressed` is returned unchecked, so the
// caller must make sure that it holds a sound.
std::vector<SlotTile> SlotMenus::sourceMenuTiles(const SlotTile& pressed, const Tiles& sourceSlots,
                                                 const Selection& selectedSources) {
    std::vector<SlotTile> tiles;
    bool includesPressed = false;
    // std::set iterates in ascending order, which is the order the copy keeps.
    for (const int slot : selectedSources) {
        const auto found = sourceSlots.find(slot);
        // A selected number may have no tile or an empty one; skipping it keeps the count in the
        // menu texts equal to the sounds really copied.
        if (found == sourceSlots.end() || !holdsSound(found->second)) continue;
        if (found->second.slot == pressed.slot) includesPressed = true;
        tiles.push_back(found->second);
    }
    if (!includesPressed) return {pressed};
    return tiles;
}

SlotMenus::Entries SlotMenus::sourceMenu(const SlotTile* pressed, bool importedSetChosen, const Tiles& sourceSlots,
                                         const Selection& selectedSources, const QString& addingTo) {
    // The null test has to come first, as the next one reads the tile. It also meets the
    // precondition of sourceMenuTiles.
    if (pressed == nullptr || !holdsSound(*pressed) || !importedSetChosen) return {};
    // At least 1 here, so the texts below only tell one sound from several: n = 3 gives "Copy 3
    // sounds" and "Sample size (3 sounds)…".
    const int n = static_cast<int>(sourceMenuTiles(*pressed, sourceSlots, selectedSources).size());
    const QString count = QString::number(n);
    Entries entries;
    entries.push_back(slotMenusItem(n == 1 ? QStringLiteral("Copy") : QStringLiteral("Copy ") + count + QStringLiteral(" sounds"),
                                    SlotMenuAction::CopySources));
    entries.push_back(slotMenusItem(QStringLiteral("Copy to ") + SetListOutcomes::yourSet(addingTo) + QStringLiteral(" now"),
                                    SlotMenuAction::CopyToNewSetNow));
    entries.push_back(slotMenusSeparator());
    if (n == 1) {
        entries.push_back(slotMenusItem(QStringLiteral("Sample size…"), SlotMenuAction::SourceSampleSize));
    } else {
        entries.push_back(slotMenusItem(QStringLiteral("Sample size (") + count + QStringLiteral(" sounds)…"),
                                        SlotMenuAction::CombinedSourceSize));
    }
    return entries;
}

QString SlotMenus::copiedStatus(const std::vector<SlotTile>& tiles) {
    const QString tail = QStringLiteral(" — go to the page of your Set List you want and right-click a slot → Paste here.");
    // front() needs a tile, which the size test guarantees; an empty list falls through to "Copied
    // 0 sounds".
    if (tiles.size() == 1) return QStringLiteral("Copied '") + tiles.front().name + QLatin1Char('\'') + tail;
    return QStringLiteral("Copied ") + QString::number(tiles.size()) + QStringLiteral(" sounds") + tail;
}

// Works on a copy and leaves the caller's selection alone. With {3, 4} selected, a press on 4
// returns {3, 4}, on a filled 8 returns {8}, and on an empty 8 returns {}. Applying it twice for
// the same press changes nothing, which is why targetMenu accepts a selection from before or after
// the press.
SlotMenus::Selection SlotMenus::targetSelectionAfterPress(const SlotTile& pressed, const Selection& selectedTargets) {
    if (selectedTargets.count(pressed.slot) != 0) return selectedTargets;
    Selection followed;
    if (holdsSound(pressed)) followed.insert(pressed.slot);
    return followed;
}

int SlotMenus::targetSoundCount(const Tiles& targetSlots, const Selection& selectedTargets) {
    int count = 0;
    for (const int slot : selectedTargets) {
        const auto found = targetSlots.find(slot);
        if (found != targetSlots.end() && holdsSound(found->second)) ++count;
    }
    return count;
}

SlotMenus::Entries SlotMenus::targetMenu(const SlotTile* pressed, const Tiles& targetSlots,
                                         const Selection& selectedTargets, bool clipboardFilled) {
    if (pressed == nullptr || pressed->isOwn) return {};
    Entries entries;
    const bool sound = holdsSound(*pressed);
    if (sound) {
        entries.push_back(slotMenusItem(QStringLiteral("Copy"), SlotMenuAction::CopyTargets));
        entries.push_back(slotMenusItem(QStringLiteral("Cut"), SlotMenuAction::Cut));
    }
    // Paste stays in the list when the clipboard is empty, only disabled. For an empty slot it is
    // the whole menu.
    entries.push_back(slotMenusItem(QStringLiteral("Paste here"), SlotMenuAction::PasteHere, clipboardFilled));
    if (!sound) return entries;

    // Counts after the press is followed: with three filled slots ticked, a press on a filled
    // fourth gives c = 1, and the menu speaks of that slot alone. A pressed slot missing from
    // `targetSlots` can give 0, which is treated as single too.
    const int c = targetSoundCount(targetSlots, targetSelectionAfterPress(*pressed, selectedTargets));
    const bool single = c <= 1;
    const bool combination = pressed->refType == 0;
    entries.push_back(slotMenusSeparator());
    entries.push_back(slotMenusItem(QStringLiteral("Rename…"), SlotMenuAction::Rename));
    entries.push_back(slotMenusItem(QStringLiteral("Color…"), SlotMenuAction::Colour));
    // Works on one slot at a time, so with several it stays visible but disabled, like the
    // Combination parts entry below.
    entries.push_back(slotMenusItem(QStringLiteral("Keep drums in place…"), SlotMenuAction::KeepDrums, single));
    entries.push_back(slotMenusItem(QStringLiteral("Sound info…"), SlotMenuAction::SoundInfo));
    // Depends on the pressed tile only; the reference types of the other selected slots are not
    // looked at.
    if (combination) {
        entries.push_back(slotMenusItem(QStringLiteral("Silent parts…"), SlotMenuAction::SilentParts));
        SlotMenuEntry parts = slotMenusItem(QStringLiteral("Combination parts…"), SlotMenuAction::CombinationParts, single);
        parts.toolTip = QStringLiteral("The parts of this Combination, and the Program each one plays");
        entries.push_back(parts);
    }
    if (!single) {
        entries.push_back(slotMenusItem(QStringLiteral("Combined sample size (") + QString::number(c) + QStringLiteral(" slots)…"),
                                        SlotMenuAction::CombinedTargetSize));
    }
    entries.push_back(slotMenusSeparator());
    entries.push_back(slotMenusItem(single ? QStringLiteral("Remove from your new set")
                                           : QStringLiteral("Remove ") + QString::number(c) + QStringLiteral(" slots"),
                                    SlotMenuAction::Remove));
    return entries;
}

// The ids do not follow the visible texts: "Copy" and "Copy 3 sounds" are both SourceCopyItem. The
// switch has no default, so a compiler can warn when a new action lacks a name; the last return
// covers values outside the enum.
QString SlotMenus::actionName(SlotMenuAction action) {
    switch (action) {
        case SlotMenuAction::None: return {};
        case SlotMenuAction::CopySources: return QStringLiteral("SourceCopyItem");
        case SlotMenuAction::CopyToNewSetNow: return QStringLiteral("SourceCopyNowItem");
        case SlotMenuAction::SourceSampleSize: return QStringLiteral("SourceSampleSizeItem");
        case SlotMenuAction::CombinedSourceSize: return QStringLiteral("SourceCombinedSizeItem");
        case SlotMenuAction::CopyTargets: return QStringLiteral("TargetCopyItem");
        case SlotMenuAction::Cut: return QStringLiteral("TargetCutItem");
        case SlotMenuAction::PasteHere: return QStringLiteral("TargetPasteItem");
        case SlotMenuAction::Rename: return QStringLiteral("TargetRenameItem");
        case SlotMenuAction::Colour: return QStringLiteral("TargetColourItem");
        case SlotMenuAction::KeepDrums: return QStringLiteral("TargetKeepDrumsItem");
        case SlotMenuAction::SoundInfo: return QStringLiteral("TargetSoundInfoItem");
        case SlotMenuAction::SilentParts: return QStringLiteral("TargetSilentPartsItem");
        case SlotMenuAction::CombinationParts: return QStringLiteral("TargetCombinationPartsItem");
        case SlotMenuAction::CombinedTargetSize: return QStringLiteral("TargetCombinedSizeItem");
        case SlotMenuAction::Remove: return QStringLiteral("TargetRemoveItem");
    }
    return {};
}

// The caller owns the menu through the returned pointer. With a parent, Qt's object tree would
// delete it as well, so the pointer must be reset or released before the parent is destroyed.
std::unique_ptr<QMenu> SlotMenus::buildMenu(const Entries& entries, std::function<void(SlotMenuAction)> onAction,
                                            QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    // Shared by every item, so the callback lives as long as the menu's actions.
    auto handler = std::make_shared<std::function<void(SlotMenuAction)>>(std::move(onAction));
    for (const SlotMenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* item = menu->addAction(entry.text);
        item->setObjectName(actionName(entry.action));
        item->setEnabled(entry.enabled);
        if (!entry.toolTip.isEmpty()) {
            item->setToolTip(entry.toolTip);
            // QMenu does not show the tool tips of its actions by default. The switch is for the
            // whole menu, so it is set only when an entry brings a tip.
            menu->setToolTipsVisible(true);
        }
        // Copied out because `entry` refers to the caller's list, which may be gone by the time
        // the item is triggered.
        const SlotMenuAction action = entry.action;
        QObject::connect(item, &QAction::triggered, menu.get(), [handler, action] {
            // Calling an empty std::function throws, so a menu built without a callback simply
            // does nothing.
            if (*handler) (*handler)(action);
        });
    }
    return menu;
}

}  // namespace plexa::views
