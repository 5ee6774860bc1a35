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
#include "files/dir.hpp"
#include "utils/faults.hpp"
#include "files/json_logging.hpp"
#include "files/dir_sweep.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class AuditLog;
class OriginStore;

// Files of the data folder.
inline constexpr const char* DATABASE_FILE = "project.brndb";
inline constexpr const char* AUDIT_HEAD_FILE = "audit.head";
inline constexpr const char* DEV_AUTOLOGIN_FLAG_FILE = "dev_autologin.flag";
inline constexpr const char* ENGINE_LOCK_FILE = "engine.lock";

// Start-up refused: another engine holds the data folder's lock. The message is the one sentence
// the user reads.
QUORVEX_FAULT(DataFolderInUse, RuntimeError)
// Start-up refused: the data folder is not the engine user's alone (another user owns it or may
// write in it, or a link stands at one of the engine's files in it). One sentence naming it.
QUORVEX_FAULT(DataFolderRefused, RuntimeError)

// One entry the engine or the app keeps in the data folder.
struct DataFolderEntry {
    enum class Kind {
        File,            // a file, never through a link
        Folder,          // a folder, never through a link
        LinkableFolder,  // a folder, or a link to one that the user made (a library on a bigger disk)
    };
    const char* name;  // relative to the data folder; one '*' in it stands for any text
    Kind kind;
};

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
    // The records of saves and drive trials under way beside the user's files (work_records).
    {"work-*.json", DataFolderEntry::Kind::File},
    {"shell-crash.log", DataFolderEntry::Kind::File},
    {"ui-window.json", DataFolderEntry::Kind::File},
    {"ui-theme.txt", DataFolderEntry::Kind::File},
    {"ui-folder.txt", DataFolderEntry::Kind::File},
    // The app's mark of an export whose result it has not yet shown and closed.
    {"ui-export.json", DataFolderEntry::Kind::File},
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

// Makes `folder` the engine's private data folder: created 0700 (missing parents 0700 as well,
// whatever the umask), then held (opened from "/" with no link followed, and seen to be the
// folder the path names), judged and an existing one tightened to 0700 through that descriptor.
// DataFolderRefused for a folder another user owns, one that group or others may write in, a link
// someone else made, or one below a parent another user may change (another's, or open to
// writing and not sticky; root's are the system's); file faults reach the caller. The folder held.
Dir prepare_data_folder(const fs::path& folder);
// DataFolderRefused, in a sentence naming it, when the entry is not the user's own: another
// account's, a file with a second name (a hard link), or a link (for a LinkableFolder: a link
// another account made, or one leading to a folder another account owns or may write in). An entry
// of the user's own is made private (0600, a folder 0700) when it is wider. Nothing when absent.
// Judged and tightened through the held folder's descriptor.
void check_data_folder_entry(const Dir& folder, const DataFolderEntry& entry);
// check_data_folder_entry for every DATA_FOLDER_ENTRIES entry, a pattern's for every name it matches.
void check_data_folder_entries(const Dir& folder);

// An advisory lock (flock) on engine.lock in the held data folder, held while the object lives, so that two
// engines never work on one data folder: one would save over what the other imported. The lock
// goes with the descriptor, so a crashed engine leaves no stale lock behind.
class DataFolderLock {
public:
    // DataFolderInUse when another holds the lock; DataFolderRefused when the lock file is not the
    // user's own (check_data_folder_entry); file faults reach the caller.
    explicit DataFolderLock(const Dir& folder);
    ~DataFolderLock() { release(); }
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    void release() noexcept;

private:
    UniqueFd fd_{-1};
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
    // data_dir absent or empty selects default_data_dir(); the folder is made private
    // (prepare_data_folder: DataFolderRefused when it is not its user's alone) and locked
    // (DataFolderInUse while another engine uses it, before anything in it is touched), its entries
    // checked (check_data_folder_entries), the
    // provenance database, audit log and user store opened, the engine log set up, and the start
    // and the shipped data check logged. Faults end construction.
    HostContext(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir = std::nullopt,
                AuthStoreOptions auth = {});
    ~HostContext();
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    const fs::path& data_dir() const noexcept { return data_dir_; }
    // The data folder, held from the start: every file of it is reached from this descriptor.
    const Dir& data_folder() const noexcept { return data_; }
    // The folder `name` of DATA_FOLDER_ENTRIES (a LinkableFolder) as the start held it: where the
    // user's link there led then, else the folder below the data folder; none when neither stands.
    // What acts in it is given this descriptor, never the folder's path.
    std::optional<Dir> kept_folder(std::string_view name) const;
    // The folders the engine's own sets lie in, held since the start (the data folder and each
    // folder one of its links led to then), each by every path that named it then: as given, and
    // as the system named it once held. The folders stay the context's.
    struct OwnPlace {
        fs::path path;
        const Dir* folder = nullptr;
    };
    const std::vector<OwnPlace>& own_places() const noexcept { return own_places_; }
    const std::optional<fs::path>& progress_dir() const noexcept { return progress_dir_; }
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
    // Checks that the held data folder is reached through /proc/self/fd, then opens each linked
    // folder of DATA_FOLDER_ENTRIES with no link followed, checks what it opened, and holds it for
    // the engine's life.
    void hold_data_folder();

    std::optional<fs::path> progress_dir_;
    std::shared_ptr<const Dir> progress_folder_;
    fs::path data_dir_;
    Dir data_;
    // Before the database: released only after it is closed.
    std::optional<DataFolderLock> lock_;
    // The folders the data folder's links lead to (a library on a bigger disk), held from the
    // start by their names there: released after the database.
    std::vector<std::pair<std::string, Dir>> linked_;
    std::vector<OwnPlace> own_places_;
    std::unique_ptr<OriginStore> db_;
    std::unique_ptr<AuditLog> audit_;
    std::unique_ptr<AuthStore> auth_;
    std::unique_ptr<SessionGuard> sessions_;
    Logger* log_ = nullptr;
    std::vector<std::function<void()>> finishing_steps_;
    std::vector<std::function<void()>> reply_steps_;
};

}  // namespace quorvex
