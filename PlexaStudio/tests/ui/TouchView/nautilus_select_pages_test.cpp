// The NAUTILUS select pages: titles, GM banks, groups and places; the Set List rows and paging;
// the bank and category views of the sound select with their rows and scroll bars; presses on
// rows, tabs, groups, scroll bars and buttons; wheel paging. Checked by state and by pixels.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

namespace plexa::touchview {
namespace {

// Draws the select pages on their own, whatever the drawing dispatch does.
class NautilusSelectProbe : public NautilusSetListScreen {
public:
    using NautilusSetListScreen::bankRowText;
    using NautilusSetListScreen::categoryRowText;
    using NautilusSetListScreen::setListRowText;
    // Paints one page unscaled at 800 by 480, so that pixel positions in the tests equal layout
    // positions. The magenta ground makes places the page leaves unpainted recognisable. Set List
    // Select has its own drawing method; any other state goes to the sound select, which covers
    // both the bank and the category view.
    QImage paint(const SetListScreen& screen) {
        QImage image(800, 480, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        if (screen.activeDialog() == ScreenDialog::SetListSelect) {
            drawSetListSelect(painter, screen);
        } else {
            drawSoundSelect(painter, screen);
        }
        return image;
    }
};

using NautilusSelectRig = TouchRig<NautilusSelectProbe>;

// Makes a bank with numbered names such as "A sound 0". The number of names is the length of the
// bank, so tests pass 0 when the label alone matters and 10 when paging should end early.
TouchViewBank selectTestBank(const QString& label, int deviceId, int names, SlotKind kind = SlotKind::Program) {
    TouchViewBank bank;
    bank.kind = kind;
    bank.deviceId = deviceId;
    bank.label = label;
    for (int i = 0; i < names; ++i) bank.names.append(QStringLiteral("%1 sound %2").arg(label).arg(i));
    return bank;
}

// Programs A, B, GM and g(1); fourteen "Organ" sounds; three categories; a few Set List names.
ScreenFixedCatalogue selectTestCatalogue() {
    ScreenFixedCatalogue catalogue;
    // A bank's place in this list and its device number are different things: GM is at index 2 but
    // has device 20. The bank index in the state is the place in the list.
    catalogue.bankList = {selectTestBank(QStringLiteral("A"), 0, 128), selectTestBank(QStringLiteral("B"), 1, 128),
                          selectTestBank(QStringLiteral("GM"), 20, 128), selectTestBank(QStringLiteral("g(1)"), 21, 128)};
    // Fourteen sounds are two more than a category page holds, so there is a second page with two
    // entries and ten blanks.
    for (int i = 0; i < 14; ++i) {
        catalogue.soundList.push_back({SlotKind::Program, 1, i, QStringLiteral("B"), QStringLiteral("Organ %1").arg(i)});
    }
    catalogue.categoryList = {QStringLiteral("Keyboard"), QStringLiteral("Organ"), QStringLiteral("Bell")};
    // The blank second name and the shortness of the list are both used: they separate a list
    // without a name from one the catalogue does not reach.
    catalogue.setListNameList = {QStringLiteral("Opening"), QString(), QStringLiteral("Ballads")};
    return catalogue;
}

QColor selectTestColour(const char* name) { return nautilusColour(name); }

// Rows fill the left column first, ten to a column. Row 12 is the third of the right column: x is
// 81 + 354 = 435 and y is 26 + 2 * 36.6 = 99.2. The pitch is larger than the row by a thin rule.
QRectF selectTestSetListRow(int i) { return {81 + 354.0 * (i / 10), 26 + 36.6 * (i % 10), 353, 36}; }
// A spot near the right end of a Set List row, clear of its text.
QPointF selectTestRowSpot(int i) { return {selectTestSetListRow(i).right() - 10, selectTestSetListRow(i).y() + 3}; }
// Twenty pixels below the top of a sound row. Row 3 gives 31 + 149.25 + 20 = 200.25.
QPointF selectTestSoundRow(int i) { return {700, 31 + 49.75 * i + 20}; }
// The middle of a bank cell, four cells to a row: cell 5 is column 1 of the second row, at about
// (131.75, 187).
QPointF selectTestBankCell(int i) { return {17 + 76.75 * (i % 4) + 38, 87 + 67.0 * (i / 4) + 33}; }

void selectOpenSetList(NautilusSelectRig& rig) {
    // The page size goes in before the list is opened, since opening turns to the page with the
    // current list, and which page that is depends on the size.
    rig.state.setListPageSize(20);
    rig.state.openSetListSelect();
}

// Opens the bank view for a slot of the given kind: 0 is a Combination, 1 a Program, 2 a Song.
// Changing the slot through replace is not an edit, so the host's record still holds nothing but
// what the presses cause.
void selectOpenSound(NautilusSelectRig& rig, int kind = 1) {
    TouchViewSlot slot = rig.state.selectedSlot();
    slot.kind = kind;
    rig.state.replace(slot);
    // Eight is what the bank view shows; the category view needs 12, which tests set themselves
    // when they do not go through its tab.
    rig.state.setListPageSize(8);
    rig.state.openSoundSelect();
}

// ---- names ----

TEST(NautilusSetListScreen, SelectTitleNamesTheKind) {
    const struct {
        // Kinds beyond the three known ones, above or below, take the Program title.
        int kind;
        const char* title;
    } cases[] = {{0, "Combination Select"}, {1, "Program Select"}, {2, "Song Select"}, {7, "Program Select"}, {-1, "Program Select"}};
    for (const auto& c : cases) EXPECT_EQ(NautilusSetListScreen::selectTitle(c.kind), QString::fromLatin1(c.title)) << c.kind;
}

TEST(NautilusSetListScreen, GmBanksStartWithGmOrGParenthesis) {
    const struct {
        const char* label;
        // The match is on the start of the label, so "GM2" counts and "aGM" does not. A small g
        // needs its parenthesis: "g(1)" is in, "g1" and "g" are out.
        bool gm;
    } cases[] = {{"GM", true}, {"g(1)", true}, {"g(d)", true}, {"GM2", true}, {"G", false}, {"g", false},
                 {"", false},  {"A", false},   {"aGM", false}, {"g1", false}};
    for (const auto& c : cases) {
        TouchViewBank bank;
        bank.label = QString::fromLatin1(c.label);
        EXPECT_EQ(NautilusSetListScreen::isGm(bank), c.gm) << c.label;
    }
}

TEST(NautilusSetListScreen, GroupBanksKeepsOrderByGmFlag) {
    const std::vector<TouchViewBank> banks = {selectTestBank(QStringLiteral("A"), 0, 0), selectTestBank(QStringLiteral("GM"), 1, 0),
                                              selectTestBank(QStringLiteral("B"), 2, 0), selectTestBank(QStringLiteral("g(1)"), 3, 0)};
    // The result holds places in the full bank list, not banks and not places within the group. A
    // pressed cell is looked up here, so the second cell of the GM group leads to index 3, which
    // can go straight into the state.
    EXPECT_EQ(NautilusSetListScreen::groupBanks(banks, false), (std::vector<int>{0, 2}));
    EXPECT_EQ(NautilusSetListScreen::groupBanks(banks, true), (std::vector<int>{1, 3}));
    EXPECT_TRUE(NautilusSetListScreen::groupBanks({}, false).empty());
}

TEST(NautilusSetListScreen, PlaceOfJoinsLabelAndThreeDigitsExceptForSongs) {
    const TouchViewBank bank = selectTestBank(QStringLiteral("U-B"), 4, 0);
    // Numbers are padded to three digits after the label, so 5 in U-B reads "U-B005". A Song has
    // just the number, whatever bank it is asked with.
    const struct {
        int kind;
        int number;
        const char* place;
    } cases[] = {{1, 5, "U-B005"}, {0, 127, "U-B127"}, {2, 12, "012"}, {2, 0, "000"}};
    for (const auto& c : cases) EXPECT_EQ(NautilusSetListScreen::placeOf(bank, c.kind, c.number), QString::fromLatin1(c.place));
}

TEST(NautilusSetListScreen, RowTextsComeFromCatalogueOrCurrentList) {
    NautilusSelectRig rig;
    EXPECT_EQ(NautilusSelectProbe::setListRowText(rig.state, 5), QStringLiteral("005: Live Set"));  // no catalogue: the list's own
    // Without a catalogue the one name known is that of the list being shown, number 5; another
    // row keeps its number and stays blank.
    EXPECT_EQ(NautilusSelectProbe::setListRowText(rig.state, 6), QStringLiteral("006: "));
    const ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    EXPECT_EQ(NautilusSelectProbe::setListRowText(rig.state, 0), QStringLiteral("000: Opening"));
    // A blank name in the catalogue is shown as blank. The fallback to the current list's own
    // name, checked next, is for numbers past the end of the catalogue's names.
    EXPECT_EQ(NautilusSelectProbe::setListRowText(rig.state, 1), QStringLiteral("001: "));
    EXPECT_EQ(NautilusSelectProbe::setListRowText(rig.state, 5), QStringLiteral("005: Live Set"));  // beyond the names

    const TouchViewBank bank = selectTestBank(QStringLiteral("A"), 0, 2);
    EXPECT_EQ(NautilusSelectProbe::bankRowText(&bank, 1, 1), QStringLiteral("A001: A sound 1"));
    // A number past the bank's names still shows its place, so the row does not vanish. With no
    // bank at all there is no label to show, and the text is empty.
    EXPECT_EQ(NautilusSelectProbe::bankRowText(&bank, 1, 9), QStringLiteral("A009: "));
    EXPECT_EQ(NautilusSelectProbe::bankRowText(&bank, 2, 0), QStringLiteral("000: A sound 0"));
    EXPECT_EQ(NautilusSelectProbe::bankRowText(nullptr, 1, 3), QString());
    // The bank label comes from the sound itself, because a category mixes sounds from different
    // banks.
    EXPECT_EQ(NautilusSelectProbe::categoryRowText({SlotKind::Program, 1, 7, QStringLiteral("B"), QStringLiteral("Organ")}),
              QStringLiteral("B007: Organ"));
}

// ---- Set List Select ----

TEST(NautilusSetListScreen, SetListSelectDrawsFrameRowsAndThumb) {
    NautilusSelectRig rig;
    // Colour names the palette could not find are gathered in a list. It is compared with its
    // state before drawing, not with empty, so that earlier misses do not count against this page.
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    rig.state.setListPageSize(20);
    rig.state.openSetListSelect();
    QImage image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 2, 2), QColor(Qt::magenta));
    EXPECT_EQ(pixelAt(image, 700, 12), selectTestColour("DialogTitle"));
    EXPECT_EQ(pixelAt(image, 450, 470), selectTestColour("Panel"));
    EXPECT_EQ(pixelAt(image, 6, 40), selectTestColour("Green"));
    EXPECT_EQ(pixelAt(image, 40, 59), selectTestColour("TabRule"));
    EXPECT_EQ(pixelAt(image, 65, 25), selectTestColour("PanelDark"));
    // The current list, number 5, is chosen; the others are plain rows.
    const QPointF chosenSpot = selectTestRowSpot(5);
    const QPointF plainSpot = selectTestRowSpot(14);
    EXPECT_EQ(pixelAt(image, chosenSpot.x(), chosenSpot.y()), selectTestColour("ListSelected"));
    EXPECT_EQ(pixelAt(image, plainSpot.x(), plainSpot.y()), selectTestColour("ListRow"));
    EXPECT_EQ(pixelAt(image, 80, 200), selectTestColour("ListRule"));
    // Page 0: the thumb at the left of the bar; the find button with its magnifier handle.
    EXPECT_EQ(pixelAt(image, 110, 409), selectTestColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 750, 409), selectTestColour("ListRow"));
    EXPECT_EQ(pixelAt(image, 371, 436), selectTestColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 374, 468), selectTestColour("PanelDark"));
    EXPECT_EQ(pixelAt(image, 395, 458), selectTestColour("Text"));

    // 128 lists at 20 a page make seven pages, so page 6 is the last. The thumb moves to the other
    // end, and the two probe points on the bar swap their colours.
    rig.state.showListPage(6, 7);
    image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 110, 409), selectTestColour("ListRow"));
    EXPECT_EQ(pixelAt(image, 750, 409), selectTestColour("ScrollThumb"));
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, LastSetListPageHasEightNumbersAndBlankRows) {
    NautilusSelectRig rig;
    selectOpenSetList(rig);
    // The last page starts at 6 * 20 = 120, which leaves rows 0 to 7 for the numbers 120 to 127.
    // Choice 127 is therefore row 7.
    rig.state.showListPage(6, 7);
    rig.state.setListChoice(127);
    const QImage image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, selectTestRowSpot(7).x(), selectTestRowSpot(7).y()), selectTestColour("ListSelected"));
    for (int row = 8; row < 20; ++row) {
        EXPECT_EQ(pixelAt(image, selectTestRowSpot(row).x(), selectTestRowSpot(row).y()), selectTestColour("ListRow")) << row;
    }

    // Attached after the setup, so it counts the signals of the taps below and no others.
    QSignalSpy changed(&rig.state, &SetListScreen::changed);
    // Row 12 would be number 132, past the last list. The press must leave the choice alone and
    // send no signal, as a signal would cause a redraw for nothing.
    rig.tap(selectTestSetListRow(12).center());  // blank
    EXPECT_EQ(rig.state.listChoice(), 127);
    EXPECT_EQ(changed.count(), 0);
    rig.tap(selectTestSetListRow(3).center());
    EXPECT_EQ(rig.state.listChoice(), 123);
    EXPECT_EQ(changed.count(), 1);
}

