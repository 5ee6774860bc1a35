// audit: the engine's append-only audit log, kept as a hash chain.
//
// Every audited change (sign-ins, settings, project and set operations) becomes one row of the
// table audit_event in the provenance database. Each row carries the SHA-256 of the previous
// row's hash and its own canonical JSON, and the side file audit.head (next to the database)
// records how many events there are and the last hash, rewritten through a temporary name and a
// rename after each append. verify() walks the chain and compares its end with audit.head, so an
// edited row, a row deleted from the middle and rows cut off the end are all reported. A head that
// goes missing or unreadable is not quietly made again: the append that finds it so records an
// audit_head_lost event, and verify() reports it until an administrator resets the head. The log
// shares the one connection of the provenance database and never leaves a transaction open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class Connection;

// The most events events() hands out at once; a smaller limit than 1 reads as 1.
inline constexpr std::int64_t AUDIT_EVENTS_MAX = 1000;
// prev_hash of the first event.
inline constexpr std::string_view AUDIT_GENESIS_HASH =
    "0000000000000000000000000000000000000000000000000000000000000000";

// What a caller records; the log adds the id, the time, the app version and the chain.
struct AuditEntry {
    std::string action_type;               // "auth_login", "settings_dev_autologin", ...
    std::optional<std::string> user_uuid;  // the acting user's id; absent when nobody is signed in
    std::string role;                      // the acting user's role, "" when nobody is signed in
    std::string target_ref;                // what was changed ("SETTINGS", "PROJECT", "SET <id>")
    std::string source_ref;                // where it came from, "" when not given
    std::string before_summary;
    std::string after_summary;             // the change in words
    std::string outcome = "ok";            // "ok", or "failed" for an operation that did not commit
};

// One stored event.
struct AuditEvent {
    std::int64_t seq = 0;                  // position in the chain, from 1
    std::string event_uuid;
    std::string ts_utc;                    // "2025-03-14T09:26:53.120+00:00"
    std::optional<std::string> user_uuid;
    std::string role;
    std::string action_type;
    std::string target_ref;
    std::string source_ref;
    std::string before_summary;
    std::string after_summary;
    std::string outcome;
    std::string app_version;
    std::string prev_hash;
    std::string hash;

    // The seven keys the app reads, in this order: event_uuid, ts_utc, user_uuid, role,
    // action_type, target_ref, after_summary.
    Json to_json() const;
};

// Result of verify().
struct AuditCheck {
    bool ok = true;
    std::int64_t event_count = 0;       // events examined
    std::vector<std::string> problems;  // one sentence per problem, in chain order
    // When the log began afresh with a new, empty database (its first event says so): a sentence
    // saying when; empty otherwise.
    std::string started_afresh;
};

inline constexpr std::string_view AUDIT_STARTED_AFRESH = "audit_log_started_afresh";

class AuditLog {
public:
    // Creates the table when missing. `conn` stays owned by the provenance database.
    AuditLog(Connection& conn, std::filesystem::path head_sidecar, std::string app_version);
    // The same with the head kept in the folder held as `folder` (the data folder): it is swept,
    // written and renamed through that descriptor.
    AuditLog(Connection& conn, Dir folder, std::filesystem::path head_sidecar, std::string app_version);

    // Appends one event in its own transaction, then rewrites audit.head. RuntimeError when a
    // transaction is open on the connection: an event must never be rolled back after audit.head
    // has counted it. Database and file faults pass through. Returns the event's uuid.
    std::string append(const AuditEntry& entry);

    // Walks the whole chain. A missing or damaged audit.head of a log that holds events (or once
    // had a head) is a problem; so is one an append found, until reset_head.
    AuditCheck verify();

    // For an administrator who has looked into a reported head problem: appends `entry` (its
    // summaries are the log's own: what the reset set aside and where) continuing the table's own
    // end, vouches for the log as it stands and clears the recorded head problem. Returns the
    // event's uuid.
    std::string reset_head(const AuditEntry& entry);
    // The database started afresh (the one before was moved out of its folder): an empty log
    // begins a chain of its own with an event saying so, and audit.head vouches for it from
    // there; the events before it stay in the copies of the database before. Nothing for a log
    // that holds events.
    void start_afresh();

    // The newest events first, at most `limit` (clamped to 1..AUDIT_EVENTS_MAX).
    std::vector<AuditEvent> events(std::int64_t limit);

    const std::filesystem::path& head_sidecar() const noexcept { return head_sidecar_; }

private:
    AuditEvent new_event(const AuditEntry& entry) const;
    void insert_event(AuditEvent& event, std::int64_t seq, const std::string& prev_hash);
    void write_head(std::int64_t count, std::int64_t last_seq, const std::string& last_hash);

    Connection* conn_;
    std::filesystem::path head_sidecar_;
    std::string app_version_;
    Dir folder_;
};

// The chained hash of an event: SHA-256 over prev_hash followed by the canonical JSON of the
// row's content (seq included), as lower-case hex.
std::string audit_event_hash(const AuditEvent& event);

}  // namespace quorvex
