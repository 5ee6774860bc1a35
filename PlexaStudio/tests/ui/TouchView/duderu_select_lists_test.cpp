// The DUDERU select lists and text entry page: rows, tabs and the More tabs from the catalogue,
// presses on rows, tabs and the scroller, the on-screen keyboard's keys and labels, text entry
// presses and the caret keeping its line in view, checked by state and by pixels.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_text.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plexa::touchview {
namespace {

using DialogLayout = DuderuSetListScreen::DialogLayout;
using Kind = DuderuSetListScreen::KeyKind;

// Draws a select list on its own, whatever the rest of the dialog drawing does.
class ListsProbe : public DuderuSetListScreen {
public:
    using DuderuSetListScreen::drawList;
    // Draws at 800 by 600 without scaling, so a point in the layout is also the pixel to look at
    // in the result.
    QImage renderList(const SetListScreen& screen) {
        QImage image(800, 600, QImage::Format_RGB32);
        // A loud ground colour: a spot that drawList() leaves bare shows magenta and does not pass
        // for one of the list's own colours.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        // Smoothed edges hold blended colours, so exact colour checks have to sample flat areas,
        // away from outlines and letters.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        drawList(painter, screen);
        return image;
    }
};

// The label is repeated in each name, so a row's text tells which bank it came from: label "GM"
// with 2 names gives "GM sound 0" and "GM sound 1".
TouchViewBank listsBank(const QString& label, int deviceId, int names) {
    TouchViewBank bank;
    bank.kind = SlotKind::Program;
    bank.deviceId = deviceId;
    bank.label = label;
    // The label is put in before the number, so a label that itself held a marker such as %1 would
    // receive the number in its place.
    for (int i = 0; i < names; ++i) bank.names.append(QStringLiteral("%1 sound %2").arg(label).arg(i));
    return bank;
}

// Returns the centre of the first key with this kind and character. Keys such as LF, Page Down and
// OK carry a null character, which is the default here, so for those the kind is enough.
QPointF keyCentre(Kind kind, QChar character = QChar()) {
    for (const auto& key : DuderuSetListScreen::keys()) {
        if (key.kind == kind && key.character == character) return key.r.center();
    }
    // The failure is recorded but the test runs on with the point (0, 0), so later failures in the
    // same test may only follow from this one.
    ADD_FAILURE() << "no such key";
    return {};
}
// Takes the key's own character, not its shifted label: an exclamation mark is typed with Shift
// and then charKey('1').
QPointF charKey(char c) { return keyCentre(Kind::Char, QLatin1Char(c)); }

// Counts pixels of exactly this colour. The right and bottom edges are left out, so a key of 59 by
// 38 covers 2242 pixels. Blended pixels do not count, so compare the result with zero and not with
// an expected area of ink.
int pixelsOf(const QImage& image, const QRectF& rect, const QColor& colour) {
    int count = 0;
    for (int y = static_cast<int>(rect.top()); y < static_cast<int>(rect.bottom()); ++y) {
        for (int x = static_cast<int>(rect.left()); x < static_cast<int>(rect.right()); ++x) {
            if (image.pixelColor(x, y) == colour) ++count;
        }
    }
    return count;
}

// A function and not a constant, so the font is measured when a test asks and not while statics
// are being initialised.
double textLineHeight() { return TouchViewText::textEdit().lineHeight(); }

// ---- the keyboard ----

TEST(DuderuSetListScreen, KeyboardHasSixtySevenKeysInDrawingOrder) {
    const auto& keys = DuderuSetListScreen::keys();
    // Fatal, because the fixed indexes below run up to 66. Tests further down also rely on this
    // order: index 47 is the line feed key and 63 is the Clipboard key.
    ASSERT_EQ(keys.size(), 67u);
    EXPECT_EQ(&keys, &DuderuSetListScreen::keys());  // built once
    // The character keys come first, in rows of 12, 12, 12 and 11, which makes 47 at indexes 0 to
    // 46.
    EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const auto& k) { return k.kind == Kind::Char; }), 47);
    EXPECT_EQ(keys[0], (DuderuSetListScreen::KeyCap{QRectF(12, 330, 59, 38), Kind::Char, QStringLiteral("1"), QLatin1Char('1')}));
    EXPECT_EQ(keys[11].character, QLatin1Char(')'));
    // Each row starts 10 pixels further right and 44 lower than the one above: (12, 330), (22,
    // 374), (32, 418), (42, 462).
    EXPECT_EQ(keys[12].r, QRectF(22, 374, 59, 38));
    EXPECT_EQ(keys[23].character, QChar(0x60));
    // Keys sit 64 apart, 59 wide with a gap of 5, so the twelfth key of this row starts at 32 +
    // 704 = 736.
    EXPECT_EQ(keys[35].r, QRectF(32 + 64 * 11, 418, 59, 38));
    EXPECT_EQ(keys[46], (DuderuSetListScreen::KeyCap{QRectF(42 + 64 * 10, 462, 59, 38), Kind::Char, QStringLiteral("\\"), QLatin1Char('\\')}));
    // This key spans two rows: 38 + 6 + 38 = 82 high. It begins at 746, 5 past the last character
    // key, which ends at 682 + 59 = 741.
    EXPECT_EQ(keys[47], (DuderuSetListScreen::KeyCap{QRectF(746, 462, 48, 82), Kind::LineFeed, QStringLiteral("LF"), QChar()}));
    EXPECT_EQ(keys[48].label, QStringLiteral("Page\nUp"));
    EXPECT_EQ(keys[49].label, QString(QChar(0x2191)));
    EXPECT_EQ(keys[57], (DuderuSetListScreen::KeyCap{QRectF(12, 550, 48, 38), Kind::PageDown, QStringLiteral("Page\nDown"), QChar()}));
    EXPECT_EQ(keys[63].r, QRectF(356, 550, 74, 38));
    // The right edge, 682 + 112 = 794, lines up with that of the line feed key, 746 + 48.
    EXPECT_EQ(keys[66], (DuderuSetListScreen::KeyCap{QRectF(682, 550, 112, 38), Kind::Ok, QStringLiteral("OK"), QChar()}));
    // The sixth row follows the same 44-pixel step: 330 + 5 * 44 = 550.
    EXPECT_EQ(DialogLayout::kKeyRowTops[5], 550);
}

