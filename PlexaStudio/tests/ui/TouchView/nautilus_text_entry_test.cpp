// The NAUTILUS text entry page: the keys of both layouts under Shift and Lock, the Shift key's
// cycle, typing and the editing keys, line moves, caret presses that undo the text's squeeze, the
// text kept in view, the clip list box with its pastes and removals, and the page's own fills.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"
#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "ui/TouchView/touchview_test_support.hpp"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace plexa::touchview {
namespace {

// Draws the text entry page on its own and exposes the clip list geometry.
class TextEntryProbe : public NautilusSetListScreen {
public:
    using NautilusSetListScreen::clipboardBox;
    using NautilusSetListScreen::clipRow;
    using NautilusSetListScreen::clipTick;
    QImage renderEntry(const SetListScreen& screen) {
        QImage image(800, 480, QImage::Format_RGB32);
        image.fill(nautilusColour("Background"));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        drawTextEdit(painter, screen);
        return image;
    }
};

QPointF textKey(int row, int column) {
    static const double tops[] = {174, 225, 277, 328};
    return {12 + 62.0 * column + 28.5, tops[row] + 23};
}

const QPointF kTextBackspace{741, 197};
const QPointF kTextLineFeed{741, 300};
const QPointF kTextShift{71, 402};
const QPointF kTextShiftRight{741, 402};
const QPointF kTextSymbols{164, 402};
const QPointF kTextSpace{319, 402};
const QPointF kTextLeft{474, 402};
const QPointF kTextUp{536, 402};
const QPointF kTextDown{598, 402};
const QPointF kTextRight{660, 402};
const QPointF kTextPageUp{37, 451};
const QPointF kTextPageDown{89, 451};
const QPointF kTextHome{141, 451};
const QPointF kTextEnd{193, 451};
const QPointF kTextSelect{261, 451};
const QPointF kTextCopy{333, 451};
const QPointF kTextPaste{385, 451};
const QPointF kTextClipboard{442, 451};
const QPointF kTextClear{503, 451};
const QPointF kTextCancel{609, 451};
const QPointF kTextOk{729, 451};

TouchViewSetList textList(const QString& comment, const QString& name = QString()) {
    TouchViewSetList list = duderuSample();
    list.slotList[0].comment = comment;
    list.slotList[0].name = name;
    return list;
}

// "Line 00" to "Line nn", one a line: each line is 8 characters with its line feed.
QString textLines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines.append(QStringLiteral("Line %1").arg(i, 2, 10, QLatin1Char('0')));
    return lines.join(QLatin1Char('\n'));
}

int textCursorLine(const SetListScreen& screen) {
    const auto layout = NautilusSetListScreen::textLayoutOf(screen);
    return layout->lineForTextPosition(screen.cursor()).lineNumber();
}

// Copies each text in turn, so the last one is the newest clip; the text is left empty.
void textMakeClips(SetListScreen& screen, const QStringList& texts) {
    for (const QString& clip : texts) {
        screen.clearText();
        screen.insert(clip);
        screen.setCursor(0);
        screen.toggleTextSelect();
        screen.end();
        screen.copyText();
    }
    screen.clearText();
}

