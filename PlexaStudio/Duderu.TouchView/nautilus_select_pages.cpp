// The NAUTILUS whole-screen select pages: Set List Select, and the sound select by bank or by
// category. They draw the page state's choice and the catalogue's names; presses set that choice
// or page through it, and confirming or cancelling is left to the page state.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace plexa::touchview {

namespace {

using SelectPageSaved = NautilusSetListScreen::Saved;

// Numbers run from 0 to 127, both for Set Lists and for the programs or combinations of a bank.
constexpr int kSelectPageNumbers = 128;
// Two columns of ten. This is how many rows are drawn; the page size the screen asks for may be
// smaller, and then the rest stay blank.
constexpr int kSelectPageSetListRows = 20;
// The press handler passes this to setListPageSize before it opens the bank page, and the drawing
// multiplies the page number by it, so both must use the same value.
constexpr int kSelectPageSoundRows = 8;
// Two columns of six, passed to setListPageSize in the same way before the category page opens.
constexpr int kSelectPageCategoryRows = 12;
constexpr int kSelectPageBankCells = 20;
// Nine tabs down each side of the list; drawing and presses both stop here when the catalogue has
// more categories.
constexpr int kSelectPageCategoryTabs = 18;

constexpr QRectF kSelectPageFrame{4, 4, 792, 470};
constexpr QRectF kSelectPageTitleBand{4, 4, 792, 18};
constexpr QRectF kSelectPageSetListScroll{81, 392, 707, 34};
constexpr QRectF kSelectPageFind{370, 435, 40, 36};
constexpr QRectF kSelectPageCancel{549, 435, 105, 36};
constexpr QRectF kSelectPageOk{660, 435, 130, 36};
constexpr QRectF kSelectPageBankListTab{19, 435, 90, 37};
constexpr QRectF kSelectPageTenKeyTab{109, 435, 90, 37};
constexpr QRectF kSelectPageCategoryTab{220, 435, 90, 37};
// Indexed by group number, so the order must stay upper-case, lower-case, GM to match
// kSelectPageGroupGm.
constexpr std::array<QRectF, 3> kSelectPageGroupTabs = {QRectF(17, 32, 98, 43), QRectF(117, 32, 98, 43), QRectF(217, 32, 98, 43)};
constexpr QRectF kSelectPageSoundRowsRect{345, 31, 407, 397};
// Songs have no bank tabs or cells, so their rows start at the left edge but end at the same x =
// 752, which keeps the scroll bar in one place.
constexpr QRectF kSelectPageSongRowsRect{20, 31, 732, 397};
constexpr QRectF kSelectPageCategoryList{85, 70, 633, 324};
constexpr QRectF kSelectPageCategoryScroll{85, 397, 633, 30};
constexpr double kSelectPageScrollWidth = 27;

// The groups of bank tabs: KORG upper-case, KORG lower-case, GM.
constexpr int kSelectPageGroupGm = 2;

// Three digits is a minimum width, so 7 gives "007" and a larger number is not cut.
QString selectPageNumber(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

// Rounds up, and an empty list still has one page: 128 entries at 20 a page give 147 / 20 = 7, and
// 0 entries at 8 give 1. perPage must be above zero.
int selectPageCount(int count, int perPage) { return std::max(1, (count + perPage - 1) / perPage); }

// The share of a list one page shows; a list of fewer than two counts as one entry.
double selectPageFraction(int perPage, int count) { return static_cast<double>(perPage) / std::max(1, count); }

// The page state keeps the kind as an int. A song changes the layout: no bank groups, no Category
// tab and wider rows.
bool selectPageIsSong(const SetListScreen& screen) { return screen.soundKind() == static_cast<int>(SlotKind::Song); }

// The Set List select pages by the rows a page the screen asked for (20 on this screen).
int selectPageSetListPageSize(const SetListScreen& screen) { return std::max(1, screen.listPageSize()); }

QRectF selectPageSetListRow(int i) { return {81 + 354.0 * (i / 10), 26 + 36.6 * (i % 10), 353, 36}; }

QRectF selectPageBankCell(int i) { return {17 + 76.75 * (i % 4), 87 + 67.0 * (i / 4), 76, 66}; }

// The first nine tabs go down the left side and the rest down the right, so tab 9 starts again at
// the top, at (722, 26).
QRectF selectPageCategoryTabRect(int i) {
    if (i < 9) return {4, 26 + 45.2 * i, 76, 44};
    return {722, 26 + 45.2 * (i - 9), 74, 44};
}

QRectF selectPageCategoryRow(int i) { return {85 + 317.0 * (i / 6), 70 + 54.0 * (i % 6), 316, 53}; }

QRectF selectPageRowsRect(const SetListScreen& screen) {
    return selectPageIsSong(screen) ? kSelectPageSongRowsRect : kSelectPageSoundRowsRect;
}

// Starts one pixel right of the rows, so both row layouts give a bar from x = 753 to 780.
QRectF selectPageVScrollRect(const QRectF& rows) { return {rows.right() + 1, rows.top(), kSelectPageScrollWidth, rows.height()}; }

// Takes out the one-pixel rules between the rows before dividing: 397 pixels and 8 rows give (397
// - 7) / 8 = 48.75. Callers step by this height plus 1.
double selectPageRowHeight(const QRectF& rect, int rows) { return (rect.height() - (rows - 1)) / rows; }

// The position of a thumb along its track, 0 … 1.
double selectPageThumbShare(int page, int pages) {
    // A single page has no travel, and the division below would be by zero.
    if (pages < 2) return 0;
    // Page 3 of 7 gives 3 / 6 = 0.5. The clamp keeps the thumb on its track when the page lies
    // outside the count.
    return std::clamp(static_cast<double>(page) / (pages - 1), 0.0, 1.0);
}

// The result points into the caller's vector, so it must not outlive it. An index outside the
// list, such as -1, means no bank is chosen and gives null.
const TouchViewBank* selectPageChosenBank(const std::vector<TouchViewBank>& banks, int index) {
    if (index < 0 || index >= static_cast<int>(banks.size())) return nullptr;
    return &banks[static_cast<std::size_t>(index)];
}

// The group the chosen bank lies in: GM for a GM bank, the first group otherwise.
int selectPageGroupInForce(const TouchViewBank* chosen) {
    // The group is derived from the chosen bank and stored nowhere, so a tab can change the group
    // only by choosing a bank that lies in it. No chosen bank counts as group 0.
    return chosen && NautilusSetListScreen::isGm(*chosen) ? kSelectPageGroupGm : 0;
}

double selectPageCentredX(const QString& text, const TextStyle& style, double centre) {
    return centre - TouchViewText::measure(text, style) / 2.0;
}

}  // namespace

// ---- names ----

QString NautilusSetListScreen::selectTitle(int kind) {
    // A value outside the named kinds matches no case and falls through to the Program title.
    switch (static_cast<SlotKind>(kind)) {
    case SlotKind::Combination: return QStringLiteral("Combination Select");
    case SlotKind::Song: return QStringLiteral("Song Select");
    case SlotKind::Program: break;
    }
    return QStringLiteral("Program Select");
}

// The label alone decides, and case matters: "GM" and "g(d)" belong to the group, "gm" does not.
bool NautilusSetListScreen::isGm(const TouchViewBank& bank) {
    const QString& label = bank.label;
    return label.size() >= 2 && (label.startsWith(QLatin1String("GM")) || label.startsWith(QLatin1String("g(")));
}

// Returns positions in the full bank list rather than the banks themselves, because setBankIndex
// and the lit-cell test need that index. Catalogue order is kept, and the result is empty when the
// group has no bank.
std::vector<int> NautilusSetListScreen::groupBanks(const std::vector<TouchViewBank>& banks, bool gm) {
    std::vector<int> indexes;
    for (std::size_t i = 0; i < banks.size(); ++i) {
        if (isGm(banks[i]) == gm) indexes.push_back(static_cast<int>(i));
    }
    return indexes;
}

// Songs show the number alone, as "007"; other kinds put the bank label before it, so label A and
// number 7 give "A007".
QString NautilusSetListScreen::placeOf(const TouchViewBank& bank, int kind, int number) {
    if (kind == static_cast<int>(SlotKind::Song)) return selectPageNumber(number);
    return bank.label + selectPageNumber(number);
}

// The name a Set List number shows: the catalogue's, else the current list's own at its number.
QString NautilusSetListScreen::setListRowText(const SetListScreen& screen, int number) {
    const QStringList names = catalogueSetListNames(screen.catalogue());
    QString name;
    // An empty catalogue name counts as absent, so the current list can still supply its own. When
    // neither has a name, the row shows just the number and colon.
    if (number >= 0 && number < names.size() && !names.at(number).isEmpty()) {
        name = names.at(number);
    } else if (number == screen.list().number) {
        name = screen.list().name;
    }
    return selectPageNumber(number) + QStringLiteral(": ") + name;
}

// Without a bank the row is blank. A number past the bank's names keeps its place and colon, so
// the row can still be told apart and chosen.
QString NautilusSetListScreen::bankRowText(const TouchViewBank* bank, int kind, int number) {
    if (!bank) return {};
    QString row = placeOf(*bank, kind, number) + QStringLiteral(": ");
    if (number >= 0 && number < bank->names.size()) row += bank->names.at(number);
    return row;
}

// A category can mix banks, so the label comes from the sound itself and not from the chosen bank.
QString NautilusSetListScreen::categoryRowText(const TouchViewSound& sound) {
    return sound.bankLabel + selectPageNumber(sound.number) + QStringLiteral(": ") + sound.name;
}

// ---- shared parts ----

void NautilusSetListScreen::drawSelectFrame(QPainter& painter) const {
    // The panel goes first because the title band lies inside it and would otherwise be covered.
    fill(painter, "Panel", kSelectPageFrame);
    fill(painter, "DialogTitle", kSelectPageTitleBand);
}

void NautilusSetListScreen::drawHScroll(QPainter& painter, int page, int pages, const QRectF& rect, double fraction) const {
    fill(painter, "ListRow", rect);
    const QBrush* thumb = ink("ScrollThumb");
    if (!thumb) return;
    const double cy = rect.center().y();
    triangle(painter, true, *thumb, rect.x() + 6, cy - 3, 4, 6);
    triangle(painter, false, *thumb, rect.right() - 10, cy - 3, 4, 6);
    // Leaves 26 pixels at each end for the arrows.
    const double track = rect.width() - 52;
    // A short list can give a fraction above 1, for instance 8 for an empty list at 8 rows, so it
    // is held to the full track; a long list keeps a thumb of at least 20 pixels.
    const double length = std::max(20.0, track * std::min(fraction, 1.0));
    const double x = rect.x() + 26 + (track - length) * selectPageThumbShare(page, pages);
    painter.fillRect(QRectF(x, rect.y() + 2, length, rect.height() - 4), *thumb);
}

// The upright form of drawHScroll, with 22 pixels kept at each end. For 128 sounds at 8 a page the
// track is 353 and the thumb 22.1, so on page 15 it runs from about 383.9 to 406, just where the
// lower arrow's space begins.
void NautilusSetListScreen::drawVScroll(QPainter& painter, int page, int pages, const QRectF& rect, double fraction) const {
    fill(painter, "ListRow", rect);
    const QBrush* thumb = ink("ScrollThumb");
    if (!thumb) return;
    const double cx = rect.center().x();
    const double top = rect.top();
    const double bottom = rect.bottom();
    {
        SelectPageSaved saved(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*thumb);
        painter.drawPolygon(QPolygonF({QPointF(cx, top + 8), QPointF(cx + 3, top + 12), QPointF(cx - 3, top + 12)}));
        painter.drawPolygon(QPolygonF({QPointF(cx, bottom - 8), QPointF(cx + 3, bottom - 12), QPointF(cx - 3, bottom - 12)}));
    }
    const double track = rect.height() - 44;
    const double length = std::max(20.0, track * std::min(fraction, 1.0));
    const double y = top + 22 + (track - length) * selectPageThumbShare(page, pages);
    painter.fillRect(QRectF(rect.x() + 2, y, rect.width() - 4, length), *thumb);
}

void NautilusSetListScreen::findButton(QPainter& painter, const QRectF& rect) const {
    fill(painter, "ScrollThumb", rect);
    // Filling again two pixels further in leaves the first colour as a border.
    fill(painter, "PanelDark", rect.adjusted(2, 2, -2, -2));
    const QBrush* brush = ink("Text");
    if (!brush) return;
    const QPointF c = rect.center();
    SelectPageSaved saved(painter);
    painter.setPen(QPen(*brush, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c - QPointF(2, 2), 6.0, 6.0);
    // The ring is centred at (-2, -2) with radius 6, so along the diagonal it ends near 2.24; the
    // handle starts just beyond it, at 2.5.
    painter.drawLine(c + QPointF(2.5, 2.5), c + QPointF(8, 8));
}

void NautilusSetListScreen::drawSelectTab(QPainter& painter, const QString& label, bool lit, const QRectF& rect) const {
    fill(painter, lit ? "Green" : "PanelDark", rect);
    centredText(painter, label, NautilusText::labelStyle(), lit ? "SelectedText" : "Text", rect);
}

// Draws one page of a list it knows only through the two callbacks. Both are called just for
// entries inside 0 … count - 1, so they need no range check for rows past the end.
void NautilusSetListScreen::drawSoundRows(QPainter& painter, const SetListScreen& screen, int rows, int count,
                                          const std::function<QString(int)>& label, const std::function<bool(int)>& selected,
                                          const QRectF& rect) const {
    // The ground is filled first; the one-pixel gaps left between the rows then show as rules.
    fill(painter, "ListRule", rect);
    const double height = selectPageRowHeight(rect, rows);
    const TextStyle& style = NautilusText::listRowStyle();
    for (int i = 0; i < rows; ++i) {
        // The page number turns the row into a list index: row 3 on page 2 with 8 rows is entry
        // 19. With 10 entries, page 1 fills rows 0 and 1 and leaves six blank.
        const int g = i + rows * screen.listPage();
        const QRectF row(rect.x(), rect.y() + i * (height + 1), rect.width(), height);
        const bool present = g >= 0 && g < count;
        const bool chosen = present && selected(g);
        fill(painter, chosen ? "ListSelected" : "ListRow", row);
        if (!present) continue;
        SelectPageSaved saved(painter);
        // A long name is cut at its row's edge. Intersecting keeps a clip the caller may already
        // have set.
        painter.setClipRect(row, Qt::IntersectClip);
        text(painter, label(g), style, chosen ? "ListSelectedText" : "ListText", row.x() + 8, row.center().y() - style.capHeight() / 2.0);
    }
}

// ---- Set List Select ----

void NautilusSetListScreen::drawSetListSelect(QPainter& painter, const SetListScreen& screen) {
    drawSelectFrame(painter);
    const TextStyle& title = NautilusText::dialogTitleStyle();
    const TextStyle& label = NautilusText::labelStyle();
    text(painter, QStringLiteral("Set List Select"), title, "Text", 21.5, 7.5);
    const QString heading = QStringLiteral("Set List");
    text(painter, heading, title, "Text", selectPageCentredX(heading, title, 525.5), 8);

    // The page has a single side tab, so its green mark is drawn without a test.
    fill(painter, "PanelDark", QRectF(4, 21, 71, 39));
    fill(painter, "Green", QRectF(4, 23, 6, 34));
    fill(painter, "TabRule", QRectF(4, 59, 71, 1));
    text(painter, heading, label, "Text", selectPageCentredX(heading, label, 39.5), 35);

    // This ground reaches down to 427, behind the scroll bar as well, so the rows and the bar must
    // be drawn after it.
    fill(painter, "ListRule", QRectF(80, 26, 709, 401));
    const int pageSize = selectPageSetListPageSize(screen);
    for (int row = 0; row < kSelectPageSetListRows; ++row) {
        const QRectF rect = selectPageSetListRow(row);
        const int n = screen.listPage() * pageSize + row;
        // The last page is short: at 20 a page, page 6 starts at 120, so rows 0 to 7 show 120 to
        // 127 and the other twelve are blank. A page size below 20 blanks the rows after it on
        // each page.
        if (row >= pageSize || n < 0 || n >= kSelectPageNumbers) {
            fill(painter, "ListRow", rect);
            continue;
        }
        const bool chosen = n == screen.listChoice();
        fill(painter, chosen ? "ListSelected" : "ListRow", rect);
        text(painter, setListRowText(screen, n), label,
             chosen ? "ListSelectedText" : "ListText", rect.x() + 6, rect.center().y() - label.capHeight() / 2.0);
    }

    drawHScroll(painter, screen.listPage(), selectPageCount(kSelectPageNumbers, pageSize), kSelectPageSetListScroll,
                static_cast<double>(pageSize) / kSelectPageNumbers);
    findButton(painter, kSelectPageFind);
    button(painter, QStringLiteral("Cancel"), false, true, kSelectPageCancel);
    button(painter, QStringLiteral("OK"), true, true, kSelectPageOk);
}

// ---- sound select ----

void NautilusSetListScreen::drawSoundSelect(QPainter& painter, const SetListScreen& screen) {
    drawSelectFrame(painter);
    text(painter, selectTitle(screen.soundKind()), NautilusText::dialogTitleStyle(), "Text", 11, 9);
    // Both sound dialogs share the frame, the lower tabs and the buttons; the active dialog
    // decides just the list and which tab is lit.
    const bool byCategory = screen.activeDialog() == ScreenDialog::CategorySelect;
    if (byCategory) {
        drawCategoryList(painter, screen);
    } else {
        drawBankList(painter, screen);
    }

    drawSelectTab(painter, QStringLiteral("Bank(List)"), !byCategory, kSelectPageBankListTab);
    drawSelectTab(painter, QStringLiteral("Bank(10key)"), false, kSelectPageTenKeyTab);
    // Left out for songs, and soundSelectPress skips its rectangle for them too, so the two tests
    // must change together.
    if (!selectPageIsSong(screen)) drawSelectTab(painter, QStringLiteral("Category"), byCategory, kSelectPageCategoryTab);

    findButton(painter, kSelectPageFind);
    text(painter, QStringLiteral("\u2605 Favorite"), NautilusText::labelStyle(), "DisabledText", 437, 449);
    button(painter, QStringLiteral("Cancel"), false, true, kSelectPageCancel);
    button(painter, QStringLiteral("OK"), true, true, kSelectPageOk);
}

void NautilusSetListScreen::drawBankList(QPainter& painter, const SetListScreen& screen) {
    const auto kind = static_cast<SlotKind>(screen.soundKind());
    // The vector is a local copy for this drawing: chosen and the row label callback point into
    // it, so it has to live until the rows are drawn.
    const std::vector<TouchViewBank> banks = catalogueBanks(screen.catalogue(), kind);
    const int chosenIndex = screen.bankIndex();
    const TouchViewBank* chosen = selectPageChosenBank(banks, chosenIndex);
    const bool song = kind == SlotKind::Song;

    if (!song) {
        const int inForce = selectPageGroupInForce(chosen);
        const bool programs = kind != SlotKind::Combination;
        // A label's position is its group number, used for the tab rectangle, the disabled ink and
        // the green line. Combinations have just the first group.
        const std::vector<QString> labels =
            programs ? std::vector<QString>{QStringLiteral("KORG\nA - T"), QStringLiteral("KORG\na - t"), QStringLiteral("GM")}
                     : std::vector<QString>{QStringLiteral("KORG\nA - N")};
        for (std::size_t g = 0; g < labels.size(); ++g) {
            const QRectF& tab = kSelectPageGroupTabs[g];
            // The lower-case banks are not offered: a Set List slot names banks A - T and GM only.
            centredText(painter, labels[g], NautilusText::smallStyle(), g == 1 ? "DisabledText" : "Text",
                        QRectF(tab.x(), tab.y(), tab.width(), 36));
            fill(painter, static_cast<int>(g) == inForce ? "Green" : "ScrollThumb", QRectF(tab.x(), tab.bottom() - 4, tab.width(), 3));
        }

        fill(painter, "Panel", QRectF(17, 87, 307, 335));
        // Cell i shows group[i], and the press handler builds the same list in the same order; a
        // different order here would make a press choose another bank than the one shown.
        const std::vector<int> group = groupBanks(banks, inForce == kSelectPageGroupGm);
        for (int i = 0; i < kSelectPageBankCells; ++i) {
            const QRectF cell = selectPageBankCell(i);
            if (i >= static_cast<int>(group.size())) {
                fill(painter, "Field", cell);
                continue;
            }
            const int index = group[static_cast<std::size_t>(i)];
            const bool lit = index == chosenIndex;
            fill(painter, lit ? "Green" : "Field", cell);
            centredText(painter, banks[static_cast<std::size_t>(index)].label, NautilusText::labelStyle(), lit ? "SelectedText" : "Text",
                        cell);
        }
    }

    // Songs have as many rows as the bank has names, and none without a bank. Programs and
    // combinations keep all 128 rows even where a name is absent.
    const int count = song ? (chosen ? static_cast<int>(chosen->names.size()) : 0) : kSelectPageNumbers;
    const int kindValue = screen.soundKind();
    // Captures the pointer and not the bank, which is enough because the callback is used only
    // within this call.
    const auto label = [chosen, kindValue](int n) { return bankRowText(chosen, kindValue, n); };
    const int choice = screen.listChoice();
    const QRectF rows = selectPageRowsRect(screen);
    drawSoundRows(painter, screen, kSelectPageSoundRows, count, label, [choice](int n) { return n == choice; }, rows);
    drawVScroll(painter, screen.listPage(), selectPageCount(count, kSelectPageSoundRows), selectPageVScrollRect(rows),
                selectPageFraction(kSelectPageSoundRows, count));
}

void NautilusSetListScreen::drawCategoryList(QPainter& painter, const SetListScreen& screen) {
    const auto kind = static_cast<SlotKind>(screen.soundKind());
    const TextStyle& label = NautilusText::labelStyle();
    const QString& current = screen.category();

    // The width is measured first because the chevron and "All" follow the category name: a name
    // 60 pixels wide ends at 664, puts the chevron at 671 and "All" at 678.
    const double end = 604 + TouchViewText::measure(current, label);
    text(painter, current, label, "Text", 604, 7.5);
    if (const QBrush* brush = ink("Chevron")) chevron(painter, false, *brush, end + 7, 12.5, 4, 4, 1.4);
    text(painter, QStringLiteral("All"), label, "Text", end + 14, 7.5);

    const QStringList categories = catalogueCategories(screen.catalogue(), kind);
    const int tabs = std::min(static_cast<int>(categories.size()), kSelectPageCategoryTabs);
    for (int i = 0; i < tabs; ++i) {
        const QRectF tab = selectPageCategoryTabRect(i);
        fill(painter, "PanelDark", tab);
        // Tabs are compared by text, so the green mark appears beside the category whose name
        // equals the page state's; if none does, no tab is marked.
        if (categories.at(i) == current) fill(painter, "Green", QRectF(tab.x(), tab.y() + 2, 6, tab.height() - 4));
        SelectPageSaved saved(painter);
        painter.setClipRect(tab, Qt::IntersectClip);
        centredText(painter, categories.at(i), label, "Text", tab);
    }

    // Eight places in a row above the list: the first is named and lit, the others show just their
    // lower line. The press handler has no test for them.
    for (int i = 0; i < 8; ++i) {
        const double x = 84 + 71.0 * i;
        if (i == 0) centredText(painter, QStringLiteral("All"), label, "Text", QRectF(x, 32, 66, 30));
        fill(painter, i == 0 ? "Green" : "ScrollThumb", QRectF(x, 63, 66, 3));
    }

    const std::vector<TouchViewSound> sounds = catalogueSounds(screen.catalogue(), kind, current);
    const int count = static_cast<int>(sounds.size());
    const TextStyle& rowStyle = NautilusText::listRowStyle();
    fill(painter, "ListRule", kSelectPageCategoryList);
    for (int row = 0; row < kSelectPageCategoryRows; ++row) {
        const QRectF rect = selectPageCategoryRow(row);
        const int t = row + kSelectPageCategoryRows * screen.listPage();
        const bool present = t >= 0 && t < count;
        // On this page the choice is a position in the category's own list, not a sound number, so
        // it means something only together with the current category.
        const bool chosen = present && t == screen.listChoice();
        fill(painter, chosen ? "ListSelected" : "ListRow", rect);
        if (!present) continue;
        const TouchViewSound& sound = sounds[static_cast<std::size_t>(t)];
        SelectPageSaved saved(painter);
        painter.setClipRect(rect, Qt::IntersectClip);
        text(painter, categoryRowText(sound), rowStyle,
             chosen ? "ListSelectedText" : "ListText", rect.x() + 7, rect.center().y() - rowStyle.capHeight() / 2.0);
    }

    drawHScroll(painter, screen.listPage(), selectPageCount(count, kSelectPageCategoryRows), kSelectPageCategoryScroll,
                selectPageFraction(kSelectPageCategoryRows, count));
}

// ---- paging ----

void NautilusSetListScreen::stepList(SetListScreen& screen, int step) {
    switch (screen.activeDialog()) {
    case ScreenDialog::SetListSelect:
        screen.stepListPage(step, selectPageCount(kSelectPageNumbers, selectPageSetListPageSize(screen)));
        return;
    case ScreenDialog::SoundSelect: {
        int count = kSelectPageNumbers;
        // Songs are counted by the names in the first song bank; with no song bank the count stays
        // 128, which is 16 pages.
        if (selectPageIsSong(screen)) {
            const std::vector<TouchViewBank> banks = catalogueBanks(screen.catalogue(), SlotKind::Song);
            if (!banks.empty()) count = static_cast<int>(banks.front().names.size());
        }
        screen.stepListPage(step, selectPageCount(count, kSelectPageSoundRows));
        return;
    }
    case ScreenDialog::CategorySelect: {
        const auto kind = static_cast<SlotKind>(screen.soundKind());
        // The count depends on the category, so the sounds are fetched again for each step.
        const int count = static_cast<int>(catalogueSounds(screen.catalogue(), kind, screen.category()).size());
        screen.stepListPage(step, selectPageCount(count, kSelectPageCategoryRows));
        return;
    }
    // Other dialogs have no list to page, so the step is dropped.
    default: return;
    }
}

// ---- presses ----

void NautilusSetListScreen::setListSelectPress(SetListScreen& screen, QPointF point) {
    const int pageSize = selectPageSetListPageSize(screen);
    for (int row = 0; row < kSelectPageSetListRows; ++row) {
        if (!hits(selectPageSetListRow(row), point)) continue;
        // The same sum as in the drawing: row 5 on page 2 at 20 a page is number 45.
        const int n = row + pageSize * screen.listPage();
        // A blank row past the last number (or past the page) takes the press and does nothing.
        if (row < pageSize && n >= 0 && n < kSelectPageNumbers) {
            screen.setListChoice(n);
            // Emitted after the choice is set, so that whoever handles the signal already reads
            // the new one.
            Q_EMIT screen.changed();
        }
        return;
    }
    if (hits(kSelectPageSetListScroll, point)) {
        // The bar works as two halves and the thumb is not dragged: left of x = 434.5 goes back a
        // page, the rest goes forward.
        screen.stepListPage(point.x() < kSelectPageSetListScroll.center().x() ? -1 : 1, selectPageCount(kSelectPageNumbers, pageSize));
    } else if (hits(kSelectPageOk, point)) {
        screen.confirmDialog();
    } else if (hits(kSelectPageCancel, point)) {
        screen.cancelDialog();
    } else if (hits(kSelectPageFind, point)) {
        Q_EMIT unavailable(QStringLiteral("Find"));
    }
}

void NautilusSetListScreen::soundSelectPress(SetListScreen& screen, QPointF point) {
    // The lower buttons are the same in both sound dialogs, so they are tested before the handler
    // splits by dialog.
    if (hits(kSelectPageOk, point)) {
        screen.confirmDialog();
        return;
    }
    if (hits(kSelectPageCancel, point)) {
        screen.cancelDialog();
        return;
    }
    if (hits(kSelectPageFind, point)) {
        Q_EMIT unavailable(QStringLiteral("Find"));
        return;
    }
    if (hits(kSelectPageTenKeyTab, point)) {
        Q_EMIT unavailable(QStringLiteral("Bank(10key)"));
        return;
    }
    const bool byCategory = screen.activeDialog() == ScreenDialog::CategorySelect;
    const bool song = selectPageIsSong(screen);
    // Only the tab that is not lit switches pages. A press on the lit one matches nothing further
    // down and leaves the choice and page as they are.
    if (byCategory && hits(kSelectPageBankListTab, point)) {
        // The row count is set before the dialog opens, so the page state already holds this
        // page's 8 rows in place of the category page's 12.
        screen.setListPageSize(kSelectPageSoundRows);
        screen.openSoundSelect();
        return;
    }
    if (!byCategory && !song && hits(kSelectPageCategoryTab, point)) {
        screen.setListPageSize(kSelectPageCategoryRows);
        screen.openCategorySelect();
        return;
    }
    const auto kind = static_cast<SlotKind>(screen.soundKind());

    if (byCategory) {
        const QStringList categories = catalogueCategories(screen.catalogue(), kind);
        // The same cap as in the drawing, so a category without a visible tab cannot be pressed.
        const int tabs = std::min(static_cast<int>(categories.size()), kSelectPageCategoryTabs);
        for (int i = 0; i < tabs; ++i) {
            if (!hits(selectPageCategoryTabRect(i), point)) continue;
            screen.chooseCategory(categories.at(i));
            return;
        }
        const int count = static_cast<int>(catalogueSounds(screen.catalogue(), kind, screen.category()).size());
        for (int row = 0; row < kSelectPageCategoryRows; ++row) {
            if (!hits(selectPageCategoryRow(row), point)) continue;
            const int t = row + kSelectPageCategoryRows * screen.listPage();
            // A blank row sets nothing. The loop goes on, but the rows end at y = 393 and the bar
            // starts at 397, so the press reaches no other target.
            if (t < count) {
                screen.setListChoice(t);
                Q_EMIT screen.changed();
                return;
            }
        }
        if (hits(kSelectPageCategoryScroll, point)) stepList(screen, point.x() < 401 ? -1 : 1);
        // Ends the category page here. The bank cells and sound rows below cover the same part of
        // the screen and would otherwise take presses meant for this page.
        return;
    }

    const std::vector<TouchViewBank> banks = catalogueBanks(screen.catalogue(), kind);
    if (!song) {
        // Worked out again from the chosen bank, exactly as the drawing does, so the cells tested
        // are the cells shown.
        const int inForce = selectPageGroupInForce(selectPageChosenBank(banks, screen.bankIndex()));
        if (hits(kSelectPageGroupTabs[1], point)) {
            Q_EMIT unavailable(QStringLiteral("Banks a - t (a Set List slot names banks A - T, GM and g(d))"));
            return;
        }
        // Group 1 is missing because its tab has already been answered above.
        for (const int g : {0, kSelectPageGroupGm}) {
            if (!hits(kSelectPageGroupTabs[static_cast<std::size_t>(g)], point)) continue;
            // Combinations have the one group; its tab is only a heading.
            if (kind == SlotKind::Combination || g == inForce) return;
            const std::vector<int> group = groupBanks(banks, g == kSelectPageGroupGm);
            // Choosing the group's first bank is what moves the green line, as the group follows
            // the bank. An empty group leaves the bank, and so the group, unchanged.
            if (!group.empty()) screen.setBankIndex(group.front());
            // The old page belonged to the previous bank's list, so the new one starts at its top.
            screen.setListPage(0);
            Q_EMIT screen.changed();
            return;
        }
        const std::vector<int> group = groupBanks(banks, inForce == kSelectPageGroupGm);
        // Stops at the last filled cell, so an empty cell is not matched and a group longer than
        // 20 banks cannot be indexed past what is drawn.
        for (int i = 0; i < std::min(kSelectPageBankCells, static_cast<int>(group.size())); ++i) {
            if (!hits(selectPageBankCell(i), point)) continue;
            screen.setBankIndex(group[static_cast<std::size_t>(i)]);
            screen.setListPage(0);
            Q_EMIT screen.changed();
            return;
        }
    }

    const QRectF rows = selectPageRowsRect(screen);
    if (hits(rows, point)) {
        const double height = selectPageRowHeight(rows, kSelectPageSoundRows);
        // Dividing by height plus rule undoes the drawing's row steps: y = 200 gives 169 / 49.75 =
        // 3.4, so row 3, and on page 2 entry 3 + 16 = 19. The rule below a row counts as part of
        // it, and the bottom edge, 397 / 49.75 = 7.98, still gives row 7.
        const int row = static_cast<int>((point.y() - rows.top()) / (height + 1)) + kSelectPageSoundRows * screen.listPage();
        if (row <= kSelectPageNumbers - 1) {
            screen.setListChoice(row);
            Q_EMIT screen.changed();
        }
        return;
    }
    const QRectF bar = selectPageVScrollRect(rows);
    // The right limit, rows.right() + 28, is the bar's own right edge: one pixel of gap plus its
    // width of 27.
    if (point.x() >= bar.left() && point.x() <= rows.right() + 28 && point.y() >= rows.top() && point.y() <= rows.bottom()) {
        // Above the middle, y = 229.5, goes back a page; the middle and below go forward. stepList
        // finds the page count itself.
        stepList(screen, point.y() < rows.center().y() ? -1 : 1);
    }
}

}  // namespace plexa::touchview
