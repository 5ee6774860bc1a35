#include "service/host_info.hpp"

#include "core/build_stamp.hpp"
#include "service/engine_host.hpp"

namespace quorvex {

namespace {

// engine.info: what the app asks right after it starts the engine. The shipped-data health
// (`data`) is answered by the engine data check once that exists; until then it is null.
Json engine_info(EngineHost& host, const Json& params) {
    Json reply = Json::object();
    reply["appVersion"] = APP_VERSION;
    reply["dataDir"] = host.data_dir().string();
    reply["python"] = runtime_version();
    reply["data"] = nullptr;
    return reply;
}

}  // namespace

void register_host_info_handlers(EngineHost& host) {
    host.dispatcher().add("engine.info", [&host](const Json& params) { return engine_info(host, params); });
}

}  // namespace quorvex
