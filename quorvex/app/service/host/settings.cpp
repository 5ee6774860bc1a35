/*
 * Answers the settings page and the administrator's audit requests. Each handler first asks the
 * session guard for a session or the administrator role, and only then reads the session or the
 * request. The auto-login switch is a file in the data folder, whose presence is the setting.
 * Changing it goes through the operation context, while resetting the audit head passes the audit
 * log an entry naming who did it.
 */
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
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"

namespace quorvex {

namespace {

bool flag_file_present(const Dir& data) { return data.entry(DEV_AUTOLOGIN_FLAG_FILE).has_value(); }

}  // namespace

Json Settings::on_settings_get(const Json&) {
    // Must come before the current() calls below, which dereference the session without testing
    // it.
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

// Through the data folder held since the start.
void write_dev_autologin_flag(const Dir& data, bool enabled) {
    // The notice is text for whoever opens the file; writing it is what turns the setting on,
    // whatever the words say.
    if (enabled) {
        write_whole(data, DEV_AUTOLOGIN_FLAG_FILE, ByteView(std::string_view(DEV_AUTOLOGIN_NOTICE)), {.mode = 0600});
        return;
    }
    // ENOENT counts as success, so turning off what is already off is no error.
    if (const int error = data.remove_file(DEV_AUTOLOGIN_FLAG_FILE); error != 0 && error != ENOENT)
        throw_os_error(error, data.shown_for(DEV_AUTOLOGIN_FLAG_FILE).string());
}

}  // namespace

Json Settings::on_settings_set_dev_autologin(const Json& params) {
    host_.sessions().require_admin();
    if (RELEASE_BUILD) throw PermissionError("Developer auto-login is not available in this build.");
    bool enabled = flag_param(params, "enabled");
    OpRefs refs{.summary = std::string(enabled ? "Enabled" : "Disabled") + " developer auto-login",
                .target_ref = "SETTINGS"};
    // The write is handed over as a callback, with the action name and references that describe
    // it. With enabled true the summary reads "Enabled developer auto-login".
    host_.operation_context().run("settings_dev_autologin", refs,
                                 [&](const std::string&) { write_dev_autologin_flag(host_.data_folder(), enabled); });
    Json reply = Json::object();
    // Read back from the folder instead of echoing the parameter, so the reply tells what stands
    // there after the write.
    reply["devAutologin"] = flag_file_present(host_.data_folder());
    return reply;
}

Json Settings::on_audit_verify(const Json&) {
    host_.sessions().require_admin();
    AuditCheck check = host_.audit().verify();
    Json reply = Json::object();
    reply["ok"] = check.ok;
    reply["eventCount"] = check.event_count;
    reply["problems"] = check.problems;
    // The key is left out when there is nothing to tell, so a client has to treat it as optional.
    if (!check.started_afresh.empty()) reply["startedAfresh"] = check.started_afresh;
    return reply;
}

Json Settings::on_audit_reset_head(const Json& params) {
    host_.sessions().require_admin();
    // Taken only after require_admin has passed, since the optional is dereferenced unchecked. The
    // entry's user and role come from this session, not from the request.
    const Session& session = *host_.sessions().current();
    AuditEntry entry;
    entry.action_type = "audit_reset_head";
    entry.user_uuid = session.user.id;
    entry.role = session.user.role;
    entry.target_ref = "AUDIT";
    host_.audit().reset_head(entry);
    // The verify handler ignores its parameters, so passing these on is harmless; it checks the
    // role again and then reports the log as it stands after the reset.
    return on_audit_verify(params);
}

Json Settings::on_audit_recent(const Json& params) {
    host_.sessions().require_admin();
    // The default of 100 is for a request that names no limit.
    std::int64_t limit = whole_number_param(params, "limit", AUDIT_RECENT_DEFAULT_LIMIT);
    Json events = Json::array();
    for (const AuditEvent& event : host_.audit().events(limit)) events.push_back(event.to_json());
    Json reply = Json::object();
    reply["events"] = std::move(events);
    return reply;
}

// The strings are the protocol's method names, so renaming one here changes what clients must
// send.
void Settings::bind_handlers(Dispatcher& table) {
    table.bind("audit.recent", *this, &Settings::on_audit_recent);
    table.bind("audit.reset_head", *this, &Settings::on_audit_reset_head);
    table.bind("audit.verify", *this, &Settings::on_audit_verify);
    table.bind("settings.get", *this, &Settings::on_settings_get);
    table.bind("settings.set_dev_autologin", *this, &Settings::on_settings_set_dev_autologin);
}

}  // namespace quorvex
