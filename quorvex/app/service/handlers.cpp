// handlers: the one place where request methods are bound to their handlers.
//
// Each subsystem exposes a register_* function that adds its methods; they are called here so
// that anyone can see the whole protocol surface at a glance.
#include "service/auth_handlers.hpp"
#include "service/donor_library.hpp"
#include "service/engine_host.hpp"
#include "service/host_info.hpp"
#include "service/project_state.hpp"
#include "service/settings_handlers.hpp"
#include "service/support_bundle.hpp"

namespace quorvex {

void register_handlers(EngineHost& host) {
    // clang-format off
    register_auth_handlers(host);
    register_donor_handlers(host);
    register_host_info_handlers(host);
    register_project_state_handlers(host);
    register_settings_handlers(host);
    register_support_bundle_handlers(host);
    // clang-format on
}

}  // namespace quorvex
