#include "service/host_info.hpp"

#include "core/build_stamp.hpp"
#include "core/engine_tables.hpp"
#include "service/engine_host.hpp"
#include "service/params.hpp"

namespace quorvex {

namespace {

// engine.info: what the app asks right after it starts the engine, before anyone signs in. The
// deep data check also reads every pinned file's digest; the app never asks for it.
Json engine_info(EngineHost& host, const Json& params) {
    Json reply = Json::object();
    reply["appVersion"] = APP_VERSION;
    reply["dataDir"] = host.data_dir().string();
    reply["python"] = runtime_version();
    reply["data"] = health(json_truthy(optional_param(params, "deepDataCheck")));
    return reply;
}

}  // namespace

void register_host_info_handlers(EngineHost& host) {
    host.dispatcher().add("engine.info", [&host](const Json& params) { return engine_info(host, params); });
}

}  // namespace quorvex
