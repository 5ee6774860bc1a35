/*
 * Runs the engine's request loop, from start-up to the exit status. engine_main() builds one
 * EngineHost, whose constructor opens the stores and the log, loads the project and registers the
 * handlers, and then calls serve(). Each line read goes through handle_line(), which parses it,
 * calls the handler through dispatch() and turns a std::exception into an error reply, so one
 * failed request does not end the loop. Read and write faults do end it, after the finishing steps
 * have run. Requests are handled one at a time, in the order read, and share the session, project
 * and caches held by the host.
 */
#include "service/engine_host.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "core/build_stamp.hpp"
#include "core/engine_tables.hpp"
#include "persistence/origin_store.hpp"
#include "security/audit.hpp"
#include "service/method_catalogue.hpp"
#include "service/params.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/py_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Uses the steady clock, so a change of the system time cannot make a measured duration jump or
// turn negative. The value has meaning only as a difference.
double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Rounds to a tenth of a millisecond: 12.34 ms becomes 123.4, then 123, and is reported as 12.3.
double elapsed_ms(double started) { return std::round((now_ms() - started) * 10.0) / 10.0; }

bool is_empty_params(const Json& params) {
    return !json_truthy(params);
}

// The name a fault that is not one of ours is reported under.
const char* foreign_type_name(const std::exception& fault) {
    // The JSON library's exceptions do not derive from the standard ones tested below, so they
    // need tests of their own. A type without a test here is reported as "RuntimeError".
    if (dynamic_cast<const Json::type_error*>(&fault)) return "TypeError";
    if (dynamic_cast<const Json::out_of_range*>(&fault)) return "IndexError";
    if (dynamic_cast<const std::bad_alloc*>(&fault)) return "MemoryError";
    if (dynamic_cast<const std::out_of_range*>(&fault)) return "IndexError";
    if (dynamic_cast<const std::invalid_argument*>(&fault)) return "ValueError";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&fault)) return "OSError";
    return "RuntimeError";
}

// The type and message come last, so a trace shortened by trace_tail() still ends with what went
// wrong.
std::string trace_text(const char* type_name, const std::string& message, std::string_view method) {
    return "Traceback (most recent call last):\n  while handling request method " + py_repr(method) + "\n" +
           type_name + ": " + message + "\n";
}

// write() may accept only part of the text, as a pipe can with a long reply, so the loop continues
// from the first unsent byte. A signal that interrupts the call leads to a retry; any other error
// is thrown.
void write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Reads lines from a descriptor. An over-long line is reported as such and skipped whole.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    struct Line {
        std::string text;
        bool too_long = false;
    };

    // False at end of input.
    bool next(Line& line) {
        line.text.clear();
        line.too_long = false;
        while (true) {
            // Searching resumes at scanned_, the count of bytes already known to hold no newline.
            // Without it, a long line arriving in many chunks would be searched from its start
            // after each read.
            auto newline = buffer_.find('\n', scanned_);
            if (newline != std::string::npos) {
                // The newline's index equals the line's length, so 16,777,216 bytes are accepted
                // and one more is refused. The test is needed here too, because one chunk can
                // bring both the excess bytes and the newline.
                if (newline > MAX_REQUEST_LINE_BYTES) line.too_long = true;
                if (!line.too_long) line.text.assign(buffer_, 0, newline);
                // Bytes after the newline stay in the buffer: they belong to the next requests,
                // and one read can deliver several.
                buffer_.erase(0, newline + 1);
                scanned_ = 0;
                return true;
            }
            scanned_ = buffer_.size();
            // Drops what has been read of an over-long line but keeps too_long set, so the loop
            // goes on discarding until its newline arrives. The buffer therefore holds at most the
            // limit plus one 64 KiB chunk.
            if (buffer_.size() > MAX_REQUEST_LINE_BYTES) {
                line.too_long = true;
                buffer_.clear();
                scanned_ = 0;
            }
            if (eof_) {
                // Input may end without a final newline; the remaining bytes then count as a last
                // line. An over-long line whose bytes were already dropped is still returned, so
                // that it gets its refusal.
                if (buffer_.empty() && !line.too_long) return false;
                if (buffer_.size() > MAX_REQUEST_LINE_BYTES) line.too_long = true;
                if (!line.too_long) line.text = std::move(buffer_);
                buffer_.clear();
                scanned_ = 0;
                return true;
            }
            fill();
        }
    }