TEST(NautilusSetListScreen, TextKeyCharFollowsLayoutShiftAndLock) {
    struct Case {
        bool symbols, shift, lock;
        int row, column;
        std::optional<QChar> expected;
    };
    const std::vector<Case> cases = {
        {false, false, false, 1, 0, QChar(u'q')}, {false, true, false, 1, 0, QChar(u'Q')}, {false, false, true, 1, 0, QChar(u'Q')},
        {false, true, true, 1, 0, QChar(u'q')},   {false, true, false, 0, 0, QChar(u'1')}, {false, false, true, 0, 10, QChar(u'-')},
        {false, false, false, 1, 10, QChar(u'/')}, {false, false, false, 2, 9, QChar(u':')}, {false, true, false, 3, 10, QChar(u'!')},
        {false, false, false, 3, 6, QChar(u'm')}, {true, false, false, 0, 0, QChar(u'#')},  {true, true, false, 0, 10, QChar(u'^')},
        {true, false, false, 1, 0, QChar(u'@')},  {true, false, false, 1, 1, QChar(u'"')},  {true, false, false, 1, 10, QChar(u'\\')},
        {true, false, false, 2, 0, QChar(u'`')},  {true, false, false, 2, 1, QChar(u'~')},  {true, false, false, 2, 2, std::nullopt},
        {true, false, false, 3, 0, std::nullopt}, {false, false, false, 0, 11, std::nullopt}, {false, false, false, 4, 0, std::nullopt},
        {false, false, false, -1, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        NautilusRig rig;
        rig.state.openTextEdit(TextTarget::Comment);
        if (c.symbols) rig.state.toggleSymbols();
        if (c.shift) rig.state.toggleShift();
        if (c.lock) rig.state.toggleLock();
        EXPECT_EQ(NautilusSetListScreen::keyChar(rig.state, c.row, c.column), c.expected)
            << "symbols " << c.symbols << " shift " << c.shift << " lock " << c.lock << " key " << c.row << "," << c.column;
    }
}

TEST(NautilusSetListScreen, TextShiftKeysStepThroughOffShiftLock) {
    for (const QPointF key : {kTextShift, kTextShiftRight}) {
        NautilusRig rig;
        rig.state.openTextEdit(TextTarget::Comment);
        const std::vector<std::pair<bool, bool>> steps = {{true, false}, {false, true}, {false, false}, {true, false}};
        for (const auto& [shift, lock] : steps) {
            rig.tap(key);
            EXPECT_EQ(rig.state.shift(), shift);
            EXPECT_EQ(rig.state.lock(), lock);
        }
    }
}

TEST(NautilusSetListScreen, TextCharacterKeysTypeWhatTheyShow) {
    NautilusRig rig(textList(QString()));
    rig.state.openTextEdit(TextTarget::Comment);
    rig.tap(kTextShift);
    rig.tap(textKey(1, 0));  // Shift lasts one key
    rig.tap(textKey(1, 1));
    rig.tap(kTextShift);
    rig.tap(textKey(0, 0));  // a digit is not shifted
    rig.tap(kTextShift);
    rig.tap(kTextShift);  // Lock
    rig.tap(textKey(1, 2));
    rig.tap(textKey(1, 3));
    rig.tap(kTextSpace);
    rig.tap(kTextSymbols);
    rig.tap(textKey(1, 0));
    rig.tap(textKey(2, 1));
    EXPECT_EQ(rig.state.text(), QStringLiteral("Qw1ER @~"));
    EXPECT_FALSE(rig.state.shift());
    EXPECT_TRUE(rig.state.lock());
    EXPECT_TRUE(rig.state.symbols());

    // The symbols layout's blank keys ignore presses.
    QSignalSpy changed(&rig.state, &SetListScreen::changed);
    rig.tap(textKey(2, 5));
    rig.tap(textKey(3, 0));
    EXPECT_EQ(rig.state.text(), QStringLiteral("Qw1ER @~"));
    EXPECT_EQ(changed.count(), 0);
}

TEST(NautilusSetListScreen, TextEditingKeysRunTheirCommands) {
    NautilusRig rig(textList(QStringLiteral("abcdef")));
    rig.state.openTextEdit(TextTarget::Comment);
    rig.tap(kTextHome);
    EXPECT_EQ(rig.state.cursor(), 0);
    rig.tap(kTextRight);
    rig.tap(kTextRight);
    EXPECT_EQ(rig.state.cursor(), 2);
    rig.tap(kTextSelect);
    EXPECT_EQ(rig.state.selectionAnchor(), 2);
    rig.tap(kTextEnd);
    rig.tap(kTextLeft);
    EXPECT_EQ(rig.state.textSelection(), std::make_pair(2, 3));
    rig.tap(kTextCopy);
    EXPECT_EQ(rig.state.clips(), QStringList{QStringLiteral("cde")});
    rig.tap(kTextHome);
    rig.tap(kTextPaste);
    EXPECT_EQ(rig.state.text(), QStringLiteral("cdeabcdef"));
    rig.tap(kTextBackspace);
    rig.tap(kTextLineFeed);
    EXPECT_EQ(rig.state.text(), QStringLiteral("cd\nabcdef"));
    rig.tap(kTextClipboard);
    EXPECT_TRUE(rig.state.clipListOpen());
    rig.state.closeClipboardList();
    rig.tap(kTextClear);
    EXPECT_EQ(rig.state.text(), QString());
    rig.tap(kTextUp);  // nothing above: stays at the start
    rig.tap(kTextDown);
    EXPECT_EQ(rig.state.cursor(), 0);
    rig.tap(textKey(1, 4));
    rig.tap(kTextOk);
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("setComment(0,t)")));

    rig.state.openTextEdit(TextTarget::Comment);
    rig.tap(kTextCancel);
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
}

