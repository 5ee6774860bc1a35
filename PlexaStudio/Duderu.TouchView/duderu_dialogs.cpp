// The DUDERU dialogs and menus over the Set List pages: the drawing kit they share, the Slot
// Color, Comment Font, Write Set List and Initialize Set List dialogs, the page and type menus,
// and what a press on each of them does.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_layout.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace plexa::touchview {

namespace {

using DialogsSaved = DuderuSetListScreen::Saved;

// These rectangles are the fixed geometry of each dialog. The draw methods and the press methods
// below read the same constants, so a button is pressed where it is drawn; positions written as
// plain numbers in the draw code have to be moved by hand.
constexpr QRectF kDialogsWideFrame{143, 105, 514, 391};
// Leaves a margin round the four by four swatches, which span 228 to 582 across and 156 to 312
// down.
constexpr QRectF kDialogsColorPreview{217, 144, 375, 180};
constexpr QRectF kDialogsColorField{280, 332, 85, 31};
constexpr QRectF kDialogsFontPreview{162, 182, 476, 134};
// Shorter than the preview panel: it begins below the "[ Preview ]" heading and ends at 277, above
// the font buttons at 280, so a long comment runs into neither.
constexpr QRectF kDialogsFontPreviewClip{162, 197, 476, 80};
constexpr QRectF kDialogsFontField{280, 332, 239, 31};
// Only this much of either scope field means "This Slot".
constexpr QRectF kDialogsThisSlotField{280, 332, 85, 31};
constexpr QRectF kDialogsRangeBox{280, 372, 240, 32};
constexpr QRectF kDialogsFromBox{283, 376, 80, 25};
constexpr QRectF kDialogsToBox{436, 376, 80, 25};
constexpr QRectF kDialogsRangeDash{363, 372, 73, 32};
constexpr QRectF kDialogsScopeCancel{247, 446, 102, 28};
constexpr QRectF kDialogsScopeOk{453, 446, 102, 28};

constexpr QRectF kDialogsWriteFrame{144, 183, 512, 233};
constexpr QRectF kDialogsWriteTextIcon{237, 232, 16, 23};
constexpr QRectF kDialogsWriteName{255, 232, 376, 23};
constexpr QRectF kDialogsWritePopup{237, 322, 18, 18};
constexpr QRectF kDialogsWriteTarget{260, 320, 373, 23};
constexpr QRectF kDialogsWriteCancel{281, 370, 80, 25};
constexpr QRectF kDialogsWriteOk{435, 370, 80, 25};

constexpr QRectF kDialogsInitFrame{210, 225, 380, 150};
constexpr QRectF kDialogsInitQuestion{210, 265, 380, 50};
constexpr QRectF kDialogsInitCancel{250, 330, 90, 26};
constexpr QRectF kDialogsInitOk{460, 330, 90, 26};

// Six rows of 24 make the height of 144. A row added to the page menu needs a taller rectangle, or
// presses on it would count as outside and close the menu.
constexpr QRectF kDialogsPageMenu{560, 23, 238, 144};
// Three rows of 24, one for each type.
constexpr QRectF kDialogsTypeMenu{21, 123, 150, 72};

// The "This Slot" and "Slots:" labels with their radio buttons.
constexpr QRectF kDialogsThisSlotLabel{161, 333, 105, 28};
constexpr QRectF kDialogsSlotsLabel{161, 374, 90, 28};

// A text whose capitals are centred on the line y.
double dialogsCentredOn(const TextStyle& style, double y) { return y - style.capHeight() / 2.0; }

// Keeps the field to one line: a comment with a line feed is cut before it, and one without is
// used whole. An empty comment stays empty.
QString dialogsFirstLine(const QString& comment) {
    const qsizetype feed = comment.indexOf(QLatin1Char('\n'));
    return feed < 0 ? comment : comment.left(feed);
}

QString dialogsFontName(int font) { return commentFontName(static_cast<CommentFont>(font)); }

}  // namespace

// ---- layout ----

