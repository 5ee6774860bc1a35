// The DUDERU select lists (Set List, bank and number, category) beside their column of tabs, and
// the text entry page with its on-screen keyboard. Rows are made afresh from the catalogue for
// every drawing and press; every change goes through the page state's commands.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace plexa::touchview {

namespace {

using ListsSaved = DuderuSetListScreen::Saved;
using ListsKey = DuderuSetListScreen::KeyCap;
using ListsKeyKind = DuderuSetListScreen::KeyKind;

// A page is two columns of sixteen rows, as item() lays them out, and one tab of Set List Select
// covers the same 32.
constexpr int kListsRowsPerPage = 32;
// The tab column has 17 places: 0 to 14 hold banks, and 15 and 16 the two "More..." tabs that
// appear when there are more banks than this.
constexpr int kListsBankTabs = 15;
constexpr QRectF kListsFrame{20, 25, 760, 550};
constexpr QRectF kListsScrollLeft{92, 465, 18, 18};
constexpr QRectF kListsScrollRight{758, 465, 18, 18};
constexpr QRectF kListsScrollTrack{110, 465, 648, 18};
constexpr QRectF kListsVariation{256, 535, 114, 24};
constexpr QRectF kListsFavorite{440, 540, 14, 14};
constexpr QRectF kListsCancel{550, 535, 82, 24};
constexpr QRectF kListsOk{640, 535, 80, 24};
constexpr QRectF kListsFind{726, 535, 44, 24};
constexpr QRectF kListsTextArea{10, 92, 786, 228};
// Screen height of the capitals' tops on the first shown line. A layout starts higher than its
// capitals, so textOrigin() and textLinesShown() take capTopOffset() off this.
constexpr double kListsTextTop = 104;

// Lists the 47 character keys, then the 20 named ones, in screen coordinates. Drawing and hit
// testing share the list, so moving a key here moves both its picture and its press.
std::vector<ListsKey> listsBuildKeys() {
    std::vector<ListsKey> keys;
    keys.reserve(67);
    const std::array<QString, 4> rows = {QStringLiteral("1234567890()"), QStringLiteral("qwertyuiop[`"), QStringLiteral("asdfghjkl;]^"),
                                         QStringLiteral("zxcvbnm,./\\")};
    const std::array<double, 4> indents = {12, 22, 32, 42};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double top = DuderuSetListScreen::DialogLayout::kKeyRowTops[i];
        for (int j = 0; j < rows[i].size(); ++j) {
            const QChar character = rows[i].at(j);
            // Keys are 59 wide on a step of 64, which leaves gaps of 5 pixels that belong to no
            // key. The fourth row has eleven keys and ends at 42 + 640 + 59 = 741, leaving room
            // for LF at 746.
            keys.push_back({QRectF(indents[i] + 64.0 * j, top, 59, 38), ListsKeyKind::Char, QString(character), character});
        }
    }
    const auto named = [&keys](ListsKeyKind kind, const char* label, QRectF rect) {
        keys.push_back({rect, kind, QString::fromUtf8(label), QChar()});
    };
    named(ListsKeyKind::LineFeed, "LF", QRectF(746, 462, 48, 82));
    named(ListsKeyKind::PageUp, "Page\nUp", QRectF(12, 506, 48, 38));
    named(ListsKeyKind::Up, "\u2191", QRectF(66, 506, 48, 38));
    named(ListsKeyKind::Home, "Home", QRectF(120, 506, 50, 38));
    named(ListsKeyKind::End, "End", QRectF(174, 506, 48, 38));
    named(ListsKeyKind::Select, "[---]", QRectF(228, 506, 48, 38));
    named(ListsKeyKind::Space, "Space", QRectF(282, 506, 222, 38));
    named(ListsKeyKind::Delete, "Delete", QRectF(510, 506, 58, 38));
    named(ListsKeyKind::Shift, "Shift", QRectF(574, 506, 112, 38));
    named(ListsKeyKind::Lock, "Lock", QRectF(692, 506, 48, 38));
    named(ListsKeyKind::PageDown, "Page\nDown", QRectF(12, 550, 48, 38));
    named(ListsKeyKind::Down, "\u2193", QRectF(66, 550, 48, 38));
    named(ListsKeyKind::Left, "\u2190", QRectF(120, 550, 48, 38));
    named(ListsKeyKind::Right, "\u2192", QRectF(174, 550, 48, 38));
    named(ListsKeyKind::Copy, "Copy", QRectF(228, 550, 58, 38));
    named(ListsKeyKind::Paste, "Paste", QRectF(292, 550, 58, 38));
    named(ListsKeyKind::Clipboard, "Clipboard", QRectF(356, 550, 74, 38));
    named(ListsKeyKind::Clear, "Clear", QRectF(500, 550, 58, 38));
    named(ListsKeyKind::Cancel, "Cancel", QRectF(564, 550, 112, 38));
    named(ListsKeyKind::Ok, "OK", QRectF(682, 550, 112, 38));
    return keys;
}

