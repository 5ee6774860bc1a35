// The Logs & Audit page: against the real engine (an imported set's events, a verified chain,
// a signed-in user who is not an administrator) and against the scripted fake engine for the
// reply shapes the real one never gives.
#include "Views/Pages/audit_view.hpp"

#include "Duderu.UI/Themes/theme.hpp"
#include "Shell/Controls/info_bar.hpp"
#include "engine/fake_engine.hpp"
#include "support/await_task.hpp"
#include "support/fixtures/pcg_fixture.hpp"
#include "support/fixtures/set_folder_fixture.hpp"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "service/context/host_context.hpp"
#include "support/engine/engine_process.hpp"

namespace plexa::views {
namespace audit_view_test {

using engine::AuditRow;
using engine::EngineSession;
using engine::Json;
using engine::JsonArgs;
using plexa::testing::await;
using Page = plexa::views::AuditView;
using Severity = shell::InfoBar::Severity;

// The empty label is compared with this text character for character, both on a page that never
// had an engine and on one whose refusal has been lifted.
const QString kNoEvents = QStringLiteral("No audit events recorded yet.");
// RealAuditEngine creates the account with these values and SignedInAsViewer logs in with them, so
// both places must keep using the same pair.
constexpr const char* kViewerName = "viewer";
constexpr const char* kViewerPassword = "viewer-password";

// These three lookups go by Qt object name and give null when no child of that type carries it, so
// renaming a widget in the page means changing the name here too.
QLabel* emptyText(Page& page) { return page.findChild<QLabel*>(QStringLiteral("AuditEmpty")); }
QListView* eventList(Page& page) { return page.findChild<QListView*>(QStringLiteral("AuditList")); }
shell::InfoBar* banner(Page& page) { return page.findChild<shell::InfoBar*>(QStringLiteral("AuditBanner")); }

// Finds the button by its visible text and leaves at the first match. The failure below is reached
// only when no button matched, and being non-fatal it lets the calling test run on.
void clickVerify(Page& page) {
    for (QPushButton* button : page.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Verify integrity")) return button->click();
    ADD_FAILURE() << "no \"Verify integrity\" button";
}

// Builds a small bank file in memory with two named programs. The string is made from a pair of
// iterators, so zero bytes in the binary data do not cut it short.
std::string auditTestPcg() {
    quorvex::testkit::PcgFixture pcg(quorvex::testkit::PcgModel::Nautilus);
    pcg.program_bank(quorvex::testkit::PcgIdentity::internal(0)).count(2).names({"Keys", "Pad"});
    const quorvex::Bytes bytes = pcg.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// One real engine for the suite, started on first use: a data folder that also holds a user
// who is not an administrator, signed in as the owner, with one set imported.
struct RealAuditEngine {
    // Declared before the session because members are destroyed in reverse order: the session goes
    // first, and only then is the folder it works in deleted.
    QTemporaryDir temp;
    std::unique_ptr<EngineSession> session;

    // The order matters: the viewer is written to the data folder, then the engine starts on that
    // folder, then the set is imported through the running engine.
    RealAuditEngine() {
        const QString data = QDir(temp.path()).filePath(QStringLiteral("data"));
        {
            // The engine's requests never add users; its own store does, before the engine runs, at
            // the count the kit's engines hash with.
            quorvex::HostContext host(std::filesystem::path(data.toStdString()), std::nullopt,
                                      quorvex::AuthStoreOptions{{}, quorvex::testkit::ENGINE_TEST_ITERATIONS});
            // The enclosing block ends right after this, so the host context is destroyed before
            // the engine opens the same data folder.
            host.auth().create_user(kViewerName, kViewerPassword, "user");
        }
        // Removes the variable for the whole test process and does not restore it, so a value
        // inherited from the shell cannot reach the session started next.
        qunsetenv("PLEXA_ENGINE");
        session = await(EngineSession::startAsync(nullptr, data));
        const auto set = quorvex::testkit::piano_set_folder(std::filesystem::path(temp.path().toStdString()) / "sets",
                                                            "LIVE", auditTestPcg());
        // This import leaves the "donor_import" event that the first test looks for.
        await(session->client().callAsync(QStringLiteral("donor.import"),
                                          JsonArgs::of("path", QString::fromStdString(set.root.string())),
                                          std::chrono::hours(1)));
    }
    ~RealAuditEngine() { session->client().dispose(); }

    // Waits for the reply before returning, so a test can rely on the request being finished on
    // the next line.
    Json call(const QString& method, std::optional<Json> params = std::nullopt) {
        return await(session->client().callAsync(method, std::move(params)));
    }
};

// Tests that call real() share one engine and therefore one growing log. They compare against a
// fresh query or an earlier snapshot instead of fixed totals, so they do not depend on the order
// they run in. Tests on the fake engine never start the real one.
class AuditView : public ::testing::Test {
protected:
    // Ends the engine when the suite is done. Left to static destruction, the client would be
    // disposed only after main has ended. With no engine started, the reset does nothing.
    static void TearDownTestSuite() { s_engine.reset(); }

    static RealAuditEngine& real() {
        if (!s_engine) s_engine = std::make_unique<RealAuditEngine>();
        return *s_engine;
    }

    static inline std::unique_ptr<RealAuditEngine> s_engine;
};

// Signs the viewer in for one scope and the owner in again after it.
struct SignedInAsViewer {
    RealAuditEngine& engine;
    explicit SignedInAsViewer(RealAuditEngine& real) : engine(real) {
        // The sign-in belongs to the engine session and not to a page, so every page using that
        // session is affected at once.
        engine.call(QStringLiteral("auth.login"), JsonArgs::of("username", kViewerName, "password", kViewerPassword));
    }
    // Runs on an early return from a failed ASSERT as well. Without it, later tests on the shared
    // engine would still be signed in as the viewer.
    ~SignedInAsViewer() { engine.call(QStringLiteral("auth.owner_session")); }
};

TEST_F(AuditView, ListsTheImportsEventsAndVerifiesTheChain) {
    RealAuditEngine& engine = real();
    Page page;
    page.show();
    await(page.initializeAsync(engine.session.get()));

    // Sends the page's own query and parses it with the page's own reader, so this checks that the
    // page lists what the engine returned. The literal parsing results are checked against the
    // fake engine further down. The comparison needs no event to be logged between the two reads.
    const Json recent = engine.call(QStringLiteral("audit.recent"), JsonArgs::of("limit", 300));
    std::vector<AuditRow> expected;
    for (const Json& event : recent["events"]) expected.push_back(Page::readAuditRow(event));
    ASSERT_GE(expected.size(), 3u);  // the first administrator, the owner's sign-in, the import
    EXPECT_EQ(page.rows(), expected);
    EXPECT_EQ(eventList(page)->model()->rowCount(), static_cast<int>(expected.size()));
    // Searches the whole list because other tests on the shared engine may have added events
    // around the import.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const AuditRow& row) {
        return row.actionType == "donor_import" && row.role == "administrator" && !row.tsUtc.isEmpty() &&
               !row.afterSummary.isEmpty();
    }));
    EXPECT_TRUE(eventList(page)->isVisible());
    EXPECT_FALSE(emptyText(page)->isVisible());
    EXPECT_FALSE(banner(page)->isOpen());

