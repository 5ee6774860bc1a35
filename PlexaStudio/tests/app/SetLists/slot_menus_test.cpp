// The builder's slot context menus: their entries by tile state, and the QMenu made from them.
#include "Views/SetLists/slot_menus.hpp"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <optional>

namespace plexa::views {
namespace slot_menus_test {

// An empty name is what makes a tile empty here. It forces refType to -1 whatever type was passed,
// so a test cannot build an empty slot that still claims to be a Program.
SlotTile slotMenusTile(int slot, const QString& name, int refType = 1, bool own = false) {
    SlotTile tile;
    tile.slot = slot;
    tile.name = name;
    tile.refType = name.isEmpty() ? -1 : refType;
    tile.isOwn = own;
    return tile;
}

// Slots 0 to 15: a sound in every slot but 3 and 7; slots 4 and 6 are Combinations.
SlotMenus::Tiles slotMenusPage() {
    SlotMenus::Tiles tiles;
    for (int slot = 0; slot < 16; ++slot) {
        const bool empty = slot == 3 || slot == 7;
        // Tiles are keyed by slot number, so page.at(4) is slot 4. The type given for the empty
        // slots 3 and 7 is 1, but slotMenusTile replaces it with -1.
        tiles[slot] = slotMenusTile(slot, empty ? QString() : QStringLiteral("Sound %1").arg(slot),
                                    slot == 4 || slot == 6 ? 0 : 1);
    }
    return tiles;
}

// One line per entry: "-" for a separator, " (off)" after a disabled item.
QStringList slotMenusLines(const SlotMenus::Entries& entries) {
    QStringList lines;
    for (const SlotMenuEntry& entry : entries) {
        if (entry.separator) {
            lines << QStringLiteral("-");
        } else {
            // The suffix joins the text before the append, so a disabled item stays one line and a
            // whole menu can be compared as a single list.
            lines << entry.text + (entry.enabled ? QString() : QStringLiteral(" (off)"));
        }
    }
    return lines;
}

std::optional<SlotMenuEntry> slotMenusFind(const SlotMenus::Entries& entries, SlotMenuAction action) {
    for (const SlotMenuEntry& entry : entries) {
        // Separators have an action field as well, so they are skipped first; otherwise one could
        // be returned in place of a real item. The first match is returned as a copy and does not
        // depend on the list staying alive.
        if (!entry.separator && entry.action == action) return entry;
    }
    return std::nullopt;
}

// The menu acts on the whole selection only when the pressed tile belongs to it; otherwise it acts
// on the pressed tile alone. No tile, an empty tile or no imported set gives an empty menu.
TEST(SlotMenus, SourceMenuByTileState) {
    const SlotMenus::Tiles page = slotMenusPage();
    struct Case {
        const char* name;
        std::optional<int> pressed;  // none: no tile under the pointer
        bool importedSet;
        SlotMenus::Selection selected;
        QStringList expected;
        std::optional<SlotMenuAction> sizeAction;
    };
    const QStringList single = {"Copy", "Copy to your new set now", "-", "Sample size…"};
    const QStringList three = {"Copy 3 sounds", "Copy to your new set now", "-", "Sample size (3 sounds)…"};
    // Only slots with a sound count. Selecting 2, 3, 5, 7 and 9 leaves 2, 5 and 9, because 3 and 7
    // are empty, so the text says 3 sounds. A selection of just the pressed sound keeps the single
    // wording.
    const Case cases[] = {
        {"no tile", std::nullopt, true, {}, {}, std::nullopt},
        {"an empty tile", 3, true, {}, {}, std::nullopt},
        {"no imported set chosen", 2, false, {}, {}, std::nullopt},
        {"one unselected sound", 2, true, {}, single, SlotMenuAction::SourceSampleSize},
        {"the only selected sound", 2, true, {2}, single, SlotMenuAction::SourceSampleSize},
        {"three selected, pressed among them", 2, true, {5, 2, 9}, three, SlotMenuAction::CombinedSourceSize},
        {"empty selected slots are not counted", 9, true, {2, 3, 5, 7, 9}, three, SlotMenuAction::CombinedSourceSize},
        {"unselected press while others are selected", 11, true, {5, 2, 9}, single, SlotMenuAction::SourceSampleSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for no tile under the pointer. Otherwise it points into page,
        // which outlives the call.
        const SlotTile* pressed = c.pressed ? &page.at(*c.pressed) : nullptr;
        const SlotMenus::Entries entries = SlotMenus::sourceMenu(pressed, c.importedSet, page, c.selected);
        EXPECT_EQ(slotMenusLines(entries), c.expected);
        // The lines compare text only. Looking the entry up by its action also shows that the size
        // item switches between the single and the combined measurement.
        if (c.sizeAction) {
            EXPECT_TRUE(slotMenusFind(entries, *c.sizeAction).has_value());
            EXPECT_EQ(slotMenusFind(entries, SlotMenuAction::CopySources)->enabled, true);
            EXPECT_TRUE(slotMenusFind(entries, SlotMenuAction::CopyToNewSetNow).has_value());
        }
    }
}

// These are the tiles that a copy takes: {5, 2, 9} comes back as 2, 5, 9, in slot order and not in
// the order written. The status names the sound when there is one tile and gives the count when
// there are more.
TEST(SlotMenus, SourceMenuTilesAndCopiedStatus) {
    const SlotMenus::Tiles page = slotMenusPage();
    struct Case {
        const char* name;
        int pressed;
        SlotMenus::Selection selected;
        std::vector<int> expectedSlots;
        QString expectedStatus;
    };
    const QString tail = QStringLiteral(" — go to the page of your Set List you want and right-click a slot → Paste here.");
    const Case cases[] = {
        {"ascending order of the selection", 2, {5, 2, 9}, {2, 5, 9}, QStringLiteral("Copied 3 sounds") + tail},
        {"pressed outside the selection acts alone", 11, {5, 2, 9}, {11}, QStringLiteral("Copied 'Sound 11'") + tail},
        {"nothing selected", 0, {}, {0}, QStringLiteral("Copied 'Sound 0'") + tail},
        {"empty selected slots left out", 5, {3, 5, 7, 8}, {5, 8}, QStringLiteral("Copied 2 sounds") + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SlotTile> tiles = SlotMenus::sourceMenuTiles(page.at(c.pressed), page, c.selected);
        std::vector<int> slotNumbers;
        for (const SlotTile& tile : tiles) slotNumbers.push_back(tile.slot);
        EXPECT_EQ(slotNumbers, c.expectedSlots);
        EXPECT_EQ(SlotMenus::copiedStatus(tiles), c.expectedStatus);
    }
}

// A press inside the selection leaves it alone, so a menu can act on several slots. A press
// outside replaces it with the pressed slot, or with nothing when that slot is empty, since an
// empty slot is not selected by a press.
TEST(SlotMenus, TargetSelectionFollowsThePointer) {
    struct Case {
        const char* name;
        SlotTile pressed;
        SlotMenus::Selection before;
        SlotMenus::Selection expected;
    };
    const Case cases[] = {
        {"unselected sound replaces the selection", slotMenusTile(8, "Piano"), {1, 2}, {8}},
        {"unselected empty slot empties the selection", slotMenusTile(7, ""), {1, 2}, {}},
        {"selected sound keeps the selection", slotMenusTile(2, "Piano"), {1, 2, 5}, {1, 2, 5}},
        {"nothing selected before", slotMenusTile(0, "Piano"), {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SlotMenus::targetSelectionAfterPress(c.pressed, c.before), c.expected);
    }
}

TEST(SlotMenus, TargetMenuByTileState) {
    // This page is a changeable copy: slot 12 becomes one of the user's own, which gets no menu at
    // all, and slot 13 a Song, which gets the same menu as a Program.
    SlotMenus::Tiles page = slotMenusPage();
    page[12] = slotMenusTile(12, QStringLiteral("Mine"), 1, true);
    page[13] = slotMenusTile(13, QStringLiteral("A Song"), 2);
    const QStringList copyCutPaste = {"Copy", "Cut", "Paste here"};
    const QStringList program = copyCutPaste + QStringList{"-", "Rename…", "Color…", "Keep drums in place…",
                                                           "Sound info…", "-", "Remove from your new set"};
    // A Combination has two items that a Program lacks, for its silent parts and its parts.
    const QStringList combination = copyCutPaste + QStringList{"-",
                                                               "Rename…",
                                                               "Color…",
                                                               "Keep drums in place…",
                                                               "Sound info…",
                                                               "Silent parts…",
                                                               "Combination parts…",
                                                               "-",
                                                               "Remove from your new set"};
    struct Case {
        const char* name;
        std::optional<int> pressed;
        SlotMenus::Selection selected;
        bool clipboardFilled;
        QStringList expected;
    };
    // An empty slot offers just the paste item, even while other slots are selected. For a sound,
    // the several-slot form needs at least two selected slots with sounds: {3, 6, 7, 9} leaves 6
    // and 9 and reads "2 slots", while {3, 6, 7} leaves only 6 and gives the single menu. In the
    // several-slot form the items for drums and Combination parts stay in place but are disabled,
    // and the silent parts item stays enabled.
    const Case cases[] = {
        {"no tile", std::nullopt, {}, true, {}},
        {"a locked slot of my own Set List", 12, {}, true, {}},
        {"an empty slot, nothing copied", 3, {}, false, {"Paste here (off)"}},
        {"an empty slot with something to paste", 3, {1, 2}, true, {"Paste here"}},
        {"a Program", 2, {}, true, program},
        {"a Song", 13, {}, true, program},
        {"a Program, nothing copied", 2, {2}, false,
         {"Copy", "Cut", "Paste here (off)", "-", "Rename…", "Color…", "Keep drums in place…", "Sound info…", "-",
          "Remove from your new set"}},
        {"a Combination", 4, {}, true, combination},
        {"unselected press while others are selected", 4, {1, 2, 5}, true, combination},
        {"a selected Program among three", 2, {1, 2, 5}, true,
         {"Copy", "Cut", "Paste here", "-", "Rename…", "Color…", "Keep drums in place… (off)", "Sound info…",
          "Combined sample size (3 slots)…", "-", "Remove 3 slots"}},
        {"a selected Combination with empty slots selected", 6, {3, 6, 7, 9}, true,
         {"Copy", "Cut", "Paste here", "-", "Rename…", "Color…", "Keep drums in place… (off)", "Sound info…",
          "Silent parts…", "Combination parts… (off)", "Combined sample size (2 slots)…", "-", "Remove 2 slots"}},
        {"a selected sound whose partners are empty", 6, {3, 6, 7}, true, combination},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SlotTile* pressed = c.pressed ? &page.at(*c.pressed) : nullptr;
        const SlotMenus::Entries entries = SlotMenus::targetMenu(pressed, page, c.selected, c.clipboardFilled);
        EXPECT_EQ(slotMenusLines(entries), c.expected);
    }

    // The line comparison above leaves out tooltips, so they are checked here on a Combination.
    // The paste item has none when there is something to paste.
    const SlotMenus::Entries entries = SlotMenus::targetMenu(&page.at(4), page, {}, true);
    const auto parts = slotMenusFind(entries, SlotMenuAction::CombinationParts);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->toolTip, QStringLiteral("The parts of this Combination, and the Program each one plays"));
    EXPECT_EQ(slotMenusFind(entries, SlotMenuAction::PasteHere)->toolTip, QString());
}

TEST(SlotMenus, BuiltMenuReportsTheTriggeredAction) {
    SlotMenus::Tiles page = slotMenusPage();
    // Slot 6 with 9 selected and nothing copied gives both things needed below: a several-slot
    // Remove that is enabled and a Paste that is disabled.
    const SlotMenus::Entries entries = SlotMenus::targetMenu(&page.at(6), page, {6, 9}, false);
    // The callback holds a reference to this vector. Declared before the menu, it is destroyed
    // after it, so the reference stays valid for as long as the menu exists.
    std::vector<SlotMenuAction> triggered;
    const std::unique_ptr<QMenu> menu =
        SlotMenus::buildMenu(entries, [&triggered](SlotMenuAction action) { triggered.push_back(action); });

    const QList<QAction*> items = menu->actions();
    // The loop uses one index for both lists, so a difference in length has to stop the test
    // before an entry is read out of range.
    ASSERT_EQ(items.size(), static_cast<qsizetype>(entries.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SlotMenuEntry& entry = entries[static_cast<size_t>(i)];
        SCOPED_TRACE(entry.text.toStdString());
        EXPECT_EQ(items[i]->isSeparator(), entry.separator);
        if (!entry.separator) {
            EXPECT_EQ(items[i]->text(), entry.text);
            EXPECT_EQ(items[i]->isEnabled(), entry.enabled);
            EXPECT_EQ(items[i]->objectName(), SlotMenus::actionName(entry.action));
            // A QAction without a tooltip of its own returns one made from its text, so comparing
            // it with an empty string would fail for those entries.
            if (!entry.toolTip.isEmpty()) {
                EXPECT_EQ(items[i]->toolTip(), entry.toolTip);
            }
        }
    }
    // QMenu does not show the tooltips of its actions unless this is switched on, so without it
    // the texts checked above would never appear.
    EXPECT_TRUE(menu->toolTipsVisible());

    // findChild searches the menu's children by object name, so the actions must belong to the
    // menu and carry the names that actionName gives. It returns null when nothing matches, hence
    // the two checks before use.
    auto* remove = menu->findChild<QAction*>(QStringLiteral("TargetRemoveItem"));
    auto* paste = menu->findChild<QAction*>(QStringLiteral("TargetPasteItem"));
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(remove->text(), QStringLiteral("Remove 2 slots"));
    remove->trigger();
    paste->trigger();  // disabled: nothing to paste
    // Triggering a disabled QAction emits nothing, so exactly one Remove is expected. Comparing
    // the whole vector also catches a callback that runs twice or passes the wrong action.
    EXPECT_EQ(triggered, std::vector<SlotMenuAction>{SlotMenuAction::Remove});
}

}  // namespace slot_menus_test
}  // namespace plexa::views
