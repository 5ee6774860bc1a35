// main_window_menu: the menu bar's menus, items and shortcuts.
#include "Views/MainWindow/main_window_menu.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace plexa::views {

namespace {

// The text is read as UTF-8 because some titles hold an ellipsis character; Latin-1 would garble
// it.
MainWindowMenu::Item menuItem(const char* text, QList<QKeySequence> shortcuts = {}) {
    return {QString::fromUtf8(text), std::move(shortcuts)};
}

// An empty text is what marks a separator, so a real item must have one.
MainWindowMenu::Item separator() {
    return {};
}

// On macOS Qt maps this modifier to the Command key.
QKeySequence ctrl(Qt::Key key) {
    return QKeySequence(Qt::CTRL | key);
}

QKeySequence ctrlShift(Qt::Key key) {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | key);
}

}  // namespace

// The table is built on the first call and kept, so the returned reference stays valid. Each text
// is also the key build() looks up in the commands: rewording an item here without its key there
// leaves it with no action.
const std::vector<MainWindowMenu::Menu>& MainWindowMenu::menus() {
    static const std::vector<Menu> list{
        {QStringLiteral("File"),
         {menuItem("New Project", {ctrl(Qt::Key_N)}), menuItem("Open Project…", {ctrl(Qt::Key_O)}), separator(),
          menuItem("Save Project", {ctrl(Qt::Key_S)}), menuItem("Save Project As…", {ctrlShift(Qt::Key_S)}),
          separator(), menuItem("Import a set…", {ctrl(Qt::Key_I)}),
          menuItem("Export your set…", {ctrl(Qt::Key_E)}), separator(),
          menuItem("Show Data Folder in file manager"), menuItem("Show Logs in file manager"), separator(),
          menuItem("Quit", {ctrl(Qt::Key_Q)})}},
        {QStringLiteral("Edit"),
         {menuItem("Undo", {ctrl(Qt::Key_Z)}), menuItem("Redo", {ctrlShift(Qt::Key_Z)}), separator(),
          menuItem("Cut", {ctrl(Qt::Key_X)}), menuItem("Copy", {ctrl(Qt::Key_C)}),
          menuItem("Paste", {ctrl(Qt::Key_V)}), menuItem("Select All", {ctrl(Qt::Key_A)})}},
        {QStringLiteral("View"),
         {menuItem("Zoom In", {ctrl(Qt::Key_Equal), ctrl(Qt::Key_Plus)}), menuItem("Zoom Out", {ctrl(Qt::Key_Minus)}),
          menuItem("Actual Size", {ctrl(Qt::Key_0)}), separator(), menuItem("Day / Night Appearance")}},
        {QStringLiteral("Window"), {menuItem("Minimize", {ctrl(Qt::Key_M)}), menuItem("Zoom")}},
        {QStringLiteral("Help"),
         {menuItem("Owner's Manual", {ctrlShift(Qt::Key_Slash), ctrl(Qt::Key_Question)}),
          menuItem("User Guide (Offline Copy)"), menuItem("Contact Support"),
          menuItem("Send Diagnostics to Support…"), separator(), menuItem("About Plexa Studio")}},
    };
    return list;
}

// Appends to the bar without clearing it, so a second call would add each menu again.
void MainWindowMenu::build(QMenuBar& bar, const Commands& commands) {
    for (const Menu& menu : menus()) {
        QMenu* submenu = bar.addMenu(menu.title);
        // The File menu, for example, is named "FileMenu".
        submenu->setObjectName(menu.title + QStringLiteral("Menu"));
        for (const Item& item : menu.items) {
            if (item.text.isEmpty()) {
                submenu->addSeparator();
                continue;
            }
            QAction* action = submenu->addAction(item.text);
            action->setObjectName(item.text);
            // Takes the whole list: Zoom In answers to both Ctrl+= and Ctrl++.
            action->setShortcuts(item.shortcuts);
            action->setShortcutContext(Qt::WindowShortcut);
            auto command = commands.find(item.text);
            // An item with no command, or an empty one, still shows but does nothing when chosen.
            if (command == commands.end() || !command->second) continue;
            // The command is copied into the lambda, so the map need not outlive this call; the
            // connection ends with the bar.
            QObject::connect(action, &QAction::triggered, &bar, [run = command->second] { run(); });
        }
    }
}

}  // namespace plexa::views
