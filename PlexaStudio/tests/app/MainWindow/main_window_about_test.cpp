// The About window as the main window's menu opens it, with no engine started: its texts, its
// picture credits, its buttons and the web page its address button opens.
#include "Shell/desktop_shell.hpp"
#include "Shell/window_placement.hpp"
#include "Views/MainWindow/about_flow.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "app/flow_test_support.hpp"
#include "app/main_window_test_support.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace plexa::views {
namespace main_window_about_test {

using flow_test_support::pressButton;
using flow_test_support::ScriptedFlowDialogsScope;

// Holds plain copies of what the open dialog showed, so the checks after it has been answered need
// none of its widgets. The defaults are values the checks refuse (opacity 1 against 0.65, weight 0
// against 600, height 0 against more than 0), so a label or area that is missing fails the test
// instead of passing unseen.
struct AboutSeen {
    QString title;
    int minimumWidth = 0;
    std::map<QString, QString> texts;  // label object name -> text (the last of each name)
    QStringList credits;
    double trademarkOpacity = 1;
    int headingWeight = 0;
    int versionPixels = 0;
    QSize tile;
    int creditsHeight = 0;
};

// Finds the parts by object name at any depth, so labels inside the credits' scroll area are read
// too. It has to run while the dialog is still open.
AboutSeen aboutLook(QDialog& dialog) {
    AboutSeen seen;
    seen.title = dialog.windowTitle();
    seen.minimumWidth = dialog.minimumWidth();
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // Every credit line carries the same object name, and the map would keep only the last of
        // them, so they go to a list that also keeps their order.
        if (label->objectName() == QLatin1String("AboutCredit")) seen.credits.append(label->text());
        else seen.texts[label->objectName()] = label->text();
        // The cast gives null for a label with no effect or with another kind of effect, and the
        // opacity then stays at 1.
        if (label->objectName() == QLatin1String("AboutTrademarks"))
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(label->graphicsEffect())) seen.trademarkOpacity = effect->opacity();
        if (label->objectName() == QLatin1String("AboutPicturesHeading")) seen.headingWeight = label->font().weight();
        if (label->objectName() == QLatin1String("AboutVersion")) seen.versionPixels = label->font().pixelSize();
        if (label->objectName() == QLatin1String("AboutBrandTile")) seen.tile = label->size();
    }
    if (auto* credits = dialog.findChild<QScrollArea*>(QStringLiteral("AboutCredits"))) seen.creditsHeight = credits->height();
    return seen;
}