TEST(NautilusSetListScreen, TextClipboardKeyWaitsForClips) {
    NautilusRig rig;
    rig.state.openTextEdit(TextTarget::Comment);
    rig.tap(kTextClipboard);
    EXPECT_FALSE(rig.state.clipListOpen());
    // Copy and Paste are pressable even when drawn disabled; the commands themselves do nothing.
    const QString before = rig.state.text();
    rig.tap(kTextCopy);
    rig.tap(kTextPaste);
    EXPECT_TRUE(rig.state.clips().isEmpty());
    EXPECT_EQ(rig.state.text(), before);
}

TEST(NautilusSetListScreen, TextNameTakesNoLineFeed) {
    NautilusRig rig(textList(QString(), QStringLiteral("Piano")));
    rig.state.openTextEdit(TextTarget::SlotName);
    rig.tap(kTextLineFeed);
    EXPECT_EQ(rig.state.text(), QStringLiteral("Piano"));
    rig.key(Qt::Key_Return);  // Enter confirms a name instead
    EXPECT_EQ(rig.state.activeDialog(), ScreenDialog::None);
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("setSlotName(0,Piano)")));
}

TEST(NautilusSetListScreen, TextCommentStopsAt511Characters) {
    NautilusRig rig(textList(QString(510, QLatin1Char('x'))));
    rig.state.openTextEdit(TextTarget::Comment);
    rig.tap(textKey(1, 0));
    rig.tap(textKey(1, 1));
    rig.tap(kTextLineFeed);
    rig.tap(kTextSpace);
    EXPECT_EQ(rig.state.text().size(), 511);
    EXPECT_TRUE(rig.state.text().endsWith(QLatin1Char('q')));
}

TEST(NautilusSetListScreen, TextPageKeysMoveSevenLinesKeepingTheColumn) {
    for (const double scale : {1.0, 1.5}) {
        NautilusRig rig(textList(textLines(20)), 0, true, scale);
        rig.state.openTextEdit(TextTarget::Comment);  // at the end of line 19, column 7
        rig.key(Qt::Key_PageUp);
        EXPECT_EQ(rig.state.cursor(), 12 * 8 + 7);  // before line 12's line feed
        rig.key(Qt::Key_PageUp);
        EXPECT_EQ(textCursorLine(rig.state), 5);
        rig.key(Qt::Key_PageUp);  // past the top: the first line, same column
        EXPECT_EQ(rig.state.cursor(), 7);
        rig.key(Qt::Key_PageDown);
        EXPECT_EQ(rig.state.cursor(), 7 * 8 + 7);
        rig.key(Qt::Key_Up);
        EXPECT_EQ(textCursorLine(rig.state), 6);
        rig.key(Qt::Key_Down);
        rig.key(Qt::Key_Down);
        EXPECT_EQ(textCursorLine(rig.state), 8);
        rig.tap(kTextPageDown);
        EXPECT_EQ(textCursorLine(rig.state), 15);
        rig.tap(kTextPageDown);  // past the last line: the last line
        EXPECT_EQ(rig.state.cursor(), 19 * 8 + 7);
        rig.tap(kTextPageUp);
        EXPECT_EQ(textCursorLine(rig.state), 12);
    }
}