TEST(DuderuSetListScreen, KeyLabelsFollowShiftAndLock) {
    struct Case {
        bool shift;
        bool lock;
        QChar character;
        QString label;
    };
    // Shift picks a key's second character, while Lock only turns letters into capitals: "1" stays
    // "1" under Lock, but the accented letter changes. Both together still give "A"; they do not
    // cancel out.
    const std::vector<Case> cases = {
        {false, false, QLatin1Char('a'), QStringLiteral("a")},  {false, true, QLatin1Char('a'), QStringLiteral("A")},
        {true, false, QLatin1Char('1'), QStringLiteral("!")},   {true, true, QLatin1Char('a'), QStringLiteral("A")},
        {false, true, QLatin1Char('1'), QStringLiteral("1")},   {true, false, QChar(0x60), QStringLiteral("~")},
        {false, true, QChar(0xE9), QString(QChar(0xC9))},       {true, false, QLatin1Char('\\'), QStringLiteral("|")},
    };
    for (const Case& c : cases) {
        SetListScreen screen(duderuSample(), 0);
        // Both are toggles, so each case needs its own new screen, on which they start switched
        // off.
        if (c.shift) screen.toggleShift();
        if (c.lock) screen.toggleLock();
        EXPECT_EQ(DuderuSetListScreen::keyLabel(screen, c.character), c.label) << c.shift << c.lock << QString(c.character).toStdString();
    }
}

// ---- list views ----

TEST(DuderuSetListScreen, ListOfEachKind) {
    ScreenFixedCatalogue catalogue;
    catalogue.setListNameList = {QStringLiteral("Opening"), QStringLiteral("Ballads")};
    catalogue.categoryList = {QStringLiteral("Keys"), QStringLiteral("Pads")};
    // The row text is built from the label, the number padded to three digits and the name: "I-A
    // 007: Grand". The same two sounds are expected whichever category is asked for.
    catalogue.soundList = {{SlotKind::Program, 0, 7, QStringLiteral("I-A"), QStringLiteral("Grand")},
                           {SlotKind::Program, 2, 12, QStringLiteral("I-C"), QStringLiteral("Strings")}};
    catalogue.bankList = {listsBank(QStringLiteral("I-A"), 0, 3), listsBank(QStringLiteral("GM"), 6, 2)};
    struct Case {
        const char* name;
        int kind;
        QString category;
        std::function<void(SetListScreen&)> open;
        QString title;
        int rows;
        QString firstRow;
        int tabs;
        int tab;
    };
    // A tab of -1 means that none is marked: "Brass" is not among the two categories, yet the rows
    // are still listed. The set lists have four tabs, each covering 32 of the 128 numbers.
    const std::vector<Case> cases = {
        {"set lists", 1, {}, [](SetListScreen& s) { s.openSetListSelect(); }, QStringLiteral("Set List Select"), 128,
         QStringLiteral("000: Opening"), 4, 0},
        {"category", 1, QStringLiteral("Pads"), [](SetListScreen& s) { s.openCategorySelect(); }, QStringLiteral("Category/Program Select"), 2,
         QStringLiteral("I-A 007: Grand"), 2, 1},
        {"absent category", 0, QStringLiteral("Brass"), [](SetListScreen& s) { s.openCategorySelect(); },
         QStringLiteral("Category/Combination Select"), 2, QStringLiteral("I-A 007: Grand"), 2, -1},
        {"programs", 1, {}, [](SetListScreen& s) { s.openSoundSelect(); }, QStringLiteral("Bank/Program Select"), 3,
         QStringLiteral("000: I-A sound 0"), 2, 0},
        {"combinations", 0, {}, [](SetListScreen& s) { s.openSoundSelect(); }, QStringLiteral("Bank/Combination Select"), 3,
         QStringLiteral("000: I-A sound 0"), 2, 0},
        {"songs", 2, {}, [](SetListScreen& s) { s.openSoundSelect(); }, QStringLiteral("Song Select"), 3, QStringLiteral("000: I-A sound 0"), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchViewSetList list = duderuSample();
        // The slot's kind decides the title: 0 gives Combination, 1 gives Program and 2 gives
        // Song. It is set before the screen is built from the list.
        list.slotList[0].kind = c.kind;
        list.slotList[0].category = c.category;
        SetListScreen screen(list, 0);
        screen.setCatalogue(&catalogue);
        // Opens the list only after the catalogue is in place, the order used throughout these
        // tests.
        c.open(screen);
        const auto view = DuderuSetListScreen::listOf(screen);
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.rows.size(), c.rows);
        if (!view.rows.isEmpty()) {
            EXPECT_EQ(view.rows.front(), c.firstRow);
        }
        EXPECT_EQ(view.tabs.size(), c.tabs);
        EXPECT_EQ(view.tab, c.tab);
        EXPECT_FALSE(view.more);
    }
}

