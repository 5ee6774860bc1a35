/*
 * Runs handlers directly, without an engine process, and turns what they throw into text or test
 * failures. Both Requests methods look the handler up in the same table, so a service must be
 * bound before its methods are called; the log reader covers what was written to disk instead.
 */
#include "support/engine/requests.hpp"

#include <gtest/gtest.h>

#include "service/context/request_faults.hpp"
#include "support/files/temp_dir.hpp"
#include "utils/faults.hpp"

namespace quorvex::testkit {

std::string outcome(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const std::exception& fault) {
        const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
        // A std::exception that is no EngineError counts as internal too, so it gets the prefix
        // just as the Internal family does.
        bool user_facing = engine_fault && engine_fault->family() != FaultFamilyKind::Internal;
        return std::string(fault_type_name(fault)) + ": " + (user_facing ? "" : "internal error: ") + fault.what();
    }
}

Json Requests::result(std::string_view method, const Json& params) {
    const Dispatcher::Handler* handler = table.find(method);
    if (!handler) {
        // ADD_FAILURE does not stop the test, so the caller goes on with the null.
        ADD_FAILURE() << method << " is not bound";
        return nullptr;
    }
    try {
        return (*handler)(params);
    } catch (const std::exception& fault) {
        ADD_FAILURE() << method << ": " << fault_type_name(fault) << ": " << fault.what();
        return nullptr;
    }
}

std::string Requests::outcome(std::string_view method, const Json& params) {
    const Dispatcher::Handler* handler = table.find(method);
    if (!handler) return "unbound: " + std::string(method);
    // Qualified because the member of the same name hides the free function here.
    return testkit::outcome([&] { (*handler)(params); });
}

std::vector<Json> engine_log(const std::filesystem::path& data_dir) {
    std::vector<Json> lines;
    std::string text = read_file(data_dir / "logs" / "engine.log");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(parse_json(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

}  // namespace quorvex::testkit