QRectF DuderuSetListScreen::DialogLayout::swatch(int i) {
    // Swatches are numbered along the rows. Swatch 6 is in column 2 of row 1, at (410, 197).
    static constexpr std::array<double, 4> columns = {228, 319, 410, 500};
    static constexpr std::array<double, 4> rows = {156, 197, 238, 279};
    // The remainder keeps the sign of i in C++, so 4 is added and the remainder taken again. An
    // index outside 0 to 15 thus wraps into the grid instead of reading past the arrays: -1 gives
    // column 3, and 16 gives column 0 of row 0.
    const auto column = static_cast<std::size_t>(((i % 4) + 4) % 4);
    const auto row = static_cast<std::size_t>(((i / 4) % 4 + 4) % 4);
    return {columns[column], rows[row], 82, 33};
}

// In the order of TouchViewLayout::kFontOrder. Drawing and pressing both turn a button's index
// into a font through that array, so the two must keep the same order and length.
const std::array<QRectF, 5>& DuderuSetListScreen::DialogLayout::commentFontButtons() {
    static const std::array<QRectF, 5> buttons = {QRectF(175, 280, 87, 30), QRectF(265, 280, 86, 30), QRectF(354, 280, 87, 30),
                                                  QRectF(444, 280, 88, 30), QRectF(535, 280, 89, 30)};
    return buttons;
}

// Pads to three digits: 7 gives "007" and 1234 stays as it is. The sign is set in front
// separately, so -5 gives "-005" rather than having zeros before the minus.
QString DuderuSetListScreen::number(int n) {
    if (n < 0) return QLatin1Char('-') + number(-n);
    return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

// Takes the raw stored kind, and a value that is neither Combination nor Song reads as Program.
QString DuderuSetListScreen::kindName(int kind) {
    if (kind == static_cast<int>(SlotKind::Combination)) return QStringLiteral("Combination");
    if (kind == static_cast<int>(SlotKind::Song)) return QStringLiteral("Song");
    return QStringLiteral("Program");
}

// The step of 24 is also written out in drawMenu and in pageMenuPress, so the three have to change
// together.
QRectF DuderuSetListScreen::menuRow(int i, double x, double y, double width) { return {x, y + 24.0 * i, width, 24}; }

// ---- the kit ----

void DuderuSetListScreen::dialogFrame(QPainter& painter, const QString& title, const char* titleColour, const QRectF& rect) const {
    // The body goes first, because the title strip, the border and the title are painted on top of
    // it.
    fill(painter, "DialogBody", rect);
    fill(painter, titleColour, QRectF(rect.x(), rect.y(), rect.width(), 22));
    if (const QBrush* border = ink("DialogBorder")) {
        outline(painter, *border, rect.x(), rect.y(), rect.width(), rect.height());
        // A second outline one unit further in makes the border two units thick.
        outline(painter, *border, rect.x() + 1, rect.y() + 1, rect.width() - 2, rect.height() - 2);
    }
    text(painter, title, TouchViewText::dialogTitle(), "DialogTitleText", rect.x() + 10, rect.y() + 7);
}

// `enabled` changes the colour of the label and nothing else; whether a press works is decided in
// the press methods. An empty label leaves a bare button.
void DuderuSetListScreen::dialogButton(QPainter& painter, const QString& label, bool enabled, const QRectF& rect) const {
    rounded(painter, ink("DialogButton"), ink("DialogButtonEdge"), rect);
    if (label.isEmpty()) return;
    centredText(painter, label, TouchViewText::menuText(), enabled ? "DialogButtonText" : "DialogButtonTextDisabled", rect);
}

void DuderuSetListScreen::radio(QPainter& painter, bool on, double cx, double cy) const {
    const QBrush* face = ink("RadioFace");
    const QBrush* ring = ink("RadioRing");
    const QBrush* dot = on ? ink("RadioOn") : nullptr;
    DialogsSaved saved(painter);
    // Face and ring are independent: if one brush is missing, the other is still drawn, with no
    // pen or no fill in its place.
    if (face || ring) {
        painter.setPen(ring ? QPen(*ring, 1.2) : QPen(Qt::NoPen));
        painter.setBrush(face ? *face : QBrush(Qt::NoBrush));
        painter.drawEllipse(QPointF(cx, cy), 6.5, 6.5);
    }
    // Drawn after the face, which would otherwise hide it, and without a pen so that its radius
    // stays 3.8.
    if (dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*dot);
        painter.drawEllipse(QPointF(cx, cy), 3.8, 3.8);
    }
}

