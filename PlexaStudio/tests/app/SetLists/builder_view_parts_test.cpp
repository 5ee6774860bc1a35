// The Set Lists page without an engine: its controls at start, how its grids are scaled and
// paged, how it reads the engine's slot records, how it names imported sets; the bank-only
// sound record; the own-Set-List texts the page words its refusals with.
#include "Engine/bank_only_sound.hpp"
#include "Engine/into_my_set_list.hpp"
#include "Views/SetLists/builder_view.hpp"
#include "Views/SetLists/slot_tile_view.hpp"

#include "Shell/elided_label.hpp"
#include "Shell/slot_drag_formats.hpp"
#include "support/await_task.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace plexa::views {
namespace builder_view_parts_test {

using engine::Json;

// Checks the parts of the Set Lists page that work with no engine session behind them. A test that
// needs widgets makes its own BuilderView and finds its controls by object name, so those names
// are part of what is tested; the other tests call static helpers on plain values. JSON text goes
// through parsed() into the same readers that take the engine's records, and the results are
// compared field by field. No state passes from one test to the next. Tests that measure text or
// widths show the page and run the event loop first, because sizes settle only then.
Json parsed(const char* text) { return quorvex::parse_json(text); }

TEST(BuilderView, StartsWithTheEditingControlsOffAndTheBankOnlyButtonHidden) {
    BuilderView page;
    // These buttons act on a chosen slot or on copied ones, and a new page has neither, so each
    // must start disabled.
    for (const char* name : {"CopySelectedButton", "SlotInfoButton", "ColorButton", "RenameSlotButton",
                             "SaveCommentButton", "CutButton", "PasteButton", "DeleteButton"}) {
        auto* button = page.findChild<QPushButton*>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->isEnabled()) << name;
    }
    EXPECT_FALSE(page.findChild<QLineEdit*>("TargetSlotNameBox")->isEnabled());
    EXPECT_FALSE(page.findChild<QPlainTextEdit*>("TargetCommentBox")->isEnabled());
    // isHidden() is asked rather than isVisible(): the page itself is never shown here, so
    // isVisible() would be false for every child and prove nothing.
    EXPECT_TRUE(page.findChild<QPushButton*>("BankOnlyButton")->isHidden());
    EXPECT_EQ(page.findChild<QLabel*>("TargetSelCount")->text(), "Ctrl-click to select multiple");
    // With no set chosen there is no limit to measure against, so a dash stands in its place,
    // while the new set's side already reads as 0%.
    EXPECT_EQ(page.findChild<QLabel*>("SourceMemText")->text(), "0 B / —");
    EXPECT_EQ(page.findChild<QLabel*>("SourceMemHint")->text(), "Choose a set");
    EXPECT_EQ(page.findChild<QLabel*>("TargetMemHint")->text(), "0% of the keyboard's sample memory");
    // No engine yet: engine flows do nothing and the request buttons have no subscriber.
    page.findChild<QPushButton*>("UndoButton")->click();
    page.findChild<QPushButton*>("ExportButton")->click();
}

// Beside "In banks only (1)" the selection hint still reads whole, at the narrowest window too:
// it takes a second line rather than being cut.
TEST(BuilderView, TheSelectionHintReadsWholeBesideInBanksOnly) {
    for (const int width : {900, 1280}) {
        SCOPED_TRACE(width);
        BuilderView page;
        page.resize(width, 700);
        page.show();
        auto* bankOnly = page.findChild<QPushButton*>("BankOnlyButton");
        bankOnly->setText(QStringLiteral("In banks only (1)"));
        bankOnly->show();
        // The label's new width and height exist only after the layout has run, so pending events
        // are handled before anything is measured.
        QApplication::processEvents();
        auto* hint = page.findChild<QLabel*>("TargetSelCount");
        ASSERT_EQ(hint->text(), "Ctrl-click to select multiple");
        // Wraps the text at the label's present width with height to spare (10000), which gives
        // the room it really needs. A single word wider than the label would still push the width
        // past it, so both width and height are compared.
        const QRect needed =
            hint->fontMetrics().boundingRect(QRect(0, 0, hint->width(), 10000), Qt::TextWordWrap, hint->text());
        EXPECT_LE(needed.width(), hint->contentsRect().width());
        EXPECT_LE(needed.height(), hint->contentsRect().height());
        // An elided label would shorten its drawn text while text() still returned all of it, so
        // the comparison of text() above could not notice the cut.
        EXPECT_EQ(dynamic_cast<shell::ElidedLabel*>(hint), nullptr) << "a cut hint";
    }
}

