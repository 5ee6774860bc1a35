// The Programs and Combinations pages: bank tabs, the bank filter, pop-out lines and subtitles
// as tables, then the pages against the real engine over two imported fixture sets (listing,
// tabs kept on reload, pop-out, a late listing dropped, refusals, the Add button, the detail
// cards and the placed-row menu).
#include "Views/Pages/sound_browse_page.hpp"

#include "Views/Common/flow_host.hpp"
#include "Views/Common/row_painting.hpp"
#include "Views/Pages/sound_rows.hpp"
#include "app/flow_test_support.hpp"
#include "support/await_task.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFrame>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>

namespace plexa::views {
namespace main_window_browse_test {

using engine::BrowseSource;
using engine::CombiRow;
using engine::EngineSession;
using engine::JsonArgs;
using engine::PackageRow;
using engine::ProgramRow;
using plexa::testing::await;
using Kind = SoundBrowsePage::Kind;

// The first tab's text, which is also the filter value that means no filtering.
const QString kAllBanks = QStringLiteral("All banks");
// Begins with its own separator, so it can follow the count directly. Only the Programs page of
// the set being built shows it.
const QString kOwnNote = QStringLiteral("  \u00B7  the Programs your Combinations play are added when you export");

// The window's part the pages use: the session, an owner and the status line.
class BrowseTestHost : public DetachedFlowHost {
public:
    // A base is initialised before the members, so what is passed here is the address of a widget
    // not yet built. It can be kept at that point, but the widget is usable only once this
    // constructor has run.
    explicit BrowseTestHost(EngineSession* session) : DetachedFlowHost(session, &m_owner) {}

private:
    QWidget m_owner;
};

// Leaves every field but the bank and the name at its default, which is all the bank filter cases
// look at.
ProgramRow programIn(const QString& bank, const QString& name = QStringLiteral("Keys")) {
    ProgramRow row;
    row.bank = bank;
    row.name = name;
    return row;
}

// Each inner list becomes one internal Program bank, numbered by its position, with as many
// Programs as names. All Combinations go to internal bank 0, and with none given no Combination
// bank is added. The returned string is only a container for the bytes, not text.
std::string browseTestPcg(const std::vector<std::vector<std::string>>& programBanks, const std::vector<std::string>& combis) {
    quorvex::testkit::PcgFixture pcg(quorvex::testkit::PcgModel::Nautilus);
    for (size_t bank = 0; bank < programBanks.size(); ++bank)
        pcg.program_bank(quorvex::testkit::PcgIdentity::internal(static_cast<std::uint8_t>(bank)))
            .count(programBanks[bank].size())
            .names(programBanks[bank]);
    if (!combis.empty()) {
        auto& bank = pcg.combination_bank(quorvex::testkit::PcgIdentity::internal(0)).count(combis.size()).names(combis);
        // The first layers the first bank's first Program and the second bank's second, on timbres 1 and 3.
        if (programBanks.size() > 1) {
            // The record is built with the first Combination's own name, so replacing object 0
            // below changes its timbres while it is still listed as "Big Split".
            quorvex::Bytes layered = quorvex::testkit::pcg_combination_record(quorvex::testkit::PcgModel::Nautilus, combis[0], {});
            // Timbres, banks and Programs count from 0 here and timbres from 1 on the page: {2, 1,
            // 1} is shown as "Timbre 3: B 001 Lead". The middle entry is not counted as playing,
            // so the Combination has 2 timbres and not 3. The last entry needs a second bank,
            // hence the condition above.
            quorvex::testkit::pcg_put_timbre_entries(layered, {{0, 0, 0}, {1, 0, 0, 0x00}, {2, 1, 1}});
            bank.object(0, layered);
        }
    }
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// One real engine for the suite: "LIVE" has two Program banks and Combinations, "STUDIO" one bank.
struct RealBrowseEngine {
    // Declared first and so destroyed last: the folder holds the engine's data and the imported
    // sets, and has to outlast the session.
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;
    std::vector<PackageRow> packages;

    RealBrowseEngine() {
        // Done before the session starts, so a value from the surrounding environment is not there
        // when it does.
        qunsetenv("PLEXA_ENGINE");
        // Waits for the start to finish. The data folder lies inside the temporary one, so each
        // run begins with no sets and leaves the user's own data alone.
        session = await(EngineSession::startAsync(nullptr, QDir(temp.path()).filePath(QStringLiteral("data"))));
        const std::filesystem::path sets = std::filesystem::path(temp.path().toStdString()) / "sets";
        // The numbers in the tests below come from here: LIVE has 3 + 2 = 5 Programs in two banks
        // and 2 Combinations. STUDIO has 2 Programs in one bank and no Combinations, so its
        // Combinations listing is empty.
        importSet(quorvex::testkit::piano_set_folder(
            sets, "LIVE", browseTestPcg({{"Grand Piano", "Strings", "Pad"}, {"Bass", "Lead"}}, {"Big Split", "Layers"})));
        importSet(quorvex::testkit::piano_set_folder(sets, "STUDIO", browseTestPcg({{"Rhodes", "Organ"}}, {})));
        // Read once, after both imports, so it holds both sets. The tests use this copy as the
        // list of imported sets and change only copies of it.
        packages = await(session->listDonorsAsync());
    }
    // The body of a destructor runs before the members go, so the client is shut down while the
    // session and the folder still exist.
    ~RealBrowseEngine() { session->client().dispose(); }

    // Waits for each import to finish before returning, so the sets are imported one after the
    // other. The long limit keeps a slow import from being cut off.
    void importSet(const quorvex::testkit::SetFolder& set) {
        await(session->client().callAsync(QStringLiteral("donor.import"),
                                          JsonArgs::of("path", QString::fromStdString(set.root.string())),
                                          std::chrono::hours(1)));
    }
    // Gives the index in the page's source list, not in `packages`: the set at packages[0] is
    // source 1, because source 0 is the set being built. A name that is not found gives -1.
    int sourceIndexOf(const QString& name) const {
        for (size_t i = 0; i < packages.size(); ++i)
            if (packages[i].name == name) return static_cast<int>(i) + 1;  // the set being built comes first
        return -1;
    }
};

// The tests share one engine with its two imported sets, since starting and importing for each
// test would be slow. A test that changes the session has to put it back for the next one.
class MainWindowBrowse : public ::testing::Test {
protected:
    // Ends the engine after the suite's last test. Left to the destruction of statics, it would go
    // at program exit, when the Qt application may already be gone.
    static void TearDownTestSuite() { s_engine.reset(); }

    // Built on first use, so running only the table tests starts no engine.
    static RealBrowseEngine& real() {
        if (!s_engine) s_engine = std::make_unique<RealBrowseEngine>();
        return *s_engine;
    }

    // A page over the real engine with the sources listed and `setName` chosen and shown.
    std::unique_ptr<SoundBrowsePage> openPage(BrowseTestHost& host, Kind kind, const QString& setName) {
        auto page = std::make_unique<SoundBrowsePage>(kind, host);
        page->resize(1040, 720);
        page->rebuildSources(real().packages);
        // The sources have to be listed first, because the index refers to the page's own list.
        // The page is returned once the listing is shown, so callers can read its rows at once.
        choose(*page, real().sourceIndexOf(setName));
        return page;
    }

    // The spy exists before the choice is made, so a listing shown straight away is counted too.
    // If none comes in 20 seconds the test is marked failed but goes on.
    static void choose(SoundBrowsePage& page, int index) {
        QSignalSpy shown(&page, &SoundBrowsePage::listingShown);
        page.chooseSource(index);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, 20000));
    }

