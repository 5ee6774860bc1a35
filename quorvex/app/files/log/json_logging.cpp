/*
 * Turns events into single-line JSON records and appends them to a log file that rotates by size.
 * log_event has format_event_line stamp, filter and shorten the event, then Logger::info climbs
 * the dotted logger names to the nearest handler, whose emit writes the line; a line that meets no
 * handler is dropped. configure_engine_logger attaches that handler, and redact_params is a
 * separate step that makes a masked copy of request parameters. The loggers sit in a registry
 * under one mutex, and another mutex orders the writes of all handlers.
 */
#include "files/log/json_logging.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"
#include "files/folder/dir.hpp"
#include "files/held/file_writes.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// While false, format_event_line leaves out the fields named in kDetailOnlyFields.
bool g_detail = false;

constexpr std::array<std::string_view, 6> kSensitiveTokens = {"password", "current", "new", "confirm", "secret",
                                                              "token"};
constexpr std::array<std::string_view, 9> kDetailOnlyFields = {"files",  "reasons",     "mapping",
                                                               "zones",  "reason",      "source",
                                                               "destination", "detail", "trace"};
constexpr std::size_t kParamTextLimit = 300;
// Values of a request's parameters that the log keeps; its line holds 4,000 characters at most.
constexpr std::size_t kParamValueLimit = 1000;

}  // namespace

bool is_sensitive_key(std::string_view key) {
    // A token counts anywhere in the lowered key, so "new" masks "new_password" and "renewed"
    // alike: masking too much is accepted.
    std::string lowered = lower_unicode(key);
    return std::any_of(kSensitiveTokens.begin(), kSensitiveTokens.end(),
                       [&](std::string_view token) { return lowered.find(token) != std::string::npos; });
}

namespace {

// Compares the whole name, case included, unlike is_sensitive_key: "reason" is left out,
// "reasons_count" is kept.
bool is_detail_only(std::string_view key) {
    return std::find(kDetailOnlyFields.begin(), kDetailOnlyFields.end(), key) != kDetailOnlyFields.end();
}

// The marker comes on top of the limit: 305 characters with a limit of 300 keep the first 300 and
// end in "(+5 chars)".
std::string cut_text(const std::string& text, std::size_t limit) {
    std::size_t length = utf8_length(text);
    if (length <= limit) return text;
    return std::string(utf8_prefix(text, limit)) + "\u2026(+" + std::to_string(length - limit) + " chars)";
}

// The log copy of a parameter value: secret-bearing keys masked, texts and keys cut, and at most
// `budget` values copied in all, the rest counted in a marker, so that a request of any size
// makes a small copy. Parsing bounds the depth; the copy stops at the same depth regardless.
Json log_copy(const Json& value, std::size_t& budget, std::size_t depth) {
    if (value.is_string()) return cut_text(value.get_ref<const std::string&>(), kParamTextLimit);
    if (!value.is_structured()) return value;
    if (depth >= MAX_JSON_DEPTH) return "\u2026(nested deeper)";
    // `budget` is one count shared by the whole recursion, while `copied` belongs to this level.
    // If the budget runs out after 2 of 5 elements, the marker says "+3 more"; values skipped
    // deeper down are counted by the marker of their own level.
    std::size_t copied = 0;
    auto rest = [&] { return "\u2026(+" + std::to_string(value.size() - copied) + " more)"; };
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            if (budget == 0) {
                out["\u2026"] = rest();
                break;
            }
            --budget;
            ++copied;
            // The key is judged before the descent, so a whole object under a secret key becomes
            // one "***" and nothing inside it is copied.
            out[cut_text(key, kParamTextLimit)] =
                is_sensitive_key(key) ? Json("***") : log_copy(member, budget, depth + 1);
        }
        return out;
    }
    Json out = Json::array();
    for (const auto& element : value) {
        if (budget == 0) {
            out.push_back(rest());
            break;
        }
        --budget;
        ++copied;
        out.push_back(log_copy(element, budget, depth + 1));
    }
    return out;
}

