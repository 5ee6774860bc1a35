// Slot selection: arming sources, choosing and ticking targets, the readouts and what presses,
// drags and drops ask the page to do.
#include "Shell/slot_drag_formats.hpp"
#include "Shell/window_placement.hpp"
#include "Views/SetLists/slot_selection.hpp"
#include "Views/SetLists/slot_tile_view.hpp"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace plexa::views {
namespace slot_selection_test {

using Controller = plexa::views::SlotSelection;

// An empty name is what makes a slot empty: SetUp gives such tiles to the vacant slots, and
// presses on them are handled as holding no sound. The own flag is one half of what isLocked asks
// for, the other being a place in _lockedSlots.
SlotTilePtr tileOf(int slot, const QString& name, bool own = false) {
    auto tile = std::make_shared<SlotTile>();
    tile->slot = slot;
    tile->name = name;
    tile->isOwn = own;
    return tile;
}

// What the controller asked the page to do, one line per request.
struct Requests {
    QStringList lines;
    // The lambdas hold this and no receiver object is named, so Qt keeps the connections until the
    // sender goes or is disconnected. The recorder must outlive every later signal of s; one made
    // per loop round needs s.disconnect() before it dies.
    explicit Requests(Controller& s) {
        QObject::connect(&s, &Controller::placeRequested,
                         [this](int a, int b) { lines << QStringLiteral("place %1 %2").arg(a).arg(b); });
        QObject::connect(&s, &Controller::placeOverRequested, [this](int a, int b, const QString& n) {
            lines << QStringLiteral("placeOver %1 %2 %3").arg(a).arg(b).arg(n);
        });
        QObject::connect(&s, &Controller::moveRequested,
                         [this](int a, int b) { lines << QStringLiteral("move %1 %2").arg(a).arg(b); });
        QObject::connect(&s, &Controller::refuseLockedRequested,
                         [this](int a) { lines << QStringLiteral("refuse %1").arg(a); });
        QObject::connect(&s, &Controller::sourceMenuRequested,
                         [this](const SlotTilePtr& t) { lines << QStringLiteral("sourceMenu %1").arg(t->slot); });
        QObject::connect(&s, &Controller::targetMenuRequested,
                         [this](const SlotTilePtr& t) { lines << QStringLiteral("targetMenu %1").arg(t->slot); });
        QObject::connect(&s, &Controller::status, [this](const QString& t) { lines << QStringLiteral("status ") + t; });
    }
};

// A page's worth of state: source slots 0..15 (odd ones empty), target slots 0..127 with sounds
// in the slots listed, and real tile controls for the first 16 of each.
class SlotSelection : public ::testing::Test {
protected:
    Controller s;
    // Owns the source tile controls. s._sourceTiles is filled with pointers taken from here, so no
    // view may be removed while s is still being pressed.
    std::vector<std::unique_ptr<SlotTileView>> views;

