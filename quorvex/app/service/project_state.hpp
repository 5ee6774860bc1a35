// project_state: the working project on disk and the record of the user's project file.
//
// The engine keeps its working project sealed in project.psproj in the data folder and saves it
// after every change, so work survives a restart or a crash. It also remembers the user's own
// project file and whether the project holds changes not saved there (project_file.json). These
// are members of EngineHost (declared in engine_host.hpp, defined in project_state.cpp); this
// header holds the file names they use.
#pragma once

namespace quorvex {

inline constexpr const char* PROJECT_FILE = "project.psproj";
inline constexpr const char* LEGACY_PROJECT_FILE = "project.json";
inline constexpr const char* _PROJECT_FILE_RECORD = "project_file.json";
// Appended to the name of a working project file that could not be read.
inline constexpr const char* CORRUPT_SUFFIX = ".corrupt";

}  // namespace quorvex
