// Modal dialogs: buttons, default and cancel keys, results, answered by a scripted service.
#include "Shell/dialog.hpp"
#include "support/await_task.hpp"

#include "Shell/window_placement.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace plexa::shell {
namespace {

using plexa::testing::await;

// Answers each dialog with the next action once it is shown; keeps what it saw.
class ScriptedDialogs : public DialogService {
public:
    // Used in order, one for each run, and never rewound. A test may append an action between
    // runs, but a new list assigned after a run would be read from the position already reached.
    std::vector<std::function<void(QDialog&)>> actions;
    QStringList seenButtons;   // visible button texts, left to right, of the last dialog
    QString seenDefault;       // the last dialog's default button text
    QString seenAccent;        // the last dialog's "accent" button text

    QCoro::Task<int> run(QDialog& dialog) override {
        seenButtons.clear();
        seenDefault.clear();
        seenAccent.clear();
        auto buttons = dialog.findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        // A run with no action left throws std::out_of_range here rather than showing a dialog
        // that nobody answers.
        auto action = actions.at(m_next++);
        // Queued before the dialog is run, so it fires from the event loop once the dialog is up.
        // With the dialog as its context, the timer is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [this, &dialog, action] {
            auto visible = dialog.findChildren<QPushButton*>();
            // findChildren follows the object tree, not the layout, so the buttons are sorted by
            // position to read left to right.
            std::sort(visible.begin(), visible.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
            for (QPushButton* button : visible) {
                // Buttons the dialog keeps but does not show stay out of the record.
                if (!button->isVisible()) continue;
                seenButtons.append(button->text());
                if (button->isDefault()) seenDefault = button->text();
                if (button->property("class").toString() == "accent") seenAccent = button->text();
            }
            // Comes last, because the action usually closes the dialog and its buttons would then
            // no longer count as visible.
            action(dialog);
        });
        // The base class really shows the dialog, so focus, default button and key handling are
        // the real ones.
        const int result = co_await DialogService::run(dialog);
        co_return result;
    }

private:
    std::size_t m_next = 0;
};

// The key goes to the dialog, not to a button, so the dialog itself decides which button Enter or
// Escape stands for.
void press(QDialog& dialog, Qt::Key key) {
    QTest::keyClick(&dialog, key);
}

// Finds the button by object name, not by its text. The name must exist in the dialog, as the
// result is used at once.
void click(QDialog& dialog, const char* name) {
    dialog.findChild<QPushButton*>(name)->click();
}

struct DialogTest : ::testing::Test {
    // Ownership passes to the service slot on the next line. This pointer is kept so that tests
    // can set actions and read what was seen, and it must be initialised before that line uses it.
    ScriptedDialogs* dialogs = new ScriptedDialogs;
    std::unique_ptr<DialogService> previous = DialogService::install(std::unique_ptr<DialogService>(dialogs));
    ~DialogTest() override { DialogService::install(std::move(previous)); }
};

TEST_F(DialogTest, InformHasOneButtonThatEnterAndEscapeBothClose) {
    // One action for each pass of the loop: Enter closes the first dialog, Escape the second.
    dialogs->actions = {[](QDialog& d) { press(d, Qt::Key_Return); }, [](QDialog& d) { press(d, Qt::Key_Escape); }};
    for (int i = 0; i < 2; ++i) {
        await(Dialog::informAsync(nullptr, "This set was not imported", "No .PCG here.", "OK"));
        EXPECT_EQ(dialogs->seenButtons, QStringList{"OK"});
        EXPECT_EQ(dialogs->seenAccent, "OK");
    }
}