// "GM…" and "g(…)" banks number their sounds from G001.
bool listsIsGmBank(const QString& label) {
    return label.size() >= 2 && (label.startsWith(QLatin1String("GM")) || label.startsWith(QLatin1String("g(")));
}

// The GM variation banks exist for the GM bank and g(1)…g(9), not for the drum bank g(d).
bool listsHasVariations(const QString& label) {
    if (label.size() >= 2 && label.startsWith(QLatin1String("GM"))) return true;
    return label.startsWith(QLatin1String("g(")) && label != QLatin1String("g(d)");
}

// Rounds up, so 33 rows make (33 + 31) / 32 = 2 pages. An empty list still counts as one page.
int listsPages(const DuderuSetListScreen::ListView& view) {
    return std::max(1, (static_cast<int>(view.rows.size()) + kListsRowsPerPage - 1) / kListsRowsPerPage);
}

// L of the text entry page: the line height of the text style.
double listsLineHeight() {
    // Measured once, from a single space. The hit test, the caret's line, the rules and the scroll
    // offset all work with this one value, so they rely on lines of equal height.
    static const double height = [] {
        const TextStyle& style = TouchViewText::textEdit();
        const auto probe = TouchViewText::layout(QStringLiteral(" "), style, Qt::AlignLeft, false, TouchViewText::kUnbounded);
        return DuderuSetListScreen::lineHeightOf(style, *probe);
    }();
    return height;
}

// The caret's place in the layout: the left end of the top of its line.
QPointF listsCaret(const SetListScreen& screen, const QTextLayout& layout) {
    const int position = std::min(screen.cursor(), static_cast<int>(screen.text().size()));
    const QTextLine line = layout.lineForTextPosition(position);
    if (!line.isValid()) return {};
    return {line.cursorToX(position), line.y()};
}

// The text position under a point of the layout (layout coordinates).
int listsHitTest(const QTextLayout& layout, QPointF point) {
    const int count = layout.lineCount();
    if (count == 0) return 0;
    const double lineHeight = listsLineHeight();
    const int index = std::clamp(static_cast<int>(std::floor(point.y() / lineHeight)), 0, count - 1);
    return layout.lineAt(index).xToCursor(point.x());
}

// Decides the colour of a key's label and nothing else; textEditPress() makes its own test for the
// keys that work on lines. Those keys belong to comments, as other text is laid out as one
// unwrapped line.
bool listsKeyEnabled(const SetListScreen& screen, ListsKeyKind kind) {
    switch (kind) {
    case ListsKeyKind::LineFeed:
    case ListsKeyKind::PageUp:
    case ListsKeyKind::PageDown:
    case ListsKeyKind::Up:
    case ListsKeyKind::Down: return screen.textTarget() == TextTarget::Comment;
    case ListsKeyKind::Copy: return screen.textSelection().second > 0;
    case ListsKeyKind::Paste: return !screen.clips().isEmpty();
    case ListsKeyKind::Clipboard: return false;
    default: return true;
    }
}

bool listsKeyLit(const SetListScreen& screen, ListsKeyKind kind) {
    switch (kind) {
    case ListsKeyKind::Select: return screen.selectionAnchor() >= 0;
    case ListsKeyKind::Shift: return screen.shift();
    case ListsKeyKind::Lock: return screen.lock();
    default: return false;
    }
}

