#include "security/audit.hpp"

#include <algorithm>
#include <cerrno>

#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/hashing.hpp"

namespace quorvex {

namespace {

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
)sql";

#define AUDIT_COLUMNS                                                                                         \
    "seq, event_uuid, ts_utc, user_uuid, role, action_type, target_ref, source_ref, before_summary, after_summary, " \
    "outcome, app_version, prev_hash, hash"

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
    std::int64_t count = 0;
    std::int64_t last_seq = 0;
    std::string last_hash;
};

// Absent when the file does not exist; ValueError when it exists but does not hold a head.
std::optional<ChainHead> read_head(const std::filesystem::path& path) {
    std::string text;
    try {
        text = read_file_text(path);
    } catch (const FileError& fault) {
        if (fault.error_number() == ENOENT) return std::nullopt;
        throw;
    }
    Json data = parse_json(text);
    if (!data.is_object() || !data.contains("count") || !data.contains("last_seq") || !data.contains("last_hash") ||
        !data["count"].is_number_integer() || !data["last_seq"].is_number_integer() || !data["last_hash"].is_string())
        throw ValueError("audit.head does not hold the end of the audit chain");
    return ChainHead{data["count"].get<std::int64_t>(), data["last_seq"].get<std::int64_t>(),
                     data["last_hash"].get<std::string>()};
}

std::string event_name(std::int64_t seq) { return "event " + std::to_string(seq); }

}  // namespace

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
    return sha256_hex(event.prev_hash + dump_json_compact(content));
}

AuditLog::AuditLog(Connection& conn, std::filesystem::path head_sidecar, std::string app_version)
    : conn_(&conn), head_sidecar_(std::move(head_sidecar)), app_version_(std::move(app_version)) {
    Savepoint scope(*conn_);
    conn_->exec(kAuditSchema);
    scope.release();
}

std::string AuditLog::append(const AuditEntry& entry) {
    if (conn_->in_transaction())
        throw RuntimeError("an audit event cannot be written inside an open database transaction");
    // The chain continues from what audit.head vouches for, so rows removed behind its back stay
    // visible as a break even after later events; the database's own end is the fallback when
    // there is no head yet.
    std::optional<ChainHead> head;
    try {
        head = read_head(head_sidecar_);
    } catch (const ValueError&) {
        head.reset();
    }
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

    std::int64_t count = 0;
    Savepoint scope(*conn_);
    {
        Statement last(*conn_, "SELECT seq, hash, (SELECT COUNT(*) FROM audit_event) FROM audit_event ORDER BY seq DESC LIMIT 1");
        std::int64_t last_seq = 0;
        std::string last_hash(AUDIT_GENESIS_HASH);
        std::int64_t rows = 0;
        if (last.step()) {
            last_seq = last.column_int(0);
            last_hash = last.column_text(1);
            rows = last.column_int(2);
        }
        if (head) {
            event.prev_hash = head->last_hash;
            event.seq = std::max(head->last_seq, last_seq) + 1;
            count = head->count + 1;
        } else {
            event.prev_hash = last_hash;
            event.seq = last_seq + 1;
            count = rows + 1;
        }
    }
    event.hash = audit_event_hash(event);
    Statement(*conn_, "INSERT INTO audit_event(" AUDIT_COLUMNS ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind_all(event.seq, event.event_uuid, event.ts_utc, event.user_uuid, event.role, event.action_type,
                  event.target_ref, event.source_ref, event.before_summary, event.after_summary, event.outcome,
                  event.app_version, event.prev_hash, event.hash)
        .run();
    scope.release();
    write_head(count, event.seq, event.hash);
    return event.event_uuid;
}

void AuditLog::write_head(std::int64_t count, std::int64_t last_seq, const std::string& last_hash) {
    Json head = Json::object();
    head["count"] = count;
    head["last_seq"] = last_seq;
    head["last_hash"] = last_hash;
    write_file_atomic(head_sidecar_, std::string_view(dump_json(head)));
}

AuditCheck AuditLog::verify() {
    AuditCheck check;
    std::optional<ChainHead> head;
    bool head_readable = true;
    try {
        head = read_head(head_sidecar_);
    } catch (const ValueError&) {
        head_readable = false;
        check.problems.push_back("audit.head cannot be read, so the end of the log cannot be checked");
    }

    std::int64_t previous_seq = 0;
    std::string previous_hash(AUDIT_GENESIS_HASH);
    Statement rows(*conn_, "SELECT " AUDIT_COLUMNS " FROM audit_event ORDER BY seq");
    while (rows.step()) {
        AuditEvent event = read_event(rows);
        ++check.event_count;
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
        previous_seq = event.seq;
        previous_hash = event.hash;
    }

    if (!head && head_readable && check.event_count > 0)
        check.problems.push_back("audit.head is missing, so the end of the log cannot be checked");
    if (head) {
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
    limit = std::clamp<std::int64_t>(limit, 1, AUDIT_EVENTS_MAX);
    Statement query(*conn_, "SELECT " AUDIT_COLUMNS " FROM audit_event ORDER BY seq DESC LIMIT ?");
    query.bind_all(limit);
    std::vector<AuditEvent> out;
    while (query.step()) out.push_back(read_event(query));
    return out;
}

}  // namespace quorvex
