/*
 * Looks up a key in a request's JSON and hands back a reference into it, or to one shared null, so
 * the caller must keep the request alive while using it.
 */
#include "service/params.hpp"

#include <cmath>

#include "utils/faults.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

const Json& required_param(const Json& params, std::string_view key) {
    if (params.is_object()) {
        auto it = params.find(std::string(key));
        if (it != params.end()) return *it;
    }
    throw KeyError::missing(key);
}

const Json& optional_param(const Json& params, std::string_view key) noexcept {
    static const Json null_value;
    if (!params.is_object()) return null_value;
    auto it = params.find(std::string(key));
    return it == params.end() ? null_value : *it;
}

}  // namespace quorvex