TEST(BuilderView, FitSlotGridsGivesBothGridsTheSmallerScaleUpToOnePointSix) {
    struct Case {
        QSize source, target, box;
    };
    // The design size is 618 by 338. In the first case the source alone would allow 2 and the
    // target min(618/618, 400/338) = 1, so both boxes get 1. In the second both would allow over
    // 6, capped at 1.6: 988.8 by 540.8, cut down to whole pixels. In the third the source's 0.5
    // rules, however roomy the target is.
    const Case cases[] = {
        {{1236, 676}, {618, 400}, {618, 338}},
        {{4000, 3000}, {4000, 3000}, {988, 540}},
        {{309, 169}, {1000, 1000}, {309, 169}},
    };
    for (const Case& c : cases) {
        BuilderView page;
        page.findChild<QWidget*>("SourceGridSlot")->resize(c.source);
        page.findChild<QWidget*>("TargetGridSlot")->resize(c.target);
        // Called directly, since the page is not shown and the two sizes were set by hand. It
        // reads both panels before it sizes either box, as the smaller scale decides for both.
        page.fitSlotGrids();
        EXPECT_EQ(page.findChild<QWidget*>("SourceGridBox")->size(), c.box) << c.source.width();
        EXPECT_EQ(page.findChild<QWidget*>("TargetGridBox")->size(), c.box) << c.source.width();
    }
    // A panel without room leaves both boxes as they were.
    BuilderView page;
    // One side without width is enough to stop the fitting: the target has room for a scale of 1,
    // yet its box keeps the size a new page gives it.
    page.findChild<QWidget*>("SourceGridSlot")->resize(0, 400);
    page.findChild<QWidget*>("TargetGridSlot")->resize(800, 400);
    page.fitSlotGrids();
    EXPECT_EQ(page.findChild<QWidget*>("TargetGridBox")->size(), QSize(618, 338));
    // A zero side gives scale 0, the value that stands for no room.
    EXPECT_EQ(BuilderView::scaleFor({618, 0}), 0.0);
}

// The tile's texts follow it down to a readable size, then the detail line goes.
TEST(SlotTileView, TextsStayReadableAsTheTileShrinks) {
    using Sizes = SlotTileView::TextSizes;
    // 150 by 80 is one tile at scale 1: four of them and three gaps of 6 make 4 × 150 + 18 = 618
    // and 4 × 80 + 18 = 338, the grid's design size.
    const Sizes design = SlotTileView::textSizes({150, 80});
    EXPECT_EQ(design, (Sizes{10, 12.5, 10.5, SlotTileView::kSmallestText, true}));
    // The same tile at falling scales, from about 0.61 down to 0.2. The floors must hold at the
    // smallest too, where plain scaling would give a 10 point number only 2.
    for (const QSizeF tile : {QSizeF(92, 49), QSizeF(75, 40), QSizeF(60, 30), QSizeF(30, 16)}) {
        const Sizes sizes = SlotTileView::textSizes(tile);
        EXPECT_GE(sizes.number, SlotTileView::kSmallestText) << tile.width();
        EXPECT_GE(sizes.detail, SlotTileView::kSmallestText) << tile.width();
        EXPECT_GE(sizes.name, SlotTileView::kSmallestNameText) << tile.width();
    }
    // The detail line's cutoff lies somewhere between these two tile sizes; the texts never shrink
    // below their floor to keep it.
    EXPECT_TRUE(SlotTileView::textSizes({92, 49}).detailShown);
    EXPECT_FALSE(SlotTileView::textSizes({60, 30}).detailShown) << "no room for two readable lines";
}

