#pragma once
// builder_view_parts: the small pieces every part of the Set Lists page is built from: its labels
// and buttons, a card and its coloured title, the panel a tile grid sits in, a grid's pager, and
// the readers of the few numbers its records carry. Shared by the page's source files only.
#include "Views/SetLists/builder_view.hpp"

#include <QFont>
#include <QString>

#include <exception>
#include <functional>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace plexa::views {

QString builderFailure(const std::exception& failure);
// A theme brush as the style sheets write it.
QString builderColour(const char* brush);
// Styles a widget from the theme now and again whenever the theme changes.
void builderThemed(QWidget* widget, const std::function<void(QWidget*)>& apply);
QLabel* builderLabel(const QString& text, const char* styleClass, QWidget* parent, const char* name = nullptr,
                     bool elided = false);
QPushButton* builderButton(const QString& text, const char* name, const QString& tip, QWidget* parent, int padX = 0,
                           int padY = 0, const char* styleClass = nullptr);
QFont builderFont(const QWidget* widget, int pixelSize, int weight = -1);
QFrame* builderOverlayBox(const char* name, QWidget* parent);
// A page's "Set List NNN · name" combo text and the three-digit form of a JSON index.
QString builderIndexText(const Json& record);
int builderInt(const Json& record, const char* key, int fallback);
// A card's title: a small square dot and the text in the card's colour.
QWidget* builderCardTitle(const char* brush, QLabel* text, QWidget* parent);
QFrame* builderCard(QWidget* parent, QGridLayout*& rows);
// The panel a grid's view box sits in: it takes whatever room it is given and clips the box.
QWidget* builderGridPanel(const char* name, QWidget* parent);
QWidget* builderPager(QPushButton*& previous, QLabel*& range, QPushButton*& next, const char* prevName,
                      const char* rangeName, const char* nextName, QWidget* parent);

}  // namespace plexa::views