    static inline std::unique_ptr<RealBrowseEngine> s_engine;
};

QListView* soundList(SoundBrowsePage& page) {
    return page.findChild<QListView*>(page.kind() == Kind::Programs ? QStringLiteral("ProgramsList")
                                                                    : QStringLiteral("CombisList"));
}
QLabel* labelNamed(SoundBrowsePage& page, const char* name) { return page.findChild<QLabel*>(QString::fromLatin1(name)); }

// Rows are positions in the list as it is shown, so a bank filter changes what they mean. The old
// selection is cleared once, then each row is added to it; the last one given ends up as the
// current row.
void selectRows(SoundBrowsePage& page, const std::vector<int>& rows) {
    QListView* list = soundList(page);
    list->selectionModel()->clearSelection();
    for (int row : rows)
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::Select);
}

// Keeps repeats and order, since `bankTabsFor` is what reduces them to tabs.
QStringList banksOf(const std::vector<ProgramRow>& rows) {
    QStringList banks;
    for (const ProgramRow& row : rows) banks.append(row.bank);
    return banks;
}

// ---- the page's rules as tables ----

TEST_F(MainWindowBrowse, BankTabsListEachNonEmptyBankOnceAfterAllBanks) {
    struct Case {
        const char* name;
        QStringList banks;
        QStringList tabs;
    };
    // In the first case A adds a tab, the empty bank adds none, B adds one and the second A is
    // already there, which leaves All banks, A, B. Tabs follow first appearance and are not
    // sorted.
    const Case cases[] = {
        {"A, empty, B, A", {"A", "", "B", "A"}, {kAllBanks, "A", "B"}},
        {"no rows", {}, {kAllBanks}},
        {"only empty banks", {"", ""}, {kAllBanks}},
        {"case counts", {"a", "A", "a"}, {kAllBanks, "a", "A"}},
        {"first appearance order", {"USER-B", "INT-A", "USER-B"}, {kAllBanks, "USER-B", "INT-A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SoundBrowsePage::bankTabsFor(c.banks), c.tabs);
    }
}

// A row without a bank gets no tab of its own, so it can be seen only under All banks. Bank names
// are compared with their case, matching the tabs, where "a" and "A" are two banks.
TEST_F(MainWindowBrowse, FilterByBankKeepsTheChosenBankExactly) {
    const std::vector<ProgramRow> rows{programIn("A", "one"), programIn("", "two"), programIn("B", "three"),
                                       programIn("A", "four")};
    struct Case {
        const char* name;
        std::optional<QString> tab;
        QStringList names;
    };
    const Case cases[] = {
        {"All banks keeps every row, also the bankless one", kAllBanks, {"one", "two", "three", "four"}},
        {"no tab is All banks", std::nullopt, {"one", "two", "three", "four"}},
        {"a bank in order", QStringLiteral("A"), {"one", "four"}},
        {"another case matches nothing", QStringLiteral("a"), {}},
        {"an unknown bank", QStringLiteral("C"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList names;
        for (const ProgramRow& row : SoundBrowsePage::filterByBank(rows, c.tab)) names.append(row.name);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(MainWindowBrowse, PopOutLinesFitTheirColumns) {
    ProgramRow program = programIn(QStringLiteral("A bank of twenty-five ch"), QStringLiteral("Grand Piano"));
    program.bank = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
    program.slot = QStringLiteral("7");
    program.transfer = QStringLiteral("ROM");
    // The 25 letters do not fit the bank column, so 21 of them and an ellipsis are kept, 22
    // characters in all. The one-digit slot is set to the right of its column, in line with
    // three-digit slots.
    EXPECT_EQ(SoundBrowsePage::popOutLine(program),
              QStringLiteral("ABCDEFGHIJKLMNOPQRSTU\u2026   7  Grand Piano                    ROM"));

    CombiRow combi;
    combi.bank = QStringLiteral("INT-A");
    combi.slot = QStringLiteral("012");
    combi.name = QString(31, QLatin1Char('n'));
    combi.timbres = QStringLiteral("4");
    combi.transfer = QStringLiteral("\u2713 own samples");
    // The name of 31 characters becomes 29 and an ellipsis, 30 in all, so the timbre count and the
    // sample text after it still start in their usual places.
    EXPECT_EQ(SoundBrowsePage::popOutLine(combi), QStringLiteral("INT-A                  012  ") + QString(29, QLatin1Char('n')) +
                                                      QStringLiteral("\u2026 T4  \u2713 own samples"));

    struct Case {
        QString text;
        int width;
        QString fitted;
    };
    // The result has exactly the asked width: shorter text is padded with spaces, text that just
    // fits stays as it is, and longer text gives up one more character for the ellipsis, so "abcd"
    // in 3 becomes "ab" and the ellipsis.
    const Case cases[] = {{"", 3, "   "}, {"abc", 3, "abc"}, {"abcd", 3, "ab\u2026"}, {"ab", 3, "ab "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SoundBrowsePage::fitted(c.text, c.width), c.fitted);
    }
}

TEST_F(MainWindowBrowse, SubtitlesSayWhatTheListingHolds) {
    const BrowseSource own = BrowseSource::ownSet();
    const BrowseSource live = BrowseSource::donor(QStringLiteral("LIVE"), QStringLiteral("1"));
    struct Case {
        const char* name;
        Kind kind;
        int rows;
        BrowseSource source;
        int hidden;
        int edited;
        QString subtitle;
    };
    // A part whose count is 0 is left out along with its separator, and each count chooses
    // singular or plural for itself: 1 row with 1 hidden gives "1 Program" and "1 Init Program
    // hidden". The export note depends on the page and the source, not on the rows, so it appears
    // even with 0 Programs.
    const Case cases[] = {
        {"an imported set", Kind::Programs, 5, live, 0, 0, "5 Programs in LIVE"},
        {"hidden Inits", Kind::Programs, 5, live, 123, 0, "5 Programs in LIVE  \u00B7  123 Init Programs hidden"},
        {"edited Inits", Kind::Combinations, 2, live, 1, 1,
         "2 Combinations in LIVE  \u00B7  1 Init Combination hidden  \u00B7  1 edited Init shown"},
        {"one of each", Kind::Programs, 1, live, 1, 0, "1 Program in LIVE  \u00B7  1 Init Program hidden"},
        {"the set being built, Programs", Kind::Programs, 0, own, 0, 0, "0 Programs in \u2605 Your new set" + kOwnNote},
        {"the set being built, Combinations", Kind::Combinations, 3, own, 0, 0, "3 Combinations in \u2605 Your new set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SoundBrowsePage::subtitleFor(c.kind, c.rows, c.source, c.hidden, c.edited), c.subtitle);
    }
}

// ---- against the real engine ----

TEST_F(MainWindowBrowse, SourcesAreTheNewSetThenTheImportedSetsAndNothingIsChosen) {
    BrowseTestHost host(real().session.get());
    SoundBrowsePage page(Kind::Programs, host);
    page.rebuildSources(real().packages);
    ASSERT_EQ(page.sources().size(), real().packages.size() + 1);
    EXPECT_EQ(page.sources()[0], BrowseSource::ownSet());
    EXPECT_EQ(page.sources()[1], BrowseSource::donor(real().packages[0].name, real().packages[0].id));
    // Listing the sources chooses none of them. The page has not been shown here, and showing it
    // is what makes the first choice.
    EXPECT_FALSE(page.selectedSource());
    EXPECT_EQ(labelNamed(page, "ProgramsEmpty")->text(), "Choose a set above to list its Programs.");
    EXPECT_TRUE(page.programRows().empty());
}

// While sounds are added to one of the user's sets, the set being built is that set.
TEST_F(MainWindowBrowse, WhileAddingTheSetBeingBuiltIsTheUsersOwn) {
    BrowseTestHost host(real().session.get());
    SoundBrowsePage page(Kind::Programs, host);
    // The label is made while the sources are rebuilt, so the session has to carry the set's name
    // only during that call.
    real().session->addingTo = QStringLiteral("LIVE_2024");
    page.rebuildSources(real().packages);
    // Cleared before any assertion can end the test, because the other tests use the same session
    // and would otherwise see this name on their own set.
    real().session->addingTo.clear();
    ASSERT_FALSE(page.sources().empty());
    EXPECT_EQ(page.sources()[0].label, QString::fromUtf8("★ Your set LIVE_2024"));
    // Only the label changes. The source still counts as the set being built, which the page's
    // own-set rules depend on.
    EXPECT_TRUE(page.sources()[0].isOwnSet());
}

// Shown with nothing chosen, the page lists the first imported set instead of asking each time.
TEST_F(MainWindowBrowse, ShownWithNothingChosenItListsTheFirstImportedSet) {
    BrowseTestHost host(real().session.get());
    SoundBrowsePage page(Kind::Programs, host);
    page.rebuildSources(real().packages);
    ASSERT_FALSE(page.selectedSource());
    page.show();
    // Checked directly after `show`, without running the event loop: the choice is made as part of
    // showing, and only the rows come later.
    ASSERT_TRUE(page.selectedSource());
    EXPECT_EQ(*page.selectedSource(), BrowseSource::donor(real().packages[0].name, real().packages[0].id));
    EXPECT_TRUE(QTest::qWaitFor([&page] { return !page.programRows().empty(); }, 30000));
    // A choice the user made stays when the page is shown again.
    page.hide();
    // Source 0 is chosen while the page is hidden. If showing chose the first imported set each
    // time, this choice would be lost.
    page.chooseSource(0);
    page.show();
    EXPECT_TRUE(page.showsOwnSet());
}

TEST_F(MainWindowBrowse, ProgramsListTabsFilterAndPopOut) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Programs, QStringLiteral("LIVE"));
    ASSERT_EQ(page->programRows().size(), 5u);
    // Worked out from the listed rows and not written down, so the test does not depend on how the
    // engine names the banks; only their number is fixed, two and All banks.
    const QStringList tabs = SoundBrowsePage::bankTabsFor(banksOf(page->programRows()));
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(page->bankTabs(), tabs);
    EXPECT_EQ(page->selectedBankTab(), kAllBanks);
    EXPECT_EQ(page->shownProgramRows().size(), 5u);
    EXPECT_TRUE(labelNamed(*page, "ProgramsSubtitle")->text().startsWith("5 Programs in LIVE"));
    EXPECT_TRUE(labelNamed(*page, "ProgramsEmpty")->isHidden());

    // The second bank holds Bass and Lead. `shownProgramRows` follows the tab, while `programRows`
    // keeps the whole listing.
    page->selectBankTab(tabs[2]);
    ASSERT_EQ(page->shownProgramRows().size(), 2u);
    EXPECT_EQ(page->shownProgramRows()[0].name, "Bass");
    // A Ctrl-click on the chosen tab leaves it chosen.
    auto* strip = page->findChild<QListView*>("ProgramsBankTabs");
    const QModelIndex chosen = strip->model()->index(2, 0);
    // A Ctrl-click on a selected item can deselect it in a Qt view, which would leave the strip
    // with no chosen tab. The click goes to the viewport because that is where an item view takes
    // its mouse events.
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::ControlModifier, strip->visualRect(chosen).center());
    EXPECT_EQ(page->selectedBankTab(), tabs[2]);
    EXPECT_TRUE(strip->selectionModel()->isSelected(chosen));
    EXPECT_EQ(page->shownProgramRows().size(), 2u);

    QWidget* window = page->popOut();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->parentWidget(), host.dialogOwner());
    EXPECT_EQ(window->findChild<QLabel*>("plexa.listTitle")->text(), "Programs \u2014 LIVE");
    // Counts the 2 rows under the chosen tab, not the 5 in the set: the window takes over the
    // filter as it was when it was opened.
    EXPECT_EQ(window->findChild<QLabel*>("plexa.listSubtitle")->text(), "2 Programs");
    QAbstractItemModel* lines = window->findChild<QListView*>("plexa.lines")->model();
    ASSERT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(lines->index(0, 0).data().toString(), SoundBrowsePage::popOutLine(page->shownProgramRows()[0]));
    EXPECT_TRUE(lines->index(1, 0).data().toString().contains("Lead"));
    // The window is a child of the host's owner and would otherwise stay until the host goes.
    delete window;
}

// A ROM Program's Size cell says it in words its column holds; the tip says it whole.
TEST_F(MainWindowBrowse, ARomSoundsSizeFitsItsColumnAndItsTipSaysItWhole) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Programs, QStringLiteral("STUDIO"));
    page->resize(1600, 900);
    // The tip is asked for at a point on the row, so the list has to be on screen with its rows
    // laid out.
    page->show();
    ASSERT_EQ(page->programRows().size(), 2u);
    const ProgramRow& row = page->programRows()[0];
    EXPECT_EQ(row.transfer, "ROM");
    EXPECT_EQ(row.size, "in ROM");
    EXPECT_EQ(row.sizeTip, "It plays the keyboard's own samples, which are always on the keyboard: it brings none of its own.");

    QListView* list = soundList(*page);
    const QRect line = list->visualRect(list->model()->index(0, 0));
    // Box 5 is the Size column, worked out with the shared column helpers so that the test follows
    // a change in the widths.
    const QRect sizeBox = rowColumnBoxes(browseColumnWidths(Kind::Programs), line, 12)[5];
    // Measured in the row's fixed-width font, since the list's ordinary font would give a
    // different width.
    EXPECT_LE(QFontMetrics(rowFont({QStringLiteral("mono")}, list->font())).horizontalAdvance(row.size), sizeBox.width());
    // Built by hand so that no real pointer has to rest on the row. It carries the point both in
    // the viewport's coordinates and on the screen, and `sendEvent` handles it before returning,
    // so the tip can be read on the next line.
    QHelpEvent tip(QEvent::ToolTip, sizeBox.center(), list->viewport()->mapToGlobal(sizeBox.center()));
    QApplication::sendEvent(list->viewport(), &tip);
    EXPECT_EQ(QToolTip::text(), row.sizeTip);
    // The tip belongs to the whole application and would still be there for the next test.
    QToolTip::hideText();
}

TEST_F(MainWindowBrowse, ReloadKeepsTheTabWhileItsBankIsStillListed) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Programs, QStringLiteral("LIVE"));
    const QString second = page->bankTabs().value(2);
    page->selectBankTab(second);

    // Loads the chosen set again. The same banks come back, so the tab and its 2 rows have to stay
    // as they were.
    await(page->loadAsync());
    EXPECT_EQ(page->selectedBankTab(), second);
    EXPECT_EQ(page->shownProgramRows().size(), 2u);

    // STUDIO has only the first bank: back to every row.
    choose(*page, real().sourceIndexOf(QStringLiteral("STUDIO")));
    // LIVE's second bank is not in STUDIO. Keeping that tab would leave the page with an empty
    // list and no tab to explain it.
    EXPECT_EQ(page->selectedBankTab(), kAllBanks);
    EXPECT_EQ(page->shownProgramRows().size(), 2u);
    EXPECT_EQ(page->bankTabs().size(), 2);
}

