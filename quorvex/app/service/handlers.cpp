// handlers: the one place where request methods are bound to their handlers.
//
// Each subsystem exposes a register_* function that adds its methods; they are called here so
// that anyone can see the whole protocol surface at a glance.
#include "service/engine_host.hpp"
#include "service/host_info.hpp"

namespace quorvex {

void register_handlers(EngineHost& host) {
    // clang-format off
    register_host_info_handlers(host);
    // clang-format on
}

}  // namespace quorvex