private:
    // Returns after one successful read, however short. Waiting for a full chunk would stall a
    // client that sends one small request and waits for the reply.
    void fill() {
        char chunk[1 << 16];
        while (true) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_os_error(errno);
            }
            if (n == 0) eof_ = true;
            else buffer_.append(chunk, static_cast<std::size_t>(n));
            return;
        }
    }

    int fd_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool eof_ = false;
};

}  // namespace

fs::path default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require. With HOME
    // unset or empty as well, the folder is placed under the current directory.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Plexa Studio";
    const char* home = std::getenv("HOME");
    fs::path base = (home && *home) ? fs::path(home) : fs::current_path();
    return base / ".local" / "share" / "Plexa Studio";
}

std::string runtime_version() {
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ too and would otherwise be reported as
    // gcc.
    return "clang-" + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return "gcc-" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#else
    return "c++";
#endif
}

EngineHost::EngineHost(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir,
                       EngineHostTestHooks hooks)
    : progress_dir_(std::move(progress_dir)) {
    data_dir_ = (data_dir && !data_dir->empty()) ? *data_dir : default_data_dir();
    std::error_code code;
    fs::create_directories(data_dir_, code);
    if (code) throw_os_error(code, data_dir_.string());
    if (!fs::is_directory(data_dir_)) throw_os_error(ENOTDIR, data_dir_.string());
    // The order matters: the audit log and the user store work on this database's connection, and
    // the user store also takes the audit log. The members are declared in the same order, so they
    // are destroyed in reverse, the database last.
    db_ = std::make_unique<OriginStore>(data_dir_ / DATABASE_FILE, APP_VERSION);
    audit_ = std::make_unique<AuditLog>(db_->conn(), data_dir_ / AUDIT_HEAD_FILE, APP_VERSION);
    auth_ = std::make_unique<AuthStore>(db_->conn(), *audit_, std::move(hooks.auth));
    log_ = &configure_engine_logger(data_dir_);
    set_log_detail(_developer_machine());
    Json start = Json::object();
    start["version"] = APP_VERSION;
    start["data"] = data_dir_.string();
    start["python"] = runtime_version();
    log_event(*log_, "engine_start", start);
    check_engine_tables();
    // The project is loaded before the record of the user's file, because that step depends on
    // whether loading had to set a damaged project aside.
    project = _load_project();
    _load_project_file_record();
    register_handlers(*this);
}

// Defined here, where OriginStore and AuditLog are complete types; the header only declares them,
// and unique_ptr needs the full type to delete its object.
EngineHost::~EngineHost() = default;

// The shipped-data check is reported, never fatal: an engine with a damaged data file still
// starts and says so in its log and in engine.info.
void EngineHost::check_engine_tables() {
    Json fields = Json::object();
    try {
        Json report = health(false);
        fields["ok"] = report["ok"];
        fields["missing"] = report["missing"];
        fields["damaged"] = report["damaged"];
    } catch (const std::exception& fault) {
        const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
        // Starts again from an empty object, so the log entry never mixes part of a report with
        // the error.
        fields = Json::object();
        fields["ok"] = false;
        fields["error"] = engine_fault ? engine_fault->type_name() : foreign_type_name(fault);
    }
    log_event(*log_, "engine_tables", fields);
}

void EngineHost::close() {
    _drop_kept_states();
    db_->close();
    if (log_ && log_->handler) {
        // Takes the handler out of the logger before closing it, so the logger no longer refers to
        // a closed file. A second close() skips this block.
        std::shared_ptr<RotatingFileHandler> handler = std::move(log_->handler);
        log_->handler.reset();
        handler->close();
    }
}

