// host_context: what every service of the engine shares: the data and progress folders, the
// provenance database with the audit log and user store on its connection, the engine log, the
// signed-in session and the work to run when the request loop ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "security/auth.hpp"
#include "security/operations.hpp"
#include "service/context/progress_files.hpp"
#include "files/folder/dir.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/data_folder_entries.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/sweep/markers.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class AuditLog;
class OriginStore;

// Files of the data folder.
inline constexpr const char* DATABASE_FILE = "project.brndb";
inline constexpr const char* AUDIT_HEAD_FILE = "audit.head";
inline constexpr const char* DEV_AUTOLOGIN_FLAG_FILE = "dev_autologin.flag";

// Everything the engine and the app keep in the data folder, by a fixed name or a pattern. An entry
// added to the folder is added here, and the start checks it as it checks the others.
inline constexpr DataFolderEntry DATA_FOLDER_ENTRIES[] = {
    {DATABASE_FILE, DataFolderEntry::Kind::File},
    {"project.brndb-wal", DataFolderEntry::Kind::File},
    {"project.brndb-shm", DataFolderEntry::Kind::File},
    {"project.brndb-journal", DataFolderEntry::Kind::File},
    // The database's copies of each day, start and clean end (project.20261229.bak, project.20261229T205500.bak).
    {"project.*.bak", DataFolderEntry::Kind::File},
    {AUDIT_HEAD_FILE, DataFolderEntry::Kind::File},
    {DEV_AUTOLOGIN_FLAG_FILE, DataFolderEntry::Kind::File},
    {ENGINE_LOCK_FILE, DataFolderEntry::Kind::File},
    {MARKER_KEY_FILE, DataFolderEntry::Kind::File},
    {"project.psproj", DataFolderEntry::Kind::File},
    {"project.json", DataFolderEntry::Kind::File},
    {"project_file.json", DataFolderEntry::Kind::File},
    {"last-export.json", DataFolderEntry::Kind::File},
    // A last-export record the engine could not read, kept beside it (last-export.damaged-1.json).
    {"last-export.damaged-*.json", DataFolderEntry::Kind::File},
    // The records of saves and drive trials under way beside the user's files (work_records).
    {"work-*.json", DataFolderEntry::Kind::File},
    {"shell-crash.log", DataFolderEntry::Kind::File},
    {"ui-window.json", DataFolderEntry::Kind::File},
    {"ui-theme.txt", DataFolderEntry::Kind::File},
    {"ui-folder.txt", DataFolderEntry::Kind::File},
    {"slot-colors.json", DataFolderEntry::Kind::File},
    {"logs", DataFolderEntry::Kind::Folder},
    {"logs/engine.log", DataFolderEntry::Kind::File},
    {"logs/engine.log.1", DataFolderEntry::Kind::File},
    {"logs/engine.log.2", DataFolderEntry::Kind::File},
    {"logs/engine.log.3", DataFolderEntry::Kind::File},
    {"logs/engine.log.4", DataFolderEntry::Kind::File},
    {"logs/engine.log.5", DataFolderEntry::Kind::File},
    {"logs/shell-rpc.log", DataFolderEntry::Kind::File},
    {"sample_catalog", DataFolderEntry::Kind::LinkableFolder},
    {"edit_my_set_samples", DataFolderEntry::Kind::LinkableFolder},
    {"Imported sets", DataFolderEntry::Kind::LinkableFolder},
    {"crash", DataFolderEntry::Kind::LinkableFolder},
};

// The files of the data folder the engine writes whole, each through a temporary beside it
// (".<name>.<random>.tmp"): a start removes what a write stopped before its rename left. The app's
// own files are never among them (it may be writing one as the engine starts).
inline constexpr const char* ENGINE_WHOLE_FILES[] = {
    "project.psproj", "project_file.json", "last-export.json", AUDIT_HEAD_FILE, DEV_AUTOLOGIN_FLAG_FILE, MARKER_KEY_FILE,
};

// `$XDG_DATA_HOME/Plexa Studio`, else `~/.local/share/Plexa Studio`. Creates nothing.
fs::path default_data_dir();

// Short version text of the compiler that built the engine ("clang-16.0.6").
std::string compiler_version();

// The one signed-in session. Requests carry no session id: at most one session is open.
class SessionGuard {
public:
    explicit SessionGuard(AuthStore& auth) : auth_(&auth) {}