TEST(NautilusSetListScreen, SetListRowsPickNumbersOnTheShownPage) {
    NautilusSelectRig rig;
    TouchViewSetList list = duderuSample();
    // Number 45 at 20 a page is on page 2, which begins at 40. Row 9 is thus 49, the foot of the
    // left column, and row 10 is 50, the head of the right one.
    list.number = 45;
    rig.state.update(list);
    selectOpenSetList(rig);
    EXPECT_EQ(rig.state.listPage(), 2);
    const struct {
        int row;
        int choice;
    } cases[] = {{0, 40}, {9, 49}, {10, 50}, {19, 59}};
    for (const auto& c : cases) {
        // Both edges of a row count as inside it.
        rig.control.setListSelectPress(rig.state, selectTestSetListRow(c.row).topLeft());
        EXPECT_EQ(rig.state.listChoice(), c.choice) << c.row;
    }
}

TEST(NautilusSetListScreen, SetListScrollBarPagesByItsHalves) {
    NautilusSelectRig rig;
    selectOpenSetList(rig);
    // The presses build on each other: each page is the one before plus or minus one. The first
    // press at 100 is already on page 0 and has to stay there; later ones go 1, 2, 1 and back to
    // 0.
    const struct {
        double x;
        int page;
    } cases[] = {{100, 0}, {500, 1}, {787, 2}, {430, 1}, {100, 0}};
    for (const auto& c : cases) {
        rig.tap(QPointF(c.x, 410));
        EXPECT_EQ(rig.state.listPage(), c.page) << c.x;
    }
    // Ten presses are more than the seven pages allow, so the page has to stop at 6.
    for (int i = 0; i < 10; ++i) rig.tap(QPointF(700, 410));
    EXPECT_EQ(rig.state.listPage(), 6);
}