TEST(NautilusSetListScreen, TextAreaPressUndoesTheSqueeze) {
    const QString text = QString(50, QLatin1Char('m')) + QStringLiteral("\nab");
    NautilusRig rig(textList(text));
    rig.state.openTextEdit(TextTarget::Comment);
    const auto layout = NautilusSetListScreen::textLayoutOf(rig.state);
    const double scaleX = NautilusText::editTextStyle().scaleX();
    const double x45 = layout->lineAt(0).cursorToX(45);
    rig.tap(QPointF(10 + x45 * scaleX + 0.5, 15));
    EXPECT_EQ(rig.state.cursor(), 45);
    rig.tap(QPointF(10 + x45 + 0.5, 15));  // the unsqueezed place is characters further left
    EXPECT_LT(rig.state.cursor(), 44);
    rig.tap(QPointF(780, 15));  // past the line's end: before its line feed
    EXPECT_EQ(rig.state.cursor(), 50);
    rig.tap(QPointF(780, 15 + 21));
    EXPECT_EQ(rig.state.cursor(), 53);
    rig.tap(QPointF(10, 160));  // below the text: its last line
    EXPECT_EQ(rig.state.cursor(), 51);
}

TEST(NautilusSetListScreen, TextCursorLineStaysInView) {
    NautilusRig rig(textList(textLines(12)));
    TextEntryProbe probe;
    rig.state.openTextEdit(TextTarget::Comment);
    rig.state.setCursor(9 * 8 + 3);
    probe.renderEntry(rig.state);
    EXPECT_EQ(probe.textTopLine(), 3);  // lines 3 to 9 shown
    rig.state.setCursor(11 * 8);
    probe.renderEntry(rig.state);
    EXPECT_EQ(probe.textTopLine(), 5);
    rig.state.setCursor(8 * 8);  // still in view: no scroll
    probe.renderEntry(rig.state);
    EXPECT_EQ(probe.textTopLine(), 5);
    rig.state.setCursor(1 * 8 + 2);
    const QImage image = probe.renderEntry(rig.state);
    EXPECT_EQ(probe.textTopLine(), 1);
    // The cursor line, now the first shown, has its rule 5.5 under its baseline (12 + 10.5).
    EXPECT_EQ(pixelAt(image, 400, 28), nautilusColour("TextLine"));
    EXPECT_EQ(pixelAt(image, 400, 49), nautilusColour("Background"));
    // A press in the scrolled area lands on the line shown there.
    probe.textEditPress(rig.state, QPointF(12, 15 + 21 * 2));
    EXPECT_EQ(textCursorLine(rig.state), 3);
}

TEST(NautilusSetListScreen, TextPageDrawsKeysSelectionAndLitSwitches) {
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    NautilusRig rig(textList(QStringLiteral("abcdefghij")));
    TextEntryProbe probe;
    rig.state.openTextEdit(TextTarget::Comment);
    rig.state.setCursor(2);
    QImage image = probe.renderEntry(rig.state);
    EXPECT_EQ(pixelAt(image, 14, 176), nautilusColour("Key"));
    EXPECT_EQ(pixelAt(image, 12 + 62 * 10 + 2, 330), nautilusColour("Key"));
    EXPECT_EQ(pixelAt(image, 697, 176), nautilusColour("KeyFunction"));
    EXPECT_EQ(pixelAt(image, 697, 370), nautilusColour("KeyFunction"));
    EXPECT_EQ(pixelAt(image, 200, 382), nautilusColour("KeyFunction"));
    EXPECT_EQ(pixelAt(image, 14, 433), nautilusColour("Key"));
    EXPECT_EQ(pixelAt(image, 672, 433), nautilusColour("Ok"));
    EXPECT_EQ(pixelAt(image, 238, 433), nautilusColour("Background"));  // the selection tool has no face
    EXPECT_EQ(pixelAt(image, 250, 469), nautilusColour("RangeLine"));
    EXPECT_EQ(pixelAt(image, 160, 418), nautilusColour("DisabledText"));  // symbols bar
    EXPECT_EQ(pixelAt(image, 18, 388), nautilusColour("DisabledText"));   // lock body
    EXPECT_EQ(pixelAt(image, 701, 388), nautilusColour("DisabledText"));
    EXPECT_EQ(pixelAt(image, 71, 404), nautilusColour("KeyFunction"));  // shift arrow hollow
    EXPECT_EQ(pixelAt(image, 792, 80), nautilusColour("TextMark"));     // scroll mark over the whole height
    EXPECT_EQ(pixelAt(image, 400, 28), nautilusColour("TextLine"));
    EXPECT_EQ(pixelAt(image, 400, 25), nautilusColour("Background"));

    rig.state.toggleTextSelect();
    rig.state.setCursor(6);
    rig.state.toggleSymbols();
    rig.state.toggleShift();
    rig.state.toggleLock();
    image = probe.renderEntry(rig.state);
    const auto layout = NautilusSetListScreen::textLayoutOf(rig.state);
    const double scaleX = NautilusText::editTextStyle().scaleX();
    const double left = 10 + layout->lineAt(0).cursorToX(2) * scaleX;
    const double right = 10 + layout->lineAt(0).cursorToX(6) * scaleX;
    // The first pixel row wholly inside the selection's top, above the letters.
    const double row = std::floor(12 - NautilusText::editTextStyle().capTopOffset()) + 1.5;
    ASSERT_LT(row, 11);
    EXPECT_EQ(pixelAt(image, (left + right) / 2, row), nautilusColour("TextSelection"));
    EXPECT_EQ(pixelAt(image, right + 3, row), nautilusColour("Background"));
    EXPECT_EQ(pixelAt(image, left - 3, row), nautilusColour("Background"));
    EXPECT_EQ(pixelAt(image, 250, 469), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, 160, 418), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, 18, 388), nautilusColour("Green"));
    EXPECT_EQ(pixelAt(image, 71, 404), nautilusColour("Text"));  // shift arrow filled
    EXPECT_EQ(pixelAt(image, 12 + 62 * 5 + 2, 279), nautilusColour("Key"));  // a blank key is still drawn
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

