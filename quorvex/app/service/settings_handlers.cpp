/*
 * Serves the settings page from the host's own state. Registration puts each function into the
 * host's dispatcher under its method name, and each function checks for a session or an
 * administrator before it does anything else. Auto-login is not held in memory here: whether the
 * flag file exists in the data folder is the setting.
 */
#include "service/settings_handlers.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "core/build_stamp.hpp"
#include "security/audit.hpp"
#include "service/engine_host.hpp"
#include "service/params.hpp"
#include "service/project_state.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"

namespace quorvex {

namespace {

// stat follows links, and whatever makes it fail, not only a missing file, reads as absent.
bool path_exists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Json settings_get(EngineHost& host, const Json&) {
    host._require_session();
    Json reply = Json::object();
    reply["appVersion"] = APP_VERSION;
    reply["python"] = runtime_version();
    reply["dataDir"] = host.data_dir().string();
    reply["logsDir"] = (host.data_dir() / "logs").string();
    reply["projectPath"] = host._project_path().string();
    reply["devAutologin"] = host._developer_machine();
    reply["username"] = host.session->user.username;
    reply["role"] = host.session->user.role;
    return reply;
}

void write_dev_autologin_flag(const fs::path& flag, bool enabled) {
    if (enabled) {
        write_file_atomic(flag, std::string_view(DEV_AUTOLOGIN_NOTICE));
        return;
    }
    // Turning off what is already off succeeds: a flag file that is not there (ENOENT) is the
    // wanted end state, while another failure is thrown with the file's path.
    if (::unlink(flag.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, flag.string());
}

Json set_dev_autologin(EngineHost& host, const Json& params) {
    host._require_admin();
    if (RELEASE_BUILD) throw PermissionError("Developer auto-login is not available in this build.");
    bool enabled = json_truthy(optional_param(params, "enabled"));
    fs::path flag = host.data_dir() / DEV_AUTOLOGIN_FLAG_FILE;
    OpRefs refs{.summary = std::string(enabled ? "Enabled" : "Disabled") + " developer auto-login",
                .target_ref = "SETTINGS"};
    host.operation_context().run("settings_dev_autologin", refs,
                                 [&](const std::string&) { write_dev_autologin_flag(flag, enabled); });
    Json reply = Json::object();
    // Looked up on disk after the change, so the reply tells what is there and not what was asked
    // for.
    reply["devAutologin"] = path_exists(flag);
    return reply;
}

Json audit_verify(EngineHost& host, const Json&) {
    host._require_admin();
    AuditCheck check = host.audit().verify();
    Json reply = Json::object();
    reply["ok"] = check.ok;
    reply["eventCount"] = check.event_count;
    reply["problems"] = check.problems;
    return reply;
}

Json audit_recent(EngineHost& host, const Json& params) {
    host._require_admin();
    std::int64_t limit = AUDIT_RECENT_DEFAULT_LIMIT;
    // The default stands in only when limit is absent; a null sent as limit goes to
    // to_whole_number like another value.
    if (params.is_object() && params.contains("limit")) limit = to_whole_number(params["limit"]);
    Json events = Json::array();
    for (const AuditEvent& event : host.audit().events(limit)) events.push_back(event.to_json());
    Json reply = Json::object();
    reply["events"] = std::move(events);
    return reply;
}

}  // namespace

void register_settings_handlers(EngineHost& host) {
    auto bind = [&host](const char* method, Json (*handler)(EngineHost&, const Json&)) {
        // The stored call holds the host by reference, so the host must outlive the table's use of
        // it.
        host.dispatcher().add(method, [&host, handler](const Json& params) { return handler(host, params); });
    };
    // clang-format off
    bind("audit.recent", audit_recent);
    bind("audit.verify", audit_verify);
    bind("settings.get", settings_get);
    bind("settings.set_dev_autologin", set_dev_autologin);
    // clang-format on
}

}  // namespace quorvex
