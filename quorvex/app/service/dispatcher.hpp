// dispatcher: the table from request method to handler.
//
// A method "group.name" is served by the handler registered as "m_group_name": every dot becomes
// an underscore, nothing else changes, so "plexa.state" and "plexa_state" reach the same handler
// and a private name can never be reached. Subsystems add their handlers in register_handlers
// (handlers.cpp); a method whose handler is not registered is refused as unknown.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json_text.hpp"

namespace quorvex {

class Dispatcher {
public:
    using Handler = std::function<Json(const Json& params)>;

    // Registers the handler of `method` (written with dots). Registering a method twice is a
    // programming error and throws.
    void add(std::string_view method, Handler handler);

    // The handler for a method as the client wrote it; nullptr when none serves it.
    const Handler* find(std::string_view method) const;

    // Handler names ("m_...") in order, for checks against the method catalogue.
    std::vector<std::string> handler_names() const;

    static std::string handler_name(std::string_view method);

private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace quorvex