TEST(NautilusSetListScreen, TextEmptyAndLongTextMarks) {
    NautilusRig rig(textList(QString()));
    TextEntryProbe probe;
    rig.state.openTextEdit(TextTarget::Comment);
    QImage image = probe.renderEntry(rig.state);
    // The caret's triangle stands on the first baseline (22.5) at the text's left end.
    EXPECT_EQ(pixelAt(image, 11.5, 21.5), nautilusColour("TextMark"));
    EXPECT_EQ(inkedPixels(image, QRectF(20, 0, 770, 20), nautilusColour("Background")), 0);

    NautilusRig lines(textList(textLines(14)));
    lines.state.openTextEdit(TextTarget::Comment);
    image = probe.renderEntry(lines.state);
    // 14 lines, 7 shown, scrolled to the end: a half-length mark at the bottom.
    EXPECT_EQ(pixelAt(image, 792, 160), nautilusColour("TextMark"));
    EXPECT_EQ(pixelAt(image, 792, 80), nautilusColour("Background"));
    // Each line feed gets its return mark: the upright stroke just after "Line 06" on line 6 of 7 to 13.
    const auto layout = NautilusSetListScreen::textLayoutOf(lines.state);
    const double x = 10 + layout->lineAt(6).cursorToX(6 * 8 + 7) * NautilusText::editTextStyle().scaleX() + 3 + 6;
    EXPECT_GT(inkedPixels(image, QRectF(x - 1, 12 + 10.5 - 6, 2, 5), nautilusColour("Background")), 0);
}

TEST(NautilusSetListScreen, ClipListBoxGrowsWithItsClips) {
    EXPECT_EQ(TextEntryProbe::clipboardBox(0).size(), QSizeF(400, 197));
    EXPECT_EQ(TextEntryProbe::clipboardBox(3).size(), QSizeF(400, 197));
    EXPECT_EQ(TextEntryProbe::clipboardBox(4).size(), QSizeF(400, 228.5));
    EXPECT_EQ(TextEntryProbe::clipboardBox(10).size(), QSizeF(400, 417.5));
    const QRectF box = TextEntryProbe::clipboardBox(4);
    EXPECT_EQ(box.topLeft(), NautilusSetListScreen::centred(400, 228.5).topLeft());
    EXPECT_EQ(TextEntryProbe::clipRow(box, 2), QRectF(box.x() + 9, box.y() + 53 + 63, 297, 28));
    EXPECT_EQ(TextEntryProbe::clipTick(box, 2), QRectF(box.x() + 343, box.y() + 60 + 63, 15, 14));
}

