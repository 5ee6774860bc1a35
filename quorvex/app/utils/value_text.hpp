// value_text: how loosely typed request values are printed inside refusal messages.
//
// Some refusals quote a value that was not what the request should have held ("Start must be a
// whole number, not True."). A request value reaches the engine as JSON, so this module prints a
// Json value the way users have always seen such values: text in quotes, True/False/None, floats in
// their shortest form, lists and maps in brackets.
#pragma once

#include <optional>
#include <string>

#include "utils/json_text.hpp"

namespace quorvex {

// The quoted literal form: 'text', True, None, 1.5, [1, 'a'], {'k': 2}.
std::string quoted_value(const Json& value);

// The plain text form: text as it is, everything else as its literal.
std::string plain_value(const Json& value);

// The value as a whole number when it is one (a boolean is not), else nothing. Whole numbers
// beyond the signed 64-bit range saturate, which keeps every range test failing for them.
std::optional<long long> json_whole_number(const Json& value);

// The decimal digits of a whole-number value exactly as given (also beyond 64 bits signed).
std::string json_whole_text(const Json& value, bool grouped);

}  // namespace quorvex