void DuderuSetListScreen::inset(QPainter& painter, bool isFocused, const QRectF& rect) const {
    fill(painter, "DialogBody", rect);
    if (const QBrush* edge = ink("DialogInset")) {
        outline(painter, *edge, rect.x(), rect.y(), rect.width(), rect.height());
        // The inner shadow along the top and left makes the box look sunk.
        painter.fillRect(QRectF(rect.x() + 1, rect.y() + 1, rect.width() - 2, 1), *edge);
        painter.fillRect(QRectF(rect.x() + 1, rect.y() + 1, 1, rect.height() - 2), *edge);
    }
    if (!isFocused) return;
    if (const QBrush* ring = ink("Focus")) {
        // The focus ring is two lines: one just outside the box and one over its edge, which
        // covers the ordinary inset colour.
        const QRectF outer = grown(rect, 1);
        outline(painter, *ring, outer.x(), outer.y(), outer.width(), outer.height());
        outline(painter, *ring, rect.x(), rect.y(), rect.width(), rect.height());
    }
}

void DuderuSetListScreen::focused(QPainter& painter, const QRectF& rect) const {
    const QBrush* ring = ink("Focus");
    if (!ring) return;
    // Three outlines, 2, 1 and 0 units out, form one thick ring that grows outwards and leaves the
    // inside of the field clear.
    for (const double by : {2.0, 1.0, 0.0}) {
        const QRectF r = grown(rect, by);
        outline(painter, *ring, r.x(), r.y(), r.width(), r.height());
    }
}

void DuderuSetListScreen::circlePopup(QPainter& painter, const QRectF& rect) const {
    if (const QBrush* disc = ink("SliderTrack")) {
        DialogsSaved saved(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*disc);
        painter.drawEllipse(rect);
    }
    // The mark is drawn over the disc and does not depend on it, so it still shows if the disc has
    // no brush.
    if (const QBrush* mark = ink("DialogTitleText")) chevron(painter, false, *mark, rect.center().x(), rect.center().y(), 3, 5, 1.5);
}

// An empty `enabled` function turns every row on, and an empty `check` gives no row a box. `check`
// has three answers: no value for no box, false for an empty box, true for a filled one.
void DuderuSetListScreen::drawMenu(QPainter& painter, const QStringList& items, const std::function<bool(int)>& enabled,
                                   const std::function<std::optional<bool>(int)>& check, const QRectF& rect) const {
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    fill(painter, "MenuPanel", rect);
    if (const QBrush* border = ink("DialogBorder")) outline(painter, *border, x, y, w, rect.height());
    const TextStyle& style = TouchViewText::menuText();
    const QBrush* rowFill = ink("MenuRow");
    const QBrush* rowEdge = ink("DialogButtonEdge");
    for (int i = 0; i < items.size(); ++i) {
        const double top = y + 24.0 * i;
        // Each row is 22 high within its step of 24, which leaves a gap of 2 between rows.
        rounded(painter, rowFill, rowEdge, QRectF(x + 2, top + 2, w - 4, 22));
        const bool on = !enabled || enabled(i);
        // top + 13 is the middle of the row, which starts at top + 2 and is 22 high.
        text(painter, items.at(i), style, on ? "MenuText" : "DialogButtonTextDisabled", x + 12, dialogsCentredOn(style, top + 13));
        // The box is settled apart from the on or off state, so a disabled row could have one too.
        const std::optional<bool> ticked = check ? check(i) : std::nullopt;
        if (!ticked) continue;
        const QRectF box(x + w - 22, top + 7, 12, 12);
        fill(painter, "DialogBody", box);
        if (const QBrush* ring = ink("RadioRing")) outline(painter, *ring, box.x(), box.y(), box.width(), box.height());
        if (*ticked) fill(painter, "RadioOn", box.adjusted(3, 3, -3, -3));
    }
}