TEST_F(MainWindowBrowse, AListingThatArrivesAfterAnotherSetWasChosenIsDropped) {
    BrowseTestHost host(real().session.get());
    SoundBrowsePage page(Kind::Programs, host);
    page.rebuildSources(real().packages);
    QSignalSpy shown(&page, &SoundBrowsePage::listingShown);
    // The event loop does not run between the two choices, so LIVE's listing is still awaited when
    // STUDIO is chosen. One spy covers both: two signals, or 5 rows instead of 2, would mean the
    // late listing was shown.
    page.chooseSource(real().sourceIndexOf(QStringLiteral("LIVE")));
    page.chooseSource(real().sourceIndexOf(QStringLiteral("STUDIO")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, 20000));
    // The engine answers in order: LIVE's listing came first and was not shown.
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(page.programRows().size(), 2u);
    EXPECT_TRUE(labelNamed(page, "ProgramsSubtitle")->text().startsWith("2 Programs in STUDIO"));
}

// Another set chosen (or followed from the other page while this one is hidden): until its
// listing comes, the rows shown are the set chosen before, and none of them goes to the picker.
TEST_F(MainWindowBrowse, RowsOfTheSetChosenBeforeAreNotAddedWhileTheChosenSetsListingIsAwaited) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Combinations, QStringLiteral("LIVE"));
    auto* add = page->findChild<QPushButton*>("AddCombisButton");
    // `sourceIndexOf` counts the set being built as source 0 and `packages` does not hold it,
    // hence the step back by one.
    const QString live = real().packages[std::size_t(real().sourceIndexOf(QStringLiteral("LIVE")) - 1)].id;
    // Sets the starting point for both halves of the test: one LIVE row is selected, it can be
    // added and the button is on. Without this, the empty selections checked later would prove
    // nothing.
    const auto chooseLiveRow = [&] {
        selectRows(*page, {0});
        ASSERT_EQ(page->selectedPlaceableCombis().size(), 1u);
        EXPECT_EQ(page->selectedPlaceableCombis().front().packageId, live);
        EXPECT_TRUE(add->isEnabled());
    };
    chooseLiveRow();

    // Followed while hidden: nothing is listed yet, LIVE's rows stay in view.
    const engine::BrowseSource studio = page->sources()[std::size_t(real().sourceIndexOf(QStringLiteral("STUDIO")))];
    // The page is not on screen, so it takes the new source without loading it. The 2 rows still
    // belong to LIVE, and adding them now would offer sounds of a set that is no longer the chosen
    // one.
    page->followSource(studio);
    EXPECT_EQ(page->combiRows().size(), 2u);
    EXPECT_TRUE(page->selectedPlaceableCombis().empty());
    EXPECT_FALSE(add->isEnabled());

    // LIVE again, then STUDIO chosen: its listing is on its way.
    choose(*page, real().sourceIndexOf(QStringLiteral("LIVE")));
    chooseLiveRow();
    // Made after LIVE's second listing has been shown, so the first signal it counts is STUDIO's.
    QSignalSpy shown(page.get(), &SoundBrowsePage::listingShown);
    page->chooseSource(real().sourceIndexOf(QStringLiteral("STUDIO")));
    EXPECT_EQ(page->combiRows().size(), 2u);
    EXPECT_TRUE(page->selectedPlaceableCombis().empty());
    EXPECT_FALSE(add->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, 20000));
    // STUDIO has no Combinations, so an empty list shows that its listing has replaced LIVE's 2
    // rows.
    EXPECT_TRUE(page->combiRows().empty());
}

