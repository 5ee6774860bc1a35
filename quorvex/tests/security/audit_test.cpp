/*
 * Tests that the audit log notices changes made without its knowledge. A test builds a fresh
 * AuditFixture, appends events through AuditLog, may then change the audit_event table with plain
 * SQL or touch audit.head, and asks verify() what it finds. The rows form a chain and the head
 * file holds where the log ended, so a row that was edited, cut off or renumbered disagrees with
 * one or the other. Further tests cover reset_head(), the order and limit of events(), and what
 * append() refuses or stores.
 */
#include "security/audit.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "persistence/origin_store.hpp"
#include "support/engine/store_file.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex {
namespace {

using testkit::TempDir;

// The order of the members matters: the store's file lies in temp, and log is built from
// store.conn(), so each must exist before the next and go away after it.
struct AuditFixture {
    TempDir temp;
    OriginStore store = testkit::store_at(temp / "project.brndb", "1.0.0.0");
    AuditLog log{store.conn(), temp / "audit.head", "1.0.0.0"};

    // Numbering restarts at 1 on each call, so a second call repeats the summaries. In a new log,
    // event i also gets seq i, which the tampering below relies on.
    void append_events(int count) {
        for (int i = 1; i <= count; ++i) {
            AuditEntry entry;
            entry.action_type = "plexa_place";
            entry.user_uuid = "u-1";
            entry.role = "administrator";
            entry.target_ref = "SETLIST 005/" + std::to_string(i);
            entry.after_summary = "Placed sound " + std::to_string(i);
            log.append(entry);
        }
    }
    // Runs on the log's own connection but past AuditLog, so the head file does not follow the
    // change.
    void sql(const std::string& text) { store.conn().exec(text); }
};

// Looks for the words inside any of the problems, so a case need not fix how many there are or
// their order.
bool mentions(const AuditCheck& check, const std::string& words) {
    for (const auto& problem : check.problems)
        if (problem.find(words) != std::string::npos) return true;
    return false;
}

TEST(AuditLog, VerifyReportsEveryKindOfTampering) {
    struct Case {
        const char* name;
        std::function<void(AuditFixture&)> tamper;
        bool ok;
        // Counts the rows still in the table, not those the head remembers: an edit leaves 5, a
        // deletion 4.
        std::int64_t event_count;
        const char* problem;  // words one problem must hold
    };
    const Case cases[] = {
        {"untouched", [](AuditFixture&) {}, true, 5, ""},
        {"one row's summary edited",
         [](AuditFixture& f) { f.sql("UPDATE audit_event SET after_summary = 'nothing happened' WHERE seq = 3"); },
         false, 5, "event 3 was altered"},
        {"one row's user edited",
         [](AuditFixture& f) { f.sql("UPDATE audit_event SET user_uuid = NULL WHERE seq = 1"); }, false, 5,
         "event 1 was altered"},
        {"last row deleted", [](AuditFixture& f) { f.sql("DELETE FROM audit_event WHERE seq = 5"); }, false, 4,
         "cut short"},
        {"middle row deleted", [](AuditFixture& f) { f.sql("DELETE FROM audit_event WHERE seq = 3"); }, false, 4,
         "event 3 is missing"},
        {"first row deleted and the rest renumbered",
         [](AuditFixture& f) {
             // Rows 2 to 5 become 1 to 4, so the numbers show no gap and the broken chain has to
             // give the deletion away.
             f.sql("DELETE FROM audit_event WHERE seq = 1; UPDATE audit_event SET seq = seq - 1");
         },
         false, 4, "does not continue the chain"},
        {"head file removed", [](AuditFixture& f) { std::filesystem::remove(f.temp / "audit.head"); }, false, 5,
         "audit.head is missing"},
        {"head file garbled", [](AuditFixture& f) { testkit::write_file(f.temp / "audit.head", "{\"count\": "); },
         false, 5, "audit.head cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuditFixture fixture;
        fixture.append_events(5);
        c.tamper(fixture);
        AuditCheck check = fixture.log.verify();
        EXPECT_EQ(check.ok, c.ok);
        EXPECT_EQ(check.event_count, c.event_count);
        if (c.ok) {
            EXPECT_TRUE(check.problems.empty());
        } else {
            // front() on an empty list is undefined, hence the test for empty before the first
            // problem is printed.
            EXPECT_TRUE(mentions(check, c.problem)) << (check.problems.empty() ? "" : check.problems.front());
        }
    }
}

TEST(AuditLog, RowsCutOffStayVisibleAfterLaterEvents) {
    AuditFixture fixture;
    fixture.append_events(4);
    fixture.sql("DELETE FROM audit_event WHERE seq IN (3, 4)");
    // Two rows are gone and two are added, so the count is back at 4 and looks right by itself;
    // verify() must still fail.
    fixture.append_events(2);
    AuditCheck check = fixture.log.verify();
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.event_count, 4);
}

TEST(AuditLog, EmptyLogWithoutHeadIsIntactAndSurvivesReopening) {
    AuditFixture fixture;
    // No rows and no head file is the normal state of a new log, not a sign of tampering.
    AuditCheck empty = fixture.log.verify();
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.event_count, 0);
    fixture.append_events(3);
    // A second AuditLog on the same table and head must carry on the first one's chain: 3 events
    // and 1 more make 4.
    AuditLog reopened(fixture.store.conn(), fixture.temp / "audit.head", "1.0.0.1");
    AuditEntry entry;
    entry.action_type = "auth_logout";
    reopened.append(entry);
    AuditCheck check = reopened.verify();
    EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.event_count, 4);
}

