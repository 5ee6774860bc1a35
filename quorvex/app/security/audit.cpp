/*
 * Writes audit events as linked rows and keeps a small side file that vouches for the end of the
 * chain. The writers append, reset_head and start_afresh refuse an open transaction, read the
 * head, choose a seq and previous hash, insert through insert_event inside a savepoint, commit,
 * and then replace the head through write_head. The one-row table audit_chain remembers inside the
 * database that a head once existed and which head problem is unresolved, so losing the side file
 * does not lose that knowledge. verify only reads: it compares the rows, the head and audit_chain
 * and turns disagreements into sentences.
 */
#include "security/audit.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "files/named/named_places.hpp"
#include "files/own/data_folder_entries.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/temp_names.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/identity/hashing.hpp"
#include "files/whole/whole_file.hpp"

namespace quorvex {

namespace {

// seq has no AUTOINCREMENT because the code assigns it: the number is part of the hashed content
// and has to be known before the insert. The CHECK holds audit_chain to a single row, and INSERT
// OR IGNORE seeds it on the first run while leaving its recorded state alone on later ones.
constexpr std::string_view kAuditSchema = R"sql(
CREATE TABLE IF NOT EXISTS audit_event (
    seq INTEGER PRIMARY KEY,
    event_uuid TEXT NOT NULL UNIQUE,
    ts_utc TEXT NOT NULL,
    user_uuid TEXT,
    role TEXT NOT NULL DEFAULT '',
    action_type TEXT NOT NULL,
    target_ref TEXT NOT NULL DEFAULT '',
    source_ref TEXT NOT NULL DEFAULT '',
    before_summary TEXT NOT NULL DEFAULT '',
    after_summary TEXT NOT NULL DEFAULT '',
    outcome TEXT NOT NULL DEFAULT 'ok',
    app_version TEXT NOT NULL,
    prev_hash TEXT NOT NULL,
    hash TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS audit_chain (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    head_written INTEGER NOT NULL DEFAULT 0,
    head_problem TEXT NOT NULL DEFAULT ''
);
INSERT OR IGNORE INTO audit_chain(id) VALUES (1);
)sql";

// audit.head is a few dozen bytes; anything much larger is not one.
constexpr std::uint64_t kHeadMaxBytes = 64 * 1024;

// The order here is a contract: read_event reads by position 0 to 13, and insert_event binds its
// fourteen values in the same order. It is a macro so that it joins the neighbouring string
// literals at compile time.
#define AUDIT_COLUMNS                                                                                         \
    "seq, event_uuid, ts_utc, user_uuid, role, action_type, target_ref, source_ref, before_summary, after_summary, " \
    "outcome, app_version, prev_hash, hash"

// Expects a row selected with AUDIT_COLUMNS. The stored hash is copied as it stands, not
// recomputed; comparing the two is left to verify.
AuditEvent read_event(const Statement& row) {
    AuditEvent event;
    event.seq = row.column_int(0);
    event.event_uuid = row.column_text(1);
    event.ts_utc = row.column_text(2);
    event.user_uuid = row.column_optional_text(3);
    event.role = row.column_text(4);
    event.action_type = row.column_text(5);
    event.target_ref = row.column_text(6);
    event.source_ref = row.column_text(7);
    event.before_summary = row.column_text(8);
    event.after_summary = row.column_text(9);
    event.outcome = row.column_text(10);
    event.app_version = row.column_text(11);
    event.prev_hash = row.column_text(12);
    event.hash = row.column_text(13);
    return event;
}

// What audit.head says about the end of the chain.
struct ChainHead {
    // Kept apart from last_seq because the two differ once rows are missing: a log that lost event
    // 3 of 5 has last_seq 5 but only 4 rows.
    std::int64_t count = 0;
    std::int64_t last_seq = 0;
    std::string last_hash;
};

// What reading audit.head found: the head, or why there is none (`missing`, or `damage` saying
// why it could not be taken).
struct HeadRead {
    std::optional<ChainHead> head;
    bool missing = false;
    std::string damage;
};

// Opened without following a link and without waiting on a pipe: only a regular file of ours is
// taken. Nothing it meets is thrown: a head that cannot be taken is reported as damaged.
HeadRead read_head(const Dir& folder, const std::filesystem::path& path) {
    HeadRead out;
    std::string text;
    try {
        text = read_private_entry_text(folder, path.filename(), kHeadMaxBytes);
    } catch (const FileError& fault) {
        // Only ENOENT counts as missing. The difference matters in verify, which accepts a missing
        // head for a log that was never written but reports a damaged one in every case.
        if (fault.error_number() == ENOENT) {
            out.missing = true;
            return out;
        }
        out.damage = fault.what();
        return out;
    } catch (const EngineError& fault) {
        out.damage = fault.what();
        return out;
    }
    Json data;
    try {
        data = parse_json(text);
    } catch (const std::exception&) {
        // Text that does not parse becomes JSON null, which fails the is_object test below and so
        // ends as damage like any other wrong content.
        data = nullptr;
    }
    // The order of the tests matters: the object and its three keys are confirmed before any key
    // is indexed, and the types before get converts them.
    if (!data.is_object() || !data.contains("count") || !data.contains("last_seq") || !data.contains("last_hash") ||
        !data["count"].is_number_integer() || !data["last_seq"].is_number_integer() || !data["last_hash"].is_string()) {
        out.damage = "it does not hold the end of the audit chain";
        return out;
    }
    out.head = ChainHead{data["count"].get<std::int64_t>(), data["last_seq"].get<std::int64_t>(),
                         data["last_hash"].get<std::string>()};
    return out;
}

// The end of the chain as the table holds it.
struct TableEnd {
    std::int64_t last_seq = 0;
    std::string last_hash{AUDIT_GENESIS_HASH};
    std::int64_t rows = 0;
};

// An empty table gives no row, so the defaults stand (seq 0, the genesis hash, 0 rows) and the
// first event gets seq 1 without a special case. The count is selected beside the last row so that
// both describe the same state of the table.
TableEnd table_end(Connection& conn) {
    TableEnd end;
    Statement last(conn, "SELECT seq, hash, (SELECT COUNT(*) FROM audit_event) FROM audit_event ORDER BY seq DESC LIMIT 1");
    if (last.step()) {
        end.last_seq = last.column_int(0);
        end.last_hash = last.column_text(1);
        end.rows = last.column_int(2);
    }
    return end;
}

// The part of the head's history that lives in the database and so outlasts the loss of
// audit.head.
struct ChainState {
    // Tells a log that is new from one that has been emptied: both hold no rows, but only the
    // second has this set.
    bool head_written = false;
    // Set by the append that found the head lost; cleared by reset_head or start_afresh, not by
    // later appends.
    std::string head_problem;
};

// Without its row the state reads as a log that has had no head and no problem.
ChainState chain_state(Connection& conn) {
    ChainState state;
    Statement query(conn, "SELECT head_written, head_problem FROM audit_chain WHERE id = 1");
    if (query.step()) {
        state.head_written = query.column_int(0) != 0;
        state.head_problem = query.column_text(1);
    }
    return state;
}

std::string event_name(std::int64_t seq) { return "event " + std::to_string(seq); }

}  // namespace

// An absent user is written as null, so the key is present either way. This form is for display
// and takes no part in the hash, so changing it leaves the chain intact.
Json AuditEvent::to_json() const {
    Json out = Json::object();
    out["event_uuid"] = event_uuid;
    out["ts_utc"] = ts_utc;
    out["user_uuid"] = user_uuid ? Json(*user_uuid) : Json(nullptr);
    out["role"] = role;
    out["action_type"] = action_type;
    out["target_ref"] = target_ref;
    out["after_summary"] = after_summary;
    return out;
}

// Covers each stored column except hash itself. Any change to the keys, the null for an absent
// user or the way the JSON is written would make rows already stored fail verify as altered.
std::string audit_event_hash(const AuditEvent& event) {
    Json content = Json::object();
    content["seq"] = event.seq;
    content["event_uuid"] = event.event_uuid;
    content["ts_utc"] = event.ts_utc;
    content["user_uuid"] = event.user_uuid ? Json(*event.user_uuid) : Json(nullptr);
    content["role"] = event.role;
    content["action_type"] = event.action_type;
    content["target_ref"] = event.target_ref;
    content["source_ref"] = event.source_ref;
    content["before_summary"] = event.before_summary;
    content["after_summary"] = event.after_summary;
    content["outcome"] = event.outcome;
    content["app_version"] = event.app_version;
    // Putting the previous hash in front ties an event to its predecessor: replacing event 4 with
    // a rehashed version changes its hash, and event 5 then no longer continues the chain.
    return sha256_hex(event.prev_hash + dump_json_compact(content));
}

// A bare file name has no parent path, so its head lives in the current folder. head_sidecar is
// copied rather than moved into the delegated call because the folder argument reads it too, and
// the order in which arguments are evaluated is not fixed.
AuditLog::AuditLog(Connection& conn, std::filesystem::path head_sidecar, std::string app_version)
    : AuditLog(conn,
               open_named_folder(head_sidecar.has_parent_path() ? head_sidecar.parent_path()
                                                                  : std::filesystem::path("."), {.make = true}),
               head_sidecar, std::move(app_version)) {}

AuditLog::AuditLog(Connection& conn, Dir folder, std::filesystem::path head_sidecar, std::string app_version)
    : conn_(&conn), head_sidecar_(std::move(head_sidecar)), app_version_(std::move(app_version)),
      folder_(std::move(folder)) {
    // The head's temporaries a run stopped before their rename left (".audit.head.<random>.tmp"): the
    // engine alone writes in its data folder while it holds the folder's lock.
    const std::string prefix = "." + head_sidecar_.filename().string() + ".";
    // For a head named audit.head the prefix is 12 characters long, so only names of exactly 12 +
    // 10 + 4 = 26 characters qualify, and then only if they pass the name, file type and ownership
    // tests. A folder that cannot be listed counts as empty and the sweep does nothing.
    for (const HeldEntry& entry : folder_.list_if_readable().value_or(std::vector<HeldEntry>{}))
        if (entry.name.starts_with(prefix) && entry.name.size() == prefix.size() + 10 + 4 &&
            is_temp_sibling_name(entry.name) && S_ISREG(entry.info.st_mode) && foreign_entry_reason(entry.info).empty())
            (void)folder_.remove_file(entry.name);
    Savepoint scope(*conn_);
    conn_->exec(kAuditSchema);
    scope.release();
}

// Leaves seq, prev_hash and hash unset; insert_event fills them once the place in the chain is
// known. The time is taken here, so order in the log follows seq, not ts_utc.
AuditEvent AuditLog::new_event(const AuditEntry& entry) const {
    AuditEvent event;
    event.event_uuid = new_uuid();
    event.ts_utc = utc_now();
    event.user_uuid = entry.user_uuid;
    event.role = entry.role;
    event.action_type = entry.action_type;
    event.target_ref = entry.target_ref;
    event.source_ref = entry.source_ref;
    event.before_summary = entry.before_summary;
    event.after_summary = entry.after_summary;
    event.outcome = entry.outcome;
    event.app_version = app_version_;
    return event;
}

// Changes the caller's event on purpose: the callers read seq and hash back from it to write the
// head or to link the next event.
void AuditLog::insert_event(AuditEvent& event, std::int64_t seq, const std::string& prev_hash) {
    event.seq = seq;
    event.prev_hash = prev_hash;
    // Must come after seq and prev_hash are set, since the hash covers both.
    event.hash = audit_event_hash(event);
    Statement(*conn_, "INSERT INTO audit_event(" AUDIT_COLUMNS ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind_all(event.seq, event.event_uuid, event.ts_utc, event.user_uuid, event.role, event.action_type,
                  event.target_ref, event.source_ref, event.before_summary, event.after_summary, event.outcome,
                  event.app_version, event.prev_hash, event.hash)
        .run();
}

std::string AuditLog::append(const AuditEntry& entry) {
    // With no transaction open, the savepoint below is the outermost one, so releasing it is the
    // real commit. Inside a caller's transaction the row could still be undone after the head was
    // replaced.
    if (conn_->in_transaction())
        throw RuntimeError("an audit event cannot be written inside an open database transaction");
    // The chain continues from what audit.head vouches for, so rows removed behind its back stay
    // visible as a break even after later events; the database's own end is the fallback when
    // there is no head yet.
    HeadRead read = read_head(folder_, head_sidecar_);
    AuditEvent event = new_event(entry);

    std::int64_t count = 0;
    Savepoint scope(*conn_);
    const TableEnd end = table_end(*conn_);
    const ChainState state = chain_state(*conn_);
    if (read.head) {
        // Taking the larger seq avoids a clash when the table is ahead of the head: head at 5 and
        // table at 6 gives 7. In the opposite case, event 5 deleted and the head still at 5, the
        // new event is 6 and links to the hash of 5, so verify finds the gap.
        insert_event(event, std::max(read.head->last_seq, end.last_seq) + 1, read.head->last_hash);
        // Counted from the head and not from the table, so a row that was removed keeps showing as
        // a difference between the two counts.
        count = read.head->count + 1;
    } else {
        std::int64_t seq = end.last_seq + 1;
        std::string prev = end.last_hash;
        // For a log with no rows and no earlier head this gives seq 1, the genesis hash and a
        // count of 1, and the block below is skipped.
        count = end.rows + 1;
        // A log that holds events, or once had a head, has lost the end its head vouched for:
        // that stays a problem, audited here, until an administrator resets the head.
        if (end.rows > 0 || state.head_written) {
            const std::string problem =
                (read.missing ? "audit.head was missing" : "audit.head could not be read (" + read.damage + ")") +
                " when event " + std::to_string(seq) + " was written, so whether events were cut off the end of " +
                "the log before it cannot be checked";
            // The loss takes a place of its own before the caller's event. With 3 rows and no
            // head, the note becomes event 4, the caller's event becomes 5, and count goes from 4
            // to 5.
            AuditEntry lost;
            lost.action_type = "audit_head_lost";
            lost.target_ref = "AUDIT";
            lost.after_summary = problem;
            lost.outcome = "failed";
            AuditEvent noted = new_event(lost);
            insert_event(noted, seq, prev);
            // The caller's event has to link to the note just inserted, not to the old end of the
            // table.
            prev = noted.hash;
            ++seq;
            ++count;
            // Needed besides the note because this append writes a new head, after which later
            // appends see nothing unusual. The stored text is what keeps verify reporting the
            // loss.
            Statement(*conn_, "UPDATE audit_chain SET head_problem = ? WHERE id = 1").bind_all(problem).run();
        }
        insert_event(event, seq, prev);
    }
    if (!state.head_written) Statement(*conn_, "UPDATE audit_chain SET head_written = 1 WHERE id = 1").run();
    scope.release();
    // Runs after the commit, so the head does not count an event that the database then failed to
    // keep.
    write_head(count, event.seq, event.hash);
    return event.event_uuid;
}

// Differs from append in what it trusts: it continues from the table's own last row and ignores
// the head's values. If the head says 5 and the table ends at 3, the reset becomes event 4, linked
// to event 3, and the new head counts the rows that are left. Gaps in the middle stay visible to
// verify, as no row is renumbered.
std::string AuditLog::reset_head(const AuditEntry& entry) {
    if (conn_->in_transaction())
        throw RuntimeError("an audit event cannot be written inside an open database transaction");
    HeadRead read = read_head(folder_, head_sidecar_);
    AuditEvent event = new_event(entry);
    Savepoint scope(*conn_);
    const TableEnd end = table_end(*conn_);
    const ChainState state = chain_state(*conn_);
    // The reset vouches for the log as the table holds it now, and says what it set aside.
    std::string said = read.head ? "audit.head said the log ended at event " + std::to_string(read.head->last_seq)
                       : read.missing ? std::string("audit.head was missing")
                                      : "audit.head could not be read (" + read.damage + ")";
    // Replaces any summary the caller gave. The recorded problem goes in first because the UPDATE
    // below clears it, and this event is then where it can still be read.
    event.before_summary = state.head_problem.empty() ? said : state.head_problem + "; " + said;
    event.after_summary = "Reset the audit head at event " + std::to_string(end.last_seq + 1);
    insert_event(event, end.last_seq + 1, end.last_hash);
    Statement(*conn_, "UPDATE audit_chain SET head_problem = '', head_written = 1 WHERE id = 1").run();
    scope.release();
    write_head(end.rows + 1, event.seq, event.hash);
    return event.event_uuid;
}

// Has to run before the first append on a new database. An append that found the old head at event
// 40 would continue with 41, and verify would report events 1 to 40 as missing. Once the log has a
// row, this call changes nothing.
void AuditLog::start_afresh() {
    if (conn_->in_transaction())
        throw RuntimeError("an audit event cannot be written inside an open database transaction");
    const HeadRead read = read_head(folder_, head_sidecar_);
    AuditEntry entry;
    entry.action_type = std::string(AUDIT_STARTED_AFRESH);
    entry.target_ref = "AUDIT";
    entry.before_summary = read.head ? "the log before ended at event " + std::to_string(read.head->last_seq) +
                                           "; it stays in the copies of the database before"
                                     : std::string("no log before");
    entry.after_summary = "The project database was not in its folder, so the audit log started afresh";
    AuditEvent event = new_event(entry);
    Savepoint scope(*conn_);
    // Leaves before anything was inserted and before the head is touched, so calling this again is
    // harmless to an existing log.
    if (table_end(*conn_).rows > 0) return;
    insert_event(event, 1, std::string(AUDIT_GENESIS_HASH));
    Statement(*conn_, "UPDATE audit_chain SET head_problem = '', head_written = 1 WHERE id = 1").run();
    scope.release();
    write_head(1, event.seq, event.hash);
}

// The three keys and their types are exactly what read_head demands; a change on one side alone
// makes each head read as damaged. Mode 0600 leaves the file to its owner.
void AuditLog::write_head(std::int64_t count, std::int64_t last_seq, const std::string& last_hash) {
    Json head = Json::object();
    head["count"] = count;
    head["last_seq"] = last_seq;
    head["last_hash"] = last_hash;
    // Through the data folder held since the start: flushed, renamed, then its folder flushed.
    const std::string text = dump_json(head);
    write_whole(folder_, head_sidecar_.filename(), ByteView(std::string_view(text)), {.mode = 0600});
}

// Collects problems instead of stopping at the first, so one call describes the whole log. Nothing
// is repaired or written.
AuditCheck AuditLog::verify() {
    AuditCheck check;
    HeadRead read = read_head(folder_, head_sidecar_);
    const std::optional<ChainHead>& head = read.head;
    if (!read.missing && !head)
        check.problems.push_back("audit.head cannot be read (" + read.damage +
                                 "), so the end of the log cannot be checked");
    const ChainState state = chain_state(*conn_);
    if (!state.head_problem.empty())
        check.problems.push_back(state.head_problem + "; an administrator resets the head (audit.reset_head) once " +
                                 "the cause is known");

    std::int64_t previous_seq = 0;
    std::string previous_hash(AUDIT_GENESIS_HASH);
    Statement rows(*conn_, "SELECT " AUDIT_COLUMNS " FROM audit_event ORDER BY seq");
    while (rows.step()) {
        AuditEvent event = read_event(rows);
        ++check.event_count;
        // For a time such as 2025-03-14T09:26:53.120+00:00 the two cuts give 2025-03-14 and 09:26.
        // The min keeps substr from throwing when the stored text is shorter than 11 characters.
        if (event.seq == 1 && event.action_type == AUDIT_STARTED_AFRESH)
            check.started_afresh = "The log was started afresh on " + event.ts_utc.substr(0, 10) + " at " +
                                   event.ts_utc.substr(std::min<std::size_t>(11, event.ts_utc.size()), 5) +
                                   " UTC, when the project database " +
                                   "was not in its folder and Plexa Studio started with a new, empty one; the events " +
                                   "before are in the copies of the database before.";
        // After event 4, finding 6 reports event 5 alone, and finding 8 reports events 5 to 7. The
        // link is tested only when there is no gap, because a gap already explains why the hashes
        // do not meet.
        if (event.seq != previous_seq + 1) {
            std::string first = std::to_string(previous_seq + 1);
            std::string last = std::to_string(event.seq - 1);
            check.problems.push_back(first == last ? "event " + first + " is missing from the log"
                                                   : "events " + first + " to " + last + " are missing from the log");
        } else if (event.prev_hash != previous_hash) {
            check.problems.push_back(event_name(event.seq) + " does not continue the chain: an earlier event was " +
                                     "removed or replaced");
        }
        if (audit_event_hash(event) != event.hash)
            check.problems.push_back(event_name(event.seq) + " was altered: its content does not match its hash");
        // Carries on from the stored values, not from a recomputed hash, so an edited row is
        // reported once and does not make the rows after it look broken.
        previous_seq = event.seq;
        previous_hash = event.hash;
    }

    // A new log with no rows and no earlier head passes without a problem.
    if (read.missing && (check.event_count > 0 || state.head_written))
        check.problems.push_back(check.event_count > 0
                                     ? "audit.head is missing, so the end of the log cannot be checked"
                                     : "audit.head is missing and the log holds no events, though events were "
                                       "written before: the log may have been emptied");
    if (head) {
        // Only the first mismatch is reported, from the most telling to the least. The last test
        // catches an end with the right number of rows whose final seq or hash is not the one
        // recorded.
        if (head->last_seq > previous_seq) {
            check.problems.push_back("the log was cut short: audit.head says it ends at event " +
                                     std::to_string(head->last_seq) + ", the last event left is " +
                                     std::to_string(previous_seq));
        } else if (head->count != check.event_count) {
            check.problems.push_back("audit.head records " + std::to_string(head->count) + " events, the log holds " +
                                     std::to_string(check.event_count));
        } else if (head->last_seq != previous_seq || head->last_hash != previous_hash) {
            check.problems.push_back("the end of the log does not match audit.head");
        }
    }
    check.ok = check.problems.empty();
    return check;
}

std::vector<AuditEvent> AuditLog::events(std::int64_t limit) {
    // The lower bound matters to SQLite, where a negative LIMIT means no limit at all: -1 becomes
    // 1 here, and 5000 becomes 1000.
    limit = std::clamp<std::int64_t>(limit, 1, AUDIT_EVENTS_MAX);
    Statement query(*conn_, "SELECT " AUDIT_COLUMNS " FROM audit_event ORDER BY seq DESC LIMIT ?");
    query.bind_all(limit);
    std::vector<AuditEvent> out;
    while (query.step()) out.push_back(read_event(query));
    return out;
}

}  // namespace quorvex
