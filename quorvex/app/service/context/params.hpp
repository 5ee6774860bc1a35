// params: reading request parameters the way every handler does.
//
// Optional parameters count by truth value (absent, null, false, 0, "" and empty containers are
// "not set"); a required parameter that is missing is a KeyError naming it in quotes. A value of
// the wrong type is refused, never converted: with the request's own sentence where it has one,
// else "params.<key>: expected a text" (or "a whole number"). A path that holds a NUL character is
// refused before it reaches the file system, which would read it only up to the NUL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/json_text.hpp"
#include "utils/json_values.hpp"

namespace quorvex {

// The value of a required key; KeyError "'key'" when absent (or params is not an object).
const Json& required_param(const Json& params, std::string_view key);

// The value of an optional key, or null.
const Json& optional_param(const Json& params, std::string_view key) noexcept;

// "params.<key>: expected a text"
std::string expected_text_words(std::string_view key);

// A required text, as given; KeyError when absent, ValueError (expected_text_words) when not a text.
const std::string& required_text(const Json& params, std::string_view key);

// An optional text, as given; "" when not set. A set value that is not a text is a ValueError with
// `wrong_type` (the request's own sentence), or expected_text_words when that is empty.
const std::string& text_param(const Json& params, std::string_view key, std::string_view wrong_type = {});

// text_param for a path: a text holding a NUL character is refused with NUL_IN_PATH_REFUSAL.
const std::string& path_param(const Json& params, std::string_view key, std::string_view wrong_type = {});

// A leading "~" or "~user" replaced by that home folder; other text unchanged.
std::filesystem::path expand_user(std::string_view text);

// An optional whole number, `fallback` when absent: a number (cut to its whole part) or a text that
// spells one. A text that does not is refused with "<key> must be a whole number, not '<text>'.";
// any other value with "params.<key>: expected a whole number".
std::int64_t whole_number_param(const Json& params, std::string_view key, std::int64_t fallback);

// One value of a request read as a whole number the same way; anything else (a list inside a list,
// a map, null, a text that spells no number) is a ValueError "<rule>, not <value>.", e.g.
// "targetSlots must list whole numbers, not [1,2]."
std::int64_t whole_number_value(const Json& value, std::string_view rule);

// The Set List a request names ("targetSetList" and the like): its text as given, a whole number in
// decimal, or `fallback` when absent or null; anything else is a ValueError (expected_text_words).
std::string set_list_param(const Json& params, std::string_view key, std::string_view fallback = "000");

// A whole number read leniently from any value, a request's or one the engine keeps: a number, or
// a text with blanks, a sign and single underscores between digits; `fallback` for anything else.
std::int64_t safe_int(const Json& value, std::int64_t fallback = -1);

// The value's text form, "" when it is not set (absent, null, false, 0, "").
std::string set_text(const Json& params, std::string_view key);

// An optional flag, by truth value.
bool flag_param(const Json& params, std::string_view key) noexcept;

}  // namespace quorvex