TEST_F(DialogTest, ConfirmAnswersByKeyAndDefault) {
    struct Case {
        const char* name;
        bool confirmIsDefault;
        Qt::Key key;
        bool confirmed;
    };
    // Escape gives false whichever button is the default; Enter follows the default. With Cancel
    // as default, Enter therefore answers false.
    const Case cases[] = {
        {"enter on confirm default", true, Qt::Key_Return, true},
        {"escape on confirm default", true, Qt::Key_Escape, false},
        {"enter on cancel default", false, Qt::Key_Return, false},
        {"escape on cancel default", false, Qt::Key_Escape, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Qt::Key key = c.key;
        // Appended in each pass, so the action's place in the list matches the number of dialogs
        // run so far.
        dialogs->actions.push_back([key](QDialog& d) { press(d, key); });
        EXPECT_EQ(await(Dialog::confirmAsync(nullptr, "Remove set", "Remove 'LIVE'?", "Remove", "Cancel", c.confirmIsDefault)),
                  c.confirmed);
        // The default changes, but the order on screen does not: Cancel stays left of Remove.
        EXPECT_EQ(dialogs->seenButtons, (QStringList{"Cancel", "Remove"}));
        EXPECT_EQ(dialogs->seenDefault, c.confirmIsDefault ? "Remove" : "Cancel");
    }
}

TEST_F(DialogTest, ThreeButtonsWithTheThirdAsDefault) {
    // The last argument picks the default button: 2 stands for the third one, "Start new". The
    // dialog belongs to the test, which runs the same object twice.
    std::unique_ptr<QDialog> dialog(Dialog::create(nullptr, "Start a new set?", Dialog::messageBody("Cleared."), QString("Save first…"),
                                                   QString("Start new"), "Cancel", 2));
    dialogs->actions = {[](QDialog& d) { press(d, Qt::Key_Return); }};
    EXPECT_EQ(await(DialogService::instance().run(*dialog)), Dialog::Third);
    EXPECT_EQ(dialogs->seenButtons, (QStringList{"Cancel", "Start new", "Save first…"}));
    EXPECT_EQ(dialogs->seenDefault, "Start new");
    EXPECT_EQ(dialogs->seenAccent, "Start new");
    // Appended rather than assigned: one action is used up, so the second run reads the one at
    // index 1.
    dialogs->actions.push_back([](QDialog& d) { press(d, Qt::Key_Escape); });
    EXPECT_EQ(await(DialogService::instance().run(*dialog)), Dialog::Secondary) << "Escape still picks the cancel button";
}

TEST_F(DialogTest, PrimaryDefaultWithoutPrimaryTextFallsBackToSecondary) {
    // Default 1 asks for the primary button, which has no text here. The only button left,
    // "Close", takes over both the default and the accent.
    std::unique_ptr<QDialog> dialog(Dialog::create(nullptr, "Title", nullptr, std::nullopt, std::nullopt, "Close", 1));
    dialogs->actions = {[](QDialog& d) { press(d, Qt::Key_Return); }};
    EXPECT_EQ(await(DialogService::instance().run(*dialog)), Dialog::Secondary);
    EXPECT_EQ(dialogs->seenButtons, QStringList{"Close"});
    EXPECT_EQ(dialogs->seenAccent, "Close");
}

TEST_F(DialogTest, AConfirmCheckThatSaysNoKeepsTheDialogOpen) {
    int asked = 0;
    // The first click makes asked 1 and is refused; the second makes it 2 and is let through.
    const auto check = [&asked] { return ++asked >= 2; };
    dialogs->actions = {[](QDialog& d) {
        click(d, "plexa.primaryButton");
        // click() runs its handlers before it returns, so a dialog closed by the refused click
        // would already be hidden here.
        EXPECT_TRUE(d.isVisible());
        click(d, "plexa.primaryButton");
    }};
    EXPECT_TRUE(await(Dialog::showAsync(nullptr, "Name", new QLabel("x"), "Keep", "Cancel", true, nullptr, check)));
    EXPECT_EQ(asked, 2);
}

// A dialog with a text field opens ready for typing: the field has the focus and its text is
// selected, so a typed name replaces the old one and Enter applies it (not the old name).
TEST_F(DialogTest, ATextFieldHasTheFocusWithItsTextSelected) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->addWidget(new QLabel("Name"));
    auto* shown = new QLineEdit("read only");
    // The read-only field, the spin box and the hidden field all come before the editable one, and
    // each must be passed over.
    shown->setReadOnly(true);
    column->addWidget(shown);
    // A spin box has a QLineEdit of its own inside, which a plain search for the first line edit
    // would find.
    column->addWidget(new QSpinBox);
    auto* hidden = new QLineEdit("hidden");
    hidden->hide();
    column->addWidget(hidden);
    auto* name = new QLineEdit("Old name");
    column->addWidget(name);
    QString typed;
    dialogs->actions = {[&](QDialog& d) {
        EXPECT_EQ(d.focusWidget(), name);
        EXPECT_EQ(name->selectedText(), "Old name");
        // Typing replaces the selection. Without it the new name would be added to "Old name".
        QTest::keyClicks(d.focusWidget(), "Bright Pads");
        typed = name->text();
        press(d, Qt::Key_Return);
    }};
    EXPECT_TRUE(await(Dialog::showAsync(nullptr, "Rename Set List", body, "Apply", "Cancel", true)));
    EXPECT_EQ(typed, "Bright Pads");
    // A dialog built by hand gets the same when it is run; one without a field is left as it is.
    QDialog plain;
    auto* field = new QLineEdit("text", &plain);
    // Works on a dialog that was never shown, since a dialog remembers its focus widget before it
    // is visible.
    EXPECT_EQ(Dialog::focusFirstField(&plain), field);
    EXPECT_EQ(field->selectedText(), "text");
    EXPECT_EQ(Dialog::focusFirstField(&plain), nullptr) << "its focus is on a text field already";
    QDialog none;
    new QPushButton("OK", &none);
    EXPECT_EQ(Dialog::focusFirstField(&none), nullptr);
}

