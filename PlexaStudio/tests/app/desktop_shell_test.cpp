// Handing paths and addresses to the desktop: what is started, each argument passed whole.
#include "App/desktop_shell.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace plexa::app {
namespace desktop_shell_test {

using Shell = plexa::app::DesktopShell;

// Records each launch as a program and its argument list instead of starting anything, so the
// tests can compare whole launches by value. The fixture installs the recording launcher, a table
// of cases drives the reveal and open calls through it, and a last test swaps in a launcher that
// throws.
struct Started {
    QString program;
    QStringList arguments;
    bool operator==(const Started&) const = default;
};

struct DesktopShell : ::testing::Test {
    QTemporaryDir temp;
    std::vector<Started> started;
    // Setting a launcher hands back the one it replaced, which the destructor reinstalls. The
    // lambda writes to `started` through this fixture, so it must not stay installed after the
    // test.
    Shell::Launcher previous = Shell::setLauncher([this](const QString& program, const QStringList& arguments) {
        started.push_back({program, arguments});
    });
    ~DesktopShell() override { Shell::setLauncher(std::move(previous)); }
};

TEST_F(DesktopShell, StartsTheOpenerOnlyForWhatCanBeShown) {
    const QString folder = temp.path();
    // Created on disk below, because revealing a path that does not exist starts nothing.
    const QString file = QDir(folder).filePath("PlexaStudio-crash-20240501-134502.psdiag");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString missing = QDir(folder).filePath("gone/nothing.txt");
    // Spaces, quotes and shell operators must arrive unchanged as one argument; passing through a
    // shell command line would split or run parts of it.
    const QString address = "https://example.com/a page?q=1;rm -rf ~ && echo 'x' | $(id)";
    struct Case {
        const char* name;
        std::function<void()> action;
        std::optional<QStringList> arguments;  // none: nothing is started
    };
    // Revealing needs an existing target of the right kind, so a folder given to revealFile starts
    // nothing. Opening has no such check: the missing file is still handed to the opener.
    const Case cases[] = {
        {"reveal a folder", [&] { Shell::revealFolder(folder); }, QStringList{folder}},
        {"reveal a blank folder path", [] { Shell::revealFolder("  "); }, std::nullopt},
        {"reveal an empty folder path", [] { Shell::revealFolder(""); }, std::nullopt},
        {"reveal a missing folder", [&] { Shell::revealFolder(QDir(folder).filePath("gone")); }, std::nullopt},
        {"reveal a file opens its folder", [&] { Shell::revealFile(file); }, QStringList{folder}},
        {"reveal a blank file path", [] { Shell::revealFile(" \t"); }, std::nullopt},
        {"reveal a missing file", [&] { Shell::revealFile(missing); }, std::nullopt},
        {"reveal a folder as a file", [&] { Shell::revealFile(folder); }, std::nullopt},
        {"open a missing file", [&] { Shell::openFile(missing); }, QStringList{missing}},
        {"open an address", [&] { Shell::openUrl(address); }, QStringList{address}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must see only its own launches, since all of them share the fixture's list.
        started.clear();
        c.action();
        if (c.arguments) {
            // Guards the index below; a failure here ends the whole test, so later cases do not
            // run.
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], (Started{"xdg-open", *c.arguments}));
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
}

TEST_F(DesktopShell, AnOpenerThatCannotStartIsNotAFailure) {
    // Replaces the fixture's recorder; the destructor still restores the original launcher. The
    // folder revealed below exists, so that call gets as far as the throw.
    Shell::setLauncher([](const QString&, const QStringList&) { throw std::runtime_error("no such program"); });
    EXPECT_NO_THROW(Shell::openUrl("https://example.com"));
    EXPECT_NO_THROW(Shell::revealFolder(temp.path()));
}

}  // namespace desktop_shell_test
}  // namespace plexa::app