TEST_F(MainWindowBrowse, ARefusedListingKeepsTheRowsAndSaysWhy) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Programs, QStringLiteral("LIVE"));
    const QString subtitle = labelNamed(*page, "ProgramsSubtitle")->text();
    std::vector<PackageRow> withGone = real().packages;
    PackageRow gone;
    // An id the engine has given to no set, so the page can offer this source but its listing is
    // refused.
    gone.id = QStringLiteral("999999");
    gone.name = QStringLiteral("Gone");
    withGone.push_back(gone);
    QSignalSpy shown(page.get(), &SoundBrowsePage::listingShown);
    page->rebuildSources(withGone);
    // Rebuilding loads nothing and keeps the chosen set chosen.
    EXPECT_EQ(page->selectedSource()->label, "LIVE");
    EXPECT_EQ(page->programRows().size(), 5u);
    EXPECT_EQ(shown.count(), 0);

    // The added set is last, and with the set being built at 0 its index equals the number of
    // imported sets: three in the list, so source 3.
    page->chooseSource(static_cast<int>(withGone.size()));
    // Waits for the status line and not for `listingShown`, which a refused listing does not send.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.statusText().isEmpty(); }, 20000));
    EXPECT_TRUE(host.statusText().startsWith("Programs: ")) << host.statusText().toStdString();
    // Longer than the prefix alone, so a reason has to follow it. The words of that reason are
    // left open.
    EXPECT_GT(host.statusText().size(), QStringLiteral("Programs: ").size());
    EXPECT_EQ(page->programRows().size(), 5u);
    EXPECT_EQ(labelNamed(*page, "ProgramsSubtitle")->text(), subtitle);

    // A chosen set that is no longer listed leaves nothing chosen.
    page->rebuildSources(real().packages);
    // The chosen set is missing from the new list, so the choice is dropped and not moved to
    // whichever set now has its index. Nothing is loaded for this either.
    EXPECT_FALSE(page->selectedSource());
    EXPECT_EQ(shown.count(), 0);
}