TEST_F(DialogTest, ClosingTheWindowIsTheSecondaryAnswer) {
    QPushButton* hooked = nullptr;
    // Closes the window without pressing a button or a key; the answer must be the same false that
    // Cancel gives.
    dialogs->actions = {[](QDialog& d) { d.close(); }};
    EXPECT_FALSE(await(Dialog::showAsync(nullptr, "Title", nullptr, "Go", "Cancel", true,
                                         [&hooked](QPushButton* button) { hooked = button; })));
    // The hook is handed a button even though the dialog ends without being accepted.
    ASSERT_NE(hooked, nullptr);
}

// The save picker adds the filter's extension to a name typed without it, so asking about
// replacing a file sees the name that will be written.
TEST(DialogService, TheSavePickerAddsTheFiltersExtension) {
    QTemporaryDir folder;
    // Set up before the picker opens, as the await below does not return until the picker is done.
    QTimer::singleShot(0, [&folder] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* picker = qobject_cast<QFileDialog*>(widget);
            // Other top-level widgets may exist, so only a file dialog that is on screen is
            // driven.
            if (!picker || !picker->isVisible()) continue;
            // Comes before the name, so that "Gig" is taken to be in the temporary folder.
            picker->setDirectory(folder.path());
            picker->selectFile(QStringLiteral("Gig"));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(picker, "accept");  // the picker's own Save
        }
    });
    // A plain service, not the scripted one, because the real picker is under test.
    DialogService plain;
    const std::optional<QString> chosen = await(
        plain.pickSaveFile(nullptr, QStringLiteral("Save the project"), QString(), QStringLiteral("Plexa Studio project (*.psproj)")));
    ASSERT_TRUE(chosen.has_value());
    // "Gig" has no extension, so the filter's *.psproj turns it into "Gig.psproj".
    EXPECT_EQ(*chosen, QDir(folder.path()).filePath(QStringLiteral("Gig.psproj")));
}

// The folder picker opens where the user last picked, else in the home folder: never in the
// folder the app was started from.
TEST(DialogService, TheFolderPickerOpensInTheLastFolderElseAtHome) {
    QTemporaryDir data;
    QTemporaryDir home;
    QTemporaryDir last;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    const QByteArray previousHome = qgetenv("HOME");
    const QString previousWorking = QDir::currentPath();
    // Fresh data and home folders keep the result from depending on the folders of whoever runs
    // the tests.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("HOME", home.path().toUtf8());
    QTemporaryDir working;
    // A folder that is neither home nor the last one, so a picker opening in the working folder
    // fails both checks below.
    QDir::setCurrent(working.path());
    // Opens the picker, notes the folder it shows and cancels it. The reference to the local
    // string is good because the await ends only after the timer has rejected the picker.
    const auto openedIn = [] {
        QString seen;
        QTimer::singleShot(0, [&seen] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* picker = qobject_cast<QFileDialog*>(widget);
                if (!picker || !picker->isVisible()) continue;
                seen = picker->directory().absolutePath();
                QMetaObject::invokeMethod(picker, "reject");
            }
        });
        DialogService plain;
        // Cancelling gives no folder, so this look at the picker chooses nothing that could affect
        // the next one.
        EXPECT_EQ(await(plain.pickFolder(nullptr, QStringLiteral("Choose where to save the tidied copy"))), std::nullopt);
        return seen;
    };
    // Must come before startIn, while no last folder is set and home is the fallback.
    EXPECT_EQ(openedIn(), QDir(home.path()).absolutePath());
    LastFolder::startIn(last.path());
    EXPECT_EQ(openedIn(), QDir(last.path()).absolutePath());
    // Working folder and environment are shared by the whole process. They go back before the
    // temporary folders are removed, so later tests do not run in a folder that is gone.
    QDir::setCurrent(previousWorking);
    qputenv("HOME", previousHome);
    qputenv("XDG_DATA_HOME", previousData);
}

}  // namespace
}  // namespace plexa::shell
