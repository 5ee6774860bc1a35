#pragma once
// edit_set_parts: the small pieces the Edit my set window's tabs and dialogs are built from: its
// small buttons and rows of them, wrapped texts and headings, a control under its label, the
// number and choice boxes of the dialogs and the Set List chooser's answer. Shared by the
// window's source files only.
#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QWidget;

namespace plexa::views {

QPushButton* editSmallButton(const QString& label, const QString& name, const QString& tooltip = {});
QLabel* editWrapped(const QString& text, int maximumWidth = 0);
QLabel* editHeading(const QString& text);
QWidget* editButtonRow(const std::vector<QPushButton*>& buttons);
// A control under its label (font size 12); an empty label leaves the text out.
QWidget* editLabelled(const QString& label, QWidget* control);
// Structured bindings are kept out of coroutines: the box comes back through `box`.
QWidget* editNumber(const QString& label, int value, int minimum, int maximum, const QString& name, QSpinBox*& box);
QWidget* editCombo(const QString& label, const QStringList& items, int index, const QString& name, int minimumWidth,
                   QComboBox*& combo);
int editWholeOf(const QSpinBox* box);
QString editFailureMessage(std::exception_ptr failure);
// The list a combo box of `EditSetWindow::listCombo` has chosen: the first row's when nothing is.
int editChosenList(const QComboBox* combo, int fallback);
// A dialog's body in a frameless area as wide as the body, scrolling down only past `maximumHeight`.
QScrollArea* editDialogScroll(QWidget* body, int maximumHeight);
// A dialog's body: `text` over the controls the caller adds to its layout.
QWidget* editListPanel(QWidget* body, const QString& text);

}  // namespace plexa::views