TEST(NautilusSetListScreen, SetListButtonsConfirmCancelAndFind) {
    NautilusSelectRig rig;
    // Opened through the state, which does not ask for a catalogue; it is the press on the Home
    // page that does.
    selectOpenSetList(rig);
    QSignalSpy chosen(&rig.state, &SetListScreen::setListChosen);
    // Find is answered with a message, and the list stays open behind it.
    rig.tap(QPointF(390, 450));
    ASSERT_EQ(rig.unavailable.count(), 1);
    EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), QStringLiteral("Find"));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SetListSelect);

    rig.tap(selectTestSetListRow(12).center());
    // Confirming closes the dialog and reports the choice, row 12 of page 0, through the signal.
    // Cancelling further down closes it too but must leave the signal count at one.
    rig.tap(QPointF(700, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 12);

    selectOpenSetList(rig);
    rig.tap(QPointF(600, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(chosen.count(), 1);
}

TEST(NautilusSetListScreen, WheelPagesTheSelectListsAtFitScale) {
    NautilusSelectRig rig(duderuSample(), 0, true, 1.5);
    const ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    selectOpenSetList(rig);
    rig.wheel(-120);
    EXPECT_EQ(rig.state.listPage(), 1);
    rig.wheel(120);
    // The second notch back finds page 0 already shown and must not go below it.
    rig.wheel(120);
    EXPECT_EQ(rig.state.listPage(), 0);

    selectOpenSound(rig);
    // Twenty notches overshoot the sixteen pages, so this also checks the stop at the end.
    for (int i = 0; i < 20; ++i) rig.wheel(-120);
    EXPECT_EQ(rig.state.listPage(), 15);  // 128 numbers, 8 a page

    // The state is opened directly, so the category view's size has to be set here; a press on the
    // Category tab would do it.
    rig.state.setListPageSize(12);
    rig.state.openCategorySelect();
    rig.state.chooseCategory(QStringLiteral("Organ"));
    for (int i = 0; i < 5; ++i) rig.wheel(-120);
    EXPECT_EQ(rig.state.listPage(), 1);  // 14 sounds, 12 a page
}

TEST(NautilusSetListScreen, StepListPagesByTheOpenList) {
    NautilusSelectRig rig;
    ScreenFixedCatalogue catalogue = selectTestCatalogue();
    // The last page is the row count divided by the page's rows, rounded up, less one: 128 by 20
    // gives 6, 128 by 8 gives 15, and 14 by 12 gives 1. Songs follow the first bank, whose 10
    // names give 1; the second bank's 100 would give 12. With no song bank, 128 numbers are
    // assumed.
    const struct {
        const char* name;
        ScreenDialog dialog;
        int kind;
        bool songBanks;
        int lastPage;
    } cases[] = {
        {"set lists", ScreenDialog::SetListSelect, 1, false, 6}, {"programs", ScreenDialog::SoundSelect, 1, false, 15},
        {"songs of the first bank", ScreenDialog::SoundSelect, 2, true, 1},
        {"songs without banks", ScreenDialog::SoundSelect, 2, false, 15},
        {"category", ScreenDialog::CategorySelect, 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catalogue.bankList = c.songBanks ? std::vector<TouchViewBank>{selectTestBank(QStringLiteral("S"), 0, 10, SlotKind::Song),
                                                                      selectTestBank(QStringLiteral("T"), 1, 100, SlotKind::Song)}
                                         : (c.kind == 2 ? std::vector<TouchViewBank>{} : selectTestCatalogue().bankList);
        rig.state.setCatalogue(&catalogue);
        TouchViewSlot slot = rig.state.selectedSlot();
        slot.kind = c.kind;
        // The category view opens on the slot's own category, so this one has to be in the slot
        // before the dialog opens.
        slot.category = QStringLiteral("Organ");
        rig.state.replace(slot);
        if (c.dialog == ScreenDialog::SetListSelect) selectOpenSetList(rig);
        // The page size is not set for these two dialogs, and the first case left it at 20. The
        // expected last pages still come out at 8 and 12 rows a page.
        if (c.dialog == ScreenDialog::SoundSelect) rig.state.openSoundSelect();
        if (c.dialog == ScreenDialog::CategorySelect) rig.state.openCategorySelect();
        // Opening may turn to the page of the current sound; starting from 0 makes the step count
        // independent of that.
        rig.state.setListPage(0);
        // Thirty steps are more than the longest list, sixteen pages, can take.
        for (int i = 0; i < 30; ++i) rig.control.stepList(rig.state, 1);
        EXPECT_EQ(rig.state.listPage(), c.lastPage);
        rig.control.stepList(rig.state, -1);
        EXPECT_EQ(rig.state.listPage(), std::max(0, c.lastPage - 1));
        rig.state.cancelDialog();
    }
    rig.state.openGraphicEq();
    // With the graphic EQ open there is no list to page, so the number put in here must survive
    // the step untouched.
    rig.state.setListPage(3);
    rig.control.stepList(rig.state, 1);
    EXPECT_EQ(rig.state.listPage(), 3);  // not a select list
}

// ---- sound select, bank view ----

TEST(NautilusSetListScreen, BankViewDrawsGroupsCellsRowsAndTabs) {
    NautilusSelectRig rig;
    // Taken before drawing, for the same comparison as on the Set List page.
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    const ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    selectOpenSound(rig);
    // Page 0 is shown, so number 3 is the fourth row and the one to be highlighted.
    rig.state.setListChoice(3);
    QImage image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 60, 72), selectTestColour("Green"));  // KORG A - T in force
    EXPECT_EQ(pixelAt(image, 160, 72), selectTestColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 260, 72), selectTestColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 20, 90), selectTestColour("Green"));  // bank A, chosen
    // Tested three pixels below the cell's top edge, which keeps the point clear of the label in
    // its middle.
    EXPECT_EQ(pixelAt(image, selectTestBankCell(1).x(), 90), selectTestColour("Field"));  // B
    EXPECT_EQ(pixelAt(image, selectTestBankCell(2).x(), 90), selectTestColour("Field"));  // empty
    EXPECT_EQ(pixelAt(image, 20, 200), selectTestColour("Field"));
    EXPECT_EQ(pixelAt(image, 20, 153), selectTestColour("Panel"));  // between cell rows
    EXPECT_EQ(pixelAt(image, 745, selectTestSoundRow(3).y()), selectTestColour("ListSelected"));
    EXPECT_EQ(pixelAt(image, 745, selectTestSoundRow(2).y()), selectTestColour("ListRow"));
    // A row is 48.75 high in a pitch of 49.75. The remaining pixel from 79.75 to 80.75 shows the
    // rule, and 80.25 is its middle.
    EXPECT_EQ(pixelAt(image, 745, 31 + 48.75 + 0.5), selectTestColour("ListRule"));  // the pixel between rows
    EXPECT_EQ(pixelAt(image, 766, 60), selectTestColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 766, 300), selectTestColour("ListRow"));
    EXPECT_EQ(pixelAt(image, 25, 440), selectTestColour("Green"));       // Bank(List)
    EXPECT_EQ(pixelAt(image, 115, 440), selectTestColour("PanelDark"));  // Bank(10key)
    EXPECT_EQ(pixelAt(image, 225, 440), selectTestColour("PanelDark"));  // Category

    // The index counts through the whole bank list, while the cells show one group at a time. Bank
    // 2 therefore turns the group tab to GM and appears in the first cell, not the third.
    rig.state.setBankIndex(2);  // GM
    image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 60, 72), selectTestColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 260, 72), selectTestColour("Green"));
    EXPECT_EQ(pixelAt(image, 20, 90), selectTestColour("Green"));  // GM, first of its group
    EXPECT_EQ(pixelAt(image, selectTestBankCell(1).x(), 90), selectTestColour("Field"));
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, CombinationAndSongBankViews) {
    NautilusSelectRig rig;
    ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    selectOpenSound(rig, 0);
    QImage image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 60, 72), selectTestColour("Green"));
    // The same two spots were tabs in the Program view; for a Combination they show the bare
    // panel.
    EXPECT_EQ(pixelAt(image, 160, 72), selectTestColour("Panel"));  // the one group only
    EXPECT_EQ(pixelAt(image, 260, 72), selectTestColour("Panel"));
    rig.tap(QPointF(60, 50));  // its group tab
    EXPECT_EQ(rig.state.bankIndex(), 0);
    rig.tap(QPointF(160, 50));  // the lower-case tab's place
    ASSERT_EQ(rig.unavailable.count(), 1);

    // The catalogue is changed in place after it was handed over, so this part counts on the
    // screen reading it through the pointer each time.
    catalogue.bankList = {selectTestBank(QStringLiteral("S"), 0, 10, SlotKind::Song)};
    selectOpenSound(rig, 2);
    image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 700, selectTestSoundRow(1).y()), selectTestColour("ListRow"));  // rows across the page
    // This spot was the group tab a moment ago. Without tabs the rows reach across, and row 0,
    // from y 31 to 79.75, covers it and is the chosen one.
    EXPECT_EQ(pixelAt(image, 60, 72), selectTestColour("ListSelected"));                     // number 0, no group tabs
    EXPECT_EQ(pixelAt(image, 225, 440), selectTestColour("Panel"));  // no Category tab
    EXPECT_EQ(pixelAt(image, 745, selectTestSoundRow(0).y()), selectTestColour("ListSelected"));
    // The place of the Category tab does nothing for a Song, so the dialog stays in the bank view.
    rig.tap(QPointF(250, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SoundSelect);
    // At x 60 the press would hit the bank cells for the other kinds; here it belongs to row 6.
    rig.tap(QPointF(60, selectTestSoundRow(6).y()));
    EXPECT_EQ(rig.state.listChoice(), 6);
}

