// The NAUTILUS Edit page: the selected slot's parameters in a band above the tiles and, below
// them, the group buttons, the range tool, the Cut, Copy, Paste and Insert pentagons and the
// slot clipboard line. Presses open the matching dialog or select page, focus a value for a drag,
// or run a slot command; edits go through the read-only guard first.
#include "Duderu.TouchView/nautilus_set_list_screen.hpp"

#include "Duderu.TouchView/nautilus_text.hpp"
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QBrush>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <cmath>
#include <optional>

namespace plexa::touchview {

namespace {

using NautilusEditControl = NautilusSetListScreen;

constexpr QRectF kNautilusEditBand{13, 85, 774, 51};
constexpr QRectF kNautilusEditTypeField{18, 88, 78, 21};
// The chevron between type and sound answers for the sound.
constexpr QRectF kNautilusEditSoundStrip{102, 88, 16, 21};
constexpr QRectF kNautilusEditSoundField{124, 88, 261, 21};
constexpr QRectF kNautilusEditNameField{512, 88, 252, 21};
constexpr QRectF kNautilusEditVolumeField{124, 114, 36, 17};
constexpr QRectF kNautilusEditSecondField{226, 114, 48, 17};
constexpr QRectF kNautilusEditColorButton{293, 112, 56, 22};
constexpr QRectF kNautilusEditCommentButton{352, 112, 97, 22};
constexpr QRectF kNautilusEditFontButton{452, 112, 56, 22};
constexpr QRectF kNautilusEditTransposeField{617, 114, 36, 17};
constexpr QRectF kNautilusEditDynamicsButton{662, 112, 64, 20};
constexpr QRectF kNautilusEditDynamicsField{728, 114, 36, 17};
constexpr QRectF kNautilusEditRangeTool{210, 432, 52, 29};
constexpr QRectF kNautilusEditRangeLine{210, 469, 52, 1};
constexpr QRectF kNautilusEditCut{276, 433, 68, 28};
constexpr QRectF kNautilusEditCopy{358, 433, 68, 28};
constexpr QRectF kNautilusEditPaste{440, 427, 68, 29};
constexpr QRectF kNautilusEditInsert{522, 427, 68, 29};

// Cap tops of the band's second row of labels.
constexpr double kNautilusEditSecondRow = 117;

const TextStyle& nautilusEditRangeStyle() {
    const TextStyle& bold = NautilusText::boldStyle();
    static const TextStyle style(bold.family(), bold.weight(), bold.size(), bold.capRatio(), bold.lineHeight(), bold.slashedZero(), 1.05);
    return style;
}

bool nautilusEditIsSong(const TouchViewSlot& slot) { return slot.slotKind() == SlotKind::Song; }

// The second value field is the keyboard track for a Song and the hold time otherwise.
EditField nautilusEditSecondFieldOf(const TouchViewSlot& slot) {
    return nautilusEditIsSong(slot) ? EditField::KeyboardTrack : EditField::HoldTime;
}

// Type, sound and slot name; answers whether the press hit one of them.
bool nautilusEditFirstRowPress(NautilusEditControl& control, SetListScreen& screen, QPointF point) {
    using Control = NautilusEditControl;
    if (Control::hits(kNautilusEditTypeField, point)) {
        control.editable(screen, [&screen] { screen.openTypeMenu(); }, QStringLiteral("Type"));
        return true;
    }
    if (Control::hits(kNautilusEditSoundField, point) || Control::hits(kNautilusEditSoundStrip, point)) {
        // Without a catalogue there is nothing to choose from, editable or not.
        if (!screen.catalogue()) {
            Q_EMIT control.unavailable(QStringLiteral("Program Select"));
            return true;
        }
        control.editable(
            screen,
            [&screen] {
                screen.setListPageSize(8);
                screen.openSoundSelect();
            },
            QStringLiteral("Program Select"));
        return true;
    }
    if (Control::hits(kNautilusEditNameField, point)) {
        control.editable(screen, [&screen] { screen.openTextEdit(TextTarget::SlotName); }, QStringLiteral("Slot Name"));
        return true;
    }
    return false;
}

// The value fields; the answer is whether a value drag may start.
std::optional<bool> nautilusEditValuePress(NautilusEditControl& control, SetListScreen& screen, QPointF point) {
    using Control = NautilusEditControl;
    if (Control::hits(kNautilusEditVolumeField, point)) return control.focus(screen, EditField::Volume);
    if (Control::hits(kNautilusEditSecondField, point)) return control.focus(screen, nautilusEditSecondFieldOf(screen.selectedSlot()));
    if (Control::hits(kNautilusEditTransposeField, point)) return control.focus(screen, EditField::Transpose);
    if (Control::hits(kNautilusEditDynamicsField, point)) return control.focus(screen, EditField::Dynamics);
    return std::nullopt;
}

// Dynamics and the three buttons of the second row.
bool nautilusEditButtonPress(NautilusEditControl& control, SetListScreen& screen, QPointF point) {
    using Control = NautilusEditControl;
    if (Control::hits(kNautilusEditDynamicsButton, point)) {
        control.editable(screen, [&screen] { screen.toggleDynamics(); }, QStringLiteral("Dynamics"));
    } else if (Control::hits(kNautilusEditColorButton, point)) {
        control.editable(screen, [&screen] { screen.openSlotColor(); }, QStringLiteral("Color"));
    } else if (Control::hits(kNautilusEditCommentButton, point)) {
        control.editable(screen, [&screen] { screen.openTextEdit(TextTarget::Comment); }, QStringLiteral("Edit Comment"));
    } else if (Control::hits(kNautilusEditFontButton, point)) {
        control.editable(screen, [&screen] { screen.openCommentFont(); }, QStringLiteral("Font"));
    } else {
        return false;
    }
    return true;
}

// The range tool, the slot commands and the group buttons below the tiles.
void nautilusEditBarPress(NautilusEditControl& control, SetListScreen& screen, QPointF point) {
    using Control = NautilusEditControl;
    if (Control::hits(kNautilusEditRangeTool, point)) {
        screen.toggleRangeTool();  // choosing slots changes nothing yet
    } else if (Control::hits(kNautilusEditCut, point)) {
        control.editable(screen, [&screen] { screen.cut(); }, QStringLiteral("Cut"));
    } else if (Control::hits(kNautilusEditCopy, point)) {
        screen.copy();  // copying changes nothing, so a read-only set allows it
    } else if (Control::hits(kNautilusEditPaste, point)) {
        control.editable(screen, [&screen] { screen.paste(); }, QStringLiteral("Paste"));
    } else if (Control::hits(kNautilusEditInsert, point)) {
        control.editable(screen, [&screen] { screen.insert(); }, QStringLiteral("Insert"));
    } else if (Control::hits(Control::kPreviousButton, point)) {
        screen.previousGroup();
    } else if (Control::hits(Control::kNextButton, point)) {
        screen.nextGroup();
    }
}

}  // namespace

// ---- drawing ----

void NautilusSetListScreen::drawEditParameters(QPainter& painter, const SetListScreen& screen) {
    const TouchViewSlot& slot = screen.selectedSlot();
    const EditField focused = screen.focusedField();
    const TextStyle& label = NautilusText::labelStyle();
    const TextStyle& value = NautilusText::valueStyle();
    fill(painter, "Panel", kNautilusEditBand);

    field(painter, typeName(slot.kind), label, screen.activeDialog() == ScreenDialog::TypeMenu, kNautilusEditTypeField, 8);
    if (const QBrush* brush = ink("Chevron")) chevron(painter, false, *brush, 110, 98.5, 6, 5.5, 1.8);
    field(painter, soundText(slot), label, false, kNautilusEditSoundField, 7);
    rightLabel(painter, QStringLiteral("Slot Name"), 507, 92);
    field(painter, slot.name, label, false, kNautilusEditNameField, 7);

    text(painter, QStringLiteral("Slot"), label, "Text", 20, kNautilusEditSecondRow);
    text(painter, QString::number(screen.selected()), value, "Text", 47, kNautilusEditSecondRow);
    rightLabel(painter, QStringLiteral("Volume"), 118, kNautilusEditSecondRow);
    field(painter, QString::number(slot.volume), value, focused == EditField::Volume, kNautilusEditVolumeField, 8);
    if (nautilusEditIsSong(slot)) {
        rightLabel(painter, QStringLiteral("KBD Track"), 220, kNautilusEditSecondRow);
        field(painter, QString::number(slot.keyboardTrack + 1), value, focused == EditField::KeyboardTrack, kNautilusEditSecondField, 8);
    } else {
        rightLabel(painter, QStringLiteral("Hold Time"), 220, kNautilusEditSecondRow);
        field(painter, SetListScreen::holdTimeText(slot.holdTime), value, focused == EditField::HoldTime, kNautilusEditSecondField, 8);
    }
    outlinedButton(painter, QStringLiteral("Color"), kNautilusEditColorButton);
    outlinedButton(painter, QStringLiteral("Edit Comment"), kNautilusEditCommentButton);
    outlinedButton(painter, QStringLiteral("Font"), kNautilusEditFontButton);
    rightLabel(painter, QStringLiteral("Transpose"), 611, kNautilusEditSecondRow);
    field(painter, SetListScreen::transposeText(slot.transpose), value, focused == EditField::Transpose, kNautilusEditTransposeField, 7);

    fill(painter, slot.dynamicsOn ? "Green" : "Field", kNautilusEditDynamicsButton);
    centredText(painter, QStringLiteral("Dynamics"), label, slot.dynamicsOn ? "SelectedText" : "Text", kNautilusEditDynamicsButton);
    field(painter, QString::number(slot.dynamics), value, focused == EditField::Dynamics, kNautilusEditDynamicsField, 7);
}

void NautilusSetListScreen::drawEditBar(QPainter& painter, const SetListScreen& screen) {
    drawPreviousNext(painter, screen.previousLabel(), screen.nextLabel());

    fill(painter, "Panel", kNautilusEditRangeTool);
    centredText(painter, QStringLiteral("[ - - - ]"), nautilusEditRangeStyle(), "Text", kNautilusEditRangeTool);
    fill(painter, screen.rangeTool() ? "Green" : "RangeLine", kNautilusEditRangeLine);

    const bool holdsSlots = !screen.clipboard().empty();
    pentagon(painter, true, QStringLiteral("Cut"), true, kNautilusEditCut);
    pentagon(painter, true, QStringLiteral("Copy"), true, kNautilusEditCopy);
    pentagon(painter, false, QStringLiteral("Paste"), holdsSlots, kNautilusEditPaste);
    pentagon(painter, false, QStringLiteral("Insert"), holdsSlots, kNautilusEditInsert);

    text(painter, screen.clipboardText(), NautilusText::clipLineStyle(), holdsSlots ? "Text" : "ClipboardText", 283, 467.5);
}

void NautilusSetListScreen::field(QPainter& painter, const QString& value, const TextStyle& style, bool focused, const QRectF& rect,
                                  double inset) const {
    fill(painter, "Field", rect);
    if (focused) fill(painter, "Green", QRectF(rect.x() - 5, rect.y() + 1, 5, rect.height() - 2));
    Saved saved(painter);
    painter.setClipRect(rect, Qt::IntersectClip);
    const double top = std::floor(rect.y() + rect.height() / 2 - style.size() * style.capRatio() / 2);
    text(painter, value, style, "Text", rect.x() + inset, top);
}

void NautilusSetListScreen::rightLabel(QPainter& painter, const QString& label, double x, double y) const {
    const TextStyle& style = NautilusText::labelStyle();
    text(painter, label, style, "Text", x - TouchViewText::measure(label, style), y);
}

void NautilusSetListScreen::outlinedButton(QPainter& painter, const QString& label, const QRectF& rect) const {
    fill(painter, "ButtonOutline", rect);
    fill(painter, "PanelDark", rect.adjusted(2, 2, -2, -2));
    centredText(painter, label, NautilusText::labelStyle(), "Text", rect);
}

void NautilusSetListScreen::pentagon(QPainter& painter, bool pointsDown, const QString& label, bool enabled, const QRectF& rect) const {
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    QPolygonF shape;
    if (pointsDown) {
        shape << QPointF(x, y) << QPointF(x + w, y) << QPointF(x + w, y + 19.5) << QPointF(x + w / 2, y + h + 1) << QPointF(x, y + 19.5);
    } else {
        shape << QPointF(x + w / 2, y - 1) << QPointF(x + w, y + 9.5) << QPointF(x + w, y + h) << QPointF(x, y + h) << QPointF(x, y + 9.5);
    }
    if (const QBrush* brush = ink("Panel")) {
        Saved saved(painter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*brush);
        painter.drawPolygon(shape);
    }
    // Both kinds carry their label at the same height, whichever way they point.
    const TextStyle& style = NautilusText::labelStyle();
    centredText(painter, label, style, enabled ? "Text" : "DisabledText", QRectF(x, 438, w, style.capHeight() + 6));
}

// ---- presses ----

bool NautilusSetListScreen::editPress(SetListScreen& screen, QPointF point) {
    if (slotPress(screen, point) || headerPress(screen, point)) return false;
    if (nautilusEditFirstRowPress(*this, screen, point)) return false;
    if (const std::optional<bool> dragging = nautilusEditValuePress(*this, screen, point)) return *dragging;
    if (nautilusEditButtonPress(*this, screen, point)) return false;
    nautilusEditBarPress(*this, screen, point);
    return false;
}

}  // namespace plexa::touchview