    void SetUp() override {
        for (int slot = 0; slot < 16; ++slot) {
            // Even slots are named, and so are 3 and 9: slot 4 becomes Src4 and slot 9 Src9, while
            // 1, 5 and 7 stay empty. A test that needs a sound in slot 7 has to name it first.
            s._sourceSlots.insert(slot, tileOf(slot, slot % 2 == 0 || slot == 3 || slot == 9 ? QStringLiteral("Src%1").arg(slot) : QString()));
        }
        for (int slot = 0; slot < 128; ++slot) s._targetSlots.insert(slot, tileOf(slot, QString()));
        for (int slot : {2, 5, 10, 11, 41}) s._targetSlots[slot]->name = QStringLiteral("Tgt%1").arg(slot);
        for (int slot = 0; slot < 16; ++slot) {
            views.push_back(std::make_unique<SlotTileView>());
            views.back()->apply(s._sourceSlots[slot]);
            s._sourceTiles.emplace_back(views.back().get());
        }
    }
    SlotTilePtr src(int slot) { return s._sourceSlots[slot]; }
    SlotTilePtr tgt(int slot) { return s._targetSlots[slot]; }
    // The ring is read from the drawn border, not from the tile's flags: a thickness above 1
    // counts as selected. Valid for slots 0 to 15, which have a view.
    bool drawnSelected(int sourceSlot) { return views[sourceSlot]->look().borderThickness > 1; }
};

TEST_F(SlotSelection, PlainClickArmsTheSourceAndMovesTheBorder) {
    src(7)->name = QStringLiteral("Grand");
    src(7)->comment = QStringLiteral("Warm");
    EXPECT_FALSE(s.sourceReadout().copySelectedEnabled);
    // Shift is no modifier of its own.
    s.sourcePressed(src(7), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(s._source, src(7));
    EXPECT_EQ(s.sourceReadout().slotTitle, "007  Grand");
    EXPECT_EQ(s.sourceReadout().slotComment, "Warm");
    EXPECT_TRUE(s.sourceReadout().copySelectedEnabled);
    EXPECT_TRUE(drawnSelected(7));
    s.sourcePressed(src(4), Qt::LeftButton, {});
    EXPECT_EQ(s._source, src(4));
    EXPECT_FALSE(src(7)->isSelected);
    EXPECT_FALSE(drawnSelected(7));
    EXPECT_TRUE(drawnSelected(4));
    EXPECT_TRUE(s._selectedSources.isEmpty());
    EXPECT_EQ(s.sourceReadout().selCount, "");
}

TEST_F(SlotSelection, SelectionModeTicksAndTurningItOffKeepsTheArmedSource) {
    s.onSourceSelectToggle(true);
    // Slot 0 has not been pressed; the toggle itself has to put the mode on the tiles.
    EXPECT_TRUE(src(0)->selectMode);
    // Each press toggles the tick, so the set goes {3}, {3, 9}, {9}. The armed source follows the
    // last press, which is why slot 3 ends up armed yet unticked and without a ring.
    for (int slot : {3, 9, 3}) s.sourcePressed(src(slot), Qt::LeftButton, {});
    EXPECT_EQ(s._selectedSources, QSet<int>{9});
    EXPECT_EQ(s.sourceReadout().selCount, "1 selected");
    EXPECT_EQ(s._source, src(3));
    EXPECT_FALSE(src(3)->isSelected);
    EXPECT_TRUE(src(9)->isSelected);
    EXPECT_TRUE(drawnSelected(9));
    EXPECT_FALSE(drawnSelected(3));

    // Leaving the mode drops the ticks but not the armed source 3, and that alone keeps copying
    // enabled.
    s.onSourceSelectToggle(false);
    EXPECT_TRUE(s._selectedSources.isEmpty());
    EXPECT_FALSE(src(9)->isSelected);
    EXPECT_FALSE(src(0)->selectMode);
    EXPECT_EQ(s.sourceReadout().selCount, "");
    EXPECT_EQ(s._source, src(3));
    EXPECT_TRUE(s.sourceReadout().copySelectedEnabled);
}

TEST_F(SlotSelection, EmptySourceSlotsAndMissingTilesIgnoreEveryButton) {
    Requests requests(s);
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        // Slot 1 has a tile without a name and nullptr stands for no tile at all; both give false,
        // meaning the press was not handled.
        EXPECT_FALSE(s.sourcePressed(src(1), button, {}));
        EXPECT_FALSE(s.sourcePressed(nullptr, button, {}));
    }
    EXPECT_EQ(s._source, nullptr);
    EXPECT_TRUE(requests.lines.isEmpty());
    EXPECT_EQ(s.sourcePressed(src(2), Qt::RightButton, {}), true);
    EXPECT_EQ(requests.lines, QStringList{"sourceMenu 2"});
    EXPECT_EQ(s._source, nullptr);
}

TEST_F(SlotSelection, ClickOnATargetPlacesTheArmedSourceOnlyIntoAnEmptySlot) {
    Requests requests(s);
    s.sourcePressed(src(6), Qt::LeftButton, {});
    // Disarmed before the page is asked to place.
    QObject::connect(&s, &Controller::placeRequested, [this] { EXPECT_EQ(s._source, nullptr); });
    // Slot 41 is occupied, so the press chooses it and leaves source 6 armed. No request goes out,
    // as the single recorded line further down shows.
    s.targetPressed(tgt(41), Qt::LeftButton, {});
    EXPECT_EQ(s._targetSlot, 41);
    EXPECT_EQ(s._source, src(6));
    // With a source armed, an empty target takes it even under the tick modifier. Placing disarms
    // 6 and does not choose slot 40: the chosen slot stays 41.
    s.targetPressed(tgt(40), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(requests.lines, QStringList{"place 6 40"});
    EXPECT_FALSE(drawnSelected(6));
    EXPECT_EQ(s._targetSlot, 41);
}

TEST_F(SlotSelection, PrimaryModifierTicksOccupiedTargetsOnly) {
    const QString hint = shell::PlatformKeys::primaryName() + "-click to select multiple";
    EXPECT_EQ(s.targetReadout().selCount, hint);
    // Pressed as 5 then 2, yet activeTargetSlots answers {2, 5}: the ticks are kept in an
    // unordered set and come back as a sorted list.
    s.targetPressed(tgt(5), Qt::LeftButton, Qt::ControlModifier);
    s.targetPressed(tgt(2), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(s.targetReadout().selCount, "2 selected");
    EXPECT_EQ(s.activeTargetSlots(), (QList<int>{2, 5}));
    EXPECT_TRUE(tgt(5)->isSelected);
    EXPECT_TRUE(s.targetReadout().cutEnabled);
    s.targetPressed(tgt(30), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(s._targetSlot, 30);
    EXPECT_FALSE(tgt(30)->isSelected);
    EXPECT_EQ(s._selectedTargets, (QSet<int>{2, 5}));
    // A plain click chooses without ticking, and the ticks made by hand stay; Shift adds nothing.
    s.targetPressed(tgt(10), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(s._targetSlot, 10);
    EXPECT_FALSE(tgt(10)->isSelected);
    EXPECT_EQ(s._selectedTargets, (QSet<int>{2, 5}));
    s.targetPressed(tgt(5), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(s.activeTargetSlots(), QList<int>{2});
}

TEST_F(SlotSelection, OneChosenTargetIsDrawnAsChosen) {
    std::vector<std::unique_ptr<SlotTileView>> targets;
    for (int slot = 0; slot < 16; ++slot) {
        targets.push_back(std::make_unique<SlotTileView>());
        targets.back()->apply(s._targetSlots[slot]);
        s._targetTiles.emplace_back(targets.back().get());
    }
    // Lists the slots from 0 to 15 that have a ring of either kind; chosenRing below tells the
    // kinds apart by colour.
    const auto ringed = [&] {
        QList<int> drawn;
        for (int slot = 0; slot < 16; ++slot)
            if (targets[std::size_t(slot)]->look().borderThickness > 1) drawn.append(slot);
        return drawn;
    };
    EXPECT_TRUE(ringed().isEmpty());
    // A left click on a placed slot shows it in the editor and draws it chosen.
    s.targetPressed(tgt(2), Qt::LeftButton, {});
    EXPECT_TRUE(tgt(2)->isChosen);
    EXPECT_FALSE(tgt(2)->isSelected);
    EXPECT_EQ(ringed(), QList<int>{2});
    const auto chosenRing = [&](int slot) { return targets[std::size_t(slot)]->look().border.color().rgba(); };
    EXPECT_EQ(chosenRing(2), SlotTile::isLight() ? SlotTile::kChosenLight : SlotTile::kChosenDark);
    // The slot menu ticks the slot it opened on (as the page does before the menu); a left click
    // on another slot then lets it go: the one ring and the editor move together.
    s._selectedTargets = {5};
    tgt(5)->isSelected = true;
    // The set and the tile flag are written by hand, so this call has to come after both; it marks
    // the tick as one the menu made. That lets the plain press on 10 drop it, while ticks made by
    // modifier presses survive such a press.
    s.markMenuTicks();
    s.selectTarget(tgt(5));
    EXPECT_EQ(ringed(), QList<int>{5});
    s.targetPressed(tgt(10), Qt::LeftButton, {});
    EXPECT_EQ(ringed(), QList<int>{10});
    EXPECT_EQ(s.targetReadout().slotTitle, "010  Tgt10");
    EXPECT_EQ(s.activeTargetSlots(), QList<int>{10});
    // An empty slot chosen with nothing armed is drawn chosen too.
    s.targetPressed(tgt(7), Qt::LeftButton, {});
    EXPECT_EQ(ringed(), QList<int>{7});
    // Ticks made by hand stay beside the chosen slot, in their own ring.
    s.targetPressed(tgt(2), Qt::LeftButton, Qt::ControlModifier);
    s.targetPressed(tgt(5), Qt::LeftButton, Qt::ControlModifier);
    s.targetPressed(tgt(7), Qt::LeftButton, {});
    EXPECT_EQ(ringed(), (QList<int>{2, 5, 7}));
    EXPECT_NE(chosenRing(2), chosenRing(7));
    // Ticks outrank the chosen slot: 7 is chosen and ringed, but commands would work on 2 and 5.
    EXPECT_EQ(s.activeTargetSlots(), (QList<int>{2, 5}));
}

TEST_F(SlotSelection, TargetSelectionModeTicksWithoutModifierAndClearsWhenLeft) {
    s.onTargetSelectToggle(true);
    EXPECT_TRUE(tgt(100)->selectMode);
    // In this mode a plain press both ticks and chooses, so after 11 and 2 both are ticked, and 2
    // is the chosen slot that remains once the mode is left.
    s.targetPressed(tgt(11), Qt::LeftButton, {});
    s.targetPressed(tgt(2), Qt::LeftButton, {});
    EXPECT_EQ(s._selectedTargets, (QSet<int>{2, 11}));
    s.onTargetSelectToggle(false);
    EXPECT_TRUE(s._selectedTargets.isEmpty());
    EXPECT_FALSE(tgt(11)->isSelected);
    EXPECT_FALSE(tgt(100)->selectMode);
    // The chosen slot is what commands work on now.
    EXPECT_EQ(s.activeTargetSlots(), QList<int>{2});
}

TEST_F(SlotSelection, SelectionCountFollowsTheClipboardFirst) {
    struct Case {
        QList<int> cut, copiedTargets, copiedSources;
        QSet<int> selected;
        const char* text;
        bool paste;
    };
    // Rows are ordered by priority: cut slots beat copied targets, those beat copied sources, and
    // ticks come last. Row one holds 3 cut slots and 2 copied sources and shows "3 cut"; row two
    // shows 2 copied although a source is copied and slot 7 is ticked. Paste is enabled by the
    // first three kinds, not by ticks.
    const Case cases[] = {
        {{1, 2, 3}, {}, {4, 5}, {}, "3 cut — select a slot, then Paste", true},
        {{}, {1, 2}, {4}, {7}, "2 copied — paste here or in another set list", true},
        {{}, {}, {4, 5}, {7}, "2 copied from the source — right-click a slot → Paste here", true},
        {{}, {}, {}, {2, 5, 10}, "3 selected", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Writing straight into the fields does not refresh the readout, so
        // updateTargetSelectionUi has to follow. Each round sets all four fields, leaving nothing
        // from the row before.
        s._cutSlots = c.cut;
        s._copiedTargets = c.copiedTargets;
        s._copiedSources = c.copiedSources;
        s._selectedTargets = c.selected;
        s.updateTargetSelectionUi();
        EXPECT_EQ(s.targetReadout().selCount, QString::fromUtf8(c.text));
        EXPECT_EQ(s.targetReadout().pasteEnabled, c.paste);
    }
}

TEST_F(SlotSelection, ChosenTargetFillsTheEditor) {
    struct Case {
        QString name, donor, bank, sourceSlot, size;
        int files;
        const char* title;
        const char* detail;
        bool editable;
        QStringList shorter = {};  // the detail's short forms, longest first
    };
    // The long detail is donor, origin, then size with file count. Each short form drops the
    // leading piece: first "from", then the donor name, then the bank and slot. Rows without a
    // donor or a size expect no short forms. The last row has no name, which makes the slot
    // "(empty)" and not editable.
    const Case cases[] = {
        {"Pad", "Live Set", "I-A", "012", "12.4 MB", 3, "012  Pad", "from Live Set · I-A 012 · 12.4 MB in 3 files", true,
         {QString::fromUtf8("Live Set · I-A 012 · 12.4 MB in 3 files"), QString::fromUtf8("I-A 012 · 12.4 MB in 3 files"),
          "12.4 MB in 3 files"}},
        {"Pad", "", "", "", "12.4 MB", 3, "012  Pad", "12.4 MB in 3 files", true},
        {"Pad", "Live Set", "I-A", "012", "", 0, "012  Pad", "from Live Set · I-A 012", true},
        {"", "", "", "", "", 0, "012  (empty)", "", false},
    };
    int filled = 0;
    QObject::connect(&s, &Controller::targetEditorChanged, [&] {
        // _updating is true while the change signal runs and false again once selectTarget
        // returns, so a handler can tell a filled editor from typed text.
        EXPECT_TRUE(s._updating);
        ++filled;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto tile = tgt(12);
        tile->name = c.name;
        tile->comment = c.name.isEmpty() ? QString() : QStringLiteral("note");
        tile->donorName = c.donor;
        tile->sourceBank = c.bank;
        tile->sourceSlot = c.sourceSlot;
        tile->sampleSize = c.size;
        tile->fileCount = c.files;
        s.selectTarget(tile);
        EXPECT_FALSE(s._updating);
        EXPECT_EQ(s.targetReadout().slotTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(s.targetReadout().slotDetail, QString::fromUtf8(c.detail));
        EXPECT_EQ(s.targetReadout().slotDetailShort, c.shorter);
        EXPECT_EQ(s.targetReadout().nameBox, c.name);
        EXPECT_EQ(s.targetReadout().commentBox, tile->comment);
        EXPECT_EQ(s.targetReadout().editable, c.editable);
        EXPECT_EQ(s.targetReadout().cutEnabled, c.editable);
        EXPECT_FALSE(tile->isSelected);
    }
    EXPECT_EQ(filled, 4);
}

TEST_F(SlotSelection, LockedOwnSlotIsShownButNeverWorkedOn) {
    Requests requests(s);
    s._targetSlots[20] = tileOf(20, QStringLiteral(" Grand "), true);
    s._targetSlots[20]->donorName = QStringLiteral("Live Set");
    // Being listed is not enough: isLocked also looks at the tile, so 20, an own sound, is locked
    // and 2, whose isOwn is false, is not.
    s._lockedSlots = {20, 2};  // slot 2 holds a placed sound: not locked
    const QString readout = "Slot 020  Grand - your own sound, never replaced";
    s.targetPressed(tgt(20), Qt::LeftButton, {});
    EXPECT_EQ(s.targetReadout().slotTitle, readout);
    EXPECT_EQ(s.targetReadout().slotDetail, "from your set Live Set");
    EXPECT_FALSE(s.targetReadout().editable);
    EXPECT_FALSE(s.targetReadout().cutEnabled);
    EXPECT_FALSE(s.targetReadout().deleteEnabled);
    EXPECT_FALSE(s.targetReadout().colorEnabled);
    // Slot 20 is chosen, yet the fallback from ticks to the chosen slot leaves a locked slot out.
    // Ticks pass the same filter: {2, 20} gives {2}.
    EXPECT_TRUE(s.activeTargetSlots().isEmpty());
    EXPECT_TRUE(s.isLocked(20));
    EXPECT_FALSE(s.isLocked(2));
    s._selectedTargets = {2, 20};
    EXPECT_EQ(s.activeTargetSlots(), QList<int>{2});
    s._selectedTargets.clear();

    EXPECT_TRUE(s.targetPressed(tgt(20), Qt::RightButton, {}));
    s.sourcePressed(src(4), Qt::LeftButton, {});
    s.targetPressed(tgt(20), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(s._source, nullptr);
    // The lines come from the left press, the right press, and the press with source 4 armed. That
    // last one disarms the source and is refused, even with the tick modifier held.
    EXPECT_EQ(requests.lines, (QStringList{"status " + readout, "status " + readout, "refuse 20"}));
    EXPECT_FALSE(s.targetDragData(tgt(20), Qt::LeftButton));
}

TEST_F(SlotSelection, RightClickOnATargetOpensItsMenuWithoutChoosing) {
    Requests requests(s);
    EXPECT_TRUE(s.targetPressed(tgt(30), Qt::RightButton, {}));
    EXPECT_FALSE(s.targetPressed(nullptr, Qt::RightButton, {}));
    EXPECT_EQ(requests.lines, QStringList{"targetMenu 30"});
    EXPECT_EQ(s._targetSlot, -1);
}

TEST_F(SlotSelection, DragsCarryTheSlotWithTheLeftButtonFromOccupiedTiles) {
    std::unique_ptr<QMimeData> fromSource(s.sourceDragData(src(4), Qt::LeftButton));
    ASSERT_TRUE(fromSource);
    EXPECT_EQ(fromSource->data(shell::SlotDragFormats::sourceSlot()), "4");
    EXPECT_EQ(Controller::dragOverEffect(fromSource.get()), Controller::DropEffect::Copy);
    std::unique_ptr<QMimeData> fromTarget(s.targetDragData(tgt(10), Qt::LeftButton));
    ASSERT_TRUE(fromTarget);
    EXPECT_EQ(Controller::dragOverEffect(fromTarget.get()), Controller::DropEffect::Move);
    EXPECT_FALSE(s.sourceDragData(src(1), Qt::LeftButton));
    EXPECT_FALSE(s.sourceDragData(src(4), Qt::RightButton));
    EXPECT_FALSE(s.targetDragData(tgt(30), Qt::LeftButton));
    QMimeData other;
    other.setText("4");
    EXPECT_EQ(Controller::dragOverEffect(&other), Controller::DropEffect::None);
    EXPECT_EQ(Controller::dragOverEffect(nullptr), Controller::DropEffect::None);
}

TEST_F(SlotSelection, DropsPlaceMoveRefuseOrDoNothing) {
    s._targetSlots[20] = tileOf(20, QStringLiteral("Mine"), true);
    s._lockedSlots = {20};
    struct Case {
        QString format;
        QByteArray text;
        int onto;
        const char* request;  // "" for nothing
    };
    const QString source = shell::SlotDragFormats::sourceSlot();
    const QString target = shell::SlotDragFormats::targetSlot();
    // A source drop places into the empty slot 30, asks to place over the occupied 41 and is
    // refused by the locked 20; a target drop onto another slot moves, even though 11 is occupied.
    // Dropping 10 on itself does nothing, nor does text that is no number or lies outside 0 to
    // 127, such as "128" and "-1".
    const Case cases[] = {
        {source, "4", 30, "place 4 30"},
        {source, "4", 41, "placeOver 4 41 Tgt41"},
        {source, "4", 20, "refuse 20"},
        {target, "10", 11, "move 10 11"},
        {target, "10", 10, ""},
        {target, "x", 11, ""},
        {source, "", 30, ""},
        {target, "128", 11, ""},
        {target, "-1", 11, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Requests requests(s);
        QMimeData data;
        data.setData(c.format, c.text);
        const bool asked = s.targetDropped(tgt(c.onto), &data);
        const QStringList expected = QString::fromUtf8(c.request).isEmpty() ? QStringList{} : QStringList{c.request};
        EXPECT_EQ(requests.lines, expected);
        EXPECT_EQ(asked, !expected.isEmpty());
        // The recorder ends with this round while s lives on; without this, the next round's
        // signals would call lambdas that hold a dead object.
        s.disconnect();
    }
    Requests requests(s);
    EXPECT_FALSE(s.targetDropped(nullptr, nullptr));
    EXPECT_FALSE(s.targetDropped(tgt(20), nullptr));
    EXPECT_TRUE(requests.lines.isEmpty());
}

}  // namespace slot_selection_test
}  // namespace plexa::views
