// settings_handlers: settings.get, settings.set_dev_autologin, audit.verify and audit.recent.
//
// The settings page's facts, the developer auto-login flag file (an audited change) and, for an
// administrator, the audit log's chain check and its newest events.
#pragma once

namespace quorvex {

class EngineHost;

// The whole content of dev_autologin.flag when it is written.
inline constexpr const char* DEV_AUTOLOGIN_NOTICE =
    "Developer auto-login is ENABLED while this file exists.\n"
    "Delete this file (or turn it off in Settings) to restore sign-in.\n";

inline constexpr long long AUDIT_RECENT_DEFAULT_LIMIT = 100;

void register_settings_handlers(EngineHost& host);

}  // namespace quorvex
