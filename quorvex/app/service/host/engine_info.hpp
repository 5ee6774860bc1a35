// engine_info: engine facts answered before anyone signs in (engine.info).
#pragma once

#include "service/context/dispatcher.hpp"

namespace quorvex {

class HostContext;
class ProjectState;

class EngineInfo {
public:
    EngineInfo(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    // What the app asks right after it starts the engine, before anyone signs in. The deep data
    // check also reads every pinned file's digest; the app never asks for it. Working project
    // files set aside at start-up are listed under "setAsideProjects" (only when there are).
    Json on_engine_info(const Json& params);

private:
    HostContext& host_;
    ProjectState& state_;
};

}  // namespace quorvex
