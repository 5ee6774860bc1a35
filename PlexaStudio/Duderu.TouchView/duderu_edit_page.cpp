// The DUDERU Edit page: the selected slot's parameters in a box above the tiles and, below them,
// the group buttons, the range tool, Cut, Copy, Paste and Insert and the clipboard line. Presses
// open the matching dialog or list, focus a value for a drag, or run a slot command.
#include "Duderu.TouchView/duderu_set_list_screen.hpp"

#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_text.hpp"

#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace plexa::touchview {

namespace {

using EditSaved = DuderuSetListScreen::Saved;

// Rectangles are x, y, width, height, and drawing and press tests share them, so moving one moves
// the control's frame and its touch area together. Several texts and the category chevron are
// placed by literal coordinates in drawEditParameters, such as the type name at x 53, and must be
// moved by hand to match.
constexpr QRectF kEditParameterBox{13, 98, 775, 59};
constexpr QRectF kEditTypePopup{21, 105, 24, 17};
// The popup and the type name beside it answer alike.
constexpr QRectF kEditTypeArea{21, 105, 100, 18};
constexpr QRectF kEditSoundPopup{133, 105, 24, 17};
constexpr QRectF kEditSoundText{160, 103, 290, 21};
constexpr QRectF kEditSlotNameButton{517, 105, 24, 17};
// Lies inside the category box's span (121 to 158 within 77 to 274). The two never compete,
// because drawing and presses both pick one of them by whether the selected slot is a Song.
constexpr QRectF kEditTrackBox{121, 131, 37, 20};
constexpr QRectF kEditCategoryBox{77, 131, 197, 20};
constexpr QRectF kEditColorButton{293, 131, 56, 20};
constexpr QRectF kEditCommentButton{352, 131, 98, 20};
constexpr QRectF kEditFontButton{452, 131, 57, 20};
constexpr QRectF kEditVolumeBox{560, 131, 37, 20};
constexpr QRectF kEditHoldTimeBox{657, 131, 49, 20};
constexpr QRectF kEditTransposeBox{746, 131, 37, 20};
constexpr QRectF kEditRangeTool{210, 497, 52, 34};
constexpr QRectF kEditCut{276, 497, 68, 34};
constexpr QRectF kEditCopy{358, 497, 68, 34};
constexpr QRectF kEditPaste{440, 497, 68, 34};
constexpr QRectF kEditInsert{522, 497, 68, 34};

// Cap tops of the parameter box's two rows.
constexpr double kEditFirstRow = 110;
// popupButton and textButton work from their rectangle alone, but labelButton and valueBox put
// their text at this height whatever rectangle they get, so those two fit second-row controls
// only.
constexpr double kEditSecondRow = 137;

// A Song has no bank: its number and name only.
QString editSoundText(const TouchViewSlot& slot) {
    const QString numbered = DuderuSetListScreen::number(slot.number) + QLatin1Char(' ') + slot.soundName;
    if (slot.slotKind() == SlotKind::Song) return numbered;
    return slot.bankLabel + QLatin1Char(' ') + numbered;
}

// Outlines a tab whose point is 8 high at the middle of one short end, with corners of radius 6 on
// the opposite edge. For Cut (276, 497, 68 by 34), pointing down, the sides stop at y 523 and the
// tip is at (310, 531). For Paste, pointing up, the tip is at (474, 497) and the sides start at y
// 505.
QPainterPath editTabShape(bool pointsDown, const QRectF& rect) {
    const double x = rect.x();
    const double y = rect.y();
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path;
    // Qt's angles turn anticlockwise on screen, so a clockwise corner sweeps -90.
    if (pointsDown) {
        path.moveTo(x + 6, y);
        path.lineTo(x + w - 6, y);
        // The 12 by 12 box gives radius 6. The arc starts at the top of its circle, exactly where
        // the previous line ended; if the two points differed, arcTo would add a joining line.
        path.arcTo(QRectF(x + w - 12, y, 12, 12), 90, -90);
        path.lineTo(x + w, y + h - 8);
        path.lineTo(x + w / 2, y + h);
        path.lineTo(x, y + h - 8);
        path.lineTo(x, y + 6);
        path.arcTo(QRectF(x, y, 12, 12), 180, -90);
    } else {
        path.moveTo(x + w / 2, y);
        path.lineTo(x + w, y + 8);
        path.lineTo(x + w, y + h - 6);
        path.arcTo(QRectF(x + w - 12, y + h - 12, 12, 12), 0, -90);
        path.lineTo(x + 6, y + h);
        path.arcTo(QRectF(x, y + h - 12, 12, 12), 270, -90);
        path.lineTo(x, y + 8);
    }
    // For the upward tab this draws the left slope, from (x, y + 8) back to the tip. The downward
    // path has already returned to its start when its last arc ends.
    path.closeSubpath();
    return path;
}

// The first row: type, sound and slot name. Answers nothing when the press missed them.
bool editFirstRowPress(DuderuSetListScreen& control, SetListScreen& screen, QPointF point) {
    using Control = DuderuSetListScreen;
    // The popup lies wholly inside the type area, so the grown test adds just the margin around
    // the popup.
    if (Control::hits(Control::grown(kEditTypePopup, 4), point) || Control::hits(kEditTypeArea, point)) {
        // The action goes to editable as a lambda instead of running here, so editable decides
        // about it. The lambda refers to screen by reference and must not outlive it. True is
        // returned whatever editable does, so the press goes no further.
        control.editable(screen, [&screen] { screen.openTypeMenu(); }, QStringLiteral("The Type"));
        return true;
    }
    if (Control::hits(Control::grown(kEditSoundPopup, 4), point) || Control::hits(kEditSoundText, point)) {
        control.editable(
            screen,
            [&control, &screen] {
                // The catalogue is looked up inside the action, when it runs. Without one there is
                // nothing to select from, so the unavailable signal names the feature instead of
                // the list opening.
                if (screen.catalogue()) {
                    screen.openSoundSelect();
                } else {
                    Q_EMIT control.unavailable(QStringLiteral("Bank/Program Select"));
                }
            },
            QStringLiteral("The sound"));
        return true;
    }
    if (Control::hits(Control::grown(kEditSlotNameButton, 4), point)) {
        control.editable(screen, [&screen] { screen.openTextEdit(TextTarget::SlotName); }, QStringLiteral("The Slot Name"));
        return true;
    }
    return false;
}

// The second row; the value boxes answer whether a drag follows.
std::optional<bool> editSecondRowPress(DuderuSetListScreen& control, SetListScreen& screen, QPointF point) {
    using Control = DuderuSetListScreen;
    // Three answers are possible: an empty optional means the press missed this row, false means
    // it was handled without a drag, and true comes from focus when a drag follows. This kind test
    // must match the one in drawEditParameters, or presses would reach a box that is not on show.
    if (screen.selectedSlot().slotKind() == SlotKind::Song) {
        if (Control::hits(kEditTrackBox, point)) return control.focus(screen, EditField::KeyboardTrack);
    } else if (Control::hits(kEditCategoryBox, point)) {
        control.editable(
            screen,
            [&control, &screen] {
                if (screen.catalogue()) {
                    screen.openCategorySelect();
                } else {
                    Q_EMIT control.unavailable(QStringLiteral("Category select"));
                }
            },
            QStringLiteral("The Category"));
        return false;
    }
    // The three buttons are tested at their drawn size. They stand close together, 3 apart between
    // Color and Edit Comment and 2 between Edit Comment and Font, so margins like those of the
    // value boxes would overlap.
    if (Control::hits(kEditColorButton, point)) {
        control.editable(screen, [&screen] { screen.openSlotColor(); }, QStringLiteral("The Color"));
        return false;
    }
    if (Control::hits(kEditCommentButton, point)) {
        control.editable(screen, [&screen] { screen.openTextEdit(TextTarget::Comment); }, QStringLiteral("Edit Comment"));
        return false;
    }
    if (Control::hits(kEditFontButton, point)) {
        control.editable(screen, [&screen] { screen.openCommentFont(); }, QStringLiteral("The Font"));
        return false;
    }
    // These boxes are at least 40 apart, so a margin of 3 leaves no doubt about which one was
    // pressed.
    if (Control::hits(Control::grown(kEditVolumeBox, 3), point)) return control.focus(screen, EditField::Volume);
    if (Control::hits(Control::grown(kEditHoldTimeBox, 3), point)) return control.focus(screen, EditField::HoldTime);
    if (Control::hits(Control::grown(kEditTransposeBox, 3), point)) return control.focus(screen, EditField::Transpose);
    return std::nullopt;
}

// The range tool and the slot commands below the tiles.
void editCommandPress(DuderuSetListScreen& control, SetListScreen& screen, QPointF point) {
    using Control = DuderuSetListScreen;
    // Switching the tool skips editable, as Copy does. drawEditButtons shows the state by changing
    // the colour of the label.
    if (Control::hits(kEditRangeTool, point)) {
        screen.toggleRangeTool();
    } else if (Control::hits(kEditCut, point)) {
        control.editable(screen, [&screen] { screen.cut(); }, QStringLiteral("Cut"));
    } else if (Control::hits(kEditCopy, point)) {
        screen.copy();  // copying changes nothing, so a read-only list allows it
    } else if (screen.clipboard().empty()) {
        // With an empty clipboard Paste and Insert do nothing, matching their disabled look. This
        // test must stay below Cut and Copy, which have to answer while the clipboard is still
        // empty.
        return;
    } else if (Control::hits(kEditPaste, point)) {
        control.editable(screen, [&screen] { screen.paste(); }, QStringLiteral("Paste"));
    } else if (Control::hits(kEditInsert, point)) {
        control.editable(screen, [&screen] { screen.insert(); }, QStringLiteral("Insert"));
    }
}

}  // namespace