TEST(NautilusSetListScreen, ClipListPastesRemovesAndCloses) {
    NautilusRig rig(textList(QString()));
    rig.state.openTextEdit(TextTarget::Comment);
    textMakeClips(rig.state, {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")});
    ASSERT_EQ(rig.state.clips().size(), 4);  // newest first: four, three, two, one
    const QRectF box = TextEntryProbe::clipboardBox(4);

    rig.tap(kTextClipboard);
    ASSERT_TRUE(rig.state.clipListOpen());
    rig.tap(TextEntryProbe::clipRow(box, 1).center());
    EXPECT_FALSE(rig.state.clipListOpen());
    EXPECT_EQ(rig.state.text(), QStringLiteral("three"));

    rig.tap(kTextClipboard);
    const QRectF tick0 = TextEntryProbe::clipTick(box, 0);
    const QRectF tick2 = TextEntryProbe::clipTick(box, 2);
    rig.tap(QPointF(tick0.left() - 7, tick0.top() - 7));  // the tick takes presses 8 around it
    rig.tap(tick2.center());
    EXPECT_TRUE(rig.state.clipMarkedForRemoval(0));
    EXPECT_TRUE(rig.state.clipMarkedForRemoval(2));
    rig.tap(tick2.center());
    EXPECT_FALSE(rig.state.clipMarkedForRemoval(2));
    rig.tap(QPointF(box.x() + 200, box.y() + 10));  // the title does nothing
    EXPECT_TRUE(rig.state.clipListOpen());
    rig.tap(QPointF(box.x() + 292, box.bottom() - 28));  // Remove
    EXPECT_FALSE(rig.state.clipListOpen());
    EXPECT_EQ(rig.state.clips(), (QStringList{QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one")}));

    // Outside the box closes the list without pasting, even over a key.
    const QRectF small = TextEntryProbe::clipboardBox(3);
    for (const QPointF outside : {QPointF(795, 475), QPointF(small.right() + 4, small.center().y())}) {
        rig.tap(kTextClipboard);
        rig.tap(outside);
        EXPECT_FALSE(rig.state.clipListOpen());
        EXPECT_EQ(rig.state.text(), QStringLiteral("three"));
    }
    rig.tap(kTextClipboard);
    rig.tap(QPointF(small.x() + 110, small.bottom() - 28));  // Cancel
    EXPECT_FALSE(rig.state.clipListOpen());
    EXPECT_EQ(rig.state.clips().size(), 3);
    EXPECT_EQ(rig.state.text(), QStringLiteral("three"));
}

TEST(NautilusSetListScreen, ClipListDrawsRowsTicksAndMarks) {
    const QStringList missedBefore = TouchViewPalette::nautilus()->missedNames();
    NautilusRig rig(textList(QString()));
    TextEntryProbe probe;
    rig.state.openTextEdit(TextTarget::Comment);
    textMakeClips(rig.state, {QStringLiteral("a\nb"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
    rig.state.openClipboardList();
    rig.state.toggleClipRemoval(1);
    const QImage image = probe.renderEntry(rig.state);
    const QRectF box = TextEntryProbe::clipboardBox(4);
    EXPECT_EQ(pixelAt(image, box.x() + 1, box.y() + 1), nautilusColour("Background"));
    EXPECT_EQ(pixelAt(image, box.x() + 100, box.y() + 4), nautilusColour("PanelDark"));
    EXPECT_EQ(pixelAt(image, box.x() + 100, box.y() + 6), nautilusColour("Field"));
    EXPECT_EQ(pixelAt(image, box.x() + 380, box.y() + 200), nautilusColour("Panel"));
    for (int i = 0; i < 4; ++i) {
        const QRectF row = TextEntryProbe::clipRow(box, i);
        const QRectF tick = TextEntryProbe::clipTick(box, i);
        EXPECT_EQ(pixelAt(image, row.x() + 2, row.y() + 2), nautilusColour("PanelDark")) << i;
        EXPECT_EQ(pixelAt(image, tick.x() + 1, tick.y() + 1), nautilusColour("Field")) << i;
        EXPECT_EQ(pixelAt(image, tick.center().x(), tick.center().y()), nautilusColour(i == 1 ? "Green" : "Field")) << i;
    }
    EXPECT_EQ(TouchViewPalette::nautilus()->missedNames(), missedBefore);
}

}  // namespace
}  // namespace plexa::touchview
