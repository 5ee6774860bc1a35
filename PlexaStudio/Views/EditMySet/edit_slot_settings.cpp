// edit_slot_settings: the Slot settings dialog of Slot settings…: the slot's name, colour, font,
// transpose, volume, hold time, a Song's keyboard track, a NAUTILUS's dynamics and the comment.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Views/Common/slot_tile.hpp"
#include "Views/EditMySet/edit_set_parts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace plexa::views {

using Json = EditWords::Json;

namespace {

// The dialog's controls, read back when the user applies them.
struct SlotSettingsForm {
    // The outermost widget, which is handed to askAsync; the other controls sit in the body it
    // scrolls.
    QScrollArea* scroll = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* color = nullptr;
    QComboBox* font = nullptr;
    QSpinBox* transpose = nullptr;
    QSpinBox* volume = nullptr;
    QComboBox* hold = nullptr;
    // Stays null for other kinds of sound, so the read-back tests it before use.
    QSpinBox* track = nullptr;  // a Song's only
    QCheckBox* dynamicsOn = nullptr;  // NAUTILUS only
    // Null together with dynamicsOn, and tested the same way.
    QSpinBox* dynamics = nullptr;  // NAUTILUS only
    QPlainTextEdit* comment = nullptr;
};

// Transpose, Volume and Hold Time side by side.
QLayout* slotNumbers(const EditWords::SlotValues& shown, SlotSettingsForm& form) {
    // Builds the three panels, and editNumber and editCombo store the controls they make in the
    // form for reading back later.
    auto* numbers = new QHBoxLayout;
    numbers->setSpacing(12);
    QWidget* transposePanel = editNumber(QStringLiteral("Transpose"), shown.transpose, -24, 24, QStringLiteral("EditSlotTranspose"), form.transpose);
    QWidget* volumePanel = editNumber(QStringLiteral("Volume"), shown.volume, 0, 127, QStringLiteral("EditSlotVolume"), form.volume);
    QStringList holds;
    // The rows stand in the order of the stored values 0 to 22, so the chosen row's index is the
    // stored hold time and is written back unchanged.
    for (int stored = 0; stored <= 22; ++stored) holds << EditWords::holdTimeText(stored);
    QWidget* holdPanel = editCombo(QStringLiteral("Hold Time"), holds, shown.holdTime, QStringLiteral("EditSlotHoldTime"), 120, form.hold);
    numbers->addWidget(transposePanel);
    numbers->addWidget(volumePanel);
    numbers->addWidget(holdPanel);
    numbers->addStretch(1);
    return numbers;
}

// A NAUTILUS's DYNAMICS switch and value.
QLayout* slotDynamics(const EditWords::SlotValues& shown, SlotSettingsForm& form) {
    // Called only for a NAUTILUS; otherwise both pointers in the form stay null.
    auto* dynamicsRow = new QHBoxLayout;
    dynamicsRow->setSpacing(12);
    form.dynamicsOn = new QCheckBox(QStringLiteral("DYNAMICS"));
    form.dynamicsOn->setObjectName(QStringLiteral("EditSlotDynamicsOn"));
    form.dynamicsOn->setChecked(shown.dynamicsOn);
    QWidget* dynamicsPanel = editNumber({}, shown.dynamics, 0, 127, QStringLiteral("EditSlotDynamics"), form.dynamics);
    dynamicsRow->addWidget(form.dynamicsOn, 0, Qt::AlignBottom);
    dynamicsRow->addWidget(dynamicsPanel);
    dynamicsRow->addStretch(1);
    return dynamicsRow;
}

// Builds the comment box. The limit is connected after the text is set, so opening the dialog
// trims nothing; only a later edit does.
QPlainTextEdit* slotComment(const QString& shown) {
    auto* comment = new QPlainTextEdit;
    comment->setObjectName(QStringLiteral("EditSlotComment"));
    comment->setFixedHeight(90);
    comment->setPlainText(shown);
    // The keyboard keeps at most 512 characters of a comment.
    QObject::connect(comment, &QPlainTextEdit::textChanged, comment, [comment] {
        // Setting the text fires textChanged again, and the length test ends that: 600 characters
        // are cut to 512, and the second call finds 512 and does nothing. The length counts UTF-16
        // units, so some symbols count as two.
        const QString text = comment->toPlainText();
        if (text.size() > 512) comment->setPlainText(text.left(512));
    });
    return comment;
}

// Builds the whole dialog body and returns pointers to its controls. The widgets belong to the
// widget tree and not to the form, so the form may be used only while the dialog exists.
SlotSettingsForm slotSettingsForm(int list, const EditWords::SlotRow& row, const EditWords::SlotValues& shown, bool nautilus) {
    SlotSettingsForm form;
    auto* body = new QWidget;
    body->setMinimumWidth(520);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(editHeading(EditWords::slotHeader(list, row)));
    form.name = new QLineEdit;
    form.name->setObjectName(QStringLiteral("EditSlotName"));
    form.name->setMaxLength(24);
    form.name->setText(row.nickname);
    stack->addWidget(editLabelled(QStringLiteral("Name"), form.name));
    QStringList colors;
    // Here too the row's index is the stored value, 0 to 15, so the order of the colours must not
    // change.
    for (int i = 0; i < 16; ++i) colors << EditWords::colorChoice(i, SlotTile::paletteName(i, nautilus));
    QWidget* colorPanel = editCombo(QStringLiteral("Slot Color"), colors, shown.color, QStringLiteral("EditSlotColor"), 200, form.color);
    stack->addWidget(colorPanel);
    QStringList fonts;
    for (const auto& size : EditWords::fontSizes()) fonts << size.label;
    // Font sizes differ from the colours: the stored value isn't the row's index, so fontIndexOf
    // finds the row and the read-back takes the value from fontSizes() at that row.
    QWidget* fontPanel = editCombo(QStringLiteral("Font"), fonts, EditWords::fontIndexOf(row.settings.font), QStringLiteral("EditSlotFont"), 120, form.font);
    stack->addWidget(fontPanel);
    stack->addLayout(slotNumbers(shown, form));
    if (row.kind == QLatin1String("Song")) {
        // Stored as 0 to 15 but shown as 1 to 16: a stored 3 appears as 4, and the read-back takes
        // the 1 off again.
        QWidget* trackPanel = editNumber(QStringLiteral("Keyboard Track"), shown.keyboardTrack + 1, 1, 16,
                                         QStringLiteral("EditSlotKeyboardTrack"), form.track);
        stack->addWidget(trackPanel);
    }
    if (nautilus) stack->addLayout(slotDynamics(shown, form));
    form.comment = slotComment(shown.comment);
    stack->addWidget(editLabelled(QStringLiteral("Comment"), form.comment));
    form.scroll = editDialogScroll(body, 600);
    return form;
}

}  // namespace