// ---- drawing ----

void DuderuSetListScreen::drawEditParameters(QPainter& painter, const SetListScreen& screen) {
    const TouchViewSlot& slot = screen.selectedSlot();
    const TextStyle& style = TouchViewText::param();
    const EditField focusedField = screen.focusedField();
    // ink can give null, and then just the part using that brush is left out; the texts and the
    // other controls are still drawn.
    if (const QBrush* brush = ink("ParamBox")) {
        outline(painter, *brush, kEditParameterBox.x(), kEditParameterBox.y(), kEditParameterBox.width(), kEditParameterBox.height());
    }

    popupButton(painter, kEditTypePopup);
    text(painter, kindName(slot.kind), style, "ParamText", 53, kEditFirstRow);
    popupButton(painter, kEditSoundPopup);
    {
        // The block ends the clip before the rest of the row is drawn. The clip stops at x 450, so
        // the Slot Name label at 461 would vanish if it were still in force.
        EditSaved saved(painter);
        // Intersecting narrows a clip already set on the painter instead of replacing it.
        painter.setClipRect(kEditSoundText, Qt::IntersectClip);
        text(painter, editSoundText(slot), style, "ParamText", 165, kEditFirstRow);
    }
    text(painter, QStringLiteral("Slot Name:"), style, "ParamLabel", 461, kEditFirstRow);
    textButton(painter, kEditSlotNameButton);
    text(painter, slot.name, style, "ParamText", 546, kEditFirstRow);

    text(painter, QStringLiteral("Slot ") + QString::number(screen.selected()), style, "ParamText", 20, kEditSecondRow);
    if (slot.slotKind() == SlotKind::Song) {
        text(painter, QStringLiteral("Track:"), style, "ParamLabel", 77, kEditSecondRow);
        // The track is stored from 0 and shown from 1, so a stored 0 reads "1". The slot number
        // above is shown as selected gives it.
        valueBox(painter, QString::number(slot.keyboardTrack + 1), focusedField == EditField::KeyboardTrack, kEditTrackBox);
    } else {
        if (const QBrush* brush = ink("ValueBox")) {
            outline(painter, *brush, kEditCategoryBox.x(), kEditCategoryBox.y(), kEditCategoryBox.width(), kEditCategoryBox.height());
        }
        // Centred 12 from the category box's left edge and at half its height: 77 + 12 = 89 and
        // 131 + 10 = 141.
        if (const QBrush* brush = ink("Chevron")) chevron(painter, false, *brush, 89, 141, 3.5, 6, 1.6);
        EditSaved saved(painter);
        // The inset of 2 keeps a long category name off the outline. The saved state lasts to the
        // end of this branch, so the buttons after it are not clipped.
        painter.setClipRect(kEditCategoryBox.adjusted(2, 2, -2, -2), Qt::IntersectClip);
        text(painter, slot.category, style, "ParamText", 107, kEditSecondRow);
    }
    labelButton(painter, QStringLiteral("Color"), true, kEditColorButton);
    labelButton(painter, QStringLiteral("Edit Comment"), false, kEditCommentButton);
    labelButton(painter, QStringLiteral("Font"), true, kEditFontButton);

    text(painter, QStringLiteral("Volume:"), style, "ParamLabel", 520, kEditSecondRow);
    text(painter, QStringLiteral("Hold Time:"), style, "ParamLabel", 603, kEditSecondRow);
    text(painter, QStringLiteral("Trans:"), style, "ParamLabel", 712, kEditSecondRow);
    valueBox(painter, QString::number(slot.volume), focusedField == EditField::Volume, kEditVolumeBox);
    valueBox(painter, SetListScreen::holdTimeText(slot.holdTime), focusedField == EditField::HoldTime, kEditHoldTimeBox);
    valueBox(painter, SetListScreen::transposeText(slot.transpose), focusedField == EditField::Transpose, kEditTransposeBox);
}