// In a window of 1050 by 800 the page is about 860 wide: both grids keep readable texts and the
// panel headers say which side they are without being cut.
TEST(BuilderView, ANarrowPageKeepsItsTextsReadableAndItsHeadersWhole) {
    BuilderView page;
    page.resize(860, 700);
    page.show();
    QApplication::processEvents();
    // Fitting comes after the first round of events, when the panels have their laid-out sizes,
    // and before the second, which lets the rest of the page settle around the new boxes.
    page.fitSlotGrids();
    QApplication::processEvents();
    // The tiles share their grid's box four by four, 6 apart at the design's scale.
    for (const char* name : {"SourceGridBox", "TargetGridBox"}) {
        const QSize box = page.findChild<QWidget*>(name)->size();
        const double scale = box.width() / double(BuilderView::kGridWidth);
        ASSERT_GT(scale, 0) << name;
        EXPECT_LT(scale, 0.9) << name << ": the narrow page shrinks the grid";
        // Takes the three gaps off the box and shares the rest by four. At a scale of 0.5 the box
        // is 309 by 169, and (309 - 9) / 4 by (169 - 9) / 4 gives a tile of 75 by 40.
        const QSizeF tile((box.width() - 3 * 6 * scale) / 4, (box.height() - 3 * 6 * scale) / 4);
        const SlotTileView::TextSizes sizes = SlotTileView::textSizes(tile);
        EXPECT_GE(sizes.number, SlotTileView::kSmallestText) << name;
        EXPECT_GE(sizes.name, SlotTileView::kSmallestNameText) << name;
        EXPECT_TRUE(sizes.detailShown) << name << " " << tile.width() << "x" << tile.height();
    }
    for (const char* name : {"SourceCardTitle", "TargetHeader"}) {
        auto* header = page.findChild<shell::ElidedLabel*>(name);
        ASSERT_TRUE(header) << name;
        // 0x2026 is the ellipsis an elided label ends a cut text with. An empty text would pass
        // this check as well, so the next one asks for a word that must be there.
        EXPECT_FALSE(header->shownText().endsWith(QChar(0x2026))) << name << ": " << header->shownText().toStdString();
        EXPECT_TRUE(header->shownText().contains("SET")) << name << ": " << header->shownText().toStdString();
    }
}

TEST(BuilderView, RenderShowsSixteenSlotsOfAPageWithItsRangeAndArrows) {
    // render() takes QPointers, which do not own their widgets; the second vector keeps the tiles
    // alive until the test ends.
    std::vector<QPointer<SlotTileView>> views;
    std::vector<std::unique_ptr<SlotTileView>> owned;
    for (int i = 0; i < 16; ++i) {
        owned.push_back(std::make_unique<SlotTileView>());
        views.emplace_back(owned.back().get());
    }
    // Only slot 21 is in the map. Page 1 starts at 1 × 16 = 16, so it belongs in view 21 - 16 = 5,
    // and the other fifteen views must get an empty tile that still carries its own slot number.
    SlotTileMap slotMap;
    auto tile = std::make_shared<SlotTile>();
    tile->slot = 21;
    tile->name = QStringLiteral("Warm Pad");
    slotMap.insert(21, tile);
    QLabel range;
    QPushButton previous, next;
    BuilderView::render(views, slotMap, 1, &range, &previous, &next);
    EXPECT_EQ(range.text(), QStringLiteral("016 – 031"));
    EXPECT_TRUE(previous.isEnabled());
    EXPECT_TRUE(next.isEnabled());
    EXPECT_EQ(views[5]->tile()->name, "Warm Pad");  // row 2, column 2 of the grid
    EXPECT_EQ(views[0]->tile()->slot, 16);
    EXPECT_TRUE(views[0]->tile()->name.isEmpty());
    // The last page starts at 7 × 16 = 112 and ends at 127, the last of the 128 slots, so there is
    // nothing to go on to.
    BuilderView::render(views, slotMap, 7, &range, &previous, &next);
    EXPECT_EQ(range.text(), QStringLiteral("112 – 127"));
    EXPECT_FALSE(next.isEnabled());
    BuilderView::render(views, slotMap, 0, &range, &previous, &next);
    EXPECT_FALSE(previous.isEnabled());
}

