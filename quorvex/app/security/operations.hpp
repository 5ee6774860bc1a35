// operations: audited operation scopes and the recording of imported sets.
//
// Every request that changes the project or the provenance database runs its change through
// OperationContext::run: it opens an op_transaction row, hands its id to the change, marks the
// row committed when the change returns and writes one audit event for the signed-in user. The
// change's own rows and the commit mark are written in one database transaction, so a change that
// throws leaves none of its rows behind and its op_transaction row uncommitted (for which
// discard_rows_of_failed_operation stays callable and finds nothing more); it is audited as failed,
// and its fault passes on unchanged. record_donor_import
// writes an imported set's package, import session and file rows in one transaction, inside the
// caller's open operation or as an operation of its own.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "models/project_schema.hpp"
#include "security/auth.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class AuditLog;
class OriginStore;

// The parser version recorded with every imported file.
inline constexpr std::string_view PARSER_VERSION = "1";

// What an operation is about. `summary` is the change in words; the references are optional.
struct OpRefs {
    std::string summary;
    std::optional<std::string> target_ref;  // "PROJECT", "SETTINGS", "SET <id>", "SETLIST 005", ...
    std::optional<std::string> source_ref;  // where the change came from, when it has a source
};

class OperationContext {
public:
    using Body = std::function<void(const std::string& transaction_id)>;

    // Made anew for each change from the engine host's database, audit log and session.
    OperationContext(OriginStore& db, AuditLog& audit, std::optional<Session> session);

    // Runs `body` once inside an audited operation and returns the operation's transaction id.
    // The fault of a failing body is rethrown unchanged after the failure has been audited; the
    // op_transaction row then stays uncommitted and every row the body wrote or deleted is as it
    // was. The body must not write audit events (they refuse an open transaction).
    std::string run(std::string_view action, const OpRefs& refs, const Body& body);

    // The transaction id of the operation whose body is running, if any.
    const std::optional<std::string>& open_transaction() const noexcept { return open_transaction_; }

    OriginStore& db() noexcept { return *db_; }
    const std::optional<Session>& session() const noexcept { return session_; }

private:
    void audit_outcome(std::string_view action, const OpRefs& refs, const std::string& outcome,
                       const std::string& summary);

    OriginStore* db_;
    AuditLog* audit_;
    std::optional<Session> session_;
    std::optional<std::string> open_transaction_;
};

// What record_donor_import recorded.
struct DonorImportRecord {
    std::string package_id;         // the source_package row's id
    std::string import_session_id;  // the import_session row's id
    std::string transaction_id;     // the operation it was recorded in
    std::int64_t file_count = 0;    // source_file rows written

    // {"package_id", "import_session_id", "transaction_id", "file_count"}.
    Json to_json() const;
};

// The file type recorded for a file: its extension lower-cased without the dot, else "other".
std::string source_file_type(const FileRecord& file);

// Records the scanned set: one source_package row (named after the set, its root_path, the
// signed-in user), an import_session started and finished, and one source_file row per file of
// all_records() (digests of .PCG and .KSC files computed from disk, samples keep the record's
// digest or ""), all in one transaction. Inside an open operation of `ctx` it joins that
// operation; alone it runs as the operation "donor_import". Faults pass through, and nothing is
// stored when one occurs. `known_digests` (by file path) are digests the caller took of bytes it
// read whole from those files, used instead of reading them again.
DonorImportRecord record_donor_import(OperationContext& ctx, const DonorRecord& donor,
                                      const std::map<std::string, std::string>& known_digests = {});

}  // namespace quorvex
