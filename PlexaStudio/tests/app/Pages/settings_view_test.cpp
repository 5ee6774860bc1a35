// The settings page: the appearance switch, the about text of the engine's answer (real and
// scripted) and the folder buttons, with the desktop's opener recorded.
#include "Views/Pages/settings_view.hpp"

#include "Duderu.UI/Controls/Parameters/compact_toggle.hpp"
#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/desktop_shell.hpp"
#include "app/flow_test_support.hpp"
#include "engine/fake_engine.hpp"
#include "support/await_task.hpp"

#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace plexa::views {
namespace settings_view_test {

using engine::Json;
using plexa::testing::await;

// Records what the desktop was asked to open while it lives.
struct OpenedFolders {
    // Each entry is the program, a space, then its arguments joined by a bar, so opening one
    // folder reads "xdg-open /path" and a second argument would show up as a bar.
    QStringList opened;
    // setLauncher returns the launcher it replaces, which is kept for the destructor. The lambda
    // captures this, so the object must stay where it was built; opened is declared first and so
    // exists before the launcher can write to it.
    shell::DesktopShell::Launcher previous = shell::DesktopShell::setLauncher(
        [this](const QString& program, const QStringList& arguments) {
            opened.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char('|')));
        });
    // Without this, a later click in the same process would call a lambda whose object is gone.
    ~OpenedFolders() { shell::DesktopShell::setLauncher(previous); }
};

TEST(SettingsView, AboutTextLinesUpTheEnginesAnswer) {
    struct Case {
        const char* name;
        const char* reply;
        QStringList lines;
    };
    // Between them the cases fix the reading rules: an unknown key such as "other" is ignored, the
    // number 2 reads as "2", a null or absent value leaves its label with nothing after it, and a
    // reply that is an array still gives all seven lines.
    const Case cases[] = {
        {"every key",
         R"({"appVersion":"1.4.0","compiler":"clang-16.0.6","dataDir":"/d","logsDir":"/d/logs","projectPath":"/d/p.json",)"
         R"("username":"owner","role":"admin","other":1})",
         {"Plexa Studio — Linux build", "engine       1.4.0", "compiler     clang-16.0.6", "data         /d",
          "logs         /d/logs", "project      /d/p.json", "signed in as owner (admin)"}},
        {"no role, a null project, a number",
         R"({"appVersion":2,"compiler":"gcc-12.2.0","dataDir":"/d","logsDir":"/d/logs","projectPath":null,"username":"bob"})",
         {"Plexa Studio — Linux build", "engine       2", "compiler     gcc-12.2.0", "data         /d",
          "logs         /d/logs", "project      ", "signed in as bob ()"}},
        {"not an object", "[]",
         {"Plexa Studio — Linux build", "engine       ", "compiler     ", "data         ", "logs         ",
          "project      ", "signed in as  ()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the joined text also catches a missing, extra or reordered line.
        EXPECT_EQ(SettingsView::aboutText(Json::parse(c.reply)), c.lines.join(QLatin1Char('\n')));
    }
}

TEST(SettingsView, TheSwitchFollowsTheWindowAndAsksForTheUsersChoice) {
    SettingsView page;
    auto* toggle = page.findChild<ui::CompactToggle*>(QStringLiteral("ThemeSwitch"));
    ASSERT_TRUE(toggle);
    QStringList events;
    QObject::connect(&page, &SettingsPage::themeRequested, &page,
                     [&](bool light) { events.append(light ? QStringLiteral("day") : QStringLiteral("night")); });
    // Both signals go into one list, so the checks below also fix their order: the theme request
    // comes before the status text.
    QObject::connect(&page, &SettingsPage::status, &page, [&](const QString& text) { events.append(text); });
    page.showTheme(true);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), "Day");
    page.showTheme(false);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), "Night");
    // showTheme must move the switch silently; otherwise telling the page which theme is on would
    // come back as a request from the user.
    EXPECT_TRUE(events.isEmpty());
    toggle->click();
    EXPECT_EQ(events, (QStringList{"day", "Day theme."}));
    toggle->click();
    EXPECT_EQ(events, (QStringList{"day", "Day theme.", "night", "Night theme."}));
}