TEST(NautilusSetListScreen, WithoutCatalogueTheListsAreBlank) {
    NautilusSelectRig rig;
    selectOpenSound(rig);
    // No number is -1, so no row is highlighted and the eight rows must look alike.
    rig.state.setListChoice(-1);
    QImage image = rig.control.paint(rig.state);
    // The grid has five rows of four cells, and they are drawn even when there is no bank to fill
    // them.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(pixelAt(image, selectTestBankCell(i).x(), selectTestBankCell(i).y()), selectTestColour("Field"));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixelAt(image, 745, selectTestSoundRow(i).y()), selectTestColour("ListRow"));
    EXPECT_EQ(pixelAt(image, 766, 60), selectTestColour("ScrollThumb"));  // 128 rows: the 8-row thumb at the top
    EXPECT_EQ(pixelAt(image, 766, 90), selectTestColour("ListRow"));
    // A cell without a bank ignores the press, so the index stays 0 and nothing is looked up in an
    // empty list.
    rig.tap(selectTestBankCell(0));
    EXPECT_EQ(rig.state.bankIndex(), 0);

    rig.state.setListPageSize(12);
    rig.state.openCategorySelect();
    image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 40, 45), selectTestColour("Panel"));  // no tabs
    EXPECT_EQ(pixelAt(image, 200, 100), selectTestColour("ListRow"));
    // The row is drawn but has no sound behind it, so the choice stays at -1.
    rig.tap(QPointF(200, 100));
    EXPECT_EQ(rig.state.listChoice(), -1);
}

