// edit_list_settings: the Set List settings dialog of List settings…: Slot Style, the Graphic
// EQ's bypass, trim and nine bands and, on a DUDERU, the Control Surface mode.
#include "Views/EditMySet/edit_set_window.hpp"

#include "Views/EditMySet/edit_set_parts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace plexa::views {

using Json = EditWords::Json;

namespace {

// The dialog's controls, read back when the user applies them.
struct ListSettingsForm {
    // The outer widget handed to the dialog. The controls below sit inside it, so these pointers
    // are valid only as long as it lives.
    QScrollArea* scroll = nullptr;
    QComboBox* style = nullptr;
    QCheckBox* bypass = nullptr;
    QSpinBox* trim = nullptr;
    // Held in band order: position i here belongs to eqBands[i], both when the boxes are filled
    // and when they are read back.
    std::vector<QDoubleSpinBox*> bands;
    // Stays null when the form is built with `nautilus` set, so readers must test it first. The
    // same holds for fromSlot.
    QSpinBox* mode = nullptr;  // DUDERU only
    QCheckBox* fromSlot = nullptr;  // DUDERU only
};

// The nine bands of the Graphic EQ, each under its frequency, in dB.
QWidget* graphicEqBands(const EditWords::ListSettings& shown, ListSettingsForm& form) {
    auto* bandsRow = new QWidget;
    auto* bandsLayout = new QHBoxLayout(bandsRow);
    bandsLayout->setContentsMargins(0, 0, 0, 0);
    bandsLayout->setSpacing(4);
    // The order in which boxes are pushed is what ties them to the settings, so the loop index
    // serves the object name, the value, the frequency and the place in form.bands alike.
    for (int i = 0; i < 9; ++i) {
        auto* band = new QDoubleSpinBox;
        band->setObjectName(QStringLiteral("EditEqBand%1").arg(i));
        band->setRange(-18.0, 18.0);
        band->setSingleStep(0.5);
        band->setDecimals(1);
        // Nine boxes of 92 with eight gaps of 4 take at least 860 pixels, more than the 560 the
        // dialog body asks for. That is why the row gets a scroll area of its own.
        band->setFixedWidth(92);
        // Settings count in half decibels: a stored 7 shows as 3.5 dB and a stored -36 as -18.0
        // dB. One step of the box is therefore one stored unit. The Apply callback in
        // listSettingsAsync multiplies by 2 again, and the two must change together.
        band->setValue(shown.eqBands[std::size_t(i)] / 2.0);
        auto* label = new QLabel(EditWords::eqFrequencies().at(i));
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(label);
        cell->addWidget(band);
        bandsLayout->addLayout(cell);
        form.bands.push_back(band);
    }
    auto* bandsScroll = new QScrollArea;
    bandsScroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the row. It comes after the layout is filled because the
    // area does not resize its widget and shows it at the size its contents ask for.
    bandsScroll->setWidget(bandsRow);
    bandsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the vertical bar switched off, a lower area would cut the boxes and leave no way to
    // reach them.
    bandsScroll->setMinimumHeight(bandsRow->sizeHint().height() + 16);
    return bandsScroll;
}

ListSettingsForm listSettingsForm(const EditWords::ListRow& row, const EditWords::ListSettings& shown, bool nautilus) {
    ListSettingsForm form;
    auto* body = new QWidget;
    body->setMinimumWidth(560);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    stack->addWidget(editHeading(row.title()));
    // editCombo creates the control and hands it back through form.style, which listSettingsAsync
    // reads later. editNumber does the same for the trim and the mode.
    QWidget* stylePanel = editCombo(QStringLiteral("Slot Style"), EditWords::slotsPerPage(), shown.slotStyle, QStringLiteral("EditSlotStyle"), 160, form.style);
    stack->addWidget(stylePanel);
    form.bypass = new QCheckBox(QStringLiteral("Graphic EQ Bypass"));
    form.bypass->setObjectName(QStringLiteral("EditEqBypass"));
    form.bypass->setChecked(shown.eqBypass);
    stack->addWidget(form.bypass);
    QWidget* trimPanel = editNumber(QStringLiteral("Input Trim"), shown.eqTrim, 0, 99, QStringLiteral("EditEqTrim"), form.trim);
    stack->addWidget(trimPanel);
    stack->addWidget(editHeading(QStringLiteral("Graphic EQ (dB)")));
    stack->addWidget(graphicEqBands(shown, form));
    // The two Control Surface controls are built only here. Without them their form pointers stay
    // null, and the Apply callback falls back to other values.
    if (!nautilus) {
        QSpinBox* modeBox = nullptr;
    QWidget* modePanel = editNumber(QStringLiteral("Control Surface Mode"), shown.controlMode, 0, 8, QStringLiteral("EditControlMode"), modeBox);
        form.mode = modeBox;
        stack->addWidget(modePanel);
        form.fromSlot = new QCheckBox(QStringLiteral("Assign From slot"));
        form.fromSlot->setObjectName(QStringLiteral("EditControlFromSlot"));
        form.fromSlot->setChecked(shown.controlFromSlot);
        stack->addWidget(form.fromSlot);
    }
    form.scroll = editDialogScroll(body, 560);
    return form;
}

}  // namespace

QCoro::Task<> EditSetWindow::listSettingsAsync() {
    const auto current = currentList();
    if (!current) co_return;
    // A copy, so the values compared after the wait are those the dialog was built from, even if
    // the window's rows are read again meanwhile.
    const EditWords::ListRow row = *current;
    // Two sets of values are in play: `shown` fills the controls, while row.settings is what the
    // list holds and what the changes are measured against.
    const EditWords::ListSettings shown = EditWords::shownListSettings(row.settings);
    const bool nautilus = m_state.nautilus();
    const ListSettingsForm form = listSettingsForm(row, shown, nautilus);
    EditWords::ListSettings chosen = shown;
    const bool asked = co_await askAsync(QStringLiteral("Set List settings"), form.scroll, QStringLiteral("Apply"), nullptr, 600, [&] {
            chosen.eqBypass = form.bypass->isChecked();
            chosen.eqTrim = editWholeOf(form.trim);
            // Turns decibels back into half-decibel units: 3.5 dB becomes 7, and the lowest -18.0
            // dB becomes -36.
            for (std::size_t i = 0; i < form.bands.size(); ++i) chosen.eqBands[i] = EditWords::whole(form.bands[i]->value() * 2.0, -36.0);
            // A combo without a choice reports -1, which becomes 0 here.
            chosen.slotStyle = std::max(0, form.style->currentIndex());
            // Without a mode box the list's own mode is passed back, so it does not count as a
            // difference.
            chosen.controlMode = form.mode ? editWholeOf(form.mode) : row.settings.controlMode;
            chosen.controlFromSlot = form.fromSlot && form.fromSlot->isChecked();
        });
    if (!asked)
        co_return;
    // What a control showed and was left alone is not sent.
    const Json changes = EditWords::changedListSettings(row.settings, chosen.eqBypass, chosen.eqTrim, chosen.eqBands,
                                                        chosen.slotStyle, chosen.controlMode, chosen.controlFromSlot, nautilus);
    // Applying a dialog in which nothing differs ends here, without an empty change reaching the
    // engine.
    if (changes.empty()) co_return;
    co_await keepAsync(EditWords::setListSettings(row.index, changes, factoryBanks()));
}

}  // namespace plexa::views
