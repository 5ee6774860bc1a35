// host_info: engine facts answered before anyone signs in (engine.info).
#pragma once

namespace quorvex {

class EngineHost;

void register_host_info_handlers(EngineHost& host);

}  // namespace quorvex
