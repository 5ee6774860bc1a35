#include "service/context/host_context.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/edit/operation_types.hpp"
#include "core/engine/build_stamp.hpp"
#include "core/engine/engine_tables.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/context/progress_files.hpp"
#include "service/context/request_faults.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/owned_files.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

fs::path default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Plexa Studio";
    const char* home = std::getenv("HOME");
    fs::path base = (home && *home) ? fs::path(home) : fs::current_path();
    return base / ".local" / "share" / "Plexa Studio";
}

std::string runtime_version() {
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

// ---- Data folder lock ------------------------------------------------------------------------------

DataFolderLock::DataFolderLock(const fs::path& folder) {
    fs::path file = folder / ENGINE_LOCK_FILE;
    // Never through a link, and never waiting on something that is not a file.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0 && errno == ELOOP)
        throw DataFolderRefused("'" + std::string(ENGINE_LOCK_FILE) + "' in the data folder " + py_repr(folder.string()) +
                                " is a link. Plexa Studio opens only its own files there: remove the link, then " +
                                "start again.");
    if (fd_ < 0) throw_os_error(errno, file.string());
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        release();
        throw_os_error(EINVAL, file.string());
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int error = errno;
        release();
        if (error == EWOULDBLOCK)
            throw DataFolderInUse("Another Plexa Studio is using the data folder " + py_repr(folder.string()) +
                                  ". Close it, then start again.");
        throw_os_error(error, file.string());
    }
}

void DataFolderLock::release() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- Data folder ----------------------------------------------------------------------------------

void prepare_data_folder(const fs::path& folder) {
    std::error_code code;
    if (folder.has_parent_path() && !folder.parent_path().empty()) {
        fs::create_directories(folder.parent_path(), code);
        if (code) throw_os_error(code, folder.parent_path().string());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_os_error(errno, folder.string());
    const std::string named = py_repr(folder.string());
    const uid_t me = ::geteuid();
    struct stat entry {};
    if (::lstat(folder.c_str(), &entry) != 0) throw_os_error(errno, folder.string());
    // A link to the folder is taken only when this user made it: in a shared folder another user
    // could point it anywhere.
    if (S_ISLNK(entry.st_mode) && entry.st_uid != me && entry.st_uid != 0)
        throw DataFolderRefused("The data folder " + named + " is a link another user made. Plexa Studio keeps its " +
                                "data only in a folder of its own user: choose another folder, then start again.");
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) throw_os_error(errno, folder.string());
    if (!S_ISDIR(info.st_mode)) throw_os_error(ENOTDIR, folder.string());
    if (info.st_uid != me)
        throw DataFolderRefused("The data folder " + named + " belongs to another user. Plexa Studio keeps its data " +
                                "only in a folder of its own user: choose another folder, then start again.");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw DataFolderRefused("Other users may change the data folder " + named + ". Plexa Studio keeps its data " +
                                "only in a folder nobody else can write in: take their write permission away or " +
                                "choose another folder, then start again.");
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) throw_os_error(errno, folder.string());
}

void refuse_planted_links(const fs::path& folder) {
    const std::string database = DATABASE_FILE;
    const std::string own_files[] = {database,         database + "-wal", database + "-shm", database + "-journal",
                                     AUDIT_HEAD_FILE,  "logs",            "logs/engine.log", DEV_AUTOLOGIN_FLAG_FILE,
                                     ENGINE_LOCK_FILE, "project.psproj",  "project.json",    "project_file.json",
                                     "last-export.json"};
    for (const std::string& name : own_files) {
        fs::path path = folder / name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode))
            throw DataFolderRefused("'" + name + "' in the data folder " + py_repr(folder.string()) +
                                    " is a link. Plexa Studio opens only its own files there: remove the link, " +
                                    "then start again.");
        if (S_ISREG(info.st_mode)) make_file_private(path);
    }
}

// ---- Host ------------------------------------------------------------------------------------------

HostContext::HostContext(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir,
                         AuthStoreOptions auth)
    : progress_dir_(std::move(progress_dir)) {
    // Every service that applies a recipe stands on this context.
    operation_types::register_all();
    data_dir_ = (data_dir && !data_dir->empty()) ? *data_dir : default_data_dir();
    prepare_data_folder(data_dir_);
    lock_.emplace(data_dir_);
    refuse_planted_links(data_dir_);
    set_private_folder(data_dir_);
    // What proves a leftover the engine's own must outlast the temporary folder a reboot empties.
    set_marker_key_folder(data_dir_);
    // The database opens through no link at any level (SQLite's no-follow open looks at every
    // folder of its path), so it is given the folder's real path.
    db_ = std::make_unique<OriginStore>(fs::canonical(data_dir_) / DATABASE_FILE, APP_VERSION);
    audit_ = std::make_unique<AuditLog>(db_->conn(), data_dir_ / AUDIT_HEAD_FILE, APP_VERSION);
    auth_ = std::make_unique<AuthStore>(db_->conn(), *audit_, std::move(auth));
    sessions_ = std::make_unique<SessionGuard>(*auth_);
    log_ = &configure_engine_logger(data_dir_);
    set_log_detail(developer_machine());
    Json start = Json::object();
    start["version"] = APP_VERSION;
    start["data"] = data_dir_.string();
    start["python"] = runtime_version();
    log_event(*log_, "engine_start", start);
    check_engine_tables();
}

HostContext::~HostContext() {
    // A later user of the marker key in this process (a test of its own) does not find this data
    // folder's, which may be gone by then.
    set_marker_key_folder({});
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

std::optional<fs::path> HostContext::progress_path(std::string_view file) const {
    return quorvex::progress_path(progress_dir_, std::string(file));
}

bool HostContext::developer_machine() const {
    if (RELEASE_BUILD) return false;
    struct stat info {};
    return ::lstat((data_dir_ / DEV_AUTOLOGIN_FLAG_FILE).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

OperationContext HostContext::operation_context() { return OperationContext(*db_, *audit_, sessions_->current()); }

void HostContext::run_finishing_steps() {
    for (auto& step : finishing_steps_) step();
}

void HostContext::close() {
    db_->close();
    if (log_ && log_->handler) {
        std::shared_ptr<RotatingFileHandler> handler = std::move(log_->handler);
        log_->handler.reset();
        handler->close();
    }
    lock_.reset();
}

}  // namespace quorvex