void EngineHost::_drop_kept_states() {
    _tidy_states.clear();
    _init_memo.reset();
    _settled_resolutions.clear();
}

// ---- Sign-in and access guards --------------------------------------------------------------------

void EngineHost::_require_session() {
    if (!session) throw AuthError("Not signed in.");
    // The second argument is false for the owner session, which exempts it from the idle time-out.
    // An expired session is forgotten at once, so later requests fail at the first test.
    if (auth_->session_expired(*session, !_owner_session)) {
        session.reset();
        throw AuthError("Not signed in.");
    }
    // Reached only with a valid session; a refused request does not count as activity.
    auth_->touch(*session);
}

void EngineHost::_require_admin() {
    // Must come first: it guarantees that session holds a value before the role is read, and a
    // signed-out caller gets AuthError, not PermissionError.
    _require_session();
    if (session->user.role != ADMINISTRATOR_ROLE) throw PermissionError("administrator role required");
}

bool EngineHost::_developer_machine() const {
    if (RELEASE_BUILD) return false;
    struct stat info {};
    // Whatever stands at that path counts, even a folder. A path that cannot be examined counts as
    // absent.
    return ::stat((data_dir_ / DEV_AUTOLOGIN_FLAG_FILE).c_str(), &info) == 0;
}

OperationContext EngineHost::operation_context() { return OperationContext(*db_, *audit_, session); }

// ---- Progress files -------------------------------------------------------------------------------

std::optional<fs::path> EngineHost::_progress_path(std::string_view name) const {
    return progress_path(progress_dir_, std::string(name));
}

void EngineHost::_write_import_progress(MonotonicTime started, const std::string& phase, double percent,
                                        const std::string& detail) {
    write_progress_record(_progress_path(DONOR_IMPORT_PROGRESS_FILE),
                          import_progress_record(started, phase, percent, detail));
}

Json EngineHost::dispatch(std::string_view method, const Json& params) {
    const Dispatcher::Handler* handler = dispatcher_.find(method);
    if (!handler) throw ValueError("unknown method " + py_repr(method));
    // Handlers receive an empty object in place of null or another falsy value, so they can look
    // up keys without testing for missing params.
    if (is_empty_params(params)) return (*handler)(Json::object());
    return (*handler)(params);
}

std::string EngineHost::handle_line(std::string_view line) {
    Json id = nullptr;
    std::string method = "?";
    Json params = Json::object();
    double started = now_ms();
    try {
        if (!utf8_valid(line)) throw UnicodeDecodeError("The request line is not UTF-8 text.");
        Json request = parse_json(line);
        if (!request.is_object()) throw TypeError("the request is a JSON " + std::string(request.type_name()) +
                                                  ", not an object");
        // The id is read before anything else that can fail, so a fault in the method or its
        // params is still answered under the caller's id. A line that cannot be parsed is answered
        // with a null id and the method "?".
        if (auto it = request.find("id"); it != request.end()) id = *it;
        if (auto it = request.find("method"); it != request.end()) method = json_str(*it);
        if (auto it = request.find("params"); it != request.end() && !is_empty_params(*it)) params = *it;
        Json result = dispatch(method, params);
        Json reply = Json::object();
        reply["id"] = id;
        reply["ok"] = true;
        reply["result"] = std::move(result);
        // The reply is turned into text inside the try block, so a result that cannot be written
        // as JSON also becomes an error reply.
        std::string text = dump_json(reply);
        Json fields = Json::object();
        fields["method"] = method;
        fields["ok"] = true;
        fields["ms"] = elapsed_ms(started);
        fields["params"] = redact_params(params);
        fields["resultChars"] = text.size();
        log_event(*log_, "rpc", fields);
        return text;
    } catch (const std::exception& fault) {
        return reply_for_fault(id, method, params, started, fault);
    }
}