TEST(MainWindowAbout, TheMenuOpensItWithoutAnEngineAndItsAddressOpensTheWebPage) {
    main_window_test_support::DataFolderScope data;
    const std::unique_ptr<MainWindow> window = MainWindowFlows::createWindow();
    // A null session is the starting point of this test: everything below has to work without an
    // engine.
    ASSERT_EQ(window->session(), nullptr);
    QStringList launched;
    const shell::DesktopShell::Launcher previous = shell::DesktopShell::setLauncher(
        [&launched](const QString& program, const QStringList& arguments) { launched.append(program + ' ' + arguments.join(' ')); });

    struct Case {
        const char* name;
        QString press;  // empty: closed by the window's own close
        QStringList opened;
    };
    // Both ways of closing expect an empty launch list; only the address button expects one line.
    const Case cases[] = {
        {"Close", "Close", {}},
        {"closed", "", {}},
        {"the web address", "corvane.com", {"xdg-open https://corvane.com/plexa-studio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launched.clear();
        ScriptedFlowDialogsScope scope;
        AboutSeen seen;
        // The answer is queued before the window is asked for, so it is there when the dialog
        // comes up. It takes the look first and closes the dialog after that. `press` is copied
        // into the answer, while `seen` is written through a reference.
        scope.dialogs->answers.push_back([&seen, press = c.press](QDialog& dialog) {
            seen = aboutLook(dialog);
            if (press.isEmpty()) dialog.reject();
            else pressButton(press)(dialog);
        });
        window->showAbout();
        // The dialog need not have been answered when `showAbout` returns, so the test runs the
        // event loop for up to ten seconds until one was seen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scope.dialogs->seen.empty(); }, 10000));
        // Gives work that was posted while the dialog closed a chance to run before the launches
        // are compared.
        QCoreApplication::processEvents();

        const flow_test_support::SeenDialog& shown = scope.dialogs->seen.front();
        EXPECT_EQ(shown.title, "Plexa Studio");
        EXPECT_EQ(shown.buttons, (QStringList{"Close", "corvane.com"}));
        EXPECT_EQ(shown.defaultButton, "Close");
        EXPECT_EQ(seen.title, "Plexa Studio");
        EXPECT_GE(seen.minimumWidth, 460);
        EXPECT_EQ(seen.texts["AboutVersion"], "Version " + shell::AppInfo::version());
        EXPECT_EQ(seen.versionPixels, 14);
        EXPECT_EQ(seen.texts["AboutMadeBy"], "For Korg Nautilus and Duderu. Made by the Corvane Team.");
        EXPECT_EQ(seen.texts["AboutTrademarks"],
                  "Plexa Studio is an independent product. It is not affiliated with, sponsored by or endorsed by Korg. "
                  "Korg, Duderu and Nautilus are trademarks of their owner.");
        EXPECT_DOUBLE_EQ(seen.trademarkOpacity, 0.65);
        EXPECT_EQ(seen.texts["AboutPicturesHeading"], "Pictures");
        EXPECT_EQ(seen.headingWeight, 600);
        EXPECT_EQ(seen.tile, QSize(64, 64));
        EXPECT_GT(seen.creditsHeight, 0);
        EXPECT_LE(seen.creditsHeight, 180);
        QStringList credits;
        // The expected lines come from `creditLine` itself, so this checks that each picture in
        // the table is credited, in table order. The wording is checked against written-out text
        // in the next test.
        for (const auto& picture : engine::InstrumentPictures::table()) credits.append(AboutFlow::creditLine(picture));
        EXPECT_EQ(seen.credits, credits);
        EXPECT_EQ(launched, c.opened);
        EXPECT_EQ(window->statusText().startsWith("About: "), false);
    }
    shell::DesktopShell::setLauncher(previous);
}

// The first two cases differ only in the first flag, which adds ", changed" to the line. In the
// third the title is empty and the file name takes its place, and the empty author, licence
// address and source each drop out together with their punctuation, leaving "reed-piano.png - CC
// BY-SA 4.0, changed".
TEST(MainWindowAbout, CreditLinesAndTheVersionFallBack) {
    using Picture = engine::InstrumentPictures::Picture;
    struct Case {
        const char* name;
        Picture picture;
        const char* line;
    };
    const Case cases[] = {
        {"whole, changed",
         {"organ.png", "CX-3", "Organ", "Ann Lee", "CC BY 2.0", "https://cc.org/by/2.0", "https://pics.org/9", true, true},
         "Organ - Ann Lee, CC BY 2.0 (https://cc.org/by/2.0), changed. https://pics.org/9"},
        {"whole, unchanged",
         {"organ.png", "CX-3", "Organ", "Ann Lee", "CC BY 2.0", "https://cc.org/by/2.0", "https://pics.org/9", false, true},
         "Organ - Ann Lee, CC BY 2.0 (https://cc.org/by/2.0). https://pics.org/9"},
        {"licence only, named by its file", {"reed-piano.png", {}, {}, {}, "CC BY-SA 4.0", {}, {}, true, false},
         "reed-piano.png - CC BY-SA 4.0, changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AboutFlow::creditLine(c.picture), QString::fromUtf8(c.line));
    }
    // With null for its argument the window's version is the application's own. With a file that
    // does not exist and no other value, the text is a dash and not an empty string.
    EXPECT_EQ(AboutFlow::version(nullptr), shell::AppInfo::version());
    EXPECT_EQ(shell::AppInfo::versionFrom(QStringLiteral("/nonexistent/Info.plist"), std::nullopt), QString::fromUtf8("—"));
}

}  // namespace main_window_about_test
}  // namespace plexa::views