    // AuthError "Not signed in." without a valid session (an expired one is forgotten); else the
    // request counts as the session's activity. The owner session is exempt from the idle time-out.
    void require_session();
    // require_session, then PermissionError "administrator role required" unless the role is
    // exactly "administrator".
    void require_admin();
    // Makes `session` the current one; `owner` for the session auth.owner_session opened.
    void open(Session session, bool owner);
    // Forgets the current session (the store is not told; auth.logout tells it first).
    void close();
    const std::optional<Session>& current() const noexcept { return session_; }
    bool owner() const noexcept { return owner_; }

private:
    AuthStore* auth_;
    std::optional<Session> session_;
    bool owner_ = false;
};

class HostContext {
public:
    // data_dir absent or empty selects default_data_dir(); the folder is judged, made private,
    // locked and its DATA_FOLDER_ENTRIES judged (own_folder(OwnFolder::Data): DataFolderRefused
    // when it is not its user's alone, DataFolderInUse while another engine uses it), the
    // provenance database, audit log and user store opened, the engine log set up, and the start
    // and the shipped data check logged. `progress_folder`, held by the caller (the engine's
    // private temporary folder), is where progress records go. Faults end construction.
    HostContext(std::optional<fs::path> data_dir, std::optional<Dir> progress_folder = std::nullopt,
                AuthStoreOptions auth = {});
    ~HostContext();
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    const fs::path& data_dir() const noexcept { return data_dir_; }
    // The data folder, held from the start: every file of it is reached from this descriptor.
    const Dir& data_folder() const noexcept { return data_.folder(); }
    // The folder `name` of DATA_FOLDER_ENTRIES (a LinkableFolder) as the start held it: where the
    // user's link there led then, else the folder below the data folder; none when neither stands.
    // What acts in it is given this descriptor, never the folder's path.
    std::optional<Dir> kept_folder(std::string_view name) const { return data_.kept_folder(name); }
    // The folders the engine's own sets lie in, held since the start (the data folder and each
    // folder one of its links led to then), each by every path that named it then: as given, and
    // as the system named it once held. The folders stay the context's.
    using OwnPlace = HeldOwnFolder::Place;
    const std::vector<OwnPlace>& own_places() const noexcept { return data_.places(); }
    // Whether a progress folder is held (the private temporary folder the engine keeps its files in).
    bool holds_progress_folder() const noexcept { return progress_folder_ != nullptr; }
    // Where the progress folder held stands now, for a reply: the folder held, followed through a
    // rename, never the name it was first held by (another folder or a link may stand there by
    // now); none when no path leads to it any more with no link on the way, or none is held.
    std::optional<fs::path> progress_place_now() const;
    // The file in the progress folder, held since the start; absent when there is none (or it
    // could not be opened then).
    std::optional<ProgressFile> progress_path(std::string_view file) const;

    Logger& log() noexcept { return *log_; }
    OriginStore& db() noexcept { return *db_; }
    AuditLog& audit() noexcept { return *audit_; }
    AuthStore& auth() noexcept { return *auth_; }
    SessionGuard& sessions() noexcept { return *sessions_; }

    // False in a release build; otherwise whether dev_autologin.flag exists in the data folder
    // (looked up afresh on every call).
    bool developer_machine() const;
    // A new operation context of the current session, for one audited change.
    OperationContext operation_context();

    // Work to run once when the request loop ends (sample-preview clean-up and the like).
    void add_finishing_step(std::function<void()> step) { finishing_steps_.push_back(std::move(step)); }
    void run_finishing_steps();
    // Work to run once the reply of the request under way is written whole to the app; dropped
    // when it cannot be (the app is gone).
    void after_reply_written(std::function<void()> step) { reply_steps_.push_back(std::move(step)); }
    std::vector<std::function<void()>> take_reply_steps() { return std::exchange(reply_steps_, {}); }

    // The database's copy of a clean end beside it; a copy that cannot be made is logged, and the
    // start's copy stays the newest.
    void keep_database_copy_at_end();
    // Releases the database, the log and the data folder's lock. Nothing is served afterwards.
    void close();

private:
    void check_engine_tables();

    std::shared_ptr<const Dir> progress_folder_;
    fs::path data_dir_;
    // Before the database, with its lock and the folders its links lead to: released only after
    // the database is closed.
    HeldOwnFolder data_;
    std::unique_ptr<OriginStore> db_;
    std::unique_ptr<AuditLog> audit_;
    std::unique_ptr<AuthStore> auth_;
    std::unique_ptr<SessionGuard> sessions_;
    Logger* log_ = nullptr;
    std::vector<std::function<void()>> finishing_steps_;
    std::vector<std::function<void()>> reply_steps_;
};

}  // namespace quorvex