void DuderuSetListScreen::drawEditButtons(QPainter& painter, const SetListScreen& screen) {
    drawBottomButtons(painter, screen);

    fillRounded(painter, ink("EditButton"), kEditRangeTool, 4);
    centredText(painter, QStringLiteral("[---]"), TouchViewText::editButton(), screen.rangeTool() ? "RangeHighlight" : "EditButtonText",
            kEditRangeTool);

    // The same condition as in editCommandPress, so the two tabs look enabled exactly when a press
    // on them is acted on.
    const bool clipboardFull = !screen.clipboard().empty();
    // Cut and Copy point down towards the clipboard line, while Paste and Insert point up from it
    // to the tiles.
    editTab(painter, QStringLiteral("Cut"), true, true, kEditCut);
    editTab(painter, QStringLiteral("Copy"), true, true, kEditCopy);
    editTab(painter, QStringLiteral("Paste"), false, clipboardFull, kEditPaste);
    editTab(painter, QStringLiteral("Insert"), false, clipboardFull, kEditInsert);

    // Three strips form a bracket open at the top. The base runs from x 277 to 590 and the right
    // side covers 589 to 590, so they end flush; both sides reach down to y 546, where the base
    // begins.
    fill(painter, "ClipboardLine", QRectF(277, 546, 313, 1));
    fill(painter, "ClipboardLine", QRectF(277, 533, 1, 13));
    fill(painter, "ClipboardLine", QRectF(589, 533, 1, 13));
    EditSaved saved(painter);
    // Keeps long clipboard text inside the bracket, clear of both sides and ending at y 546, just
    // above the base.
    painter.setClipRect(QRectF(279, 532, 308, 14), Qt::IntersectClip);
    text(painter, screen.clipboardText(), TouchViewText::smallText(), "ClipboardText", 282, 538);
}