TEST(DuderuSetListScreen, SetListSelectListsAllNumbersWithTheListsOwnName) {
    ScreenFixedCatalogue catalogue;
    // The sixth entry, index 5, differs on purpose from the name of the open set list, so the row
    // for 005 shows which of the two wins.
    catalogue.setListNameList = {QStringLiteral("Opening"), QStringLiteral("Ballads"), QStringLiteral("Jazz"), QStringLiteral("Rock"),
                                 QStringLiteral("Pop"), QStringLiteral("Stored name")};
    SetListScreen screen(duderuSample(), 0);
    screen.setCatalogue(&catalogue);
    screen.openSetListSelect();
    const auto view = DuderuSetListScreen::listOf(screen);
    ASSERT_EQ(view.rows.size(), 128);
    // The open list is number 5, and its own name "Live Set" takes the place of the catalogue's
    // "Stored name".
    EXPECT_EQ(view.rows[5], QStringLiteral("005: Live Set"));
    // The catalogue ends at number 5. Later numbers keep their row, with nothing after the colon,
    // so they can still be chosen.
    EXPECT_EQ(view.rows[6], QStringLiteral("006: "));
    EXPECT_EQ(view.rows[127], QStringLiteral("127: "));
    EXPECT_EQ(view.tabs, (QStringList{"000-031", "032-063", "064-095", "096-127"}));
    EXPECT_EQ(view.choice, 5);

    SetListScreen bare(duderuSample(), 0);
    bare.openSetListSelect();  // without a catalogue only the list's own name shows
    EXPECT_EQ(DuderuSetListScreen::listOf(bare).rows[0], QStringLiteral("000: "));
}

TEST(DuderuSetListScreen, GmBanksNumberFromG001) {
    ScreenFixedCatalogue catalogue;
    catalogue.bankList = {listsBank(QStringLiteral("I-A"), 0, 2), listsBank(QStringLiteral("GM"), 6, 2), listsBank(QStringLiteral("g(1)"), 7, 2),
                          listsBank(QStringLiteral("G"), 8, 2)};
    // GM and g(1) count from G001 while other banks count from 000. The plain "G" bank shows that
    // a label beginning with that letter is not enough.
    const std::vector<std::pair<int, QString>> cases = {
        {0, QStringLiteral("000: I-A sound 0")}, {1, QStringLiteral("G001: GM sound 0")}, {2, QStringLiteral("G001: g(1) sound 0")},
        {3, QStringLiteral("000: G sound 0")}};
    for (const auto& [bank, first] : cases) {
        SetListScreen screen(duderuSample(), 0);
        screen.setCatalogue(&catalogue);
        screen.openSoundSelect();
        // Set after opening, since the dialog starts out on a bank of its own.
        screen.setBankIndex(bank);
        const auto view = DuderuSetListScreen::listOf(screen);
        EXPECT_EQ(view.rows.front(), first) << bank;
        EXPECT_EQ(view.tab, bank);
    }
    SetListScreen screen(duderuSample(), 0);
    screen.setCatalogue(&catalogue);
    screen.openSoundSelect();
    // The catalogue has four banks, so listOf() has to cope with an index past the end and answer
    // with no rows.
    screen.setBankIndex(9);  // no such bank: no rows
    EXPECT_TRUE(DuderuSetListScreen::listOf(screen).rows.isEmpty());
}

// ---- list presses ----

struct ListsRig {
    // Opens the sound list over made-up banks. Device ids start at 100, so a call that passed on
    // the bank's index in place of its id would show: bank 1 must come out as 101. Forty names
    // make one full page of 32 rows and a second with 8.
    explicit ListsRig(double scale, int banks = 2, int names = 40) : rig(duderuSample(), 0, true, scale) {
        for (int i = 0; i < banks; ++i) catalogue.bankList.push_back(listsBank(QStringLiteral("B%1").arg(i), 100 + i, names));
        rig.state.setCatalogue(&catalogue);
        rig.state.openSoundSelect();
    }
    // Declared before the rig, so it is destroyed after it. The rig's state is given a pointer to
    // this object, and swapping the two fields would leave that pointer dangling while the rig is
    // torn down.
    ScreenFixedCatalogue catalogue;
    DuderuRig rig;
};

