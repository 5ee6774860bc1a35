// The NAUTILUS text entry page over the whole screen: the edited text with its caret, selection,
// line-feed marks and scroll mark, the on-screen keyboard and editing keys, and the clip list box
// of earlier copied texts. The text style is squeezed sideways about the text's left end, so the
// drawing multiplies layout x positions by its squeeze and the hit tests divide by it.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace plexa::touchview {

namespace {

using EntrySaved = NautilusSetListScreen::Saved;

// Serves as both the clip for drawing the text and the area where a press moves the caret, so the
// two change together.
constexpr QRectF kEntryTextArea{10, 0, 782, 165};
constexpr double kEntryLeft = 10;
constexpr double kEntryWrapWidth = 780;
constexpr double kEntryLineHeight = 21;
// Sets the scroll range, the length of the scroll mark and the step of the page keys. Seven lines
// of 21 pixels take 147 of the area's 165.
constexpr int kEntryLinesShown = 7;
constexpr int kEntryColumns = 11;
// Tops of the four character rows. entryRow holds one string per row, so a change in the number of
// rows needs a change there too.
constexpr std::array<double, 4> kEntryRowTops = {174, 225, 277, 328};
constexpr QRectF kEntryBackspace{695, 174, 93, 46};
// Stands beside the lower three character rows: it ends at 226 + 148 = 374, level with the last
// row's 328 + 46.
constexpr QRectF kEntryLineFeed{695, 226, 93, 148};
constexpr std::array<QRectF, 2> kEntryShiftKeys = {QRectF(12, 380, 119, 45), QRectF(695, 380, 93, 45)};
constexpr QRectF kEntrySymbols{136, 380, 57, 45};
constexpr QRectF kEntrySpace{198, 380, 243, 45};
constexpr QRectF kEntryLeftKey{446, 380, 57, 45};
constexpr QRectF kEntryUpKey{508, 380, 57, 45};
constexpr QRectF kEntryDownKey{570, 380, 57, 45};
constexpr QRectF kEntryRightKey{632, 380, 57, 45};

enum class EntryCommand { PageUp, PageDown, Home, End, Select, Copy, Paste, Clipboard, Clear, Cancel, Ok };

struct EntryBottomKey {
    const char* label;
    QRectF rect;
    EntryCommand command;
};

// Drawing and presses both walk this table, so moving a key here moves its picture and its press
// area together. The rectangles don't overlap, so the order of entries doesn't affect which key a
// press finds. A line feed in a label also selects the smaller style.
constexpr std::array<EntryBottomKey, 11> kEntryBottomKeys = {{
    {"Page\nUp", QRectF(12, 431, 50, 40), EntryCommand::PageUp},
    {"Page\nDown", QRectF(64, 431, 50, 40), EntryCommand::PageDown},
    {"Home", QRectF(116, 431, 50, 40), EntryCommand::Home},
    {"End", QRectF(168, 431, 50, 40), EntryCommand::End},
    {"[ - - - ]", QRectF(236, 431, 50, 40), EntryCommand::Select},
    {"Copy", QRectF(308, 431, 50, 40), EntryCommand::Copy},
    {"Paste", QRectF(360, 431, 50, 40), EntryCommand::Paste},
    {"Clipboard", QRectF(412, 431, 60, 40), EntryCommand::Clipboard},
    {"Clear", QRectF(478, 431, 50, 40), EntryCommand::Clear},
    {"Cancel", QRectF(552, 431, 114, 40), EntryCommand::Cancel},
    {"OK", QRectF(670, 431, 119, 40), EntryCommand::Ok},
}};

// The layout, the drawing and the hit tests take their style from here. They must agree on its
// scale and cap offset, or the caret would part from the glyphs.
const TextStyle& entryStyle() { return NautilusText::editTextStyle(); }

// Columns are 62 apart and keys 57 wide, which leaves a gap of 5. Row 1, column 3 starts at x = 12
// + 186 = 198, y = 225. The row is not checked here; callers keep it within 0 to 3.
QRectF entryCharKey(int row, int column) {
    return {12 + 62.0 * column, kEntryRowTops[static_cast<std::size_t>(row)], 57, 46};
}

// Rows may be shorter than the 11 columns: the third row of marks has two characters and the
// fourth none. Callers compare the column with the string's size before reading it. The row must
// be 0 to 3, as it indexes the array directly.
const QString& entryRow(bool symbols, int row) {
    static const std::array<QString, 4> letters = {QStringLiteral("1234567890-"), QStringLiteral("qwertyuiop/"),
                                                   QStringLiteral("asdfghjkl:'"), QStringLiteral("zxcvbnm,.?!")};
    static const std::array<QString, 4> marks = {QStringLiteral("#$%&*()_+=^"), QStringLiteral("@\";<>[]{}|\\"), QStringLiteral("`~"),
                                                 QString()};
    return (symbols ? marks : letters)[static_cast<std::size_t>(row)];
}

// Layout x to screen x: the text is squeezed about its left end.
double entryScreenX(double x) { return kEntryLeft + x * entryStyle().scaleX(); }

// Top of the layout on the screen, with the first shown line at the top of the area.
double entryOrigin(int topLine) { return 12 - entryStyle().capTopOffset() - topLine * kEntryLineHeight; }

// The cap offset added here cancels the one taken off in entryOrigin, so the first shown line has
// its baseline at 12 plus the cap height, whatever the font's own offset is.
double entryBaseline(double origin, double lineTop) {
    return origin + lineTop + entryStyle().capTopOffset() + entryStyle().capHeight();
}

// The text's size is itself a valid position, the one after the last character. The clamp keeps a
// cursor beyond either end from reaching the layout.
int entryPosition(const SetListScreen& screen) { return std::clamp(screen.cursor(), 0, static_cast<int>(screen.text().size())); }

// The caret's point in the layout: its x on its line and that line's top.
QPointF entryCaret(const QTextLayout& layout, int position) {
    QTextLine line = layout.lineForTextPosition(position);
    if (!line.isValid() && layout.lineCount() > 0) line = layout.lineAt(layout.lineCount() - 1);
    if (!line.isValid()) return {};
    return {line.cursorToX(position), line.y()};
}

// The text position nearest a layout point; a point past a line's end stays before its line feed.
int entryHitTest(const QTextLayout& layout, QPointF point) {
    const int count = layout.lineCount();
    if (count == 0) return 0;
    const int index = std::clamp(static_cast<int>(std::floor(point.y() / kEntryLineHeight)), 0, count - 1);
    const QTextLine line = layout.lineAt(index);
    const int position = line.xToCursor(point.x());
    const int lineEnd = line.textStart() + line.textLength();
    // A line that ends in a feed counts the separator in its length. For "ab\ncd" the first line
    // ends at 3, which is already the start of the second, so a press past "ab" must give 2 to
    // stay on its line. The length test keeps lineEnd - 1 from reaching back before an empty line.
    if (position >= lineEnd && line.textLength() > 0 && layout.text().at(lineEnd - 1) == QChar::LineSeparator) return lineEnd - 1;
    return position;
}

// Counts at least one line, so the scroll mark's length never divides by zero.
int entryLines(const QTextLayout& layout) { return std::max(1, layout.lineCount()); }

void entryFillPolygon(QPainter& painter, const QBrush& brush, const QPolygonF& shape) {
    EntrySaved saved(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPolygon(shape);
}

// A bent arrow back to the line's start, where the text holds a line feed.
void entryReturnMark(QPainter& painter, const QBrush* brush, double x, double y) {
    // ink() can yield a null pointer for a colour, and the icon is then left out. The other icon
    // helpers that take a pointer do the same; those that take a reference need the caller to have
    // checked.
    if (!brush) return;
    QPainterPath path;
    path.moveTo(x + 6, y - 6);
    path.lineTo(x + 6, y - 1.5);
    path.lineTo(x + 1, y - 1.5);
    path.lineTo(x + 3, y - 3.5);
    EntrySaved saved(painter);
    painter.setPen(QPen(*brush, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void entryBackspaceIcon(QPainter& painter, const QBrush* brush, double cx, double cy) {
    if (!brush) return;
    // Five points form a tag with its tip to the left; drawPolygon joins the last point to the
    // first. The two lines drawn afterwards cross inside it.
    QPolygonF outline;
    outline << QPointF(cx - 12, cy) << QPointF(cx - 6, cy - 6) << QPointF(cx + 11, cy - 6) << QPointF(cx + 11, cy + 6)
            << QPointF(cx - 6, cy + 6);
    EntrySaved saved(painter);
    painter.setPen(QPen(*brush, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(outline);
    painter.drawLine(QPointF(cx - 1, cy - 3), QPointF(cx + 5, cy + 3));
    painter.drawLine(QPointF(cx + 5, cy - 3), QPointF(cx - 1, cy + 3));
}

void entryShiftIcon(QPainter& painter, const QBrush* brush, bool on, double cx, double cy) {
    if (!brush) return;
    QPolygonF arrow;
    arrow << QPointF(cx, cy - 8) << QPointF(cx + 8, cy) << QPointF(cx + 4, cy) << QPointF(cx + 4, cy + 7) << QPointF(cx - 4, cy + 7)
          << QPointF(cx - 4, cy) << QPointF(cx - 8, cy);
    EntrySaved saved(painter);
    painter.setPen(QPen(*brush, 1.3));
    // The arrow is filled while Shift is on and only outlined otherwise, so the shape stays the
    // same in both states.
    painter.setBrush(on ? *brush : QBrush(Qt::NoBrush));
    painter.drawPolygon(arrow);
}

// Here x and y are the icon's top left corner, not its centre as in the backspace and shift icons.
// The bow reaches down to y + 5, one pixel into the body that starts at y + 4, so the two join.
void entryLockIcon(QPainter& painter, const QBrush* brush, double x, double y) {
    if (!brush) return;
    EntrySaved saved(painter);
    painter.fillRect(QRectF(x + 1, y + 4, 6, 5), *brush);
    painter.setPen(QPen(*brush, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(x + 2, y + 0.5, 4, 4.5), 2, 2);
}

// A chevron pointing down, turned upside down about its centre.
void entryUpChevron(QPainter& painter, const QBrush& brush, double cx, double cy) {
    EntrySaved saved(painter);
    // Painter transforms act on the drawn points in reverse order of the calls: move the centre to
    // 0, flip, move back. A point y becomes 2 * cy - y, so with cy = 402.5 a point at 406 lands at
    // 399. Leaving out either translation would throw the chevron off its key.
    painter.translate(0, cy);
    painter.scale(1, -1);
    painter.translate(0, -cy);
    TouchViewScreen::chevron(painter, true, brush, cx, cy, 7, 9, 1.4);
}

void entryLeftChevron(QPainter& painter, const QBrush& brush, double cx, double cy) {
    EntrySaved saved(painter);
    // Mirrors the right-pointing chevron about cx by x to 2 * cx - x: with cx = 474.5, a point at
    // 478 lands at 471.
    painter.translate(cx, 0);
    painter.scale(-1, 1);
    painter.translate(-cx, 0);
    TouchViewScreen::chevron(painter, false, brush, cx, cy, 9, 7, 1.4);
}

bool entryAnyMarked(const SetListScreen& screen) {
    for (int i = 0; i < screen.clips().size(); ++i) {
        if (screen.clipMarkedForRemoval(i)) return true;
    }
    return false;
}

// Chooses only the label's colour in drawEntryBottomKeys. entryCommand doesn't ask it: the
// Clipboard key has its own test there, while Copy and Paste presses go on to the screen model.
bool entryKeyEnabled(const SetListScreen& screen, EntryCommand command) {
    switch (command) {
    case EntryCommand::Copy: return screen.textSelection().second > 0;
    case EntryCommand::Paste:
    case EntryCommand::Clipboard: return !screen.clips().isEmpty();
    default: return true;
    }
}

}  // namespace

// ---- layout and line moves ----

std::optional<QChar> NautilusSetListScreen::keyChar(const SetListScreen& screen, int row, int column) {
    // Negative values must be turned away before entryRow casts the row to an unsigned index. An
    // empty result means a blank key.
    if (row < 0 || row >= static_cast<int>(kEntryRowTops.size()) || column < 0) return std::nullopt;
    const QString& keys = entryRow(screen.symbols(), row);
    if (column >= keys.size()) return std::nullopt;
    const QChar character = keys.at(column);
    // Shift and Lock cancel each other: either one alone gives capitals, both together give small
    // letters. Digits and signs are not letters and pass unchanged. Drawing and presses both come
    // through here, so a key types the character it shows.
    if (character.isLetter() && screen.shift() != screen.lock()) return character.toUpper();
    return character;
}

// Wraps the current text afresh on each call and keeps nothing, so a layout taken before an edit
// must not be used after it.
std::unique_ptr<QTextLayout> NautilusSetListScreen::textLayoutOf(const SetListScreen& screen) {
    return TouchViewText::wrapped(screen.text(), entryStyle(), kEntryWrapWidth);
}

void NautilusSetListScreen::moveTextLines(SetListScreen& screen, int lines) {
    const auto layout = textLayoutOf(screen);
    const QPointF caret = entryCaret(*layout, entryPosition(screen));
    const double y = std::max(0.0, caret.y() + lines * kEntryLineHeight + kEntryLineHeight / 2.0);
    screen.setCursor(entryHitTest(*layout, QPointF(caret.x(), y)));
}

// Three clips or fewer share the smallest height, 197; five give 197 + 63 = 260. The last row then
// ends at 207 and the buttons start at 260 - 44 = 216, the same gap of 9 as with three clips.
QRectF NautilusSetListScreen::clipboardBox(int count) { return centred(400, 197 + 31.5 * std::max(0, count - 3)); }

// The 31.5 step is also the box's growth per clip in clipboardBox; the two must stay equal, or the
// rows would run into the buttons.
QRectF NautilusSetListScreen::clipRow(const QRectF& box, int i) { return at(box.topLeft(), 9, 53 + 31.5 * i, 297, 28); }

// Starts 7 below its row's top, which centres the 14 high tick box in the 28 high row.
QRectF NautilusSetListScreen::clipTick(const QRectF& box, int i) { return at(box.topLeft(), 343, 60 + 31.5 * i, 15, 14); }

// ---- drawing ----

void NautilusSetListScreen::drawEntryText(QPainter& painter, const SetListScreen& screen) {
    const TextStyle& style = entryStyle();
    const auto layout = textLayoutOf(screen);
    const QPointF caret = entryCaret(*layout, entryPosition(screen));
    const int caretLine = static_cast<int>(roundHalfEven(caret.y() / kEntryLineHeight));
    m_textTopLine = std::clamp(m_textTopLine, std::max(0, caretLine - (kEntryLinesShown - 1)), caretLine);
    const double origin = entryOrigin(m_textTopLine);
    {
        EntrySaved saved(painter);
        // Lines scrolled partly or wholly out of view are still drawn below, and this clip cuts
        // them off. The scroll mark lies at x = 792, the clip's right edge, so it is drawn after
        // this block.
        painter.setClipRect(kEntryTextArea, Qt::IntersectClip);
        const auto [start, length] = screen.textSelection();
        for (int i = 0; length > 0 && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Cuts the selection down to this line's share. A selection from 5 to 15 on a line
            // holding 8 to 14 gives 8 to 14; a line outside it gives from >= to and is skipped.
            // The bars are drawn before the text so that the letters stay on top.
            const int from = std::max(start, line.textStart());
            const int to = std::min(start + length, line.textStart() + line.textLength());
            if (from >= to) continue;
            const double left = line.cursorToX(from);
            fill(painter, "TextSelection",
                 QRectF(entryScreenX(left), origin + line.y(), (line.cursorToX(to) - left) * style.scaleX(), kEntryLineHeight));
        }
        if (const QBrush* brush = ink("Text")) TouchViewText::drawWrapped(painter, *layout, screen.text(), style, *brush, kEntryLeft, origin);
        const QBrush* mark = ink("TextMark");
        for (int i = 0; i < screen.text().size(); ++i) {
            // The screen's text holds '\n' where the layout's text holds a line separator. Each is
            // one character, so positions in one are valid in the other.
            if (screen.text().at(i) != QLatin1Char('\n')) continue;
            const QTextLine line = layout->lineForTextPosition(i);
            if (!line.isValid()) continue;
            entryReturnMark(painter, mark, entryScreenX(line.cursorToX(i)) + 3, entryBaseline(origin, line.y()));
        }
        // The caret is a small triangle that stands on the baseline and points up, with a thin
        // rule under its whole line.
        const double baseline = entryBaseline(origin, caret.y());
        const double x = entryScreenX(caret.x()) + 1;
        if (mark) {
            QPolygonF shape;
            shape << QPointF(x, baseline + 0.5) << QPointF(x, baseline - 6) << QPointF(x + 5, baseline + 0.5);
            entryFillPolygon(painter, *mark, shape);
        }
        fill(painter, "TextLine", QRectF(kEntryLeft, baseline + 5.5, 782, 1));
    }
    const int lines = entryLines(*layout);
    // The mark's length is the shown share of the text: 14 lines give 157 * 7 / 14 = 78.5. From
    // 110 lines on the share falls below 10 pixels, and the minimum takes over.
    const double length = std::max(10.0, 157.0 * std::min(1.0, static_cast<double>(kEntryLinesShown) / lines));
    const double position = lines > kEntryLinesShown ? static_cast<double>(m_textTopLine) / (lines - kEntryLinesShown) : 0.0;
    fill(painter, "TextMark", QRectF(792, 7 + (157 - length) * position, 1, length));
}

void NautilusSetListScreen::drawEntryKeys(QPainter& painter, const SetListScreen& screen) {
    const TextStyle& keys = NautilusText::keyStyle();
    for (int row = 0; row < static_cast<int>(kEntryRowTops.size()); ++row) {
        for (int column = 0; column < kEntryColumns; ++column) {
            const QRectF rect = entryCharKey(row, column);
            fill(painter, "Key", rect);
            // The key's background is drawn even when it has no character, so the grid stays
            // complete on the marks page.
            if (const auto character = keyChar(screen, row, column)) centredText(painter, QString(*character), keys, "Text", rect);
        }
    }
    fill(painter, "KeyFunction", kEntryBackspace);
    entryBackspaceIcon(painter, ink("Text"), kEntryBackspace.center().x(), kEntryBackspace.center().y());
    fill(painter, "KeyFunction", kEntryLineFeed);
    // A line feed can be typed only into a comment, so for other targets the label is greyed;
    // entryKeyPress makes the same test.
    centredText(painter, QStringLiteral("LF"), keys, screen.textTarget() == TextTarget::Comment ? "Text" : "DisabledText", kEntryLineFeed);
    for (const QRectF& rect : kEntryShiftKeys) {
        fill(painter, "KeyFunction", rect);
        // Both shift keys show the same state: a filled arrow for Shift, a green lock for Lock.
        entryShiftIcon(painter, ink("Text"), screen.shift(), rect.center().x(), rect.center().y());
        entryLockIcon(painter, ink(screen.lock() ? "Green" : "DisabledText"), rect.x() + 2, rect.y() + 2);
    }
    fill(painter, "KeyFunction", kEntrySymbols);
    // A box 40 high instead of the key's 45 lifts the label by 2.5 pixels, away from the state bar
    // near the bottom edge.
    centredText(painter, QStringLiteral("#+="), keys, "Text", QRectF(kEntrySymbols.x(), kEntrySymbols.y(), kEntrySymbols.width(), 40));
    fill(painter, screen.symbols() ? "Green" : "DisabledText",
         QRectF(kEntrySymbols.x() + 6, kEntrySymbols.bottom() - 7, kEntrySymbols.width() - 12, 2));
    fill(painter, "KeyFunction", kEntrySpace);
    centredText(painter, QStringLiteral("Space"), keys, "Text", kEntrySpace);
    for (const QRectF& rect : {kEntryLeftKey, kEntryUpKey, kEntryDownKey, kEntryRightKey}) fill(painter, "KeyFunction", rect);
    if (const QBrush* brush = ink("Text")) {
        entryLeftChevron(painter, *brush, kEntryLeftKey.center().x(), kEntryLeftKey.center().y());
        entryUpChevron(painter, *brush, kEntryUpKey.center().x(), kEntryUpKey.center().y());
        chevron(painter, true, *brush, kEntryDownKey.center().x(), kEntryDownKey.center().y(), 7, 9, 1.4);
        chevron(painter, false, *brush, kEntryRightKey.center().x(), kEntryRightKey.center().y(), 9, 7, 1.4);
    }
}

void NautilusSetListScreen::drawEntryBottomKeys(QPainter& painter, const SetListScreen& screen) {
    for (const EntryBottomKey& key : kEntryBottomKeys) {
        const QString label = QString::fromLatin1(key.label);
        const QRectF& rect = key.rect;
        // The selection key is a switch without a key background. Its underline turns green while
        // an anchor is set; a negative anchor means none.
        if (key.command == EntryCommand::Select) {
            centredText(painter, label, NautilusText::labelStyle(), "Text", rect);
            fill(painter, screen.selectionAnchor() >= 0 ? "Green" : "RangeLine", QRectF(rect.x(), rect.bottom() - 2, rect.width(), 1));
            continue;
        }
        fill(painter, key.command == EntryCommand::Ok ? "Ok" : "Key", rect);
        // Only the two-line labels contain a feed. They take the small style, whose line height of
        // 10 lets both lines fit into a key 40 high.
        const TextStyle& style = label.contains(QLatin1Char('\n')) ? NautilusText::smallStyle() : NautilusText::labelStyle();
        centredText(painter, label, style, entryKeyEnabled(screen, key.command) ? "Text" : "DisabledText", rect);
    }
}

void NautilusSetListScreen::drawClipboard(QPainter& painter, const SetListScreen& screen) {
    const QStringList& clips = screen.clips();
    const QRectF box = clipboardBox(static_cast<int>(clips.size()));
    const double x = box.x();
    const double y = box.y();
    const double w = box.width();
    const double h = box.height();
    const TextStyle& label = NautilusText::labelStyle();
    // Covers the keyboard and text already painted underneath, so it has to come before the box's
    // other parts.
    fill(painter, "Background", box);
    fill(painter, "Panel", QRectF(x + 5, y + 26, w - 8, h - 30));
    fill(painter, "PanelDark", QRectF(x + 5, y + 3, w - 8, 22));
    fill(painter, "Field", QRectF(x + 6, y + 5, w - 10, 18));
    centredText(painter, QStringLiteral("Clipboard"), label, "Text", QRectF(x, y + 5, w, 18));
    fill(painter, "PanelDark", at(box.topLeft(), 5, 27, 300, 19));
    fill(painter, "PanelDark", at(box.topLeft(), 307, 27, 90, 19));
    text(painter, QStringLiteral("Paste"), label, "Text", x + 13, y + 32);
    text(painter, QStringLiteral("or Remove"), label, "Text", x + 314, y + 32);
    for (int i = 0; i < clips.size(); ++i) {
        const QRectF row = clipRow(box, i);
        fill(painter, "PanelDark", row);
        {
            EntrySaved saved(painter);
            painter.setClipRect(row, Qt::IntersectClip);
            // Works on a copy, so the stored clip keeps its line feeds while the list shows it on
            // one line. The clip rectangle set above cuts off what is too long for the row.
            const QString shown = QString(clips.at(i)).replace(QLatin1Char('\n'), QLatin1Char(' '));
            text(painter, shown, label, i == 0 ? "Chevron" : "Text", row.x() + 6, row.center().y() - label.capHeight() / 2.0);
        }
        const QRectF tick = clipTick(box, i);
        fill(painter, "Field", tick);
        if (screen.clipMarkedForRemoval(i)) fill(painter, "Green", tick.adjusted(3, 3, -3, -3));
    }
    // The rectangles of the two buttons are repeated in clipboardPress. Change both places
    // together, or presses will miss the drawn buttons.
    button(painter, QStringLiteral("Cancel"), false, true, at(box.topLeft(), 42, h - 44, 136, 32));
    button(painter, QStringLiteral("Remove"), false, entryAnyMarked(screen), at(box.topLeft(), 224, h - 44, 136, 32));
}

void NautilusSetListScreen::drawTextEdit(QPainter& painter, const SetListScreen& screen) {
    drawEntryText(painter, screen);
    drawEntryKeys(painter, screen);
    drawEntryBottomKeys(painter, screen);
    // Must come last so that it lies over the keyboard. textEditPress matches this by sending each
    // press to the open list first.
    if (screen.clipListOpen()) drawClipboard(painter, screen);
}

// ---- presses ----

namespace {

// The keyboard's keys and the editing keys beside it; false when the point misses them all.
bool entryKeyPress(NautilusSetListScreen& control, SetListScreen& screen, QPointF point) {
    using Screen = NautilusSetListScreen;
    // Tests the same rectangles that drawEntryKeys paints. The result says whether a key was hit,
    // not whether anything changed, so a blank key also returns true.
    for (int row = 0; row < static_cast<int>(kEntryRowTops.size()); ++row) {
        for (int column = 0; column < kEntryColumns; ++column) {
            if (!Screen::hits(entryCharKey(row, column), point)) continue;
            // A blank key of a short row takes the press and does nothing.
            if (const auto character = Screen::keyChar(screen, row, column)) screen.type(*character);
            return true;
        }
    }
    const bool comment = screen.textTarget() == TextTarget::Comment;
    if (Screen::hits(kEntryBackspace, point)) {
        screen.backspace();
    } else if (Screen::hits(kEntryLineFeed, point)) {
        // The press counts as handled even when the target takes no line feed.
        if (comment) screen.type(QLatin1Char('\n'));
    } else if (Screen::hits(kEntryShiftKeys[0], point) || Screen::hits(kEntryShiftKeys[1], point)) {
        // Off, then Shift for one key, then Lock, then off again.
        if (screen.lock()) {
            // Lock is tested first, so one press leaves it whatever Shift says.
            screen.toggleLock();
        } else if (!screen.shift()) {
            screen.toggleShift();
        } else {
            // Shift is switched off as Lock goes on, because keyChar would give small letters with
            // both on.
            screen.toggleShift();
            screen.toggleLock();
        }
    } else if (Screen::hits(kEntrySymbols, point)) {
        screen.toggleSymbols();
    } else if (Screen::hits(kEntrySpace, point)) {
        screen.type(QLatin1Char(' '));
    } else if (Screen::hits(kEntryLeftKey, point)) {
        screen.moveCursor(-1);
    } else if (Screen::hits(kEntryUpKey, point)) {
        // Up and down depend on where the text wraps, so they go through the control, which can
        // build the layout; left and right need only the position.
        control.moveTextLines(screen, -1);
    } else if (Screen::hits(kEntryDownKey, point)) {
        control.moveTextLines(screen, 1);
    } else if (Screen::hits(kEntryRightKey, point)) {
        screen.moveCursor(1);
    } else {
        return false;
    }
    return true;
}

void entryCommand(NautilusSetListScreen& control, SetListScreen& screen, EntryCommand command) {
    switch (command) {
    // The page keys move the caret, not the view. The next drawing scrolls to follow it.
    case EntryCommand::PageUp: control.moveTextLines(screen, -kEntryLinesShown); return;
    case EntryCommand::PageDown: control.moveTextLines(screen, kEntryLinesShown); return;
    case EntryCommand::Home: screen.setCursor(0); return;
    case EntryCommand::End: screen.end(); return;
    case EntryCommand::Select: screen.toggleTextSelect(); return;
    case EntryCommand::Copy: screen.copyText(); return;
    case EntryCommand::Paste: screen.pasteText(); return;
    case EntryCommand::Clipboard:
        // An empty clipboard opens no list, in line with the greyed label.
        if (!screen.clips().isEmpty()) screen.openClipboardList();
        return;
    case EntryCommand::Clear: screen.clearText(); return;
    case EntryCommand::Cancel: screen.cancelDialog(); return;
    case EntryCommand::Ok: screen.confirmDialog(); return;
    }
}

}  // namespace

void NautilusSetListScreen::textEditPress(SetListScreen& screen, QPointF point) {
    // While the list is open it takes every press, so the keys beneath it cannot be reached.
    if (screen.clipListOpen()) {
        clipboardPress(screen, point);
        return;
    }
    if (hits(kEntryTextArea, point)) {
        const auto layout = textLayoutOf(screen);
        // Undoes the drawing's mapping: screen x = 116 becomes (116 - 10) / 1.06 = 100 in the
        // layout. The vertical part uses the top line left by the last drawing, so the press
        // refers to the text as it was shown.
        const QPointF inLayout((point.x() - kEntryLeft) / entryStyle().scaleX(), point.y() - entryOrigin(m_textTopLine));
        screen.setCursor(entryHitTest(*layout, inLayout));
        return;
    }
    // The bottom keys are tried only when the keyboard reports a miss. A press in a gap between
    // keys matches neither and does nothing.
    if (entryKeyPress(*this, screen, point)) return;
    for (const EntryBottomKey& key : kEntryBottomKeys) {
        if (!hits(key.rect, point)) continue;
        entryCommand(*this, screen, key.command);
        return;
    }
}

void NautilusSetListScreen::clipboardPress(SetListScreen& screen, QPointF point) {
    // Sized from the same count as in drawClipboard, so the rows and buttons tested here lie where
    // they were drawn.
    const QRectF box = clipboardBox(static_cast<int>(screen.clips().size()));
    for (int i = 0; i < screen.clips().size(); ++i) {
        if (hits(clipRow(box, i), point)) {
            // Returns at once, since the box and the row positions were worked out for the list as
            // it stood before the call.
            screen.pasteClip(i);
            return;
        }
        // The tick box is only 15 by 14, so its press area is enlarged. It lies to the right of
        // the row, which ends at 306, so marking a clip doesn't paste it.
        if (hits(grown(clipTick(box, i), 8), point)) {
            screen.toggleClipRemoval(i);
            return;
        }
    }
    if (hits(at(box.topLeft(), 224, box.height() - 44, 136, 32), point)) {
        screen.removeClips();
        return;
    }
    // Cancel and a press outside the box both close the list. A press on an empty part of the box
    // leaves it open.
    if (hits(at(box.topLeft(), 42, box.height() - 44, 136, 32), point) || !hits(box, point)) screen.closeClipboardList();
}

}  // namespace plexa::touchview