void DuderuSetListScreen::popupButton(QPainter& painter, const QRectF& rect) const {
    if (const QBrush* brush = ink("ValueBox")) outline(painter, *brush, rect.x(), rect.y(), rect.width(), rect.height());
    if (const QBrush* brush = ink("Chevron")) chevron(painter, false, *brush, rect.center().x(), rect.center().y(), 3.5, 6, 1.6);
}

void DuderuSetListScreen::textButton(QPainter& painter, const QRectF& rect) const {
    if (const QBrush* brush = ink("ValueBox")) outline(painter, *brush, rect.x(), rect.y(), rect.width(), rect.height());
    centredText(painter, QStringLiteral("T"), TouchViewText::textIcon(), "ParamText", rect);
}

void DuderuSetListScreen::labelButton(QPainter& painter, const QString& label, bool withChevron, const QRectF& rect) const {
    if (const QBrush* brush = ink("ValueBox")) outline(painter, *brush, rect.x(), rect.y(), rect.width(), rect.height());
    if (withChevron) {
        if (const QBrush* brush = ink("Chevron")) chevron(painter, false, *brush, rect.x() + 9, rect.y() + rect.height() / 2, 3.5, 6, 1.6);
    } else {
        text(painter, QStringLiteral("T"), TouchViewText::textIcon(), "ParamText", rect.x() + 4, rect.y() + 5);
    }
    // The label starts 20 in, leaving room for the chevron or the "T". For Color that puts the
    // chevron at x 302 and the label at 313.
    text(painter, label, TouchViewText::param(), "ParamText", rect.x() + 20, kEditSecondRow);
}