std::string utc_timestamp() {
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    // Cut down, not rounded: 1,999,999 microseconds give second 1 and .999, where rounding would
    // give a four-digit 1000.
    int millis = static_cast<int>((micros % 1'000'000) / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+00:00", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return buffer;
}

// Shortens the largest members until the line fits, each to a text with a cut marker, so the
// line stays one valid JSON object.
std::string shorten_line(Json line) {
    // Each round shortens one member and measures the line again, since several members may be too
    // long. The rounds are bounded because a cut may gain less than it aimed for.
    for (int round = 0; round < 64; ++round) {
        std::string text = dump_json(line);
        if (text.size() <= MAX_EVENT_CHARS) return text;
        std::string largest_key;
        std::size_t largest_size = 0;
        for (const auto& [key, member] : line.items()) {
            // The time stamp is never shortened.
            if (key == "ts") continue;
            std::size_t member_size = dump_json(member).size();
            if (member_size > largest_size) { largest_size = member_size; largest_key = key; }
        }
        // With members this small a cut marker would use up what the cut gains, so the minimal
        // line below takes over.
        if (largest_key.empty() || largest_size <= 40) break;
        std::size_t excess = text.size() - MAX_EVENT_CHARS;
        const Json& member = line[largest_key];
        std::string plain = member.is_string() ? member.get<std::string>() : dump_json(member);
        // Escapes can make the written form longer than the text; aim for the written size.
        std::size_t keep = largest_size > excess + 64 ? largest_size - excess - 64 : 0;
        std::size_t plain_length = utf8_length(plain);
        // Turns the written size to keep back into characters, in proportion. With an excess of
        // 1000 and a member written in 3000 bytes, keep is 3000 - 1000 - 64 = 1936, the 64 leaving
        // room for the marker; if its text has 1500 characters, 1936 * 1500 / 3000 = 968 of them
        // stay.
        std::size_t keep_chars = std::min(plain_length, keep * plain_length / std::max<std::size_t>(largest_size, 1));
        line[largest_key] = std::string(utf8_prefix(plain, keep_chars)) + "\u2026(+" +
                            std::to_string(plain_length - keep_chars) + " chars)";
    }
    // Last resort: only the time, up to 200 characters of the event name and a "cut" flag survive.
    Json minimal = Json::object();
    minimal["ts"] = line.value("ts", Json(""));
    minimal["event"] = line.contains("event") && line["event"].is_string()
                           ? Json(std::string(utf8_prefix(line["event"].get<std::string>(), 200)))
                           : Json("?");
    minimal["cut"] = true;
    return dump_json(minimal);
}

std::mutex& registry_mutex() {
    // Built on first use, so it is ready even for a logger asked for during another file's static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// ---- RotatingFileHandler ----

RotatingFileHandler::RotatingFileHandler(Dir folder, std::string name, fs::path path, std::uintmax_t max_bytes,
                                         int backup_count)
    : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)), max_bytes_(max_bytes),
      backup_count_(backup_count) {
    open();
}

RotatingFileHandler::~RotatingFileHandler() { close(); }

// Either leaves fd_ on a regular file, with size_ set to what it already holds, or throws with fd_
// at -1. O_NONBLOCK keeps a pipe standing at that name from stalling the open.
void RotatingFileHandler::open() {
    // The log is its user's alone, and a link planted at its name leads nowhere.
    fd_ = folder_.open(name_, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0600).release_raw();
    if (fd_ < 0) throw_os_error(errno, path_.string());
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Saved first, because close may change errno.
        int error = errno;
        close();
        throw_os_error(error != 0 ? error : EINVAL, path_.string());
    }
    // Takes away group and other rights but adds none for the owner: 0644 becomes 0600.
    if ((info.st_mode & 0077) != 0) ::fchmod(fd_, info.st_mode & 0700);
    size_ = static_cast<std::uintmax_t>(info.st_size);
}

void RotatingFileHandler::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // -1 makes a second close do nothing and tells emit to open the log again.
    fd_ = -1;
}

void RotatingFileHandler::rotate() {
    close();
    auto numbered = [&](int n) { return name_ + "." + std::to_string(n); };
    // Through the logs folder held since it was opened, as the log itself is opened.
    (void)folder_.remove_file(numbered(backup_count_));
    // Goes from the highest number down so that no backup is overwritten before it has moved. With
    // 3 backups, .3 is removed, .2 becomes .3, .1 becomes .2, and then the log itself becomes .1.
    // Missing backups are normal early on, so the results are ignored.
    for (int n = backup_count_ - 1; n >= 1; --n) (void)folder_.rename(numbered(n), folder_, numbered(n + 1));
    (void)folder_.rename(name_, folder_, numbered(1));
    open();
}

