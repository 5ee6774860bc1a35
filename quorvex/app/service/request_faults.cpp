/*
 * Turns a caught exception into the type name and the traceback-style text that describe a failed
 * request. An EngineError names its own type, while any other exception is matched against a short
 * list of known classes. trace_text builds the text, fault_trace_text feeds it from an exception,
 * and trace_tail cuts a long trace down to its end.
 */
#include "service/request_faults.hpp"

#include <filesystem>
#include <new>
#include <stdexcept>

#include "utils/faults.hpp"
#include "utils/json_text.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

// The name a fault that is not one of ours is reported under.
const char* foreign_type_name(const std::exception& fault) {
    // The Json faults are tested apart from the standard ones below, and a class that matches no
    // test is reported as RuntimeError.
    if (dynamic_cast<const Json::type_error*>(&fault)) return "TypeError";
    if (dynamic_cast<const Json::out_of_range*>(&fault)) return "IndexError";
    if (dynamic_cast<const std::bad_alloc*>(&fault)) return "MemoryError";
    if (dynamic_cast<const std::out_of_range*>(&fault)) return "IndexError";
    if (dynamic_cast<const std::invalid_argument*>(&fault)) return "ValueError";
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&fault)) return "OSError";
    return "RuntimeError";
}

}  // namespace

const char* fault_type_name(const std::exception& fault) {
    const auto* engine_fault = dynamic_cast<const EngineError*>(&fault);
    return engine_fault ? engine_fault->type_name() : foreign_type_name(fault);
}

std::string trace_text(std::string_view type_name, const std::string& message, std::string_view method) {
    return "Traceback (most recent call last):\n  while handling request method " + py_repr_clipped(method) + "\n" +
           std::string(type_name) + ": " + message + "\n";
}

std::string fault_trace_text(const std::exception& fault, std::string_view method) {
    return trace_text(fault_type_name(fault), fault.what(), method);
}

// Keeps the end because the type and message stand last: ten characters with a limit of 4 leave
// the last four.
std::string trace_tail(const std::string& trace, std::size_t limit) {
    return trace.size() > limit ? trace.substr(trace.size() - limit) : trace;
}

}  // namespace quorvex
