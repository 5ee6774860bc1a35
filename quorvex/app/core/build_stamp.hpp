// build_stamp: the application version that the engine reports and records.
#pragma once

namespace quorvex {

// Dotted version text, reported unchanged by engine.info, settings.get and the support bundle.
inline constexpr const char* APP_VERSION = "1.0.0.0";

// True in the packaged release program (CMAKE_BUILD_TYPE=Release defines QUORVEX_RELEASE_BUILD),
// false in every development and test build. A release build never offers the developer
// auto-login and reads its shipped data beside the program.
#ifdef QUORVEX_RELEASE_BUILD
inline constexpr bool RELEASE_BUILD = true;
#else
inline constexpr bool RELEASE_BUILD = false;
#endif

}  // namespace quorvex