// ---- drawing ----

void DuderuSetListScreen::drawDialog(QPainter& painter, const SetListScreen& screen, ScreenDialog dialog) {
    // A dialog without a case, such as TextEdit, draws nothing here. The three select dialogs
    // share one list drawing, as they share listPress for presses.
    switch (dialog) {
    case ScreenDialog::PageMenu: drawPageMenu(painter, screen); return;
    case ScreenDialog::SlotColor: drawSlotColor(painter, screen); return;
    case ScreenDialog::CommentFont: drawCommentFontDialog(painter, screen); return;
    case ScreenDialog::TypeMenu: drawTypeMenu(painter, screen); return;
    case ScreenDialog::WriteSetList: drawWriteSetList(painter, screen); return;
    case ScreenDialog::InitializeSetList: drawInitializeSetList(painter, screen); return;
    case ScreenDialog::SetListSelect:
    case ScreenDialog::SoundSelect:
    case ScreenDialog::CategorySelect: drawList(painter, screen); return;
    default: return;
    }
}

// The rows' order is a contract with pageMenuPress, which works out a row number from the press
// and switches on it. Moving a row here without moving its case there would run the wrong command.
void DuderuSetListScreen::drawPageMenu(QPainter& painter, const SetListScreen& screen) {
    const int kind = screen.selectedSlot().kind;
    const QStringList items = {QStringLiteral("Write Set List"),           QStringLiteral("Exclusive Solo"),
                               QStringLiteral("Initialize Set List"),      QStringLiteral("Edit ") + kindName(kind),
                               QStringLiteral("Update ") + kindName(kind), QStringLiteral("Legacy Slot Style")};
    // For a Song the Update row, number 4, is greyed; pageMenuPress has its own test that ignores
    // a press on it.
    const bool song = kind == static_cast<int>(SlotKind::Song);
    const bool legacy = screen.legacySlotStyle();
    drawMenu(
        painter, items, [song](int i) { return i != 4 || !song; },
        [legacy](int i) -> std::optional<bool> {
            if (i == 1) return false;  // the keyboard's Solo buttons own it: never ticked here
            if (i == 5) return legacy;
            return std::nullopt;
        },
        kDialogsPageMenu);
}

void DuderuSetListScreen::drawTypeMenu(QPainter& painter, const SetListScreen& screen) {
    const int kind = screen.selectedSlot().kind;
    QStringList items;
    // Rows, ticks and presses all go through kTypeOrder, so a change of its order carries through
    // to typeMenuPress.
    for (const SlotKind type : kTypeOrder) items.append(kindName(static_cast<int>(type)));
    drawMenu(
        painter, items, [](int) { return true; },
        [kind](int i) -> std::optional<bool> { return static_cast<int>(kTypeOrder[static_cast<std::size_t>(i)]) == kind; },
        kDialogsTypeMenu);
}

void DuderuSetListScreen::drawSlotColor(QPainter& painter, const SetListScreen& screen) {
    dialogFrame(painter, QStringLiteral("Slot Color"), "DialogTitle", kDialogsWideFrame);
    fill(painter, "PreviewPanel", kDialogsColorPreview);
    // Without a palette the swatches are left out, but the scope part and its buttons are still
    // drawn, so the dialog can be closed.
    if (palette()) {
        const QStringList& names = palette()->slotNames();
        const QBrush* ring = ink("Focus");
        for (int i = 0; i < 16; ++i) {
            const QRectF swatch = DialogLayout::swatch(i);
            painter.fillRect(swatch, palette()->slot(i));
            // The palette may name fewer than 16 colours; swatches past the last name stay without
            // a label.
            if (i < names.size()) centredText(painter, names.at(i), TouchViewText::swatchLabel(), "DialogTitleText", swatch);
            if (i != screen.dialogColor() || !ring) continue;
            DialogsSaved saved(painter);
            painter.setPen(QPen(*ring, 3.0));
            painter.setBrush(Qt::NoBrush);
            // The pen is 3 wide and runs 1.5 outside the swatch, so the ring begins at the
            // swatch's edge and hides none of its colour. The gaps of 8 and 9 between swatches
            // have room for it.
            painter.drawRoundedRect(grown(swatch, 1.5), 2, 2);
        }
    }
    drawScopePart(painter, screen, QString::number(screen.selected()), false, kDialogsColorField);
}