    // Both spies are attached after the first listing, so the model reset that filled the list is
    // not counted.
    QSignalSpy status(&page, &Page::status);
    QSignalSpy relisted(eventList(page)->model(), &QAbstractItemModel::modelReset);
    clickVerify(page);
    // A finished check both emits the status and lists the events again. Waiting for the two
    // together keeps the later row comparison from running against a list that is still being
    // refreshed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() == 1 && relisted.count() == 1; }, 10000));
    // The list length serves as the expected number of verified events, which holds while the log
    // fits in the 300 events asked for.
    const QString count = QString::number(expected.size());
    EXPECT_EQ(status[0][0].toString(), "Audit verified: " + count + " event(s), chain intact.");
    EXPECT_TRUE(banner(page)->isOpen());
    EXPECT_TRUE(banner(page)->isVisible());
    EXPECT_EQ(banner(page)->severity(), Severity::Success);
    EXPECT_EQ(banner(page)->title(), "Hash chain intact");
    EXPECT_EQ(banner(page)->message(),
              count + QString::fromUtf8(" event(s) verified — the log has not been altered or truncated."));
    // The refreshed list equals the one before, which also shows that verifying adds no event of
    // its own.
    EXPECT_EQ(page.rows(), expected);

    // Closed by the user, the bar leaves no gap above the table.
    banner(page)->findChild<QPushButton*>(QStringLiteral("PART_CloseButton"))->click();
    EXPECT_FALSE(banner(page)->isOpen());
    // The bar's container has to be hidden too, since a visible container could still take up room
    // in the layout.
    EXPECT_FALSE(banner(page)->parentWidget()->isVisible());
}

TEST_F(AuditView, ShowsTheRefusalToAUserWhoIsNotAnAdministratorInPlaceOfTheList) {
    RealAuditEngine& engine = real();
    Page listed;
    listed.show();
    await(listed.initializeAsync(engine.session.get()));
    // A copy, so the refresh under the viewer cannot change what is compared later.
    const std::vector<AuditRow> before = listed.rows();
    ASSERT_FALSE(before.empty());
    {
        SignedInAsViewer viewer(engine);
        Page fresh;
        fresh.show();
        await(fresh.initializeAsync(engine.session.get()));
        await(listed.refreshAsync());
        // One page has never listed anything and the other already holds rows; the refusal must
        // look the same on both.
        for (Page* page : {&fresh, &listed}) {
            EXPECT_TRUE(emptyText(*page)->isVisible());
            EXPECT_EQ(emptyText(*page)->text(), "administrator role required");
            EXPECT_FALSE(eventList(*page)->isVisible());
        }
        EXPECT_TRUE(fresh.rows().empty());
        EXPECT_EQ(listed.rows(), before);  // kept while the refusal shows

        QSignalSpy status(&listed, &Page::status);
        clickVerify(listed);
        // Waits on the banner because a check that fails emits no status to wait for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner(listed)->isOpen(); }, 10000));
        EXPECT_EQ(banner(listed)->severity(), Severity::Error);
        EXPECT_EQ(banner(listed)->title(), "Could not verify");
        EXPECT_EQ(banner(listed)->message(), "administrator role required");
        EXPECT_EQ(status.count(), 0);
    }
    // Back as the owner, the list returns in place of the refusal.
    await(listed.refreshAsync());
    EXPECT_TRUE(eventList(listed)->isVisible());
    EXPECT_FALSE(emptyText(listed)->isVisible());
    EXPECT_EQ(emptyText(listed)->text(), kNoEvents);
    // Not an exact match, because the sign-ins in between may have added events to the log.
    EXPECT_GE(listed.rows().size(), before.size());
}

// initializeAsync is never called here, so both the button and a refresh must return without an
// engine to ask, and the await must still complete.
TEST_F(AuditView, DoesNothingBeforeItHasAnEngine) {
    Page page;
    page.show();
    QSignalSpy status(&page, &Page::status);
    clickVerify(page);
    await(page.refreshAsync());
    EXPECT_FALSE(banner(page)->isOpen());
    EXPECT_EQ(status.count(), 0);
    EXPECT_TRUE(page.rows().empty());
    EXPECT_TRUE(emptyText(page)->isVisible());
    EXPECT_EQ(emptyText(page)->text(), kNoEvents);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("CrumbAuditView"))->text(), "MORE");
}