// A null session is an allowed state: choosing a source and loading both come to an end without a
// listing and without a message in the status line.
TEST_F(MainWindowBrowse, WithoutASessionNothingLoads) {
    BrowseTestHost host(nullptr);
    SoundBrowsePage page(Kind::Combinations, host);
    page.rebuildSources({});
    QSignalSpy shown(&page, &SoundBrowsePage::listingShown);
    page.chooseSource(0);
    await(page.loadAsync());
    EXPECT_EQ(shown.count(), 0);
    EXPECT_TRUE(host.statusText().isEmpty());
}

TEST_F(MainWindowBrowse, AddButtonFollowsPlaceableSelectionAndThePlacingFlag) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Programs, QStringLiteral("LIVE"));
    auto* add = page->findChild<QPushButton*>("AddProgramsButton");
    EXPECT_FALSE(add->isEnabled());
    // Rows 0 and 3 are Grand Piano and Bass, from different banks, so a selection under All banks
    // can span banks.
    selectRows(*page, {0, 3});
    EXPECT_TRUE(add->isEnabled());
    ASSERT_EQ(page->selectedPlaceablePrograms().size(), 2u);
    QSignalSpy added(page.get(), &SoundBrowsePage::addRequested);
    add->click();
    EXPECT_EQ(added.count(), 1);

    // Placing overrides the selection: the button goes off although two rows are still selected,
    // and choosing another row meanwhile does not bring it back.
    page->setPlacing(true);
    EXPECT_FALSE(add->isEnabled());
    selectRows(*page, {1});
    EXPECT_FALSE(add->isEnabled());
    page->setPlacing(false);
    // The row selected during placing counts as soon as placing ends, with no need to select it
    // again.
    EXPECT_TRUE(add->isEnabled());

    // An empty listing of the set being built: nothing to add, and the note on export.
    page->showListing(BrowseSource::ownSet(), EngineSession::Browse<ProgramRow>{});
    EXPECT_FALSE(add->isEnabled());
    // `showListing` is given an empty result directly, so the own-set texts can be checked without
    // placing anything in the shared engine.
    EXPECT_TRUE(labelNamed(*page, "ProgramsSubtitle")->text().endsWith(kOwnNote));
    EXPECT_EQ(labelNamed(*page, "ProgramsEmpty")->text(), "No Programs in this set.");
    EXPECT_FALSE(labelNamed(*page, "ProgramsEmpty")->isHidden());
}

