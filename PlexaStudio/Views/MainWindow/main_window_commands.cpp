// main_window_commands: the main window's menu commands: the engine's commands, the Edit
// commands over a text box or the project's Undo and Redo, and those of the Window and Help menus.
#include "Views/MainWindow/MainWindow.hpp"

#include "Shell/desktop_shell.hpp"
#include "Shell/shell_messages.hpp"
#include "Views/MainWindow/main_window_menu.hpp"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <utility>

namespace plexa::views {

void MainWindow::buildMenu() {
    using Commands = MainWindowMenu::Commands;
    Commands commands{
        {QStringLiteral("New Project"), [this] { runEngineCommand(&MainWindow::newProjectRequested); }},
        {QStringLiteral("Open Project…"), [this] { runEngineCommand(&MainWindow::openProjectRequested); }},
        {QStringLiteral("Save Project"), [this] { runEngineCommand(&MainWindow::saveProjectRequested); }},
        {QStringLiteral("Save Project As…"), [this] { runEngineCommand(&MainWindow::saveProjectAsRequested); }},
        {QStringLiteral("Import a set…"), [this] { runEngineCommand(&MainWindow::importRequested); }},
        {QStringLiteral("Export your set…"), [this] { runEngineCommand(&MainWindow::exportRequested); }},
        {QStringLiteral("Show Data Folder in file manager"), [this] { openDataFolder(false); }},
        {QStringLiteral("Show Logs in file manager"), [this] { openDataFolder(true); }},
        // Closing the window is quitting: it keeps the work and ends the engine as the close box does.
        {QStringLiteral("Quit"), [this] { close(); }},
        {QStringLiteral("Undo"),
         [this] {
             if (QWidget* box = textBoxWithStep(true))
                 QMetaObject::invokeMethod(box, "undo");
             else
                 runEngineCommand(&MainWindow::undoRequested);
         }},
        {QStringLiteral("Redo"),
         [this] {
             if (QWidget* box = textBoxWithStep(false))
                 QMetaObject::invokeMethod(box, "redo");
             else
                 runEngineCommand(&MainWindow::redoRequested);
         }},
        {QStringLiteral("Cut"), [this] { editCommand("cut"); }},
        {QStringLiteral("Copy"), [this] { editCommand("copy"); }},
        {QStringLiteral("Paste"), [this] { editCommand("paste"); }},
        {QStringLiteral("Select All"), [this] { editCommand("selectAll"); }},
        {QStringLiteral("Zoom In"), [this] { stepZoom(+1); }},
        {QStringLiteral("Zoom Out"), [this] { stepZoom(-1); }},
        {QStringLiteral("Actual Size"), [this] { resetZoom(); }},
        {QStringLiteral("Day / Night Appearance"), [this] { toggleTheme(); }},
        {QStringLiteral("Minimize"), [this] { showMinimized(); }},
        {QStringLiteral("Zoom"), [this] { toggleMaximized(); }},
        {QStringLiteral("Owner's Manual"), [this] { shell::DesktopShell::openUrl(QString::fromUtf8(kManualUrl), this); }},
        {QStringLiteral("User Guide (Offline Copy)"), [this] { openOfflineGuide(); }},
        {QStringLiteral("Contact Support"), [this] { shell::DesktopShell::openUrl(QString::fromUtf8(kSupportUrl), this); }},
        {QStringLiteral("Send Diagnostics to Support…"),
         [this] {
             if (m_session)
                 runEngineCommand(&MainWindow::sendDiagnosticsRequested);
             else
                 engineRunningOrSay();
         }},
        {QStringLiteral("About Plexa Studio"), [this] { showAbout(); }},
    };
    // The bar sits inside the window on every platform.
    menuBar()->setNativeMenuBar(false);
    MainWindowMenu::build(*menuBar(), commands);
    // Undo and Redo say what they would do when the menu opens: a text box in focus has its own.
    if (auto* edit = menuBar()->findChild<QMenu*>(QStringLiteral("EditMenu")))
        connect(edit, &QMenu::aboutToShow, this, [this] { showUndoRedoItems(); });
}

void MainWindow::runEngineCommand(void (MainWindow::*signal)()) {
    if (isBusy()) return;
    // Before the start the flows are only wired; after it, one without an engine says so.
    if (m_started && !engineRunningOrSay()) return;
    Q_EMIT(this->*signal)();
}

QWidget* MainWindow::textBoxInFocus() {
    QWidget* focused = QApplication::focusWidget();
    // A number box or an editable list box keeps the focus itself; its text is its line edit.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focused)) focused = spin->findChild<QLineEdit*>();
    else if (auto* combo = qobject_cast<QComboBox*>(focused)) focused = combo->lineEdit();
    if (!qobject_cast<QLineEdit*>(focused) && !qobject_cast<QTextEdit*>(focused) &&
        !qobject_cast<QPlainTextEdit*>(focused))
        return nullptr;
    return focused;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) return QMainWindow::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool undo = key->matches(QKeySequence::Undo);
    if (!undo && !key->matches(QKeySequence::Redo)) return false;
    QWidget* box = textBoxInFocus();
    if (!box || watched != box || box->window() != this || textBoxWithStep(undo)) return false;
    // Not the box's to take: the shortcut reaches the menu item.
    event->ignore();
    return true;
}