// Builds one script line for the fake engine. Only %1 is replaced; {id} stays in the text for the
// fake to handle.
QString replyLine(const QString& result) {
    return QStringLiteral("say {\"id\":{id},\"ok\":true,\"result\":%1}").arg(result);
}

// The message is inserted without JSON escaping, so it must not contain quotes or backslashes.
QString refusalLine(const QString& message) {
    return QStringLiteral("say {\"id\":{id},\"ok\":false,\"error\":{\"type\":\"PermissionError\",\"message\":\"%1\"}}")
        .arg(message);
}

// Seconds wrap at 60 and are padded to two digits, while the summary keeps the full index: event
// 75 gets second 15 and the summary "run 75". The rows therefore stay distinct. A count of 0 gives
// an empty list.
QString manyEvents(int count) {
    QStringList events;
    for (int i = 0; i < count; ++i)
        events.append(QStringLiteral("{\"ts_utc\":\"2026-01-01T00:00:%1+00:00\",\"action_type\":\"validation_run\","
                                     "\"role\":\"administrator\",\"target_ref\":\"VALIDATION\",\"after_summary\":\"run %2\"}")
                          .arg(i % 60, 2, 10, QLatin1Char('0'))
                          .arg(i));
    return "{\"events\":[" + events.join(',') + "]}";
}

