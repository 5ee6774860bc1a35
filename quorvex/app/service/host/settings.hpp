// settings: settings.get, settings.set_dev_autologin, audit.verify, audit.recent and
// audit.reset_head.
//
// The settings page's facts, the developer auto-login flag file (an audited change) and, for an
// administrator, the audit log's chain check, its newest events and the deliberate reset of a
// lost audit head (answered with the check that follows it).
#pragma once

#include "service/context/dispatcher.hpp"

namespace quorvex {

class HostContext;
class ProjectState;

// The whole content of dev_autologin.flag when it is written.
inline constexpr const char* DEV_AUTOLOGIN_NOTICE =
    "Developer auto-login is ENABLED while this file exists.\n"
    "Delete this file (or turn it off in Settings) to restore sign-in.\n";

inline constexpr long long AUDIT_RECENT_DEFAULT_LIMIT = 100;

class Settings {
public:
    Settings(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    Json on_settings_get(const Json& params);
    Json on_settings_set_dev_autologin(const Json& params);
    Json on_audit_verify(const Json& params);
    Json on_audit_recent(const Json& params);
    Json on_audit_reset_head(const Json& params);

private:
    HostContext& host_;
    ProjectState& state_;
};

}  // namespace quorvex