void RotatingFileHandler::emit(std::string_view line) noexcept {
    // A request served beside the loop (a support bundle) logs from its own thread.
    static std::mutex emitting;
    try {
        std::lock_guard lock(emitting);
        std::string record(line);
        record += '\n';
        // A rotation that failed to reopen the log leaves no descriptor; the next line tries
        // again.
        if (fd_ < 0) open();
        // Rotates before the write, so with a limit of 100 a file of 90 bytes does not take a
        // record of 10. An empty file takes a record of any length, since rotating could not make
        // more room for it.
        if (size_ > 0 && size_ + record.size() >= max_bytes_) rotate();
        write_all(fd_, ByteView(std::string_view(record)), path_);
        size_ += record.size();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "--- Logging error ---\n%s\n", error.what());
    }
}

// ---- Logger ----

void Logger::info(std::string_view line) noexcept {
    // From "a.b.c" the climb goes to "a.b" and then "a". The first handler found takes the line
    // alone, so a line is written once.
    Logger* current = this;
    while (current) {
        if (current->handler) {
            current->handler->emit(line);
            return;
        }
        if (!current->propagate) return;
        auto dot = current->name().rfind('.');
        if (dot == std::string::npos) return;
        current = &get_logger(current->name().substr(0, dot));
    }
}

Logger& get_logger(const std::string& name) {
    // Loggers are held by pointer and never erased here, so a returned reference stays valid as
    // the map grows.
    static std::map<std::string, std::unique_ptr<Logger>> registry;
    std::lock_guard<std::mutex> lock(registry_mutex());
    auto& slot = registry[name];
    if (!slot) slot = std::make_unique<Logger>(name);
    return *slot;
}

Logger& configure_engine_logger(const Dir& data) {
    Logger& logger = get_logger(LOGGER_NAME);
    // Lines end at this logger instead of climbing to a parent's handler.
    logger.propagate = false;
    const fs::path folder = data.shown_for("logs");
    // The logs folder is the engine's own: made private, and never a link to somewhere else.
    if (::mkdirat(data.fd(), "logs", 0700) != 0 && errno != EEXIST) throw_os_error(errno, folder.string());
    const std::optional<struct stat> info = data.entry("logs");
    if (!info) throw_os_error(errno, folder.string());
    if (!S_ISDIR(info->st_mode))
        throw PermissionError("'" + folder.string() + "' is not a folder of Plexa Studio's own (it is a link or a "
                              "file), so the engine does not write its log there. Remove it, then start again.");
    Dir logs = data.folder("logs");
    // The mode of the folder just judged, changed through its own descriptor.
    if (info->st_uid == ::geteuid() && (info->st_mode & 0077) != 0) (void)::fchmod(logs.fd(), 0700);
    fs::path target = fs::absolute(folder / "engine.log").lexically_normal();
    // Configuring again for the same folder keeps the handler with its open file and size count;
    // the newly opened folder is let go.
    if (logger.handler && logger.handler->path() == target) return logger;
    if (logger.handler) {
        // The handler is shared, so reset alone would leave the file open while another holder
        // remains.
        logger.handler->close();
        logger.handler.reset();
    }
    logger.handler =
        std::make_shared<RotatingFileHandler>(std::move(logs), "engine.log", target, LOG_ROTATE_BYTES, LOG_BACKUP_COUNT);
    return logger;
}

void set_log_detail(bool enabled) noexcept { g_detail = enabled; }
bool log_detail_enabled() noexcept { return g_detail; }

Json redact_params(const Json& params) {
    // Parameters that are not an object, such as an array or null, are logged as an empty object.
    if (!params.is_object()) return Json::object();
    std::size_t budget = kParamValueLimit;
    return log_copy(params, budget, 0);
}

std::string format_event_line(std::string_view event, const Json& fields) {
    Json line = Json::object();
    line["ts"] = utc_timestamp();
    line["event"] = std::string(event);
    // Nothing is masked here; that is the work of redact_params. A field named "ts" or "event"
    // replaces the value set above.
    if (fields.is_object()) {
        for (const auto& [key, value] : fields.items()) {
            if (!g_detail && is_detail_only(key)) continue;
            line[key] = value;
        }
    }
    return shorten_line(std::move(line));
}

void log_event(Logger& logger, std::string_view event, const Json& fields) noexcept {
    try {
        logger.info(format_event_line(event, fields));
    } catch (...) {
        // The event is lost; logging never fails the request that logs.
    }
}

}  // namespace quorvex