TEST(BuilderView, ReadsSlotRecordsLeniently) {
    // The display name wins whenever it is a string, even an empty one; only null, as below, falls
    // back to the name. A field that is absent, here refBank, reads as -1, which keeps it apart
    // from bank 0.
    SlotTilePtr source = BuilderView::readSlot(parsed(R"({"slot":4,"displayName":"","name":"Piano","refType":0})"));
    EXPECT_EQ(source->slot, 4);
    EXPECT_EQ(source->name, "");  // an empty display name is the name shown
    EXPECT_EQ(source->refType, 0);
    EXPECT_EQ(source->refBank, -1);
    EXPECT_EQ(BuilderView::readSlot(parsed(R"({"slot":4,"displayName":null,"name":"Piano"})"))->name, "Piano");

    // A placement differs from a source slot: its number is under targetSlot and its type is a
    // word. Digits in a string are read as a number ("17" gives 17), and text that is no number
    // gives -1 instead of failing the whole record.
    SlotTilePtr placed = BuilderView::readPlacement(parsed(
        R"({"targetSlot":9,"name":"Pad","refType":"Program","refBank":"17","refPatch":"x","fileCount":2,"sampleSize":"1.5 MB"})"));
    EXPECT_EQ(placed->slot, 9);
    EXPECT_EQ(placed->refType, 1);
    EXPECT_EQ(placed->refBank, 17);
    EXPECT_EQ(placed->refPatch, -1);
    EXPECT_EQ(placed->fileCount, 2);
    EXPECT_EQ(placed->sampleSize, "1.5 MB");

    // The words are matched exactly, case included: "program" is unknown and gives -1. The other
    // way round, a number without a word is shown as a dash.
    const struct {
        const char* text;
        int index;
    } types[] = {{"Combination", 0}, {"Program", 1}, {"Song", 2}, {"program", -1}, {"", -1}};
    for (const auto& type : types) EXPECT_EQ(BuilderView::refTypeIndex(type.text), type.index) << type.text;
    EXPECT_EQ(BuilderView::refTypeName(5), QStringLiteral("—"));
    EXPECT_EQ(BuilderView::refTypeName(2), "Song");
    const Json numbers = parsed(R"([3, "7", 12])");
    EXPECT_EQ(BuilderView::slotNumbers(&numbers), (QList<int>{3, 7, 12}));
    EXPECT_TRUE(BuilderView::slotNumbers(nullptr).isEmpty());
}

// A folder is added only where a name occurs twice, so Studio stays bare. The label takes the last
// two parts of the path, split at either slash, because the saved paths may come from macOS or
// Windows.
TEST(BuilderView, ImportedSetsSharingANameShowTheirFolders) {
    std::vector<engine::PackageRow> rows(3);
    rows[0].id = "a";
    rows[0].name = "Live";
    rows[0].rootPath = "/Users/a/Sets/Live";
    rows[1].id = "b";
    rows[1].name = "Live";
    rows[1].rootPath = "C:\\Users\\a\\Backup\\Live";
    rows[2].id = "c";
    rows[2].name = "Studio";
    rows[2].rootPath = "/x/Studio";
    const std::vector<engine::BrowseSource> sources = BuilderView::donorSources(rows);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].label, "Live  (Sets/Live)");
    EXPECT_EQ(sources[1].label, "Live  (Backup/Live)");
    EXPECT_EQ(sources[2].label, "Studio");
    EXPECT_EQ(sources[1].packageId, "b");
    EXPECT_EQ(sources[1].kind, "donor");
}

TEST(BuilderView, TakesDropsOnlyFromItsOwnTiles) {
    BuilderView page;
    // Initialising with a null session must finish by itself, leaving tiles that can be sent
    // events.
    plexa::testing::await(page.initializeAsync(nullptr));
    QSignalSpy asked(&page.selection(), &SlotSelection::placeRequested);
    SlotTileView* target = page.targetTiles()[3];
    ASSERT_TRUE(target);
    // Slot-drag data that did not come from a tile of the page: another window, another program.
    std::unique_ptr<QMimeData> data(shell::SlotDragFormats::forSlot(shell::SlotDragFormats::sourceSlot(), 1));
    // The event is built by hand with no drag under way, so Qt has no source widget to report. The
    // data's format is the right one, which leaves the missing source tile as the ground for
    // refusal.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(asked.count(), 0);
    // Source tiles take no drops at all.
    EXPECT_FALSE(page.sourceTiles()[0]->acceptDrops());
    // The target tile does take drops in general, so the refusals above come from its handling of
    // the event and not from a closed widget.
    EXPECT_TRUE(target->acceptDrops());
}

