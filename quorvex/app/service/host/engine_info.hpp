// engine_info: engine facts answered before anyone signs in (engine.info).
#pragma once

#include <optional>

#include "service/context/dispatcher.hpp"
#include "service/export/last_export.hpp"

namespace quorvex {

class HostContext;
class ProjectState;

class EngineInfo {
public:
    EngineInfo(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    // What the app asks right after it starts the engine, before anyone signs in. The deep data
    // check also reads every pinned file's digest; the app never asks for it. Working project
    // files set aside at start-up are listed under "setAsideProjects" (only when there are). The
    // last export the record vouches for is "lastExport" {path, packageName}; an export the last
    // engine was stopped in is "stoppedExport" {packageName, packageFolder ("" when no package
    // stands under its name), written (that package is the one it wrote)}, settled at the first
    // call, the one the app makes as it starts the engine.
    Json on_engine_info(const Json& params);

private:
    HostContext& host_;
    ProjectState& state_;
    bool settled_ = false;
    std::optional<StoppedExport> stopped_export_;
};

}  // namespace quorvex