TEST(DuderuSetListScreen, SixteenBanksShowTheMoreTabs) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        ListsRig lists(scale, 20);
        DuderuRig& rig = lists.rig;
        auto view = DuderuSetListScreen::listOf(rig.state);
        EXPECT_TRUE(view.more);
        // Of the 17 places in the tab column, 0 to 14 hold banks; 15 and 16 are the two More tabs
        // and are not part of this list.
        ASSERT_EQ(view.tabs.size(), 15);
        EXPECT_EQ(view.tabs.back(), QStringLiteral("B14"));
        rig.tap(DialogLayout::tab(16).center());
        EXPECT_TRUE(rig.state.moreBanks());
        view = DuderuSetListScreen::listOf(rig.state);
        EXPECT_EQ(view.tabs, (QStringList{"B15", "B16", "B17", "B18", "B19"}));
        // The current bank is still 0, and the second half begins at bank 15, so the tab is 0 - 15
        // = -15. A negative value means that the current bank is not among the tabs shown.
        EXPECT_EQ(view.tab, -15);
        // Leaves page 0 first, so that the tab press below can be seen to bring the list back to
        // it.
        rig.state.setListPage(1);
        rig.tap(DialogLayout::tab(1).center());
        // Tab 1 of the second half is bank 15 + 1 = 16.
        EXPECT_EQ(rig.state.bankIndex(), 16);
        EXPECT_EQ(rig.state.listPage(), 0);
        EXPECT_EQ(DuderuSetListScreen::listOf(rig.state).tab, 1);
        // The upper More tab changes only which half is shown. The chosen bank stays 16, although
        // its tab is now out of view.
        rig.tap(DialogLayout::tab(15).center());
        EXPECT_FALSE(rig.state.moreBanks());
        EXPECT_EQ(rig.state.bankIndex(), 16);
        rig.tap(QPointF(430, 570));  // below the tabs, off every control: nothing
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SoundSelect);
    }
    // Fifteen banks just fill places 0 to 14, so no More tabs are called for.
    ListsRig fifteen(1.0, 15);
    EXPECT_FALSE(DuderuSetListScreen::listOf(fifteen.rig.state).more);
}

TEST(DuderuSetListScreen, RowScrollerAndOkPresses) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        ListsRig lists(scale);
        DuderuRig& rig = lists.rig;
        rig.tap(DialogLayout::item(3).center());
        EXPECT_EQ(rig.state.listChoice(), 3);
        rig.tap(DialogLayout::item(20).center());
        EXPECT_EQ(rig.state.listChoice(), 20);
        rig.tap(QPointF(767, 474));  // right scroller button
        EXPECT_EQ(rig.state.listPage(), 1);
        // Forty rows at 32 a page make two pages, 0 and 1, so the button has to stop at 1.
        rig.tap(QPointF(767, 474));  // no third page
        EXPECT_EQ(rig.state.listPage(), 1);
        rig.tap(DialogLayout::item(5).center());
        // The choice counts over the whole list and not the page: 32 + 5 = 37.
        EXPECT_EQ(rig.state.listChoice(), 37);
        // The spy starts here, after the earlier presses, so its count covers just the press on
        // the empty row: that must not even announce a change.
        QSignalSpy changes(&rig.state, &SetListScreen::changed);
        rig.tap(DialogLayout::item(10).center());  // row 42 of 40: beyond the last
        EXPECT_EQ(rig.state.listChoice(), 37);
        EXPECT_EQ(changes.count(), 0);
        rig.tap(QPointF(101, 474));  // left scroller button
        EXPECT_EQ(rig.state.listPage(), 0);
        // With two pages each takes half of the track, and a press on a half goes straight to that
        // page.
        rig.tap(QPointF(600, 474));  // the track's right half is page 2
        EXPECT_EQ(rig.state.listPage(), 1);
        rig.tap(QPointF(200, 474));
        EXPECT_EQ(rig.state.listPage(), 0);
        rig.tap(DialogLayout::tab(1).center());
        EXPECT_EQ(rig.state.bankIndex(), 1);
        rig.tap(DialogLayout::item(2).center());
        rig.tap(QPointF(680, 547));  // OK
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
        // The call carries the bank's device id, 101, and the row, 2. It is the only one, so
        // browsing pages, rows and tabs told the host nothing before OK.
        EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSound(0, 1, 101, 2)")});
        rig.state.openSoundSelect();
        rig.tap(QPointF(591, 547));  // Cancel
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
        // Still the one call from OK above: Cancel closes the list without sending anything.
        EXPECT_EQ(rig.host.calls.size(), 1);
        EXPECT_EQ(rig.unavailable.count(), 0);
    }
}