// A row's index is the set list's number, and a tab is a page: row 40 sits on tab 1, at place 8.
DuderuSetListScreen::ListView listsSetListSelect(const SetListScreen& screen) {
    DuderuSetListScreen::ListView view;
    const QStringList names = catalogueSetListNames(screen.catalogue());
    const TouchViewSetList& list = screen.list();
    for (int n = 0; n < SetListScreen::kSlotCount; ++n) {
        // The open set list takes its name from the state, which wins over the catalogue's.
        // Numbers past the catalogue's names still get a row, with an empty name, so the indexes
        // stay in step.
        const QString name = n == list.number ? list.name : n < names.size() ? names.at(n) : QString();
        view.rows.append(DuderuSetListScreen::number(n) + QStringLiteral(": ") + name);
    }
    view.tabs = {QStringLiteral("000-031"), QStringLiteral("032-063"), QStringLiteral("064-095"), QStringLiteral("096-127")};
    view.title = QStringLiteral("Set List Select");
    view.tab = screen.listPage();
    view.choice = screen.listChoice();
    return view;
}

// One category can hold sounds of several banks, so each row names its bank as well as its number.
// A row index is a place in this filtered list, not a sound number.
DuderuSetListScreen::ListView listsCategorySelect(const SetListScreen& screen) {
    DuderuSetListScreen::ListView view;
    const auto kind = static_cast<SlotKind>(screen.soundKind());
    view.tabs = catalogueCategories(screen.catalogue(), kind);
    for (const TouchViewSound& sound : catalogueSounds(screen.catalogue(), kind, screen.category())) {
        view.rows.append(sound.bankLabel + QLatin1Char(' ') + DuderuSetListScreen::number(sound.number) + QStringLiteral(": ") + sound.name);
    }
    view.title = QStringLiteral("Category/") + DuderuSetListScreen::kindName(screen.soundKind()) + QStringLiteral(" Select");
    view.tab = static_cast<int>(view.tabs.indexOf(screen.category()));
    view.choice = screen.listChoice();
    return view;
}

// The tabs depend on moreBanks() and the rows on bankIndex(), so the bank whose rows are shown
// need not be among the tabs in view.
DuderuSetListScreen::ListView listsSoundSelect(const SetListScreen& screen) {
    DuderuSetListScreen::ListView view;
    const auto kind = static_cast<SlotKind>(screen.soundKind());
    const std::vector<TouchViewBank> banks = catalogueBanks(screen.catalogue(), kind);
    const int count = static_cast<int>(banks.size());
    // With 20 banks, the first set of tabs is banks 0 to 14 and the second is 15 to 19. With
    // fifteen or fewer, moreBanks() is ignored, so a leftover flag can't hide them.
    const int skip = count > kListsBankTabs && screen.moreBanks() ? kListsBankTabs : 0;
    for (int i = skip; i < std::min(count, skip + kListsBankTabs); ++i) view.tabs.append(banks[static_cast<std::size_t>(i)].label);
    const int current = screen.bankIndex();
    if (current >= 0 && current < count) {
        const TouchViewBank& bank = banks[static_cast<std::size_t>(current)];
        const bool gm = listsIsGmBank(bank.label);
        for (int i = 0; i < bank.names.size(); ++i) {
            const QString number = gm ? QStringLiteral("G") + DuderuSetListScreen::number(i + 1) : DuderuSetListScreen::number(i);
            view.rows.append(number + QStringLiteral(": ") + bank.names.at(i));
        }
    }
    switch (kind) {
    case SlotKind::Combination: view.title = QStringLiteral("Bank/Combination Select"); break;
    case SlotKind::Song: view.title = QStringLiteral("Song Select"); break;
    default: view.title = QStringLiteral("Bank/Program Select"); break;
    }
    // Counts from the first tab in view, so it falls outside the tabs when the current bank is in
    // the other set: bank 3 with 15 skipped gives -12. Check the range before using it as an
    // index.
    view.tab = current - skip;
    view.choice = screen.listChoice();
    view.more = count > kListsBankTabs;
    return view;
}

}  // namespace