void DuderuSetListScreen::drawCommentFontDialog(QPainter& painter, const SetListScreen& screen) {
    dialogFrame(painter, QStringLiteral("Comment Font"), "DialogTitle", kDialogsWideFrame);
    fill(painter, "PreviewPanel", kDialogsFontPreview);
    text(painter, QStringLiteral("[ Preview ]"), TouchViewText::smallText(), "PreviewLabel", 167, 186);
    const QString& comment = screen.selectedSlot().comment;
    const TextStyle& style = TouchViewText::comment(screen.dialogFont());
    if (const QBrush* brush = ink("PreviewText")) {
        // The text is broken for a width of 770, more than the preview's 476, so longer lines are
        // cut by the clip below rather than broken again to fit.
        const auto lines = TouchViewText::wrapped(comment, style, 770);
        DialogsSaved saved(painter);
        painter.setClipRect(kDialogsFontPreviewClip, Qt::IntersectClip);
        // Taking off the style's offset puts the top of the capitals at y 204 whichever font is
        // chosen.
        TouchViewText::drawWrapped(painter, *lines, comment, style, *brush, 167, 204 - style.capTopOffset());
    }
    const auto& buttons = DialogLayout::commentFontButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const QRectF& button = buttons[i];
        const int font = static_cast<int>(TouchViewLayout::kFontOrder[i]);
        const bool chosen = font == screen.dialogFont();
        fill(painter, "PreviewPanel", button);
        if (const QBrush* edge = ink(chosen ? "FontButtonSelected" : "FontButtonOutline")) {
            DialogsSaved saved(painter);
            painter.setPen(QPen(*edge, chosen ? 2.0 : 1.0));
            painter.setBrush(Qt::NoBrush);
            // Half the pen's width, so the outline stays inside the button whether it is 1 or 2
            // units wide.
            const double by = chosen ? 1.0 : 0.5;
            painter.drawRoundedRect(button.adjusted(by, by, -by, -by), 2, 2);
        }
        centredText(painter, dialogsFontName(font), TouchViewText::fontButton(), chosen ? "FontButtonSelected" : "FontButtonText", button);
    }
    // Slot number without padding, then the font's name in brackets, then the comment's first
    // line. The font is the one chosen in the dialog.
    const QString field = QString::number(screen.selected()) + QStringLiteral(": [") + dialogsFontName(screen.dialogFont()) +
                          QStringLiteral("]: ") + dialogsFirstLine(comment);
    drawScopePart(painter, screen, field, true, kDialogsFontField);
}

