#pragma once
// start_view_parts: the pieces the start page's cards are built from: a label of a style class, a
// pill, a card with its head title, a row in a column and a numbered step. Shared by the start
// page's source files only.
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace plexa::views {

QLabel* startLabel(const QString& text, const QString& styleClass, QWidget* parent, bool wrap = false);
QFrame* startPill(const QString& text, QWidget* parent);
// A card with its head title and a body of the given margins.
QFrame* startCard(const QString& title, QWidget* parent, QVBoxLayout** body);
QHBoxLayout* startRow(QLayout* parentLayout, int spacing = 8);
// One numbered step of the help card.
QWidget* startStep(int number, const QString& title, const QString& text, QWidget* parent);

}  // namespace plexa::views
