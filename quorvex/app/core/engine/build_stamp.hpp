// build_stamp: the application's name, version and build stamp.
//
// The engine reports APP_VERSION in engine.info, settings.get and the support bundle, logs it at
// start-up and hands it to the provenance database; readmes quote it. build_stamp_dict gives the
// version and the stamp as a fresh map. No state, no input or output.
#pragma once

#include "utils/json_text.hpp"

namespace quorvex {

inline constexpr const char* APP_NAME = "Plexa Studio";
// Four dot-separated numbers, reported unchanged; the build sets it (the project's version), so
// the engine and the app always report the same one.
#ifndef PLEXA_VERSION
#error "PLEXA_VERSION comes from the build"
#endif
inline constexpr const char* APP_VERSION = PLEXA_VERSION;
// Begins with the build date and contains the version.
inline constexpr const char* BUILD_STAMP = "2026-11-26-v1-" PLEXA_VERSION "-hotfix";

// {"appVersion": APP_VERSION, "buildStamp": BUILD_STAMP}, new on every call.
Json build_stamp_dict();

// True in the packaged release program (CMAKE_BUILD_TYPE=Release defines QUORVEX_RELEASE_BUILD),
// false in every development and test build. A release build never offers the developer
// auto-login and reads its shipped data beside the program.
#ifdef QUORVEX_RELEASE_BUILD
inline constexpr bool RELEASE_BUILD = true;
#else
inline constexpr bool RELEASE_BUILD = false;
#endif

}  // namespace quorvex
