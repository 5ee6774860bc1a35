// dispatcher: the table from request method to handler.
//
// A method "group.name" is kept under the key "group_name": every dot becomes an underscore,
// nothing else changes, so "plexa.state" and "plexa_state" reach the same handler. Each service
// binds its own methods (its bind_handlers); a method whose handler is not bound is refused as
// unknown.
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

    // Registers a service's member function as the handler of `method`.
    template <class Service>
    void bind(std::string_view method, Service& service, Json (Service::*handler)(const Json&)) {
        add(method, [&service, handler](const Json& params) { return (service.*handler)(params); });
    }

    // The handler for a method as the client wrote it; nullptr when none serves it.
    const Handler* find(std::string_view method) const;

    // The keys of the bound methods in order, for checks against the method catalogue.
    std::vector<std::string> method_keys() const;

    static std::string method_key(std::string_view method);

private:
    std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace quorvex
