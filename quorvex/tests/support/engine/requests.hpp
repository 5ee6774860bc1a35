// requests: calls to services' handlers through a dispatcher of the test's own, each call's
// outcome written as the request loop's error reply would carry it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "service/context/dispatcher.hpp"
#include "utils/json_value.hpp"

namespace quorvex::testkit {

// "ok" when `call` returns, else "Type: message" as the error reply names the fault (a fault not
// meant for the user reads "Type: internal error: message").
std::string outcome(const std::function<void()>& call);

// The services a test binds (each service's bind_handlers(table)), called by method name.
struct Requests {
    Dispatcher table;

    // The handler's result; a fault or an unbound method fails the test and gives null.
    Json result(std::string_view method, const Json& params = Json::object());
    // The call's outcome as outcome() writes it.
    std::string outcome(std::string_view method, const Json& params = Json::object());
};

// The lines of the data folder's engine log (logs/engine.log), each parsed.
std::vector<Json> engine_log(const std::filesystem::path& data_dir);

}  // namespace quorvex::testkit
