// params: reading request parameters the way every handler does.
//
// Optional parameters count by truth value (absent, null, false, 0, "" and empty containers are
// "not set"); a required parameter that is missing is a KeyError naming it in quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/json_text.hpp"

namespace quorvex {

// Truth value of a JSON value.
bool truthy(const Json& value) noexcept;

// The value of a required key; KeyError "'key'" when absent (or params is not an object).
const Json& required_param(const Json& params, std::string_view key);

// The value of an optional key, or null.
const Json& optional_param(const Json& params, std::string_view key) noexcept;

// A whole number from a number (cut to its whole part) or a text spelling one; ValueError
// "invalid literal for int() with base 10: '...'" otherwise.
std::int64_t to_whole_number(const Json& value);

// Text form of a value for messages: texts unchanged, others in their JSON form.
std::string text_of(const Json& value);

}  // namespace quorvex
