// json_logging: the engine's event log.
//
// One JSON object a line in <data>/logs/engine.log ("ts", "event", then the event's fields),
// rotated at 5,000,000 bytes keeping engine.log.1 to engine.log.5. Loggers are found by dotted
// name; a child such as "brindle.engine.resolver" writes into its parent's file. Request
// parameters are logged through redact_params, which masks secret-bearing keys at any depth.
// A line that would pass 4,000 characters is shortened field by field and stays valid JSON.
// Logging never fails its caller.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json_value.hpp"
#include "files/folder/dir.hpp"

namespace quorvex {

inline constexpr const char* LOGGER_NAME = "brindle.engine";
inline constexpr std::size_t MAX_EVENT_CHARS = 4000;
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 5'000'000;
inline constexpr int LOG_BACKUP_COUNT = 5;

// Appends whole lines to one file, rotating it by size before a line would reach the limit.
class RotatingFileHandler {
public:
    // The file `name` of the held folder `folder` (and its numbered copies there), each reached
    // through that descriptor; `path` is how messages name it.
    RotatingFileHandler(Dir folder, std::string name, std::filesystem::path path, std::uintmax_t max_bytes,
                        int backup_count);
    ~RotatingFileHandler();
    RotatingFileHandler(const RotatingFileHandler&) = delete;
    RotatingFileHandler& operator=(const RotatingFileHandler&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // Writes text plus a line feed. Failures are reported on standard error and the line is lost.
    void emit(std::string_view line) noexcept;
    void close() noexcept;

private:
    void open();
    void rotate();

    Dir folder_;
    std::string name_;
    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    int backup_count_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const noexcept { return name_; }

    // Writes the line through this logger's handler, or its nearest ancestor's while
    // propagation is on.
    void info(std::string_view line) noexcept;

    bool propagate = true;
    std::shared_ptr<RotatingFileHandler> handler;

private:
    std::string name_;
};

// The logger of that name, made on first use; one object per name for the process.
Logger& get_logger(const std::string& name);

// Sets up the engine logger on logs/engine.log of the data folder held since the start (its logs
// folder is made and opened from it) and returns it. Reuses the handler when it already writes
// that file; replaces one that writes elsewhere. File faults reach the caller.
Logger& configure_engine_logger(const Dir& data);

void set_log_detail(bool enabled) noexcept;
bool log_detail_enabled() noexcept;

// The form of request parameters that may be logged: an empty object for non-objects; every
// key that names a secret (at any depth) masked as "***"; texts and keys over 300 characters cut
// with "…(+N chars)"; after the first 1,000 values, the rest of each list or object counted in a
// "…(+N more)" marker.
Json redact_params(const Json& params);
// Whether redact_params masks the value under `key` (a password, a token).
bool is_sensitive_key(std::string_view key);

// Appends {"ts", "event", fields...}. Detail-only fields are dropped unless detail is on. Never
// throws.
void log_event(Logger& logger, std::string_view event, const Json& fields = Json::object()) noexcept;

// The line log_event would write (exposed for tests and for the shortening rule).
std::string format_event_line(std::string_view event, const Json& fields);

}  // namespace quorvex