TEST(DuderuSetListScreen, FindAndVariationOnlyReport) {
    ScreenFixedCatalogue catalogue;
    for (const char* label : {"GM", "g(1)", "g(d)", "I-A"}) catalogue.bankList.push_back(listsBank(QString::fromLatin1(label), 0, 3));
    for (int bank = 0; bank < 4; ++bank) {
        // Odd banks run at scale 1.5 and even ones at 1.0, so both scales are covered without a
        // second loop.
        DuderuRig rig(duderuSample(), 0, true, bank % 2 ? 1.5 : 1.0);
        rig.state.setCatalogue(&catalogue);
        rig.state.openSoundSelect();
        rig.state.setBankIndex(bank);
        // The variation button is pressed first and Find second, and the reports are checked in
        // that order. The outcome is the same for each bank, the GM ones included.
        rig.tap(QPointF(313, 547));
        rig.tap(QPointF(748, 547));
        // Fatal, because the lines below read the reports at 0 and 1.
        ASSERT_EQ(rig.unavailable.count(), 2) << bank;
        EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), QStringLiteral("The GM variation banks g(1)-g(9)"));
        EXPECT_EQ(rig.unavailable.at(1).at(0).toString(), QStringLiteral("Find"));
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SoundSelect);
        EXPECT_EQ(rig.state.bankIndex(), bank);
    }
}

TEST(DuderuSetListScreen, SetListSelectPressesPagesAndChooses) {
    ScreenFixedCatalogue catalogue;
    DuderuRig rig(duderuSample(), 0, true, 1.5);
    QSignalSpy chosen(&rig.state, &SetListScreen::setListChosen);
    rig.state.setCatalogue(&catalogue);
    rig.state.openSetListSelect();
    // On this list the tabs are the pages: tab 3 shows 096 to 127, so its last row is 3 * 32 + 31
    // = 127. The catalogue holds no names, which does not stop a number from being chosen.
    rig.tap(DialogLayout::tab(3).center());
    EXPECT_EQ(rig.state.listPage(), 3);
    rig.tap(DialogLayout::item(31).center());
    EXPECT_EQ(rig.state.listChoice(), 127);
    rig.tap(QPointF(101, 474));  // no scroller and no find button on this list
    rig.tap(QPointF(748, 547));
    EXPECT_EQ(rig.state.listPage(), 3);
    EXPECT_EQ(rig.unavailable.count(), 0);
    rig.tap(QPointF(680, 547));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    // OK announces the number once through the signal. The check is fatal because the next line
    // reads that first entry.
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 127);
}

TEST(DuderuSetListScreen, CategoryTabsChooseTheCategory) {
    ScreenFixedCatalogue catalogue;
    catalogue.categoryList = {QStringLiteral("Keys"), QStringLiteral("Pads")};
    catalogue.soundList = {{SlotKind::Program, 2, 12, QStringLiteral("I-C"), QStringLiteral("Strings")}};
    DuderuRig rig;
    rig.state.setCatalogue(&catalogue);
    rig.state.openCategorySelect();
    rig.tap(DialogLayout::tab(1).center());
    EXPECT_EQ(rig.state.category(), QStringLiteral("Pads"));
    EXPECT_EQ(DuderuSetListScreen::listOf(rig.state).tab, 1);
    rig.tap(DialogLayout::item(0).center());
    rig.tap(QPointF(680, 547));
    // The sound's own device id 2 and number 12 are sent, not its row, which is 0.
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSound(0, 1, 2, 12)")});
}

// ---- list drawing ----