// A focused box gets a second outline 1 inside the first, so its frame looks thicker without
// growing. For Volume, the inner one is 35 by 18 at (561, 132). Without a brush the value is still
// drawn, unframed.
void DuderuSetListScreen::valueBox(QPainter& painter, const QString& value, bool isFocused, const QRectF& rect) const {
    if (const QBrush* brush = ink(isFocused ? "Focus" : "ValueBox")) {
        outline(painter, *brush, rect.x(), rect.y(), rect.width(), rect.height());
        if (isFocused) outline(painter, *brush, rect.x() + 1, rect.y() + 1, rect.width() - 2, rect.height() - 2);
    }
    EditSaved saved(painter);
    painter.setClipRect(rect.adjusted(2, 2, -2, -2), Qt::IntersectClip);
    text(painter, value, TouchViewText::param(), "ParamText", rect.x() + 5, kEditSecondRow);
}

void DuderuSetListScreen::editTab(QPainter& painter, const QString& label, bool pointsDown, bool enabled, const QRectF& rect) const {
    if (const QBrush* brush = ink(enabled ? "EditButton" : "EditButtonDisabled")) {
        EditSaved saved(painter);
        // Without a pen the tab is filled with no border, so it keeps to its rectangle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(*brush);
        painter.drawPath(editTabShape(pointsDown, rect));
    }
    // The label sits in the body, away from the point.
    const QRectF labelRect = rect.translated(0, pointsDown ? -2 : 2);
    centredText(painter, label, TouchViewText::editButton(), enabled ? "EditButtonText" : "EditButtonTextDisabled", labelRect);
}

// ---- presses ----

bool DuderuSetListScreen::editPress(SetListScreen& screen, QPointF point) {
    // The result tells the caller whether a drag follows, not whether the press was handled. The
    // tests run in order and the first one to take the press ends the search.
    if (slotPress(screen, point) || headerPress(screen, point)) return false;
    if (hits(kPreviousButton, point)) {
        screen.previousGroup();
        return false;
    }
    if (hits(kNextButton, point)) {
        screen.nextGroup();
        return false;
    }
    if (editFirstRowPress(*this, screen, point)) return false;
    // The condition tests whether the optional holds an answer, not the answer itself. A held
    // false, as after pressing Color, therefore also returns here instead of going on to the slot
    // commands.
    if (const std::optional<bool> focused = editSecondRowPress(*this, screen, point)) return *focused;
    editCommandPress(*this, screen, point);
    return false;
}

}  // namespace plexa::touchview
