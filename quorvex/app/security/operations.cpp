#include "security/operations.hpp"

#include <exception>
#include <vector>

#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "security/audit.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

OperationContext::OperationContext(OriginStore& db, AuditLog& audit, std::optional<Session> session)
    : db_(&db), audit_(&audit), session_(std::move(session)) {}

std::string OperationContext::run(std::string_view action, const OpRefs& refs, const Body& body) {
    if (open_transaction_) throw RuntimeError("operations do not nest: " + quoted_text(action) + " was started inside another");
    if (db_->conn().in_transaction())
        throw RuntimeError("an operation cannot start inside an open database transaction");
    std::optional<std::string> user_id;
    std::optional<std::string> session_id;
    if (session_) {
        user_id = session_->user.id;
        session_id = session_->session_id;
    }
    std::string transaction_id = db_->begin_transaction(action, user_id, session_id, refs.summary);
    open_transaction_ = transaction_id;
    try {
        // The body's rows and the commit mark are one database transaction: a failure anywhere,
        // the commit included, takes back every row the body wrote.
        Savepoint rows(db_->conn());
        body(transaction_id);
        db_->commit_transaction(transaction_id);
        rows.release();
    } catch (const std::exception& fault) {
        open_transaction_.reset();
        // Auditing the failure must never replace the fault the caller is waiting for.
        try {
            audit_outcome(action, refs, "failed", refs.summary + " [failed: " + own_fault_name(fault) + "]");
        } catch (const std::exception& audit_fault) {
            Json fields = Json::object();
            fields["action"] = std::string(action);
            fields["error"] = own_fault_name(audit_fault);
            log_event(get_logger(LOGGER_NAME), "audit_warn", fields);
        }
        throw;
    }
    open_transaction_.reset();
    audit_outcome(action, refs, "ok", refs.summary);
    return transaction_id;
}

void OperationContext::audit_outcome(std::string_view action, const OpRefs& refs, const std::string& outcome,
                                     const std::string& summary) {
    AuditEntry entry;
    entry.action_type = std::string(action);
    if (session_) {
        entry.user_uuid = session_->user.id;
        entry.role = session_->user.role;
    }
    entry.target_ref = refs.target_ref.value_or("");
    entry.source_ref = refs.source_ref.value_or("");
    entry.after_summary = summary;
    entry.outcome = outcome;
    audit_->append(entry);
}

Json DonorImportRecord::to_json() const {
    Json out = Json::object();
    out["package_id"] = package_id;
    out["import_session_id"] = import_session_id;
    out["transaction_id"] = transaction_id;
    out["file_count"] = file_count;
    return out;
}

std::string source_file_type(const FileRecord& file) {
    std::string extension = lower_unicode(file.extension);
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return extension.empty() ? "other" : extension;
}

DonorImportRecord record_donor_import(OperationContext& ctx, const DonorRecord& donor,
                                      const std::map<std::string, std::string>& known_digests) {
    std::optional<std::string> user_id;
    if (ctx.session()) user_id = ctx.session()->user.id;

    // Digests first: reading tens of megabytes must not hold the database's write lock.
    std::vector<NewSourceFile> files;
    for (const FileRecord* record : donor.all_records()) {
        NewSourceFile file;
        file.filename = record->name;
        file.full_path = record->path;
        file.file_type = source_file_type(*record);
        file.size_bytes = record->size;
        if (record->sha256 && !record->sha256->empty()) file.sha256 = *record->sha256;
        else if (file.file_type == "pcg" || file.file_type == "ksc") {
            auto known = known_digests.find(record->path);
            file.sha256 = known != known_digests.end() ? known->second : digest_set_file(set_ref_of(donor), name_in_set(donor, *record));
        }
        file.parser_version = std::string(PARSER_VERSION);
        files.push_back(std::move(file));
    }

    DonorImportRecord result;
    auto write = [&](const std::string& transaction_id) {
        OriginStore& db = ctx.db();
        Savepoint scope(db.conn());
        std::string import_session = db.start_import_session(user_id);
        std::string package_id = db.add_source_package(NewSourcePackage{
            .name = donor.name, .root_path = donor.root_path, .imported_by = user_id, .session_id = import_session});
        for (NewSourceFile& file : files) file.package_id = package_id;
        db.add_source_files(files);
        db.finish_import_session(import_session);
        scope.release();
        result = DonorImportRecord{package_id, import_session, transaction_id, static_cast<std::int64_t>(files.size())};
    };
    if (ctx.open_transaction()) {
        write(*ctx.open_transaction());
        return result;
    }
    std::string summary = "Imported set ";
    summary += quoted_text(donor.name);
    summary += " from ";
    summary += donor.root_path;
    ctx.run("donor_import",
            OpRefs{.summary = std::move(summary),
                   .target_ref = "SET " + donor.id,
                   .source_ref = donor.root_path},
            write);
    return result;
}

}  // namespace quorvex
