#include "service/context/host_context.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <fcntl.h>

#include "core/edit/operation_types.hpp"
#include "core/engine/build_stamp.hpp"
#include "core/engine/engine_tables.hpp"
#include "core/sets/set_shown_names.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "security/audit.hpp"
#include "service/context/progress_files.hpp"
#include "service/context/request_faults.hpp"
#include "files/named/named_places.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/temp_and_cache_choice.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/sweep/markers.hpp"
#include "files/records/work_records.hpp"
#include "files/whole/whole_file.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

fs::path default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Plexa Studio";
    const char* home = std::getenv("HOME");
    fs::path base = (home && *home) ? fs::path(home) : fs::current_path();
    return base / ".local" / "share" / "Plexa Studio";
}

std::string compiler_version() {
#if defined(__clang__)
    return "clang-" + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return "gcc-" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "c++";
#endif
}

// ---- Session --------------------------------------------------------------------------------------

void SessionGuard::require_session() {
    if (!session_) throw AuthError("Not signed in.");
    if (auth_->session_expired(*session_, !owner_)) {
        session_.reset();
        throw AuthError("Not signed in.");
    }
    auth_->touch(*session_);
}

void SessionGuard::require_admin() {
    require_session();
    if (session_->user.role != ADMINISTRATOR_ROLE) throw PermissionError("administrator role required");
}

void SessionGuard::open(Session session, bool owner) {
    session_ = std::move(session);
    owner_ = owner;
}

void SessionGuard::close() {
    session_.reset();
    owner_ = false;
}

// ---- Host ------------------------------------------------------------------------------------------

namespace {

// Every imported set as the provenance records hold it: a read of a few rows, never of a set.
// A database that cannot answer leaves the words to the sets the project holds. Asked for each
// sentence that names a set, so its statement is compiled once; a sentence made on another thread
// waits its turn at it.
class ImportedSetsRecorded {
public:
    explicit ImportedSetsRecorded(OriginStore& db) : db_(&db) {}

    std::vector<SetToName> operator()() {
        std::vector<SetToName> sets;
        const std::lock_guard<std::mutex> hold(lock_);
        try {
            if (!query_) query_.emplace(db_->conn(), "SELECT id, name, root_path FROM source_package ORDER BY imported_at DESC");
            const CachedStatement read(*query_);
            while (read->step()) sets.push_back({read->column_text(0), read->column_text(1), read->column_text(2), {}});
        } catch (const DatabaseError&) {
            return {};
        }
        return sets;
    }

private:
    OriginStore* db_;
    std::mutex lock_;
    std::optional<Statement> query_;
};

}  // namespace

