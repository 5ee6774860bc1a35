// Handing paths and addresses to the desktop: what is started, each argument passed whole.
#include "Shell/desktop_shell.hpp"
#include "Shell/dialog.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace plexa::shell {
namespace desktop_shell_test {

using Shell = plexa::shell::DesktopShell;

// One launch as the recording launcher saw it. The defaulted comparison takes in the program and
// the whole argument list, so a path split in two or an extra argument makes two launches unequal.
struct Started {
    QString program;
    QStringList arguments;
    bool operator==(const Started&) const = default;
};

// Replaces the launcher with one that only records, so no test here starts a real program. The
// vector is declared before the launcher is installed, so it exists by the time a launch can be
// written to it.
struct DesktopShell : ::testing::Test {
    QTemporaryDir temp;
    std::vector<Started> started;
    Shell::Launcher previous = Shell::setLauncher([this](const QString& program, const QStringList& arguments) {
        started.push_back({program, arguments});
    });
    // The recording launcher points into this fixture, so the earlier one goes back before the
    // members are destroyed.
    ~DesktopShell() override { Shell::setLauncher(std::move(previous)); }
};

TEST_F(DesktopShell, StartsTheOpenerOnlyForWhatCanBeShown) {
    const QString folder = temp.path();
    const QString file = QDir(folder).filePath("PlexaStudio-crash-20240501-134502.psdiag");
    {
        // The scope closes the file. It has to exist on disk, as revealing a missing file starts
        // nothing.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString missing = QDir(folder).filePath("gone/nothing.txt");
    // Spaces, a semicolon, quotes, a pipe and $(id) would be split or run by a shell. The address
    // must arrive unchanged as a single argument.
    const QString address = "https://example.com/a page?q=1;rm -rf ~ && echo 'x' | $(id)";
    struct Case {
        const char* name;
        std::function<void()> action;
        std::optional<QStringList> arguments;  // none: nothing is started
    };
    // Revealing needs something that exists and is of the right kind: a folder given to revealFile
    // starts nothing. openFile makes no such check and passes even a missing path on to the
    // opener.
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
        // Drops the launch of the case before, so the count below belongs to this case alone.
        started.clear();
        c.action();
        if (c.arguments) {
            // Stops the test on a wrong count, since the next line reads the first element.
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0], (Started{"xdg-open", *c.arguments}));
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
}

TEST_F(DesktopShell, AnOpenerThatCannotStartIsNotAFailure) {
    // Takes the place of the recording launcher. The fixture still holds the one from before the
    // test and puts that back.
    Shell::setLauncher([](const QString&, const QStringList&) { throw std::runtime_error("no such program"); });
    EXPECT_NO_THROW(Shell::openUrl("https://example.com"));
    EXPECT_NO_THROW(Shell::revealFolder(temp.path()));
}

// Records the title and text of each dialog run and answers it at once, unshown.
class SeenDialogs : public DialogService {
public:
    QStringList titles;
    QStringList messages;
    // Never calls the base class, so no window appears and no event loop waits for an answer.
    QCoro::Task<int> run(QDialog& dialog) override {
        titles.append(dialog.windowTitle());
        // The label is found by its object name. A dialog without one adds a title but no message,
        // so the two lists can differ in length.
        if (auto* message = dialog.findChild<QLabel*>("plexa.dialogMessage")) messages.append(message->text());
        co_return 0;
    }
};

struct UnopenedDesktop : ::testing::Test {
    QTemporaryDir temp;
    // The service owns this object once it is installed. The raw pointer stays valid until the
    // destructor puts the earlier service back.
    SeenDialogs* dialogs = new SeenDialogs;
    std::unique_ptr<DialogService> previous = DialogService::install(std::unique_ptr<DialogService>(dialogs));
    ~UnopenedDesktop() override { DialogService::install(std::move(previous)); }
};

// Nothing on the desktop opens it: the window that asked says so and shows what to copy; a
// desktop that opens it, or a caller without a window, says nothing.
TEST_F(UnopenedDesktop, SaysSoWithThePathToCopy) {
    const QString folder = temp.path();
    const QString address = "https://www.korg.com/news/nautilus";
    QWidget owner;
    struct Case {
        const char* name;
        bool fails;
        bool withOwner;
        std::function<void(QWidget*)> action;
        const char* title;  // none: nothing is said
        QString shown;
    };
    const Case cases[] = {
        {"a folder", true, true, [&](QWidget* w) { Shell::revealFolder(folder, w); }, "The folder did not open", folder},
        {"an address", true, true, [&](QWidget* w) { Shell::openUrl(address, w); }, "The page did not open", address},
        {"a file", true, true, [&](QWidget* w) { Shell::openFile(folder + "/guide.html", w); }, "The file did not open",
         folder + "/guide.html"},
        {"opened", false, true, [&](QWidget* w) { Shell::revealFolder(folder, w); }, nullptr, {}},
        {"no window", true, false, [&](QWidget* w) { Shell::revealFolder(folder, w); }, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->titles.clear();
        dialogs->messages.clear();
        // Lives for one case only, and the starter below writes to it by reference.
        QStringList started;
        const Shell::Starter before = Shell::setStarter(
            [&started, fails = c.fails](const QString&, const QStringList& arguments, std::function<void()> failed) {
                started += arguments;
                // The callback can be empty, and calling an empty std::function throws.
                if (fails && failed) failed();
            });
        c.action(c.withOwner ? &owner : nullptr);
        // Runs whatever the failure left queued. The silent cases get the same turns of the event
        // loop, so their silence means something.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // Has to come before the end of this pass, when the list that the starter refers to goes
        // away.
        Shell::setStarter(before);
        // Counts arguments, not launches: one launch with one argument gives 1, whether or not the
        // opener then fails.
        EXPECT_EQ(started.size(), 1);
        if (!c.title) {
            EXPECT_TRUE(dialogs->titles.isEmpty()) << dialogs->titles.join(", ").toStdString();
            continue;
        }
        ASSERT_EQ(dialogs->titles, QStringList{c.title});
        ASSERT_EQ(dialogs->messages.size(), 1);
        // The path or address stands in a paragraph of its own, with a blank line on either side,
        // so it can be copied whole.
        EXPECT_TRUE(dialogs->messages[0].contains("\n\n" + c.shown + "\n\n")) << dialogs->messages[0].toStdString();
    }
}

// The real starter: an opener that ends saying it found nothing (xdg-open's "no method
// available" ends with 3) is a failure, and so is none on the search path.
TEST_F(UnopenedDesktop, TheOpenersEndTellsWhetherItOpened) {
    // The search path belongs to the whole process, so it is kept here to be put back after each
    // pass.
    const QByteArray path = qgetenv("PATH");
    QFile opener(QDir(temp.path()).filePath("xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
    // Flushes the script to disk. Linux also refuses to run a file that is still open for writing.
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QWidget owner;
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "an opener that finds nothing" : "no opener");
        dialogs->titles.clear();
        // With only the temporary folder on the path, the script above is the xdg-open that is
        // found. The script needs no search path itself: /bin/sh is given in full and echo is
        // built into the shell.
        qputenv("PATH", present ? temp.path().toUtf8() : QByteArray("/nonexistent"));
        Shell::revealFolder(temp.path(), &owner);
        // The opener is a real process here, so its end arrives through the event loop. The wait
        // returns as soon as a title is seen, and gives up after five seconds.
        const bool said = QTest::qWaitFor([this] { return !dialogs->titles.isEmpty(); }, 5000);
        // Comes before the assertion, which leaves the test when it fails and would otherwise
        // leave the changed path to later tests.
        qputenv("PATH", path);
        ASSERT_TRUE(said);
        EXPECT_EQ(dialogs->titles, QStringList{"The folder did not open"});
    }
}

}  // namespace desktop_shell_test
}  // namespace plexa::shell