TEST(DuderuSetListScreen, ListDrawsChosenRowTabsScrollerAndMoreTabs) {
    ListsRig lists(1.0, 20);
    SetListScreen& state = lists.rig.state;
    // Choice 33 on page 1 is row 33 - 32 = 1, so item(1) must be drawn as the chosen one. The page
    // is set last, since choosing a bank by its tab takes the list back to page 0.
    state.setBankIndex(2);
    state.setListChoice(33);
    state.setListPage(1);
    ListsProbe probe;
    // The palette is shared between tests, so the record of missed names is compared before and
    // after the drawing and not expected to be empty.
    const QStringList missedBefore = TouchViewPalette::duderu()->missedNames();  // other tests ask for missing names on purpose
    const QImage image = probe.renderList(state);
    const QRectF chosen = DialogLayout::item(1);
    // Sampled 4 pixels in from the right edge, where no text of these short names reaches, so the
    // row's ground colour is seen.
    EXPECT_EQ(pixelAt(image, chosen.right() - 4, chosen.center().y()), duderuColour("ListChosen"));
    EXPECT_EQ(pixelAt(image, DialogLayout::item(2).right() - 4, DialogLayout::item(2).center().y()), duderuColour("ListRow"));
    EXPECT_EQ(pixelAt(image, chosen.x() + 10, chosen.y() + 3), duderuColour("ListChosen"));
    EXPECT_EQ(pixelAt(image, chosen.x() + 10, 101), duderuColour("ListRowLine"));  // the chosen row keeps its bottom line
    EXPECT_EQ(pixelAt(image, DialogLayout::item(3).x() + 10, 152), duderuColour("ListRowLine"));
    EXPECT_EQ(pixelAt(image, 433, DialogLayout::item(4).center().y()), duderuColour("ListRowLine"));
    EXPECT_GT(pixelsOf(image, chosen, duderuColour("ListChosenText")), 0);
    // Current tab widened over the bar, the others outlined.
    EXPECT_EQ(pixelAt(image, 27, DialogLayout::tab(2).y() + 4), duderuColour("ListTabSelected"));
    EXPECT_EQ(pixelAt(image, 90, DialogLayout::tab(2).y() + 4), duderuColour("ListTabSelected"));
    EXPECT_EQ(pixelAt(image, 27, DialogLayout::tab(0).y() + 4), duderuColour("ListTab"));
    EXPECT_EQ(pixelAt(image, 24, DialogLayout::tab(0).center().y()), duderuColour("ListBorder"));
    // The tabs are 25.5 high and start at 51, so 17 of them end at 484.5. The sample lies 2 above
    // that, where the bar beside the tabs must still be painted.
    EXPECT_EQ(pixelAt(image, 89, 51 + 25.5 * 17 - 2), duderuColour("ListTabSelected"));
    // Two pages of 40 rows on page 2: the thumb sits on the track's right half.
    EXPECT_EQ(pixelAt(image, 600, 474), duderuColour("DialogButton"));
    EXPECT_EQ(pixelAt(image, 200, 474), duderuColour("DialogBody"));
    // The More tabs: the upper one dim while the first half shows, its arrow in the text's colour.
    const TextStyle& row = TouchViewText::listRow();
    // The arrow follows the label, so its position is worked out from the measured text: 10 of
    // inset, the width of "More..." and 4 more. It therefore moves along with the font.
    const double arrowX = DialogLayout::tab(15).x() + 10 + TouchViewText::measure(QStringLiteral("More..."), row) + 4;
    EXPECT_EQ(pixelAt(image, arrowX, DialogLayout::tab(15).center().y() + 1.5), duderuColour("DialogButtonTextDisabled"));
    // The first half is showing, so the lower tab is the one that leads somewhere and keeps the
    // normal text colour.
    EXPECT_EQ(pixelAt(image, arrowX, DialogLayout::tab(16).center().y() - 1.5), duderuColour("ListTabText"));
    EXPECT_EQ(TouchViewPalette::duderu()->missedNames(), missedBefore) << TouchViewPalette::duderu()->missedNames().join(", ").toStdString();
}

// ---- text entry ----

TEST(DuderuSetListScreen, TypingOnTheKeysThroughTheControl) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        DuderuRig rig(duderuSample(), 0, true, scale);
        rig.state.openTextEdit(TextTarget::SlotName);
        for (const char c : {'p', 'a', 'd'}) rig.tap(charKey(c));
        rig.tap(keyCentre(Kind::Shift));
        rig.tap(charKey('1'));
        rig.tap(keyCentre(Kind::Space));
        rig.tap(keyCentre(Kind::Lock));
        rig.tap(charKey('x'));
        EXPECT_EQ(rig.state.text(), QStringLiteral("pad! X"));
        // A name is a single line, so the line feed and the keys that move between lines must
        // leave both the text and the caret, at 6, as they were.
        for (const Kind kind : {Kind::LineFeed, Kind::Up, Kind::Down, Kind::PageUp, Kind::PageDown}) rig.tap(keyCentre(kind));
        EXPECT_EQ(rig.state.text(), QStringLiteral("pad! X"));  // disabled for a name
        EXPECT_EQ(rig.state.cursor(), 6);
        rig.tap(keyCentre(Kind::Home));
        EXPECT_EQ(rig.state.cursor(), 0);
        rig.tap(keyCentre(Kind::Right));
        // Home and Right leave the caret at 1, so Delete takes the "a" out of "pad! X".
        rig.tap(keyCentre(Kind::Delete));
        EXPECT_EQ(rig.state.text(), QStringLiteral("pd! X"));
        rig.tap(keyCentre(Kind::Select));
        // Select fixes one end of the selection at the caret. End goes to 5 and Left back to 4, so
        // Copy takes positions 1 to 3, which are "d! " with its trailing space.
        EXPECT_EQ(rig.state.selectionAnchor(), 1);
        rig.tap(keyCentre(Kind::End));
        rig.tap(keyCentre(Kind::Left));
        rig.tap(keyCentre(Kind::Copy));
        EXPECT_EQ(rig.state.clips(), QStringList{QStringLiteral("d! ")});
        rig.tap(keyCentre(Kind::End));
        rig.tap(keyCentre(Kind::Paste));
        // The paste lands after the "X" and replaces nothing, so the selection is no longer in
        // force once Copy and End have been pressed.
        EXPECT_EQ(rig.state.text(), QStringLiteral("pd! Xd! "));
        rig.tap(keyCentre(Kind::Clipboard));
        ASSERT_EQ(rig.unavailable.count(), 1);
        EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), QStringLiteral("The Clipboard list"));
        rig.tap(QPointF(400, 70));  // heading bar: nothing
        rig.tap(QPointF(400, 60));
        EXPECT_EQ(rig.state.text(), QStringLiteral("pd! Xd! "));
        rig.tap(keyCentre(Kind::Ok));
        EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
        // The trailing space that was pasted is gone from the name sent to the host, although the
        // entry still showed it.
        EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSlotName(0,pd! Xd!)")});
    }
}

