/*
 * Builds and holds what the engine's services share: the data folder, its lock, the database, the
 * audit log, the sign-in store, the session guard and the log. The constructor's order counts,
 * since the database is opened under the lock and the audit log, sign-in store and guard are each
 * built on something made before them. Handlers then go through SessionGuard, which tests the one
 * session at each require call. close() ends the database first and gives up the lock last.
 */
#include "service/host/host_context.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/engine/build_stamp.hpp"
#include "core/engine/engine_tables.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/host/progress_files.hpp"
#include "service/host/request_faults.hpp"
#include "utils/faults.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

// A relative XDG_DATA_HOME is passed over, as the XDG rules ask: with "data" there and
// HOME=/home/a, the folder lies under /home/a/.local/share. An unset or empty HOME falls back to
// the current directory.
fs::path default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Plexa Studio";
    const char* home = std::getenv("HOME");
    fs::path base = (home && *home) ? fs::path(home) : fs::current_path();
    return base / ".local" / "share" / "Plexa Studio";
}

// Clang defines __GNUC__ as well, so it has to be tested first; the other way round a clang build
// would report itself as gcc.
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
    // An expired session is dropped here, so later calls stop at the first test. The touch below
    // comes after this test, so an expired session is never touched.
    if (auth_->session_expired(*session_, !owner_)) {
        session_.reset();
        throw AuthError("Not signed in.");
    }
    auth_->touch(*session_);
}

void SessionGuard::require_admin() {
    // Goes first because session_ is dereferenced next. No session gives AuthError; a session with
    // another role gives PermissionError.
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
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0) throw_os_error(errno, file.string());
    struct stat info {};
    // O_NONBLOCK lets the open succeed on things such as a FIFO, so the kind is judged on the
    // descriptor itself. A constructor that throws never runs its own destructor, so release() is
    // called by hand before each throw from here on.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        release();
        throw_os_error(EINVAL, file.string());
    }
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // Saved before release(), whose close may overwrite errno.
        int error = errno;
        release();
        if (error == EWOULDBLOCK)
            throw DataFolderInUse("Another Plexa Studio is using the data folder " + py_repr(folder.string()) +
                                  ". Close it, then start again.");
        throw_os_error(error, file.string());
    }
}

// Closing the descriptor drops the flock; the lock file itself stays. The -1 makes a second call
// do nothing.
void DataFolderLock::release() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- Host ------------------------------------------------------------------------------------------

HostContext::HostContext(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir,
                         AuthStoreOptions auth)
    : progress_dir_(std::move(progress_dir)) {
    data_dir_ = (data_dir && !data_dir->empty()) ? *data_dir : default_data_dir();
    std::error_code code;
    fs::create_directories(data_dir_, code);
    if (code) throw_os_error(code, data_dir_.string());
    if (!fs::is_directory(data_dir_)) throw_os_error(ENOTDIR, data_dir_.string());
    // Taken before the database is opened, so a second engine on this folder stops with
    // DataFolderInUse without having opened it.
    lock_.emplace(data_dir_);
    db_ = std::make_unique<OriginStore>(data_dir_ / DATABASE_FILE, APP_VERSION);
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

HostContext::~HostContext() = default;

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
        // Starts again from an empty object, so the log line holds either the whole report or the
        // error, never a half-filled mix.
        fields = Json::object();
        fields["ok"] = false;
        fields["error"] = fault_type_name(fault);
    }
    log_event(*log_, "engine_tables", fields);
}

std::optional<fs::path> HostContext::progress_path(std::string_view file) const {
    // The namespace prefix picks the free function; the bare name would find this member instead.
    return quorvex::progress_path(progress_dir_, std::string(file));
}

bool HostContext::developer_machine() const {
    // A release build answers false without looking at the disk. Otherwise the flag file is looked
    // for at each call and only its presence counts, so adding or removing it shows at the next
    // call.
    if (RELEASE_BUILD) return false;
    struct stat info {};
    return ::stat((data_dir_ / DEV_AUTOLOGIN_FLAG_FILE).c_str(), &info) == 0;
}

OperationContext HostContext::operation_context() { return OperationContext(*db_, *audit_, sessions_->current()); }

void HostContext::run_finishing_steps() {
    for (auto& step : finishing_steps_) step();
}

void HostContext::close() {
    db_->close();
    if (log_ && log_->handler) {
        // Moved out so the logger no longer points to the handler while this local reference keeps
        // it alive through its close.
        std::shared_ptr<RotatingFileHandler> handler = std::move(log_->handler);
        log_->handler.reset();
        handler->close();
    }
    // Last, so no other engine can take the folder while this one still has its database or log
    // open.
    lock_.reset();
}

}  // namespace quorvex