// The lower half that the Slot Color and Comment Font dialogs have in common; scopePress handles
// its presses. One flag, scopeSet, drives both radio buttons, so exactly one of them is on.
void DuderuSetListScreen::drawScopePart(QPainter& painter, const SetListScreen& screen, const QString& fieldText, bool commentField,
                                        const QRectF& field) {
    const TextStyle& style = TouchViewText::dialogText();
    const bool manySlots = screen.scopeSet();
    radio(painter, !manySlots, 171, 347);
    text(painter, QStringLiteral("This Slot"), style, "DialogText", 183, dialogsCentredOn(style, 347));

    fill(painter, commentField ? "CommentField" : "DialogField", field);
    // In the colour dialog the edge uses the same ink as the fill, so no separate edge is seen
    // there.
    if (const QBrush* edge = ink(commentField ? "CommentFieldEdge" : "DialogField")) {
        outline(painter, *edge, field.x(), field.y(), field.width(), field.height());
    }
    {
        DialogsSaved saved(painter);
        // Inset by 3 so that a long comment line stops short of the field's edge.
        const QRectF inside = field.adjusted(3, 3, -3, -3);
        painter.setClipRect(inside, Qt::IntersectClip);
        const TextStyle& label = TouchViewText::swatchLabel();
        if (commentField) {
            text(painter, fieldText, label, "CommentFieldText", field.x() + 5, dialogsCentredOn(label, field.center().y()));
        } else {
            centredText(painter, fieldText, label, "DialogFieldText", field);
        }
    }
    // The ring marks the colour field as the one that counts while This Slot is chosen. The
    // comment field goes without it.
    if (!manySlots && !commentField) focused(painter, field);

    radio(painter, manySlots, 171, 388);
    text(painter, QStringLiteral("Slots:"), style, "DialogText", 183, dialogsCentredOn(style, 388));
    fill(painter, "DialogBody", kDialogsRangeBox);
    if (const QBrush* edge = ink("DialogButtonEdge")) {
        outline(painter, *edge, kDialogsRangeBox.x(), kDialogsRangeBox.y(), kDialogsRangeBox.width(), kDialogsRangeBox.height());
    }
    // A box shows focus only while the Slots choice is on, even if the focused field still names
    // it.
    inset(painter, manySlots && screen.focusedField() == EditField::ScopeFrom, kDialogsFromBox);
    inset(painter, manySlots && screen.focusedField() == EditField::ScopeTo, kDialogsToBox);
    centredText(painter, QString::number(screen.scopeFrom()), style, "DialogText", kDialogsFromBox);
    centredText(painter, QString::number(screen.scopeTo()), style, "DialogText", kDialogsToBox);
    centredText(painter, QStringLiteral("-"), style, "DialogText", kDialogsRangeDash);

    dialogButton(painter, QStringLiteral("Cancel"), true, kDialogsScopeCancel);
    dialogButton(painter, QStringLiteral("OK"), true, kDialogsScopeOk);
}

void DuderuSetListScreen::drawWriteSetList(QPainter& painter, const SetListScreen& screen) {
    const TextStyle& style = TouchViewText::dialogText();
    const int own = screen.list().number;
    dialogFrame(painter, QStringLiteral("Write Set List"), "DialogTitle", kDialogsWriteFrame);
    text(painter, number(own) + QLatin1Char(':'), style, "DialogText", 176, 239);

    if (const QBrush* edge = ink("DialogButtonEdge")) {
        outline(painter, *edge, kDialogsWriteTextIcon.x(), kDialogsWriteTextIcon.y(), kDialogsWriteTextIcon.width(),
                kDialogsWriteTextIcon.height());
    }
    centredText(painter, QStringLiteral("T"), TouchViewText::textIcon(), "DialogText", kDialogsWriteTextIcon);
    // This box has no focus ring, because a press on the name opens the text editor instead of
    // focusing the box.
    inset(painter, false, kDialogsWriteName);
    {
        DialogsSaved saved(painter);
        painter.setClipRect(kDialogsWriteName.adjusted(2, 2, -2, -2), Qt::IntersectClip);
        text(painter, screen.writeName(), style, "DialogText", 260, 239);
    }

    const QString to = QStringLiteral("To");
    // 400 is the middle of the frame, which starts at 144 and is 512 wide.
    text(painter, to, style, "DialogText", 400 - TouchViewText::measure(to, style) / 2.0, 288);
    text(painter, QStringLiteral("Set List:"), style, "DialogText", 175, 327);
    circlePopup(painter, kDialogsWritePopup);

    fill(painter, "CommentField", kDialogsWriteTarget);
    {
        // The list being written shows the name it is given, not the one the catalogue still has.
        const int target = screen.writeTarget();
        QString name;
        if (target == own) {
            name = screen.writeName();
        } else {
            const QStringList names = catalogueSetListNames(screen.catalogue());
            // A target outside the catalogue's names leaves the name empty, so the field shows its
            // number and colon alone, such as "012: ".
            if (target >= 0 && target < names.size()) name = names.at(target);
        }
        DialogsSaved saved(painter);
        painter.setClipRect(kDialogsWriteTarget.adjusted(2, 2, -2, -2), Qt::IntersectClip);
        text(painter, number(target) + QStringLiteral(": ") + name, style, "DialogFieldText", 265, 327);
    }
    if (screen.focusedField() == EditField::WriteTarget) focused(painter, kDialogsWriteTarget);

    dialogButton(painter, QStringLiteral("Cancel"), true, kDialogsWriteCancel);
    dialogButton(painter, QStringLiteral("OK"), true, kDialogsWriteOk);
}

