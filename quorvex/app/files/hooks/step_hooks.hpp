// step_hooks: the test hooks that hold the process at a step (a write, a removal, a rename) or
// end it there, so that a test can change the folders around it; a release build keeps none
// but the ones a test sets from code.
#pragma once

#include <filesystem>

#include "utils/byte_view.hpp"

namespace quorvex {

namespace fs = std::filesystem;

// The test hook for a write held part way: in every build but a release one, the first write of a
// file whose last component QUORVEX_PAUSE_WRITE names stops the process (SIGSTOP) as it starts,
// so that a test can change the folders around it before it lets it go on (SIGCONT).
void pause_at_injected_write(const fs::path& path) noexcept;
// The same hook for a step on a folder: in every build but a release one, the first time a step
// reaches a folder whose name begins with what the environment variable `variable` holds
// (QUORVEX_PAUSE_REMOVE as a sweep starts removing, QUORVEX_PAUSE_REMOVE_TREE once Dir::remove_tree
// holds the folder it removes, QUORVEX_PAUSE_RENAME before a held folder takes its new name,
// QUORVEX_PAUSE_TEMPORARY once a temporary of write_whole stands, before its first byte), the
// process stops (SIGSTOP) until a test lets it go on. "<start>#<n>" stops at the n-th such step
// instead ("#<n>" alone: the n-th step of any name); "<a>|<b>" stops at each, once.
void pause_at_injected_step(const char* variable, const fs::path& folder) noexcept;
// Whether pause_at_injected_step may stop this process at a step of `variable` (at any name).
bool step_may_pause(const char* variable) noexcept;
namespace file_hooks_detail {
// Sets that step's hook from code, in every build: pause_at_injected_step stops this process at
// the step `variable` names as though the environment variable held `start`. Only a test sets it,
// in a process of its own (a child it forks), so a release build's steps are held as the others'.
void stop_at_step(const char* variable, std::string start) noexcept;
}  // namespace file_hooks_detail

// The test hook for a read the computer refuses: in every build but a release one, the error number
// a read of the file named `name` in its folder is failed with, when QUORVEX_FAIL_READ holds
// "<name>:<number>" (EIO, ENOMEM, EBUSY, ...); 0 otherwise.
int injected_read_fault(std::string_view name) noexcept;

// The test hook for a crash: in every build but a release one, the process ends as kill -9 would
// end it when the environment variable `variable` names `point`.
void crash_point(const char* variable, std::string_view point);

}  // namespace quorvex