TEST_F(AuditView, ListsTheEventsAsTheEngineGivesThem) {
    struct Case {
        const char* name;
        QString reply;
        std::vector<AuditRow> rows;  // checked when `count` is negative
        int count;
        QString shown;               // AuditEmpty's text when it shows, else empty
    };
    // In the second case the number 7 becomes "7", null and absent members become empty, an object
    // is shown as its compact JSON, and the unknown member "extra" is ignored. The last two cases
    // put an error text in the empty label while the rows stay empty.
    const Case cases[] = {
        {"no events", replyLine("{\"events\":[]}"), {}, -1, kNoEvents},
        {"members as their JSON text, missing ones empty",
         replyLine("{\"events\":[{\"ts_utc\":\"2026-05-01T10:00:00.000+00:00\",\"action_type\":\"donor_import\","
                   "\"role\":\"administrator\",\"target_ref\":7,\"after_summary\":null,\"extra\":1},"
                   "{\"ts_utc\":{\"a\":[1,true]},\"role\":2.5}]}"),
         {{"2026-05-01T10:00:00.000+00:00", "donor_import", "administrator", "7", ""},
          {"{\"a\":[1,true]}", "", "2.5", "", ""}},
         -1, {}},
        {"the 300 latest events at once", replyLine(manyEvents(300)), {}, 300, {}},
        {"a reply without events", replyLine("{\"count\":3}"), {}, -1, "The engine's reply has no list 'events'."},
        {"a refusal", refusalLine("administrator role required"), {}, -1, "administrator role required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script reads one request and then answers it. Each case gets its own fake, session
        // and page, so nothing carries over.
        engine::testing::FakeEngine fake("read\n" + c.reply);
        EngineSession session(std::move(fake.client));
        Page page;
        page.show();
        await(page.initializeAsync(&session));
        if (c.count < 0) {
            EXPECT_EQ(page.rows(), c.rows);
        } else {
            EXPECT_EQ(eventList(page)->model()->rowCount(), c.count);
        }
        EXPECT_EQ(emptyText(page)->isVisible(), !c.shown.isEmpty());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(emptyText(page)->text(), c.shown);
        }
        // Grabbing renders the page into a pixmap, which runs the row painting for the odd values
        // as well.
        EXPECT_FALSE(page.grab().isNull());  // the rows paint
        const std::vector<Json> requests = fake.requests();
        // Exactly one request: a refused or malformed reply must not make the page ask again.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["method"], "audit.recent");
        EXPECT_EQ(requests[0]["params"], Json::parse(R"({"limit": 300})"));
        session.client().dispose();
    }
}

TEST_F(AuditView, ReportsEachVerificationInTheBannerAndTheStatus) {
    struct Case {
        const char* name;
        QString reply;
        Severity severity;
        QString title;
        QString message;
        QString status;  // none: the check failed and nothing is refreshed
    };
    const QString intact = QString::fromUtf8(" event(s) verified — the log has not been altered or truncated.");
    // Problems are joined with " · " after the count. With [null,4] the null turns into empty
    // text, which leaves two spaces before the dot. A missing eventCount counts as 0, but one of
    // the wrong type fails the whole check. A broken chain is still a finished check, so it has a
    // status and a refresh.
    const Case cases[] = {
        {"a reply without eventCount reports 0", replyLine("{\"ok\":true}"), Severity::Success, "Hash chain intact",
         "0" + intact, "Audit verified: 0 event(s), chain intact."},
        {"an intact chain", replyLine("{\"ok\":true,\"eventCount\":12,\"problems\":[]}"), Severity::Success,
         "Hash chain intact", "12" + intact, "Audit verified: 12 event(s), chain intact."},
        {"two problems", replyLine("{\"ok\":false,\"eventCount\":7,\"problems\":[\"Event 3 was altered.\",\"The chain ends early.\"]}"),
         Severity::Error, "Hash chain broken",
         QString::fromUtf8("7 event(s) checked. Event 3 was altered. · The chain ends early."),
         "Audit verification FAILED."},
        {"problems that are not texts", replyLine("{\"ok\":false,\"eventCount\":2,\"problems\":[null,4]}"),
         Severity::Error, "Hash chain broken", QString::fromUtf8("2 event(s) checked.  · 4"),
         "Audit verification FAILED."},
        {"a refusal", refusalLine("administrator role required"), Severity::Error, "Could not verify",
         "administrator role required", {}},
        {"a count that is not a number", replyLine("{\"ok\":true,\"eventCount\":\"many\"}"), Severity::Error,
         "Could not verify", "The engine's reply has no whole number 'eventCount'.", {}},
    };
    const QString oneEvent = replyLine(
        "{\"events\":[{\"ts_utc\":\"t\",\"action_type\":\"a\",\"role\":\"r\",\"target_ref\":\"x\",\"after_summary\":\"s\"}]}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three replies are scripted: an empty list for the first load, the verification result,
        // and a list of one event. That last one differs from the first, so whoever receives it
        // can be recognised.
        engine::testing::FakeEngine fake("read\n" + replyLine("{\"events\":[]}") + "\nread\n" + c.reply + "\nread\n" +
                                         oneEvent);
        EngineSession session(std::move(fake.client));
        Page page;
        page.show();
        await(page.initializeAsync(&session));
        QSignalSpy status(&page, &Page::status);
        QSignalSpy relisted(eventList(page)->model(), &QAbstractItemModel::modelReset);
        clickVerify(page);
        // The banner opens in every case, with or without a status, so it is the one signal all
        // cases can wait for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner(page)->isOpen(); }, 10000));
        EXPECT_EQ(banner(page)->severity(), c.severity);
        EXPECT_EQ(banner(page)->title(), c.title);
        EXPECT_EQ(banner(page)->message(), c.message);
        if (c.status.isEmpty()) {
            // The third reply is still there for a call of ours: the check started no refresh.
            const Json third = await(session.client().callAsync(QStringLiteral("audit.recent"), std::nullopt,
                                                                std::chrono::seconds(10)));
            EXPECT_EQ(third["events"].size(), 1u);
            EXPECT_EQ(status.count(), 0);
            EXPECT_EQ(relisted.count(), 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return relisted.count() == 1; }, 10000));
            // Not waited for separately: the page must have emitted the status by the time the
            // list has been reset.
            ASSERT_EQ(status.count(), 1);
            EXPECT_EQ(status[0][0].toString(), c.status);
            EXPECT_EQ(page.rows(), (std::vector<AuditRow>{{"t", "a", "r", "x", "s"}}));
        }
        const std::vector<Json> requests = fake.requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1]["method"], "audit.verify");
        // Passes when params are absent or empty. The key is looked up only after contains has
        // confirmed it.
        EXPECT_FALSE(requests[1].contains("params") && !requests[1]["params"].empty());
        session.client().dispose();
    }
}

