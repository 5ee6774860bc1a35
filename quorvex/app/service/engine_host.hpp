// engine_host: the engine process's one service object and its request loop.
//
// EngineHost holds what the engine keeps between requests: the data and progress folders, the
// provenance database with the audit log and user store on its connection, the engine log, the
// signed-in session, the working project with its undo history, and the caches of the services.
// serve() reads one JSON request a line from standard input and writes one reply line to standard
// output; handle_line() turns a line into a reply and is the one place where faults become error
// replies. Handlers live in the subsystems' own files
// and are registered in handlers.cpp.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/project_schema.hpp"
#include "security/auth.hpp"
#include "service/dispatcher.hpp"
#include "service/progress_files.hpp"
#include "services/operations.hpp"
#include "utils/json_logging.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class AuditLog;
class OriginStore;
struct PcgInventory;
class SampleBrowsing;

// Longest request line the loop accepts; a longer one is refused without being kept in memory.
inline constexpr std::size_t MAX_REQUEST_LINE_BYTES = 16u << 20;

// Files of the data folder.
inline constexpr const char* DATABASE_FILE = "project.brndb";
inline constexpr const char* AUDIT_HEAD_FILE = "audit.head";
inline constexpr const char* DEV_AUTOLOGIN_FLAG_FILE = "dev_autologin.flag";

// `$XDG_DATA_HOME/Plexa Studio`, else `~/.local/share/Plexa Studio`. Creates nothing.
fs::path default_data_dir();

// Short version text of the engine's runtime (the compiler that built it).
std::string runtime_version();

// The file state a kept .PCG inventory was read from.
struct InventoryStamp {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
};

// Settings only tests pass; the engine program builds its host with the defaults.
struct EngineHostTestHooks {
    AuthStoreOptions auth;  // clock and password-hash work of the user store
};

class EngineHost {
public:
    // data_dir absent or empty selects default_data_dir(); the folder is created, the provenance
    // database, audit log and user store opened, the engine log set up, the start and the shipped
    // data check logged, and the working project loaded. Faults end construction.
    explicit EngineHost(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir = std::nullopt,
                        EngineHostTestHooks hooks = {});
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Serves requests from `in_fd` to `out_fd` until input ends. Throws when reading or writing
    // fails (after the finishing step has run).
    void serve(int in_fd = 0, int out_fd = 1);

    // One stripped, non-blank request line in, the reply's JSON text (no line end) out.
    std::string handle_line(std::string_view line);

    // Calls the handler of `method`; ValueError "unknown method '...'" when none serves it.
    Json dispatch(std::string_view method, const Json& params);

    // Work to run once when the request loop ends (sample-preview clean-up and the like).
    void add_finishing_step(std::function<void()> step) { finishing_steps_.push_back(std::move(step)); }

    // Releases the kept states, the database and the log. The host serves nothing afterwards.
    void close();

    const fs::path& data_dir() const noexcept { return data_dir_; }
    const std::optional<fs::path>& progress_dir() const noexcept { return progress_dir_; }
    Logger& log() noexcept { return *log_; }
    Dispatcher& dispatcher() noexcept { return dispatcher_; }
    OriginStore& db() noexcept { return *db_; }
    AuditLog& audit() noexcept { return *audit_; }
    AuthStore& auth() noexcept { return *auth_; }

    // ---- Sign-in and access guards -------------------------------------------------------------
    // AuthError "Not signed in." without a valid session (an expired one is forgotten); else the
    // request counts as the session's activity. The owner session is exempt from the idle time-out.
    void _require_session();
    // _require_session, then PermissionError "administrator role required" unless the role is
    // exactly "administrator".
    void _require_admin();
    // False in a release build; otherwise whether dev_autologin.flag exists in the data folder
    // (looked up afresh on every call).
    bool _developer_machine() const;
    // A new operation context of the current session, for one audited change.
    OperationContext operation_context();

    // ---- Progress files ------------------------------------------------------------------------
    // The file's path in the progress folder; absent when there is none.
    std::optional<fs::path> _progress_path(std::string_view name) const;
    // Writes the donor import record (file-system faults dropped).
    void _write_import_progress(MonotonicTime started, const std::string& phase, double percent,
                                const std::string& detail = "");

    // ---- Working project (project_state.cpp) ---------------------------------------------------
    fs::path _project_path() const;         // project.psproj in the data folder
    fs::path _legacy_project_path() const;  // project.json in the data folder
    // The working project from disk; unreadable files are set aside as ".corrupt" (listed in
    // _set_aside_projects) and a new project is returned when nothing loads.
    Project _load_project();
    // Seals `project` into project.psproj (temporary sibling, then rename). Faults pass through.
    void _save_project();
    // Sets _project_file and _unsaved from project_file.json. After a set-aside it unlinks the
    // user's project file instead, so the new empty project can never be saved over it.
    void _load_project_file_record();
    // Writes project_file.json; file-system faults are logged as project_file_record_warn.
    void _write_project_file_record();
    void _set_project_file(std::optional<fs::path> path);
    void _mark_unsaved();
    // Re-derives stale object fingerprints of the imported sets' libraries; never fails.
    void _refresh_identities(Project& document);

    // Forgets the tidy service's kept states, the Init-object memo and the settled resolutions.
    void _drop_kept_states();

    // ---- State kept between requests -----------------------------------------------------------
    std::optional<Session> session;  // the signed-in session; absent while signed out
    bool _owner_session = false;     // the session was opened by auth.owner_session
    std::map<std::string, std::string> _donor_platform_cache;  // package id -> keyboard platform
    std::map<std::string, DonorRecord> _donors;                // package id -> imported set
    std::map<std::string, std::string> _reimported;            // package id -> package id of a re-import
    std::map<std::string, std::shared_ptr<const PcgInventory>> _inventories;  // .PCG path -> inventory
    std::map<std::string, InventoryStamp> _inventory_stamps;                  // .PCG path -> stamp read
    std::map<std::string, std::shared_ptr<SampleBrowsing>> _sample_browsings;  // set -> sample view
    std::vector<std::string> _undo;         // project snapshots (JSON text), newest last
    std::vector<std::string> _redo;
    std::vector<std::string> _undo_labels;  // in step with _undo
    std::vector<std::string> _redo_labels;
    std::optional<fs::path> _project_file;  // the user's own project file
    bool _unsaved = false;                  // changes not saved into the user's file
    Project project;                        // the working project
    // Working project files set aside as ".corrupt" during start-up, for the app to be told.
    std::vector<fs::path> _set_aside_projects;
    // Kept states of the tidy service.
    std::vector<Json> _tidy_states;
    std::optional<Json> _init_memo;
    std::map<std::string, Json> _settled_resolutions;

private:
    void run_finishing_steps();
    void check_engine_tables();
    std::string reply_for_fault(const Json& id, const std::string& method, const Json& params, double started,
                                const std::exception& fault);

    std::optional<fs::path> progress_dir_;
    fs::path data_dir_;
    std::unique_ptr<OriginStore> db_;
    std::unique_ptr<AuditLog> audit_;
    std::unique_ptr<AuthStore> auth_;
    Logger* log_ = nullptr;
    Dispatcher dispatcher_;
    std::vector<std::function<void()>> finishing_steps_;
};

// Adds every subsystem's handlers to the host's table (handlers.cpp).
void register_handlers(EngineHost& host);

// The process entry: engine_host [data folder]. Returns the exit status.
int engine_main(int argc, char** argv);

}  // namespace quorvex