TEST(AuditLog, AResetVouchesForTheLogAsItStandsAndSaysWhatItSetAside) {
    AuditFixture fixture;
    fixture.append_events(5);
    fixture.sql("DELETE FROM audit_event WHERE seq > 3");
    // The log must be broken at this point, or the reset would prove nothing.
    ASSERT_FALSE(fixture.log.verify().ok);
    AuditEntry entry;
    entry.action_type = "audit_reset_head";
    entry.user_uuid = "u-1";
    // The reset is itself written as an event: 3 rows remain, so it becomes event 4. Both
    // summaries checked below come from reset_head(), as the entry leaves them unset.
    fixture.log.reset_head(entry);
    AuditCheck check = fixture.log.verify();
    EXPECT_TRUE(check.ok) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.event_count, 4);
    AuditEvent reset = fixture.log.events(1).at(0);
    EXPECT_EQ(reset.seq, 4);
    EXPECT_EQ(reset.before_summary, "audit.head said the log ended at event 5");
    EXPECT_EQ(reset.after_summary, "Reset the audit head at event 4");

    // The table emptied with its head gone: the log's record that events were written remains.
    fixture.sql("DELETE FROM audit_event");
    std::filesystem::remove(fixture.temp / "audit.head");
    EXPECT_TRUE(mentions(fixture.log.verify(), "the log may have been emptied"));
}

TEST(AuditLog, EventsAreNewestFirstWithTheLimitClamped) {
    AuditFixture fixture;
    fixture.append_events(5);
    struct Case { std::int64_t limit; std::size_t expected; };
    // Limits of 0 and -7 are raised to 1, and a million returns just the 5 events there are.
    for (const Case& c : {Case{2, 2}, Case{0, 1}, Case{-7, 1}, Case{1'000'000, 5}}) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(fixture.log.events(c.limit).size(), c.expected);
    }
    auto events = fixture.log.events(2);
    EXPECT_EQ(events[0].after_summary, "Placed sound 5");
    EXPECT_EQ(events[1].after_summary, "Placed sound 4");
    // The uuid and the time differ from run to run and are taken from the event itself. The rest
    // is fixed to the letter: key order, spacing, and the absence of seq and the unset
    // before_summary.
    EXPECT_EQ(dump_json(events[0].to_json()),
              "{\"event_uuid\": \"" + events[0].event_uuid + "\", \"ts_utc\": \"" + events[0].ts_utc +
                  "\", \"user_uuid\": \"u-1\", \"role\": \"administrator\", \"action_type\": \"plexa_place\", "
                  "\"target_ref\": \"SETLIST 005/5\", \"after_summary\": \"Placed sound 5\"}");
}

TEST(AuditLog, RefusesToAppendInsideAnOpenTransaction) {
    AuditFixture fixture;
    // Lives to the end of the test, so append() meets an open transaction. A rollback would undo a
    // row but not a change to a file such as audit.head.
    Savepoint scope(fixture.store.conn());
    AuditEntry entry;
    entry.action_type = "x";
    EXPECT_THROW(fixture.log.append(entry), RuntimeError);
}

TEST(AuditLog, HostileTextIsStoredAsGiven) {
    AuditFixture fixture;
    AuditEntry entry;
    entry.action_type = "auth_login";
    // Pasted into the SQL text, this would close the string and drop the table; it must come back
    // unchanged.
    entry.target_ref = "USER x'); DROP TABLE audit_event; --";
    fixture.log.append(entry);
    auto events = fixture.log.events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target_ref, entry.target_ref);
    EXPECT_TRUE(fixture.log.verify().ok);
}

}  // namespace
}  // namespace quorvex
