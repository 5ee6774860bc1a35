// The NAUTILUS dialogs and menus over the Home and Edit pages: the kit they share, the page, page
// select and type menus, the Slot Color, Comment Font, Write Set List and Initialize Set List
// dialogs, and where a press goes while any dialog (the whole-page ones included) is open.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include "Duderu.TouchView/nautilus_layout.hpp"
#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_palette.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QBrush>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace plexa::touchview {

namespace {

// The type field's menu hangs under it on the Edit page.
constexpr QRectF kDialogsNautilusTypeMenu{18, 109, 130, 94};
// Must equal the number of entries in menuItems(), as the count below must for the page select
// list: the counts set the menu's height and the range menuHit() accepts.
constexpr int kDialogsNautilusPageMenuRows = 8;
constexpr int kDialogsNautilusPageSelectRows = 2;
// Drawing and hit testing both use it. A menu is 30 per row plus 2 above and 2 below, which is
// also why the type menu is 94 high for its 3 rows.
constexpr double kDialogsNautilusRowHeight = 30;

// The keyboard has no XS of its own: it shows and chooses it as S.
int dialogsNautilusShownFont(int font) {
    return font == static_cast<int>(CommentFont::XS) ? static_cast<int>(CommentFont::S) : font;
}

QString dialogsNautilusFontName(int font) { return commentFontName(static_cast<CommentFont>(dialogsNautilusShownFont(font))); }

// Pads with zeros to three digits: 7 gives "007". A longer number is not cut.
QString dialogsNautilusNumber(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

// The order is part of the contract: a press hands its row number straight to chooseType(), so row
// 0 has to be the kind numbered 0, and so on.
std::vector<NautilusSetListScreen::MenuItem> dialogsNautilusTypeItems() {
    std::vector<NautilusSetListScreen::MenuItem> items;
    for (const SlotKind kind : {SlotKind::Combination, SlotKind::Program, SlotKind::Song}) {
        items.push_back({NautilusSetListScreen::typeName(static_cast<int>(kind)), true});
    }
    return items;
}

// dialogPress() takes row 0 as the Play page and row 1 as the Edit page, so the two entries cannot
// change places on their own.
std::vector<NautilusSetListScreen::MenuItem> dialogsNautilusPageSelectItems() {
    return {{QStringLiteral("SET LIST > Home"), true}, {QStringLiteral("SET LIST > Edit"), true}};
}

// Drawing and pressing both start from these frames, so a dialog that is resized or moved here
// takes its hit areas along.
QRectF dialogsNautilusSlotColorFrame() { return NautilusSetListScreen::centred(498, 338); }
QRectF dialogsNautilusCommentFontFrame() { return NautilusSetListScreen::centred(500, 335); }
QRectF dialogsNautilusWriteFrame() { return NautilusSetListScreen::centred(499, 209); }
QRectF dialogsNautilusInitializeFrame() { return NautilusSetListScreen::centred(434, 185); }

// The This Slot and Slots rows of a dialog with origin o.
bool dialogsNautilusInRow(QPointF o, QPointF point, double top, double bottom) {
    // The band covers the radio and its label, x from 14 to 124, edges included. It ends before
    // the preview and the number fields, which begin at 136.
    return point.x() >= o.x() + 14 && point.x() <= o.x() + 124 && point.y() >= o.y() + top && point.y() <= o.y() + bottom;
}

}  // namespace

// ---- layout ----

QRectF NautilusSetListScreen::centred(double width, double height) {
    // Whole-number corners keep the edges sharp. On a page of 800 by 480, a dialog of 499 by 209
    // would start at 150.5, 135.5; rounding halves to the even number gives 150, 136.
    return {TouchViewScreen::roundHalfEven((kWidth - width) / 2.0), TouchViewScreen::roundHalfEven((kHeight - height) / 2.0), width, height};
}

QRectF NautilusSetListScreen::at(QPointF origin, double dx, double dy, double w, double h) {
    return {origin.x() + dx, origin.y() + dy, w, h};
}

// pageMenuPress() goes by row number: 1 writes, 3 initializes and 6 opens the page select, and
// these are the entries marked enabled. The flag changes just the text's ink; a press on a greyed
// entry is still answered. Moving or adding an entry means changing the row numbers there and the
// row count above.
std::vector<NautilusSetListScreen::MenuItem> NautilusSetListScreen::menuItems(const SetListScreen& screen) {
    const int kind = screen.selectedSlot().kind;
    const bool combination = kind == static_cast<int>(SlotKind::Combination);
    return {
        {QStringLiteral("Compare"), false},
        {QStringLiteral("Write Set List"), true},
        {QStringLiteral("Exclusive Solo"), false},
        {QStringLiteral("Initialize Set List"), true},
        {QStringLiteral("Edit ") + NautilusSetListScreen::typeName(kind), false},
        {combination ? QStringLiteral("Update Combination") : QStringLiteral("Update Program"), false},
        {QStringLiteral("PAGE"), true},
        {QStringLiteral("MODE"), false},
    };
}

// Eight rows give a height of 244 and two give 64; the top right corner stays in place whatever
// the count.
QRectF NautilusSetListScreen::menuArea(int count) { return {538, 20, 260, kDialogsNautilusRowHeight * count + 4}; }

int NautilusSetListScreen::menuHit(int count, const QRectF& rect, QPointF point) {
    if (!hits(rect, point)) return -1;
    // Towards zero: the 2 pixels above the first row still belong to it.
    const int row = static_cast<int>(std::trunc((point.y() - rect.y() - 2) / kDialogsNautilusRowHeight));
    // The strip under the last row divides to count itself: in the 8-row menu a press 243 below
    // the top gives 241 / 30, so 8, which is no row. It is answered with -1, as a press outside
    // is.
    return row >= 0 && row < count ? row : -1;
}

QRectF NautilusSetListScreen::swatch(int i) {
    const QPointF origin = dialogsNautilusSlotColorFrame().topLeft();
    // Four swatches to a row. For i = 5 the column is 1 and the row 1, so the swatch lies at 170,
    // 75.67 from the dialog's corner; i / 4 has to stay an integer division for this.
    return at(origin, 82 + 88.0 * (i % 4), 41 + 34.67 * (i / 4), 80, 27);
}

QRectF NautilusSetListScreen::fontChoice(int i) {
    const QPointF origin = dialogsNautilusCommentFontFrame().topLeft();
    // A step of 109 with a width of 106 leaves a gap of 3 between neighbours, so the hit areas do
    // not overlap.
    return at(origin, 35 + 109.0 * i, 145, 106, 27);
}

// ---- the kit ----

QRectF NautilusSetListScreen::dialogFrame(QPainter& painter, const std::optional<QString>& title, const QRectF& rect) const {
    fill(painter, "Background", rect);
    // The panel covers all but a rim of the background, 4 wide at the top and sides and 3 at the
    // bottom; that rim is the frame.
    fill(painter, "Panel", QRectF(rect.x() + 4, rect.y() + 4, rect.width() - 8, rect.height() - 7));
    if (title) {
        fill(painter, "DialogTitle", QRectF(rect.x() + 4, rect.y() + 4, rect.width() - 8, 18));
        text(painter, *title, NautilusText::dialogTitleStyle(), "Text", rect.x() + 14.5, rect.y() + 5.5);
    }
    // Handed back so that a caller can take the dialog's origin from it in the same statement.
    return rect;
}

void NautilusSetListScreen::button(QPainter& painter, const QString& label, bool highlighted, bool enabled, const QRectF& rect) const {
    fill(painter, highlighted ? "Ok" : "PanelDark", rect);
    centredText(painter, label, NautilusText::labelStyle(), enabled ? "Text" : "DisabledText", rect);
}

// A missing ink leaves its part undrawn and the rest goes on. Pen, brush and antialiasing are
// changed inside a Saved scope, so they do not leak into what is drawn next.
void NautilusSetListScreen::radio(QPainter& painter, bool on, double cx, double cy) const {
    const QBrush* face = ink("Field");
    const QBrush* dot = on ? ink("Green") : nullptr;
    Saved saved(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    if (face) {
        painter.setBrush(*face);
        painter.drawEllipse(QRectF(cx - 7, cy - 7, 14, 14));
    }
    if (dot) {
        painter.setBrush(*dot);
        painter.drawEllipse(QRectF(cx - 4.5, cy - 4.5, 9, 9));
    }
}

void NautilusSetListScreen::drawMenu(QPainter& painter, const std::vector<MenuItem>& items, const QRectF& rect) const {
    // Painted one point larger than the menu and then covered, it leaves a thin outline against
    // the page below.
    fill(painter, "Background", grown(rect, 1));
    fill(painter, "PanelDark", rect);
    const TextStyle& style = NautilusText::labelStyle();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const double top = rect.y() + 2 + kDialogsNautilusRowHeight * static_cast<double>(i);
        if (i > 0) fill(painter, "Panel", QRectF(rect.x() + 8, top, rect.width() - 16, 1));
        // Centres the capitals and not the whole line box: 15 is half a row, less half the
        // capitals' height. The 2 added to the row's top is the same 2 that menuHit() takes off.
        text(painter, items[i].text, style, items[i].enabled ? "Text" : "DisabledText", rect.x() + 14, top + 15 - style.capHeight() / 2.0);
    }
}

// ---- drawing ----

void NautilusSetListScreen::drawPopup(QPainter& painter, const SetListScreen& screen) {
    // The menu rectangles and row counts used here have to match those in dialogPress(), or a
    // press would land on another row than the one seen.
    switch (screen.activeDialog()) {
    case ScreenDialog::PageMenu: drawMenu(painter, menuItems(screen), menuArea(kDialogsNautilusPageMenuRows)); return;
    case ScreenDialog::SlotColor: drawSlotColor(painter, screen); return;
    case ScreenDialog::CommentFont: drawCommentFont(painter, screen); return;
    case ScreenDialog::TypeMenu: drawMenu(painter, dialogsNautilusTypeItems(), kDialogsNautilusTypeMenu); return;
    case ScreenDialog::WriteSetList: drawWrite(painter, screen); return;
    case ScreenDialog::InitializeSetList: drawInitialize(painter, screen); return;
    case ScreenDialog::PageSelect: drawMenu(painter, dialogsNautilusPageSelectItems(), menuArea(kDialogsNautilusPageSelectRows)); return;
    default: return;  // no dialog, or a whole page drawn instead of the page below
    }
}

void NautilusSetListScreen::drawSlotColor(QPainter& painter, const SetListScreen& screen) {
    const QPointF o = dialogFrame(painter, QStringLiteral("Slot Color"), dialogsNautilusSlotColorFrame()).topLeft();
    fill(painter, "Field", at(o, 70, 30, 366, 153));
    const int chosen = screen.dialogColor();
    // Without a palette the swatches are left out, but the frame, the scope rows and both buttons
    // are still drawn, so the dialog can be left.
    if (palette()) {
        const QStringList& names = palette()->slotNames();
        for (int i = 0; i < 16; ++i) {
            const QRectF rect = swatch(i);
            // The swatch is painted over this larger green patch, which leaves a ring of 4.
            // Swatches lie 8 apart across and 7.67 down, so the ring does not reach a neighbour's
            // face.
            if (i == chosen) fill(painter, "Green", grown(rect, 4));
            painter.fillRect(rect, palette()->slot(i));
            // The palette may name fewer than 16 colours; those past the end of the names are
            // drawn without a label.
            if (i < names.size()) centredText(painter, names.at(i), NautilusText::labelStyle(), "Text", rect);
        }
    }
    // Drawn by drawScope() as part of the This Slot row. The green ring shows that the choice
    // applies to this slot alone and goes away once the range is chosen.
    const auto preview = [&] {
        const QRectF rect = at(o, 136, 192, 76, 20);
        if (!screen.scopeSet()) fill(painter, "Green", grown(rect, 3));
        if (palette()) painter.fillRect(rect, palette()->slot(chosen));
        centredText(painter, QString::number(screen.selected()), NautilusText::valueStyle(), "Text", rect);
    };
    drawScope(painter, screen, o, preview, 192);
    button(painter, QStringLiteral("Cancel"), false, true, at(o, 91, 286, 136, 33));
    button(painter, QStringLiteral("OK"), true, true, at(o, 273, 286, 136, 33));
}

void NautilusSetListScreen::drawCommentFont(QPainter& painter, const SetListScreen& screen) {
    const QPointF o = dialogFrame(painter, QStringLiteral("Comment Font"), dialogsNautilusCommentFontFrame()).topLeft();
    const QRectF panel = at(o, 19, 61, 464, 115);
    fill(painter, "Field", panel);
    text(painter, QStringLiteral("| Preview |"), NautilusText::labelStyle(), "Text", panel.x() + 3, panel.y() + 4);

    const TouchViewSlot& slot = screen.selectedSlot();
    if (const QBrush* brush = ink("CommentMedium")) {
        const TextStyle& style = NautilusText::comment(screen.dialogFont());
        // The lines are broken for a width of 762 although the panel is 464 wide, so long lines
        // run out of the panel and the clip below cuts them; they do not wrap sooner.
        const auto lines = TouchViewText::wrapped(slot.comment, style, 762);
        // The clip ends 146 below the dialog's top and the font buttons start at 145, so it has to
        // be undone before the loop or they would be cut off.
        Saved saved(painter);
        painter.setClipRect(QRectF(panel.x(), panel.y() + 15, panel.width() - 2, 70), Qt::IntersectClip);
        TouchViewText::drawWrapped(painter, *lines, slot.comment, style, *brush, panel.x() + 6, panel.y() + 19 - style.capTopOffset());
    }

    // A stored XS lights the S button, while the text preview above still takes its style from the
    // font as it is stored.
    const int shown = dialogsNautilusShownFont(screen.dialogFont());
    for (std::size_t i = 0; i < NautilusLayout::kFontOrder.size(); ++i) {
        const int font = static_cast<int>(NautilusLayout::kFontOrder[i]);
        const bool on = font == shown;
        const QRectF rect = fontChoice(static_cast<int>(i));
        fill(painter, on ? "Green" : "PanelDark", rect);
        centredText(painter, dialogsNautilusFontName(font), NautilusText::fontButtonStyle(), on ? "SelectedText" : "Text", rect);
    }

    const auto preview = [&] {
        // Shows the slot as it stands, with its own font and not the one being chosen. Line breaks
        // become blanks and just the comment is cut to 35 characters, not the prefix: slot 12 with
        // "Intro" and "Verse" on two lines ends in "Intro Verse".
        QString line = QString::number(slot.index) + QStringLiteral(": [") + dialogsNautilusFontName(slot.font) + QStringLiteral("]: ") +
                       QString(slot.comment).replace(QLatin1Char('\n'), QLatin1Char(' ')).left(35);
        Saved saved(painter);
        painter.setClipRect(at(o, 136, 190, 350, 24), Qt::IntersectClip);
        text(painter, line, NautilusText::labelStyle(), "DisabledText", o.x() + 140, o.y() + 197);
    };
    drawScope(painter, screen, o, preview, 192);
    button(painter, QStringLiteral("Cancel"), false, true, at(o, 92, 286, 136, 33));
    button(painter, QStringLiteral("OK"), true, true, at(o, 274, 286, 136, 33));
}

// Shared by the colour and font dialogs, which differ in the preview they pass. The row argument
// moves the This Slot row alone; the Slots row is fixed, as are the hit areas in scopePress(), so
// another row value would need a change there as well.
void NautilusSetListScreen::drawScope(QPainter& painter, const SetListScreen& screen, QPointF origin,
                                      const std::function<void()>& preview, double row) {
    const TextStyle& label = NautilusText::labelStyle();
    const double ox = origin.x();
    const double oy = origin.y();
    radio(painter, !screen.scopeSet(), ox + 28, oy + row + 10);
    text(painter, QStringLiteral("This Slot"), label, "Text", ox + 40, oy + row + 4.5);
    // An empty function is allowed and draws nothing; calling one would throw.
    if (preview) preview();

    radio(painter, screen.scopeSet(), ox + 28, oy + 237);
    text(painter, QStringLiteral("Slots"), label, "Text", ox + 41, oy + 231.5);
    const EditField focused = screen.focusedField();
    const TextStyle& value = NautilusText::valueStyle();
    field(painter, QString::number(screen.scopeFrom()), value, focused == EditField::ScopeFrom, at(origin, 136, 227, 78, 20), 36);
    text(painter, QStringLiteral("-"), label, "Text", ox + 247, oy + 232);
    field(painter, QString::number(screen.scopeTo()), value, focused == EditField::ScopeTo, at(origin, 285, 227, 78, 20), 36);
}

void NautilusSetListScreen::drawWrite(QPainter& painter, const SetListScreen& screen) {
    const QPointF o = dialogFrame(painter, QStringLiteral("Write Set List"), dialogsNautilusWriteFrame()).topLeft();
    const TextStyle& label = NautilusText::labelStyle();
    const TouchViewSetList& list = screen.list();
    rightLabel(painter, dialogsNautilusNumber(list.number) + QLatin1Char(':'), o.x() + 79, o.y() + 51);
    field(painter, screen.writeName(), label, false, at(o, 91, 45, 380, 24), 4);

    const QString to = QStringLiteral("To");
    text(painter, to, label, "Text", o.x() + 248 - TouchViewText::measure(to, label) / 2.0, o.y() + 86);
    rightLabel(painter, QStringLiteral("Set List"), o.x() + 80, o.y() + 121);
    if (const QBrush* mark = ink("Chevron")) chevron(painter, false, *mark, o.x() + 102, o.y() + 125.5, 6, 6, 1.8);

    // The catalogue knows what is stored at the target; the list's own name stands in for it.
    const int target = screen.writeTarget();
    QString name;
    const QStringList names = catalogueSetListNames(screen.catalogue());
    // Three cases: a name the catalogue has for the target wins; failing that, the list's own name
    // is used if the target is its own number; otherwise the name stays empty. Without a
    // catalogue, list 3 aimed at 5 shows "005: " and nothing after it.
    if (screen.catalogue() && target >= 0 && target < names.size() && !names.at(target).isEmpty()) {
        name = names.at(target);
    } else if (target == list.number) {
        name = list.name;
    }
    field(painter, dialogsNautilusNumber(target) + QStringLiteral(": ") + name, label, screen.focusedField() == EditField::WriteTarget,
          at(o, 120, 116, 351, 20), 2);

    button(painter, QStringLiteral("Cancel"), false, true, at(o, 92, 158, 136, 32));
    button(painter, QStringLiteral("OK"), true, true, at(o, 274, 158, 136, 32));
}

void NautilusSetListScreen::drawInitialize(QPainter& painter, const SetListScreen&) {
    const QRectF rect = dialogsNautilusInitializeFrame();
    const QPointF o = rect.topLeft();
    fill(painter, "Background", rect);
    // This dialog does not use dialogFrame(): it has an even rim of 2 and no title bar, and its
    // heading is centred in the panel instead.
    fill(painter, "Panel", rect.adjusted(2, 2, -2, -2));
    const QString heading = QStringLiteral("Initialize Set List");
    const TextStyle& headingStyle = NautilusText::dialogHeadingStyle();
    text(painter, heading, headingStyle, "Text", o.x() + 217.5 - TouchViewText::measure(heading, headingStyle) / 2.0, o.y() + 37);
    const QString question = QStringLiteral("Are You Sure ?");
    const TextStyle& questionStyle = NautilusText::questionStyle();
    text(painter, question, questionStyle, "Text", o.x() + 217 - TouchViewText::measure(question, questionStyle) / 2.0, o.y() + 85);
    button(painter, QStringLiteral("Cancel"), false, true, at(o, 42, 131, 150, 36));
    button(painter, QStringLiteral("OK"), true, true, at(o, 243, 132, 150, 34));
}

// ---- presses ----

bool NautilusSetListScreen::dialogPress(SetListScreen& screen, QPointF point) {
    // True is returned for a press that takes a number field to be stepped, a scope end or the
    // write target, and for whatever graphicEqPress() answers so; the other dialogs return false.
    switch (screen.activeDialog()) {
    case ScreenDialog::PageMenu: pageMenuPress(screen, point); return false;
    case ScreenDialog::SlotColor: {
        for (int i = 0; i < 16; ++i) {
            // The press area reaches 3 beyond the swatch on each side. With gaps of 8 and 7.67 the
            // enlarged areas still do not touch, so at most one swatch answers.
            if (!hits(grown(swatch(i), 3), point)) continue;
            screen.chooseColor(i);
            return false;
        }
        const QPointF o = dialogsNautilusSlotColorFrame().topLeft();
        return scopePress(screen, o, at(o, 91, 286, 136, 33), at(o, 273, 286, 136, 33), point);
    }
    case ScreenDialog::CommentFont: {
        for (std::size_t i = 0; i < NautilusLayout::kFontOrder.size(); ++i) {
            if (!hits(fontChoice(static_cast<int>(i)), point)) continue;
            screen.setDialogFont(static_cast<int>(NautilusLayout::kFontOrder[i]));
            // Raised so that listeners redraw with the new choice. The choice stays in the
            // dialog's own state here; the slot is a matter for confirmDialog().
            Q_EMIT screen.changed();
            return false;
        }
        const QPointF o = dialogsNautilusCommentFontFrame().topLeft();
        return scopePress(screen, o, at(o, 92, 286, 136, 33), at(o, 274, 286, 136, 33), point);
    }
    case ScreenDialog::TextEdit:
        // The clip list lies over the text editor, so while it is open it takes the press and the
        // editor gets none.
        if (screen.clipListOpen()) {
            clipboardPress(screen, point);
        } else {
            textEditPress(screen, point);
        }
        return false;
    case ScreenDialog::SetListSelect: setListSelectPress(screen, point); return false;
    case ScreenDialog::SoundSelect:
    case ScreenDialog::CategorySelect: soundSelectPress(screen, point); return false;
    case ScreenDialog::GraphicEq: return graphicEqPress(screen, point);
    case ScreenDialog::TypeMenu: {
        // The rows follow the kinds' own order.
        const int row = menuHit(3, kDialogsNautilusTypeMenu, point);
        if (row < 0) {
            screen.cancelDialog();
        } else {
            screen.chooseType(row);
        }
        return false;
    }
    case ScreenDialog::WriteSetList: return writePress(screen, point);
    case ScreenDialog::InitializeSetList: {
        const QRectF rect = dialogsNautilusInitializeFrame();
        const QPointF o = rect.topLeft();
        // Outside the frame a press cancels, as on Cancel; inside it but off both buttons it does
        // nothing, so a near miss does not close the question.
        if (hits(at(o, 243, 132, 150, 34), point)) {
            screen.confirmDialog();
        } else if (hits(at(o, 42, 131, 150, 36), point) || !hits(rect, point)) {
            screen.cancelDialog();
        }
        return false;
    }
    case ScreenDialog::PageSelect: {
        const int row = menuHit(kDialogsNautilusPageSelectRows, menuArea(kDialogsNautilusPageSelectRows), point);
        if (row < 0) {
            screen.cancelDialog();
        } else {
            screen.showPage(row == 0 ? ScreenPage::Play : ScreenPage::Edit);
        }
        return false;
    }
    default: return false;
    }
}

void NautilusSetListScreen::pageMenuPress(SetListScreen& screen, QPointF point) {
    const int row = menuHit(kDialogsNautilusPageMenuRows, menuArea(kDialogsNautilusPageMenuRows), point);
    switch (row) {
    // Has to be caught before the default branch, where -1 would turn into a huge index and at()
    // would throw.
    case -1: screen.cancelDialog(); return;
    case 1:
        editable(
            screen,
            [&screen] {
                // Opens the dialog first, then moves the focus to its target field. Command
                // numbers are not row numbers: row 1 runs command 0 and row 3 runs command 2.
                screen.menuCommand(0);
                // The wheel and drags step the target at once.
                screen.focus(EditField::WriteTarget);
            },
            QStringLiteral("Write Set List"));
        return;
    case 3: editable(screen, [&screen] { screen.menuCommand(2); }, QStringLiteral("Initialize Set List")); return;
    case 6: screen.openPageSelect(); return;
    default: {
        // Reached by rows 0, 2, 4, 5 and 7. The text is copied before the menu closes, then sent
        // out; the keyboard preview puts it in its status line with its own ending, so the user
        // learns why nothing happened.
        const QString item = menuItems(screen).at(static_cast<std::size_t>(row)).text;
        screen.cancelDialog();
        Q_EMIT unavailable(item + QStringLiteral(" (it works on the keyboard's sounds or modes)"));
        return;
    }
    }
}

// Handles the part that the colour and font dialogs share. The caller passes its own button
// rectangles, as the two dialogs place them one point apart, and tests its swatches or font
// buttons first. A press that meets nothing leaves the dialog open.
bool NautilusSetListScreen::scopePress(SetListScreen& screen, QPointF origin, const QRectF& cancel, const QRectF& ok, QPointF point) {
    if (hits(ok, point)) {
        screen.confirmDialog();
        return false;
    }
    if (hits(cancel, point)) {
        screen.cancelDialog();
        return false;
    }
    if (dialogsNautilusInRow(origin, point, 188, 214)) {
        screen.setScopeSet(false);
        Q_EMIT screen.changed();
        return false;
    }
    if (dialogsNautilusInRow(origin, point, 224, 250)) {
        screen.setScopeSet(true);
        Q_EMIT screen.changed();
        return false;
    }
    for (const auto& [dx, which] : {std::pair{136.0, EditField::ScopeFrom}, std::pair{285.0, EditField::ScopeTo}}) {
        if (!hits(at(origin, dx, 227, 78, 20), point)) continue;
        // Stepping an end means the range applies.
        screen.focus(which);
        screen.setScopeSet(true);
        Q_EMIT screen.changed();
        return true;
    }
    return false;
}

// Both fields and the chevron lead to different editors: the name opens the text editor, the
// chevron the Set List select, and the target field takes the focus for stepping. Unlike in the
// Initialize dialog, a press outside the frame changes nothing.
bool NautilusSetListScreen::writePress(SetListScreen& screen, QPointF point) {
    const QPointF o = dialogsNautilusWriteFrame().topLeft();
    if (hits(at(o, 274, 158, 136, 32), point)) {
        screen.confirmDialog();
    } else if (hits(at(o, 92, 158, 136, 32), point)) {
        screen.cancelDialog();
    } else if (hits(at(o, 91, 45, 380, 24), point)) {
        screen.openTextEdit(TextTarget::SetListName);
    } else if (hits(at(o, 90, 114, 26, 24), point)) {
        // The select returns to this dialog with the chosen number.
        screen.setListPageSize(20);
        // The page size is set before the select opens, so that it comes up with 20 lists to a
        // page. The press area of 26 by 24 is far larger than the chevron of 6 by 6 drawn inside
        // it.
        screen.openSetListSelect();
    } else if (hits(at(o, 120, 116, 351, 20), point)) {
        screen.focus(EditField::WriteTarget);
        return true;
    }
    return false;
}

}  // namespace plexa::touchview