TEST(NautilusSetListScreen, BankViewPressesChooseBanksAndRows) {
    NautilusSelectRig rig;
    const ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    selectOpenSound(rig);
    // A page other than 0 serves as a marker: presses that should change nothing must leave it at
    // 5, while choosing another bank puts it back to 0.
    rig.state.setListPage(5);

    rig.tap(QPointF(160, 50));  // lower-case banks
    ASSERT_EQ(rig.unavailable.count(), 1);
    EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), QStringLiteral("Banks a - t (a Set List slot names banks A - T, GM and g(d))"));
    EXPECT_EQ(rig.state.bankIndex(), 0);
    EXPECT_EQ(rig.state.listPage(), 5);

    rig.tap(QPointF(60, 50));  // the group in force
    EXPECT_EQ(rig.state.listPage(), 5);

    rig.tap(selectTestBankCell(1));  // B
    EXPECT_EQ(rig.state.bankIndex(), 1);
    EXPECT_EQ(rig.state.listPage(), 0);

    rig.state.setListPage(3);
    // A group tab goes to the first bank of its group, here index 2.
    rig.tap(QPointF(260, 50));  // GM
    EXPECT_EQ(rig.state.bankIndex(), 2);
    EXPECT_EQ(rig.state.listPage(), 0);
    rig.tap(selectTestBankCell(1));  // g(1)
    EXPECT_EQ(rig.state.bankIndex(), 3);
    rig.tap(selectTestBankCell(2));  // empty cell
    EXPECT_EQ(rig.state.bankIndex(), 3);
    // Returning to the first group picks its first bank, 0, not B, which was chosen there before.
    // The group does not remember.
    rig.tap(QPointF(60, 50));  // back to KORG
    EXPECT_EQ(rig.state.bankIndex(), 0);

    // The number is page * 8 + row: page 3, row 2 gives 26, and y 428 is still row 7, so page 15
    // gives 127. The last case would be 128, which does not exist, so the 127 of the case before
    // it remains; the order of the cases matters.
    const struct {
        int page;
        double y;
        int choice;
    } rows[] = {{3, selectTestSoundRow(2).y(), 26}, {0, 31, 0}, {15, 428, 127}, {16, selectTestSoundRow(0).y(), 127}};
    for (const auto& r : rows) {
        rig.state.setListPage(r.page);
        rig.tap(QPointF(500, r.y));
        EXPECT_EQ(rig.state.listChoice(), r.choice) << r.page;
    }

    rig.state.setListPage(4);
    // The bar runs from y 31 to 428 with its middle at 229.5. Above it a press goes a page back,
    // from it downwards a page on. Across, 780 is the last x that counts.
    rig.tap(QPointF(766, 100));
    EXPECT_EQ(rig.state.listPage(), 3);
    rig.tap(QPointF(780, 229.5));  // the middle steps down
    EXPECT_EQ(rig.state.listPage(), 4);
    rig.tap(QPointF(781, 229.5));  // beyond the bar
    EXPECT_EQ(rig.state.listPage(), 4);
}