// The screen is left unnamed because nothing in this dialog depends on its state.
void DuderuSetListScreen::drawInitializeSetList(QPainter& painter, const SetListScreen&) {
    dialogFrame(painter, QStringLiteral("Initialize Set List"), "DialogTitle", kDialogsInitFrame);
    centredText(painter, QStringLiteral("Initialize Set List: Are You Sure?"), TouchViewText::dialogText(), "DialogText", kDialogsInitQuestion);
    dialogButton(painter, QStringLiteral("Cancel"), true, kDialogsInitCancel);
    dialogButton(painter, QStringLiteral("OK"), true, kDialogsInitOk);
}

// ---- presses ----

bool DuderuSetListScreen::dialogPress(SetListScreen& screen, QPointF point) {
    // The result is true where a drag can go on to change a number, as in the scope boxes and the
    // write target. Presses that choose, toggle, open or close something give false.
    switch (screen.activeDialog()) {
    case ScreenDialog::PageMenu:
        pageMenuPress(screen, point);
        return false;
    case ScreenDialog::SlotColor:
        for (int i = 0; i < 16; ++i) {
            // Each swatch is widened by 4 on every side. The gaps are 9 across and 8 down, so
            // neighbouring areas at most touch, and there the lower index wins.
            if (!hits(grown(DialogLayout::swatch(i), 4), point)) continue;
            screen.chooseColor(i);
            return false;
        }
        // A press that misses the swatches may still be meant for the radio buttons, the range or
        // OK and Cancel.
        return scopePress(screen, point);
    case ScreenDialog::CommentFont: {
        const auto& buttons = DialogLayout::commentFontButtons();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (!hits(buttons[i], point)) continue;
            screen.setDialogFont(static_cast<int>(TouchViewLayout::kFontOrder[i]));
            Q_EMIT screen.changed();
            return false;
        }
        return scopePress(screen, point);
    }
    case ScreenDialog::TextEdit:
        textEditPress(screen, point);
        return false;
    case ScreenDialog::TypeMenu:
        typeMenuPress(screen, point);
        return false;
    case ScreenDialog::WriteSetList: return writePress(screen, point);
    case ScreenDialog::InitializeSetList:
        // A press outside both buttons does nothing, so the question stays open; the menus, by
        // contrast, close on a press outside them.
        if (hits(kDialogsInitOk, point)) {
            screen.confirmDialog();
        } else if (hits(kDialogsInitCancel, point)) {
            screen.cancelDialog();
        }
        return false;
    case ScreenDialog::SetListSelect:
    case ScreenDialog::SoundSelect:
    case ScreenDialog::CategorySelect:
        listPress(screen, point);
        return false;
    default: return false;
    }
}

