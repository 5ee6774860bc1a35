#pragma once
// slot_menus: the context menus of the builder's source and target slot tiles.
//
// The menus are plain lists of entry records made from the page's state at the moment of the
// right press, so tests read them without showing anything; `SlotMenus::buildMenu` turns a list
// into a QMenu whose items report their action key to one callback. Hidden entries are left out
// of the list; disabled ones stay in it with `enabled` false.
#include "Views/Common/slot_tile.hpp"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QMenu;
class QWidget;

namespace plexa::views {

enum class SlotMenuAction {
    None,  // separators
    // Source menu.
    CopySources,
    CopyToNewSetNow,
    SourceSampleSize,
    CombinedSourceSize,
    // Target menu.
    CopyTargets,
    Cut,
    PasteHere,
    Rename,
    Colour,
    KeepDrums,
    SoundInfo,
    SilentParts,
    CombinationParts,
    CombinedTargetSize,
    Remove,
};

struct SlotMenuEntry {
    QString text;  // empty for a separator
    bool enabled = true;
    bool separator = false;
    SlotMenuAction action = SlotMenuAction::None;
    QString toolTip;

    bool operator==(const SlotMenuEntry&) const = default;
};

class SlotMenus {
public:
    using Tiles = std::map<int, SlotTile>;  // slot number -> tile
    using Selection = std::set<int>;
    using Entries = std::vector<SlotMenuEntry>;

    static bool holdsSound(const SlotTile& tile);

    // The tiles a source menu acts on: the selected slots that hold a sound, ascending, or the
    // pressed tile alone when the selection does not include it.
    static std::vector<SlotTile> sourceMenuTiles(const SlotTile& pressed, const Tiles& sourceSlots,
                                                 const Selection& selectedSources);
    // Empty: no menu (no tile, an empty tile, or no imported set chosen). `addingTo`: the user's
    // own set the sounds are added to; empty for a new set.
    static Entries sourceMenu(const SlotTile* pressed, bool importedSetChosen, const Tiles& sourceSlots,
                              const Selection& selectedSources, const QString& addingTo = {});
    // The status sentence after the source menu's copy of `tiles`.
    static QString copiedStatus(const std::vector<SlotTile>& tiles);

    // The target selection once a right press on `pressed` is taken into account: a slot that is
    // not selected replaces the selection (by itself when it holds a sound, by nothing otherwise);
    // a selected one keeps it.
    static Selection targetSelectionAfterPress(const SlotTile& pressed, const Selection& selectedTargets);
    // The selected slots whose tile holds a sound.
    static int targetSoundCount(const Tiles& targetSlots, const Selection& selectedTargets);
    // Empty: no menu (no tile, or a locked slot of the user's own Set List). The selection may be
    // given before or after the press; it is followed here the same way.
    static Entries targetMenu(const SlotTile* pressed, const Tiles& targetSlots, const Selection& selectedTargets,
                              bool clipboardFilled);

    // The automation id of an entry's menu item.
    static QString actionName(SlotMenuAction action);
    // A menu with one item per entry; triggering an item calls `onAction` with its key.
    static std::unique_ptr<QMenu> buildMenu(const Entries& entries, std::function<void(SlotMenuAction)> onAction,
                                            QWidget* parent = nullptr);
};

}  // namespace plexa::views