// ---- layout ----

QRectF DuderuSetListScreen::DialogLayout::tab(int i) { return {24, 51 + 25.5 * i, 64, 23}; }

// Fills the left column downwards before the right; the integer division picks the column. Place
// 20 is in column 1, row 4, so its corner is at x 92 + 342 = 434 and y 51 + 102 = 153.
QRectF DuderuSetListScreen::DialogLayout::item(int i) { return {92.0 + 342.0 * (i / 16), 51 + 25.5 * (i % 16), 342, 25.5}; }

// Built on the first call and the same vector afterwards, so iterators from separate calls belong
// together; textEditPress() relies on that in its search.
const std::vector<DuderuSetListScreen::KeyCap>& DuderuSetListScreen::keys() {
    static const std::vector<KeyCap> all = listsBuildKeys();
    return all;
}

// Shift is tested first and wins over Lock, and it hands digits and signs to shifted() too. Lock
// alone touches letters: q becomes Q while 1 stays 1.
QString DuderuSetListScreen::keyLabel(const SetListScreen& screen, QChar character) {
    if (screen.shift()) return QString(SetListScreen::shifted(character));
    if (screen.lock() && character.isLetter()) {
        if (character >= QLatin1Char('a') && character <= QLatin1Char('z')) return QString(QChar(character.unicode() - 'a' + 'A'));
        return QString(character.toUpper());
    }
    return QString(character);
}

// Drawing and press handling both come here, so a row or tab index means the same in each while
// the state stays unchanged. Any dialog other than the first two gets the sound list, so callers
// must know that a list is open.
DuderuSetListScreen::ListView DuderuSetListScreen::listOf(const SetListScreen& screen) {
    switch (screen.activeDialog()) {
    case ScreenDialog::SetListSelect: return listsSetListSelect(screen);
    case ScreenDialog::CategorySelect: return listsCategorySelect(screen);
    default: return listsSoundSelect(screen);
    }
}

// Empty text is laid out as one space, so the caret and the hit test have a line to work with.
// Comments wrap at 770, which from the origin at 15 ends at 785, inside the page's clip.
std::unique_ptr<QTextLayout> DuderuSetListScreen::textEditLayout(const SetListScreen& screen) {
    const QString& value = screen.text();
    const bool comment = screen.textTarget() == TextTarget::Comment;
    return TouchViewText::layout(value.isEmpty() ? QStringLiteral(" ") : value, TouchViewText::textEdit(), Qt::AlignLeft, comment,
                                 comment ? 770.0 : TouchViewText::kUnbounded);
}

// Counts whole lines from the unscrolled layout's top to the bottom of the area, 320. With a cap
// offset of 4 and a line height of 20 that is (320 - 100) / 20 = 11.
int DuderuSetListScreen::textLinesShown() {
    const double capTop = TouchViewText::textEdit().capTopOffset();
    return static_cast<int>(std::floor((kListsTextArea.bottom() - (kListsTextTop - capTop)) / listsLineHeight()));
}

// The layout's top left corner on the screen, one line height further up for each line scrolled
// off. Add it to go from layout to screen and subtract it to go back, as textEditPress() does.
QPointF DuderuSetListScreen::textOrigin() const {
    return {15, kListsTextTop - TouchViewText::textEdit().capTopOffset() - m_textTopLine * listsLineHeight()};
}

// Moves the caret by lines, up when negative. Its horizontal place is read anew from the caret
// each time, so passing through a short line loses the wider column.
void DuderuSetListScreen::moveTextLines(SetListScreen& screen, int lines) {
    const auto layout = textEditLayout(screen);
    const double lineHeight = listsLineHeight();
    const QPointF caret = listsCaret(screen, *layout);
    // Aims at the middle of the target line, so a small rounding error can't pick a neighbour.
    const double y = caret.y() + lineHeight / 2.0 + lines * lineHeight;
    if (y < 0) {
        screen.setCursor(0);
        return;
    }
    // From the last of four lines, a move of 1 aims at 4.5 line heights, past the 4 there are, and
    // goes to the end. Without this the hit test would leave the caret in its column on the last
    // line.
    if (y > layout->lineCount() * lineHeight) {
        screen.end();
        return;
    }
    screen.setCursor(listsHitTest(*layout, QPointF(caret.x(), y)));
}