// Opens the dialog on the chosen slot and sends only the settings that differ from the slot's
// present ones.
QCoro::Task<> EditSetWindow::slotSettingsAsync() {
    const auto chosenRow = chosenSlotRow();
    if (!chosenRow) co_return;
    // The row and the list number are copied before the dialog opens, so the change goes to the
    // slot it was opened for whatever is selected by the time it closes.
    const EditWords::SlotRow row = *chosenRow;
    const int list = m_listIndex;
    const bool nautilus = m_state.nautilus();
    const EditWords::SlotValues shown = EditWords::shownSlotValues(row, nautilus);
    const SlotSettingsForm form = slotSettingsForm(list, row, shown, nautilus);
    // Starts from the values shown, and the callback overwrites them with what the controls hold.
    EditWords::SlotValues values = shown;
    const bool asked = co_await askAsync(QStringLiteral("Slot settings"), form.scroll, QStringLiteral("Apply"), nullptr, 560, [&] {
            values.name = form.name->text();
            // A combo box with nothing selected reports -1, which is raised to 0 here and for the
            // font and hold time below.
            values.color = std::max(0, form.color->currentIndex());
            values.font = EditWords::fontSizes().at(std::size_t(std::max(0, form.font->currentIndex()))).value;
            values.transpose = editWholeOf(form.transpose);
            values.volume = editWholeOf(form.volume);
            values.holdTime = std::max(0, form.hold->currentIndex());
            // Brings the line breaks to one form before the comparison, so that a different line
            // ending alone isn't taken for an edit.
            values.comment = EditWords::lineFeedsOnly(form.comment->toPlainText());
            // Without the control the row's own value goes back in, so a setting the dialog didn't
            // show can't count as changed.
            values.keyboardTrack = form.track ? editWholeOf(form.track) - 1 : row.settings.keyboardTrack;
            values.dynamics = form.dynamics ? editWholeOf(form.dynamics) : row.settings.dynamics;
            values.dynamicsOn = form.dynamicsOn && form.dynamicsOn->isChecked();
        });
    if (!asked)
        co_return;
    const Json changes = EditWords::changedSlotSettings(row, values, nautilus);
    // Applying without an edit gives an empty set of changes and ends here, with no operation
    // sent.
    if (changes.empty()) co_return;
    co_await keepAsync(EditWords::setListSlotSettings(list, row.slot, changes, factoryBanks()));
}

}  // namespace plexa::views