TEST_F(MainWindowBrowse, DetailCardFollowsTheSelectedProgram) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Programs, QStringLiteral("LIVE"));
    EXPECT_EQ(labelNamed(*page, "ProgramDetailName")->text(), "Choose a Program");
    EXPECT_EQ(labelNamed(*page, "ProgramDetailWhere")->text(), "");
    // With nothing selected there is no engine to name, so the pill is hidden and not shown empty.
    EXPECT_TRUE(page->findChild<QFrame*>("ProgramDetailEnginePill")->isHidden());

    selectRows(*page, {1});
    // The rows shown after the filter are the ones the list's positions refer to, so the expected
    // texts are taken from them.
    const ProgramRow row = page->shownProgramRows()[1];
    EXPECT_EQ(labelNamed(*page, "ProgramDetailName")->text(), row.name);
    EXPECT_EQ(labelNamed(*page, "ProgramDetailWhere")->text(), row.bank + " " + row.slot);
    EXPECT_EQ(labelNamed(*page, "ProgramDetailSamples")->text(), row.transfer);
    // The pill is hidden exactly when the row names no engine, whichever of the two the fixture's
    // Program gives.
    EXPECT_EQ(page->findChild<QFrame*>("ProgramDetailEnginePill")->isHidden(), row.engine.isEmpty());

    soundList(*page)->selectionModel()->clearSelection();
    EXPECT_EQ(labelNamed(*page, "ProgramDetailName")->text(), "Choose a Program");
}