// ---- drawing ----

void DuderuSetListScreen::moreTab(QPainter& painter, bool up, bool bright, const QRectF& rect) const {
    rounded(painter, ink("ListTab"), ink("ListBorder"), rect);
    const char* colour = bright ? "ListTabText" : "DialogButtonTextDisabled";
    const TextStyle& style = TouchViewText::listRow();
    const QString label = QStringLiteral("More...");
    const double cy = rect.center().y();
    text(painter, label, style, colour, rect.x() + 6, cy - style.capHeight() / 2.0);
    const QBrush* brush = ink(colour);
    if (!brush) return;
    const double x0 = rect.x() + 10 + TouchViewText::measure(label, style);
    QPolygonF shape;
    if (up) {
        shape << QPointF(x0, cy + 3) << QPointF(x0 + 8, cy + 3) << QPointF(x0 + 4, cy - 3);
    } else {
        shape << QPointF(x0, cy - 3) << QPointF(x0 + 8, cy - 3) << QPointF(x0 + 4, cy + 3);
    }
    ListsSaved saved(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*brush);
    painter.drawPolygon(shape);
}

void DuderuSetListScreen::drawList(QPainter& painter, const SetListScreen& screen) {
    const ListView view = listOf(screen);
    const ScreenDialog dialog = screen.activeDialog();
    const int rowCount = static_cast<int>(view.rows.size());
    dialogFrame(painter, view.title, "ListTitle", kListsFrame);
    if (const QBrush* brush = ink("ListBorder")) outline(painter, *brush, kListsFrame.x(), kListsFrame.y(), kListsFrame.width(), kListsFrame.height());

    // The bar runs beside the places in use: with More tabs that is all 17, or 433.5 pixels. A
    // list without tabs still gets one place.
    const int barTabs = view.more ? 17 : std::max(1, static_cast<int>(view.tabs.size()));
    fill(painter, "ListTabSelected", QRectF(88, 51, 4, 25.5 * barTabs));
    for (int i = 0; i < view.tabs.size(); ++i) {
        const QRectF rect = DialogLayout::tab(i);
        if (i == view.tab) {
            // Four pixels wider than the other tabs: 24 + 68 = 92, so it covers the bar and meets
            // the rows.
            rounded(painter, ink("ListTabSelected"), nullptr, QRectF(rect.x(), rect.y(), 68, rect.height()));
        } else {
            rounded(painter, ink("ListTab"), ink("ListBorder"), rect);
        }
        centredText(painter, view.tabs.at(i), TouchViewText::tabLabel(view.tabs.at(i), 60), "ListTabText", rect);
    }
    if (view.more) {
        // A More tab is bright while it leads to the other set of banks: the upper one from the
        // second set, the lower one from the first.
        moreTab(painter, true, screen.moreBanks(), DialogLayout::tab(15));
        moreTab(painter, false, !screen.moreBanks(), DialogLayout::tab(16));
    }

    const TextStyle& rowStyle = TouchViewText::listRow();
    for (int a = 0; a < kListsRowsPerPage; ++a) {
        const int r = screen.listPage() * kListsRowsPerPage + a;
        const QRectF rect = DialogLayout::item(a);
        const bool chosen = r == view.choice && r < rowCount;
        fill(painter, chosen ? "ListChosen" : "ListRow", rect);
        fill(painter, "ListRowLine", QRectF(rect.x(), rect.y() + 25.5 - 1, 342, 1));
        if (a < 16) fill(painter, "ListRowLine", QRectF(rect.x() + 341, rect.y(), 1, 25.5));
        if (r < 0 || r >= rowCount) continue;
        // The clip cuts a long name at its own cell and has to be undone for each row:
        // IntersectClip can only narrow, so a clip left from one row would leave nothing of the
        // next.
        ListsSaved saved(painter);
        painter.setClipRect(rect.adjusted(2, 2, -2, -2), Qt::IntersectClip);
        text(painter, view.rows.at(r), rowStyle, chosen ? "ListChosenText" : "ListTabText", rect.x() + 6,
             rect.center().y() - rowStyle.capHeight() / 2.0);
    }

    // Set List Select changes pages by its tabs, so it has no scroll bar, and listPress() returns
    // before the scroll tests for it.
    if (dialog != ScreenDialog::SetListSelect) {
        rounded(painter, ink("DialogButton"), ink("DialogButtonEdge"), kListsScrollLeft);
        rounded(painter, ink("DialogButton"), ink("DialogButtonEdge"), kListsScrollRight);
        if (const QBrush* brush = ink("DialogText")) {
            triangle(painter, true, *brush, 98, 470, 5, 8);
            triangle(painter, false, *brush, 765, 470, 5, 8);
        }
        fill(painter, "DialogBody", kListsScrollTrack);
        if (const QBrush* brush = ink("DialogButtonEdge")) {
            outline(painter, *brush, kListsScrollTrack.x(), kListsScrollTrack.y(), kListsScrollTrack.width(), kListsScrollTrack.height());
        }
        const int pages = (rowCount + kListsRowsPerPage - 1) / kListsRowsPerPage;
        // The thumb takes one page's share of the track: 70 rows make 3 pages, so it is 216 wide
        // and stands at 110 + 216 = 326 on page 1. An empty list has 0 pages here; max() guards
        // the division and gives a full-width thumb.
        const double thumbWidth = kListsScrollTrack.width() / std::max(1, pages);
        const double thumbX = kListsScrollTrack.x() + thumbWidth * std::min(std::max(pages - 1, 0), screen.listPage());
        rounded(painter, ink("DialogButton"), ink("DialogButtonEdge"), QRectF(thumbX, 465, thumbWidth, 18));
    }
    if (dialog == ScreenDialog::SoundSelect) {
        const bool variations = view.tab >= 0 && view.tab < view.tabs.size() && listsHasVariations(view.tabs.at(view.tab));
        dialogButton(painter, QStringLiteral("Variation"), variations, kListsVariation);
    }
    if (dialog != ScreenDialog::SetListSelect) {
        if (const QBrush* brush = ink("DialogButtonEdge")) {
            outline(painter, *brush, kListsFavorite.x(), kListsFavorite.y(), kListsFavorite.width(), kListsFavorite.height());
        }
        const TextStyle& param = TouchViewText::param();
        text(painter, QStringLiteral("Favorite"), param, "DialogButtonTextDisabled", 459, 547 - param.capHeight() / 2.0);
    }
    dialogButton(painter, QStringLiteral("Cancel"), true, kListsCancel);
    dialogButton(painter, QStringLiteral("OK"), true, kListsOk);
    dialogButton(painter, QString(), false, kListsFind);
    if (const QBrush* brush = ink("DialogButtonTextDisabled")) {
        ListsSaved saved(painter);
        painter.setPen(QPen(*brush, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(746, 545), 6, 6);
        painter.drawLine(QPointF(750.5, 549.5), QPointF(756, 555));
    }
}

// Paints the whole page by itself, as draw() returns after it. It also moves m_textTopLine, which
// textOrigin() reads at the next press, so a press is measured against the scroll position last
// drawn.
void DuderuSetListScreen::drawTextEntryPage(QPainter& painter, const SetListScreen& screen) {
    text(painter, pageTitle(screen.page()), TouchViewText::pageTitle(), "TitleText", 8, 9);
    if (const QBrush* brush = ink("MenuButtonOutline")) {
        outline(painter, *brush, kPageMenuButton.x(), kPageMenuButton.y(), kPageMenuButton.width(), kPageMenuButton.height());
    }
    if (const QBrush* brush = ink("Chevron")) chevron(painter, true, *brush, 753, 13.5, 6, 3.5, 1.6);
    drawSetListRow(painter, screen);
    drawHeading(painter, screen);

    fill(painter, "TextArea", kListsTextArea);
    fill(painter, "Yellow", QRectF(10, 92, 3, 228));

    const auto layout = textEditLayout(screen);
    const double lineHeight = listsLineHeight();
    const QPointF caret = listsCaret(screen, *layout);
    const int line = static_cast<int>(roundHalfEven(caret.y() / lineHeight));
    const int shown = textLinesShown();
    // Keep the caret's line in view: scroll up to it, or down until it is the last line shown.
    if (line < m_textTopLine) m_textTopLine = line;
    if (line >= m_textTopLine + shown) m_textTopLine = line - shown + 1;
    const QPointF origin = textOrigin();
    {
        ListsSaved saved(painter);
        painter.setClipRect(QRectF(14, 93, 781, 226), Qt::IntersectClip);
        fill(painter, "TextCurrentLine", QRectF(14, roundHalfEven(origin.y() + caret.y()), 778, lineHeight - 1));
        for (int i = 1; i <= layout->lineCount(); ++i) fill(painter, "TextLine", QRectF(14, roundHalfEven(origin.y() + i * lineHeight) - 1, 778, 1));
        const auto [start, length] = screen.textSelection();
        if (length > 0) {
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine textLine = layout->lineAt(i);
                // Cuts the selection to this line. A selection from 8 to 18 over lines that start
                // at 0 and 12 gives 8 to 12 on the first and 12 to 18 on the second; lines it does
                // not touch are skipped.
                const int from = std::max(start, textLine.textStart());
                const int to = std::min(start + length, textLine.textStart() + textLine.textLength());
                if (from >= to) continue;
                const double left = textLine.cursorToX(from);
                fill(painter, "TextSelection", QRectF(left, textLine.y(), textLine.cursorToX(to) - left, lineHeight).translated(origin));
            }
        }
        if (!screen.text().isEmpty()) {
            if (const QBrush* brush = ink("DialogText")) {
                TouchViewText::drawWrapped(painter, *layout, screen.text(), TouchViewText::textEdit(), *brush, origin.x(), origin.y());
            }
        }
        fill(painter, "TextCursor", QRectF(roundHalfEven(origin.x() + caret.x()), origin.y() + caret.y() + 3, 1.5, lineHeight - 5));
    }

    for (const KeyCap& key : keys()) {
        const bool lit = listsKeyLit(screen, key.kind);
        rounded(painter, ink("KeyFace"), ink(lit ? "Focus" : "KeyEdge"), key.r);
        if (lit) {
            if (const QBrush* brush = ink("Focus")) outline(painter, *brush, key.r.x() + 1, key.r.y() + 1, key.r.width() - 2, key.r.height() - 2);
        }
        const char* colour = listsKeyEnabled(screen, key.kind) ? "KeyText" : "KeyTextDisabled";
        if (key.kind == KeyKind::Char) {
            centredText(painter, keyLabel(screen, key.character), TouchViewText::keyChar(), colour, key.r);
        } else {
            centredText(painter, key.label, TouchViewText::keyLabel(), colour, key.r);
        }
    }
}