TEST_F(AuditView, APageClosedWhileItsCheckRunsIsLeftAlone) {
    engine::testing::FakeEngine fake("read\n" + replyLine("{\"events\":[]}") + "\nread\n" +
                                     replyLine("{\"ok\":true,\"eventCount\":1}") + "\nread\n" +
                                     replyLine("{\"events\":[{}]}"));
    EngineSession session(std::move(fake.client));
    QStringList finished;
    // Collects the client's log lines, which outlive the page and so show when the check finished
    // after the page is gone.
    session.client().onLog = [&finished](const QString& line) { finished.append(line); };
    auto page = std::make_unique<Page>();
    page->show();
    await(page->initializeAsync(&session));
    // The test does not run the event loop between this click and the page's destruction, so the
    // request is still pending when the page goes.
    clickVerify(*page);
    page.reset();  // gone before the check's reply is read
    // The first line belongs to the initial listing and the second to the check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 2; }, 10000));
    EXPECT_TRUE(finished[1].startsWith("audit.verify ok")) << finished[1].toStdString();
    // The third reply is still there for a call of ours: the gone page started no refresh.
    const Json third = await(session.client().callAsync(QStringLiteral("audit.recent"), std::nullopt,
                                                        std::chrono::seconds(10)));
    EXPECT_EQ(third["events"].size(), 1u);
    session.client().dispose();
}

TEST_F(AuditView, RowsAndColumnsFollowTheZoom) {
    engine::testing::FakeEngine fake("read\n" + replyLine("{\"events\":[{\"action_type\":\"a\"},{}]}"));
    EngineSession session(std::move(fake.client));
    Page page;
    page.resize(1100, 720);
    page.show();
    await(page.initializeAsync(&session));
    QListView* list = eventList(page);
    // The top of the second row equals the height of the first, which is why the script supplies
    // two events, the second an empty one.
    const int rowHeight = list->visualRect(list->model()->index(1, 0)).top();
    // The theme is shared by the whole process, so the scale is set back to 1.0 below. That step
    // also checks that the sizes shrink again.
    ui::Theme::instance().setUiScale(2.0);
    const int zoomedHeight = list->visualRect(list->model()->index(1, 0)).top();
    QLabel* timeTitle = nullptr;
    for (QLabel* label : page.findChildren<QLabel*>())
        if (label->text() == "Time (UTC)") timeTitle = label;
    ASSERT_NE(timeTitle, nullptr);
    // The column is 190 wide at scale 1.0, so 190 × 2 = 380.
    EXPECT_EQ(timeTitle->width(), 380);
    ui::Theme::instance().setUiScale(1.0);
    EXPECT_EQ(timeTitle->width(), 190);
    EXPECT_GT(rowHeight, 20);
    // Asks for clear growth without demanding an exact doubling: a row of 30 would have to become
    // taller than 45. The check above against 20 makes sure the base height is a real one.
    EXPECT_GT(zoomedHeight, rowHeight * 3 / 2);
    EXPECT_EQ(list->visualRect(list->model()->index(1, 0)).top(), rowHeight);
    session.client().dispose();
}

}  // namespace audit_view_test
}  // namespace plexa::views