// Adding to the user's own set, "★ Your set" lists that set's Combinations and the one placed in it
// at the bank slot the export gives it (not its Set List slot), and counts them all.
TEST(MainWindowBrowseOwnSet, TheUsersOwnSetListsItsSoundsAndThePlacedOnesAtTheirBankSlots) {
    // Uses an engine of its own and not the shared one, because it switches the build mode and
    // places a sound, and both would change what the other tests list.
    flow_test_support::RealFlowEngine engine;
    const QString mine = engine.importSet(engine.keyboardSetFolder("MINE", quorvex::testkit::PcgModel::Nautilus, "m", 128),
                                          "nautilus");
    const auto other = quorvex::testkit::piano_set_folder(
        engine.setsFolder("o"), "OTHER",
        flow_test_support::flowTestKeyboardPcg(quorvex::testkit::PcgModel::Nautilus, {"Organ"}, {"Big Choir"}));
    const QString otherId = engine.importSet(QString::fromStdString(other.root.string()), "nautilus");
    const auto call = [&](const char* method, const engine::Json& params) {
        return await(engine.session->client().callAsync(QString::fromLatin1(method), params));
    };
    call("plexa.set_build_mode", JsonArgs::of("mode", "add", "packageId", mine, "intoSetList", "", "samples", "carry"));
    // The Combination is sent to Set List 001, slot 0, but the reply also gives the bank place it
    // gets there. That place is what the page has to show.
    const engine::Json placed =
        call("plexa.place_object", JsonArgs::of("packageId", otherId, "objectType", "Combination", "deviceBankId", 0,
                                                "slot", 0, "targetSetList", "001", "targetSlot", 0));
    // The place is read from the reply and not written down, so the test does not depend on which
    // free bank slot the engine picks.
    const QString place = QString::fromStdString(placed["placedAt"][0]["place"].get<std::string>());
    ASSERT_FALSE(place.isEmpty()) << placed.dump();
    // Set before the sources are rebuilt, since the label "Your set MINE" is made at that point.
    engine.session->addingTo = QStringLiteral("MINE");
    BrowseTestHost host(engine.session.get());
    SoundBrowsePage page(Kind::Combinations, host);
    page.rebuildSources(await(engine.session->listDonorsAsync()));
    QSignalSpy shown(&page, &SoundBrowsePage::listingShown);
    page.chooseSource(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0; }, 20000));
    QStringList rows;
    for (const CombiRow& row : page.combiRows()) rows.append(row.name + " at " + row.bank + " " + row.slot);
    // The set's own two Combinations come first and the placed one after them, which makes the 3
    // in the subtitle.
    EXPECT_EQ(rows, (QStringList{"Split Stage at A 000", "Layer Pad at A 001", "Big Choir at " + place}));
    EXPECT_TRUE(labelNamed(page, "CombisSubtitle")->text().startsWith(QString::fromUtf8("3 Combinations in ★ Your set MINE")))
        << labelNamed(page, "CombisSubtitle")->text().toStdString();
    // The tabs are made from the rows' banks, so a placed row that gave its Set List as its bank
    // would show up here as a tab.
    EXPECT_FALSE(page.bankTabs().join(" ").contains("Set List")) << page.bankTabs().join(" | ").toStdString();
}