// ---- presses ----

void DuderuSetListScreen::listPress(SetListScreen& screen, QPointF point) {
    // The view is built before any command runs, so its indexes fit the state the press was aimed
    // at. The first place that is hit ends the press.
    const ListView view = listOf(screen);
    const ScreenDialog dialog = screen.activeDialog();
    if (hits(kListsOk, point)) {
        screen.confirmDialog();
        return;
    }
    if (hits(kListsCancel, point)) {
        screen.cancelDialog();
        return;
    }
    // Places 15 and 16 are More tabs just when there are more than fifteen banks. The lower one,
    // 16, turns the second set on and 15 turns it off.
    if (view.more && (hits(DialogLayout::tab(15), point) || hits(DialogLayout::tab(16), point))) {
        screen.setMoreBanks(hits(DialogLayout::tab(16), point));
        Q_EMIT screen.changed();
        return;
    }
    for (int i = 0; i < view.tabs.size(); ++i) {
        if (!hits(DialogLayout::tab(i), point)) continue;
        if (dialog == ScreenDialog::SetListSelect) {
            screen.showListPage(i, static_cast<int>(view.tabs.size()));
        } else if (dialog == ScreenDialog::CategorySelect) {
            screen.chooseCategory(view.tabs.at(i));
        } else {
            // Undoes the skip in listsSoundSelect(): with the second set in view, tab 2 is bank
            // 17. The page goes back to 0, since the old one may lie past the end of a shorter
            // bank.
            screen.setBankIndex(i + (view.more && screen.moreBanks() ? kListsBankTabs : 0));
            screen.setListPage(0);
            Q_EMIT screen.changed();
        }
        return;
    }
    for (int a = 0; a < kListsRowsPerPage; ++a) {
        if (!hits(DialogLayout::item(a), point)) continue;
        // Place 5 on page 2 is row 69. A press on a blank place past the last row is taken but
        // changes nothing.
        const int r = a + screen.listPage() * kListsRowsPerPage;
        if (r >= 0 && r < view.rows.size()) {
            screen.setListChoice(r);
            Q_EMIT screen.changed();
        }
        return;
    }
    if (dialog == ScreenDialog::SetListSelect) return;
    const int pages = listsPages(view);
    if (hits(kListsScrollLeft, point)) {
        screen.stepListPage(-1, pages);
    } else if (hits(kListsScrollRight, point)) {
        screen.stepListPage(1, pages);
    } else if (hits(kListsScrollTrack, point)) {
        // Turns the place along the track into a page: with 3 pages, a press at x 500 gives 390 /
        // 648 * 3 = 1.8, so page 1. The command takes a step, so the current page is taken off.
        const int page = static_cast<int>((point.x() - kListsScrollTrack.x()) / kListsScrollTrack.width() * pages);
        screen.stepListPage(page - screen.listPage(), pages);
    } else if (hits(kListsFind, point)) {
        Q_EMIT unavailable(QStringLiteral("Find"));
    } else if (dialog == ScreenDialog::SoundSelect && hits(kListsVariation, point)) {
        Q_EMIT unavailable(QStringLiteral("The GM variation banks g(1)-g(9)"));
    }
}