TEST(SettingsView, FoldersOpenOnlyWithASessionAndARefusalIsSaid) {
    // Recording starts before the first click, so no click in this test launches a real program.
    OpenedFolders desktop;
    SettingsView page;
    page.findChild<QPushButton*>(QStringLiteral("OpenLogsFolderButton"))->click();
    page.findChild<QPushButton*>(QStringLiteral("OpenDataFolderButton"))->click();
    EXPECT_TRUE(desktop.opened.isEmpty());

    // The script reads a single request and refuses it; the reading of the settings in
    // initializeAsync uses it up.
    engine::testing::FakeEngine fake(QStringLiteral(
        "read\nsay {\"id\":{id},\"ok\":false,\"error\":{\"type\":\"AuthError\",\"message\":\"Sign in first.\"}}\n"));
    // The session takes the client out of fake, but fake must live on: its temporary folder serves
    // as the data folder.
    engine::EngineSession session(std::move(fake.client));
    session.dataDirectory = fake.temp.path();
    // The theme and the switch are made to disagree, so the unchecked switch after initializeAsync
    // shows that it took its state from the theme.
    ui::Theme::instance().setVariant(ui::ThemeVariant::Dark);
    page.showTheme(true);
    await(page.initializeAsync(&session));
    EXPECT_FALSE(page.findChild<ui::CompactToggle*>(QStringLiteral("ThemeSwitch"))->isChecked());
    // The theme is one instance for the whole process, so Dark must not carry over into later
    // tests.
    ui::Theme::instance().setVariant(ui::ThemeVariant::Light);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("AboutText"))->text(), "Could not read settings: Sign in first.");
    // The logs folder does not exist: nothing opens for it.
    page.findChild<QPushButton*>(QStringLiteral("OpenLogsFolderButton"))->click();
    EXPECT_TRUE(desktop.opened.isEmpty());
    // The data folder opens although the settings were refused, as its path comes from the session
    // and not from the reply.
    page.findChild<QPushButton*>(QStringLiteral("OpenDataFolderButton"))->click();
    EXPECT_EQ(desktop.opened, QStringList{QStringLiteral("xdg-open ") + fake.temp.path()});
}

class SettingsViewEngine : public flow_test_support::SharedEngineSuite<SettingsViewEngine> {};

TEST_F(SettingsViewEngine, ShowsWhatTheEngineSaysAndOpensItsFolders) {
    OpenedFolders desktop;
    flow_test_support::RealFlowEngine& engine = real();
    SettingsView page;
    page.show();
    await(page.initializeAsync(engine.session.get()));
    const Json reply = await(engine.session->client().callAsync(QStringLiteral("settings.get")));
    const QString about = page.findChild<QLabel*>(QStringLiteral("AboutText"))->text();
    // This checks that the page shows the engine's reply through aboutText; the wording itself is
    // checked line by line below.
    EXPECT_EQ(about, SettingsView::aboutText(reply));
    const QStringList lines = about.split(QLatin1Char('\n'));
    // An assert, because the lines are indexed up to 6 next.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Plexa Studio — Linux build");
    EXPECT_EQ(lines[1], QStringLiteral("engine       ") + engine.session->appVersion);
    EXPECT_TRUE(lines[2].startsWith("compiler     ")) << lines[2].toStdString();
    // The label column is 13 characters wide, "compiler" and five spaces, so a longer line means
    // that a value follows.
    EXPECT_GT(lines[2].size(), 13);
    EXPECT_EQ(lines[6], QStringLiteral("signed in as %1 (%2)").arg(engine.session->username, engine.session->role));

    const QString data = engine.session->dataDirectory;
    const QString logs = QDir(data).filePath(QStringLiteral("logs"));
    page.findChild<QPushButton*>(QStringLiteral("OpenDataFolderButton"))->click();
    page.findChild<QPushButton*>(QStringLiteral("OpenLogsFolderButton"))->click();
    QStringList expected{QStringLiteral("xdg-open ") + data};
    // The page opens a logs folder only if it exists, so the expectation follows the disk. The
    // entries are in click order, data first.
    if (QDir(logs).exists()) expected.append(QStringLiteral("xdg-open ") + logs);
    EXPECT_EQ(desktop.opened, expected);
}

}  // namespace settings_view_test
}  // namespace plexa::views
