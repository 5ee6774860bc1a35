#include "service/host/settings.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/engine/build_stamp.hpp"
#include "security/audit.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"

namespace quorvex {

namespace {

bool flag_file_present(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

Json Settings::on_settings_get(const Json&) {
    host_.sessions().require_session();
    Json reply = Json::object();
    reply["appVersion"] = APP_VERSION;
    reply["compiler"] = compiler_version();
    reply["dataDir"] = host_.data_dir().string();
    reply["logsDir"] = (host_.data_dir() / "logs").string();
    reply["projectPath"] = state_.project_path().string();
    reply["devAutologin"] = host_.developer_machine();
    reply["username"] = host_.sessions().current()->user.username;
    reply["role"] = host_.sessions().current()->user.role;
    return reply;
}

namespace {

void write_dev_autologin_flag(const fs::path& flag, bool enabled) {
    if (enabled) {
        write_file_atomic(flag, std::string_view(DEV_AUTOLOGIN_NOTICE));
        return;
    }
    // Through the data folder held since the start.
    const std::optional<HeldParent> held = held_parent(flag);
    if (::unlinkat(held ? held->dir.get() : AT_FDCWD, held ? held->name.c_str() : flag.c_str(), 0) != 0 && errno != ENOENT)
        throw_os_error(errno, flag.string());
}

}  // namespace

Json Settings::on_settings_set_dev_autologin(const Json& params) {
    host_.sessions().require_admin();
    if (RELEASE_BUILD) throw PermissionError("Developer auto-login is not available in this build.");
    bool enabled = flag_param(params, "enabled");
    fs::path flag = host_.data_dir() / DEV_AUTOLOGIN_FLAG_FILE;
    OpRefs refs{.summary = std::string(enabled ? "Enabled" : "Disabled") + " developer auto-login",
                .target_ref = "SETTINGS"};
    host_.operation_context().run("settings_dev_autologin", refs,
                                 [&](const std::string&) { write_dev_autologin_flag(flag, enabled); });
    Json reply = Json::object();
    reply["devAutologin"] = flag_file_present(flag);
    return reply;
}

Json Settings::on_audit_verify(const Json&) {
    host_.sessions().require_admin();
    AuditCheck check = host_.audit().verify();
    Json reply = Json::object();
    reply["ok"] = check.ok;
    reply["eventCount"] = check.event_count;
    reply["problems"] = check.problems;
    return reply;
}

Json Settings::on_audit_reset_head(const Json& params) {
    host_.sessions().require_admin();
    const Session& session = *host_.sessions().current();
    AuditEntry entry;
    entry.action_type = "audit_reset_head";
    entry.user_uuid = session.user.id;
    entry.role = session.user.role;
    entry.target_ref = "AUDIT";
    host_.audit().reset_head(entry);
    return on_audit_verify(params);
}

Json Settings::on_audit_recent(const Json& params) {
    host_.sessions().require_admin();
    std::int64_t limit = whole_number_param(params, "limit", AUDIT_RECENT_DEFAULT_LIMIT);
    Json events = Json::array();
    for (const AuditEvent& event : host_.audit().events(limit)) events.push_back(event.to_json());
    Json reply = Json::object();
    reply["events"] = std::move(events);
    return reply;
}

void Settings::bind_handlers(Dispatcher& table) {
    table.bind("audit.recent", *this, &Settings::on_audit_recent);
    table.bind("audit.reset_head", *this, &Settings::on_audit_reset_head);
    table.bind("audit.verify", *this, &Settings::on_audit_verify);
    table.bind("settings.get", *this, &Settings::on_settings_get);
    table.bind("settings.set_dev_autologin", *this, &Settings::on_settings_set_dev_autologin);
}

}  // namespace quorvex
