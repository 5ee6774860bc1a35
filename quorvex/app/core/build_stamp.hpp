// build_stamp: the application version that the engine reports and records.
#pragma once

namespace quorvex {

// Dotted version text, reported unchanged by engine.info, settings.get and the support bundle.
inline constexpr const char* APP_VERSION = "1.0.0.0";

}  // namespace quorvex