TEST(NautilusSetListScreen, SoundSelectButtonsAndTabs) {
    NautilusSelectRig rig;
    const ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    selectOpenSound(rig);

    rig.tap(QPointF(390, 450));
    rig.tap(QPointF(150, 450));
    ASSERT_EQ(rig.unavailable.count(), 2);
    EXPECT_EQ(rig.unavailable.at(0).at(0).toString(), QStringLiteral("Find"));
    EXPECT_EQ(rig.unavailable.at(1).at(0).toString(), QStringLiteral("Bank(10key)"));

    rig.tap(QPointF(60, 450));  // Bank(List) in the bank view
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SoundSelect);
    // Changing the view changes the page size with it, 12 for categories and 8 for banks. Paging
    // would be off if one went without the other.
    rig.tap(QPointF(250, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::CategorySelect);
    EXPECT_EQ(rig.state.listPageSize(), 12);
    // A press on the tab already in force must not open the view anew or leave it.
    rig.tap(QPointF(250, 450));  // Category in the category view
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::CategorySelect);
    rig.tap(QPointF(60, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::SoundSelect);
    EXPECT_EQ(rig.state.listPageSize(), 8);

    rig.tap(selectTestBankCell(1));
    // Row 4 of page 0, which the choice of bank B has brought back, is number 4. The confirming
    // press sends it as the last argument in one setSound.
    rig.tap(QPointF(500, selectTestSoundRow(4).y()));
    rig.tap(QPointF(700, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSound(0, 1, 1, 4)")});

    selectOpenSound(rig);
    // Cancel closes the dialog without an edit, so the count stays at the one call from before.
    rig.tap(QPointF(600, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.host.calls.size(), 1);
}

// ---- sound select, category view ----

TEST(NautilusSetListScreen, CategoryViewDrawsTabsRowsAndScroll) {
    NautilusSelectRig rig;
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    const ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    selectOpenSound(rig);
    rig.state.setListPageSize(12);
    rig.state.openCategorySelect();
    // Organ is the second category, so its tab starts at 26 + 45.2 = 71.2, and the first check
    // looks 20 pixels below that.
    rig.state.chooseCategory(QStringLiteral("Organ"));
    QImage image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 6, 26 + 45.2 + 20), selectTestColour("Green"));
    EXPECT_EQ(pixelAt(image, 6, 45), selectTestColour("PanelDark"));
    EXPECT_EQ(pixelAt(image, 12, 45), selectTestColour("PanelDark"));
    // The fourth tab would be here; with three categories the panel shows through instead of an
    // empty tab.
    EXPECT_EQ(pixelAt(image, 40, 26 + 45.2 * 3 + 20), selectTestColour("Panel"));  // only three tabs
    EXPECT_EQ(pixelAt(image, 100, 64), selectTestColour("Green"));
    EXPECT_EQ(pixelAt(image, 170, 64), selectTestColour("ScrollThumb"));
    EXPECT_EQ(pixelAt(image, 25, 440), selectTestColour("PanelDark"));  // Bank(List)
    EXPECT_EQ(pixelAt(image, 225, 440), selectTestColour("Green"));     // Category
    EXPECT_EQ(pixelAt(image, 150, 412), selectTestColour("ScrollThumb"));

    rig.state.showListPage(1, 2);
    // Page 1 starts at entry 12, so 13 is its second row. Rows are 54 apart from y 70: 130 falls
    // into the second, 124 to 178, and 75 into the first.
    rig.state.setListChoice(13);
    image = rig.control.paint(rig.state);
    EXPECT_EQ(pixelAt(image, 390, 130), selectTestColour("ListSelected"));  // entry 13, second row
    EXPECT_EQ(pixelAt(image, 390, 75), selectTestColour("ListRow"));
    EXPECT_EQ(pixelAt(image, 150, 412), selectTestColour("ListRow"));  // the thumb moved right
    EXPECT_EQ(pixelAt(image, 650, 412), selectTestColour("ScrollThumb"));
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, CategoryViewPressesChooseTabsRowsAndPages) {
    NautilusSelectRig rig;
    const ScreenFixedCatalogue catalogue = selectTestCatalogue();
    rig.state.setCatalogue(&catalogue);
    selectOpenSound(rig);
    rig.state.setListPageSize(12);
    rig.state.openCategorySelect();

    // The third tab starts at 26 + 2 * 45.2 = 116.4, so this point is ten pixels into Bell.
    rig.control.soundSelectPress(rig.state, QPointF(40, 26 + 45.2 * 2 + 10));
    EXPECT_EQ(rig.state.category(), QStringLiteral("Bell"));
    rig.control.soundSelectPress(rig.state, QPointF(40, 26 + 45.2 * 3 + 10));  // no fourth tab
    EXPECT_EQ(rig.state.category(), QStringLiteral("Bell"));

    // Entries run down the left column first, six to a column. The third row of the right column
    // is therefore 6 + 2 = 8. The fixed catalogue's fourteen sounds are listed for Bell as well,
    // although their names say Organ.
    rig.control.soundSelectPress(rig.state, QPointF(500, 70 + 54 * 2 + 10));  // row 8
    EXPECT_EQ(rig.state.listChoice(), 8);
    rig.control.soundSelectPress(rig.state, QPointF(500, 410));
    EXPECT_EQ(rig.state.listPage(), 1);
    rig.control.soundSelectPress(rig.state, QPointF(200, 70 + 54 * 1 + 10));  // entry 13
    EXPECT_EQ(rig.state.listChoice(), 13);
    QSignalSpy changed(&rig.state, &SetListScreen::changed);
    // Entry 12 + 2 = 14 is one past the last sound, 13. The press is dropped without a signal, and
    // the earlier choice stays.
    rig.control.soundSelectPress(rig.state, QPointF(200, 70 + 54 * 2 + 10));  // entry 14: none
    EXPECT_EQ(rig.state.listChoice(), 13);
    EXPECT_EQ(changed.count(), 0);
    // Just left of the middle of the bar, so it still pages back; 500 further up paged forward.
    rig.control.soundSelectPress(rig.state, QPointF(400.9, 410));
    EXPECT_EQ(rig.state.listPage(), 0);

    // The first row of the right column on page 0 is entry 6. Confirming sends that sound's own
    // device, 1, and number, 6, taken from the entry and not from the bank last shown.
    rig.control.soundSelectPress(rig.state, QPointF(500, 70 + 54 * 0 + 10));
    rig.control.soundSelectPress(rig.state, QPointF(700, 450));
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("setSound(0, 1, 1, 6)")});
}

}  // namespace
}  // namespace plexa::touchview
