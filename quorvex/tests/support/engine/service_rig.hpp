// service_rig: one engine service built on a real host context in a temporary data folder, with
// the owner signed in; the rig stands in for the composition root and records the upward calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/folder/dir.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "support/files/temp_dir.hpp"

namespace quorvex::testkit {

// Opens the owner's session on the host, as the app does right after start-up.
void open_owner_session(HostContext& host);

// The progress folder at `path` held, as the engine holds its own for its progress records; none
// when no path is given or the folder cannot be opened (the host then keeps none).
std::optional<Dir> held_progress_folder(const std::optional<std::filesystem::path>& path);

// The project as sealed in the data folder's working file.
Project working_file(const std::filesystem::path& data_dir);

// A data folder's host and project state. `restart()` builds both anew on the same folder, as a
// new engine process would; `now` is the user store's clock.
struct ServiceRig : ProjectEvents {
    using Clock = std::chrono::steady_clock;

    TempDir temp;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    std::optional<std::filesystem::path> progress_dir;
    std::unique_ptr<HostContext> host_context;
    std::unique_ptr<ProjectState> project_state;
    std::vector<ProjectReplaced> replaced;  // project_replaced calls, in order
    std::vector<Json> reported;             // params of state_report calls
    // What state_report answers; by default {"report": true}.
    std::function<Json(const Json&)> report;

    // `signed_in`: the owner's session is opened.
    explicit ServiceRig(bool signed_in = true, std::optional<std::filesystem::path> progress = std::nullopt);
    virtual ~ServiceRig();  // rigs are derived from and held by pointer

    void restart(bool signed_in = true);
    HostContext& host() { return *host_context; }
    ProjectState& state() { return *project_state; }
    Project& project() { return project_state->project(); }
    std::filesystem::path data() const { return temp / "data"; }

    Json state_report(const Json& params) override;
    void project_replaced(ProjectReplaced why) override;
};

}  // namespace quorvex::testkit