const char* fault_type_name(const std::exception& fault) {
    const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
    return engine_fault ? engine_fault->type_name() : foreign_type_name(fault);
}

std::string fault_trace_text(const std::exception& fault, std::string_view method) {
    return trace_text(fault_type_name(fault), fault.what(), method);
}

// With the default limit of 1500, a trace of 2000 bytes loses its first 500.
std::string trace_tail(const std::string& trace, std::size_t limit) {
    return trace.size() > limit ? trace.substr(trace.size() - limit) : trace;
}

// Called from handle_line()'s catch block, so an exception thrown in here is not caught there: it
// leaves handle_line() and ends serve().
std::string EngineHost::reply_for_fault(const Json& id, const std::string& method, const Json& params,
                                        double started, const std::exception& fault) {
    const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
    const char* type_name = engine_fault ? engine_fault->type_name() : foreign_type_name(fault);
    std::string message = fault.what();
    // Only the engine's own faults outside the Internal family are shown to the user as they
    // stand. Others get the "internal error: " prefix, a full trace on stderr and a separate log
    // event that carries the end of the trace.
    bool user_facing = engine_fault && engine_fault->family() != FaultFamilyKind::Internal;
    Json fields = Json::object();
    fields["method"] = method;
    if (user_facing) fields["ok"] = false;
    fields["ms"] = elapsed_ms(started);
    fields["params"] = redact_params(params);
    fields["errorType"] = type_name;
    fields["error"] = message;
    if (!user_facing) {
        std::string trace = trace_text(type_name, message, method);
        std::fputs(trace.c_str(), stderr);
        std::fflush(stderr);
        fields["trace"] = trace_tail(trace);
        log_event(*log_, "rpc_internal_error", fields);
    } else {
        log_event(*log_, "rpc", fields);
    }
    Json error = Json::object();
    error["type"] = type_name;
    error["message"] = user_facing ? message : "internal error: " + message;
    Json reply = Json::object();
    reply["id"] = id;
    reply["ok"] = false;
    reply["error"] = std::move(error);
    return dump_json(reply);
}

void EngineHost::run_finishing_steps() {
    // Steps run in the order they were added; one that throws keeps the later ones from running.
    for (auto& step : finishing_steps_) step();
}

void EngineHost::serve(int in_fd, int out_fd) {
    try {
        LineReader reader(in_fd);
        LineReader::Line line;
        while (reader.next(line)) {
            std::string reply;
            if (line.too_long) {
                // The line was dropped without being parsed, so its id is unknown and the refusal
                // carries null.
                reply = reply_for_fault(nullptr, "?", Json::object(), now_ms(),
                                        ValueError("The request line is longer than " +
                                                   group_thousands(MAX_REQUEST_LINE_BYTES) + " bytes."));
            } else {
                std::string stripped = strip_unicode(line.text);
                // Blank lines get no reply, so a client must not count on one reply for each line
                // it sends.
                if (stripped.empty()) continue;
                reply = handle_line(stripped);
            }
            reply += '\n';
            write_all(out_fd, reply);
        }
    } catch (...) {
        run_finishing_steps();
        throw;
    }
    // Stands outside the try block, so a step that throws here does not make the catch block run
    // the steps a second time.
    run_finishing_steps();
}

int engine_main(int argc, char** argv) {
    // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE, which write_all() throws.
    // The signal's default action would kill the process before the finishing steps could run.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        std::optional<fs::path> data_dir;
        // An empty argument is treated like a missing one, and the host then uses the default data
        // folder.
        if (argc >= 2 && argv[1][0] != '\0') data_dir = fs::path(argv[1]);
        EngineHost host(data_dir, private_temp_dir());
        host.serve();
        return 0;
    } catch (const std::exception& fault) {
        const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
        const char* type_name = engine_fault ? engine_fault->type_name() : foreign_type_name(fault);
        std::fprintf(stderr, "Traceback (most recent call last):\n  in engine_host\n%s: %s\n", type_name, fault.what());
        return 1;
    }
}

}  // namespace quorvex
