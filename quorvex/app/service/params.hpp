// params: reading request parameters the way every handler does.
//
// Optional parameters count by truth value (absent, null, false, 0, "" and empty containers are
// "not set"); a required parameter that is missing is a KeyError naming it in quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/json_text.hpp"
#include "utils/json_values.hpp"

namespace quorvex {

// The value of a required key; KeyError "'key'" when absent (or params is not an object).
const Json& required_param(const Json& params, std::string_view key);

// The value of an optional key, or null.
const Json& optional_param(const Json& params, std::string_view key) noexcept;

}  // namespace quorvex
