// edit_set_parts: the small pieces the Edit my set window is built from.
#include "Views/EditMySet/edit_set_parts.hpp"

#include "Shell/crash_reporter.hpp"
#include "Views/EditMySet/edit_words.hpp"

#include <QComboBox>
#include <QFrame>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace plexa::views {

// The label doubles as the accessible name, and the object name is what code can find the button
// by. The "class" property is there for the style sheet to match. The button has no parent until
// it is laid out.
QPushButton* editSmallButton(const QString& label, const QString& name, const QString& tooltip) {
    auto* button = new QPushButton(label);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setProperty("class", "small");
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    return button;
}

// A maximum width of 0 or less sets no limit.
QLabel* editWrapped(const QString& text, int maximumWidth) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (maximumWidth > 0) label->setMaximumWidth(maximumWidth);
    return label;
}

QLabel* editHeading(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The stretch at the end takes the spare width, so the buttons keep their size and stay at the
// left.
QWidget* editButtonRow(const std::vector<QPushButton*>& buttons) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (QPushButton* button : buttons) layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

QWidget* editLabelled(const QString& label, QWidget* control) {
    auto* panel = new QWidget;
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    if (!label.isEmpty()) {
        auto* text = new QLabel(label);
        QFont font = text->font();
        font.setPixelSize(12);
        text->setFont(font);
        stack->addWidget(text);
    }
    stack->addWidget(control);
    return panel;
}

// The range is set before the value. A new QSpinBox runs from 0 to 99, so setting 120 first would
// leave 99 even if the maximum were 127.
QWidget* editNumber(const QString& label, int value, int minimum, int maximum, const QString& name, QSpinBox*& box) {
    box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setSingleStep(1);
    box->setValue(value);  // clipped to the range
    box->setMinimumWidth(120);
    return editLabelled(label, box);
}

QWidget* editCombo(const QString& label, const QStringList& items, int index, const QString& name, int minimumWidth,
                   QComboBox*& combo) {
    combo = new QComboBox;
    combo->setObjectName(name);
    combo->setMinimumWidth(minimumWidth);
    combo->addItems(items);
    // An index out of range goes to the nearest item: with four items, 9 chooses 3 and -1 chooses
    // 0. An empty list is handled apart, since clamp would get an upper bound of -1 below its
    // lower bound of 0.
    combo->setCurrentIndex(items.isEmpty() ? -1 : std::clamp(index, 0, int(items.size()) - 1));
    return editLabelled(label, combo);
}

int editWholeOf(const QSpinBox* box) {
    return EditWords::whole(double(box->value()), double(box->minimum()));
}

QString editFailureMessage(std::exception_ptr failure) {
    return shell::CrashReporter::message(failure);
}

// Gives the Set List's index stored with the item, not the row in the box. The fallback counts
// only for an empty box.
int editChosenList(const QComboBox* combo, int fallback) {
    if (combo->count() == 0) return fallback;
    return combo->itemData(std::max(0, combo->currentIndex())).toInt();
}

// Installs the layout itself, so the body must come without one.
QWidget* editListPanel(QWidget* body, const QString& text) {
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    body->setMinimumWidth(420);
    stack->addWidget(editWrapped(text, 520));
    return body;
}

QScrollArea* editDialogScroll(QWidget* body, int maximumHeight) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(maximumHeight);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the horizontal bar off, a narrower area would cut the body's right edge away without a
    // means to reach it. The width is measured here, so the body's controls have to be in place
    // before this call.
    scroll->setMinimumWidth(body->minimumSizeHint().width());
    scroll->setWidget(body);
    return scroll;
}

}  // namespace plexa::views