// The Combinations page's card names the Programs the chosen Combination's timbres play, each with
// its bank, as the engine reads them from the set.
TEST_F(MainWindowBrowse, CombinationDetailCardNamesTheProgramsItsTimbresPlay) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Combinations, QStringLiteral("LIVE"));
    EXPECT_EQ(labelNamed(*page, "CombiDetailName")->text(), "Choose a Combination");
    EXPECT_EQ(labelNamed(*page, "CombiDetailTimbres")->text(), "Its timbres and the Programs they play show here.");
    selectRows(*page, {0});
    const CombiRow row = page->shownCombiRows()[0];
    // The record in the fixture names three timbres, but one of them does not play. The count is
    // the number that play, and the card numbers them by their own place: 1 and 3, not 1 and 2.
    EXPECT_EQ(row.timbres, "2");
    EXPECT_EQ(labelNamed(*page, "CombiDetailName")->text(), "Big Split");
    EXPECT_EQ(labelNamed(*page, "CombiDetailWhere")->text(), row.bank + " " + row.slot);
    EXPECT_EQ(labelNamed(*page, "CombiDetailTimbres")->text(),
              "Its 2 timbres that play:\nTimbre 1: A 000 Grand Piano\nTimbre 3: B 001 Lead");
    soundList(*page)->selectionModel()->clearSelection();
    EXPECT_EQ(labelNamed(*page, "CombiDetailName")->text(), "Choose a Combination");

    struct Case {
        const char* name;
        QString timbres;
        std::vector<engine::TimbrePart> parts;
        QString expected;
    };
    // An empty count means the row could not be read and gives no text, while "0" is a real answer
    // and is said in words. A part without a name is shown by its bank and number alone, with the
    // number filled to three digits: 5 becomes "GM 005".
    const Case cases[] = {
        {"a row the engine could not read", "", {}, ""},
        {"no timbre plays", "0", {}, "No timbre plays."},
        {"a General MIDI Program, which no set names", "1", {{2, "GM", 5, ""}}, "Its one timbre that plays:\nTimbre 2: GM 005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CombiRow combi;
        combi.timbres = c.timbres;
        combi.parts = c.parts;
        EXPECT_EQ(SoundBrowsePage::timbresText(combi), c.expected);
    }
}

TEST_F(MainWindowBrowse, RightClicksOpenNoMenuOffRowsOrOnRowsInASetList) {
    BrowseTestHost host(real().session.get());
    auto page = openPage(host, Kind::Combinations, QStringLiteral("LIVE"));
    page->show();
    QListView* list = soundList(*page);
    ASSERT_EQ(page->combiRows().size(), 2u);
    // Makes sure of the condition the first half rests on: these rows are not in a bank only, so a
    // right click on them has no placement to offer.
    EXPECT_FALSE(page->combiRows()[0].bankOnly);
    QSignalSpy menus(page.get(), &SoundBrowsePage::bankPlacementMenuRequested);
    // The first point lies on row 0. The second is near the bottom of the viewport, below the 2
    // rows, where there is no row at all.
    for (const QPoint& at : {list->visualRect(list->model()->index(0, 0)).center(),
                             QPoint(10, list->viewport()->height() - 5)}) {
        // Sent to the viewport, where the list takes its context menu events, with the point given
        // in the viewport's coordinates and on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
    }
    EXPECT_EQ(menus.count(), 0);
    EXPECT_TRUE(labelNamed(*page, "CombisSubtitle")->text().startsWith("2 Combinations in LIVE"));
    EXPECT_FALSE(labelNamed(*page, "CombisSubtitle")->text().contains(kOwnNote));

    // A sound placed in a bank only asks for its placement menu.
    EngineSession::Browse<CombiRow> placed;
    CombiRow row;
    row.bank = QStringLiteral("U-A");
    row.slot = QStringLiteral("004");
    row.name = QStringLiteral("Big Split");
    // This flag is what makes the row answer a right click. The fields after it say where the
    // sound stands and are passed on with the request.
    row.bankOnly = true;
    row.targetSetList = QStringLiteral("000");
    row.targetSlot = QStringLiteral("17");
    row.destination = QStringLiteral("U-A 004");
    placed.rows = {row};
    page->showListing(BrowseSource::ownSet(), placed);
    // Worked out again after the new listing, because the earlier point belonged to the old rows.
    const QPoint at = list->visualRect(list->model()->index(0, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    // The spy has been counting since the first clicks, so exactly 1 also shows that neither of
    // those sent a request late.
    ASSERT_EQ(menus.count(), 1);
    // The order is target Set List, target slot, name, destination and object type. The numbers
    // travel as the row's own text, so "000" keeps its zeros.
    EXPECT_EQ(menus[0], (QVariantList{"000", "17", "Big Split", "U-A 004", "Combination"}));
}

}  // namespace main_window_browse_test
}  // namespace plexa::views