// Covers the fallbacks between fields: bankName comes before bank, slot text is trimmed and padded
// (" 7 " becomes 007), and a row that lacks a target gets slot -1 in Set List 000.
TEST(BankOnlySound, ReadsTheStatesBankPlacementsAndWordsEachLine) {
    const Json state = parsed(R"({"bankPlacements":[
        {"name":"Warm Pad","type":"Program","sourceBank":"U-A","sourceSlot":"000","donorName":"LIVE",
         "bankName":"I-A","bank":"x","slot":" 7 ","targetSlot":4,"targetSetList":"002"},
        null,
        {"name":"Lead","type":"Combination","bank":"U-B","slot":"?"},
        {"name":"Jazz Organ","type":"Program","bankName":"","slot":"","placedAt":" USER-A 014 "},
        {"name":"Bass","type":"Program","bankName":"I-A","slot":"9","placedAt":"USER-A 015"}]})");
    // The null row is skipped without leaving a gap: five rows give four sounds, so Lead is
    // sounds[1], Jazz Organ sounds[2] and Bass sounds[3].
    const std::vector<engine::BankOnlySound> sounds = engine::BankOnlySound::allIn(state);
    ASSERT_EQ(sounds.size(), 4u);
    // Where the export's plan puts it, as the adding question said it, over the slot chosen for it
    // (a bank carried whole may have taken that); the chosen slot where the plan is not known.
    EXPECT_EQ(sounds[2].where(), "USER-A 014");
    // Bass has both a chosen slot, I-A 9, and a planned place; the planned place is the one named.
    EXPECT_EQ(sounds[3].where(), "USER-A 015");
    EXPECT_EQ(sounds[0].line(), QStringLiteral("Warm Pad  ·  Program from LIVE U-A 000  →  I-A 007"));
    EXPECT_EQ(sounds[0].targetSlot, 4);
    EXPECT_EQ(sounds[0].targetSetList, "002");
    EXPECT_EQ(sounds[1].bank, "U-B");
    // Lead has no planned place, and "?" is not a slot number, so the text promises no number at
    // all.
    EXPECT_EQ(sounds[1].where(), "a free slot of its bank (of another when it is full), chosen at export");
    EXPECT_EQ(sounds[1].targetSlot, -1);
    EXPECT_EQ(sounds[1].targetSetList, "000");
    EXPECT_TRUE(engine::BankOnlySound::allIn(parsed("{}")).empty());
}

TEST(IntoMySetList, WordsTheBuildersRefusalsAndHeader) {
    using engine::IntoMySetList;
    // The list's name is put in capitals after its number. A name that only repeats the number,
    // "Set List 005", is left out so that it is not said twice.
    EXPECT_EQ(IntoMySetList::header("005", "Stage Pianos"), "YOUR OWN SET LIST 005 STAGE PIANOS");
    EXPECT_EQ(IntoMySetList::header("005", "Set List 005"), "YOUR OWN SET LIST 005");
    EXPECT_EQ(IntoMySetList::lockedSlotRefused(7, "005", "Stage Pianos", " Grand "),
              "Slot 007 of your Set List 005 Stage Pianos holds your sound Grand. Your own sounds are never "
              "replaced: choose an empty slot.");
    const QString start = "To your Set List 005. The used slots of your list are skipped: your own sounds are never replaced.";
    // The last two arguments are the sounds in the list and how many of their slots are taken.
    // With none taken nothing is added to the opening sentences; with 3 of 10 taken, 10 - 3 = 7
    // are left to add; with all taken the count gives way to a plain "nothing".
    EXPECT_EQ(IntoMySetList::wholeListInto("005", "", 10, 0), start);
    EXPECT_EQ(IntoMySetList::wholeListInto("005", "", 10, 3), start + " 3 of the slots are used there, so 7 sounds would be added.");
    EXPECT_EQ(IntoMySetList::wholeListInto("005", "", 10, 10), start + " All 10 slots are used there, so nothing would be added.");
    // One sound: no "All 1 slots", no "1 of the slots are".
    EXPECT_EQ(IntoMySetList::wholeListInto("005", "", 1, 1), start + " Its slot is used there, so nothing would be added.");
    EXPECT_EQ(IntoMySetList::wholeListInto("005", "", 2, 1), start + " 1 of the slots is used there, so 1 sound would be added.");
    EXPECT_EQ(IntoMySetList::yourSoundStays(3, "Grand"), "slot 003 holds your sound Grand, which stays as it is.");
    // A name of spaces alone counts as no name, so the sentence speaks of the slot instead of
    // printing a blank.
    EXPECT_EQ(IntoMySetList::yourSoundStays(3, "  "), "slot 003 is used in your Set List, and stays as it is.");
}

}  // namespace builder_view_parts_test
}  // namespace plexa::views