void DuderuSetListScreen::textEditPress(SetListScreen& screen, QPointF point) {
    if (hits(kListsTextArea, point)) {
        const auto layout = textEditLayout(screen);
        screen.setCursor(listsHitTest(*layout, point - textOrigin()));
        return;
    }
    if (hits(kHeadingBar, point) || point.y() < kListsTextArea.y()) return;
    const auto key = std::find_if(keys().begin(), keys().end(), [point](const KeyCap& k) { return hits(k.r, point); });
    if (key == keys().end()) return;
    const bool comment = screen.textTarget() == TextTarget::Comment;
    switch (key->kind) {
    case KeyKind::Char: screen.pressKey(key->character); return;
    case KeyKind::LineFeed:
        if (comment) screen.type(QLatin1Char('\n'));
        return;
    case KeyKind::PageUp:
        // A page is the number of whole lines in view; moveTextLines() deals with moves past
        // either end.
        if (comment) moveTextLines(screen, -textLinesShown());
        return;
    case KeyKind::PageDown:
        if (comment) moveTextLines(screen, textLinesShown());
        return;
    case KeyKind::Up:
        if (comment) moveTextLines(screen, -1);
        return;
    case KeyKind::Down:
        if (comment) moveTextLines(screen, 1);
        return;
    case KeyKind::Left: screen.moveCursor(-1); return;
    case KeyKind::Right: screen.moveCursor(1); return;
    case KeyKind::Home: screen.setCursor(0); return;
    case KeyKind::End: screen.end(); return;
    case KeyKind::Select: screen.toggleTextSelect(); return;
    case KeyKind::Space: screen.type(QLatin1Char(' ')); return;
    case KeyKind::Delete: screen.deleteForward(); return;
    case KeyKind::Shift: screen.toggleShift(); return;
    case KeyKind::Lock: screen.toggleLock(); return;
    case KeyKind::Copy: screen.copyText(); return;
    case KeyKind::Paste: screen.pasteText(); return;
    case KeyKind::Clipboard: Q_EMIT unavailable(QStringLiteral("The Clipboard list")); return;
    case KeyKind::Clear: screen.clearText(); return;
    case KeyKind::Cancel: screen.cancelDialog(); return;
    case KeyKind::Ok: screen.confirmDialog(); return;
    }
}

}  // namespace plexa::touchview
