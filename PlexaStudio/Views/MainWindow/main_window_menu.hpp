#pragma once
// main_window_menu: the main window's menu bar: File, Edit, View, Window and Help with their
// Ctrl shortcuts (Ctrl+Shift for the second command of a pair), "About Plexa Studio" at the end
// of Help. It only builds the menus and connects each item to the command given; the window
// decides what a command does.
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QMenuBar;

namespace plexa::views {

class MainWindowMenu {
public:
    // Commands by the item's text; an item without a command does nothing.
    using Commands = std::map<QString, std::function<void()>>;

    struct Item {
        QString text;  // empty: a separator
        QList<QKeySequence> shortcuts;
    };
    struct Menu {
        QString title;
        std::vector<Item> items;
    };

    // The five menus, in order, as data.
    static const std::vector<Menu>& menus();
    // Fills the bar with the menus; each item's action carries its text as its object name.
    static void build(QMenuBar& bar, const Commands& commands);
};

}  // namespace plexa::views