HostContext::HostContext(std::optional<fs::path> data_dir, std::optional<Dir> progress_folder,
                         AuthStoreOptions auth) {
    // Every service that applies a recipe stands on this context.
    operation_types::register_all();
    data_dir_ = (data_dir && !data_dir->empty()) ? *data_dir : default_data_dir();
    // The progress folder is held from the start: every record goes through its descriptor.
    if (progress_folder && progress_folder->valid()) {
        progress_folder_ = std::make_shared<const Dir>(std::move(*progress_folder).held_private());
    }
    // From here on every file of the folder is reached through the folder held now (and the folders
    // its links lead to, held with it): one renamed away and replaced later leads nothing elsewhere.
    data_ = own_folder(OwnFolder::Data, {.at = data_dir_, .entries = DATA_FOLDER_ENTRIES});
    // What proves a leftover the engine's own must outlast the temporary folder a reboot empties.
    set_marker_key_folder(data_.folder());
    // Work under way beside the user's files is recorded here, for the next start to sweep.
    set_work_record_folder(data_.folder(), &write_record_whole);
    // The database is opened through the held folder; its sentences name it at the folder's real path.
    db_ = std::make_unique<OriginStore>(data_.folder().copy(), look_at_named(data_dir_, {.look = false, .faults = true, .place = true, .or_named = true}).place / DATABASE_FILE,
                                        APP_VERSION);
    audit_ = std::make_unique<AuditLog>(db_->conn(), data_.folder().copy(), data_dir_ / AUDIT_HEAD_FILE, APP_VERSION);
    // A new, empty database begins a log of its own: the one before stays in its copies.
    if (!db_->started_afresh().empty()) audit_->start_afresh();
    auth_ = std::make_unique<AuthStore>(db_->conn(), *audit_, std::move(auth));
    sessions_ = std::make_unique<SessionGuard>(*auth_);
    // Every word naming a set names it among the imported sets as the records hold them at that
    // moment: one import after another, no set list read between, still names the two apart.
    ask_imported_sets_of([asked = std::make_shared<ImportedSetsRecorded>(*db_)] { return (*asked)(); });
    log_ = &configure_engine_logger(data_.folder());
    set_log_detail(developer_machine());
    Json start = Json::object();
    start["version"] = APP_VERSION;
    start["data"] = data_dir_.string();
    start["compiler"] = compiler_version();
    log_event(*log_, "engine_start", start);
    // Told once: where the temporary files went, when a place before it could not hold them.
    if (const std::optional<std::string> passed = private_temp_places_passed_over())
        log_event(*log_, "temp_places_passed_over", Json::object({{"message", *passed}}));
    if (!db_->start_copy_fault().empty())
        log_event(*log_, "database_copy_failed", Json::object({{"message", db_->start_copy_fault()}}));
    if (!db_->started_afresh().empty())
        log_event(*log_, "database_started_afresh", Json::object({{"message", db_->started_afresh()}}));
    check_engine_tables();
}

HostContext::~HostContext() {
    ask_imported_sets_of({});
    // A later user of the marker key in this process (a test of its own) does not find this data
    // folder's, which may be gone by then.
    set_marker_key_folder(Dir());
    set_work_record_folder(Dir(), nullptr);
}

// The shipped-data check is reported, never fatal: an engine with a damaged data file still
// starts and says so in its log and in engine.info.
void HostContext::check_engine_tables() {
    Json fields = Json::object();
    try {
        Json report = health(false);
        fields["ok"] = report["ok"];
        fields["missing"] = report["missing"];
        fields["damaged"] = report["damaged"];
    } catch (const std::exception& fault) {
        fields = Json::object();
        fields["ok"] = false;
        fields["error"] = fault_type_name(fault);
    }
    log_event(*log_, "engine_tables", fields);
}

std::optional<fs::path> HostContext::progress_place_now() const {
    if (!progress_folder_) return std::nullopt;
    return current_place(*progress_folder_);
}

std::optional<ProgressFile> HostContext::progress_path(std::string_view file) const {
    return quorvex::progress_path(progress_folder_, std::string(file));
}

bool HostContext::developer_machine() const {
    if (RELEASE_BUILD) return false;
    const UniqueFd fd = data_.folder().open(DEV_AUTOLOGIN_FLAG_FILE, O_RDONLY | O_NONBLOCK);
    if (!fd.valid()) return false;
    return held_regular_status(fd).has_value();
}

OperationContext HostContext::operation_context() { return OperationContext(*db_, *audit_, sessions_->current()); }

void HostContext::run_finishing_steps() {
    for (auto& step : finishing_steps_) step();
}

void HostContext::keep_database_copy_at_end() {
    try {
        db_->keep_copy_at_end();
    } catch (const std::exception& fault) {
        Json fields = Json::object();
        fields["error"] = fault_type_name(fault);
        fields["message"] = std::string(fault.what());
        log_event(*log_, "database_copy_failed", fields);
    }
}

void HostContext::close() {
    ask_imported_sets_of({});
    db_->close();
    if (log_ && log_->handler) {
        std::shared_ptr<RotatingFileHandler> handler = std::move(log_->handler);
        log_->handler.reset();
        handler->close();
    }
    data_.release();
}

}  // namespace quorvex