TEST(DuderuSetListScreen, CommentKeysLineFeedClearAndCancel) {
    DuderuRig rig;
    rig.state.openTextEdit(TextTarget::Comment);
    rig.tap(keyCentre(Kind::LineFeed));
    // The stored comment has 20 characters and the caret starts at its end, so the line feed is
    // added there and opens an empty third line.
    EXPECT_EQ(rig.state.text(), QStringLiteral("Warm pad\nSplit at C4\n"));
    rig.tap(keyCentre(Kind::Up));
    EXPECT_EQ(rig.state.cursor(), 9);  // start of the line above
    rig.tap(keyCentre(Kind::PageUp));
    // One page up from the second line would pass the top, so the caret stops at the start of the
    // text. Page Down below stops at its end in the same way.
    EXPECT_EQ(rig.state.cursor(), 0);
    rig.tap(keyCentre(Kind::Down));
    EXPECT_EQ(rig.state.cursor(), 9);
    rig.tap(keyCentre(Kind::PageDown));
    EXPECT_EQ(rig.state.cursor(), rig.state.text().size());
    rig.tap(keyCentre(Kind::Clear));
    EXPECT_TRUE(rig.state.text().isEmpty());
    rig.tap(keyCentre(Kind::Cancel));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    // Cancel throws the cleared text away; the host must not receive an empty comment.
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

TEST(DuderuSetListScreen, TextAreaPressPlacesTheCaret) {
    for (const double scale : {1.0, 1.5}) {
        DuderuRig rig(duderuSample(), 0, true, scale);
        rig.state.openTextEdit(TextTarget::Comment);
        const auto layout = DuderuSetListScreen::textEditLayout(rig.state);
        const QPointF origin = rig.control.textOrigin();
        const QTextLine second = layout->lineAt(1);
        // Two pixels left of the middle of the character at 12, so the nearer gap is the one
        // before it and the caret must go to 12, not 13. The positions count over the whole text,
        // where the second line starts at 9.
        const double x = (second.cursorToX(12) + second.cursorToX(13)) / 2.0 - 2.0;
        // Layout positions are relative to the text, so the origin is added to reach the screen.
        // Half a line height puts the press in the middle of the line.
        rig.tap(origin + QPointF(x, second.y() + textLineHeight() / 2));
        EXPECT_EQ(rig.state.cursor(), 12) << scale;
        rig.tap(QPointF(700, 300));  // below the text: the end of the last line
        EXPECT_EQ(rig.state.cursor(), rig.state.text().size()) << scale;
    }
}

TEST(DuderuSetListScreen, CaretScrollsTheTextLines) {
    TouchViewSetList list = duderuSample();
    QStringList lines;
    for (int i = 0; i < 20; ++i) lines.append(QStringLiteral("Line %1").arg(i));
    list.slotList[0].comment = lines.join(QLatin1Char('\n'));
    DuderuRig rig(list);
    rig.state.openTextEdit(TextTarget::Comment);
    const int shown = DuderuSetListScreen::textLinesShown();
    ASSERT_GT(shown, 2);
    // Twenty lines must not fit, or nothing would scroll and the checks below would prove little.
    ASSERT_LT(shown, 19);
    rig.render();
    EXPECT_EQ(rig.control.textTopLine(), 19 - shown + 1);  // the caret's line is the last shown
    // The scroll moves the origin up by whole lines, so a press can be matched to a line by
    // measuring from textOrigin() alone.
    EXPECT_DOUBLE_EQ(rig.control.textOrigin().y(),
                     104 - TouchViewText::textEdit().capTopOffset() - rig.control.textTopLine() * textLineHeight());
    rig.tap(keyCentre(Kind::PageUp));
    const auto layout = DuderuSetListScreen::textEditLayout(rig.state);
    // Page Up moves by as many lines as are shown: with 7, from 19 to 12. That is one above the
    // old top, so the view follows by a single line and the caret's line becomes the top.
    EXPECT_EQ(layout->lineForTextPosition(rig.state.cursor()).lineNumber(), 19 - shown);
    // textTopLine() is read after a fresh drawing each time the caret has moved; a new check
    // should keep that order.
    rig.render();
    EXPECT_EQ(rig.control.textTopLine(), 19 - shown);
    rig.tap(keyCentre(Kind::Home));
    rig.render();
    EXPECT_EQ(rig.control.textTopLine(), 0);
    for (int i = 0; i < shown; ++i) rig.tap(keyCentre(Kind::Down));
    rig.render();
    EXPECT_EQ(rig.control.textTopLine(), 1);
    // Steps far beyond the text are cut off at its ends: up goes to position 0, down to the
    // position after the last character.
    rig.control.moveTextLines(rig.state, -100);
    EXPECT_EQ(rig.state.cursor(), 0);
    rig.control.moveTextLines(rig.state, 100);
    EXPECT_EQ(rig.state.cursor(), rig.state.text().size());
}

TEST(DuderuSetListScreen, EmptyTextShowsTheCaretAtTheStart) {
    DuderuRig rig(duderuSample(), 3);
    rig.state.openTextEdit(TextTarget::SetListName);
    rig.state.clearText();
    // Each of these keys has nothing to act on in an empty text, and none may push the caret below
    // 0 or past the end.
    for (const Kind kind : {Kind::Home, Kind::End, Kind::Left, Kind::Right, Kind::Delete}) rig.tap(keyCentre(kind));
    EXPECT_EQ(rig.state.cursor(), 0);
    EXPECT_TRUE(rig.state.text().isEmpty());
    const QImage image = rig.render();
    const double top = rig.control.textOrigin().y();
    // With no text there are no letters to place the caret by, yet it must still be drawn at the
    // left, on a highlighted first line.
    EXPECT_EQ(pixelAt(image, 15, top + 10), duderuColour("TextCursor"));
    EXPECT_EQ(pixelAt(image, 400, top + 10), duderuColour("TextCurrentLine"));
    // The line height can be fractional, so the bottom edge is rounded first and the rule is
    // looked for in the last pixel row above it.
    EXPECT_EQ(pixelAt(image, 400, TouchViewScreen::roundHalfEven(top + textLineHeight()) - 1), duderuColour("TextLine"));
    EXPECT_EQ(pixelAt(image, 400, top + textLineHeight() + 5), duderuColour("TextArea"));
    EXPECT_EQ(pixelAt(image, 11, 200), duderuColour("Yellow"));
    EXPECT_EQ(pixelAt(image, 11, 330), duderuColour("Background"));
}

TEST(DuderuSetListScreen, TextEntryPageDrawsKeysSelectionAndDisabledLabels) {
    struct Case {
        TextTarget target;
        const char* lfInk;
    };
    for (const Case& c : {Case{TextTarget::SlotName, "KeyTextDisabled"}, Case{TextTarget::Comment, "KeyText"}}) {
        DuderuRig rig;
        rig.state.openTextEdit(c.target);
        rig.state.clearText();
        rig.state.insert(QStringLiteral("Warm"));
        // The order matters: the selection starts from wherever the caret is when it is switched
        // on. From 0, moving by 3 selects "War" and leaves the "m" out.
        rig.state.setCursor(0);
        rig.state.toggleTextSelect();
        rig.state.moveCursor(3);
        rig.state.toggleShift();
        const QStringList missedBefore = TouchViewPalette::duderu()->missedNames();
        const QImage image = rig.render();
        const auto lf = DuderuSetListScreen::keys()[47].r;
        // A name takes no line feed, so the key's label must be in the disabled colour there and
        // in the normal one for a comment. Both are drawn by the same code and differ only in the
        // target.
        EXPECT_GT(pixelsOf(image, lf, duderuColour(c.lfInk)), 0) << c.lfInk;
        EXPECT_GT(pixelsOf(image, DuderuSetListScreen::keys()[63].r, duderuColour("KeyTextDisabled")), 0);  // Clipboard
        // The rectangle is drawn in by 3 on each side so that the key's outline cannot be counted
        // as label ink.
        EXPECT_EQ(pixelsOf(image, DuderuSetListScreen::keys()[63].r.adjusted(3, 3, -3, -3), duderuColour("KeyText")), 0);
        EXPECT_EQ(pixelAt(image, 300, 512), duderuColour("KeyFace"));  // Space
        EXPECT_EQ(pixelAt(image, 575, 525), duderuColour("Focus"));    // Shift lit
        EXPECT_EQ(pixelAt(image, 693, 525), duderuColour("KeyFace"));  // Lock unlit
        EXPECT_EQ(pixelAt(image, 692, 525), duderuColour("KeyEdge"));
        EXPECT_EQ(pixelAt(image, 229, 525), duderuColour("Focus"));  // Select lit
        // The selection of the first three characters, above their capitals.
        const QPointF origin = rig.control.textOrigin();
        // One pixel below the line's top there is still space over the capitals, so the selection
        // colour is seen without any letter on it.
        EXPECT_EQ(pixelAt(image, origin.x() + 2, origin.y() + 1), duderuColour("TextSelection"));
        // The same height far to the right of the text: the selection ends with its characters,
        // and the current line's colour goes on.
        EXPECT_EQ(pixelAt(image, 700, origin.y() + 1), duderuColour("TextCurrentLine"));
        EXPECT_EQ(TouchViewPalette::duderu()->missedNames(), missedBefore);
    }
}

}  // namespace
}  // namespace plexa::touchview