void DuderuSetListScreen::pageMenuPress(SetListScreen& screen, QPointF point) {
    if (!hits(kDialogsPageMenu, point)) {
        screen.cancelDialog();
        return;
    }
    // The row follows from the height: y 100 is 77 below the menu's top, and 77 / 24 gives row 3.
    // A press exactly on the lower edge would give 6, which the default case closes.
    const int row = static_cast<int>((point.y() - kDialogsPageMenu.y()) / 24.0);
    const int kind = screen.selectedSlot().kind;
    // Editing and updating the sound happen on the keyboard itself.
    const auto onKeyboard = [this, &screen](const QString& rowText) {
        // The menu is closed first, so the message does not appear with the menu still open.
        screen.cancelDialog();
        Q_EMIT unavailable(rowText + QStringLiteral(" (it works on the sound in the keyboard)"));
    };
    switch (row) {
    // Writing and initialising go through editable, with a name for the action; the slot style in
    // row 5 is called directly. The number given to menuCommand is the row's own.
    case 0: editable(screen, [&screen] { screen.menuCommand(0); }, QStringLiteral("Write Set List")); return;
    case 1:
        screen.cancelDialog();
        Q_EMIT unavailable(QStringLiteral("Exclusive Solo (a setting of the keyboard's Solo buttons)"));
        return;
    case 2: editable(screen, [&screen] { screen.menuCommand(2); }, QStringLiteral("Initialize Set List")); return;
    case 3: onKeyboard(QStringLiteral("Edit ") + kindName(kind)); return;
    case 4:
        if (kind == static_cast<int>(SlotKind::Song)) return;  // a Song has nothing to update: the row is off
        onKeyboard(QStringLiteral("Update ") + kindName(kind));
        return;
    case 5: screen.menuCommand(5); return;
    default: screen.cancelDialog(); return;
    }
}

void DuderuSetListScreen::typeMenuPress(SetListScreen& screen, QPointF point) {
    // menuRow gives the same 24-unit steps that drawMenu paints, starting from the same rectangle.
    for (std::size_t i = 0; i < kTypeOrder.size(); ++i) {
        if (!hits(menuRow(static_cast<int>(i), kDialogsTypeMenu.x(), kDialogsTypeMenu.y(), kDialogsTypeMenu.width()), point)) continue;
        screen.chooseType(static_cast<int>(kTypeOrder[i]));
        return;
    }
    // Reached when no row was hit, so a press beside the menu closes it and leaves the type alone.
    screen.cancelDialog();
}

bool DuderuSetListScreen::scopePress(SetListScreen& screen, QPointF point) {
    // OK and Cancel are tested before the fields, and both end the press without touching the
    // scope.
    if (hits(kDialogsScopeOk, point)) {
        screen.confirmDialog();
        return false;
    }
    if (hits(kDialogsScopeCancel, point)) {
        screen.cancelDialog();
        return false;
    }
    if (hits(kDialogsThisSlotLabel, point) || hits(kDialogsThisSlotField, point)) {
        screen.setScopeSet(false);
        Q_EMIT screen.changed();
        // Takes the focus off the range boxes, which no longer count once This Slot is chosen.
        screen.focus(EditField::None);
        return false;
    }
    if (hits(kDialogsSlotsLabel, point)) {
        // Switches to the range without focusing a box; a press on one of the two boxes does both.
        screen.setScopeSet(true);
        Q_EMIT screen.changed();
        return false;
    }
    // Pressing a number box also chooses Slots, so the user need not press the label first.
    // Returning true lets a drag change the number just focused.
    for (const auto& [box, field] : {std::pair{kDialogsFromBox, EditField::ScopeFrom}, std::pair{kDialogsToBox, EditField::ScopeTo}}) {
        // Widened by 3 on every side, which still leaves the dash between the boxes free: From
        // ends at 366 and To begins at 433.
        if (!hits(grown(box, 3), point)) continue;
        screen.setScopeSet(true);
        Q_EMIT screen.changed();
        screen.focus(field);
        return true;
    }
    return false;
}

bool DuderuSetListScreen::writePress(SetListScreen& screen, QPointF point) {
    // One chain of tests, so a press does at most one thing. A press elsewhere falls through to
    // false and leaves the dialog open.
    if (hits(kDialogsWriteOk, point)) {
        screen.confirmDialog();
    } else if (hits(kDialogsWriteCancel, point)) {
        screen.cancelDialog();
    } else if (hits(grown(kDialogsWriteTextIcon, 4), point) || hits(kDialogsWriteName, point)) {
        screen.openTextEdit(TextTarget::SetListName);
    } else if (hits(grown(kDialogsWritePopup, 5), point)) {
        screen.openSetListSelect();  // the select returns to this dialog
    } else if (hits(kDialogsWriteTarget, point)) {
        screen.focus(EditField::WriteTarget);
        return true;  // a drag then steps the target number
    }
    return false;
}

}  // namespace plexa::touchview