QWidget* MainWindow::textBoxWithStep(bool undo) {
    QWidget* box = textBoxInFocus();
    if (auto* line = qobject_cast<QLineEdit*>(box)) return (undo ? line->isUndoAvailable() : line->isRedoAvailable()) ? box : nullptr;
    const QTextDocument* document = nullptr;
    if (auto* text = qobject_cast<QTextEdit*>(box)) document = text->document();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) document = plain->document();
    return document && (undo ? document->isUndoAvailable() : document->isRedoAvailable()) ? box : nullptr;
}

bool MainWindow::onTextBox(const std::function<void(QWidget*)>& action) {
    QWidget* focused = textBoxInFocus();
    if (!focused) return false;
    action(focused);
    return true;
}

void MainWindow::nameUndoRedo(const QString& undo, const QString& redo) {
    // Kept on the items themselves: a name that comes while the window goes meets no state of it.
    // Another next step is another set: the checks shown are run again. The first names, at the
    // start, find nothing shown yet.
    bool renamed = false;
    for (const auto& [item, named] : {std::pair{QStringLiteral("Undo"), undo}, std::pair{QStringLiteral("Redo"), redo}})
        if (auto* action = menuBar()->findChild<QAction*>(item)) {
            const QVariant before = action->property(kNamedItem);
            renamed = renamed || (before.isValid() && before.toString() != named);
            action->setProperty(kNamedItem, named);
        }
    showUndoRedoItems();
    if (renamed)
        if (auto* checks = findChild<ValidationPage*>()) checks->projectChanged();
}

void MainWindow::showUndoRedoItems() {
    for (const QString& item : {QStringLiteral("Undo"), QStringLiteral("Redo")}) {
        auto* action = menuBar()->findChild<QAction*>(item);
        if (!action) continue;
        // The text box's own step is unnamed; without one the item takes the project's step.
        const bool textBox = textBoxWithStep(item == QLatin1String("Undo")) != nullptr;
        const QString named = action->property(kNamedItem).toString();
        action->setText(textBox || named.isEmpty() ? item : shell::ShellMessages::menuText(named));
    }
}

void MainWindow::editCommand(const char* slot) {
    if (onTextBox([slot](QWidget* box) { QMetaObject::invokeMethod(box, slot); })) return;
    // No text in focus: on Set Lists the chosen slots are cut, copied or pasted.
    if (m_builder && m_builder->isVisible()) m_builder->editSlots(QString::fromLatin1(slot));
}

void MainWindow::openDataFolder(bool logs) {
    if (!engineRunningOrSay()) return;
    const QString folder = logs ? QDir(m_session->dataDirectory).filePath(QStringLiteral("logs"))
                                : m_session->dataDirectory;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    shell::DesktopShell::revealFolder(folder, this);
}

void MainWindow::openOfflineGuide() {
    const QString guide = QDir::cleanPath(QDir(QApplication::applicationDirPath())
                                              .absoluteFilePath(QStringLiteral("../Resources/docs/"
                                                                               "Plexa-Studio-User-Guide.html")));
    if (QFileInfo::exists(guide)) return shell::DesktopShell::openFile(guide, this);
    setStatusText(QStringLiteral("The offline guide is not installed. See ") + QString::fromUtf8(kManualUrl));
}

void MainWindow::toggleMaximized() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

}  // namespace plexa::views
